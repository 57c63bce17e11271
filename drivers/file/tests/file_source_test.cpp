// The file source as the system opens it: the device record from the store,
// the driver loaded by the device slots from the install folder, and scans
// of pictures in every pixel format and line order giving the file's
// pixels.  Each case points the store at a file of its own, so these run
// alone in their prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "cfg_records.h"
#include "file_fixtures.h"
#include "hiffl.h"
#include "osu.h"
#include "vls_test.h"

namespace {

using filetest::Picture;
using filetest::Pixels;
using filetest::block;
using filetest::window_on;
using vlstest::OrdinalLib;

using OpenFn = OSU_ERROR_WORD(WINAPI*)(DWORD, OSU_DEVICE_HANDLE*, BYTE, DWORD, DWORD, const OSU_DEVICE_RECORD*);
using CloseFn = OSU_ERROR_WORD(WINAPI*)(OSU_DEVICE_HANDLE, BYTE);
using IoctlFn = OSU_ERROR_WORD(WINAPI*)(OSU_DEVICE_HANDLE, void*);
using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);

constexpr DWORD kFileSourceId = 0x46494C45;

struct Osu {
    OrdinalLib lib;
    OpenFn open;
    CloseFn close;
    IoctlFn ioctl;
    WriteFn write;
    Osu()
        : lib(vlstest::exe_dir() + "\\VLS_OSU.DLL"), open(lib.bind<OpenFn>(9)), close(lib.bind<CloseFn>(10)),
          ioctl(lib.bind<IoctlFn>(11)), write(lib.bind<WriteFn>(14))
    {
    }
};

enum class Writer { bmp, pcx, tif, gif, tga };

struct Case {
    const char* name;
    Pixels pixels;
    Writer writer;
    BYTE row; // format byte of the open; 0 recognises the file
    DWORD x, y, w, h;
    std::vector<DWORD> bands; // lines per read
};

const Case kCases[] = {
    // bottom-up files, read band by band
    {"bw bmp", Pixels::bw, Writer::bmp, 1, 3, 2, 29, 9, {4, 5}},
    {"grey bmp", Pixels::grey, Writer::bmp, 0, 5, 1, 30, 11, {1, 7, 3}},
    {"grey palette bmp", Pixels::palette_grey, Writer::bmp, 3, 0, 0, 37, 13, {13}},
    {"colour palette bmp", Pixels::palette_colour, Writer::bmp, 11, 4, 3, 20, 10, {6, 4}},
    {"rgb bmp", Pixels::rgb, Writer::bmp, 1, 2, 4, 33, 9, {2, 2, 5}},
    // top-down files
    {"bw pcx", Pixels::bw, Writer::pcx, 8, 8, 0, 24, 13, {5, 8}},
    {"bw pcx odd", Pixels::bw, Writer::pcx, 8, 13, 3, 21, 7, {7}},
    {"grey pcx", Pixels::grey, Writer::pcx, 0, 0, 5, 37, 8, {3, 5}},
    {"colour palette pcx", Pixels::palette_colour, Writer::pcx, 8, 1, 1, 35, 11, {11}},
    {"rgb pcx", Pixels::rgb, Writer::pcx, 8, 6, 0, 31, 13, {4, 4, 5}},
    {"bw tif", Pixels::bw, Writer::tif, 13, 1, 1, 36, 12, {12}},
    {"grey tif", Pixels::grey, Writer::tif, 0, 9, 2, 28, 11, {10, 1}},
    {"grey palette tif", Pixels::palette_grey, Writer::tif, 13, 3, 3, 10, 10, {5, 5}},
    {"rgb tif", Pixels::rgb, Writer::tif, 13, 0, 0, 37, 13, {13}},
    // interlaced: rows come in image order though the file keeps four passes
    {"interlaced gif from the top", Pixels::palette_colour, Writer::gif, 5, 0, 0, 37, 13, {13}},
    {"interlaced gif in bands", Pixels::palette_colour, Writer::gif, 0, 2, 3, 30, 10, {3, 3, 4}},
    {"interlaced grey gif", Pixels::palette_grey, Writer::gif, 5, 7, 1, 9, 12, {1, 11}},
    // Targa from the bottom row, read top line first
    {"grey tga", Pixels::grey, Writer::tga, 12, 4, 2, 25, 9, {4, 5}},
    {"rgb tga", Pixels::rgb, Writer::tga, 12, 0, 0, 37, 13, {6, 7}},
};

class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        // the driver and its filter library as built, where the slots load from
        for (const char* f : {"VLS_FILE.DRV", "HIFFL32.DLL"})
            ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\" + f).c_str(), (location_ + "\\" + f).c_str(), FALSE))
                << f;
        osu_ = std::make_unique<Osu>();
        ASSERT_TRUE(osu_->lib.loaded()) << osu_->lib.loadError();
        OSU_DEVICE_RECORD r{};
        r.deviceId = kFileSourceId;
        std::snprintf(r.driverFile, sizeof r.driverFile, "VLS_FILE.DRV");
        std::snprintf(r.deviceName, sizeof r.deviceName, "File");
        ASSERT_EQ(osu_->write(CFG_FILE_SCANNER, &r, sizeof r, nullptr), 0u);
        // no scanner configured: the id is found in the file-source record
        const CFG_DEVICE_TABLE_RECORD table{};
        ASSERT_EQ(osu_->write(CFG_DEVICE_TABLE, &table, sizeof table, nullptr), 0u);
    }
    void TearDown() override
    {
        osu_.reset();
        store_.reset();
    }

    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::string location_;
    std::unique_ptr<Osu> osu_;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FileSource : public Store, public ::testing::WithParamInterface<Case> {};

std::string write_fixture(const vlstest::TempDir& tmp, const Case& c, const Picture& pic)
{
    switch (c.writer) {
    case Writer::bmp: {
        const std::string path = tmp.file("picture.bmp");
        filetest::write_library_file(path, HIFFL_MODULE_BMP, pic, 300);
        return path;
    }
    case Writer::pcx: {
        const std::string path = tmp.file("picture.pcx");
        filetest::write_library_file(path, HIFFL_MODULE_PCX, pic, 300);
        return path;
    }
    case Writer::tif: {
        const std::string path = tmp.file("picture.tif");
        filetest::write_library_file(path, HIFFL_MODULE_TIF, pic, 300);
        return path;
    }
    case Writer::gif: {
        const std::string path = tmp.file("picture.gif");
        filetest::write_interlaced_gif(path, pic);
        return path;
    }
    case Writer::tga: {
        const std::string path = tmp.file("picture.tga");
        filetest::write_bottom_up_tga(path, pic);
        return path;
    }
    }
    return {};
}

// Files of the library's writers carry 300 dpi; GIF and Targa none (72).
WORD dpi_of(Writer w) { return w == Writer::gif || w == Writer::tga ? 72 : 300; }

TEST_P(FileSource, ScanGivesTheFilesPixels)
{
    const Case& c = GetParam();
    const Picture pic = filetest::picture(c.pixels);
    const std::string path = write_fixture(tmp_, c, pic);
    ASSERT_FALSE(HasFatalFailure());

    OSU_DEVICE_HANDLE h = -1;
    ASSERT_EQ(osu_->open(kFileSourceId, &h, c.row, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(path.c_str())), 0,
                         nullptr),
              0u);
    SSD_CAPS caps = block<SSD_CAPS>(SSD_GET_CAPS);
    ASSERT_EQ(osu_->ioctl(h, &caps), 0u);
    EXPECT_EQ(caps.opticalXResolution, dpi_of(c.writer));

    SSD_WINDOW w = window_on(pic, c.x, c.y, c.w, c.h, dpi_of(c.writer));
    ASSERT_EQ(osu_->ioctl(h, &w), 0u);
    SSD_START_BLOCK s = block<SSD_START_BLOCK>(SSD_START);
    ASSERT_EQ(osu_->ioctl(h, &s), 0u);
    const DWORD bpl = pic.bytes_per_line(c.w);
    EXPECT_EQ(s.bytesPerLine, bpl);
    EXPECT_EQ(s.lines, c.h);

    std::vector<BYTE> lines(bpl * c.h, 0xA5);
    DWORD done = 0;
    for (DWORD n : c.bands) {
        SSD_READ_BLOCK r = block<SSD_READ_BLOCK>(SSD_READ);
        r.buffer = lines.data() + done * bpl;
        r.bytesPerLine = bpl;
        r.linesWanted = n;
        ASSERT_EQ(osu_->ioctl(h, &r), 0u) << "band at line " << done;
        done += n;
        EXPECT_EQ(r.linesDelivered, n);
        EXPECT_EQ(r.linesRemaining, c.h - done);
        EXPECT_EQ(r.totalLines, c.h);
    }
    EXPECT_TRUE(filetest::same_lines(pic, c.w, pic.expected(c.x, c.y, c.w, c.h), lines));

    SSD_BLOCK stop = block<SSD_BLOCK>(SSD_STOP);
    EXPECT_EQ(osu_->ioctl(h, &stop), 0u);
    EXPECT_EQ(osu_->close(h, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pictures, FileSource, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// A failed open reaches the caller unchanged and leaves no slot behind.
TEST_F(Store, FailedOpenIsTheDriversAnswer)
{
    const std::string missing = tmp_.file("missing.bmp");
    OSU_DEVICE_HANDLE h = 0;
    EXPECT_EQ(osu_->open(kFileSourceId, &h, 1, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(missing.c_str())), 0,
                         nullptr),
              filetest::encode(110, 0x8019));
    EXPECT_EQ(h, OSU_DEVICE_NO_HANDLE);
    // no path at all: the open block's caller fields stay 0
    EXPECT_EQ(osu_->open(kFileSourceId, &h, 1, 0, 0, nullptr), filetest::encode(111, 0x8019));
}

} // namespace
