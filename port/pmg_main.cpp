/* Library entry and the millisecond clock of every deadline. */
#include "pmg_state.h"

namespace pmg {

State g_state;

namespace {
DWORD g_loadTick = 0;
}

void start_clock() { g_loadTick = GetTickCount(); }

/* Unsigned difference, so the tick count's wrap does no harm. */
DWORD clock_ms() { return GetTickCount() - g_loadTick; }

} // namespace pmg

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        pmg::start_clock();
    }
    return TRUE;
}
