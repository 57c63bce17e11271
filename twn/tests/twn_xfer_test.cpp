// Image description, frame negotiation, and the memory and file transfers
// of a page from the file source, which must give the page's own pixels.
#include "twn_fixture.h"

#include <algorithm>

namespace {

using namespace twntest;

// Helpers for the transfer tests. strip() sends one memory request, page() repeats it until the
// page ends, and memory_transfer() adds checks for a page at the picture's own size. is_page()
// compares the bytes gathered with grey_at(), the same function that drew the picture. They all
// work on s_, so whatever a test sets there before the call shapes the transfer.
class Xfer : public Twn {
protected:
    static ::testing::AssertionResult read_grey_bmp(const std::string& path, std::vector<BYTE>* grey, LONG* w, LONG* h)
    {
        return vlstest::read_grey_bmp(path, grey, w, h);
    }

    ::testing::AssertionResult is_page(const std::vector<BYTE>& grey, DWORD stride, LONG x0 = 0, LONG width = kWidth)
    {
        // The caller must supply at least kHeight rows of `stride` bytes, since nothing here
        // checks the size of `grey`. x0 is the left edge of the frame in the picture. With x0 3,
        // width 61 and stride 64, byte 0 of a row is compared with picture column 3, and the last
        // three bytes are row padding that is not looked at.
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < width; ++x)
                if (grey[y * stride + x] != grey_at(x0 + x, y))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << int(grey[y * stride + x])
                                                         << " for " << int(grey_at(x0 + x, y));
        return ::testing::AssertionSuccess();
    }

    // One strip into a buffer of `length` bytes with a guard behind it:
    // whatever the answer, nothing may be written past Length, and
    // BytesWritten never says more than Length.
    WORD strip(DWORD length, WORD state, TW_IMAGEMEMXFER* x, std::vector<BYTE>* rows)
    {
        // The whole buffer starts as 0xCC, so any byte of the tail that differs afterwards was
        // written by the transfer.
        std::vector<BYTE> buf(length + kGuard, 0xCC);
        *x = TW_IMAGEMEMXFER{};
        x->Memory.Length = length;
        // buf dies with this call, so afterwards callers may read the counts in x but must not
        // follow TheMem.
        x->Memory.TheMem = buf.data();
        const WORD rc = triplet(DAT_IMAGEMEMXFER, MSG_GET, x, state, DG_IMAGE);
        EXPECT_LE(x->BytesWritten, length);
        EXPECT_TRUE(std::all_of(buf.begin() + length, buf.end(), [](BYTE b) { return b == 0xCC; }))
            << "written past Length";
        // The count is capped at length because the check on BytesWritten above does not stop the
        // test, and an overlong count would read beyond the strip. Rows are appended, so
        // successive strips build up the page in one vector.
        if (rows)
            rows->insert(rows->end(), buf.begin(), buf.begin() + std::min(x->BytesWritten, length));
        return rc;
    }

    // What a memory transfer gave. rc is the last return code, and columns and bytesPerRow come
    // from the first strip. strips and rows count only strips that were answered with success or
    // done, and data is their bytes end to end, row padding included.
    struct Page {
        WORD rc = 0;
        DWORD strips = 0, columns = 0, bytesPerRow = 0, rows = 0;
        std::vector<BYTE> data;
    };

    // One page by memory transfer in strips of `length` bytes, from the
    // transfer phase the interface sets for a new page; with `info` the
    // image information is asked first.
    Page page(DWORD length, bool info = true)
    {
        Page p;
        if (info) {
            TW_IMAGEINFO ii{};
            EXPECT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &ii, 600, DG_IMAGE), TWRC_SUCCESS);
        }
        // The ready phase makes the next strip request begin a new page, even while an earlier one
        // is still held. It is set after the image information, just before the first strip.
        s_.xferPhase = TWN_PHASE_READY;
        // The first strip is asked in state 6 and the later ones in state 7, as TWAIN moves on
        // once a transfer has begun. The record gives states as hundreds.
        WORD state = 600;
        // The bound keeps a transfer that never reports its end from hanging the test. The 40 rows
        // of the picture need at most 40 strips even at one row each, and 80 rows at double
        // resolution need at most 80.
        for (int guard = 0; guard < 200; ++guard) {
            TW_IMAGEMEMXFER x{};
            p.rc = strip(length, state, &x, &p.data);
            // A failure or cancel ends the page at once. The strip is not counted, so strips and
            // rows tell how far the page came before it.
            if (p.rc != TWRC_SUCCESS && p.rc != TWRC_XFERDONE)
                return p;
            if (p.strips++ == 0) {
                p.columns = x.Columns;
                p.bytesPerRow = x.BytesPerRow;
            }
            // YOffset is the number of rows delivered before this strip, so it is compared before
            // x.Rows is added. With strips of 7 rows the offsets run 0, 7, 14 and so on.
            EXPECT_EQ(x.YOffset, p.rows);
            EXPECT_EQ(x.BytesPerRow, p.bytesPerRow) << "constant through the page";
            EXPECT_EQ(x.Columns, p.columns);
            EXPECT_EQ(x.BytesWritten, x.BytesPerRow * x.Rows);
            EXPECT_EQ(x.Compression, TWCP_NONE);
            p.rows += x.Rows;
            state = 700;
            if (p.rc == TWRC_XFERDONE)
                return p;
        }
        // Reached only when the bound runs out. The value matches none of the codes the tests
        // expect, so the caller's own check fails.
        p.rc = 0xFFFF;
        return p;
    }

    // one memory transfer in strips of `rows` rows; answers the last code
    WORD memory_transfer(DWORD rowBytes, DWORD rows, std::vector<BYTE>* got, DWORD* strips)
    {
        // The buffer is an exact multiple of the row length, so each strip can be filled with
        // `rows` full rows.
        const Page p = page(rowBytes * rows);
        *got = p.data;
        // After a transfer that broke off, the missing rows become zeros, so is_page() can index
        // all kHeight rows without leaving the vector.
        got->resize(rowBytes * kHeight);
        *strips = p.strips;
        // Row count and row length are compared only for a finished page. After a failure they
        // would only add noise to the return code, which the caller checks.
        if (p.rc == TWRC_XFERDONE) {
            EXPECT_EQ(p.rows, DWORD(kHeight));
            EXPECT_EQ(p.bytesPerRow, rowBytes);
        }
        return p.rc;
    }

    // Sets the horizontal resolution through the capability triplet, as an application would,
    // instead of writing to s_. `state` is passed on because the tests do this both before a
    // transfer (400) and after the image information (600).
    WORD set_resolution(DWORD dpi, WORD state)
    {
        Global g(sizeof(TW_ONEVALUE));
        // The one-value container is packed: the item type takes bytes 0 and 1 and the value
        // starts at byte 2. fix() puts the whole part in the low word, so 600 dpi is stored as
        // 0x00000258.
        g.put<WORD>(0, TWTY_FIX32);
        g.put<DWORD>(2, fix(static_cast<int>(dpi)));
        // The container stays with this function, and g frees it on return.
        TW_CAPABILITY c{ICAP_XRESOLUTION, TWON_ONEVALUE, g.handle()};
        return triplet(DAT_CAPABILITY, MSG_SET, &c, state);
    }

    // As long as one row of the 64-column page, so a strip that delivers one row too many into a
    // buffer of whole rows lands entirely in the guard.
    static constexpr DWORD kGuard = 64;
};

// ---- the life of a memory transfer, step by step ----

enum class Op { Ready, Strip, EndXfer, ResetPending, OpenDs, CloseDs, Info, Resolution, Frame, LayoutReset, Page, PageNoInfo };

// One action of a life case and the return code it must give. Ready and Frame only write to s_ and
// send no request, so state and rc mean nothing for them.
struct Step {
    Op op;
    WORD state = 0;   // of the request
    WORD rc = TWRC_SUCCESS;
    DWORD arg = 0;    // dpi, or a page's expected width (its height follows the page's shape)
};

// The steps run in order on one session, and each starts from what the one before left behind.
// That is how a case shows a session or a page that was not given back.
struct LifeCase {
    const char* name;
    std::vector<Step> steps;
};

Step ready() { return {Op::Ready}; }
// Expects plain success and not done, because the strip is shorter than the page and so leaves the
// transfer open for the next step to deal with.
Step first_strip() { return {Op::Strip, 600, TWRC_SUCCESS}; }
Step end_xfer() { return {Op::EndXfer, 700}; }
// The width is the one expected at the resolution then in force: 64 columns at 300 dpi, 128 at 600
// and 32 at 150.
Step whole_page(DWORD width = kWidth) { return {Op::Page, 600, TWRC_XFERDONE, width}; }

// Three secondary sessions at most: four aborted pages that kept theirs
// would leave none for the fifth.
const LifeCase kLife[] = {
    {"abort in state 7 and start again",
     {ready(), first_strip(), end_xfer(), ready(), first_strip(), end_xfer(), ready(), first_strip(), end_xfer(),
      ready(), first_strip(), end_xfer(), whole_page()}},
    {"abort, then reset the pending transfers",
     {ready(), first_strip(), end_xfer(), {Op::ResetPending, 600}, ready(), first_strip(), end_xfer(), ready(),
      first_strip(), end_xfer(), ready(), first_strip(), end_xfer(), whole_page()}},
    {"four pages in a row", {whole_page(), end_xfer(), whole_page(), end_xfer(), whole_page(), end_xfer(), whole_page()}},
    {"a new open or a close in state 7",
     {ready(), first_strip(), {Op::OpenDs, 300}, ready(), first_strip(), {Op::CloseDs, 700}, {Op::OpenDs, 300},
      ready(), first_strip(), {Op::OpenDs, 300}, ready(), first_strip(), {Op::CloseDs, 700}, {Op::OpenDs, 300},
      whole_page()}},
    {"a new page while one is held", {ready(), first_strip(), ready(), first_strip(), ready(), first_strip(), ready(),
                                      first_strip(), whole_page()}},
    // the frame in force when the transfer starts holds for the page
    {"resolution set after the image information",
     {{Op::Info, 600}, {Op::Resolution, 600, TWRC_SUCCESS, 2 * kDpi}, {Op::PageNoInfo, 600, TWRC_XFERDONE, 2 * kWidth}}},
    {"layout reset after the image information",
     {{Op::Frame}, {Op::Info, 600}, {Op::LayoutReset, 600}, {Op::PageNoInfo, 600, TWRC_XFERDONE, kWidth}}},
    {"no image information, resolution set between pages",
     {whole_page(), end_xfer(), {Op::Resolution, 400, TWRC_SUCCESS, 2 * kDpi},
      {Op::PageNoInfo, 600, TWRC_XFERDONE, 2 * kWidth}, end_xfer(), {Op::Resolution, 400, TWRC_SUCCESS, kDpi / 2},
      {Op::PageNoInfo, 600, TWRC_XFERDONE, kWidth / 2}}},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of LifeCase. Without
// it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }

// Each case is run with a fixture of its own, so sessions held at the end of one case cannot count
// against the next.
class Life : public Xfer, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(Life, EveryPageGetsItsOwnFrameAndGivesBackWhatItHeld)
{
    const LifeCase& c = GetParam();
    int n = 0;
    for (const Step& st : c.steps) {
        SCOPED_TRACE(::testing::Message() << "step " << n++);
        switch (st.op) {
        case Op::Ready:
            s_.xferPhase = TWN_PHASE_READY;
            break;
        case Op::Strip: {
            TW_IMAGEMEMXFER x{};
            // Seven of the page's 40 rows, so the page is certain to be unfinished when the next
            // step comes.
            EXPECT_EQ(strip(kWidth * 7, st.state, &x, nullptr), st.rc) << cc_;
            break;
        }
        case Op::EndXfer:
        case Op::ResetPending: {
            TW_PENDINGXFERS p{};
            // Both messages take the same structure. The first ends the current transfer in state
            // 7, and the second drops the pending ones in state 6.
            EXPECT_EQ(triplet(DAT_PENDINGXFERS, st.op == Op::EndXfer ? MSG_ENDXFER : MSG_RESET, &p, st.state), st.rc);
            break;
        }
        case Op::OpenDs:
        case Op::CloseDs:
            EXPECT_EQ(triplet(DAT_IDENTITY, st.op == Op::OpenDs ? MSG_OPENDS : MSG_CLOSEDS, nullptr, st.state), st.rc);
            break;
        case Op::Info: {
            TW_IMAGEINFO ii{};
            EXPECT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &ii, st.state, DG_IMAGE), st.rc);
            break;
        }
        case Op::Resolution:
            EXPECT_EQ(set_resolution(st.arg, st.state), st.rc);
            break;
        case Op::Frame:
            // Written straight into the record as left, top, right and bottom in pixels, giving a
            // frame of 32 by 26. The layout reset that follows must bring back the full page, or
            // the page would come 32 columns wide instead of 64.
            s_.frame[0] = 8;
            s_.frame[1] = 4;
            s_.frame[2] = 40;
            s_.frame[3] = 30;
            break;
        case Op::LayoutReset: {
            TW_IMAGELAYOUT l{};
            EXPECT_EQ(triplet(DAT_IMAGELAYOUT, MSG_RESET, &l, st.state, DG_IMAGE), st.rc);
            break;
        }
        case Op::Page:
        case Op::PageNoInfo: {
            const Page p = page(4096, st.op == Op::Page);
            // Fatal, because the sizes and pixels of a page that did not finish would only repeat
            // the failure.
            ASSERT_EQ(p.rc, st.rc) << cc_;
            // Keeps the 64 to 40 shape of the picture: 128 columns give 80 rows and 32 give 20.
            const DWORD height = st.arg * kHeight / kWidth;
            EXPECT_EQ(p.columns, st.arg);
            EXPECT_EQ(p.bytesPerRow, (st.arg + 3) & ~3u);
            EXPECT_EQ(p.rows, height);
            // Only at the picture's own 300 dpi does one delivered pixel match one picture pixel.
            // Scaled pages are checked for size alone.
            if (st.arg == DWORD(kWidth)) {
                EXPECT_TRUE(is_page(p.data, kWidth));
            }
            break;
        }
        }
    }
    // Aborting, resetting or closing in the middle of a page is normal use and must not raise an
    // error box.
    EXPECT_TRUE(g_reported.empty());
}

INSTANTIATE_TEST_SUITE_P(Transfers, Life, ::testing::ValuesIn(kLife));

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
    // In pixel units a resolution has no meaning, and TWAIN gives -1 for it.
    EXPECT_EQ(info.XResolution.Whole, -1);
    EXPECT_EQ(info.YResolution.Whole, -1);

    // bits is per sample and perPixel is for the whole pixel. The second is not always samples
    // times bits: RGB gives 3 x 8 = 24, but a palette pixel is one 8-bit index although its
    // colours have three samples.
    struct Row {
        BYTE type, depth;
        SHORT samples, bits, perPixel;
    };
    // The record's depth does not decide the answer by itself: black and white is described with 1
    // bit although the depth is left at 8.
    for (const Row& r : {Row{TWPT_BW, 8, 1, 1, 1}, Row{TWPT_RGB, 8, 3, 8, 24}, Row{TWPT_PALETTE, 8, 3, 8, 8},
                         Row{TWPT_CMYK, 0xFF, 4, 8, 32}, Row{TWPT_CMY, 8, 1, 1, 8}}) {
        SCOPED_TRACE(int(r.type));
        s_.pixelType = r.type;
        s_.bitDepth = r.depth;
        ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
        EXPECT_EQ(info.SamplesPerPixel, r.samples);
        EXPECT_EQ(info.BitsPerSample[0], r.bits);
        // The last sample used is checked too, so filling in only the first entry of the array
        // would not pass.
        EXPECT_EQ(info.BitsPerSample[r.samples - 1], r.bits);
        EXPECT_EQ(info.BitsPerPixel, r.perPixel);
    }
}

TEST_F(Xfer, ImageLayoutAgainstTheLargestWindow)
{
    TW_IMAGELAYOUT l{};
    ASSERT_EQ(triplet(DAT_IMAGELAYOUT, MSG_GET, &l, 400, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(l.Frame.Right.Whole, 0);
    // 64 pixels at 300 dpi are 0.2133 inch. The fraction is held in 1/65536 parts, and 0.2133 x
    // 65536 rounds to 13981.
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
    // The refused frames are, in order, one with half a pixel in its left edge, one with no width,
    // one a single column wider than the page, and one whose bottom lies above its top.
    for (const Case& c : {Case{8, 4, 40, 30, 0, TWRC_SUCCESS}, Case{0, 0, kWidth, kHeight, 0, TWRC_SUCCESS},
                          Case{8, 4, 40, 30, 0x8000, TWRC_FAILURE}, Case{8, 4, 8, 30, 0, TWRC_FAILURE},
                          Case{0, 0, kWidth + 1, kHeight, 0, TWRC_FAILURE}, Case{0, 10, 20, 5, 0, TWRC_FAILURE}}) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        // Marker values that none of the frames below share, so the checks can tell a frame that
        // was taken from one that was left alone.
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
            // A refused frame must leave the old one in force, here still the marker 2.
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
    // An eighth of an inch at 300 dpi is 37.5 pixels, and the fraction is cut off, not rounded up.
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
    // 40 rows in strips of 7 take six strips: five full ones and a last one of 5 rows.
    EXPECT_EQ(strips, DWORD((kHeight + 6) / 7));
    EXPECT_TRUE(is_page(got, kWidth));
    EXPECT_TRUE(g_reported.empty());

    // a second page from the start again, in one strip
    ASSERT_EQ(memory_transfer(kWidth, kHeight, &got, &strips), TWRC_XFERDONE) << cc_;
    EXPECT_EQ(strips, 1u);
    EXPECT_TRUE(is_page(got, kWidth));
}

// A page whose width is no multiple of 8: the frame of the whole page is
// described and delivered as the same columns, none of them left blank.
TEST_F(Xfer, TheWholeFrameOfAnOddWidthPageIsThePage)
{
    constexpr LONG kOdd = 100;
    ASSERT_EQ(close_device(&word_, dev_), 0u);
    // Cleared at once so that TearDown does not close the old device a second time if a later step
    // ends the test early.
    dev_ = 0;
    const std::string odd = tmp_.file("odd.bmp");
    vlstest::write_grey_bmp(odd, kOdd, kHeight, kDpi, grey_at);
    ASSERT_EQ(open_file(&word_, odd, &dev_), 0u);
    ASSERT_EQ(device_info(&word_, dev_, IMM_PIXEL_GREY, kDpi), 0u);
    // The record has its own device handle and page width, so both must follow the new picture.
    // The height is the same and can stay.
    s_.device = dev_;
    s_.pageWidth = float(kOdd) / kDpi;
    TW_IMAGELAYOUT l{};
    // Recomputes the frame from the new page width. Until then the record still has the 64-column
    // frame of the first picture.
    ASSERT_EQ(triplet(DAT_IMAGELAYOUT, MSG_RESET, &l, 400, DG_IMAGE), TWRC_SUCCESS);
    TW_IMAGEINFO info{};
    ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
    // The information was already asked above, so page() skips it. 128 bytes a row leaves room for
    // the full 100 columns, so the buffer is big enough for the page in one strip.
    const Page p = page(128 * kHeight, false);
    ASSERT_EQ(p.rc, TWRC_XFERDONE) << cc_;
    EXPECT_EQ(p.columns, DWORD(info.ImageWidth));
    EXPECT_EQ(p.rows, DWORD(info.ImageLength));
    // Makes sure that the rows indexed below exist.
    ASSERT_GE(p.data.size(), size_t(p.bytesPerRow) * kHeight);
    int wrong = 0;
    // Every mismatch is counted but only the first five are printed, so a page shifted by one
    // column does not flood the output.
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < LONG(p.columns); ++x)
            if (p.data[y * p.bytesPerRow + x] != grey_at(x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(p.data[y * p.bytesPerRow + x]) << " for "
                              << int(grey_at(x, y)) << " of " << p.columns << " columns";
    // the scan is whole bytes of the widest window: 96 of the 100 columns
    EXPECT_EQ(info.ImageWidth, 96);

    // a frame set wider than that is narrowed, and the application told so
    s_.units = TWUN_PIXELS;
    l = {};
    l.Frame.Left = TW_FIX32{2, 0};
    l.Frame.Right = TW_FIX32{SHORT(kOdd), 0};
    l.Frame.Bottom = TW_FIX32{SHORT(kHeight), 0};
    // Columns 2 to 100 are 98 wide and the widest window is 96, so the right edge moves to 98
    // while the left stays. The check-status code is what tells the application to read the layout
    // back.
    EXPECT_EQ(triplet(DAT_IMAGELAYOUT, MSG_SET, &l, 400, DG_IMAGE), TWRC_CHECKSTATUS);
    ASSERT_EQ(triplet(DAT_IMAGELAYOUT, MSG_GET, &l, 400, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(l.Frame.Left.Whole, 2);
    EXPECT_EQ(l.Frame.Right.Whole, 98);
    // a narrower one is taken as it is
    l.Frame.Left = TW_FIX32{4, 0};
    // Columns 4 to 100 are exactly 96 wide. The limit is on the width and not on the position, so
    // the right edge may still be the edge of the page. Top and bottom are those the request
    // before returned.
    l.Frame.Right = TW_FIX32{SHORT(kOdd), 0};
    EXPECT_EQ(triplet(DAT_IMAGELAYOUT, MSG_SET, &l, 400, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(s_.frame[2], DWORD(kOdd));
}

TEST_F(Xfer, MemoryTransferOfANarrowFrameRoundsRowsToFourBytes)
{
    // A frame of 61 columns starting at 3. Each row is padded to 64 bytes, and the pixels must
    // begin at picture column 3.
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
    // The description succeeds even for an unknown device, so the failure comes only with the
    // first strip.
    ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
    s_.xferPhase = TWN_PHASE_READY;
    std::vector<BYTE> buf(kWidth * 8);
    TW_IMAGEMEMXFER x{};
    x.Memory.Length = static_cast<DWORD>(buf.size());
    x.Memory.TheMem = buf.data();
    // Set to a nonzero count so the check below proves that the failed request cleared it.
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

// A buffer that cannot hold one row would never let the page finish.
TEST_F(Xfer, AStripShorterThanOneRowIsRefused)
{
    TW_IMAGEINFO info{};
    ASSERT_EQ(triplet(DAT_IMAGEINFO, MSG_GET, &info, 600, DG_IMAGE), TWRC_SUCCESS);
    s_.xferPhase = TWN_PHASE_READY;
    TW_IMAGEMEMXFER x{};
    // One byte short of a 64-byte row.
    EXPECT_EQ(strip(kWidth - 1, 600, &x, nullptr), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    EXPECT_EQ(x.Rows, 0u);
    EXPECT_EQ(x.BytesWritten, 0u);
    // the page still comes whole with a buffer of a row or more
    std::vector<BYTE> rows;
    // The phase is not set again: the refused request did not use up the start of the page. With
    // room for exactly one row, one row comes and the page stays open.
    ASSERT_EQ(strip(kWidth, 600, &x, &rows), TWRC_SUCCESS) << cc_;
    EXPECT_EQ(x.Rows, 1u);
    // and a short buffer in the middle of the page is refused without ending it
    EXPECT_EQ(strip(kWidth - 4, 700, &x, nullptr), TWRC_FAILURE);
    // Room for 40 rows while 39 are left. The strip starts at row 1, and with the row already in
    // `rows` it makes up the full page.
    ASSERT_EQ(strip(kWidth * kHeight, 700, &x, &rows), TWRC_XFERDONE) << cc_;
    EXPECT_EQ(x.YOffset, 1u);
    EXPECT_TRUE(is_page(rows, kWidth));
}

// Both transfers end in a cancel when the driver stops the page; nothing is
// reported, and what the transfer held is given back each time.
TEST_F(Xfer, CancelInBothTransfers)
{
    // the test scanner with colour matching finds no profile configured
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
    // Taken by ordinal from the library already loaded in the process. GetModuleHandle adds no
    // reference, so there is nothing to release.
    auto write = reinterpret_cast<WriteFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("VLS_OSU.DLL"), MAKEINTRESOURCEA(14))));
    ASSERT_NE(write, nullptr);
    const CFG_SCANNER_PROFILES_RECORD scanners{};
    const CFG_MONITOR_PROFILE_RECORD monitor{};
    ASSERT_EQ(write(CFG_SCANNER_PROFILES, &scanners, sizeof scanners, nullptr), 0u);
    ASSERT_EQ(write(CFG_MONITOR_PROFILE, &monitor, sizeof monitor, nullptr), 0u);
    drv_.image(kWidth, kHeight, kDpi).answer(SSD_READ, 0, {vlstest::patch_of<BYTE>(0x26, 1)});
    // Only the device id changes, which is enough to send the transfers to the scanner. The device
    // handle in the record is still that of the file source.
    s_.deviceId = kFirstScanner;
    const std::string out = tmp_.file("cancelled.bmp");
    TW_SETUPFILEXFER f{};
    std::snprintf(f.FileName, sizeof f.FileName, "%s", out.c_str());
    f.Format = TWFF_BMP;
    // The file name is set once and serves the file transfer of every round.
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_SET, &f, 600), TWRC_SUCCESS);
    // With three secondary sessions at most, four rounds of two transfers would run out if each
    // cancel kept one.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const Page p = page(4096);
        EXPECT_EQ(p.rc, TWRC_CANCEL) << cc_ << " " << std::hex << (g_reported.empty() ? 0 : g_reported[0]);
        // A cancel is not an error, so the condition code stays at success.
        EXPECT_EQ(cc_, TWCC_SUCCESS);
        TW_PENDINGXFERS end{};
        EXPECT_EQ(triplet(DAT_PENDINGXFERS, MSG_ENDXFER, &end, 700), TWRC_SUCCESS);
        EXPECT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_CANCEL) << cc_;
        EXPECT_EQ(cc_, TWCC_SUCCESS);
    }
    EXPECT_TRUE(g_reported.empty());
    // the driver scans again: a whole page follows
    drv_.reset().image(kWidth, kHeight, kDpi);
    const Page p = page(4096);
    EXPECT_EQ(p.rc, TWRC_XFERDONE) << cc_;
    EXPECT_EQ(p.rows, DWORD(kHeight));
}

// A file that cannot be written fails the transfer with a report, and the
// session and device go all the same.
TEST_F(Xfer, FileTransferThatCannotWrite)
{
    const std::string out = tmp_.file("held.bmp");
    TW_SETUPFILEXFER f{};
    std::snprintf(f.FileName, sizeof f.FileName, "%s", out.c_str());
    f.Format = TWFF_BMP;
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_SET, &f, 600), TWRC_SUCCESS);
    // Share mode 0 keeps out every other open of the file while this handle lives, so the transfer
    // cannot open its output.
    HANDLE held = CreateFileA(out.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Emptied each round, so a report left from an earlier round cannot satisfy the check.
        g_reported.clear();
        EXPECT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_FAILURE);
        EXPECT_EQ(cc_, TWCC_OPERATIONERROR);
        EXPECT_FALSE(g_reported.empty());
    }
    // The handle has to go before the last transfer, which then succeeds with the same file name
    // and no new setup.
    CloseHandle(held);
    g_reported.clear();
    ASSERT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_XFERDONE) << cc_;
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(Xfer, FileTransferWritesThePage)
{
    const std::string out = tmp_.file("page-out.bmp");
    TW_SETUPFILEXFER f{};
    std::snprintf(f.FileName, sizeof f.FileName, "%s", out.c_str());
    f.Format = TWFF_BMP;
    ASSERT_EQ(triplet(DAT_SETUPFILEXFER, MSG_SET, &f, 600), TWRC_SUCCESS);
    // One request delivers the whole page, so the answer is done straight away, with no strips.
    ASSERT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_XFERDONE) << cc_;
    std::vector<BYTE> grey;
    LONG w = 0, h = 0;
    ASSERT_TRUE(read_grey_bmp(out, &grey, &w, &h));
    // The size is settled before the pixels, because is_page() reads 40 rows of 64 bytes whatever
    // the file held.
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    EXPECT_TRUE(is_page(grey, kWidth));
    EXPECT_TRUE(g_reported.empty());

    // and again over the same name: everything was closed
    ASSERT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_XFERDONE) << cc_;

    // a pixel type without a bitmap form
    s_.pixelType = TWPT_CMYK;
    // The setup was accepted while the type was still grey, so it is the transfer itself that must
    // refuse.
    EXPECT_EQ(triplet(DAT_IMAGEFILEXFER, MSG_GET, nullptr, 700, DG_IMAGE), TWRC_FAILURE);
}

} // namespace
