/* imgrot.dll: free rotation of grey and black-and-white pages.
 * Loaded by name; free_rotate1 answers ROT_OK (0) or a ROT_ERR_* code. */
#ifndef IMGROT_H
#define IMGROT_H

#include "vls_base.h"

#include <stddef.h>

/* A region of an image buffer.  Pixels are 8-bit grey (0 black, 255 white)
 * when lineBytes >= left + width, else 1-bit, most significant bit first,
 * a set bit white. */
typedef struct ROT_IMAGE {
    BYTE* bits;
    LONG lineBytes;
    LONG rows;   /* rows in the buffer */
    LONG left;   /* the region */
    LONG top;
    LONG width;
    LONG height;
} ROT_IMAGE;

/* A point of the buffer; pixel (i, j) covers [i, i + 1) x [j, j + 1). */
typedef struct ROT_POINT {
    LONG x;
    LONG y;
} ROT_POINT;

VLS_STATIC_ASSERT(sizeof(ROT_IMAGE) == 28, "ROT_IMAGE size");
VLS_STATIC_ASSERT(offsetof(ROT_IMAGE, width) == 20, "ROT_IMAGE.width moved");
VLS_STATIC_ASSERT(sizeof(ROT_POINT) == 8, "ROT_POINT size");

enum {
    ROT_OK = 0,
    ROT_ERR_ARGUMENT = 1, /* a missing record, a region outside its buffer, depths that differ */
    ROT_ERR_NO_MEMORY = 2
};

#ifdef __cplusplus
extern "C" {
#endif

/* Turns the source region about sourceCentre by `degrees` counter-clockwise
 * as seen on the screen and writes it into the destination region with
 * sourceCentre landing on destinationCentre.  Grey pixels are interpolated;
 * whatever comes from outside the source region is white.  Source and
 * destination may share their bytes. */
LONG VLSAPI free_rotate1(const ROT_IMAGE* source, const ROT_IMAGE* destination, const ROT_POINT* sourceCentre,
                         const ROT_POINT* destinationCentre, double degrees);
typedef LONG(VLSAPI* FREE_ROTATE1_PROC)(const ROT_IMAGE*, const ROT_IMAGE*, const ROT_POINT*, const ROT_POINT*, double);

#ifdef __cplusplus
}
#endif

#endif
