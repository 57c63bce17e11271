// Edits of a scan with the client's rectangles kept in step with the
// orientation, undo queries, orientation codes and the image settings.
#include "opr_fixture.h"

namespace {

using namespace oprtest;

// Edits a 64 x 32 grey page from the test driver and checks what comes back in the request block
// and in the rectangles. SetUp opens a session and a scanner, sets the area and scans, leaving the
// image number in image_. An edit hands back its resulting image in the block's head, so a test
// that goes on must store that number in image_ before the next edit or query. TearDown ends the
// scan, then closes the device and the session, before the base class lets go of the library.
constexpr DWORD kPageWidth = 64, kPageHeight = 32;

class Edits : public Opm {
protected:
    void SetUp() override
    {
        Opm::SetUp();
        // A failed ASSERT in the base only returns from the base's own SetUp. Without this check
        // the calls below would go through an entry point that may still be null.
        if (HasFatalFailure())
            return;
        drv_.image(kPageWidth, kPageHeight, 300);
        ASSERT_EQ(open_session(&word_, OPM_SESSION_PRIMARY), 0u);
        ASSERT_EQ(open_scanner(&word_, kFirstScanner, &dev_), 0u);
        ASSERT_EQ(device_info(&word_, dev_, IMM_PIXEL_GREY, 300), 0u);
        ASSERT_EQ(set_area(&word_, dev_, 0, 0, kPageWidth, kPageHeight, 300, IMM_PIXEL_GREY), 0u);
        auto scan = make<OPM_BLOCK>(OPM_SCAN_IMAGE, dev_);
        ASSERT_EQ(call(&word_, &scan), 0u);
        image_ = scan.image;
    }
    void TearDown() override
    {
        // dev_ and word_ stay 0 when SetUp stopped before opening them. The result of ending the
        // scan is not checked, since SetUp may also have stopped between the open and the scan,
        // with nothing to end.
        if (dev_) {
            auto end = make<OPM_BLOCK>(OPM_END_SCAN, dev_);
            call(&word_, &end);
            EXPECT_EQ(close_device(&word_, dev_), 0u);
        }
        if (word_) {
            EXPECT_EQ(close_session(&word_), 0u);
        }
        Opm::TearDown();
    }

    // The block carries pointers to the caller's rectangles, which are turned in place, so the
    // arrays must outlive the call. The image number travels in a pointer-typed field and is
    // widened through UINT_PTR; image_of takes it back the same way.
    OPM_EDIT_REQUEST edit(DWORD mode, RECT* list1 = nullptr, WORD count1 = 0, RECT* list2 = nullptr, WORD count2 = 0)
    {
        auto b = make<OPM_EDIT_REQUEST>(OPM_EDIT_IMAGE);
        b.edit.head.image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(image_));
        b.device = dev_;
        b.mode = mode;
        b.list1 = list1;
        b.count1 = count1;
        b.list2 = list2;
        b.count2 = count2;
        return b;
    }
    static void quarter_turn(OPM_EDIT_REQUEST* b)
    {
        b->edit.kind = IMM_EDIT_ORIENT;
        b->edit.u.orient.subKind = IMM_ORIENT_SUBKIND;
        b->edit.u.orient.code = 1;
    }
    DWORD image_of(const OPM_EDIT_REQUEST& b) const
    {
        return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(b.edit.head.image));
    }
    BYTE ask(DWORD code)
    {
        auto q = make<OPM_FLAG_BLOCK>(code, dev_);
        q.head.image = image_;
        // Neither 0 nor 1, so an answer that was not written shows up in the comparison.
        q.answer = 0xEE;
        EXPECT_EQ(call(&word_, &q), 0u);
        return q.answer;
    }

    OPM_HSESSION word_ = 0;
    OPM_HDEVICE dev_ = 0;
    DWORD image_ = 0;
};

bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Edits, QuarterTurnTurnsTheSelectionAndTheSecondFrame)
{
    EXPECT_EQ(ask(OPM_CAN_UNDO), 0) << "the scan's own record cannot be undone";
    EXPECT_EQ(ask(OPM_CAN_UNDO_ALL), 0);

    // A clockwise turn of a page 32 high takes (x, y) to (32 - y, x), and left and right then come
    // from bottom and top. For this selection left is 32 - 20 = 12, top 10, right 32 - 4 = 28 and
    // bottom 30. The preset's left is 32 - 8 = 24 and its right 32 - 0 = 32.
    RECT selection{10, 4, 30, 20};
    RECT preset{0, 0, 8, 8};
    auto b = edit(OPM_EDIT_APPLY, &selection, 1, &preset, 1);
    b.width1 = kPageWidth;
    b.height1 = kPageHeight;
    b.width2 = kPageWidth;
    b.height2 = kPageHeight;
    quarter_turn(&b);
    ASSERT_EQ(call(&word_, &b), 0u);
    EXPECT_EQ(b.edit.head.code, DWORD(IMM_MSG_APPLY_EDIT));
    ASSERT_NE(image_of(b), 0u);
    image_ = image_of(b);
    // a clockwise quarter turn of the 64 x 32 page
    EXPECT_TRUE(same(selection, RECT{12, 10, 28, 30}))
        << selection.left << "," << selection.top << "," << selection.right << "," << selection.bottom;
    EXPECT_TRUE(same(preset, RECT{24, 0, 32, 8}))
        << preset.left << "," << preset.top << "," << preset.right << "," << preset.bottom;
    EXPECT_EQ(b.width1, kPageWidth) << "the first frame stays as given";
    EXPECT_EQ(b.width2, kPageHeight);
    EXPECT_EQ(b.height2, kPageWidth);

    auto info = make<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, dev_);
    info.head.image = image_;
    ASSERT_EQ(call(&word_, &info), 0u);
    EXPECT_EQ(info.orientation, 1u);
    EXPECT_EQ(info.width, kPageHeight);
    EXPECT_EQ(info.height, kPageWidth);
    // Grey takes one byte a pixel, so the line length follows the turned width of 32.
    EXPECT_EQ(info.bytesPerLine, kPageHeight);

    EXPECT_EQ(ask(OPM_CAN_UNDO), 1);
    auto undo = edit(OPM_EDIT_UNDO);
    ASSERT_EQ(call(&word_, &undo), 0u);
    EXPECT_EQ(undo.edit.head.code, DWORD(IMM_MSG_UNDO));
    image_ = image_of(undo);
    info.head.image = image_;
    ASSERT_EQ(call(&word_, &info), 0u);
    EXPECT_EQ(info.orientation, 0u);
}

TEST_F(Edits, RectanglesAloneTurnThereAndBack)
{
    // Turned first, because on an unturned page device and display coordinates would agree and the
    // round trip below would prove nothing.
    auto turn = edit(OPM_EDIT_APPLY);
    quarter_turn(&turn);
    ASSERT_EQ(call(&word_, &turn), 0u);
    image_ = image_of(turn);

    const RECT original[2] = {{1, 2, 11, 22}, {5, 6, 7, 8}};
    RECT list[2] = {original[0], original[1]};
    drv_.clear_log();
    auto there = edit(OPM_EDIT_TO_DEVICE, list, 2);
    ASSERT_EQ(call(&word_, &there), 0u);
    // An applied edit leaves IMM_MSG_APPLY_EDIT in this field. Here the request's own code is
    // still in place and the image number is unchanged.
    EXPECT_EQ(there.edit.head.code, DWORD(OPM_EDIT_IMAGE)) << "no edit is made";
    EXPECT_EQ(image_of(there), image_);
    EXPECT_FALSE(same(list[0], original[0]));
    auto back = edit(OPM_EDIT_TO_DISPLAY, list, 2);
    ASSERT_EQ(call(&word_, &back), 0u);
    EXPECT_TRUE(same(list[0], original[0]));
    EXPECT_TRUE(same(list[1], original[1]));
}

TEST_F(Edits, EmptyFirstListEditsWithoutTouchingTheLists)
{
    RECT preset{1, 2, 3, 4};
    // With count1 at 0 the second list is skipped too, although count2 is 1. The image itself is
    // still turned and gets a new number.
    auto b = edit(OPM_EDIT_APPLY, nullptr, 0, &preset, 1);
    // Unequal sides, so that a swap of width and height would be noticed.
    b.width2 = 50;
    b.height2 = 60;
    quarter_turn(&b);
    ASSERT_EQ(call(&word_, &b), 0u);
    EXPECT_NE(image_of(b), image_);
    EXPECT_TRUE(same(preset, RECT{1, 2, 3, 4}));
    EXPECT_EQ(b.width2, 50u);
    EXPECT_EQ(b.height2, 60u);
}

TEST_F(Edits, ModesAboveFourAndBadListsAreRefused)
{
    // 5 is the first value past the range, and 0xFFFFFFFF would slip through a signed comparison
    // as -1. A refused call must leave both the image number and the code in the block untouched.
    for (DWORD mode : {5u, 0xFFFFFFFFu}) {
        auto b = edit(mode);
        quarter_turn(&b);
        EXPECT_EQ(call(&word_, &b), encode(13, OPM_ERR_PARAM, 1)) << mode;
        EXPECT_EQ(image_of(b), image_);
        EXPECT_EQ(b.edit.head.code, DWORD(OPM_EDIT_IMAGE));
    }
    // Address 16 lies in the lowest page, which Windows never maps, so three rectangles there
    // cannot be read.
    auto bad = edit(OPM_EDIT_TO_DEVICE, reinterpret_cast<RECT*>(16), 3);
    EXPECT_EQ(code_of(call(&word_, &bad)), DWORD(OPM_ERR_PARAM));
    auto unknownImage = edit(OPM_EDIT_APPLY);
    unknownImage.edit.head.image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(image_ + 8));
    quarter_turn(&unknownImage);
    EXPECT_EQ(code_of(call(&word_, &unknownImage)), DWORD(IMM_ERR_UNKNOWN_IMAGE));
}

TEST_F(Edits, OrientationCodesColourMatchingAndAdjustment)
{
    // Two quarter turns make a half turn, code 1 with code 1 giving 2, and the result replaces the
    // first operand.
    auto compose = make<OPM_ORIENTATION_BLOCK>(OPM_COMPOSE_ORIENTATION, dev_);
    compose.first = 1;
    compose.second = 1;
    ASSERT_EQ(call(&word_, &compose), 0u);
    EXPECT_EQ(compose.first, 2u);

    // Both values are set in turn, so a query that returned a constant would fail one of the
    // passes. The 0x55 placed in the query block matches neither.
    for (DWORD flag : {1u, 0u}) {
        auto set = make<OPM_COLOR_MATCHING_BLOCK>(OPM_SET_COLOR_MATCHING, dev_);
        set.flag = flag;
        ASSERT_EQ(call(&word_, &set), 0u);
        EXPECT_EQ(set.flag, flag);
        auto get = make<OPM_COLOR_MATCHING_BLOCK>(OPM_GET_COLOR_MATCHING, dev_);
        get.flag = 0x55;
        ASSERT_EQ(call(&word_, &get), 0u);
        EXPECT_EQ(get.flag, flag);
    }

    auto set = make<OPM_ADJUST_BLOCK>(OPM_SET_ADJUSTMENT, dev_);
    set.adjust.type = IMM_ADJ_BRIGHTNESS_CONTRAST;
    set.adjust.value[0] = -20;
    set.adjust.value[1] = 35;
    ASSERT_EQ(call(&word_, &set), 0u);
    auto get = make<OPM_ADJUST_BLOCK>(OPM_GET_ADJUSTMENT, dev_);
    ASSERT_EQ(call(&word_, &get), 0u);
    EXPECT_EQ(std::memcmp(&get.adjust, &set.adjust, sizeof set.adjust), 0);
}

} // namespace
