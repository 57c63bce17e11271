// Resize of a whole image: separable area/linear resampling for grey, text
// and RGB, the same through grey for 1-bit images, nearest pixel for
// palette indices (which cannot be blended).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "hil_view.h"
#include "vls_parallel.h"

namespace {

using hil::View;

constexpr uint64_t kMaxRingBytes = 512u << 20;
// Output lines per thread at the least.
constexpr DWORD kRowsPerThread = 128;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct Axis {
    std::vector<hil::Taps> taps;
    std::unique_ptr<int32_t, FreeDeleter> weights;
    int32_t maxCount = 0;

    bool make(LONG out, LONG in)
    {
        try {
            taps.resize(size_t(out));
        } catch (...) {
            return false;
        }
        int32_t* w = nullptr;
        if (!hil::make_taps(out, in, taps.data(), &w))
            return false;
        weights.reset(w);
        for (const hil::Taps& t : taps)
            maxCount = t.count > maxCount ? t.count : maxCount;
        return true;
    }
};

// Samples of one source line as bytes: the line itself, or its bits
// spread to 0 and 255.
const BYTE* samples_of(const View& in, LONG y, BYTE* spread)
{
    const BYTE* line = in.rows[size_t(y)];
    if (in.type != HIL_PIXEL_BILEVEL)
        return line;
    for (LONG x = 0; x < in.width; ++x)
        spread[x] = hil::get_bit(line, x) ? 255 : 0;
    return spread;
}

LONG resize_filtered(const View& in, View& out)
{
    const int step = in.type == HIL_PIXEL_RGB ? 3 : 1;
    const LONG outW = out.width, outH = out.height;
    Axis ax, ay;
    if (!ax.make(outW, in.width) || !ay.make(outH, in.height))
        return HIL_ERR_NO_MEMORY;

    // horizontally filtered source lines (x 256), kept in a ring as long as
    // an output line may need them
    const size_t lineSamples = size_t(outW) * step;
    const int32_t ringLines = ay.maxCount;
    // a steep shrink keeps many lines: refuse what the address space cannot hold
    if (uint64_t(lineSamples) * uint64_t(ringLines) * sizeof(uint16_t) > kMaxRingBytes)
        return HIL_ERR_NO_MEMORY;
    const int32_t* wx = ax.weights.get();
    const int32_t* wy = ay.weights.get();

    // Output lines are split over threads, each with a ring of its own:
    // every output line is worked out from the source alone.
    // A large ring stays single: more of them could fail where one fits.
    const bool smallRing = uint64_t(lineSamples) * uint64_t(ringLines) * sizeof(uint16_t) <= (16u << 20);
    std::atomic<LONG> failed{HIL_OK};
    vls::parallel_rows(DWORD(outH), smallRing ? kRowsPerThread : DWORD(outH), [&](DWORD first, DWORD end) {
        std::vector<uint16_t> ring;
        std::vector<LONG> ringHolds;
        std::vector<BYTE> spread;
        std::vector<BYTE> outSamples;
        std::vector<const uint16_t*> window;
        try {
            ring.resize(lineSamples * size_t(ringLines));
            ringHolds.assign(size_t(ringLines), -1);
            spread.resize(in.type == HIL_PIXEL_BILEVEL ? size_t(in.width) : 0);
            outSamples.resize(in.type == HIL_PIXEL_BILEVEL ? size_t(outW) : 0);
            window.resize(size_t(ay.maxCount));
        } catch (...) {
            failed = HIL_ERR_NO_MEMORY;
            return;
        }

        auto filtered = [&](LONG sy) -> const uint16_t* {
            const size_t slot = size_t(sy % ringLines);
            uint16_t* h = ring.data() + slot * lineSamples;
            if (ringHolds[slot] == sy)
                return h;
            ringHolds[slot] = sy;
            const BYTE* s = samples_of(in, sy, spread.data());
            for (LONG ox = 0; ox < outW; ++ox) {
                const hil::Taps& t = ax.taps[size_t(ox)];
                for (int c = 0; c < step; ++c) {
                    int32_t sum = 0;
                    const BYTE* p = s + size_t(t.first) * step + c;
                    for (int32_t k = 0; k < t.count; ++k)
                        sum += wx[t.offset + k] * p[size_t(k) * step];
                    h[size_t(ox) * step + c] = uint16_t((sum + 32) >> 6);
                }
            }
            return h;
        };

        for (LONG oy = LONG(first); oy < LONG(end); ++oy) {
            const hil::Taps& t = ay.taps[size_t(oy)];
            for (int32_t k = 0; k < t.count; ++k)
                window[size_t(k)] = filtered(t.first + k);
            BYTE* d = in.type == HIL_PIXEL_BILEVEL ? outSamples.data() : out.rows[size_t(oy)];
            for (size_t i = 0; i < lineSamples; ++i) {
                int32_t sum = 0;
                for (int32_t k = 0; k < t.count; ++k)
                    sum += wy[t.offset + k] * window[size_t(k)][i];
                d[i] = BYTE((sum + (1 << 21)) >> 22);
            }
            if (in.type == HIL_PIXEL_BILEVEL) {
                BYTE* line = out.rows[size_t(oy)];
                for (LONG x = 0; x < outW; ++x)
                    if (d[x] > 128)
                        hil::put_bit(line, x, true);
            }
        }
    });
    return failed;
}

void resize_nearest(const View& in, View& out)
{
    for (LONG oy = 0; oy < out.height; ++oy) {
        const BYTE* s = in.rows[size_t((int64_t(2 * oy + 1) * in.height) / (2 * int64_t(out.height)))];
        BYTE* d = out.rows[size_t(oy)];
        for (LONG ox = 0; ox < out.width; ++ox)
            d[ox] = s[(int64_t(2 * ox + 1) * in.width) / (2 * int64_t(out.width))];
    }
}

LONG scaled_resolution(LONG dpm, LONG to, LONG from) { return LONG((int64_t(dpm) * to + from / 2) / from); }

} // namespace

HIL_ID VLSAPI HILXFM_Resize(HIL_LOCK lock, LONG width, LONG height, LONG reserved1, LONG reserved2)
{
    View in;
    if (LONG e = in.open(lock))
        return e;
    hil::NewImage made;
    if (LONG e = made.create(width, height, in.type))
        return e;
    // the same page at another size: the resolution follows the size
    made.set_resolution(scaled_resolution(in.resolution(1), width, in.width),
        scaled_resolution(in.resolution(2), height, in.height));
    if (in.type == HIL_PIXEL_PALETTE) {
        resize_nearest(in, made.view);
    } else if (LONG e = resize_filtered(in, made.view)) {
        return e;
    }
    return made.release();
}
