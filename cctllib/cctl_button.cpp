// CctlButton: a push button with bitmap faces; only the mask's shape reacts
// to the mouse.
#include "cctl_priv.h"

namespace cctl {
namespace {

constexpr WORD kHeld = 0x100;   // the left button went down on the face

// Two fields follow a mouse press: kHeld in flags lasts for the whole press, while pressedShown
// says whether the pressed face is on screen right now, so the pointer can slide off and back
// without ending the press. Only text is freed here, in on_destroy; the bitmap handles are stored
// as given and not deleted.
struct ButtonState {
    LONG width, height;
    WORD id, flags;
    COLORREF textColour;
    HWND buddy;
    HBITMAP disabledFace, normalFace, pressedFace, mask;
    DWORD data;
    HFONT font;
    char* text;
    DWORD pressedShown;
    COLORREF styleColour;
};
// The figures fit 4-byte handles and pointers: buddy at 16, the four bitmaps from 20 to 35, text
// at 44. A field added or moved shifts every offset after it.
VLS_SIZE_CHECK(ButtonState, 56);
VLS_OFFSET_CHECK(ButtonState, id, 8);
VLS_OFFSET_CHECK(ButtonState, buddy, 16);
VLS_OFFSET_CHECK(ButtonState, mask, 32);
VLS_OFFSET_CHECK(ButtonState, text, 44);
VLS_OFFSET_CHECK(ButtonState, styleColour, 52);

using S = ButtonState;

void draw(HWND w, HDC dc, S& s, bool pressed)
{
    // The disabled face wins over the pressed one, whatever the caller asks for.
    HBITMAP face = (s.flags & CCTL_FLAG_DISABLED) ? s.disabledFace : pressed ? s.pressedFace : s.normalFace;
    draw_face_label(w, dc, face, s.font, s.text, s.textColour, 0, pressed);
}

// Draws at once instead of waiting for WM_PAINT. Since on_paint draws the unpressed face,
// invalidating the window is how other handlers lift the button again.
void draw_now(HWND w, S& s, bool pressed)
{
    WindowDC dc(w);
    draw(w, dc.get(), s, pressed);
}

bool on_face(HWND w, const S& s, LPARAM lp)
{
    // The casts keep the sign: under capture the mouse may be left of or above the window, and
    // 0xFFFF has to read as -1, not 65535.
    const int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
    RECT client{};
    GetClientRect(w, &client);
    POINT p{x, y};
    // The client test is needed beside the mask test, because hit_test_bitmap answers true when
    // there is no mask and reads any point outside the mask as pixel value 0, which can equal the
    // centre pixel.
    return PtInRect(&client, p) && hit_test_bitmap(s.mask, x, y);
}

LRESULT on_create(HWND w, S& s, WPARAM, LPARAM lp)
{
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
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
    draw(w, dc.get(), s, false);
    return 0;
}

LRESULT on_enable(HWND w, S& s, WPARAM wp, LPARAM)
{
    set_disabled(s.flags, wp != 0);
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

LRESULT on_lbuttondown(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    if (!hit_test_bitmap(s.mask, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))))
        return 0;
    draw_now(w, s, true);
    SetCapture(w);
    // Both states are set before the buddy hears of the press. The buddy may answer at once: a
    // combo box that drops its list makes its parent send WM_LBUTTONUP back to this button, and
    // on_lbuttonup ignores that message unless kHeld is already set.
    s.pressedShown = 1;
    s.flags |= kHeld;
    if (s.buddy)
        SendMessageA(s.buddy, WM_LBUTTONDOWN, wp, lp);
    return 0;
}

LRESULT on_mousemove(HWND w, S& s, WPARAM, LPARAM lp)
{
    // While the button is held, leaving the face lifts it and coming back presses it again; kHeld
    // stays set throughout. pressedShown limits drawing to the moment of crossing, so moves within
    // the face redraw nothing.
    if ((s.flags & kHeld) && on_face(w, s, lp)) {
        if (!s.pressedShown) {
            draw_now(w, s, true);
            SetCapture(w);
            s.pressedShown = 1;
        }
    } else if (s.pressedShown) {
        s.pressedShown = 0;
        InvalidateRect(w, nullptr, TRUE);
    }
    return 0;
}

LRESULT on_lbuttonup(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    if (!(s.flags & kHeld))
        return 0;
    // A release counts as a click only on the face. A parent can therefore end a press silently by
    // sending a point such as (-1, -1).
    const bool click = on_face(w, s, lp);
    if (!click && s.pressedShown)
        InvalidateRect(w, nullptr, TRUE);
    s.pressedShown = 0;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED before it returns; with kHeld
    // still set, on_capturechanged would treat a normal release as a lost press and invalidate the
    // window.
    s.flags &= ~kHeld;
    if (click) {
        draw_now(w, s, false);
        ReleaseCapture();
        if (s.buddy)
            SendMessageA(s.buddy, WM_LBUTTONUP, wp, lp);
        // The parent is told last, when the press state is reset, the capture released and the
        // buddy informed, so its handler meets an idle button.
        notify(w, s.id, reinterpret_cast<LPARAM>(s.text));
    } else {
        ReleaseCapture();
    }
    return 0;
}

// The capture went elsewhere (or the mode was cancelled): the press is over
// without a click.
LRESULT on_capturechanged(HWND w, S& s, WPARAM, LPARAM lp)
{
    // lParam names the window that gains the capture. If that is this window, the press goes on;
    // if kHeld is clear, the press was already ended by on_lbuttonup or on_cancelmode.
    if (reinterpret_cast<HWND>(lp) == w || !(s.flags & kHeld))
        return 0;
    s.flags &= ~kHeld;
    s.pressedShown = 0;
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

LRESULT on_cancelmode(HWND w, S& s, WPARAM, LPARAM)
{
    if (!(s.flags & kHeld))
        return 0;
    // Ends the press first, so that the WM_CAPTURECHANGED sent by ReleaseCapture finds kHeld clear
    // and does nothing. The capture is given up only if this window still owns it.
    on_capturechanged(w, s, 0, 0);
    if (GetCapture() == w)
        ReleaseCapture();
    return 0;
}

LRESULT on_char(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    if (wp != VK_RETURN && wp != VK_SPACE)
        return 0;
    // Return and Space act as a whole click in one message: press, buddy down, notify, buddy up,
    // lift. Neither kHeld nor the capture is involved, and the notification carries 0 where a
    // mouse click passes the text pointer.
    draw_now(w, s, true);
    if (s.buddy)
        SendMessageA(s.buddy, WM_LBUTTONDOWN, wp, lp);
    notify(w, s.id, 0);
    if (s.buddy)
        SendMessageA(s.buddy, WM_LBUTTONUP, wp, lp);
    InvalidateRect(w, nullptr, FALSE);
    return 0;
}

LRESULT on_setdata(HWND w, S& s, WPARAM wp, LPARAM)
{
    s.data = static_cast<DWORD>(wp);
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

// Stores the handles without repainting; new faces show at the next paint.
LRESULT on_setbitmaps(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.normalFace = reinterpret_cast<HBITMAP>(wp);
    s.pressedFace = reinterpret_cast<HBITMAP>(lp);
    return 0;
}

LRESULT on_setmask(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.mask = reinterpret_cast<HBITMAP>(wp);
    s.disabledFace = reinterpret_cast<HBITMAP>(lp);
    return 0;
}

LRESULT on_settext(HWND w, S& s, WPARAM, LPARAM lp)
{
    replace_text(s.text, reinterpret_cast<const char*>(lp));
    InvalidateRect(w, nullptr, FALSE);
    return 0;
}

LRESULT on_setbuddy(HWND, S& s, WPARAM, LPARAM lp)
{
    s.buddy = reinterpret_cast<HWND>(lp);
    return 0;
}

LRESULT on_settextcolor(HWND, S& s, WPARAM, LPARAM lp)
{
    s.textColour = static_cast<COLORREF>(lp);
    return 0;
}

LRESULT on_gettextcolor(HWND, S& s, WPARAM, LPARAM)
{
    return s.textColour;
}

LRESULT on_setstyle(HWND, S& s, WPARAM wp, LPARAM lp)
{
    // A zero argument leaves its field alone, and flag bits are added to those already set, not
    // swapped for them. With both arguments 0 the message just measures the mask.
    if (wp)
        s.flags |= static_cast<WORD>(wp);
    if (lp)
        s.styleColour = static_cast<COLORREF>(lp);
    // The size comes from the mask, so BTM_SETMASK has to be sent before BTM_SETSTYLE; without a
    // mask, width and height become 0.
    const SIZE size = bitmap_size(s.mask);
    s.width = size.cx;
    s.height = size.cy;
    return 0;
}

LRESULT on_querynewpalette(HWND w, S&, WPARAM, LPARAM) { return palette_query(w); }
LRESULT on_palettechanged(HWND w, S&, WPARAM wp, LPARAM) { return palette_changed(w, wp); }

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
    {WM_CAPTURECHANGED, on_capturechanged},
    {WM_CANCELMODE, on_cancelmode},
    {WM_CHAR, on_char},
    {WM_QUERYNEWPALETTE, on_querynewpalette},
    {WM_PALETTECHANGED, on_palettechanged},
    {CCTLM_SETPALETTE, on_setpalette<S>},
    {CCTLM_GETPALETTE, on_getpalette<S>},
    {BTM_SETDATA, on_setdata},
    {BTM_SETBITMAPS, on_setbitmaps},
    {BTM_SETMASK, on_setmask},
    {BTM_SETTEXT, on_settext},
    {BTM_SETBUDDY, on_setbuddy},
    {BTM_SETTEXTCOLOR, on_settextcolor},
    {BTM_GETTEXTCOLOR, on_gettextcolor},
    {BTM_SETSTYLE, on_setstyle},
};

constexpr ClassErrors kErrors{CCTL_ERR_BUTTON_ALLOC, CCTL_ERR_RECORD_MISSING};

} // namespace
} // namespace cctl

VLS_EXTERN_C LRESULT VLSAPI CctlButtonWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return cctl::run<cctl::ButtonState>(cctl::kTable, cctl::kErrors, w, m, wp, lp);
}
