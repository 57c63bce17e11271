// The adjustment dialog (198): gamma, colour balance, grey gamma, halftone.
#include "ui_private.h"

INT_PTR CALLBACK adj_AdjustDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, 0);
        return TRUE;
    }
    return FALSE;
}
