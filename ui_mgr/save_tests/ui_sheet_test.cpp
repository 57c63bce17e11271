// The scanning window on the emulated sheet-fed scanner, as a user meets
// it: a sheet lies in the tray, the program starts on the scanner's row,
// the preview shows the sheet, a frame is drawn, the scale is doubled and
// the frame is saved as a bitmap through the save dialog.  The window the
// scanner was given for that final scan is read back from the emulator's
// log, and the saved pixels are the sheet's own at the frame's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "cctl.h"
#include "cfg_records.h"
#include "driver_conformance.h"
#include "osu.h"
#include "plw_emu.h"
#include "ssd_protocol.h"
#include "scan_session.h"
#include "ui_driver.h"
#include "ui_ids.h"
#include "vls_test.h"

namespace {

namespace ui = vlstest::ui;

constexpr char kClass[] = "VLPT_WCC_VELLOMAR";
constexpr DWORD kSheetId = 0x5A345452;
constexpr char kScannerName[] = "Trelvik Z4TR";
constexpr LONG kOptical = 300;  // the scanner's window is in 1/300 inch
constexpr WORD kOutputDpi = 75; // the one output preset: the scan resolution at scale 100
constexpr int kScale = 200;
constexpr WORD kFinalDpi = kOutputDpi * kScale / 100;
// the sheet at the final scan's resolution, so that saved pixel (X, Y) is
// sheet pixel (x + X, y + Y); 8 x 10 inches
constexpr LONG kSheetW = 8 * kFinalDpi, kSheetH = 10 * kFinalDpi;

// The scanner's window as the driver set it (command DE 20): resolutions
// with their flag bit, then x, y, width and length at 300 dpi, big-endian.
struct ScannerWindow {
    WORD xRes = 0, yRes = 0;
    LONG x = 0, y = 0, width = 0, length = 0;
    // the same in pixels at the window's own resolution
    LONG px(LONG v) const { return static_cast<LONG>(static_cast<LONGLONG>(v) * xRes / kOptical); }
    LONG py(LONG v) const { return static_cast<LONG>(static_cast<LONGLONG>(v) * yRes / kOptical); }
};

std::vector<ScannerWindow> windows_sent(plwtest::Emulator& emu)
{
    std::vector<ScannerWindow> out;
    for (const auto& s : emu.sent(0xDE, 0x20)) {
        const plwtest::Bytes& p = s.params;
        if (p.size() < 46)
            continue;
        auto res = [&](size_t at) { return static_cast<WORD>((p[at] << 8 | p[at + 1]) & 0x0FFF); };
        auto be32 = [&](size_t at) { return static_cast<LONG>(p[at] << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]); };
        out.push_back(ScannerWindow{res(4), res(6), be32(8), be32(12), be32(16), be32(20)});
    }
    return out;
}

using Tone = std::vector<BYTE>; // 256 entries

// The sheet's colour at (x, y) through the tone table: R = y, G = y >> 8,
// B = x before it (plwtest::write_sheet).
unsigned toned(const Tone& t, LONG x, LONG y)
{
    return unsigned{t[y & 0xFF]} << 16 | unsigned{t[(y >> 8) & 0xFF]} << 8 | t[x & 0xFF];
}

// A 24-bit BMP as 0x00RRGGBB pixels, top row first; empty when unreadable.
struct Bitmap {
    LONG width = 0, height = 0;
    std::vector<unsigned> pixels;
    unsigned at(LONG x, LONG y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Bitmap read_bmp(const std::string& path)
{
    Bitmap b;
    const std::vector<unsigned char> f = vlstest::read_file(path);
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M')
        return b;
    auto get = [&](size_t at, int n) {
        DWORD v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | f[at + i];
        return v;
    };
    const LONG w = static_cast<LONG>(get(18, 4)), h = static_cast<LONG>(get(22, 4));
    const DWORD offset = get(10, 4);
    if (get(28, 2) != 24 || w <= 0 || h == 0)
        return b;
    const LONG rows = std::labs(h);
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    if (offset + stride * rows > f.size())
        return b;
    b.width = w;
    b.height = rows;
    b.pixels.resize(static_cast<size_t>(w) * rows);
    for (LONG y = 0; y < rows; ++y) {
        const unsigned char* row = f.data() + offset + stride * static_cast<size_t>(h < 0 ? y : rows - 1 - y);
        for (LONG x = 0; x < w; ++x)
            b.pixels[static_cast<size_t>(y) * w + x] = row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x];
    }
    return b;
}

// a zeroed driver block with its message code at offset 4
template <class T>
T ssd(DWORD code)
{
    T b{};
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 4, &code, 4);
    return b;
}

class SheetWindow : public ::testing::Test {
protected:
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);

    void SetUp() override
    {
        ASSERT_TRUE(emu_.ready());
        ASSERT_TRUE(emu_.feeding_from(tray_.path()));
        plwtest::write_sheet(tray_.file("sheet.bmp"), kSheetW, kSheetH, kFinalDpi);
        plwtest::fresh_scan_counter();

        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        // a calibration on file beside the installed scanner library (the
        // scanner holds one too): the program starts without a calibration run
        calibration_ = location_ + "\\" PL_CALIB_FILE_NAME;
        if (GetFileAttributesA(calibration_.c_str()) == INVALID_FILE_ATTRIBUTES) {
            vlstest::write_file(calibration_, std::vector<unsigned char>(PL_CALIB_SIZE, 0));
            madeCalibration_ = true;
        }
        ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\VLS_Z4TR.DRV").c_str(), driver_path().c_str(), FALSE));
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        osu_ = std::make_unique<vlstest::OrdinalLib>(vlstest::exe_dir() + "\\VLS_OSU.DLL");
        ASSERT_TRUE(osu_->loaded());
        WriteFn write = osu_->bind<WriteFn>(14);
        CFG_DEVICE_TABLE_RECORD table{};
        OSU_DEVICE_RECORD& r = table.rows[0];
        r.deviceId = kSheetId;
        std::snprintf(r.name, sizeof r.name, "%s", kScannerName);
        std::snprintf(r.alias, sizeof r.alias, "%s", kScannerName);
        std::snprintf(r.deviceName, sizeof r.deviceName, "MORVANE RQ-07294B");
        std::snprintf(r.driverFile, sizeof r.driverFile, "VLS_Z4TR.DRV");
        r.adapter = CFG_PARALLEL_PORT_BASE + 1;
        ASSERT_EQ(write(CFG_DEVICE_TABLE, &table, sizeof table, nullptr), 0u);
        const BYTE configured = 1;
        ASSERT_EQ(write(CFG_CONFIGURED, &configured, sizeof configured, nullptr), 0u);
        // no scanner polled for its buttons: the preview starts by command only
        const LONG none = -1;
        ASSERT_EQ(write(CFG_PARALLEL_SCANNER, &none, sizeof none, nullptr), 0u);
        CFG_OUTPUT_DEVICES_RECORD outputs{};
        std::snprintf(outputs.entries[0].name, sizeof outputs.entries[0].name, "Screen");
        const char dpi[] = "75";
        static_assert(kOutputDpi == 75 && sizeof dpi - 1 <= sizeof outputs.entries[0].value);
        std::memcpy(outputs.entries[0].value, dpi, sizeof dpi - 1);
        ASSERT_EQ(write(CFG_OUTPUT_DEVICES, &outputs, sizeof outputs, nullptr), 0u);
        const DWORD presets = 1;
        ASSERT_EQ(write(CFG_OUTPUT_DEVICE_COUNT, &presets, sizeof presets, nullptr), 0u);
        tone_ = driver_tone();
        ASSERT_EQ(tone_.size(), 256u) << "the driver's tone table";
    }

    void TearDown() override
    {
        osu_.reset();
        store_.reset();
        emu_.clear_faults();
        emu_.tray("");
        if (madeCalibration_)
            DeleteFileA(calibration_.c_str());
    }

    std::string driver_path() const { return location_ + "\\VLS_Z4TR.DRV"; }

    // The tone table of the installed driver over this store (identity when
    // it is off): the image manager tones the preview with it, the scanner
    // the final scan with it as its gamma tables.  Asked before the program
    // starts (one open scanner at a time).
    Tone driver_tone() const
    {
        vlstest::DriverUnderTest driver(driver_path());
        if (!driver.bound())
            return {};
        DWORD word = 0;
        auto open = ssd<SSD_OPEN_BLOCK>(SSD_OPEN);
        open.deviceId = kSheetId;
        open.adapter = CFG_PARALLEL_PORT_BASE + 1;
        if (driver.send(&word, &open) != 0)
            return {};
        auto t = ssd<SSD_TONE_TABLE>(SSD_GET_TONE_TABLE);
        const OSU_ERROR_WORD e = driver.send(&word, &t);
        auto close = ssd<SSD_BLOCK>(SSD_CLOSE);
        driver.send(&word, &close);
        if (e)
            return {};
        Tone out(256);
        if (t.on)
            std::memcpy(out.data(), t.table, 256);
        else
            std::iota(out.begin(), out.end(), 0);
        return out;
    }

    static std::string out(const std::string& name) { return vlstest::exe_dir() + "\\ui_sheet_" + name; }



    // the scanner done with a page: one more window set, every line handed out
    bool page_done(size_t windowsBefore, DWORD waitMs)
    {
        return ui::wait_for(
            [&] {
                if (windows_sent(emu_).size() <= windowsBefore)
                    return false;
                const VLXEMU_STATE s = emu_.state();
                return s.pageActive == 0 || s.linesSent >= s.pageLines;
            },
            waitMs, 100);
    }

    // the colour shown at pixel (x, y) of the preview, read from the window on screen
    static unsigned shown_at(HWND main, HWND preview, LONG x, LONG y)
    {
        RECT w{};
        GetWindowRect(main, &w);
        POINT p{x, y};
        ClientToScreen(preview, &p);
        const ui::Picture pic = ui::capture(main);
        const LONG px = p.x - w.left, py = p.y - w.top;
        if (px < 0 || py < 0 || px >= pic.width || py >= pic.height)
            return 0xFFFFFFFF;
        return pic.at(px, py);
    }




    plwtest::Emulator emu_;
    vlstest::TempDir tray_;
    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::unique_ptr<vlstest::OrdinalLib> osu_;
    std::string location_, calibration_;
    bool madeCalibration_ = false;
    Tone tone_;
};

TEST_F(SheetWindow, PreviewThenTheFrameSavedAtTheScaledResolution)
{
    const std::string saved = out("frame.bmp");
    DeleteFileA(saved.c_str());
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = ui::find_window(kClass, app.pid(), 60000);
    if (!main)
        ui::print_open(app.pid());
    ASSERT_NE(main, nullptr) << "no scanning window";
    ui::PictureOnFailure keep(main, "ui_sheet");
    ASSERT_TRUE(ui::idle(main));
    EXPECT_NE(ui::text_of(main).find(kScannerName), std::string::npos) << ui::text_of(main);

    // the preview: the scanner's whole page at the preview's resolution
    emu_.clear_log();
    ui::post_command(main, IDC_PREVIEW_BTN);
    ASSERT_TRUE(page_done(0, 60000)) << "no preview page";
    ASSERT_TRUE(ui::idle(main));
    const std::vector<ScannerWindow> previews = windows_sent(emu_);
    ASSERT_EQ(previews.size(), 1u);
    const ScannerWindow pre = previews.back();
    ASSERT_GT(pre.xRes, 0);
    EXPECT_EQ(pre.xRes, pre.yRes);
    EXPECT_EQ(pre.x, 0);
    EXPECT_EQ(pre.y, 0);
    ASSERT_GE(pre.width, kSheetW * kOptical / kFinalDpi) << "the preview holds the sheet's width";

    // The preview shows the toned sheet from its control's top-left corner,
    // one pixel per pixel at the preview's resolution; right of the sheet
    // the scanner sees white, below its end the lines are the black padding.
    // (The bands drawn while scanning are raw; the toned image follows.)
    HWND preview = GetDlgItem(main, IDC_PREVIEW);
    auto sheet_at = [&](LONG px) { return static_cast<LONG>((px * 300LL + 150) * kFinalDpi / (300LL * pre.xRes)); };
    const LONG right = kSheetW * pre.xRes / kFinalDpi, end = kSheetH * pre.yRes / kFinalDpi;
    const struct {
        const char* what;
        LONG x, y;
    } points[] = {
        {"in the middle", right / 2, end / 2},
        {"near the top-left corner", 3, 2},
        {"low on the left", 5, end - 4},
        {"right of the sheet", right + 8, 20},
        {"below the sheet", 40, end + 8},
    };
    auto want_shown = [&](LONG x, LONG y) {
        const LONG sx = sheet_at(x), sy = sheet_at(y);
        return sy >= kSheetH ? 0u : sx >= kSheetW ? 0xFFFFFFu : toned(tone_, sx, sy);
    };
    const bool shown = ui::wait_for(
        [&] { return shown_at(main, preview, points[0].x, points[0].y) == want_shown(points[0].x, points[0].y); },
        10000, 100);
    EXPECT_TRUE(shown) << "the preview never showed the toned sheet";
    for (const auto& p : points) {
        const unsigned px = shown_at(main, preview, p.x, p.y), want = want_shown(p.x, p.y);
        EXPECT_EQ(px, want) << p.what << ": " << std::hex << px << " at " << std::dec << p.x << "," << p.y
                            << " (sheet " << sheet_at(p.x) << "," << sheet_at(p.y) << ")";
    }

    // a frame from about (0.5, 0.6) to (2.7, 2.8) inches: more than 256
    // pixels each way at the final resolution, so every tone value shows
    const LONG fx0 = pre.xRes / 2, fy0 = pre.yRes * 6 / 10, fx1 = pre.xRes * 27 / 10, fy1 = pre.yRes * 28 / 10;
    PostMessageA(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fx0, fy0));
    PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((fx0 + fx1) / 2, (fy0 + fy1) / 2));
    PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(fx1, fy1));
    PostMessageA(preview, WM_LBUTTONUP, 0, MAKELPARAM(fx1, fy1));
    const auto [fieldW, fieldH] = ui::frame_fields(main);
    ASSERT_GT(fieldW, 0) << "the size fields";
    ASSERT_TRUE(ui::type_scale(main, kScale)) << "the scale field";

    // Save As, the bitmap type: the final scan goes into the file
    ui::post_command(main, CMD_SAVE_AS);
    HWND dialog = ui::find_dialog(app.pid(), 15000, main);
    ASSERT_NE(dialog, nullptr) << "the save dialog";
    ASSERT_TRUE(ui::wait_for([&] { return SendDlgItemMessageA(dialog, 0x470, CB_GETCOUNT, 0, 0) > 0; }, 5000));
    // the types for colour, bitmap first (their texts do not cross processes whole)
    ASSERT_TRUE(ui::choose_file_filter_at(dialog, 0));
    ASSERT_TRUE(ui::answer_file_dialog(dialog, saved));
    ASSERT_TRUE(page_done(previews.size(), 60000)) << "no final scan";
    ASSERT_TRUE(ui::wait_for([&] { return read_bmp(saved).width > 0; }, 20000)) << "nothing saved";
    ASSERT_TRUE(ui::idle(main));
    // the one note expected: the kept sheet waits in the feeder again
    for (const vlstest::Box& b : vlstest::boxes_of(app.pid()))
        EXPECT_NE(b.text.find("feeder"), std::string::npos) << b.caption << ": " << b.text;

    // (1) The scanner's window: the scaled resolution, the frame's place
    // and size.  The place is the press point, the size the fields'
    // (both in preview pixels), each within one preview pixel.
    const std::vector<ScannerWindow> sent = windows_sent(emu_);
    ASSERT_EQ(sent.size(), previews.size() + 1);
    const ScannerWindow fin = sent.back();
    EXPECT_EQ(fin.xRes, kFinalDpi) << "the output preset's " << kOutputDpi << " dpi at " << kScale << "%";
    EXPECT_EQ(fin.yRes, kFinalDpi);
    const LONG x = fin.px(fin.x), y = fin.py(fin.y), width = fin.px(fin.width), length = fin.py(fin.length);
    const double step = static_cast<double>(kFinalDpi) / pre.xRes;
    EXPECT_NEAR(x, fx0 * step, step + 1);
    EXPECT_NEAR(y, fy0 * step, step + 1);
    EXPECT_NEAR(width, fieldW * kFinalDpi, step + 1);
    EXPECT_NEAR(length, fieldH * kFinalDpi, step + 1);
    // the final scan took the tone as the scanner's gamma tables
    const auto gammas = emu_.sent(0xEA, 0x20);
    ASSERT_GE(gammas.size(), 3u);
    for (size_t i = gammas.size() - 3; i < gammas.size(); ++i) {
        ASSERT_GE(gammas[i].params.size(), 256u);
        EXPECT_TRUE(std::equal(tone_.begin(), tone_.end(), gammas[i].params.begin())) << "channel " << gammas[i].entry.cdb[5];
    }

    // (2) The file: the window's size, and the toned sheet from the
    // window's corner on.
    const Bitmap bmp = read_bmp(saved);
    EXPECT_EQ(bmp.width, width);
    EXPECT_EQ(bmp.height, length);
    int wrong = 0;
    for (LONG Y = 0; Y < bmp.height; ++Y)
        for (LONG X = 0; X < bmp.width; ++X)
            if (const unsigned want = toned(tone_, x + X, y + Y); bmp.at(X, Y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << X << "," << Y << ": " << std::hex << bmp.at(X, Y) << ", the sheet's " << want;
    EXPECT_EQ(wrong, 0);
    std::printf("final window %ld,%ld %ld x %ld at %u dpi (%ld,%ld %ld x %ld at 300); fields %.2f x %.2f in; file %ld x %ld\n",
                x, y, width, length, fin.xRes, fin.x, fin.y, fin.width, fin.length, fieldW, fieldH, bmp.width,
                bmp.height);
    ui::leave(main, app);
}

} // namespace
