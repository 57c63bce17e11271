// The command transport against the emulated scanner: busy retries, sense
// data to results, answer checksums, link failures and the raw commands.
#include "plw_emu.h"

namespace {

using namespace plwtest;

class Transport : public Scanner {
protected:
    // The device is opened before each test body, so dev is already valid there. Bodies that look
    // at the whole log rely on the open leaving nothing in it.
    void SetUp() override
    {
        Scanner::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // open_ok would run against a scanner that never started.
        if (!HasFatalFailure())
            open_ok();
    }
};

TEST_F(Transport, BusyTwiceThenAcceptedSendsThreeTimesHalfASecondApart)
{
    // The last argument arms two busy answers, so the third send of the same command is the first
    // one the scanner accepts.
    ASSERT_TRUE(emu.fault(VLXEMU_FAULT_BUSY, 0xFE, 0x20, 2));
    PL_VERSION v{};
    EXPECT_EQ(PlGetVersion(dev, &v), PL_OK);
    const auto sent = emu.commands(0xFE, 0x20);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].status, 0x1414u);
    EXPECT_EQ(sent[1].status, 0x1414u);
    EXPECT_EQ(sent[2].status, 0x0606u);
    // Ten ticks of slack under the nominal 500. Only a lower bound is checked, so a slow machine
    // can't fail the test.
    EXPECT_GE(sent[1].tick - sent[0].tick, 490u);
    EXPECT_GE(sent[2].tick - sent[1].tick, 490u);
    EXPECT_TRUE(emu.commands(0xFF).empty()) << "busy answers need no sense";
}

struct SenseCase {
    BYTE status; // refusal status byte (doubled on the wire), 0 = 15 15
    BYTE byte2;  // sense byte 2: key and the flag bits
    BYTE asc, ascq;
    PL_RESULT result;
};

class Sense : public Transport, public ::testing::WithParamInterface<SenseCase> {};

// PlGetVersion is refused, the transport then fetches the sense data itself with 0xFF/0x20, and
// both PlGetStatus and PlGetErrSense must report what that fetch brought back. Their checks have
// to run before the second PlGetVersion, which starts with clear sense.
TEST_P(Sense, RefusalGivesTheResultOfItsSenseData)
{
    const SenseCase c = GetParam();
    ASSERT_TRUE(emu.refuse(0xFE, 0x20, c.byte2, c.asc, c.ascq, c.status));
    // The sevens are a marker: a refused command that still wrote its output would change them.
    PL_VERSION v{7, 7, 7, 7};
    EXPECT_EQ(PlGetVersion(dev, &v), c.result);
    EXPECT_EQ(v.major, 7) << "a refused command leaves the output alone";
    EXPECT_EQ(PlGetStatus(dev), c.result);
    ASSERT_EQ(emu.commands(0xFF, 0x20).size(), 1u) << "one request sense";
    PL_SENSE s{};
    ASSERT_EQ(PlGetErrSense(dev, &s), PL_OK);
    // Only the low four bits are the key. For 0x63 the key is 3 while 0x40 and 0x20 set both
    // flags, and the expected result is still PL_ERR_COMM because communication is judged first.
    EXPECT_EQ(s.key, c.byte2 & 0x0F);
    EXPECT_EQ(s.code, c.asc);
    EXPECT_EQ(s.qualifier, c.ascq);
    EXPECT_EQ(s.commFailure, (c.byte2 & 0x40) ? 1u : 0u);
    EXPECT_EQ(s.lengthIndicator, (c.byte2 & 0x20) ? 1u : 0u);
    EXPECT_EQ(dev->linkFailure, 0u) << "a refusal explained by sense data is no link failure";
    // the next command starts with clear sense and works
    EXPECT_EQ(PlGetVersion(dev, &v), PL_OK);
}

// Rows come in near pairs that show which byte decides. Key 5 with 0x26 is a checksum error at
// qualifier 0x90 but a parameter error at 0x00, and key 2 is not ready only with its 04/03 codes.
// In the last row 0x93 & 0x0F is 3 and neither 0x40 nor 0x20 is set, so 3B/05 still means a paper
// jam.
INSTANTIATE_TEST_SUITE_P(Table, Sense,
                         ::testing::Values(SenseCase{0, 0x03, 0x3A, 0x00, PL_ERR_NO_PAPER},
                                           SenseCase{0, 0x03, 0x3B, 0x05, PL_ERR_PAPER_JAM},
                                           SenseCase{0, 0x03, 0x11, 0x00, 0x1016},
                                           SenseCase{0, 0x02, 0x04, 0x03, PL_ERR_NOT_READY},
                                           SenseCase{0, 0x02, 0x00, 0x00, 0x1015},
                                           SenseCase{0x94, 0x04, 0x80, 0x02, 0x1008},
                                           SenseCase{0x95, 0x05, 0x26, 0x90, PL_ERR_CHECKSUM},
                                           SenseCase{0, 0x05, 0x26, 0x00, PL_ERR_PARAMETER},
                                           SenseCase{0, 0x06, 0x29, 0x00, PL_ERR_RESET},
                                           SenseCase{0, 0x06, 0x30, 0x00, PL_ERR_UNIT_ATTENTION},
                                           SenseCase{0, 0x0B, 0x80, 0x00, 0x1014},
                                           SenseCase{0, 0x0B, 0x47, 0x00, 0x101D},
                                           SenseCase{0, 0x09, 0x00, 0x00, PL_ERR_UNKNOWN_SENSE},
                                           // flag bits of byte 2: communication before length, both
                                           // before the key and codes
                                           SenseCase{0, 0x43, 0x3A, 0x00, PL_ERR_COMM},
                                           SenseCase{0, 0x40, 0x00, 0x00, PL_ERR_COMM},
                                           SenseCase{0x95, 0x45, 0x26, 0x90, PL_ERR_COMM},
                                           SenseCase{0, 0x63, 0x3A, 0x00, PL_ERR_COMM},
                                           SenseCase{0, 0x23, 0x3A, 0x00, PL_ERR_LENGTH},
                                           SenseCase{0x94, 0x25, 0x26, 0x90, PL_ERR_LENGTH},
                                           SenseCase{0, 0x20, 0x00, 0x00, PL_ERR_LENGTH},
                                           // the other bits are no flags: key and codes decide
                                           SenseCase{0, 0x83, 0x3A, 0x00, PL_ERR_NO_PAPER},
                                           SenseCase{0, 0x93, 0x3B, 0x05, PL_ERR_PAPER_JAM}));

TEST_F(Transport, WrongAnswerChecksumIsRefusedAndNothingCopied)
{
    // With no count given the fault hits one answer only, which is why the second PlGetDeviceName
    // succeeds.
    ASSERT_TRUE(emu.fault(VLXEMU_FAULT_BAD_CHECKSUM, 0xFE, 0x20));
    // Room for the 16 characters checked at the end and the terminator.
    char name[17] = "untouched";
    EXPECT_EQ(PlGetDeviceName(dev, name), PL_ERR_CHECKSUM);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(PlGetStatus(dev), PL_ERR_CHECKSUM);
    ASSERT_EQ(PlGetDeviceName(dev, name), PL_OK);
    EXPECT_EQ(std::strlen(name), 16u);
}

TEST_F(Transport, LostLinkGivesCommErrorAndCloseStillCompletes)
{
    // The loss is noted in dev->linkFailure. Closing must still complete on a handle in that
    // state, or the open that follows could not succeed.
    ASSERT_TRUE(emu.fault(VLXEMU_FAULT_LOST, 0xFE, 0x20));
    PL_VERSION v{};
    EXPECT_EQ(PlGetVersion(dev, &v), PL_ERR_COMM);
    EXPECT_EQ(dev->linkFailure, 1u);
    close_ok();
    EXPECT_EQ(open(), PL_OK) << "the next open works";
}

TEST_F(Transport, UnknownStatusIsALinkFailure)
{
    // Sent doubled as 0x3333, which is neither accepted, busy nor one of the refusals in the Sense
    // table. The zero sense bytes play no part, since no sense is requested.
    ASSERT_TRUE(emu.refuse(0xFE, 0x20, 0, 0, 0, 0x33));
    PL_VERSION v{};
    EXPECT_EQ(PlGetVersion(dev, &v), PL_ERR_COMM);
    EXPECT_TRUE(emu.commands(0xFF).empty()) << "no sense is asked for";
    EXPECT_EQ(dev->linkFailure, 1u);
    close_ok();
    // The release command goes out on close even though linkFailure is set.
    EXPECT_FALSE(emu.commands(0xED, 0x20).empty()) << "closed through the release";
    EXPECT_EQ(open(), PL_OK);
}

TEST_F(Transport, RawCommandsReturnTheStatusWord)
{
    WORD status = 0;
    BYTE inq[38] = {};
    ASSERT_EQ(Pl_CMD_RTN(dev, cdb(0xFE, 0x20, 38), &status, inq), PL_OK);
    EXPECT_EQ(status, 0x0606);
    // The last of the 38 answer bytes is the checksum of the 37 before it.
    EXPECT_EQ(checksum(inq, 37), inq[37]);

    ASSERT_TRUE(emu.refuse(0xEF, 0x20, 0x03, 0x3A, 0x00));
    // Raw commands translate sense data into a result as the other calls do, while status still
    // receives the scanner's own word.
    EXPECT_EQ(Pl_CMD(dev, cdb(0xEF, 0x20, 0), &status), PL_ERR_NO_PAPER);
    EXPECT_EQ(status, 0x1515);

    BYTE table[258] = {};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<BYTE>(255 - i);
    // Covers the 256 entries and the 0 byte at index 256, so the upload is 258 bytes long.
    table[257] = checksum(table, 257);
    EXPECT_EQ(Pl_CMD_SP_RTN(dev, cdb(0xEA, 0x20, 258, 0, 2, 0, 2), table, &status), PL_OK);
    BYTE back[258] = {};
    ASSERT_EQ(Pl_CMD_RTN(dev, cdb(0xFA, 0x20, 258, 0, 2, 0, 2), &status, back), PL_OK);
    // Reading the table back shows that the upload took effect, not just that it was accepted. The
    // zero and checksum bytes are left out of the comparison.
    EXPECT_EQ(0, std::memcmp(back, table, 256));
}

TEST_F(Transport, ParameterBlockLongerThanACommandCarriesIsRefusedUnsent)
{
    std::vector<BYTE> big(65535, 0);
    // A marker: the check below shows that a block refused before sending leaves the caller's
    // status word alone.
    WORD status = 0xBEEF;
    EXPECT_EQ(Pl_CMD_SP_RTN(dev, cdb(0xEA, 0x20, 65535), big.data(), &status), PL_ERR_PARAMETER);
    // Parameters travel in one write with the 10 command bytes, so 65527 would make 65537, more
    // than 16 bits can count.
    EXPECT_EQ(Pl_CMD_SP_RTN(dev, cdb(0xEA, 0x20, 65527), big.data(), &status), PL_ERR_PARAMETER);
    EXPECT_EQ(status, 0xBEEF);
    EXPECT_TRUE(emu.commands().empty());
    EXPECT_EQ(Pl_CMD_SP_RTN(nullptr, cdb(0xEA, 0x20, 0), nullptr, &status), PL_ERR_BAD_HANDLE);
}

TEST_F(Transport, ExportsRefuseAHandleThatIsNotTheOpenOne)
{
    // A zeroed structure at a valid address, so it is refused for not being the open device rather
    // than for being null. The device from SetUp stays open meanwhile.
    PL_DEVICE other{};
    PL_VERSION v{};
    BYTE bits = 0;
    EXPECT_EQ(PlGetVersion(&other, &v), PL_ERR_BAD_HANDLE);
    EXPECT_EQ(PlGetVersion(nullptr, &v), PL_ERR_BAD_HANDLE);
    EXPECT_EQ(PlGetPaperStatus(&other, &bits), PL_ERR_BAD_HANDLE);
    EXPECT_EQ(PlCloseDevice(&other), PL_ERR_BAD_HANDLE);
    EXPECT_EQ(PlReset(&other), PL_ERR_BAD_HANDLE);
    EXPECT_TRUE(emu.commands().empty());
}

} // namespace
