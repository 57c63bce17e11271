// CctlCombox: a standard combo box whose drop-down arrow is a CctlButton
// with bitmap faces.
#include "cctl_priv.h"

namespace cctl {
namespace {

// Set as the list drops and cleared by CBN_CLOSEUP. It lets on_command tell whether the inner
// combo box has already announced the drop.
constexpr WORD kDropped = 0x01;
constexpr char kChildProperty[] = "child_combox";

// combo and arrow stay null until CXM_CREATE makes them, so handlers that may run earlier test
// them first. lastSelection is the last valid list index seen, or -1 for none.
struct ComboxState {
    LONG arrowWidth, arrowHeight;
    WORD id, flags;
    COLORREF colour;
    HWND combo, arrow;
    HBITMAP arrowNormal, arrowPressed, arrowMask, arrowDisabled;
    HFONT font;
    LONG lastSelection;
};
VLS_SIZE_CHECK(ComboxState, 48);
VLS_OFFSET_CHECK(ComboxState, combo, 16);
VLS_OFFSET_CHECK(ComboxState, arrowNormal, 24);
VLS_OFFSET_CHECK(ComboxState, lastSelection, 44);

using S = ComboxState;

bool is_win32s()
{
    const DWORD v = GetVersion();
    // GetVersion sets the top bit on systems outside the NT line and puts the major version in the
    // low byte. Windows 95 and its successors report 4 there, so a set top bit with 3 below it
    // means Win32s.
    return (v & 0x80000000) && LOBYTE(LOWORD(v)) < 4;
}

// Messages that reach the inner combo box unchanged.
constexpr bool forwarded(UINT m)
{
    // CctlComboxWndProc asks this before it looks at the table, so an entry for one of these
    // messages in kTable would not be reached. CB_GETDROPPEDSTATE lies outside the listed range
    // and is not forwarded.
    return m == WM_SETTEXT || m == WM_GETTEXT || m == WM_GETTEXTLENGTH || m == WM_SETFONT || m == WM_GETFONT ||
           (m >= CB_GETEDITSEL && m <= CB_GETDROPPEDCONTROLRECT) || m == CB_SETITEMHEIGHT ||
           m == CB_GETITEMHEIGHT || m == CB_FINDSTRINGEXACT || m == CB_SETDROPPEDWIDTH;
}

void notify_parent(HWND w, const S& s, WORD code)
{
    // The outer window's id and handle stand in for the child's, so the parent sees a single
    // control. The id goes in the low word and the notification code in the high word.
    notify(w, MAKEWPARAM(s.id, code), reinterpret_cast<LPARAM>(w));
}

// A button-up off the face: the arrow drops its held state without a click.
void release_arrow(const S& s)
{
    // The button reads 0xFFFF as -1, which lies outside its client area, so it drops kHeld and the
    // capture and sends no COMBOX_ARROW_ID command. If it is not held, it ignores the message.
    if (s.arrow)
        SendMessageA(s.arrow, WM_LBUTTONUP, 0, MAKELPARAM(0xFFFF, 0xFFFF));
}

void remember_selection(S& s)
{
    const LRESULT sel = SendMessageA(s.combo, CB_GETCURSEL, 0, 0);
    // An empty selection does not overwrite the remembered index, which is what allows CBN_CLOSEUP
    // to restore it.
    if (sel != CB_ERR)
        s.lastSelection = static_cast<LONG>(sel);
}

LRESULT on_create(HWND, S& s, WPARAM, LPARAM lp)
{
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
    s.id = static_cast<WORD>(reinterpret_cast<UINT_PTR>(cs->hMenu));
    s.colour = RGB(255, 255, 255);
    // -1 marks that nothing has been selected yet; 0 would make CBN_CLOSEUP select the first item
    // of a list the user left without choosing.
    s.lastSelection = -1;
    return 0;
}

LRESULT on_destroy(HWND w, S&, WPARAM, LPARAM)
{
    // The property is set only under Win32s; removing one that does not exist does nothing.
    RemovePropA(w, kChildProperty);
    return 0;
}

LRESULT on_paint(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    for (HWND child : {s.arrow, s.combo})
        if (child) {
            InvalidateRect(child, nullptr, TRUE);
            UpdateWindow(child);
        }
    return DefWindowProcA(w, WM_PAINT, wp, lp);
}

LRESULT on_enable(HWND w, S& s, WPARAM wp, LPARAM)
{
    set_disabled(s.flags, wp != 0);
    for (HWND child : {s.arrow, s.combo})
        if (child)
            EnableWindow(child, wp != 0);
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

LRESULT on_setfocus(HWND, S& s, WPARAM, LPARAM)
{
    if (s.combo)
        SetFocus(s.combo);
    return 0;
}

LRESULT on_command(HWND w, S& s, WPARAM wp, LPARAM)
{
    // Both children report to this window, told apart by id: the arrow's click drops the list,
    // while the inner combo box's codes are tracked and mostly passed on.
    const WORD child = LOWORD(wp), code = HIWORD(wp);
    if (child == COMBOX_ARROW_ID) {
        /* the flag says the list is down: set as it drops, cleared as it
         * closes; a click meanwhile tells nobody */
        if ((s.flags & kDropped) || !s.combo || SendMessageA(s.combo, CB_GETDROPPEDSTATE, 0, 0))
            return 0;
        // The inner combo box may send CBN_DROPDOWN from inside this call. on_command is then
        // entered again, sets kDropped and notifies the parent, and the test that follows keeps
        // the parent from hearing of the same drop twice.
        SendMessageA(s.combo, CB_SHOWDROPDOWN, TRUE, 0);
        if (!(s.flags & kDropped)) { /* the inner combo box did not say so itself */
            s.flags |= kDropped;
            notify_parent(w, s, CBN_DROPDOWN);
        }
        return 0;
    }
    if (child != COMBOX_INNER_ID) {
        notify_parent(w, s, code);
        return 0;
    }
    switch (code) {
    case CBN_CLOSEUP:
        s.flags &= ~kDropped;
        // A list that closes with nothing selected gets its earlier choice back: if item 2 was
        // current when the list dropped and CB_GETCURSEL now gives CB_ERR, item 2 is selected
        // again. CB_SETCURSEL sends no CBN_SELCHANGE, so the parent sees no change.
        if (SendMessageA(s.combo, CB_GETCURSEL, 0, 0) == CB_ERR && s.lastSelection >= 0)
            SendMessageA(s.combo, CB_SETCURSEL, s.lastSelection, 0);
        if (s.arrow)
            InvalidateRect(s.arrow, nullptr, TRUE);
        release_arrow(s);
        break;
    case CBN_SELCHANGE:
        remember_selection(s);
        notify_parent(w, s, code);
        break;
    case CBN_DROPDOWN:
        // Taken before the parent is told, as its handler may refill the list and so lose the
        // selection.
        remember_selection(s);
        s.flags |= kDropped; /* sent before the list shows */
        // The arrow takes the capture when it is pressed and then hands the press to the combo
        // box, so it has to let go here, before the list opens and needs the mouse for itself.
        release_arrow(s);
        notify_parent(w, s, code);
        break;
    default:
        notify_parent(w, s, code);
        break;
    }
    return 0;
}

LRESULT on_setarrowbitmaps(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.arrowNormal = reinterpret_cast<HBITMAP>(wp);
    s.arrowPressed = reinterpret_cast<HBITMAP>(lp);
    return 0;
}

LRESULT on_setcolor(HWND, S& s, WPARAM, LPARAM lp)
{
    s.colour = static_cast<COLORREF>(lp);
    return 0;
}

LRESULT on_getcombo(HWND, S& s, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(s.combo); }
LRESULT on_getbutton(HWND, S& s, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(s.arrow); }

LRESULT on_press(HWND, S& s, WPARAM, LPARAM)
{
    // Plays a button press at a point just inside the inner combo box, for callers that drive the
    // control by message. CXM_RELEASE sends the matching button-up.
    if (!(s.flags & CCTL_FLAG_DISABLED) && s.combo)
        SendMessageA(s.combo, WM_LBUTTONDOWN, 0, MAKELPARAM(3, 3));
    return 0;
}

LRESULT on_release(HWND, S& s, WPARAM, LPARAM)
{
    if (!(s.flags & CCTL_FLAG_DISABLED) && s.combo)
        SendMessageA(s.combo, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    return 0;
}

LRESULT on_setarrowmask(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.arrowMask = reinterpret_cast<HBITMAP>(wp);
    s.arrowDisabled = reinterpret_cast<HBITMAP>(lp);
    return 0;
}

// Made once: a second CXM_CREATE keeps the children it has.
LRESULT on_cxcreate(HWND w, S& s, WPARAM, LPARAM)
{
    if (s.combo || s.arrow)
        return 0;
    // The normal bitmap sets the arrow's size, the list's height and the item height, so
    // CXM_SETARROWBITMAPS has to come before CXM_CREATE; without a bitmap all three are 0.
    const SIZE arrow = bitmap_size(s.arrowNormal);
    s.arrowWidth = arrow.cx;
    s.arrowHeight = arrow.cy;
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    SetWindowLongA(w, GWL_STYLE, style | WS_CLIPCHILDREN);
    RECT client{};
    GetClientRect(w, &client);
    // Created before the combo box, which spans the full width beneath it. New child windows go to
    // the bottom of the Z order, so the arrow stays on top, and WS_CLIPSIBLINGS keeps the combo
    // box from painting over it. In a client area 120 wide, a 16-pixel arrow starts at x = 104.
    s.arrow = CreateWindowExA(0, CCTL_CLASS_BUTTON, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                              client.right - arrow.cx, client.top, arrow.cx, arrow.cy, w,
                              reinterpret_cast<HMENU>(COMBOX_ARROW_ID), g_instance, nullptr);
    // The low four bits of the style hold the combo box type. CBS_DROPDOWN keeps its edit field;
    // any other value gives a drop-down list.
    const DWORD comboStyle = (style & 0xF) == CBS_DROPDOWN
                                 ? WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL | CBS_AUTOHSCROLL | CBS_DROPDOWN
                                 : WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL | WS_HSCROLL |
                                       CBS_AUTOHSCROLL | CBS_DROPDOWNLIST;
    // The height given to a drop-down combo box includes its opened list: an arrow 20 high gives
    // 160.
    s.combo = CreateWindowExA(0, "Combobox", "", comboStyle, 0, 0, client.right, 8 * arrow.cy, w,
                              reinterpret_cast<HMENU>(COMBOX_INNER_ID), g_instance, nullptr);
    if (s.combo && is_win32s())
        SetPropA(w, kChildProperty, s.combo);
    if (s.arrow) {
        // The order matters for the last message: BTM_SETSTYLE measures the mask that BTM_SETMASK
        // delivers. Its zero arguments leave the button's flags and colour as they are.
        SendMessageA(s.arrow, BTM_SETBITMAPS, reinterpret_cast<WPARAM>(s.arrowNormal),
                     reinterpret_cast<LPARAM>(s.arrowPressed));
        SendMessageA(s.arrow, BTM_SETMASK, reinterpret_cast<WPARAM>(s.arrowMask),
                     reinterpret_cast<LPARAM>(s.arrowDisabled));
        // As buddy, the combo box receives the arrow's presses and releases, so a press on the
        // arrow reaches it directly.
        SendMessageA(s.arrow, BTM_SETBUDDY, 0, reinterpret_cast<LPARAM>(s.combo));
        SendMessageA(s.arrow, BTM_SETSTYLE, 0, 0);
    }
    if (s.combo)
        SendMessageA(s.combo, CB_SETITEMHEIGHT, 0, s.arrowHeight);
    return 0;
}

constexpr Entry<S> kTable[] = {
    {WM_CREATE, on_create},
    {WM_DESTROY, on_destroy},
    {WM_PAINT, on_paint},
    {WM_ENABLE, on_enable},
    {WM_SETFOCUS, on_setfocus},
    {WM_COMMAND, on_command},
    {CCTLM_SETPALETTE, on_setpalette<S>},
    {CXM_SETARROWBITMAPS, on_setarrowbitmaps},
    {CXM_SETCOLOR, on_setcolor},
    {CXM_GETCOMBO, on_getcombo},
    {CXM_GETBUTTON, on_getbutton},
    {CXM_PRESS, on_press},
    {CXM_RELEASE, on_release},
    {CXM_SETARROWMASK, on_setarrowmask},
    {CXM_CREATE, on_cxcreate},
};

constexpr ClassErrors kErrors{CCTL_ERR_COMBOX_ALLOC, CCTL_ERR_RECORD_MISSING};

} // namespace
} // namespace cctl

VLS_EXTERN_C LRESULT VLSAPI CctlComboxWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    using namespace cctl;
    if (forwarded(m)) {
        // Until CXM_CREATE has made the inner combo box there is nobody to ask, and the answer is
        // 0.
        S* s = state_of<S>(w);
        return s && s->combo ? SendMessageA(s->combo, m, wp, lp) : 0;
    }
    return run<S>(kTable, kErrors, w, m, wp, lp);
}
