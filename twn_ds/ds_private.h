/* Inside the data source MORVZ4TR.DS: one source per process, all state
 * static. */
#ifndef DS_PRIVATE_H
#define DS_PRIVATE_H

#include <windows.h>

#include <cstring>

#include "cfg_records.h"
#include "osu_text.h"
#include "twain.h"
#include "ui_scan.h"

namespace ds {

/* states times 100, as the interface gets them */
enum : DWORD { ST_LOADED = 300, ST_OPEN = 400, ST_ENABLED = 500, ST_READY = 600, ST_XFER = 700 };
enum : WORD { OPEN_CLOSED = 0, OPEN_OPEN = 1, OPEN_ENABLED = 2 };

/* error codes of the source, raised while it prepares itself */
enum : DWORD {
    DS_ERR_DEVICE_TABLE = 0x1801,
    DS_ERR_NO_LOCATION = 0x1802,
    DS_ERR_DEVICE_ID = 0x1803,
    DS_ERR_NO_DEVICE = 0x1804,
    DS_ERR_SUITE = 0x1805 /* the platform services cannot be loaded from the install folder */
};
constexpr DWORD kDsFunctionId = 1;

constexpr DWORD kTrackedBlocks = 8;
constexpr DWORD kContainerBytes = 1024;
constexpr DWORD kIdentityBytes = sizeof(TW_IDENTITY);
constexpr int kStrMax = 33; /* characters of a TW_STR32 */

/* The platform services, loaded from the install folder and bound by
 * number: the source lives in the Windows TWAIN folder, where the loader
 * would not look for them. */
struct Osu {
    HMODULE module = nullptr;
    OSU_ERROR_WORD(VLSAPI* AllocateMem)(BYTE, DWORD, void**) = nullptr;
    OSU_ERROR_WORD(VLSAPI* FreeMem)(void*) = nullptr;
    OSU_ERROR_WORD(VLSAPI* GetString)(OSU_TEXT_HANDLE, DWORD, WORD, char*) = nullptr;
    OSU_ERROR_WORD(VLSAPI* LoadText)(OSU_TEXT_HANDLE*, const char*) = nullptr;
    OSU_ERROR_WORD(VLSAPI* FreeText)(OSU_TEXT_HANDLE) = nullptr;
    OSU_ERROR_WORD(VLSAPI* ReadCfgData)(DWORD, void*, DWORD, DWORD*) = nullptr;
    OSU_ERROR_WORD(VLSAPI* ErrorEncode)(DWORD, DWORD, DWORD) = nullptr;
    DWORD(VLSAPI* GetErrorCode)(OSU_ERROR_WORD) = nullptr;
    HWND(VLSAPI* FindWindow)(const char*, const char*) = nullptr;
    HANDLE(VLSAPI* RegisVellomarFS)(HINSTANCE) = nullptr;
    int(VLSAPI* UnRegisVellomarFS)(HINSTANCE, HANDLE) = nullptr;
};

/* VLS_SCAN.DLL and its five entries */
struct Ui {
    HMODULE module = nullptr;
    TWAIN_HANDLEXACTION_PROC handleXaction = nullptr;
    TWAIN_HANDLEMESSAGE_PROC handleMessage = nullptr;
    UI_DLLSTART_PROC start = nullptr;
    UI_DLLSTOP_PROC stop = nullptr;
    UI_DLLCREATUI_PROC createUi = nullptr;
};

struct Source {
    HINSTANCE instance = nullptr;
    bool prepared = false;          /* the first entry prepared the source */
    OSU_ERROR_WORD loadError = 0;   /* kept for the open, which reports it */
    Osu osu;
    CFG_DEVICE_TABLE_RECORD deviceTable{};
    int deviceIndex = -1;
    char installDir[MAX_PATH] = "";
    TW_IDENTITY identity{};
    TW_IDENTITY app{};
    TWAIN_XACTION xaction{};
    WORD openState = OPEN_CLOSED;
    BYTE uiShownOnce = 0;
    HWND parentWindow = nullptr;
    Ui ui;
    HANDLE registration = nullptr;
    void* tracked[kTrackedBlocks] = {};
    char savedDir[MAX_PATH] = "";
    int dirNesting = 0;

    /* image description and memory transfers */
    void* stripBuffer = nullptr;
    DWORD stripBufferSize = 0;
    DWORD bitsPerSample = 0, xDpi = 0, yDpi = 0;
    TW_IMAGEINFO info{};            /* the last description answered */
    bool infoSinceReady = false;    /* the description was asked since transfer ready */
};

Source& src();

/* codes of the current triplet */
inline WORD set_codes(WORD rc, WORD cc)
{
    src().xaction.returnCode = rc;
    src().xaction.conditionCode = cc;
    return rc;
}
inline WORD fail(WORD cc) { return set_codes(TWRC_FAILURE, cc); }
inline DWORD state() { return src().xaction.state; }
inline void set_state(DWORD s) { src().xaction.state = s; }

/* ds_load.cpp */
void prepare();
void release_suite();

/* ds_memory.cpp: blocks of the tracked table, zero-filled */
void* track_alloc(DWORD bytes);
void track_free(void* block);
void track_free_all();

/* ds_forward.cpp */
WORD forward(DWORD dg, WORD dat, WORD msg, void* data, DWORD size);
bool request(DWORD code, HWND window = nullptr, WORD* answer = nullptr);
WORD capability(WORD msg, TW_CAPABILITY* cap);
WORD send_triplet(DWORD dg, WORD dat, WORD msg, void* block); /* block: the source's own */
bool current_value(WORD capId, DWORD* value); /* a one-value's Item, asked quietly */

/* ds_open.cpp */
WORD identity(const TW_IDENTITY* origin, WORD msg, TW_IDENTITY* data);
void close_source();
class DirSwitch {
public:
    DirSwitch();
    ~DirSwitch();
    DirSwitch(const DirSwitch&) = delete;
    DirSwitch& operator=(const DirSwitch&) = delete;
};

/* ds_errorbox.cpp */
void error_box(OSU_ERROR_WORD error);

/* ds_ui.cpp */
WORD user_interface(WORD msg, TW_USERINTERFACE* ui);
WORD pending_xfers(WORD msg, TW_PENDINGXFERS* p);
void after_transfer(WORD rc);
int VLSAPI notify(DWORD message);
void send_to_app(WORD msg);

/* ds_xfer.cpp */
WORD image_info(WORD msg, TW_IMAGEINFO* info);
WORD memory_transfer(TW_IMAGEMEMXFER* x);
WORD file_transfer();
WORD native_transfer(TW_HANDLE* out);
void copy_row(BYTE* dst, const BYTE* src, DWORD count, WORD pixelType);
void release_strip_buffer();
DWORD dib_row_bytes(DWORD bitsPerPixel, DWORD width);

} // namespace ds

#endif
