// The per-process image store shared by the store and attribute files.
#ifndef HILIMG_STORE_H
#define HILIMG_STORE_H

#include <cstdlib>
#include <memory>
#include <mutex>

#include "hil.h"

namespace hilimg {

struct FreeDeleter {
    void operator()(BYTE* p) const { std::free(p); }
};

struct Image {
    LONG type = 0;
    LONG width = 0;
    LONG height = 0;
    DWORD bytesPerLine = 0;
    std::unique_ptr<BYTE, FreeDeleter> bits;
    LONG xDpm = 0;
    LONG yDpm = 0;
    char name[64] = {};
    int locks = 0;
};

// The raw lookups; call with the store's mutex held.
std::mutex& store_mutex();
Image* find_id(HIL_ID id);
Image* find_lock(HIL_LOCK lock);

// Runs fn(Image&) under the store's mutex for a live image id or lock;
// HIL_ERR_BAD_IMAGE when there is none.
template <class F>
LONG with_image_id(HIL_ID id, F fn)
{
    std::lock_guard<std::mutex> guard(store_mutex());
    Image* image = find_id(id);
    return image ? fn(*image) : HIL_ERR_BAD_IMAGE;
}

template <class F>
LONG with_image_lock(HIL_LOCK lock, F fn)
{
    std::lock_guard<std::mutex> guard(store_mutex());
    Image* image = find_lock(lock);
    return image ? fn(*image) : HIL_ERR_BAD_IMAGE;
}

LONG attribute(Image& image, LONG attribute, LONG index, LONG value, void* data);

} // namespace hilimg

#endif
