// CctlCkButton: a check button; a click toggles it and tells the parent.
#include "cctl_priv.h"

namespace cctl {
namespace {

// Shares the flags word with CCTL_FLAG_DISABLED, so changes to the check state touch this bit
// alone.
constexpr WORD kChecked = 0x08;
constexpr WORD kClicked = 0x10;

// The state picks the face: checked or unchecked, each with a resting, a click and a disabled
// bitmap. The handles arrive in pairs through several messages and are not deleted here; text is
// this record's own copy, freed in on_destroy.
struct CkButtonState {
    LONG width, height;
    WORD id, flags;
    COLORREF textColour;
    HBITMAP checkedFace, checkedClickFace, uncheckedFace, uncheckedClickFace, mask;
    HBITMAP disabledCheckedFace, disabledUncheckedFace;
    HFONT font;
    char* text;
};
// Holds with 4-byte handles and pointers: 16 bytes up to checkedFace, seven bitmaps to byte 44,
// then font and text to 52.
VLS_SIZE_CHECK(CkButtonState, 52);
VLS_OFFSET_CHECK(CkButtonState, checkedFace, 16);
VLS_OFFSET_CHECK(CkButtonState, mask, 32);
VLS_OFFSET_CHECK(CkButtonState, font, 44);

using S = CkButtonState;

// Chooses the face for WM_PAINT, with disabled taking precedence. The click faces are missing on
// purpose: on_lbuttondown draws those itself, for the moment of the press.
HBITMAP face_of(const S& s)
{
    const bool checked = s.flags & kChecked;
    if (s.flags & CCTL_FLAG_DISABLED)
        return checked ? s.disabledCheckedFace : s.disabledUncheckedFace;
    return checked ? s.checkedFace : s.uncheckedFace;
}

// The label's rectangle is as wide as the mask.
void draw_label_over(HWND w, HDC dc, const S& s)
{
    if (!s.text || !*s.text)
        return;
    RECT client{};
    GetClientRect(w, &client);
    // The font must be selected before the metrics are read, since the height used for centring is
    // that of the selected font.
    HGDIOBJ old = SelectObject(dc, font_or_system(s.font));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // width is 0 until CKM_SETDISABLEDCHECKED has measured the mask; until then the label is
    // centred over the whole client area.
    const LONG width = s.width ? s.width : client.right;
    // draw_label aligns text to the top of its rectangle, so the vertical centring is done here: a
    // client height of 20 and a font height of 16 give a top of 2.
    RECT r{0, (client.bottom - tm.tmHeight) / 2, width, client.bottom};
    draw_label(dc, r, s.text, -1, s.textColour);
    SelectObject(dc, old);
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
    // The face goes down first and the label over it; the other way round the bitmap would cover
    // the text.
    transparent_blt(dc.get(), 0, 0, face_of(s));
    draw_label_over(w, dc.get(), s);
    return 0;
}

LRESULT on_enable(HWND w, S& s, WPARAM wp, LPARAM)
{
    set_disabled(s.flags, wp != 0);
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

// The toggle happens on the press itself, so there is no capture and no button-up handling. Points
// off the mask's shape are ignored.
LRESULT on_lbuttondown(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (!hit_test_bitmap(s.mask, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))))
        return 0;
    s.flags |= kClicked;
    {
        // The block gives the DC back before the parent is notified, so it is not held while the
        // parent's handler runs.
        WindowDC dc(w);
        // Drawn from the state before the toggle. Starting unchecked, uncheckedClickFace is shown,
        // the XOR then sets kChecked, and the parent receives 1; starting checked, it is
        // checkedClickFace and 0. The resting face returns with the next WM_PAINT.
        transparent_blt(dc.get(), 0, 0, (s.flags & kChecked) ? s.checkedClickFace : s.uncheckedClickFace);
        draw_label_over(w, dc.get(), s);
    }
    s.flags ^= kChecked;
    notify(w, s.id, (s.flags & kChecked) ? 1 : 0);
    return 0;
}

LRESULT on_setchecked(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.checkedFace = reinterpret_cast<HBITMAP>(wp);
    s.checkedClickFace = reinterpret_cast<HBITMAP>(lp);
    return 1;
}

LRESULT on_setunchecked(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.uncheckedFace = reinterpret_cast<HBITMAP>(wp);
    s.uncheckedClickFace = reinterpret_cast<HBITMAP>(lp);
    return 1;
}

LRESULT on_setmask(HWND, S& s, WPARAM wp, LPARAM lp)
{
    // The mask travels with the disabled unchecked face; the disabled checked one has its own
    // message, CKM_SETDISABLEDCHECKED.
    s.mask = reinterpret_cast<HBITMAP>(wp);
    s.disabledUncheckedFace = reinterpret_cast<HBITMAP>(lp);
    return 1;
}

LRESULT on_settext(HWND w, S& s, WPARAM, LPARAM lp)
{
    replace_text(s.text, reinterpret_cast<const char*>(lp));
    WindowDC dc(w);
    draw_label_over(w, dc.get(), s);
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
    // Only the value 1 checks the button; any other, 2 included, unchecks it. The parent is not
    // notified, so it can set the state from its own handler without being called back.
    s.flags = wp == 1 ? (s.flags | kChecked) : (s.flags & ~kChecked);
    InvalidateRect(w, nullptr, TRUE);
    return 1;
}

LRESULT on_setdisabledchecked(HWND, S& s, WPARAM wp, LPARAM)
{
    s.disabledCheckedFace = reinterpret_cast<HBITMAP>(wp);
    // The mask is measured here and nowhere else, so this message has to follow CKM_SETMASK. If
    // the mask is replaced later, send it again to refresh the label's width.
    const SIZE size = bitmap_size(s.mask);
    s.width = size.cx;
    s.height = size.cy;
    return 1;
}

constexpr Entry<S> kTable[] = {
    {WM_CREATE, on_create},
    {WM_DESTROY, on_destroy},
    {WM_PAINT, on_paint},
    {WM_ENABLE, on_enable},
    {WM_SETFONT, on_setfont<S>},
    {WM_GETFONT, on_getfont<S>},
    {WM_LBUTTONDOWN, on_lbuttondown},
    {CCTLM_SETPALETTE, on_setpalette<S>},
    {CCTLM_GETPALETTE, on_getpalette<S>},
    {CKM_SETCHECKEDBITMAPS, on_setchecked},
    {CKM_SETUNCHECKEDBITMAPS, on_setunchecked},
    {CKM_SETMASK, on_setmask},
    {CKM_SETTEXT, on_settext},
    {CKM_SETTEXTCOLOR, on_settextcolor},
    {CKM_GETTEXTCOLOR, on_gettextcolor},
    {CKM_GETCHECK, on_getcheck},
    {CKM_SETCHECK, on_setcheck},
    {CKM_SETDISABLEDCHECKED, on_setdisabledchecked},
};

constexpr ClassErrors kErrors{CCTL_ERR_BUTTON_ALLOC, CCTL_ERR_RECORD_MISSING};

} // namespace
} // namespace cctl

VLS_EXTERN_C LRESULT VLSAPI CctlCkButtonWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return cctl::run<cctl::CkButtonState>(cctl::kTable, cctl::kErrors, w, m, wp, lp);
}
