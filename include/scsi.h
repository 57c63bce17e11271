/* Export of the SCSI access library (VLS_SCSI.DLL): one entry over the
 * system's ASPI for Win32 layer, imported by name. */
#ifndef SCSI_H
#define SCSI_H

#include <stddef.h>

#include "osu_error.h"

/* Messages (SCSI_BLOCK.message) */
#define SCSI_MSG_LOAD 1
#define SCSI_MSG_UNLOAD 2
#define SCSI_MSG_OPEN_ADAPTER 3
#define SCSI_MSG_CLOSE_ADAPTER 4
#define SCSI_MSG_COUNT_ADAPTERS 5
#define SCSI_MSG_EXECUTE 6
#define SCSI_MSG_ADAPTER_INQUIRY 7
#define SCSI_MSG_RESET_DEVICE 8

/* SCSI_BLOCK.direction: data in from the device; anything else is data out */
#define SCSI_DIR_IN 1

#define SCSI_CDB_MAX 16
#define SCSI_SENSE_LEN 14

/* Time-out counters cover this many adapters and targets. */
#define SCSI_MAX_ADAPTERS 10
#define SCSI_MAX_TARGETS 8

/* A command ended with sense data: the bare value, not an error word. */
#define SCSI_RESULT_SENSE 9

/* Codes of the error words scsi_Entry returns (module 32, function id 0,
 * detail 0): the error word is the code in the high half. */
#define SCSI_CODE_NO_DEVICE 0x8000   /* adapter or device not there */
#define SCSI_CODE_BUSY 0x8002        /* ASPI layer busy */
#define SCSI_CODE_FAILED 0x800A      /* layer, adapter or request failure */
#define SCSI_CODE_NOT_OPEN 0x800D    /* block not opened */
#define SCSI_CODE_TIMED_OUT 0x8021   /* time-out, disabled target, error without sense */
#define SCSI_ERROR_WORD(code) ((OSU_ERROR_WORD)(code) << 16)

#pragma pack(push, 1)
typedef struct SCSI_BLOCK {
    WORD adapterCount;      /* out: messages 3 and 5; nonzero for 6, 7, 8 */
    WORD adapter;           /* in */
    WORD target;            /* in */
    WORD lun;               /* in */
    BYTE unused8[4];
    WORD direction;         /* in: SCSI_DIR_IN, else data out */
    BYTE cdb[SCSI_CDB_MAX]; /* in */
    WORD cdbLength;         /* in: 1 to 16 */
    BYTE sense[SCSI_SENSE_LEN]; /* out when the result is SCSI_RESULT_SENSE */
    BYTE unused46[6];
    DWORD dataLength;       /* in */
    void* data;             /* in */
    DWORD maxTransfer;      /* out: messages 3 and 7 */
    HANDLE event;           /* the library's: made by open, closed by close */
    DWORD timeoutMs;        /* in */
    WORD targetCount;       /* out: messages 3 and 7 */
    WORD message;           /* in: SCSI_MSG_* */
    BYTE polling;           /* in: nonzero polls for completion */
    BYTE special;           /* out: messages 3 and 7 */
} SCSI_BLOCK;
#pragma pack(pop)

VLS_SIZE_CHECK(SCSI_BLOCK, 78);
VLS_OFFSET_CHECK(SCSI_BLOCK, adapterCount, 0);
VLS_OFFSET_CHECK(SCSI_BLOCK, adapter, 2);
VLS_OFFSET_CHECK(SCSI_BLOCK, target, 4);
VLS_OFFSET_CHECK(SCSI_BLOCK, lun, 6);
VLS_OFFSET_CHECK(SCSI_BLOCK, direction, 12);
VLS_OFFSET_CHECK(SCSI_BLOCK, cdb, 14);
VLS_OFFSET_CHECK(SCSI_BLOCK, cdbLength, 30);
VLS_OFFSET_CHECK(SCSI_BLOCK, sense, 32);
VLS_OFFSET_CHECK(SCSI_BLOCK, dataLength, 52);
VLS_OFFSET_CHECK(SCSI_BLOCK, data, 56);
VLS_OFFSET_CHECK(SCSI_BLOCK, maxTransfer, 60);
VLS_OFFSET_CHECK(SCSI_BLOCK, event, 64);
VLS_OFFSET_CHECK(SCSI_BLOCK, timeoutMs, 68);
VLS_OFFSET_CHECK(SCSI_BLOCK, targetCount, 72);
VLS_OFFSET_CHECK(SCSI_BLOCK, message, 74);
VLS_OFFSET_CHECK(SCSI_BLOCK, polling, 76);
VLS_OFFSET_CHECK(SCSI_BLOCK, special, 77);

#ifdef __cplusplus
extern "C" {
#endif

/* 0, SCSI_RESULT_SENSE, or an error word of module 32 */
int VLSAPI scsi_Entry(SCSI_BLOCK* block);

#ifdef __cplusplus
}
#endif

#endif
