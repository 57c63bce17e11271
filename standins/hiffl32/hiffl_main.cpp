// The exports: the filter table by module name, open files behind handle
// words, line reads and writes in the file's line order, attributes and
// format detection.
#include "hiffl_private.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

using namespace hiffl;

namespace {

// Serves image files through a handle-based interface. Open finds the record's module in a fixed
// table, makes a Stream that holds either a Reader or a Writer, and puts a handle word for it in
// the record. Later calls turn that handle back into the Stream through one mutex-guarded table.
// Reading maps a line index to an image row by the order in the caller's record, while writing
// takes lines in the order the filter announced. Attributes of a written file must come before its
// first line, and Close completes the file.
enum : DWORD {
    W_BILEVEL = 1u << HIFFL_PIXEL_BILEVEL,
    W_GREY = 1u << HIFFL_PIXEL_GREY,
    W_PALETTE = 1u << HIFFL_PIXEL_PALETTE,
    W_RGB = 1u << HIFFL_PIXEL_RGB,
    W_ALL = W_BILEVEL | W_GREY | W_PALETTE | W_RGB
};

// One row per module name. A null open or writer means that direction is refused with
// HIFFL_ERR_UNSUPPORTED; writable and writeOrder matter for writing alone, so they are 0 where
// writer is null.
struct Filter {
    const char* module;
    const char* extensions; // space separated, upper case
    Opener open;
    WriterFactory writer;
    DWORD writable;    // W_* pixel formats the writer takes
    LONG writeOrder;   // line order of the lines a writer expects
    bool software;     // the writer stores the software name
    bool bmpHeader;    // answers HIFFL_ATTR_BMP_HEADER
};

// Modules without a decoder or writer are known names that this library
// does not serve; they answer HIFFL_ERR_UNSUPPORTED.
constexpr Filter kFilters[] = {
    {HIFFL_MODULE_BMP, "BMP DIB RLE", open_bmp, make_bmp_writer, W_ALL, HIFFL_ORDER_BOTTOM_UP, false, true},
    {HIFFL_MODULE_PCX, "PCX", open_pcx, make_pcx_writer, W_ALL, HIFFL_ORDER_TOP_DOWN, false, false},
    {HIFFL_MODULE_TIF, "TIF TIFF", open_tif, make_tif_writer, W_ALL, HIFFL_ORDER_TOP_DOWN, true, false},
    {HIFFL_MODULE_JPG, "JPG JPEG JPE", open_jpg, make_jpg_writer, W_ALL, HIFFL_ORDER_TOP_DOWN, true, false},
    {HIFFL_MODULE_GIF, "GIF", open_decoded<decode_gif>, nullptr, 0, 0, false, false},
    {HIFFL_MODULE_TGA, "TGA", open_decoded<decode_tga>, nullptr, 0, 0, false, false},
    {HIFFL_MODULE_CUT, "CUT", nullptr, nullptr, 0, 0, false, false},
    {HIFFL_MODULE_EPS, "EPS", nullptr, nullptr, 0, 0, false, false},
    {HIFFL_MODULE_PCT, "PCT", nullptr, nullptr, 0, 0, false, false},
    {HIFFL_MODULE_RAS, "RAS IM8", nullptr, nullptr, 0, 0, false, false},
    {HIFFL_MODULE_FLT, "FLF", nullptr, nullptr, 0, 0, false, false},
};

// Compares without regard to case. Null and unknown names both give null, which HIFFL_Open turns
// into HIFFL_ERR_FORMAT.
const Filter* find_filter(const char* module)
{
    if (!module)
        return nullptr;
    for (const Filter& f : kFilters)
        if (lstrcmpiA(f.module, module) == 0)
            return &f;
    return nullptr;
}

// One open file.
struct Stream {
    const Filter* filter = nullptr;
    bool writing = false;
    // reading: the file stays open and lines are decoded as they are asked
    std::unique_ptr<Reader> reader;
    LONG next = 0; // index in the line order
    // writing
    std::unique_ptr<Writer> writer;
    WriteSetup setup;
    LONG order = 0;
    LONG written = 0;
    // Set by the first HIFFL_WriteLine that passes its checks; from then on attributes are
    // refused, because the writer has been handed setup.
    bool begun = false;
    LONG failed = HIFFL_OK; // the first writer failure, kept for close
};

// Open files by handle word; a handle is never reused in a process, so a
// stale or copied record is refused rather than reaching another file.
class StreamTable {
public:
    DWORD add(std::shared_ptr<Stream> s)
    {
        std::lock_guard lock(mutex_);
        // Zero in a record means no open file, so the counter steps over it when it wraps.
        if (++last_ == 0)
            ++last_;
        streams_[last_] = std::move(s);
        return last_;
    }
    // Hands out a shared reference, so a stream found here stays alive while the caller uses it,
    // even if another thread closes the handle. The mutex guards the table, not the fields of a
    // Stream.
    std::shared_ptr<Stream> get(DWORD h)
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(h);
        return it == streams_.end() ? nullptr : it->second;
    }
    // Finds and removes in one locked step, so of two closes of one handle a single one gets the
    // stream. Moving it out leaves its destruction to the caller, after the lock is released.
    std::shared_ptr<Stream> take(DWORD h)
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(h);
        if (it == streams_.end())
            return nullptr;
        auto s = std::move(it->second);
        streams_.erase(it);
        return s;
    }

private:
    std::mutex mutex_;
    std::map<DWORD, std::shared_ptr<Stream>> streams_;
    DWORD last_ = 0;
};

StreamTable& streams()
{
    static StreamTable table;
    return table;
}

// The image row at a line index of a line order.
LONG row_of(LONG order, LONG index, LONG height)
{
    if (order == HIFFL_ORDER_BOTTOM_UP)
        return height - 1 - index;
    if (order != HIFFL_ORDER_INTERLACED)
        return index;
    // e, d and c are the line indexes where the second, third and fourth pass begin. For height 37
    // they are 5, 10 and 19, so index 5 gives row 4, index 10 row 2, index 19 row 1 and the last
    // index, 36, row 35.
    const LONG e = (height + 7) / 8, d = e + (height + 3) / 8, c = d + (height + 1) / 4;
    if (index < e)
        return 8 * index;
    if (index < d)
        return 8 * (index - e) + 4;
    if (index < c)
        return 4 * (index - d) + 2;
    return 2 * (index - c) + 1;
}

// The stream enters the table last, so a failure on the way leaves the handle at the 0 that
// HIFFL_Open put there.
LONG open_read(HIFFL_IMAGE* image, const char* path, const Filter* filter)
{
    if (!filter->open)
        return HIFFL_ERR_UNSUPPORTED;
    auto s = std::make_shared<Stream>();
    s->filter = filter;
    auto file = std::make_unique<InFile>();
    if (LONG rc = file->open(path))
        return rc;
    if (LONG rc = filter->open(std::move(file), s->reader))
        return rc;
    const ImageInfo& r = s->reader->info;
    image->width = r.width;
    image->height = r.height;
    image->pixelFormat = r.format;
    // Counted per sample, not per pixel: RGB reports 8, not 24.
    image->bitsPerSample = r.format == HIFFL_PIXEL_BILEVEL ? 1 : 8;
    image->lineOrder = r.order;
    image->handle = streams().add(std::move(s));
    return HIFFL_OK;
}

// Creates the file but does not start the writer: begin() waits for the first line so that
// attributes can still change setup. Width, height, pixelFormat and bitsPerSample are input here,
// lineOrder and handle are output.
LONG open_write(HIFFL_IMAGE* image, const char* path, const Filter* filter)
{
    if (!filter->writer)
        return HIFFL_ERR_UNSUPPORTED;
    const LONG fmt = image->pixelFormat;
    // The range test must come before the shift below, since shifting by a negative or too large
    // fmt is undefined.
    if (fmt < 0 || fmt > HIFFL_PIXEL_RGB || image->width <= 0 || image->height <= 0)
        return HIFFL_ERR_BAD_ARGUMENT;
    if (!(filter->writable & (1u << fmt)))
        return HIFFL_ERR_UNSUPPORTED;
    const LONG bits = fmt == HIFFL_PIXEL_BILEVEL ? 1 : 8;
    if (image->bitsPerSample != bits)
        return HIFFL_ERR_UNSUPPORTED;
    // Zero width and unknown formats were turned away above, so a 0 from line_bytes can now mean
    // just a width over kMaxSide.
    const uint64_t lb = line_bytes(static_cast<uint64_t>(image->width), fmt);
    if (lb == 0 || static_cast<uint64_t>(image->height) > kMaxSide)
        return HIFFL_ERR_TOO_LARGE;
    auto s = std::make_shared<Stream>();
    s->filter = filter;
    s->writing = true;
    s->order = filter->writeOrder;
    s->setup.width = image->width;
    s->setup.height = image->height;
    s->setup.format = fmt;
    s->setup.stride = static_cast<size_t>(lb);
    // Starts with a grey ramp, entry 200 being 200, 200, 200, so the writer gets defined colours
    // when the caller sets none; hasPalette tells the two cases apart.
    for (int i = 0; i < 256; ++i)
        std::memset(&s->setup.palette[3 * i], i, 3);
    s->writer = filter->writer();
    if (LONG rc = s->writer->create(path))
        return rc;
    image->lineOrder = s->order;
    image->handle = streams().add(std::move(s));
    return HIFFL_OK;
}

// The use of index and value depends on the attribute: index picks the resolution axis, value is
// the size of the buffer for the software name. A palette answer fills 768 bytes, so data must
// have that much room.
LONG attribute_read(Stream& s, LONG attribute, LONG index, LONG value, void* data)
{
    const ImageInfo& r = s.reader->info;
    switch (attribute) {
    case HIFFL_ATTR_PALETTE:
        if (!data)
            return HIFFL_ERR_BAD_ARGUMENT;
        if (r.format == HIFFL_PIXEL_PALETTE) {
            std::memcpy(data, r.palette.data(), r.palette.size());
            return HIFFL_OK;
        }
        if (r.format == HIFFL_PIXEL_GREY) {
            BYTE* p = static_cast<BYTE*>(data);
            for (int i = 0; i < 256; ++i)
                std::memset(p + 3 * i, i, 3);
            return HIFFL_OK;
        }
        return HIFFL_NOT_STORED;
    case HIFFL_ATTR_OPTION:
        return index == 0 || index == 1 ? HIFFL_OK : HIFFL_ERR_BAD_ARGUMENT;
    case HIFFL_ATTR_SOFTWARE:
        if (!data || value <= 0)
            return HIFFL_ERR_BAD_ARGUMENT;
        if (r.softAnswer != HIFFL_OK)
            return r.softAnswer;
        // value counts the terminator: with 32, at most 31 characters are copied and a longer name
        // is cut.
        lstrcpynA(static_cast<char*>(data), r.software.c_str(), value);
        return HIFFL_OK;
    // The answer is one WORD although the stored value is a DWORD, so anything above 65535 is
    // reported as 65535.
    case HIFFL_ATTR_RESOLUTION:
        if (!data || (index != 1 && index != 2))
            return HIFFL_ERR_BAD_ARGUMENT;
        if (r.resAnswer != HIFFL_OK)
            return r.resAnswer;
        *static_cast<WORD*>(data) = static_cast<WORD>(std::min<DWORD>(index == 1 ? r.xdpi : r.ydpi, 0xFFFF));
        return HIFFL_OK;
    case HIFFL_ATTR_BMP_HEADER:
        return s.filter->bmpHeader ? HIFFL_OK : HIFFL_NO_ATTRIBUTE;
    default:
        return HIFFL_NO_ATTRIBUTE;
    }
}

LONG attribute_write(Stream& s, LONG attribute, LONG index, LONG value, void* data)
{
    if (s.begun)
        return HIFFL_ERR_STATE;
    WriteSetup& w = s.setup;
    switch (attribute) {
    case HIFFL_ATTR_PALETTE:
        if (!data)
            return HIFFL_ERR_BAD_ARGUMENT;
        std::memcpy(w.palette.data(), data, w.palette.size());
        w.hasPalette = true;
        return HIFFL_OK;
    case HIFFL_ATTR_OPTION:
        return index == 0 || index == 1 ? HIFFL_OK : HIFFL_ERR_BAD_ARGUMENT;
    case HIFFL_ATTR_SOFTWARE: {
        if (!data)
            return HIFFL_ERR_BAD_ARGUMENT;
        if (!s.filter->software)
            return HIFFL_NO_ATTRIBUTE;
        const char* text = static_cast<const char*>(data);
        // Takes at most 255 characters, and looks no further for a terminator.
        w.software.assign(text, strnlen(text, 255));
        return HIFFL_OK;
    }
    case HIFFL_ATTR_RESOLUTION:
        if (!data || (index != 1 && index != 2))
            return HIFFL_ERR_BAD_ARGUMENT;
        (index == 1 ? w.xdpi : w.ydpi) = *static_cast<const DWORD*>(data);
        return HIFFL_OK;
    case HIFFL_ATTR_BMP_HEADER:
        return s.filter->bmpHeader ? HIFFL_OK : HIFFL_NO_ATTRIBUTE;
    default:
        return HIFFL_NO_ATTRIBUTE;
    }
}

std::shared_ptr<Stream> stream_of(const HIFFL_IMAGE* image)
{
    return image && image->handle ? streams().get(image->handle) : nullptr;
}

// Content signatures, strongest first; TGA has none and comes last.
const char* detect_content(std::span<const BYTE> h, uint64_t fileSize)
{
    // A byte past the data reads as 0x100, which equals no byte value, so the short signatures
    // below need no length test.
    auto at = [&](size_t i) -> unsigned { return i < h.size() ? h[i] : 0x100u; };
    if (at(0) == 'B' && at(1) == 'M')
        return HIFFL_MODULE_BMP;
    if (h.size() >= 6 && (std::memcmp(h.data(), "GIF87a", 6) == 0 || std::memcmp(h.data(), "GIF89a", 6) == 0))
        return HIFFL_MODULE_GIF;
    if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF)
        return HIFFL_MODULE_JPG;
    if ((at(0) == 'I' && at(1) == 'I' && at(2) == 42 && at(3) == 0) ||
        (at(0) == 'M' && at(1) == 'M' && at(2) == 0 && at(3) == 42))
        return HIFFL_MODULE_TIF;
    if (h.size() >= 128 && at(0) == 0x0A && at(1) <= 5 && at(1) != 1 && at(2) <= 1 &&
        (at(3) == 1 || at(3) == 2 || at(3) == 4 || at(3) == 8) && at(65) >= 1 && at(65) <= 4)
        return HIFFL_MODULE_PCX;
    // With no signature to go by, the fields must make sense together: a known type and depth, a
    // colour map where types 1 and 9 need one, a size that is not zero, and data after the 18-byte
    // header.
    if (h.size() >= 18) {
        const unsigned mapType = at(1), type = at(2), depth = at(16);
        const unsigned w = at(12) | (at(13) << 8), hgt = at(14) | (at(15) << 8);
        const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
        const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
        const bool mapped = type == 1 || type == 9;
        const bool mapOk = mapType <= 1 && (!mapped || mapType == 1);
        if (typeOk && depthOk && mapOk && w && hgt && (at(17) & 0xC0) == 0 && fileSize > 18)
            return HIFFL_MODULE_TGA;
    }
    return nullptr;
}

const char* detect_extension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    // The last dot may belong to a folder, as in a.b/noext; a separator after it means the file
    // name itself has no extension.
    if (!dot || std::strpbrk(dot, "\\/"))
        return nullptr;
    char ext[8] = {};
    const size_t n = std::strlen(dot + 1);
    if (n == 0 || n >= sizeof ext)
        return nullptr;
    for (size_t i = 0; i < n; ++i)
        ext[i] = dot[1 + i] >= 'a' && dot[1 + i] <= 'z' ? static_cast<char>(dot[1 + i] - 'a' + 'A') : dot[1 + i];
    for (const Filter& f : kFilters) {
        const char* list = f.extensions;
        // Walks the list word by word. Comparing lengths first keeps TIFF from matching at TIF: in
        // "TIF TIFF" the first word has length 3, the step is 4, and TIFF then matches.
        while (*list) {
            const char* end = std::strchr(list, ' ');
            const size_t len = end ? static_cast<size_t>(end - list) : std::strlen(list);
            if (len == n && std::memcmp(list, ext, n) == 0)
                return f.module;
            list += len + (end ? 1 : 0);
        }
    }
    return nullptr;
}

} // namespace

LONG VLSAPI HIFFL_Open(HIFFL_IMAGE* image, const char* path, LONG mode)
{
    if (!image || !path || !*path || (mode != HIFFL_OPEN_READ && mode != HIFFL_OPEN_WRITE))
        return HIFFL_ERR_BAD_ARGUMENT;
    // A record whose handle still names an open stream is refused, as overwriting the handle would
    // lose that stream. A stale handle is cleared and the open goes on.
    if (image->handle && streams().get(image->handle))
        return HIFFL_ERR_STATE;
    image->handle = 0;
    const Filter* filter = find_filter(image->module);
    if (!filter)
        return HIFFL_ERR_FORMAT;
    if (!filter->open && !filter->writer)
        return HIFFL_ERR_UNSUPPORTED;
    try {
        return mode == HIFFL_OPEN_READ ? open_read(image, path, filter) : open_write(image, path, filter);
    } catch (const std::bad_alloc&) {
        return HIFFL_ERR_NO_MEMORY;
    }
}

// A kept writer failure is reported first, then missing lines, and finish() runs just when the
// full height was written. The handle is cleared whatever the result, so a failed close cannot be
// repeated.
LONG VLSAPI HIFFL_Close(HIFFL_IMAGE* image)
{
    if (!image || !image->handle)
        return HIFFL_ERR_BAD_HANDLE;
    auto s = streams().take(image->handle);
    image->handle = 0;
    if (!s)
        return HIFFL_ERR_BAD_HANDLE;
    if (!s->writing)
        return HIFFL_OK;
    LONG rc = s->failed;
    if (rc == HIFFL_OK && s->written < s->setup.height)
        rc = HIFFL_ERR_INCOMPLETE;
    if (rc == HIFFL_OK)
        rc = s->writer->finish();
    s->writer.reset();
    return rc;
}

// The order is taken from the record at each call, so a caller may change it between calls. The
// buffer must hold count lines of the file's stride. A failure part way leaves the earlier lines
// delivered and next at the failed line, which the following call asks for again.
LONG VLSAPI HIFFL_ReadLine(HIFFL_IMAGE* image, void* buffer, LONG count)
{
    auto s = stream_of(image);
    if (!s || s->writing)
        return HIFFL_ERR_BAD_HANDLE;
    if (!buffer || count <= 0)
        return HIFFL_ERR_BAD_ARGUMENT;
    const LONG order = image->lineOrder;
    // row_of would treat an unknown order as top-down, so it is refused here.
    if (order < HIFFL_ORDER_TOP_DOWN || order > HIFFL_ORDER_INTERLACED)
        return HIFFL_ERR_BAD_ARGUMENT;
    Reader& r = *s->reader;
    BYTE* out = static_cast<BYTE*>(buffer);
    try {
        for (LONG i = 0; i < count; ++i, out += r.info.stride) {
            if (s->next >= r.info.height)
                return HIFFL_ERR_LINE;
            if (LONG rc = r.row(row_of(order, s->next, r.info.height), out))
                return rc;
            ++s->next;
        }
    } catch (const std::bad_alloc&) {
        return HIFFL_ERR_NO_MEMORY;
    }
    return HIFFL_OK;
}

LONG VLSAPI HIFFL_WriteLine(HIFFL_IMAGE* image, const void* lines, LONG count)
{
    auto s = stream_of(image);
    if (!s || !s->writing)
        return HIFFL_ERR_BAD_HANDLE;
    if (!lines || count <= 0)
        return HIFFL_ERR_BAD_ARGUMENT;
    if (s->failed)
        return s->failed;
    // A subtraction, so that a huge count cannot overflow. With height 37 and 1 line written, a
    // count of 37 is refused whole before the writer is touched, and failed stays clear.
    if (count > s->setup.height - s->written)
        return HIFFL_ERR_LINE;
    if (!s->begun) {
        s->begun = true;
        if (LONG rc = s->writer->begin(s->setup))
            return s->failed = rc;
    }
    const BYTE* in = static_cast<const BYTE*>(lines);
    for (LONG i = 0; i < count; ++i, in += s->setup.stride) {
        if (LONG rc = s->writer->line(in))
            return s->failed = rc;
        ++s->written;
    }
    return HIFFL_OK;
}

// line is an index in the line order, not an image row: row 10 of a 37-line bottom-up image is
// index 26. The file is not touched until the next read.
LONG VLSAPI HIFFL_SeekLine(HIFFL_IMAGE* image, LONG line)
{
    auto s = stream_of(image);
    if (!s || s->writing)
        return HIFFL_ERR_BAD_HANDLE;
    if (line < 0 || line >= s->reader->info.height)
        return HIFFL_ERR_LINE;
    s->next = line;
    return HIFFL_OK;
}

LONG VLSAPI HIFFL_Attribute(HIFFL_IMAGE* image, LONG attribute, LONG index, LONG value, void* data)
{
    auto s = stream_of(image);
    if (!s)
        return HIFFL_ERR_BAD_HANDLE;
    return s->writing ? attribute_write(*s, attribute, index, value, data)
                      : attribute_read(*s, attribute, index, value, data);
}

const char* VLSAPI HIFFL_DetectFormat(const char* path, LONG mode)
{
    if (!path || !*path)
        return nullptr;
    if (mode == HIFFL_DETECT_EXTENSION)
        return detect_extension(path);
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    BYTE head[128];
    DWORD got = 0;
    LARGE_INTEGER size{};
    // An empty file reads 0 bytes with success and ends as an unknown format. The handle is closed
    // before ok is tested, so both outcomes release it.
    const bool ok = ReadFile(h, head, sizeof head, &got, nullptr) && GetFileSizeEx(h, &size);
    CloseHandle(h);
    if (!ok)
        return nullptr;
    return detect_content(std::span<const BYTE>(head, got), static_cast<uint64_t>(size.QuadPart));
}
