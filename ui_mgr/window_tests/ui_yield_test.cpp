// The progress callback of a long operation, in the test's own process:
// the interface's window is started here, and the callback is called as
// the operation manager calls it while a scan runs.  It keeps the window's
// messages going, Esc is ignored while the operation runs, Alt+C presses
// Cancel and stops it; once idle, Esc closes the window.
#include "ui_fixture.h"

#include "cctl.h"

namespace {

using StartFn = BOOL(WINAPI*)(BYTE, void*, WORD);
using HandleFn = void(WINAPI*)(MSG*);

constexpr DWORD kFileSourceId = 0x46494C45;

class Yield : public uitest::Ui {
protected:
    void SetUp() override
    {
        Ui::SetUp();
        if (HasFatalFailure())
            return;
        OSU_DEVICE_RECORD file{};
        file.deviceId = kFileSourceId;
        std::snprintf(file.driverFile, sizeof file.driverFile, "VLS_FILE.DRV");
        std::snprintf(file.deviceName, sizeof file.deviceName, "File");
        write(CFG_FILE_SCANNER, file);
        write(CFG_DEVICE_TABLE, CFG_DEVICE_TABLE_RECORD{});
        write(CFG_CONFIGURED, BYTE{1});
        write(CFG_PARALLEL_SCANNER, LONG{-1});
        auto start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "UI_DllStart")));
        handle_ = reinterpret_cast<HandleFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "UI_HandleMessage")));
        ASSERT_TRUE(start && handle_ && h_->yieldCallback);
        ASSERT_TRUE(start(0, nullptr, 0)) << "the window of the interface";
        main_ = ui().mainWindow;
        ASSERT_NE(main_, nullptr);
        pump(200);
    }

    void TearDown() override
    {
        if (main_ && IsWindow(main_))
            DestroyWindow(main_);
        pump(100);
        Ui::TearDown();
    }

    // the host's loop for a while, or until the window is gone
    void pump(DWORD ms)
    {
        const DWORD start = GetTickCount();
        MSG m;
        while (GetTickCount() - start < ms && IsWindow(main_)) {
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                handle_(&m);
            Sleep(10);
        }
    }

    static void alt_down(bool down)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_MENU] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    }

    HandleFn handle_ = nullptr;
    HWND main_ = nullptr;
};

TEST_F(Yield, EscIgnoredWhileBusyAltCCancelsEscClosesWhenIdle)
{
    HWND cancelButton = GetDlgItem(main_, 1018);
    ASSERT_NE(cancelButton, nullptr);
    // an operation runs: busy, Cancel live
    ui().busy = 1;
    ui().idle = 0;
    ui().cancel = 0;
    EnableWindow(cancelButton, TRUE);

    // nothing waiting: the operation goes on; stage 4 asks for a repaint
    EXPECT_EQ(h_->yieldCallback(0, 0x0432, 0), 1);
    EXPECT_EQ(ui().progressStage, 4);
    EXPECT_EQ(ui().repaintPending, 1);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(main_, 1050))) << "the gauge shows the progress";

    // Esc while the scan runs is ignored, the window's messages still go round
    PostMessageA(main_, WM_COMMAND, 2, 0);
    PostMessageA(main_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("ignored")); // a posted text is not kept
    EXPECT_EQ(h_->yieldCallback(0, 50, 0), 1);
    EXPECT_TRUE(IsWindow(main_));
    EXPECT_EQ(ui().busy, 1);
    MSG left;
    EXPECT_FALSE(PeekMessageA(&left, main_, 0, 0, PM_NOREMOVE)) << "the window's queue was emptied";

    // Alt+C presses Cancel: the callback answers stop
    alt_down(true);
    PostMessageA(main_, WM_SYSKEYDOWN, 'C', 0x20000001);
    const BYTE go = h_->yieldCallback(0, 60, 0);
    alt_down(false);
    EXPECT_EQ(go, 0);
    EXPECT_EQ(ui().cancel, 1);
    EXPECT_EQ(ui().busy, 0);
    EXPECT_EQ(ui().progressStage, -1);
    EXPECT_FALSE(IsWindowEnabled(cancelButton));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main_, 1050))) << "the gauge is hidden";

    // the device itself asks to stop (flags 1): the same as Cancel, but
    // not the user's
    ui().busy = 1;
    ui().cancel = 0;
    EnableWindow(cancelButton, TRUE);
    EXPECT_EQ(h_->yieldCallback(0, 70, 1), 0);
    EXPECT_EQ(ui().cancel, 1);
    EXPECT_EQ(h_->module->userCancelled, 0);

    // idle again: Esc closes the window
    ui().busy = 0;
    ui().cancel = 0;
    ui().idle = 1;
    PostMessageA(main_, WM_COMMAND, 2, 0);
    pump(5000);
    EXPECT_FALSE(IsWindow(main_)) << "Esc when idle closes the window";
}

} // namespace
