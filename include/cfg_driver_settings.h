/* The sheet-fed driver's per-device settings record (CFG_DRIVER_SETTINGS):
 * one column of 16 elements per setting, element r for row r of the device
 * table.  Written by the driver, read by the TWAIN front end too. */
#ifndef CFG_DRIVER_SETTINGS_H
#define CFG_DRIVER_SETTINGS_H

#include "cfg_records.h"

#pragma pack(push, 1)

typedef struct CFG_DRIVER_SETTINGS_RECORD {
    float customWidth[16];   /* setting 2, pixels at 300 dpi */
    float customHeight[16];  /* setting 3 */
    WORD unit[16];           /* setting 4: 0 inches, else centimetres */
    WORD paperIndex[16];     /* setting 5 */
    WORD bwMode[16];         /* setting 6 */
    WORD threshold[16];      /* setting 7 */
    WORD setting1[16];
    WORD feederOption[16];   /* setting 8 */
    signed char limitResolution[16]; /* setting 9 */
    signed char setting10[16];
    BYTE defaultsWritten[16];
    signed char setting12[16];
    BYTE setting13to22[10][16];
    BYTE byte544[16];
    BYTE setting24to27[4][16];
    BYTE setting35[16];
    WORD curveMode[16];      /* setting 36: 0 preset, 1 the user's value */
    BYTE byte672[16];
    BYTE unused688[4816 - 688];
    WORD userGamma[16];      /* setting 31: gamma x 100 */
    WORD presetIndex[16];    /* setting 32 */
    signed char autoWidth[16]; /* setting 40 */
} CFG_DRIVER_SETTINGS_RECORD;

#pragma pack(pop)

VLS_STATIC_ASSERT(sizeof(CFG_DRIVER_SETTINGS_RECORD) == CFG_DRIVER_SETTINGS_SIZE, "driver settings");
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, customHeight, 64);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, unit, 128);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, paperIndex, 160);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, bwMode, 192);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, threshold, 224);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, setting1, 256);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, feederOption, 288);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, limitResolution, 320);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, setting10, 336);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, defaultsWritten, 352);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, setting12, 368);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, setting13to22, 384);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, byte544, 544);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, setting24to27, 560);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, setting35, 624);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, curveMode, 640);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, byte672, 672);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, userGamma, 4816);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, presetIndex, 4848);
VLS_OFFSET_CHECK(CFG_DRIVER_SETTINGS_RECORD, autoWidth, 4880);

#endif
