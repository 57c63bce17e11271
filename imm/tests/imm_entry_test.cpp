// The image manager's entry without pixels: arguments, the message table,
// the image-handle check, the messages answered inside the entry, image
// information, the line rule, and the orientation arithmetic.
#include "imm_test_util.h"

namespace {

using namespace immtest;

TEST(ImmOpen, RefusesMissingPointers)
{
    IMM_OPEN_PARAMS p{};
    // The address is only a marker and is never followed. Finding it unchanged shows that a
    // refused open does not write to the caller's pointer.
    IMM_MANAGER* m = reinterpret_cast<IMM_MANAGER*>(0x1234);
    EXPECT_EQ(IMM_OpenImageManager(nullptr, &m), word(IMM_FID_OPEN_CLOSE, IMM_ERR_BAD_ARGUMENT));
    EXPECT_EQ(m, reinterpret_cast<IMM_MANAGER*>(0x1234));
    EXPECT_EQ(IMM_OpenImageManager(&p, nullptr), word(IMM_FID_OPEN_CLOSE, IMM_ERR_BAD_ARGUMENT));
    EXPECT_EQ(IMM_CloseImageManager(nullptr), word(IMM_FID_OPEN_CLOSE, IMM_ERR_BAD_ARGUMENT));
}

TEST(ImmEntry, RefusesMissingManagerOrBlock)
{
    Manager m;
    // The block itself is valid, so each refusal can only come from the one pointer that is null.
    IMM_MMB b = head_of(IMM_MSG_COUNT_EDITS);
    EXPECT_EQ(IMM_ProcessMMB(nullptr, &b), word(IMM_FID_ENTRY, IMM_ERR_BAD_ARGUMENT));
    EXPECT_EQ(IMM_ProcessMMB(m.get(), nullptr), word(IMM_FID_ENTRY, IMM_ERR_BAD_ARGUMENT));
}

TEST(ImmEntry, UnknownCodesAreRefusedAndClearTheStatus)
{
    Manager m;
    for (DWORD code : {0u, 3u, 4u, 9u, 10u, 14u, 16u, 18u, 32u, 37u, 39u, 100u, 0x50006u}) {
        IMM_MMB b = head_of(code);
        // A value left from before must not survive: the status is cleared even though the message
        // is turned away.
        b.status = 0xDEAD;
        EXPECT_EQ(m.send(b), word(IMM_FID_UNKNOWN_MESSAGE, IMM_ERR_UNKNOWN_REQUEST)) << code;
        EXPECT_EQ(b.status, 0u) << code;
    }
}

TEST(ImmEntry, ForeignHandles)
{
    // Two managers are open at once, so the handle is a live image that merely belongs to the
    // other one.
    Manager m, other;
    IMM_IMAGE* foreign = other.new_image(false);
    ASSERT_NE(foreign, nullptr);
    const OSU_ERROR_WORD unknown = word(IMM_FID_CHECK_IMAGE, IMM_ERR_UNKNOWN_IMAGE);

    // a message on the image: ends before it acts
    IMM_MMB free = head_of(IMM_MSG_FREE_IMAGE, foreign);
    EXPECT_EQ(m.send(free), unknown);
    // A successful free sets the handle to null, as further down, so an unchanged handle is one
    // sign that nothing was freed.
    EXPECT_EQ(free.image, foreign);
    EXPECT_EQ(type_of(foreign), 0u) << "still alive in its own manager";

    // inside the entry: acts, then answers the check
    auto o = block_of<IMM_VALUE_BLOCK>(IMM_MSG_GET_ORIENTATION, foreign);
    // 77 is overwritten with 0 in spite of the error, so the message has already acted when the
    // handle check answers.
    o.value = 77;
    EXPECT_EQ(m.send(o), unknown);
    EXPECT_EQ(o.value, 0u);
    // The adjustment is stored although the call reports an unknown image. The read that follows
    // names no image and finds it.
    auto adj = block_of<IMM_ADJUST_BLOCK>(IMM_MSG_SET_ADJUST, foreign);
    adj.adjust.type = IMM_ADJ_BRIGHTNESS;
    EXPECT_EQ(m.send(adj), unknown);
    auto get = block_of<IMM_ADJUST_BLOCK>(IMM_MSG_GET_ADJUST);
    EXPECT_EQ(m.send(get), 0u);
    EXPECT_EQ(get.adjust.type, DWORD(IMM_ADJ_BRIGHTNESS));

    // the others ignore it
    auto close = block_of<IMM_DEVICE_BLOCK>(IMM_MSG_CLOSE_DEVICE, foreign);
    EXPECT_EQ(m.send(close), 0u);
    IMM_MMB stop = head_of(IMM_MSG_STOP, foreign);
    EXPECT_EQ(m.send(stop), 0u);

    // a freed handle is foreign too
    IMM_IMAGE* mine = m.new_image(false);
    // The pointer value is kept in mine, because the message clears only the block's own field.
    // The second free then sends the stale value and is refused.
    IMM_MMB f1 = head_of(IMM_MSG_FREE_IMAGE, mine);
    EXPECT_EQ(m.send(f1), 0u);
    EXPECT_EQ(f1.image, nullptr);
    IMM_MMB f2 = head_of(IMM_MSG_FREE_IMAGE, mine);
    EXPECT_EQ(m.send(f2), unknown);
    IMM_MMB f0 = head_of(IMM_MSG_FREE_IMAGE, nullptr);
    EXPECT_EQ(m.send(f0), 0u);
}

TEST(ImmEntry, InlineMessages)
{
    // These are static because the callback is a member function of a local class, which cannot
    // reach the test's ordinary locals.
    static DWORD calls, lastCtx;
    static SHORT lastCode;
    struct Cb {
        static BYTE VLSAPI progress(DWORD ctx, SHORT code, SHORT flags)
        {
            ++calls;
            lastCtx = ctx;
            lastCode = code;
            EXPECT_EQ(flags, 0);
            return 1;
        }
    };
    // Statics keep their value when the test is run again in the same process, so the count starts
    // from 0 here.
    calls = 0;
    Manager m(0, Cb::progress, 0x5151);
    IMM_MMB end = head_of(IMM_MSG_PROGRESS_END);
    EXPECT_EQ(m.send(end), 0u);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(lastCtx, 0x5151u);
    // The code arrives as a signed SHORT. Casting it to WORD keeps a set top bit from turning the
    // comparison into one with a negative number.
    EXPECT_EQ(static_cast<WORD>(lastCode), IMM_PROGRESS_END);

    Manager quiet;
    IMM_MMB end2 = head_of(IMM_MSG_PROGRESS_END);
    EXPECT_EQ(quiet.send(end2), 0u);

    // With set at 0 the message reports the flag, so the 9 is overwritten by 0. With set at 1 it
    // stores the flag, and the last read returns the 1 even though 0 was passed in.
    auto cm = block_of<IMM_COLOR_MATCHING_BLOCK>(IMM_MSG_COLOR_MATCHING);
    cm.flag = 9;
    EXPECT_EQ(m.send(cm), 0u);
    EXPECT_EQ(cm.flag, 0u);
    cm.set = 1;
    cm.flag = 1;
    EXPECT_EQ(m.send(cm), 0u);
    cm.set = 0;
    cm.flag = 0;
    EXPECT_EQ(m.send(cm), 0u);
    EXPECT_EQ(cm.flag, 1u);

    // All fields differ from their defaults, so the comparison of the whole record notices any
    // field that is not stored.
    IMM_ADJUST a{IMM_ADJ_BRIGHTNESS_CONTRAST, {10, -20, 30, 40}, 5, 1};
    auto set = block_of<IMM_ADJUST_BLOCK>(IMM_MSG_SET_ADJUST);
    set.adjust = a;
    EXPECT_EQ(m.send(set), 0u);
    auto get = block_of<IMM_ADJUST_BLOCK>(IMM_MSG_GET_ADJUST);
    EXPECT_EQ(m.send(get), 0u);
    EXPECT_EQ(std::memcmp(&get.adjust, &a, sizeof a), 0);

    auto draw = block_of<IMM_DRAW_CALLBACK_BLOCK>(IMM_MSG_SET_DRAW_CALLBACK);
    draw.form = IMM_DIB_8BIT;
    EXPECT_EQ(m.send(draw), 0u);

    // no colour matching asked: the check has nothing to do
    IMM_MMB check = head_of(IMM_MSG_CHECK_COLOR_MATCHING);
    EXPECT_EQ(quiet.send(check), 0u);
}

TEST(ImmInfo, Codes)
{
    Manager m;
    IMM_IMAGE* image = m.new_image(false);
    DWORD v = 0xAAAA;
    EXPECT_EQ(IMM_GetImageInfo(nullptr, IMM_INFO_PIXEL_TYPE, &v), word(IMM_FID_INFO, IMM_ERR_NO_IMAGE));
    EXPECT_EQ(IMM_GetImageInfo(image, IMM_INFO_PIXEL_TYPE, nullptr), word(IMM_FID_INFO, IMM_ERR_NO_IMAGE));
    EXPECT_EQ(IMM_GetImageInfo(image, 4, &v), 0u);
    EXPECT_EQ(v, 0xAAAAu) << "code 4 writes nothing";
    // 258 would become 2 if the code were cut to a byte, so the whole word has to be looked at.
    for (WORD bad : {0, 3, 5, 7, 255, 258})
        EXPECT_EQ(IMM_GetImageInfo(image, bad, &v), word(IMM_FID_INFO, IMM_ERR_UNKNOWN_INFO)) << bad;
    // Each output starts with a value unlike the expected answer, which proves that the call wrote
    // it.
    LONG id = 5;
    EXPECT_EQ(IMM_GetImageInfo(image, IMM_INFO_IMAGE_ID, &id), 0u);
    EXPECT_EQ(id, -1) << "an empty scan image has no imaging-library image";
    EXPECT_EQ(IMM_GetImageInfo(image, IMM_INFO_LOCKED, &v), 0u);
    EXPECT_EQ(v, 0u);
    HGLOBAL dib = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(IMM_GetImageInfo(image, IMM_INFO_DIB, &dib), 0u);
    EXPECT_EQ(dib, nullptr);
    IMM_INFO_AREA_RECORD area{1, 1, 1, 1, 1};
    EXPECT_EQ(IMM_GetImageInfo(image, IMM_INFO_AREA, &area), 0u);
    EXPECT_EQ(area.right - area.left, 0);
    EXPECT_EQ(area.bytesPerLine, 0u);
}

TEST(ImmLineRule, BytesPerLine)
{
    // Black and white rounds up to whole bytes, 9 pixels taking 2, and the widest line must not
    // wrap while rounding. Three times 0x55555555 is exactly 0xFFFFFFFF; one pixel more no longer
    // fits 32 bits and gives 0, as unknown types do.
    struct Case {
        DWORD width, type, bytes;
    } cases[] = {
        {9, IMM_PIXEL_BILEVEL, 2}, {8, IMM_PIXEL_BILEVEL, 1}, {0, IMM_PIXEL_BILEVEL, 0}, {9, IMM_PIXEL_GREY, 9},
        {9, IMM_PIXEL_PALETTE, 9}, {9, IMM_PIXEL_RGB, 27},    {9, IMM_PIXEL_TEXT, 9},    {9, IMM_PIXEL_ANY, 0},
        {9, 4, 0},                 {9, 100, 0},               {0xFFFFFFFF, IMM_PIXEL_BILEVEL, 0x20000000},
        {0xFFFFFFFF, IMM_PIXEL_GREY, 0xFFFFFFFF}, {0x55555555, IMM_PIXEL_RGB, 0xFFFFFFFF},
        {0x55555556, IMM_PIXEL_RGB, 0} /* would not fit: refused */,
    };
    for (const Case& c : cases)
        EXPECT_EQ(IMM_BytesPerLine(c.width, c.type), c.bytes) << c.width << " " << c.type;
}

// ---- orientation ----

DWORD compose(Manager& m, DWORD a, DWORD b)
{
    // The message reads the first turn from value and the second from second, then writes the
    // combined code over value.
    auto blk = block_of<IMM_VALUE_BLOCK>(IMM_MSG_COMPOSE_ORIENTATION);
    blk.value = a;
    blk.second = b;
    EXPECT_EQ(m.send(blk), 0u);
    return blk.value;
}

TEST(ImmOrientation, ComposeAgreesWithThePixelGeometry)
{
    Manager m;
    const Page p = make_page(5, 3, IMM_PIXEL_GREY, 3);
    // every pixel distinct, so a geometry names exactly one code
    Page q = p;
    // Numbering the pixels 0 to 14 makes each one unique. The sides 5 and 3 differ too, so a
    // quarter turn also shows in the size.
    for (DWORD y = 0; y < q.h; ++y)
        for (DWORD x = 0; x < q.w; ++x)
            q.px[y][x] = y * q.w + x;
    for (DWORD a : kCodes)
        for (DWORD b : kCodes) {
            const DWORD c = compose(m, a, b);
            EXPECT_EQ(turned(turned(q, a), b), turned(q, c)) << a << " then " << b << " gave " << c;
        }
}

TEST(ImmOrientation, KnownCompositionsAndInverses)
{
    Manager m;
    // Order matters once a mirror is involved: 1 then 16 gives 19, while 16 then 1 gives 17.
    struct Case {
        DWORD a, b, c;
    } cases[] = {{1, 1, 2}, {1, 3, 0}, {16, 16, 0}, {1, 16, 19}, {16, 1, 17}, {2, 18, 16}, {0, 17, 17}, {3, 3, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(compose(m, c.a, c.b), c.c) << c.a << "," << c.b;
    // every code composed with its inverse: inverse(1) = 3, (2) = 2, mirrors themselves
    const DWORD inverse[][2] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}, {16, 16}, {17, 17}, {18, 18}, {19, 19}};
    for (const auto& i : inverse)
        EXPECT_EQ(compose(m, i[0], i[1]), 0u) << i[0];
}

TEST(ImmOrientation, MapRect)
{
    Manager m;
    // Width and height belong to the page the given rectangle lies on. Forward by code 1, the new
    // left is 200 - 60 = 140 and the new top is the old left, 10. Backward, the old top is 100 -
    // 30 = 70. The unknown code 5 changes nothing.
    struct Case {
        DWORD code;
        BYTE forward;
        LONG in[4], out[4];
    } cases[] = {
        {1, 1, {10, 20, 30, 60}, {140, 10, 180, 30}},
        {1, 0, {10, 20, 30, 60}, {20, 70, 60, 90}},
        {0, 1, {10, 20, 30, 60}, {10, 20, 30, 60}},
        {2, 1, {10, 20, 30, 60}, {70, 140, 90, 180}},
        {3, 1, {10, 20, 30, 60}, {20, 70, 60, 90}},
        {16, 1, {10, 20, 30, 60}, {70, 20, 90, 60}},
        {17, 1, {10, 20, 30, 60}, {140, 70, 180, 90}},
        {18, 1, {10, 20, 30, 60}, {10, 140, 30, 180}},
        {19, 1, {10, 20, 30, 60}, {20, 10, 60, 30}},
        {19, 0, {10, 20, 30, 60}, {20, 10, 60, 30}},
        {5, 1, {10, 20, 30, 60}, {10, 20, 30, 60}},
    };
    for (const Case& c : cases) {
        // The answer overwrites the rectangle in the block, so every case needs a new one.
        auto b = block_of<IMM_MAP_RECT_BLOCK>(IMM_MSG_MAP_RECT);
        b.width = 100;
        b.height = 200;
        b.left = c.in[0];
        b.top = c.in[1];
        b.right = c.in[2];
        b.bottom = c.in[3];
        b.code = c.code;
        b.forward = c.forward;
        EXPECT_EQ(m.send(b), 0u);
        EXPECT_EQ((std::vector<LONG>{b.left, b.top, b.right, b.bottom}),
                  (std::vector<LONG>(std::begin(c.out), std::end(c.out))))
            << c.code << "/" << int(c.forward);
    }
}

TEST(ImmHistory, RecordsWithoutImages)
{
    Manager m;
    EXPECT_EQ(m.count_edits(), 0u);
    // The orientation is kept as the first record of the history. On return the value tells
    // whether a record was added, 1, or the first one replaced, 0.
    auto set = block_of<IMM_VALUE_BLOCK>(IMM_MSG_SET_ORIENTATION);
    set.value = RTM_ROT_90;
    EXPECT_EQ(m.send(set), 0u);
    EXPECT_EQ(set.value, 1u) << "appended";
    set.value = RTM_ROT_270;
    EXPECT_EQ(m.send(set), 0u);
    EXPECT_EQ(set.value, 0u) << "overwritten";
    EXPECT_EQ(m.count_edits(), 1u);

    // an edit without an image is only recorded
    IMM_EDIT turn = turn_of(RTM_ROT_180, nullptr);
    EXPECT_EQ(m.edit(turn), 0u);
    IMM_EDIT fx = edit_of(IMM_EDIT_EFFECT, nullptr);
    EXPECT_EQ(m.edit(fx), 0u);
    EXPECT_EQ(m.count_edits(), 3u);
    // The turn records are combined in order: 270 + 180 = 450 degrees, a full turn and 90. The
    // effect recorded after them adds nothing.
    auto o = block_of<IMM_VALUE_BLOCK>(IMM_MSG_GET_ORIENTATION);
    EXPECT_EQ(m.send(o), 0u);
    EXPECT_EQ(o.value, DWORD(RTM_ROT_90)) << "270 then 180";

    // can-undo of no image, undo drops the last record
    IMM_MMB can = head_of(IMM_MSG_CAN_UNDO);
    EXPECT_EQ(m.send(can), 1u);
    IMM_MMB undo = head_of(IMM_MSG_UNDO);
    EXPECT_EQ(m.send(undo), 0u);
    EXPECT_EQ(m.count_edits(), 2u);

    // setting the orientation turns any first record into a turn record
    IMM_MMB revert = head_of(IMM_MSG_REVERT);
    EXPECT_EQ(m.send(revert), 0u);
    EXPECT_EQ(m.count_edits(), 0u);
    // Here the only record is an effect, and setting the orientation replaces it, which is why the
    // value comes back as 0.
    IMM_EDIT first = edit_of(IMM_EDIT_EFFECT, nullptr);
    EXPECT_EQ(m.edit(first), 0u);
    set.value = RTM_ROT_MIRROR;
    EXPECT_EQ(m.send(set), 0u);
    EXPECT_EQ(set.value, 0u);
    EXPECT_EQ(m.send(o), 0u);
    EXPECT_EQ(o.value, DWORD(RTM_ROT_MIRROR));

    IMM_EDIT again = edit_of(IMM_EDIT_EFFECT, nullptr);
    EXPECT_EQ(m.edit(again), 0u);
    IMM_MMB undoAll = head_of(IMM_MSG_UNDO_ALL);
    EXPECT_EQ(m.send(undoAll), 0u);
    EXPECT_EQ(m.count_edits(), 0u) << "undo-all of no image empties the history";
}

} // namespace
