/* Suite-wide single-instance registration: the front end that creates the
 * mutex first is registered; a hidden finder window lets others see it. */
#include "osu_state.h"
#include "osu_system.h"

namespace {

HWND finder_window() { return FindWindowA(OSU_FINDER_CLASS, OSU_FINDER_CLASS); }

} // namespace

HANDLE VLSAPI fsOSU_RegisVellomarFS(HINSTANCE instance)
{
    /* creating the mutex decides atomically who is registered */
    HANDLE mutex = CreateMutexA(nullptr, TRUE, OSU_INSTANCE_MUTEX_NAME);
    if (!mutex)
        return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    if (!finder_window()) {
        WNDCLASSA wc{};
        if (!GetClassInfoA(instance, OSU_FINDER_CLASS, &wc)) {
            wc = WNDCLASSA{};
            wc.style = CS_GLOBALCLASS;
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = instance;
            wc.lpszClassName = OSU_FINDER_CLASS;
            RegisterClassA(&wc);
        }
        CreateWindowA(OSU_FINDER_CLASS, OSU_FINDER_CLASS, 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    }
    Sleep(OSU_INSTANCE_SETTLE_MS);
    return mutex;
}

int VLSAPI fsOSU_UnRegisVellomarFS(HINSTANCE instance, HANDLE registration)
{
    if (!registration)
        return 1;
    ReleaseMutex(registration);
    CloseHandle(registration);
    if (HWND w = finder_window())
        DestroyWindow(w); /* only ours can be destroyed from here */
    WNDCLASSA wc{};
    if (GetClassInfoA(instance, OSU_FINDER_CLASS, &wc) && wc.hInstance == instance)
        UnregisterClassA(OSU_FINDER_CLASS, instance);
    return 1;
}
