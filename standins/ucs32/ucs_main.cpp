/* Start-up, the profile folder and the built-in generic monitor profile. */
#include "ucs_internal.h"

#include "ucs_resource.h"

#include <atomic>
#include <cstring>

namespace {

// Holds the library's start-up state and what depends on its own location. Process attach stores
// the module handle, which the profile resource lookup and the folder path both need afterwards;
// UCSInitialize sets the started flag, which nothing here clears again. Neither lookup tests that
// flag, so both work before UCSInitialize.
HINSTANCE g_module;
std::atomic<bool> g_started;

} // namespace

namespace ucs {

bool initialized() { return g_started.load(); }

std::span<const BYTE> builtin_monitor_bytes()
{
    HRSRC res = FindResourceA(g_module, MAKEINTRESOURCEA(UCS_RES_GENERIC_MONITOR), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL data = res ? LoadResource(g_module, res) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes)
        return {};
    // The span points into the loaded module, so nobody frees it and it ends with the module.
    return {static_cast<const BYTE*>(bytes), SizeofResource(g_module, res)};
}

} // namespace ucs

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

UCS_STATUS VLSAPI UCSInitialize(const UCS_INIT* init)
{
    if (!init)
        return UCS_ERR_BAD_ARGUMENT;
    // Versions need to agree in their top byte alone.
    if ((init->version >> 24) != (UCS_INIT_VERSION >> 24))
        return UCS_ERR_BAD_VERSION;
    g_started = true;
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSGetSysProfilePath(char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return UCS_ERR_BAD_ARGUMENT;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return UCS_ERR_BAD_ARGUMENT;
    char* slash = std::strrchr(path, '\\');
    if (slash)
        *slash = '\0';
    static constexpr char sub[] = "\\Color";
    const size_t len = std::strlen(path);
    // sizeof sub includes the terminator: a 20-character folder needs 27 bytes.
    if (len + sizeof sub > size) {
        buffer[0] = '\0';
        return UCS_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, path, len);
    std::memcpy(buffer + len, sub, sizeof sub);
    return UCS_OK;
}
