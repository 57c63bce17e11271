/* Load and unload: the system-wide table is mapped for the library's life
 * in the process. */
#include "plw_state.h"

VLS_EXPORT BOOL VLSAPI PlDllEntry(HINSTANCE module, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_module = module;
        DisableThreadLibraryCalls(module);
        return pl_table_open() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        pl_table_close();
        return TRUE;
    default:
        return TRUE;
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    return PlDllEntry(module, reason, reserved);
}
