// End-to-end check of the sheet-fed scanner in an installation: the
// scanner is recorded in the device table as the configuration program
// records it, the installed operation manager opens it through its driver
// on LPT1, scans the first sheet of the emulated scanner's tray in colour
// and saves it.  The sheet stays in the tray, so the check can run again.
// Exit code 0 when the scan road works.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cfg_records.h"
#include "check_util.h"
#include "imm.h"
#include "opr.h"
#include "osu.h"
#include "plw.h"

namespace {

// The scanner's key in the device table. The open request names the scanner by the same id, so the
// recorded row and the request must agree.
constexpr DWORD kScannerId = 0x5A345452;
constexpr char kDriver[] = "VLS_Z4TR.DRV";
constexpr WORD kDpi = 150;
// 8.5 inches at 150 dpi is 1275 pixels, cut to 1272 = 159 * 8; 11 inches is 1650. The scan area
// and the test of the saved bitmap both use these values, so they change together.
constexpr DWORD kWidth = 1272, kHeight = 1650; // a letter page at 150 dpi, whole bytes of pixels
constexpr DWORD kKeepSheets = 13;              // the emulator's option
constexpr DWORD kLoadDelay = 2, kCalibTime = 3; // the emulator's options

// Returns 1 so that main can report and leave in one statement. An error word of 0 means there is
// none to print.
int fail(const char* what, OSU_ERROR_WORD w = 0)
{
    if (w)
        std::printf("FAILED: %s (error word %08lX)\n", what, w);
    else
        std::printf("FAILED: %s\n", what);
    return 1;
}

// Builds a zeroed request of type T and writes the code at byte 4 and the device at byte 14, so T
// must begin with that head layout. The byte copies also cope with offset 14, which is not a
// multiple of 4.
template <class T>
T make(DWORD code, OPM_HDEVICE device = 0)
{
    T b{};
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 4, &code, 4);
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 14, &device, 4);
    return b;
}

// Holds what has been opened so far and gives it back in reverse order. A zero member was not
// obtained and is skipped, so main may return after a failure at any step.
struct Session {
    OPM_ENTRY_PROC entry;
    OPM_HSESSION word = 0;
    OPM_HDEVICE device = 0;
    DWORD image = 0;
    ~Session()
    {
        // The image goes first because both of its requests name the device, which must still be
        // open.
        if (image) {
            auto end = make<OPM_BLOCK>(OPM_END_SCAN, device);
            end.image = image;
            entry(&word, &end);
            auto release = make<OPM_BLOCK>(OPM_FREE_IMAGE, device);
            release.image = image;
            entry(&word, &release);
        }
        if (device) {
            auto close = make<OPM_DEVICE_REQUEST>(OPM_CLOSE_DEVICE);
            close.device = device;
            entry(&word, &close);
        }
        if (word) {
            auto close = make<OPM_BLOCK>(OPM_CLOSE_SESSION);
            entry(&word, &close);
        }
    }
};

// The saved bitmap is a page of the right size with something on it.
bool looks_scanned(const std::string& path, std::string* why)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        *why = "was not written";
        return false;
    }
    std::vector<BYTE> bytes(GetFileSize(f, nullptr));
    DWORD got = 0;
    ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(f);
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    // This test comes before the header copies, so a file shorter than both headers is refused
    // instead of being read past its end.
    if (got != bytes.size() || bytes.size() < sizeof fh + sizeof ih) {
        *why = "cannot be read";
        return false;
    }
    std::memcpy(&fh, bytes.data(), sizeof fh);
    std::memcpy(&ih, bytes.data() + sizeof fh, sizeof ih);
    // A negative height marks a bitmap stored top row first. Either order will do, since the test
    // below doesn't depend on where a pixel lies.
    const LONG height = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
    // 0x4D42 is the letters BM read as a little-endian word.
    if (fh.bfType != 0x4D42 || ih.biBitCount != 24 || ih.biWidth != LONG(kWidth) || height != LONG(kHeight)) {
        *why = "is not a 24-bit page of " + std::to_string(kWidth) + " x " + std::to_string(kHeight);
        return false;
    }
    // Bitmap rows are padded to a multiple of 4 bytes. Here 1272 * 3 = 3816 needs no padding, and
    // 1650 rows take 6,296,400 bytes.
    const size_t stride = (size_t(ih.biWidth) * 3 + 3) / 4 * 4;
    if (fh.bfOffBits + stride * height > bytes.size()) {
        *why = "is short";
        return false;
    }
    // Samples each seventh pixel of each seventh row, 182 * 236 = 42,952 points. Greys from 96 to
    // 160 count as neither, and one dark and one light point are enough to pass.
    size_t dark = 0, light = 0;
    for (LONG y = 0; y < height; y += 7)
        for (LONG x = 0; x < ih.biWidth; x += 7) {
            const BYTE* p = bytes.data() + fh.bfOffBits + y * stride + x * 3;
            const int grey = (p[0] + p[1] + p[2]) / 3;
            dark += grey < 96;
            light += grey > 160;
        }
    if (!dark || !light) {
        *why = "is blank";
        return false;
    }
    return true;
}

} // namespace

int main()
{
    const std::string location = user_value(OSU_LOCATION_VALUE);
    std::printf("install folder: %s\n", location.empty() ? "(not set)" : location.c_str());
    if (location.empty())
        return fail("the installation's registry values are missing");

    // the emulated scanner keeps the sheet in its tray after the scan
    HMODULE emu = LoadLibraryA((location + "\\VLXVXD.DLL").c_str());
    auto setOption = emu ? bind<BOOL(WINAPI*)(DWORD, DWORD)>(emu, 12) : nullptr;
    if (!setOption)
        return fail("the scanner emulator is not installed");
    setOption(kKeepSheets, 1);

    // The flag makes Windows look for the library's own imports in the install folder instead of
    // this program's folder.
    HMODULE opr = LoadLibraryExA((location + "\\VLS_OPR.DLL").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!opr)
        return fail("VLS_OPR.DLL does not load from the install folder");
    auto entry = bind<OPM_ENTRY_PROC>(opr, 2);
    // This finds a library only if it is already in the process, so it must follow the load of
    // VLS_OPR.DLL above.
    HMODULE osu = GetModuleHandleA("VLS_OSU.DLL");
    auto readCfg = osu ? bind<OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*)>(osu, 13) : nullptr;
    auto writeCfg = osu ? bind<OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*)>(osu, 14) : nullptr;
    if (!entry || !readCfg || !writeCfg)
        return fail("an export is missing");

    // the scanner in the device table, as the configuration program records it
    static CFG_DEVICE_TABLE_RECORD table;
    // A failed read counts as an empty table: the reset gives each row id 0, which the loop below
    // takes as free.
    if (readCfg(CFG_DEVICE_TABLE, &table, sizeof table, nullptr) != 0)
        table = CFG_DEVICE_TABLE_RECORD{};
    int row = -1, free = -1;
    // The loop runs to the end even after a free row is found, because the scanner's own row may
    // come later and must win over adding a second one. The lowest free row is kept.
    for (int i = 0; i < CFG_MAX_DEVICES; ++i) {
        if (table.rows[i].deviceId == kScannerId)
            row = i;
        else if (!table.rows[i].deviceId && free < 0)
            free = i;
    }
    if (row < 0) {
        if (free < 0)
            return fail("the device table is full");
        OSU_DEVICE_RECORD& r = table.rows[free];
        r = OSU_DEVICE_RECORD{};
        r.deviceId = kScannerId;
        std::snprintf(r.name, sizeof r.name, "Trelvik Z4TR");
        std::snprintf(r.driverFile, sizeof r.driverFile, "%s", kDriver);
        std::snprintf(r.deviceName, sizeof r.deviceName, "MORVANE RQ-07294B");
        r.adapter = CFG_PARALLEL_PORT_BASE + 1;
        // The whole table is written back, so the other rows go out as they were read.
        if (OSU_ERROR_WORD w = writeCfg(CFG_DEVICE_TABLE, &table, sizeof table, nullptr))
            return fail("the scanner cannot be recorded in the device table", w);
        std::printf("device table: scanner recorded in row %d (%s on LPT1)\n", free, kDriver);
    } else {
        std::printf("device table: scanner in row %d (%s)\n", row, table.rows[row].driverFile);
    }

    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    const std::string out = std::string(temp) + "vls_sheet_check_out.bmp";
    // Removes the result of an earlier run, which could otherwise pass for this one.
    DeleteFileA(out.c_str());
    {
        // The inner block ends the session before FreeLibrary below, since the destructor still
        // calls into that library.
        Session s{entry};
        auto session = make<OPM_OPEN_SESSION_BLOCK>(OPM_OPEN_SESSION);
        session.mode = OPM_SESSION_PRIMARY;
        if (OSU_ERROR_WORD w = entry(&s.word, &session))
            return fail("open a session", w);
        auto open = make<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE);
        open.sourceKind = OPM_SOURCE_SCANNER;
        open.deviceId = kScannerId;
        if (OSU_ERROR_WORD w = entry(&s.word, &open))
            return fail("open the scanner", w);
        s.device = open.device;
        auto info = make<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, s.device);
        info.pixelType = IMM_PIXEL_RGB;
        info.resolution = kDpi;
        if (OSU_ERROR_WORD w = entry(&s.word, &info))
            return fail("device information", w);
        std::printf("scanner: open, paper \"%s\"\n", info.paperName);
        auto area = make<OPM_SCAN_AREA>(OPM_SET_AREA, s.device);
        area.width = kWidth;
        area.height = kHeight;
        area.resolution = kDpi;
        area.pixelType = IMM_PIXEL_RGB;
        if (OSU_ERROR_WORD w = entry(&s.word, &area))
            return fail("set the area", w);
        const DWORD start = GetTickCount();
        auto scan = make<OPM_BLOCK>(OPM_SCAN_IMAGE, s.device);
        if (OSU_ERROR_WORD w = entry(&s.word, &scan))
            return fail("scan the sheet", w);
        // A zero return is not enough: the block carries its own status, and the image is taken
        // over only when both are zero.
        if (scan.status)
            return fail("scan the sheet (status)", scan.status);
        s.image = scan.image;
        std::printf("scan: ok (%lu x %lu colour at %u dpi, %lu ms)\n", kWidth, kHeight, kDpi, GetTickCount() - start);
        auto save = make<OPM_SAVE_REQUEST>(OPM_SAVE_IMAGE, s.device);
        save.head.image = s.image;
        std::snprintf(save.path, sizeof save.path, "%s", out.c_str());
        if (OSU_ERROR_WORD w = entry(&s.word, &save))
            return fail("save", w);
        if (save.head.status)
            return fail("save (status)", save.head.status);
    }
    std::string why;
    if (!looks_scanned(out, &why))
        return fail(("the saved sheet " + why).c_str());
    std::printf("saved: %s\n", out.c_str());
    FreeLibrary(opr);
    std::printf("sheet road: ok\n");

    // A new scanner asks for its calibration at the scanning program's
    // first start; calibrate it here once, with the tray's sheet, so the
    // program that follows starts at once.
    const std::string calibration = location + "\\" PL_CALIB_FILE_NAME;
    // Calibration runs only while its file is missing, so a repeated check skips it.
    if (GetFileAttributesA(calibration.c_str()) == INVALID_FILE_ATTRIBUTES) {
        HMODULE plw = LoadLibraryExA((location + "\\Plw.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        auto open = plw ? bind<PL_RESULT(WINAPI*)(DWORD, const char*, BYTE*, PL_DEVICE**)>(plw, 3) : nullptr;
        auto close = plw ? bind<PL_RESULT(WINAPI*)(PL_DEVICE*)>(plw, 4) : nullptr;
        auto calibrate = plw ? bind<PL_RESULT(WINAPI*)(PL_DEVICE*)>(plw, 8) : nullptr;
        if (!open || !close || !calibrate)
            return fail("the scanner library does not load from the install folder");
        setOption(kLoadDelay, 0);
        setOption(kCalibTime, 10);
        PL_DEVICE* dev = nullptr;
        BYTE calibrated = 0;
        // The result of close is dropped on purpose of order: r must still hold what calibrate
        // returned when it is tested below.
        PL_RESULT r = open(0, "LPT1:", &calibrated, &dev);
        if (r == PL_OK) {
            r = calibrate(dev);
            close(dev);
        }
        // Success needs the file as well as PL_OK, because the file is what makes the next run
        // skip this step.
        if (r != PL_OK || GetFileAttributesA(calibration.c_str()) == INVALID_FILE_ATTRIBUTES)
            return fail("the scanner does not calibrate");
        std::printf("calibration: ok\n");
    }
    return 0;
}
