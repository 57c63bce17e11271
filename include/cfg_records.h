/* Record ids of the configuration store and the records read by more than
 * one component.  Little-endian, packed; strings are NUL-padded. */
#ifndef CFG_RECORDS_H
#define CFG_RECORDS_H

#include "vls_base.h"

/* Fixes the ids, sizes and byte layouts by which separate components exchange configuration
   records. A caller hands the store an id together with a buffer and its size, as the thread test
   does with OSU_WriteCfgData, so the three must belong together. The structures are packed and the
   checks at the end stop the build when a layout moves. Data already stored has no other
   description of its fields, so a changed order or width would make old records read wrongly. */
enum {
    CFG_DEVICE_TABLE = 0x50001,
    CFG_PRINTER = 0x50002,
    CFG_FAX = 0x50003,
    CFG_COPIER_PRINTER = 0x50004,
    CFG_MONITOR_PROFILE = 0x50005,
    CFG_SCANNER_PROFILES = 0x50007,
    CFG_TINTWISE_DATA = 0x50008,
    CFG_OUTPUT_DEVICES = 0x50009,
    CFG_DRIVER_TABLE = 0x5000A,
    CFG_FILE_SCANNER = 0x5000B,
    CFG_UI_PREFERENCES = 0x5000C,
    CFG_DRIVER_SETTINGS = 0x5000D,
    CFG_CONFIGURED = 0x5000E,
    CFG_OUTPUT_DEVICE_COUNT = 0x50011,
    CFG_COPIER_OUTPUT = 0x50012,
    CFG_PARALLEL_SCANNER = 0x50013,
    /* Outside the 0x5xxxx run, so a loop over those ids does not reach it; the run itself has gaps
       at 0x50006, 0x5000F and 0x50010. */
    CFG_COPIER_SETTINGS = 0xB0001
};

/* Sizes every reader asks with; records owned by one component keep their
 * layout in that component's header. */
enum {
    /* Table sizes are rows times entry size: 16 device rows of 144 bytes make 2304. A change to
       either needs a new number here, or the assertion below fails. */
    CFG_DEVICE_TABLE_SIZE = 2304,
    CFG_PRINTER_SIZE = 1192,
    CFG_MONITOR_PROFILE_SIZE = 355,
    CFG_SCANNER_PROFILES_SIZE = 128,
    CFG_TINTWISE_DATA_SIZE = 1664,
    CFG_OUTPUT_DEVICES_SIZE = 2800,
    CFG_DRIVER_TABLE_SIZE = 2560,
    CFG_FILE_SCANNER_SIZE = 144,
    CFG_UI_PREFERENCES_SIZE = 49,
    CFG_DRIVER_SETTINGS_SIZE = 4896,
    CFG_CONFIGURED_SIZE = 1,
    CFG_OUTPUT_DEVICE_COUNT_SIZE = 4,
    CFG_COPIER_OUTPUT_SIZE = 996,
    CFG_PARALLEL_SCANNER_SIZE = 4,
    CFG_COPIER_SETTINGS_SIZE = 525
};

/* Sizes the device table only. The profile and tintwise tables spell out their own 16, so a change
   here does not reach them. */
#define CFG_MAX_DEVICES 16
#define CFG_PARALLEL_PORT_BASE 1000 /* adapter 1000 + n is LPTn */

#pragma pack(push, 1)

/* Serves as a row of the stored table and, in the tests, as the record passed to OSU_DeviceOpen,
   so a layout change touches both uses. */
typedef struct OSU_DEVICE_RECORD {
    DWORD deviceId;
    char name[32];
    char driverFile[32];
    char alias[32];
    char deviceName[32]; /* vendor and product, joined by one blank */
    WORD targetId;
    WORD lun;
    DWORD adapter; /* host adapter, or 1000 + n for LPTn */
    DWORD reserved;
} OSU_DEVICE_RECORD;

typedef struct CFG_DEVICE_TABLE_RECORD {
    OSU_DEVICE_RECORD rows[CFG_MAX_DEVICES];
} CFG_DEVICE_TABLE_RECORD;

typedef struct CFG_PRINTER_RECORD {
    char driverName[32];
    char deviceName[32];
    char portName[128];
    BYTE devMode[1000];
} CFG_PRINTER_RECORD;

typedef struct CFG_MONITOR_PROFILE_RECORD {
    BYTE profileInfo[80]; /* DWORD at offset 52 identifies the profile */
    BYTE reserved[20];
    char description[255];
} CFG_MONITOR_PROFILE_RECORD;

/* Entries carry their device id. As 0 means empty, a zero-filled record is a valid table without
   profiles, which is how the thread test clears it. */
typedef struct CFG_PROFILE_ENTRY {
    DWORD deviceId; /* 0 = empty */
    DWORD profileKey;
} CFG_PROFILE_ENTRY;

typedef struct CFG_SCANNER_PROFILES_RECORD {
    CFG_PROFILE_ENTRY entries[16];
} CFG_SCANNER_PROFILES_RECORD;

/* Five LONGs, four floats and four LONGs make 52 bytes; with the id and 48 reserved bytes an entry
   is 104, and 16 of them fill 1664. */
typedef struct CFG_TINTWISE_VALUES {
    LONG v1to5[5];
    float v6to9[4];
    LONG v10to13[4];
} CFG_TINTWISE_VALUES;

typedef struct CFG_TINTWISE_ENTRY {
    DWORD deviceId;
    CFG_TINTWISE_VALUES values;
    BYTE reserved[48];
} CFG_TINTWISE_ENTRY;

typedef struct CFG_TINTWISE_RECORD {
    CFG_TINTWISE_ENTRY entries[16];
} CFG_TINTWISE_RECORD;

typedef struct CFG_OUTPUT_DEVICE_ENTRY {
    char name[32];
    char value[6];
    BYTE reserved[32]; /* the scanning interface's preset area */
} CFG_OUTPUT_DEVICE_ENTRY;

typedef struct CFG_OUTPUT_DEVICES_RECORD {
    CFG_OUTPUT_DEVICE_ENTRY entries[40];
} CFG_OUTPUT_DEVICES_RECORD;

/* The device name comes before the driver file, the reverse of OSU_DEVICE_RECORD, so the two
   cannot be copied across as one block. */
typedef struct CFG_DRIVER_ENTRY {
    char deviceName[32];
    char driverFile[32];
} CFG_DRIVER_ENTRY;

typedef struct CFG_DRIVER_TABLE_RECORD {
    CFG_DRIVER_ENTRY entries[40];
} CFG_DRIVER_TABLE_RECORD;

#pragma pack(pop)


VLS_STATIC_ASSERT(sizeof(OSU_DEVICE_RECORD) == 144, "device record");
/* Offsets are checked besides the total because exchanging two 32-byte names would leave the size
   at 144 and pass the size check alone. */
VLS_OFFSET_CHECK(OSU_DEVICE_RECORD, name, 4);
VLS_OFFSET_CHECK(OSU_DEVICE_RECORD, driverFile, 36);
VLS_OFFSET_CHECK(OSU_DEVICE_RECORD, alias, 68);
VLS_OFFSET_CHECK(OSU_DEVICE_RECORD, deviceName, 100);
VLS_OFFSET_CHECK(OSU_DEVICE_RECORD, targetId, 132);
VLS_OFFSET_CHECK(OSU_DEVICE_RECORD, lun, 134);
VLS_OFFSET_CHECK(OSU_DEVICE_RECORD, adapter, 136);
VLS_OFFSET_CHECK(OSU_DEVICE_RECORD, reserved, 140);
VLS_STATIC_ASSERT(sizeof(CFG_DEVICE_TABLE_RECORD) == CFG_DEVICE_TABLE_SIZE, "device table");
VLS_STATIC_ASSERT(sizeof(CFG_PRINTER_RECORD) == CFG_PRINTER_SIZE, "printer record");
VLS_OFFSET_CHECK(CFG_PRINTER_RECORD, portName, 64);
VLS_OFFSET_CHECK(CFG_PRINTER_RECORD, devMode, 192);
VLS_STATIC_ASSERT(sizeof(CFG_MONITOR_PROFILE_RECORD) == CFG_MONITOR_PROFILE_SIZE, "monitor profile");
VLS_OFFSET_CHECK(CFG_MONITOR_PROFILE_RECORD, description, 100);
VLS_STATIC_ASSERT(sizeof(CFG_SCANNER_PROFILES_RECORD) == CFG_SCANNER_PROFILES_SIZE, "scanner profiles");
VLS_STATIC_ASSERT(sizeof(CFG_TINTWISE_VALUES) == 52, "tintwise values");
VLS_STATIC_ASSERT(sizeof(CFG_TINTWISE_ENTRY) == 104, "tintwise entry");
VLS_STATIC_ASSERT(sizeof(CFG_TINTWISE_RECORD) == CFG_TINTWISE_DATA_SIZE, "tintwise data");
VLS_STATIC_ASSERT(sizeof(CFG_OUTPUT_DEVICE_ENTRY) == 70, "output device entry");
VLS_STATIC_ASSERT(sizeof(CFG_OUTPUT_DEVICES_RECORD) == CFG_OUTPUT_DEVICES_SIZE, "output devices");
VLS_STATIC_ASSERT(sizeof(CFG_DRIVER_ENTRY) == 64, "driver entry");
VLS_STATIC_ASSERT(sizeof(CFG_DRIVER_TABLE_RECORD) == CFG_DRIVER_TABLE_SIZE, "driver table");

#endif
