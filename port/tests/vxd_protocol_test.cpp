// The emulated scanner at the byte level, through the port manager:
// queries, sense data, window, gamma, paper path, calibration and a short
// sheet read block by block.
#include "pmg_testkit.h"

using kit::Bytes;
using kit::cdb;
using kit::checksum;
using kit::Emu;
using kit::exchange;
using kit::Ini;
using kit::Reply;
using kit::scanset;

namespace {

// Stores the high byte first, the order the scanner uses: 0x1234 becomes 12 34. The BMP writer in
// the test kit has a put16 of its own with the opposite order.
void put16(Bytes& b, size_t at, unsigned v)
{
    b[at] = BYTE(v >> 8);
    b[at + 1] = BYTE(v);
}
// The high half goes first, so 0x00010203 becomes 00 01 02 03. The second call needs no mask
// because put16 keeps just the low 16 bits.
void put32(Bytes& b, size_t at, unsigned v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v);
}
unsigned be16(const Bytes& b, size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }

// A scan window. The defaults describe 8-bit grey at 100 dpi: 48 / 3 = 16 pixels a line and 60 / 3
// = 20 lines. The tests use comp 8 for colour and comp 1 with 1 bit for binary.
struct Win {
    unsigned res = 100;
    unsigned x = 0, y = 0, width = 48, length = 60; // at 300 dpi
    BYTE comp = 4, bits = 8, threshold = 128, gamma = 1;
};

// Lays a window out as the 46 parameter bytes of the DE command. It checks nothing, so a test can
// also build a window the scanner has to refuse.
Bytes wire(const Win& w)
{
    Bytes b(46, 0);
    put16(b, 0, 0x1000 | 300);
    put16(b, 2, 0x1000 | 300);
    put16(b, 4, 0x1000 | w.res);
    put16(b, 6, 0x1000 | w.res);
    put32(b, 8, w.x);
    put32(b, 12, w.y);
    put32(b, 16, w.width);
    put32(b, 20, w.length);
    b[24] = w.comp;
    b[25] = w.bits;
    b[26] = 1;
    b[27] = 1;
    b[28] = w.threshold;
    b[29] = 1;
    b[32] = w.gamma;
    put16(b, 35, 0xC100);
    b[37] = 8;
    b[38] = b[39] = 1;
    // Computed last, over the 45 bytes before it. It makes all 46 bytes add up to 0 modulo 256, so
    // any later change to b needs it again.
    b[45] = checksum(b.data(), 45);
    return b;
}

// Fixture for talking to the scanner in raw commands over an open port. A page is read by
// set_window(), then start(), then block() until a header carries a flag. A refusal leaves a
// reason behind that sense() fetches, so expect_refused() belongs directly after the refused
// command.
class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        emu.reset();
        emu.setTray(tray.path().c_str());
        // With no delay a sheet counts as in scan position at once; the tests of the paper path
        // and of calibration set their own times.
        emu.setOption(VLXEMU_OPT_LOAD_DELAY, 0);
        ini.write(scanset("IFMODE=0\r\n"));
        port = OpenPort("LPT1", 0);
        ASSERT_EQ(1, port);
        SetPortTimeouts(port, 2000, 2000);
    }
    void TearDown() override
    {
        ClosePort(port);
        emu.reset();
    }

    // With answer at 0 only the two status bytes are read.
    Reply cmd(const Bytes& c, DWORD answer = 0, const Bytes& params = {}) { return exchange(port, c, params, answer); }

    // Request sense: key, then asc << 8 | ascq.
    std::pair<int, unsigned> sense()
    {
        Reply r = cmd(cdb(0xFF, 0x20, 16), 16);
        EXPECT_EQ(0x0606u, r.status);
        // A key of -1 matches no expected value, so a short answer fails the comparison in the
        // caller.
        if (r.data.size() != 16)
            return {-1, 0};
        // The key is the low half of byte 2. Bytes 12 and 13 form the code, so 26 and 90 give
        // 0x2690.
        return {r.data[2] & 0x0F, unsigned(r.data[12]) << 8 | r.data[13]};
    }
    void expect_refused(const Reply& r, int key, unsigned code)
    {
        EXPECT_EQ(0x1515u, r.status);
        EXPECT_EQ(std::make_pair(key, code), sense());
    }
    // Fetches the 12 status bytes and checks the last as their checksum. The tests use bit 0 of
    // byte 1 for "no sheet", bit 1 for a jam, bytes 2 and 3 for the paper width and bit 3 of byte
    // 7 for "calibrated". It expects 06 06, so it cannot be used while the scanner is busy.
    Bytes status()
    {
        Reply r = cmd(cdb(0xF3, 0x20, 12), 12);
        EXPECT_EQ(0x0606u, r.status);
        EXPECT_EQ(12u, r.data.size());
        if (r.data.size() == 12) {
            EXPECT_EQ(checksum(r.data.data(), 11), r.data[11]);
        }
        return r.data;
    }
    void sheet(const char* name, const Bytes& bmp) { vlstest::write_file(tray.file(name), bmp); }
    Reply set_window(const Win& w) { return cmd(cdb(0xDE, 0x20, 46), 0, wire(w)); }
    // Starts a page: bytes per line and lines.
    std::pair<unsigned, unsigned> start()
    {
        // Bytes 0 and 1 of the answer are the bytes per line, bytes 2 and 3 the lines, and byte 5
        // is the checksum.
        Reply r = cmd(cdb(0xF3, 0x21, 6), 6);
        EXPECT_EQ(0x0606u, r.status);
        if (r.data.size() != 6)
            return {0, 0};
        EXPECT_EQ(checksum(r.data.data(), 5), r.data[5]);
        return {be16(r.data, 0), be16(r.data, 2)};
    }
    // One data block: flags, and the data bytes that follow the header
    // (none after an end-of-page or fault header once a block is held).
    struct Block {
        unsigned status = 0;
        BYTE flags = 0;
        unsigned length = 0;
        Bytes data;
    };
    // The caller has to say whether data follows, because the length alone does not: after an
    // end-of-page header it tells how much of the block already held is to be dropped.
    Block block(unsigned size, bool dataFollows)
    {
        Block b;
        // The command's length covers header and data, so 16 data bytes are requested as 20. Just
        // the 4 header bytes are read here; the data is fetched separately once its length is
        // known.
        Reply r = cmd(cdb(0xD4, 0x20, size + 4), 4);
        b.status = r.status;
        if (r.data.size() != 4)
            return b;
        b.flags = r.data[0];
        b.length = be16(r.data, 2);
        // Reading when nothing follows would wait for the whole 2000 ms time-out.
        if (dataFollows && b.length) {
            b.data.resize(b.length);
            DWORD got = 0;
            ReadPort(port, b.data.data(), b.length, &got);
            b.data.resize(got);
        }
        return b;
    }

    Emu emu;
    Ini ini;
    vlstest::TempDir tray;
    int port = 0;
};

// Gives each pixel of a 16 x 10 sheet its own grey level. The largest is 15 * 16 + 9 = 249, which
// still fits a byte.
unsigned ramp(int x, int y) { return unsigned(x * 16 + y); }

TEST_F(ProtocolTest, QueriesAnswerWithCheckedBlocks)
{
    Reply inq = cmd(cdb(0xFE, 0x20, 38), 38);
    ASSERT_EQ(0x0606u, inq.status);
    ASSERT_EQ(38u, inq.data.size());
    EXPECT_EQ(checksum(inq.data.data(), 37), inq.data[37]);
    EXPECT_EQ("MORVANE ", std::string(inq.data.begin() + 8, inq.data.begin() + 16));
    EXPECT_EQ("RQ-07294B       ", std::string(inq.data.begin() + 16, inq.data.begin() + 32));
    EXPECT_EQ("1.03", std::string(inq.data.begin() + 32, inq.data.begin() + 36));

    Reply caps = cmd(cdb(0xFE, 0x21, 76), 76);
    ASSERT_EQ(76u, caps.data.size());
    EXPECT_EQ(checksum(caps.data.data(), 75), caps.data[75]);
    // The upper four bits are masked off, as wire() also sets a bit there beside the resolution.
    EXPECT_EQ(300u, be16(caps.data, 5) & 0x0FFF);

    Bytes st = status();
    ASSERT_EQ(12u, st.size());
    EXPECT_EQ(0x01, st[1] & 0x01); // no sheet in scan position
    EXPECT_EQ(0, st[7] & 0x08);    // not calibrated after power-on

    Reply sensor = cmd(cdb(0xF7, 0x20, 2), 2);
    EXPECT_EQ((Bytes{0, 0}), sensor.data);

    // Unknown commands are refused with a reason.
    expect_refused(cmd(cdb(0x12, 0x20)), 5, 0x2000);
    expect_refused(cmd(cdb(0xFE, 0x22, 38)), 5, 0x2000);
    // No refusal pending: sense key 0.
    EXPECT_EQ(std::make_pair(0, 0u), sense());
}

TEST_F(ProtocolTest, CommandLogRecordsEveryExchange)
{
    // Removes the probe command that was logged when SetUp opened the port.
    emu.clearLog();
    cmd(cdb(0xFE, 0x20, 38), 38);
    cmd(cdb(0x12, 0x20));
    sense();
    auto log = emu.log(VLXEMU_LOG_COMMAND);
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(0xFEu, log[0].code);
    EXPECT_EQ(0x0606u, log[0].status);
    EXPECT_EQ(0x12u, log[1].code);
    EXPECT_EQ(0x1515u, log[1].status);
    // The reason of a refusal is logged with the refused command itself, before anyone asks for
    // sense data.
    EXPECT_EQ(5u, log[1].extra[1]);
    EXPECT_EQ(0x2000u, log[1].extra[2]);
    EXPECT_EQ(0xFFu, log[2].code);
    EXPECT_EQ(GetCurrentProcessId(), log[2].pid);
}

TEST_F(ProtocolTest, WindowIsCheckedBeforeItIsTaken)
{
    // The first function runs before wire(), so its windows get a correct checksum and are judged
    // by their fields. The second runs on the finished bytes and can damage them or change what
    // Win cannot express.
    struct Case {
        const char* what;
        void (*window)(Win&);  // changes the fields
        void (*bytes)(Bytes&); // then the wire bytes
        unsigned code;         // 0 = accepted
    };
    auto keep = [](Win&) {};
    auto same = [](Bytes&) {};
    // A width of 1 at 300 dpi is a third of a pixel at 100 dpi, so less than one pixel a line. For
    // the right edge, 2500 + 100 puts the end of the window at 2600.
    const Case cases[] = {
        {"grey 100 dpi", keep, same, 0},
        {"colour 600 dpi", [](Win& w) { w.res = 600, w.comp = 8; }, same, 0},
        {"binary", [](Win& w) { w.comp = 1, w.bits = 1; }, same, 0},
        {"bad checksum", keep, [](Bytes& b) { b[45] ^= 1; }, 0x2690},
        {"resolution 0", [](Win& w) { w.res = 0; }, same, 0x2600},
        {"resolution 601", [](Win& w) { w.res = 601; }, same, 0x2600},
        {"base resolution 0",
         keep,
         [](Bytes& b) {
             put16(b, 0, 0x1000);
             // The checksum is renewed so that the refusal comes from the resolution and not from
             // the checksum, which has a code of its own.
             b[45] = checksum(b.data(), 45);
         },
         0x2600},
        {"width 0", [](Win& w) { w.width = 0; }, same, 0x2600},
        {"length 0", [](Win& w) { w.length = 0; }, same, 0x2600},
        {"less than one pixel a line", [](Win& w) { w.width = 1; }, same, 0x2600},
        {"past the right edge", [](Win& w) { w.x = 2500, w.width = 100; }, same, 0x2600},
        {"grey with 1 bit", [](Win& w) { w.bits = 1; }, same, 0x2600},
        {"composition 2", [](Win& w) { w.comp = 2; }, same, 0x2600},
        {"wrong transfer length", keep, [](Bytes& b) { b.resize(40); }, 0x2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Win w;
        c.window(w);
        Bytes params = wire(w);
        c.bytes(params);
        // The command names the real number of parameter bytes, so in the 40-byte case command and
        // data agree and only the expected 46 is missed.
        Reply r = cmd(cdb(0xDE, 0x20, unsigned(params.size())), 0, params);
        if (c.code == 0) {
            EXPECT_EQ(0x0606u, r.status);
        } else {
            expect_refused(r, 5, c.code);
        }
    }
}

// A table has 256 entries, one byte left at 0 and a checksum, 258 bytes in all. The last argument
// of cdb() picks the channel: 2 is written here, 1 is read to show it is untouched, and 0 and 4
// are refused.
TEST_F(ProtocolTest, GammaTablesGoAndComeBack)
{
    Bytes table(258);
    for (int i = 0; i < 256; ++i)
        table[i] = BYTE(255 - i);
    table[257] = checksum(table.data(), 257);
    EXPECT_EQ(0x0606u, cmd(cdb(0xEA, 0x20, 258, 0x00, 0x02, 0x00, 0x02), 0, table).status);
    Reply back = cmd(cdb(0xFA, 0x20, 258, 0x00, 0x02, 0x00, 0x02), 258);
    ASSERT_EQ(258u, back.data.size());
    EXPECT_EQ(table, back.data);
    // The other channels keep the power-on identity.
    Reply other = cmd(cdb(0xFA, 0x20, 258, 0x00, 0x02, 0x00, 0x01), 258);
    ASSERT_EQ(258u, other.data.size());
    EXPECT_EQ(0x10, other.data[0x10]);
    EXPECT_EQ(checksum(other.data.data(), 257), other.data[257]);

    expect_refused(cmd(cdb(0xEA, 0x20, 258, 0x00, 0x02, 0x00, 0x04), 0, table), 5, 0x2400);
    expect_refused(cmd(cdb(0xFA, 0x20, 258, 0x00, 0x02, 0x00, 0x00), 258), 5, 0x2400);
    // The table is otherwise valid, so the different code shows that it is the checksum that is
    // refused.
    table[257] ^= 0xFF;
    expect_refused(cmd(cdb(0xEA, 0x20, 258, 0x00, 0x02, 0x00, 0x01), 0, table), 5, 0x2690);
}

TEST_F(ProtocolTest, ShortSheetReadLineByLine)
{
    sheet("p1.bmp", kit::bmp(16, 10, 100, true, ramp));
    // The window asks for 20 lines while the sheet has 10, so this page ends with the sheet and
    // not with the window.
    ASSERT_EQ(0x0606u, set_window(Win{}).status); // 16 x 20 grey at 100 dpi
    Bytes st = status();
    ASSERT_EQ(0, st[1] & 0x01) << "sheet in scan position";
    auto [bpl, lines] = start();
    EXPECT_EQ(16u, bpl);
    // start() reports the lines of the window; the shorter sheet shows only later, in a block
    // header.
    EXPECT_EQ(20u, lines);
    for (int y = 0; y < 10; ++y) {
        SCOPED_TRACE(y);
        Block b = block(16, true);
        EXPECT_EQ(0x0606u, b.status);
        EXPECT_EQ(0, b.flags);
        ASSERT_EQ(16u, b.data.size());
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(ramp(x, y), b.data[x]) << x;
    }
    // The sheet ended with the block the host holds: nothing of it to drop.
    Block end = block(16, false);
    EXPECT_EQ(0x0606u, end.status);
    EXPECT_EQ(0x02, end.flags);
    EXPECT_EQ(0u, end.length);
    // The sheet is gone: put out of the tray, nothing left to scan.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(tray.file("p1.bmp").c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(tray.file("done\\p1.bmp").c_str()));
    EXPECT_EQ(0x01, status()[1] & 0x01);
    // Two different refusals: starting without a sheet, and asking for a block when no page is
    // running.
    expect_refused(cmd(cdb(0xF3, 0x21, 6), 6), 3, 0x3A00);
    expect_refused(cmd(cdb(0xD4, 0x20, 20), 4), 5, 0x2C00);
    EXPECT_EQ(1u, emu.state().sheetsFed);
}

TEST_F(ProtocolTest, PageEndsInsideTheHeldBlock)
{
    sheet("p1.bmp", kit::bmp(16, 10, 100, true, ramp));
    ASSERT_EQ(0x0606u, set_window(Win{}).status);
    start();
    // Blocks of 4 lines: 0-3, 4-7, 8-11; lines 10 and 11 lie past the sheet.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(64u, block(64, true).data.size());
    Block end = block(64, false);
    EXPECT_EQ(0x02, end.flags);
    EXPECT_EQ(32u, end.length); // two lines of the held block to drop
}

// The files are created out of order, and C.bmp comes last, so upper and lower case are ordered
// alike; by plain character codes it would come first.
TEST_F(ProtocolTest, SheetsAreFedInNameOrder)
{
    sheet("b.bmp", kit::bmp(16, 1, 100, true, [](int, int) { return 0x22u; }));
    sheet("a.bmp", kit::bmp(16, 1, 100, true, [](int, int) { return 0x11u; }));
    sheet("C.bmp", kit::bmp(16, 1, 100, true, [](int, int) { return 0x33u; }));
    Win w;
    w.length = 3; // one line: the window ends with the first block
    ASSERT_EQ(0x0606u, set_window(w).status);
    for (BYTE expected : {0x11, 0x22, 0x33}) {
        status();
        start();
        Block b = block(16, true);
        // Flag 0x10 comes with the data of the block that completes the window, so no further
        // header is needed before the next page.
        EXPECT_EQ(0x10, b.flags);
        ASSERT_EQ(16u, b.data.size());
        EXPECT_EQ(expected, b.data[0]);
    }
    auto sheets = emu.log(VLXEMU_LOG_SHEET);
    // Two entries per sheet: index 1 is the second one for a.bmp and index 5 the second one for
    // C.bmp.
    ASSERT_EQ(6u, sheets.size());
    EXPECT_STREQ("a.bmp", sheets[0].name);
    EXPECT_EQ(2u, sheets[1].code);
    EXPECT_STREQ("C.bmp", sheets[5].name);
}

TEST_F(ProtocolTest, RendersColourBinaryAndGamma)
{
    // The one sheet is scanned three times with different settings, so it must stay in the tray.
    emu.setOption(VLXEMU_OPT_KEEP_SHEETS, 1);
    // 8 x 2 at 100 dpi: row 0 a colour per pixel, row 1 a grey ramp.
    sheet("c.bmp", kit::bmp(8, 2, 100, false, [](int x, int y) {
              if (y == 0)
                  return unsigned(x * 0x101010 + 0x010203);
              unsigned v = unsigned(x * 32 + 16);
              return v << 16 | v << 8 | v;
          }));
    // Colour through downloaded tables: red inverted, green halved.
    Bytes red(258), green(258);
    for (int i = 0; i < 256; ++i)
        red[i] = BYTE(255 - i), green[i] = BYTE(i / 2);
    red[257] = checksum(red.data(), 257);
    green[257] = checksum(green.data(), 257);
    ASSERT_EQ(0x0606u, cmd(cdb(0xEA, 0x20, 258, 0, 2, 0, 1), 0, red).status);
    ASSERT_EQ(0x0606u, cmd(cdb(0xEA, 0x20, 258, 0, 2, 0, 2), 0, green).status);
    Win w;
    w.width = 24;  // 8 pixels
    w.length = 6;  // 2 lines
    w.comp = 8;
    w.gamma = 2;
    ASSERT_EQ(0x0606u, set_window(w).status);
    status();
    auto [bpl, lines] = start();
    ASSERT_EQ(24u, bpl);
    ASSERT_EQ(2u, lines);
    // Two lines of 24 bytes. Within a line the colours lie one after the other: 8 red bytes, 8
    // green, 8 blue.
    Block b = block(48, true);
    EXPECT_EQ(0x10, b.flags);
    ASSERT_EQ(48u, b.data.size());
    for (int x = 0; x < 8; ++x) {
        // Pixel 1 is 0x111213: red gives 255 - 0x11 = 0xEE, green 0x12 / 2 = 9 and blue stays
        // 0x13.
        unsigned rgb = unsigned(x * 0x101010 + 0x010203);
        EXPECT_EQ(255 - BYTE(rgb >> 16), b.data[x]) << x;        // red plane
        EXPECT_EQ(BYTE(rgb >> 8) / 2, b.data[8 + x]) << x;       // green plane
        EXPECT_EQ(BYTE(rgb), b.data[16 + x]) << x;               // blue plane, identity
    }
    // Gamma mode 1 ignores the tables.
    w.gamma = 1;
    ASSERT_EQ(0x0606u, set_window(w).status);
    status();
    start();
    b = block(48, true);
    ASSERT_EQ(48u, b.data.size());
    // Pixel 0 has red 0x01; through the inverted table it would be 0xFE.
    EXPECT_EQ(0x01, b.data[0]);

    // Binary with threshold 100 on the ramp row 16, 48, 80, 112, ...: white from pixel 3 on.
    w.comp = 1;
    w.bits = 1;
    w.threshold = 100;
    // Offsets are at 300 dpi, so 3 skips one line at 100 dpi and a length of 3 covers one line.
    w.y = 3; // start at the ramp row
    w.length = 3;
    ASSERT_EQ(0x0606u, set_window(w).status);
    status();
    auto [bbpl, blines] = start();
    ASSERT_EQ(1u, bbpl);
    ASSERT_EQ(1u, blines);
    b = block(1, true);
    ASSERT_EQ(1u, b.data.size());
    // Pixels 0 to 2 (16, 48, 80) lie below 100 and give 0 bits, the other five give 1 bits. The
    // leftmost pixel is the highest bit: 00011111.
    EXPECT_EQ(0x1F, b.data[0]);
}

TEST_F(ProtocolTest, PaperGoesFromSensorToScanPosition)
{
    emu.setOption(VLXEMU_OPT_LOAD_DELAY, 300);
    sheet("p.bmp", kit::bmp(16, 4, 100, true, ramp));
    // While the sheet is still on its way the sensor already reports it, but status and start()
    // behave as if there were none.
    EXPECT_EQ((Bytes{0x01, 0xFF}), cmd(cdb(0xF7, 0x20, 2), 2).data);
    EXPECT_EQ(0x01, status()[1] & 0x01);
    expect_refused(cmd(cdb(0xF3, 0x21, 6), 6), 3, 0x3A00);
    // A little longer than the 300 ms load delay.
    Sleep(350);
    EXPECT_EQ((Bytes{0x00, 0x00}), cmd(cdb(0xF7, 0x20, 2), 2).data);
    EXPECT_EQ(0x00, status()[1] & 0x01);
    // Paper width: the sheet's 16 pixels at 100 dpi are 48 at 300 dpi.
    Bytes pw = {0x08, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
    // Renewed after each change of byte 5, or the request would be refused for its checksum
    // instead of being judged by its value.
    pw[9] = checksum(pw.data(), 9);
    EXPECT_EQ(0x0606u, cmd(cdb(0xDD, 0x20, 10), 0, pw).status);
    EXPECT_EQ(48u, be16(status(), 2));
    pw[5] = 1;
    pw[9] = checksum(pw.data(), 9);
    EXPECT_EQ(0x0606u, cmd(cdb(0xDD, 0x20, 10), 0, pw).status);
    // With 1 in byte 5 the reported width no longer follows the sheet.
    EXPECT_EQ(2552u, be16(status(), 2));
    pw[5] = 3;
    pw[9] = checksum(pw.data(), 9);
    expect_refused(cmd(cdb(0xDD, 0x20, 10), 0, pw), 5, 0x2600);
}

TEST_F(ProtocolTest, InjectedBusyRefusalAndChecksum)
{
    // The last argument limits the fault to sub-command 0x20, and the count of 2 lets the third
    // request through.
    emu.fault(VLXEMU_FAULT_BUSY, 0xF3, 2, 0, 0, 0, 0, 0x20);
    EXPECT_EQ(0x1414u, cmd(cdb(0xF3, 0x20, 12), 12).status);
    EXPECT_EQ(0x1414u, cmd(cdb(0xF3, 0x20, 12), 12).status);
    EXPECT_EQ(0x0606u, cmd(cdb(0xF3, 0x20, 12), 12).status);

    emu.fault(VLXEMU_FAULT_REFUSE, 0xFE, 1, 0, 3, 0x3A, 0x00);
    expect_refused(cmd(cdb(0xFE, 0x20, 38), 38), 3, 0x3A00);
    EXPECT_EQ(0x0606u, cmd(cdb(0xFE, 0x20, 38), 38).status);

    emu.fault(VLXEMU_FAULT_BAD_CHECKSUM, 0xFE);
    Reply bad = cmd(cdb(0xFE, 0x20, 38), 38);
    ASSERT_EQ(38u, bad.data.size());
    // The status is 06 06 and all 38 bytes arrive, so comparing the checksum is the one way to
    // notice this fault.
    EXPECT_NE(checksum(bad.data.data(), 37), bad.data[37]);
    Reply good = cmd(cdb(0xFE, 0x20, 38), 38);
    ASSERT_EQ(38u, good.data.size());
    EXPECT_EQ(checksum(good.data.data(), 37), good.data[37]);
}

TEST_F(ProtocolTest, JamStopsThePageUntilCancelled)
{
    struct Case {
        unsigned blockLines, jamLine, blocks; // blocks with flags 0 before the jam header
        unsigned length;                      // the jam header's length
        bool dataFollows;                     // the first block: its good lines follow
    } cases[] = {{1, 3, 3, 0, false}, {4, 6, 2, 32, false}, {4, 3, 0, 48, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockLines << " " << c.jamLine);
        // Written again in each round, since the jammed sheet ends up in the done folder.
        sheet("j.bmp", kit::bmp(16, 10, 100, true, ramp));
        emu.fault(VLXEMU_FAULT_JAM, 0, 1, c.jamLine);
        ASSERT_EQ(0x0606u, set_window(Win{}).status);
        status();
        start();
        for (unsigned i = 0; i < c.blocks; ++i)
            EXPECT_EQ(0, block(16 * c.blockLines, true).flags);
        Block jam = block(16 * c.blockLines, c.dataFollows);
        EXPECT_EQ(0x04, jam.flags);
        EXPECT_EQ(c.length, jam.length);
        if (c.dataFollows) {
            EXPECT_EQ(c.length, jam.data.size());
        }
        EXPECT_EQ(0x03, status()[1] & 0x03);
        expect_refused(cmd(cdb(0xF3, 0x21, 6), 6), 3, 0x3B05);
        // The cancel command is what ends the jam; until then a new start is refused.
        EXPECT_EQ(0x0606u, cmd(cdb(0xEF, 0x20)).status);
        EXPECT_EQ(0x01, status()[1] & 0x03); // taken out: no sheet, no jam
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(tray.file("done\\j.bmp").c_str()));
        emu.clearFaults();
    }
}

TEST_F(ProtocolTest, CalibrationRunsBusyThenGivesItsData)
{
    emu.setOption(VLXEMU_OPT_CALIB_TIME, 300);
    expect_refused(cmd(cdb(0xFB, 0x20, 10260, 0, 1, 1), 10260), 2, 0x0401);
    expect_refused(cmd(cdb(0xC6, 0x20)), 3, 0x3A00); // needs a sheet
    sheet("cal.bmp", kit::bmp(16, 4, 100, true, ramp));
    status();
    EXPECT_EQ(0x0606u, cmd(cdb(0xC6, 0x20)).status);
    // The calibration command is accepted at once and the work goes on afterwards, so the next
    // command finds the scanner busy.
    EXPECT_EQ(0x1414u, cmd(cdb(0xF3, 0x20, 12), 12).status);
    Sleep(350);
    Bytes st = status();
    EXPECT_EQ(0x08, st[7] & 0x08);
    EXPECT_EQ(0x01, st[1] & 0x01); // the calibration sheet went through
    Reply data = cmd(cdb(0xFB, 0x20, 10260, 0, 1, 1), 10260);
    EXPECT_EQ(10260u, data.data.size());

    // An upload replaces the data and counts as calibrated.
    emu.reset();
    emu.setTray(tray.path().c_str());
    // The port is closed and opened again because the reset returned the emulator to its starting
    // state under the open port. From there the scanner is uncalibrated, so the bit checked below
    // can come only from the upload.
    ClosePort(port);
    port = OpenPort("LPT1", 0);
    ASSERT_EQ(1, port);
    Bytes upload(10260);
    for (size_t i = 0; i < upload.size(); ++i)
        upload[i] = BYTE(i * 13);
    EXPECT_EQ(0x0606u, cmd(cdb(0xEB, 0x20, 10260, 0, 1, 1), 0, upload).status);
    EXPECT_EQ(0x08, status()[7] & 0x08);
    EXPECT_EQ(upload, cmd(cdb(0xFB, 0x20, 10260, 0, 1, 1), 10260).data);
}

TEST_F(ProtocolTest, CloseStringAndReleaseAreAccepted)
{
    // Ten bytes, like the other commands, so it goes through cmd() unchanged and is answered with
    // a normal status.
    const Bytes close = {0x1B, '*', 'S', 'C', 'A', 'N', 'E', 'N', 'D', 0x0D};
    EXPECT_EQ(0x0606u, cmd(close).status);
    EXPECT_EQ(0x0606u, cmd(cdb(0xED, 0x20)).status);
    EXPECT_EQ(0x0606u, cmd(cdb(0xEF, 0x20)).status);
}

} // namespace
