// The file-source driver bound by its one export and loaded from the build
// folder: the conformance table, what an open learns from the file, the
// window checks, refused paths and formats, and the messages a file source
// answers without a scanner.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "driver_conformance.h"
#include "file_fixtures.h"
#include "hiffl.h"
#include "osu_text.h"
#include "vls_test.h"

namespace {

using filetest::Picture;
using filetest::Pixels;
using filetest::block;
using filetest::encode;
using filetest::window_on;

// Function numbers the driver puts into its error words, written out here so that renumbering them
// in the driver shows up as a failure.
constexpr DWORD kEntry = 200, kFileOpen = 110, kAttributes = 111, kKind = 113;

std::string driver_path() { return vlstest::exe_dir() + "\\VLS_FILE.DRV"; }

// The open block has a 32-bit field for the address, so this gives a usable pointer only where
// addresses fit in 32 bits.
DWORD pointer_value(const char* p) { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(p)); }

// One context word of the driver, closed at the end.
class Source {
public:
    // Holds a reference, so the driver object must outlive the source; in these tests it belongs
    // to the fixture.
    explicit Source(const vlstest::DriverUnderTest& driver) : driver_(driver) {}
    ~Source()
    {
        // A failed open can leave a context behind, so the word decides whether to close, not the
        // result of the open.
        if (word_)
            close();
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Takes the raw value so that tests can pass a null or unreadable address. The block is a
    // member because the driver writes its version into it.
    OSU_ERROR_WORD open_value(DWORD value, BYTE row)
    {
        open_ = block<SSD_OPEN_BLOCK>(SSD_OPEN);
        open_.callerValue = value;
        open_.callerByte = row;
        return send(&open_);
    }
    OSU_ERROR_WORD open(const std::string& path, BYTE row = 0)
    {
        // The block holds only an address; the copy keeps the characters alive after the caller's
        // string is gone.
        path_ = path;
        return open_value(pointer_value(path_.c_str()), row);
    }
    OSU_ERROR_WORD close()
    {
        SSD_BLOCK b = block<SSD_BLOCK>(SSD_CLOSE);
        return send(&b);
    }
    // The word is passed by address: an open fills it in and a close sets it back to 0.
    OSU_ERROR_WORD send(void* b) { return driver_.send(&word_, b); }
    SSD_CAPS caps()
    {
        SSD_CAPS c = block<SSD_CAPS>(SSD_GET_CAPS);
        EXPECT_EQ(send(&c), 0u);
        return c;
    }
    // the whole window read in one go
    OSU_ERROR_WORD scan(SSD_WINDOW w, std::vector<BYTE>* lines, DWORD bytesPerLine)
    {
        // The window is a by-value copy, so the head can be set here and callers may reuse theirs.
        w.head = block<SSD_BLOCK>(SSD_SET_WINDOW);
        // The first error is returned at once; its function number tells a test which of the three
        // steps failed.
        if (OSU_ERROR_WORD e = send(&w))
            return e;
        SSD_START_BLOCK s = block<SSD_START_BLOCK>(SSD_START);
        if (OSU_ERROR_WORD e = send(&s))
            return e;
        // Sized from the caller's own line length, not from what the start answers, so a driver
        // that disagrees about the length refuses the read.
        lines->assign(static_cast<size_t>(bytesPerLine) * w.height, 0);
        SSD_READ_BLOCK r = block<SSD_READ_BLOCK>(SSD_READ);
        r.buffer = lines->data();
        r.bytesPerLine = bytesPerLine;
        r.linesWanted = w.height;
        return send(&r);
    }
    DWORD word() const { return word_; }
    const SSD_OPEN_BLOCK& open_block() const { return open_; }

private:
    const vlstest::DriverUnderTest& driver_;
    DWORD word_ = 0;
    std::string path_;
    SSD_OPEN_BLOCK open_{};
};

class FileDriver : public ::testing::Test {
protected:
    // A driver that cannot be loaded fails each test here, with the path and the system's error,
    // before a message is sent.
    void SetUp() override { ASSERT_TRUE(driver_.bound()) << driver_path() << " error " << GetLastError(); }

    std::string write_pcx(const std::string& name, const Picture& pic, DWORD dpi = 300)
    {
        const std::string path = tmp_.file(name);
        filetest::write_library_file(path, HIFFL_MODULE_PCX, pic, dpi);
        return path;
    }

    // Members are destroyed in reverse order, so the driver goes before the folder with its files.
    vlstest::TempDir tmp_;
    vlstest::DriverUnderTest driver_{driver_path()};
};

TEST_F(FileDriver, PassesTheConformanceTable)
{
    const Picture pic = filetest::picture(Pixels::grey);
    const std::string path = write_pcx("grey.pcx", pic);
    vlstest::DriverProfile p;
    p.dllPath = driver_path();
    // Only the address is stored, so path must live until the check below returns.
    p.openValue = pointer_value(path.c_str());
    // Row 8 of the format table is PCX, the format the file was written in.
    p.openByte = 8;
    p.entryFid = kEntry;
    p.window = window_on(pic, 3, 2, 20, 6, 300);
    vlstest::check_driver_conformance(p);
}

TEST_F(FileDriver, CapabilitiesFollowThePixels)
{
    Picture oneColour = filetest::picture(Pixels::palette_grey);
    // Byte 601 is the middle byte of entry 200. This single change must turn the whole picture
    // from grey to colour.
    oneColour.palette[3 * 200 + 1] = 7; // one entry that is not grey
    struct Case {
        const char* name;
        Picture pic;
        const char* module;
        DWORD flags;
        // Masks with one bit per depth index: 4 is bit 2 for 8-bit grey, 0x40 is bit 6 for 24-bit
        // colour. A black and white file offers neither.
        WORD greyMask, colourMask;
    } cases[] = {
        {"bw", filetest::picture(Pixels::bw), HIFFL_MODULE_BMP, 0x81, 0, 0},
        {"grey", filetest::picture(Pixels::grey), HIFFL_MODULE_PCX, 0x82, 4, 0},
        {"grey palette", filetest::picture(Pixels::palette_grey), HIFFL_MODULE_BMP, 0x82, 4, 0},
        {"one colour entry", oneColour, HIFFL_MODULE_BMP, 0x84, 0, 0x40},
        {"colour palette", filetest::picture(Pixels::palette_colour), HIFFL_MODULE_TIF, 0x84, 0, 0x40},
        {"rgb", filetest::picture(Pixels::rgb), HIFFL_MODULE_PCX, 0x84, 0, 0x40},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names have no extension and the open uses row 0, so the format has to be found from
        // the content.
        const std::string path = tmp_.file("caps" + std::to_string(n++));
        filetest::write_library_file(path, c.module, c.pic, 150);
        // Made anew in each round, so every case starts without a context and closes its own.
        Source src(driver_);
        ASSERT_EQ(src.open(path), 0u);
        EXPECT_EQ(src.open_block().versionMajor, 1);
        EXPECT_EQ(src.open_block().versionMinor, 1);
        const SSD_CAPS caps = src.caps();
        EXPECT_EQ(caps.capsVersion, 1);
        EXPECT_EQ(caps.capsRevision, 1);
        EXPECT_EQ(caps.firmwareMajor, 1);
        EXPECT_EQ(caps.firmwareMinor, 1);
        EXPECT_EQ(caps.opticalXResolution, 150);
        EXPECT_EQ(caps.opticalYResolution, 150);
        EXPECT_EQ(caps.flags, c.flags);
        EXPECT_EQ(caps.value1E, 0u);
        EXPECT_EQ(caps.greyDepths, c.greyMask);
        EXPECT_EQ(caps.colourDepths, c.colourMask);
        EXPECT_EQ(caps.fourthDepths, 0);
        EXPECT_EQ(caps.portId, 0);
        EXPECT_EQ(caps.paperName[0], '\0');
        EXPECT_EQ(caps.portPaperBits, 0);
    }
}

TEST_F(FileDriver, ResolutionIsClampedOrDefaulted)
{
    const Picture pic = filetest::picture(Pixels::grey, 21, 9);
    struct Case {
        DWORD stored; // 0: none stored
        // Both bounds are tried exactly and from outside: 25 and 8000 stay, 10 rises to 25 and
        // 9600 falls to 8000. With nothing stored, 72 is used.
        WORD used;
    } cases[] = {{0, 72}, {10, 25}, {25, 25}, {300, 300}, {8000, 8000}, {9600, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string path = write_pcx("res" + std::to_string(c.stored) + ".pcx", pic, c.stored);
        Source src(driver_);
        ASSERT_EQ(src.open(path, 8), 0u);
        EXPECT_EQ(src.caps().opticalXResolution, c.used);

        // Sizes and resolutions go in as 0, so the values checked below must come from the driver.
        // Kind and depth are the question and come back unchanged.
        SSD_WINDOW max = window_on(pic, 0, 0, 0, 0, 0);
        max.head = block<SSD_BLOCK>(SSD_GET_MAX_WINDOW);
        ASSERT_EQ(src.send(&max), 0u);
        // The origin answered is the largest one possible, 21 - 1 = 20 and 9 - 1 = 8, next to the
        // full size. Taken together the four values are not a window that fits the picture.
        EXPECT_EQ(max.x, 20u);
        EXPECT_EQ(max.y, 8u);
        EXPECT_EQ(max.width, 21u);
        EXPECT_EQ(max.height, 9u);
        EXPECT_EQ(max.xResolution, c.used);
        EXPECT_EQ(max.yResolution, c.used);
        EXPECT_EQ(max.kind, SSD_KIND_GREY);
        EXPECT_EQ(max.bitsPerPixel, 8);

        // Starts from fives, so an answer that left a field alone would be noticed.
        SSD_WINDOW min = window_on(pic, 5, 5, 5, 5, 0);
        min.head = block<SSD_BLOCK>(SSD_GET_MIN_WINDOW);
        ASSERT_EQ(src.send(&min), 0u);
        EXPECT_EQ(min.x, 0u);
        EXPECT_EQ(min.y, 0u);
        EXPECT_EQ(min.width, 1u);
        EXPECT_EQ(min.height, 1u);
        EXPECT_EQ(min.xResolution, c.used);

        // the window at the file's resolution and no other
        std::vector<BYTE> lines;
        // set_window compares resolutions for equality, so the clamped or default value has to be
        // sent, not the stored one.
        EXPECT_EQ(src.scan(window_on(pic, 0, 0, 21, 9, c.used), &lines, 21), 0u);
    }
}

TEST_F(FileDriver, WindowsOutsideThePictureOrItsKindAreRefused)
{
    const Picture pic = filetest::picture(Pixels::grey, 37, 13);
    const std::string path = write_pcx("win.pcx", pic, 200);
    Source src(driver_);
    ASSERT_EQ(src.open(path), 0u);
    // Fits with room to spare, 2 + 30 = 32 of 37 pixels and 3 + 8 = 11 of 13 lines, so a case
    // fails because of its own change.
    const SSD_WINDOW good = window_on(pic, 2, 3, 30, 8, 200);
    SSD_WINDOW w = good;
    // A copy is sent, so the cases below are built from values the driver has not touched.
    ASSERT_EQ(src.send(&w), 0u);

    // Applies one change to a fresh copy of the good window, so the cases do not build on each
    // other.
    auto with = [&](auto change) {
        SSD_WINDOW v = good;
        change(v);
        return v;
    };
    // The last part of a window error gives the reason: 0 for no resolution, 1 for outside the
    // picture or another resolution, 2 for empty. The wrapping cases need sums wider than 32 bits:
    // 0xFFFFFFFF + 2 would wrap to 1 and 0xFFFFFFF0 + 0x20 to 0x10, both inside the picture.
    struct Case {
        const char* name;
        SSD_WINDOW window;
        DWORD error;
    } cases[] = {
        {"no x resolution", with([](SSD_WINDOW& v) { v.xResolution = 0; }), encode(75, 46, 0)},
        {"no y resolution", with([](SSD_WINDOW& v) { v.yResolution = 0; }), encode(75, 46, 0)},
        {"300 dpi on 200", with([](SSD_WINDOW& v) { v.xResolution = 300; }), encode(75, 46, 1)},
        {"y resolution", with([](SSD_WINDOW& v) { v.yResolution = 201; }), encode(75, 46, 1)},
        {"one pixel wider", with([](SSD_WINDOW& v) { v.x = 0, v.width = 38; }), encode(75, 46, 1)},
        {"one line taller", with([](SSD_WINDOW& v) { v.y = 1, v.height = 13; }), encode(75, 46, 1)},
        {"origin wraps", with([](SSD_WINDOW& v) { v.x = 0xFFFFFFFF, v.width = 2; }), encode(75, 46, 1)},
        {"lines wrap", with([](SSD_WINDOW& v) { v.y = 0xFFFFFFF0, v.height = 0x20; }), encode(75, 46, 1)},
        {"no width", with([](SSD_WINDOW& v) { v.width = 0; }), encode(75, 46, 2)},
        {"no height", with([](SSD_WINDOW& v) { v.height = 0; }), encode(75, 46, 2)},
        {"colour on grey", with([](SSD_WINDOW& v) { v.kind = SSD_KIND_COLOUR, v.bitsPerPixel = 24; }),
         encode(kKind, 62)},
        {"1-bit on grey", with([](SSD_WINDOW& v) { v.kind = SSD_KIND_BW, v.bitsPerPixel = 1; }), encode(kKind, 62)},
        {"16-bit grey", with([](SSD_WINDOW& v) { v.bitsPerPixel = 16; }), encode(kKind, 62)},
        {"unlisted depth", with([](SSD_WINDOW& v) { v.bitsPerPixel = 7; }), encode(kKind, 62)},
        {"fourth kind", with([](SSD_WINDOW& v) { v.kind = SSD_KIND_FOURTH; }), encode(kKind, 62)},
        {"unknown kind", with([](SSD_WINDOW& v) { v.kind = 9; }), encode(kKind, 62)},
    };
    // The cases share one open source, so the check after the loop covers what all the refusals
    // together left behind.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(src.send(&c.window), c.error);
    }
    // the refusals left the window that was set
    SSD_WINDOW got = block<SSD_WINDOW>(SSD_GET_WINDOW);
    ASSERT_EQ(src.send(&got), 0u);
    EXPECT_EQ(got.x, 2u);
    EXPECT_EQ(got.width, 30u);
    EXPECT_EQ(got.height, 8u);
    EXPECT_EQ(got.head.code, DWORD(SSD_SET_WINDOW)) << "the stored block, head included";

    // The limits go through the same kind check as setting a window, so a 1-bit question about a
    // grey file gets the same error.
    SSD_WINDOW max = with([](SSD_WINDOW& v) { v.kind = SSD_KIND_BW, v.bitsPerPixel = 1; });
    max.head = block<SSD_BLOCK>(SSD_GET_MAX_WINDOW);
    EXPECT_EQ(src.send(&max), encode(kKind, 62));
    max.head = block<SSD_BLOCK>(SSD_GET_MIN_WINDOW);
    EXPECT_EQ(src.send(&max), encode(kKind, 62));
}

TEST_F(FileDriver, NoWindowBeforeOneIsSet)
{
    const std::string path = write_pcx("nowin.pcx", filetest::picture(Pixels::grey));
    Source src(driver_);
    ASSERT_EQ(src.open(path), 0u);
    SSD_WINDOW got = block<SSD_WINDOW>(SSD_GET_WINDOW);
    // Both messages give code 57 for the missing window; the function number, 76 or 73, tells
    // which one was sent.
    EXPECT_EQ(src.send(&got), encode(76, 57));
    SSD_START_BLOCK s = block<SSD_START_BLOCK>(SSD_START);
    EXPECT_EQ(src.send(&s), encode(73, 57));
}

TEST_F(FileDriver, PathsThatNameNoFileAreRefused)
{
    // 516 characters and the NUL fill the field: a path of the picture in
    // exactly 516 characters, through "." steps
    const std::string dir = tmp_.path() + "\\";
    // Each ".\" step adds two characters, so the name's length must match what is left. After a
    // folder part of 40 characters 476 remain, which is even: "ab.pcx" takes 6 and 235 steps fill
    // the rest.
    const std::string name = (516 - dir.size()) % 2 ? "a.pcx" : "ab.pcx";
    write_pcx(name, filetest::picture(Pixels::grey));
    std::string full = dir;
    while (full.size() + name.size() < 516)
        full += ".\\";
    full += name;
    ASSERT_EQ(full.size(), 516u);
    // Asks the system itself whether it accepts so long a path; the last check of this test
    // depends on the answer.
    const bool longPathsOpen = GetFileAttributesA(full.c_str()) != INVALID_FILE_ATTRIBUTES;

    // One character more than the field can take with its NUL.
    const std::string tooLong = full + "x"; // cut to the field it would name the picture
    const std::string missing = tmp_.file("missing.pcx");
    const char empty[] = "";
    // The first four cases fail while the path is copied and carry function 111; the last two have
    // a readable path that names no file, and fail in the file check with 110. The strings are
    // declared above because the cases hold only addresses.
    struct Case {
        const char* name;
        DWORD value;
        DWORD error;
    } cases[] = {
        {"no pointer", 0, encode(kAttributes, 0x8019, 0)},
        {"unreadable pointer", 0x10, encode(kAttributes, 0x8019, 0)},
        {"empty path", pointer_value(empty), encode(kAttributes, 0x8019, 0)},
        {"too long for the field", pointer_value(tooLong.c_str()), encode(kAttributes, 0x8019, 1)},
        {"no such file", pointer_value(missing.c_str()), encode(kFileOpen, 0x8019)},
        {"a folder", pointer_value(tmp_.path().c_str()), encode(kFileOpen, 0x8019)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(driver_);
        EXPECT_EQ(src.open_value(c.value, 8), c.error);
        // The driver keeps its context after a refused open, so the caller still has to close it,
        // and the close must succeed and clear the word.
        EXPECT_NE(src.word(), 0u) << "the context stays for the close";
        EXPECT_EQ(src.close(), 0u);
        EXPECT_EQ(src.word(), 0u);
    }
    if (longPathsOpen) { // ANSI paths past MAX_PATH do not open everywhere
        Source src(driver_);
        EXPECT_EQ(src.open(full, 8), 0u) << "a path that fills the field exactly";
    }
}

TEST_F(FileDriver, FormatsThatCannotBeReadAreRefused)
{
    const std::string grey = write_pcx("grey.pcx", filetest::picture(Pixels::grey));
    const std::string junk = tmp_.file("junk.dat");
    // 300 equal bytes, which no filter should take for a picture.
    vlstest::write_file(junk, std::vector<unsigned char>(300, 0x5A));
    const std::string locked = write_pcx("locked.pcx", filetest::picture(Pixels::grey));
    // Share mode 0 makes other opens of the file fail while its attributes can still be read. That
    // leads to the access error, not to the one for a missing file.
    HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // Rows 14 and 255 lie outside the table's 14 rows. Junk with row 0 fails in detection, but
    // with row 8 the named filter is tried directly and the open fails, so the same file gives two
    // errors. The last two cases show that the good file opens both ways.
    struct Case {
        const char* name;
        std::string path;
        BYTE row;
        DWORD error;
    } cases[] = {
        {"row 14", grey, 14, encode(kFileOpen, 0x8017, 0)},
        {"row 255", grey, 255, encode(kFileOpen, 0x8017, 0)},
        {"not recognised", junk, 0, encode(kFileOpen, 0x8017, 1)},
        {"not the row's format", junk, 8, encode(kFileOpen, 0x8018)},
        {"a PCX read as BMP", grey, 1, encode(kFileOpen, 0x8018)},
        {"a filter the library lacks", grey, 2, encode(kFileOpen, 0x8018)},
        {"held by another", locked, 8, encode(kFileOpen, 0x801A)},
        {"recognised", grey, 0, 0},
        {"its row", grey, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(driver_);
        EXPECT_EQ(src.open(c.path, c.row), c.error);
    }
    // Held until all cases have run, since the locked one needs it.
    CloseHandle(lock);
}

// Damaged files that a sweep of mutations found: refused at open, or at the
// first line that cannot be decoded with a read error; never filler lines.
TEST_F(FileDriver, DamagedFilesAreRefusedWithClearErrors)
{
    const std::string dir = vlstest::exe_dir() + "\\hiffl_fixtures\\";
    struct Case {
        const char* file;
        BYTE row;
        // At most one of the two is set: a file refused at open never reaches the read.
        DWORD openError, readError;
    } cases[] = {
        {"jpgtall.jpg", 6, 0, encode(112, SSD_ERR_FILE_READ)},
        {"jpghalf.jpg", 6, 0, encode(112, SSD_ERR_FILE_READ)},
        {"jpgtall.jpg", 0, 0, encode(112, SSD_ERR_FILE_READ)},
        {"tifpalcut.tif", 13, encode(kFileOpen, SSD_ERR_FILE_OPEN), 0},
        {"tifpalcut.tif", 0, encode(kFileOpen, SSD_ERR_FILE_OPEN), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Source src(driver_);
        // An assertion, because a source that did not open as expected would make the steps after
        // it meaningless.
        ASSERT_EQ(src.open(dir + c.file, c.row), c.openError);
        if (c.openError)
            continue;
        SSD_WINDOW max{};
        max.head = block<SSD_BLOCK>(SSD_GET_MAX_WINDOW);
        max.kind = SSD_KIND_GREY;
        max.bitsPerPixel = 8;
        ASSERT_EQ(src.send(&max), 0u);
        SSD_WINDOW w{};
        // The origin goes back to 0, since the largest window answers width - 1 and height - 1
        // there and would put the full size outside the picture.
        w.x = w.y = 0;
        w.width = max.width;
        w.height = max.height;
        w.xResolution = max.xResolution;
        w.yResolution = max.yResolution;
        w.kind = SSD_KIND_GREY;
        w.bitsPerPixel = 8;
        std::vector<BYTE> lines;
        // Function 112 in the expected error shows that the failure came from reading lines, after
        // the window and the start were accepted.
        EXPECT_EQ(src.scan(w, &lines, max.width), c.readError);
        // The buffer is valid and the request small, so the only thing left to refuse is the
        // missing scan.
        SSD_READ_BLOCK r = block<SSD_READ_BLOCK>(SSD_READ);
        r.buffer = lines.data();
        r.bytesPerLine = max.width;
        r.linesWanted = 1;
        EXPECT_EQ(src.send(&r), encode(74, 52)) << "the failed read ended the scan";
    }
}

// Bits from x = 3 on: each byte is the file's byte shifted three places
// left and completed from the byte after it.
TEST_F(FileDriver, BlackAndWhiteWindowOffTheByteIsShifted)
{
    const Picture pic = filetest::picture(Pixels::bw, 40, 6);
    const std::string path = tmp_.file("bw.bmp");
    filetest::write_library_file(path, HIFFL_MODULE_BMP, pic, 300);
    Source src(driver_);
    ASSERT_EQ(src.open(path, 1), 0u);
    std::vector<BYTE> lines;
    // 29 pixels need (29 + 7) / 8 = 4 bytes a line.
    ASSERT_EQ(src.scan(window_on(pic, 3, 1, 29, 4, 300), &lines, 4), 0u);
    for (DWORD j = 0; j < 4; ++j) {
        const std::vector<BYTE> file = pic.line(1 + j);
        for (DWORD i = 0; i < 4; ++i)
            EXPECT_EQ(lines[j * 4 + i], BYTE(file[i] << 3 | file[i + 1] >> 5)) << "line " << j << " byte " << i;
    }
}

TEST_F(FileDriver, StartDuringAScanBeginsAgain)
{
    const Picture pic = filetest::picture(Pixels::rgb, 17, 11);
    const std::string path = write_pcx("again.pcx", pic);
    Source src(driver_);
    ASSERT_EQ(src.open(path), 0u);
    SSD_WINDOW w = window_on(pic, 1, 2, 15, 9, 300);
    ASSERT_EQ(src.send(&w), 0u);
    // 15 pixels of 3 bytes each.
    const DWORD bpl = 45;
    std::vector<BYTE> first(bpl * 3), again(bpl * 3);
    // The second round starts while six lines of the first scan are still unread, with no message
    // in between to end it.
    for (std::vector<BYTE>* into : {&first, &again}) {
        SSD_START_BLOCK s = block<SSD_START_BLOCK>(SSD_START);
        ASSERT_EQ(src.send(&s), 0u);
        EXPECT_EQ(s.bytesPerLine, bpl);
        EXPECT_EQ(s.totalBytes, bpl * 9);
        EXPECT_EQ(s.pixelsPerLine, 15u);
        EXPECT_EQ(s.lines, 9u);
        SSD_READ_BLOCK r = block<SSD_READ_BLOCK>(SSD_READ);
        r.buffer = into->data();
        r.bytesPerLine = bpl;
        // Three of the nine lines, so the file is left in the middle of the window and the next
        // start has to go back.
        r.linesWanted = 3;
        ASSERT_EQ(src.send(&r), 0u);
        EXPECT_EQ(r.linesRemaining, 6u);
        EXPECT_EQ(r.totalLines, 9u);
    }
    // The first band is held against the picture itself; otherwise two equally wrong bands would
    // pass the comparison that follows.
    EXPECT_TRUE(filetest::same_lines(pic, 15, pic.expected(1, 2, 15, 3), first));
    EXPECT_EQ(first, again);
}

// The window was checked against the file as opened; a file replaced by a
// smaller picture before the scan is refused, not read past its lines.
TEST_F(FileDriver, FileReplacedBeforeTheScanIsRefused)
{
    const Picture pic = filetest::picture(Pixels::rgb, 40, 12);
    const std::string path = write_pcx("replaced.pcx", pic);
    Source src(driver_);
    ASSERT_EQ(src.open(path), 0u);
    // Touches the right edge, 30 + 10 = 40, so none of it lies inside the 8-pixel picture written
    // next.
    SSD_WINDOW w = window_on(pic, 30, 0, 10, 12, 300);
    ASSERT_EQ(src.send(&w), 0u);
    // The file can be overwritten here because the driver closes it again after the open.
    filetest::write_library_file(path, HIFFL_MODULE_PCX, filetest::picture(Pixels::rgb, 8, 4), 300);
    SSD_START_BLOCK s = block<SSD_START_BLOCK>(SSD_START);
    // The last part, 1, sets a changed picture apart from a file that would not open.
    EXPECT_EQ(src.send(&s), encode(73, 0x8018, 1));
    SSD_READ_BLOCK r = block<SSD_READ_BLOCK>(SSD_READ);
    std::vector<BYTE> buffer(30);
    r.buffer = buffer.data();
    r.bytesPerLine = 30;
    r.linesWanted = 1;
    // The failed start must not leave a scan running.
    EXPECT_EQ(src.send(&r), encode(74, 52));

    // back as it was: the scan runs
    filetest::write_library_file(path, HIFFL_MODULE_PCX, pic, 300);
    std::vector<BYTE> lines;
    // The same source is used without a new open: the refused start has kept the description of
    // the original picture.
    EXPECT_EQ(src.scan(w, &lines, 30), 0u);
    EXPECT_TRUE(filetest::same_lines(pic, 10, pic.expected(30, 0, 10, 12), lines));
}

TEST_F(FileDriver, ReadIntoAnUnwritableBufferIsRefused)
{
    const Picture pic = filetest::picture(Pixels::grey);
    const std::string path = write_pcx("buf.pcx", pic);
    Source src(driver_);
    ASSERT_EQ(src.open(path), 0u);
    SSD_WINDOW w = window_on(pic, 0, 0, 37, 13, 300);
    ASSERT_EQ(src.send(&w), 0u);
    SSD_START_BLOCK s = block<SSD_START_BLOCK>(SSD_START);
    // The start must succeed first, or the read would be refused for want of a scan and the buffer
    // never examined.
    ASSERT_EQ(src.send(&s), 0u);
    SSD_READ_BLOCK r = block<SSD_READ_BLOCK>(SSD_READ);
    // An address near zero, which Windows does not map, tests the probe with something other than
    // null.
    r.buffer = reinterpret_cast<BYTE*>(0x10);
    r.bytesPerLine = 37;
    r.linesWanted = 2;
    EXPECT_EQ(src.send(&r), encode(74, 46));
    r.buffer = nullptr;
    // A null buffer would give 46 as well; 52 shows that the scan state is checked first.
    EXPECT_EQ(src.send(&r), encode(74, 52)) << "a refused read ends the scan";
}

TEST_F(FileDriver, MessagesWithoutAScanner)
{
    const std::string path = write_pcx("msg.pcx", filetest::picture(Pixels::grey));
    Source src(driver_);
    ASSERT_EQ(src.open(path), 0u);
    // Scanner messages are answered with the bad parameter code under the entry's function number,
    // while the last three succeed and do nothing.
    struct Case {
        DWORD code;
        DWORD answer;
    } cases[] = {
        {SSD_SHOW_DIALOG, encode(kEntry, 46)},       {SSD_GET_RESOLUTIONS, encode(kEntry, 46)},
        {SSD_IS_CONNECTED, encode(kEntry, 46)},      {SSD_SET_OPTION, encode(kEntry, 46)},
        {SSD_END_SCAN_JOB, encode(kEntry, 46)},      {SSD_GET_RESOLUTION_LIMIT, encode(kEntry, 46)},
        {SSD_SET_RAW, encode(kEntry, 46)},           {SSD_EXCHANGE_VALUES, encode(kEntry, 46)},
        {SSD_SET_TONE_TABLE, encode(kEntry, 46)},    {SSD_GET_TONE_TABLE, encode(kEntry, 46)},
        {SSD_GET_PAGE_SIZE, encode(kEntry, 46)},     {SSD_GET_PAPER_SIZE, encode(kEntry, 46)},
        {SSD_SET_PAPER_SIZE, encode(kEntry, 46)},    {SSD_END_JOB, 0},
        {SSD_SET_ROTATED, 0},                        {SSD_SET_FEEDER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each message has its own block size, so the block is made as zeroed bytes of the size
        // the message table gives.
        std::vector<BYTE> b(ssd_message_info(c.code)->blockSize, 0);
        reinterpret_cast<SSD_BLOCK*>(b.data())->code = c.code;
        EXPECT_EQ(src.send(b.data()), c.answer);
        // A context word of 0 means no source is open; the answer must not depend on one.
        DWORD none = 0;
        EXPECT_EQ(driver_.send(&none, b.data()), c.answer) << "the same without a context";
    }

    // tones are left as they are
    BYTE data[4] = {1, 2, 3, 4};
    SSD_TONE_BAND tone = block<SSD_TONE_BAND>(SSD_APPLY_TONE);
    tone.pixelKind = 1;
    tone.pixelsPerLine = 4;
    tone.lines = 1;
    tone.stride = 4;
    tone.data = data;
    EXPECT_EQ(src.send(&tone), 0u);
    // The largest value is checked as a sample of the untouched band.
    EXPECT_EQ(data[3], 4);

    // commands: the device kind only
    for (DWORD sub : {99u, 100u, 102u, 103u, 105u, 113u, 114u}) {
        SCOPED_TRACE(sub);
        SSD_COMMAND_BLOCK cmd = block<SSD_COMMAND_BLOCK>(SSD_COMMAND);
        cmd.subCode = sub;
        // A marker value, so that a command which leaves the answer alone can be told from one
        // that writes 0.
        cmd.answer = 0x5555;
        EXPECT_EQ(src.send(&cmd), 0u);
        EXPECT_EQ(cmd.answer, sub == SSD_CMD_GET_DEVICE_KIND ? 100u : 0x5555u);
    }

    SSD_FEEDER_BLOCK feeder = block<SSD_FEEDER_BLOCK>(SSD_GET_FEEDER_STATUS);
    // Five bytes, the present flag and the status bytes after it, are filled with ones so that the
    // zeros below must be the driver's.
    std::memset(&feeder.present, 0xFF, 5);
    DWORD none = 0;
    EXPECT_EQ(driver_.send(&none, &feeder), 0u);
    EXPECT_EQ(feeder.present, 0);
    for (BYTE s : feeder.status)
        EXPECT_EQ(s, 0);

    char names[8];
    std::memset(names, 'x', sizeof names);
    SSD_DIALOG_BLOCK dlg = block<SSD_DIALOG_BLOCK>(SSD_GET_DIALOG_NAMES);
    dlg.text = names;
    // The answer is an empty list, which takes two NULs. One byte is refused with the buffer
    // untouched; two are just enough, and the third must keep its marker.
    dlg.bufferSize = 1;
    EXPECT_EQ(src.send(&dlg), encode(83, 46));
    EXPECT_EQ(names[0], 'x');
    dlg.bufferSize = 2;
    EXPECT_EQ(src.send(&dlg), 0u);
    EXPECT_EQ(names[0], '\0');
    EXPECT_EQ(names[1], '\0');
    EXPECT_EQ(names[2], 'x');

    // Of these functions just 128 gets the answer 1. The paper flag starts at 1 and must be
    // cleared in each case.
    for (DWORD fid : {128u, 127u, 200u}) {
        SSD_ERROR_CLASS_BLOCK ec = block<SSD_ERROR_CLASS_BLOCK>(SSD_ERROR_CLASS);
        ec.functionId = fid;
        ec.error = encode(fid, 0x1004);
        ec.paperFault = 1;
        EXPECT_EQ(src.send(&ec), fid == 128 ? 1u : 0u);
        EXPECT_EQ(ec.paperFault, 0);
    }
}

// Texts by code alone from the drivers' common message file.
TEST_F(FileDriver, ErrorTextsComeFromTheCommonFile)
{
    // The expected texts are fetched from the support library directly, by export number, so the
    // test does not repeat any wording.
    vlstest::OrdinalLib osu(vlstest::exe_dir() + "\\VLS_OSU.DLL");
    ASSERT_TRUE(osu.loaded());
    using LoadFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE*, const char*);
    using GetFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE, DWORD, WORD, char*);
    using FreeFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE);
    OSU_TEXT_HANDLE h;
    ASSERT_EQ(osu.bind<LoadFn>(7)(&h, OSU_TEXT_KEY_DRV_COMMON), 0u);
    // The buffer starts empty, so a failed look-up returns an empty string, which the loop below
    // would catch.
    auto text = [&](DWORD number) {
        char buf[300] = "";
        osu.bind<GetFn>(6)(h, number, sizeof buf, buf);
        return std::string(buf);
    };
    // Codes with a text of their own map to code + 47, as 28 to 75 and 52 to 99. Other codes share
    // 115, among them 29, which lies between two that have their own. The function number and the
    // last part of the error play no role.
    struct Case {
        DWORD error;
        DWORD number;
    } cases[] = {
        {encode(74, 28), 75},  {encode(74, 30), 77},  {encode(70, 43), 90},  {encode(200, 44), 91},
        {encode(75, 46, 2), 93}, {encode(74, 52), 99}, {encode(73, 53), 100}, {encode(73, 57), 104},
        {encode(113, 62), 109}, {encode(110, 0x8017, 1), 115}, {encode(111, 0x8019), 115},
        {encode(128, 0x1004), 115}, {encode(74, 29), 115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string want = text(c.number);
        // Guards against a comparison of two empty strings, which would pass without proving
        // anything.
        EXPECT_FALSE(want.empty());
        char buf[300];
        SSD_ERROR_TEXT_BLOCK b = block<SSD_ERROR_TEXT_BLOCK>(SSD_GET_ERROR_TEXT);
        b.error = c.error;
        b.buffer = buf;
        b.bufferSize = sizeof buf;
        // Texts are asked for without a context, so a caller whose open failed can still get one.
        DWORD none = 0;
        ASSERT_EQ(driver_.send(&none, &b), 0u);
        EXPECT_EQ(std::string(buf), want);
    }
    // cut to a small buffer, and still an answer
    char small[6];
    SSD_ERROR_TEXT_BLOCK b = block<SSD_ERROR_TEXT_BLOCK>(SSD_GET_ERROR_TEXT);
    b.error = encode(74, 52);
    b.buffer = small;
    b.bufferSize = sizeof small;
    DWORD none = 0;
    EXPECT_EQ(driver_.send(&none, &b), 0u);
    // Six bytes hold five characters and the NUL.
    EXPECT_EQ(std::string(small), text(99).substr(0, 5));
    b.buffer = nullptr;
    // Without a buffer there is nowhere to put an answer, so this one is an error.
    EXPECT_EQ(driver_.send(&none, &b), encode(kEntry, 46));
    // Freed last, because the text function above uses the handle until then.
    osu.bind<FreeFn>(8)(h);
}

} // namespace
