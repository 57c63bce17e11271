// Routing of the host's messages and the 500 ms timer: a space or return
// reaches its control once, the TWAIN host's messages are claimed only for
// the interface's window, and the scanner-button poll runs only at the
// outermost level and never while an operation runs.
#include "ui_fixture.h"

#include "cctl.h"
#include "ui_driver.h"

namespace {

using uitest::Ui;

using HandleFn = void(WINAPI*)(MSG*);
using ClaimFn = BOOL(WINAPI*)(MSG*);

// A top-level window and children that count the keys they receive.
class Windows : public Ui {
protected:
    // A failed assertion in the base SetUp ends only that function, so the check after it keeps
    // this one from using lib_. The key counter is static and carries over between tests, hence
    // the reset at the end.
    void SetUp() override
    {
        Ui::SetUp();
        if (HasFatalFailure())
            return;
        handle_ = reinterpret_cast<HandleFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "UI_HandleMessage")));
        claim_ = reinterpret_cast<ClaimFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "TWAIN_HandleMessage")));
        ASSERT_TRUE(handle_ && claim_);
        WNDCLASSA wc{};
        wc.lpfnWndProc = counting_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "UiRouteCounter";
        // Nothing unregisters the class, so a later test in the same process fails here and goes
        // on with the first registration. The window handles asserted below show whether the class
        // is usable.
        RegisterClassA(&wc);
        top_ = CreateWindowA("UiRouteCounter", "top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                             wc.hInstance, nullptr);
        child_ = CreateWindowA("UiRouteCounter", "child", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 50, 20, top_,
                               reinterpret_cast<HMENU>(1006), wc.hInstance, nullptr);
        other_ = CreateWindowA("UiRouteCounter", "other", WS_POPUP | WS_VISIBLE, 300, 0, 50, 50, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_TRUE(top_ && child_ && other_);
        keys_ = 0;
    }
    void TearDown() override
    {
        for (HWND w : {other_, top_})
            if (w)
                DestroyWindow(w);
        ui().mainWindow = nullptr;
        Ui::TearDown();
    }

    // Serves all three windows, so keys_ tells how many key messages arrived but not where.
    static LRESULT CALLBACK counting_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        if (m == WM_KEYDOWN || m == WM_CHAR)
            ++keys_;
        // This answer makes the dialog manager leave every key to the control, so a Return routed
        // through IsDialogMessage would still arrive and be counted.
        if (m == WM_GETDLGCODE)
            return DLGC_WANTALLKEYS;
        return DefWindowProcA(w, m, wp, lp);
    }

    MSG message_for(HWND w, UINT m, WPARAM key)
    {
        MSG msg{};
        msg.hwnd = w;
        msg.message = m;
        msg.wParam = key;
        msg.lParam = 1;
        return msg;
    }

    HandleFn handle_ = nullptr;
    ClaimFn claim_ = nullptr;
    HWND top_ = nullptr, child_ = nullptr, other_ = nullptr;
    static inline int keys_ = 0;
};

// Runs each key with the interface idle and busy and expects exactly one delivery: 0 would mean
// the key was swallowed, 2 that it was handed to the control and then dispatched again.
TEST_F(Windows, SpaceAndReturnReachTheControlOnce)
{
    ui().mainWindow = top_;
    for (WPARAM key : {WPARAM{VK_SPACE}, WPARAM{VK_RETURN}}) {
        for (WORD busy : {WORD{0}, WORD{1}}) {
            ui().busy = busy;
            keys_ = 0;
            MSG m = message_for(child_, WM_KEYDOWN, key);
            handle_(&m);
            EXPECT_EQ(keys_, 1) << "key " << key << " busy " << busy;
        }
    }
    // busy is still 1 from the last round, so the letter is tried in the busy state.
    keys_ = 0;
    MSG m = message_for(child_, WM_KEYDOWN, 'A');
    handle_(&m);
    EXPECT_EQ(keys_, 1) << "other keys go their usual way";
}

// A claimed message has been delivered as well, while a refused one must not be, since the host
// would then dispatch it a second time. So keys_ goes 0, 1, 1 along the answers FALSE, TRUE,
// FALSE.
TEST_F(Windows, TwainHostMessagesAreClaimedOnlyForTheWindow)
{
    MSG toChild = message_for(child_, WM_KEYDOWN, 'B');
    MSG toOther = message_for(other_, WM_KEYDOWN, 'B');
    EXPECT_FALSE(claim_(&toChild)) << "no window yet";
    EXPECT_EQ(keys_, 0);
    h_->setHandlers(nullptr, nullptr, top_);
    ui().mainWindow = top_;
    EXPECT_TRUE(claim_(&toChild));
    EXPECT_EQ(keys_, 1);
    EXPECT_FALSE(claim_(&toOther));
    EXPECT_EQ(keys_, 1) << "a foreign message is left alone";
    // mainWindow still holds top_ here, so the refusal that follows comes from clearing the TWAIN
    // window alone.
    h_->setHandlers(nullptr, nullptr, nullptr);
    EXPECT_FALSE(claim_(&toChild));
}

int VLSAPI notify(DWORD message)
{
    static DWORD last;
    last = message;
    return static_cast<int>(last);
}

// The handler and window values are made-up numbers, fit only to be stored and compared.
// setHandlers treats its arguments differently: a null handler keeps the one held, but the window
// is taken as given, null included.
TEST_F(Ui, HandlersAndTheNotifyCallback)
{
    EXPECT_FALSE(h_->notifySource(0x101)) << "no callback held";
    h_->module->notifyCallback = notify;
    EXPECT_TRUE(h_->notifySource(0x101));
    auto triplets = reinterpret_cast<UI_TRIPLET_HANDLER>(0x1234);
    auto requests = reinterpret_cast<UI_REQUEST_HANDLER>(0x5678);
    h_->setHandlers(triplets, requests, nullptr);
    h_->setHandlers(nullptr, nullptr, reinterpret_cast<HWND>(0x42));
    EXPECT_EQ(h_->module->tripletHandler, reinterpret_cast<void*>(triplets)) << "a missing handler keeps the held one";
    EXPECT_EQ(h_->module->requestHandler, reinterpret_cast<void*>(requests));
    EXPECT_EQ(h_->module->twainWindow, reinterpret_cast<HWND>(0x42));
    h_->clearHandlers();
    EXPECT_EQ(h_->module->tripletHandler, nullptr);
    EXPECT_EQ(h_->module->notifyCallback, nullptr);
    EXPECT_FALSE(h_->notifySource(0x101));
    h_->setHandlers(nullptr, nullptr, nullptr);
}

// Each buffer starts with "old", so untouched content would show. The four-byte buffer leaves room
// for three characters and the zero, and an id without a text must give an empty string.
TEST_F(Ui, LoadMessageFillsOrEmptiesTheBuffer)
{
    char buf[64] = "old";
    h_->loadMessage(207, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), text(207));
    char small[4] = "old";
    h_->loadMessage(209, small, sizeof small);
    EXPECT_LT(std::strlen(small), sizeof small) << "cut to the buffer";
    char missing[16] = "old";
    h_->loadMessage(65000, missing, sizeof missing);
    EXPECT_STREQ(missing, "");
}

// ---- the life cycle ----

TEST_F(Ui, TwoStartsInOneProcessEachOpenAndCloseTheWindow)
{
    using StartFn = BOOL(WINAPI*)(BYTE, UI_NOTIFY_CALLBACK, WORD);
    using StopFn = void(WINAPI*)();
    auto start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "UI_DllStart")));
    auto stop = reinterpret_cast<StopFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "UI_DllStop")));
    auto handle = reinterpret_cast<HandleFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "UI_HandleMessage")));
    ASSERT_TRUE(start && stop && handle);
    write(CFG_DEVICE_TABLE, CFG_DEVICE_TABLE_RECORD{});
    write(CFG_CONFIGURED, BYTE{1});
    write(CFG_PARALLEL_SCANNER, LONG{-1});
    h_->terminate(); // the start opens the text itself

    // The second round starts on what the first left behind. The 5 put into zoomDepth in round 0
    // is what the zero check of round 1 would find if the start did not clear the record.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(start(UI_MODE_STANDALONE, nullptr, 7));
        HWND w = ui().mainWindow;
        ASSERT_NE(w, nullptr);
        vlstest::ui::PictureOnFailure keep(w, "ui_two_starts");
        char cls[64] = "";
        GetClassNameA(w, cls, sizeof cls);
        EXPECT_STREQ(cls, UI_MAIN_WINDOW_CLASS);
        EXPECT_EQ(ui().deviceIndex, 0) << "stand-alone starts with row 0";
        EXPECT_EQ(ui().zoomDepth, 0) << "a start works on a zeroed record";
        EXPECT_EQ(ui().idle, 1);
        EXPECT_NE(ui().session, 0u);
        EXPECT_NE(h_->module->pollTimer, 0u);
        ui().zoomDepth = 5;

        PostMessageA(w, WM_COMMAND, CMD_EXIT, 0);
        MSG m;
        int quit = -1;
        // GetMessageA returns 0 for WM_QUIT and leaves the exit code in wParam, which is read
        // after the loop. Without a posted quit the test would wait here for ever.
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            handle(&m);
        quit = static_cast<int>(m.wParam);
        EXPECT_EQ(quit, 0) << "the window's end posts the quit";
        EXPECT_FALSE(IsWindow(w));
        stop();
        EXPECT_EQ(ui().textHandle, OSU_NO_TEXT) << "the text is released";
    }
    CFG_UI_PREFERENCES_RECORD written{};
    EXPECT_EQ(read_(CFG_UI_PREFERENCES, &written, sizeof written, nullptr), 0u) << "Exit wrote the preferences";
    h_ = nullptr; // stopped already
}

// ---- the timer ----

class Timer : public Ui {
protected:
    // The order matters: the control library is loaded before the radio buttons are created, and
    // the scanner records are written and read before openSession opens the persistent device. The
    // log is cleared last so that polls() starts at zero.
    void SetUp() override
    {
        Ui::SetUp();
        if (HasFatalFailure())
            return;
        ctrl_ = LoadLibraryA("VLS_CTRL.DLL");
        ASSERT_NE(ctrl_, nullptr);
        window_ = CreateWindowA("STATIC", "poll", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                nullptr);
        for (int id : {IDC_PREVIEW_ON_INSERT, IDC_SCAN_ON_INSERT})
            CreateWindowA(CCTL_CLASS_RADIOBTN, "", WS_CHILD | WS_VISIBLE, 0, id == IDC_SCAN_ON_INSERT ? 30 : 0, 80, 20,
                          window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        ASSERT_NE(GetDlgItem(window_, IDC_SCAN_ON_INSERT), nullptr);
        // Checks only one of the pair. The poll needs the two to differ, so the tests that expect
        // a poll rest on this.
        SendDlgItemMessageA(window_, IDC_PREVIEW_ON_INSERT, RBM_SETCHECK, 1, 0);
        ui().mainWindow = window_;

        write_scanners(1);
        write(CFG_PARALLEL_SCANNER, LONG{0});
        h_->readRecords();
        ASSERT_TRUE(h_->openSession());
        ASSERT_NE(ui().persistentDevice, 0u);
        drv_.clear_log();
    }
    // The windows are destroyed before the control library is freed, because the radio buttons
    // still need their window procedure while they go.
    void TearDown() override
    {
        if (window_)
            DestroyWindow(window_);
        ui().mainWindow = nullptr;
        Ui::TearDown();
        if (ctrl_)
            FreeLibrary(ctrl_);
    }
    size_t polls() const { return count_of(SSD_COMMAND); }

    HMODULE ctrl_ = nullptr;
    HWND window_ = nullptr;
};

// pollState is both switch and depth: 0 is off, 1 is on with no procedure running, 2 is the
// outermost procedure, 3 a nested one. The steps go 1, 2, 3, 2, 1, and the extra leave stays at 1,
// because 0 would switch the poll off.
TEST_F(Timer, PollsAtTheOutermostLevelOnly)
{
    ui().pollState = 1;
    h_->enterProc(); // the timer message itself
    EXPECT_EQ(ui().pollState, 2);
    h_->onTimer(window_, UI_POLL_TIMER_ID);
    EXPECT_EQ(polls(), 1u);

    h_->enterProc(); // a box shown by a handler pumps the timer
    EXPECT_EQ(ui().pollState, 3);
    h_->onTimer(window_, UI_POLL_TIMER_ID);
    EXPECT_EQ(polls(), 1u) << "nested: no poll";
    h_->leaveProc();
    h_->leaveProc();
    EXPECT_EQ(ui().pollState, 1);
    h_->leaveProc();
    EXPECT_EQ(ui().pollState, 1) << "the count never drops below on";
}

TEST_F(Timer, NothingWhileBusyOrWithBothChoicesAlike)
{
    // This is the state in which a poll would otherwise be sent, so only the condition under test
    // can hold it back.
    ui().pollState = 2;
    ui().busy = 1;
    h_->onTimer(window_, UI_POLL_TIMER_ID);
    EXPECT_EQ(polls(), 0u) << "busy";
    ui().busy = 0;
    SendDlgItemMessageA(window_, IDC_SCAN_ON_INSERT, RBM_SETCHECK, 1, 0);
    const bool both = SendDlgItemMessageA(window_, IDC_PREVIEW_ON_INSERT, RBM_GETCHECK, 0, 0) ==
                      SendDlgItemMessageA(window_, IDC_SCAN_ON_INSERT, RBM_GETCHECK, 0, 0);
    ASSERT_TRUE(both) << "the radio pair is checked alike";
    h_->onTimer(window_, UI_POLL_TIMER_ID);
    EXPECT_EQ(polls(), 0u) << "both alike";
}

// The reconnection after a print job: the driver's answer decides whether
// command 1413 ends it now, after a box, or at a later tick.
struct ConnectCase {
    const char* what;
    OSU_ERROR_WORD answer;
    // Whether CMD_JOB_END must be waiting in the window's queue after one tick.
    bool posted;
    size_t boxes;
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.what; }

class Connect : public Timer, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(Connect, EndsTheReconnectionOrTriesAgain)
{
    const ConnectCase& c = GetParam();
    if (c.answer)
        drv_.refuse(SSD_COMMAND, c.answer);
    // the driver reads its script when the device opens
    ASSERT_TRUE(h_->closePersistentDevice());
    ASSERT_EQ(h_->openPersistentDevice(), 0u);
    ASSERT_NE(ui().persistentDevice, 0u);
    // Turns the reconnection on while pollState 0 keeps the button poll off, so what the tick does
    // comes from connectPoll.
    ui().connectPoll = 1;
    ui().pollState = 0;
    MSG m;
    // Removes older commands, which the check after the tick could take for the one it posts.
    while (PeekMessageA(&m, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    }
    const size_t before = boxes_now();
    h_->onTimer(window_, UI_POLL_TIMER_ID);
    const bool posted = PeekMessageA(&m, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE) && LOWORD(m.wParam) == CMD_JOB_END;
    EXPECT_EQ(posted, c.posted);
    EXPECT_EQ(boxes_since(before, c.boxes ? 2000 : 300).size(), c.boxes);
}

// The two port errors give neither a command nor a box, which leaves the reconnection for a later
// tick. The last error, 0x80040000, shows one box and ends it all the same.
INSTANTIATE_TEST_SUITE_P(Answers, Connect,
                         ::testing::Values(ConnectCase{"connected", 0, true, 0},
                                           ConnectCase{"port busy", 0x80220000, false, 0},
                                           ConnectCase{"port cannot be opened", 0x80230000, false, 0},
                                           ConnectCase{"another error", 0x80040000, true, 1}));

// enterProc counts only from 1 upwards. If it raised 0 as well, entering a procedure would switch
// the poll on by itself.
TEST_F(Timer, PollOffWithoutThePersistentScanner)
{
    ui().pollState = 0;
    h_->enterProc();
    EXPECT_EQ(ui().pollState, 0);
    h_->onTimer(window_, UI_POLL_TIMER_ID);
    EXPECT_EQ(polls(), 0u);
}

} // namespace
