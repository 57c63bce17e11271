// Slider, spin, gauge, combo box and rotate controls.
#include "cctl_host.h"

#include <algorithm>
#include <string>

#include "vls_test.h"

using namespace cctltest;

namespace {

// Sends mouse, keyboard, timer and control messages straight to the windows, and checks the
// answers, the notifications recorded by the parent and the pixels drawn. Each kind of control has
// a fixture that builds it at a fixed place and size, so the coordinates in the tests can be
// worked out by hand. Sent input is handled at once, which lets the checks follow directly; the
// repeat tests also run the queue, because their timers arrive there. The note list is shared, so
// tests clear it after steps whose notifications do not matter.
constexpr COLORREF kThumb = RGB(0, 0, 255);

// ---- slider: 200 x 20 at (10, 100), a 10 x 16 thumb, track 5..195

class Slider : public HostTest {
protected:
    // Sets the thumb and the range 0..100 but no position. The starting 128 therefore stays,
    // outside the range, until a test moves it.
    HWND make_slider(int id = 51)
    {
        HWND s = make_control(host, CCTL_CLASS_SLIDER, id, 10, 100, 200, 20);
        EXPECT_EQ(SendMessageA(s, SLM_SETTHUMB, reinterpret_cast<WPARAM>(bitmap(10, 16, kThumb)),
                               reinterpret_cast<LPARAM>(bitmap(10, 16, RGB(128, 128, 128)))), 1);
        EXPECT_EQ(SendMessageA(s, SLM_SETRANGE, 0, MAKELPARAM(0, 100)), 1);
        return s;
    }
    // The control id is in the low word of wParam and the code in the high word; lParam is the
    // position itself.
    static Note moved(WORD pos, WORD id = 51) { return Note{MAKEWPARAM(id, SLN_POSCHANGED), pos}; }
};

TEST_F(Slider, DefaultsAndRange)
{
    HWND s = make_control(host, CCTL_CLASS_SLIDER, 51, 10, 100, 200, 20);
    EXPECT_EQ(SendMessageA(s, SLM_GETPOS, 0, 0), 128);
    EXPECT_EQ(SendMessageA(s, SLM_GETRANGE, 0, 0), MAKELONG(0, 255));
    // Ends the wrong way round are refused with 0, and the earlier range stays in force.
    EXPECT_EQ(SendMessageA(s, SLM_SETRANGE, 0, MAKELPARAM(10, 5)), 0);
    EXPECT_EQ(SendMessageA(s, SLM_GETRANGE, 0, 0), MAKELONG(0, 255));
    EXPECT_EQ(SendMessageA(s, SLM_SETRANGE, 0, MAKELPARAM(200, 300)), 1);
    EXPECT_EQ(SendMessageA(s, SLM_GETRANGE, 0, 0), MAKELONG(200, 300));
    EXPECT_EQ(SendMessageA(s, SLM_GETPOS, 0, 0), 128);   // not adjusted
}

TEST_F(Slider, SetPosChecksTheRangeAndNotifiesOnRequest)
{
    // A nonzero lParam keeps the parent uninformed. Both ends belong to the range, so 100 and 0
    // are taken, while 101 is refused, leaves the 70 of the case before and sends nothing. The
    // cases run in order on one slider.
    struct Case {
        WPARAM pos;
        LPARAM quiet;
        LRESULT result, after;
        size_t notes;
    } cases[] = {
        {30, 0, 1, 30, 1}, {70, 1, 1, 70, 0}, {101, 0, 0, 70, 0}, {100, 0, 1, 100, 1}, {0, 1, 1, 0, 0},
    };
    HWND s = make_slider();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        notes().clear();
        EXPECT_EQ(SendMessageA(s, SLM_SETPOS, c.pos, c.quiet), c.result);
        EXPECT_EQ(SendMessageA(s, SLM_GETPOS, 0, 0), c.after);
        ASSERT_EQ(notes().size(), c.notes);
        if (c.notes) {
            EXPECT_EQ(notes()[0], moved(static_cast<WORD>(c.pos)));
        }
    }
}

TEST_F(Slider, ThumbIsDrawnAtItsPosition)
{
    HWND s = make_slider();
    SendMessageA(s, SLM_SETPOS, 50, 1);
    // MulDiv rounds 94.5 to 95, so the thumb covers x 95 to 104. Point 100 is on it, and 160 shows
    // the grey behind.
    repaint(host);
    // thumb x = 5 - 5 + MulDiv(189, 50, 100) = 95
    EXPECT_EQ(pixel_of(s, 100, 8), kThumb);
    EXPECT_EQ(pixel_of(s, 160, 10), RGB(192, 192, 192));
    EXPECT_EQ(pixel_of(host, 10 + 160, 100 + 10), RGB(192, 192, 192));
}

TEST_F(Slider, DraggingSnapsNotifiesAndClipsTheCursor)
{
    HWND s = make_slider();
    SetForegroundWindow(host);
    // The thumb is centred on the pointer: x 100 gives thumb x 95, and 100 x 95 / 189 is 50.3, so
    // the position is 50.
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(100, 10));
    EXPECT_EQ(GetCapture(), s);
    // Wine clips the cursor only for the foreground process, which another
    // test program on the same display may take at any moment: a clip that
    // took effect must be the track's, an untouched whole-screen one says
    // nothing.
    RECT clip{};
    GetClipCursor(&clip);
    POINT origin{0, 0};
    ClientToScreen(s, &origin);
    // The track is 190 pixels wide, so a clip narrower than the whole virtual screen can be told
    // from an untouched one.
    const bool clipped = clip.right - clip.left < GetSystemMetrics(SM_CXVIRTUALSCREEN);
    if (clipped) {
        EXPECT_EQ(clip.left, origin.x + 5);
        EXPECT_EQ(clip.right, origin.x + 195);
    }
    // The formula below would give 100 x 190 / 189, rounded to 101. The expected 100 therefore
    // also shows that the position is held at the range's end.
    SendMessageA(s, WM_MOUSEMOVE, MK_LBUTTON, point(195, 10));   // the track's right end
    SendMessageA(s, WM_MOUSEMOVE, MK_LBUTTON, point(250, 10));   // past it: ignored
    SendMessageA(s, WM_MOUSEMOVE, MK_LBUTTON, point(100, 40));   // below the track: ignored
    // The release reports the position once more, which makes the third note. The two ignored
    // moves add none.
    SendMessageA(s, WM_LBUTTONUP, 0, point(195, 10));
    EXPECT_NE(GetCapture(), s);
    GetClipCursor(&clip);
    // The track's clip is exactly 190 wide, so anything wider means that it has been lifted.
    EXPECT_GT(clip.right - clip.left, 190);
    // position = MulDiv(100, thumb x + 5 - 5, 189); thumb x = x - 5
    EXPECT_EQ(notes(), (std::vector<Note>{moved(50), moved(100), moved(100)}));
    EXPECT_EQ(SendMessageA(s, SLM_GETPOS, 0, 0), 100);
}

// A drag ends when the capture goes, however it goes: the cursor is free, the
// last position is reported once and hovering reports nothing.
TEST_F(Slider, LostCaptureEndsTheDrag)
{
    // WM_CANCELMODE asks the slider to give up the capture itself; SetCapture on the host takes it
    // away without asking.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "WM_CANCELMODE" : "capture taken");
        HWND s = make_slider();
        notes().clear();
        SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(100, 10));
        ASSERT_EQ(GetCapture(), s);
        if (cancel)
            SendMessageA(s, WM_CANCELMODE, 0, 0);
        else
            SetCapture(host);
        EXPECT_NE(GetCapture(), s);
        RECT clip{};
        GetClipCursor(&clip);
        EXPECT_GT(clip.right - clip.left, 190);
        EXPECT_EQ(notes(), (std::vector<Note>{moved(50), moved(50)}));
        // Hovering and a late button release after the drag must neither move the thumb nor
        // notify.
        SendMessageA(s, WM_MOUSEMOVE, 0, point(150, 10));
        SendMessageA(s, WM_LBUTTONUP, 0, point(150, 10));
        EXPECT_EQ(notes().size(), 2u);
        EXPECT_EQ(SendMessageA(s, SLM_GETPOS, 0, 0), 50);
        // In the second-named way of losing it, the host still holds the capture and would get the
        // next mouse input.
        ReleaseCapture();
        DestroyWindow(s);
    }
}

TEST_F(Slider, EqualRangeEndsGiveTheMinimumAndDisabledIgnoresTheMouse)
{
    HWND s = make_slider();
    // A range of 40..40 has no width to spread over the track, so press and release both report 40
    // wherever the pointer is.
    SendMessageA(s, SLM_SETRANGE, 0, MAKELPARAM(40, 40));
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(150, 10));
    SendMessageA(s, WM_LBUTTONUP, 0, point(150, 10));
    EXPECT_EQ(notes(), (std::vector<Note>{moved(40), moved(40)}));
    notes().clear();
    EnableWindow(s, FALSE);
    // Windows keeps real mouse input from a disabled window, but a sent message goes past that.
    // The slider has to make the check itself.
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(20, 10));
    SendMessageA(s, WM_LBUTTONUP, 0, point(20, 10));
    EXPECT_TRUE(notes().empty());
    EXPECT_NE(GetCapture(), s);
}

// ---- spin: 80 x 24, arrow column 16 wide at the right, up above down

class Spin : public HostTest {
protected:
    // Orientation 2 puts the up arrow above the down arrow, and 1 puts them side by side. No value
    // is shown yet; tests that need a certain start set it with SPM_SHOWVALUE.
    HWND make_spin(WORD minimum, WORD maximum, WORD step, DWORD orientation = 2)
    {
        HWND s = make_control(host, CCTL_CLASS_SPIN, 61, 10, 240, 80, 24);
        SendMessageA(s, SPM_SETUPBITMAPS, reinterpret_cast<WPARAM>(bitmap(16, 24, RGB(0, 0, 255))),
                     reinterpret_cast<LPARAM>(bitmap(16, 24, RGB(0, 255, 255))));
        SendMessageA(s, SPM_SETDOWNBITMAPS, reinterpret_cast<WPARAM>(bitmap(16, 24, RGB(0, 0, 0))),
                     reinterpret_cast<LPARAM>(bitmap(16, 24, RGB(0, 128, 0))));
        SendMessageA(s, SPM_SETSTEPRANGE, step, MAKELPARAM(minimum, maximum));
        SendMessageA(s, SPM_SETORIENTATION, orientation, reinterpret_cast<LPARAM>(bitmap(16, 24, RGB(9, 9, 9))));
        return s;
    }
    // Arrow notifications carry the low word of the spin's handle and the code in lParam, with the
    // plain id in wParam. SPN_EDITED is packed differently.
    static LPARAM code(HWND s, WORD c) { return MAKELONG(LOWORD(reinterpret_cast<UINT_PTR>(s)), c); }
    // Reads what the user sees, from the edit child, not the value the spin holds.
    static std::string edit_text(HWND s)
    {
        char text[32] = "";
        GetWindowTextA(reinterpret_cast<HWND>(SendMessageA(s, SPM_GETEDIT, 0, 0)), text, sizeof text);
        return text;
    }
};

TEST_F(Spin, ArrowStepsStayInTheRange)
{
    // A step past an end stops there: 245 + 10 gives 250, and 12 - 5 in 10..20 gives 10. With a
    // minimum of 0 the upper end does not stop the arrow, so 100 in 0..100 goes to 101. The last
    // limit is then the 16-bit one: 65533 + 7 gives 65535. Going down from 3 by 5 stops at 0.
    struct Case {
        WORD minimum, maximum, step, start;
        bool up;
        WORD expected;
    } cases[] = {
        {1, 250, 1, 1, false, 1},   {1, 250, 1, 250, true, 250}, {0, 100, 1, 100, true, 101},
        {0, 100, 1, 0, false, 0},   {0, 100, 5, 3, false, 0},    {10, 20, 5, 12, false, 10},
        {1, 250, 10, 245, true, 250}, {0, 0, 7, 65533, true, 65535}, {1, 250, 3, 100, true, 103},
        // ends given the wrong way round are taken in order
        {250, 1, 1, 1, false, 1},   {250, 1, 1, 250, true, 250}, {250, 1, 1, 100, true, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " at " << c.start << (c.up ? " up" : " down"));
        HWND s = make_spin(c.minimum, c.maximum, c.step);
        SendMessageA(s, SPM_SETUNIT, 0, reinterpret_cast<LPARAM>(" dpi"));
        SendMessageA(s, SPM_SHOWVALUE, c.start, 0);
        // Drops whatever the set-up reported, so that the list holds one click.
        notes().clear();
        // x 70 lies in the arrow column, 64 to 80. Of the 24 rows, y 4 is in the upper half and y
        // 20 in the lower.
        SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(70, c.up ? 4 : 20));
        EXPECT_EQ(GetCapture(), s);
        // No queue runs between press and release, so no repeat tick can add a second step.
        SendMessageA(s, WM_LBUTTONUP, 0, point(70, c.up ? 4 : 20));
        EXPECT_NE(GetCapture(), s);
        const std::string shown = std::to_string(c.expected) + " dpi";
        EXPECT_EQ(edit_text(s), shown);
        EXPECT_STREQ(reinterpret_cast<const char*>(SendMessageA(s, SPM_GETTEXT, 0, 0)), shown.c_str());
        EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), c.expected);
        EXPECT_EQ(notes(), (std::vector<Note>{{61, code(s, SPN_STEP)}, {61, code(s, SPN_RELEASED)}}));
        DestroyWindow(s);
    }
}

TEST_F(Spin, SideBySideArrowsSplitTheControlInHalves)
{
    HWND s = make_spin(1, 99, 1, 1);
    SendMessageA(s, SPM_SHOWVALUE, 50, 0);
    // x 70 is in the right half and counts up, 50 to 51. The two presses at x 10 in the left half
    // count down to 49.
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(70, 12));
    SendMessageA(s, WM_LBUTTONUP, 0, point(70, 12));
    EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), 51);
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 12));
    SendMessageA(s, WM_LBUTTONUP, 0, point(10, 12));
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 12));
    SendMessageA(s, WM_LBUTTONUP, 0, point(10, 12));
    EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), 49);
    RECT r{};
    HWND edit = reinterpret_cast<HWND>(SendMessageA(s, SPM_GETEDIT, 0, 0));
    GetWindowRect(edit, &r);
    // From screen to spin coordinates. With a 16-pixel arrow on either side, the edit is left with
    // 16 to 64 of the 80.
    MapWindowPoints(nullptr, s, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.right, 64);
    EXPECT_EQ(GetDlgCtrlID(edit), SPIN_EDIT_ID);
}

// Holding an arrow: timer 500 once, 33 ticks of 501, then 503.
TEST_F(Spin, HeldArrowRepeatsFasterAfterAWhile)
{
    // With the range 0..0 the arrow is not stopped at 0, so the value can count the steps.
    HWND s = make_spin(0, 0, 1);
    // real pointer moves reach the captured spin: keep the pointer on its arrow
    POINT on{70, 4};
    ClientToScreen(s, &on);
    SetCursorPos(on.x, on.y);
    pump();
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(70, 4));
    std::vector<WPARAM> ticks;
    const DWORD start = GetTickCount();
    int fast = 0;
    // Ends after three fast ticks or eight seconds, so a missing timer fails the test instead of
    // hanging it. The unsigned difference stays right when the tick count wraps.
    while (fast < 3 && GetTickCount() - start < 8000) {
        MSG msg;
        // The test runs its own loop because pump would dispatch the timer messages without
        // showing their ids.
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Waits up to 20 ms for input instead of spinning on an empty queue.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_TIMER && msg.hwnd == s) {
            // Noted before the dispatch, in which the spin steps and may change its timers.
            ticks.push_back(msg.wParam);
            fast += msg.wParam == 503;
        }
        DispatchMessageA(&msg);
    }
    SendMessageA(s, WM_LBUTTONUP, 0, point(70, 4));
    // In sum 1 + 33 + 3 = 37 ticks. The press itself steps too, so the value, which starts at 0,
    // ends at 38, and there are 38 step notes.
    std::vector<WPARAM> expected{500};
    expected.insert(expected.end(), 33, 501);
    expected.insert(expected.end(), 3, 503);
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), static_cast<LRESULT>(1 + ticks.size()));
    const size_t steps = std::count(notes().begin(), notes().end(), Note{61, code(s, SPN_STEP)});
    EXPECT_EQ(steps, 1 + ticks.size());
    EXPECT_EQ(notes().back(), (Note{61, code(s, SPN_RELEASED)}));
}

TEST_F(Spin, LostCaptureStopsTheRepeatAfterOneEmptyTick)
{
    HWND s = make_spin(0, 0, 1);
    SendMessageA(s, SPM_SHOWVALUE, 10, 0);
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(70, 4));
    EXPECT_EQ(SendMessageA(s, WM_CANCELMODE, 0, 0), 0);
    EXPECT_NE(GetCapture(), s);
    notes().clear();
    // Sent by hand to stand for the tick that comes after the loss. It still reports a step, but
    // the value stays at 11.
    SendMessageA(s, WM_TIMER, 500, 0);
    EXPECT_EQ(notes(), (std::vector<Note>{{61, code(s, SPN_STEP)}}));
    EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), 11);   // only the press stepped
    // the timers are gone: nothing arrives any more
    Sleep(600);
    // Would deliver a repeat tick if a timer were still running.
    pump();
    EXPECT_EQ(notes().size(), 1u);
}

TEST_F(Spin, CaptureTakenByAnotherWindowStopsTheArrowAtOnce)
{
    HWND s = make_spin(0, 0, 1);
    SendMessageA(s, SPM_SHOWVALUE, 10, 0);
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(70, 4));
    // Unlike WM_CANCELMODE above, losing the capture to another window leaves no later tick that
    // reports a step.
    SetCapture(host);
    // Discards the note of the press and anything the loss itself reported; what follows can come
    // only from a repeat.
    notes().clear();
    Sleep(600);   // past the first repeat
    pump();
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), 11);   // only the press stepped
    // Gives back the capture that the host took, so it does not outlast the test.
    ReleaseCapture();
}

TEST_F(Spin, MovingOffTheControlReleasesTheArrow)
{
    HWND s = make_spin(0, 0, 1);
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(70, 4));
    // The spin is 80 wide, so x 120 is outside. It is the capture that lets the spin hear of such
    // a move.
    SendMessageA(s, WM_MOUSEMOVE, MK_LBUTTON, point(120, 4));
    EXPECT_NE(GetCapture(), s);
    SendMessageA(s, SPM_SETVALUE, 5, 0);   // no arrow held: no step
    EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), 5);
}

TEST_F(Spin, SetValueWhileHeldAppliesTheStep)
{
    HWND s = make_spin(1, 250, 2);
    SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, point(70, 20));
    // The down arrow is held with a step of 2, so setting 100 leaves 98. A caller that sets a
    // value during a press must expect the step on top.
    SendMessageA(s, SPM_SETVALUE, 100, 0);
    EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), 98);
    SendMessageA(s, WM_LBUTTONUP, 0, point(70, 20));
}

TEST_F(Spin, TypedValuesAreCheckedAgainstTheRange)
{
    HWND s = make_spin(1, 250, 1);
    SendMessageA(s, SPM_SETUNIT, 0, reinterpret_cast<LPARAM>("%"));
    SendMessageA(s, SPM_SHOWVALUE, 100, 0);
    HWND edit = reinterpret_cast<HWND>(SendMessageA(s, SPM_GETEDIT, 0, 0));
    // Typing and the later loss of focus need the real focus. The spin passes it on to its edit,
    // as the assertion below confirms.
    SetForegroundWindow(host);
    SetActiveWindow(host);
    SetFocus(s);
    ASSERT_EQ(GetFocus(), edit);
    // each case replaces the whole text; a value forced into the range is
    // shown at once with the unit
    struct Case {
        const char* typed;
        const char* shown;
        // The flag as it stands after typing. Reading the value clears it, so the loop must ask
        // for the flag first and the value second.
        LRESULT value, modified;
    } cases[] = {
        {"999", "250%", 250, 1}, {"0", "1%", 1, 1}, {"42", "42", 42, 1}, {"7x", "7", 7, 1}, {"x", "7", 7, 0},
    };
    // The cases build on each other: a lone "x" is refused and leaves the "7" of the case before,
    // unmodified. "999" is still 99 after two keys; the third takes it past 250, which puts 250
    // and the unit in the edit. "42" is in range and gets no unit while the focus stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Selects the whole text, so the first accepted character replaces it.
        SendMessageA(edit, EM_SETSEL, 0, -1);
        for (const char* p = c.typed; *p; ++p)
            SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*p), 1);
        EXPECT_EQ(edit_text(s), c.shown);
        EXPECT_EQ(SendMessageA(s, SPM_GETMODIFIED, 0, 0), c.modified);
        EXPECT_EQ(SendMessageA(s, SPM_GETVALUE, 0, 0), c.value);
        EXPECT_EQ(SendMessageA(s, SPM_GETMODIFIED, 0, 0), 0);
    }
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, WM_CHAR, '5', 1);
    notes().clear();
    // Losing the focus finishes the edit: the unit is added and the parent told. Here lParam is
    // the full handle of the edit, and the code sits in wParam beside the id.
    SetFocus(host);
    EXPECT_EQ(edit_text(s), "5%");
    EXPECT_EQ(notes(), (std::vector<Note>{{MAKEWPARAM(61, SPN_EDITED), reinterpret_cast<LPARAM>(edit)}}));
    notes().clear();
    // Reports the edit in the same way without a change of focus.
    EXPECT_EQ(SendMessageA(s, SPM_APPLYEDIT, 0, 0), 0);
    EXPECT_EQ(notes(), (std::vector<Note>{{MAKEWPARAM(61, SPN_EDITED), reinterpret_cast<LPARAM>(edit)}}));
}

TEST_F(Spin, DisabledSpinSwallowsTypingAndDisablesItsEdit)
{
    HWND s = make_spin(1, 250, 1);
    SendMessageA(s, SPM_SHOWVALUE, 12, 0);
    HWND edit = reinterpret_cast<HWND>(SendMessageA(s, SPM_GETEDIT, 0, 0));
    EnableWindow(s, FALSE);
    EXPECT_FALSE(IsWindowEnabled(edit));
    // Sent straight to the edit, past the system's own block on input to disabled windows, so the
    // control's code has to drop it.
    SendMessageA(edit, WM_CHAR, '3', 1);
    EXPECT_EQ(edit_text(s), "12");
}

// ---- gauge: 200 x 30 at (10, 150); bevel 2 leaves the bar 7..193 x 7..23

class Gauge : public HostTest {
protected:
    HWND make_gauge()
    {
        return make_control(host, CCTL_CLASS_GAUGE, 71, 10, 150, 200, 30);
    }
};

TEST_F(Gauge, DefaultsAndStoredValues)
{
    HWND g = make_gauge();
    struct Case {
        UINT get;
        LRESULT value;
    } defaults[] = {
        {GAM_GETRANGE, 100}, {GAM_GETPOS, 0}, {GAM_GETDIRECTION, 0}, {GAM_GETBEVEL, 2},
        {GAM_GETBARCOLOR, RGB(0, 255, 0)}, {GAM_GETBKCOLOR, RGB(255, 255, 255)},
    };
    for (const auto& c : defaults)
        EXPECT_EQ(SendMessageA(g, c.get, 0, 0), c.value) << std::hex << c.get;
    // The setters answer 0, and the stored value is read back at once. The colours travel in
    // lParam, the other values in wParam.
    struct Set {
        UINT set, get;
        WPARAM wp;
        LPARAM lp;
        LRESULT value;
    } sets[] = {
        {GAM_SETRANGE, GAM_GETRANGE, 500, 0, 500},   {GAM_SETPOS, GAM_GETPOS, 250, 0, 250},
        {GAM_SETDIRECTION, GAM_GETDIRECTION, 3, 0, 3}, {GAM_SETBEVEL, GAM_GETBEVEL, 1, 0, 1},
        {GAM_SETBARCOLOR, GAM_GETBARCOLOR, 0, RGB(1, 2, 3), RGB(1, 2, 3)},
        {GAM_SETBKCOLOR, GAM_GETBKCOLOR, 0, RGB(4, 5, 6), RGB(4, 5, 6)},
    };
    for (const auto& c : sets) {
        EXPECT_EQ(SendMessageA(g, c.set, c.wp, c.lp), 0);
        EXPECT_EQ(SendMessageA(g, c.get, 0, 0), c.value) << std::hex << c.set;
    }
    EXPECT_EQ(SendMessageA(g, GAM_SETCAPTION, 0, reinterpret_cast<LPARAM>("Scanning")), 1);
    // The position was read back as 250 above; once the caption has been set it is 0.
    EXPECT_EQ(SendMessageA(g, GAM_GETPOS, 0, 0), 0);
    EXPECT_EQ(SendMessageA(g, GAM_SETUSERWORD, 9, 0), 0);
    EXPECT_TRUE(notes().empty());
}

TEST_F(Gauge, FilledPartFollowsDirectionAndRange)
{
    constexpr COLORREF bar = RGB(0, 255, 0), back = RGB(255, 255, 255);
    // Direction 0 fills from the left, 1 from the right, 2 from the bottom and 3 from the top.
    // Half of the 186-pixel width ends at x 100, between the samples at 20 and 180; half of the
    // 16-pixel height ends at y 15, so y 12 counts as upper. A range of 0 and a position past the
    // range both fill the bar. With 60000 and 30000 the products outgrow 16 bits.
    struct Case {
        WPARAM range, pos, direction;
        COLORREF left, right, top, bottom;   // (20, 12), (180, 12), (20, 8), (20, 22)
    } cases[] = {
        {100, 50, 0, bar, back, bar, bar},    {100, 50, 1, back, bar, back, back},
        {100, 50, 2, back, back, back, bar},  {100, 50, 3, bar, bar, bar, back},
        {0, 1, 0, bar, bar, bar, bar},        {100, 300, 1, bar, bar, bar, bar},
        {1000, 500, 0, bar, back, bar, bar},  {60000, 30000, 1, back, bar, back, back},
        {100, 0, 0, back, back, back, back},
    };
    // One gauge serves all the cases, so a repaint must also clear the bar left by the case
    // before.
    HWND g = make_gauge();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << "/" << c.range << " direction " << c.direction);
        SendMessageA(g, GAM_SETRANGE, c.range, 0);
        SendMessageA(g, GAM_SETPOS, c.pos, 0);
        SendMessageA(g, GAM_SETDIRECTION, c.direction, 0);
        repaint(host);
        EXPECT_EQ(pixel_of(g, 20, 12), c.left);
        EXPECT_EQ(pixel_of(g, 180, 12), c.right);
        EXPECT_EQ(pixel_of(g, 20, 8), c.top);
        EXPECT_EQ(pixel_of(g, 20, 22), c.bottom);
        EXPECT_EQ(pixel_of(g, 1, 12), RGB(128, 128, 128));   // the outer sunken bevel
        EXPECT_EQ(pixel_of(g, 2, 12), RGB(0, 0, 0));         // black between the bevels
    }
}

TEST_F(Gauge, BeingHiddenWithAnEraseBrushClearsItsArea)
{
    HWND g = make_gauge();
    repaint(host);
    // The message is sent without hiding the window, so its pixels can still be read. Point (100,
    // 2) is in the black between the bevels and stays black as long as nothing is cleared.
    SendMessageA(g, WM_SHOWWINDOW, FALSE, 0);   // no brush: nothing
    EXPECT_EQ(pixel_of(g, 100, 2), RGB(0, 0, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    EXPECT_EQ(SendMessageA(g, GAM_SETERASEBRUSH, 0, reinterpret_cast<LPARAM>(blue)), 1);
    // Being shown does not use the brush; only the FALSE that follows does.
    SendMessageA(g, WM_SHOWWINDOW, TRUE, 0);
    EXPECT_EQ(pixel_of(g, 100, 2), RGB(0, 0, 0));
    SendMessageA(g, WM_SHOWWINDOW, FALSE, 0);
    EXPECT_EQ(pixel_of(g, 100, 2), RGB(0, 0, 255));
    EXPECT_EQ(pixel_of(g, 20, 12), RGB(0, 0, 255));
    // The gauge goes first because it was given the brush's handle and uses it when hidden.
    DestroyWindow(g);
    DeleteObject(blue);
}

// ---- combo box: 120 x 24 at (10, 20) with a 16 x 16 arrow

class Combox : public HostTest {
protected:
    // The order matters: the children do not exist until CXM_CREATE, and before that the forwarded
    // count is 0. The strings must follow it. They stay in this order, so Letter is item 1 and
    // Legal item 2.
    HWND make_combox(DWORD style = CBS_DROPDOWNLIST)
    {
        HWND c = make_control(host, CCTL_CLASS_COMBOX, 41, 10, 20, 120, 24, style);
        SendMessageA(c, CXM_SETARROWBITMAPS, reinterpret_cast<WPARAM>(bitmap(16, 16, RGB(0, 0, 255))),
                     reinterpret_cast<LPARAM>(bitmap(16, 16, RGB(0, 0, 128))));
        SendMessageA(c, CXM_SETARROWMASK, reinterpret_cast<WPARAM>(bitmap(16, 16, RGB(0, 0, 0))),
                     reinterpret_cast<LPARAM>(bitmap(16, 16, RGB(9, 9, 9))));
        EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 0);   // no child yet
        SendMessageA(c, CXM_CREATE, 0, 0);
        for (const char* item : {"A4", "Letter", "Legal"})
            SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        return c;
    }
    // The parent sees the id and handle of the outer control, not those of the inner combo box.
    static Note told(HWND c, WORD code) { return Note{MAKEWPARAM(41, code), reinterpret_cast<LPARAM>(c)}; }
};

TEST_F(Combox, ChildrenAndForwardedMessages)
{
    HWND c = make_combox();
    HWND inner = reinterpret_cast<HWND>(SendMessageA(c, CXM_GETCOMBO, 0, 0));
    HWND arrow = reinterpret_cast<HWND>(SendMessageA(c, CXM_GETBUTTON, 0, 0));
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(GetDlgCtrlID(inner), COMBOX_INNER_ID);
    EXPECT_EQ(GetDlgCtrlID(arrow), COMBOX_ARROW_ID);
    char cls[32];
    GetClassNameA(arrow, cls, sizeof cls);
    EXPECT_STREQ(cls, CCTL_CLASS_BUTTON);
    // The kind of combo box is in the lowest bits of the style, so the mask leaves out the window
    // flags.
    EXPECT_EQ(GetWindowLongA(inner, GWL_STYLE) & 0xF, CBS_DROPDOWNLIST);
    RECT r{};
    GetWindowRect(arrow, &r);
    // From screen to control coordinates. The arrow is as wide as its bitmap and ends at the right
    // edge, 120 - 16 = 104.
    MapWindowPoints(nullptr, c, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 120 - 16);
    EXPECT_EQ(r.right - r.left, 16);
    EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(inner, CB_GETCOUNT, 0, 0), 3);
    SendMessageA(c, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
    // Starting at -1 searches the list from its first item.
    EXPECT_EQ(SendMessageA(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Legal")), 2);
    EXPECT_EQ(SendMessageA(c, CB_GETITEMHEIGHT, 0, 0), 16);
    EXPECT_EQ(SendMessageA(c, CCTLM_GETPALETTE, 0, 0), 0);
    EnableWindow(c, FALSE);
    EXPECT_FALSE(IsWindowEnabled(inner));
    EXPECT_FALSE(IsWindowEnabled(arrow));
}

TEST_F(Combox, DropDownStyleMakesAnEditableCombo)
{
    HWND c = make_combox(CBS_DROPDOWN);
    HWND inner = reinterpret_cast<HWND>(SendMessageA(c, CXM_GETCOMBO, 0, 0));
    EXPECT_EQ(GetWindowLongA(inner, GWL_STYLE) & 0xF, CBS_DROPDOWN);
    SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("B5"));
    char text[16] = "";
    SendMessageA(c, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "B5");
}

TEST_F(Combox, InnerNotificationsReachTheParent)
{
    HWND c = make_combox();
    HWND inner = reinterpret_cast<HWND>(SendMessageA(c, CXM_GETCOMBO, 0, 0));
    // Plays the inner combo box: its notifications are WM_COMMAND messages to the outer control,
    // which decides what to pass on. CBN_CLOSEUP is kept back.
    auto from_inner = [&](WORD code) {
        SendMessageA(c, WM_COMMAND, MAKEWPARAM(COMBOX_INNER_ID, code), reinterpret_cast<LPARAM>(inner));
    };
    struct Case {
        WORD code;
        bool told;
    } cases[] = {{CBN_SELCHANGE, true}, {CBN_CLOSEUP, false}, {CBN_SETFOCUS, true}, {CBN_EDITCHANGE, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        notes().clear();
        from_inner(k.code);
        EXPECT_EQ(notes(), k.told ? std::vector<Note>{told(c, k.code)} : std::vector<Note>{});
    }
    // a list that closes with nothing selected gets the last selection back
    SendMessageA(c, CB_SETCURSEL, 2, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so it is sent by hand. This is how the control learns
    // of selection 2, which it puts back when the list closes.
    from_inner(CBN_SELCHANGE);
    SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    notes().clear();
    from_inner(CBN_CLOSEUP);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(notes().empty());
}

TEST_F(Combox, ArrowDropsTheListOnlyWhenItIsUp)
{
    HWND c = make_combox();
    HWND inner = reinterpret_cast<HWND>(SendMessageA(c, CXM_GETCOMBO, 0, 0));
    HWND arrow = reinterpret_cast<HWND>(SendMessageA(c, CXM_GETBUTTON, 0, 0));
    // A high word of 0 makes this an ordinary button click from the arrow.
    SendMessageA(c, WM_COMMAND, COMBOX_ARROW_ID, reinterpret_cast<LPARAM>(arrow));
    EXPECT_TRUE(SendMessageA(inner, CB_GETDROPPEDSTATE, 0, 0));
    ASSERT_FALSE(notes().empty());
    for (const Note& n : notes())
        EXPECT_EQ(n, told(c, CBN_DROPDOWN));
    // one opening, one notification
    EXPECT_EQ(notes(), (std::vector<Note>{told(c, CBN_DROPDOWN)}));
    // while the list is down the arrow tells the parent nothing
    notes().clear();
    // Two more clicks with the list down neither close it nor open it anew.
    SendMessageA(c, WM_COMMAND, COMBOX_ARROW_ID, reinterpret_cast<LPARAM>(arrow));
    SendMessageA(c, WM_COMMAND, COMBOX_ARROW_ID, reinterpret_cast<LPARAM>(arrow));
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(SendMessageA(inner, CB_GETDROPPEDSTATE, 0, 0));
    // closed, the next click opens it again, once
    SendMessageA(inner, CB_SHOWDROPDOWN, FALSE, 0);
    pump();
    // Drops anything the closing reported, leaving just the new opening to count.
    notes().clear();
    SendMessageA(c, WM_COMMAND, COMBOX_ARROW_ID, reinterpret_cast<LPARAM>(arrow));
    EXPECT_TRUE(SendMessageA(inner, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(notes(), (std::vector<Note>{told(c, CBN_DROPDOWN)}));
    // Closes the list before the fixture destroys the windows.
    SendMessageA(inner, CB_SHOWDROPDOWN, FALSE, 0);
    pump();
}

// ---- rotate: 100 x 100 at (250, 150), centre (50, 50), dial radius 51

class Rotate : public HostTest {
protected:
    HWND make_rotate() { return make_control(host, CCTL_CLASS_ROTATE, 81, 250, 150, 100, 100); }
    // The same lParam layout as the spin's arrow notes: low word of the handle, then the code.
    static LPARAM code(HWND r, WORD c) { return MAKELONG(LOWORD(reinterpret_cast<UINT_PTR>(r)), c); }
};

TEST_F(Rotate, RangeNeedsANonZeroMinimumBelowTheMaximum)
{
    HWND r = make_rotate();
    // The message answers 0 for good and bad ranges alike. A refusal shows in the value, which
    // stays 0, and in a message box.
    struct Case {
        WORD minimum, maximum;
        bool refused;
    } cases[] = {{0, 10, true}, {5, 5, true}, {6, 5, true}, {5, 10, false}};
    size_t refusals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum);
        EXPECT_EQ(SendMessageA(r, RTM_SETRANGE, 0, MAKELPARAM(c.minimum, c.maximum)), 0);
        // Adds 1 for a refused case, 3 in the end, to be matched by the number of boxes.
        refusals += c.refused;
        if (c.refused) {
            EXPECT_EQ(SendMessageA(r, RTM_GETVALUE, 0, 0), 0);
        }
    }
    EXPECT_EQ(SendMessageA(r, RTM_GETVALUE, 0, 0), 5);   // clamped into 5..10
    const auto boxes = vlstest::boxes_of(GetCurrentProcessId(), 3000);
    ASSERT_EQ(boxes.size(), refusals);
    for (const auto& b : boxes) {
        EXPECT_EQ(b.caption, "CCTLLIB.DLL");
        // "%s\n%d": the log shows the line break as a blank
        const std::string code = std::to_string(CCTL_ERR_RANGE);
        // Guards the subtraction below, which would wrap if the text were shorter than the code.
        ASSERT_GT(b.text.size(), code.size());
        EXPECT_EQ(b.text.substr(b.text.size() - code.size()), code);
    }
}

TEST_F(Rotate, DraggingTurnsThePointerInSteps)
{
    HWND r = make_rotate();
    // Angles run counter-clockwise from the right, so the point above the centre is 90 degrees.
    // Fractions are cut off: 5.75 gives 5, 11.5 gives 11, 23 x 15 / 360 gives 0 and 17.25 gives
    // 17.
    struct Step {
        UINT msg;
        int x, y;
        LRESULT value;
    } steps[] = {
        {WM_LBUTTONDOWN, 50, 10, 5},    // 90 degrees: 23 x 90 / 360
        {WM_MOUSEMOVE, 10, 50, 11},     // 180
        {WM_MOUSEMOVE, 90, 49, 0},      // 1 degree, rounded up to 15
        {WM_MOUSEMOVE, 50, 50, 0},      // on the centre: one pixel to the right
        {WM_MOUSEMOVE, 50, 95, 17},     // 270
        {WM_LBUTTONUP, 50, 95, 17},
        {WM_MOUSEMOVE, 10, 50, 17},     // not dragging any more
    };
    for (const auto& s : steps)
        SendMessageA(r, s.msg, s.msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, point(s.x, s.y));
    // The press and four moves make five notes, although two of those moves give the same value 0.
    // The move after the release adds none.
    std::vector<Note> expected(5, Note{81, code(r, RTN_CHANGING)});
    expected.push_back({81, code(r, RTN_RELEASED)});
    EXPECT_EQ(notes(), expected);
    EXPECT_EQ(SendMessageA(r, RTM_GETVALUE, 0, 0), 17);
    EXPECT_NE(GetCapture(), r);
}

TEST_F(Rotate, LostCaptureEndsTheDrag)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "WM_CANCELMODE" : "capture taken");
        HWND r = make_rotate();
        notes().clear();
        SendMessageA(r, WM_LBUTTONDOWN, MK_LBUTTON, point(50, 10));
        ASSERT_EQ(GetCapture(), r);
        if (cancel)
            SendMessageA(r, WM_CANCELMODE, 0, 0);
        else
            SetCapture(host);
        EXPECT_NE(GetCapture(), r);
        // The point at 180 degrees would give 11; the value must stay at the 5 of the press.
        SendMessageA(r, WM_MOUSEMOVE, 0, point(10, 50));   // hovering: no drag
        EXPECT_EQ(SendMessageA(r, RTM_GETVALUE, 0, 0), 5);
        EXPECT_EQ(notes(), (std::vector<Note>{{81, code(r, RTN_CHANGING)}, {81, code(r, RTN_RELEASED)}}));
        ReleaseCapture();
        DestroyWindow(r);
    }
}

TEST_F(Rotate, PointerIsDrawnAtTheAngle)
{
    HWND r = make_rotate();
    // The answer is the angle in force afterwards, and 0 is raised to 1.
    EXPECT_EQ(SendMessageA(r, RTM_SETANGLE, 0, 0), 1);
    EXPECT_EQ(SendMessageA(r, RTM_SETANGLE, 400, 0), 1);   // refused, still 1
    repaint(host);
    EXPECT_EQ(pixel_of(r, 50 + 43, 50), RGB(255, 0, 0));
    SendMessageA(r, RTM_SETANGLE, 90, 0);
    repaint(host);
    // Straight up from the centre, 43 pixels out. The next check shows that the pointer's earlier
    // place has been painted over.
    EXPECT_EQ(pixel_of(r, 50, 50 - 43), RGB(255, 0, 0));
    EXPECT_NE(pixel_of(r, 50 + 43, 50), RGB(255, 0, 0));
    // Setting the angle turns the pointer alone: dragging to 90 degrees gave 5, but here the value
    // is still 0.
    EXPECT_EQ(SendMessageA(r, RTM_GETVALUE, 0, 0), 0);
}

} // namespace
