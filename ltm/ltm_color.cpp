/* Colour matching from the scanner's profile to a monitor profile through
 * the colour-management library, profiles chosen from the configuration. */
#include <cstring>

#include "cfg_records.h"
#include "ltm_private.h"
#include "osu.h"
#include "ucs32.h"

// One open colour match. ltm_create_xform picks both profiles, allocates this record and leaves it
// in the caller's block; ltm_match_line then converts pixels in place through it, and
// ltm_dispose_xform releases it and clears the block's pointer. The block must keep that pointer
// in between, as nothing else here holds it.
struct LTM_MATCH_XFORM {
    UCS_XFORM xform;
    DWORD quality; /* 2 */
    WORD intent;   /* 1 */
};

namespace {

// Set once the colour library has started and shared by later matches; a failed start leaves it
// false, so the next ltm_create_xform tries again.
bool g_started = false;

/* the scanner's profile value of a device, 0 when none is configured */
OSU_ERROR_WORD scanner_value(DWORD deviceId, DWORD* value)
{
    CFG_SCANNER_PROFILES_RECORD rec{};
    *value = 0;
    const OSU_ERROR_WORD rc = OSU_ReadCfgData(CFG_SCANNER_PROFILES, &rec, sizeof rec, nullptr);
    if (rc)
        return rc;
    // The first entry with the id wins. Id 0 is refused because an entry left at zero would match
    // it.
    for (const CFG_PROFILE_ENTRY& e : rec.entries)
        if (e.deviceId == deviceId && deviceId != 0) {
            *value = e.profileKey;
            break;
        }
    return 0;
}

OSU_ERROR_WORD monitor_value(DWORD* value)
{
    CFG_MONITOR_PROFILE_RECORD rec{};
    *value = 0;
    const OSU_ERROR_WORD rc = OSU_ReadCfgData(CFG_MONITOR_PROFILE, &rec, sizeof rec, nullptr);
    if (rc)
        return rc;
    std::memcpy(value, rec.profileInfo + 52, 4);
    return 0;
}

DWORD descriptor_for(WORD selector, DWORD value, UCS_PROFILE_DESCRIPTOR* d)
{
    std::memset(d, 0, sizeof *d);
    d->version = UCS_DESCRIPTOR_VERSION;
    d->source = 0;
    if (selector == LTM_PROFILE_GENERIC_MONITOR)
        return UCSGetGenericMonitorProfileDescriptor(d) ? LTM_ERR_NO_PROFILE : 0;
    UCS_PROFILE_SEARCH search;
    // Each field starts as all ones and is then narrowed down; whatever is not set below keeps
    // that pattern, so a new criterion has to be assigned after this line.
    std::memset(&search, 0xFF, sizeof search);
    search.flags = 0;
    if (selector == LTM_PROFILE_SCANNER) {
        search.cmm = UCS_CMM_UCCM;
        search.deviceClass = UCS_CLASS_SCANNER;
        search.manufacturer = UCS_MAKER_MORV;
    } else {
        search.cmm = UCS_ANY;
        search.deviceClass = UCS_CLASS_MONITOR;
        search.manufacturer = UCS_ANY;
    }
    search.profileValue = value;
    char folder[256] = "";
    if (UCSGetSysProfilePath(folder, sizeof folder))
        return LTM_ERR_NO_PROFILE;
    UCS_ENUMERATOR en = 0;
    if (UCSGetProfileEnumerator(&en, folder))
        return LTM_ERR_NO_PROFILE;
    DWORD index = 0;
    const UCS_STATUS st = UCSGetProfileSpecificDescriptor(en, &index, &search, d);
    // Disposed of before the status is looked at, so a search that finds nothing releases it too.
    UCSDisposeProfileEnumerator(en);
    return st ? LTM_ERR_NO_PROFILE : 0;
}

/* read and allocation errors go back to the caller as the words they are */
DWORD as_code(OSU_ERROR_WORD w) { return w; }

} // namespace

DWORD ltm_create_xform(void* block)
{
    auto* b = static_cast<LTM_MATCH_BLOCK*>(block);
    DWORD dstValue = 0, srcValue = 0;
    if (b->dstProfile == LTM_PROFILE_MONITOR) {
        if (OSU_ERROR_WORD rc = monitor_value(&dstValue))
            return as_code(rc);
    } else if (b->dstProfile != LTM_PROFILE_GENERIC_MONITOR) {
        return LTM_ERR_MATCH_ARGUMENT;
    }
    UCS_PROFILE_DESCRIPTOR dst, src;
    if (DWORD rc = descriptor_for(b->dstProfile, dstValue, &dst))
        return rc;

    if (b->srcProfile == LTM_PROFILE_SCANNER) {
        if (OSU_ERROR_WORD rc = scanner_value(b->deviceId, &srcValue))
            return as_code(rc);
    } else if (b->srcProfile == LTM_PROFILE_MONITOR) {
        if (OSU_ERROR_WORD rc = monitor_value(&srcValue))
            return as_code(rc);
    } else if (b->srcProfile != LTM_PROFILE_GENERIC_MONITOR) {
        return LTM_ERR_MATCH_ARGUMENT;
    }
    // Zero is also what the generic selector arrives with, as no value is read for it. The change
    // lands in the caller's block, so a second create with that block no longer looks up the
    // scanner.
    if (srcValue == 0)
        b->srcProfile = LTM_PROFILE_GENERIC_MONITOR; // nothing configured
    if (DWORD rc = descriptor_for(b->srcProfile, srcValue, &src))
        return rc;

    // Allocated only after both profiles are found, so the returns above have nothing to free.
    void* mem = nullptr;
    if (OSU_ERROR_WORD rc = OSU_AllocateMem(1, sizeof(LTM_MATCH_XFORM), &mem))
        return as_code(rc);
    auto* holder = static_cast<LTM_MATCH_XFORM*>(mem);
    b->xform = holder;
    holder->quality = 2;
    holder->intent = 1;
    if (!g_started) {
        UCS_INIT init{UCS_INIT_VERSION};
        g_started = UCSInitialize(&init) == 0;
    }
    if (!g_started || UCSCreateColorMatchingXform(&src, &dst, nullptr, &holder->xform, 0, 0, holder->quality,
                                                  holder->intent) != 0) {
        // With the record freed and the pointer cleared, a later ltm_match_line or
        // ltm_dispose_xform answers LTM_ERR_MATCH_ARGUMENT instead of touching freed memory.
        OSU_FreeMem(holder);
        b->xform = nullptr;
        return LTM_ERR_MATCH_FAILED;
    }
    UCSEnableCache(holder->xform, 2);
    return 0;
}

DWORD ltm_match_line(void* block)
{
    auto* b = static_cast<LTM_MATCH_BLOCK*>(block);
    if (!b->xform || !b->pixels)
        return LTM_ERR_MATCH_ARGUMENT;
    UCS_PIXMAP map;
    std::memset(&map, 0, sizeof map);
    map.planeCount = 3;
    // The samples are interleaved: the planes start one byte apart and step by 3, so pixel 5 lies
    // at bytes 15, 16 and 17.
    map.plane[0] = b->pixels;
    map.plane[1] = b->pixels + 1;
    map.plane[2] = b->pixels + 2;
    // Rounds down: 7440 bytes are 2480 pixels, and one or two bytes left over are not counted.
    map.pixels = b->bytes / 3;
    map.bits[0] = map.bits[1] = map.bits[2] = map.bits[3] = 8;
    map.pixelStride = 3;
    return UCSMatchPixmap(b->xform->xform, &map, &map, 0, 0) ? LTM_ERR_MATCH_FAILED : 0;
}

DWORD ltm_dispose_xform(void* block)
{
    auto* b = static_cast<LTM_MATCH_BLOCK*>(block);
    LTM_MATCH_XFORM* holder = b->xform;
    if (!holder)
        return LTM_ERR_MATCH_ARGUMENT;
    // a cache that cannot be released is reported, but the transform is
    // still disposed of rather than leaked
    DWORD rc = UCSDisableCache(holder->xform) != 0 ? LTM_ERR_MATCH_FAILED : 0;
    if (UCSDisposeXform(holder->xform) != 0)
        rc = LTM_ERR_MATCH_FAILED;
    // Freed last, since both library calls read holder->xform. The record is gone even when rc
    // reports an error, so a second call only gets LTM_ERR_MATCH_ARGUMENT.
    OSU_FreeMem(holder);
    b->xform = nullptr;
    return rc;
}
