/* The tone-curve dialog: a preset of the message file or the user's own
 * gamma, the curve drawn as it changes, and the table handed to the
 * device with WM_COMMAND 1999 to the parent each time it is applied. */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cctl.h"
#include "z4tr_look.h"

namespace z4tr {

namespace {

// Runs a modal dialog over one shared state, g_tone, which tone_dialog resets and fills before the
// window exists. User input reaches command, which settles on a gamma, has rebuild make the
// working table and its curve points, and has show_texts write the numbers. apply then copies the
// working table into the Context and tells the parent, so changes take effect while the dialog is
// still open. That is why cancel has to put the opening gamma back, while ok also stores the
// settings. Gammas are integers times 100, so 180 means 1.8.
constexpr int kMinGamma = 10, kMaxGamma = 300;

/* the dialog's working state, one per process */
struct Tone {
    // Borrowed from the caller of tone_dialog, as is parent; look points to a local of that
    // function and is valid while the dialog runs.
    Context* c;
    HWND parent;
    Look* look;
    // Font for the axis label, made in WM_INITDIALOG and deleted by tone_dialog once the dialog
    // has ended.
    HFONT turned;
    // Working copy that the curve is drawn from; the device's table in the Context changes when
    // apply or ok copies this one over.
    BYTE table[256];
    POINT curve[256];
    // g is the gamma in force and gOpen the one cancel returns to; mode is 0 for a preset and 1
    // for the user's value.
    int g, gOpen, mode;
    // closing makes the gamma box ignore the focus it loses as the dialog ends; syncing makes the
    // slider branch ignore notifications caused by the code itself.
    bool closing, syncing;
};
Tone g_tone;

int preset_selected(HWND dlg)
{
    // With nothing selected the first preset counts as chosen, so callers get an index they can
    // pass on without a check.
    const LRESULT sel = SendDlgItemMessageA(dlg, IDC_PRESET_COMBO, CB_GETCURSEL, 0, 0);
    return sel == CB_ERR ? 0 : static_cast<int>(sel);
}

RECT curve_frame(HWND dlg)
{
    RECT r;
    GetWindowRect(GetDlgItem(dlg, IDC_SEPARATOR_1006), &r);
    // A RECT is passed as two points, turning screen coordinates into the dialog's client
    // coordinates, which painting and invalidating need.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void build_curve(HWND dlg)
{
    RECT f = curve_frame(dlg);
    const LONG L = f.left + 2, T = f.top + 2, R = f.right - 2, B = f.bottom - 2;
    // Client y grows downward, so the output is subtracted from the bottom: table value 0 lies on
    // B and larger values lie higher. The table must be built before this runs.
    for (int i = 0; i < 256; ++i)
        g_tone.curve[i] = POINT{(R - L + 1) * i / 255 + L, B - ((B - T + 1) * g_tone.table[i]) / 255};
}

void show_texts(HWND dlg, int g)
{
    char buf[16];
    // For g = 180 the boxes get 1.8 and 0.56, as exponent_of(180) is 56. A g of 0 shows 0.0 and
    // 1.0, the identity.
    g_tone.syncing = true;
    format_gamma(g, buf, sizeof buf);
    SetDlgItemTextA(dlg, IDC_GAMMA, buf);
    format_exponent(exponent_of(g), buf, sizeof buf);
    SetDlgItemTextA(dlg, IDC_EXPONENT, buf);
    g_tone.syncing = false;
}

// Leaves g_tone.g alone, so the slider can preview a value that is not yet in force.
void rebuild(HWND dlg, int g)
{
    build_table(g, g_tone.table);
    build_curve(dlg);
    RECT f = curve_frame(dlg);
    InvalidateRect(dlg, &f, FALSE);
}

/* the working table to the device, and the parent told */
void apply(HWND)
{
    // The Context is complete before the message goes out, because SendMessageA returns only after
    // the parent has handled it and the parent may read the new table at once.
    HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    std::memcpy(g_tone.c->tone, g_tone.table, sizeof g_tone.table);
    g_tone.c->toneOn = 1;
    g_tone.c->curveId = static_cast<WORD>(g_tone.g);
    SetCursor(old);
    if (g_tone.parent)
        SendMessageA(g_tone.parent, WM_COMMAND, Z4TR_TONES_CHANGED, 0);
}

/* the typed value x 100, rounded to one decimal, its integer part, sign dropped */
int typed_value(HWND dlg)
{
    char buf[32] = "";
    GetDlgItemTextA(dlg, IDC_GAMMA, buf, sizeof buf);
    const double v = std::fabs(std::atof(buf) * 100);
    // Rounding first repairs binary fractions: 2.3 * 100 comes out just under 230, and cutting
    // that off would give 229, which clamp_gamma would lower to 220. Text that is no number gives
    // 0.
    return static_cast<int>(OSU_rt_ftol(std::floor(v * 10 + 0.5) / 10));
}

// Switches the controls and the mode but not the gamma; the caller picks the new g afterwards.
void set_mode(HWND dlg, int mode)
{
    g_tone.mode = mode;
    CheckDlgButton(dlg, IDC_PRESET_RADIO, mode == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_VALUE_RADIO, mode == 1 ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dlg, IDC_PRESET_COMBO), mode == 0);
    for (int id : {IDC_SLIDER, IDC_GAMMA, IDC_EXPONENT})
        EnableWindow(GetDlgItem(dlg, id), mode == 1);
}

void init(HWND dlg)
{
    Tone& t = g_tone;
    Context& c = *t.c;
    std::memcpy(t.table, c.tone, sizeof t.table);
    SetWindowTextA(dlg, driver_string(127).c_str());
    HWND slider = GetDlgItem(dlg, IDC_SLIDER);
    SendMessageA(slider, SLM_SETBKGROUND, reinterpret_cast<WPARAM>(t.look->bitmap(BMP_TONE_SLIDER)),
                 reinterpret_cast<LPARAM>(t.look->bitmap(BMP_TONE_SLIDER_DIS)));
    SendMessageA(slider, SLM_SETTHUMB, reinterpret_cast<WPARAM>(t.look->bitmap(BMP_THUMB)),
                 reinterpret_cast<LPARAM>(t.look->bitmap(BMP_THUMB_DIS)));
    SendMessageA(slider, SLM_SETRANGE, 0, MAKELPARAM(kMinGamma, kMaxGamma));
    SendMessageA(slider, SLM_SETPOS, 0, 1);
    HWND combo = GetDlgItem(dlg, IDC_PRESET_COMBO);
    // The combo index doubles as the preset number, so the four texts go in by order. The buffer
    // starts zeroed and its last byte is kept out of the call, so the text stays terminated.
    for (int p = 0; p < 4; ++p) {
        char raw[128] = "";
        driver_text(134 + p, raw, sizeof raw - 1);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(raw));
    }
    const float preset = get_setting(c, SET_PRESET);
    // A stored preset outside 0 to 3 selects index 2. The selection must stand before preset_gamma
    // below asks for it.
    SendMessageA(combo, CB_SETCURSEL, preset >= 0 && preset <= 3 ? static_cast<int>(preset) : 2, 0);
    const int mode = get_setting(c, SET_CURVE_MODE) > 0 ? 1 : 0;
    if (mode == 0)
        t.g = preset_gamma(preset_selected(dlg));
    else
        t.g = clamp_gamma(static_cast<int>(get_setting(c, SET_USER_GAMMA)));
    set_mode(dlg, mode);
    t.gOpen = t.g;
    // A preset without a gamma leaves g at 0, the identity, while the slider is set to 10, its
    // lowest position.
    SendMessageA(slider, SLM_SETPOS, clamp_gamma(t.g), 1);
    for (auto [id, text] : {std::pair{IDC_TONE_1019, 128}, {IDC_TONE_1020, 129}, {IDC_TONE_1025, 130},
                            {IDC_TONE_1026, 131}, {IDC_TONE_1024, 132}})
        SetDlgItemTextA(dlg, id, driver_string(text).c_str());
    rebuild(dlg, t.g);
    show_texts(dlg, t.g);
}

void paint(HWND dlg, HDC dc)
{
    RECT f = curve_frame(dlg);
    const int w = f.right - f.left, h = f.bottom - f.top;
    if (w <= 0 || h <= 0)
        return;
    HPALETTE pal = g_tone.look->palette();
    HPALETTE oldPal = pal ? SelectPalette(dc, pal, FALSE) : nullptr;
    if (pal)
        RealizePalette(dc);
    // The graph is composed in a memory bitmap and copied in one step, which avoids flicker while
    // the slider is dragged.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ oldBm = SelectObject(mem, bm);
    // Shifts the origin so that the frame and the curve points, both in dialog coordinates, land
    // at the bitmap's top left corner. It is set back before BitBlt, whose source position is read
    // in the same coordinates.
    SetViewportOrgEx(mem, -f.left, -f.top, nullptr);
    FillRect(mem, &f, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPEN grid = CreatePen(PS_DOT, 1, RGB(128, 128, 128));
    HGDIOBJ oldPen = SelectObject(mem, grid);
    Rectangle(mem, f.left, f.top, f.right, f.bottom);
    for (int q = 1; q < 4; ++q) {
        // Grid lines at the quarters: a frame 260 wide gets them 65, 130 and 195 from its left
        // edge.
        const int x = f.left + w * q / 4, y = f.top + h * q / 4;
        MoveToEx(mem, x, f.top, nullptr);
        LineTo(mem, x, f.bottom);
        MoveToEx(mem, f.left, y, nullptr);
        LineTo(mem, f.right, y);
    }
    HPEN line = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(mem, line);
    Polyline(mem, g_tone.curve, 256);
    // A pen or bitmap still selected into a device context must not be deleted, so the old objects
    // go back first.
    SelectObject(mem, oldPen);
    DeleteObject(grid);
    DeleteObject(line);
    SetViewportOrgEx(mem, 0, 0, nullptr);
    BitBlt(dc, f.left, f.top, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBm);
    DeleteObject(bm);
    DeleteDC(mem);
    /* the output axis, written upward beside its frame */
    RECT axis;
    GetWindowRect(GetDlgItem(dlg, IDC_AXIS), &axis);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&axis), 2);
    HGDIOBJ oldFont = g_tone.turned ? SelectObject(dc, g_tone.turned) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    const std::string label = driver_string(133);
    // Starts at the bottom of the axis control because the turned text runs upward from there.
    TextOutA(dc, axis.left, axis.bottom, label.c_str(), static_cast<int>(label.size()));
    if (oldFont)
        SelectObject(dc, oldFont);
    if (oldPal)
        SelectPalette(dc, oldPal, FALSE);
}

void ok(HWND dlg)
{
    Tone& t = g_tone;
    bool changed = false;
    const int n = typed_value(dlg);
    // Catches a typed value that has not been taken over yet. The comparison comes before
    // clamping, so 1.87 typed over a g of 180 counts as changed although it clamps back to 180.
    if (n != t.g) {
        t.g = clamp_gamma(n);
        changed = true;
        build_table(t.g, t.table);
    }
    set_setting(*t.c, SET_PRESET, static_cast<float>(preset_selected(dlg)));
    set_setting(*t.c, SET_USER_GAMMA, static_cast<float>(t.g));
    set_setting(*t.c, SET_CURVE_MODE, static_cast<float>(t.mode));
    std::memcpy(t.c->tone, t.table, sizeof t.table);
    t.c->toneOn = 1;
    t.c->curveId = static_cast<WORD>(t.g);
    // Set before EndDialog, so that a focus loss during closing does not start another round of
    // the gamma box's commit.
    t.closing = true;
    EndDialog(dlg, 1);
    if (changed) {
        if (t.parent)
            InvalidateRect(t.parent, nullptr, TRUE);
        apply(dlg);
    }
}

void cancel(HWND dlg)
{
    Tone& t = g_tone;
    t.closing = true;
    EndDialog(dlg, 1);
    if (t.parent)
        InvalidateRect(t.parent, nullptr, TRUE);
    // Earlier changes may already be in the Context, so the opening gamma is rebuilt and applied
    // again. The settings need no undoing, since ok alone writes them.
    if (t.g != t.gOpen) {
        t.g = t.gOpen;
        build_table(t.g, t.table);
        apply(dlg);
    }
}

INT_PTR command(HWND dlg, WORD id, WORD code, LPARAM lp)
{
    Tone& t = g_tone;
    switch (id) {
    case IDC_PRESET_RADIO: {
        const int before = t.g;
        set_mode(dlg, 0);
        t.g = preset_gamma(preset_selected(dlg));
        rebuild(dlg, t.g);
        show_texts(dlg, t.g);
        if (t.g != before)
            apply(dlg);
        SetFocus(GetDlgItem(dlg, IDC_TONE_OK));
        return TRUE;
    }
    case IDC_VALUE_RADIO: {
        const int before = t.g;
        set_mode(dlg, 1);
        // The slider keeps the user's value while a preset is active, so switching back picks it
        // up from there.
        t.g = clamp_gamma(static_cast<int>(SendDlgItemMessageA(dlg, IDC_SLIDER, SLM_GETPOS, 0, 0)));
        rebuild(dlg, t.g);
        show_texts(dlg, t.g);
        if (t.g != before)
            apply(dlg);
        // Comes after set_mode, because a disabled box cannot take the focus.
        SetFocus(GetDlgItem(dlg, IDC_GAMMA));
        return TRUE;
    }
    case IDC_PRESET_COMBO:
        if (code == CBN_SELCHANGE) {
            t.g = preset_gamma(preset_selected(dlg));
            rebuild(dlg, t.g);
            show_texts(dlg, t.g);
            apply(dlg);
        }
        return TRUE;
    case IDC_SLIDER:
        if (code == SLN_POSCHANGED && !t.syncing) {
            const int v = clamp_gamma(static_cast<int>(lp));
            show_texts(dlg, v);
            rebuild(dlg, v);
            // While the mouse holds the slider, texts and curve follow but g stays as it was; the
            // device and parent get the value from a notification that arrives without capture.
            if (GetCapture() != GetDlgItem(dlg, IDC_SLIDER) && v != t.g) {
                t.g = v;
                apply(dlg);
            }
        }
        return TRUE;
    case IDC_GAMMA:
        if (code == EN_KILLFOCUS && !t.closing) {
            const int v = clamp_gamma(typed_value(dlg));
            t.g = v;
            show_texts(dlg, v);
            // Keeps a position notification from this call out of the slider branch, which would
            // otherwise treat it as a move by the user.
            t.syncing = true;
            SendDlgItemMessageA(dlg, IDC_SLIDER, SLM_SETPOS, v, 1);
            t.syncing = false;
            rebuild(dlg, v);
            apply(dlg);
        }
        return TRUE;
    case IDOK: /* Enter */
        // The first Enter after typing moves the focus away, which commits the value through
        // EN_KILLFOCUS and shows its curve. With g now equal to the text, the next Enter closes
        // the dialog.
        if (GetFocus() == GetDlgItem(dlg, IDC_GAMMA) && typed_value(dlg) != t.g) {
            SetFocus(GetDlgItem(dlg, IDC_TONE_OK));
            return TRUE;
        }
        ok(dlg);
        return TRUE;
    case IDC_TONE_OK:
        ok(dlg);
        return TRUE;
    case IDCANCEL:
        cancel(dlg);
        return TRUE;
    case IDC_HELP_BUTTON:
        show_help(dlg, HELP_TONE);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    INT_PTR result = 0;
    // The look sees messages first and can answer them itself, except WM_INITDIALOG, which has to
    // reach the setup of fonts and controls below.
    if (g_tone.look && msg != WM_INITDIALOG && g_tone.look->message(dlg, msg, wp, lp, &result))
        return result;
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(g_tone.c));
        CommonTexts* common = reinterpret_cast<CommonTexts*>(lp);
        const int points = points_of(common->get(121), 9);
        g_tone.look->set_font(dialog_font(*common, points));
        g_tone.turned = dialog_font(*common, points, 900);
        g_tone.look->dress(dlg, IDC_TONE_OK, *common);
        // Runs after the look is set up, as it takes the slider's bitmaps from there.
        init(dlg);
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dlg, &ps);
        // The background goes first, since it would otherwise cover the curve.
        g_tone.look->paint_background(dlg, dc);
        paint(dlg, dc);
        EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_COMMAND:
        return command(dlg, LOWORD(wp), HIWORD(wp), lp);
    default:
        return FALSE;
    }
}

} // namespace

int tone_dialog(Context& c, HWND parent)
{
    if (!controls_ready())
        return 0;
    // Both locals outlive the dialog because DialogBoxParamA returns only once it has ended.
    CommonTexts common;
    Look look;
    // Clears what an earlier run left behind, above all closing, which would make the gamma box
    // ignore its input. With a single shared state, one dialog can run at a time.
    g_tone = Tone{};
    g_tone.c = &c;
    g_tone.parent = parent;
    g_tone.look = &look;
    DialogBoxParamA(g.module, MAKEINTRESOURCEA(DLG_TONE), parent, proc, reinterpret_cast<LPARAM>(&common));
    // The font is released after the dialog is gone, when no paint can still select it.
    if (g_tone.turned)
        DeleteObject(g_tone.turned);
    g_tone.look = nullptr;
    g_tone.turned = nullptr;
    return 0;
}

} // namespace z4tr
