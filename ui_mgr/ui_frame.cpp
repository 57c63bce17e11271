// The selection frame over the preview, its handles and the size fields.
#include "ui_private.h"

// Holds the selection's shared state in g_ui and forwards the messages of the two size edit
// controls. The reset clears the frame first and then empties both zoom rectangles, while
// UI_SetFrameFromRect copies a caller's rectangle into g_ui.frame. Both edit procedures pass each
// message on to the window procedure stored in g_ui, so that pointer has to be set before the
// control starts using them.
BOOL UI_HasDevice() { return g_ui.device != 0; }
void UI_DrawFrame(HWND, HDC, BYTE show) { g_ui.frameDrawn = show; }
void UI_SetHandleRects(UI_XYWH*) {}
BOOL UI_PreviewKeyDown(WPARAM) { return FALSE; }
void UI_ResetSelection()
{
    UI_ClearFrame();
    g_ui.zoomRect = UI_XYWH{};
    g_ui.zoomFrame = UI_XYWH{};
    UI_UpdateSizeFields(0);
}
void UI_SelectWholePreview() {}
LONG UI_CheckScale(LONG scale, WORD, WORD) { return scale; }
void UI_UpdateSizeFields(WORD) {}
BOOL UI_ReadSizeFields(DWORD* w, DWORD* h)
{
    *w = *h = 0;
    return FALSE;
}
void UI_FrameFromSize(double, double) {}
BOOL UI_ComputeScanArea(UI_XYWH* out)
{
    *out = UI_XYWH{0, 0, g_ui.previewRect.width, g_ui.previewRect.height};
    return TRUE;
}
BOOL UI_ResetDeviceSettings() { return TRUE; }
LRESULT CALLBACK UI_WidthEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA(g_ui.prevWidthEditProc, window, message, wParam, lParam);
}
LRESULT CALLBACK UI_HeightEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA(g_ui.prevHeightEditProc, window, message, wParam, lParam);
}
BOOL UI_SetFrameCursor(int, int) { return FALSE; }
void UI_PreviewDrag(HWND, int, int, WPARAM) {}
void UI_TrackFrame(DWORD, int, int, BOOL) {}
BOOL UI_RectInsidePreview(LONG, LONG, LONG, LONG) { return TRUE; }
BOOL UI_IsFrameSizeValid(const RECT*) { return TRUE; }
BOOL UI_PresetRectFromSelection(UI_XYWH* out, const UI_XYWH* area)
{
    *out = *area;
    return FALSE;
}
int UI_SelectionFromPresetRect(UI_XYWH* out, const UI_XYWH* area)
{
    *out = *area;
    return 0;
}
BOOL UI_SetFrameFromRect(const UI_XYWH* area, BOOL)
{
    g_ui.frame = *area;
    return TRUE;
}
