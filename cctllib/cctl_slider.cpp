// CctlSlider: a horizontal track with a bitmap thumb.  It draws only
// through its memory contexts and never erases, so dragging does not flicker.
#include "cctl_priv.h"

#include <algorithm>

namespace cctl {
namespace {

// Keeps a position within a range and shows it as a thumb on a horizontal track. Mouse input
// places the thumb at a pixel, position_of() turns that into a position, thumb_x_of() turns the
// position back into a pixel, and the parent is told. Three surfaces feed each redraw: the
// background, the thumb picture and a work area where the two are joined. The default thumb serves
// until the first SLM_SETTHUMB, which also narrows the track. During a drag the cursor is confined
// and the mouse captured, and each way of ending the drag has to undo both.
constexpr WORD kDragging = 0x01;
constexpr WORD kNoThumb = 0x02;   // SLM_SETTHUMB not received yet

// The flags word holds the two bits above together with the shared disabled bit, so bits must be
// set and cleared singly once the control exists. The record owns the three surfaces, while the
// four bitmaps are borrowed handles that must stay valid, as enabling or disabling the control
// copies from them again.
struct SliderState {
    WORD id, pad0;
    DWORD orientation;
    WORD minimum, maximum, position, flags;
    RECT track;
    SHORT thumbX, pad1;
    LONG thumbWidth, thumbHeight;
    MemSurface background, work, thumb;
    HBRUSH trackBrush;
    HBITMAP disabledThumbBitmap, disabledBackgroundBitmap, backgroundBitmap, thumbBitmap;
};
VLS_SIZE_CHECK(SliderState, 100);
VLS_OFFSET_CHECK(SliderState, minimum, 8);
VLS_OFFSET_CHECK(SliderState, flags, 14);
VLS_OFFSET_CHECK(SliderState, track, 16);
VLS_OFFSET_CHECK(SliderState, thumbX, 32);
VLS_OFFSET_CHECK(SliderState, background, 44);
VLS_OFFSET_CHECK(SliderState, trackBrush, 80);
VLS_OFFSET_CHECK(SliderState, thumbBitmap, 96);

using S = SliderState;

// Gives the left edge of the thumb, with its middle on the position. For a track from 0 to 200, a
// thumb of 9 and the range 0 to 255, position 128 gives an offset of 100 and an edge of 96. MulDiv
// rounds to the nearest pixel; an empty range puts the thumb at the start.
int thumb_x_of(const S& s, int position)
{
    const int span = s.maximum - s.minimum;
    const int offset = span == 0 ? 0 : MulDiv(s.track.right - s.track.left - 1, position - s.minimum, span);
    return s.track.left - s.thumbWidth / 2 + offset;
}

// The inverse of thumb_x_of: in the same example edge 96 has its middle at 100, and 255 * 100 /
// 199 rounds to 128 again. The tests keep a zero divisor from MulDiv, and the clamp takes care of
// thumbs hanging over either end.
WORD position_of(const S& s, int thumbX)
{
    const int span = s.maximum - s.minimum;
    const int length = s.track.right - s.track.left - 1;
    int p = s.minimum;
    if (span != 0 && length != 0)
        p += MulDiv(span, thumbX + s.thumbWidth / 2 - s.track.left, length);
    return static_cast<WORD>(std::clamp<int>(p, s.minimum, s.maximum));
}

// A thumb that is up to 3 pixels lower than the track starts at row 0, others at row 1. The
// default thumb is 4 pixels taller than the track, so it starts at row 1.
int thumb_y(const S& s)
{
    const int extra = (s.track.bottom - s.track.top) - s.thumbHeight;
    return extra >= 0 && extra <= 3 ? 0 : 1;
}

// Work context: the strip covering the old and new thumb places; then the
// whole background to the window and the strip over it.
void redraw(HWND w, HDC dc, const S& s, int oldX, int newX)
{
    RECT client{};
    GetClientRect(w, &client);
    const int left = std::max(0, std::min(oldX, newX));
    // One and a half thumb widths plus the distance moved cover both places. Moving a thumb of 9
    // from 96 to 110 gives a strip of 13 + 14 = 27 pixels, enough for the 23 in use.
    int width = s.thumbWidth * 3 / 2 + std::abs(newX - oldX);
    // Cuts the strip at the right edge. A thumb wholly beyond it gives a width of 0 or less, and
    // then only the background is drawn.
    width = std::min<int>(width, client.right - left);
    if (width > 0) {
        BitBlt(s.work.dc, left, 0, width, client.bottom, s.background.dc, left, 0, SRCCOPY);
        BitBlt(s.work.dc, newX, thumb_y(s), s.thumbWidth, s.thumbHeight, s.thumb.dc, 0, 0, SRCCOPY);
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, s.background.dc, 0, 0, SRCCOPY);
    if (width > 0)
        BitBlt(dc, left, 0, width, client.bottom, s.work.dc, left, 0, SRCCOPY);
}

void redraw_now(HWND w, const S& s, int oldX, int newX)
{
    WindowDC dc(w);
    redraw(w, dc.get(), s, oldX, newX);
}

// The old edge is saved before it is overwritten, because the redraw needs both to size its strip.
void move_thumb(HWND w, S& s, int x)
{
    const int old = s.thumbX;
    s.thumbX = static_cast<SHORT>(x);
    redraw_now(w, s, old, s.thumbX);
}

// Moves the thumb from the pixel under the mouse to the nearest position's own pixel. With a track
// from 0 to 101, a range of 0 to 10 and a thumb of 9, edge 43 means position 5, so the thumb jumps
// to 46. The parent is notified even if the position is the same as before.
void snap_and_notify(HWND w, S& s)
{
    s.position = position_of(s, s.thumbX);
    move_thumb(w, s, thumb_x_of(s, s.position));
    notify(w, MAKEWPARAM(s.id, SLN_POSCHANGED), s.position);
}

void draw_default_thumb(HDC dc, int w, int h)
{
    RECT all{0, 0, w, h};
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &all, face);
    DeleteObject(face);
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldBrush = SelectObject(dc, shadow);
    // A block with a point at the bottom: the sides stop 5 pixels above the tip, which lies at
    // half the width.
    const POINT shape[5] = {{0, 0}, {0, h - 5}, {w / 2, h}, {w - 1, h - 5}, {w - 1, 0}};
    Polygon(dc, shape, 5);
    SelectObject(dc, oldBrush);
    DeleteObject(shadow);
    HPEN ridge = CreatePen(PS_SOLID, 1, GetNearestColor(dc, GetSysColor(COLOR_BTNFACE)));
    HGDIOBJ oldPen = SelectObject(dc, ridge);
    // Grip lines on every second row, kept above the tapering part.
    for (int y = 2; y <= h - 5; y += 2) {
        MoveToEx(dc, 3, y, nullptr);
        LineTo(dc, w - 3, y);
    }
    SelectObject(dc, oldPen);
    DeleteObject(ridge);
}

void fill_background(const S& s, HBRUSH brush)
{
    RECT all{0, 0, 0, 0};
    // The size is taken from the surface and not from the track, since the track becomes narrower
    // than the window once a thumb is set.
    const SIZE size = bitmap_size(s.background.bitmap);
    all.right = size.cx;
    all.bottom = size.cy;
    FillRect(s.background.dc, &all, brush);
    RECT bevel = s.track;
    // Widened by one pixel so that the bevel frames the track from outside.
    InflateRect(&bevel, 1, 1);
    draw_bevel(s.background.dc, bevel, 1, 1);
}

bool disabled(const S& s) { return s.flags & CCTL_FLAG_DISABLED; }

// Copies the thumb bitmap that fits the enabled state into the thumb context.
DWORD load_thumb(S& s, HDC like)
{
    // Without a disabled thumb the normal one is used in both states.
    HBITMAP bitmap = disabled(s) && s.disabledThumbBitmap ? s.disabledThumbBitmap : s.thumbBitmap;
    const SIZE size = bitmap_size(bitmap);
    if (!size.cx)
        return CCTL_ERR_NOBITMAP;
    if (bitmap_size(s.thumb.bitmap).cx != size.cx || bitmap_size(s.thumb.bitmap).cy != size.cy) {
        // The new surface is made before the old one is freed, so a failure leaves the current
        // thumb usable. Assigning it hands over the handles; MemSurface has no destructor, so
        // fresh frees nothing when it goes out of scope.
        MemSurface fresh;
        if (DWORD e = make_surface(fresh, like, size.cx, size.cy))
            return e;
        free_surface(s.thumb);
        s.thumb = fresh;
    }
    HDC src = CreateCompatibleDC(like);
    if (!src)
        return CCTL_ERR_NODC;
    HGDIOBJ old = SelectObject(src, bitmap);
    BitBlt(s.thumb.dc, 0, 0, size.cx, size.cy, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    // Updated only after the copy, so the size keeps describing the picture in the thumb surface
    // if an earlier step fails.
    s.thumbWidth = size.cx;
    s.thumbHeight = size.cy;
    return 0;
}

void draw_background_bitmap(S& s)
{
    transparent_blt(s.background.dc, 0, 0,
                    disabled(s) && s.disabledBackgroundBitmap ? s.disabledBackgroundBitmap : s.backgroundBitmap);
}

LRESULT fail(DWORD code, const char* step)
{
    SetLastError(code);
    CCTL_REPORT(step);
    return -1;
}

LRESULT on_create(HWND w, S& s, WPARAM, LPARAM lp)
{
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
    s.id = static_cast<WORD>(reinterpret_cast<UINT_PTR>(cs->hMenu));
    s.orientation = 2;
    s.minimum = 0;
    s.maximum = 255;
    s.position = 128;
    s.flags = kNoThumb;
    // Until a thumb bitmap arrives the track is the whole client area.
    GetClientRect(w, &s.track);
    s.thumbWidth = 9;
    s.thumbHeight = s.track.bottom - s.track.top + 4;
    HDC screen = GetDC(w);
    DWORD e = make_surface(s.background, screen, s.track.right, s.track.bottom);
    if (!e)
        e = make_surface(s.work, screen, s.track.right, s.track.bottom);
    if (!e)
        e = make_surface(s.thumb, screen, s.thumbWidth, s.thumbHeight);
    ReleaseDC(w, screen);
    if (e)
        return fail(e, "WM_CREATE");
    draw_default_thumb(s.thumb.dc, s.thumbWidth, s.thumbHeight);
    fill_background(s, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    // Done last, since the place depends on the track, the thumb width, the range and the position
    // set above.
    s.thumbX = static_cast<SHORT>(thumb_x_of(s, s.position));
    return 0;
}

LRESULT on_destroy(HWND, S& s, WPARAM, LPARAM)
{
    // The cursor limit holds for the whole desktop and would outlast the window if it were
    // destroyed during a drag.
    if (s.flags & kDragging)
        ClipCursor(nullptr);
    free_surface(s.background);
    free_surface(s.work);
    free_surface(s.thumb);
    return 0;
}

LRESULT on_paint(HWND w, S& s, WPARAM, LPARAM)
{
    PaintDC dc(w);
    redraw(w, dc.get(), s, s.thumbX, s.thumbX);
    return 0;
}

LRESULT on_erasebkgnd(HWND, S&, WPARAM, LPARAM) { return 1; }

LRESULT on_enable(HWND w, S& s, WPARAM wp, LPARAM)
{
    set_disabled(s.flags, wp != 0);
    draw_background_bitmap(s);
    // The default thumb has no bitmap to load from and looks the same in both states.
    if (!(s.flags & kNoThumb)) {
        HDC screen = GetDC(w);
        load_thumb(s, screen);
        ReleaseDC(w, screen);
    }
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

LRESULT on_lbuttondown(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (disabled(s))
        return 0;
    SetFocus(w);
    // A press beside the track counts as one at its nearer end.
    const int x = std::clamp<int>(static_cast<short>(LOWORD(lp)), s.track.left, s.track.right);
    POINT tl{s.track.left, s.track.top - 1}, br{s.track.right, s.track.top - 1 + s.thumbHeight};
    // ClipCursor expects screen coordinates, so both corners are converted first.
    ClientToScreen(w, &tl);
    ClientToScreen(w, &br);
    RECT clip{tl.x, tl.y, br.x, br.y};
    ClipCursor(&clip);
    s.flags |= kDragging;
    SetCapture(w);
    // Centres the thumb on the pointer; the snap that follows then settles the position and
    // reports it at the press itself.
    move_thumb(w, s, x - s.thumbWidth / 2);
    snap_and_notify(w, s);
    return 0;
}

LRESULT on_mousemove(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (disabled(s) || !(s.flags & kDragging))
        return 0;
    const int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
    // Moves outside the track are ignored and the thumb keeps its last place. The right edge still
    // counts, and position_of() limits it to the maximum.
    if (x < s.track.left || x > s.track.right || y < s.track.top || y >= s.track.bottom)
        return 0;
    move_thumb(w, s, x - s.thumbWidth / 2);
    snap_and_notify(w, s);
    return 0;
}

// Serves both WM_LBUTTONUP and WM_CANCELMODE. The dragging flag is cleared before ReleaseCapture,
// so that on_capturechanged does not end the same drag again and notify twice.
LRESULT on_release(HWND w, S& s, WPARAM, LPARAM)
{
    if (!(s.flags & kDragging))
        return 0;
    s.flags &= ~kDragging;
    ClipCursor(nullptr);
    ReleaseCapture();
    snap_and_notify(w, s);
    return 0;
}

// The capture went elsewhere mid-drag: the drag ends as at a button-up.
LRESULT on_capturechanged(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (reinterpret_cast<HWND>(lp) == w || !(s.flags & kDragging))
        return 0;
    s.flags &= ~kDragging;
    // The capture is already gone, so only the cursor limit has to be lifted.
    ClipCursor(nullptr);
    snap_and_notify(w, s);
    return 0;
}

LRESULT on_setthumb(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    // Only the first successful call sets the handles and narrows the track; later calls load the
    // stored bitmaps again. Narrowing each time would shrink the track step by step.
    const bool first = s.flags & kNoThumb;
    if (first) {
        s.thumbBitmap = reinterpret_cast<HBITMAP>(wp);
        s.disabledThumbBitmap = reinterpret_cast<HBITMAP>(lp);
    }
    HDC screen = GetDC(w);
    const DWORD e = load_thumb(s, screen);
    ReleaseDC(w, screen);
    if (e) {
        // Forgets the handles while kNoThumb stays set, so the next call counts as the first
        // again.
        if (first)
            s.thumbBitmap = s.disabledThumbBitmap = nullptr;
        return fail(e, "SLM_SETTHUMB");
    }
    if (first) {
        // Half a thumb is taken off each end to keep the thumb inside the window. In a client area
        // 200 wide, a thumb of 20 gives a track from 10 to 190 and left edges from 0 to 179.
        s.track.left += s.thumbWidth / 2;
        s.track.right -= s.thumbWidth / 2;
        s.flags &= ~kNoThumb;
    }
    const int old = s.thumbX;
    s.thumbX = static_cast<SHORT>(thumb_x_of(s, s.position));
    redraw_now(w, s, old, s.thumbX);
    return 1;
}

LRESULT on_setpos(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    // wp is unsigned, so a negative position arrives as a huge number and is refused here.
    if (wp < s.minimum || wp > s.maximum)
        return 0;
    s.position = static_cast<WORD>(wp);
    move_thumb(w, s, thumb_x_of(s, s.position));
    // An lParam of 0 asks for the notification; other values move the thumb silently.
    if (lp == 0)
        notify(w, MAKEWPARAM(s.id, SLN_POSCHANGED), s.position);
    return 1;
}

LRESULT on_getpos(HWND, S& s, WPARAM, LPARAM) { return s.position; }

LRESULT on_setrange(HWND, S& s, WPARAM, LPARAM lp)
{
    // Equal limits are allowed, and the conversions handle the empty range. Reversed ones are
    // refused, because position_of() clamps between the two and needs them in order.
    if (HIWORD(lp) < LOWORD(lp))
        return 0;
    s.minimum = LOWORD(lp);
    s.maximum = HIWORD(lp);
    return 1;
}

LRESULT on_getrange(HWND, S& s, WPARAM, LPARAM) { return MAKELONG(s.minimum, s.maximum); }

LRESULT on_setbkground(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    // The handles are stored and not copied: on_enable draws from them again when the state
    // changes, so the sender must keep the bitmaps alive.
    s.backgroundBitmap = reinterpret_cast<HBITMAP>(wp);
    s.disabledBackgroundBitmap = reinterpret_cast<HBITMAP>(lp);
    if (!s.background.dc)
        return fail(CCTL_ERR_NODC, "SLM_SETBKGROUND");
    draw_background_bitmap(s);
    redraw_now(w, s, s.thumbX, s.thumbX);
    return 1;
}

// The brush is handed over: the control deletes it once used.
LRESULT on_settrackbrush(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    HBRUSH brush = wp ? reinterpret_cast<HBRUSH>(wp) : static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    s.trackBrush = brush;
    s.backgroundBitmap = reinterpret_cast<HBITMAP>(lp);
    // The brush is used up here, which is why it can be deleted right after. The new background
    // bitmap is only stored; on_enable draws it.
    fill_background(s, brush);
    // Just a brush that was passed in is deleted; the stock brush belongs to the system.
    if (wp)
        DeleteObject(brush);
    s.trackBrush = nullptr;
    redraw_now(w, s, s.thumbX, s.thumbX);
    return 1;
}

constexpr Entry<S> kTable[] = {
    {WM_CREATE, on_create},
    {WM_DESTROY, on_destroy},
    {WM_PAINT, on_paint},
    {WM_ERASEBKGND, on_erasebkgnd},
    {WM_ENABLE, on_enable},
    {WM_LBUTTONDOWN, on_lbuttondown},
    {WM_MOUSEMOVE, on_mousemove},
    {WM_LBUTTONUP, on_release},
    {WM_CANCELMODE, on_release},
    {WM_CAPTURECHANGED, on_capturechanged},
    {CCTLM_SETPALETTE, on_setpalette<S>},
    {CCTLM_GETPALETTE, on_getpalette<S>},
    {SLM_SETTHUMB, on_setthumb},
    {SLM_SETPOS, on_setpos},
    {SLM_GETPOS, on_getpos},
    {SLM_SETRANGE, on_setrange},
    {SLM_GETRANGE, on_getrange},
    {SLM_SETBKGROUND, on_setbkground},
    {SLM_SETTRACKBRUSH, on_settrackbrush},
};

// Codes that run() reports when the record cannot be allocated, or is missing at WM_CREATE.
constexpr ClassErrors kErrors{CCTL_ERR_SLIDER_ALLOC, CCTL_ERR_SLIDER_MISSING};

} // namespace
} // namespace cctl

VLS_EXTERN_C LRESULT VLSAPI CctlSliderWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return cctl::run<cctl::SliderState>(cctl::kTable, cctl::kErrors, w, m, wp, lp);
}
