/* Exports: the driver's three steps, and the control calls of tests. */
#include <cstring>
#include <new>

#include "vxd_shared.h"

using namespace vxd;

namespace {

/* What VxdOpen hands out: a token checked on every request. */
struct OpenHandle {
    DWORD magic;
};
constexpr DWORD kHandleMagic = 0x4E504F56; /* "VOPN" */

bool valid(HANDLE h)
{
    auto* p = static_cast<OpenHandle*>(h);
    return p && !IsBadReadPtr(p, sizeof *p) && p->magic == kHandleMagic;
}

} // namespace

extern "C" {

// Fails when shared() gives nothing, so an open handle means the shared state was there. The
// handle holds just its token, and VxdRequest hands none of it to port_request.
HANDLE VLSAPI VxdOpen(void)
{
    if (!shared())
        return nullptr;
    return new (std::nothrow) OpenHandle{kHandleMagic};
}

BOOL VLSAPI VxdRequest(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned)
{
    if (!valid(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return port_request(code, in, inSize, out, outSize, returned);
}

BOOL VLSAPI VxdClose(HANDLE h)
{
    if (!valid(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* p = static_cast<OpenHandle*>(h);
    p->magic = 0;
    delete p;
    return TRUE;
}

void VLSAPI VxdEmuReset(void)
{
    Lock lock;
    power_on(shared());
}

BOOL VLSAPI VxdEmuSetTray(const char* folder)
{
    Lock lock;
    Shared* s = shared();
    // The terminator has to fit as well; a folder name that is too long leaves the old tray in
    // place.
    if (folder && std::strlen(folder) >= sizeof s->tray)
        return FALSE;
    std::strcpy(s->tray, folder ? folder : "");
    /* A new tray: whatever sheet waited at the sensor belongs to the old one. */
    if (s->sheetState == SHEET_AT_SENSOR || (s->sheetState == SHEET_IN_POSITION && !s->pageActive)) {
        // A sheet whose page is already active stays, so changing the tray does not break off a
        // scan.
        s->sheetState = SHEET_NONE;
        s->sheet[0] = '\0';
    }
    return TRUE;
}

BOOL VLSAPI VxdEmuSetOption(DWORD id, DWORD value)
{
    if (id == 0 || id >= kMaxOptions)
        return FALSE;
    Lock lock;
    Shared* s = shared();
    s->options[id] = value;
    // This option also lives in the scanner's state, so both are written; the option keeps the raw
    // value, the state 0 or 1.
    if (id == VLXEMU_OPT_CALIBRATED)
        s->calibrated = value ? 1 : 0;
    return TRUE;
}

DWORD VLSAPI VxdEmuGetOption(DWORD id)
{
    Lock lock;
    return option(shared(), id);
}

BOOL VLSAPI VxdEmuAddFault(const VLXEMU_FAULT* fault)
{
    if (!fault || fault->kind < VLXEMU_FAULT_BUSY || fault->kind > VLXEMU_FAULT_END_COUNT)
        return FALSE;
    Lock lock;
    // The first free slot is taken; with none free the call returns FALSE and the fault is not
    // stored.
    for (FaultSlot& slot : shared()->faults) {
        if (!slot.used) {
            slot = FaultSlot{*fault, 0, 0, 1};
            return TRUE;
        }
    }
    return FALSE;
}

void VLSAPI VxdEmuClearFaults(void)
{
    Lock lock;
    for (FaultSlot& slot : shared()->faults)
        slot = FaultSlot{};
}

DWORD VLSAPI VxdEmuGetLogCount(void)
{
    Lock lock;
    // Counts entries since the last clear, including ones the ring has since overwritten.
    return shared()->logTotal;
}

DWORD VLSAPI VxdEmuGetLog(DWORD first, VLXEMU_LOG_ENTRY* out, DWORD max)
{
    if (!out)
        return 0;
    Lock lock;
    const Shared* s = shared();
    // The log is a ring: were kLogCapacity 1000, a total of 1005 would leave entries 5 to 1004,
    // with entry 1003 in slot 3. An earlier first is moved up to the oldest without notice, so
    // out[0] may be a later entry than asked for.
    DWORD oldest = s->logTotal > kLogCapacity ? s->logTotal - kLogCapacity : 0;
    if (first < oldest)
        first = oldest;
    DWORD n = 0;
    for (DWORD i = first; i < s->logTotal && n < max; ++i, ++n)
        out[n] = s->log[i % kLogCapacity];
    return n;
}

BOOL VLSAPI VxdEmuGetLogParams(DWORD index, VLXEMU_PARAMS* info, BYTE* out, DWORD max, DWORD* copied)
{
    if (copied)
        *copied = 0;
    if (!info)
        return FALSE;
    *info = VLXEMU_PARAMS{};
    Lock lock;
    const Shared* s = shared();
    const DWORD oldest = s->logTotal > kLogCapacity ? s->logTotal - kLogCapacity : 0;
    if (index < oldest || index >= s->logTotal)
        return FALSE;
    const LogParams& p = s->logParams[index % kLogCapacity];
    if (!p.command)
        return FALSE;
    // The length is reported even when the bytes are gone. pos and paramTotal are running counts:
    // a block at 100 survives until paramTotal passes 100 + kParamRing, and after that the call
    // still returns TRUE, with kept at 0.
    info->length = p.length;
    /* Newer bytes may have taken the ring's room since. */
    if (p.length == 0 || s->paramTotal - p.pos > kParamRing)
        return TRUE;
    info->kept = p.length;
    BYTE sum = 0;
    // The sum covers the whole block whatever max is, and wraps at 256: 0x0A and 0xF6 add up to 0.
    for (DWORD i = 0; i < p.length; ++i)
        sum = BYTE(sum + s->paramRing[(p.pos + i) % kParamRing]);
    info->checksum = s->paramRing[(p.pos + p.length - 1) % kParamRing];
    info->sumsToZero = sum == 0 ? 1 : 0;
    const DWORD n = out ? (max < p.length ? max : p.length) : 0;
    for (DWORD i = 0; i < n; ++i)
        out[i] = s->paramRing[(p.pos + i) % kParamRing];
    if (copied)
        *copied = n;
    return TRUE;
}

void VLSAPI VxdEmuClearLog(void)
{
    Lock lock;
    // Numbering restarts at 0. The old entries stay in memory but out of reach, as reads stop at
    // logTotal.
    shared()->logTotal = 0;
}

BOOL VLSAPI VxdEmuGetState(VLXEMU_STATE* out)
{
    if (!out)
        return FALSE;
    Lock lock;
    Shared* s = shared();
    // Has to precede the copying below, which would otherwise show the paper state of an earlier
    // call.
    scanner_update_paper(s);
    VLXEMU_STATE st{};
    st.poweredOn = s->powerOn;
    st.calibrated = s->calibrated;
    st.sheetState = s->sheetState;
    st.pageActive = s->pageActive;
    st.linesSent = s->sent;
    st.pageLines = s->pageLines;
    st.sheetLines = s->sheetLines;
    st.bytesPerLine = s->window.bytesPerLine;
    st.sheetsFed = s->sheetsFed;
    st.commands = s->commands;
    std::memcpy(st.sheet, s->sheet, sizeof st.sheet);
    *out = st;
    return TRUE;
}

} // extern "C"
