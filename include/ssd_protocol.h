/* The driver protocol: the one entry every scanner driver exports, its
 * message codes, blocks, commands, records and error words.  All blocks
 * are packed, little-endian, and start with the 14-byte head that the
 * operation, image-manager and line-transformation blocks share. */
#ifndef SSD_PROTOCOL_H
#define SSD_PROTOCOL_H

#include "vls_base.h"
#include "opm_callbacks.h"


/* ---- message codes (the same numbers name configuration records; the two
 * uses never meet) ---- */
enum {
    /* The numbers are sparse: 0x50003 and 0x5002a to 0x5002f, for example, belong to no message,
       so a code inside the range still has to be looked up. A new code also needs a row in
       SSD_MESSAGES, and SSD_LAST_CODE has to rise if the code lies beyond it. */
    SSD_OPEN = 0x50001,
    SSD_CLOSE = 0x50002,
    SSD_SET_WINDOW = 0x50004,
    SSD_SET_FEEDER = 0x50005,
    SSD_START = 0x50006,
    SSD_STOP = 0x5000a,
    SSD_SHOW_DIALOG = 0x5000b,
    SSD_GET_WINDOW = 0x5000e,
    SSD_GET_FEEDER_STATUS = 0x5000f,
    SSD_READ = 0x50010,
    SSD_GET_CAPS = 0x50016,
    SSD_GET_MAX_WINDOW = 0x50017,
    SSD_GET_MIN_WINDOW = 0x50018,
    SSD_GET_RESOLUTIONS = 0x50019,
    SSD_GET_DIALOG_NAMES = 0x5001a,
    SSD_GET_ERROR_TEXT = 0x5001b,
    SSD_IS_CONNECTED = 0x5001e,
    SSD_SET_OPTION = 0x5001f,
    SSD_END_JOB = 0x50020,
    SSD_END_SCAN_JOB = 0x50021,
    SSD_GET_RESOLUTION_LIMIT = 0x50022,
    SSD_APPLY_TONE = 0x50023,
    SSD_SET_ROTATED = 0x50024,
    SSD_SET_RAW = 0x50025,
    SSD_EXCHANGE_VALUES = 0x50026,
    SSD_COMMAND = 0x50027,
    SSD_SET_TONE_TABLE = 0x50028,
    SSD_GET_PAGE_SIZE = 0x50029,
    SSD_GET_TONE_TABLE = 0x50030,
    SSD_GET_PAPER_SIZE = 0x50031,
    SSD_SET_PAPER_SIZE = 0x50032,
    SSD_ERROR_CLASS = 0x50033
};

/* Both bounds are inclusive and equal SSD_OPEN and SSD_ERROR_CLASS. An array indexed by code minus
   SSD_FIRST_CODE needs 0x33, that is 51, entries, some of them for unassigned codes. The u suffix
   keeps comparisons with a DWORD code unsigned. */
#define SSD_FIRST_CODE 0x50001u
#define SSD_LAST_CODE 0x50033u

/* sender tags at offset 8 */
enum { SSD_TAG_NONE = 0, SSD_TAG_IMM = 3 };

/* ---- driver commands (SSD_COMMAND, sub-code at +0x12) ---- */
enum {
    /* The numbers 100 to 103 are used again by the device kinds below. A sub-code travels in
       subCode and a device kind comes back as the reply to one sub-code, so the value alone does
       not tell which is meant. */
    SSD_CMD_RESET_SETTINGS = 100,
    SSD_CMD_END_SESSION = 101,
    SSD_CMD_GET_PAPER_STATUS = 102,
    SSD_CMD_GET_DEVICE_KIND = 103,
    SSD_CMD_GET_PORT = 104,
    SSD_CMD_CONNECT = 105,
    SSD_CMD_DISCONNECT = 106,
    SSD_CMD_GET_VERSION = 107,
    SSD_CMD_GET_1284_MODE = 108,
    SSD_CMD_NONE_109 = 109, /* answers 0, does nothing */
    SSD_CMD_CHECK_CALIBRATION = 110,
    SSD_CMD_SET_IMAGE_TYPE = 111,
    SSD_CMD_LIMIT_RESOLUTION = 112,
    SSD_CMD_GET_TEXT_PROCESSING = 113
};

/* answers of SSD_CMD_GET_DEVICE_KIND */
enum {
    /* These values have a meaning only as the reply to SSD_CMD_GET_DEVICE_KIND; they are plain
       numbers to compare with ==, not bits to mask. */
    SSD_DEVICE_KIND_FILE = 100,
    SSD_DEVICE_KIND_101 = 101,
    SSD_DEVICE_KIND_102 = 102,
    SSD_DEVICE_KIND_SHEETFED = 103
};

/* bits of SSD_CMD_GET_PAPER_STATUS */
enum {
    /* The bits can occur together, so test each with a mask: an answer of 0x06 has
       SSD_PAPER_IN_POSITION and SSD_PAPER_STATUS_04 set and would fail a comparison with either
       one. */
    SSD_PAPER_STATUS_01 = 0x01,
    SSD_PAPER_IN_POSITION = 0x02,
    SSD_PAPER_STATUS_04 = 0x04,
    SSD_PAPER_STATUS_08 = 0x08
};

#define SSD_IMAGE_TYPE_TEXT 8 /* SSD_CMD_SET_IMAGE_TYPE */

/* ---- data kinds (SSD_WINDOW +0x23) and capability flags ---- */
enum {
    /* Kinds are consecutive numbers, while the capability flags below are bits. The flag of kind k
       is 1 << (k - 1): SSD_KIND_COLOUR is 3 and gives 0x004, SSD_KIND_FIFTH is 5 and gives 0x010.
       Keep both lists in step, and never test a kind against the flags directly. */
    SSD_KIND_BW = 1,
    SSD_KIND_GREY = 2,
    SSD_KIND_COLOUR = 3,
    SSD_KIND_FOURTH = 4,
    SSD_KIND_FIFTH = 5 /* offered as palette by the operation manager */
};

enum {
    /* The first five flags follow the order of the SSD_KIND_* values. Bit 5 (0x020) has no name
       here, so the flags above it do not continue the kind sequence. */
    SSD_CAPS_BW = 0x001,
    SSD_CAPS_GREY = 0x002,
    SSD_CAPS_COLOUR = 0x004,
    SSD_CAPS_FOURTH = 0x008,
    SSD_CAPS_FIFTH = 0x010,
    SSD_CAPS_ABOVE_OPTICAL = 0x040, /* resolutions above the optical one */
    SSD_CAPS_BIT7 = 0x080,
    SSD_CAPS_BIT8 = 0x100,
    SSD_CAPS_BIT9 = 0x200,
    SSD_CAPS_BIT10 = 0x400, /* read by the operation manager only */
    SSD_CAPS_BIT11 = 0x800
};

/* port and paper bits (SSD_CAPS +0x8a) */
enum {
    /* Port modes and paper handling share one WORD, so mask before comparing: 0x0A means
       SSD_PORT_MODE2 together with SSD_PAPER_AUTO_WIDTH. */
    SSD_PORT_MODE1 = 0x01,
    SSD_PORT_MODE2 = 0x02,
    SSD_PORT_MODE3 = 0x04,
    SSD_PAPER_AUTO_WIDTH = 0x08,
    SSD_PAPER_FIXED_WIDTH = 0x10
};

/* A bit-depth mask has bit i set when depth SSD_DEPTHS[i] is offered. */
#define SSD_DEPTH_COUNT 11
/* The position in this list is part of the protocol, because the masks in SSD_CAPS refer to it.
   Depths 8 and 24 stand at positions 2 and 6, so a device offering both reports 0x44. Inserting or
   reordering a depth would change the meaning of masks that drivers already report; a new one can
   only go at the end, with SSD_DEPTH_COUNT raised. It is a macro so that C code can use the same
   list as an initialiser. */
#define SSD_DEPTH_LIST {1, 4, 8, 10, 12, 16, 24, 30, 32, 36, 48}

/* ---- error codes (module 0 and module 32) ---- */
enum {
    /* A code is only one part of an error word and is not unique on its own: 0x8002 is the device
       in use here, but SCSI_CODE_BUSY in the SCSI library. The values from 0x8000 up turn negative
       in a signed 16-bit variable, so hold codes in a WORD or wider. */
    SSD_ERR_NO_CONTEXT = 28,
    SSD_ERR_TOO_MANY_LINES = 30,
    SSD_ERR_ALREADY_OPEN = 43,
    SSD_ERR_NO_MEMORY = 44,
    SSD_ERR_BAD_PARAMETER = 46,
    SSD_ERR_NOT_CONNECTED = 49,
    SSD_ERR_BAD_MODE = 51,
    SSD_ERR_NOT_STARTED = 52,
    SSD_ERR_ALREADY_STARTED = 53,
    SSD_ERR_BUFFER_TOO_SMALL = 54,
    SSD_ERR_UNKNOWN_DIALOG = 55,
    SSD_ERR_NO_SIZE = 56,
    SSD_ERR_NO_WINDOW = 57,
    SSD_ERR_WINDOW_TOO_LONG = 58,
    SSD_ERR_BAD_KIND = 62,
    SSD_ERR_LINE_TOO_LONG = 63,
    SSD_ERR_WINDOW_UNREACHABLE = 64,
    SSD_ERR_DEVICE_IN_USE = 0x8002,
    SSD_ERR_BAD_BLOCK = 0x8004,
    SSD_ERR_LINE_BUFFER = 0x8005,
    SSD_ERR_FILE_FORMAT = 0x8017,
    SSD_ERR_FILE_OPEN = 0x8018,
    SSD_ERR_FILE_MISSING = 0x8019,
    SSD_ERR_FILE_ACCESS = 0x801A,
    SSD_ERR_FILE_RESOLUTION = 0x801B,
    SSD_ERR_FILE_PALETTE = 0x801C,
    SSD_ERR_FILE_SEEK = 0x801D,
    SSD_ERR_FILE_READ = 0x801E,
    SSD_ERR_NO_HELP = 0x8020,
    SSD_ERR_PORT_BUSY = 0x8022,
    SSD_ERR_PORT_OPEN_FAILED = 0x8023
};

/* ---- function ids of the message handlers; each driver keeps the ids of
 * its inner steps to itself ---- */
enum {
    /* These ids do not run in the order of the message codes: SSD_START is followed here by
       SSD_READ, and SSD_STOP comes much later. Map by name, never by an offset from the message
       code. Since id 76 serves three messages, an id alone does not always identify the message
       that failed. */
    SSD_FID_OPEN = 70,
    SSD_FID_CLOSE = 71,
    SSD_FID_GET_CAPS = 72,
    SSD_FID_START = 73,
    SSD_FID_READ = 74,
    SSD_FID_SET_WINDOW = 75,
    SSD_FID_GET_WINDOW = 76, /* also SSD_IS_CONNECTED, SSD_SET_OPTION */
    SSD_FID_GET_MAX_WINDOW = 77,
    SSD_FID_GET_MIN_WINDOW = 78,
    SSD_FID_SET_FEEDER = 79,
    SSD_FID_GET_FEEDER_STATUS = 80,
    SSD_FID_GET_RESOLUTIONS = 81,
    SSD_FID_STOP = 82,
    SSD_FID_GET_DIALOG_NAMES = 83,
    SSD_FID_SHOW_DIALOG = 84,
    SSD_FID_DEVICE = 128 /* the scanner command library's codes, passed on */
};

/* ---- blocks ---- */
#pragma pack(push, 1)

typedef struct SSD_BLOCK {
    /* The head takes 4 + 4 + 2 + 4 = 14 bytes. Without the one-byte packing, image would move from
       offset 10 to 12 and the head would grow to 16, shifting every field that follows in the
       larger blocks. Each block has this head as its first member, so a pointer to any block can
       be passed as SSD_BLOCK* and cast back once code is known. */
    DWORD status; /* callers set 0; drivers never read it */
    DWORD code;
    WORD tag;     /* sender tag; no driver reads offsets 8 to 13 */
    DWORD image;  /* image handle; not read by drivers */
} SSD_BLOCK;

typedef struct SSD_WINDOW {
    /* The same layout serves setting the window, reading it back and asking for its largest and
       smallest form; head.code tells which. */
    SSD_BLOCK head;
    /* Position and size are in pixels, so they mean something only together with the resolutions
       below. Doubling xResolution without doubling x and width halves the physical offset and
       width of the window. */
    DWORD x; /* pixels at the x resolution */
    DWORD y; /* pixels at the y resolution */
    DWORD width;
    DWORD height; /* lines */
    BYTE paperLimit; /* SSD_GET_MAX_WINDOW: 0 paper size, else whole device */
    /* The single byte before it puts this WORD at the odd offset 0x1f, and yResolution at 0x21.
       Access through the packed struct is fine, but a plain WORD pointer to such a field would be
       misaligned. */
    WORD xResolution;
    WORD yResolution;
    BYTE kind; /* SSD_KIND_* */
    /* With width this fixes the line length, as ssd_bytes_per_line computes it: 24 bits at 100
       pixels give 300 bytes. */
    BYTE bitsPerPixel;
    BYTE deviceTone;
    DWORD colourMatching;
} SSD_WINDOW;

typedef struct SSD_CAPS {
    SSD_BLOCK head;
    WORD capsVersion;
    WORD capsRevision;
    WORD firmwareMajor;
    WORD firmwareMinor;
    /* Read these together with SSD_CAPS_ABOVE_OPTICAL in flags: when that bit is set, the optical
       resolution is not the upper limit of what is offered. */
    WORD opticalXResolution;
    WORD opticalYResolution;
    DWORD flags; /* SSD_CAPS_* */
    DWORD value1E;
    /* One depth mask for each kind other than black and white, indexed by SSD_DEPTHS. A greyDepths
       of 0x0006 has bits 1 and 2 set and so offers 4 and 8 bits. Eleven depths fit in the 16 bits
       of a WORD. */
    WORD greyDepths;
    WORD colourDepths;
    WORD fourthDepths;
    WORD fifthDepths;
    WORD portId;
    WORD target;
    WORD lun;
    BYTE reserved30[16];
    DWORD extent1;
    DWORD extent2;
    WORD orientation;
    /* The text lies inside the block, not behind a pointer, so the caller has nothing to release.
       Its 64 bytes run from 0x4a up to 0x8a, where portPaperBits begins; another length would move
       that field. */
    char paperName[64];
    WORD portPaperBits; /* SSD_PORT_*, SSD_PAPER_* */
} SSD_CAPS;

typedef struct SSD_OPEN_BLOCK {
    SSD_BLOCK head;
    DWORD deviceId;
    /* The two LPT values lie far above the ten adapters that SCSI_MAX_ADAPTERS covers, so one
       field can name either a parallel port or a SCSI adapter. */
    DWORD adapter; /* 1001 = LPT1, 1002 = LPT2 */
    WORD target;
    WORD lun;
    WORD versionMajor; /* out */
    WORD versionMinor; /* out */
    /* For the file source this DWORD carries a pointer, which fits only where pointers are 32 bits
       wide. The caller has to keep the path string valid at least for the duration of the call. */
    DWORD callerValue; /* file source: pointer to the image file path */
    BYTE callerByte;   /* file source: format row */
} SSD_OPEN_BLOCK;

typedef struct SSD_FEEDER_BLOCK {
    SSD_BLOCK head;
    /* The block goes both ways: SSD_GET_FEEDER_STATUS reads the feeder with it and SSD_SET_FEEDER
       sends options with it. The status bytes therefore have to be read according to head.code. */
    BYTE present;
    BYTE status[4]; /* SSD_SET_FEEDER: status[1] 0, status[2..3] options */
} SSD_FEEDER_BLOCK;

typedef struct SSD_START_BLOCK {
    SSD_BLOCK head;
    /* The line geometry of the scan stands here in bytes, pixels and lines. bytesPerLine matters
       again later, because SSD_READ has to carry the same value as the driver holds. */
    DWORD totalBytes;
    DWORD bytesPerLine;
    DWORD pixelsPerLine;
    DWORD lines;
    /* The callback and progressContext belong together. The context is a DWORD, so a pointer can
       be passed through it only in a 32-bit process. */
    OPM_PROGRESS_CALLBACK progress;
    DWORD progressContext;
} SSD_START_BLOCK;

typedef struct SSD_READ_BLOCK {
    SSD_BLOCK head;
    /* A full delivery takes bytesPerLine times linesWanted bytes of the caller's buffer: 300 bytes
       per line and 16 lines need 4800. The block carries no separate buffer size, so the caller
       must make that product fit. */
    BYTE* buffer;
    DWORD bytesPerLine; /* must equal the driver's */
    DWORD linesWanted;
    /* Kept apart from linesWanted because the two may differ. Advance the buffer and the line
       count by this value, not by the number asked for. */
    DWORD linesDelivered;
    DWORD linesRemaining;
    DWORD totalLines;
    BYTE stopped;
} SSD_READ_BLOCK;

typedef struct SSD_DIALOG_BLOCK {
    SSD_BLOCK head;
    HWND parent;
    /* The direction depends on the message: SSD_SHOW_DIALOG takes a name from it, while
       SSD_GET_DIALOG_NAMES writes to it. Only in the second case does it have to be writable
       memory of bufferSize bytes. */
    char* text; /* dialog name, or the caller's buffer for the names */
    WORD bufferSize;
    BYTE passThrough[12];
} SSD_DIALOG_BLOCK;

typedef struct SSD_RESOLUTION_LIST {
    SSD_BLOCK head;
    WORD count;
    /* The pointer leads into the driver's memory, so the caller must neither write to it nor free
       it, and should copy the values if they are needed after the driver is unloaded. */
    const WORD* list; /* the driver's own, ended by 0 */
} SSD_RESOLUTION_LIST;

typedef struct SSD_ERROR_TEXT_BLOCK {
    SSD_BLOCK head;
    /* The word takes the four bytes from 0x0e to 0x11, and the reserved bytes after it bring
       buffer to 0x16. The caller supplies both the error to be described and the memory for the
       text. */
    OSU_ERROR_WORD error;
    BYTE reserved12[4];
    char* buffer;
    WORD bufferSize;
    BYTE reserved1C[4];
} SSD_ERROR_TEXT_BLOCK;

typedef struct SSD_TONE_BAND {
    SSD_BLOCK head;
    /* This is not an SSD_KIND_* value: grey is 1 here but SSD_KIND_GREY is 2, and only colour is 3
       in both. Passing the kind of a window straight through would mark grey data wrongly. */
    DWORD pixelKind; /* 1 grey, 3 interleaved RGB */
    DWORD pixelsPerLine;
    DWORD lines;
    /* The distance in bytes from one line to the next, given separately from the pixel count so
       that lines may carry padding: line i starts at data + i * stride. */
    DWORD stride;
    BYTE* data;
} SSD_TONE_BAND;

typedef struct SSD_COMMAND_BLOCK {
    SSD_BLOCK head;
    DWORD deviceItem; /* not read by drivers */
    /* One block of 46 bytes serves all commands, and this field decides which of the fields below
       count. It is a second level of dispatch, read only when head.code is SSD_COMMAND. */
    DWORD subCode;    /* SSD_CMD_* */
    DWORD answer;
    HWND parent;
    WORD version[4];
    DWORD imageType;
    BYTE option[3];
    BYTE requestFlag;
} SSD_COMMAND_BLOCK;

typedef struct SSD_TONE_TABLE {
    SSD_BLOCK head;
    BYTE on;
    /* An integer with two implied decimals: 180 stands for a gamma of 1.8. It stands at the odd
       offset 0x0f, after the single byte on. */
    WORD curveId; /* gamma times 100 */
    /* One output byte for each 8-bit input value, so any BYTE is a valid index. The table is part
       of the block, which is why this is the largest block of the protocol at 14 + 1 + 2 + 256 =
       273 bytes. */
    BYTE table[256];
} SSD_TONE_TABLE;

typedef struct SSD_ERROR_CLASS_BLOCK {
    /* For this message the entry returns 0 or 1 instead of an error word, so a shared check that
       treats nonzero as failure must leave it out. */
    SSD_BLOCK head;
    DWORD functionId;
    OSU_ERROR_WORD error;
    BYTE paperFault; /* out */
} SSD_ERROR_CLASS_BLOCK;

typedef struct SSD_PAPER_SIZE_BLOCK {
    SSD_BLOCK head;
    WORD index;
} SSD_PAPER_SIZE_BLOCK;

typedef struct SSD_EXCHANGE_BLOCK {
    SSD_BLOCK head;
    DWORD value[3];
} SSD_EXCHANGE_BLOCK;

typedef struct SSD_PAGE_SIZE_BLOCK {
    SSD_BLOCK head;
    DWORD width;
    DWORD lines;
} SSD_PAGE_SIZE_BLOCK;

typedef struct SSD_END_JOB_BLOCK {
    SSD_BLOCK head;
    /* SSD_END_JOB sends these four extra bytes and so 18 in all, while SSD_END_SCAN_JOB sends the
       bare 14-byte head. The two blocks are not interchangeable. */
    DWORD zero;
} SSD_END_JOB_BLOCK;

/* SSD_SET_ROTATED, SSD_GET_RESOLUTION_LIMIT */
typedef struct SSD_VALUE_BLOCK {
    SSD_BLOCK head;
    BYTE value;
} SSD_VALUE_BLOCK;

/* SSD_SET_OPTION */
typedef struct SSD_OPTION_BLOCK {
    SSD_BLOCK head;
    /* Five bytes separate the head from the value, which therefore lies at 0x13 and not at 0x0e as
       in SSD_VALUE_BLOCK. Passing one block for the other would make the driver read the wrong
       byte. */
    BYTE reserved0E[5];
    BYTE value;
} SSD_OPTION_BLOCK;

#pragma pack(pop)

/* The checks pin down the layout that callers and drivers, built separately, must agree on.
   Changing a field means a change of protocol, not just of this header. Blocks that hold pointers
   or handles reach their sizes only with 4-byte pointers: SSD_READ_BLOCK is 14 + 4 + 5 * 4 + 1 =
   39. */
VLS_SIZE_CHECK(SSD_BLOCK, 14);
VLS_OFFSET_CHECK(SSD_BLOCK, code, 4);
VLS_OFFSET_CHECK(SSD_BLOCK, tag, 8);
VLS_OFFSET_CHECK(SSD_BLOCK, image, 10);

VLS_SIZE_CHECK(SSD_WINDOW, 42);
VLS_OFFSET_CHECK(SSD_WINDOW, x, 0x0e);
VLS_OFFSET_CHECK(SSD_WINDOW, y, 0x12);
VLS_OFFSET_CHECK(SSD_WINDOW, width, 0x16);
VLS_OFFSET_CHECK(SSD_WINDOW, height, 0x1a);
VLS_OFFSET_CHECK(SSD_WINDOW, paperLimit, 0x1e);
VLS_OFFSET_CHECK(SSD_WINDOW, xResolution, 0x1f);
VLS_OFFSET_CHECK(SSD_WINDOW, yResolution, 0x21);
VLS_OFFSET_CHECK(SSD_WINDOW, kind, 0x23);
VLS_OFFSET_CHECK(SSD_WINDOW, bitsPerPixel, 0x24);
VLS_OFFSET_CHECK(SSD_WINDOW, deviceTone, 0x25);
VLS_OFFSET_CHECK(SSD_WINDOW, colourMatching, 0x26);

VLS_SIZE_CHECK(SSD_CAPS, 140);
VLS_OFFSET_CHECK(SSD_CAPS, capsVersion, 0x0e);
VLS_OFFSET_CHECK(SSD_CAPS, capsRevision, 0x10);
VLS_OFFSET_CHECK(SSD_CAPS, firmwareMajor, 0x12);
VLS_OFFSET_CHECK(SSD_CAPS, firmwareMinor, 0x14);
VLS_OFFSET_CHECK(SSD_CAPS, opticalXResolution, 0x16);
VLS_OFFSET_CHECK(SSD_CAPS, opticalYResolution, 0x18);
VLS_OFFSET_CHECK(SSD_CAPS, flags, 0x1a);
VLS_OFFSET_CHECK(SSD_CAPS, value1E, 0x1e);
VLS_OFFSET_CHECK(SSD_CAPS, greyDepths, 0x22);
VLS_OFFSET_CHECK(SSD_CAPS, colourDepths, 0x24);
VLS_OFFSET_CHECK(SSD_CAPS, fourthDepths, 0x26);
VLS_OFFSET_CHECK(SSD_CAPS, fifthDepths, 0x28);
VLS_OFFSET_CHECK(SSD_CAPS, portId, 0x2a);
VLS_OFFSET_CHECK(SSD_CAPS, target, 0x2c);
VLS_OFFSET_CHECK(SSD_CAPS, lun, 0x2e);
VLS_OFFSET_CHECK(SSD_CAPS, reserved30, 0x30);
VLS_OFFSET_CHECK(SSD_CAPS, extent1, 0x40);
VLS_OFFSET_CHECK(SSD_CAPS, extent2, 0x44);
VLS_OFFSET_CHECK(SSD_CAPS, orientation, 0x48);
VLS_OFFSET_CHECK(SSD_CAPS, paperName, 0x4a);
VLS_OFFSET_CHECK(SSD_CAPS, portPaperBits, 0x8a);

VLS_SIZE_CHECK(SSD_OPEN_BLOCK, 35);
VLS_OFFSET_CHECK(SSD_OPEN_BLOCK, deviceId, 0x0e);
VLS_OFFSET_CHECK(SSD_OPEN_BLOCK, adapter, 0x12);
VLS_OFFSET_CHECK(SSD_OPEN_BLOCK, target, 0x16);
VLS_OFFSET_CHECK(SSD_OPEN_BLOCK, lun, 0x18);
VLS_OFFSET_CHECK(SSD_OPEN_BLOCK, versionMajor, 0x1a);
VLS_OFFSET_CHECK(SSD_OPEN_BLOCK, versionMinor, 0x1c);
VLS_OFFSET_CHECK(SSD_OPEN_BLOCK, callerValue, 0x1e);
VLS_OFFSET_CHECK(SSD_OPEN_BLOCK, callerByte, 0x22);

VLS_SIZE_CHECK(SSD_FEEDER_BLOCK, 19);
VLS_OFFSET_CHECK(SSD_FEEDER_BLOCK, present, 0x0e);
VLS_OFFSET_CHECK(SSD_FEEDER_BLOCK, status, 0x0f);

VLS_SIZE_CHECK(SSD_START_BLOCK, 38);
VLS_OFFSET_CHECK(SSD_START_BLOCK, totalBytes, 0x0e);
VLS_OFFSET_CHECK(SSD_START_BLOCK, bytesPerLine, 0x12);
VLS_OFFSET_CHECK(SSD_START_BLOCK, pixelsPerLine, 0x16);
VLS_OFFSET_CHECK(SSD_START_BLOCK, lines, 0x1a);
VLS_OFFSET_CHECK(SSD_START_BLOCK, progress, 0x1e);
VLS_OFFSET_CHECK(SSD_START_BLOCK, progressContext, 0x22);

VLS_SIZE_CHECK(SSD_READ_BLOCK, 39);
VLS_OFFSET_CHECK(SSD_READ_BLOCK, buffer, 0x0e);
VLS_OFFSET_CHECK(SSD_READ_BLOCK, bytesPerLine, 0x12);
VLS_OFFSET_CHECK(SSD_READ_BLOCK, linesWanted, 0x16);
VLS_OFFSET_CHECK(SSD_READ_BLOCK, linesDelivered, 0x1a);
VLS_OFFSET_CHECK(SSD_READ_BLOCK, linesRemaining, 0x1e);
VLS_OFFSET_CHECK(SSD_READ_BLOCK, totalLines, 0x22);
VLS_OFFSET_CHECK(SSD_READ_BLOCK, stopped, 0x26);

VLS_SIZE_CHECK(SSD_DIALOG_BLOCK, 36);
VLS_OFFSET_CHECK(SSD_DIALOG_BLOCK, parent, 0x0e);
VLS_OFFSET_CHECK(SSD_DIALOG_BLOCK, text, 0x12);
VLS_OFFSET_CHECK(SSD_DIALOG_BLOCK, bufferSize, 0x16);
VLS_OFFSET_CHECK(SSD_DIALOG_BLOCK, passThrough, 0x18);

VLS_SIZE_CHECK(SSD_RESOLUTION_LIST, 20);
VLS_OFFSET_CHECK(SSD_RESOLUTION_LIST, count, 0x0e);
VLS_OFFSET_CHECK(SSD_RESOLUTION_LIST, list, 0x10);

VLS_SIZE_CHECK(SSD_ERROR_TEXT_BLOCK, 32);
VLS_OFFSET_CHECK(SSD_ERROR_TEXT_BLOCK, error, 0x0e);
VLS_OFFSET_CHECK(SSD_ERROR_TEXT_BLOCK, buffer, 0x16);
VLS_OFFSET_CHECK(SSD_ERROR_TEXT_BLOCK, bufferSize, 0x1a);

VLS_SIZE_CHECK(SSD_TONE_BAND, 34);
VLS_OFFSET_CHECK(SSD_TONE_BAND, pixelKind, 0x0e);
VLS_OFFSET_CHECK(SSD_TONE_BAND, pixelsPerLine, 0x12);
VLS_OFFSET_CHECK(SSD_TONE_BAND, lines, 0x16);
VLS_OFFSET_CHECK(SSD_TONE_BAND, stride, 0x1a);
VLS_OFFSET_CHECK(SSD_TONE_BAND, data, 0x1e);

VLS_SIZE_CHECK(SSD_COMMAND_BLOCK, 46);
VLS_OFFSET_CHECK(SSD_COMMAND_BLOCK, deviceItem, 0x0e);
VLS_OFFSET_CHECK(SSD_COMMAND_BLOCK, subCode, 0x12);
VLS_OFFSET_CHECK(SSD_COMMAND_BLOCK, answer, 0x16);
VLS_OFFSET_CHECK(SSD_COMMAND_BLOCK, parent, 0x1a);
VLS_OFFSET_CHECK(SSD_COMMAND_BLOCK, version, 0x1e);
VLS_OFFSET_CHECK(SSD_COMMAND_BLOCK, imageType, 0x26);
VLS_OFFSET_CHECK(SSD_COMMAND_BLOCK, option, 0x2a);
VLS_OFFSET_CHECK(SSD_COMMAND_BLOCK, requestFlag, 0x2d);

VLS_SIZE_CHECK(SSD_TONE_TABLE, 273);
VLS_OFFSET_CHECK(SSD_TONE_TABLE, on, 0x0e);
VLS_OFFSET_CHECK(SSD_TONE_TABLE, curveId, 0x0f);
VLS_OFFSET_CHECK(SSD_TONE_TABLE, table, 0x11);

VLS_SIZE_CHECK(SSD_ERROR_CLASS_BLOCK, 23);
VLS_OFFSET_CHECK(SSD_ERROR_CLASS_BLOCK, functionId, 0x0e);
VLS_OFFSET_CHECK(SSD_ERROR_CLASS_BLOCK, error, 0x12);
VLS_OFFSET_CHECK(SSD_ERROR_CLASS_BLOCK, paperFault, 0x16);

VLS_SIZE_CHECK(SSD_PAPER_SIZE_BLOCK, 16);
VLS_OFFSET_CHECK(SSD_PAPER_SIZE_BLOCK, index, 0x0e);
VLS_SIZE_CHECK(SSD_EXCHANGE_BLOCK, 26);
VLS_OFFSET_CHECK(SSD_EXCHANGE_BLOCK, value, 0x0e);
VLS_SIZE_CHECK(SSD_PAGE_SIZE_BLOCK, 22);
VLS_OFFSET_CHECK(SSD_PAGE_SIZE_BLOCK, width, 0x0e);
VLS_OFFSET_CHECK(SSD_PAGE_SIZE_BLOCK, lines, 0x12);
VLS_SIZE_CHECK(SSD_END_JOB_BLOCK, 18);
VLS_OFFSET_CHECK(SSD_END_JOB_BLOCK, zero, 0x0e);
VLS_SIZE_CHECK(SSD_VALUE_BLOCK, 15);
VLS_OFFSET_CHECK(SSD_VALUE_BLOCK, value, 0x0e);
VLS_SIZE_CHECK(SSD_OPTION_BLOCK, 20);
VLS_OFFSET_CHECK(SSD_OPTION_BLOCK, value, 0x13);

/* ---- the entry ---- */

/* context: the caller's context word (one per device slot); the driver
 * stores its context there at SSD_OPEN and 0 at SSD_CLOSE.  Returns an
 * error word; SSD_ERROR_CLASS answers 0 or 1. */
typedef OSU_ERROR_WORD(VLSAPI* SSD_ENTRY_PROC)(DWORD* context, SSD_BLOCK* block);
/* This must match SSD_ENTRY_PROC in parameters and calling convention. A caller that finds the
   entry by name calls it through that pointer type, where the compiler cannot notice a difference. */
VLS_EXTERN_C OSU_ERROR_WORD VLSAPI ssd_Entry(DWORD* context, SSD_BLOCK* block);

/* Has to equal the exported name letter for letter, since GetProcAddress distinguishes case. */
#define SSD_ENTRY_NAME "ssd_Entry"

#ifdef __cplusplus
/* Block size per message code, for callers and tools that handle blocks
 * they did not build (loggers, pass-through layers, tests). */
struct SSD_MESSAGE_INFO {
    DWORD code;
    const char* name;
    WORD blockSize;
};

/* Sizes come from sizeof, so they follow the structs, but the pairing of code and block is kept by
   hand. The order of the rows does not matter to the lookup; if a code appeared twice, the first
   row would win. As an inline variable the table can be included in several source files without
   duplicate definitions. */
inline constexpr SSD_MESSAGE_INFO SSD_MESSAGES[] = {
    {SSD_OPEN, "SSD_OPEN", sizeof(SSD_OPEN_BLOCK)},
    {SSD_CLOSE, "SSD_CLOSE", sizeof(SSD_BLOCK)},
    {SSD_SET_WINDOW, "SSD_SET_WINDOW", sizeof(SSD_WINDOW)},
    {SSD_SET_FEEDER, "SSD_SET_FEEDER", sizeof(SSD_FEEDER_BLOCK)},
    {SSD_START, "SSD_START", sizeof(SSD_START_BLOCK)},
    {SSD_STOP, "SSD_STOP", sizeof(SSD_BLOCK)},
    {SSD_SHOW_DIALOG, "SSD_SHOW_DIALOG", sizeof(SSD_DIALOG_BLOCK)},
    {SSD_GET_WINDOW, "SSD_GET_WINDOW", sizeof(SSD_WINDOW)},
    {SSD_GET_FEEDER_STATUS, "SSD_GET_FEEDER_STATUS", sizeof(SSD_FEEDER_BLOCK)},
    {SSD_READ, "SSD_READ", sizeof(SSD_READ_BLOCK)},
    {SSD_GET_CAPS, "SSD_GET_CAPS", sizeof(SSD_CAPS)},
    {SSD_GET_MAX_WINDOW, "SSD_GET_MAX_WINDOW", sizeof(SSD_WINDOW)},
    {SSD_GET_MIN_WINDOW, "SSD_GET_MIN_WINDOW", sizeof(SSD_WINDOW)},
    {SSD_GET_RESOLUTIONS, "SSD_GET_RESOLUTIONS", sizeof(SSD_RESOLUTION_LIST)},
    {SSD_GET_DIALOG_NAMES, "SSD_GET_DIALOG_NAMES", sizeof(SSD_DIALOG_BLOCK)},
    {SSD_GET_ERROR_TEXT, "SSD_GET_ERROR_TEXT", sizeof(SSD_ERROR_TEXT_BLOCK)},
    {SSD_IS_CONNECTED, "SSD_IS_CONNECTED", sizeof(SSD_BLOCK)},
    {SSD_SET_OPTION, "SSD_SET_OPTION", sizeof(SSD_OPTION_BLOCK)},
    {SSD_END_JOB, "SSD_END_JOB", sizeof(SSD_END_JOB_BLOCK)},
    {SSD_END_SCAN_JOB, "SSD_END_SCAN_JOB", sizeof(SSD_BLOCK)},
    {SSD_GET_RESOLUTION_LIMIT, "SSD_GET_RESOLUTION_LIMIT", sizeof(SSD_VALUE_BLOCK)},
    {SSD_APPLY_TONE, "SSD_APPLY_TONE", sizeof(SSD_TONE_BAND)},
    {SSD_SET_ROTATED, "SSD_SET_ROTATED", sizeof(SSD_VALUE_BLOCK)},
    {SSD_SET_RAW, "SSD_SET_RAW", sizeof(SSD_BLOCK)},
    {SSD_EXCHANGE_VALUES, "SSD_EXCHANGE_VALUES", sizeof(SSD_EXCHANGE_BLOCK)},
    {SSD_COMMAND, "SSD_COMMAND", sizeof(SSD_COMMAND_BLOCK)},
    {SSD_SET_TONE_TABLE, "SSD_SET_TONE_TABLE", sizeof(SSD_TONE_TABLE)},
    {SSD_GET_PAGE_SIZE, "SSD_GET_PAGE_SIZE", sizeof(SSD_PAGE_SIZE_BLOCK)},
    {SSD_GET_TONE_TABLE, "SSD_GET_TONE_TABLE", sizeof(SSD_TONE_TABLE)},
    {SSD_GET_PAPER_SIZE, "SSD_GET_PAPER_SIZE", sizeof(SSD_PAPER_SIZE_BLOCK)},
    {SSD_SET_PAPER_SIZE, "SSD_SET_PAPER_SIZE", sizeof(SSD_PAPER_SIZE_BLOCK)},
    {SSD_ERROR_CLASS, "SSD_ERROR_CLASS", sizeof(SSD_ERROR_CLASS_BLOCK)},
};

/* nullptr for a code the protocol does not assign */
constexpr const SSD_MESSAGE_INFO* ssd_message_info(DWORD code)
{
    /* A linear search, because the codes have gaps and cannot serve as an index directly. The
       result points into the constant table, so it stays valid and is not to be freed. */
    for (const SSD_MESSAGE_INFO& m : SSD_MESSAGES)
        if (m.code == code)
            return &m;
    /* Test for this before using the result: 0x50003 lies within the first and last code and still
       ends here. */
    return nullptr;
}

inline constexpr BYTE SSD_DEPTHS[SSD_DEPTH_COUNT] = SSD_DEPTH_LIST;

/* index of a bit depth in the mask, or -1 */
constexpr int ssd_depth_index(unsigned bits)
{
    /* For 24 the loop passes 1, 4, 8, 10, 12 and 16 and returns 6, so the mask bit is 1 << 6, or
       0x40. A depth such as 2 is not listed and gives -1, which must be caught before it is used
       as a shift count. */
    for (int i = 0; i < SSD_DEPTH_COUNT; ++i)
        if (SSD_DEPTHS[i] == bits)
            return i;
    return -1;
}

/* bytes per line of a window: (bits per pixel x width + 7) / 8 */
constexpr DWORD ssd_bytes_per_line(DWORD bitsPerPixel, DWORD width)
{
    /* Adding 7 rounds up to whole bytes: 10 pixels of 1 bit give 17 / 8 = 2. The product is formed
       in 64 bits because 48 bits times 100,000,000 pixels already exceeds a DWORD. Lines are not
       padded to four bytes as in a Windows bitmap, where the same 10 pixels would take 4. */
    return static_cast<DWORD>((static_cast<unsigned long long>(bitsPerPixel) * width + 7) / 8);
}

/* These run at compile time. If the SSD_READ row were missing, the lookup would yield a null
   pointer and the expression would not compile at all. */
static_assert(ssd_message_info(SSD_READ)->blockSize == 39);
static_assert(ssd_message_info(0x50003) == nullptr);
/* Guards the order of SSD_DEPTH_LIST: a depth inserted ahead of 24 would shift its index and stop
   the build. */
static_assert(ssd_depth_index(24) == 6);
#endif

#endif
