// Shared by the capability handlers: container writers and readers.
#ifndef TWN_CAPS_H
#define TWN_CAPS_H

#include <span>
#include <vector>

#include "twn_private.h"

namespace twn {

struct RangeValues {
    TW_FIX32 min, max, step, def, current;
};

struct EnumHead {
    WORD itemType;
    DWORD numItems, currentIndex, defaultIndex;
};

// each answers TWRC_SUCCESS, or a failure with TWCC_LOWMEMORY when the
// container is missing or too small
WORD write_one(TW_CAPABILITY* cap, XferRecord& r, WORD type, DWORD item);
WORD write_enum(TW_CAPABILITY* cap, XferRecord& r, std::span<const WORD> items, DWORD current, DWORD def);
WORD write_array(TW_CAPABILITY* cap, XferRecord& r, std::span<const WORD> items);
WORD write_range(TW_CAPABILITY* cap, XferRecord& r, const RangeValues& v, bool onlyStepAndCurrent = false);

// Fixed-point containers: false unless their ItemType is TWTY_FIX32.
bool read_one_fix32(const TW_CAPABILITY* cap, DWORD* bits);
bool read_enum_fix32(const TW_CAPABILITY* cap, DWORD index, DWORD* bits);
bool read_range_fix32(const TW_CAPABILITY* cap, DWORD* min, DWORD* max, DWORD* current);
bool read_enum_head(const TW_CAPABILITY* cap, EnumHead* head);
// the whole-number items of an enumeration or an array, as many as the
// block holds; false for another item type or a block that cannot be read
bool read_list(const TW_CAPABILITY* cap, size_t head, size_t countAt, std::vector<DWORD>* out);
inline bool read_enum_items(const TW_CAPABILITY* cap, std::vector<DWORD>* out)
{
    return read_list(cap, offsetof(TW_ENUMERATION, ItemList), offsetof(TW_ENUMERATION, NumItems), out);
}
inline bool read_array_items(const TW_CAPABILITY* cap, std::vector<DWORD>* out)
{
    return read_list(cap, offsetof(TW_ARRAY, ItemList), offsetof(TW_ARRAY, NumItems), out);
}

} // namespace twn

#endif
