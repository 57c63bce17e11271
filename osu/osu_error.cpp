/* The error word. */
#include "osu.h"

OSU_ERROR_WORD VLSAPI OSU_ErrorEncode(DWORD functionId, DWORD code, DWORD detail)
{
    /* neither part is masked: callers keep detail < 16 and the id < 4096 */
    return (code << 16) | ((functionId * 16 | detail) & 0xFFFF);
}

DWORD VLSAPI OSU_GetErrorCode(OSU_ERROR_WORD w) { return w >> 16; }
DWORD VLSAPI OSU_GetFunctionID(OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; }
DWORD VLSAPI OSU_GetModuleID(OSU_ERROR_WORD w) { return w >> 26; }
