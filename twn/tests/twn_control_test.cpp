// The entry and the control triplets: refusals by state and message, the
// pending count, the status of the last failure, and the file set-up.
#include "twn_fixture.h"

namespace {

using namespace twntest;

// With no request or no state there is nowhere to leave a result, so the refusal comes back as the
// entry's own return value. The marker in returnCode shows that a usable request is not written to
// when only the state is null.
TEST(TwnEntry, NullPointersAreRefusedWithoutTouchingAnything)
{
    TWN_REQUEST q{};
    TWN_STATE s{};
    q.returnCode = 0x1234;
    EXPECT_EQ(TWN_Sim_DSEntry(nullptr, &s), 0x1407);
    EXPECT_EQ(TWN_Sim_DSEntry(&q, nullptr), 0x1407);
    EXPECT_EQ(q.returnCode, 0x1234u);
}

// One triplet sent in a given state. For rows that succeed, cc is 0 and is compared as well.
struct ControlCase {
    const char* what;
    WORD dat, msg, state;
    WORD rc, cc;
};

// As a rule a message that is served, but not in this state, answers TWCC_SEQERROR, and one that
// is not served at all answers TWCC_BADPROTOCOL. The memory transfer departs from it: its MSG_GET
// in 500 answers TWCC_BADPROTOCOL although 600 serves it. Keep such rows as they are when
// regrouping the checks.
const ControlCase kControl[] = {
    {"xfergroup get in 300", DAT_XFERGROUP, MSG_GET, 300, TWRC_FAILURE, TWCC_SEQERROR},
    {"xfergroup get in 700", DAT_XFERGROUP, MSG_GET, 700, TWRC_FAILURE, TWCC_SEQERROR},
    {"xfergroup get in 400", DAT_XFERGROUP, MSG_GET, 400, TWRC_SUCCESS, 0},
    {"xfergroup reset in 600", DAT_XFERGROUP, MSG_RESET, 600, TWRC_SUCCESS, 0},
    {"xfergroup getfirst", DAT_XFERGROUP, MSG_GETFIRST, 400, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"setupmemxfer in 300", DAT_SETUPMEMXFER, MSG_GET, 300, TWRC_SUCCESS, 0},
    {"setupfilexfer get in 300", DAT_SETUPFILEXFER, MSG_GET, 300, TWRC_FAILURE, TWCC_SEQERROR},
    {"setupfilexfer getdefault in 500", DAT_SETUPFILEXFER, MSG_GETDEFAULT, 500, TWRC_SUCCESS, 0},
    {"setupfilexfer reset in 500", DAT_SETUPFILEXFER, MSG_RESET, 500, TWRC_FAILURE, TWCC_SEQERROR},
    {"setupfilexfer reset in 400", DAT_SETUPFILEXFER, MSG_RESET, 400, TWRC_SUCCESS, 0},
    {"setupfilexfer getcurrent", DAT_SETUPFILEXFER, MSG_GETCURRENT, 400, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"pendingxfers get in 300", DAT_PENDINGXFERS, MSG_GET, 300, TWRC_FAILURE, TWCC_SEQERROR},
    {"pendingxfers get in 700", DAT_PENDINGXFERS, MSG_GET, 700, TWRC_SUCCESS, 0},
    {"pendingxfers reset in 500", DAT_PENDINGXFERS, MSG_RESET, 500, TWRC_FAILURE, TWCC_SEQERROR},
    {"pendingxfers set", DAT_PENDINGXFERS, MSG_SET, 600, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"status set", DAT_STATUS, MSG_SET, 400, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"identity of another message", DAT_IDENTITY, MSG_GET, 400, TWRC_SUCCESS, 0},
    {"userinterface", DAT_USERINTERFACE, MSG_ENABLEDS, 400, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"event", DAT_EVENT, MSG_PROCESSEVENT, 500, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"native transfer", DAT_IMAGENATIVEXFER, MSG_GET, 600, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"palette8", DAT_PALETTE8, MSG_GET, 400, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"unknown dat", 0x0777, MSG_GET, 400, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"imageinfo set", DAT_IMAGEINFO, MSG_SET, 400, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"imagelayout set in 500", DAT_IMAGELAYOUT, MSG_SET, 500, TWRC_FAILURE, TWCC_SEQERROR},
    {"imagelayout get in 700", DAT_IMAGELAYOUT, MSG_GET, 700, TWRC_FAILURE, TWCC_SEQERROR},
    {"imagelayout getcurrent", DAT_IMAGELAYOUT, MSG_GETCURRENT, 400, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"memory transfer in 500", DAT_IMAGEMEMXFER, MSG_GET, 500, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"memory transfer set in 600", DAT_IMAGEMEMXFER, MSG_SET, 600, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"file transfer in 600", DAT_IMAGEFILEXFER, MSG_GET, 600, TWRC_FAILURE, TWCC_SEQERROR},
    {"file transfer set in 700", DAT_IMAGEFILEXFER, MSG_SET, 700, TWRC_FAILURE, TWCC_BADPROTOCOL},
};

TEST_F(Twn, ControlTripletsByStateAndMessage)
{
    for (const ControlCase& c : kControl) {
        SCOPED_TRACE(c.what);
        // Zeroed and shared by all data types, so that no row is refused for lack of data. The
        // session is not reopened between rows.
        BYTE data[512] = {};
        EXPECT_EQ(triplet(c.dat, c.msg, data, c.state), c.rc);
        // the condition is the triplet's own: a success clears an earlier
        // failure's, and DAT_STATUS reads what the triplet left
        EXPECT_EQ(cc_, c.cc);
        TW_STATUS st{};
        EXPECT_EQ(triplet(DAT_STATUS, MSG_GET, &st), TWRC_SUCCESS);
        EXPECT_EQ(st.ConditionCode, c.cc);
    }
}

TEST_F(Twn, StatusKeepsTheLastFailureAcrossCalls)
{
    WORD group = 0;
    ASSERT_EQ(triplet(DAT_XFERGROUP, MSG_GET, &group, 300), TWRC_FAILURE);
    // Asked twice, because reading the status must not clear it.
    for (int i = 0; i < 2; ++i) {
        TW_STATUS st{};
        EXPECT_EQ(triplet(DAT_STATUS, MSG_GET, &st), TWRC_SUCCESS);
        EXPECT_EQ(st.ConditionCode, TWCC_SEQERROR);
    }
}

TEST_F(Twn, TransferGroupAndMemorySetUp)
{
    WORD group = 0;
    ASSERT_EQ(triplet(DAT_XFERGROUP, MSG_GET, &group, 500), TWRC_SUCCESS);
    // The source deals in images only, so setting that same group succeeds, and the control group
    // below is refused as a protocol error, not as a bad value.
    EXPECT_EQ(group, DG_IMAGE);
    group = DG_IMAGE;
    EXPECT_EQ(triplet(DAT_XFERGROUP, MSG_SET, &group, 600), TWRC_SUCCESS);
    group = DG_CONTROL;
    EXPECT_EQ(triplet(DAT_XFERGROUP, MSG_SET, &group, 600), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADPROTOCOL);

    TW_SETUPMEMXFER m{};
    ASSERT_EQ(triplet(DAT_SETUPMEMXFER, MSG_GET, &m, 600), TWRC_SUCCESS);
    EXPECT_EQ(m.MinBufSize, 4096u);
    EXPECT_EQ(m.MaxBufSize, 32768u);
    EXPECT_EQ(m.Preferred, 32768u);

    // the smallest buffer holds a row of the frame in force
    struct Case {
        BYTE pixelType;
        // The minimum is one row rounded up to 4 bytes, but at least 4096. The maximum is 32768
        // unless a row is longer: 20000 RGB pixels take 60000 bytes, which lifts both. At 1 bit a
        // pixel, 32768 pixels come to exactly 4096 bytes.
        DWORD width, min, max;
    } frames[] = {
        {TWPT_RGB, 1365, 4096, 32768},  // 4,095 bytes a row
        {TWPT_RGB, 1366, 4100, 32768},  // 4,098, rounded to 4 bytes
        {TWPT_RGB, 20000, 60000, 60000},
        {TWPT_BW, 32768, 4096, 32768},
    };
    for (const Case& c : frames) {
        SCOPED_TRACE(c.width);
        // Written straight into the state, so the sizes have to be worked out from the record at
        // the time of the call.
        s_.pixelType = c.pixelType;
        s_.frame[2] = c.width;
        ASSERT_EQ(triplet(DAT_SETUPMEMXFER, MSG_GET, &m, 600), TWRC_SUCCESS);
        EXPECT_EQ(m.MinBufSize, c.min);
        EXPECT_EQ(m.MaxBufSize, c.max);
        EXPECT_EQ(m.Preferred, c.max);
    }
}

TEST_F(Twn, EndOfTransferCountsDownPendingTransfers)
{
    TW_PENDINGXFERS p{};
    // A marker, so that the 0 read below must have been written by the call.
    p.Count = 77;
    ASSERT_EQ(triplet(DAT_PENDINGXFERS, MSG_ENDXFER, &p, 700), TWRC_SUCCESS);
    EXPECT_EQ(p.Count, 0);
    // 0xFFFF means unlimited, and counting it down would turn it into a limit of 65534.
    EXPECT_EQ(s_.pending, 0xFFFF); // no limit stays no limit

    s_.pending = 1;
    ASSERT_EQ(triplet(DAT_PENDINGXFERS, MSG_ENDXFER, &p, 700), TWRC_SUCCESS);
    EXPECT_EQ(s_.pending, 0);
    ASSERT_EQ(triplet(DAT_PENDINGXFERS, MSG_ENDXFER, &p, 600), TWRC_SUCCESS);
    // Without the stop at 0 the 16-bit count would wrap to 0xFFFF, which means no limit.
    EXPECT_EQ(s_.pending, 0); // never below 0

    s_.pending = 5;
    ASSERT_EQ(triplet(DAT_PENDINGXFERS, MSG_GET, &p, 600), TWRC_SUCCESS);
    EXPECT_EQ(p.Count, 5);
    // A reset drops all remaining transfers, in the answer and in the state alike.
    ASSERT_EQ(triplet(DAT_PENDINGXFERS, MSG_RESET, &p, 600), TWRC_SUCCESS);
    EXPECT_EQ(p.Count, 0);
    EXPECT_EQ(s_.pending, 0);

    // a failed call leaves the interface's count alone
    s_.pending = 3;
    // MSG_RESET is not allowed in 500, so the refusal has to come before the count is cleared.
    ASSERT_EQ(triplet(DAT_PENDINGXFERS, MSG_RESET, &p, 500), TWRC_FAILURE);
    EXPECT_EQ(s_.pending, 3);
}

TEST_F(Twn, FileSetUpKeepsAUsableNameAndOnlyBmp)
{
    TW_SETUPFILEXFER f{};
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_GET, &f), TWRC_SUCCESS);
    EXPECT_STREQ(f.FileName, "TWAIN.TMP");
    EXPECT_EQ(f.Format, TWFF_BMP);

    const std::string name = tmp_.file("out.bmp");
    f = {};
    std::snprintf(f.FileName, sizeof f.FileName, "%s", name.c_str());
    f.Format = TWFF_BMP;
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_SUCCESS);
    // Setting the name tries whether the file can be made, and the trial file has to be gone again
    // afterwards.
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << "the test file stays behind";
    TW_SETUPFILEXFER got{};
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_GET, &got, 600), TWRC_SUCCESS);
    EXPECT_EQ(std::string(got.FileName), name);

    // another format keeps the name and falls back to BMP
    f.Format = TWFF_TIFF;
    // This refusal still alters the record, unlike the refused capability sets, so a caller has to
    // read the set-up back after a failure.
    EXPECT_EQ(triplet(DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_GET, &got), TWRC_SUCCESS);
    EXPECT_EQ(std::string(got.FileName), name);
    EXPECT_EQ(got.Format, TWFF_BMP);

    // a name that cannot be made falls back to the default
    const std::string bad = tmp_.file("no such folder\\x.bmp");
    // The folder does not exist, so creating the file fails.
    std::snprintf(f.FileName, sizeof f.FileName, "%s", bad.c_str());
    f.Format = TWFF_BMP;
    EXPECT_EQ(triplet(DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_GET, &got), TWRC_SUCCESS);
    // The usable name from the earlier set is lost as well; the set-up goes back to the default
    // and not to the previous name.
    EXPECT_STREQ(got.FileName, "TWAIN.TMP");

    // an unterminated name is read only within its field
    std::memset(f.FileName, 'A', sizeof f.FileName);
    // No terminator is left in the field. The outcome itself is left open: what counts is that the
    // call returns, with something other than 0xFFFF.
    EXPECT_NE(triplet(DAT_SETUPFILEXFER, MSG_SET, &f), 0xFFFF);
}

TEST_F(Twn, MissingDataIsRefused)
{
    // Sent in 600 because the memory transfer is refused by state in 500, which would hide the
    // check for a null pointer.
    for (WORD dat : {WORD(DAT_CAPABILITY), WORD(DAT_STATUS), WORD(DAT_PENDINGXFERS), WORD(DAT_SETUPFILEXFER),
                     WORD(DAT_IMAGEINFO), WORD(DAT_IMAGELAYOUT), WORD(DAT_IMAGEMEMXFER)}) {
        SCOPED_TRACE(dat);
        EXPECT_EQ(triplet(dat, MSG_GET, nullptr, 600), TWRC_FAILURE);
        EXPECT_EQ(cc_, TWCC_BADVALUE);
    }
}

TEST_F(Twn, OpenResetsTheTransferRecord)
{
    // Leaves three traces before the open: a file name, a failure and a pending count. The first
    // two must disappear and the third must stay.
    TW_SETUPFILEXFER f{};
    std::snprintf(f.FileName, sizeof f.FileName, "%s", tmp_.file("x.bmp").c_str());
    f.Format = TWFF_BMP;
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_SUCCESS);
    WORD group = 0;
    ASSERT_EQ(triplet(DAT_XFERGROUP, MSG_GET, &group, 300), TWRC_FAILURE);
    s_.pending = 4;
    ASSERT_EQ(triplet(DAT_IDENTITY, MSG_OPENDS, nullptr, 300), TWRC_SUCCESS);
    TW_STATUS st{};
    ASSERT_EQ(triplet(DAT_STATUS, MSG_GET, &st), TWRC_SUCCESS);
    EXPECT_EQ(st.ConditionCode, 0);
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_GET, &f), TWRC_SUCCESS);
    EXPECT_STREQ(f.FileName, "TWAIN.TMP");
    TW_PENDINGXFERS p{};
    ASSERT_EQ(triplet(DAT_PENDINGXFERS, MSG_GET, &p), TWRC_SUCCESS);
    // The pending count lives in the caller's state record and survives an open, while the file
    // name and the last condition start afresh.
    EXPECT_EQ(p.Count, 4);
    // the offers come from the device and the fixed sets
    EXPECT_EQ(s_.pixelTypes, 1u << TWPT_GRAY);
    EXPECT_EQ(s_.unitsOffered, 0x23u);
    // Bits 0 to 2: native, file and memory transfer.
    EXPECT_EQ(s_.xferMechs, 7u);
    EXPECT_EQ(s_.sizesOffered, 0x1Fu);
}

TEST_F(Twn, TransferCountTravelsWithTheSessionRecord)
{
    // The same block carries the set and then receives the answer of the reset.
    Global g(sizeof(TW_ONEVALUE));
    g.put<WORD>(0, TWTY_INT16);
    g.put<DWORD>(2, 3);
    TW_CAPABILITY c{CAP_XFERCOUNT, TWON_ONEVALUE, g.handle()};
    ASSERT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &c), TWRC_SUCCESS);
    EXPECT_EQ(s_.pending, 3);
    TW_PENDINGXFERS p{};
    ASSERT_EQ(triplet(DAT_PENDINGXFERS, MSG_ENDXFER, &p, 700), TWRC_SUCCESS);
    EXPECT_EQ(s_.pending, 2);
    ASSERT_EQ(triplet(DAT_CAPABILITY, MSG_RESET, &c), TWRC_SUCCESS);
    EXPECT_EQ(s_.pending, 0xFFFF);
    // The state holds 0xFFFF, and the answer widens it to a 32-bit -1.
    EXPECT_EQ(g.at<DWORD>(2), 0xFFFFFFFFu);
}

TEST_F(Twn, AutoBrightTrueIsKeptOnlyBeforeWindowsNt4)
{
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    // Only the platform and a major version of 4 or more count, so every later Windows takes the
    // first branch of the expectation.
    const bool nt4 = v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 4;
    Global g(sizeof(TW_ONEVALUE));
    g.put<WORD>(0, TWTY_BOOL);
    g.put<DWORD>(2, TRUE);
    TW_CAPABILITY c{ICAP_AUTOBRIGHT, TWON_ONEVALUE, g.handle()};
    ASSERT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &c), TWRC_SUCCESS);
    // The set succeeds on both kinds of system, and only the stored value differs.
    EXPECT_EQ(s_.autoBright, nt4 ? FALSE : TRUE);
    s_.defAutoBright = TRUE;
    ASSERT_EQ(triplet(DAT_CAPABILITY, MSG_RESET, &c), TWRC_SUCCESS);
    // A reset copies the default as it is, so TRUE can appear even where a set would have stored
    // FALSE.
    EXPECT_EQ(s_.autoBright, TRUE);
}

TEST_F(Twn, SetDeviceGroupStoresTheDeviceId)
{
    // In this data group the message slot carries the device id itself, so the value is stored and
    // not looked up as a message.
    EXPECT_EQ(triplet(DAT_NULL, 0x0123, nullptr, 400, TWN_DG_SETDEVICE), TWRC_SUCCESS);
    EXPECT_EQ(s_.deviceId, 0x0123u);
}

} // namespace
