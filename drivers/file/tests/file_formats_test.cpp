// The driver over a scripted filter library (tests/fake_hiffl, built as
// HIFFL32.DLL in a folder of its own, where a copy of the driver is loaded):
// the deep grey, planar and 4-byte colour formats, refused depths and pixel
// formats, and the filter library's failures at every step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "driver_conformance.h"
#include "fake_hiffl.h"
#include "hiffl.h"
#include "ssd_protocol.h"
#include "vls_test.h"

namespace {

// Builds small picture files in memory, writes each as header plus rows, and sends the loaded
// driver its open, window, start and read requests. Expected bytes are worked out again from the
// pattern that filled the rows. The fixture keeps one context word, whose address goes with each
// request: nonzero means a context is open, and a close brings it back to 0. The driver copy and
// the platform services are loaded once for the suite, services first. Errors are compared as
// whole words, with the code in the high half and the function number and detail in the low half.
DWORD encode(DWORD fid, DWORD code, DWORD detail = 0) { return code << 16 | ((fid * 16 | detail) & 0xFFFF); }

// Value initialisation leaves the fields a test does not set at 0. The cast requires T to begin
// with the SSD_BLOCK fields, since the code is written through that view.
template <class T>
T block(DWORD code)
{
    T b{};
    reinterpret_cast<SSD_BLOCK*>(&b)->code = code;
    return b;
}

// A made-up file: the header's answers and the stored lines, top row first.
struct FakeFile {
    FAKE_HIFFL_HEADER head{};
    std::vector<BYTE> rows;

    // The defaults describe a file that opens without trouble: top-down, resolution 100, both
    // attributes answered. A test changes single head fields before writing. The stride is in
    // bytes and must hold a whole stored line.
    FakeFile(LONG pixelFormat, LONG bits, LONG width, LONG height, DWORD stride)
    {
        std::memcpy(head.magic, FAKE_HIFFL_MAGIC, 8);
        head.width = width;
        head.height = height;
        head.pixelFormat = pixelFormat;
        head.bitsPerSample = bits;
        head.lineOrder = HIFFL_ORDER_TOP_DOWN;
        head.resolutionAnswer = HIFFL_OK;
        head.resolution = 100;
        head.paletteAnswer = HIFFL_OK;
        // With -1 no seek or read fails; a line number here arms the failure.
        head.failSeekAt = head.failReadAt = -1;
        head.stride = stride;
        rows.assign(static_cast<size_t>(stride) * height, 0);
    }
    BYTE* row(LONG y) { return &rows[static_cast<size_t>(y) * head.stride]; }
    void write(const std::string& path) const
    {
        // The rows follow the header directly. Writing again to the same path replaces the file,
        // which is how the failure test heals it.
        std::vector<unsigned char> bytes(sizeof head + rows.size());
        std::memcpy(bytes.data(), &head, sizeof head);
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // 0 bytes.
        if (!rows.empty())
            std::memcpy(bytes.data() + sizeof head, rows.data(), rows.size());
        vlstest::write_file(path, bytes);
    }
};

class Formats : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // the platform services from the build folder, already loaded when
        // the driver's imports are looked for
        osu_ = new vlstest::OrdinalLib(vlstest::exe_dir() + "\\VLS_OSU.DLL");
        const std::string dir = vlstest::exe_dir() + "\\fake_hiffl";
        // FALSE lets the copy overwrite one left by an earlier run, so the tests use the driver
        // just built.
        CopyFileA((vlstest::exe_dir() + "\\VLS_FILE.DRV").c_str(), (dir + "\\VLS_FILE.DRV").c_str(), FALSE);
        driver_ = new vlstest::DriverUnderTest(dir + "\\VLS_FILE.DRV");
    }
    static void TearDownTestSuite()
    {
        // Reverse order of loading: the driver goes before the services it imports.
        delete driver_;
        driver_ = nullptr;
        delete osu_;
        osu_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(driver_->bound());
        // A library of the same name from another folder would satisfy the driver's import too, so
        // the module's full path is checked before a test relies on scripted answers.
        ASSERT_NE(GetModuleHandleA("HIFFL32.DLL"), nullptr);
        char name[MAX_PATH];
        GetModuleFileNameA(GetModuleHandleA("HIFFL32.DLL"), name, sizeof name);
        ASSERT_NE(std::string(name).find("fake_hiffl"), std::string::npos) << "the scripted library: " << name;
    }
    void TearDown() override
    {
        // Only a test that stopped early leaves the word nonzero. Closing here releases the
        // context and its file before the temporary folder goes.
        if (word_) {
            SSD_BLOCK close = block<SSD_BLOCK>(SSD_CLOSE);
            send(&close);
        }
    }

    OSU_ERROR_WORD send(void* b) { return driver_->send(&word_, b); }
    OSU_ERROR_WORD open(const FakeFile& f)
    {
        f.write(path_);
        SSD_OPEN_BLOCK o = block<SSD_OPEN_BLOCK>(SSD_OPEN);
        // The path travels as a 32-bit value, so the cast keeps the whole address only in a 32-bit
        // process. path_ is a member and outlives the call.
        o.callerValue = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(path_.c_str()));
        return send(&o);
    }
    OSU_ERROR_WORD window(DWORD x, DWORD y, DWORD w, DWORD h, BYTE kind, BYTE bits)
    {
        SSD_WINDOW win = block<SSD_WINDOW>(SSD_SET_WINDOW);
        win.x = x;
        win.y = y;
        win.width = w;
        win.height = h;
        // Equal to the resolution FakeFile puts in the header, so the window's numbers count file
        // pixels without scaling.
        win.xResolution = win.yResolution = 100;
        win.kind = kind;
        win.bitsPerPixel = bits;
        return send(&win);
    }
    OSU_ERROR_WORD start()
    {
        SSD_START_BLOCK s = block<SSD_START_BLOCK>(SSD_START);
        return send(&s);
    }
    OSU_ERROR_WORD read(std::vector<BYTE>* out, DWORD bpl, DWORD lines)
    {
        // The 0xA5 filling makes bytes the driver did not write show up in the comparisons.
        out->assign(static_cast<size_t>(bpl) * lines, 0xA5);
        SSD_READ_BLOCK r = block<SSD_READ_BLOCK>(SSD_READ);
        r.buffer = out->data();
        r.bytesPerLine = bpl;
        r.linesWanted = lines;
        return send(&r);
    }
    SSD_CAPS caps()
    {
        SSD_CAPS c = block<SSD_CAPS>(SSD_GET_CAPS);
        // EXPECT, because the fatal ASSERT forms cannot be used in a function that returns a
        // value.
        EXPECT_EQ(send(&c), 0u);
        return c;
    }

    static vlstest::OrdinalLib* osu_;
    static vlstest::DriverUnderTest* driver_;
    vlstest::TempDir tmp_;
    // Initialised from tmp_, so it must stay declared after it.
    std::string path_ = tmp_.file("picture.fake");
    DWORD word_ = 0;
};

vlstest::OrdinalLib* Formats::osu_ = nullptr;
vlstest::DriverUnderTest* Formats::driver_ = nullptr;

// Samples take two bytes, low byte first, so ten of them need a stride of 20. The window starts at
// column 3, row 1 to show that both offsets are applied in samples and lines.
TEST_F(Formats, TwelveBitGreyKeepsTheHighEightBits)
{
    FakeFile f(1, 12, 10, 4, 20);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 10; ++x) {
            // At x = 3, y = 1 the sample is 1217, or 0x4C1, stored as C1 04. The driver must
            // deliver 0x4C, the sample shifted right by 4.
            const unsigned v = static_cast<unsigned>(x * 400 + y * 17) & 0xFFF;
            f.row(y)[2 * x] = static_cast<BYTE>(v);
            f.row(y)[2 * x + 1] = static_cast<BYTE>(v >> 8);
        }
    ASSERT_EQ(open(f), 0u);
    EXPECT_EQ(caps().flags, 0x82u);
    ASSERT_EQ(window(3, 1, 6, 3, SSD_KIND_GREY, 8), 0u);
    ASSERT_EQ(start(), 0u);
    std::vector<BYTE> lines;
    ASSERT_EQ(read(&lines, 6, 3), 0u);
    for (DWORD j = 0; j < 3; ++j)
        for (DWORD i = 0; i < 6; ++i)
            EXPECT_EQ(lines[j * 6 + i], BYTE(((3 + i) * 400 + (1 + j) * 17) % 4096 >> 4)) << j << "," << i;
}

TEST_F(Formats, FloatGreyIsTruncatedToItsLowByte)
{
    const float values[] = {0.0f, 12.7f, 255.9f, 300.5f, -1.5f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 3e9f};
    // The fraction is cut off and the low byte kept: 300.5 gives 300, then 44, and -1.5 gives -1,
    // then 0xFF. NaN, infinity and 3e9 do not fit a signed 32-bit integer and must give 0.
    const BYTE expected[] = {0, 12, 255, 300 & 0xFF, 0xFF, 0, 0, 0};
    constexpr LONG kWidth = 8;
    FakeFile f(1, 32, kWidth, 2, 4 * kWidth);
    for (LONG y = 0; y < 2; ++y)
        std::memcpy(f.row(y), values, sizeof values);
    ASSERT_EQ(open(f), 0u);
    ASSERT_EQ(window(0, 0, kWidth, 2, SSD_KIND_GREY, 8), 0u);
    ASSERT_EQ(start(), 0u);
    std::vector<BYTE> lines;
    ASSERT_EQ(read(&lines, kWidth, 2), 0u);
    // Both rows hold the same values; the second delivered line is the one compared.
    for (LONG i = 0; i < kWidth; ++i)
        EXPECT_EQ(lines[kWidth + i], expected[i]) << i;
}

// Six pixels of four bytes make the stride 24, while a delivered line has three bytes per pixel.
// The first delivered byte comes from row 1, byte 4 * 2, and is 50 + 8 = 58.
TEST_F(Formats, FourByteColourDropsTheFourthByte)
{
    FakeFile f(5, 8, 6, 3, 24);
    for (LONG y = 0; y < 3; ++y)
        for (DWORD i = 0; i < 24; ++i)
            f.row(y)[i] = static_cast<BYTE>(y * 50 + i);
    ASSERT_EQ(open(f), 0u);
    EXPECT_EQ(caps().flags, 0x84u);
    ASSERT_EQ(window(2, 1, 3, 2, SSD_KIND_COLOUR, 24), 0u);
    ASSERT_EQ(start(), 0u);
    std::vector<BYTE> lines;
    ASSERT_EQ(read(&lines, 9, 2), 0u);
    for (DWORD j = 0; j < 2; ++j)
        for (DWORD i = 0; i < 3; ++i)
            for (DWORD k = 0; k < 3; ++k)
                EXPECT_EQ(lines[j * 9 + 3 * i + k], BYTE((1 + j) * 50 + 4 * (2 + i) + k));
}

// Three passes over the band, each filling one byte of every pixel from
// the band's own lines.
TEST_F(Formats, PlanarColourTakesThreePassesOverTheBand)
{
    // Both formats must give the same bytes.
    for (LONG format : {4, 6}) {
        SCOPED_TRACE(format);
        FakeFile f(format, 8, 5, 6, 15);
        for (LONG y = 0; y < 6; ++y)
            for (DWORD i = 0; i < 15; ++i)
                f.row(y)[i] = static_cast<BYTE>(y * 40 + i);
        ASSERT_EQ(open(f), 0u);
        ASSERT_EQ(window(1, 1, 4, 4, SSD_KIND_COLOUR, 24), 0u);
        ASSERT_EQ(start(), 0u);
        std::vector<BYTE> first, second;
        ASSERT_EQ(read(&first, 12, 2), 0u);
        // The second band has to begin at row 3, so the three passes over the first must leave the
        // position just after it. Its first pixel is 3 * 40 + 3 = 123 in all three bytes.
        ASSERT_EQ(read(&second, 12, 2), 0u);
        for (DWORD j = 0; j < 2; ++j)
            for (DWORD i = 0; i < 4; ++i)
                for (DWORD p = 0; p < 3; ++p) {
                    EXPECT_EQ(first[j * 12 + 3 * i + p], BYTE((1 + j) * 40 + 3 + i));
                    EXPECT_EQ(second[j * 12 + 3 * i + p], BYTE((3 + j) * 40 + 3 + i));
                }
        // The next format opens with the same context word, which must be 0 again by then.
        SSD_BLOCK close = block<SSD_BLOCK>(SSD_CLOSE);
        ASSERT_EQ(send(&close), 0u);
    }
}

// Depths and pixel formats the driver cannot convert are refused at the
// open instead of scanning pages of nothing.
TEST_F(Formats, UnknownDepthsAndPixelFormatsAreRefused)
{
    // An error of 0 means the open succeeds. Detail 3 marks a refused depth and detail 2 a refused
    // pixel format: encode(110, 0x8017, 3) is 0x801706E3.
    struct Case {
        LONG format, bits;
        DWORD error;
    } cases[] = {
        {1, 16, encode(110, 0x8017, 3)}, {1, 4, encode(110, 0x8017, 3)}, {1, 0, encode(110, 0x8017, 3)},
        {7, 8, encode(110, 0x8017, 2)},  {-1, 8, encode(110, 0x8017, 2)}, {1, 8, 0},
        {1, 12, 0},                      {1, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << "/" << c.bits);
        EXPECT_EQ(open(FakeFile(c.format, c.bits, 4, 4, 16)), c.error);
        SSD_BLOCK close = block<SSD_BLOCK>(SSD_CLOSE);
        // A close after a refused open must also answer 0 and leave no context.
        EXPECT_EQ(send(&close), 0u);
        EXPECT_EQ(word_, 0u);
    }
}

TEST_F(Formats, AttributeAnswersAtTheOpen)
{
    // A missing resolution falls back to 72, but one that cannot be read fails the open. The
    // palette's answer counts for format 2 only; the last case shows format 1 ignoring it.
    struct Case {
        const char* name;
        LONG format;
        LONG resolutionAnswer, paletteAnswer;
        DWORD error;
        WORD resolution;
    } cases[] = {
        {"not stored", 1, HIFFL_NOT_STORED, 0, 0, 72},
        {"no such attribute", 1, HIFFL_NO_ATTRIBUTE, 0, 0, 72},
        {"unreadable resolution", 1, HIFFL_ERR_READ, 0, encode(111, 0x801B), 0},
        {"unreadable palette", 2, HIFFL_OK, HIFFL_ERR_READ, encode(111, 0x801C), 0},
        {"palette not stored", 2, HIFFL_OK, HIFFL_NOT_STORED, encode(111, 0x801C), 0},
        {"a grey file without palette", 1, HIFFL_OK, HIFFL_ERR_READ, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFile f(c.format, 8, 4, 4, 4);
        f.head.resolutionAnswer = c.resolutionAnswer;
        f.head.paletteAnswer = c.paletteAnswer;
        EXPECT_EQ(open(f), c.error);
        // A refused open has no capabilities to ask for, so the resolution column of those cases
        // is not used.
        if (!c.error) {
            EXPECT_EQ(caps().opticalXResolution, c.resolution);
        }
        SSD_BLOCK close = block<SSD_BLOCK>(SSD_CLOSE);
        EXPECT_EQ(send(&close), 0u);
    }
}

// A failing seek or read ends the scan with its error; the context stays
// usable for the next scan.
TEST_F(Formats, FilterFailuresEndTheScan)
{
    // At most one of the two errors is set per case. The detail tells the failing seeks of a read
    // apart: 0 for the bottom-up band, 1 for the interlaced line.
    struct Case {
        const char* name;
        LONG order;
        LONG failSeekAt, failReadAt;
        DWORD startError, readError;
    } cases[] = {
        // the window's rows 1 to 4 of 8: the start seeks line 1, a bottom-up
        // band line 3, interlaced row 2 is line 2
        {"seek at the start", HIFFL_ORDER_TOP_DOWN, 1, -1, encode(73, 0x801D), 0},
        {"read", HIFFL_ORDER_TOP_DOWN, -1, 4, 0, encode(112, 0x801E)},
        {"seek of a bottom-up band", HIFFL_ORDER_BOTTOM_UP, 3, -1, 0, encode(112, 0x801D, 0)},
        {"seek of an interlaced line", HIFFL_ORDER_INTERLACED, 2, -1, 0, encode(112, 0x801D, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFile f(1, 8, 4, 8, 4);
        f.head.lineOrder = c.order;
        f.head.failSeekAt = c.failSeekAt;
        f.head.failReadAt = c.failReadAt;
        ASSERT_EQ(open(f), 0u);
        ASSERT_EQ(window(0, 1, 4, 4, SSD_KIND_GREY, 8), 0u);
        ASSERT_EQ(start(), c.startError);
        std::vector<BYTE> lines;
        if (!c.startError) {
            EXPECT_EQ(read(&lines, 4, 4), c.readError);
        }
        // Must hold after a failed start as well as after a failed read.
        EXPECT_EQ(read(&lines, 4, 1), encode(74, 52)) << "the scan is over";
        // the file healed: the same context scans again
        f.head.failSeekAt = f.head.failReadAt = -1;
        f.write(path_);
        // Neither the open nor the window is sent again, so this start works from what the context
        // kept through the failure.
        ASSERT_EQ(start(), 0u);
        EXPECT_EQ(read(&lines, 4, 4), 0u);
        SSD_BLOCK close = block<SSD_BLOCK>(SSD_CLOSE);
        ASSERT_EQ(send(&close), 0u);
    }
}

} // namespace
