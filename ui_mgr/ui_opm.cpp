// Every request of the interface to the operation manager, the session, the
// life of the source and of the persistent scanner, and the capabilities.
#include "osu.h"
#include "ui_private.h"

OSU_ERROR_WORD UI_OpmRequest(OPM_HSESSION* session, void* block) { return opm_Entry(session, block); }
BOOL UI_OpenSession() { return FALSE; }
OSU_ERROR_WORD UI_OpenPersistentDevice() { return 0; }
BOOL UI_ClosePersistentDevice() { return TRUE; }
BOOL UI_OpenSource() { return FALSE; }
BOOL UI_CloseSourceHandle() { return TRUE; }
BOOL UI_CloseSource() { return TRUE; }
BOOL UI_CloseSourceAndReset() { return TRUE; }
BOOL UI_ReadCapabilities() { return FALSE; }
BOOL UI_ReadPageSize() { return FALSE; }
OSU_ERROR_WORD UI_DeviceSizeAt(WORD, DWORD* w, DWORD* h) { *w = *h = 0; return 0; }
OSU_ERROR_WORD UI_DeviceMinSizeAt(WORD, DWORD* w, DWORD* h) { *w = *h = 0; return 0; }
BOOL UI_SetScanArea() { return FALSE; }
BOOL UI_ScanImage() { return FALSE; }
BOOL UI_ReleaseImage() { return TRUE; }
BOOL UI_RefreshImage() { return FALSE; }
OSU_ERROR_WORD UI_UndoLast(DWORD*) { return 0; }
OSU_ERROR_WORD UI_UndoAll(DWORD*) { return 0; }
OSU_ERROR_WORD UI_RotateImage(DWORD*, BYTE) { return 0; }
OSU_ERROR_WORD UI_CopyImageScaled(const RECT*, DWORD*) { return 0; }
OSU_ERROR_WORD UI_CopyImageScaledFrom(const RECT*, DWORD, DWORD*) { return 0; }
BYTE UI_NextSheetReady() { return 0; }
OSU_ERROR_WORD UI_SetDeviceFlag(BYTE) { return 0; }
OSU_ERROR_WORD UI_SetBrightContrast(SHORT, SHORT) { return 0; }
OSU_ERROR_WORD UI_GetBrightContrast(SHORT*, SHORT*) { return 0; }
OSU_ERROR_WORD UI_GetGamma(WORD* g) { *g = 0; return 0; }
OSU_ERROR_WORD UI_SetGammaTable(WORD) { return 0; }
void UI_GammaTable(WORD, BYTE (&)[256], BYTE*) {}
OSU_ERROR_WORD UI_GetPaperSize(WORD* s) { *s = 0; return 0; }
OSU_ERROR_WORD UI_SetPaperSize(WORD) { return 0; }
BOOL UI_SetRotation(DWORD) { return FALSE; }
OSU_ERROR_WORD UI_DriverCommand(OPM_HDEVICE, DWORD, DWORD*, WORD, HWND) { return 0; }
BYTE UI_ChooseImageType(BYTE current, BYTE, const DWORD*, WORD) { return current; }
