/* The table of memory blocks and the checked copy, fill and probe helpers. */
#include "osu_state.h"

namespace {

OSU_ERROR_WORD err(DWORD fid, DWORD code, DWORD detail)
{
    return OSU_ErrorEncode(fid, code, detail);
}

DWORD page_bytes() { return g_osu->sysInfo.dwPageSize; }

// Returns a zeroed fixed block. The recorded size is what the heap reports, which can exceed the
// request, and is written only on success.
void* alloc_block(bool local, DWORD bytes, DWORD* recorded)
{
    if (local) {
        HLOCAL h = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes);
        if (h)
            *recorded = static_cast<DWORD>(LocalSize(h));
        return h;
    }
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
    if (h)
        *recorded = static_cast<DWORD>(GlobalSize(h));
    return h;
}

// Both heap calls return null on success. The flag must match the heap the block came from.
bool free_block(bool local, void* p)
{
    return local ? LocalFree(p) == nullptr : GlobalFree(p) == nullptr;
}

} // namespace

// Adds a signed change to one counter and to the total. A negative delta works through unsigned
// wrap-around: -16 becomes 0xFFFFFFF0, and 100 plus that is 84.
void osu_count_bytes(OsuByteKind kind, LONG delta)
{
    OSU_BYTE_COUNTERS& c = g_osu->bytes;
    DWORD* field = kind == OSU_BYTES_GLOBAL ? &c.global : kind == OSU_BYTES_LOCAL ? &c.local : &c.mapped;
    *field += static_cast<DWORD>(delta);
    c.total += static_cast<DWORD>(delta);
}

// Finds a free table entry first and allocates the block after it, so no block exists that the
// table cannot record. Table pages are themselves created on demand, one memory page at a time.
OSU_ERROR_WORD VLSAPI OSU_AllocateMem(BYTE local, DWORD bytes, void** out)
{
    *out = nullptr;
    OSU_ERROR_WORD noted = 0;
    OSU_ALLOC_ENTRY* chosen = nullptr;
    for (int p = 0; p < OSU_ALLOC_PAGES && !chosen; ++p) {
        OSU_ALLOC_ENTRY*& page = g_osu->pages[p];
        if (!page) {
            page = static_cast<OSU_ALLOC_ENTRY*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, page_bytes()));
            if (!page) {
                noted = err(OSU_FID_ALLOCATE_MEM, OSU_ERR_NO_MEMORY, 0);
                continue;
            }
            osu_count_bytes(OSU_BYTES_LOCAL, static_cast<LONG>(page_bytes()));
            // A new page is zeroed, so its first entry is free without a search.
            chosen = &page[0];
            break;
        }
        for (DWORD e = 0; e < g_osu->entriesPerPage; ++e) {
            if (!page[e].used) {
                chosen = &page[e];
                break;
            }
        }
    }
    if (noted)
        return noted;
    if (!chosen)
        return err(OSU_FID_ALLOCATE_MEM, OSU_ERR_NO_MEMORY, 2);

    DWORD recorded = 0;
    void* block = alloc_block(local != 0, bytes, &recorded);
    if (!block)
        return err(OSU_FID_ALLOCATE_MEM, OSU_ERR_NO_MEMORY, 1);
    // The entry is filled only once the block exists; a failed allocation leaves it free for the
    // next call.
    chosen->address = reinterpret_cast<DWORD>(block);
    chosen->size = recorded;
    chosen->local = local ? 1 : 0;
    chosen->used = 1;
    osu_count_bytes(local ? OSU_BYTES_LOCAL : OSU_BYTES_GLOBAL, static_cast<LONG>(recorded));
    *out = block;
    return 0;
}

// Finds the block by its exact start address, so a pointer into the middle of a block matches
// nothing and gives detail 1. The entry also tells which heap to free from, so the caller need not
// know.
OSU_ERROR_WORD VLSAPI OSU_FreeMem(void* block)
{
    const DWORD address = reinterpret_cast<DWORD>(block);
    // Pages behind a page that failed to allocate still hold live blocks.
    for (int p = 0; p < OSU_ALLOC_PAGES; ++p) {
        OSU_ALLOC_ENTRY* page = g_osu->pages[p];
        if (!page)
            continue;
        for (DWORD e = 0; e < g_osu->entriesPerPage; ++e) {
            OSU_ALLOC_ENTRY& entry = page[e];
            if (entry.address != address)
                continue;
            // Free entries hold address 0, so a null pointer matches the first of them and is
            // turned away here with detail 0.
            if (!entry.used)
                return err(OSU_FID_FREE_MEM, OSU_ERR_BAD_HANDLE, 0);
            // On failure the entry and the counters stay as they were, so the block is still on
            // record.
            if (!free_block(entry.local != 0, block))
                return err(OSU_FID_FREE_MEM, OSU_ERR_FREE_FAILED, 0);
            osu_count_bytes(entry.local ? OSU_BYTES_LOCAL : OSU_BYTES_GLOBAL, -static_cast<LONG>(entry.size));
            // Clearing the address as well keeps a second free of the same pointer from finding
            // this entry.
            entry = OSU_ALLOC_ENTRY{};
            return 0;
        }
    }
    return err(OSU_FID_FREE_MEM, OSU_ERR_BAD_HANDLE, 1);
}

// Frees the blocks still recorded, then each table page. The byte counters are not lowered, as
// detach frees the state that holds them right afterwards.
void osu_mem_release_all()
{
    for (OSU_ALLOC_ENTRY*& page : g_osu->pages) {
        if (!page)
            continue;
        for (DWORD e = 0; e < g_osu->entriesPerPage; ++e) {
            OSU_ALLOC_ENTRY& entry = page[e];
            if (entry.used)
                free_block(entry.local != 0, reinterpret_cast<void*>(entry.address));
        }
        LocalFree(page);
        page = nullptr;
    }
}

OSU_ERROR_WORD VLSAPI OSU_GetSystemHandle(DWORD value, DWORD* out)
{
    *out = value;
    return 0;
}

BOOL VLSAPI OSU_IsBadPtr(const void* p, DWORD n, WORD mode)
{
    if (mode == OSU_PROBE_READ)
        return IsBadReadPtr(p, n);
    if (mode == OSU_PROBE_WRITE)
        return IsBadWritePtr(const_cast<void*>(p), n);
    // A mode other than read or write asks for both, so the range counts as bad if either probe
    // fails.
    return IsBadReadPtr(p, n) || IsBadWritePtr(const_cast<void*>(p), n);
}

// Checks the length, then the source, then the destination, and copies nothing unless all three
// pass. Detail 0 names the source as the bad pointer and 1 the destination. The ranges must not
// overlap, as CopyMemory requires.
OSU_ERROR_WORD VLSAPI OSU_MemCopy(const void* src, void* dst, DWORD n)
{
    if (n == 0)
        return err(OSU_FID_MEM_COPY, OSU_ERR_ZERO_LENGTH, 0);
    if (OSU_IsBadPtr(src, n, OSU_PROBE_READ))
        return err(OSU_FID_MEM_COPY, OSU_ERR_BAD_POINTER, 0);
    if (OSU_IsBadPtr(dst, n, OSU_PROBE_WRITE))
        return err(OSU_FID_MEM_COPY, OSU_ERR_BAD_POINTER, 1);
    CopyMemory(dst, src, n);
    return 0;
}

// Repeats the four pattern bytes, lowest first. Pattern 0x44332211 with n = 6 writes 11 22 33 44
// in the loop of fours and 11 22 in the tail.
OSU_ERROR_WORD VLSAPI OSU_InitMem(void* dst, DWORD pattern, DWORD n)
{
    if (n == 0)
        return err(OSU_FID_INIT_MEM, OSU_ERR_ZERO_LENGTH, 0);
    if (OSU_IsBadPtr(dst, n, OSU_PROBE_WRITE))
        return err(OSU_FID_INIT_MEM, OSU_ERR_BAD_POINTER, 0);
    BYTE* d = static_cast<BYTE*>(dst);
    DWORD i = 0;
    for (; i + 4 <= n; i += 4)
        CopyMemory(d + i, &pattern, 4);
    // At most three bytes are left; the shift starts again at 0 because the tail begins a new
    // repeat of the pattern.
    for (DWORD shift = 0; i < n; ++i, shift += 8)
        d[i] = static_cast<BYTE>(pattern >> shift);
    return 0;
}
