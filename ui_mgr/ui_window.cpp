// The main window: its dialog procedure, the set-up and placing of its
// controls, painting, the menu, the progress gauge and the progress callback
// of the operation manager.
#include <cstdio>
#include <cstring>

#include "ui_private.h"

INT_PTR CALLBACK UI_MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    UI_EnterProc();
    INT_PTR result = FALSE;
    switch (message) {
    case WM_INITDIALOG:
        result = UI_StartWindow(window);
        break;
    case WM_COMMAND:
        result = UI_OnCommand(window, LOWORD(wParam), HIWORD(wParam), lParam);
        break;
    case WM_TIMER:
        UI_OnTimer(window, wParam);
        break;
    case WM_QUERYNEWPALETTE:
        UI_OnQueryNewPalette(window, g_ui.palette);
        result = TRUE;
        break;
    case WM_PALETTECHANGED:
        UI_OnPaletteChanged(window, reinterpret_cast<HWND>(wParam), g_ui.palette);
        result = TRUE;
        break;
    case WM_DESTROY:
        UI_DestroyWindow(window);
        break;
    default:
        break;
    }
    UI_LeaveProc();
    return result;
}

BOOL UI_OnInitDialog(HWND window)
{
    g_ui.mainWindow = window;
    return TRUE;
}
void UI_SetUpControls(HWND) {}
OSU_ERROR_WORD UI_PlaceMainWindow()
{
    if (g_ui.mainWindow)
        UI_CenterWindowOnce(g_ui.mainWindow, GetDesktopWindow());
    return 0;
}
void UI_OnSize(HWND, int, int) {}
void UI_PaintMainWindow(HDC, const PAINTSTRUCT*) {}
int UI_DrawInfoPanel(DWORD, DWORD, BYTE) { return 0; }
BYTE VLSAPI UI_YieldCallback(DWORD, SHORT, SHORT) { return g_ui.cancel ? 0 : 1; }
void UI_SetProgress(SHORT) {}
void UI_SetUpGauge(HWND) {}
void UI_SetTitle(BYTE)
{
    char title[160];
    if (g_ui.mainWindow && UI_GetText(207, title) == 0)
        SetWindowTextA(g_ui.mainWindow, title);
}
OSU_ERROR_WORD UI_SetMenuTitles(OSU_TEXT_HANDLE, HMENU, int) { return 0; }
OSU_ERROR_WORD UI_SetMenuTexts(OSU_TEXT_HANDLE, HMENU) { return 0; }
OSU_ERROR_WORD UI_FontFromText(HDC, OSU_TEXT_HANDLE, LOGFONTA*, int) { return 0; }
BOOL UI_DeleteGdiObjects() { return TRUE; }
BOOL UI_PlaceExtraButtons(HWND, int) { return TRUE; }
BOOL UI_EnableExtraButtons(WORD, BOOL enable) { return enable; }
BOOL UI_OnExtraButton(HWND, WORD) { return FALSE; }
