// Inside the filter library: decoded images, the bounds-checked byte reader
// the decoders share, and the interfaces of the format filters.
#ifndef HIFFL_PRIVATE_H
#define HIFFL_PRIVATE_H

#include "hiffl.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace hiffl {

// Decoded images and files read whole stay below this.
constexpr uint64_t kMaxBytes = 512ull << 20;
constexpr uint64_t kMaxSide = 1u << 20;

using Palette = std::array<BYTE, 768>;

// Bytes of one packed line; 0 when the size is out of range.
uint64_t line_bytes(uint64_t width, LONG format);

// What the header of a file tells.
struct ImageInfo {
    LONG width = 0;
    LONG height = 0;
    LONG format = HIFFL_PIXEL_RGB;
    LONG order = HIFFL_ORDER_TOP_DOWN; // the file's own
    size_t stride = 0;
    Palette palette{};
    // LONG answers for the resolution: HIFFL_OK, HIFFL_NOT_STORED or HIFFL_NO_ATTRIBUTE
    LONG resAnswer = HIFFL_NO_ATTRIBUTE;
    DWORD xdpi = 0, ydpi = 0;
    LONG softAnswer = HIFFL_NO_ATTRIBUTE;
    std::string software;

    // Checks and takes the size as allocate() would, without pixels.
    LONG set_size(uint64_t w, uint64_t h, LONG fmt);
};

// A whole decoded image, top line first, for the formats read whole.
struct Raster : ImageInfo {
    std::vector<BYTE> pixels;

    // Sizes the pixel store (zeroed); false when too large or no memory.
    LONG allocate(uint64_t w, uint64_t h, LONG fmt);
    BYTE* row(size_t y) { return pixels.data() + y * stride; }
};

// A file open for reading, with a window of read-ahead so that line-sized
// reads in either direction cost few system calls.
class InFile {
public:
    InFile() = default;
    ~InFile();
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;
    LONG open(const char* path);
    uint64_t size() const { return size_; }
    // Exactly n bytes at off; false when the file is shorter or a read fails.
    bool read_at(uint64_t off, void* buf, size_t n);
    // What the file holds at off, at most n bytes; the count read.
    size_t read_some(uint64_t off, void* buf, size_t n);
    // The whole file, within kMaxBytes.
    LONG load(std::vector<BYTE>& out);

private:
    bool fill(uint64_t start, size_t n);
    HANDLE h_ = INVALID_HANDLE_VALUE;
    uint64_t size_ = 0;
    std::vector<BYTE> window_;
    uint64_t winStart_ = 0;
    size_t winLen_ = 0;
    uint64_t lastOff_ = 0;
};

// Lines of an open file by image row (0 the top); rows in the file's own
// order are cheapest, and going back may decode from the start again.
class Reader {
public:
    virtual ~Reader() = default;
    virtual LONG row(LONG y, BYTE* out) = 0;
    ImageInfo info;
};

// The formats decoded whole at open.
class RasterReader final : public Reader {
public:
    explicit RasterReader(Raster&& r);
    LONG row(LONG y, BYTE* out) override;

private:
    std::vector<BYTE> pixels_;
};

// Turns a 256-entry identity grey palette into plain grey.
void settle_palette(ImageInfo& r);

// Resolution in dots per inch from a count per metre or per centimetre.
DWORD dpi_from_ppm(uint64_t ppm);

// A cursor over a file in memory; every read is checked, and a short read
// leaves ok() false for good.
class ByteReader {
public:
    explicit ByteReader(std::span<const BYTE> data) : data_(data) {}
    size_t size() const { return data_.size(); }
    size_t pos() const { return pos_; }
    size_t left() const { return ok_ ? data_.size() - pos_ : 0; }
    bool ok() const { return ok_; }
    bool seek(uint64_t p)
    {
        if (p > data_.size())
            return ok_ = false;
        pos_ = static_cast<size_t>(p);
        return ok_;
    }
    bool skip(uint64_t n) { return seek(static_cast<uint64_t>(pos_) + n); }
    BYTE u8()
    {
        if (!ok_ || pos_ >= data_.size()) {
            ok_ = false;
            return 0;
        }
        return data_[pos_++];
    }
    WORD u16le() { BYTE a = u8(); return static_cast<WORD>(a | (u8() << 8)); }
    DWORD u32le() { DWORD a = u16le(); return a | (static_cast<DWORD>(u16le()) << 16); }
    // n bytes in place, or an empty span (and ok() false) when short.
    std::span<const BYTE> take(uint64_t n)
    {
        if (!ok_ || n > data_.size() - pos_) {
            ok_ = false;
            return {};
        }
        auto s = data_.subspan(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return s;
    }

private:
    std::span<const BYTE> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// What a writer is given before its first line.
struct WriteSetup {
    LONG width = 0;
    LONG height = 0;
    LONG format = 0;
    size_t stride = 0;
    Palette palette{};
    bool hasPalette = false;
    DWORD xdpi = 0, ydpi = 0;
    std::string software;
};

// A format's writer: created at open, started before the first line, lines
// in the order the filter announced, finished at close.
class Writer {
public:
    virtual ~Writer() = default;
    virtual LONG create(const char* path) = 0;
    virtual LONG begin(const WriteSetup& s) = 0;
    virtual LONG line(const BYTE* row) = 0;
    virtual LONG finish() = 0;
};

using Decoder = LONG (*)(std::span<const BYTE> file, Raster& out);
// Reads a file's header and makes the reader of its lines.
using Opener = LONG (*)(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out);
using WriterFactory = std::unique_ptr<Writer> (*)();

LONG decode_bmp(std::span<const BYTE> file, Raster& out);
LONG decode_gif(std::span<const BYTE> file, Raster& out);
LONG decode_tga(std::span<const BYTE> file, Raster& out);

// Line by line: uncompressed BMP, PCX, TIF strips and JPG scanlines.
LONG open_bmp(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out);
LONG open_pcx(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out);
LONG open_tif(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out);
LONG open_jpg(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out);

// Reads the file whole and decodes it at once.
LONG open_whole(InFile& file, Decoder decode, std::unique_ptr<Reader>& out);
template <Decoder D>
LONG open_decoded(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out)
{
    return open_whole(*file, D, out);
}

std::unique_ptr<Writer> make_bmp_writer();
std::unique_ptr<Writer> make_pcx_writer();
std::unique_ptr<Writer> make_tif_writer();
std::unique_ptr<Writer> make_jpg_writer();

// A file written through stdio, closed on destruction.
class OutFile {
public:
    OutFile() = default;
    ~OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    LONG open(const char* path);
    bool put(const void* p, size_t n);
    LONG close();
    FILE* get() const { return f_; }

private:
    FILE* f_ = nullptr;
};

} // namespace hiffl

#endif
