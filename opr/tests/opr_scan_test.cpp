// The scan area and the window the driver receives, the size limit of
// acquisitions, the scan and read-out states, against the scripted driver.
#include "opr_fixture.h"

namespace {

using namespace oprtest;
using vlstest::patch_of;

// In pixels at the optical resolution. The two sides differ so that a quarter turn that forgets to
// swap them is noticed.
constexpr DWORD kPageWidth = 400, kPageHeight = 300;
constexpr WORD kOptical = 300;

struct Rect4 {
    DWORD x, y, w, h;
};

// One request and the window it must lead to. The area is in pixels at the client's resolution,
// the window in pixels at scanResolution, so the two rectangles agree only where the resolutions
// do and nothing is turned or clamped.
struct WindowCase {
    const char* name;
    DWORD pixelType;
    WORD resolution;
    Rect4 area;         // as the client gives it
    bool ownOrientation; // caps flag 0x400 with orientation bits 0x2: a quarter turn
    Rect4 window;       // as the driver receives it
    WORD scanResolution;
    // The pairs in the table are 1 with 1 bit for black and white, 2 with 8 for grey and text, and
    // 3 with 24 for colour.
    BYTE kind, bits;
};

// Scaling multiplies by the scan resolution before dividing by the requested one: x 40 at 1200 dpi
// gives 40 * 300 / 1200 = 10. Clamping holds x to the page width less one, 399, and a width to 1
// up to 400. The quarter turn takes the client's y as the device's x, 20, and gives y = 300 - 10 -
// 100 = 190, with width and height swapped.
const WindowCase kWindowCases[] = {
    {"grey at the optical resolution", IMM_PIXEL_GREY, 300, {10, 20, 100, 50}, false, {10, 20, 100, 50}, 300, 2, 8},
    {"a listed resolution", IMM_PIXEL_GREY, 150, {10, 20, 100, 50}, false, {10, 20, 100, 50}, 150, 2, 8},
    // the window is scaled by 150/100 as a ratio: a quotient would be 1
    {"100 dpi scans at 150", IMM_PIXEL_GREY, 100, {10, 20, 100, 50}, false, {15, 30, 150, 75}, 150, 2, 8},
    {"200 dpi colour scans at 300", IMM_PIXEL_RGB, 200, {10, 20, 100, 50}, false, {15, 30, 150, 75}, 300, 3, 24},
    // a lower scan resolution: a quotient would be 0 and give an empty window
    {"1200 dpi is clamped to 300", IMM_PIXEL_BILEVEL, 1200, {40, 80, 400, 200}, false, {10, 20, 100, 50}, 300, 1, 1},
    {"text is scanned as grey", IMM_PIXEL_TEXT, 300, {0, 0, 64, 32}, false, {0, 0, 64, 32}, 300, 2, 8},
    {"too wide is clamped to the largest", IMM_PIXEL_GREY, 300, {0, 0, 1000, 100}, false, {0, 0, 400, 100}, 300, 2, 8},
    {"width 0 becomes the smallest", IMM_PIXEL_GREY, 300, {5, 5, 0, 10}, false, {5, 5, 1, 10}, 300, 2, 8},
    {"x beyond the largest x", IMM_PIXEL_GREY, 300, {500, 0, 8, 8}, false, {399, 0, 8, 8}, 300, 2, 8},
    // the client sees the page a quarter turn on (300 wide, 400 high)
    {"turned back to the device", IMM_PIXEL_GREY, 300, {10, 20, 100, 50}, true, {20, 190, 50, 100}, 300, 2, 8},
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class Window : public Opm, public ::testing::WithParamInterface<WindowCase> {};

// The order is open, device info, area, scan. Each step is asserted because the next one builds on
// it, up to the scan, whose window is then read from the driver's log.
TEST_P(Window, DriverReceivesTheTurnedScaledArea)
{
    const WindowCase& c = GetParam();
    drv_.image(kPageWidth, kPageHeight, kOptical);
    // Must come before the open, when the script is read. The patch replaces the whole flag DWORD,
    // so the image types are listed again beside the orientation flag; leaving them out would take
    // them from the device.
    if (c.ownOrientation)
        drv_.caps(patch_of<DWORD>(0x1a, SSD_CAPS_BIT7 | SSD_CAPS_BW | SSD_CAPS_GREY | SSD_CAPS_COLOUR | SSD_CAPS_BIT10))
            .caps(patch_of<WORD>(0x48, 0x2));
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    OPM_DEVICE_INFO info{};
    // Text is no type of the driver's own: its limits are asked for as grey, the type it is
    // scanned in.
    ASSERT_EQ(device_info(&word, dev, c.pixelType == IMM_PIXEL_TEXT ? DWORD(IMM_PIXEL_GREY) : c.pixelType, c.resolution, &info),
              0u);
    if (c.ownOrientation) {
        EXPECT_EQ(info.maxWidth, kPageHeight) << "the limits come in the client's orientation";
        // The multiple of 8 applies to the device's width, which the turned client sees as the
        // height. 400 is such a multiple already and stays 400.
        EXPECT_EQ(info.maxHeight, kPageWidth & ~7u);
    }
    OPM_SCAN_AREA back{};
    // The area is given in the client's terms. Turning, scaling and clamping show in the window
    // sent by the scan below.
    ASSERT_EQ(set_area(&word, dev, c.area.x, c.area.y, c.area.w, c.area.h, c.resolution, c.pixelType, &back), 0u);
    const DWORD shown = c.pixelType == IMM_PIXEL_TEXT ? DWORD(IMM_PIXEL_GREY) : c.pixelType;
    EXPECT_EQ(back.pixelType, shown);

    // the area as the client sees it, at the area's resolution
    auto areaInfo = make<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, dev);
    // No image handle is set in this request, so it is answered from the area. With the handle of
    // a scan in the head, as in the running scan test, it describes that image.
    ASSERT_EQ(call(&word, &areaInfo), 0u);
    EXPECT_EQ(areaInfo.pixelType, shown);
    EXPECT_EQ(areaInfo.resolution, c.resolution);
    // 1 stands for the quarter turn, 0 for an unturned page.
    EXPECT_EQ(areaInfo.orientation, c.ownOrientation ? 1u : 0u);

    drv_.clear_log();
    auto scan = make<OPM_BLOCK>(OPM_SCAN_IMAGE, dev);
    call(&word, &scan); // the window is what this case is about, not the page
    const auto windows = messages_of(SSD_SET_WINDOW);
    // Exactly one window per scan; the reading below relies on there being an entry 0.
    ASSERT_EQ(windows.size(), 1u);
    const auto w = read_as<SSD_WINDOW>(windows[0].in);
    EXPECT_EQ(w.x, c.window.x);
    EXPECT_EQ(w.y, c.window.y);
    EXPECT_EQ(w.width, c.window.w);
    EXPECT_EQ(w.height, c.window.h);
    EXPECT_EQ(w.xResolution, c.scanResolution);
    EXPECT_EQ(w.yResolution, c.scanResolution);
    EXPECT_EQ(w.kind, c.kind);
    EXPECT_EQ(w.bitsPerPixel, c.bits);
    // The counterpart is the acquisition in ImageServicesAroundAScan, which sends 1 in this field.
    EXPECT_EQ(w.deviceTone, 0) << "a scan sets the window without direct output";

    // The end is not checked, as the scan's own result was not. It still has to be sent before the
    // device is closed, so that no scan is left running.
    auto end = make<OPM_BLOCK>(OPM_END_SCAN, dev);
    end.image = scan.image;
    call(&word, &end);
    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

INSTANTIATE_TEST_SUITE_P(Areas, Window, ::testing::ValuesIn(kWindowCases));

using Area = Opm;

// Goes through the refusals in two stages: first without an area, where scan, image info and
// acquisition each answer a sequence error under their own function id, then with an accepted area
// that the refused requests must not disturb.
TEST_F(Area, RefusalsLeaveTheAreaAsItWas)
{
    drv_.image(kPageWidth, kPageHeight, kOptical);
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);

    // no area yet: the scan makes nothing and sends no window
    drv_.clear_log();
    auto scan = make<OPM_BLOCK>(OPM_SCAN_IMAGE, dev);
    EXPECT_EQ(call(&word, &scan), encode(7, OPM_ERR_SEQUENCE));
    // A refused scan hands out no handle, so there is nothing to end or free.
    EXPECT_EQ(scan.image, 0u);
    EXPECT_TRUE(messages_of(SSD_SET_WINDOW).empty());
    auto info = make<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, dev);
    EXPECT_EQ(call(&word, &info), encode(OPM_FID_IMAGE_INFO_AREA, OPM_ERR_SEQUENCE));
    auto acquire = make<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, dev);
    acquire.runToEnd = 1;
    EXPECT_EQ(call(&word, &acquire), encode(21, OPM_ERR_SEQUENCE));

    // The reference area. Its four numbers differ from each other and from the 0, 0, 8, 8 of the
    // refused requests, so a partial overwrite would show.
    ASSERT_EQ(set_area(&word, dev, 1, 2, 30, 40, 300, IMM_PIXEL_GREY), 0u);
    // The detail tells the two ends of the range apart: 2 for a resolution that is too high, 0 for
    // a resolution of 0. An unknown pixel type is reported under the id of the capabilities
    // instead.
    EXPECT_EQ(set_area(&word, dev, 0, 0, 8, 8, 3001, IMM_PIXEL_GREY), encode(5, OPM_ERR_PARAM, 2));
    EXPECT_EQ(set_area(&word, dev, 0, 0, 8, 8, 0, IMM_PIXEL_GREY), encode(5, OPM_ERR_PARAM, 0));
    EXPECT_EQ(set_area(&word, dev, 0, 0, 8, 8, 300, 5), encode(OPM_FID_CAPS, OPM_ERR_IMAGE_TYPE));

    ASSERT_EQ(device_info(&word, dev, IMM_PIXEL_GREY, 300), 0u);
    // The block refused earlier is sent again unchanged, so the different answer comes from the
    // area alone.
    ASSERT_EQ(call(&word, &info), 0u);
    EXPECT_EQ(info.width, 30u) << "the area of the last accepted request stays";
    EXPECT_EQ(info.height, 40u);
    // Grey takes one byte a pixel, and the line is not padded: 30 pixels give 30 bytes, not 32.
    EXPECT_EQ(info.bytesPerLine, 30u);
    // the highest resolution handed out is taken, one above it is not
    EXPECT_EQ(set_area(&word, dev, 0, 0, 8, 8, WORD(OPM_MAX_RESOLUTION), IMM_PIXEL_GREY), 0u);
    EXPECT_EQ(set_area(&word, dev, 0, 0, 8, 8, WORD(OPM_MAX_RESOLUTION + 1), IMM_PIXEL_GREY), encode(5, OPM_ERR_PARAM, 2));
    // The device has to be closed and opened again for the refusal scripted next to take effect.
    EXPECT_EQ(close_device(&word, dev), 0u);

    // the driver refuses the image type (the script is read at the open)
    drv_.refuse(SSD_COMMAND, encode(76, SSD_ERR_BAD_PARAMETER));
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    // The driver's own word, with function id 76, is not handed through: the client gets the
    // area's id 5 and a parameter error.
    EXPECT_EQ(set_area(&word, dev, 0, 0, 8, 8, 300, IMM_PIXEL_GREY), encode(5, OPM_ERR_PARAM));
    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

// Follows one scan from start to end. The started flag, a second scan and a second end each show
// which state the device is in.
TEST_F(Area, ScanStatesAndTheRunningScan)
{
    drv_.image(64, 32, kOptical);
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    ASSERT_EQ(device_info(&word, dev, IMM_PIXEL_GREY, 300), 0u);
    ASSERT_EQ(set_area(&word, dev, 0, 0, 64, 32, 300, IMM_PIXEL_GREY), 0u);

    auto scan = make<OPM_BLOCK>(OPM_SCAN_IMAGE, dev);
    ASSERT_EQ(call(&word, &scan), 0u);
    ASSERT_NE(scan.image, 0u);
    auto started = make<OPM_FLAG_BLOCK>(OPM_IS_STARTED, dev);
    ASSERT_EQ(call(&word, &started), 0u);
    EXPECT_EQ(started.answer, 1);

    // a second scan while one runs does nothing
    auto again = make<OPM_BLOCK>(OPM_SCAN_IMAGE, dev);
    // A marker that is no real handle. It has to survive the call, which shows that the second
    // scan returns success without writing to the block or sending a message.
    again.image = 0x1234;
    drv_.clear_log();
    EXPECT_EQ(call(&word, &again), 0u);
    EXPECT_EQ(again.image, 0x1234u);
    EXPECT_TRUE(drv_.messages().empty());

    auto info = make<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, dev);
    // The handle selects the image of the scan instead of the area.
    info.head.image = scan.image;
    ASSERT_EQ(call(&word, &info), 0u);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 32u);
    EXPECT_EQ(info.pixelType, DWORD(IMM_PIXEL_GREY));

    auto end = make<OPM_BLOCK>(OPM_END_SCAN, dev);
    end.image = scan.image;
    EXPECT_EQ(call(&word, &end), 0u);
    // The same query block is used again; its answer of 1 from before has to be overwritten with
    // 0.
    ASSERT_EQ(call(&word, &started), 0u);
    EXPECT_EQ(started.answer, 0);
    // The first end took the scan away, so the second finds nothing to end and answers like a scan
    // without an area, with id 7.
    EXPECT_EQ(call(&word, &end), encode(7, OPM_ERR_SEQUENCE));
    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

// What a callback saw. dibs starts true and is only ever and-ed, so one missing bitmap makes it
// false for good; it is also true if no call came, which is why calls is tested beside it.
struct Counts {
    DWORD calls = 0;
    DWORD lastRow = 0;
    bool dibs = true;
};
// Globals because the callbacks used here are plain functions without an object. A test resets its
// counter before use, as a test run earlier in the process may have left numbers in it.
Counts g_display, g_bands;

BYTE WINAPI on_display(HGLOBAL dib, DWORD row, DWORD)
{
    ++g_display.calls;
    g_display.lastRow = row;
    g_display.dibs = g_display.dibs && dib != nullptr;
    return 1;
}

BYTE WINAPI on_band(HGLOBAL dib, DWORD, DWORD)
{
    ++g_bands.calls;
    // The null test comes first so that GlobalSize gets a handle. A block larger than the header
    // shows that something follows it.
    g_bands.dibs = g_bands.dibs && dib != nullptr && GlobalSize(dib) > sizeof(BITMAPINFOHEADER);
    return 1;
}

// Scan, bitmap, copy and reprocessing run while the scan is open; the acquisition follows after
// its end and uses the same area, which outlives the scan. The order matters, since reprocessing
// is asked for between the scan and its end.
TEST_F(Area, ImageServicesAroundAScan)
{
    drv_.image(64, 32, kOptical);
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    ASSERT_EQ(device_info(&word, dev, IMM_PIXEL_GREY, 300), 0u);
    ASSERT_EQ(set_area(&word, dev, 0, 0, 64, 32, 300, IMM_PIXEL_GREY), 0u);

    g_display = Counts{};
    auto display = make<OPM_DISPLAY_REQUEST>(OPM_SET_DISPLAY_CALLBACK, dev);
    display.callback = on_display;
    display.form = IMM_DIB_8BIT;
    ASSERT_EQ(call(&word, &display), 0u);
    auto scan = make<OPM_BLOCK>(OPM_SCAN_IMAGE, dev);
    ASSERT_EQ(call(&word, &scan), 0u);
    EXPECT_GE(g_display.calls, 1u);
    EXPECT_TRUE(g_display.dibs);
    // The last call reports row 32, the height of the page, so the display was told of the
    // complete image.
    EXPECT_EQ(g_display.lastRow, 32u);
    // Sending the same request with a null callback takes the display callback off again before
    // the further operations.
    display.callback = nullptr;
    ASSERT_EQ(call(&word, &display), 0u);

    auto dib = make<OPM_DIB_REQUEST>(OPM_GET_DIB, dev);
    dib.head.image = scan.image;
    dib.form = IMM_DIB_8BIT;
    ASSERT_EQ(call(&word, &dib), 0u);
    ASSERT_NE(dib.dib, nullptr);
    // The bitmap comes as a global memory handle, which has to be locked to get a pointer and
    // unlocked once the header has been read.
    const auto* bih = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib.dib));
    ASSERT_NE(bih, nullptr);
    EXPECT_EQ(bih->biWidth, 64);
    EXPECT_EQ(bih->biBitCount, 8);
    GlobalUnlock(dib.dib);

    auto copy = make<OPM_COPY_REQUEST>(OPM_COPY_IMAGE, dev);
    copy.head.image = scan.image;
    copy.width = 32;
    copy.height = 16;
    copy.pixelType = IMM_PIXEL_ANY;
    ASSERT_EQ(call(&word, &copy), 0u);
    ASSERT_NE(copy.head.image, 0u);
    EXPECT_NE(copy.head.image, scan.image);
    auto release = make<OPM_BLOCK>(OPM_FREE_IMAGE, dev);
    release.image = copy.head.image;
    EXPECT_EQ(call(&word, &release), 0u);
    EXPECT_EQ(release.image, copy.head.image) << "the block keeps the handle";
    // The handle left in the block makes this a second release of the same image. Just the code is
    // compared, as the function id is not the point here.
    EXPECT_EQ(code_of(call(&word, &release)), DWORD(IMM_ERR_UNKNOWN_IMAGE)) << "a freed image is no longer held";

    auto replay = make<OPM_BLOCK>(OPM_REPROCESS_IMAGE, dev);
    ASSERT_EQ(call(&word, &replay), 0u);
    EXPECT_NE(replay.image, 0u);

    auto end = make<OPM_BLOCK>(OPM_END_SCAN, dev);
    end.image = scan.image;
    EXPECT_EQ(call(&word, &end), 0u);

    // the copier's road: the page to the band callback within the call
    g_bands = Counts{};
    auto a = make<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, dev);
    a.runToEnd = 1;
    a.bandCallback = on_band;
    a.bandForm = IMM_DIB_8BIT;
    ASSERT_EQ(call(&word, &a), 0u);
    // The returned word and the status in the head are separate results: a call can return 0 and
    // still report a cancelled page in the status.
    EXPECT_EQ(a.head.status, 0u);
    EXPECT_GE(g_bands.calls, 1u);
    EXPECT_TRUE(g_bands.dibs);
    const auto windows = messages_of(SSD_SET_WINDOW);
    // The log was not cleared, so it also holds the window of the scan above. The acquisition's
    // window is the last one, hence back() below.
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(read_as<SSD_WINDOW>(windows.back().in).deviceTone, 1) << "an acquisition asks for direct output";
    // Reading lines needs an acquisition made with runToEnd 0.
    auto read = make<OPM_LINE_REQUEST>(OPM_READ_LINES, dev);
    EXPECT_EQ(call(&word, &read), encode(19, OPM_ERR_STATE)) << "a page run to its end is not kept";

    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

struct SizeCase {
    const char* name;
    DWORD pixelType;
    DWORD width, height;
    bool tooLarge;
};

// The size is width times height over 2^20, times 3 for colour. 10000 * 20000 gives about 191,
// which passes as grey and is 573 in colour, above 500; 23000 * 23000 gives about 504 and fails as
// grey. Separately, neither side may exceed 32767, however small the area: 32768 x 100 is refused.
const SizeCase kSizeCases[] = {
    {"colour 10000 x 20000: 191 x 3 > 500", IMM_PIXEL_RGB, 10000, 20000, true},
    {"grey 10000 x 20000: 191", IMM_PIXEL_GREY, 10000, 20000, false},
    {"colour 8000 x 20000: 153 x 3", IMM_PIXEL_RGB, 8000, 20000, false},
    {"grey 23000 x 23000: 504", IMM_PIXEL_GREY, 23000, 23000, true},
    {"text 23000 x 23000 is grey", IMM_PIXEL_TEXT, 23000, 23000, true},
    {"black and white 32767 x 32767", IMM_PIXEL_BILEVEL, 32767, 32767, false},
    {"black and white 32768 wide", IMM_PIXEL_BILEVEL, 32768, 100, true},
    {"grey 32768 high", IMM_PIXEL_GREY, 100, 32768, true},
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeLimit : public Opm, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeLimit, AcquisitionsAboveTheLimitAreRefused)
{
    const SizeCase& c = GetParam();
    // Larger than the largest side in the table. On a smaller page the areas would be clamped and
    // might slip below the limit.
    drv_.image(40000, 40000, kOptical);
    // an acquisition that passes stops at the driver's start
    const DWORD startRefused = encode(SSD_FID_START, SSD_ERR_NO_WINDOW);
    // Keeps the accepted sizes from scanning hundreds of megabytes. The size check comes before
    // the start, so the two outcomes remain distinguishable.
    drv_.refuse(SSD_START, startRefused);
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    const DWORD type = c.pixelType == IMM_PIXEL_TEXT ? DWORD(IMM_PIXEL_GREY) : c.pixelType;
    ASSERT_EQ(device_info(&word, dev, type, 300), 0u);
    ASSERT_EQ(set_area(&word, dev, 0, 0, c.width, c.height, 300, c.pixelType), 0u);

    // The limit holds for both kinds of acquisition: 1 runs the page to its end within the call, 0
    // keeps it for read-out.
    for (BYTE runToEnd : {BYTE(1), BYTE(0)}) {
        SCOPED_TRACE(runToEnd);
        auto a = make<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, dev);
        a.runToEnd = runToEnd;
        const OSU_ERROR_WORD w = call(&word, &a);
        if (c.tooLarge)
            EXPECT_EQ(w, encode(21, OPM_ERR_IMAGE_TOO_LARGE));
        else
            EXPECT_NE(code_of(w), DWORD(OPM_ERR_IMAGE_TOO_LARGE)) << std::hex << w;
        // nothing is kept for read-out after a refusal
        auto read = make<OPM_LINE_REQUEST>(OPM_READ_LINES, dev);
        // Read-out is tried where the acquisition failed for either reason, the size or the
        // driver's refusal of the start.
        if (c.tooLarge || w != 0) {
            EXPECT_EQ(call(&word, &read), encode(19, OPM_ERR_STATE));
        }
    }
    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

INSTANTIATE_TEST_SUITE_P(Areas, SizeLimit, ::testing::ValuesIn(kSizeCases));

// the client's progress callback: it cancels as soon as lines arrive
BYTE WINAPI cancel_on_lines(DWORD context, SHORT code, SHORT)
{
    ++*reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(context));
    // 1 asks for the cancel, 0 lets the work go on. The cast to WORD keeps a code with its top bit
    // set from being widened as a negative number and missing the comparison.
    return static_cast<WORD>(code) == IMM_PROGRESS_END ? 1 : 0;
}

using ReadOut = Opm;

// Read-out needs a kept acquisition that was not cancelled. The test tries it before any
// acquisition, and again after one whose progress callback asked to stop.
TEST_F(ReadOut, CancelledKeptAcquisitionCannotBeRead)
{
    drv_.image(64, 200, kOptical);
    DWORD calls = 0;
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY, cancel_on_lines,
                           static_cast<DWORD>(reinterpret_cast<UINT_PTR>(&calls))),
              0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    ASSERT_EQ(device_info(&word, dev, IMM_PIXEL_GREY, 300), 0u);
    ASSERT_EQ(set_area(&word, dev, 0, 0, 64, 200, 300, IMM_PIXEL_GREY), 0u);

    auto read = make<OPM_LINE_REQUEST>(OPM_READ_LINES, dev);
    EXPECT_EQ(call(&word, &read), encode(19, OPM_ERR_STATE)) << "nothing kept yet";

    auto a = make<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, dev);
    a.runToEnd = 0;
    std::snprintf(a.path, sizeof a.path, "kept.bmp");
    EXPECT_EQ(call(&word, &a), encode(21, OPM_ERR_PARAM)) << "a kept acquisition writes no file";
    // The block is sent again with just the path emptied, so the path alone explains the refusal
    // before.
    a.path[0] = '\0';
    const OSU_ERROR_WORD w = call(&word, &a);
    ASSERT_EQ(w, 0u) << std::hex << w;
    // A cancel is not an error of the call: it returns 0 and leaves the cancel in the status. A
    // client that checks the returned word alone would take the page for complete.
    EXPECT_EQ(code_of(a.head.status), DWORD(IMM_ERR_CANCELLED));
    // More than one call means that the callback had let at least one earlier step pass.
    EXPECT_GT(calls, 1u);
    EXPECT_EQ(call(&word, &read), encode(19, OPM_ERR_STATE));
    auto endRead = make<OPM_LINE_REQUEST>(OPM_END_READ, dev);
    EXPECT_EQ(call(&word, &endRead), encode(19, OPM_ERR_STATE));
    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

// Reads one page in strips, first as grey and then as packed text, and ends the read-out so that
// the next round can start a new acquisition on the same open device.
TEST_F(ReadOut, KeptAcquisitionInStripsAndTextPacking)
{
    // a line of 12 pixels on a page of 16 (the largest width is a multiple of 8)
    constexpr DWORD kWidth = 12, kHeight = 40;
    drv_.image(16, kHeight, kOptical);
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    ASSERT_EQ(device_info(&word, dev, IMM_PIXEL_GREY, 300), 0u);

    for (DWORD type : {DWORD(IMM_PIXEL_GREY), DWORD(IMM_PIXEL_TEXT)}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(set_area(&word, dev, 0, 0, kWidth, kHeight, 300, type), 0u);
        auto a = make<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, dev);
        const OSU_ERROR_WORD w = call(&word, &a);
        ASSERT_EQ(w, 0u) << std::hex << w;
        ASSERT_EQ(a.head.status, 0u);

        const bool text = type == IMM_PIXEL_TEXT;
        // Text packs 12 pixels into 2 bytes. Grey needs 12 bytes but is read with a stride of 16,
        // which checks that lines are placed by the caller's stride and not by their own length.
        const DWORD stride = text ? 2 : 16;
        if (text) {
            // eight times the caller's lines do not fit in memory: refused, still kept
            BYTE one[2];
            auto huge = make<OPM_LINE_REQUEST>(OPM_READ_LINES, dev);
            // Times 8 and times the stride of 2 this makes 2^32, one more than a DWORD holds. The
            // refusal comes before anything is written, so the 2-byte buffer is enough.
            huge.linesWanted = 0x10000000;
            huge.stride = 2;
            huge.buffer = one;
            EXPECT_EQ(call(&word, &huge), encode(19, OPM_ERR_PARAM, 3));
        }
        std::vector<BYTE> got(kHeight * stride, 0xEE);
        DWORD done = 0;
        // The strips add up to the height: 7 + 13 + 20 = 40. After them 33, 20 and 0 lines are
        // still to come.
        for (DWORD strip : {7u, 13u, 20u}) {
            auto r = make<OPM_LINE_REQUEST>(OPM_READ_LINES, dev);
            r.linesWanted = strip;
            r.stride = stride;
            r.buffer = got.data() + done * stride;
            ASSERT_EQ(call(&word, &r), 0u);
            // Stops at a wrong count, since the next strip's place in the buffer is worked out
            // from it.
            ASSERT_EQ(r.linesDelivered, std::min(strip, kHeight - done));
            done += r.linesDelivered;
            EXPECT_EQ(r.linesToCome, kHeight - done);
            EXPECT_EQ(r.bytesPerLine, text ? 2u : kWidth);
        }
        ASSERT_EQ(done, kHeight);
        for (DWORD y = 0; y < kHeight; ++y) {
            if (!text) {
                for (DWORD x = 0; x < kWidth; ++x)
                    ASSERT_EQ(got[y * stride + x], vlstest::TestDriver::pattern(y, x)) << y << "," << x;
                continue;
            }
            // the image manager's text lines are black (0) or white; packed,
            // each pixel is one bit, and the padding of the second byte is 0
            EXPECT_EQ(got[y * stride + 1] & 0x0F, 0) << y;
        }
        auto endRead = make<OPM_LINE_REQUEST>(OPM_END_READ, dev);
        EXPECT_EQ(call(&word, &endRead), 0u);
        EXPECT_EQ(call(&word, &endRead), encode(19, OPM_ERR_STATE));
    }
    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

} // namespace
