// Tone tables and the entry's message table through LTM_ProcessMMB.
#include <gtest/gtest.h>

#include <vector>

#include "ltm.h"
#include "osu.h"

namespace {

// Maps every grey value 0-255 through one tone operation.
struct ToneRun {
    // The block starts zeroed, so table is null until the first mapping call fills it.
    LTM_TONE_BLOCK block{};
    LTM_ADJUST_PARAMS params{};
    LTM_LINE line{};
    std::vector<BYTE> px;

    // All levels start at 50, and a test changes just the one it is about. For brightness 50 adds
    // nothing, as each step away from it is worth 3: 60 gives +30 and 0 gives -150.
    explicit ToneRun(DWORD code, DWORD type = IMM_PIXEL_GREY)
    {
        block.head.code = code;
        block.head.tag = 3;
        block.pixelType = type;
        block.line = &line;
        block.params = &params;
        params.brightness = params.contrast = params.highlight = params.midtone = params.shadow = 50;
        params.red = params.green = params.blue = 50;
    }
    // Maps the values in place, source and destination being the same buffer. px holds them in the
    // object so that the line's pointers stay valid after the call.
    OSU_ERROR_WORD map(std::vector<BYTE> values)
    {
        px = std::move(values);
        line.src = line.dst = px.data();
        // The count is in pixels, not bytes: six bytes are two RGB pixels but six grey ones.
        line.pixels = static_cast<WORD>(block.pixelType == IMM_PIXEL_RGB ? px.size() / 3 : px.size());
        return LTM_ProcessMMB(&block);
    }
    std::vector<BYTE> all_values()
    {
        std::vector<BYTE> v(256);
        for (int i = 0; i < 256; ++i)
            v[i] = static_cast<BYTE>(i);
        EXPECT_EQ(map(v), 0u);
        return px;
    }
    ~ToneRun()
    {
        // A call with no destination ends the image: the library frees the table it built and
        // clears the pointer, which is checked next. It goes through block.line, so that must
        // point at a line again by the time the object is destroyed.
        line.dst = nullptr;
        LTM_ProcessMMB(&block);
        EXPECT_EQ(block.table, nullptr);
    }
};

// One level to change, named by a member pointer, and a few points of the resulting table. The
// other levels keep their 50 from ToneRun.
struct Mapping {
    DWORD code;
    BYTE LTM_ADJUST_PARAMS::*level;
    BYTE value;
    std::vector<std::pair<int, int>> points; // input -> output
};

TEST(ToneTables, KnownMappings)
{
    using P = LTM_ADJUST_PARAMS;
    // Brightness shifts and clips: level 0 takes 150 off, so 151 becomes 1 and all below it 0.
    // Contrast pivots on 128: level 0 flattens every input to 128, while level 100 is so steep
    // that 127 drops to 70 and 129 rises to 185.
    const Mapping cases[] = {
        {LTM_MSG_BRIGHTNESS, &P::brightness, 0, {{0, 0}, {150, 0}, {151, 1}, {255, 105}}},
        {LTM_MSG_BRIGHTNESS, &P::brightness, 100, {{0, 150}, {104, 254}, {105, 255}, {255, 255}}},
        {LTM_MSG_CONTRAST, &P::contrast, 0, {{0, 128}, {77, 128}, {255, 128}}},
        {LTM_MSG_CONTRAST, &P::contrast, 100, {{127, 70}, {128, 128}, {129, 185}, {0, 0}, {255, 255}}},
        {LTM_MSG_CONTRAST, &P::contrast, 25, {{0, 76}, {255, 179}}},
        {LTM_MSG_TONE_CURVE, &P::midtone, 75, {{64, 192}, {0, 0}}},
        {LTM_MSG_TONE_CURVE, &P::highlight, 75, {{128, 255}, {200, 255}}},
        // the neutral shadow curve first takes 255 to 254, which the highlight
        // curve of level 25 takes to 126 (255 itself would give 127)
        {LTM_MSG_TONE_CURVE, &P::highlight, 25, {{255, 126}, {0, 0}}},
        {LTM_MSG_TONE_CURVE, &P::shadow, 75, {{0, 127}}},
        {LTM_MSG_TONE_CURVE, &P::shadow, 50, {{255, 254}, {128, 128}, {129, 128}}},
    };
    for (const Mapping& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " level " << int(c.value));
        // A fresh run for each case, because a block keeps the table built from its first
        // parameters.
        ToneRun run(c.code);
        run.params.*c.level = c.value;
        const auto out = run.all_values();
        for (auto [in, want] : c.points)
            EXPECT_EQ(out[in], want) << "input " << in;
    }
}

TEST(ToneTables, MidtoneExtremesAndIdentity)
{
    struct Case {
        BYTE level;
        int (*expect)(int);
    } cases[] = {{100, [](int) { return 255; }}, {0, [](int) { return 0; }}, {50, [](int i) { return i; }}};
    for (const Case& c : cases) {
        // Colour balance is used here because its neutral level is a true identity; the neutral
        // tone curve changes the values above 128.
        ToneRun run(LTM_MSG_COLOR_BALANCE, IMM_PIXEL_RGB);
        run.params.red = run.params.green = run.params.blue = c.level;
        std::vector<BYTE> rgb;
        for (int i = 0; i < 256; ++i)
            rgb.insert(rgb.end(), {BYTE(i), BYTE(i), BYTE(i)});
        ASSERT_EQ(run.map(rgb), 0u);
        // The three channels share one level and one input, so checking the first byte of each
        // pixel is enough.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(run.px[3 * i], c.expect(i)) << int(c.level) << " at " << i;
    }
}

TEST(ToneTables, ToneCurveAtNeutralLowersTheTopHalf)
{
    ToneRun run(LTM_MSG_TONE_CURVE);
    const auto out = run.all_values();
    // 128 stays 128, but 129 also becomes 128 and 255 becomes 254, so the top half loses one step.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(out[i], i <= 128 ? i : i - 1) << i;
}

TEST(ToneTables, ColourBalanceUsesOneCurvePerChannel)
{
    ToneRun run(LTM_MSG_COLOR_BALANCE, IMM_PIXEL_RGB);
    run.params.red = 75;
    run.params.green = 50;
    run.params.blue = 25;
    // Two pixels, 64 and 128 in all channels. Red at level 75 takes 64 to 192, as midtone 75 does
    // in the table above; green at 50 leaves both pixels alone.
    ASSERT_EQ(run.map({64, 64, 64, 128, 128, 128}), 0u);
    EXPECT_EQ(run.px[0], 192);
    EXPECT_EQ(run.px[1], 64);
    EXPECT_LT(run.px[2], 64);
    EXPECT_EQ(run.px[4], 128);
}

TEST(ToneTables, TableIsBuiltOnceAndOwnedByTheLibrary)
{
    ToneRun run(LTM_MSG_BRIGHTNESS);
    run.params.brightness = 60; // +30
    ASSERT_EQ(run.map({10, 20}), 0u);
    EXPECT_EQ(run.px, (std::vector<BYTE>{40, 50}));
    ASSERT_NE(run.block.table, nullptr);
    // The same pointer is handed out in the parameters as well; there is one table, not a copy.
    EXPECT_EQ(run.params.brightnessTable, run.block.table);
    // Level 0 would take 150 off and turn both inputs into 0, so an unchanged 40 and 50 prove that
    // the first table was used.
    run.params.brightness = 0; // not read again for this image
    ASSERT_EQ(run.map({10, 20}), 0u);
    EXPECT_EQ(run.px, (std::vector<BYTE>{40, 50}));
}

TEST(Entry, RefusedRequests)
{
    auto code = [](OSU_ERROR_WORD w) { return w >> 16; };
    // The function id is bits 4 to 15 of the word; the lowest four bits are dropped.
    auto fid = [](OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; };
    EXPECT_EQ(code(LTM_ProcessMMB(nullptr)), unsigned(LTM_ERR_BAD_REQUEST));
    for (DWORD unknown : {0u, 37u, 43u, 44u, 46u, 1000u}) {
        LTM_TONE_BLOCK b{};
        b.head.code = unknown;
        const OSU_ERROR_WORD w = LTM_ProcessMMB(&b);
        EXPECT_EQ(code(w), unsigned(LTM_ERR_BAD_REQUEST)) << unknown;
        EXPECT_EQ(fid(w), 1u);
    }
    // A false line flag sends the block without a line. Type 0 stands for a request that names no
    // pixel type.
    struct Case {
        DWORD code, type;
        bool line;
        DWORD expect;
    } cases[] = {
        {LTM_MSG_BRIGHTNESS, 0, true, LTM_ERR_PIXEL_TYPE},
        {LTM_MSG_COLOR_BALANCE, IMM_PIXEL_GREY, true, LTM_ERR_PIXEL_TYPE},
        {LTM_MSG_CONTRAST, IMM_PIXEL_PALETTE, true, LTM_ERR_PIXEL_TYPE},
        {LTM_MSG_TONE_CURVE, IMM_PIXEL_GREY, false, LTM_ERR_BAD_REQUEST},
    };
    for (const Case& c : cases) {
        ToneRun run(c.code, c.type);
        if (!c.line)
            run.block.line = nullptr;
        std::vector<BYTE> v(6, 1);
        EXPECT_EQ(code(run.map(v)), c.expect) << c.code;
        // The destructor releases through this pointer, so it is put back even where the case did
        // not clear it.
        run.block.line = &run.line;
    }
}

} // namespace
