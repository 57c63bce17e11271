// Single-line operations: the blend of two lines and the three scalers.
#include "hil_common.h"

LONG VLSAPI HILXFM_BlendLines(BYTE* dst, const BYTE* a, const BYTE* b, LONG bytes, LONG weight)
{
    // Null pointers are accepted when there are no bytes to blend.
    if (bytes < 0 || weight < 0 || weight > 255 || (bytes > 0 && (!dst || !a || !b)))
        return HIL_ERR_BAD_ARGUMENT;
    // The two weights add up to 255, so weight 0 gives line a and 255 gives line b exactly.
    const unsigned wb = unsigned(weight), wa = 255 - wb;
    // With a = 100, b = 200 and weight 128 this is (12700 + 25600 + 127) / 255 = 150. Each byte is
    // read before it is written, so dst may be the same line as a or b.
    for (LONG i = 0; i < bytes; ++i)
        dst[i] = BYTE((a[i] * wa + b[i] * wb + 127) / 255);
    return HIL_OK;
}

namespace {

// The step is the number of bytes per pixel; 0 stands for packed bits.
LONG scale(BYTE* dst, const BYTE* src, LONG out, LONG in, int step)
{
    if (out < 0 || in < 0 || (out > 0 && in == 0))
        return HIL_ERR_BAD_ARGUMENT;
    // An empty output succeeds before the pointers are checked, so they may be null then. An empty
    // source is an error only if output is wanted.
    if (out == 0)
        return HIL_OK;
    if (!dst || !src)
        return HIL_ERR_BAD_ARGUMENT;
    if (step)
        hil::scale_samples(dst, src, out, in, step);
    else
        hil::scale_bits(dst, src, out, in);
    return HIL_OK;
}

} // namespace

LONG VLSAPI HILXFM_ScaleGreyLine(BYTE* dst, const BYTE* src, LONG dstPixels, LONG srcPixels)
{
    return scale(dst, src, dstPixels, srcPixels, 1);
}

LONG VLSAPI HILXFM_ScaleRgbLine(BYTE* dst, const BYTE* src, LONG dstPixels, LONG srcPixels)
{
    return scale(dst, src, dstPixels, srcPixels, 3);
}

// Both lengths count pixels, not bytes, as in the other two scalers.
LONG VLSAPI HILXFM_ScaleBitLine(BYTE* dst, const BYTE* src, LONG dstPixels, LONG srcPixels)
{
    return scale(dst, src, dstPixels, srcPixels, 0);
}
