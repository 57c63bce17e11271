/* The shared configuration store: a checksum, then a chain of id/length
 * records ended by 0/0, in one named 24,576-byte mapping. */
#include <cstring>

#include "cfg_records.h"
#include "osu_state.h"

namespace {

// Opening maps the store file under a shared name, or on Win32s loads it into a private memory
// block, and keeps the handles in g_osu->cfg; every later call works on that view. Reads and
// writes take the mutex through Guard and find a record by walking the chain from offset 4. A
// write changes the view in place, then recomputes the checksum, then pushes the result to disk.
// If opening fails, the view stays null and read, write and validate return an error. osu_cfg_open
// must run before these calls, and osu_cfg_close ends the use of the view.
constexpr DWORD kSize = OSU_CFG_STORE_SIZE;
constexpr DWORD kHeader = 8;
constexpr DWORD kLastHeader = kSize - kHeader; /* headers live below this */

OSU_ERROR_WORD err(DWORD fid, DWORD code, DWORD detail = 0)
{
    return OSU_ErrorEncode(fid, code, detail);
}

// Copies bytes instead of casting, since headers need not be aligned: a 5-byte record at offset 4
// puts the next header at 17.
DWORD get32(const BYTE* p)
{
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

void put32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

// Sums the 32-bit words after offset 0, wrapping on overflow. A freshly zeroed store sums to 0,
// which matches its stored checksum.
DWORD checksum(const BYTE* store)
{
    DWORD sum = 0;
    for (DWORD off = 4; off < kSize; off += 4)
        sum += get32(store + off);
    return sum;
}

/* One pass over the chain.  Stored lengths are not trusted: a length that
 * runs past the store ends the walk as corrupt. */
struct Walk {
    // Can be true together with corrupt, when the id was met before the damaged record. Offset and
    // length mean something only when this is true.
    bool found;
    DWORD offset; /* header of the record with the id */
    DWORD length;
    bool corrupt;
    // Stays 0 when the walk ends as corrupt, so writers must test corrupt before using it.
    DWORD end; /* offset of the end marker, or where headers stop */
};

// The first record with the id wins. An id of 0 matches nothing and just checks the chain.
Walk walk(const BYTE* store, DWORD id)
{
    Walk w{};
    DWORD off = 4;
    while (off < kLastHeader) {
        const DWORD rid = get32(store + off), len = get32(store + off + 4);
        if (rid == 0 && len == 0)
            break;
        // The sum is done in 64 bits: at offset 4 a length of 0xFFFFFFF8 would wrap back to 4,
        // pass the test and keep the loop on the same header forever.
        if (static_cast<unsigned long long>(off) + kHeader + len > kSize) {
            w.corrupt = true;
            return w;
        }
        if (rid == id && id != 0 && !w.found) {
            w.found = true;
            w.offset = off;
            w.length = len;
        }
        off += kHeader + len;
    }
    w.end = off;
    return w;
}

/* Holds the store's guard for one operation; WAIT_ABANDONED still owns it. */
class Guard {
public:
    explicit Guard(HANDLE m) : mutex_(m)
    {
        if (!mutex_) {
            // Owned but not held: the operation may go on, and the destructor has nothing to
            // release.
            owned_ = true; /* Win32s: one process at a time */
            return;
        }
        const DWORD r = WaitForSingleObject(mutex_, OSU_CFG_WAIT_MS);
        owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        held_ = owned_;
    }
    ~Guard()
    {
        if (held_)
            ReleaseMutex(mutex_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool owned() const { return owned_; }

private:
    HANDLE mutex_;
    bool owned_ = false;
    bool held_ = false;
};

OSU_CFG_HANDLES& cfg() { return g_osu->cfg; }

bool read_store_path(char (&path)[256])
{
    path[0] = '\0';
    return OSU_GetProfileString(OSU_REGISTRY_VALUE, path, 255) == ERROR_SUCCESS && path[0] != '\0';
}

void open_nt()
{
    char path[256];
    if (!read_store_path(path))
        return;
    // Share mode 0 lets one opener have the file; while it is held, others fail here and join
    // through the mapping's name instead.
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE mapping = nullptr;
    if (file != INVALID_HANDLE_VALUE)
        mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kSize, OSU_CFG_MAPPING_NAME);
    else
        mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, OSU_CFG_MAPPING_NAME);
    BYTE* view = mapping ? static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kSize)) : nullptr;
    if (!view) {
        if (mapping)
            CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return;
    }
    /* A new file is already zero; it is not cleared once others can see it. */
    cfg().file = file;
    cfg().mapping = mapping;
    cfg().view = view;
    osu_count_bytes(OSU_BYTES_MAPPED, kSize);
    cfg().mutex = CreateMutexA(nullptr, FALSE, OSU_CFG_MUTEX_NAME);
}

void open_win32s()
{
    char path[256];
    if (!read_store_path(path))
        return;
    // GMEM_FIXED makes the handle itself the address, and the zero fill leaves an empty chain for
    // a new file.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT | GMEM_SHARE, kSize);
    if (!block)
        return;
    BYTE* data = static_cast<BYTE*>(block);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD got = 0;
        ReadFile(file, data, kSize, &got, nullptr);
        CloseHandle(file);
    } else {
        // CREATE_NEW fails if the file exists but could not be read above, so an existing store is
        // not overwritten with zeros.
        file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            GlobalFree(block);
            return;
        }
        DWORD put = 0;
        const BOOL ok = WriteFile(file, data, kSize, &put, nullptr);
        CloseHandle(file);
        if (!ok || put != kSize) {
            // A partly written file is removed so that the next open does not load it as a store.
            DeleteFileA(path);
            GlobalFree(block);
            return;
        }
    }
    cfg().win32sBlock = block;
    cfg().view = data;
    osu_count_bytes(OSU_BYTES_MAPPED, kSize);
}

bool write_back_win32s()
{
    char path[256];
    if (!read_store_path(path))
        return false;
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    const BOOL ok = WriteFile(file, cfg().view, kSize, &put, nullptr);
    CloseHandle(file);
    return ok && put == kSize;
}

/* Drops a record from the chain, moving what follows down over it. */
void remove_record(BYTE* store, DWORD offset, DWORD length, DWORD chainEnd)
{
    const DWORD gap = kHeader + length;
    std::memmove(store + offset, store + offset + gap, chainEnd - offset - gap);
    std::memset(store + chainEnd - gap, 0, gap);
}

} // namespace

void osu_cfg_open()
{
    cfg() = OSU_CFG_HANDLES{nullptr, INVALID_HANDLE_VALUE, nullptr, nullptr, nullptr};
    if (g_osu->win32s)
        open_win32s();
    else
        open_nt();
}

void osu_cfg_close()
{
    OSU_CFG_HANDLES& c = cfg();
    // Makes a second close, or a close after a failed open, do nothing.
    if (!c.view)
        return;
    if (c.win32sBlock) {
        // Must come before the free, because it writes from the same block.
        write_back_win32s();
        GlobalFree(c.win32sBlock);
    } else {
        FlushViewOfFile(c.view, kSize);
        UnmapViewOfFile(c.view);
        if (c.mutex)
            CloseHandle(c.mutex);
        CloseHandle(c.mapping);
        if (c.file != INVALID_HANDLE_VALUE)
            CloseHandle(c.file);
    }
    osu_count_bytes(OSU_BYTES_MAPPED, -static_cast<LONG>(kSize));
    c = OSU_CFG_HANDLES{nullptr, INVALID_HANDLE_VALUE, nullptr, nullptr, nullptr};
}

OSU_ERROR_WORD VLSAPI OSU_ReadCfgData(DWORD id, void* buf, DWORD bufSize, DWORD*)
{
    BYTE* store = cfg().view;
    if (!store)
        return err(OSU_FID_CFG_READ, OSU_ERR_NO_CFG_STORE);
    Guard guard(cfg().mutex);
    if (!guard.owned())
        return err(OSU_FID_CFG_READ, OSU_ERR_LOCK_WAIT, 3);
    const Walk w = walk(store, id);
    // A record found ahead of the damage is still returned; corruption is reported only when the
    // id was not found.
    if (!w.found)
        return err(OSU_FID_CFG_READ, w.corrupt ? OSU_ERR_CFG_CHECKSUM : OSU_ERR_CFG_NOT_FOUND, w.corrupt);
    const BYTE* data = store + w.offset + kHeader;
    // A short buffer still gets the first bufSize bytes along with the error.
    if (w.length > bufSize) {
        if (bufSize)
            OSU_MemCopy(data, buf, bufSize);
        return err(OSU_FID_CFG_SHORT_READ, OSU_ERR_CFG_SHORT_BUFFER);
    }
    return OSU_MemCopy(data, buf, w.length);
}

OSU_ERROR_WORD VLSAPI OSU_WriteCfgData(DWORD id, const void* data, DWORD size, DWORD*)
{
    OSU_CFG_HANDLES& c = cfg();
    BYTE* store = c.view;
    if (!store)
        return err(OSU_FID_CFG_WRITE, OSU_ERR_NO_CFG_STORE);
    if (id == 0) /* would read as the end marker */
        return err(OSU_FID_CFG_WRITE, OSU_ERR_CFG_NOT_FOUND, 1);
    Guard guard(c.mutex);
    if (!guard.owned())
        return err(OSU_FID_CFG_WRITE, OSU_ERR_LOCK_WAIT, 3);

    // All the tests from here to the pointer probe come before the first change, so a refused
    // write leaves the store as it was.
    const Walk w = walk(store, id);
    if (w.corrupt)
        return err(OSU_FID_CFG_WRITE, OSU_ERR_CFG_CHECKSUM, 1);
    // A nonempty record can be rewritten only up to its stored length.
    if (w.found && w.length != 0 && w.length < size)
        return err(OSU_FID_CFG_READ, OSU_ERR_CFG_TOO_LARGE);
    /* an empty record cannot grow in place: it is dropped and appended */
    const bool append = !w.found || w.length == 0;
    // Dropping an empty record frees its 8-byte header, so the append starts that much earlier.
    const DWORD end = w.found && w.length == 0 ? w.end - kHeader : w.end;
    // With the chain ending at 4, the largest size accepted is 24,563, as 4 + 8 + 24,563 is
    // 24,575.
    if (append && static_cast<unsigned long long>(end) + kHeader + size >= kSize)
        return err(OSU_FID_CFG_READ, OSU_ERR_CFG_FULL);
    if (size == 0)
        return err(OSU_FID_MEM_COPY, OSU_ERR_ZERO_LENGTH);
    if (OSU_IsBadPtr(data, size, OSU_PROBE_READ))
        return err(OSU_FID_MEM_COPY, OSU_ERR_BAD_POINTER);

    if (append) {
        if (w.found)
            remove_record(store, w.offset, 0, w.end);
        put32(store + end, id);
        put32(store + end + 4, size);
        std::memcpy(store + end + kHeader, data, size);
        const DWORD newEnd = end + kHeader + size;
        // Above this limit no header is read, so the walk stops without a marker.
        if (newEnd < kLastHeader)
            std::memset(store + newEnd, 0, kHeader);
    } else {
        /* a shorter rewrite keeps the stored length so the chain stays whole */
        std::memcpy(store + w.offset + kHeader, data, size);
        // After 10 bytes are rewritten with 4, a read still returns 10, the last 6 zero.
        std::memset(store + w.offset + kHeader + size, 0, w.length - size);
    }
    // Done last and still under the guard, so validation does not see new data with the old sum.
    put32(store, checksum(store));

    // If the file write fails, the error is returned but the block in memory already holds the new
    // value.
    if (c.win32sBlock)
        return write_back_win32s() ? 0 : err(OSU_FID_CFG_WRITE, OSU_ERR_NO_CFG_STORE, 2);
    FlushViewOfFile(store, kSize);
    return 0;
}

OSU_ERROR_WORD VLSAPI OSU_ValidateRegistry(void)
{
    BYTE* store = cfg().view;
    if (!store)
        return err(OSU_FID_VALIDATE_REGISTRY, OSU_ERR_NO_CFG_STORE);
    {
        Guard guard(cfg().mutex);
        if (!guard.owned())
            return err(OSU_FID_VALIDATE_REGISTRY, OSU_ERR_LOCK_WAIT, 3);
        if (checksum(store) != get32(store))
            return err(OSU_FID_VALIDATE_REGISTRY, OSU_ERR_CFG_CHECKSUM);
        /* the chain must pass the walk every write makes, or no setting
         * could be saved later */
        if (walk(store, 0).corrupt)
            return err(OSU_FID_VALIDATE_REGISTRY, OSU_ERR_CFG_CHECKSUM, 1);
    }
    BYTE configured = 0;
    // The guard above has ended; this read takes its own. A missing record leaves the byte 0,
    // which is reported below as not configured.
    const OSU_ERROR_WORD rc = OSU_ReadCfgData(CFG_CONFIGURED, &configured, 1, nullptr);
    // Tested first, because a lock timeout also leaves the byte 0 and would otherwise pass for an
    // unconfigured store.
    if (OSU_GetErrorCode(rc) == OSU_ERR_LOCK_WAIT)
        return rc;
    if (configured == 0)
        return err(OSU_FID_VALIDATE_REGISTRY, OSU_ERR_NOT_CONFIGURED);
    // Not always 0: a record longer than one byte fills the byte but yields the short-buffer
    // error.
    return rc;
}
