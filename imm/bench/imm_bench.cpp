// Throughput of the image manager on an A4 300-dpi RGB page from the file
// source: a resampled, colour-matched scan, a quarter turn, saves to BMP and
// TIF, and the memory an acquisition in bands takes at its peak.  Not a
// test: it points the store at a file of its own for its run and puts the
// old value back.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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

/* a 24-bit bottom-up BMP of a smooth page with some detail */
bool write_page_bmp(const std::string& path)
{
    const DWORD stride = (kWidth * 3 + 3) & ~3u;
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + stride * kHeight;
    ih.biSize = sizeof ih;
    ih.biWidth = LONG(kWidth);
    ih.biHeight = LONG(kHeight);
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biXPelsPerMeter = ih.biYPelsPerMeter = LONG((kDpi * 10000 + 127) / 254);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1;
    std::vector<BYTE> row(stride);
    for (DWORD r = kHeight; ok && r-- > 0;) {
        for (DWORD x = 0; x < kWidth; ++x) {
            row[3 * x] = BYTE((x + r) / 16);
            row[3 * x + 1] = BYTE(r * 255 / kHeight);
            row[3 * x + 2] = BYTE(((x / 8) ^ (r / 8)) & 1 ? 230 : x * 255 / kWidth);
        }
        ok = std::fwrite(row.data(), stride, 1, f) == 1;
    }
    return std::fclose(f) == 0 && ok;
}

SIZE_T working_set();

/* the most the platform services' counters and the working set showed at
 * the callbacks of one run */
struct Peak {
    DWORD baseTotal = 0, maxTotal = 0;
    SIZE_T maxWorkingSet = 0;
    void sample()
    {
        OSU_MEMORY_INFO m{};
        OSU_GetFreeMemory(&m);
        if (m.totalBytes > maxTotal)
            maxTotal = m.totalBytes;
        if (working_set() > maxWorkingSet)
            maxWorkingSet = working_set();
    }
};
Peak g_peak;

BYTE VLSAPI on_band(HGLOBAL, DWORD, DWORD)
{
    g_peak.sample();
    return 1;
}

BYTE VLSAPI on_progress(DWORD, SHORT, SHORT)
{
    g_peak.sample();
    return 1;
}

SIZE_T peak_working_set()
{
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    return GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc) ? pmc.PeakWorkingSetSize : 0;
}

SIZE_T working_set()
{
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    return GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc) ? pmc.WorkingSetSize : 0;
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

/* colour matching of the file source to a monitor, by shipped profiles */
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

SSD_WINDOW page_window()
{
    SSD_WINDOW win{};
    win.head.code = SSD_SET_WINDOW;
    win.width = kWidth;
    win.height = kHeight;
    win.xResolution = win.yResolution = kDpi;
    win.kind = SSD_KIND_COLOUR;
    win.bitsPerPixel = 24;
    return win;
}

/* a manager over the device, its scan slot told the device */
IMM_MANAGER* open_manager(OSU_DEVICE_HANDLE dev, DWORD colourMatching, IMM_IMAGE** slot)
{
    IMM_OPEN_PARAMS p{on_progress, 0, colourMatching};
    IMM_MANAGER* m = nullptr;
    if (DWORD w = IMM_OpenImageManager(&p, &m)) {
        fail("IMM_OpenImageManager", w);
        return nullptr;
    }
    IMM_DEVICE_BLOCK nb{};
    nb.head.code = IMM_MSG_NEW_IMAGE;
    nb.device = DWORD(dev);
    nb.sourceKind = IMM_SOURCE_DEVICE;
    if (DWORD w = IMM_ProcessMMB(m, &nb)) {
        fail("IMM_MSG_NEW_IMAGE", w);
        IMM_CloseImageManager(m);
        return nullptr;
    }
    *slot = nb.head.image;
    return m;
}

int run(const std::string& dir)
{
    const std::string page = dir + "\\page.bmp";
    if (!write_page_bmp(page))
        return fail("writing the page", 0);
    const SIZE_T peakWritten = peak_working_set();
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

    OSU_DEVICE_HANDLE dev = OSU_DEVICE_NO_HANDLE;
    if (DWORD w = OSU_DeviceOpen(kFileSourceId, &dev, 0, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(page.c_str())),
                                 0, nullptr))
        return fail("opening the file source", w);
    std::printf("peak working set %.1f MB after writing the page, %.1f MB after opening the file source\n",
                peakWritten / kMB, peak_working_set() / kMB);
    const double pageMB = double(kWidth) * kHeight * 3 / kMB;
    std::printf("page: %lu x %lu RGB at %lu dpi, %.1f MB\n", static_cast<unsigned long>(kWidth),
                static_cast<unsigned long>(kHeight), static_cast<unsigned long>(kDpi), pageMB);
    int rc = 0;

    // the acquisition in bands first, so that the peak working set is its own
    {
        SSD_WINDOW win = page_window();
        IMM_IMAGE* slot = nullptr;
        IMM_MANAGER* m = nullptr;
        if (DWORD w = OSU_DeviceIoctl(dev, &win))
            rc = fail("setting the window", w);
        else if (!(m = open_manager(dev, 0, &slot)))
            rc = fail("opening a manager", 0);
        else {
            OSU_MEMORY_INFO base{};
            OSU_GetFreeMemory(&base);
            const SIZE_T ws0 = working_set(), peak0 = peak_working_set();
            g_peak = Peak{base.totalBytes, base.totalBytes, ws0};
            IMM_ACQUIRE_BLOCK a{};
            a.head.code = IMM_MSG_ACQUIRE;
            a.whole = 1;
            a.bandCallback = on_band;
            a.bandForm = IMM_DIB_24BIT;
            a.pixelType = IMM_PIXEL_RGB;
            a.right = LONG(kWidth);
            a.bottom = LONG(kHeight);
            a.xResolution = a.yResolution = WORD(kDpi);
            const auto t = Clock::now();
            const DWORD w = IMM_ProcessMMB(m, &a);
            const double s = seconds_since(t);
            if (w || a.head.status)
                rc = fail("acquiring in bands", w ? w : a.head.status);
            else
                std::printf("acquire in bands:   %7.1f MB/s\n"
                            "  working set %.1f MB at the start, at most %.1f MB at the callbacks;\n"
                            "  peak working set %.1f MB before, %.1f MB after (process-wide);\n"
                            "  platform services' bytes %.1f MB at the start, at most %.1f MB (+%.1f MB)\n",
                            pageMB / s, ws0 / kMB, g_peak.maxWorkingSet / kMB, peak0 / kMB,
                            peak_working_set() / kMB, g_peak.baseTotal / kMB, g_peak.maxTotal / kMB,
                            (g_peak.maxTotal - g_peak.baseTotal) / kMB);
            IMM_CloseImageManager(m);
        }
    }

    // the scan road: 300 to 200 dpi, colour matching on, then a turn and saves
    if (!rc) {
        SSD_WINDOW win = page_window();
        IMM_IMAGE* slot = nullptr;
        IMM_MANAGER* m = nullptr;
        if (DWORD w = OSU_DeviceIoctl(dev, &win))
            rc = fail("setting the window", w);
        else if (!(m = open_manager(dev, 1, &slot)))
            rc = fail("opening a manager", 0);
        else {
            IMM_COLOR_MATCHING_BLOCK cm{};
            cm.head.code = IMM_MSG_COLOR_MATCHING;
            IMM_ProcessMMB(m, &cm);
            IMM_SCAN_BLOCK sb{};
            sb.head.code = IMM_MSG_SCAN;
            sb.head.image = slot;
            sb.one = 1;
            sb.pixelType = IMM_PIXEL_RGB;
            sb.right = LONG(kWidth * kScanDpi / kDpi);
            sb.bottom = LONG(kHeight * kScanDpi / kDpi);
            sb.xResolution = sb.yResolution = WORD(kScanDpi);
            auto t = Clock::now();
            DWORD w = IMM_ProcessMMB(m, &sb);
            double s = seconds_since(t);
            if (w)
                rc = fail("scanning", w);
            else
                std::printf("scan 300->200 dpi:  %7.1f MB/s  (page read, colour matching %s), %ld x %ld\n",
                            pageMB / s, cm.flag ? "on" : "off", sb.right, sb.bottom);
            const double outMB = double(sb.right) * sb.bottom * 3 / kMB;
            IMM_IMAGE* image = sb.head.image;
            if (!rc) {
                IMM_EDIT e{};
                e.head.code = IMM_MSG_APPLY_EDIT;
                e.head.image = image;
                e.kind = IMM_EDIT_ORIENT;
                e.u.orient.subKind = IMM_ORIENT_SUBKIND;
                e.u.orient.code = 1; /* a quarter turn */
                t = Clock::now();
                w = IMM_ProcessMMB(m, &e);
                s = seconds_since(t);
                if (w)
                    rc = fail("turning", w);
                else
                    std::printf("quarter turn:       %7.1f MB/s\n", outMB / s);
                image = e.head.image;
            }
            const struct {
                const char* name;
                DWORD row;
            } saves[] = {{"bmp", 1}, {"tif", 13}};
            for (const auto& f : saves) {
                if (rc)
                    break;
                IMM_SAVE_BLOCK sv{};
                sv.head.code = IMM_MSG_SAVE_FILE;
                sv.head.image = image;
                sv.formatRow = f.row;
                const std::string out = dir + "\\saved." + f.name;
                std::snprintf(sv.path, sizeof sv.path, "%s", out.c_str());
                t = Clock::now();
                w = IMM_ProcessMMB(m, &sv);
                s = seconds_since(t);
                if (w)
                    rc = fail(f.name, w);
                else
                    std::printf("save to %s:         %7.1f MB/s\n", f.name, outMB / s);
                DeleteFileA(out.c_str());
            }
            IMM_CloseImageManager(m);
        }
    }
    OSU_DeviceClose(dev, 0);
    return rc;
}

} // namespace

int main()
{
    char tmp[MAX_PATH] = "";
    GetTempPathA(sizeof tmp, tmp);
    const std::string dir = std::string(tmp) + "imm_bench_" + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(dir.c_str(), nullptr))
        return fail("making a temporary folder", GetLastError());
    int rc = 1;
    {
        StoreValue store(dir + "\\store.dat");
        if (store.ok())
            rc = run(dir);
        else
            fail("setting the store value", 0);
    }
    for (const char* f : {"\\page.bmp", "\\store.dat", "\\saved.bmp", "\\saved.tif"})
        DeleteFileA((dir + f).c_str());
    if (!RemoveDirectoryA(dir.c_str()))
        std::printf("note: %s left behind\n", dir.c_str());
    return rc;
}
