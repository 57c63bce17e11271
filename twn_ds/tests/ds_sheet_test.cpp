// The source on the emulated sheet-fed scanner: the sheet-fed driver in the
// device table, a sheet in the emulator's tray (the emulator's state is
// shared by every process of the prefix), and our TWAIN application
// pulling the page without the interface's window.
#include "ds_fixture.h"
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
        emu_.reset();
        ASSERT_TRUE(emu_.tray(tray_.path()));
        emu_.option(VLXEMU_OPT_CALIBRATED, 1);
        emu_.option(VLXEMU_OPT_LOAD_DELAY, 0);
        emu_.option(VLXEMU_OPT_KEEP_SHEETS, 1);
        vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, "LPT1:");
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

} // namespace
