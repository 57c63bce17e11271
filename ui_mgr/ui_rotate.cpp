// Brightness and Contrast (199) and Rotate (2580).  The field rules and
// what each button sends are the model's; brightness and contrast go to
// the source and the image is made again from the scan; the rotate
// dialog's thumbnail is turned by the composed orientation, the image
// itself once at OK.
#include <cstdio>
#include <cstring>

#include "cctl.h"
#include "osu.h"
#include "ui_edit_dialogs.h"

namespace {

// ---- the labels both dialogs draw themselves ----

struct Label {
    // Already converted by record_label, so draw_labels passes them to TextOutA as they are.
    LONG x, y;
    char text[512];
};
struct LabelList {
    int count = 0;
    Label entries[4];
};
// Shared by both dialogs, so each one sets count to 0 while it initializes, before recording its
// own labels.
LabelList g_labels;

// Keeps the text for draw_labels and hides the placeholder control that stood in its place. x and
// y are dialog units and are converted, while cx and cy go to MoveWindow unconverted. A fifth
// label is ignored, and a text over 511 characters is cut.
void record_label(HWND dialog, int placeholder, const char* text, LONG x, LONG y, LONG cx, LONG cy)
{
    if (g_labels.count >= 4)
        return;
    POINT p{};
    UI_DlgUnitsToPixels(dialog, &p, x, y);
    if (HWND w = GetDlgItem(dialog, placeholder)) {
        MoveWindow(w, p.x, p.y, cx, cy, FALSE);
        ShowWindow(w, SW_HIDE);
    }
    Label& l = g_labels.entries[g_labels.count++];
    l.x = p.x;
    l.y = p.y;
    std::snprintf(l.text, sizeof l.text, "%s", text);
}

void draw_labels(HDC dc)
{
    // old stays null when there is no dialog font, and the restore at the end is then skipped.
    HGDIOBJ old = g_ui.dialogFont ? SelectObject(dc, g_ui.dialogFont) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < g_labels.count; ++i)
        TextOutA(dc, g_labels.entries[i].x, g_labels.entries[i].y, g_labels.entries[i].text,
                 static_cast<int>(std::strlen(g_labels.entries[i].text)));
    if (old)
        SelectObject(dc, old);
}

// Any error word counts as failure, including the one for a text that was cut to the buffer. The
// error is shown here and the buffer emptied, so callers only choose what to leave out.
bool read_text(DWORD number, char* buffer, std::size_t size)
{
    if (OSU_ERROR_WORD e = UI_GetText(number, buffer, size)) {
        UI_OnError(e);
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// the client area, the window keeping its top-left corner
void size_client(HWND dialog, LONG cx, LONG cy)
{
    // SetWindowPos takes the outer size, so both borders, both frames and the caption are added.
    // With a 1 pixel border and a 3 pixel frame, a client width of 279 needs 279 + 2 + 6 = 287.
    const LONG w = cx + 2 * GetSystemMetrics(SM_CXBORDER) + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const LONG h = cy + 2 * GetSystemMetrics(SM_CYBORDER) + 2 * GetSystemMetrics(SM_CYDLGFRAME) +
                   GetSystemMetrics(SM_CYCAPTION);
    SetWindowPos(dialog, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT palette_message(HWND dialog, UINT message, WPARAM wParam)
{
    if (message == WM_QUERYNEWPALETTE) {
        UI_OnQueryNewPalette(dialog, g_ui.palette);
        // A dialog procedure's own return value only says that the message was handled; the answer
        // to the sender has to be stored in DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1);
    } else {
        UI_OnPaletteChanged(dialog, reinterpret_cast<HWND>(wParam), g_ui.palette);
    }
    return TRUE;
}

// ---- brightness and contrast ----

constexpr WORD kBrightSlider = 1023, kContrastSlider = 1124, kBrightEdit = 1125, kContrastEdit = 1126;
constexpr WORD kApply = 3, kBcHelp = 1022;

struct BcDialog {
    UI_BC_MODEL model{};
    SHORT current[2] = {};
    UI_DialogBitmaps bitmaps;
    HBITMAP background = nullptr;
    bool settingText = false; // a text set by the dialog is no change of the user's
};
// Null whenever no dialog record exists; the command and paint code test it because messages can
// arrive before bc_init has made it or after bc_end.
BcDialog* g_bc = nullptr;

// Every id but the brightness one maps to contrast, here and in edit_of, so callers must pass one
// of the dialog's own two ids.
WORD slider_of(WORD edit) { return edit == kBrightEdit ? kBrightSlider : kContrastSlider; }
WORD edit_of(WORD slider) { return slider == kBrightSlider ? kBrightEdit : kContrastEdit; }

// SetDlgItemTextA makes the edit control send EN_UPDATE before it returns, so the flag is up
// exactly while bc_command has to ignore that notification. Without it, a text set from the slider
// would be handled as typing and could move the slider again.
void set_field(HWND dialog, WORD edit, const char* text)
{
    if (g_bc)
        g_bc->settingText = true;
    SetDlgItemTextA(dialog, edit, text);
    if (g_bc)
        g_bc->settingText = false;
}

void apply_change(HWND dialog, WORD edit, const UI_BC_CHANGE& c)
{
    if (c.setText)
        set_field(dialog, edit, c.text);
    if (c.moveSlider)
        OSU_SendMessage(GetDlgItem(dialog, slider_of(edit)), SLM_SETPOS, c.position, 1);
}

// This is the raw position from 0 to 100, not the signed value; BC_OFFSET lies between the two.
WORD slider_pos(HWND dialog, WORD slider)
{
    return static_cast<WORD>(OSU_SendMessage(GetDlgItem(dialog, slider), SLM_GETPOS, 0, 0));
}

// Hands the text and the paired slider's position to UI_BcReadField and returns the value it
// settles on. If the model asks for another text, the field is rewritten, so what the user sees
// matches what is sent.
SHORT read_field(HWND dialog, WORD edit)
{
    char text[16];
    GetDlgItemTextA(dialog, edit, text, sizeof text);
    UI_BC_CHANGE c{};
    const SHORT v = UI_BcReadField(text, slider_pos(dialog, slider_of(edit)), &c);
    if (c.setText)
        set_field(dialog, edit, c.text);
    return v;
}

void send_values(SHORT brightness, SHORT contrast)
{
    // The new values are remembered in g_ui only when the source took them; the image is refreshed
    // in either case.
    if (UI_SetBrightContrast(brightness, contrast) == 0) {
        g_ui.brightness = brightness;
        g_ui.contrast = contrast;
    }
    UI_RefreshImage();
}

// The record is freed and the pointer cleared before EndDialog, so the later WM_DESTROY deletes a
// null pointer, which does nothing. Callers must not touch the record after this.
void bc_end(HWND dialog, INT_PTR code)
{
    delete g_bc;
    g_bc = nullptr;
    EndDialog(dialog, code);
}

void set_up_slider(HWND dialog, BcDialog& d, WORD id, LONG x, LONG y, WORD back, WORD disabledBack, SHORT value)
{
    HWND w = GetDlgItem(dialog, id);
    if (!w)
        return;
    HBITMAP b = d.bitmaps.load(back);
    const SIZE s = UI_BitmapSize(b);
    UI_MoveToUnits(dialog, id, x, y, s.cx, s.cy);
    OSU_SendMessage(w, SLM_SETBKGROUND, reinterpret_cast<WPARAM>(b), reinterpret_cast<LPARAM>(d.bitmaps.load(disabledBack)));
    OSU_SendMessage(w, SLM_SETTHUMB, reinterpret_cast<WPARAM>(d.bitmaps.load(237)),
                    reinterpret_cast<LPARAM>(d.bitmaps.load(190)));
    // The range is set before the position, so that the position is judged against 0 to 100 and
    // not against the control's earlier range.
    OSU_SendMessage(w, SLM_SETRANGE, 0, MAKELPARAM(0, 100));
    // Adding BC_OFFSET turns the signed value into a slider position; bc_command subtracts it
    // again when the slider reports a change.
    OSU_SendMessage(w, SLM_SETPOS, static_cast<WPARAM>(value + BC_OFFSET), 0); // the field follows
}

BOOL bc_init(HWND dialog)
{
    auto info = UI_Block<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, g_ui.device);
    info.head.image = g_ui.image;
    const OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &info);
    if (e)
        UI_OnError(e);
    // Only colour and grey images can be adjusted. Any other type closes the dialog with 0 and no
    // message, while a failed request has already shown its error.
    if (e || (info.pixelType != UI_TYPE_RGB && info.pixelType != UI_TYPE_GREY)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    // Frees a record that an earlier dialog may have left; for a null pointer this does nothing.
    delete g_bc;
    g_bc = new (std::nothrow) BcDialog;
    if (!g_bc) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    BcDialog& d = *g_bc;
    g_labels.count = 0;
    char text[512];
    if (read_text(125, text, sizeof text)) {
        record_label(dialog, 40100, text, 20, 8, 74, 14);
        if (read_text(126, text, sizeof text))
            record_label(dialog, 40200, text, 20, 30, 74, 14);
    } else {
        ShowWindow(GetDlgItem(dialog, 40100), SW_HIDE);
        ShowWindow(GetDlgItem(dialog, 40200), SW_HIDE);
    }
    if (read_text(526, text, sizeof text))
        SetWindowTextA(dialog, text);

    SHORT b = 0, c = 0;
    UI_GetBrightContrast(&b, &c);
    d.current[0] = b;
    d.current[1] = c;
    // The model keeps the opening pair, which Cancel sends back if values were applied in the
    // meantime.
    UI_BcOpen(d.model, b, c);

    UI_SetUpEditButton(dialog, IDOK, 10, 82, d.bitmaps, 121, 122, 119, 193, 82, g_ui.dialogFont);
    UI_SetUpEditButton(dialog, IDCANCEL, 80, 82, d.bitmaps, 121, 122, 119, 193, 83, g_ui.dialogFont);
    UI_SetUpEditButton(dialog, kApply, 10, 56, d.bitmaps, 121, 122, 119, 193, 98, g_ui.dialogFont);
    UI_SetUpEditButton(dialog, kBcHelp, 160, 82, d.bitmaps, 256, 258, 257, 194, 0, nullptr);
    d.background = d.bitmaps.load(206);

    UI_MoveToUnits(dialog, kBrightEdit, 148, 18, 40, 24);
    UI_MoveToUnits(dialog, kContrastEdit, 148, 40, 40, 24);
    // Three characters leave room for a sign and two digits, such as -25. The limit holds for
    // typing and not for texts set by the program.
    for (WORD id : {kBrightEdit, kContrastEdit})
        SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, 3, 0);
    set_up_slider(dialog, d, kBrightSlider, 22, 20, 238, 191, b);
    set_up_slider(dialog, d, kContrastSlider, 22, 42, 197, 198, c);
    d.model.applied = false;

    // The window takes the size of its background bitmap; without one, 180 by 120 dialog units are
    // converted to pixels instead.
    if (d.background) {
        const SIZE s = UI_BitmapSize(d.background);
        size_client(dialog, s.cx, s.cy);
    } else {
        POINT p{};
        UI_DlgUnitsToPixels(dialog, &p, 180, 120);
        size_client(dialog, p.x, p.y);
    }
    return TRUE;
}

void bc_command(HWND dialog, WORD id, WORD code)
{
    // Without a record only OK and Cancel do anything, so the dialog can still be closed with its
    // usual codes, 1 and 2.
    if (!g_bc) {
        if (id == IDOK || id == IDCANCEL)
            EndDialog(dialog, id == IDOK ? 1 : 2);
        return;
    }
    BcDialog& d = *g_bc;
    switch (id) {
    case kBrightSlider:
    case kContrastSlider:
        if (code == SLN_POSCHANGED) {
            char text[8];
            // The position is turned back into the signed value. set_field then keeps this text
            // from coming back as a change by the user.
            std::snprintf(text, sizeof text, "%d", static_cast<int>(slider_pos(dialog, id)) - BC_OFFSET);
            set_field(dialog, edit_of(id), text);
        }
        return;
    case kBrightEdit:
    case kContrastEdit: {
        // Drops notifications caused by set_field, and those other than a changed text or a lost
        // focus.
        if (d.settingText || (code != EN_UPDATE && code != EN_KILLFOCUS))
            return;
        char text[16];
        GetDlgItemTextA(dialog, id, text, sizeof text);
        // While the user types, the model also gets the slider's position; on leaving the field it
        // gets the text alone. Either answer may replace the text, move the slider or do both.
        apply_change(dialog, id, code == EN_UPDATE ? UI_BcFieldChanged(text, slider_pos(dialog, slider_of(id)))
                                                   : UI_BcFieldLeft(text));
        return;
    }
    case kApply: {
        const SHORT b = read_field(dialog, kBrightEdit), c = read_field(dialog, kContrastEdit);
        // The model decides whether the pair has to go to the source, which spares a refresh of
        // the image when it does not.
        if (UI_BcApply(d.model, b, c))
            send_values(b, c);
        return;
    }
    case IDOK:
        d.current[0] = read_field(dialog, kBrightEdit);
        d.current[1] = read_field(dialog, kContrastEdit);
        if (UI_BcOk(d.model, d.current[0], d.current[1]))
            send_values(d.current[0], d.current[1]);
        bc_end(dialog, 1);
        return;
    case IDCANCEL:
        // If the model says that something must be undone, the opening pair is sent, so the source
        // and g_ui return to the values from before the dialog.
        if (UI_BcCancel(d.model))
            send_values(d.model.opening[0], d.model.opening[1]);
        // d refers to the record that bc_end deletes, so it must not be used after this call.
        bc_end(dialog, 2);
        return;
    case kBcHelp:
        UI_ShowHelp(dialog, HELP_CONTEXT, 47);
        return;
    }
}

void bc_paint(HWND dialog)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    HPALETTE old = g_ui.palette ? SelectPalette(dc, g_ui.palette, FALSE) : nullptr;
    if (old)
        RealizePalette(dc);
    // The background goes first because the labels are drawn with a transparent background on top
    // of it.
    if (g_bc)
        UI_DrawBitmap(dc, g_bc->background, 0, 0);
    draw_labels(dc);
    // The palette has to leave the device context before EndPaint releases it.
    if (old)
        SelectPalette(dc, old, TRUE);
    EndPaint(dialog, &ps);
}

// ---- rotate ----

constexpr WORD kThumbButton = 1065, kRotateHelp = 1077, kUnusedEdit = 2570;

// One static state that outlives the dialog. rotate_release empties the images and bitmaps, and
// rotate_init sets the other members again.
struct RotateState {
    bool changed = false;
    RECT thumbRect{};
    DWORD base = 0;    // a scaled copy of the image, made once
    DWORD working = 0; // the copy shown in the composed orientation
    UI_DialogBitmaps* bitmaps = nullptr;
    HBITMAP frame = nullptr;
};
RotateState g_rot;

// Takes the handle by address so that UI_EditFree can clear it; 0 means there is no image.
// rotate_press tests for 0 afterwards before it stores a new handle.
void free_thumb(DWORD* image)
{
    if (*image == 0)
        return;
    if (OSU_ERROR_WORD e = UI_EditFree(image))
        UI_OnError(e);
}

// Runs at the start, at OK or Cancel and again at WM_DESTROY, so it must bear repetition: image
// handles of 0 are skipped and deleting a null pointer does nothing.
void rotate_release(HWND dialog)
{
    free_thumb(&g_rot.working);
    InvalidateRect(GetDlgItem(dialog, kThumbButton), nullptr, TRUE);
    free_thumb(&g_rot.base);
    delete g_rot.bitmaps;
    g_rot.bitmaps = nullptr;
    g_rot.frame = nullptr;
}

BOOL rotate_init(HWND dialog)
{
    rotate_release(dialog); // a dialog that went without its end leaves nothing behind
    g_rot.changed = false;
    g_ui.rotation = 0;
    g_rot.bitmaps = new (std::nothrow) UI_DialogBitmaps;
    if (!g_rot.bitmaps) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    UI_DialogBitmaps& b = *g_rot.bitmaps;
    UI_MoveToUnits(dialog, kThumbButton, 10, 10, 130, 120);
    UI_SetUpEditButton(dialog, IDOK, 6, 96, b, 121, 122, 119, 193, 82, g_ui.dialogFont);
    UI_SetUpEditButton(dialog, IDCANCEL, 80, 96, b, 121, 122, 119, 193, 83, g_ui.dialogFont);
    UI_SetUpEditButton(dialog, kRotateHelp, 154, 96, b, 256, 258, 257, 194, 0, nullptr);
    UI_SetUpEditButton(dialog, 1064, 120, 60, b, 150, 145, 195, 0, 0, nullptr);
    UI_SetUpEditButton(dialog, 1063, 150, 60, b, 151, 146, 195, 0, 0, nullptr);
    UI_SetUpEditButton(dialog, 1067, 150, 24, b, 149, 144, 195, 0, 0, nullptr);
    UI_SetUpEditButton(dialog, 1066, 120, 24, b, 148, 143, 195, 0, 0, nullptr);
    g_rot.frame = b.load(208);
    size_client(dialog, 279, 230);

    RECT r{};
    GetWindowRect(GetDlgItem(dialog, kThumbButton), &r);
    UI_FitRect(&r);
    g_rot.thumbRect = r;
    // The image is scaled down once into base, and working is copied from that. Later turns start
    // from the small unturned copy and need not scale the full image again.
    if (UI_CopyImageScaled(&g_rot.thumbRect, &g_rot.base) == 0)
        UI_CopyImageScaledFrom(&g_rot.thumbRect, g_rot.base, &g_rot.working);

    g_labels.count = 0;
    char text[512];
    if (read_text(84, text, sizeof text)) {
        SetWindowTextA(dialog, text);
        struct Placed {
            DWORD text;
            int id;
            LONG x, y, cx, cy;
        };
        static constexpr Placed kLabels[] = {
            {85, 30020, 105, 12, 20, 8}, {86, 30010, 105, 50, 61, 14}, {88, 1089, 120, 40, 61, 14}, {87, 30030, 150, 40, 61, 14}};
        for (const Placed& p : kLabels) {
            // Stops at the first text that fails, so the user gets one error box and not one for
            // each remaining label.
            if (!read_text(p.text, text, sizeof text))
                break;
            record_label(dialog, p.id, text, p.x, p.y, p.cx, p.cy);
        }
    }
    ShowWindow(GetDlgItem(dialog, kUnusedEdit), SW_HIDE);
    return TRUE;
}

void rotate_press(HWND dialog, WORD id)
{
    g_rot.changed = true;
    g_ui.orientation = static_cast<WORD>(UI_RotateCode(id));
    // If the orientation is refused, the thumbnail stays as it was.
    if (!UI_SetRotation(g_ui.orientation))
        return;
    // The shown copy is thrown away and made afresh from base, because the orientation already
    // contains the earlier presses. Two quarter turns compose to a half turn; applied to a copy
    // already turned once, that would give three quarters. If freeing leaves the handle set, no
    // new copy is made, so the handle is not overwritten and lost.
    free_thumb(&g_rot.working);
    // the copy is turned by the composed orientation
    if (g_rot.working == 0 && g_rot.base && UI_CopyImageScaledFrom(&g_rot.thumbRect, g_rot.base, &g_rot.working) == 0)
        UI_RotateImage(&g_rot.working, 0);
    InvalidateRect(GetDlgItem(dialog, kThumbButton), nullptr, TRUE);
}

void rotate_command(HWND dialog, WORD id)
{
    switch (id) {
    case 1067:
    case 1066:
    case 1064:
    case 1063:
        rotate_press(dialog, id);
        return;
    case IDOK:
        // Any code other than 1 falls through to Cancel, so OK with no turn made leaves the image
        // alone and returns 2.
        if (UI_RotateEndCode(g_rot.changed) == 1) {
            free_thumb(&g_rot.working);
            // The full image is turned once, by the orientation composed from all presses. The 1
            // asks for the geometry to turn with it; the thumbnail passes 0 because it must not
            // move the preview's rectangles.
            UI_RotateImage(&g_ui.image, 1);
            rotate_release(dialog);
            g_ui.repaintPending = 1;
            EndDialog(dialog, 1);
            return;
        }
        [[fallthrough]];
    case IDCANCEL:
        // The presses turned only the thumbnail, so g_ui.image needs no turning back here.
        rotate_release(dialog);
        EndDialog(dialog, 2);
        return;
    case kRotateHelp:
        UI_ShowHelp(dialog, HELP_CONTEXT, 56);
        return;
    }
}

void rotate_draw_thumb(const DRAWITEMSTRUCT* item)
{
    if (!g_rot.working)
        return;
    UI_DrawBitmap(item->hDC, g_rot.frame, 0, 0);
    RECT r{};
    GetClientRect(item->hwndItem, &r);
    // Moves the picture inside the frame bitmap and then takes 4 pixels off each side. A client
    // width of 100 runs from 3 to 103 and then from 7 to 99.
    OffsetRect(&r, 3, 3);
    // A side of 8 pixels or less is not shrunk, since its edges would meet or cross.
    if (r.right - r.left > 8) {
        r.left += 4;
        r.right -= 4;
    }
    if (r.bottom - r.top > 8) {
        r.top += 4;
        r.bottom -= 4;
    }
    UI_DrawImage(item->hDC, &r, g_rot.working);
}

void rotate_paint(HWND dialog)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    HPALETTE old = g_ui.palette ? SelectPalette(dc, g_ui.palette, FALSE) : nullptr;
    if (old)
        RealizePalette(dc);
    SetMapMode(dc, MM_TEXT);
    SetBkMode(dc, TRANSPARENT);
    // The pattern covers the background, so it has to come before the labels and the separator.
    UI_FillPattern(dialog, dc);
    draw_labels(dc);
    UI_DrawSeparator(dc, 17, 176, 244);
    if (old)
        SelectPalette(dc, old, TRUE);
    EndPaint(dialog, &ps);
}

} // namespace

INT_PTR CALLBACK UI_BrightContrastDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return bc_init(window);
    case WM_COMMAND:
        bc_command(window, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_PAINT:
        bc_paint(window);
        return TRUE;
    case WM_DESTROY:
        delete g_bc; // also when the dialog goes with its owner
        g_bc = nullptr;
        // FALSE lets the dialog manager go on with its own handling of the message.
        return FALSE;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
        return palette_message(window, message, wParam);
    }
    return FALSE;
}

INT_PTR CALLBACK UI_RotateDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return rotate_init(window);
    case WM_COMMAND:
        rotate_command(window, LOWORD(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam internally for system commands, so they are
        // masked off before the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE) { // closing acts as OK
            // Posting a click on OK sends closing through rotate_command, with the same turning
            // and release as the button.
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return TRUE;
        }
        return FALSE;
    case WM_DRAWITEM:
        // For WM_DRAWITEM wParam is the control's id; other owner-drawn controls are left
        // unhandled here.
        if (wParam == kThumbButton) {
            rotate_draw_thumb(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        rotate_paint(window);
        return TRUE;
    case WM_DESTROY:
        // Covers a dialog destroyed without OK or Cancel; after either of them there is nothing
        // left to free.
        rotate_release(window);
        return FALSE;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
        return palette_message(window, message, wParam);
    }
    return FALSE;
}
