// Binarizers: one line at a time, keeping the dither phase and the
// diffused error from line to line.  The output keeps the source's layout
// (1 or 3 bytes a pixel), each pixel 0 (black) or 255 (white).
#include <cstring>
#include <vector>

#include "cnv_handles.h"
#include "hil_common.h"

namespace {

constexpr BYTE kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42}, {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41}, {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

constexpr BYTE kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A 45-degree clustered dot: dots grow from the centres of two cells.
constexpr BYTE kCluster8[8][8] = {
    {24, 10, 12, 26, 35, 47, 49, 37}, {8, 0, 2, 14, 45, 59, 61, 51},
    {22, 6, 4, 16, 43, 57, 63, 53}, {30, 20, 18, 28, 33, 41, 55, 39},
    {34, 46, 48, 36, 25, 11, 13, 27}, {44, 58, 60, 50, 9, 1, 3, 15},
    {42, 56, 62, 52, 23, 7, 5, 17}, {32, 40, 54, 38, 31, 21, 19, 29},
};

// Line screen: the rank of each line of a 4-line period.
constexpr BYTE kLines4[4] = {3, 1, 0, 2};

// White when the grey value is above the threshold of rank r of n.
constexpr int threshold(int rank, int n) { return (2 * rank + 1) * 255 / (2 * n); }

struct Binarizer : cnv::Object {
    LONG method = 0;
    int cut = 128; // plain threshold
    LONG type = 0;
    LONG width = 0;
    LONG line = 0;
    std::vector<int> err, next; // diffused error of this and the next line
};

BYTE grey_at(const Binarizer& b, const BYTE* src, LONG x)
{
    return b.type == HIL_PIXEL_RGB ? hil::luminance(src[3 * x], src[3 * x + 1], src[3 * x + 2]) : src[x];
}

bool white_at(Binarizer& b, int g, LONG x)
{
    const LONG y = b.line;
    switch (b.method) {
    case HIL_BIN_BAYER8:
        return g > threshold(kBayer8[y & 7][x & 7], 64);
    case HIL_BIN_BAYER4:
        return g > threshold(kBayer4[y & 3][x & 3], 16);
    case HIL_BIN_CLUSTER:
        return g > threshold(kCluster8[y & 7][x & 7], 64);
    case HIL_BIN_LINES:
        return g > threshold(kLines4[y & 3], 4);
    default:
        return g >= b.cut;
    }
}

void diffuse_line(Binarizer& b, BYTE* dst, const BYTE* src, LONG width)
{
    // err and next hold one guard element on each side
    std::fill(b.next.begin(), b.next.end(), 0);
    const int step = b.type == HIL_PIXEL_RGB ? 3 : 1;
    for (LONG x = 0; x < width; ++x) {
        const int v = grey_at(b, src, x) + b.err[size_t(x) + 1];
        const int out = v >= 128 ? 255 : 0;
        const int e = v - out;
        b.err[size_t(x) + 2] += e * 7 / 16;
        b.next[size_t(x)] += e * 3 / 16;
        b.next[size_t(x) + 1] += e * 5 / 16;
        b.next[size_t(x) + 2] += e / 16;
        std::memset(dst + x * step, out, size_t(step));
    }
    b.err.swap(b.next);
}

} // namespace

HIL_BINARIZER VLSAPI HILCNV_CreateBinarizer(LONG method, LONG parameter, LONG pixelType, LONG width)
{
    if (method < HIL_BIN_DIFFUSION || method > HIL_BIN_THRESHOLD)
        return nullptr;
    if (!hil::greyish(pixelType) && pixelType != HIL_PIXEL_RGB)
        return nullptr;
    if (width < 1 || width > HIL_MAX_SIDE)
        return nullptr;
    if (method == HIL_BIN_THRESHOLD && (parameter < 0 || parameter > 255))
        return nullptr;
    try {
        auto b = std::make_unique<Binarizer>();
        b->method = method;
        b->cut = method == HIL_BIN_THRESHOLD && parameter > 1 ? int(parameter) : 128;
        b->type = pixelType;
        b->width = width;
        if (method == HIL_BIN_DIFFUSION) {
            b->err.assign(size_t(width) + 2, 0);
            b->next.assign(size_t(width) + 2, 0);
        }
        void* key = b.get();
        return cnv::Registry::get().add(cnv::Kind::Binarizer, key, std::move(b));
    } catch (...) {
        return nullptr;
    }
}

LONG VLSAPI HILCNV_BinarizeLine(HIL_BINARIZER handle, BYTE* dst, const BYTE* src, LONG width)
{
    Binarizer* b = cnv::Registry::get().find<Binarizer>(cnv::Kind::Binarizer, handle);
    if (!b)
        return HIL_ERR_BAD_HANDLE;
    if (width < 0 || width > b->width || (width > 0 && (!dst || !src)))
        return HIL_ERR_BAD_ARGUMENT;
    if (b->method == HIL_BIN_DIFFUSION) {
        diffuse_line(*b, dst, src, width);
    } else {
        const int step = b->type == HIL_PIXEL_RGB ? 3 : 1;
        for (LONG x = 0; x < width; ++x)
            std::memset(dst + x * step, white_at(*b, grey_at(*b, src, x), x) ? 255 : 0, size_t(step));
    }
    ++b->line;
    return HIL_OK;
}

LONG VLSAPI HILCNV_FreeBinarizer(HIL_BINARIZER handle)
{
    return cnv::Registry::get().remove(cnv::Kind::Binarizer, handle) ? HIL_OK : HIL_ERR_BAD_HANDLE;
}
