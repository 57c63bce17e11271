// Free rotation of small known images, grey and 1-bit, through the export
// loaded by name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imgrot.h"
#include "vls_test.h"

namespace {

using Bytes = std::vector<BYTE>;

// Loads the library from the test program's own directory and unloads it at scope end, so rotate
// may be called only while the Lib lives. The handle is declared first because members initialise
// in that order and rotate is looked up through it; rotate is null when the library or the export
// is absent.
struct Lib {
    HMODULE h = LoadLibraryA((vlstest::exe_dir() + "\\imgrot.dll").c_str());
    FREE_ROTATE1_PROC rotate = h ? reinterpret_cast<FREE_ROTATE1_PROC>(
                                       reinterpret_cast<void*>(GetProcAddress(h, "free_rotate1")))
                                 : nullptr;
    ~Lib()
    {
        if (h)
            FreeLibrary(h);
    }
};

// The record points into b without copying, so b must outlive it and keep its size. The stride
// alone decides the depth: at least w means grey.
ROT_IMAGE whole(Bytes& b, LONG stride, LONG w, LONG h) { return ROT_IMAGE{b.data(), stride, h, 0, 0, w, h}; }

// 4 x 4 grey, pixel (x, y) = 16 y + x.
Bytes square4()
{
    // All 16 values differ, from 0 to 51, so a pixel that lands in the wrong place shows up.
    Bytes b(16);
    for (int i = 0; i < 16; ++i)
        b[i] = static_cast<BYTE>(16 * (i / 4) + i % 4);
    return b;
}

// Compares each turn with a table of landing places; 450 must act as 90, which exercises the
// reduction to one full turn.
TEST(Rotate, QuarterTurnsOfAGreySquareMoveWholePixels)
{
    Lib lib;
    ASSERT_TRUE(lib.rotate);
    const Bytes src = square4();
    // where source pixel (x, y) lands, turning counter-clockwise on the screen
    struct Case {
        double degrees;
        // Both functions take a source pixel and give its destination column and row. For 90,
        // source (3, 0) goes to column 0, row 3 - 3 = 0.
        int (*dx)(int x, int y);
        int (*dy)(int x, int y);
    } cases[] = {
        {0, [](int x, int) { return x; }, [](int, int y) { return y; }},
        {90, [](int, int y) { return y; }, [](int x, int) { return 3 - x; }},
        {180, [](int x, int) { return 3 - x; }, [](int, int y) { return 3 - y; }},
        {-90, [](int, int y) { return 3 - y; }, [](int x, int) { return x; }},
        {450, [](int, int y) { return y; }, [](int x, int) { return 3 - x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        Bytes in = src, out(16, 0x11);
        const ROT_IMAGE s = whole(in, 4, 4, 4), d = whole(out, 4, 4, 4);
        // The corner shared by the four middle pixels, the point about which the square turns onto
        // itself.
        const ROT_POINT centre{2, 2};
        ASSERT_EQ(lib.rotate(&s, &d, &centre, &centre, c.degrees), ROT_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(out[4 * c.dy(x, y) + c.dx(x, y)], src[4 * y + x]) << x << "," << y;
        // With separate buffers the source must come through unchanged.
        EXPECT_EQ(in, src);
    }
    // the top right corner goes to the top left on a quarter turn
    Bytes in = src, out(16);
    const ROT_IMAGE s = whole(in, 4, 4, 4), d = whole(out, 4, 4, 4);
    const ROT_POINT centre{2, 2};
    ASSERT_EQ(lib.rotate(&s, &d, &centre, &centre, 90), ROT_OK);
    // 3 is the value of source pixel (3, 0).
    EXPECT_EQ(out[0], 3);
}

TEST(Rotate, OneBitPagesAndSharedBytes)
{
    Lib lib;
    // 16 x 16, 1 bit, rows of 3 bytes (padding); ink where (x * y) % 5 == 1
    const LONG w = 16, stride = 3;
    auto ink = [](int x, int y) { return (x * y) % 5 == 1; };
    // Zeroed bytes are all black, so the loop sets only the white pixels.
    Bytes src(stride * w, 0);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            if (!ink(x, y))
                src[y * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    auto white = [&](const Bytes& b, int x, int y) { return (b[y * stride + x / 8] & (0x80 >> (x % 8))) != 0; };

    Bytes out(src.size(), 0);
    ROT_IMAGE s = whole(src, stride, w, w), d = whole(out, stride, w, w);
    const ROT_POINT centre{8, 8};
    ASSERT_EQ(lib.rotate(&s, &d, &centre, &centre, 90), ROT_OK);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(white(out, y, 15 - x), !ink(x, y)) << x << "," << y;

    // turned in place, from and into the same bytes
    Bytes same = src;
    // Source rows are still needed after their bytes have been overwritten, so this passes only if
    // the rotation reads from a copy.
    s.bits = d.bits = same.data();
    ASSERT_EQ(lib.rotate(&s, &d, &centre, &centre, 90), ROT_OK);
    // The comparison includes the padding bytes, which are 0 in both buffers and must not be
    // written.
    EXPECT_EQ(same, out);
}

TEST(Rotate, FreeAnglesCentresAndRegions)
{
    Lib lib;
    // a uniform grey page keeps its grey inside and gets white corners
    const LONG w = 40;
    Bytes grey(w * w, 128), out(w * w, 0);
    ROT_IMAGE s = whole(grey, w, w, w), d = whole(out, w, w, w);
    const ROT_POINT centre{20, 20};
    ASSERT_EQ(lib.rotate(&s, &d, &centre, &centre, 30), ROT_OK);
    EXPECT_EQ(out[20 * w + 20], 128);
    // Column 25, row 10 comes from about (29, 14), well inside the page, where blending equal
    // greys gives 128 again.
    EXPECT_EQ(out[10 * w + 25], 128);
    // The corner comes from about (12.4, -7.1), above the page, hence white.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[w * w - 1], 255);

    // no turn, source centre onto another destination centre: a shift
    const Bytes sq = square4();
    Bytes in = sq, big(8 * 8, 0);
    s = whole(in, 4, 4, 4);
    d = whole(big, 8, 8, 8);
    // The shift is 3 right and 4 down, so source (0, 0) lands on (3, 4), and pixels without a
    // source turn white instead of keeping their 0.
    const ROT_POINT from{2, 2}, to{5, 6};
    ASSERT_EQ(lib.rotate(&s, &d, &from, &to, 0), ROT_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int sx = x - 3, sy = y - 4;
            const int want = sx >= 0 && sx < 4 && sy >= 0 && sy < 4 ? sq[4 * sy + sx] : 255;
            ASSERT_EQ(big[8 * y + x], want) << x << "," << y;
        }

    // regions: only the destination region is written
    Bytes page(8 * 8, 0x22);
    // The region starts at column 2, row 3. Centres are given in buffer coordinates, so its middle
    // is (2 + 2, 3 + 2) = (4, 5).
    d = ROT_IMAGE{page.data(), 8, 8, 2, 3, 4, 4};
    const ROT_POINT regionCentre{4, 5};
    ASSERT_EQ(lib.rotate(&s, &d, &from, &regionCentre, 180), ROT_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            // The half turn reverses both axes: page pixel (2, 3) takes source (3, 3), which is
            // 51.
            const int want = inside ? sq[4 * (3 - (y - 3)) + (3 - (x - 2))] : 0x22;
            ASSERT_EQ(page[8 * y + x], want) << x << "," << y;
        }
}

// Each table row breaks a single rule, so a check that stops working is named by its trace.
TEST(Rotate, RefusedRequests)
{
    Lib lib;
    Bytes a(64, 255), b(64, 255);
    const ROT_POINT c{4, 4};
    struct Case {
        const char* name;
        ROT_IMAGE s, d;
        double degrees;
    } cases[] = {
        {"no bits", {nullptr, 8, 8, 0, 0, 8, 8}, {b.data(), 8, 8, 0, 0, 8, 8}, 5},
        {"region below the buffer", {a.data(), 8, 8, 0, 4, 8, 8}, {b.data(), 8, 8, 0, 0, 8, 8}, 5},
        {"negative left", {a.data(), 8, 8, -1, 0, 4, 4}, {b.data(), 8, 8, 0, 0, 8, 8}, 5},
        {"grey into 1 bit", {a.data(), 8, 8, 0, 0, 8, 8}, {b.data(), 1, 8, 0, 0, 8, 8}, 5},
        {"1-bit rows too short", {a.data(), 1, 8, 0, 0, 12, 8}, {b.data(), 2, 8, 0, 0, 12, 8}, 5},
        {"angle not a number", {a.data(), 8, 8, 0, 0, 8, 8}, {b.data(), 8, 8, 0, 0, 8, 8},
         std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(lib.rotate(&k.s, &k.d, &c, &c, k.degrees), ROT_ERR_ARGUMENT);
    }
    // A valid record, so that the null pointer is the only reason for refusal.
    const ROT_IMAGE ok{a.data(), 8, 8, 0, 0, 8, 8};
    EXPECT_EQ(lib.rotate(nullptr, &ok, &c, &c, 1), ROT_ERR_ARGUMENT);
    EXPECT_EQ(lib.rotate(&ok, &ok, nullptr, &c, 1), ROT_ERR_ARGUMENT);
}

} // namespace
