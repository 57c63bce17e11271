// The whole road: our TWAIN application, Wine's source manager, the source,
// the scanning interface, the TWAIN manager, the operation manager and the
// scripted test driver's page of 104 x 50 colour pixels at 75 dpi, of which
// the application takes 100 x 50.
#include "ds_fixture.h"
#include "test_driver.h"
#include "ui_driver.h"

namespace {

using namespace dstest;

// The frame the application takes, in pixels, and its bytes per row at three bytes a pixel. A row
// is 300 bytes, already a multiple of 4, so a 24-bit DIB row carries no padding and the same kRow
// serves raw strips and DIB rows. A width such as 75 would need a separate padded row size in
// rows_of_dib.
constexpr DWORD kWidth = 100, kHeight = 50, kRow = kWidth * 3;

// the application's frame, in pixels
const std::string kWholePage = "set1:0x102:4:5 layout:set:0:0:100:50 set1:0x102:4:0";

// equal, or where the first difference lies
::testing::AssertionResult same_page(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want)
{
    // The lengths are compared first, so the loop can index both vectors by got's size. An empty
    // result from rows_of_dib ends here as "0 bytes for 15000".
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " bytes for " << want.size();
    // Stops at the first difference, so a shifted page gives one message and not thousands. The
    // index is split by kRow: byte 301 is reported as row 1 byte 1, which is the green of that
    // row's first pixel.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "row " << i / kRow << " byte " << i % kRow << ": " << int(got[i])
                                                 << " for " << int(want[i]);
    return ::testing::AssertionSuccess();
}

// Fixture for the tests that run against the scripted driver. It supplies the expected page and a
// way to bring a bottom-up DIB into the same layout, so that every transfer form is compared with
// one reference.
class Road : public Source {
protected:
    void SetUp() override
    {
        Source::SetUp();
        // The image is four pixels wider than the frame, so a transfer that ignored the layout
        // would give rows of 312 bytes instead of 300.
        drv_.image(kWidth + 4, kHeight, 75);
    }
    // the page as the driver delivers it, top row first
    static std::vector<unsigned char> page()
    {
        std::vector<unsigned char> p(kRow * kHeight);
        // The second argument of pattern is the byte's place in the row, 0 to 299, not the pixel's
        // column. The driver's rows are longer, and only their first kRow bytes are expected.
        for (DWORD y = 0; y < kHeight; ++y)
            for (DWORD i = 0; i < kRow; ++i)
                p[y * kRow + i] = vlstest::TestDriver::pattern(y, i);
        return p;
    }
    // the rows of a 24-bit DIB (bottom-up, BGR) turned back into the page's order
    static std::vector<unsigned char> rows_of_dib(const std::vector<unsigned char>& dib, size_t offset)
    {
        std::vector<unsigned char> p(kRow * kHeight);
        // A file too short for the whole frame gives an empty vector instead of a read past its
        // end; same_page then reports the length.
        if (dib.size() < offset + p.size())
            return {};
        for (DWORD y = 0; y < kHeight; ++y) {
            // The last row is stored first: page row 0 is read from stored row 49, at offset +
            // 14700.
            const unsigned char* src = dib.data() + offset + (kHeight - 1 - y) * kRow;
            for (DWORD x = 0; x < kWidth; ++x) {
                // Red is the third byte of a stored pixel and the first of a page pixel, so bytes
                // 0 and 2 change places and green stays.
                p[y * kRow + 3 * x] = src[3 * x + 2];
                p[y * kRow + 3 * x + 1] = src[3 * x + 1];
                p[y * kRow + 3 * x + 2] = src[3 * x];
            }
        }
        return p;
    }
    vlstest::TestDriver drv_;
};

// Runs native, memory, handle memory and file transfers in a single session. Each mechanism is set
// between an end and the next enable, because the source refuses capability changes while a
// transfer is ready. The layout is set once and has to hold for all four.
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
    // The 15040 bytes are a 40-byte header and 50 rows of 300. 75 dpi is 2952.75 pixels per metre,
    // cut to 2952.
    EXPECT_EQ(line("native"), "native rc=6 bytes=15040 width=100 height=50 bits=24 xppm=2952") << r.out;
    // A buffer of 3000 bytes holds 10 rows, so 50 rows take 5 strips. The space in the key keeps
    // the memh line from matching.
    EXPECT_EQ(line("mem "), "mem rc=6 strips=5 bpr=300 rows=50") << r.out;
    // Only 13 whole rows of 300 fit in 4000 bytes, so the strips are 13, 13, 13 and 11 rows.
    EXPECT_EQ(line("memh"), "memh rc=6 strips=4 bpr=300 rows=50") << r.out;
    EXPECT_EQ(line("setupfile"), "setupfile rc=0") << r.out;
    EXPECT_EQ(line("file"), "file rc=6") << r.out;
    // One end line for each of the four transfers. A count of 0 means no page is pending, which
    // lets the next enable start afresh.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(line("end", i), "end rc=0 count=0") << r.out;
    EXPECT_TRUE(boxes().empty());

    const std::vector<unsigned char> want = page();
    const std::vector<unsigned char> dib = vlstest::read_file(native);
    ASSERT_EQ(dib.size(), sizeof(BITMAPFILEHEADER) + 15040u);
    // The pixels start after the file header and the 40-byte info header, since a 24-bit DIB has
    // no colour table here.
    EXPECT_TRUE(same_page(rows_of_dib(dib, sizeof(BITMAPFILEHEADER) + 40), want)) << "native";
    EXPECT_TRUE(same_page(vlstest::read_file(mem), want)) << "memory";
    EXPECT_TRUE(same_page(vlstest::read_file(memh), want)) << "memory, handle form";
    const std::vector<unsigned char> bmp = vlstest::read_file(file);
    ASSERT_GE(bmp.size(), 54u + 15000u);
    DWORD offBits = 0;
    // The offset of the pixels stands at byte 10 of a BMP file. It is copied out because that
    // address need not be aligned for a DWORD.
    std::memcpy(&offBits, bmp.data() + 10, 4);
    EXPECT_TRUE(same_page(rows_of_dib(bmp, offBits), want)) << "file";
}

// Every capability the source negotiates: a value set and read back, and a
// value refused with its condition code; all in one session.
TEST_F(Road, CapabilityTable)
{
    struct Step {
        std::string step, answer; // the application's step and the start of its line
    };
    // The order of the rows matters, since each step sees the state left by those before it: 150
    // set through 0x1118 is read back through 0x1119, and the range of 0x1103 shows the -20 set
    // just above it. Set lines print the capability in decimal, cap lines in hex. An answer ending
    // in "one=" leaves the value open. Code 10 is a bad value, 11 a sequence error, 6 an
    // unsupported capability.
    const std::vector<Step> table = {
        // transfers, pixels and units
        {"set1:0x1:1:5", "set1 1 rc=0"},
        {"cap:getcur:0x1", "cap getcur 0x1 rc=0 size=1024 type=1 one=5"},
        {"set1:0x1:1:0", "set1 1 rc=1 cc=10"},
        {"cap:reset:0x1", "cap reset 0x1 rc=0 size=1024 type=1 one=-1"},
        {"set1:0x100:4:0", "set1 256 rc=0"},
        {"cap:get:0x100", "cap get 0x100 rc=0 size=1024 type=4 one=0"},
        {"set1:0x100:4:1", "set1 256 rc=1 cc=10"},
        {"cap:get:0x101", "cap get 0x101 rc=0 size=1024 type=4 enum=2/2:0,1,2"},
        {"set1:0x101:4:1", "set1 257 rc=0"},
        {"cap:getcur:0x101", "cap getcur 0x101 rc=0 size=1024 type=4 one=1"},
        {"set1:0x101:4:5", "set1 257 rc=1 cc=10"},
        {"cap:reset:0x101", "cap reset 0x101 rc=0 size=1024 type=4 one=2"},
        {"set1:0x102:4:1", "set1 258 rc=0"},
        {"cap:getcur:0x102", "cap getcur 0x102 rc=0 size=1024 type=4 one=1"},
        {"set1:0x102:4:3", "set1 258 rc=1 cc=10"},
        {"cap:reset:0x102", "cap reset 0x102 rc=0 size=1024 type=4 one=0"},
        {"set1:0x103:4:2", "set1 259 rc=0"},
        {"cap:getcur:0x103", "cap getcur 0x103 rc=0 size=1024 type=4 one=2"},
        {"set1:0x103:4:3", "set1 259 rc=1 cc=10"},
        {"cap:reset:0x103", "cap reset 0x103 rc=0 size=1024 type=4 one=0"},
        {"set1:0x1122:4:3", "set1 4386 rc=0"},
        {"cap:getcur:0x1122", "cap getcur 0x1122 rc=0 size=1024 type=4 one=3"},
        {"set1:0x1122:4:0", "set1 4386 rc=1 cc=10"},
        {"set1:0x110c:4:2", "set1 4364 rc=0"},
        {"cap:getcur:0x110c", "cap getcur 0x110c rc=0 size=1024 type=4 one=2"},
        {"set1:0x110c:4:0", "set1 4364 rc=1 cc=10"},
        {"set1:0x111c:4:1", "set1 4380 rc=0"}, // the first bit of a byte is its highest
        {"set1:0x111c:4:0", "set1 4380 rc=1 cc=10"},
        {"set1:0x111f:4:0", "set1 4383 rc=0"},
        {"set1:0x111f:4:1", "set1 4383 rc=1 cc=10"},
        {"set1:0x1120:4:0", "set1 4384 rc=0"},
        {"set1:0x1120:4:1", "set1 4384 rc=1 cc=10"},
        // image adjustments
        {"set1:0x1101:7:20", "set1 4353 rc=0"},
        {"cap:getcur:0x1101", "cap getcur 0x1101 rc=0 size=1024 type=7 one=20.0000"},
        {"set1:0x1101:7:51", "set1 4353 rc=1 cc=10"},
        {"setrange:0x1101:-60:50:0", "setrange 4353 rc=1 cc=10"},
        {"set1:0x1103:7:-20", "set1 4355 rc=0"},
        {"cap:get:0x1103", "cap get 0x1103 rc=0 size=1024 type=7 range=-50.0000..50.0000/1.0000:0.0000,-20.0000"},
        {"set1:0x1103:7:-51", "set1 4355 rc=1 cc=10"},
        {"set1:0x1123:7:100", "set1 4387 rc=0"},
        {"cap:getcur:0x1123", "cap getcur 0x1123 rc=0 size=1024 type=7 one=100.0000"},
        {"set1:0x1123:7:0", "set1 4387 rc=1 cc=10"},
        {"set1:0x1123:7:300", "set1 4387 rc=1 cc=10"},
        {"set1:0x1108:7:2", "set1 4360 rc=0"},
        {"cap:getcur:0x1108", "cap getcur 0x1108 rc=0 size=1024 type=7 one=2.0000"},
        {"setenum:0x1108:0:1", "setenum 4360 rc=1 cc=10"},
        {"set1:0x1100:6:0", "set1 4352 rc=0"},
        {"cap:getcur:0x1100", "cap getcur 0x1100 rc=0 size=1024 type=6 one=0"},
        // resolution, common to both axes
        {"set1:0x1118:7:150", "set1 4376 rc=0"},
        {"cap:getcur:0x1119", "cap getcur 0x1119 rc=0 size=1024 type=7 one=150.0000"},
        {"set1:0x1118:7:2000", "set1 4376 rc=1 cc=10"},
        {"set1:0x1119:7:10", "set1 4377 rc=1 cc=10"},
        {"cap:reset:0x1118", "cap reset 0x1118 rc=0 size=1024 type=7 one=75.0000"},
        {"cap:get:0x1116", "cap get 0x1116 rc=0 size=1024 type=7 one="},
        {"set1:0x1116:7:300", "set1 4374 rc=1 cc=10"},
        {"cap:get:0x1117", "cap get 0x1117 rc=0 size=1024 type=7 one="},
        {"cap:get:0x1111", "cap get 0x1111 rc=0 size=1024 type=7 one="},
        {"set1:0x1111:7:1", "set1 4369 rc=1 cc=10"},
        {"cap:get:0x1112", "cap get 0x1112 rc=0 size=1024 type=7 one="},
        {"cap:get:0x112b", "cap get 0x112b rc=0 size=1024 type=4 enum=2/2:1,8,24"},
        {"set1:0x112b:4:8", "set1 4395 rc=1 cc=10"},
        // the feeder, the lists and the fixed ones
        {"set1:0x1002:6:1", "set1 4098 rc=0"},
        {"cap:getcur:0x1002", "cap getcur 0x1002 rc=0 size=1024 type=6 one="},
        {"set1:0x1007:6:1", "set1 4103 rc=0"},
        {"cap:get:0x1003", "cap get 0x1003 rc=1 cc=11"},
        {"cap:get:0x1005", "cap get 0x1005 rc=0 size=1024 type=4 array=4102,4101,4360,4384,256,4370,4369,258,"
                           "4103,4098,4099,4352,4353,4355,4395,4380,4383,257,4387,4374,4375,4376,4377,1,259,4110,"
                           "4364,4386"},
        {"set1:0x1005:4:1", "set1 4101 rc=1 cc=10"},
        {"cap:get:0x1006", "cap get 0x1006 rc=0 size=1024 type=4 array=4098,4099,4103"},
        {"cap:get:0x100e", "cap get 0x100e rc=0 size=1024 type=6 one=1"},
        {"set1:0x100e:6:0", "set1 4110 rc=1 cc=10"},
        {"cap:get:0x1110", "cap get 0x1110 rc=1 cc=6"},
    };
    std::string steps = "open";
    for (const Step& s : table)
        steps += " " + s.step;
    steps += " close";
    const vlstest::ChildResult r = app(steps);
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    std::istringstream out(r.out);
    std::vector<std::string> lines;
    // Keeps the lines that answer table steps. "set" also covers setrange and setenum, while the
    // lines of open and close are dropped.
    for (std::string l; std::getline(out, l);)
        if (l.rfind("set", 0) == 0 || l.rfind("cap ", 0) == 0)
            lines.push_back(l);
    // Answers are paired with steps by index, so a missing or extra line must stop the test before
    // the loop, where it would shift every later pair or run past the end.
    ASSERT_EQ(lines.size(), table.size()) << r.out;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(lines[i].rfind(table[i].answer, 0), 0u) << table[i].step << " gave " << lines[i];
}

// Triplets out of their TWAIN state are refused with TWCC_SEQERROR, the
// condition is reported once, and the session goes on.
TEST_F(Road, OutOfStateTripletsAndStatus)
{
    // The status steps directly follow the refused info, so the first reads its condition and the
    // second finds it cleared. Later steps are refused on both sides of enable: native and end
    // come too early, set1, reset and the second layout too late. The last native shows that the
    // refused layout left the frame alone.
    const vlstest::ChildResult r = app("open !info status status native end layout:set:0:0:1:0.5 enable:0 "
                                       "set1:0x1118:7:150 cap:reset:0x101 layout:set:0:0:1:1 native end close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("info").rfind("info rc=1 xres", 0), 0u) << r.out;
    EXPECT_EQ(line("status"), "status rc=0 cc=11") << r.out;
    EXPECT_EQ(line("status", 1), "status rc=0 cc=0") << r.out;
    EXPECT_EQ(line("native"), "native rc=1 cc=11") << r.out;
    EXPECT_EQ(line("end"), "end rc=1 cc=11 count=61166") << r.out;
    EXPECT_EQ(line("layout set"), "layout set rc=0") << r.out;
    EXPECT_EQ(line("event"), "event xferready") << r.out;
    EXPECT_EQ(line("set1"), "set1 4376 rc=1 cc=11") << r.out;
    EXPECT_EQ(line("cap reset"), "cap reset 0x101 rc=1 cc=11") << r.out;
    EXPECT_EQ(line("layout set", 1), "layout set rc=1 cc=11") << r.out;
    // the frame of 1 x 0.5 inches at 75 dpi
    EXPECT_EQ(line("native", 1), "native rc=6 bytes=8476 width=75 height=37 bits=24 xppm=2952") << r.out;
    EXPECT_EQ(line("end", 1), "end rc=0 count=0") << r.out;
}

// Enabled with its user interface: the scanning window comes up in the
// application's process, and leaving it asks the application to close the
// source, which takes the window down.
TEST_F(Road, EnabledWithTheInterfaceWindow)
{
    // The application is started without waiting for its end, because the test has to work its
    // window while the wait step is still running.
    vlstest::Child child("twain_app.exe", "open enable:1 wait:30000 disable close");
    HWND window = vlstest::ui::find_window("VLPT_WCC_VELLOMAR", child.pid(), 30000);
    ASSERT_NE(window, nullptr);
    vlstest::ui::PictureOnFailure keep(window, "ds_enabled_window");
    EXPECT_TRUE(IsWindowVisible(window));
    // The command is posted, not sent, so the test does not block while the window handles it in
    // the other process.
    vlstest::ui::post_command(window, 40007); // Exit
    const vlstest::ChildResult r = child.finish(60000);
    // This run did not go through app(), so its output is stored by hand for the line() calls
    // below.
    last_ = r.out;
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("enable"), "enable rc=0") << r.out;
    EXPECT_EQ(line("event"), "event closedsreq") << r.out;
    EXPECT_EQ(line("disable"), "disable rc=0") << r.out;
    EXPECT_EQ(line("close"), "close rc=0") << r.out;
    EXPECT_FALSE(IsWindow(window));
}

} // namespace
