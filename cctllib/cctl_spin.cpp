// CctlSpin: an edit field with two arrows that step a value; a held arrow
// repeats, faster after a while.
#include "cctl_priv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cctl {
namespace {

// These bits share the flags word with CCTL_FLAG_DISABLED, so handlers set and clear them by mask
// and leave the other bits as they are.
constexpr WORD kHidden = 0x02;
constexpr WORD kUpHeld = 0x08;
constexpr WORD kDownHeld = 0x10;
// A held arrow moves through these timers in turn: one kTimerHold tick, then kTimerRepeat, then
// kTimerFast until the hold ends.
constexpr UINT_PTR kTimerHold = 500, kTimerRepeat = 501, kTimerFast = 503;
// Nominal delays: the first repeat step comes 400 ms after the press, and the change to 16 ms
// ticks on the 33rd repeat tick, about 400 + 33 * 50 = 2050 ms after it.
constexpr UINT kHoldMs = 400, kRepeatMs = 50, kFastMs = 16;
constexpr int kRepeatTicks = 32;

// One repeat counter for every spin of the process: only one arrow can be
// held at a time.
int g_ticks;

// The checks below pin this layout, so fields can't be reordered or resized freely. Two LONGs put
// unit at 8, its 10 bytes put shown at 18, and shown ends at 33, so padding brings editHasFocus to
// 36. The offsets from edit onwards hold only with 4-byte handles and pointers.
struct SpinState {
    LONG arrowWidth, arrowHeight;
    char unit[10];
    char shown[15];
    // Gates EN_CHANGE: text changes count as typing only while this is set, so setting the text
    // from code without the focus doesn't mark the value modified.
    DWORD editHasFocus;
    WORD value, step, minimum, maximum, flags, id;
    COLORREF colour;
    DWORD orientation;
    HWND edit;
    WNDPROC editProc;
    // sizeReference is only measured, for arrowWidth and arrowHeight; the other four are drawn by
    // on_paint.
    HBITMAP upPressed, downPressed, normal, sizeReference, disabledImage;
    HFONT font;
    DWORD modified;
};
VLS_SIZE_CHECK(SpinState, 96);
VLS_OFFSET_CHECK(SpinState, unit, 8);
VLS_OFFSET_CHECK(SpinState, shown, 18);
VLS_OFFSET_CHECK(SpinState, editHasFocus, 36);
VLS_OFFSET_CHECK(SpinState, value, 40);
VLS_OFFSET_CHECK(SpinState, id, 50);
VLS_OFFSET_CHECK(SpinState, edit, 60);
VLS_OFFSET_CHECK(SpinState, upPressed, 68);
VLS_OFFSET_CHECK(SpinState, modified, 92);

using S = SpinState;

// A zero at either end switches the range off altogether: with 0 and 100 the value may step past
// 100, up to 65535.
bool has_range(const S& s) { return s.minimum != 0 && s.maximum != 0; }

// Writes the text to shown first, so SPM_GETTEXT has it even before the edit child exists. Setting
// the edit's text makes it send EN_CHANGE, which re-enters on_command before this returns.
void show_value(S& s)
{
    // The longest text just fits: 5 digits of a word, 9 characters of unit and the terminator make
    // 15 bytes.
    std::snprintf(s.shown, sizeof s.shown, "%d%s", s.value, s.unit);
    if (s.edit)
        SetWindowTextA(s.edit, s.shown);
}

// Never wraps: without a range the value stops at 0 and at the top of a word.
void apply_step(S& s, bool up)
{
    // Widened to int so that results outside a word, such as 65530 + 10 or 3 - 5, are compared
    // with the limits before the cast back to WORD.
    int v = s.value;
    if (up) {
        v = std::min(v + s.step, 0xFFFF);
        if (has_range(s))
            v = std::min<int>(v, s.maximum);
    } else {
        v -= s.step;
        // std::clamp needs its limits in order, which on_setsteprange ensures by sorting the two
        // ends.
        v = has_range(s) ? std::clamp<int>(v, s.minimum, s.maximum) : std::max(v, 0);
    }
    s.value = static_cast<WORD>(v);
    show_value(s);
}

// Steps in the direction of the held arrow and does nothing when neither bit is set, so on_timer
// and on_setvalue may call it at any time.
void step_held(S& s)
{
    if (s.flags & kUpHeld)
        apply_step(s, true);
    else if (s.flags & kDownHeld)
        apply_step(s, false);
}

void notify_code(HWND w, const S& s, WORD code)
{
    // The code goes in the high word, above the low 16 bits of the window handle. SPN_EDITED is
    // packed differently: there the code sits above the control id.
    notify(w, s.id, MAKELONG(LOWORD(reinterpret_cast<UINT_PTR>(w)), code));
}

// Tries all three ids, so callers needn't know which stage the hold has reached; KillTimer on a
// timer that isn't running merely fails.
void kill_timers(HWND w)
{
    KillTimer(w, kTimerHold);
    KillTimer(w, kTimerRepeat);
    KillTimer(w, kTimerFast);
}

// Replaces the edit child's window procedure. It finds the spin's record through GetParent, so the
// edit must remain a direct child of the spin.
LRESULT CALLBACK edit_proc(HWND edit, UINT m, WPARAM wp, LPARAM lp)
{
    HWND spin = GetParent(edit);
    S* s = state_of<S>(spin);
    if (!s || !s->editProc)
        return DefWindowProcA(edit, m, wp, lp);
    const WNDPROC previous = s->editProc;
    if (m == WM_CHAR) {
        // Returning 0 keeps the character from the edit. Control characters other than backspace
        // are dropped too, such as the 0x16 that Ctrl+V produces.
        if ((s->flags & CCTL_FLAG_DISABLED) || !((wp >= '0' && wp <= '9') || wp == VK_BACK))
            return 0;
    } else if (m == WM_KILLFOCUS) {
        const LRESULT r = CallWindowProcA(previous, edit, m, wp, lp);
        // The record is looked up again because the call above makes the edit send EN_KILLFOCUS to
        // the spin, whose SPN_EDITED notification may end with the spin destroyed.
        if ((s = state_of<S>(spin)) != nullptr) {
            // A start of -1 removes the selection, which ES_NOHIDESEL would otherwise keep visible
            // without the focus.
            SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
            show_value(*s);
        }
        return r;
    }
    return CallWindowProcA(previous, edit, m, wp, lp);
}

// Typed text: digits up to the first character of the unit.
void take_typed(S& s)
{
    char text[15] = "";
    GetWindowTextA(s.edit, text, sizeof text);
    if (s.unit[0])
        text[std::strcspn(text, s.unit)] = '\0';
    long n = 0;
    // Capping after each digit keeps a long number from overflowing: "70000" goes 7, 70, 700, 7000
    // and then 65535.
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        n = std::min(n * 10 + (*p - '0'), 0xFFFFL);
    // With a range of 10 to 50, typing 60 gives 50 and an emptied field gives 10, and the text is
    // rewritten. That rewrite can re-enter here through EN_CHANGE, but the new number is neither
    // above the maximum nor 0, so it ends there.
    if (has_range(s) && n > s.maximum) {
        s.value = s.maximum;
        show_value(s);
    } else if (has_range(s) && n == 0) {
        s.value = s.minimum;
        show_value(s);
    } else {
        // A number below the minimum is kept, so a 5 on the way to 50 isn't replaced. The edit's
        // text is left alone, and shown keeps its earlier content until show_value next runs.
        s.value = static_cast<WORD>(n);
    }
}

LRESULT on_create(HWND, S& s, WPARAM, LPARAM lp)
{
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
    // For a child window hMenu carries the control id, which goes out with the notifications.
    s.id = static_cast<WORD>(reinterpret_cast<UINT_PTR>(cs->hMenu));
    s.colour = RGB(255, 255, 255);
    // Only 1 is tested for, meaning an arrow at each side of the edit; any other value puts both
    // arrows at the right, one above the other.
    s.orientation = 2;
    return 0;
}

LRESULT on_destroy(HWND w, S& s, WPARAM, LPARAM)
{
    kill_timers(w);
    // A parent gets WM_DESTROY before its children, so the edit still exists here. With its own
    // procedure back, its remaining messages no longer pass through edit_proc.
    if (s.edit && s.editProc)
        SetWindowLongPtrA(s.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.editProc));
    s.editProc = nullptr;
    return 0;
}

LRESULT on_paint(HWND w, S& s, WPARAM, LPARAM)
{
    PaintDC dc(w);
    RECT client{};
    GetClientRect(w, &client);
    const bool disabled = s.flags & CCTL_FLAG_DISABLED;
    if (s.orientation == 1) {
        // Only the pressed arrow is drawn, at its own edge. The other one keeps its earlier
        // pixels, because on_lbuttondown invalidates without erasing.
        if (!disabled && (s.flags & kUpHeld))
            transparent_blt(dc.get(), client.right - bitmap_size(s.upPressed).cx, 0, s.upPressed);
        else if (!disabled && (s.flags & kDownHeld))
            transparent_blt(dc.get(), 0, 0, s.downPressed);
        else
            transparent_blt(dc.get(), 0, 0, disabled ? s.disabledImage : s.normal);
    } else {
        HBITMAP image = disabled ? s.disabledImage
                        : (s.flags & kUpHeld) ? s.upPressed
                        : (s.flags & kDownHeld) ? s.downPressed : s.normal;
        // Both pressed images are drawn from the top; the half rectangle invalidated by
        // on_lbuttondown limits what changes on screen.
        transparent_blt(dc.get(), client.right - s.arrowWidth, 0, image);
    }
    return 0;
}

LRESULT on_enable(HWND w, S& s, WPARAM wp, LPARAM)
{
    set_disabled(s.flags, wp != 0);
    // WM_ENABLE isn't passed on to child windows, so the edit has to be switched along with the
    // spin.
    if (s.edit)
        EnableWindow(s.edit, wp != 0);
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

LRESULT on_lbuttondown(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (s.flags & CCTL_FLAG_DISABLED)
        return 0;
    RECT client{};
    GetClientRect(w, &client);
    const int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
    // The middle pixel belongs to the right or lower half: in a client 100 wide x = 50 steps up
    // and x = 49 down, and in one 20 high y = 9 steps up and y = 10 down.
    const bool up = s.orientation == 1 ? x >= client.right / 2 : y < client.bottom / 2;
    s.flags |= up ? kUpHeld : kDownHeld;
    // The first step is taken at once, before the timers start and before the notification, so a
    // receiver that asks for the value gets the new one.
    apply_step(s, up);
    SetCapture(w);
    SetTimer(w, kTimerHold, kHoldMs, nullptr);
    RECT half = client;
    if (s.orientation != 1) {
        half.left = client.right - s.arrowWidth;
        (up ? half.bottom : half.top) = client.bottom / 2;
    }
    InvalidateRect(w, &half, FALSE);
    notify_code(w, s, SPN_STEP);
    return 0;
}

// Advances the hold to its next stage, then takes one step on whichever of the three timers fired,
// so the kTimerHold tick steps as well. Other timer ids are ignored.
LRESULT on_timer(HWND w, S& s, WPARAM wp, LPARAM)
{
    if (wp == kTimerHold) {
        KillTimer(w, kTimerHold);
        SetTimer(w, kTimerRepeat, kRepeatMs, nullptr);
        g_ticks = 0;
    } else if (wp == kTimerRepeat) {
        if (++g_ticks > kRepeatTicks) {
            KillTimer(w, kTimerRepeat);
            SetTimer(w, kTimerFast, kFastMs, nullptr);
        }
    } else if (wp != kTimerFast) {
        return 0;
    }
    // Disabling the spin during a hold suspends the steps, while the timers go on until the hold
    // ends.
    if (!(s.flags & CCTL_FLAG_DISABLED)) {
        step_held(s);
        notify_code(w, s, SPN_STEP);
    }
    // Checked after the notification, since its receiver may have taken the capture, for instance
    // by opening a window.
    if (GetCapture() != w) {
        s.flags &= ~(kUpHeld | kDownHeld);
        kill_timers(w);
        ReleaseCapture();
        InvalidateRect(w, nullptr, TRUE);
    }
    return 0;
}

// Leaving the client area ends the hold for good: the arrow bits are cleared, so moving back
// doesn't resume it.
LRESULT on_mousemove(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (!(s.flags & (kUpHeld | kDownHeld)))
        return 0;
    RECT client{};
    GetClientRect(w, &client);
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    if (PtInRect(&client, p))
        return 0;
    kill_timers(w);
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; on_capturechanged then
    // finds no held arrow and returns.
    s.flags &= ~(kUpHeld | kDownHeld);
    ReleaseCapture();
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

// Sends SPN_RELEASED whether or not an arrow was held; the other ways of ending a hold don't send
// it.
LRESULT on_lbuttonup(HWND w, S& s, WPARAM, LPARAM)
{
    kill_timers(w);
    ReleaseCapture();
    s.flags &= ~(kUpHeld | kDownHeld);
    InvalidateRect(w, nullptr, FALSE);
    notify_code(w, s, SPN_RELEASED);
    return 0;
}

// Leaves the timers to the next on_timer tick, where step_held finds no arrow bit and the missing
// capture stops them.
LRESULT on_cancelmode(HWND, S& s, WPARAM, LPARAM)
{
    s.flags &= ~(kUpHeld | kDownHeld);
    ReleaseCapture();
    return 0;
}

// The capture taken by another window ends a held arrow at once, before a
// repeat tick could step it again.
LRESULT on_capturechanged(HWND w, S& s, WPARAM, LPARAM lp)
{
    if (reinterpret_cast<HWND>(lp) == w || !(s.flags & (kUpHeld | kDownHeld)))
        return 0;
    s.flags &= ~(kUpHeld | kDownHeld);
    kill_timers(w);
    InvalidateRect(w, nullptr, TRUE);
    return 0;
}

LRESULT on_setfocus(HWND, S& s, WPARAM, LPARAM)
{
    if (s.edit) {
        SetFocus(s.edit);
        SendMessageA(s.edit, EM_SETSEL, 0, -1);
    }
    return 0;
}

LRESULT on_showwindow(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    s.flags = wp ? (s.flags & ~kHidden) : (s.flags | kHidden);
    return DefWindowProcA(w, WM_SHOWWINDOW, wp, lp);
}

LRESULT on_command(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    if (!s.edit || reinterpret_cast<HWND>(lp) != s.edit)
        return DefWindowProcA(w, WM_COMMAND, wp, lp);
    switch (HIWORD(wp)) {
    case EN_SETFOCUS:
        s.editHasFocus = 1;
        break;
    case EN_KILLFOCUS:
        // Cleared before show_value, so the EN_CHANGE caused by rewriting the text isn't taken as
        // typing.
        s.editHasFocus = 0;
        show_value(s);
        notify(w, MAKEWPARAM(s.id, SPN_EDITED), reinterpret_cast<LPARAM>(s.edit));
        break;
    case EN_CHANGE:
        if (s.editHasFocus) {
            s.modified = 1;
            take_typed(s);
        }
        break;
    default:
        break;
    }
    return 0;
}

// Stores the low word without applying the range, and adds one step if an arrow is held. The
// show_value call is still needed, as step_held shows nothing when no arrow is held.
LRESULT on_setvalue(HWND, S& s, WPARAM wp, LPARAM)
{
    s.value = static_cast<WORD>(wp);
    step_held(s);
    show_value(s);
    return 0;
}

LRESULT on_setupbitmaps(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.upPressed = reinterpret_cast<HBITMAP>(wp);
    s.downPressed = reinterpret_cast<HBITMAP>(lp);
    return 0;
}

// WPARAM is the bitmap used for measuring and LPARAM the face with no arrow pressed. Both must
// arrive before SPM_SETORIENTATION, which works out the layout from them.
LRESULT on_setdownbitmaps(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.sizeReference = reinterpret_cast<HBITMAP>(wp);
    s.normal = reinterpret_cast<HBITMAP>(lp);
    return 0;
}

// A null pointer clears the unit, and a longer one is cut to 9 characters. The field shows the
// change only when show_value next runs.
LRESULT on_setunit(HWND, S& s, WPARAM, LPARAM lp)
{
    const char* unit = reinterpret_cast<const char*>(lp);
    s.unit[0] = '\0';
    if (unit)
        std::snprintf(s.unit, sizeof s.unit, "%s", unit);
    return 0;
}

// The current value isn't brought into the new range here; that waits for a later step or typed
// text.
LRESULT on_setsteprange(HWND, S& s, WPARAM wp, LPARAM lp)
{
    s.step = static_cast<WORD>(wp);
    /* ends given the wrong way round are taken in order */
    s.minimum = std::min(LOWORD(lp), HIWORD(lp));
    s.maximum = std::max(LOWORD(lp), HIWORD(lp));
    return 0;
}

// Reading the value also clears the modified mark, so SPM_GETMODIFIED has to be asked first.
LRESULT on_getvalue(HWND, S& s, WPARAM, LPARAM)
{
    s.modified = 0;
    return s.value;
}

LRESULT on_setcolor(HWND, S& s, WPARAM, LPARAM lp)
{
    s.colour = static_cast<COLORREF>(lp);
    return 0;
}

// Hands out the record's own buffer, not a copy: its content changes with the next show_value, and
// the pointer mustn't outlive the control.
LRESULT on_gettext(HWND, S& s, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(s.shown); }
LRESULT on_getedit(HWND, S& s, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(s.edit); }
LRESULT on_getmodified(HWND, S& s, WPARAM, LPARAM) { return s.modified; }

// A second call moves the edit child instead of making another one.
LRESULT on_setorientation(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    s.orientation = static_cast<DWORD>(wp);
    s.disabledImage = reinterpret_cast<HBITMAP>(lp);
    const SIZE ref = bitmap_size(s.sizeReference);
    s.arrowWidth = ref.cx;
    s.arrowHeight = ref.cy;
    RECT client{};
    GetClientRect(w, &client);
    // The edit gets the width the arrows leave. In a client 100 wide with bitmaps 20 wide it spans
    // 0 to 80, or 20 to 80 in orientation 1.
    int left = 0, right = client.right - bitmap_size(s.normal).cx;
    if (s.orientation == 1) {
        left = bitmap_size(s.downPressed).cx;
        right = client.right - bitmap_size(s.upPressed).cx;
    }
    if (s.edit) {
        MoveWindow(s.edit, left, 0, right - left, client.bottom, TRUE);
    } else {
        s.edit = CreateWindowExA(0, "Edit", "",
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPSIBLINGS | ES_NOHIDESEL, left, 0,
                                 right - left, client.bottom, w, reinterpret_cast<HMENU>(SPIN_EDIT_ID),
                                 g_instance, nullptr);
        if (s.edit) {
            // Sent before the procedure is replaced, because edit_proc can't forward anything to
            // the edit until editProc is stored.
            SendMessageA(s.edit, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), 0);
            s.editProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(s.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_proc)));
        }
    }
    show_value(s);
    return 0;
}

// Unlike on_setvalue, this adds no step while an arrow is held.
LRESULT on_showvalue(HWND, S& s, WPARAM wp, LPARAM)
{
    s.value = static_cast<WORD>(wp);
    show_value(s);
    return 0;
}

// Sends the same SPN_EDITED as a loss of focus, but leaves the focus where it is.
LRESULT on_applyedit(HWND w, S& s, WPARAM, LPARAM)
{
    s.modified = 0;
    show_value(s);
    notify(w, MAKEWPARAM(s.id, SPN_EDITED), reinterpret_cast<LPARAM>(s.edit));
    return 0;
}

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
    {WM_TIMER, on_timer},
    {WM_CANCELMODE, on_cancelmode},
    {WM_CAPTURECHANGED, on_capturechanged},
    {WM_SETFOCUS, on_setfocus},
    {WM_SHOWWINDOW, on_showwindow},
    {WM_COMMAND, on_command},
    {CCTLM_SETPALETTE, on_setpalette<S>},
    {CCTLM_GETPALETTE, on_getpalette<S>},
    {SPM_SETVALUE, on_setvalue},
    {SPM_SETUPBITMAPS, on_setupbitmaps},
    {SPM_SETDOWNBITMAPS, on_setdownbitmaps},
    {SPM_SETUNIT, on_setunit},
    {SPM_SETSTEPRANGE, on_setsteprange},
    {SPM_GETVALUE, on_getvalue},
    {SPM_SETCOLOR, on_setcolor},
    {SPM_GETTEXT, on_gettext},
    {SPM_GETEDIT, on_getedit},
    {SPM_SETORIENTATION, on_setorientation},
    {SPM_SHOWVALUE, on_showvalue},
    {SPM_GETMODIFIED, on_getmodified},
    {SPM_APPLYEDIT, on_applyedit},
};

constexpr ClassErrors kErrors{CCTL_ERR_SPIN_ALLOC, CCTL_ERR_RECORD_MISSING};

} // namespace
} // namespace cctl

VLS_EXTERN_C LRESULT VLSAPI CctlSpinWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return cctl::run<cctl::SpinState>(cctl::kTable, cctl::kErrors, w, m, wp, lp);
}
