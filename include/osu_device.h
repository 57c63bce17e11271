/* Device slots of the platform services: driver libraries loaded from the
 * install directory and reached through their ssd_Entry. */
#ifndef OSU_DEVICE_H
#define OSU_DEVICE_H

#include "cfg_records.h"
#include "osu_error.h"

/* slot index OR 0x100; operations use the low 8 bits as the index */
typedef int OSU_DEVICE_HANDLE;

#define OSU_DEVICE_SLOTS 16
#define OSU_DEVICE_HANDLE_FLAG 0x100
#define OSU_DEVICE_NO_HANDLE (-1)
#define OSU_DEVICE_NO_ID 0xFFFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

/* deviceId 0 opens the caller's record; openValue and openByte reach the
 * driver's open block only when openValue is non-zero. */
OSU_ERROR_WORD VLSAPI OSU_DeviceOpen(DWORD deviceId, OSU_DEVICE_HANDLE* handleOut, BYTE openByte, DWORD openValue,
                                     DWORD unused, const OSU_DEVICE_RECORD* record);
OSU_ERROR_WORD VLSAPI OSU_DeviceClose(OSU_DEVICE_HANDLE handle, BYTE twice);
OSU_ERROR_WORD VLSAPI OSU_DeviceIoctl(OSU_DEVICE_HANDLE handle, void* block);
OSU_ERROR_WORD VLSAPI OSU_GetDeviceID(OSU_DEVICE_HANDLE handle, DWORD* deviceIdOut);
OSU_ERROR_WORD VLSAPI OSU_CloseAllDevices(void);

#ifdef __cplusplus
}
#endif

#endif
