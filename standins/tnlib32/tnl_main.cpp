/* The TNLib32 exports: handles over text-enhancement pages. */
#include "tnl_engine.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

constexpr DWORD kMaxWidth = 65535;

struct Instance {
    // Held while settings or page are used, so calls on one handle take turns while other handles
    // run in parallel.
    std::mutex mutex;
    tnl::Settings settings;
    std::unique_ptr<tnl::Page> page; // made at the first rows after the parameters
};

/* Handles are numbers, never addresses: a stale one is refused. */
std::mutex g_mutex;
// Shared ownership lets a call already at work finish on its instance after TNLib_Destroy has
// erased the entry.
std::unordered_map<DWORD, std::shared_ptr<Instance>> g_instances;
DWORD g_next;

// The table lock ends with this function, before the caller takes the instance's own mutex, so
// long conversions don't block other handles.
std::shared_ptr<Instance> find(TNLIB_HANDLE h)
{
    std::lock_guard lock(g_mutex);
    auto it = g_instances.find(h);
    return it == g_instances.end() ? nullptr : it->second;
}

} // namespace

TNLIB_HANDLE VLSAPI TNLib_Create(void)
{
    try {
        auto instance = std::make_shared<Instance>();
        std::lock_guard lock(g_mutex);
        // The counter keeps 24 bits and skips 0 and numbers still in use, so it can wrap. The
        // first handle is 0x54000001.
        do
            g_next = (g_next + 1) & 0xFFFFFF;
        while (g_next == 0 || g_instances.count(0x54000000 | g_next));
        const DWORD h = 0x54000000 | g_next;
        g_instances.emplace(h, std::move(instance));
        return h;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

BOOL VLSAPI TNLib_Destroy(TNLIB_HANDLE handle)
{
    std::lock_guard lock(g_mutex);
    return g_instances.erase(handle) ? TRUE : FALSE;
}

BOOL VLSAPI TNLib_SetParams(TNLIB_HANDLE handle, const void* params)
{
    auto instance = find(handle);
    if (!instance || !params)
        return FALSE;
    TNLIB_PARAMS p;
    // Copying the bytes spares the caller any alignment of params.
    std::memcpy(&p, params, sizeof p);
    std::lock_guard lock(instance->mutex);
    instance->settings = tnl::resolve(p);
    // Dropping the page makes the next TNLib_Process build one from the new settings, with empty
    // column statistics.
    instance->page.reset();
    return TRUE;
}

BOOL VLSAPI TNLib_Process(TNLIB_HANDLE handle, const TNLIB_PROCESS* rows)
{
    auto instance = find(handle);
    if (!instance || !rows || rows->width == 0 || rows->width > kMaxWidth)
        return FALSE;
    // Checked before the pointers, so an empty call succeeds even with null buffers.
    if (rows->lines == 0)
        return TRUE;
    if (!rows->source || !rows->destination)
        return FALSE;
    std::lock_guard lock(instance->mutex);
    try {
        // Without earlier parameters the default Settings are used.
        if (!instance->page)
            instance->page = std::make_unique<tnl::Page>(instance->settings);
        const size_t outBytes = (rows->width + 7) / 8;
        for (DWORD y = 0; y < rows->lines; ++y)
            instance->page->row({rows->source + size_t(y) * rows->width, rows->width},
                                rows->destination + size_t(y) * outBytes);
    } catch (const std::bad_alloc&) {
        // Rows converted before the allocation failed stay in the destination.
        return FALSE;
    }
    return TRUE;
}
