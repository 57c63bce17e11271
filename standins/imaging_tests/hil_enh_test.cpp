// The enhancement filters of HILENH32 on small fixtures of each pixel type
// they take, and their refusals.
#include <functional>

#include "hil_fixture.h"

namespace {

using hiltest::Bytes;
using hiltest::Image;

using Filter = std::function<LONG(HIL_LOCK)>;

// A filter with its settings already filled in, so that the tests can run them all with nothing
// but a lock.
struct Named {
    const char* name;
    Filter run;
    // Bit n stands for the pixel type whose value is n; the test reads it with accepts >> type.
    unsigned accepts; // bit per pixel type
};

// The types whose bytes are brightness values and can be averaged or subtracted. Palette indices
// and packed bits are left out and added back for single filters.
constexpr unsigned kTones = (1u << HIL_PIXEL_GREY) | (1u << HIL_PIXEL_TEXT) | (1u << HIL_PIXEL_RGB);

// The shift binds tighter than the |, so the last part of an entry adds one more type: inverting
// also works on bits, and pixelizing on palette indices because it can copy one instead of
// blending.
const Named kFilters[] = {
    {"soften", [](HIL_LOCK l) { return HILENH_Soften(l, 1, 0); }, kTones},
    {"sharpen", [](HIL_LOCK l) { return HILENH_Sharpen(l, 1, 0); }, kTones},
    {"despeckle", [](HIL_LOCK l) { return HILENH_Despeckle(l, 3, 1, 0); }, kTones},
    {"edge trace", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EDGE_TRACE, 0); }, kTones},
    {"invert", [](HIL_LOCK l) { return HILENH_Invert(l, 1, 1, 1, 0); }, kTones | 1u << HIL_PIXEL_BILEVEL},
    {"posterize", [](HIL_LOCK l) { return HILENH_Posterize(l, 1, 1, 1, 2, 0); }, kTones},
    {"pixelize", [](HIL_LOCK l) { return HILENH_Pixelize(l, 1, 1, 1, 2, 2, 0); }, kTones | 1u << HIL_PIXEL_PALETTE},
};

const LONG kTypes[] = {HIL_PIXEL_BILEVEL, HIL_PIXEL_GREY, HIL_PIXEL_PALETTE, HIL_PIXEL_RGB, HIL_PIXEL_TEXT};

// Runs each filter on each type. A refused type must give the type error and leave the pixels as
// they were; an accepted one has only its return code checked here.
TEST(Filters, RefuseWhatTheyCannotTakeAndLeaveItAlone)
{
    for (const Named& f : kFilters)
        for (LONG type : kTypes) {
            SCOPED_TRACE(testing::Message() << f.name << " " << hiltest::type_name(type));
            Image im(5, 4, type);
            // Multiples of 37, wrapped to a byte, make neighbouring bytes differ, so that even a
            // slight change to a refused image would be noticed.
            Bytes px(size_t(im.bpl() * 4));
            for (size_t i = 0; i < px.size(); ++i)
                px[i] = BYTE(i * 37);
            // Five 1-bit pixels fill the top of one byte per line. 0xF8 clears the three padding
            // bits, so the fixture keeps the rule that those are 0.
            if (type == HIL_PIXEL_BILEVEL)
                for (size_t y = 0; y < 4; ++y)
                    px[y] &= 0xF8;
            im.fill(px);
            const bool takes = (f.accepts >> type) & 1;
            EXPECT_EQ(f.run(im.lock()), takes ? HIL_OK : HIL_ERR_PIXEL_TYPE);
            if (!takes) {
                EXPECT_EQ(im.pixels(), px);
            }
        }
    for (const Named& f : kFilters) {
        // Neither 0 nor a made-up number may reach an image; both must give the image error
        // whichever filter is called.
        EXPECT_EQ(f.run(0), HIL_ERR_BAD_IMAGE) << f.name;
        EXPECT_EQ(f.run(0xDEAD), HIL_ERR_BAD_IMAGE) << f.name;
    }
}

// A flat image has no differences between neighbours, which fixes each result: smoothing and
// sharpening return the 100, edge and line finders draw "nothing found" as white 255, emboss shows
// a zero difference as mid-grey 128, and relief adds it to the picture, giving 100 again.
TEST(Filters, FlatImagesStayFlat)
{
    struct Case {
        const char* name;
        Filter run;
        BYTE flat; // what a flat 100 becomes
    } cases[] = {
        {"soften", [](HIL_LOCK l) { return HILENH_Soften(l, 3, 0); }, 100},
        {"sharpen", [](HIL_LOCK l) { return HILENH_Sharpen(l, 4, 0); }, 100},
        {"despeckle 5", [](HIL_LOCK l) { return HILENH_Despeckle(l, 5, 2, 0); }, 100},
        {"edge enhance", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EDGE_ENHANCE, 0); }, 100},
        {"edge trace", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EDGE_TRACE, 0); }, 255},
        {"edge horz", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EDGE_HORZ, 0); }, 255},
        {"edge vert", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EDGE_VERT, 0); }, 255},
        {"emboss x", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EMBOSS_X, 0); }, 128},
        {"emboss y", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EMBOSS_Y, 0); }, 128},
        {"emboss diag", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EMBOSS_DIAG, 0); }, 128},
        {"emboss all", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_EMBOSS_ALL, 0); }, 128},
        {"relief x", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_RELIEF_X, 0); }, 100},
        {"relief y", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_RELIEF_Y, 0); }, 100},
        {"relief diag", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_RELIEF_DIAG, 0); }, 100},
        {"lines horz", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_LINES_HORZ, 0); }, 255},
        {"lines vert", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_LINES_VERT, 0); }, 255},
        {"lines all", [](HIL_LOCK l) { return HILENH_Effect(l, HIL_FX_LINES_ALL, 0); }, 255},
        {"pixelize", [](HIL_LOCK l) { return HILENH_Pixelize(l, 1, 1, 1, 3, 2, 0); }, 100},
    };
    for (const Case& c : cases)
        for (LONG type : {HIL_PIXEL_GREY, HIL_PIXEL_TEXT, HIL_PIXEL_RGB}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << hiltest::type_name(type));
            Image im(7, 5, type);
            // The whole image is compared, so border pixels count as well: a filter that took
            // missing neighbours as 0 would darken them. At 7 x 5 the 3 x 2 cells of pixelize are
            // also cut off at the right and at the bottom.
            im.fill(Bytes(size_t(im.bpl() * 5), 100));
            EXPECT_EQ(c.run(im.lock()), HIL_OK);
            EXPECT_EQ(im.pixels(), Bytes(size_t(im.bpl() * 5), c.flat));
        }
}

// The single dot of 160 divides evenly by 16, so the output shows the filter weights directly: 160
// x 4 / 16 = 40 in the centre and 160 / 16 = 10 in the corners.
TEST(Filters, SoftenSpreadsADotWithRepeatedEdges)
{
    Image grey(3, 3, HIL_PIXEL_GREY);
    grey.fill({0, 0, 0, 0, 160, 0, 0, 0, 0});
    EXPECT_EQ(HILENH_Soften(grey.lock(), 1, 0), HIL_OK);
    // 1-2-1 weights in 16ths: corners 1, sides 2, centre 4
    EXPECT_EQ(grey.pixels(), Bytes({10, 20, 10, 20, 40, 20, 10, 20, 10}));

    Image rgb(3, 1, HIL_PIXEL_RGB);
    // Each channel has a value of its own, so mixing channels would show: 160, 80 and 16 become
    // 80, 40 and 8 in the middle pixel and half of that on both sides.
    rgb.fill({0, 0, 0, 160, 80, 16, 0, 0, 0});
    EXPECT_EQ(HILENH_Soften(rgb.lock(), 1, 0), HIL_OK);
    // one line: the line above and below repeat it, so weights are 4 8 4 per column
    EXPECT_EQ(rgb.pixels(), Bytes({40, 20, 4, 80, 40, 8, 40, 20, 4}));

    Image twice(3, 3, HIL_PIXEL_GREY);
    twice.fill({0, 0, 0, 0, 160, 0, 0, 0, 0});
    EXPECT_EQ(HILENH_Soften(twice.lock(), 2, 0), HIL_OK);
    // Only the direction is checked: the centre must fall below the 40 that level 1 leaves.
    EXPECT_LT(twice.pixels()[4], 40) << "a higher level softens more";
    EXPECT_EQ(HILENH_Soften(twice.lock(), 0, 0), HIL_OK) << "level 0 changes nothing";
}

// Sharpening uses the four direct neighbours, so the corners, which touch the 60 only diagonally,
// stay at 50. Despeckling is checked through which pixels survive a majority within the window.
TEST(Filters, SharpenAndDespeckle)
{
    Image grey(3, 3, HIL_PIXEL_GREY);
    grey.fill({50, 50, 50, 50, 60, 50, 50, 50, 50});
    EXPECT_EQ(HILENH_Sharpen(grey.lock(), 1, 0), HIL_OK);
    // centre 5 x 60 - 4 x 50, sides 5 x 50 - 3 x 50 - 60
    EXPECT_EQ(grey.pixels(), Bytes({50, 40, 50, 40, 100, 40, 50, 40, 50}));

    Image rgb(5, 5, HIL_PIXEL_RGB);
    Bytes px(75, 10);
    // Pixel 12 is the centre and pixel 6 its diagonal neighbour, so both specks fall into the same
    // 3 x 3 window. Each channel is judged by itself, where one odd value among nine cannot win.
    px[3 * 12] = 255;     // a red speck in the middle
    px[3 * 6 + 2] = 200;  // a blue one
    rgb.fill(px);
    EXPECT_EQ(HILENH_Despeckle(rgb.lock(), 3, 1, 0), HIL_OK);
    EXPECT_EQ(rgb.pixels(), Bytes(75, 10));
    // a 3 x 3 blot keeps its middle cross under 3 x 3 (6 of 9) but not under 5 x 5 (9 of 25)
    Image blot(7, 7, HIL_PIXEL_GREY);
    Bytes b(49, 0);
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x)
            b[size_t(y * 7 + x)] = 200;
    blot.fill(b);
    EXPECT_EQ(HILENH_Despeckle(blot.lock(), 3, 1, 0), HIL_OK);
    const Bytes after3 = blot.pixels();
    // The centre sees 9 bright pixels of 9 and the middle of a side 6 of 9, so both stay. A corner
    // of the blot sees 4 of 9 and is lost.
    EXPECT_EQ(after3[3 * 7 + 3], 200);
    EXPECT_EQ(after3[2 * 7 + 3], 200);
    EXPECT_EQ(after3[2 * 7 + 2], 0) << "corners go";
    // The filter works in place, so the blot has to be filled in again before the larger window is
    // tried.
    blot.fill(b);
    EXPECT_EQ(HILENH_Despeckle(blot.lock(), 5, 1, 0), HIL_OK);
    EXPECT_EQ(blot.pixels(), Bytes(49, 0));
}

// 6 x 6 grey with a vertical step (left dark, right white) or its transpose
Bytes step_image(bool vertical)
{
    // Columns (or lines) 0 to 2 are 0 and 3 to 5 are 255, so the step lies in the middle, well
    // away from the borders.
    Bytes px(36);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            px[size_t(y * 6 + x)] = (vertical ? x : y) >= 3 ? 255 : 0;
    return px;
}

// Each directional effect is tried on a step it should find and on one it should ignore; the edge
// trace has to find both.
TEST(Effects, DirectionalPairsFollowTheImage)
{
    struct Case {
        LONG effect;
        bool vertical;  // the step
        bool marks;     // something dark appears at the step
    } cases[] = {
        {HIL_FX_EDGE_VERT, true, true}, {HIL_FX_EDGE_VERT, false, false},
        {HIL_FX_EDGE_HORZ, false, true}, {HIL_FX_EDGE_HORZ, true, false},
        {HIL_FX_EDGE_TRACE, true, true}, {HIL_FX_EDGE_TRACE, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "effect " << c.effect << (c.vertical ? " vertical" : " horizontal"));
        Image im(6, 6, HIL_PIXEL_GREY);
        im.fill(step_image(c.vertical));
        ASSERT_EQ(HILENH_Effect(im.lock(), c.effect, 0), HIL_OK);
        const Bytes px = im.pixels();
        // the step lies between columns (or lines) 2 and 3
        const BYTE atStep = px[2 * 6 + 2];
        // The two samples lie on the diagonal, at (2, 2) and (3, 3). That puts one on each side of
        // the step whether it runs vertically or horizontally, so the same two positions serve all
        // cases.
        const BYTE atStep2 = px[3 * 6 + 3];
        const BYTE away = px[0];
        EXPECT_EQ(away, 255) << "away from the step all is white";
        if (c.marks) {
            EXPECT_EQ(atStep, 0);
            EXPECT_EQ(atStep2, 0);
        } else {
            // Where nothing is to be found the whole image is compared, borders included, and not
            // just the samples.
            EXPECT_EQ(px, Bytes(36, 255));
        }
    }
    // emboss along x lights a vertical step and ignores a horizontal one
    Image v(6, 6, HIL_PIXEL_GREY), h(6, 6, HIL_PIXEL_GREY);
    v.fill(step_image(true));
    h.fill(step_image(false));
    EXPECT_EQ(HILENH_Effect(v.lock(), HIL_FX_EMBOSS_X, 0), HIL_OK);
    EXPECT_EQ(HILENH_Effect(h.lock(), HIL_FX_EMBOSS_X, 0), HIL_OK);
    // Pixel 2 is in the top line, just left of the step. A value above 128 means a rise in
    // brightness towards the right; the horizontal step has no change along x and must stay at
    // exactly 128.
    EXPECT_GT(v.pixels()[2], 128);
    EXPECT_EQ(h.pixels(), Bytes(36, 128));
}

// A line one pixel thick has to be found by the effect for its own direction and leave the other
// one blank, although the brightness does change across it.
TEST(Effects, LinesFindTheirDirection)
{
    Bytes px(36, 0);
    for (int x = 0; x < 6; ++x)
        px[size_t(2 * 6 + x)] = 255; // one bright horizontal line
    Image horz(6, 6, HIL_PIXEL_GREY), vert(6, 6, HIL_PIXEL_GREY);
    horz.fill(px);
    vert.fill(px);
    EXPECT_EQ(HILENH_Effect(horz.lock(), HIL_FX_LINES_HORZ, 0), HIL_OK);
    EXPECT_EQ(HILENH_Effect(vert.lock(), HIL_FX_LINES_VERT, 0), HIL_OK);
    EXPECT_EQ(horz.pixels()[2 * 6 + 3], 0) << "the line is drawn dark";
    EXPECT_EQ(vert.pixels(), Bytes(36, 255)) << "no vertical line";

    Image im(4, 4, HIL_PIXEL_GREY);
    // Numbers that are no effect must be refused as a bad argument, not run as some neighbouring
    // effect.
    for (LONG bad : {0L, 5L, 20L, -1L})
        EXPECT_EQ(HILENH_Effect(im.lock(), bad, 0), HIL_ERR_BAD_ARGUMENT) << bad;
}

// Three flags choose the channels. With 9 pixels the second byte of a line holds a single one:
// inverting 0x00 there must give 0x80 and not 0xFF, or the padding would no longer be 0.
TEST(Tones, InvertPerChannelAndBits)
{
    Image bits(9, 2, HIL_PIXEL_BILEVEL);
    bits.fill({0xA5, 0x80, 0x00, 0x00});
    EXPECT_EQ(HILENH_Invert(bits.lock(), 1, 1, 1, 0), HIL_OK);
    EXPECT_EQ(bits.pixels(), Bytes({0x5A, 0x00, 0xFF, 0x80})) << "bits past the width stay 0";
    EXPECT_EQ(HILENH_Invert(bits.lock(), 0, 0, 0, 0), HIL_OK);
    EXPECT_EQ(bits.pixels(), Bytes({0x5A, 0x00, 0xFF, 0x80})) << "no channel asked";

    Image grey(2, 1, HIL_PIXEL_GREY);
    grey.fill({0, 200});
    // The green flag alone is set and is enough to invert a grey image: 200 becomes 255 - 200 =
    // 55.
    EXPECT_EQ(HILENH_Invert(grey.lock(), 0, 1, 0, 0), HIL_OK);
    EXPECT_EQ(grey.pixels(), Bytes({255, 55}));

    Image rgb(2, 1, HIL_PIXEL_RGB);
    rgb.fill({0, 10, 20, 200, 100, 255});
    // Red and blue are asked for and green is not, so 10 and 100 in the middle bytes stay.
    EXPECT_EQ(HILENH_Invert(rgb.lock(), 1, 0, 1, 0), HIL_OK);
    EXPECT_EQ(rgb.pixels(), Bytes({255, 10, 235, 55, 100, 0}));
}

// Keeps the top bits of a value and spreads the levels over 0 to 255. With 2 bits, 100 >> 6 = 1
// gives 85 and 128 >> 6 = 2 gives 170; with 1 bit the cut lies between 127 and 128; 8 bits change
// nothing.
TEST(Tones, Posterize)
{
    struct Case {
        SHORT bits;
        Bytes out;
    } cases[] = {
        {1, {0, 0, 0, 255, 255}},
        {2, {0, 85, 85, 170, 255}},
        {8, {0, 100, 127, 128, 255}},
    };
    for (const Case& c : cases) {
        Image grey(5, 1, HIL_PIXEL_GREY);
        grey.fill({0, 100, 127, 128, 255});
        EXPECT_EQ(HILENH_Posterize(grey.lock(), 1, 1, 1, c.bits, 0), HIL_OK);
        EXPECT_EQ(grey.pixels(), c.out) << c.bits;
    }
    Image rgb(1, 1, HIL_PIXEL_RGB);
    rgb.fill({100, 100, 100});
    // The flag for green is 0, so the middle byte keeps its 100 while red and blue fall to 0.
    EXPECT_EQ(HILENH_Posterize(rgb.lock(), 1, 0, 1, 1, 0), HIL_OK);
    EXPECT_EQ(rgb.pixels(), Bytes({0, 100, 0}));
    // The number of bits kept runs from 1 to 8; the values just outside and a negative one are
    // refused.
    for (SHORT bad : {SHORT(0), SHORT(9), SHORT(-1)})
        EXPECT_EQ(HILENH_Posterize(rgb.lock(), 1, 1, 1, bad, 0), HIL_ERR_BAD_ARGUMENT);
}

// Cells cut off by the border are averaged over the pixels they really have. The full cell gives
// (10 + 20 + 30 + 40) / 4 = 25, the right one (90 + 91) / 2 = 90.5, rounded up to 91, the bottom
// one 8, and the corner keeps its 200.
TEST(Tones, PixelizeCellsIncludingPartOnes)
{
    Image grey(3, 3, HIL_PIXEL_GREY);
    grey.fill({10, 20, 90, 30, 40, 91, 7, 9, 200});
    EXPECT_EQ(HILENH_Pixelize(grey.lock(), 1, 1, 1, 2, 2, 0), HIL_OK);
    EXPECT_EQ(grey.pixels(), Bytes({25, 25, 91, 25, 25, 91, 8, 8, 200}));

    Image rgb(2, 1, HIL_PIXEL_RGB);
    rgb.fill({0, 10, 100, 50, 20, 200});
    // One cell covers both pixels: red is (0 + 50) / 2 = 25 and green (10 + 20) / 2 = 15, while
    // blue keeps its two separate values.
    EXPECT_EQ(HILENH_Pixelize(rgb.lock(), 1, 1, 0, 2, 1, 0), HIL_OK);
    EXPECT_EQ(rgb.pixels(), Bytes({25, 15, 100, 25, 15, 200})) << "blue was not asked";

    Image palette(3, 2, HIL_PIXEL_PALETTE);
    // An average of indices would point to an unrelated colour, so the cell holding 4, 5, 7 and 8
    // takes its top left 4, and the part cell with 6 and 9 takes 6.
    palette.fill({4, 5, 6, 7, 8, 9});
    EXPECT_EQ(HILENH_Pixelize(palette.lock(), 1, 1, 1, 2, 2, 0), HIL_OK);
    EXPECT_EQ(palette.pixels(), Bytes({4, 4, 6, 4, 4, 6})) << "indices take the cell's first";

    // Either side of the cell can cause the refusal: 0 is tried for both, 257 and a negative size
    // for the first.
    for (auto size : {std::pair<SHORT, SHORT>{0, 2}, {2, 0}, {257, 2}, {-3, 2}})
        EXPECT_EQ(HILENH_Pixelize(grey.lock(), 1, 1, 1, size.first, size.second, 0), HIL_ERR_BAD_ARGUMENT);
}

// The level must lie between 0 and HIL_MAX_LEVEL. For despeckling the first number is the window
// size, where 4 and 9 are refused, and the level after it may not be negative.
TEST(Filters, LevelsOutOfRange)
{
    Image im(4, 4, HIL_PIXEL_GREY);
    EXPECT_EQ(HILENH_Soften(im.lock(), HIL_MAX_LEVEL + 1, 0), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILENH_Soften(im.lock(), -1, 0), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILENH_Sharpen(im.lock(), HIL_MAX_LEVEL + 1, 0), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILENH_Despeckle(im.lock(), 4, 1, 0), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILENH_Despeckle(im.lock(), 9, 1, 0), HIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HILENH_Despeckle(im.lock(), 3, -2, 0), HIL_ERR_BAD_ARGUMENT);
}

} // namespace
