// CctlRadioBtn: a radio button whose group is a ring of windows linked by
// RBM_SETNEXT; checking one unchecks the rest of the ring.
#include "cctl_priv.h"

namespace cctl {
namespace {

// Runs a radio button with bitmap faces, whose press stays provisional until the mouse button is
// released. A press sets the checked and held flags together, moving off and on the face toggles
// the checked flag, and the release notifies the parent and then unchecks the other windows of the
// ring. A cancelled press or lost capture clears both flags and leaves the ring alone. The faces,
// mask, size and next window arrive by message after creation, and clicks are ignored until the
// size has been set.
constexpr WORD kChecked = 0x08;
constexpr WORD kHeld = 0x10;   // the left button went down on the control
constexpr WPARAM kRingMax = 32;   // members an uncheck walk visits at most

// Of the handles and pointers here, on_destroy frees only text. The bitmaps and the font are kept
// as the handles that were sent, so they must outlive their use by the control.
struct RadioState {
    LONG width, height;
    WORD id, flags;
    COLORREF textColour;
    HWND next;
    HBITMAP checkedFace, uncheckedFace, pressedFace, disabledUncheckedFace, disabledCheckedFace, mask;
    HFONT font;
    char* text;
    LONG textOffset;
};
VLS_SIZE_CHECK(RadioState, 56);
VLS_OFFSET_CHECK(RadioState, next, 16);
VLS_OFFSET_CHECK(RadioState, mask, 40);
VLS_OFFSET_CHECK(RadioState, textOffset, 52);

using S = RadioState;

// A disabled checked button without a face of its own falls back to the disabled unchecked one;
// the shifted label then still tells the two states apart.
void draw(HWND w, HDC dc, const S& s)
{
    const bool disabled = s.flags & CCTL_FLAG_DISABLED;
    if (s.flags & kChecked) {
        HBITMAP face = !disabled ? s.checkedFace
                       : s.disabledCheckedFace ? s.disabledCheckedFace : s.disabledUncheckedFace;
        draw_face_label(w, dc, face, s.font, s.text, s.textColour, s.textOffset, true);
    } else {
        draw_face_label(w, dc, disabled ? s.disabledUncheckedFace : s.uncheckedFace, s.font, s.text, s.textColour,
                        s.textOffset, false);
    }
}

// Paints at once through a window context instead of waiting for WM_PAINT, so the pressed look
// follows the mouse.
void draw_now(HWND w, const S& s, HBITMAP face, bool shifted)
{
    WindowDC dc(w);
    draw_face_label(w, dc.get(), face, s.font, s.text, s.textColour, s.textOffset, shifted);
}

bool inside(const S& s, LPARAM lp)
{
    // With the mouse captured, coordinates can be negative: a low word of 0xFFFF must read as -1,
    // not 65535, or the range test would judge the wrong point. The range is tested before the
    // mask, so the mask is asked only about points within the stored size.
    const int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
    return x >= 0 && y >= 0 && x < s.width && y < s.height && hit_test_bitmap(s.mask, x, y);
}

// Starts the walk with hop count 0 and this window as originator. Without a next window the button
// stands alone and nothing is sent.
void uncheck_ring(HWND w, const S& s)
{
    if (s.next)
        SendMessageA(s.next, RBM_UNCHECKRING, 0, reinterpret_cast<LPARAM>(w));
}

LRESULT on_create(HWND w, S& s, WPARAM, LPARAM lp)
{
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
    // For a child window, hMenu carries the control id, which later goes back to the parent in
    // WM_COMMAND.
    s.id = static_cast<WORD>(reinterpret_cast<UINT_PTR>(cs->hMenu));
    s.textColour = RGB(255, 255, 255);
    SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) | WS_CLIPSIBLINGS);
    return 0;
}

LRESULT on_destroy(HWND, S& s, WPARAM, LPARAM)
{
    replace_text(s.text, nullptr);
    return 0;
}

LRESULT on_paint(HWND w, S& s, WPARAM, LPARAM)
{
    PaintDC dc(w);
    draw(w, dc.get(), s);
    return 0;
}

LRESULT on_enable(HWND w, S& s, WPARAM wp, LPARAM)
{
    set_disabled(s.flags, wp != 0);
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

LRESULT on_lbuttondown(HWND w, S& s, WPARAM, LPARAM lp)
{
    // A button that is already checked ignores the press, so a click cannot uncheck it and the
    // parent hears nothing.
    if (!inside(s, lp) || (s.flags & kChecked))
        return 0;
    s.flags |= kChecked | kHeld;
    draw_now(w, s, s.pressedFace, true);
    SetCapture(w);
    return 0;
}

// Acts only when the pointer crosses the edge of the mask, comparing the new place with the
// checked flag. Leaving lets WM_PAINT bring back the unchecked face; coming back draws the pressed
// one.
LRESULT on_mousemove(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (!(s.flags & kHeld))
        return 0;
    const bool in = inside(s, lp);
    if (in && !(s.flags & kChecked)) {
        s.flags |= kChecked;
        draw_now(w, s, s.pressedFace, true);
    } else if (!in && (s.flags & kChecked)) {
        s.flags &= ~kChecked;
        InvalidateRect(w, nullptr, FALSE);
    }
    return 0;
}

LRESULT on_lbuttonup(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (!(s.flags & kHeld))
        return 0;
    if (inside(s, lp)) {
        draw_now(w, s, s.checkedFace, false);
        notify(w, s.id, reinterpret_cast<LPARAM>(w));
    }
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED straight away. With the flag
    // still set, that handler would take the release for a lost press and uncheck the button.
    s.flags &= ~kHeld;
    ReleaseCapture();
    // Still checked means the press was completed, so the other members give up their check now.
    // After a release off the face the ring keeps its earlier choice.
    if (s.flags & kChecked)
        uncheck_ring(w, s);
    return 0;
}

// A press can start only on an unchecked button, so clearing the flag restores the state before
// it. The callers test the held flag first; without that test a lost capture could clear a settled
// check.
void drop_press(HWND w, S& s)
{
    if (s.flags & kChecked) {
        s.flags &= ~kChecked;
        InvalidateRect(w, nullptr, FALSE);
    }
    s.flags &= ~kHeld;
}

LRESULT on_cancelmode(HWND w, S& s, WPARAM, LPARAM)
{
    if (!(s.flags & kHeld))
        return 0;
    // Comes before ReleaseCapture, so that the WM_CAPTURECHANGED it causes finds no press left to
    // drop.
    drop_press(w, s);
    ReleaseCapture();
    return 0;
}

// The capture went elsewhere while pressed: as cancelled, the ring untouched.
LRESULT on_capturechanged(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (reinterpret_cast<HWND>(lp) != w && (s.flags & kHeld))
        drop_press(w, s);
    return 0;
}

// Stores the handles without repainting; the new faces appear the next time the control is drawn.
LRESULT on_setbitmaps(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.checkedFace = reinterpret_cast<HBITMAP>(wp);
    s.uncheckedFace = reinterpret_cast<HBITMAP>(lp);
    return 1;
}

LRESULT on_setmask(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.mask = reinterpret_cast<HBITMAP>(wp);
    s.pressedFace = reinterpret_cast<HBITMAP>(lp);
    return 1;
}

LRESULT on_settext(HWND w, S& s, WPARAM, LPARAM lp)
{
    replace_text(s.text, reinterpret_cast<const char*>(lp));
    InvalidateRect(w, nullptr, FALSE);
    return 1;
}

LRESULT on_settextcolor(HWND, S& s, WPARAM, LPARAM lp)
{
    s.textColour = static_cast<COLORREF>(lp);
    return 0;
}

LRESULT on_gettextcolor(HWND, S& s, WPARAM, LPARAM) { return s.textColour; }
LRESULT on_getcheck(HWND, S& s, WPARAM, LPARAM) { return (s.flags & kChecked) ? 1 : 0; }

LRESULT on_setcheck(HWND w, S& s, WPARAM wp, LPARAM)
{
    // Just the value 1 checks the button and clears the ring; other values uncheck this window and
    // leave its neighbours as they are. The parent is not notified, unlike after a click.
    if (wp == 1) {
        s.flags |= kChecked;
        uncheck_ring(w, s);
    } else {
        s.flags &= ~kChecked;
    }
    InvalidateRect(w, nullptr, TRUE);
    return 1;
}

LRESULT on_setdisabled(HWND, S& s, WPARAM wp, LPARAM)
{
    // A disabled face that is already set is kept.
    if (!s.disabledUncheckedFace)
        s.disabledUncheckedFace = reinterpret_cast<HBITMAP>(wp);
    // The clickable size comes from the mask, so RBM_SETMASK has to be sent before this message.
    const SIZE size = bitmap_size(s.mask);
    s.width = size.cx;
    s.height = size.cy;
    return 1;
}

LRESULT on_setnext(HWND, S& s, WPARAM, LPARAM lp)
{
    // The sender closes the ring itself: for three buttons A, B and C it links A to B, B to C and
    // C back to A.
    s.next = reinterpret_cast<HWND>(lp);
    return 1;
}

// Goes round the ring once: the originator stops it.  wParam counts the
// hops, so a ring that never comes back to the originator ends too.
LRESULT on_uncheckring(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    if (reinterpret_cast<HWND>(lp) == w)
        return 1;
    if (s.flags & kChecked) {
        s.flags &= ~kChecked;
        InvalidateRect(w, nullptr, FALSE);
    }
    // Counts 0 to 31 are passed on, so the last message of an unclosed ring carries 32.
    // SendMessageA nests one call per hop, which makes this the limit on the stack depth as well.
    if (s.next && wp < kRingMax)
        SendMessageA(s.next, RBM_UNCHECKRING, wp + 1, lp);
    return 1;
}

LRESULT on_setdisabledbitmaps(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.disabledUncheckedFace = reinterpret_cast<HBITMAP>(wp);
    s.disabledCheckedFace = reinterpret_cast<HBITMAP>(lp);
    return 1;
}

LRESULT on_settextoffset(HWND, S& s, WPARAM wp, LPARAM)
{
    s.textOffset = static_cast<LONG>(wp);
    return 1;
}

LRESULT on_querynewpalette(HWND w, S&, WPARAM, LPARAM) { return palette_query(w); }
LRESULT on_palettechanged(HWND w, S&, WPARAM wp, LPARAM) { return palette_changed(w, wp); }

// run() takes the first entry that matches a message. It also looks up the WM_DESTROY entry again
// at WM_NCDESTROY, so that handler has to bear a second call.
constexpr Entry<S> kTable[] = {
    {WM_CREATE, on_create},
    {WM_DESTROY, on_destroy},
    {WM_PAINT, on_paint},
    {WM_ENABLE, on_enable},
    {WM_SETFONT, on_setfont<S>},
    {WM_GETFONT, on_getfont<S>},
    {WM_LBUTTONDOWN, on_lbuttondown},
    {WM_MOUSEMOVE, on_mousemove},
    {WM_LBUTTONUP, on_lbuttonup},
    {WM_CANCELMODE, on_cancelmode},
    {WM_CAPTURECHANGED, on_capturechanged},
    {WM_QUERYNEWPALETTE, on_querynewpalette},
    {WM_PALETTECHANGED, on_palettechanged},
    {CCTLM_SETPALETTE, on_setpalette<S>},
    {CCTLM_GETPALETTE, on_getpalette<S>},
    {RBM_SETBITMAPS, on_setbitmaps},
    {RBM_SETMASK, on_setmask},
    {RBM_SETTEXT, on_settext},
    {RBM_SETTEXTCOLOR, on_settextcolor},
    {RBM_GETTEXTCOLOR, on_gettextcolor},
    {RBM_GETCHECK, on_getcheck},
    {RBM_SETCHECK, on_setcheck},
    {RBM_SETDISABLED, on_setdisabled},
    {RBM_SETNEXT, on_setnext},
    {RBM_UNCHECKRING, on_uncheckring},
    {RBM_SETDISABLEDBITMAPS, on_setdisabledbitmaps},
    {RBM_SETTEXTOFFSET, on_settextoffset},
};

constexpr ClassErrors kErrors{CCTL_ERR_BUTTON_ALLOC, CCTL_ERR_RECORD_MISSING};

} // namespace
} // namespace cctl

VLS_EXTERN_C LRESULT VLSAPI CctlRadioBtnWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return cctl::run<cctl::RadioState>(cctl::kTable, cctl::kErrors, w, m, wp, lp);
}
