// Push, check and radio buttons driven by mouse and keyboard messages.
#include "cctl_host.h"

#include <cstring>

using namespace cctltest;

namespace {

// The faces are flat, distinct colours, so reading one pixel tells which bitmap was drawn.
constexpr COLORREF kNormal = RGB(0, 128, 0), kPressed = RGB(0, 0, 255), kDisabled = RGB(128, 128, 128);
constexpr COLORREF kOther = RGB(255, 255, 0);
// Zero is WM_NULL, which no sequence here sends, so the step loop can take it as its own marker
// and call SetCapture instead.
constexpr UINT kLoseCapture = 0;   // step: another window takes the mouse capture

// Drives a push button by sending messages straight to it. SendMessageA returns only once the
// button has handled the message, so captures and notifications can be checked on the next line.
class Buttons : public HostTest {
protected:
    // A 40x40 button at (20, 20) with a round mask: the corners are off the face.
    HWND make_button(int id = 11)
    {
        HWND b = make_control(host, CCTL_CLASS_BUTTON, id, 20, 20, 40, 40);
        SendMessageA(b, BTM_SETBITMAPS, reinterpret_cast<WPARAM>(bitmap(40, 40, kNormal)),
                     reinterpret_cast<LPARAM>(bitmap(40, 40, kPressed)));
        // The mask travels with the disabled face in one message. The tests count (20, 20) as on
        // the face and (1, 1) as off it.
        SendMessageA(b, BTM_SETMASK, reinterpret_cast<WPARAM>(bitmap(40, 40, RGB(255, 255, 255), RGB(0, 0, 0))),
                     reinterpret_cast<LPARAM>(bitmap(40, 40, kDisabled)));
        SendMessageA(b, BTM_SETSTYLE, 0, 0);
        repaint(host);
        return b;
    }
    // Reads 10 pixels below the centre, still well inside the round face.
    COLORREF face_of(HWND b) { return pixel_of(b, 20, 30); }
};

TEST_F(Buttons, MouseClickNotifiesWithTheLabelCopy)
{
    HWND b = make_button();
    SendMessageA(b, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>("Scan"));
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, point(20, 20));
    EXPECT_EQ(GetCapture(), b);
    EXPECT_EQ(face_of(b), kPressed);
    SendMessageA(b, WM_LBUTTONUP, 0, point(20, 20));
    EXPECT_NE(GetCapture(), b);
    // A single note for the whole click: the press and the release don't each send one.
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].wp, 11u);
    ASSERT_NE(notes()[0].lp, 0);
    // The text is read after the click has returned, so the pointer in LPARAM has to stay valid
    // beyond the notification itself.
    EXPECT_STREQ(reinterpret_cast<const char*>(notes()[0].lp), "Scan");
    EXPECT_EQ(face_of(b), kNormal);
}

// Without BTM_SETTEXT there is no text to point to, and LPARAM is 0 while WPARAM still carries the
// id.
TEST_F(Buttons, ClickWithoutLabelNotifiesZero)
{
    HWND b = make_button();
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, point(20, 20));
    SendMessageA(b, WM_LBUTTONUP, 0, point(20, 20));
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0], (Note{11, 0}));
}

// Runs each sequence on the same button, so a pressed state left behind by one case would also
// disturb the next. A click needs both a press and a release on the face, with the capture kept in
// between.
TEST_F(Buttons, MouseSequencesThatDoNotClick)
{
    struct Step {
        UINT msg;
        int x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"down on a transparent corner", {{WM_LBUTTONDOWN, 1, 1}, {WM_LBUTTONUP, 20, 20}}},
        {"release off the face", {{WM_LBUTTONDOWN, 20, 20}, {WM_MOUSEMOVE, 1, 1}, {WM_LBUTTONUP, 1, 1}}},
        {"release outside the client", {{WM_LBUTTONDOWN, 20, 20}, {WM_LBUTTONUP, 80, 20}}},
        {"up without a press", {{WM_LBUTTONUP, 20, 20}}},
        {"capture taken by another window", {{WM_LBUTTONDOWN, 20, 20}, {kLoseCapture, 0, 0}, {WM_LBUTTONUP, 20, 20}}},
        {"cancelled", {{WM_LBUTTONDOWN, 20, 20}, {WM_CANCELMODE, 0, 0}, {WM_LBUTTONUP, 20, 20}}},
    };
    HWND b = make_button();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes().clear();
        for (const auto& s : c.steps) {
            if (s.msg == kLoseCapture) {
                // Taking the capture makes the system send WM_CAPTURECHANGED to the button, which
                // must drop the press; the WM_LBUTTONUP that follows then counts as one without a
                // press.
                SetCapture(host);
                continue;
            }
            SendMessageA(b, s.msg, s.msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, point(s.x, s.y));
        }
        EXPECT_TRUE(notes().empty());
        EXPECT_NE(GetCapture(), b);
        // Gives back the capture that the host holds after the kLoseCapture case, so the next case
        // starts without one.
        ReleaseCapture();
        // Paints what is still invalid, so that the pixel shows the present state and not an
        // earlier one.
        UpdateWindow(b);
        EXPECT_EQ(face_of(b), kNormal);
    }
}

// Moving off the face only lifts the button for as long as the pointer is away. The press itself
// survives, so coming back and releasing still gives exactly one click. The point (100, 20) lies
// outside the 40 pixel client and reaches the button in real use only through the capture.
TEST_F(Buttons, DraggingOffAndBackShowsThePressedFaceAgain)
{
    HWND b = make_button();
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, point(20, 20));
    SendMessageA(b, WM_MOUSEMOVE, MK_LBUTTON, point(100, 20));
    UpdateWindow(b);   // paints without taking pointer input meanwhile
    EXPECT_EQ(face_of(b), kNormal);
    SendMessageA(b, WM_MOUSEMOVE, MK_LBUTTON, point(20, 20));
    EXPECT_EQ(face_of(b), kPressed);
    SendMessageA(b, WM_LBUTTONUP, 0, point(20, 20));
    EXPECT_EQ(notes().size(), 1u);
}

// Space and Enter click within a single WM_CHAR, with no release to wait for and so no capture to
// hold. Other characters notify nothing, though the message still returns 0.
TEST_F(Buttons, KeyboardClicksWithoutCapture)
{
    struct Case {
        WPARAM ch;
        size_t notes;
    } cases[] = {{VK_SPACE, 1}, {VK_RETURN, 1}, {'a', 0}, {VK_TAB, 0}};
    HWND b = make_button();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        notes().clear();
        EXPECT_EQ(SendMessageA(b, WM_CHAR, c.ch, 1), 0);
        EXPECT_EQ(notes().size(), c.notes);
        if (c.notes) {
            EXPECT_EQ(notes()[0], (Note{11, 0}));
        }
        EXPECT_NE(GetCapture(), b);
        // Lets pending messages run first, so the face is read after the button has settled.
        pump();
        EXPECT_EQ(face_of(b), kNormal);
    }
}

// The buddy receives copies of the button's presses.
std::vector<UINT> g_buddy;
// Records presses and releases in the order they arrive. It is a plain function with no access to
// the fixture, hence the global vector. Messages go on to DefWindowProcA, not to the Static
// class's own procedure.
LRESULT CALLBACK buddy_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)
        g_buddy.push_back(m);
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(Buttons, BuddyGetsTheButtonMessages)
{
    HWND b = make_button();
    // The buddy is never shown, as it has no WS_VISIBLE: it only has to receive messages. Being a
    // child of the host, it is destroyed together with it.
    HWND buddy = CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 1, 1, host, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buddy_proc));
    SendMessageA(b, BTM_SETBUDDY, 0, reinterpret_cast<LPARAM>(buddy));
    g_buddy.clear();
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, point(20, 20));
    SendMessageA(b, WM_LBUTTONUP, 0, point(20, 20));
    // A key click must reach the buddy as a press and a release too, so three messages to the
    // button give four entries: two from the mouse and two from the space.
    SendMessageA(b, WM_CHAR, VK_SPACE, 1);
    EXPECT_EQ(g_buddy, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(Buttons, StateAnswersAndDisabledFace)
{
    HWND b = make_button();
    // White is the text colour before any BTM_SETTEXTCOLOR.
    EXPECT_EQ(SendMessageA(b, BTM_GETTEXTCOLOR, 0, 0), static_cast<LRESULT>(RGB(255, 255, 255)));
    SendMessageA(b, BTM_SETTEXTCOLOR, 0, RGB(1, 2, 3));
    EXPECT_EQ(SendMessageA(b, BTM_GETTEXTCOLOR, 0, 0), static_cast<LRESULT>(RGB(1, 2, 3)));
    EXPECT_TRUE(GetWindowLongA(b, GWL_STYLE) & WS_CLIPSIBLINGS);
    EnableWindow(b, FALSE);
    repaint(host);
    // This face came in as the LPARAM of BTM_SETMASK; enabling the button again must bring back
    // the normal one.
    EXPECT_EQ(face_of(b), kDisabled);
    EnableWindow(b, TRUE);
    repaint(host);
    EXPECT_EQ(face_of(b), kNormal);
}

// Drives a check button. The colours stand for other states here: kNormal is the checked face and
// kOther the unchecked one, while kPressed serves for both when pressed.
class CheckButtons : public HostTest {
protected:
    HWND make_check()
    {
        HWND c = make_control(host, CCTL_CLASS_CKBUTTON, 21, 20, 20, 40, 40);
        SendMessageA(c, CKM_SETCHECKEDBITMAPS, reinterpret_cast<WPARAM>(bitmap(40, 40, kNormal)),
                     reinterpret_cast<LPARAM>(bitmap(40, 40, kPressed)));
        SendMessageA(c, CKM_SETUNCHECKEDBITMAPS, reinterpret_cast<WPARAM>(bitmap(40, 40, kOther)),
                     reinterpret_cast<LPARAM>(bitmap(40, 40, kPressed)));
        // The mask is black all over, so it cuts off no corners and a press at (10, 10) counts.
        SendMessageA(c, CKM_SETMASK, reinterpret_cast<WPARAM>(bitmap(40, 40, RGB(0, 0, 0))),
                     reinterpret_cast<LPARAM>(bitmap(40, 40, kDisabled)));
        // The checked state has a disabled face of its own, in a grey that differs from kDisabled,
        // so the two disabled states can be told apart.
        SendMessageA(c, CKM_SETDISABLEDCHECKED, reinterpret_cast<WPARAM>(bitmap(40, 40, RGB(64, 64, 64))), 0);
        return c;
    }
};

// The state changes on the press: no WM_LBUTTONUP is sent, and the capture isn't held afterwards.
// Three rounds from unchecked give 1, 0, 1, and each note carries the state just reached in
// LPARAM.
TEST_F(CheckButtons, ClicksToggleAndNotifyTheNewState)
{
    HWND c = make_check();
    EXPECT_EQ(SendMessageA(c, CKM_GETCHECK, 0, 0), 0);
    for (LPARAM expected : {1, 0, 1}) {
        notes().clear();
        SendMessageA(c, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 10));
        EXPECT_EQ(SendMessageA(c, CKM_GETCHECK, 0, 0), expected);
        ASSERT_EQ(notes().size(), 1u);
        EXPECT_EQ(notes()[0], (Note{21, expected}));
        EXPECT_NE(GetCapture(), c);
    }
}

// Any value other than 1 unchecks, even a nonzero one such as 2 or 0xFFFF. The 1 before each such
// value makes its 0 a real change and not a leftover. The message returns 1 either way.
TEST_F(CheckButtons, SetCheckTakesOnlyOneAsChecked)
{
    struct Case {
        WPARAM value;
        LRESULT checked;
    } cases[] = {{1, 1}, {0, 0}, {1, 1}, {2, 0}, {1, 1}, {0xFFFF, 0}};
    HWND c = make_check();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        EXPECT_EQ(SendMessageA(c, CKM_SETCHECK, k.value, 0), 1);
        EXPECT_EQ(SendMessageA(c, CKM_GETCHECK, 0, 0), k.checked);
    }
    // Setting the state by message notifies nobody; only a click does.
    EXPECT_TRUE(notes().empty());
}

// Covers the four combinations of check and enabled state, each with its own colour, so no mix-up
// between two faces can pass.
TEST_F(CheckButtons, FacesFollowCheckAndEnabledState)
{
    struct Case {
        WPARAM check;
        BOOL enabled;
        COLORREF face;
    } cases[] = {{1, TRUE, kNormal}, {0, TRUE, kOther}, {1, FALSE, RGB(64, 64, 64)}, {0, FALSE, kDisabled}};
    HWND c = make_check();
    for (const auto& k : cases) {
        SendMessageA(c, CKM_SETCHECK, k.check, 0);
        EnableWindow(c, k.enabled);
        repaint(host);
        EXPECT_EQ(pixel_of(c, 20, 30), k.face);
    }
}

// Drives radio buttons that know their group only through RBM_SETNEXT: each holds the next member,
// and an RBM_UNCHECKRING message travels along these links.
class Radios : public HostTest {
protected:
    HWND make_radio(int id, int x)
    {
        HWND r = make_control(host, CCTL_CLASS_RADIOBTN, id, x, 20, 40, 40);
        SendMessageA(r, RBM_SETBITMAPS, reinterpret_cast<WPARAM>(bitmap(40, 40, kNormal)),
                     reinterpret_cast<LPARAM>(bitmap(40, 40, kOther)));
        SendMessageA(r, RBM_SETMASK, reinterpret_cast<WPARAM>(bitmap(40, 40, RGB(0, 0, 0))),
                     reinterpret_cast<LPARAM>(bitmap(40, 40, kPressed)));
        // Only the unchecked disabled face is given; the zero LPARAM leaves the checked one
        // without a face of its own.
        SendMessageA(r, RBM_SETDISABLED, reinterpret_cast<WPARAM>(bitmap(40, 40, kDisabled)), 0);
        return r;
    }
    // Links each member to the following one and the last back to the first: for a, b, c that is a
    // to b, b to c and, as (2 + 1) % 3 is 0, c to a. A single member would point to itself.
    void ring(std::vector<HWND> members)
    {
        for (size_t i = 0; i < members.size(); ++i)
            SendMessageA(members[i], RBM_SETNEXT, 0, reinterpret_cast<LPARAM>(members[(i + 1) % members.size()]));
    }
    // Returns the check states in the order given, so one comparison covers the whole group.
    std::vector<LRESULT> checks(std::initializer_list<HWND> members)
    {
        std::vector<LRESULT> out;
        for (HWND m : members)
            out.push_back(SendMessageA(m, RBM_GETCHECK, 0, 0));
        return out;
    }
};

TEST_F(Radios, ClickInARingChecksOneAndNotifiesOnlyForIt)
{
    HWND a = make_radio(31, 10), b = make_radio(32, 60), c = make_radio(33, 110);
    ring({a, b, c});
    SendMessageA(b, RBM_SETCHECK, 1, 0);
    EXPECT_EQ(checks({a, b, c}), (std::vector<LRESULT>{0, 1, 0}));
    // Checking by message moves the check without a notification, so the note expected below can
    // only come from the click.
    EXPECT_TRUE(notes().empty());
    SendMessageA(c, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 10));
    EXPECT_EQ(GetCapture(), c);
    SendMessageA(c, WM_LBUTTONUP, 0, point(10, 10));
    EXPECT_NE(GetCapture(), c);
    // Unlike the check button, a radio takes its check from a full click, holding the capture
    // between press and release.
    EXPECT_EQ(checks({a, b, c}), (std::vector<LRESULT>{0, 0, 1}));
    ASSERT_EQ(notes().size(), 1u);
    // LPARAM is the handle of the radio that was clicked. The one that lost its check, b, sends
    // nothing.
    EXPECT_EQ(notes()[0], (Note{33, reinterpret_cast<LPARAM>(c)}));
    // a click on the checked one does nothing
    notes().clear();
    SendMessageA(c, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 10));
    SendMessageA(c, WM_LBUTTONUP, 0, point(10, 10));
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(checks({a, b, c}), (std::vector<LRESULT>{0, 0, 1}));
}

TEST_F(Radios, PressDraggedOffOrCancelledLeavesTheRingAlone)
{
    HWND a = make_radio(31, 10), b = make_radio(32, 60);
    ring({a, b});
    SendMessageA(a, RBM_SETCHECK, 1, 0);
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 10));
    SendMessageA(b, WM_MOUSEMOVE, MK_LBUTTON, point(100, 10));
    // Asked while the button is still down, to show that the press alone hasn't moved the check.
    EXPECT_EQ(SendMessageA(b, RBM_GETCHECK, 0, 0), 0);
    SendMessageA(b, WM_LBUTTONUP, 0, point(100, 10));
    EXPECT_EQ(checks({a, b}), (std::vector<LRESULT>{1, 0}));
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 10));
    // The second press ends by WM_CANCELMODE in place of a release; it must give up the capture
    // and leave a checked.
    EXPECT_EQ(SendMessageA(b, WM_CANCELMODE, 0, 0), 0);
    EXPECT_NE(GetCapture(), b);
    EXPECT_EQ(checks({a, b}), (std::vector<LRESULT>{1, 0}));
    EXPECT_TRUE(notes().empty());
}

TEST_F(Radios, LostCaptureLeavesTheRingAlone)
{
    HWND a = make_radio(31, 10), b = make_radio(32, 60);
    ring({a, b});
    SendMessageA(a, RBM_SETCHECK, 1, 0);
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 10));
    // The host takes the capture and lets it go again, so at the release nobody holds it. The
    // radio must have forgotten its press by then.
    SetCapture(host);
    ReleaseCapture();
    SendMessageA(b, WM_LBUTTONUP, 0, point(10, 10));
    EXPECT_EQ(checks({a, b}), (std::vector<LRESULT>{1, 0}));
    EXPECT_TRUE(notes().empty());
}

int g_unchecks;
// Sees each message sent on this thread before the window procedure does, including those the
// radios send one another, and so counts the steps of a walk from outside.
LRESULT CALLBACK count_unchecks(int code, WPARAM wp, LPARAM lp)
{
    if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(lp)->message == RBM_UNCHECKRING)
        ++g_unchecks;
    return CallNextHookEx(nullptr, code, wp, lp);
}

// A ring that never comes back to the sender ends all the same, after a
// bounded walk rather than at the end of the stack.
TEST_F(Radios, MalformedRingWalkIsBounded)
{
    g_unchecks = 0;
    // The hook covers this thread only and its procedure is in this program, so no module handle
    // is needed.
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, count_unchecks, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    HWND a = make_radio(31, 10), b = make_radio(32, 60), c = make_radio(33, 110);
    SendMessageA(a, RBM_SETNEXT, 0, reinterpret_cast<LPARAM>(b));
    SendMessageA(b, RBM_SETNEXT, 0, reinterpret_cast<LPARAM>(c));
    // The links now run a, b, c, b, c and so on, so a walk started by a never meets a again and
    // has to end by its own limit.
    SendMessageA(c, RBM_SETNEXT, 0, reinterpret_cast<LPARAM>(b));   // misses a
    SendMessageA(b, RBM_SETCHECK, 1, 0);
    EXPECT_EQ(SendMessageA(a, RBM_SETCHECK, 1, 0), 1);
    // The cut-off walk has still done its work: b lost its check and a has one.
    EXPECT_EQ(checks({a, b, c}), (std::vector<LRESULT>{1, 0, 0}));
    // a button that is its own next
    SendMessageA(c, RBM_SETNEXT, 0, reinterpret_cast<LPARAM>(c));
    // Names a as the originator, which c never reaches because its next is c itself.
    EXPECT_EQ(SendMessageA(c, RBM_UNCHECKRING, 0, reinterpret_cast<LPARAM>(a)), 1);
    // No ASSERT stands between setting the hook and this line, so a failed check can't return
    // early and leave the hook in place.
    UnhookWindowsHookEx(hook);
    // Both walks are counted together, the message sent by hand included. More than 2 shows that
    // the radios really pass it on, and at most 2 + 2 * 33 = 68 shows that they stop.
    EXPECT_GT(g_unchecks, 2);
    EXPECT_LE(g_unchecks, 2 + 2 * 33);
}

// Without RBM_SETNEXT a radio has nobody to uncheck, so two of them can be checked at once. A
// value of 2 unchecks, as with the check button.
TEST_F(Radios, SetCheckWithoutNextOnlyChecksItself)
{
    HWND a = make_radio(31, 10), b = make_radio(32, 60);
    SendMessageA(a, RBM_SETCHECK, 1, 0);
    SendMessageA(b, RBM_SETCHECK, 1, 0);
    EXPECT_EQ(checks({a, b}), (std::vector<LRESULT>{1, 1}));
    SendMessageA(b, RBM_SETCHECK, 2, 0);
    EXPECT_EQ(checks({a, b}), (std::vector<LRESULT>{1, 0}));
}

TEST_F(Radios, UncheckRingStopsAtItsOriginator)
{
    HWND a = make_radio(31, 10), b = make_radio(32, 60), c = make_radio(33, 110);
    ring({a, b, c});
    SendMessageA(a, RBM_SETCHECK, 1, 0);
    SendMessageA(c, RBM_SETCHECK, 1, 0);   // unchecks a and b, and comes back to c
    EXPECT_EQ(checks({a, b, c}), (std::vector<LRESULT>{0, 0, 1}));
    // Sent straight to a, with c named as the originator: the walk passes a and b and stops at c,
    // which keeps its check.
    EXPECT_EQ(SendMessageA(a, RBM_UNCHECKRING, 0, reinterpret_cast<LPARAM>(c)), 1);
    EXPECT_EQ(checks({a, b, c}), (std::vector<LRESULT>{0, 0, 1}));
}

// make_radio has already given a disabled face, so the second RBM_SETDISABLED must change nothing;
// had it been taken, the pixel would be kOther.
TEST_F(Radios, SecondDisabledFaceIsIgnored)
{
    HWND a = make_radio(31, 10);
    SendMessageA(a, RBM_SETDISABLED, reinterpret_cast<WPARAM>(bitmap(40, 40, kOther)), 0);
    EnableWindow(a, FALSE);
    repaint(host);
    EXPECT_EQ(pixel_of(a, 20, 30), kDisabled);
    // a checked disabled button without its own face uses the unchecked one
    SendMessageA(a, RBM_SETCHECK, 1, 0);
    repaint(host);
    EXPECT_EQ(pixel_of(a, 20, 30), kDisabled);
}

} // namespace
