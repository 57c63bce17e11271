/* Per-process state of the platform services; visible only inside the library. */
#ifndef OSU_STATE_H
#define OSU_STATE_H

#include "osu.h"
#include "ssd_protocol.h"

#define OSU_ALLOC_PAGES 15

#pragma pack(push, 1)
struct OSU_ALLOC_ENTRY {
    DWORD address;
    DWORD size;
    BYTE local;
    BYTE used;
};
#pragma pack(pop)
static_assert(sizeof(OSU_ALLOC_ENTRY) == 10, "allocation entry");

struct OSU_BYTE_COUNTERS {
    DWORD global;
    DWORD local;
    DWORD mapped;
    DWORD total;
};

struct OSU_CFG_HANDLES {
    HANDLE mutex;
    HANDLE file; /* INVALID_HANDLE_VALUE when another process holds the file */
    BYTE* view;  /* NULL: this process has no store */
    HANDLE mapping;
    HGLOBAL win32sBlock;
};

struct OSU_TEXT_SLOT {
    HANDLE file; /* INVALID_HANDLE_VALUE when the file was not opened here */
    const BYTE* view;
    HANDLE mapping;
    DWORD size; /* bytes of the view that may be read */
    BYTE used;
};

struct OSU_DEVICE_SLOT {
    HMODULE library; /* 0: no driver loaded */
    SSD_ENTRY_PROC entry;
    DWORD context; /* the driver's; its address goes with every message */
    DWORD deviceId;
    BYTE used;
    DWORD calls;  /* messages under way (a callback may close the device) */
    BYTE closing; /* close held back until they return: 1, or 2 for twice */
};

struct OSU_SHARED_BLOCK; /* osu_share.cpp */
struct OSU_SHARE_HANDLES {
    HANDLE mapping;
    HANDLE mutex;
    BYTE* view;
    OSU_SHARED_BLOCK* blocks; /* this process's descriptors */
    BYTE ready;
};

struct OSU_LOCK_HANDLES {
    HANDLE mapping; /* NULL on Win32s: the view is a global block */
    HANDLE mutex;
    BYTE* view;
    BYTE ready;
};

struct OSU_PROCESS_STATE {
    BYTE win32s;
    SYSTEM_INFO sysInfo;
    OSU_ALLOC_ENTRY* pages[OSU_ALLOC_PAGES];
    DWORD entriesPerPage;
    OSU_TEXT_SLOT texts[OSU_TEXT_SLOTS];
    OSU_CFG_HANDLES cfg;
    OSU_DEVICE_SLOT devices[OSU_DEVICE_SLOTS];
    OSU_SHARE_HANDLES share;
    OSU_LOCK_HANDLES locks;
    OSU_BYTE_COUNTERS bytes;
};

enum OsuByteKind { OSU_BYTES_GLOBAL, OSU_BYTES_LOCAL, OSU_BYTES_MAPPED };

/* NULL outside attach..detach */
extern OSU_PROCESS_STATE* g_osu;
extern HINSTANCE g_osuModule;

void osu_count_bytes(OsuByteKind kind, LONG delta);

/* attach/detach steps of the concerns that keep state */
void osu_cfg_open();
void osu_cfg_close();
void osu_mem_release_all();
void osu_share_close(); /* unmaps and closes this process's blocks, then the table */
void osu_lock_close();
void osu_text_init(); /* slots unused; they are not closed at unload */
void osu_device_init(); /* slots free; open devices are not closed at unload */

#endif
