// What the installation checks share: binding by number and the suite's
// registry values.
#ifndef CHECK_UTIL_H
#define CHECK_UTIL_H

#include <windows.h>

#include <string>

#include "osu.h"

template <class F>
F bind(HMODULE h, int ordinal)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(ordinal))));
}

inline std::string user_value(const char* name)
{
    char buf[MAX_PATH] = "";
    DWORD size = sizeof buf - 1;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, OSU_SUITE_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
        RegCloseKey(key);
    }
    return buf;
}

#endif
