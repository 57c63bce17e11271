/* The port manager's calls used by this library, imported by name. */
#ifndef PLW_PORT_H
#define PLW_PORT_H

#if __has_include(<vlxpmg.h>)
#include <vlxpmg.h>
#else
#include "vls_base.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Declared here only when vlxpmg.h cannot be included; C linkage keeps the names unmangled so that
   they match the imports. */
int VLSAPI OpenPort(const char* name, int mode);
void VLSAPI ClosePort(int port);
/* The block reader accepts a read only when this returns 1 and `done` has reached the requested
   length. */
short VLSAPI ReadPort(int port, void* buffer, DWORD length, DWORD* done);
short VLSAPI WritePort(int port, const void* buffer, DWORD length, DWORD* done);
int VLSAPI SetPortTimeouts(int port, DWORD readMs, DWORD writeMs);
int VLSAPI GetVrnIOMode(int port);
int VLSAPI GetDosLptPort(WORD* lpt1, WORD* lpt2, WORD* lpt3, int value);
int VLSAPI Plov_Change(DWORD lptBase);
int VLSAPI Plov_CheckPaper(DWORD lptBase);
#ifdef __cplusplus
}
#endif
#endif

#endif
