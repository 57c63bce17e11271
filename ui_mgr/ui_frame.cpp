// The selection frame over the preview, its handles and the size fields.
// The rules live in ui_geometry.cpp; here they are applied to the window:
// the outline drawn, the cursor set, the fields and the spin updated.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cctl.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "ui_geometry.h"
#include "ui_private.h"

namespace {

UI_DRAG g_drag;
RECT g_outline; // the outline on the screen, drawn again to remove it

HWND item(int id) { return g_ui.mainWindow ? GetDlgItem(g_ui.mainWindow, id) : nullptr; }
HWND preview() { return item(IDC_PREVIEW); }

LPCSTR handle_cursor(int handle)
{
    static const LPCSTR kCursors[9] = {IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZENS, IDC_SIZENESW, IDC_SIZEWE,
                                       IDC_SIZENWSE, IDC_SIZENS, IDC_SIZENESW, IDC_SIZEWE};
    return kCursors[handle];
}

// a step that passed the checks: outline, frame, handles, the scale of a
// locked frame and the size fields
void apply_frame(const RECT& r, bool move)
{
    HWND p = preview();
    UI_DrawFrame(p, nullptr, 0);
    g_ui.frame = UI_RectToXywh(r);
    UI_DrawFrame(p, nullptr, 1);
    if (!g_ui.frameShown)
        UI_SetHandleRects(&g_ui.frame);
    if (move)
        return;
    if (g_ui.frameLocked) {
        g_ui.scale = UI_LockedScale(g_ui, g_ui.frame.width);
        OSU_SendMessage(item(IDC_SCALE_SPIN), SPM_SETVALUE, g_ui.scale, 0);
    }
    UI_UpdateSizeFields(0);
}

OSU_ERROR_WORD map_rects(DWORD mode, RECT* list, WORD count)
{
    auto b = UI_Block<OPM_EDIT_REQUEST>(OPM_EDIT_IMAGE, g_ui.device);
    b.edit.head.image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(g_ui.image));
    b.device = g_ui.device;
    b.mode = mode;
    b.list1 = list;
    b.count1 = count;
    b.width1 = static_cast<DWORD>(g_ui.previewRect.width);
    b.height1 = static_cast<DWORD>(g_ui.previewRect.height);
    return UI_OpmRequest(&g_ui.session, &b);
}

} // namespace

BOOL UI_HasDevice() { return g_ui.device != 0; }

void UI_SetHandleRects(UI_XYWH* frame) { UI_ComputeHandles(g_ui, frame); }

BOOL UI_SetFrameCursor(int x, int y)
{
    if (!g_ui.device && !g_ui.image) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return TRUE;
    }
    if (UI_PointInPreview(g_ui, x, y) && (g_ui.mouseTool == UI_TOOL_ZOOM_IN || g_ui.mouseTool == UI_TOOL_ZOOM_OUT)) {
        SetCursor(LoadCursorA(g_ui.instance, MAKEINTRESOURCEA(UI_ZoomCursorId(g_ui))));
        return TRUE;
    }
    const int handle = UI_HandleAt(g_ui, x, y);
    if (handle >= 0) {
        SetCursor(LoadCursorA(nullptr, handle_cursor(handle)));
        g_ui.frameDragging = UI_HANDLE_HITS[handle];
        return TRUE;
    }
    g_ui.frameDragging = UI_HIT_NONE;
    if (!g_ui.frameShown)
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    return FALSE;
}

void UI_DrawFrame(HWND window, HDC dc, BYTE show)
{
    if (g_ui.frameDrawn == show)
        return;
    HDC use = dc ? dc : (window ? GetDC(window) : nullptr);
    if (use) {
        if (show)
            g_outline = UI_XywhToRect(g_ui.frame);
        // a frame of a pixel or less is not outlined: callers hide the
        // outline before they clear the frame
        if (std::abs(g_ui.frame.width) > 1 && std::abs(g_ui.frame.height) > 1) {
            const int oldRop = SetROP2(use, R2_NOT);
            HGDIOBJ oldBrush = SelectObject(use, GetStockObject(NULL_BRUSH));
            Rectangle(use, g_outline.left, g_outline.top, g_outline.right, g_outline.bottom);
            SelectObject(use, oldBrush);
            SetROP2(use, oldRop);
        }
        if (!dc)
            ReleaseDC(window, use);
    }
    g_ui.frameDrawn = show;
}

void UI_ApplyFrameDrag(RECT nw, RECT old, DWORD flags)
{
    RECT out;
    if (UI_WalkFrameDrag(g_ui, g_drag, nw, old, flags, &out))
        apply_frame(out, flags == UI_EDGE_MOVE);
}

void UI_TrackFrame(DWORD hit, int x, int y, BOOL start)
{
    if (start) {
        g_drag.starting = 1;
        return;
    }
    RECT nw, old;
    DWORD flags;
    if (UI_TrackStep(g_ui, g_drag, hit, x, y, &nw, &old, &flags))
        UI_ApplyFrameDrag(nw, old, flags);
}

void UI_PreviewDrag(HWND window, int x, int y, WPARAM keys)
{
    if (g_ui.mouseTool != UI_TOOL_FRAME || g_ui.busy || !g_ui.device)
        return;
    x = std::max<int>(0, std::min<int>(x, g_ui.previewRect.width));
    y = std::max<int>(0, std::min<int>(y, g_ui.previewRect.height));
    if (g_ui.frameShown) {
        const RECT old = UI_XywhToRect(g_ui.frame);
        const RECT nw{g_ui.frame.x, g_ui.frame.y, x, y};
        const DWORD flags = (x < g_ui.frame.x ? UI_EDGE_RIGHT : UI_EDGE_LEFT) | (y < g_ui.frame.y ? UI_EDGE_BOTTOM : UI_EDGE_TOP);
        UI_ApplyFrameDrag(nw, old, flags);
        return;
    }
    if ((keys & MK_LBUTTON) && g_ui.frameDragging) {
        if (GetCapture() != window)
            SetCapture(window);
        UI_TrackFrame(g_ui.frameDragging, x, y, 0);
    }
}

BOOL UI_PreviewKeyDown(WPARAM key)
{
    if (!g_ui.mainWindow)
        return FALSE;
    if (key == VK_RETURN) {
        HWND spin = item(IDC_SCALE_SPIN);
        PostMessageA(g_ui.mainWindow, WM_COMMAND, MAKEWPARAM(IDC_SCALE_SPIN, SPN_EDITED), reinterpret_cast<LPARAM>(spin));
        return FALSE; // the key still reaches the focused control
    }
    const bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    RECT nw;
    DWORD flags;
    bool apply;
    if (!UI_FrameKeyStep(g_ui, key, shift, ctrl, &nw, &flags, &apply))
        return FALSE;
    if (apply)
        apply_frame(nw, flags == UI_EDGE_MOVE);
    POINT pt;
    HWND p = preview();
    RECT client;
    if (p && GetCursorPos(&pt) && ScreenToClient(p, &pt) && GetClientRect(p, &client) && PtInRect(&client, pt)) {
        if (!UI_SetFrameCursor(pt.x, pt.y))
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    }
    return TRUE;
}

void UI_ResetSelection()
{
    UI_ClearFrame();
    g_ui.zoomRect = UI_XYWH{};
    g_ui.zoomFrame = UI_XYWH{};
    UI_UpdateSizeFields(0);
}

void UI_SelectWholePreview()
{
    RECT out;
    if (UI_WholePreviewFrame(g_ui, g_drag, &out))
        apply_frame(out, false);
    UI_SetHandleRects(&g_ui.frame);
    UI_UpdateSizeFields(0);
}

LONG UI_CheckScale(LONG scale, WORD, WORD) { return UI_ScaleCheck(g_ui, scale); }

BOOL UI_RectInsidePreview(LONG left, LONG top, LONG right, LONG bottom)
{
    return UI_RectInside(g_ui, RECT{left, top, right, bottom});
}

BOOL UI_IsFrameSizeValid(const RECT* rect) { return UI_FrameSizeValid(g_ui, *rect); }

void UI_UpdateSizeFields(WORD redraw)
{
    if (!g_ui.mainWindow)
        return;
    if (!g_ui.device && !g_ui.image && !g_ui.frameLocked) {
        UI_SetTextIfChanged(g_ui.mainWindow, IDC_WIDTH_EDIT, "");
        UI_SetTextIfChanged(g_ui.mainWindow, IDC_HEIGHT_EDIT, "");
        UI_DrawInfoPanel(0, 0, 1);
        return;
    }
    if (g_ui.frameLocked) {
        DWORD w = 0, h = 0;
        UI_ReadSizeFields(&w, &h);
        UI_DrawInfoPanel(w, h, static_cast<BYTE>(redraw));
        return;
    }
    UI_SIZE_TEXTS t{};
    UI_SizeTexts(g_ui, &t);
    if (!UI_ControlsDisabled()) {
        UI_SetTextIfChanged(g_ui.mainWindow, IDC_WIDTH_EDIT, g_ui.busy ? "" : t.width);
        UI_SetTextIfChanged(g_ui.mainWindow, IDC_HEIGHT_EDIT, g_ui.busy ? "" : t.height);
    }
    UI_DrawInfoPanel(t.panelWidth, t.panelHeight, static_cast<BYTE>(redraw));
}

BOOL UI_ReadSizeFields(DWORD* w, DWORD* h)
{
    *w = *h = 0;
    if (!g_ui.frameLocked || !g_ui.mainWindow)
        return FALSE;
    char width[8] = "", height[8] = "";
    GetDlgItemTextA(g_ui.mainWindow, IDC_WIDTH_EDIT, width, sizeof width);
    GetDlgItemTextA(g_ui.mainWindow, IDC_HEIGHT_EDIT, height, sizeof height);
    UI_SizeFromTexts(g_ui, width, height, w, h);
    return TRUE;
}

void UI_FrameFromSize(double width, double height)
{
    LONG w, h;
    if (UI_FrameSizeFromUnits(g_ui, width, height, &w, &h)) {
        g_ui.frame.width = w;
        g_ui.frame.height = h;
    }
}

BOOL UI_ComputeScanArea(UI_XYWH* out)
{
    return UI_ScanArea(g_ui, UI_DeviceSizeAt, UI_DeviceMinSizeAt, out);
}

BOOL UI_PresetRectFromSelection(UI_XYWH* out, const UI_XYWH* area)
{
    *out = *area;
    if (!g_ui.image || !g_ui.device)
        return FALSE;
    RECT list[2] = {UI_XywhToRect(*area), RECT{0, 0, 10, 20}};
    if (map_rects(OPM_EDIT_TO_DEVICE, list, 2) != 0)
        return FALSE;
    *out = UI_RectToXywh(list[0]);
    return list[1].right - list[1].left != 10;
}

int UI_SelectionFromPresetRect(UI_XYWH* out, const UI_XYWH* area)
{
    *out = *area;
    if (!g_ui.image || !g_ui.device)
        return 0;
    RECT r = UI_XywhToRect(*area);
    if (map_rects(OPM_EDIT_TO_DISPLAY, &r, 1) == 0)
        *out = UI_RectToXywh(r);
    return 0;
}

BOOL UI_SetFrameFromRect(const UI_XYWH* area, BOOL erase)
{
    HWND p = preview();
    if (erase) {
        UI_DrawFrame(p, nullptr, 0);
        UI_ClearFrame();
    }
    if (area->width > 4 && area->height > 4 && UI_RectInside(g_ui, UI_XywhToRect(*area))) {
        g_ui.frame = *area;
        UI_DrawFrame(p, nullptr, 1);
        UI_SetHandleRects(&g_ui.frame);
    }
    UI_UpdateSizeFields(1);
    return InvalidateRect(p, nullptr, FALSE);
}

BOOL UI_ResetDeviceSettings()
{
    if (g_prefs.valid)
        return TRUE;
    DWORD answer = 0;
    return UI_DriverCommand(g_ui.device, SSD_CMD_RESET_SETTINGS, &answer, 0) == 0;
}

// The size fields only show: typing and their own commands are dropped.
LRESULT CALLBACK UI_WidthEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHAR || message == WM_COMMAND)
        return 0;
    return CallWindowProcA(g_ui.prevWidthEditProc, window, message, wParam, lParam);
}

LRESULT CALLBACK UI_HeightEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHAR || message == WM_COMMAND)
        return 0;
    return CallWindowProcA(g_ui.prevHeightEditProc, window, message, wParam, lParam);
}
