// The whole road: our TWAIN application, Wine's source manager, the source,
// the scanning interface, the TWAIN manager, the operation manager and the
// scripted test driver's page of 104 x 50 colour pixels at 75 dpi, of which
// the application takes 100 x 50.
#include "ds_fixture.h"
#include "test_driver.h"

namespace {

using namespace dstest;

constexpr DWORD kWidth = 100, kHeight = 50, kRow = kWidth * 3;

// the application's frame, in pixels
const std::string kWholePage = "set1:0x102:4:5 layout:set:0:0:100:50 set1:0x102:4:0";

// equal, or where the first difference lies
::testing::AssertionResult same_page(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " bytes for " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "row " << i / kRow << " byte " << i % kRow << ": " << int(got[i])
                                                 << " for " << int(want[i]);
    return ::testing::AssertionSuccess();
}

class Road : public Source {
protected:
    void SetUp() override
    {
        Source::SetUp();
        drv_.image(kWidth + 4, kHeight, 75);
    }
    // the page as the driver delivers it, top row first
    static std::vector<unsigned char> page()
    {
        std::vector<unsigned char> p(kRow * kHeight);
        for (DWORD y = 0; y < kHeight; ++y)
            for (DWORD i = 0; i < kRow; ++i)
                p[y * kRow + i] = vlstest::TestDriver::pattern(y, i);
        return p;
    }
    // the rows of a 24-bit DIB (bottom-up, BGR) turned back into the page's order
    static std::vector<unsigned char> rows_of_dib(const std::vector<unsigned char>& dib, size_t offset)
    {
        std::vector<unsigned char> p(kRow * kHeight);
        if (dib.size() < offset + p.size())
            return {};
        for (DWORD y = 0; y < kHeight; ++y) {
            const unsigned char* src = dib.data() + offset + (kHeight - 1 - y) * kRow;
            for (DWORD x = 0; x < kWidth; ++x) {
                p[y * kRow + 3 * x] = src[3 * x + 2];
                p[y * kRow + 3 * x + 1] = src[3 * x + 1];
                p[y * kRow + 3 * x + 2] = src[3 * x];
            }
        }
        return p;
    }
    vlstest::TestDriver drv_;
};

TEST_F(Road, NativeMemoryAndFileTransfersGiveThePage)
{
    const std::string native = tmp_.file("native.bmp"), mem = tmp_.file("mem.raw"), memh = tmp_.file("memh.raw"),
                      file = tmp_.file("file.bmp");
    const vlstest::ChildResult r = app("open " + kWholePage + " enable:0 info native:" + native + " end set1:0x103:4:2 enable:0 mem:3000:" +
                                       mem + " end enable:0 memh:4000:" + memh + " end set1:0x103:4:1 enable:0 file:" +
                                       file + " end close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("info"), "info rc=0 xres=75.00 yres=75.00 width=100 length=50 spp=3 bps=8 bpp=24 planar=0 type=2 comp=0")
        << r.out;
    EXPECT_EQ(line("native"), "native rc=6 bytes=15040 width=100 height=50 bits=24 xppm=2952") << r.out;
    EXPECT_EQ(line("mem "), "mem rc=6 strips=5 bpr=300 rows=50") << r.out;
    EXPECT_EQ(line("memh"), "memh rc=6 strips=4 bpr=300 rows=50") << r.out;
    EXPECT_EQ(line("setupfile"), "setupfile rc=0") << r.out;
    EXPECT_EQ(line("file"), "file rc=6") << r.out;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(line("end", i), "end rc=0 count=0") << r.out;
    EXPECT_TRUE(vlstest::boxes_of(r.pid).empty());

    const std::vector<unsigned char> want = page();
    const std::vector<unsigned char> dib = vlstest::read_file(native);
    ASSERT_EQ(dib.size(), sizeof(BITMAPFILEHEADER) + 15040u);
    EXPECT_TRUE(same_page(rows_of_dib(dib, sizeof(BITMAPFILEHEADER) + 40), want)) << "native";
    EXPECT_TRUE(same_page(vlstest::read_file(mem), want)) << "memory";
    EXPECT_TRUE(same_page(vlstest::read_file(memh), want)) << "memory, handle form";
    const std::vector<unsigned char> bmp = vlstest::read_file(file);
    ASSERT_GE(bmp.size(), 54u + 15000u);
    DWORD offBits = 0;
    std::memcpy(&offBits, bmp.data() + 10, 4);
    EXPECT_TRUE(same_page(rows_of_dib(bmp, offBits), want)) << "file";
}

} // namespace
