// The transfers as the source runs them, against a stand-in for the
// interface: the native DIB it assembles, memory transfers in both forms,
// the file transfer, and strips it must refuse.
#include "ds_fake_fixture.h"

namespace {

using namespace dstest;

TEST_F(Triplets, NativeTransferAssemblesTheDib)
{
    const std::string bmp = tmp_.file("native.bmp");
    const vlstest::ChildResult r = app("open enable:0 info native:" + bmp + " end close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("open"), "open rc=0") << r.out;
    EXPECT_EQ(line("event"), "event xferready") << r.out;
    EXPECT_EQ(line("native"), "native rc=6 bytes=15040 width=100 height=50 bits=24 xppm=11811") << r.out;
    EXPECT_EQ(line("end"), "end rc=0 count=0") << r.out;
    const std::vector<unsigned char> dib = dib_of(bmp);
    ASSERT_EQ(dib.size(), 15040u);
    const std::vector<unsigned char> rows(dib.begin() + 40, dib.end());
    EXPECT_TRUE(rows == expected_rows(24, true));
    // the strips came in the transfer state, one description first
    EXPECT_EQ(logged("trip dg=2 dat=257").size(), 2u); // the application's and the transfer's own
    for (const std::string& s : logged("strip"))
        EXPECT_NE(s.find("state=700"), std::string::npos) << s;
}

TEST_F(Triplets, NativeColourTables)
{
    struct Case {
        const char* mode;
        DWORD bpp, colours;
        std::vector<BYTE> entries; // blue, green, red of entries 0, 1 and the last
    };
    const Case cases[] = {
        {"bw", 1, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255}},
        {"grey4", 4, 16, {0, 0, 0, 0x11, 0x11, 0x11, 0xFF, 0xFF, 0xFF}},
        {"grey8", 8, 256, {0, 0, 0, 1, 1, 1, 255, 255, 255}},
        // the palette's element e holds index 255 - e and channels e, e / 2, e / 4
        {"palette", 8, 256, {255 / 4, 255 / 2, 255, 254 / 4, 254 / 2, 254, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        use(c.mode);
        const std::string bmp = tmp_.file(std::string(c.mode) + ".bmp");
        const vlstest::ChildResult r = app("open enable:0 native:" + bmp + " end close");
        ASSERT_EQ(line("native").rfind("native rc=6", 0), 0u) << r.out;
        const std::vector<unsigned char> dib = dib_of(bmp);
        const DWORD row = (kWidth * c.bpp + 31) / 32 * 4;
        ASSERT_EQ(dib.size(), 40 + c.colours * 4 + row * kHeight);
        const DWORD last = c.colours - 1;
        const BYTE got[] = {dib[40], dib[41], dib[42], dib[44], dib[45], dib[46],
                            dib[40 + last * 4], dib[41 + last * 4], dib[42 + last * 4]};
        EXPECT_EQ(std::vector<BYTE>(got, got + 9), c.entries);
        const std::vector<unsigned char> rows(dib.begin() + 40 + c.colours * 4, dib.end());
        EXPECT_TRUE(rows == expected_rows(c.bpp, false));
        EXPECT_EQ(logged("trip dg=2 dat=266").size(), std::strcmp(c.mode, "palette") == 0 ? 1u : 0u);
    }
}

TEST_F(Triplets, MemoryTransferInBothForms)
{
    const std::string ptr = tmp_.file("mem.raw"), handle = tmp_.file("memh.raw");
    const vlstest::ChildResult r = app("open set1:0x103:4:2 enable:0 mem:1000:" + ptr + " end enable:0 memh:2000:" + handle +
                                       " end close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("mem "), "mem rc=6 strips=17 bpr=300 rows=50") << r.out << log_text();
    EXPECT_EQ(line("memh"), "memh rc=6 strips=9 bpr=300 rows=50") << r.out;
    std::vector<unsigned char> page(300 * kHeight);
    for (DWORD y = 0; y < kHeight; ++y)
        for (DWORD i = 0; i < 300; ++i)
            page[y * 300 + i] = page_byte(y, i);
    EXPECT_TRUE(vlstest::read_file(ptr) == page);
    EXPECT_TRUE(vlstest::read_file(handle) == page);
}

TEST_F(Triplets, FileTransferAndTheMechanism)
{
    const vlstest::ChildResult r =
        app("open enable:0 mem:: end set1:0x103:4:1 enable:0 native file:TWAINOUT.BMP end close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    // a transfer of another mechanism than the negotiated one is out of sequence
    EXPECT_EQ(line("mem "), "mem rc=1 cc=11 strips=0 bpr=0 rows=0") << r.out;
    EXPECT_EQ(line("native"), "native rc=1 cc=11") << r.out;
    EXPECT_EQ(line("file"), "file rc=6") << r.out;
    EXPECT_EQ(logged("req 6").size(), 1u);
}

TEST_F(Triplets, CancelledPaperWaitEndsTheFileTransferAtOnce)
{
    use("cancelwait");
    const vlstest::ChildResult r = app("open set1:0x103:4:1 enable:0 file end close");
    EXPECT_EQ(line("file"), "file rc=3") << r.out;
    EXPECT_EQ(logged("req 6").size(), 1u); // the user is asked once
    EXPECT_TRUE(logged("trip dg=2 dat=261").empty());
}

TEST_F(Triplets, StripsThatCannotBeRightAreRefused)
{
    struct Case {
        const char* mode;
        const char* steps;
        const char* answer;
    };
    const Case cases[] = {
        {"overwrite", "open enable:0 native end close", "native rc=1 cc=5"},
        {"zerorows", "open enable:0 native end close", "native rc=1 cc=5"},
        {"short", "open enable:0 native end close", "native rc=1 cc=5"},
        {"overwrite", "open set1:0x103:4:2 enable:0 mem:1000 end close", "mem rc=1 cc=5 strips=0 bpr=0 rows=0"},
        // a buffer shorter than one row is refused before anything is read
        {"", "open set1:0x103:4:2 enable:0 mem:100 end close", "mem rc=1 cc=10 strips=0 bpr=0 rows=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.steps);
        use(c.mode);
        const vlstest::ChildResult r = app(c.steps, 20000);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(line(c.answer[0] == 'n' ? "native" : "mem "), c.answer) << r.out;
    }
    // a preferred size below one row still gives the whole page
    use("smallpref");
    const vlstest::ChildResult r = app("open enable:0 native end close");
    EXPECT_EQ(line("native").rfind("native rc=6 bytes=15040", 0), 0u) << r.out;
}

TEST_F(Triplets, EnabledWithTheInterface)
{
    use("scanatonce");
    const vlstest::ChildResult r = app("open enable:1 wait:5000 native disable close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("enable"), "enable rc=0") << r.out;
    EXPECT_EQ(line("event"), "event xferready") << r.out;
    EXPECT_EQ(line("native").rfind("native rc=6 bytes=15040", 0), 0u) << r.out;
    EXPECT_EQ(logged("createui").size(), 1u);
    EXPECT_EQ(logged("req 1").size(), 1u); // closing tells the interface
    EXPECT_EQ(logged("stop").size(), 1u);
}

} // namespace
