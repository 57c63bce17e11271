/* The tone table: a gamma curve built from the user's value or a preset of
 * the message file. */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "z4tr.h"

namespace z4tr {

constexpr DWORD kFirstPreset = 134;

int exponent_of(int g) { return g ? static_cast<int>(100.0 / g * 100 + 0.5) : 100; }

/* g 0 (a missing preset, an unset value) gives the identity: nothing is divided by 0. */
void build_table(int g, BYTE* table)
{
    const int e = exponent_of(g);
    for (int i = 0; i < 256; ++i)
        table[i] = e == 100 ? static_cast<BYTE>(i)
                            : static_cast<BYTE>(static_cast<int>(std::pow(i * (1.0 / 255), e * 0.01) * 255));
}

int clamp_gamma(int v)
{
    if (v > 300)
        return 300;
    if (v < 10)
        return 10;
    return v - v % 10;
}

void format_gamma(int g, char* buf, size_t size) { std::snprintf(buf, size, "%i.%01i", g / 100, g / 10 % 10); }

void format_exponent(int e, char* buf, size_t size)
{
    if (e % 10)
        std::snprintf(buf, size, "%i.%02i", e / 100, e % 100);
    else
        std::snprintf(buf, size, "%i.%01i", e / 100, e % 100 / 10);
}

int preset_gamma(int preset)
{
    char raw[128] = {};
    if (preset < 0 || preset > 3)
        return 0;
    driver_text(kFirstPreset + preset, raw, sizeof raw - 1);
    if (!raw[0] || std::strcmp(raw, "***") == 0)
        return 0;
    return std::atoi(raw + std::strlen(raw) + 1);
}

OSU_ERROR_WORD build_default_table(Context& c)
{
    const float mode = get_setting(c, SET_CURVE_MODE);
    int g = 0;
    if (mode > 0)
        g = static_cast<int>(get_setting(c, SET_USER_GAMMA));
    else
        g = preset_gamma(static_cast<int>(get_setting(c, SET_PRESET)));
    if (g < 0)
        g = 0;
    build_table(g, c.tone);
    c.toneOn = 1;
    c.curveId = static_cast<WORD>(g);
    return 0;
}

} // namespace z4tr
