// TIFF through libtiff: bilevel, grey, palette and RGB read by scanline,
// every other layout through libtiff's RGBA reader; written LZW-compressed.
#include "hiffl_private.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hiffl {
namespace {

// libtiff's messages would go to a console the callers do not have.
void quiet_libtiff()
{
    static const bool once = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)once;
}

struct MemFile {
    std::span<const BYTE> data;
    uint64_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<MemFile*>(h);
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
    uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    m->pos = base + off;
    return m->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// The file is in memory already: libtiff reads it in place.
int mem_map(thandle_t h, void** base, toff_t* size)
{
    auto* m = static_cast<MemFile*>(h);
    *base = const_cast<BYTE*>(m->data.data());
    *size = m->data.size();
    return 1;
}
void mem_unmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

LONG read_rgba(TIFF* tif, Raster& out, uint32_t w, uint32_t h)
{
    if (LONG rc = out.allocate(w, h, HIFFL_PIXEL_RGB))
        return rc;
    char why[1024];
    if (!TIFFRGBAImageOK(tif, why))
        return HIFFL_ERR_UNSUPPORTED;
    std::vector<uint32_t> px;
    if (static_cast<uint64_t>(w) * h * 4 > kMaxBytes)
        return HIFFL_ERR_TOO_LARGE;
    px.resize(static_cast<size_t>(w) * h);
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

LONG decode_tif(std::span<const BYTE> file, Raster& out)
{
    quiet_libtiff();
    if (file.size() < 8)
        return HIFFL_ERR_TRUNCATED;
    MemFile mem{file};
    TiffPtr tif(TIFFClientOpen("image", "r", &mem, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                               mem_unmap));
    if (!tif)
        return HIFFL_ERR_CORRUPT;
    TIFF* t = tif.get();
    uint32_t w = 0, h = 0;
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
    if (!TIFFIsCODECConfigured(compression))
        return HIFFL_ERR_UNSUPPORTED;

    // Every strip must lie inside the file.
    if (!TIFFIsTiled(t)) {
        const uint32_t strips = TIFFNumberOfStrips(t);
        for (uint32_t s = 0; s < strips; ++s) {
            const uint64_t off = TIFFGetStrileOffset(t, s), len = TIFFGetStrileByteCount(t, s);
            if (off > file.size() || len > file.size() - off)
                return HIFFL_ERR_TRUNCATED;
        }
    }

    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && unit != RESUNIT_NONE && std::isfinite(xres) && xres > 0) {
        if (!TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) || !std::isfinite(yres) || yres <= 0)
            yres = xres;
        const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        out.xdpi = static_cast<DWORD>(std::min(65535.0, xres * k + 0.5));
        out.ydpi = static_cast<DWORD>(std::min(65535.0, yres * k + 0.5));
        out.resAnswer = HIFFL_OK;
    } else {
        out.resAnswer = HIFFL_NOT_STORED;
    }
    char* soft = nullptr;
    if (TIFFGetField(t, TIFFTAG_SOFTWARE, &soft) && soft) {
        out.software = soft;
        out.softAnswer = HIFFL_OK;
    } else {
        out.softAnswer = HIFFL_NOT_STORED;
    }

    const bool greyish = photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE;
    LONG fmt = -1;
    if (!TIFFIsTiled(t) && spp == 1 && greyish && bps == 1)
        fmt = HIFFL_PIXEL_BILEVEL;
    else if (!TIFFIsTiled(t) && spp == 1 && greyish && (bps == 8 || bps == 16))
        fmt = HIFFL_PIXEL_GREY;
    else if (!TIFFIsTiled(t) && spp == 1 && photo == PHOTOMETRIC_PALETTE && (bps == 1 || bps == 2 || bps == 4 || bps == 8))
        fmt = HIFFL_PIXEL_PALETTE;
    else if (!TIFFIsTiled(t) && spp >= 3 && photo == PHOTOMETRIC_RGB && bps == 8)
        fmt = HIFFL_PIXEL_RGB;
    if (fmt < 0)
        return read_rgba(t, out, w, h);

    if (LONG rc = out.allocate(w, h, fmt))
        return rc;
    if (fmt == HIFFL_PIXEL_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b))
            return HIFFL_ERR_CORRUPT;
        const unsigned n = 1u << bps;
        bool wide = false; // old writers stored 8-bit values
        for (unsigned i = 0; i < n; ++i)
            wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
        for (unsigned i = 0; i < n; ++i) {
            out.palette[3 * i] = static_cast<BYTE>(wide ? r[i] >> 8 : r[i]);
            out.palette[3 * i + 1] = static_cast<BYTE>(wide ? g[i] >> 8 : g[i]);
            out.palette[3 * i + 2] = static_cast<BYTE>(wide ? b[i] >> 8 : b[i]);
        }
    }
    const tmsize_t scan = TIFFScanlineSize(t);
    if (scan <= 0)
        return HIFFL_ERR_CORRUPT;
    std::vector<BYTE> buf(static_cast<size_t>(scan));
    const bool separate = fmt == HIFFL_PIXEL_RGB && planar == PLANARCONFIG_SEPARATE;
    const bool white = photo == PHOTOMETRIC_MINISWHITE;
    // Scanlines of a separate-plane file come plane by plane.
    for (uint16_t plane = 0; plane < (separate ? 3 : 1); ++plane) {
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(t, buf.data(), y, plane) < 0)
                return HIFFL_ERR_CORRUPT;
            BYTE* d = out.row(y);
            const BYTE* s = buf.data();
            switch (fmt) {
            case HIFFL_PIXEL_BILEVEL:
                for (size_t i = 0; i < out.stride; ++i)
                    d[i] = white ? static_cast<BYTE>(~s[i]) : s[i];
                if (w % 8)
                    d[out.stride - 1] &= static_cast<BYTE>(0xFF << (8 - w % 8));
                break;
            case HIFFL_PIXEL_GREY:
                for (uint32_t x = 0; x < w; ++x) {
                    const BYTE v = bps == 8 ? s[x] : static_cast<BYTE>(reinterpret_cast<const uint16_t*>(s)[x] >> 8);
                    d[x] = white ? static_cast<BYTE>(255 - v) : v;
                }
                break;
            case HIFFL_PIXEL_PALETTE: {
                const unsigned per = 8 / bps, mask = (1u << bps) - 1;
                for (uint32_t x = 0; x < w; ++x)
                    d[x] = static_cast<BYTE>((s[x / per] >> ((per - 1 - x % per) * bps)) & mask);
                break;
            }
            default:
                if (separate)
                    for (uint32_t x = 0; x < w; ++x)
                        d[3 * x + plane] = s[x];
                else
                    for (uint32_t x = 0; x < w; ++x)
                        std::memcpy(d + 3 * x, s + static_cast<size_t>(x) * spp, 3);
            }
        }
    }
    settle_palette(out);
    return HIFFL_OK;
}

namespace {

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
        const uint16_t photo = s.format == HIFFL_PIXEL_PALETTE ? PHOTOMETRIC_PALETTE
                               : rgb                          ? PHOTOMETRIC_RGB
                                                              : PHOTOMETRIC_MINISBLACK;
        bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(s.width)) &&
                  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(s.height)) &&
                  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.format == HIFFL_PIXEL_BILEVEL ? 1 : 8) &&
                  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1) &&
                  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo) &&
                  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
                  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        if (ok && s.xdpi)
            ok = TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(s.xdpi)) &&
                 TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(s.ydpi ? s.ydpi : s.xdpi)) &&
                 TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (ok && !s.software.empty())
            ok = TIFFSetField(t, TIFFTAG_SOFTWARE, s.software.c_str());
        if (ok && s.format == HIFFL_PIXEL_PALETTE) {
            std::vector<uint16_t> map(3 * 256);
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c)
                    map[c * 256 + i] = static_cast<uint16_t>(s.palette[3 * i + c] * 257);
            ok = TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
        }
        row_.assign(s.stride, 0);
        return ok ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

    LONG line(const BYTE* src) override
    {
        std::memcpy(row_.data(), src, row_.size()); // the codec may work in place
        return TIFFWriteScanline(tif_.get(), row_.data(), y_++, 0) == 1 ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

    LONG finish() override
    {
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
