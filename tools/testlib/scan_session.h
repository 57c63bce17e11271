// The stand-alone scanning program over a configuration store of the
// test's own, with the file source as its only device: the store is
// written before the program starts, and the program's Open dialog shows
// it a page.  The program takes the single-instance registration and the
// store is the prefix's, so tests built on this run alone in their prefix.
// Needs ui_mgr in the include path (the window's command and control ids).
#ifndef SCAN_SESSION_H
#define SCAN_SESSION_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "cctl.h"
#include "cfg_records.h"
#include "osu.h"
#include "ui_driver.h"
#include "ui_ids.h"
#include "vls_test.h"

namespace vlstest {
namespace ui {

constexpr char kScanClass[] = "VLPT_WCC_VELLOMAR";
constexpr DWORD kFileSourceId = 0x46494C45;

// What a process has open, its windows with their controls' texts, and the
// boxes answered for it: printed when a wait for the window fails.
inline void print_open(DWORD pid)
{
    for (HWND w : windows_of(nullptr, pid)) {
        std::string texts;
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            texts += "[" + text_of(c) + "]";
        std::printf("open: '%s' %s\n", text_of(w).c_str(), texts.c_str());
    }
    for (const Box& b : boxes_of(pid))
        std::printf("box: %s: %s\n", b.caption.c_str(), b.text.c_str());
}

// The scanning window idle: enabled, its Preview button too; what is open
// otherwise is printed.
inline bool idle(HWND main, DWORD waitMs = 30000)
{
    if (wait_for([&] { return item_enabled(main, IDC_PREVIEW_BTN) && IsWindowEnabled(main); }, waitMs))
        return true;
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    print_open(pid);
    return false;
}

// The frame's width and height in inches as the size fields show them,
// once they have stopped changing.
inline std::pair<double, double> frame_fields(HWND main)
{
    const double per = item_text(main, IDC_UNITS_COMBO) == "inches" ? 1.0 : 2.54;
    std::pair<double, double> last{-1, -1};
    wait_for(
        [&] {
            const std::pair<double, double> now{std::atof(item_text(main, IDC_WIDTH_EDIT).c_str()) / per,
                                                std::atof(item_text(main, IDC_HEIGHT_EDIT).c_str()) / per};
            const bool settled = now == last && now.first > 0;
            last = now;
            return settled;
        },
        10000, 300);
    return last;
}

// A click into the scale's field, its text selected and the value typed,
// as a user does; the next command takes it.
inline bool type_scale(HWND main, int scale)
{
    HWND spin = GetDlgItem(main, IDC_SCALE_SPIN);
    HWND field = reinterpret_cast<HWND>(SendMessageA(spin, SPM_GETEDIT, 0, 0));
    if (!field) {
        ADD_FAILURE() << "no field in the scale";
        return false;
    }
    SetForegroundWindow(main);
    PostMessageA(field, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageA(field, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    PostMessageA(field, EM_SETSEL, 0, -1);
    const std::string digits = std::to_string(scale);
    for (char ch : digits)
        PostMessageA(field, WM_CHAR, static_cast<WPARAM>(ch), 1);
    // the typed value waits in the field (asking the spin for its value
    // would take that edit as read)
    const bool typed = wait_for(
        [&] { return text_of(field) == digits && SendMessageA(spin, SPM_GETMODIFIED, 0, 0) != 0; }, 5000);
    EXPECT_TRUE(typed) << "field '" << text_of(field) << "'";
    return typed;
}

// Exit, and the program's end with 0.
inline void leave(HWND main, Child& app)
{
    post_command(main, CMD_EXIT);
    const ChildResult r = app.finish(30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << r.out;
}

// The preview's client area within a picture of the main window.
inline RECT preview_in(HWND main)
{
    HWND preview = GetDlgItem(main, IDC_PREVIEW);
    RECT w{}, c{};
    GetWindowRect(main, &w);
    GetClientRect(preview, &c);
    POINT o{0, 0};
    ClientToScreen(preview, &o);
    OffsetRect(&c, o.x - w.left, o.y - w.top);
    return c;
}

// The part of the preview `p` (in picture coordinates) the page is shown
// in: left of and above the preview's black edge.  Empty when the picture
// does not hold the preview (the window changed its size since).
inline RECT image_area(const Picture& pic, const RECT& p)
{
    RECT a = p;
    const RECT whole{0, 0, pic.width, pic.height};
    if (!IntersectRect(&a, &a, &whole) || a.right - a.left < 8 || a.bottom - a.top < 8)
        return RECT{};
    const int midY = a.top + (a.bottom - a.top) / 4;
    while (a.right > a.left + 1 && pic.at(a.right - 1, midY) == 0)
        --a.right;
    const int midX = a.left + 4;
    while (a.bottom > a.top + 1 && pic.at(midX, a.bottom - 1) == 0)
        --a.bottom;
    return a;
}

class FileSession : public ::testing::Test {
protected:
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);

    void SetUp() override
    {
        location_ = get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        for (const char* f : {"VLS_FILE.DRV", "HIFFL32.DLL"})
            ASSERT_TRUE(install_copy(f, location_)) << f;
        store_ = std::make_unique<StoreRedirect>(tmp_.file("store.dat"));
        osu_ = std::make_unique<OrdinalLib>(exe_dir() + "\\VLS_OSU.DLL");
        ASSERT_TRUE(osu_->loaded());
        write_ = osu_->bind<WriteFn>(14);
        ASSERT_NE(write_, nullptr);
        OSU_DEVICE_RECORD file{};
        file.deviceId = kFileSourceId;
        std::snprintf(file.driverFile, sizeof file.driverFile, "VLS_FILE.DRV");
        std::snprintf(file.deviceName, sizeof file.deviceName, "File");
        ASSERT_EQ(write_(CFG_FILE_SCANNER, &file, sizeof file, nullptr), 0u);
        const CFG_DEVICE_TABLE_RECORD noScanners{};
        ASSERT_EQ(write_(CFG_DEVICE_TABLE, &noScanners, sizeof noScanners, nullptr), 0u);
        const BYTE configured = 1;
        ASSERT_EQ(write_(CFG_CONFIGURED, &configured, sizeof configured, nullptr), 0u);
        const LONG none = -1;
        ASSERT_EQ(write_(CFG_PARALLEL_SCANNER, &none, sizeof none, nullptr), 0u);
        // the pointer off the windows: no hover changes what they show
        SetCursorPos(0, 0);
    }

    void TearDown() override
    {
        osu_.reset();
        store_.reset();
    }

    // The program's window once its Open dialog has shown it the page:
    // the title names the file and the open has ended (Cancel off again).
    // Null when the window did not come.
    static HWND open_page(Child& app, const std::string& page)
    {
        HWND main = find_window(kScanClass, app.pid(), 30000);
        if (!main)
            return nullptr;
        post_command(main, CMD_OPEN);
        HWND open = find_dialog(app.pid(), 15000, main);
        EXPECT_NE(open, nullptr) << "the open dialog";
        if (!open)
            return main;
        EXPECT_TRUE(answer_file_dialog(open, page));
        const std::string name = page.substr(page.find_last_of('\\') + 1);
        EXPECT_TRUE(wait_for([&] { return text_of(main).find(name) != std::string::npos; }, 20000))
            << "title: " << text_of(main);
        // the title can show the file while the page is still read
        EXPECT_TRUE(wait_for([&] { return !item_enabled(main, IDC_CANCEL_BTN) && item_enabled(main, IDC_ZOOM_TOOL); },
                             20000));
        return main;
    }


    TempDir tmp_;
    std::string location_;
    std::unique_ptr<StoreRedirect> store_;
    std::unique_ptr<OrdinalLib> osu_;
    WriteFn write_ = nullptr;
};

} // namespace ui
} // namespace vlstest

#endif
