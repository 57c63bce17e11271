// The source enabled with the interface's window, as a user meets it: our
// TWAIN application enables the source and waits; the test previews in the
// window, draws a frame with the mouse and presses the window's Transfer
// button; the application then gets MSG_XFERREADY and pulls the frame from
// the scripted test driver's page, natively or by memory transfer.  The
// window stays for another frame, comes back when the source is enabled
// again, and a Transfer without a frame gives the whole page.
#include <cmath>

#include "ds_fixture.h"
#include "ds_window.h"
#include "ssd_protocol.h"
#include "test_driver.h"

namespace {

using namespace dstest;
namespace ui = vlstest::ui;

// the page: 160 x 120 pixels at 75 dpi, scanned at its own resolution
constexpr LONG kPageWidth = 160, kPageHeight = 120;
constexpr WORD kDpi = 75;

// a window the driver was given
struct DriverWindow {
    LONG x = -1, y = -1, width = 0, height = 0;
    WORD resolution = 0;
};

class WindowRoad : public Source {
protected:
    void SetUp() override
    {
        Source::SetUp();
        // a scanner with the Preview and Transfer buttons (not the sheet-fed pair)
        drv_.image(kPageWidth, kPageHeight, kDpi).command_answer(SSD_CMD_GET_DEVICE_KIND, SSD_DEVICE_KIND_101);
    }

    // the windows of the scans the driver started, in order
    std::vector<DriverWindow> started_windows() const
    {
        std::vector<DriverWindow> out;
        DriverWindow last;
        for (const vlstest::DriverMessage& m : drv_.messages()) {
            if (m.code == SSD_SET_WINDOW && m.result == 0 && m.in.size() >= sizeof(SSD_WINDOW)) {
                SSD_WINDOW w;
                std::memcpy(&w, m.in.data(), sizeof w);
                last = {LONG(w.x), LONG(w.y), LONG(w.width), LONG(w.height), w.xResolution};
            } else if (m.code == SSD_START && m.result == 0) {
                out.push_back(last);
            }
        }
        return out;
    }

    vlstest::TestDriver drv_;
};

// The driver's page at a window: row j, byte i of a line.  Its lines do not
// depend on the window's left edge, so the place across is read from the
// window the driver was given.
unsigned char page_at(const DriverWindow& w, LONG row, LONG i)
{
    return vlstest::TestDriver::pattern(DWORD(w.y + row), DWORD(i));
}

// where a frame drawn in the preview lies on the page, in page pixels
struct Expected {
    LONG x, y, width, height;
};

Expected frame_on_page(const RECT& page, POINT from, POINT to)
{
    const double sx = double(kPageWidth) / (page.right - page.left), sy = double(kPageHeight) / (page.bottom - page.top);
    return {LONG(std::lround(from.x * sx)), LONG(std::lround(from.y * sy)), LONG(std::lround((to.x - from.x) * sx)),
            LONG(std::lround((to.y - from.y) * sy))};
}

std::string text_of(const DriverWindow& w)
{
    return std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
           std::to_string(w.height) + " at " + std::to_string(w.resolution);
}

// A 24-bit DIB (bottom-up, BGR, rows of 4-byte multiples) against the page
// at the driver's window; the first difference is named.
::testing::AssertionResult dib_is_page(const std::vector<unsigned char>& bmp, const DriverWindow& w)
{
    if (bmp.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))
        return ::testing::AssertionFailure() << "no bitmap (" << bmp.size() << " bytes)";
    BITMAPINFOHEADER h;
    std::memcpy(&h, bmp.data() + sizeof(BITMAPFILEHEADER), sizeof h);
    if (h.biWidth != w.width || h.biHeight != w.height || h.biBitCount != 24)
        return ::testing::AssertionFailure() << "bitmap " << h.biWidth << "x" << h.biHeight << "x" << h.biBitCount
                                             << " for the window " << text_of(w);
    const size_t row = (size_t(w.width) * 3 + 3) & ~size_t(3);
    const size_t bits = sizeof(BITMAPFILEHEADER) + h.biSize;
    if (bmp.size() < bits + row * w.height)
        return ::testing::AssertionFailure() << bmp.size() << " bytes are too few";
    int wrong = 0;
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    for (LONG y = 0; y < w.height; ++y) {
        const unsigned char* stored = bmp.data() + bits + (w.height - 1 - y) * row;
        for (LONG i = 0; i < w.width * 3; ++i) {
            const LONG bgr = (i / 3) * 3 + 2 - i % 3;
            if (stored[bgr] != page_at(w, y, i) && wrong++ == 0)
                r = ::testing::AssertionFailure() << "row " << y << " byte " << i << ": " << int(stored[bgr])
                                                  << " for " << int(page_at(w, y, i));
        }
    }
    return wrong ? r << " (" << wrong << " bytes differ)" : r;
}

// Memory-transfer strips as they came (top row first, RGB, bpr bytes a row)
::testing::AssertionResult strips_are_page(const std::vector<unsigned char>& raw, LONG bpr, const DriverWindow& w)
{
    if (bpr < w.width * 3 || raw.size() != size_t(bpr) * w.height)
        return ::testing::AssertionFailure() << raw.size() << " bytes at " << bpr << " a row for the window "
                                             << text_of(w);
    int wrong = 0;
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    for (LONG y = 0; y < w.height; ++y)
        for (LONG i = 0; i < w.width * 3; ++i)
            if (raw[size_t(y) * bpr + i] != page_at(w, y, i) && wrong++ == 0)
                r = ::testing::AssertionFailure() << "row " << y << " byte " << i << ": " << int(raw[size_t(y) * bpr + i])
                                                  << " for " << int(page_at(w, y, i));
    return wrong ? r << " (" << wrong << " bytes differ)" : r;
}

long number_after(const std::string& line, const std::string& key)
{
    const size_t p = line.find(key + "=");
    return p == std::string::npos ? -1 : std::strtol(line.c_str() + p + key.size() + 1, nullptr, 10);
}

// a frame as parts of the page shown in the preview: left, top, right, bottom
struct Part {
    double left, top, right, bottom;
};

struct Case {
    const char* name;
    bool memory; // negotiated before enabling: memory transfers, else native
    std::vector<Part> frames;
};

// Enabled with its window: preview, a frame drawn with the mouse, Transfer;
// the application pulls the frame.  The window stays for another frame;
// then the application ends the transfers, disables and closes the source,
// and the window goes away.
TEST_F(WindowRoad, FramesScannedFromTheWindowReachTheApplication)
{
    const Case cases[] = {
        {"native", false, {{0.2, 0.25, 0.47, 0.6}, {0.5, 0.5, 0.83, 0.75}}},
        {"memory", true, {{0.6, 0.1, 0.97, 0.9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drv_.clear_log();
        std::string steps = c.memory ? "open set1:0x103:4:2 enable:1" : "open enable:1";
        std::vector<std::string> files;
        for (size_t n = 0; n < c.frames.size(); ++n) {
            files.push_back(tmp_.file(std::string(c.name) + std::to_string(n) + (c.memory ? ".raw" : ".bmp")));
            steps += " wait:60000 info " + std::string(c.memory ? "mem:4096:" : "native:") + files[n] + " end";
        }
        vlstest::Child child("twain_app.exe", steps + " disable close");
        HWND main = ui::find_window(kInterfaceClass, child.pid(), 30000);
        ASSERT_NE(main, nullptr);
        ui::PictureOnFailure keep(main, std::string("ds_window_") + c.name);
        ASSERT_TRUE(ui::wait_for([&] { return idle(main) && ui::item_visible(main, IDC_SCAN_BTN); }, 20000));

        press(main, IDC_PREVIEW_BTN);
        // the preview has an image once the zoom tool is offered
        ASSERT_TRUE(ui::wait_for([&] { return idle(main) && ui::item_enabled(main, IDC_ZOOM_TOOL); }, 20000));
        const RECT page = page_in_preview(main);
        ASSERT_GT(page.right, 40);
        ASSERT_GT(page.bottom, 30);

        std::vector<std::pair<POINT, POINT>> drawn;
        std::vector<std::pair<double, double>> fields;
        for (size_t n = 0; n < c.frames.size(); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const Part& f = c.frames[n];
            const POINT from{LONG(f.left * page.right), LONG(f.top * page.bottom)},
                to{LONG(f.right * page.right), LONG(f.bottom * page.bottom)};
            drawn.push_back({from, to});
            drag(main, from, to);
            fields.push_back(frame_fields(main));
            ASSERT_GT(fields[n].first, 0);
            ASSERT_LT(fields[n].first, double(kPageWidth) / kDpi);
            press(main, IDC_SCAN_BTN);
            // the application has its image; before the last, the window is
            // there for another
            ASSERT_TRUE(ui::wait_for([&] { return GetFileAttributesA(files[n].c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000))
                << "no transfer";
            if (n + 1 < c.frames.size()) {
                EXPECT_TRUE(ui::wait_for([&] { return idle(main); }, 20000)) << "the window stays busy";
                EXPECT_TRUE(IsWindowVisible(main));
            }
        }

        const vlstest::ChildResult r = ended(child, main);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(line("enable"), "enable rc=0") << r.out;
        EXPECT_EQ(line("disable"), "disable rc=0") << r.out;
        EXPECT_EQ(line("close"), "close rc=0") << r.out;
        EXPECT_EQ(line("done"), "done") << r.out;

        // the preview, then the transfers, each at the page's resolution
        const std::vector<DriverWindow> scans = started_windows();
        ASSERT_EQ(scans.size(), 1 + c.frames.size()) << r.out;
        for (size_t n = 0; n < c.frames.size(); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const DriverWindow& w = scans[1 + n];
            const Expected want = frame_on_page(page, drawn[n].first, drawn[n].second);
            EXPECT_EQ(w.resolution, kDpi);
            EXPECT_NEAR(w.x, want.x, 2) << text_of(w);
            EXPECT_NEAR(w.y, want.y, 2) << text_of(w);
            EXPECT_NEAR(w.width, want.width, 2) << text_of(w);
            EXPECT_NEAR(w.height, want.height, 2) << text_of(w);
            // the size fields show the frame in inches
            EXPECT_NEAR(w.width, fields[n].first * kDpi, 1.5) << text_of(w);
            EXPECT_NEAR(w.height, fields[n].second * kDpi, 1.5) << text_of(w);

            EXPECT_EQ(line("event", int(n)), "event xferready") << r.out;
            EXPECT_EQ(line("end", int(n)), "end rc=0 count=0") << r.out;
            // the image information describes what is transferred
            const std::string info = line("info", int(n));
            EXPECT_EQ(info.rfind("info rc=0 xres=75.00 yres=75.00 ", 0), 0u) << info;
            EXPECT_EQ(number_after(info, "width"), w.width) << info;
            EXPECT_EQ(number_after(info, "length"), w.height) << info;
            EXPECT_NE(info.find("bpp=24"), std::string::npos) << info;
            const std::vector<unsigned char> got = vlstest::read_file(files[n]);
            if (c.memory) {
                const std::string mem = line("mem ", int(n));
                EXPECT_EQ(mem.rfind("mem rc=6 ", 0), 0u) << mem;
                EXPECT_EQ(number_after(mem, "rows"), w.height) << mem;
                EXPECT_TRUE(strips_are_page(got, number_after(mem, "bpr"), w));
            } else {
                const std::string native = line("native", int(n));
                EXPECT_EQ(native.rfind("native rc=6 ", 0), 0u) << native;
                EXPECT_TRUE(dib_is_page(got, w));
            }
        }
    }
}

// Disabled after a transfer and enabled again, as applications that keep
// the source open do: the hidden window comes back, with its preview, and
// no second window is made beside it.
TEST_F(WindowRoad, EnabledAgainTheHiddenWindowComesBack)
{
    const std::string first = tmp_.file("first.bmp"), second = tmp_.file("second.bmp");
    vlstest::Child child("twain_app.exe", "open enable:1 wait:60000 info native:" + first +
                                              " end disable sleep:1000 enable:1 wait:60000 info native:" + second +
                                              " end disable close");
    HWND main = ui::find_window(kInterfaceClass, child.pid(), 30000);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ds_window_again");
    ASSERT_TRUE(ui::wait_for([&] { return idle(main) && ui::item_visible(main, IDC_SCAN_BTN); }, 20000));
    press(main, IDC_PREVIEW_BTN);
    ASSERT_TRUE(ui::wait_for([&] { return idle(main) && ui::item_enabled(main, IDC_ZOOM_TOOL); }, 20000));
    drag(main, {40, 40}, {200, 160});
    const auto fields = frame_fields(main);
    press(main, IDC_SCAN_BTN);
    ASSERT_TRUE(ui::wait_for([&] { return GetFileAttributesA(first.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000));

    // disabled: the window is put away; enabled again: the same one is back
    EXPECT_TRUE(ui::wait_for([&] { return IsIconic(main) != FALSE; }, 20000)) << "not hidden at the disable";
    EXPECT_TRUE(ui::wait_for([&] { return IsWindowVisible(main) && !IsIconic(main) && idle(main); }, 20000))
        << "not back at the enable";
    EXPECT_EQ(ui::windows_of(kInterfaceClass, child.pid()), std::vector<HWND>{main});
    EXPECT_TRUE(ui::item_enabled(main, IDC_ZOOM_TOOL)) << "the preview is gone";
    // the frame is kept: Transfer again
    EXPECT_EQ(frame_fields(main), fields);
    press(main, IDC_SCAN_BTN);

    const vlstest::ChildResult r = ended(child, main);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(line("enable"), "enable rc=0") << r.out;
    EXPECT_EQ(line("enable", 1), "enable rc=0") << r.out;
    EXPECT_EQ(line("disable", 1), "disable rc=0") << r.out;
    EXPECT_EQ(line("close"), "close rc=0") << r.out;
    const std::vector<DriverWindow> scans = started_windows();
    ASSERT_EQ(scans.size(), 3u) << r.out;
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("transfer " + std::to_string(n));
        EXPECT_EQ(line("event", n), "event xferready") << r.out;
        EXPECT_EQ(line("native", n).rfind("native rc=6 ", 0), 0u) << r.out;
        EXPECT_TRUE(dib_is_page(vlstest::read_file(n == 0 ? first : second), scans[1 + n]));
    }
    EXPECT_EQ(text_of(scans[1]), text_of(scans[2]));
}

// Transfer without a frame, before any preview and after one: the whole page.
TEST_F(WindowRoad, WithoutAFrameTheWholePageIsTransferred)
{
    const std::string first = tmp_.file("first.bmp"), second = tmp_.file("second.bmp");
    vlstest::Child child("twain_app.exe", "open enable:1 wait:60000 info native:" + first +
                                              " end wait:60000 info native:" + second + " end disable close");
    HWND main = ui::find_window(kInterfaceClass, child.pid(), 30000);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ds_window_whole");
    ASSERT_TRUE(ui::wait_for([&] { return idle(main) && ui::item_visible(main, IDC_SCAN_BTN); }, 20000));
    press(main, IDC_SCAN_BTN);
    ASSERT_TRUE(ui::wait_for([&] { return GetFileAttributesA(first.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000));
    ASSERT_TRUE(ui::wait_for([&] { return idle(main); }, 20000));
    press(main, IDC_PREVIEW_BTN);
    ASSERT_TRUE(ui::wait_for([&] { return idle(main) && ui::item_enabled(main, IDC_ZOOM_TOOL); }, 20000));
    press(main, IDC_SCAN_BTN);

    const vlstest::ChildResult r = child.finish(60000);
    last_ = r.out;
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_FALSE(IsWindow(main)) << "the window is left behind";
    const std::vector<DriverWindow> scans = started_windows();
    ASSERT_EQ(scans.size(), 3u) << r.out; // transfer, preview, transfer
    const DriverWindow page{0, 0, kPageWidth, kPageHeight, kDpi};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("transfer " + std::to_string(n));
        const DriverWindow& w = scans[2 * n];
        EXPECT_EQ(text_of(w), text_of(page));
        EXPECT_EQ(line("info", n).rfind("info rc=0 xres=75.00 yres=75.00 width=160 length=120 ", 0), 0u) << r.out;
        EXPECT_TRUE(dib_is_page(vlstest::read_file(n == 0 ? first : second), w));
    }
}

} // namespace
