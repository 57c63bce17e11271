/* The port driver's requests: port ownership, the two transfer modes,
 * read phases, configuration and the pass-through device. */
#include <cstring>

#include "vxd_shared.h"

namespace vxd {

namespace {

// A process handle is signalled once the process ends, so a zero wait that times out means it
// still runs. A process that cannot be opened counts as gone, which lets its port be taken over.
bool process_alive(DWORD pid)
{
    if (pid == GetCurrentProcessId())
        return true;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h)
        return false;
    bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

/* Held by another process that still runs. */
bool taken_by_other(const PortState& p)
{
    return p.owner && p.owner != GetCurrentProcessId() && process_alive(p.owner);
}

bool owned(const PortState& p) { return p.owner == GetCurrentProcessId(); }

// Ports count from 1, and the three base options must have consecutive ids. With the defaults port
// 2 gives 0x278 and port 3 gives 0, meaning no port.
DWORD base_of(const Shared* s, DWORD port) { return option(s, VLXEMU_OPT_BASE1 + port - 1); }

bool scanner_on(const Shared* s, DWORD port) { return option(s, VLXEMU_OPT_SCANNER_PORT) == port; }

// Two kinds of failure are kept apart. With `ok` false the request itself fails with `error`; with
// `ok` true the request succeeds and `status` carries the driver's answer, even when that is a
// refusal or a time-out.
struct Result {
    bool ok = true;
    DWORD error = 0;
    DWORD status = VLX_STATUS_DONE;
    DWORD moved = 0;
};

Result fail(DWORD error)
{
    Result r;
    r.ok = false;
    r.error = error;
    return r;
}

Result status(DWORD st)
{
    Result r;
    r.status = st;
    return r;
}

/* Moves answer bytes to the host; no bytes yet is a time-out. */
Result do_read(Shared* s, DWORD port, BYTE* data, DWORD count, bool modeC)
{
    Result r;
    if (!scanner_on(s, port))
        return status(VLX_STATUS_TIMEOUT);
    if (modeC && fault_present(s, VLXEMU_FAULT_NO_MODE_C)) {
        /* Nobody drives the lines in mode C: the host reads zeros. */
        DWORD n = count < option(s, VLXEMU_OPT_CHUNK_C) ? count : option(s, VLXEMU_OPT_CHUNK_C);
        std::memset(data, 0, n);
        r.moved = n;
        return r;
    }
    // A transfer moves at most one chunk, and the host must ask again for the rest. With 20000
    // bytes waiting and a chunk of 16384, the first read gives 16384 and the next 3616. A chunk of
    // 0 is raised to 1 so that transfers still advance.
    DWORD chunk = option(s, modeC ? VLXEMU_OPT_CHUNK_C : VLXEMU_OPT_CHUNK_A);
    if (chunk == 0)
        chunk = 1;
    DWORD avail = s->outLen - s->outPos;
    DWORD n = count < avail ? count : avail;
    if (n > chunk)
        n = chunk;
    if (n == 0)
        return status(VLX_STATUS_TIMEOUT);
    std::memcpy(data, s->out + s->outPos, n);
    s->outPos += n;
    // Both positions go back to zero once the answer is drained, so the next read finds nothing
    // and times out.
    if (s->outPos == s->outLen)
        s->outPos = s->outLen = 0;
    r.moved = n;
    // This fault changes only the reported count; the bytes copied stay the same.
    if (const VLXEMU_FAULT* f = take_fault(s, VLXEMU_FAULT_OVERCOUNT, 0, 0))
        r.moved += f->line;
    return r;
}

Result do_write(Shared* s, DWORD port, const BYTE* data, DWORD count, bool modeC)
{
    if (!scanner_on(s, port) || s->hung)
        return status(VLX_STATUS_TIMEOUT);
    DWORD chunk = option(s, modeC ? VLXEMU_OPT_CHUNK_C : VLXEMU_OPT_CHUNK_A);
    if (chunk == 0)
        chunk = 1;
    DWORD n = count < chunk ? count : chunk;
    if (modeC && fault_present(s, VLXEMU_FAULT_NO_MODE_C)) {
        Result r;
        r.moved = n; /* the bytes go nowhere */
        return r;
    }
    // Commands completed by these bytes run inside this call, so their answers are already queued
    // when the write returns.
    scanner_receive(s, data, n);
    Result r;
    r.moved = n;
    return r;
}

Result port_code(Shared* s, DWORD code, VLX_PORT_REQUEST* in)
{
    DWORD port = in->port;
    if (port < 1 || port > VLX_MAX_PORTS)
        return fail(ERROR_INVALID_PARAMETER);
    // Indexed by the port number itself, not the number less one.
    PortState& p = s->ports[port];
    if (p.lost) {
        /* Giving the port up is what brings the link back. */
        if (code == VLX_IOCTL_RELEASE || code == VLX_IOCTL_CLOSE_PORT) {
            p.lost = 0;
            p.owner = 0;
            p.modeC = p.reverse = 0;
            scanner_reset_interface(s);
        }
        // Even the release that restores the link gets this error. The request after it is the
        // first to see the port working, and it must acquire the port again.
        return fail(ERROR_NOT_READY);
    }
    bool present = base_of(s, port) != 0;
    switch (code) {
    case VLX_IOCTL_RESET:
    case VLX_IOCTL_TERMINATE:
        // Ownership is not needed here; it is enough that no other running process holds the port.
        if (taken_by_other(p))
            return status(VLX_STATUS_PORT_TAKEN);
        p.modeC = 0;
        p.reverse = 0;
        if (scanner_on(s, port)) {
            scanner_reset_interface(s);
            if (code == VLX_IOCTL_RESET)
                s->hung = 0; /* the init pulse wakes a hung scanner */
        }
        return status(VLX_STATUS_DONE);
    case VLX_IOCTL_ACQUIRE:
    case VLX_IOCTL_ACQUIRE_MACHINE:
        // The fault is tested last, so an attempt that fails for a missing or taken port does not
        // use it up. A dead process's claim is simply overwritten, and acquiring twice from one
        // process succeeds.
        if (!present || taken_by_other(p) || take_fault(s, VLXEMU_FAULT_ACQUIRE, 0, 0))
            return status(VLX_STATUS_PORT_TAKEN);
        p.owner = GetCurrentProcessId();
        return status(VLX_STATUS_DONE);
    case VLX_IOCTL_RELEASE:
        // Also clears a claim left by a process that has ended. If another running process holds
        // the port nothing changes, yet the answer is still done.
        if (owned(p) || !taken_by_other(p)) {
            p.owner = 0;
            p.modeC = p.reverse = 0;
        }
        return status(VLX_STATUS_DONE);
    case VLX_IOCTL_CLOSE_PORT:
        return status(VLX_STATUS_DONE);
    default:
        break;
    }
    // From here on the caller must hold the port. An unknown code therefore gets "port taken" from
    // a stranger and ERROR_INVALID_FUNCTION from the owner.
    if (!owned(p))
        return status(VLX_STATUS_PORT_TAKEN);
    BYTE* data = reinterpret_cast<BYTE*>(UINT_PTR(in->data));
    switch (code) {
    case VLX_IOCTL_SETUP:
        return status(VLX_STATUS_DONE);
    case VLX_IOCTL_NEGOTIATE:
        if (take_fault(s, VLXEMU_FAULT_NOT_READY, 0, 0))
            return status(VLX_STATUS_NOT_NEGOTIATED);
        // Mode C lasts until a reset, terminate or release clears it; no request here steps back
        // to the other mode by itself.
        p.modeC = 1;
        p.reverse = 0;
        return status(VLX_STATUS_DONE);
    case VLX_IOCTL_BEGIN_REVERSE:
        if (p.modeC)
            return status(VLX_STATUS_NOT_NEGOTIATED);
        p.reverse = 1;
        return status(VLX_STATUS_DONE);
    case VLX_IOCTL_END_REVERSE:
        if (!p.reverse)
            return status(VLX_STATUS_NOT_NEGOTIATED);
        p.reverse = 0;
        return status(VLX_STATUS_DONE);
    case VLX_IOCTL_READ:
    case VLX_IOCTL_READ_MODE_C: {
        bool modeC = code == VLX_IOCTL_READ_MODE_C;
        // The request must fit the mode in force. Outside mode C a read also needs BEGIN_REVERSE
        // first, while mode C reads need no phase change.
        if (modeC != bool(p.modeC) || (!modeC && !p.reverse))
            return status(VLX_STATUS_NOT_NEGOTIATED);
        if (!data && in->count)
            return fail(ERROR_INVALID_PARAMETER);
        return do_read(s, port, data, in->count, modeC);
    }
    case VLX_IOCTL_WRITE:
    case VLX_IOCTL_WRITE_MODE_C: {
        bool modeC = code == VLX_IOCTL_WRITE_MODE_C;
        // The mirror of the read rule: the mode must match and the line must not be reversed, so
        // END_REVERSE has to come before the next write.
        if (modeC != bool(p.modeC) || p.reverse)
            return status(VLX_STATUS_NOT_NEGOTIATED);
        if (!data && in->count)
            return fail(ERROR_INVALID_PARAMETER);
        return do_write(s, port, data, in->count, modeC);
    }
    default:
        return fail(ERROR_INVALID_FUNCTION);
    }
}

Result config(Shared* s, VLX_CONFIG_REQUEST* in, VLX_REPLY* out, DWORD extra[3])
{
    WORD* bases = reinterpret_cast<WORD*>(UINT_PTR(in->bases));
    WORD* flags = out ? reinterpret_cast<WORD*>(UINT_PTR(out->flags)) : nullptr;
    // `bases` is required and `flags` optional, but each must have room for three WORDs, one per
    // port.
    if (!bases || IsBadWritePtr(bases, 3 * sizeof(WORD)) || (flags && IsBadWritePtr(flags, 3 * sizeof(WORD))))
        return fail(ERROR_INVALID_PARAMETER);
    for (DWORD i = 0; i < VLX_MAX_PORTS; ++i) {
        // Taken before the slot may be overwritten, so that the log shows what the caller asked
        // for.
        extra[i] = bases[i];
        /* 0 asks the driver to find the port; a given address is kept. */
        if (bases[i] == 0)
            bases[i] = WORD(base_of(s, i + 1));
        if (flags)
            flags[i] = WORD(option(s, VLXEMU_OPT_FLAGS1 + i));
    }
    return status(VLX_STATUS_DONE);
}

/* The pass-through device answers on the base address of the scanner's
 * port: 1 switched or paper present, 2 no paper, 0 no such device. */
Result plov(Shared* s, DWORD code, VLX_PLOV_REQUEST* in, DWORD extra[3])
{
    WORD* base = reinterpret_cast<WORD*>(UINT_PTR(in->base));
    if (!base || IsBadReadPtr(base, sizeof *base))
        return fail(ERROR_INVALID_PARAMETER);
    extra[0] = *base;
    DWORD port = option(s, VLXEMU_OPT_SCANNER_PORT);
    // The address must be that of the port the scanner is on. With the scanner on port 1 at 0x378,
    // a query for 0x278 gets 0.
    if (port < 1 || port > VLX_MAX_PORTS || *base == 0 || *base != base_of(s, port))
        return status(0);
    if (code == VLX_IOCTL_PLOV_CHANGE)
        return status(1);
    // Brings the sheet state up to date first, so a sheet newly put in the tray is seen by this
    // very query. A jammed sheet also counts as present.
    scanner_update_paper(s);
    return status(s->sheetState != SHEET_NONE ? 1 : 2);
}

Result dispatch(Shared* s, DWORD code, void* in, void* out, DWORD extra[3])
{
    // Tested before any handler runs, so a request failed this way leaves port and scanner state
    // as they were.
    if (take_fault(s, VLXEMU_FAULT_REQUEST, code, 0))
        return fail(ERROR_GEN_FAILURE);
    switch (code) {
    case VLX_IOCTL_CONFIG:
        return config(s, static_cast<VLX_CONFIG_REQUEST*>(in), static_cast<VLX_REPLY*>(out), extra);
    case VLX_IOCTL_PLOV_CHANGE:
    case VLX_IOCTL_PLOV_CHECK_PAPER:
        return plov(s, code, static_cast<VLX_PLOV_REQUEST*>(in), extra);
    default:
        return port_code(s, code, static_cast<VLX_PORT_REQUEST*>(in));
    }
}

bool is_read(DWORD code) { return code == VLX_IOCTL_READ || code == VLX_IOCTL_READ_MODE_C; }

bool is_transfer(DWORD code)
{
    return is_read(code) || code == VLX_IOCTL_WRITE || code == VLX_IOCTL_WRITE_MODE_C;
}

} // namespace

BOOL port_request(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned)
{
    if (!in || inSize < 20 || (out && outSize < 20) || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Shared* s = shared();
    DWORD words[5];
    // The log, the timer and the data pointer below all use this copy of the five request words,
    // which is why 20 bytes is the least accepted size.
    std::memcpy(words, in, sizeof words);
    Result r;
    DWORD extra[3] = {};
    {
        // The lock ends with this block and is not held across the Sleep below, so other users of
        // the shared state can go on meanwhile.
        Lock lock;
        r = dispatch(s, code, in, out, extra);
    }
    /* Nothing to read yet: wait the driver's timer once, as the real
     * driver waits for the peripheral, then answer the time-out. */
    if (r.ok && is_read(code) && r.status == VLX_STATUS_TIMEOUT) {
        // The fourth word is the timer in milliseconds if it lies in 1 to 99; 0 or 100 gives 4.
        // The retry passes through dispatch() whole, so it counts as another request for fault
        // skips and counts.
        DWORD timer = words[3] >= 1 && words[3] <= 99 ? words[3] : 4;
        Sleep(timer);
        Lock lock;
        r = dispatch(s, code, in, out, extra);
    }
    {
        Lock lock;
        VLXEMU_LOG_ENTRY e{};
        e.kind = VLXEMU_LOG_REQUEST;
        e.code = code;
        std::memcpy(e.in, words, sizeof e.in);
        // For transfers the log keeps the moved count and the first bytes of data; for other codes
        // it keeps the addresses that config() or plov() gathered in `extra`.
        if (is_transfer(code)) {
            e.extra[0] = r.moved;
            const BYTE* data = reinterpret_cast<const BYTE*>(UINT_PTR(words[2]));
            DWORD n = r.moved < sizeof e.cdb ? r.moved : sizeof e.cdb;
            if (data && r.ok && n)
                std::memcpy(e.cdb, data, n);
        } else {
            std::memcpy(e.extra, extra, sizeof e.extra);
        }
        e.status = r.ok ? r.status : 0xFFFFFFFFu;
        log_entry(s, e);
    }
    if (!r.ok) {
        // Set last, because the lock and log calls above could change the thread's last error.
        SetLastError(r.error);
        return FALSE;
    }
    if (out) {
        auto* reply = static_cast<VLX_REPLY*>(out);
        // For a configuration request this block is also input, holding the pointer to the flags
        // array, so no count is written into it.
        if (code != VLX_IOCTL_CONFIG)
            reply->moved = r.moved;
    }
    *returned = r.status;
    return TRUE;
}

} // namespace vxd
