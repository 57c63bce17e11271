/* Registry values: the suite's own key, and any other key. */
#include <cstring>
#include <memory>

#include "osu_state.h"
#include "osu_resource.h"

namespace {

struct RegKey {
    HKEY h = nullptr;
    // Closes the key on every way out of the functions below; a failed open leaves the handle null
    // and nothing to close.
    ~RegKey()
    {
        if (h)
            RegCloseKey(h);
    }
};

/* Queries a string value into buf only when it is a terminated REG_SZ that
 * fits; buf is untouched on every failure. */
LONG query_string(HKEY key, const char* valueName, char* buf, DWORD size)
{
    // A size of 0 still gets one byte, so the query has a real buffer to point at.
    std::unique_ptr<char[]> tmp(new (std::nothrow) char[size ? size : 1]);
    if (!tmp)
        return ERROR_OUTOFMEMORY;
    DWORD type = 0, got = size;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(tmp.get()), &got);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The registry does not promise a terminator in a REG_SZ value: three stored bytes "abc"
    // without a zero are refused here.
    if (type != REG_SZ || got == 0 || got > size || !std::memchr(tmp.get(), '\0', got))
        return ERROR_INVALID_DATA;
    std::memcpy(buf, tmp.get(), got);
    return ERROR_SUCCESS;
}

void show_registry_box()
{
    char text[160] = "", caption[50] = "";
    LoadStringA(g_osuModule, OSU_IDS_REGISTRY_BROKEN, text, sizeof text);
    LoadStringA(g_osuModule, OSU_IDS_CAPTION, caption, sizeof caption);
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

} // namespace

// A suite key that cannot be opened is reported by the return code alone; a missing or malformed
// value also brings up the message box.
LONG VLSAPI OSU_GetProfileString(const char* valueName, char* buf, DWORD size)
{
    RegKey key;
    LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, OSU_SUITE_KEY, 0, KEY_READ, &key.h);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = query_string(key.h, valueName, buf, size);
    if (rc != ERROR_SUCCESS)
        show_registry_box();
    return rc;
}

LONG VLSAPI myRegGetString(HKEY root, const char* subKey, const char* valueName, char* buf, DWORD size)
{
    RegKey key;
    LONG rc = RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key.h);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = query_string(key.h, valueName, buf, size);
    // Unlike OSU_GetProfileString this shows no box and empties buf when the value is unusable. If
    // the key did not open, buf is untouched, so callers must go by the return code.
    if (rc != ERROR_SUCCESS && size > 0)
        buf[0] = '\0';
    return rc;
}
