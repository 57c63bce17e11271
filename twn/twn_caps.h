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

bool read_one_raw(const TW_CAPABILITY* cap, DWORD* item);
bool read_enum_head(const TW_CAPABILITY* cap, EnumHead* head);
bool read_enum_raw32(const TW_CAPABILITY* cap, DWORD index, DWORD* item);
bool read_range(const TW_CAPABILITY* cap, DWORD* min, DWORD* max, DWORD* current);
// the items of an enumeration or an array, as many as the block holds
std::vector<DWORD> read_list(const TW_CAPABILITY* cap, size_t head, size_t countAt);
inline std::vector<DWORD> read_enum_items(const TW_CAPABILITY* cap)
{
    return read_list(cap, offsetof(TW_ENUMERATION, ItemList), offsetof(TW_ENUMERATION, NumItems));
}
inline std::vector<DWORD> read_array_items(const TW_CAPABILITY* cap)
{
    return read_list(cap, offsetof(TW_ARRAY, ItemList), offsetof(TW_ARRAY, NumItems));
}

} // namespace twn

#endif
