/* The skew estimate, shared by skewdete.dll and rmslant.dll. */
#ifndef SKEW_CORE_H
#define SKEW_CORE_H

#include "skewdete.h"

namespace skew {

LONG estimate(const BYTE* bits, DWORD lineBytes, DWORD width, DWORD lines, DWORD resolution, double* degrees);

} // namespace skew

#endif
