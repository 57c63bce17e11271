// Runs the configuration program as a user starts it: a copy of VLS_CFG.EXE
// in a program folder of the test's own (with its table file and whatever
// driver or data source the case puts there), the suite's libraries found
// in the build's output folder, a configuration store of the case's own,
// and the emulated scanner on LPT1.  Message boxes are answered by the
// prefix's box watcher; their texts are read back from its log.
#ifndef CFG_FIXTURE_H
#define CFG_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_records.h"
#include "osu.h"
#include "vls_test.h"
#include "vlxemu.h"

namespace cfgtest {

using vlstest::exe_dir;

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The shipped table file, with one line replaced or added by a case.
inline std::string shipped_table() { return slurp(exe_dir() + "\\MorvVell.dat"); }
inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The texts of "Vellomar S Config", read once through the platform services.
inline const std::map<int, std::string>& texts()
{
    static const std::map<int, std::string> all = [] {
        std::map<int, std::string> m;
        vlstest::OrdinalLib osu(exe_dir() + "\\VLS_OSU.DLL");
        auto load = osu.bind<OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE*, const char*)>(7);
        auto get = osu.bind<OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE, DWORD, WORD, char*)>(6);
        auto release = osu.bind<OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE)>(8);
        OSU_TEXT_HANDLE h = OSU_NO_TEXT;
        if (load && get && release && load(&h, OSU_TEXT_KEY_CONFIG) == 0) {
            for (int n = 1; n < 100; ++n) {
                char buf[400] = "";
                if (get(h, static_cast<DWORD>(n), sizeof buf, buf) == 0)
                    m[n] = buf;
            }
            release(h);
        }
        return m;
    }();
    return all;
}
inline std::string text(int n)
{
    auto it = texts().find(n);
    return it == texts().end() ? std::string() : it->second;
}
// Whether a box text is message text n (its "%s" standing for anything).
inline bool is_text(const std::string& shown, int n)
{
    const std::string t = text(n);
    const size_t at = t.find("%s");
    if (at == std::string::npos)
        return shown == t;
    const std::string head = t.substr(0, at), tail = t.substr(at + 2);
    return shown.size() >= head.size() + tail.size() && shown.compare(0, head.size(), head) == 0 &&
           shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0;
}

// A configuration store of the case's own; records are read back through
// the platform services after the program has ended.
class Store {
public:
    Store() : path_(dir_.file("VELLOMAR.REG")), redirect_(path_) {}
    const std::string& path() const { return path_; }
    // The file itself; only while no program has the store open.
    std::string bytes() const { return slurp(path_); }
    // Every record, read through the platform services (also while the
    // program runs and holds the file).
    std::map<DWORD, std::string> snapshot() const
    {
        static const std::pair<DWORD, DWORD> kRecords[] = {
            {CFG_DEVICE_TABLE, CFG_DEVICE_TABLE_SIZE}, {CFG_PRINTER, CFG_PRINTER_SIZE},
            {CFG_FAX, CFG_PRINTER_SIZE}, {CFG_COPIER_PRINTER, CFG_PRINTER_SIZE},
            {CFG_MONITOR_PROFILE, CFG_MONITOR_PROFILE_SIZE}, {CFG_SCANNER_PROFILES, CFG_SCANNER_PROFILES_SIZE},
            {CFG_TINTWISE_DATA, CFG_TINTWISE_DATA_SIZE}, {CFG_OUTPUT_DEVICES, CFG_OUTPUT_DEVICES_SIZE},
            {CFG_DRIVER_TABLE, CFG_DRIVER_TABLE_SIZE}, {CFG_FILE_SCANNER, CFG_FILE_SCANNER_SIZE},
            {CFG_CONFIGURED, CFG_CONFIGURED_SIZE}, {CFG_OUTPUT_DEVICE_COUNT, CFG_OUTPUT_DEVICE_COUNT_SIZE},
            {CFG_COPIER_OUTPUT, CFG_COPIER_OUTPUT_SIZE}, {CFG_PARALLEL_SCANNER, CFG_PARALLEL_SCANNER_SIZE},
        };
        vlstest::OrdinalLib osu(exe_dir() + "\\VLS_OSU.DLL");
        auto readCfg = osu.bind<OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*)>(13);
        std::map<DWORD, std::string> all;
        for (const auto& [id, size] : kRecords) {
            std::string buf(size, '\0');
            if (readCfg && readCfg(id, buf.data(), size, nullptr) == 0)
                all[id] = buf;
        }
        return all;
    }
    template <class T>
    bool read(DWORD id, T* out) const
    {
        vlstest::OrdinalLib osu(exe_dir() + "\\VLS_OSU.DLL");
        auto readCfg = osu.bind<OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*)>(13);
        *out = T{};
        return readCfg && readCfg(id, out, sizeof *out, nullptr) == 0;
    }
    template <class T>
    bool write(DWORD id, const T& rec) const
    {
        vlstest::OrdinalLib osu(exe_dir() + "\\VLS_OSU.DLL");
        auto writeCfg = osu.bind<OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*)>(14);
        return writeCfg && writeCfg(id, &rec, sizeof rec, nullptr) == 0;
    }

private:
    vlstest::TempDir dir_;
    std::string path_;
    vlstest::StoreRedirect redirect_;
};

// Ids of the records that differ between two images of a store file (its
// 32-bit checksum, then records of id, length and data up to id 0).
inline std::string changed_records(const std::map<DWORD, std::string>& ra, const std::map<DWORD, std::string>& rb)
{
    std::string out;
    char buf[16];
    for (const auto& [id, data] : ra) {
        auto it = rb.find(id);
        if (it == rb.end() || it->second != data) {
            std::snprintf(buf, sizeof buf, " %#lx", static_cast<unsigned long>(id));
            out += buf;
        }
    }
    for (const auto& [id, data] : rb)
        if (!ra.count(id)) {
            std::snprintf(buf, sizeof buf, " +%#lx", static_cast<unsigned long>(id));
            out += buf;
        }
    return out;
}
inline std::string changed_records(const std::string& a, const std::string& b)
{
    auto records = [](const std::string& s) {
        std::map<DWORD, std::string> m;
        size_t at = 4;
        while (at + 8 <= s.size()) {
            DWORD id = 0, len = 0;
            std::memcpy(&id, s.data() + at, 4);
            std::memcpy(&len, s.data() + at + 4, 4);
            if (id == 0 || at + 8 + len > s.size())
                break;
            m[id] = s.substr(at + 8, len);
            at += 8 + len;
        }
        return m;
    };
    std::string out = changed_records(records(a), records(b));
    if (out.empty() && a != b)
        out = " (same records, other bytes)";
    return out;
}

// The program folder of one case.
class Install {
public:
    explicit Install(const std::string& table)
    {
        CopyFileA((exe_dir() + "\\VLS_CFG.EXE").c_str(), dir_.file("VLS_CFG.EXE").c_str(), FALSE);
        spit(dir_.file("MorvVell.dat"), table);
    }
    void add_driver(const std::string& name = "VLS_Z4TR.DRV") { spit(dir_.file(name), "stand-in driver\n"); }
    void add_source() { spit(dir_.file("MORVZ4TR.DS"), source_bytes()); }
    static std::string source_bytes() { return "stand-in data source\n"; }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    vlstest::TempDir dir_;
};

// Lines the box watcher logged after a mark.
class BoxLog {
public:
    BoxLog() : start_(size()) {}
    // Boxes of the program carry its caption; the system's own dialogs
    // (the print dialog's, say) are left out unless asked for.
    std::vector<std::string> texts_of(DWORD pid, bool othersToo = false) const
    {
        std::vector<std::string> found;
        const char* log = std::getenv("VLS_BOX_LOG");
        if (!log)
            return found;
        const std::string all = slurp(log);
        std::istringstream lines(all.size() > start_ ? all.substr(start_) : std::string());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string p, caption, body;
            std::getline(fields, p, '\t');
            std::getline(fields, caption, '\t');
            std::getline(fields, body);
            if (std::strtoul(p.c_str(), nullptr, 10) == pid && (othersToo || caption == text(1)))
                found.push_back(body);
        }
        return found;
    }

private:
    static size_t size()
    {
        const char* log = std::getenv("VLS_BOX_LOG");
        return log ? slurp(log).size() : 0;
    }
    size_t start_;
};

// The program running; the libraries come from the build's output folder.
class Program {
public:
    Program(const Install& in, const std::string& args)
    {
        const std::string exe = in.file("VLS_CFG.EXE");
        std::string cmd = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
        const std::string bin = exe_dir();
        std::string path = bin;
        if (const char* old = std::getenv("PATH"))
            path += std::string(";") + old;
        SetEnvironmentVariableA("PATH", path.c_str());
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, bin.c_str(), &si, &pi_))
            pi_ = PROCESS_INFORMATION{};
    }
    ~Program()
    {
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi_.hProcess, 99);
            CloseHandle(pi_.hProcess);
            CloseHandle(pi_.hThread);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool started() const { return pi_.hProcess != nullptr; }
    DWORD pid() const { return pi_.dwProcessId; }
    // The exit code, or 0xFFFFFFFF when it did not end in time.
    DWORD wait(DWORD ms = 60000) const
    {
        if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0)
            return 0xFFFFFFFF;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION pi_{};
};

struct Outcome {
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<std::string> boxes;
};

inline Outcome run(const Install& in, const std::string& args)
{
    BoxLog log;
    Program p(in, args);
    EXPECT_TRUE(p.started());
    Outcome o;
    o.exitCode = p.wait();
    o.boxes = log.texts_of(p.pid());
    return o;
}

// Message text numbers of the boxes shown, in order (0: a text of no number).
inline std::vector<int> numbers(const std::vector<std::string>& boxes)
{
    std::vector<int> n;
    for (const std::string& b : boxes) {
        int found = 0;
        for (const auto& [k, v] : texts())
            if (!v.empty() && is_text(b, k)) {
                found = k;
                break;
            }
        n.push_back(found);
    }
    return n;
}

// The emulated scanner, powered on fresh for each case.
class Emulator {
public:
    Emulator() : lib_(exe_dir() + "\\" VLXEMU_FILE)
    {
        reset_ = lib_.bind<void(WINAPI*)()>(10);
        setOption_ = lib_.bind<BOOL(WINAPI*)(DWORD, DWORD)>(12);
        if (reset_)
            reset_();
    }
    ~Emulator()
    {
        if (reset_)
            reset_();
    }
    bool ready() const { return reset_ && setOption_; }
    void unplug() { setOption_(VLXEMU_OPT_SCANNER_PORT, 0); }

private:
    vlstest::OrdinalLib lib_;
    void(WINAPI* reset_)() = nullptr;
    BOOL(WINAPI* setOption_)(DWORD, DWORD) = nullptr;
};

// The data-source folders under the Windows folder.
inline std::string source_folder(int row)
{
    char win[MAX_PATH] = "";
    GetWindowsDirectoryA(win, sizeof win);
    std::string p = std::string(win) + "\\twain_32\\Morvane Trelvik Z4TR";
    if (row > 0)
        p += std::to_string(row);
    return p;
}
inline void remove_sources()
{
    for (int row = 0; row < 16; ++row) {
        const std::string f = source_folder(row);
        DeleteFileA((f + "\\MORVZ4TR.DS").c_str());
        DeleteFileA((f + "\\DEVICE.ID").c_str());
        RemoveDirectoryA(f.c_str());
    }
}
inline DWORD device_id_file(int row)
{
    const std::string b = slurp(source_folder(row) + "\\DEVICE.ID");
    if (b.size() != 4)
        return 0;
    DWORD id = 0;
    std::memcpy(&id, b.data(), 4);
    return id;
}

inline std::string str(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }
#define CFG_STR(f) ::cfgtest::str((f), sizeof(f))

} // namespace cfgtest

#endif
