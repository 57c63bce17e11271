// What the source itself does with the triplets, against a stand-in for
// the interface (fake_ui.cpp, a 100 x 50 page): the TWAIN states it checks,
// DAT_STATUS, the containers it makes, the response arrays, the native DIB
// it assembles, the memory transfers in both forms, the file transfer, and
// strips it must refuse.
#include <cstdlib>
#include <fstream>

#include "ds_fixture.h"

namespace {

using namespace dstest;

constexpr DWORD kWidth = 100, kHeight = 50;

BYTE page_byte(DWORD y, DWORD i) { return static_cast<BYTE>(i * 7 + y * 13 + (i * y >> 3)); }

class Triplets : public Source {
protected:
    void SetUp() override
    {
        Source::SetUp();
        if (HasFatalFailure())
            return;
        swap_ = std::make_unique<InterfaceSwap>(location_, vlstest::exe_dir() + "\\DSFAKEUI.DLL");
        log_ = tmp_.file("fake.log");
        SetEnvironmentVariableA("DSFAKE_LOG", log_.c_str());
        use("");
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("DSFAKE_LOG", nullptr);
        SetEnvironmentVariableA("DSFAKE_MODE", nullptr);
        swap_.reset();
        Source::TearDown();
    }
    void use(const char* mode)
    {
        SetEnvironmentVariableA("DSFAKE_MODE", mode);
        DeleteFileA(log_.c_str());
    }
    // the stand-in's log lines that start with `start`
    std::vector<std::string> logged(const std::string& start) const
    {
        std::vector<std::string> found;
        std::ifstream in(log_);
        std::string l;
        while (std::getline(in, l))
            if (l.compare(0, start.size(), start) == 0)
                found.push_back(l);
        return found;
    }
    std::string log_text() const
    {
        const std::vector<unsigned char> b = vlstest::read_file(log_);
        return std::string(b.begin(), b.end());
    }
    std::vector<unsigned char> dib_of(const std::string& bmp) const
    {
        std::vector<unsigned char> f = vlstest::read_file(bmp);
        if (f.size() < sizeof(BITMAPFILEHEADER))
            return {};
        return std::vector<unsigned char>(f.begin() + sizeof(BITMAPFILEHEADER), f.end());
    }

    std::unique_ptr<InterfaceSwap> swap_;
    std::string log_;
};

// rows of the page as a DIB stores them: bottom-up, padded, RGB as BGR
std::vector<unsigned char> expected_rows(DWORD bpp, bool rgb)
{
    const DWORD row = (kWidth * bpp + 31) / 32 * 4;
    std::vector<unsigned char> out(row * kHeight);
    for (DWORD y = 0; y < kHeight; ++y) {
        unsigned char* dst = out.data() + (kHeight - 1 - y) * row;
        for (DWORD i = 0; i < row; ++i)
            dst[i] = page_byte(y, i);
        if (rgb)
            for (DWORD p = 0; p + 3 <= row; p += 3)
                std::swap(dst[p], dst[p + 2]);
    }
    return out;
}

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

TEST_F(Triplets, OutOfStateTripletsAreRefusedAndTheSessionGoesOn)
{
    const vlstest::ChildResult r =
        app("open info native mem:: end layout:set:0:0:1:1 set1:0x1118:4:300 cap:reset:0x1118 enable:0 "
            "set1:0x1118:4:300 cap:reset:0x1118 layout:set:0:0:1:1 native end close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    // state 4: no description, transfer or end of transfer yet
    EXPECT_EQ(line("info"), "info rc=1 cc=11 xres=0.00 yres=0.00 width=0 length=0 spp=0 bps=0 bpp=0 planar=0 type=0 comp=0");
    EXPECT_EQ(line("native"), "native rc=1 cc=11") << r.out;
    EXPECT_EQ(line("mem "), "mem rc=1 cc=11 strips=0 bpr=0 rows=0") << r.out;
    EXPECT_EQ(line("end"), "end rc=1 cc=11 count=61166") << r.out;
    EXPECT_EQ(line("layout set"), "layout set rc=0") << r.out;
    EXPECT_EQ(line("set1"), "set1 4376 rc=0") << r.out;
    EXPECT_EQ(line("cap reset").rfind("cap reset 0x1118 rc=0", 0), 0u) << r.out;
    // state 6: no more negotiation
    EXPECT_EQ(line("set1", 1), "set1 4376 rc=1 cc=11") << r.out;
    EXPECT_EQ(line("cap reset", 1), "cap reset 0x1118 rc=1 cc=11") << r.out;
    EXPECT_EQ(line("layout set", 1), "layout set rc=1 cc=11") << r.out;
    EXPECT_EQ(line("native", 1).rfind("native rc=6 bytes=15040", 0), 0u) << r.out;
    EXPECT_EQ(line("end", 1), "end rc=0 count=0") << r.out;
}

TEST_F(Triplets, StatusReportsAConditionOnce)
{
    const vlstest::ChildResult r = app("open !info status status cap:get:0x1118 status close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("status"), "status rc=0 cc=11") << r.out;
    EXPECT_EQ(line("status", 1), "status rc=0 cc=0") << r.out;
    // a success leaves no stale condition of the interface behind
    EXPECT_EQ(line("status", 2), "status rc=0 cc=0") << r.out;
}

TEST_F(Triplets, CapabilityContainers)
{
    const vlstest::ChildResult r = app("open cap:get:0x1118 cap:getcur:0x1101 cap:get:0x9999 set1:0x1101:4:7 close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    // a new 1024-byte block for the application, whatever the answer's size
    EXPECT_EQ(line("cap get 0x1118"), "cap get 0x1118 rc=0 size=1024 type=4 one=4376") << r.out;
    EXPECT_EQ(line("cap getcur"), "cap getcur 0x1101 rc=0 size=1024 type=4 one=4353") << r.out;
    EXPECT_EQ(line("cap get 0x9999"), "cap get 0x9999 rc=1 cc=6") << r.out;
    EXPECT_EQ(line("set1"), "set1 4353 rc=0") << r.out;
    // the interface got a zero-filled container of its own for each get
    const std::vector<std::string> gets = logged("capget");
    ASSERT_GE(gets.size(), 3u);
    for (const std::string& g : gets)
        EXPECT_NE(g.find("size=1024 zeroed=1"), std::string::npos) << g;
    const std::vector<std::string> sets = logged("capset 4353");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_NE(sets[0].find("item=7"), std::string::npos) << sets[0];
}

TEST_F(Triplets, ResponseArraysFollowTheDescription)
{
    struct Case {
        const char* mode;
        const char* steps;
        unsigned long bytes;
    };
    const Case cases[] = {
        {"", "open enable:0 raw:2:0x107:6 end close", 4},          // no description yet: one entry
        {"", "open enable:0 info raw:2:0x108:6 end close", 1024},  // 8 bits per sample
        {"grey4", "open enable:0 info raw:2:0x107:6 end close", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        use(c.mode);
        const vlstest::ChildResult r = app(c.steps);
        ASSERT_EQ(r.exitCode, 0u) << r.out;
        const std::vector<std::string> t = logged("trip dg=2 dat=26");
        ASSERT_EQ(t.size(), 1u) << r.out;
        EXPECT_NE(t[0].find("size=" + std::to_string(c.bytes)), std::string::npos) << t[0];
    }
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

TEST_F(Triplets, TransferGroupAndUnknownTriplets)
{
    const vlstest::ChildResult r = app("open raw:1:0x0a:6 raw:1:0x02:1 raw:2:0x109:1 raw:4:1:1 close");
    EXPECT_EQ(line("raw raw:1:0x0a"), "raw raw:1:0x0a:6 rc=0") << r.out;
    EXPECT_EQ(line("raw raw:1:0x02"), "raw raw:1:0x02:1 rc=1 cc=9") << r.out;
    EXPECT_EQ(line("raw raw:2:0x109"), "raw raw:2:0x109:1 rc=1 cc=9") << r.out;
}

} // namespace
