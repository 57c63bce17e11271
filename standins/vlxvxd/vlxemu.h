/* Control interface of the port-driver stand-in and its emulated
 * sheet-fed scanner, for tests and the benchmark (exports of VLXVXD.DLL,
 * bound by ordinal). */
#ifndef VLXEMU_H
#define VLXEMU_H

#include "vls_base.h"

#include <cstddef>

#define VLXEMU_FILE "VLXVXD.DLL"

/* Options (VxdEmuSetOption / VxdEmuGetOption). */
enum VlxEmuOption : DWORD {
    VLXEMU_OPT_CALIBRATED = 1,   /* 1: the scanner holds a calibration */
    VLXEMU_OPT_LOAD_DELAY = 2,   /* ms a new sheet stays at the sensor before it is drawn in */
    VLXEMU_OPT_CALIB_TIME = 3,   /* ms the scanner is busy after C6 20 */
    VLXEMU_OPT_CHUNK_A = 4,      /* most bytes one mode-A read or write request moves */
    VLXEMU_OPT_CHUNK_C = 5,      /* the same in mode C */
    VLXEMU_OPT_SCANNER_PORT = 6, /* port index (1-3) the scanner hangs on, 0 = none */
    VLXEMU_OPT_FLAGS1 = 7,       /* flag words the driver reports for LPT1 to LPT3 */
    VLXEMU_OPT_FLAGS2 = 8,
    VLXEMU_OPT_FLAGS3 = 9,
    VLXEMU_OPT_BASE1 = 10,       /* I/O base addresses the driver finds (0 = no port) */
    VLXEMU_OPT_BASE2 = 11,
    VLXEMU_OPT_BASE3 = 12,
    VLXEMU_OPT_KEEP_SHEETS = 13, /* 1: scanned sheets stay in the tray (fed again and again) */
};

/* Faults, matched against scanner commands by opcode (0 = any command)
 * and second byte (0 = any); `skip` matching commands pass first, then
 * the fault fires `count` times (0xFFFFFFFF = until cleared). */
enum VlxEmuFaultKind : DWORD {
    VLXEMU_FAULT_BUSY = 1,         /* answer 14 14; the command is dropped */
    VLXEMU_FAULT_REFUSE = 2,       /* answer `status` (default 15 15) with sense key/asc/ascq */
    VLXEMU_FAULT_JAM = 3,          /* the next page jams at line `line` */
    VLXEMU_FAULT_BAD_CHECKSUM = 4, /* the answer's checksum byte is wrong */
    VLXEMU_FAULT_TIMEOUT = 5,      /* no answer; the scanner hangs until the port is reset */
    VLXEMU_FAULT_LOST = 6,         /* the link drops: requests fail until the port is released */
    VLXEMU_FAULT_NO_MODE_C = 7,    /* the scanner does not talk in mode C (reads give 00s) */
    VLXEMU_FAULT_NOT_READY = 8,    /* `count` negotiations answer 130 */
    VLXEMU_FAULT_ACQUIRE = 9,      /* `count` acquire requests answer 129 */
    VLXEMU_FAULT_OVERCOUNT = 10,   /* `count` read requests report `line` bytes more than moved */
    VLXEMU_FAULT_REQUEST = 11,     /* `count` requests of code `opcode` (0 = any) fail */
    VLXEMU_FAULT_END_COUNT = 12,   /* a page-end header without data counts `line` bytes more than
                                      the block before it held */
};

struct VLXEMU_FAULT {
    DWORD kind;
    DWORD opcode;
    DWORD sub;
    DWORD skip;
    DWORD count;
    DWORD line;
    BYTE key; /* REFUSE: sense byte 2 whole: the key in the low nibble, flag bits
                 (0x40 communication, 0x20 length indicator) above it */
    BYTE asc, ascq, status;
};
static_assert(sizeof(VLXEMU_FAULT) == 28 && offsetof(VLXEMU_FAULT, key) == 24);

/* Log entries, oldest first. */
enum VlxEmuLogKind : DWORD {
    VLXEMU_LOG_REQUEST = 1, /* a driver request: code, in-buffer, status */
    VLXEMU_LOG_COMMAND = 2, /* a scanner command: cdb, parameter bytes, answer status */
    VLXEMU_LOG_SHEET = 3,   /* a sheet drawn in (code 1) or put out (code 2): name */
};

struct VLXEMU_LOG_ENTRY {
    DWORD kind;
    DWORD pid;
    DWORD tick;
    DWORD code;    /* request code, or command opcode */
    DWORD in[5];   /* the request's in-buffer words */
    DWORD extra[3]; /* config: the three base addresses given; pass-through: the base;
                       reads and writes: bytes moved; commands: parameter bytes,
                       sense byte 2 (key and flags), asc << 8 | ascq */
    DWORD status;  /* driver status, or the 2 status bytes (first in the low half) */
    BYTE cdb[10];  /* commands: the command; reads and writes: the first bytes moved */
    char name[34]; /* sheets: the file name (cut) */
};
static_assert(sizeof(VLXEMU_LOG_ENTRY) == 96 && offsetof(VLXEMU_LOG_ENTRY, cdb) == 52 &&
              offsetof(VLXEMU_LOG_ENTRY, name) == 62);

/* The parameter bytes a logged command carried (VxdEmuGetLogParams). */
struct VLXEMU_PARAMS {
    DWORD length;   /* parameter bytes that came with the command (transfer length) */
    DWORD kept;     /* of them still held: all, or 0 once newer ones took their room */
    BYTE checksum;  /* the last parameter byte as received */
    BYTE sumsToZero; /* 1: the parameter bytes add up to 0 modulo 256 */
    BYTE pad[2];
};
static_assert(sizeof(VLXEMU_PARAMS) == 12 && offsetof(VLXEMU_PARAMS, checksum) == 8);

/* A snapshot of the scanner. */
struct VLXEMU_STATE {
    DWORD poweredOn;   /* sequence number of the power-on */
    DWORD calibrated;
    DWORD sheetState;  /* 0 none, 1 at the sensor, 2 in scan position, 3 jammed */
    DWORD pageActive;
    DWORD linesSent;   /* lines of the current page handed out */
    DWORD pageLines;   /* lines the window asks for */
    DWORD sheetLines;  /* lines the sheet gives at the window's resolution */
    DWORD bytesPerLine;
    DWORD sheetsFed;   /* sheets put out since power-on */
    DWORD commands;    /* commands answered since power-on */
    char sheet[MAX_PATH];
};

#ifdef __cplusplus
extern "C" {
#endif

/* Power cycle: defaults, no faults, empty log, default tray. */
void VLSAPI VxdEmuReset(void);                                               /* @10 */
/* Folder of sheet files (NULL or "" = "tray" beside VLXVXD.DLL). */
BOOL VLSAPI VxdEmuSetTray(const char* folder);                               /* @11 */
BOOL VLSAPI VxdEmuSetOption(DWORD option, DWORD value);                      /* @12 */
DWORD VLSAPI VxdEmuGetOption(DWORD option);                                  /* @13 */
BOOL VLSAPI VxdEmuAddFault(const VLXEMU_FAULT* fault);                       /* @14 */
void VLSAPI VxdEmuClearFaults(void);                                         /* @15 */
DWORD VLSAPI VxdEmuGetLogCount(void);                                        /* @16 */
/* Copies entries first.. (as numbered since the last clear); returns how many. */
DWORD VLSAPI VxdEmuGetLog(DWORD first, VLXEMU_LOG_ENTRY* out, DWORD max);    /* @17 */
void VLSAPI VxdEmuClearLog(void);                                            /* @18 */
BOOL VLSAPI VxdEmuGetState(VLXEMU_STATE* out);                               /* @19 */
/* Parameter bytes of log entry `index` (numbered as by VxdEmuGetLog): fills
 * *info and copies up to `max` of the kept bytes into `out` (may be NULL),
 * their count into *copied (may be NULL).  FALSE when the entry is not a
 * scanner command or has left the log. */
BOOL VLSAPI VxdEmuGetLogParams(DWORD index, VLXEMU_PARAMS* info, BYTE* out, DWORD max, DWORD* copied); /* @20 */

#ifdef __cplusplus
}
#endif

#endif
