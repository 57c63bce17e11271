// The neighbourhood engine.
#include <cstring>
#include <vector>

#include "enh_window.h"

namespace enh {

LONG open_checked(HIL_LOCK lock, unsigned accepts, hil::View& view)
{
    if (LONG e = view.open(lock))
        return e;
    // The pixel type is used as a bit number, matching how the ACCEPT_ masks are built. The view
    // is already open when the type is refused.
    return (accepts >> view.type) & 1 ? HIL_OK : HIL_ERR_PIXEL_TYPE;
}

LONG run_window(hil::View& view, int radius, int passes, WindowOp op, const void* context)
{
    const LONG W = view.width, H = view.height;
    const int step = view.type == HIL_PIXEL_RGB ? 3 : 1;
    const size_t bpl = size_t(view.bytesPerLine);
    const int side = 2 * radius + 1;
    std::vector<BYTE> copy;
    std::vector<int> window;
    std::vector<LONG> xs; // clamped column of each window offset, per x
    // All memory is obtained before the first write, so running out of it leaves the image
    // unchanged.
    try {
        copy.resize(bpl * size_t(H));
        window.resize(size_t(side * side));
        xs.resize(size_t(W) * side);
    } catch (...) {
        return HIL_ERR_NO_MEMORY;
    }
    for (LONG x = 0; x < W; ++x)
        for (int k = 0; k < side; ++k) {
            const LONG sx = x + k - radius;
            // Columns beyond the border repeat the edge pixel: with W = 5 and radius 1, x = 0
            // reads columns 0, 0, 1 and x = 4 reads 3, 4, 4.
            xs[size_t(x) * side + k] = sx < 0 ? 0 : sx >= W ? W - 1 : sx;
        }
    // The copy is taken anew for each pass, so a pass works on the finished result of the one
    // before.
    for (int pass = 0; pass < passes; ++pass) {
        for (LONG y = 0; y < H; ++y)
            std::memcpy(copy.data() + size_t(y) * bpl, view.rows[size_t(y)], bpl);
        for (LONG y = 0; y < H; ++y) {
            // Holds one row pointer per window line, which limits the radius to 7.
            const BYTE* src[15];
            for (int k = 0; k < side; ++k) {
                const LONG sy = y + k - radius;
                src[k] = copy.data() + size_t(sy < 0 ? 0 : sy >= H ? H - 1 : sy) * bpl;
            }
            BYTE* out = view.rows[size_t(y)];
            for (LONG x = 0; x < W; ++x) {
                const LONG* cols = &xs[size_t(x) * side];
                for (int c = 0; c < step; ++c) {
                    int* w = window.data();
                    // The window is filled row by row from the copy, never from rows already
                    // written, in the order the operators index it.
                    for (int j = 0; j < side; ++j)
                        for (int i = 0; i < side; ++i)
                            *w++ = src[j][cols[i] * step + c];
                    // Operators may return values outside a byte; this is the one place where they
                    // are limited.
                    out[x * step + c] = hil::clamp_byte(op(window.data(), radius, context));
                }
            }
        }
    }
    return HIL_OK;
}

} // namespace enh
