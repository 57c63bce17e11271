// Handles, the 1-bit rows (bit order, white = 1) and the adaptive
// threshold, through the exports bound by ordinal.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "tnlib32.h"

namespace {

using Bytes = std::vector<BYTE>;

// A handle that goes away with the scope, set up as the line-transformation
// library does: create, then the 52 parameter bytes.
struct Handle {
    // Created by the member initializer, which runs before the constructor body, so
    // TNLib_SetParams below already has a handle to work on.
    TNLIB_HANDLE h = TNLib_Create();
    explicit Handle(const TNLIB_PARAMS& p = TNLIB_PARAMS{}) { EXPECT_EQ(TNLib_SetParams(h, &p), TRUE); }
    ~Handle() { TNLib_Destroy(h); }
    // Converts whole rows and returns the packed bits. The line count comes from the size, so 16
    // bytes at width 8 are two rows. Calls on one Handle go to the same library page, so a second
    // call continues the first.
    Bytes process(const Bytes& rows, DWORD width) const
    {
        const DWORD lines = static_cast<DWORD>(rows.size() / width);
        // The 0xAA filler has set and clear bits in every byte, so an output byte that the library
        // skipped, or only OR-ed into, shows up in the comparison.
        Bytes out(lines * ((width + 7) / 8), 0xAA);
        const TNLIB_PROCESS rec{rows.data(), out.data(), width, lines};
        EXPECT_EQ(TNLib_Process(h, &rec), TRUE);
        return out;
    }
};

Bytes row_of(DWORD width, BYTE value, std::initializer_list<DWORD> black = {})
{
    // Positions in black index the row directly, so each must be below width.
    Bytes r(width, value);
    for (DWORD x : black)
        r[x] = 0;
    return r;
}

TEST(Handles, LifeAndRefusals)
{
    const TNLIB_HANDLE a = TNLib_Create(), b = TNLib_Create();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    const TNLIB_PARAMS p{};
    // One row of 32 pixels packs into (32 + 7) / 8 = 4 bytes, the size of out.
    Bytes in(32, 255), out(4);
    const TNLIB_PROCESS rec{in.data(), out.data(), 32, 1};
    EXPECT_EQ(TNLib_SetParams(a, nullptr), FALSE);
    EXPECT_EQ(TNLib_SetParams(a, &p), TRUE);
    EXPECT_EQ(TNLib_Process(a, nullptr), FALSE);
    const TNLIB_PROCESS noWidth{in.data(), out.data(), 0, 1};
    EXPECT_EQ(TNLib_Process(a, &noWidth), FALSE);
    // Null buffers are accepted here because a line count of 0 is answered before the pointers are
    // looked at.
    const TNLIB_PROCESS noRows{nullptr, nullptr, 32, 0};
    EXPECT_EQ(TNLib_Process(a, &noRows), TRUE); // nothing to do
    const TNLIB_PROCESS noSource{nullptr, out.data(), 32, 1};
    EXPECT_EQ(TNLib_Process(a, &noSource), FALSE);
    EXPECT_EQ(TNLib_Process(a, &rec), TRUE);
    // a handle whose parameters never came works with the defaults
    EXPECT_EQ(TNLib_Process(b, &rec), TRUE);

    EXPECT_EQ(TNLib_Destroy(a), TRUE);
    // The first call erased the table entry, so the same number is unknown from here on, to this
    // call and to the two after it.
    EXPECT_EQ(TNLib_Destroy(a), FALSE);
    EXPECT_EQ(TNLib_SetParams(a, &p), FALSE);
    EXPECT_EQ(TNLib_Process(a, &rec), FALSE);
    EXPECT_EQ(TNLib_Destroy(b), TRUE);
    EXPECT_EQ(TNLib_Destroy(0), FALSE);
}

TEST(Rows, MostSignificantBitFirstAndSetBitWhite)
{
    // The pixels are only 0 or 255, which the black and white levels decide without looking at
    // neighbours, so these cases test the packing alone. At width 12, pixels 8 to 10 give 0xE0,
    // while black pixel 11 and the four spare bits stay 0.
    struct Case {
        const char* name;
        DWORD width;
        Bytes row;
        Bytes bits;
    } cases[] = {
        {"white", 16, row_of(16, 255), {0xFF, 0xFF}},
        {"black", 16, row_of(16, 0), {0x00, 0x00}},
        {"pixel 0 black", 16, row_of(16, 255, {0}), {0x7F, 0xFF}},
        {"pixel 7 black", 16, row_of(16, 255, {7}), {0xFE, 0xFF}},
        {"pixel 8 black", 16, row_of(16, 255, {8}), {0xFF, 0x7F}},
        {"pixel 15 black", 16, row_of(16, 255, {15}), {0xFF, 0xFE}},
        {"width 12: the last bits are 0", 12, row_of(12, 255, {11}), {0xFF, 0xE0}},
        {"two rows", 8, [] { Bytes r = row_of(8, 255, {1}); Bytes s = row_of(8, 255, {6}); r.insert(r.end(), s.begin(), s.end()); return r; }(),
         {0xBF, 0xFD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h;
        EXPECT_EQ(h.process(c.row, c.width), c.bits);
    }
}

// Dark marks 3 pixels wide every 16 on a background shading from 100 to 220:
// the marks come out black, the background white, where one page-wide
// threshold would blacken the dark end of the page.
Bytes shaded_row(DWORD width, std::vector<bool>* ink)
{
    // The width must be above 1, because the shading divides by width - 1.
    Bytes r(width);
    ink->assign(width, false);
    for (DWORD x = 0; x < width; ++x) {
        const int background = 100 + static_cast<int>(120 * x / (width - 1));
        const bool mark = x % 16 >= 6 && x % 16 < 9;
        (*ink)[x] = mark;
        // At width 256 the ink runs from 32 at pixel 6 to 146 at pixel 248, while the paper starts
        // at 100. The lightest ink is thus lighter than the darkest paper, and no single threshold
        // can part them.
        r[x] = static_cast<BYTE>(mark ? background - 70 : background);
    }
    return r;
}

// Rows start on byte boundaries: at width 12 each takes 2 bytes, so pixel 9 of row 1 is bit 0x40
// of byte 3.
bool white_at(const Bytes& bits, DWORD row, DWORD width, DWORD x)
{
    return bits[row * ((width + 7) / 8) + x / 8] & (0x80 >> (x % 8));
}

TEST(Threshold, FollowsTheShadingOfThePage)
{
    const DWORD width = 256, lines = 8;
    std::vector<bool> ink;
    const Bytes row = shaded_row(width, &ink);
    Bytes page;
    for (DWORD y = 0; y < lines; ++y)
        page.insert(page.end(), row.begin(), row.end());

    Handle whole;
    const Bytes bits = whole.process(page, width);
    for (DWORD y = 0; y < lines; ++y)
        for (DWORD x = 0; x < width; ++x)
            ASSERT_EQ(white_at(bits, y, width, x), !ink[x]) << "row " << y << " pixel " << x;

    // rows given in two calls continue the same page
    Handle parts;
    // The first three rows go in one call and the other five in the next. The library keeps its
    // Page object between them, since only new parameters drop it.
    Bytes first = parts.process(Bytes(page.begin(), page.begin() + 3 * width), width);
    const Bytes rest = parts.process(Bytes(page.begin() + 3 * width, page.end()), width);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, bits);
}

TEST(Threshold, ParametersSteerIt)
{
    const DWORD width = 256;
    std::vector<bool> ink;
    const Bytes shaded = shaded_row(width, &ink);
    auto count_white = [&](const Bytes& bits) {
        int n = 0;
        for (DWORD x = 0; x < width; ++x)
            n += white_at(bits, 0, width, x);
        return n;
    };
    // 256 pixels hold 16 periods of 3 marked pixels, so marks is 48 and a perfect separation has
    // 208 white pixels. The checks below measure against that.
    const int marks = static_cast<int>(std::count(ink.begin(), ink.end(), true));

    TNLIB_PARAMS p{};
    // Inversion turns 255 into 0 before any decision, so white paper comes out as clear bits and
    // black as set ones.
    p.invert = 1;
    {
        Handle h(p);
        EXPECT_EQ(h.process(row_of(16, 255), 16), (Bytes{0x00, 0x00}));
        EXPECT_EQ(h.process(row_of(16, 0), 16), (Bytes{0xFF, 0xFF}));
    }
    p = TNLIB_PARAMS{};
    p.whiteLevel = 100; // everything from 100 up is paper: the marks of the light end go white
    {
        // The ink runs from 32 to 146, so only the marks towards the light end pass 100. The white
        // count therefore lies above 208 but below 256.
        Handle h(p);
        const int white = count_white(h.process(shaded, width));
        EXPECT_GT(white, width - marks);
        EXPECT_LT(white, static_cast<int>(width));
    }
    p = TNLIB_PARAMS{};
    p.offset = 64; // a higher threshold: more black
    {
        Handle h(p);
        EXPECT_LT(count_white(h.process(shaded, width)), static_cast<int>(width) - marks);
    }
    // flat areas are decided by the page threshold
    struct Flat {
        LONG pageThreshold;
        BYTE value;
        BYTE bits;
    } flats[] = {{0, 140, 0xFF}, {0, 110, 0x00}, {100, 110, 0xFF}, {150, 140, 0x00}};
    for (const Flat& f : flats) {
        SCOPED_TRACE(int(f.value));
        p = TNLIB_PARAMS{};
        p.pageThreshold = f.pageThreshold;
        Handle h(p);
        EXPECT_EQ(h.process(row_of(8, f.value), 8), (Bytes{f.bits}));
    }
}

TEST(Threshold, NewParametersStartANewPage)
{
    TNLIB_PARAMS p{};
    Handle h(p);
    EXPECT_EQ(h.process(row_of(8, 110), 8), (Bytes{0x00}));
    p.pageThreshold = 100;
    // New parameters on the same handle drop its page and settings together: 110 was black against
    // the default 128 and is white against 100.
    ASSERT_EQ(TNLib_SetParams(h.h, &p), TRUE);
    EXPECT_EQ(h.process(row_of(8, 110), 8), (Bytes{0xFF}));
}

TEST(Threshold, OddParametersAreBroughtIntoRange)
{
    TNLIB_PARAMS p;
    // Each integer becomes 0x7F7F7F7F and each float about 3.4e38, still finite, so both are
    // clamped to their upper limits. NaN and infinity take the default instead. The invert field
    // is cleared because any non-zero value would swap black and white.
    std::memset(&p, 0x7F, sizeof p); // huge integers, huge floats
    p.gamma = std::numeric_limits<float>::quiet_NaN();
    p.k = -std::numeric_limits<float>::infinity();
    p.invert = 0;
    Handle h(p);
    std::vector<bool> ink;
    const Bytes out = h.process(shaded_row(256, &ink), 256);
    EXPECT_EQ(out.size(), 32u);
    // The width changes from 256 to 8 on the same handle, which makes the page restart its column
    // statistics.
    EXPECT_EQ(h.process(row_of(8, 0), 8), (Bytes{0x00}));
}

} // namespace
