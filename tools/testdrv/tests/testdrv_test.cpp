// The scripted test driver: the conformance table, its page, its script
// rules and its log.  The driver is loaded straight from the build folder.
#include <gtest/gtest.h>

#include "driver_conformance.h"
#include "test_driver.h"

namespace {

using vlstest::DriverUnderTest;
using vlstest::TestDriver;
using vlstest::patch_of;

// the error word as drivers build it
DWORD encode(DWORD fid, DWORD code, DWORD detail) { return code << 16 | ((fid * 16 | detail) & 0xFFFF); }

std::string driver_path() { return vlstest::exe_dir() + "\\VLS_TEST.DRV"; }

// Builds a complete grey request of one byte per pixel, so a line takes exactly w bytes. Tests
// that need another kind change the kind and the depth together afterwards.
SSD_WINDOW grey_window(DWORD x, DWORD y, DWORD w, DWORD h, WORD res)
{
    SSD_WINDOW win{};
    win.head.code = SSD_SET_WINDOW;
    win.x = x;
    win.y = y;
    win.width = w;
    win.height = h;
    win.xResolution = win.yResolution = res;
    win.kind = SSD_KIND_GREY;
    win.bitsPerPixel = 8;
    return win;
}

// Zeroes the whole block and then writes the code through the common header, which works only for
// types that begin with an SSD_BLOCK.
template <class T>
T block(DWORD code)
{
    T b{};
    reinterpret_cast<SSD_BLOCK*>(&b)->code = code;
    return b;
}

TEST(TestDriverConformance, PassesTheTable)
{
    TestDriver script; // defaults, logged to a folder of this test
    vlstest::DriverProfile p;
    p.dllPath = driver_path();
    p.record.adapter = 1001;
    p.deviceId = 7;
    p.entryFid = TESTDRV_FID_ENTRY;
    // The window ends at column 19 and row 9, well inside the default page of 64 x 32, and its
    // four lines satisfy the table's need for at least two.
    p.window = grey_window(3, 5, 16, 4, TESTDRV_DEFAULT_RESOLUTION);
    vlstest::check_driver_conformance(p);
}

TEST(TestDriverScript, ScansTheScriptedPage)
{
    TestDriver script;
    // The patch replaces the capability flags with grey alone, which is why the colour window
    // further down is refused. The script has to be complete before the open, since that is when
    // the driver reads it.
    script.image(40, 10, 200).caps(patch_of<DWORD>(0x1a, SSD_CAPS_GREY));
    DriverUnderTest drv(driver_path());
    ASSERT_TRUE(drv.bound());
    DWORD ctx = 0;
    SSD_OPEN_BLOCK open = block<SSD_OPEN_BLOCK>(SSD_OPEN);
    ASSERT_EQ(drv.send(&ctx, &open), 0u);

    SSD_CAPS caps = block<SSD_CAPS>(SSD_GET_CAPS);
    ASSERT_EQ(drv.send(&ctx, &caps), 0u);
    EXPECT_EQ(caps.flags, DWORD(SSD_CAPS_GREY));
    EXPECT_EQ(caps.opticalXResolution, 200);

    SSD_WINDOW colour = grey_window(0, 0, 8, 2, 200);
    colour.kind = SSD_KIND_COLOUR;
    colour.bitsPerPixel = 24;
    // With function id 113 and detail 0 the low word is 113 * 16 = 0x710; the upper word holds the
    // error code.
    EXPECT_EQ(drv.send(&ctx, &colour), encode(TESTDRV_FID_KIND, SSD_ERR_BAD_KIND, 0));
    // Columns 30 to 40 are asked for, but a page 40 pixels wide ends at column 39, so the window
    // is one pixel too wide.
    SSD_WINDOW outside = grey_window(30, 0, 11, 2, 200);
    EXPECT_EQ(drv.send(&ctx, &outside) >> 16, DWORD(SSD_ERR_BAD_PARAMETER));

    // The kind and depth are inputs of this query; the driver fills in the size, here the whole
    // scripted page.
    SSD_WINDOW max = block<SSD_WINDOW>(SSD_GET_MAX_WINDOW);
    max.kind = SSD_KIND_GREY;
    max.bitsPerPixel = 8;
    ASSERT_EQ(drv.send(&ctx, &max), 0u);
    EXPECT_EQ(max.width, 40u);
    EXPECT_EQ(max.height, 10u);

    SSD_WINDOW win = grey_window(4, 6, 12, 3, 200);
    ASSERT_EQ(drv.send(&ctx, &win), 0u);
    SSD_START_BLOCK start = block<SSD_START_BLOCK>(SSD_START);
    ASSERT_EQ(drv.send(&ctx, &start), 0u);
    std::vector<BYTE> lines(12 * 3);
    SSD_READ_BLOCK read = block<SSD_READ_BLOCK>(SSD_READ);
    read.buffer = lines.data();
    read.bytesPerLine = 12;
    read.linesWanted = 3;
    ASSERT_EQ(drv.send(&ctx, &read), 0u);
    // The pattern counts rows from the top of the page but bytes from the left edge of the window,
    // so the x of 4 does not enter. The first byte is 6 * 7 + 0 * 13 + 1 = 43.
    for (DWORD j = 0; j < 3; ++j)
        for (DWORD i = 0; i < 12; ++i)
            ASSERT_EQ(lines[j * 12 + i], TestDriver::pattern(6 + j, i)) << j << "," << i;
    EXPECT_EQ(read.totalLines, 3u);
    SSD_BLOCK close = block<SSD_BLOCK>(SSD_CLOSE);
    EXPECT_EQ(drv.send(&ctx, &close), 0u);

    // Refused messages are logged as well, so the colour and the outside window both appear as
    // SSD_SET_WINDOW before the maximum is queried.
    const std::vector<DWORD> expect = {SSD_OPEN, SSD_GET_CAPS, SSD_SET_WINDOW, SSD_SET_WINDOW, SSD_GET_MAX_WINDOW,
                                       SSD_SET_WINDOW, SSD_START, SSD_READ, SSD_CLOSE};
    EXPECT_EQ(script.codes(), expect);
}

TEST(TestDriverScript, RulesAnswerRefuseAndCount)
{
    TestDriver script;
    // 128 * 16 is 0x800, so the word is 0x10040800.
    const DWORD failure = encode(128, 0x1004, 0);
    // The last argument is the nth count: only the second exchange gets this answer and patch. The
    // two rules after it have no count and apply to every message of their code.
    script.answer(SSD_EXCHANGE_VALUES, 0x12345678, {patch_of<DWORD>(0x12, 0xAABBCCDD)}, 2)
        .refuse(SSD_START, failure)
        .answer(SSD_OPEN, encode(SSD_FID_OPEN, SSD_ERR_DEVICE_IN_USE, 0));
    {
        // The inner scope unloads the driver before the log is read, otherwise its last line could
        // not be "free".
        DriverUnderTest drv(driver_path());
        DWORD ctx = 0;
        // the open's answer is replaced but the open itself ran
        SSD_OPEN_BLOCK open = block<SSD_OPEN_BLOCK>(SSD_OPEN);
        EXPECT_EQ(drv.send(&ctx, &open) >> 16, DWORD(SSD_ERR_DEVICE_IN_USE));
        // The context word is set although the open reported an error, so the messages below run
        // on an open device.
        EXPECT_NE(ctx, 0u);
        EXPECT_EQ(open.versionMajor, 1);

        SSD_EXCHANGE_BLOCK x = block<SSD_EXCHANGE_BLOCK>(SSD_EXCHANGE_VALUES);
        x.value[1] = 5;
        EXPECT_EQ(drv.send(&ctx, &x), 0u); // first: built-in
        EXPECT_EQ(x.value[1], 5u);
        EXPECT_EQ(drv.send(&ctx, &x), 0x12345678u); // second: the rule
        // The patch lies at offset 0x12, where value[1] sits, and overwrites the 5 that the block
        // came in with.
        EXPECT_EQ(x.value[1], 0xAABBCCDDu);
        // The block still holds the patched value, so a new one is stored to show that the third
        // answer leaves it alone and to have a known byte for the log check below.
        x.value[1] = 6;
        EXPECT_EQ(drv.send(&ctx, &x), 0u); // third: built-in again
        EXPECT_EQ(x.value[1], 6u);

        // a refused start never started
        SSD_WINDOW win = grey_window(0, 0, 4, 2, TESTDRV_DEFAULT_RESOLUTION);
        ASSERT_EQ(drv.send(&ctx, &win), 0u);
        SSD_START_BLOCK start = block<SSD_START_BLOCK>(SSD_START);
        EXPECT_EQ(drv.send(&ctx, &start), failure);
        std::vector<BYTE> buf(8);
        SSD_READ_BLOCK read = block<SSD_READ_BLOCK>(SSD_READ);
        read.buffer = buf.data();
        read.bytesPerLine = 4;
        read.linesWanted = 1;
        // The window was accepted, so the missing start is the only thing left for the read to
        // complain about.
        EXPECT_EQ(drv.send(&ctx, &read), encode(SSD_FID_READ, SSD_ERR_NOT_STARTED, 0));
        SSD_BLOCK close = block<SSD_BLOCK>(SSD_CLOSE);
        EXPECT_EQ(drv.send(&ctx, &close), 0u);
        EXPECT_EQ(ctx, 0u);
    }
    // the log: load, each message with the context word as it came, free
    const auto lines = script.lines();
    // Guards front() and back(), which must not be called on an empty list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front().kind, "load");
    EXPECT_EQ(lines.back().kind, "free");
    EXPECT_EQ(lines.front().module, "VLS_TEST.DRV");
    EXPECT_EQ(lines.front().pid, GetCurrentProcessId());
    const auto msgs = script.messages();
    // One open, three exchanges, then window, start, read and close make eight. The indexes below
    // follow that order, so msgs[2] is the second exchange and msgs[3] the third.
    ASSERT_EQ(msgs.size(), 8u);
    EXPECT_EQ(msgs[0].context, '0');
    EXPECT_EQ(msgs[1].context, '1');
    EXPECT_EQ(msgs[2].result, 0x12345678u);
    ASSERT_EQ(msgs[3].in.size(), sizeof(SSD_EXCHANGE_BLOCK));
    EXPECT_EQ(msgs[3].in[0x12], 6); // as it came in, before the driver answered
}

// A driver command's answer scripted for one sub-code leaves the others alone.
TEST(TestDriverScript, CommandAnsweredForItsSubCodeOnly)
{
    TestDriver script;
    script.command_answer(SSD_CMD_GET_DEVICE_KIND, SSD_DEVICE_KIND_101);
    DriverUnderTest drv(driver_path());
    DWORD ctx = 0;
    SSD_OPEN_BLOCK open = block<SSD_OPEN_BLOCK>(SSD_OPEN);
    ASSERT_EQ(drv.send(&ctx, &open), 0u);
    const struct {
        DWORD subCode, answer;
    } table[] = {
        {SSD_CMD_GET_DEVICE_KIND, SSD_DEVICE_KIND_101},
        {SSD_CMD_GET_PAPER_STATUS, 0x5555},
        {SSD_CMD_GET_DEVICE_KIND, SSD_DEVICE_KIND_101},
    };
    for (const auto& t : table) {
        SSD_COMMAND_BLOCK c = block<SSD_COMMAND_BLOCK>(SSD_COMMAND);
        c.subCode = t.subCode;
        // A preset that the built-in answer leaves untouched: finding it again for the paper
        // status shows that the rule did not apply, while the device kind replaces it both times.
        c.answer = 0x5555;
        EXPECT_EQ(drv.send(&ctx, &c), 0u) << t.subCode;
        EXPECT_EQ(c.answer, t.answer) << t.subCode;
    }
    SSD_BLOCK close = block<SSD_BLOCK>(SSD_CLOSE);
    EXPECT_EQ(drv.send(&ctx, &close), 0u);
}

TEST(TestDriverScript, NullPointersAreLogged)
{
    TestDriver script;
    DriverUnderTest drv(driver_path());
    SSD_BLOCK b = block<SSD_BLOCK>(SSD_GET_CAPS);
    // No open is needed here, because the entry refuses either null pointer before the message is
    // worked on. Both refusals still have to reach the log.
    EXPECT_EQ(drv.send(nullptr, &b), encode(TESTDRV_FID_ENTRY, SSD_ERR_BAD_PARAMETER, 0));
    DWORD ctx = 0;
    EXPECT_EQ(drv.send(&ctx, nullptr), encode(TESTDRV_FID_ENTRY, SSD_ERR_BAD_PARAMETER, 0));
    const auto msgs = script.messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].context, '-');
    EXPECT_TRUE(msgs[1].nullBlock);
}

} // namespace
