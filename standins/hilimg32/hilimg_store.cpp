// The image store: ids are slot numbers (lowest free first), locks are
// serial numbers mapped to the id they lock.
#include <cstring>
#include <map>
#include <vector>

#include "hil_common.h"
#include "hilimg_store.h"

namespace hilimg {

namespace {

// Sizes are checked in 64 bits; one image stays below 2 GiB.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFFu;

// The mutex guards all other members. An empty pointer in slots marks a free id; the vector never
// shrinks, so the ids of live images stay valid.
struct Store {
    std::mutex mutex;
    std::vector<std::unique_ptr<Image>> slots;
    std::map<HIL_LOCK, HIL_ID> locks;
    HIL_LOCK nextLock = 0x00010001;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
Store& store()
{
    static Store s;
    return s;
}

// Zero is left out because HILIMG_LockImage returns it for failure. After the counter wraps,
// values still in the map are passed over, so no two live locks are equal. Call with the mutex
// held.
HIL_LOCK new_lock_value(Store& s)
{
    for (;;) {
        HIL_LOCK v = s.nextLock++;
        if (s.nextLock == 0)
            s.nextLock = 0x00010001;
        if (v != 0 && !s.locks.count(v))
            return v;
    }
}

} // namespace

std::mutex& store_mutex() { return store().mutex; }

Image* find_id(HIL_ID id)
{
    Store& s = store();
    // The sign is tested before the conversion to size_t. An id inside the table can still give a
    // null pointer when its slot is free.
    if (id < 0 || size_t(id) >= s.slots.size())
        return nullptr;
    return s.slots[size_t(id)].get();
}

Image* find_lock(HIL_LOCK lock)
{
    Store& s = store();
    auto it = s.locks.find(lock);
    return it == s.locks.end() ? nullptr : find_id(it->second);
}

} // namespace hilimg

using namespace hilimg;

HIL_ID VLSAPI HILIMG_CreateImage(LONG width, LONG height, LONG pixelType, LONG reserved)
{
    // The no-fill flag is only stripped from the type; the buffer below is zeroed either way.
    const LONG type = pixelType & ~LONG(HIL_CREATE_NOFILL);
    if (!hil::known_type(type))
        return HIL_ERR_PIXEL_TYPE;
    if (width < 1 || height < 1 || width > HIL_MAX_SIDE || height > HIL_MAX_SIDE)
        return HIL_ERR_BAD_SIZE;
    const uint64_t bpl = hil::bytes_per_line(width, type);
    const uint64_t total = bpl * uint64_t(height);
    // For example, 30000 lines of 90000 bytes make 2700000000, which is above the limit of
    // 2147483647 and is refused before anything is allocated.
    if (total > kMaxImageBytes)
        return HIL_ERR_TOO_LARGE;

    auto image = std::make_unique<Image>();
    // The buffer must come from the malloc family because FreeDeleter releases it with free.
    // Allocating before the mutex is taken keeps other threads from waiting for it.
    image->bits.reset(static_cast<BYTE*>(std::calloc(size_t(total), 1)));
    if (!image->bits)
        return HIL_ERR_NO_MEMORY;
    image->type = type;
    image->width = width;
    image->height = height;
    image->bytesPerLine = DWORD(bpl);

    Store& s = store();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Freed ids are reused: if 0, 1 and 2 were handed out and 1 was freed, the next image becomes
    // 1. A caller that keeps an old id can thus reach a different image.
    for (size_t i = 0; i < s.slots.size(); ++i) {
        if (!s.slots[i]) {
            s.slots[i] = std::move(image);
            return HIL_ID(i);
        }
    }
    // The limit matters only once no hole was found. On refusal the unique_ptr frees the new
    // image.
    if (s.slots.size() >= HIL_MAX_IMAGES)
        return HIL_ERR_TABLE_FULL;
    s.slots.push_back(std::move(image));
    return HIL_ID(s.slots.size() - 1);
}

LONG VLSAPI HILIMG_FreeImage(HIL_ID id)
{
    Store& s = store();
    // Declared outside the locked block so that the pixel memory is released after the mutex.
    std::unique_ptr<Image> doomed;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!find_id(id))
            return HIL_ERR_BAD_IMAGE;
        // a freed image takes its locks with it, so a stale lock is refused
        for (auto it = s.locks.begin(); it != s.locks.end();)
            it = it->second == id ? s.locks.erase(it) : std::next(it);
        // Moving the pointer out leaves the slot empty, which frees the id for HILIMG_CreateImage.
        // Open locks do not hold up the release.
        doomed = std::move(s.slots[size_t(id)]);
    }
    return HIL_OK;
}

// An image can have several locks at once, each with its own value; they do not exclude one
// another.
HIL_LOCK VLSAPI HILIMG_LockImage(HIL_ID id, LONG mode, LONG reserved)
{
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.mutex);
    Image* image = find_id(id);
    if (!image)
        return 0;
    const HIL_LOCK lock = new_lock_value(s);
    s.locks.emplace(lock, id);
    // Kept in step with the map: one count per entry for this image.
    ++image->locks;
    return lock;
}

LONG VLSAPI HILIMG_UnlockImage(HIL_LOCK lock)
{
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.locks.find(lock);
    if (it == s.locks.end())
        return HIL_ERR_BAD_IMAGE;
    if (Image* image = find_id(it->second))
        --image->locks;
    s.locks.erase(it);
    return HIL_OK;
}

// The mutex covers only the lookup, not the caller's later access to the pixels. The pointer leads
// straight into the image buffer and is valid until the image is freed.
BYTE* VLSAPI HILIMG_GetLine(HIL_LOCK lock, LONG line)
{
    std::lock_guard<std::mutex> guard(store_mutex());
    Image* image = find_lock(lock);
    if (!image || line < 0 || line >= image->height)
        return nullptr;
    return image->bits.get() + size_t(line) * image->bytesPerLine;
}

LONG VLSAPI HILIMG_AttributeById(HIL_ID id, LONG attr, LONG index, LONG value, void* data)
{
    // The lookup and the handler run under one hold of the mutex, so the image cannot be freed in
    // between.
    return with_image_id(id, [&](Image& image) { return attribute(image, attr, index, value, data); });
}

LONG VLSAPI HILIMG_Attribute(HIL_LOCK lock, LONG attr, LONG index, LONG value, void* data)
{
    return with_image_lock(lock, [&](Image& image) { return attribute(image, attr, index, value, data); });
}
