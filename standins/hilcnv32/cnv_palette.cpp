// The 3-3-2 palette and nearest-colour maps onto a given palette.
#include <array>
#include <cstring>
#include <vector>

#include "cnv_handles.h"
#include "hil_common.h"

namespace {

// Level k of n + 1 steps: MulDiv(k, 3643, 100) for red and green, k x 85 for blue.
constexpr int level3(int k) { return (k * 3643 + 50) / 100; }
constexpr int level2(int k) { return k * 85; }
constexpr int gap(int a, int b) { return a > b ? a - b : b - a; }

// Per channel the nearest level (ties to the lower); the palette is the
// product of its channel levels, so this is the nearest entry overall.
struct Nearest332 {
    std::array<BYTE, 256> rg{}, b{};
    constexpr Nearest332()
    {
        for (int v = 0; v < 256; ++v) {
            int best = 0;
            for (int k = 1; k < 8; ++k)
                if (gap(v, level3(k)) < gap(v, level3(best)))
                    best = k;
            rg[size_t(v)] = BYTE(best);
            best = 0;
            for (int k = 1; k < 4; ++k)
                if (gap(v, level2(k)) < gap(v, level2(best)))
                    best = k;
            b[size_t(v)] = BYTE(best);
        }
    }
};

constexpr Nearest332 kNearest332;

struct Buffer332 : cnv::Object {
    std::vector<BYTE> indices;
};

// Nearest colour, searched per cell of 8 x 8 x 8 colours among the few
// entries that can be nearest to some colour of the cell (those whose
// distance to the cell is within the best worst-case distance of any
// entry); the cells are made as colours fall into them.
struct PaletteMap : cnv::Object {
    static constexpr int kCells = 32768;
    std::vector<BYTE> indices; // the handle: its first bytes are these
    std::vector<BYTE> palette; // red, green, blue triples
    int colours = 0;
    std::vector<int32_t> cellStart; // into pool, -1 = not made yet
    std::vector<BYTE> pool;         // per cell: count, then entries in index order

    static long axis_min(int v, int lo) { return v < lo ? lo - v : v > lo + 7 ? v - (lo + 7) : 0; }
    static long axis_max(int v, int lo) { return v - lo > lo + 7 - v ? v - lo : lo + 7 - v; }

    int32_t make_cell(int cell)
    {
        const int lo[3] = {(cell >> 10) << 3, ((cell >> 5) & 31) << 3, (cell & 31) << 3};
        long bound = 0x7FFFFFFF;
        std::vector<long> nearDist(static_cast<size_t>(colours), 0L);
        for (int i = 0; i < colours; ++i) {
            long dn = 0, df = 0;
            for (int c = 0; c < 3; ++c) {
                const int v = palette[size_t(3 * i + c)];
                const long a = axis_min(v, lo[c]), b = axis_max(v, lo[c]);
                dn += a * a;
                df += b * b;
            }
            nearDist[size_t(i)] = dn;
            bound = df < bound ? df : bound;
        }
        const int32_t start = int32_t(pool.size());
        pool.push_back(0);
        int count = 0;
        for (int i = 0; i < colours; ++i)
            if (nearDist[size_t(i)] <= bound) {
                pool.push_back(BYTE(i));
                ++count;
            }
        pool[size_t(start)] = BYTE(count - 1); // 1..256 entries kept as 0..255
        cellStart[size_t(cell)] = start;
        return start;
    }

    BYTE nearest(BYTE r, BYTE g, BYTE b)
    {
        const int cell = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        int32_t at = cellStart[size_t(cell)];
        if (at < 0)
            at = make_cell(cell);
        const BYTE* list = pool.data() + at;
        const int count = list[0] + 1;
        int best = list[1];
        long bestD = 0x7FFFFFFF;
        for (int k = 1; k <= count; ++k) {
            const int i = list[k];
            const int dr = r - palette[size_t(3 * i)], dg = g - palette[size_t(3 * i + 1)], db = b - palette[size_t(3 * i + 2)];
            const long d = long(dr) * dr + long(dg) * dg + long(db) * db;
            if (d < bestD) { // in index order, so the lowest index wins a tie
                bestD = d;
                best = i;
            }
        }
        return BYTE(best);
    }
};

} // namespace

BYTE* VLSAPI HILCNV_Create332(LONG width)
{
    if (width < 1 || width > HIL_MAX_SIDE)
        return nullptr;
    try {
        auto buf = std::make_unique<Buffer332>();
        buf->indices.assign(size_t(width), 0);
        BYTE* key = buf->indices.data();
        return static_cast<BYTE*>(cnv::Registry::get().add(cnv::Kind::Buffer332, key, std::move(buf)));
    } catch (...) {
        return nullptr;
    }
}

LONG VLSAPI HILCNV_RgbTo332Line(BYTE* buffer, const BYTE* rgb, LONG width)
{
    Buffer332* buf = cnv::Registry::get().find<Buffer332>(cnv::Kind::Buffer332, buffer);
    if (!buf)
        return HIL_ERR_BAD_HANDLE;
    if (width < 0 || size_t(width) > buf->indices.size() || (width > 0 && !rgb))
        return HIL_ERR_BAD_ARGUMENT;
    for (LONG x = 0; x < width; ++x) {
        const BYTE* p = rgb + 3 * x;
        buffer[x] = BYTE((kNearest332.rg[p[0]] << 5) | (kNearest332.rg[p[1]] << 2) | kNearest332.b[p[2]]);
    }
    return HIL_OK;
}

LONG VLSAPI HILCNV_Free332(BYTE* buffer)
{
    return cnv::Registry::get().remove(cnv::Kind::Buffer332, buffer) ? HIL_OK : HIL_ERR_BAD_HANDLE;
}

BYTE* VLSAPI HILCNV_CreatePaletteMap(LONG kind, LONG width, const BYTE* palette, LONG colours, LONG reserved)
{
    if (kind != 1 || width < 1 || width > HIL_MAX_SIDE || !palette || colours < 1 || colours > 256)
        return nullptr;
    try {
        auto map = std::make_unique<PaletteMap>();
        map->indices.assign(size_t(width), 0);
        map->palette.assign(palette, palette + 3 * colours);
        map->colours = int(colours);
        map->cellStart.assign(PaletteMap::kCells, -1);
        BYTE* key = map->indices.data();
        return static_cast<BYTE*>(cnv::Registry::get().add(cnv::Kind::PaletteMap, key, std::move(map)));
    } catch (...) {
        return nullptr;
    }
}

LONG VLSAPI HILCNV_PaletteMapLine(BYTE* handle, const BYTE* rgb)
{
    PaletteMap* map = cnv::Registry::get().find<PaletteMap>(cnv::Kind::PaletteMap, handle);
    if (!map)
        return HIL_ERR_BAD_HANDLE;
    if (!rgb)
        return HIL_ERR_BAD_ARGUMENT;
    try {
        for (size_t x = 0; x < map->indices.size(); ++x)
            map->indices[x] = map->nearest(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
    } catch (...) {
        return HIL_ERR_NO_MEMORY;
    }
    return HIL_OK;
}

LONG VLSAPI HILCNV_FreePaletteMap(BYTE* handle)
{
    return cnv::Registry::get().remove(cnv::Kind::PaletteMap, handle) ? HIL_OK : HIL_ERR_BAD_HANDLE;
}
