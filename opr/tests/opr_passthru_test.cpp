// The operations passed through to the driver: which fields of the
// operation block reach which fields of the driver's block, and what comes
// back, as the scripted driver sees and answers them.
#include "opr_fixture.h"

namespace {

using namespace oprtest;
using vlstest::BlockPatch;
using vlstest::patch_of;

// bytes at an offset
struct Field {
    // Position in bytes from the start of the raw block. Cases address blocks by offset and not by
    // member, so a member moved in a header shows up as a failure.
    DWORD offset;
    std::vector<BYTE> bytes;
};
// Turns a typed value into the bytes it has in memory. The width of T decides how many bytes are
// set or compared, so a case names it: at<WORD>(0x13, 220) covers 0x13 and 0x14 and leaves 0x15
// alone.
template <class T>
Field at(DWORD offset, T value)
{
    // The parentheses matter: braces would make a vector of one byte holding the size, and the
    // copy below would run past it.
    Field f{offset, std::vector<BYTE>(sizeof value)};
    std::memcpy(f.bytes.data(), &value, sizeof value);
    return f;
}

constexpr DWORD kDriverError = 0x00370420; // any error word of the driver's

// One scripted answer, handed to the driver's refuse(). A result of 0 scripts a success, so a rule
// can also serve just to fill in the driver's block.
struct Rule {
    DWORD code;
    DWORD result;
    std::vector<BlockPatch> writes; // what the driver writes into its block
};

struct PassCase {
    const char* name;
    DWORD operation;
    DWORD blockSize;
    std::vector<Field> in;        // set in the operation block
    std::vector<Rule> driver;     // the driver's scripted answers, in place of its own
    // Compared whole and in order, so a message too many fails the case as much as a missing one.
    std::vector<DWORD> codes;     // the messages the driver gets
    std::vector<Field> sees;      // in the last of them
    // What the call itself returns. It can differ from the driver's answer: in the device error
    // case the driver answers 1, the call returns 0 and the 1 is found in the block at 0x12.
    OSU_ERROR_WORD result;
    std::vector<Field> back;      // in the operation block after the call
};

// Falls from 255 at index 0 to 0 at index 255. Neighbours differ, so a table copied one byte too
// early or too late does not compare equal.
std::vector<BYTE> table_bytes()
{
    std::vector<BYTE> t(256);
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<BYTE>(255 - i);
    return t;
}

// The driver's parameters start at 0x0e and the operation's at 0x12, after the device handle, so a
// field usually moves down by 4: the tone table at 0x15 to 0x114 becomes 0x11 to 0x110. Error text
// keeps its last two fields at 0x16 and 0x1A, and the driver command keeps its offsets. Setting
// the feeder asks for its status first and sends the setting if the byte at 0x0e is 1; without a
// feeder the call returns 0 and the error stands at offset 0.
const PassCase kPassCases[] = {
    {"exchange values, copied back whatever the answer", OPM_EXCHANGE_VALUES, sizeof(OPM_EXCHANGE_BLOCK),
     {at<DWORD>(0x12, 1), at<DWORD>(0x16, 2), at<DWORD>(0x1A, 3)},
     {{SSD_EXCHANGE_VALUES, kDriverError, {patch_of<DWORD>(0x0e, 7), patch_of<DWORD>(0x12, 8), patch_of<DWORD>(0x16, 9)}}},
     {SSD_EXCHANGE_VALUES},
     {at<DWORD>(0x0e, 1), at<DWORD>(0x12, 2), at<DWORD>(0x16, 3)},
     kDriverError,
     {at<DWORD>(0x12, 7), at<DWORD>(0x16, 8), at<DWORD>(0x1A, 9)}},
    {"set tone table", OPM_SET_TONE_TABLE, sizeof(OPM_TONE_TABLE_BLOCK),
     {at<BYTE>(0x12, 1), at<WORD>(0x13, 220), Field{0x15, table_bytes()}},
     {{SSD_SET_TONE_TABLE, 0, {}}},
     {SSD_SET_TONE_TABLE},
     {at<BYTE>(0x0e, 1), at<WORD>(0x0f, 220), Field{0x11, table_bytes()}},
     0,
     {}},
    {"get tone table, copied back whatever the answer", OPM_GET_TONE_TABLE, sizeof(OPM_TONE_TABLE_BLOCK),
     {},
     {{SSD_GET_TONE_TABLE, kDriverError,
       {patch_of<BYTE>(0x0e, 1), patch_of<WORD>(0x0f, 150), patch_of<BYTE>(0x11, 0xAB), patch_of<BYTE>(0x110, 0xCD)}}},
     {SSD_GET_TONE_TABLE},
     {},
     kDriverError,
     {at<BYTE>(0x12, 1), at<WORD>(0x13, 150), at<BYTE>(0x15, 0xAB), at<BYTE>(0x114, 0xCD)}},
    {"get paper size, copied back whatever the answer", OPM_GET_PAPER_SIZE, sizeof(OPM_PAPER_SIZE_BLOCK),
     {},
     {{SSD_GET_PAPER_SIZE, kDriverError, {patch_of<WORD>(0x0e, 5)}}},
     {SSD_GET_PAPER_SIZE},
     {},
     kDriverError,
     {at<WORD>(0x12, 5)}},
    {"set paper size", OPM_SET_PAPER_SIZE, sizeof(OPM_PAPER_SIZE_BLOCK),
     {at<WORD>(0x12, 3)},
     {{SSD_SET_PAPER_SIZE, 0, {}}},
     {SSD_SET_PAPER_SIZE},
     {at<WORD>(0x0e, 3)},
     0,
     {}},
    {"dialog names", OPM_GET_DIALOG_NAMES, sizeof(OPM_DIALOG_BLOCK),
     {at<DWORD>(0x12, 0x1111), at<DWORD>(0x16, 0x2222), at<WORD>(0x1A, 300), at<DWORD>(0x1C, 0xA1),
      at<DWORD>(0x20, 0xA2), at<DWORD>(0x24, 0xA3)},
     {{SSD_GET_DIALOG_NAMES, 0, {}}},
     {SSD_GET_DIALOG_NAMES},
     {at<DWORD>(0x0e, 0x1111), at<DWORD>(0x12, 0x2222), at<WORD>(0x16, 300), at<DWORD>(0x18, 0xA1),
      at<DWORD>(0x1C, 0xA2), at<DWORD>(0x20, 0xA3)},
     0,
     {}},
    {"show a dialog", OPM_SHOW_DIALOG, sizeof(OPM_DIALOG_BLOCK),
     {at<DWORD>(0x12, 0x3333), at<DWORD>(0x16, 0x4444)},
     {{SSD_SHOW_DIALOG, kDriverError, {}}},
     {SSD_SHOW_DIALOG},
     {at<DWORD>(0x0e, 0x3333), at<DWORD>(0x12, 0x4444)},
     kDriverError,
     {}},
    {"error text", OPM_GET_ERROR_TEXT, sizeof(OPM_ERROR_TEXT_BLOCK),
     {at<DWORD>(0x12, 0x12345678), at<DWORD>(0x16, 0x5555), at<WORD>(0x1A, 128)},
     {{SSD_GET_ERROR_TEXT, 0, {}}},
     {SSD_GET_ERROR_TEXT},
     {at<DWORD>(0x0e, 0x12345678), at<DWORD>(0x16, 0x5555), at<WORD>(0x1a, 128)},
     0,
     {}},
    {"connected: the driver's answer", OPM_IS_CONNECTED, sizeof(OPM_BLOCK), {},
     {{SSD_IS_CONNECTED, kDriverError, {}}}, {SSD_IS_CONNECTED}, {}, kDriverError, {}},
    {"end of a scan job", OPM_END_SCAN_JOB, sizeof(OPM_BLOCK), {}, {}, {SSD_END_SCAN_JOB}, {}, 0, {}},
    {"raw mode", OPM_SET_RAW_MODE, sizeof(OPM_BLOCK), {}, {}, {SSD_SET_RAW}, {}, 0, {}},
    {"end of a copy job", OPM_END_JOB, sizeof(OPM_BLOCK), {}, {}, {SSD_END_JOB}, {at<DWORD>(0x0e, 0)}, 0, {}},
    {"device error with a paper fault", OPM_IS_DEVICE_ERROR, sizeof(OPM_DEVICE_ERROR_BLOCK),
     {at<DWORD>(0x12, SSD_FID_DEVICE), at<DWORD>(0x16, 0x10040800), at<BYTE>(0x1A, 9)},
     {{SSD_ERROR_CLASS, 1, {patch_of<BYTE>(0x16, 1)}}},
     {SSD_ERROR_CLASS},
     {at<DWORD>(0x0e, SSD_FID_DEVICE), at<DWORD>(0x12, 0x10040800), at<BYTE>(0x16, 0)},
     0,
     {at<DWORD>(0x12, 1), at<BYTE>(0x1A, 1)}},
    {"driver command, with the driver's code left in the block", OPM_DRIVER_COMMAND, sizeof(OPM_COMMAND_BLOCK),
     {at<DWORD>(0x12, SSD_CMD_GET_DEVICE_KIND), at<BYTE>(0x2D, 1)},
     {{SSD_COMMAND, 0, {patch_of<DWORD>(0x16, 103)}}},
     {SSD_COMMAND},
     {at<DWORD>(0x04, SSD_COMMAND), at<DWORD>(0x12, SSD_CMD_GET_DEVICE_KIND), at<BYTE>(0x2d, 1)},
     0,
     {at<DWORD>(0x04, OPM_DRIVER_COMMAND_CODE), at<DWORD>(0x16, 103)}},
    {"feeder status with a sheet ready", OPM_GET_FEEDER_STATUS, sizeof(OPM_FEEDER_BLOCK),
     {},
     {{SSD_GET_FEEDER_STATUS, 0,
       {patch_of<BYTE>(0x0e, 1), patch_of<BYTE>(0x0f, 2), patch_of<BYTE>(0x11, 0), patch_of<BYTE>(0x12, 1)}}},
     {SSD_GET_FEEDER_STATUS},
     {},
     0,
     {at<BYTE>(0x12, 1), at<BYTE>(0x13, 2), at<BYTE>(0x14, 1)}},
    {"feeder status without a feeder", OPM_GET_FEEDER_STATUS, sizeof(OPM_FEEDER_BLOCK),
     {at<BYTE>(0x12, 0xFF), at<BYTE>(0x13, 0xFF), at<BYTE>(0x14, 0xFF)},
     {},
     {SSD_GET_FEEDER_STATUS},
     {},
     0,
     {at<BYTE>(0x12, 0), at<BYTE>(0x13, 0), at<BYTE>(0x14, 0)}},
    {"feeder set without a feeder", OPM_SET_FEEDER, sizeof(OPM_FEEDER_BLOCK),
     {at<BYTE>(0x12, 5), at<BYTE>(0x13, 6)},
     {},
     {SSD_GET_FEEDER_STATUS},
     {},
     0,
     {at<DWORD>(0, OPM_ERR_NO_FEEDER)}},
    {"feeder set", OPM_SET_FEEDER, sizeof(OPM_FEEDER_BLOCK),
     {at<BYTE>(0x12, 5), at<BYTE>(0x13, 6)},
     {{SSD_GET_FEEDER_STATUS, 0, {patch_of<BYTE>(0x0e, 1)}}, {SSD_SET_FEEDER, kDriverError, {}}},
     {SSD_GET_FEEDER_STATUS, SSD_SET_FEEDER},
     {at<BYTE>(0x0e, 0), at<BYTE>(0x10, 0), at<BYTE>(0x11, 5), at<BYTE>(0x12, 6)},
     kDriverError,
     {at<DWORD>(0, 0)}},
};

// Lets a failure show the case's name in place of a dump of its bytes. GoogleTest finds it through
// the argument's type, so it has to stay in the namespace of PassCase.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PassThrough : public Opm, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassThrough, FieldsGoToTheDriverAndBack)
{
    const PassCase& c = GetParam();
    // Scripted before the scanner is opened, since the driver's script is read at the open.
    for (const Rule& r : c.driver)
        drv_.refuse(r.code, r.result, r.writes);
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);

    // Zero filled, so a field the case does not set reaches the driver as 0 and not as leftover
    // memory.
    std::vector<BYTE> block(c.blockSize, 0);
    std::memcpy(block.data() + 4, &c.operation, 4);
    // The handle sits at offset 14, which is not a multiple of 4, hence a byte copy and not an
    // assignment through a DWORD pointer.
    std::memcpy(block.data() + 14, &dev, 4);
    for (const Field& f : c.in)
        std::memcpy(block.data() + f.offset, f.bytes.data(), f.bytes.size());
    // Drops the messages of the open, so that the codes compared below are those of this one
    // operation.
    drv_.clear_log();
    EXPECT_EQ(call(&word, block.data()), c.result);

    const auto msgs = drv_.messages();
    std::vector<DWORD> codes;
    for (const auto& m : msgs)
        codes.push_back(m.code);
    EXPECT_EQ(codes, c.codes);
    // back() needs at least one message. An empty log has already failed the comparison of the
    // codes if the case expected any.
    if (!msgs.empty())
        for (const Field& f : c.sees) {
            // Stops before the comparison would read past the end of a message shorter than the
            // case expects.
            ASSERT_LE(f.offset + f.bytes.size(), msgs.back().in.size()) << f.offset;
            // The log holds the block as it was sent, before the scripted writes: the device error
            // case expects 0 at 0x16 here although its rule writes 1 there. It also shows that the
            // client's 9 is not passed on.
            EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), msgs.back().in.begin() + f.offset))
                << "driver block at " << std::hex << f.offset;
        }
    for (const Field& f : c.back)
        EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), block.begin() + f.offset))
            << "operation block at " << std::hex << f.offset;

    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

INSTANTIATE_TEST_SUITE_P(Operations, PassThrough, ::testing::ValuesIn(kPassCases));

// No device is opened, so the handle 0x4321 names nothing. The answer fields are set beforehand to
// values other than 0; finding 0 in them proves that the refused call clears them and that a
// client cannot mistake its own input for an answer.
TEST_F(Opm, DeviceErrorOfAnUnknownItemLeavesItsAnswerZero)
{
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    auto b = make<OPM_DEVICE_ERROR_BLOCK>(OPM_IS_DEVICE_ERROR, 0x4321);
    b.functionId = SSD_FID_DEVICE;
    b.error = 0x10040800;
    b.paperFault = 1;
    EXPECT_EQ(call(&word, &b), encode(25, OPM_ERR_STATE));
    EXPECT_EQ(b.functionId, 0u);
    EXPECT_EQ(b.paperFault, 0);
    EXPECT_EQ(close_session(&word), 0u);
}

} // namespace
