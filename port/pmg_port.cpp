/* Opening, closing, reading and writing a port. */
#include <cstring>

#include "pmg_state.h"

using namespace pmg;

namespace {

/* The probe command that tells a scanner's mode-C answer apart. */
constexpr BYTE kProbe[10] = {0xEC, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr DWORD kNegotiateMs = 5000;
constexpr DWORD kDefaultTimeoutMs = 10000;

// Ports count from 1 and index g_state.ports directly; bases and flags are indexed with port - 1.
bool valid_port(int port) { return port >= 1 && port <= VLX_MAX_PORTS; }

bool any_port_open()
{
    for (int i = 1; i <= VLX_MAX_PORTS; ++i)
        if (g_state.ports[i].mode != VLX_MODE_CLOSED)
            return true;
    return false;
}

// Fills a request with the port's timer and DOS mode. The data travels as a plain address, so the
// buffer must stay valid until the request returns.
VLX_PORT_REQUEST port_request(int port, DWORD count = 0, const void* data = nullptr)
{
    const PortRecord& r = g_state.ports[port];
    return {DWORD(port), count, DWORD(reinterpret_cast<UINT_PTR>(data)), r.timer, r.dosMode};
}

/* A request without data; false when it failed, else *status. */
bool simple(int port, DWORD code, DWORD* status)
{
    VLX_PORT_REQUEST in = port_request(port);
    return g_state.driver.request(code, &in, nullptr, status);
}

// Any nonzero MACHINE value selects the machine variant. OpenPort and reacquire share this, so a
// port is taken again the way it was first taken.
DWORD acquire_code() { return g_state.settings.machine ? VLX_IOCTL_ACQUIRE_MACHINE : VLX_IOCTL_ACQUIRE; }

/* Returns 0 when the port was taken again, else the negative result. */
int reacquire(int port)
{
    DWORD status = 0;
    if (!simple(port, acquire_code(), &status))
        return VLX_ERR_REQUEST;
    return status ? VLX_ERR_ACQUIRE : 0;
}

// Accepts LPT1 to LPT3 in capitals with at most one colon: "LPT2:" gives 2, while "lpt2" and
// "LPT10" are refused. *port is written only on success.
bool parse_name(const char* name, int* port)
{
    if (!name || std::strncmp(name, "LPT", 3) != 0)
        return false;
    char digit = name[3];
    if (digit < '1' || digit > '3')
        return false;
    const char* rest = name + 4;
    if (*rest == ':')
        ++rest;
    if (*rest != '\0')
        return false;
    *port = digit - '0';
    return true;
}

/* Opens the driver, reads the settings and configures the ports. */
bool initialise()
{
    // Runs only while no port is open. Each failure after the driver opened closes it again, so
    // the next OpenPort starts from the beginning.
    for (int i = 1; i <= VLX_MAX_PORTS; ++i)
        g_state.ports[i].mode = VLX_MODE_CLOSED;
    if (!g_state.driver.open())
        return false;
    // Read into a local first, so a file with missing keys leaves the settings in g_state as they
    // were.
    Settings s;
    if (!read_scanset(&s)) {
        g_state.driver.close();
        return false;
    }
    g_state.settings = s;
    for (int i = 0; i < VLX_MAX_PORTS; ++i) {
        g_state.bases[i] = s.portAdd[i];
        g_state.flags[i] = 0;
    }
    // Passes IFMODE to the driver in the first flag. The request carries the addresses of bases
    // and flags in g_state, and choose_mode later tests the flags per port.
    g_state.flags[0] = WORD(s.ifMode);
    VLX_CONFIG_REQUEST in{1, 0, DWORD(reinterpret_cast<UINT_PTR>(g_state.bases)), 0, s.machine};
    VLX_REPLY out{};
    out.flags = DWORD(reinterpret_cast<UINT_PTR>(g_state.flags));
    DWORD status = 0;
    if (!g_state.driver.request(VLX_IOCTL_CONFIG, &in, &out, &status)) {
        g_state.driver.close();
        return false;
    }
    return true;
}

/* Negotiates mode C, trying again while the port is not ready, for at
 * most kNegotiateMs. */
int negotiate(int port, bool once)
{
    // The deadline is checked after an attempt, so at least one is made. A nonzero status means
    // not ready and is retried, unless once is set; a failed request ends it at once.
    DWORD start = clock_ms();
    for (;;) {
        DWORD status = 0;
        if (!simple(port, VLX_IOCTL_NEGOTIATE, &status))
            return VLX_ERR_REQUEST;
        if (status == 0)
            return 0;
        if (once || clock_ms() - start >= kNegotiateMs)
            return VLX_ERR_NEGOTIATE;
        /* A short pause keeps the retries from flooding the driver. */
        Sleep(10);
    }
}

short read_port(int port, void* buffer, DWORD length, DWORD* done);
short write_port(int port, const void* buffer, DWORD length, DWORD* done);

/* IFMODE 0: asks the scanner whether it answers in mode C. */
int probe(int port)
{
    PortRecord& r = g_state.ports[port];
    // The probe command goes out in mode A, and transfer picks its driver code from r.mode. The
    // mode must therefore be set before each read or write here.
    r.mode = VLX_MODE_A;
    r.readMs = 10;
    r.writeMs = 10000;
    BYTE drain[100];
    DWORD done = 0;
    // Clears out bytes left over from earlier traffic, which could pass for the answer. The 10 ms
    // limit keeps this short on a silent port, and the result does not matter.
    read_port(port, drain, sizeof drain, &done);
    done = 0;
    short w = write_port(port, kProbe, sizeof kProbe, &done);
    if (w < 0 || done < sizeof kProbe)
        return VLX_ERR_PROBE_WRITE;
    // Only the answer is read in mode C, so the switch and the negotiation come after the command
    // has been written in full.
    r.mode = VLX_MODE_C;
    r.readMs = 5000;
    if (int rc = negotiate(port, false))
        return rc;
    BYTE answer[2] = {};
    done = 0;
    short rr = read_port(port, answer, sizeof answer, &done);
    if (rr == VLX_ERR_NEGOTIATE || rr == VLX_ERR_FLAG)
        return VLX_ERR_NEGOTIATE;
    if (rr < 0 || done == 0)
        return VLX_ERR_MODE;
    // A mode-C answer is two equal bytes of one of three values: 06 06 passes, 06 00 and a single
    // byte do not.
    bool modeC = done == 2 && answer[0] == answer[1] &&
                 (answer[0] == 0x06 || answer[0] == 0x15 || answer[0] == 0x14);
    if (!modeC) {
        // Without that answer the port leaves mode C through TERMINATE before it is recorded as
        // mode A; if this fails, so does the open.
        DWORD status = 0;
        if (!simple(port, VLX_IOCTL_TERMINATE, &status) || status != 0)
            return VLX_ERR_MODE;
        r.mode = VLX_MODE_A;
    }
    return 0;
}

// Picks the mode by IFMODE: 1 is mode A unasked, 2 and 3 negotiate mode C with retries, 4 and 5
// try once, anything else probes. 3 and 5 also need the port's flag set.
int choose_mode(int port)
{
    PortRecord& r = g_state.ports[port];
    DWORD ifMode = g_state.settings.ifMode;
    bool flagged = g_state.flags[port - 1] != 0;
    if ((ifMode == 3 || ifMode == 5) && !flagged)
        return VLX_ERR_FLAG;
    switch (ifMode) {
    case 1:
        r.mode = VLX_MODE_A;
        return 0;
    case 2:
    case 3:
        r.mode = VLX_MODE_C;
        return negotiate(port, false);
    case 4:
    case 5:
        r.mode = VLX_MODE_C;
        return negotiate(port, true);
    default:
        return probe(port);
    }
}

/* Moves bytes in one direction until done, the deadline or an error. */
short transfer(int port, bool reading, BYTE* data, DWORD length, DWORD* done)
{
    PortRecord& r = g_state.ports[port];
    bool modeC = r.mode == VLX_MODE_C;
    DWORD code = reading ? (modeC ? VLX_IOCTL_READ_MODE_C : VLX_IOCTL_READ)
                         : (modeC ? VLX_IOCTL_WRITE_MODE_C : VLX_IOCTL_WRITE);
    // Taken once, so the time limit spans the whole transfer and not each request.
    DWORD start = clock_ms();
    DWORD limit = reading ? r.readMs : r.writeMs;
    short result = VLX_OK;
    *done = 0;
    // A length of 0 returns VLX_OK without a request.
    while (*done < length) {
        // Cleared on each pass, so a read that times out once and then gets its bytes ends as
        // VLX_OK.
        result = VLX_OK;
        DWORD left = length - *done;
        VLX_PORT_REQUEST in = port_request(port, left, data + *done);
        VLX_REPLY out{};
        DWORD status = 0;
        if (!g_state.driver.request(code, &in, &out, &status))
            return VLX_ERR_REQUEST;
        bool counted = true;
        if (status == VLX_STATUS_TIMEOUT) {
            result = VLX_ERR_TIMEOUT;
        } else if (status == VLX_STATUS_PORT_TAKEN) {
            if (int rc = reacquire(port))
                return short(rc);
            // After the port was taken away and acquired again, bytes of a read still count, but
            // those of a write do not and are sent again.
            counted = reading;
        }
        /* Never trust a count beyond what was asked for. */
        if (counted)
            *done += out.moved < left ? out.moved : left;
        // A write gives up at its first timeout; a read goes on asking until its limit has passed.
        if (!reading && result == VLX_ERR_TIMEOUT)
            break;
        // Running out of time is no error in itself: 60 of 100 bytes can come back with VLX_OK.
        // Callers must compare *done with the length.
        if (clock_ms() - start > limit)
            break;
    }
    return result;
}

short read_port(int port, void* buffer, DWORD length, DWORD* done)
{
    if (!valid_port(port) || g_state.ports[port].mode == VLX_MODE_CLOSED)
        return VLX_ERR_PORT;
    // A read during a write returns at once with no bytes rather than waiting. The two flags
    // belong to the process, so a write on another port has the same effect.
    if (g_state.writing) {
        *done = 0;
        return VLX_OK;
    }
    // Every return below must clear this again, or all later writes would report 0 bytes.
    InterlockedExchange(&g_state.reading, 1);
    bool modeA = g_state.ports[port].mode == VLX_MODE_A;
    short result = VLX_OK;
    DWORD status = 0;
    if (modeA) {
        VLX_PORT_REQUEST in = port_request(port);
        VLX_REPLY out{};
        if (!g_state.driver.request(VLX_IOCTL_BEGIN_REVERSE, &in, &out, &status))
            result = VLX_ERR_REQUEST;
        else if (status == VLX_STATUS_PORT_TAKEN)
            result = VLX_ERR_NEGOTIATE;
        else if (status == VLX_STATUS_NOT_NEGOTIATED)
            result = VLX_ERR_FLAG;
        // The reverse phase did not begin, so no END_REVERSE is sent.
        if (result != VLX_OK) {
            InterlockedExchange(&g_state.reading, 0);
            return result;
        }
    }
    // In mode A the transfer sits between BEGIN_REVERSE and END_REVERSE, and the end is sent even
    // when the transfer failed.
    result = transfer(port, true, static_cast<BYTE*>(buffer), length, done);
    if (modeA) {
        VLX_PORT_REQUEST in = port_request(port);
        VLX_REPLY out{};
        short end = VLX_OK;
        if (!g_state.driver.request(VLX_IOCTL_END_REVERSE, &in, &out, &status))
            end = VLX_ERR_REQUEST;
        else if (status != 0)
            end = VLX_ERR_MODE;
        /* The first error is the one the caller hears about. */
        if (result == VLX_OK)
            result = end;
    }
    InterlockedExchange(&g_state.reading, 0);
    return result;
}

// Mirror of read_port without the reverse phase. The const is cast away only because transfer
// serves both directions; the buffer is handed on as request data.
short write_port(int port, const void* buffer, DWORD length, DWORD* done)
{
    if (!valid_port(port) || g_state.ports[port].mode == VLX_MODE_CLOSED)
        return VLX_ERR_PORT;
    if (g_state.reading) {
        *done = 0;
        return VLX_OK;
    }
    InterlockedExchange(&g_state.writing, 1);
    short result = transfer(port, false, static_cast<BYTE*>(const_cast<void*>(buffer)), length, done);
    InterlockedExchange(&g_state.writing, 0);
    return result;
}

// Callers set the port's mode to closed first, or the port would count as open here. Closing the
// driver also makes the next OpenPort read vlx.ini again.
void close_driver_if_idle()
{
    if (!any_port_open())
        g_state.driver.close();
}

} // namespace

// Returns the port number, 1 to 3, or an error code. Only the first open port loads the settings;
// further ones share them.
int VLSAPI OpenPort(const char* name, int mode)
{
    int port = 0;
    if (!parse_name(name, &port))
        return VLX_ERR_SETUP;
    if (!any_port_open() && !initialise())
        return VLX_ERR_SETUP;
    PortRecord& r = g_state.ports[port];
    r.timer = g_state.settings.timer;
    r.dosMode = g_state.settings.dosMode;

    DWORD status = 0;
    int rc = 0;
    // The chain stops at the first failed request. The statuses of RESET and TERMINATE are
    // overwritten, so the check below judges that of the acquire request.
    if (!simple(port, VLX_IOCTL_RESET, &status) || !simple(port, VLX_IOCTL_TERMINATE, &status) ||
        !simple(port, acquire_code(), &status))
        rc = VLX_ERR_REQUEST;
    else if (status != 0)
        rc = VLX_ERR_ACQUIRE;
    else if (!simple(port, VLX_IOCTL_SETUP, &status))
        rc = VLX_ERR_REQUEST;
    if (rc == 0) {
        // Makes choose_mode take mode A without asking the scanner.
        if (mode == VLX_OPEN_FORCE_A)
            g_state.settings.ifMode = 1;
        rc = choose_mode(port);
    }
    if (rc == 0) {
        // Set last, because probe leaves its own short limits in the record.
        r.readMs = kDefaultTimeoutMs;
        r.writeMs = kDefaultTimeoutMs;
        return port;
    }
    simple(port, VLX_IOCTL_RELEASE, &status);
    // choose_mode may have recorded mode A or C before it failed.
    r.mode = VLX_MODE_CLOSED;
    close_driver_if_idle();
    return rc;
}

int VLSAPI ClosePort(int port)
{
    if (!valid_port(port))
        return VLX_ERR_PORT;
    PortRecord& r = g_state.ports[port];
    if (g_state.driver.is_open()) {
        DWORD status = 0;
        // Mode C was negotiated and has to be terminated before the port is released.
        if (r.mode == VLX_MODE_C)
            simple(port, VLX_IOCTL_TERMINATE, &status);
        simple(port, VLX_IOCTL_RELEASE, &status);
        simple(port, VLX_IOCTL_CLOSE_PORT, &status);
    }
    r.mode = VLX_MODE_CLOSED;
    close_driver_if_idle();
    return 0;
}

/* A missing buffer or count pointer is a bad request, refused before the
 * driver sees it. */
short VLSAPI ReadPort(int port, void* buffer, DWORD length, DWORD* done)
{
    // A null buffer is accepted together with length 0.
    if (!done || (!buffer && length))
        return VLX_ERR_SETUP;
    return read_port(port, buffer, length, done);
}

short VLSAPI WritePort(int port, const void* buffer, DWORD length, DWORD* done)
{
    if (!done || (!buffer && length))
        return VLX_ERR_SETUP;
    return write_port(port, buffer, length, done);
}

// An invalid port is ignored and still returns 0. Call it after OpenPort, which resets both limits
// to 10000 ms.
int VLSAPI SetPortTimeouts(int port, DWORD readMs, DWORD writeMs)
{
    if (valid_port(port)) {
        g_state.ports[port].readMs = readMs;
        g_state.ports[port].writeMs = writeMs;
    }
    return 0;
}

int VLSAPI GetVrnIOMode(int port)
{
    if (!valid_port(port))
        return VLX_IOMODE_CLOSED;
    switch (g_state.ports[port].mode) {
    case VLX_MODE_A:
        return VLX_IOMODE_A;
    case VLX_MODE_C:
        // The flag tells the two mode-C results apart.
        return g_state.flags[port - 1] ? VLX_IOMODE_C_FLAGGED : VLX_IOMODE_C;
    default:
        return VLX_IOMODE_CLOSED;
    }
}
