/* The tray of sheet files, BMP reading and rendering the window. */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vxd_shared.h"

namespace vxd {

namespace {

/* The decoded sheet of this process, kept while its file is unchanged. */
struct Cache {
    // A sheet that was read but did not decode is remembered too, with ok false, so it is not
    // decoded again until its write time changes.
    std::string path;
    FILETIME written{};
    bool ok = false;
    SheetInfo info{};
    std::vector<BYTE> rgb; /* top-down, 3 bytes a pixel */
};
Cache g_cache;

constexpr DWORD kMaxSide = 30000;
// Sides and area are limited separately: 30000 x 30000 passes the side limit but makes 900 million
// pixels. At 3 bytes a pixel, a decoded sheet takes at most 240 million bytes.
constexpr unsigned long long kMaxPixels = 80ull * 1000 * 1000;

DWORD get16(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8; }
// Reads byte by byte, lowest byte first, because BMP fields lie at offsets such as 14 and 18 that
// need not be aligned for a DWORD. The caller checks the length beforehand.
DWORD get32(const BYTE* p) { return get16(p) | get16(p + 2) << 16; }

// Converts pixels per metre to dpi, rounded: 11811 gives (2999994 + 5000) / 10000 = 300. A missing
// or implausible value counts as 300, so the result is never zero.
DWORD dpi_of(LONG pelsPerMeter)
{
    if (pelsPerMeter <= 0)
        return 300;
    DWORD dpi = DWORD((pelsPerMeter * 254LL + 5000) / 10000);
    return (dpi < 10 || dpi > 10000) ? 300 : dpi;
}

/* 24-bit and 8-bit uncompressed BMPs, either row order. */
bool decode_bmp(const std::vector<BYTE>& f, Cache* c)
{
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M')
        return false;
    DWORD offBits = get32(&f[10]);
    DWORD hdr = get32(&f[14]);
    if (hdr < 40 || 14ull + hdr > f.size())
        return false;
    LONG width = LONG(get32(&f[18]));
    LONG height = LONG(get32(&f[22]));
    DWORD planes = get16(&f[26]), bits = get16(&f[28]), compression = get32(&f[30]);
    LONG ppmX = LONG(get32(&f[38])), ppmY = LONG(get32(&f[42]));
    DWORD clrUsed = get32(&f[46]);
    bool topDown = height < 0;
    // Negated in 64 bits, because the lowest LONG has no positive counterpart in 32 bits.
    unsigned long long h = topDown ? 0ull - (long long)height : (unsigned long long)height;
    if (width <= 0 || h == 0 || DWORD(width) > kMaxSide || h > kMaxSide || planes != 1 || compression != 0 ||
        (bits != 24 && bits != 8))
        return false;
    unsigned long long w = DWORD(width);
    if (w * h > kMaxPixels)
        return false;
    BYTE palette[256][3] = {};
    if (bits == 8) {
        // A colour count of 0 means the full 256. With a shorter palette, pixel values beyond it
        // come out black, as the table starts zeroed.
        DWORD colours = clrUsed ? clrUsed : 256;
        if (colours > 256)
            return false;
        unsigned long long palOff = 14ull + hdr;
        if (palOff + colours * 4ull > f.size())
            return false;
        for (DWORD i = 0; i < colours; ++i) {
            const BYTE* q = &f[palOff + i * 4];
            palette[i][0] = q[2];
            palette[i][1] = q[1];
            palette[i][2] = q[0];
        }
    }
    // BMP rows are padded to 4 bytes: 5 pixels of 8 bits give (40 + 31) / 32 * 4 = 8. Comparing
    // with the bytes left after offBits, once offBits itself is checked, keeps the subtraction
    // from wrapping.
    unsigned long long stride = ((w * bits + 31) / 32) * 4;
    if (offBits > f.size() || stride * h > f.size() - offBits)
        return false;
    c->rgb.assign(w * h * 3, 0);
    for (unsigned long long row = 0; row < h; ++row) {
        // Bottom-up files hold the last row first, so output row 0 comes from file row h - 1.
        const BYTE* src = &f[offBits + stride * (topDown ? row : h - 1 - row)];
        BYTE* dst = &c->rgb[row * w * 3];
        for (unsigned long long x = 0; x < w; ++x, dst += 3) {
            if (bits == 24) {
                dst[0] = src[x * 3 + 2];
                dst[1] = src[x * 3 + 1];
                dst[2] = src[x * 3];
            } else {
                std::memcpy(dst, palette[src[x]], 3);
            }
        }
    }
    c->info = SheetInfo{DWORD(w), DWORD(h), dpi_of(ppmX), dpi_of(ppmY)};
    return true;
}

// Takes bytes and write time from one handle, so the time belongs to the contents read. An empty
// file counts as read; decode_bmp then refuses it as too short.
bool read_file(const char* path, std::vector<BYTE>* out, FILETIME* written)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = false;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart <= 512ll * 1024 * 1024 && GetFileTime(h, nullptr, nullptr, written)) {
        out->resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = out->empty() || (ReadFile(h, out->data(), DWORD(out->size()), &got, nullptr) && got == out->size());
    }
    CloseHandle(h);
    return ok;
}

// Returns the decoded sheet or null. The pointer refers to g_cache, so it holds only until a call
// that replaces the entry.
const Cache* cached(const char* path)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    FILETIME now{};
    if (h != INVALID_HANDLE_VALUE) {
        GetFileTime(h, nullptr, nullptr, &now);
        CloseHandle(h);
        if (g_cache.path == path && CompareFileTime(&now, &g_cache.written) == 0)
            return g_cache.ok ? &g_cache : nullptr;
    } else if (g_cache.path == path) {
        /* Put out to the done folder meanwhile: the decoded sheet still stands. */
        return g_cache.ok ? &g_cache : nullptr;
    }
    // Another path or a new write time: the old sheet is dropped before the new one is read, so
    // nothing of it survives a failure.
    g_cache = Cache{};
    g_cache.path = path;
    std::vector<BYTE> bytes;
    g_cache.ok = read_file(path, &bytes, &g_cache.written) && decode_bmp(bytes, &g_cache);
    if (!g_cache.ok)
        g_cache.rgb.clear();
    return g_cache.ok ? &g_cache : nullptr;
}

std::string tray_of(const Shared* s)
{
    if (s->tray[0])
        return s->tray;
    char path[MAX_PATH];
    default_tray(path);
    return path;
}

} // namespace

void default_tray(char (&path)[MAX_PATH])
{
    path[0] = '\0';
    HMODULE self = nullptr;
    // The address of this very function finds the module that contains it, so the tray lies beside
    // that module and not necessarily beside the host program. The reference count stays
    // unchanged, so there is nothing to free. A truncated path is discarded, which leads to the
    // relative name below.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&default_tray), &self)) {
        DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            path[0] = '\0';
    }
    char* slash = std::strrchr(path, '\\');
    if (slash && (slash - path) + 6 < MAX_PATH)
        std::strcpy(slash + 1, "tray");
    else
        std::strcpy(path, "tray");
}

bool first_sheet(const Shared* s, char (&path)[MAX_PATH])
{
    std::string tray = tray_of(s);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((tray + "\\*.bmp").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    std::string best;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // The directory search promises no order, so the lowest name wins, ignoring case. Names
        // compare as text: sheet10.bmp comes before sheet2.bmp.
        if (best.empty() || lstrcmpiA(fd.cFileName, best.c_str()) < 0)
            best = fd.cFileName;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::string full = tray + "\\" + best;
    if (best.empty() || full.size() >= MAX_PATH)
        return false;
    std::strcpy(path, full.c_str());
    return true;
}

// Moves a used sheet into the done folder beside it, where first_sheet does not look, so the next
// sheet gets its turn. With the keep option the same sheet stays first.
void put_out_sheet(const Shared* s, const char* path)
{
    if (option(s, VLXEMU_OPT_KEEP_SHEETS) || !path[0])
        return;
    const char* slash = std::strrchr(path, '\\');
    std::string folder(path, slash ? size_t(slash - path) : 0);
    std::string done = (folder.empty() ? std::string(".") : folder) + "\\done";
    CreateDirectoryA(done.c_str(), nullptr);
    std::string target = done + "\\" + (slash ? slash + 1 : path);
    MoveFileExA(path, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

bool load_sheet(const char* path, SheetInfo* info)
{
    const Cache* c = cached(path);
    if (!c)
        return false;
    *info = c->info;
    return true;
}

// The caller provides count * bytesPerLine bytes. Without a readable sheet the page is rendered
// white, still passing through the gamma tables.
void render_lines(const Shared* s, DWORD first, DWORD count, BYTE* out)
{
    const Window& w = s->window;
    const DWORD bpl = w.bytesPerLine;
    const Cache* c = s->sheet[0] ? cached(s->sheet) : nullptr;
    const BYTE comp = w.bytes[0];
    const BYTE threshold = w.bytes[4];
    static BYTE identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = BYTE(i);
    const bool downloaded = w.bytes[8] == 2;
    const BYTE* lut[3] = {downloaded ? s->gamma[0] : identity, downloaded ? s->gamma[1] : identity,
                          downloaded ? s->gamma[2] : identity};
    /* Source column of every output pixel; -1 past the sheet's edge. */
    std::vector<long> column(w.pixels);
    for (DWORD X = 0; X < w.pixels; ++X) {
        // Samples at the middle of the output pixel, which the half base unit adds. With base 300,
        // resolution 150, x 30 and a 300 dpi sheet, pixel 10 gives 4500 + 3000 + 150 = 7650, times
        // 300 / 45000 = column 51. Base and resolution must not be zero when there is a sheet.
        unsigned long long num = (unsigned long long)w.x * w.resX + (unsigned long long)X * w.baseX + w.baseX / 2;
        unsigned long long sx = c ? num * c->info.dpiX / ((unsigned long long)w.baseX * w.resX) : 0;
        column[X] = (c && sx < c->info.width) ? long(sx) : -1;
    }
    static const BYTE white[3] = {255, 255, 255};
    for (DWORD i = 0; i < count; ++i) {
        DWORD Y = first + i;
        BYTE* line = out + size_t(i) * bpl;
        const BYTE* row = nullptr;
        // Lines beyond the sheet's end keep a null row and come out white, so a short sheet still
        // fills the window.
        if (c && Y < s->sheetLines) {
            unsigned long long num = (unsigned long long)w.y * w.resY + (unsigned long long)Y * w.baseY + w.baseY / 2;
            unsigned long long sy = num * c->info.dpiY / ((unsigned long long)w.baseY * w.resY);
            if (sy < c->info.height)
                row = &c->rgb[sy * c->info.width * 3];
        }
        if (comp == 1)
            std::memset(line, 0, bpl);
        for (DWORD X = 0; X < w.pixels; ++X) {
            const BYTE* px = (row && column[X] >= 0) ? row + column[X] * 3 : white;
            // Colour lines hold three planes one after another, red, green, blue, each w.pixels
            // bytes long; bytesPerLine must cover all three.
            if (comp == 8 || comp == 0x88) {
                line[X] = lut[0][px[0]];
                line[w.pixels + X] = lut[1][px[1]];
                line[2 * w.pixels + X] = lut[2][px[2]];
                continue;
            }
            // The weights add up to 256, so white stays 255 after the shift. Gamma is applied
            // before the threshold, so it also shifts the black and white decision.
            BYTE grey = lut[0][(px[0] * 77 + px[1] * 150 + px[2] * 29) >> 8];
            if (comp == 4)
                line[X] = grey;
            else if (grey >= threshold)
                line[X >> 3] |= BYTE(0x80 >> (X & 7));
        }
    }
}

} // namespace vxd
