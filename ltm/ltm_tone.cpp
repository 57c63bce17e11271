/* Tone tables: brightness, contrast, the three-part tone curve and colour
 * balance, built once per image and applied line by line. */
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ltm_private.h"
#include "osu.h"

namespace {

/* Draws a polyline through points with x from 0 to 256 into 256 entries. */
struct Point {
    int x, y;
};

// Each segment restarts from its own left point, so rounding errors do not carry across points,
// and an entry where two segments meet keeps the later one's value. A point at x 256 lies past the
// last entry and only sets the slope.
void draw_curve(BYTE* table, const Point* pts, int n)
{
    for (int s = 0; s + 1 < n; ++s) {
        const Point a = pts[s], b = pts[s + 1];
        // Levels at the end of their range put two points at the same x; the division below would
        // then be by zero.
        if (b.x <= a.x)
            continue;
        const float slope = static_cast<float>(b.y - a.y) / static_cast<float>(b.x - a.x);
        volatile float y = static_cast<float>(a.y); // accumulated as a 32-bit float
        for (int x = a.x; x <= b.x && x < 256; ++x) {
            const int v = static_cast<int>(y + 0.5f);
            table[x] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
            y = y + slope;
        }
    }
}

// Level 50 gives the identity. Level 25 gives l = -25 and lowers the right end to 127; level 75
// moves the middle point to x 128, so entry 64 becomes 128 and entries from 128 up are 255.
void highlight_curve(BYTE* t, int level)
{
    const int l = level - 50;
    if (l < 0) {
        const Point p[] = {{0, 0}, {256, 254 + 254 * l / 50}};
        draw_curve(t, p, 2);
    } else {
        const Point p[] = {{0, 0}, {256 - 256 * l / 50, 256}, {256, 256}};
        draw_curve(t, p, 3);
    }
}

void midtone_curve(BYTE* t, int level)
{
    int a = 128 * (level - 50) / 50;
    // Keeps the middle point's x within 0 to 256. Level 75 gives a = 64 and the point (64, 192);
    // level 100 gives (0, 256), which fills the table with 255.
    a = a < -128 ? -128 : a > 128 ? 128 : a;
    const Point p[] = {{0, 0}, {128 - a, 128 + a}, {256, 256}};
    draw_curve(t, p, 3);
}

// Level 75 lifts entry 0 to 127, and level 25 holds entries 0 to 128 at 0. At level 50 the line
// reaches 255 only at x 256, so entry 255 holds 254.
void shadow_curve(BYTE* t, int level)
{
    const int l = level - 50;
    if (l >= 0) {
        const Point p[] = {{0, 255 * l / 50}, {256, 255}};
        draw_curve(t, p, 2);
    } else {
        const Point p[] = {{0, 0}, {-256 * l / 50, 0}, {256, 255}};
        draw_curve(t, p, 3);
    }
}

void build_table(DWORD code, const LTM_ADJUST_PARAMS& p, BYTE* t)
{
    switch (code) {
    case LTM_MSG_BRIGHTNESS:
        for (int i = 0; i < 256; ++i) {
            const int v = i + 3 * (p.brightness - 50);
            t[i] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        break;
    case LTM_MSG_CONTRAST: {
        // The angle of a line through (128, 128): contrast 50 gives 45 degrees and a slope of
        // about 1, contrast 0 a flat table of 128. It stops at 89 because the tangent grows
        // without bound towards 90.
        int angle = p.contrast * 90 / 100;
        angle = angle < 0 ? 0 : angle > 89 ? 89 : angle;
        const double slope = std::tan(angle * 3.1415926535 / 180);
        for (int i = 0; i < 256; ++i) {
            const int v = static_cast<int>((i - 128) * slope + 128);
            t[i] = static_cast<BYTE>(v <= 0 ? 0 : v >= 255 ? 255 : v);
        }
        break;
    }
    case LTM_MSG_TONE_CURVE: {
        BYTE h[256], m[256], s[256];
        highlight_curve(h, p.highlight);
        midtone_curve(m, p.midtone);
        shadow_curve(s, p.shadow);
        // The order counts: shadow first, highlight on its result, midtone last.
        for (int i = 0; i < 256; ++i)
            t[i] = m[h[s[i]]];
        break;
    }
    case LTM_MSG_COLOR_BALANCE:
        midtone_curve(t, p.red);
        midtone_curve(t + 256, p.green);
        midtone_curve(t + 512, p.blue);
        break;
    }
}

void remember_table(DWORD code, LTM_ADJUST_PARAMS& p, BYTE* t)
{
    if (code == LTM_MSG_BRIGHTNESS)
        p.brightnessTable = t;
    else if (code == LTM_MSG_CONTRAST)
        p.contrastTable = t;
    else
        p.curveTable = t;
}

/* Every byte through one table, four at a time (a line may be mapped in
 * place: each group is read before it is written). */
void map_bytes(BYTE* dst, const BYTE* src, const BYTE* t, DWORD n)
{
    DWORD i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, src + i, 4);
        const std::uint32_t o = std::uint32_t(t[v & 0xFF]) | std::uint32_t(t[(v >> 8) & 0xFF]) << 8 |
                                std::uint32_t(t[(v >> 16) & 0xFF]) << 16 | std::uint32_t(t[v >> 24]) << 24;
        std::memcpy(dst + i, &o, 4);
    }
    for (; i < n; ++i)
        dst[i] = t[src[i]];
}

} // namespace

// The block carries the table from call to call. The first line with a destination builds it,
// later lines reuse it whatever the parameters then say, and a call without a destination frees
// it. The checks come first, so that last call also needs a pixel type, a line and parameters.
DWORD ltm_tone(void* block)
{
    auto* b = static_cast<LTM_TONE_BLOCK*>(block);
    const DWORD code = b->head.code;
    if (b->pixelType == 0)
        return LTM_ERR_PIXEL_TYPE;
    if (code == LTM_MSG_COLOR_BALANCE && b->pixelType != IMM_PIXEL_RGB)
        return LTM_ERR_PIXEL_TYPE;
    if (!b->line || !b->params)
        return LTM_ERR_BAD_REQUEST;
    if (!b->line->dst) {
        if (b->table)
            OSU_FreeMem(b->table);
        b->table = nullptr;
        return 0;
    }
    if (!b->table) {
        void* t = nullptr;
        if (OSU_AllocateMem(1, LTM_TONE_TABLE_SIZE, &t) != 0)
            return LTM_ERR_NO_TABLE;
        b->table = static_cast<BYTE*>(t);
        remember_table(code, *b->params, b->table);
        build_table(code, *b->params, b->table);
    }
    const BYTE* t = b->table;
    const BYTE* src = b->line->src;
    BYTE* dst = b->line->dst; /* the image manager maps in place */
    if (!src)
        return LTM_ERR_BAD_REQUEST;
    const DWORD n = b->line->pixels;
    if (b->pixelType == IMM_PIXEL_GREY) {
        map_bytes(dst, src, t, n);
    } else if (b->pixelType == IMM_PIXEL_RGB && code != LTM_MSG_COLOR_BALANCE) {
        map_bytes(dst, src, t, 3 * n);
    } else if (b->pixelType == IMM_PIXEL_RGB) {
        const BYTE* tr = t;
        const BYTE* tg = code == LTM_MSG_COLOR_BALANCE ? t + 256 : t;
        const BYTE* tb = code == LTM_MSG_COLOR_BALANCE ? t + 512 : t;
        // Only colour balance gets here, with one table of 256 entries per channel.
        for (DWORD i = 0; i < 3 * n; i += 3) {
            dst[i] = tr[src[i]];
            dst[i + 1] = tg[src[i + 1]];
            dst[i + 2] = tb[src[i + 2]];
        }
    } else {
        return LTM_ERR_PIXEL_TYPE;
    }
    return 0;
}
