// Time per copied page: colour sheets of 2400 x 3300 pixels at 300 dpi in
// the emulated scanner's tray, copied at 100 % by VLS_CPY.EXE through the
// sheet-fed driver to the rig's PDF printer, timed from the sheets going in
// to the PDF being written.  The job's own pauses (1 s after each page for
// the printer to take the port, 10 s after the document) are included and
// reported apart.  Run with the rig started (see copier/bench/README.md):
//   copy_bench [sheets]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "cctl.h"
#include "cfg_records.h"
#include "cpy_resource.h"
#include "osu.h"
#include "plw.h"
#include "plw_emu.h"
#include "vls_test.h"
#include "ui_driver.h"

namespace {

constexpr LONG kWidth = 2400, kHeight = 3300;

} // namespace

int main(int argc, char** argv)
{
    const int sheets = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string location = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
    vlstest::TempDir tmp, tray;
    vlstest::StoreRedirect store(tmp.file("store.dat"));
    CopyFileA((vlstest::exe_dir() + "\\VLS_Z4TR.DRV").c_str(), (location + "\\VLS_Z4TR.DRV").c_str(), FALSE);
    vlstest::OrdinalLib osu(vlstest::exe_dir() + "\\VLS_OSU.DLL");
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
    const auto write = osu.bind<WriteFn>(14);
    CFG_DEVICE_TABLE_RECORD table{};
    table.rows[0].deviceId = 0x5A345452;
    std::snprintf(table.rows[0].name, sizeof table.rows[0].name, "Trelvik Z4TR");
    std::snprintf(table.rows[0].driverFile, sizeof table.rows[0].driverFile, "VLS_Z4TR.DRV");
    table.rows[0].adapter = 1001;
    const BYTE configured = 1;
    if (!write || write(CFG_DEVICE_TABLE, &table, sizeof table, nullptr) ||
        write(CFG_CONFIGURED, &configured, 1, nullptr)) {
        std::printf("the configuration store cannot be written\n");
        return 1;
    }
    plwtest::Emulator emu;
    if (!emu.ready()) {
        std::printf("no emulator controls\n");
        return 1;
    }
    emu.reset();
    emu.tray(tray.path());
    emu.option(VLXEMU_OPT_CALIBRATED, 1);
    vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, "LPT1:");
    // calibrated first, so that the copier's start does not ask for the
    // calibration sheet; the file goes beside the installed scanner library
    emu.option(VLXEMU_OPT_LOAD_DELAY, 0);
    emu.option(VLXEMU_OPT_CALIB_TIME, 10);
    plwtest::write_sheet(tray.file("calibration.bmp"), 600, 600, 300);
    PL_DEVICE* dev = nullptr;
    BYTE calibrated = 0;
    if (PlOpenDevice(0, "LPT1:", &calibrated, &dev) != PL_OK || PlCalibration(dev) != PL_OK) {
        std::printf("the scanner cannot be calibrated\n");
        return 1;
    }
    PlCloseDevice(dev);
    const std::string calibration = location + "\\" PL_CALIB_FILE_NAME;
    CopyFileA(plwtest::calib_path().c_str(), calibration.c_str(), FALSE);
    DeleteFileA(plwtest::calib_path().c_str());
    emu.option(VLXEMU_OPT_LOAD_DELAY, 200);

    vlstest::Child copier("VLS_CPY.EXE", "");
    HWND w = vlstest::ui::find_window("VLPT_WCC_COPIER", copier.pid(), 20000);
    if (!w || !vlstest::ui::wait_for([&] { return IsWindowVisible(w) != FALSE; }, 20000)) {
        std::printf("no copier window\n");
        return 1;
    }
    vlstest::ui::click(GetDlgItem(w, IDC_CPY_MODE_COLOR));
    vlstest::ui::click(GetDlgItem(w, IDC_CPY_COPY));
    if (!vlstest::ui::wait_for([&] { return IsWindowVisible(GetDlgItem(w, IDC_CPY_STATUS_PAPER)) != FALSE; }, 20000)) {
        std::printf("the copier does not wait for paper\n");
        return 1;
    }
    const auto before = vlstest::pdfs_in(vlstest::pdf_dir());
    // the sheets are written first and put in together, as a user lays a stack in
    vlstest::TempDir stack;
    for (int k = 0; k < sheets; ++k)
        plwtest::write_sheet(stack.file("sheet" + std::to_string(k) + ".bmp"), kWidth, kHeight, 300);
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    for (int k = 0; k < sheets; ++k) {
        const std::string name = "sheet" + std::to_string(k) + ".bmp";
        MoveFileA(stack.file(name).c_str(), tray.file(name).c_str());
    }
    const bool started =
        vlstest::ui::wait_for([&] { return IsWindowVisible(GetDlgItem(w, IDC_CPY_GAUGE)) != FALSE; }, 20000);
    std::printf("job %s\n", started ? "started" : "did not start");
    std::fflush(stdout);
    const std::vector<std::string> fresh = vlstest::new_pdfs(before, 1, 600000);
    const std::string got = fresh.empty() ? "" : fresh.front();
    QueryPerformanceCounter(&t1);
    PostMessageA(w, WM_CLOSE, 0, 0);
    vlstest::ui::wait_for([&] { return IsWindowVisible(GetDlgItem(w, IDC_CPY_STATUS_PRESS)) != FALSE; }, 60000);
    PostMessageA(w, WM_CLOSE, 0, 0);
    const vlstest::ChildResult end = copier.finish(60000);
    DeleteFileA(calibration.c_str());
    if (got.empty()) {
        std::printf("no PDF was written\n%s\n", end.out.c_str());
        return 1;
    }
    const double total = double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart);
    const double pauses = sheets * 1.0 + 10.0;
    std::printf("%d colour pages of %ld x %ld at 300 dpi, tray to PDF: %.2f s, %.2f s a page\n", sheets, kWidth,
                kHeight, total, total / sheets);
    std::printf("of which the job's fixed pauses: %.0f s; the rest: %.2f s a page\n", pauses,
                (total - pauses) / sheets);
    return 0;
}
