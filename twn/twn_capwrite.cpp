// Writing and reading the capability containers of a negotiation.
#include <windows.h>

#include <cstring>

#include "twn_caps.h"

namespace twn {

namespace {

// Moves values between the handlers and the container block named by cap->hContainer. Each
// function opens the block as a Container, checks with fits() that the part it needs is there, and
// only then copies fields by their offsets, with memcpy so that alignment does not matter. Writers
// ask fits() for one thing more through its third argument and set ConType last, so a refused
// write leaves the request as it was. Readers return false and leave the choice of condition code
// to the handler.
template <class T>
void put(BYTE* p, size_t offset, T v)
{
    std::memcpy(p + offset, &v, sizeof v);
}

} // namespace

WORD write_one(TW_CAPABILITY* cap, XferRecord& r, WORD type, DWORD item)
{
    Container c(cap->hContainer);
    if (!c.fits(0, sizeof(TW_ONEVALUE), true))
        return fail(r, TWCC_LOWMEMORY);
    put(c.data(), 0, type);
    // The item field is always filled as a full DWORD, so a narrower or signed value must arrive
    // already widened by the caller.
    put(c.data(), offsetof(TW_ONEVALUE, Item), item);
    cap->ConType = TWON_ONEVALUE;
    return TWRC_SUCCESS;
}

// The arguments current and def are positions in items, not values, and are written unchecked; the
// caller must keep them within the list.
WORD write_enum(TW_CAPABILITY* cap, XferRecord& r, std::span<const WORD> items, DWORD current, DWORD def)
{
    Container c(cap->hContainer);
    constexpr size_t head = offsetof(TW_ENUMERATION, ItemList);
    // The size is counted from the start of ItemList because the structure declares only a token
    // item there: three items need head + 6 bytes.
    if (!c.fits(0, head + items.size() * 2, true))
        return fail(r, TWCC_LOWMEMORY);
    put<WORD>(c.data(), 0, TWTY_UINT16);
    put<DWORD>(c.data(), offsetof(TW_ENUMERATION, NumItems), static_cast<DWORD>(items.size()));
    put<DWORD>(c.data(), offsetof(TW_ENUMERATION, CurrentIndex), current);
    put<DWORD>(c.data(), offsetof(TW_ENUMERATION, DefaultIndex), def);
    std::memcpy(c.data() + head, items.data(), items.size() * 2);
    cap->ConType = TWON_ENUMERATION;
    return TWRC_SUCCESS;
}

WORD write_array(TW_CAPABILITY* cap, XferRecord& r, std::span<const WORD> items)
{
    Container c(cap->hContainer);
    constexpr size_t head = offsetof(TW_ARRAY, ItemList);
    // For the full list of 28 supported ids this asks for head + 56 bytes.
    if (!c.fits(0, head + items.size() * 2, true))
        return fail(r, TWCC_LOWMEMORY);
    put<WORD>(c.data(), 0, TWTY_UINT16);
    put<DWORD>(c.data(), offsetof(TW_ARRAY, NumItems), static_cast<DWORD>(items.size()));
    std::memcpy(c.data() + head, items.data(), items.size() * 2);
    cap->ConType = TWON_ARRAY;
    return TWRC_SUCCESS;
}

WORD write_range(TW_CAPABILITY* cap, XferRecord& r, const RangeValues& v, bool onlyStepAndCurrent)
{
    Container c(cap->hContainer);
    // The whole structure must fit even when only two of its values are going to be written.
    if (!c.fits(0, sizeof(TW_RANGE), true))
        return fail(r, TWCC_LOWMEMORY);
    put<WORD>(c.data(), 0, TWTY_FIX32);
    // In the short form these three fields keep whatever the application had in them.
    if (!onlyStepAndCurrent) {
        put(c.data(), offsetof(TW_RANGE, MinValue), fix32_bits(v.min));
        put(c.data(), offsetof(TW_RANGE, MaxValue), fix32_bits(v.max));
        put(c.data(), offsetof(TW_RANGE, DefaultValue), fix32_bits(v.def));
    }
    put(c.data(), offsetof(TW_RANGE, StepSize), fix32_bits(v.step));
    put(c.data(), offsetof(TW_RANGE, CurrentValue), fix32_bits(v.current));
    cap->ConType = TWON_RANGE;
    return TWRC_SUCCESS;
}

namespace {

// Reads the first two bytes without a check, so callers test fits() first; the order of their
// conditions matters.
bool is_fix32(const Container& c)
{
    WORD type;
    std::memcpy(&type, c.data(), 2);
    return type == TWTY_FIX32;
}

} // namespace

bool read_one_fix32(const TW_CAPABILITY* cap, DWORD* bits)
{
    Container c(cap->hContainer);
    if (!c.fits(0, sizeof(TW_ONEVALUE)) || !is_fix32(c))
        return false;
    // The raw 32 bits are handed over: whole part in the low half, fraction in the high half.
    std::memcpy(bits, c.data() + offsetof(TW_ONEVALUE, Item), 4);
    return true;
}

// Only the fixed part is read and nothing in it is judged: an index may lie past numItems and the
// type may be any. Callers compare the index themselves or pass it to an item reader that does.
bool read_enum_head(const TW_CAPABILITY* cap, EnumHead* head)
{
    Container c(cap->hContainer);
    if (!c.fits(0, offsetof(TW_ENUMERATION, ItemList)))
        return false;
    std::memcpy(&head->itemType, c.data(), 2);
    std::memcpy(&head->numItems, c.data() + offsetof(TW_ENUMERATION, NumItems), 4);
    std::memcpy(&head->currentIndex, c.data() + offsetof(TW_ENUMERATION, CurrentIndex), 4);
    std::memcpy(&head->defaultIndex, c.data() + offsetof(TW_ENUMERATION, DefaultIndex), 4);
    return true;
}

bool read_enum_fix32(const TW_CAPABILITY* cap, DWORD index, DWORD* bits)
{
    Container c(cap->hContainer);
    constexpr size_t head = offsetof(TW_ENUMERATION, ItemList);
    DWORD count = 0;
    if (!c.fits(0, head) || !is_fix32(c))
        return false;
    std::memcpy(&count, c.data() + offsetof(TW_ENUMERATION, NumItems), 4);
    // The index must pass both the count the application states and the real block: item 2 needs
    // bytes head + 8 to head + 11.
    if (index >= count || !c.fits(head + size_t(index) * 4, 4))
        return false;
    std::memcpy(bits, c.data() + head + size_t(index) * 4, 4);
    return true;
}

bool read_range_fix32(const TW_CAPABILITY* cap, DWORD* min, DWORD* max, DWORD* current)
{
    Container c(cap->hContainer);
    if (!c.fits(0, sizeof(TW_RANGE)) || !is_fix32(c))
        return false;
    // The step and default are not handed out, so a set cannot be influenced by them.
    std::memcpy(min, c.data() + offsetof(TW_RANGE, MinValue), 4);
    std::memcpy(max, c.data() + offsetof(TW_RANGE, MaxValue), 4);
    std::memcpy(current, c.data() + offsetof(TW_RANGE, CurrentValue), 4);
    return true;
}

bool read_list(const TW_CAPABILITY* cap, size_t head, size_t countAt, std::vector<DWORD>* out)
{
    // Emptied first, so a caller never finds old items after a failure.
    out->clear();
    Container c(cap->hContainer);
    // This also keeps the subtraction below from wrapping, as the block is then known to be at
    // least head bytes long.
    if (!c.fits(0, head))
        return false;
    WORD type;
    DWORD count;
    std::memcpy(&type, c.data(), 2);
    std::memcpy(&count, c.data() + countAt, 4);
    const size_t size = item_size(type);
    // A size of 0 marks a type that is not read here, and it would be the divisor in the next
    // step.
    if (size == 0)
        return false;
    // the application's count is bounded by its own block
    const size_t fit = (c.size() - head) / size;
    // With 10 bytes after the head, two-byte items and a stated count of 1000, five items are read
    // and the call still succeeds.
    const size_t n = count < fit ? count : fit;
    if (!c.fits(head, n * size))
        return false;
    for (size_t i = 0; i < n; ++i) {
        // Cleared for each item because a narrow one fills only the low bytes. There is no sign
        // extension: a two-byte 0xFFFF arrives as 65535, not -1.
        DWORD v = 0;
        std::memcpy(&v, c.data() + head + i * size, size);
        out->push_back(v);
    }
    return true;
}

} // namespace twn
