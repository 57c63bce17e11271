// Pixel rules and line kernels shared by the imaging DLLs.
#ifndef HIL_COMMON_H
#define HIL_COMMON_H

#include <cstdint>

#include "hil.h"

namespace hil {

// Bytes of one line, or 0 for a type we do not store; 64-bit so that no
// width overflows it.
constexpr uint64_t bytes_per_line(int64_t width, LONG type)
{
    if (width <= 0)
        return 0;
    switch (type) {
    case HIL_PIXEL_BILEVEL:
        return (uint64_t(width) + 7) >> 3;
    case HIL_PIXEL_GREY:
    case HIL_PIXEL_PALETTE:
    case HIL_PIXEL_TEXT:
        return uint64_t(width);
    case HIL_PIXEL_RGB:
        return uint64_t(width) * 3;
    default:
        return 0;
    }
}

constexpr bool known_type(LONG type) { return type == HIL_PIXEL_BILEVEL || bytes_per_line(1, type) != 0; }

// Channels of a byte-per-sample type (grey and text count as one), 0 for 1-bit.
constexpr int channels(LONG type) { return type == HIL_PIXEL_RGB ? 3 : type == HIL_PIXEL_BILEVEL ? 0 : 1; }

constexpr bool greyish(LONG type) { return type == HIL_PIXEL_GREY || type == HIL_PIXEL_TEXT; }

// ITU-R BT.601 weights in 1/256ths; white stays 255.
constexpr BYTE luminance(unsigned r, unsigned g, unsigned b) { return BYTE((r * 77 + g * 150 + b * 29 + 128) >> 8); }

inline bool get_bit(const BYTE* line, int64_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }
inline void put_bit(BYTE* line, int64_t x, bool on)
{
    const BYTE mask = BYTE(0x80 >> (x & 7));
    if (on)
        line[x >> 3] |= mask;
    else
        line[x >> 3] &= BYTE(~mask);
}

constexpr BYTE clamp_byte(int v) { return BYTE(v < 0 ? 0 : v > 255 ? 255 : v); }

// One line of 1- or 3-byte pixels resampled from `in` to `out` pixels:
// area averaging when shrinking, linear interpolation between pixel
// centres when enlarging, a copy when equal.
void scale_samples(BYTE* dst, const BYTE* src, int64_t out, int64_t in, int step);

// A 1-bit line resampled by area: a pixel is white when white covers more
// than half of it (ties go to black so that thin strokes survive halving).
void scale_bits(BYTE* dst, const BYTE* src, int64_t out, int64_t in);

// Weights of one output position along an axis, for the 2-D resize.
struct Taps {
    int32_t first;  // first source sample
    int32_t count;  // samples used
    int32_t offset; // into the weight array
};

// The same kernels as scale_samples, as weights in 1/65536ths that add up
// to 65536 exactly; false when memory ran out.
bool make_taps(int64_t out, int64_t in, Taps* taps, int32_t** weights);

} // namespace hil

#endif
