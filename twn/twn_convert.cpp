// TWAIN fixed-point values and the unit conversions of resolutions,
// frames and sizes.
#include <windows.h>

#include "twn_private.h"

namespace twn {

namespace {
// Converts between floats, TWAIN's 16.16 fixed-point numbers and pixel counts, with centimetres
// reached by way of 2.54 to the inch.
constexpr float kCm = 2.54f;
}

TW_FIX32 float_to_fix32(float f)
{
    // Scaled by 65536, the high half is the whole part and the low half the fraction: 1.5 becomes
    // 98304, so Whole 1 and Frac 32768.
    const auto v = static_cast<int32_t>(f * 65536.0f + 0.5f);
    return TW_FIX32{static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xFFFF)};
}

float fix32_to_float(TW_FIX32 v) { return static_cast<float>(v.Whole) + static_cast<float>(v.Frac) / 65536.0f; }

TW_FIX32 ratio_to_fix32(WORD a, WORD b)
{
    // a zero divisor would give an infinity whose conversion is undefined
    if (b == 0)
        return whole(0);
    return float_to_fix32(static_cast<float>(a) / static_cast<float>(b));
}

TW_FIX32 ratio_to_fix32_cm(WORD a, WORD b)
{
    if (b == 0)
        return whole(0);
    return float_to_fix32(static_cast<float>(a) / static_cast<float>(b) * kCm);
}

// The fraction of a pixel is cut off: 8.5 inches at 300 dpi is 2550.
DWORD fix32_to_pixels(TW_FIX32 v, WORD dpi) { return static_cast<DWORD>(static_cast<int32_t>(fix32_to_float(v) * dpi)); }

WORD fix32_cm_to_pixels(TW_FIX32 v, WORD dpi)
{
    // Taking Whole drops the fraction of a pixel.
    return static_cast<WORD>(float_to_fix32(fix32_to_float(v) / kCm * static_cast<float>(dpi)).Whole);
}

TW_FIX32 resolution_in_units(WORD dpi, BYTE units)
{
    switch (units) {
    case TWUN_INCHES:
        return whole(dpi);
    case TWUN_CENTIMETERS:
        return float_to_fix32(static_cast<float>(dpi) / kCm);
    default:
        return whole(1);
    }
}

} // namespace twn
