// The data source as TWAIN applications meet it: installed where Wine's
// source manager finds a source (the Windows TWAIN folder, as "sane.ds")
// with its DEVICE.ID beside it, over a store of the test's own, and used
// by our own TWAIN application (twain_app.exe) in a child process.
#ifndef DS_FIXTURE_H
#define DS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_records.h"
#include "osu.h"
#include "vls_test.h"

namespace dstest {

constexpr DWORD kScannerId = 0x5A340001;
constexpr DWORD kOtherId = 0x5A340002;
constexpr char kScannerName[] = "Trelvik Z4TR";

inline std::vector<unsigned char> id_bytes(DWORD id)
{
    return {BYTE(id), BYTE(id >> 8), BYTE(id >> 16), BYTE(id >> 24)};
}

// one step's line of the application's output, by its first word(s)
inline std::string line_of(const std::string& out, const std::string& start, int nth = 0)
{
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, start.size(), start) == 0 && nth-- == 0)
            return line;
    return "";
}

// A file an application that just ended had loaded can stay busy for a
// moment: file operations on the installed libraries are tried again.
inline bool with_retry(const std::function<bool()>& op)
{
    for (int i = 0; i < 100; ++i) {
        if (op())
            return true;
        Sleep(50);
    }
    return false;
}
inline bool copy_file(const std::string& from, const std::string& to)
{
    return with_retry([&] { return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0; });
}
inline bool move_file(const std::string& from, const std::string& to)
{
    return with_retry([&] { return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; });
}

// VLS_SCAN.DLL of the install folder put aside for a while, and another
// library (or none) in its place.
class InterfaceSwap {
public:
    InterfaceSwap(const std::string& location, const std::string& replacement)
        : path_(location + "\\VLS_SCAN.DLL"), aside_(location + "\\VLS_SCAN.ASIDE"), replaced_(!replacement.empty())
    {
        moved_ = GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES && move_file(path_, aside_);
        if (!replacement.empty())
            copy_file(replacement, path_);
    }
    ~InterfaceSwap()
    {
        if (replaced_)
            with_retry([&] { return DeleteFileA(path_.c_str()) != 0; });
        if (moved_)
            move_file(aside_, path_);
    }
    InterfaceSwap(const InterfaceSwap&) = delete;
    InterfaceSwap& operator=(const InterfaceSwap&) = delete;

private:
    std::string path_, aside_;
    bool replaced_;
    bool moved_ = false;
};

class Source : public ::testing::Test {
protected:
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);

    void SetUp() override
    {
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        for (const char* f : {"VLS_TEST.DRV", "VLS_FILE.DRV", "HIFFL32.DLL"})
            copy_file(vlstest::exe_dir() + "\\" + f, location_ + "\\" + f);
        osu_ = std::make_unique<vlstest::OrdinalLib>(vlstest::exe_dir() + "\\VLS_OSU.DLL");
        ASSERT_TRUE(osu_->loaded());
        write_ = osu_->bind<WriteFn>(14);
        ASSERT_NE(write_, nullptr);
        CFG_DEVICE_TABLE_RECORD table{};
        add_row(table, 0, kScannerId, kScannerName, "VLS_TEST.DRV");
        add_row(table, 1, kOtherId, "Second Scanner", "VLS_TEST.DRV");
        ASSERT_EQ(write_(CFG_DEVICE_TABLE, &table, sizeof table, nullptr), 0u);
        const BYTE configured = 1;
        ASSERT_EQ(write_(CFG_CONFIGURED, &configured, 1, nullptr), 0u);

        char windows[MAX_PATH] = "";
        GetWindowsDirectoryA(windows, MAX_PATH);
        folder_ = std::string(windows) + "\\twain_32";
        CreateDirectoryA(folder_.c_str(), nullptr);
        saved_ = vlstest::read_file(source_path());
        ASSERT_TRUE(copy_file(vlstest::exe_dir() + "\\MORVZ4TR.DS", source_path()));
        set_device_id(id_bytes(kScannerId));
    }

    void TearDown() override
    {
        if (!folder_.empty()) {
            DeleteFileA(id_path().c_str());
            if (!saved_.empty())
                with_retry([&] {
                    vlstest::write_file(source_path(), saved_);
                    return vlstest::read_file(source_path()) == saved_;
                });
        }
        osu_.reset();
        store_.reset();
    }

    static void add_row(CFG_DEVICE_TABLE_RECORD& t, int row, DWORD id, const char* name, const char* driver)
    {
        OSU_DEVICE_RECORD& r = t.rows[row];
        r.deviceId = id;
        std::snprintf(r.name, sizeof r.name, "%s", name);
        std::snprintf(r.alias, sizeof r.alias, "%s", name);
        std::snprintf(r.deviceName, sizeof r.deviceName, "MORVANE %s", name);
        std::snprintf(r.driverFile, sizeof r.driverFile, "%s", driver);
        r.adapter = CFG_PARALLEL_PORT_BASE + 1;
    }

    std::string source_path() const { return folder_ + "\\sane.ds"; }
    std::string id_path() const { return folder_ + "\\device.id"; }

    void set_device_id(const std::vector<unsigned char>& bytes) { vlstest::write_file(id_path(), bytes); }
    void remove_device_id() { DeleteFileA(id_path().c_str()); }

    // the application through its steps; its output lines
    vlstest::ChildResult app(const std::string& steps, DWORD timeoutMs = 60000)
    {
        boxLogStart_ = box_log().size();
        vlstest::ChildResult r = vlstest::run_child("twain_app.exe", steps, timeoutMs);
        last_ = r.out;
        lastPid_ = r.pid;
        return r;
    }
    // the boxes the watcher answered for the last run of the application
    // (process ids come round again: only what was logged since it started)
    std::vector<vlstest::Box> boxes(DWORD waitMs = 0) const
    {
        std::vector<vlstest::Box> found;
        const DWORD start = GetTickCount();
        do {
            found.clear();
            const std::string log = box_log();
            std::istringstream in(log.size() > boxLogStart_ ? log.substr(boxLogStart_) : "");
            for (std::string l; std::getline(in, l);) {
                std::istringstream fields(l);
                std::string pid, caption, text;
                std::getline(fields, pid, '\t');
                std::getline(fields, caption, '\t');
                std::getline(fields, text);
                if (std::strtoul(pid.c_str(), nullptr, 10) == lastPid_)
                    found.push_back({lastPid_, caption, text});
            }
            if (!found.empty())
                break;
            Sleep(20);
        } while (GetTickCount() - start < waitMs);
        return found;
    }
    static std::string box_log()
    {
        const char* path = std::getenv("VLS_BOX_LOG");
        if (!path)
            return "";
        const std::vector<unsigned char> b = vlstest::read_file(path);
        return std::string(b.begin(), b.end());
    }
    std::string line(const std::string& start, int nth = 0) const { return line_of(last_, start, nth); }

    // The application's end after a session with the interface's window:
    // with 0, the window gone and no box answered for it; its output is
    // kept for line().
    vlstest::ChildResult ended(vlstest::Child& child, HWND window)
    {
        const DWORD pid = child.pid();
        vlstest::ChildResult r = child.finish(60000);
        last_ = r.out;
        if (r.timedOut) {
            ADD_FAILURE() << "the application did not end\n" << r.out;
            return r;
        }
        EXPECT_EQ(r.exitCode, 0u) << r.out;
        EXPECT_FALSE(IsWindow(window)) << "the window is left behind";
        for (const vlstest::Box& b : vlstest::boxes_of(pid))
            ADD_FAILURE() << b.caption << ": " << b.text;
        return r;
    }

    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::unique_ptr<vlstest::OrdinalLib> osu_;
    WriteFn write_ = nullptr;
    std::string location_, folder_, last_;
    size_t boxLogStart_ = 0;
    DWORD lastPid_ = 0;
    std::vector<unsigned char> saved_;
};

} // namespace dstest

#endif
