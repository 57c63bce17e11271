// The neighbourhood engine of the filters: every output sample is made
// from the square window around it in an untouched copy of the image,
// edges repeated.
#ifndef ENH_WINDOW_H
#define ENH_WINDOW_H

#include "hil_view.h"

namespace enh {

// Which pixel types a filter takes.
enum Accepts : unsigned {
    ACCEPT_BILEVEL = 1u << HIL_PIXEL_BILEVEL,
    ACCEPT_GREY = (1u << HIL_PIXEL_GREY) | (1u << HIL_PIXEL_TEXT),
    ACCEPT_PALETTE = 1u << HIL_PIXEL_PALETTE,
    ACCEPT_RGB = 1u << HIL_PIXEL_RGB,
    ACCEPT_TONES = ACCEPT_GREY | ACCEPT_RGB
};

// Opens the lock and checks its pixel type: 0, HIL_ERR_BAD_IMAGE or
// HIL_ERR_PIXEL_TYPE.
LONG open_checked(HIL_LOCK lock, unsigned accepts, hil::View& view);

// Window values of one channel, row by row, (2r + 1)^2 of them.
using WindowOp = int (*)(const int* window, int radius, const void* context);

// Runs op over every channel sample of the image `passes` times.
LONG run_window(hil::View& view, int radius, int passes, WindowOp op, const void* context);

// Whether channel c (0 red, 1 green, 2 blue; grey is channel 0) is asked
// for by the three flags: grey takes any of them.
inline bool channel_on(const hil::View& v, int c, SHORT r, SHORT g, SHORT b)
{
    if (v.type != HIL_PIXEL_RGB)
        return r || g || b;
    return c == 0 ? r != 0 : c == 1 ? g != 0 : b != 0;
}

} // namespace enh

#endif
