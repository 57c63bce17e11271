/* The skewdete.dll export. */
#include "skew_core.h"

// Passes its arguments unchanged to skew::estimate and returns that function's status as its own.
LONG VLSAPI OCRSkew_Detect(const BYTE* bits, DWORD lineBytes, DWORD width, DWORD lines, DWORD resolution,
                           double* degrees)
{
    return skew::estimate(bits, lineBytes, width, lines, resolution, degrees);
}
