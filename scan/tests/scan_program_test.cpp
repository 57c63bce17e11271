// The stand-alone scanning program as a user meets it, under the rig's
// display: it opens its window, shows a sample page from the file source,
// answers a second start by bringing the first forward, and on Exit writes
// its records back and ends with 0.  The configuration store is one of the
// test's own, so the program runs alone in its prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cfg_records.h"
#include "osu.h"
#include "ui_driver.h"
#include "ui_state.h"
#include "vls_test.h"

namespace {

namespace ui = vlstest::ui;

constexpr char kClass[] = "VLPT_WCC_VELLOMAR";
constexpr char kPage[] = "vls_scan_check.bmp";
constexpr DWORD kFileSourceId = 0x46494C45;
constexpr int kPreview = 1118;
constexpr WORD kOpen = 1083;
constexpr WORD kExit = 40007;

// Copies a file of the build into the install folder.  A copy that is still
// loaded by a program of an earlier test may be busy for a moment; the same
// build's file of the same size already there counts as installed.
inline bool install_copy(const std::string& name, const std::string& location)
{
    const std::string from = vlstest::exe_dir() + "\\" + name, to = location + "\\" + name;
    for (int i = 0; i < 50; ++i) {
        if (CopyFileA(from.c_str(), to.c_str(), FALSE))
            return true;
        Sleep(100);
    }
    WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
    return GetFileAttributesExA(from.c_str(), GetFileExInfoStandard, &a) &&
           GetFileAttributesExA(to.c_str(), GetFileExInfoStandard, &b) && a.nFileSizeLow == b.nFileSizeLow &&
           a.nFileSizeHigh == b.nFileSizeHigh;
}


class ScanProgram : public ::testing::Test {
protected:
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
    using ReadFn = OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*);
    using LoadTextFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE*, const char*);
    using StringFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE, DWORD, WORD, char*);

    void SetUp() override
    {
        const std::string location = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location.empty());
        for (const char* f : {"VLS_FILE.DRV", "HIFFL32.DLL"})
            ASSERT_TRUE(install_copy(f, location)) << f;
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        osu_ = std::make_unique<vlstest::OrdinalLib>(vlstest::exe_dir() + "\\VLS_OSU.DLL");
        ASSERT_TRUE(osu_->loaded());
        write_ = osu_->bind<WriteFn>(14);
        read_ = osu_->bind<ReadFn>(13);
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
        OSU_TEXT_HANDLE t = OSU_NO_TEXT;
        ASSERT_EQ(osu_->bind<LoadTextFn>(7)(&t, OSU_TEXT_KEY_MAIN), 0u);
        for (DWORD n : {207u, 614u, 615u, 639u}) {
            char buf[512] = "";
            osu_->bind<StringFn>(6)(t, n, sizeof buf, buf);
            texts_[n] = buf;
        }
        page_ = vlstest::exe_dir() + "\\" + kPage;
        ASSERT_NE(GetFileAttributesA(page_.c_str()), INVALID_FILE_ATTRIBUTES) << page_;
    }

    void TearDown() override
    {
        osu_.reset();
        store_.reset();
    }

    // The program's window, once the open dialog has shown it the sample page.
    HWND start_on_sample_page(vlstest::Child& app)
    {
        HWND main = ui::find_window(kClass, app.pid(), 30000);
        if (!main)
            return nullptr;
        ui::post_command(main, kOpen);
        HWND open = ui::find_dialog(app.pid(), 15000, main);
        EXPECT_NE(open, nullptr) << "the open dialog";
        if (!open)
            return main;
        EXPECT_TRUE(ui::answer_file_dialog(open, page_));
        EXPECT_TRUE(ui::wait_for([&] { return ui::text_of(main).find(kPage) != std::string::npos; }, 20000))
            << "title: " << ui::text_of(main);
        return main;
    }

    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::unique_ptr<vlstest::OrdinalLib> osu_;
    WriteFn write_ = nullptr;
    ReadFn read_ = nullptr;
    std::string page_;
    std::string texts_[1024];
};

TEST_F(ScanProgram, ShowsTheSamplePageAndWritesItsRecordsAtExit)
{
    CFG_UI_PREFERENCES_RECORD prefs{};
    ASSERT_NE(read_(CFG_UI_PREFERENCES, &prefs, sizeof prefs, nullptr), 0u) << "a fresh store has no preferences";

    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = start_on_sample_page(app);
    ASSERT_NE(main, nullptr) << "a window of class " << kClass;
    {
        ui::PictureOnFailure keep(main, "scan_program_sample_page");
        EXPECT_EQ(ui::text_of(main).rfind(texts_[207], 0), 0u) << "the title starts with the program's name";

        // the preview shows the page: the bars, the ramp and the texture
        HWND preview = GetDlgItem(main, kPreview);
        ASSERT_NE(preview, nullptr);
        RECT w{}, p{};
        GetWindowRect(main, &w);
        GetWindowRect(preview, &p);
        OffsetRect(&p, -w.left, -w.top);
        size_t colours = 0;
        EXPECT_TRUE(ui::wait_for(
            [&] {
                colours = ui::capture(main).colours(p.left, p.top, p.right, p.bottom);
                return colours >= 16;
            },
            10000))
            << "colours in the preview: " << colours;
    }

    ui::post_command(main, kExit);
    const vlstest::ChildResult r = app.finish(30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << r.out;

    ASSERT_EQ(read_(CFG_UI_PREFERENCES, &prefs, sizeof prefs, nullptr), 0u) << "Exit wrote the preferences";
    EXPECT_EQ(prefs.valid, 1u);
    EXPECT_EQ(prefs.units, GetUserDefaultLangID() == 0x409 ? 1 : 2);
    CFG_OUTPUT_DEVICES_RECORD presets{};
    EXPECT_EQ(read_(CFG_OUTPUT_DEVICES, &presets, sizeof presets, nullptr), 0u);
    CFG_DEVICE_TABLE_RECORD devices{};
    EXPECT_EQ(read_(CFG_DEVICE_TABLE, &devices, sizeof devices, nullptr), 0u);
}

TEST_F(ScanProgram, SecondStartBringsTheFirstForward)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = ui::find_window(kClass, app.pid(), 30000);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "scan_program_second_start");

    const vlstest::ChildResult second = vlstest::run_child("VLS_SCAN.EXE", "", 30000);
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0u);
    const auto boxes = vlstest::boxes_of(second.pid, 2000);
    ASSERT_EQ(boxes.size(), 1u) << "one notice from the second start";
    EXPECT_EQ(boxes[0].text, texts_[615]);
    EXPECT_EQ(boxes[0].caption, texts_[207]);
    EXPECT_EQ(ui::windows_of(kClass, 0).size(), 1u) << "still one scanning window";

    ui::post_command(main, kExit);
    const vlstest::ChildResult r = app.finish(30000);
    EXPECT_EQ(r.exitCode, 0u);
}

TEST_F(ScanProgram, ForeignScannerProgramAsksFirst)
{
    HANDLE foreign = CreateMutexA(nullptr, FALSE, "GrebelInstance");
    ASSERT_NE(foreign, nullptr);
    vlstest::Child app("VLS_SCAN.EXE", "");
    // the watcher answers the question with its default button, OK
    HWND main = ui::find_window(kClass, app.pid(), 30000);
    CloseHandle(foreign);
    ASSERT_NE(main, nullptr) << "OK goes on";
    const auto boxes = vlstest::boxes_of(app.pid(), 2000);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, texts_[639]);
    EXPECT_EQ(boxes[0].caption, texts_[207]);
    ui::post_command(main, kExit);
    EXPECT_EQ(app.finish(30000).exitCode, 0u);
}

TEST_F(ScanProgram, CopierHoldingTheScannerStopsTheStart)
{
    using RegisFn = HANDLE(WINAPI*)(HINSTANCE);
    using UnregisFn = int(WINAPI*)(HINSTANCE, HANDLE);
    HINSTANCE self = GetModuleHandleA(nullptr);
    HANDLE registration = osu_->bind<RegisFn>(153)(self);
    ASSERT_NE(registration, nullptr) << "the test holds the registration, as the copier would";
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = self;
    wc.lpszClassName = "VLPT_WCC_COPIER";
    RegisterClassA(&wc);
    HWND copier = CreateWindowA("VLPT_WCC_COPIER", "copier", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, self, nullptr);
    ASSERT_NE(copier, nullptr);

    const vlstest::ChildResult r = vlstest::run_child("VLS_SCAN.EXE", "", 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    const auto boxes = vlstest::boxes_of(r.pid, 2000);
    ASSERT_EQ(boxes.size(), 1u) << "the holder is named; no scanning window to bring forward";
    EXPECT_EQ(boxes[0].text, texts_[614]);
    EXPECT_TRUE(ui::windows_of(kClass, 0).empty());

    DestroyWindow(copier);
    osu_->bind<UnregisFn>(154)(self, registration);
}

} // namespace
