// Soften, sharpen and despeckle.
#include <algorithm>

#include "enh_window.h"

namespace {

// 3 x 3 windows: 0 1 2 / 3 4 5 / 6 7 8
int soften(const int* n, int, const void*)
{
    // The weights add up to 16, so flat areas keep their value, and the added 8 rounds to the
    // nearest integer.
    return (n[0] + 2 * n[1] + n[2] + 2 * n[3] + 4 * n[4] + 2 * n[5] + n[6] + 2 * n[7] + n[8] + 8) / 16;
}

// The context must point to an int, the strength that HILENH_Sharpen passes through run_window.
int sharpen(const int* n, int, const void* context)
{
    const int level = *static_cast<const int*>(context);
    // Only the four direct neighbours count. With level 2, a centre of 100 and neighbours of 90
    // the result is 100 + 2 * 40 = 180; overshoot is clamped by run_window.
    return n[4] + level * (4 * n[4] - n[1] - n[3] - n[5] - n[7]);
}

// Median of nine by a fixed exchange network (19 exchanges).
int median9(const int* n)
{
    int p[9];
    // The exchanges work in place and the window is const, so they need their own copy.
    std::copy(n, n + 9, p);
    auto sort2 = [&](int a, int b) {
        if (p[a] > p[b])
            std::swap(p[a], p[b]);
    };
    // The first nine exchanges sort each group of three. The rest only move the median to p[4], so
    // the other elements are not in full order afterwards.
    sort2(1, 2), sort2(4, 5), sort2(7, 8), sort2(0, 1), sort2(3, 4), sort2(6, 7);
    sort2(1, 2), sort2(4, 5), sort2(7, 8), sort2(0, 3), sort2(5, 8), sort2(4, 7);
    sort2(3, 6), sort2(1, 4), sort2(2, 5), sort2(4, 7), sort2(4, 2), sort2(6, 4);
    sort2(4, 2);
    return p[4];
}

int median(const int* n, int radius, const void*)
{
    if (radius == 1)
        return median9(n);
    // Room for 7 x 7 values, the largest window HILENH_Despeckle lets through. A larger radius
    // needs a larger array.
    int v[49];
    const int count = (2 * radius + 1) * (2 * radius + 1);
    std::copy(n, n + count, v);
    // Only the middle element has to land in its sorted place. The count is odd, so the median is
    // a single value: index 12 of 25.
    std::nth_element(v, v + count / 2, v + count);
    return v[count / 2];
}

bool level_ok(SHORT level) { return level >= 0 && level <= HIL_MAX_LEVEL; }

} // namespace

LONG VLSAPI HILENH_Soften(HIL_LOCK lock, SHORT level, LONG reserved)
{
    hil::View v;
    if (LONG e = enh::open_checked(lock, enh::ACCEPT_TONES, v))
        return e;
    // Level 0 is valid and leads to zero passes, which leaves the image as it is.
    if (!level_ok(level))
        return HIL_ERR_BAD_ARGUMENT;
    // each level is one more pass of the 1-2-1 blur
    return enh::run_window(v, 1, level, soften, nullptr);
}

LONG VLSAPI HILENH_Sharpen(HIL_LOCK lock, SHORT level, LONG reserved)
{
    hil::View v;
    if (LONG e = enh::open_checked(lock, enh::ACCEPT_TONES, v))
        return e;
    if (!level_ok(level))
        return HIL_ERR_BAD_ARGUMENT;
    // Strength 0 would give back every centre value, so the copy and the pass are skipped.
    if (level == 0)
        return HIL_OK;
    // sharpen reads an int through the pointer, so the SHORT is widened first. The local lives
    // until run_window returns.
    const int strength = level;
    return enh::run_window(v, 1, 1, sharpen, &strength);
}

LONG VLSAPI HILENH_Despeckle(HIL_LOCK lock, LONG window, SHORT level, LONG reserved)
{
    hil::View v;
    if (LONG e = enh::open_checked(lock, enh::ACCEPT_TONES, v))
        return e;
    // Only odd sizes are taken, so the window has a centre; halving below turns 3, 5 and 7 into
    // radius 1, 2 and 3.
    if ((window != 3 && window != 5 && window != 7) || !level_ok(level))
        return HIL_ERR_BAD_ARGUMENT;
    // each level is one more pass of the median
    return enh::run_window(v, int(window / 2), level, median, nullptr);
}
