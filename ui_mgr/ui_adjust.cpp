// The adjustment dialog (198): gamma, colour balance, grey gamma, halftone.
// The values and steps are the model's; this file makes the thumbnails
// through the operation manager and shows them.
#include <cstring>
#include <memory>

#include "cctl.h"
#include "osu.h"
#include "ui_edit_dialogs.h"

namespace {

constexpr DWORD kFailed = 0x0FFF0000; // a thumbnail operation failed and was shown
constexpr WORD kSlider = 1081;
constexpr WORD kOk = 1114, kCancel = 1113, kHelp = 1119, kOriginalButton = 2008;
constexpr char kLabelProc[] = "VLS_ADJ_LABEL";

struct PaintedLabel {
    POINT at;
    char text[128];
};

struct AdjDialog {
    UI_EDIT_DIALOG_RECORD* record = nullptr;
    UI_ADJ_MODEL model{};
    DWORD thumbs[ADJ_THUMBS] = {};
    WORD states[ADJ_THUMBS] = {}; // 0 none, 1 a fresh copy of the original, 2 adjusted
    bool closing = false;
    bool freed = false;
    UI_DialogBitmaps bitmaps;
    HBITMAP tile = nullptr, art = nullptr;
    PaintedLabel labels[4]{};
    int labelCount = 0;
};

AdjDialog* state_of(HWND window) { return reinterpret_cast<AdjDialog*>(GetWindowLongPtrA(window, DWLP_USER)); }

void failure(HWND window, DWORD text)
{
    char detail[512];
    UI_EditText(text, detail, sizeof detail);
    UI_FailureBox(window, detail);
}

// the thumbnail size: button 2001's client area fitted to the image
RECT thumb_rect(HWND window)
{
    RECT r{};
    GetClientRect(GetDlgItem(window, ADJ_FIRST_THUMB), &r);
    UI_FitRect(&r);
    return r;
}

DWORD copy_thumb(HWND window, DWORD source, DWORD type, DWORD* out)
{
    const RECT r = thumb_rect(window);
    return UI_EditCopy(source, UI_InclusiveWidth(r), UI_InclusiveHeight(r), type, out);
}

// frees every thumbnail; a failure is shown once and the others are still freed
bool free_thumbnails(HWND window, AdjDialog& d, DWORD text)
{
    bool ok = true;
    for (int k = 0; k < ADJ_THUMBS; ++k) {
        if (UI_EditFree(&d.thumbs[k]) == 0)
            d.states[k] = 0;
        else
            ok = false;
    }
    if (!ok)
        failure(window, text);
    return ok;
}

DWORD adj_ResetAllThumbnailsAdjustment(HWND window, AdjDialog& d)
{
    if (!d.thumbs[ADJ_ORIGINAL]) {
        failure(window, 286);
        return kFailed;
    }
    for (int k = 0; k < ADJ_ORIGINAL; ++k) {
        if (d.states[k] == 1)
            continue;
        if (UI_EditFree(&d.thumbs[k])) {
            failure(window, 288);
            return kFailed;
        }
        d.states[k] = 0;
        if (copy_thumb(window, d.thumbs[ADJ_ORIGINAL], IMM_PIXEL_ANY, &d.thumbs[k])) {
            failure(window, 287);
            return kFailed;
        }
        d.states[k] = 1;
    }
    return 0;
}

DWORD adj_MakeOriginalThumbnail(HWND window, AdjDialog& d, DWORD pixelType)
{
    if (!free_thumbnails(window, d, 288))
        return kFailed;
    if (copy_thumb(window, g_ui.image, pixelType, &d.thumbs[ADJ_ORIGINAL])) {
        failure(window, 287);
        return kFailed;
    }
    d.states[ADJ_ORIGINAL] = 1;
    return adj_ResetAllThumbnailsAdjustment(window, d);
}

// edits thumbnails 0 to 6 (0 to 5 for halftone) from fresh copies
DWORD make_variations(HWND window, AdjDialog& d)
{
    if (adj_ResetAllThumbnailsAdjustment(window, d))
        return kFailed;
    const int last = d.model.family == ADJ_HALFTONE ? ADJ_VARIATIONS : ADJ_CURRENT + 1;
    for (int k = 0; k < last; ++k) {
        if (!d.thumbs[k])
            continue;
        IMM_EDIT e{};
        e.u.adjust = adj_ThumbAdjust(d.model, k);
        if (UI_EditApply(&d.thumbs[k], IMM_EDIT_ADJUST, e.u.raw)) {
            failure(window, d.model.family == ADJ_HALFTONE ? 289 : d.model.family == ADJ_BALANCE ? 284 : 283);
            return kFailed;
        }
        d.states[k] = 2;
    }
    return 0;
}

void adj_InvalidateThumbnails(HWND window)
{
    for (int id = ADJ_FIRST_THUMB; id < ADJ_FIRST_THUMB + ADJ_THUMBS - 1; ++id)
        InvalidateRect(GetDlgItem(window, id), nullptr, FALSE);
}

void adj_GammaLabels(HWND window, DWORD family)
{
    const WORD first = adj_LabelText(family);
    for (int k = 0; k < ADJ_VARIATIONS; ++k) {
        char text[512];
        UI_EditText(first + k, text, sizeof text);
        HWND label = GetDlgItem(window, adj_LabelControl(k));
        SetWindowTextA(label, text);
        ShowWindow(label, SW_SHOW);
        InvalidateRect(label, nullptr, TRUE);
    }
}

LONG slider_position(HWND window)
{
    return static_cast<LONG>(OSU_SendMessage(GetDlgItem(window, kSlider), SLM_GETPOS, 0, 0));
}

void adj_EnableSlider(HWND window, BOOL enable) { EnableWindow(GetDlgItem(window, kSlider), enable); }

// adj_EnterGamma, adj_EnterBalance, adj_EnterGreyGamma and adj_EnterHalftone in one
DWORD enter_family(HWND window, AdjDialog& d, DWORD family)
{
    const DWORD before = d.model.family;
    DWORD e = 0;
    if (family == ADJ_GREY_GAMMA)
        e = adj_MakeOriginalThumbnail(window, d, IMM_PIXEL_GREY);
    else if (before == ADJ_GREY_GAMMA || (before == ADJ_HALFTONE && family != ADJ_HALFTONE))
        e = adj_MakeOriginalThumbnail(window, d, IMM_PIXEL_ANY);
    else
        e = adj_ResetAllThumbnailsAdjustment(window, d);
    adj_ModelEnter(d.model, family, slider_position(window));
    if (e == 0)
        e = make_variations(window, d);
    adj_GammaLabels(window, family);
    adj_EnableSlider(window, family != ADJ_HALFTONE);
    return e;
}

void adj_HalftoneSelect(HWND window, AdjDialog& d, int k)
{
    if (UI_EditFree(&d.thumbs[ADJ_CURRENT])) {
        failure(window, 288);
        return;
    }
    d.states[ADJ_CURRENT] = 0;
    if (!d.thumbs[k] || copy_thumb(window, d.thumbs[k], IMM_PIXEL_ANY, &d.thumbs[ADJ_CURRENT])) {
        failure(window, 290);
        return;
    }
    d.states[ADJ_CURRENT] = 2;
}

void on_click(HWND window, AdjDialog& d, int k)
{
    if (!adj_ModelClick(d.model, k, slider_position(window)))
        return;
    if (d.model.family == ADJ_HALFTONE)
        adj_HalftoneSelect(window, d, k);
    else
        make_variations(window, d);
    adj_InvalidateThumbnails(window);
}

// every image and the state go, on every way out
void adj_FreeDialogData(HWND window)
{
    AdjDialog* d = state_of(window);
    if (!d)
        return;
    d->closing = true;
    free_thumbnails(window, *d, 282);
    SetWindowLongPtrA(window, DWLP_USER, 0);
    delete d;
}

void end(HWND window, INT_PTR code)
{
    adj_FreeDialogData(window);
    EndDialog(window, code);
}

LRESULT CALLBACK label_proc(HWND label, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto previous = reinterpret_cast<WNDPROC>(GetPropA(label, kLabelProc));
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(label, &ps);
        char text[512];
        GetWindowTextA(label, text, sizeof text);
        RECT r{};
        GetClientRect(label, &r);
        HGDIOBJ old = g_ui.dialogFont ? SelectObject(dc, g_ui.dialogFont) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextA(dc, text, -1, &r, DT_WORDBREAK);
        if (old)
            SelectObject(dc, old);
        EndPaint(label, &ps);
        return 0;
    }
    case WM_QUERYNEWPALETTE:
        return UI_OnQueryNewPalette(label, g_ui.palette);
    case WM_NCDESTROY:
        RemovePropA(label, kLabelProc);
        SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        break;
    }
    return previous ? CallWindowProcA(previous, label, message, wParam, lParam) : DefWindowProcA(label, message, wParam, lParam);
}

bool adj_SubclassLabels(HWND window)
{
    for (int k = 0; k < ADJ_VARIATIONS; ++k) {
        HWND label = GetDlgItem(window, adj_LabelControl(k));
        if (!label)
            return false;
        SetWindowLongA(label, GWL_EXSTYLE, GetWindowLongA(label, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
        const LONG_PTR previous = GetWindowLongPtrA(label, GWLP_WNDPROC);
        if (!SetPropA(label, kLabelProc, reinterpret_cast<HANDLE>(previous)))
            return false;
        SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(label_proc));
    }
    return true;
}

void adj_RecordLabel(HWND window, AdjDialog& d, int id, DWORD text, LONG dx, LONG dy)
{
    HWND w = GetDlgItem(window, id);
    if (!w || d.labelCount >= 4)
        return;
    PaintedLabel& l = d.labels[d.labelCount++];
    RECT r{};
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    ScreenToClient(window, &p);
    l.at = POINT{p.x + dx, p.y + dy};
    UI_EditText(text, l.text, sizeof l.text);
    ShowWindow(w, SW_HIDE);
}

void adj_LayoutThumbnails(HWND window)
{
    struct Place {
        int id;
        LONG x, y;
    };
    static constexpr Place kThumbs[] = {{2002, 16, 30}, {2003, 92, 30}, {2004, 167, 30}, {2005, 242, 30},
                                        {2001, 16, 110}, {2008, 91, 110}, {2007, 166, 110}, {2006, 241, 110}};
    POINT size{};
    UI_DlgUnitsToPixels(window, &size, 50, 45);
    for (const Place& p : kThumbs)
        UI_MoveToUnits(window, p.id, p.x, p.y, size.x, size.y);
    static constexpr Place kLabels[] = {{1097, 12, 80}, {1098, 92, 80}, {1099, 168, 80},
                                        {1100, 238, 80}, {1104, 12, 160}, {1101, 238, 160}};
    POINT labelSize{};
    UI_DlgUnitsToPixels(window, &labelSize, 62, 24);
    for (const Place& p : kLabels)
        UI_MoveToUnits(window, p.id, p.x, p.y, labelSize.x, labelSize.y);
}

void set_up_radio(HWND window, AdjDialog& d, int id, int other, DWORD text)
{
    HWND w = GetDlgItem(window, id);
    if (!w)
        return;
    auto wp = [](HBITMAP b) { return reinterpret_cast<WPARAM>(b); };
    auto lp = [](HBITMAP b) { return reinterpret_cast<LPARAM>(b); };
    HBITMAP checked = d.bitmaps.load(27001);
    char t[512];
    UI_EditText(text, t, sizeof t);
    OSU_SendMessage(w, RBM_SETTEXT, 0, reinterpret_cast<LPARAM>(t));
    OSU_SendMessage(w, RBM_SETBITMAPS, wp(checked), lp(d.bitmaps.load(260)));
    OSU_SendMessage(w, RBM_SETMASK, wp(d.bitmaps.load(170)), lp(checked));
    OSU_SendMessage(w, RBM_SETNEXT, 0x40, reinterpret_cast<LPARAM>(GetDlgItem(window, other)));
    OSU_SendMessage(w, RBM_SETDISABLED, wp(d.bitmaps.load(169)), 0);
    if (g_ui.dialogFont)
        SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), FALSE);
}

void adj_SetupSlider(HWND window, AdjDialog& d)
{
    HWND w = GetDlgItem(window, kSlider);
    if (!w)
        return;
    HBITMAP back = d.bitmaps.load(222);
    const SIZE s = UI_BitmapSize(back);
    UI_MoveToUnits(window, kSlider, 94, 171, s.cx, s.cy);
    OSU_SendMessage(w, SLM_SETBKGROUND, reinterpret_cast<WPARAM>(back), reinterpret_cast<LPARAM>(back));
    OSU_SendMessage(w, SLM_SETTHUMB, reinterpret_cast<WPARAM>(d.bitmaps.load(237)),
                    reinterpret_cast<LPARAM>(d.bitmaps.load(190)));
    OSU_SendMessage(w, SLM_SETRANGE, 0, MAKELPARAM(0, 10));
    OSU_SendMessage(w, SLM_SETPOS, 5, 1);
}

// the two radio buttons of the image's families side by side about the middle
void place_families(HWND window, const UI_ADJ_FAMILIES& f)
{
    for (WORD id : f.hidden)
        ShowWindow(GetDlgItem(window, id), SW_HIDE);
    RECT client{};
    GetClientRect(window, &client);
    const LONG middle = client.right / 2;
    HWND left = GetDlgItem(window, f.shown[0]), right = GetDlgItem(window, f.shown[1]);
    RECT r{};
    GetWindowRect(left, &r);
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    MoveWindow(left, middle - 20 - w, 20, w, h, FALSE);
    MoveWindow(right, middle + 20, 20, w, h, FALSE);
    OSU_SendMessage(GetDlgItem(window, f.checked), RBM_SETCHECK, 1, 0);
}

BOOL on_init(HWND window, LPARAM lParam)
{
    auto info = UI_Block<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, g_ui.device);
    info.head.image = g_ui.image;
    if (!g_ui.image || UI_OpmRequest(&g_ui.session, &info) || info.pixelType == 0) {
        EndDialog(window, 0);
        return TRUE;
    }
    POINT client{};
    UI_DlgUnitsToPixels(window, &client, 300, 220);
    UI_SizeClient(window, client.x, client.y);
    auto* d = new (std::nothrow) AdjDialog;
    if (!d) {
        EndDialog(window, 0);
        return TRUE;
    }
    adj_ModelReset(d->model);
    d->record = reinterpret_cast<UI_EDIT_DIALOG_RECORD*>(lParam);
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
    adj_LayoutThumbnails(window);

    UI_SetUpEditButton(window, kOk, 82, 190, d->bitmaps, 121, 122, 119, 193, 98, g_ui.dialogFont);
    UI_SetUpEditButton(window, kCancel, 159, 190, d->bitmaps, 121, 122, 119, 193, 83, g_ui.dialogFont);
    UI_SetUpEditButton(window, kHelp, 260, 197, d->bitmaps, 221, 220, 257, 194, 0, nullptr);
    set_up_radio(window, *d, 1017, 1115, 94);
    set_up_radio(window, *d, 1115, 1017, 95);
    set_up_radio(window, *d, 1116, 1018, 96);
    set_up_radio(window, *d, 1018, 1116, 97);
    adj_SetupSlider(window, *d);
    d->tile = g_ui.emptyPreviewBitmap ? g_ui.emptyPreviewBitmap : d->bitmaps.load(IDB_PREVIEW_TILE);
    d->art = d->bitmaps.load(217);
    if (!d->record || !adj_SubclassLabels(window)) {
        end(window, 0);
        return TRUE;
    }

    char caption[512];
    UI_EditText(89, caption, sizeof caption);
    SetWindowTextA(window, caption);
    adj_RecordLabel(window, *d, 300, 90, 0, 0);
    adj_RecordLabel(window, *d, 301, 91, 0, 0);
    adj_RecordLabel(window, *d, 2501, 92, 0, 4);
    adj_RecordLabel(window, *d, 2502, 93, -30, 4);

    const UI_ADJ_FAMILIES f = adj_FamiliesFor(info.pixelType);
    if (!f.offered) {
        for (WORD id : {1017, 1115, 1116, 1018})
            ShowWindow(GetDlgItem(window, id), SW_HIDE);
        failure(window, 285);
        return TRUE;
    }
    place_families(window, f);
    if (f.family == ADJ_GAMMA && adj_MakeOriginalThumbnail(window, *d, f.originalType) == 0)
        enter_family(window, *d, f.family);
    else if (f.family == ADJ_GREY_GAMMA)
        enter_family(window, *d, f.family);
    return TRUE;
}

void on_paint(HWND window, AdjDialog* d)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    HPALETTE oldPalette = nullptr;
    if (g_ui.palette) {
        oldPalette = SelectPalette(dc, g_ui.palette, FALSE);
        RealizePalette(dc);
    }
    RECT client{};
    GetClientRect(window, &client);
    if (d && d->tile) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, d->tile);
        const SIZE s = UI_BitmapSize(d->tile);
        for (LONG y = 0; s.cy > 0 && y < client.bottom; y += s.cy)
            for (LONG x = 0; s.cx > 0 && x < client.right; x += s.cx)
                BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCCOPY);
        if (d->art) {
            POINT p{};
            UI_DlgUnitsToPixels(window, &p, 74, 106);
            const SIZE a = UI_BitmapSize(d->art);
            SelectObject(mem, d->art);
            BitBlt(dc, p.x, p.y, a.cx, a.cy, mem, 0, 0, SRCCOPY);
        }
        SelectObject(mem, old);
        DeleteDC(mem);
    } else {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    }
    if (d) {
        HGDIOBJ oldFont = g_ui.dialogFont ? SelectObject(dc, g_ui.dialogFont) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        for (int i = 0; i < d->labelCount; ++i)
            TextOutA(dc, d->labels[i].at.x, d->labels[i].at.y, d->labels[i].text, static_cast<int>(std::strlen(d->labels[i].text)));
        if (oldFont)
            SelectObject(dc, oldFont);
    }
    if (oldPalette)
        SelectPalette(dc, oldPalette, TRUE);
    EndPaint(window, &ps);
}

void adj_PaintThumbnail(HWND window, AdjDialog* d, const DRAWITEMSTRUCT* item)
{
    FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    const int k = static_cast<int>(item->CtlID) - ADJ_FIRST_THUMB;
    if (!d || d->closing || k < 0 || k >= ADJ_THUMBS || !d->thumbs[k])
        return;
    RECT r = thumb_rect(window);
    OffsetRect(&r, item->rcItem.left, item->rcItem.top);
    UI_DrawImage(item->hDC, &r, d->thumbs[k]);
}

void on_command(HWND window, AdjDialog* d, WORD id, WORD code)
{
    if (id == kOk || id == IDOK) {
        const INT_PTR result = d ? adj_ModelResult(d->model, d->record) : 0;
        end(window, result);
        return;
    }
    if (id == kCancel || id == IDCANCEL) {
        end(window, 0);
        return;
    }
    if (!d)
        return;
    if (id == kHelp) {
        UI_ShowHelp(window, HELP_CONTEXT, 37);
    } else if (id >= ADJ_FIRST_THUMB && id <= ADJ_FIRST_THUMB + ADJ_CURRENT) {
        on_click(window, *d, id - ADJ_FIRST_THUMB);
    } else if (id == kOriginalButton) {
        if (d->model.family == ADJ_NONE)
            return;
        adj_ModelReset(d->model);
        enter_family(window, *d, d->model.family);
        adj_InvalidateThumbnails(window);
    } else if (id == kSlider && code == SLN_POSCHANGED) {
        if (GetCapture() == GetDlgItem(window, kSlider) || d->model.family == ADJ_NONE || d->model.family == ADJ_HALFTONE)
            return;
        enter_family(window, *d, d->model.family);
        adj_InvalidateThumbnails(window);
    } else if (const DWORD family = adj_FamilyOfRadio(id)) {
        if (family == d->model.family || d->model.family == ADJ_NONE)
            return;
        adj_ModelReset(d->model);
        enter_family(window, *d, family);
        InvalidateRect(window, nullptr, TRUE);
    }
}

} // namespace

INT_PTR CALLBACK adj_AdjustDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    AdjDialog* d = state_of(window);
    switch (message) {
    case WM_INITDIALOG:
        return on_init(window, lParam);
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
        on_paint(window, d);
        return TRUE;
    case WM_DRAWITEM:
        if (wParam >= ADJ_FIRST_THUMB && wParam < ADJ_FIRST_THUMB + ADJ_THUMBS) {
            adj_PaintThumbnail(window, d, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND:
        on_command(window, d, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        end(window, 0);
        return TRUE;
    case WM_DESTROY:
        adj_FreeDialogData(window); // also when the dialog goes with its owner
        return FALSE;
    case WM_QUERYNEWPALETTE:
        SetWindowLongPtrA(window, DWLP_MSGRESULT, UI_OnQueryNewPalette(window, g_ui.palette));
        return TRUE;
    case WM_PALETTECHANGED:
        UI_OnPaletteChanged(window, reinterpret_cast<HWND>(wParam), g_ui.palette);
        return TRUE;
    }
    return FALSE;
}
