/* Adaptive thresholding of text pages.  Each pixel is compared with a
 * threshold from the mean and deviation of its neighbourhood (a horizontal
 * window, carried down the page by a running average of the rows above):
 * thin dark strokes on a shaded or uneven page come out black on white. */
#include "tnl_engine.h"

#include <algorithm>
#include <cmath>

namespace tnl {
namespace {

// Zero is replaced before the clamp, so it can't be asked for even where the lower limit is 0: a
// minContrast of 0 becomes 12, while -5 becomes 0.
int clamp_or_default(LONG v, int lo, int hi, int zeroDefault)
{
    if (v == 0)
        return zeroDefault;
    return static_cast<int>(std::clamp<LONG>(v, lo, hi));
}

float clamp_float(float v, float lo, float hi, float zeroDefault, bool zeroIsDefault)
{
    // This test has to come first: NaN compares false with both limits and would pass through
    // std::clamp. Infinities take the default too, not the nearer limit.
    if (!std::isfinite(v))
        return zeroDefault;
    if (zeroIsDefault && v == 0.0f)
        return zeroDefault;
    return std::clamp(v, lo, hi);
}

} // namespace

Settings resolve(const TNLIB_PARAMS& p)
{
    Settings s;
    s.radius = clamp_or_default(p.windowRadius, 1, 64, 12);
    s.offset = static_cast<int>(std::clamp<LONG>(p.offset, -64, 64));
    s.minContrast = clamp_or_default(p.minContrast, 0, 128, 12);
    s.whiteLevel = clamp_or_default(p.whiteLevel, 1, 255, 230);
    s.blackLevel = static_cast<int>(std::clamp<LONG>(p.blackLevel, 0, 254));
    s.k = clamp_float(p.k, 0.0f, 1.0f, 0.25f, true);
    s.range = clamp_float(p.range, 1.0f, 255.0f, 128.0f, true);
    s.gamma = clamp_float(p.gamma, 0.2f, 5.0f, 1.0f, true);
    // Zero is a real setting here, meaning no carry-over. The limit of 0.99 leaves each new row
    // some weight.
    s.memory = clamp_float(p.memory, 0.0f, 0.99f, 0.0f, false);
    s.pageThreshold = clamp_or_default(p.pageThreshold, 1, 254, 128);
    s.invert = p.invert != 0;
    return s;
}

Page::Page(const Settings& s) : s_(s)
{
    for (int v = 0; v < 256; ++v) {
        const int g = s.invert ? 255 - v : v;
        // Inversion comes before gamma, and a gamma above 1 lightens the middle: at gamma 2, grey
        // 64 becomes 255 * sqrt(64 / 255), about 128.
        level_[v] = 255.0f * std::pow(g / 255.0f, 1.0f / s.gamma);
    }
}

void Page::row(std::span<const BYTE> in, BYTE* out)
{
    const size_t w = in.size();
    // True for the first row and also after a change of width, when the old column statistics no
    // longer fit.
    const bool first = mean_.size() != w;
    if (first) {
        mean_.assign(w, 0.0f);
        square_.assign(w, 0.0f);
    }
    // Running totals: sum_[x + 1] covers pixels 0 to x, so the mean of a window takes one
    // subtraction whatever the radius.
    sum_.assign(w + 1, 0.0);
    sumSq_.assign(w + 1, 0.0);
    for (size_t x = 0; x < w; ++x) {
        const double v = level_[in[x]];
        sum_[x + 1] = sum_[x] + v;
        sumSq_[x + 1] = sumSq_[x] + v * v;
    }
    // A first row has only zeros above it, and blending those in would pull its means down.
    const float keep = first ? 0.0f : s_.memory;
    const size_t r = static_cast<size_t>(s_.radius);
    // The loop below only sets bits, so black pixels and the spare bits of the last byte rely on
    // this clearing.
    std::fill_n(out, (w + 7) / 8, BYTE(0));
    for (size_t x = 0; x < w; ++x) {
        // The window is cut at the row's ends and hi is exclusive: with radius 12, pixel 0
        // averages 13 pixels and an inner pixel 25.
        const size_t lo = x > r ? x - r : 0, hi = std::min(w, x + r + 1);
        const double n = static_cast<double>(hi - lo);
        const float m = static_cast<float>((sum_[hi] - sum_[lo]) / n);
        const float q = static_cast<float>((sumSq_[hi] - sumSq_[lo]) / n);
        mean_[x] = keep * mean_[x] + (1.0f - keep) * m;
        square_[x] = keep * square_[x] + (1.0f - keep) * q;

        const float v = level_[in[x]];
        // Rounding can leave the variance slightly below 0, and the square root would then be NaN.
        const float deviation = std::sqrt(std::max(0.0f, square_[x] - mean_[x] * mean_[x]));
        // The order matters: the white level wins over the black level, and both win over the
        // thresholds. In the last case, mean 150, deviation 32, k 0.25 and range 128 give 150 * (1
        // + 0.25 * (0.25 - 1)), about 122, before the offset.
        bool white;
        if (v >= s_.whiteLevel)
            white = true;
        else if (v <= s_.blackLevel)
            white = false;
        else if (deviation < s_.minContrast)
            white = v > s_.pageThreshold;
        else
            white = v > mean_[x] * (1.0f + s_.k * (deviation / s_.range - 1.0f)) + s_.offset;
        if (white)
            out[x >> 3] |= BYTE(0x80 >> (x & 7));
    }
}

} // namespace tnl
