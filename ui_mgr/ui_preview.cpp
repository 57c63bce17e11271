// The preview control: drawing the image and the bands of a running scan,
// the zoom and the mouse tools.  The zoom steps are reckoned in
// ui_geometry.cpp; here they are fed by the mouse and drawn.
#include <algorithm>
#include <cstdlib>

#include "ui_geometry.h"
#include "ui_private.h"

namespace {

UI_ZOOM g_zoom;

struct {
    DWORD tick;
    LONG x, y;
} g_lastPress;

constexpr DWORD kPaletteSite = 55;
OSU_ERROR_WORD palette_error(DWORD code) { return (code << 16) | (kPaletteSite << 4); }

LONG x_of(LPARAM l) { return static_cast<SHORT>(LOWORD(l)); }
LONG y_of(LPARAM l) { return static_cast<SHORT>(HIWORD(l)); }

DWORD colours_of(const BITMAPINFOHEADER* h)
{
    if (h->biBitCount > 8)
        return 0;
    return h->biClrUsed ? h->biClrUsed : 1u << h->biBitCount;
}

const BYTE* bits_of(const BITMAPINFOHEADER* h)
{
    return reinterpret_cast<const BYTE*>(h) + h->biSize + colours_of(h) * sizeof(RGBQUAD);
}

void on_press(HWND window, WPARAM, LPARAM l)
{
    const LONG x = x_of(l), y = y_of(l);
    g_ui.sizeFieldFocused = 0;
    if (g_ui.deviceKind == UI_KIND_102 && UI_IsDoubleClick(x, y)) {
        PostMessageA(window, WM_LBUTTONDBLCLK, 0, 0);
        return;
    }
    if (!g_ui.device || g_ui.busy)
        return;
    if (!g_ui.frameDragging && !g_ui.frameLocked && UI_PointInPreview(g_ui, x, y)) {
        g_ui.frameShown = 1;
        UI_DrawFrame(window, nullptr, 0);
        g_ui.frame = UI_XYWH{x, y, 1, 1};
    }
    UI_TrackFrame(g_ui.frameDragging, 0, 0, 1); // the first move takes the anchor
    UI_SetFrameCursor(x, y);
    SetCapture(window);
}

void on_release(HWND window, LPARAM l)
{
    if (!g_ui.device)
        return;
    ReleaseCapture();
    if (g_ui.busy || g_ui.mouseTool == UI_TOOL_FRAME)
        return;
    if (UI_ZoomClick(g_ui, g_zoom, x_of(l), y_of(l))) {
        UI_UpdateSizeFields(0);
        InvalidateRect(window, nullptr, FALSE);
    }
}

void on_right_button(HWND window, LPARAM l)
{
    if (!g_ui.device || g_ui.frameLocked)
        return;
    g_ui.frameShown = 0;
    UI_DrawFrame(window, nullptr, 0);
    UI_ClearFrame();
    g_ui.zoomFrame = UI_XYWH{};
    g_ui.frameDragging = 0;
    UI_UpdateSizeFields(1);
    if (!UI_SetFrameCursor(x_of(l), y_of(l)))
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

// the end of a drag: a frame under 4 pixels is dropped
void on_capture_lost(HWND window)
{
    g_ui.frameShown = 0;
    UI_TrackFrame(g_ui.frameDragging, 0, 0, 1);
    UI_SetHandleRects(&g_ui.frame);
    if (g_ui.frame.width >= 4 && g_ui.frame.height >= 4)
        return;
    UI_DrawFrame(window, nullptr, 0);
    UI_ClearFrame();
    g_ui.zoomFrame = UI_XYWH{};
    g_ui.frameDragging = 0;
    UI_UpdateSizeFields(0);
    if (g_ui.mouseTool == UI_TOOL_FRAME)
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

void on_set_cursor(HWND window)
{
    if (g_ui.mouseTool == UI_TOOL_ZOOM_IN || g_ui.mouseTool == UI_TOOL_ZOOM_OUT)
        g_ui.mouseTool = (GetKeyState(VK_MENU) & 0x8000) ? UI_TOOL_ZOOM_OUT : UI_TOOL_ZOOM_IN;
    if (g_ui.device && !g_ui.busy) {
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(window, &pt);
        UI_SetFrameCursor(pt.x, pt.y);
        return;
    }
    SetCursor(LoadCursorA(nullptr, g_ui.busy ? IDC_WAIT : IDC_ARROW));
}

} // namespace

LRESULT CALLBACK UI_PreviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        UI_PaintPreview(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_CANCELMODE:
        if (g_ui.device)
            ReleaseCapture();
        return 0;
    case WM_SETCURSOR:
        on_set_cursor(window);
        return 1;
    case WM_MOUSEMOVE:
        UI_PreviewDrag(window, x_of(lParam), y_of(lParam), wParam);
        return 0;
    case WM_LBUTTONDOWN:
        on_press(window, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        on_release(window, lParam);
        return 0;
    case WM_LBUTTONDBLCLK:
        UI_OnPreviewDoubleClick(window, x_of(lParam), y_of(lParam));
        return 0;
    case WM_RBUTTONDOWN:
        on_right_button(window, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        on_capture_lost(window);
        return 0;
    default:
        return CallWindowProcA(g_ui.prevPreviewProc, window, message, wParam, lParam);
    }
}

int UI_PaintPreview(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    const RECT area{0, 0, g_ui.previewRect.width, g_ui.previewRect.height};
    if (g_ui.image)
        UI_DrawImage(dc, nullptr, g_ui.image);
    else
        FillRect(dc, &area, face);
    // what lies outside the image area is black
    RECT client;
    GetClientRect(window, &client);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT right{area.right, 0, client.right, client.bottom};
    const RECT below{0, area.bottom, std::min(area.right, client.right), client.bottom};
    if (right.right > right.left)
        FillRect(dc, &right, black);
    if (below.bottom > below.top)
        FillRect(dc, &below, black);
    g_ui.frameDrawn = 0;
    UI_DrawFrame(window, dc, 1);
    DeleteObject(face);
    return EndPaint(window, &ps);
}

HGLOBAL UI_DrawImage(HDC dc, const RECT* destination, DWORD image)
{
    LONG x = 0, y = 0, w = 0, h = 0;
    if (destination) {
        x = destination->left;
        y = destination->top;
        w = destination->right - destination->left;
        h = destination->bottom - destination->top;
        if (w == 0 || h == 0)
            return nullptr;
    }
    HGLOBAL dib = UI_GetDisplayDib(WindowFromDC(dc), image);
    if (!dib)
        return nullptr;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (!header)
        return nullptr;
    auto info = UI_Block<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, g_ui.device);
    info.head.image = image;
    if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &info)) {
        GlobalUnlock(dib);
        UI_OnError(e);
        return dib;
    }
    HPALETTE old = nullptr;
    if (info.pixelType != 0) {
        HPALETTE p = UI_SetImagePalette(dc, header, g_ui.imageType);
        OSU_ERROR_WORD e = 0;
        if (!p && g_ui.imageType != UI_TYPE_RGB)
            e = palette_error(902);
        else if (p && !(old = SelectPalette(dc, p, FALSE)))
            e = palette_error(901);
        else if (p && RealizePalette(dc) == GDI_ERROR)
            e = palette_error(900);
        if (e) {
            if (old)
                SelectPalette(dc, old, TRUE);
            GlobalUnlock(dib);
            UI_OnError(e);
            return dib;
        }
    }
    const LONG dibW = header->biWidth, dibH = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (destination) {
        if (static_cast<WORD>(dibW + x) <= static_cast<WORD>(w))
            w = dibW;
        if (static_cast<WORD>(dibH + y) <= static_cast<WORD>(h))
            h = dibH;
    } else {
        w = std::min(dibW, g_ui.previewRect.width);
        h = std::min(dibH, g_ui.previewRect.height);
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(header);
    if ((g_ui.mouseTool == UI_TOOL_ZOOM_IN || g_ui.mouseTool == UI_TOOL_ZOOM_OUT) && !destination && g_zoom.active) {
        const UI_XYWH& s = g_zoom.source;
        StretchDIBits(dc, 0, 0, w, h, s.x, s.y, s.width, s.height, bits_of(header), bmi, DIB_RGB_COLORS, SRCCOPY);
    } else {
        // the top-left part of the picture, one to one; rows of a bottom-up
        // DIB are counted from its last row
        const LONG ySrc = header->biHeight > 0 ? std::max<LONG>(dibH - h, 0) : 0;
        StretchDIBits(dc, x, y, w, h, 0, ySrc, w, h, bits_of(header), bmi, DIB_RGB_COLORS, SRCCOPY);
    }
    if (old)
        SelectPalette(dc, old, TRUE);
    GlobalUnlock(dib);
    return dib;
}

BYTE VLSAPI UI_DrawScanData(HGLOBAL dib, DWORD, DWORD)
{
    HWND window = g_ui.mainWindow ? GetDlgItem(g_ui.mainWindow, IDC_PREVIEW) : nullptr;
    if (!window || !dib)
        return 1;
    RECT client;
    GetClientRect(window, &client);
    const LONG w = std::max<LONG>(g_ui.previewRect.width, client.right), h = g_ui.previewRect.height;
    if (w <= 0 || h <= 0)
        return 1;
    HDC dc = GetDC(window);
    if (!dc)
        return 1;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header) {
        HPALETTE old = nullptr;
        if (g_ui.imageType != UI_TYPE_BW) {
            HPALETTE p = UI_SetImagePalette(dc, header, g_ui.imageType);
            if (!p || !(old = SelectPalette(dc, p, FALSE)) || RealizePalette(dc) == GDI_ERROR) {
                char text[512];
                if (UI_GetText(231, text) == 0)
                    UI_MessageBox("%s", text);
            }
        }
        StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, bits_of(header), reinterpret_cast<const BITMAPINFO*>(header),
                      DIB_RGB_COLORS, SRCCOPY);
        if (old)
            SelectPalette(dc, old, TRUE);
        GlobalUnlock(dib);
    }
    ReleaseDC(window, dc);
    return 1;
}

int UI_ResetPreviewGeometry()
{
    g_ui.frame = UI_XYWH{};
    g_ui.scale = 100;
    g_ui.frameDragging = 0;
    g_ui.previewResolution = g_ui.outputResolution;
    g_ui.scanResolution = g_ui.previewResolution;
    g_ui.pageRect.right = g_ui.previewRect.width = 612;
    g_ui.pageRect.bottom = g_ui.previewRect.height = 792;
    g_ui.defaultDisplayResolution = g_ui.displayResolution = 72;
    g_ui.imageType = g_prefs.valid ? g_prefs.imageType : static_cast<BYTE>(UI_TYPE_NONE);
    g_ui.imageModified = 0;
    g_ui.progressStage = -1;
    g_ui.repaintPending = 0;
    return 0;
}

void UI_ClearFrame()
{
    g_ui.frame = UI_XYWH{};
    for (RECT& r : g_ui.handleRects)
        SetRectEmpty(&r);
}

BOOL UI_FitRect(RECT* rect) { return UI_FitRectTo(g_ui.previewRect.width, g_ui.previewRect.height, rect); }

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

BOOL UI_IsDoubleClick(int x, int y)
{
    const DWORD now = GetTickCount();
    if (now - g_lastPress.tick < 500 && std::abs(x - g_lastPress.x) < 2 && std::abs(y - g_lastPress.y) < 2) {
        g_lastPress = {};
        return TRUE;
    }
    g_lastPress = {now, x, y};
    return FALSE;
}

void UI_OnPreviewDoubleClick(HWND, int x, int y)
{
    if (g_ui.deviceKind != UI_KIND_102 || !g_ui.device || g_ui.frameLocked || g_ui.busy ||
        g_ui.mouseTool != UI_TOOL_FRAME)
        return;
    const RECT frame = UI_XywhToRect(g_ui.frame);
    const POINT pt{x, y};
    if (!PtInRect(&frame, pt) && UI_PointInPreview(g_ui, x, y)) {
        UI_SelectWholePreview();
        if (!UI_SetFrameCursor(x, y))
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    }
}

BOOL UI_PreviewAltKey(const MSG* message, WPARAM wParam)
{
    if (!message)
        return FALSE;
    const bool menuKey = (message->message == WM_SYSKEYDOWN || message->message == WM_SYSKEYUP) &&
                         (wParam == VK_MENU || wParam == VK_F10);
    HWND window = g_ui.mainWindow ? GetDlgItem(g_ui.mainWindow, IDC_PREVIEW) : nullptr;
    POINT pt;
    if (window && GetCursorPos(&pt) && WindowFromPoint(pt) == window) {
        const WORD before = g_ui.mouseTool;
        const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
        if (alt && g_ui.mouseTool == UI_TOOL_ZOOM_IN)
            g_ui.mouseTool = UI_TOOL_ZOOM_OUT;
        else if (!alt && g_ui.mouseTool == UI_TOOL_ZOOM_OUT)
            g_ui.mouseTool = UI_TOOL_ZOOM_IN;
        const bool keyMessage = message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST;
        if (g_ui.busy) {
            if (keyMessage && (wParam == VK_MENU || wParam == VK_F10))
                SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        } else if (before != g_ui.mouseTool) {
            ScreenToClient(window, &pt);
            UI_SetFrameCursor(pt.x, pt.y);
        }
    }
    return menuKey;
}

BOOL UI_ComputeZoomArea(POINT point, double factor) { return UI_ComputeZoomArea(g_ui, g_zoom, point.x, point.y, factor); }

BOOL UI_ZoomActive() { return g_zoom.active; }

void UI_ZoomOff()
{
    g_zoom.active = 0;
    g_ui.zoomDepth = 0;
}

void UI_ClearZoomAreas() { g_zoom = UI_ZOOM{}; }
