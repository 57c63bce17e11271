/* The paper-size dialog: the paper list with its custom size, the unit,
 * the custom width and height, and automatic paper width.  Settings are
 * written as the user changes them; Cancel puts the remembered ones back. */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cctl.h"
#include "utl.h"
#include "z4tr_look.h"

namespace z4tr {

namespace {

constexpr LONG kMinSide = 525, kMaxWidth = 2550, kMaxHeight = 4200, kUsableSide = 1050;

struct PaperDlg {
    Context* c;
    Look look;
    CommonTexts common;
    float saved5, saved4, saved2, saved3, saved8, saved40;
    bool focused[2]; /* width, height boxes have had the focus */
    // Set while the program itself fills a box, because SetDlgItemTextA sends EN_CHANGE before it
    // returns and command must not take that text for typing.
    bool writing;
    bool inches;
};

PaperDlg* state_of(HWND dlg) { return reinterpret_cast<PaperDlg*>(GetWindowLongPtrA(dlg, DWLP_USER)); }

LONG clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

void show_side(HWND dlg, PaperDlg& p, int box, LONG pixels)
{
    // Inches are cut to thousandths before rounding to two places. 2550 pixels show as 8.50 inches
    // or 21.59 cm.
    const double value = p.inches ? std::trunc(pixels * 1000.0 / 300) * 0.001 : pixels * (1.0 / 300) * 2.54;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    p.writing = true;
    SetDlgItemTextA(dlg, box, buf);
    p.writing = false;
}

void show_sides(HWND dlg, PaperDlg& p)
{
    // The limits apply to what is shown; the stored settings are not changed here.
    show_side(dlg, p, IDC_WIDTH, clamp(static_cast<LONG>(get_setting(*p.c, SET_WIDTH)), kMinSide, kMaxWidth));
    show_side(dlg, p, IDC_HEIGHT, clamp(static_cast<LONG>(get_setting(*p.c, SET_HEIGHT)), kMinSide, kMaxHeight));
}

// Paper indexes start at 1, and the custom size follows the last listed paper.
int custom_index() { return paper_count() + 1; }

void enable_sides(HWND dlg, int index)
{
    const bool custom = index == custom_index();
    EnableWindow(GetDlgItem(dlg, IDC_WIDTH), custom);
    EnableWindow(GetDlgItem(dlg, IDC_HEIGHT), custom);
}

/* the typed value in pixels at 300 dpi, or -1 for a text that is no value */
LONG typed_pixels(HWND dlg, const PaperDlg& p, int box)
{
    char buf[32] = "";
    GetDlgItemTextA(dlg, box, buf, sizeof buf);
    if (buf[0] == '-' && buf[1] == '\0')
        return -1;
    // An empty text reads as 0 and a negative value is raised to 0, so take_side turns both into
    // the smallest side. In centimetres, 10 gives 1181 pixels.
    double v = std::atof(buf);
    if (v < 0)
        v = 0;
    return static_cast<LONG>(p.inches ? v * 300 : v * (1 / 2.54) * 300);
}

/* takes a side's text; rewrites it when the limits changed it */
void take_side(HWND dlg, PaperDlg& p, int box, bool rewrite)
{
    const LONG typed = typed_pixels(dlg, p, box);
    if (typed < 0)
        return;
    const bool width = box == IDC_WIDTH;
    // A width of 10 inches is 3000 pixels and is stored as 2550; with rewrite the box then shows
    // 8.50. A value within the limits leaves the user's text as typed.
    const LONG v = clamp(typed, kMinSide, width ? kMaxWidth : kMaxHeight);
    set_setting(*p.c, width ? SET_WIDTH : SET_HEIGHT, static_cast<float>(v));
    if (rewrite && v != typed)
        show_side(dlg, p, box, v);
}

bool init(HWND dlg, PaperDlg& p)
{
    Context& c = *p.c;
    SetWindowTextA(dlg, p.common.get(116).c_str());
    p.look.set_font(dialog_font(p.common, points_of(p.common.get(121), 9)));
    p.look.dress(dlg, IDOK, p.common);
    // Remembered before anything below writes a setting, so Cancel also undoes the paper index
    // that init itself stores.
    p.saved5 = get_setting(c, SET_PAPER);
    p.saved4 = get_setting(c, SET_UNIT);
    p.saved2 = get_setting(c, SET_WIDTH);
    p.saved3 = get_setting(c, SET_HEIGHT);
    p.saved8 = get_setting(c, SET_FEEDER);
    p.saved40 = get_setting(c, SET_AUTO_WIDTH);
    /* no automatic feeder on this scanner: one choice, checked */
    ShowWindow(GetDlgItem(dlg, IDC_FEEDER_2), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, IDC_FEEDER_3), SW_HIDE);
    CheckDlgButton(dlg, IDC_FEEDER_1, BST_CHECKED);
    if (HWND deco = GetDlgItem(dlg, IDC_DECORATED))
        SendMessageA(deco, BTM_SETBITMAPS, reinterpret_cast<WPARAM>(p.look.bitmap(BMP_DECORATION)),
                     reinterpret_cast<LPARAM>(p.look.bitmap(BMP_DECORATION)));
    HWND combo = GetDlgItem(dlg, IDC_PAPER_COMBO);
    // Names are added in index order, which keeps row = index - 1. The local variable hides the
    // function paper, hence the qualified call.
    for (int i = 1; i <= custom_index(); ++i) {
        ::z4tr::Paper paper{};
        ::z4tr::paper(c, i, &paper);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(paper.name));
    }
    CFG_DRIVER_SETTINGS_RECORD* rec = nullptr;
    void* mem = nullptr;
    if (OSU_AllocateMem(0, sizeof *rec, &mem) || !mem) {
        MessageBoxA(dlg, p.common.get(91).c_str(), nullptr, MB_ICONSTOP | MB_OK);
        return false;
    }
    rec = static_cast<CFG_DRIVER_SETTINGS_RECORD*>(mem);
    // An index found in an existing record for this device wins over the context's. Without a
    // record the context's index stays, and an error from read_settings_record ends the dialog.
    const bool existed = OSU_ReadCfgData(CFG_DRIVER_SETTINGS, rec, sizeof *rec, nullptr) == 0;
    const OSU_ERROR_WORD made = existed ? 0 : read_settings_record(rec);
    const int row = device_row(c);
    int index = c.paperIndex;
    if (existed && row >= 0)
        index = rec->paperIndex[row];
    OSU_FreeMem(rec);
    if (made) {
        MessageBoxA(dlg, p.common.get(0).c_str(), nullptr, MB_ICONSTOP | MB_OK);
        return false;
    }
    index = paper_index(index);
    set_setting(c, SET_PAPER, static_cast<float>(index));
    c.paperIndex = static_cast<WORD>(index);
    // Rows count from 0, so index 4 is row 3. CB_SETCURSEL sends no CBN_SELCHANGE, so enable_sides
    // has to be called separately below.
    SendMessageA(combo, CB_SETCURSEL, index - 1, 0);
    HWND unit = GetDlgItem(dlg, IDC_UNIT_COMBO);
    SendMessageA(unit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.common.get(44).c_str()));
    SendMessageA(unit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.common.get(45).c_str()));
    p.inches = get_setting(c, SET_UNIT) == 0.0f;
    SendMessageA(unit, CB_SETCURSEL, p.inches ? 0 : 1, 0);
    show_sides(dlg, p);
    enable_sides(dlg, index);
    CheckDlgButton(dlg, IDC_AUTO_WIDTH, get_setting(c, SET_AUTO_WIDTH) == 1.0f ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dlg, IDC_AUTO_WIDTH), !g.raw);
    SetDlgItemTextA(dlg, IDC_LABEL_924, p.common.get(30).c_str());
    SetDlgItemTextA(dlg, IDC_LABEL_922, driver_string(125).c_str());
    SetDlgItemTextA(dlg, IDC_LABEL_923, driver_string(124).c_str());
    SetDlgItemTextA(dlg, IDC_LABEL_926, p.common.get(37).c_str());
    SetDlgItemTextA(dlg, IDC_LABEL_1012, driver_string(103).c_str());
    return true;
}

/* a custom size smaller than a usable page grows to one */
void make_usable(const Context& c)
{
    LONG w = static_cast<LONG>(get_setting(c, SET_WIDTH)), h = static_cast<LONG>(get_setting(c, SET_HEIGHT));
    // Only when both sides are under 1050 does the longer one grow: 600 by 800 becomes 600 by
    // 1050. With equal sides the height grows.
    if (w < kUsableSide && h < kUsableSide) {
        if (h >= w)
            h = kUsableSide;
        else
            w = kUsableSide;
    }
    w = w < kMinSide ? kMinSide : w;
    h = h < kMinSide ? kMinSide : h;
    set_setting(c, SET_WIDTH, static_cast<float>(w));
    set_setting(c, SET_HEIGHT, static_cast<float>(h));
}

void restore(PaperDlg& p)
{
    Context& c = *p.c;
    set_setting(c, SET_PAPER, p.saved5);
    set_setting(c, SET_UNIT, p.saved4);
    set_setting(c, SET_WIDTH, p.saved2);
    set_setting(c, SET_HEIGHT, p.saved3);
    set_setting(c, SET_FEEDER, p.saved8);
    set_setting(c, SET_AUTO_WIDTH, p.saved40);
    // A negative saved value does not fit the WORD, so the context then keeps its present index.
    if (p.saved5 >= 0)
        c.paperIndex = static_cast<WORD>(p.saved5);
}

INT_PTR command(HWND dlg, PaperDlg& p, WORD id, WORD code)
{
    Context& c = *p.c;
    switch (id) {
    case IDC_PAPER_COMBO:
        if (code == CBN_SELCHANGE) {
            const int index = static_cast<int>(SendDlgItemMessageA(dlg, IDC_PAPER_COMBO, CB_GETCURSEL, 0, 0)) + 1;
            enable_sides(dlg, index);
            c.paperIndex = static_cast<WORD>(index);
            set_setting(c, SET_PAPER, static_cast<float>(index));
        }
        return TRUE;
    case IDC_UNIT_COMBO:
        if (code == CBN_SELCHANGE) {
            const int unit = static_cast<int>(SendDlgItemMessageA(dlg, IDC_UNIT_COMBO, CB_GETCURSEL, 0, 0));
            set_setting(c, SET_UNIT, static_cast<float>(unit));
            p.inches = unit == 0;
            // The stored sides are in pixels, so a new unit only changes the texts shown.
            show_sides(dlg, p);
        }
        return TRUE;
    case IDC_WIDTH:
    case IDC_HEIGHT: {
        const int slot = id == IDC_WIDTH ? 0 : 1;
        // A box counts only once it has had the focus, so untouched texts are not read back: 1000
        // pixels show as 3.33 inches and would return as 999. While typing, values are stored but
        // not rewritten, which would disturb the entry; leaving the box corrects the text.
        if (code == EN_SETFOCUS)
            p.focused[slot] = true;
        else if (code == EN_CHANGE && p.focused[slot] && !p.writing)
            take_side(dlg, p, id, false);
        else if (code == EN_KILLFOCUS && p.focused[slot])
            take_side(dlg, p, id, true);
        return TRUE;
    }
    case IDC_AUTO_WIDTH:
        if (code == BN_CLICKED)
            set_setting(c, SET_AUTO_WIDTH, IsDlgButtonChecked(dlg, IDC_AUTO_WIDTH) == BST_CHECKED ? 1.0f : 0.0f);
        return TRUE;
    case IDOK:
        // Moving the focus first lets a box that still has it finish through EN_KILLFOCUS. The
        // loop then stores the touched sides once more before make_usable judges them.
        SetFocus(GetDlgItem(dlg, IDOK));
        for (int box : {IDC_WIDTH, IDC_HEIGHT})
            if (p.focused[box == IDC_WIDTH ? 0 : 1])
                take_side(dlg, p, box, false);
        make_usable(c);
        EndDialog(dlg, IDOK);
        return TRUE;
    case IDCANCEL:
        restore(p);
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    case IDC_HELP_BUTTON:
        show_help(dlg, HELP_PAPER);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    // Null until WM_INITDIALOG has stored the pointer; messages that arrive earlier must do
    // without the state.
    PaperDlg* p = state_of(dlg);
    INT_PTR result = 0;
    if (p && p->look.message(dlg, msg, wp, lp, &result))
        return result;
    switch (msg) {
    case WM_INITDIALOG:
        // Stored before init runs, because filling the controls already sends notifications back
        // through this procedure.
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        if (!init(dlg, *reinterpret_cast<PaperDlg*>(lp)))
            EndDialog(dlg, -1);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dlg, &ps);
        if (p)
            p->look.paint_background(dlg, dc);
        // Drawn after the background, which would otherwise cover them.
        for (int id : {IDC_SEPARATOR_1006, IDC_SEPARATOR_1008, IDC_SEPARATOR_1009})
            Look::separator(dlg, dc, id);
        EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_COMMAND:
        return p ? command(dlg, *p, LOWORD(wp), HIWORD(wp)) : FALSE;
    default:
        return FALSE;
    }
}

} // namespace

int paper_dialog(Context& c, HWND parent)
{
    if (!controls_ready())
        return -1;
    // The state can live on the stack, since the call below returns only after the dialog has
    // closed; the font and bitmaps are therefore deleted after the controls that used them are
    // gone. The result is IDOK, IDCANCEL, or -1 when the dialog could not be set up.
    PaperDlg p{&c, {}, {}, 0, 0, 0, 0, 0, 0, {false, false}, false, true};
    return static_cast<int>(DialogBoxParamA(g.module, DLG_PAPER_NAME, parent, proc, reinterpret_cast<LPARAM>(&p)));
}

} // namespace z4tr
