/* The rotation itself, shared by imgrot.dll and rmslant.dll. */
#ifndef ROT_CORE_H
#define ROT_CORE_H

#include "imgrot.h"

namespace rot {

LONG rotate(const ROT_IMAGE& source, const ROT_IMAGE& destination, const ROT_POINT& sourceCentre,
            const ROT_POINT& destinationCentre, double degrees);

} // namespace rot

#endif
