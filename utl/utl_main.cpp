// Library entry: the utilities keep no per-process state to set up.
#include "utl_private.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
