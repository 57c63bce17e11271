// What the source itself does with the triplets, against a stand-in for
// the interface: the TWAIN states it checks, DAT_STATUS, the containers it
// makes, the response arrays and the triplets it answers itself.
#include "ds_fake_fixture.h"

namespace {

using namespace dstest;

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
    const vlstest::ChildResult r = app("open cap:get:0x1118 cap:getcur:0x1101 cap:get:0x9999 set1:0x1101:4:7 setfreed:0x1101 close");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    // a new 1024-byte block for the application, whatever the answer's size
    EXPECT_EQ(line("cap get 0x1118"), "cap get 0x1118 rc=0 size=1024 type=4 one=4376") << r.out;
    EXPECT_EQ(line("cap getcur"), "cap getcur 0x1101 rc=0 size=1024 type=4 one=4353") << r.out;
    EXPECT_EQ(line("cap get 0x9999"), "cap get 0x9999 rc=1 cc=6") << r.out;
    EXPECT_EQ(line("set1"), "set1 4353 rc=0") << r.out;
    // a container that cannot be locked is refused, not read
    EXPECT_EQ(line("setfreed"), "setfreed rc=1 cc=10") << r.out;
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

TEST_F(Triplets, TransferGroupAndUnknownTriplets)
{
    const vlstest::ChildResult r = app("open raw:1:0x0a:6 raw:1:0x02:1 raw:2:0x109:1 raw:4:1:1 close");
    EXPECT_EQ(line("raw raw:1:0x0a"), "raw raw:1:0x0a:6 rc=0") << r.out;
    EXPECT_EQ(line("raw raw:1:0x02"), "raw raw:1:0x02:1 rc=1 cc=9") << r.out;
    EXPECT_EQ(line("raw raw:2:0x109"), "raw raw:2:0x109:1 rc=1 cc=9") << r.out;
}

} // namespace
