// The main window: its dialog procedure, the set-up and placing of its
// controls, painting, the menu, the progress gauge and the progress callback
// of the operation manager.  Sizes and positions are reckoned in
// ui_geometry.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "cctl.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "ui_geometry.h"
#include "ui_private.h"

namespace {

constexpr int kPreviewLeft = 200;
constexpr int kPreviewTop = 40;
constexpr DWORD kCancelText = 83;

bool g_eraseBackground;
bool g_previewWidthBound;
char g_panelLabels[8][50];
char g_unitNames[3][50];
std::vector<HBITMAP> g_mainBitmaps;
bool g_infoFontPending = true;
LONG g_infoLineHeight;
char g_moduleDirectory[260];

HWND item(int id) { return g_ui.mainWindow ? GetDlgItem(g_ui.mainWindow, id) : nullptr; }

void subclass(int id, WNDPROC proc, WNDPROC* kept)
{
    HWND w = item(id);
    if (w)
        *kept = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

// a bitmap of the controls, kept until the window's objects are deleted
HBITMAP bmp(WORD id)
{
    HBITMAP b = UI_LoadBitmapRes(id);
    if (b)
        g_mainBitmaps.push_back(b);
    return b;
}

SIZE size_of(HBITMAP b)
{
    BITMAP info{};
    if (b)
        GetObjectA(b, sizeof info, &info);
    return SIZE{info.bmWidth, info.bmHeight};
}

WPARAM wp(HBITMAP b) { return reinterpret_cast<WPARAM>(b); }
LPARAM lp(HBITMAP b) { return reinterpret_cast<LPARAM>(b); }

void set_font(HWND w)
{
    if (w && g_ui.dialogFont)
        SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), TRUE);
}

void set_text(HWND w, UINT message, DWORD number)
{
    char text[512];
    UI_GetText(number, text);
    OSU_SendMessage(w, message, 0, reinterpret_cast<LPARAM>(text));
}

// the template's vertical position less the caption
LONG template_top(HWND window, HWND control, LONG less)
{
    RECT wr{}, cr{};
    GetWindowRect(window, &wr);
    GetWindowRect(control, &cr);
    return cr.top - wr.top - less;
}

struct ButtonSpec {
    int id;
    int x, y;
    WORD face, pressed, mask, disabled;
    DWORD text;
};

void set_up_button(HWND window, const ButtonSpec& b, DWORD text)
{
    HWND w = GetDlgItem(window, b.id);
    if (!w)
        return;
    HBITMAP face = bmp(b.face);
    const SIZE s = size_of(face);
    MoveWindow(w, b.x, b.y, s.cx, s.cy, FALSE);
    OSU_SendMessage(w, BTM_SETBITMAPS, wp(face), lp(bmp(b.pressed)));
    OSU_SendMessage(w, BTM_SETMASK, wp(bmp(b.mask)), lp(bmp(b.disabled)));
    set_text(w, BTM_SETTEXT, text);
    OSU_SendMessage(w, BTM_SETSTYLE, 0x20, b.id == IDC_ADJUST_BTN ? 0x404000 : 0);
    set_font(w);
    if (b.id == IDC_DRIVER_MENU)
        g_ui.firstButtonFaceBitmap = face;
    else if (b.id == IDC_PREVIEW_BTN)
        g_ui.columnFaceBitmap = face;
}

void set_up_insertion_radio(HWND window, int id, int other, int y, DWORD text)
{
    HWND w = GetDlgItem(window, id);
    if (!w)
        return;
    const SIZE s = size_of(bmp(538));
    MoveWindow(w, 10, y, s.cx, s.cy, FALSE);
    set_text(w, RBM_SETTEXT, text);
    OSU_SendMessage(w, RBM_SETBITMAPS, wp(bmp(539)), lp(bmp(541)));
    OSU_SendMessage(w, RBM_SETMASK, wp(bmp(166)), lp(bmp(539)));
    OSU_SendMessage(w, RBM_SETNEXT, 0x40, reinterpret_cast<LPARAM>(GetDlgItem(window, other)));
    OSU_SendMessage(w, RBM_SETDISABLEDBITMAPS, wp(bmp(543)), lp(bmp(540)));
    OSU_SendMessage(w, RBM_SETDISABLED, wp(bmp(538)), 0);
    OSU_SendMessage(w, RBM_SETTEXTOFFSET, 11, 0);
    set_font(w);
}

// second column: centred in the 65-pixel band from x 135
LONG second_column(HWND window, HWND w, HBITMAP face)
{
    const SIZE s = size_of(face);
    const LONG x = 135 + static_cast<LONG>((65 - s.cx) * 0.5);
    MoveWindow(w, x, template_top(window, w, 20), s.cx, s.cy, FALSE);
    return x;
}

void set_up_tool_radio(HWND window, int id, int other, WORD checked, WORD unchecked, WORD mask, WORD disabled)
{
    HWND w = GetDlgItem(window, id);
    if (!w)
        return;
    HBITMAP c = bmp(checked);
    second_column(window, w, c);
    OSU_SendMessage(w, RBM_SETBITMAPS, wp(c), lp(bmp(unchecked)));
    OSU_SendMessage(w, RBM_SETMASK, wp(bmp(mask)), lp(c));
    OSU_SendMessage(w, RBM_SETNEXT, 0x40, reinterpret_cast<LPARAM>(GetDlgItem(window, other)));
    OSU_SendMessage(w, RBM_SETDISABLED, wp(bmp(disabled)), 0);
}

void place_top_row(HWND window)
{
    const LONG start = UI_TopRowStart(g_ui.screenWidth, g_ui.screenHeight);
    static constexpr int kIds[5] = {IDC_SCALE_SPIN, IDC_LOCK_CHECK, IDC_WIDTH_EDIT, IDC_HEIGHT_EDIT, IDC_UNITS_COMBO};
    LONG widths[4];
    RECT r[5];
    for (int i = 0; i < 5; ++i) {
        HWND w = GetDlgItem(window, kIds[i]);
        SetRectEmpty(&r[i]);
        if (w)
            GetWindowRect(w, &r[i]);
        if (i < 4)
            widths[i] = r[i].right - r[i].left;
    }
    LONG lefts[5];
    UI_TopRowLayout(start, widths, lefts);
    for (int i = 0; i < 5; ++i) {
        HWND w = GetDlgItem(window, kIds[i]);
        if (!w)
            continue;
        const LONG h = r[i].bottom - r[i].top;
        SetWindowPos(w, nullptr, lefts[i], UI_BandCentre(9, 31, h), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void draw_sizing_frame(const RECT& r)
{
    if (r.right <= r.left && r.bottom <= r.top)
        return;
    static const WORD kPattern[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, kPattern);
    HBRUSH brush = CreatePatternBrush(pattern);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, brush);
    const int cx = GetSystemMetrics(SM_CXFRAME), cy = GetSystemMetrics(SM_CYFRAME);
    const int w = r.right - r.left, h = r.bottom - r.top;
    PatBlt(dc, r.left, r.top, w, cy, PATINVERT);
    PatBlt(dc, r.left, r.bottom - cy, w, cy, PATINVERT);
    PatBlt(dc, r.left, r.top + cy, cx, h - 2 * cy, PATINVERT);
    PatBlt(dc, r.right - cx, r.top + cy, cx, h - 2 * cy, PATINVERT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(brush);
    DeleteObject(pattern);
}

// a press on the window's frame: the right and bottom edges keep the
// window's proportions while they are dragged
BOOL on_nc_button(HWND window, WPARAM hit)
{
    switch (hit) {
    case HTCAPTION:
    case HTSYSMENU:
    case HTGROWBOX:
    case HTMINBUTTON:
    case HTTOP:
        return FALSE;
    case HTCLOSE:
        return g_ui.busy;
    case HTLEFT:
    case HTRIGHT:
    case HTTOPLEFT:
    case HTTOPRIGHT:
    case HTBOTTOM:
    case HTBOTTOMLEFT:
    case HTBOTTOMRIGHT:
        break;
    default:
        return TRUE;
    }
    SetCapture(window);
    RECT wr;
    GetWindowRect(window, &wr);
    RECT& band = g_ui.previewWindowRect;
    band = RECT{wr.left, wr.top, wr.left, wr.top};
    for (;;) {
        MSG m;
        if (!PeekMessageA(&m, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
            if (GetCapture() != window)
                break;
            WaitMessage();
            continue;
        }
        if (m.message == WM_LBUTTONUP)
            break;
        if (m.message != WM_MOUSEMOVE)
            continue;
        POINT pt;
        GetCursorPos(&pt);
        if (hit == HTRIGHT || hit == HTBOTTOM) {
            draw_sizing_frame(band);
            GetWindowRect(window, &band);
            if (hit == HTRIGHT && pt.x - band.left + 1 > 630) {
                band.right = pt.x;
                band.bottom = static_cast<SHORT>(band.top + (pt.x - band.left + 1) * g_ui.displayScale);
            } else if (hit == HTBOTTOM && pt.y - band.top > 190 && g_ui.displayScale > 0) {
                band.bottom = pt.y;
                band.right = static_cast<SHORT>(band.left + (pt.y - band.top) / g_ui.displayScale);
            }
            draw_sizing_frame(band);
        }
    }
    draw_sizing_frame(band);
    if (band.right - band.left + 1 > 1 && band.bottom - band.top + 1 > 1)
        MoveWindow(window, band.left, band.top, band.right - band.left, band.bottom - band.top, TRUE);
    band = RECT{};
    UI_PlaceMainWindow();
    UI_UpdateSizeFields(0);
    ReleaseCapture();
    return TRUE;
}

bool can_undo(DWORD code)
{
    auto b = UI_Block<OPM_FLAG_BLOCK>(code, g_ui.device);
    b.head.image = g_ui.image;
    return UI_OpmRequest(&g_ui.session, &b) == 0 && b.answer;
}

bool image_adjustable()
{
    if (!g_ui.image)
        return false;
    auto b = UI_Block<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, g_ui.device);
    b.head.image = g_ui.image;
    return UI_OpmRequest(&g_ui.session, &b) == 0 && b.pixelType != 0 && g_ui.imageType != UI_TYPE_BW &&
           g_ui.imageType != UI_TYPE_TEXT;
}

bool clipboard_has_data() { return CountClipboardFormats() > 0; }

void enable_item(HMENU menu, UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); }
void enable_position(HMENU menu, UINT pos, bool on) { EnableMenuItem(menu, pos, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED)); }

void on_init_menu(HMENU menu)
{
    if (!menu || menu == GetSystemMenu(g_ui.mainWindow, FALSE) || GetMenuItemCount(menu) < 1)
        return;
    HMENU popup = GetSubMenu(menu, 0);
    if (!popup || popup == GetSystemMenu(g_ui.mainWindow, FALSE))
        return;
    for (int position = 0; position < 7; ++position) {
        if (OSU_ERROR_WORD e = UI_SetMenuTitles(g_ui.textHandle, popup, position)) {
            UI_OnError(e);
            break;
        }
    }
    if (g_ui.mode == UI_MODE_TWAIN)
        enable_position(popup, 1, false);
    if (g_ui.image) {
        enable_position(popup, 0, can_undo(OPM_CAN_UNDO_ALL) || can_undo(OPM_CAN_UNDO));
        for (UINT p : {3u, 4u, 5u})
            enable_position(popup, p, true);
        if (!image_adjustable())
            enable_position(popup, 5, false);
    } else {
        enable_position(popup, 0, false);
        enable_position(popup, 3, clipboard_has_data());
        enable_position(popup, 4, false);
        enable_position(popup, 5, false);
    }
}

void on_init_popup(HMENU menu, BOOL systemMenu)
{
    if (systemMenu) {
        enable_item(menu, SC_CLOSE, !g_ui.busy);
        return;
    }
    if (OSU_ERROR_WORD e = UI_SetMenuTexts(g_ui.textHandle, menu))
        UI_OnError(e);
    if (g_ui.mode == UI_MODE_TWAIN)
        enable_item(menu, CMD_SELECT_DEVICE, false);
    if (g_ui.image) {
        for (UINT id : {CMD_CLOSE, CMD_SAVE, CMD_SAVE_AS, CMD_FAX, CMD_PRINT})
            enable_item(menu, id, true);
        const bool adjustable = image_adjustable();
        for (UINT id : {CMD_SHARPEN, CMD_SOFTEN, CMD_DESPECKLE})
            enable_item(menu, id, adjustable);
        enable_item(menu, CMD_UNDO_ALL, can_undo(OPM_CAN_UNDO_ALL));
        enable_item(menu, CMD_UNDO_LAST, can_undo(OPM_CAN_UNDO));
    } else {
        for (UINT id : {CMD_UNDO_LAST, CMD_UNDO_ALL, CMD_CLOSE, CMD_SAVE, CMD_SAVE_AS, CMD_FAX, CMD_PRINT, CMD_COPY})
            enable_item(menu, id, false);
    }
    enable_item(menu, CMD_CLEAR, clipboard_has_data());
    if (g_ui.deviceFlags & 0x400) {
        enable_item(menu, CMD_DRIVER_DIALOG + 1, g_ui.imageType != UI_TYPE_BW);
        enable_item(menu, CMD_DRIVER_DIALOG + 2, g_ui.imageType == UI_TYPE_BW);
    }
    if (g_ui.deviceKind == UI_KIND_SHEETFED) {
        if (g_ui.imageType != UI_TYPE_BW) {
            enable_item(menu, CMD_DRIVER_DIALOG + 2,
                        g_ui.imageType != UI_TYPE_TEXT && (g_prefs.imageType != UI_TYPE_RGB || g_prefs.colorMatching != 1));
            enable_item(menu, CMD_DRIVER_DIALOG + 3, false);
        } else {
            enable_item(menu, CMD_DRIVER_DIALOG + 2, false);
            enable_item(menu, CMD_DRIVER_DIALOG + 3, true);
        }
    }
    enable_item(menu, CMD_SETTINGS, g_ui.sourceKind != UI_SOURCE_NONE && g_ui.sourceKind != UI_SOURCE_FILE);
}

// the panel's lines: text by number, or a string of our own
struct InfoLine {
    int column; // 0 label, 1 value, 2 right value
    DWORD text; // 0: `value`
    char value[64];
};

void draw_info_text(HDC dc, DWORD width, DWORD height)
{
    if (g_infoFontPending) {
        g_infoFontPending = false;
        LOGFONTA lf{};
        if (OSU_ERROR_WORD e = fsOSU_GetFont(g_ui.textHandle, 605, &lf))
            UI_OnError(e);
        else
            g_ui.infoFont = CreateFontIndirectA(&lf);
        char path[260] = "";
        GetModuleFileNameA(g_ui.instance, path, sizeof path);
        if (char* slash = std::strrchr(path, '\\'))
            slash[1] = '\0';
        else
            std::snprintf(path, sizeof path, ".\\");
        std::snprintf(g_moduleDirectory, sizeof g_moduleDirectory, "%s", path);
    }
    if (!g_ui.infoFont)
        return;
    const LONG pw = g_ui.infoPanelRect.width;
    g_infoLineHeight = g_ui.infoPanelRect.height / 18;
    const LONG xs[3] = {pw / 20 + 4, pw / 7, 2 * pw / 7 - 3};

    bool greyAsBw = false;
    if (g_ui.imageType == UI_TYPE_GREY) {
        auto b = UI_Block<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, g_ui.device);
        b.head.image = g_ui.image;
        greyAsBw = UI_OpmRequest(&g_ui.session, &b) != 0 || b.pixelType == 0;
    }
    DWORD typeText = 0;
    switch (g_ui.imageType) {
    case UI_TYPE_BW: typeText = 8; break;
    case UI_TYPE_GREY: typeText = greyAsBw ? 8 : 134; break;
    case UI_TYPE_PALETTE: typeText = 135; break;
    case UI_TYPE_RGB: typeText = g_ui.deviceKind == UI_KIND_SHEETFED && g_prefs.rgbVariant == 1 ? 653 : 136; break;
    case UI_TYPE_TEXT: typeText = 276; break;
    default: break;
    }
    std::vector<InfoLine> lines;
    auto add = [&](int column, DWORD text, const char* value = "") {
        InfoLine l{column, text, {}};
        std::snprintf(l.value, sizeof l.value, "%s", value);
        lines.push_back(l);
    };
    char buf[64];
    add(0, 263);
    add(1, 266);
    add(2, typeText);
    add(1, 267);
    const long dpi = std::clamp<long>(static_cast<long>(g_ui.previewResolution) * static_cast<long>(g_ui.scale) / 100, 25, 1200);
    std::snprintf(buf, sizeof buf, "%ld DPI", dpi);
    add(2, 0, buf);
    add(1, 268);
    buf[0] = '\0';
    if (g_ui.device)
        std::snprintf(buf, sizeof buf, "%luK", static_cast<unsigned long>(UI_OutputKb(g_ui.imageType, greyAsBw, width, height)));
    add(2, 0, buf);
    add(0, 523);
    DWORD matching = 0;
    if (g_ui.imageType == UI_TYPE_RGB && g_ui.sourceKind == UI_SOURCE_SCANNER && g_ui.colorMatchingAvailable)
        matching = g_prefs.colorMatching == 0 ? 524 : 525;
    add(1, matching);
    std::snprintf(buf, sizeof buf, "%s %s", g_panelLabels[5], g_panelLabels[6]);
    add(0, 0, buf);
    DWORD freeBytes = 0, total = 0;
    if (OSU_GetFreeDiskSpace(g_moduleDirectory, &freeBytes, &total) == 0)
        g_ui.freeDiskKb = freeBytes;
    std::snprintf(buf, sizeof buf, "%luK", static_cast<unsigned long>(g_ui.freeDiskKb / 1024));
    add(1, 0, buf);
    add(0, 0);
    add(0, 622);
    add(1, 0, g_ui.paperSizeName);
    add(0, 627);
    add(1, g_ui.portPaperFlags & 0x08 ? 632 : g_ui.portPaperFlags & 0x10 ? 631 : 0);
    add(0, 623);
    add(1, g_ui.portPaperFlags & 0x04 ? 624 : g_ui.portPaperFlags & 0x02 ? 625 : g_ui.portPaperFlags & 0x01 ? 626 : 0);

    HGDIOBJ oldFont = SelectObject(dc, g_ui.infoFont);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    LONG y = 4;
    for (const InfoLine& l : lines) {
        char text[50];
        if (l.text) {
            if (UI_GetText(l.text, text) != 0)
                break; // a text that cannot be read ends the panel
        } else {
            std::snprintf(text, sizeof text, "%s", l.value);
        }
        TextOutA(dc, xs[l.column], y, text, static_cast<int>(std::strlen(text)));
        y += g_infoLineHeight;
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

} // namespace

INT_PTR CALLBACK UI_MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    UI_EnterProc();
    INT_PTR result = FALSE;
    switch (message) {
    case WM_INITDIALOG:
        result = UI_StartWindow(window);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        UI_PaintMainWindow(dc, &ps);
        EndPaint(window, &ps);
        result = TRUE;
        break;
    }
    case WM_ERASEBKGND:
        if (g_eraseBackground) {
            RECT client;
            GetClientRect(window, &client);
            HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
            FillRect(reinterpret_cast<HDC>(wParam), &client, face);
            DeleteObject(face);
            g_eraseBackground = false;
        }
        result = TRUE;
        break;
    case WM_SIZE:
        g_eraseBackground = true;
        UI_OnSize(window, LOWORD(lParam), HIWORD(lParam));
        UpdateWindow(window);
        break;
    case WM_SETFOCUS:
        g_eraseBackground = true;
        break;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{360, 190};
        break;
    }
    case WM_NCLBUTTONDOWN:
        result = on_nc_button(window, wParam);
        break;
    case WM_COMMAND:
        result = UI_OnCommand(window, LOWORD(wParam), HIWORD(wParam), lParam);
        break;
    case WM_TIMER:
        UI_OnTimer(window, wParam);
        break;
    case WM_INITMENU:
        on_init_menu(reinterpret_cast<HMENU>(wParam));
        break;
    case WM_INITMENUPOPUP:
        on_init_popup(reinterpret_cast<HMENU>(wParam), HIWORD(lParam));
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
    char text[50];
    for (DWORD number : {207u, 295u}) {
        if (OSU_ERROR_WORD e = UI_GetText(number, text)) {
            UI_OnError(e);
            return FALSE;
        }
    }
    static constexpr DWORD kLabels[8] = {263, 264, 265, 267, 268, 269, 270, 271};
    for (int i = 0; i < 8; ++i) {
        if (OSU_ERROR_WORD e = UI_GetText(kLabels[i], g_panelLabels[i])) {
            UI_OnError(e);
            return FALSE;
        }
    }
    for (int i = 0; i < 3; ++i)
        UI_GetText(233 + i, g_unitNames[i]);
    UI_CreateStartupPalette();
    g_ui.palette = UI_DisplayPalette();
    g_ui.mainWindow = window;
    if (g_ui.palette)
        OSU_SendMessage(item(IDC_DRIVER_MENU), CCTLM_SETPALETTE, reinterpret_cast<WPARAM>(g_ui.palette), 0);
    g_ui.backgroundBrush = CreateSolidBrush(PALETTEINDEX(25));
    g_ui.emptyPreviewBitmap = UI_LoadBitmapRes(IDB_PREVIEW_TILE);
    g_ui.previewFrameBitmap = UI_LoadBitmapRes(IDB_PREVIEW_FRAME);
    subclass(IDC_PREVIEW, UI_PreviewWndProc, &g_ui.prevPreviewProc);
    subclass(IDC_WIDTH_EDIT, UI_WidthEditProc, &g_ui.prevWidthEditProc);
    subclass(IDC_HEIGHT_EDIT, UI_HeightEditProc, &g_ui.prevHeightEditProc);
    if (!g_ui.prevPreviewProc || !g_ui.prevWidthEditProc || !g_ui.prevHeightEditProc)
        return FALSE;
    SendMessageA(item(IDC_WIDTH_EDIT), EM_LIMITTEXT, 5, 0);
    SendMessageA(item(IDC_HEIGHT_EDIT), EM_LIMITTEXT, 5, 0);

    // the two fonts; a missing text leaves that font 0
    if (HDC dc = GetDC(window)) {
        SetMapMode(dc, MM_TEXT);
        struct {
            DWORD text;
            LONG width;
            HFONT* out;
        } fonts[] = {{531, 6, &g_ui.dialogFont}, {534, 5, &g_ui.smallFont}};
        for (const auto& f : fonts) {
            char size[50];
            if (UI_GetText(f.text, size) != 0)
                continue;
            LOGFONTA lf{};
            lf.lfWidth = f.width;
            lf.lfWeight = FW_NORMAL;
            if (UI_FontFromText(dc, g_ui.textHandle, &lf, std::atoi(size)) == 0)
                *f.out = CreateFontIndirectA(&lf);
        }
        ReleaseDC(window, dc);
    }

    UI_SetUpControls(window);
    OSU_SendMessage(item(IDC_SCALE_SPIN), SPM_SETVALUE, 100, 0);

    const OSU_DEVICE_RECORD& row = g_ui.devices[g_ui.deviceIndex < CFG_MAX_DEVICES ? g_ui.deviceIndex : 0];
    if (row.name[0] != '\0') {
        g_ui.sourceKind = UI_SOURCE_SCANNER;
        if (UI_OpenSource()) {
            if (!g_prefs.valid)
                UI_ResetDeviceSettings();
            if (UI_ReadCapabilities()) {
                std::memcpy(g_ui.deviceName, row.name, sizeof g_ui.deviceName);
                g_ui.deviceName[sizeof g_ui.deviceName - 1] = '\0';
                UI_SetTitle(g_ui.sourceKind);
            } else {
                g_ui.sourceKind = UI_SOURCE_NONE;
            }
        } else {
            g_ui.sourceKind = UI_SOURCE_NONE;
            if (g_ui.mode == UI_MODE_TWAIN)
                return FALSE;
        }
    }
    OSU_SendMessage(item(IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
    if (g_ui.device) {
        DWORD answer = 0;
        const OSU_ERROR_WORD e = UI_DriverCommand(g_ui.device, SSD_CMD_CHECK_CALIBRATION, &answer, 0, window);
        if (e || answer == 1) {
            if (e)
                UI_OnError(e);
            if (g_ui.mode == UI_MODE_STANDALONE)
                PostMessageA(window, WM_COMMAND, CMD_EXIT, 0);
            else
                UI_CloseSourceAndReset();
            return FALSE;
        }
    }
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    UI_UpdateControls();
    if (g_ui.mode == UI_MODE_TWAIN) {
        UI_ApplyTwainState();
    } else {
        UI_SetDeviceFlag(g_prefs.colorMatching == 1);
        UI_SetBrightContrast(g_ui.brightness, g_ui.contrast);
    }
    UI_PlaceMainWindow();
    UI_UpdateSizeFields(1);
    UI_SetTitle(g_ui.sourceKind);
    return TRUE;
}

void UI_SetUpControls(HWND window)
{
    const bool twain = g_ui.mode == UI_MODE_TWAIN;
    const ButtonSpec buttons[] = {
        {IDC_DRIVER_MENU, 10, 46, 164, 165, 166, 167, 237},
        {IDC_PREVIEW_BTN, 10, 77, 260, 262, 170, 169, 240},
        {IDC_ADJUST_BTN, 10, 138, 260, 262, 170, 169, 239},
        {IDC_SCAN_BTN, 10, 106, 260, 262, 170, 169, twain ? 509u : 241u},
        {IDC_CANCEL_BTN, 10, 167, 260, 262, 170, 169, kCancelText},
    };
    for (const ButtonSpec& b : buttons)
        set_up_button(window, b, b.text);
    set_up_insertion_radio(window, IDC_PREVIEW_ON_INSERT, IDC_SCAN_ON_INSERT, 77, 628);
    set_up_insertion_radio(window, IDC_SCAN_ON_INSERT, IDC_PREVIEW_ON_INSERT, 106, twain ? 629 : 630);

    HBITMAP panel = UI_LoadBitmapRes(224);
    const SIZE ps = size_of(panel);
    if (panel)
        DeleteObject(panel);
    g_ui.infoPanelRect = UI_XYWH{10, 199, ps.cx, ps.cy};

    if (HWND w = GetDlgItem(window, IDC_BRIGHT_BTN)) {
        HBITMAP face = bmp(236);
        second_column(window, w, face);
        OSU_SendMessage(w, BTM_SETBITMAPS, wp(face), lp(bmp(26587)));
        OSU_SendMessage(w, BTM_SETMASK, wp(bmp(26588)), lp(bmp(524)));
        OSU_SendMessage(w, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        OSU_SendMessage(w, BTM_SETSTYLE, 0, 0);
    }
    set_up_tool_radio(window, IDC_FRAME_TOOL, IDC_ZOOM_TOOL, 215, 26573, 26591, 525);
    set_up_tool_radio(window, IDC_ZOOM_TOOL, IDC_FRAME_TOOL, 26586, 26584, 214, 526);
    RECT zr{};
    if (HWND z = GetDlgItem(window, IDC_ZOOM_TOOL)) {
        GetWindowRect(z, &zr);
        POINT p{zr.left, zr.top};
        ScreenToClient(window, &p);
        UI_PlaceExtraButtons(window, p.x);
    }
    if (HWND w = GetDlgItem(window, IDC_MENU_BTN)) {
        OSU_SendMessage(w, BTM_SETBITMAPS, wp(bmp(152)), lp(bmp(153)));
        OSU_SendMessage(w, BTM_SETMASK, wp(bmp(257)), lp(bmp(154)));
        OSU_SendMessage(w, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        OSU_SendMessage(w, BTM_SETSTYLE, 0, 0);
    }
    if (HWND w = GetDlgItem(window, IDC_LOCK_CHECK)) {
        HBITMAP face = bmp(26589);
        const SIZE s = size_of(face);
        MoveWindow(w, 0, template_top(window, w, 30), s.cx, s.cy, FALSE);
        OSU_SendMessage(w, CKM_SETCHECKEDBITMAPS, wp(face), lp(bmp(219)));
        OSU_SendMessage(w, CKM_SETUNCHECKEDBITMAPS, wp(bmp(219)), lp(face));
        OSU_SendMessage(w, CKM_SETMASK, wp(bmp(26590)), lp(bmp(27000)));
        OSU_SendMessage(w, CKM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        OSU_SendMessage(w, CKM_SETDISABLEDCHECKED, wp(bmp(172)), 0);
    }
    if (HWND w = GetDlgItem(window, IDC_SCALE_SPIN)) {
        OSU_SendMessage(w, SPM_SETUPBITMAPS, wp(bmp(26565)), lp(bmp(26594)));
        OSU_SendMessage(w, SPM_SETDOWNBITMAPS, wp(bmp(26596)), lp(bmp(135)));
        OSU_SendMessage(w, SPM_SETUNIT, 0, reinterpret_cast<LPARAM>("%"));
        OSU_SendMessage(w, SPM_SETSTEPRANGE, 1, 0);
        OSU_SendMessage(w, SPM_SETVALUE, 100, 0);
        OSU_SendMessage(w, SPM_SETORIENTATION, 1, lp(bmp(180)));
    }
    if (HWND w = GetDlgItem(window, IDC_UNITS_COMBO)) {
        HBITMAP arrow = bmp(204);
        RECT r{};
        GetWindowRect(w, &r);
        MoveWindow(w, 0, template_top(window, w, 26), 102, size_of(arrow).cy - 2, FALSE);
        OSU_SendMessage(w, CXM_SETARROWBITMAPS, wp(arrow), lp(bmp(203)));
        OSU_SendMessage(w, CXM_SETARROWMASK, wp(bmp(131)), lp(bmp(202)));
        OSU_SendMessage(w, CXM_CREATE, 0, 0);
        if (g_ui.dialogFont)
            SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), TRUE);
        for (const char* name : g_unitNames)
            SendMessageA(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        g_ui.units = g_prefs.units;
        if (g_ui.units < 3)
            SendMessageA(w, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(g_unitNames[g_ui.units]));
    }
    for (int id : {IDC_HEIGHT_EDIT, IDC_WIDTH_EDIT}) {
        if (HWND w = GetDlgItem(window, id)) {
            SendMessageA(w, EM_LIMITTEXT, 5, 0);
            SetWindowPos(w, nullptr, 0, 0, 58, 20, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            set_font(w);
            EnableWindow(w, FALSE);
        }
    }
    UI_SetUpGauge(window);
    UI_SetProgress(0);
    for (int id : {IDC_UNUSED_2600, IDC_UNUSED_1065, IDC_UNUSED_1061, IDC_UNUSED_1062, IDC_UNUSED_1063,
                   IDC_UNUSED_1064})
        ShowWindow(GetDlgItem(window, id), SW_HIDE);
    OSU_SendMessage(GetDlgItem(window, IDC_FRAME_TOOL), RBM_SETCHECK, 1, 0);
}

OSU_ERROR_WORD UI_PlaceMainWindow()
{
    UI_PLACEMENT p = UI_DefaultPreview(g_ui.screenWidth, g_ui.screenHeight);
    auto b = UI_Block<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, g_ui.device);
    b.pixelType = g_ui.imageType;
    b.limitRgb = g_prefs.rgbVariant;
    if (g_ui.device && UI_OpmRequest(&g_ui.session, &b) == 0) {
        const WORD optical = b.opticalResolution;
        DWORD dw = 0, dh = 0;
        if (OSU_ERROR_WORD e = UI_DeviceSizeAt(optical, &dw, &dh))
            return e;
        p = UI_FitPreview(g_ui.screenWidth, g_ui.screenHeight, dw, dh);
        g_previewWidthBound = p.widthBound;
        if (g_ui.sourceKind == UI_SOURCE_SCANNER) {
            const WORD r = UI_FitResolution(optical, dw, dh, p.width, p.height);
            DWORD w = 0, h = 0;
            if (!r || UI_DeviceSizeAt(r, &w, &h) != 0 || !w || !h) {
                g_ui.displayResolution = g_ui.defaultDisplayResolution = 72;
                return 1;
            }
            g_ui.displayResolution = g_ui.defaultDisplayResolution = r;
            p.width = static_cast<LONG>(w);
            p.height = static_cast<LONG>(h);
        }
    }
    g_ui.previewRect.width = p.width;
    g_ui.previewRect.height = p.height;
    if (!g_ui.mainWindow)
        return 0;
    g_ui.displayScale = static_cast<float>(p.width + 280) / static_cast<float>(p.height + 130);
    const SIZE want = UI_MainWindowSize(p.width, p.height);
    RECT wr{}, pc{};
    GetWindowRect(g_ui.mainWindow, &wr);
    if (HWND preview = item(IDC_PREVIEW))
        GetClientRect(preview, &pc);
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (wr.right - wr.left == want.cx && wr.bottom - wr.top == want.cy) {
        if (pc.right != p.width && pc.bottom != p.height) {
            // same size, other preview: two sizes make the window lay out again
            SetWindowPos(g_ui.mainWindow, nullptr, 0, 0, want.cx + 1, want.cy, flags);
            SetWindowPos(g_ui.mainWindow, nullptr, 0, 0, want.cx, want.cy, flags);
        }
    } else {
        SetWindowPos(g_ui.mainWindow, nullptr, 0, 0, want.cx, want.cy, flags);
    }
    UI_CenterWindowOnce(g_ui.mainWindow, GetDesktopWindow());
    return 0;
}

void UI_OnSize(HWND window, int, int)
{
    HWND preview = GetDlgItem(window, IDC_PREVIEW);
    if (!preview) {
        char text[512], caption[512];
        UI_GetText(256, text);
        UI_GetText(257, caption);
        MessageBoxA(window, text, caption, MB_OK);
        return;
    }
    const LONG W = g_ui.previewRect.width, H = g_ui.previewRect.height;
    const SIZE s = UI_PreviewControlSize(W, H, g_previewWidthBound);
    MoveWindow(preview, kPreviewLeft, kPreviewTop, s.cx, s.cy, TRUE);
    place_top_row(window);
    if (HWND menu = GetDlgItem(window, IDC_MENU_BTN))
        MoveWindow(menu, 153, std::max<LONG>(H, 350) - 30, 28, 28, TRUE);
    if (HWND gauge = GetDlgItem(window, IDC_GAUGE)) {
        const SIZE face = size_of(g_ui.firstButtonFaceBitmap);
        RECT pc{};
        GetClientRect(preview, &pc);
        const RECT g = UI_GaugeRect(face.cx, face.cy, pc.right, pc.bottom);
        MoveWindow(gauge, g.left, g.top, g.right, g.bottom, FALSE);
        ShowWindow(gauge, SW_HIDE);
    }
    InvalidateRect(window, nullptr, FALSE);
}

void UI_PaintMainWindow(HDC dc, const PAINTSTRUCT*)
{
    HWND window = g_ui.mainWindow;
    HWND preview = item(IDC_PREVIEW);
    RECT pc{};
    if (preview)
        GetClientRect(preview, &pc);
    const LONG P = pc.right, Q = pc.bottom;
    SetMapMode(dc, MM_TEXT);
    SetBkMode(dc, TRANSPARENT);
    HDC mem = CreateCompatibleDC(dc);
    HPALETTE oldPal = nullptr, oldMemPal = nullptr;
    if (g_ui.palette) {
        oldPal = SelectPalette(dc, g_ui.palette, FALSE);
        RealizePalette(dc);
        oldMemPal = SelectPalette(mem, g_ui.palette, FALSE);
        RealizePalette(mem);
    }
    RECT client;
    GetClientRect(window, &client);
    const int panelRight = P + 228, panelBottom = Q + 68;
    if (g_ui.emptyPreviewBitmap) {
        HRGN panel = CreateRoundRectRgn(135, 9, panelRight, panelBottom, 30, 30);
        HRGN clip = CreateRectRgnIndirect(&client);
        CombineRgn(clip, clip, panel, RGN_DIFF);
        SelectClipRgn(dc, clip);
        const SIZE t = size_of(g_ui.emptyPreviewBitmap);
        HGDIOBJ old = SelectObject(mem, g_ui.emptyPreviewBitmap);
        for (LONG y = 0; t.cy > 0 && y < client.bottom; y += t.cy)
            for (LONG x = 0; t.cx > 0 && x < client.right; x += t.cx)
                BitBlt(dc, x, y, t.cx, t.cy, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
        DeleteObject(panel);
    }
    if (g_ui.previewFrameBitmap) {
        const SIZE s = size_of(g_ui.previewFrameBitmap);
        HGDIOBJ old = SelectObject(mem, g_ui.previewFrameBitmap);
        BitBlt(dc, 10, 10, s.cx, s.cy, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
    }
    // the curved panel, around the preview
    const int saved = SaveDC(dc);
    ExcludeClipRect(dc, kPreviewLeft, kPreviewTop, kPreviewLeft + P, kPreviewTop + Q);
    HGDIOBJ oldBrush = SelectObject(dc, g_ui.backgroundBrush ? g_ui.backgroundBrush : GetStockObject(LTGRAY_BRUSH));
    RoundRect(dc, 135, 9, panelRight, panelBottom, 30, 30);
    SelectObject(dc, oldBrush);
    RestoreDC(dc, saved);
    // a sunken frame around the preview
    HPEN white = CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
    HPEN black = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, white);
    MoveToEx(dc, P + 201, 41, nullptr);
    LineTo(dc, P + 201, Q + 40);
    MoveToEx(dc, P + 201, Q + 41, nullptr);
    LineTo(dc, 199, Q + 41);
    SelectObject(dc, black);
    MoveToEx(dc, 199, 41, nullptr);
    LineTo(dc, 199, Q + 39);
    MoveToEx(dc, 199, 39, nullptr);
    LineTo(dc, P + 201, 39);
    SelectObject(dc, oldPen);
    DeleteObject(white);
    DeleteObject(black);
    if (HBITMAP corner = UI_LoadBitmapRes(162)) {
        const SIZE s = size_of(corner);
        HGDIOBJ old = SelectObject(mem, corner);
        BitBlt(dc, 135, 9, s.cx, s.cy, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteObject(corner);
    }
    if (HWND widthField = item(IDC_WIDTH_EDIT)) {
        RECT r;
        GetWindowRect(widthField, &r);
        POINT pt{r.right, r.top};
        ScreenToClient(window, &pt);
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutA(dc, pt.x + 4, pt.y + 4, "X", 1);
        SelectObject(dc, oldFont);
    }
    if (oldMemPal)
        SelectPalette(mem, oldMemPal, FALSE);
    if (oldPal)
        SelectPalette(dc, oldPal, FALSE);
    DeleteDC(mem);
    UI_UpdateSizeFields(1);
    UI_SetTitle(g_ui.sourceKind);
}

int UI_DrawInfoPanel(DWORD width, DWORD height, BYTE)
{
    if (!g_ui.mainWindow)
        return 0;
    HDC dc = GetDC(g_ui.mainWindow);
    if (!dc)
        return 0;
    HPALETTE oldPal = nullptr;
    if (g_ui.palette) {
        oldPal = SelectPalette(dc, g_ui.palette, FALSE);
        RealizePalette(dc);
    }
    if (HBITMAP panel = UI_LoadBitmapRes(224)) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, panel);
        draw_info_text(mem, width, height);
        const UI_XYWH& r = g_ui.infoPanelRect;
        BitBlt(dc, r.x, r.y, r.width, r.height, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(panel);
    }
    if (oldPal)
        SelectPalette(dc, oldPal, FALSE);
    ReleaseDC(g_ui.mainWindow, dc);
    return 0;
}

BYTE VLSAPI UI_YieldCallback(DWORD, SHORT code, SHORT flags)
{
    // the window's own messages first, with the busy accelerators (Alt+C
    // presses Cancel), then those of the window above it
    MSG m;
    HWND main = g_ui.mainWindow;
    while (main && !g_ui.cancel && PeekMessageA(&m, main, 0, 0, PM_REMOVE)) {
        if (UI_PreviewAltKey(&m, m.wParam))
            continue;
        if (g_mod.busyAccelerators && TranslateAcceleratorA(main, g_mod.busyAccelerators, &m))
            continue;
        if (IsDialogMessageA(main, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    HWND above = main ? GetWindow(main, GW_HWNDPREV) : nullptr;
    while (above && !g_ui.cancel && PeekMessageA(&m, above, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageA(above, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    if (code == -1 || code == -2) {
        if (code == -2)
            UI_SetProgress(-2);
        code = 0;
    } else {
        UI_SetProgress(code);
    }
    if (flags == 1 && main) {
        SendMessageA(main, WM_COMMAND, IDC_CANCEL_BTN, reinterpret_cast<LPARAM>(item(IDC_CANCEL_BTN)));
        g_mod.userCancelled = 0;
    }
    if (g_ui.cancel) {
        UI_SetProgress(0);
        if (g_ui.printDc)
            AbortDoc(g_ui.printDc);
        g_ui.progressStage = -1;
        return 0;
    }
    g_ui.progressStage = (code >> 8) & 0xFF;
    if (g_ui.progressStage == 4)
        g_ui.repaintPending = 1;
    return 1;
}

void UI_SetProgress(SHORT code)
{
    HWND gauge = item(IDC_GAUGE);
    if (!gauge)
        return;
    OSU_SendMessage(gauge, GAM_SETPOS, static_cast<WPARAM>(static_cast<LONG>(code)), 0);
    if (code < 1 && code != -2) {
        ShowWindow(gauge, SW_HIDE);
        UpdateWindow(g_ui.mainWindow);
        return;
    }
    if (!IsWindowVisible(gauge)) {
        ShowWindow(gauge, SW_SHOW);
        UpdateWindow(gauge);
    }
    if (code == -2) {
        char text[128];
        UI_GetText(619, text);
        OSU_SendMessage(gauge, GAM_SETCAPTION, 0, reinterpret_cast<LPARAM>(text));
        InvalidateRect(gauge, nullptr, TRUE);
        UpdateWindow(gauge);
    }
}

void UI_SetUpGauge(HWND window)
{
    HWND g = GetDlgItem(window, IDC_GAUGE);
    if (!g)
        return;
    OSU_SendMessage(g, GAM_SETDIRECTION, 0, 0);
    OSU_SendMessage(g, GAM_SETRANGE, 100, 0);
    OSU_SendMessage(g, GAM_SETBEVEL, 1, 0);
    OSU_SendMessage(g, GAM_SETBKCOLOR, 0, 0xDCDCDC);
    OSU_SendMessage(g, GAM_SETBARCOLOR, 0, 0x606060);
    OSU_SendMessage(g, GAM_SETERASEBRUSH, reinterpret_cast<WPARAM>(g_ui.backgroundBrush), 0);
    if (g_ui.smallFont)
        SendMessageA(g, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.smallFont), TRUE);
}

void UI_SetTitle(BYTE sourceKind)
{
    if (!g_ui.mainWindow)
        return;
    char base[160];
    if (UI_GetText(207, base) != 0)
        return;
    char title[160];
    UI_BuildTitle(title, sizeof title, base, sourceKind, g_ui.deviceName, g_ui.filePath);
    char shown[160] = "";
    GetWindowTextA(g_ui.mainWindow, shown, sizeof shown);
    if (std::strcmp(shown, title) != 0)
        SetWindowTextA(g_ui.mainWindow, title);
}

OSU_ERROR_WORD UI_SetMenuTitles(OSU_TEXT_HANDLE, HMENU menu, int position)
{
    static constexpr DWORD kTitles[7] = {472, 475, 484, 486, 489, 495, 501};
    if (position < 0 || position > 6)
        return 0;
    char text[256];
    if (OSU_ERROR_WORD e = UI_GetText(kTitles[position], text))
        return e;
    HMENU popup = GetSubMenu(menu, position);
    const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED);
    ModifyMenuA(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP | MF_STRING | state,
                reinterpret_cast<UINT_PTR>(popup), text);
    return 0;
}

OSU_ERROR_WORD UI_SetMenuTexts(OSU_TEXT_HANDLE, HMENU menu)
{
    struct Range {
        UINT first, last;
        DWORD text;
    };
    static constexpr Range kItems[] = {
        {CMD_UNDO_LAST, CMD_UNDO_ALL, 473}, {CMD_OPEN, CMD_CLOSE, 476}, {CMD_SAVE, CMD_PRINT, 478},
        {CMD_SELECT_DEVICE, CMD_SELECT_DEVICE, 485}, {CMD_COPY, CMD_CLEAR, 487}, {CMD_SHARPEN, CMD_INVERT, 490},
        {CMD_ROTATE, CMD_ROTATE, 494}, {CMD_EDGES, CMD_LOW_RELIEF, 496}, {CMD_HELP_ON_HELP, CMD_SETTINGS, 502},
        {CMD_EXIT, CMD_EXIT, 507},
    };
    OSU_ERROR_WORD last = 0;
    for (const Range& r : kItems) {
        for (UINT id = r.first; id <= r.last; ++id) {
            char text[256];
            last = UI_GetText(r.text + (id - r.first), text);
            if (last)
                continue; // the item keeps its text
            MENUITEMINFOA info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_TYPE;
            info.fType = MFT_STRING;
            info.dwTypeData = text;
            SetMenuItemInfoA(menu, id, FALSE, &info);
        }
    }
    return last;
}

OSU_ERROR_WORD UI_FontFromText(HDC dc, OSU_TEXT_HANDLE, LOGFONTA* font, int pointSize)
{
    font->lfHeight = -MulDiv(pointSize, GetDeviceCaps(dc, LOGPIXELSY), 72);
    font->lfWeight = FW_NORMAL;
    font->lfOutPrecision = 7;
    font->lfClipPrecision = 0;
    font->lfQuality = 0;
    font->lfPitchAndFamily = 0;
    char set[8] = "";
    UI_GetText(511, set);
    font->lfCharSet = set[0] == 'Y' ? 128 : 0;
    char face[LF_FACESIZE] = "";
    const OSU_ERROR_WORD e = UI_GetText(510, face);
    std::snprintf(font->lfFaceName, sizeof font->lfFaceName, "%s", face);
    return e;
}

BOOL UI_DeleteGdiObjects()
{
    for (HBITMAP b : g_mainBitmaps)
        DeleteObject(b);
    g_mainBitmaps.clear();
    g_ui.columnFaceBitmap = g_ui.firstButtonFaceBitmap = nullptr;
    for (HGDIOBJ* o : {reinterpret_cast<HGDIOBJ*>(&g_ui.emptyPreviewBitmap),
                       reinterpret_cast<HGDIOBJ*>(&g_ui.previewFrameBitmap),
                       reinterpret_cast<HGDIOBJ*>(&g_ui.backgroundBrush), reinterpret_cast<HGDIOBJ*>(&g_ui.dialogFont),
                       reinterpret_cast<HGDIOBJ*>(&g_ui.smallFont), reinterpret_cast<HGDIOBJ*>(&g_ui.palette),
                       reinterpret_cast<HGDIOBJ*>(&g_ui.infoFont)}) {
        if (*o)
            DeleteObject(*o);
        *o = nullptr;
    }
    g_infoFontPending = true;
    UI_ForgetPalette();
    UI_DeleteListedObjects();
    return TRUE;
}

BOOL UI_PlaceExtraButtons(HWND window, int x)
{
    RECT wr{};
    GetWindowRect(window, &wr);
    struct {
        int id;
        WORD first;
    } extras[] = {{IDC_EXTRA_2701, 500}, {IDC_EXTRA_2702, 520}, {IDC_EXTRA_2706, 530}, {IDC_EXTRA_2707, 534}};
    for (const auto& e : extras)
        if (HWND b = GetDlgItem(window, e.id))
            UI_PlaceExtraButton(b, x, wr.top, e.first, e.first + 1, e.first + 2, e.first + 3);
    EnableWindow(GetDlgItem(window, IDC_HEIGHT_EDIT), FALSE);
    EnableWindow(GetDlgItem(window, IDC_WIDTH_EDIT), FALSE);
    ShowWindow(GetDlgItem(window, IDC_EXTRA_2701), SW_HIDE);
    ShowWindow(GetDlgItem(window, IDC_EXTRA_2702), SW_HIDE);
    return TRUE;
}

BOOL UI_EnableExtraButtons(WORD, BOOL enable)
{
    if (g_ui.mainWindow) {
        EnableWindow(item(IDC_EXTRA_2706), enable);
        EnableWindow(item(IDC_EXTRA_2707), enable);
    }
    return enable;
}

BOOL UI_OnExtraButton(HWND window, WORD id)
{
    if (id == IDC_EXTRA_2706) {
        PostMessageA(window, WM_COMMAND, CMD_EXTRA_DIALOG, 0);
        return TRUE;
    }
    if (id == IDC_EXTRA_2707) {
        PostMessageA(window, WM_COMMAND, CMD_SETTINGS, 0);
        return TRUE;
    }
    return FALSE;
}
