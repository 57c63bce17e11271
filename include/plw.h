/* Exports of the scanner command library (Plw.dll), imported by ordinal:
 * the sheet-fed scanner's command protocol over the parallel port. */
#ifndef PLW_H
#define PLW_H

#include <stddef.h>

#include "vls_base.h"

/* Results of every Pl call: 16-bit, 0 = success. */
typedef WORD PL_RESULT;

/* The results fall into two groups: codes below 0x1000, and those taken from sense data, which
   have bit 0x1000 set. Testing that bit separates them; the numbers within a group have gaps. */
#define PL_OK 0x0000
#define PL_ERR_BAD_HANDLE 0x0001
#define PL_ERR_RESOURCE 0x0003
#define PL_ERR_PORT_OPEN 0x0006
#define PL_ERR_PORT_SWITCH 0x0007
#define PL_ERR_COMM 0x0008
#define PL_ERR_BUSY 0x0009
#define PL_ERR_PORT_NAME 0x000A
#define PL_ERR_CALIB_FILE 0x000B
#define PL_ERR_PORT_SHARED 0x000D
/* from sense data */
#define PL_ERR_PAPER_JAM 0x1001
#define PL_ERR_NOT_READY 0x1002
#define PL_ERR_NO_PAPER 0x1004
#define PL_ERR_LENGTH 0x100A
#define PL_ERR_PARAMETER 0x100E
#define PL_ERR_RESET 0x1010
#define PL_ERR_CHECKSUM 0x1013
#define PL_ERR_NOT_CALIBRATED 0x1018
#define PL_ERR_UNIT_ATTENTION 0x101E
#define PL_ERR_UNKNOWN_SENSE 0x10FF

/* Status words of the command protocol (first byte in the low half). */
#define PL_STATUS_ACCEPTED 0x0606
/* This is 0x0606 with the top bit of both bytes set (0x06 | 0x80 = 0x86). A check for acceptance
   has to allow both words. */
#define PL_STATUS_ACCEPTED_2 0x8686
#define PL_STATUS_BUSY 0x1414
#define PL_STATUS_REFUSED 0x1515
#define PL_STATUS_LINK_FAILURE 0x1616

/* Window compositions */
#define PL_COMP_BINARY 1
#define PL_COMP_GREY 4
#define PL_COMP_COLOUR 8
/* The colour value 8 with bit 0x80 added, so comparing a composition with PL_COMP_COLOUR alone
   does not match it. */
#define PL_COMP_COLOUR_OPTION 0x88

/* Colour reordering kinds and orders of transfers */
#define PL_REORDER_PLANAR 1
#define PL_REORDER_INTERLEAVED 2
/* The digits spell one of the six permutations of 0, 1 and 2. Each permutation has a single bit of
   its own, so the values run 1, 2, 4, 8, 16, 32 and a number such as 3 names no order. */
#define PL_ORDER_012 1
#define PL_ORDER_021 2
#define PL_ORDER_102 4
#define PL_ORDER_120 8
#define PL_ORDER_201 16
#define PL_ORDER_210 32

/* PlGetPaperStatus bits */
#define PL_PAPER_AT_SENSOR 0x01
#define PL_PAPER_IN_POSITION 0x02
/* The name counts from 1 but the mask does not: BIT_1 is 0x04 and BIT_2 is 0x08, because 0x01 and
   0x02 are taken by the two masks above. */
#define PL_PAPER_BIT_1 0x04
#define PL_PAPER_BIT_2 0x08

/* PL_TRANSFER status bits */
#define PL_XFER_PAGE_END 0x0001
/* Independent of the page-end bit: a status of 0x0003 carries both, so test with a mask, not for
   equality. */
#define PL_XFER_PAPER_FAULT 0x0002

/* PlGetPaperWidth kinds */
#define PL_WIDTH_FIXED 1
#define PL_WIDTH_AUTOMATIC 2

#define PL_CALIB_SIZE 10260u
#define PL_CALIB_FILE_NAME "PLWCALIB.DAT"
#define PL_PORT_KEY "Software\\Morvane\\Trelvik Z4TR"
#define PL_PORT_VALUE "PortName"
#define PL_TABLE_MAPPING_NAME "plovdllmemfilemap"
#define PL_TABLE_MUTEX_NAME "PlovControlMutex"
/* Size of the mapping, larger than the table it holds: PL_SHARED_TABLE takes 2 + 15 * 129 = 1937
   bytes. */
#define PL_TABLE_SIZE 2048u

#pragma pack(push, 1)

/* One command: opcode, 0x20 (0x21 for the second of an opcode), five
 * parameter bytes, big-endian transfer length, 0. */
typedef struct PL_CDB {
    /* Byte 0 is the opcode, byte 1 the 0x20 or 0x21, bytes 2-6 the parameters, bytes 7-8 the
       length and byte 9 zero. For PL_CALIB_SIZE, 10260 = 0x2814, the length bytes are 0x28 then
       0x14. Two bytes limit one transfer to 65,535. */
    BYTE bytes[10];
} PL_CDB;

/* The scan window a caller sets; kept whole in the handle. */
typedef struct PL_WINDOW {
    WORD baseResX;
    WORD baseResY;
    WORD xRes;
    WORD yRes;
    /* Signed 32-bit fields start at offset 8, after the four resolution words. */
    LONG x;
    LONG y;
    LONG width;
    /* Any negative value selects the whole sheet, so this field must stay signed and a negative
       length must not be used in size arithmetic. */
    LONG length; /* negative: the whole sheet (sent as 4,200) */
    BYTE composition;
    BYTE bits;
    BYTE padWhite; /* 1: transfers pad with 0xFF, else 0x00 */
    /* The option and value fields carry their hexadecimal offset in the name: this one is at 0x1b
       and value21 at 0x21. Inserting a field before them would make the names wrong as well as the
       layout. */
    BYTE option1b;
    BYTE threshold;
    BYTE option1d;
    BYTE option1e;
    BYTE option1f;
    BYTE gammaMode;
    WORD value21;
    WORD value23;
    BYTE value25;
    /* Stays on this side of the link, like colourOrder; PL_DEVICE has fields of the same names
       beside its copy of the window. */
    BYTE reorderKind; /* not sent */
    BYTE colourOrder; /* not sent */
    BYTE unused28[4];
} PL_WINDOW;

/* Key, additional code and qualifier are the usual SCSI sense triple. The record is 11 bytes
   packed and is embedded in PL_DEVICE, so its size also fixes the offsets of the fields that
   follow it there. */
typedef struct PL_SENSE {
    DWORD commFailure;
    DWORD lengthIndicator;
    BYTE key;
    BYTE code;      /* additional sense code */
    BYTE qualifier; /* its qualifier */
} PL_SENSE;

/* The open scanner; copied whole into the system-wide table, so the layout
 * is fixed. */
typedef struct PL_DEVICE {
    DWORD ownerId;
    WORD ioBase;
    /* As terminated text this holds at most 15 characters. */
    char portName[16];
    /* Four bytes here, as the offsets 0x16 and 0x1a require, so the layout holds only in a 32-bit
       build. A copy of this handle in the system-wide table is not usable as such by another
       process. */
    HANDLE portFile;
    DWORD portIndex;
    DWORD linkFailure;
    WORD lastResult;
    PL_SENSE sense;
    DWORD autoPaperWidth;
    /* Filler at offset 0x33 that keeps bytesPerLine at 0x35; removing it would shift the rest of
       the record. */
    WORD unused33;
    WORD bytesPerLine;
    /* Both buffer pointers are addresses in the process that opened the scanner. Another process
       reading the shared table must not follow them. */
    BYTE* blockBuffer;
    BYTE* reorderBuffer;
    DWORD held;
    /* A DWORD although the page length in pageLines is a WORD; keep the widths in mind when
       comparing or assigning them. */
    DWORD pageLinesDelivered;
    WORD pageLines;
    DWORD pageEnd;
    DWORD readyBytes; /* confirmed block bytes not yet handed over (this library's own) */
    BYTE unused51;
    BYTE composition;
    BYTE reorderKind;
    BYTE colourOrder;
    /* The last field: it starts at 0x55 = 85, and its 44 bytes bring the record to 129. */
    PL_WINDOW window;
} PL_DEVICE;

typedef struct PL_TRANSFER {
    /* Filled through the caller's pointer: nothing in this record gives the buffer's capacity, so
       it has to be large enough for the lines asked for. */
    BYTE* buffer;
    WORD bytesPerLine;
    WORD pageLines;
    WORD linesWanted;
    WORD linesDelivered;
    /* A DWORD because lines times bytes per line soon passes 16 bits: 100 lines of 2,550 bytes are
       255,000. */
    DWORD bytesDelivered;
    /* Holds the PL_XFER_ bits, which are separate from the PL_RESULT the call returns; look at
       both. */
    WORD status;
    BYTE padSwitch;
    DWORD padBytes;
} PL_TRANSFER;

/* Four 16-bit words, 8 bytes, written to the caller's record by PlGetVersion. */
typedef struct PL_VERSION {
    WORD major;
    WORD minor;
    WORD one1;
    WORD one2;
} PL_VERSION;

/* The capability answer decoded; the fields are passed through unread, so
 * they are named by their record offsets.  Gaps are left as the caller set
 * them. */
typedef struct PL_CAPS {
    /* Limited to 12 bits, so it ranges from 0 to 4095. */
    WORD w00; /* answer 5-6, low 12 bits */
    WORD w02; /* 7-8 */
    /* Shares answer byte 9 with w06, yet each half gets a WORD of its own here. */
    WORD w04; /* 9, high nibble */
    WORD w06; /* 9, low nibble */
    WORD w08; /* 10-11 */
    WORD w0a; /* 12-13 */
    WORD w0c; /* 14-15 */
    WORD w0e; /* 16-17 */
    /* Since gaps are not written, a caller that compares or stores whole records should clear the
       record before calling PlGetCaps. */
    BYTE gap10[2];
    /* The answer cannot be copied over as one block. From w08 to b2f a field's answer position is
       its offset plus 2 (20 here against 0x12 = 18), but b3a, b3c and b42 sit at their own offset
       (58 = 0x3a), and multi-byte fields would also depend on byte order. */
    DWORD d12; /* 20-23 */
    DWORD d16; /* 24-27 */
    BYTE b1a;  /* 28 */
    BYTE gap1b;
    DWORD d1c; /* 30-33 */
    DWORD d20; /* 34-37 */
    BYTE gap24[3];
    BYTE b27, b28, b29, b2a; /* 41-44 */
    BYTE gap2b[3];
    BYTE b2e;      /* 48 */
    BYTE b2f;      /* 49, low nibble */
    BYTE b30, b31; /* 50, high and low nibble */
    BYTE b32;      /* 51 */
    BYTE b33, b34; /* 52, high and low nibble */
    BYTE b35;      /* 0 */
    BYTE gap36[2];
    BYTE b38; /* 0 */
    BYTE gap39;
    BYTE b3a; /* 58 */
    BYTE gap3b;
    BYTE b3c; /* 60 */
    BYTE b3d; /* 4 */
    BYTE b3e; /* 0x3F */
    BYTE gap3f[3];
    BYTE b42, b43; /* 66, 67 */
} PL_CAPS;

/* The system-wide table of open scanners (named mapping). */
#define PL_TABLE_ENTRIES 15
typedef struct PL_SHARED_TABLE {
    /* Number of entries, a WORD, so the entries begin at offset 2 and entry i lies at 2 + 129 * i;
       the last, 14, starts at 1808. Processes share this table, and PL_TABLE_MUTEX_NAME names the
       mutex that goes with it. */
    WORD count;
    PL_DEVICE entries[PL_TABLE_ENTRIES];
} PL_SHARED_TABLE;

#pragma pack(pop)

VLS_STATIC_ASSERT(sizeof(PL_CDB) == 10, "PL_CDB");
VLS_STATIC_ASSERT(sizeof(PL_WINDOW) == 44, "PL_WINDOW");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, x) == 8, "PL_WINDOW.x");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, width) == 0x10, "PL_WINDOW.width");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, composition) == 0x18, "PL_WINDOW.composition");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, padWhite) == 0x1a, "PL_WINDOW.padWhite");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, threshold) == 0x1c, "PL_WINDOW.threshold");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, gammaMode) == 0x20, "PL_WINDOW.gammaMode");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, value21) == 0x21, "PL_WINDOW.value21");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, value23) == 0x23, "PL_WINDOW.value23");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, value25) == 0x25, "PL_WINDOW.value25");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, reorderKind) == 0x26, "PL_WINDOW.reorderKind");
VLS_STATIC_ASSERT(offsetof(PL_WINDOW, colourOrder) == 0x27, "PL_WINDOW.colourOrder");
VLS_STATIC_ASSERT(sizeof(PL_SENSE) == 11, "PL_SENSE");
/* The table's stride depends on this size; programs built with a different PL_DEVICE would misread
   one another's entries. */
VLS_STATIC_ASSERT(sizeof(PL_DEVICE) == 129, "PL_DEVICE");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, ioBase) == 4, "PL_DEVICE.ioBase");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, portName) == 6, "PL_DEVICE.portName");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, portFile) == 0x16, "PL_DEVICE.portFile");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, portIndex) == 0x1a, "PL_DEVICE.portIndex");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, linkFailure) == 0x1e, "PL_DEVICE.linkFailure");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, lastResult) == 0x22, "PL_DEVICE.lastResult");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, sense) == 0x24, "PL_DEVICE.sense");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, autoPaperWidth) == 0x2f, "PL_DEVICE.autoPaperWidth");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, bytesPerLine) == 0x35, "PL_DEVICE.bytesPerLine");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, blockBuffer) == 0x37, "PL_DEVICE.blockBuffer");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, reorderBuffer) == 0x3b, "PL_DEVICE.reorderBuffer");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, held) == 0x3f, "PL_DEVICE.held");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, pageLinesDelivered) == 0x43, "PL_DEVICE.pageLinesDelivered");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, pageLines) == 0x47, "PL_DEVICE.pageLines");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, pageEnd) == 0x49, "PL_DEVICE.pageEnd");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, readyBytes) == 0x4d, "PL_DEVICE.readyBytes");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, composition) == 0x52, "PL_DEVICE.composition");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, reorderKind) == 0x53, "PL_DEVICE.reorderKind");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, colourOrder) == 0x54, "PL_DEVICE.colourOrder");
VLS_STATIC_ASSERT(offsetof(PL_DEVICE, window) == 0x55, "PL_DEVICE.window");
VLS_STATIC_ASSERT(sizeof(PL_TRANSFER) == 23, "PL_TRANSFER");
VLS_STATIC_ASSERT(offsetof(PL_TRANSFER, bytesPerLine) == 4, "PL_TRANSFER.bytesPerLine");
VLS_STATIC_ASSERT(offsetof(PL_TRANSFER, linesWanted) == 8, "PL_TRANSFER.linesWanted");
VLS_STATIC_ASSERT(offsetof(PL_TRANSFER, linesDelivered) == 0x0a, "PL_TRANSFER.linesDelivered");
VLS_STATIC_ASSERT(offsetof(PL_TRANSFER, bytesDelivered) == 0x0c, "PL_TRANSFER.bytesDelivered");
VLS_STATIC_ASSERT(offsetof(PL_TRANSFER, status) == 0x10, "PL_TRANSFER.status");
VLS_STATIC_ASSERT(offsetof(PL_TRANSFER, padSwitch) == 0x12, "PL_TRANSFER.padSwitch");
VLS_STATIC_ASSERT(offsetof(PL_TRANSFER, padBytes) == 0x13, "PL_TRANSFER.padBytes");
VLS_STATIC_ASSERT(sizeof(PL_VERSION) == 8, "PL_VERSION");
VLS_STATIC_ASSERT(sizeof(PL_CAPS) == 0x44, "PL_CAPS");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, d12) == 0x12, "PL_CAPS.d12");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, b1a) == 0x1a, "PL_CAPS.b1a");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, d1c) == 0x1c, "PL_CAPS.d1c");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, b27) == 0x27, "PL_CAPS.b27");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, b2e) == 0x2e, "PL_CAPS.b2e");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, b35) == 0x35, "PL_CAPS.b35");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, b38) == 0x38, "PL_CAPS.b38");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, b3a) == 0x3a, "PL_CAPS.b3a");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, b3c) == 0x3c, "PL_CAPS.b3c");
VLS_STATIC_ASSERT(offsetof(PL_CAPS, b42) == 0x42, "PL_CAPS.b42");
/* 1937 of 2048 bytes are used and 111 remain, less than one more 129-byte entry. Raising
   PL_TABLE_ENTRIES to 16 would need 2066 bytes and stop the build here. */
VLS_STATIC_ASSERT(sizeof(PL_SHARED_TABLE) <= PL_TABLE_SIZE, "PL_SHARED_TABLE");

#ifdef __cplusplus
extern "C" {
#endif

/* Hands out the PL_DEVICE pointer that the later calls take, and reports the calibration state
   separately through calibratedOut. */
PL_RESULT VLSAPI PlOpenDevice(DWORD ownerId, const char* unusedPortName, BYTE* calibratedOut, PL_DEVICE** handleOut);
PL_RESULT VLSAPI PlCloseDevice(PL_DEVICE* dev);
PL_RESULT VLSAPI PlSetWindow(PL_DEVICE* dev, const PL_WINDOW* window);
PL_RESULT VLSAPI PlStartDevice(PL_DEVICE* dev, PL_TRANSFER* xfer);
PL_RESULT VLSAPI PlTransferData(PL_DEVICE* dev, PL_TRANSFER* xfer);
PL_RESULT VLSAPI PlCalibration(PL_DEVICE* dev);
/* No buffer size is passed, so name must be large enough beforehand. */
PL_RESULT VLSAPI PlGetDeviceName(PL_DEVICE* dev, char* name);
/* kind is PL_WIDTH_FIXED or PL_WIDTH_AUTOMATIC. */
PL_RESULT VLSAPI PlGetPaperWidth(PL_DEVICE* dev, WORD kind, WORD* widthOut);
PL_RESULT VLSAPI PlGetPaperStatus(PL_DEVICE* dev, BYTE* bitsOut);
PL_RESULT VLSAPI PlGetCalibrationDate(PL_DEVICE* dev, FILETIME* out);
PL_RESULT VLSAPI PlGetWindow(PL_DEVICE* dev, PL_WINDOW* out);
/* The table's length is not a parameter; caller and library must agree on it, here and in
   PlGetGamma, which writes to the table. */
PL_RESULT VLSAPI PlSetGamma(PL_DEVICE* dev, DWORD channel, const BYTE* table);
PL_RESULT VLSAPI PlGetGamma(PL_DEVICE* dev, DWORD channel, BYTE* table);
PL_RESULT VLSAPI PlGetVersion(PL_DEVICE* dev, PL_VERSION* out);
PL_RESULT VLSAPI PlGetCaps(PL_DEVICE* dev, PL_CAPS* out);
PL_RESULT VLSAPI PlReset(PL_DEVICE* dev);
PL_RESULT VLSAPI PlCancel(PL_DEVICE* dev);
PL_RESULT VLSAPI PlGet1284Mode(PL_DEVICE* dev, BYTE* modeOut);
/* The command block is passed by value, so the caller's own copy stays unchanged and can be used
   again. This form has no data phase; the next two add one. */
PL_RESULT VLSAPI Pl_CMD(PL_DEVICE* dev, PL_CDB cdb, WORD* status);
/* Data comes back from the scanner into data, whose size is not passed separately; the transfer
   length inside the command block has to match the buffer. */
PL_RESULT VLSAPI Pl_CMD_RTN(PL_DEVICE* dev, PL_CDB cdb, WORD* status, void* data);
/* Data goes out to the scanner, hence const. Here data comes before status, the reverse of
   Pl_CMD_RTN. */
PL_RESULT VLSAPI Pl_CMD_SP_RTN(PL_DEVICE* dev, PL_CDB cdb, const void* data, WORD* status);
PL_RESULT VLSAPI PlGetErrSense(PL_DEVICE* dev, PL_SENSE* out);
/* Has no output pointer, so the returned code is the whole answer. */
PL_RESULT VLSAPI PlGetStatus(PL_DEVICE* dev);
/* Takes no PL_DEVICE, unlike PlGetPaperStatus, so a caller without an open scanner can use it;
   both leading arguments are ignored. */
PL_RESULT VLSAPI PlGetPaperStatusImmediately(DWORD unused1, DWORD unused2, BYTE* bitsOut);

#ifdef __cplusplus
}
#endif

#endif
