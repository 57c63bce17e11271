/* The resampler: the driver delivers lines of its own window; the client
 * gets lines of its area.  Lines are chosen (1 bit) or blended from the two
 * nearest source lines; pixels go through the line scaler.  Source lines
 * are read in chunks of at most 32 and each is scaled once per use. */
#include <algorithm>
#include <cstring>
#include <utility>

#include "imm_private.h"

namespace {

constexpr DWORD kChunkLines = 32;
constexpr DWORD kPiecePixels = 4000;
constexpr DWORD kSpareBytes = 4; /* one pixel of any type past a source line, zeroed */

void free_block(BYTE*& p)
{
    if (p)
        OSU_FreeMem(p);
    p = nullptr;
}

/* the line size of a width in 64 bits; 0 when it cannot be held */
DWORD line_size(DWORD pixels, DWORD pixelType)
{
    std::uint64_t n = 0;
    switch (pixelType) {
    case IMM_PIXEL_BILEVEL: n = (std::uint64_t(pixels) + 7) >> 3; break;
    case IMM_PIXEL_RGB: n = 3ull * pixels; break;
    default: n = IMM_BytesPerLine(pixels, pixelType); break;
    }
    return n > 0x7FFF0000ull ? 0 : DWORD(n);
}

DWORD bytes_per_pixel(DWORD pixelType) { return pixelType == IMM_PIXEL_RGB ? 3 : 1; }

/* The chunk (with the scratch line after it) and the two output lines. */
OSU_ERROR_WORD make_buffers(IMM_RESAMPLER& r)
{
    const DWORD chunk = imm_block_size(r.srcLineSize, r.chunkLines + 1);
    const DWORD out = imm_block_size(r.outLineSize + kSpareBytes, 1);
    if (!chunk || chunk > 0x7FFF0000u - kSpareBytes || !out)
        return imm_error(IMM_FID_RESAMPLER, IMM_ERR_TOO_LARGE);
    void* c = nullptr;
    void* a = nullptr;
    void* b = nullptr;
    if (OSU_AllocateMem(1, chunk + kSpareBytes, &c) || OSU_AllocateMem(1, out, &a) || OSU_AllocateMem(1, out, &b)) {
        for (void* p : {c, a, b})
            if (p)
                OSU_FreeMem(p);
        return imm_error(IMM_FID_RESAMPLER, IMM_ERR_NO_MEMORY);
    }
    r.chunk = static_cast<BYTE*>(c);
    r.scratch = r.chunk + std::size_t(r.chunkLines) * r.srcLineSize;
    r.lineA = static_cast<BYTE*>(a);
    r.lineB = static_cast<BYTE*>(b);
    return 0;
}

void restart(IMM_RESAMPLER& r)
{
    r.linesDone = r.linesRead = r.firstBuffered = 0;
    r.lastA = r.lastB = -1;
}

/* v / d by a multiply and a shift, exact for every v below 2^21 and d up to
 * 2^13 (a multiplier of 2^(21 + l) / d + 1 with d <= 2^l). */
struct Reciprocal {
    std::uint32_t m;
    unsigned shift;
    explicit Reciprocal(DWORD d)
    {
        unsigned l = 0;
        while ((1u << l) < d)
            ++l;
        shift = 21 + l;
        m = std::uint32_t((std::uint64_t(1) << shift) / d + 1);
    }
    DWORD div(DWORD v) const { return DWORD((std::uint64_t(v) * m) >> shift); }
};

/* out pixels from in pixels of one grey or RGB piece (step bytes a pixel) */
void scale_piece(BYTE* dst, const BYTE* src, DWORD out, DWORD in, DWORD step)
{
    if (out == in) {
        std::memcpy(dst, src, std::size_t(out) * step);
    } else if (in / 2 < out && out < in) {
        // shrinking by less than half: two taps, integer weights; the tap k
        // and its fraction f (j * in = k * out + f) follow j without a
        // division, and a sum, at most 255 * in < 2^21, is divided by a
        // multiply
        const Reciprocal byIn(in);
        DWORD k = 0, f = 0;
        for (DWORD j = 0; j < out; ++j) {
            const DWORD wa = out - f, wb = in + f - out;
            const BYTE* a = src + std::size_t(k) * step;
            BYTE* d = dst + std::size_t(j) * step;
            for (DWORD c = 0; c < step; ++c)
                d[c] = BYTE(byIn.div(a[c] * wa + a[step + c] * wb));
            f += in;
            while (f >= out) {
                f -= out;
                ++k;
            }
        }
    } else if (step == 3) {
        HILXFM_ScaleRgbLine(dst, src, LONG(out), LONG(in));
    } else {
        HILXFM_ScaleGreyLine(dst, src, LONG(out), LONG(in));
    }
}

/* One source line (in the scratch line, spare pixel zeroed) scaled to the
 * output width. */
void scale_line(const IMM_RESAMPLER& r, const BYTE* src, BYTE* dst)
{
    switch (r.pixelType) {
    case IMM_PIXEL_BILEVEL:
        HILXFM_ScaleBitLine(dst, src, LONG(r.outPixels), LONG(r.srcPixels));
        return;
    case IMM_PIXEL_GREY:
    case IMM_PIXEL_TEXT:
    case IMM_PIXEL_RGB: {
        const DWORD step = bytes_per_pixel(r.pixelType);
        for (DWORD i = 0; i < r.outPixels; i += kPiecePixels) {
            const DWORD n = std::min(r.outPixels - i, kPiecePixels);
            const DWORD end = DWORD(std::min<std::uint64_t>(
                r.srcPixels, std::uint64_t(r.srcPixels) * (std::uint64_t(i) + kPiecePixels) / r.outPixels));
            const DWORD start = DWORD(std::uint64_t(i) * r.srcPixels / r.outPixels);
            if (start >= end)
                std::memset(dst + std::size_t(i) * step, 0, std::size_t(n) * step);
            else
                scale_piece(dst + std::size_t(i) * step, src + std::size_t(start) * step, n, end - start, step);
        }
        return;
    }
    case IMM_PIXEL_PALETTE:
        // indices cannot be blended: the nearest source pixel
        for (DWORD j = 0; j < r.outPixels; ++j)
            dst[j] = src[std::uint64_t(j) * r.srcPixels / r.outPixels];
        return;
    default:
        return;
    }
}

/* The next chunk of source lines into the chunk buffer: from the raw-line
 * rotation instance when the page was read into one, else from the driver.
 * Lines beyond what the driver has (a source widened to its minimum
 * window) are zero. */
OSU_ERROR_WORD next_chunk(IMM_MANAGER* m, IMM_IMAGE* image)
{
    IMM_RESAMPLER& r = image->resampler;
    const DWORD n = std::min(r.chunkLines, r.srcLines - r.linesRead);
    const DWORD real = r.linesRead < r.driverLines ? std::min(n, r.driverLines - r.linesRead) : 0;
    std::memset(r.chunk, 0, std::size_t(n) * r.srcLineSize);
    if (real && image->rawInst) {
        const BYTE* p = static_cast<const BYTE*>(RTM_GetBufferAddr(image->rawInst, r.linesRead, real));
        if (!p)
            return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_ROTATION);
        const DWORD rawSize = line_size(r.driverPixels, r.pixelType);
        for (DWORD i = 0; i < real; ++i)
            std::memcpy(r.chunk + std::size_t(i) * r.srcLineSize, p + std::size_t(i) * rawSize,
                        std::min(rawSize, r.srcLineSize));
    } else if (real) {
        SSD_READ_BLOCK read;
        if (const OSU_ERROR_WORD rc = imm_driver_read(m, image, r.chunk, r.srcLineSize, real, true, &read))
            return rc;
        if (read.stopped)
            return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_CANCELLED);
        if (read.linesDelivered < real)
            return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_SHORT_READ);
    }
    r.firstBuffered = r.linesRead;
    r.linesRead += n;
    return 0;
}

/* Source line s, scaled to the output width, into dst. */
OSU_ERROR_WORD fetch(IMM_MANAGER* m, IMM_IMAGE* image, DWORD s, BYTE* dst)
{
    IMM_RESAMPLER& r = image->resampler;
    while (s >= r.linesRead)
        if (const OSU_ERROR_WORD rc = next_chunk(m, image))
            return rc;
    // the scaler may look one pixel past the line: give it a zeroed one
    std::memcpy(r.scratch, r.chunk + std::size_t(s - r.firstBuffered) * r.srcLineSize, r.srcLineSize);
    std::memset(r.scratch + r.srcLineSize, 0, kSpareBytes);
    scale_line(r, r.scratch, dst);
    return 0;
}

/* Output line row into out. */
OSU_ERROR_WORD make_line(IMM_MANAGER* m, IMM_IMAGE* image, DWORD row, BYTE* out)
{
    IMM_RESAMPLER& r = image->resampler;
    const std::uint64_t c = std::uint64_t(row) * r.srcLines;
    const DWORD s = DWORD(c / r.outLines);
    if (r.pixelType == IMM_PIXEL_BILEVEL) {
        if (LONG(s) > r.lastA && s < r.srcLines) {
            if (const OSU_ERROR_WORD rc = fetch(m, image, s, r.lineA))
                return rc;
            r.lastA = LONG(s);
        }
        std::memcpy(out, r.lineA, r.outLineSize);
        return 0;
    }
    const DWORD weight = DWORD((c % r.outLines) * 255 / r.outLines);
    if (LONG(s) > r.lastA && s < r.srcLines) {
        if (LONG(s) > r.lastB) {
            if (const OSU_ERROR_WORD rc = fetch(m, image, s, r.lineA))
                return rc;
        } else {
            std::memcpy(r.lineA, r.lineB, r.outLineSize);
        }
        r.lastA = LONG(s);
    }
    // the last source line has nothing below it to blend with
    if (weight == 0 || s + 1 >= r.srcLines) {
        std::memcpy(out, r.lineA, r.outLineSize);
        return 0;
    }
    if (LONG(s + 1) > r.lastB) {
        if (const OSU_ERROR_WORD rc = fetch(m, image, s + 1, r.lineB))
            return rc;
        r.lastB = LONG(s + 1);
    }
    HILXFM_BlendLines(out, r.lineA, r.lineB, LONG(r.outLineSize), LONG(weight));
    return 0;
}

} // namespace

void imm_resampler_free(IMM_RESAMPLER* r)
{
    free_block(r->chunk);
    free_block(r->lineA);
    free_block(r->lineB);
    r->scratch = nullptr;
}

OSU_ERROR_WORD imm_resampler_start(IMM_MANAGER* m, IMM_IMAGE* image, SSD_START_BLOCK* start)
{
    if (!image || !start)
        return imm_error(IMM_FID_RESAMPLER, IMM_ERR_BAD_ARGUMENT);
    IMM_RESAMPLER& r = image->resampler;
    imm_resampler_free(&r);
    r = IMM_RESAMPLER{};

    const LONGLONG width = LONGLONG(m->right) - m->left, height = LONGLONG(m->bottom) - m->top;
    if (width <= 0 || height <= 0)
        return imm_error(IMM_FID_RESAMPLER, IMM_ERR_BAD_ARGUMENT);
    r.pixelType = image->pixelType;
    r.outPixels = DWORD(width);
    r.outLines = DWORD(height);
    BYTE kind = 0, bits = 0;
    if (const OSU_ERROR_WORD rc = imm_driver_kind(r.pixelType, &kind, &bits))
        return rc;
    r.outLineSize = line_size(r.outPixels, r.pixelType);
    const std::uint64_t total = std::uint64_t(r.outLineSize) * r.outLines;
    if (!r.outLineSize || total > 0xFFFFFFFFull)
        return imm_error(IMM_FID_RESAMPLER, IMM_ERR_TOO_LARGE);

    SSD_WINDOW minimum{};
    minimum.head.code = SSD_GET_MIN_WINDOW;
    minimum.kind = kind;
    minimum.bitsPerPixel = bits;
    if (const OSU_ERROR_WORD rc = OSU_DeviceIoctl(m->device, &minimum))
        return rc;
    const DWORD minWidth = minimum.width, minHeight = minimum.height;

    if (const OSU_ERROR_WORD rc = OSU_DeviceIoctl(m->device, start))
        return rc;
    r.srcLineSize = start->bytesPerLine;
    r.srcPixels = r.pixelType == IMM_PIXEL_BILEVEL ? start->pixelsPerLine
                  : r.pixelType == IMM_PIXEL_RGB   ? start->bytesPerLine / 3
                                                   : start->bytesPerLine;
    r.srcLines = start->lines;
    // a driver line must hold its pixels, or the scaler reads past it
    if (!r.srcLines || !r.srcPixels || r.srcLineSize < line_size(r.srcPixels, r.pixelType))
        return imm_error(IMM_FID_RESAMPLER, IMM_ERR_READ_LINE);

    start->lines = r.outLines;
    start->bytesPerLine = r.outLineSize;
    start->totalBytes = DWORD(total);

    r.driverPixels = r.srcPixels;
    r.driverLines = r.srcLines;
    if (r.srcPixels < minWidth)
        ++r.srcPixels;
    if (r.srcLines < minHeight)
        ++r.srcLines;
    restart(r);
    r.chunkLines = std::min(r.srcLines, kChunkLines);
    if (const OSU_ERROR_WORD rc = make_buffers(r)) {
        imm_resampler_free(&r);
        return rc;
    }
    return 0;
}

OSU_ERROR_WORD imm_resampler_turn(IMM_IMAGE* image)
{
    IMM_RESAMPLER& r = image->resampler;
    imm_resampler_free(&r);
    std::swap(r.outPixels, r.outLines);
    std::swap(r.srcPixels, r.srcLines);
    std::swap(r.driverPixels, r.driverLines);
    r.outLineSize = line_size(r.outPixels, r.pixelType);
    r.srcLineSize = line_size(r.srcPixels, r.pixelType);
    if (!r.outLineSize || !r.srcLineSize)
        return imm_error(IMM_FID_RESAMPLER, IMM_ERR_TOO_LARGE);
    restart(r);
    return make_buffers(r);
}

OSU_ERROR_WORD imm_resampled_read(IMM_MANAGER* m, IMM_IMAGE* image, SSD_READ_BLOCK* read)
{
    if (!image || !read)
        return imm_error(IMM_FID_RESAMPLED_READ, IMM_ERR_BAD_ARGUMENT);
    IMM_RESAMPLER& r = image->resampler;
    read->totalLines = r.outLines;
    read->stopped = 0;
    read->linesDelivered = 0;
    if (!r.chunk)
        return imm_error(IMM_FID_RESAMPLED_READ, IMM_ERR_BAD_ARGUMENT);
    const DWORD wanted = std::min(read->linesWanted, r.outLines - r.linesDone);
    if (wanted && (!read->buffer || read->bytesPerLine < r.outLineSize))
        return imm_error(IMM_FID_RESAMPLED_READ, IMM_ERR_BAD_ARGUMENT);

    DWORD made = 0;
    OSU_ERROR_WORD rc = 0;
    for (; made < wanted; ++made) {
        rc = make_line(m, image, r.linesDone + made, read->buffer + std::size_t(made) * read->bytesPerLine);
        if (rc)
            break;
    }
    r.linesDone += made;
    read->linesDelivered = made;
    read->linesRemaining = r.outLines - r.linesDone;
    if (imm_code(rc) == IMM_ERR_CANCELLED) {
        read->stopped = 1;
        return 0;
    }
    return rc;
}
