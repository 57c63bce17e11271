// The emulated scanner behind the port-driver stand-in, driven through its
// control exports, and a fixture that powers it on fresh for every case.
#ifndef PLW_EMU_H
#define PLW_EMU_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plw.h"
#include "vls_test.h"
#include "vlxemu.h"

namespace plwtest {

using Bytes = std::vector<unsigned char>;

class Emulator {
public:
    Emulator() : lib_(vlstest::exe_dir() + "\\" VLXEMU_FILE)
    {
        reset_ = lib_.bind<void(WINAPI*)()>(10);
        tray_ = lib_.bind<BOOL(WINAPI*)(const char*)>(11);
        setOption_ = lib_.bind<BOOL(WINAPI*)(DWORD, DWORD)>(12);
        getOption_ = lib_.bind<DWORD(WINAPI*)(DWORD)>(13);
        addFault_ = lib_.bind<BOOL(WINAPI*)(const VLXEMU_FAULT*)>(14);
        clearFaults_ = lib_.bind<void(WINAPI*)()>(15);
        logCount_ = lib_.bind<DWORD(WINAPI*)()>(16);
        getLog_ = lib_.bind<DWORD(WINAPI*)(DWORD, VLXEMU_LOG_ENTRY*, DWORD)>(17);
        clearLog_ = lib_.bind<void(WINAPI*)()>(18);
        state_ = lib_.bind<BOOL(WINAPI*)(VLXEMU_STATE*)>(19);
        getParams_ = lib_.bind<BOOL(WINAPI*)(DWORD, VLXEMU_PARAMS*, BYTE*, DWORD, DWORD*)>(20);
    }
    bool ready() const
    {
        return reset_ && tray_ && setOption_ && getOption_ && addFault_ && clearFaults_ && logCount_ && getLog_ &&
               clearLog_ && state_ && getParams_;
    }
    void reset() { reset_(); }
    bool tray(const std::string& folder) { return tray_(folder.c_str()) != FALSE; }
    bool option(DWORD id, DWORD value) { return setOption_(id, value) != FALSE; }
    DWORD option(DWORD id) { return getOption_(id); }
    bool fault(const VLXEMU_FAULT& f) { return addFault_(&f) != FALSE; }
    bool fault(DWORD kind, BYTE opcode, BYTE sub, DWORD count = 1, DWORD skip = 0)
    {
        VLXEMU_FAULT f{};
        f.kind = kind;
        f.opcode = opcode;
        f.sub = sub;
        f.count = count;
        f.skip = skip;
        return fault(f);
    }
    bool refuse(BYTE opcode, BYTE sub, BYTE key, BYTE asc, BYTE ascq, BYTE status = 0)
    {
        VLXEMU_FAULT f{};
        f.kind = VLXEMU_FAULT_REFUSE;
        f.opcode = opcode;
        f.sub = sub;
        f.count = 1;
        f.key = key;
        f.asc = asc;
        f.ascq = ascq;
        f.status = status;
        return fault(f);
    }
    void clear_faults() { clearFaults_(); }
    void clear_log() { clearLog_(); }
    std::vector<VLXEMU_LOG_ENTRY> log()
    {
        std::vector<VLXEMU_LOG_ENTRY> all(logCount_());
        if (!all.empty())
            all.resize(getLog_(0, all.data(), static_cast<DWORD>(all.size())));
        return all;
    }
    // The scanner commands logged since the last clear.
    std::vector<VLXEMU_LOG_ENTRY> commands(int opcode = -1, int sub = -1)
    {
        std::vector<VLXEMU_LOG_ENTRY> out;
        for (const auto& e : log())
            if (e.kind == VLXEMU_LOG_COMMAND && (opcode < 0 || e.cdb[0] == opcode) && (sub < 0 || e.cdb[1] == sub))
                out.push_back(e);
        return out;
    }
    // A scanner command as the scanner took it, with its parameter bytes
    // and the log entry after it (the driver request whose bytes completed it).
    struct Sent {
        VLXEMU_LOG_ENTRY entry;
        VLXEMU_PARAMS info;
        Bytes params;
        VLXEMU_LOG_ENTRY next;
    };
    std::vector<Sent> sent(int opcode, int sub = -1)
    {
        const auto all = log();
        const DWORD base = logCount_() - static_cast<DWORD>(all.size());
        std::vector<Sent> out;
        for (size_t i = 0; i < all.size(); ++i) {
            const auto& e = all[i];
            if (e.kind != VLXEMU_LOG_COMMAND || e.cdb[0] != opcode || (sub >= 0 && e.cdb[1] != sub))
                continue;
            Sent x{e, {}, {}, {}};
            if (i + 1 < all.size())
                x.next = all[i + 1];
            DWORD copied = 0;
            getParams_(base + static_cast<DWORD>(i), &x.info, nullptr, 0, nullptr);
            x.params.resize(x.info.kept);
            if (!x.params.empty())
                getParams_(base + static_cast<DWORD>(i), &x.info, x.params.data(), x.info.kept, &copied);
            x.params.resize(copied);
            out.push_back(std::move(x));
        }
        return out;
    }
    // A calibrated scanner on LPT1 that draws a sheet of `folder` in at once
    // and keeps the sheets in the tray, so every scan finds one.
    bool feeding_from(const std::string& folder)
    {
        reset();
        if (!tray(folder))
            return false;
        option(VLXEMU_OPT_CALIBRATED, 1);
        option(VLXEMU_OPT_LOAD_DELAY, 0);
        option(VLXEMU_OPT_KEEP_SHEETS, 1);
        vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, "LPT1:");
        return true;
    }
    VLXEMU_STATE state()
    {
        VLXEMU_STATE s{};
        state_(&s);
        return s;
    }

private:
    vlstest::OrdinalLib lib_;
    void(WINAPI* reset_)();
    BOOL(WINAPI* tray_)(const char*);
    BOOL(WINAPI* setOption_)(DWORD, DWORD);
    DWORD(WINAPI* getOption_)(DWORD);
    BOOL(WINAPI* addFault_)(const VLXEMU_FAULT*);
    void(WINAPI* clearFaults_)();
    DWORD(WINAPI* logCount_)();
    DWORD(WINAPI* getLog_)(DWORD, VLXEMU_LOG_ENTRY*, DWORD);
    void(WINAPI* clearLog_)();
    BOOL(WINAPI* state_)(VLXEMU_STATE*);
    BOOL(WINAPI* getParams_)(DWORD, VLXEMU_PARAMS*, BYTE*, DWORD, DWORD*);
};

// The sheet-fed driver's scan counter far from its limit: no calibration
// reminder comes in the middle of a test.
inline void fresh_scan_counter()
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_USERS, ".Default\\Software\\Morvane\\TVZ4TR", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) == ERROR_SUCCESS) {
        DWORD zero = 0, limit = 1000;
        RegSetValueExA(k, "Scan Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4);
        RegSetValueExA(k, "Scan Limit", 0, REG_DWORD, reinterpret_cast<BYTE*>(&limit), 4);
        RegCloseKey(k);
    }
}

// A 24-bit sheet file: pixel (x, y) gets R = y & 0xFF, G = y >> 8 and
// B = x & 0xFF, so every line of a scan tells which sheet row it came from.
inline void write_sheet(const std::string& path, LONG width, LONG height, DWORD dpi)
{
    const DWORD stride = (width * 3 + 3) & ~3u;
    Bytes f(54 + stride * height, 0);
    auto put16 = [&](size_t at, DWORD v) { f[at] = BYTE(v), f[at + 1] = BYTE(v >> 8); };
    auto put32 = [&](size_t at, DWORD v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    f[0] = 'B', f[1] = 'M';
    put32(2, static_cast<DWORD>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, static_cast<DWORD>(-height)); // top-down
    put16(26, 1);
    put16(28, 24);
    const DWORD ppm = (dpi * 10000 + 127) / 254;
    put32(38, ppm);
    put32(42, ppm);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            BYTE* px = &f[54 + y * stride + x * 3]; // B, G, R
            px[0] = BYTE(x);
            px[1] = BYTE(y >> 8);
            px[2] = BYTE(y);
        }
    vlstest::write_file(path, f);
}

inline std::string calib_path() { return vlstest::exe_dir() + "\\" PL_CALIB_FILE_NAME; }

// A freshly powered scanner with its tray in a folder of the case's own,
// the port named in the registry, and no saved calibration.
class Scanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ready()) << "emulator control exports missing";
        emu.reset();
        ASSERT_TRUE(emu.tray(tray.path()));
        emu.option(VLXEMU_OPT_CALIBRATED, 1);
        emu.option(VLXEMU_OPT_LOAD_DELAY, 0);
        vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, "LPT1:");
        DeleteFileA(calib_path().c_str());
    }
    void TearDown() override
    {
        if (dev)
            PlCloseDevice(dev);
        dev = nullptr;
        emu.clear_faults();
        DeleteFileA(calib_path().c_str());
        vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, "LPT1:"); // as installed
    }
    void add_sheet(const std::string& name, LONG width = 1200, LONG height = 1200, DWORD dpi = 600)
    {
        write_sheet(tray.file(name), width, height, dpi);
    }
    PL_RESULT open()
    {
        calibrated = 0xEE;
        return PlOpenDevice(0, "LPT1:", &calibrated, &dev);
    }
    void open_ok()
    {
        ASSERT_EQ(open(), PL_OK);
        ASSERT_NE(dev, nullptr);
        emu.clear_log();
    }
    void close_ok()
    {
        ASSERT_EQ(PlCloseDevice(dev), PL_OK);
        dev = nullptr;
    }

    Emulator emu;
    vlstest::TempDir tray;
    PL_DEVICE* dev = nullptr;
    BYTE calibrated = 0;
};

inline PL_CDB cdb(BYTE op, BYTE sub, WORD length, BYTE p2 = 0, BYTE p3 = 0, BYTE p4 = 0, BYTE p5 = 0)
{
    return PL_CDB{{op, sub, p2, p3, p4, p5, 0, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 0}};
}

inline BYTE checksum(const BYTE* p, size_t n)
{
    BYTE s = 0;
    for (size_t i = 0; i < n; ++i)
        s = static_cast<BYTE>(s + p[i]);
    return static_cast<BYTE>(-s);
}

} // namespace plwtest

#endif
