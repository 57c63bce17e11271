// The error box's table: code part of an error word -> text number of
// "Vellomar S Text".  Runs of codes whose texts rise by one with the code.
#include <algorithm>
#include <array>

#include "utl_private.h"

namespace {

struct Run {
    WORD first, last; /* codes, inclusive */
    WORD text;        /* text of `first` */
};

constexpr std::array<Run, 31> kRuns{{
    {0x0C01, 0x0C0E, 383}, // image manager
    {0x0C10, 0x0C10, 467},
    {0x0C11, 0x0C37, 397},
    {0x0C3C, 0x0C3C, 553},
    {0x0C3D, 0x0C3D, 647},
    {0x0C64, 0x0C64, 436}, // operation cancelled
    {0x1001, 0x1009, 444}, // line transformation
    {0x1401, 0x1424, 314}, // platform services
    {0x1425, 0x1425, 515},
    {0x1426, 0x1426, 518},
    {0x1427, 0x1428, 516},
    {0x1801, 0x1805, 548}, // data source
    {0x2001, 0x2007, 437}, // module 8
    {0x2401, 0x2404, 453}, // colour matching
    {0x2405, 0x2405, 621},
    {0x2801, 0x2809, 457}, // operation manager
    {0x2810, 0x2810, 555},
    {0x2850, 0x2850, 466},
    {0x2C01, 0x2C01, 613}, // copier
    {0x2C02, 0x2C02, 48},
    {0x2C03, 0x2C03, 47},
    {0x2C04, 0x2C04, 49},
    {0x2C10, 0x2C11, 469},
    {0x2C12, 0x2C12, 309},
    {0x2C13, 0x2C18, 542},
    {0x2C20, 0x2C20, 39},
    {0x2C21, 0x2C21, 38},
    {0x2C22, 0x2C22, 468},
    {0x2C23, 0x2C23, 471},
    {0x8000, 0x801E, 350}, // device access and drivers
    {0x8022, 0x8023, 381},
}};

constexpr bool sorted_and_apart()
{
    for (std::size_t i = 0; i < kRuns.size(); ++i) {
        if (kRuns[i].first > kRuns[i].last)
            return false;
        if (i > 0 && kRuns[i - 1].last >= kRuns[i].first)
            return false;
    }
    return true;
}

constexpr DWORD code_count()
{
    DWORD n = 0;
    for (const Run& r : kRuns)
        n += r.last - r.first + 1u;
    return n;
}

static_assert(sorted_and_apart(), "runs must rise and not overlap");
static_assert(code_count() == 184, "the table holds 184 codes");

} // namespace

std::optional<DWORD> UIT_TableText(DWORD code)
{
    const auto it = std::lower_bound(kRuns.begin(), kRuns.end(), code,
                                     [](const Run& r, DWORD c) { return r.last < c; });
    if (it == kRuns.end() || code < it->first)
        return std::nullopt;
    return DWORD{it->text} + (code - it->first);
}
