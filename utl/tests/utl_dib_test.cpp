// Device bitmaps from bitmap resources, the display palette and the palette
// messages, on small known bitmaps.  The resources are written into a copy
// of a small library loaded as data.  The display runs at 24 bits, so the
// palette realisation is checked only for what a true-colour device shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imm_pixel.h"
#include "utl.h"
#include "vls_test.h"

namespace {

using Bytes = std::vector<BYTE>;

// Appends n raw bytes to the end of b. With n at 0 nothing is added, which the images without
// pixels rely on: their vector's data() may be null.
void put(Bytes& b, const void* p, size_t n)
{
    const BYTE* s = static_cast<const BYTE*>(p);
    b.insert(b.end(), s, s + n);
}

// RGBQUAD keeps blue first, so the arguments are turned round here: quad(255, 0, 0) is stored as
// the bytes 0, 0, 255, 0.
RGBQUAD quad(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

// colour-table entry i of the test tables
RGBQUAD table_color(DWORD i) { return quad(BYTE(i), BYTE(255 - i), BYTE(i ^ 0x55)); }

// A packed DIB with an information header: the table, then the bits.
Bytes info_dib(LONG w, LONG h, WORD bits, DWORD clrUsed, const std::vector<RGBQUAD>& table, const Bytes& pixels)
{
    // Zeroed first, so biSizeImage stays 0, which BI_RGB permits.
    BITMAPINFOHEADER hd{};
    hd.biSize = sizeof hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = bits;
    hd.biCompression = BI_RGB;
    // Taken as given and not derived from the table: 0 stands for the full table of the bit count,
    // 256 entries at 8 bits.
    hd.biClrUsed = clrUsed;
    Bytes b;
    put(b, &hd, sizeof hd);
    for (const RGBQUAD& q : table)
        put(b, &q, sizeof q);
    put(b, pixels.data(), pixels.size());
    return b;
}

// Below 256 the red byte equals the index, so a colour in a failed comparison tells which entry it
// came from. From 256 on the bytes wrap: entry 299 looks like entry 43.
std::vector<RGBQUAD> table_of(DWORD n)
{
    std::vector<RGBQUAD> t;
    for (DWORD i = 0; i < n; ++i)
        t.push_back(table_color(i));
    return t;
}

COLORREF rgb_of(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// ---- bitmap resources ----

Bytes dib_24bit()
{
    // bottom row red, green; top row blue, white; rows padded to 8 bytes
    return info_dib(2, 2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0});
}

// One byte a pixel, and four pixels fill a row without padding. The bits begin at 40 + 16 * 4 =
// 104; a reader that assumed a full table of 256 would look at 1064, past the end.
Bytes dib_8bit_16_colours() { return info_dib(4, 1, 8, 16, table_of(16), {0, 5, 15, 3}); }

// The older header has 12 bytes and its colour entries three bytes instead of four, so the bits
// begin at 12 + 16 * 3 = 60.
Bytes dib_4bit_core()
{
    BITMAPCOREHEADER hd{sizeof hd, 4, 1, 1, 4};
    Bytes b;
    put(b, &hd, sizeof hd);
    for (DWORD i = 0; i < 16; ++i) {
        const RGBQUAD q = table_color(i);
        const BYTE e[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
        put(b, e, 3);
    }
    // The high nibble is the left pixel: 0x1F, 0x82 gives indices 1, 15, 8, 2. Two zero bytes pad
    // the row to four.
    const BYTE bits[4] = {0x1F, 0x82, 0, 0};
    put(b, bits, 4);
    return b;
}

// The highest bit is the leftmost pixel: 0xB0 is 1011 0000, so yellow, black, yellow, yellow, then
// four black.
Bytes dib_1bit() { return info_dib(8, 1, 1, 0, {quad(0, 0, 0), quad(255, 255, 0)}, {0xB0, 0, 0, 0}); }

// A good image with just its size field changed to 20, neither the 12 of a core header nor the 40
// of an information header, so a refusal can come from that field alone.
Bytes dib_bad_header()
{
    Bytes b = dib_8bit_16_colours();
    const DWORD size = 20;
    std::memcpy(b.data(), &size, 4);
    return b;
}

// 64 x 64 pixels at 8 bits need 4096 bytes, and four are there; header and table are complete.
Bytes dib_without_bits() { return info_dib(64, 64, 8, 0, table_of(256), {1, 2, 3, 4}); }

// The table really holds the 300 entries the header claims, so it is the count that must be
// refused, not a lack of data.
Bytes dib_too_many_colours() { return info_dib(4, 1, 8, 300, table_of(300), {0, 1, 2, 3}); }
// within 256, but beyond what 4 bits and 1 bit address (the table and bits are all there)
Bytes dib_4bit_17_colours() { return info_dib(4, 1, 4, 17, table_of(17), {0x1F, 0x82, 0, 0}); }
// One bit addresses two colours; a third can't be reached by a pixel.
Bytes dib_1bit_3_colours() { return info_dib(8, 1, 1, 3, table_of(3), {0xB0, 0, 0, 0}); }

// One resource and what the loader must make of it. The id is both the name it is stored under and
// the one it is loaded by, so ids must differ between cases.
struct BitmapCase {
    const char* what;
    WORD id;
    Bytes (*dib)();
    // Row by row from the top left, while the DIB stores its bottom row first; the number of
    // colours must equal width times height.
    std::vector<COLORREF> topDown; // empty: no bitmap
};

// In the 24-bit case the order of the rows shows: red and green come first in the DIB's bytes but
// last here.
const BitmapCase kBitmaps[] = {
    {"24-bit: no colour table, bits after the header", 101, dib_24bit,
     {RGB(0, 0, 255), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0)}},
    {"8-bit with 16 colours used: bits at 104", 102, dib_8bit_16_colours,
     {rgb_of(table_color(0)), rgb_of(table_color(5)), rgb_of(table_color(15)), rgb_of(table_color(3))}},
    {"4-bit core header: bits at 60", 103, dib_4bit_core,
     {rgb_of(table_color(1)), rgb_of(table_color(15)), rgb_of(table_color(8)), rgb_of(table_color(2))}},
    {"1-bit", 104, dib_1bit,
     {RGB(255, 255, 0), 0, RGB(255, 255, 0), RGB(255, 255, 0), 0, 0, 0, 0}},
    {"header of neither kind", 105, dib_bad_header, {}},
    {"bits cut off", 106, dib_without_bits, {}},
    {"more colours used than the bit count holds", 107, dib_too_many_colours, {}},
    {"a 4-bit image claiming 17 colours", 108, dib_4bit_17_colours, {}},
    {"a 1-bit image claiming 3 colours", 109, dib_1bit_3_colours, {}},
};

// googletest finds this by argument lookup and names the case in its messages instead of dumping
// the struct's bytes.
void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.what; }

class Resources {
public:
    // A constructor can't use ASSERT, so a failed step just returns and leaves module_ null; the
    // test checks module() before it loads anything.
    Resources()
    {
        const std::string path = dir_.file("bitmaps.dll");
        if (!CopyFileA((vlstest::exe_dir() + "\\VLS_TDEP.DLL").c_str(), path.c_str(), FALSE))
            return;
        HANDLE u = BeginUpdateResourceA(path.c_str(), FALSE);
        if (!u)
            return;
        for (const BitmapCase& c : kBitmaps) {
            Bytes b = c.dib();
            // A bitmap resource is the packed DIB alone, without the BITMAPFILEHEADER a .bmp file
            // starts with.
            UpdateResourceA(u, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(c.id), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                            b.data(), static_cast<DWORD>(b.size()));
        }
        // FALSE writes the collected resources into the file; before this call the copy doesn't
        // hold them, so loading has to come after.
        if (!EndUpdateResourceA(u, FALSE))
            return;
        // Mapped as data, the library runs no code and serves its resources only.
        module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    // The destructor's body runs before the members go, so the library is released while dir_
    // still exists; Windows won't delete a file that is still mapped.
    ~Resources()
    {
        if (module_)
            FreeLibrary(module_);
    }
    HINSTANCE module() const { return module_; }

private:
    vlstest::TempDir dir_;
    HINSTANCE module_ = nullptr;
};

// Reads the bitmap back through GDI as 32-bit pixels, whose rows need no padding, so w * h entries
// are enough. If not all lines arrive the result is empty, which can't match an expected picture.
std::vector<COLORREF> pixels_of(HBITMAP bmp, LONG w, LONG h)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height asks for the top row first, the order of BitmapCase::topDown.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<RGBQUAD> px(static_cast<size_t>(w * h));
    HDC dc = GetDC(nullptr);
    const int lines = GetDIBits(dc, bmp, 0, h, px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    std::vector<COLORREF> out;
    if (lines == h)
        for (const RGBQUAD& q : px)
            out.push_back(rgb_of(q));
    return out;
}

// The library with the resources is built once for the whole suite and shared by its cases, which
// only read from it.
class LoadBitmap : public ::testing::TestWithParam<BitmapCase> {
protected:
    static void SetUpTestSuite() { res_ = new Resources; }
    static void TearDownTestSuite() { delete res_; }
    static Resources* res_;
};
Resources* LoadBitmap::res_ = nullptr;

TEST_P(LoadBitmap, PixelsComeOutInTheirColours)
{
    const BitmapCase& c = GetParam();
    ASSERT_NE(res_->module(), nullptr);
    // The colours must be the same with and without a palette. The palette is a stock object, so
    // it isn't deleted here.
    for (bool withPalette : {false, true}) {
        HPALETTE pal = withPalette ? static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)) : nullptr;
        HBITMAP bmp = UIT_LoadBitmap(res_->module(), c.id, pal);
        if (c.topDown.empty()) {
            EXPECT_EQ(bmp, nullptr);
            continue;
        }
        ASSERT_NE(bmp, nullptr) << withPalette;
        BITMAP info{};
        GetObjectA(bmp, sizeof info, &info);
        EXPECT_EQ(info.bmWidth * info.bmHeight, static_cast<LONG>(c.topDown.size()));
        EXPECT_EQ(pixels_of(bmp, info.bmWidth, info.bmHeight), c.topDown);
        DeleteObject(bmp);
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, LoadBitmap, ::testing::ValuesIn(kBitmaps));

TEST(LoadBitmapMissing, NoSuchResourceGivesNoBitmap)
{
    EXPECT_EQ(UIT_LoadBitmap(GetModuleHandleA(nullptr), 999, nullptr), nullptr);
}

// ---- the display palette ----

constexpr BYTE kFill = 0xA5; // what the caller's block holds beforehand

// The layout of a LOGPALETTE with its array at full length: two WORDs, then four bytes an entry.
// The assertion below ties it to the size the library declares, so a change on one side stops the
// build.
struct PaletteBlock {
    WORD version;
    WORD count;
    PALETTEENTRY entry[UIT_PALETTE_ENTRIES];
};
static_assert(sizeof(PaletteBlock) == UIT_PALETTE_BLOCK_SIZE);

PALETTEENTRY entry_of(const RGBQUAD& q) { return PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0}; }
// The flags byte is 0xA5 too, while entry_of() gives 0 there, so an untouched entry can't be
// mistaken for a written one.
PALETTEENTRY filler() { return PALETTEENTRY{kFill, kFill, kFill, kFill}; }
// PALETTEENTRY is four single bytes without padding, so comparing memory is exact and includes the
// flags.
bool same(const PALETTEENTRY& a, const PALETTEENTRY& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// palette.plt: a BMP file
Bytes bmp_file(const Bytes& dib)
{
    BITMAPFILEHEADER fh{};
    // The letters "BM" as a little-endian word, the mark of a bitmap file.
    fh.bfType = 0x4D42;
    fh.bfSize = static_cast<DWORD>(sizeof fh + dib.size());
    Bytes b;
    put(b, &fh, sizeof fh);
    put(b, dib.data(), dib.size());
    return b;
}

Bytes plt_256() { return bmp_file(info_dib(1, 1, 8, 0, table_of(256), {0, 0, 0, 0})); }
Bytes plt_20() { return bmp_file(info_dib(1, 1, 8, 20, table_of(20), {0, 0, 0, 0})); }
Bytes plt_cut()
{
    Bytes b = plt_256();
    // 254 bytes: both headers and table entries 0-49, while the header still promises 256 colours.
    b.resize(14 + 40 + 50 * 4);
    return b;
}
Bytes plt_core()
{
    Bytes d = dib_4bit_core();
    return bmp_file(d);
}
Bytes plt_24() { return bmp_file(dib_24bit()); }
// Long enough for the 14-byte file header, but it ends inside the header that follows.
Bytes plt_short() { return Bytes(20, 0); }

struct InitialCase {
    const char* what;
    Bytes (*file)(); // null: no file
    DWORD fromFile;  // palette entries 0.. taken from table entries 10..; the rest of 0-107 black
    bool made;
    SIZE_T blockSize = UIT_PALETTE_BLOCK_SIZE;
};

// The file's first ten colours are skipped, so fromFile is what remains, at most 108: 256 colours
// fill all 108, 20 leave 10, and the 50 of the cut file leave 40.
const InitialCase kInitial[] = {
    {"a 256-colour file", plt_256, 108, true},
    {"a file of 20 colours", plt_20, 10, true},
    {"a file cut inside its colour table", plt_cut, 40, true},
    {"a core header", plt_core, 0, false},
    {"no colour table", plt_24, 0, false},
    {"shorter than its headers", plt_short, 0, false},
    {"no file", nullptr, 0, false},
    {"a block too small", plt_256, 0, false, 100},
};

void PrintTo(const InitialCase& c, std::ostream* os) { *os << c.what; }

// The function under test gets no path, so the test makes its temporary directory the current one
// and puts the file there. TearDown goes back before dir_ is destroyed, since Windows can't remove
// a directory that is still current.
class InitialPalette : public ::testing::TestWithParam<InitialCase> {
protected:
    void SetUp() override
    {
        char cwd[MAX_PATH];
        GetCurrentDirectoryA(sizeof cwd, cwd);
        saved_ = cwd;
        ASSERT_TRUE(SetCurrentDirectoryA(dir_.path().c_str()));
    }
    void TearDown() override { SetCurrentDirectoryA(saved_.c_str()); }
    vlstest::TempDir dir_;
    std::string saved_;
};

TEST_P(InitialPalette, FixedEntriesComeFromTheFile)
{
    const InitialCase& c = GetParam();
    if (c.file)
        vlstest::write_file(dir_.file(UIT_PALETTE_FILE), c.file());
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, c.blockSize);
    ASSERT_NE(block, nullptr);
    // A known pattern beforehand shows which entries the call wrote and which it left alone.
    std::memset(LocalLock(block), kFill, c.blockSize);
    LocalUnlock(block);

    HPALETTE pal = UIT_CreateInitialLogicalPalette(block, OSU_NO_TEXT);
    EXPECT_EQ(pal != nullptr, c.made);
    if (pal) {
        // With a null buffer GetPaletteEntries just returns the number of entries.
        EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), UIT_PALETTE_ENTRIES);
        PALETTEENTRY got[UIT_PALETTE_ENTRIES];
        ASSERT_EQ(GetPaletteEntries(pal, 0, UIT_PALETTE_ENTRIES, got), UIT_PALETTE_ENTRIES);
        const auto* b = static_cast<const PaletteBlock*>(LocalLock(block));
        EXPECT_EQ(b->version, UIT_PALETTE_VERSION);
        EXPECT_EQ(b->count, UIT_PALETTE_ENTRIES);
        for (DWORD i = 0; i < UIT_PALETTE_ENTRIES; ++i) {
            // Three ranges: colours from the file, black up to the end of the fixed part, then the
            // caller's own bytes. For the file of 20 colours, entry 0 is table entry 10, entries
            // 10-107 are black, and 108 onward still hold 0xA5.
            const PALETTEENTRY want = i < c.fromFile ? entry_of(table_color(i + UIT_PALETTE_FILE_FIRST))
                                      : i < UIT_PALETTE_FIXED ? PALETTEENTRY{}
                                                              : filler();
            EXPECT_TRUE(same(b->entry[i], want)) << "block entry " << i;
            EXPECT_TRUE(same(got[i], want)) << "palette entry " << i;
        }
        LocalUnlock(block);
        DeleteObject(pal);
    }
    LocalFree(block);
}

INSTANTIATE_TEST_SUITE_P(Files, InitialPalette, ::testing::ValuesIn(kInitial));

// ---- the image half of the display palette ----

Bytes image_256() { return info_dib(1, 1, 8, 0, table_of(256), {}); }
// The table has just two entries and nothing follows it. UIT_CreatePalette is told no length, so
// it has to take the count from the header.
Bytes image_2() { return info_dib(1, 1, 1, 0, table_of(2), {}); }
Bytes image_rgb() { return info_dib(1, 1, 24, 0, {}, {}); }
Bytes image_core() { return dib_4bit_core(); }

// fromImage serves twice: the number of colours copied, and with 0 the sign that no palette may be
// made.
struct ImageCase {
    const char* what;
    Bytes (*dib)();
    DWORD pixelType;
    DWORD fromImage; // entries 108.. filled from table entries 0..; the rest of 108-235 black; 0: refused
    // Only the count field written into the block; its memory has the full size in each case.
    WORD blockCount = UIT_PALETTE_ENTRIES;
};

const ImageCase kImages[] = {
    {"grey image with 256 colours: entries 0-127 of its table", image_256, IMM_PIXEL_GREY, 128},
    {"palette image", image_256, IMM_PIXEL_PALETTE, 128},
    {"text image", image_256, IMM_PIXEL_TEXT, 128},
    {"black-and-white image: two colours, the rest black", image_2, IMM_PIXEL_BILEVEL, 2},
    {"an unknown pixel type", image_256, IMM_PIXEL_ANY, 0},
    {"no colour table", image_rgb, IMM_PIXEL_GREY, 0},
    {"a core header", image_core, IMM_PIXEL_GREY, 0},
    {"a block whose count was never written", image_256, IMM_PIXEL_GREY, 0, 0},
    {"a block whose count is beyond its room", image_256, IMM_PIXEL_GREY, 0, 300},
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.what; }

// A block as the fixed palette step would leave its header, but with 0xA5 in all entries. The
// caller frees it with GlobalFree.
HGLOBAL initial_block(WORD count)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, UIT_PALETTE_BLOCK_SIZE);
    auto* b = static_cast<PaletteBlock*>(GlobalLock(block));
    std::memset(b, kFill, UIT_PALETTE_BLOCK_SIZE);
    b->version = UIT_PALETTE_VERSION;
    b->count = count;
    GlobalUnlock(block);
    return block;
}

// entries 108-235 as the image case expects them; the fixed half untouched
void expect_image_half(HGLOBAL block, DWORD fromImage, bool filled)
{
    const auto* b = static_cast<const PaletteBlock*>(GlobalLock(block));
    for (DWORD i = 0; i < UIT_PALETTE_ENTRIES; ++i) {
        // Wraps round to a huge value below UIT_PALETTE_FIXED, which does no harm because the
        // choice below tests i first.
        const DWORD k = i - UIT_PALETTE_FIXED;
        // With two image colours, entries 108 and 109 are table entries 0 and 1, and 110-235 are
        // black. When filled is false the whole block must be untouched.
        const PALETTEENTRY want = !filled || i < UIT_PALETTE_FIXED ? filler()
                                  : k < fromImage                 ? entry_of(table_color(k))
                                                                  : PALETTEENTRY{};
        EXPECT_TRUE(same(b->entry[i], want)) << "entry " << i;
    }
    GlobalUnlock(block);
}

class ImagePalette : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImagePalette, ImageEntriesFillTheSecondHalf)
{
    const ImageCase& c = GetParam();
    HGLOBAL block = initial_block(c.blockCount);
    const Bytes dib = c.dib();
    HDC dc = GetDC(nullptr);
    HPALETTE pal = UIT_CreatePalette(dc, reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), c.pixelType, block);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(pal != nullptr, c.fromImage != 0);
    if (pal) {
        PALETTEENTRY got[UIT_PALETTE_ENTRIES];
        ASSERT_EQ(GetPaletteEntries(pal, 0, UIT_PALETTE_ENTRIES, got), UIT_PALETTE_ENTRIES);
        // One entry is enough to show that the GDI palette was made from the filled block; the
        // block itself is checked in full below.
        EXPECT_TRUE(same(got[UIT_PALETTE_FIXED], entry_of(table_color(0))));
        DeleteObject(pal);
        expect_image_half(block, c.fromImage, true);
    } else {
        // A refusal must leave the caller's entries as they were, not half filled.
        expect_image_half(block, 0, false);
    }
    GlobalFree(block);
}

INSTANTIATE_TEST_SUITE_P(Images, ImagePalette, ::testing::ValuesIn(kImages));

TEST(ImagePaletteDepth, RgbImagesOnlyOnAnEightBitDisplay)
{
    HGLOBAL block = initial_block(UIT_PALETTE_ENTRIES);
    const Bytes dib = image_256();
    HDC dc = GetDC(nullptr);
    // Colour depth is bits a pixel times planes. The expectation follows the display: at 24 bits
    // no palette and an untouched block, at 8 bits a palette with all 128 image entries.
    const bool eightBit = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) == 8;
    HPALETTE pal = UIT_CreatePalette(dc, reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), IMM_PIXEL_RGB, block);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(pal != nullptr, eightBit);
    expect_image_half(block, 128, eightBit);
    if (pal)
        DeleteObject(pal);
    GlobalFree(block);
}

TEST(ImagePaletteBlock, TooSmallABlockIsRefused)
{
    // Version and count are valid, but after the four header bytes 64 bytes have room for 15
    // entries, so the refusal must rest on the real size of the memory.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    auto* w = static_cast<WORD*>(GlobalLock(block));
    w[0] = UIT_PALETTE_VERSION;
    w[1] = UIT_PALETTE_ENTRIES;
    GlobalUnlock(block);
    const Bytes dib = image_256();
    EXPECT_EQ(UIT_CreatePalette(nullptr, reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), IMM_PIXEL_GREY, block),
              nullptr);
    // An image pointer of null is refused as well.
    EXPECT_EQ(UIT_CreatePalette(nullptr, nullptr, IMM_PIXEL_GREY, block), nullptr);
    GlobalFree(block);
}

// ---- palette messages ----

class PaletteWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A pop-up without border or caption: its client area is the full 64 x 48, the size the
        // repaint test expects.
        window_ = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        UpdateWindow(window_);
        const Bytes dib = image_256();
        HGLOBAL block = initial_block(UIT_PALETTE_ENTRIES);
        palette_ = UIT_CreatePalette(nullptr, reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), IMM_PIXEL_GREY,
                                     block);
        // The palette is a GDI object of its own, so the block can go now, and before the
        // assertion, which would otherwise leave it allocated on failure.
        GlobalFree(block);
        ASSERT_NE(palette_, nullptr);
        // Clears what creating and showing the window left to paint, so a later update region
        // comes from the call under test.
        ValidateRect(window_, nullptr);
    }
    // googletest runs this even after a fatal failure in SetUp, hence the checks for null.
    void TearDown() override
    {
        if (window_)
            DestroyWindow(window_);
        if (palette_)
            DeleteObject(palette_);
    }
    // The area waiting for a repaint, empty if there is none. FALSE keeps the query from erasing
    // the background.
    RECT pending() const
    {
        RECT r{};
        GetUpdateRect(window_, &r, FALSE);
        return r;
    }
    HWND window_ = nullptr;
    HPALETTE palette_ = nullptr;
};

// The call without a palette has to come first: the second one marks the window for repaint, and
// an empty region could no longer be shown.
TEST_F(PaletteWindow, NewPaletteRepaintsTheWholeWindow)
{
    EXPECT_EQ(UIT_QuerryNewPalette(window_, nullptr), 0u);
    RECT none = pending();
    EXPECT_TRUE(IsRectEmpty(&none)) << "no palette, nothing to repaint";
    EXPECT_EQ(UIT_QuerryNewPalette(window_, palette_), 0u);
    const RECT r = pending();
    EXPECT_EQ(r.right - r.left, 64);
    EXPECT_EQ(r.bottom - r.top, 48);
}

// The answer is 0 for no palette, for the window as its own changer and for another window as
// changer; without a palette nothing may be marked for repaint either.
TEST_F(PaletteWindow, PaletteChangedAnswersZero)
{
    EXPECT_EQ(UIT_PaletteChanged(window_, nullptr, nullptr), 0);
    RECT none = pending();
    EXPECT_TRUE(IsRectEmpty(&none));
    // the window itself as the changer is realised like any other
    EXPECT_EQ(UIT_PaletteChanged(window_, window_, palette_), 0);
    EXPECT_EQ(UIT_PaletteChanged(window_, GetDesktopWindow(), palette_), 0);
}

} // namespace
