// The effects: edges, reliefs and lines, each a 3 x 3 operator.
#include <cstdlib>

#include "enh_window.h"

namespace {

// Sobel gradients of a window 0 1 2 / 3 4 5 / 6 7 8
int gx(const int* n) { return (n[2] + 2 * n[5] + n[8]) - (n[0] + 2 * n[3] + n[6]); }
// Bottom row minus top row, so the result is positive where the window brightens downwards. The
// weights of each row add up to 4, which keeps the value within -1020..1020.
int gy(const int* n) { return (n[6] + 2 * n[7] + n[8]) - (n[0] + 2 * n[1] + n[2]); }
// The weights cancel, so a flat window gives 0. The extremes are -2040 and 2040, twice those of
// the gradients.
int laplace8(const int* n) { return 8 * n[4] - (n[0] + n[1] + n[2] + n[3] + n[5] + n[6] + n[7] + n[8]); }

// Line detectors: a bright or dark line through the centre in one direction.
int line_h(const int* n) { return 2 * (n[3] + n[4] + n[5]) - (n[0] + n[1] + n[2]) - (n[6] + n[7] + n[8]); }
// Six positive weights stand against six negative ones, so flat areas give 0 and the range is
// -1530..1530. The other three detectors balance the same way.
int line_v(const int* n) { return 2 * (n[1] + n[4] + n[7]) - (n[0] + n[3] + n[6]) - (n[2] + n[5] + n[8]); }
int line_d1(const int* n) { return 2 * (n[0] + n[4] + n[8]) - (n[1] + n[2] + n[5]) - (n[3] + n[6] + n[7]); }
int line_d2(const int* n) { return 2 * (n[2] + n[4] + n[6]) - (n[0] + n[1] + n[3]) - (n[5] + n[7] + n[8]); }

// Dark marks on white: a step from 0 to 255 gives full black.
int dark(int magnitude) { return 255 - magnitude; }

// A centre of 100 among neighbours of 90 gives a Laplacian of 80, so the result is 100 + 20 = 120.
// Results outside 0..255 are left to the clamp in run_window.
int edge_enhance(const int* n, int, const void*) { return n[4] + laplace8(n) / 4; }
// The sum of both gradients can pass 1020: at a corner with both at 765 it is 1530 / 4 = 382, and
// dark gives -127, which run_window clamps to black.
int edge_trace(const int* n, int, const void*) { return dark((std::abs(gx(n)) + std::abs(gy(n))) / 4); }
int edge_horz(const int* n, int, const void*) { return dark(std::abs(gy(n)) / 4); }
int edge_vert(const int* n, int, const void*) { return dark(std::abs(gx(n)) / 4); }
// Dividing by 8 limits the offset to -127..127, so the result stays within 1..255 around the mid
// grey of flat areas.
int emboss_x(const int* n, int, const void*) { return 128 + gx(n) / 8; }
int emboss_y(const int* n, int, const void*) { return 128 + gy(n) / 8; }
int emboss_diag(const int* n, int, const void*) { return 128 + (n[8] - n[0]) / 2; }
// Here the offset can reach 255 either way, so unlike the gradient embosses this one depends on
// the clamp.
int emboss_all(const int* n, int, const void*) { return 128 + laplace8(n) / 8; }
int relief_x(const int* n, int, const void*) { return n[4] + gx(n) / 4; }
int relief_y(const int* n, int, const void*) { return n[4] + gy(n) / 4; }
int relief_diag(const int* n, int, const void*) { return n[4] + (n[8] - n[0]); }
// A one-pixel line that differs from its surroundings by 128 gives 768 / 3 = 256, so that contrast
// is already enough for full black.
int lines_horz(const int* n, int, const void*) { return dark(std::abs(line_h(n)) / 3); }
int lines_vert(const int* n, int, const void*) { return dark(std::abs(line_v(n)) / 3); }
int lines_all(const int* n, int, const void*)
{
    // The strongest of the four directions wins. They are not added, so a line in one direction is
    // drawn no darker than its own detector makes it.
    int m = std::abs(line_h(n));
    for (int v : {std::abs(line_v(n)), std::abs(line_d1(n)), std::abs(line_d2(n))})
        m = v > m ? v : m;
    return dark(m / 3);
}

// Indexed by effect - HIL_FX_EDGE_ENHANCE.
constexpr enh::WindowOp kEffects[] = {
    edge_enhance, edge_trace, edge_horz, edge_vert,
    emboss_x, emboss_y, emboss_diag, emboss_all,
    relief_x, relief_y, relief_diag,
    lines_horz, lines_vert, lines_all,
};
// This catches a missing or surplus entry but not a swapped one: the order must follow the HIL_FX_
// numbers by hand.
static_assert(sizeof kEffects / sizeof kEffects[0] == HIL_FX_LINES_ALL - HIL_FX_EDGE_ENHANCE + 1);

} // namespace

LONG VLSAPI HILENH_Effect(HIL_LOCK lock, LONG effect, LONG reserved)
{
    hil::View v;
    if (LONG e = enh::open_checked(lock, enh::ACCEPT_TONES, v))
        return e;
    // The range test has to come before the subtraction below is used as a table index.
    if (effect < HIL_FX_EDGE_ENHANCE || effect > HIL_FX_LINES_ALL)
        return HIL_ERR_BAD_ARGUMENT;
    return enh::run_window(v, 1, 1, kEffects[effect - HIL_FX_EDGE_ENHANCE], nullptr);
}
