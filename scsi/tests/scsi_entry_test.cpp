// scsi_Entry against the scripted ASPI stand-in: loading, adapters,
// commands with and without sense data, time-outs and aborts, resets,
// refused requests; and, in child processes, a missing layer, a layer
// without its entries and Wine's own layer with no adapters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_aspi.h"
#include "scsi.h"
#include "vls_test.h"

namespace {

// Wine prefers its own WNASPI32.DLL to one on the search path and reads a
// program's load order once, at its start, from
// AppDefaults\<program>\DllOverrides; the environment of a child does not
// reach it.  So each program that should see a stand-in gets its order
// written before it starts; this one starts itself again once if needed.
const std::string kWineApp = "Software\\Wine\\AppDefaults\\";

// The key is per program file name, so an order written for scsi_child.exe leaves
// scsi_nolayer_child.exe with its own. That is how two children can see different layers.
void set_layer_order(const std::string& program, const char* order)
{
    vlstest::set_user_string(kWineApp + program + "\\DllOverrides", "wnaspi32", order);
}

// Compares the whole stored string, so any other order, even one that also begins with native,
// counts as not set and leads to a rewrite and a restart.
bool layer_order_set(const std::string& program)
{
    return vlstest::get_user_string(kWineApp + program + "\\DllOverrides", "wnaspi32") == "native,builtin";
}

// Runs during static initialisation, before main. With the order in place it yields true at once;
// otherwise it writes the order, runs a second copy of the program and ends this process with the
// copy's exit code, so the tests run in the copy alone. False is left for a restart that did not
// help or a copy that could not be started, and SetUpTestSuite turns it into a failure. kWineApp
// has to stand above it, because initialisers in one file run in their order.
const bool g_orderedAtStart = [] {
    if (layer_order_set("scsi_entry_test.exe"))
        return true;
    // With no buffer the call returns the size the value needs: 2 for "1" and its terminator, 0
    // when the variable does not exist.
    if (GetEnvironmentVariableA("SCSI_TEST_RESTARTED", nullptr, 0) != 0)
        return false; // the order did not take: fail rather than loop
    set_layer_order("scsi_entry_test.exe", "native,builtin");
    // The copy inherits this environment, finds the mark and so starts no third process.
    SetEnvironmentVariableA("SCSI_TEST_RESTARTED", "1");
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The copy gets the same command line, so a test filter given to this process applies there
    // too.
    if (!CreateProcessA(path, GetCommandLineA(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Stays 1, a failure, if the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    // ExitProcess does not return, so the lambda needs no value here.
    ExitProcess(code);
}();

// Expected answers as int, the type scsi_Entry returns. The library makes its words at run time
// with OSU_ErrorEncode, so each comparison also checks that the macro agrees with it.
constexpr int kNoDevice = static_cast<int>(SCSI_ERROR_WORD(SCSI_CODE_NO_DEVICE));
constexpr int kBusy = static_cast<int>(SCSI_ERROR_WORD(SCSI_CODE_BUSY));
constexpr int kFailed = static_cast<int>(SCSI_ERROR_WORD(SCSI_CODE_FAILED));
constexpr int kNotOpen = static_cast<int>(SCSI_ERROR_WORD(SCSI_CODE_NOT_OPEN));
// A command also gets this answer for a disabled target, a missing device and an error without
// sense data, so the result alone does not prove that a time-out happened.
constexpr int kTimedOut = static_cast<int>(SCSI_ERROR_WORD(SCSI_CODE_TIMED_OUT));

static_assert(kFailed == static_cast<int>(0x800A0000u), "module 32 code in the high half");

// scsi_Entry takes the message from the block, so it is stored there first; the handler's results
// come back in the same block.
int send(SCSI_BLOCK& b, WORD message)
{
    b.message = message;
    return scsi_Entry(&b);
}

// The shared script and log of the stand-in, made before it is loaded.
class FakeLayer {
public:
    FakeLayer()
    {
        char name[64];
        fake_aspi_mapping_name(name, GetCurrentProcessId());
        map_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FakeAspiShared), name);
        shared_ = static_cast<FakeAspiShared*>(MapViewOfFile(map_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        reset();
    }
    ~FakeLayer()
    {
        UnmapViewOfFile(shared_);
        CloseHandle(map_);
    }
    // Zeroing comes first because fields not set below rely on it: execMode 0 is FAKE_AT_ONCE,
    // abortIgnored 0 lets aborts work, and the counters start at 0.
    void reset()
    {
        std::memset(shared_, 0, sizeof *shared_);
        FakeAspiScript& s = script();
        s.supportInfo = 0x0102; // complete, two adapters
        s.inquiryStatus = SS_COMP;
        // Sixteen characters with the blanks; the literal's terminator is not copied, as the field
        // has no room for it.
        std::memcpy(s.identifier, "FAKE HOST       ", 16);
        s.targets = 8;
        s.maxTransfer = 0x10000;
        s.execStatus = SS_COMP;
        s.resetSend = SS_COMP;
        s.resetStatus = SS_COMP;
    }
    FakeAspiScript& script() { return shared_->script; }
    FakeAspiLog& log() { return shared_->log; }
    // cmd must be a request code from 0 to 4, the slots the log has.
    LONG sends(BYTE cmd) const { return shared_->log.sends[cmd]; }

private:
    HANDLE map_ = nullptr;
    FakeAspiShared* shared_ = nullptr;
};

class Aspi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(g_orderedAtStart);
        ASSERT_TRUE(SetDllDirectoryA((vlstest::exe_dir() + "\\fake_aspi").c_str()));
    }

    void SetUp() override
    {
        ASSERT_TRUE(fake.script().supportInfo); // mapping in place
        // The mapping and its script exist by now, since the fixture's members are built before
        // SetUp runs.
        ASSERT_EQ(send(block, SCSI_MSG_LOAD), 0);
        ASSERT_NE(GetModuleHandleA("WNASPI32.DLL"), nullptr);
        ASSERT_EQ(fake.log().loads, 1) << "the stand-in, not Wine's layer, is loaded";
    }

    // Runs after a failed test too. The close comes first to release the block's event. The module
    // must then be gone: one still in memory would not attach again, and the next SetUp would read
    // 0 loads instead of 1.
    void TearDown() override
    {
        send(block, SCSI_MSG_CLOSE_ADAPTER);
        send(block, SCSI_MSG_UNLOAD);
        EXPECT_EQ(GetModuleHandleA("WNASPI32.DLL"), nullptr);
    }

    // A failed ASSERT leaves only this helper; the test that called it runs on.
    void open(WORD adapter = 0)
    {
        block.adapter = adapter;
        ASSERT_EQ(send(block, SCSI_MSG_OPEN_ADAPTER), 0);
        ASSERT_NE(block.event, nullptr);
    }

    // A six-byte inquiry command to a target of the opened adapter.
    SCSI_BLOCK command(WORD target, bool polling = false)
    {
        // The copy takes over the adapter count and the event, without which scsi_execute refuses
        // the command. Changes to it leave the fixture's own block as it was for TearDown.
        SCSI_BLOCK c = block;
        c.target = target;
        c.lun = 0;
        c.direction = SCSI_DIR_IN;
        // The fifth byte of this command is its allocation length, here 36, the same as the buffer
        // and dataLength.
        const BYTE cdb[6] = {0x12, 0, 0, 0, sizeof data, 0};
        std::memcpy(c.cdb, cdb, sizeof cdb);
        c.cdbLength = sizeof cdb;
        c.dataLength = sizeof data;
        c.data = data;
        // A time-out would disable the target for all later tests in the process, so the limit is
        // far above the 30 ms delay of the status cases.
        c.timeoutMs = 2000;
        c.polling = polling ? 1 : 0;
        return c;
    }

    FakeLayer fake;
    SCSI_BLOCK block{};
    BYTE data[36] = {};
};

// --- the layer ---------------------------------------------------------

TEST_F(Aspi, LoadTwiceLoadsOnceAndUnloadFreesIt)
{
    // SetUp has loaded the layer already, so this is the second load. The library sees its module
    // handle and returns success without another LoadLibrary, which is why a single unload frees
    // the module.
    EXPECT_EQ(send(block, SCSI_MSG_LOAD), 0);
    EXPECT_EQ(fake.log().loads, 1);
    EXPECT_EQ(send(block, SCSI_MSG_UNLOAD), 0);
    EXPECT_EQ(fake.log().unloads, 1);
    EXPECT_EQ(GetModuleHandleA("WNASPI32.DLL"), nullptr);
    EXPECT_EQ(send(block, SCSI_MSG_UNLOAD), 0) << "unloading twice is harmless";
}

TEST_F(Aspi, CountWithoutLoadLoadsAndFreesAroundTheQuery)
{
    // Undoes the load from SetUp, so the count has to load and free a layer itself. Loads and
    // unloads then both stand at 2: one pair from SetUp and this line, one from the count.
    ASSERT_EQ(send(block, SCSI_MSG_UNLOAD), 0);
    fake.script().supportInfo = 0x0103;
    EXPECT_EQ(send(block, SCSI_MSG_COUNT_ADAPTERS), 0);
    EXPECT_EQ(block.adapterCount, 3);
    EXPECT_EQ(fake.log().loads, 2);
    EXPECT_EQ(fake.log().unloads, 2);
    EXPECT_EQ(GetModuleHandleA("WNASPI32.DLL"), nullptr);
    ASSERT_EQ(send(block, SCSI_MSG_LOAD), 0);
    block.adapterCount = 0;
}

TEST_F(Aspi, CountAfterLoadKeepsTheLayer)
{
    EXPECT_EQ(send(block, SCSI_MSG_COUNT_ADAPTERS), 0);
    EXPECT_EQ(block.adapterCount, 2);
    EXPECT_EQ(fake.log().unloads, 0);
    block.adapterCount = 0;
}

struct CountCase {
    DWORD supportInfo;
    int result;
    WORD count;
};

class Counts : public Aspi, public ::testing::WithParamInterface<CountCase> {};

TEST_P(Counts, TakeTheLowByteOnlyWhenComplete)
{
    const CountCase c = GetParam();
    fake.script().supportInfo = c.supportInfo;
    // A count comes from one byte, so it can never be 0x7777; finding that value afterwards proves
    // the field was not written.
    block.adapterCount = 0x7777;
    EXPECT_EQ(send(block, SCSI_MSG_COUNT_ADAPTERS), c.result);
    EXPECT_EQ(block.adapterCount, c.count);
    block.adapterCount = 0;
}

// 0x0105 splits into status 1, complete, and count 5. A complete answer with count 0 succeeds
// here, although an open refuses it. In 0x0402 the status is 4, so its low byte 2 is not taken as
// a count.
INSTANTIATE_TEST_SUITE_P(SupportInfo, Counts,
                         ::testing::Values(CountCase{0x0100, 0, 0}, CountCase{0x0105, 0, 5},
                                           CountCase{0x00105, 0, 5}, CountCase{0x0402, kFailed, 0x7777},
                                           CountCase{0xE800, kFailed, 0x7777}, CountCase{0x0000, kFailed, 0x7777}));

// --- adapters ----------------------------------------------------------

TEST_F(Aspi, OpenStoresCountLimitsAndEvent)
{
    // The value needs more than 16 bits, so a transfer limit cut short on its way to the block
    // would show.
    fake.script().maxTransfer = 0x00FC0000;
    fake.script().targets = 16;
    // Adapter 1 is the last valid number when the layer reports two.
    open(1);
    EXPECT_EQ(block.adapterCount, 2);
    EXPECT_EQ(block.maxTransfer, 0x00FC0000u);
    EXPECT_EQ(block.targetCount, 16);
    EXPECT_EQ(block.special, 0);
    EXPECT_EQ(fake.log().inquiry.SRB_HaId, 1);
    EXPECT_EQ(WaitForSingleObject(block.event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not signalled";
    ASSERT_EQ(send(block, SCSI_MSG_CLOSE_ADAPTER), 0);
    EXPECT_EQ(block.adapterCount, 0);
    EXPECT_EQ(block.event, nullptr);
}

struct OpenCase {
    const char* what;
    DWORD supportInfo;
    WORD adapter;
    BYTE inquiryStatus;
    int result;
};

class FailedOpens : public Aspi, public ::testing::WithParamInterface<OpenCase> {};

// The open creates the event before it asks the layer anything, so each of these failures leaves
// one in the block, and a close is needed even after an open that failed.
TEST_P(FailedOpens, KeepTheEventForClose)
{
    const OpenCase c = GetParam();
    fake.script().supportInfo = c.supportInfo;
    fake.script().inquiryStatus = c.inquiryStatus;
    block.adapter = c.adapter;
    EXPECT_EQ(send(block, SCSI_MSG_OPEN_ADAPTER), c.result) << c.what;
    EXPECT_NE(block.event, nullptr) << c.what;
    ASSERT_EQ(send(block, SCSI_MSG_CLOSE_ADAPTER), 0);
    EXPECT_EQ(block.event, nullptr);
}

// The first three cases stop before an inquiry is sent; the others come from its status. Adapter 2
// is the first number out of range, as numbering starts at 0. The last case spins for the full
// SCSI_LAYER_WAIT_MS, about three seconds, and the status still pending then maps to the general
// failure.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedOpens,
    ::testing::Values(OpenCase{"support not complete", 0x0402, 0, SS_COMP, kFailed},
                      OpenCase{"no host adapter", 0x0100, 0, SS_COMP, kFailed},
                      OpenCase{"adapter 2 of two", 0x0102, 2, SS_COMP, kNoDevice},
                      OpenCase{"inquiry: no device", 0x0102, 0, SS_NO_DEVICE, kNoDevice},
                      OpenCase{"inquiry: invalid", 0x0102, 0, SS_INVALID_SRB, kFailed},
                      OpenCase{"inquiry: busy", 0x0102, 0, SS_ASPI_IS_BUSY, kBusy},
                      OpenCase{"inquiry: too big", 0x0102, 0, SS_BUFFER_TO_BIG, kFailed},
                      OpenCase{"inquiry: error", 0x0102, 0, SS_ERR, kFailed},
                      OpenCase{"inquiry: never answered", 0x0102, 0, SS_PENDING, kFailed}));

TEST_F(Aspi, SecondOpenKeepsOneEvent)
{
    open();
    const HANDLE first = block.event;
    open();
    EXPECT_EQ(block.event, first) << "the open block's event is used again, not replaced";
    EXPECT_EQ(WaitForSingleObject(block.event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_EQ(send(block, SCSI_MSG_CLOSE_ADAPTER), 0);
    // Tried straight after the close, before another event is created that could be given the same
    // handle value.
    EXPECT_FALSE(CloseHandle(first)) << "closed by the close";
    // a block whose event field holds anything else gets an event of its own
    HANDLE mine = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // This handle is not in the library's list of events, so the open replaces it in the block. It
    // was created signalled, so a ResetEvent on it would be seen below.
    block.event = mine;
    open();
    EXPECT_NE(block.event, mine);
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0) << "not touched";
    CloseHandle(mine);
}

struct IdentifierCase {
    const char* identifier; // 16 bytes
    BYTE special;
};

class Identifiers : public Aspi, public ::testing::WithParamInterface<IdentifierCase> {};

TEST_P(Identifiers, MarkTheSpecialAdapters)
{
    const IdentifierCase c = GetParam();
    std::memcpy(fake.script().identifier, c.identifier, 16);
    open();
    EXPECT_EQ(block.special, c.special) << c.identifier;
    // The inquiry stores 0 or 1, so 0xFF cannot pass for a fresh result.
    block.special = 0xFF;
    ASSERT_EQ(send(block, SCSI_MSG_ADAPTER_INQUIRY), 0);
    EXPECT_EQ(block.special, c.special) << "inquiry sets the byte again";
}

// Case is ignored and the comparison ends with the entry's length. "Sparrow-3 SCSI" and the
// zero-padded name agree in all 7 letters, while "sparro" has a blank as its seventh. The name
// ending in 1522 differs only in the last of its 16 characters, and the bare model number already
// in its second.
INSTANTIATE_TEST_SUITE_P(Names, Identifiers,
                         ::testing::Values(IdentifierCase{"ADAPTEC AHA-1520", 1}, IdentifierCase{"adaptec aha-1520", 1},
                                           IdentifierCase{"ADAPTEC AHA-1522", 0}, IdentifierCase{"Sparrow-3 SCSI  ", 1},
                                           IdentifierCase{"SPARROW\0\0\0\0\0\0\0\0\0", 1},
                                           IdentifierCase{"sparro          ", 0}, IdentifierCase{"AHA-1520        ", 0}));

TEST_F(Aspi, InquiryWithoutOpenIsRefused)
{
    // SetUp loads the layer but opens nothing, so adapterCount is 0 and the inquiry returns before
    // it allocates a request.
    EXPECT_EQ(send(block, SCSI_MSG_ADAPTER_INQUIRY), kNotOpen);
    EXPECT_EQ(fake.sends(SC_HA_INQUIRY), 0);
}

// --- commands ----------------------------------------------------------

TEST_F(Aspi, ExecuteBuildsTheRequestAndFillsTheBuffer)
{
    open();
    fake.script().dataFill = 0x5A;
    SCSI_BLOCK c = command(1);
    // Adapter 0, target 1 and unit 2 all differ, so numbers put in each other's place would be
    // noticed.
    c.lun = 2;
    EXPECT_EQ(send(c, SCSI_MSG_EXECUTE), 0);
    const SRB_ExecSCSICmd& srb = fake.log().exec;
    EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
    EXPECT_EQ(srb.SRB_HaId, 0);
    EXPECT_EQ(srb.SRB_Flags, SRB_DIR_IN | SRB_EVENT_NOTIFY);
    EXPECT_EQ(srb.SRB_Target, 1);
    EXPECT_EQ(srb.SRB_Lun, 2);
    EXPECT_EQ(srb.SRB_BufLen, sizeof data);
    EXPECT_EQ(srb.SRB_BufPointer, data);
    EXPECT_EQ(srb.SRB_SenseLen, 14);
    EXPECT_EQ(srb.SRB_CDBLen, 6);
    EXPECT_EQ(std::memcmp(srb.CDBByte, c.cdb, 6), 0);
    EXPECT_EQ(srb.CDBByte[6], 0) << "the request is zeroed before it is filled";
    EXPECT_EQ(srb.SRB_PostProc, block.event);
    EXPECT_EQ(data[0], 0x5A);
    EXPECT_EQ(data[sizeof data - 1], 0x5A);
}

TEST_F(Aspi, PollingDataOutHasNoNotification)
{
    open();
    SCSI_BLOCK c = command(1, true);
    // Any direction other than SCSI_DIR_IN is sent as output. As polling also leaves out the event
    // flag, the flags must equal the direction bit alone.
    c.direction = 0;
    EXPECT_EQ(send(c, SCSI_MSG_EXECUTE), 0);
    EXPECT_EQ(fake.log().exec.SRB_Flags, SRB_DIR_OUT);
    EXPECT_EQ(fake.log().exec.SRB_PostProc, nullptr);
}

TEST_F(Aspi, SixteenByteCommandPassesWhole)
{
    open();
    SCSI_BLOCK c = command(1);
    // Sixteen different bytes, 0xA0 to 0xAF, reveal a command that is cut or shifted. Sixteen is
    // also the longest that scsi_execute accepts.
    for (int i = 0; i < 16; ++i)
        c.cdb[i] = static_cast<BYTE>(0xA0 + i);
    c.cdbLength = 16;
    EXPECT_EQ(send(c, SCSI_MSG_EXECUTE), 0);
    EXPECT_EQ(fake.log().exec.SRB_CDBLen, 16);
    EXPECT_EQ(std::memcmp(fake.log().exec.CDBByte, c.cdb, 16), 0);
}

enum class Wait { AtOnce, LaterEvent, LaterPolling };

struct StatusCase {
    const char* what;
    BYTE status;
    // First sense byte. With SS_ERR a 0 here means there is no sense data, and the answer becomes
    // kTimedOut instead of SCSI_RESULT_SENSE.
    BYTE sense0;
    int result;
};

class Statuses : public Aspi, public ::testing::WithParamInterface<std::tuple<StatusCase, Wait>> {};

// Runs each status with each way of waiting, because scsi_execute takes the status from the send's
// return value in one branch and from the request block after a wait in the other. The answer must
// be the same in both.
TEST_P(Statuses, MapToTheEntrysResult)
{
    const auto [c, wait] = GetParam();
    open();
    FakeAspiScript& s = fake.script();
    s.execStatus = c.status;
    s.execMode = wait == Wait::AtOnce ? FAKE_AT_ONCE : FAKE_LATER;
    s.delayMs = 30;
    // The library copies 14 of these bytes; the two 0xEE at the end would turn up behind cmd.sense
    // if it copied more.
    const BYTE sense[16] = {c.sense0, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x01, 0xEE, 0xEE};
    std::memcpy(s.sense, sense, sizeof sense);
    SCSI_BLOCK cmd = command(1, wait == Wait::LaterPolling);
    // Marks the field, so that a status without sense data can be shown to leave it unwritten.
    std::memset(cmd.sense, 0xCC, sizeof cmd.sense);
    EXPECT_EQ(send(cmd, SCSI_MSG_EXECUTE), c.result) << c.what;
    if (c.result == SCSI_RESULT_SENSE) {
        EXPECT_EQ(std::memcmp(cmd.sense, sense, SCSI_SENSE_LEN), 0) << "14 sense bytes copied";
        EXPECT_EQ(cmd.unused46[0], 0) << "nothing past the sense area";
    } else {
        EXPECT_EQ(cmd.sense[0], 0xCC) << "sense left alone";
    }
    EXPECT_EQ(fake.sends(SC_ABORT_SRB), 0);
    if (wait == Wait::LaterEvent) {
        // The library's events are manual-reset, so this one is unsignalled only because the wait
        // resets it after waking.
        EXPECT_EQ(WaitForSingleObject(block.event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "event reset";
    }
    // the target stays usable
    s.execStatus = SS_COMP;
    // Only a real time-out raises the target's counter. The no-device and zero-sense cases get the
    // same answer as a time-out, yet the next command to the target must go through.
    EXPECT_EQ(send(cmd, SCSI_MSG_EXECUTE), 0);
}

// Eight statuses with three waits give 24 tests. A missing device is kTimedOut for a command, but
// kNoDevice for an inquiry or a pending reset.
INSTANTIATE_TEST_SUITE_P(
    Table, Statuses,
    ::testing::Combine(::testing::Values(StatusCase{"complete", SS_COMP, 0, 0},
                                         StatusCase{"error with sense", SS_ERR, 0x70, SCSI_RESULT_SENSE},
                                         StatusCase{"error, zero sense", SS_ERR, 0, kTimedOut},
                                         StatusCase{"no device", SS_NO_DEVICE, 0, kTimedOut},
                                         StatusCase{"invalid", SS_INVALID_SRB, 0, kFailed},
                                         StatusCase{"busy", SS_ASPI_IS_BUSY, 0, kBusy},
                                         StatusCase{"too big", SS_BUFFER_TO_BIG, 0, kFailed},
                                         StatusCase{"aborted", SS_ABORTED, 0, kFailed}),
                       ::testing::Values(Wait::AtOnce, Wait::LaterEvent, Wait::LaterPolling)));

// Each time-out case uses a target of its own: a timed-out target stays
// refused for the life of the process.
struct TimeoutCase {
    const char* what;
    WORD adapter, target;
    bool polling;
    // Counters are kept per adapter and target: target 3 times out on adapter 0 and is the one
    // that must still work on adapter 1.
    WORD otherTarget;
};

class Timeouts : public Aspi, public ::testing::WithParamInterface<TimeoutCase> {};

// Lets one command time out, checks that the abort names it, then shows that the target is refused
// afterwards while its neighbour still answers.
TEST_P(Timeouts, AbortTheRequestAndDisableTheTarget)
{
    const TimeoutCase c = GetParam();
    open(c.adapter);
    fake.script().execMode = FAKE_NEVER;
    SCSI_BLOCK cmd = command(c.target, c.polling);
    cmd.timeoutMs = 50;
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(send(cmd, SCSI_MSG_EXECUTE), kTimedOut) << c.what;
    // The tick count moves in coarse steps, so the lower bound leaves slack below the 50 ms.
    EXPECT_GE(GetTickCount() - t0, 40u);
    EXPECT_EQ(fake.sends(SC_ABORT_SRB), 1);
    EXPECT_EQ(fake.log().abort.SRB_HaId, c.adapter);
    EXPECT_EQ(fake.log().abort.SRB_ToAbort, fake.log().execAddress) << "the abort names the timed-out request";

    // From here the layer would complete a command at once, so another timed-out answer can only
    // come from the stored counter.
    fake.script().execMode = FAKE_AT_ONCE;
    const LONG sent = fake.sends(SC_EXEC_SCSI_CMD);
    EXPECT_EQ(send(cmd, SCSI_MSG_EXECUTE), kTimedOut);
    // The counter is checked before the way of waiting is looked at, so changing it must not help.
    cmd.polling = !cmd.polling;
    EXPECT_EQ(send(cmd, SCSI_MSG_EXECUTE), kTimedOut);
    EXPECT_EQ(fake.sends(SC_EXEC_SCSI_CMD), sent) << "refused without reaching the layer";

    SCSI_BLOCK other = command(c.otherTarget, c.polling);
    EXPECT_EQ(send(other, SCSI_MSG_EXECUTE), 0) << "other targets are unaffected";
}

INSTANTIATE_TEST_SUITE_P(Waits, Timeouts,
                         ::testing::Values(TimeoutCase{"event, adapter 0 target 3", 0, 3, false, 4},
                                           TimeoutCase{"polling, adapter 1 target 5", 1, 5, true, 3}));

// A thread's stack is one reserved region, and all its pages report the same AllocationBase.
// Comparing p with the address of a local therefore tells whether p lies on the calling thread's
// stack.
bool on_this_stack(const void* p)
{
    MEMORY_BASIC_INFORMATION a{}, b{};
    int local = 0;
    VirtualQuery(&local, &a, sizeof a);
    VirtualQuery(p, &b, sizeof b);
    return a.AllocationBase == b.AllocationBase;
}

// A layer that takes neither the command nor its abort: the wait still ends,
// and the request the layer may yet write to does not live on a stack.
TEST_F(Aspi, AbortTheLayerNeverCompletesIsBounded)
{
    open();
    // Together with FAKE_NEVER this leaves both the abort and the command pending, so only the
    // library's own limits can end the call.
    fake.script().abortIgnored = 1;
    for (bool polling : {false, true}) {
        SCOPED_TRACE(polling);
        fake.script().execMode = FAKE_NEVER;
        // Targets 6 and 7 of adapter 0 stay refused from here on; no other test sends them
        // commands.
        SCSI_BLOCK cmd = command(polling ? 6 : 7, polling);
        cmd.timeoutMs = 200;
        const DWORD t0 = GetTickCount();
        EXPECT_EQ(send(cmd, SCSI_MSG_EXECUTE), kTimedOut);
        // Three waits of 200 ms are expected: the command's time-out, the abort's settling time
        // and a last look at the command, about 600 ms in all.
        EXPECT_LT(GetTickCount() - t0, 2000u);
        EXPECT_FALSE(on_this_stack(fake.log().execAddress));
        EXPECT_FALSE(on_this_stack(fake.log().abort.SRB_ToAbort));
    }
    // the layer completes the abandoned request late: nothing breaks
    auto* late = static_cast<SRB_ExecSCSICmd*>(fake.log().execAddress);
    // The library keeps a request that was still pending when let go of, so this address is still
    // valid. The status is written last, since the block may be freed once it leaves pending.
    std::memset(late->SenseArea, 0x77, sizeof late->SenseArea);
    late->SRB_Status = SS_COMP;
    fake.script().execMode = FAKE_AT_ONCE;
    SCSI_BLOCK other = command(2);
    // Allocating this request first sweeps the kept ones and frees the block completed above.
    EXPECT_EQ(send(other, SCSI_MSG_EXECUTE), 0);
}

TEST_F(Aspi, ResetAndInquiryTheLayerNeverAnswersAreBounded)
{
    open(1);
    // With both fields pending the reset is taken but never finished, so the library spins for its
    // own 3000 ms; the 10 seconds allowed below leave room for a slow machine.
    fake.script().resetSend = SS_PENDING;
    fake.script().resetStatus = SS_PENDING;
    SCSI_BLOCK b = block;
    b.target = 6;
    DWORD t0 = GetTickCount();
    EXPECT_EQ(send(b, SCSI_MSG_RESET_DEVICE), kFailed);
    EXPECT_LT(GetTickCount() - t0, 10000u);
    EXPECT_FALSE(on_this_stack(fake.log().lastAddress));
    fake.script().inquiryStatus = SS_PENDING;
    t0 = GetTickCount();
    EXPECT_EQ(send(b, SCSI_MSG_ADAPTER_INQUIRY), kFailed);
    EXPECT_LT(GetTickCount() - t0, 10000u);
    EXPECT_FALSE(on_this_stack(fake.log().lastAddress));
}

TEST_F(Aspi, CommandWithinItsTimeoutCompletes)
{
    open();
    fake.script().execMode = FAKE_LATER;
    fake.script().delayMs = 100;
    for (bool polling : {false, true}) {
        SCSI_BLOCK cmd = command(2, polling);
        cmd.timeoutMs = 3000;
        EXPECT_EQ(send(cmd, SCSI_MSG_EXECUTE), 0) << polling;
    }
    EXPECT_EQ(fake.sends(SC_ABORT_SRB), 0);
}

// --- refused requests --------------------------------------------------

struct RefusedCase {
    const char* what;
    // Spoils the valid command and also sets its message, which is why the test calls scsi_Entry
    // directly: send() would overwrite the message.
    void (*change)(SCSI_BLOCK&);
    int result;
};

class Refused : public Aspi, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, NeverReachTheLayer)
{
    const RefusedCase c = GetParam();
    open();
    SCSI_BLOCK cmd = command(1);
    c.change(cmd);
    EXPECT_EQ(scsi_Entry(&cmd), c.result) << c.what;
    EXPECT_EQ(fake.sends(SC_EXEC_SCSI_CMD), 0) << c.what;
    // The cases include a reset, so counting commands alone would not be enough.
    EXPECT_EQ(fake.sends(SC_RESET_DEV), 0) << c.what;
}

// The large dataLength runs far past the 36-byte array and fails the pointer probe. Adapter 10 and
// target 8 lie outside the counter table and are refused before it is indexed. The last three
// messages match no entry of the dispatch table.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Refused,
    ::testing::Values(
        RefusedCase{"execute, never opened", [](SCSI_BLOCK& b) { b = SCSI_BLOCK{}; b.message = SCSI_MSG_EXECUTE; }, kNotOpen},
        RefusedCase{"execute, count 0", [](SCSI_BLOCK& b) { b.adapterCount = 0; b.message = SCSI_MSG_EXECUTE; }, kNotOpen},
        RefusedCase{"reset, count 0", [](SCSI_BLOCK& b) { b.adapterCount = 0; b.message = SCSI_MSG_RESET_DEVICE; }, kNotOpen},
        RefusedCase{"execute, no event", [](SCSI_BLOCK& b) { b.event = nullptr; b.message = SCSI_MSG_EXECUTE; }, kNotOpen},
        RefusedCase{"command length 0", [](SCSI_BLOCK& b) { b.cdbLength = 0; b.message = SCSI_MSG_EXECUTE; }, kFailed},
        RefusedCase{"command length 17", [](SCSI_BLOCK& b) { b.cdbLength = 17; b.message = SCSI_MSG_EXECUTE; }, kFailed},
        RefusedCase{"command length 0xFFFF", [](SCSI_BLOCK& b) { b.cdbLength = 0xFFFF; b.message = SCSI_MSG_EXECUTE; }, kFailed},
        RefusedCase{"no buffer", [](SCSI_BLOCK& b) { b.data = nullptr; b.message = SCSI_MSG_EXECUTE; }, kFailed},
        RefusedCase{"buffer too short", [](SCSI_BLOCK& b) { b.dataLength = 0x7FFFFFFF; b.message = SCSI_MSG_EXECUTE; }, kFailed},
        RefusedCase{"adapter 10", [](SCSI_BLOCK& b) { b.adapter = 10; b.message = SCSI_MSG_EXECUTE; }, kNoDevice},
        RefusedCase{"target 8", [](SCSI_BLOCK& b) { b.target = 8; b.message = SCSI_MSG_EXECUTE; }, kNoDevice},
        RefusedCase{"message 0", [](SCSI_BLOCK& b) { b.message = 0; }, kFailed},
        RefusedCase{"message 9", [](SCSI_BLOCK& b) { b.message = 9; }, kFailed},
        RefusedCase{"message 0xFFFF", [](SCSI_BLOCK& b) { b.message = 0xFFFF; }, kFailed}));

TEST_F(Aspi, NoBlockIsRefused)
{
    EXPECT_EQ(scsi_Entry(nullptr), kNotOpen);
    // Not null, but within the lowest addresses, which Windows never maps: the probe has to catch
    // it before the message is read.
    EXPECT_EQ(scsi_Entry(reinterpret_cast<SCSI_BLOCK*>(16)), kNotOpen);
}

TEST_F(Aspi, CommandWithoutDataNeedsNoBuffer)
{
    open();
    SCSI_BLOCK cmd = command(1);
    // Length 0 skips the buffer check, so a null pointer is accepted here; the "no buffer" case
    // above is refused because its length is still 36.
    cmd.dataLength = 0;
    cmd.data = nullptr;
    std::memset(cmd.cdb, 0, sizeof cmd.cdb); // test unit ready
    EXPECT_EQ(send(cmd, SCSI_MSG_EXECUTE), 0);
    EXPECT_EQ(fake.log().exec.SRB_BufLen, 0u);
}

// --- bus device reset --------------------------------------------------

struct ResetCase {
    const char* what;
    // status matters only when sendAnswer is SS_PENDING; elsewhere its 0 is a filler.
    BYTE sendAnswer, status, haStat;
    int result;
};

class Resets : public Aspi, public ::testing::WithParamInterface<ResetCase> {};

// The send's answer decides the path: SS_COMP or SS_PENDING leads on to a final status, while
// anything else counts as a refusal, whatever its reason.
TEST_P(Resets, MapTheSendAndTheFinalStatus)
{
    const ResetCase c = GetParam();
    open(1);
    fake.script().resetSend = c.sendAnswer;
    fake.script().resetStatus = c.status;
    fake.script().resetHaStat = c.haStat;
    SCSI_BLOCK b = block;
    b.target = 6;
    EXPECT_EQ(send(b, SCSI_MSG_RESET_DEVICE), c.result) << c.what;
    EXPECT_EQ(fake.sends(SC_RESET_DEV), 1);
    EXPECT_EQ(fake.log().reset.SRB_Cmd, SC_RESET_DEV);
    EXPECT_EQ(fake.log().reset.SRB_HaId, 1);
    EXPECT_EQ(fake.log().reset.SRB_Target, 6);
}

// The stage changes the answer. No device from the send itself is kFailed, but after a pending
// send it is kNoDevice; busy gives kFailed and kBusy in the same way. A completed reset still
// fails when its host adapter status is not 0, as with 0x11.
INSTANTIATE_TEST_SUITE_P(
    Table, Resets,
    ::testing::Values(ResetCase{"complete at once", SS_COMP, 0, 0, 0},
                      ResetCase{"complete at once, adapter status", SS_COMP, 0, 0x11, kFailed},
                      ResetCase{"pending, complete", SS_PENDING, SS_COMP, 0, 0},
                      ResetCase{"pending, adapter status", SS_PENDING, SS_COMP, 0x11, kFailed},
                      ResetCase{"pending, no device", SS_PENDING, SS_NO_DEVICE, 0, kNoDevice},
                      ResetCase{"pending, invalid", SS_PENDING, SS_INVALID_SRB, 0, kFailed},
                      ResetCase{"pending, busy", SS_PENDING, SS_ASPI_IS_BUSY, 0, kBusy},
                      ResetCase{"pending, too big", SS_PENDING, SS_BUFFER_TO_BIG, 0, kFailed},
                      ResetCase{"pending, error", SS_PENDING, SS_ERR, 0, kFailed},
                      ResetCase{"refused: no device", SS_NO_DEVICE, 0, 0, kFailed},
                      ResetCase{"refused: busy", SS_ASPI_IS_BUSY, 0, 0, kFailed}));

// --- layers in processes of their own -----------------------------------

std::string child(const std::string& program, const char* order, const std::string& folder)
{
    set_layer_order(program, order);
    const auto r = vlstest::run_child(program, folder);
    // EXPECT is needed here, because Google Test's ASSERT works only in functions that return
    // void.
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    return r.out;
}

TEST(Layer, MissingLibraryFailsLoadAndCount)
{
    const std::string out = child("scsi_nolayer_child.exe", "", "-");
    // EEEE is the child's own mark, left in place because a count that cannot load the layer does
    // not write the field. The failed open leaves the adapter count at 0, so exec is answered as
    // not opened, and closed=1 shows that the event is released all the same.
    EXPECT_NE(out.find("load=800A0000 count=800A0000 adapters=EEEE open=800A0000 exec=800D0000 closed=1"),
              std::string::npos)
        << out;
}

TEST(Layer, LibraryWithoutItsEntriesFailsLoad)
{
    // The library in this folder exports the support query but not the send; one missing entry is
    // enough for the load to free it again and fail.
    std::string folder = vlstest::exe_dir();
    folder.append("\\noentry_aspi");
    // The quotes keep a folder name with blanks together as one argument.
    const std::string out = child("scsi_child.exe", "native,builtin", '"' + folder + '"');
    EXPECT_NE(out.find("load=800A0000 count=800A0000 adapters=EEEE"), std::string::npos) << out;
}

TEST(Layer, WinesLayerReportsNoAdapters)
{
    // Wine's own layer with no SCSI devices: nothing can be opened, and a
    // command on the block is refused as not opened.
    // Its support information is not "complete" when it has no adapter.
    const std::string out = child("scsi_child.exe", "native,builtin", "-");
    // Here load=0: the layer is found and both entries are bound, so the failures come later, from
    // the answer to the support query.
    EXPECT_NE(out.find("load=0 count=800A0000 adapters=EEEE open=800A0000 exec=800D0000 closed=1"), std::string::npos)
        << out;
}

} // namespace
