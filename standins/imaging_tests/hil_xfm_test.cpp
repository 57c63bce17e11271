// Orientation, resize, blend and line scaling of HILXFM32.
#include <functional>

#include "hil_fixture.h"

namespace {

using hiltest::Bytes;
using hiltest::Image;

// Where output pixel (ox, oy) comes from, for an input of w x h.
struct Mapping {
    LONG op;
    // True when width and height trade places, and with them the x and y resolution.
    bool transpose;
    // Goes from output to source, so that a walk over the output checks every output pixel once. w
    // and h are the input's size.
    std::function<void(LONG ox, LONG oy, LONG w, LONG h, LONG& sx, LONG& sy)> from;
};

// For a 3 x 2 input, output (0, 0) comes from (0, 1), the bottom left, after a clockwise turn and
// from (2, 0), the top right, after a counterclockwise one.
const Mapping kMappings[] = {
    {HIL_ORIENT_MIRROR, false, [](LONG ox, LONG oy, LONG w, LONG, LONG& sx, LONG& sy) { sx = w - 1 - ox; sy = oy; }},
    {HIL_ORIENT_FLIP, false, [](LONG ox, LONG oy, LONG, LONG h, LONG& sx, LONG& sy) { sx = ox; sy = h - 1 - oy; }},
    {HIL_ORIENT_TRANSPOSE, true, [](LONG ox, LONG oy, LONG, LONG, LONG& sx, LONG& sy) { sx = oy; sy = ox; }},
    // a quarter turn clockwise: output line x is input column x read from the bottom up
    {HIL_ORIENT_CW, true, [](LONG ox, LONG oy, LONG, LONG h, LONG& sx, LONG& sy) { sx = oy; sy = h - 1 - ox; }},
    {HIL_ORIENT_CCW, true, [](LONG ox, LONG oy, LONG w, LONG, LONG& sx, LONG& sy) { sx = w - 1 - oy; sy = ox; }},
    {HIL_ORIENT_HALF, false, [](LONG ox, LONG oy, LONG w, LONG h, LONG& sx, LONG& sy) { sx = w - 1 - ox; sy = h - 1 - oy; }},
};

// A pixel value that differs for every pixel (and every channel).
BYTE value_at(LONG x, LONG y, int c) { return BYTE(x * 7 + y * 31 + c * 101 + 1); }
// The pattern repeats every 7 pixels in both directions, out of step with the 8 bits of a byte, so
// a line shifted by one whole byte shows.
bool bit_at(LONG x, LONG y) { return ((x * 3 + y * 5) % 7) < 3; }

// Bits are only set, never cleared, so a bilevel image has to be new and still zeroed. This also
// leaves the bits past the width at 0.
void fill_pattern(Image& im)
{
    for (LONG y = 0; y < im.height(); ++y) {
        BYTE* line = HILIMG_GetLine(im.lock(), y);
        for (LONG x = 0; x < im.width(); ++x) {
            if (im.type() == HIL_PIXEL_BILEVEL) {
                if (bit_at(x, y))
                    line[x / 8] |= BYTE(0x80 >> (x % 8));
            } else if (im.type() == HIL_PIXEL_RGB) {
                for (int c = 0; c < 3; ++c)
                    line[3 * x + c] = value_at(x, y, c);
            } else {
                line[x] = value_at(x, y, 0);
            }
        }
    }
}

// The expected value is worked out anew from the source position; the input image is not read. w
// and h are the input's size, not the output's.
void expect_mapped(const Image& out, const Mapping& m, LONG w, LONG h)
{
    for (LONG oy = 0; oy < out.height(); ++oy) {
        const BYTE* line = HILIMG_GetLine(out.lock(), oy);
        for (LONG ox = 0; ox < out.width(); ++ox) {
            LONG sx, sy;
            m.from(ox, oy, w, h, sx, sy);
            if (out.type() == HIL_PIXEL_BILEVEL) {
                ASSERT_EQ(bool(line[ox / 8] & (0x80 >> (ox % 8))), bit_at(sx, sy)) << ox << "," << oy;
            } else if (out.type() == HIL_PIXEL_RGB) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(line[3 * ox + c], value_at(sx, sy, c)) << ox << "," << oy;
            } else {
                ASSERT_EQ(line[ox], value_at(sx, sy, 0)) << ox << "," << oy;
            }
        }
        if (out.type() == HIL_PIXEL_BILEVEL && out.width() % 8) { // bits past the width stay 0
            // The width test keeps this from reading past the line when the width is a multiple of
            // 8. At width 70, byte 8 holds 6 pixels and the mask 0xFF >> 6 = 0x03 covers the 2
            // spare bits.
            ASSERT_EQ(line[out.width() / 8] & (0xFF >> (out.width() % 8)), 0) << oy;
        }
    }
}

TEST(Orient, SixOperationsOnEveryPixelType)
{
    const LONG types[] = {HIL_PIXEL_BILEVEL, HIL_PIXEL_GREY, HIL_PIXEL_PALETTE, HIL_PIXEL_RGB, HIL_PIXEL_TEXT};
    // a tiny one, and one past the transposer's 32-column bands and odd bit widths
    const LONG sizes[][2] = {{3, 2}, {11, 3}, {70, 37}};
    for (LONG type : types)
        for (const auto& size : sizes)
            for (const Mapping& m : kMappings) {
                SCOPED_TRACE(testing::Message() << hiltest::type_name(type) << " " << size[0] << "x" << size[1] << " op " << m.op);
                Image in(size[0], size[1], type);
                ASSERT_TRUE(in.ok());
                fill_pattern(in);
                // x and y differ, so a transposing operation that fails to swap them is caught
                // below.
                HILIMG_AttributeById(in.id(), HIL_ATTR_SET_RESOLUTION, 1, 11811, nullptr);
                HILIMG_AttributeById(in.id(), HIL_ATTR_SET_RESOLUTION, 2, 3937, nullptr);
                Image out(HILXFM_Orient(in.lock(), m.op, 0));
                ASSERT_TRUE(out.ok());
                EXPECT_EQ(out.type(), type);
                EXPECT_EQ(out.width(), m.transpose ? size[1] : size[0]);
                EXPECT_EQ(out.height(), m.transpose ? size[0] : size[1]);
                expect_mapped(out, m, size[0], size[1]);
                LONG xr = 0, yr = 0;
                HILIMG_Attribute(out.lock(), HIL_ATTR_RESOLUTION, 1, 0, &xr);
                HILIMG_Attribute(out.lock(), HIL_ATTR_RESOLUTION, 2, 0, &yr);
                EXPECT_EQ(xr, m.transpose ? 3937 : 11811);
                EXPECT_EQ(yr, m.transpose ? 11811 : 3937);
            }
}

TEST(Orient, TurnsComposeBackToTheStart)
{
    Image in(13, 5, HIL_PIXEL_RGB);
    fill_pattern(in);
    Image cw(HILXFM_Orient(in.lock(), HIL_ORIENT_CW, 0));
    Image back(HILXFM_Orient(cw.lock(), HIL_ORIENT_CCW, 0));
    EXPECT_EQ(back.pixels(), in.pixels());
    Image t(HILXFM_Orient(in.lock(), HIL_ORIENT_TRANSPOSE, 0));
    Image tt(HILXFM_Orient(t.lock(), HIL_ORIENT_TRANSPOSE, 0));
    EXPECT_EQ(tt.pixels(), in.pixels());
}

TEST(Orient, Refusals)
{
    Image in(4, 4, HIL_PIXEL_GREY);
    for (LONG op : {0L, 7L, -1L})
        EXPECT_EQ(HILXFM_Orient(in.lock(), op, 0), HIL_ERR_BAD_ARGUMENT) << op;
    EXPECT_EQ(HILXFM_Orient(0, HIL_ORIENT_CW, 0), HIL_ERR_BAD_IMAGE);
    EXPECT_EQ(HILXFM_Orient(0x12345678, HIL_ORIENT_CW, 0), HIL_ERR_BAD_IMAGE);
}

TEST(Resize, KnownPixels)
{
    // Shrinking averages the area each output pixel covers: (10 + 30 + 50 + 70) / 4 = 40.
    // Enlarging grey interpolates between pixel centres: with 2 pixels made 4, the outputs sit at
    // -0.25, 0.25, 0.75 and 1.25, and the ends are held, which gives 0, 25, 75, 100. A half rounds
    // up, 127.5 to 128.
    struct Case {
        const char* what;
        // Palette values are indices, so they are picked and not averaged. From 4 to 2, the output
        // centres fall at 1 and 3 on the source, which picks the second and fourth pixels: 2 and
        // 4.
        LONG type, w, h;
        Bytes in;
        LONG ow, oh;
        // For the 16 x 2 bits, the first two cells hold 4 and 3 white bits and the seventh 4, so
        // they turn white. The last holds 2 of 4, a tie, and turns black: 0xC2.
        Bytes out;
    } cases[] = {
        {"grey halved by area", HIL_PIXEL_GREY, 4, 2, {10, 30, 100, 200, 50, 70, 0, 100}, 2, 1, {40, 100}},
        {"grey doubled between centres", HIL_PIXEL_GREY, 2, 1, {0, 100}, 4, 1, {0, 25, 75, 100}},
        {"grey doubled down", HIL_PIXEL_GREY, 1, 2, {0, 100}, 1, 4, {0, 25, 75, 100}},
        {"text like grey", HIL_PIXEL_TEXT, 4, 1, {0, 255, 255, 255}, 2, 1, {128, 255}},
        {"rgb per channel", HIL_PIXEL_RGB, 2, 1, {0, 10, 200, 100, 30, 0}, 1, 1, {50, 20, 100}},
        {"palette nearest", HIL_PIXEL_PALETTE, 4, 1, {1, 2, 3, 4}, 2, 1, {2, 4}},
        {"palette enlarged", HIL_PIXEL_PALETTE, 2, 1, {7, 9}, 4, 1, {7, 7, 9, 9}},
        {"same size copies", HIL_PIXEL_GREY, 3, 1, {5, 6, 7}, 3, 1, {5, 6, 7}},
        // 16 x 2 bits to 8 x 1: 2 x 2 cells; white when more than half is white
        {"bits by area", HIL_PIXEL_BILEVEL, 16, 2, {0xF0, 0x0F, 0xE0, 0x0C}, 8, 1, {0xC0 | 0x02}},
        {"bits enlarged", HIL_PIXEL_BILEVEL, 3, 1, {0xA0}, 6, 1, {0xCC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image in(c.w, c.h, c.type);
        in.fill(c.in);
        Image out(HILXFM_Resize(in.lock(), c.ow, c.oh, 0, 0));
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out.type(), c.type);
        EXPECT_EQ(out.width(), c.ow);
        EXPECT_EQ(out.height(), c.oh);
        EXPECT_EQ(out.pixels(), c.out);
    }
}

TEST(Resize, LargerPagesKeepFlatAreasAndResolution)
{
    Image in(301, 199, HIL_PIXEL_RGB);
    Bytes flat(size_t(in.bpl() * in.height()));
    // An RGB line is a multiple of 3 bytes, so i % 3 is the channel on every line, whatever the
    // width. The check on the output relies on the same.
    for (size_t i = 0; i < flat.size(); ++i)
        flat[i] = BYTE(i % 3 == 0 ? 200 : i % 3 == 1 ? 17 : 99);
    in.fill(flat);
    HILIMG_AttributeById(in.id(), HIL_ATTR_SET_RESOLUTION, 0, 11811, nullptr);
    for (auto size : {std::pair<LONG, LONG>{100, 66}, {903, 597}, {1, 1}, {150, 400}}) {
        Image out(HILXFM_Resize(in.lock(), size.first, size.second, 0, 0));
        ASSERT_TRUE(out.ok());
        const Bytes px = out.pixels();
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(px[i], flat[i % 3]) << i;
        LONG xr = 0, yr = 0;
        HILIMG_Attribute(out.lock(), HIL_ATTR_RESOLUTION, 1, 0, &xr);
        HILIMG_Attribute(out.lock(), HIL_ATTR_RESOLUTION, 2, 0, &yr);
        // Resolution follows the pixel count, rounded to nearest by adding half the divisor: 100
        // of 301 columns gives (1181100 + 150) / 301 = 3924.
        EXPECT_EQ(xr, (11811LL * size.first + 150) / 301);
        EXPECT_EQ(yr, (11811LL * size.second + 99) / 199);
    }
}

TEST(Resize, Refusals)
{
    Image in(4, 4, HIL_PIXEL_GREY);
    EXPECT_EQ(HILXFM_Resize(in.lock(), 0, 4, 0, 0), HIL_ERR_BAD_SIZE);
    EXPECT_EQ(HILXFM_Resize(in.lock(), 4, -1, 0, 0), HIL_ERR_BAD_SIZE);
    EXPECT_EQ(HILXFM_Resize(in.lock(), 70000, 4, 0, 0), HIL_ERR_BAD_SIZE);
    EXPECT_EQ(HILXFM_Resize(in.lock(), 65535, 40000, 0, 0), HIL_ERR_TOO_LARGE);
    EXPECT_EQ(HILXFM_Resize(0, 4, 4, 0, 0), HIL_ERR_BAD_IMAGE);
}

TEST(Resize, SteepShrinkBeyondTheAddressSpaceIsRefused)
{
    // every output line would need all 4200 wide source lines at once
    Image tall(65535, 4200, HIL_PIXEL_GREY);
    // The source alone takes 275,247,000 bytes, so a failure to create it says nothing about the
    // resize.
    if (!tall.ok())
        GTEST_SKIP() << "no room for the source";
    // The result would be a single line of 65535 bytes, so it is the working memory that cannot be
    // had, not the output.
    EXPECT_EQ(HILXFM_Resize(tall.lock(), 65535, 1, 0, 0), HIL_ERR_NO_MEMORY);
    Image small(HILXFM_Resize(tall.lock(), 100, 1, 0, 0));
    EXPECT_TRUE(small.ok()) << "a narrow output needs little";
}

TEST(Lines, Blend)
{
    const Bytes a = {0, 100, 255, 10}, b = {255, 200, 0, 10};
    struct Case {
        // The weight is b's share out of 255. With 127, the second byte is 100 + 100 x 127 / 255 =
        // 149.8, rounded to 150, and the equal last bytes stay 10.
        LONG weight;
        Bytes out;
    } cases[] = {
        {0, {0, 100, 255, 10}},
        {255, {255, 200, 0, 10}},
        {127, {127, 150, 128, 10}}, // B's share 127/255
        {51, {51, 120, 204, 10}},
    };
    for (const Case& c : cases) {
        // 0xEE is in none of the expected results, so a byte left unwritten shows.
        Bytes out(4, 0xEE);
        EXPECT_EQ(HILXFM_BlendLines(out.data(), a.data(), b.data(), 4, c.weight), HIL_OK);
        EXPECT_EQ(out, c.out) << c.weight;
    }
    Bytes out(4);
    EXPECT_EQ(HILXFM_BlendLines(out.data(), a.data(), b.data(), 4, 256), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILXFM_BlendLines(out.data(), a.data(), b.data(), -1, 10), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILXFM_BlendLines(nullptr, a.data(), b.data(), 4, 10), HIL_ERR_BAD_ARGUMENT);
    // With a count of 0 no pointer is needed, so null is accepted.
    EXPECT_EQ(HILXFM_BlendLines(nullptr, nullptr, nullptr, 0, 10), HIL_OK);
}

TEST(Lines, Scale)
{
    using Fn = LONG(VLSAPI*)(BYTE*, const BYTE*, LONG, LONG);
    struct Case {
        const char* what;
        Fn fn;
        Bytes src;
        // Counts in pixels, not bytes: the doubled RGB line has 4 here and 12 bytes in dst.
        LONG out, in;
        // For grey 5 to 2, output 1 covers [2.5, 5): (15 + 40 + 50) / 2.5 = 42. For bits 3 to 2,
        // it covers 0.5 white of 1.5 and turns black, leaving 0x80.
        Bytes dst;
    } cases[] = {
        {"grey equal", HILXFM_ScaleGreyLine, {1, 2, 3}, 3, 3, {1, 2, 3}},
        {"grey doubled", HILXFM_ScaleGreyLine, {0, 100}, 4, 2, {0, 25, 75, 100}},
        {"grey halved", HILXFM_ScaleGreyLine, {10, 20, 30, 50, 0, 255, 7, 7, 100, 0}, 5, 10, {15, 40, 128, 7, 50}},
        // out 0 covers source [0, 2.5): (10 + 20 + 15) / 2.5
        {"grey 5 to 2", HILXFM_ScaleGreyLine, {10, 20, 30, 40, 50}, 2, 5, {18, 42}},
        {"grey one to many", HILXFM_ScaleGreyLine, {77}, 3, 1, {77, 77, 77}},
        {"rgb halved", HILXFM_ScaleRgbLine, {0, 10, 20, 100, 30, 40}, 1, 2, {50, 20, 30}},
        {"rgb doubled", HILXFM_ScaleRgbLine, {0, 0, 200, 100, 100, 0}, 4, 2,
            {0, 0, 200, 25, 25, 150, 75, 75, 50, 100, 100, 0}},
        // pairs 11, 00, 10 (a tie: black), 11
        {"bits halved", HILXFM_ScaleBitLine, {0xCB}, 4, 8, {0x90}},
        {"bits enlarged", HILXFM_ScaleBitLine, {0xA0}, 6, 3, {0xCC}},
        {"bits 3 to 2", HILXFM_ScaleBitLine, {0xC0}, 2, 3, {0x80}},
        {"bits across bytes", HILXFM_ScaleBitLine, {0xFF, 0x80}, 9, 9, {0xFF, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fill also tests the spare bits: 4 output bits must give 0x90, with the low half of
        // 0xEE cleared.
        Bytes dst(c.dst.size(), 0xEE);
        EXPECT_EQ(c.fn(dst.data(), c.src.data(), c.out, c.in), HIL_OK);
        EXPECT_EQ(dst, c.dst);
    }
    Bytes d(4);
    const Bytes s(4);
    for (Fn fn : {Fn(HILXFM_ScaleGreyLine), Fn(HILXFM_ScaleRgbLine), Fn(HILXFM_ScaleBitLine)}) {
        EXPECT_EQ(fn(nullptr, s.data(), 2, 2), HIL_ERR_BAD_ARGUMENT);
        EXPECT_EQ(fn(d.data(), nullptr, 2, 2), HIL_ERR_BAD_ARGUMENT);
        EXPECT_EQ(fn(d.data(), s.data(), -1, 2), HIL_ERR_BAD_ARGUMENT);
        // No source pixels means nothing to read from and is an error, while no output pixels,
        // next, is simply no work.
        EXPECT_EQ(fn(d.data(), s.data(), 2, 0), HIL_ERR_BAD_ARGUMENT);
        EXPECT_EQ(fn(d.data(), s.data(), 0, 2), HIL_OK);
    }
}

} // namespace
