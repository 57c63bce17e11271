// Small images made from known pixels and read back, for the imaging tests.
#ifndef HIL_FIXTURE_H
#define HIL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hil.h"

namespace hiltest {

using Bytes = std::vector<BYTE>;

// Lines are packed with no padding: 9 pixels take (9 + 7) / 8 = 2 bytes as bilevel, 27 as RGB and
// 9 otherwise. The type must be bare, since one with a flag such as HIL_CREATE_NOFILL falls to the
// default.
inline LONG line_bytes(LONG width, LONG type)
{
    switch (type) {
    case HIL_PIXEL_BILEVEL: return (width + 7) / 8;
    case HIL_PIXEL_RGB: return 3 * width;
    default: return width;
    }
}

// An image created, locked and freed with the test.
class Image {
public:
    Image(LONG width, LONG height, LONG type) : width_(width), height_(height), type_(type)
    {
        id_ = HILIMG_CreateImage(width, height, type, 0);
        if (id_ >= 0)
            lock_ = HILIMG_LockImage(id_, 2, 0);
    }
    // takes over an id made by a transform (and locks it)
    explicit Image(HIL_ID adopted) : id_(adopted)
    {
        // A failed transform passes its negative error code in here; the sizes then stay 0 and
        // ok() is false.
        if (id_ < 0)
            return;
        lock_ = HILIMG_LockImage(id_, 2, 0);
        LONG rect[4] = {};
        HILIMG_Attribute(lock_, HIL_ATTR_RECT, 0, 0, rect);
        HILIMG_Attribute(lock_, HIL_ATTR_PIXEL_TYPE, 0, 0, &type_);
        width_ = rect[2];
        height_ = rect[3];
    }
    // The lock goes first, because freeing the image ends its locks and a later unlock would be
    // refused.
    ~Image()
    {
        if (lock_)
            HILIMG_UnlockImage(lock_);
        // 0 is a real id, so only a negative value means there is nothing to free.
        if (id_ >= 0)
            HILIMG_FreeImage(id_);
    }
    // A copy would free the same id twice, perhaps after another image had been given it.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool ok() const { return id_ >= 0 && lock_ != 0; }
    HIL_ID id() const { return id_; }
    HIL_LOCK lock() const { return lock_; }
    LONG width() const { return width_; }
    LONG height() const { return height_; }
    LONG type() const { return type_; }
    LONG bpl() const { return line_bytes(width_, type_); }

    // all lines back to back
    void fill(const Bytes& pixels)
    {
        // A wrong size leaves only this function, so the caller's test runs on with the image
        // unfilled.
        ASSERT_EQ(pixels.size(), size_t(bpl() * height_));
        for (LONG y = 0; y < height_; ++y)
            std::memcpy(HILIMG_GetLine(lock_, y), pixels.data() + size_t(y * bpl()), size_t(bpl()));
    }
    Bytes pixels() const
    {
        Bytes out(size_t(bpl() * height_));
        for (LONG y = 0; y < height_; ++y)
            std::memcpy(out.data() + size_t(y * bpl()), HILIMG_GetLine(lock_, y), size_t(bpl()));
        return out;
    }

private:
    HIL_ID id_ = -1;
    HIL_LOCK lock_ = 0;
    LONG width_ = 0, height_ = 0, type_ = 0;
};

// 1-bit lines from 0/1 values, most significant bit first.
inline Bytes pack_bits(const std::vector<int>& bits, LONG width)
{
    // bits must hold whole lines, as the line count is rounded down. 1, 0, 1 at width 3 gives the
    // one byte 0xA0.
    const LONG bpl = (width + 7) / 8;
    Bytes out(bits.size() / size_t(width) * size_t(bpl), 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        const size_t y = i / size_t(width), x = i % size_t(width);
        if (bits[i])
            out[y * size_t(bpl) + x / 8] |= BYTE(0x80 >> (x % 8));
    }
    return out;
}

inline const char* type_name(LONG type)
{
    switch (type) {
    case HIL_PIXEL_BILEVEL: return "bilevel";
    case HIL_PIXEL_GREY: return "grey";
    case HIL_PIXEL_PALETTE: return "palette";
    case HIL_PIXEL_RGB: return "rgb";
    case HIL_PIXEL_TEXT: return "text";
    default: return "?";
    }
}

} // namespace hiltest

#endif
