// One scanner for every process: the emulator's state and the port are
// shared between programs.
#include "pmg_testkit.h"

using kit::Emu;
using kit::Ini;
using kit::scanset;

namespace {

// Runs pmg_child.exe beside the test program to show that options, log and port ownership span
// processes. The settings file is written before a child starts, because the child opens the port
// with the same settings.
class ShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        emu.reset();
        ini.write(scanset("IFMODE=0\r\n"));
    }
    void TearDown() override { emu.reset(); }
    Emu emu;
    Ini ini;
};

TEST_F(ShareTest, AnotherProcessTalksToTheSameScanner)
{
    emu.setOption(VLXEMU_OPT_LOAD_DELAY, 1234);
    auto r = vlstest::run_child("pmg_child.exe", "option 2");
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("option 1234")) << r.out;

    // Removes earlier entries, so the two commands counted below both come from the child.
    emu.clearLog();
    r = vlstest::run_child("pmg_child.exe", "inquire");
    EXPECT_NE(std::string::npos, r.out.find("open 1 status 0606")) << r.out;
    auto cmds = emu.log(VLXEMU_LOG_COMMAND);
    ASSERT_EQ(2u, cmds.size()); // the probe and the inquiry
    EXPECT_EQ(0xFEu, cmds[1].code);
    // The log entry names the child's process, although it is read here.
    EXPECT_EQ(r.pid, cmds[1].pid);
}

TEST_F(ShareTest, PortHeldByOneProcessIsRefusedToAnother)
{
    int port = OpenPort("LPT1", 0);
    ASSERT_EQ(1, port);
    auto r = vlstest::run_child("pmg_child.exe", "open");
    EXPECT_NE(std::string::npos, r.out.find("open -3")) << r.out;
    // Releasing the port is all the second child needs to succeed; the emulator is not reset in
    // between.
    ClosePort(port);
    r = vlstest::run_child("pmg_child.exe", "open");
    EXPECT_NE(std::string::npos, r.out.find("open 1")) << r.out;
}

} // namespace
