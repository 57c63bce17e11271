/* Requests of the kernel-mode port driver VLXVXD.VXD and their buffers.
 * Shared by the port manager and the driver's stand-in. */
#ifndef VLX_DRIVER_H
#define VLX_DRIVER_H

#include "vls_base.h"

#include <cstddef>

#define VLX_DEVICE_NAME "\\\\.\\VLXVXD.VXD"

/* DeviceIoControl codes. */
enum VlxIoctl : DWORD {
    VLX_IOCTL_ACQUIRE = 1,
    VLX_IOCTL_ACQUIRE_MACHINE = 2,
    VLX_IOCTL_BEGIN_REVERSE = 3,
    VLX_IOCTL_NEGOTIATE = 4,
    VLX_IOCTL_READ = 5,
    VLX_IOCTL_READ_MODE_C = 6,
    VLX_IOCTL_WRITE = 7,
    VLX_IOCTL_WRITE_MODE_C = 8,
    VLX_IOCTL_END_REVERSE = 9,
    VLX_IOCTL_TERMINATE = 10,
    VLX_IOCTL_SETUP = 11,
    VLX_IOCTL_RESET = 12,
    VLX_IOCTL_RELEASE = 13,
    VLX_IOCTL_CLOSE_PORT = 22,
    VLX_IOCTL_CONFIG = 30,
    VLX_IOCTL_PLOV_CHANGE = 33,
    VLX_IOCTL_PLOV_CHECK_PAPER = 34,
};

/* The driver's status is the byte count DeviceIoControl returns. */
enum VlxStatus : DWORD {
    VLX_STATUS_DONE = 0,
    VLX_STATUS_TIMEOUT = 0x40,
    VLX_STATUS_PORT_TAKEN = 129,
    VLX_STATUS_NOT_NEGOTIATED = 130,
};

/* In-buffer of the port requests (1 to 13 and 22); count and data only
 * for the reads and writes. */
struct VLX_PORT_REQUEST {
    DWORD port;
    DWORD count;
    DWORD data; /* address of the caller's bytes */
    DWORD timer;
    DWORD dosMode;
};

/* In-buffer of VLX_IOCTL_CONFIG. */
struct VLX_CONFIG_REQUEST {
    DWORD one; /* 1 */
    DWORD unused1;
    DWORD bases; /* address of three WORD base addresses, read and written */
    DWORD unused2;
    DWORD machine;
};

/* In-buffer of the pass-through requests (33, 34). */
struct VLX_PLOV_REQUEST {
    DWORD one; /* 1 */
    DWORD time1;
    DWORD base; /* address of a WORD LPT base address */
    DWORD time3;
    DWORD time2;
};

/* Out-buffer of every request: word 1 is the byte count moved (3, 5-9),
 * word 2 the address of the three flag words (30). */
struct VLX_REPLY {
    DWORD word0;
    DWORD moved;
    DWORD flags;
    DWORD word3;
    DWORD word4;
};

static_assert(sizeof(VLX_PORT_REQUEST) == 20 && offsetof(VLX_PORT_REQUEST, count) == 4 &&
              offsetof(VLX_PORT_REQUEST, data) == 8 && offsetof(VLX_PORT_REQUEST, timer) == 12 &&
              offsetof(VLX_PORT_REQUEST, dosMode) == 16);
static_assert(sizeof(VLX_CONFIG_REQUEST) == 20 && offsetof(VLX_CONFIG_REQUEST, bases) == 8 &&
              offsetof(VLX_CONFIG_REQUEST, machine) == 16);
static_assert(sizeof(VLX_PLOV_REQUEST) == 20 && offsetof(VLX_PLOV_REQUEST, time1) == 4 &&
              offsetof(VLX_PLOV_REQUEST, base) == 8 && offsetof(VLX_PLOV_REQUEST, time3) == 12 &&
              offsetof(VLX_PLOV_REQUEST, time2) == 16);
static_assert(sizeof(VLX_REPLY) == 20 && offsetof(VLX_REPLY, moved) == 4 && offsetof(VLX_REPLY, flags) == 8);

/* The stand-in library used when the kernel driver cannot be opened:
 * the same three steps as CreateFile, DeviceIoControl and CloseHandle. */
#define VLX_STANDIN_FILE "VLXVXD.DLL"
typedef HANDLE(VLSAPI* VLX_STANDIN_OPEN)(void);
typedef BOOL(VLSAPI* VLX_STANDIN_REQUEST)(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                          DWORD* returned);
typedef BOOL(VLSAPI* VLX_STANDIN_CLOSE)(HANDLE h);
#define VLX_STANDIN_OPEN_ORDINAL 1
#define VLX_STANDIN_REQUEST_ORDINAL 2
#define VLX_STANDIN_CLOSE_ORDINAL 3

#endif
