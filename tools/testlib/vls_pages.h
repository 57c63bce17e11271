// Small pages of known pixels for the image tests, and what each
// orientation code means, written as geometry.
#ifndef VLS_PAGES_H
#define VLS_PAGES_H

#include <windows.h>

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

} // namespace vlstest

#endif
