// Conversion of a whole image to another pixel type, line by line.
#include <cstring>

#include "hil_view.h"

namespace {

using hil::View;

// Grey and text share one storage; palette indices convert only to
// themselves, since the image keeps no palette.
int family(LONG type) { return hil::greyish(type) ? HIL_PIXEL_GREY : int(type); }

// Types of different families meet in one grey value v per pixel. Pure red to 1-bit gives v = (255
// * 77 + 128) >> 8 = 77, below 128 and so black.
void convert_line(BYTE* d, const BYTE* s, LONG width, LONG from, LONG to)
{
    const int f = family(from), t = family(to);
    if (f == t) {
        std::memcpy(d, s, size_t(hil::bytes_per_line(width, from)));
        return;
    }
    for (LONG x = 0; x < width; ++x) {
        BYTE v;
        if (f == HIL_PIXEL_BILEVEL)
            v = hil::get_bit(s, x) ? 255 : 0;
        else if (f == HIL_PIXEL_RGB)
            v = hil::luminance(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
        else
            v = s[x];
        if (t == HIL_PIXEL_BILEVEL) {
            // Only white bits are written, so the destination line must start out as zeros.
            if (v >= 128)
                hil::put_bit(d, x, true);
        } else if (t == HIL_PIXEL_RGB) {
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
        } else {
            d[x] = v;
        }
    }
}

} // namespace

// Returns the new image's id, or the error code in its place. The source stays locked, since View
// does not unlock it.
HIL_ID VLSAPI HILCNV_ConvertImage(HIL_LOCK lock, LONG pixelType, LONG reserved)
{
    View in;
    if (LONG e = in.open(lock))
        return e;
    if (!hil::known_type(pixelType))
        return HIL_ERR_PIXEL_TYPE;
    if ((in.type == HIL_PIXEL_PALETTE) != (pixelType == HIL_PIXEL_PALETTE))
        return HIL_ERR_PIXEL_TYPE;
    // Owns the new image until release, so an early return frees it.
    hil::NewImage made;
    if (LONG e = made.create(in.width, in.height, pixelType))
        return e;
    made.set_resolution(in.resolution(1), in.resolution(2));
    for (LONG y = 0; y < in.height; ++y)
        convert_line(made.view.rows[size_t(y)], in.rows[size_t(y)], in.width, in.type, pixelType);
    return made.release();
}
