// The library's entry routine: the instance handle, nothing else.
#include "ui_private.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_mod.moduleInstance = instance;
        g_ui.textHandle = OSU_NO_TEXT; // nothing to release before a start
    }
    return TRUE;
}
