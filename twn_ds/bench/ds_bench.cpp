// Time of a native and of a memory transfer of an A4 page at 300 dpi in
// colour (2480 x 3508) through Wine's source manager, the data source, the
// interface and the TWAIN manager, from the scripted test driver's page.
// It installs the source as the tests do and uses a store of its own.
// Run: VLS_RIG=build/rig VLS_PREFIX_NAME=solo tools/wine-run build/bin/ds_bench.exe
// with the rig started (tools/rig.sh start build solo).
#include <windows.h>

#include <cstdio>
#include <string>

#include "cfg_records.h"
#include "osu.h"
#include "test_driver.h"
#include "vls_test.h"

namespace {

constexpr DWORD kId = 0x5A340001;

bool prepare(vlstest::OrdinalLib& osu, std::string* folder)
{
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
    const auto write = osu.bind<WriteFn>(14);
    const std::string location = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
    if (!write || location.empty())
        return false;
    CopyFileA((vlstest::exe_dir() + "\\VLS_TEST.DRV").c_str(), (location + "\\VLS_TEST.DRV").c_str(), FALSE);
    CFG_DEVICE_TABLE_RECORD table{};
    OSU_DEVICE_RECORD& r = table.rows[0];
    r.deviceId = kId;
    std::snprintf(r.name, sizeof r.name, "Trelvik Z4TR");
    std::snprintf(r.deviceName, sizeof r.deviceName, "MORVANE BENCH");
    std::snprintf(r.driverFile, sizeof r.driverFile, "VLS_TEST.DRV");
    r.adapter = CFG_PARALLEL_PORT_BASE + 1;
    const BYTE configured = 1;
    if (write(CFG_DEVICE_TABLE, &table, sizeof table, nullptr) || write(CFG_CONFIGURED, &configured, 1, nullptr))
        return false;
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    *folder = std::string(windows) + "\\twain_32";
    CreateDirectoryA(folder->c_str(), nullptr);
    if (!CopyFileA((vlstest::exe_dir() + "\\MORVZ4TR.DS").c_str(), (*folder + "\\sane.ds").c_str(), FALSE))
        return false;
    vlstest::write_file(*folder + "\\device.id", {BYTE(kId), BYTE(kId >> 8), BYTE(kId >> 16), BYTE(kId >> 24)});
    return true;
}

} // namespace

int main()
{
    vlstest::TempDir tmp;
    vlstest::StoreRedirect store(tmp.file("store.dat"));
    vlstest::OrdinalLib osu(vlstest::exe_dir() + "\\VLS_OSU.DLL");
    vlstest::TestDriver drv;
    drv.image(2480, 3508, 300);
    std::string folder;
    if (!osu.loaded() || !prepare(osu, &folder)) {
        std::printf("the source cannot be installed\n");
        return 1;
    }
    const std::string page = "set1:0x1118:7:300 set1:0x102:4:5 layout:set:0:0:2480:3508 set1:0x102:4:0";
    const vlstest::ChildResult r =
        vlstest::run_child("twain_app.exe",
                           "open " + page + " enable:0 native time end set1:0x103:4:2 enable:0 mem:65536 time end close",
                           600000);
    std::printf("%s", r.out.c_str());
    DeleteFileA((folder + "\\device.id").c_str());
    return r.exitCode == 0 ? 0 : 1;
}
