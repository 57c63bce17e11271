/* The operation manager VLS_OPR: the one entry through which the front ends
 * open sessions and devices, set the scan area, scan, acquire, edit and read
 * back images.  Every operation is a caller-owned block handed to opm_Entry
 * with the address of the caller's session word.  Imported by ordinal. */
#ifndef OPR_H
#define OPR_H

#include "imm.h"
#include "opm_callbacks.h"
#include "osu_error.h"


/* The caller's session word: 0, or the address of its session record. */
typedef DWORD OPM_HSESSION;
/* A device item: the value of its image manager's handle; 0 names none. */
typedef DWORD OPM_HDEVICE;

/* ---- operation codes ---- */
enum {
    OPM_OPEN_SESSION = 1,
    OPM_CLOSE_SESSION = 2,
    OPM_COPY_IMAGE = 3,
    OPM_SCAN_IMAGE = 4,
    OPM_ACQUIRE = 5,
    OPM_FREE_IMAGE = 6,
    OPM_END_SCAN = 7,
    OPM_OPEN_DEVICE = 8,
    OPM_CLOSE_DEVICE = 9,
    OPM_GET_DIB = 10,
    OPM_GET_IMAGE_INFO = 12,
    OPM_SET_AREA = 13,
    OPM_GET_DEVICE_INFO = 16,
    OPM_EDIT_IMAGE = 17,
    OPM_SET_FEEDER = 18,
    OPM_GET_FEEDER_STATUS = 19,
    OPM_SAVE_IMAGE = 20,
    OPM_READ_LINES = 21,
    OPM_END_READ = 22,
    OPM_GET_DIALOG_NAMES = 23,
    OPM_SHOW_DIALOG = 24,
    OPM_GET_FILE_FORMAT = 25,
    OPM_SET_DISPLAY_CALLBACK = 26,
    OPM_SET_COLOR_MATCHING = 27,
    OPM_GET_COLOR_MATCHING = 28,
    OPM_GET_ERROR_TEXT = 29,
    OPM_IS_CONNECTED = 30,
    OPM_CAN_UNDO = 31,
    OPM_COMPOSE_ORIENTATION = 32,
    OPM_IS_STARTED = 33,
    OPM_GET_MAX_AREA = 34,
    OPM_END_JOB = 35,
    OPM_END_SCAN_JOB = 36,
    OPM_REPROCESS_IMAGE = 37,
    OPM_CAN_UNDO_ALL = 38,
    OPM_SET_RAW_MODE = 40,
    OPM_EXCHANGE_VALUES = 41,
    OPM_DRIVER_COMMAND = 42,
    OPM_SET_ADJUSTMENT = 43,
    OPM_SET_TONE_TABLE = 44,
    OPM_GET_TONE_TABLE = 47,
    OPM_GET_PAPER_SIZE = 48,
    OPM_SET_PAPER_SIZE = 49,
    OPM_IS_DEVICE_ERROR = 50,
    OPM_GET_ADJUSTMENT = 51
};
#define OPM_LAST_OPERATION 51u

/* session modes of OPM_OPEN_SESSION */
enum { OPM_SESSION_PRIMARY = 1, OPM_SESSION_SECONDARY = 2 };

/* source kinds of OPM_OPEN_DEVICE */
enum { OPM_SOURCE_SCANNER = 1, OPM_SOURCE_FILE = 2 };

/* modes of OPM_EDIT_IMAGE */
enum {
    OPM_EDIT_APPLY = 0,
    OPM_EDIT_UNDO_ALL = 1,
    OPM_EDIT_UNDO = 2,
    OPM_EDIT_TO_DEVICE = 3,  /* only turn the rectangles into the device's orientation */
    OPM_EDIT_TO_DISPLAY = 4  /* only turn them into the displayed orientation */
};

#define OPM_MAX_RESOLUTION 3000u
#define OPM_MAX_SECONDARY 3
#define OPM_MAX_DEVICES 5
#define OPM_MAX_ATTACHED 4
#define OPM_PATH_SIZE 517

/* ---- error codes (module OSU_MODULE_OPM) ---- */
enum {
    OPM_ERR_PARAM = 0x2801,
    OPM_ERR_OPERATION = 0x2802,
    OPM_ERR_SESSION = 0x2803,
    OPM_ERR_STATE = 0x2804,
    OPM_ERR_NO_MEMORY = 0x2805,
    OPM_ERR_IMAGE_TYPE = 0x2806,
    OPM_ERR_SEQUENCE = 0x2807,
    OPM_ERR_BUSY = 0x2808,
    OPM_ERR_RESERVED = 0x2809,
    OPM_ERR_IMAGE_TOO_LARGE = 0x2810,
    OPM_ERR_NO_FEEDER = 0x2850 /* a bare code in the status word of OPM_SET_FEEDER */
};

/* function ids of the entry's own refusals and inner steps */
enum {
    OPM_FID_ENTRY = 70,
    OPM_FID_CAPS = 71,
    OPM_FID_SCAN_STEP = 72,
    OPM_FID_WINDOW = 75,
    OPM_FID_IMAGE_INFO_AREA = 76,
    OPM_FID_EDIT_AREA = 77
};

/* the driver code written over OPM_DRIVER_COMMAND's operation code */
#define OPM_DRIVER_COMMAND_CODE 0x50027u

/* ---- blocks ---- */
#pragma pack(push, 1)

/* Every block's head; the operation's data follow from offset 18. */
typedef struct OPM_BLOCK {
    DWORD status;       /* left as set, except where an operation copies one back */
    DWORD code;         /* OPM_* */
    WORD tag;           /* not read */
    DWORD image;        /* image handle of the device item's image manager */
    OPM_HDEVICE device; /* +14 */
} OPM_BLOCK;

typedef struct OPM_OPEN_SESSION_BLOCK {
    DWORD status;
    DWORD code;
    WORD tag;
    DWORD image;
    WORD mode;                      /* +14 OPM_SESSION_* */
    OPM_PROGRESS_CALLBACK progress; /* +0x10, 0 = none */
    DWORD progressContext;          /* +0x14 */
} OPM_OPEN_SESSION_BLOCK;

/* OPM_OPEN_DEVICE, OPM_CLOSE_DEVICE */
typedef struct OPM_DEVICE_REQUEST {
    DWORD status;
    DWORD code;
    WORD tag;
    DWORD image;              /* handed to the image manager when the item closes */
    WORD sourceKind;          /* +14 OPM_SOURCE_* (open only) */
    DWORD deviceId;           /* +16 scanner */
    char path[OPM_PATH_SIZE]; /* +20 file source */
    BYTE formatRow;           /* +0x219 file source's format row */
    OPM_HDEVICE device;       /* +0x21A out of open, in to close */
    DWORD colorMatching;      /* +0x21E for a new image manager */
} OPM_DEVICE_REQUEST;

/* OPM_GET_DEVICE_INFO, and the copy each device item keeps */
typedef struct OPM_DEVICE_INFO {
    OPM_BLOCK head;           /* the item's copy is zero */
    DWORD caps;               /* +0x12 SSD_CAPS flags */
    WORD lowResolution;       /* +0x16 handed out as 1 */
    WORD highResolution;      /* +0x18 handed out as 3000 */
    WORD typeCount;           /* +0x1A */
    DWORD types[10];          /* +0x1C */
    DWORD minX, maxX;         /* +0x44 pixels at the current resolution */
    DWORD minY, maxY;         /* +0x4C */
    DWORD minWidth, maxWidth; /* +0x54, largest a multiple of 8 */
    DWORD minHeight, maxHeight; /* +0x5C */
    WORD resolution;          /* +0x64 in and kept */
    WORD opticalResolution;   /* +0x66 */
    DWORD pixelType;          /* +0x68 in and kept */
    WORD orientationBits;     /* +0x6C used with caps flag 0x400 */
    BYTE flag800;             /* +0x6E */
    DWORD extent1;            /* +0x6F */
    DWORD extent2;            /* +0x73 */
    char paperName[64];       /* +0x77 */
    WORD portPaperBits;       /* +0xB7 */
    BYTE limitRgb;            /* +0xB9 in: limit the resolution for RGB */
} OPM_DEVICE_INFO;

/* OPM_SET_AREA, and the copy each device item keeps */
typedef struct OPM_SCAN_AREA {
    OPM_BLOCK head;
    DWORD x;             /* +0x12 pixels at the area's resolution */
    DWORD y;             /* +0x16 */
    DWORD width;         /* +0x1A */
    DWORD height;        /* +0x1E */
    WORD resolution;     /* +0x22 dots per inch, 1 to 3000 */
    DWORD pixelType;     /* +0x24 IMM_PIXEL_TEXT comes back as grey */
    BYTE option[3];      /* +0x28 for SSD_CMD_SET_IMAGE_TYPE */
} OPM_SCAN_AREA;

typedef struct OPM_MAX_AREA {
    OPM_BLOCK head;
    BYTE reserved12[8];
    DWORD width;            /* +0x1A largest 8-bit grey window at the optical resolution */
    DWORD height;           /* +0x1E */
    WORD opticalResolution; /* +0x22 */
} OPM_MAX_AREA;

typedef struct OPM_COPY_REQUEST {
    OPM_BLOCK head;     /* image: in the source, out the copy */
    WORD width;         /* +0x12 */
    WORD reserved14;
    WORD height;        /* +0x16 */
    WORD reserved18;
    DWORD pixelType;    /* +0x1A IMM_PIXEL_ANY keeps the source's */
} OPM_COPY_REQUEST;

typedef struct OPM_DIB_REQUEST {
    OPM_BLOCK head;
    BYTE form;          /* +0x12 IMM_DIB_* */
    BYTE reserved13;
    BYTE flag80;        /* +0x14 */
    BYTE noCache;       /* +0x15 */
    HGLOBAL dib;        /* +0x16 out */
} OPM_DIB_REQUEST;

typedef struct OPM_IMAGE_INFO {
    OPM_BLOCK head;     /* image: 0 for the current area */
    DWORD width;        /* +0x12 as displayed */
    DWORD bytesPerLine; /* +0x16 */
    DWORD height;       /* +0x1A */
    WORD resolution;    /* +0x1E */
    DWORD pixelType;    /* +0x20 */
    DWORD orientation;  /* +0x24 RTM_ROT_* over the edit history */
} OPM_IMAGE_INFO;

typedef struct OPM_SAVE_REQUEST {
    OPM_BLOCK head;
    char path[OPM_PATH_SIZE]; /* +0x12 */
    BYTE formatRow;           /* +0x217 0 = by the extension */
} OPM_SAVE_REQUEST;

/* needs neither session nor device */
typedef struct OPM_FILE_FORMAT_REQUEST {
    DWORD status;
    DWORD code;
    WORD tag;
    DWORD image;        /* or 0 */
    WORD cursor;        /* +0x0E in and out; 0 = start, 0 again after the last */
    char extension[4];  /* +0x10 out */
    DWORD pixelType;    /* +0x14 */
} OPM_FILE_FORMAT_REQUEST;

typedef struct OPM_DISPLAY_REQUEST {
    OPM_BLOCK head;
    OPM_DISPLAY_CALLBACK callback; /* +0x12, 0 removes it */
    BYTE form;                     /* +0x16 */
} OPM_DISPLAY_REQUEST;

typedef struct OPM_ACQUIRE_REQUEST {
    OPM_BLOCK head;                /* status out: 0 or IMM_ERR_CANCELLED */
    BYTE runToEnd;                 /* +0x12 1 whole page now, 0 keep for OPM_READ_LINES */
    char path[OPM_PATH_SIZE];      /* +0x13 file written while acquiring, "" = none */
    BYTE formatRow;                /* +0x218 */
    DWORD fileValue;               /* +0x219 clients pass the resolution */
    OPM_BAND_CALLBACK bandCallback; /* +0x21D */
    BYTE bandForm;                 /* +0x221 */
    BYTE noDirectOutput;           /* +0x222 non-zero: window without the direct-output flag */
} OPM_ACQUIRE_REQUEST;

/* OPM_READ_LINES, OPM_END_READ */
typedef struct OPM_LINE_REQUEST {
    OPM_BLOCK head;      /* status out */
    DWORD linesWanted;   /* +0x12 */
    DWORD linesDelivered; /* +0x16 out */
    DWORD linesToCome;   /* +0x1A out */
    DWORD stride;        /* +0x1E the caller's line stride */
    DWORD bytesPerLine;  /* +0x22 out */
    BYTE* buffer;        /* +0x26 */
} OPM_LINE_REQUEST;

/* OPM_EDIT_IMAGE: the first 52 bytes are the image manager's edit record */
typedef struct OPM_EDIT_REQUEST {
    IMM_EDIT edit;       /* code 17 at +4, replaced by the image manager's code */
    OPM_HDEVICE device;  /* +0x34 */
    DWORD mode;          /* +0x38 OPM_EDIT_* */
    RECT* list1;         /* +0x3C */
    WORD count1;         /* +0x40 0 = no rectangles at all */
    DWORD width1;        /* +0x42 displayed frame, 0 = the device's largest window */
    DWORD height1;       /* +0x46 */
    RECT* list2;         /* +0x4A */
    WORD count2;         /* +0x4E */
    DWORD width2;        /* +0x50 in and out */
    DWORD height2;       /* +0x54 in and out */
} OPM_EDIT_REQUEST;

/* OPM_CAN_UNDO, OPM_CAN_UNDO_ALL, OPM_IS_STARTED */
typedef struct OPM_FLAG_BLOCK {
    OPM_BLOCK head;
    BYTE answer;         /* +0x12 */
} OPM_FLAG_BLOCK;

typedef struct OPM_ORIENTATION_BLOCK {
    OPM_BLOCK head;
    DWORD first;         /* +0x12 in, and the composed code out */
    DWORD second;        /* +0x16 */
} OPM_ORIENTATION_BLOCK;

/* OPM_SET_COLOR_MATCHING, OPM_GET_COLOR_MATCHING */
typedef struct OPM_COLOR_MATCHING_BLOCK {
    OPM_BLOCK head;
    DWORD flag;          /* +0x12 */
} OPM_COLOR_MATCHING_BLOCK;

/* OPM_SET_ADJUSTMENT, OPM_GET_ADJUSTMENT */
typedef struct OPM_ADJUST_BLOCK {
    OPM_BLOCK head;
    IMM_ADJUST adjust;   /* +0x12 */
} OPM_ADJUST_BLOCK;

/* OPM_EXCHANGE_VALUES */
typedef struct OPM_EXCHANGE_BLOCK {
    OPM_BLOCK head;
    DWORD value[3];      /* +0x12, +0x16, +0x1A in and out */
} OPM_EXCHANGE_BLOCK;

/* OPM_DRIVER_COMMAND: passed to the driver as its SSD_COMMAND block */
typedef struct OPM_COMMAND_BLOCK {
    OPM_BLOCK head;      /* code becomes 0x50027; device not read by drivers */
    DWORD subCode;       /* +0x12 SSD_CMD_* */
    DWORD answer;        /* +0x16 */
    HWND parent;         /* +0x1A */
    WORD version[4];     /* +0x1E */
    DWORD imageType;     /* +0x26 */
    BYTE option[3];      /* +0x2A */
    BYTE requestFlag;    /* +0x2D */
} OPM_COMMAND_BLOCK;

/* OPM_SET_TONE_TABLE, OPM_GET_TONE_TABLE */
typedef struct OPM_TONE_TABLE_BLOCK {
    OPM_BLOCK head;
    BYTE on;             /* +0x12 */
    WORD curveId;        /* +0x13 gamma times 100 */
    BYTE table[256];     /* +0x15 */
} OPM_TONE_TABLE_BLOCK;

/* OPM_GET_PAPER_SIZE, OPM_SET_PAPER_SIZE */
typedef struct OPM_PAPER_SIZE_BLOCK {
    OPM_BLOCK head;
    WORD index;          /* +0x12 */
} OPM_PAPER_SIZE_BLOCK;

/* OPM_GET_DIALOG_NAMES, OPM_SHOW_DIALOG */
typedef struct OPM_DIALOG_BLOCK {
    OPM_BLOCK head;
    HWND parent;         /* +0x12 */
    char* text;          /* +0x16 the caller's buffer, or the dialog's name */
    WORD bufferSize;     /* +0x1A */
    DWORD values[3];     /* +0x1C passed through */
} OPM_DIALOG_BLOCK;

typedef struct OPM_ERROR_TEXT_BLOCK {
    OPM_BLOCK head;
    OSU_ERROR_WORD error; /* +0x12 */
    char* buffer;        /* +0x16 */
    WORD bufferSize;     /* +0x1A */
} OPM_ERROR_TEXT_BLOCK;

typedef struct OPM_DEVICE_ERROR_BLOCK {
    OPM_BLOCK head;
    DWORD functionId;    /* +0x12 in; out: 1 when the error is the driver's device's */
    OSU_ERROR_WORD error; /* +0x16 */
    BYTE paperFault;     /* +0x1A out */
} OPM_DEVICE_ERROR_BLOCK;

/* OPM_SET_FEEDER (in: two option bytes), OPM_GET_FEEDER_STATUS (out) */
typedef struct OPM_FEEDER_BLOCK {
    OPM_BLOCK head;
    BYTE value[3];       /* +0x12 present / option 1, +0x13 status / option 2, +0x14 next sheet ready */
} OPM_FEEDER_BLOCK;

#pragma pack(pop)

VLS_SIZE_CHECK(OPM_BLOCK, 18);
VLS_OFFSET_CHECK(OPM_BLOCK, code, 4);
VLS_OFFSET_CHECK(OPM_BLOCK, tag, 8);
VLS_OFFSET_CHECK(OPM_BLOCK, image, 10);
VLS_OFFSET_CHECK(OPM_BLOCK, device, 14);

VLS_SIZE_CHECK(OPM_OPEN_SESSION_BLOCK, 24);
VLS_OFFSET_CHECK(OPM_OPEN_SESSION_BLOCK, mode, 14);
VLS_OFFSET_CHECK(OPM_OPEN_SESSION_BLOCK, progress, 0x10);
VLS_OFFSET_CHECK(OPM_OPEN_SESSION_BLOCK, progressContext, 0x14);

VLS_SIZE_CHECK(OPM_DEVICE_REQUEST, 546);
VLS_OFFSET_CHECK(OPM_DEVICE_REQUEST, sourceKind, 14);
VLS_OFFSET_CHECK(OPM_DEVICE_REQUEST, deviceId, 16);
VLS_OFFSET_CHECK(OPM_DEVICE_REQUEST, path, 20);
VLS_OFFSET_CHECK(OPM_DEVICE_REQUEST, formatRow, 0x219);
VLS_OFFSET_CHECK(OPM_DEVICE_REQUEST, device, 0x21A);
VLS_OFFSET_CHECK(OPM_DEVICE_REQUEST, colorMatching, 0x21E);

VLS_SIZE_CHECK(OPM_DEVICE_INFO, 186);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, caps, 0x12);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, lowResolution, 0x16);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, highResolution, 0x18);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, typeCount, 0x1A);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, types, 0x1C);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, minX, 0x44);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, maxX, 0x48);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, minY, 0x4C);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, maxY, 0x50);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, minWidth, 0x54);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, maxWidth, 0x58);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, minHeight, 0x5C);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, maxHeight, 0x60);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, resolution, 0x64);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, opticalResolution, 0x66);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, pixelType, 0x68);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, orientationBits, 0x6C);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, flag800, 0x6E);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, extent1, 0x6F);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, extent2, 0x73);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, paperName, 0x77);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, portPaperBits, 0xB7);
VLS_OFFSET_CHECK(OPM_DEVICE_INFO, limitRgb, 0xB9);

VLS_SIZE_CHECK(OPM_SCAN_AREA, 43);
VLS_OFFSET_CHECK(OPM_SCAN_AREA, x, 0x12);
VLS_OFFSET_CHECK(OPM_SCAN_AREA, y, 0x16);
VLS_OFFSET_CHECK(OPM_SCAN_AREA, width, 0x1A);
VLS_OFFSET_CHECK(OPM_SCAN_AREA, height, 0x1E);
VLS_OFFSET_CHECK(OPM_SCAN_AREA, resolution, 0x22);
VLS_OFFSET_CHECK(OPM_SCAN_AREA, pixelType, 0x24);
VLS_OFFSET_CHECK(OPM_SCAN_AREA, option, 0x28);

VLS_SIZE_CHECK(OPM_MAX_AREA, 36);
VLS_OFFSET_CHECK(OPM_MAX_AREA, width, 0x1A);
VLS_OFFSET_CHECK(OPM_MAX_AREA, height, 0x1E);
VLS_OFFSET_CHECK(OPM_MAX_AREA, opticalResolution, 0x22);

VLS_SIZE_CHECK(OPM_COPY_REQUEST, 30);
VLS_OFFSET_CHECK(OPM_COPY_REQUEST, width, 0x12);
VLS_OFFSET_CHECK(OPM_COPY_REQUEST, height, 0x16);
VLS_OFFSET_CHECK(OPM_COPY_REQUEST, pixelType, 0x1A);

VLS_SIZE_CHECK(OPM_DIB_REQUEST, 26);
VLS_OFFSET_CHECK(OPM_DIB_REQUEST, form, 0x12);
VLS_OFFSET_CHECK(OPM_DIB_REQUEST, flag80, 0x14);
VLS_OFFSET_CHECK(OPM_DIB_REQUEST, noCache, 0x15);
VLS_OFFSET_CHECK(OPM_DIB_REQUEST, dib, 0x16);

VLS_SIZE_CHECK(OPM_IMAGE_INFO, 40);
VLS_OFFSET_CHECK(OPM_IMAGE_INFO, width, 0x12);
VLS_OFFSET_CHECK(OPM_IMAGE_INFO, bytesPerLine, 0x16);
VLS_OFFSET_CHECK(OPM_IMAGE_INFO, height, 0x1A);
VLS_OFFSET_CHECK(OPM_IMAGE_INFO, resolution, 0x1E);
VLS_OFFSET_CHECK(OPM_IMAGE_INFO, pixelType, 0x20);
VLS_OFFSET_CHECK(OPM_IMAGE_INFO, orientation, 0x24);

VLS_SIZE_CHECK(OPM_SAVE_REQUEST, 536);
VLS_OFFSET_CHECK(OPM_SAVE_REQUEST, path, 0x12);
VLS_OFFSET_CHECK(OPM_SAVE_REQUEST, formatRow, 0x217);

VLS_SIZE_CHECK(OPM_FILE_FORMAT_REQUEST, 24);
VLS_OFFSET_CHECK(OPM_FILE_FORMAT_REQUEST, image, 10);
VLS_OFFSET_CHECK(OPM_FILE_FORMAT_REQUEST, cursor, 0x0E);
VLS_OFFSET_CHECK(OPM_FILE_FORMAT_REQUEST, extension, 0x10);
VLS_OFFSET_CHECK(OPM_FILE_FORMAT_REQUEST, pixelType, 0x14);

VLS_SIZE_CHECK(OPM_DISPLAY_REQUEST, 23);
VLS_OFFSET_CHECK(OPM_DISPLAY_REQUEST, callback, 0x12);
VLS_OFFSET_CHECK(OPM_DISPLAY_REQUEST, form, 0x16);

VLS_SIZE_CHECK(OPM_ACQUIRE_REQUEST, 547);
VLS_OFFSET_CHECK(OPM_ACQUIRE_REQUEST, runToEnd, 0x12);
VLS_OFFSET_CHECK(OPM_ACQUIRE_REQUEST, path, 0x13);
VLS_OFFSET_CHECK(OPM_ACQUIRE_REQUEST, formatRow, 0x218);
VLS_OFFSET_CHECK(OPM_ACQUIRE_REQUEST, fileValue, 0x219);
VLS_OFFSET_CHECK(OPM_ACQUIRE_REQUEST, bandCallback, 0x21D);
VLS_OFFSET_CHECK(OPM_ACQUIRE_REQUEST, bandForm, 0x221);
VLS_OFFSET_CHECK(OPM_ACQUIRE_REQUEST, noDirectOutput, 0x222);

VLS_SIZE_CHECK(OPM_LINE_REQUEST, 42);
VLS_OFFSET_CHECK(OPM_LINE_REQUEST, linesWanted, 0x12);
VLS_OFFSET_CHECK(OPM_LINE_REQUEST, linesDelivered, 0x16);
VLS_OFFSET_CHECK(OPM_LINE_REQUEST, linesToCome, 0x1A);
VLS_OFFSET_CHECK(OPM_LINE_REQUEST, stride, 0x1E);
VLS_OFFSET_CHECK(OPM_LINE_REQUEST, bytesPerLine, 0x22);
VLS_OFFSET_CHECK(OPM_LINE_REQUEST, buffer, 0x26);

VLS_SIZE_CHECK(OPM_EDIT_REQUEST, 88);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, device, 0x34);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, mode, 0x38);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, list1, 0x3C);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, count1, 0x40);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, width1, 0x42);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, height1, 0x46);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, list2, 0x4A);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, count2, 0x4E);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, width2, 0x50);
VLS_OFFSET_CHECK(OPM_EDIT_REQUEST, height2, 0x54);

VLS_SIZE_CHECK(OPM_FLAG_BLOCK, 19);
VLS_OFFSET_CHECK(OPM_FLAG_BLOCK, answer, 0x12);
VLS_SIZE_CHECK(OPM_ORIENTATION_BLOCK, 26);
VLS_OFFSET_CHECK(OPM_ORIENTATION_BLOCK, first, 0x12);
VLS_OFFSET_CHECK(OPM_ORIENTATION_BLOCK, second, 0x16);
VLS_SIZE_CHECK(OPM_COLOR_MATCHING_BLOCK, 22);
VLS_OFFSET_CHECK(OPM_COLOR_MATCHING_BLOCK, flag, 0x12);
VLS_SIZE_CHECK(OPM_ADJUST_BLOCK, 38);
VLS_OFFSET_CHECK(OPM_ADJUST_BLOCK, adjust, 0x12);

VLS_SIZE_CHECK(OPM_EXCHANGE_BLOCK, 30);
VLS_OFFSET_CHECK(OPM_EXCHANGE_BLOCK, value, 0x12);
VLS_SIZE_CHECK(OPM_COMMAND_BLOCK, 46);
VLS_OFFSET_CHECK(OPM_COMMAND_BLOCK, subCode, 0x12);
VLS_OFFSET_CHECK(OPM_COMMAND_BLOCK, answer, 0x16);
VLS_OFFSET_CHECK(OPM_COMMAND_BLOCK, parent, 0x1A);
VLS_OFFSET_CHECK(OPM_COMMAND_BLOCK, version, 0x1E);
VLS_OFFSET_CHECK(OPM_COMMAND_BLOCK, imageType, 0x26);
VLS_OFFSET_CHECK(OPM_COMMAND_BLOCK, option, 0x2A);
VLS_OFFSET_CHECK(OPM_COMMAND_BLOCK, requestFlag, 0x2D);
VLS_SIZE_CHECK(OPM_TONE_TABLE_BLOCK, 277);
VLS_OFFSET_CHECK(OPM_TONE_TABLE_BLOCK, on, 0x12);
VLS_OFFSET_CHECK(OPM_TONE_TABLE_BLOCK, curveId, 0x13);
VLS_OFFSET_CHECK(OPM_TONE_TABLE_BLOCK, table, 0x15);
VLS_SIZE_CHECK(OPM_PAPER_SIZE_BLOCK, 20);
VLS_OFFSET_CHECK(OPM_PAPER_SIZE_BLOCK, index, 0x12);
VLS_SIZE_CHECK(OPM_DIALOG_BLOCK, 40);
VLS_OFFSET_CHECK(OPM_DIALOG_BLOCK, parent, 0x12);
VLS_OFFSET_CHECK(OPM_DIALOG_BLOCK, text, 0x16);
VLS_OFFSET_CHECK(OPM_DIALOG_BLOCK, bufferSize, 0x1A);
VLS_OFFSET_CHECK(OPM_DIALOG_BLOCK, values, 0x1C);
VLS_SIZE_CHECK(OPM_ERROR_TEXT_BLOCK, 28);
VLS_OFFSET_CHECK(OPM_ERROR_TEXT_BLOCK, error, 0x12);
VLS_OFFSET_CHECK(OPM_ERROR_TEXT_BLOCK, buffer, 0x16);
VLS_OFFSET_CHECK(OPM_ERROR_TEXT_BLOCK, bufferSize, 0x1A);
VLS_SIZE_CHECK(OPM_DEVICE_ERROR_BLOCK, 27);
VLS_OFFSET_CHECK(OPM_DEVICE_ERROR_BLOCK, functionId, 0x12);
VLS_OFFSET_CHECK(OPM_DEVICE_ERROR_BLOCK, error, 0x16);
VLS_OFFSET_CHECK(OPM_DEVICE_ERROR_BLOCK, paperFault, 0x1A);
VLS_SIZE_CHECK(OPM_FEEDER_BLOCK, 21);
VLS_OFFSET_CHECK(OPM_FEEDER_BLOCK, value, 0x12);

/* ---- the entry (ordinal 2) ---- */
#ifdef __cplusplus
extern "C" {
#endif

/* session: the address of the caller's session word; block: an OPM_* block. */
OSU_ERROR_WORD VLSAPI opm_Entry(OPM_HSESSION* session, void* block);

#ifdef __cplusplus
}
#endif

typedef OSU_ERROR_WORD(VLSAPI* OPM_ENTRY_PROC)(OPM_HSESSION* session, void* block);

#endif
