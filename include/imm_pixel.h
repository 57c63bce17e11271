/* Pixel types of the image manager and the line rule shared with the
 * libraries below it. */
#ifndef IMM_PIXEL_H
#define IMM_PIXEL_H

#include "vls_base.h"

enum {
    IMM_PIXEL_BILEVEL = 0, /* 1 bit, most significant first */
    IMM_PIXEL_GREY = 1,
    IMM_PIXEL_PALETTE = 2,
    IMM_PIXEL_RGB = 3, /* bytes R, G, B */
    IMM_PIXEL_ANY = 7,
    IMM_PIXEL_TEXT = 8 /* scanned as grey, made black and white */
};

#endif
