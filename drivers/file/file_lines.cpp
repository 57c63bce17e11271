/* One file line in the library's raw pixel format to one delivered line:
 * black and white bits, 8-bit grey or 24-bit RGB, from the window's x
 * origin on. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "file_driver.h"

namespace filedrv {

namespace {

/* Source bytes a conversion reads, from the line's start. */
size_t source_extent(const Context& c, DWORD x, DWORD w)
{
    // The sum is made in size_t, so an origin and width that add up past 32 bits do not wrap where
    // size_t is wider.
    const size_t end = static_cast<size_t>(x) + w;
    switch (c.image.pixelFormat) {
    // One byte more than the output line, because a shifted copy completes its last byte from the
    // next one. With x = 3 and 4 output bytes the extent is 0 + 4 + 1 = 5.
    case PIXEL_BW: return x / 8 + c.bytesPerLine + 1;
    case PIXEL_GREY: return end * (c.image.bitsPerSample == 32 ? 4 : c.image.bitsPerSample == 12 ? 2 : 1);
    case PIXEL_PALETTE: return end;
    case PIXEL_RGB: return 3 * end;
    case PIXEL_PLANES_A:
    case PIXEL_PLANES_B: return 3 * static_cast<size_t>(x) + w;
    default: return 4 * end;
    }
}

void bits(const BYTE* src, DWORD x, DWORD bytes, BYTE* dst)
{
    // The origin splits into whole bytes and a bit shift: x = 11 starts at byte 1 with s = 3.
    const BYTE* p = src + x / 8;
    const unsigned s = x % 8;
    if (s == 0) {
        std::memcpy(dst, p, bytes);
        return;
    }
    // With s = 3 each output byte takes the low five bits of p[i] and the top three of p[i + 1];
    // the cast drops the bits shifted out on the left.
    for (DWORD i = 0; i < bytes; ++i)
        dst[i] = static_cast<BYTE>(p[i] << s | p[i + 1] >> (8 - s));
}

/* Floats are truncated and their low byte kept; a value that no 32-bit
 * integer holds gives 0. */
BYTE float_sample(const BYTE* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    // The range is tested before the cast, since converting a float outside the integer's range is
    // undefined in C++. The lower bound itself would fit, but its low byte is 0 as well.
    if (!std::isfinite(f) || f <= -2147483648.0f || f >= 2147483648.0f)
        return 0;
    // 300.7 becomes 300 and then 44; -1.5 becomes -1 and then 255.
    return static_cast<BYTE>(static_cast<LONG>(f) & 0xFF);
}

void grey(const BYTE* src, LONG depth, DWORD x, DWORD w, BYTE* dst)
{
    switch (depth) {
    case 8:
        std::memcpy(dst, src + x, w);
        break;
    case 12:
        for (DWORD i = 0; i < w; ++i) {
            const BYTE* p = src + 2 * (static_cast<size_t>(x) + i);
            // Two bytes, low byte first, lose their lowest four bits: 0x34 0x0A is 0x0A34 and
            // gives 0xA3.
            dst[i] = static_cast<BYTE>((p[0] | p[1] << 8) >> 4);
        }
        break;
    case 32:
        for (DWORD i = 0; i < w; ++i)
            dst[i] = float_sample(src + 4 * (static_cast<size_t>(x) + i));
        break;
    default: /* refused at open */
        break;
    }
}

} // namespace

void convert_line(const Context& c, const LineSource& s, unsigned pass, BYTE* dst)
{
    const DWORD x = c.window.x, w = c.window.width;
    // This test comes before any read of the source. A line that would need more than the buffer
    // holds is delivered as zeros, and the caller gets no error.
    if (source_extent(c, x, w) > s.size) {
        std::memset(dst, 0, c.bytesPerLine);
        return;
    }
    const BYTE* src = s.data;
    switch (c.image.pixelFormat) {
    case PIXEL_BW:
        bits(src, x, c.bytesPerLine, dst);
        break;
    case PIXEL_GREY:
        grey(src, c.image.bitsPerSample, x, w, dst);
        break;
    case PIXEL_PALETTE:
        for (DWORD i = 0; i < w; ++i) {
            const BYTE* entry = s.palette + 3 * src[x + i];
            // Grey output is chosen for a palette just when the three bytes of each entry are
            // equal, so the first byte stands for all three.
            if (c.outputKind == OUT_GREY)
                dst[i] = entry[0];
            else
                std::memcpy(dst + 3 * static_cast<size_t>(i), entry, 3);
        }
        break;
    case PIXEL_RGB:
        // The copy is capped at the delivered line's length, so it cannot run into the next line
        // of the caller's band.
        std::memcpy(dst, src + 3 * static_cast<size_t>(x), std::min<size_t>(3 * static_cast<size_t>(w), c.bytesPerLine));
        break;
    case PIXEL_PLANES_A:
    case PIXEL_PLANES_B:
        // One pass fills one byte of each output triple and leaves the other two alone, so the
        // passes of a band must share the same dst.
        for (DWORD i = 0; i < w; ++i)
            dst[3 * static_cast<size_t>(i) + pass] = src[3 * static_cast<size_t>(x) + i];
        break;
    case PIXEL_RGBX:
        for (DWORD i = 0; i < w; ++i)
            std::memcpy(dst + 3 * static_cast<size_t>(i), src + 4 * (static_cast<size_t>(x) + i), 3);
        break;
    default:
        break;
    }
}

} // namespace filedrv
