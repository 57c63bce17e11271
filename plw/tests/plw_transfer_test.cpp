// Window, gamma and paper queries, and the data transfer of sheets from the
// emulated scanner's tray: line order, colour orders, padding, short
// sheets, jams and a lost link.
#include "plw_emu.h"

namespace {

using namespace plwtest;

// Checks the query calls and whole page transfers against the emulated scanner. Queries opens the
// device before a case runs, so tests start with a handle in dev and an empty command log. The
// page tests put a sheet in the tray whose pixels encode their own row and column, set a window,
// pull the page with scan and mostly compare it through expect_lines with what expected_line
// computes independently. reordered applies the colour order to that expectation when a case needs
// it. The window must be set before scan, since the page's line count and width follow from it.
class Queries : public Scanner {
protected:
    void SetUp() override
    {
        Scanner::SetUp();
        // A fatal assertion in the base SetUp only returns from it, so without this check the open
        // would run on an emulator that is not set up.
        if (!HasFatalFailure())
            open_ok();
    }
};

// Width and length are in units of the 300-dpi base, whatever dpi is asked: the defaults 2552 and
// 3300 are about 8.5 by 11 inches. dpi only sets how many pixels and lines come out.
PL_WINDOW window(WORD dpi, BYTE composition, BYTE bits, LONG width300 = 2552, LONG length300 = 3300)
{
    PL_WINDOW w{};
    w.baseResX = w.baseResY = 300;
    w.xRes = w.yRes = dpi;
    w.width = width300;
    w.length = length300;
    w.composition = composition;
    w.bits = bits;
    w.padWhite = 1;
    w.option1b = 1;
    w.threshold = 0x80;
    w.option1d = 1;
    w.gammaMode = 1;
    w.value23 = 0xC100;
    w.value25 = 8;
    w.reorderKind = PL_REORDER_PLANAR;
    w.colourOrder = PL_ORDER_012;
    return w;
}

TEST_F(Queries, DefaultWindowBeforeAnySet)
{
    PL_WINDOW w{};
    ASSERT_EQ(PlGetWindow(dev, &w), PL_OK);
    EXPECT_EQ(w.baseResX, 300);
    EXPECT_EQ(w.yRes, 300);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.width, 2552);
    EXPECT_EQ(w.length, 4200);
    EXPECT_EQ(w.composition, 8);
    EXPECT_EQ(w.bits, 8);
    const BYTE bytes[] = {1, 1, 0, 1, 0, 0, 1};
    // Compares seven consecutive byte fields at once, starting at padWhite, so the order of the
    // fields in PL_WINDOW matters here.
    EXPECT_EQ(0, std::memcmp(&w.padWhite, bytes, sizeof bytes));
    EXPECT_EQ(w.value21, 0);
    EXPECT_EQ(w.value23, 0xC100);
    EXPECT_EQ(w.value25, 8);
    EXPECT_EQ(w.reorderKind, 1);
    EXPECT_EQ(w.colourOrder, 1);
}

TEST_F(Queries, WindowIsSentInOneWriteAndKept)
{
    // A length of -1 must be accepted and returned unchanged, whereas 0 is refused in BadWindows.
    PL_WINDOW w = window(150, PL_COMP_GREY, 8, 1200, -1);
    w.x = 30;
    ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
    const auto sent = emu.commands(0xDE, 0x20);
    ASSERT_EQ(sent.size(), 1u);
    // Bytes 7 and 8 hold the parameter count, high byte first: 0x002E is 46, the same number the
    // log reports in extra[0].
    const BYTE head[10] = {0xDE, 0x20, 0, 0, 0, 0, 0, 0x00, 0x2E, 0};
    EXPECT_EQ(0, std::memcmp(sent[0].cdb, head, 10));
    EXPECT_EQ(sent[0].extra[0], 46u);
    EXPECT_EQ(sent[0].status, 0x0606u) << "the scanner found the checksum right";
    PL_WINDOW back{};
    ASSERT_EQ(PlGetWindow(dev, &back), PL_OK);
    EXPECT_EQ(0, std::memcmp(&back, &w, sizeof w));
    EXPECT_EQ(dev->composition, PL_COMP_GREY);
    EXPECT_EQ(emu.state().bytesPerLine, 600u) << "1,200 at 300 make 600 pixels at 150 dpi";
}

struct BadWindow {
    const char* what;
    LONG width, length;
    WORD xRes, yRes;
};

class BadWindows : public Queries, public ::testing::WithParamInterface<BadWindow> {};

TEST_P(BadWindows, AreRefusedUnsent)
{
    const BadWindow c = GetParam();
    PL_WINDOW w = window(300, PL_COMP_COLOUR, 8, c.width, c.length);
    w.xRes = c.xRes;
    w.yRes = c.yRes;
    EXPECT_EQ(PlSetWindow(dev, &w), PL_ERR_PARAMETER) << c.what;
    EXPECT_TRUE(emu.commands().empty());
    PL_WINDOW kept{};
    PlGetWindow(dev, &kept);
    // 4200 is the default length and no row of the table uses it, so finding it shows that the
    // refused window was not stored.
    EXPECT_EQ(kept.length, 4200) << "the old window stays";
}

INSTANTIATE_TEST_SUITE_P(Fields, BadWindows,
                         ::testing::Values(BadWindow{"width 0", 0, 100, 300, 300},
                                           BadWindow{"length 0", 100, 0, 300, 300},
                                           BadWindow{"x resolution 0", 100, 100, 0, 300},
                                           BadWindow{"y resolution 0", 100, 100, 300, 0}));

TEST_F(Queries, GammaTablesRoundTripPerChannel)
{
    for (DWORD ch = 1; ch <= 3; ++ch) {
        BYTE t[256];
        // Each channel gets a different table, so mixed-up channels show: entry 0 is 7, 14 and 21.
        // Values wrap at 256; entry 255 of channel 3 is 786, stored as 18.
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<BYTE>(i * ch + 7 * ch);
        ASSERT_EQ(PlSetGamma(dev, ch, t), PL_OK) << ch;
    }
    for (DWORD ch = 1; ch <= 3; ++ch) {
        BYTE back[256] = {};
        ASSERT_EQ(PlGetGamma(dev, ch, back), PL_OK) << ch;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(back[i], static_cast<BYTE>(i * ch + 7 * ch)) << "channel " << ch << " entry " << i;
    }
    const auto sent = emu.commands(0xEA, 0x20);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].cdb[5], 2) << "channel in bytes 4-5";
    EXPECT_EQ(sent[1].extra[0], 258u);
}

TEST_F(Queries, GammaWithBadChecksumIsNotCopied)
{
    ASSERT_TRUE(emu.fault(VLXEMU_FAULT_BAD_CHECKSUM, 0xFA, 0x20));
    BYTE back[256];
    std::memset(back, 0xAB, sizeof back);
    // The table must be checked before it is copied out; the 0xAB fill shows that no byte was
    // written.
    EXPECT_EQ(PlGetGamma(dev, 1, back), PL_ERR_CHECKSUM);
    for (BYTE b : back)
        ASSERT_EQ(b, 0xAB);
}

TEST_F(Queries, PaperWidthKinds)
{
    WORD width = 0xEEEE;
    EXPECT_EQ(PlGetPaperWidth(dev, 3, &width), PL_ERR_PARAMETER);
    EXPECT_EQ(PlGetPaperWidth(dev, 0, &width), PL_ERR_PARAMETER);
    EXPECT_TRUE(emu.commands().empty());
    EXPECT_EQ(width, 0xEEEE);
    EXPECT_EQ(PlGetPaperWidth(dev, PL_WIDTH_FIXED, &width), PL_OK);
    EXPECT_EQ(dev->autoPaperWidth, 0u);
    EXPECT_EQ(PlGetPaperWidth(dev, PL_WIDTH_AUTOMATIC, &width), PL_OK);
    EXPECT_EQ(dev->autoPaperWidth, 1u);
    const auto sent = emu.commands(0xDD, 0x20);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].extra[0], 10u);
    EXPECT_EQ(sent[1].status, 0x0606u);
}

TEST_F(Queries, PaperStatusFollowsTheSheet)
{
    BYTE bits = 0xEE;
    ASSERT_EQ(PlGetPaperStatus(dev, &bits), PL_OK);
    EXPECT_EQ(bits, 0) << "empty tray";
    // The long load delay holds the sheet at the sensor; setting it to 0 further down lets the
    // scanner draw it in.
    emu.option(VLXEMU_OPT_LOAD_DELAY, 60000);
    add_sheet("page.bmp");
    ASSERT_EQ(PlGetPaperStatus(dev, &bits), PL_OK);
    EXPECT_EQ(bits, PL_PAPER_AT_SENSOR);
    ASSERT_TRUE(emu.fault(VLXEMU_FAULT_BAD_CHECKSUM, 0xF7, 0x20));
    bits = 0xEE;
    EXPECT_EQ(PlGetPaperStatus(dev, &bits), PL_ERR_CHECKSUM);
    // Unlike the gamma table, the status byte is overwritten on a bad checksum: 0 rather than the
    // 0xEE put in before.
    EXPECT_EQ(bits, 0);
    emu.option(VLXEMU_OPT_LOAD_DELAY, 0);
    ASSERT_EQ(PlGetPaperStatus(dev, &bits), PL_OK);
    EXPECT_EQ(bits, PL_PAPER_IN_POSITION);
    WORD width = 0;
    ASSERT_EQ(PlGetPaperWidth(dev, PL_WIDTH_AUTOMATIC, &width), PL_OK);
    EXPECT_EQ(width, 600) << "two inches at 300 dpi";
}

TEST_F(Queries, TransferBeforeAnyStartIsRefusedNotDividedBy)
{
    BYTE line[64];
    PL_TRANSFER x{};
    x.buffer = line;
    x.linesWanted = 1;
    // No PlStartDevice has set a line length yet, so the call must refuse by itself without
    // sending a command.
    EXPECT_EQ(PlTransferData(dev, &x), PL_ERR_PARAMETER);
    EXPECT_EQ(x.linesDelivered, 0);
    EXPECT_TRUE(emu.commands().empty());
}

// ---- sheets ----

constexpr DWORD kSheetDpi = 600;
constexpr LONG kSheetW = 1200, kSheetH = 1200; // 2 x 2 inches

// What the scanner makes of the test sheet: every output line's pixels as
// the three planes (colour), grey bytes or packed bits, white past the
// sheet's edges.  The scanner samples the sheet row and column nearest to
// each output pixel's centre.
Bytes reordered(const Bytes& planar, BYTE kind, BYTE order);

// Counts the output lines whose centre falls on the sheet. Line Y does so while Y * S < L - K, so
// the count is (L - K) / S rounded up. At 300 dpi with y = 0, L = 108,000,000, K = 90,000 and S =
// 180,000 give 599.5, hence 600. The result is 0 when the window starts below the sheet, which
// also keeps the unsigned subtraction from wrapping.
DWORD sheet_lines(const PL_WINDOW& w)
{
    const unsigned long long base = w.baseResY, R = w.yRes;
    const unsigned long long L = kSheetH * base * R, K = (w.y * R + base / 2) * kSheetDpi, S = base * kSheetDpi;
    return L > K ? static_cast<DWORD>((L - K + S - 1) / S) : 0;
}

Bytes expected_line(const PL_WINDOW& w, DWORD Y, DWORD sheetLines)
{
    const unsigned long long bx = w.baseResX, by = w.baseResY;
    const DWORD pixels = static_cast<DWORD>(w.width * w.xRes / bx);
    const bool colour = w.composition == PL_COMP_COLOUR;
    // Binary packs eight pixels to a byte and rounds up; colour holds three full planes one after
    // the other.
    const DWORD bpl = w.composition == PL_COMP_BINARY ? (pixels + 7) / 8 : colour ? 3 * pixels : pixels;
    Bytes line(bpl, 0);
    long sy = -1;
    if (Y < sheetLines) {
        const unsigned long long v = (w.y * w.yRes + Y * by + by / 2) * kSheetDpi / (by * w.yRes);
        if (v < static_cast<unsigned long long>(kSheetH))
            sy = static_cast<long>(v);
    }
    for (DWORD X = 0; X < pixels; ++X) {
        const unsigned long long sx = (w.x * w.xRes + X * bx + bx / 2) * kSheetDpi / (bx * w.xRes);
        BYTE r = 255, g = 255, b = 255;
        // Mirrors write_sheet: red is the row's low byte, green its high byte, blue the column's
        // low byte.
        if (sy >= 0 && sx < static_cast<unsigned long long>(kSheetW))
            r = BYTE(sy), g = BYTE(sy >> 8), b = BYTE(sx);
        // The weights add up to 256, so white stays 255 after the shift and the sum cannot leave
        // the byte's range.
        const BYTE grey = BYTE((r * 77 + g * 150 + b * 29) >> 8);
        if (colour) {
            line[X] = r, line[pixels + X] = g, line[2 * pixels + X] = b;
        } else if (w.composition == PL_COMP_GREY) {
            line[X] = grey;
        } else if (grey >= w.threshold) {
            // A set bit means light, with the leftmost pixel in the top bit: pixel 9 sets 0x40 in
            // byte 1.
            line[X >> 3] |= BYTE(0x80 >> (X & 7));
        }
    }
    return line;
}

void expect_lines(const Bytes& data, WORD bpl, const PL_WINDOW& w, DWORD from, DWORD to, DWORD sheetLines,
                  bool reorder = false)
{
    for (DWORD y = from; y < to; ++y) {
        Bytes want = expected_line(w, y, sheetLines);
        if (reorder)
            want = reordered(want, w.reorderKind, w.colourOrder);
        // Checked first, since memcmp reads bpl bytes from want. A fatal failure leaves only this
        // function; the calling test runs on.
        ASSERT_EQ(want.size(), bpl);
        ASSERT_EQ(0, std::memcmp(data.data() + static_cast<size_t>(y) * bpl, want.data(), bpl))
            << "line " << y << " of " << to;
    }
}

// The caller's view of a planar line after the colour order and kind.
Bytes reordered(const Bytes& planar, BYTE kind, BYTE order)
{
    // seq[c] is the source plane for output colour c. Order 32 is {2, 1, 0}, so the third plane
    // comes out first.
    static const struct {
        BYTE order, seq[3];
    } kSeq[] = {{1, {0, 1, 2}}, {2, {0, 2, 1}}, {4, {1, 0, 2}}, {8, {1, 2, 0}}, {16, {2, 0, 1}}, {32, {2, 1, 0}}};
    const BYTE* seq = nullptr;
    for (const auto& e : kSeq)
        if (e.order == order)
            seq = e.seq;
    if (!seq)
        return planar;
    const size_t t = planar.size() / 3;
    Bytes out(planar.size());
    for (size_t k = 0; k < t; ++k)
        for (int c = 0; c < 3; ++c) {
            // With t = 600, order 32 puts planar[1200], planar[600] and planar[0] into the first
            // three bytes.
            if (kind == PL_REORDER_INTERLEAVED)
                out[3 * k + c] = planar[seq[c] * t + k];
            else
                out[c * t + k] = planar[seq[c] * t + k];
        }
    return kind == PL_REORDER_INTERLEAVED || kind == PL_REORDER_PLANAR ? out : planar;
}

struct Page {
    PL_RESULT start = 0xFFFF, result = 0xFFFF;
    WORD bpl = 0, lines = 0;
    Bytes data;
    DWORD delivered = 0; // lines
    DWORD padBytes = 0;
    int calls = 0;
    WORD lastStatus = 0;
    bool paperFault = false;
};

// Starts a scan and pulls it `wanted` lines at a time until the page ends
// or a call fails.
Page scan(PL_DEVICE* dev, WORD wanted, BYTE padSwitch)
{
    Page p;
    PL_TRANSFER x{};
    p.start = PlStartDevice(dev, &x);
    if (p.start != PL_OK)
        return p;
    p.bpl = x.bytesPerLine;
    p.lines = x.pageLines;
    // Sixteen bytes of 0xCD follow the requested lines; the first of them is checked after each
    // call to catch an overrun.
    Bytes buf(static_cast<size_t>(p.bpl) * wanted + 16, 0xCD);
    for (int guard = 0; guard < 20000; ++guard) {
        x.buffer = buf.data();
        x.linesWanted = wanted;
        x.padSwitch = padSwitch;
        p.result = PlTransferData(dev, &x);
        ++p.calls;
        EXPECT_EQ(x.bytesDelivered, static_cast<DWORD>(x.linesDelivered) * p.bpl);
        EXPECT_LE(x.linesDelivered, wanted);
        EXPECT_EQ(buf[static_cast<size_t>(p.bpl) * wanted], 0xCD) << "wrote past the caller's buffer";
        // Collected before the stop test, because the call that ends the page can still deliver
        // lines.
        p.data.insert(p.data.end(), buf.begin(), buf.begin() + static_cast<size_t>(x.linesDelivered) * p.bpl);
        p.delivered += x.linesDelivered;
        p.padBytes += x.padBytes;
        p.lastStatus = x.status;
        p.paperFault = p.paperFault || (x.status & PL_XFER_PAPER_FAULT);
        if (p.result != PL_OK || (x.status & (PL_XFER_PAGE_END | PL_XFER_PAPER_FAULT)))
            break;
    }
    return p;
}

struct SheetCase {
    WORD dpi;
    BYTE composition, bits, kind, order;
    WORD wanted;
    LONG width = 600; // in 300-dpi pixels
};

// Test names have to be unique and alphanumeric, so the varying fields except bits go in: the
// first case becomes 150colourk1o1w200x600.
std::string case_name(const ::testing::TestParamInfo<SheetCase>& i)
{
    const SheetCase& c = i.param;
    const char* comp = c.composition == PL_COMP_COLOUR ? "colour" : c.composition == PL_COMP_GREY ? "grey" : "bw";
    return std::to_string(c.dpi) + comp + "k" + std::to_string(c.kind) + "o" + std::to_string(c.order) + "w" +
           std::to_string(c.wanted) + "x" + std::to_string(c.width);
}

class Sheets : public Queries, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(Sheets, ArriveLineByLineOnceAndInOrder)
{
    const SheetCase c = GetParam();
    add_sheet("page.bmp", kSheetW, kSheetH, kSheetDpi);
    PL_WINDOW w = window(c.dpi, c.composition, c.bits, c.width, 600);
    w.reorderKind = c.kind;
    w.colourOrder = c.order;
    ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
    const Page p = scan(dev, c.wanted, 1);
    ASSERT_EQ(p.start, PL_OK);
    ASSERT_EQ(p.result, PL_OK);
    // 600 units at 300 are 2 inches, the sheet's own height, so no line needs padding. 150 dpi
    // gives 300 lines, 600 dpi 1200.
    const DWORD lines = 600u * c.dpi / 300;
    ASSERT_EQ(p.lines, lines);
    EXPECT_TRUE(p.lastStatus & PL_XFER_PAGE_END);
    EXPECT_FALSE(p.paperFault);
    ASSERT_EQ(p.delivered, lines);
    EXPECT_EQ(p.padBytes, 0u);
    expect_lines(p.data, p.bpl, w, 0, lines, lines, c.composition == PL_COMP_COLOUR);
    EXPECT_EQ(emu.state().sheetsFed, 1u);
}

TEST_F(Queries, WindowOriginAndResolutionsReachTheScanner)
{
    add_sheet("page.bmp", kSheetW, kSheetH, kSheetDpi);
    PL_WINDOW w = window(600, PL_COMP_COLOUR, 8, 400, 300);
    w.xRes = 150; // x and y resolutions go separately
    w.x = 101;
    w.y = 57;
    ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
    const Page p = scan(dev, 100, 1);
    ASSERT_EQ(p.result, PL_OK);
    ASSERT_EQ(p.lines, 600);
    ASSERT_EQ(p.bpl, 3 * 200);
    ASSERT_EQ(p.delivered, 600u);
    // The sheet has 1,086 lines below y = 57 at 600 dpi, so all 600 come from it. Planar in the
    // order 012 is already the expected layout, hence no reordering.
    expect_lines(p.data, p.bpl, w, 0, 600, sheet_lines(w));
}

// Several line counts, such as 37, 7 and 33, do not divide the page, so the last call has fewer
// lines left than it asks for.
INSTANTIATE_TEST_SUITE_P(
    Modes, Sheets,
    ::testing::Values(SheetCase{150, PL_COMP_COLOUR, 8, 1, 1, 200}, SheetCase{300, PL_COMP_COLOUR, 8, 2, 32, 200},
                      SheetCase{600, PL_COMP_COLOUR, 8, 2, 8, 37}, SheetCase{300, PL_COMP_COLOUR, 8, 1, 32, 64},
                      SheetCase{300, PL_COMP_COLOUR, 8, 1, 16, 200}, SheetCase{150, PL_COMP_COLOUR, 8, 2, 2, 200},
                      SheetCase{300, PL_COMP_COLOUR, 8, 2, 4, 200}, SheetCase{300, PL_COMP_COLOUR, 8, 2, 1, 7},
                      SheetCase{150, PL_COMP_GREY, 8, 1, 1, 200}, SheetCase{300, PL_COMP_GREY, 8, 1, 1, 200},
                      SheetCase{600, PL_COMP_GREY, 8, 1, 1, 50}, SheetCase{150, PL_COMP_BINARY, 1, 1, 1, 200},
                      SheetCase{300, PL_COMP_BINARY, 1, 1, 1, 33}, SheetCase{600, PL_COMP_BINARY, 1, 1, 1, 200},
                      // 256 bytes a line: a whole 64 KB of lines would not fit the command
                      SheetCase{300, PL_COMP_BINARY, 1, 1, 1, 300, 2048}),
    case_name);

TEST_F(Queries, ColourOrder32MakesPlanesThreeTwoOne)
{
    add_sheet("page.bmp", kSheetW, kSheetH, kSheetDpi);
    PL_WINDOW w = window(300, PL_COMP_COLOUR, 8, 600, 600);
    w.reorderKind = PL_REORDER_INTERLEAVED;
    w.colourOrder = PL_ORDER_210;
    ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
    const Page p = scan(dev, 200, 1);
    ASSERT_EQ(p.result, PL_OK);
    ASSERT_GE(p.delivered, 10u);
    const BYTE* line9 = p.data.data() + 9 * p.bpl; // source row 19: R 19, G 0
    EXPECT_EQ(line9[0], 1);  // B of pixel 0: sheet column 1
    EXPECT_EQ(line9[1], 0);  // G
    EXPECT_EQ(line9[2], 19); // R
}

struct ShortCase {
    BYTE padWhite;
    BYTE fill;
};

class ShortSheets : public Queries, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortSheets, EndThePageAndArePadded)
{
    add_sheet("short.bmp", kSheetW, kSheetH, kSheetDpi);
    // 800 lines are asked for at 300 dpi but the sheet yields 600, so 200 lines are left to be
    // filled in.
    PL_WINDOW w = window(300, PL_COMP_GREY, 8, 600, 800);
    w.padWhite = GetParam().padWhite;
    ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
    const Page p = scan(dev, 64, 1);
    ASSERT_EQ(p.result, PL_OK);
    ASSERT_EQ(p.lines, 800);
    ASSERT_EQ(p.delivered, 800u) << "padded up to the page's line count";
    EXPECT_TRUE(p.lastStatus & PL_XFER_PAGE_END);
    EXPECT_EQ(p.padBytes, 200u * p.bpl);
    expect_lines(p.data, p.bpl, w, 0, 600, sheet_lines(w));
    for (size_t i = 600u * p.bpl; i < p.data.size(); ++i)
        ASSERT_EQ(p.data[i], GetParam().fill) << "padding byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Polarity, ShortSheets, ::testing::Values(ShortCase{1, 0xFF}, ShortCase{0, 0x00}));

TEST_F(Queries, ShortSheetWithoutPaddingSwitchDeliversOnlyItsLines)
{
    add_sheet("short.bmp", kSheetW, kSheetH, kSheetDpi);
    PL_WINDOW w = window(150, PL_COMP_COLOUR, 8, 600, 800);
    ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
    const Page p = scan(dev, 100, 0);
    ASSERT_EQ(p.result, PL_OK);
    // At 150 dpi the window would be 400 lines and the sheet fills 300; with padSwitch 0 the other
    // 100 are not made up.
    EXPECT_EQ(p.delivered, 300u);
    EXPECT_EQ(p.padBytes, 0u);
    EXPECT_TRUE(p.lastStatus & PL_XFER_PAGE_END);
}

// A page-end header whose count of bytes past the end is wrong: at most
// the held block is dropped, only whole lines arrive, nothing made up, and
// the page ends.
TEST_F(Queries, PageEndCountsThatDoNotFitTheHeldBlock)
{
    struct Case {
        const char* what;
        DWORD extra; // bytes the header counts beyond the true ones
    } cases[] = {
        {"more than the held block", 0xFFFF},
        {"not whole lines", 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        add_sheet("short.bmp", kSheetW, kSheetH, kSheetDpi);
        VLXEMU_FAULT f{};
        f.kind = VLXEMU_FAULT_END_COUNT;
        f.count = 1;
        // For this kind of fault `line` carries the surplus byte count. A line here is 600 bytes,
        // so 1001 is one line and 401 bytes.
        f.line = c.extra;
        ASSERT_TRUE(emu.fault(f));
        PL_WINDOW w = window(300, PL_COMP_GREY, 8, 600, 800);
        ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
        const Page p = scan(dev, 100, 0);
        ASSERT_EQ(p.result, PL_OK);
        EXPECT_TRUE(p.lastStatus & PL_XFER_PAGE_END);
        EXPECT_LT(p.delivered, 600u) << "lines of the held block go, nothing beyond it arrives";
        EXPECT_GT(p.delivered, 0u);
        expect_lines(p.data, p.bpl, w, 0, p.delivered, sheet_lines(w));
        EXPECT_EQ(p.padBytes, 0u);
        emu.clear_faults();
    }
}

TEST_F(Queries, JamEndsInAPaperFaultAndAClearErrorThenTheNextOpenWorks)
{
    add_sheet("jam.bmp", kSheetW, kSheetH, kSheetDpi);
    VLXEMU_FAULT f{};
    f.kind = VLXEMU_FAULT_JAM;
    f.count = 1;
    f.line = 250;
    ASSERT_TRUE(emu.fault(f));
    PL_WINDOW w = window(300, PL_COMP_GREY, 8, 600, 600);
    ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
    const Page p = scan(dev, 100, 1);
    // A jam is not an error result: the call answers PL_OK and flags the fault in the status,
    // which also stops scan.
    ASSERT_EQ(p.result, PL_OK);
    EXPECT_TRUE(p.paperFault);
    EXPECT_LE(p.delivered, 250u);
    BYTE bits = 0;
    ASSERT_EQ(PlGetPaperStatus(dev, &bits), PL_OK);
    EXPECT_TRUE(bits & PL_PAPER_BIT_1) << "jammed";
    PL_TRANSFER x{};
    // The jam outlasts the page: starting again is refused, but cancel and close still work.
    EXPECT_EQ(PlStartDevice(dev, &x), PL_ERR_PAPER_JAM);
    EXPECT_EQ(PlCancel(dev), PL_OK);
    close_ok();
    EXPECT_EQ(open(), PL_OK);
}

TEST_F(Queries, LostConnectionEndsTheTransferWithCommErrorAndTheNextOpenWorks)
{
    add_sheet("lost.bmp", kSheetW, kSheetH, kSheetDpi);
    PL_WINDOW w = window(300, PL_COMP_COLOUR, 8, 600, 600);
    ASSERT_EQ(PlSetWindow(dev, &w), PL_OK);
    // The skip of 5 puts the loss after the start, so the scan begins normally and a later
    // transfer returns PL_ERR_COMM.
    ASSERT_TRUE(emu.fault(VLXEMU_FAULT_LOST, 0xD4, 0x20, 1, 5));
    const Page p = scan(dev, 40, 1);
    ASSERT_EQ(p.start, PL_OK);
    EXPECT_EQ(p.result, PL_ERR_COMM);
    EXPECT_LT(p.delivered, 600u);
    expect_lines(p.data, p.bpl, w, 0, p.delivered, sheet_lines(w));
    // The faults are not yet cleared here, yet close must return PL_OK; a refused close, as in
    // RefusedCloseKeepsTheScannerOpen, keeps the device open instead.
    close_ok();
    emu.clear_faults();
    EXPECT_EQ(open(), PL_OK);
}

} // namespace
