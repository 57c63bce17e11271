/* The copier's configuration records: its own settings, and the output
 * sizes the configuration program fills for it.  Packed, little-endian. */
#ifndef CFG_COPIER_H
#define CFG_COPIER_H

#include "cfg_records.h"

#define CFG_PRINTER_NAME_SIZE 256
#define CFG_PAPER_NAME_SIZE 40
#define CFG_COPIER_PAPER_MAX 20

#pragma pack(push, 1)

/* CFG_COPIER_SETTINGS, written when the copier's window closes */
typedef struct CFG_COPIER_SETTINGS_RECORD {
    DWORD zero;
    DWORD capabilityFlags;               /* CPY_CAP_* */
    DWORD imageMode;                     /* 0 black and white, 1 grey, 3 colour, 8 text */
    BYTE subMode;                        /* 1 = High Color */
    char printerName[CFG_PRINTER_NAME_SIZE];
    char scannerName[CFG_PRINTER_NAME_SIZE];
} CFG_COPIER_SETTINGS_RECORD;

typedef struct CFG_PAPER_ENTRY {
    char name[CFG_PAPER_NAME_SIZE];      /* terminated */
    DWORD width;                         /* micrometres */
    DWORD height;
} CFG_PAPER_ENTRY;

/* CFG_COPIER_OUTPUT: sizes from the configuration program, the rest the copier's */
typedef struct CFG_COPIER_OUTPUT_RECORD {
    CFG_PAPER_ENTRY sizes[CFG_COPIER_PAPER_MAX];
    DWORD sizeCount;
    LONG chosenSize;                     /* -1 = none */
    DWORD resolutionChoice;              /* 0 high, 1 normal, 2 low */
    DWORD position;                      /* 1 centred, 2 left-top, 0 never set */
    DWORD photoOrientation;              /* 0 portrait, 1 landscape */
    DWORD unitChoice;
    DWORD customSize;                    /* 0 fit to the paper, 1 custom */
    DWORD deviceValue1;
    DWORD deviceValue2;
} CFG_COPIER_OUTPUT_RECORD;

#pragma pack(pop)

VLS_SIZE_CHECK(CFG_COPIER_SETTINGS_RECORD, CFG_COPIER_SETTINGS_SIZE);
VLS_OFFSET_CHECK(CFG_COPIER_SETTINGS_RECORD, capabilityFlags, 4);
VLS_OFFSET_CHECK(CFG_COPIER_SETTINGS_RECORD, imageMode, 8);
VLS_OFFSET_CHECK(CFG_COPIER_SETTINGS_RECORD, subMode, 12);
VLS_OFFSET_CHECK(CFG_COPIER_SETTINGS_RECORD, printerName, 13);
VLS_OFFSET_CHECK(CFG_COPIER_SETTINGS_RECORD, scannerName, 269);
VLS_SIZE_CHECK(CFG_PAPER_ENTRY, 48);
VLS_SIZE_CHECK(CFG_COPIER_OUTPUT_RECORD, CFG_COPIER_OUTPUT_SIZE);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, sizeCount, 960);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, chosenSize, 964);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, resolutionChoice, 968);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, position, 972);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, photoOrientation, 976);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, unitChoice, 980);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, customSize, 984);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, deviceValue1, 988);
VLS_OFFSET_CHECK(CFG_COPIER_OUTPUT_RECORD, deviceValue2, 992);

#endif
