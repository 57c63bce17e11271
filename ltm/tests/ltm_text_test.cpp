// Text enhancement through LTM_ProcessMMB and the colour-fidelity library.
#include <gtest/gtest.h>

#include <vector>

#include "ltm.h"
#include "tnlib32.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The error code is the upper 16 bits of the word. The shift drops the lower half, so a test
// compares the code alone.
DWORD code(OSU_ERROR_WORD w) { return w >> 16; }

struct TextRun {
    Bytes src, dst;
    // b points at params and at the two buffers of the same object, so a copied TextRun would
    // still point into the original.
    TNLIB_PARAMS params{};
    LTM_TEXT_BLOCK b{};
    // The source has one byte a pixel and the output one bit, so width has to be a multiple of 8:
    // 64 x 4 gives 256 bytes in and 32 out.
    TextRun(DWORD width, DWORD lines) : src(width * lines), dst(width / 8 * lines)
    {
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = (i / 3) % 2 ? 240 : 10; // dark and light stripes
        b.head.code = LTM_MSG_TEXT_ENHANCE;
        b.params = reinterpret_cast<const BYTE*>(&params);
        b.paramsSize = 52;
        b.src = src.data();
        b.dst = dst.data();
        b.paddedWidth = static_cast<WORD>(width);
        b.lines = static_cast<WORD>(lines);
    }
};

TEST(TextEnhance, HandleKeepsItsFirstParametersUntilReleased)
{
    // A handle left by an earlier test would keep that test's parameters, so it is released before
    // the first block.
    LTM_MMB release{0, LTM_MSG_RELEASE_TEXT_ENHANCE, 3, 0};
    ASSERT_EQ(LTM_ProcessMMB(&release), 0u);
    TextRun plain(64, 4);
    ASSERT_EQ(LTM_ProcessMMB(&plain.b), 0u);
    // An all-zero result would make the comparisons below meaningless.
    EXPECT_NE(plain.dst, Bytes(plain.dst.size(), 0));
    TextRun inverted(64, 4);
    inverted.params.invert = 1;
    ASSERT_EQ(LTM_ProcessMMB(&inverted.b), 0u);
    EXPECT_EQ(inverted.dst, plain.dst); // still the first parameters
    ASSERT_EQ(LTM_ProcessMMB(&release), 0u);
    TextRun again(64, 4);
    again.params.invert = 1;
    ASSERT_EQ(LTM_ProcessMMB(&again.b), 0u);
    EXPECT_NE(again.dst, plain.dst);
    ASSERT_EQ(LTM_ProcessMMB(&release), 0u);
    EXPECT_EQ(LTM_ProcessMMB(&release), 0u); // nothing to release
}

TEST(TextEnhance, RefusedBlocks)
{
    TextRun wrongSize(64, 1);
    wrongSize.b.paramsSize = 48;
    EXPECT_EQ(code(LTM_ProcessMMB(&wrongSize.b)), unsigned(LTM_ERR_BAD_REQUEST));
    TextRun noParams(64, 1);
    noParams.b.params = nullptr;
    EXPECT_EQ(code(LTM_ProcessMMB(&noParams.b)), unsigned(LTM_ERR_BAD_REQUEST));
    // No lines means empty buffers, yet the call succeeds; the release below clears whatever
    // handle it left.
    TextRun handleOnly(64, 0);
    EXPECT_EQ(LTM_ProcessMMB(&handleOnly.b), 0u);
    EXPECT_EQ(handleOnly.dst.size(), 0u);
    LTM_MMB release{0, LTM_MSG_RELEASE_TEXT_ENHANCE, 3, 0};
    EXPECT_EQ(LTM_ProcessMMB(&release), 0u);
}

} // namespace
