/* Cross-process locks keyed by a 32-bit value, and shared memory blocks
 * mapped by handle, of the platform services. */
#ifndef OSU_LOCK_H
#define OSU_LOCK_H

#include <stddef.h>

#include "vls_base.h"

#define OSU_LOCK_TABLE_NAME "VellomarPlov_Mutex_Table"
#define OSU_LOCK_TABLE_MUTEX_NAME "VellomarPlov_Mutex_Table_Mutex"
#define OSU_SHARE_TABLE_NAME "VellomarPlov_Share_Table"
#define OSU_SHARE_TABLE_MUTEX_NAME "VellomarPlov_Share_Table_Mutex"
/* Slot 10 gives "VLSM0000000A": 4 + 8 characters, so a name buffer needs 13 bytes with the
   terminator. */
#define OSU_SHARED_BLOCK_PREFIX "VLSM" /* then the slot index as 8 upper-case hex digits */

#define OSU_LOCK_ENTRIES 32
#define OSU_SHARED_SLOTS 256
#define OSU_LOCK_WAIT_MS 5000u

/* One lock of the shared table; user count 0 means free. */
#pragma pack(push, 1)
typedef struct OSU_LOCK_ENTRY {
    DWORD key;
    DWORD token;
    DWORD users;
    /* With 1-byte packing the entry ends right after this byte, at 13. Entry 1 therefore starts at
       offset 13, and processes sharing the table must agree on this stride. */
    BYTE locked;
} OSU_LOCK_ENTRY;

typedef struct OSU_SHARE_ENTRY {
    DWORD refs;
    DWORD size;
} OSU_SHARE_ENTRY;
#pragma pack(pop)
VLS_STATIC_ASSERT(sizeof(OSU_LOCK_ENTRY) == 13, "lock entry");
VLS_STATIC_ASSERT(offsetof(OSU_LOCK_ENTRY, token) == 4, "lock token");
VLS_STATIC_ASSERT(offsetof(OSU_LOCK_ENTRY, users) == 8, "lock users");
VLS_STATIC_ASSERT(offsetof(OSU_LOCK_ENTRY, locked) == 12, "lock flag");
/* 13 * 32 = 416; changing a field or the entry count changes the size of the shared table. */
VLS_STATIC_ASSERT(sizeof(OSU_LOCK_ENTRY) * OSU_LOCK_ENTRIES == 416, "lock table");
VLS_STATIC_ASSERT(sizeof(OSU_SHARE_ENTRY) * OSU_SHARED_SLOTS == 2048, "share table");

#ifdef __cplusplus
extern "C" {
#endif

OSU_ERROR_WORD VLSAPI OSU_CreateMutex(DWORD key, int* indexOut);
/* The token handed out here is passed back to OSU_ReleaseMutex with the index, so the caller has
   to keep both. */
OSU_ERROR_WORD VLSAPI OSU_AcquireMutex(int index, DWORD* tokenOut);
OSU_ERROR_WORD VLSAPI OSU_ReleaseMutex(int index, DWORD token);
OSU_ERROR_WORD VLSAPI OSU_DestroyMutex(int index);

OSU_ERROR_WORD VLSAPI OSU_AllocateSharedMem(DWORD bytes, int* handleOut);
OSU_ERROR_WORD VLSAPI OSU_FreeSharedMem(int handle);
OSU_ERROR_WORD VLSAPI OSU_FlushSharedMem(int handle);
OSU_ERROR_WORD VLSAPI OSU_GetSharedMemHandle(const void* view, int* handleOut);
/* The output pointer comes first and the handle second, unlike the other calls here that return
   something through a pointer. */
OSU_ERROR_WORD VLSAPI OSU_LockSharedMemHandle(void** viewOut, int handle);
OSU_ERROR_WORD VLSAPI OSU_UnlockSharedMemHandle(int handle);

#ifdef __cplusplus
}
#endif

#endif
