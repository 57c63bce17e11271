// CctlRotate: a dial whose pointer is dragged round its centre.
#include "cctl_priv.h"

#include <algorithm>
#include <cmath>

namespace cctl {
namespace {

// Shows a dial and turns mouse positions into an angle and a value between minimum and maximum.
// The face is drawn once into the background surface; each draw copies it to the display surface,
// adds the pointer dot and sends the finished picture to the window. While the button is held,
// track() computes the angle, rounds it up to a step, derives the value, redraws and tells the
// parent. The dragging field decides whether mouse moves count and makes sure the end of a drag is
// reported once. Angles are in degrees, counter-clockwise from the right.
struct RotateState {
    WORD id, width, height, minimum, maximum, divisions, value, angle, radius;
    WORD backWidth, backHeight, flags;
    LONG centreX, centreY;
    RECT pointer;
    DWORD dragging, faceDrawn;
    MemSurface display, background, spare;
};
VLS_SIZE_CHECK(RotateState, 92);
VLS_OFFSET_CHECK(RotateState, flags, 22);
VLS_OFFSET_CHECK(RotateState, centreX, 24);
VLS_OFFSET_CHECK(RotateState, pointer, 32);
VLS_OFFSET_CHECK(RotateState, dragging, 48);
VLS_OFFSET_CHECK(RotateState, display, 56);

using S = RotateState;

constexpr double kPi = 3.14159265358979323846;

// The parent finds the control id in wParam, the low half of the window handle in the low word of
// lParam and the code in the high word.
void notify_code(HWND w, const S& s, WORD code)
{
    notify(w, s.id, MAKELONG(LOWORD(reinterpret_cast<UINT_PTR>(w)), code));
}

void draw_face(S& s)
{
    HDC dc = s.background.dc;
    RECT all{0, 0, s.width, s.height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    // Keeps a division count of 0 from dividing by zero below.
    const int divisions = std::max<int>(s.divisions, 1);
    for (int i = 0; i < divisions; ++i) {
        const double a = (360.0 / divisions) * i * kPi / 180.0;
        MoveToEx(dc, s.centreX, s.centreY, nullptr);
        // Window y grows downwards, so the sine is subtracted to make angles run
        // counter-clockwise. Four divisions give spokes at 0, 90, 180 and 270 degrees.
        LineTo(dc, s.centreX + static_cast<int>(std::lround(s.radius * std::cos(a))),
               s.centreY - static_cast<int>(std::lround(s.radius * std::sin(a))));
    }
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(GRAY_BRUSH));
    // The disc hides the inner 80 percent of the spokes, which leaves their ends as marks round
    // the rim. A radius of 51 gives a disc of 40 and a hub of 25.
    const int disc = s.radius * 8 / 10;
    Ellipse(dc, s.centreX - disc, s.centreY - disc, s.centreX + disc, s.centreY + disc);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(DKGRAY_BRUSH));
    const int hub = s.radius / 2;
    Ellipse(dc, s.centreX - hub, s.centreY - hub, s.centreX + hub, s.centreY + hub);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    s.faceDrawn = 1;
}

void draw(HDC dc, S& s)
{
    BitBlt(s.display.dc, 0, 0, s.width, s.height, s.background.dc, 0, 0, SRCCOPY);
    // Without a usable range, or with the value outside it, the face is shown with no pointer.
    if (s.minimum < s.maximum && s.value >= s.minimum && s.value <= s.maximum) {
        // The dot grows with the dial but its half-size never falls below 2: a radius of 51 gives
        // 5, a radius of 15 gives 2.
        int dot = s.radius / 10;
        if (dot < 3)
            dot = std::max(dot, 2);
        const double a = s.angle * kPi / 180.0;
        // At 85 percent of the radius the dot sits between the disc and the rim. With radius 51,
        // centre 50,50 and angle 90 it lands at 50,7.
        const int x = s.centreX + static_cast<int>(std::lround(s.radius * 0.85 * std::cos(a)));
        const int y = s.centreY - static_cast<int>(std::lround(s.radius * 0.85 * std::sin(a)));
        s.pointer = RECT{x - dot, y - dot, x + dot, y + dot};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        HGDIOBJ oldBrush = SelectObject(s.display.dc, red);
        HGDIOBJ oldPen = SelectObject(s.display.dc, GetStockObject(BLACK_PEN));
        Ellipse(s.display.dc, s.pointer.left, s.pointer.top, s.pointer.right, s.pointer.bottom);
        SelectObject(s.display.dc, oldPen);
        // The brush must be out of the context before it can be deleted.
        SelectObject(s.display.dc, oldBrush);
        DeleteObject(red);
    }
    BitBlt(dc, 0, 0, s.width, s.height, s.display.dc, 0, 0, SRCCOPY);
}

LRESULT fail(DWORD code, const char* step)
{
    // error_box reads the last error, so the code is stored before the report. The -1 makes
    // WM_CREATE fail and the window is not created.
    SetLastError(code);
    CCTL_REPORT(step);
    return -1;
}

LRESULT on_create(HWND w, S& s, WPARAM, LPARAM lp)
{
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
    s.id = static_cast<WORD>(reinterpret_cast<UINT_PTR>(cs->hMenu));
    RECT client{};
    GetClientRect(w, &client);
    s.width = static_cast<WORD>(client.right);
    s.height = static_cast<WORD>(client.bottom);
    s.maximum = 23;
    s.divisions = 4;
    // Half the shorter side plus one: a client area of 100 by 80 gives 41.
    s.radius = static_cast<WORD>(std::min(s.width / 2, s.height / 2) + 1);
    s.centreX = s.width / 2;
    s.centreY = s.height / 2;
    HDC screen = GetDC(w);
    // The first failure skips the remaining surfaces. Those already made are freed by on_destroy,
    // which run() calls at WM_NCDESTROY even when creation fails.
    DWORD e = make_surface(s.display, screen, s.width, s.height);
    if (!e)
        e = make_surface(s.background, screen, s.width, s.height);
    if (!e)
        e = make_surface(s.spare, screen, s.width, s.height);
    ReleaseDC(w, screen);
    if (e)
        return fail(e, "WM_CREATE");
    draw_face(s);
    return 0;
}

LRESULT on_destroy(HWND w, S& s, WPARAM, LPARAM)
{
    // The capture is given up only if this window still holds it, so another window's capture is
    // left alone.
    if (s.dragging && GetCapture() == w)
        ReleaseCapture();
    s.dragging = 0;
    free_surface(s.display);
    free_surface(s.background);
    free_surface(s.spare);
    return 0;
}

LRESULT on_paint(HWND w, S& s, WPARAM, LPARAM)
{
    PaintDC dc(w);
    draw(dc.get(), s);
    return 0;
}

LRESULT on_enable(HWND w, S& s, WPARAM wp, LPARAM)
{
    set_disabled(s.flags, wp != 0);
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

// A step finer than one degree (a maximum above 360) counts as one degree.
void track(HWND w, S& s, LPARAM lp)
{
    int dx = static_cast<short>(LOWORD(lp)) - s.centreX;
    const int dy = s.centreY - static_cast<short>(HIWORD(lp));
    // The exact centre has no direction; it counts as pointing right, angle 0.
    if (dx == 0 && dy == 0)
        dx = 1;
    int angle = static_cast<int>(std::floor(std::atan2(dy, dx) * 180.0 / kPi));
    // atan2 gives -180 to 180 degrees; this brings the angle into 0 to 359, so -90 becomes 270.
    angle = (angle % 360 + 360) % 360;
    const int step = std::max(1, 360 / std::max<int>(s.maximum, 1));
    // Rounds up to a whole step, so the maximum can be reached. With a maximum of 23 the step is
    // 15: angle 100 becomes 105 and value 6, while 350 becomes 360 and value 23.
    angle = (angle + step - 1) / step * step;
    const int value = s.maximum * angle / 360;
    // A place below the minimum changes nothing: the pointer stays and the parent is not told.
    if (value < s.minimum || value > s.maximum)
        return;
    s.angle = static_cast<WORD>(angle);
    s.value = static_cast<WORD>(value);
    {
        // The inner scope gives the window context back before the parent's handler runs.
        WindowDC dc(w);
        draw(dc.get(), s);
    }
    notify_code(w, s, RTN_CHANGING);
}

LRESULT on_lbuttondown(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (s.flags & CCTL_FLAG_DISABLED)
        return 0;
    SetFocus(w);
    SetCapture(w);
    s.dragging = 1;
    // The press itself already moves the pointer, so a click without a drag sets a value too.
    track(w, s, lp);
    return 0;
}

LRESULT on_mousemove(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (s.dragging && !(s.flags & CCTL_FLAG_DISABLED))
        track(w, s, lp);
    return 0;
}

LRESULT on_lbuttonup(HWND w, S& s, WPARAM, LPARAM)
{
    if (!s.dragging)
        return 0;
    // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise send RTN_RELEASED a
    // second time.
    s.dragging = 0;
    ReleaseCapture();
    notify_code(w, s, RTN_RELEASED);
    return 0;
}

// A cancelled mode or a capture taken by another window ends the drag as a
// button-up would.
LRESULT on_capturechanged(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (reinterpret_cast<HWND>(lp) == w || !s.dragging)
        return 0;
    s.dragging = 0;
    notify_code(w, s, RTN_RELEASED);
    return 0;
}

LRESULT on_cancelmode(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    if (s.dragging)
        on_lbuttonup(w, s, wp, lp);
    return 0;
}

LRESULT on_setangle(HWND w, S& s, WPARAM wp, LPARAM)
{
    // Sets the pointer's angle alone; the value is left as it was and the parent is not notified.
    // Angles above 360 are ignored.
    if (wp <= 360) {
        s.angle = static_cast<WORD>(wp);
        InvalidateRect(w, nullptr, TRUE);
    }
    return 1;
}

LRESULT on_setrange(HWND, S& s, WPARAM, LPARAM lp)
{
    const WORD minimum = LOWORD(lp), maximum = HIWORD(lp);
    // A minimum of 0 is refused here, although a new control starts with the range 0 to 23. Equal
    // limits are refused as well.
    if (minimum == 0 || maximum <= minimum) {
        SetLastError(CCTL_ERR_RANGE);
        CCTL_REPORT("RTM_SETRANGE");
        return 0;
    }
    s.minimum = minimum;
    s.maximum = maximum;
    // Pulls the value into the new range; a value outside it would make draw() leave out the
    // pointer.
    s.value = std::clamp(s.value, minimum, maximum);
    return 0;
}

LRESULT on_setstaticbk(HWND w, S& s, WPARAM wp, LPARAM)
{
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(wp);
    const SIZE size = bitmap_size(bitmap);
    if (!size.cx)
        return -1;
    HDC src = CreateCompatibleDC(s.background.dc);
    if (!src)
        return -1;
    HGDIOBJ old = SelectObject(src, bitmap);
    // Copies the pixels over the drawn face from the top left corner, so the control does not need
    // the sender's bitmap afterwards. Where the bitmap is smaller than the dial, the old face
    // remains visible.
    BitBlt(s.background.dc, 0, 0, size.cx, size.cy, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    s.backWidth = static_cast<WORD>(size.cx);
    s.backHeight = static_cast<WORD>(size.cy);
    InvalidateRect(w, nullptr, TRUE);
    return 1;
}

// Answering 1 to WM_ERASEBKGND stops Windows from clearing the window first; draw() covers the
// whole dial anyway.
constexpr Entry<S> kTable[] = {
    {WM_CREATE, on_create},
    {WM_DESTROY, on_destroy},
    {WM_PAINT, on_paint},
    {WM_ERASEBKGND, [](HWND, S&, WPARAM, LPARAM) -> LRESULT { return 1; }},
    {WM_ENABLE, on_enable},
    {WM_LBUTTONDOWN, on_lbuttondown},
    {WM_MOUSEMOVE, on_mousemove},
    {WM_LBUTTONUP, on_lbuttonup},
    {WM_CAPTURECHANGED, on_capturechanged},
    {WM_CANCELMODE, on_cancelmode},
    {CCTLM_SETPALETTE, on_setpalette<S>},
    {CCTLM_GETPALETTE, on_getpalette<S>},
    {RTM_SETANGLE, on_setangle},
    {RTM_GETVALUE, [](HWND, S& s, WPARAM, LPARAM) -> LRESULT { return s.value; }},
    {RTM_SETRANGE, on_setrange},
    {RTM_SETSTATICBK, on_setstaticbk},
};

constexpr ClassErrors kErrors{CCTL_ERR_ROTATE_ALLOC, CCTL_ERR_ROTATE_MISSING};

} // namespace
} // namespace cctl

VLS_EXTERN_C LRESULT VLSAPI CctlRotateWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return cctl::run<cctl::RotateState>(cctl::kTable, cctl::kErrors, w, m, wp, lp);
}
