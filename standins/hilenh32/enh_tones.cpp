// Per-pixel and per-cell filters: invert, posterize, pixelize.
#include <vector>

#include "enh_window.h"

namespace {

using enh::channel_on;

} // namespace

LONG VLSAPI HILENH_Invert(HIL_LOCK lock, SHORT red, SHORT green, SHORT blue, LONG reserved)
{
    hil::View v;
    if (LONG e = enh::open_checked(lock, enh::ACCEPT_BILEVEL | enh::ACCEPT_TONES, v))
        return e;
    // One bit per pixel has no separate channels, so any nonzero flag inverts the whole image.
    if (v.type == HIL_PIXEL_BILEVEL) {
        if (!(red || green || blue))
            return HIL_OK;
        // A width of 13 gives one full byte and 5 remaining pixels; 0xFF00 >> 5 has the low byte
        // 0xF8, which keeps just the top five bits.
        const LONG full = v.width >> 3, rest = v.width & 7;
        for (BYTE* line : v.rows) {
            for (LONG i = 0; i < full; ++i)
                line[i] = BYTE(~line[i]);
            if (rest) // the bits past the width stay 0
                line[full] = BYTE(~line[full] & (0xFF00 >> rest));
        }
        return HIL_OK;
    }
    // Samples of RGB pixels lie side by side, so channel c of pixel x is at x * 3 + c; the other
    // accepted types have one byte per pixel.
    const int step = v.type == HIL_PIXEL_RGB ? 3 : 1;
    for (int c = 0; c < step; ++c) {
        // With all three flags zero every channel is skipped and the call still succeeds.
        if (!channel_on(v, c, red, green, blue))
            continue;
        for (BYTE* line : v.rows)
            for (LONG x = 0; x < v.width; ++x)
                line[x * step + c] = BYTE(255 - line[x * step + c]);
    }
    return HIL_OK;
}

LONG VLSAPI HILENH_Posterize(HIL_LOCK lock, SHORT red, SHORT green, SHORT blue, SHORT bits, LONG reserved)
{
    hil::View v;
    if (LONG e = enh::open_checked(lock, enh::ACCEPT_TONES, v))
        return e;
    if (bits < 1 || bits > 8)
        return HIL_ERR_BAD_ARGUMENT;
    // keep the top `bits` bits, spread back over 0..255
    BYTE table[256];
    // The highest value that fits in the kept bits. For bits = 2 it is 3, so input 100 becomes
    // step 1 and then (255 + 1) / 3 = 85, while 200 becomes step 3 and then 255. With bits = 8 the
    // table maps each value to itself.
    const int levels = (1 << bits) - 1;
    for (int i = 0; i < 256; ++i)
        table[i] = BYTE(((i >> (8 - bits)) * 255 + levels / 2) / levels);
    const int step = v.type == HIL_PIXEL_RGB ? 3 : 1;
    for (int c = 0; c < step; ++c) {
        if (!channel_on(v, c, red, green, blue))
            continue;
        for (BYTE* line : v.rows)
            for (LONG x = 0; x < v.width; ++x)
                line[x * step + c] = table[line[x * step + c]];
    }
    return HIL_OK;
}

LONG VLSAPI HILENH_Pixelize(HIL_LOCK lock, SHORT red, SHORT green, SHORT blue, SHORT width, SHORT height, LONG reserved)
{
    hil::View v;
    if (LONG e = enh::open_checked(lock, enh::ACCEPT_TONES | enh::ACCEPT_PALETTE, v))
        return e;
    // Sizes below 1 must be refused, since the loops advance by them and would not end.
    if (width < 1 || height < 1 || width > HIL_MAX_PIXELIZE || height > HIL_MAX_PIXELIZE)
        return HIL_ERR_BAD_ARGUMENT;
    const int step = v.type == HIL_PIXEL_RGB ? 3 : 1;
    for (LONG y0 = 0; y0 < v.height; y0 += height) {
        // Cells at the bottom and right are cut at the image border: a width of 10 with cells of 4
        // gives columns 0..3, 4..7 and 8..9.
        const LONG y1 = y0 + height < v.height ? y0 + height : v.height;
        for (LONG x0 = 0; x0 < v.width; x0 += width) {
            const LONG x1 = x0 + width < v.width ? x0 + width : v.width;
            for (int c = 0; c < step; ++c) {
                int value;
                // The top left index of the cell fills it, and the colour flags are not looked at
                // for palette images.
                if (v.type == HIL_PIXEL_PALETTE) {
                    value = v.rows[size_t(y0)][x0]; // indices cannot be averaged
                } else {
                    if (!channel_on(v, c, red, green, blue))
                        continue;
                    long sum = 0;
                    for (LONG y = y0; y < y1; ++y)
                        for (LONG x = x0; x < x1; ++x)
                            sum += v.rows[size_t(y)][x * step + c];
                    // Counts the pixels of the cut cell, not the nominal size, so border cells
                    // average correctly. It is at least 1, and adding half of it rounds: a sum of
                    // 10 over 4 pixels gives 3.
                    const long count = long(y1 - y0) * (x1 - x0);
                    value = int((sum + count / 2) / count);
                }
                // The value is final before anything is written and cells do not overlap, so the
                // work can be done in place.
                for (LONG y = y0; y < y1; ++y)
                    for (LONG x = x0; x < x1; ++x)
                        v.rows[size_t(y)][x * step + c] = BYTE(value);
            }
        }
    }
    return HIL_OK;
}
