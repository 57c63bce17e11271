// Pixel-type conversions, bit copies, line conversions, the 3-3-2 palette,
// binarizers and palette maps of HILCNV32.
#include <random>

#include "hil_fixture.h"

namespace {

using hiltest::Bytes;
using hiltest::Image;

// One 4-pixel line in each type, and what each converts to.
//   grey values 0, 127, 128, 255; RGB pixels of those luminances
const Bytes kGrey = {0, 127, 128, 255};
// The third pixel is pure green, not a grey, so that the luminance weights are really put to the
// test; the other three have equal channels.
const Bytes kRgb = {0, 0, 0, 127, 127, 127, 0, 255, 0, 255, 255, 255};
// Green gives (150 x 255 + 128) >> 8 = 149. The weights add up to 256, so a pixel with equal
// channels keeps its value exactly: 127 stays 127.
const BYTE kRgbGrey[4] = {0, 127, 149, 255}; // (77 r + 150 g + 29 b + 128) >> 8
// The leftmost pixel is the highest bit, so four pixels fill the upper half of the byte and the
// lower half is padding. White starts at 128: 127 gives 0 and 128 gives 1.
const Bytes kBits = {0x30};                   // 0 0 1 1

// Builds the expected bytes from grey values: three equal bytes a pixel for RGB, one byte
// otherwise. It does not pack bits, so 1-bit lines have to be written out by hand.
Bytes line_of(LONG type, const Bytes& grey)
{
    Bytes out;
    for (size_t x = 0; x < grey.size(); ++x) {
        if (type == HIL_PIXEL_RGB)
            out.insert(out.end(), 3, grey[x]);
        else
            out.push_back(grey[x]);
    }
    return out;
}

// Each case converts a 4 x 1 image and checks type, width, pixels and resolution. Converting to
// the same type is included and has to give an equal copy; for palette indices that is the one
// conversion in the table.
TEST(ConvertImage, BetweenEveryPairOfTypes)
{
    struct Case {
        const char* what;
        LONG from;
        Bytes in;
        LONG to;
        Bytes out;
    } cases[] = {
        {"grey to bits", HIL_PIXEL_GREY, kGrey, HIL_PIXEL_BILEVEL, kBits},
        {"grey to rgb", HIL_PIXEL_GREY, kGrey, HIL_PIXEL_RGB, line_of(HIL_PIXEL_RGB, kGrey)},
        {"grey to text", HIL_PIXEL_GREY, kGrey, HIL_PIXEL_TEXT, kGrey},
        {"grey to grey", HIL_PIXEL_GREY, kGrey, HIL_PIXEL_GREY, kGrey},
        {"text to bits", HIL_PIXEL_TEXT, kGrey, HIL_PIXEL_BILEVEL, kBits},
        {"text to rgb", HIL_PIXEL_TEXT, kGrey, HIL_PIXEL_RGB, line_of(HIL_PIXEL_RGB, kGrey)},
        {"rgb to grey", HIL_PIXEL_RGB, kRgb, HIL_PIXEL_GREY, Bytes(kRgbGrey, kRgbGrey + 4)},
        {"rgb to text", HIL_PIXEL_RGB, kRgb, HIL_PIXEL_TEXT, Bytes(kRgbGrey, kRgbGrey + 4)},
        {"rgb to bits", HIL_PIXEL_RGB, kRgb, HIL_PIXEL_BILEVEL, kBits},
        {"rgb to rgb", HIL_PIXEL_RGB, kRgb, HIL_PIXEL_RGB, kRgb},
        {"bits to grey", HIL_PIXEL_BILEVEL, {0xA0}, HIL_PIXEL_GREY, {255, 0, 255, 0}},
        {"bits to text", HIL_PIXEL_BILEVEL, {0xA0}, HIL_PIXEL_TEXT, {255, 0, 255, 0}},
        {"bits to rgb", HIL_PIXEL_BILEVEL, {0xA0}, HIL_PIXEL_RGB, line_of(HIL_PIXEL_RGB, {255, 0, 255, 0})},
        {"bits to bits", HIL_PIXEL_BILEVEL, {0xA0}, HIL_PIXEL_BILEVEL, {0xA0}},
        {"palette to palette", HIL_PIXEL_PALETTE, {9, 8, 7, 6}, HIL_PIXEL_PALETTE, {9, 8, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image in(4, 1, c.from);
        in.fill(c.in);
        // Set before the conversion, so that the check at the end can tell whether the new image
        // took over the resolution of its source.
        HILIMG_AttributeById(in.id(), HIL_ATTR_SET_RESOLUTION, 1, 7874, nullptr);
        Image out(HILCNV_ConvertImage(in.lock(), c.to, 0));
        // ASSERT rather than EXPECT: if the conversion failed there is no image whose type and
        // pixels could be read.
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out.type(), c.to);
        EXPECT_EQ(out.width(), 4);
        EXPECT_EQ(out.pixels(), c.out);
        LONG xr = 0;
        HILIMG_Attribute(out.lock(), HIL_ATTR_RESOLUTION, 1, 0, &xr);
        EXPECT_EQ(xr, 7874);
    }
}

// The function returns an image id or an error code through the same value, so the refusals can be
// compared directly. The source images are valid in all but the last check, which shows that the
// target type alone is enough for a refusal.
TEST(ConvertImage, Refusals)
{
    Image grey(4, 2, HIL_PIXEL_GREY), palette(4, 2, HIL_PIXEL_PALETTE);
    // an image keeps no palette, so indices have no colours to convert
    EXPECT_EQ(HILCNV_ConvertImage(grey.lock(), HIL_PIXEL_PALETTE, 0), HIL_ERR_PIXEL_TYPE);
    EXPECT_EQ(HILCNV_ConvertImage(palette.lock(), HIL_PIXEL_GREY, 0), HIL_ERR_PIXEL_TYPE);
    // Values that are no supported pixel type, including a negative one and one with a high bit
    // set, must be turned down and not masked into something valid.
    for (LONG t : {4L, 7L, -1L, 0x4001L})
        EXPECT_EQ(HILCNV_ConvertImage(grey.lock(), t, 0), HIL_ERR_PIXEL_TYPE) << t;
    EXPECT_EQ(HILCNV_ConvertImage(0, HIL_PIXEL_RGB, 0), HIL_ERR_BAD_IMAGE);
}

// Grey to bits and back has to be lossless here because the source holds nothing but 0 and 255.
TEST(ConvertImage, WideImageAcrossBytes)
{
    // 1-bit lines of an odd width keep their padding bits 0
    Image in(13, 3, HIL_PIXEL_GREY);
    Bytes px(13 * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (i % 3) ? 255 : 0;
    in.fill(px);
    Image bits(HILCNV_ConvertImage(in.lock(), HIL_PIXEL_BILEVEL, 0));
    ASSERT_TRUE(bits.ok());
    Image back(HILCNV_ConvertImage(bits.lock(), HIL_PIXEL_GREY, 0));
    EXPECT_EQ(back.pixels(), px);
    // 13 pixels take 2 bytes: 8 in the first and 5 in the second, which leaves the 3 low bits
    // selected by 0x07 as padding.
    const Bytes b = bits.pixels();
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(b[size_t(y * 2 + 1)] & 0x07, 0) << y;
}

// Compares each copied bit with one picked from the source by index, for all eight starting
// offsets. The largest case, offset 7 with 16 pixels, reads up to bit 22 and so stays within the
// 24 bits of src.
TEST(Lines, CopyBitsFromEveryOffset)
{
    const Bytes src = {0x5A, 0xC3, 0xFF};
    // Bit 0 is the highest bit of the first byte: 0x5A is 01011010, so bit(0) is 0 and bit(1) is
    // 1.
    auto bit = [&](int i) { return (src[size_t(i / 8)] >> (7 - i % 8)) & 1; };
    for (LONG offset = 0; offset < 8; ++offset)
        for (LONG pixels : {1L, 7L, 9L, 16L}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " pixels " << pixels);
            // The filler makes bytes that were not written recognisable. At most 16 pixels are
            // copied, so the third byte is never part of a line.
            Bytes dst(3, 0xEE);
            EXPECT_EQ(HILCNV_CopyBits(dst.data(), src.data(), pixels, offset), HIL_OK);
            for (int i = 0; i < pixels; ++i)
                EXPECT_EQ((dst[size_t(i / 8)] >> (7 - i % 8)) & 1, bit(offset + i)) << i;
            // Rounds up to whole bytes: 9 pixels need 2. The second byte then holds one pixel, and
            // 0xFF >> 1 = 0x7F selects the seven bits that must be 0. With a multiple of 8 there
            // is no padding, and the mask would hit real pixels, hence the condition.
            const LONG bytes = (pixels + 7) / 8;
            if (pixels % 8) { // the rest of the last byte is cleared
                EXPECT_EQ(dst[size_t(bytes - 1)] & (0xFF >> (pixels % 8)), 0);
            }
            EXPECT_EQ(dst[size_t(bytes)], 0xEE) << "nothing written past the line";
        }
    Bytes dst(3);
    // The offset counts bits within the first byte, so 0 to 7 is its whole range; a caller
    // starting further on has to move the source pointer instead.
    EXPECT_EQ(HILCNV_CopyBits(dst.data(), src.data(), 8, 8), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILCNV_CopyBits(dst.data(), src.data(), 8, -1), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILCNV_CopyBits(nullptr, src.data(), 8, 0), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILCNV_CopyBits(dst.data(), src.data(), -1, 0), HIL_ERR_BAD_ARGUMENT);
}

// Checks both directions with separate buffers, then with source and destination the same.
TEST(Lines, GreyAndRgb)
{
    Bytes rgb(12, 0xEE), grey(4, 0xEE);
    EXPECT_EQ(HILCNV_GreyToRgbLine(rgb.data(), kGrey.data(), 4), HIL_OK);
    EXPECT_EQ(rgb, line_of(HIL_PIXEL_RGB, kGrey));
    EXPECT_EQ(HILCNV_RgbToGreyLine(grey.data(), kRgb.data(), 4), HIL_OK);
    EXPECT_EQ(grey, Bytes(kRgbGrey, kRgbGrey + 4));
    // in place both ways
    Bytes buf = kGrey;
    // The buffer needs room for the RGB result while its first 4 bytes hold the grey input. In
    // place, the widening must not overwrite greys it has yet to read: pixel 0 alone fills bytes 0
    // to 2, where greys 1 and 2 still lie.
    buf.resize(12);
    EXPECT_EQ(HILCNV_GreyToRgbLine(buf.data(), buf.data(), 4), HIL_OK);
    EXPECT_EQ(buf, line_of(HIL_PIXEL_RGB, kGrey));
    // Narrowing in place has the opposite need: pixel x is written to byte x, which lies at or
    // before its source at 3x, so working from left to right is enough. Equal channels bring back
    // the original greys exactly.
    EXPECT_EQ(HILCNV_RgbToGreyLine(buf.data(), buf.data(), 4), HIL_OK);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), kGrey);
    EXPECT_EQ(HILCNV_RgbToGreyLine(nullptr, kRgb.data(), 4), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILCNV_GreyToRgbLine(rgb.data(), kGrey.data(), -2), HIL_ERR_BAD_ARGUMENT);
}

// The 3-3-2 palette: red and green MulDiv(k, 3643, 100) rounded, blue k x 85.
BYTE level3(int k) { return BYTE((k * 3643 + 50) / 100); }
// Splits an index into red (top 3 bits), green (next 3) and blue (low 2) and gives the colour it
// stands for. Index 42 is 001 010 10, which is (36, 73, 170).
void entry332(int i, int& r, int& g, int& b)
{
    r = level3(i >> 5);
    g = level3((i >> 2) & 7);
    b = (i & 3) * 85;
}

// First some hand-picked colours, then random ones against an exhaustive search, and last the
// rules for the handle.
TEST(Palette332, NearestEntryOfTheFixedPalette)
{
    BYTE* buf = HILCNV_Create332(6);
    ASSERT_NE(buf, nullptr);
    // The fifth pixel tries each channel near a midpoint: red 200 is 18 from level 5 (182) and 19
    // from level 6 (219), green 100 is nearest to level 3 (109), and blue 43 is 42 from 85 but 43
    // from 0.
    const Bytes rgb = {0, 0, 0, 255, 255, 255, 36, 73, 170, 18, 18, 42, 200, 100, 43, 255, 0, 128};
    EXPECT_EQ(HILCNV_RgbTo332Line(buf, rgb.data(), 6), HIL_OK);
    // (18, 18, 42): halfway between levels 0 and 36 and nearer 0 than 85: the lower wins
    const Bytes expected = {0, 255, (1 << 5) | (2 << 2) | 2, 0, (5 << 5) | (3 << 2) | 1, (7 << 5) | 2};
    EXPECT_EQ(Bytes(buf, buf + 6), expected);

    // against a search over all 256 entries
    std::mt19937 rng(7);
    Bytes many(3 * 6);
    for (int round = 0; round < 200; ++round) {
        for (BYTE& v : many)
            v = BYTE(rng());
        ASSERT_EQ(HILCNV_RgbTo332Line(buf, many.data(), 6), HIL_OK);
        for (int x = 0; x < 6; ++x) {
            // Larger than any possible distance, which is at most 3 x 255 x 255 = 195075.
            long best = 1L << 30;
            for (int i = 0; i < 256; ++i) {
                int r, g, b;
                entry332(i, r, g, b);
                const long d = long(r - many[size_t(3 * x)]) * (r - many[size_t(3 * x)]) + long(g - many[size_t(3 * x + 1)]) * (g - many[size_t(3 * x + 1)])
                    + long(b - many[size_t(3 * x + 2)]) * (b - many[size_t(3 * x + 2)]);
                best = d < best ? d : best;
            }
            int r, g, b;
            entry332(buf[x], r, g, b);
            // Distances are compared, not indices, because two entries can be equally near: a red
            // of 18 lies exactly between levels 0 and 36. The rule for such ties is covered by the
            // fixed colours above.
            const long got = long(r - many[size_t(3 * x)]) * (r - many[size_t(3 * x)]) + long(g - many[size_t(3 * x + 1)]) * (g - many[size_t(3 * x + 1)])
                + long(b - many[size_t(3 * x + 2)]) * (b - many[size_t(3 * x + 2)]);
            ASSERT_EQ(got, best) << "pixel " << x;
        }
    }
    // The width given at creation is the size of the buffer, so a seventh pixel would be written
    // past its end.
    EXPECT_EQ(HILCNV_RgbTo332Line(buf, rgb.data(), 7), HIL_ERR_BAD_ARGUMENT) << "wider than the buffer";
    EXPECT_EQ(HILCNV_Free332(buf), HIL_OK);
    // A handle is a plain pointer to the caller. A second free, a use after the free and an array
    // of the caller's own must all be answered with an error.
    EXPECT_EQ(HILCNV_Free332(buf), HIL_ERR_BAD_HANDLE);
    EXPECT_EQ(HILCNV_RgbTo332Line(buf, rgb.data(), 6), HIL_ERR_BAD_HANDLE) << "a freed buffer";
    BYTE own[6];
    EXPECT_EQ(HILCNV_RgbTo332Line(own, rgb.data(), 6), HIL_ERR_BAD_HANDLE) << "not one of ours";
    EXPECT_EQ(HILCNV_Create332(0), nullptr);
    EXPECT_EQ(HILCNV_Create332(-3), nullptr);
}

// Runs a flat grey square through one binarizer and gives the share of white pixels, rounded down,
// so 100 means that no pixel was black. A failed creation gives -1, which lies outside all the
// ranges expected by the callers.
int white_share_percent(LONG method, LONG type, BYTE grey, LONG size)
{
    HIL_BINARIZER b = HILCNV_CreateBinarizer(method, 0, type, size);
    if (!b)
        return -1;
    const int step = type == HIL_PIXEL_RGB ? 3 : 1;
    Bytes src(size_t(size * step), grey), dst(size_t(size * step));
    long white = 0;
    for (LONG y = 0; y < size; ++y) {
        // The same source line is passed each time, so differences between output lines come from
        // the method and from what the handle keeps from line to line.
        HILCNV_BinarizeLine(b, dst.data(), src.data(), size);
        for (LONG x = 0; x < size; ++x) {
            for (int c = 1; c < step; ++c)
                EXPECT_EQ(dst[size_t(x * step + c)], dst[size_t(x * step)]) << "all three bytes alike";
            EXPECT_TRUE(dst[size_t(x * step)] == 0 || dst[size_t(x * step)] == 255);
            white += dst[size_t(x * step)] != 0;
        }
    }
    HILCNV_FreeBinarizer(b);
    return int(white * 100 / (long(size) * size));
}

// With parameter 1 the cut lies between 127 and 128; with 200 it lies at the parameter itself,
// where 199 turns black and 200 white. RGB is judged by its luminance, so pure green (149) becomes
// white in all three channels.
TEST(Binarizer, PlainBlackAndWhite)
{
    HIL_BINARIZER b = HILCNV_CreateBinarizer(HIL_BIN_THRESHOLD, 1, HIL_PIXEL_GREY, 4);
    ASSERT_NE(b, nullptr);
    Bytes dst(4, 0xEE);
    EXPECT_EQ(HILCNV_BinarizeLine(b, dst.data(), kGrey.data(), 4), HIL_OK);
    EXPECT_EQ(dst, Bytes({0, 0, 255, 255}));
    EXPECT_EQ(HILCNV_FreeBinarizer(b), HIL_OK);

    b = HILCNV_CreateBinarizer(HIL_BIN_THRESHOLD, 1, HIL_PIXEL_RGB, 4);
    ASSERT_NE(b, nullptr);
    Bytes rgbOut(12, 0xEE);
    EXPECT_EQ(HILCNV_BinarizeLine(b, rgbOut.data(), kRgb.data(), 4), HIL_OK);
    EXPECT_EQ(rgbOut, line_of(HIL_PIXEL_RGB, {0, 0, 255, 255}));
    EXPECT_EQ(HILCNV_FreeBinarizer(b), HIL_OK);

    b = HILCNV_CreateBinarizer(HIL_BIN_THRESHOLD, 200, HIL_PIXEL_TEXT, 4);
    ASSERT_NE(b, nullptr);
    const Bytes src = {199, 200, 10, 250};
    EXPECT_EQ(HILCNV_BinarizeLine(b, dst.data(), src.data(), 4), HIL_OK);
    EXPECT_EQ(dst, Bytes({0, 255, 0, 255}));
    // a shorter line is fine, a longer one is refused
    EXPECT_EQ(HILCNV_BinarizeLine(b, dst.data(), src.data(), 2), HIL_OK);
    // The width given at creation is an upper limit for each later line.
    EXPECT_EQ(HILCNV_BinarizeLine(b, dst.data(), src.data(), 5), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILCNV_BinarizeLine(b, nullptr, src.data(), 4), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILCNV_FreeBinarizer(b), HIL_OK);
    EXPECT_EQ(HILCNV_FreeBinarizer(b), HIL_ERR_BAD_HANDLE);
    EXPECT_EQ(HILCNV_BinarizeLine(b, dst.data(), src.data(), 4), HIL_ERR_BAD_HANDLE);
}

// Black and white must stay pure with each method, and a grey of 64, about a quarter of 255, must
// come out about a quarter white. The plain threshold is the exception: 64 lies below its cut, so
// nothing turns white. Its parameter is 0 here, which therefore does not mean a cut at grey 0.
TEST(Binarizer, HalftonesKeepTheTone)
{
    struct Case {
        LONG method;
        int low, high; // white share of a flat 25% grey, in percent
    } cases[] = {
        {HIL_BIN_DIFFUSION, 22, 28}, {HIL_BIN_BAYER8, 23, 27}, {HIL_BIN_BAYER4, 23, 27},
        {HIL_BIN_CLUSTER, 23, 27}, {HIL_BIN_LINES, 23, 27}, {HIL_BIN_THRESHOLD, 0, 0},
    };
    for (const Case& c : cases)
        for (LONG type : {HIL_PIXEL_GREY, HIL_PIXEL_RGB, HIL_PIXEL_TEXT}) {
            SCOPED_TRACE(testing::Message() << "method " << c.method << " " << hiltest::type_name(type));
            EXPECT_EQ(white_share_percent(c.method, type, 0, 64), 0);
            EXPECT_EQ(white_share_percent(c.method, type, 255, 64), 100);
            const int share = white_share_percent(c.method, type, 64, 64);
            EXPECT_GE(share, c.low);
            EXPECT_LE(share, c.high);
        }
    // the 4 x 4 matrix makes exactly half of a 50% grey white
    EXPECT_EQ(white_share_percent(HIL_BIN_BAYER4, HIL_PIXEL_GREY, 128, 16), 50);
}

// Creation reports a refusal as a null handle, not as an error code. The rows cover unknown
// methods, a threshold outside a byte, types without tones, and widths of 0 and 70000.
TEST(Binarizer, Refusals)
{
    struct Case {
        LONG method, parameter, type, width;
    } cases[] = {
        {6, 0, HIL_PIXEL_GREY, 8}, {-1, 0, HIL_PIXEL_GREY, 8},
        {HIL_BIN_THRESHOLD, 256, HIL_PIXEL_GREY, 8}, {HIL_BIN_THRESHOLD, -1, HIL_PIXEL_GREY, 8},
        {HIL_BIN_THRESHOLD, 1, HIL_PIXEL_BILEVEL, 8}, {HIL_BIN_THRESHOLD, 1, HIL_PIXEL_PALETTE, 8},
        {HIL_BIN_THRESHOLD, 1, 7, 8}, {HIL_BIN_THRESHOLD, 1, HIL_PIXEL_GREY, 0},
        {HIL_BIN_DIFFUSION, 1, HIL_PIXEL_GREY, 70000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HILCNV_CreateBinarizer(c.method, c.parameter, c.type, c.width), nullptr) << c.method << " " << c.type;
    // The address of a local variable stands for a pointer that was never handed out as a
    // binarizer.
    int local = 0;
    EXPECT_EQ(HILCNV_FreeBinarizer(&local), HIL_ERR_BAD_HANDLE);
    EXPECT_EQ(HILCNV_FreeBinarizer(nullptr), HIL_ERR_BAD_HANDLE);
}

// The map pointer is the handle and also the output line, one index a pixel. For example (200, 60,
// 60) is at squared distance 10225 from red and 47200 from black, so it gets index 2.
TEST(PaletteMap, NearestColourIntoTheHandlesBuffer)
{
    const Bytes palette = {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 250, 0, 0, 250};
    BYTE* map = HILCNV_CreatePaletteMap(1, 5, palette.data(), 5, 0);
    ASSERT_NE(map, nullptr);
    const Bytes line = {250, 240, 255, 10, 20, 0, 200, 60, 60, 0, 0, 255, 200, 200, 200};
    EXPECT_EQ(HILCNV_PaletteMapLine(map, line.data()), HIL_OK);
    // entries 3 and 4 are the same colour: the lower index wins
    EXPECT_EQ(Bytes(map, map + 5), Bytes({0, 1, 2, 3, 0}));
    // the same colours again come from the cache with the same answers
    EXPECT_EQ(HILCNV_PaletteMapLine(map, line.data()), HIL_OK);
    EXPECT_EQ(Bytes(map, map + 5), Bytes({0, 1, 2, 3, 0}));
    EXPECT_EQ(HILCNV_PaletteMapLine(map, nullptr), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILCNV_FreePaletteMap(map), HIL_OK);
    EXPECT_EQ(HILCNV_PaletteMapLine(map, line.data()), HIL_ERR_BAD_HANDLE);
    EXPECT_EQ(HILCNV_FreePaletteMap(map), HIL_ERR_BAD_HANDLE);

    EXPECT_EQ(HILCNV_CreatePaletteMap(2, 5, palette.data(), 5, 0), nullptr);
    EXPECT_EQ(HILCNV_CreatePaletteMap(1, 0, palette.data(), 5, 0), nullptr);
    EXPECT_EQ(HILCNV_CreatePaletteMap(1, 5, nullptr, 5, 0), nullptr);
    EXPECT_EQ(HILCNV_CreatePaletteMap(1, 5, palette.data(), 0, 0), nullptr);
    // A byte index can address 256 entries at most. The refusal must come from the count alone,
    // because the palette passed holds just 15 bytes.
    EXPECT_EQ(HILCNV_CreatePaletteMap(1, 5, palette.data(), 257, 0), nullptr);
    // a handle of another kind is not a palette map
    BYTE* buf = HILCNV_Create332(5);
    // Both kinds of handle are byte pointers, so the compiler cannot tell them apart; the library
    // has to at run time.
    EXPECT_EQ(HILCNV_PaletteMapLine(buf, line.data()), HIL_ERR_BAD_HANDLE);
    HILCNV_Free332(buf);
}

// Here the index itself has to match, not merely the distance, so the order of equal entries
// counts too.
TEST(PaletteMap, AgreesWithASearchOverAFullPalette)
{
    Bytes palette(256 * 3);
    std::mt19937 rng(3);
    for (BYTE& v : palette)
        v = BYTE(rng());
    const LONG width = 300;
    BYTE* map = HILCNV_CreatePaletteMap(1, width, palette.data(), 256, 0);
    ASSERT_NE(map, nullptr);
    Bytes line(size_t(width) * 3);
    for (int round = 0; round < 10; ++round) {
        for (BYTE& v : line)
            v = BYTE(rng());
        ASSERT_EQ(HILCNV_PaletteMapLine(map, line.data()), HIL_OK);
        for (LONG x = 0; x < width; ++x) {
            auto dist = [&](int i) {
                long d = 0;
                for (int c = 0; c < 3; ++c) {
                    const long e = long(palette[size_t(3 * i + c)]) - line[size_t(3 * x + c)];
                    d += e * e;
                }
                return d;
            };
            int best = 0;
            // Starting from entry 0 and replacing it only on a strictly smaller distance leaves
            // the lowest index among equals, the tie rule that the map has to follow.
            for (int i = 1; i < 256; ++i)
                if (dist(i) < dist(best))
                    best = i;
            ASSERT_EQ(map[x], best) << x;
        }
    }
    HILCNV_FreePaletteMap(map);
}

} // namespace
