// The source on the emulated sheet-fed scanner: the sheet-fed driver in the
// device table, a sheet in the emulator's tray (the emulator's state is
// shared by every process of the prefix), and our TWAIN application
// pulling the page, without the interface's window and with it.
#include "cctl.h"
#include "ds_fixture.h"
#include "ds_window.h"
#include "plw_emu.h"

namespace {

using namespace dstest;

constexpr DWORD kSheetId = 0x5A345452;
constexpr LONG kWidth = 96, kHeight = 64; // the frame taken, pixels at 75 dpi

class SheetRoad : public Source {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu_.ready());
        ASSERT_TRUE(emu_.feeding_from(tray_.path()));
        // a sheet at the scan's own resolution: pixel (x, y) is red y, green y / 256, blue x
        plwtest::write_sheet(tray_.file("sheet.bmp"), 400, 300, 75);
        Source::SetUp();
        if (HasFatalFailure())
            return;
        CFG_DEVICE_TABLE_RECORD table{};
        add_row(table, 0, kSheetId, kScannerName, "VLS_Z4TR.DRV");
        ASSERT_EQ(write_(CFG_DEVICE_TABLE, &table, sizeof table, nullptr), 0u);
        set_device_id(id_bytes(kSheetId));
    }
    void TearDown() override
    {
        Source::TearDown();
        emu_.clear_faults();
        emu_.tray("");
    }
    plwtest::Emulator emu_;
    vlstest::TempDir tray_;
};

TEST_F(SheetRoad, NativeAndMemoryTransfersOfTheSheet)
{
    const std::string native = tmp_.file("native.bmp"), mem = tmp_.file("mem.raw");
    const vlstest::ChildResult r =
        app("open cap:get:0x101 cap:getcur:0x1108 set1:0x1108:7:1 set1:0x102:4:5 layout:set:0:0:96:64 set1:0x102:4:0 enable:0 info native:" + native +
            " end set1:0x103:4:2 enable:0 mem:4096:" + mem + " end close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("open"), "open rc=0") << r.out;
    EXPECT_EQ(line("cap get 0x101"), "cap get 0x101 rc=0 size=1024 type=4 enum=2/2:0,1,2") << r.out;
    // the scanner's own tone curve, which the application turns to 1.0 for the raw sheet
    EXPECT_EQ(line("cap getcur 0x1108"), "cap getcur 0x1108 rc=0 size=1024 type=7 one=1.8000") << r.out;
    EXPECT_EQ(line("set1 4360"), "set1 4360 rc=0") << r.out;
    EXPECT_EQ(line("info"), "info rc=0 xres=75.00 yres=75.00 width=96 length=64 spp=3 bps=8 bpp=24 planar=0 type=2 comp=0")
        << r.out;
    EXPECT_EQ(line("native"), "native rc=6 bytes=18472 width=96 height=64 bits=24 xppm=2952") << r.out;
    EXPECT_EQ(line("mem "), "mem rc=6 strips=5 bpr=288 rows=64") << r.out;
    for (const vlstest::Box& b : boxes())
        ADD_FAILURE() << b.caption << ": " << b.text;

    // the DIB bottom-up in BGR, the strips top-down in RGB
    const std::vector<unsigned char> dib = vlstest::read_file(native);
    const std::vector<unsigned char> raw = vlstest::read_file(mem);
    ASSERT_EQ(dib.size(), sizeof(BITMAPFILEHEADER) + 18472u);
    ASSERT_EQ(raw.size(), 288u * kHeight);
    int wrong = 0;
    for (LONG y = 0; y < kHeight; ++y) {
        for (LONG x = 0; x < kWidth; ++x) {
            const BYTE want[3] = {BYTE(y), BYTE(y >> 8), BYTE(x)};
            const unsigned char* d = dib.data() + sizeof(BITMAPFILEHEADER) + 40 + (kHeight - 1 - y) * 288 + 3 * x;
            const unsigned char* m = raw.data() + y * 288 + 3 * x;
            if ((d[2] != want[0] || d[1] != want[1] || d[0] != want[2] || m[0] != want[0] || m[1] != want[1] ||
                 m[2] != want[2]) &&
                wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": dib " << int(d[2]) << "," << int(d[1]) << ","
                              << int(d[0]) << " strips " << int(m[0]) << "," << int(m[1]) << "," << int(m[2]);
        }
    }
}

// The window on the sheet-fed scanner as its user meets it: "Preview on
// sheet" is chosen, a sheet pushed in is drawn in and previewed, the
// choice moves to "Transfer on sheet", a frame is drawn and the next sheet
// pushed in becomes the application's transfer.  The scanner is the
// interface's persistent one, so its sensor is polled; a sheet rests at
// the sensor for a moment before it is drawn in, as when a hand feeds it.
class SheetWindowRoad : public SheetRoad {
protected:
    void SetUp() override
    {
        SheetRoad::SetUp();
        if (HasFatalFailure())
            return;
        emu_.option(VLXEMU_OPT_KEEP_SHEETS, 0);
        emu_.option(VLXEMU_OPT_LOAD_DELAY, 2000); // polled every 500 ms, waited for 3000
        DeleteFileA(tray_.file("sheet.bmp").c_str());
        const LONG row = 0;
        ASSERT_EQ(write_(CFG_PARALLEL_SCANNER, &row, sizeof row, nullptr), 0u);
        // a calibrated scanner: the window asks for none
        calib_ = location_ + "\\" PL_CALIB_FILE_NAME;
        if (GetFileAttributesA(calib_.c_str()) == INVALID_FILE_ATTRIBUTES)
            vlstest::write_file(calib_, std::vector<unsigned char>(PL_CALIB_SIZE, 0x80));
        else
            calib_.clear();
    }
    void TearDown() override
    {
        if (!calib_.empty())
            with_retry([&] { return DeleteFileA(calib_.c_str()) != 0; });
        SheetRoad::TearDown();
    }
    bool checked(HWND main, int id) const { return vlstest::ui::item_state(main, id, RBM_GETCHECK) != 0; }
    void insert_sheet(const std::string& name) { plwtest::write_sheet(tray_.file(name), 400, 300, 75); }
    std::string calib_;
};

TEST_F(SheetWindowRoad, SheetTransferredFromTheWindowIsTheFrame)
{
    namespace ui = vlstest::ui;
    const std::string native = tmp_.file("native.bmp");
    // the scanner's own tone curve turned to 1.0 for the raw sheet
    vlstest::Child child("twain_app.exe",
                         "open set1:0x1108:7:1 enable:1 wait:60000 info native:" + native + " end disable close");
    HWND main = ui::find_window(kInterfaceClass, child.pid(), 30000);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ds_sheet_window");
    ASSERT_TRUE(ui::wait_for([&] { return idle(main) && checked(main, IDC_PREVIEW_ON_INSERT); }, 20000));

    insert_sheet("first.bmp");
    ASSERT_TRUE(ui::wait_for([&] { return ui::item_enabled(main, IDC_CANCEL_BTN); }, 10000)) << "no preview began";
    ASSERT_TRUE(ui::wait_for([&] { return idle(main) && ui::item_enabled(main, IDC_ZOOM_TOOL); }, 30000));
    EXPECT_TRUE(checked(main, IDC_SCAN_ON_INSERT)) << "the next sheet is not for the transfer";

    // a frame inside the sheet, which lies at the page's top left
    const POINT from{40, 30}, to{240, 180};
    drag(main, from, to);
    const auto [inchesW, inchesH] = frame_fields(main);
    ASSERT_GT(inchesW, 1.0);
    ASSERT_LT(inchesW, 400.0 / 75);
    insert_sheet("second.bmp");

    const vlstest::ChildResult r = ended(child, main);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(line("enable"), "enable rc=0") << r.out;
    EXPECT_EQ(line("event"), "event xferready") << r.out;
    EXPECT_EQ(line("end"), "end rc=0 count=0") << r.out;
    EXPECT_EQ(line("disable"), "disable rc=0") << r.out;
    EXPECT_EQ(line("close"), "close rc=0") << r.out;

    // the frame at 75 dpi, where the mouse put it: the sheet's pixels tell
    // their own place
    const std::string info = line("info");
    EXPECT_EQ(info.rfind("info rc=0 xres=75.00 yres=75.00 ", 0), 0u) << info;
    const std::vector<unsigned char> bmp = vlstest::read_file(native);
    ASSERT_GE(bmp.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) << r.out;
    BITMAPINFOHEADER h;
    std::memcpy(&h, bmp.data() + sizeof(BITMAPFILEHEADER), sizeof h);
    ASSERT_EQ(h.biBitCount, 24);
    EXPECT_NEAR(h.biWidth, inchesW * 75, 1.5);
    EXPECT_NEAR(h.biHeight, inchesH * 75, 1.5);
    EXPECT_NE(info.find(" width=" + std::to_string(h.biWidth) + " length=" + std::to_string(h.biHeight) + " "),
              std::string::npos)
        << info;
    const size_t row = (size_t(h.biWidth) * 3 + 3) & ~size_t(3), bits = sizeof(BITMAPFILEHEADER) + h.biSize;
    ASSERT_GE(bmp.size(), bits + row * h.biHeight);
    // the top left pixel: blue is the sheet's column, red its row
    const unsigned char* top = bmp.data() + bits + (h.biHeight - 1) * row;
    const LONG x0 = top[0], y0 = top[2] | top[1] << 8;
    const double perPreviewPixel = inchesW * 75 / (to.x - from.x);
    EXPECT_NEAR(x0, from.x * perPreviewPixel, 2);
    EXPECT_NEAR(y0, from.y * perPreviewPixel, 2);
    int wrong = 0;
    for (LONG y = 0; y < h.biHeight; ++y)
        for (LONG x = 0; x < h.biWidth; ++x) {
            const unsigned char* px = bmp.data() + bits + (h.biHeight - 1 - y) * row + 3 * x; // B, G, R
            const BYTE want[3] = {BYTE(x0 + x), BYTE((y0 + y) >> 8), BYTE(y0 + y)};
            if ((px[0] != want[0] || px[1] != want[1] || px[2] != want[2]) && wrong++ == 0)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(px[2]) << "," << int(px[1]) << ","
                              << int(px[0]) << " for " << int(want[2]) << "," << int(want[1]) << "," << int(want[0]);
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
