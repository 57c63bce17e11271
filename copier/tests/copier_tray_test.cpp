// Copies from the emulated sheet-fed scanner's tray through its driver: the
// copy button connects the scanner, the poll starts the job when a sheet is
// in, the job runs while the feeder has another sheet, and the window is
// unlocked once the printer has given the port back.  Faults of the
// scanner end the job with a message and leave the copier usable.
#include "copier_fixture.h"
#include "plw.h"
#include "plw_emu.h"

using namespace cpytest;

namespace {

constexpr DWORD kZ4trId = 0x5A345452;

// sheet k: grey (x * 3 + y * 5 + 60 k) mod 256, 24-bit at 300 dpi
void write_grey_sheet(const std::string& path, LONG width, LONG height, int k)
{
    const DWORD stride = (width * 3 + 3) & ~3u;
    std::vector<unsigned char> f(54 + stride * height, 0);
    auto put32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<DWORD>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<DWORD>(width));
    put32(22, static_cast<DWORD>(-height));
    f[26] = 1;
    f[28] = 24;
    put32(38, 11811);
    put32(42, 11811);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const unsigned char v = static_cast<unsigned char>(x * 3 + y * 5 + 60 * k);
            unsigned char* p = &f[54 + y * stride + x * 3];
            p[0] = p[1] = p[2] = v;
        }
    vlstest::write_file(path, f);
}

bool any_box_says(const std::vector<vlstest::Box>& boxes, const char* words)
{
    for (const vlstest::Box& b : boxes)
        if (b.text.find(words) != std::string::npos)
            return true;
    return false;
}

class Tray : public Copier {
protected:
    void SetUp() override
    {
        Copier::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(emu.ready());
        emu.reset();
        ASSERT_TRUE(emu.tray(tray.path()));
        emu.option(VLXEMU_OPT_CALIBRATED, 1);
        vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, "LPT1:");
        ASSERT_NO_FATAL_FAILURE(calibrate());
        emu.option(VLXEMU_OPT_LOAD_DELAY, 200); // a sheet put in waits at the sensor, where the poll sees it
        ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\VLS_Z4TR.DRV").c_str(),
                              (location_ + "\\VLS_Z4TR.DRV").c_str(), FALSE));
        CFG_DEVICE_TABLE_RECORD table{};
        OSU_DEVICE_RECORD& r = table.rows[0];
        r.deviceId = kZ4trId;
        std::snprintf(r.name, sizeof r.name, "Trelvik Z4TR");
        std::snprintf(r.driverFile, sizeof r.driverFile, "VLS_Z4TR.DRV");
        std::snprintf(r.deviceName, sizeof r.deviceName, "MORVANE RQ-07294B");
        r.adapter = 1001;
        write_record(CFG_DEVICE_TABLE, table);
        plwtest::fresh_scan_counter();
    }

    void TearDown() override
    {
        Copier::TearDown();
        emu.clear_faults();
        DeleteFileA(calibration_file().c_str());
    }

    std::string calibration_file() const { return location_ + "\\" PL_CALIB_FILE_NAME; }

    // The driver's first calibration run would ask for the calibration
    // sheet at the copier's start: the scanner is calibrated here, and the
    // file goes beside the installed scanner library.
    void calibrate()
    {
        emu.option(VLXEMU_OPT_LOAD_DELAY, 0);
        emu.option(VLXEMU_OPT_CALIB_TIME, 10);
        write_grey_sheet(tray.file("calibration.bmp"), 300, 240, 0);
        PL_DEVICE* dev = nullptr;
        BYTE calibrated = 0;
        ASSERT_EQ(PlOpenDevice(0, "LPT1:", &calibrated, &dev), PL_OK);
        const PL_RESULT r = PlCalibration(dev);
        PlCloseDevice(dev);
        ASSERT_EQ(r, PL_OK);
        ASSERT_TRUE(CopyFileA(plwtest::calib_path().c_str(), calibration_file().c_str(), FALSE));
        DeleteFileA(plwtest::calib_path().c_str());
        DeleteFileA(tray.file("calibration.bmp").c_str());
        ASSERT_EQ(emu.state().sheetState, 0u);
        calibrationSheets_ = emu.state().sheetsFed;
    }

    DWORD sheets_copied() { return emu.state().sheetsFed - calibrationSheets_; }
    DWORD calibrationSheets_ = 0;

    void add_sheets(int n)
    {
        for (int k = 0; k < n; ++k)
            write_grey_sheet(tray.file("sheet" + std::to_string(k) + ".bmp"), 300, 240, k);
    }

    // the copy button on the sheet-fed scanner: connect, then wait for paper
    void press_copy_in_grey()
    {
        vlstest::ui::click(item(IDC_CPY_MODE_GRAY));
        ASSERT_TRUE(vlstest::ui::wait_for([&] { return checked(IDC_CPY_MODE_GRAY); }));
        vlstest::ui::click(item(IDC_CPY_COPY));
    }

    // back to "press the copy button" with the window unlocked
    bool idle_again(DWORD waitMs)
    {
        return vlstest::ui::wait_for(
            [&] {
                return IsWindowVisible(item(IDC_CPY_STATUS_PRESS)) && !IsWindowVisible(item(IDC_CPY_GAUGE)) &&
                       IsWindowEnabled(item(IDC_CPY_COPY)) && IsWindowEnabled(window_);
            },
            waitMs);
    }

    plwtest::Emulator emu;
    vlstest::TempDir tray;
};

} // namespace

TEST_F(Tray, ThreeSheetsGiveAPdfOfThreePages)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto before = pdfs_in(pdf_dir());
    ASSERT_NO_FATAL_FAILURE(press_copy_in_grey());
    // the request to set the paper, until a sheet is put in
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return IsWindowVisible(item(IDC_CPY_STATUS_PAPER)); }, 60000));
    EXPECT_FALSE(IsWindowVisible(item(IDC_CPY_STATUS_PRESS)));
    Sleep(500);
    EXPECT_TRUE(IsWindowVisible(item(IDC_CPY_STATUS_PAPER)));
    add_sheets(3);
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return IsWindowVisible(item(IDC_CPY_GAUGE)); }, 10000));
    ASSERT_TRUE(idle_again(120000));
    const auto got = new_pdfs(before, 1);
    ASSERT_EQ(got.size(), 1u);
    expect_pdf(got[0], "pages 3 sheets 300 240");
    EXPECT_EQ(sheets_copied(), 3u);
    EXPECT_TRUE(vlstest::boxes_of(child_->pid(), 0).empty());
}

TEST_F(Tray, JamOnTheSecondSheetEndsTheJobWithAMessage)
{
    VLXEMU_FAULT jam{};
    jam.kind = VLXEMU_FAULT_JAM;
    jam.skip = 1;
    jam.line = 40;
    ASSERT_TRUE(emu.fault(jam));
    ASSERT_NO_FATAL_FAILURE(start());
    add_sheets(3);
    ASSERT_NO_FATAL_FAILURE(press_copy_in_grey());
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return IsWindowVisible(item(IDC_CPY_GAUGE)); }, 10000));
    ASSERT_TRUE(idle_again(120000));
    // the scanner's notice that the page ended, then the jam itself
    const auto boxes = vlstest::boxes_of(child_->pid(), 5000);
    EXPECT_TRUE(any_box_says(boxes, "jammed")) << boxes.size() << " boxes";
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_LT(sheets_copied(), 3u);
}

TEST_F(Tray, LostConnectionEndsTheJobWithAMessage)
{
    ASSERT_NO_FATAL_FAILURE(start());
    add_sheets(1);
    VLXEMU_FAULT lost{};
    lost.kind = VLXEMU_FAULT_LOST;
    lost.opcode = 0xD4; // during the page's data
    lost.sub = 0x20;
    lost.skip = 2;
    ASSERT_TRUE(emu.fault(lost));
    ASSERT_NO_FATAL_FAILURE(press_copy_in_grey());
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return IsWindowVisible(item(IDC_CPY_GAUGE)); }, 10000));
    ASSERT_TRUE(idle_again(120000));
    const auto boxes = vlstest::boxes_of(child_->pid(), 5000);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(any_box_says(boxes, "lost"));
    EXPECT_TRUE(IsWindow(window_));
}
