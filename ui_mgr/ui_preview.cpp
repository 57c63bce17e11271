// The preview control: drawing the image and the bands of a running scan,
// the zoom and the mouse tools.
#include "ui_private.h"

// Paints the current image into the preview control and supplies the small geometry helpers around
// it. The window procedure answers painting and background erasing itself and passes other
// messages to the procedure saved in g_ui.prevPreviewProc. Painting goes through UI_DrawImage,
// which the rotate dialog also calls for its thumbnail: it fetches a display DIB, selects a
// palette if there is one and stretches the bitmap into the destination. The rectangle helpers
// change their argument in place, while the reset routines write to the shared g_ui state.
LRESULT CALLBACK UI_PreviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        if (g_ui.image) {
            RECT area{0, 0, g_ui.previewRect.width, g_ui.previewRect.height};
            UI_DrawImage(dc, &area, g_ui.image);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Nonzero tells Windows the background is done; WM_PAINT fills the client area itself, so
        // erasing first would only flicker.
        return 1;
    default:
        return CallWindowProcA(g_ui.prevPreviewProc, window, message, wParam, lParam);
    }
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

// Mirrors the rectangle vertically, counting the reference's top as 0: with a reference bottom of
// 100, 10 to 30 becomes 70 to 90.
void UI_FlipRectInPreview(const RECT* reference, RECT* rect)
{
    const LONG top = rect->top;
    rect->top = reference->bottom - rect->bottom;
    rect->bottom = reference->bottom - top;
}

// Afterwards right and bottom hold width and height, so the rectangle must go through
// UI_SizeToRect before it is used as edges again.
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

HGLOBAL UI_DrawImage(HDC dc, const RECT* destination, DWORD image)
{
    HGLOBAL dib = UI_GetDisplayDib(WindowFromDC(dc), image);
    if (!dib)
        return nullptr;
    const auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (!h)
        return nullptr;
    DWORD colors = h->biClrUsed;
    // A biClrUsed of 0 means a full colour table at 8 bits or less, so 8 bits give 256 entries to
    // skip before the pixels.
    if (colors == 0 && h->biBitCount <= 8)
        colors = 1u << h->biBitCount;
    const BYTE* bits = reinterpret_cast<const BYTE*>(h) + h->biSize + colors * sizeof(RGBQUAD);
    HPALETTE old = nullptr;
    if (HPALETTE p = UI_SetImagePalette(dc, h, g_ui.imageType)) {
        old = SelectPalette(dc, p, FALSE);
        RealizePalette(dc);
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, destination->left, destination->top, destination->right - destination->left,
                  destination->bottom - destination->top, 0, 0, h->biWidth, h->biHeight > 0 ? h->biHeight : -h->biHeight,
                  bits, reinterpret_cast<const BITMAPINFO*>(h), DIB_RGB_COLORS, SRCCOPY);
    if (old)
        SelectPalette(dc, old, TRUE);
    GlobalUnlock(dib);
    return dib;
}

int UI_PaintPreview(HWND) { return 0; }
BOOL UI_ComputeZoomArea(POINT, double) { return FALSE; }
BOOL UI_IsDoubleClick(int, int) { return FALSE; }
void UI_OnPreviewDoubleClick(HWND, int, int) {}
