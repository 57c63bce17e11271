/* Per-process state of the platform services; visible only inside the library. */
#ifndef OSU_STATE_H
#define OSU_STATE_H

#include "osu.h"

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

struct OSU_PROCESS_STATE {
    BYTE win32s;
    SYSTEM_INFO sysInfo;
    OSU_ALLOC_ENTRY* pages[OSU_ALLOC_PAGES];
    DWORD entriesPerPage;
    OSU_CFG_HANDLES cfg;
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

#endif
