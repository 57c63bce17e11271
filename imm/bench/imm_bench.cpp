// The page pipeline on an A4 300-dpi page from the file source, through the
// image manager's entry: reading the page in bands, resampling to 200 dpi,
// a tone table, colour matching with the shipped profiles, and saves to JPG
// and TIF; and how far the working set grows while a page is acquired.
// Prints "RESULT name ms" lines (best of the repeats) that run_bench.sh
// sets beside ImageMagick and libvips on the same files.  Not a test: it
// points the store at a file of its own for its run and puts the old value
// back.
//   imm_bench.exe FOLDER [REPEATS]   (FOLDER gets page.bmp and grey.bmp)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cfg_records.h"
#include "imm.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "ucs32.h"

namespace {

constexpr DWORD kWidth = 2480, kHeight = 3508, kDpi = 300, kScanDpi = 200;
constexpr DWORD kFileSourceId = 0x46494C45;
constexpr double kMB = 1024.0 * 1024.0;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

/* the store value of the suite, restored when the run ends */
class StoreValue {
public:
    explicit StoreValue(const std::string& path)
    {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, OSU_SUITE_KEY, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        char old[MAX_PATH] = "";
        DWORD size = sizeof old, type = 0;
        had_ = RegQueryValueExA(key_, OSU_REGISTRY_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
               ERROR_SUCCESS;
        old_ = had_ ? std::string(old) : std::string();
        RegSetValueExA(key_, OSU_REGISTRY_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       DWORD(path.size() + 1));
    }
    ~StoreValue()
    {
        if (!key_)
            return;
        if (had_)
            RegSetValueExA(key_, OSU_REGISTRY_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(old_.c_str()),
                           DWORD(old_.size() + 1));
        else
            RegDeleteValueA(key_, OSU_REGISTRY_VALUE);
        RegCloseKey(key_);
    }
    bool ok() const { return key_ != nullptr; }
    StoreValue(const StoreValue&) = delete;
    StoreValue& operator=(const StoreValue&) = delete;

private:
    HKEY key_ = nullptr;
    bool had_ = false;
    std::string old_;
};

/* A photograph-like page: smooth shading, edges and fine grain, so that
 * compressors and caches see a colour per pixel as in a photo. */
BYTE sample(DWORD x, DWORD y, int c, unsigned& seed)
{
    seed = seed * 1103515245u + 12345u;
    const int grain = int((seed >> 16) & 15) - 8;
    int v;
    switch (c) {
    case 0: v = int((x + y) * 200 / (kWidth + kHeight)) + 30; break;
    case 1: v = int(y * 220 / kHeight) + ((x / 310 + y / 290) % 3) * 12; break;
    default: v = ((x / 97) ^ (y / 83)) & 1 ? 200 - int(x * 90 / kWidth) : 60 + int(x * 120 / kWidth); break;
    }
    v += grain;
    return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}

/* A bottom-up BMP of the page: 24-bit colour, or 8-bit with a grey table. */
bool write_page_bmp(const std::string& path, bool grey)
{
    const DWORD bpp = grey ? 1 : 3, stride = (kWidth * bpp + 3) & ~3u, colours = grey ? 256 : 0;
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih + 4 * colours;
    fh.bfSize = fh.bfOffBits + stride * kHeight;
    ih.biSize = sizeof ih;
    ih.biWidth = LONG(kWidth);
    ih.biHeight = LONG(kHeight);
    ih.biPlanes = 1;
    ih.biBitCount = WORD(8 * bpp);
    ih.biClrUsed = colours;
    ih.biXPelsPerMeter = ih.biYPelsPerMeter = LONG((kDpi * 10000 + 127) / 254);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1;
    for (DWORD i = 0; ok && i < colours; ++i) {
        const BYTE q[4] = {BYTE(i), BYTE(i), BYTE(i), 0};
        ok = std::fwrite(q, 4, 1, f) == 1;
    }
    std::vector<BYTE> row(stride);
    unsigned seed = 1;
    for (DWORD r = kHeight; ok && r-- > 0;) {
        for (DWORD x = 0; x < kWidth; ++x) {
            const BYTE red = sample(x, r, 0, seed), green = sample(x, r, 1, seed), blue = sample(x, r, 2, seed);
            if (grey) {
                row[x] = BYTE((77 * red + 150 * green + 29 * blue + 128) >> 8);
            } else {
                row[3 * x] = blue;
                row[3 * x + 1] = green;
                row[3 * x + 2] = red;
            }
        }
        ok = std::fwrite(row.data(), stride, 1, f) == 1;
    }
    return std::fclose(f) == 0 && ok;
}

SIZE_T working_set()
{
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    return GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc) ? pmc.WorkingSetSize : 0;
}

/* the largest working set seen at the progress callbacks of a run */
SIZE_T g_maxWorkingSet = 0;

BYTE VLSAPI on_progress(DWORD, SHORT, SHORT)
{
    g_maxWorkingSet = std::max(g_maxWorkingSet, working_set());
    return 1;
}

int fail(const char* what, DWORD w)
{
    std::printf("%s failed: error word 0x%08lX\n", what, static_cast<unsigned long>(w));
    return 1;
}

/* the profile value of a shipped profile of a model, 0 = none */
DWORD profile_value(DWORD model)
{
    char folder[256] = "";
    UCS_ENUMERATOR en = 0;
    if (UCSGetSysProfilePath(folder, sizeof folder) || UCSGetProfileEnumerator(&en, folder))
        return 0;
    DWORD value = 0;
    for (DWORD index = 0; !value;) {
        UCS_PROFILE_DESCRIPTOR d{};
        d.version = UCS_DESCRIPTOR_VERSION;
        if (UCSGetProfileDescriptor(en, &index, &d) != 0)
            break;
        if (d.info.model == model)
            value = d.info.profileValue;
    }
    UCSDisposeProfileEnumerator(en);
    return value;
}

/* colour matching of the file source (VLSRQ07) to a monitor (VLSWIDE) */
DWORD configure_color_matching()
{
    CFG_SCANNER_PROFILES_RECORD profiles{};
    profiles.entries[0] = {kFileSourceId, profile_value(UCS_SIG('R', 'Q', '0', '7'))};
    if (DWORD w = OSU_WriteCfgData(CFG_SCANNER_PROFILES, &profiles, sizeof profiles, nullptr))
        return w;
    CFG_MONITOR_PROFILE_RECORD monitor{};
    const DWORD value = profile_value(UCS_SIG('W', 'I', 'D', 'E'));
    std::memcpy(monitor.profileInfo + 52, &value, 4);
    return OSU_WriteCfgData(CFG_MONITOR_PROFILE, &monitor, sizeof monitor, nullptr);
}

/* one page file open as the file source, with the window on all of it */
struct Source {
    OSU_DEVICE_HANDLE dev = OSU_DEVICE_NO_HANDLE;
    bool grey = false;
    DWORD open(const std::string& path, bool isGrey)
    {
        grey = isGrey;
        return OSU_DeviceOpen(kFileSourceId, &dev, 0, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(path.c_str())),
                              0, nullptr);
    }
    DWORD set_window() const
    {
        SSD_WINDOW win{};
        win.head.code = SSD_SET_WINDOW;
        win.width = kWidth;
        win.height = kHeight;
        win.xResolution = win.yResolution = kDpi;
        win.kind = grey ? SSD_KIND_GREY : SSD_KIND_COLOUR;
        win.bitsPerPixel = grey ? 8 : 24;
        return OSU_DeviceIoctl(dev, &win);
    }
    DWORD pixel_type() const { return grey ? IMM_PIXEL_GREY : IMM_PIXEL_RGB; }
};

/* a manager over the device, its scan slot told the device */
IMM_MANAGER* open_manager(const Source& src, DWORD colourMatching, IMM_IMAGE** slot)
{
    if (DWORD w = src.set_window()) {
        fail("setting the window", w);
        return nullptr;
    }
    IMM_OPEN_PARAMS p{on_progress, 0, colourMatching};
    IMM_MANAGER* m = nullptr;
    if (DWORD w = IMM_OpenImageManager(&p, &m)) {
        fail("IMM_OpenImageManager", w);
        return nullptr;
    }
    IMM_DEVICE_BLOCK nb{};
    nb.head.code = IMM_MSG_NEW_IMAGE;
    nb.device = DWORD(src.dev);
    nb.sourceKind = IMM_SOURCE_DEVICE;
    if (DWORD w = IMM_ProcessMMB(m, &nb)) {
        fail("IMM_MSG_NEW_IMAGE", w);
        IMM_CloseImageManager(m);
        return nullptr;
    }
    *slot = nb.head.image;
    return m;
}

/* best time of a step run repeats times; a failure ends with -1 */
double best_of(int repeats, const std::function<DWORD()>& step)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t = Clock::now();
        if (DWORD w = step()) {
            fail("a step", w);
            return -1;
        }
        best = std::min(best, ms_since(t));
    }
    return best;
}

void result(const char* name, double ms) { std::printf("RESULT %s %.1f\n", name, ms); }

/* the page taken whole through an acquisition in bands, at a resolution */
DWORD acquire(const Source& src, DWORD dpi)
{
    IMM_IMAGE* slot = nullptr;
    IMM_MANAGER* m = open_manager(src, 0, &slot);
    if (!m)
        return 1;
    IMM_ACQUIRE_BLOCK a{};
    a.head.code = IMM_MSG_ACQUIRE;
    a.whole = 1;
    a.pixelType = src.pixel_type();
    a.right = LONG(kWidth * dpi / kDpi);
    a.bottom = LONG(kHeight * dpi / kDpi);
    a.xResolution = a.yResolution = WORD(dpi);
    DWORD w = IMM_ProcessMMB(m, &a);
    if (!w)
        w = a.head.status;
    IMM_CloseImageManager(m);
    return w;
}

/* the page scanned whole into the manager's scan slot */
IMM_IMAGE* scan_page(IMM_MANAGER* m, IMM_IMAGE* slot, const Source& src)
{
    IMM_SCAN_BLOCK sb{};
    sb.head.code = IMM_MSG_SCAN;
    sb.head.image = slot;
    sb.one = 1;
    sb.pixelType = src.pixel_type();
    sb.right = LONG(kWidth);
    sb.bottom = LONG(kHeight);
    sb.xResolution = sb.yResolution = WORD(kDpi);
    if (DWORD w = IMM_ProcessMMB(m, &sb)) {
        fail("scanning", w);
        return nullptr;
    }
    return sb.head.image;
}

DWORD apply(IMM_MANAGER* m, IMM_IMAGE** image, DWORD kind, const IMM_ADJUST* adjust)
{
    IMM_EDIT e{};
    e.head.code = IMM_MSG_APPLY_EDIT;
    e.head.image = *image;
    e.kind = kind;
    if (adjust)
        e.u.adjust = *adjust;
    const DWORD w = IMM_ProcessMMB(m, &e);
    *image = e.head.image;
    return w;
}

DWORD save(IMM_MANAGER* m, IMM_IMAGE* image, DWORD row, const std::string& path)
{
    IMM_SAVE_BLOCK sv{};
    sv.head.code = IMM_MSG_SAVE_FILE;
    sv.head.image = image;
    sv.formatRow = row;
    std::snprintf(sv.path, sizeof sv.path, "%s", path.c_str());
    const DWORD w = IMM_ProcessMMB(m, &sv);
    DeleteFileA(path.c_str());
    return w;
}

constexpr DWORD kRowJpg = 6, kRowTif = 13;

int run(const std::string& dir, int repeats)
{
    const std::string page = dir + "\\page.bmp", grey = dir + "\\grey.bmp";
    if (!write_page_bmp(page, false) || !write_page_bmp(grey, true))
        return fail("writing the pages", 0);
    CFG_DEVICE_TABLE_RECORD table{};
    if (DWORD w = OSU_WriteCfgData(CFG_DEVICE_TABLE, &table, sizeof table, nullptr))
        return fail("writing the device table", w);
    OSU_DEVICE_RECORD file{};
    file.deviceId = kFileSourceId;
    std::snprintf(file.driverFile, sizeof file.driverFile, "VLS_FILE.DRV");
    std::snprintf(file.deviceName, sizeof file.deviceName, "File");
    if (DWORD w = OSU_WriteCfgData(CFG_FILE_SCANNER, &file, sizeof file, nullptr))
        return fail("writing the file scanner", w);
    if (DWORD w = configure_color_matching())
        return fail("writing the colour profiles", w);

    Source rgb, gry;
    if (DWORD w = rgb.open(page, false))
        return fail("opening the colour page", w);
    if (DWORD w = gry.open(grey, true))
        return fail("opening the grey page", w);
    const double pageMB = double(kWidth) * kHeight * 3 / kMB;
    std::printf("page: %lu x %lu at %lu dpi, %.1f MB in RGB; best of %d\n", static_cast<unsigned long>(kWidth),
                static_cast<unsigned long>(kHeight), static_cast<unsigned long>(kDpi), pageMB, repeats);

    // the acquisition first, so that the working set shows what it adds
    const SIZE_T ws0 = working_set();
    g_maxWorkingSet = ws0;
    result("read_bmp_rgb", best_of(repeats, [&] { return acquire(rgb, kDpi); }));
    std::printf("WORKINGSET %.2f %.2f %.1f\n", ws0 / kMB, (g_maxWorkingSet - ws0) / kMB, pageMB);
    result("resample_rgb", best_of(repeats, [&] { return acquire(rgb, kScanDpi); }));
    result("resample_grey", best_of(repeats, [&] { return acquire(gry, kScanDpi); }));

    IMM_IMAGE* slot = nullptr;
    IMM_MANAGER* m = open_manager(rgb, 1, &slot);
    if (!m)
        return 1;
    int rc = 0;
    IMM_IMAGE* image = scan_page(m, slot, rgb);
    if (!image) {
        rc = 1;
    } else {
        IMM_ADJUST brighter{};
        brighter.type = IMM_ADJ_BRIGHTNESS;
        brighter.value[3] = 10;
        result("tone_rgb", best_of(repeats, [&] { return apply(m, &image, IMM_EDIT_ADJUST, &brighter); }));
        IMM_COLOR_MATCHING_BLOCK cm{};
        cm.head.code = IMM_MSG_COLOR_MATCHING;
        IMM_ProcessMMB(m, &cm);
        if (!cm.flag)
            std::printf("note: colour matching is off\n");
        result("icc_rgb", best_of(repeats, [&] { return apply(m, &image, IMM_EDIT_COLOR_MATCH, nullptr); }));
        result("save_jpg_rgb", best_of(repeats, [&] { return save(m, image, kRowJpg, dir + "\\out.jpg"); }));
        result("save_tif_rgb", best_of(repeats, [&] { return save(m, image, kRowTif, dir + "\\out.tif"); }));
    }
    IMM_CloseImageManager(m);

    if (!rc && (m = open_manager(gry, 0, &slot)) != nullptr) {
        if (IMM_IMAGE* g = scan_page(m, slot, gry))
            result("save_jpg_grey", best_of(repeats, [&] { return save(m, g, kRowJpg, dir + "\\out.jpg"); }));
        else
            rc = 1;
        IMM_CloseImageManager(m);
    }
    OSU_DeviceClose(rgb.dev, 0);
    OSU_DeviceClose(gry.dev, 0);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: imm_bench FOLDER [REPEATS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    CreateDirectoryA(dir.c_str(), nullptr);
    StoreValue store(dir + "\\store.dat");
    if (!store.ok())
        return fail("setting the store value", 0);
    const int rc = run(dir, repeats);
    DeleteFileA((dir + "\\store.dat").c_str());
    return rc;
}
