/* What the data source and the scanning interface (VLS_SCAN.DLL) share:
 * the transaction record of TWAIN_HandleXaction, the requests of the
 * source, and the five entries the source binds by name. */
#ifndef UI_TWAIN_H
#define UI_TWAIN_H

#include "vls_base.h"

enum { TWAIN_XACTION_REQUEST = 1, TWAIN_XACTION_TRIPLET = 2 };

/* requests, in the DG field of a TWAIN_XACTION_REQUEST */
enum {
    UI_REQ_CLOSE = 1,
    UI_REQ_HIDE = 2,
    UI_REQ_SHOW = 3,
    UI_REQ_END_BUSY = 4,
    UI_REQ_XFER_READY = 5,
    UI_REQ_START_XFER = 6
};

enum { UI_MODE_STANDALONE = 0, UI_MODE_TWAIN = 1 };

#pragma pack(push, 1)
typedef struct TWAIN_XACTION {
    DWORD kind;          /* TWAIN_XACTION_* */
    WORD returnCode;     /* out TWRC_*, cleared on entry */
    WORD conditionCode;  /* out TWCC_*, cleared on entry */
    DWORD state;         /* the source's TWAIN state times 100 */
    DWORD parentWindow;  /* the application's window, for requests that may show a dialog */
    DWORD dg;            /* DG of a triplet, or the UI_REQ_* code */
    WORD dat;
    WORD msg;
    DWORD data;          /* address of the source's copy of the data, or 0 */
} TWAIN_XACTION;
#pragma pack(pop)

VLS_SIZE_CHECK(TWAIN_XACTION, 28);
VLS_OFFSET_CHECK(TWAIN_XACTION, returnCode, 4);
VLS_OFFSET_CHECK(TWAIN_XACTION, conditionCode, 6);
VLS_OFFSET_CHECK(TWAIN_XACTION, state, 8);
VLS_OFFSET_CHECK(TWAIN_XACTION, parentWindow, 12);
VLS_OFFSET_CHECK(TWAIN_XACTION, dg, 16);
VLS_OFFSET_CHECK(TWAIN_XACTION, dat, 20);
VLS_OFFSET_CHECK(TWAIN_XACTION, msg, 22);
VLS_OFFSET_CHECK(TWAIN_XACTION, data, 24);

/* the data source's notify callback: MSG_XFERREADY or MSG_CLOSEDSREQ */
typedef int(VLSAPI* UI_NOTIFY_CALLBACK)(DWORD message);

/* VLS_SCAN.DLL's entries as the data source binds them by name */
typedef BYTE(VLSAPI* UI_HANDLE_XACTION_PROC)(TWAIN_XACTION* xaction);
typedef BYTE(VLSAPI* UI_HANDLE_MESSAGE_PROC)(MSG* message);
typedef BYTE(VLSAPI* UI_DLL_START_PROC)(BYTE mode, UI_NOTIFY_CALLBACK notify, WORD deviceRow);
typedef void(VLSAPI* UI_DLL_STOP_PROC)(void);
typedef BYTE(VLSAPI* UI_DLL_CREATE_UI_PROC)(HWND host);

#endif
