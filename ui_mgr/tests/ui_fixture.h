// The scanning interface's inner routines over the real operation manager:
// the test copy of the library loaded after the configuration store has
// been pointed at a file of the test's own; the scripted test driver stands
// in for the scanners.  Each case changes what the whole prefix sees, so
// these programs run alone in their prefix.
#ifndef UI_FIXTURE_H
#define UI_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "osu.h"
#include "ssd_protocol.h"
#include "test_driver.h"
#include "ui_test_hooks.h"
#include "vls_test.h"

namespace uitest {

constexpr DWORD kFirstScanner = 0x101;

using vlstest::install_copy;

class Ui : public ::testing::Test {
protected:
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
    using ReadFn = OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*);
    using StringFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE, DWORD, WORD, char*);
    using LoadTextFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE*, const char*);

    void SetUp() override
    {
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        for (const char* f : {"VLS_TEST.DRV", "VLS_FILE.DRV", "HIFFL32.DLL"})
            ASSERT_TRUE(install_copy(f, location_)) << f;
        lib_ = LoadLibraryA((vlstest::exe_dir() + "\\VLS_SCAN_T.DLL").c_str());
        ASSERT_NE(lib_, nullptr) << GetLastError();
        auto hooks = reinterpret_cast<UI_TEST_HOOKS_PROC>(reinterpret_cast<void*>(GetProcAddress(lib_, "UIT_Hooks")));
        ASSERT_NE(hooks, nullptr);
        h_ = hooks();
        HMODULE osu = GetModuleHandleA("VLS_OSU.DLL");
        ASSERT_NE(osu, nullptr);
        write_ = reinterpret_cast<WriteFn>(reinterpret_cast<void*>(GetProcAddress(osu, MAKEINTRESOURCEA(14))));
        read_ = reinterpret_cast<ReadFn>(reinterpret_cast<void*>(GetProcAddress(osu, MAKEINTRESOURCEA(13))));
        string_ = reinterpret_cast<StringFn>(reinterpret_cast<void*>(GetProcAddress(osu, MAKEINTRESOURCEA(6))));
        ASSERT_TRUE(write_ && read_ && string_);
        ASSERT_TRUE(h_->openText());
    }

    void TearDown() override
    {
        if (h_)
            h_->terminate(); // closes the devices and the text
        if (lib_)
            FreeLibrary(lib_);
        store_.reset();
    }

    UI_STATE& ui() const { return *h_->state; }
    CFG_UI_PREFERENCES_RECORD& prefs() const { return *h_->prefs; }

    template <class T>
    void write(DWORD id, const T& record)
    {
        ASSERT_EQ(write_(id, &record, sizeof record, nullptr), 0u);
    }

    // rows 0 .. n-1 name scanners of the test driver
    void write_scanners(int n)
    {
        CFG_DEVICE_TABLE_RECORD table{};
        for (int i = 0; i < n; ++i) {
            OSU_DEVICE_RECORD& r = table.rows[i];
            r.deviceId = kFirstScanner + i;
            std::snprintf(r.name, sizeof r.name, "Scanner %d", i);
            std::snprintf(r.driverFile, sizeof r.driverFile, "VLS_TEST.DRV");
            r.adapter = 1001;
        }
        write(CFG_DEVICE_TABLE, table);
    }

    std::string text(DWORD number) const
    {
        char buf[512] = "";
        if (string_(ui().textHandle, number, sizeof buf, buf) != 0)
            return "";
        return buf;
    }

    // the number of messages of a code the driver got
    size_t count_of(DWORD code) const
    {
        size_t n = 0;
        for (const vlstest::DriverMessage& m : drv_.messages())
            n += !m.nullBlock && m.code == code;
        return n;
    }

    // boxes shown by this process from now on
    size_t boxes_now() const { return vlstest::boxes_of(GetCurrentProcessId()).size(); }
    std::vector<vlstest::Box> boxes_since(size_t before, DWORD waitMs = 2000) const
    {
        std::vector<vlstest::Box> all;
        const DWORD start = GetTickCount();
        do {
            all = vlstest::boxes_of(GetCurrentProcessId(), 100);
            if (all.size() > before)
                break;
            Sleep(20);
        } while (GetTickCount() - start < waitMs);
        return std::vector<vlstest::Box>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())),
                                         all.end());
    }

    vlstest::TempDir tmp_;
    vlstest::TestDriver drv_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::string location_;
    HMODULE lib_ = nullptr;
    const UI_TEST_HOOKS* h_ = nullptr;
    WriteFn write_ = nullptr;
    ReadFn read_ = nullptr;
    StringFn string_ = nullptr;
};

} // namespace uitest

#endif
