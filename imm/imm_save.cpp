/* Saving images to files: through the image-file filter library for every
 * format of the table, and the library's own BMP writer, which also writes
 * files while an acquisition is being scanned. */
#include "imm_private.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "hiffl.h"
#include "imm_palette.h"

namespace {

constexpr char kSoftware[] = "Vellomar";
// A finished save counts as disk full only when free space is under this limit and under the byte
// limit below. With 4096-byte clusters, 7 free ones (28672 bytes) fail the save and 8 (32768
// bytes) do not.
constexpr DWORD kMinFreeClusters = 256;
constexpr uint64_t kMinFreeBytes = 32768;
constexpr DWORD kBmpFileHeader = 14;
constexpr DWORD kBmpInfoHeader = 40;

// A directory of that name counts as no file.
bool file_exists(const char* path)
{
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Free space of the path's drive: its letter when it begins with one and a
// colon, else the current drive.
bool drive_space(const char* path, uint64_t* clusters, uint64_t* bytesPerCluster)
{
    char root[] = "?:\\";
    const char* r = nullptr;
    // Setting bit 0x20 folds A-Z onto a-z, so either case of drive letter passes. An empty path
    // fails the letter test, so path[1] is not read past its terminator.
    if (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') {
        root[0] = path[0];
        r = root;
    }
    // With a null root GetDiskFreeSpaceA reports on the current directory's disk. The caller
    // multiplies the two results, which is why they are widened to 64 bits.
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    if (!GetDiskFreeSpaceA(r, &spc, &bps, &freeClusters, &total))
        return false;
    *clusters = freeClusters;
    *bytesPerCluster = uint64_t(spc) * bps;
    return true;
}

// Owns one file handle. Copying is deleted because two owners would close the same handle, and
// close() resets the value so that the destructor does not close it again.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
    void close()
    {
        if (ok())
            CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

// Size of an existing file; false when it cannot be opened.
bool file_size(const char* path, uint64_t* size)
{
    // Sharing both reads and writes lets the open succeed while another handle is writing the
    // file, provided that handle shares reading.
    Handle f(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER s{};
    if (!f.ok() || !GetFileSizeEx(f.h, &s))
        return false;
    *size = uint64_t(s.QuadPart);
    return true;
}

// WriteFile can report success with fewer bytes written than asked for, so the count is compared
// too and a short write is a failure.
bool write_all(HANDLE f, const void* data, DWORD n)
{
    DWORD done = 0;
    return WriteFile(f, data, n, &done, nullptr) && done == n;
}

// Moves the file position by `delta`; false when it would leave the file's
// start or the position is not the expected one.
bool seek_by(HANDLE f, int64_t delta, uint64_t expected)
{
    LARGE_INTEGER d, now;
    d.QuadPart = delta;
    return SetFilePointerEx(f, d, &now, FILE_CURRENT) && uint64_t(now.QuadPart) == expected;
}

// Resolution of the file in dots per inch: the given one, else the image's.
DWORD resolution_of(const IMM_MANAGER* m, const IMM_IMAGE* image, DWORD given)
{
    // A zero resolution means "not given". Acquisitions then take the manager's horizontal value,
    // and other images are asked through their lock. Zero comes back when nothing is known.
    if (given)
        return given;
    if (image->bandFlag)
        return m ? m->xResolution : 0;
    LONG dpm = 0;
    if (!image->lock || HILIMG_Attribute(image->lock, HIL_ATTR_RESOLUTION, 1, 0, &dpm) != HIL_OK || dpm <= 0)
        return 0;
    // The attribute is in dots per metre; this converts with rounding to the nearest: 11811 * 254
    // + 5000 = 3004994, and / 10000 gives 300 dpi.
    return DWORD((uint64_t(dpm) * 254 + 5000) / 10000);
}

// Bit offset of a black-and-white image's lines in their first byte.
DWORD bit_offset_of(const IMM_IMAGE* image)
{
    // The image's rectangle may begin inside a byte: a left edge of 13 puts the first pixel at bit
    // 5 of its byte. Acquired lines, and images without a lock, are taken to start at bit 0.
    if (image->bandFlag || !image->lock)
        return 0;
    LONG rect[4] = {};
    if (HILIMG_Attribute(image->lock, HIL_ATTR_RECT, 0, 0, rect) != HIL_OK || rect[0] <= 0)
        return 0;
    return DWORD(rect[0]) % 8;
}

// Lines of the image being written: in place by number, or an acquisition's
// next line (those come only in order).
class LineSource {
public:
    explicit LineSource(IMM_IMAGE* image) : image_(image)
    {
        imm_image_size(image, &width_, &height_);
    }
    DWORD width() const { return width_; }
    DWORD height() const { return height_; }
    // During an acquisition y plays no part: each call takes the next line, so a caller must ask
    // once per row, from the top down. The error is written only when null is returned, and the
    // acquisition's own error is preferred to the general one.
    const BYTE* get(DWORD y, DWORD fid, OSU_ERROR_WORD* error) const
    {
        OSU_ERROR_WORD e = 0;
        const BYTE* line = nullptr;
        if (image_->bandFlag)
            line = imm_acquire_next_line(image_, &e);
        else if (y < height_)
            line = imm_image_line(image_, y);
        if (!line)
            *error = e ? e : imm_error(fid, IMM_ERR_NO_LINE);
        return line;
    }

private:
    IMM_IMAGE* image_;
    DWORD width_ = 0, height_ = 0;
};

// A text line (one byte a pixel, non-zero = white) packed a bit a pixel.
void pack_text(BYTE* dst, const BYTE* src, DWORD width)
{
    // The loop only sets bits, so the bytes must start at zero. The leftmost pixel is the highest
    // bit: a white pixel at x = 10 sets 0x20 in byte 1.
    std::memset(dst, 0, (width + 7) / 8);
    for (DWORD x = 0; x < width; ++x)
        if (src[x])
            dst[x >> 3] |= BYTE(0x80 >> (x & 7));
}

// The rows of a line order: top first, bottom first, or four interlace passes.
template <class F>
bool for_each_row(LONG order, DWORD height, F&& f)
{
    if (order == HIFFL_ORDER_INTERLACED) {
        // Together the passes visit each row once. For a height of 10 they give 0 8, then 4, then
        // 2 6, then 1 3 5 7 9. A pass that starts beyond a small height simply does nothing.
        static constexpr DWORD start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (DWORD y = start[p]; y < height; y += step[p])
                if (!f(y))
                    return false;
        return true;
    }
    // An order that is neither interlaced nor bottom-up is treated as top-down. The walk ends at
    // the first row for which f returns false, and that false is passed on to the caller.
    for (DWORD i = 0; i < height; ++i)
        if (!f(order == HIFFL_ORDER_BOTTOM_UP ? height - 1 - i : i))
            return false;
    return true;
}

// A format that lacks an attribute, or does not store it, is no reason to fail a save; other codes
// are errors.
bool attribute_ok(LONG rc) { return rc == HIFFL_OK || rc == HIFFL_NO_ATTRIBUTE || rc == HIFFL_NOT_STORED; }

// How pixels are stored when the format lacks their own type but takes a palette: grey bytes
// become indices into a grey ramp, and RGB is reduced to one 3-3-2 index a pixel.
enum class Fallback { none, greyRamp, palette332 };

// The 3-3-2 buffer comes from HILCNV_Create332 and so must go back through its matching free
// function, not through delete.
struct Free332 {
    void operator()(BYTE* p) const { HILCNV_Free332(p); }
};

// Removes a file written by a save that failed, unless it was there before.
void remove_new_file(const char* path, bool existed)
{
    if (!existed)
        DeleteFileA(path);
}

// Checks and allocations come before the file is opened, so a refused request leaves the disk
// untouched. After the open, the steps share one result that holds the first error, and the file
// is closed whatever happened.
OSU_ERROR_WORD save_through_filter(const char* path, DWORD row, IMM_MANAGER* m, IMM_IMAGE* image, DWORD resolution)
{
    constexpr DWORD fid = IMM_FID_SAVE_FILTER;
    const LineSource lines(image);
    const DWORD width = lines.width(), height = lines.height();
    if (!width || !height)
        return imm_error(fid, IMM_ERR_NO_IMAGE);
    const DWORD dpi = resolution_of(m, image, resolution);

    const IMM_FORMAT_ENTRY* entry = imm_format_entry(row);
    if (!entry)
        return imm_error(fid, IMM_ERR_UNKNOWN_FORMAT, 0);
    // A row without a module leaves the choice to the path, whose name is looked up in the table.
    // Landing on row 0, or on another row without a module, is an error.
    if (!entry->module) {
        entry = imm_format_entry(imm_format_row_of_path(path));
        if (!entry || entry == imm_format_entry(0))
            return imm_error(fid, IMM_ERR_UNKNOWN_FORMAT, 1);
        if (!entry->module)
            return imm_error(fid, IMM_ERR_UNKNOWN_FORMAT, 2);
    }

    // Text pages are kept as 8-bit lines and written black and white.
    const DWORD type = image->pixelType;
    const bool text = (m && m->text) || type == IMM_PIXEL_TEXT;
    const DWORD written = text ? DWORD(IMM_PIXEL_BILEVEL) : type;
    if (written >= 10)
        return imm_error(fid, IMM_ERR_PIXEL_TYPE);
    Fallback fallback = Fallback::none;
    // The palette is used only when the format does not take the written type directly.
    // Black-and-white pages have no palette form here, so they are refused in this branch.
    if ((written > IMM_PIXEL_RGB || !entry->flags[written]) && entry->flags[IMM_PIXEL_PALETTE]) {
        if (written == IMM_PIXEL_GREY)
            fallback = Fallback::greyRamp;
        else if (written == IMM_PIXEL_RGB)
            fallback = Fallback::palette332;
        else
            return imm_error(fid, IMM_ERR_FORMAT_PIXEL_TYPE);
    }

    HIFFL_IMAGE rec{};
    rec.module = entry->module;
    rec.width = LONG(width);
    rec.height = LONG(height);
    rec.option = entry->flags[IMM_FORMAT_FLAG_OPTION];
    switch (written) {
    case IMM_PIXEL_BILEVEL:
        rec.pixelFormat = HIFFL_PIXEL_BILEVEL;
        rec.bitsPerSample = 1;
        break;
    case IMM_PIXEL_GREY:
    case IMM_PIXEL_RGB:
        rec.pixelFormat = fallback != Fallback::none ? HIFFL_PIXEL_PALETTE
                          : written == IMM_PIXEL_GREY ? HIFFL_PIXEL_GREY
                                                      : HIFFL_PIXEL_RGB;
        rec.bitsPerSample = 8;
        break;
    default:
        return imm_error(fid, IMM_ERR_PIXEL_TYPE);
    }

    std::unique_ptr<BYTE[]> bw;
    std::unique_ptr<BYTE, Free332> p332;
    if (written == IMM_PIXEL_BILEVEL) {
        // One byte a pixel is more than the (width + 7) / 8 bytes a packed line needs, and at
        // least one byte even for a width of 1.
        bw.reset(new (std::nothrow) BYTE[width]);
        if (!bw)
            return imm_error(fid, IMM_ERR_NO_MEMORY);
    }
    if (fallback == Fallback::palette332) {
        p332.reset(HILCNV_Create332(LONG(width)));
        if (!p332)
            return imm_error(fid, IMM_ERR_NO_MEMORY);
    }

    // This must be asked before the open for writing, which may itself create the file; afterwards
    // a failed save could not tell its own file from an older one.
    const bool existed = file_exists(path);
    OSU_ERROR_WORD result = 0;
    // Records the first library error and tells whether the save is still good. Later errors do
    // not replace it, and a later success still returns false once an error is held.
    auto fail = [&](LONG rc) {
        if (!result && rc)
            result = imm_hil_error(fid, rc);
        return result == 0;
    };

    if (!fail(HIFFL_Open(&rec, path, HIFFL_OPEN_WRITE))) {
        remove_new_file(path, existed);
        return result;
    }
    bool ok = true;
    if (std::strcmp(entry->module, HIFFL_MODULE_BMP) == 0)
        ok = fail(HIFFL_Attribute(&rec, HIFFL_ATTR_BMP_HEADER, 16, 0, nullptr));
    if (ok && fallback != Fallback::none) {
        IMM_PALETTE ramp{};
        // Entry i is the grey (i, i, i), so a grey byte already is its own palette index and the
        // row loop can write grey lines unconverted.
        for (int i = 0; i < 256; ++i)
            ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = BYTE(i);
        IMM_PALETTE p = fallback == Fallback::greyRamp ? ramp : kImmPalette332;
        ok = fail(HIFFL_Attribute(&rec, HIFFL_ATTR_PALETTE, 0, 0, p.data()));
    }
    // For attributes a format may do without: a "no such attribute" or "not stored" answer passes,
    // while another error is recorded and stops the save.
    auto optional = [&](LONG attribute, LONG index, LONG value, void* data) {
        const LONG rc = HIFFL_Attribute(&rec, attribute, index, value, data);
        return attribute_ok(rc) || fail(rc);
    };
    DWORD dpiValue = dpi;
    ok = ok && optional(HIFFL_ATTR_RESOLUTION, 1, 0, &dpiValue) && optional(HIFFL_ATTR_RESOLUTION, 2, 0, &dpiValue) &&
         optional(HIFFL_ATTR_SOFTWARE, 0, 0, const_cast<char*>(kSoftware));
    if (ok && written == IMM_PIXEL_BILEVEL)
        ok = optional(HIFFL_ATTR_OPTION, 0, 0, nullptr);

    if (ok) {
        // A text page whose lines already hold one bit a pixel must not be packed again; it goes
        // the way of other black-and-white images, with its bit offset.
        const bool packText = text && type != IMM_PIXEL_BILEVEL;
        const DWORD offset = packText ? 0 : bit_offset_of(image);
        // The record was zeroed and nothing here sets lineOrder, so the order is whatever the
        // library put there. It has to be read after the open.
        ok = for_each_row(rec.lineOrder, height, [&](DWORD y) {
            OSU_ERROR_WORD e = 0;
            const BYTE* line = lines.get(y, fid, &e);
            if (!line) {
                // This is already an error word, not a library code, so it is stored directly and
                // does not go through fail().
                result = e;
                return false;
            }
            const BYTE* out = line;
            if (packText) {
                pack_text(bw.get(), line, width);
                out = bw.get();
            } else if (written == IMM_PIXEL_BILEVEL && offset) {
                // Shifts the line so that its first pixel lands on the top bit of the first byte.
                // With offset 0 the image's own line is written without a copy.
                HILCNV_CopyBits(bw.get(), line, LONG(width), LONG(offset));
                out = bw.get();
            } else if (fallback == Fallback::palette332) {
                HILCNV_RgbTo332Line(p332.get(), line, LONG(width));
                out = p332.get();
            }
            return fail(HIFFL_WriteLine(&rec, out, 1));
        });
    }
    // Closing also runs after a failed row. Its own error counts only if none came before, and it
    // must precede the size check and any deletion below.
    fail(HIFFL_Close(&rec));

    if (!result) {
        uint64_t clusters = 0, perCluster = 0;
        // Even when each write reported success, a nearly full drive or an empty file is taken as
        // a sign that the data did not fit. A drive whose space cannot be read is not held against
        // the save.
        if (drive_space(path, &clusters, &perCluster) && clusters < kMinFreeClusters &&
            clusters * perCluster < kMinFreeBytes)
            result = imm_error(fid, IMM_ERR_DISK_FULL, 0);
        uint64_t size = 0;
        if (!result && file_size(path, &size) && size == 0)
            result = imm_error(fid, IMM_ERR_DISK_FULL, 1);
    }
    if (result)
        remove_new_file(path, existed);
    return result;
}

// The BMP writer's row for one image line.
void bmp_row(BYTE* row, const BYTE* line, DWORD width, DWORD type, bool packText, DWORD offset)
{
    // Only the pixel bytes of the row are filled; the padding up to the 4-byte boundary is left as
    // the caller set it.
    if (packText) {
        pack_text(row, line, width);
    } else if (type == IMM_PIXEL_BILEVEL) {
        if (offset)
            HILCNV_CopyBits(row, line, LONG(width), LONG(offset));
        else
            std::memcpy(row, line, (width + 7) / 8);
    } else if (type == IMM_PIXEL_RGB) {
        // BMP stores a pixel as blue, green, red, so the first and third bytes change places.
        for (DWORD x = 0; x < width; ++x) {
            row[3 * x] = line[3 * x + 2];
            row[3 * x + 1] = line[3 * x + 1];
            row[3 * x + 2] = line[3 * x];
        }
    } else {
        std::memcpy(row, line, width);
    }
}

#pragma pack(push, 1)
// Written to the file byte for byte, hence the packing: with default alignment two bytes would be
// inserted after magic and the structure would take 16 bytes.
struct BMP_FILE_HEADER {
    char magic[2];
    DWORD size;
    WORD reserved1, reserved2;
    DWORD offset;
};
#pragma pack(pop)
static_assert(sizeof(BMP_FILE_HEADER) == kBmpFileHeader, "the BMP file header is 14 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == kBmpInfoHeader, "the information header is 40 bytes");

} // namespace

// The manager may be null: it is consulted only for its text flag and, during an acquisition, for
// the resolution. A resolution of 0 means the image's own.
OSU_ERROR_WORD IMM_SaveFile(const char* path, DWORD row, IMM_MANAGER* m, IMM_IMAGE* image, DWORD resolution)
{
    if (!path || !*path || !image)
        return imm_error(IMM_FID_SAVE_FILTER, IMM_ERR_BAD_ARGUMENT);
    return save_through_filter(path, row, m, image, resolution);
}

// Takes the same parameters as IMM_SaveFile but ignores the format row. Unlike the filter path it
// deletes an existing file before writing, so a failure after that point leaves neither the old
// file nor the new one.
OSU_ERROR_WORD imm_write_bmp(const char* path, DWORD, IMM_MANAGER* m, IMM_IMAGE* image, DWORD resolution)
{
    constexpr DWORD fid = IMM_FID_BMP_WRITER;
    if (!path || !*path || !image)
        return imm_error(fid, IMM_ERR_BAD_ARGUMENT);
    const DWORD type = image->pixelType;
    const bool text = (m && m->text) || type == IMM_PIXEL_TEXT;
    const DWORD written = text ? DWORD(IMM_PIXEL_BILEVEL) : type;
    DWORD bits = 0;
    switch (written) {
    case IMM_PIXEL_BILEVEL: bits = 1; break;
    case IMM_PIXEL_GREY: bits = 8; break;
    case IMM_PIXEL_RGB: bits = 24; break;
    default: return imm_error(fid, IMM_ERR_PIXEL_TYPE);
    }
    const LineSource lines(image);
    const DWORD width = lines.width(), height = lines.height();
    if (!width || !height)
        return imm_error(fid, IMM_ERR_NO_IMAGE);
    const DWORD colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    // Rows are padded to 4 bytes. A black-and-white image 100 pixels wide and 50 high has rows of
    // (100 + 31) / 32 * 4 = 16 bytes, headers of 14 + 40 + 8 = 62, and a file of 862.
    const uint64_t rowSize = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t headers = kBmpFileHeader + kBmpInfoHeader + 4 * colours;
    const uint64_t fileSize = uint64_t(height) * rowSize + headers;
    // the file header holds the size in 32 bits and rows are written by seeks
    if (fileSize > 0xFFFFFFFFu || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return imm_error(fid, IMM_ERR_TOO_LARGE);

    // Room for the file, counting the one it replaces; the old file is kept
    // when there is none.
    const bool existed = file_exists(path);
    uint64_t oldSize = 0;
    if (existed && !file_size(path, &oldSize))
        return imm_error(fid, IMM_ERR_FILE_ACCESS);
    // Only the growth has to fit, since the old file's space is released first: replacing 1000
    // bytes by 5000 needs more than 4000 free. A new file that is no larger skips the check.
    if (oldSize < fileSize) {
        uint64_t clusters = 0, perCluster = 0;
        if (!drive_space(path, &clusters, &perCluster) || fileSize - oldSize >= clusters * perCluster)
            return imm_error(fid, IMM_ERR_DISK_FULL);
    }
    if (existed && !DeleteFileA(path))
        return imm_error(fid, IMM_ERR_WRITE, 0);

    OSU_ERROR_WORD result = 0;
    {
        // Opened without sharing, so the handle must be closed before the DeleteFileA below can
        // work; the enclosing block ends its life in time.
        Handle f(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
        if (!f.ok())
            return imm_error(fid, IMM_ERR_WRITE, 1);
        auto run = [&]() -> OSU_ERROR_WORD {
            BMP_FILE_HEADER fh{{'B', 'M'}, DWORD(fileSize), 0, 0, DWORD(headers)};
            if (!write_all(f.h, &fh, sizeof fh))
                return imm_error(fid, IMM_ERR_WRITE, 2);
            // Dots per inch to dots per metre: 300 * 10000 / 254 = 11811. The cap keeps the value
            // within the header's signed field.
            const uint64_t dpm = std::min<uint64_t>(uint64_t(resolution_of(m, image, resolution)) * 10000 / 254,
                                                    0x7FFFFFFF);
            BITMAPINFOHEADER ih{};
            ih.biSize = kBmpInfoHeader;
            ih.biWidth = LONG(width);
            ih.biHeight = LONG(height);
            ih.biPlanes = 1;
            ih.biBitCount = WORD(bits);
            ih.biCompression = BI_RGB;
            ih.biXPelsPerMeter = ih.biYPelsPerMeter = LONG(dpm);
            ih.biClrUsed = ih.biClrImportant = colours;
            if (!write_all(f.h, &ih, sizeof ih))
                return imm_error(fid, IMM_ERR_WRITE, 3);
            if (colours) {
                RGBQUAD table[256] = {};
                // Index 0 stays black from the zeroed table and index 1 is white, which matches
                // pack_text, where a set bit is a white pixel.
                if (colours == 2)
                    table[1] = RGBQUAD{255, 255, 255, 0};
                else
                    for (DWORD i = 0; i < 256; ++i)
                        table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
                if (!write_all(f.h, table, 4 * colours))
                    return imm_error(fid, IMM_ERR_WRITE, 4);
            }
            // Zeroed once, so the padding bytes that bmp_row does not fill are written as zeros
            // and not as stray memory.
            std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[size_t(rowSize)]());
            if (!row)
                return imm_error(fid, IMM_ERR_NO_MEMORY);
            // rows go to the file bottom row first: start at the last row's
            // place and step back one row after each
            uint64_t at = fileSize - rowSize;
            // The position is just after the headers here. In the 862-byte example, 62 + 49 * 16 =
            // 846 = 862 - 16. Writing there first extends the file to its full size at once.
            if (!seek_by(f.h, int64_t(height - 1) * int64_t(rowSize), at))
                return imm_error(fid, IMM_ERR_WRITE, 5);
            const bool packText = text && type != IMM_PIXEL_BILEVEL;
            const DWORD offset = packText ? 0 : bit_offset_of(image);
            // Image lines are asked for from the top down, and the seeks do the reversing. That is
            // what lets an acquisition, which yields its lines only in order, be written without
            // holding the whole page.
            for (DWORD y = 0; y < height; ++y) {
                OSU_ERROR_WORD e = 0;
                const BYTE* line = lines.get(y, fid, &e);
                if (!line)
                    return e;
                bmp_row(row.get(), line, width, written, packText, offset);
                if (!write_all(f.h, row.get(), DWORD(rowSize)))
                    return imm_error(fid, IMM_ERR_WRITE, 5);
                // never in front of the file: after the bottom row no seek
                if (y + 1 < height) {
                    at -= rowSize;
                    // The write moved the position one row forward, so reaching the row before
                    // takes two rows back: from 862, minus 32 is 830, which is 846 - 16.
                    if (!seek_by(f.h, -2 * int64_t(rowSize), at))
                        return imm_error(fid, IMM_ERR_WRITE, 5);
                }
            }
            return 0;
        };
        result = run();
    }
    if (result)
        DeleteFileA(path);
    return result;
}

// The block must really be an IMM_SAVE_BLOCK, as it is reinterpreted without a check. An empty
// path and one too long for the buffer give the same write error.
OSU_ERROR_WORD imm_msg_save_file(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_SAVE_BLOCK*>(block);
    IMM_IMAGE* image = b->head.image;
    if (!image)
        return imm_error(IMM_FID_SAVE, IMM_ERR_NO_IMAGE);
    // the field may be unterminated; a path must fit our buffer whole
    const size_t n = strnlen(b->path, sizeof b->path);
    if (n == 0 || n >= IMM_PATH_MAX)
        return imm_error(IMM_FID_SAVE, IMM_ERR_WRITE, 1);
    char path[IMM_PATH_MAX];
    std::memcpy(path, b->path, n);
    // strnlen stops at the end of the field and n is below IMM_PATH_MAX, so the terminator always
    // has its place in the buffer.
    path[n] = 0;
    return IMM_SaveFile(path, b->formatRow, m, image, image->resolution);
}
