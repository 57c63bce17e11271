// Images of the store: every pixel type from a scan, copies, the keep
// list, release and the close; the edit history on real images: apply,
// undo, undo-all, revert, replay, turns against the pixel geometry, the
// device tone and the cancel reported in the status word.
#include "imm_test_util.h"

namespace {

using namespace immtest;

// The palette type is left out: copies and edits to it are refused, as the tests below check.
constexpr DWORD kTypes[] = {IMM_PIXEL_BILEVEL, IMM_PIXEL_GREY, IMM_PIXEL_RGB, IMM_PIXEL_TEXT};

/* every id of the imaging library is free again: the next one made is 0 */
bool no_image_left()
{
    // The probe is freed before the answer is given, so the check leaves the table as it found it
    // and can be asked again.
    const HIL_ID id = HILIMG_CreateImage(1, 1, HIL_PIXEL_GREY, 0);
    HILIMG_FreeImage(id);
    return id == 0;
}

class Images : public ::testing::Test {
protected:
    void SetUp() override { driver_.image(64, 64, 300); }
    vlstest::TestDriver driver_;
};

TEST_F(Images, EveryPixelTypeScansAndKeepsItsPixels)
{
    for (DWORD type : kTypes) {
        Manager m;
        // 13 pixels do not fill whole bytes in a bilevel line, so the unused bits at its end are
        // put to the test too. The last argument varies the page from type to type.
        const Page page = make_page(13, 7, type, type + 1);
        IMM_IMAGE* scan = m.scan(page);
        ASSERT_NE(scan, nullptr) << type;
        EXPECT_EQ(type_of(scan), type);
        EXPECT_EQ(read_page(scan), page) << type;
        IMM_INFO_AREA_RECORD area{};
        EXPECT_EQ(IMM_GetImageInfo(scan, IMM_INFO_AREA, &area), 0u);
        EXPECT_EQ(area.right, 13);
        EXPECT_EQ(area.bottom, 7);
        EXPECT_EQ(area.bytesPerLine, IMM_BytesPerLine(13, type));
        LONG id = -1;
        EXPECT_EQ(IMM_GetImageInfo(scan, IMM_INFO_IMAGE_ID, &id), 0u);
        // A real id is 0 or more; an image that has not been scanned yet answers -1, as
        // NewImageReplacesTheScanOnly shows.
        EXPECT_GE(id, 0);
    }
    // Asked after the loop, when the managers of all rounds have been destroyed and have freed
    // their images.
    EXPECT_TRUE(no_image_left());
}

TEST_F(Images, CopiesAtTheSourceSizeAreExact)
{
    for (DWORD type : kTypes) {
        Manager m;
        const Page page = make_page(11, 6, type, 40 + type);
        IMM_IMAGE* scan = m.scan(page);
        ASSERT_NE(scan, nullptr);
        // Starts at 1 so that a copy which never writes its result is caught by the check for 0.
        OSU_ERROR_WORD rc = 1;
        IMM_IMAGE* copy = m.copy(scan, 11, 6, IMM_PIXEL_ANY, &rc);
        ASSERT_EQ(rc, 0u) << type;
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, scan);
        EXPECT_EQ(read_page(copy), page) << type;
        // a separate copy: undo is always offered, and refused
        IMM_MMB can = head_of(IMM_MSG_CAN_UNDO, copy);
        // For a copy the answer to CAN_UNDO does not foretell the undo itself: it says 1, yet the
        // three requests below are refused. The codes alone are compared, not the function that
        // reports them.
        EXPECT_EQ(m.send(can), 1u);
        for (DWORD code : {IMM_MSG_UNDO, IMM_MSG_UNDO_ALL, IMM_MSG_REVERT}) {
            IMM_MMB b = head_of(code, copy);
            EXPECT_EQ(code_of(m.send(b)), DWORD(IMM_ERR_SEPARATE_COPY)) << code;
        }
    }
}

TEST_F(Images, CopiesResizeAndConvert)
{
    Manager m;
    const Page grey = make_page(20, 10, IMM_PIXEL_GREY, 5);
    IMM_IMAGE* scan = m.scan(grey);
    ASSERT_NE(scan, nullptr);

    // IMM_PIXEL_ANY keeps the type of the source, so the expected type is listed apart from the
    // requested one. The sizes cover halving, doubling and an uneven 20 x 10 to 7 x 3.
    struct Case {
        DWORD w, h, type, expectType;
    } cases[] = {
        {10, 5, IMM_PIXEL_ANY, IMM_PIXEL_GREY},   {40, 20, IMM_PIXEL_GREY, IMM_PIXEL_GREY},
        {20, 10, IMM_PIXEL_RGB, IMM_PIXEL_RGB},   {20, 10, IMM_PIXEL_BILEVEL, IMM_PIXEL_BILEVEL},
        {7, 3, IMM_PIXEL_RGB, IMM_PIXEL_RGB},
    };
    for (const Case& c : cases) {
        OSU_ERROR_WORD rc = 1;
        IMM_IMAGE* copy = m.copy(scan, c.w, c.h, c.type, &rc);
        ASSERT_EQ(rc, 0u) << c.w << "x" << c.h << " " << c.type;
        const Page p = read_page(copy);
        EXPECT_EQ(p.w, c.w);
        EXPECT_EQ(p.h, c.h);
        EXPECT_EQ(p.type, c.expectType);
        // Pixel values are compared at the source size alone, as a resized copy has no
        // pixel-for-pixel match. Grey goes equally into the three channels: 0x40 becomes 0x404040.
        if (c.type == IMM_PIXEL_RGB && c.w == 20) {
            for (DWORD y = 0; y < p.h; ++y)
                for (DWORD x = 0; x < p.w; ++x)
                    EXPECT_EQ(p.px[y][x], grey.px[y][x] * 0x010101u);
        }
        // The conversion cuts at the middle of the range: 127 becomes 0 and 128 becomes 1.
        if (c.type == IMM_PIXEL_BILEVEL) {
            for (DWORD y = 0; y < p.h; ++y)
                for (DWORD x = 0; x < p.w; ++x)
                    EXPECT_EQ(p.px[y][x], grey.px[y][x] >= 128 ? 1u : 0u);
        }
    }

    // refused: no image, a size that cannot be held, a palette conversion
    OSU_ERROR_WORD rc = 0;
    EXPECT_EQ(m.copy(nullptr, 5, 5, IMM_PIXEL_ANY, &rc), nullptr);
    EXPECT_EQ(rc, word(IMM_FID_COPY, IMM_ERR_NO_IMAGE));
    // A zero width is refused with the same code as a size too great.
    EXPECT_EQ(m.copy(scan, 0, 5, IMM_PIXEL_ANY, &rc), nullptr);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_TOO_LARGE));
    // 70000 x 70000 is 4,900,000,000 pixels. In 32 bits the product would wrap to 605,032,704, so
    // a size check that overflows could let it pass.
    EXPECT_EQ(m.copy(scan, 70000, 70000, IMM_PIXEL_ANY, &rc), nullptr);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_TOO_LARGE));
    // Unlike the refusals above, this one comes from the making of the copy, after the size has
    // been accepted.
    EXPECT_EQ(m.copy(scan, 20, 10, IMM_PIXEL_PALETTE, &rc), nullptr);
    EXPECT_EQ(rc, word(IMM_FID_MAKE_COPY, IMM_ERR_CREATE_IMAGE));
}

TEST_F(Images, KeepListHoldsSixteenCopies)
{
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(8, 4, IMM_PIXEL_GREY));
    ASSERT_NE(scan, nullptr);
    std::vector<IMM_IMAGE*> copies;
    for (int i = 0; i < 16; ++i) {
        OSU_ERROR_WORD rc = 1;
        copies.push_back(m.copy(scan, 8, 4, IMM_PIXEL_ANY, &rc));
        ASSERT_EQ(rc, 0u) << i;
    }
    OSU_ERROR_WORD rc = 0;
    // The seventeenth copy is refused. The scan itself takes no place in the list, since sixteen
    // copies fitted beside it.
    EXPECT_EQ(m.copy(scan, 8, 4, IMM_PIXEL_ANY, &rc), nullptr);
    EXPECT_EQ(rc, word(IMM_FID_KEEP_LIST, IMM_ERR_KEEP_FULL));

    // freeing one (from the middle) makes room; the others stay valid
    IMM_MMB f = head_of(IMM_MSG_FREE_IMAGE, copies[5]);
    EXPECT_EQ(m.send(f), 0u);
    // The freed pointer is cleared in the block, but copies[5] still holds the old value. It
    // serves below as a value the manager must no longer recognise.
    EXPECT_EQ(f.image, nullptr);
    IMM_MMB stale = head_of(IMM_MSG_CAN_UNDO, copies[5]);
    EXPECT_EQ(m.send(stale), word(IMM_FID_CHECK_IMAGE, IMM_ERR_UNKNOWN_IMAGE));
    IMM_IMAGE* again = m.copy(scan, 8, 4, IMM_PIXEL_ANY, &rc);
    EXPECT_EQ(rc, 0u);
    EXPECT_NE(again, nullptr);
    // One place was freed, so one copy fits and the next is refused again.
    EXPECT_EQ(m.copy(scan, 8, 4, IMM_PIXEL_ANY, &rc), nullptr);
    EXPECT_EQ(rc, word(IMM_FID_KEEP_LIST, IMM_ERR_KEEP_FULL));
    // The neighbours of the freed place and both ends of the list: closing the gap must not drop
    // or mix up any of them.
    for (int i : {0, 4, 6, 15}) {
        IMM_MMB can = head_of(IMM_MSG_CAN_UNDO, copies[i]);
        EXPECT_EQ(m.send(can), 1u) << "copy " << i << " is still held";
    }
}

TEST_F(Images, CloseLeavesNothingBehind)
{
    {
        // The inner block ends the manager's life before the check at the end. Until then it
        // collects images of different kinds: a scan, three copies, two edited images and a kept
        // acquisition.
        Manager m;
        IMM_IMAGE* scan = m.scan(make_page(9, 9, IMM_PIXEL_RGB));
        ASSERT_NE(scan, nullptr);
        for (int i = 0; i < 3; ++i)
            m.copy(scan, 5, 5);
        IMM_EDIT fx = edit_of(IMM_EDIT_EFFECT, scan);
        ASSERT_EQ(m.edit(fx), 0u);
        // A second edit on the result of the first fills both the current and the previous slot.
        IMM_EDIT fx2 = edit_of(IMM_EDIT_EFFECT, fx.head.image);
        fx2.u.effect = 2;
        ASSERT_EQ(m.edit(fx2), 0u);
        EXPECT_EQ(m.count_edits(), 2u);
        // and an acquisition kept for line reads, one band read
        SSD_WINDOW w{};
        // The window must be set before the acquisition and match it: 9 x 60 pixels in colour,
        // three bytes each.
        w.head.code = SSD_SET_WINDOW;
        w.width = 9;
        w.height = 60;
        w.xResolution = w.yResolution = 300;
        w.kind = SSD_KIND_COLOUR;
        w.bitsPerPixel = 24;
        ASSERT_EQ(OSU_DeviceIoctl(m.device(), &w), 0u);
        auto a = block_of<IMM_ACQUIRE_BLOCK>(IMM_MSG_ACQUIRE);
        a.pixelType = IMM_PIXEL_RGB;
        a.right = 9;
        a.bottom = 60;
        a.xResolution = a.yResolution = 300;
        ASSERT_EQ(m.send(a), 0u);
        // A line takes 9 x 3 = 27 bytes. Ten of the 60 lines are read, so the acquisition is still
        // unfinished when the manager closes.
        std::vector<BYTE> lines(27 * 10);
        auto r = block_of<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
        r.linesWanted = 10;
        r.dstStride = 27;
        r.dst = lines.data();
        ASSERT_EQ(m.send(r), 0u);
        EXPECT_EQ(r.linesCopied, 10u);
        // Shows that there is something to free, so that the check after the block means
        // something.
        EXPECT_FALSE(no_image_left());
    }
    EXPECT_TRUE(no_image_left());
}

TEST_F(Images, NewImageReplacesTheScanOnly)
{
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(6, 6, IMM_PIXEL_GREY));
    ASSERT_NE(scan, nullptr);
    IMM_EDIT fx = edit_of(IMM_EDIT_EFFECT, scan);
    ASSERT_EQ(m.edit(fx), 0u);
    // The edited image has its own slot, so replacing the scan must not touch it.
    IMM_IMAGE* current = fx.head.image;
    IMM_IMAGE* fresh = m.new_image();
    EXPECT_NE(fresh, nullptr);
    // the old scan is released (its record may come back as the new one)
    LONG id = 0;
    EXPECT_EQ(IMM_GetImageInfo(fresh, IMM_INFO_IMAGE_ID, &id), 0u);
    // The id tells the new image from the old scan where the pointer cannot: nothing has been
    // scanned into it yet.
    EXPECT_EQ(id, -1);
    IMM_MMB cur = head_of(IMM_MSG_CAN_UNDO, current);
    // 0 is a real answer here: a released image would give IMM_ERR_UNKNOWN_IMAGE instead. It is 0
    // because one edit leaves no previous image.
    EXPECT_EQ(m.send(cur), 0u) << "the current image and the history stay";
    EXPECT_EQ(m.count_edits(), 1u);
}

TEST_F(Images, NewImageRunsTheColourCheckOnItsOwnDevice)
{
    {
        // the first image of a manager: the check asks the device given with it
        Manager fresh(1);
        auto b = block_of<IMM_DEVICE_BLOCK>(IMM_MSG_NEW_IMAGE);
        b.device = static_cast<DWORD>(fresh.device());
        const OSU_ERROR_WORD rc = fresh.send(b);
        // Whether the check finds profiles depends on the installation, so other errors are
        // accepted. A bad handle would mean that it asked a device other than the one in the
        // block.
        EXPECT_NE(code_of(rc), DWORD(OSU_ERR_BAD_DEVICE_HANDLE));
        // Success and an image go together: neither may come without the other.
        EXPECT_EQ(rc == 0, b.head.image != nullptr);
    }
    Manager m;
    const Page page = make_page(6, 6, IMM_PIXEL_RGB);
    IMM_IMAGE* scan = m.scan(page);
    ASSERT_NE(scan, nullptr);
    // Colour matching has to be on before the request, as it is what makes the check able to
    // refuse it.
    auto cm = block_of<IMM_COLOR_MATCHING_BLOCK>(IMM_MSG_COLOR_MATCHING);
    cm.set = 1;
    cm.flag = 1;
    ASSERT_EQ(m.send(cm), 0u);
    // Sent as a plain block, because the refusal is the expected outcome and its error word is
    // needed.
    auto b = block_of<IMM_DEVICE_BLOCK>(IMM_MSG_NEW_IMAGE);
    b.device = static_cast<DWORD>(m.device());
    const OSU_ERROR_WORD rc = m.send(b);
    // With profiles present the request succeeds and there is no refusal left to look at.
    if (rc == 0)
        GTEST_SKIP() << "this installation has colour profiles";
    // the check's own error, as it came, about the device of the block
    EXPECT_NE(code_of(rc) >> 10, DWORD(OSU_MODULE_IMM));
    EXPECT_NE(code_of(rc), DWORD(OSU_ERR_BAD_DEVICE_HANDLE));
    EXPECT_EQ(b.head.image, nullptr);
    // nothing changed: the scan is still the scan slot's
    EXPECT_EQ(read_page(scan), page);
    IMM_MMB can = head_of(IMM_MSG_CAN_UNDO, scan);
    // 0 and not IMM_ERR_UNKNOWN_IMAGE: the refused request has not released the scan.
    EXPECT_EQ(m.send(can), 0u);
}

// ---- history ----

TEST_F(Images, UndoStepsBackThroughTheSlots)
{
    Manager m;
    const Page page = make_page(10, 8, IMM_PIXEL_GREY, 9);
    IMM_IMAGE* scan = m.scan(page);
    ASSERT_NE(scan, nullptr);
    IMM_EDIT e1 = turn_of(RTM_ROT_90, scan);
    ASSERT_EQ(m.edit(e1), 0u);
    // The first edit leaves the scan alone and makes a current image. The second moves that one to
    // the previous slot, so first stays valid and can be read and returned to.
    IMM_IMAGE* first = e1.head.image;
    ASSERT_NE(first, scan);
    EXPECT_EQ(read_page(first), turned(page, RTM_ROT_90));
    IMM_EDIT e2 = turn_of(RTM_ROT_MIRROR, first);
    ASSERT_EQ(m.edit(e2), 0u);
    IMM_IMAGE* second = e2.head.image;
    EXPECT_EQ(read_page(second), turned(turned(page, RTM_ROT_90), RTM_ROT_MIRROR));
    EXPECT_EQ(read_page(scan), page) << "the scan is never edited";
    EXPECT_EQ(m.count_edits(), 2u);

    IMM_MMB can = head_of(IMM_MSG_CAN_UNDO, second);
    EXPECT_EQ(m.send(can), 1u);
    IMM_MMB prevUndo = head_of(IMM_MSG_UNDO, first);
    // The previous image is known to the manager, yet undo is accepted for the current one and
    // refused for this one, which is why the error is not IMM_ERR_UNKNOWN_IMAGE.
    EXPECT_EQ(m.send(prevUndo), word(IMM_FID_UNDO, IMM_ERR_UNKNOWN_REQUEST)) << "undo of the previous image";

    IMM_MMB u1 = head_of(IMM_MSG_UNDO, second);
    EXPECT_EQ(m.send(u1), 0u);
    EXPECT_EQ(u1.image, first);
    EXPECT_EQ(m.count_edits(), 1u);
    IMM_MMB can2 = head_of(IMM_MSG_CAN_UNDO, first);
    // CAN_UNDO looks for a previous image, not for recorded edits: one edit is still recorded
    // here, and the undo below still succeeds by going back to the scan.
    EXPECT_EQ(m.send(can2), 0u) << "no previous image left";
    IMM_MMB u2 = head_of(IMM_MSG_UNDO, first);
    EXPECT_EQ(m.send(u2), 0u);
    EXPECT_EQ(u2.image, scan);
    EXPECT_EQ(m.count_edits(), 0u);
    IMM_MMB u3 = head_of(IMM_MSG_UNDO, scan);
    // At the scan there is nothing to undo; the request succeeds and hands the same image back.
    EXPECT_EQ(m.send(u3), 0u);
    EXPECT_EQ(u3.image, scan);
}

TEST_F(Images, UndoAllKeepsTheOrientationRevertDoesNot)
{
    for (DWORD msg : {IMM_MSG_UNDO_ALL, IMM_MSG_REVERT}) {
        Manager m;
        IMM_IMAGE* scan = m.scan(make_page(10, 8, IMM_PIXEL_RGB, 2));
        ASSERT_NE(scan, nullptr);
        auto set = block_of<IMM_VALUE_BLOCK>(IMM_MSG_SET_ORIENTATION);
        // An orientation is recorded as an edit of its own, so with the effect and the turn the
        // count below is 3. Undo-all keeps this one record and revert drops it too.
        set.value = RTM_ROT_180;
        ASSERT_EQ(m.send(set), 0u);
        IMM_EDIT e1 = edit_of(IMM_EDIT_EFFECT, scan);
        ASSERT_EQ(m.edit(e1), 0u);
        IMM_EDIT e2 = turn_of(RTM_ROT_90, e1.head.image);
        ASSERT_EQ(m.edit(e2), 0u);
        ASSERT_EQ(m.count_edits(), 3u);
        IMM_MMB b = head_of(msg, e2.head.image);
        EXPECT_EQ(m.send(b), 0u);
        EXPECT_EQ(b.image, scan);
        EXPECT_EQ(m.count_edits(), msg == IMM_MSG_UNDO_ALL ? 1u : 0u) << msg;
        IMM_MMB stale = head_of(IMM_MSG_CAN_UNDO, e2.head.image);
        // Going back to the scan also releases the edited images, so the old pointer is refused.
        EXPECT_EQ(code_of(m.send(stale)), DWORD(IMM_ERR_UNKNOWN_IMAGE)) << "released";
        auto o = block_of<IMM_VALUE_BLOCK>(IMM_MSG_GET_ORIENTATION);
        EXPECT_EQ(m.send(o), 0u);
        // The count alone could hide the wrong edit being kept, so the value is read back: 180
        // degrees after undo-all, none after revert.
        EXPECT_EQ(o.value, msg == IMM_MSG_UNDO_ALL ? DWORD(RTM_ROT_180) : 0u);
        // on the scan itself: nothing
        IMM_MMB s = head_of(msg, scan);
        EXPECT_EQ(m.send(s), 0u);
    }
}

TEST_F(Images, EditsThatDoNotApplyAreIgnored)
{
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(9, 5, IMM_PIXEL_BILEVEL));
    ASSERT_NE(scan, nullptr);
    IMM_EDIT fx = edit_of(IMM_EDIT_EFFECT, scan);
    // These edits need more than two levels. On a bilevel image they succeed without doing
    // anything: the block keeps the scan's pointer and the history stays empty.
    EXPECT_EQ(m.edit(fx), 0u);
    EXPECT_EQ(fx.head.image, scan) << "no image made";
    IMM_EDIT bright = adjust_of(IMM_ADJ_BRIGHTNESS, scan, 0, 0, 0, 20);
    EXPECT_EQ(m.edit(bright), 0u);
    IMM_EDIT balance = adjust_of(IMM_ADJ_COLOR_BALANCE, scan, 10, 10, 10);
    EXPECT_EQ(m.edit(balance), 0u);
    EXPECT_EQ(m.count_edits(), 0u) << "nothing recorded";
    IMM_MMB can = head_of(IMM_MSG_CAN_UNDO, scan);
    EXPECT_EQ(m.send(can), 0u);
}

TEST_F(Images, FailedEditsLeaveSlotsAndHistory)
{
    Manager m;
    const Page page = make_page(8, 6, IMM_PIXEL_GREY, 4);
    IMM_IMAGE* scan = m.scan(page);
    ASSERT_NE(scan, nullptr);
    // The expected word names the function that refuses as well as the code, so an edit stopped at
    // the wrong stage is noticed. The lambdas set a field that the helpers have no argument for.
    struct Case {
        const char* name;
        IMM_EDIT edit;
        OSU_ERROR_WORD rc;
    } cases[] = {
        {"turn sub-kind 1", [&] { IMM_EDIT e = turn_of(RTM_ROT_90, scan); e.u.orient.subKind = 1; return e; }(),
         word(IMM_FID_TURN, IMM_ERR_BAD_EDIT)},
        {"turn code 5", turn_of(5, scan), word(IMM_FID_TURN, IMM_ERR_BAD_EDIT)},
        {"kind 9", edit_of(9, scan), word(IMM_FID_APPLY_EDIT, IMM_ERR_UNKNOWN_EDIT)},
        {"kind 0", edit_of(0, scan), word(IMM_FID_APPLY_EDIT, IMM_ERR_UNKNOWN_EDIT)},
        {"adjust 13", adjust_of(13, scan), word(IMM_FID_ADJUST, IMM_ERR_BAD_EDIT)},
        {"soften level 99", adjust_of(IMM_ADJ_SOFTEN, scan, 0, 0, 0, 99), word(IMM_FID_FILTER, IMM_ERR_LIB_BAD_ARGUMENT)},
        {"effect 90", [&] { IMM_EDIT e = edit_of(IMM_EDIT_EFFECT, scan); e.u.effect = 90; return e; }(),
         word(IMM_FID_EFFECT, IMM_ERR_LIB_BAD_ARGUMENT)},
        {"to palette", [&] { IMM_EDIT e = edit_of(IMM_EDIT_PIXEL_TYPE, scan); e.u.convert.pixelType = 2; return e; }(),
         word(IMM_FID_PIXEL_TYPE, IMM_ERR_PIXEL_TYPE)},
    };
    // All cases run on the same scan, one after the other, so whatever a failed edit left behind
    // would disturb the next.
    for (Case& c : cases) {
        EXPECT_EQ(m.edit(c.edit), c.rc) << c.name;
        EXPECT_EQ(m.count_edits(), 0u) << c.name;
        IMM_MMB can = head_of(IMM_MSG_CAN_UNDO, scan);
        // 0 means that the scan is known and that no previous image has appeared.
        EXPECT_EQ(m.send(can), 0u) << c.name;
    }
    EXPECT_EQ(read_page(scan), page);
    // the scan's imaging-library image is still its own after the refused change
    IMM_EDIT ok = edit_of(IMM_EDIT_PIXEL_TYPE, scan);
    ok.u.convert.pixelType = IMM_PIXEL_RGB;
    EXPECT_EQ(m.edit(ok), 0u);
    // The conversion gives a new image of the new type, while the scan keeps its grey pixels.
    EXPECT_EQ(type_of(ok.head.image), DWORD(IMM_PIXEL_RGB));
    EXPECT_EQ(read_page(scan), page);
}

TEST_F(Images, FailedEditOfASeparateCopyReleasesIt)
{
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(8, 6, IMM_PIXEL_GREY));
    ASSERT_NE(scan, nullptr);
    IMM_IMAGE* copy = m.copy(scan, 8, 6);
    ASSERT_NE(copy, nullptr);
    IMM_EDIT bad = adjust_of(IMM_ADJ_SOFTEN, copy, 0, 0, 0, 99);
    // A copy is edited in place, with no earlier image to fall back on. After a failure it is
    // therefore released and the pointer in the block cleared, unlike a scan, which survives a
    // failed edit.
    EXPECT_NE(m.edit(bad), 0u);
    EXPECT_EQ(bad.head.image, nullptr);
    IMM_MMB can = head_of(IMM_MSG_CAN_UNDO, copy);
    EXPECT_EQ(code_of(m.send(can)), DWORD(IMM_ERR_UNKNOWN_IMAGE));

    // edited in place, not recorded; a pixel-type change keeps no stale image
    IMM_IMAGE* other = m.copy(scan, 8, 6);
    IMM_EDIT conv = edit_of(IMM_EDIT_PIXEL_TYPE, other);
    conv.u.convert.pixelType = IMM_PIXEL_RGB;
    EXPECT_EQ(m.edit(conv), 0u);
    // The same pointer comes back although the pixel type has changed, so holders of a copy can go
    // on using it.
    EXPECT_EQ(conv.head.image, other);
    EXPECT_EQ(type_of(other), DWORD(IMM_PIXEL_RGB));
    EXPECT_EQ(m.count_edits(), 0u);
}

TEST_F(Images, TurnsFollowThePixelGeometry)
{
    for (DWORD type : {IMM_PIXEL_BILEVEL, IMM_PIXEL_GREY, IMM_PIXEL_RGB, IMM_PIXEL_TEXT})
        for (DWORD code : kCodes) {
            Manager m;
            // Unequal sides reveal a turn that forgets to swap them, and neither 11 nor 5 is a
            // multiple of 8, so bilevel lines end inside a byte before and after a quarter turn.
            const Page page = make_page(11, 5, type, code + 7 * type);
            IMM_IMAGE* scan = m.scan(page);
            ASSERT_NE(scan, nullptr);
            IMM_EDIT e = turn_of(code, scan);
            ASSERT_EQ(m.edit(e), 0u) << type << "/" << code;
            // The expected page is turned pixel by pixel from the original, so the result does not
            // depend on how the imaging library stores its lines.
            EXPECT_EQ(read_page(e.head.image), turned(page, code)) << type << "/" << code;
        }
}

TEST_F(Images, ReplayRebuildsTheEditedImage)
{
    Manager m;
    const Page page = make_page(12, 7, IMM_PIXEL_RGB, 21);
    IMM_IMAGE* scan = m.scan(page);
    ASSERT_NE(scan, nullptr);
    auto set = block_of<IMM_VALUE_BLOCK>(IMM_MSG_SET_ORIENTATION);
    // Setting the orientation records it but does not turn the scan that is already there. The two
    // edits below therefore work on the unturned image.
    set.value = RTM_ROT_270;
    ASSERT_EQ(m.send(set), 0u);
    IMM_EDIT fx = edit_of(IMM_EDIT_EFFECT, scan);
    fx.u.effect = 1;
    ASSERT_EQ(m.edit(fx), 0u);
    IMM_EDIT conv = edit_of(IMM_EDIT_PIXEL_TYPE, fx.head.image);
    conv.u.convert.pixelType = IMM_PIXEL_GREY;
    ASSERT_EQ(m.edit(conv), 0u);
    const Page edited = read_page(conv.head.image);
    EXPECT_EQ(edited.type, DWORD(IMM_PIXEL_GREY));

    // replay from the scan: the orientation first, then the two edits
    IMM_MMB r = head_of(IMM_MSG_REPLAY);
    ASSERT_EQ(m.send(r), 0u);
    ASSERT_NE(r.image, nullptr);
    const Page replayed = read_page(r.image);
    // The 12 x 7 scan comes out as 7 x 12, so the recorded quarter turn has been applied this
    // time.
    EXPECT_EQ(replayed.w, 7u);
    EXPECT_EQ(replayed.h, 12u);
    // The replay runs the three records without adding any.
    EXPECT_EQ(m.count_edits(), 3u);

    // the same as the turn done by hand before the two edits
    Manager ref;
    // Here the page is turned before it is scanned and no orientation is recorded, so the two
    // edits run in the order the replay should have used.
    IMM_IMAGE* rs = ref.scan(turned(page, RTM_ROT_270));
    IMM_EDIT rfx = edit_of(IMM_EDIT_EFFECT, rs);
    rfx.u.effect = 1;
    ASSERT_EQ(ref.edit(rfx), 0u);
    IMM_EDIT rconv = edit_of(IMM_EDIT_PIXEL_TYPE, rfx.head.image);
    rconv.u.convert.pixelType = IMM_PIXEL_GREY;
    ASSERT_EQ(ref.edit(rconv), 0u);
    EXPECT_EQ(replayed, read_page(rconv.head.image));
}

TEST_F(Images, ReplayOfAnEmptyHistoryUndoesToTheScan)
{
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(6, 4, IMM_PIXEL_GREY));
    ASSERT_NE(scan, nullptr);
    IMM_MMB r = head_of(IMM_MSG_REPLAY);
    ASSERT_EQ(m.send(r), 0u);
    ASSERT_NE(r.image, nullptr);
    // The replay makes an image of its own even with nothing to apply, so that the scan is never
    // handed out as an edited image. Undo then finds its way back with no record to remove.
    EXPECT_NE(r.image, scan);
    IMM_MMB u = head_of(IMM_MSG_UNDO, r.image);
    EXPECT_EQ(m.send(u), 0u);
    EXPECT_EQ(u.image, scan);
}

TEST_F(Images, AReplayThatFailsReturnsItsError)
{
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(6, 4, IMM_PIXEL_GREY));
    ASSERT_NE(scan, nullptr);
    // recorded without an image, so never run until the replay
    IMM_EDIT turn = turn_of(RTM_ROT_180, nullptr);
    // Without an image an edit is taken into the history unchecked. That is how the level of 99
    // below gets in, although the same edit on an image is refused at once.
    ASSERT_EQ(m.edit(turn), 0u);
    IMM_EDIT bad = adjust_of(IMM_ADJ_SHARPEN, nullptr, 0, 0, 0, 99);
    ASSERT_EQ(m.edit(bad), 0u);
    IMM_MMB r = head_of(IMM_MSG_REPLAY);
    // The turn succeeds and the second record fails; the error of that filter is returned as it
    // is.
    EXPECT_EQ(m.send(r), word(IMM_FID_FILTER, IMM_ERR_LIB_BAD_ARGUMENT));
    EXPECT_EQ(r.image, nullptr) << "offset 10 is not changed by a failure";
    EXPECT_EQ(m.count_edits(), 2u) << "the history stays";
    // a stored adjustment that fails does not stop it: left out, as on a band
    IMM_MMB undo = head_of(IMM_MSG_UNDO);
    // Removes the last record, the bad one, and leaves the turn. No image is needed for this.
    ASSERT_EQ(m.send(undo), 0u);
    auto set = block_of<IMM_ADJUST_BLOCK>(IMM_MSG_SET_ADJUST);
    set.adjust.type = IMM_ADJ_SOFTEN;
    // value[3] is the level, the same place that adjust_of fills with its last argument.
    set.adjust.value[3] = 99;
    ASSERT_EQ(m.send(set), 0u);
    IMM_MMB r2 = head_of(IMM_MSG_REPLAY);
    EXPECT_EQ(m.send(r2), 0u);
    ASSERT_NE(r2.image, nullptr);
    DWORD w = 0, h = 0;
    size_of(r2.image, &w, &h);
    // A half turn keeps the sides, so the size is still 6 x 4 and the replay has gone through
    // despite the bad adjustment.
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 4u);
}

TEST_F(Images, ScanReplaysTheHistory)
{
    Manager m;
    IMM_IMAGE* first = m.scan(make_page(10, 6, IMM_PIXEL_GREY));
    ASSERT_NE(first, nullptr);
    IMM_EDIT turn = turn_of(RTM_ROT_90, first);
    // This turn stays in the history when a new image replaces the scan, and so applies to what is
    // scanned next.
    ASSERT_EQ(m.edit(turn), 0u);

    // the next scan comes back turned
    IMM_IMAGE* image = m.new_image();
    auto s = block_of<IMM_SCAN_BLOCK>(IMM_MSG_SCAN, image);
    s.pixelType = IMM_PIXEL_GREY;
    s.right = 10;
    s.bottom = 6;
    s.xResolution = s.yResolution = 300;
    ASSERT_EQ(m.send(s), 0u);
    ASSERT_NE(s.head.image, nullptr);
    // The block now names the edited image, not the one that was passed in. Callers have to take
    // the image from the block after a scan.
    EXPECT_NE(s.head.image, image);
    DWORD w = 0, h = 0;
    size_of(s.head.image, &w, &h);
    // 10 x 6 pixels were asked for; after the quarter turn they are 6 x 10.
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 10u);
}

// ---- the driver's tone table ----

TEST_F(Images, DeviceToneSendsEveryLineAndReportsTheFirstFailure)
{
    const OSU_ERROR_WORD failure = word(SSD_FID_GET_WINDOW, SSD_ERR_BAD_PARAMETER, 2);
    // tone lines count from the driver's open: the scan's replay sends 6,
    // so the 8th is the second line of the edit
    driver_.refuse(SSD_APPLY_TONE, failure, {}, 8);
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(9, 6, IMM_PIXEL_GREY));
    ASSERT_NE(scan, nullptr);
    // Drops the six tone lines of the scan, so that the count below is the edit's alone. The
    // refusal still counts from the open.
    driver_.clear_log();
    IMM_EDIT tone = edit_of(IMM_EDIT_DEVICE_TONE, scan);
    // The first line of the edit passes, the second is refused, and its error is returned after
    // the remaining four have been sent.
    EXPECT_EQ(m.edit(tone), failure);
    DWORD sent = 0;
    for (const auto& msg : driver_.messages())
        if (msg.code == SSD_APPLY_TONE) {
            ++sent;
            // Copied out with memcpy, since offset 0x0e is not a multiple of 4 and the message is
            // a plain run of bytes. The pixel count is the page width, 9.
            DWORD pixels = 0, kind = 0;
            std::memcpy(&kind, msg.in.data() + 0x0e, 4);
            std::memcpy(&pixels, msg.in.data() + 0x12, 4);
            EXPECT_EQ(kind, 1u);
            EXPECT_EQ(pixels, 9u);
        }
    EXPECT_EQ(sent, 6u) << "every line is still sent";
    // A device tone that failed on one line is not recorded, even though the other lines went
    // through.
    EXPECT_EQ(m.count_edits(), 0u);
}

TEST_F(Images, DeviceToneLeavesColourMatchedImagesAlone)
{
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(5, 4, IMM_PIXEL_RGB));
    ASSERT_NE(scan, nullptr);
    auto cm = block_of<IMM_COLOR_MATCHING_BLOCK>(IMM_MSG_COLOR_MATCHING);
    cm.set = 1;
    cm.flag = 1;
    ASSERT_EQ(m.send(cm), 0u);
    // Cleared after the scan, so that messages sent for it do not count against the edit.
    driver_.clear_log();
    IMM_EDIT tone = edit_of(IMM_EDIT_DEVICE_TONE, scan);
    // With colour matching on, the edit succeeds but sends the driver no tone line at all.
    EXPECT_EQ(m.edit(tone), 0u);
    for (const auto& msg : driver_.messages())
        EXPECT_NE(msg.code, DWORD(SSD_APPLY_TONE));
}

TEST_F(Images, ACancelIsReportedInTheStatusWord)
{
    const OSU_ERROR_WORD cancel = word(IMM_FID_ACQUIRE, IMM_ERR_CANCELLED);
    // A page of 3 lines uses up the first three tone messages, so the fourth is the first line of
    // the edit.
    driver_.refuse(SSD_APPLY_TONE, cancel, {}, 4); // the scan's replay sends 3
    Manager m;
    IMM_IMAGE* scan = m.scan(make_page(4, 3, IMM_PIXEL_GREY));
    ASSERT_NE(scan, nullptr);
    IMM_EDIT tone = edit_of(IMM_EDIT_DEVICE_TONE, scan);
    // A value that is neither 0 nor the cancel word, so the check below proves that the status was
    // written.
    tone.head.status = 0x1234;
    // A refusal with the cancel word is not treated as an error, unlike the failure in the tone
    // test above: the call returns 0 and the word is found in the status.
    EXPECT_EQ(m.edit(tone), 0u);
    EXPECT_EQ(tone.head.status, cancel);
}

} // namespace

