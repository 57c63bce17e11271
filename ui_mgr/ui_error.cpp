// The interface's error box and the small boxes and dialogs the rest of the
// interface shares: a formatted box, a box with one text, the message
// dialog, the wait for a sheet, the status poll, warnings and drawing helpers.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "osu.h"
#include "ssd_protocol.h"
#include "ui_private.h"
#include "utl_private.h"

namespace {

// Turns error values and text numbers into boxes on the screen, and asks the scanner about its
// paper. An error gets its wording either from the text table or from the driver, depending on who
// owns the code and on whether a session is open. The two modeless dialogs act as modal ones: the
// parent is disabled, a local message loop runs, and the dialog procedure ends that loop by
// writing through a file-level pointer to the caller's result variable. That pointer is set while
// the dialog is created and cleared after it is destroyed.
enum : DWORD {
    TEXT_LABEL = 44,
    TEXT_BOX_CAPTION = 75,
    TEXT_OK = 82,
    TEXT_CANCEL = 83,
    TEXT_MESSAGE_CAPTION = 254,
    TEXT_ERROR_CAPTION = 257,
    TEXT_UNKNOWN = 258,
    TEXT_DRIVER_SILENT = 382,
    TEXT_WARNING_TAIL = 637,
    TEXT_WAITING = 638,
    TEXT_DEVICE_WARNING = 651
};

// MB_TASKMODAL matters where the owner is null, as in UI_OnError: it then disables the thread's
// top-level windows, which a null owner alone would not do.
constexpr UINT kErrorBoxStyle = MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL; // 0x2030
constexpr UINT kMessageBoxStyle = MB_OK | MB_TASKMODAL;                     // 0x2000
static_assert(kErrorBoxStyle == 0x2030 && kMessageBoxStyle == 0x2000);
constexpr DWORD kSheetToPositionMs = 3000;
constexpr std::size_t kTextMax = 512;

// The interface's table is the error box's own with these differences:
// codes whose rows it leaves out go to the driver's text, and five rows more.
struct CodeRange {
    // Both ends belong to the range.
    WORD first, last;
};
constexpr CodeRange kLeftOut[] = {{0x1801, 0x1805}, {0x2C01, 0x2C23}};
struct CodeText {
    WORD code, text;
};
// These rows are searched before the left-out ranges and the shared table, so a code found here
// keeps this text: 0x801F gives 529.
constexpr CodeText kAdded[] = {{0x0C38, 514}, {0x0C3A, 520}, {0x1429, 519}, {0x801F, 529}, {0x8021, 530}};

OSU_ERROR_WORD request(void* block) { return UI_OpmRequest(&g_ui.session, block); }

// The persistent handle is preferred; the other one serves only while that is 0.
OPM_HDEVICE owner_device() { return g_ui.persistentDevice ? g_ui.persistentDevice : g_ui.device; }

// Size must be at least 1 and fit a WORD, because it is narrowed for the block and the last byte
// is written in any case. On failure the text comes back empty.
bool driver_text(OPM_HDEVICE device, OSU_ERROR_WORD error, char* text, std::size_t size)
{
    auto b = UI_Block<OPM_ERROR_TEXT_BLOCK>(OPM_GET_ERROR_TEXT, device);
    b.error = error;
    b.buffer = text;
    b.bufferSize = static_cast<WORD>(size);
    const bool ok = request(&b) == 0;
    text[size - 1] = '\0'; // a driver may fill the buffer to its end
    if (!ok)
        text[0] = '\0';
    return ok;
}

DWORD paper_status(OPM_HDEVICE device, OSU_ERROR_WORD* error)
{
    // Starting from 0 means that a command which fails without writing leaves no paper flag set.
    DWORD status = 0;
    *error = UI_DriverCommand(device, SSD_CMD_GET_PAPER_STATUS, &status, 0);
    return status;
}

// The dialogs' result words while they run (one of each at a time).
int* g_waitResult;
int* g_messageResult;
// Not const, because UI_WaitForDevice puts its caller's caption number into the first row before
// it creates the dialog.
OSU_DLG_MSG_ENTRY g_waitRows[] = {{0, 0}, {IDC_MESSAGE_TEXT, TEXT_WAITING}, {IDCANCEL, TEXT_CANCEL}, {OSU_DLG_MSG_END, 0}};
const OSU_DLG_MSG_ENTRY g_messageRows[] = {
    {0, TEXT_MESSAGE_CAPTION}, {IDC_MESSAGE_TEXT, 0}, {IDOK, TEXT_OK}, {OSU_DLG_MSG_END, 0}};
// Set by the first UI_CenterWindowOnce call, whichever window that was for, and not cleared here.
bool g_centred;

// With stockWhenNone false the result may be null; the message dialog asks for it that way, the
// wait dialog does not.
HFONT dialog_font(bool stockWhenNone)
{
    if (g_ui.smallFont || !stockWhenNone)
        return g_ui.smallFont;
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

INT_PTR CALLBACK wait_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        g_waitResult = reinterpret_cast<int*>(lParam);
        fsOSU_SetDlgMsg(OSU_TEXT_KEY_MAIN, window, g_waitRows, dialog_font(true));
        return TRUE;
    case WM_COMMAND:
        // Only Cancel ends the wait, with result 2; other commands are swallowed. The pointer is
        // null outside a wait, so a stray command then writes nothing.
        if (LOWORD(wParam) == IDCANCEL && g_waitResult)
            *g_waitResult = 2;
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK message_proc(HWND window, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        g_messageResult = reinterpret_cast<int*>(lParam);
        fsOSU_SetDlgMsg(OSU_TEXT_KEY_MAIN, window, g_messageRows, dialog_font(false));
        return TRUE;
    case WM_COMMAND:
        // Whatever command arrives closes the message, so Escape, which IsDialogMessageA turns
        // into IDCANCEL, works like OK.
        if (g_messageResult)
            *g_messageResult = 1;
        return TRUE;
    default:
        return FALSE;
    }
}

// Disabling the parent is what makes the modeless dialog behave as a modal one; each call needs a
// matching close_modeless.
void show_modeless(HWND dialog, HWND parent)
{
    myCenteringWindow(dialog, parent);
    ShowWindow(dialog, SW_SHOW);
    if (parent)
        EnableWindow(parent, FALSE);
}

void close_modeless(HWND dialog, HWND parent)
{
    // The parent is enabled before the dialog goes, since Windows cannot hand activation back to a
    // disabled window and would pick another one.
    if (parent)
        EnableWindow(parent, TRUE);
    DestroyWindow(dialog);
}

} // namespace

// ---- the error box ----

DWORD UI_ErrorTextNumber(DWORD code)
{
    for (const CodeText& row : kAdded)
        if (row.code == code)
            return row.text;
    // 0 means that the table has no text of its own. For example 0x1803 lies in the first range,
    // so UI_OnError goes on to ask the driver.
    for (const CodeRange& r : kLeftOut)
        if (code >= r.first && code <= r.last)
            return 0;
    const std::optional<DWORD> listed = UIT_TableText(code);
    return listed ? *listed : 0;
}

// The block's functionId works both ways: it goes in as the error's function, and a nonzero value
// after the request means the driver owns the error. A failed request counts as not owned.
BOOL UI_IsDriverOwnedError(OSU_ERROR_WORD error)
{
    auto b = UI_Block<OPM_DEVICE_ERROR_BLOCK>(OPM_IS_DEVICE_ERROR, owner_device());
    b.functionId = OSU_GetFunctionID(error);
    b.error = error;
    return request(&b) == 0 && b.functionId != 0;
}

BOOL UI_IsDeviceError(OSU_ERROR_WORD error)
{
    // Unlike UI_IsDriverOwnedError this has no second handle to fall back on: without the
    // persistent device the answer is FALSE.
    if (g_ui.persistentDevice == 0)
        return FALSE;
    auto b = UI_Block<OPM_DEVICE_ERROR_BLOCK>(OPM_IS_DEVICE_ERROR, g_ui.persistentDevice);
    b.functionId = OSU_GetFunctionID(error);
    b.error = error;
    return request(&b) == 0 && b.paperFault != 0;
}

// Picks the wording in a fixed order: no session, driver-owned, listed in the table, then the
// driver's text for what is left. Either `message` is filled directly or `number` names the text
// to load.
int VLSAPI UI_OnError(OSU_ERROR_WORD error)
{
    char message[kTextMax] = "";
    DWORD number = 0; // 0: the driver's text is in `message`
    const DWORD listed = UI_ErrorTextNumber(OSU_GetErrorCode(error));
    if (g_ui.session == 0) {
        // Before the session opens no driver can be asked: a code of the
        // table keeps its text, another one that names a function is taken
        // as a driver's own, whose text cannot be had either.
        number = listed ? listed : OSU_GetFunctionID(error) != 0 ? TEXT_DRIVER_SILENT : TEXT_UNKNOWN;
    } else if (UI_IsDriverOwnedError(error)) {
        // Ownership is tested before the table, so a driver's own error is not given the table's
        // text even when its code is listed there.
        if (!driver_text(owner_device(), error, message, sizeof message))
            number = TEXT_DRIVER_SILENT;
    } else if (listed) {
        number = listed;
    } else if (!driver_text(g_ui.device, error, message, sizeof message)) {
        number = TEXT_UNKNOWN;
    }
    if (number)
        UI_GetText(number, message);
    char caption[160], label[kTextMax];
    UI_GetText(TEXT_ERROR_CAPTION, caption);
    UI_GetText(TEXT_LABEL, label);
    // Room for the longest case: 511 characters of message, 2 line feeds, 511 of label, a space,
    // 10 for a full 32-bit value with its 0x, and the final NUL make 1036 of the 1040 bytes.
    char shown[2 * kTextMax + 16];
    // The width of 8 counts the 0x prefix, so 0x1805 is shown as 0x001805, while a value that
    // needs all eight digits takes ten characters.
    std::snprintf(shown, sizeof shown, "%s\n\n%s %#08lx", message, label, static_cast<unsigned long>(error));
    return MessageBoxA(nullptr, shown, caption, kErrorBoxStyle);
}

// ---- boxes ----

int UI_ShowTextBox(DWORD textNumber)
{
    char caption[160], text[kTextMax];
    UI_GetText(TEXT_ERROR_CAPTION, caption);
    UI_GetText(textNumber, text);
    return MessageBoxA(g_ui.mainWindow, text, caption, kErrorBoxStyle);
}

// The first argument is a printf format, so text that may hold a percent sign has to be passed
// through "%s". The result is 1 whichever way the box was closed.
int UI_MessageBox(const char* format, ...)
{
    char text[kTextMax] = "";
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args); // cut, never overrun
    va_end(args);
    char caption[50];
    UI_GetText(TEXT_BOX_CAPTION, caption);
    MessageBoxA(GetActiveWindow(), text, caption, kMessageBoxStyle);
    return 1;
}

// Blocks until the message is dismissed, yet returns 1 in every case, even when the dialog could
// not be created, so callers cannot tell from it whether the text was seen. The parent may be
// null.
int UI_MessageDialog(HINSTANCE instance, HWND parent, const char* text, HICON icon)
{
    int result = 0;
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MESSAGE), parent, message_proc,
                                     reinterpret_cast<LPARAM>(&result));
    if (!dialog)
        return 1;
    SetDlgItemTextA(dialog, IDC_MESSAGE_TEXT, text);
    SendDlgItemMessageA(dialog, IDC_MESSAGE_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(icon ? icon : LoadIconA(nullptr, IDI_ASTERISK)), 0);
    show_modeless(dialog, parent);
    MSG m;
    while (result == 0) {
        // The null window takes in messages for the whole thread, so the other windows keep
        // painting while this loop runs.
        const BOOL got = GetMessageA(&m, nullptr, 0, 0);
        if (got == 0) { // the program is ending: leave the quit for the host's loop
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        // GetMessageA reports failure as -1; leaving here keeps the loop from spinning on the
        // error.
        if (got == -1)
            break;
        if (!IsDialogMessageA(dialog, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    close_modeless(dialog, parent);
    // The pointer aims at a local variable of this function, so it must not outlive the call.
    g_messageResult = nullptr;
    return 1;
}

void UI_ShowWarning(DWORD textNumber)
{
    // 1024 bytes hold both parts uncut: 511 + 511 characters and the NUL make 1023. When there is
    // no memory the warning is silently dropped.
    std::unique_ptr<char[]> text(new (std::nothrow) char[2 * kTextMax]);
    if (!text)
        return;
    char first[kTextMax], tail[kTextMax];
    UI_GetText(textNumber, first);
    UI_GetText(TEXT_WARNING_TAIL, tail);
    std::snprintf(text.get(), 2 * kTextMax, "%s%s", first, tail);
    UI_MessageDialog(g_ui.instance, g_ui.mainWindow, text.get(), LoadIconA(nullptr, IDI_EXCLAMATION));
}

void UI_CheckDeviceWarning()
{
    if (g_ui.deviceKind != UI_KIND_SHEETFED)
        return;
    OSU_ERROR_WORD e = 0;
    const DWORD status = paper_status(g_ui.persistentDevice, &e);
    // A failed status request is not reported; the warning is simply left out.
    if (e || (status & UI_PAPER_WARNING) == 0)
        return;
    std::unique_ptr<char[]> text(new (std::nothrow) char[kTextMax]);
    if (!text)
        return;
    UI_GetText(TEXT_DEVICE_WARNING, text.get(), kTextMax);
    UI_MessageDialog(g_ui.instance, g_ui.mainWindow, text.get(), LoadIconA(nullptr, IDI_EXCLAMATION));
}

// ---- the wait for a sheet and the status poll ----

int UI_WaitForDevice(HINSTANCE instance, HWND parent, WORD captionText)
{
    int result = 0;
    // Must come before the creation, because WM_INITDIALOG reads the rows while CreateDialogParamA
    // is still running.
    g_waitRows[0].textNumber = captionText;
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_WAIT), parent, wait_proc,
                                     reinterpret_cast<LPARAM>(&result));
    // A dialog that cannot be made gives the same answer as a cancelled wait; 1 is returned only
    // for a sheet in position.
    if (!dialog)
        return 2;
    show_modeless(dialog, parent);
    bool sheetSeen = false;
    DWORD sheetTime = 0;
    MSG m;
    while (result == 0) {
        // PeekMessageA does not block, so the device can be asked whenever the queue is empty.
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) { // the program is ending
                PostQuitMessage(static_cast<int>(m.wParam));
                result = 2;
            } else if (!IsDialogMessageA(dialog, &m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            // The queue is emptied before the next status request, so a click on Cancel is handled
            // ahead of more polling.
            continue;
        }
        OSU_ERROR_WORD e = 0;
        const DWORD status = paper_status(g_ui.device, &e); // a failed request reads as no sheet
        if (!sheetSeen) {
            // a sheet the scanner drew in before the wait began (it never
            // shows at the sensor again) is in place as well
            if (status & UI_PAPER_IN_POSITION) {
                result = 1;
            } else if (status & UI_PAPER_INSERTED) {
                sheetSeen = true;
                // The time limit runs from the moment the sheet is first seen, so waiting for a
                // user to insert one has no limit. The flag is not taken back if the sheet is
                // pulled out; the limit then still runs out.
                sheetTime = GetTickCount();
            }
        } else if (status & UI_PAPER_IN_POSITION) {
            result = 1;
        } else if (GetTickCount() - sheetTime > kSheetToPositionMs) {
            UI_OnError(OSU_ErrorEncode(SSD_FID_DEVICE, UI_ERR_NO_PAPER, 0));
            result = 2;
        }
    }
    close_modeless(dialog, parent);
    g_waitResult = nullptr;
    return result;
}

// Asks at least once, even with a timeout of 0. Running out of time is no error: the result is
// then 0 and *inPosition is 0, so callers must look at both.
OSU_ERROR_WORD UI_PollDeviceStatus(DWORD timeoutMs, BYTE* inPosition)
{
    const DWORD start = GetTickCount();
    OSU_ERROR_WORD e = 0;
    DWORD status = 0;
    for (;;) {
        status = paper_status(g_ui.persistentDevice, &e);
        if (e || (status & UI_PAPER_IN_POSITION) || GetTickCount() - start >= timeoutMs)
            break;
    }
    *inPosition = (status & UI_PAPER_IN_POSITION) ? 1 : 0;
    return e;
}

// ---- drawing and placing ----

void UI_DrawSeparator(HDC dc, int x, int y, int width)
{
    HPEN dark = CreatePen(PS_SOLID, 1, RGB(10, 10, 10));
    HPEN light = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
    HGDIOBJ old = SelectObject(dc, dark);
    MoveToEx(dc, x, y, nullptr);
    // LineTo leaves out its end point, so the line covers exactly `width` pixels, from x to x +
    // width - 1.
    LineTo(dc, x + width, y);
    SelectObject(dc, light);
    MoveToEx(dc, x, y + 1, nullptr);
    LineTo(dc, x + width, y + 1);
    // The pens can be deleted only once neither is selected in the device context.
    SelectObject(dc, old);
    DeleteObject(dark);
    DeleteObject(light);
}

void UI_FillPattern(HWND window, HDC dc)
{
    HBITMAP bitmap = UI_LoadBitmapRes(IDB_PATTERN);
    if (!bitmap)
        return;
    HBRUSH brush = CreatePatternBrush(bitmap);
    RECT r;
    GetClientRect(window, &r);
    r.right -= 2;
    r.bottom -= 2;
    if (brush) {
        HGDIOBJ old = SelectObject(dc, brush);
        FillRect(dc, &r, brush);
        SelectObject(dc, old);
        DeleteObject(brush);
    }
    DeleteObject(bitmap);
}

// Works on plain numbers, without a window. A window 200 wide over a reference from 100 to 500
// gets x = 100 + (400 - 200) / 2 = 200. The right and bottom limits are applied last, so a window
// 1000 wide on a screen of 800 lands at -200.
POINT UI_CenteredOrigin(const RECT& window, const RECT& reference, int screenWidth, int screenHeight)
{
    const int w = window.right - window.left, h = window.bottom - window.top;
    int x = reference.left + ((reference.right - reference.left) - w) / 2;
    int y = reference.top + ((reference.bottom - reference.top) - h) / 2;
    if (x < 0)
        x = 0;
    if (x + w > screenWidth)
        x = screenWidth - w;
    if (y < 0)
        y = 0;
    if (y + h > screenHeight)
        y = screenHeight - h;
    return POINT{x, y};
}

BOOL UI_CenterWindowOnce(HWND window, HWND reference)
{
    if (g_centred)
        return TRUE;
    // Set before the move, so a failed SetWindowPos is not tried again and later calls just return
    // TRUE.
    g_centred = true;
    RECT w, r;
    GetWindowRect(window, &w);
    GetWindowRect(reference, &r);
    HDC dc = GetDC(window);
    const int sw = GetDeviceCaps(dc, HORZRES), sh = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(window, dc);
    const POINT p = UI_CenteredOrigin(w, r, sw, sh);
    return SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}
