/* The file-source driver: an image file read through the filter library as
 * if it were being scanned.  Private to VLS_FILE.DRV. */
#ifndef FILE_DRIVER_H
#define FILE_DRIVER_H

#include <cstddef>

#include "hiffl.h"
#include "osu.h"
#include "ssd_protocol.h"

namespace filedrv {

/* Function ids of the driver's own steps (the message handlers use the
 * protocol's SSD_FID_* ids). */
enum : DWORD {
    FID_FILE_OPEN = 110,  /* opening the file through the filter library */
    FID_ATTRIBUTES = 111, /* the open block and the file's attributes */
    FID_LINES = 112,      /* reading and converting lines */
    FID_KIND = 113,       /* data kind and bit depth check */
    FID_ENTRY = 200       /* entry, unknown messages, context allocation */
};

/* Details of the errors whose meaning they refine. */
enum : DWORD {
    /* SSD_ERR_FILE_MISSING */
    MISSING_NO_PATH = 0,
    MISSING_PATH_TOO_LONG = 1,
    /* SSD_ERR_FILE_FORMAT */
    FORMAT_NO_ROW = 0,
    FORMAT_NOT_RECOGNISED = 1,
    FORMAT_BAD_PIXELS = 2,
    FORMAT_BAD_DEPTH = 3, /* a grey depth the driver cannot convert */
    /* SSD_ERR_FILE_OPEN */
    OPEN_FAILED = 0,
    OPEN_CHANGED = 1, /* the file is no longer the one opened at SSD_OPEN */
    /* SSD_ERR_BAD_PARAMETER at SSD_SET_WINDOW */
    WINDOW_NO_RESOLUTION = 0,
    WINDOW_OUTSIDE = 1,
    WINDOW_EMPTY = 2,
    /* SSD_ERR_FILE_SEEK */
    SEEK_BAND = 0,
    SEEK_LINE = 1
};

/* Output kinds: what one delivered pixel is. */
enum : DWORD { OUT_BW = 0, OUT_GREY = 1, OUT_COLOUR = 3 };

/* Pixel formats of the filter library as this driver reads them; the
 * library's own header names only the first four. */
enum : LONG {
    PIXEL_BW = 0,
    PIXEL_GREY = 1,
    PIXEL_PALETTE = 2,
    PIXEL_RGB = 3,
    PIXEL_PLANES_A = 4,
    PIXEL_RGBX = 5,
    PIXEL_PLANES_B = 6,
    PIXEL_LAST = 6
};

constexpr DWORD kPathField = 517;
constexpr DWORD kPaletteBytes = 768;

/* Natural alignment, so the filter library gets an aligned record. */
struct Context {
    char path[kPathField];
    BYTE fileOpen;
    SSD_WINDOW window; /* as last set, head included */
    BYTE windowSet;
    DWORD outputKind; /* OUT_* */
    WORD resolution;  /* dpi, both axes */
    WORD passes;      /* 1, or 3 for the planar formats */
    DWORD bytesPerLine;
    BYTE scanning;
    DWORD delivered; /* lines since SSD_START */
    SSD_CAPS caps;
    HIFFL_IMAGE image;
    OPM_PROGRESS_CALLBACK progress;
    DWORD progressContext;
};

static_assert(offsetof(Context, fileOpen) == 517);
static_assert(offsetof(Context, window) == 518);
static_assert(offsetof(Context, windowSet) == 560);
static_assert(offsetof(Context, outputKind) == 564);
static_assert(offsetof(Context, resolution) == 568);
static_assert(offsetof(Context, passes) == 570);
static_assert(offsetof(Context, bytesPerLine) == 572);
static_assert(offsetof(Context, scanning) == 576);
static_assert(offsetof(Context, delivered) == 580);
static_assert(offsetof(Context, caps) == 584);
static_assert(offsetof(Context, image) == 724);
static_assert(offsetof(Context, progress) == 756);
static_assert(offsetof(Context, progressContext) == 760);
static_assert(sizeof(Context) == 764);

inline OSU_ERROR_WORD err(DWORD fid, DWORD code, DWORD detail = 0)
{
    return OSU_ErrorEncode(fid, code, detail);
}

template <class T>
T* as(SSD_BLOCK* b)
{
    return reinterpret_cast<T*>(b);
}

/* file_open.cpp */
OSU_ERROR_WORD open_source(Context& c, SSD_OPEN_BLOCK* block);
void close_file(Context& c);

/* file_window.cpp */
bool kind_offered(const Context& c, BYTE kind, BYTE bits);
OSU_ERROR_WORD set_window(Context& c, const SSD_WINDOW* w);
OSU_ERROR_WORD max_window(const Context& c, SSD_WINDOW* w);
OSU_ERROR_WORD min_window(const Context& c, SSD_WINDOW* w);

/* file_scan.cpp */
OSU_ERROR_WORD start_scan(Context& c, SSD_START_BLOCK* s);
OSU_ERROR_WORD read_lines(Context& c, SSD_READ_BLOCK* r);
void end_scan(Context& c);

/* file_lines.cpp: one file line, from the window's x origin, into one
 * delivered line of c.bytesPerLine bytes. */
struct LineSource {
    const BYTE* data;  /* the file line as the library gave it */
    size_t size;       /* bytes of the line buffer behind data */
    const BYTE* palette; /* 768 bytes for palette files, else null */
};
void convert_line(const Context& c, const LineSource& src, unsigned pass, BYTE* dst);

/* file_text.cpp */
OSU_ERROR_WORD error_text(SSD_ERROR_TEXT_BLOCK* b);

} // namespace filedrv

#endif
