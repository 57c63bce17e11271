// End to end through the file source: a picture scanned by VLS_FILE into an
// image, saved and read back in strips from a kept acquisition, must give
// the picture's own pixels.
#include "opr_fixture.h"
#include "vls_bmp.h"

#include <algorithm>

namespace {

using namespace oprtest;

// Takes one generated picture through the file source by three routes: scan and save, a kept
// acquisition read in strips, and an acquisition straight into a file. grey_at is the single
// definition of the pixels; write_grey_bmp puts them in the source file and is_fixture recomputes
// them for the comparison. SetUp leaves a session and a device with the whole picture as its area,
// so each test starts at the scan or acquisition. The last test shares that device with a second
// session.
constexpr LONG kWidth = 64, kHeight = 40;
constexpr WORD kDpi = 300;

// Weights x and y differently and mixes in their product, so swapped or shifted lines and columns
// show. At (3, 2) it gives 37 ^ 6 = 35. Larger results keep their low byte: (63, 39) gives 744 ^
// 2457 = 2929, stored as 113.
BYTE grey_at(LONG x, LONG y) { return static_cast<BYTE>((x * 5 + y * 11) ^ (x * y)); }

void write_grey_bmp(const std::string& path) { vlstest::write_grey_bmp(path, kWidth, kHeight, kDpi, grey_at); }
using vlstest::read_grey_bmp;

::testing::AssertionResult is_fixture(const std::vector<BYTE>& grey, DWORD stride)
{
    // stride is the distance between line starts and may exceed kWidth; bytes past the picture's
    // width are not compared. The first wrong pixel ends the check and is reported.
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            if (grey[y * stride + x] != grey_at(x, y))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << ": " << int(grey[y * stride + x]) << " for " << int(grey_at(x, y));
    return ::testing::AssertionSuccess();
}

class FileSource : public Opm {
protected:
    void SetUp() override
    {
        Opm::SetUp();
        // Needed because a fatal failure in the base does not stop this function by itself.
        if (HasFatalFailure())
            return;
        picture_ = tmp_.file("page.bmp");
        write_grey_bmp(picture_);
        ASSERT_EQ(open_session(&word_, OPM_SESSION_PRIMARY), 0u);
        ASSERT_EQ(open_file(&word_, picture_, &dev_), 0u);
        ASSERT_EQ(device_info(&word_, dev_, IMM_PIXEL_GREY, kDpi), 0u);
        ASSERT_EQ(set_area(&word_, dev_, 0, 0, kWidth, kHeight, kDpi, IMM_PIXEL_GREY), 0u);
    }
    void TearDown() override
    {
        if (dev_) {
            EXPECT_EQ(close_device(&word_, dev_), 0u);
        }
        if (word_) {
            EXPECT_EQ(close_session(&word_), 0u);
        }
        Opm::TearDown();
    }
    std::string picture_;
    OPM_HSESSION word_ = 0;
    OPM_HDEVICE dev_ = 0;
};

TEST_F(FileSource, ScannedAndSavedEqualsThePicture)
{
    auto scan = make<OPM_BLOCK>(OPM_SCAN_IMAGE, dev_);
    const OSU_ERROR_WORD scanned = call(&word_, &scan);
    ASSERT_EQ(scanned, 0u) << std::hex << scanned;
    auto info = make<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, dev_);
    info.head.image = scan.image;
    ASSERT_EQ(call(&word_, &info), 0u);
    EXPECT_EQ(info.width, DWORD(kWidth));
    EXPECT_EQ(info.height, DWORD(kHeight));
    EXPECT_EQ(info.bytesPerLine, DWORD(kWidth));
    EXPECT_EQ(info.resolution, kDpi);

    auto save = make<OPM_SAVE_REQUEST>(OPM_SAVE_IMAGE, dev_);
    save.head.image = scan.image;
    const std::string out = tmp_.file("saved.bmp");
    std::snprintf(save.path, sizeof save.path, "%s", out.c_str());
    const OSU_ERROR_WORD saved = call(&word_, &save);
    ASSERT_EQ(saved, 0u) << std::hex << saved;
    EXPECT_EQ(save.head.status, 0u);
    std::vector<BYTE> grey;
    LONG w = 0, h = 0;
    ASSERT_TRUE(read_grey_bmp(out, &grey, &w, &h));
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    EXPECT_TRUE(is_fixture(grey, kWidth));

    auto end = make<OPM_BLOCK>(OPM_END_SCAN, dev_);
    end.image = scan.image;
    EXPECT_EQ(call(&word_, &end), 0u);
}

TEST_F(FileSource, KeptAcquisitionReadInStripsEqualsThePicture)
{
    // The zeroed block already asks for a kept acquisition: runToEnd is 0 and the path is empty. A
    // path together with runToEnd 0 would be refused.
    auto a = make<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, dev_);
    const OSU_ERROR_WORD w = call(&word_, &a);
    ASSERT_EQ(w, 0u) << std::hex << w;
    ASSERT_EQ(a.head.status, 0u);

    constexpr DWORD kStride = kWidth + 5; // wider than a line
    std::vector<BYTE> got(kStride * kHeight, 0);
    DWORD done = 0;
    // The first three strips make 26 of the 40 lines. The last asks for 64 and must deliver just
    // the remaining 14, with none to come.
    for (DWORD strip : {1u, 9u, 16u, 64u}) {
        auto r = make<OPM_LINE_REQUEST>(OPM_READ_LINES, dev_);
        r.linesWanted = strip;
        r.stride = kStride;
        // Each strip starts where the delivered lines end, so after 1 and 9 lines the third begins
        // at byte 10 * 69 = 690.
        r.buffer = got.data() + done * kStride;
        ASSERT_EQ(call(&word_, &r), 0u);
        EXPECT_EQ(r.bytesPerLine, DWORD(kWidth));
        done += r.linesDelivered;
        EXPECT_EQ(r.linesToCome, kHeight - done);
    }
    ASSERT_EQ(done, DWORD(kHeight));
    EXPECT_TRUE(is_fixture(got, kStride));
    auto endRead = make<OPM_LINE_REQUEST>(OPM_END_READ, dev_);
    EXPECT_EQ(call(&word_, &endRead), 0u);
}

TEST_F(FileSource, AcquiredIntoAFileEqualsThePicture)
{
    auto a = make<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, dev_);
    // Running to the end is what permits a path. Nothing is kept for read-out then, so no
    // OPM_END_READ follows.
    a.runToEnd = 1;
    const std::string out = tmp_.file("acquired.bmp");
    std::snprintf(a.path, sizeof a.path, "%s", out.c_str());
    a.fileValue = kDpi;
    const OSU_ERROR_WORD w = call(&word_, &a);
    ASSERT_EQ(w, 0u) << std::hex << w;
    std::vector<BYTE> grey;
    LONG width = 0, height = 0;
    ASSERT_TRUE(read_grey_bmp(out, &grey, &width, &height));
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    EXPECT_TRUE(is_fixture(grey, kWidth));
}

TEST_F(FileSource, SharedByPathAndNoDialogs)
{
    // the same file under another case is the same item
    OPM_HSESSION second = word_;
    // second holds the primary's word going in, as opening a secondary requires, and its own word
    // coming out. word_ still names the primary.
    ASSERT_EQ(open_session(&second, OPM_SESSION_SECONDARY), 0u);
    std::string upper = picture_;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return char(toupper(ch)); });
    OPM_HDEVICE same = 0;
    ASSERT_EQ(open_file(&second, upper, &same), 0u);
    EXPECT_EQ(same, dev_);
    OPM_HDEVICE twice = 0;
    // One session may hold an item once. The path matches the item this session opened just above,
    // so the answer is a state error and not a second handle.
    EXPECT_EQ(open_file(&second, picture_, &twice), encode(3, OPM_ERR_STATE, 0));

    auto dialog = make<OPM_DIALOG_BLOCK>(OPM_SHOW_DIALOG, dev_);
    EXPECT_EQ(call(&second, &dialog), encode(18, OPM_ERR_PARAM));
    // The device goes first, since a session still attached to an item is refused when it closes.
    EXPECT_EQ(close_device(&second, same), 0u);
    EXPECT_EQ(close_session(&second), 0u);
}

} // namespace
