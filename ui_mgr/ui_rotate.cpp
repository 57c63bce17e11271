// Brightness and Contrast (199) and Rotate (2580).
#include "ui_private.h"

INT_PTR CALLBACK UI_BrightContrastDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wParam) == IDOK ? 1 : 2);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK UI_RotateDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, 2);
        return TRUE;
    }
    return FALSE;
}
