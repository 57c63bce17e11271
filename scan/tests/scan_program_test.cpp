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
#include "scan_session.h"
#include "ui_state.h"
#include "vls_test.h"

namespace {

namespace ui = vlstest::ui;

using ui::kScanClass;
// Looked up beside the test executable, so the file must be there before any test of the fixture
// can start.
constexpr char kPage[] = "vls_scan_check.bmp";

// Fixture for the tests below. On top of the file session it keeps the record reader, the page's
// path and the program's own message texts, so that the tests compare boxes with the text library
// and not with literals.
class ScanProgram : public ui::FileSession {
protected:
    using ReadFn = OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*);
    using LoadTextFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE*, const char*);
    using StringFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE, DWORD, WORD, char*);

    void SetUp() override
    {
        // A fatal assertion in the base only returns from the base's SetUp, so its failure has to
        // be asked for here before osu_ is used.
        FileSession::SetUp();
        if (HasFatalFailure())
            return;
        // The library's functions are bound by ordinal, so each function type has to match the
        // ordinal it is used with.
        read_ = osu_->bind<ReadFn>(13);
        OSU_TEXT_HANDLE t = OSU_NO_TEXT;
        ASSERT_EQ(osu_->bind<LoadTextFn>(7)(&t, OSU_TEXT_KEY_MAIN), 0u);
        // The same numbers as in the program: 207 caption, 614 holder of the scanner, 615 already
        // open, 639 foreign program. The number is also the index into texts_, which must stay
        // larger than the highest one.
        for (DWORD n : {207u, 614u, 615u, 639u}) {
            char buf[512] = "";
            osu_->bind<StringFn>(6)(t, n, sizeof buf, buf);
            texts_[n] = buf;
        }
        page_ = vlstest::exe_dir() + "\\" + kPage;
        ASSERT_NE(GetFileAttributesA(page_.c_str()), INVALID_FILE_ATTRIBUTES) << page_;
    }

    ReadFn read_ = nullptr;
    std::string page_;
    std::string texts_[1024];
};

TEST_F(ScanProgram, ShowsTheSamplePageAndWritesItsRecordsAtExit)
{
    CFG_UI_PREFERENCES_RECORD prefs{};
    // Non-zero means that the read failed. This proves that the record read after Exit was written
    // by this run.
    ASSERT_NE(read_(CFG_UI_PREFERENCES, &prefs, sizeof prefs, nullptr), 0u) << "a fresh store has no preferences";

    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr) << "a window of class " << kScanClass;
    {
        ui::PictureOnFailure keep(main, "scan_program_sample_page");
        // rfind with position 0 can match only at the start, so it is a prefix test and the title
        // may go on after the name.
        EXPECT_EQ(ui::text_of(main).rfind(texts_[207], 0), 0u) << "the title starts with the program's name";

        // the preview shows the page: the bars, the ramp and the texture
        HWND preview = GetDlgItem(main, IDC_PREVIEW);
        ASSERT_NE(preview, nullptr);
        RECT w{}, p{};
        GetWindowRect(main, &w);
        GetWindowRect(preview, &p);
        // Turns screen coordinates into coordinates relative to the main window, as the capture
        // needs: with the window at 100 and the preview at 130, left becomes 30.
        OffsetRect(&p, -w.left, -w.top);
        size_t colours = 0;
        // The page appears some time after the window, so the picture is taken again until 16
        // colours are seen or ten seconds pass.
        EXPECT_TRUE(ui::wait_for(
            [&] {
                colours = ui::capture(main).colours(p.left, p.top, p.right, p.bottom);
                return colours >= 16;
            },
            10000))
            << "colours in the preview: " << colours;
    }

    ui::post_command(main, CMD_EXIT);
    const vlstest::ChildResult r = app.finish(30000);
    // WinMain returns 0 when it refuses to start too, so the exit code proves little without the
    // window found above.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << r.out;

    ASSERT_EQ(read_(CFG_UI_PREFERENCES, &prefs, sizeof prefs, nullptr), 0u) << "Exit wrote the preferences";
    EXPECT_EQ(prefs.valid, 1u);
    // 0x409 is US English, for which 1 is expected; every other user language expects 2.
    EXPECT_EQ(prefs.units, GetUserDefaultLangID() == 0x409 ? 1 : 2);
    // a record that was not there at start is not written back as zeros
    CFG_OUTPUT_DEVICES_RECORD presets{};
    EXPECT_NE(read_(CFG_OUTPUT_DEVICES, &presets, sizeof presets, nullptr), 0u);
    CFG_DEVICE_TABLE_RECORD devices{};
    EXPECT_EQ(read_(CFG_DEVICE_TABLE, &devices, sizeof devices, nullptr), 0u);
}

TEST_F(ScanProgram, SecondStartBringsTheFirstForward)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    // The window is created after the registration, so waiting for it ensures that the second
    // start finds the registration taken.
    HWND main = ui::find_window(kScanClass, app.pid(), 30000);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "scan_program_second_start");

    const vlstest::ChildResult second = vlstest::run_child("VLS_SCAN.EXE", "", 30000);
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0u);
    const auto boxes = vlstest::boxes_of(second.pid, 2000);
    // With no copier or configuration window present, the program skips the holder notice and
    // shows only the one for its running window.
    ASSERT_EQ(boxes.size(), 1u) << "one notice from the second start";
    EXPECT_EQ(boxes[0].text, texts_[615]);
    EXPECT_EQ(boxes[0].caption, texts_[207]);
    EXPECT_EQ(ui::windows_of(kScanClass, 0).size(), 1u) << "still one scanning window";

    ui::post_command(main, CMD_EXIT);
    const vlstest::ChildResult r = app.finish(30000);
    EXPECT_EQ(r.exitCode, 0u);
}

TEST_F(ScanProgram, ForeignScannerProgramAsksFirst)
{
    // The program only tries to open this mutex, so its existence is enough and the test need not
    // own it.
    HANDLE foreign = CreateMutexA(nullptr, FALSE, "GrebelInstance");
    ASSERT_NE(foreign, nullptr);
    vlstest::Child app("VLS_SCAN.EXE", "");
    // the watcher answers the question with its default button, OK
    HWND main = ui::find_window(kScanClass, app.pid(), 30000);
    // Closed before the assertion, which would leave the test on failure and keep the mutex alive
    // for later ones. The program has passed its check once its window exists.
    CloseHandle(foreign);
    ASSERT_NE(main, nullptr) << "OK goes on";
    const auto boxes = vlstest::boxes_of(app.pid(), 2000);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, texts_[639]);
    EXPECT_EQ(boxes[0].caption, texts_[207]);
    ui::post_command(main, CMD_EXIT);
    EXPECT_EQ(app.finish(30000).exitCode, 0u);
}

TEST_F(ScanProgram, CopierHoldingTheScannerStopsTheStart)
{
    using RegisFn = HANDLE(WINAPI*)(HINSTANCE);
    using UnregisFn = int(WINAPI*)(HINSTANCE, HANDLE);
    HINSTANCE self = GetModuleHandleA(nullptr);
    // While this is held the program's own registration yields null, which sends it to the notices
    // instead of the interface.
    HANDLE registration = osu_->bind<RegisFn>(153)(self);
    ASSERT_NE(registration, nullptr) << "the test holds the registration, as the copier would";
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = self;
    wc.lpszClassName = "VLPT_WCC_COPIER";
    RegisterClassA(&wc);
    // Never shown: FindWindowA also finds hidden top-level windows, and the program searches by
    // class alone.
    HWND copier = CreateWindowA("VLPT_WCC_COPIER", "copier", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, self, nullptr);
    ASSERT_NE(copier, nullptr);

    const vlstest::ChildResult r = vlstest::run_child("VLS_SCAN.EXE", "", 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    const auto boxes = vlstest::boxes_of(r.pid, 2000);
    ASSERT_EQ(boxes.size(), 1u) << "the holder is named; no scanning window to bring forward";
    EXPECT_EQ(boxes[0].text, texts_[614]);
    EXPECT_TRUE(ui::windows_of(kScanClass, 0).empty());

    // Both are undone so that a later start in the same session is not refused.
    DestroyWindow(copier);
    osu_->bind<UnregisFn>(154)(self, registration);
}

} // namespace
