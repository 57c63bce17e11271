/* Exports of the parallel-port manager (Vlxpmg.dll), imported by name. */
#ifndef VLXPMG_H
#define VLXPMG_H

#include "vls_base.h"

/* Transfer mode words of an open port (0 = closed). */
#define VLX_MODE_CLOSED 0x0000
#define VLX_MODE_A 0xA000
#define VLX_MODE_C 0xC000

/* OpenPort's mode argument. */
#define VLX_OPEN_PROBE 0
#define VLX_OPEN_FORCE_A 1 /* mode A for this and every later open */

/* GetVrnIOMode answers. */
#define VLX_IOMODE_CLOSED 0
#define VLX_IOMODE_A 1
#define VLX_IOMODE_C 2
#define VLX_IOMODE_C_FLAGGED 3 /* mode C on a port whose flag word is non-zero */

/* Success of ReadPort, WritePort and GetDosLptPort. */
#define VLX_OK 1

/* Negative results of OpenPort, ReadPort and WritePort. */
#define VLX_ERR_SETUP (-1)       /* bad port name, no kernel driver, or a required setting missing */
#define VLX_ERR_PORT (-2)        /* port index not 1-3, or port not open */
#define VLX_ERR_ACQUIRE (-3)     /* the driver refused to hand over the port */
#define VLX_ERR_MODE (-4)        /* probe unreadable, leaving mode C or ending a read phase refused */
#define VLX_ERR_NEGOTIATE (-5)   /* mode C not reached in time, or read phase refused (129) */
#define VLX_ERR_FLAG (-6)        /* IFMODE 3 or 5 on an unflagged port, or read phase refused (130) */
#define VLX_ERR_PROBE_WRITE (-7) /* the probe command was not written completely */
#define VLX_ERR_REQUEST (-8)     /* a request to the kernel driver failed */
#define VLX_ERR_TIMEOUT (-10)    /* the driver reported a time-out */

/* Results of the pass-through requests. */
#define VLX_PLOV_DONE 1
#define VLX_PLOV_PAPER 1
#define VLX_PLOV_NO_PAPER 0
#define VLX_PLOV_REFUSED (-1)
#define VLX_PLOV_NO_DRIVER (-2)

/* Ports 1 to 3 are LPT1 to LPT3. */
#define VLX_MAX_PORTS 3

/* The port manager's settings file, read from the Windows directory. */
#define VLX_INI_FILE "vlx.ini"

#ifdef __cplusplus
extern "C" {
#endif

int VLSAPI ClosePort(int port);                                                    /* @1 */
int VLSAPI GetDosLptPort(WORD* lpt1, WORD* lpt2, WORD* lpt3, int value);           /* @2 */
int VLSAPI GetVrnIOMode(int port);                                                 /* @3 */
int VLSAPI Plov_Change(DWORD lptBase);                                             /* @4 */
int VLSAPI Plov_CheckPaper(DWORD lptBase);                                         /* @5 */
int VLSAPI OpenPort(const char* name, int mode);                                   /* @6 */
short VLSAPI ReadPort(int port, void* buffer, DWORD length, DWORD* done);          /* @7 */
int VLSAPI SetPortTimeouts(int port, DWORD readMs, DWORD writeMs);                 /* @8 */
short VLSAPI WritePort(int port, const void* buffer, DWORD length, DWORD* done);   /* @9 */

#ifdef __cplusplus
}
#endif

#endif
