// Page transfer through the port manager from the emulated scanner: a
// 300-dpi colour letter page read in 64 KB blocks, in both transfer modes.
// Reports the transfer rate and the host CPU time per page.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vlxemu.h"
#include "vlxpmg.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Looks up an export by number: MAKEINTRESOURCEA packs the ordinal into the name argument. Nothing
// checks F against the export, so signature and calling convention must be right at the call.
template <class F>
F bind(HMODULE m, int ordinal)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

// Returns the byte that brings the sum of all n bytes plus itself to 0 modulo 256. Bytes adding up
// to 0x1FE give 0x02, since 0x1FE + 0x02 = 0x200.
unsigned char checksum(const unsigned char* p, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<unsigned char>(0 - sum);
}

// Builds the ten command bytes with the length high byte first in bytes 7 and 8, so 46 becomes 00
// 2E. Only 16 bits fit, which is why page() limits its block size.
Bytes cdb(unsigned char op, unsigned char sub, unsigned length)
{
    return {op, sub, 0, 0, 0, 0, 0, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length), 0};
}

// Sends command and parameters in one write, reads two status bytes, then exactly n answer bytes.
// The command is taken by value because the parameters are appended to it. With n = 0 nothing more
// is read and answer may be null.
bool command(int port, Bytes c, const Bytes& params, unsigned char* answer, DWORD n)
{
    c.insert(c.end(), params.begin(), params.end());
    DWORD done = 0;
    if (WritePort(port, c.data(), DWORD(c.size()), &done) != VLX_OK || done != c.size())
        return false;
    unsigned char st[2] = {};
    if (ReadPort(port, st, 2, &done) != VLX_OK || done != 2 || st[0] != 0x06) {
        std::printf("command %02X %02X: status %02X %02X", c[0], c[1], st[0], st[1]);
        unsigned char sense[16] = {};
        // Status 0x15 is followed by a second command that fetches 16 sense bytes, so the printed
        // line can tell the cause.
        if (st[0] == 0x15 && command(port, cdb(0xFF, 0x20, 16), {}, sense, 16))
            std::printf(", sense key %X code %02X%02X", sense[2] & 0x0F, sense[12], sense[13]);
        std::printf("\n");
        return false;
    }
    return !n || (ReadPort(port, answer, n, &done) == VLX_OK && done == n);
}

void write_sheet(const std::string& path)
{
    // BMP rows are padded to a multiple of four bytes: 850 * 3 = 2550 becomes 2552.
    const int w = 850, h = 1100, stride = (w * 3 + 3) / 4 * 4;
    // 54 bytes are the 14-byte file header and the 40-byte info header. The vector starts zeroed,
    // so only the nonzero fields are set below.
    Bytes f(54 + stride * h);
    auto put32 = [&](int at, unsigned v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B', f[1] = 'M';
    put32(2, unsigned(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    f[26] = 1, f[28] = 24;
    // 3937 pixels per metre is 100 dpi, which makes 850 x 1100 pixels a letter sheet of 8.5 x 11
    // inches.
    put32(38, 3937);
    put32(42, 3937);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &f[54 + y * stride + x * 3];
            p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y), p[2] = static_cast<unsigned char>(x ^ y);
        }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(file, f.data(), DWORD(f.size()), &done, nullptr);
    CloseHandle(file);
}

// Adds kernel and user time of the whole process, all threads included. FILETIME counts 100 ns
// units, hence the division by 1e7.
double cpu_seconds()
{
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto s = [](FILETIME t) { return (double(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7; };
    return s(k) + s(u);
}

// The counter has an arbitrary zero point, so only the difference of two calls means anything.
double now_seconds()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

// One page: window, start, blocks until the scanner ends the page.
bool page(int port, unsigned long long* bytes)
{
    Bytes win(46, 0);
    auto put16 = [&](int at, unsigned v) { win[at] = (unsigned char)(v >> 8), win[at + 1] = (unsigned char)v; };
    // Writes high half first through put16, whose casts drop the bits above 16.
    auto put32 = [&](int at, unsigned v) { put16(at, v >> 16), put16(at + 2, v); };
    for (int i = 0; i < 4; ++i)
        put16(i * 2, 0x1000 | 300);
    put32(16, 2550);
    put32(20, 3300);
    win[24] = 8, win[25] = 8, win[26] = 1, win[28] = 128, win[32] = 1;
    // Has to come after every other window byte is set, as it covers bytes 0 to 44 and makes all
    // 46 add up to 0 modulo 256.
    win[45] = checksum(win.data(), 45);
    unsigned char answer[12];
    if (!command(port, cdb(0xDE, 0x20, 46), win, nullptr, 0) || !command(port, cdb(0xF3, 0x20, 12), {}, answer, 12))
        return false;
    unsigned char start[6];
    if (!command(port, cdb(0xF3, 0x21, 6), {}, start, 6))
        return false;
    unsigned bpl = unsigned(start[0]) << 8 | start[1];
    // Also guards the division below.
    if (bpl == 0)
        return false;
    // Asks for whole lines only. At 7650 bytes a line, 65536 / 7650 = 8 lines, or 61200 bytes. The
    // four header bytes count towards the 16-bit length, so at 256 bytes a line the block drops
    // from 65536 to 65280.
    unsigned block = (65536 / bpl) * bpl;
    if (block + 4 > 0xFFFF)
        block -= bpl;
    // Kept between pages so that allocation stays out of the timing. The block length n is at most
    // 65535 and so fits.
    static Bytes data(65536);
    for (;;) {
        unsigned char head[4];
        if (!command(port, cdb(0xD4, 0x20, block + 4), {}, head, 4))
            return false;
        unsigned n = unsigned(head[2]) << 8 | head[3];
        bool drop = head[0] & 0x06;
        // Once bytes have been counted, a header with a bit of 0x06 set brings no data: its n is
        // taken back off the total instead.
        if (!drop || *bytes == 0) {
            DWORD done = 0;
            if (n && (ReadPort(port, data.data(), n, &done) != VLX_OK || done != n))
                return false;
            *bytes += n;
        } else {
            *bytes -= n;
        }
        // Any nonzero flag byte ends the page, after its block has been counted.
        if (head[0])
            return true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, which the next check turns into one page.
    int pages = argc > 1 ? std::atoi(argv[1]) : 3;
    if (pages < 1)
        pages = 1;
    HMODULE emu = LoadLibraryA(VLXEMU_FILE);
    if (!emu) {
        std::printf("%s not found\n", VLXEMU_FILE);
        return 1;
    }
    auto reset = bind<void(VLSAPI*)()>(emu, 10);
    auto setTray = bind<BOOL(VLSAPI*)(const char*)>(emu, 11);
    auto setOption = bind<BOOL(VLSAPI*)(DWORD, DWORD)>(emu, 12);

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string tray = std::string(temp) + "vlxbench";
    CreateDirectoryA(tray.c_str(), nullptr);
    write_sheet(tray + "\\sheet.bmp");

    // Without an installed vlx.ini, a default one for the run.
    char windir[MAX_PATH];
    GetWindowsDirectoryA(windir, MAX_PATH);
    std::string ini = std::string(windir) + "\\" VLX_INI_FILE;
    // Remembered so that only a file made by this run is deleted at the end. The three keys
    // written are those read_scanset insists on; without IFMODE the port is probed.
    bool ownIni = GetFileAttributesA(ini.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (ownIni) {
        WritePrivateProfileStringA("SCANSET", "MACHINE", "0", VLX_INI_FILE);
        WritePrivateProfileStringA("SCANSET", "DOSVMODE", "0", VLX_INI_FILE);
        WritePrivateProfileStringA("SCANSET", "VXDTIMER", "4", VLX_INI_FILE);
    }

    std::printf("page: 2550 x 3300 colour pixels at 300 dpi, 64 KB blocks, %d pages a mode\n", pages);
    int rc = 0;
    // First pass lets the library probe for the mode, second forces mode A. Each starts from a
    // reset emulator, so the options are set again.
    for (int forceA = 0; forceA < 2; ++forceA) {
        reset();
        setTray(tray.c_str());
        setOption(VLXEMU_OPT_KEEP_SHEETS, 1);
        setOption(VLXEMU_OPT_LOAD_DELAY, 0);
        int port = OpenPort("LPT1", forceA ? VLX_OPEN_FORCE_A : VLX_OPEN_PROBE);
        if (port < 0) {
            std::printf("OpenPort failed: %d\n", port);
            rc = 1;
            break;
        }
        const char* mode = GetVrnIOMode(port) == VLX_IOMODE_A ? "mode A" : "mode C";
        unsigned long long bytes = 0;
        // Both clocks start after OpenPort, which keeps probing and negotiation out of the
        // figures.
        double t0 = now_seconds(), c0 = cpu_seconds();
        bool ok = true;
        for (int i = 0; i < pages && ok; ++i)
            ok = page(port, &bytes);
        double wall = now_seconds() - t0, cpu = cpu_seconds() - c0;
        ClosePort(port);
        if (!ok) {
            std::printf("%s: transfer failed\n", mode);
            rc = 1;
            // A failed transfer still lets the other mode run, while a failed open ends the loop.
            // Either way the exit code is 1.
            continue;
        }
        double mb = double(bytes) / (1024.0 * 1024.0);
        std::printf("%s: %.1f MB in %.3f s: %.1f MB/s, %.2f s and %.1f ms host CPU per page, %.0f pages/min\n", mode, mb,
                    wall, mb / wall, wall / pages, cpu * 1000.0 / pages, 60.0 * pages / wall);
    }
    if (ownIni)
        DeleteFileA(ini.c_str());
    // The sheet goes first, because RemoveDirectoryA removes only an empty directory.
    DeleteFileA((tray + "\\sheet.bmp").c_str());
    RemoveDirectoryA(tray.c_str());
    return rc;
}
