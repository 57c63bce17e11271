/* The imaging library: image buffers by small integer id, transforms,
 * conversions and enhancement filters, in four DLLs imported by ordinal.
 *
 * Pixel layout of a line (what HILIMG_GetLine points at):
 *   HIL_PIXEL_BILEVEL  1 bit a pixel, most significant bit first, 1 = white;
 *                      bits past the width in the last byte are 0
 *   HIL_PIXEL_GREY     1 byte a pixel, 0 black .. 255 white
 *   HIL_PIXEL_PALETTE  1 byte a pixel, an index (the image keeps no palette)
 *   HIL_PIXEL_RGB      3 bytes a pixel: red, green, blue
 *   HIL_PIXEL_TEXT     1 byte a pixel, kept and filtered as grey
 * A line is exactly its bytes per line long (no padding to 2 or 4 bytes);
 * lines stay at the same address while the image exists. */
#ifndef HIL_H
#define HIL_H

#include "vls_base.h"

typedef LONG HIL_ID;     /* image id >= 0, or a negative HIL_ERR_* */
typedef DWORD HIL_LOCK;  /* locked image, 0 = none */
typedef void* HIL_BINARIZER;

enum {
    HIL_PIXEL_BILEVEL = 0,
    HIL_PIXEL_GREY = 1,
    HIL_PIXEL_PALETTE = 2,
    HIL_PIXEL_RGB = 3,
    HIL_PIXEL_TEXT = 8,
    /* ORed into the pixel type of HILIMG_CreateImage: the caller fills
     * every line itself (accepted; the image starts zeroed all the same) */
    HIL_CREATE_NOFILL = 0x4000
};

/* Results: 0 or one of these (negative, also as a failed image id). */
#define HIL_OK                     ((LONG)0)
#define HIL_ERR_NO_MEMORY          ((LONG)-999)
#define HIL_ERR_BAD_IMAGE          ((LONG)-998) /* unknown image id or locked image */
#define HIL_ERR_TOO_LARGE          ((LONG)-997) /* width x height x bytes cannot be held */
#define HIL_ERR_BAD_ARGUMENT       ((LONG)-996) /* a pointer is 0, a level or size out of range */
#define HIL_ERR_PIXEL_TYPE         ((LONG)-995) /* the operation cannot take the pixel type */
#define HIL_ERR_BAD_SIZE           ((LONG)-992) /* width or height below 1 or above HIL_MAX_SIDE */
#define HIL_ERR_BAD_HANDLE         ((LONG)-991) /* not a binarizer, 3-3-2 buffer or palette map of ours */
#define HIL_ERR_UNKNOWN_ATTRIBUTE  ((LONG)-990)
#define HIL_ERR_TABLE_FULL         ((LONG)-989) /* HIL_MAX_IMAGES images live already */

enum {
    HIL_MAX_SIDE = 65535,         /* attribute 17 reports sides as 16-bit */
    HIL_MAX_IMAGES = 1024
};

/* Attributes of HILIMG_AttributeById / HILIMG_Attribute. */
enum {
    HIL_ATTR_PIXEL_TYPE = 1,      /* get: 32-bit */
    HIL_ATTR_RESOLUTION = 9,      /* get: index 1 x, 2 y, 32-bit dots per metre */
    HIL_ATTR_SET_RESOLUTION = 10, /* set: index 1 x, 2 y, to value dots per metre */
    HIL_ATTR_NAME = 14,           /* set: text at data (0 clears), up to 63 characters kept */
    HIL_ATTR_SIZE = 17,           /* get: 16-bit width, 16-bit height */
    HIL_ATTR_EXTENT = 20,         /* get: the same as HIL_ATTR_SIZE */
    HIL_ATTR_RECT = 21,           /* get: 32-bit left, top, right, bottom */
    HIL_ATTR_BYTES_PER_LINE = 22, /* get: 32-bit */
    HIL_ATTR_GET_NAME = 23        /* get: up to index bytes of the name, 0-terminated */
};

/* HILXFM_Orient operations */
enum {
    HIL_ORIENT_MIRROR = 1,    /* left to right */
    HIL_ORIENT_FLIP = 2,      /* top to bottom */
    HIL_ORIENT_TRANSPOSE = 3, /* line y becomes column y */
    HIL_ORIENT_CCW = 4,       /* quarter turn counter-clockwise */
    HIL_ORIENT_CW = 5,        /* quarter turn clockwise */
    HIL_ORIENT_HALF = 6
};

/* HILCNV_CreateBinarizer methods */
enum {
    HIL_BIN_DIFFUSION = 0,  /* Floyd-Steinberg error diffusion */
    HIL_BIN_BAYER8 = 1,     /* ordered dither, 8 x 8 Bayer matrix */
    HIL_BIN_BAYER4 = 2,     /* ordered dither, 4 x 4 Bayer matrix */
    HIL_BIN_CLUSTER = 3,    /* clustered dot screen, 8 x 8 */
    HIL_BIN_LINES = 4,      /* horizontal line screen, 4 lines */
    HIL_BIN_THRESHOLD = 5   /* parameter 0 or 1: at 128; 2..255: at parameter */
};

/* HILENH_Effect effects */
enum {
    HIL_FX_EDGE_ENHANCE = 6,   /* edges added to the image */
    HIL_FX_EDGE_TRACE = 7,     /* edges of all directions, dark on white */
    HIL_FX_EDGE_HORZ = 8,      /* horizontal edges, dark on white */
    HIL_FX_EDGE_VERT = 9,      /* vertical edges */
    HIL_FX_EMBOSS_X = 10,      /* grey relief lit along x */
    HIL_FX_EMBOSS_Y = 11,      /* lit along y */
    HIL_FX_EMBOSS_DIAG = 12,   /* lit from the top left */
    HIL_FX_EMBOSS_ALL = 13,    /* all directions */
    HIL_FX_RELIEF_X = 14,      /* relief over the image's own tones, along x */
    HIL_FX_RELIEF_Y = 15,
    HIL_FX_RELIEF_DIAG = 16,
    HIL_FX_LINES_HORZ = 17,    /* horizontal lines, dark on white */
    HIL_FX_LINES_VERT = 18,
    HIL_FX_LINES_ALL = 19
};

enum { HIL_MAX_LEVEL = 16, HIL_MAX_PIXELIZE = 256 };

#ifdef __cplusplus
extern "C" {
#endif

/* HILIMG32 */
HIL_ID VLSAPI HILIMG_CreateImage(LONG width, LONG height, LONG pixelType, LONG reserved);     /* 50 */
LONG VLSAPI HILIMG_FreeImage(HIL_ID id);                                                     /* 51 */
HIL_LOCK VLSAPI HILIMG_LockImage(HIL_ID id, LONG mode, LONG reserved);                       /* 52 */
LONG VLSAPI HILIMG_UnlockImage(HIL_LOCK lock);                                               /* 53 */
LONG VLSAPI HILIMG_AttributeById(HIL_ID id, LONG attribute, LONG index, LONG value, void* data); /* 55 */
LONG VLSAPI HILIMG_Attribute(HIL_LOCK lock, LONG attribute, LONG index, LONG value, void* data); /* 56 */
BYTE* VLSAPI HILIMG_GetLine(HIL_LOCK lock, LONG line);                                       /* 57 */

/* HILXFM32 */
HIL_ID VLSAPI HILXFM_Orient(HIL_LOCK lock, LONG operation, LONG reserved);                   /* 7 */
HIL_ID VLSAPI HILXFM_Resize(HIL_LOCK lock, LONG width, LONG height, LONG reserved1, LONG reserved2); /* 8 */
LONG VLSAPI HILXFM_BlendLines(BYTE* dst, const BYTE* a, const BYTE* b, LONG bytes, LONG weight); /* 11 */
LONG VLSAPI HILXFM_ScaleGreyLine(BYTE* dst, const BYTE* src, LONG dstPixels, LONG srcPixels); /* 12 */
LONG VLSAPI HILXFM_ScaleRgbLine(BYTE* dst, const BYTE* src, LONG dstPixels, LONG srcPixels);  /* 13 */
LONG VLSAPI HILXFM_ScaleBitLine(BYTE* dst, const BYTE* src, LONG dstPixels, LONG srcPixels);  /* 15 */

/* HILCNV32 */
HIL_ID VLSAPI HILCNV_ConvertImage(HIL_LOCK lock, LONG pixelType, LONG reserved);             /* 5 */
LONG VLSAPI HILCNV_CopyBits(BYTE* dst, const BYTE* src, LONG pixels, LONG bitOffset);        /* 11 */
LONG VLSAPI HILCNV_GreyToRgbLine(BYTE* dst, const BYTE* src, LONG width);                    /* 14 */
LONG VLSAPI HILCNV_RgbToGreyLine(BYTE* dst, const BYTE* src, LONG width);                    /* 16 */
BYTE* VLSAPI HILCNV_Create332(LONG width);                                                   /* 19 */
LONG VLSAPI HILCNV_RgbTo332Line(BYTE* buffer, const BYTE* rgb, LONG width);                  /* 20 */
LONG VLSAPI HILCNV_Free332(BYTE* buffer);                                                    /* 21 */
HIL_BINARIZER VLSAPI HILCNV_CreateBinarizer(LONG method, LONG parameter, LONG pixelType, LONG width); /* 24 */
LONG VLSAPI HILCNV_BinarizeLine(HIL_BINARIZER binarizer, BYTE* dst, const BYTE* src, LONG width); /* 25 */
LONG VLSAPI HILCNV_FreeBinarizer(HIL_BINARIZER binarizer);                                   /* 26 */
BYTE* VLSAPI HILCNV_CreatePaletteMap(LONG kind, LONG width, const BYTE* palette, LONG colours, LONG reserved); /* 41 */
LONG VLSAPI HILCNV_PaletteMapLine(BYTE* map, const BYTE* rgb);                               /* 42 */
LONG VLSAPI HILCNV_FreePaletteMap(BYTE* map);                                                /* 43 */

/* HILENH32: in place on a locked image; 0 or HIL_ERR_*.  Levels, channel
 * flags and sizes are 16-bit values. */
LONG VLSAPI HILENH_Soften(HIL_LOCK lock, SHORT level, LONG reserved);                        /* 7 */
LONG VLSAPI HILENH_Despeckle(HIL_LOCK lock, LONG window, SHORT level, LONG reserved);        /* 8 */
LONG VLSAPI HILENH_Effect(HIL_LOCK lock, LONG effect, LONG reserved);                        /* 9 */
LONG VLSAPI HILENH_Invert(HIL_LOCK lock, SHORT red, SHORT green, SHORT blue, LONG reserved); /* 10 */
LONG VLSAPI HILENH_Posterize(HIL_LOCK lock, SHORT red, SHORT green, SHORT blue, SHORT bits, LONG reserved); /* 11 */
LONG VLSAPI HILENH_Pixelize(HIL_LOCK lock, SHORT red, SHORT green, SHORT blue, SHORT width, SHORT height, LONG reserved); /* 12 */
LONG VLSAPI HILENH_Sharpen(HIL_LOCK lock, SHORT level, LONG reserved);                       /* 13 */

#ifdef __cplusplus
}
#endif

#endif
