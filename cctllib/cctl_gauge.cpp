// CctlGauge: a progress bar with the percentage, or a caption, drawn across
// it in swapped colours over the filled part.
#include "cctl_priv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cctl {
namespace {

enum : WORD { kLeftToRight = 0, kRightToLeft = 1, kBottomToTop = 2, kTopToBottom = 3 };

// A caption and a percentage share the same place: paint shows the caption only while position is
// 0. position is stored as given and limited only when drawn.
struct GaugeState {
    WORD id, range, position, userWord, direction, bevel;
    HFONT font;
    COLORREF barColour, backColour;
    char caption[256];
    HBRUSH eraseBrush;
};
VLS_SIZE_CHECK(GaugeState, 284);
VLS_OFFSET_CHECK(GaugeState, bevel, 10);
VLS_OFFSET_CHECK(GaugeState, font, 12);
VLS_OFFSET_CHECK(GaugeState, barColour, 16);
VLS_OFFSET_CHECK(GaugeState, caption, 24);
VLS_OFFSET_CHECK(GaugeState, eraseBrush, 280);

using S = GaugeState;

RECT bar_area(HWND w, const S& s)
{
    RECT r{};
    GetClientRect(w, &r);
    // This inset must equal the sum of the two insets in paint, (bevel + 1) + (bevel + 2). With a
    // bevel of 2 that is 7 on each side, so a client area of 200 by 30 leaves a bar of 186 by 16.
    InflateRect(&r, -(2 * s.bevel + 3), -(2 * s.bevel + 3));
    return r;
}

void invalidate_bar(HWND w, const S& s)
{
    const RECT r = bar_area(w, s);
    // No erase is requested, since paint covers the whole area itself and erasing first would
    // flicker.
    InvalidateRect(w, &r, FALSE);
}

// The products are taken in 32 bits: 16-bit ones wrap for ranges above 655.
void paint(HWND w, HDC dc, const S& s)
{
    RECT client{};
    GetClientRect(w, &client);
    SetTextColor(dc, s.barColour);
    SetBkColor(dc, s.backColour);
    HGDIOBJ oldFont = SelectObject(dc, font_or_system(s.font));
    // Black shows through wherever the bevels and the bar leave a gap, which forms the thin lines
    // between them.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT r = client;
    draw_bevel(dc, r, s.bevel, 1);
    InflateRect(&r, -(s.bevel + 1), -(s.bevel + 1));
    draw_bevel(dc, r, s.bevel, 1);
    InflateRect(&r, -(s.bevel + 2), -(s.bevel + 2));
    const RECT bar = r;

    // A range of 0 counts as 1 to avoid dividing by zero, and a position beyond the range draws as
    // full.
    const DWORD range = s.range ? s.range : 1;
    const DWORD position = std::min<DWORD>(s.position, range);
    const bool vertical = s.direction == kBottomToTop || s.direction == kTopToBottom;
    // In a window smaller than its frame the bar's rectangle turns inside out; the extent is then
    // held at 0, as a negative one would become huge when cast to DWORD.
    const LONG extent = std::max<LONG>(0, vertical ? bar.bottom - bar.top : bar.right - bar.left);
    // Multiplying before dividing keeps the precision: position 50 of 200 on an extent of 186
    // gives 9300 / 200 = 46 pixels, rounded down.
    const LONG filled = static_cast<LONG>(position * static_cast<DWORD>(extent) / range);
    // done and rest start as the whole bar, and each case moves their common edge, so together
    // they cover the bar without gap or overlap. An unknown direction fills from left to right.
    RECT done = bar, rest = bar;
    switch (s.direction) {
    case kRightToLeft: done.left = rest.right = bar.right - filled; break;
    case kBottomToTop: done.top = rest.bottom = bar.bottom - filled; break;
    case kTopToBottom: done.bottom = rest.top = bar.top + filled; break;
    default: done.right = rest.left = bar.left + filled; break;
    }

    char text[256];
    // The caption passes through "%s", so percent signs in it are plain text. Otherwise the number
    // is padded to three places: 50 of 200 prints as " 25%".
    if (position == 0 && s.caption[0])
        std::snprintf(text, sizeof text, "%s", s.caption);
    else
        std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(position * 100 / range));
    const int length = static_cast<int>(std::strlen(text));
    SIZE size{};
    GetTextExtentPoint32A(dc, text, length, &size);
    const int x = (bar.right - bar.left - size.cx) / 2 + 2 * s.bevel + 1;
    // Text taller than the window starts at the top of the frame's inner part rather than at a
    // negative y.
    const int y = std::max<int>((client.bottom - size.cy) / 2, 2 * s.bevel + 1);

    // The same text is drawn twice at the same spot, once clipped to each part, with the colours
    // swapped in between. A character lying across the edge thus changes colour exactly there, and
    // ETO_OPAQUE fills each part's background in the same call.
    ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, text, length, nullptr);
    SetTextColor(dc, s.backColour);
    SetBkColor(dc, s.barColour);
    ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &done, text, length, nullptr);
    SelectObject(dc, oldFont);
}

LRESULT on_create(HWND, S& s, WPARAM, LPARAM lp)
{
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
    s.id = static_cast<WORD>(reinterpret_cast<UINT_PTR>(cs->hMenu));
    // With a range of 100, positions can be given directly as percentages.
    s.range = 100;
    s.userWord = 1;
    s.bevel = 2;
    s.barColour = RGB(0, 255, 0);
    s.backColour = RGB(255, 255, 255);
    return 0;
}

LRESULT on_paint(HWND w, S& s, WPARAM, LPARAM)
{
    PaintDC dc(w);
    paint(w, dc.get(), s);
    return 0;
}

LRESULT on_showwindow(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    // WM_SHOWWINDOW comes before the window is hidden, so its area can still be painted over with
    // the brush the owner supplied. Without a brush this step is skipped.
    if (!wp && s.eraseBrush) {
        WindowDC dc(w);
        RECT r{};
        GetClientRect(w, &r);
        InflateRect(&r, 2, 0);
        FillRect(dc.get(), &r, s.eraseBrush);
    }
    return DefWindowProcA(w, WM_SHOWWINDOW, wp, lp);
}

LRESULT on_setrange(HWND w, S& s, WPARAM wp, LPARAM)
{
    // Only the low 16 bits count, so 65536 is stored as 0, which paint treats as a range of 1.
    s.range = static_cast<WORD>(wp);
    invalidate_bar(w, s);
    return 0;
}

LRESULT on_setpos(HWND w, S& s, WPARAM wp, LPARAM)
{
    s.position = static_cast<WORD>(wp);
    // Setting a position ends the caption, so that even position 0 now shows as a percentage.
    s.caption[0] = '\0';
    invalidate_bar(w, s);
    return 0;
}

LRESULT on_setdirection(HWND w, S& s, WPARAM wp, LPARAM)
{
    s.direction = static_cast<WORD>(wp);
    invalidate_bar(w, s);
    return 0;
}

LRESULT on_setbevel(HWND w, S& s, WPARAM wp, LPARAM)
{
    s.bevel = static_cast<WORD>(wp);
    // The frame changes along with the bar, so the whole window is repainted and not just
    // bar_area.
    InvalidateRect(w, nullptr, FALSE);
    return 0;
}

LRESULT on_setuserword(HWND w, S& s, WPARAM wp, LPARAM)
{
    s.userWord = static_cast<WORD>(wp);
    InvalidateRect(w, nullptr, FALSE);
    return 0;
}

LRESULT on_setcaption(HWND w, S& s, WPARAM, LPARAM lp)
{
    const char* text = reinterpret_cast<const char*>(lp);
    // Text is cut at 255 characters plus the null. A null pointer stores an empty caption, which
    // makes paint show the percentage again.
    std::snprintf(s.caption, sizeof s.caption, "%s", text ? text : "");
    // paint shows a caption only at position 0, so the progress is given up here; the next
    // GAM_SETPOS in turn removes the caption.
    s.position = 0;
    InvalidateRect(w, nullptr, FALSE);
    return 1;
}

LRESULT on_seterasebrush(HWND, S& s, WPARAM, LPARAM lp)
{
    // The handle is kept as given, not copied or deleted here, so the brush must stay valid as
    // long as the gauge may be hidden.
    s.eraseBrush = reinterpret_cast<HBRUSH>(lp);
    return 1;
}

// The colour setters store their value without invalidating, so new colours show at the next
// repaint. The setters for range, position, direction, bevel and caption ask for one themselves.
constexpr Entry<S> kTable[] = {
    {WM_CREATE, on_create},
    {WM_PAINT, on_paint},
    {WM_SHOWWINDOW, on_showwindow},
    {WM_SETFONT, on_setfont<S>},
    {WM_GETFONT, on_getfont<S>},
    {CCTLM_SETPALETTE, on_setpalette<S>},
    {CCTLM_GETPALETTE, on_getpalette<S>},
    {GAM_SETRANGE, on_setrange},
    {GAM_GETRANGE, [](HWND, S& s, WPARAM, LPARAM) -> LRESULT { return s.range; }},
    {GAM_SETPOS, on_setpos},
    {GAM_GETPOS, [](HWND, S& s, WPARAM, LPARAM) -> LRESULT { return s.position; }},
    {GAM_SETDIRECTION, on_setdirection},
    {GAM_GETDIRECTION, [](HWND, S& s, WPARAM, LPARAM) -> LRESULT { return s.direction; }},
    {GAM_SETBARCOLOR, [](HWND, S& s, WPARAM, LPARAM lp) -> LRESULT { s.barColour = static_cast<COLORREF>(lp); return 0; }},
    {GAM_GETBKCOLOR, [](HWND, S& s, WPARAM, LPARAM) -> LRESULT { return s.backColour; }},
    {GAM_SETBKCOLOR, [](HWND, S& s, WPARAM, LPARAM lp) -> LRESULT { s.backColour = static_cast<COLORREF>(lp); return 0; }},
    {GAM_GETBARCOLOR, [](HWND, S& s, WPARAM, LPARAM) -> LRESULT { return s.barColour; }},
    {GAM_SETBEVEL, on_setbevel},
    {GAM_GETBEVEL, [](HWND, S& s, WPARAM, LPARAM) -> LRESULT { return s.bevel; }},
    {GAM_SETUSERWORD, on_setuserword},
    {GAM_SETCAPTION, on_setcaption},
    {GAM_SETERASEBRUSH, on_seterasebrush},
};

constexpr ClassErrors kErrors{CCTL_ERR_GAUGE_ALLOC, CCTL_ERR_GAUGE_MISSING};

} // namespace
} // namespace cctl

VLS_EXTERN_C LRESULT VLSAPI CctlGaugeWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return cctl::run<cctl::GaugeState>(cctl::kTable, cctl::kErrors, w, m, wp, lp);
}
