/* The black-and-white threshold dialog: a slider and a value box, saved on OK. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cctl.h"
#include "z4tr_look.h"

namespace z4tr {

namespace {

// Edits one number, the threshold, through two controls that follow each other. init loads the
// saved value and lays out the controls; afterwards a slider move rewrites the box and a typed
// number moves the slider. The syncing flag breaks the loop that these updates would otherwise
// cause. The slider holds the true value, and OK saves its position while Cancel saves nothing.
constexpr int kMin = 1, kMax = 255;

// One instance lives on the stack of threshold_dialog for as long as the modal dialog runs.
// syncing is true while the code itself changes a control, so that the resulting notification is
// ignored.
struct Threshold {
    Context* c;
    Look look;
    CommonTexts common;
    bool syncing;
};

// This is null until WM_INITDIALOG stores the pointer, and some messages arrive before that.
Threshold* state_of(HWND dlg) { return reinterpret_cast<Threshold*>(GetWindowLongPtrA(dlg, DWLP_USER)); }

void show_value(HWND dlg, int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    char now[16] = "";
    GetDlgItemTextA(dlg, IDC_VALUE, now, sizeof now);
    // Equal text is not written again, because that would move the caret while the user types and
    // send another change notice.
    if (std::strcmp(now, buf) != 0)
        SetDlgItemTextA(dlg, IDC_VALUE, buf);
}

void init(HWND dlg, Threshold& t)
{
    SetWindowTextA(dlg, driver_string(74).c_str());
    t.look.set_font(dialog_font(t.common, points_of(t.common.get(121), 9)));
    t.look.dress(dlg, IDOK, t.common);
    HWND slider = GetDlgItem(dlg, IDC_SLIDER);
    RECT frame;
    GetWindowRect(GetDlgItem(dlg, IDC_SLIDER_FRAME), &frame);
    // Window positions are placed in client coordinates of the dialog, so the screen rectangle is
    // converted as two points.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&frame), 2);
    BITMAP bm{};
    HBITMAP back = t.look.bitmap(BMP_SLIDER);
    // The slider takes the exact size of its background picture; without a picture it keeps the
    // size from the dialog template.
    if (back && GetObjectA(back, sizeof bm, &bm))
        SetWindowPos(slider, nullptr, frame.left, frame.top, bm.bmWidth, bm.bmHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(slider, SLM_SETBKGROUND, reinterpret_cast<WPARAM>(back),
                 reinterpret_cast<LPARAM>(t.look.bitmap(BMP_SLIDER_DIS)));
    SendMessageA(slider, SLM_SETTHUMB, reinterpret_cast<WPARAM>(t.look.bitmap(BMP_THUMB)),
                 reinterpret_cast<LPARAM>(t.look.bitmap(BMP_THUMB_DIS)));
    SendMessageA(slider, SLM_SETRANGE, 0, MAKELPARAM(kMin, kMax));
    int v = static_cast<int>(get_setting(*t.c, SET_THRESHOLD));
    // This also catches the -1 of a failed read, so the dialog opens at 128.
    if (v <= 0 || v > kMax)
        v = 128;
    SendMessageA(slider, SLM_SETPOS, v, 1);
    /* the value box sits right of the placement frame, as tall as a line and a half */
    RECT sr, vf;
    GetWindowRect(slider, &sr);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&sr), 2);
    HWND valueFrame = GetDlgItem(dlg, IDC_VALUE_FRAME);
    GetWindowRect(valueFrame, &vf);
    const int vfw = vf.right - vf.left, vfh = vf.bottom - vf.top;
    SetWindowPos(valueFrame, nullptr, sr.left, sr.top, vfw, vfh, SWP_NOZORDER | SWP_NOACTIVATE);
    HDC dc = GetDC(dlg);
    // The text is measured in the dialog's own font, and the old font is put back before the DC is
    // released.
    HGDIOBJ old = t.look.font() ? SelectObject(dc, t.look.font()) : nullptr;
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(dlg, dc);
    // The box is seven average characters wide. A text height of 16 with no extra leading makes it
    // 16 * 3 / 2 = 24 pixels tall.
    SetWindowPos(GetDlgItem(dlg, IDC_VALUE), nullptr, sr.left + vfw + 5, sr.top - 2, 7 * tm.tmAveCharWidth + 2,
                 (tm.tmHeight + tm.tmExternalLeading) * 3 / 2, SWP_NOZORDER | SWP_NOACTIVATE);
    SetDlgItemTextA(dlg, IDC_THRESHOLD_LABEL, driver_string(75).c_str());
    t.syncing = true;
    show_value(dlg, v);
    t.syncing = false;
}

/* a valid number moves the slider; anything else shows the slider's value */
void value_changed(HWND dlg, Threshold& t)
{
    if (t.syncing)
        return;
    HWND slider = GetDlgItem(dlg, IDC_SLIDER);
    char buf[16] = "";
    GetDlgItemTextA(dlg, IDC_VALUE, buf, sizeof buf);
    char* end = nullptr;
    const unsigned long n = std::strtoul(buf, &end, 10);
    int v = static_cast<int>(SendMessageA(slider, SLM_GETPOS, 0, 0));
    // The whole text must be a number: "300" becomes 255 and "0" becomes 1, while "12a" or an
    // empty box keeps the slider's value. The minus sign is refused because strtoul accepts it and
    // wraps to a huge number.
    if (buf[0] && end && !*end && buf[0] != '-')
        v = n < kMin ? kMin : (n > kMax ? kMax : static_cast<int>(n));
    t.syncing = true;
    SendMessageA(slider, SLM_SETPOS, v, 0);
    show_value(dlg, v);
    t.syncing = false;
}

INT_PTR CALLBACK proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    Threshold* t = state_of(dlg);
    INT_PTR result = 0;
    if (t && t->look.message(dlg, msg, wp, lp, &result))
        return result;
    switch (msg) {
    case WM_INITDIALOG:
        // The pointer is stored before init runs, because the changes made there send WM_COMMAND
        // back to this procedure, which needs the state.
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        init(dlg, *reinterpret_cast<Threshold*>(lp));
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without state, since otherwise the area stays invalid
        // and WM_PAINT keeps coming.
        HDC dc = BeginPaint(dlg, &ps);
        if (t)
            t->look.paint_background(dlg, dc);
        EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_COMMAND:
        if (!t)
            return FALSE;
        switch (LOWORD(wp)) {
        case IDC_SLIDER:
            if (HIWORD(wp) == SLN_POSCHANGED && !t->syncing) {
                t->syncing = true;
                show_value(dlg, static_cast<int>(lp));
                t->syncing = false;
            }
            return TRUE;
        case IDC_VALUE:
            if (HIWORD(wp) == EN_CHANGE)
                value_changed(dlg, *t);
            return TRUE;
        case IDOK:
            // The slider is read instead of the box, so the value is already a number within its
            // range.
            set_setting(*t->c, SET_THRESHOLD,
                        static_cast<float>(SendDlgItemMessageA(dlg, IDC_SLIDER, SLM_GETPOS, 0, 0)));
            EndDialog(dlg, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        case IDC_HELP_BUTTON:
            show_help(dlg, HELP_THRESHOLD);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

int threshold_dialog(Context& c, HWND parent)
{
    // The slider's window class must exist before the dialog is created. The -1 matches what
    // DialogBoxParamA returns when it fails.
    if (!controls_ready())
        return -1;
    Threshold t{&c, {}, {}, false};
    return static_cast<int>(
        DialogBoxParamA(g.module, DLG_THRESHOLD_NAME, parent, proc, reinterpret_cast<LPARAM>(&t)));
}

} // namespace z4tr
