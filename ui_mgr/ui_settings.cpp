// Settings (207), the preset-name dialog (115) and the preset areas.
#include "ui_private.h"

// Both dialogs do no more than open and close: OK and Cancel end them, and for other messages
// FALSE leaves the work to Windows' dialog manager; only the settings dialog tells its caller
// which button was pressed, 1 for OK.
INT_PTR CALLBACK UI_SettingsDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK UI_PresetNameDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // Both buttons end with 0, so the result does not tell them apart.
        EndDialog(window, 0);
        return TRUE;
    }
    return FALSE;
}

void UI_FillPresetArea(UI_PRESET_AREA* out) { *out = UI_PRESET_AREA{}; }
void UI_ApplyPresetArea(UI_PRESET_AREA*, BYTE) {}
int UI_ConfirmTypeChange(HWND) { return IDYES; }
