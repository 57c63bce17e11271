/* Load and unload of the platform services. */
#include "osu_state.h"

// Set by attach and freed by detach. The other modules go through it without a null check, so
// their functions may run only between the two.
OSU_PROCESS_STATE* g_osu = nullptr;
HINSTANCE g_osuModule = nullptr;

namespace {

/* Where the library's data is shared by all processes (Win32s) a second
 * attach is refused. */
LONG g_attachCount = 0;

bool platform_is_win32s(bool* ok)
{
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    *ok = GetVersionExA(&v) != FALSE;
    // VER_PLATFORM_WIN32s is 0, so a failed query would look like Win32s in the zeroed struct; the
    // caller must look at ok first.
    return v.dwPlatformId == VER_PLATFORM_WIN32s;
}

bool location_readable()
{
    HLOCAL buf = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, MAX_PATH);
    if (!buf)
        return false;
    const bool ok = OSU_GetProfileString(OSU_LOCATION_VALUE, static_cast<char*>(buf), MAX_PATH) == ERROR_SUCCESS;
    LocalFree(buf);
    return ok;
}

BOOL attach(HINSTANCE module)
{
    // Must be set before location_readable, whose failure box loads its strings from this module.
    g_osuModule = module;
    bool versionOk = false;
    const bool win32s = platform_is_win32s(&versionOk);
    if (!versionOk || !location_readable())
        return FALSE;
    // A refused attach leaves the count raised, because the loader follows it with a detach: the
    // count goes 1, 2, then back to 1, and the first user's state survives.
    if (g_attachCount++ != 0)
        return FALSE;
    auto* state = static_cast<OSU_PROCESS_STATE*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(OSU_PROCESS_STATE)));
    if (!state) {
        --g_attachCount;
        return FALSE;
    }
    // Published before the set-up calls below, since osu_count_bytes already writes through it.
    g_osu = state;
    state->win32s = win32s ? 1 : 0;
    GetSystemInfo(&state->sysInfo);
    DWORD perPage = state->sysInfo.dwPageSize / sizeof(OSU_ALLOC_ENTRY);
    state->entriesPerPage = perPage > 0x0FFFFFFF ? 0x0FFFFFFF : perPage;
    osu_text_init();
    osu_device_init();
    osu_count_bytes(OSU_BYTES_LOCAL, sizeof(OSU_PROCESS_STATE));
    osu_cfg_open();
    return TRUE;
}

void detach()
{
    if (g_attachCount == 0 || --g_attachCount != 0 || !g_osu)
        return;
    // Shared blocks go first: their closing gives the descriptor array back through OSU_FreeMem,
    // which needs the block table that osu_mem_release_all takes down.
    osu_share_close();
    osu_lock_close();
    osu_cfg_close();
    osu_mem_release_all();
    LocalFree(g_osu);
    g_osu = nullptr;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(module);
        return attach(module);
    case DLL_PROCESS_DETACH:
        detach();
        break;
    }
    return TRUE;
}
