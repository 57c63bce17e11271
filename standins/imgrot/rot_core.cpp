/* Free rotation by inverse mapping: each destination pixel looks up where
 * it comes from in the source (bilinear for grey, nearest for 1-bit). */
#include "rot_core.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace rot {
namespace {

// The depth follows from the region's right edge: 8 bytes a row with left 0 and width 8 is grey, 2
// bytes for width 12 is 1-bit.
bool grey(const ROT_IMAGE& im) { return im.lineBytes >= im.left + im.width; }

bool valid(const ROT_IMAGE& im)
{
    if (!im.bits || im.width <= 0 || im.height <= 0 || im.left < 0 || im.top < 0 || im.lineBytes <= 0 ||
        im.rows <= 0 || im.top + static_cast<long long>(im.height) > im.rows)
        return false;
    // Bytes a row needs up to the region's right edge; 12 one-bit pixels take (12 + 7) / 8 = 2, so
    // a 1-byte row is refused.
    const long long needed = grey(im) ? static_cast<long long>(im.left) + im.width
                                      : (static_cast<long long>(im.left) + im.width + 7) / 8;
    // The cap of 2^30 bytes keeps row offsets within the 32-bit long that Reader::at multiplies
    // in.
    return needed <= im.lineBytes && static_cast<long long>(im.lineBytes) * im.rows <= (1ll << 30);
}

/* Exact sine and cosine at quarter turns, so those turns move whole pixels. */
void sin_cos(double degrees, double* s, double* c)
{
    const double turns = degrees / 90.0;
    if (turns == std::floor(turns)) {
        static constexpr double kSin[] = {0, 1, 0, -1}, kCos[] = {1, 0, -1, 0};
        // The inner fmod bounds large angles and the + 4 lifts negative ones: -90 gives -1, then
        // 3, so sine -1 and cosine 0.
        const int q = static_cast<int>(std::fmod(std::fmod(turns, 4.0) + 4.0, 4.0));
        *s = kSin[q];
        *c = kCos[q];
        return;
    }
    const double r = degrees * 3.14159265358979323846 / 180.0;
    *s = std::sin(r);
    *c = std::cos(r);
}

/* The source as the rotation reads it: its region, 0..width-1 by 0..height-1. */
struct Reader {
    const BYTE* bits;
    long stride;
    long left, top, width, height;
    bool isGrey;
    int at(long x, long y) const // white outside
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 255;
        const BYTE* row = bits + (top + y) * stride;
        if (isGrey)
            return row[left + x];
        const long bx = left + x;
        return (row[bx >> 3] & (0x80 >> (bx & 7))) ? 255 : 0;
    }
};

} // namespace

LONG rotate(const ROT_IMAGE& source, const ROT_IMAGE& destination, const ROT_POINT& sourceCentre,
            const ROT_POINT& destinationCentre, double degrees)
{
    // NaN and infinity must stop here, because the conversions to integers further on are
    // undefined for them.
    if (!valid(source) || !valid(destination) || grey(source) != grey(destination) || !std::isfinite(degrees))
        return ROT_ERR_ARGUMENT;
    const bool isGrey = grey(source);

    // a source that shares bytes with the destination is read from a copy
    Reader in{source.bits, source.lineBytes, source.left, source.top, source.width, source.height, isGrey};
    // Lives until the function returns, since the reader may point into it for the whole loop.
    std::vector<BYTE> copy;
    const BYTE* sBegin = source.bits + static_cast<size_t>(source.top) * source.lineBytes;
    const BYTE* sEnd = sBegin + static_cast<size_t>(source.height) * source.lineBytes;
    const BYTE* dBegin = destination.bits + static_cast<size_t>(destination.top) * destination.lineBytes;
    const BYTE* dEnd = dBegin + static_cast<size_t>(destination.height) * destination.lineBytes;
    // The ranges span whole rows, so regions side by side in the same rows also count as
    // overlapping and cost a copy.
    if (sBegin < dEnd && dBegin < sEnd) {
        try {
            copy.assign(sBegin, sEnd);
        } catch (const std::bad_alloc&) {
            return ROT_ERR_NO_MEMORY;
        }
        // The copy begins at the region's first row while at() adds top, so the base is moved back
        // by top rows.
        in.bits = copy.data() - static_cast<ptrdiff_t>(source.top) * source.lineBytes;
    }

    double s, c;
    sin_cos(degrees, &s, &c);
    // centres in region coordinates
    const double csx = sourceCentre.x - source.left, csy = sourceCentre.y - source.top;
    const double cdx = destinationCentre.x - destination.left, cdy = destinationCentre.y - destination.top;
    for (long y = 0; y < destination.height; ++y) {
        BYTE* row = destination.bits + static_cast<size_t>(destination.top + y) * destination.lineBytes;
        const double v = y + 0.5 - cdy;
        for (long x = 0; x < destination.width; ++x) {
            // Offsets are taken from the pixel's centre. In a 4 x 4 square turned by 90 about (2,
            // 2), pixel (0, 0) has u = v = -1.5, so sx = 2 + 1.5 - 0.5 = 3 and sy = 2 - 1.5 - 0.5
            // = 0: the top right corner.
            const double u = x + 0.5 - cdx;
            // where this pixel's centre comes from, in source pixel-centre units
            const double sx = csx + u * c - v * s - 0.5;
            const double sy = csy + u * s + v * c - 0.5;
            int value;
            if (isGrey) {
                // Floor, not truncation, keeps the weights right left of the region: sx = -0.3
                // gives column -1 and ax = 0.7, so white counts 0.3 and column 0 counts 0.7.
                const double fx = std::floor(sx), fy = std::floor(sy);
                const long ix = static_cast<long>(fx), iy = static_cast<long>(fy);
                const double ax = sx - fx, ay = sy - fy;
                const double top = in.at(ix, iy) * (1 - ax) + in.at(ix + 1, iy) * ax;
                const double bottom = in.at(ix, iy + 1) * (1 - ax) + in.at(ix + 1, iy + 1) * ax;
                // The four weights add up to 1, so the result stays within 0..255 and the cast
                // cannot wrap.
                value = static_cast<int>(std::lround(top * (1 - ay) + bottom * ay));
                row[destination.left + x] = static_cast<BYTE>(value);
            } else {
                value = in.at(std::lround(sx), std::lround(sy));
                const long bx = destination.left + x;
                const BYTE bit = static_cast<BYTE>(0x80 >> (bx & 7));
                // Only this pixel's bit changes; the byte may also hold pixels outside the region.
                row[bx >> 3] = static_cast<BYTE>(value ? row[bx >> 3] | bit : row[bx >> 3] & ~bit);
            }
        }
    }
    return ROT_OK;
}

} // namespace rot
