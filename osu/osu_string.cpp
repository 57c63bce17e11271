/* Small string helpers. */
#include "osu.h"

// Copies and measures NUL-terminated strings; both functions return the length without the
// terminator.
DWORD VLSAPI OSU_StrCopy(const char* src, char* dst)
{
    DWORD n = 0;
    while ((dst[n] = src[n]) != '\0')
        ++n;
    return n;
}

DWORD VLSAPI OSU_StrLen(const char* s)
{
    DWORD n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}
