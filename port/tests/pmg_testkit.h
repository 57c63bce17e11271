// Shared pieces of the port manager's tests: the emulator's control
// calls, the settings file, the request log and byte-level exchanges.
#ifndef PMG_TESTKIT_H
#define PMG_TESTKIT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vlx_driver.h"
#include "vlxemu.h"
#include "vlxpmg.h"
#include "vls_test.h"

namespace kit {

using Bytes = std::vector<unsigned char>;

// The emulator's control exports, bound by number from the copy that
// Vlxpmg.dll loads (the one beside the test program).
struct Emu {
    vlstest::OrdinalLib lib{vlstest::exe_dir() + "\\" VLXEMU_FILE};
    void(VLSAPI* reset)() = lib.bind<void(VLSAPI*)()>(10);
    BOOL(VLSAPI* setTray)(const char*) = lib.bind<BOOL(VLSAPI*)(const char*)>(11);
    BOOL(VLSAPI* setOption)(DWORD, DWORD) = lib.bind<BOOL(VLSAPI*)(DWORD, DWORD)>(12);
    DWORD(VLSAPI* getOption)(DWORD) = lib.bind<DWORD(VLSAPI*)(DWORD)>(13);
    BOOL(VLSAPI* addFault)(const VLXEMU_FAULT*) = lib.bind<BOOL(VLSAPI*)(const VLXEMU_FAULT*)>(14);
    void(VLSAPI* clearFaults)() = lib.bind<void(VLSAPI*)()>(15);
    DWORD(VLSAPI* logCount)() = lib.bind<DWORD(VLSAPI*)()>(16);
    DWORD(VLSAPI* getLog)(DWORD, VLXEMU_LOG_ENTRY*, DWORD) =
        lib.bind<DWORD(VLSAPI*)(DWORD, VLXEMU_LOG_ENTRY*, DWORD)>(17);
    void(VLSAPI* clearLog)() = lib.bind<void(VLSAPI*)()>(18);
    BOOL(VLSAPI* getState)(VLXEMU_STATE*) = lib.bind<BOOL(VLSAPI*)(VLXEMU_STATE*)>(19);

    bool ok() const { return lib.loaded() && reset && getState; }

    void fault(DWORD kind, DWORD opcode = 0, DWORD count = 1, DWORD line = 0, BYTE key = 0, BYTE asc = 0,
               BYTE ascq = 0, DWORD sub = 0, DWORD skip = 0)
    {
        VLXEMU_FAULT f{kind, opcode, sub, skip, count, line, key, asc, ascq, 0};
        ASSERT_TRUE(addFault(&f));
    }

    std::vector<VLXEMU_LOG_ENTRY> log(DWORD kind = 0) const
    {
        std::vector<VLXEMU_LOG_ENTRY> all(logCount());
        all.resize(getLog(0, all.data(), DWORD(all.size())));
        if (!kind)
            return all;
        std::vector<VLXEMU_LOG_ENTRY> some;
        for (const auto& e : all)
            if (e.kind == kind)
                some.push_back(e);
        return some;
    }

    // Request codes in order, with runs of the same read or write request
    // folded into one (the number of partial transfers is the driver's).
    std::vector<DWORD> requests(bool fold = true) const
    {
        std::vector<DWORD> codes;
        for (const auto& e : log(VLXEMU_LOG_REQUEST)) {
            bool transfer = e.code >= VLX_IOCTL_READ && e.code <= VLX_IOCTL_WRITE_MODE_C;
            if (fold && transfer && !codes.empty() && codes.back() == e.code)
                continue;
            codes.push_back(e.code);
        }
        return codes;
    }

    VLXEMU_STATE state() const
    {
        VLXEMU_STATE s{};
        getState(&s);
        return s;
    }
};

// vlx.ini in the Windows directory, restored at the end.
class Ini {
public:
    Ini()
    {
        char dir[MAX_PATH];
        GetWindowsDirectoryA(dir, MAX_PATH);
        path_ = std::string(dir) + "\\" VLX_INI_FILE;
        had_ = GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (had_)
            old_ = vlstest::read_file(path_);
    }
    ~Ini()
    {
        if (had_)
            vlstest::write_file(path_, old_);
        else
            DeleteFileA(path_.c_str());
        flush();
    }
    void write(const std::string& text)
    {
        vlstest::write_file(path_, Bytes(text.begin(), text.end()));
        flush();
    }
    void remove()
    {
        DeleteFileA(path_.c_str());
        flush();
    }

private:
    // Drops the profile reader's cached copy.
    static void flush() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, VLX_INI_FILE); }
    std::string path_;
    bool had_ = false;
    Bytes old_;
};

inline std::string scanset(const std::string& extra, bool base = true)
{
    std::string s = "[SCANSET]\r\n";
    if (base)
        s += "MACHINE=0\r\nDOSVMODE=0\r\nVXDTIMER=4\r\n";
    return s + extra;
}

// A BMP sheet: 24-bit, or 8-bit grey when grey is set.
inline Bytes bmp(int w, int h, int dpi, bool grey, unsigned (*pixel)(int x, int y))
{
    int bits = grey ? 8 : 24;
    int stride = ((w * bits + 31) / 32) * 4;
    int pal = grey ? 1024 : 0;
    int off = 54 + pal;
    Bytes f(off + stride * h, 0);
    auto put32 = [&](int at, unsigned v) { std::memcpy(&f[at], &v, 4); };
    auto put16 = [&](int at, unsigned v) { f[at] = BYTE(v), f[at + 1] = BYTE(v >> 8); };
    f[0] = 'B', f[1] = 'M';
    put32(2, f.size());
    put32(10, off);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    put16(26, 1);
    put16(28, bits);
    unsigned ppm = unsigned(dpi / 0.0254 + 0.5);
    put32(38, ppm);
    put32(42, ppm);
    if (grey) {
        put32(46, 256);
        for (int i = 0; i < 256; ++i)
            f[54 + i * 4] = f[55 + i * 4] = f[56 + i * 4] = BYTE(i);
    }
    for (int y = 0; y < h; ++y) {
        unsigned char* row = &f[off + stride * (h - 1 - y)];
        for (int x = 0; x < w; ++x) {
            unsigned v = pixel(x, y); // 0xRRGGBB, or the grey level
            if (grey) {
                row[x] = BYTE(v);
            } else {
                row[x * 3] = BYTE(v);
                row[x * 3 + 1] = BYTE(v >> 8);
                row[x * 3 + 2] = BYTE(v >> 16);
            }
        }
    }
    return f;
}

inline BYTE checksum(const unsigned char* p, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return BYTE(0 - sum);
}

inline Bytes cdb(BYTE op, BYTE sub, unsigned length = 0, BYTE b2 = 0, BYTE b3 = 0, BYTE b4 = 0, BYTE b5 = 0)
{
    return {op, sub, b2, b3, b4, b5, 0, BYTE(length >> 8), BYTE(length), 0};
}

// One command over an open port: writes it (with its parameter bytes),
// reads the 2-byte status and, when accepted, `answer` bytes.
struct Reply {
    short writeResult = 0, readResult = 0;
    DWORD written = 0;
    unsigned status = 0; // first byte high, as read: 0x0606
    Bytes data;
};

inline Reply exchange(int port, const Bytes& command, const Bytes& params, DWORD answer)
{
    Reply r;
    Bytes out = command;
    out.insert(out.end(), params.begin(), params.end());
    r.writeResult = WritePort(port, out.data(), DWORD(out.size()), &r.written);
    unsigned char st[2] = {};
    DWORD got = 0;
    r.readResult = ReadPort(port, st, 2, &got);
    if (got == 2)
        r.status = unsigned(st[0]) << 8 | st[1];
    if (r.status == 0x0606 && answer) {
        r.data.resize(answer);
        got = 0;
        r.readResult = ReadPort(port, r.data.data(), answer, &got);
        r.data.resize(got);
    }
    return r;
}

} // namespace kit

#endif
