// Files, the final scan and the driver's own dialogs: every file written is
// a fresh acquisition of the selected area straight into the file.
#include "ui_private.h"

BOOL UI_AcquireToFile(BYTE) { return FALSE; }
BOOL UI_FinalScan() { return UI_AcquireToFile(0); }
BOOL UI_SaveImage() { return UI_AcquireToFile(1); }
BOOL UI_SaveImageAs() { return UI_AcquireToFile(1); }
OSU_ERROR_WORD UI_SetFinalScanArea(RECT*) { return 0; }
WORD UI_ScaledResolution() { return g_ui.scanResolution; }
BOOL UI_OpenImageFile(HWND) { return FALSE; }
BOOL UI_OnOpenCommand(HWND) { return FALSE; }
BYTE UI_PreviewScan(HWND, BYTE) { return 1; }
BYTE UI_CloseImage(BYTE) { return 0; }
void UI_DriverDialogMenu(HWND) {}
BYTE UI_RunDriverDialog(WORD) { return 0; }
OSU_ERROR_WORD UI_ShowHelp(HWND, WORD, DWORD) { return 0; }
std::size_t UI_FilterEntryLength(const char* entry)
{
    std::size_t n = 0;
    for (int nuls = 0; nuls < 2; ++n)
        if (entry[n] == '\0')
            ++nuls;
    return n;
}
