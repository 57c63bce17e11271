// PC Paintbrush: 1 to 8 bits in up to four planes, run-length coded;
// written as version 5 with the 256-colour table at the end.
#include "hiffl_private.h"

#include <algorithm>
#include <cstring>

namespace hiffl {

namespace {

struct PcxLayout {
    unsigned bpp = 0, planes = 0, encoding = 0;
    // bpl is the bytes of one plane of a line, padding included; lineBytes is that times the
    // planes, the unit in which RunDecoder delivers.
    uint64_t bpl = 0, lineBytes = 0;
    bool bilevel = false, invert = false;
};

constexpr uint64_t kDataStart = 128;

LONG parse_pcx(std::span<const BYTE> head, PcxLayout& L, ImageInfo& out)
{
    if (head.size() < 128)
        return HIFFL_ERR_TRUNCATED;
    auto u16 = [&](size_t at) { return static_cast<unsigned>(head[at] | (head[at + 1] << 8)); };
    const unsigned version = head[1], encoding = head[2], bpp = head[3], planes = head[65];
    if (head[0] != 0x0A || version > 5 || encoding > 1)
        return HIFFL_ERR_CORRUPT;
    // The corners are inclusive, so the width is xmax - xmin + 1: 0 to 639 makes 640 pixels.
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
    // A plane must hold at least the image's width: 10 pixels of 1 bit need 2 bytes. More is
    // allowed and treated as padding. convert_line relies on this when it indexes the raw line.
    if (bpl < (w * bpp + 7) / 8)
        return HIFFL_ERR_CORRUPT;
    if (LONG rc = out.set_size(w, h, fmt))
        return rc;
    const unsigned hdpi = u16(12), vdpi = u16(14);
    out.resAnswer = hdpi ? HIFFL_OK : HIFFL_NOT_STORED;
    out.xdpi = hdpi;
    out.ydpi = vdpi ? vdpi : hdpi;

    // Images of up to 16 colours have their table in the header, 16 entries of 3 bytes. The 8-bit
    // ones get theirs from the file's tail in open_pcx.
    if (fmt == HIFFL_PIXEL_PALETTE && bpp != 8)
        std::memcpy(out.palette.data(), &head[16], 48);

    L.lineBytes = bpl * planes;
    // Checked before the raw line buffer is made; the 64-bit product cannot overflow, since its
    // factors come from 16-bit fields and at most four planes.
    if (L.lineBytes * h > kMaxBytes)
        return HIFFL_ERR_TOO_LARGE;
    L.bpp = bpp;
    L.planes = planes;
    L.encoding = encoding;
    L.bpl = bpl;
    L.bilevel = bilevel;
    // A header with entry 0 white and entry 1 black means that set bits are black, the reverse of
    // what the callers get, so convert_line flips them.
    L.invert = bilevel && head[16] == 255 && head[17] == 255 && head[18] == 255 && head[19] == 0 &&
               head[20] == 0 && head[21] == 0;
    return HIFFL_OK;
}

// The run-length stream covers every plane of every line; a run may cross
// from one line into the next but not past the image.  Decodes the next
// line's raw bytes (all its planes); the stream is read from a file or a
// block in memory.
class RunDecoder {
public:
    RunDecoder(const PcxLayout& L, uint64_t total) : L_(L), total_(total) {}
    void restart()
    {
        pos_ = kDataStart;
        made_ = 0;
        runLeft_ = 0;
    }
    // Offset of the next byte of the stream to consume. PcxReader reads its buffer from here, and
    // after the last line it is the end of the data.
    uint64_t pos() const { return pos_; }
    // next(): the next byte of the stream, or -1 at its end.
    template <class Next>
    LONG line(BYTE* raw, Next&& next)
    {
        const size_t n = static_cast<size_t>(L_.lineBytes);
        size_t i = 0;
        while (i < n) {
            // A run is handed out in parts if the line ends inside it. With 10 bytes of room and a
            // run of 63, 10 go out now and 53 wait in runLeft_ for the next call.
            if (runLeft_) {
                const size_t take = std::min<size_t>(runLeft_, n - i);
                std::memset(raw + i, runValue_, take);
                i += take;
                runLeft_ -= take;
                continue;
            }
            int b = next();
            // Must follow the call to next(), which refills its buffer from pos_ and so needs the
            // offset of the byte being fetched.
            ++pos_;
            if (b < 0)
                return HIFFL_ERR_TRUNCATED;
            size_t count = 1;
            // Two set top bits mark a count in the low six: 0xC5 0x07 stands for five bytes of 7.
            // A count of 0 uses up its value byte and yields nothing. With encoding 0, bytes stand
            // for themselves whatever their top bits.
            if (L_.encoding == 1 && (b & 0xC0) == 0xC0) {
                count = b & 0x3F;
                b = next();
                ++pos_;
                if (b < 0)
                    return HIFFL_ERR_TRUNCATED;
                // made_ counts runs in full as they are read, so a run that would pass the end of
                // the image is refused before any of it is written.
                if (count > total_ - made_)
                    return HIFFL_ERR_CORRUPT;
            }
            made_ += count;
            runValue_ = static_cast<BYTE>(b);
            runLeft_ = count;
        }
        return HIFFL_OK;
    }

private:
    PcxLayout L_;
    uint64_t total_;
    uint64_t pos_ = kDataStart, made_ = 0;
    size_t runLeft_ = 0;
    BYTE runValue_ = 0;
};

void convert_line(const PcxLayout& L, const BYTE* src, BYTE* d, const ImageInfo& out)
{
    const size_t uw = static_cast<size_t>(out.width);
    const size_t bpl = static_cast<size_t>(L.bpl);
    if (L.bilevel) {
        for (size_t i = 0; i < out.stride; ++i)
            d[i] = L.invert ? static_cast<BYTE>(~src[i]) : src[i];
        // Clears the bits beyond the width, which the inversion may have set. With a width of 10,
        // 10 % 8 = 2 and the mask is 0xC0, which keeps two pixels.
        if (uw % 8)
            d[out.stride - 1] &= static_cast<BYTE>(0xFF << (8 - uw % 8));
    } else if (out.format == HIFFL_PIXEL_RGB) {
        // The planes lie one after another in the raw line, bpl bytes apart, and are woven into
        // triples. A fourth plane is decoded but not used.
        for (size_t x = 0; x < uw; ++x)
            for (size_t p = 0; p < 3; ++p)
                d[3 * x + p] = src[p * bpl + x];
    } else if (L.bpp == 8) {
        std::memcpy(d, src, uw);
    } else if (L.planes == 1) { // 2 or 4 bits packed
        // The leftmost pixel sits in the highest bits. At 2 bits, per is 4 and mask 3, so x = 5 is
        // src[1] shifted right by (3 - 1) * 2 = 4.
        const unsigned per = 8 / L.bpp, mask = (1u << L.bpp) - 1;
        for (size_t x = 0; x < uw; ++x)
            d[x] = static_cast<BYTE>((src[x / per] >> ((per - 1 - x % per) * L.bpp)) & mask);
    } else { // one bit in each plane
        // Plane p supplies bit p of the index: set bits in planes 0 and 2 make colour 5.
        for (size_t x = 0; x < uw; ++x) {
            BYTE v = 0;
            for (size_t p = 0; p < L.planes; ++p)
                v |= static_cast<BYTE>(((src[p * bpl + x / 8] >> (7 - x % 8)) & 1) << p);
            d[x] = v;
        }
    }
}

// Lines are decoded in file order; a line behind the last one decodes the
// stream again from its start.
class PcxReader final : public Reader {
public:
    PcxReader(std::unique_ptr<InFile> f, const PcxLayout& L, uint64_t total)
        : file_(std::move(f)), L_(L), runs_(L, total), raw_(static_cast<size_t>(L.lineBytes))
    {
    }
    LONG row(LONG y, BYTE* out) override
    {
        if (y < 0 || y >= info.height)
            return HIFFL_ERR_LINE;
        if (failed_)
            return failed_;
        // next_ is one past the last decoded line, so asking for the same line twice also
        // restarts. Reading from the bottom up decodes the stream anew for each line.
        if (y < next_) {
            runs_.restart();
            next_ = 0;
            // The buffered bytes belong to the old position; emptying the buffer forces a read at
            // the restarted offset.
            bufLen_ = bufAt_ = 0;
        }
        // Hands the stream to RunDecoder a byte at a time. The buffer is refilled when used up,
        // and at that moment runs_.pos() is the offset just after its last byte.
        auto get = [this]() -> int {
            if (bufAt_ == bufLen_) {
                bufLen_ = file_->read_some(runs_.pos(), buf_, sizeof buf_);
                bufAt_ = 0;
                if (!bufLen_)
                    return -1;
            }
            return buf_[bufAt_++];
        };
        // Lines before y must be decoded too, since a line's start in the stream is known just by
        // running through the ones before it; their raw bytes are overwritten.
        while (next_ <= y) {
            if (LONG rc = runs_.line(raw_.data(), get))
                return failed_ = rc;
            ++next_;
        }
        convert_line(L_, raw_.data(), out, info);
        return HIFFL_OK;
    }

    uint64_t file_size() const { return file_->size(); }
    uint64_t data_end() const { return runs_.pos(); }
    bool read_tail(uint64_t off, BYTE* p, size_t n) { return file_->read_at(off, p, n); }

private:
    std::unique_ptr<InFile> file_;
    PcxLayout L_;
    RunDecoder runs_;
    std::vector<BYTE> raw_;
    LONG next_ = 0;
    LONG failed_ = HIFFL_OK;
    BYTE buf_[4096];
    size_t bufLen_ = 0, bufAt_ = 0;
};

// 256 colours follow the 0x0C marker after the data; files before version 5
// may have none and are grey.  tail is the file's last bytes, left the bytes
// after the run-length data.
LONG read_tail_palette(unsigned version, std::span<const BYTE> tail, uint64_t left, ImageInfo& out)
{
    // A table takes 769 bytes, the marker and 256 triples. Version 5 must have it, so too few
    // bytes left means a file cut short.
    if (left < 769 && version == 5)
        return HIFFL_ERR_TRUNCATED;
    // The table is looked for from the end of the file, so stray bytes between data and table do
    // no harm. Testing left first also ensures that tail is long enough for the index.
    if (left >= 769 && tail[tail.size() - 769] == 0x0C)
        std::memcpy(out.palette.data(), &tail[tail.size() - 768], 768);
    else if (version == 5)
        return HIFFL_ERR_CORRUPT;
    else
        for (int i = 0; i < 256; ++i)
            std::memset(&out.palette[3 * i], i, 3);
    return HIFFL_OK;
}

} // namespace

// An 8-bit palette sits after the data, so those files are run through once
// at open to find where the data ends; the lines are decoded when asked.
LONG open_pcx(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out)
{
    // A shorter file leaves got below 128, which parse_pcx reports as truncated.
    BYTE head[128];
    const size_t got = file->read_some(0, head, sizeof head);
    PcxLayout L;
    ImageInfo info;
    if (LONG rc = parse_pcx(std::span<const BYTE>(head, got), L, info))
        return rc;
    const uint64_t total = L.lineBytes * static_cast<uint64_t>(info.height);
    auto r = std::make_unique<PcxReader>(std::move(file), L, total);
    if (info.format == HIFFL_PIXEL_PALETTE && L.bpp == 8) {
        // row() checks the line against info.height and convert_line uses the format and stride,
        // so the reader needs its info before the trial run, although the palette is not known
        // yet.
        r->info = info;
        std::vector<BYTE> scratch(r->info.stride);
        for (LONG y = 0; y < info.height; ++y)
            if (LONG rc = r->row(y, scratch.data()))
                return rc;
        // data_end() is meaningful just after the last line has been decoded. The bytes from there
        // to the end of the file are what may hold the table.
        const uint64_t size = r->file_size(), end = r->data_end();
        BYTE tail[769];
        const size_t n = size >= 769 ? 769 : static_cast<size_t>(size);
        if (!r->read_tail(size - n, tail, n))
            return HIFFL_ERR_READ;
        if (LONG rc = read_tail_palette(head[1], std::span<const BYTE>(tail, n), size - end, info))
            return rc;
    }
    settle_palette(info);
    // Copied again because the table was read into the local info. After a trial run the reader
    // stands behind its last line, so the first row() asked for restarts the stream.
    r->info = info;
    out = std::move(r);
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
        // The bytes of a plane are rounded up to an even number: a width of 7 grey pixels takes 8.
        bpl_ = need + (need & 1);
        // The bytes not named are zero, which puts the image's corner at 0, 0 and makes colour 0
        // black.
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
        // With entry 0 black and entry 1 white, parse_pcx does not invert such a file when it is
        // read back.
        if (bilevel)
            std::memset(h + 19, 255, 3); // entry 1 white
        h[65] = static_cast<BYTE>(planes_);
        put16(66, static_cast<DWORD>(bpl_));
        put16(68, s.format == HIFFL_PIXEL_GREY ? 2 : 1);
        plane_.assign(bpl_, 0);
        // The worst case is two bytes for each one, when single bytes of 0xC0 or more follow one
        // another without repeats.
        packed_.reserve(2 * bpl_);
        return file_.put(h, sizeof h) ? HIFFL_OK : HIFFL_ERR_WRITE;
    }

    LONG line(const BYTE* src) override
    {
        for (size_t p = 0; p < planes_; ++p) {
            // Bytes of plane_ beyond those written here keep the zero from begin(), so padding is
            // the same in each line.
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
        // Grey gets a table as well, a ramp from black to white: it is stored as 8 bits in one
        // plane under version 5, and read_tail_palette refuses such a file without one.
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
        // Runs end at 63, the most that six bits can count: 70 bytes of 0x20 become 0xFF 0x20 and
        // 0xC7 0x20.
        for (size_t i = 0; i < bpl_;) {
            const BYTE v = plane_[i];
            size_t run = 1;
            while (i + run < bpl_ && run < 63 && plane_[i + run] == v)
                ++run;
            // A single byte normally goes out bare, but one with both top bits set would be read
            // as a count, so it gets a run of one: 0xC8 becomes 0xC1 0xC8.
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
