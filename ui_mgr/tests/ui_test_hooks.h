// The inner routines of the scanning interface as its tests reach them: a
// test copy of the library (VLS_SCAN_T.DLL, the same objects and resources)
// exports one table of them, loaded after the test has pointed the
// configuration store at a file of its own.
#ifndef UI_TEST_HOOKS_H
#define UI_TEST_HOOKS_H

#include "ui_private.h"

struct UI_TEST_HOOKS {
    UI_STATE* state;
    CFG_UI_PREFERENCES_RECORD* prefs;
    UI_MODULE* module;
    // the message text and the instance, as UI_Initialize sets them
    BOOL (*openText)();
    void (*readRecords)();
    void (*loadPreferences)();
    void (*choosePreset)();
    BYTE (*chooseImageType)(BYTE current, BYTE fileSource, const DWORD* types, WORD count);
    void (*applyTypePreference)(DWORD caps);
    BOOL (*openSession)();
    BOOL (*openSource)();
    BOOL (*closeSource)();
    BOOL (*closeSourceAndReset)();
    BOOL (*closePersistentDevice)();
    BOOL (*readCapabilities)();
    void (*gammaTable)(WORD gamma, BYTE (&table)[256], BYTE* on);
    OSU_ERROR_WORD (*setGammaTable)(WORD gamma);
    void (*takeGeometryBack)(const RECT (&first)[UI_GEOMETRY_RECTS], const RECT& second, DWORD w, DWORD h);
    IMM_ADJUST (*brightContrastAdjust)(SHORT brightness, SHORT contrast);
    DWORD (*errorTextNumber)(DWORD code);
    int(VLSAPI* onError)(OSU_ERROR_WORD error);
    int (*waitForDevice)(HINSTANCE instance, HWND parent, WORD captionText);
    OSU_ERROR_WORD (*pollDeviceStatus)(DWORD timeoutMs, BYTE* inPosition);
    void (*addToDeleteList)(HGDIOBJ object);
    std::size_t (*deleteListCount)();
    void (*deleteListedObjects)();
    POINT (*centeredOrigin)(const RECT& window, const RECT& reference, int screenWidth, int screenHeight);
    BOOL (*createStartupPalette)();
    HPALETTE (*displayPalette)();
    void (*releasePalette)();
    HBITMAP (*loadBitmapRes)(WORD id);
    void (*terminate)();
    void (*onTimer)(HWND window, UINT_PTR id);
    void (*enterProc)();
    void (*leaveProc)();
    BOOL (*setHandlers)(UI_TRIPLET_HANDLER triplets, UI_REQUEST_HANDLER requests, HWND window);
    void (*clearHandlers)();
    BOOL (*notifySource)(DWORD message);
    void (*loadMessage)(DWORD number, char* buffer, std::size_t size);
    BOOL (*setScanArea)();
    BOOL (*scanImage)();
    BOOL (*releaseImage)();
    OSU_ERROR_WORD (*rotateImage)(DWORD* image, BYTE withGeometry);
    OSU_ERROR_WORD (*undoAll)(DWORD* image);
    int (*messageBox)(const char* format, ...);
    OSU_ERROR_WORD (*openPersistentDevice)();
};

typedef const UI_TEST_HOOKS*(VLSAPI* UI_TEST_HOOKS_PROC)(void);

#endif
