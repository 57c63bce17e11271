// The copier as a user meets it: VLS_CPY.EXE started over a configuration
// store of the test's own whose one scanner is the scripted test driver,
// printing to the rig's PDF printer.  The test finds its window, clicks and
// posts commands, reads texts and states, and keeps a picture of the window
// when a check fails.  Changes registry values the whole prefix sees, so
// these programs run alone in their prefix.
#ifndef COPIER_FIXTURE_H
#define COPIER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cctl.h"
#include "cfg_copier.h"
#include "cpy_resource.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "test_driver.h"
#include "vls_test.h"
#include "ui_driver.h"

namespace cpytest {

constexpr DWORD kScannerId = 0x201;
constexpr char kScannerName[] = "TEST SCANNER";
constexpr char kClass[] = "VLPT_WCC_COPIER";
constexpr char kTitle[] = "Vellomar S Copier";
constexpr char kPrinter[] = "VLS_PDF";

using ReadFn = OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*);
using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);

using vlstest::new_pdfs;
using vlstest::pdf_dir;
using vlstest::pdfs_in;

// the host's list of this program's PDFs, empty at each run's start
inline std::string pdf_list()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name = path;
    name = name.substr(name.find_last_of("\\/") + 1);
    name = name.substr(0, name.find('.'));
    return vlstest::exe_dir() + "\\copier_pdfs_" + name + ".txt";
}
struct FreshPdfList : ::testing::Environment {
    void SetUp() override { DeleteFileA(pdf_list().c_str()); }
};
inline const auto* const g_freshPdfList = ::testing::AddGlobalTestEnvironment(new FreshPdfList);

class Copier : public ::testing::Test {
protected:
    void SetUp() override
    {
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\VLS_TEST.DRV").c_str(), (location_ + "\\VLS_TEST.DRV").c_str(),
                              FALSE));
        osu_ = LoadLibraryA((vlstest::exe_dir() + "\\VLS_OSU.DLL").c_str());
        ASSERT_NE(osu_, nullptr);
        read_ = reinterpret_cast<ReadFn>(reinterpret_cast<void*>(GetProcAddress(osu_, MAKEINTRESOURCEA(13))));
        write_ = reinterpret_cast<WriteFn>(reinterpret_cast<void*>(GetProcAddress(osu_, MAKEINTRESOURCEA(14))));
        ASSERT_NE(read_, nullptr);
        ASSERT_NE(write_, nullptr);
        CFG_DEVICE_TABLE_RECORD table{};
        table.rows[0].deviceId = kScannerId;
        std::snprintf(table.rows[0].name, sizeof table.rows[0].name, "%s", kScannerName);
        std::snprintf(table.rows[0].driverFile, sizeof table.rows[0].driverFile, "VLS_TEST.DRV");
        std::snprintf(table.rows[0].deviceName, sizeof table.rows[0].deviceName, "%s", kScannerName);
        table.rows[0].adapter = 1001;
        ASSERT_EQ(write_(CFG_DEVICE_TABLE, &table, sizeof table, nullptr), 0u);
        const BYTE configured = 1;
        ASSERT_EQ(write_(CFG_CONFIGURED, &configured, 1, nullptr), 0u);
        drv_.image(400, 300, 300);
    }

    void TearDown() override
    {
        if (::testing::Test::HasFailure() && window_ && IsWindow(window_)) {
            const std::string picture = vlstest::ui::picture_dir() + "\\copier_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            vlstest::ui::write_png(vlstest::ui::capture(window_), picture);
        }
        stop();
        if (osu_)
            FreeLibrary(osu_);
        store_.reset();
    }

    // starts the copier and waits for its window
    void start()
    {
        child_ = std::make_unique<vlstest::Child>("VLS_CPY.EXE", "");
        window_ = vlstest::ui::find_window(kClass, child_->pid(), 20000);
        ASSERT_NE(window_, nullptr) << "no copier window";
        ASSERT_TRUE(vlstest::ui::wait_for([&] { return IsWindowVisible(window_); }));
    }

    // closes the window and waits for the program's end
    vlstest::ChildResult stop()
    {
        vlstest::ChildResult r;
        if (!child_)
            return r;
        if (window_ && IsWindow(window_))
            PostMessageA(window_, WM_CLOSE, 0, 0);
        r = child_->finish(30000);
        child_.reset();
        window_ = nullptr;
        return r;
    }

    HWND item(int id) const { return GetDlgItem(window_, id); }
    bool checked(int id) const { return SendMessageA(item(id), RBM_GETCHECK, 0, 0) == 1; }

    // a copy: the click on the copy button, then the window unlocked again
    bool copy_and_wait(DWORD waitMs = 60000)
    {
        vlstest::ui::click(item(IDC_CPY_COPY));
        if (!vlstest::ui::wait_for([&] { return IsWindowVisible(item(IDC_CPY_GAUGE)); }, 10000))
            return false;
        return vlstest::ui::wait_for([&] { return !IsWindowVisible(item(IDC_CPY_GAUGE)); }, waitMs);
    }

    // one line for the host's check of the printed PDF (check_pdfs.py)
    static void expect_pdf(const std::string& name, const std::string& what)
    {
        FILE* f = std::fopen(pdf_list().c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%s\\%s\t%s\n", pdf_dir().c_str(), name.c_str(), what.c_str());
        std::fclose(f);
    }

    template <class T>
    bool read_record(DWORD id, T* out)
    {
        return read_(id, out, sizeof *out, nullptr) == 0;
    }
    template <class T>
    void write_record(DWORD id, const T& r)
    {
        ASSERT_EQ(write_(id, &r, sizeof r, nullptr), 0u);
    }

    vlstest::TempDir tmp_;
    std::string location_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    HMODULE osu_ = nullptr;
    ReadFn read_ = nullptr;
    WriteFn write_ = nullptr;
    vlstest::TestDriver drv_;
    std::unique_ptr<vlstest::Child> child_;
    HWND window_ = nullptr;
};

} // namespace cpytest

#endif
