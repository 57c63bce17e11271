// The scripted filter library: one made-up file format, lines handed out in
// the record's line order as the real library does.
#include <cstring>
#include <map>
#include <vector>

#include "fake_hiffl.h"
#include "hiffl.h"

namespace {

// Rows are kept in image order whatever the scripted line order; next counts file lines, and
// row_of turns it into a row at each read.
struct Open {
    FAKE_HIFFL_HEADER head;
    std::vector<BYTE> rows; // top row first
    LONG next = 0;
};

// Handles are counted up from 1, so the 0 that a close leaves in a record never finds an entry.
std::map<DWORD, Open> g_open;
DWORD g_last = 0;

bool load(const char* path, Open* out)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD got = 0;
    // The header must be complete and carry the magic before its stride and height are used to
    // size the rows.
    const bool ok = ReadFile(h, &out->head, sizeof out->head, &got, nullptr) && got == sizeof out->head &&
                    std::memcmp(out->head.magic, FAKE_HIFFL_MAGIC, 8) == 0;
    if (ok) {
        out->rows.assign(static_cast<size_t>(out->head.stride) * out->head.height, 0);
        ReadFile(h, out->rows.data(), static_cast<DWORD>(out->rows.size()), &got, nullptr);
    }
    CloseHandle(h);
    // A file with fewer line bytes than the header promises fails to load.
    return ok && got == out->rows.size();
}

Open* find(const HIFFL_IMAGE* image) {
    if (!image)
        return nullptr;
    auto it = g_open.find(image->handle);
    return it == g_open.end() ? nullptr : &it->second;
}

LONG row_of(LONG order, LONG index, LONG height)
{
    if (order == HIFFL_ORDER_BOTTOM_UP)
        return height - 1 - index;
    if (order != HIFFL_ORDER_INTERLACED)
        return index;
    const LONG e = (height + 7) / 8, d = e + (height + 3) / 8, c = d + (height + 1) / 4;
    if (index < e)
        return 8 * index;
    if (index < d)
        return 8 * (index - e) + 4;
    if (index < c)
        return 4 * (index - d) + 2;
    return 2 * (index - c) + 1;
}

} // namespace

extern "C" {

LONG VLSAPI HIFFL_Open(HIFFL_IMAGE* image, const char* path, LONG mode)
{
    Open o;
    // Nothing is written to the caller's record until the load has succeeded.
    if (!image || mode != HIFFL_OPEN_READ || !load(path, &o))
        return HIFFL_ERR_OPEN;
    image->width = o.head.width;
    image->height = o.head.height;
    image->pixelFormat = o.head.pixelFormat;
    image->bitsPerSample = o.head.bitsPerSample;
    image->lineOrder = o.head.lineOrder;
    image->handle = ++g_last;
    g_open[image->handle] = std::move(o);
    return HIFFL_OK;
}

LONG VLSAPI HIFFL_Close(HIFFL_IMAGE* image)
{
    if (!find(image))
        return HIFFL_ERR_BAD_HANDLE;
    g_open.erase(image->handle);
    // With the handle cleared, a second close of the same record answers a bad handle.
    image->handle = 0;
    return HIFFL_OK;
}

LONG VLSAPI HIFFL_ReadLine(HIFFL_IMAGE* image, void* buffer, LONG count)
{
    Open* o = find(image);
    if (!o || !buffer)
        return HIFFL_ERR_BAD_HANDLE;
    BYTE* out = static_cast<BYTE*>(buffer);
    for (LONG i = 0; i < count; ++i, out += o->head.stride) {
        // The scripted failure is tied to a file line, not an image row. next does not move on
        // failure, so a retry fails again; -1 never matches, since next starts at 0 and seeks
        // refuse negative lines.
        if (o->next >= o->head.height || o->next == o->head.failReadAt)
            return HIFFL_ERR_READ;
        // The order comes from the caller's record, not the header, so a driver that changes
        // lineOrder between calls changes which row it gets.
        const LONG row = row_of(image->lineOrder, o->next++, o->head.height);
        std::memcpy(out, &o->rows[static_cast<size_t>(row) * o->head.stride], o->head.stride);
    }
    return HIFFL_OK;
}

LONG VLSAPI HIFFL_WriteLine(HIFFL_IMAGE*, const void*, LONG) { return HIFFL_ERR_UNSUPPORTED; }

LONG VLSAPI HIFFL_SeekLine(HIFFL_IMAGE* image, LONG line)
{
    Open* o = find(image);
    if (!o)
        return HIFFL_ERR_BAD_HANDLE;
    // A refused seek leaves the position where it was.
    if (line < 0 || line >= o->head.height || line == o->head.failSeekAt)
        return HIFFL_ERR_LINE;
    o->next = line;
    return HIFFL_OK;
}

LONG VLSAPI HIFFL_Attribute(HIFFL_IMAGE* image, LONG attribute, LONG index, LONG, void* data)
{
    Open* o = find(image);
    if (!o)
        return HIFFL_ERR_BAD_HANDLE;
    switch (attribute) {
    case HIFFL_ATTR_RESOLUTION:
        // The value is written only with a good answer, so a scripted failure leaves the caller's
        // data as it was.
        if (o->head.resolutionAnswer == HIFFL_OK)
            *static_cast<WORD*>(data) = o->head.resolution;
        return o->head.resolutionAnswer;
    case HIFFL_ATTR_PALETTE:
        if (o->head.paletteAnswer == HIFFL_OK)
            std::memcpy(data, o->head.palette, sizeof o->head.palette);
        return o->head.paletteAnswer;
    case HIFFL_ATTR_OPTION:
        // Checks the index alone; the option has no effect on the lines handed out.
        return index == 0 || index == 1 ? HIFFL_OK : HIFFL_ERR_BAD_ARGUMENT;
    default:
        return HIFFL_NO_ATTRIBUTE;
    }
}

const char* VLSAPI HIFFL_DetectFormat(const char* path, LONG)
{
    Open o;
    // Detection loads the whole file, so a truncated one is not recognised. The name is a string
    // literal and stays valid after the call.
    return load(path, &o) ? "IFFFAKE.DLL" : nullptr;
}

} // extern "C"
