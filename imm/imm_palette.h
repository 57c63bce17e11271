/* The fixed palettes of DIBs and palette files: the 256-colour 3-3-2
 * palette and the 128-colour palette made from it, as red, green, blue
 * triples. */
#ifndef IMM_PALETTE_H
#define IMM_PALETTE_H

#include <array>

#include "vls_base.h"

using IMM_PALETTE = std::array<BYTE, 768>; /* 256 triples; unused entries black */

namespace imm_palette_detail {

// MulDiv with rounding to the nearest, for the non-negative values used here
constexpr BYTE mul_div(int a, int b, int c) { return static_cast<BYTE>((a * b + c / 2) / c); }

constexpr IMM_PALETTE make_332()
{
    IMM_PALETTE p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = mul_div(i >> 5, 3643, 100);
        p[3 * i + 1] = mul_div((i >> 2) & 7, 3643, 100);
        p[3 * i + 2] = static_cast<BYTE>((i & 3) * 85);
    }
    return p;
}

// white, then the 3-3-2 entries of the red levels 0, 2, 4 and 6; entry 223
// gives way to the white
constexpr IMM_PALETTE make_128()
{
    const IMM_PALETTE p332 = make_332();
    IMM_PALETTE p{};
    p[0] = p[1] = p[2] = 255;
    int n = 1;
    for (int start : {0, 64, 128, 192}) {
        const int end = start == 192 ? 223 : start + 32;
        for (int i = start; i < end; ++i, ++n)
            for (int c = 0; c < 3; ++c)
                p[3 * n + c] = p332[3 * i + c];
    }
    return p;
}

} // namespace imm_palette_detail

inline constexpr IMM_PALETTE kImmPalette332 = imm_palette_detail::make_332();
inline constexpr IMM_PALETTE kImmPalette128 = imm_palette_detail::make_128();
inline constexpr int kImmPalette128Colours = 128;

static_assert(kImmPalette332[3 * 255] == 255 && kImmPalette332[3 * 255 + 1] == 255 && kImmPalette332[3 * 255 + 2] == 255);
static_assert(kImmPalette332[3 * 32] == 36 && kImmPalette332[3 * 4 + 1] == 36);
static_assert(kImmPalette128[3 * 127] == 219 && kImmPalette128[3 * 128] == 0);

#endif
