/* Process-wide state of the port manager. */
#ifndef PMG_STATE_H
#define PMG_STATE_H

#include "vlxpmg.h"
#include "vlx_driver.h"

namespace pmg {

/* One open channel to the kernel driver, or to its stand-in when the
 * device cannot be opened. */
class Driver {
public:
    Driver() = default;
    ~Driver() { close(); }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool open();
    void close();
    bool is_open() const { return handle_ != nullptr; }
    /* Sends a 20-byte in-buffer and takes a 20-byte reply; false when the
     * request itself failed, else *status holds the driver's status. */
    bool request(DWORD code, const void* in, VLX_REPLY* out, DWORD* status) const;

private:
    HANDLE handle_ = nullptr;
    bool standin_ = false;
};

/* [SCANSET] and [PLOVSET] of vlx.ini. */
struct Settings {
    DWORD machine = 0;
    DWORD dosMode = 0;
    DWORD timer = 0;
    bool portSet = false;
    WORD portAdd[VLX_MAX_PORTS] = {};
    DWORD ifMode = 0;
    DWORD debug = 0;
    DWORD dontOpen = 0;
};

struct PlovTimes {
    DWORD time1, time2, time3;
};

/* Reads [SCANSET]; false when MACHINE, DOSVMODE or VXDTIMER is missing. */
bool read_scanset(Settings* out);
PlovTimes read_plovset();
DWORD normalise_timer(DWORD timer);
DWORD normalise_dos_mode(DWORD mode);

struct PortRecord {
    WORD mode = VLX_MODE_CLOSED;
    DWORD readMs = 10000;
    DWORD writeMs = 10000;
    DWORD timer = 4;
    DWORD dosMode = 0;
};

struct State {
    Driver driver;
    PortRecord ports[VLX_MAX_PORTS + 1]; /* index 0 unused */
    WORD bases[VLX_MAX_PORTS] = {};
    WORD flags[VLX_MAX_PORTS] = {};
    Settings settings;
    volatile LONG reading = 0;
    volatile LONG writing = 0;
};

extern State g_state;

/* Milliseconds since the library was loaded. */
DWORD clock_ms();
void start_clock();

} // namespace pmg

#endif
