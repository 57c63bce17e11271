// Line sizes, the decoded image store and the output file shared by the filters.
#include "hiffl_private.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace hiffl {

// Holds the size rules and the file access that the format filters share. A packed line of 61
// pixels takes 8 bytes bilevel, 61 grey or palette and 183 RGB, and set_size builds on that to
// refuse images over the limits before memory is taken. InFile serves positioned reads through one
// window of read-ahead, or reads a file whole for open_whole, which decodes it and wraps the
// result in a RasterReader. OutFile reports stdio failures as return codes.
uint64_t line_bytes(uint64_t width, LONG format)
{
    if (width == 0 || width > kMaxSide)
        return 0;
    switch (format) {
    case HIFFL_PIXEL_BILEVEL: return (width + 7) / 8;
    case HIFFL_PIXEL_GREY:
    case HIFFL_PIXEL_PALETTE: return width;
    case HIFFL_PIXEL_RGB: return 3 * width;
    default: return 0;
    }
}

LONG ImageInfo::set_size(uint64_t w, uint64_t h, LONG fmt)
{
    if (w == 0 || h == 0)
        return HIFFL_ERR_CORRUPT;
    if (w > kMaxSide || h > kMaxSide)
        return HIFFL_ERR_TOO_LARGE;
    const uint64_t lb = line_bytes(w, fmt);
    if (lb == 0)
        return HIFFL_ERR_CORRUPT;
    // The side limits above keep this product below 2^42, so it cannot overflow. 60000 x 60000 in
    // RGB comes to 10.8 billion bytes and is refused. The fields are set after the last check, so
    // a refusal leaves them as they were.
    if (lb * h > kMaxBytes)
        return HIFFL_ERR_TOO_LARGE;
    width = static_cast<LONG>(w);
    height = static_cast<LONG>(h);
    format = fmt;
    stride = static_cast<size_t>(lb);
    return HIFFL_OK;
}

LONG Raster::allocate(uint64_t w, uint64_t h, LONG fmt)
{
    if (LONG rc = set_size(w, h, fmt))
        return rc;
    try {
        pixels.assign(stride * static_cast<size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        return HIFFL_ERR_NO_MEMORY;
    }
    return HIFFL_OK;
}

void settle_palette(ImageInfo& r)
{
    if (r.format != HIFFL_PIXEL_PALETTE)
        return;
    for (int i = 0; i < 256; ++i)
        if (r.palette[3 * i] != i || r.palette[3 * i + 1] != i || r.palette[3 * i + 2] != i)
            return;
    r.format = HIFFL_PIXEL_GREY;
}

RasterReader::RasterReader(Raster&& r) : pixels_(std::move(r.pixels))
{
    info = static_cast<ImageInfo&&>(r);
}

LONG RasterReader::row(LONG y, BYTE* out)
{
    if (y < 0 || y >= info.height)
        return HIFFL_ERR_LINE;
    std::memcpy(out, pixels_.data() + static_cast<size_t>(y) * info.stride, info.stride);
    return HIFFL_OK;
}

LONG open_whole(InFile& file, Decoder decode, std::unique_ptr<Reader>& out)
{
    std::vector<BYTE> bytes;
    if (LONG rc = file.load(bytes))
        return rc;
    Raster r;
    if (LONG rc = decode(bytes, r))
        return rc;
    bytes = {};
    out = std::make_unique<RasterReader>(std::move(r));
    return HIFFL_OK;
}

// Read-ahead window: large enough that a page's lines take few calls,
// small beside a page.
constexpr size_t kWindow = 256u << 10;

InFile::~InFile()
{
    if (h_ != INVALID_HANDLE_VALUE)
        CloseHandle(h_);
}

LONG InFile::open(const char* path)
{
    h_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h_ == INVALID_HANDLE_VALUE)
        return HIFFL_ERR_OPEN;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h_, &size))
        return HIFFL_ERR_READ;
    size_ = static_cast<uint64_t>(size.QuadPart);
    return HIFFL_OK;
}

bool InFile::fill(uint64_t start, size_t n)
{
    // Empties the window first, so a failed fill cannot leave old bytes posing as the new range.
    winLen_ = 0;
    if (start >= size_)
        return false;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - start));
    if (window_.size() < n)
        window_.resize(n);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(start);
    if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN))
        return false;
    size_t done = 0;
    while (done < n) {
        DWORD got = 0;
        if (!ReadFile(h_, window_.data() + done, static_cast<DWORD>(n - done), &got, nullptr) || got == 0)
            break;
        done += got;
    }
    winStart_ = start;
    winLen_ = done;
    return done > 0;
}

size_t InFile::read_some(uint64_t off, void* buf, size_t n)
{
    if (off >= size_ || n == 0)
        return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - off));
    BYTE* d = static_cast<BYTE*>(buf);
    size_t done = 0;
    // A request that starts before the previous one is taken as a walk towards the start of the
    // file, as when a bottom-up image is read top-down.
    const bool backwards = off < lastOff_;
    lastOff_ = off;
    while (done < n) {
        const uint64_t at = off + done;
        if (at < winStart_ || at >= winStart_ + winLen_) {
            if (n - done >= kWindow) { // large reads skip the window
                LARGE_INTEGER p;
                p.QuadPart = static_cast<LONGLONG>(at);
                DWORD got = 0;
                if (!SetFilePointerEx(h_, p, nullptr, FILE_BEGIN) ||
                    !ReadFile(h_, d + done, static_cast<DWORD>(std::min<size_t>(n - done, 1u << 24)), &got, nullptr) ||
                    got == 0)
                    break;
                done += got;
                continue;
            }
            // going back, keep what lies before in the window too
            uint64_t start = at;
            // Ends the window where the request ends. For 183 bytes at 1000000 it starts at
            // 738039, so the lines before are already in memory for the next requests.
            if (backwards)
                start = at + (n - done) > kWindow ? at + (n - done) - kWindow : 0;
            // A short read may stop before at; without this test the copy below would take bytes
            // outside the filled part.
            if (!fill(start, kWindow) || at < winStart_ || at >= winStart_ + winLen_)
                break;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n - done, winStart_ + winLen_ - at));
        std::memcpy(d + done, window_.data() + (at - winStart_), take);
        done += take;
    }
    return done;
}

bool InFile::read_at(uint64_t off, void* buf, size_t n)
{
    return read_some(off, buf, n) == n;
}

LONG InFile::load(std::vector<BYTE>& out)
{
    if (size_ > kMaxBytes)
        return HIFFL_ERR_TOO_LARGE;
    try {
        out.resize(static_cast<size_t>(size_));
    } catch (const std::bad_alloc&) {
        return HIFFL_ERR_NO_MEMORY;
    }
    LARGE_INTEGER at{};
    if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN))
        return HIFFL_ERR_READ;
    winLen_ = 0;
    size_t done = 0;
    while (done < out.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 24));
        if (!ReadFile(h_, out.data() + done, want, &got, nullptr))
            return HIFFL_ERR_READ;
        // The size was taken at open, so reaching the end early means that the file has become
        // shorter since.
        if (got == 0)
            return HIFFL_ERR_TRUNCATED;
        done += got;
    }
    return HIFFL_OK;
}

DWORD dpi_from_ppm(uint64_t ppm)
{
    // Multiplies by 0.0254 in whole numbers, with 5000 added to round to nearest: 11811 per metre
    // gives 3004994 / 10000 = 300.
    const uint64_t dpi = (ppm * 254 + 5000) / 10000;
    return dpi > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(dpi);
}

OutFile::~OutFile()
{
    if (f_)
        std::fclose(f_);
}

LONG OutFile::open(const char* path)
{
    f_ = std::fopen(path, "wb");
    return f_ ? HIFFL_OK : HIFFL_ERR_OPEN;
}

bool OutFile::put(const void* p, size_t n)
{
    return f_ && std::fwrite(p, 1, n, f_) == n;
}

LONG OutFile::close()
{
    if (!f_)
        return HIFFL_ERR_WRITE;
    // Buffered data may fail to reach the disk as late as here, so the flush, the error flag and
    // the close all count. Clearing f_ keeps the destructor from closing again.
    const bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok && closed ? HIFFL_OK : HIFFL_ERR_WRITE;
}

} // namespace hiffl
