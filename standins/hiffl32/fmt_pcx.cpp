// PC Paintbrush: 1 to 8 bits in up to four planes, run-length coded;
// written as version 5 with the 256-colour table at the end.
#include "hiffl_private.h"

#include <algorithm>
#include <cstring>

namespace hiffl {

LONG decode_pcx(std::span<const BYTE> file, Raster& out)
{
    ByteReader in(file);
    auto head = in.take(128);
    if (head.empty())
        return HIFFL_ERR_TRUNCATED;
    auto u16 = [&](size_t at) { return static_cast<unsigned>(head[at] | (head[at + 1] << 8)); };
    const unsigned version = head[1], encoding = head[2], bpp = head[3], planes = head[65];
    if (head[0] != 0x0A || version > 5 || encoding > 1)
        return HIFFL_ERR_CORRUPT;
    const unsigned xmin = u16(4), ymin = u16(6), xmax = u16(8), ymax = u16(10);
    if (xmax < xmin || ymax < ymin)
        return HIFFL_ERR_CORRUPT;
    const uint64_t w = xmax - xmin + 1ull, h = ymax - ymin + 1ull, bpl = u16(66);
    const bool bilevel = bpp == 1 && planes == 1;
    LONG fmt;
    if (bilevel)
        fmt = HIFFL_PIXEL_BILEVEL;
    else if ((bpp == 1 && planes <= 4) || ((bpp == 2 || bpp == 4 || bpp == 8) && planes == 1))
        fmt = HIFFL_PIXEL_PALETTE;
    else if (bpp == 8 && (planes == 3 || planes == 4))
        fmt = HIFFL_PIXEL_RGB;
    else
        return planes == 0 || bpp == 0 ? HIFFL_ERR_CORRUPT : HIFFL_ERR_UNSUPPORTED;
    if (bpl < (w * bpp + 7) / 8)
        return HIFFL_ERR_CORRUPT;
    if (LONG rc = out.allocate(w, h, fmt))
        return rc;
    const unsigned hdpi = u16(12), vdpi = u16(14);
    out.resAnswer = hdpi ? HIFFL_OK : HIFFL_NOT_STORED;
    out.xdpi = hdpi;
    out.ydpi = vdpi ? vdpi : hdpi;

    if (fmt == HIFFL_PIXEL_PALETTE && bpp != 8)
        std::memcpy(out.palette.data(), &head[16], 48);

    // The run-length stream covers every plane of every line; a run may cross
    // from one line into the next but not past the image.
    const uint64_t lineBytes = bpl * planes;
    if (lineBytes * h > kMaxBytes)
        return HIFFL_ERR_TOO_LARGE;
    std::vector<BYTE> raw(static_cast<size_t>(lineBytes * h));
    size_t n = 0;
    while (n < raw.size()) {
        if (!in.left())
            return HIFFL_ERR_TRUNCATED;
        BYTE b = in.u8();
        size_t count = 1;
        if (encoding == 1 && (b & 0xC0) == 0xC0) {
            count = b & 0x3F;
            if (!in.left())
                return HIFFL_ERR_TRUNCATED;
            b = in.u8();
            if (count > raw.size() - n)
                return HIFFL_ERR_CORRUPT;
        }
        std::memset(&raw[n], b, count);
        n += count;
    }

    // 256 colours follow the 0x0C marker after the data; files before
    // version 5 may have none and are grey.
    if (fmt == HIFFL_PIXEL_PALETTE && bpp == 8) {
        if (in.left() < 769 && version == 5)
            return HIFFL_ERR_TRUNCATED;
        if (in.left() >= 769 && file[file.size() - 769] == 0x0C)
            std::memcpy(out.palette.data(), &file[file.size() - 768], 768);
        else if (version == 5)
            return HIFFL_ERR_CORRUPT;
        else
            for (int i = 0; i < 256; ++i)
                std::memset(&out.palette[3 * i], i, 3);
    }

    const bool invert = bilevel && head[16] == 255 && head[17] == 255 && head[18] == 255 && head[19] == 0 &&
                        head[20] == 0 && head[21] == 0;
    const size_t uw = static_cast<size_t>(w);
    for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
        const BYTE* src = &raw[y * static_cast<size_t>(lineBytes)];
        BYTE* d = out.row(y);
        if (bilevel) {
            for (size_t i = 0; i < out.stride; ++i)
                d[i] = invert ? static_cast<BYTE>(~src[i]) : src[i];
            if (uw % 8)
                d[out.stride - 1] &= static_cast<BYTE>(0xFF << (8 - uw % 8));
        } else if (fmt == HIFFL_PIXEL_RGB) {
            for (size_t x = 0; x < uw; ++x)
                for (size_t p = 0; p < 3; ++p)
                    d[3 * x + p] = src[p * bpl + x];
        } else if (bpp == 8) {
            std::memcpy(d, src, uw);
        } else if (planes == 1) { // 2 or 4 bits packed
            const unsigned per = 8 / bpp, mask = (1u << bpp) - 1;
            for (size_t x = 0; x < uw; ++x)
                d[x] = static_cast<BYTE>((src[x / per] >> ((per - 1 - x % per) * bpp)) & mask);
        } else { // one bit in each plane
            for (size_t x = 0; x < uw; ++x) {
                BYTE v = 0;
                for (size_t p = 0; p < planes; ++p)
                    v |= static_cast<BYTE>(((src[p * bpl + x / 8] >> (7 - x % 8)) & 1) << p);
                d[x] = v;
            }
        }
    }
    settle_palette(out);
    return HIFFL_OK;
}

namespace {

class PcxWriter final : public Writer {
public:
    LONG create(const char* path) override { return file_.open(path); }

    LONG begin(const WriteSetup& s) override
    {
        s_ = &s;
        if (s.width > 0xFFFF || s.height > 0xFFFF)
            return HIFFL_ERR_TOO_LARGE;
        const bool bilevel = s.format == HIFFL_PIXEL_BILEVEL;
        planes_ = s.format == HIFFL_PIXEL_RGB ? 3 : 1;
        const size_t need = bilevel ? (s.width + 7) / 8 : s.width;
        bpl_ = need + (need & 1);
        BYTE h[128] = {0x0A, 5, 1, static_cast<BYTE>(bilevel ? 1 : 8)};
        auto put16 = [&](size_t at, DWORD v) {
            v = std::min<DWORD>(v, 0xFFFF);
            h[at] = static_cast<BYTE>(v);
            h[at + 1] = static_cast<BYTE>(v >> 8);
        };
        put16(8, s.width - 1);
        put16(10, s.height - 1);
        put16(12, s.xdpi);
        put16(14, s.ydpi ? s.ydpi : s.xdpi);
        if (bilevel)
            std::memset(h + 19, 255, 3); // entry 1 white
        h[65] = static_cast<BYTE>(planes_);
        put16(66, static_cast<DWORD>(bpl_));
        put16(68, s.format == HIFFL_PIXEL_GREY ? 2 : 1);
        plane_.assign(bpl_, 0);
        packed_.reserve(2 * bpl_);
        return file_.put(h, sizeof h) ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

    LONG line(const BYTE* src) override
    {
        for (size_t p = 0; p < planes_; ++p) {
            if (planes_ == 1)
                std::memcpy(plane_.data(), src, s_->stride);
            else
                for (LONG x = 0; x < s_->width; ++x)
                    plane_[x] = src[3 * x + p];
            encode();
            if (!file_.put(packed_.data(), packed_.size()))
                return HIFFL_ERR_WRITE;
        }
        return HIFFL_OK;
    }

    LONG finish() override
    {
        if (s_->format == HIFFL_PIXEL_GREY || s_->format == HIFFL_PIXEL_PALETTE) {
            BYTE tail[769] = {0x0C};
            for (int i = 0; i < 256; ++i)
                if (s_->format == HIFFL_PIXEL_GREY)
                    std::memset(tail + 1 + 3 * i, i, 3);
            if (s_->format == HIFFL_PIXEL_PALETTE)
                std::memcpy(tail + 1, s_->palette.data(), 768);
            if (!file_.put(tail, sizeof tail))
                return HIFFL_ERR_WRITE;
        }
        return file_.close();
    }

private:
    // One plane of one line; runs stop at the plane's end.
    void encode()
    {
        packed_.clear();
        for (size_t i = 0; i < bpl_;) {
            const BYTE v = plane_[i];
            size_t run = 1;
            while (i + run < bpl_ && run < 63 && plane_[i + run] == v)
                ++run;
            if (run > 1 || (v & 0xC0) == 0xC0)
                packed_.push_back(static_cast<BYTE>(0xC0 | run));
            packed_.push_back(v);
            i += run;
        }
    }

    OutFile file_;
    const WriteSetup* s_ = nullptr;
    size_t planes_ = 1, bpl_ = 0;
    std::vector<BYTE> plane_, packed_;
};

} // namespace

std::unique_ptr<Writer> make_pcx_writer() { return std::make_unique<PcxWriter>(); }

} // namespace hiffl
