// The main window's commands: how a command is taken apart, the operation
// frame around long operations, and the enabling of the window's controls.
#include "ui_private.h"

BOOL UI_OnCommand(HWND window, WORD id, WORD, LPARAM)
{
    switch (id) {
    case CMD_ESCAPE:
    case CMD_EXIT:
        if (id == CMD_ESCAPE && g_ui.busy)
            return FALSE;
        DestroyWindow(window);
        return TRUE;
    default:
        return FALSE;
    }
}
void UI_UpdateControls() {}
OSU_ERROR_WORD UI_EnterBusy(DWORD) { return 0; }
void UI_LeaveBusy() {}
void UI_EnableIfChanged(HWND window, BOOL enable)
{
    if (window && (IsWindowEnabled(window) != FALSE) != (enable != FALSE))
        EnableWindow(window, enable);
}
int UI_SwitchToScanner() { return 0; }
void UI_UpdateModifiedFlag() {}
BOOL UI_CanZoomTo(LONG, LONG) { return TRUE; }
