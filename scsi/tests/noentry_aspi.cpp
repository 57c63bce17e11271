// A WNASPI32.DLL that lacks the layer's entries.
#include <windows.h>

extern "C" DWORD __cdecl GetASPI32SupportInfo(void) { return 0x0101; }
