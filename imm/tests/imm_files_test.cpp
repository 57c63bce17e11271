// DIBs, the format listing, saving and the skew exports of the image
// manager, through IMM_ProcessMMB and the exports bound by name.  Files are
// read back through the filter library.
//
// Test images: the manager's new scan image is given an imaging-library
// image made here (the imaging library keeps its images once per process),
// so that its pixels are known to the byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hiffl.h"
#include "hil.h"
#include "imm_private.h"
#include "skewdete.h"
#include "test_driver.h"
#include "vls_pages.h"
#include "vls_test.h"

namespace {

using Bytes = std::vector<BYTE>;

// A result word holds the error code in its upper 16 bits, a function number in bits 4 to 15 and a
// detail in the lowest 4. 0x00120345 is code 0x12, function 0x034 and detail 5.
DWORD code_of(DWORD w) { return w >> 16; }
DWORD fid_of(DWORD w) { return (w >> 4) & 0xFFF; }
DWORD detail_of(DWORD w) { return w & 0xF; }

// Test images and acquisitions share this resolution, and saved files are expected to give back
// exactly this number.
constexpr WORD kDpi = 300;

// One image manager; images handed to it are freed with it.
class Manager {
public:
    Manager()
    {
        IMM_OPEN_PARAMS p{};
        EXPECT_EQ(IMM_OpenImageManager(&p, &m_), 0u);
    }
    // Fatal checks cannot be used in a constructor or destructor, so both use the kind that lets
    // the test go on.
    ~Manager() { EXPECT_EQ(IMM_CloseImageManager(m_), 0u); }
    // A copied object would close the same manager a second time.
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    IMM_MANAGER* get() const { return m_; }
    // Any message block will do, because each begins with the head whose code picks the message.
    DWORD send(void* block) { return IMM_ProcessMMB(m_, block); }

    // An image of the manager with these lines (packed, top first).
    IMM_IMAGE* image(LONG width, LONG height, DWORD type, const Bytes& lines)
    {
        // No device is named, so the new scan image is empty. Its record is filled in by hand
        // below.
        IMM_DEVICE_BLOCK nb{};
        nb.head.code = IMM_MSG_NEW_IMAGE;
        nb.sourceKind = IMM_SOURCE_DEVICE;
        EXPECT_EQ(send(&nb), 0u);
        IMM_IMAGE* img = nb.head.image;
        if (!img)
            return nullptr;
        const HIL_ID id = HILIMG_CreateImage(width, height, LONG(type), 0);
        EXPECT_GE(id, 0);
        const HIL_LOCK lock = HILIMG_LockImage(id, 2, 0);
        EXPECT_NE(lock, 0u);
        // Dots per inch become dots per metre with rounding: (3000000 + 127) / 254 is 11811 for
        // 300 dpi.
        const LONG dpm = (kDpi * 10000 + 127) / 254;
        HILIMG_AttributeById(id, HIL_ATTR_SET_RESOLUTION, 1, dpm, nullptr);
        HILIMG_AttributeById(id, HIL_ATTR_SET_RESOLUTION, 2, dpm, nullptr);
        const DWORD stride = IMM_BytesPerLine(DWORD(width), type);
        EXPECT_EQ(lines.size(), size_t(stride) * height);
        // The size is tested again in the loop because the check above does not stop the test, and
        // lines that are too short would be read past their end.
        for (LONG y = 0; y < height && lines.size() >= size_t(stride) * height; ++y)
            std::memcpy(HILIMG_GetLine(lock, y), lines.data() + size_t(y) * stride, stride);
        // From here on the manager's record holds the library image and its lock, so this helper
        // must not release them.
        img->hilId = id;
        img->lock = lock;
        img->pixelType = type;
        // the next new image replaces the scan image: keep a copy
        IMM_COPY_BLOCK cb{};
        // The copy message replaces the handle in the block with that of the copy. The area is the
        // whole image and the type is left open.
        cb.head.code = IMM_MSG_COPY_IMAGE;
        cb.head.image = img;
        cb.pixelType = IMM_PIXEL_ANY;
        cb.right = width;
        cb.bottom = height;
        cb.resolution = 0;
        EXPECT_EQ(send(&cb), 0u);
        EXPECT_NE(cb.head.image, nullptr);
        return cb.head.image;
    }

    void free(IMM_IMAGE* img)
    {
        IMM_MMB fb{};
        fb.code = IMM_MSG_FREE_IMAGE;
        fb.image = img;
        EXPECT_EQ(send(&fb), 0u);
    }

    DWORD get_dib(IMM_IMAGE* img, BYTE form, HGLOBAL* out)
    {
        IMM_DIB_BLOCK b{};
        b.head.code = IMM_MSG_GET_DIB;
        b.head.image = img;
        b.form = form;
        // The handle is passed on even when the call fails, so the tests can see that a refusal
        // gives null.
        const DWORD rc = send(&b);
        *out = b.dib;
        return rc;
    }

    DWORD save(IMM_IMAGE* img, DWORD row, const std::string& path)
    {
        // Row 0 leaves the choice of format to the extension of the path; any other number names a
        // row of the format table.
        IMM_SAVE_BLOCK b{};
        b.head.code = IMM_MSG_SAVE_FILE;
        b.head.image = img;
        b.formatRow = row;
        // This call always ends the string within the field, so a field without a terminator has
        // to be built by hand, as the path length test does.
        lstrcpynA(b.path, path.c_str(), sizeof b.path);
        return send(&b);
    }

private:
    IMM_MANAGER* m_ = nullptr;
};

Bytes dib_bytes(HGLOBAL dib)
{
    // GlobalSize may report more than was asked for when the block was made, so the bytes can run
    // on past the last row.
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(dib));
    Bytes out(p, p + GlobalSize(dib));
    GlobalUnlock(dib);
    return out;
}

// What a DIB must hold: the header's fields, then table and rows as given.
void expect_dib(HGLOBAL dib, LONG width, LONG height, WORD bits, const Bytes& table, const Bytes& rows)
{
    // A fatal check here leaves only this helper; the calling test carries on and frees its DIB.
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(GlobalFlags(dib) & GMEM_LOCKCOUNT, 0u) << "returned unlocked";
    const Bytes d = dib_bytes(dib);
    // At least this many bytes are required, not exactly as many, because the memory block may be
    // larger than the DIB in it.
    ASSERT_GE(d.size(), 40 + table.size() + rows.size());
    BITMAPINFOHEADER h;
    std::memcpy(&h, d.data(), sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, width);
    EXPECT_EQ(h.biHeight, height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, bits);
    EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(Bytes(d.begin() + 40, d.begin() + 40 + table.size()), table);
    EXPECT_EQ(Bytes(d.begin() + 40 + table.size(), d.begin() + 40 + table.size() + rows.size()), rows);
}

// Entries are blue, green, red and a zero byte. Index 0 is black and 1 is white, so a set bit
// means a white pixel.
Bytes bw_table() { return {0, 0, 0, 0, 255, 255, 255, 0}; }

Bytes grey128_table()
{
    // A grey is stored as half its value and shown as twice the entry number, so 200 goes to entry
    // 100 and comes back as 200. Entries 128 to 255 stay zero.
    Bytes t(1024, 0);
    for (int i = 0; i < 127; ++i)
        t[4 * i] = t[4 * i + 1] = t[4 * i + 2] = BYTE(2 * i);
    // Doubling would give 254 for the last level, so it is set to 255 to keep white fully white.
    t[4 * 127] = t[4 * 127 + 1] = t[4 * 127 + 2] = 255;
    return t;
}

// ---- DIBs of IMM_MSG_GET_DIB ----

// A 10 x 2 black-and-white page: every form gives a 1-bit DIB, rows padded
// to 4 bytes, bottom row first.
TEST(ImmDib, BlackAndWhiteGivesOneBitInEveryForm)
{
    Manager mgr;
    // Ten pixels take two bytes, of which the second uses only its top two bits: 0xC0 is two white
    // pixels and 0x40 one.
    IMM_IMAGE* img = mgr.image(10, 2, IMM_PIXEL_BILEVEL, {0xA5, 0xC0, 0xFF, 0x40});
    for (BYTE form : {BYTE(IMM_DIB_1BIT | IMM_DIB_NOCACHE), BYTE(IMM_DIB_8BIT | IMM_DIB_NOCACHE),
                      BYTE(IMM_DIB_24BIT | IMM_DIB_NOCACHE)}) {
        SCOPED_TRACE(int(form));
        HGLOBAL dib = nullptr;
        ASSERT_EQ(mgr.get_dib(img, form, &dib), 0u);
        expect_dib(dib, 10, 2, 1, bw_table(), {0xFF, 0x40, 0, 0, 0xA5, 0xC0, 0, 0});
        EXPECT_EQ(GlobalSize(dib), 40u + 8 + 8);
        // With the no-cache flag the DIB belongs to the caller, so every round has to free its
        // own.
        GlobalFree(dib);
    }
}

// Grey 3 x 2: 8-bit with 128 levels (values halved, 254 and 255 both at
// 127), 1-bit at the threshold, and form 3 gives the 8-bit DIB too.
TEST(ImmDib, GreyInEachForm)
{
    Manager mgr;
    // The values sit around the edges: 254 and 255 share entry 127, 1 falls to entry 0, and 128
    // and 77 lie on either side of the black-and-white threshold.
    IMM_IMAGE* img = mgr.image(3, 2, IMM_PIXEL_GREY, {0, 254, 255, 1, 128, 77});
    const Bytes rows8 = {0, 64, 38, 0, 0, 127, 127, 0};
    struct Case {
        BYTE form;
        WORD bits;
        Bytes table, rows;
    } cases[] = {
        {IMM_DIB_8BIT, 8, grey128_table(), rows8},
        {IMM_DIB_24BIT, 8, grey128_table(), rows8},
        {IMM_DIB_1BIT, 1, bw_table(), {0x40, 0, 0, 0, 0x60, 0, 0, 0}},
        {BYTE(0x80 | IMM_DIB_8BIT), 8, grey128_table(), rows8}, // bit 7 is ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.form));
        HGLOBAL dib = nullptr;
        ASSERT_EQ(mgr.get_dib(img, c.form | IMM_DIB_NOCACHE, &dib), 0u);
        expect_dib(dib, 3, 2, c.bits, c.table, c.rows);
        GlobalFree(dib);
    }
}

// Text pages are grey lines, shown as grey.
TEST(ImmDib, TextPageIsShownAsGrey)
{
    Manager mgr;
    IMM_IMAGE* img = mgr.image(3, 1, IMM_PIXEL_TEXT, {255, 0, 255});
    HGLOBAL dib = nullptr;
    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_8BIT | IMM_DIB_NOCACHE, &dib), 0u);
    expect_dib(dib, 3, 1, 8, grey128_table(), {127, 0, 127, 0});
    GlobalFree(dib);
}

// RGB 3 x 2: 24 bits blue-green-red in rows of 12 bytes; 8 bits through
// the 128-colour palette (white first, then the 3-3-2 colours of the even
// red levels); 1 bit through the binarizer.
TEST(ImmDib, RgbInEachForm)
{
    Manager mgr;
    // A 3-3-2 number is red level x 32 + green level x 4 + blue level. 219, 255, 170 are the
    // levels 6, 7 and 2, so 192 + 28 + 2 = 222.
    const Bytes px = {255, 255, 255, 0, 0, 0,     255, 0,   0,    // white, black, red
                      0,   36,  85,  0, 255, 255, 219, 255, 170}; // 3-3-2 entries 5, 31, 222
    IMM_IMAGE* img = mgr.image(3, 2, IMM_PIXEL_RGB, px);

    HGLOBAL dib = nullptr;
    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_24BIT | IMM_DIB_NOCACHE, &dib), 0u);
    expect_dib(dib, 3, 2, 24, {},
               {85, 36, 0, 255, 255, 0, 170, 255, 219, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0});
    GlobalFree(dib);

    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_8BIT | IMM_DIB_NOCACHE, &dib), 0u);
    {
        const Bytes d = dib_bytes(dib);
        // Unlike in the other tests the size must match exactly here, since the rows are later
        // taken as everything up to the end.
        ASSERT_EQ(d.size(), 40u + 1024 + 8);
        auto entry = [&](int i) { return Bytes(d.begin() + 40 + 4 * i, d.begin() + 44 + 4 * i); };
        EXPECT_EQ(entry(0), (Bytes{255, 255, 255, 0}));
        // White takes entry 0 and pushes the colours up by one. The entry is 1 + 32 x half the red
        // level + the lower five bits, so 222 goes to 1 + 96 + 30 = 127, the last one used.
        EXPECT_EQ(entry(1), (Bytes{0, 0, 0, 0}));
        EXPECT_EQ(entry(6), (Bytes{85, 36, 0, 0}));     // 3-3-2 entry 5
        EXPECT_EQ(entry(32), (Bytes{255, 255, 0, 0}));  // entry 31
        EXPECT_EQ(entry(33), (Bytes{0, 0, 73, 0}));     // entry 64: red level 2
        EXPECT_EQ(entry(127), (Bytes{170, 255, 219, 0})); // entry 222
        for (int i = 128; i < 256; ++i)
            EXPECT_EQ(entry(i), (Bytes{0, 0, 0, 0})) << i;
        // red has no level 7 here: it goes to the nearest, 3-3-2 entry 192
        EXPECT_EQ(entry(97), (Bytes{0, 0, 219, 0}));
        // The bottom line comes first with entries 6, 32 and 127. In the top line white is 0,
        // black is 1 and pure red goes to 97, the closest red there is.
        const Bytes rows(d.begin() + 40 + 1024, d.end());
        EXPECT_EQ(rows, (Bytes{6, 32, 127, 0, 0, 1, 97, 0}));
    }
    GlobalFree(dib);

    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_1BIT | IMM_DIB_NOCACHE, &dib), 0u);
    // Pure red and the dark blue turn black. The bottom row is therefore 011, or 0x60, and the top
    // row 100, or 0x80.
    expect_dib(dib, 3, 2, 1, bw_table(), {0x60, 0, 0, 0, 0x80, 0, 0, 0});
    GlobalFree(dib);
}

TEST(ImmDib, RowsArePaddedAndComeBottomUp)
{
    Manager mgr;
    // 5 x 3 grey, each line its own value: rows of 8 bytes, last line first
    IMM_IMAGE* img = mgr.image(5, 3, IMM_PIXEL_GREY, Bytes{10, 10, 10, 10, 10, 20, 20, 20, 20, 20, 30, 30, 30, 30, 30});
    HGLOBAL dib = nullptr;
    // Without the no-cache flag the DIB stays with the image, so this test must not free it.
    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_8BIT, &dib), 0u);
    expect_dib(dib, 5, 3, 8, grey128_table(), {15, 15, 15, 15, 15, 0, 0, 0, 10, 10, 10, 10, 10, 0, 0, 0, 5, 5, 5, 5, 5, 0, 0, 0});
}

TEST(ImmDib, RefusedImagesAndForms)
{
    Manager mgr;
    IMM_IMAGE* pal = mgr.image(4, 2, IMM_PIXEL_PALETTE, Bytes(8, 3));
    IMM_IMAGE* grey = mgr.image(4, 2, IMM_PIXEL_GREY, Bytes(8, 3));
    // Unsupported pixel types and unknown forms answer with the out-of-memory code, and only a
    // null image counts as a bad argument. The no-cache flag alone names no form and is refused
    // like form 0.
    struct Case {
        IMM_IMAGE* img;
        BYTE form;
        DWORD code, fid;
    } cases[] = {
        {pal, IMM_DIB_8BIT, IMM_ERR_NO_MEMORY, IMM_FID_DIB},
        {grey, 0, IMM_ERR_NO_MEMORY, IMM_FID_DIB},
        {grey, 4, IMM_ERR_NO_MEMORY, IMM_FID_DIB},
        {grey, IMM_DIB_NOCACHE, IMM_ERR_NO_MEMORY, IMM_FID_DIB},
        {nullptr, IMM_DIB_8BIT, IMM_ERR_BAD_ARGUMENT, IMM_FID_DIB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.form));
        // A handle that is neither null nor real shows whether the call wrote its answer.
        HGLOBAL dib = HGLOBAL(1);
        const DWORD rc = mgr.get_dib(c.img, c.form, &dib);
        EXPECT_EQ(code_of(rc), c.code);
        EXPECT_EQ(fid_of(rc), c.fid);
        if (c.img) {
            EXPECT_EQ(dib, nullptr);
            HGLOBAL cached = HGLOBAL(1);
            EXPECT_EQ(IMM_GetImageInfo(c.img, IMM_INFO_DIB, &cached), 0u);
            EXPECT_EQ(cached, nullptr) << "a failure leaves the cache empty";
        }
    }
}

// The same form twice is the same DIB; another form replaces it; the
// no-cache flag hands a DIB over and leaves the cached one alone.
TEST(ImmDib, CacheAndNoCacheFlag)
{
    Manager mgr;
    IMM_IMAGE* img = mgr.image(3, 2, IMM_PIXEL_RGB, Bytes(18, 200));
    HGLOBAL first = nullptr, again = nullptr, other = nullptr, mine = nullptr, cached = nullptr;
    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_8BIT, &first), 0u);
    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_8BIT, &again), 0u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(IMM_GetImageInfo(img, IMM_INFO_DIB, &cached), 0u);
    EXPECT_EQ(cached, first);

    // Another form takes over the image's one cache slot, so the first handle must not be used
    // after this call.
    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_24BIT, &other), 0u);
    EXPECT_EQ(IMM_GetImageInfo(img, IMM_INFO_DIB, &cached), 0u);
    EXPECT_EQ(cached, other);
    EXPECT_EQ(static_cast<const BITMAPINFOHEADER*>(GlobalLock(other))->biBitCount, 24);
    GlobalUnlock(other);

    // The form is the cached one, yet the flag still makes a new DIB with the same bytes, and the
    // cache keeps its own.
    ASSERT_EQ(mgr.get_dib(img, IMM_DIB_24BIT | IMM_DIB_NOCACHE, &mine), 0u);
    EXPECT_NE(mine, other);
    EXPECT_EQ(IMM_GetImageInfo(img, IMM_INFO_DIB, &cached), 0u);
    EXPECT_EQ(cached, other);
    EXPECT_EQ(dib_bytes(mine), dib_bytes(other));
    // GlobalFree answers null on success, which would not happen with a handle that had been freed
    // already.
    EXPECT_EQ(GlobalFree(mine), nullptr) << "the handed-over DIB is the caller's";

    mgr.free(img); // the cached DIB goes with the image
}

// ---- the format listing ----

std::vector<std::string> listing(IMM_IMAGE* img, DWORD type)
{
    std::vector<std::string> out;
    // The cursor starts at 0 and is moved by each call to the row it found. It comes back as 0
    // when no row is left.
    WORD cursor = 0;
    // The limit ends the loop should the cursor never return to 0; the list would then be too long
    // and fail the comparison.
    for (int guard = 0; guard < 20; ++guard) {
        char ext[8] = "";
        EXPECT_EQ(IMM_GetFileFormat(img, type, &cursor, ext), 0u);
        if (!cursor)
            break;
        out.push_back(ext);
    }
    return out;
}

TEST(ImmFormat, ListingByPixelTypeAndImage)
{
    using L = std::vector<std::string>;
    // JPG is listed only for grey, RGB and any type. Types without a row give an empty list, not
    // an error.
    const L all = {"BMP", "JPG", "PCX", "TIF"}, noJpg = {"BMP", "PCX", "TIF"};
    struct Case {
        DWORD type;
        L expected;
    } cases[] = {
        {IMM_PIXEL_ANY, all},        {IMM_PIXEL_BILEVEL, noJpg}, {IMM_PIXEL_PALETTE, noJpg},
        {IMM_PIXEL_GREY, all},       {IMM_PIXEL_RGB, all},       {IMM_PIXEL_TEXT, noJpg},
        {5, {}},                     {200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(listing(nullptr, c.type), c.expected);
    }

    Manager mgr;
    IMM_IMAGE* grey = mgr.image(2, 2, IMM_PIXEL_GREY, Bytes(4, 9));
    IMM_IMAGE* rgb = mgr.image(2, 2, IMM_PIXEL_RGB, Bytes(12, 9));
    // an image's own type counts, not the argument
    EXPECT_EQ(listing(grey, IMM_PIXEL_BILEVEL), all);
    EXPECT_EQ(listing(rgb, IMM_PIXEL_ANY), all);
    mgr.get()->text = 1; // text pages are listed as black and white
    EXPECT_EQ(listing(grey, IMM_PIXEL_GREY), noJpg);
    // The flag belongs to the manager and changes the listing for its images, so it is put back to
    // 0 after use.
    mgr.get()->text = 0;
}

TEST(ImmFormat, CursorEdges)
{
    char ext[8] = "xx";
    WORD cursor = 13; // TIF was the last one
    EXPECT_EQ(IMM_GetFileFormat(nullptr, IMM_PIXEL_GREY, &cursor, ext), 0u);
    EXPECT_EQ(cursor, 0);
    EXPECT_STREQ(ext, "xx") << "no row left leaves the buffer alone";
    // One more than 0xFFFF is 0 in a WORD, so a search that simply counted on would begin the list
    // again instead of ending it.
    cursor = 0xFFFF;
    EXPECT_EQ(IMM_GetFileFormat(nullptr, IMM_PIXEL_GREY, &cursor, ext), 0u);
    EXPECT_EQ(cursor, 0);
    // The cursor names the row found last, so the search goes on behind it: from 6, JPG's own row,
    // the next hit is PCX at 8.
    cursor = 6; // from JPG on
    EXPECT_EQ(IMM_GetFileFormat(nullptr, IMM_PIXEL_GREY, &cursor, ext), 0u);
    EXPECT_EQ(cursor, 8);
    EXPECT_STREQ(ext, "PCX");
    EXPECT_EQ(IMM_GetFileFormat(nullptr, IMM_PIXEL_GREY, nullptr, ext), 0u);
    EXPECT_EQ(IMM_GetFileFormat(nullptr, IMM_PIXEL_GREY, &cursor, nullptr), 0u);
    EXPECT_EQ(cursor, 8);
}

// ---- saving ----

struct ReadBack {
    // This stays -1 when no module recognises the file; otherwise it is the filter library's own
    // result.
    LONG rc = -1;
    LONG width = 0, height = 0, format = -1;
    Bytes lines; // top first
    WORD dpi = 0;
    std::string software;
};

ReadBack read_back(const std::string& path)
{
    ReadBack r;
    HIFFL_IMAGE rec{};
    // The format is told from the content, so a file written in a format that does not fit its
    // extension is noticed.
    rec.module = HIFFL_DetectFormat(path.c_str(), HIFFL_DETECT_CONTENT);
    if (!rec.module)
        return r;
    r.rc = HIFFL_Open(&rec, path.c_str(), HIFFL_OPEN_READ);
    if (r.rc)
        return r;
    r.width = rec.width;
    r.height = rec.height;
    r.format = rec.pixelFormat;
    // The order is set before any line is read, so a BMP, whose rows are stored bottom first, also
    // comes back top first.
    rec.lineOrder = HIFFL_ORDER_TOP_DOWN;
    const DWORD stride = r.format == HIFFL_PIXEL_BILEVEL ? (r.width + 7) / 8
                         : r.format == HIFFL_PIXEL_RGB   ? 3 * r.width
                                                         : r.width;
    r.lines.resize(size_t(stride) * r.height);
    if (r.height)
        r.rc = HIFFL_ReadLine(&rec, r.lines.data(), r.height);
    // Both attributes are optional: a file without them leaves the resolution at 0 and the
    // software name empty.
    WORD dpi = 0;
    if (HIFFL_Attribute(&rec, HIFFL_ATTR_RESOLUTION, 1, 0, &dpi) == HIFFL_OK)
        r.dpi = dpi;
    char soft[64] = "";
    if (HIFFL_Attribute(&rec, HIFFL_ATTR_SOFTWARE, 0, sizeof soft, soft) == HIFFL_OK)
        r.software = soft;
    HIFFL_Close(&rec);
    return r;
}

// A page with some of everything: gradients, and for black and white an
// irregular pattern over a width that does not end on a byte.
Bytes test_page(DWORD type, LONG w, LONG h)
{
    const DWORD stride = IMM_BytesPerLine(DWORD(w), type);
    Bytes b(size_t(stride) * h, 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* line = b.data() + size_t(y) * stride;
            // The gradient reaches 255 at the right edge and needs at least two columns; for 21
            // columns, x = 10 gives 127. The RGB branch divides by the height less one and so
            // needs two lines as well.
            const BYTE v = BYTE(x * 255 / (w - 1));
            switch (type) {
            case IMM_PIXEL_BILEVEL:
                if ((x * 3 + y * 5) % 7 < 3)
                    line[x / 8] |= BYTE(0x80 >> (x % 8));
                break;
            case IMM_PIXEL_RGB:
                line[3 * x] = v;
                line[3 * x + 1] = BYTE(y * 255 / (h - 1));
                line[3 * x + 2] = BYTE(255 - v);
                break;
            default: line[x] = BYTE((v + y * 4) & 0xFF);
            }
        }
    return b;
}

const char* module_of(const std::string& path) { return HIFFL_DetectFormat(path.c_str(), HIFFL_DETECT_CONTENT); }

TEST(ImmSave, EveryOfferedFormatForEachPixelTypeItTakes)
{
    vlstest::TempDir dir;
    Manager mgr;
    // A width of 21 leaves three unused bits in a black-and-white line, and neither 21 nor 63
    // bytes is a multiple of 4, so writers that pad their rows have to do it here.
    constexpr LONG W = 21, H = 16;
    struct Case {
        const char* ext;
        DWORD row;
        const char* module;
        DWORD type;
        bool lossless;
    } cases[] = {
        {"bmp", 1, HIFFL_MODULE_BMP, IMM_PIXEL_BILEVEL, true}, {"bmp", 1, HIFFL_MODULE_BMP, IMM_PIXEL_GREY, true},
        {"bmp", 1, HIFFL_MODULE_BMP, IMM_PIXEL_RGB, true},     {"jpg", 6, HIFFL_MODULE_JPG, IMM_PIXEL_GREY, false},
        {"jpg", 6, HIFFL_MODULE_JPG, IMM_PIXEL_RGB, false},    {"pcx", 8, HIFFL_MODULE_PCX, IMM_PIXEL_BILEVEL, true},
        {"pcx", 8, HIFFL_MODULE_PCX, IMM_PIXEL_GREY, true},    {"pcx", 8, HIFFL_MODULE_PCX, IMM_PIXEL_RGB, true},
        {"tif", 13, HIFFL_MODULE_TIF, IMM_PIXEL_BILEVEL, true}, {"tif", 13, HIFFL_MODULE_TIF, IMM_PIXEL_GREY, true},
        {"tif", 13, HIFFL_MODULE_TIF, IMM_PIXEL_RGB, true},
    };
    // The counter gives each save a name of its own, so no case can pass on a file left by an
    // earlier one.
    int n = 0;
    for (const Case& c : cases) {
        for (DWORD row : {c.row, DWORD(0)}) { // by index, and by the extension
            SCOPED_TRACE(std::string(c.ext) + " type " + std::to_string(c.type) + " row " + std::to_string(row));
            const Bytes page = test_page(c.type, W, H);
            IMM_IMAGE* img = mgr.image(W, H, c.type, page);
            const std::string path = dir.file("page" + std::to_string(n++) + "." + c.ext);
            ASSERT_EQ(mgr.save(img, row, path), 0u);
            EXPECT_STREQ(module_of(path), c.module);
            const ReadBack r = read_back(path);
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(r.width, W);
            EXPECT_EQ(r.height, H);
            EXPECT_EQ(r.dpi, kDpi);
            if (c.lossless) {
                // The manager and the filter library use the same numbers for these three pixel
                // types, so they can be compared directly.
                EXPECT_EQ(r.format, LONG(c.type));
                EXPECT_EQ(r.lines, page);
            } else {
                ASSERT_EQ(r.lines.size(), page.size());
                // JPEG changes pixel values, so the mean difference per byte is limited instead,
                // to less than 4 of 255 levels.
                double err = 0;
                for (size_t i = 0; i < page.size(); ++i)
                    err += std::abs(int(r.lines[i]) - int(page[i]));
                EXPECT_LT(err / page.size(), 4.0);
            }
            mgr.free(img);
            if (c.type == IMM_PIXEL_RGB && row == 0 && std::strcmp(c.ext, "tif") == 0) {
                EXPECT_EQ(r.software, "Vellomar");
            }
        }
    }
}

// With the manager's text flag the grey text lines are packed into a
// black-and-white file (a non-zero byte is a white pixel).
TEST(ImmSave, TextPagesAreWrittenBlackAndWhite)
{
    vlstest::TempDir dir;
    Manager mgr;
    // The first eight pixels give 10011100, or 0x9C. The 9 and the 0 after them give 0x80, which
    // shows that any non-zero byte counts as white and not just those above a threshold.
    const Bytes text = {255, 0, 0, 255, 255, 255, 0, 0, 9, 0, //
                        0, 0, 255, 0, 0, 0, 0, 0, 0, 255};
    IMM_IMAGE* img = mgr.image(10, 2, IMM_PIXEL_GREY, text);
    // The image itself is plain grey; this flag alone makes the save treat it as text. JPG is left
    // out below because it is not offered for text.
    mgr.get()->text = 1;
    for (const char* ext : {"tif", "bmp", "pcx"}) {
        SCOPED_TRACE(ext);
        const std::string path = dir.file(std::string("text.") + ext);
        ASSERT_EQ(mgr.save(img, 0, path), 0u);
        const ReadBack r = read_back(path);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.format, HIFFL_PIXEL_BILEVEL);
        EXPECT_EQ(r.lines, (Bytes{0x9C, 0x80, 0x20, 0x40}));
    }
    mgr.get()->text = 0;
    // the image's own lines stay as they were
    EXPECT_EQ(std::memcmp(HILIMG_GetLine(img->lock, 0), text.data(), 10), 0);
}

TEST(ImmSave, RefusedFormatsAndPixelTypes)
{
    vlstest::TempDir dir;
    Manager mgr;
    IMM_IMAGE* grey = mgr.image(4, 4, IMM_PIXEL_GREY, Bytes(16, 50));
    IMM_IMAGE* pal = mgr.image(4, 4, IMM_PIXEL_PALETTE, Bytes(16, 5));
    // types no row stores (records given them by hand)
    IMM_IMAGE* any = mgr.image(4, 4, IMM_PIXEL_GREY, Bytes(16, 50));
    // Only the manager's record is changed; the library image behind it stays grey.
    any->pixelType = IMM_PIXEL_ANY;
    IMM_IMAGE* big = mgr.image(4, 4, IMM_PIXEL_GREY, Bytes(16, 50));
    big->pixelType = 12;
    // The detail tells how the format was looked for: an unknown row number gives 0, an unknown
    // extension gives 1.
    struct Case {
        IMM_IMAGE* img;
        DWORD row;
        const char* name;
        DWORD code, fid, detail;
    } cases[] = {
        {grey, 15, "a.tif", IMM_ERR_UNKNOWN_FORMAT, IMM_FID_SAVE_FILTER, 0},
        {grey, 0, "noextension", IMM_ERR_UNKNOWN_FORMAT, IMM_FID_SAVE_FILTER, 1},
        {grey, 0, "a.xyz", IMM_ERR_UNKNOWN_FORMAT, IMM_FID_SAVE_FILTER, 1},
        {pal, 1, "p.bmp", IMM_ERR_PIXEL_TYPE, IMM_FID_SAVE_FILTER, 0},
        {pal, 0, "p.jpg", IMM_ERR_PIXEL_TYPE, IMM_FID_SAVE_FILTER, 0},
        {pal, 13, "p.tif", IMM_ERR_PIXEL_TYPE, IMM_FID_SAVE_FILTER, 0},
        {nullptr, 1, "n.bmp", IMM_ERR_NO_IMAGE, IMM_FID_SAVE, 0},
        {any, 1, "any.bmp", IMM_ERR_FORMAT_PIXEL_TYPE, IMM_FID_SAVE_FILTER, 0}, // the palette fall-back takes none
        {any, 6, "any.jpg", IMM_ERR_PIXEL_TYPE, IMM_FID_SAVE_FILTER, 0},
        {big, 13, "big.tif", IMM_ERR_PIXEL_TYPE, IMM_FID_SAVE_FILTER, 0},
        // a row of the table that the filter library cannot write
        {grey, 5, "g.gif", IMM_ERR_LIB_UNSUPPORTED, IMM_FID_SAVE_FILTER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const DWORD rc = mgr.save(c.img, c.row, path);
        EXPECT_EQ(code_of(rc), c.code);
        EXPECT_EQ(fid_of(rc), c.fid);
        EXPECT_EQ(detail_of(rc), c.detail);
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "no file is left";
    }
}

// The path goes into a 256-byte buffer: 255 characters fit, 256 do not,
// and an unterminated field is refused without reading past it.
TEST(ImmSave, PathLengthIsBoundedByTheBuffer)
{
    vlstest::TempDir dir;
    Manager mgr;
    IMM_IMAGE* img = mgr.image(4, 4, IMM_PIXEL_GREY, Bytes(16, 50));
    const std::string base = dir.path() + "\\";
    // The lengths below are unsigned, so a long folder name would wrap them round to a huge count;
    // the test stops here instead.
    ASSERT_LT(base.size(), 200u);
    // The 4 is the length of the extension, so the whole path comes to exactly 255 characters.
    const std::string fits = base + std::string(255 - base.size() - 4, 'a') + ".bmp";
    ASSERT_EQ(fits.size(), 255u);
    EXPECT_EQ(mgr.save(img, 0, fits), 0u);
    EXPECT_NE(GetFileAttributesA(fits.c_str()), INVALID_FILE_ATTRIBUTES);

    const std::string tooLong = base + std::string(256 - base.size() - 4, 'b') + ".bmp";
    ASSERT_EQ(tooLong.size(), 256u);
    DWORD rc = mgr.save(img, 0, tooLong);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_WRITE));
    EXPECT_EQ(fid_of(rc), DWORD(IMM_FID_SAVE));

    // The block is built by hand because the save helper always ends the string.
    IMM_SAVE_BLOCK b{};
    b.head.code = IMM_MSG_SAVE_FILE;
    b.head.image = img;
    std::memset(b.path, 'c', sizeof b.path); // no terminating 0 anywhere
    rc = mgr.send(&b);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_WRITE));

    std::memset(b.path, 0, sizeof b.path);
    rc = mgr.send(&b);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_WRITE)) << "an empty path";
}

// A write that fails once the file is made (JPEG cannot hold 65,535
// pixels a line): a new file is removed, one that was there stays.
TEST(ImmSave, FailedWriteRemovesOnlyANewFile)
{
    vlstest::TempDir dir;
    Manager mgr;
    IMM_IMAGE* img = mgr.image(65535, 1, IMM_PIXEL_GREY, Bytes(65535, 128));
    const std::string fresh = dir.file("fresh.jpg");
    DWORD rc = mgr.save(img, 0, fresh);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_LIB_WRITE));
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES);

    const std::string old = dir.file("old.jpg");
    // Only the presence of this file is checked after the failed save, not its 100 bytes.
    vlstest::write_file(old, Bytes(100, 7));
    rc = mgr.save(img, 0, old);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_LIB_WRITE));
    EXPECT_NE(GetFileAttributesA(old.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ImmSave, ReplacesAnExistingFile)
{
    vlstest::TempDir dir;
    Manager mgr;
    const Bytes page = test_page(IMM_PIXEL_RGB, 9, 5);
    IMM_IMAGE* img = mgr.image(9, 5, IMM_PIXEL_RGB, page);
    // The mixed case shows that extensions are matched without regard to case. The 5000 bytes put
    // there first make the old file no readable image.
    const std::string path = dir.file("over.TiF");
    vlstest::write_file(path, Bytes(5000, 1));
    ASSERT_EQ(mgr.save(img, 0, path), 0u);
    const ReadBack r = read_back(path);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.lines, page);
}

// ---- the library's own BMP writer, fed by an acquisition ----

// An acquisition from the scripted test driver written straight to a file.
struct Acquired {
    // The starting value tells a run that never reached the acquire message from one that returned
    // 0.
    DWORD rc = 0xFFFFFFFF, status = 0;
};

Acquired acquire_to_file(DWORD type, LONG w, LONG h, const std::string& path, BYTE row = 0,
                         OPM_BAND_CALLBACK band = nullptr, BYTE bandForm = 0)
{
    // The manager is declared first and the device is closed before the function returns, so the
    // manager's close runs last.
    Manager mgr;
    OSU_DEVICE_HANDLE dev = OSU_DEVICE_NO_HANDLE;
    OSU_DEVICE_RECORD rec{};
    lstrcpynA(rec.driverFile, "VLS_TEST.DRV", sizeof rec.driverFile);
    rec.adapter = 1001;
    Acquired out;
    EXPECT_EQ(OSU_DeviceOpen(0, &dev, 0, 0, 0, &rec), 0u);
    // Without a device nothing more can be tried, and the result then keeps its failure value.
    if (dev == OSU_DEVICE_NO_HANDLE)
        return out;
    IMM_DEVICE_BLOCK nb{};
    nb.head.code = IMM_MSG_NEW_IMAGE;
    // The device is tied to the manager here. The acquire block below names neither a device nor
    // an image, so this message has to come first.
    nb.device = DWORD(dev);
    nb.sourceKind = IMM_SOURCE_DEVICE;
    EXPECT_EQ(mgr.send(&nb), 0u);

    // The window tells the driver what to deliver, and the acquire block tells the manager what to
    // expect. Size, resolution and pixel type must agree in both.
    SSD_WINDOW win{};
    win.head.code = SSD_SET_WINDOW;
    win.width = DWORD(w);
    win.height = DWORD(h);
    win.xResolution = win.yResolution = kDpi;
    win.kind = type == IMM_PIXEL_BILEVEL ? SSD_KIND_BW : type == IMM_PIXEL_RGB ? SSD_KIND_COLOUR : SSD_KIND_GREY;
    win.bitsPerPixel = type == IMM_PIXEL_BILEVEL ? 1 : type == IMM_PIXEL_RGB ? 24 : 8;
    EXPECT_EQ(OSU_DeviceIoctl(dev, &win), 0u);

    IMM_ACQUIRE_BLOCK a{};
    a.head.code = IMM_MSG_ACQUIRE;
    a.whole = 1;
    lstrcpynA(a.path, path.c_str(), sizeof a.path);
    a.formatRow = row;
    a.bandCallback = band;
    a.bandForm = bandForm;
    a.pixelType = type;
    a.right = w;
    a.bottom = h;
    a.xResolution = a.yResolution = kDpi;
    out.rc = mgr.send(&a);
    out.status = a.head.status;
    OSU_DeviceClose(dev, 0);
    return out;
}

// The file the writer must make of the driver's page: headers, grey or
// black-and-white table, rows bottom first padded to 4 bytes, RGB as BGR.
Bytes expected_bmp(DWORD type, LONG w, LONG h)
{
    const DWORD bits = type == IMM_PIXEL_BILEVEL ? 1 : type == IMM_PIXEL_RGB ? 24 : 8;
    const DWORD colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    // Rows are padded to 32 bits: 10 black-and-white pixels give (10 + 31) / 32 x 4 = 4 bytes, and
    // 40 RGB pixels give 120.
    const DWORD rowSize = (w * bits + 31) / 32 * 4, line = IMM_BytesPerLine(DWORD(w), type);
    // The 54 bytes are the file header of 14 and the info header of 40; the colour table of 4
    // bytes an entry follows them.
    const DWORD offset = 54 + 4 * colours, size = offset + rowSize * h;
    Bytes f(size, 0);
    // The fields are written through memcpy because several of them, such as the size at offset 2,
    // are not aligned to 4 bytes.
    auto put32 = [&](size_t at, DWORD v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, size);
    put32(10, offset);
    put32(14, 40);
    put32(18, DWORD(w));
    put32(22, DWORD(h));
    f[26] = 1;
    f[28] = BYTE(bits);
    // This division drops the remainder and gives 11811 dots per metre for 300 dpi.
    put32(38, kDpi * 10000 / 254);
    put32(42, kDpi * 10000 / 254);
    put32(46, colours);
    put32(50, colours);
    for (DWORD i = 0; i < colours; ++i) {
        // A two-entry table goes from 0 straight to 255, while the grey table has one entry for
        // each level.
        const BYTE v = colours == 2 ? BYTE(i * 255) : BYTE(i);
        f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = v;
    }
    for (LONG y = 0; y < h; ++y) {
        BYTE* r = &f[offset + size_t(h - 1 - y) * rowSize];
        for (DWORD i = 0; i < line; ++i) {
            // RGB is turned into blue, green, red within each pixel: file bytes 0, 1, 2 come from
            // source bytes 2, 1, 0, and byte 3 comes from byte 5.
            const DWORD src = type == IMM_PIXEL_RGB ? i / 3 * 3 + (2 - i % 3) : i;
            r[i] = vlstest::TestDriver::pattern(DWORD(y), src);
        }
        // For 10 pixels the mask is 0xFF << 6, cut to 0xC0, which keeps two bits. Widths that end
        // on a byte are left out, as their shift of 8 would clear the whole last byte.
        if (type == IMM_PIXEL_BILEVEL && w % 8) // lines keep no bits past the width
            r[line - 1] &= BYTE(0xFF << (8 - w % 8));
    }
    return f;
}

// BMP and DIB paths of an acquisition go to the library's own writer,
// byte for byte.  A 10 x 2 black-and-white page makes 54 + 8 + 2 x 4 = 70
// bytes; wide RGB rows step back past the file's start if the writer
// seeked after the bottom row.
TEST(ImmBmpWriter, AcquisitionsWrittenByteExact)
{
    vlstest::TempDir dir;
    vlstest::TestDriver drv;
    // The driver's page has to hold every window below: the widest is 40 pixels and the tallest 70
    // lines.
    drv.image(64, 80, kDpi);
    struct Case {
        DWORD type;
        LONG w, h;
        const char* name;
    } cases[] = {
        {IMM_PIXEL_BILEVEL, 10, 2, "bw.bmp"}, {IMM_PIXEL_GREY, 5, 3, "grey.BMP"},
        {IMM_PIXEL_RGB, 3, 2, "rgb.bmp"},      {IMM_PIXEL_RGB, 40, 3, "wide.dib"},
        {IMM_PIXEL_GREY, 33, 70, "tall.bmp"}, // two bands
    };
    vlstest::write_file(dir.file("grey.BMP"), Bytes(5000, 0xEE)); // an older, longer file is replaced
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const Acquired a = acquire_to_file(c.type, c.w, c.h, path);
        ASSERT_EQ(a.rc, 0u);
        EXPECT_EQ(a.status, 0u);
        const Bytes want = expected_bmp(c.type, c.w, c.h), got = vlstest::read_file(path);
        ASSERT_EQ(got.size(), want.size());
        // The first difference ends the test, so a shifted file gives one message with its offset
        // instead of thousands.
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(int(got[i]), int(want[i])) << "at byte " << i;
        if (c.type == IMM_PIXEL_BILEVEL) {
            EXPECT_EQ(want.size(), 70u);
        }
    }
}

// An existing file the writer cannot open to learn its size is kept.
TEST(ImmBmpWriter, FileThatCannotBeOpenedIsKept)
{
    vlstest::TempDir dir;
    vlstest::TestDriver drv;
    const std::string path = dir.file("held.bmp");
    vlstest::write_file(path, Bytes(300, 0x55));
    // Share mode 0 keeps every other open out while this handle lives, including one that only
    // wants the size.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Acquired a = acquire_to_file(IMM_PIXEL_GREY, 8, 4, path);
    EXPECT_EQ(code_of(a.rc), DWORD(IMM_ERR_FILE_ACCESS));
    EXPECT_EQ(fid_of(a.rc), DWORD(IMM_FID_BMP_WRITER));
    // The handle has to be closed first, or the test could not open the file to read it either.
    CloseHandle(held);
    EXPECT_EQ(vlstest::read_file(path), Bytes(300, 0x55));
}

// Band DIBs of an acquisition: the full grey scale with values as they
// are, RGB mapped to the nearest colour of the 3-3-2 palette.
std::vector<Bytes> g_bands;
// The bytes are copied out at once, so the checks do not depend on what becomes of the DIB after
// the callback returns. The list is global because nothing ties the callback to a test, and each
// run has to clear it.
BYTE VLSAPI keep_band(HGLOBAL dib, DWORD, DWORD)
{
    g_bands.push_back(dib_bytes(dib));
    return 1;
}

Bytes palette_332()
{
    // The eight levels are spread over 0 to 255 and rounded: level 1 is 36, 2 is 73, 6 is 219 and
    // 7 is 255. Blue has only four levels, 85 apart.
    auto level = [](int v) { return BYTE((v * 3643 + 50) / 100); };
    Bytes t(1024, 0);
    for (int i = 0; i < 256; ++i) {
        t[4 * i + 2] = level(i >> 5);
        t[4 * i + 1] = level((i >> 2) & 7);
        t[4 * i] = BYTE((i & 3) * 85);
    }
    return t;
}

BYTE nearest_332(const Bytes& table, const BYTE* rgb)
{
    // On equal distance the lower entry wins, because only a smaller one replaces it. The start
    // value is above the largest possible distance, 3 x 255 x 255 = 195075.
    int best = 0;
    long bestD = 1L << 30;
    for (int i = 0; i < 256; ++i) {
        const long dr = rgb[0] - table[4 * i + 2], dg = rgb[1] - table[4 * i + 1], db = rgb[2] - table[4 * i];
        const long d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return BYTE(best);
}

TEST(ImmBandDib, FullGreyScaleAndThe332Palette)
{
    vlstest::TestDriver drv;
    drv.image(64, 80, kDpi);
    // Neither 6 nor 18 bytes is a multiple of 4, so rows are padded to 8 bytes in 8-bit DIBs and
    // to 20 in 24-bit ones.
    constexpr LONG W = 6, H = 4;

    g_bands.clear();
    Acquired a = acquire_to_file(IMM_PIXEL_GREY, W, H, "", 0, keep_band, IMM_DIB_8BIT);
    ASSERT_EQ(a.rc, 0u);
    ASSERT_EQ(g_bands.size(), 1u);
    {
        // A band DIB has all 256 greys with the pixel as its own index, unlike the halved values
        // and 128 levels of the DIB an image gives.
        Bytes table(1024, 0);
        for (int i = 0; i < 256; ++i)
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = BYTE(i);
        Bytes rows(8 * H, 0);
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x)
                rows[8 * (H - 1 - y) + x] = vlstest::TestDriver::pattern(DWORD(y), DWORD(x));
        const Bytes& d = g_bands[0];
        ASSERT_EQ(d.size(), 40 + table.size() + rows.size());
        EXPECT_EQ(Bytes(d.begin() + 40, d.begin() + 40 + 1024), table);
        EXPECT_EQ(Bytes(d.begin() + 40 + 1024, d.end()), rows);
    }

    g_bands.clear();
    a = acquire_to_file(IMM_PIXEL_RGB, W, H, "", 0, keep_band, IMM_DIB_8BIT);
    ASSERT_EQ(a.rc, 0u);
    ASSERT_EQ(g_bands.size(), 1u);
    {
        // All 256 colours are in this palette, so odd red levels are kept and white is the last
        // entry, not the first.
        const Bytes table = palette_332();
        Bytes rows(8 * H, 0);
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x) {
                BYTE rgb[3];
                for (int c = 0; c < 3; ++c)
                    rgb[c] = vlstest::TestDriver::pattern(DWORD(y), DWORD(3 * x + c));
                rows[8 * (H - 1 - y) + x] = nearest_332(table, rgb);
            }
        const Bytes& d = g_bands[0];
        ASSERT_EQ(d.size(), 40 + table.size() + rows.size());
        EXPECT_EQ(Bytes(d.begin() + 40, d.begin() + 40 + 1024), table);
        EXPECT_EQ(Bytes(d.begin() + 40 + 1024, d.end()), rows);
    }

    // 24 bits: the pixels as they came, blue first
    g_bands.clear();
    a = acquire_to_file(IMM_PIXEL_RGB, W, H, "", 0, keep_band, IMM_DIB_24BIT);
    ASSERT_EQ(a.rc, 0u);
    ASSERT_EQ(g_bands.size(), 1u);
    const Bytes& d = g_bands[0];
    // A 24-bit DIB has no colour table, so the rows start right behind the 40-byte header.
    ASSERT_EQ(d.size(), 40u + 20 * H);
    for (LONG y = 0; y < H; ++y)
        for (LONG i = 0; i < 3 * W; ++i)
            EXPECT_EQ(d[40 + 20 * (H - 1 - y) + i], vlstest::TestDriver::pattern(DWORD(y), DWORD(i / 3 * 3 + 2 - i % 3)));
}

// A page that fails half way (the driver's second read) leaves no file.
TEST(ImmBmpWriter, FailedAcquisitionRemovesTheFile)
{
    vlstest::TempDir dir;
    vlstest::TestDriver drv;
    // The refusal is set for the second read, so the 80 lines are needed: the file must already
    // have been started when the error arrives.
    drv.image(64, 80, kDpi).refuse(SSD_READ, 0x0C790000, {}, 2);
    const std::string path = dir.file("half.bmp");
    const Acquired a = acquire_to_file(IMM_PIXEL_GREY, 16, 80, path);
    EXPECT_NE(a.rc, 0u);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- skew ----

constexpr LONG kPageW = 1240, kPageH = 1754, kPageDpi = 150; // A4 at 150 dpi

Bytes text_page(double degrees) { return vlstest::skewed_text_page(kPageW, kPageH, degrees, 5); }

// The angle of a page, by the detection library itself.
double angle_of(const Bytes& page)
{
    // The library is loaded by its full path from the test's own folder, so the measurement does
    // not depend on the current folder or the search path.
    HMODULE h = LoadLibraryA((vlstest::exe_dir() + "\\skewdete.dll").c_str());
    EXPECT_NE(h, nullptr);
    auto detect = reinterpret_cast<OCRSKEW_DETECT_PROC>(reinterpret_cast<void*>(GetProcAddress(h, "OCRSkew_Detect")));
    // 99 degrees lies far from every angle expected here, so a detection that did not run also
    // fails the caller's check.
    double a = 99;
    if (detect) {
        EXPECT_EQ(detect(page.data(), kPageW, kPageW, kPageH, kPageDpi, &a), SKEW_OK);
    }
    FreeLibrary(h);
    return a;
}

// The skew exports find and load their libraries while they run; the tests compare this folder
// before and after to see that the process's own setting is back.
std::string current_dir()
{
    char d[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof d, d);
    return d;
}

TEST(ImmSkew, TextSkewIsDetectedAndTurnedBack)
{
    const Bytes page = text_page(3.0);
    Bytes out(page.size(), 0);
    const std::string before = current_dir();
    ASSERT_EQ(IMM_TextSkewDetect(out.data(), page.data(), kPageW, kPageW, kPageH, kPageDpi), 0u);
    EXPECT_EQ(current_dir(), before);
    // The result is measured again by the detection library, since a turned page cannot be
    // compared byte for byte. Checking the input as well shows that the measurement really tells 3
    // degrees from 0.
    EXPECT_NEAR(angle_of(out), 0.0, 0.15);
    EXPECT_NEAR(angle_of(page), 3.0, 0.15);

    // the libraries' own refusals come back as they are
    EXPECT_EQ(IMM_TextSkewDetect(out.data(), nullptr, kPageW, kPageW, kPageH, kPageDpi), DWORD(SKEW_ERR_ARGUMENT));
}

TEST(ImmSkew, SlantFindsTheAngleAndStraightensInOneCall)
{
    const Bytes page = text_page(-2.0);
    Bytes out(page.size(), 0);
    // The export takes every address as a DWORD, this one included, which works only where
    // pointers are 32 bits wide.
    double degrees = 0;
    const std::string before = current_dir();
    // destination first, as the export takes them
    ASSERT_EQ(IMM_SkewDetect(DWORD(out.data()), DWORD(page.data()), kPageW, kPageW, kPageH, kPageDpi, DWORD(&degrees)),
              0u);
    EXPECT_EQ(current_dir(), before);
    // The reported angle is the slant of the page as it came in, sign included, and not the turn
    // that corrects it.
    EXPECT_NEAR(degrees, -2.0, 0.15);
    EXPECT_NEAR(angle_of(out), 0.0, 0.15);
}

} // namespace
