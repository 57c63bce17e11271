/* Exports of the platform services (VLS_OSU.DLL), imported by ordinal. */
#ifndef OSU_H
#define OSU_H

#include "osu_error.h"
#include "osu_text.h"
#include "osu_device.h"
#include "osu_lock.h"
#include "osu_runtime.h"
#include "osu_system.h"

/* Name of a value inside a registry key, not a path; the key itself is given separately, as in
   OSU_SUITE_KEY. */
#define OSU_LOCATION_VALUE "VLS-Location"
#define OSU_REGISTRY_VALUE "Vellomar S Registry"
#define OSU_SUITE_KEY "Software\\Morvane\\Vellomar S"
/* Same text as OSU_REGISTRY_VALUE but a separate define: one names a registry value, the other a
   file mapping, so editing one leaves the other unchanged. */
#define OSU_CFG_MAPPING_NAME "Vellomar S Registry"
#define OSU_CFG_MUTEX_NAME "VellomarPlov_Cfg_Mutex"
#define OSU_CFG_STORE_SIZE 0x6000u
#define OSU_CFG_WAIT_MS 5000u

/* OSU_IsBadPtr modes */
#define OSU_PROBE_READ 1
/* The modes are bits: 1 | 2 gives 3, OSU_PROBE_BOTH. */
#define OSU_PROBE_WRITE 2
#define OSU_PROBE_BOTH 3

#ifdef __cplusplus
extern "C" {
#endif

OSU_ERROR_WORD VLSAPI OSU_AllocateMem(BYTE local, DWORD bytes, void** out);
OSU_ERROR_WORD VLSAPI OSU_FreeMem(void* block);
OSU_ERROR_WORD VLSAPI OSU_GetSystemHandle(DWORD value, DWORD* out);
/* Source first, destination second, the reverse of OSU_rt_memcpy; swapped pointers can still
   compile. */
OSU_ERROR_WORD VLSAPI OSU_MemCopy(const void* src, void* dst, DWORD n);
OSU_ERROR_WORD VLSAPI OSU_InitMem(void* dst, DWORD pattern, DWORD n);
BOOL VLSAPI OSU_IsBadPtr(const void* p, DWORD n, WORD mode);
/* Source first here too, and no size is passed, so dst must already have room for the text and its
   terminator. */
DWORD VLSAPI OSU_StrCopy(const char* src, char* dst);
OSU_ERROR_WORD VLSAPI OSU_ErrorEncode(DWORD functionId, DWORD code, DWORD detail);
DWORD VLSAPI OSU_GetErrorCode(OSU_ERROR_WORD w);
DWORD VLSAPI OSU_GetFunctionID(OSU_ERROR_WORD w);
DWORD VLSAPI OSU_GetModuleID(OSU_ERROR_WORD w);
DWORD VLSAPI OSU_StrLen(const char* s);

OSU_ERROR_WORD VLSAPI OSU_ReadCfgData(DWORD id, void* buf, DWORD bufSize, DWORD* unused);
OSU_ERROR_WORD VLSAPI OSU_WriteCfgData(DWORD id, const void* data, DWORD size, DWORD* unused);
OSU_ERROR_WORD VLSAPI OSU_ValidateRegistry(void);
/* Returns a plain LONG, not an OSU_ERROR_WORD, so the result must not go through OSU_GetErrorCode. */
LONG VLSAPI OSU_GetProfileString(const char* valueName, char* buf, DWORD size);
LONG VLSAPI myRegGetString(HKEY root, const char* subKey, const char* valueName, char* buf, DWORD size);

#ifdef __cplusplus
}
#endif

#endif
