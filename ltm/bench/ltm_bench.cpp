// Throughput of the rotation buffers and the tone tables on an A4 page at
// 300 dpi (2480 x 3508).  Run: tools/wine-run build/bin/ltm_bench.exe
#include <windows.h>

#include <cstdio>
#include <vector>

#include "ltm.h"

namespace {

// A4 is 210 x 297 mm: 210 / 25.4 x 300 is about 2480, and 297 / 25.4 x 300 about 3508. The type
// stays DWORD because main prints both with %lu.
constexpr DWORD kW = 2480, kH = 3508;

double seconds_since(LARGE_INTEGER start)
{
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return double(now.QuadPart - start.QuadPart) / double(freq.QuadPart);
}

void report(const char* what, double s, double bytes)
{
    // Megabytes are decimal: an RGB page of 26,099,520 bytes in 0.5 s prints as 52.2 MB/s.
    std::printf("%-36s %8.3f s  %8.1f MB/s\n", what, s, bytes / s / 1e6);
}

void bench_rotation(const char* name, DWORD code, DWORD type, BOOL inMemory)
{
    // Rows are packed without padding: 7440 bytes for RGB, 2480 for grey and 310 at one bit a
    // pixel.
    const DWORD ls = type == IMM_PIXEL_RGB ? 3 * kW : type == IMM_PIXEL_GREY ? kW : (kW + 7) / 8;
    std::vector<BYTE> page(size_t(ls) * kH);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = BYTE(i * 31);
    LARGE_INTEGER t0;
    QueryPerformanceCounter(&t0);
    RTM_ROT_INST* r = nullptr;
    if (RTM_CreateRotInst(code, kW, kH, type, inMemory, &r) != 0) {
        std::printf("%s: create failed\n", name);
        return;
    }
    // 3508 = 54 x 64 + 52, so the last strip, at row 3456, has 52 rows.
    for (DWORD y = 0; y < kH; y += 64)
        RTM_PutBuffer(r, y + 64 <= kH ? 64 : kH - y, &page[size_t(y) * ls], 0);
    // The call without data, with 1 where the strips pass 0, comes after the last strip and before
    // the first read.
    RTM_PutBuffer(r, 0, nullptr, 1);
    std::vector<BYTE> out(page.size() + 64 * 3 * kH);
    // A quarter turn swaps the sides, so the output has 2480 lines; a grey one is then 8,699,840 /
    // 2480 = 3508 bytes long.
    const DWORD outLines = (code == RTM_ROT_90 || code == RTM_ROT_270) ? kW : kH;
    const DWORD outLs = DWORD(page.size() / outLines);
    for (DWORD y = 0; y < outLines; y += 64)
        RTM_GetBuffer(r, y, y + 64 <= outLines ? 64 : outLines - y, &out[size_t(y) * outLs]);
    RTM_DestroyRotInst(r);
    // The time includes creation, destruction and the allocation of the output, while the page's
    // bytes count once, not once for each direction.
    report(name, seconds_since(t0), double(page.size()));
}

void bench_tone(const char* name, DWORD msg, DWORD type)
{
    const DWORD ls = type == IMM_PIXEL_RGB ? 3 * kW : kW;
    std::vector<BYTE> page(size_t(ls) * kH, 77);
    LTM_ADJUST_PARAMS params{};
    params.brightness = 60;
    params.contrast = 40;
    params.highlight = params.midtone = params.shadow = 60;
    params.red = params.green = params.blue = 55;
    LTM_LINE line{};
    LTM_TONE_BLOCK b{};
    b.head.code = msg;
    b.pixelType = type;
    b.line = &line;
    b.params = &params;
    LARGE_INTEGER t0;
    QueryPerformanceCounter(&t0);
    for (DWORD y = 0; y < kH; ++y) {
        // The row is worked on in place. The block keeps pointing at line, so changing these
        // fields is enough to move to the next row.
        line.src = line.dst = &page[size_t(y) * ls];
        line.pixels = WORD(kW);
        LTM_ProcessMMB(&b);
    }
    // One closing call without a destination row; it falls inside the measured time.
    line.dst = nullptr;
    LTM_ProcessMMB(&b);
    report(name, seconds_since(t0), double(page.size()));
}

} // namespace

int main()
{
    std::printf("A4 at 300 dpi, %lu x %lu\n", kW, kH);
    bench_rotation("rotate 90, grey, in memory", RTM_ROT_90, IMM_PIXEL_GREY, TRUE);
    bench_rotation("rotate 90, grey, through file", RTM_ROT_90, IMM_PIXEL_GREY, FALSE);
    bench_rotation("rotate 90, RGB, in memory", RTM_ROT_90, IMM_PIXEL_RGB, TRUE);
    bench_rotation("rotate 90, RGB, through file", RTM_ROT_90, IMM_PIXEL_RGB, FALSE);
    bench_rotation("rotate 180, RGB, through file", RTM_ROT_180, IMM_PIXEL_RGB, FALSE);
    bench_rotation("rotate 90, black and white", RTM_ROT_90, IMM_PIXEL_BILEVEL, TRUE);
    bench_tone("brightness, grey", LTM_MSG_BRIGHTNESS, IMM_PIXEL_GREY);
    bench_tone("tone curve, RGB", LTM_MSG_TONE_CURVE, IMM_PIXEL_RGB);
    bench_tone("colour balance, RGB", LTM_MSG_COLOR_BALANCE, IMM_PIXEL_RGB);
    return 0;
}
