/* The image manager VLS_IMM: images of one device item with undo and edit
 * history, acquisition from a driver, edits, file formats and skew.  The
 * operation manager binds the manager exports by name and talks to it with
 * message blocks through IMM_ProcessMMB. */
#ifndef IMM_H
#define IMM_H

#include "imm_pixel.h"
#include "opm_callbacks.h"
#include "osu_error.h"


/* ---- message codes ---- */
enum {
    IMM_MSG_NEW_IMAGE = 1,
    IMM_MSG_CLOSE_DEVICE = 2,
    IMM_MSG_SCAN = 5,
    IMM_MSG_STOP = 6,
    IMM_MSG_READ_LINES = 7,
    IMM_MSG_APPLY_EDIT = 8,
    IMM_MSG_REVERT = 11,
    IMM_MSG_UNDO = 12,
    IMM_MSG_CAN_UNDO = 13,
    IMM_MSG_COPY_IMAGE = 15,
    IMM_MSG_FREE_IMAGE = 17,
    IMM_MSG_ACQUIRE = 19,
    IMM_MSG_SAVE_FILE = 20,
    IMM_MSG_GET_DIB = 21,
    IMM_MSG_SET_DRAW_CALLBACK = 22,
    IMM_MSG_FREE_ACQUIRED = 23,
    IMM_MSG_GET_ORIENTATION = 24,
    IMM_MSG_MAP_RECT = 25,
    IMM_MSG_COLOR_MATCHING = 26,
    IMM_MSG_COMPOSE_ORIENTATION = 27,
    IMM_MSG_SET_ORIENTATION = 28,
    IMM_MSG_REPLAY = 29,
    IMM_MSG_COUNT_EDITS = 30,
    IMM_MSG_UNDO_ALL = 31,
    IMM_MSG_PROGRESS_END = 33,
    IMM_MSG_CHECK_COLOR_MATCHING = 34,
    IMM_MSG_SET_ADJUST = 35,
    IMM_MSG_GET_ADJUST = 36,
    IMM_MSG_RELEASE_TEXT = 38
};
#define IMM_MSG_LAST 38u

/* source kinds of IMM_MSG_NEW_IMAGE */
enum { IMM_SOURCE_DEVICE = 1, IMM_SOURCE_FILE = 2 };

/* image states */
enum {
    IMM_STATE_SCAN = 0,
    IMM_STATE_PREVIOUS = 1,
    IMM_STATE_CURRENT = 2,
    IMM_STATE_COPY = 3
};

/* progress codes handed to OPM_PROGRESS_CALLBACK */
enum {
    IMM_PROGRESS_IMAGE = 0x100, /* ORed with a percent */
    IMM_PROGRESS_END = 0xFFFE,
    IMM_PROGRESS_POLL = 0xFFFF
};

/* DIB forms: bits 0-5 the form, bit 6 hands the DIB over */
enum {
    IMM_DIB_1BIT = 1,
    IMM_DIB_8BIT = 2,
    IMM_DIB_24BIT = 3,
    IMM_DIB_NOCACHE = 0x40
};
#define IMM_DIB_FORM_MASK 0x3F

/* IMM_GetImageInfo codes */
enum {
    IMM_INFO_PIXEL_TYPE = 1,
    IMM_INFO_AREA = 2,
    IMM_INFO_RESERVED4 = 4, /* accepted, writes nothing */
    IMM_INFO_DIB = 6,
    IMM_INFO_IMAGE_ID = 256,
    IMM_INFO_LOCKED = 257
};

/* edit kinds of IMM_EDIT */
enum {
    IMM_EDIT_EFFECT = 1,
    IMM_EDIT_ORIENT = 2,
    IMM_EDIT_ADJUST = 3,
    IMM_EDIT_PIXEL_TYPE = 4,
    IMM_EDIT_PIXEL_TYPE_ADJUST = 5,
    IMM_EDIT_DEVICE_TONE = 6,
    IMM_EDIT_COLOR_MATCH = 7,
    IMM_EDIT_STORED_ADJUST = 8
};
#define IMM_ORIENT_SUBKIND 2u /* the only valid sub-kind of a turn record */

/* adjustment types of IMM_ADJUST */
enum {
    IMM_ADJ_NONE = 0,
    IMM_ADJ_COLOR_BALANCE = 1,
    IMM_ADJ_TONE_CURVE = 2,
    IMM_ADJ_CONTRAST = 3,
    IMM_ADJ_BRIGHTNESS = 4,
    IMM_ADJ_BRIGHTNESS_CONTRAST = 5,
    IMM_ADJ_HALFTONE = 6,
    IMM_ADJ_SOFTEN = 7,
    IMM_ADJ_SHARPEN = 8,
    IMM_ADJ_POSTERIZE = 9,
    IMM_ADJ_PIXELIZE = 10,
    IMM_ADJ_DESPECKLE = 11,
    IMM_ADJ_INVERT = 12
};
#define IMM_ADJ_LAST 12u
#define IMM_LEVEL_MIN (-50)
#define IMM_LEVEL_MAX 50

/* ---- error codes (module OSU_MODULE_IMM) ---- */
enum {
    IMM_ERR_NO_MEMORY = 3073,
    IMM_ERR_FILE_ACCESS = 3077,
    IMM_ERR_UNKNOWN_FORMAT = 3078,
    IMM_ERR_CREATE_IMAGE = 3080,
    IMM_ERR_LOCK_IMAGE = 3084,
    IMM_ERR_UNKNOWN_IMAGE = 3085,
    IMM_ERR_NO_IMAGE = 3086,
    /* mapped from the imaging and file-filter libraries' codes */
    IMM_ERR_LIB_NO_MEMORY = 3090,    /* 5, -997, -999 */
    IMM_ERR_LIB_BAD_IMAGE = 3091,    /* -998 */
    IMM_ERR_LIB_BAD_ARGUMENT = 3092, /* -996 */
    IMM_ERR_LIB_PIXEL_TYPE = 3093,   /* -995 */
    IMM_ERR_LIB_BAD_SIZE = 3094,     /* 8, -992 */
    IMM_ERR_LIB_BAD_HANDLE = 3095,   /* 10, -991 */
    IMM_ERR_LIB_UNSUPPORTED = 3096,  /* 11, -990 */
    IMM_ERR_LIB_TOO_MANY = 3097,     /* -989 */
    IMM_ERR_LIB_OTHER = 3098,        /* any other code */
    IMM_ERR_UNKNOWN_REQUEST = 3099,
    IMM_ERR_BAD_ARGUMENT = 3100,
    IMM_ERR_FREE_IMAGE = 3103,
    IMM_ERR_UNKNOWN_INFO = 3104,
    IMM_ERR_LIB_LINE = 3105,         /* -987 */
    IMM_ERR_LIB_INCOMPLETE = 3106,   /* -986 */
    IMM_ERR_LIB_STATE = 3107,        /* -985 */
    IMM_ERR_LIB_WRITE = 3108,        /* -994 */
    IMM_ERR_LIB_FORMAT = 3109,       /* -993 */
    IMM_ERR_BAD_EDIT = 3110,
    IMM_ERR_SCAN_COMPLETE = 3111,    /* internal, never returned */
    IMM_ERR_UNKNOWN_EDIT = 3113,
    IMM_ERR_SEPARATE_COPY = 3114,
    IMM_ERR_PIXEL_TYPE = 3116,
    IMM_ERR_FORMAT_PIXEL_TYPE = 3117,
    IMM_ERR_NO_LINE = 3118,
    IMM_ERR_ALREADY_BILEVEL = 3119,
    IMM_ERR_ACQUIRE = 3120,
    IMM_ERR_READ_LINE = 3121,
    IMM_ERR_NO_ACQUISITION = 3122,
    IMM_ERR_STRIDE = 3123,
    IMM_ERR_SHORT_READ = 3125,
    IMM_ERR_DISK_FULL = 3128,
    IMM_ERR_WRITE = 3129,
    IMM_ERR_ROTATION = 3130,         /* a rotation buffer's file could not be written */
    IMM_ERR_KEEP_FULL = 3131,
    IMM_ERR_NO_SKEW_LIBRARY = 3133,
    IMM_ERR_TOO_LARGE = 3134,        /* an image whose size cannot be held */
    IMM_ERR_LINE_TRANSFORM = 3135,   /* another module's bare code from the rotation buffers */
    IMM_ERR_CANCELLED = 3172
};

/* ---- function ids of the library's error words ---- */
enum {
    IMM_FID_UNKNOWN_MESSAGE = 7,
    IMM_FID_SCAN_SETUP = 10,
    IMM_FID_SCAN_SETUP2 = 12,
    IMM_FID_DIB = 13,
    IMM_FID_SCAN_IMAGE = 16,
    IMM_FID_RELEASE = 17,
    IMM_FID_CHECK_IMAGE = 18,
    IMM_FID_COPY = 19,
    IMM_FID_OPEN_CLOSE = 22,
    IMM_FID_ENTRY = 24,
    IMM_FID_MAKE_COPY = 26,
    IMM_FID_INFO = 29,
    IMM_FID_APPLY_EDIT = 31,
    IMM_FID_EFFECT = 32,
    IMM_FID_REVERT = 36,
    IMM_FID_UNDO = 37,
    IMM_FID_TURN = 39,
    IMM_FID_ADJUST = 40,
    IMM_FID_PIXEL_TYPE = 41,
    IMM_FID_SAVE = 42,
    IMM_FID_SAVE_FILTER = 43,
    IMM_FID_SCAN = 44,
    IMM_FID_HISTORY = 45,
    IMM_FID_FILTER = 48,
    IMM_FID_BMP_WRITER = 49,
    IMM_FID_BAND = 50,
    IMM_FID_ACQUIRE = 51,
    IMM_FID_ACQUIRE_START = 52,
    IMM_FID_READ_LINES = 53,
    IMM_FID_FREE_ACQUIRED = 54,
    IMM_FID_RESAMPLER = 56,
    IMM_FID_DRIVER_READ = 57,
    IMM_FID_RESAMPLED_READ = 59,
    IMM_FID_MAP_RECT = 60,
    IMM_FID_PAGE_ROTATION = 61,
    IMM_FID_KEEP_LIST = 64,
    IMM_FID_SKEW = 100
};

/* ---- records ---- */
#pragma pack(push, 1)

typedef struct IMM_IMAGE IMM_IMAGE;     /* an image, owned by VLS_IMM */
typedef struct IMM_MANAGER IMM_MANAGER; /* the image manager of one device item */

typedef struct IMM_MMB {
    DWORD status;      /* cleared by the entry; a cancel is reported here */
    DWORD code;        /* IMM_MSG_* */
    WORD tag;          /* sender's error module; never read */
    IMM_IMAGE* image;  /* image handle, in and for several messages out */
} IMM_MMB;

typedef struct IMM_OPEN_PARAMS {
    OPM_PROGRESS_CALLBACK progress; /* 0 = none */
    DWORD progressContext;
    DWORD colorMatching; /* non-zero = on */
} IMM_OPEN_PARAMS;

typedef struct IMM_ADJUST {
    DWORD type;        /* IMM_ADJ_* */
    SHORT value[4];    /* +4, +6, +8, +10 */
    DWORD method;      /* +12 halftone method */
    DWORD parameter;   /* +16 halftone parameter */
} IMM_ADJUST;

typedef struct IMM_EDIT {
    IMM_MMB head;      /* image = the image edited, 0 = record only */
    DWORD kind;        /* +14 IMM_EDIT_* */
    union {
        BYTE raw[34];
        DWORD effect;  /* IMM_EDIT_EFFECT */
        struct {
            DWORD subKind;   /* +18, must be 2 */
            BYTE reserved[6];
            DWORD code;      /* +28 RTM_ROT_* */
        } orient;
        IMM_ADJUST adjust;   /* IMM_EDIT_ADJUST */
        struct {
            DWORD pixelType; /* +18 */
            IMM_ADJUST adjust; /* +22, IMM_EDIT_PIXEL_TYPE_ADJUST */
        } convert;
    } u;
} IMM_EDIT;

/* IMM_MSG_NEW_IMAGE and IMM_MSG_CLOSE_DEVICE */
typedef struct IMM_DEVICE_BLOCK {
    IMM_MMB head;
    DWORD device;          /* +14 OSU_DEVICE_HANDLE */
    char path[517];        /* +18 file source's path (close only) */
    BYTE sourceKind;       /* +535 IMM_SOURCE_* */
} IMM_DEVICE_BLOCK;

/* IMM_MSG_SCAN */
typedef struct IMM_SCAN_BLOCK {
    IMM_MMB head;
    DWORD one;             /* +14, not read */
    DWORD pixelType;       /* +18 */
    BYTE text;             /* +22 */
    LONG left, top, right, bottom; /* +23 .. +35 */
    WORD xResolution;      /* +39 */
    WORD yResolution;      /* +41 */
    BYTE reserved43[4];
    WORD unused47;         /* +47 */
} IMM_SCAN_BLOCK;

/* IMM_MSG_STOP */
typedef struct IMM_STOP_BLOCK {
    IMM_MMB head;
    DWORD one;             /* +14 */
} IMM_STOP_BLOCK;

/* IMM_MSG_READ_LINES */
typedef struct IMM_READ_LINES_BLOCK {
    IMM_MMB head;
    DWORD linesWanted;     /* +14 */
    DWORD linesCopied;     /* +18 out */
    DWORD linesToCome;     /* +22 out */
    DWORD dstStride;       /* +26 */
    DWORD bytesPerLine;    /* +30 out */
    BYTE* dst;             /* +34 */
} IMM_READ_LINES_BLOCK;

/* IMM_MSG_COPY_IMAGE */
typedef struct IMM_COPY_BLOCK {
    IMM_MMB head;
    DWORD reserved14;
    DWORD pixelType;       /* +18, IMM_PIXEL_ANY keeps the source's */
    BYTE reserved22;
    LONG left, top, right, bottom; /* +23 .. +35 */
    WORD resolution;       /* +39 */
    BYTE reserved41[8];
} IMM_COPY_BLOCK;

/* IMM_MSG_ACQUIRE */
typedef struct IMM_ACQUIRE_BLOCK {
    IMM_MMB head;
    BYTE whole;            /* +14: 1 take the page now, 0 keep it for reads */
    char path[517];        /* +15 file written while scanning, "" = none */
    BYTE formatRow;        /* +532, 0 = by the path's extension */
    OPM_BAND_CALLBACK bandCallback; /* +533 */
    BYTE bandForm;         /* +537 IMM_DIB_* */
    BYTE reserved538[18];
    DWORD pixelType;       /* +556 */
    BYTE reserved560;
    LONG left, top, right, bottom; /* +561 .. +573 */
    WORD xResolution;      /* +577 */
    WORD yResolution;      /* +579 */
    DWORD fileResolution;  /* +581, 0 = the image's own */
    BYTE reserved585[2];
    BYTE text;             /* +587 */
} IMM_ACQUIRE_BLOCK;

/* IMM_MSG_SAVE_FILE */
typedef struct IMM_SAVE_BLOCK {
    IMM_MMB head;
    DWORD formatRow;       /* +14, 0 = by the file's extension */
    char path[517];        /* +18 */
    BYTE reserved535;
} IMM_SAVE_BLOCK;

/* IMM_MSG_GET_DIB */
typedef struct IMM_DIB_BLOCK {
    IMM_MMB head;
    HGLOBAL dib;           /* +14 out */
    BYTE reserved18[517];
    BYTE form;             /* +535 IMM_DIB_* */
} IMM_DIB_BLOCK;

/* IMM_MSG_SET_DRAW_CALLBACK */
typedef struct IMM_DRAW_CALLBACK_BLOCK {
    IMM_MMB head;
    OPM_DISPLAY_CALLBACK callback; /* +14, 0 = none */
    BYTE form;             /* +18 */
} IMM_DRAW_CALLBACK_BLOCK;

/* IMM_MSG_GET_ORIENTATION, IMM_MSG_COMPOSE_ORIENTATION,
 * IMM_MSG_SET_ORIENTATION, IMM_MSG_COUNT_EDITS */
typedef struct IMM_VALUE_BLOCK {
    IMM_MMB head;
    DWORD value;           /* +14 in and out */
    DWORD second;          /* +18 compose's second code */
} IMM_VALUE_BLOCK;

/* IMM_MSG_MAP_RECT */
typedef struct IMM_MAP_RECT_BLOCK {
    IMM_MMB head;
    DWORD width;           /* +14 of the image the code is applied to */
    DWORD height;          /* +18 */
    LONG left, top, right, bottom; /* +22 .. +34, in and out */
    DWORD code;            /* +38 RTM_ROT_* */
    BYTE forward;          /* +42: non-zero the code, 0 its inverse */
} IMM_MAP_RECT_BLOCK;

/* IMM_MSG_COLOR_MATCHING */
typedef struct IMM_COLOR_MATCHING_BLOCK {
    IMM_MMB head;
    BYTE set;              /* +14: 0 get, else set */
    DWORD flag;            /* +15 */
} IMM_COLOR_MATCHING_BLOCK;

/* IMM_MSG_SET_ADJUST, IMM_MSG_GET_ADJUST */
typedef struct IMM_ADJUST_BLOCK {
    IMM_MMB head;
    IMM_ADJUST adjust;     /* +14 */
} IMM_ADJUST_BLOCK;

/* IMM_GetImageInfo(IMM_INFO_AREA) */
typedef struct IMM_INFO_AREA_RECORD {
    LONG left, top, right, bottom;
    DWORD bytesPerLine;
} IMM_INFO_AREA_RECORD;

#pragma pack(pop)

VLS_SIZE_CHECK(IMM_MMB, 14);
VLS_OFFSET_CHECK(IMM_MMB, code, 4);
VLS_OFFSET_CHECK(IMM_MMB, tag, 8);
VLS_OFFSET_CHECK(IMM_MMB, image, 10);
VLS_SIZE_CHECK(IMM_OPEN_PARAMS, 12);
VLS_SIZE_CHECK(IMM_ADJUST, 20);
VLS_OFFSET_CHECK(IMM_ADJUST, value, 4);
VLS_OFFSET_CHECK(IMM_ADJUST, method, 12);
VLS_OFFSET_CHECK(IMM_ADJUST, parameter, 16);
VLS_SIZE_CHECK(IMM_EDIT, 52);
VLS_OFFSET_CHECK(IMM_EDIT, kind, 14);
VLS_OFFSET_CHECK(IMM_EDIT, u.effect, 18);
VLS_OFFSET_CHECK(IMM_EDIT, u.orient.subKind, 18);
VLS_OFFSET_CHECK(IMM_EDIT, u.orient.code, 28);
VLS_OFFSET_CHECK(IMM_EDIT, u.adjust, 18);
VLS_OFFSET_CHECK(IMM_EDIT, u.convert.pixelType, 18);
VLS_OFFSET_CHECK(IMM_EDIT, u.convert.adjust, 22);
VLS_SIZE_CHECK(IMM_DEVICE_BLOCK, 536);
VLS_OFFSET_CHECK(IMM_DEVICE_BLOCK, device, 14);
VLS_OFFSET_CHECK(IMM_DEVICE_BLOCK, path, 18);
VLS_OFFSET_CHECK(IMM_DEVICE_BLOCK, sourceKind, 535);
VLS_SIZE_CHECK(IMM_SCAN_BLOCK, 49);
VLS_OFFSET_CHECK(IMM_SCAN_BLOCK, pixelType, 18);
VLS_OFFSET_CHECK(IMM_SCAN_BLOCK, text, 22);
VLS_OFFSET_CHECK(IMM_SCAN_BLOCK, left, 23);
VLS_OFFSET_CHECK(IMM_SCAN_BLOCK, bottom, 35);
VLS_OFFSET_CHECK(IMM_SCAN_BLOCK, xResolution, 39);
VLS_OFFSET_CHECK(IMM_SCAN_BLOCK, yResolution, 41);
VLS_OFFSET_CHECK(IMM_SCAN_BLOCK, unused47, 47);
VLS_SIZE_CHECK(IMM_STOP_BLOCK, 18);
VLS_SIZE_CHECK(IMM_READ_LINES_BLOCK, 38);
VLS_OFFSET_CHECK(IMM_READ_LINES_BLOCK, linesCopied, 18);
VLS_OFFSET_CHECK(IMM_READ_LINES_BLOCK, linesToCome, 22);
VLS_OFFSET_CHECK(IMM_READ_LINES_BLOCK, dstStride, 26);
VLS_OFFSET_CHECK(IMM_READ_LINES_BLOCK, bytesPerLine, 30);
VLS_OFFSET_CHECK(IMM_READ_LINES_BLOCK, dst, 34);
VLS_SIZE_CHECK(IMM_COPY_BLOCK, 49);
VLS_OFFSET_CHECK(IMM_COPY_BLOCK, pixelType, 18);
VLS_OFFSET_CHECK(IMM_COPY_BLOCK, left, 23);
VLS_OFFSET_CHECK(IMM_COPY_BLOCK, top, 27);
VLS_OFFSET_CHECK(IMM_COPY_BLOCK, right, 31);
VLS_OFFSET_CHECK(IMM_COPY_BLOCK, bottom, 35);
VLS_OFFSET_CHECK(IMM_COPY_BLOCK, resolution, 39);
VLS_SIZE_CHECK(IMM_ACQUIRE_BLOCK, 588);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, whole, 14);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, path, 15);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, formatRow, 532);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, bandCallback, 533);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, bandForm, 537);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, pixelType, 556);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, left, 561);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, bottom, 573);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, xResolution, 577);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, yResolution, 579);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, fileResolution, 581);
VLS_OFFSET_CHECK(IMM_ACQUIRE_BLOCK, text, 587);
VLS_SIZE_CHECK(IMM_SAVE_BLOCK, 536);
VLS_OFFSET_CHECK(IMM_SAVE_BLOCK, formatRow, 14);
VLS_OFFSET_CHECK(IMM_SAVE_BLOCK, path, 18);
VLS_SIZE_CHECK(IMM_DIB_BLOCK, 536);
VLS_OFFSET_CHECK(IMM_DIB_BLOCK, dib, 14);
VLS_OFFSET_CHECK(IMM_DIB_BLOCK, form, 535);
VLS_SIZE_CHECK(IMM_DRAW_CALLBACK_BLOCK, 19);
VLS_OFFSET_CHECK(IMM_DRAW_CALLBACK_BLOCK, form, 18);
VLS_SIZE_CHECK(IMM_VALUE_BLOCK, 22);
VLS_OFFSET_CHECK(IMM_VALUE_BLOCK, value, 14);
VLS_OFFSET_CHECK(IMM_VALUE_BLOCK, second, 18);
VLS_SIZE_CHECK(IMM_MAP_RECT_BLOCK, 43);
VLS_OFFSET_CHECK(IMM_MAP_RECT_BLOCK, height, 18);
VLS_OFFSET_CHECK(IMM_MAP_RECT_BLOCK, left, 22);
VLS_OFFSET_CHECK(IMM_MAP_RECT_BLOCK, bottom, 34);
VLS_OFFSET_CHECK(IMM_MAP_RECT_BLOCK, code, 38);
VLS_OFFSET_CHECK(IMM_MAP_RECT_BLOCK, forward, 42);
VLS_SIZE_CHECK(IMM_COLOR_MATCHING_BLOCK, 19);
VLS_OFFSET_CHECK(IMM_COLOR_MATCHING_BLOCK, flag, 15);
VLS_SIZE_CHECK(IMM_ADJUST_BLOCK, 34);
VLS_SIZE_CHECK(IMM_INFO_AREA_RECORD, 20);

/* The line rule: bytes of one line of a width in a pixel type, padded to
 * whole bytes only; 0 for IMM_PIXEL_ANY and unknown types. */
/* Worked out in 64 bits: a line that would not fit in 32 bits is 0 too,
 * and is refused wherever a line is needed. */
#ifdef __cplusplus
constexpr DWORD IMM_BytesPerLine(DWORD width, DWORD pixelType)
#else
static inline DWORD IMM_BytesPerLine(DWORD width, DWORD pixelType)
#endif
{
    unsigned long long n = 0;
    switch (pixelType) {
    case IMM_PIXEL_BILEVEL: n = ((unsigned long long)width + 7) >> 3; break;
    case IMM_PIXEL_GREY:
    case IMM_PIXEL_PALETTE:
    case IMM_PIXEL_TEXT: n = width; break;
    case IMM_PIXEL_RGB: n = 3ull * width; break;
    default: n = 0; break;
    }
    return n > 0xFFFFFFFFull ? 0 : (DWORD)n;
}

/* ---- exports (ordinals in VLS_IMM.def) ---- */
#ifdef __cplusplus
extern "C" {
#endif

OSU_ERROR_WORD VLSAPI IMM_SkewDetect(DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD a6,
                                     DWORD a7);                                              /* 10 */
OSU_ERROR_WORD VLSAPI IMM_TextSkewDetect(BYTE* dst, const BYTE* src, DWORD lineSize, DWORD width,
                                         DWORD lines, DWORD resolution);                     /* 11 */
OSU_ERROR_WORD VLSAPI IMM_CloseImageManager(IMM_MANAGER* manager);                           /* 12 */
OSU_ERROR_WORD VLSAPI IMM_GetFileFormat(IMM_IMAGE* image, DWORD pixelType, WORD* cursor,
                                        char* extension);                                    /* 13 */
OSU_ERROR_WORD VLSAPI IMM_GetImageInfo(IMM_IMAGE* image, WORD code, void* answer);           /* 14 */
OSU_ERROR_WORD VLSAPI IMM_OpenImageManager(const IMM_OPEN_PARAMS* params, IMM_MANAGER** out); /* 15 */
OSU_ERROR_WORD VLSAPI IMM_ProcessMMB(IMM_MANAGER* manager, void* block);                     /* 16 */

#ifdef __cplusplus
}
#endif

#endif
