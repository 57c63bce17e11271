// The stand-in ASPI layer (loaded as WNASPI32.DLL from a test folder).
#include "fake_aspi.h"

#include <cstring>

namespace {

// Answers ASPI requests from a script and logs them, both kept in a mapping shared with the test.
// The attach maps it by process id, and SendASPI32Command then hands each request to the function
// for its code. A command is finished inside the send, by a thread after a delay, or stays pending
// until an abort; the script can leave the other kinds of request pending too.
HANDLE g_map;
FakeAspiShared* g_shared;

FakeAspiShared& shared() { return *g_shared; }

// Carries one delayed completion to its thread, which deletes it.
struct Later {
    SRB_ExecSCSICmd* srb;
    DWORD delayMs;
};

void finish_exec(SRB_ExecSCSICmd* srb)
{
    const FakeAspiScript& s = shared().script;
    if (s.execStatus == SS_COMP && (srb->SRB_Flags & SRB_DIR_IN) && srb->SRB_BufPointer)
        std::memset(srb->SRB_BufPointer, s.dataFill, srb->SRB_BufLen);
    if (s.execStatus == SS_ERR)
        std::memcpy(srb->SenseArea, s.sense, sizeof srb->SenseArea);
    srb->SRB_HaStat = s.execHaStat;
    // The status goes last: a polling caller reads data and sense as soon as it leaves pending.
    MemoryBarrier();
    srb->SRB_Status = s.execStatus;
    if ((srb->SRB_Flags & SRB_EVENT_NOTIFY) && srb->SRB_PostProc)
        SetEvent(srb->SRB_PostProc);
}

DWORD WINAPI later_thread(void* p)
{
    Later* l = static_cast<Later*>(p);
    Sleep(l->delayMs);
    finish_exec(l->srb);
    delete l;
    return 0;
}

DWORD exec(SRB_ExecSCSICmd* srb)
{
    FakeAspiShared& sh = shared();
    std::memcpy(&sh.log.exec, srb, sizeof *srb);
    // The abort recognises its victim by this address.
    sh.log.execAddress = srb;
    switch (sh.script.execMode) {
    case FAKE_AT_ONCE:
        finish_exec(srb);
        return srb->SRB_Status;
    case FAKE_LATER: {
        // Stored before the thread starts; stored later, it could overwrite the thread's final
        // status.
        srb->SRB_Status = SS_PENDING;
        HANDLE t = CreateThread(nullptr, 0, later_thread, new Later{srb, sh.script.delayMs}, 0, nullptr);
        CloseHandle(t);
        return SS_PENDING;
    }
    default:
        srb->SRB_Status = SS_PENDING;
        return SS_PENDING;
    }
}

DWORD inquiry(SRB_HAInquiry* srb)
{
    const FakeAspiScript& s = shared().script;
    if (s.inquiryStatus == SS_PENDING) { // never answered
        srb->SRB_Status = SS_PENDING;
        return SS_PENDING;
    }
    // An inquiry left pending has returned above and is not logged here.
    std::memcpy(&shared().log.inquiry, srb, sizeof *srb);
    if (s.inquiryStatus == SS_COMP) {
        srb->HA_Count = static_cast<BYTE>(s.supportInfo);
        std::memcpy(srb->HA_Identifier, s.identifier, sizeof srb->HA_Identifier);
        srb->HA_Unique[3] = s.targets;
        std::memcpy(&srb->HA_Unique[4], &s.maxTransfer, 4);
    }
    srb->SRB_Status = s.inquiryStatus;
    return srb->SRB_Status;
}

DWORD reset(SRB_BusDeviceReset* srb)
{
    const FakeAspiScript& s = shared().script;
    std::memcpy(&shared().log.reset, srb, sizeof *srb);
    srb->SRB_HaStat = s.resetHaStat;
    // With a final resetStatus the caller's wait ends at its first look; with SS_PENDING there it
    // runs to its limit.
    if (s.resetSend == SS_PENDING) {
        srb->SRB_Status = s.resetStatus; // done by the time anyone looks
        return SS_PENDING;
    }
    srb->SRB_Status = s.resetSend;
    return s.resetSend;
}

DWORD abort_srb(SRB_Abort* srb)
{
    std::memcpy(&shared().log.abort, srb, sizeof *srb);
    if (shared().script.abortIgnored) {
        srb->SRB_Status = SS_PENDING;
        return SS_PENDING;
    }
    auto* victim = static_cast<SRB_ExecSCSICmd*>(srb->SRB_ToAbort);
    // Only the command sent last can be aborted, and only while pending; the abort itself
    // completes either way.
    if (victim && victim == shared().log.execAddress && victim->SRB_Status == SS_PENDING)
        victim->SRB_Status = SS_ABORTED;
    srb->SRB_Status = SS_COMP;
    return SS_COMP;
}

} // namespace

extern "C" DWORD __cdecl GetASPI32SupportInfo(void)
{
    ++shared().log.supportCalls;
    return shared().script.supportInfo;
}

extern "C" DWORD __cdecl SendASPI32Command(void* p)
{
    auto* h = static_cast<SRB_Header*>(p);
    // The log has five slots, for codes 0 to 4.
    if (h->SRB_Cmd < 5)
        ++shared().log.sends[h->SRB_Cmd];
    shared().log.lastAddress = p;
    switch (h->SRB_Cmd) {
    case SC_HA_INQUIRY:
        return inquiry(static_cast<SRB_HAInquiry*>(p));
    case SC_EXEC_SCSI_CMD:
        return exec(static_cast<SRB_ExecSCSICmd*>(p));
    case SC_ABORT_SRB:
        return abort_srb(static_cast<SRB_Abort*>(p));
    case SC_RESET_DEV:
        return reset(static_cast<SRB_BusDeviceReset*>(p));
    default:
        h->SRB_Status = SS_INVALID_SRB;
        return SS_INVALID_SRB;
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        char name[64];
        fake_aspi_mapping_name(name, GetCurrentProcessId());
        // The test has made a mapping of this name already, so the call opens that one, script and
        // log included.
        g_map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FakeAspiShared), name);
        if (!g_map)
            return FALSE;
        g_shared = static_cast<FakeAspiShared*>(MapViewOfFile(g_map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!g_shared)
            return FALSE;
        ++g_shared->log.loads;
    } else if (reason == DLL_PROCESS_DETACH && g_shared) {
        ++g_shared->log.unloads;
        UnmapViewOfFile(g_shared);
        CloseHandle(g_map);
    }
    return TRUE;
}
