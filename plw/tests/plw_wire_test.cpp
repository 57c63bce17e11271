// The parameter blocks on the wire, byte by byte as the emulated scanner
// received them: windows, gamma tables, the paper-width request, and raw
// parameter blocks passed through untouched.
#include "plw_emu.h"
#include "vlx_driver.h"

#include <cstdio>
#include <string_view>

namespace {

using namespace plwtest;

// As with Transport, the device is open before each body runs, unless the base SetUp failed.
class Wire : public Scanner {
protected:
    void SetUp() override
    {
        Scanner::SetUp();
        if (!HasFatalFailure())
            open_ok();
    }
};

// "11 2C 0000001E ..." -> bytes; blanks only group the digits.
Bytes hex(std::string_view text)
{
    Bytes out;
    // -1 means no digit is waiting. For "1E" the 1 is held here, then the E completes it as 1 << 4
    // | 14 = 0x1E.
    int high = -1;
    for (char c : text) {
        // Only capital A to F count as digits. A lower-case letter is skipped like a blank and
        // shifts the pairing of all that follows.
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<BYTE>(high << 4 | v));
            high = -1;
        }
    }
    // An odd digit left over at the end is dropped without notice, so callers check the size.
    return out;
}

std::string dump(const Bytes& b)
{
    // Blocks are compared as text so that a failed test prints both sides as readable hex, with a
    // wider gap after every eighth byte.
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        s += buf;
        s += (i % 8 == 7) ? "  " : " ";
    }
    return s;
}

// The command entry's parameters went in the same driver write as its 10
// command bytes.
void expect_one_write(const Emulator::Sent& x, DWORD total)
{
    // x.next is the log entry that follows the command's own. Its extra[0] counts command and
    // parameter bytes together, so a 46-byte window gives 10 + 46 = 56.
    EXPECT_EQ(x.next.kind, DWORD(VLXEMU_LOG_REQUEST));
    EXPECT_TRUE(x.next.code == VLX_IOCTL_WRITE || x.next.code == VLX_IOCTL_WRITE_MODE_C) << x.next.code;
    EXPECT_EQ(x.next.extra[0], total) << "command and parameters in one write";
    EXPECT_EQ(0, std::memcmp(x.next.cdb, x.entry.cdb, 10));
}

struct WindowCase {
    const char* what;
    WORD baseX, baseY, xRes, yRes;
    LONG x, y, width, length;
    BYTE bytes18[9]; // composition, bits, padding, 0x1b, threshold, 0x1d-0x1f, gamma mode
    WORD value21, value23;
    // The last two never reach the wire: bytes 38 and 39 are 01 01 in every row, even where these
    // are 0x26 and 0x27. They are checked on the device handle instead.
    BYTE value25, reorderKind, colourOrder;
    const char* wire; // bytes 0-44; byte 45 is their checksum
    PL_RESULT result; // what the scanner makes of it
};

PL_WINDOW to_window(const WindowCase& c)
{
    PL_WINDOW w{};
    w.baseResX = c.baseX;
    w.baseResY = c.baseY;
    w.xRes = c.xRes;
    w.yRes = c.yRes;
    w.x = c.x;
    w.y = c.y;
    w.width = c.width;
    w.length = c.length;
    // Fills nine members in one copy, starting at composition. It depends on PL_WINDOW keeping
    // them adjacent and in the order of bytes18.
    std::memcpy(&w.composition, c.bytes18, sizeof c.bytes18);
    w.value21 = c.value21;
    w.value23 = c.value23;
    w.value25 = c.value25;
    w.reorderKind = c.reorderKind;
    w.colourOrder = c.colourOrder;
    std::memset(w.unused28, 0xAA, sizeof w.unused28); // never sent
    return w;
}

class Windows : public Wire, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Windows, GoOnTheWireAsTheScannerReadsThem)
{
    const WindowCase& c = GetParam();
    // Read before the call, so that a refused window can be shown to leave the earlier one in
    // place.
    PL_WINDOW before{};
    ASSERT_EQ(PlGetWindow(dev, &before), PL_OK);
    const PL_WINDOW w = to_window(c);
    EXPECT_EQ(PlSetWindow(dev, &w), c.result);

    const auto sent = emu.sent(0xDE, 0x20);
    ASSERT_EQ(sent.size(), 1u);
    const auto& x = sent[0];
    // Bytes 7 and 8 hold the parameter length, high byte first: 0x002E is 46.
    const BYTE head[10] = {0xDE, 0x20, 0, 0, 0, 0, 0, 0x00, 0x2E, 0};
    EXPECT_EQ(0, std::memcmp(x.entry.cdb, head, 10));
    EXPECT_EQ(x.info.length, 46u);
    ASSERT_EQ(x.params.size(), 46u);

    Bytes want = hex(c.wire);
    // hex() skips what it can't read, so a mistyped row shows up here as a wrong length rather
    // than as a puzzling mismatch below.
    ASSERT_EQ(want.size(), 45u) << "table row";
    want.push_back(checksum(want.data(), want.size()));
    EXPECT_EQ(dump(x.params), dump(want));
    EXPECT_EQ(x.info.checksum, want[45]);
    // Counts all 46 bytes: the checksum is the value that brings their sum to zero modulo 256.
    EXPECT_EQ(x.info.sumsToZero, 1);
    expect_one_write(x, 56);

    PL_WINDOW kept{};
    ASSERT_EQ(PlGetWindow(dev, &kept), PL_OK);
    if (c.result == PL_OK) {
        EXPECT_EQ(x.entry.status, 0x0606u);
        EXPECT_EQ(0, std::memcmp(&kept, &w, sizeof w)) << "kept as given, unsent bytes too";
        EXPECT_EQ(dev->composition, c.bytes18[0]);
        EXPECT_EQ(dev->reorderKind, c.reorderKind);
        EXPECT_EQ(dev->colourOrder, c.colourOrder);
    } else {
        EXPECT_EQ(0, std::memcmp(&kept, &before, sizeof kept)) << "a refused window is not kept";
    }
}

// Numbers go out high byte first, and the four resolutions carry an extra 0x1000: 300 is 0x012C
// and is sent as 112C. A negative length is replaced: both -1 and -4200 are sent as 0x1068, which
// is 4200. The distinct-bytes row exposes swapped fields or byte order. It still reaches the
// scanner, because the refusal comes from there and not from the library.
INSTANTIATE_TEST_SUITE_P(
    Table, Windows,
    ::testing::Values(
        WindowCase{"150 dpi grey, whole sheet", 300, 300, 150, 150, 30, 0, 1200, -1,
                   {4, 8, 1, 1, 0x80, 1, 0, 0, 1}, 0, 0xC100, 8, PL_REORDER_PLANAR, PL_ORDER_012,
                   "112C 112C 1096 1096  0000001E 00000000 000004B0 00001068"
                   "04 08 01 01 80 01 00 00 01  0000 C100 08  01 01  00 00 00 00 00",
                   PL_OK},
        WindowCase{"600 dpi colour in option mode, offset", 300, 300, 600, 600, 100, 200, 1000, 2000,
                   {0x88, 8, 0, 2, 0x60, 0, 0x11, 0x22, 2}, 0x1234, 0xC100, 8, PL_REORDER_INTERLEAVED,
                   PL_ORDER_210,
                   "112C 112C 1258 1258  00000064 000000C8 000003E8 000007D0"
                   "88 08 00 02 60 00 11 22 02  1234 C100 08  01 01  00 00 00 00 00",
                   PL_OK},
        WindowCase{"100 dpi binary at the foot of the sheet", 300, 300, 100, 100, 0, 3000, 2552, 1200,
                   {1, 1, 1, 0, 0x40, 3, 0x5A, 0xA5, 0}, 0xFFFF, 0x0001, 0, PL_REORDER_PLANAR, PL_ORDER_021,
                   "112C 112C 1064 1064  00000000 00000BB8 000009F8 000004B0"
                   "01 01 01 00 40 03 5A A5 00  FFFF 0001 00  01 01  00 00 00 00 00",
                   PL_OK},
        WindowCase{"two base resolutions, 75 by 50 dpi, long negative length", 600, 300, 75, 50, 10, 0, 5000,
                   -4200, {4, 8, 2, 0, 0xFF, 0, 0, 0, 2}, 0x0100, 0xC100, 8, PL_REORDER_PLANAR, PL_ORDER_012,
                   "1258 112C 104B 1032  0000000A 00000000 00001388 00001068"
                   "04 08 02 00 FF 00 00 00 02  0100 C100 08  01 01  00 00 00 00 00",
                   PL_OK},
        WindowCase{"every byte distinct (the scanner refuses it)", 0x0123, 0x0456, 0x0789, 0x0ABC, 0x01020304,
                   0x05060708, 0x090A0B0C, 0x0D0E0F10, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19},
                   0x2122, 0x2324, 0x25, 0x26, 0x27,
                   "1123 1456 1789 1ABC  01020304 05060708 090A0B0C 0D0E0F10"
                   "11 12 13 14 15 16 17 18 19  2122 2324 25  01 01  00 00 00 00 00",
                   PL_ERR_PARAMETER}));

struct GammaCase {
    const char* what;
    DWORD channel;
    BYTE (*entry)(int);
    // The negated byte sum, modulo 256. The identity table adds up to 32640, or 0x7F80, whose low
    // byte 0x80 negates to 0x80; a single 1 gives 0xFF. Written as literals, these don't depend on
    // the checksum helper.
    BYTE sum; // checksum of the 256 entries and the 0 byte
};

class Gamma : public Wire, public ::testing::WithParamInterface<GammaCase> {};

TEST_P(Gamma, TableGoesOutWithAZeroAndItsChecksum)
{
    const GammaCase& c = GetParam();
    BYTE table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = c.entry(i);
    ASSERT_EQ(PlSetGamma(dev, c.channel, table), PL_OK);

    const auto sent = emu.sent(0xEA, 0x20);
    ASSERT_EQ(sent.size(), 1u);
    const auto& x = sent[0];
    // Byte 5 carries the channel, and bytes 7 and 8 the length, 0x0102 = 258.
    const BYTE head[10] = {0xEA, 0x20, 0x00, 0x02, 0x00, static_cast<BYTE>(c.channel), 0x00, 0x01, 0x02, 0x00};
    EXPECT_EQ(0, std::memcmp(x.entry.cdb, head, 10));
    EXPECT_EQ(x.entry.status, 0x0606u);
    ASSERT_EQ(x.params.size(), 258u);
    Bytes want(table, table + 256);
    want.push_back(0);
    want.push_back(c.sum);
    EXPECT_EQ(dump(x.params), dump(want));
    EXPECT_EQ(x.info.checksum, c.sum);
    EXPECT_EQ(x.info.sumsToZero, 1);
    expect_one_write(x, 268);
}

// Identity and inverted hold the same values in opposite order and so share a checksum. Only the
// byte comparison can tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Table, Gamma,
    ::testing::Values(GammaCase{"identity", 1, [](int i) { return static_cast<BYTE>(i); }, 0x80},
                      GammaCase{"inverted", 2, [](int i) { return static_cast<BYTE>(255 - i); }, 0x80},
                      GammaCase{"all white", 3, [](int) { return BYTE{0xFF}; }, 0x00},
                      GammaCase{"one step at the top", 1, [](int i) { return BYTE(i == 255 ? 1 : 0); }, 0xFF},
                      GammaCase{"uneven", 2, [](int i) { return BYTE(i < 200 ? i ^ 0x5A : 0x33); }, 0x5C}));

TEST_F(Wire, PaperWidthRequestCarriesItsKind)
{
    for (WORD kind : {WORD{1}, WORD{2}}) {
        // Without this the second pass would find two requests in the log and fail the size check.
        emu.clear_log();
        WORD width = 0;
        ASSERT_EQ(PlGetPaperWidth(dev, kind, &width), PL_OK) << kind;
        const auto sent = emu.sent(0xDD, 0x20);
        ASSERT_EQ(sent.size(), 1u);
        const BYTE head[10] = {0xDD, 0x20, 0, 0, 0, 0, 0, 0x00, 0x0A, 0};
        EXPECT_EQ(0, std::memcmp(sent[0].entry.cdb, head, 10));
        // The kind sits in byte 5 and moves the checksum with it: 8 + 1 + 1 + 1 is 0x0B, negated
        // 0xF5, and kind 2 gives 0x0C and 0xF4.
        const Bytes want = {0x08, 0x01, 0x01, 0x00, 0x00, static_cast<BYTE>(kind), 0x00, 0x00, 0x00,
                            static_cast<BYTE>(kind == 1 ? 0xF5 : 0xF4)};
        EXPECT_EQ(dump(sent[0].params), dump(want)) << kind;
        expect_one_write(sent[0], 20);
    }
}

TEST_F(Wire, RawParameterBlockIsSentUntouched)
{
    // a wrong checksum on purpose: the library passes the caller's bytes on
    BYTE table[258];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<BYTE>(i * 3);
    table[256] = 0;
    // One too high, so the 258 bytes add up to 1 instead of 0 modulo 256.
    table[257] = static_cast<BYTE>(checksum(table, 257) + 1);
    WORD status = 0;
    // The error comes back from the scanner, as the 0x1515 status shows, so the library did send
    // the block.
    EXPECT_EQ(Pl_CMD_SP_RTN(dev, cdb(0xEA, 0x20, 258, 0, 2, 0, 3), table, &status), PL_ERR_CHECKSUM);
    EXPECT_EQ(status, 0x1515);
    const auto sent = emu.sent(0xEA, 0x20);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params, Bytes(table, table + 258));
    // This is the checksum byte as received, not one the emulator worked out, so it matches the
    // wrong value.
    EXPECT_EQ(sent[0].info.checksum, table[257]);
    EXPECT_EQ(sent[0].info.sumsToZero, 0);
    // The codes 0x26 and 0x90 packed in one word, the pair that the Sense table maps to
    // PL_ERR_CHECKSUM.
    EXPECT_EQ(sent[0].entry.extra[2], 0x2690u) << "the scanner saw the bad checksum";
}

TEST_F(Wire, OldParameterBytesMakeRoomForNewOnes)
{
    WORD width = 0;
    // Sent first so that its ten parameter bytes are the oldest kept and the first to go.
    ASSERT_EQ(PlGetPaperWidth(dev, 1, &width), PL_OK);
    // five blocks of 60,000 bytes overrun the emulator's 256 KiB of kept
    // parameters; the scanner refuses them (wrong length for an upload)
    Bytes block(60000);
    // Four blocks make 240,000 bytes and still fit in 262,144; the fifth brings 300,000 and forces
    // old bytes out. Adding n makes each block differ from the one before, and block holds the
    // fifth pattern when the loop ends.
    for (int n = 0; n < 5; ++n) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<BYTE>(i * 7 + n);
        WORD status = 0;
        EXPECT_EQ(Pl_CMD_SP_RTN(dev, cdb(0xEB, 0x20, 60000), block.data(), &status), 0x100C) << n;
    }
    const auto first = emu.sent(0xDD, 0x20);
    ASSERT_EQ(first.size(), 1u);
    // The log entry outlives its bytes: length still tells what was sent, while kept drops to 0.
    EXPECT_EQ(first[0].info.length, 10u);
    EXPECT_EQ(first[0].info.kept, 0u) << "overwritten";
    EXPECT_TRUE(first[0].params.empty());
    const auto big = emu.sent(0xEB, 0x20);
    ASSERT_EQ(big.size(), 5u);
    // Only the newest block is checked for content, since five whole ones can't all be kept.
    EXPECT_EQ(big[4].info.kept, 60000u);
    // Compared as a plain condition, so a failure doesn't print 60,000 bytes.
    EXPECT_TRUE(big[4].params == block) << "the newest block is whole";
}

} // namespace
