// Sessions, device items shared between sessions, the entry's refusals and
// the common prologue of the device operations.
#include "opr_fixture.h"

namespace {

using namespace oprtest;

using Sessions = Opm;
using Devices = Opm;

// The word is both input and output of open and close. A refused open must leave it alone, or the
// client would lose the session it already has; a successful close sets it to 0, which a second
// close then refuses as no session.
TEST_F(Sessions, PrimaryTwiceIsRefusedAndTheWordKept)
{
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    ASSERT_NE(word, 0u);
    const OPM_HSESSION first = word;
    const OSU_ERROR_WORD w = open_session(&word, OPM_SESSION_PRIMARY);
    EXPECT_EQ(code_of(w), DWORD(OPM_ERR_STATE));
    EXPECT_EQ(fid_of(w), 1u);
    EXPECT_EQ(word, first);
    EXPECT_EQ(close_session(&word), 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(code_of(close_session(&word)), DWORD(OPM_ERR_SESSION));
}

// A secondary is opened by passing the primary's word, which is replaced by the secondary's own.
// The test fills the three places, then tries a fourth, a secondary's word, an empty word and an
// unknown kind of session.
TEST_F(Sessions, ThreeSecondariesAndNoFourth)
{
    OPM_HSESSION primary = 0;
    ASSERT_EQ(open_session(&primary, OPM_SESSION_PRIMARY), 0u);
    OPM_HSESSION second[3];
    for (OPM_HSESSION& s : second) {
        // Each secondary starts from the primary's word, not from the one before it, because a
        // secondary's word is refused as a starting point.
        s = primary;
        ASSERT_EQ(open_session(&s, OPM_SESSION_SECONDARY), 0u);
        EXPECT_NE(s, primary);
    }
    OPM_HSESSION fourth = primary;
    const OSU_ERROR_WORD w = open_session(&fourth, OPM_SESSION_SECONDARY);
    EXPECT_EQ(code_of(w), DWORD(OPM_ERR_SESSION));
    EXPECT_EQ(fourth, primary) << "a refused secondary leaves the word as it was";

    // a secondary's word is not a primary's
    OPM_HSESSION fromSecondary = second[0];
    EXPECT_EQ(code_of(open_session(&fromSecondary, OPM_SESSION_SECONDARY)), DWORD(OPM_ERR_SESSION));
    EXPECT_EQ(fromSecondary, second[0]);
    OPM_HSESSION none = 0;
    EXPECT_EQ(code_of(open_session(&none, OPM_SESSION_SECONDARY)), DWORD(OPM_ERR_SESSION));
    OPM_HSESSION odd = 0;
    EXPECT_EQ(code_of(open_session(&odd, 3)), DWORD(OPM_ERR_PARAM));

    // a freed secondary record serves the next one; a stale copy of its
    // word names no session
    OPM_HSESSION stale = second[1];
    ASSERT_EQ(close_session(&second[1]), 0u);
    // The device handle is invalid as well. The answer is the session error, so the session is
    // checked before the device.
    auto started = make<OPM_FLAG_BLOCK>(OPM_IS_STARTED, 0x1234);
    EXPECT_EQ(call(&stale, &started), encode(29, OPM_ERR_SESSION));
    EXPECT_EQ(code_of(close_session(&stale)), DWORD(OPM_ERR_SESSION));
    // The refused open left the primary's word in this variable, so it can be used again as it is
    // now that a place is free.
    ASSERT_EQ(open_session(&fourth, OPM_SESSION_SECONDARY), 0u);
    for (OPM_HSESSION* s : {&second[0], &second[2], &fourth, &primary})
        EXPECT_EQ(close_session(s), 0u);
}

// Closing a session does not close its devices on the way: it is refused with function id 2, and
// the word stays valid so that the client can close the device and try again.
TEST_F(Sessions, AttachedSessionCannotCloseUntilItsDeviceDoes)
{
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    const OSU_ERROR_WORD w = close_session(&word);
    EXPECT_EQ(code_of(w), DWORD(OPM_ERR_STATE));
    EXPECT_EQ(fid_of(w), 2u);
    EXPECT_NE(word, 0u);
    ASSERT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

// Closing the primary does not end its secondary, which can go on to open and query a device. Code
// that frees shared state must therefore wait for the last session, not for the primary.
TEST_F(Sessions, SecondaryOutlivesItsPrimary)
{
    OPM_HSESSION primary = 0;
    ASSERT_EQ(open_session(&primary, OPM_SESSION_PRIMARY), 0u);
    OPM_HSESSION secondary = primary;
    ASSERT_EQ(open_session(&secondary, OPM_SESSION_SECONDARY), 0u);
    ASSERT_EQ(close_session(&primary), 0u);
    EXPECT_EQ(primary, 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&secondary, kFirstScanner, &dev), 0u);
    auto started = make<OPM_FLAG_BLOCK>(OPM_IS_STARTED, dev);
    // A value that is neither answer, so that the 0 below is known to have been written by the
    // call.
    started.answer = 7;
    EXPECT_EQ(call(&secondary, &started), 0u);
    EXPECT_EQ(started.answer, 0);
    ASSERT_EQ(close_device(&secondary, dev), 0u);
    EXPECT_EQ(close_session(&secondary), 0u);
}

TEST_F(Sessions, EntryRefusesUnknownCodesAndNullArguments)
{
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    // Codes that name no operation, among them the gaps between valid ones and both ends of the
    // DWORD range. Giving one of these numbers to a new operation means taking it off this list.
    for (DWORD code : {0u, 11u, 14u, 15u, 39u, 45u, 46u, 52u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        BYTE block[64];
        // A recognisable filling, so that a single byte written by the entry shows in the
        // comparison with the copy. The code is put in afterwards at offset 4, before the copy is
        // made.
        std::memset(block, 0xA5, sizeof block);
        std::memcpy(block + 4, &code, 4);
        BYTE before[64];
        std::memcpy(before, block, sizeof block);
        const OSU_ERROR_WORD w = call(&word, block);
        EXPECT_EQ(w, encode(OPM_FID_ENTRY, OPM_ERR_OPERATION));
        EXPECT_EQ(std::memcmp(block, before, sizeof block), 0) << "the block is left untouched";
    }
    auto b = make<OPM_BLOCK>(OPM_IS_STARTED);
    // Null arguments are answered under the entry's own id, since without a block there is no
    // operation to name.
    EXPECT_EQ(call(&word, nullptr), encode(OPM_FID_ENTRY, OPM_ERR_PARAM));
    EXPECT_EQ(call(nullptr, &b), encode(OPM_FID_ENTRY, OPM_ERR_PARAM));
    EXPECT_EQ(close_session(&word), 0u);
}

// Checks the prologue in its order: first the session, then the handle. The function id in the
// answer is that of the operation asked for, 29 for the started query, so a client can tell which
// call failed.
TEST_F(Sessions, DeviceOperationsNeedASessionAndAnOpenItem)
{
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);

    OPM_HSESSION none = 0;
    auto started = make<OPM_FLAG_BLOCK>(OPM_IS_STARTED, dev);
    EXPECT_EQ(call(&none, &started), encode(29, OPM_ERR_SESSION));
    auto end = make<OPM_BLOCK>(OPM_END_SCAN, dev);
    EXPECT_EQ(call(&none, &end), encode(8, OPM_ERR_SESSION)) << "an end of scan without a session has its own id";
    // With a session the same block passes the prologue and fails because no scan runs, now under
    // id 7.
    EXPECT_EQ(call(&word, &end), encode(7, OPM_ERR_SEQUENCE));

    // Close to a real handle but never handed out, so handles have to be matched exactly.
    auto other = make<OPM_FLAG_BLOCK>(OPM_IS_STARTED, dev + 4);
    EXPECT_EQ(call(&word, &other), encode(29, OPM_ERR_STATE));
    ASSERT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(call(&word, &started), encode(29, OPM_ERR_STATE)) << "the handle of a closed item";
    EXPECT_EQ(close_device(&word, dev), encode(4, OPM_ERR_STATE));

    // the file formats need neither
    auto format = make<OPM_FILE_FORMAT_REQUEST>(OPM_GET_FILE_FORMAT);
    format.pixelType = IMM_PIXEL_GREY;
    // Called with the empty word while a session is open elsewhere, which shows that the word is
    // not looked at.
    EXPECT_EQ(call(&none, &format), 0u);
    EXPECT_NE(format.cursor, 0u);
    EXPECT_NE(format.extension[0], '\0');
    EXPECT_EQ(close_session(&word), 0u);
}

// The item is opened at the driver by the first session and closed by the last one to let go. Both
// sessions get the same handle, and the driver's log is used to count real opens and closes.
TEST_F(Devices, TwoSessionsShareOneItemAndTheLastCloseClosesIt)
{
    OPM_HSESSION primary = 0;
    ASSERT_EQ(open_session(&primary, OPM_SESSION_PRIMARY), 0u);
    OPM_HSESSION secondary = primary;
    ASSERT_EQ(open_session(&secondary, OPM_SESSION_SECONDARY), 0u);
    OPM_HDEVICE first = 0, second = 0;
    ASSERT_EQ(open_scanner(&primary, kFirstScanner, &first), 0u);
    ASSERT_EQ(open_scanner(&secondary, kFirstScanner, &second), 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(messages_of(SSD_OPEN).size(), 1u) << "attaching sends nothing to the driver";

    // the same session twice: detail 1 for a scanner
    OPM_HDEVICE again = 0;
    // A session can be attached to an item once. A second attach would need a second close to
    // balance it.
    EXPECT_EQ(open_scanner(&secondary, kFirstScanner, &again), encode(3, OPM_ERR_STATE, 1));

    ASSERT_EQ(close_device(&primary, first), 0u);
    EXPECT_TRUE(messages_of(SSD_CLOSE).empty()) << "the other session still holds the device";
    auto started = make<OPM_FLAG_BLOCK>(OPM_IS_STARTED, first);
    EXPECT_EQ(call(&secondary, &started), 0u);
    // The primary has given the device up, yet its call succeeds: an operation needs a valid
    // session and an open item, not an attachment between the two.
    EXPECT_EQ(call(&primary, &started), 0u) << "any session of the state may use an open handle";

    ASSERT_EQ(close_device(&secondary, second), 0u);
    EXPECT_EQ(messages_of(SSD_CLOSE).size(), 1u);
    EXPECT_EQ(call(&secondary, &started), encode(29, OPM_ERR_STATE));
    EXPECT_EQ(close_session(&secondary), 0u);
    EXPECT_EQ(close_session(&primary), 0u);
}

// One session opens as many items as there are places, so the limit is one of items and not of
// sessions.
TEST_F(Devices, FiveItemsAtMostAndBadRequests)
{
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    std::vector<OPM_HDEVICE> open;
    for (DWORD i = 0; i < OPM_MAX_DEVICES; ++i) {
        OPM_HDEVICE d = 0;
        ASSERT_EQ(open_scanner(&word, kFirstScanner + i, &d), 0u) << i;
        open.push_back(d);
    }
    OPM_HDEVICE sixth = 0;
    // The device itself is a different one; it is refused for want of a free item, with the same
    // word as a second attach.
    EXPECT_EQ(open_scanner(&word, kFirstScanner + 5, &sixth), encode(3, OPM_ERR_STATE, 1));
    // Device id 0 is refused with detail 0 where the full table gives detail 1.
    EXPECT_EQ(open_scanner(&word, 0, &sixth), encode(3, OPM_ERR_STATE));

    auto odd = make<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE);
    odd.sourceKind = 3;
    EXPECT_EQ(call(&word, &odd), encode(3, OPM_ERR_PARAM));
    auto unterminated = make<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE);
    unterminated.sourceKind = OPM_SOURCE_FILE;
    // Fills the path to its last byte with no terminating zero. The request has to be refused, not
    // read on into the memory behind it.
    std::memset(unterminated.path, 'a', sizeof unterminated.path);
    EXPECT_EQ(code_of(call(&word, &unterminated)), DWORD(OPM_ERR_PARAM));

    for (OPM_HDEVICE d : open)
        EXPECT_EQ(close_device(&word, d), 0u);
    EXPECT_EQ(messages_of(SSD_CLOSE).size(), OPM_MAX_DEVICES);
    EXPECT_EQ(close_session(&word), 0u);
}

// The open succeeds at the driver, then fails at reading the capabilities. What was opened has to
// be undone, and the driver's word reaches the client unchanged.
TEST_F(Devices, FailedOpenLeavesTheItemFree)
{
    const DWORD refusal = encode(SSD_FID_GET_CAPS, SSD_ERR_NO_MEMORY);
    drv_.refuse(SSD_GET_CAPS, refusal);
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    EXPECT_EQ(open_scanner(&word, kFirstScanner, &dev), refusal);
    EXPECT_EQ(messages_of(SSD_CLOSE).size(), 1u) << "the device opened for the item is closed again";
    // nothing is left attached: the device opens again
    drv_.reset();
    EXPECT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    EXPECT_EQ(close_device(&word, dev), 0u);
    // The session closes, which it would refuse with a device still attached.
    EXPECT_EQ(close_session(&word), 0u);

    // an unknown device id is the platform services' error
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    EXPECT_EQ(code_of(open_scanner(&word, 0x999, &dev)), DWORD(OSU_ERR_NO_DEVICE_RECORD));
    EXPECT_EQ(close_session(&word), 0u);
}

TEST_F(Devices, DeviceInfoFromTheCapabilities)
{
    drv_.image(2551, 300, 300);
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    OPM_DEVICE_INFO info{};
    ASSERT_EQ(device_info(&word, dev, IMM_PIXEL_GREY, 300, &info), 0u);
    // The code and the device handle in the head come back as 0, so the block cannot be sent again
    // as it is.
    EXPECT_EQ(info.head.code, 0u);
    EXPECT_EQ(info.head.device, 0u);
    EXPECT_EQ(info.lowResolution, 1);
    EXPECT_EQ(info.highResolution, 3000);
    EXPECT_EQ(info.opticalResolution, 300);
    // 2551 is 318 * 8 + 7 and is cut down to 318 * 8 = 2544. The height is not rounded.
    EXPECT_EQ(info.maxWidth, 2544u) << "the largest width is a multiple of 8";
    EXPECT_EQ(info.maxHeight, 300u);
    EXPECT_EQ(info.minWidth, 1u);
    ASSERT_EQ(info.typeCount, 4);
    EXPECT_EQ(info.types[0], DWORD(IMM_PIXEL_BILEVEL));
    EXPECT_EQ(info.types[1], DWORD(IMM_PIXEL_GREY));
    EXPECT_EQ(info.types[2], DWORD(IMM_PIXEL_TEXT));
    EXPECT_EQ(info.types[3], DWORD(IMM_PIXEL_RGB));

    // at half the resolution the limits halve
    ASSERT_EQ(device_info(&word, dev, IMM_PIXEL_GREY, 150, &info), 0u);
    EXPECT_EQ(info.maxWidth, 1272u);
    EXPECT_EQ(info.maxHeight, 150u);
    const auto rlimit = messages_of(SSD_COMMAND);
    ASSERT_FALSE(rlimit.empty());
    // The log is read from its end: the last command sent for the device info is the one that
    // limits the resolution.
    EXPECT_EQ(read_as<SSD_COMMAND_BLOCK>(rlimit.back().in).subCode, DWORD(SSD_CMD_LIMIT_RESOLUTION));

    OPM_MAX_AREA max = make<OPM_MAX_AREA>(OPM_GET_MAX_AREA, dev);
    ASSERT_EQ(call(&word, &max), 0u);
    // This query gives the page as the driver reports it, at the optical resolution and without
    // the rounding to 8, hence 2551 and not 2544.
    EXPECT_EQ(max.width, 2551u);
    EXPECT_EQ(max.height, 300u);
    EXPECT_EQ(max.opticalResolution, 300);
    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

TEST_F(Devices, OpticalResolutionZeroIsRefused)
{
    // Both resolution words of the capabilities are set to 0 before the open. The open still
    // succeeds; the refusal comes at the device info, where the limits are worked out, under the
    // id of the capabilities.
    drv_.caps(vlstest::patch_of<WORD>(0x16, 0)).caps(vlstest::patch_of<WORD>(0x18, 0));
    OPM_HSESSION word = 0;
    ASSERT_EQ(open_session(&word, OPM_SESSION_PRIMARY), 0u);
    OPM_HDEVICE dev = 0;
    ASSERT_EQ(open_scanner(&word, kFirstScanner, &dev), 0u);
    const OSU_ERROR_WORD w = device_info(&word, dev, IMM_PIXEL_GREY, 300);
    EXPECT_EQ(code_of(w), DWORD(OPM_ERR_PARAM));
    EXPECT_EQ(fid_of(w), DWORD(OPM_FID_CAPS));
    EXPECT_EQ(close_device(&word, dev), 0u);
    EXPECT_EQ(close_session(&word), 0u);
}

} // namespace
