/* The emulated scanner and the driver's port state, kept in one named
 * mapping so that every process sees the same device. */
#ifndef VXD_SHARED_H
#define VXD_SHARED_H

#include <cstddef>

#include "vlx_driver.h"
#include "vlxpmg.h"
#include "vlxemu.h"

namespace vxd {

constexpr DWORD kMagic = 0x31445856; /* "VXD1" */
constexpr DWORD kLogCapacity = 8192;
constexpr DWORD kMaxFaults = 16;
constexpr DWORD kMaxOptions = 16;
constexpr DWORD kCalibBytes = 10260;
constexpr DWORD kInMax = 65536 + 64;
constexpr DWORD kOutMax = 65536 + 64;
constexpr DWORD kSenseBytes = 16;
/* Parameter bytes of logged commands, oldest overwritten first; holds at
 * least the largest block a command can carry. */
constexpr DWORD kParamRing = 256 * 1024;

/* Optical limits: geometry is given in units of the base resolution,
 * at most 2552 x 4200 at 300 dpi. */
constexpr DWORD kMaxWidth300 = 2552;
constexpr DWORD kMaxLength300 = 4200;

enum SheetState : DWORD { SHEET_NONE = 0, SHEET_AT_SENSOR = 1, SHEET_IN_POSITION = 2, SHEET_JAMMED = 3 };

struct FaultSlot {
    VLXEMU_FAULT fault;
    DWORD seen;
    DWORD fired;
    DWORD used;
};

struct PortState {
    DWORD owner; /* process id holding the port, 0 = free */
    BYTE modeC;
    BYTE reverse;
    BYTE lost;
    BYTE pad;
};

/* The window as the scanner keeps it, decoded from DE 20. */
struct Window {
    WORD baseX, baseY, resX, resY;
    DWORD x, y, width, length;
    BYTE bytes[9]; /* window bytes 0x18 to 0x20: composition, bits, ..., threshold at [4], gamma mode at [8] */
    BYTE pad[3];
    DWORD pixels;       /* output pixels per line */
    DWORD lines;        /* output lines of the window */
    DWORD bytesPerLine;
};

/* Where a log entry's parameter bytes lie in the ring. */
struct LogParams {
    DWORD pos; /* offset counted since power-on */
    DWORD length;
    BYTE command; /* 1: the entry is a scanner command */
    BYTE pad[3];
};

struct Shared {
    DWORD magic;
    DWORD powerOn;
    char tray[MAX_PATH];
    DWORD options[kMaxOptions];
    FaultSlot faults[kMaxFaults];
    PortState ports[VLX_MAX_PORTS + 1];

    /* Scanner interface. */
    DWORD hung;
    DWORD inLen;
    DWORD outLen;
    DWORD outPos;
    BYTE sense[kSenseBytes];
    DWORD sensePending;

    /* Scanner settings. */
    Window window;
    BYTE gamma[3][256];
    DWORD calibrated;
    DWORD calibrating;
    DWORD busyUntil;
    DWORD paperWidth;

    /* Paper path and page. */
    DWORD sheetState;
    DWORD sensorSince;
    char sheet[MAX_PATH];
    DWORD pageActive;
    DWORD sent;       /* lines handed out in blocks */
    DWORD pageLines;  /* lines of the window */
    DWORD sheetLines; /* lines the sheet gives */
    DWORD jamLine;    /* line at which the page jams, or ~0 */
    DWORD sheetsFed;
    DWORD commands;

    DWORD logTotal;
    DWORD paramTotal; /* parameter bytes put into the ring since power-on */
    VLXEMU_LOG_ENTRY log[kLogCapacity];
    LogParams logParams[kLogCapacity];
    BYTE paramRing[kParamRing];
    BYTE calib[kCalibBytes];
    BYTE in[kInMax];
    BYTE out[kOutMax];
};

/* The mapping, valid while the library is loaded. */
Shared* shared();

/* Holds the emulator's cross-process mutex. */
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

void power_on(Shared* s);
/* Logs an entry; a scanner command also keeps its parameter bytes. */
void log_entry(Shared* s, const VLXEMU_LOG_ENTRY& e, const BYTE* params = nullptr, DWORD paramLength = 0);
DWORD now_ms();
DWORD option(const Shared* s, DWORD id);

/* Faults: the first armed fault of `kind` that matches fires (true). */
const VLXEMU_FAULT* take_fault(Shared* s, DWORD kind, DWORD opcode, DWORD sub);
bool fault_present(const Shared* s, DWORD kind);

/* Port requests (vxd_port.cpp). */
BOOL port_request(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);

/* The scanner (vxd_scanner.cpp): bytes from the host, and its answer
 * queue. */
void scanner_receive(Shared* s, const BYTE* data, DWORD n);
void scanner_reset_interface(Shared* s);
void scanner_eject(Shared* s);
void scanner_update_paper(Shared* s);

/* Sheets (vxd_sheet.cpp). */
struct SheetInfo {
    DWORD width, height; /* pixels */
    DWORD dpiX, dpiY;
};
bool first_sheet(const Shared* s, char (&path)[MAX_PATH]);
void put_out_sheet(const Shared* s, const char* path);
bool load_sheet(const char* path, SheetInfo* info);
/* Renders lines [first, first + count) of the page into out. */
void render_lines(const Shared* s, DWORD first, DWORD count, BYTE* out);
void default_tray(char (&path)[MAX_PATH]);

} // namespace vxd

#endif
