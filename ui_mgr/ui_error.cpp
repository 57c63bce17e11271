// The interface's error box and the small boxes and dialogs shared by the
// rest of the interface: the wait for a sheet, the status poll, warnings.
#include <cstdarg>
#include <cstdio>

#include "osu.h"
#include "ui_private.h"

int VLSAPI UI_OnError(OSU_ERROR_WORD error)
{
    char text[64];
    std::snprintf(text, sizeof text, "%#08lx", static_cast<unsigned long>(error));
    return MessageBoxA(nullptr, text, "", MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}
DWORD UI_ErrorTextNumber(DWORD) { return 0; }
BOOL UI_IsDriverOwnedError(OSU_ERROR_WORD) { return FALSE; }
BOOL UI_IsDeviceError(OSU_ERROR_WORD) { return FALSE; }
int UI_ShowTextBox(DWORD) { return IDOK; }
int UI_MessageBox(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MessageBoxA(GetActiveWindow(), text, "", MB_TASKMODAL);
    return 1;
}
int UI_WaitForDevice(HINSTANCE, HWND, WORD) { return 2; }
OSU_ERROR_WORD UI_PollDeviceStatus(DWORD, BYTE* inPosition)
{
    *inPosition = 0;
    return 0;
}
int UI_MessageDialog(HINSTANCE, HWND, const char*, HICON) { return 1; }
void UI_ShowWarning(DWORD) {}
void UI_CheckDeviceWarning() {}
void UI_DrawSeparator(HDC, int, int, int) {}
void UI_FillPattern(HWND, HDC) {}
BOOL UI_CenterWindowOnce(HWND, HWND) { return TRUE; }
