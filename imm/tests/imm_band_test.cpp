// The edit operations on the bands of an acquisition: the history is
// replayed on each band as it is read, so pixel-type changes widen and
// narrow the band's lines, halftones pack them, and filters run on a
// temporary image of the band.  The page is the scripted driver's pattern.
#include <functional>

#include "imm_test_util.h"

namespace {

using namespace immtest;
using vlstest::TestDriver;

/* the page the driver delivers for a window of w pixels in a pixel type */
Page driver_page(DWORD w, DWORD h, DWORD type)
{
    Page p{w, h, type, std::vector<std::vector<unsigned>>(h, std::vector<unsigned>(w))};
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x) {
            // The leftmost pixel is the top bit of its byte: x = 9 is bit 6 of byte 1. RGB is held
            // as one number with the first byte highest, the same form unpack builds.
            unsigned& v = p.px[y][x];
            if (type == IMM_PIXEL_BILEVEL)
                v = (TestDriver::pattern(y, x / 8) >> (7 - x % 8)) & 1;
            else if (type == IMM_PIXEL_RGB)
                v = unsigned(TestDriver::pattern(y, 3 * x)) << 16 | unsigned(TestDriver::pattern(y, 3 * x + 1)) << 8 |
                    TestDriver::pattern(y, 3 * x + 2);
            else
                v = TestDriver::pattern(y, x);
        }
    return p;
}

// The expected page is made one pixel at a time, which suffices because no edit in the cases mixes
// neighbouring pixels.
Page map_pixels(const Page& in, DWORD type, const std::function<unsigned(unsigned)>& f)
{
    Page out = in;
    out.type = type;
    for (auto& row : out.px)
        for (auto& v : row)
            v = f(v);
    return out;
}

/* lines of `bytes` each, as read out, into a page */
Page unpack(const std::vector<BYTE>& data, DWORD stride, DWORD w, DWORD h, DWORD type)
{
    Page p{w, h, type, std::vector<std::vector<unsigned>>(h, std::vector<unsigned>(w))};
    for (DWORD y = 0; y < h; ++y) {
        const BYTE* l = data.data() + std::size_t(y) * stride;
        for (DWORD x = 0; x < w; ++x)
            p.px[y][x] = type == IMM_PIXEL_BILEVEL ? (l[x / 8] >> (7 - x % 8)) & 1
                         : type == IMM_PIXEL_RGB   ? unsigned(l[3 * x]) << 16 | unsigned(l[3 * x + 1]) << 8 | l[3 * x + 2]
                                                   : l[x];
    }
    return p;
}

// The weights add up to 256 and 128 rounds to nearest, so equal components come back unchanged:
// white gives (65280 + 128) >> 8 = 255.
unsigned grey_of(unsigned rgb) { return (77 * (rgb >> 16) + 150 * ((rgb >> 8) & 0xFF) + 29 * (rgb & 0xFF) + 128) >> 8; }

IMM_EDIT convert(DWORD type)
{
    IMM_EDIT e = edit_of(IMM_EDIT_PIXEL_TYPE, nullptr);
    e.u.convert.pixelType = type;
    return e;
}

// `type` is what the driver delivers and `outType` what is read out after the history; `pixel`
// turns a value of the first into the expected value of the second.
struct Case {
    const char* name;
    DWORD type, w, h;
    std::vector<IMM_EDIT> history;
    DWORD outType;
    std::function<unsigned(unsigned)> pixel;
};

class Bands : public ::testing::Test {
protected:
    void SetUp() override { driver_.image(64, 256, 300); }

    /* the page acquired with the history, read out in steps of `step` lines */
    void acquire(Manager& m, DWORD type, DWORD w, DWORD h, std::vector<BYTE>* out, DWORD* stride, DWORD step = 37)
    {
        SSD_WINDOW win{};
        win.head.code = SSD_SET_WINDOW;
        win.width = w;
        win.height = h;
        win.xResolution = win.yResolution = 300;
        win.kind = data_kind(type, &win.bitsPerPixel);
        ASSERT_EQ(OSU_DeviceIoctl(m.device(), &win), 0u);
        m.new_image();
        auto a = block_of<IMM_ACQUIRE_BLOCK>(IMM_MSG_ACQUIRE);
        a.whole = 0;
        a.pixelType = type;
        a.right = LONG(w);
        a.bottom = LONG(h);
        a.xResolution = a.yResolution = 300;
        ASSERT_EQ(m.send(a), 0u);
        ASSERT_EQ(a.head.status, 0u);
        // Room for three bytes a pixel, the widest type here, and one more: 28 bytes for 9 pixels.
        // The line size after the edits is not known before the first read, so the buffer can't be
        // laid out by it.
        const DWORD dstStride = 3 * w + 1;
        out->assign(std::size_t(h) * dstStride, 0);
        DWORD done = 0;
        *stride = 0;
        // A read may return fewer lines than asked for, so the loop moves on by linesCopied. The
        // request stays at `step` even near the end, where the manager has to stop at the last
        // line by itself.
        while (done < h) {
            auto r = block_of<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
            r.linesWanted = step;
            r.dstStride = dstStride;
            r.dst = out->data() + std::size_t(done) * dstStride;
            ASSERT_EQ(m.send(r), 0u) << "at line " << done;
            // A read that copied nothing would keep this loop going for ever, so it ends the test.
            ASSERT_GT(r.linesCopied, 0u);
            done += r.linesCopied;
            EXPECT_EQ(r.linesToCome, h - done);
            *stride = r.bytesPerLine;
        }
        // re-pack at the line size the last band had
        std::vector<BYTE> packed(std::size_t(h) * *stride);
        // unpack steps through the data at the reported line size, so the spare bytes at the end
        // of each line are dropped here.
        for (DWORD y = 0; y < h; ++y)
            std::memcpy(packed.data() + std::size_t(y) * *stride, out->data() + std::size_t(y) * dstStride, *stride);
        *out = packed;
        IMM_MMB f = head_of(IMM_MSG_FREE_ACQUIRED);
        EXPECT_EQ(m.send(f), 0u);
    }

    TestDriver driver_;
};

TEST_F(Bands, HistoryOnEveryBand)
{
    IMM_EDIT invert = adjust_of(IMM_ADJ_INVERT, nullptr, 1, 1, 1);
    IMM_EDIT halftone = adjust_of(IMM_ADJ_HALFTONE, nullptr);
    halftone.u.adjust.method = HIL_BIN_THRESHOLD;
    halftone.u.adjust.parameter = 1;
    IMM_EDIT fx = edit_of(IMM_EDIT_EFFECT, nullptr);
    // The odd widths leave a partly filled last byte in black and white: 9 pixels take 2 bytes,
    // and 27 once they are RGB. In the case with three edits, grey 10 becomes 0x0A0A0A, then
    // 0xF5F5F5, then 245, which is 255 - 10. The heights run from 20 to 200 lines, to cover pages
    // of one band and of several.
    const Case cases[] = {
        {"black and white to rgb, 9 pixels", IMM_PIXEL_BILEVEL, 9, 20, {convert(IMM_PIXEL_RGB)}, IMM_PIXEL_RGB,
         [](unsigned v) { return v ? 0xFFFFFFu : 0u; }},
        {"black and white to grey", IMM_PIXEL_BILEVEL, 17, 90, {convert(IMM_PIXEL_GREY)}, IMM_PIXEL_GREY,
         [](unsigned v) { return v ? 255u : 0u; }},
        {"grey widened to rgb over 80-line bands", IMM_PIXEL_GREY, 11, 200, {convert(IMM_PIXEL_RGB)}, IMM_PIXEL_RGB,
         [](unsigned v) { return v * 0x010101u; }},
        {"rgb narrowed to grey", IMM_PIXEL_RGB, 6, 150, {convert(IMM_PIXEL_GREY)}, IMM_PIXEL_GREY, grey_of},
        {"grey to black and white", IMM_PIXEL_GREY, 13, 130, {convert(IMM_PIXEL_BILEVEL)}, IMM_PIXEL_BILEVEL,
         [](unsigned v) { return v >= 128 ? 1u : 0u; }},
        {"grey halftone", IMM_PIXEL_GREY, 13, 65, {halftone}, IMM_PIXEL_BILEVEL,
         [](unsigned v) { return v >= 128 ? 1u : 0u; }},
        {"rgb inverted through a temporary image", IMM_PIXEL_RGB, 7, 140, {invert}, IMM_PIXEL_RGB,
         [](unsigned v) { return v ^ 0xFFFFFFu; }},
        {"grey to rgb, inverted, to grey", IMM_PIXEL_GREY, 10, 100,
         {convert(IMM_PIXEL_RGB), invert, convert(IMM_PIXEL_GREY)}, IMM_PIXEL_GREY,
         [](unsigned v) { return 255u - v; }},
        {"an effect of a black-and-white band does not apply", IMM_PIXEL_BILEVEL, 16, 70, {fx}, IMM_PIXEL_BILEVEL,
         [](unsigned v) { return v; }},
    };
    for (const Case& c : cases) {
        // A fresh manager for each case keeps one history from running on into the next. The edits
        // are entered before the acquisition, so they are in place when the first band is read.
        Manager m;
        for (IMM_EDIT e : c.history)
            ASSERT_EQ(m.edit(e), 0u) << c.name;
        std::vector<BYTE> data;
        DWORD stride = 0;
        acquire(m, c.type, c.w, c.h, &data, &stride);
        // A failed ASSERT inside acquire only returns from acquire, so the test has to stop itself
        // before it uses half-filled data.
        if (HasFatalFailure())
            return;
        // Checked apart from the pixels: it shows that the reported line size followed the last
        // change of type.
        EXPECT_EQ(stride, IMM_BytesPerLine(c.w, c.outType)) << c.name;
        const Page want = map_pixels(driver_page(c.w, c.h, c.type), c.outType, c.pixel);
        const Page got = unpack(data, stride, c.w, c.h, c.outType);
        for (DWORD y = 0; y < c.h; ++y)
            if (got.px[y] != want.px[y]) {
                // One wrong line is enough to report a case; the break leaves only the line loop,
                // and the remaining cases still run.
                ADD_FAILURE() << c.name << ": line " << y << " differs";
                break;
            }
    }
}

} // namespace
