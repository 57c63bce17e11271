// Small pages of known pixels for the image tests, and what each
// orientation code means, written as geometry.
#ifndef VLS_PAGES_H
#define VLS_PAGES_H

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ltm.h"

namespace vlstest {

struct Page {
    DWORD w = 0, h = 0, type = IMM_PIXEL_GREY;
    std::vector<std::vector<unsigned>> px; // px[y][x]: 0/1, grey value or 0xRRGGBB
    bool operator==(const Page& o) const { return w == o.w && h == o.h && px == o.px; }
};

constexpr DWORD kOrientationCodes[] = {RTM_ROT_0,      RTM_ROT_90,        RTM_ROT_180,        RTM_ROT_270,
                                       RTM_ROT_MIRROR, RTM_ROT_MIRROR_90, RTM_ROT_MIRROR_180, RTM_ROT_MIRROR_270};

inline bool transposes(DWORD code) { return code & 1; }

// A quarter turn clockwise, a half turn, a mirror left to right followed
// by a turn.
inline Page turned(const Page& in, DWORD code)
{
    const DWORD W = in.w, H = in.h;
    Page out{transposes(code) ? H : W, transposes(code) ? W : H, in.type, {}};
    out.px.assign(out.h, std::vector<unsigned>(out.w));
    for (DWORD y = 0; y < out.h; ++y)
        for (DWORD x = 0; x < out.w; ++x) {
            unsigned v = 0;
            switch (code) {
            case RTM_ROT_0: v = in.px[y][x]; break;
            case RTM_ROT_90: v = in.px[H - 1 - x][y]; break;
            case RTM_ROT_180: v = in.px[H - 1 - y][W - 1 - x]; break;
            case RTM_ROT_270: v = in.px[x][W - 1 - y]; break;
            case RTM_ROT_MIRROR: v = in.px[y][W - 1 - x]; break;
            case RTM_ROT_MIRROR_90: v = in.px[H - 1 - x][W - 1 - y]; break;
            case RTM_ROT_MIRROR_180: v = in.px[H - 1 - y][x]; break;
            case RTM_ROT_MIRROR_270: v = in.px[x][y]; break;
            }
            out.px[y][x] = v;
        }
    return out;
}

// An 8-bit grey page of lines of "words" (dark boxes on paper), turned by
// `degrees` counter-clockwise on the screen about its centre: the skew
// tests' page.
inline std::vector<unsigned char> skewed_text_page(LONG width, LONG height, double degrees, unsigned seed)
{
    struct Word {
        double x0, x1;
    };
    const double top = 120, pitch = 30, xHeight = 14, left = 110, right = width - 110;
    std::vector<std::vector<Word>> lines;
    std::mt19937 rng(seed);
    for (double y = top; y + xHeight < height - 120; y += pitch) {
        std::vector<Word> words;
        for (double x = left; x < right;) {
            const double len = 20 + rng() % 60;
            words.push_back({x, std::min(x + len, right)});
            x += len + 12;
        }
        lines.push_back(words);
    }
    const double r = degrees * 3.14159265358979323846 / 180, s = std::sin(r), c = std::cos(r);
    const double cx = width / 2, cy = height / 2;
    std::vector<unsigned char> page(size_t(width) * height, 235);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            // back to the upright page
            const double u = x + 0.5 - cx, v = y + 0.5 - cy;
            const double ux = cx + u * c - v * s, uy = cy + u * s + v * c;
            const double line = (uy - top) / pitch;
            if (line < 0 || line >= lines.size() || uy - top - std::floor(line) * pitch >= xHeight)
                continue;
            for (const Word& w : lines[size_t(line)])
                if (ux >= w.x0 && ux < w.x1) {
                    page[size_t(y) * width + x] = 20;
                    break;
                }
        }
    return page;
}

} // namespace vlstest

#endif
