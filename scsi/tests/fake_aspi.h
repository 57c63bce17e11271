// A scripted stand-in for the ASPI layer: the script and the log of what
// it was sent live in a named mapping of the test process, so they outlive
// the library's loads and unloads of the stand-in.
#ifndef FAKE_ASPI_H
#define FAKE_ASPI_H

#include <windows.h>

#include <cstdio>

#include "aspi.h"

enum FakeExecMode : BYTE {
    FAKE_AT_ONCE = 0,  // complete inside the send
    FAKE_LATER = 1,    // pending; completed by a thread after delayMs
    FAKE_NEVER = 2,    // pending until aborted
};

#pragma pack(push, 1)
struct FakeAspiScript {
    DWORD supportInfo;
    BYTE inquiryStatus;
    char identifier[16];
    BYTE targets;
    DWORD maxTransfer;
    BYTE execMode;
    BYTE execStatus;
    BYTE execHaStat;
    BYTE sense[16];
    DWORD delayMs;
    BYTE dataFill;
    BYTE resetSend;   // what the send of a reset answers (SS_PENDING: later)
    BYTE resetStatus; // final status of a pending reset
    BYTE resetHaStat;
    BYTE abortIgnored; // the abort stays pending and leaves its victim alone
};

struct FakeAspiLog {
    LONG loads, unloads;
    LONG supportCalls;
    LONG sends[5]; // by request code
    SRB_HAInquiry inquiry;
    SRB_ExecSCSICmd exec;
    SRB_BusDeviceReset reset;
    SRB_Abort abort;
    void* execAddress;
    void* lastAddress; // of any request
};

struct FakeAspiShared {
    FakeAspiScript script;
    FakeAspiLog log;
};
#pragma pack(pop)

inline void fake_aspi_mapping_name(char (&name)[64], DWORD pid)
{
    std::snprintf(name, sizeof name, "FakeAspi_%lu", static_cast<unsigned long>(pid));
}

#endif
