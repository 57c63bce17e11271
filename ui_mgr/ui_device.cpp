// Select Device (dialog 196) and About (dialog 116): skinned like the other
// dialogs, their labels painted by the dialogs themselves.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cctl.h"
#include "osu.h"
#include "ui_private.h"

namespace {

constexpr DWORD kTextOk = 82, kTextCancel = 83, kTextLabel = 80, kTextCaption = 123;
constexpr DWORD kTextBoxCaption = 75, kTextSaveFirst = 557, kTextNoDevice = 327;

struct Label {
    POINT at;
    std::string text;
};
std::vector<Label> g_labels;
POINT g_separator[2];

// the twelve bitmaps of Select Device, in the order they are loaded
constexpr WORD kDeviceBitmaps[] = {129, 132, 131, 186, 121, 122, 119, 193, 256, 258, 257, 194};
HBITMAP g_deviceBitmaps[std::size(kDeviceBitmaps)];

HBITMAP device_bitmap(WORD id)
{
    for (std::size_t i = 0; i < std::size(kDeviceBitmaps); ++i)
        if (kDeviceBitmaps[i] == id)
            return g_deviceBitmaps[i];
    return nullptr;
}

SIZE bitmap_size(HBITMAP b)
{
    BITMAP bm{};
    if (b && GetObjectA(b, sizeof bm, &bm))
        return SIZE{bm.bmWidth, bm.bmHeight};
    return SIZE{0, 0};
}

WPARAM wp(HBITMAP b) { return reinterpret_cast<WPARAM>(b); }
LPARAM lp(HBITMAP b) { return reinterpret_cast<LPARAM>(b); }

void dress_button(HWND dialog, int id, POINT du, WORD face, WORD pressed, WORD mask, WORD disabled, DWORD text)
{
    HWND w = GetDlgItem(dialog, id);
    if (!w)
        return;
    POINT px{};
    UI_DlgUnitsToPixels(dialog, &px, du.x, du.y);
    const SIZE s = bitmap_size(device_bitmap(face));
    MoveWindow(w, px.x, px.y, s.cx, s.cy, FALSE);
    OSU_SendMessage(w, BTM_SETBITMAPS, wp(device_bitmap(face)), lp(device_bitmap(pressed)));
    OSU_SendMessage(w, BTM_SETMASK, wp(device_bitmap(mask)), lp(device_bitmap(disabled)));
    char label[512] = "";
    if (text)
        UI_GetText(text, label);
    OSU_SendMessage(w, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(label));
    if (text && g_ui.dialogFont)
        SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), FALSE);
    OSU_SendMessage(w, BTM_SETSTYLE, 0, 0);
}

// The save question of an open image with unsaved changes; Yes saves first.
void ask_save_first()
{
    if (!g_ui.image || !g_ui.imageModified)
        return;
    char caption[512], question[512];
    UI_GetText(kTextBoxCaption, caption);
    if (OSU_ERROR_WORD e = UI_GetText(kTextSaveFirst, question)) {
        UI_OnError(e);
        return;
    }
    if (MessageBoxA(g_ui.mainWindow, question, caption, MB_YESNO) == IDYES)
        SendMessageA(g_ui.mainWindow, WM_COMMAND, CMD_SAVE, 0);
}

void device_chosen(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
    const LRESULT sel = list ? SendMessageA(list, CB_GETCURSEL, 0, 0) : CB_ERR;
    char chosen[256] = "";
    if (sel >= 0 && SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) < static_cast<LRESULT>(sizeof chosen))
        SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(chosen));
    UI_FreeSelectDeviceBitmaps(dialog);
    EndDialog(dialog, 1);
    UpdateWindow(g_ui.mainWindow);
    ask_save_first();
    if (sel < 0 || sel >= CFG_MAX_DEVICES) {
        char caption[512], text[512];
        UI_GetText(kTextBoxCaption, caption);
        if (OSU_ERROR_WORD e = UI_GetText(kTextNoDevice, text))
            UI_OnError(e);
        else
            MessageBoxA(g_ui.mainWindow, text, caption, MB_OK);
        return;
    }
    HWND main = g_ui.mainWindow;
    g_ui.scale = 100;
    OSU_SendMessage(GetDlgItem(main, IDC_SCALE_SPIN), SPM_SETVALUE, 100, 0);
    g_ui.frameLocked = 0;
    OSU_SendMessage(GetDlgItem(main, IDC_LOCK_CHECK), CKM_SETCHECK, 0, 0);
    EnableWindow(GetDlgItem(main, IDC_UNITS_COMBO), TRUE);
    OSU_SendMessage(GetDlgItem(main, IDC_FRAME_TOOL), RBM_SETCHECK, 1, 0);
    g_ui.mouseTool = UI_TOOL_FRAME;
    g_ui.deviceIndex = static_cast<WORD>(sel);
    UI_CopyName(g_ui.deviceName, sizeof g_ui.deviceName, chosen, sizeof chosen);

    g_ui.sourceKind = UI_SOURCE_SCANNER;
    UI_DrawFrame(GetDlgItem(main, IDC_PREVIEW), nullptr, 0);
    UI_ResetSelection();
    if (g_ui.image)
        UI_UndoAll(&g_ui.image);
    UI_CloseImage(1);
    g_ui.imageType = UI_TYPE_NONE;
    if (UI_OpenSource() && UI_ResetDeviceSettings() && UI_ReadCapabilities()) {
        OSU_SendMessage(GetDlgItem(main, IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
        UI_PlaceMainWindow();
        UI_UpdateSizeFields(1);
    }
}

INT_PTR paint_select_device(HWND dialog)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    HPALETTE old = nullptr;
    if (g_ui.palette) {
        old = SelectPalette(dc, g_ui.palette, FALSE);
        RealizePalette(dc);
    }
    UI_PaintSelectDevice(dc, &ps.rcPaint);
    if (old)
        SelectPalette(dc, old, TRUE);
    EndPaint(dialog, &ps);
    return TRUE;
}

} // namespace

BOOL UI_DeviceRowInUse(const OSU_DEVICE_RECORD& row) { return row.name[0] != '\0'; }

void UI_CopyName(char* to, std::size_t size, const char* from, std::size_t fromSize)
{
    std::size_t n = 0;
    while (n + 1 < size && n < fromSize && from[n])
        ++n;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

WORD UI_RecordLabel(HWND dialog, int id, const char* text, POINT at, SIZE size)
{
    if (id == -1) {
        g_labels.clear();
        return 0;
    }
    POINT px{};
    UI_DlgUnitsToPixels(dialog, &px, at.x, at.y);
    if (HWND w = GetDlgItem(dialog, id)) {
        MoveWindow(w, px.x, px.y, size.cx, size.cy, FALSE);
        ShowWindow(w, SW_HIDE);
    }
    g_labels.push_back(Label{px, text ? text : ""});
    return static_cast<WORD>(g_labels.size());
}

void UI_FreeSelectDeviceBitmaps(HWND)
{
    for (HBITMAP& b : g_deviceBitmaps) {
        if (b)
            DeleteObject(b);
        b = nullptr;
    }
}

void UI_SelectDeviceInit(HWND dialog)
{
    UI_FreeSelectDeviceBitmaps(dialog);
    for (std::size_t i = 0; i < std::size(kDeviceBitmaps); ++i)
        g_deviceBitmaps[i] = UI_LoadBitmapRes(kDeviceBitmaps[i]);
    if (HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST)) {
        POINT px{};
        UI_DlgUnitsToPixels(dialog, &px, 76, 28);
        MoveWindow(list, px.x, px.y, 160, bitmap_size(device_bitmap(129)).cy, FALSE);
        OSU_SendMessage(list, CXM_SETARROWBITMAPS, wp(device_bitmap(129)), lp(device_bitmap(132)));
        OSU_SendMessage(list, CXM_SETARROWMASK, wp(device_bitmap(131)), lp(device_bitmap(186)));
        OSU_SendMessage(list, CXM_CREATE, 0, 0);
        if (g_ui.dialogFont)
            SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), FALSE);
        // the table is packed from row 0, so an entry's position is its row
        for (const OSU_DEVICE_RECORD& row : g_ui.devices) {
            if (!UI_DeviceRowInUse(row))
                continue;
            char name[sizeof row.name + 1];
            UI_CopyName(name, sizeof name, row.name, sizeof row.name);
            SendMessageA(list, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
        }
        SendMessageA(list, CB_SETCURSEL, g_ui.deviceIndex, 0);
    }
    dress_button(dialog, IDC_DEVICE_OK, POINT{6, 62}, 121, 122, 119, 193, kTextOk);
    dress_button(dialog, IDC_DEVICE_CANCEL, POINT{82, 62}, 121, 122, 119, 193, kTextCancel);
    dress_button(dialog, IDC_DEVICE_HELP, POINT{156, 62}, 256, 258, 257, 194, 0);
}

void UI_PaintSelectDevice(HDC dc, const RECT*)
{
    SetMapMode(dc, MM_TEXT);
    SetBkMode(dc, TRANSPARENT);
    HWND dialog = WindowFromDC(dc);
    UI_FillPattern(dialog, dc);
    HGDIOBJ old = g_ui.dialogFont ? SelectObject(dc, g_ui.dialogFont) : nullptr;
    for (const Label& l : g_labels)
        TextOutA(dc, l.at.x, l.at.y, l.text.c_str(), static_cast<int>(l.text.size()));
    if (old)
        SelectObject(dc, old);
    UI_DrawSeparator(dc, g_separator[0].x, g_separator[0].y, g_separator[1].x - g_separator[0].x);
}

INT_PTR CALLBACK UI_SelectDeviceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        UI_SelectDeviceInit(dialog);
        UI_DlgUnitsToPixels(dialog, &g_separator[0], 10, 54);
        UI_DlgUnitsToPixels(dialog, &g_separator[1], 176, 54);
        POINT client{};
        UI_DlgUnitsToPixels(dialog, &client, 186, 81);
        const int w = client.x + 2 * GetSystemMetrics(SM_CXBORDER) + 2 * GetSystemMetrics(SM_CXDLGFRAME);
        const int h = client.y + 2 * GetSystemMetrics(SM_CYBORDER) + 2 * GetSystemMetrics(SM_CYDLGFRAME) +
                      GetSystemMetrics(SM_CYCAPTION);
        SetWindowPos(dialog, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
        UI_RecordLabel(dialog, -1, nullptr, POINT{}, SIZE{});
        char caption[512];
        if (OSU_ERROR_WORD e = UI_GetText(kTextCaption, caption)) {
            UI_OnError(e);
            return TRUE;
        }
        SetWindowTextA(dialog, caption);
        char label[512];
        if (UI_GetText(kTextLabel, label) == 0)
            UI_RecordLabel(dialog, IDC_DEVICE_LABEL, label, POINT{14, 29}, SIZE{61, 14});
        return TRUE;
    }
    case WM_PAINT:
        return paint_select_device(dialog);
    case WM_QUERYNEWPALETTE:
        UI_OnQueryNewPalette(dialog, g_ui.palette);
        return TRUE;
    case WM_PALETTECHANGED:
        UI_OnPaletteChanged(dialog, reinterpret_cast<HWND>(wParam), g_ui.palette);
        return TRUE;
    case WM_COMMAND:
        switch (wParam) {
        case IDC_DEVICE_HELP:
            UI_ShowHelp(dialog, HELP_CONTEXT, 10);
            break;
        case IDCANCEL:
        case IDC_DEVICE_CANCEL:
            UI_FreeSelectDeviceBitmaps(dialog);
            EndDialog(dialog, 0);
            UpdateWindow(g_ui.mainWindow);
            break;
        case IDOK:
        case IDC_DEVICE_OK:
            device_chosen(dialog);
            break;
        default:
            break;
        }
        return TRUE;
    default:
        (void)lParam;
        return FALSE;
    }
}

// ---- About ----

namespace {

constexpr WORD kAboutBitmaps[] = {121, 122, 119, 193};
HBITMAP g_aboutBitmaps[std::size(kAboutBitmaps)];
HFONT g_aboutFont;

void about_init(HWND dialog)
{
    HBITMAP panel = UI_LoadBitmapRes(223);
    const SIZE panelSize = bitmap_size(panel);
    if (panel) {
        RECT r{0, 0, panelSize.cx, panelSize.cy};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
        SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        DeleteObject(panel);
    }
    char caption[512] = "";
    if (UI_GetText(75, caption) != 0)
        caption[0] = '\0';
    SetWindowTextA(dialog, caption);
    for (std::size_t i = 0; i < std::size(kAboutBitmaps); ++i)
        g_aboutBitmaps[i] = UI_LoadBitmapRes(kAboutBitmaps[i]);
    if (HDC dc = GetDC(dialog)) {
        LOGFONTA lf{};
        if (UI_FontFromText(dc, g_ui.textHandle, &lf, 8) == 0) {
            lf.lfWeight = 700;
            g_aboutFont = CreateFontIndirectA(&lf);
        }
        ReleaseDC(dialog, dc);
    }
    HWND ok = GetDlgItem(dialog, IDOK);
    if (!ok)
        return;
    POINT px{};
    UI_DlgUnitsToPixels(dialog, &px, 30, 60);
    const SIZE s = bitmap_size(g_aboutBitmaps[0]);
    MoveWindow(ok, px.x, px.y, s.cx, s.cy, FALSE);
    OSU_SendMessage(ok, BTM_SETBITMAPS, wp(g_aboutBitmaps[0]), lp(g_aboutBitmaps[1]));
    OSU_SendMessage(ok, BTM_SETMASK, wp(g_aboutBitmaps[2]), lp(g_aboutBitmaps[3]));
    char text[512] = "";
    UI_GetText(kTextOk, text);
    OSU_SendMessage(ok, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    OSU_SendMessage(ok, BTM_SETSTYLE, 0, 0);
    if (g_ui.dialogFont)
        SendMessageA(ok, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), FALSE);
    if (panel) {
        RECT b{};
        GetWindowRect(ok, &b);
        const int w = b.right - b.left, h = b.bottom - b.top;
        MoveWindow(ok, UI_AboutButtonX(w), UI_AboutButtonY(h), w, h, TRUE);
    }
}

void about_paint(HWND dialog)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    RECT client{};
    GetClientRect(dialog, &client);
    if (HBITMAP panel = UI_LoadBitmapRes(223)) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, panel);
        const SIZE s = bitmap_size(panel);
        StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, s.cx, s.cy, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(panel);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    HFONT font = g_aboutFont ? g_aboutFont : g_ui.dialogFont;
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const DWORD lines[] = {76, 77, 78, 558};
    for (int k = 2; k <= 5; ++k) {
        char text[512] = "";
        if (UI_GetText(lines[k - 2], text) != 0 || !text[0])
            continue;
        SIZE extent{};
        GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &extent);
        TextOutA(dc, (client.right - extent.cx) / 2, 16 * k + 56, text, static_cast<int>(std::strlen(text)));
    }
    if (oldFont)
        SelectObject(dc, oldFont);
    EndPaint(dialog, &ps);
}

} // namespace

int UI_AboutButtonX(int width) { return 124 - width / 2; }
int UI_AboutButtonY(int height) { return 246 - height / 2; }

INT_PTR CALLBACK UI_AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        about_init(dialog);
        return TRUE;
    case WM_PAINT:
        about_paint(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, 0);
        return TRUE;
    case WM_QUERYNEWPALETTE:
        UI_OnQueryNewPalette(dialog, g_ui.palette);
        return TRUE;
    case WM_PALETTECHANGED:
        UI_OnPaletteChanged(dialog, reinterpret_cast<HWND>(wParam), g_ui.palette);
        return TRUE;
    case WM_DESTROY:
        for (HBITMAP& b : g_aboutBitmaps) {
            if (b)
                DeleteObject(b);
            b = nullptr;
        }
        if (g_aboutFont)
            DeleteObject(g_aboutFont);
        g_aboutFont = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}
