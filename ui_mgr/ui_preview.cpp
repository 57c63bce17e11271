// The preview control: drawing the image and the bands of a running scan,
// the zoom and the mouse tools.
#include "ui_private.h"

LRESULT CALLBACK UI_PreviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA(g_ui.prevPreviewProc, window, message, wParam, lParam);
}
BYTE VLSAPI UI_DrawScanData(HGLOBAL, DWORD, DWORD) { return 1; }
int UI_ResetPreviewGeometry()
{
    g_ui.displayResolution = g_ui.defaultDisplayResolution = 72;
    g_ui.previewResolution = g_ui.scanResolution = g_ui.outputResolution;
    g_ui.scale = 100;
    return 0;
}
void UI_ClearFrame()
{
    g_ui.frame = UI_XYWH{};
    for (RECT& r : g_ui.handleRects)
        SetRectEmpty(&r);
}
BOOL UI_FitRect(RECT*) { return TRUE; }
void UI_FlipRectInPreview(const RECT* reference, RECT* rect)
{
    const LONG top = rect->top;
    rect->top = reference->bottom - rect->bottom;
    rect->bottom = reference->bottom - top;
}
BOOL UI_RectToSize(RECT* r)
{
    r->right -= r->left;
    r->bottom -= r->top;
    return TRUE;
}
BOOL UI_SizeToRect(RECT* r)
{
    r->right += r->left;
    r->bottom += r->top;
    return TRUE;
}
BOOL UI_PreviewAltKey(const MSG*, WPARAM) { return FALSE; }
HGLOBAL UI_DrawImage(HDC, const RECT*, DWORD) { return nullptr; }
