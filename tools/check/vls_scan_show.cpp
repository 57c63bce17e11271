// Starts the installed scanning program on the file source with the sample
// page (beside this program).  With --picture PATH it then keeps a PNG
// picture of the window at PATH, closes the program and prints where the
// picture is; without it, it leaves the window to the user and waits until
// the program ends.  With --save PATH (before --picture) it previews the
// page again, draws a frame, scans the frame into PATH through the Save As
// dialog and waits for the file.  Exit code 0 when the window showed the
// page (and saved it).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cfg_records.h"
#include "check_util.h"
#include "osu.h"
#include "ui_driver.h"

namespace {

namespace ui = vlstest::ui;

constexpr char kPage[] = "vls_scan_check.bmp";
constexpr char kClass[] = "VLPT_WCC_VELLOMAR";
constexpr DWORD kFileSourceId = 0x46494C45;
constexpr WORD kOpen = 1083;
constexpr WORD kExit = 40007;
constexpr WORD kPreviewButton = 1006;
constexpr WORD kSaveAs = 1087;
constexpr WORD kCancel = 1018;
constexpr int kPreview = 1118;

int fail(const char* what)
{
    std::printf("FAILED: %s\n", what);
    return 1;
}

std::string beside_me(const char* name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s = path;
    const size_t slash = s.find_last_of("\\/");
    return (slash == std::string::npos ? std::string(".") : s.substr(0, slash)) + "\\" + name;
}

using ReadFn = OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*);
using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);

// The records a configured installation with only the file source has,
// where the store lacks them.
bool complete_store(const std::string& location)
{
    HMODULE osu = LoadLibraryExA((location + "\\VLS_OSU.DLL").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!osu)
        return false;
    auto read = bind<ReadFn>(osu, 13);
    auto write = bind<WriteFn>(osu, 14);
    if (!read || !write)
        return false;
    OSU_DEVICE_RECORD source{};
    if (read(CFG_FILE_SCANNER, &source, sizeof source, nullptr) != 0 || source.deviceId == 0) {
        source = OSU_DEVICE_RECORD{};
        source.deviceId = kFileSourceId;
        std::snprintf(source.driverFile, sizeof source.driverFile, "VLS_FILE.DRV");
        std::snprintf(source.deviceName, sizeof source.deviceName, "File");
        write(CFG_FILE_SCANNER, &source, sizeof source, nullptr);
    }
    CFG_DEVICE_TABLE_RECORD table{};
    if (read(CFG_DEVICE_TABLE, &table, sizeof table, nullptr) != 0)
        write(CFG_DEVICE_TABLE, &table, sizeof table, nullptr);
    BYTE configured = 0;
    if (read(CFG_CONFIGURED, &configured, sizeof configured, nullptr) != 0 || configured == 0) {
        configured = 1;
        write(CFG_CONFIGURED, &configured, sizeof configured, nullptr);
    }
    LONG row = 0;
    if (read(CFG_PARALLEL_SCANNER, &row, sizeof row, nullptr) != 0) {
        row = -1;
        write(CFG_PARALLEL_SCANNER, &row, sizeof row, nullptr);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* picture = nullptr;
    const char* save = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--picture") == 0)
            picture = argv[i + 1];
        else if (std::strcmp(argv[i], "--save") == 0)
            save = argv[i + 1];
    }
    const std::string location = user_value(OSU_LOCATION_VALUE);
    if (location.empty())
        return fail("the installation's registry values are missing");
    if (!complete_store(location))
        return fail("the platform services do not load from the install folder");
    const std::string page = beside_me(kPage);
    if (GetFileAttributesA(page.c_str()) == INVALID_FILE_ATTRIBUTES)
        return fail(("no sample page " + page).c_str());

    std::string command = "\"" + location + "\\VLS_SCAN.EXE\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, location.c_str(), &si, &pi))
        return fail("VLS_SCAN.EXE does not start");
    CloseHandle(pi.hThread);

    int result = 0;
    // The scanner of a new installation calibrates at the first start: the
    // driver's prompt takes the tray's first sheet by itself.
    HWND main = ui::find_window(kClass, pi.dwProcessId, 120000);
    if (!main) {
        result = fail("no scanning window appeared");
    } else {
        ui::post_command(main, kOpen);
        HWND open = ui::find_dialog(pi.dwProcessId, 15000, main);
        if (!open || !ui::answer_file_dialog(open, page))
            result = fail("the open dialog did not take the sample page");
        else if (!ui::wait_for([&] { return ui::text_of(main).find(kPage) != std::string::npos; }, 20000))
            result = fail("the window did not open the sample page");
        else
            std::printf("scanning window: %s\n", ui::text_of(main).c_str());
    }
    if (save && main && result == 0) {
        // idle: Cancel off and Preview on again; the window drops commands
        // that come while it works, so one whose dialog does not come is
        // given again once it is idle
        auto idle = [&] {
            return ui::wait_for(
                [&] { return !ui::item_enabled(main, kCancel) && ui::item_enabled(main, kPreviewButton); }, 60000);
        };
        auto run = [&](WORD command) {
            idle();
            ui::post_command(main, command);
            ui::wait_for([&] { return ui::item_enabled(main, kCancel); }, 3000);
            return idle();
        };
        auto dialog_of = [&](WORD command) -> HWND {
            for (int tries = 0; tries < 3; ++tries) {
                idle();
                ui::post_command(main, command);
                if (HWND d = ui::find_dialog(pi.dwProcessId, 10000, main))
                    return d;
            }
            return nullptr;
        };
        DeleteFileA(save);
        run(kPreviewButton);
        // a frame over the middle of the preview
        HWND preview = GetDlgItem(main, kPreview);
        RECT c{};
        GetClientRect(preview, &c);
        const int x0 = c.right / 5, y0 = c.bottom / 5, x1 = c.right / 2, y1 = c.bottom / 2;
        PostMessageA(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
        PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x1, y1));
        PostMessageA(preview, WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
        Sleep(300);
        HWND dialog = dialog_of(kSaveAs);
        if (!dialog || !ui::answer_file_dialog(dialog, save))
            result = fail("the save dialog did not take the name");
        else if (!ui::wait_for([&] { return GetFileAttributesA(save) != INVALID_FILE_ATTRIBUTES; }, 30000))
            result = fail("the frame was not saved");
        else
            std::printf("frame saved: %s\n", save);
        idle();
    }
    if (picture && main) {
        RECT w{}, p{};
        GetWindowRect(main, &w);
        GetWindowRect(GetDlgItem(main, kPreview), &p);
        OffsetRect(&p, -w.left, -w.top);
        ui::Picture shown;
        ui::wait_for(
            [&] {
                shown = ui::capture(main);
                return shown.colours(p.left, p.top, p.right, p.bottom) >= 16;
            },
            10000);
        if (!ui::write_png(shown, picture))
            result = fail("the picture cannot be written");
        ui::post_command(main, kExit);
    }
    // with a user at the window, wait for as long as it stays open
    const DWORD waited = WaitForSingleObject(pi.hProcess, picture ? 30000 : INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (waited != WAIT_OBJECT_0)
        return fail("the scanning program did not end");
    if (code != 0)
        return fail("the scanning program ended with an error");
    return result;
}
