// Reads and writes: time-outs, partial transfers, the busy rule between a
// read and a write, lost links, and the requests on a handle of their own.
#include <thread>

#include "pmg_testkit.h"

using kit::Bytes;
using kit::cdb;
using kit::Emu;
using kit::exchange;
using kit::Ini;
using kit::scanset;

namespace {

// Checks reads and writes against an emulated scanner, comparing the bytes and counts the caller
// gets with the requests the driver logged. SetUp leaves the port closed, so a test that needs it
// calls open(), which also empties the log of the requests made while opening. The member port is
// shared with TearDown: a test that closes the port itself and loops sets it back to 0.
class IoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // emulator that did not load.
        ASSERT_TRUE(emu.ok());
        emu.reset();
        emu.setTray(tray.path().c_str());
        ini.write(scanset("IFMODE=0\r\n"));
    }
    void TearDown() override
    {
        if (port > 0)
            ClosePort(port);
        emu.reset();
    }
    // The settings must be on disk before OpenPort, because the transfer mode is chosen during the
    // open. The log is cleared last, so later checks see just the test's own traffic and not the
    // configuration and probe requests.
    void open(const char* settings = "IFMODE=0\r\n")
    {
        ini.write(scanset(settings));
        port = OpenPort("LPT1", 0);
        ASSERT_EQ(1, port);
        emu.clearLog();
    }
    // Sends FE 20 00 00 00 00 00 00 26 00 and, if the status is 06 06, reads the 38 bytes (0x26)
    // of answer.
    kit::Reply inquiry() { return exchange(port, cdb(0xFE, 0x20, 38), {}, 38); }

    Emu emu;
    Ini ini;
    vlstest::TempDir tray;
    int port = 0;
};

TEST_F(IoTest, ClosedPortsAreRefusedWithoutTouchingTheCount)
{
    unsigned char buf[4];
    // Ports 1 to 3 are valid numbers that are not open; 0, 4 and -1 lie outside the range. Both
    // kinds get the same answer.
    for (int p : {0, 1, 2, 3, 4, -1}) {
        // A marker value: it has to survive both calls, which shows that a refused port leaves the
        // caller's count unwritten.
        DWORD done = 0xDEAD;
        EXPECT_EQ(VLX_ERR_PORT, ReadPort(p, buf, 4, &done)) << p;
        EXPECT_EQ(0xDEADu, done);
        EXPECT_EQ(VLX_ERR_PORT, WritePort(p, buf, 4, &done)) << p;
        EXPECT_EQ(0xDEADu, done);
        EXPECT_EQ(VLX_IOMODE_CLOSED, GetVrnIOMode(p));
        EXPECT_EQ(0, SetPortTimeouts(p, 1, 1));
    }
    EXPECT_TRUE(emu.requests().empty());
}

// The arguments are checked before the driver is asked, so the log emptied by open() is still
// empty at the end.
TEST_F(IoTest, MissingBufferOrCountIsABadRequest)
{
    open();
    DWORD done = 0;
    unsigned char b[2];
    EXPECT_EQ(VLX_ERR_SETUP, ReadPort(port, nullptr, 2, &done));
    EXPECT_EQ(VLX_ERR_SETUP, WritePort(port, nullptr, 2, &done));
    EXPECT_EQ(VLX_ERR_SETUP, ReadPort(port, b, 2, nullptr));
    EXPECT_TRUE(emu.requests().empty());
}

TEST_F(IoTest, AnswersArriveInBothModesThroughPartialTransfers)
{
    for (const char* settings : {"IFMODE=0\r\n", "IFMODE=1\r\n"}) {
        SCOPED_TRACE(settings);
        // The limits are set before the open, so the probe has to cope with small pieces too. In
        // mode A the 10-byte command goes as 7 + 3, in mode C as 5 + 5.
        emu.setOption(VLXEMU_OPT_CHUNK_A, 7);
        emu.setOption(VLXEMU_OPT_CHUNK_C, 5);
        open(settings);
        kit::Reply r = inquiry();
        EXPECT_EQ(VLX_OK, r.writeResult);
        EXPECT_EQ(10u, r.written);
        EXPECT_EQ(0x0606u, r.status);
        ASSERT_EQ(38u, r.data.size());
        // Eight bytes of vendor, sixteen of product and four of version, 28 in all, start at
        // offset 8 of the answer.
        EXPECT_EQ(0, std::memcmp(&r.data[8], "MORVANE RQ-07294B       1.03", 28));
        bool modeA = GetVrnIOMode(port) == VLX_IOMODE_A;
        DWORD rd = modeA ? VLX_IOCTL_READ : VLX_IOCTL_READ_MODE_C;
        DWORD wr = modeA ? VLX_IOCTL_WRITE : VLX_IOCTL_WRITE_MODE_C;
        // The 10-byte write and the 38-byte read each took several requests.
        auto raw = emu.requests(false);
        EXPECT_GE(std::count(raw.begin(), raw.end(), wr), 2);
        // In mode A the 38 bytes take six reads (5 x 7 + 3) and the 2-byte status one more, which
        // gives 7. Mode C needs eight and one.
        EXPECT_GE(std::count(raw.begin(), raw.end(), rd), 7);
        // In mode C the status read and the answer read are neighbours in the log and fold into
        // one. In mode A each ReadPort is wrapped in its own begin and end of reverse transfer, so
        // the two stay apart.
        std::vector<DWORD> expected = {VLX_IOCTL_WRITE_MODE_C, VLX_IOCTL_READ_MODE_C};
        if (modeA)
            expected = {VLX_IOCTL_WRITE,       VLX_IOCTL_BEGIN_REVERSE, VLX_IOCTL_READ,       VLX_IOCTL_END_REVERSE,
                        VLX_IOCTL_BEGIN_REVERSE, VLX_IOCTL_READ,        VLX_IOCTL_END_REVERSE};
        EXPECT_EQ(expected, emu.requests());
        // Each request asked for what was still missing.
        DWORD left = 38;
        // The status read uses the same request code but asks for 2 bytes, so counting starts at
        // the first request for 38. In mode A the sizes asked for are then 38, 31, 24, 17, 10 and
        // 3.
        bool inAnswer = false;
        for (const auto& e : emu.log(VLXEMU_LOG_REQUEST)) {
            if (e.code != rd)
                continue;
            if (e.in[1] == 38)
                inAnswer = true;
            if (inAnswer) {
                EXPECT_EQ(left, e.in[1]);
                left -= e.extra[0];
            }
        }
        EXPECT_EQ(0u, left);
        ClosePort(port);
        // With port at 0, TearDown does not close it a second time if the next round fails to
        // open.
        port = 0;
        emu.reset();
        emu.setTray(tray.path().c_str());
    }
}

TEST_F(IoTest, ReadTimesOutWithTheBytesSoFar)
{
    open();
    // The first value is the read time-out in milliseconds, the second the write time-out.
    SetPortTimeouts(port, 150, 10000);
    unsigned char buf[8];
    // 99 must be replaced by 0: a time-out still reports how many bytes arrived.
    DWORD done = 99;
    DWORD t0 = GetTickCount();
    EXPECT_EQ(VLX_ERR_TIMEOUT, ReadPort(port, buf, sizeof buf, &done));
    DWORD spent = GetTickCount() - t0;
    EXPECT_EQ(0u, done);
    // The lower bound sits 10 ms under the 150 ms time-out because GetTickCount advances in coarse
    // steps.
    EXPECT_GE(spent, 140u);
    EXPECT_LT(spent, 2000u);

    // Two of the eight bytes come (the status of a command), then nothing.
    DWORD w = 0;
    Bytes c = cdb(0xEF, 0x20);
    ASSERT_EQ(VLX_OK, WritePort(port, c.data(), 10, &w));
    EXPECT_EQ(VLX_ERR_TIMEOUT, ReadPort(port, buf, sizeof buf, &done));
    EXPECT_EQ(2u, done);
    EXPECT_EQ(0x06, buf[0]);
    EXPECT_EQ(0x06, buf[1]);
}

TEST_F(IoTest, DriverCountBeyondTheRequestIsClamped)
{
    open();
    // The fault applies once, so it hits the status read and leaves the answer read alone. If the
    // inflated count got through, exchange() would not see exactly 2 bytes and would leave the
    // status at 0.
    emu.fault(VLXEMU_FAULT_OVERCOUNT, 0, 1, 500);
    kit::Reply r = exchange(port, cdb(0xFE, 0x20, 38), {}, 38);
    EXPECT_EQ(VLX_OK, r.readResult);
    // The status read was told 502 bytes came; it counts only the 2 it asked for.
    EXPECT_EQ(0x0606u, r.status);
    EXPECT_EQ(38u, r.data.size());
}

// A write that meets a running read reports success with a count of 0, so a caller has to look at
// the count to learn whether anything was sent.
TEST_F(IoTest, WriteDuringARunningReadReturnsAtOnceWithNothing)
{
    open();
    SetPortTimeouts(port, 1500, 10000);
    std::thread reader([&] {
        unsigned char buf[4];
        DWORD done = 0;
        ReadPort(port, buf, sizeof buf, &done);
    });
    // Gives the thread time to enter ReadPort. About 1200 ms of its 1500 ms time-out then remain,
    // so a write that waited for the read would clearly miss the 200 ms limit below.
    Sleep(300);
    Bytes c = cdb(0xFE, 0x20, 38);
    DWORD written = 77;
    DWORD t0 = GetTickCount();
    EXPECT_EQ(VLX_OK, WritePort(port, c.data(), 10, &written));
    EXPECT_LT(GetTickCount() - t0, 200u);
    EXPECT_EQ(0u, written);
    // The join comes before the log is examined, so the read has ended, and before the inquiry,
    // which would otherwise meet the same busy rule.
    reader.join();
    // Nothing of the write reached the driver.
    for (const auto& e : emu.log(VLXEMU_LOG_REQUEST))
        EXPECT_NE(DWORD(VLX_IOCTL_WRITE_MODE_C), e.code);
    // Afterwards the port works as before.
    EXPECT_EQ(0x0606u, inquiry().status);
}

TEST_F(IoTest, LostConnectionFailsClearlyAndTheNextOpenWorks)
{
    for (const char* settings : {"IFMODE=0\r\n", "IFMODE=1\r\n"}) {
        SCOPED_TRACE(settings);
        open(settings);
        // The link drops on the inquiry command itself: its write still succeeds and the loss
        // shows up in the read that follows.
        emu.fault(VLXEMU_FAULT_LOST, 0xFE);
        kit::Reply r = inquiry();
        EXPECT_EQ(VLX_OK, r.writeResult);
        EXPECT_EQ(VLX_ERR_REQUEST, r.readResult);
        EXPECT_EQ(0u, r.status);
        DWORD done = 0;
        Bytes c = cdb(0xF3, 0x20, 12);
        // The loss lasts beyond the first failed call. Writes keep failing until the port is
        // closed and opened again; the fault itself was used up by the first inquiry.
        EXPECT_EQ(VLX_ERR_REQUEST, WritePort(port, c.data(), 10, &done));
        ClosePort(port);
        port = OpenPort("LPT1", 0);
        ASSERT_EQ(1, port);
        EXPECT_EQ(0x0606u, inquiry().status);
        ClosePort(port);
        port = 0;
    }
}

TEST_F(IoTest, ScannerThatStopsAnsweringTimesOutAndTheNextOpenWorks)
{
    open();
    emu.fault(VLXEMU_FAULT_TIMEOUT, 0xFE);
    // Both time-outs are shortened, since the read and the later write each have to run into
    // theirs.
    SetPortTimeouts(port, 300, 300);
    kit::Reply r = inquiry();
    EXPECT_EQ(VLX_OK, r.writeResult);
    EXPECT_EQ(VLX_ERR_TIMEOUT, r.readResult);
    // A hung scanner takes nothing more either.
    DWORD done = 5;
    Bytes c = cdb(0xF3, 0x20, 12);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(VLX_ERR_TIMEOUT, WritePort(port, c.data(), 10, &done));
    EXPECT_LT(GetTickCount() - t0, 1000u);
    EXPECT_EQ(0u, done);
    ClosePort(port);
    port = OpenPort("LPT1", 0);
    ASSERT_EQ(1, port);
    EXPECT_EQ(0x0606u, inquiry().status);
}

// A mode A read consists of three requests (begin reverse, read, end reverse), and a failure in
// any of them has to surface as the same error as a failed write.
TEST_F(IoTest, FailedTransferRequestsGiveMinusEight)
{
    open("IFMODE=1\r\n");
    SetPortTimeouts(port, 100, 1000);
    struct {
        DWORD code;
        bool write;
    } cases[] = {{VLX_IOCTL_WRITE, true}, {VLX_IOCTL_BEGIN_REVERSE, false}, {VLX_IOCTL_READ, false},
                 {VLX_IOCTL_END_REVERSE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Bytes cancel = cdb(0xEF, 0x20);
        unsigned char buf[2];
        DWORD done = 0;
        if (!c.write) {
            // The command is sent before the fault is set, so it succeeds and leaves two status
            // bytes waiting for the read under test.
            ASSERT_EQ(VLX_OK, WritePort(port, cancel.data(), 10, &done)); // a status to read
        }
        emu.fault(VLXEMU_FAULT_REQUEST, c.code);
        short rc = c.write ? WritePort(port, cancel.data(), 10, &done) : ReadPort(port, buf, 2, &done);
        EXPECT_EQ(VLX_ERR_REQUEST, rc);
        emu.clearFaults();
        // When the begin or the read fails, the status bytes are still waiting and would be taken
        // for the next case's status. Where nothing is left, this call just runs into the 100 ms
        // time-out, so its result is ignored.
        ReadPort(port, buf, 2, &done); // drain what is left
    }
}

// These calls need no open port; the test works with base addresses throughout.
TEST_F(IoTest, DosPortQueryAndPassThrough)
{
    // Starting at 1 shows that the third value is really written as 0 for a port that does not
    // exist.
    WORD a = 1, b = 1, c = 1;
    EXPECT_EQ(VLX_OK, GetDosLptPort(&a, &b, &c, 0));
    EXPECT_EQ(0x378, a);
    EXPECT_EQ(0x278, b);
    EXPECT_EQ(0, c);
    auto log = emu.log(VLXEMU_LOG_REQUEST);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(DWORD(VLX_IOCTL_CONFIG), log[0].code);
    EXPECT_EQ(0u, log[0].extra[0]); // "find the ports"
    emu.fault(VLXEMU_FAULT_REQUEST, VLX_IOCTL_CONFIG);
    // A failed request is reported here as a setup error, not as the request error that ReadPort
    // and WritePort give.
    EXPECT_EQ(VLX_ERR_SETUP, GetDosLptPort(&a, &b, &c, 0));

    // PL_TIME1 is given, PL_TIME3 is empty and PL_TIME2 is absent, which covers a set value and
    // both ways of reaching a default.
    ini.write(scanset("") + "[PLOVSET]\r\nPL_TIME1=7\r\nPL_TIME3=\r\n");
    emu.clearLog();
    EXPECT_EQ(VLX_PLOV_DONE, Plov_Change(0x378));
    EXPECT_EQ(VLX_PLOV_REFUSED, Plov_Change(0x278));
    log = emu.log(VLXEMU_LOG_REQUEST);
    // The refused address was sent to the driver as well, so two entries are logged.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(DWORD(VLX_IOCTL_PLOV_CHANGE), log[0].code);
    EXPECT_EQ(1u, log[0].in[0]);
    // The times do not travel in the order of their names: PL_TIME1 is in slot 1, PL_TIME3 in slot
    // 3 and PL_TIME2 in slot 4.
    EXPECT_EQ(7u, log[0].in[1]);      // PL_TIME1
    EXPECT_EQ(20000u, log[0].in[3]);  // PL_TIME3, empty counts as missing
    EXPECT_EQ(10u, log[0].in[4]);     // PL_TIME2
    EXPECT_EQ(0x378u, log[0].extra[0]);

    EXPECT_EQ(VLX_PLOV_NO_PAPER, Plov_CheckPaper(0x378));
    auto sheet = kit::bmp(8, 8, 100, true, [](int, int) { return 200u; });
    // The tray is looked at on each check, so adding a file is enough to change the answer from no
    // paper to paper.
    vlstest::write_file(tray.file("a.bmp"), sheet);
    EXPECT_EQ(VLX_PLOV_PAPER, Plov_CheckPaper(0x378));
    EXPECT_EQ(VLX_PLOV_REFUSED, Plov_CheckPaper(0x3BC));
    emu.fault(VLXEMU_FAULT_REQUEST, VLX_IOCTL_PLOV_CHECK_PAPER);
    // A failed request and a refused address look the same to the caller.
    EXPECT_EQ(VLX_PLOV_REFUSED, Plov_CheckPaper(0x378));
}

} // namespace
