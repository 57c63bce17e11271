// The TWAIN front end: requests and triplets of the data source, the TWAIN
// session record shared with the TWAIN manager, and the end of a transfer.
#include "twain.h"
#include "ui_private.h"

BOOL UI_StartTwainSession() { return FALSE; }
void UI_ApplyTwainState() {}
WORD TWAIN_EndTransfer(WORD) { return 0; }
void UI_FreeTwainState()
{
    if (g_mod.twnState) {
        LocalFree(g_mod.twnState);
        g_mod.twnState = nullptr;
    }
}
LRESULT CALLBACK UI_HostHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(g_mod.hostHook, code, wParam, lParam);
}

WORD VLSAPI UI_ForwardTriplet(DWORD, WORD, WORD, void*, WORD* condition, WORD)
{
    if (condition)
        *condition = TWCC_OPERATIONERROR;
    return TWRC_FAILURE;
}
BYTE VLSAPI UI_HandleRequest(TWAIN_XACTION*) { return 1; }
BYTE TWAIN_DispatchTriplet(TWAIN_XACTION* xaction)
{
    xaction->returnCode = TWRC_FAILURE;
    xaction->conditionCode = TWCC_BADPROTOCOL;
    return 0;
}

VLS_EXPORT BYTE VLSAPI TWAIN_HandleXaction(TWAIN_XACTION* xaction)
{
    if (!xaction)
        return 0;
    xaction->returnCode = 0;
    xaction->conditionCode = 0;
    xaction->returnCode = TWRC_FAILURE;
    xaction->conditionCode = TWCC_OPERATIONERROR;
    return 0;
}
