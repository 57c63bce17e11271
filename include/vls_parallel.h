/* Heavy page operations split over threads: the rows 0 .. n-1 in
 * contiguous ranges, one a thread, the caller's thread taking the first and
 * waiting for the rest.  The work on a range depends on its own rows only
 * and never calls a caller's callback, so the result is the one-thread
 * result.  VLS_THREADS in the environment sets the number of threads (1
 * keeps every operation on the caller's thread); otherwise one a processor,
 * at most 8. */
#ifndef VLS_PARALLEL_H
#define VLS_PARALLEL_H

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vls {

inline unsigned thread_count()
{
    char v[16] = "";
    const DWORD n = GetEnvironmentVariableA("VLS_THREADS", v, sizeof v);
    if (n > 0 && n < sizeof v) {
        const long t = std::strtol(v, nullptr, 10);
        if (t >= 1)
            return unsigned(std::min(t, 64L));
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

/* fn(first, end) for ranges of at least minRows rows (the last may be
 * shorter); a thread that cannot be made leaves its rows to the caller's. */
template <class Fn> void parallel_rows(DWORD n, DWORD minRows, Fn&& fn)
{
    if (n == 0)
        return;
    const DWORD most = std::max<DWORD>(1, n / std::max<DWORD>(1, minRows));
    const DWORD k = std::min<DWORD>(thread_count(), most);
    if (k <= 1) {
        fn(DWORD(0), n);
        return;
    }
    const DWORD per = (n + k - 1) / k;
    std::vector<std::thread> threads;
    DWORD start = per;
    try {
        threads.reserve(k - 1);
        for (; start < n; start += per) {
            const DWORD end = std::min(n, start + per);
            threads.emplace_back([&fn, start, end] { fn(start, end); });
        }
    } catch (...) {
    }
    fn(DWORD(0), std::min(per, n));
    if (start < n)
        fn(start, n);
    for (std::thread& t : threads)
        t.join();
}

} // namespace vls

#endif
