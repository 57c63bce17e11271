// The sheet-fed driver as the front ends reach it: the operation manager
// opens the scanner of the device table through the installed driver,
// scans sheets of the emulator's tray into images, and answers the copier's
// feeder question and the error boxes' driver questions.
#include "z4tr_fixture.h"

#include "imm.h"
#include "opr.h"

namespace {

using namespace z4trtest;

template <class T>
T make(DWORD code, OPM_HDEVICE device = 0)
{
    // Operation manager blocks carry the code at offset 4, as the driver's do, and the device
    // handle at offset 14. That offset is not aligned for four bytes, hence the copies. T must be
    // at least 18 bytes long; session requests leave the device 0.
    T b{};
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 4, &code, 4);
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 14, &device, 4);
    return b;
}

// Goes through the operation manager's single entry instead of the driver's. SetUp opens a session
// and then the scanner in it, and the cases use the resulting dev_ with call() and scan().
class Opm : public plwtest::Scanner {
protected:
    void SetUp() override
    {
        plwtest::Scanner::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        emu.option(VLXEMU_OPT_KEEP_SHEETS, 1);
        // The suite's folder, where the driver is copied under the same file name that the device
        // table row gives.
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        // FALSE lets the copy replace one left by an earlier case. It has to be in place before
        // the device is opened below.
        ASSERT_TRUE(CopyFileA(driver_path().c_str(), (location_ + "\\VLS_Z4TR.DRV").c_str(), FALSE));
        lib_ = std::make_unique<vlstest::OrdinalLib>(vlstest::exe_dir() + "\\VLS_OPR.DLL");
        ASSERT_TRUE(lib_->loaded()) << lib_->loadError();
        entry_ = lib_->bind<OPM_ENTRY_PROC>(2);
        osu_ = std::make_unique<Osu>();
        // The scanner is opened by its id further down, so its row must be in the store by then.
        const CFG_DEVICE_TABLE_RECORD t = scanner_table();
        ASSERT_EQ(osu_->write(CFG_DEVICE_TABLE, &t, sizeof t, nullptr), 0u);
        // The session comes first: it fills word_, which the device request passes along.
        auto session = make<OPM_OPEN_SESSION_BLOCK>(OPM_OPEN_SESSION);
        session.mode = OPM_SESSION_PRIMARY;
        ASSERT_EQ(entry_(&word_, &session), 0u);
        auto open = make<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE);
        open.sourceKind = OPM_SOURCE_SCANNER;
        open.deviceId = kScannerId;
        ASSERT_EQ(entry_(&word_, &open), 0u);
        // Set after a successful open alone, so TearDown closes no device that was never opened.
        dev_ = open.device;
    }
    void TearDown() override
    {
        // The reverse of SetUp: the device, then the session, then the libraries and the store.
        // Each step is guarded because SetUp may have stopped at any of its assertions.
        if (dev_) {
            auto close = make<OPM_DEVICE_REQUEST>(OPM_CLOSE_DEVICE);
            close.device = dev_;
            EXPECT_EQ(entry_(&word_, &close), 0u);
        }
        if (word_) {
            auto close = make<OPM_BLOCK>(OPM_CLOSE_SESSION);
            entry_(&word_, &close);
        }
        osu_.reset();
        lib_.reset();
        store_.reset();
        plwtest::Scanner::TearDown();
    }
    OSU_ERROR_WORD call(void* b) { return entry_(&word_, b); }

    // scans the area and returns the image's pixels line by line (bytes as
    // the image manager keeps them: 1 bit, grey, or R, G, B)
    OSU_ERROR_WORD scan(DWORD x, DWORD y, DWORD w, DWORD h, WORD dpi, DWORD pixelType, std::vector<BYTE>* out)
    {
        // The requests build on each other: device info for the pixel type and resolution, the
        // area, the scan, then saving the image to a file whose pixels are unpacked. Each of them
        // can end the function with its error word.
        auto info = make<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, dev_);
        info.pixelType = pixelType;
        info.resolution = dpi;
        if (OSU_ERROR_WORD e = call(&info))
            return e;
        auto area = make<OPM_SCAN_AREA>(OPM_SET_AREA, dev_);
        area.x = x, area.y = y, area.width = w, area.height = h;
        area.resolution = dpi;
        area.pixelType = pixelType;
        if (OSU_ERROR_WORD e = call(&area))
            return e;
        auto s = make<OPM_BLOCK>(OPM_SCAN_IMAGE, dev_);
        if (OSU_ERROR_WORD e = call(&s))
            return e;
        // The scan has two results, the return value of the call and the status in the block. The
        // call can return 0 with a status set, so both are passed on as failures.
        if (s.status)
            return s.status;
        // the image as a saved bitmap: 1, 8 (grey palette) or 24 bits
        const std::string file = tmp_.file("scan.bmp");
        auto save = make<OPM_SAVE_REQUEST>(OPM_SAVE_IMAGE, dev_);
        save.head.image = s.image;
        std::snprintf(save.path, sizeof save.path, "%s", file.c_str());
        if (OSU_ERROR_WORD e = call(&save))
            return e;
        const std::vector<BYTE> bytes = vlstest::read_file(file);
        // 54 bytes are the two bitmap headers, 14 and 40. EXPECT does not leave the function, so
        // the test below returns before the headers are read; the 1 makes the caller's comparison
        // with 0 fail.
        EXPECT_GT(bytes.size(), 54u);
        if (bytes.size() <= 54)
            return 1;
        const auto* bih = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data() + sizeof(BITMAPFILEHEADER));
        const auto* fh = reinterpret_cast<const BITMAPFILEHEADER*>(bytes.data());
        EXPECT_EQ(bih->biWidth, LONG(w));
        // A negative height marks a bitmap stored from the top down.
        const LONG rows = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        EXPECT_EQ(rows, LONG(h));
        const DWORD bits = bih->biBitCount;
        // Bitmap rows are padded to four bytes: 10 grey pixels take (80 + 31) / 32 * 4 = 12 bytes.
        const DWORD stride = (w * bits + 31) / 32 * 4;
        // The colour table follows the info header, whose length is taken from the header itself.
        const auto* palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(bih) + bih->biSize);
        const BYTE* px = bytes.data() + fh->bfOffBits;
        EXPECT_LE(fh->bfOffBits + size_t(stride) * rows, bytes.size());
        const DWORD bpl = ssd_bytes_per_line(bits, w);
        out->assign(size_t(bpl) * h, 0);
        // Bounded by both heights, so an image with fewer rows than asked for is not read past its
        // end. The height check above has then already failed the test.
        for (DWORD r = 0; r < h && LONG(r) < rows; ++r) {
            // Bottom-up bitmaps keep the last row first: with 100 rows, image row 0 is file row
            // 99.
            const BYTE* src = px + size_t(bih->biHeight < 0 ? r : rows - 1 - r) * stride;
            BYTE* dst = out->data() + size_t(r) * bpl;
            // Brings each depth into the form rendered() produces. Bitmaps store blue first, so
            // 24-bit pixels swap their outer bytes. In 1-bit data a set bit has to mean white, so
            // the bytes are inverted when palette entry 0 is the white one.
            if (bits == 24)
                for (DWORD i = 0; i < w; ++i)
                    dst[i * 3] = src[i * 3 + 2], dst[i * 3 + 1] = src[i * 3 + 1], dst[i * 3 + 2] = src[i * 3];
            else if (bits == 8) /* grey through the bitmap's palette */
                for (DWORD i = 0; i < w; ++i)
                    dst[i] = palette[src[i]].rgbGreen;
            else if (palette[0].rgbGreen) /* 1 bit, white first */
                for (DWORD i = 0; i < bpl; ++i)
                    dst[i] = BYTE(~src[i]);
            else
                std::memcpy(dst, src, bpl);
        }
        // For a width of 100, four pixels are left in the last byte and the mask is 0xF0.
        // rendered() does no such masking; the black-and-white cases below use widths that are
        // multiples of 8.
        if (bits == 1 && w % 8) /* bits past the width are the scanner's own */
            for (DWORD r = 0; r < h; ++r)
                (*out)[size_t(r) * bpl + bpl - 1] &= BYTE(0xFF << (8 - w % 8));
        // The image was needed up to the save. Ending the scan and freeing the image come last,
        // and their results are not checked.
        auto end = make<OPM_BLOCK>(OPM_END_SCAN, dev_);
        end.image = s.image;
        call(&end);
        auto release = make<OPM_BLOCK>(OPM_FREE_IMAGE, dev_);
        release.image = s.image;
        call(&release);
        return 0;
    }

    // the scanner's window of the last scan, as the emulator took it, and
    // the tone table the pixels went through
    DeviceWindow sent_window(WORD dpi, BYTE kind)
    {
        const auto sent = emu.sent(0xDE, 0x20);
        EXPECT_FALSE(sent.empty());
        if (sent.empty())
            return {};
        // The last window counts, since a case may scan more than once. Its numbers have the
        // highest byte first: 00 00 01 F8 is 504. x, y, width and length start at bytes 8, 12, 16
        // and 20.
        const auto& p = sent.back().params;
        auto be32 = [&](size_t at) { return LONG(p[at] << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]); };
        DeviceWindow w{be32(8), be32(12), be32(16), be32(20), dpi, dpi, kind};
        w.threshold = p[24 + 4];
        // the tones reach grey and colour pixels either as the scanner's gamma
        // tables or through the image manager's device-tone edit
        if (kind != SSD_KIND_BW) {
            auto t = make<OPM_BLOCK>(OPM_GET_TONE_TABLE, dev_);
            // The answer is longer than the plain block: the 256 tones start at 0x15, which is 18
            // + 3. The request is therefore copied to the front of a larger buffer.
            BYTE raw[18 + 3 + 256] = {};
            std::memcpy(raw, &t, sizeof t);
            EXPECT_EQ(call(raw), 0u);
            std::memcpy(gamma_, raw + 0x15, 256);
            // Points into the fixture, so it stays valid after the return but changes with the
            // next call.
            w.gamma = gamma_;
        }
        return w;
    }

    // Destroyed after the members below it, among them the redirect of the store in this
    // directory.
    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::unique_ptr<vlstest::OrdinalLib> lib_;
    std::unique_ptr<Osu> osu_;
    std::string location_;
    OPM_ENTRY_PROC entry_ = nullptr;
    OPM_HSESSION word_ = 0;
    OPM_HDEVICE dev_ = 0;
    BYTE gamma_[256] = {};
};

struct Case {
    const char* name;
    DWORD pixelType;
    BYTE kind;
    WORD dpi;
    // In pixels at the case's own dpi, as the caller counts them.
    DWORD x, y, w, h;
};

// All areas lie within the 3.5 inches of the 700-pixel sheet at 200 dpi that the test adds.
const Case kCases[] = {
    {"colour_150", IMM_PIXEL_RGB, SSD_KIND_COLOUR, 150, 8, 4, 120, 64},
    {"colour_300", IMM_PIXEL_RGB, SSD_KIND_COLOUR, 300, 16, 10, 200, 100},
    {"colour_600", IMM_PIXEL_RGB, SSD_KIND_COLOUR, 600, 40, 24, 256, 90},
    {"grey_150", IMM_PIXEL_GREY, SSD_KIND_GREY, 150, 0, 0, 160, 80},
    {"grey_300", IMM_PIXEL_GREY, SSD_KIND_GREY, 300, 24, 200, 240, 130},
    {"grey_600", IMM_PIXEL_GREY, SSD_KIND_GREY, 600, 80, 16, 400, 100},
    {"bw_150", IMM_PIXEL_BILEVEL, SSD_KIND_BW, 150, 0, 8, 160, 70},
    {"bw_300", IMM_PIXEL_BILEVEL, SSD_KIND_BW, 300, 8, 250, 320, 120},
    {"bw_600", IMM_PIXEL_BILEVEL, SSD_KIND_BW, 600, 16, 16, 640, 100},
};

class OpmScans : public Opm, public ::testing::WithParamInterface<Case> {};

// The expected picture is computed from the window the emulator received, not from the case. The
// test thus ties the saved image to what was really sent, through the driver, the image manager
// and the bitmap.
TEST_P(OpmScans, ImageHoldsTheScannersPixels)
{
    const Case& c = GetParam();
    add_sheet("sheet.bmp", 700, 700, 200);
    std::vector<BYTE> got;
    ASSERT_EQ(scan(c.x, c.y, c.w, c.h, c.dpi, c.pixelType, &got), 0u);
    const DeviceWindow dw = sent_window(c.dpi, c.kind);
    const std::vector<BYTE> want = rendered(Sheet{700, 700, 200}, dw, c.w, c.h);
    // The loop below indexes both by the length of want, so unequal sizes must end the test here.
    ASSERT_EQ(got.size(), want.size());
    // differ counts the mismatches, and first takes the index of the earliest one, while the count
    // is still 0.
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i] && !differ++)
            first = i;
    EXPECT_EQ(differ, 0u) << "first at byte " << first << ": " << int(got[first]) << " for " << int(want[first])
                          << (dw.gamma ? " (gamma tables)" : "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpmScans, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two sheets in the tray: after the first the next is ready, after the
// last none is, also while the scanner is lent to the printer.
TEST_F(Opm, NextSheetReadyFollowsTheTray)
{
    // Undoes the setting of SetUp, so that each scan uses up a sheet.
    emu.option(VLXEMU_OPT_KEEP_SHEETS, 0);
    add_sheet("a.bmp", 400, 400, 300);
    add_sheet("b.bmp", 400, 400, 300);
    // Entry 2 of the answer tells whether a next sheet is ready.
    auto ready = [&] {
        auto f = make<OPM_FEEDER_BLOCK>(OPM_GET_FEEDER_STATUS, dev_);
        EXPECT_EQ(call(&f), 0u);
        return f.value[2];
    };
    // A driver command as raw bytes: code at 4, device at 14 and the driver's subcommand at 0x12.
    // The operation manager hands it on, which lets the test lend the port out and take it back.
    auto driverCommand = [&](DWORD sub) {
        BYTE b[46] = {};
        const DWORD code = OPM_DRIVER_COMMAND;
        std::memcpy(b + 4, &code, 4);
        std::memcpy(b + 14, &dev_, 4);
        std::memcpy(b + 0x12, &sub, 4);
        return call(b);
    };
    std::vector<BYTE> got;
    ASSERT_EQ(scan(0, 0, 96, 40, 300, IMM_PIXEL_GREY, &got), 0u);
    EXPECT_EQ(ready(), 1);
    ASSERT_EQ(driverCommand(SSD_CMD_DISCONNECT), 0u);
    EXPECT_EQ(ready(), 1);
    // The scanner has to be connected again before the next scan.
    ASSERT_EQ(driverCommand(SSD_CMD_CONNECT), 0u);
    ASSERT_EQ(scan(0, 0, 96, 40, 300, IMM_PIXEL_GREY, &got), 0u);
    EXPECT_EQ(ready(), 0);
    ASSERT_EQ(driverCommand(SSD_CMD_DISCONNECT), 0u);
    EXPECT_EQ(ready(), 0);
    // Taken back before TearDown, which expects closing the device to succeed.
    ASSERT_EQ(driverCommand(SSD_CMD_CONNECT), 0u);
}

// A jam reaches the client as the scanner's error, which the driver owns
// and calls a paper fault; a scan after it works.
TEST_F(Opm, JamIsTheDriversPaperFault)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    VLXEMU_FAULT jam{};
    jam.kind = VLXEMU_FAULT_JAM;
    // Within the 100 lines asked for below, so the scan is under way when it fails.
    jam.line = 30;
    ASSERT_TRUE(emu.fault(jam));
    std::vector<BYTE> got;
    const OSU_ERROR_WORD w = scan(0, 0, 96, 100, 300, IMM_PIXEL_GREY, &got);
    // The driver's word arrives unchanged through the operation manager: function id 128 with code
    // 0x1001, together 0x10010800.
    EXPECT_EQ(w, encode(128, 0x1001));
    auto cls = make<OPM_BLOCK>(OPM_IS_DEVICE_ERROR, dev_);
    // The function id goes in at 0x12 and the error word at 0x16. The answers come back at 0x12
    // and 0x1A, so the first overwrites the low byte of the id: 128 before the call, 1 after it.
    BYTE b[0x1B + 1] = {};
    std::memcpy(b, &cls, sizeof cls);
    const DWORD fid = 128;
    std::memcpy(b + 0x12, &fid, 4);
    std::memcpy(b + 0x16, &w, 4);
    ASSERT_EQ(call(b), 0u);
    EXPECT_EQ(b[0x12], 1);
    EXPECT_EQ(b[0x1A], 1);
    auto text = make<OPM_BLOCK>(OPM_GET_ERROR_TEXT, dev_);
    // Error word at 0x12, buffer address at 0x16 and buffer size at 0x1A. Four bytes are copied
    // for the address, so this relies on 32-bit pointers.
    BYTE t[0x1C] = {};
    std::memcpy(t, &text, sizeof text);
    char buf[200] = "";
    char* p = buf;
    const WORD size = sizeof buf;
    std::memcpy(t + 0x12, &w, 4);
    std::memcpy(t + 0x16, &p, 4);
    std::memcpy(t + 0x1A, &size, 2);
    ASSERT_EQ(call(t), 0u);
    // rfind with position 0 can match at the start alone, so this tests the beginning of the text.
    EXPECT_EQ(std::string(buf).rfind("The paper is jammed", 0), 0u) << buf;
    // Same device and session as before: recovery from the jam must not need a new open.
    emu.clear_faults();
    ASSERT_EQ(scan(0, 0, 96, 40, 300, IMM_PIXEL_GREY, &got), 0u);
}

} // namespace
