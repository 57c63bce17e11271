// The progress callback of a long operation, in the test's own process:
// the interface's window is started here, and the callback is called as
// the operation manager calls it while a scan runs.  It keeps the window's
// messages going, Esc is ignored while the operation runs, Alt+C presses
// Cancel and stops it; once idle, Esc closes the window.  The menu's items
// follow the image and the source.
#include "ui_fixture.h"

#include "cctl.h"
#include "ui_ids.h"
#include "vls_bmp.h"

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
    EXPECT_EQ(h_->yieldCallback(0, 50, 0), 1);
    EXPECT_TRUE(IsWindow(main_));
    EXPECT_EQ(ui().busy, 1);
    MSG left;
    EXPECT_FALSE(PeekMessageA(&left, main_, WM_COMMAND, WM_COMMAND, PM_NOREMOVE)) << "the command was taken";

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

// the state of each item of the pop-ups after WM_INITMENUPOPUP
struct MenuStates {
    HMENU menu = nullptr;
    explicit MenuStates(HINSTANCE library) : menu(LoadMenuA(library, MAKEINTRESOURCEA(IDM_MAIN))) {}
    ~MenuStates()
    {
        if (menu)
            DestroyMenu(menu);
    }
    // the pop-ups of the one pop-up as the window prepares them
    void prepare(HWND window) const
    {
        HMENU top = GetSubMenu(menu, 0);
        SendMessageA(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        for (int i = 0; i < GetMenuItemCount(top); ++i)
            if (HMENU sub = GetSubMenu(top, i))
                SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(i, FALSE));
        SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(top), MAKELPARAM(0, FALSE));
    }
    bool enabled(UINT id) const
    {
        return (GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
    }
    std::string text(UINT id) const
    {
        char buf[128] = "";
        GetMenuStringA(menu, id, buf, sizeof buf, MF_BYCOMMAND);
        return buf;
    }
};

TEST_F(Yield, MenuItemsFollowTheImageAndTheSource)
{
    MenuStates m(lib_);
    ASSERT_NE(m.menu, nullptr);
    m.prepare(main_);
    // the captions come from the message file
    EXPECT_EQ(m.text(CMD_UNDO_LAST), text(473));
    EXPECT_EQ(m.text(CMD_EXIT), text(507));
    // no source, no image
    for (UINT id : {CMD_UNDO_LAST, CMD_UNDO_ALL, CMD_CLOSE, CMD_SAVE, CMD_SAVE_AS, CMD_FAX, CMD_PRINT, CMD_COPY,
                    CMD_SETTINGS})
        EXPECT_FALSE(m.enabled(id)) << id;
    EXPECT_TRUE(m.enabled(CMD_OPEN));
    EXPECT_TRUE(m.enabled(CMD_EXIT));

    // the file source with a grey page
    const std::string page = tmp_.file("page.bmp");
    vlstest::write_grey_bmp(page, 120, 160, 75, [](LONG x, LONG y) { return static_cast<BYTE>((x + y) & 0xFF); });
    ui().sourceKind = UI_SOURCE_FILE;
    std::snprintf(ui().filePath, sizeof ui().filePath, "%s", page.c_str());
    ASSERT_TRUE(h_->openSource());
    ASSERT_TRUE(h_->readCapabilities());
    ASSERT_TRUE(h_->setScanArea());
    ASSERT_TRUE(h_->scanImage());
    ASSERT_NE(ui().image, 0u);
    m.prepare(main_);
    for (UINT id : {CMD_CLOSE, CMD_SAVE, CMD_SAVE_AS, CMD_FAX, CMD_PRINT})
        EXPECT_TRUE(m.enabled(id)) << id;
    EXPECT_FALSE(m.enabled(CMD_UNDO_LAST)) << "nothing to undo yet";
    EXPECT_FALSE(m.enabled(CMD_SETTINGS)) << "no settings for the file source";
    EXPECT_EQ(m.enabled(CMD_SHARPEN), ui().imageType != UI_TYPE_BW && ui().imageType != UI_TYPE_TEXT);
    h_->releaseImage();
    m.prepare(main_);
    EXPECT_FALSE(m.enabled(CMD_CLOSE));
    EXPECT_TRUE(h_->closeSourceAndReset());
}

} // namespace
