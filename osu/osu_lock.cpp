/* The lock table: 32 non-blocking locks shared by every process of the
 * suite, joined by key, taken and given back by index and token. */
#include <cstdlib>

#include "osu_lock.h"
#include "osu_named.h"
#include "osu_state.h"

namespace {

/* Function ids beside the lock operations' codes. */
constexpr DWORD kFidCreate = OSU_FID_CREATE_MUTEX, kFidAcquire = OSU_FID_ACQUIRE_MUTEX,
                kFidRelease = OSU_FID_RELEASE_MUTEX, kFidDestroy = OSU_FID_DESTROY_MUTEX;
constexpr DWORD kTableBytes = sizeof(OSU_LOCK_ENTRY) * OSU_LOCK_ENTRIES;

OSU_ERROR_WORD err(DWORD fid, DWORD code, DWORD detail = 0)
{
    return OSU_ErrorEncode(fid, code, detail);
}

OSU_LOCK_HANDLES& locks() { return g_osu->locks; }

// Overlays the entry array on the raw view, so the pointer means something only after ensure_table
// has succeeded; with_table hands it to each operation.
OSU_LOCK_ENTRY* table() { return reinterpret_cast<OSU_LOCK_ENTRY*>(locks().view); }

// Undoes either kind of set-up, whole or half done. A mapping handle means the view came from
// MapViewOfFile; a view without one came from GlobalAlloc. Clearing the whole struct also clears
// ready, so a later operation would set the table up anew.
void unmap_table()
{
    OSU_LOCK_HANDLES& l = locks();
    if (l.mapping) {
        UnmapViewOfFile(l.view);
        CloseHandle(l.mapping);
    } else if (l.view) {
        GlobalFree(l.view);
    }
    if (l.view)
        osu_count_bytes(OSU_BYTES_MAPPED, -static_cast<LONG>(kTableBytes));
    if (l.mutex)
        CloseHandle(l.mutex);
    l = OSU_LOCK_HANDLES{};
}

// Builds the table as one zeroed global block. The mutex handle stays null, which OsuGuard treats
// as owned, so with_table needs no separate path here.
OSU_ERROR_WORD set_up_win32s()
{
    OSU_LOCK_HANDLES& l = locks();
    l.view = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT | GMEM_SHARE, kTableBytes));
    if (!l.view)
        return err(OSU_FID_LOCK_TABLE, OSU_ERR_LOCK_TABLE, 3);
    osu_count_bytes(OSU_BYTES_MAPPED, kTableBytes);
    return 0;
}

OSU_ERROR_WORD set_up_shared()
{
    OSU_LOCK_HANDLES& l = locks();
    l.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kTableBytes, OSU_LOCK_TABLE_NAME);
    if (!l.mapping)
        return err(OSU_FID_LOCK_TABLE, OSU_ERR_LOCK_TABLE, 3);
    // The last error tells a new mapping from a joined one, and must be read before another system
    // call overwrites it.
    const bool fresh = GetLastError() != ERROR_ALREADY_EXISTS;
    l.view = static_cast<BYTE*>(MapViewOfFile(l.mapping, FILE_MAP_ALL_ACCESS, 0, 0, kTableBytes));
    if (!l.view) {
        CloseHandle(l.mapping);
        l.mapping = nullptr;
        return err(OSU_FID_LOCK_TABLE, OSU_ERR_LOCK_TABLE, 2);
    }
    osu_count_bytes(OSU_BYTES_MAPPED, kTableBytes);
    l.mutex = CreateMutexA(nullptr, FALSE, OSU_LOCK_TABLE_MUTEX_NAME);
    if (!l.mutex) {
        unmap_table();
        return err(OSU_FID_LOCK_TABLE, OSU_ERR_LOCK_TABLE, 0);
    }
    // Only the process that created the mapping clears it; one that joins must leave the entries
    // of the others as they are.
    if (fresh) {
        OsuGuard guard(l.mutex, OSU_LOCK_WAIT_MS);
        if (!guard.owned()) {
            unmap_table();
            return err(OSU_FID_LOCK_TABLE, OSU_ERR_LOCK_TABLE, 1);
        }
        ZeroMemory(l.view, kTableBytes);
    }
    return 0;
}

// Sets the table up on first use. The ready flag is raised only after success, so a failed attempt
// is tried again by the next operation.
OSU_ERROR_WORD ensure_table()
{
    if (locks().ready)
        return 0;
    const OSU_ERROR_WORD w = g_osu->win32s ? set_up_win32s() : set_up_shared();
    if (w)
        return w;
    locks().ready = 1;
    std::srand(GetTickCount());
    return 0;
}

bool index_ok(int index) { return index >= 0 && index < OSU_LOCK_ENTRIES; }

/* Runs one table update under the guard; the view is flushed after it. */
template <class Work>
OSU_ERROR_WORD with_table(DWORD fid, Work work)
{
    if (const OSU_ERROR_WORD w = ensure_table())
        return w;
    OsuGuard guard(locks().mutex, OSU_LOCK_WAIT_MS);
    // Detail 0 means the guard was still busy after the wait, 1 that the wait itself failed.
    if (!guard.owned())
        return err(fid, OSU_ERR_LOCK_WAIT, guard.result() == OsuGuard::TimedOut ? 0 : 1);
    const OSU_ERROR_WORD w = work(table());
    if (locks().mapping)
        FlushViewOfFile(locks().view, kTableBytes);
    return w;
}

} // namespace

// Joins the lock with this key or starts a new one, and returns its index. For example, the first
// caller with key 7 takes a free slot with users 1; a second caller with key 7 gets the same index
// and users becomes 2. Each success needs one OSU_DestroyMutex.
OSU_ERROR_WORD VLSAPI OSU_CreateMutex(DWORD key, int* indexOut)
{
    if (!indexOut)
        return err(kFidCreate, OSU_ERR_BAD_POINTER);
    *indexOut = -1;
    return with_table(kFidCreate, [&](OSU_LOCK_ENTRY* t) -> OSU_ERROR_WORD {
        int chosen = -1;
        // The key is looked for in the whole table before a free slot is considered: a free slot
        // can lie in front of the entry in use, and taking it would give one key two locks.
        for (int i = 0; i < OSU_LOCK_ENTRIES && chosen < 0; ++i)
            if (t[i].users != 0 && t[i].key == key)
                chosen = i;
        for (int i = 0; i < OSU_LOCK_ENTRIES && chosen < 0; ++i)
            if (t[i].users == 0)
                chosen = i;
        if (chosen < 0)
            return err(kFidCreate, OSU_ERR_LOCK_TABLE_FULL);
        OSU_LOCK_ENTRY& e = t[chosen];
        // Only a slot without users is reset. Joining an existing lock must not disturb its holder
        // or token.
        if (e.users == 0) {
            e.locked = 0;
            e.token = 0;
            e.key = key;
        }
        ++e.users;
        *indexOut = chosen;
        return 0;
    });
}

// Tries once and does not wait for the holder: a taken lock gives OSU_ERR_LOCK_HELD and the caller
// decides whether to try again. The token, 0 to 32767, must be kept for OSU_ReleaseMutex.
OSU_ERROR_WORD VLSAPI OSU_AcquireMutex(int index, DWORD* tokenOut)
{
    if (!tokenOut)
        return err(kFidAcquire, OSU_ERR_BAD_POINTER);
    *tokenOut = 0;
    if (!index_ok(index))
        return err(kFidAcquire, OSU_ERR_BAD_HANDLE, 0);
    return with_table(kFidAcquire, [&](OSU_LOCK_ENTRY* t) -> OSU_ERROR_WORD {
        OSU_LOCK_ENTRY& e = t[index];
        if (e.users == 0)
            return err(kFidAcquire, OSU_ERR_BAD_HANDLE, 1);
        if (e.locked)
            return err(kFidAcquire, OSU_ERR_LOCK_HELD, 1);
        e.locked = 1;
        e.token = static_cast<DWORD>(std::rand() & 0x7FFF);
        *tokenOut = e.token;
        return 0;
    });
}

OSU_ERROR_WORD VLSAPI OSU_ReleaseMutex(int index, DWORD token)
{
    if (!index_ok(index))
        return err(kFidRelease, OSU_ERR_BAD_HANDLE, 0);
    return with_table(kFidRelease, [&](OSU_LOCK_ENTRY* t) -> OSU_ERROR_WORD {
        OSU_LOCK_ENTRY& e = t[index];
        // An unused slot and a wrong token give the same error and leave the entry unchanged.
        if (e.users == 0 || e.token != token)
            return err(kFidRelease, OSU_ERR_BAD_HANDLE, 1);
        e.locked = 0;
        e.token = 0;
        return 0;
    });
}

// Gives back one OSU_CreateMutex. When the last user leaves, the entry is cleared and the slot is
// free for another key.
OSU_ERROR_WORD VLSAPI OSU_DestroyMutex(int index)
{
    if (!index_ok(index))
        return err(kFidDestroy, OSU_ERR_BAD_HANDLE, 0);
    return with_table(kFidDestroy, [&](OSU_LOCK_ENTRY* t) -> OSU_ERROR_WORD {
        OSU_LOCK_ENTRY& e = t[index];
        if (e.users == 0)
            return err(kFidDestroy, OSU_ERR_BAD_HANDLE, 1);
        if (--e.users == 0)
            e = OSU_LOCK_ENTRY{};
        return 0;
    });
}

void osu_lock_close()
{
    if (locks().ready)
        unmap_table();
}
