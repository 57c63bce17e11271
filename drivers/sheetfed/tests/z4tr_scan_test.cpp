// The sheet-fed driver through ssd_Entry against the emulated scanner:
// open and capabilities, sheets scanned at 150, 300 and 600 dpi in each
// data kind with the emulator's own pixels, bands and held lines, the
// black-and-white width, short sheets, jams and a lost link, the lock
// between processes, and the feeder status the copier relies on.
#include "z4tr_fixture.h"

namespace {

using namespace z4trtest;

TEST_F(Driver, OpenAnswersVersionAndCapabilities)
{
    // Kept to compare the version in the open answer with the firmware version in the
    // capabilities.
    SSD_OPEN_BLOCK o{};
    ASSERT_EQ(open(&o), 0u);
    EXPECT_NE(word_, 0u);
    auto caps = block<SSD_CAPS>(SSD_GET_CAPS);
    ASSERT_EQ(send(&caps), 0u);
    EXPECT_EQ(caps.capsVersion, 1);
    EXPECT_EQ(caps.capsRevision, 0);
    EXPECT_EQ(caps.firmwareMajor, o.versionMajor);
    EXPECT_EQ(caps.firmwareMinor, o.versionMinor);
    EXPECT_EQ(caps.opticalXResolution, 300);
    EXPECT_EQ(caps.opticalYResolution, 300);
    EXPECT_EQ(caps.flags, 0x3C7u) << "setting 9 is 0 after the defaults";
    EXPECT_EQ(caps.value1E, 61u);
    EXPECT_EQ(caps.greyDepths, 4);
    EXPECT_EQ(caps.colourDepths, 0x40);
    EXPECT_EQ(caps.portId, kPort);
    EXPECT_EQ(caps.portPaperBits & 0x18, 16) << "fixed paper width";
    EXPECT_NE(caps.paperName[0], 0);

    auto res = block<SSD_RESOLUTION_LIST>(SSD_GET_RESOLUTIONS);
    ASSERT_EQ(send(&res), 0u);
    ASSERT_EQ(res.count, 5);
    // The closing 0 is compared too, although count leaves it out.
    const WORD want[] = {12, 75, 150, 300, 600, 0};
    EXPECT_EQ(0, std::memcmp(res.list, want, sizeof want));

    // open twice on the same word: refused, the first context stays
    const DWORD first = word_;
    EXPECT_EQ(open(), encode(70, 43));
    EXPECT_EQ(word_, first);
    // A message code the driver does not know is refused under function id 106, the id the
    // conformance test gives as the entry's own.
    auto unknown = block<SSD_BLOCK>(0x50003);
    EXPECT_EQ(send(&unknown), encode(106, 46));
    auto connected = block<SSD_BLOCK>(SSD_IS_CONNECTED);
    EXPECT_EQ(send(&connected), 0u);
    EXPECT_EQ(close(), 0u);
    // The cleared word also keeps TearDown from closing a second time.
    EXPECT_EQ(word_, 0u);
}

struct ScanCase {
    const char* name;
    BYTE kind;
    WORD dpi;
    // In pixels at the case's dpi; the scanner's window is in 300ths of an inch, so the test
    // converts before comparing.
    DWORD x, y, width, height;
};

// Several widths and heights do not divide evenly: 1001 black-and-white pixels end inside a byte,
// and 77 lines at 600 dpi are 38.5 lines at 300.
const ScanCase kScans[] = {
    {"colour 150", SSD_KIND_COLOUR, 150, 10, 6, 120, 90},
    {"colour 300", SSD_KIND_COLOUR, 300, 33, 17, 301, 150},
    {"colour 600", SSD_KIND_COLOUR, 600, 64, 40, 401, 130},
    {"grey 150", SSD_KIND_GREY, 150, 0, 0, 200, 111},
    {"grey 300", SSD_KIND_GREY, 300, 7, 300, 250, 140},
    {"grey 600", SSD_KIND_GREY, 600, 100, 20, 999, 77},
    {"bw 150", SSD_KIND_BW, 150, 0, 9, 160, 100},
    {"bw 300", SSD_KIND_BW, 300, 16, 250, 300, 120},
    {"bw 600", SSD_KIND_BW, 600, 40, 10, 1001, 80},
};

class Scans : public Driver, public ::testing::WithParamInterface<ScanCase> {};

// Reads in chunks of 64 lines, so most cases need several reads and the joints between them are
// compared as well.
TEST_P(Scans, PixelsAreTheScannersOwn)
{
    const ScanCase& c = GetParam();
    // the pattern tells every line its sheet row: R = y, G = y >> 8, B = x
    add_sheet("sheet.bmp", 700, 700, 200);
    ASSERT_EQ(open(), 0u);
    std::vector<BYTE> lines;
    ASSERT_EQ(scan(window(c.x, c.y, c.width, c.height, c.dpi, c.kind), &lines, 64), 0u);
    EXPECT_EQ(bpl_, ssd_bytes_per_line(c.kind == SSD_KIND_BW ? 1 : c.kind == SSD_KIND_GREY ? 8 : 24, c.width));

    // the scanner's window as the driver sent it
    const auto sent = emu.sent(0xDE, 0x20);
    ASSERT_FALSE(sent.empty());
    const auto& p = sent.back().params;
    // The longest offset read below is well inside this, and a shorter block would be read past
    // its end.
    ASSERT_GE(p.size(), 46u);
    auto be32 = [&](size_t at) { return LONG(p[at] << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]); };
    // Taken from the bytes sent, so a window rounded wider by the driver is rendered as such. The
    // two checks below tie it back to the caller's request.
    DeviceWindow dw{be32(8), be32(12), be32(16), be32(20), c.dpi, c.dpi, c.kind};
    EXPECT_EQ(dw.x, LONG(c.x * 300 / c.dpi));
    // The length is rounded up so that no requested line is lost: 77 lines at 600 dpi give (23100
    // + 599) / 600 = 39. The left edge above is rounded down.
    EXPECT_EQ(dw.length, LONG((c.height * 300 + c.dpi - 1) / c.dpi));
    const Sheet sheet{700, 700, 200};
    const std::vector<BYTE> want = rendered(sheet, dw, c.width, c.height);
    ASSERT_EQ(lines.size(), want.size());
    // Counts the mismatches and keeps the index of the first, which the message turns into a line
    // number.
    size_t differ = 0, firstAt = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (lines[i] != want[i] && !differ++)
            firstAt = i;
    EXPECT_EQ(differ, 0u) << "first difference at byte " << firstAt << " (line " << firstAt / bpl_ << ")";
    EXPECT_EQ(close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Scans, ::testing::ValuesIn(kScans), [](const auto& info) {
    // googletest accepts letters, digits and underscores in these names, so "colour 150" becomes
    // "colour_150".
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// Gamma tables go to the scanner for grey scans with the device tone flag.
TEST_F(Driver, DeviceToneDownloadsTheToneTable)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    // The driver's own table is fetched before the scan and later serves as the scanner's gamma in
    // the expected picture.
    auto tone = block<SSD_TONE_TABLE>(SSD_GET_TONE_TABLE);
    ASSERT_EQ(send(&tone), 0u);
    EXPECT_EQ(tone.on, 1);
    EXPECT_EQ(tone.curveId, 180) << "preset 2 of the message file";
    std::vector<BYTE> lines;
    // The last argument of window() sets the device tone flag.
    ASSERT_EQ(scan(window(0, 0, 100, 40, 300, SSD_KIND_GREY, 1), &lines), 0u);
    EXPECT_EQ(emu.sent(0xEA, 0x20).size(), 3u) << "channels 1 to 3";
    const auto sent = emu.sent(0xDE, 0x20);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().params[24 + 8], 2) << "gamma mode";
    DeviceWindow dw{0, 0, 100, 40, 300, 300, SSD_KIND_GREY};
    // The table enters the expected pixels once. Lines that met it a second time in the driver
    // would differ wherever the table changes a tone.
    dw.gamma = tone.table;
    EXPECT_EQ(lines, rendered(Sheet{400, 400, 300}, dw, 100, 40));
}

// Records what the driver reports during a read. The object travels as a 32-bit context value,
// which relies on 32-bit pointers, and must outlive the scan that uses it.
struct Progress {
    std::vector<std::pair<SHORT, SHORT>> calls;
    // Counted from 0; the default -1 matches no call, so the scan runs to its end.
    int stopAt = -1; // answer 0 on this call
    static BYTE WINAPI callback(DWORD ctx, SHORT code, SHORT flags)
    {
        auto* p = reinterpret_cast<Progress*>(static_cast<UINT_PTR>(ctx));
        p->calls.emplace_back(code, flags);
        // The call is recorded first, so its index is the size less one. 0 asks the driver to
        // stop, 1 to go on.
        return int(p->calls.size()) - 1 == p->stopAt ? 0 : 1;
    }
    DWORD ctx() { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(this)); }
};

// 1000 bytes per line in a 0xFFE0-byte band buffer: bands of 43 lines.
TEST_F(Driver, BandsOfFortyThreeLinesAtAThousandBytes)
{
    add_sheet("sheet.bmp", 1200, 400, 300);
    ASSERT_EQ(open(), 0u);
    Progress p;
    std::vector<BYTE> lines;
    // A chunk of 300 asks for the whole window in one read, so the calls come from the bands
    // inside that read.
    ASSERT_EQ(scan(window(0, 0, 1000, 300, 300, SSD_KIND_GREY), &lines, 300, Progress::callback, p.ctx()), 0u);
    EXPECT_EQ(bpl_, 1000u);
    std::vector<SHORT> percents;
    for (auto& c : p.calls) {
        percents.push_back(c.first);
        EXPECT_EQ(c.second, 0);
    }
    // after each band: 43, 86, ... lines of 300
    const std::vector<SHORT> want = {14, 28, 43, 57, 71, 86, 100};
    EXPECT_EQ(percents, want);
    EXPECT_EQ(lines, rendered(Sheet{1200, 400, 300}, DeviceWindow{0, 0, 1000, 300, 300, 300, SSD_KIND_GREY}, 1000, 300));
}

// A read of fewer lines than the band keeps the rest; the next read hands
// them over without asking the scanner.
TEST_F(Driver, HeldLinesComeFirst)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    // The messages are sent by hand here, because scan() would read to the end and then stop.
    auto w = window(0, 0, 100, 120, 300, SSD_KIND_GREY);
    ASSERT_EQ(send(&w), 0u);
    auto s = block<SSD_START_BLOCK>(SSD_START);
    ASSERT_EQ(send(&s), 0u);
    std::vector<BYTE> lines(100 * 120);
    auto r = block<SSD_READ_BLOCK>(SSD_READ);
    r.buffer = lines.data();
    r.bytesPerLine = 100;
    // Fewer than the driver fetches at once, so it is left holding lines.
    r.linesWanted = 10;
    ASSERT_EQ(send(&r), 0u);
    EXPECT_EQ(r.linesDelivered, 10u);
    EXPECT_EQ(r.linesRemaining, 110u);
    // From here the log shows just what the second read causes.
    emu.clear_log();
    // Ten lines of 100 bytes are already in place.
    r.buffer = lines.data() + 1000;
    r.linesWanted = 20;
    ASSERT_EQ(send(&r), 0u);
    EXPECT_EQ(r.linesDelivered, 20u);
    EXPECT_TRUE(emu.commands(0xD4).empty()) << "held lines are handed over without the scanner";
    // bytes per line one less than the driver's: refused, the scan ends
    r.bytesPerLine = 99;
    r.linesWanted = 1;
    EXPECT_EQ(send(&r), encode(74, 46));
    r.bytesPerLine = 100;
    EXPECT_EQ(send(&r), encode(74, 52));
    // 30 lines were read, 10 and then 20, so the first 3000 bytes are compared. They also show
    // that the held lines follow on without a gap.
    const auto want = rendered(Sheet{400, 400, 300}, DeviceWindow{0, 0, 100, 120, 300, 300, SSD_KIND_GREY}, 100, 30);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), lines.begin()));
}

TEST_F(Driver, ProgressAnsweringZeroStopsTheScan)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    Progress p;
    // The very first call answers 0, which comes after the first band.
    p.stopAt = 0;
    std::vector<BYTE> lines;
    SSD_READ_BLOCK last{};
    // A stop by the callback is not an error: the read succeeds with stopped set, scan() leaves
    // its loop and sends the stop message.
    ASSERT_EQ(scan(window(0, 0, 1000, 300, 300, SSD_KIND_GREY), &lines, 300, Progress::callback, p.ctx(), &last), 0u);
    EXPECT_EQ(last.stopped, 1);
    // The band already read is still delivered, 43 lines as in the band test above.
    EXPECT_EQ(last.linesDelivered, 43u);
    EXPECT_FALSE(emu.commands(0xEF, 0x20).empty()) << "the lines the scanner holds are cancelled";
    auto r = block<SSD_READ_BLOCK>(SSD_READ);
    r.buffer = lines.data();
    r.bytesPerLine = 1000;
    r.linesWanted = 1;
    // The stopped scan is over, so a further read is refused.
    EXPECT_EQ(send(&r), encode(74, 52));
}

// A 1001-pixel black-and-white window is first tried 1008 pixels wide.
TEST_F(Driver, BlackAndWhiteWidthsAreWholeBytes)
{
    add_sheet("sheet.bmp", 1200, 400, 300);
    ASSERT_EQ(open(), 0u);
    struct {
        DWORD width;
        WORD dpi;
        // The width is raised to a multiple of 8 at the scan resolution and then converted to 300
        // dpi. 1001 at 600 becomes 1008 and then 504; 601 at 150 becomes 608 and then 1216. 1000
        // is already whole bytes and gives 500.
        LONG width300;
    } cases[] = {{1000, 600, 500}, {1001, 600, 504}, {601, 150, 1216}, {1001, 300, 1008}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.width);
        // Leaves this pass's window as the sole one in the log. Setting a window is enough to have
        // it sent, so no scan is started.
        emu.clear_log();
        auto w = window(0, 0, k.width, 10, k.dpi, SSD_KIND_BW);
        ASSERT_EQ(send(&w), 0u);
        const auto sent = emu.sent(0xDE, 0x20);
        ASSERT_EQ(sent.size(), 1u);
        const auto& p = sent[0].params;
        EXPECT_EQ(LONG(p[16] << 24 | p[17] << 16 | p[18] << 8 | p[19]), k.width300);
    }
}

// A sheet shorter than the window: the lines past its end are the padding
// byte (black without raw mode), and the read succeeds.
TEST_F(Driver, ShortSheetIsPadded)
{
    add_sheet("short.bmp", 400, 100, 300);
    // The sheet has to leave the tray, since the end of the test needs it empty.
    emu.option(VLXEMU_OPT_KEEP_SHEETS, 0);
    ASSERT_EQ(open(), 0u);
    std::vector<BYTE> lines;
    SSD_READ_BLOCK last{};
    ASSERT_EQ(scan(window(0, 0, 100, 150, 300, SSD_KIND_GREY), &lines, 150, nullptr, 0, &last), 0u);
    EXPECT_EQ(last.linesDelivered, 150u);
    EXPECT_EQ(last.linesRemaining, 0u);
    EXPECT_EQ(last.stopped, 0);
    // Just the 100 lines that exist are rendered. rendered() would give white for rows past the
    // sheet, whereas the driver pads them with 0.
    const auto want = rendered(Sheet{400, 100, 300}, DeviceWindow{0, 0, 100, 150, 300, 300, SSD_KIND_GREY}, 100, 100);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), lines.begin()));
    // The remaining 50 lines of 100 bytes must all be 0.
    EXPECT_EQ(std::count(lines.begin() + 100 * 100, lines.end(), 0), 50 * 100);
    EXPECT_EQ(close(), 0u);
    // the sheet is out; the next open of the empty tray works
    ASSERT_EQ(open(), 0u);
    auto w = window(0, 0, 100, 10, 300, SSD_KIND_GREY);
    // The missing sheet shows when the window is set, before any start or read.
    EXPECT_EQ(send(&w), encode(128, 0x1004)) << "no sheet within 3000 ms";
}

// A jam ends the read with the scanner's jam error: the lines handed over
// are padded, the callback hears of the fault, the sheet is put out, and
// the next open scans again.
TEST_F(Driver, JamIsAnErrorAndTheNextOpenWorks)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    VLXEMU_FAULT jam{};
    jam.kind = VLXEMU_FAULT_JAM;
    // Inside the 150 lines asked for, so some lines are good before the fault.
    jam.line = 50;
    ASSERT_TRUE(emu.fault(jam));
    ASSERT_EQ(open(), 0u);
    Progress p;
    std::vector<BYTE> lines;
    SSD_READ_BLOCK last{};
    const OSU_ERROR_WORD w = scan(window(0, 0, 100, 150, 300, SSD_KIND_GREY), &lines, 150, Progress::callback, p.ctx(), &last);
    EXPECT_EQ(w, encode(128, 0x1001));
    // scan() stores the block before it returns the error, so the failed read can be examined.
    EXPECT_EQ(last.stopped, 1);
    ASSERT_FALSE(p.calls.empty());
    EXPECT_EQ(p.calls.back().second, 1) << "the call after the paper fault";
    // 0xA5 is the fill of scan(). The pattern's grey cannot produce it here: row 49, column 99
    // gives (49 * 77 + 99 * 29) >> 8 = 25.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), 0xA5), 0) << "no line left unfilled";
    auto cls = block<SSD_ERROR_CLASS_BLOCK>(SSD_ERROR_CLASS);
    // The class is asked with the function id and the full error word. The return value 1 says the
    // error is the driver's own, and paperFault says of which sort.
    cls.functionId = 128;
    cls.error = w;
    EXPECT_EQ(send(&cls), 1u);
    EXPECT_EQ(cls.paperFault, 1);
    EXPECT_EQ(close(), 0u);
    // Cleared between close and open, so the second scan meets a working scanner and must match
    // pixel for pixel.
    emu.clear_faults();
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(scan(window(0, 0, 100, 60, 300, SSD_KIND_GREY), &lines), 0u);
    EXPECT_EQ(lines, rendered(Sheet{400, 400, 300}, DeviceWindow{0, 0, 100, 60, 300, 300, SSD_KIND_GREY}, 100, 60));
}

TEST_F(Driver, LostLinkIsAnErrorAndTheNextOpenWorks)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    // 0xD4 is the command the held-lines test watches for, so the link goes while image lines are
    // being fetched and not during the open.
    ASSERT_TRUE(emu.fault(VLXEMU_FAULT_LOST, 0xD4, 0x20, 1, 1));
    std::vector<BYTE> lines;
    const OSU_ERROR_WORD w = scan(window(0, 0, 1000, 300, 300, SSD_KIND_GREY), &lines, 300);
    // Beyond being the scanner's error, the exact code is left open here.
    EXPECT_EQ(fid_of(w), 128u);
    EXPECT_NE(code_of(w), 0u);
    auto r = block<SSD_READ_BLOCK>(SSD_READ);
    r.buffer = lines.data();
    r.bytesPerLine = 1000;
    r.linesWanted = 1;
    EXPECT_EQ(send(&r), encode(74, 52)) << "the error ended the scan";
    // The result is not checked: the link was lost and the fault is still set. The open below is
    // what has to succeed.
    close();
    emu.clear_faults();
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(scan(window(0, 0, 100, 60, 300, SSD_KIND_GREY), &lines), 0u);
    EXPECT_EQ(lines, rendered(Sheet{400, 400, 300}, DeviceWindow{0, 0, 100, 60, 300, 300, SSD_KIND_GREY}, 100, 60));
}

// Another process's open of the same device meets the lock.
TEST_F(Driver, SecondProcessGetsTheLockError)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    // The child tries its open while this process holds the scanner. It prints the error word in
    // decimal, so the expected text is built from the number.
    const auto r = vlstest::run_child("z4tr_child.exe", "open", 60000);
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    // Function id 108 with code 0x8002 makes the word 0x800206C0.
    EXPECT_NE(r.out.find("open " + std::to_string(encode(108, 0x8002))), std::string::npos) << r.out;
    // the first is not disturbed
    std::vector<BYTE> lines;
    // Scans with the context opened before the child ran, so a refused open must leave it usable.
    EXPECT_EQ(scan(window(0, 0, 100, 20, 300, SSD_KIND_GREY), &lines), 0u);
}

// The copier asks for the next sheet after each page: ready while a sheet
// waits, none after the last, with the scanner open or lent to the printer.
TEST_F(Driver, FeederStatusFollowsTheTray)
{
    // Each scan has to use up its sheet for the status to change.
    emu.option(VLXEMU_OPT_KEEP_SHEETS, 0);
    add_sheet("a.bmp", 400, 400, 300);
    add_sheet("b.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    // Asks anew at each call, as the answer depends on the tray and on who has the port at that
    // moment.
    auto feeder = [&] {
        auto f = block<SSD_FEEDER_BLOCK>(SSD_GET_FEEDER_STATUS);
        EXPECT_EQ(send(&f), 0u);
        return f;
    };
    std::vector<BYTE> lines;
    ASSERT_EQ(scan(window(0, 0, 100, 60, 300, SSD_KIND_GREY), &lines), 0u);
    SSD_FEEDER_BLOCK f = feeder();
    EXPECT_EQ(f.present, 1);
    EXPECT_EQ(f.status[0], 1);
    EXPECT_EQ(f.status[2], 1) << "the second sheet waits";
    // lent to the printer: the pass-through sensor answers
    ASSERT_EQ(command(SSD_CMD_DISCONNECT), 0u);
    EXPECT_EQ(feeder().status[2], 1);
    // Connected again first, because the second sheet is scanned through the scanner's own link.
    ASSERT_EQ(command(SSD_CMD_CONNECT), 0u);
    ASSERT_EQ(scan(window(0, 0, 100, 60, 300, SSD_KIND_GREY), &lines), 0u);
    EXPECT_EQ(feeder().status[2], 0) << "no sheet after the last";
    ASSERT_EQ(command(SSD_CMD_DISCONNECT), 0u);
    EXPECT_EQ(feeder().status[2], 0);
}

// The window read back from the scanner in the caller's terms.
TEST_F(Driver, WindowReadBackIsTheCallersWindow)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    auto get = block<SSD_WINDOW>(SSD_GET_WINDOW);
    // Reading back before a window was set is an error and not an empty window.
    EXPECT_EQ(send(&get), encode(76, 57)) << "no window yet";
    // At 150 dpi the scanner's window has other numbers than the caller's, so equal values below
    // show that the conversion loses nothing, even with the odd width and height.
    auto w = window(30, 12, 301, 77, 150, SSD_KIND_COLOUR);
    ASSERT_EQ(send(&w), 0u);
    // A fresh zeroed block, so that no value of the request can pass for an answer.
    get = block<SSD_WINDOW>(SSD_GET_WINDOW);
    ASSERT_EQ(send(&get), 0u);
    EXPECT_EQ(get.x, 30u);
    EXPECT_EQ(get.y, 12u);
    EXPECT_EQ(get.width, 301u);
    EXPECT_EQ(get.height, 77u);
    EXPECT_EQ(get.xResolution, 150);
    EXPECT_EQ(get.kind, SSD_KIND_COLOUR);
    // The limits depend on kind and depth, which therefore go in with the request.
    auto max = block<SSD_WINDOW>(SSD_GET_MAX_WINDOW);
    max.kind = SSD_KIND_GREY;
    max.bitsPerPixel = 8;
    max.paperLimit = 1;
    ASSERT_EQ(send(&max), 0u);
    EXPECT_EQ(max.width, 2550u);
    EXPECT_EQ(max.height, 4200u);
    EXPECT_EQ(max.xResolution, 600);
    auto min = block<SSD_WINDOW>(SSD_GET_MIN_WINDOW);
    min.kind = SSD_KIND_GREY;
    min.bitsPerPixel = 4;
    EXPECT_EQ(send(&min), encode(120, 62)) << "4-bit grey is not offered";
}

// Automatic paper width: the scanner's window is no wider than the sheet.
TEST_F(Driver, AutomaticWidthFollowsTheSheet)
{
    add_sheet("sheet.bmp", 2400, 600, 300);
    ASSERT_EQ(open(), 0u);
    // The stored record is read, two fields are changed and the whole is written back, which keeps
    // the other settings. The driver is already open, so it has to notice the change by the time
    // of the next window.
    CFG_DRIVER_SETTINGS_RECORD r = settings();
    r.autoWidth[0] = 1;
    r.paperIndex[0] = 11; // the whole sheet
    ASSERT_EQ(osu_->write(CFG_DRIVER_SETTINGS, &r, sizeof r, nullptr), 0u);
    // The sheet is 2400 pixels wide at 300 dpi. A request of 2550 is cut to that, while 2000 is
    // narrower and goes through as asked.
    for (auto [width, sent] : {std::pair{2550u, 2400L}, {2000u, 2000L}}) {
        SCOPED_TRACE(width);
        emu.clear_log();
        auto w = window(0, 0, width, 10, 300, SSD_KIND_GREY);
        ASSERT_EQ(send(&w), 0u);
        const auto p = emu.sent(0xDE, 0x20);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(LONG(p[0].params[16] << 24 | p[0].params[17] << 16 | p[0].params[18] << 8 | p[0].params[19]), sent);
        auto page = block<SSD_PAGE_SIZE_BLOCK>(SSD_GET_PAGE_SIZE);
        ASSERT_EQ(send(&page), 0u);
        // The page size reports the width in use, not the one requested.
        EXPECT_EQ(page.width, DWORD(sent));
    }
}

// The port is lent to a printer and taken back a second after the close at the earliest.
TEST_F(Driver, ReconnectWaitsASecondAfterTheClose)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(command(SSD_CMD_DISCONNECT), 0u);
    auto connected = block<SSD_BLOCK>(SSD_IS_CONNECTED);
    // While the port is lent out, the question is answered with an error word instead of 0.
    EXPECT_EQ(send(&connected), encode(111, 49));
    // Uses up part of the second. Connecting then has about 800 ms left to wait, and the bound of
    // 700 leaves room for the coarse tick count.
    Sleep(200);
    const DWORD start = GetTickCount();
    ASSERT_EQ(command(SSD_CMD_CONNECT), 0u);
    EXPECT_GE(GetTickCount() - start, 700u);
    EXPECT_EQ(send(&connected), 0u);
    std::vector<BYTE> lines;
    EXPECT_EQ(scan(window(0, 0, 64, 10, 300, SSD_KIND_GREY), &lines), 0u);
}

// A port the driver does not know opens nothing.
TEST_F(Driver, UnknownPortConnectsWithoutAScanner)
{
    // open() fills in kPort, so the block is built by hand with another port.
    auto b = block<SSD_OPEN_BLOCK>(SSD_OPEN);
    b.deviceId = kScannerId;
    b.adapter = 1003;
    EXPECT_EQ(send(&b), encode(111, 49)) << "the capabilities need the scanner";
    // An open that fails this way still leaves a context behind, and the caller has to close it.
    EXPECT_NE(word_, 0u) << "the context stays for the close";
    EXPECT_EQ(close(), 0u);
}

TEST_F(Driver, MessagesOfTheProtocolTable)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    // The shared check gets the driver by path with its table row, its id and a small window. The
    // fixture's own context stays closed here, so word_ is 0 throughout.
    vlstest::DriverProfile p;
    p.dllPath = driver_path();
    p.record = scanner_table().rows[0];
    p.deviceId = kScannerId;
    p.entryFid = 106;
    p.window = window(0, 0, 64, 8, 300, SSD_KIND_GREY);
    vlstest::check_driver_conformance(p);
}

TEST_F(Driver, CommandsAndSmallAnswers)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    SSD_COMMAND_BLOCK c{};
    // A marker: the two subcommands below succeed without an answer, and the 77 must survive both.
    // command() passes the same block in and out, so it carries over.
    c.answer = 77;
    EXPECT_EQ(command(99, &c), 0u);
    EXPECT_EQ(c.answer, 77u);
    EXPECT_EQ(command(114, &c), 0u);
    EXPECT_EQ(c.answer, 77u);
    EXPECT_EQ(command(SSD_CMD_GET_DEVICE_KIND, &c), 0u);
    EXPECT_EQ(c.answer, 103u);
    EXPECT_EQ(command(SSD_CMD_GET_PORT, &c), 0u);
    EXPECT_EQ(c.answer, 1001u);
    EXPECT_EQ(command(SSD_CMD_GET_PAPER_STATUS, &c), 0u);
    EXPECT_TRUE(c.answer & 0x02) << "the sheet is in scan position";
    EXPECT_EQ(command(SSD_CMD_GET_TEXT_PROCESSING, &c), 0u);
    EXPECT_EQ(c.answer, 0u);
    // Preset to 1, so that the 0 after the call shows the driver cleared it.
    c.option[0] = 1;
    c.imageType = 8;
    EXPECT_EQ(command(SSD_CMD_SET_IMAGE_TYPE, &c), 0u);
    EXPECT_EQ(c.option[0], 0);

    auto stop = block<SSD_BLOCK>(SSD_STOP);
    emu.clear_log();
    EXPECT_EQ(send(&stop), 0u);
    EXPECT_TRUE(emu.commands().empty()) << "no scan, nothing sent";

    auto names = block<SSD_DIALOG_BLOCK>(SSD_GET_DIALOG_NAMES);
    char buf[260] = {};
    names.text = buf;
    // One byte too small is refused even though the names might fit, and 250 is the smallest size
    // accepted.
    names.bufferSize = 249;
    EXPECT_EQ(send(&names), encode(115, 54));
    names.bufferSize = 250;
    ASSERT_EQ(send(&names), 0u);
    EXPECT_STREQ(buf, "-");
    int count = 0;
    // The names follow each other, each with its own terminator, and an empty name ends the list.
    for (const char* n = buf; *n; n += std::strlen(n) + 1)
        ++count;
    EXPECT_EQ(count, 6);
    auto show = block<SSD_DIALOG_BLOCK>(SSD_SHOW_DIALOG);
    show.text = const_cast<char*>("No such dialog");
    EXPECT_EQ(send(&show), encode(115, 55));

    auto cls = block<SSD_ERROR_CLASS_BLOCK>(SSD_ERROR_CLASS);
    cls.functionId = 128;
    // One of the driver's own errors that is not a paper fault, in contrast to the jam.
    cls.error = encode(128, 0x1003);
    EXPECT_EQ(send(&cls), 1u);
    EXPECT_EQ(cls.paperFault, 0);
    // The error word stays the same and the function id field alone changes, so that field decides
    // whose error it is.
    cls.functionId = 74;
    EXPECT_EQ(send(&cls), 0u);

    // texts by function id and code
    struct {
        OSU_ERROR_WORD error;
        const char* starts;
    } texts[] = {
        {encode(128, 0x1001), "The paper is jammed"},
        {encode(128, 0x1004), "There is no paper"},
        {encode(74, 52), "No scan is running"},
        {encode(128, 0x100F), "The scanner driver reported"},
    };
    // The last entry has a code without a text of its own and gets the general wording.
    for (const auto& t : texts) {
        auto e = block<SSD_ERROR_TEXT_BLOCK>(SSD_GET_ERROR_TEXT);
        // The preset "?" makes a buffer the driver left alone fail the comparison.
        char text[200] = "?";
        e.error = t.error;
        e.buffer = text;
        e.bufferSize = sizeof text;
        // The text is asked with a context word of 0, so error texts must be available without an
        // open scanner.
        DWORD none = 0;
        EXPECT_EQ(driver_->send(&none, &e), 0u);
        EXPECT_EQ(std::string(text).rfind(t.starts, 0), 0u) << text;
    }

    // the tone table on a caller's band, and not at all in raw mode
    BYTE band[2][4] = {{0, 64, 128, 255}, {1, 2, 3, 4}};
    auto tone = block<SSD_TONE_BAND>(SSD_APPLY_TONE);
    tone.pixelKind = 1;
    // Three pixels in a stride of four leave one byte per line that the tone table must not touch;
    // the 255 at the end of the first line checks this.
    tone.pixelsPerLine = 3;
    tone.lines = 2;
    tone.stride = 4;
    tone.data = &band[0][0];
    // Fetched before the band is changed, to look up the expected values: the pixel 64 must become
    // entry 64 of the table.
    auto table = block<SSD_TONE_TABLE>(SSD_GET_TONE_TABLE);
    ASSERT_EQ(send(&table), 0u);
    ASSERT_EQ(send(&tone), 0u);
    EXPECT_EQ(band[0][1], table.table[64]);
    EXPECT_EQ(band[0][3], 255) << "past the pixels";
    EXPECT_EQ(band[1][2], table.table[3]);
    auto raw = block<SSD_BLOCK>(SSD_SET_RAW);
    ASSERT_EQ(send(&raw), 0u);
    // In raw mode the same message still succeeds but leaves the band as it was.
    const BYTE before = band[0][1];
    ASSERT_EQ(send(&tone), 0u);
    EXPECT_EQ(band[0][1], before);
}

} // namespace
