// Colour-matching throughput of UCS32 on an A4 page at 300 dpi (2480 x 3508
// RGB), matched from the scanner profile to the generic monitor line by
// line, as the line-transformation library does.  Not a test: run through
// run_bench.sh, which puts ImageMagick's profile conversion of the same
// page beside it.
//   colour_bench.exe [PAGE.PPM MATCHED.PPM]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ucs32.h"

namespace {

// Builds two synthetic RGB pages in memory and times how fast UCS32 converts each one under three
// settings of cache and lines per call. The control path runs from main, which initialises the
// library and looks up the two profiles, to match_page, which creates one transform and runs it
// over a copy of the page. Every page shares the same fixed size and has no row padding, so a line
// is found by multiplying its number by kLine. The buffer of matched pixels is reused from one
// measurement to the next, so a result has to be saved before the next call.
constexpr DWORD kWidth = 2480, kHeight = 3508, kLine = 3 * kWidth;

using Bytes = std::vector<BYTE>;

// A scanned photograph: smooth colour gradients with sensor noise, so that
// nearly every pixel is a colour of its own.
Bytes photo_page()
{
    Bytes page(size_t(kLine) * kHeight);
    // The fixed seed gives the same page on every run, which keeps timings comparable.
    std::mt19937 rng(5);
    for (DWORD y = 0; y < kHeight; ++y)
        for (DWORD x = 0; x < kWidth; ++x) {
            BYTE* p = &page[size_t(y) * kLine + 3 * x];
            // Noise runs from -8 to 8.
            const int n = static_cast<int>(rng() % 17) - 8;
            // The quotients are unsigned and are cast to int first, so that adding a negative n
            // stays signed arithmetic.
            const int v[3] = {static_cast<int>(255 * x / kWidth) + n, static_cast<int>(255 * y / kHeight) - n,
                              static_cast<int>(255 * ((x + y) % 1024) / 1024) + n / 2};
            // Noise can push a value out of range at the edges: at x = 0 with n = -8 red is -8 and
            // is stored as 0.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<BYTE>(v[c] < 0 ? 0 : v[c] > 255 ? 255 : v[c]);
        }
    return page;
}

// A letter: paper with dark text lines and a colour logo.
Bytes document_page()
{
    Bytes page(size_t(kLine) * kHeight, 245);
    // The last text line starts at y = 3120 and ends at 3147, which keeps the bottom margin of 300
    // rows clear.
    for (DWORD y = 300; y + 40 < kHeight - 300; y += 60)
        for (DWORD yy = y; yy < y + 28; ++yy)
            for (DWORD x = 250; x < kWidth - 250; ++x)
                if ((x / 37 + yy / 7) % 3)
                    std::memset(&page[size_t(yy) * kLine + 3 * x], 30, 3);
    for (DWORD y = 100; y < 250; ++y)
        for (DWORD x = 250; x < 650; ++x) {
            BYTE* p = &page[size_t(y) * kLine + 3 * x];
            p[0] = 200;
            // Green climbs from 0 to 255 and starts again at 0 when x reaches 506, since the cast
            // keeps the low eight bits.
            p[1] = static_cast<BYTE>(x - 250);
            p[2] = 40;
        }
    return page;
}

// Describes interleaved RGB in place: three planes start one byte apart and step by three. One
// line of 7440 bytes gives 2480 pixels. The pixmap only points into the caller's buffer.
UCS_PIXMAP pixmap(BYTE* p, DWORD bytes)
{
    UCS_PIXMAP m{};
    m.planeCount = 3;
    m.plane[0] = p;
    m.plane[1] = p + 1;
    m.plane[2] = p + 2;
    m.pixels = bytes / 3;
    m.bits[0] = m.bits[1] = m.bits[2] = m.bits[3] = 8;
    m.pixelStride = 3;
    return m;
}

double now_ms()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    // Only differences between two calls have a meaning.
    return 1000.0 * double(t.QuadPart) / double(f.QuadPart);
}

bool write_ppm(const char* path, const Bytes& page)
{
    // Binary mode matters on Windows, where text mode would write each byte of value 10 as two
    // bytes.
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%lu %lu\n255\n", static_cast<unsigned long>(kWidth), static_cast<unsigned long>(kHeight));
    const bool ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    // fclose comes first in the expression so that the file is closed even after a short write,
    // and a failed flush counts as an error.
    return std::fclose(f) == 0 && ok;
}

struct Road {
    UCS_PROFILE_DESCRIPTOR scanner{}, monitor{};
};

bool find_profiles(Road* r)
{
    char folder[256];
    UCS_ENUMERATOR e = 0;
    if (UCSGetSysProfilePath(folder, sizeof folder) || UCSGetProfileEnumerator(&e, folder))
        return false;
    const UCS_PROFILE_SEARCH scanner{0, UCS_CMM_UCCM, UCS_CLASS_SCANNER, UCS_MAKER_MORV, UCS_ANY,
                                     UCS_SIG('R', 'Q', '0', '7'), UCS_ANY};
    DWORD index = 0;
    // Both version fields are set before the descriptors are handed to the library.
    r->scanner.version = r->monitor.version = UCS_DESCRIPTOR_VERSION;
    const bool ok = UCSGetProfileSpecificDescriptor(e, &index, &scanner, &r->scanner) == 0 &&
                    UCSGetGenericMonitorProfileDescriptor(&r->monitor) == 0;
    UCSDisposeProfileEnumerator(e);
    return ok;
}

// Best of three runs over the page, line by line; the last run's result
// stays in `out`.
double match_page(const Road& road, const Bytes& page, DWORD cache, DWORD linesPerCall, Bytes* out)
{
    UCS_XFORM x = 0;
    if (UCSCreateColorMatchingXform(&road.scanner, &road.monitor, nullptr, &x, 0, 0, UCS_QUALITY_BEST,
                                    UCS_INTENT_RELATIVE))
        return -1;
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        *out = page;
        if (cache)
            UCSEnableCache(x, cache); // a fresh cache each run
        const double t0 = now_ms();
        for (DWORD y = 0; y < kHeight; y += linesPerCall) {
            // The last call is cut to the lines that remain: 1000 lines per call would give 1000,
            // 1000, 1000 and 508.
            const DWORD n = kHeight - y < linesPerCall ? kHeight - y : linesPerCall;
            const UCS_PIXMAP m = pixmap(out->data() + size_t(y) * kLine, n * kLine);
            // Source and destination are the same pixmap, so each run needs the fresh copy made
            // above, or it would match colours already matched. That copy and the cache setup stay
            // outside the timed span.
            if (UCSMatchPixmap(x, &m, &m, 0, 0))
                return -1;
        }
        const double t = now_ms() - t0;
        best = t < best ? t : best;
        if (cache)
            UCSDisableCache(x);
    }
    UCSDisposeXform(x);
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const UCS_INIT init{UCS_INIT_VERSION};
    Road road;
    if (UCSInitialize(&init) || !find_profiles(&road)) {
        std::fprintf(stderr, "colour_bench: no scanner profile in the profile folder\n");
        return 1;
    }
    struct Page {
        const char* name;
        Bytes pixels;
    } pages[] = {{"photo", photo_page()}, {"document", document_page()}};
    struct Mode {
        const char* name;
        DWORD cache, lines;
    } modes[] = {
        {"colour table, one line per call", UCS_CACHE_TABLE, 1},
        {"no cache, one line per call", 0, 1},
        {"colour table, whole page in one call", UCS_CACHE_TABLE, kHeight},
    };
    const double mpix = double(kWidth) * kHeight / 1e6;
    std::printf("page %lu x %lu RGB (%.1f Mpixel), scanner profile to generic monitor\n",
                static_cast<unsigned long>(kWidth), static_cast<unsigned long>(kHeight), mpix);
    Bytes matched;
    for (Page& p : pages)
        for (const Mode& m : modes) {
            const double ms = match_page(road, p.pixels, m.cache, m.lines, &matched);
            if (ms < 0) {
                std::fprintf(stderr, "colour_bench: matching failed\n");
                return 1;
            }
            // 8.7 Mpixel in 100 ms prints as 87 Mpixel/s.
            std::printf("UCS32 %-8s page, %-38s %8.1f ms %8.1f Mpixel/s\n", p.name, m.name, ms, mpix / ms * 1000);
            // The address comparison picks the first page in the first mode and works because both
            // loops bind by reference.
            if (argc == 3 && &p == &pages[0] && &m == &modes[0] &&
                (!write_ppm(argv[1], p.pixels) || !write_ppm(argv[2], matched))) {
                std::fprintf(stderr, "colour_bench: cannot write the pages\n");
                return 1;
            }
        }
    return 0;
}
