// End-to-end scan check of an installation: the installed operation manager
// scans the sample page (beside this program) from the file source into an
// image, saves it, and the saved image must hold the page's own pixels.
// Exit code 0 when the scan road works.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cfg_records.h"
#include "opr.h"
#include "check_util.h"
#include "osu.h"

namespace {

constexpr char kPage[] = "vls_scan_check.bmp";
constexpr char kFileDriver[] = "VLS_FILE.DRV";
constexpr DWORD kFileSourceId = 0x46494C45; // given when the store has no file source yet


// Looks beside the executable, so the check does not depend on the current directory.
std::string beside_me(const char* name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s = path;
    const size_t slash = s.find_last_of("\\/");
    return (slash == std::string::npos ? std::string(".") : s.substr(0, slash)) + "\\" + name;
}

// Prints the error word only when there is one, since zero means no error here, and returns the
// exit code for main.
int fail(const char* what, OSU_ERROR_WORD w = 0)
{
    if (w)
        std::printf("FAILED: %s (error word %08lX)\n", what, w);
    else
        std::printf("FAILED: %s\n", what);
    return 1;
}

// One byte a pixel without row padding, so two pictures of equal size can be compared index by
// index.
struct Grey {
    LONG width = 0, height = 0;
    WORD dpi = 0;
    std::vector<BYTE> pixels; // top row first
};

// An 8-bit grey-palette or 24-bit grey BMP.
bool read_bmp(const std::string& path, Grey* out, std::string* why)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        *why = "cannot be opened";
        return false;
    }
    // The whole file is read at once; the headers are copied out only after the size is known to
    // cover both.
    std::vector<BYTE> bytes(GetFileSize(f, nullptr));
    DWORD got = 0;
    const BOOL read = ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(f);
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    if (!read || got != bytes.size() || bytes.size() < sizeof fh + sizeof ih) {
        *why = "cannot be read";
        return false;
    }
    std::memcpy(&fh, bytes.data(), sizeof fh);
    std::memcpy(&ih, bytes.data() + sizeof fh, sizeof ih);
    const int bpp = ih.biBitCount;
    if (fh.bfType != 0x4D42 || (bpp != 8 && bpp != 24) || ih.biWidth <= 0 || ih.biHeight == 0) {
        *why = "is not an 8-bit or 24-bit BMP";
        return false;
    }
    out->width = ih.biWidth;
    out->height = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
    // Pixels per metre to dpi, rounded: 11811 * 254 + 5000 = 3004994, which gives 300.
    out->dpi = static_cast<WORD>((ih.biXPelsPerMeter * 254 + 5000) / 10000);
    // Rows in the file are padded to 4 bytes: 10 pixels of 24 bits give (240 + 31) / 32 * 4 = 32
    // bytes, not 30.
    const size_t stride = ((static_cast<size_t>(out->width) * bpp + 31) / 32) * 4;
    const BYTE* palette = bytes.data() + sizeof fh + ih.biSize;
    if (fh.bfOffBits + stride * out->height > bytes.size()) {
        *why = "is short";
        return false;
    }
    out->pixels.assign(static_cast<size_t>(out->width) * out->height, 0);
    for (LONG y = 0; y < out->height; ++y) {
        // A negative height marks a file with the top row first; otherwise the rows are taken from
        // the end, so that both kinds yield the same pixel order.
        const LONG row = ih.biHeight < 0 ? y : out->height - 1 - y;
        const BYTE* line = bytes.data() + fh.bfOffBits + row * stride;
        for (LONG x = 0; x < out->width; ++x) {
            const BYTE* p = bpp == 8 ? palette + line[x] * 4 : line + x * 3;
            // Only when all three colour bytes agree can a single one stand for the pixel. One
            // coloured pixel refuses the file, so a saved image with a colour cast fails instead
            // of being compared by one channel.
            if (p[0] != p[1] || p[1] != p[2]) {
                *why = "is not grey";
                return false;
            }
            out->pixels[static_cast<size_t>(y) * out->width + x] = p[0];
        }
    }
    return true;
}

// Builds a zeroed request with the operation code at byte 4 and the device at byte 14. The copies
// avoid an unaligned write, as 14 is no multiple of 4. T must be plain data of at least 18 bytes
// that begins with this head.
template <class T>
T make(DWORD code, OPM_HDEVICE device = 0)
{
    T b{};
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 4, &code, 4);
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 14, &device, 4);
    return b;
}

// One session with the file source open on the page; closed again at the end.
class Scan {
public:
    explicit Scan(OPM_ENTRY_PROC entry) : entry_(entry) {}
    // Undoes what run achieved, in reverse: the image first, then its device, then the session.
    // Each handle is zero until its step succeeded, so a run that failed halfway closes only what
    // it opened. Errors are ignored here; the result of run is already settled.
    ~Scan()
    {
        if (image_) {
            auto end = make<OPM_BLOCK>(OPM_END_SCAN, device_);
            end.image = image_;
            entry_(&word_, &end);
            auto release = make<OPM_BLOCK>(OPM_FREE_IMAGE, device_);
            release.image = image_;
            entry_(&word_, &release);
        }
        if (device_) {
            // The device to close goes into the request's own field, the same one in which opening
            // returned it, so make gets no device here.
            auto close = make<OPM_DEVICE_REQUEST>(OPM_CLOSE_DEVICE);
            close.device = device_;
            entry_(&word_, &close);
        }
        if (word_) {
            auto close = make<OPM_BLOCK>(OPM_CLOSE_SESSION);
            entry_(&word_, &close);
        }
    }

    // Goes through the whole scan and stops at the first error, returning its word; failed() then
    // names the step. The order matters: the session word is passed to every later call, the
    // device comes from the open request, and the image from the scan.
    OSU_ERROR_WORD run(const std::string& page, const Grey& g, const std::string& out)
    {
        auto session = make<OPM_OPEN_SESSION_BLOCK>(OPM_OPEN_SESSION);
        session.mode = OPM_SESSION_PRIMARY;
        if (OSU_ERROR_WORD w = entry_(&word_, &session))
            return step("open a session", w);
        auto open = make<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE);
        open.sourceKind = OPM_SOURCE_FILE;
        std::snprintf(open.path, sizeof open.path, "%s", page.c_str());
        if (OSU_ERROR_WORD w = entry_(&word_, &open))
            return step("open the file source", w);
        device_ = open.device;
        // The answer itself is not used; the check only needs the request to succeed for grey at
        // the page's resolution.
        auto info = make<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, device_);
        info.pixelType = IMM_PIXEL_GREY;
        info.resolution = g.dpi;
        if (OSU_ERROR_WORD w = entry_(&word_, &info))
            return step("device information", w);
        // The area is the whole page at its own resolution, so one scanned pixel should match one
        // page pixel and main can compare them exactly.
        auto area = make<OPM_SCAN_AREA>(OPM_SET_AREA, device_);
        area.width = static_cast<DWORD>(g.width);
        area.height = static_cast<DWORD>(g.height);
        area.resolution = g.dpi;
        area.pixelType = IMM_PIXEL_GREY;
        if (OSU_ERROR_WORD w = entry_(&word_, &area))
            return step("set the area", w);
        auto scan = make<OPM_BLOCK>(OPM_SCAN_IMAGE, device_);
        if (OSU_ERROR_WORD w = entry_(&word_, &scan))
            return step("scan", w);
        // Kept as soon as the scan succeeds, so the destructor releases the image even when saving
        // fails.
        image_ = scan.image;
        std::printf("scan: ok (%lu x %lu at %u dpi)\n", area.width, area.height, g.dpi);
        auto save = make<OPM_SAVE_REQUEST>(OPM_SAVE_IMAGE, device_);
        save.head.image = image_;
        std::snprintf(save.path, sizeof save.path, "%s", out.c_str());
        if (OSU_ERROR_WORD w = entry_(&word_, &save))
            return step("save", w);
        // Saving reports in two places: the returned word covers the call, and the status in the
        // request's head can still hold an error after the call returned zero.
        if (save.head.status)
            return step("save (status)", save.head.status);
        std::printf("save: ok\n");
        return 0;
    }

    const char* failed() const { return failed_; }

private:
    // Notes the step's name and hands the error word through, so run can return in one statement.
    // The name is kept as a pointer, so it must be a literal or outlive the object.
    OSU_ERROR_WORD step(const char* what, OSU_ERROR_WORD w)
    {
        failed_ = what;
        return w;
    }
    OPM_ENTRY_PROC entry_;
    OPM_HSESSION word_ = 0;
    OPM_HDEVICE device_ = 0;
    DWORD image_ = 0;
    const char* failed_ = "";
};

} // namespace

int main()
{
    const std::string location = user_value(OSU_LOCATION_VALUE);
    std::printf("install folder: %s\n", location.empty() ? "(not set)" : location.c_str());
    if (location.empty())
        return fail("the installation's registry values are missing");

    const std::string pagePath = beside_me(kPage);
    Grey page;
    std::string why;
    // The page is read before any library is loaded: its size and resolution set the scan area,
    // and its pixels are the expected result.
    if (!read_bmp(pagePath, &page, &why))
        return fail(("the sample page " + pagePath + " " + why).c_str());
    std::printf("sample page: %s, %ld x %ld at %u dpi\n", pagePath.c_str(), page.width, page.height, page.dpi);

    // the libraries a client of the installation gets, with their own imports
    const std::string dll = location + "\\VLS_OPR.DLL";
    // With this flag and a full path, Windows looks for the DLL's own imports in the install
    // folder instead of this program's folder.
    HMODULE opr = LoadLibraryExA(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!opr)
        return fail("VLS_OPR.DLL does not load from the install folder");
    auto entry = bind<OPM_ENTRY_PROC>(opr, 2);
    // Not loaded separately: this finds the copy that came in with VLS_OPR.DLL, so the records are
    // read and written through the same instance. The handle carries no reference of its own and
    // must not be freed. If it is absent, both functions stay null and the check below fails.
    HMODULE osu = GetModuleHandleA("VLS_OSU.DLL");
    auto readCfg = osu ? bind<OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*)>(osu, 13) : nullptr;
    auto writeCfg = osu ? bind<OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*)>(osu, 14) : nullptr;
    if (!entry || !readCfg || !writeCfg)
        return fail("an export is missing");

    // the file source as the configuration program records it, when it has not
    OSU_DEVICE_RECORD source{};
    // An id of zero counts as no record. A record that is already there stays as it is, so the
    // check does not replace an installation's own choice of driver.
    if (readCfg(CFG_FILE_SCANNER, &source, sizeof source, nullptr) != 0 || source.deviceId == 0) {
        source = OSU_DEVICE_RECORD{};
        source.deviceId = kFileSourceId;
        std::snprintf(source.driverFile, sizeof source.driverFile, "%s", kFileDriver);
        std::snprintf(source.deviceName, sizeof source.deviceName, "File");
        if (OSU_ERROR_WORD w = writeCfg(CFG_FILE_SCANNER, &source, sizeof source, nullptr))
            return fail("the file source cannot be recorded in the configuration store", w);
        std::printf("file source: recorded (%s)\n", kFileDriver);
    } else {
        std::printf("file source: %s\n", source.driverFile);
    }

    // the slots look the id up in the device table first: an installation
    // not yet configured gets an empty one
    static CFG_DEVICE_TABLE_RECORD table;
    // Only a failed read leads to writing, so a table that already lists scanners is not emptied.
    if (readCfg(CFG_DEVICE_TABLE, &table, sizeof table, nullptr) != 0) {
        table = CFG_DEVICE_TABLE_RECORD{};
        if (OSU_ERROR_WORD w = writeCfg(CFG_DEVICE_TABLE, &table, sizeof table, nullptr))
            return fail("the device table cannot be recorded in the configuration store", w);
        std::printf("device table: recorded (no scanner)\n");
    }

    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    const std::string out = std::string(temp) + "vls_scan_check_out.bmp";
    // Removes what an earlier run may have left, so that an old picture cannot pass for this
    // scan's result.
    DeleteFileA(out.c_str());
    int result = 0;
    {
        // The block ends the session before the saved file is read and, above all, before
        // FreeLibrary: the destructor still calls into the library.
        Scan scan(entry);
        if (OSU_ERROR_WORD w = scan.run(pagePath, page, out))
            result = fail(scan.failed(), w);
    }
    if (result == 0) {
        Grey saved;
        if (!read_bmp(out, &saved, &why)) {
            result = fail(("the saved image " + why).c_str());
        } else if (saved.width != page.width || saved.height != page.height) {
            // Sizes are compared first, because the loop below uses the page's index for both
            // pictures.
            std::printf("saved image: %ld x %ld\n", saved.width, saved.height);
            result = fail("the saved image has another size than the page");
        } else {
            // Counts every differing pixel instead of stopping at the first, so the message shows
            // whether a few pixels or the whole picture is wrong. The resolution stored in the
            // saved file is not compared.
            size_t differ = 0;
            for (size_t i = 0; i < page.pixels.size(); ++i)
                differ += saved.pixels[i] != page.pixels[i];
            if (differ) {
                std::printf("saved image: %zu of %zu pixels differ\n", differ, page.pixels.size());
                result = fail("the saved image is not the page");
            } else {
                std::printf("saved image: equal to the page\n");
            }
        }
    }
    DeleteFileA(out.c_str());
    FreeLibrary(opr);
    if (result == 0)
        std::printf("scan road: ok\n");
    return result;
}
