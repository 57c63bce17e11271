// The six orientation operations.  Non-transposing ones copy line by line;
// transposing ones gather a band of source columns per pass so that every
// source line is read in short runs.  Large images are split by output
// lines over threads.
#include <cstring>

#include "hil_view.h"
#include "vls_parallel.h"

namespace {

using hil::View;

struct Op {
    bool transpose;
    bool reverseLines;  // output lines numbered from the other end
    bool reversePixels; // output pixels of a line numbered from the other end
};

// Indexed by HIL_ORIENT_*; the flags describe the output as the rotation
// buffers of the suite do.
constexpr Op kOps[] = {
    {},                   // 0: not an operation
    {false, false, true}, // mirror
    {false, true, false}, // flip
    {true, false, false}, // transpose
    {true, true, false},  // quarter turn counter-clockwise
    {true, false, true},  // quarter turn clockwise
    {false, true, true},  // half turn
};

template <int Step>
void reverse_pixels(BYTE* dst, const BYTE* src, LONG width)
{
    for (LONG x = 0; x < width; ++x)
        std::memcpy(dst + x * Step, src + (width - 1 - x) * Step, Step);
}

void reverse_bits(BYTE* dst, const BYTE* src, LONG width)
{
    std::memset(dst, 0, size_t((width + 7) >> 3));
    for (LONG x = 0; x < width; ++x)
        if (hil::get_bit(src, width - 1 - x))
            hil::put_bit(dst, x, true);
}

// Output lines per thread at the least: below that a thread costs more
// than it saves.
constexpr DWORD kRowsPerThread = 256;

void copy_lines(const View& in, View& out, const Op& op, LONG first, LONG end)
{
    for (LONG y = first; y < end; ++y) {
        const BYTE* s = in.rows[size_t(op.reverseLines ? in.height - 1 - y : y)];
        BYTE* d = out.rows[size_t(y)];
        if (!op.reversePixels)
            std::memcpy(d, s, size_t(in.bytesPerLine));
        else if (in.type == HIL_PIXEL_BILEVEL)
            reverse_bits(d, s, in.width);
        else if (in.type == HIL_PIXEL_RGB)
            reverse_pixels<3>(d, s, in.width);
        else
            reverse_pixels<1>(d, s, in.width);
    }
}

// Output line oy is source column sx(oy); output pixel ox comes from source
// line sy(ox).  Reversed pixels read the column bottom up; reversed lines
// take the columns from the right.
template <int Step>
void transpose_bytes(const View& in, View& out, const Op& op, LONG first, LONG end)
{
    constexpr LONG kBand = 32;
    const LONG W = in.width, H = in.height;
    for (LONG oy0 = first; oy0 < end; oy0 += kBand) {
        const LONG n = end - oy0 < kBand ? end - oy0 : kBand;
        for (LONG ox = 0; ox < H; ++ox) {
            const BYTE* s = in.rows[size_t(op.reversePixels ? H - 1 - ox : ox)];
            for (LONG k = 0; k < n; ++k) {
                const LONG oy = oy0 + k;
                const LONG sx = op.reverseLines ? W - 1 - oy : oy;
                BYTE* d = out.rows[size_t(oy)] + ox * Step;
                const BYTE* p = s + sx * Step;
                d[0] = p[0];
                if constexpr (Step == 3) {
                    d[1] = p[1];
                    d[2] = p[2];
                }
            }
        }
    }
}

void transpose_bits(const View& in, View& out, const Op& op, LONG first, LONG end)
{
    const LONG W = in.width, H = in.height;
    for (LONG ox = 0; ox < H; ++ox) {
        const BYTE* s = in.rows[size_t(op.reversePixels ? H - 1 - ox : ox)];
        for (LONG oy = first; oy < end; ++oy)
            if (hil::get_bit(s, op.reverseLines ? W - 1 - oy : oy))
                hil::put_bit(out.rows[size_t(oy)], ox, true);
    }
}

} // namespace

HIL_ID VLSAPI HILXFM_Orient(HIL_LOCK lock, LONG operation, LONG reserved)
{
    View in;
    if (LONG e = in.open(lock))
        return e;
    if (operation < HIL_ORIENT_MIRROR || operation > HIL_ORIENT_HALF)
        return HIL_ERR_BAD_ARGUMENT;
    const Op& op = kOps[operation];
    hil::NewImage made;
    if (LONG e = op.transpose ? made.create(in.height, in.width, in.type) : made.create(in.width, in.height, in.type))
        return e;
    const LONG xr = in.resolution(1), yr = in.resolution(2);
    if (op.transpose)
        made.set_resolution(yr, xr);
    else
        made.set_resolution(xr, yr);
    View& out = made.view;
    vls::parallel_rows(DWORD(out.height), kRowsPerThread, [&](DWORD first, DWORD end) {
        if (!op.transpose)
            copy_lines(in, out, op, LONG(first), LONG(end));
        else if (in.type == HIL_PIXEL_BILEVEL)
            transpose_bits(in, out, op, LONG(first), LONG(end));
        else if (in.type == HIL_PIXEL_RGB)
            transpose_bytes<3>(in, out, op, LONG(first), LONG(end));
        else
            transpose_bytes<1>(in, out, op, LONG(first), LONG(end));
    });
    return made.release();
}
