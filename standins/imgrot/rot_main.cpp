/* The imgrot.dll export. */
#include "rot_core.h"

// Null records are refused before they are dereferenced; rot::rotate makes the remaining checks,
// and its result is returned unchanged.
LONG VLSAPI free_rotate1(const ROT_IMAGE* source, const ROT_IMAGE* destination, const ROT_POINT* sourceCentre,
                         const ROT_POINT* destinationCentre, double degrees)
{
    if (!source || !destination || !sourceCentre || !destinationCentre)
        return ROT_ERR_ARGUMENT;
    return rot::rotate(*source, *destination, *sourceCentre, *destinationCentre, degrees);
}
