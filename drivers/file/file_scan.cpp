/* A scan of the window: the file reopened and positioned at SSD_START, and
 * bands of lines read in the file's own line order and delivered in image
 * order. */
#include <cstring>
#include <memory>
#include <new>

#include "file_driver.h"

namespace filedrv {

namespace {

// Size, format and depth decide the window check and the buffer sizes. Line order is left out
// because read_band takes it from the newly opened record.
bool same_picture(const HIFFL_IMAGE& a, const HIFFL_IMAGE& b)
{
    return a.width == b.width && a.height == b.height && a.pixelFormat == b.pixelFormat &&
           a.bitsPerSample == b.bitsPerSample;
}

/* Targa files stored bottom-up are read top line first, positioned before
 * every line; the record's line order is put back afterwards. */
class TargaOrder {
public:
    // active_ is worked out from the record's order before the body changes it. The module name is
    // compared without regard to case.
    explicit TargaOrder(HIFFL_IMAGE& image)
        : image_(image), saved_(image.lineOrder),
          active_(image.module && lstrcmpiA(image.module, HIFFL_MODULE_TGA) == 0 &&
                  image.lineOrder == HIFFL_ORDER_BOTTOM_UP)
    {
        if (active_)
            image_.lineOrder = HIFFL_ORDER_TOP_DOWN;
    }
    ~TargaOrder() { image_.lineOrder = saved_; }
    TargaOrder(const TargaOrder&) = delete;
    TargaOrder& operator=(const TargaOrder&) = delete;
    bool active() const { return active_; }

private:
    HIFFL_IMAGE& image_;
    LONG saved_;
    bool active_;
};

/* File line index of image row r in a four-pass interlaced file. */
struct Interlace {
    // The fields are the file lines at which the second, third and fourth passes begin. A height
    // of 13 gives 2, 4 and 7: rows 0 and 8, then 4 and 12, then 2, 6 and 10, then the odd rows.
    LONG e, d, c;
    explicit Interlace(LONG height)
        : e((height + 7) / 8), d(e + (height + 3) / 8), c(d + (height + 1) / 4)
    {
    }
    LONG index(LONG r) const
    {
        if (r % 8 == 0)
            return r / 8;
        if (r % 8 == 4)
            return e + r / 8;
        if (r % 4 == 2)
            return d + r / 4;
        return c + r / 2;
    }
};

OSU_ERROR_WORD seek(Context& c, LONG line, DWORD detail)
{
    return HIFFL_SeekLine(&c.image, line) == HIFFL_OK ? 0 : err(FID_LINES, SSD_ERR_FILE_SEEK, detail);
}

/* n lines from line c.delivered of the window into dst. */
OSU_ERROR_WORD read_band(Context& c, BYTE* dst, DWORD n)
{
    // Must come before the order is read below: an active Targa file then counts as top-down for
    // the rest of the band.
    TargaOrder targa(c.image);
    const LONG order = c.image.lineOrder;
    const LONG height = c.image.height;
    const LONG top = static_cast<LONG>(c.window.y + c.delivered); /* image row of the band's first line */
    const Interlace interlace(height);

    BYTE palette[kPaletteBytes];
    const bool paletted = c.image.pixelFormat == PIXEL_PALETTE;
    if (paletted && HIFFL_Attribute(&c.image, HIFFL_ATTR_PALETTE, 0, 0, palette) != HIFFL_OK)
        return err(FID_LINES, SSD_ERR_FILE_PALETTE);

    // Four bytes a pixel is the widest format the conversion reads, so one size serves them all.
    const size_t size = 4 * static_cast<size_t>(c.image.width);
    std::unique_ptr<BYTE[]> line(new (std::nothrow) BYTE[size]);
    if (!line)
        return err(FID_LINES, SSD_ERR_LINE_BUFFER);
    std::memset(line.get(), 0, size);
    const LineSource source{line.get(), size, paletted ? palette : nullptr};

    const size_t bpl = c.bytesPerLine;
    for (unsigned pass = 0; pass < c.passes; ++pass) {
        // A bottom-up band starts at the file line of its last row. With height 13, top 3 and n 4
        // that is 13 - 4 - 3 = 6, which holds row 6. A top-down file needs no seek in the first
        // pass, because start_scan or the band before left it at the right line.
        if (order == HIFFL_ORDER_BOTTOM_UP) {
            if (OSU_ERROR_WORD w = seek(c, height - static_cast<LONG>(n) - top, SEEK_BAND))
                return w;
        } else if (pass > 0 && order == HIFFL_ORDER_TOP_DOWN && !targa.active()) {
            /* every plane pass reads the band's lines again */
            if (OSU_ERROR_WORD w = seek(c, top, SEEK_LINE))
                return w;
        }
        for (DWORD j = 0; j < n; ++j) {
            const LONG r = top + static_cast<LONG>(j);
            if (targa.active()) {
                if (OSU_ERROR_WORD w = seek(c, r, SEEK_LINE))
                    return w;
            } else if (order == HIFFL_ORDER_INTERLACED) {
                if (OSU_ERROR_WORD w = seek(c, interlace.index(r), SEEK_LINE))
                    return w;
            }
            if (HIFFL_ReadLine(&c.image, line.get(), 1) != HIFFL_OK)
                return err(FID_LINES, SSD_ERR_FILE_READ);
            // Bottom-up lines arrive last row first, so j = 0 goes to the end of the band.
            BYTE* out = order == HIFFL_ORDER_BOTTOM_UP ? dst + (n - 1 - j) * bpl : dst + j * bpl;
            convert_line(c, source, pass, out);
        }
    }
    return 0;
}

} // namespace

void end_scan(Context& c)
{
    c.scanning = 0;
    close_file(c);
}

OSU_ERROR_WORD start_scan(Context& c, SSD_START_BLOCK* s)
{
    // Runs before the window check, so even a refused start ends a scan in progress.
    end_scan(c);
    if (!c.windowSet)
        return err(SSD_FID_START, SSD_ERR_NO_WINDOW);
    c.progress = s->progress;
    c.progressContext = s->progressContext;
    c.delivered = 0;
    s->bytesPerLine = c.bytesPerLine;
    s->totalBytes = c.bytesPerLine * c.window.height;
    s->pixelsPerLine = c.window.width;
    s->lines = c.window.height;

    // Kept for comparison, and to restore if the file has changed, so the context goes on
    // describing the picture its window was checked against.
    const HIFFL_IMAGE kept = c.image;
    HIFFL_IMAGE image = kept;
    image.handle = 0;
    if (HIFFL_Open(&image, c.path, HIFFL_OPEN_READ) != HIFFL_OK)
        return err(SSD_FID_START, SSD_ERR_FILE_OPEN, OPEN_FAILED);
    // The new record and the flag are stored before the comparison, so that close_file releases
    // the new handle.
    c.image = image;
    c.fileOpen = 1;
    /* the window and the line buffer were sized for the file as opened */
    if (!same_picture(image, kept)) {
        close_file(c);
        c.image = kept;
        c.image.handle = 0;
        return err(SSD_FID_START, SSD_ERR_FILE_OPEN, OPEN_CHANGED);
    }
    if (image.pixelFormat == PIXEL_BW)
        HIFFL_Attribute(&c.image, HIFFL_ATTR_OPTION, 0, 0, nullptr);
    else if (image.pixelFormat == PIXEL_GREY && (image.bitsPerSample == 12 || image.bitsPerSample == 32))
        HIFFL_Attribute(&c.image, HIFFL_ATTR_OPTION, 1, 0, nullptr);
    if (HIFFL_SeekLine(&c.image, static_cast<LONG>(c.window.y)) != HIFFL_OK) {
        close_file(c);
        return err(SSD_FID_START, SSD_ERR_FILE_SEEK);
    }
    // Set last, so read_lines refuses to run after a start that failed.
    c.scanning = 1;
    return 0;
}

OSU_ERROR_WORD read_lines(Context& c, SSD_READ_BLOCK* r)
{
    if (!c.scanning)
        return err(SSD_FID_READ, SSD_ERR_NOT_STARTED);
    if (r->bytesPerLine != c.bytesPerLine)
        return err(SSD_FID_READ, SSD_ERR_BAD_PARAMETER);
    const DWORD height = c.window.height;
    const DWORD n = r->linesWanted;
    // Delivered lines never exceed the height, so the subtraction cannot wrap and this test keeps
    // it so.
    if (n > height - c.delivered)
        return err(SSD_FID_READ, SSD_ERR_TOO_MANY_LINES);
    // The product is made in 64 bits and bounded before the cast, so the probe covers the true
    // length. With no lines wanted the buffer is not looked at and may be null.
    const unsigned long long bytes = static_cast<unsigned long long>(n) * c.bytesPerLine;
    if (n && (bytes > 0x7FFFFFFFull || OSU_IsBadPtr(r->buffer, static_cast<DWORD>(bytes), OSU_PROBE_WRITE)))
        return err(SSD_FID_READ, SSD_ERR_BAD_PARAMETER);
    r->linesDelivered = 0;
    r->stopped = 0;
    r->totalLines = height;
    // A failed band returns with zero lines delivered in the block and the context's count
    // unchanged.
    if (n)
        if (OSU_ERROR_WORD w = read_band(c, r->buffer, n))
            return w;
    r->linesDelivered = n;
    c.delivered += n;
    r->linesRemaining = height - c.delivered;
    if (c.progress) {
        // set_window refuses a height of 0, so the division is defined. The 64-bit product matters
        // above 42,949,672 lines; 3 lines of 9 give 33.
        const auto percent = static_cast<SHORT>(static_cast<unsigned long long>(c.delivered) * 100 / height);
        // A callback that answers 0 only raises the flag in the block; the lines already read
        // still count as delivered.
        if (!c.progress(c.progressContext, percent, 0))
            r->stopped = 1;
    }
    return 0;
}

} // namespace filedrv
