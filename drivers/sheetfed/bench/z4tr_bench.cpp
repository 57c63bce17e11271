// A page through the sheet-fed driver against the emulated scanner: a
// 300-dpi colour page of 2400 x 3300 pixels, timed from SSD_START to the
// last band, beside the scanner's raw rate through the command library in
// the same run (start and transfers of 200 lines, nothing else).
//   z4tr_bench [pages]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plw.h"
#include "ssd_protocol.h"
#include "vlxemu.h"

namespace {

constexpr WORD kDpi = 300;
constexpr DWORD kWidth = 2400, kHeight = 3300;
// The page of 3300 lines takes at least 52 reads: 51 of 64 lines make 3264, and the last asks for
// 36. The buffer in driver_page is sized by this constant too, so the two stay in step.
constexpr DWORD kChunk = 64; // lines per SSD_READ, as the image manager asks

std::string exe_dir()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s = path;
    // Cuts at the last separator of either kind and drops it, so callers put their own backslash
    // before the file name.
    return s.substr(0, s.find_last_of("\\/"));
}

double seconds(LARGE_INTEGER a, LARGE_INTEGER b)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // The tick difference is turned into double before the division; in whole numbers a run under
    // one second would come out as 0.
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

LARGE_INTEGER now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

// The scanner alone: window, start and transfers straight through Plw.
bool raw_page(double* secs, DWORD* bytes)
{
    PL_DEVICE* dev = nullptr;
    BYTE calibrated = 0;
    // PL_OK counts as zero here: a non-zero result is printed, and there is no device to close on
    // that path.
    if (PL_RESULT r = PlOpenDevice(0, "LPT1:", &calibrated, &dev)) {
        std::printf("PlOpenDevice: %u\n", r);
        return false;
    }
    PL_WINDOW w{};
    w.baseResX = w.baseResY = 300;
    w.xRes = w.yRes = kDpi;
    // The window is measured in units of the base resolution, not in pixels. At 300 dpi 2400 stays
    // 2400; with kDpi at 600 the same 2400 pixels would be 1200 units. Multiplying before dividing
    // keeps the whole-number result exact.
    w.width = kWidth * 300 / kDpi;
    w.length = kHeight * 300 / kDpi;
    w.composition = PL_COMP_COLOUR;
    w.bits = 8;
    w.padWhite = w.option1b = w.option1d = 1;
    w.gammaMode = 1;
    w.value23 = 0xC100;
    w.value25 = 8;
    w.reorderKind = PL_REORDER_INTERLEAVED;
    w.colourOrder = PL_ORDER_210;
    bool ok = false;
    // Polls up to 300 times, 10 ms apart, so for about 3 seconds. Running out is not an error in
    // itself: the window and start calls that follow decide. The wait lies before the clock starts
    // and does not count as scan time.
    for (int i = 0; i < 300; ++i) { // the sheet reaches scan position
        BYTE bits = 0;
        if (PlGetPaperStatus(dev, &bits) == PL_OK && (bits & PL_PAPER_IN_POSITION))
            break;
        Sleep(10);
    }
    // One block serves the start and the transfers. It begins as zeros, and PlStartDevice has to
    // fill in bytesPerLine before the loop divides by it.
    PL_TRANSFER x{};
    // 0x18000 is 98304 bytes, more than the 0xFFFB (65531) to which the loop limits a transfer.
    std::vector<BYTE> buf(0x18000);
    if (PlSetWindow(dev, &w) == PL_OK) {
        const LARGE_INTEGER t0 = now();
        if (PlStartDevice(dev, &x) == PL_OK) {
            *bytes = 0;
            DWORD lines = 0;
            while (lines < kHeight) {
                x.buffer = buf.data();
                // As many whole lines as fit in 65531 bytes, but no more than are left. With 7200
                // bytes a line (2400 x 3) that is 9 lines; after 366 such transfers 3294 lines are
                // done and the last asks for 6. The limit also keeps the count within a WORD.
                x.linesWanted = WORD(std::min<DWORD>(0xFFFB / x.bytesPerLine, kHeight - lines));
                // An empty delivery ends the loop like an error does, otherwise lines would stop
                // growing and the loop would spin.
                if (PlTransferData(dev, &x) != PL_OK || !x.linesDelivered)
                    break;
                lines += x.linesDelivered;
                *bytes += x.bytesDelivered;
                if (x.status & PL_XFER_PAGE_END)
                    break;
            }
            *secs = seconds(t0, now());
            // A page that ended early, by error or by the page-end flag, has too few lines and
            // fails here, so its time never enters the results.
            ok = lines == kHeight;
            PlCancel(dev);
        }
    }
    PlCloseDevice(dev);
    return ok;
}

// The same page through the driver's messages.
bool driver_page(SSD_ENTRY_PROC entry, double* secs, DWORD* bytes, DWORD* reads)
{
    // Passed by address to each call of the driver. It starts at 0, and a non-zero value after
    // SSD_OPEN is what decides at the end whether there is anything to close.
    DWORD word = 0;
    SSD_OPEN_BLOCK open{};
    open.head.code = SSD_OPEN;
    open.deviceId = 0x5A345452;
    open.adapter = 1001;
    OSU_ERROR_WORD e = entry(&word, &open.head);
    bool ok = false;
    if (e) {
        std::printf("SSD_OPEN: %08lX\n", e);
    } else {
        SSD_WINDOW w{};
        w.head.code = SSD_SET_WINDOW;
        w.width = kWidth;
        w.height = kHeight;
        w.xResolution = w.yResolution = kDpi;
        w.kind = SSD_KIND_COLOUR;
        w.bitsPerPixel = 24;
        w.deviceTone = 1;
        SSD_START_BLOCK s{};
        s.head.code = SSD_START;
        if ((e = entry(&word, &w.head)) != 0) {
            std::printf("SSD_SET_WINDOW: %08lX\n", e);
        } else {
            // The clock starts before SSD_START, as it does before PlStartDevice in raw_page, so
            // both times include the start but not the open or the window.
            const LARGE_INTEGER t0 = now();
            if ((e = entry(&word, &s.head)) == 0) {
                // Needs the answer of SSD_START: bytesPerLine sizes the buffer and s.lines ends
                // the loop. The buffer is used again for each read.
                std::vector<BYTE> lines(size_t(s.bytesPerLine) * kChunk);
                DWORD done = 0;
                *reads = 0;
                while (done < s.lines) {
                    SSD_READ_BLOCK r{};
                    r.head.code = SSD_READ;
                    r.buffer = lines.data();
                    r.bytesPerLine = s.bytesPerLine;
                    r.linesWanted = std::min(kChunk, s.lines - done);
                    if ((e = entry(&word, &r.head)) != 0 || !r.linesDelivered)
                        break;
                    done += r.linesDelivered;
                    // Counts reads that delivered lines; the failed or empty one that ends the
                    // loop is left out.
                    ++*reads;
                }
                *secs = seconds(t0, now());
                *bytes = done * s.bytesPerLine;
                ok = done == s.lines;
                if (e)
                    std::printf("SSD_READ: %08lX\n", e);
                // Sent after any successful start, also when the reads broke off, and after the
                // clock has been read.
                SSD_BLOCK stop{};
                stop.code = SSD_STOP;
                entry(&word, &stop);
            } else {
                std::printf("SSD_START: %08lX\n", e);
            }
        }
    }
    SSD_BLOCK close{};
    close.code = SSD_CLOSE;
    if (word)
        entry(&word, &close);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Without an argument 3 pages are run. Text that is no number gives 0 from atoi, which is
    // raised to 1, so the loop runs at least once.
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    HMODULE emu = LoadLibraryA((exe_dir() + "\\" VLXEMU_FILE).c_str());
    // The emulator's functions are looked up by ordinal, so 10, 11 and 12 must agree with its
    // export table.
    auto reset = emu ? reinterpret_cast<void(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(emu, MAKEINTRESOURCEA(10)))) : nullptr;
    auto option = emu ? reinterpret_cast<BOOL(WINAPI*)(DWORD, DWORD)>(reinterpret_cast<void*>(GetProcAddress(emu, MAKEINTRESOURCEA(12)))) : nullptr;
    HMODULE drv = LoadLibraryA((exe_dir() + "\\VLS_Z4TR.DRV").c_str());
    auto entry = drv ? reinterpret_cast<SSD_ENTRY_PROC>(reinterpret_cast<void*>(GetProcAddress(drv, "ssd_Entry"))) : nullptr;
    if (!reset || !option || !entry) {
        std::printf("the emulator or the driver is missing beside the benchmark\n");
        return 1;
    }
    auto tray = emu ? reinterpret_cast<BOOL(WINAPI*)(const char*)>(reinterpret_cast<void*>(GetProcAddress(emu, MAKEINTRESOURCEA(11)))) : nullptr;
    reset();
    // the build's tray (an installation has it beside the emulator), fed again and again
    const std::string built = exe_dir() + "\\..\\data\\tray";
    // A missing tray export is tolerated. The path is set only when no tray stands beside the
    // program.
    if (tray && GetFileAttributesA((exe_dir() + "\\tray").c_str()) == INVALID_FILE_ATTRIBUTES)
        tray(built.c_str());
    // Each pass scans the page twice, once raw and once through the driver, so the default 3
    // passes need 6 sheets.
    option(VLXEMU_OPT_KEEP_SHEETS, 1);
    option(VLXEMU_OPT_LOAD_DELAY, 0);
    std::printf("page: %lu x %lu colour at %u dpi, %.1f MB\n", kWidth, kHeight, kDpi,
                double(kWidth) * kHeight * 3 / 1e6);
    // Larger than any real time, so the first pass replaces both. A failed page returns before the
    // summary, so 1e9 is not printed.
    double rawBest = 1e9, drvBest = 1e9;
    for (int p = 0; p < pages; ++p) {
        double raw = 0, drvSecs = 0;
        DWORD rawBytes = 0, drvBytes = 0, reads = 0;
        if (!raw_page(&raw, &rawBytes)) {
            std::printf("the raw page failed\n");
            return 1;
        }
        Sleep(1000); // the driver's open waits out a second after the last close anyway
        if (!driver_page(entry, &drvSecs, &drvBytes, &reads)) {
            std::printf("the driver's page failed\n");
            return 1;
        }
        std::printf("page %d: scanner raw %.3f s (%.1f MB/s), through the driver %.3f s (%.1f MB/s, %lu reads)\n", p + 1,
                    raw, rawBytes / raw / 1e6, drvSecs, drvBytes / drvSecs / 1e6, reads);
        rawBest = std::min(rawBest, raw);
        drvBest = std::min(drvBest, drvSecs);
        Sleep(1000);
    }
    // The two best times may come from different passes. Raw 10 s against driver 12 s prints 120%.
    std::printf("best: raw %.3f s, driver %.3f s; the driver takes %.0f%% of the raw time\n", rawBest, drvBest,
                drvBest / rawBest * 100);
    return 0;
}
