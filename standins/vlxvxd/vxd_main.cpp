/* Library entry, the shared mapping and its mutex, the log and faults. */
#include <cstring>

#include "vxd_shared.h"

namespace vxd {

namespace {

constexpr char kMappingName[] = "VLXVXD_Emulator_State";
constexpr char kMutexName[] = "VLXVXD_Emulator_Mutex";

// These three belong to the process. The Shared block behind g_shared is one named mapping that
// all attached processes see, so it may only be touched while a Lock is held.
HANDLE g_mapping = nullptr;
HANDLE g_mutex = nullptr;
Shared* g_shared = nullptr;

constexpr DWORD kDefaults[][2] = {
    {VLXEMU_OPT_CALIBRATED, 0},  {VLXEMU_OPT_LOAD_DELAY, 200}, {VLXEMU_OPT_CALIB_TIME, 1200},
    {VLXEMU_OPT_CHUNK_A, 1024},  {VLXEMU_OPT_CHUNK_C, 16384},  {VLXEMU_OPT_SCANNER_PORT, 1},
    {VLXEMU_OPT_FLAGS1, 1},      {VLXEMU_OPT_FLAGS2, 0},       {VLXEMU_OPT_FLAGS3, 0},
    {VLXEMU_OPT_BASE1, 0x378},   {VLXEMU_OPT_BASE2, 0x278},    {VLXEMU_OPT_BASE3, 0},
    {VLXEMU_OPT_KEEP_SHEETS, 0},
};

// Each step needs the one before it, and a failure returns at once with the earlier handles still
// set. The caller must then run detach().
bool attach()
{
    g_mutex = CreateMutexA(nullptr, FALSE, kMutexName);
    if (!g_mutex)
        return false;
    g_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared), kMappingName);
    if (!g_mapping)
        return false;
    g_shared = static_cast<Shared*>(MapViewOfFile(g_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared)));
    if (!g_shared)
        return false;
    // The magic test and power_on() must be one step under the mutex. Otherwise two processes
    // starting together could both initialise, and the second would wipe state the first already
    // uses.
    Lock lock;
    if (g_shared->magic != kMagic)
        power_on(g_shared);
    return true;
}

void detach()
{
    if (g_shared)
        UnmapViewOfFile(g_shared);
    if (g_mapping)
        CloseHandle(g_mapping);
    if (g_mutex)
        CloseHandle(g_mutex);
    g_shared = nullptr;
    g_mapping = g_mutex = nullptr;
}

// A zero opcode or sub in the fault is a wildcard. A fault with opcode 0xF3 and sub 0 hits both
// 0xF3/0x20 and 0xF3/0x21.
bool matches(const VLXEMU_FAULT& f, DWORD opcode, DWORD sub)
{
    /* "Any command" leaves the request for sense alone, so that a refusal
     * can still be explained. */
    if (f.opcode == 0 && opcode == 0xFF && f.kind <= VLXEMU_FAULT_LOST)
        return false;
    return (f.opcode == 0 || f.opcode == opcode) && (f.sub == 0 || f.sub == sub);
}

} // namespace

Shared* shared() { return g_shared; }

Lock::Lock() { WaitForSingleObject(g_mutex, INFINITE); }
Lock::~Lock() { ReleaseMutex(g_mutex); }

DWORD now_ms() { return GetTickCount(); }

DWORD option(const Shared* s, DWORD id) { return id < kMaxOptions ? s->options[id] : 0; }

void power_on(Shared* s)
{
    // The old count has to be read before the memset wipes it. A block without the magic starts at
    // 1.
    DWORD generation = s->magic == kMagic ? s->powerOn + 1 : 1;
    // Clears only what is laid out before `log`, so the log outlives a power-on. A new field of
    // Shared is reset or kept according to which side of `log` it stands on.
    std::memset(s, 0, offsetof(Shared, log));
    s->magic = kMagic;
    s->powerOn = generation;
    for (const auto& d : kDefaults)
        s->options[d[0]] = d[1];
    s->calibrated = s->options[VLXEMU_OPT_CALIBRATED];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            s->gamma[c][i] = BYTE(i);
    /* Power-on window: 300 dpi colour over the largest area. */
    Window& w = s->window;
    w.baseX = w.baseY = w.resX = w.resY = 300;
    w.width = kMaxWidth300;
    w.length = kMaxLength300;
    w.bytes[0] = 8;
    w.bytes[1] = 8;
    w.bytes[2] = 1;
    w.bytes[4] = 128;
    w.bytes[8] = 1;
    w.pixels = kMaxWidth300;
    w.lines = kMaxLength300;
    w.bytesPerLine = 3 * kMaxWidth300;
    // No page has this many lines, so the value means that no jam is due.
    s->jamLine = ~0u;
}

// Total counts run on and are reduced only when indexing. With paramTotal two short of a multiple
// of kParamRing, ten bytes fill the last two places and then the first eight.
void log_entry(Shared* s, const VLXEMU_LOG_ENTRY& e, const BYTE* params, DWORD paramLength)
{
    const DWORD at = s->logTotal % kLogCapacity;
    VLXEMU_LOG_ENTRY& slot = s->log[at];
    slot = e;
    slot.pid = GetCurrentProcessId();
    slot.tick = now_ms();
    if (!params || paramLength > kParamRing)
        paramLength = 0;
    s->logParams[at] = LogParams{s->paramTotal, paramLength, BYTE(e.kind == VLXEMU_LOG_COMMAND), {}};
    for (DWORD i = 0; i < paramLength; ++i)
        s->paramRing[(s->paramTotal + i) % kParamRing] = params[i];
    s->paramTotal += paramLength;
    ++s->logTotal;
}

// Skip is used up before count. With skip 2 and count 1 the third match fires and the fourth
// passes; count 0 acts as 1 and 0xFFFFFFFF has no limit. A skipped slot does not end the search,
// so a later slot may fire on the same call.
const VLXEMU_FAULT* take_fault(Shared* s, DWORD kind, DWORD opcode, DWORD sub)
{
    for (FaultSlot& slot : s->faults) {
        if (!slot.used || slot.fault.kind != kind || !matches(slot.fault, opcode, sub))
            continue;
        if (slot.seen < slot.fault.skip) {
            ++slot.seen;
            continue;
        }
        DWORD count = slot.fault.count ? slot.fault.count : 1;
        if (count != 0xFFFFFFFFu && slot.fired >= count)
            continue;
        ++slot.fired;
        return &slot.fault;
    }
    return nullptr;
}

// Uses nothing up and ignores opcode, skip and count, which suits a lasting condition rather than
// a single event.
bool fault_present(const Shared* s, DWORD kind)
{
    for (const FaultSlot& slot : s->faults)
        if (slot.used && slot.fault.kind == kind)
            return true;
    return false;
}

} // namespace vxd

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        if (!vxd::attach()) {
            // Frees what a half-finished attach left. detach() nulls what it closes, so a further
            // detach call does no harm.
            vxd::detach();
            return FALSE;
        }
        return TRUE;
    case DLL_PROCESS_DETACH:
        vxd::detach();
        return TRUE;
    default:
        return TRUE;
    }
}
