/* Heavy page operations split over threads: the rows 0 .. n-1 in
 * contiguous ranges, one a thread, the caller's thread taking the first.
 * The work on a range depends on its own rows only and never calls a
 * caller's callback, so the result is the one-thread result.  The ranges go
 * to the system's thread pool (making threads for each call costs more than
 * a page takes); ranges no pool thread has begun when the caller is done
 * with its own are run by the caller.  VLS_THREADS in the environment sets
 * the number of threads (1 keeps every operation on the caller's thread);
 * otherwise one a processor, at most 8. */
#ifndef VLS_PARALLEL_H
#define VLS_PARALLEL_H

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>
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
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return std::clamp<unsigned>(si.dwNumberOfProcessors, 1u, 8u);
}

namespace detail {

template <class Fn> struct Range {
    Fn* fn;
    DWORD first, end;
    LONG claimed;      /* 1 once a thread took the range */
    LONG* pending;     /* pool calls not yet finished */
    HANDLE finished;   /* set when the last pool call is done */
};

template <class Fn> bool claim(Range<Fn>& r) { return InterlockedExchange(&r.claimed, 1) == 0; }

/* A pool call: runs its range unless the caller took it; its last touch of
 * the caller's records is the count, and the last call sets the event. */
template <class Fn> DWORD WINAPI pool_call(LPVOID p)
{
    Range<Fn>& r = *static_cast<Range<Fn>*>(p);
    if (claim(r))
        (*r.fn)(r.first, r.end);
    HANDLE finished = r.finished;
    if (InterlockedDecrement(r.pending) == 0)
        SetEvent(finished);
    return 0;
}

} // namespace detail

/* fn(first, end) for ranges of at least minRows rows (the last may be
 * shorter). */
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
    using F = std::remove_reference_t<Fn>;
    const DWORD per = (n + k - 1) / k;
    std::vector<detail::Range<F>> ranges;
    HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    try {
        for (DWORD start = per; start < n; start += per)
            ranges.push_back({&fn, start, std::min(n, start + per), 0, nullptr, finished});
    } catch (const std::bad_alloc&) {
        ranges.clear();
    }
    if (!finished || ranges.empty()) {
        if (finished)
            CloseHandle(finished);
        fn(DWORD(0), n);
        return;
    }
    LONG pending = LONG(ranges.size());
    for (auto& r : ranges) {
        r.pending = &pending;
        if (!QueueUserWorkItem(detail::pool_call<F>, &r, WT_EXECUTEDEFAULT)) {
            // not queued: run here and count the call as done
            detail::pool_call<F>(&r);
        }
    }
    fn(DWORD(0), per);
    for (auto& r : ranges)
        if (detail::claim(r))
            fn(r.first, r.end);
    // Every range is run or running now; the wait is for computations under
    // way (and for pool calls to let go of these records).
    WaitForSingleObject(finished, INFINITE);
    CloseHandle(finished);
}

} // namespace vls

#endif
