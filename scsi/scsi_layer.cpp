/* The ASPI layer: loaded at run time, its two entries bound by name. */
#include "scsi_state.h"

namespace {

struct AspiLayer {
    HMODULE module = nullptr;
    ASPI_SUPPORT_INFO_FN supportInfo = nullptr;
    ASPI_SEND_COMMAND_FN send = nullptr;
};

AspiLayer g_layer;

/* Requests let go of while still pending; a full table keeps the rest for
 * the process's life. */
/* A small lock for the two tables; held only for a walk of 64 slots. */
class TableLock {
public:
    void lock()
    {
        while (InterlockedExchange(&held_, 1) != 0)
            Sleep(0);
    }
    void unlock() { InterlockedExchange(&held_, 0); }

private:
    volatile LONG held_ = 0;
};

struct Held {
    TableLock& l;
    explicit Held(TableLock& lock) : l(lock) { l.lock(); }
    ~Held() { l.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

constexpr int kParked = 64;
void* g_parked[kParked];
TableLock g_parkLock;

BYTE status_now(const void* srb)
{
    return static_cast<const volatile SRB_Header*>(srb)->SRB_Status;
}

/* Frees parked requests the layer has finished with (all of them once it
 * is gone); called with the lock held. */
void sweep_parked(bool all)
{
    for (void*& p : g_parked)
        if (p && (all || status_now(p) != SS_PENDING)) {
            HeapFree(GetProcessHeap(), 0, p);
            p = nullptr;
        }
}

constexpr int kEvents = 64;
HANDLE g_events[kEvents];
TableLock g_eventLock;

} // namespace

void* scsi_request_alloc(size_t size)
{
    {
        Held held(g_parkLock);
        sweep_parked(false);
    }
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void scsi_request_free(void* srb)
{
    if (!srb)
        return;
    if (status_now(srb) != SS_PENDING) {
        HeapFree(GetProcessHeap(), 0, srb);
        return;
    }
    Held held(g_parkLock);
    for (void*& p : g_parked)
        if (!p) {
            p = srb;
            break;
        }
}

bool scsi_event_is_ours(HANDLE event)
{
    if (!event)
        return false;
    Held held(g_eventLock);
    bool found = false;
    for (HANDLE e : g_events)
        found = found || e == event;
    return found;
}

HANDLE scsi_event_create()
{
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!e)
        return nullptr;
    Held held(g_eventLock);
    for (HANDLE& slot : g_events)
        if (!slot) {
            slot = e;
            break;
        }
    return e;
}

void scsi_event_close(HANDLE event)
{
    {
        Held held(g_eventLock);
        for (HANDLE& slot : g_events)
            if (slot == event)
                slot = nullptr;
    }
    CloseHandle(event);
}

ScsiResult scsi_layer_load()
{
    if (g_layer.module)
        return SCSI_OK;
    HMODULE m = LoadLibraryA(ASPI_DLL_NAME);
    if (!m)
        return SCSI_R_NO_LAYER;
    auto info = reinterpret_cast<ASPI_SUPPORT_INFO_FN>(reinterpret_cast<void*>(GetProcAddress(m, ASPI_SUPPORT_INFO_NAME)));
    auto send = reinterpret_cast<ASPI_SEND_COMMAND_FN>(reinterpret_cast<void*>(GetProcAddress(m, ASPI_SEND_COMMAND_NAME)));
    if (!info || !send) {
        FreeLibrary(m);
        return SCSI_R_NO_LAYER;
    }
    g_layer = {m, info, send};
    return SCSI_OK;
}

void scsi_layer_unload()
{
    if (g_layer.module)
        FreeLibrary(g_layer.module);
    g_layer = {};
    /* nothing is left to finish a parked request */
    Held held(g_parkLock);
    sweep_parked(true);
}

bool scsi_layer_loaded() { return g_layer.module != nullptr; }

DWORD scsi_support_info() { return g_layer.supportInfo ? g_layer.supportInfo() : 0; }

BYTE scsi_send(void* srb)
{
    return g_layer.send ? static_cast<BYTE>(g_layer.send(srb)) : BYTE{SS_NO_DEVICE};
}

BYTE scsi_wait_done(const void* srb, DWORD limitMs)
{
    /* the layer completes the request from its own thread */
    const DWORD start = GetTickCount();
    BYTE status;
    while ((status = status_now(srb)) == SS_PENDING && GetTickCount() - start <= limitMs)
        YieldProcessor();
    return status;
}

BYTE scsi_send_wait(void* srb, DWORD limitMs)
{
    /* a request the layer did not take (or no layer) never turns pending */
    const BYTE sent = scsi_send(srb);
    return sent == SS_PENDING ? scsi_wait_done(srb, limitMs) : sent;
}

ScsiResult scsi_map_status(BYTE status)
{
    switch (status) {
    case SS_COMP:
        return SCSI_OK;
    case SS_NO_DEVICE:
        return SCSI_R_NO_DEVICE;
    case SS_INVALID_SRB:
        return SCSI_R_INVALID;
    case SS_ASPI_IS_BUSY:
        return SCSI_R_BUSY;
    case SS_BUFFER_TO_BIG:
        return SCSI_R_BUFFER_TOO_BIG;
    default:
        return SCSI_R_OTHER_STATUS;
    }
}
