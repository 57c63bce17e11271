// Line conversions: bit copies at a bit offset, grey and RGB.
#include <cstring>

#include "hil_common.h"

// Converts single lines in caller-owned buffers, with no state kept between calls. Each function
// checks its arguments before writing and accepts null pointers when the pixel count is 0.
LONG VLSAPI HILCNV_CopyBits(BYTE* dst, const BYTE* src, LONG pixels, LONG bitOffset)
{
    if (pixels < 0 || bitOffset < 0 || bitOffset > 7 || (pixels > 0 && (!dst || !src)))
        return HIL_ERR_BAD_ARGUMENT;
    if (pixels == 0)
        return HIL_OK;
    const int64_t bytes = (int64_t(pixels) + 7) >> 3;
    // With bitOffset 3, 5 pixels end in byte 0 and 6 pixels reach into byte 1.
    const int64_t lastSrc = (int64_t(bitOffset) + pixels - 1) >> 3; // never read past it
    if (bitOffset == 0) {
        std::memmove(dst, src, size_t(bytes));
    } else {
        for (int64_t i = 0; i < bytes; ++i) {
            const unsigned hi = unsigned(src[i]) << bitOffset;
            const unsigned lo = i + 1 <= lastSrc ? unsigned(src[i + 1]) >> (8 - bitOffset) : 0;
            dst[i] = BYTE(hi | lo);
        }
    }
    // Clears the unused low bits of the last byte: for 3 pixels over, 0xFF00 >> 3 ends in 0xE0,
    // which keeps the top three.
    if (pixels & 7)
        dst[bytes - 1] &= BYTE(0xFF00 >> (pixels & 7));
    return HIL_OK;
}

LONG VLSAPI HILCNV_GreyToRgbLine(BYTE* dst, const BYTE* src, LONG width)
{
    if (width < 0 || (width > 0 && (!dst || !src)))
        return HIL_ERR_BAD_ARGUMENT;
    for (int64_t x = int64_t(width) - 1; x >= 0; --x) { // from the end, so dst may be src
        const BYTE v = src[x];
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
    }
    return HIL_OK;
}

LONG VLSAPI HILCNV_RgbToGreyLine(BYTE* dst, const BYTE* src, LONG width)
{
    if (width < 0 || (width > 0 && (!dst || !src)))
        return HIL_ERR_BAD_ARGUMENT;
    // Going forward, pixel x is written at or before the bytes it was read from, so dst may be src
    // here too.
    for (int64_t x = 0; x < width; ++x)
        dst[x] = hil::luminance(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
    return HIL_OK;
}
