// Line sizes, the decoded image store and the output file shared by the filters.
#include "hiffl_private.h"

#include <new>

namespace hiffl {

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

LONG Raster::allocate(uint64_t w, uint64_t h, LONG fmt)
{
    if (w == 0 || h == 0)
        return HIFFL_ERR_CORRUPT;
    if (w > kMaxSide || h > kMaxSide)
        return HIFFL_ERR_TOO_LARGE;
    const uint64_t lb = line_bytes(w, fmt);
    if (lb == 0)
        return HIFFL_ERR_CORRUPT;
    if (lb * h > kMaxBytes)
        return HIFFL_ERR_TOO_LARGE;
    try {
        pixels.assign(static_cast<size_t>(lb * h), 0);
    } catch (const std::bad_alloc&) {
        return HIFFL_ERR_NO_MEMORY;
    }
    width = static_cast<LONG>(w);
    height = static_cast<LONG>(h);
    format = fmt;
    stride = static_cast<size_t>(lb);
    return HIFFL_OK;
}

void settle_palette(Raster& r)
{
    if (r.format != HIFFL_PIXEL_PALETTE)
        return;
    for (int i = 0; i < 256; ++i)
        if (r.palette[3 * i] != i || r.palette[3 * i + 1] != i || r.palette[3 * i + 2] != i)
            return;
    r.format = HIFFL_PIXEL_GREY;
}

DWORD dpi_from_ppm(uint64_t ppm)
{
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
    const bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok && closed ? HIFFL_OK : HIFFL_ERR_WRITE;
}

} // namespace hiffl
