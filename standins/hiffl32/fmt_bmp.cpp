// Windows and OS/2 bitmaps: 1, 4, 8, 16, 24 and 32 bits, RLE8 and RLE4,
// bit fields; written uncompressed with a 40-byte header, bottom row first.
#include "hiffl_private.h"

#include <algorithm>
#include <cstring>

namespace hiffl {
namespace {

// Reads and writes BMP files. Both reading paths start in parse_bmp, which checks the headers and
// fills a BmpLayout for the pixel code and an ImageInfo for the caller. From there decode_bmp
// fills a whole raster, while open_bmp hands out a BmpReader that fetches single rows, or falls
// back to decode_bmp for run-length data. Both paths turn uncompressed rows into packed lines
// through convert_row. Writing goes through BmpWriter, where create and begin must come before the
// lines, and finish closes the file.
constexpr DWORD BI_RGB_ = 0, BI_RLE8_ = 1, BI_RLE4_ = 2, BI_BITFIELDS_ = 3;

// Extracts one colour channel from a pixel and scales it to 0..255. For the mask 0x7C00 shift is
// 10 and max is 31.
struct Mask {
    DWORD mask = 0;
    int shift = 0;
    DWORD max = 0;
    void set(DWORD m)
    {
        mask = m;
        shift = 0;
        // A zero mask has no lowest set bit, so the loop below would never end.
        if (!m)
            return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        max = m;
    }
    BYTE get(DWORD px) const
    {
        // A missing channel reads as 0, and this check also keeps max = 0 out of the division.
        if (!mask)
            return 0;
        // 64 bits are needed because a mask may be up to 32 bits wide and the value is multiplied
        // by 255.
        const uint64_t v = (px & mask) >> shift;
        // Adding half of max rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The value
        // cannot exceed max, so the result fits a byte.
        return static_cast<BYTE>((v * 255 + max / 2) / max);
    }
};

bool is_colour(const BYTE* bgr, BYTE v) { return bgr[0] == v && bgr[1] == v && bgr[2] == v; }

// Pixel indices of a compressed bitmap; rows bottom first as stored.
// Encoders may code a row out to its padded size; those pixels are dropped.
LONG unpack_rle(ByteReader& in, bool four, uint64_t w, uint64_t h, std::vector<BYTE>& idx)
{
    // The padded row length in pixels: a width of 9 allows 16 pixels for RLE4 and 12 for RLE8.
    const uint64_t limit = four ? (w + 7) & ~7ull : (w + 3) & ~3ull;
    uint64_t x = 0, y = 0;
    // Tests only x against the image. Callers must have checked y < h, or the write would land
    // past the end of idx.
    auto put = [&](BYTE v) {
        if (x < w)
            idx[static_cast<size_t>(y * w + x)] = v;
        ++x;
    };
    for (;;) {
        // Data may stop without an end-of-bitmap code, provided every row was closed by an
        // end-of-line code.
        if (in.left() < 2)
            return y >= h ? HIFFL_OK : HIFFL_ERR_TRUNCATED;
        const BYTE count = in.u8(), value = in.u8();
        if (count) {
            if (y >= h || x + count > limit)
                return HIFFL_ERR_CORRUPT;
            // An RLE4 run alternates the two nibbles, high one first: count 5 with value 0x12
            // gives 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < count; ++i)
                put(four ? static_cast<BYTE>(i & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            // y may move past the last row here; the run and delta branches reject whatever would
            // then still need a row.
            ++y;
        } else if (value == 1) { // end of bitmap
            return HIFFL_OK;
        } else if (value == 2) { // delta
            if (in.left() < 2)
                return HIFFL_ERR_TRUNCATED;
            const BYTE dx = in.u8(), dy = in.u8();
            // A delta may land exactly on the end of the image, which means row h with x at 0.
            // Pixels it jumps over keep the index 0 that the caller filled in.
            if (x + dx > limit || y + dy > h || (y + dy == h && x + dx > 0))
                return HIFFL_ERR_CORRUPT;
            x += dx;
            y += dy;
        } else { // absolute run, padded to a word
            if (y >= h || x + value > limit)
                return HIFFL_ERR_CORRUPT;
            // Five RLE4 pixels take 3 bytes and are padded to 4. A run has at least 3 pixels here,
            // so the request is never for zero bytes and an empty span means a failure.
            const uint64_t bytes = four ? (value + 1u) / 2 : value;
            auto data = in.take(bytes + (bytes & 1));
            if (data.empty())
                return HIFFL_ERR_TRUNCATED;
            for (unsigned i = 0; i < value; ++i)
                put(four ? static_cast<BYTE>(i & 1 ? data[i / 2] & 15 : data[i / 2] >> 4) : data[i]);
        }
    }
}

} // namespace

namespace {

// What the headers and the colour table say; the pixels are read later.
struct BmpLayout {
    int64_t w = 0, h = 0;
    WORD bits = 0;
    bool topDown = false, rle = false, four = false, bilevel = false, invert = false;
    DWORD offBits = 0;
    // Stored row size including the padding to four bytes.
    uint64_t rowBytes = 0;
    Mask red, green, blue;
};

// head holds the file's first bytes (the whole file when shorter), size is
// the file's size.
LONG parse_bmp(std::span<const BYTE> head, uint64_t size, BmpLayout& L, ImageInfo& out)
{
    ByteReader in(head);
    // A file too short to hold the signature is reported as truncated, not as corrupt.
    if (in.u8() != 'B' || in.u8() != 'M')
        return in.ok() ? HIFFL_ERR_CORRUPT : HIFFL_ERR_TRUNCATED;
    // Skips the stored file size and the reserved fields; the checks below use the real size
    // instead.
    in.skip(8);
    const DWORD offBits = in.u32le();
    const DWORD hdr = in.u32le();
    if (!in.ok())
        return HIFFL_ERR_TRUNCATED;
    // 64 bits wide so that the height -2147483648 can be negated.
    int64_t w, h;
    WORD planes, bits;
    DWORD compression = BI_RGB_, clrUsed = 0, xppm = 0, yppm = 0;
    // The 12-byte header has 16-bit sizes and no compression, resolution or colour count, so the
    // defaults above stand.
    const bool core = hdr == 12;
    if (core) {
        w = in.u16le();
        h = static_cast<int16_t>(in.u16le());
        planes = in.u16le();
        bits = in.u16le();
    } else if (hdr >= 40 && hdr <= 1024) {
        w = static_cast<int32_t>(in.u32le());
        h = static_cast<int32_t>(in.u32le());
        planes = in.u16le();
        bits = in.u16le();
        compression = in.u32le();
        in.skip(4);
        xppm = in.u32le();
        yppm = in.u32le();
        clrUsed = in.u32le();
    } else {
        return HIFFL_ERR_CORRUPT;
    }
    if (!in.ok())
        return HIFFL_ERR_TRUNCATED;
    // A negative height marks rows stored top first.
    const bool topDown = h < 0;
    if (topDown)
        h = -h;
    if (w <= 0 || h == 0 || planes != 1)
        return HIFFL_ERR_CORRUPT;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return HIFFL_ERR_UNSUPPORTED;
    const bool rle = compression == BI_RLE8_ || compression == BI_RLE4_;
    if ((compression == BI_RLE8_ && bits != 8) || (compression == BI_RLE4_ && bits != 4) ||
        (compression == BI_BITFIELDS_ && bits != 16 && bits != 32) || (rle && topDown))
        return HIFFL_ERR_CORRUPT;
    if (compression > BI_BITFIELDS_)
        return HIFFL_ERR_UNSUPPORTED;

    // Colour masks follow a 40-byte header, or sit inside a longer one.
    if (compression == BI_BITFIELDS_) {
        // Either way the masks begin at byte 54, so one seek serves both header kinds.
        in.seek(14 + 40);
        L.red.set(in.u32le());
        L.green.set(in.u32le());
        L.blue.set(in.u32le());
        if (!in.ok())
            return HIFFL_ERR_TRUNCATED;
    } else if (bits == 16) {
        // Five bits per channel; the top bit is ignored.
        L.red.set(0x7C00), L.green.set(0x03E0), L.blue.set(0x001F);
    } else if (bits == 32) {
        L.red.set(0xFF0000), L.green.set(0xFF00), L.blue.set(0xFF);
    }

    // Colour table.
    std::vector<BYTE> table; // blue, green, red per entry
    if (bits <= 8) {
        const DWORD most = 1u << bits;
        // Guards the copy below, which relies on n being at most 256.
        if (clrUsed > most)
            return HIFFL_ERR_CORRUPT;
        // A count of zero means a full table.
        const DWORD n = clrUsed ? clrUsed : most;
        const unsigned entry = core ? 3 : 4;
        const uint64_t start = 14ull + hdr + (compression == BI_BITFIELDS_ && hdr == 40 ? 12 : 0);
        if (!in.seek(start))
            return HIFFL_ERR_TRUNCATED;
        auto raw = in.take(static_cast<uint64_t>(n) * entry);
        if (raw.empty())
            return HIFFL_ERR_TRUNCATED;
        // Always 256 entries, black where the file has none: with 16 colours stored at 8 bits,
        // pixel value 200 comes out black.
        table.assign(3 * 256, 0);
        for (DWORD i = 0; i < n; ++i)
            std::memcpy(&table[3 * i], &raw[i * entry], 3);
    }
    if (offBits < 14 + hdr)
        return HIFFL_ERR_CORRUPT;
    // This must precede the size check below, where size - offBits would otherwise wrap around.
    if (offBits > size)
        return HIFFL_ERR_TRUNCATED;

    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits and take 16 bytes.
    const uint64_t rowBytes = (static_cast<uint64_t>(w) * bits + 31) / 32 * 4;
    // The product cannot wrap: the largest row is just under 2^33 bytes and there are at most 2^31
    // rows. Run-length data is exempt because its stored length is not known in advance.
    if (!rle && rowBytes * static_cast<uint64_t>(h) > size - offBits)
        return rowBytes * static_cast<uint64_t>(h) > kMaxBytes ? HIFFL_ERR_TOO_LARGE : HIFFL_ERR_TRUNCATED;

    // Black-and-white tables give bilevel lines (a set bit white).
    const bool bilevel = bits == 1 && ((is_colour(&table[0], 0) && is_colour(&table[3], 255)) ||
                                       (is_colour(&table[0], 255) && is_colour(&table[3], 0)));
    const LONG fmt = bilevel ? HIFFL_PIXEL_BILEVEL : bits <= 8 ? HIFFL_PIXEL_PALETTE : HIFFL_PIXEL_RGB;
    if (LONG rc = out.set_size(static_cast<uint64_t>(w), static_cast<uint64_t>(h), fmt))
        return rc;
    // The file stores blue first, the palette red first.
    if (fmt == HIFFL_PIXEL_PALETTE)
        for (int i = 0; i < 256; ++i) {
            out.palette[3 * i] = table[3 * i + 2];
            out.palette[3 * i + 1] = table[3 * i + 1];
            out.palette[3 * i + 2] = table[3 * i];
        }
    // Records how the file was laid out; the decoders deliver row 0 as the top row in either case.
    out.order = topDown ? HIFFL_ORDER_TOP_DOWN : HIFFL_ORDER_BOTTOM_UP;
    out.resAnswer = xppm ? HIFFL_OK : HIFFL_NOT_STORED;
    out.xdpi = dpi_from_ppm(xppm);
    // A missing vertical resolution takes the horizontal one.
    out.ydpi = dpi_from_ppm(yppm ? yppm : xppm);
    // Apart from the masks, the layout is filled only once all checks have passed, so use it only
    // after HIFFL_OK.
    L.w = w;
    L.h = h;
    L.bits = bits;
    L.topDown = topDown;
    L.rle = rle;
    L.four = compression == BI_RLE4_;
    L.bilevel = bilevel;
    L.invert = bilevel && table[0] == 255;
    L.offBits = offBits;
    L.rowBytes = rowBytes;
    return HIFFL_OK;
}

// One stored row of an uncompressed bitmap into a packed line.
void convert_row(const BmpLayout& L, const BYTE* src, BYTE* d, size_t stride)
{
    const size_t uw = static_cast<size_t>(L.w);
    switch (L.bits) {
    case 1:
        if (L.bilevel) {
            for (size_t i = 0; i < stride; ++i)
                d[i] = L.invert ? static_cast<BYTE>(~src[i]) : src[i];
            // Clears the bits after the last pixel, which may hold padding or have been set by the
            // inversion. With 3 pixels in the last byte the mask is 0xE0.
            if (uw % 8)
                d[stride - 1] &= static_cast<BYTE>(0xFF << (8 - uw % 8));
        } else {
            // Other two-colour tables get one index byte per pixel, leftmost pixel from the
            // highest bit.
            for (size_t x = 0; x < uw; ++x)
                d[x] = (src[x / 8] >> (7 - x % 8)) & 1;
        }
        break;
    case 4:
        for (size_t x = 0; x < uw; ++x)
            d[x] = x & 1 ? src[x / 2] & 15 : src[x / 2] >> 4;
        break;
    case 8:
        std::memcpy(d, src, uw);
        break;
    case 24:
        for (size_t x = 0; x < uw; ++x) {
            d[3 * x] = src[3 * x + 2];
            d[3 * x + 1] = src[3 * x + 1];
            d[3 * x + 2] = src[3 * x];
        }
        break;
    default: // 16 and 32 through the masks
        for (size_t x = 0; x < uw; ++x) {
            // The top byte is cast before the shift because shifting it as an int would reach the
            // sign bit.
            const DWORD px = L.bits == 16 ? src[2 * x] | (src[2 * x + 1] << 8)
                                          : src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16) |
                                                (static_cast<DWORD>(src[4 * x + 3]) << 24);
            d[3 * x] = L.red.get(px);
            d[3 * x + 1] = L.green.get(px);
            d[3 * x + 2] = L.blue.get(px);
        }
    }
}

// Uncompressed rows are read where they lie, one at a time.
class BmpReader final : public Reader {
public:
    BmpReader(std::unique_ptr<InFile> f, const BmpLayout& L) : file_(std::move(f)), L_(L), buf_(L.rowBytes) {}
    LONG row(LONG y, BYTE* out) override
    {
        // The range check also keeps the row number below from going negative.
        if (y < 0 || y >= info.height)
            return HIFFL_ERR_LINE;
        const uint64_t fileRow = L_.topDown ? y : L_.h - 1 - y;
        if (!file_->read_at(L_.offBits + fileRow * L_.rowBytes, buf_.data(), buf_.size()))
            return HIFFL_ERR_READ;
        convert_row(L_, buf_.data(), out, info.stride);
        return HIFFL_OK;
    }

private:
    std::unique_ptr<InFile> file_;
    BmpLayout L_;
    // One stored row, overwritten by each call to row().
    std::vector<BYTE> buf_;
};

// With the header capped at 1024 bytes, the table ends by 14 + 1024 + 4 * 256 = 2062.
constexpr size_t kHeadBytes = 4096; // headers, masks and the largest colour table

} // namespace

LONG decode_bmp(std::span<const BYTE> file, Raster& out)
{
    BmpLayout L;
    if (LONG rc = parse_bmp(file, file.size(), L, out))
        return rc;
    // Uses the format that parse_bmp has just set in out.
    if (LONG rc = out.allocate(static_cast<uint64_t>(L.w), static_cast<uint64_t>(L.h), out.format))
        return rc;
    const size_t uw = static_cast<size_t>(L.w), uh = static_cast<size_t>(L.h);
    // Maps a stored row to its place in the raster, where row 0 is the top.
    auto dest = [&](size_t fileRow) { return out.row(L.topDown ? fileRow : uh - 1 - fileRow); };
    ByteReader in(file);
    in.seek(L.offBits);

    if (L.rle) {
        std::vector<BYTE> idx;
        try {
            // Zero filled because a run-length bitmap may leave pixels out.
            idx.assign(uw * uh, 0);
        } catch (const std::bad_alloc&) {
            return HIFFL_ERR_NO_MEMORY;
        }
        if (LONG rc = unpack_rle(in, L.four, L.w, L.h, idx))
            return rc;
        for (size_t y = 0; y < uh; ++y)
            std::memcpy(dest(y), &idx[y * uw], uw);
        settle_palette(out);
        return HIFFL_OK;
    }

    for (size_t y = 0; y < uh; ++y) {
        auto src = in.take(L.rowBytes);
        if (src.empty())
            return HIFFL_ERR_TRUNCATED;
        convert_row(L, src.data(), dest(y), out.stride);
    }
    settle_palette(out);
    return HIFFL_OK;
}

// Compressed bitmaps are decoded whole (their rows have no fixed place);
// uncompressed ones line by line.
LONG open_bmp(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out)
{
    std::vector<BYTE> head(static_cast<size_t>(std::min<uint64_t>(file->size(), kHeadBytes)));
    if (!file->read_at(0, head.data(), head.size()))
        return HIFFL_ERR_READ;
    BmpLayout L;
    ImageInfo info;
    // Only the head is in memory, but the real file size is passed so that missing pixel data is
    // found before any row is read.
    if (LONG rc = parse_bmp(head, file->size(), L, info))
        return rc;
    if (L.rle)
        return open_whole(*file, decode_bmp, out);
    settle_palette(info);
    auto r = std::make_unique<BmpReader>(std::move(file), L);
    // row() depends on the height and stride in info, so it must be set before the reader is
    // handed out.
    r->info = std::move(info);
    out = std::move(r);
    return HIFFL_OK;
}

namespace {

void put16(BYTE* p, unsigned v) { p[0] = static_cast<BYTE>(v); p[1] = static_cast<BYTE>(v >> 8); }
void put32(BYTE* p, DWORD v) { put16(p, v & 0xFFFF); put16(p + 2, v >> 16); }
// Rounds to nearest, with an inch as 254 tenths of a millimetre: 300 dpi gives 3000127 / 254 =
// 11811.
DWORD ppm_from_dpi(DWORD dpi) { return static_cast<DWORD>((static_cast<uint64_t>(dpi) * 10000 + 127) / 254); }

class BmpWriter final : public Writer {
public:
    LONG create(const char* path) override { return file_.open(path); }

    LONG begin(const WriteSetup& s) override
    {
        // Only the pointer is kept, so the setup must outlive the last call to line().
        s_ = &s;
        bits_ = s.format == HIFFL_PIXEL_BILEVEL ? 1 : s.format == HIFFL_PIXEL_RGB ? 24 : 8;
        const DWORD colours = bits_ == 1 ? 2 : bits_ == 8 ? 256 : 0;
        const uint64_t rowBytes = (static_cast<uint64_t>(s.width) * bits_ + 31) / 32 * 4;
        // For RGB at 100 x 50 a row takes 300 bytes and the file 54 + 15000 = 15054.
        const uint64_t size = 54 + 4ull * colours + rowBytes * static_cast<uint64_t>(s.height);
        // The size has to fit the header's 32-bit field.
        if (size > 0xFFFFFFFFull)
            return HIFFL_ERR_TOO_LARGE;
        // Zeroed once; line() overwrites the pixel bytes only, so the padding stays zero.
        row_.assign(static_cast<size_t>(rowBytes), 0);
        BYTE h[54] = {'B', 'M'};
        put32(h + 2, static_cast<DWORD>(size));
        put32(h + 10, 54 + 4 * colours);
        put32(h + 14, 40);
        put32(h + 18, static_cast<DWORD>(s.width));
        // A positive height declares bottom-up storage. line() writes rows as they arrive, so the
        // caller must send the bottom row first.
        put32(h + 22, static_cast<DWORD>(s.height));
        put16(h + 26, 1);
        put16(h + 28, bits_);
        put32(h + 34, static_cast<DWORD>(rowBytes * static_cast<uint64_t>(s.height)));
        put32(h + 38, ppm_from_dpi(s.xdpi));
        put32(h + 42, ppm_from_dpi(s.ydpi ? s.ydpi : s.xdpi));
        put32(h + 46, colours);
        put32(h + 50, colours);
        if (!file_.put(h, sizeof h))
            return HIFFL_ERR_WRITE;
        std::vector<BYTE> table(4 * colours, 0);
        for (DWORD i = 0; i < colours; ++i) {
            BYTE r, g, b;
            if (bits_ == 1) {
                // Black, then white, which matches bilevel lines where a set bit is white.
                r = g = b = i ? 255 : 0;
            } else {
                r = s.palette[3 * i], g = s.palette[3 * i + 1], b = s.palette[3 * i + 2];
                // Grey images ignore the palette and get a plain ramp, so each pixel value is its
                // own grey level.
                if (s.format == HIFFL_PIXEL_GREY)
                    r = g = b = static_cast<BYTE>(i);
            }
            table[4 * i] = b, table[4 * i + 1] = g, table[4 * i + 2] = r;
        }
        // RGB images have no table, and then nothing is written here.
        return table.empty() || file_.put(table.data(), table.size()) ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

    LONG line(const BYTE* src) override
    {
        if (bits_ == 24) {
            for (LONG x = 0; x < s_->width; ++x) {
                row_[3 * x] = src[3 * x + 2];
                row_[3 * x + 1] = src[3 * x + 1];
                row_[3 * x + 2] = src[3 * x];
            }
        } else {
            // Bilevel and 8-bit lines already have the file's packing, so only the padding
            // differs.
            std::memcpy(row_.data(), src, s_->stride);
        }
        return file_.put(row_.data(), row_.size()) ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

    LONG finish() override { return file_.close(); }

private:
    OutFile file_;
    const WriteSetup* s_ = nullptr;
    unsigned bits_ = 0;
    std::vector<BYTE> row_;
};

} // namespace

std::unique_ptr<Writer> make_bmp_writer() { return std::make_unique<BmpWriter>(); }

} // namespace hiffl
