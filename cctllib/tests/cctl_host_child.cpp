// Second host: loads the library by name as the suite's front ends do and
// reports on standard output whether its classes come and go with it.
#include <windows.h>

#include <cstdio>

#include "cctl.h"

static bool registered(HMODULE lib)
{
    WNDCLASSA wc{};
    return GetClassInfoA(lib, CCTL_CLASS_SLIDER, &wc) && GetClassInfoA(lib, CCTL_CLASS_COMBOX, &wc);
}

int main()
{
    HMODULE lib = LoadLibraryA("VLS_CTRL.DLL");
    if (!lib) {
        std::printf("load failed\n");
        return 2;
    }
    const bool loaded = registered(lib);
    HWND w = CreateWindowExA(0, CCTL_CLASS_GAUGE, "", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    const bool created = w && SendMessageA(w, GAM_GETRANGE, 0, 0) == 100;
    DestroyWindow(w);
    FreeLibrary(lib);
    WNDCLASSA wc{};
    const bool gone = !GetClassInfoA(GetModuleHandleA(nullptr), CCTL_CLASS_SLIDER, &wc);
    std::printf("loaded=%d created=%d gone=%d\n", loaded, created, gone);
    return loaded && created && gone ? 0 : 1;
}
