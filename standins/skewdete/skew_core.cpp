/* Skew by projection profiles: the ink of the page is summed along lines of
 * a trial angle; at the angle of the text lines the sums are sharpest (ink
 * rows and the gaps between them), which the sum of squares measures.  The
 * search runs on cells of about 1/100 inch, coarse then fine, and ends with
 * a parabola through the best three angles. */
#include "skew_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace skew {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Ink {
    float x, y; // cell centre, pixels
    float weight;
};

/* Otsu's threshold of an 8-bit histogram. */
int otsu(const std::array<unsigned long long, 256>& hist)
{
    unsigned long long total = 0;
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += hist[i];
        sum += double(i) * hist[i];
    }
    double sumB = 0, best = -1;
    unsigned long long wB = 0;
    int threshold = 128;
    for (int t = 0; t < 256; ++t) {
        wB += hist[t];
        if (!wB || wB == total)
            continue;
        sumB += double(t) * hist[t];
        const double wF = double(total - wB);
        const double mB = sumB / wB, mF = (sum - sumB) / wF;
        const double between = double(wB) * wF * (mB - mF) * (mB - mF);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

double score(const std::vector<Ink>& ink, double degrees, double binSize, double reach)
{
    const double r = degrees * kPi / 180.0, s = std::sin(r), c = std::cos(r);
    const size_t bins = static_cast<size_t>(2 * reach / binSize) + 2;
    std::vector<double> profile(bins, 0.0);
    for (const Ink& p : ink) {
        const double along = p.y * c + p.x * s; // constant along a line turned by `degrees`
        const size_t b = static_cast<size_t>((along + reach) / binSize);
        profile[std::min(b, bins - 1)] += p.weight;
    }
    double total = 0;
    for (double v : profile)
        total += v * v;
    return total;
}

} // namespace

LONG estimate(const BYTE* bits, DWORD lineBytes, DWORD width, DWORD lines, DWORD resolution, double* degrees)
{
    if (!bits || !degrees || width == 0 || lines == 0 || lineBytes < (width + 7) / 8 || width > 65535 * 8 ||
        static_cast<unsigned long long>(lineBytes) * lines > (1ull << 30))
        return SKEW_ERR_ARGUMENT;
    *degrees = 0;
    const bool grey = lineBytes >= width;
    const DWORD dpi = resolution ? resolution : 300;
    const DWORD cell = std::clamp<DWORD>(dpi / 100, 1, 16);

    try {
        int threshold = 0;
        if (grey) {
            std::array<unsigned long long, 256> hist{};
            for (DWORD y = 0; y < lines; y += cell)
                for (DWORD x = 0; x < width; ++x)
                    ++hist[bits[size_t(y) * lineBytes + x]];
            threshold = otsu(hist);
        }
        auto is_ink = [&](DWORD x, DWORD y) {
            const BYTE* row = bits + size_t(y) * lineBytes;
            return grey ? row[x] <= threshold : !(row[x >> 3] & (0x80 >> (x & 7)));
        };

        std::vector<Ink> ink;
        const DWORD cw = (width + cell - 1) / cell, ch = (lines + cell - 1) / cell;
        std::vector<float> counts(cw);
        for (DWORD cy = 0; cy < ch; ++cy) {
            std::fill(counts.begin(), counts.end(), 0.0f);
            for (DWORD y = cy * cell; y < std::min(lines, (cy + 1) * cell); ++y)
                for (DWORD x = 0; x < width; ++x)
                    if (is_ink(x, y))
                        counts[x / cell] += 1.0f;
            for (DWORD cx = 0; cx < cw; ++cx)
                if (counts[cx] > 0)
                    ink.push_back({(cx + 0.5f) * cell, (cy + 0.5f) * cell, counts[cx]});
        }
        // a blank page, or one that is all ink, has no lines to find
        const double area = double(width) * lines;
        double inked = 0;
        for (const Ink& p : ink)
            inked += p.weight;
        if (ink.empty() || inked > 0.6 * area)
            return SKEW_OK;

        const double reach = std::hypot(double(width), double(lines)) + cell;
        auto best_of = [&](double from, double to, double step, double* bestScore) {
            double best = from;
            *bestScore = -1;
            for (double a = from; a <= to + 1e-9; a += step) {
                const double v = score(ink, a, cell, reach);
                if (v > *bestScore) {
                    *bestScore = v;
                    best = a;
                }
            }
            return best;
        };
        double coarseScore, fineScore;
        const double coarse = best_of(-SKEW_MAX_DEGREES, SKEW_MAX_DEGREES, 0.25, &coarseScore);
        const double fineStep = 0.02;
        double fine = best_of(coarse - 0.3, coarse + 0.3, fineStep, &fineScore);
        const double lo = score(ink, fine - fineStep, cell, reach), hi = score(ink, fine + fineStep, cell, reach);
        const double bend = lo - 2 * fineScore + hi;
        if (bend < 0)
            fine += 0.5 * fineStep * (lo - hi) / bend;
        *degrees = std::clamp(fine, -SKEW_MAX_DEGREES, SKEW_MAX_DEGREES);
        return SKEW_OK;
    } catch (const std::bad_alloc&) {
        return SKEW_ERR_NO_MEMORY;
    }
}

} // namespace skew
