// Every edit operation on a small known image, each checked against the
// libraries below called directly on the same pixels (or against the
// pixels worked out by hand): effects, filters, tone adjustments and their
// levels, halftoning, pixel-type changes and the stored adjustment.
#include <functional>

#include "imm_test_util.h"

namespace {

using namespace immtest;

/* the page after `fn` ran on an imaging-library image holding it */
Page through_library(const Page& in, const std::function<HIL_ID(HIL_LOCK)>& fn)
{
    // The page is written into a library image, edited there and read back in the same packed
    // form. The edit answers a negative id when it worked in place, or the id of a new image,
    // which must have the same width and height.
    const HIL_ID id = HILIMG_CreateImage(static_cast<LONG>(in.w), static_cast<LONG>(in.h), static_cast<LONG>(in.type), 0);
    EXPECT_GE(id, 0);
    HIL_LOCK lock = HILIMG_LockImage(id, 2, 0);
    Page out;
    out.type = in.type;
    out.w = in.w;
    out.h = in.h;
    for (DWORD y = 0; y < in.h; ++y) {
        BYTE* l = HILIMG_GetLine(lock, static_cast<LONG>(y));
        const DWORD n = IMM_BytesPerLine(in.w, in.type);
        // The line has to be cleared first: black-and-white pixels are only ORed in below, so bits
        // already in a new line would otherwise stay set.
        std::memset(l, 0, n);
        for (DWORD x = 0; x < in.w; ++x) {
            const unsigned v = in.px[y][x];
            // Black and white packs eight pixels to a byte with the leftmost in the top bit: pixel
            // 9 is 0x80 >> 1 = 0x40 of byte 1.
            if (in.type == IMM_PIXEL_BILEVEL)
                l[x / 8] |= v ? 0x80 >> (x % 8) : 0;
            else if (in.type == IMM_PIXEL_RGB) {
                // RGB lines hold red first, so the pixel 0x112233 is stored as the bytes 11, 22,
                // 33.
                l[3 * x] = BYTE(v >> 16);
                l[3 * x + 1] = BYTE(v >> 8);
                l[3 * x + 2] = BYTE(v);
            } else
                l[x] = BYTE(v);
        }
    }
    const HIL_ID made = fn(lock);
    HIL_LOCK result = lock;
    // A negative id, or the id handed in, means the pixels are still behind the first lock. Any
    // other id is a second image that needs a lock of its own.
    if (made >= 0 && made != id)
        result = HILIMG_LockImage(made, 2, 0);
    // The type is asked of the result and not taken from the input, because the edit may have
    // changed it and the unpacking below depends on it.
    DWORD type = 0;
    HILIMG_Attribute(result, HIL_ATTR_PIXEL_TYPE, 0, 0, &type);
    out.type = type;
    out.px.assign(out.h, std::vector<unsigned>(out.w));
    for (DWORD y = 0; y < out.h; ++y) {
        const BYTE* l = HILIMG_GetLine(result, static_cast<LONG>(y));
        // This undoes the packing above: for pixel 9 the shift is 7 - 1 = 6, which brings 0x40
        // down to 1. Bytes of any type but black and white and RGB are taken as they are.
        for (DWORD x = 0; x < out.w; ++x)
            out.px[y][x] = type == IMM_PIXEL_BILEVEL ? (l[x / 8] >> (7 - x % 8)) & 1
                           : type == IMM_PIXEL_RGB   ? unsigned(l[3 * x]) << 16 | unsigned(l[3 * x + 1]) << 8 | l[3 * x + 2]
                                                     : l[x];
    }
    // Only a second image is released here. The first one is released below in either case, so
    // comparing the locks keeps it from being freed twice.
    if (result != lock) {
        HILIMG_UnlockImage(result);
        HILIMG_FreeImage(made);
    }
    HILIMG_UnlockImage(lock);
    HILIMG_FreeImage(id);
    return out;
}

/* one tone pass of the line-transformation library, as a reference */
HIL_ID tone(HIL_LOCK lock, DWORD code, LTM_ADJUST_PARAMS p)
{
    // The size attribute fills two words, width first and height second, so the buffer must have
    // room for both.
    WORD size[2];
    DWORD type = 0, bpl = 0;
    HILIMG_Attribute(lock, HIL_ATTR_SIZE, 0, 0, size);
    HILIMG_Attribute(lock, HIL_ATTR_PIXEL_TYPE, 0, 0, &type);
    HILIMG_Attribute(lock, HIL_ATTR_BYTES_PER_LINE, 0, 0, &bpl);
    LTM_LINE line{};
    // Source and destination share one line size and one pixel count, because the pass neither
    // converts the type nor scales.
    line.srcLineSize = line.dstLineSize = WORD(bpl);
    line.srcPixels = line.pixels = size[0];
    LTM_TONE_BLOCK b{};
    b.head.code = code;
    b.pixelType = type;
    // The block keeps a pointer to the line record, so changing the record's line pointers is
    // enough to move on to the next row. Both records have to outlive the calls.
    b.line = &line;
    b.params = &p;
    for (WORD y = 0; y < size[1]; ++y) {
        // Source and destination are the same line, so each row is overwritten by its own result
        // and a second pass would work on the output of the first.
        line.src = line.dst = HILIMG_GetLine(lock, y);
        EXPECT_EQ(LTM_ProcessMMB(&b), 0u);
    }
    // The block still points at the line record. Clearing both pointers is what makes this closing
    // call differ from the row calls before it.
    line.src = line.dst = nullptr;
    LTM_ProcessMMB(&b);
    // A negative id tells through_library that the pixels were changed in place and that there is
    // no new image to lock or free.
    return -1;
}

// The library's level is the manager's signed value plus 50, so 20 is written as 70, -50 as 0 and
// 50 as 100. The other parameters stay zero, as one pass uses one code.
LTM_ADJUST_PARAMS brightness(BYTE v) { LTM_ADJUST_PARAMS p{}; p.brightness = v; return p; }
// Contrast is shifted by 50 in the same way: the manager's -30 is 20 here.
LTM_ADJUST_PARAMS contrast(BYTE v) { LTM_ADJUST_PARAMS p{}; p.contrast = v; return p; }

// The mask flips red and blue and leaves green alone: 0x102030 becomes 0xEF20CF. It is meant for
// RGB pages only, where a pixel is red << 16, green << 8 and blue.
Page invert_rb(const Page& in)
{
    Page out = in;
    for (auto& row : out.px)
        for (auto& v : row)
            v ^= 0xFF00FF;
    return out;
}

// This serves operations in which a pixel depends on nothing but its own old value. The function
// gives values for the new type, and the caller names that type because it cannot be told from the
// values.
Page map_pixels(const Page& in, DWORD type, const std::function<unsigned(unsigned)>& f)
{
    Page out = in;
    out.type = type;
    for (auto& row : out.px)
        for (auto& v : row)
            v = f(v);
    return out;
}

// The weights add up to 256, so greys keep their value, and 128 rounds the result. White gives
// (65280 + 128) >> 8 = 255 and pure red gives (19635 + 128) >> 8 = 77.
unsigned grey_of(unsigned rgb) { return (77 * (rgb >> 16) + 150 * ((rgb >> 8) & 0xFF) + 29 * (rgb & 0xFF) + 128) >> 8; }

// The expected page is computed from the page that was scanned and not from the manager's image,
// so damage done while scanning also shows up as a difference.
struct Case {
    const char* name;
    DWORD type;   // of the scanned page
    IMM_EDIT edit; // image filled in by the test
    std::function<Page(const Page&)> expect;
};

// The cases show that the manager numbers effects differently from the imaging library: 1, 3 and
// 13 here are compared with the library's 7, 9 and 19.
IMM_EDIT effect(DWORD code)
{
    IMM_EDIT e = edit_of(IMM_EDIT_EFFECT, nullptr);
    e.u.effect = code;
    return e;
}

// For the threshold method the parameter is the lowest grey that turns white. The cases expect 200
// to cut at 200, while 1 gives the cut at 128.
IMM_EDIT halftone(DWORD method, DWORD parameter)
{
    IMM_EDIT e = adjust_of(IMM_ADJ_HALFTONE, nullptr);
    e.u.adjust.method = method;
    e.u.adjust.parameter = parameter;
    return e;
}

IMM_EDIT convert(DWORD type)
{
    IMM_EDIT e = edit_of(IMM_EDIT_PIXEL_TYPE, nullptr);
    e.u.convert.pixelType = type;
    return e;
}

// The adjustment comes after the change of type and so works on converted pixels, which is how a
// grey page can take a colour balance. Method and parameter are not set here; a halftone case has
// to add them.
IMM_EDIT convert_adjust(DWORD type, DWORD adj, SHORT v0, SHORT v1, SHORT v2, SHORT v3)
{
    IMM_EDIT e = edit_of(IMM_EDIT_PIXEL_TYPE_ADJUST, nullptr);
    e.u.convert.pixelType = type;
    e.u.convert.adjust.type = adj;
    e.u.convert.adjust.value[0] = v0;
    e.u.convert.adjust.value[1] = v1;
    e.u.convert.adjust.value[2] = v2;
    e.u.convert.adjust.value[3] = v3;
    return e;
}

// For edits that must succeed, and still make a new image, without changing a pixel.
const Page& same(const Page& p) { return p; }

// In adjustments with one level only the last value counts. The 9s given to soften and the 40s
// given to brightness 0 are there to show that the first three are ignored.
std::vector<Case> cases()
{
    using L = HIL_LOCK;
    return {
        {"effect 1 grey", IMM_PIXEL_GREY, effect(1),
         [](const Page& p) { return through_library(p, [](L l) { return HIL_ID(HILENH_Effect(l, 7, 0) ? -2 : -1); }); }},
        {"effect 3 rgb", IMM_PIXEL_RGB, effect(3),
         [](const Page& p) { return through_library(p, [](L l) { return HIL_ID(HILENH_Effect(l, 9, 0) ? -2 : -1); }); }},
        {"effect 13 text", IMM_PIXEL_TEXT, effect(13),
         [](const Page& p) { return through_library(p, [](L l) { return HIL_ID(HILENH_Effect(l, 19, 0) ? -2 : -1); }); }},
        {"soften 2", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_SOFTEN, nullptr, 9, 9, 9, 2),
         [](const Page& p) { return through_library(p, [](L l) { HILENH_Soften(l, 2, 0); return HIL_ID(-1); }); }},
        {"sharpen 1", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_SHARPEN, nullptr, 0, 0, 0, 1),
         [](const Page& p) { return through_library(p, [](L l) { HILENH_Sharpen(l, 1, 0); return HIL_ID(-1); }); }},
        {"despeckle 1", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_DESPECKLE, nullptr, 0, 0, 0, 1),
         [](const Page& p) { return through_library(p, [](L l) { HILENH_Despeckle(l, 3, 1, 0); return HIL_ID(-1); }); }},
        {"posterize", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_POSTERIZE, nullptr, 1, 0, 1, 2),
         [](const Page& p) { return through_library(p, [](L l) { HILENH_Posterize(l, 1, 0, 1, 2, 0); return HIL_ID(-1); }); }},
        {"pixelize", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_PIXELIZE, nullptr, 1, 1, 1, 3),
         [](const Page& p) { return through_library(p, [](L l) { HILENH_Pixelize(l, 1, 1, 1, 3, 3, 0); return HIL_ID(-1); }); }},
        {"invert red and blue", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_INVERT, nullptr, 1, 0, 1), invert_rb},
        {"no adjustment", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_NONE, nullptr, 30, 30, 30, 30), same},
        {"brightness 0", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_BRIGHTNESS, nullptr, 40, 40, 40, 0), same},
        {"contrast 0", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_CONTRAST, nullptr, 40, 40, 40, 0), same},
        {"brightness 20", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_BRIGHTNESS, nullptr, 0, 0, 0, 20),
         [](const Page& p) { return through_library(p, [](L l) { return tone(l, LTM_MSG_BRIGHTNESS, brightness(70)); }); }},
        {"brightness -80 counts as -50", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_BRIGHTNESS, nullptr, 0, 0, 0, -80),
         [](const Page& p) { return through_library(p, [](L l) { return tone(l, LTM_MSG_BRIGHTNESS, brightness(0)); }); }},
        {"brightness 60 counts as 50", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_BRIGHTNESS, nullptr, 0, 0, 0, 60),
         [](const Page& p) { return through_library(p, [](L l) { return tone(l, LTM_MSG_BRIGHTNESS, brightness(100)); }); }},
        {"contrast -30", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_CONTRAST, nullptr, 0, 0, 0, -30),
         [](const Page& p) { return through_library(p, [](L l) { return tone(l, LTM_MSG_CONTRAST, contrast(20)); }); }},
        {"brightness 0 contrast 20", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_BRIGHTNESS_CONTRAST, nullptr, 0, 20),
         [](const Page& p) { return through_library(p, [](L l) { return tone(l, LTM_MSG_CONTRAST, contrast(70)); }); }},
        {"brightness 10 contrast 0", IMM_PIXEL_GREY, adjust_of(IMM_ADJ_BRIGHTNESS_CONTRAST, nullptr, 10, 0),
         [](const Page& p) { return through_library(p, [](L l) { return tone(l, LTM_MSG_BRIGHTNESS, brightness(60)); }); }},
        {"brightness 10 contrast -10", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_BRIGHTNESS_CONTRAST, nullptr, 10, -10),
         [](const Page& p) {
             // Both levels are non-zero, so two passes are expected, brightness first and contrast
             // on its output. When one of the two is 0, the cases above expect a single pass.
             return through_library(p, [](L l) {
                 tone(l, LTM_MSG_BRIGHTNESS, brightness(60));
                 return tone(l, LTM_MSG_CONTRAST, contrast(40));
             });
         }},
        {"tone curve", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_TONE_CURVE, nullptr, 10, -5, 3),
         [](const Page& p) {
             // The three values are highlight, midtone and shadow in that order, each shifted by
             // 50: 10, -5 and 3 become 60, 45 and 53.
             return through_library(p, [](L l) {
                 LTM_ADJUST_PARAMS c{};
                 c.highlight = 60;
                 c.midtone = 45;
                 c.shadow = 53;
                 return tone(l, LTM_MSG_TONE_CURVE, c);
             });
         }},
        {"colour balance", IMM_PIXEL_RGB, adjust_of(IMM_ADJ_COLOR_BALANCE, nullptr, 5, 0, -5),
         [](const Page& p) {
             // The values are red, green and blue. A channel left at 0 is still passed on, as
             // level 50.
             return through_library(p, [](L l) {
                 LTM_ADJUST_PARAMS c{};
                 c.red = 55;
                 c.green = 50;
                 c.blue = 45;
                 return tone(l, LTM_MSG_COLOR_BALANCE, c);
             });
         }},
        {"halftone threshold", IMM_PIXEL_GREY, halftone(HIL_BIN_THRESHOLD, 1),
         [](const Page& p) { return map_pixels(p, IMM_PIXEL_BILEVEL, [](unsigned v) { return v >= 128 ? 1u : 0u; }); }},
        {"halftone at 200", IMM_PIXEL_RGB, halftone(HIL_BIN_THRESHOLD, 200),
         [](const Page& p) { return map_pixels(p, IMM_PIXEL_BILEVEL, [](unsigned v) { return grey_of(v) >= 200 ? 1u : 0u; }); }},
        {"halftone diffusion", IMM_PIXEL_GREY, halftone(HIL_BIN_DIFFUSION, 0),
         [](const Page& p) {
             // One binarizer serves the whole page and gets the lines from the top down, since
             // error diffusion carries its remainders from line to line. Its output is one byte a
             // pixel, so the destination is as wide as the page.
             Page out = p;
             out.type = IMM_PIXEL_BILEVEL;
             HIL_BINARIZER b = HILCNV_CreateBinarizer(0, 0, IMM_PIXEL_GREY, LONG(p.w));
             std::vector<BYTE> src(p.w), dst(p.w);
             for (DWORD y = 0; y < p.h; ++y) {
                 for (DWORD x = 0; x < p.w; ++x)
                     src[x] = BYTE(p.px[y][x]);
                 HILCNV_BinarizeLine(b, dst.data(), src.data(), LONG(p.w));
                 for (DWORD x = 0; x < p.w; ++x)
                     out.px[y][x] = dst[x] ? 1 : 0;
             }
             HILCNV_FreeBinarizer(b);
             return out;
         }},
        {"grey to rgb", IMM_PIXEL_GREY, convert(IMM_PIXEL_RGB),
         [](const Page& p) { return map_pixels(p, IMM_PIXEL_RGB, [](unsigned v) { return v * 0x010101u; }); }},
        {"rgb to grey", IMM_PIXEL_RGB, convert(IMM_PIXEL_GREY),
         [](const Page& p) { return map_pixels(p, IMM_PIXEL_GREY, grey_of); }},
        {"grey to black and white", IMM_PIXEL_GREY, convert(IMM_PIXEL_BILEVEL),
         [](const Page& p) { return map_pixels(p, IMM_PIXEL_BILEVEL, [](unsigned v) { return v >= 128 ? 1u : 0u; }); }},
        {"black and white to grey", IMM_PIXEL_BILEVEL, convert(IMM_PIXEL_GREY),
         [](const Page& p) { return map_pixels(p, IMM_PIXEL_GREY, [](unsigned v) { return v ? 255u : 0u; }); }},
        {"black and white to rgb", IMM_PIXEL_BILEVEL, convert(IMM_PIXEL_RGB),
         [](const Page& p) { return map_pixels(p, IMM_PIXEL_RGB, [](unsigned v) { return v ? 0xFFFFFFu : 0u; }); }},
        {"grey to rgb, then colour balance", IMM_PIXEL_GREY,
         convert_adjust(IMM_PIXEL_RGB, IMM_ADJ_COLOR_BALANCE, 20, 0, 0, 0),
         [](const Page& p) {
             // Multiplying by 0x010101 puts the grey into all three channels, 0x40 becoming
             // 0x404040. The balance is then applied to this RGB page, where red's 20 is level 70.
             const Page rgb = map_pixels(p, IMM_PIXEL_RGB, [](unsigned v) { return v * 0x010101u; });
             return through_library(rgb, [](L l) {
                 LTM_ADJUST_PARAMS c{};
                 c.red = 70;
                 c.green = 50;
                 c.blue = 50;
                 return tone(l, LTM_MSG_COLOR_BALANCE, c);
             });
         }},
        {"rgb to grey, then halftone", IMM_PIXEL_RGB, [] {
             // The edit asks for grey, yet the expected page is black and white: the halftone that
             // follows the conversion decides the final type.
             IMM_EDIT e = convert_adjust(IMM_PIXEL_GREY, IMM_ADJ_HALFTONE, 0, 0, 0, 0);
             e.u.convert.adjust.method = HIL_BIN_THRESHOLD;
             e.u.convert.adjust.parameter = 100;
             return e;
         }(),
         [](const Page& p) { return map_pixels(p, IMM_PIXEL_BILEVEL, [](unsigned v) { return grey_of(v) >= 100 ? 1u : 0u; }); }},
        {"device tone of a text page", IMM_PIXEL_TEXT, edit_of(IMM_EDIT_DEVICE_TONE, nullptr), same},
        {"colour matching of grey", IMM_PIXEL_GREY, edit_of(IMM_EDIT_COLOR_MATCH, nullptr), same},
        {"colour matching switched off", IMM_PIXEL_RGB, edit_of(IMM_EDIT_COLOR_MATCH, nullptr), same},
    };
}

// The driver is a member and the managers are locals of the test bodies, so every manager is
// closed while the driver still exists.
class Edits : public ::testing::Test {
protected:
    void SetUp() override { driver_.image(64, 64, 300); }
    vlstest::TestDriver driver_;
};

TEST_F(Edits, EveryOperationOnAKnownImage)
{
    // The entries are changed, not just read, as each edit gets its image here. A new manager for
    // every case keeps its history at exactly one record.
    for (Case& c : cases()) {
        Manager m;
        // 13 is no multiple of 8, so black-and-white lines end inside a byte, and the three line
        // sizes 2, 13 and 39 are all different.
        const Page page = make_page(13, 9, c.type, 77);
        IMM_IMAGE* scan = m.scan(page);
        ASSERT_NE(scan, nullptr) << c.name;
        c.edit.head.image = scan;
        ASSERT_EQ(m.edit(c.edit), 0u) << c.name;
        // The image field works both ways: it names the scan going in and holds the edited image
        // coming out.
        IMM_IMAGE* result = c.edit.head.image;
        ASSERT_NE(result, scan) << c.name << ": an edit makes a new image";
        const Page got = read_page(result);
        const Page want = c.expect(page);
        EXPECT_EQ(got.type, want.type) << c.name;
        EXPECT_EQ(got, want) << c.name;
        DWORD bpl = 0;
        // The line size is checked against the new type, because a conversion has to lay out its
        // lines afresh: grey to RGB goes from 13 to 39 bytes, grey to black and white from 13 to
        // 2.
        HILIMG_Attribute(lock_of(result), HIL_ATTR_BYTES_PER_LINE, 0, 0, &bpl);
        EXPECT_EQ(bpl, IMM_BytesPerLine(13, got.type)) << c.name;
        EXPECT_EQ(read_page(scan), page) << c.name << ": the scan stays";
        EXPECT_EQ(m.count_edits(), 1u) << c.name;
    }
}

TEST_F(Edits, TheStoredAdjustment)
{
    struct StoredCase {
        DWORD type;
        BYTE text;
        bool applies;
    } stored[] = {{IMM_PIXEL_GREY, 0, true}, {IMM_PIXEL_RGB, 0, true}, {IMM_PIXEL_TEXT, 0, false},
                  {IMM_PIXEL_BILEVEL, 0, false}};
    // For text and black-and-white pages the edit must also report success, only with the pixels
    // unchanged.
    for (const StoredCase& s : stored) {
        Manager m;
        const Page page = make_page(10, 6, s.type, 3);
        IMM_IMAGE* scan = m.scan(page);
        ASSERT_NE(scan, nullptr);
        // The block names no image: the adjustment is stored in the manager and picked up later by
        // an edit that carries no levels itself.
        auto set = block_of<IMM_ADJUST_BLOCK>(IMM_MSG_SET_ADJUST);
        set.adjust.type = IMM_ADJ_BRIGHTNESS;
        // Brightness is read from the last value, and -20 matches the library level 50 - 20 = 30
        // used below.
        set.adjust.value[3] = -20;
        ASSERT_EQ(m.send(set), 0u);
        IMM_EDIT e = edit_of(IMM_EDIT_STORED_ADJUST, scan);
        ASSERT_EQ(m.edit(e), 0u);
        const Page want = s.applies ? through_library(page, [](HIL_LOCK l) { return tone(l, LTM_MSG_BRIGHTNESS, brightness(30)); })
                                    : page;
        EXPECT_EQ(read_page(e.head.image), want) << s.type;
    }
}

TEST_F(Edits, AnEditedCopyChangesInPlace)
{
    Manager m;
    const Page page = make_page(8, 8, IMM_PIXEL_RGB, 11);
    IMM_IMAGE* scan = m.scan(page);
    ASSERT_NE(scan, nullptr);
    // A copy behaves unlike a scan under edits: it is changed itself and its handle stays the
    // same, so the edits below build on each other.
    IMM_IMAGE* copy = m.copy(scan, 8, 8);
    ASSERT_NE(copy, nullptr);
    IMM_EDIT inv = adjust_of(IMM_ADJ_INVERT, copy, 1, 0, 1);
    ASSERT_EQ(m.edit(inv), 0u);
    EXPECT_EQ(inv.head.image, copy);
    EXPECT_EQ(read_page(copy), invert_rb(page));
    // The turn is applied to the page already inverted, and the expected page is built in the same
    // order.
    IMM_EDIT turn = turn_of(RTM_ROT_90, copy);
    ASSERT_EQ(m.edit(turn), 0u);
    EXPECT_EQ(read_page(copy), turned(invert_rb(page), RTM_ROT_90));
    EXPECT_EQ(m.count_edits(), 0u) << "copies are not recorded";
    EXPECT_EQ(read_page(scan), page);
}

} // namespace
