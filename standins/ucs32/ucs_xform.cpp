/* Colour-matching transforms, their colour caches and pixmap matching. */
#include "ucs_internal.h"

#include <cstring>
#include <new>

namespace ucs {
namespace {

// Matches RGB pixmaps from one profile to another through Little CMS, with an optional colour
// cache per transform. UCSMatchPixmap walks the rows in chunks of up to kChunk pixels and hands
// them as interleaved RGB to apply, which looks colours up and transforms the misses. Pixmaps in
// other layouts pass through a buffer on the way in and out. UCSInitialize has to succeed before a
// transform can be created; the cache stays off until UCSEnableCache.
constexpr DWORD kChunk = 1024; // pixels matched per step (buffers live on the stack)
constexpr DWORD kCacheBits = 14;      // 16384 cached colours
constexpr DWORD kBypassChunks = 15;
constexpr DWORD kValid = 0x1000000;   // beside the 24 bits of a colour
constexpr unsigned long long kMaxPixels = 1ull << 28;

struct CacheEntry {
    // The extra bit tells a stored black, 0x1000000, from an entry not yet filled, 0.
    DWORD key = 0; // colour | kValid
    BYTE out[3] = {};
};

struct Xform {
    cmsHTRANSFORM handle = nullptr;
    // Guards cacheKind, cache and bypass; the handle is used without it.
    std::mutex mutex;
    DWORD cacheKind = 0;
    std::vector<CacheEntry> cache;
    // In a full chunk 769 misses set this and 768 do not; the next 15 chunks then skip the lookup
    // and the one after tries again.
    DWORD bypass = 0; // chunks to match without the cache after one that mostly missed
    ~Xform()
    {
        if (handle)
            cmsDeleteTransform(handle);
    }
};

HandleTable<Xform, 0x58000000> g_xforms;

// Returns an index that fits the vector UCSEnableCache allocated: 0 for the single entry,
// otherwise the top 14 bits of the wrapped 32-bit product. Colour 0x000001 gives 0x9E3779B1 >> 18,
// slot 10125.
DWORD slot_of(DWORD rgb, DWORD kind)
{
    return kind == UCS_CACHE_LAST_PIXEL ? 0 : (rgb * 0x9E3779B1u) >> (32 - kCacheBits);
}

/* Matches n interleaved RGB pixels in place; without the transform's lock
 * (held by a call on another thread) the colour cache is left alone, which
 * changes nothing but the speed. */
void apply(Xform& x, BYTE* px, DWORD n, bool locked)
{
    if (!locked) {
        cmsDoTransform(x.handle, px, px, n);
        return;
    }
    if (!x.cacheKind || x.bypass) {
        if (x.bypass)
            --x.bypass;
        cmsDoTransform(x.handle, px, px, n);
        return;
    }
    // The arrays hold kChunk pixels, so n must not exceed that.
    BYTE missIn[kChunk * 3], missOut[kChunk * 3];
    DWORD where[kChunk];
    DWORD misses = 0;
    for (DWORD i = 0; i < n; ++i) {
        BYTE* p = px + 3 * i;
        const DWORD rgb = DWORD(p[0]) << 16 | DWORD(p[1]) << 8 | p[2];
        const CacheEntry& e = x.cache[slot_of(rgb, x.cacheKind)];
        // Hits are written back at once, misses are packed together with their positions. The
        // cache is filled after this loop, so a new colour occurring five times in a chunk counts
        // as five misses.
        if (e.key == (rgb | kValid)) {
            std::memcpy(p, e.out, 3);
        } else {
            std::memcpy(missIn + 3 * misses, p, 3);
            where[misses++] = i;
        }
    }
    if (!misses)
        return;
    // photographs have a colour per pixel: looking up only costs there
    if (misses * 4 > n * 3)
        x.bypass = kBypassChunks;
    cmsDoTransform(x.handle, missIn, missOut, misses);
    for (DWORD m = 0; m < misses; ++m) {
        const BYTE* in = missIn + 3 * m;
        const DWORD rgb = DWORD(in[0]) << 16 | DWORD(in[1]) << 8 | in[2];
        // A later miss can take the same slot and replace this entry; the pixel is therefore
        // written in the same round, while the entry still holds its colour.
        CacheEntry& e = x.cache[slot_of(rgb, x.cacheKind)];
        e.key = rgb | kValid;
        std::memcpy(e.out, missOut + 3 * m, 3);
        std::memcpy(px + 3 * where[m], e.out, 3);
    }
}

DWORD rows_of(const UCS_PIXMAP& p) { return p.rows ? p.rows : 1; }

bool valid_pixmap(const UCS_PIXMAP& p)
{
    if (p.layout != 0 || p.planeCount != 3 || p.pixelStride == 0 || p.flags != 0 || p.colorSpace != 0)
        return false;
    for (int c = 0; c < 3; ++c) {
        if (!p.plane[c] || p.bits[c] != 8 || p.bitOffset[c] != 0)
            return false;
    }
    // rowStride matters from the second row on, so a single row may leave it 0.
    return rows_of(p) == 1 || p.rowStride != 0;
}

// True when the three planes are neighbouring bytes in ascending order without gaps; planes in
// reverse order, say, take the route through the buffer.
bool interleaved(const UCS_PIXMAP& p)
{
    return p.pixelStride == 3 && p.plane[1] == p.plane[0] + 1 && p.plane[2] == p.plane[0] + 2;
}

} // namespace
} // namespace ucs

using namespace ucs;

UCS_STATUS VLSAPI UCSCreateColorMatchingXform(const UCS_PROFILE_DESCRIPTOR* source,
                                              const UCS_PROFILE_DESCRIPTOR* destination,
                                              const UCS_PROFILE_DESCRIPTOR* proof, UCS_XFORM* xform,
                                              DWORD reserved1, DWORD reserved2, DWORD quality, DWORD intent)
{
    if (!xform)
        return UCS_ERR_BAD_ARGUMENT;
    *xform = 0;
    if (!source || !destination || proof || reserved1 || reserved2 || quality > UCS_QUALITY_BEST ||
        intent > UCS_INTENT_ABSOLUTE)
        return UCS_ERR_BAD_ARGUMENT;
    if (!initialized())
        return UCS_ERR_NOT_INITIALIZED;
    // Both profiles close on return; a Little CMS transform does not need them after its creation.
    ProfilePtr from, to;
    UCS_STATUS st = open_descriptor(source, &from);
    if (st == UCS_OK)
        st = open_descriptor(destination, &to);
    if (st != UCS_OK)
        return st;
    if (cmsGetColorSpace(from.get()) != cmsSigRgbData || cmsGetColorSpace(to.get()) != cmsSigRgbData)
        return UCS_ERR_BAD_PROFILE;

    static constexpr cmsUInt32Number kQualityFlags[] = {cmsFLAGS_LOWRESPRECALC, 0, cmsFLAGS_HIGHRESPRECALC};
    auto x = std::make_shared<Xform>();
    x->handle = cmsCreateTransform(from.get(), TYPE_RGB_8, to.get(), TYPE_RGB_8, intent,
                                   kQualityFlags[quality] | cmsFLAGS_NOCACHE);
    if (!x->handle)
        return UCS_ERR_XFORM_FAILED;
    *xform = g_xforms.add(std::move(x));
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSEnableCache(UCS_XFORM xform, DWORD kind)
{
    auto x = g_xforms.get(xform);
    if (!x)
        return UCS_ERR_BAD_HANDLE;
    if (kind != UCS_CACHE_LAST_PIXEL && kind != UCS_CACHE_TABLE)
        return UCS_ERR_BAD_ARGUMENT;
    // Waits for a match that holds the lock, so the table is not swapped under its lookups.
    std::lock_guard lock(x->mutex);
    try {
        // The new table is complete before the swap, so running out of memory leaves the old cache
        // and its kind in force. Enabling again thus also empties the cache.
        std::vector<CacheEntry> fresh(kind == UCS_CACHE_TABLE ? 1u << kCacheBits : 1u);
        x->cache.swap(fresh);
    } catch (const std::bad_alloc&) {
        return UCS_ERR_NO_MEMORY;
    }
    x->cacheKind = kind;
    x->bypass = 0;
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSDisableCache(UCS_XFORM xform)
{
    auto x = g_xforms.get(xform);
    if (!x)
        return UCS_ERR_BAD_HANDLE;
    std::lock_guard lock(x->mutex);
    if (!x->cacheKind)
        return UCS_ERR_NO_CACHE;
    x->cacheKind = 0;
    std::vector<CacheEntry>().swap(x->cache);
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSDisposeXform(UCS_XFORM xform)
{
    return g_xforms.take(xform) ? UCS_OK : UCS_ERR_BAD_HANDLE;
}

UCS_STATUS VLSAPI UCSMatchPixmap(UCS_XFORM xform, const UCS_PIXMAP* destination, const UCS_PIXMAP* source,
                                 DWORD reserved1, DWORD reserved2)
{
    auto x = g_xforms.get(xform);
    if (!x)
        return UCS_ERR_BAD_HANDLE;
    if (!destination || !source || reserved1 || reserved2)
        return UCS_ERR_BAD_ARGUMENT;
    const UCS_PIXMAP& s = *source;
    const UCS_PIXMAP& d = *destination;
    // The product is taken in 64 bits, as 65536 pixels by 65536 rows would wrap to 0 in 32.
    if (!valid_pixmap(s) || !valid_pixmap(d) || s.pixels != d.pixels || rows_of(s) != rows_of(d) ||
        static_cast<unsigned long long>(s.pixels) * rows_of(s) > kMaxPixels)
        return UCS_ERR_BAD_PIXMAP;

    // Lines of one page may be matched on several threads at once: the
    // transform itself is shared safely (it keeps no cache of its own), the
    // colour cache serves the thread that holds the lock.
    std::unique_lock lock(x->mutex, std::try_to_lock);
    const bool locked = lock.owns_lock();
    BYTE buffer[kChunk * 3];
    for (DWORD r = 0; r < rows_of(s); ++r) {
        const size_t so = size_t(r) * s.rowStride, doff = size_t(r) * d.rowStride;
        for (DWORD first = 0; first < s.pixels; first += kChunk) {
            // A row of 2500 pixels goes as 1024, 1024 and 452.
            const DWORD n = s.pixels - first < kChunk ? s.pixels - first : kChunk;
            if (interleaved(d) && interleaved(s)) {
                BYTE* out = d.plane[0] + doff + size_t(first) * 3;
                const BYTE* in = s.plane[0] + so + size_t(first) * 3;
                if (out != in)
                    std::memmove(out, in, size_t(n) * 3);
                apply(*x, out, n, locked);
                continue;
            }
            // The chunk is gathered whole before a byte of it is written back, so source and
            // destination may be the same pixmap.
            for (DWORD i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c)
                    buffer[3 * i + c] = s.plane[c][so + size_t(first + i) * s.pixelStride];
            apply(*x, buffer, n, locked);
            for (DWORD i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c)
                    d.plane[c][doff + size_t(first + i) * d.pixelStride] = buffer[3 * i + c];
        }
    }
    return UCS_OK;
}
