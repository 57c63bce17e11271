/* The rmslant.dll export: the skew estimate, then the turn back. */
#include "rmslant.h"

#include "rot_core.h"
#include "skew_core.h"

// Runs the skew estimate, reports the angle and, given a destination, rotates the whole page back
// about its centre. A failed estimate returns before degrees is written, while a failed rotation
// leaves the angle already stored.
LONG VLSAPI rm_slant(const BYTE* source, BYTE* destination, DWORD lineBytes, DWORD width, DWORD lines,
                     DWORD resolution, double* degrees)
{
    double found = 0;
    LONG rc = skew::estimate(source, lineBytes, width, lines, resolution, &found);
    if (rc != SKEW_OK)
        return rc;
    if (degrees)
        *degrees = found;
    if (!destination)
        return SKEW_OK;
    if (lineBytes > 0x7FFFFFFF || lines > 0x7FFFFFFF || width > 0x7FFFFFFF)
        return SKEW_ERR_ARGUMENT;
    const LONG w = static_cast<LONG>(width), h = static_cast<LONG>(lines), stride = static_cast<LONG>(lineBytes);
    const ROT_IMAGE from{const_cast<BYTE*>(source), stride, h, 0, 0, w, h};
    const ROT_IMAGE to{destination, stride, h, 0, 0, w, h};
    const ROT_POINT centre{w / 2, h / 2};
    // The sign is reversed to undo the skew: a page found at 2 degrees is turned by -2.
    switch (rot::rotate(from, to, centre, centre, -found)) {
    case ROT_OK:
        return SKEW_OK;
    case ROT_ERR_NO_MEMORY:
        return SKEW_ERR_NO_MEMORY;
    default:
        return SKEW_ERR_ARGUMENT;
    }
}
