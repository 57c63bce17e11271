// TIFF through libtiff: bilevel, grey, palette and RGB read by scanline,
// every other layout through libtiff's RGBA reader; written LZW-compressed.
#include "hiffl_private.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hiffl {
namespace {

// Gives libtiff the moving file position it expects, since InFile is read at explicit offsets. The
// file is not owned and must outlive the TIFF handle.
struct FileCursor {
    InFile* file;
    uint64_t pos = 0;
};

// libtiff's messages would go to a console the callers do not have.
void quiet_libtiff()
{
    // The handlers are global to libtiff, so a static initialiser sets them once, on the first
    // call, even if several threads arrive together.
    static const bool once = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)once;
}

// The same kind of cursor over bytes held elsewhere; the bytes must stay in place until the TIFF
// handle is closed.
struct MemFile {
    std::span<const BYTE> data;
    uint64_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<MemFile*>(h);
    // A seek may leave pos beyond the end, so this test comes before the subtraction below, which
    // would otherwise wrap round.
    if (n <= 0 || m->pos >= m->data.size())
        return 0;
    const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(n), m->data.size() - m->pos);
    std::memcpy(buf, m->data.data() + m->pos, static_cast<size_t>(take));
    m->pos += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<MemFile*>(h);
    // Offsets are unsigned, but a negative one still works through wrap-around: from pos 100, an
    // offset of -20 converted to unsigned gives 80. Positions past the end are accepted here, and
    // mem_read then returns 0.
    uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    m->pos = base + off;
    return m->pos;
}
// Nothing to release: the bytes belong to whoever set up the MemFile.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// A file read whole is in memory already: libtiff reads it in place.
int mem_map(thandle_t h, void** base, toff_t* size)
{
    auto* m = static_cast<MemFile*>(h);
    *base = const_cast<BYTE*>(m->data.data());
    *size = m->data.size();
    // A result of 1 tells libtiff that base and size are valid, so it can take strip data straight
    // from memory.
    return 1;
}
void mem_unmap(thandle_t, void*, toff_t) {}

// libtiff reads a strip file through these, never mapping it: a strip at a
// time is all it holds.
tmsize_t file_read(thandle_t h, void* buf, tmsize_t n)
{
    auto* f = static_cast<FileCursor*>(h);
    if (n <= 0)
        return 0;
    // A short count is passed on as it is; the cursor advances only by what was actually read.
    const size_t got = f->file->read_some(f->pos, buf, static_cast<size_t>(n));
    f->pos += got;
    return static_cast<tmsize_t>(got);
}
tmsize_t file_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t file_seek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<FileCursor*>(h);
    uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->file->size() : 0;
    f->pos = base + off;
    return f->pos;
}
// The InFile is closed by its owner, not by libtiff.
int file_close(thandle_t) { return 0; }
toff_t file_size(thandle_t h) { return static_cast<FileCursor*>(h)->file->size(); }
// Answering 0 means no mapping is available, which leaves libtiff with file_read and file_seek.
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

// TIFFClose frees the handle and calls the close callback, so the cursor behind the handle must
// still exist when a TiffPtr is destroyed.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Lets libtiff convert the entire image to packed 32-bit pixels, then copies red, green and blue
// into the raster and drops alpha.
LONG read_rgba(TIFF* tif, Raster& out, uint32_t w, uint32_t h)
{
    if (LONG rc = out.allocate(w, h, HIFFL_PIXEL_RGB))
        return rc;
    // libtiff writes its reason for a refusal here and expects room for 1024 characters; only the
    // refusal itself is passed on.
    char why[1024];
    if (!TIFFRGBAImageOK(tif, why))
        return HIFFL_ERR_UNSUPPORTED;
    std::vector<uint32_t> px;
    // The intermediate buffer takes four bytes a pixel against the raster's three, so it needs a
    // limit check of its own.
    if (static_cast<uint64_t>(w) * h * 4 > kMaxBytes)
        return HIFFL_ERR_TOO_LARGE;
    px.resize(static_cast<size_t>(w) * h);
    // The top-left orientation makes the first pixel row the top one, matching out.row(0);
    // libtiff's plain RGBA call would put the bottom row first. The final 0 asks it not to stop at
    // the first decoding error.
    if (!TIFFReadRGBAImageOriented(tif, w, h, px.data(), ORIENTATION_TOPLEFT, 0))
        return HIFFL_ERR_CORRUPT;
    for (uint32_t y = 0; y < h; ++y) {
        BYTE* d = out.row(y);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = px[static_cast<size_t>(y) * w + x];
            d[3 * x] = static_cast<BYTE>(TIFFGetR(v));
            d[3 * x + 1] = static_cast<BYTE>(TIFFGetG(v));
            d[3 * x + 2] = static_cast<BYTE>(TIFFGetB(v));
        }
    }
    return HIFFL_OK;
}

} // namespace

namespace {

// The photometric value the file itself stores in its first directory (libtiff
// changes a palette image that lost its colour map into grey); 0xFFFF when
// it cannot be read.
unsigned stored_photometric(InFile& f)
{
    // The header holds two byte-order letters, the number 42 and the 32-bit offset of the first
    // directory.
    BYTE h[8];
    if (!f.read_at(0, h, 8))
        return 0xFFFF;
    const bool le = h[0] == 'I';
    auto u16 = [&](const BYTE* p) { return le ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]; };
    auto u32 = [&](const BYTE* p) {
        // The top byte is widened to DWORD before the shift, because as a signed int a value of
        // 0x80 or more would not fit after moving up 24 bits.
        return le ? p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24)
                  : (static_cast<DWORD>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    };
    if (u16(h + 2) != 42) // BigTIFF and others: not looked at
        return 0xFFFF;
    const DWORD dir = u32(h + 4);
    BYTE n[2];
    if (!f.read_at(dir, n, 2))
        return 0xFFFF;
    const unsigned count = u16(n);
    // Each directory entry is 12 bytes: tag, type, count and value. With a 16-bit entry count the
    // table stays below 786,432 bytes.
    std::vector<BYTE> entries(12u * count);
    // The sum is made in 64 bits so that a directory offset near 4 GiB cannot wrap to the start of
    // the file.
    if (!f.read_at(dir + 2ull, entries.data(), entries.size()))
        return 0xFFFF;
    for (unsigned i = 0; i < count; ++i) {
        const BYTE* e = &entries[12u * i];
        // A SHORT sits at the front of the four-byte value field in either byte order, so offset 8
        // is right for both.
        if (u16(e) == TIFFTAG_PHOTOMETRIC && u16(e + 2) == TIFF_SHORT)
            return u16(e + 8);
    }
    return 0xFFFF;
}

// How scanlines are to be unpacked. An fmt of -1 means that no direct conversion applies and the
// RGBA reader must be used; white marks files in which zero stands for white.
struct TifLayout {
    LONG fmt = -1;
    uint16_t bps = 1, spp = 1;
    bool white = false;
};

void convert_scanline(const TifLayout& L, const BYTE* s, BYTE* d, const ImageInfo& out)
{
    const uint32_t w = static_cast<uint32_t>(out.width);
    switch (L.fmt) {
    case HIFFL_PIXEL_BILEVEL:
        // In the output a set bit is white, so files that store white as zero are inverted.
        for (size_t i = 0; i < out.stride; ++i)
            d[i] = L.white ? static_cast<BYTE>(~s[i]) : s[i];
        // Clears the unused bits of the last byte, which the inversion may have set. Width 10
        // leaves two pixels there, so the mask is 0xFF << 6, cut to 0xC0.
        if (w % 8)
            d[out.stride - 1] &= static_cast<BYTE>(0xFF << (8 - w % 8));
        break;
    case HIFFL_PIXEL_GREY:
        for (uint32_t x = 0; x < w; ++x) {
            // libtiff delivers 16-bit samples in the machine's byte order; keeping the high byte
            // turns 0xABCD into 0xAB.
            const BYTE v = L.bps == 8 ? s[x] : static_cast<BYTE>(reinterpret_cast<const uint16_t*>(s)[x] >> 8);
            d[x] = L.white ? static_cast<BYTE>(255 - v) : v;
        }
        break;
    case HIFFL_PIXEL_PALETTE: {
        // Samples are packed from the high bits down. With 2 bits there are 4 in a byte, so pixel
        // 5 is in byte 1, shifted right by (4 - 1 - 1) * 2 = 4 and masked with 3.
        const unsigned per = 8 / L.bps, mask = (1u << L.bps) - 1;
        for (uint32_t x = 0; x < w; ++x)
            d[x] = static_cast<BYTE>((s[x / per] >> ((per - 1 - x % per) * L.bps)) & mask);
        break;
    }
    default:
        // Steps by the file's samples per pixel but copies three, so extra samples such as alpha
        // are passed over.
        for (uint32_t x = 0; x < w; ++x)
            std::memcpy(d + 3 * x, s + static_cast<size_t>(x) * L.spp, 3);
    }
}

// Scanlines of a strip file as they are asked; libtiff decodes a strip again
// from its start when a line behind the last one is wanted.
class TifReader final : public Reader {
public:
    TifReader(std::unique_ptr<InFile> f) : file_(std::move(f)) { cursor_.file = file_.get(); }
    LONG open()
    {
        // libtiff keeps the address of cursor_, so this object must stay where it is once opened.
        // The "m" turns off memory mapping, and "image" merely names the stream.
        tif_.reset(TIFFClientOpen("image", "rm", &cursor_, file_read, file_write, file_seek, file_close, file_size,
                                  no_map, no_unmap));
        return tif_ ? HIFFL_OK : HIFFL_ERR_CORRUPT;
    }
    TIFF* tiff() const { return tif_.get(); }
    InFile& file() { return *file_; }
    // Must succeed before the first row() call: it sizes the scanline buffer and learns the strip
    // height on which row() bases its restarts.
    LONG begin_lines(const TifLayout& L)
    {
        L_ = L;
        const tmsize_t scan = TIFFScanlineSize(tif_.get());
        if (scan <= 0)
            return HIFFL_ERR_CORRUPT;
        buf_.assign(static_cast<size_t>(scan), 0);
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ROWSPERSTRIP, &rps);
        // Zero would divide by zero in row(). When the tag is absent libtiff's default is the
        // largest 32-bit number, which makes the whole image one strip.
        rowsPerStrip_ = rps ? rps : 1;
        return HIFFL_OK;
    }
    // Codecs cannot skip lines: a line is reached by decoding from its
    // strip's first line, or on from the last line read in the same strip.
    LONG row(LONG y, BYTE* out) override
    {
        if (y < 0 || y >= info.height)
            return HIFFL_ERR_LINE;
        const uint32_t line = static_cast<uint32_t>(y), first = line - line % rowsPerStrip_;
        uint32_t from = next_ > first && next_ <= line ? next_ : first;
        for (; from <= line; ++from)
            if (TIFFReadScanline(tif_.get(), buf_.data(), from, 0) < 0) {
                // The decoder's position is unknown after a failure; 0 is never above a strip's
                // first line, so the next call starts its strip afresh.
                next_ = 0;
                return HIFFL_ERR_CORRUPT;
            }
        next_ = line + 1;
        // Only the requested line is converted; those decoded on the way to it are overwritten in
        // the buffer.
        convert_scanline(L_, buf_.data(), out, info);
        return HIFFL_OK;
    }

private:
    std::unique_ptr<InFile> file_;
    FileCursor cursor_{};
    // Declared after file_ and cursor_ so that it is destroyed before them, since closing the
    // handle may still call back into both.
    TiffPtr tif_;
    TifLayout L_;
    std::vector<BYTE> buf_;
    // next_ is the line after the last one decoded, or 0 when there is no position to go on from.
    uint32_t rowsPerStrip_ = 1, next_ = 0;
};

// Separate planes and the layouts read through libtiff's RGBA reader (tiles
// among them) are decoded whole, from the file in memory.
LONG read_whole(InFile& file, const TifLayout& L, const ImageInfo& info, std::unique_ptr<Reader>& out)
{
    // bytes, mem and tif are declared in this order so that the handle closes first and the bytes
    // go last.
    std::vector<BYTE> bytes;
    if (LONG rc = file.load(bytes))
        return rc;
    MemFile mem{bytes};
    TiffPtr tif(TIFFClientOpen("image", "r", &mem, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                               mem_unmap));
    if (!tif)
        return HIFFL_ERR_CORRUPT;
    TIFF* t = tif.get();
    Raster r;
    // Carries over what open_tif has already gathered, such as resolution and software, before the
    // pixels are allocated.
    static_cast<ImageInfo&>(r) = info;
    const uint32_t w = static_cast<uint32_t>(info.width), h = static_cast<uint32_t>(info.height);
    if (L.fmt < 0) {
        if (LONG rc = read_rgba(t, r, w, h))
            return rc;
    } else {
        if (LONG rc = r.allocate(w, h, L.fmt))
            return rc;
        const tmsize_t scan = TIFFScanlineSize(t);
        if (scan <= 0)
            return HIFFL_ERR_CORRUPT;
        std::vector<BYTE> buf(static_cast<size_t>(scan));
        // Scanlines of a separate-plane file come plane by plane.
        for (uint16_t plane = 0; plane < 3; ++plane)
            for (uint32_t y = 0; y < h; ++y) {
                // Each call yields one colour of one line, one byte a pixel, which goes into every
                // third output byte. Planes 0 to 2 exist because open_tif sends only RGB with at
                // least three samples of 8 bits this way.
                if (TIFFReadScanline(t, buf.data(), y, plane) < 0)
                    return HIFFL_ERR_CORRUPT;
                BYTE* d = r.row(y);
                for (uint32_t x = 0; x < w; ++x)
                    d[3 * x + plane] = buf[x];
            }
    }
    settle_palette(r);
    // From here lines come from the decoded raster; the file bytes and the TIFF handle are
    // released on return.
    out = std::make_unique<RasterReader>(std::move(r));
    return HIFFL_OK;
}

} // namespace

// Opens the directory, validates it and fills an ImageInfo, then picks a path: layouts that
// convert_scanline can handle stay with the TifReader and are decoded on demand, while the rest go
// to read_whole. The caller's out is set only on success.
LONG open_tif(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out)
{
    quiet_libtiff();
    if (file->size() < 8)
        return HIFFL_ERR_TRUNCATED;
    // Taken now because the next statement moves the file into the reader.
    const uint64_t fileSize = file->size();
    auto reader = std::make_unique<TifReader>(std::move(file));
    if (LONG rc = reader->open())
        return rc;
    TIFF* t = reader->tiff();
    ImageInfo info;
    uint32_t w = 0, h = 0;
    // These values stand when a tag is absent; photometric is read without a libtiff default, so
    // it then stays at min-is-white.
    uint16_t bps = 1, spp = 1, photo = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) || !w || !h)
        return HIFFL_ERR_CORRUPT;
    if (w > kMaxSide || h > kMaxSide)
        return HIFFL_ERR_TOO_LARGE;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    // A libtiff build may lack some codecs, so this is asked before any data is decoded.
    if (!TIFFIsCODECConfigured(compression))
        return HIFFL_ERR_UNSUPPORTED;

    // Every strip must lie inside the file.
    if (!TIFFIsTiled(t)) {
        const uint32_t strips = TIFFNumberOfStrips(t);
        for (uint32_t s = 0; s < strips; ++s) {
            const uint64_t off = TIFFGetStrileOffset(t, s), len = TIFFGetStrileByteCount(t, s);
            // Compared by subtraction because off + len could wrap. In a file of 1000 bytes, a
            // strip at 900 may have 100 bytes at most; the first test keeps the difference from
            // going below zero.
            if (off > fileSize || len > fileSize - off)
                return HIFFL_ERR_TRUNCATED;
        }
    }
    // A palette image without a readable colour map cannot be shown.
    if (photo != PHOTOMETRIC_PALETTE && stored_photometric(reader->file()) == PHOTOMETRIC_PALETTE)
        return HIFFL_ERR_CORRUPT;

    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // With no unit the two numbers give only a pixel aspect ratio, so such a file is reported as
    // not storing a resolution.
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && unit != RESUNIT_NONE && std::isfinite(xres) && xres > 0) {
        if (!TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) || !std::isfinite(yres) || yres <= 0)
            yres = xres;
        // Dots per centimetre become dots per inch: 118.11 * 2.54 + 0.5 is about 300.5 and
        // truncates to 300. The cap of 65535 keeps the result within a 16-bit WORD.
        const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        info.xdpi = static_cast<DWORD>(std::min(65535.0, xres * k + 0.5));
        info.ydpi = static_cast<DWORD>(std::min(65535.0, yres * k + 0.5));
        info.resAnswer = HIFFL_OK;
    } else {
        info.resAnswer = HIFFL_NOT_STORED;
    }
    char* soft = nullptr;
    if (TIFFGetField(t, TIFFTAG_SOFTWARE, &soft) && soft) {
        info.software = soft;
        info.softAnswer = HIFFL_OK;
    } else {
        info.softAnswer = HIFFL_NOT_STORED;
    }

    const bool greyish = photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE;
    TifLayout L;
    L.bps = bps;
    L.spp = spp;
    L.white = photo == PHOTOMETRIC_MINISWHITE;
    // Whatever matches none of these cases keeps fmt at -1: tiled files, 4-bit grey, 16-bit RGB
    // and CMYK among them.
    if (!TIFFIsTiled(t) && spp == 1 && greyish && bps == 1)
        L.fmt = HIFFL_PIXEL_BILEVEL;
    else if (!TIFFIsTiled(t) && spp == 1 && greyish && (bps == 8 || bps == 16))
        L.fmt = HIFFL_PIXEL_GREY;
    else if (!TIFFIsTiled(t) && spp == 1 && photo == PHOTOMETRIC_PALETTE && (bps == 1 || bps == 2 || bps == 4 || bps == 8))
        L.fmt = HIFFL_PIXEL_PALETTE;
    else if (!TIFFIsTiled(t) && spp >= 3 && photo == PHOTOMETRIC_RGB && bps == 8)
        L.fmt = HIFFL_PIXEL_RGB;
    // Images bound for the RGBA reader are announced as RGB, the form read_rgba produces. The size
    // has to be set before read_whole, which takes its dimensions from info.
    if (LONG rc = info.set_size(w, h, L.fmt < 0 ? static_cast<LONG>(HIFFL_PIXEL_RGB) : L.fmt))
        return rc;
    if (L.fmt < 0 || (L.fmt == HIFFL_PIXEL_RGB && planar == PLANARCONFIG_SEPARATE))
        return read_whole(reader->file(), L, info, out);

    if (L.fmt == HIFFL_PIXEL_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // libtiff hands back pointers to three arrays of its own, each with 1 << bps entries.
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b))
            return HIFFL_ERR_CORRUPT;
        const unsigned n = 1u << bps;
        // One value above 255 marks the whole map as 16-bit and the high bytes are used, so 0xFF00
        // becomes 255. Otherwise the values are taken as they are; shifting them would turn every
        // colour black.
        bool wide = false; // old writers stored 8-bit values
        for (unsigned i = 0; i < n; ++i)
            wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
        for (unsigned i = 0; i < n; ++i) {
            info.palette[3 * i] = static_cast<BYTE>(wide ? r[i] >> 8 : r[i]);
            info.palette[3 * i + 1] = static_cast<BYTE>(wide ? g[i] >> 8 : g[i]);
            info.palette[3 * i + 2] = static_cast<BYTE>(wide ? b[i] >> 8 : b[i]);
        }
    }
    if (LONG rc = reader->begin_lines(L))
        return rc;
    settle_palette(info);
    // row() takes the height and stride from the reader's own info, so this must be in place
    // before the reader is handed out.
    reader->info = std::move(info);
    out = std::move(reader);
    return HIFFL_OK;
}

namespace {

// Strips of about 64 KiB: the coder starts afresh at every strip, which costs
// time and room when strips hold a line or two.
uint32_t rows_per_strip(size_t stride)
{
    // A stride of 3000 gives 65536 / 3000 = 21 rows. A line longer than 64 KiB gives 0, which is
    // raised to one row below.
    const size_t rows = (64u << 10) / (stride ? stride : 1);
    return static_cast<uint32_t>(rows ? rows : 1);
}

// Writes through libtiff in a fixed order: create, begin, one line call per row from the top, then
// finish. The row counter is never reset, so one object serves one file.
class TifWriter final : public Writer {
public:
    LONG create(const char* path) override
    {
        quiet_libtiff();
        tif_.reset(TIFFOpen(path, "w"));
        return tif_ ? HIFFL_OK : HIFFL_ERR_OPEN;
    }

    LONG begin(const WriteSetup& s) override
    {
        TIFF* t = tif_.get();
        const bool rgb = s.format == HIFFL_PIXEL_RGB;
        // Black and white shares min-is-black with grey, which agrees with the library's rule that
        // a set bit is white.
        const uint16_t photo = s.format == HIFFL_PIXEL_PALETTE ? PHOTOMETRIC_PALETTE
                               : rgb                          ? PHOTOMETRIC_RGB
                                                              : PHOTOMETRIC_MINISBLACK;
        // The tags have to be set before the first scanline, as libtiff lays out its strips from
        // them. The chain stops at the first one refused.
        bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(s.width)) &&
                  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(s.height)) &&
                  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.format == HIFFL_PIXEL_BILEVEL ? 1 : 8) &&
                  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1) &&
                  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo) &&
                  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
                  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip(s.stride));
        // Without a horizontal resolution no tags are written at all; a missing vertical one takes
        // the horizontal value.
        if (ok && s.xdpi)
            ok = TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(s.xdpi)) &&
                 TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(s.ydpi ? s.ydpi : s.xdpi)) &&
                 TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (ok && !s.software.empty())
            ok = TIFFSetField(t, TIFFTAG_SOFTWARE, s.software.c_str());
        if (ok && s.format == HIFFL_PIXEL_PALETTE) {
            std::vector<uint16_t> map(3 * 256);
            // TIFF wants all reds, then greens, then blues, as 16-bit values. Multiplying by 257
            // maps 255 to 65535 and 128 to 32896, whose high byte is 128 again when the file is
            // read back.
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c)
                    map[c * 256 + i] = static_cast<uint16_t>(s.palette[3 * i + c] * 257);
            // libtiff copies the three arrays, so the local vector may go out of scope.
            ok = TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
        }
        row_.assign(s.stride, 0);
        return ok ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

    LONG line(const BYTE* src) override
    {
        std::memcpy(row_.data(), src, row_.size()); // the codec may work in place
        // LZW strips can only be written in sequence, so the line number comes from a counter and
        // not from the caller.
        return TIFFWriteScanline(tif_.get(), row_.data(), y_++, 0) == 1 ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

    LONG finish() override
    {
        // TIFFClose returns nothing, so the remaining data and the directory are flushed first,
        // where a failure can still be reported.
        const bool ok = TIFFFlush(tif_.get()) == 1;
        tif_.reset();
        return ok ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

private:
    TiffPtr tif_;
    std::vector<BYTE> row_;
    uint32_t y_ = 0;
};

} // namespace

std::unique_ptr<Writer> make_tif_writer() { return std::make_unique<TifWriter>(); }

} // namespace hiffl
