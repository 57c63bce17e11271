/* Shared blocks: page-file mappings "VLSM<slot>" that any process of the
 * suite maps by handle (slot + 1), counted in the shared share table. */
#include <cstdio>

#include "osu_lock.h"
#include "osu_named.h"
#include "osu_state.h"

/* This process's view of one slot.  `views` counts the nested locks that
 * share the one mapped view. */
#pragma pack(push, 1)
struct OSU_SHARED_BLOCK {
    // Null on Win32s, and in a process that has not yet opened this slot.
    HANDLE mapping;
    // Null until the first lock in this process; on Win32s it is the global block itself, set at
    // allocation.
    BYTE* view;
    DWORD lockCount; /* this process's references in the share table */
    // Also the amount taken off the mapped-bytes counter when the view goes, so it must stay valid
    // until then.
    DWORD size;
    BYTE used;
    DWORD views;
};
#pragma pack(pop)
// Four 4-byte fields, one byte and another 4-byte field make 21; this holds only with the packing
// above and 32-bit pointers.
static_assert(sizeof(OSU_SHARED_BLOCK) == 21, "shared block descriptor");
static_assert(offsetof(OSU_SHARED_BLOCK, lockCount) == 8, "lock count");
static_assert(offsetof(OSU_SHARED_BLOCK, used) == 16, "used flag");

namespace {

constexpr DWORD kTableBytes = sizeof(OSU_SHARE_ENTRY) * OSU_SHARED_SLOTS;
constexpr DWORD kDescriptorBytes = sizeof(OSU_SHARED_BLOCK) * OSU_SHARED_SLOTS;

OSU_ERROR_WORD err(DWORD fid, DWORD code, DWORD detail = 0)
{
    return OSU_ErrorEncode(fid, code, detail);
}

OSU_SHARE_HANDLES& share() { return g_osu->share; }
OSU_SHARE_ENTRY* table() { return reinterpret_cast<OSU_SHARE_ENTRY*>(share().view); }
bool win32s() { return g_osu->win32s != 0; }

// Each process must build the same name from the same slot, since the name is how a block is
// found. Slot 10 gives the prefix followed by 0000000A.
void block_name(int slot, char (&name)[16]) { std::snprintf(name, sizeof name, OSU_SHARED_BLOCK_PREFIX "%08X", slot); }

// Copes with a table opened only in part, which is why open_table uses it on its failure paths.
// The descriptors and the ready flag are left to the caller.
void close_table()
{
    OSU_SHARE_HANDLES& s = share();
    if (s.view) {
        UnmapViewOfFile(s.view);
        osu_count_bytes(OSU_BYTES_MAPPED, -static_cast<LONG>(kTableBytes));
    }
    if (s.mapping)
        CloseHandle(s.mapping);
    if (s.mutex)
        CloseHandle(s.mutex);
    s.view = nullptr;
    s.mapping = s.mutex = nullptr;
}

OSU_ERROR_WORD open_table()
{
    OSU_SHARE_HANDLES& s = share();
    s.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kTableBytes, OSU_SHARE_TABLE_NAME);
    if (!s.mapping)
        return err(OSU_FID_SHARE_TABLE, OSU_ERR_SHARE_TABLE, 3);
    // Read at once, before another system call replaces the last error.
    const bool fresh = GetLastError() != ERROR_ALREADY_EXISTS;
    s.view = static_cast<BYTE*>(MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, 0, kTableBytes));
    if (!s.view) {
        close_table();
        return err(OSU_FID_SHARE_TABLE, OSU_ERR_SHARE_TABLE, 2);
    }
    osu_count_bytes(OSU_BYTES_MAPPED, kTableBytes);
    s.mutex = CreateMutexA(nullptr, FALSE, OSU_SHARE_TABLE_MUTEX_NAME);
    if (!s.mutex) {
        close_table();
        return err(OSU_FID_SHARE_TABLE, OSU_ERR_SHARE_TABLE, 0);
    }
    // Only the creator clears the table; a joining process would wipe out references that others
    // still hold.
    if (fresh) {
        OsuGuard guard(s.mutex, OSU_LOCK_WAIT_MS);
        if (!guard.owned()) {
            close_table();
            return err(OSU_FID_SHARE_TABLE, OSU_ERR_SHARE_TABLE, 1);
        }
        ZeroMemory(s.view, kTableBytes);
    }
    return 0;
}

OSU_ERROR_WORD ensure_table()
{
    OSU_SHARE_HANDLES& s = share();
    if (s.ready)
        return 0;
    // The descriptors are kept if open_table fails below, so the next attempt does not allocate
    // them twice. OSU_AllocateMem zeroes them, which marks every slot unused.
    if (!s.blocks) {
        void* p = nullptr;
        if (const OSU_ERROR_WORD w = OSU_AllocateMem(1, kDescriptorBytes, &p))
            return w;
        s.blocks = static_cast<OSU_SHARED_BLOCK*>(p);
    }
    // Win32s opens no table and no mutex: there the descriptors alone carry the counts.
    if (!win32s())
        if (const OSU_ERROR_WORD w = open_table())
            return w;
    s.ready = 1;
    return 0;
}

/* Handles run from 1 to 256; anything else names no slot. */
bool handle_ok(int handle) { return handle >= 1 && handle <= OSU_SHARED_SLOTS; }

OSU_SHARED_BLOCK* descriptor(int handle) { return share().blocks + (handle - 1); }

// Takes n references off a slot without going below zero: 3 less 1 leaves 2, while 2 less 5 leaves
// 0. At zero the size goes too, and OSU_AllocateSharedMem may consider the slot again. Call it
// with the guard held.
void drop_refs(OSU_SHARE_ENTRY& e, DWORD n)
{
    e.refs = n >= e.refs ? 0 : e.refs - n;
    if (e.refs == 0)
        e.size = 0;
}

// Does the bookkeeping only; the caller must already have unmapped the view. The mapping handle
// and lockCount stay, and size must not be cleared before this call.
void unmap_view(OSU_SHARED_BLOCK& d)
{
    osu_count_bytes(OSU_BYTES_MAPPED, -static_cast<LONG>(d.size));
    d.view = nullptr;
    d.views = 0;
}

OSU_ERROR_WORD alloc_win32s(DWORD bytes, int* handleOut)
{
    for (int slot = 0; slot < OSU_SHARED_SLOTS; ++slot) {
        OSU_SHARED_BLOCK& d = share().blocks[slot];
        // Here the descriptor's own count marks a slot as taken, in place of the shared table.
        if (d.lockCount != 0)
            continue;
        BYTE* block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT | GMEM_SHARE, bytes));
        if (!block)
            return err(OSU_FID_ALLOC_SHARED, OSU_ERR_SHARED_ALLOC, 0);
        d = OSU_SHARED_BLOCK{nullptr, block, 1, bytes, 1, 0};
        osu_count_bytes(OSU_BYTES_MAPPED, static_cast<LONG>(bytes));
        *handleOut = slot + 1;
        return 0;
    }
    return err(OSU_FID_ALLOC_SHARED, OSU_ERR_SHARED_ALLOC, 1);
}

} // namespace

// Creates the block and gives its creator one reference, but maps no view; OSU_LockSharedMemHandle
// does that. In one process refs and lockCount go together: 1 after this call, 2 after a lock, 1
// after the unlock, and refs reaches 0 with OSU_FreeSharedMem.
OSU_ERROR_WORD VLSAPI OSU_AllocateSharedMem(DWORD bytes, int* handleOut)
{
    if (!handleOut)
        return err(OSU_FID_ALLOC_SHARED, OSU_ERR_BAD_POINTER);
    *handleOut = 0;
    if (const OSU_ERROR_WORD w = ensure_table())
        return w;
    if (win32s())
        return alloc_win32s(bytes, handleOut);
    OsuGuard guard(share().mutex, OSU_LOCK_WAIT_MS);
    if (!guard.owned())
        return err(OSU_FID_ALLOC_SHARED, OSU_ERR_SHARED_ALLOC, 4);
    bool sawFree = false;
    for (int slot = 0; slot < OSU_SHARED_SLOTS; ++slot) {
        OSU_SHARE_ENTRY& e = table()[slot];
        OSU_SHARED_BLOCK& d = share().blocks[slot];
        // A slot must be free both in the shared table and in this process, whose descriptor may
        // still hold handles.
        if (e.refs != 0 || d.used)
            continue;
        sawFree = true;
        char name[16];
        block_name(slot, name);
        HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name);
        if (!m)
            return err(OSU_FID_ALLOC_SHARED, OSU_ERR_SHARED_ALLOC, 2);
        // The system hands back the existing mapping under a known name, so only the last error
        // shows that this one is not new.
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            /* a process still holds the freed block of this slot: its
             * mapping has the old size, so the slot cannot be reused yet */
            CloseHandle(m);
            continue;
        }
        e.refs = 1;
        e.size = bytes;
        d = OSU_SHARED_BLOCK{m, nullptr, 1, bytes, 1, 0};
        *handleOut = slot + 1;
        return 0;
    }
    // Detail 2 means there were free slots but their names were all still held; 3 means no slot
    // was free.
    return err(OSU_FID_ALLOC_SHARED, OSU_ERR_SHARED_ALLOC, sawFree ? 2 : 3);
}

// Gives the caller an address for the block and takes one reference in the table. The address is
// this process's own; other processes must be given the handle, not the pointer. Each success is
// matched by one OSU_UnlockSharedMemHandle, or all are ended together by OSU_FreeSharedMem.
OSU_ERROR_WORD VLSAPI OSU_LockSharedMemHandle(void** viewOut, int handle)
{
    if (!viewOut)
        return err(OSU_FID_LOCK_SHARED, OSU_ERR_BAD_POINTER);
    *viewOut = nullptr;
    if (!handle_ok(handle))
        return err(OSU_FID_LOCK_SHARED, OSU_ERR_BAD_HANDLE, 0);
    if (const OSU_ERROR_WORD w = ensure_table())
        return w;
    OSU_SHARED_BLOCK& d = *descriptor(handle);
    if (win32s()) {
        if (!d.used || d.lockCount == 0)
            return err(OSU_FID_LOCK_SHARED, OSU_ERR_BAD_HANDLE, 0);
        ++d.lockCount;
        *viewOut = d.view;
        return 0;
    }
    OsuGuard guard(share().mutex, OSU_LOCK_WAIT_MS);
    if (!guard.owned())
        return err(OSU_FID_LOCK_SHARED, OSU_ERR_SHARED_MAP, 3);
    OSU_SHARE_ENTRY& e = table()[handle - 1];
    // Checked under the guard, so another process cannot drop the last counted reference between
    // this test and the increment below.
    if (e.refs == 0)
        return err(OSU_FID_LOCK_SHARED, OSU_ERR_SHARED_MAP, 2);
    if (d.view) { /* locked again here: the one view serves both */
        ++d.views;
        ++d.lockCount;
        ++e.refs;
        *viewOut = d.view;
        return 0;
    }
    // Remembers whether this call opened the mapping. If mapping the view fails, only a handle
    // opened here is closed; one kept from the allocation or an earlier lock must survive.
    const bool opened = d.mapping == nullptr;
    if (opened) {
        char name[16];
        block_name(handle - 1, name);
        d.mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
        if (!d.mapping)
            return err(OSU_FID_LOCK_SHARED, OSU_ERR_SHARED_MAP, 2);
    }
    BYTE* view = static_cast<BYTE*>(MapViewOfFile(d.mapping, FILE_MAP_ALL_ACCESS, 0, 0, e.size));
    if (!view) {
        if (opened) {
            CloseHandle(d.mapping);
            d.mapping = nullptr;
        }
        return err(OSU_FID_LOCK_SHARED, OSU_ERR_SHARED_MAP, 1);
    }
    d.view = view;
    d.views = 1;
    // A process that did not allocate the block learns its size only from the table. Its lockCount
    // starts at 0, so a first lock there makes it 1 while refs goes from 1 to 2.
    d.size = e.size;
    d.used = 1;
    ++d.lockCount;
    ++e.refs;
    osu_count_bytes(OSU_BYTES_MAPPED, static_cast<LONG>(d.size));
    *viewOut = view;
    return 0;
}

// Ends one lock. Nested locks only lower the count; the last one unmaps the view, after which
// pointers from earlier locks are invalid.
OSU_ERROR_WORD VLSAPI OSU_UnlockSharedMemHandle(int handle)
{
    if (!handle_ok(handle))
        return err(OSU_FID_LOCK_SHARED, OSU_ERR_BAD_HANDLE, 0);
    if (const OSU_ERROR_WORD w = ensure_table())
        return w;
    OSU_SHARED_BLOCK& d = *descriptor(handle);
    if (win32s()) {
        if (d.lockCount == 0)
            return err(OSU_FID_LOCK_SHARED, OSU_ERR_BAD_HANDLE, 2);
        if (--d.lockCount == 0)
            return err(OSU_FID_LOCK_SHARED, OSU_ERR_BAD_HANDLE, 3);
        return 0;
    }
    OsuGuard guard(share().mutex, OSU_LOCK_WAIT_MS);
    if (!guard.owned())
        return err(OSU_FID_LOCK_SHARED, OSU_ERR_SHARED_MAP, 2);
    if (!d.view || d.views == 0)
        return err(OSU_FID_FREE_SHARED, OSU_ERR_SHARED_FREE, 1);
    if (d.views == 1) {
        if (!UnmapViewOfFile(d.view))
            return err(OSU_FID_FREE_SHARED, OSU_ERR_SHARED_FREE, 1);
        // The mapping handle and the used flag stay, so a later lock maps the block again without
        // opening it by name.
        unmap_view(d);
    } else {
        --d.views;
    }
    if (d.lockCount)
        --d.lockCount;
    drop_refs(table()[handle - 1], 1);
    return 0;
}

// Gives up everything this process holds on the block, however many locks are open. With one
// allocation and two locks here and one lock elsewhere, refs is 4 and lockCount 3, so 1 reference
// is left for the other process. Win32s instead drops one reference for each call.
OSU_ERROR_WORD VLSAPI OSU_FreeSharedMem(int handle)
{
    // The order matters: the descriptor may be read only after the handle is in range and the
    // array exists. The table is not opened here, since without it this process has no block to
    // free.
    if (!handle_ok(handle) || !share().ready || !descriptor(handle)->used)
        return err(OSU_FID_FREE_SHARED, OSU_ERR_BAD_HANDLE, 0);
    OSU_SHARED_BLOCK& d = *descriptor(handle);
    if (win32s()) {
        if (d.lockCount == 0)
            return err(OSU_FID_FREE_SHARED, OSU_ERR_BAD_HANDLE, 1);
        // The memory goes with the last reference; until then the other holders keep using the
        // same address.
        if (--d.lockCount == 0) {
            GlobalFree(d.view);
            osu_count_bytes(OSU_BYTES_MAPPED, -static_cast<LONG>(d.size));
            d = OSU_SHARED_BLOCK{};
        }
        return 0;
    }
    OsuGuard guard(share().mutex, OSU_LOCK_WAIT_MS);
    if (!guard.owned())
        return err(OSU_FID_FREE_SHARED, OSU_ERR_SHARED_FREE, 3);
    // Neither a view nor a mapping means there is nothing here to release.
    if (!d.view && !d.mapping)
        return err(OSU_FID_FREE_SHARED, OSU_ERR_SHARED_FREE, 2);
    if (d.view) {
        if (!UnmapViewOfFile(d.view))
            return err(OSU_FID_FREE_SHARED, OSU_ERR_SHARED_FREE, 0);
        unmap_view(d);
    }
    if (d.mapping && !CloseHandle(d.mapping))
        return err(OSU_FID_FREE_SHARED, OSU_ERR_SHARED_FREE, 1);
    // Must come before the descriptor is cleared, as lockCount says how many references are this
    // process's own.
    drop_refs(table()[handle - 1], d.lockCount);
    d = OSU_SHARED_BLOCK{};
    return 0;
}

OSU_ERROR_WORD VLSAPI OSU_FlushSharedMem(int handle)
{
    if (!handle_ok(handle))
        return err(OSU_FID_FLUSH_SHARED, OSU_ERR_BAD_HANDLE, 0);
    // Plain global memory has no file view behind it, so there is nothing to flush.
    if (share().ready && win32s())
        return 0;
    // A length of 0 flushes from the start of the view to its end. A block that is not locked in
    // this process has no view and is an error.
    if (!share().ready || !descriptor(handle)->view || !FlushViewOfFile(descriptor(handle)->view, 0))
        return err(OSU_FID_FLUSH_SHARED, OSU_ERR_SHARED_FLUSH);
    return 0;
}

// Searches this process's descriptors for the exact start of a view; a pointer further inside a
// block is not found.
OSU_ERROR_WORD VLSAPI OSU_GetSharedMemHandle(const void* view, int* handleOut)
{
    if (!handleOut)
        return err(OSU_FID_GET_SHARED_HANDLE, OSU_ERR_BAD_POINTER);
    *handleOut = 0;
    // A null view is kept out because a slot that is in use but not locked also has a null view,
    // and would match.
    if (share().ready && view) {
        for (int slot = 0; slot < OSU_SHARED_SLOTS; ++slot) {
            const OSU_SHARED_BLOCK& d = share().blocks[slot];
            if (d.used && d.view == view) {
                *handleOut = slot + 1;
                return 0;
            }
        }
    }
    return err(OSU_FID_GET_SHARED_HANDLE, OSU_ERR_NOT_SHARED);
}

// Releases what this process still holds in every slot, then the table and the descriptors. It
// must run before osu_mem_release_all, because the descriptor array is itself a recorded block.
void osu_share_close()
{
    OSU_SHARE_HANDLES& s = share();
    if (s.blocks) {
        // The guard ends with this block, so the mutex is released before close_table closes its
        // handle. A null mutex, on Win32s or after a failed open, counts as owned, hence the
        // separate test of the view before the table is touched.
        OsuGuard guard(s.mutex, OSU_LOCK_WAIT_MS);
        for (int slot = 0; slot < OSU_SHARED_SLOTS; ++slot) {
            OSU_SHARED_BLOCK& d = s.blocks[slot];
            if (!d.used)
                continue;
            if (win32s()) {
                GlobalFree(d.view);
                osu_count_bytes(OSU_BYTES_MAPPED, -static_cast<LONG>(d.size));
            } else {
                // Unmapped bytes are taken off the counter through d.size, so this has to precede
                // the reset of the descriptor.
                if (d.view && UnmapViewOfFile(d.view))
                    unmap_view(d);
                if (d.mapping)
                    CloseHandle(d.mapping);
                /* without the guard the counts stay as they are: a table
                 * changed unguarded could lose another process's update */
                if (guard.owned() && s.view)
                    drop_refs(table()[slot], d.lockCount);
            }
            d = OSU_SHARED_BLOCK{};
        }
    }
    close_table();
    if (s.blocks)
        OSU_FreeMem(s.blocks);
    // With the pointer and the flag cleared, ensure_table would start from nothing again.
    s.blocks = nullptr;
    s.ready = 0;
}
