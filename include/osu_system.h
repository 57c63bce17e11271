/* Single-instance registration of the front ends, window, rectangle, path
 * and text helpers, and the platform, file, disk and memory queries. */
#ifndef OSU_SYSTEM_H
#define OSU_SYSTEM_H

#include <stddef.h>

#include "vls_base.h"

#define OSU_INSTANCE_MUTEX_NAME "VellomarInstance"
#define OSU_FINDER_CLASS "VLPT_FIND_VELLOMAR" /* also the finder window's title */
#define OSU_INSTANCE_SETTLE_MS 2000u

/* myDeleteWhilteSpace flags */
#define OSU_TRIM_LEADING 1
/* A bit of its own, so leading (1) and trailing (2) combine to 3, OSU_TRIM_BOTH. */
#define OSU_TRIM_TRAILING 2
#define OSU_TRIM_BOTH 3

#pragma pack(push, 1)
/* Attribute bytes hold the attribute's bit value or 0. */
typedef struct OSU_FILE_INFO {
    /* Because the attribute's own bit is stored, a set flag need not be 1: Win32 uses 0x01 for
       read-only, 0x04 for system, 0x10 for directory and 0x80 for normal. Test for non-zero, never
       against TRUE. */
    BYTE readOnly;
    BYTE system;
    BYTE normal;
    BYTE directory;
    BYTE exists;
    /* Packing puts this at offset 5, straight after the five flags. Being 32 bits wide, it cannot
       express a size of 4 GB or more. */
    DWORD size;
} OSU_FILE_INFO;
#pragma pack(pop)
VLS_STATIC_ASSERT(sizeof(OSU_FILE_INFO) == 9, "file information");
VLS_STATIC_ASSERT(offsetof(OSU_FILE_INFO, exists) == 4, "exists flag");
VLS_STATIC_ASSERT(offsetof(OSU_FILE_INFO, size) == 5, "file size");

/* This process's byte counters, then the system's memory status. */
typedef struct OSU_MEMORY_INFO {
    DWORD globalBytes;
    DWORD localBytes;
    DWORD mappedBytes;
    DWORD totalBytes;
    /* From here the fields follow the order of the Win32 MEMORYSTATUS structure without its length
       field: seven DWORDs from offset 16 to 44. */
    DWORD memoryLoad;
    DWORD totalPhys;
    DWORD availPhys;
    DWORD totalPageFile;
    DWORD availPageFile;
    DWORD totalVirtual;
    DWORD availVirtual;
} OSU_MEMORY_INFO;
VLS_STATIC_ASSERT(sizeof(OSU_MEMORY_INFO) == 44, "memory information");
VLS_STATIC_ASSERT(offsetof(OSU_MEMORY_INFO, memoryLoad) == 16, "memory load");
VLS_STATIC_ASSERT(offsetof(OSU_MEMORY_INFO, availVirtual) == 40, "available virtual");

#ifdef __cplusplus
extern "C" {
#endif

HANDLE VLSAPI fsOSU_RegisVellomarFS(HINSTANCE instance);
/* Takes the handle that fsOSU_RegisVellomarFS returned, so the front end must keep it until it
   ends its registration. */
int VLSAPI fsOSU_UnRegisVellomarFS(HINSTANCE instance, HANDLE registration);

LRESULT VLSAPI OSU_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL VLSAPI myCenteringWindow(HWND window, HWND parent);
HWND VLSAPI myFindWindow(const char* className, const char* titlePrefix);
int VLSAPI myGetCheckRadioButton(HWND dialog, int firstId, int lastId);
/* No size is passed for out, so the caller must provide room for the whole joined path. */
void VLSAPI myMakePath(char* out, const char* path, const char* drive, const char* dir, const char* fname,
                       const char* ext);
BOOL VLSAPI myDeleteWhilteSpace(char* dst, const char* src, int flags);
int VLSAPI myRectWidth(const RECT* r);
int VLSAPI myRectHeight(const RECT* r);
void VLSAPI myRegularRect(RECT* r);
/* The most negative int has no positive counterpart in an int, so that input cannot give a true
   magnitude. */
int VLSAPI myAbs(int v);
int VLSAPI myCompareMemory(const BYTE* a, const BYTE* b, DWORD n);

DWORD VLSAPI myGetWin32Platform(void);
BOOL VLSAPI OSU_IsWin32s(void);
BOOL VLSAPI OSU_IsValidOSMode(void);
OSU_ERROR_WORD VLSAPI OSU_AssertFailed(void);
OSU_ERROR_WORD VLSAPI OSU_GetFileInformation(const char* path, OSU_FILE_INFO* info);
/* Both counts are 32-bit bytes, so neither can express more than 4,294,967,295. */
OSU_ERROR_WORD VLSAPI OSU_GetFreeDiskSpace(const char* rootPath, DWORD* freeBytes, DWORD* totalBytes);
DWORD VLSAPI OSU_GetFreeMemory(OSU_MEMORY_INFO* info);

#ifdef __cplusplus
}
#endif

#endif
