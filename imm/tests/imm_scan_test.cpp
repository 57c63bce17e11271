// Driver reads, resampling, the scan road and the acquisition road.  The
// scripted test driver is opened through the platform services over a store
// of the test's own, so these run alone in their prefix; what reached the
// driver is read back from its log.
#include "imm_test_util.h"

#include <algorithm>
#include <functional>

namespace {

using namespace immtest;
using vlstest::patch_of;
using vlstest::TestDriver;

// Copies a T out of a logged message at a byte offset; memcpy is used because the offsets asked
// for, such as 0x12 and 0x16, need not be aligned for T. A message too short to hold the field
// gives a zero value, so a check that expects zero cannot tell a short message from a real zero.
template <class T> T field(const std::vector<unsigned char>& b, size_t off)
{
    T v{};
    if (off + sizeof v <= b.size())
        std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

BYTE pattern(DWORD row, DWORD i) { return TestDriver::pattern(row, i); }

using Lines = std::vector<std::vector<BYTE>>;

/* the lines of an image's locked image, line size bytes each */
Lines image_lines(IMM_IMAGE* image)
{
    DWORD w = 0, h = 0;
    size_of(image, &w, &h);
    // The line size follows the image's own type, so a page made with the wrong type or width
    // shows up as lines of another length, not only as other bytes.
    const DWORD n = IMM_BytesPerLine(w, type_of(image));
    Lines out;
    for (DWORD y = 0; y < h; ++y) {
        // A null line becomes an empty entry, so the result still has one entry a row and the
        // comparison fails at that row instead of reading through a null pointer.
        const BYTE* l = HILIMG_GetLine(lock_of(image), LONG(y));
        out.emplace_back(l, l + (l ? n : 0));
    }
    return out;
}

/* the page the driver delivers for a window at row y0 */
Lines driver_lines(DWORD y0, DWORD lines, DWORD lineSize)
{
    // Row j is pattern row y0 + j and i counts bytes, not pixels, so one formula serves 1-bit,
    // grey and RGB lines as long as lineSize is that type's line size.
    Lines out(lines, std::vector<BYTE>(lineSize));
    for (DWORD j = 0; j < lines; ++j)
        for (DWORD i = 0; i < lineSize; ++i)
            out[j][i] = pattern(y0 + j, i);
    return out;
}

/* 1-bit lines compare only their pixels: padding bits are the library's */
void mask_padding(Lines& lines, DWORD width)
{
    // Keeps the leftmost width % 8 bits of the last byte: for width 70 that is 6 bits, mask 0xFC.
    // A multiple of 8 has no padding and is left alone. Both sides of a comparison must be masked
    // with the same width.
    if (width % 8)
        for (auto& l : lines)
            if (!l.empty())
                l.back() &= BYTE(0xFF << (8 - width % 8));
}

// ---- callbacks, with what they saw ----

struct Seen {
    std::vector<Lines> bands;       // band callback: rows top first
    std::vector<DWORD> displayEnds; // display callback: end rows
    Lines shown;                    // the display DIB's rows at its last call
    int polls = 0, percents = 0;
    // An answer of 1 lets the work go on and 0 cancels it; tests replace this function to cancel
    // at a chosen progress code.
    std::function<BYTE(SHORT)> answer = [](SHORT) { return BYTE(1); };
};
// The callbacks reach their record through this global, so it has to be replaced with a fresh one
// before each run whose calls are counted or joined.
Seen g_seen;

// Turns a bottom-up DIB into rows top first with the padding cut off. It relies on a positive
// biHeight, and only locks and unlocks the handle without freeing it. A handle that cannot be
// locked gives no rows.
Lines dib_rows(HGLOBAL dib)
{
    Lines out;
    auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (!h)
        return out;
    const DWORD bits = h->biBitCount, w = DWORD(h->biWidth), rows = DWORD(h->biHeight);
    // DIB rows are padded to four bytes: 61 pixels of 8 bits give (488 + 31) / 32 * 4 = 64 bytes.
    const DWORD stride = (w * bits + 31) / 32 * 4;
    // The pixels start after the header and the colour table, which is taken as full: 2 entries at
    // 1 bit, 256 at 8 bits, none at other depths.
    const DWORD entries = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    const BYTE* px = reinterpret_cast<const BYTE*>(h) + h->biSize + 4 * entries;
    // The last stored row is the top of the picture, so the walk runs from rows - 1 down to 0;
    // testing before the decrement keeps the unsigned counter from running below zero.
    for (DWORD r = rows; r-- > 0;) {
        const BYTE* row = px + r * stride;
        out.emplace_back(row, row + (w * bits + 7) / 8);
    }
    GlobalUnlock(dib);
    return out;
}

// The rows are copied during the call, so the record does not depend on the DIB afterwards. Calls
// append in order, which lets a test join the bands into a page again.
BYTE VLSAPI on_band(HGLOBAL dib, DWORD, DWORD)
{
    g_seen.bands.push_back(dib_rows(dib));
    return 1;
}

// Each call replaces the rows shown but adds its end row, so a test sees how the page grew and
// what stood there last. The 0 returned does not end a scan: the display test gets a second call
// after it.
BYTE VLSAPI on_display(HGLOBAL dib, DWORD endRow, DWORD)
{
    g_seen.displayEnds.push_back(endRow);
    g_seen.shown = dib_rows(dib);
    return 0;
}

// Any code other than the poll is counted as a percentage. The count is made before the answer, so
// a call that cancels is counted too.
BYTE VLSAPI on_progress(DWORD, SHORT code, SHORT)
{
    ++(code == SHORT(IMM_PROGRESS_POLL) ? g_seen.polls : g_seen.percents);
    return g_seen.answer(code);
}

// Fixture that holds the redirected store, the scripted driver and a manager made on demand. A
// test usually scripts the driver, calls window() to set what the driver delivers, clears the log,
// and then sends a scan or an acquisition.
class ImmScan : public ::testing::Test {
protected:
    // The record is global and outlives a test, so it is cleared here. The copy may overwrite
    // (last argument FALSE), so a driver left by an earlier run gives way to the one just built.
    // No manager is made yet; the first mgr() call does that, with store and driver in place.
    void SetUp() override
    {
        g_seen = Seen{};
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        // the driver as built, in the install folder the slots load from
        ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\VLS_TEST.DRV").c_str(),
                              (location_ + "\\VLS_TEST.DRV").c_str(), FALSE));
    }
    // The manager goes first, while the redirected store it was working over is still there.
    void TearDown() override
    {
        m_.reset();
        store_.reset();
    }

    // Made at the first call, and again after m_.reset(), which is how the loops below start each
    // case without history, orientation or callbacks from the last one. Image pointers from the
    // earlier manager must not be used after that.
    Manager& mgr()
    {
        if (!m_)
            m_ = std::make_unique<Manager>(0, on_progress, 0x5151);
        return *m_;
    }

    // Sets the driver's window directly, apart from the area a later scan asks for; tests make the
    // two differ to bring in the resampler. An ASSERT in here leaves only this helper, not the
    // test that called it.
    void window(DWORD x, DWORD y, DWORD w, DWORD h, DWORD type, WORD xres = 300, WORD yres = 300)
    {
        SSD_WINDOW win{};
        win.head.code = SSD_SET_WINDOW;
        win.x = x;
        win.y = y;
        win.width = w;
        win.height = h;
        win.xResolution = xres;
        win.yResolution = yres;
        // data_kind gives two results: the kind it returns and the bit depth it writes into the
        // window, so both follow from the one pixel type.
        win.kind = data_kind(type, &win.bitsPerPixel);
        ASSERT_EQ(OSU_DeviceIoctl(mgr().device(), &win), 0u);
        mgr().new_image(); /* tells the manager its device */
    }

    /* IMM_MSG_SCAN of an area w x h at the origin; *scan = the scan slot's
     * image, *current = the image the replay made */
    OSU_ERROR_WORD scan(DWORD type, LONG w, LONG h, IMM_IMAGE** scanImage, IMM_IMAGE** current = nullptr,
                        BYTE text = 0, WORD xres = 300, WORD yres = 300)
    {
        *scanImage = mgr().new_image();
        auto s = block_of<IMM_SCAN_BLOCK>(IMM_MSG_SCAN, *scanImage);
        s.one = 1;
        s.pixelType = type;
        s.text = text;
        s.right = w;
        s.bottom = h;
        s.xResolution = xres;
        s.yResolution = yres;
        // The block goes in with the scan slot's image in its head and comes back with the one the
        // replay made, so the head is read only after the send.
        const OSU_ERROR_WORD rc = mgr().send(s);
        if (current)
            *current = s.head.image;
        return rc;
    }

    // With whole set to 1 the page is finished and let go within the one message. With 0 it is
    // kept, to be fetched with IMM_MSG_READ_LINES and ended with IMM_MSG_FREE_ACQUIRED.
    IMM_ACQUIRE_BLOCK acquire_block(DWORD type, LONG w, LONG h, BYTE whole, WORD xres = 300, WORD yres = 300)
    {
        auto a = block_of<IMM_ACQUIRE_BLOCK>(IMM_MSG_ACQUIRE);
        a.whole = whole;
        a.pixelType = type;
        a.right = w;
        a.bottom = h;
        a.xResolution = xres;
        a.yResolution = yres;
        a.bandForm = IMM_DIB_8BIT;
        return a;
    }

    /* lines wanted of every SSD_READ the driver got since the log was cleared */
    std::vector<DWORD> driver_reads() const
    {
        std::vector<DWORD> n;
        // The lines wanted are the DWORD at offset 0x16 of the message as the driver received it.
        // The order of the reads is kept, so the result shows the chunk sizes as well as their
        // sum.
        for (const auto& msg : drv_.messages())
            if (msg.code == SSD_READ)
                n.push_back(field<DWORD>(msg.in, 0x16));
        return n;
    }
    size_t count_of(DWORD code) const
    {
        const auto c = drv_.codes();
        return size_t(std::count(c.begin(), c.end(), code));
    }

    // Has to be sent before the scan or acquisition it is meant to turn, and goes to the current
    // manager only, so it must be repeated after m_.reset().
    OSU_ERROR_WORD set_orientation(DWORD code)
    {
        auto b = block_of<IMM_VALUE_BLOCK>(IMM_MSG_SET_ORIENTATION);
        b.value = code;
        return mgr().send(b);
    }

    /* every line of a kept acquisition, read in one go */
    Lines read_all(DWORD stride, DWORD lines)
    {
        // stride has to be at least the acquisition's line size, or the read is refused. Lines are
        // cut to the bytesPerLine reported, so spare bytes of a wider stride stay out of the
        // comparison.
        std::vector<BYTE> buf(size_t(stride) * lines);
        auto r = block_of<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
        r.linesWanted = lines;
        r.dstStride = stride;
        r.dst = buf.data();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; the loop below is bounded by linesCopied, so a short answer gives fewer
        // lines.
        EXPECT_EQ(mgr().send(r), 0u);
        EXPECT_EQ(r.linesCopied, lines);
        Lines out;
        for (DWORD j = 0; j < r.linesCopied; ++j)
            out.emplace_back(buf.begin() + j * stride, buf.begin() + j * stride + r.bytesPerLine);
        return out;
    }

    // Members are destroyed in reverse order, so the folder outlives the store whose file lies in
    // it, and the manager goes before the driver log.
    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::string location_;
    TestDriver drv_;
    std::unique_ptr<Manager> m_;
};

// ---- the scan road ----

TEST_F(ImmScan, ScannedImageEqualsTheDriversPixels)
{
    for (DWORD type : {IMM_PIXEL_BILEVEL, IMM_PIXEL_GREY, IMM_PIXEL_RGB}) {
        SCOPED_TRACE(type);
        m_.reset();
        // The driver's page is larger than the window and the window starts at row 3, so a page
        // read from the wrong row or with the wrong width cannot match by chance.
        drv_.image(80, 160, 300);
        window(0, 3, 70, 150, type);
        // Cleared after window(), whose own messages would otherwise come before the minimum
        // window query that is checked as msgs[0].
        drv_.clear_log();
        IMM_IMAGE *image = nullptr, *current = nullptr;
        ASSERT_EQ(scan(type, 70, 150, &image, &current), 0u);
        ASSERT_NE(current, nullptr);
        const DWORD size = IMM_BytesPerLine(70, type);
        Lines want = driver_lines(3, 150, size), got = image_lines(image), shown = image_lines(current);
        // Only 1-bit lines have padding bits: 70 pixels fill 8 bytes and 6 bits of a ninth.
        if (type == IMM_PIXEL_BILEVEL) {
            mask_padding(want, 70);
            mask_padding(got, 70);
            mask_padding(shown, 70);
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(shown, want) << "the replay of an empty history shows the scan";

        // minimum window (tag 0), start and reads (tag 3); the resampler
        // reads the driver 32 lines at a time even at the same size
        const auto msgs = drv_.messages();
        ASSERT_GE(msgs.size(), 3u);
        EXPECT_EQ(msgs[0].code, DWORD(SSD_GET_MIN_WINDOW));
        EXPECT_EQ(field<WORD>(msgs[0].in, 8), 0);
        EXPECT_EQ(msgs[1].code, DWORD(SSD_START));
        EXPECT_EQ(field<WORD>(msgs[1].in, 8), 3);
        EXPECT_EQ(driver_reads(), (std::vector<DWORD>{32, 32, 32, 32, 22}));
        for (const auto& msg : msgs)
            if (msg.code == SSD_READ) {
                EXPECT_EQ(field<WORD>(msg.in, 8), 3);
                EXPECT_EQ(field<DWORD>(msg.in, 0x12), ssd_bytes_per_line(type == IMM_PIXEL_RGB ? 24 : type == IMM_PIXEL_BILEVEL ? 1 : 8, 70));
            }
        EXPECT_EQ(count_of(SSD_STOP), 0u) << "a page read to its end needs no stop";
    }
}

// What the resampler makes of the driver's lines, by the rules it follows:
// the nearest line (1 bit) or a blend of the two nearest, and pixels by two
// taps when shrinking by less than half, else the imaging library.
std::vector<BYTE> scaled(const std::vector<BYTE>& src, DWORD type, DWORD in, DWORD out)
{
    // Works on one line. Source and result get four spare bytes behind the line, and the result's
    // are cut off again at the end so that its length compares equal to an image line. Bilevel
    // lines always go to the library, even at equal widths.
    const DWORD step = type == IMM_PIXEL_RGB ? 3 : 1;
    std::vector<BYTE> s = src, d(IMM_BytesPerLine(out, type) + 4);
    s.resize(s.size() + 4);
    if (type == IMM_PIXEL_BILEVEL)
        HILXFM_ScaleBitLine(d.data(), s.data(), LONG(out), LONG(in));
    else if (out == in)
        std::copy(src.begin(), src.end(), d.begin());
    else if (in / 2 < out && out < in)
        for (DWORD j = 0; j < out; ++j)
            for (DWORD c = 0; c < step; ++c) {
                // The weights out - f and in + f - out add up to in, the divisor. For 5 -> 4 and j
                // = 2: p = 10, k = 2, f = 2, so the pixel is (s[2] x 2 + s[3] x 3) / 5. As in is
                // larger than out here, the unsigned second weight cannot go below zero, and the
                // last pixel's second tap is the last source pixel.
                const DWORD p = j * in, k = p / out, f = p % out;
                d[j * step + c] = BYTE((s[k * step + c] * (out - f) + s[(k + 1) * step + c] * (in + f - out)) / in);
            }
    else if (step == 3)
        HILXFM_ScaleRgbLine(d.data(), s.data(), LONG(out), LONG(in));
    else
        HILXFM_ScaleGreyLine(d.data(), s.data(), LONG(out), LONG(in));
    d.resize(IMM_BytesPerLine(out, type));
    return d;
}

// Builds the expected page: each line is scaled across first and blended down afterwards. The
// order matters, since both steps round and swapping them could change single grey values.
Lines resampled(const Lines& src, DWORD type, DWORD inW, DWORD outW, DWORD outH)
{
    const DWORD inH = DWORD(src.size());
    Lines out;
    for (DWORD r = 0; r < outH; ++r) {
        // c / outH is the source line above and the remainder, brought to 0..255, is the share of
        // the next one. For 3 -> 6 lines, r = 1 gives c = 3, s = 0, weight 3 * 255 / 6 = 127; r =
        // 2 gives s = 1 and weight 0, a plain copy.
        const DWORD c = r * inH, s = c / outH, weight = (c % outH) * 255 / outH;
        std::vector<BYTE> a = scaled(src[type == IMM_PIXEL_BILEVEL ? r * inH / outH : s], type, inW, outW);
        // The last source line has no successor, so it is used unblended: for 3 -> 6, r = 5 gives
        // s = 2 with weight 127, but s + 1 = 3 is past the end. Bilevel lines are not blended, as
        // a mix of packed bits means nothing.
        if (type != IMM_PIXEL_BILEVEL && weight && s + 1 < inH) {
            const std::vector<BYTE> b = scaled(src[s + 1], type, inW, outW);
            std::vector<BYTE> blend(a.size());
            HILXFM_BlendLines(blend.data(), a.data(), b.data(), LONG(a.size()), LONG(weight));
            a = blend;
        }
        out.push_back(a);
    }
    return out;
}

// Compares scans with the page resampled() works out from the driver's pattern. The cases are
// picked so that each branch of scaled() except equal widths is taken, with and without blending
// down.
TEST_F(ImmScan, ResamplesToTheAreaAsked)
{
    struct Case {
        DWORD type, inW, inH, outW, outH;
    };
    const Case cases[] = {
        {IMM_PIXEL_GREY, 5, 3, 4, 6},    // higher y resolution, two taps across
        {IMM_PIXEL_RGB, 5, 3, 4, 6},
        {IMM_PIXEL_GREY, 8, 8, 6, 4},    // lower resolution: every other line
        {IMM_PIXEL_GREY, 10, 4, 5, 4},   // shrinking to half: the library's scaler
        {IMM_PIXEL_GREY, 4, 3, 9, 7},    // enlarging both ways
        {IMM_PIXEL_BILEVEL, 16, 6, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << ": " << c.inW << "x" << c.inH << " -> " << c.outW << "x"
                                        << c.outH);
        m_.reset();
        // The window gets the input size while the scan asks for the output size. Both name 300
        // dpi, so the scaling follows from the sizes.
        window(0, 0, c.inW, c.inH, c.type);
        IMM_IMAGE* image = nullptr;
        ASSERT_EQ(scan(c.type, LONG(c.outW), LONG(c.outH), &image), 0u);
        const DWORD inSize = IMM_BytesPerLine(c.inW, c.type);
        Lines want = resampled(driver_lines(0, c.inH, inSize), c.type, c.inW, c.outW, c.outH);
        Lines got = image_lines(image);
        if (c.type == IMM_PIXEL_BILEVEL) {
            mask_padding(want, c.outW);
            mask_padding(got, c.outW);
        }
        EXPECT_EQ(got, want);
    }

    // the two rules at one pixel each: line 1 of a doubled page is the
    // blend of source lines 0 and 1 with weight 127, and pixel 1 of 5 -> 4
    // is (src[1] x 3 + src[2] x 2) / 5
    m_.reset();
    window(0, 0, 5, 3, IMM_PIXEL_GREY);
    IMM_IMAGE* image = nullptr;
    ASSERT_EQ(scan(IMM_PIXEL_GREY, 4, 6, &image), 0u);
    const Lines got = image_lines(image);
    // Worked out from the pattern alone, so the two-tap rule is also checked without going through
    // scaled().
    EXPECT_EQ(got[0][1], BYTE((pattern(0, 1) * 3 + pattern(0, 2) * 2) / 5));
    const std::vector<BYTE> l0 = scaled(driver_lines(0, 1, 5)[0], IMM_PIXEL_GREY, 5, 4);
    const std::vector<BYTE> l1 = scaled(driver_lines(1, 1, 5)[0], IMM_PIXEL_GREY, 5, 4);
    std::vector<BYTE> blend(4);
    HILXFM_BlendLines(blend.data(), l0.data(), l1.data(), 4, 127);
    EXPECT_EQ(got[1], blend);
}

// The reads count driver lines, not page lines: all 100 lines of the window are fetched for a page
// of 50, as three reads of 32 and one of 4.
TEST_F(ImmScan, ResamplerReadsTheDriverInChunksOf32)
{
    drv_.image(64, 120, 300);
    window(0, 0, 40, 100, IMM_PIXEL_GREY);
    drv_.clear_log();
    IMM_IMAGE* image = nullptr;
    ASSERT_EQ(scan(IMM_PIXEL_GREY, 40, 50, &image), 0u);
    EXPECT_EQ(driver_reads(), (std::vector<DWORD>{32, 32, 32, 4}));
}

TEST_F(ImmScan, ShortReadFailsTheScan)
{
    drv_.image(64, 120, 300);
    // Makes the second read report 5 lines delivered where 32 were wanted, so the failure comes
    // after one good chunk has already arrived.
    drv_.answer(SSD_READ, 0, {patch_of(0x1a, DWORD(5))}, 2);
    window(0, 0, 40, 100, IMM_PIXEL_GREY);
    IMM_IMAGE* image = nullptr;
    // A short read is an error, unlike the stop flag of the next test, which ends the page and
    // still returns 0.
    EXPECT_EQ(scan(IMM_PIXEL_GREY, 40, 100, &image), word(IMM_FID_DRIVER_READ, IMM_ERR_SHORT_READ));
    EXPECT_EQ(lock_of(image), 0u) << "a failed scan keeps no half page";
}

TEST_F(ImmScan, DriverStopEndsTheScanWithTheLinesSoFar)
{
    drv_.image(64, 120, 300);
    // Sets the stop byte in the answer to the second read only, so the first 32 lines are good.
    drv_.answer(SSD_READ, 0, {patch_of(0x26, BYTE(1))}, 2);
    window(0, 0, 40, 100, IMM_PIXEL_GREY);
    auto d = block_of<IMM_DRAW_CALLBACK_BLOCK>(IMM_MSG_SET_DRAW_CALLBACK);
    d.callback = on_display;
    d.form = IMM_DIB_8BIT;
    ASSERT_EQ(mgr().send(d), 0u);
    IMM_IMAGE* image = nullptr;
    ASSERT_EQ(scan(IMM_PIXEL_GREY, 40, 100, &image), 0u);
    // the second driver read (lines 32-63) stopped the page
    EXPECT_EQ(g_seen.displayEnds, (std::vector<DWORD>{32}));
    const Lines got = image_lines(image);
    // The image keeps the full height asked for although only 32 lines arrived. Just those are
    // compared; nothing is claimed here about the rows below.
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 32), driver_lines(0, 32, 40));
}

TEST_F(ImmScan, DisplayFollowsTheTurnOfTheHistory)
{
    for (DWORD code : {RTM_ROT_0, RTM_ROT_90, RTM_ROT_180}) {
        SCOPED_TRACE(code);
        m_.reset();
        g_seen = Seen{};
        drv_.image(64, 120, 300);
        window(0, 0, 40, 100, IMM_PIXEL_GREY);
        // A fresh manager has no turn, so the unturned case runs without sending an orientation at
        // all.
        if (code) {
            ASSERT_EQ(set_orientation(code), 0u);
        }
        auto d = block_of<IMM_DRAW_CALLBACK_BLOCK>(IMM_MSG_SET_DRAW_CALLBACK);
        d.callback = on_display;
        d.form = IMM_DIB_8BIT;
        ASSERT_EQ(mgr().send(d), 0u);
        // The replayed image is the reference for the display, because it carries the turn; the
        // scan slot's image is not compared here.
        IMM_IMAGE *image = nullptr, *current = nullptr;
        ASSERT_EQ(scan(IMM_PIXEL_GREY, 40, 100, &image, &current), 0u);
        // one call a chunk of 64 lines; a quarter turn shows every row each time
        EXPECT_EQ(g_seen.displayEnds, code == RTM_ROT_90 ? (std::vector<DWORD>{40, 40}) : (std::vector<DWORD>{64, 100}));
        // the display DIB halves the grey values (128 levels)
        Lines want = image_lines(current);
        // Brings the reference to the display's scale, 200 becoming 100, before comparing.
        for (auto& l : want)
            for (auto& v : l)
                v = BYTE(v >> 1);
        EXPECT_EQ(g_seen.shown, want) << "the whole page, turned as the history turns it";
    }
}

// ---- the text path ----

Lines enhanced(const Lines& page, const BYTE* params)
{
    // The text library takes lines padded to 32 pixels: 70 becomes (70 + 31) / 32 * 32 = 96. Needs
    // a page of at least one line, since the width is taken from the first.
    const DWORD width = DWORD(page[0].size()), lines = DWORD(page.size()), padded = (width + 31) / 32 * 32;
    // The source has one byte a pixel and the result one bit, so for 70 pixels a line takes 96
    // bytes in and 12 out. Ten extra lines are allocated on both sides beyond the count given to
    // the library.
    std::vector<BYTE> src(size_t(padded) * (lines + 10)), dst(size_t(padded / 8) * (lines + 10));
    for (DWORD j = 0; j < lines; ++j)
        std::copy(page[j].begin(), page[j].end(), src.begin() + j * padded);
    LTM_TEXT_BLOCK t{};
    t.head.code = LTM_MSG_TEXT_ENHANCE;
    t.params = params;
    t.paramsSize = LTM_TINTWISE_PARAMS_SIZE;
    t.src = src.data();
    t.dst = dst.data();
    t.paddedWidth = WORD(padded);
    t.lines = WORD(lines);
    EXPECT_EQ(LTM_ProcessMMB(&t), 0u);
    Lines out(lines, std::vector<BYTE>(width));
    // Spreads the packed result to one grey byte a pixel, highest bit first: pixel 10 is bit 0x20
    // of byte 1. Padding pixels are left out.
    for (DWORD j = 0; j < lines; ++j)
        for (DWORD x = 0; x < width; ++x)
            out[j][x] = dst[j * (padded / 8) + x / 8] & (0x80 >> (x % 8)) ? 255 : 0;
    return out;
}

TEST_F(ImmScan, TextPages)
{
    // The three ways a text page is made: by the text library with zeroed parameters, with
    // parameters from the store, or by the driver itself, which then leaves the page as delivered.
    enum Way { OURS, CONFIGURED, DRIVERS };
    Lines ours;
    // The order matters: OURS has to run first, because CONFIGURED compares its page with the one
    // kept from it.
    for (Way way : {OURS, CONFIGURED, DRIVERS}) {
        SCOPED_TRACE(way);
        m_.reset();
        // The reset drops earlier scripted answers, so the driver claims text processing of its
        // own only in the DRIVERS round.
        drv_.reset().image(80, 160, 300);
        if (way == DRIVERS)
            drv_.answer(SSD_COMMAND, 0, {patch_of(0x16, DWORD(1))});
        // parameters of the device in the store: light text on dark
        CFG_TINTWISE_ENTRY table[16] = {};
        DWORD id = 0;
        ASSERT_EQ(OSU_GetDeviceID(mgr().device(), &id), 0u);
        // All entries get an id that is not this device's. Leaving them at 0 could match by
        // accident if the device had that id.
        for (CFG_TINTWISE_ENTRY& e : table)
            e.deviceId = id + 1;
        // Only in the CONFIGURED round does an entry name this device. It sits at index 3, so the
        // lookup has to search the table and not just take the first entry.
        table[3].deviceId = id + (way == CONFIGURED ? 0 : 1);
        table[3].values.v10to13[1] = 1;
        ASSERT_EQ(OSU_WriteCfgData(CFG_TINTWISE_DATA, table, sizeof table, nullptr), 0u);
        IMM_MMB release = head_of(IMM_MSG_RELEASE_TEXT);
        ASSERT_EQ(mgr().send(release), 0u); /* the parameters count when the handle is made */

        window(0, 3, 70, 150, IMM_PIXEL_GREY);
        drv_.clear_log();
        IMM_IMAGE* image = nullptr;
        ASSERT_EQ(scan(IMM_PIXEL_GREY, 70, 150, &image, nullptr, 1), 0u);
        // equal resolutions: straight from the driver, 64 lines a read
        EXPECT_EQ(driver_reads(), (std::vector<DWORD>{64, 64, 22}));
        EXPECT_EQ(count_of(SSD_COMMAND), 3u);
        for (const auto& msg : drv_.messages())
            if (msg.code == SSD_COMMAND) {
                EXPECT_EQ(field<DWORD>(msg.in, 0x12), DWORD(SSD_CMD_GET_TEXT_PROCESSING));
            }

        const Lines page = driver_lines(3, 150, 70);
        // The manager's text handle is let go before enhanced() calls the text library directly.
        ASSERT_EQ(mgr().send(release), 0u);
        BYTE params[LTM_TINTWISE_PARAMS_SIZE] = {};
        if (way == CONFIGURED)
            std::memcpy(params, &table[3].values, sizeof params);
        const Lines want = way == DRIVERS ? page : enhanced(page, params);
        EXPECT_EQ(image_lines(image), want);
        if (way != DRIVERS) {
            // A page all black or all white would match the reference without showing that the
            // enhancement did anything, so the count must lie strictly between 0 and 10500.
            size_t white = 0;
            for (const auto& l : want)
                white += size_t(std::count(l.begin(), l.end(), BYTE(255)));
            EXPECT_GT(white, 0u);
            EXPECT_LT(white, 150u * 70u);
        }
        if (way == OURS)
            ours = want;
        if (way == CONFIGURED) {
            EXPECT_NE(want, ours) << "the configured parameters count";
        }
        ASSERT_EQ(mgr().send(release), 0u);
    }
}

TEST_F(ImmScan, TextPathWithoutMemoryFailsInsteadOfBlackLines)
{
    drv_.image(80, 40, 300);
    window(0, 0, 70, 30, IMM_PIXEL_GREY);
    // The reference page is made while memory is plentiful. The lambda returns a value, so it uses
    // EXPECT and not ASSERT.
    const Lines good = [&] {
        IMM_IMAGE* image = nullptr;
        EXPECT_EQ(scan(IMM_PIXEL_GREY, 70, 30, &image, nullptr, 1), 0u);
        return image_lines(image);
    }();
    bool sawTextFailure = false;
    // Each round leaves one more free block, so the first failing allocation moves along the path
    // from round to round until the scan may succeed.
    for (int spare = 0; spare <= 10; ++spare) {
        SCOPED_TRACE(spare);
        // Made before the table is filled. For the same reason the block below is built by hand:
        // scan() would ask for a new image with no blocks to spare.
        IMM_IMAGE* image = mgr().new_image();
        // fill the platform services' block table, then give back a few
        std::vector<void*> held;
        // One-byte blocks are enough, as it is the number of blocks that runs out and not the
        // bytes. The loop ends at the first refusal.
        for (;;) {
            void* p = nullptr;
            if (OSU_AllocateMem(1, 1, &p) || !p)
                break;
            held.push_back(p);
        }
        for (int i = 0; i < spare && !held.empty(); ++i) {
            OSU_FreeMem(held.back());
            held.pop_back();
        }
        auto s = block_of<IMM_SCAN_BLOCK>(IMM_MSG_SCAN, image);
        s.pixelType = IMM_PIXEL_GREY;
        s.text = 1;
        s.right = 70;
        s.bottom = 30;
        s.xResolution = s.yResolution = 300;
        const OSU_ERROR_WORD rc = mgr().send(s);
        const Lines got = rc ? Lines{} : image_lines(image);
        // Given back before anything is checked, so the next round can make its image and starts
        // from the same state.
        for (void* p : held)
            OSU_FreeMem(p);
        // Rounds may fail elsewhere with other errors, and that is accepted. At least one has to
        // fail in the text path with the no-memory word, or the test has not reached what it is
        // for.
        if (rc == word(IMM_FID_DRIVER_READ, IMM_ERR_NO_MEMORY))
            sawTextFailure = true;
        if (!rc) {
            EXPECT_EQ(got, good) << "a page made is the page";
        }
    }
    EXPECT_TRUE(sawTextFailure);
}

// ---- the acquisition road ----

TEST_F(ImmScan, AcquisitionBandsCarryTheHistoryAcrossTheirBorders)
{
    drv_.image(64, 200, 300);
    window(0, 0, 64, 200, IMM_PIXEL_GREY);
    // the history: a soften, which looks at the neighbouring lines
    IMM_IMAGE *image = nullptr, *current = nullptr;
    ASSERT_EQ(scan(IMM_PIXEL_GREY, 64, 200, &image, &current), 0u);
    // Softening the whole scanned page gives the reference and also puts the edit into the history
    // that the acquisition below has to replay band by band.
    IMM_EDIT soften = adjust_of(IMM_ADJ_SOFTEN, current, 0, 0, 0, 2);
    ASSERT_EQ(mgr().edit(soften), 0u);
    const Lines whole = image_lines(soften.head.image);
    ASSERT_NE(whole, driver_lines(0, 200, 64)) << "the edit changes the page";

    drv_.clear_log();
    auto a = acquire_block(IMM_PIXEL_GREY, 64, 200, 1);
    a.bandCallback = on_band;
    ASSERT_EQ(mgr().send(a), 0u);
    EXPECT_EQ(a.head.status, 0u);
    std::vector<size_t> heights;
    Lines joined;
    for (const Lines& band : g_seen.bands) {
        heights.push_back(band.size());
        joined.insert(joined.end(), band.begin(), band.end());
    }
    // The first chunk of 64 lines gives only 56, as 8 are held back until the lines after them are
    // there; each later band starts with the held lines. 56 + 64 + 64 + 16 = 200.
    EXPECT_EQ(heights, (std::vector<size_t>{56, 64, 64, 16}));
    EXPECT_EQ(joined, whole);
    // The driver is still read 32 lines at a time whatever the band heights: six reads of 32 and
    // one of 8.
    EXPECT_EQ(driver_reads(), (std::vector<DWORD>{32, 32, 32, 32, 32, 32, 8}));
    EXPECT_EQ(g_seen.polls, 4) << "one poll a band";
    EXPECT_EQ(count_of(SSD_STOP), 0u);

    IMM_MMB f = head_of(IMM_MSG_FREE_ACQUIRED);
    EXPECT_EQ(mgr().send(f), word(IMM_FID_FREE_ACQUIRED, IMM_ERR_NO_ACQUISITION)) << "a whole page is let go";
}

TEST_F(ImmScan, BandSizes)
{
    struct Case {
        DWORD lines;
        std::vector<size_t> bands;
    };
    // A page that ends within the first chunk holds nothing back, so 64 lines are one band. With
    // 65 the first band is 56, and the 8 held lines plus the last one make 9.
    const Case cases[] = {{64, {64}}, {65, {56, 9}}, {200, {56, 64, 64, 16}}, {10, {10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Without a history the joined bands must be the driver's own lines, so a line lost or
        // doubled at a band border shows directly.
        m_.reset();
        g_seen = Seen{};
        drv_.image(64, 200, 300);
        window(0, 0, 48, c.lines, IMM_PIXEL_GREY);
        auto a = acquire_block(IMM_PIXEL_GREY, 48, LONG(c.lines), 1);
        a.bandCallback = on_band;
        ASSERT_EQ(mgr().send(a), 0u);
        std::vector<size_t> heights;
        Lines joined;
        for (const Lines& band : g_seen.bands) {
            heights.push_back(band.size());
            joined.insert(joined.end(), band.begin(), band.end());
        }
        EXPECT_EQ(heights, c.bands);
        EXPECT_EQ(joined, driver_lines(0, c.lines, 48));
    }
}

TEST_F(ImmScan, BottomUpFileOfTheFilterLibraryIsFlippedFirst)
{
    drv_.image(64, 100, 300);
    window(0, 0, 48, 70, IMM_PIXEL_GREY);
    auto a = acquire_block(IMM_PIXEL_GREY, 48, 70, 1);
    a.bandCallback = on_band;
    // The mixed case of the extension is part of the test: the flip has to come about whatever the
    // case of the letters.
    const std::string path = tmp_.file("page.Rle");
    std::snprintf(a.path, sizeof a.path, "%s", path.c_str());
    mgr().send(a); /* whether the filter writes RLE is the filter's affair */
    Lines joined;
    for (const Lines& band : g_seen.bands)
        joined.insert(joined.end(), band.begin(), band.end());
    // The whole page is turned over before it is cut into bands, so the joined bands are the page
    // reversed and not each band reversed by itself.
    Lines want = driver_lines(0, 70, 48);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(joined, want);
}

TEST_F(ImmScan, FileWrittenWhileScanning)
{
    drv_.image(64, 100, 300);
    window(0, 0, 61, 90, IMM_PIXEL_GREY);
    drv_.clear_log();
    auto a = acquire_block(IMM_PIXEL_GREY, 61, 90, 1);
    const std::string path = tmp_.file("page.bmp");
    std::snprintf(a.path, sizeof a.path, "%s", path.c_str());
    ASSERT_EQ(mgr().send(a), 0u);
    // Unlike the acquisition with bands alone, which sends no stop, writing a file ends with
    // exactly one, and it is the last message the driver gets.
    EXPECT_EQ(count_of(SSD_STOP), 1u);
    EXPECT_EQ(drv_.codes().back(), DWORD(SSD_STOP));

    const auto file = vlstest::read_file(path);
    // 61 pixels are padded to 64 bytes a row. The pixels start after 14 + 40 bytes of headers and
    // 256 palette entries of 4 bytes, at 1078.
    const DWORD row = 64, offset = 54 + 1024;
    ASSERT_EQ(file.size(), offset + 90 * row);
    EXPECT_EQ(file[0], 'B');
    const Lines want = driver_lines(0, 90, 61);
    for (DWORD j = 0; j < 90; ++j) {
        const auto* r = file.data() + offset + (89 - j) * row;
        EXPECT_EQ(std::vector<BYTE>(r, r + 61), want[j]) << j;
    }
}

TEST_F(ImmScan, ReadLinesOfAKeptAcquisition)
{
    drv_.image(64, 100, 300);
    window(0, 5, 64, 70, IMM_PIXEL_GREY);
    auto a = acquire_block(IMM_PIXEL_GREY, 64, 70, 0);
    ASSERT_EQ(mgr().send(a), 0u);

    // Sized for the 100 lines asked for, not the 70 there are, and filled with a marker so that a
    // refused read can be seen to have written nothing.
    std::vector<BYTE> buf(100 * 64, 0xEE);
    auto r = block_of<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
    r.linesWanted = 100;
    // One byte less than a line needs. The refusal does not use up the acquisition: the same block
    // works once the stride is put right.
    r.dstStride = 63;
    r.dst = buf.data();
    EXPECT_EQ(mgr().send(r), word(IMM_FID_READ_LINES, IMM_ERR_STRIDE));
    EXPECT_EQ(buf[0], 0xEE) << "nothing copied";

    r.dstStride = 64;
    ASSERT_EQ(mgr().send(r), 0u);
    EXPECT_EQ(r.linesCopied, 70u);
    EXPECT_EQ(r.linesToCome, 0u);
    EXPECT_EQ(r.bytesPerLine, 64u);
    const Lines want = driver_lines(5, 70, 64);
    for (DWORD j = 0; j < 70; ++j)
        EXPECT_EQ(std::vector<BYTE>(buf.begin() + j * 64, buf.begin() + j * 64 + 64), want[j]) << j;
    // Reading past the end is no error: it succeeds with no lines, and the acquisition stays until
    // it is freed.
    ASSERT_EQ(mgr().send(r), 0u);
    EXPECT_EQ(r.linesCopied, 0u);
    EXPECT_EQ(r.linesToCome, 0u);

    IMM_MMB f = head_of(IMM_MSG_FREE_ACQUIRED);
    EXPECT_EQ(mgr().send(f), 0u);
    // After the free, both a second free and a further read report that there is no acquisition.
    EXPECT_EQ(mgr().send(f), word(IMM_FID_FREE_ACQUIRED, IMM_ERR_NO_ACQUISITION));
    EXPECT_EQ(mgr().send(r), word(IMM_FID_READ_LINES, IMM_ERR_NO_ACQUISITION));
}

TEST_F(ImmScan, CancelIsReportedInTheStatusWord)
{
    struct Case {
        const char* name;
        std::function<BYTE(SHORT)> answer;
    };
    const Case cases[] = {
        {"the client's poll", [](SHORT code) { return BYTE(code == SHORT(IMM_PROGRESS_POLL) ? 0 : 1); }},
        // the driver asks the same client and stops; the poll after it says go on
        {"the driver's stop", [](SHORT code) { return BYTE(code == SHORT(IMM_PROGRESS_POLL) ? 1 : 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_.reset();
        window(0, 0, 64, 32, IMM_PIXEL_GREY);
        // Set after window(), so opening the device and setting the window still get the answer
        // that goes on.
        g_seen = Seen{};
        g_seen.answer = c.answer;
        drv_.clear_log();
        auto a = acquire_block(IMM_PIXEL_GREY, 64, 32, 0);
        // A cancel is not an error of the message: the send returns 0, so a caller has to look at
        // head.status as well.
        EXPECT_EQ(mgr().send(a), 0u);
        EXPECT_EQ(a.head.status, word(IMM_FID_ACQUIRE, IMM_ERR_CANCELLED));
        EXPECT_EQ(count_of(SSD_STOP), 1u);
        IMM_MMB f = head_of(IMM_MSG_FREE_ACQUIRED);
        // The cancelled acquisition is already gone, although whole was 0, so there is nothing
        // left to free.
        EXPECT_EQ(mgr().send(f), word(IMM_FID_FREE_ACQUIRED, IMM_ERR_NO_ACQUISITION));
    }
}

TEST_F(ImmScan, CancelWhileReadingLines)
{
    drv_.image(64, 200, 300);
    window(0, 0, 64, 200, IMM_PIXEL_GREY);
    auto a = acquire_block(IMM_PIXEL_GREY, 64, 200, 0);
    ASSERT_EQ(mgr().send(a), 0u);
    // Changed only after the acquisition has started, so the cancel falls into the reading of the
    // lines.
    g_seen.answer = [](SHORT) { return BYTE(0); };
    drv_.clear_log();
    std::vector<BYTE> buf(100 * 64);
    auto r = block_of<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
    r.linesWanted = 100;
    r.dstStride = 64;
    r.dst = buf.data();
    EXPECT_EQ(mgr().send(r), 0u);
    // The status carries the acquisition's function id, not that of the read-lines message,
    // wherever the cancel happens.
    EXPECT_EQ(r.head.status, word(IMM_FID_ACQUIRE, IMM_ERR_CANCELLED));
    EXPECT_EQ(count_of(SSD_STOP), 1u);
}

TEST_F(ImmScan, TurnedAcquisitionMatchesTheTurnedScan)
{
    for (DWORD code : {RTM_ROT_90, RTM_ROT_180, RTM_ROT_MIRROR_270}) {
        SCOPED_TRACE(code);
        m_.reset();
        drv_.image(64, 100, 300);
        window(0, 0, 40, 70, IMM_PIXEL_GREY);
        ASSERT_EQ(set_orientation(code), 0u);
        IMM_IMAGE *image = nullptr, *current = nullptr;
        ASSERT_EQ(scan(IMM_PIXEL_GREY, 40, 70, &image, &current), 0u);
        const Lines want = image_lines(current);
        // An odd code is a quarter turn, which swaps the sides: the 40 x 70 page becomes 40 lines
        // of 70 pixels. The stride given to read_all below follows the same test.
        ASSERT_EQ(want.size(), code & 1 ? 40u : 70u);

        auto a = acquire_block(IMM_PIXEL_GREY, 40, 70, 0);
        ASSERT_EQ(mgr().send(a), 0u);
        EXPECT_EQ(read_all(code & 1 ? 70 : 40, DWORD(want.size())), want);
    }
}

TEST_F(ImmScan, TurnedAcquisitionAtALowerYResolutionTurnsTheDriversLines)
{
    drv_.image(64, 200, 300);
    window(0, 0, 40, 100, IMM_PIXEL_GREY, 300, 150);
    ASSERT_EQ(set_orientation(RTM_ROT_90), 0u);
    drv_.clear_log();
    // 40 x 200 at 300 dpi from 100 driver lines at 150 dpi, then turned
    auto a = acquire_block(IMM_PIXEL_GREY, 40, 200, 0, 300, 150);
    ASSERT_EQ(mgr().send(a), 0u);
    // The 100 driver lines are read raw, 64 + 36, and not in the resampler's chunks of 32.
    EXPECT_EQ(driver_reads(), (std::vector<DWORD>{64, 36})) << "the raw page in reads of 64";
    const Lines got = read_all(200, 40);
    ASSERT_EQ(got.size(), 40u);
    EXPECT_EQ(got[0].size(), 200u);
    // output line 0 is the page's first column read upwards: its last
    // pixel comes from the driver's first line
    EXPECT_EQ(got[0][199], pattern(0, 0));
}

// A driver that answers more lines than it was asked for: the page gets
// exactly its own lines, the driver's pixels, and nothing past them; both
// on the resampled path and on the raw page read whole to be turned.
TEST_F(ImmScan, DriverAnsweringMoreLinesThanAskedGivesThePageItsLines)
{
    struct Case {
        const char* what;
        WORD yres;
        DWORD code;
    } cases[] = {{"scan", 300, RTM_ROT_0}, {"raw page to be turned", 150, RTM_ROT_90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines runs[2];
        for (int over = 0; over < 2; ++over) {
            m_.reset();
            drv_.reset();
            drv_.image(64, 200, 300);
            // Makes the driver claim 500 delivered lines, far more than any read asks for; the
            // first round runs without this and gives the reference.
            if (over)
                drv_.answer(SSD_READ, 0, {patch_of(0x1a, DWORD(500))});
            window(0, 0, 40, 100, IMM_PIXEL_GREY, 300, c.yres);
            if (c.code) {
                ASSERT_EQ(set_orientation(c.code), 0u);
            }
            // At 150 dpi the same 100 window lines make a page of 200 lines, at 300 dpi a page of
            // 100.
            const LONG h = c.yres == 300 ? 100 : 200;
            auto a = acquire_block(IMM_PIXEL_GREY, 40, h, 0, 300, c.yres);
            ASSERT_EQ(mgr().send(a), 0u);
            runs[over] = c.code ? read_all(DWORD(h), 40) : read_all(40, DWORD(h));
            ASSERT_EQ(runs[over].size(), c.code ? 40u : DWORD(h));
        }
        EXPECT_EQ(runs[1], runs[0]);
        // The turned page is stretched from 150 dpi, so it has no plain driver lines to compare
        // with and is only checked against the first run.
        if (!c.code) {
            EXPECT_EQ(runs[0], driver_lines(0, 100, 40));
        }
    }
}

TEST_F(ImmScan, SizesThatCannotBeHeldAreRefused)
{
    window(0, 0, 64, 32, IMM_PIXEL_RGB);
    // The width still passes the start check, but 65535 x 3 x 30000 is 5,898,150,000 bytes, more
    // than 32 bits can count, so the resampler refuses it. The next width, 70000, is already
    // turned down at the start.
    auto a = acquire_block(IMM_PIXEL_RGB, 65535, 30000, 0);
    EXPECT_EQ(mgr().send(a), word(IMM_FID_RESAMPLER, IMM_ERR_TOO_LARGE));
    auto b = acquire_block(IMM_PIXEL_RGB, 70000, 10, 0);
    EXPECT_EQ(mgr().send(b), word(IMM_FID_ACQUIRE_START, IMM_ERR_BAD_ARGUMENT));
    IMM_IMAGE* image = nullptr;
    // The scan road refuses the same width at another place, when it makes the image, and a height
    // of 0 already in its setup.
    EXPECT_EQ(scan(IMM_PIXEL_GREY, 70000, 10, &image), word(IMM_FID_SCAN_IMAGE, IMM_ERR_CREATE_IMAGE));
    EXPECT_EQ(scan(IMM_PIXEL_GREY, 10, 0, &image), word(IMM_FID_SCAN_SETUP, IMM_ERR_BAD_ARGUMENT));
}

TEST_F(ImmScan, RotationBufferFailureIsAnErrorWord)
{
    window(0, 0, 40, 32, IMM_PIXEL_GREY);
    ASSERT_EQ(set_orientation(RTM_ROT_90), 0u);
    char saved[MAX_PATH] = "";
    // The length is 0 when the variable is not set; passing null on restoring then removes it
    // again instead of leaving it empty.
    const DWORD had = GetEnvironmentVariableA("TMP", saved, sizeof saved);
    // The turned page needs a temporary file, and a folder that does not exist makes creating it
    // fail. The variable belongs to the whole process, so it is put back before the check.
    SetEnvironmentVariableA("TMP", tmp_.file("missing\\folder").c_str());
    auto a = acquire_block(IMM_PIXEL_GREY, 40, 32, 0);
    const OSU_ERROR_WORD rc = mgr().send(a);
    SetEnvironmentVariableA("TMP", had ? saved : nullptr);
    EXPECT_EQ(rc, word(IMM_FID_PAGE_ROTATION, IMM_ERR_FILE_ACCESS));
}

} // namespace
