// Containers of the application: locked as global memory handles and
// bounded by their size, so that no count or index of the application
// reads or writes past the block.
#include <windows.h>

#include <cstring>

#include "osu.h"
#include "twn_private.h"

namespace twn {

namespace {
// The data source hands a plain 1024-byte block for a get when the
// container is not a global handle of its own.
constexpr size_t kSourceBlock = 1024;
} // namespace

Container::Container(HANDLE h) : h_(h)
{
    if (h_ == nullptr)
        return;
    p_ = static_cast<BYTE*>(GlobalLock(h_));
    if (p_ == nullptr)
        return;
    size_ = GlobalSize(h_);
    sized_ = size_ != 0;
    if (!sized_)
        size_ = kSourceBlock;
}

bool Container::fits(size_t offset, size_t bytes, bool write) const
{
    if (!p_ || offset > size_ || bytes > size_ - offset)
        return false;
    if (sized_ || bytes == 0)
        return true;
    return !OSU_IsBadPtr(p_ + offset, static_cast<DWORD>(bytes), write ? OSU_PROBE_BOTH : OSU_PROBE_READ);
}

bool read_item_type(const TW_CAPABILITY* cap, WORD* type)
{
    Container c(cap->hContainer);
    if (!c.fits(0, 2))
        return false;
    std::memcpy(type, c.data(), 2);
    return true;
}

Container::~Container()
{
    if (p_ != nullptr)
        GlobalUnlock(h_);
}

size_t item_size(WORD itemType)
{
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
        return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
        return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
        return 4;
    default:
        return 0;
    }
}

namespace {

bool read_item(const BYTE* p, WORD itemType, DWORD* out)
{
    // signed items keep their sign: an INT8 -1 is -1, not 255
    switch (item_size(itemType)) {
    case 1:
        *out = itemType == TWTY_INT8 ? DWORD(int32_t(static_cast<int8_t>(p[0]))) : p[0];
        return true;
    case 2: {
        WORD w;
        std::memcpy(&w, p, 2);
        *out = itemType == TWTY_INT16 ? DWORD(int32_t(static_cast<int16_t>(w))) : w;
        return true;
    }
    case 4:
        std::memcpy(out, p, 4);
        return true;
    default:
        return false;
    }
}

} // namespace

bool read_one_value(const TW_CAPABILITY* cap, DWORD* out)
{
    Container c(cap->hContainer);
    if (!c.fits(0, sizeof(TW_ONEVALUE)))
        return false;
    WORD type;
    std::memcpy(&type, c.data(), 2);
    return read_item(c.data() + offsetof(TW_ONEVALUE, Item), type, out);
}

bool read_enum_item(const TW_CAPABILITY* cap, DWORD* out, DWORD index)
{
    Container c(cap->hContainer);
    constexpr size_t head = offsetof(TW_ENUMERATION, ItemList);
    if (!c.fits(0, head))
        return false;
    WORD type;
    DWORD count;
    std::memcpy(&type, c.data(), 2);
    std::memcpy(&count, c.data() + offsetof(TW_ENUMERATION, NumItems), 4);
    const size_t size = item_size(type);
    if (size == 0 || index >= count || !c.fits(head + size_t(index) * size, size))
        return false;
    return read_item(c.data() + head + size_t(index) * size, type, out);
}

} // namespace twn
