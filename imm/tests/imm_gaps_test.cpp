// What the other image-manager tests leave open: saved files as another
// reader sees them (checked on the host by check_saved.sh), a close that
// leaves nothing behind, the scan and acquisition roads agreeing after
// edits, and a cancel at the very first poll.  The scripted test driver is
// opened over a store of the test's own, so these run alone in their prefix.
#include "imm_test_util.h"

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

using namespace immtest;
using vlstest::TestDriver;

using Lines = std::vector<std::vector<BYTE>>;

// Copies the raw bytes of the lines, so that two images can be compared with one ==. The length of
// a line comes from IMM_BytesPerLine. A line the library does not give (null) becomes an empty
// row, which shows up as a difference instead of being read.
Lines image_lines(IMM_IMAGE* image)
{
    DWORD w = 0, h = 0;
    size_of(image, &w, &h);
    const DWORD n = IMM_BytesPerLine(w, type_of(image));
    Lines out;
    for (DWORD y = 0; y < h; ++y) {
        const BYTE* l = HILIMG_GetLine(lock_of(image), LONG(y));
        out.emplace_back(l, l + (l ? n : 0));
    }
    return out;
}

// State shared by the callback and the test bodies. An answer of 1 lets the work go on and 0
// cancels it, so the default suits the tests that cancel nothing. SetUp puts the defaults back, as
// the global outlives each test.
struct Seen {
    int calls = 0, polls = 0;
    std::function<BYTE(int)> answer = [](int) { return BYTE(1); };
};
Seen g_seen;

BYTE VLSAPI on_progress(DWORD, SHORT code, SHORT)
{
    if (code == SHORT(IMM_PROGRESS_POLL))
        ++g_seen.polls;
    // The answer depends on the number of the call over all codes, counted from 0: the first call
    // gets 0 whether it is a poll or not.
    return g_seen.answer(g_seen.calls++);
}

/* images the imaging library holds for this process: the table takes
 * HIL_MAX_IMAGES, so the ones that still fit tell how many are live */
int live_images()
{
    // Fills the table until a creation is refused. With 3 images held, HIL_MAX_IMAGES - 3 probes
    // fit and the result is 3. The probes must all be freed again, or the next count would include
    // them.
    std::vector<HIL_ID> made;
    for (;;) {
        const HIL_ID id = HILIMG_CreateImage(1, 1, IMM_PIXEL_GREY, 0);
        if (id < 0)
            break;
        made.push_back(id);
    }
    for (HIL_ID id : made)
        HILIMG_FreeImage(id);
    return int(HIL_MAX_IMAGES) - int(made.size());
}

class ImmGaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = Seen{};
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\VLS_TEST.DRV").c_str(),
                              (location_ + "\\VLS_TEST.DRV").c_str(), FALSE));
    }
    void TearDown() override
    {
        // The manager is closed while the driver script and the redirected store are still there.
        // The store goes next, before the temporary directory that holds its file, which is
        // destroyed with the fixture.
        m_.reset();
        store_.reset();
    }

    // Opens the manager on first use, so a test can script the driver page beforehand, and a test
    // that opens a manager by hand never gets a second one. After m_.reset() the next call opens a
    // fresh one.
    Manager& mgr()
    {
        if (!m_)
            m_ = std::make_unique<Manager>(0, on_progress, 0x6161);
        return *m_;
    }

    static SSD_WINDOW window_of(DWORD w, DWORD h, DWORD type)
    {
        SSD_WINDOW win{};
        win.head.code = SSD_SET_WINDOW;
        win.width = w;
        win.height = h;
        win.xResolution = win.yResolution = 300;
        // data_kind returns the kind and fills in the bits per pixel through the pointer, so the
        // two always come from the same pixel type.
        win.kind = data_kind(type, &win.bitsPerPixel);
        return win;
    }

    // Sets the driver's window first and then makes an image, leaving the manager ready for a scan
    // or an acquisition of the same size. The ASSERT returns from this helper alone, not from the
    // test that calls it.
    void window(DWORD w, DWORD h, DWORD type)
    {
        SSD_WINDOW win = window_of(w, h, type);
        ASSERT_EQ(OSU_DeviceIoctl(mgr().device(), &win), 0u);
        mgr().new_image();
    }

    // The area must match the window set before: right and bottom take the same pixel width and
    // height, at the same 300 dpi.
    static IMM_SCAN_BLOCK scan_block(IMM_IMAGE* image, DWORD type, LONG w, LONG h)
    {
        auto s = block_of<IMM_SCAN_BLOCK>(IMM_MSG_SCAN, image);
        s.one = 1;
        s.pixelType = type;
        s.right = w;
        s.bottom = h;
        s.xResolution = s.yResolution = 300;
        return s;
    }

    static IMM_ACQUIRE_BLOCK acquire_block(DWORD type, LONG w, LONG h, BYTE whole)
    {
        auto a = block_of<IMM_ACQUIRE_BLOCK>(IMM_MSG_ACQUIRE);
        // With whole at 0 the acquisition is kept by the manager until it is read with
        // IMM_MSG_READ_LINES or freed with IMM_MSG_FREE_ACQUIRED.
        a.whole = whole;
        a.pixelType = type;
        a.right = w;
        a.bottom = h;
        a.xResolution = a.yResolution = 300;
        a.bandForm = IMM_DIB_8BIT;
        return a;
    }

    // Counts over the driver's log since it was last cleared, so a test calls clear_log just
    // before the step it measures.
    size_t stops() const
    {
        const auto c = drv_.codes();
        return size_t(std::count(c.begin(), c.end(), DWORD(SSD_STOP)));
    }

    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::string location_;
    TestDriver drv_;
    std::unique_ptr<Manager> m_;
};

// ---- saved files, as ImageMagick reads them ----

/* smooth enough that a JPEG stays close, with an edge in every row */
Page saved_page(DWORD type)
{
    // The values stay inside a byte up to the last pixel (49, 39): grey reaches 147 + 78 = 225,
    // red 245, green 234, and blue falls to 255 - 176 = 79, so no channel spills into the next. A
    // width of 50 also leaves bilevel rows ending inside a byte.
    constexpr DWORD W = 50, H = 40;
    Page p{W, H, type, std::vector<std::vector<unsigned>>(H, std::vector<unsigned>(W))};
    for (DWORD y = 0; y < H; ++y)
        for (DWORD x = 0; x < W; ++x) {
            unsigned& v = p.px[y][x];
            if (type == IMM_PIXEL_BILEVEL)
                v = (x / 4 + y / 4) & 1;
            else if (type == IMM_PIXEL_RGB)
                v = (x * 5) << 16 | (y * 6) << 8 | (255 - (x + y) * 2);
            else
                v = x * 3 + y * 2;
        }
    return p;
}

/* the page as a binary PGM or PPM (a bilevel 1 is white) for the host's compare */
void write_reference(const std::string& path, const Page& p)
{
    // Binary mode keeps the line ends of the header and the pixel bytes 10 from being translated.
    // For a colour page the header reads P6, 50 40, 255. Bilevel values are widened to 0 and 255
    // to fit that maximum.
    std::ofstream f(path, std::ios::binary);
    const bool rgb = p.type == IMM_PIXEL_RGB;
    f << (rgb ? "P6\n" : "P5\n") << p.w << " " << p.h << "\n255\n";
    for (const auto& row : p.px)
        for (unsigned v : row) {
            if (rgb)
                f << char(v >> 16) << char(v >> 8) << char(v);
            else
                f << char(p.type == IMM_PIXEL_BILEVEL ? (v ? 255 : 0) : v);
        }
}

std::string saved_dir()
{
    const std::string d = vlstest::exe_dir() + "\\imm_saved";
    // A directory left by an earlier run makes this call fail, which does no harm. It is not in
    // the temporary directory because the host reads the files after the test has ended.
    CreateDirectoryA(d.c_str(), nullptr);
    return d;
}

TEST_F(ImmGaps, SavedFilesOfEveryFormatAndPixelTypeForTheHost)
{
    // One row is one saved file and one line of expect.txt. formatRow picks the format; the last
    // three fields are what the host expects to find. JPEG loses detail, so its rows allow a
    // distance instead of asking for equal pixels.
    struct Case {
        const char* ext;
        DWORD row, type;
        const char* magickType;
        int depth;
        const char* check; // "ae": every pixel equal, "rmse:X": within X (0..1),
                           // "netpbm": equal as netpbm reads it
    };
    const Case cases[] = {
        {"bmp", 1, IMM_PIXEL_BILEVEL, "Bilevel", 1, "ae"},   {"bmp", 1, IMM_PIXEL_GREY, "Grayscale", 8, "ae"},
        {"bmp", 1, IMM_PIXEL_RGB, "TrueColor", 8, "ae"},     {"jpg", 6, IMM_PIXEL_GREY, "Grayscale", 8, "rmse:0.03"},
        {"jpg", 6, IMM_PIXEL_RGB, "TrueColor", 8, "rmse:0.03"}, {"pcx", 8, IMM_PIXEL_BILEVEL, "Bilevel", 1, "netpbm"},
        {"pcx", 8, IMM_PIXEL_GREY, "Grayscale", 8, "ae"},    {"pcx", 8, IMM_PIXEL_RGB, "TrueColor", 8, "ae"},
        {"tif", 13, IMM_PIXEL_BILEVEL, "Bilevel", 1, "ae"},  {"tif", 13, IMM_PIXEL_GREY, "Grayscale", 8, "ae"},
        {"tif", 13, IMM_PIXEL_RGB, "TrueColor", 8, "ae"},
    };
    const std::string dir = saved_dir();
    std::ofstream list(dir + "\\expect.txt", std::ios::binary | std::ios::trunc);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " type " + std::to_string(c.type));
        // Each case starts with a new manager and a reset driver, so no edit or image of the case
        // before can reach the saved file. The manager goes first, while its driver is still as it
        // was.
        m_.reset();
        drv_.reset().image(80, 100, 300);
        const Page page = saved_page(c.type);
        IMM_IMAGE* image = mgr().scan(page);
        ASSERT_NE(image, nullptr);
        const std::string name = "saved" + std::to_string(n) + "." + c.ext, ref = "ref" + std::to_string(n) + ".pnm";
        ++n;
        auto s = block_of<IMM_SAVE_BLOCK>(IMM_MSG_SAVE_FILE, image);
        s.formatRow = c.row;
        std::snprintf(s.path, sizeof s.path, "%s", (dir + "\\" + name).c_str());
        ASSERT_EQ(mgr().send(s), 0u);
        write_reference(dir + "\\" + ref, page);
        // Written after the save has succeeded, so a failing case never gets a line. The first
        // line is: saved0.bmp 50 40 Bilevel 1 ref0.pnm ae.
        list << name << ' ' << page.w << ' ' << page.h << ' ' << c.magickType << ' ' << c.depth << ' ' << ref << ' '
             << c.check << '\n';
    }
}

// ---- a close leaves nothing behind ----

TEST_F(ImmGaps, CloseLeavesNoImageLockOrMemoryBehind)
{
    // The counts below are for the whole process, so the test needs an empty table to start from.
    ASSERT_EQ(live_images(), 0);
    drv_.image(80, 100, 300);
    // The device is opened here, not by the fixture, so that it is already open at both memory
    // readings and its own blocks cancel out.
    const OSU_DEVICE_RECORD rec = test_device_record();
    OSU_DEVICE_HANDLE dev = OSU_DEVICE_NO_HANDLE;
    ASSERT_EQ(OSU_DeviceOpen(0, &dev, 0, 0, 0, &rec), 0u);
    SSD_WINDOW win = window_of(64, 90, IMM_PIXEL_GREY);
    ASSERT_EQ(OSU_DeviceIoctl(dev, &win), 0u);

    OSU_MEMORY_INFO before{}, after{};
    OSU_GetFreeMemory(&before);
    IMM_OPEN_PARAMS p{on_progress, 0, 0};
    IMM_MANAGER* m = nullptr;
    ASSERT_EQ(IMM_OpenImageManager(&p, &m), 0u);
    auto nb = block_of<IMM_DEVICE_BLOCK>(IMM_MSG_NEW_IMAGE);
    nb.device = DWORD(dev);
    nb.sourceKind = IMM_SOURCE_DEVICE;
    ASSERT_EQ(IMM_ProcessMMB(m, &nb), 0u);
    auto s = scan_block(nb.head.image, IMM_PIXEL_GREY, 64, 90);
    ASSERT_EQ(IMM_ProcessMMB(m, &s), 0u);
    // Each edit takes its image from the block of the one before, since an edit may hand back
    // another image there.
    IMM_EDIT turn = turn_of(RTM_ROT_90, s.head.image);
    ASSERT_EQ(IMM_ProcessMMB(m, &turn), 0u);
    IMM_EDIT soften = adjust_of(IMM_ADJ_SOFTEN, turn.head.image, 0, 0, 0, 2);
    ASSERT_EQ(IMM_ProcessMMB(m, &soften), 0u);
    IMM_EDIT bright = adjust_of(IMM_ADJ_BRIGHTNESS, soften.head.image, 0, 0, 0, 20);
    ASSERT_EQ(IMM_ProcessMMB(m, &bright), 0u);
    IMM_MMB undo = head_of(IMM_MSG_UNDO, bright.head.image);
    IMM_ProcessMMB(m, &undo);
    // Copies the softened image, which is the current one again after the undo of the brightness.
    auto c = block_of<IMM_COPY_BLOCK>(IMM_MSG_COPY_IMAGE, soften.head.image);
    c.pixelType = IMM_PIXEL_ANY;
    c.right = 40;
    c.bottom = 30;
    ASSERT_EQ(IMM_ProcessMMB(m, &c), 0u);
    auto c2 = block_of<IMM_COPY_BLOCK>(IMM_MSG_COPY_IMAGE, c.head.image);
    c2.pixelType = IMM_PIXEL_BILEVEL;
    c2.right = 20;
    c2.bottom = 20;
    ASSERT_EQ(IMM_ProcessMMB(m, &c2), 0u);
    // The DIB is not given back by the test, so the close has to release it.
    auto d = block_of<IMM_DIB_BLOCK>(IMM_MSG_GET_DIB, c.head.image);
    d.form = IMM_DIB_8BIT;
    ASSERT_EQ(IMM_ProcessMMB(m, &d), 0u);
    auto a = acquire_block(IMM_PIXEL_GREY, 64, 90, 0); /* kept, never read */
    ASSERT_EQ(IMM_ProcessMMB(m, &a), 0u);
    // Without images and blocks held at this point, the zero differences after the close would
    // prove nothing.
    EXPECT_GT(live_images(), 0);
    OSU_MEMORY_INFO held{};
    OSU_GetFreeMemory(&held);
    EXPECT_GT(held.totalBytes, before.totalBytes) << "the kept acquisition holds blocks of the platform services";

    ASSERT_EQ(IMM_CloseImageManager(m), 0u);
    // Memory is read before live_images runs, as that makes and frees images itself.
    OSU_GetFreeMemory(&after);
    EXPECT_EQ(live_images(), 0) << "every image id freed";
    EXPECT_EQ(after.globalBytes, before.globalBytes);
    EXPECT_EQ(after.localBytes, before.localBytes);
    EXPECT_EQ(after.mappedBytes, before.mappedBytes);
    EXPECT_EQ(after.totalBytes, before.totalBytes);
    EXPECT_EQ(HILIMG_CreateImage(1, 1, IMM_PIXEL_GREY, 0), 0);
    HILIMG_FreeImage(0);
    EXPECT_EQ(OSU_DeviceClose(dev, 0), 0u);
}

// ---- the two roads agree ----

TEST_F(ImmGaps, ScanAndAcquisitionGiveTheSamePixelsAfterEdits)
{
    for (DWORD type : {IMM_PIXEL_GREY, IMM_PIXEL_RGB}) {
        SCOPED_TRACE(type);
        m_.reset();
        drv_.reset().image(80, 100, 300);
        // A width and height that differ show whether the quarter turn is carried through: the
        // result is 70 pixels wide with 52 lines, hence a stride from H and a line count from W.
        constexpr LONG W = 52, H = 70;
        window(W, H, type);
        IMM_IMAGE* image = mgr().new_image();
        auto s = scan_block(image, type, W, H);
        ASSERT_EQ(mgr().send(s), 0u);
        IMM_EDIT turn = turn_of(RTM_ROT_90, s.head.image);
        ASSERT_EQ(mgr().edit(turn), 0u);
        IMM_EDIT sharpen = adjust_of(IMM_ADJ_SHARPEN, turn.head.image, 0, 0, 0, 1);
        ASSERT_EQ(mgr().edit(sharpen), 0u);
        IMM_EDIT bright = adjust_of(IMM_ADJ_BRIGHTNESS, sharpen.head.image, 0, 0, 0, 20);
        ASSERT_EQ(mgr().edit(bright), 0u);
        ASSERT_EQ(mgr().count_edits(), 3u);
        const Lines want = image_lines(bright.head.image);
        ASSERT_EQ(want.size(), size_t(W));
        ASSERT_EQ(want[0].size(), size_t(IMM_BytesPerLine(H, type)));

        // The edits are not sent again: the acquisition has to apply the three recorded ones to
        // its lines by itself.
        auto a = acquire_block(type, W, H, 0);
        ASSERT_EQ(mgr().send(a), 0u);
        const DWORD stride = IMM_BytesPerLine(H, type);
        std::vector<BYTE> buf(size_t(stride) * W);
        auto r = block_of<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
        r.linesWanted = W;
        r.dstStride = stride;
        r.dst = buf.data();
        ASSERT_EQ(mgr().send(r), 0u);
        ASSERT_EQ(r.linesCopied, DWORD(W));
        EXPECT_EQ(r.bytesPerLine, stride);
        Lines got;
        for (DWORD j = 0; j < r.linesCopied; ++j)
            got.emplace_back(buf.begin() + j * stride, buf.begin() + (j + 1) * stride);
        EXPECT_EQ(got, want);
        IMM_MMB f = head_of(IMM_MSG_FREE_ACQUIRED);
        EXPECT_EQ(mgr().send(f), 0u);
    }
}

// ---- a cancel before anything is read ----

TEST_F(ImmGaps, CancelAtTheFirstPoll)
{
    drv_.image(80, 100, 300);
    window(64, 90, IMM_PIXEL_GREY);
    // Cleared after window(), which opens the manager, so that call 0 is the first one made by the
    // acquisition.
    g_seen = Seen{};
    g_seen.answer = [](int call) { return BYTE(call == 0 ? 0 : 1); };
    drv_.clear_log();
    auto a = acquire_block(IMM_PIXEL_GREY, 64, 90, 0);
    // A cancel is not a failure: the call returns 0 and the word goes into the status of the
    // block.
    EXPECT_EQ(mgr().send(a), 0u);
    EXPECT_EQ(a.head.status, word(IMM_FID_ACQUIRE, IMM_ERR_CANCELLED));
    EXPECT_GE(g_seen.calls, 1);
    EXPECT_EQ(stops(), 1u) << "the driver stopped";
    IMM_MMB f = head_of(IMM_MSG_FREE_ACQUIRED);
    EXPECT_EQ(mgr().send(f), word(IMM_FID_FREE_ACQUIRED, IMM_ERR_NO_ACQUISITION)) << "nothing kept";
    std::vector<BYTE> buf(64);
    auto r = block_of<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
    r.linesWanted = 1;
    r.dstStride = 64;
    r.dst = buf.data();
    EXPECT_EQ(mgr().send(r), word(IMM_FID_READ_LINES, IMM_ERR_NO_ACQUISITION));
    // the manager is still usable: the next acquisition goes through
    auto b = acquire_block(IMM_PIXEL_GREY, 64, 90, 0);
    EXPECT_EQ(mgr().send(b), 0u);
    EXPECT_EQ(b.head.status, 0u);
    // The same block that was refused above now succeeds, which shows that this acquisition was
    // kept.
    EXPECT_EQ(mgr().send(f), 0u);
}

} // namespace
