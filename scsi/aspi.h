/* Requests of the ASPI for Win32 interface that this library sends, laid
 * out as the layer reads them (byte-packed). */
#ifndef SCSI_ASPI_H
#define SCSI_ASPI_H

#include "vls_base.h"

/* The library and its two entry points by name, for lookup at run time; the function types at the
   end of the file belong to them. */
#define ASPI_DLL_NAME "WNASPI32.DLL"
#define ASPI_SUPPORT_INFO_NAME "GetASPI32SupportInfo"
#define ASPI_SEND_COMMAND_NAME "SendASPI32Command"

/* request codes */
#define SC_HA_INQUIRY 0x00
#define SC_EXEC_SCSI_CMD 0x02
#define SC_ABORT_SRB 0x03
#define SC_RESET_DEV 0x04

/* request flags */
#define SRB_DIR_IN 0x08
#define SRB_DIR_OUT 0x10
/* With this flag SRB_PostProc carries an event handle, which the layer signals when the request
   ends. */
#define SRB_EVENT_NOTIFY 0x40

/* request status */
#define SS_PENDING 0x00
/* A request that was accepted but is still running keeps this value; any other status means it has
   ended, well or badly. */
#define SS_COMP 0x01
#define SS_ABORTED 0x02
#define SS_ERR 0x04
#define SS_NO_DEVICE 0x82
#define SS_INVALID_SRB 0xE0
#define SS_ASPI_IS_BUSY 0xE5
#define SS_BUFFER_TO_BIG 0xE6

/* The sense area is declared two bytes longer than this, 16 in all, which brings the execute
   request from offset 64 to its full 80 bytes. */
#define ASPI_SENSE_LEN 14

#pragma pack(push, 1)
/* These eight bytes open every request below, so command, status, adapter and flags can be reached
   through this type whichever request it is. */
typedef struct SRB_Header {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
} SRB_Header;

typedef struct SRB_HAInquiry {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE HA_Count;
    BYTE HA_SCSI_ID;
    BYTE HA_ManagerId[16];
    BYTE HA_Identifier[16];
    BYTE HA_Unique[16]; /* 3: targets, 4-7: maximum transfer length */
    WORD HA_Rsvd1;
} SRB_HAInquiry;

/* The layer works on this block in place and writes status and sense data back into it, so the
   block and its data buffer must stay valid until SRB_Status leaves SS_PENDING. */
typedef struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc; /* the event under SRB_EVENT_NOTIFY */
    BYTE SRB_Rsvd2[20];
    BYTE CDBByte[16];
    BYTE SenseArea[ASPI_SENSE_LEN + 2];
} SRB_ExecSCSICmd;

typedef struct SRB_Abort {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    /* Address of the request block sent earlier, which therefore must still exist; the outcome
       shows in that block's own status. */
    void* SRB_ToAbort;
} SRB_Abort;

typedef struct SRB_BusDeviceReset {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    /* Fills offsets 10 to 21, so that the two status bytes and SRB_PostProc fall at 22 and 24 as
       in the execute request. */
    BYTE SRB_Rsvd1[12];
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc;
    BYTE SRB_Rsvd2[36];
} SRB_BusDeviceReset;
#pragma pack(pop)

/* The sizes hold only with four-byte pointers, so these checks also tie the header to 32-bit
   builds. */
VLS_SIZE_CHECK(SRB_Header, 8);
VLS_SIZE_CHECK(SRB_HAInquiry, 60);
VLS_OFFSET_CHECK(SRB_HAInquiry, HA_Count, 8);
VLS_OFFSET_CHECK(SRB_HAInquiry, HA_ManagerId, 10);
VLS_OFFSET_CHECK(SRB_HAInquiry, HA_Identifier, 26);
VLS_OFFSET_CHECK(SRB_HAInquiry, HA_Unique, 42);
VLS_SIZE_CHECK(SRB_ExecSCSICmd, 80);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SRB_Target, 8);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SRB_Lun, 9);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SRB_BufLen, 12);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SRB_BufPointer, 16);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SRB_SenseLen, 20);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SRB_CDBLen, 21);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SRB_HaStat, 22);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SRB_PostProc, 24);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, CDBByte, 48);
VLS_OFFSET_CHECK(SRB_ExecSCSICmd, SenseArea, 64);
VLS_SIZE_CHECK(SRB_Abort, 12);
VLS_OFFSET_CHECK(SRB_Abort, SRB_ToAbort, 8);
VLS_SIZE_CHECK(SRB_BusDeviceReset, 64);
VLS_OFFSET_CHECK(SRB_BusDeviceReset, SRB_Target, 8);
VLS_OFFSET_CHECK(SRB_BusDeviceReset, SRB_HaStat, 22);
VLS_OFFSET_CHECK(SRB_BusDeviceReset, SRB_PostProc, 24);

/* The low byte of the result is the number of adapters and the next byte a status: 0x0101 is one
   adapter with SS_COMP. */
typedef DWORD(__cdecl* ASPI_SUPPORT_INFO_FN)(void);
typedef DWORD(__cdecl* ASPI_SEND_COMMAND_FN)(void* srb);

#endif
