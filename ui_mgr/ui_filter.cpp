// The filter dialog (271): edges, lines, pixelize, posterize, low relief.
// The entries and their edits are the model's; the preview is a small copy
// of the image, made afresh and edited once for each choice.
#include <cstring>
#include <memory>

#include "cctl.h"
#include "osu.h"
#include "ui_edit_dialogs.h"

namespace {

// Runs the filter dialog, in which the user picks an entry, sees it applied to a small preview and
// gets the choice back as the dialog's result. All state lives in one heap object, created at
// initialisation and reached through the window's DWLP_USER slot. A new choice or direction
// recomputes the edit, rebuilds the preview image and invalidates the owner-drawn control, which
// paints it on WM_DRAWITEM. OK turns the last computed edit into the result, and the state is
// freed either there or when the window is destroyed, whichever comes first.
constexpr WORD kList = 1410, kPreview = 1089;
constexpr WORD kOk = 1093, kCancel = 1092, kHelp = 1091;

// Owned by the window from on_init until end() or WM_DESTROY. Of the two images only `preview` is
// freed with it; `image` is the interface's own.
struct FilterDialog {
    UI_EDIT_DIALOG_RECORD* record = nullptr;
    const UI_FILTER_KIND* kind = nullptr;
    DWORD image = 0;
    DWORD preview = 0;
    int entry = 0;
    WORD direction = FLT_DIR_1064;
    // Stays zeroed until the first choice, and it is what OK hands to UI_FilterResult.
    UI_FILTER_EDIT edit{};
    UI_DialogBitmaps bitmaps;
    HBITMAP background = nullptr, frame = nullptr;
};

// Null before on_init has stored the state and after it was freed, so message handlers have to
// allow for that.
FilterDialog* state_of(HWND window) { return reinterpret_cast<FilterDialog*>(GetWindowLongPtrA(window, DWLP_USER)); }

// Messages with CB_ codes must reach the combo box inside the custom control; the control itself
// is used when it reports none.
HWND inner_list(HWND window)
{
    HWND list = GetDlgItem(window, kList);
    HWND combo = reinterpret_cast<HWND>(OSU_SendMessage(list, CXM_GETCOMBO, 0, 0));
    return combo ? combo : list;
}

// the preview's client area, less 4 pixels on each side when it is large enough
RECT preview_rect(HWND window)
{
    RECT r{};
    GetClientRect(GetDlgItem(window, kPreview), &r);
    // A width of 178 becomes 170, while one of 8 or less is left alone so that the rectangle
    // cannot turn empty or inverted.
    if (r.right - r.left > 8) {
        r.left += 4;
        r.right -= 4;
    }
    if (r.bottom - r.top > 8) {
        r.top += 4;
        r.bottom -= 4;
    }
    return r;
}

OSU_ERROR_WORD copy_preview(HWND window, FilterDialog& d)
{
    const RECT r = preview_rect(window);
    return UI_EditCopy(d.image, UI_InclusiveWidth(r), UI_InclusiveHeight(r), IMM_PIXEL_ANY, &d.preview);
}

void refresh_preview(HWND window, FilterDialog& d)
{
    // Computed before the preview is touched, so OK uses the current choice even if the preview
    // cannot be rebuilt.
    d.edit = UI_FilterEdit(d.kind->kind, d.entry, d.direction);
    // The old copy has to go first, because copy_preview writes the new handle over it.
    if (UI_EditFree(&d.preview)) {
        char detail[512];
        UI_EditText(294, detail, sizeof detail);
        UI_FailureBox(window, detail);
        return;
    }
    // The edit starts from a fresh copy of the image, so effects do not pile up from one choice to
    // the next.
    if (copy_preview(window, d))
        return;
    // Kind 0 stands for no edit: the plain copy is what gets shown.
    if (d.edit.kind == 0)
        return;
    IMM_EDIT e{};
    if (d.edit.kind == IMM_EDIT_EFFECT)
        e.u.effect = d.edit.effect;
    else
        e.u.adjust = d.edit.adjust;
    // The edit works on a local handle, so a failure cannot disturb the one held in the state.
    DWORD edited = d.preview;
    if (UI_EditApply(&edited, d.edit.kind, e.u.raw) == 0)
        d.preview = edited; // a failed edit leaves the fresh copy
}

void show_directions(HWND window, FilterDialog& d)
{
    const bool shown = UI_FilterShowsDirections(d.kind->kind, d.entry);
    for (WORD id : {FLT_DIR_1062, FLT_DIR_1063, FLT_DIR_1064})
        ShowWindow(GetDlgItem(window, id), shown ? SW_SHOW : SW_HIDE);
    if (shown) {
        // Each time the buttons appear the direction goes back to 1064, in the state and on the
        // button alike, so the two cannot disagree.
        d.direction = FLT_DIR_1064;
        OSU_SendMessage(GetDlgItem(window, FLT_DIR_1064), RBM_SETCHECK, 1, 0);
    }
}

void on_choice(HWND window, FilterDialog& d)
{
    const LRESULT n = SendMessageA(inner_list(window), CB_GETCURSEL, 0, 0);
    // With nothing selected the first entry is taken.
    d.entry = n == CB_ERR ? 0 : static_cast<int>(n);
    // The directions come first, because showing them may reset the direction from which
    // refresh_preview computes its edit.
    if (d.kind->kind == 6)
        show_directions(window, d);
    refresh_preview(window, d);
    InvalidateRect(GetDlgItem(window, kPreview), nullptr, FALSE);
}

void end(HWND window, INT_PTR code)
{
    if (FilterDialog* d = state_of(window)) {
        UI_EditFree(&d->preview); // not reported at the end
        // Cleared before the delete, so the WM_DESTROY that follows finds no state and does not
        // free it a second time.
        SetWindowLongPtrA(window, DWLP_USER, 0);
        delete d;
    }
    EndDialog(window, code);
}

// The bitmap for the checked state also sets the button's size. The button starts hidden; only
// show_directions brings it up.
void set_up_direction(HWND window, FilterDialog& d, WORD id, LONG x, LONG y, WORD checked, WORD unchecked, WORD next)
{
    HWND w = GetDlgItem(window, id);
    if (!w)
        return;
    HBITMAP c = d.bitmaps.load(checked);
    const SIZE s = UI_BitmapSize(c);
    UI_MoveToUnits(window, id, x, y, s.cx, s.cy);
    OSU_SendMessage(w, RBM_SETBITMAPS, reinterpret_cast<WPARAM>(c), reinterpret_cast<LPARAM>(d.bitmaps.load(unchecked)));
    OSU_SendMessage(w, RBM_SETMASK, reinterpret_cast<WPARAM>(d.bitmaps.load(130)), reinterpret_cast<LPARAM>(c));
    OSU_SendMessage(w, RBM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    OSU_SendMessage(w, RBM_SETNEXT, 0x40, reinterpret_cast<LPARAM>(GetDlgItem(window, next)));
    ShowWindow(w, SW_HIDE);
}

BOOL on_init(HWND window, LPARAM lParam)
{
    auto* record = reinterpret_cast<UI_EDIT_DIALOG_RECORD*>(lParam);
    const UI_FILTER_KIND* kind = record ? UI_FilterKindOf(record->filterKind & 0xFFFF) : nullptr;
    // Without a record, a known filter kind, an open image or enough memory the dialog ends at
    // once with 0, the same result as Cancel.
    auto* d = kind && g_ui.image ? new (std::nothrow) FilterDialog : nullptr;
    if (!d) {
        EndDialog(window, 0);
        return TRUE;
    }
    d->record = record;
    d->kind = kind;
    d->image = g_ui.image;
    // Stored before the controls are set up, since messages they cause come back to the dialog
    // procedure and look for the state there.
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(d));

    char text[512];
    UI_EditText(kind->caption, text, sizeof text);
    SetWindowTextA(window, text);
    if (HWND list = GetDlgItem(window, kList)) {
        POINT p{};
        UI_DlgUnitsToPixels(window, &p, 30, 114);
        HBITMAP arrow = d->bitmaps.load(129);
        MoveWindow(list, p.x, p.y, 160, UI_BitmapSize(arrow).cy, FALSE);
        OSU_SendMessage(list, CXM_SETARROWBITMAPS, reinterpret_cast<WPARAM>(arrow),
                        reinterpret_cast<LPARAM>(d->bitmaps.load(132)));
        OSU_SendMessage(list, CXM_SETARROWMASK, reinterpret_cast<WPARAM>(d->bitmaps.load(131)),
                        reinterpret_cast<LPARAM>(d->bitmaps.load(186)));
        // The inner combo box is asked for only after this message, which is why inner_list is
        // called below it and not above.
        OSU_SendMessage(list, CXM_CREATE, 0, 0);
        if (g_ui.dialogFont)
            SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), TRUE);
        HWND combo = inner_list(window);
        // Index 0 sets the height of the list's items, the same 18 that is answered to
        // WM_MEASUREITEM.
        SendMessageA(combo, CB_SETITEMHEIGHT, 0, 18);
        for (int i = 0; i < kind->count; ++i) {
            UI_EditText(kind->texts[i], text, sizeof text);
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        // CB_SETCURSEL sends no CBN_SELCHANGE, so on_choice does not run here and the preview
        // starts as the unedited copy.
        SendMessageA(combo, CB_SETCURSEL, 0, 0);
    }
    UI_SetUpEditButton(window, kOk, 10, 138, d->bitmaps, 121, 122, 119, 193, 82, g_ui.dialogFont);
    UI_SetUpEditButton(window, kCancel, 80, 138, d->bitmaps, 121, 122, 119, 193, 83, g_ui.dialogFont);
    UI_SetUpEditButton(window, kHelp, 150, 138, d->bitmaps, 256, 258, 257, 194, 0, nullptr);
    d->background = d->bitmaps.load(216);
    d->frame = d->bitmaps.load(211);
    // The last arguments link the three buttons in a ring: 1062 to 1064, 1064 to 1063, and 1063
    // back to 1062.
    set_up_direction(window, *d, FLT_DIR_1062, 10, 4, 136, 138, FLT_DIR_1064);
    set_up_direction(window, *d, FLT_DIR_1064, 10, 50, 137, 139, FLT_DIR_1063);
    set_up_direction(window, *d, FLT_DIR_1063, 60, 4, 141, 140, FLT_DIR_1062);

    if (g_ui.palette) {
        HDC dc = GetDC(window);
        HPALETTE old = SelectPalette(dc, g_ui.palette, FALSE);
        // RealizePalette returns how many entries were remapped; if there were any, the preview is
        // drawn again in the new colours.
        if (RealizePalette(dc))
            InvalidateRect(GetDlgItem(window, kPreview), nullptr, FALSE);
        SelectPalette(dc, old, TRUE);
        ReleaseDC(window, dc);
    }
    RECT fit{0, 0, 178, 174};
    UI_FitRect(&fit);
    UI_MoveToUnits(window, kPreview, 30, 18, fit.right - fit.left, fit.bottom - fit.top);
    // Has to follow the sizing of the control, because the copy takes its dimensions from the
    // control's client area. After a failure the dialog stays open with no preview.
    if (copy_preview(window, *d)) {
        UI_EditText(122, text, sizeof text);
        UI_MessageBox("%s", text);
    }
    if (d->background) {
        const SIZE s = UI_BitmapSize(d->background);
        UI_SizeClient(window, s.cx, s.cy);
    }
    return TRUE;
}

void on_paint(HWND window, FilterDialog* d)
{
    PAINTSTRUCT ps;
    // Called even without state, because BeginPaint validates the region; otherwise WM_PAINT would
    // keep coming.
    HDC dc = BeginPaint(window, &ps);
    HPALETTE oldPalette = g_ui.palette ? SelectPalette(dc, g_ui.palette, FALSE) : nullptr;
    if (oldPalette)
        RealizePalette(dc);
    if (d) {
        UI_DrawBitmap(dc, d->background, 0, 0);
        RECT r{};
        GetWindowRect(GetDlgItem(window, kPreview), &r);
        POINT p{r.left, r.top};
        // GetWindowRect answers in screen coordinates, while drawing needs the dialog's own.
        ScreenToClient(window, &p);
        UI_DrawBitmap(dc, d->frame, p.x, p.y);
    }
    if (oldPalette)
        SelectPalette(dc, oldPalette, TRUE);
    EndPaint(window, &ps);
}

void on_draw_preview(FilterDialog* d, const DRAWITEMSTRUCT* item)
{
    // Changes of focus or selection alone do not redraw the picture.
    if (!d || !(item->itemAction & ODA_DRAWENTIRE) || !d->preview)
        return;
    UI_DrawBitmap(item->hDC, d->frame, item->rcItem.left, item->rcItem.top);
    RECT r = item->rcItem;
    // The shift places the image inside the frame: an item from 0 to 178 becomes 2 to 180, then 6
    // to 176, which is 170 wide like the rectangle that preview_rect gives for that size.
    OffsetRect(&r, 2, 2);
    if (r.right - r.left > 8) {
        r.left += 4;
        r.right -= 4;
    }
    if (r.bottom - r.top > 8) {
        r.top += 4;
        r.bottom -= 4;
    }
    UI_DrawImage(item->hDC, &r, d->preview);
}

void on_command(HWND window, FilterDialog* d, WORD id, WORD code)
{
    switch (id) {
    case kOk:
    case IDOK:
        // The result is worked out before end() is entered, which matters because end() deletes
        // the state it is read from.
        end(window, d ? UI_FilterResult(d->edit, d->record) : 0);
        return;
    case kCancel:
    case IDCANCEL:
        end(window, 0);
        return;
    }
    // OK and Cancel are handled above this test, so the dialog can be closed even without state.
    if (!d)
        return;
    if (id == kHelp) {
        UI_ShowHelp(window, HELP_CONTEXT, d->kind->help);
    } else if (id == kList && code == CBN_SELCHANGE) {
        on_choice(window, *d);
    } else if ((id == FLT_DIR_1062 || id == FLT_DIR_1063 || id == FLT_DIR_1064) && d->kind->kind == 6) {
        // The button's control id itself serves as the direction value.
        d->direction = id;
        refresh_preview(window, *d);
        InvalidateRect(GetDlgItem(window, kPreview), nullptr, FALSE);
    }
}

} // namespace

INT_PTR CALLBACK UI_FilterDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    FilterDialog* d = state_of(window);
    switch (message) {
    case WM_INITDIALOG:
        return on_init(window, lParam);
    case WM_PAINT:
        on_paint(window, d);
        return TRUE;
    case WM_MEASUREITEM:
        // Answered without the state, since an owner-drawn control may ask for its size before
        // WM_INITDIALOG has arrived.
        if (wParam == kList) {
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = 18;
            return TRUE;
        }
        return FALSE;
    case WM_DRAWITEM:
        if (wParam == kPreview) {
            on_draw_preview(d, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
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
        if (d) { // the dialog went with its owner: its preview goes too
            UI_EditFree(&d->preview);
            SetWindowLongPtrA(window, DWLP_USER, 0);
            delete d;
        }
        return FALSE;
    case WM_QUERYNEWPALETTE:
        // A dialog procedure's own return value only says that the message was handled; the real
        // answer travels in DWLP_MSGRESULT.
        SetWindowLongPtrA(window, DWLP_MSGRESULT, UI_OnQueryNewPalette(window, g_ui.palette));
        return TRUE;
    case WM_PALETTECHANGED:
        UI_OnPaletteChanged(window, reinterpret_cast<HWND>(wParam), g_ui.palette);
        return TRUE;
    }
    return FALSE;
}
