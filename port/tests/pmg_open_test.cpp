// Opening a port: settings variants and the transfer-mode choice, checked
// against the requests the port driver saw.
#include "pmg_testkit.h"

using kit::Emu;
using kit::Ini;
using kit::scanset;

namespace {

// Checks how OpenPort turns the settings file into a transfer mode and a series of driver
// requests. A test writes the settings, opens the port and compares the result with the emulator's
// log, often table row by table row. The fixture opens no port, so each test closes what it
// opened. The emulator is reset before each test, and again between rows where the log or a fault
// would carry over.
class OpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        emu.reset();
    }
    void TearDown() override { emu.reset(); }
    Emu emu;
    Ini ini;
};

// Short names keep the request lists in the tables readable. The DWORD base type lets them go
// straight into the vectors that are compared with the logged codes.
enum : DWORD {
    CFG = VLX_IOCTL_CONFIG,
    RST = VLX_IOCTL_RESET,
    TRM = VLX_IOCTL_TERMINATE,
    ACQ = VLX_IOCTL_ACQUIRE,
    ACQM = VLX_IOCTL_ACQUIRE_MACHINE,
    SET = VLX_IOCTL_SETUP,
    BREV = VLX_IOCTL_BEGIN_REVERSE,
    RD = VLX_IOCTL_READ,
    EREV = VLX_IOCTL_END_REVERSE,
    WR = VLX_IOCTL_WRITE,
    NEG = VLX_IOCTL_NEGOTIATE,
    RDC = VLX_IOCTL_READ_MODE_C,
    REL = VLX_IOCTL_RELEASE,
};

// The parts of an emulator fault that the mode table varies. An empty {} leaves kind at 0, which
// means no fault.
struct FaultSpec {
    DWORD kind, opcode, count;
    BYTE status;
};

struct ModeCase {
    const char* what;
    const char* settings; // [SCANSET] lines after MACHINE, DOSVMODE, VXDTIMER
    int openMode;
    DWORD flags1;         // flag word of LPT1 the driver reports
    FaultSpec fault;
    int result;           // OpenPort
    // Compared just when the open succeeds; rows that fail carry 0 as a filler.
    int ioMode;           // GetVrnIOMode after a successful open
    // An empty list means that the requests of this row are not compared.
    std::vector<DWORD> requests;
};

// The requests of an open up to the mode choice. SET follows a successful acquire, so the two rows
// where the acquire fails spell out their own list, ending in REL.
const std::vector<DWORD> kHead = {CFG, RST, TRM, ACQ, SET};
// The probe drains old bytes in mode A (BREV, RD, EREV), writes its command in mode A, negotiates
// mode C and reads the status there.
const std::vector<DWORD> kProbe = {BREV, RD, EREV, WR, NEG, RDC};

// Takes the first list by value, so the shared kHead and kProbe stay unchanged while the rows are
// built.
std::vector<DWORD> join(std::vector<DWORD> a, const std::vector<DWORD>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Falling back to mode A adds a TRM after the probe: 94 94 does so, while 15 15 and 14 14 keep
// mode C. IFMODE 2 repeats the negotiation, so two "not ready" faults give three NEG; IFMODE 4
// tries once and gives up with REL. IFMODE 3 and 5 refuse an unflagged port before any NEG. The
// lists are built from kHead and kProbe, which therefore have to be defined above this table.
const ModeCase kModeCases[] = {
    {"probe answered in mode C", "", 0, 1, {}, 1, VLX_IOMODE_C_FLAGGED, join(kHead, kProbe)},
    {"probe, unflagged port", "IFMODE=0\r\n", 0, 0, {}, 1, VLX_IOMODE_C, join(kHead, kProbe)},
    {"probe without mode C falls back to mode A", "", 0, 1, {VLXEMU_FAULT_NO_MODE_C, 0, 1, 0}, 1, VLX_IOMODE_A,
     join(join(kHead, kProbe), {TRM})},
    {"probe answered 15 15 keeps mode C", "", 0, 0, {VLXEMU_FAULT_REFUSE, 0xEC, 1, 0x15}, 1, VLX_IOMODE_C,
     join(kHead, kProbe)},
    {"probe answered 14 14 keeps mode C", "", 0, 0, {VLXEMU_FAULT_BUSY, 0xEC, 1, 0}, 1, VLX_IOMODE_C,
     join(kHead, kProbe)},
    {"probe answered 94 94 falls back", "", 0, 0, {VLXEMU_FAULT_REFUSE, 0xEC, 1, 0x94}, 1, VLX_IOMODE_A,
     join(join(kHead, kProbe), {TRM})},
    {"probe whose mode C never comes", "", 0, 0, {VLXEMU_FAULT_NOT_READY, 0, 0xFFFFFFFF, 0}, VLX_ERR_NEGOTIATE, 0,
     {}},
    {"IFMODE 1", "IFMODE=1\r\n", 0, 1, {}, 1, VLX_IOMODE_A, kHead},
    {"forced mode A", "IFMODE=2\r\n", VLX_OPEN_FORCE_A, 1, {}, 1, VLX_IOMODE_A, kHead},
    {"IFMODE 2 waits for the port", "IFMODE=2\r\n", 0, 0, {VLXEMU_FAULT_NOT_READY, 0, 2, 0}, 1, VLX_IOMODE_C,
     join(kHead, {NEG, NEG, NEG})},
    {"IFMODE 3 on a flagged port", "IFMODE=3\r\n", 0, 1, {}, 1, VLX_IOMODE_C_FLAGGED, join(kHead, {NEG})},
    {"IFMODE 3 on an unflagged port", "IFMODE=3\r\n", 0, 0, {}, VLX_ERR_FLAG, 0, join(kHead, {REL})},
    {"IFMODE 4 negotiates once", "IFMODE=4\r\n", 0, 0, {VLXEMU_FAULT_NOT_READY, 0, 1, 0}, VLX_ERR_NEGOTIATE, 0,
     join(kHead, {NEG, REL})},
    {"IFMODE 4", "IFMODE=4\r\n", 0, 0, {}, 1, VLX_IOMODE_C, join(kHead, {NEG})},
    {"IFMODE 5 on an unflagged port", "IFMODE=5\r\n", 0, 0, {}, VLX_ERR_FLAG, 0, join(kHead, {REL})},
    {"unknown IFMODE probes", "IFMODE=9\r\n", 0, 0, {}, 1, VLX_IOMODE_C, join(kHead, kProbe)},
    {"acquire refused", "IFMODE=1\r\n", 0, 0, {VLXEMU_FAULT_ACQUIRE, 0, 1, 0}, VLX_ERR_ACQUIRE, 0,
     {CFG, RST, TRM, ACQ, REL}},
    {"acquire request fails", "IFMODE=1\r\n", 0, 0, {VLXEMU_FAULT_REQUEST, ACQ, 1, 0}, VLX_ERR_REQUEST, 0,
     {CFG, RST, TRM, ACQ, REL}},
};

TEST_F(OpenTest, ModeChoiceFollowsSettingsAndScanner)
{
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(c.what);
        // Drops the options, log and unused faults of the previous row. It has to come before
        // setOption and addFault, or it would undo them.
        emu.reset();
        emu.setOption(VLXEMU_OPT_FLAGS1, c.flags1);
        if (c.fault.kind) {
            // Filled by hand because Emu::fault() sets the last field, the status, to 0, while
            // some rows need 0x15 or 0x94 there.
            VLXEMU_FAULT f{c.fault.kind, c.fault.opcode, 0, 0, c.fault.count, 0, 0, 0, 0, c.fault.status};
            ASSERT_TRUE(emu.addFault(&f));
        }
        ini.write(scanset(c.settings));
        int port = OpenPort("LPT1", c.openMode);
        EXPECT_EQ(c.result, port);
        // Positive results are port numbers; errors are not, and must not be passed on to
        // GetVrnIOMode or ClosePort.
        if (port > 0) {
            EXPECT_EQ(c.ioMode, GetVrnIOMode(port));
        }
        if (!c.requests.empty()) {
            EXPECT_EQ(c.requests, emu.requests());
        }
        if (port > 0) {
            ClosePort(port);
            EXPECT_EQ(VLX_IOMODE_CLOSED, GetVrnIOMode(port));
        }
    }
}

TEST_F(OpenTest, ProbeWritesTheProbeCommandInModeA)
{
    ini.write(scanset("IFMODE=0\r\n"));
    int port = OpenPort("LPT1:", 0);
    ASSERT_EQ(1, port);
    auto cmds = emu.log(VLXEMU_LOG_COMMAND);
    // The log holds one command although the driver saw many requests: the drain and the
    // negotiation are no scanner commands.
    ASSERT_EQ(1u, cmds.size());
    const unsigned char probe[10] = {0xEC, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(probe, cmds[0].cdb, 10));
    for (const auto& e : emu.log(VLXEMU_LOG_REQUEST)) {
        if (e.code == VLX_IOCTL_WRITE) {
            // in[1] is the size asked for and extra[0] the size moved, so the whole probe went out
            // in a single request.
            EXPECT_EQ(10u, e.in[1]);
            EXPECT_EQ(10u, e.extra[0]);
            EXPECT_EQ(0, std::memcmp(probe, e.cdb, 10));
        }
        if (e.code == VLX_IOCTL_READ) {
            EXPECT_EQ(100u, e.in[1]); // the drain asks for up to 100 bytes
        }
        if (e.code == VLX_IOCTL_READ_MODE_C) {
            // Just the two status bytes are read in mode C; the probe has no further answer.
            EXPECT_EQ(2u, e.in[1]);
        }
    }
    ClosePort(port);
    auto codes = emu.requests();
    // Has to hold before the last three codes are cut out with end() - 3. They are the requests
    // made by ClosePort: terminate, release, close.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ((std::vector<DWORD>{TRM, REL, VLX_IOCTL_CLOSE_PORT}), std::vector<DWORD>(codes.end() - 3, codes.end()));
}

// Settings text and the three values expected to reach the driver.
struct BufferCase {
    const char* settings;
    DWORD timer, dosMode, machine;
};

// VXDTIMER values of 0 and 150 are replaced by 4, while 1 and 99 pass. Digits count up to the
// first other character, so 12ab gives 12. A DOSVMODE of 2 or x becomes 0.
const BufferCase kBufferCases[] = {
    {"MACHINE=0\r\nDOSVMODE=0\r\nVXDTIMER=0\r\n", 4, 0, 0},
    {"MACHINE=0\r\nDOSVMODE=1\r\nVXDTIMER=150\r\n", 4, 1, 0},
    {"MACHINE=0\r\nDOSVMODE=2\r\nVXDTIMER=99\r\n", 99, 0, 0},
    {"MACHINE=3\r\nDOSVMODE=1\r\nVXDTIMER=1\r\n", 1, 1, 3},
    {"MACHINE=1\r\nDOSVMODE=x\r\nVXDTIMER=12ab\r\n", 12, 0, 1},
};

TEST_F(OpenTest, PortRequestsCarryTimerAndDosMode)
{
    for (const BufferCase& c : kBufferCases) {
        SCOPED_TRACE(c.settings);
        emu.reset();
        // The base block is left out because the rows bring their own MACHINE, DOSVMODE and
        // VXDTIMER, and its values would stand in front of theirs.
        ini.write(scanset(std::string(c.settings) + "IFMODE=1\r\n", false));
        int port = OpenPort("LPT1", 0);
        ASSERT_EQ(1, port);
        // Closed before the log is fetched, so the requests of the close are checked for the same
        // values.
        ClosePort(port);
        auto log = emu.log(VLXEMU_LOG_REQUEST);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(DWORD(VLX_IOCTL_CONFIG), log[0].code);
        EXPECT_EQ(1u, log[0].in[0]);
        // The configuration request carries the machine in slot 4, where the later requests carry
        // the DOS mode. That is why the loop below starts at 1.
        EXPECT_EQ(c.machine, log[0].in[4]);
        bool sawAcquire = false;
        for (size_t i = 1; i < log.size(); ++i) {
            EXPECT_EQ(1u, log[i].in[0]) << "code " << log[i].code;
            EXPECT_EQ(c.timer, log[i].in[3]) << "code " << log[i].code;
            EXPECT_EQ(c.dosMode, log[i].in[4]) << "code " << log[i].code;
            if (log[i].code == VLX_IOCTL_ACQUIRE || log[i].code == VLX_IOCTL_ACQUIRE_MACHINE) {
                sawAcquire = true;
                // A machine other than 0 selects the acquire request that is made for a machine; 3
                // and 1 use it, 0 takes the plain one.
                EXPECT_EQ(c.machine ? DWORD(VLX_IOCTL_ACQUIRE_MACHINE) : DWORD(VLX_IOCTL_ACQUIRE), log[i].code);
            }
        }
        // Without this the acquire check inside the loop could pass by not running at all.
        EXPECT_TRUE(sawAcquire);
    }
}

struct AddressCase {
    const char* settings;
    DWORD given[3];
};

// Addresses are read as hexadecimal up to the first other character, so 27Fz gives 0x27F, and an
// absent one gives 0. PORTSET=1x still counts as 1; with PORTSET at 0 or absent, a given address
// is ignored.
const AddressCase kAddressCases[] = {
    {"PORTSET=1\r\nPORTADD1=3bc\r\nPORTADD2=27Fz\r\n", {0x3BC, 0x27F, 0}},
    {"PORTSET=1x\r\nPORTADD3=FFFF\r\n", {0, 0, 0xFFFF}},
    {"PORTSET=0\r\nPORTADD1=3BC\r\n", {0, 0, 0}},
    {"PORTADD1=3BC\r\n", {0, 0, 0}},
};

TEST_F(OpenTest, BaseAddressesGoToTheDriverOnlyWithPortset)
{
    for (const AddressCase& c : kAddressCases) {
        SCOPED_TRACE(c.settings);
        emu.reset();
        ini.write(scanset(std::string(c.settings) + "IFMODE=1\r\n"));
        int port = OpenPort("LPT1", 0);
        ASSERT_EQ(1, port);
        ClosePort(port);
        auto log = emu.log(VLXEMU_LOG_REQUEST);
        ASSERT_FALSE(log.empty());
        ASSERT_EQ(DWORD(VLX_IOCTL_CONFIG), log[0].code);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.given[i], log[0].extra[i]) << i;
    }
}

TEST_F(OpenTest, MissingRequiredSettingsRefuseEveryOpen)
{
    // Each of the first three texts lacks one required key. The fourth shows that an empty value
    // counts as missing, the fifth that the keys must stand in [SCANSET].
    const char* cases[] = {
        "[SCANSET]\r\nDOSVMODE=0\r\nVXDTIMER=4\r\n",
        "[SCANSET]\r\nMACHINE=0\r\nVXDTIMER=4\r\n",
        "[SCANSET]\r\nMACHINE=0\r\nDOSVMODE=0\r\n",
        "[SCANSET]\r\nMACHINE=\r\nDOSVMODE=0\r\nVXDTIMER=4\r\n",
        "[OTHER]\r\nMACHINE=0\r\nDOSVMODE=0\r\nVXDTIMER=4\r\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        emu.reset();
        ini.write(text);
        EXPECT_EQ(VLX_ERR_SETUP, OpenPort("LPT1", 0));
        // The refusal comes before the driver is contacted, so not even a configuration request is
        // logged.
        EXPECT_TRUE(emu.requests().empty());
    }
    ini.remove();
    EXPECT_EQ(VLX_ERR_SETUP, OpenPort("LPT1", 0));
    // Settings back: the next open works.
    ini.write(scanset("IFMODE=1\r\n"));
    int port = OpenPort("LPT1", 0);
    EXPECT_EQ(1, port);
    ClosePort(port);
}

// A well-formed name gives its port number, with or without the colon. LPT3 passes the name check
// and fails later, at the acquire, so its error differs from that of a malformed name.
TEST_F(OpenTest, PortNames)
{
    ini.write(scanset("IFMODE=1\r\n"));
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"LPT2", 2}, {"LPT2:", 2}, {"LPT1", 1}, {"LPT3:", VLX_ERR_ACQUIRE}, // LPT3 has no hardware here
        {"LPT4", VLX_ERR_SETUP}, {"LPT", VLX_ERR_SETUP}, {"LPT1x", VLX_ERR_SETUP},
        {"LPT1:x", VLX_ERR_SETUP}, {"LPT0", VLX_ERR_SETUP}, {"COM1", VLX_ERR_SETUP}, {"", VLX_ERR_SETUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int port = OpenPort(c.name, 0);
        EXPECT_EQ(c.result, port);
        // Frees the port for the next row, since LPT2 and LPT2: are the same one.
        if (port > 0)
            ClosePort(port);
    }
    EXPECT_EQ(VLX_ERR_SETUP, OpenPort(nullptr, 0));
}

TEST_F(OpenTest, TwoPortsShareOneDriverHandle)
{
    ini.write(scanset("IFMODE=1\r\n"));
    int a = OpenPort("LPT1", 0);
    int b = OpenPort("LPT2", 0);
    ASSERT_EQ(1, a);
    ASSERT_EQ(2, b);
    // Configuration happens once, while no port is open.
    auto codes = emu.requests();
    EXPECT_EQ(1, std::count(codes.begin(), codes.end(), DWORD(VLX_IOCTL_CONFIG)));
    ClosePort(a);
    // Closing one port must leave the other open in its mode.
    EXPECT_EQ(VLX_IOMODE_A, GetVrnIOMode(b));
    ClosePort(b);
    EXPECT_EQ(VLX_IOMODE_CLOSED, GetVrnIOMode(b));
}

} // namespace
