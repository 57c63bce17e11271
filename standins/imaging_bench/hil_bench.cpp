// Times resize, orientation and the line conversions of the imaging DLLs
// on an A4 page at 300 dpi (2480 x 3508), RGB and grey, and writes the
// page as page.ppm and page.pgm into the folder given so that another
// program can run the same operations on the same page.
//   hil_bench.exe FOLDER [REPEATS]
// Prints one "RESULT key milliseconds" line per operation (the best of
// the repeats).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hil.h"

namespace {

constexpr LONG kW = 2480, kH = 3508;

// Turns performance counter ticks into milliseconds. The tick rate is read once, on the first
// call, and kept in a static because it does not change while the system runs. The zero point is
// arbitrary, so only the difference of two calls means anything.
double now_ms()
{
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    // The count becomes a double before it is multiplied, so a large tick count cannot overflow
    // 64-bit integer arithmetic and the fraction of a millisecond is kept.
    return double(t.QuadPart) * 1000.0 / double(freq.QuadPart);
}

// An image together with its lock and the address of each line. The addresses were obtained
// through the lock, so they must not be used once free_page has run. An id of -1 marks a page that
// was never made, since valid ids start at 0.
struct Page {
    HIL_ID id = -1;
    HIL_LOCK lock = 0;
    LONG bpl = 0;
    std::vector<BYTE*> rows;
};

// Failures are not reported here: they stay visible in id and lock, which main tests before it
// touches the rows. Line addresses are fetched once, so the timed loops later do not pay for
// HILIMG_GetLine.
Page make_page(LONG type)
{
    Page p;
    p.id = HILIMG_CreateImage(kW, kH, type, 0);
    p.lock = HILIMG_LockImage(p.id, 2, 0);
    HILIMG_Attribute(p.lock, HIL_ATTR_BYTES_PER_LINE, 0, 0, &p.bpl);
    for (LONG y = 0; y < kH; ++y)
        p.rows.push_back(HILIMG_GetLine(p.lock, y));
    return p;
}

// Undoes make_page in reverse order: the lock is given back first, then the image itself.
void free_page(Page& p)
{
    HILIMG_UnlockImage(p.lock);
    HILIMG_FreeImage(p.id);
}

// A scan-like page: soft gradients, bands of fine "text" strokes, noise.
void fill_page(Page& rgb)
{
    // The fixed seed gives the same noise on every run, so results from different runs and
    // programs refer to the same page.
    unsigned seed = 12345;
    for (LONG y = 0; y < kH; ++y) {
        BYTE* line = rgb.rows[size_t(y)];
        const bool textBand = (y / 60) % 3 == 1;
        for (LONG x = 0; x < kW; ++x) {
            // A linear congruential step that relies on unsigned wrap-around. The noise is taken
            // from bits 16 to 19 because the low bits of such a generator repeat after very few
            // steps; it ranges from -8 to 7.
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) & 15) - 8;
            int r = 235 - x * 40 / kW, g = 230 - y * 30 / kH, b = 220;
            // Slanted strokes: the pattern moves one line for every 3 pixels across. The second
            // test leaves a gap of 24 pixels in each 120, like spaces between words.
            if (textBand && ((x / 3 + y) % 11 < 3) && (x / 24) % 5 != 4)
                r = g = b = 30;
            // Comes after the text test on purpose, so the picture replaces any strokes that fall
            // inside it.
            if (x > 1500 && x < 2200 && y > 400 && y < 1300) { // a colour picture
                r = (x * 255 / kW) ^ (y & 0x3F);
                g = (y * 7) & 255;
                b = ((x + y) * 3) & 255;
            }
            // Noise can push a value outside a byte, and a bare cast would wrap: 255 + 7 = 262
            // would become 6, a black dot in a white area. Hence the clamp for each channel.
            line[3 * x] = BYTE(r + noise < 0 ? 0 : r + noise > 255 ? 255 : r + noise);
            line[3 * x + 1] = BYTE(g + noise < 0 ? 0 : g + noise > 255 ? 255 : g + noise);
            line[3 * x + 2] = BYTE(b + noise < 0 ? 0 : b + noise > 255 ? 255 : b + noise);
        }
    }
}

// Writes a binary PPM (P6) or PGM (P5). The "b" mode matters on Windows, where text mode would put
// an extra byte before each pixel byte of value 10.
bool write_pnm(const std::string& path, const Page& p, bool rgb)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P%c\n%ld %ld\n255\n", rgb ? '6' : '5', long(kW), long(kH));
    // These formats allow no padding between lines, so bpl must equal width times channels: 2480 x
    // 3 = 7440 for RGB and 2480 for grey. A page width that made the lines padded would shift the
    // picture in the reader.
    for (const BYTE* line : p.rows)
        std::fwrite(line, 1, size_t(p.bpl), f);
    // Closing flushes what is still buffered, so a disk that fills up at the end shows here.
    return std::fclose(f) == 0;
}

// Must stay above 0: with no pass at all, measure would print its starting value of 1e30 as a
// time.
int g_repeats = 3;

// Keeps the shortest pass, the one least disturbed by other work on the machine. An operation that
// returns false ends the measurement at once, with "failed" in place of a time. The flush lets a
// program reading through a pipe see each result as it comes.
template <class F>
void measure(const char* key, F&& op)
{
    double best = 1e30;
    for (int i = 0; i < g_repeats; ++i) {
        const double t0 = now_ms();
        if (!op()) {
            std::printf("RESULT %s failed\n", key);
            return;
        }
        const double t = now_ms() - t0;
        best = t < best ? t : best;
    }
    std::printf("RESULT %s %.1f\n", key, best);
    std::fflush(stdout);
}

// A transform that makes a new image: timed with its free.
bool made(HIL_ID id) { return id >= 0 && HILIMG_FreeImage(id) == HIL_OK; }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: hil_bench FOLDER [REPEATS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    // atoi gives 0 for text that is no number, so both that and a negative count fall back to 3.
    if (argc > 2)
        g_repeats = std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 3;

    Page rgb = make_page(HIL_PIXEL_RGB);
    Page grey = make_page(HIL_PIXEL_GREY);
    if (rgb.id < 0 || grey.id < 0 || !rgb.lock || !grey.lock) {
        std::fprintf(stderr, "no page\n");
        return 1;
    }
    // The colour page has to be filled first, because the grey page is derived from it line by
    // line; both then show the same content.
    fill_page(rgb);
    for (LONG y = 0; y < kH; ++y)
        HILCNV_RgbToGreyLine(grey.rows[size_t(y)], rgb.rows[size_t(y)], kW);
    if (!write_pnm(folder + "\\page.ppm", rgb, true) || !write_pnm(folder + "\\page.pgm", grey, false)) {
        std::fprintf(stderr, "cannot write the page files\n");
        return 1;
    }

    struct Kind {
        const char* name;
        Page* page;
    } kinds[] = {{"rgb", &rgb}, {"grey", &grey}};
    // One buffer serves all keys, since measure has printed the key before it returns.
    char key[64];
    for (const Kind& k : kinds) {
        const HIL_LOCK l = k.page->lock;
        std::snprintf(key, sizeof key, "resize_150dpi_%s", k.name);
        measure(key, [&] { return made(HILXFM_Resize(l, kW / 2, kH / 2, 0, 0)); });
        std::snprintf(key, sizeof key, "resize_200dpi_%s", k.name);
        // Multiplying before dividing keeps the integer arithmetic right: 2480 x 2 / 3 = 1653,
        // whereas 2 / 3 alone would be 0.
        measure(key, [&] { return made(HILXFM_Resize(l, kW * 2 / 3, kH * 2 / 3, 0, 0)); });
        std::snprintf(key, sizeof key, "resize_600dpi_%s", k.name);
        measure(key, [&] { return made(HILXFM_Resize(l, kW * 2, kH * 2, 0, 0)); });
        const struct {
            const char* name;
            LONG op;
        } orients[] = {{"rotate_cw", HIL_ORIENT_CW}, {"rotate_ccw", HIL_ORIENT_CCW}, {"rotate_half", HIL_ORIENT_HALF},
            {"mirror", HIL_ORIENT_MIRROR}, {"flip", HIL_ORIENT_FLIP}, {"transpose", HIL_ORIENT_TRANSPOSE}};
        for (const auto& o : orients) {
            std::snprintf(key, sizeof key, "%s_%s", o.name, k.name);
            measure(key, [&] { return made(HILXFM_Orient(l, o.op, 0)); });
        }
    }

    // line conversions over the whole page
    std::vector<BYTE> out(size_t(kW) * 3);
    // Each line goes to the same small buffer, so the time is that of the conversion and not of
    // filling a second page.
    measure("rgb_to_grey_lines", [&] {
        for (LONG y = 0; y < kH; ++y)
            HILCNV_RgbToGreyLine(out.data(), rgb.rows[size_t(y)], kW);
        return true;
    });
    measure("grey_to_rgb_lines", [&] {
        for (LONG y = 0; y < kH; ++y)
            HILCNV_GreyToRgbLine(out.data(), grey.rows[size_t(y)], kW);
        return true;
    });
    // Unlike the line loop above, this also includes creating and freeing the result image.
    measure("rgb_to_grey_image", [&] { return made(HILCNV_ConvertImage(rgb.lock, HIL_PIXEL_GREY, 0)); });
    // The pointer from HILCNV_Create332 is both the handle and the output line, so no separate
    // destination is passed. Creating and freeing it count towards the time.
    measure("rgb_to_332_lines", [&] {
        BYTE* buf = HILCNV_Create332(kW);
        for (LONG y = 0; y < kH; ++y)
            HILCNV_RgbTo332Line(buf, rgb.rows[size_t(y)], kW);
        return HILCNV_Free332(buf) == HIL_OK;
    });
    // the 128-colour display palette: white, then 3-3-2 entries of even red levels
    std::vector<BYTE> palette;
    palette.insert(palette.end(), {255, 255, 255});
    for (int i : {0, 64, 128, 192})
        for (int j = i; j < i + 32 && j < 223; ++j) {
            // The index j is split into 3 red, 3 green and 2 blue bits, and starting at 0, 64, 128
            // and 192 gives red levels 0, 2, 4 and 6. Level 2 becomes (7286 + 50) / 100 = 73.
            // Stopping before 223 leaves 32 + 32 + 32 + 31 = 127 entries, 128 with white.
            palette.push_back(BYTE(((j >> 5) * 3643 + 50) / 100));
            palette.push_back(BYTE((((j >> 2) & 7) * 3643 + 50) / 100));
            palette.push_back(BYTE((j & 3) * 85));
        }
    measure("palette_map_128_lines", [&] {
        BYTE* map = HILCNV_CreatePaletteMap(1, kW, palette.data(), LONG(palette.size() / 3), 0);
        for (LONG y = 0; y < kH; ++y)
            HILCNV_PaletteMapLine(map, rgb.rows[size_t(y)]);
        return HILCNV_FreePaletteMap(map) == HIL_OK;
    });
    const struct {
        const char* key;
        LONG method, parameter;
    } binarizers[] = {{"binarize_threshold_lines", HIL_BIN_THRESHOLD, 1}, {"binarize_bayer8_lines", HIL_BIN_BAYER8, 0},
        {"binarize_diffusion_lines", HIL_BIN_DIFFUSION, 0}};
    for (const auto& b : binarizers)
        measure(b.key, [&] {
            // A fresh binarizer for each pass, so nothing one pass leaves in the handle can affect
            // the next.
            HIL_BINARIZER h = HILCNV_CreateBinarizer(b.method, b.parameter, HIL_PIXEL_GREY, kW);
            for (LONG y = 0; y < kH; ++y)
                HILCNV_BinarizeLine(h, out.data(), grey.rows[size_t(y)], kW);
            return HILCNV_FreeBinarizer(h) == HIL_OK;
        });
    // The target width comes before the source width. 1653 RGB pixels take 4959 bytes, which fit
    // in the 7440 of out.
    measure("scale_rgb_lines_200dpi", [&] {
        for (LONG y = 0; y < kH; ++y)
            HILXFM_ScaleRgbLine(out.data(), rgb.rows[size_t(y)], kW * 2 / 3, kW);
        return true;
    });

    free_page(rgb);
    free_page(grey);
    return 0;
}
