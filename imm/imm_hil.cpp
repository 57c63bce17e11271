/* Calls into the imaging library: every id and lock that is made or ended
 * passes the accounting wrappers here; and the library-error map. */
#include "imm_private.h"

namespace {

constexpr int kTableSize = 20;

/* Process-wide, shared by every manager without a lock (one thread uses
 * the library).  A full table or an unknown entry is noted, never
 * reported: the accounting does not change a result. */
struct Accounting {
    HIL_ID ids[kTableSize];
    HIL_LOCK locks[kTableSize];
    DWORD misses; /* checks that failed, for a debugger's eye */
    // Ids start at -1 because 0 is a valid id: a zeroed table would look full of live images.
    // Locks use 0 as their free mark.
    Accounting()
    {
        for (HIL_ID& id : ids)
            id = -1;
        for (HIL_LOCK& l : locks)
            l = 0;
        misses = 0;
    }
};
Accounting g_acct;

// Takes the first free entry. With 20 ids live, the next one is not stored, so its later check and
// clear each count a miss too, although the caller did nothing wrong.
template <typename T> void note(T (&table)[kTableSize], T value, T freeMark)
{
    for (T& e : table)
        if (e == freeMark) {
            e = value;
            return;
        }
    ++g_acct.misses;
}

// Frees one entry per call, so a value noted twice has to be cleared twice.
template <typename T> void clear(T (&table)[kTableSize], T value, T freeMark)
{
    for (T& e : table)
        if (e == value) {
            e = freeMark;
            return;
        }
    ++g_acct.misses;
}

template <typename T> void check(const T (&table)[kTableSize], T value)
{
    for (const T& e : table)
        if (e == value)
            return;
    ++g_acct.misses;
}

// A negative id is a failed call: it passes through to the caller without using up an entry.
HIL_ID noted_id(HIL_ID id)
{
    if (id >= 0)
        note(g_acct.ids, id, static_cast<HIL_ID>(-1));
    return id;
}

struct MapRow {
    LONG library;
    DWORD code;
};
// Several library codes share one error: 5, -997 and -999 all become IMM_ERR_LIB_NO_MEMORY. A code
// without a row becomes IMM_ERR_LIB_OTHER, so no failure is lost.
constexpr MapRow kMap[] = {
    {5, IMM_ERR_LIB_NO_MEMORY},    {-997, IMM_ERR_LIB_NO_MEMORY},   {-999, IMM_ERR_LIB_NO_MEMORY},
    {-998, IMM_ERR_LIB_BAD_IMAGE}, {-996, IMM_ERR_LIB_BAD_ARGUMENT}, {-995, IMM_ERR_LIB_PIXEL_TYPE},
    {8, IMM_ERR_LIB_BAD_SIZE},     {-992, IMM_ERR_LIB_BAD_SIZE},    {10, IMM_ERR_LIB_BAD_HANDLE},
    {-991, IMM_ERR_LIB_BAD_HANDLE}, {11, IMM_ERR_LIB_UNSUPPORTED},  {-990, IMM_ERR_LIB_UNSUPPORTED},
    {-989, IMM_ERR_LIB_TOO_MANY},  {-994, IMM_ERR_LIB_WRITE},       {-993, IMM_ERR_LIB_FORMAT},
    {-987, IMM_ERR_LIB_LINE},      {-986, IMM_ERR_LIB_INCOMPLETE},  {-985, IMM_ERR_LIB_STATE},
};

} // namespace

OSU_ERROR_WORD imm_hil_error(DWORD fid, LONG libraryCode)
{
    // The second value counts as success, just like 0.
    if (libraryCode == 0 || libraryCode == -17891602)
        return 0;
    for (const MapRow& r : kMap)
        if (r.library == libraryCode)
            return imm_error(fid, r.code);
    return imm_error(fid, IMM_ERR_LIB_OTHER);
}

// Turns a code of at most 16 bits into a full error word and leaves 0 and finished words as they
// are. The bits from 10 up name the module. For 0x1235 they give 4; if that is not IMM's number,
// the result is IMM_ERR_LINE_TRANSFORM with the low four bits, 5, as detail.
OSU_ERROR_WORD imm_bare_error(DWORD fid, DWORD rc)
{
    if (rc == 0 || rc > 0xFFFF)
        return rc;
    if ((rc >> 10) == OSU_MODULE_IMM)
        return imm_error(fid, rc);
    return imm_error(fid, IMM_ERR_LINE_TRANSFORM, rc & 0xF);
}

// Multiplies in 64 bits: 100000 bytes by 50000 lines is 5000000000, which would wrap to a
// plausible 705032704 in 32 bits. The answer 0 means that no block can be had, because a factor is
// zero or the size is too large.
DWORD imm_block_size(DWORD bytesPerLine, DWORD lines)
{
    const std::uint64_t n = static_cast<std::uint64_t>(bytesPerLine) * lines;
    // one block of the platform services; leave headroom below 2 GiB
    return n == 0 || n > 0x7FFF0000ull ? 0 : static_cast<DWORD>(n);
}

HIL_ID imm_hil_create(LONG width, LONG height, LONG pixelType)
{
    return noted_id(HILIMG_CreateImage(width, height, pixelType, 0));
}

LONG imm_hil_free(HIL_ID id)
{
    if (id < 0)
        return 0;
    // The entry is cleared whether or not the library then frees the image, so the count follows
    // the calls made and not their results.
    clear(g_acct.ids, id, static_cast<HIL_ID>(-1));
    return HILIMG_FreeImage(id);
}

HIL_LOCK imm_hil_lock(HIL_ID id)
{
    if (id < 0)
        return 0;
    check(g_acct.ids, id);
    const HIL_LOCK lock = HILIMG_LockImage(id, 2, 0);
    if (lock)
        note(g_acct.locks, lock, static_cast<HIL_LOCK>(0));
    return lock;
}

void imm_hil_unlock(HIL_LOCK lock)
{
    if (!lock)
        return;
    clear(g_acct.locks, lock, static_cast<HIL_LOCK>(0));
    HILIMG_UnlockImage(lock);
}

// Like resize and convert below, this gives a new id and leaves the image behind the lock alone,
// so the caller has to end both. A result below 0 is a failure.
HIL_ID imm_hil_orient(HIL_LOCK lock, LONG operation)
{
    if (!lock)
        return -1;
    check(g_acct.locks, lock);
    return noted_id(HILXFM_Orient(lock, operation, 0));
}

HIL_ID imm_hil_resize(HIL_LOCK lock, LONG width, LONG height)
{
    if (!lock)
        return -1;
    check(g_acct.locks, lock);
    return noted_id(HILXFM_Resize(lock, width, height, 0, 0));
}

HIL_ID imm_hil_convert(HIL_LOCK lock, LONG pixelType)
{
    if (!lock)
        return -1;
    check(g_acct.locks, lock);
    return noted_id(HILCNV_ConvertImage(lock, pixelType, 0));
}

void imm_hil_size(HIL_LOCK lock, DWORD* width, DWORD* height)
{
    // The library fills two WORDs, so a side is at most 65535. They are zeroed again on failure,
    // as the call may have written to them before it failed.
    WORD size[2] = {0, 0};
    if (!lock || HILIMG_Attribute(lock, HIL_ATTR_SIZE, 0, 0, size) != 0)
        size[0] = size[1] = 0;
    *width = size[0];
    *height = size[1];
}

DWORD imm_hil_bytes_per_line(HIL_LOCK lock)
{
    DWORD n = 0;
    if (!lock || HILIMG_Attribute(lock, HIL_ATTR_BYTES_PER_LINE, 0, 0, &n) != 0)
        return 0;
    return n;
}

// Counts the table, not the library, so the answer stops at 20 even if more images are live.
DWORD imm_hil_live_ids()
{
    DWORD n = 0;
    for (HIL_ID id : g_acct.ids)
        n += id >= 0;
    return n;
}

DWORD imm_hil_live_locks()
{
    DWORD n = 0;
    for (HIL_LOCK l : g_acct.locks)
        n += l != 0;
    return n;
}
