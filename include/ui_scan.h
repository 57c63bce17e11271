/* The scanning interface VLS_SCAN.DLL as its hosts see it: the stand-alone
 * program binds its exports by name at load time, the data source with
 * GetProcAddress when an application opens it.  Both sides declare the
 * exports and the notify callback from this header. */
#ifndef UI_SCAN_H
#define UI_SCAN_H

#include "vls_base.h"

#define UI_LIBRARY_FILE "VLS_SCAN.dll"
#define UI_MAIN_WINDOW_CLASS "VLPT_WCC_VELLOMAR"

/* mode byte of UI_DllStart */
enum { UI_MODE_STANDALONE = 0, UI_MODE_TWAIN = 1 };

/* kinds of TWAIN_XACTION */
enum { TWAIN_XACTION_REQUEST = 1, TWAIN_XACTION_TRIPLET = 2 };

/* requests of the data source, in the DG field of a request */
enum {
    UI_REQ_CLOSE = 1,
    UI_REQ_HIDE = 2,
    UI_REQ_SHOW = 3,
    UI_REQ_END_BUSY = 4,
    UI_REQ_XFER_READY = 5,
    UI_REQ_START_XFER = 6
};

#pragma pack(push, 1)
/* One call of the data source into the interface. */
typedef struct TWAIN_XACTION {
    DWORD kind;          /* TWAIN_XACTION_* */
    WORD returnCode;     /* +4 out TWRC_*, cleared on entry */
    WORD conditionCode;  /* +6 out TWCC_*, cleared on entry */
    DWORD state;         /* +8 the source's TWAIN state times 100 */
    DWORD parent;        /* +12 the application's parent window */
    DWORD dg;            /* +16 DG of a triplet, or UI_REQ_* */
    WORD dat;            /* +20 */
    WORD msg;            /* +22 */
    DWORD data;          /* +24 address of the source's copy of the data */
} TWAIN_XACTION;
#pragma pack(pop)

VLS_SIZE_CHECK(TWAIN_XACTION, 28);
VLS_OFFSET_CHECK(TWAIN_XACTION, returnCode, 4);
VLS_OFFSET_CHECK(TWAIN_XACTION, conditionCode, 6);
VLS_OFFSET_CHECK(TWAIN_XACTION, state, 8);
VLS_OFFSET_CHECK(TWAIN_XACTION, parent, 12);
VLS_OFFSET_CHECK(TWAIN_XACTION, dg, 16);
VLS_OFFSET_CHECK(TWAIN_XACTION, dat, 20);
VLS_OFFSET_CHECK(TWAIN_XACTION, msg, 22);
VLS_OFFSET_CHECK(TWAIN_XACTION, data, 24);

/* MSG_XFERREADY or MSG_CLOSEDSREQ, passed on to the source manager */
typedef int(VLSAPI* UI_NOTIFY_CALLBACK)(DWORD message);

#ifdef __cplusplus
extern "C" {
#endif

/* 1 started, 0 failed; the device row counts in TWAIN mode only */
BOOL VLSAPI UI_DllStart(BYTE mode, UI_NOTIFY_CALLBACK notify, WORD deviceRow);
void VLSAPI UI_DllStop(void);
BOOL VLSAPI UI_DllCreatUI(HWND host);
void VLSAPI UI_HandleMessage(MSG* message);
BOOL VLSAPI TWAIN_HandleMessage(MSG* message);
BYTE VLSAPI TWAIN_HandleXaction(TWAIN_XACTION* xaction);

#ifdef __cplusplus
}
#endif

typedef BOOL(VLSAPI* UI_DLLSTART_PROC)(BYTE mode, UI_NOTIFY_CALLBACK notify, WORD deviceRow);
typedef void(VLSAPI* UI_DLLSTOP_PROC)(void);
typedef BOOL(VLSAPI* UI_DLLCREATUI_PROC)(HWND host);
typedef void(VLSAPI* UI_HANDLEMESSAGE_PROC)(MSG* message);
typedef BOOL(VLSAPI* TWAIN_HANDLEMESSAGE_PROC)(MSG* message);
typedef BYTE(VLSAPI* TWAIN_HANDLEXACTION_PROC)(TWAIN_XACTION* xaction);

#endif
