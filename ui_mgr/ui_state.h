/* The scanning interface's one state record and the preferences record
 * beside it.  One interface per process: both live in static storage and
 * every file of the library reads and writes them under these names. */
#ifndef UI_STATE_H
#define UI_STATE_H

#include "cfg_records.h"
#include "opr.h"
#include "osu_text.h"
#include "twn.h"
#include "ui_scan.h"

/* image types of imageType and the preferences */
enum {
    UI_TYPE_BW = 0,
    UI_TYPE_GREY = 1,
    UI_TYPE_PALETTE = 2,
    UI_TYPE_RGB = 3,
    UI_TYPE_TEXT = 8,
    UI_TYPE_NONE = 255
};

/* sourceKind */
enum { UI_SOURCE_NONE = 0, UI_SOURCE_SCANNER = 1, UI_SOURCE_FILE = 2 };

/* mouseTool */
enum { UI_TOOL_FRAME = 1, UI_TOOL_ZOOM_IN = 2, UI_TOOL_ZOOM_OUT = 3 };

/* deviceKind, the answers of SSD_CMD_GET_DEVICE_KIND */
enum { UI_KIND_FILE = 100, UI_KIND_101 = 101, UI_KIND_102 = 102, UI_KIND_SHEETFED = 103 };

#define UI_MAX_TYPES 10
#define UI_MAX_PRESETS 40
#define UI_FILE_PATH_SIZE 518

#pragma pack(push, 1)

typedef struct UI_XYWH {
    LONG x, y, width, height;
} UI_XYWH;

/* A selection kept for presets: the area as the operation manager turns it
 * for presets, the device's size at 300 dpi and the preview's size when it
 * was taken.  Any zero extent makes it empty. */
typedef struct UI_PRESET_AREA {
    DWORD x, y, width, height;
    DWORD deviceWidth, deviceHeight;
    DWORD previewWidth, previewHeight;
} UI_PRESET_AREA;

/* record CFG_UI_PREFERENCES */
typedef struct CFG_UI_PREFERENCES_RECORD {
    BYTE imageType;      /* UI_TYPE_*; 255 none */
    BYTE preset;         /* k-th filled row of the presets; 255 none */
    DWORD valid;         /* +2 1: used at the next start */
    DWORD colorMatching; /* +6 */
    WORD resolution;     /* +10 */
    WORD deviceRow;      /* +12 */
    BYTE units;          /* +14 1 inch, 2 centimetre */
    UI_PRESET_AREA area; /* +15 */
    BYTE optionByte;     /* +47 */
    BYTE rgbVariant;     /* +48 */
} CFG_UI_PREFERENCES_RECORD;

typedef struct UI_STATE {
    HINSTANCE instance;
    HWND mainWindow;
    HPALETTE palette;
    WNDPROC prevPreviewProc;
    WNDPROC prevWidthEditProc;
    WNDPROC prevHeightEditProc;
    BYTE sourceKind;
    OPM_HDEVICE device;
    OPM_HSESSION session;
    DWORD image;
    char* dialogNames;
    WORD screenWidth;
    WORD screenHeight;
    WORD mouseTool;
    WORD frameLocked;
    float displayScale;
    RECT pageRect;
    UI_XYWH previewRect;
    UI_XYWH frame;
    RECT previewWindowRect;
    RECT handleRects[9];
    UI_XYWH zoomRect;
    UI_XYWH zoomFrame;
    UI_XYWH infoPanelRect;
    DWORD frameDragging;
    WORD previewResolution;
    WORD outputResolution;
    WORD scanResolution;
    WORD displayResolution;
    BYTE imageType;
    WORD typeCount;
    DWORD imageTypes[UI_MAX_TYPES];
    BYTE units;
    BYTE frameShown;
    BYTE frameDrawn;
    HBITMAP emptyPreviewBitmap;
    HBITMAP previewFrameBitmap;
    HBRUSH backgroundBrush;
    HFONT dialogFont;
    HFONT smallFont;
    char filePath[UI_FILE_PATH_SIZE];
    char deviceName[32];
    HDC printDc;
    DWORD printedLines;
    BYTE mode;
    DWORD presetCount;
    CFG_OUTPUT_DEVICE_ENTRY outputDevices[UI_MAX_PRESETS];
    OSU_DEVICE_RECORD devices[CFG_MAX_DEVICES];
    CFG_PRINTER_RECORD printer;
    CFG_PRINTER_RECORD fax;
    BYTE idle;
    CFG_OUTPUT_DEVICE_ENTRY presetEntry;
    DWORD scale;
    WORD orientation;
    WORD imageModified;
    WORD busy;
    WORD previewRunning;
    HBITMAP columnFaceBitmap;
    HBITMAP firstButtonFaceBitmap;
    WORD deviceIndex;
    DWORD minResolution;
    DWORD maxResolution;
    DWORD printMaxWidth;
    DWORD printMaxHeight;
    DWORD outputWidth;
    DWORD outputHeight;
    LONG progressStage;
    DWORD freeDiskKb;
    OSU_TEXT_HANDLE textHandle;
    DWORD rotation;
    BYTE repaintPending;
    LONG zoomDepth;
    BYTE sizeFieldFocused;
    BYTE cancel;
    BYTE previewCancelled;
    DWORD deviceFlags;
    WORD deviceModeBits;
    BYTE fixedPaperSize;
    DWORD paperWidth;
    DWORD paperHeight;
    DWORD paperFrameWidth;
    DWORD paperFrameHeight;
    BYTE colorMatchingAvailable;
    DWORD savedScale;
    DWORD savedWidth;
    DWORD savedHeight;
    DWORD resettingSource;
    BYTE pollState;
    char paperSizeName[64];
    WORD deviceKind;
    WORD portPaperFlags;
    WORD defaultDisplayResolution;
    LONG parallelScannerRow;
    OPM_HDEVICE persistentDevice;
    BYTE connectPoll;
    SHORT brightness;
    SHORT contrast;
    HFONT infoFont;
} UI_STATE;

#pragma pack(pop)

VLS_SIZE_CHECK(UI_XYWH, 16);
VLS_SIZE_CHECK(UI_PRESET_AREA, 32);
VLS_SIZE_CHECK(CFG_UI_PREFERENCES_RECORD, CFG_UI_PREFERENCES_SIZE);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, preset, 1);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, valid, 2);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, colorMatching, 6);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, resolution, 10);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, deviceRow, 12);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, units, 14);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, area, 15);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, optionByte, 47);
VLS_OFFSET_CHECK(CFG_UI_PREFERENCES_RECORD, rgbVariant, 48);
/* the copies of the records are read and written whole */
VLS_STATIC_ASSERT(sizeof(((UI_STATE*)0)->outputDevices) == CFG_OUTPUT_DEVICES_SIZE, "output devices copy");
VLS_STATIC_ASSERT(sizeof(((UI_STATE*)0)->devices) == CFG_DEVICE_TABLE_SIZE, "device table copy");
VLS_STATIC_ASSERT(sizeof(((UI_STATE*)0)->printer) == CFG_PRINTER_SIZE, "printer copy");
VLS_STATIC_ASSERT(sizeof(((UI_STATE*)0)->filePath) == UI_FILE_PATH_SIZE, "file path");
VLS_OFFSET_CHECK(UI_STATE, sourceKind, 24);
VLS_OFFSET_CHECK(UI_STATE, device, 25);

/* The record and the preferences; g_ui is zeroed at every start. */
extern UI_STATE g_ui;
extern CFG_UI_PREFERENCES_RECORD g_prefs;

/* Module variables that outlive a start (not zeroed with g_ui). */
struct UI_MODULE {
    HINSTANCE moduleInstance;       /* kept by the entry routine */
    UI_NOTIFY_CALLBACK notifyCallback;
    void* tripletHandler;           /* UI_TRIPLET_HANDLER */
    void* requestHandler;           /* UI_REQUEST_HANDLER */
    HWND twainWindow;
    TWN_STATE* twnState;
    HACCEL accelerators;            /* table 101 */
    HACCEL busyAccelerators;        /* table 527 */
    HMODULE ctrlLibrary;            /* VLS_CTRL.DLL */
    HHOOK hostHook;
    HWND hookWindow;
    BYTE initFailed;
    UINT_PTR pollTimer;
    RECT startPageRect;
    BYTE userCancelled;
};
extern UI_MODULE g_mod;

#endif
