/* The text-enhancement engine behind the TNLib32 handles. */
#ifndef TNL_ENGINE_H
#define TNL_ENGINE_H

#include "tnlib32.h"

#include <array>
#include <span>
#include <vector>

namespace tnl {

/* The parameters after ranges and defaults are applied. */
struct Settings {
    int radius = 12;
    int offset = 0;
    int minContrast = 12;
    int whiteLevel = 230;
    int blackLevel = 0;
    float k = 0.25f;
    float range = 128.0f;
    float gamma = 1.0f;
    float memory = 0.0f;
    int pageThreshold = 128;
    bool invert = false;
};

Settings resolve(const TNLIB_PARAMS& p);

/* One page: the settings and the column statistics of the rows so far. */
class Page {
public:
    explicit Page(const Settings& s);
    /* One 8-bit row into one 1-bit row of (width + 7) / 8 bytes. */
    void row(std::span<const BYTE> in, BYTE* out);

private:
    Settings s_;
    std::array<float, 256> level_{}; // grey value after gamma and inversion
    std::vector<float> mean_, square_;
    std::vector<double> sum_, sumSq_;
};

} // namespace tnl

#endif
