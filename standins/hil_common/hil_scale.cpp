// Line resampling kernels: area averaging down, linear interpolation up.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "hil_common.h"

namespace hil {

namespace {

// Resamples one line of samples or bits from in to out pixels. scale_samples gets a weight table
// from taps_for, which has make_taps build it for a new size pair and keeps it in a small cache
// shared by all threads, then sums weighted samples per output. If no table can be had,
// scale_direct works out the overlaps pixel by pixel. scale_bits needs no table, as it only
// compares the white area with half. Weights are 1/16384ths, so 255 times their sum fits an
// int32_t.
constexpr int32_t kOne = 16384; // weight of a whole sample

// Source position of output pixel j's centre in 1/65536ths of a source
// pixel, clamped at 0; the pair (i, f) interpolates between i and i + 1.
int64_t centre(int64_t j, int64_t out, int64_t in)
{
    // Centres lie half a pixel in, so this is (j + 0.5) * in / out - 0.5. From 2 to 4 pixels the
    // results are -0.25 (clamped to 0), 0.25, 0.75 and 1.25.
    const int64_t p = ((2 * j + 1) * in - out) * 65536 / (2 * out);
    return p < 0 ? 0 : p;
}

// The weights of the last few (out, in) pairs: a page is scaled line after
// line at the same sizes.
struct TapSet {
    int64_t out = 0, in = 0;
    std::vector<Taps> taps;
    int32_t* weights = nullptr;
    ~TapSet() { std::free(weights); }
};

std::shared_ptr<const TapSet> taps_for(int64_t out, int64_t in)
{
    static std::mutex mutex;
    static std::shared_ptr<const TapSet> recent[4];
    // Held through the build too, so threads asking for the same new sizes share one table.
    std::lock_guard<std::mutex> guard(mutex);
    for (auto& r : recent)
        if (r && r->out == out && r->in == in)
            return r;
    try {
        auto set = std::make_shared<TapSet>();
        set->out = out;
        set->in = in;
        set->taps.resize(size_t(out));
        if (!make_taps(out, in, set->taps.data(), &set->weights))
            return nullptr;
        // Drops the oldest table; hits do not reorder the cache. A caller still scaling with the
        // dropped one keeps it alive through its shared_ptr.
        std::move_backward(recent, recent + 3, recent + 4);
        recent[0] = set;
        return set;
    } catch (...) {
        return nullptr;
    }
}

void scale_direct(BYTE* dst, const BYTE* src, int64_t out, int64_t in, int step);

} // namespace

void scale_samples(BYTE* dst, const BYTE* src, int64_t out, int64_t in, int step)
{
    if (out <= 0 || in <= 0)
        return;
    if (out == in) {
        std::memcpy(dst, src, size_t(out * step));
        return;
    }
    const std::shared_ptr<const TapSet> set = taps_for(out, in);
    if (!set) { // no memory for weights: the same kernels, computed per pixel
        scale_direct(dst, src, out, in, step);
        return;
    }
    const int32_t* w = set->weights;
    for (int64_t j = 0; j < out; ++j) {
        const Taps& t = set->taps[size_t(j)];
        for (int c = 0; c < step; ++c) {
            const BYTE* p = src + int64_t(t.first) * step + c;
            int32_t sum = 0;
            for (int32_t k = 0; k < t.count; ++k)
                sum += w[t.offset + k] * p[k * step];
            // The weights of one output add up to kOne, so the rounded sum stays within 0..255 and
            // flat areas keep their value.
            dst[j * step + c] = BYTE((sum + kOne / 2) >> 14);
        }
    }
}

namespace {

void scale_direct(BYTE* dst, const BYTE* src, int64_t out, int64_t in, int step)
{
    if (out <= 0 || in <= 0)
        return;
    if (out == in) {
        std::memcpy(dst, src, size_t(out * step));
        return;
    }
    if (out < in) {
        // output j covers [j * in, (j + 1) * in), source i covers [i * out, (i + 1) * out)
        for (int64_t j = 0; j < out; ++j) {
            const int64_t lo = j * in, hi = lo + in;
            for (int c = 0; c < step; ++c) {
                int64_t sum = 0;
                // Visits the sources that overlap output j; their overlaps add up to in. Shrinking
                // 10, 40, 100 to two pixels gives (10 * 2 + 40 * 1 + 1) / 3 = 20 for the first.
                for (int64_t k = lo / out; k * out < hi; ++k) {
                    const int64_t ov = std::min(hi, (k + 1) * out) - std::max(lo, k * out);
                    sum += int64_t(src[k * step + c]) * ov;
                }
                dst[j * step + c] = BYTE((sum + in / 2) / in);
            }
        }
        return;
    }
    for (int64_t j = 0; j < out; ++j) {
        const int64_t p = centre(j, out, in);
        const int64_t k = p >> 16;
        const int64_t f = p & 0xFFFF;
        for (int c = 0; c < step; ++c) {
            if (k >= in - 1) {
                dst[j * step + c] = src[(in - 1) * step + c];
            } else {
                const int64_t a = src[k * step + c], b = src[(k + 1) * step + c];
                dst[j * step + c] = BYTE((a * (65536 - f) + b * f + 32768) >> 16);
            }
        }
    }
}

} // namespace

void scale_bits(BYTE* dst, const BYTE* src, int64_t out, int64_t in)
{
    if (out <= 0 || in <= 0)
        return;
    std::memset(dst, 0, size_t((out + 7) >> 3));
    for (int64_t j = 0; j < out; ++j) {
        const int64_t lo = j * in, hi = lo + in;
        int64_t white = 0;
        for (int64_t k = lo / out; k * out < hi && k < in; ++k) {
            if (get_bit(src, k))
                white += std::min(hi, (k + 1) * out) - std::max(lo, k * out);
        }
        // From 4 pixels to 2, one white pixel of a pair gives white = 2, and 2 * 2 > 4 fails, so
        // the output stays black.
        if (2 * white > in)
            put_bit(dst, j, true);
    }
}

// Both sizes must be positive and taps must have room for out entries. On success the caller owns
// *weights and releases it with free; on failure *weights is left untouched.
bool make_taps(int64_t out, int64_t in, Taps* taps, int32_t** weights)
{
    // a shrink uses at most in / out + 2 samples an output, an enlargement 2
    const int64_t perOut = out < in ? in / out + 2 : 2;
    int32_t* w = static_cast<int32_t*>(std::malloc(size_t(out * perOut) * sizeof(int32_t)));
    if (!w)
        return false;
    int32_t used = 0;
    for (int64_t j = 0; j < out; ++j) {
        Taps& t = taps[j];
        t.offset = used;
        if (out == in) {
            t.first = int32_t(j);
            t.count = 1;
            w[used++] = kOne;
        } else if (out < in) {
            const int64_t lo = j * in, hi = lo + in;
            t.first = int32_t(lo / out);
            t.count = 0;
            int32_t given = 0;
            for (int64_t k = lo / out; k * out < hi; ++k) {
                const int64_t ov = std::min(hi, (k + 1) * out) - std::max(lo, k * out);
                const int32_t wk = int32_t(ov * kOne / in);
                w[used + t.count++] = wk;
                given += wk;
            }
            // Division rounds each weight down: from 3 to 2 pixels the first output gets 10922 and
            // 5461, one short of 16384, so the last becomes 5462.
            w[used + t.count - 1] += kOne - given; // rounding rest on the last tap
            used += t.count;
        } else {
            const int64_t p = centre(j, out, in);
            const int64_t k = p >> 16;
            // Rounding can bring f up to kOne, leaving a first weight of 0; the pair still adds
            // up.
            const int32_t f = int32_t(((p & 0xFFFF) * kOne + 32768) >> 16);
            t.first = int32_t(std::min(k, in - 1));
            if (k >= in - 1 || f == 0) {
                t.count = 1;
                w[used++] = kOne;
            } else {
                t.count = 2;
                w[used++] = kOne - f;
                w[used++] = f;
            }
        }
    }
    *weights = w;
    return true;
}

} // namespace hil
