/* The image-file filter library HIFFL32: one record per open file, calls
 * imported by ordinal, format filters chosen by module name. */
#ifndef HIFFL_H
#define HIFFL_H

#include "vls_base.h"

#include <stddef.h>

/* One open file.  Zero it, set the module (and for writing the size and the
 * pixel format), then open it.  The library keeps its own state behind the
 * handle word; the record may be copied while the file is open, but only
 * one copy may be closed. */
typedef struct HIFFL_IMAGE {
    const char* module;  /* +0  filter module name, e.g. HIFFL_MODULE_BMP */
    LONG width;          /* +4 */
    LONG height;         /* +8 */
    LONG pixelFormat;    /* +12 HIFFL_PIXEL_* */
    LONG bitsPerSample;  /* +16 1 or 8 */
    LONG option;         /* +20 handed through by the caller's format table */
    LONG lineOrder;      /* +24 HIFFL_ORDER_*, set by the library at open */
    DWORD handle;        /* +28 the library's own; 0 while closed */
} HIFFL_IMAGE;

VLS_STATIC_ASSERT(sizeof(HIFFL_IMAGE) == 32, "HIFFL_IMAGE is 32 bytes");
VLS_STATIC_ASSERT(offsetof(HIFFL_IMAGE, width) == 4, "width at +4");
VLS_STATIC_ASSERT(offsetof(HIFFL_IMAGE, height) == 8, "height at +8");
VLS_STATIC_ASSERT(offsetof(HIFFL_IMAGE, pixelFormat) == 12, "pixel format at +12");
VLS_STATIC_ASSERT(offsetof(HIFFL_IMAGE, bitsPerSample) == 16, "bits at +16");
VLS_STATIC_ASSERT(offsetof(HIFFL_IMAGE, option) == 20, "option at +20");
VLS_STATIC_ASSERT(offsetof(HIFFL_IMAGE, lineOrder) == 24, "line order at +24");
VLS_STATIC_ASSERT(offsetof(HIFFL_IMAGE, handle) == 28, "handle at +28");

/* Pixel formats.  Lines are packed with no padding: black and white
 * (width + 7) / 8 bytes, most significant bit first, a set bit white;
 * grey and palette width bytes; RGB 3 x width bytes R, G, B.  4 to 6 are
 * colour forms of other filters that this library never produces. */
enum {
    HIFFL_PIXEL_BILEVEL = 0,
    HIFFL_PIXEL_GREY = 1,
    HIFFL_PIXEL_PALETTE = 2,
    HIFFL_PIXEL_RGB = 3
};

/* Line orders: the order in which a file stores its lines, and so the order
 * of line indices for HIFFL_SeekLine and of lines for HIFFL_ReadLine and
 * HIFFL_WriteLine.  Reads follow the record's field at each call, so a
 * caller may set 0 to read any file top line first. */
enum {
    HIFFL_ORDER_TOP_DOWN = 0,
    HIFFL_ORDER_BOTTOM_UP = 1,
    HIFFL_ORDER_INTERLACED = 2 /* four passes: rows 0, 4, 2, 1 by 8, 8, 4, 2 */
};

enum { HIFFL_OPEN_READ = 0, HIFFL_OPEN_WRITE = 1 };

/* HIFFL_DetectFormat modes: by the file's content, or by its extension. */
enum { HIFFL_DETECT_EXTENSION = 0, HIFFL_DETECT_CONTENT = 1 };

/* Attributes of HIFFL_Attribute (record, attribute, index, value, data). */
enum {
    HIFFL_ATTR_PALETTE = 2,    /* data: 768 bytes, 256 red-green-blue triples */
    HIFFL_ATTR_OPTION = 3,     /* index 0 black and white, 1 deep grey; accepted */
    HIFFL_ATTR_SOFTWARE = 5,   /* write: data the NUL-terminated text;
                                  read: data a buffer of value bytes */
    HIFFL_ATTR_RESOLUTION = 7, /* index 1 x, 2 y, dots per inch; read: data a
                                  16-bit WORD; write: data a 32-bit DWORD */
    HIFFL_ATTR_BMP_HEADER = 0x4401 /* BMP only: index 16, value 0, the
                                      40-byte information header */
};

/* Results: 0 success; 3 and 4 answer attributes; the rest are failures. */
enum {
    HIFFL_OK = 0,
    HIFFL_NO_ATTRIBUTE = 3,  /* the format has no such attribute */
    HIFFL_NOT_STORED = 4,    /* the file does not hold it */
    HIFFL_ERR_BAD_ARGUMENT = -999,
    HIFFL_ERR_NO_MEMORY = -998,
    HIFFL_ERR_BAD_HANDLE = -997, /* record not open, or open the other way */
    HIFFL_ERR_OPEN = -996,       /* the file cannot be opened or created */
    HIFFL_ERR_READ = -995,
    HIFFL_ERR_WRITE = -994,
    HIFFL_ERR_FORMAT = -993,     /* unknown filter module */
    HIFFL_ERR_CORRUPT = -992,    /* the file's content breaks its format */
    HIFFL_ERR_TRUNCATED = -991,  /* the file ends before its data does */
    HIFFL_ERR_UNSUPPORTED = -990, /* a variant or pixel format the filter lacks */
    HIFFL_ERR_TOO_LARGE = -989,
    HIFFL_ERR_LINE = -987,       /* line index outside the image, or no line left */
    HIFFL_ERR_INCOMPLETE = -986, /* closed before every line was written */
    HIFFL_ERR_STATE = -985       /* already open, or an attribute after the lines */
};

/* Filter module names, as the callers' format tables give them.  BMP (also
 * for DIB and RLE files), PCX and TIF read and write every pixel format; JPG
 * reads grey, RGB and CMYK files and writes grey and RGB (black and white as
 * grey, palette images as their colours); GIF and TGA are read only; CUT,
 * EPS, PCT, RAS and FLT answer HIFFL_ERR_UNSUPPORTED.  Files are written
 * bottom line first for BMP, top line first for the others. */
#define HIFFL_MODULE_BMP "IFFBMP32.DLL"
#define HIFFL_MODULE_CUT "IFFCUT32.DLL"
#define HIFFL_MODULE_EPS "IFFEPS32.DLL"
#define HIFFL_MODULE_FLT "IFFFLT32.DLL"
#define HIFFL_MODULE_GIF "IFFGIF32.DLL"
#define HIFFL_MODULE_JPG "IFFJPG32.DLL"
#define HIFFL_MODULE_PCT "IFFPCT32.DLL"
#define HIFFL_MODULE_PCX "IFFPCX32.DLL"
#define HIFFL_MODULE_RAS "IFFRAS32.DLL"
#define HIFFL_MODULE_TGA "IFFTGA32.DLL"
#define HIFFL_MODULE_TIF "IFFTIF32.DLL"

#ifdef __cplusplus
extern "C" {
#endif

/* 1: opens the file for reading (mode 0: fills width, height, pixel format,
 * bits and line order) or writing (mode 1: takes them, sets the line order). */
LONG VLSAPI HIFFL_Open(HIFFL_IMAGE* image, const char* path, LONG mode);
/* 2: closes; a file being written is finished here. */
LONG VLSAPI HIFFL_Close(HIFFL_IMAGE* image);
/* 3: the next count lines in the line order, packed one after another. */
LONG VLSAPI HIFFL_ReadLine(HIFFL_IMAGE* image, void* buffer, LONG count);
/* 4: the next count lines in the line order set at open. */
LONG VLSAPI HIFFL_WriteLine(HIFFL_IMAGE* image, const void* lines, LONG count);
/* 5: positions a read on a line index of the line order. */
LONG VLSAPI HIFFL_SeekLine(HIFFL_IMAGE* image, LONG line);
/* 6: reads or sets an attribute (HIFFL_ATTR_*). */
LONG VLSAPI HIFFL_Attribute(HIFFL_IMAGE* image, LONG attribute, LONG index, LONG value, void* data);
/* 12: the module name of the file's format, or 0 when none is recognised. */
const char* VLSAPI HIFFL_DetectFormat(const char* path, LONG mode);

#ifdef __cplusplus
}
#endif

#endif
