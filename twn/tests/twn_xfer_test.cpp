// Image description, frame negotiation, and the memory and file transfers
// of a page from the file source, which must give the page's own pixels.
#include "twn_fixture.h"

namespace {

using namespace twntest;

class Xfer : public Twn {
protected:
    static ::testing::AssertionResult read_grey_bmp(const std::string& path, std::vector<BYTE>* grey, LONG* w, LONG* h)
    {
        return vlstest::read_grey_bmp(path, grey, w, h);
    }

    ::testing::AssertionResult is_page(const std::vector<BYTE>& grey, DWORD stride, LONG x0 = 0, LONG width = kWidth)
    {
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < width; ++x)
                if (grey[y * stride + x] != grey_at(x0 + x, y))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << int(grey[y * stride + x])
                                                         << " for " << int(grey_at(x0 + x, y));
        return ::testing::AssertionSuccess();
    }

    // one memory transfer in strips of `rows` rows; answers the last code
    WORD memory_transfer(DWORD rowBytes, DWORD rows, std::vector<BYTE>* got, DWORD* strips)
    {
        TW_IMAGEINFO info{};
        EXPECT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
        s_.xferPhase = TWN_PHASE_READY;
        got->assign(rowBytes * kHeight + rowBytes * rows, 0);
        DWORD done = 0;
        *strips = 0;
        WORD state = 600;
        for (int guard = 0; guard < 100; ++guard) {
            TW_IMAGEMEMXFER x{};
            x.Memory.Length = rowBytes * rows;
            x.Memory.TheMem = got->data() + done * rowBytes;
            const WORD rc = triplet(DAT_IMAGEMEMXFER, MSG_GET, &x, state, DG_IMAGE);
            if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
                return rc;
            ++*strips;
            EXPECT_EQ(x.YOffset, done);
            EXPECT_EQ(x.BytesPerRow, rowBytes);
            EXPECT_EQ(x.BytesWritten, x.BytesPerRow * x.Rows);
            EXPECT_EQ(x.Compression, TWCP_NONE);
            done += x.Rows;
            state = 700;
            if (rc == TWRC_XFERDONE) {
                EXPECT_EQ(done, DWORD(kHeight));
                return rc;
            }
        }
        return 0xFFFF;
    }
};

TEST_F(Xfer, ImageInfoDescribesTheFrame)
{
    TW_IMAGEINFO info{};
    ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(info.XResolution.Whole, kDpi);
    EXPECT_EQ(info.YResolution.Frac, 0);
    EXPECT_EQ(info.ImageWidth, kWidth);
    EXPECT_EQ(info.ImageLength, kHeight);
    EXPECT_EQ(info.PixelType, TWPT_GRAY);
    EXPECT_EQ(info.SamplesPerPixel, 1);
    EXPECT_EQ(info.BitsPerSample[0], 8);
    EXPECT_EQ(info.BitsPerPixel, 8);
    EXPECT_EQ(info.Compression, TWCP_NONE);

    s_.units = TWUN_PIXELS;
    ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(info.XResolution.Whole, -1);
    EXPECT_EQ(info.YResolution.Whole, -1);

    struct Row {
        BYTE type, depth;
        SHORT samples, bits, perPixel;
    };
    for (const Row& r : {Row{TWPT_BW, 8, 1, 1, 1}, Row{TWPT_RGB, 8, 3, 8, 24}, Row{TWPT_PALETTE, 8, 3, 8, 8},
                         Row{TWPT_CMYK, 0xFF, 4, 8, 32}, Row{TWPT_CMY, 8, 1, 1, 8}}) {
        SCOPED_TRACE(int(r.type));
        s_.pixelType = r.type;
        s_.bitDepth = r.depth;
        ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
        EXPECT_EQ(info.SamplesPerPixel, r.samples);
        EXPECT_EQ(info.BitsPerSample[0], r.bits);
        EXPECT_EQ(info.BitsPerSample[r.samples - 1], r.bits);
        EXPECT_EQ(info.BitsPerPixel, r.perPixel);
    }
}

TEST_F(Xfer, ImageLayoutAgainstTheLargestWindow)
{
    TW_IMAGELAYOUT l{};
    ASSERT_EQ(triplet(DAT_IMAGELAYOUT, MSG_GET, &l, 400, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(l.Frame.Right.Whole, 0);
    EXPECT_EQ(l.Frame.Right.Frac, WORD(64.0f / 300.0f * 65536.0f + 0.5f));
    EXPECT_EQ(l.DocumentNumber, 1u);
    EXPECT_EQ(l.PageNumber, 1u);
    EXPECT_EQ(l.FrameNumber, 1u);

    s_.units = TWUN_PIXELS;
    struct Case {
        SHORT left, top, right, bottom;
        WORD leftFrac;
        WORD rc;
    };
    for (const Case& c : {Case{8, 4, 40, 30, 0, TWRC_SUCCESS}, Case{0, 0, kWidth, kHeight, 0, TWRC_SUCCESS},
                          Case{8, 4, 40, 30, 0x8000, TWRC_FAILURE}, Case{8, 4, 8, 30, 0, TWRC_FAILURE},
                          Case{0, 0, kWidth + 1, kHeight, 0, TWRC_FAILURE}, Case{0, 10, 20, 5, 0, TWRC_FAILURE}}) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        s_.frame[0] = s_.frame[1] = 1;
        s_.frame[2] = s_.frame[3] = 2;
        l = {};
        l.Frame.Left = TW_FIX32{c.left, c.leftFrac};
        l.Frame.Top = TW_FIX32{c.top, 0};
        l.Frame.Right = TW_FIX32{c.right, 0};
        l.Frame.Bottom = TW_FIX32{c.bottom, 0};
        ASSERT_EQ(triplet(DAT_IMAGELAYOUT, MSG_SET, &l, 400, DG_IMAGE), c.rc);
        if (c.rc == TWRC_SUCCESS) {
            EXPECT_EQ(s_.frame[0], DWORD(c.left));
            EXPECT_EQ(s_.frame[3], DWORD(c.bottom));
        } else {
            EXPECT_EQ(cc_, TWCC_BADVALUE);
            EXPECT_EQ(s_.frame[2], 2u);
        }
    }

    // inches back to pixels
    s_.units = TWUN_INCHES;
    l = {};
    l.Frame.Right = TW_FIX32{0, 0x8000}; // half an inch: 150 pixels, wider than the page
    l.Frame.Bottom = TW_FIX32{0, 0x2000};
    EXPECT_EQ(triplet(DAT_IMAGELAYOUT, MSG_SET, &l, 400, DG_IMAGE), TWRC_FAILURE);
    l.Frame.Right = TW_FIX32{0, 0x2000}; // an eighth: 37 pixels
    ASSERT_EQ(triplet(DAT_IMAGELAYOUT, MSG_SET, &l, 400, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(s_.frame[2], 37u);

    ASSERT_EQ(triplet(DAT_IMAGELAYOUT, MSG_RESET, &l, 400, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(s_.frame[2], DWORD(kWidth));
    EXPECT_EQ(s_.frame[3], DWORD(kHeight));
}

TEST_F(Xfer, MemoryTransferGivesThePage)
{
    std::vector<BYTE> got;
    DWORD strips = 0;
    ASSERT_EQ(memory_transfer(kWidth, 7, &got, &strips), TWRC_XFERDONE) << cc_;
    EXPECT_EQ(strips, DWORD((kHeight + 6) / 7));
    EXPECT_TRUE(is_page(got, kWidth));
    EXPECT_TRUE(g_reported.empty());

    // a second page from the start again, in one strip
    ASSERT_EQ(memory_transfer(kWidth, kHeight, &got, &strips), TWRC_XFERDONE) << cc_;
    EXPECT_EQ(strips, 1u);
    EXPECT_TRUE(is_page(got, kWidth));
}

TEST_F(Xfer, MemoryTransferOfANarrowFrameRoundsRowsToFourBytes)
{
    s_.frame[0] = 3;
    s_.frame[2] = 3 + 61;
    std::vector<BYTE> got;
    DWORD strips = 0;
    ASSERT_EQ(memory_transfer(64, 16, &got, &strips), TWRC_XFERDONE) << cc_;
    EXPECT_TRUE(is_page(got, 64, 3, 61));
}

TEST_F(Xfer, MemoryTransferFailuresAreReportedAndClosed)
{
    // a device the store does not know
    s_.deviceId = 0x999;
    TW_IMAGEINFO info{};
    ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
    s_.xferPhase = TWN_PHASE_READY;
    std::vector<BYTE> buf(kWidth * 8);
    TW_IMAGEMEMXFER x{};
    x.Memory.Length = static_cast<DWORD>(buf.size());
    x.Memory.TheMem = buf.data();
    x.Rows = 5;
    EXPECT_EQ(triplet(DAT_IMAGEMEMXFER, MSG_GET, &x, 600, DG_IMAGE), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BUMMER);
    EXPECT_EQ(x.Rows, 0u);
    EXPECT_FALSE(g_reported.empty());

    // no buffer: refused before anything opens
    s_.deviceId = kFileSourceId;
    x.Memory.TheMem = nullptr;
    EXPECT_EQ(triplet(DAT_IMAGEMEMXFER, MSG_GET, &x, 600, DG_IMAGE), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);

    // a strip while no transfer runs
    s_.xferPhase = TWN_PHASE_MEMORY;
    x.Memory.TheMem = buf.data();
    EXPECT_EQ(triplet(DAT_IMAGEMEMXFER, MSG_GET, &x, 700, DG_IMAGE), TWRC_FAILURE);

    // and a good transfer still runs afterwards
    std::vector<BYTE> got;
    DWORD strips = 0;
    ASSERT_EQ(memory_transfer(kWidth, 20, &got, &strips), TWRC_XFERDONE) << cc_;
    EXPECT_TRUE(is_page(got, kWidth));
}

TEST_F(Xfer, AStripShorterThanOneRowAsksForNoLines)
{
    TW_IMAGEINFO info{};
    ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
    s_.xferPhase = TWN_PHASE_READY;
    std::vector<BYTE> buf(kWidth * kHeight, 0xCC);
    TW_IMAGEMEMXFER x{};
    x.Memory.Length = kWidth - 1;
    x.Memory.TheMem = buf.data();
    const WORD rc = triplet(DAT_IMAGEMEMXFER, MSG_GET, &x, 600, DG_IMAGE);
    EXPECT_EQ(x.Rows, 0u);
    ASSERT_EQ(rc, TWRC_SUCCESS) << cc_;
    EXPECT_EQ(buf[0], 0xCC) << "nothing may be written into a buffer shorter than a row";
    // the rest of the page still comes
    x.Memory.Length = static_cast<DWORD>(buf.size());
    ASSERT_EQ(triplet(DAT_IMAGEMEMXFER, MSG_GET, &x, 700, DG_IMAGE), TWRC_XFERDONE) << cc_;
    EXPECT_EQ(x.YOffset, 0u);
    EXPECT_TRUE(is_page(buf, kWidth));
}

TEST_F(Xfer, FileTransferWritesThePage)
{
    const std::string out = tmp_.file("page-out.bmp");
    TW_SETUPFILEXFER f{};
    std::snprintf(f.FileName, sizeof f.FileName, "%s", out.c_str());
    f.Format = TWFF_BMP;
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_SET, &f, 600), TWRC_SUCCESS);
    ASSERT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_XFERDONE) << cc_;
    std::vector<BYTE> grey;
    LONG w = 0, h = 0;
    ASSERT_TRUE(read_grey_bmp(out, &grey, &w, &h));
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    EXPECT_TRUE(is_page(grey, kWidth));
    EXPECT_TRUE(g_reported.empty());

    // and again over the same name: everything was closed
    ASSERT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_XFERDONE) << cc_;

    // a pixel type without a bitmap form
    s_.pixelType = TWPT_CMYK;
    EXPECT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_FAILURE);
}

} // namespace
