// Image attributes, one handler per attribute number.
#include <algorithm>
#include <cstring>

#include "hilimg_store.h"

namespace hilimg {

namespace {

using Handler = LONG (*)(Image&, LONG index, LONG value, void* data);

LONG put32(void* data, LONG v)
{
    // Every getter that goes through here reports a null target as a bad argument.
    if (!data)
        return HIL_ERR_BAD_ARGUMENT;
    // Copying bytes works even if the caller's pointer is not aligned for a LONG.
    std::memcpy(data, &v, 4);
    return HIL_OK;
}

LONG get_type(Image& im, LONG, LONG, void* data) { return put32(data, im.type); }

// Index 1 is horizontal and 2 vertical. Index 0 is refused, unlike in set_resolution, because one
// value cannot answer for both.
LONG get_resolution(Image& im, LONG index, LONG, void* data)
{
    if (index == 1)
        return put32(data, im.xDpm);
    if (index == 2)
        return put32(data, im.yDpm);
    return HIL_ERR_BAD_ARGUMENT;
}

LONG set_resolution(Image& im, LONG index, LONG value, void*)
{
    // Everything is checked before the first store, so a refused call changes neither value. Zero
    // is accepted.
    if (value < 0 || index < 0 || index > 2)
        return HIL_ERR_BAD_ARGUMENT;
    if (index != 2)
        im.xDpm = value; // index 0 sets both
    if (index != 1)
        im.yDpm = value;
    return HIL_OK;
}

LONG set_name(Image& im, LONG, LONG, void* data)
{
    // Clearing first means that a null pointer erases the name. It also keeps the last byte zero,
    // so longer names are cut to 63 characters and stay terminated.
    std::memset(im.name, 0, sizeof im.name);
    if (data)
        std::strncpy(im.name, static_cast<const char*>(data), sizeof im.name - 1);
    return HIL_OK;
}

// The index is the size of the caller's buffer, including the terminating zero.
LONG get_name(Image& im, LONG index, LONG, void* data)
{
    if (!data || index < 1)
        return HIL_ERR_BAD_ARGUMENT;
    // With a buffer size of 5 the name "picture" comes back as "pict" plus the zero; the cut is
    // not reported. A size of 1 yields an empty string.
    const size_t n = std::min(size_t(index) - 1, std::strlen(im.name));
    std::memcpy(data, im.name, n);
    static_cast<char*>(data)[n] = 0;
    return HIL_OK;
}

LONG get_size(Image& im, LONG, LONG, void* data)
{
    if (!data)
        return HIL_ERR_BAD_ARGUMENT;
    // The caller's buffer receives two WORDs, width first; get_rect delivers the same sizes as
    // LONGs.
    const WORD wh[2] = {WORD(im.width), WORD(im.height)};
    std::memcpy(data, wh, sizeof wh);
    return HIL_OK;
}

LONG get_rect(Image& im, LONG, LONG, void* data)
{
    if (!data)
        return HIL_ERR_BAD_ARGUMENT;
    // The last two values lie one past the last column and line, since the rectangle starts at 0,
    // 0.
    const LONG r[4] = {0, 0, im.width, im.height};
    std::memcpy(data, r, sizeof r);
    return HIL_OK;
}

LONG get_bpl(Image& im, LONG, LONG, void* data) { return put32(data, LONG(im.bytesPerLine)); }

struct Entry {
    LONG attribute;
    Handler handler;
};

// Searched from the top, so the order does not matter as long as each number appears once. Two
// numbers share get_size.
constexpr Entry kAttributes[] = {
    {HIL_ATTR_PIXEL_TYPE, get_type},
    {HIL_ATTR_RESOLUTION, get_resolution},
    {HIL_ATTR_SET_RESOLUTION, set_resolution},
    {HIL_ATTR_NAME, set_name},
    {HIL_ATTR_SIZE, get_size},
    {HIL_ATTR_EXTENT, get_size},
    {HIL_ATTR_RECT, get_rect},
    {HIL_ATTR_BYTES_PER_LINE, get_bpl},
    {HIL_ATTR_GET_NAME, get_name},
};

} // namespace

// The exported callers hold the store's mutex during the handler. A handler must therefore not
// call an exported function that takes it again, as std::mutex is not recursive.
LONG attribute(Image& image, LONG attr, LONG index, LONG value, void* data)
{
    for (const Entry& e : kAttributes)
        if (e.attribute == attr)
            return e.handler(image, index, value, data);
    return HIL_ERR_UNKNOWN_ATTRIBUTE;
}

} // namespace hilimg
