// The library's life: the exports, start-up with the stored preferences and
// presets, the main window's creation, routing of the host's messages, the
// 500 ms timer with its two polls, and shut-down.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cctl.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "ui_private.h"

// UI_Initialize clears g_ui on each start, while g_mod keeps its handles across starts. Anything
// that must outlive a restart therefore belongs in g_mod, or has to be put back by hand as the
// text handle is.
UI_STATE g_ui;
CFG_UI_PREFERENCES_RECORD g_prefs;
UI_MODULE g_mod;

namespace {

HWND g_host; // the data source's window given to UI_DllCreatUI

// Stands in wherever no usable preset value exists, and is also the value UI_ChoosePreset searches
// the table for.
constexpr WORD kDefaultResolution = 75;
constexpr WORD kUsEnglish = 0x409;

// These are numbers of texts in the loaded text resource, not sizes or ids. The 75 here has
// nothing to do with the default resolution of 75.
enum : DWORD {
    TEXT_OS_MODE = 0,
    TEXT_ABOUT_CAPTION = 75,
    TEXT_TITLE = 207,
    TEXT_NO_CONTROLS = 243,
    TEXT_NO_WINDOW = 292,
    TEXT_295 = 295,
    TEXT_OS_MODE_CAPTION = 296,
    TEXT_FEW_COLOURS = 554
};

// The shown message of a step that fails before the window exists.
void report_text(DWORD number)
{
    // When the text itself cannot be fetched, the user sees that error instead. The text goes
    // through "%s" so that a percent sign in it is not taken as a format.
    char text[512];
    if (OSU_ERROR_WORD e = UI_GetText(number, text, sizeof text))
        UI_OnError(e);
    else
        UI_MessageBox("%s", text);
}

// Both tests are needed: Windows 98 reports version 4.10 and would pass on the major number alone,
// but its platform id is not NT. A failed version call counts as not NT, which leaves colour
// matching available in UI_Initialize.
bool nt4_or_later()
{
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    return GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 4;
}

bool is_space_or_return(const MSG& m)
{
    // One comparison serves key and character messages, because the character codes of space and
    // return (0x20 and 0x0D) equal VK_SPACE and VK_RETURN.
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        return m.wParam == VK_SPACE || m.wParam == VK_RETURN;
    default:
        return false;
    }
}

} // namespace

// ---- texts ----

OSU_ERROR_WORD UI_GetText(DWORD number, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return OSU_ErrorEncode(OSU_FID_GET_STRING, OSU_ERR_BAD_POINTER, 0);
    buffer[0] = '\0';
    // The length is passed as a WORD, so a larger buffer is capped at 65535 instead of wrapping to
    // a small number. Since size is at least 1 here, n - 1 is a valid index.
    const WORD n = static_cast<WORD>(size > 0xFFFF ? 0xFFFF : size);
    const OSU_ERROR_WORD e = OSU_GetString(g_ui.textHandle, number, n, buffer);
    buffer[n - 1] = '\0';
    // A truncated text stays in the buffer although the error is still returned, so a caller may
    // show the shortened text or treat it as a failure. Any other error leaves an empty string.
    if (e != 0 && OSU_GetErrorCode(e) != OSU_ERR_TEXT_TRUNCATED)
        buffer[0] = '\0';
    return e;
}

// Loads the texts through a handle of its own, so it works before g_ui.textHandle is set and after
// UI_Terminate has freed it. Failures are silent and give an empty string. Unlike UI_GetText, it
// drops a truncated text as well.
void UI_LoadMessage(DWORD number, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    OSU_TEXT_HANDLE own = OSU_NO_TEXT;
    if (OSU_LoadText(&own, OSU_TEXT_KEY_MAIN) != 0)
        return;
    const WORD n = static_cast<WORD>(size > 0xFFFF ? 0xFFFF : size);
    if (OSU_GetString(own, number, n, buffer) != 0)
        buffer[0] = '\0';
    buffer[n - 1] = '\0';
    OSU_FreeText(own);
}

// ---- start-up ----

void UI_ReadRecords()
{
    // the exit writes back only the copies that were read
    g_mod.recordsRead = 0;
    // A record that cannot be read is zeroed, so no half-filled data remains, and its bit in
    // recordsRead stays clear. That keeps the exit from overwriting the stored record with zeros.
    auto read = [](DWORD id, void* field, DWORD size, DWORD bit) {
        if (OSU_ReadCfgData(id, field, size, nullptr) != 0)
            std::memset(field, 0, size);
        else
            g_mod.recordsRead |= bit;
    };
    read(CFG_OUTPUT_DEVICES, g_ui.outputDevices, sizeof g_ui.outputDevices, UI_RECORD_OUTPUTS);
    read(CFG_DEVICE_TABLE, g_ui.devices, sizeof g_ui.devices, UI_RECORD_DEVICES);
    read(CFG_PRINTER, &g_ui.printer, sizeof g_ui.printer, UI_RECORD_PRINTER);
    read(CFG_FAX, &g_ui.fax, sizeof g_ui.fax, UI_RECORD_FAX);
    g_ui.presetCount = 0;
    // Counts the named rows only. A preset number is likewise matched against named rows in
    // UI_ChoosePreset, so a row without a name takes no number there.
    for (const CFG_OUTPUT_DEVICE_ENTRY& e : g_ui.outputDevices)
        if (e.name[0] != '\0')
            ++g_ui.presetCount;
}

void UI_LoadPreferences()
{
    g_prefs = CFG_UI_PREFERENCES_RECORD{};
    g_prefs.imageType = UI_TYPE_NONE;
    g_prefs.preset = 0xFF;
    const bool read = OSU_ReadCfgData(CFG_UI_PREFERENCES, &g_prefs, sizeof g_prefs, nullptr) == 0;
    if (!read || g_prefs.valid == 0) {
        // The two ways of getting defaults stay distinct: a failed read gives valid 1, while a
        // record read with valid 0 keeps the 0. UI_ChoosePreset then starts the session with
        // UI_TYPE_NONE in the second case.
        const DWORD valid = read ? g_prefs.valid : 1;
        g_prefs = CFG_UI_PREFERENCES_RECORD{};
        g_prefs.imageType = UI_TYPE_NONE;
        g_prefs.preset = 0xFF;
        g_prefs.colorMatching = 1;
        g_prefs.resolution = kDefaultResolution;
        // The whole language id is compared, so only US English (0x409) gives 1. British English
        // (0x809) gives 2 like all the others.
        g_prefs.units = GetUserDefaultLangID() == kUsEnglish ? 1 : 2;
        g_prefs.valid = valid;
    }
}

namespace {

// The decimal value of a preset's value text (6 bytes, not always ended).
WORD preset_value(const CFG_OUTPUT_DEVICE_ENTRY& e)
{
    // The extra byte guarantees a terminator when all six bytes are digits. A text without leading
    // digits gives 0, which UI_ChoosePreset replaces by 75.
    char text[sizeof e.value + 1] = "";
    std::memcpy(text, e.value, sizeof e.value);
    return static_cast<WORD>(std::strtoul(text, nullptr, 10));
}

} // namespace

// Turns the stored preset into the output resolution and settles image type and colour matching.
// It needs the table from UI_ReadRecords, the record from UI_LoadPreferences and
// colorMatchingAvailable, so UI_Initialize calls it after all three.
void UI_ChoosePreset()
{
    const CFG_OUTPUT_DEVICE_ENTRY* chosen = nullptr;
    if (g_prefs.valid != 0 && g_prefs.preset != 0xFF) {
        DWORD ordinal = 0;
        for (const CFG_OUTPUT_DEVICE_ENTRY& e : g_ui.outputDevices) {
            if (e.name[0] == '\0')
                continue;
            // The ordinal advances on named rows only. With rows "A", empty, "B", a stored preset
            // of 1 selects "B", the third row.
            if (ordinal++ == g_prefs.preset) {
                chosen = &e;
                break;
            }
        }
    }
    if (!chosen) {
        g_prefs.preset = 0;
        chosen = &g_ui.outputDevices[0];
        for (BYTE row = 0; row < UI_MAX_PRESETS; ++row) {
            if (preset_value(g_ui.outputDevices[row]) == kDefaultResolution) {
                chosen = &g_ui.outputDevices[row];
                g_prefs.preset = row;
                break;
            }
        }
    }
    // The chosen preset overrides the resolution that came with the preferences, so both copies
    // agree from here on.
    WORD value = preset_value(*chosen);
    if (value == 0)
        value = kDefaultResolution;
    g_prefs.resolution = value;
    g_ui.outputResolution = value;

    if (g_prefs.imageType == UI_TYPE_NONE)
        g_prefs.imageType = UI_TYPE_RGB;
    if (g_prefs.valid != 0) {
        g_ui.imageType = g_prefs.imageType;
    } else {
        g_ui.imageType = UI_TYPE_NONE;
        g_prefs.colorMatching = 1;
    }
    // Comes last because the branch above may just have switched colour matching on, and
    // availability has the final word.
    if (g_ui.colorMatchingAvailable == 0)
        g_prefs.colorMatching = 0;
}

// Checks texts, system mode and registry first, then resets the state and fills it in dependent
// steps. In TWAIN mode it starts a session without creating the main window, which follows through
// UI_DllCreatUI; otherwise it creates the window at once.
BOOL UI_Initialize(HINSTANCE instance, BYTE mode, WORD deviceRow)
{
    OSU_TEXT_HANDLE text = OSU_NO_TEXT;
    if (OSU_ERROR_WORD e = OSU_LoadText(&text, OSU_TEXT_KEY_MAIN)) {
        g_ui.textHandle = OSU_NO_TEXT;
        UI_OnError(e);
        return FALSE;
    }
    g_ui.textHandle = text;

    // a title that does not fit its 32 bytes fails the start as well
    char title[32];
    if (OSU_ERROR_WORD e = UI_GetText(TEXT_TITLE, title, sizeof title)) {
        UI_OnError(e);
        return FALSE;
    }
    char caption[50], spare[50];
    // A missing caption is reported but does not stop the start, since UI_GetText has left the
    // buffer as a valid string.
    if (OSU_ERROR_WORD e = UI_GetText(TEXT_OS_MODE_CAPTION, caption, sizeof caption))
        UI_OnError(e);
    if (OSU_ERROR_WORD e = UI_GetText(TEXT_295, spare, sizeof spare))
        UI_OnError(e);

    if (!OSU_IsValidOSMode()) {
        char message[160];
        UI_GetText(TEXT_OS_MODE, message, sizeof message);
        MessageBoxA(nullptr, message, caption, MB_ICONEXCLAMATION | MB_OK);
        OSU_FreeText(g_ui.textHandle);
        g_ui.textHandle = OSU_NO_TEXT;
        return FALSE;
    }

    if (OSU_ERROR_WORD e = OSU_ValidateRegistry()) {
        const DWORD code = OSU_GetErrorCode(e);
        // Only a bad checksum or a missing configuration ends the start. Other registry errors
        // pass without a message.
        if (code == OSU_ERR_CFG_CHECKSUM || code == OSU_ERR_NOT_CONFIGURED) {
            UI_OnError(e);
            return FALSE;
        }
    }

    // The reset also wipes the text handle, which is why the local copy is put back at once.
    // Fields set before this line would be lost.
    g_ui = UI_STATE{};
    g_ui.textHandle = text;
    g_ui.mode = mode;
    g_ui.deviceIndex = mode == UI_MODE_TWAIN ? deviceRow : 0;
    g_ui.instance = instance;
    g_ui.mouseTool = UI_TOOL_FRAME;
    g_ui.screenWidth = static_cast<WORD>(GetSystemMetrics(SM_CXFULLSCREEN));
    g_ui.screenHeight = static_cast<WORD>(GetSystemMetrics(SM_CYFULLSCREEN));
    g_ui.colorMatchingAvailable = nt4_or_later() ? 0 : 1;

    UI_ReadRecords();
    UI_LoadPreferences();
    UI_ChoosePreset();

    UI_OpenSession();

    g_ui.brightness = g_ui.contrast = 0;
    UI_ResetPreviewGeometry();
    // Units and the copy of the page rectangle are taken after UI_ResetPreviewGeometry, so they
    // reflect the geometry and preferences this session starts with.
    g_ui.units = g_prefs.units;
    g_mod.startPageRect = g_ui.pageRect;
    g_ui.idle = 1;

    if (mode == UI_MODE_TWAIN)
        return UI_StartTwainSession();
    return UI_CreateMainWindow(instance);
}

BOOL UI_CreateMainWindow(HINSTANCE instance)
{
    g_mod.accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_MAIN));
    g_mod.busyAccelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_BUSY));
    if (!g_mod.accelerators || !g_mod.busyAccelerators)
        return FALSE;

    // The handle is kept across windows, so a second creation does not load the library again. It
    // has to be loaded before CreateDialogParamA, because a dialog can be built only when the
    // classes of its controls are registered.
    if (!g_mod.ctrlLibrary)
        g_mod.ctrlLibrary = LoadLibraryA("VLS_CTRL.DLL");
    if (!g_mod.ctrlLibrary) {
        report_text(TEXT_NO_CONTROLS);
        return FALSE;
    }

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefDlgProcA;
    // A class that uses DefDlgProc must reserve at least DLGWINDOWEXTRA bytes, which is 30 on
    // 32-bit Windows and 48 on 64-bit. The larger value is taken.
    wc.cbWndExtra = DLGWINDOWEXTRA > 30 ? DLGWINDOWEXTRA : 30;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "IDI_MAIN");
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = UI_MAIN_WINDOW_CLASS;
    RegisterClassA(&wc); // fails harmlessly when an earlier start registered it

    HWND parent = g_ui.mode == UI_MODE_TWAIN ? g_host : GetDesktopWindow();
    HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), parent, UI_MainDlgProc, 0);
    g_ui.mainWindow = window;
    g_mod.hookWindow = window;

    if (g_ui.mode == UI_MODE_STANDALONE) {
        // UI_StartWindow runs inside CreateDialogParamA and cannot report failure through its
        // result, so it sets initFailed. A valid handle alone does not prove that the window is
        // usable.
        if (!window || g_mod.initFailed) {
            report_text(TEXT_NO_WINDOW);
            return FALSE;
        }
    } else if (!window) {
        return FALSE;
    }

    if (UI_PlaceMainWindow() != 0)
        return FALSE;
    UI_UpdateSizeFields(1);

    if (g_ui.mode == UI_MODE_TWAIN) {
        if (g_mod.initFailed) {
            // The exit command is posted, not sent, so the window closes through its normal
            // command path after this call has returned to the host.
            PostMessageA(window, WM_COMMAND, CMD_EXIT, 0);
            return FALSE;
        }
        ShowWindow(window, SW_RESTORE);
        if (g_mod.twnState)
            g_mod.twnState->shown = 1;
    } else {
        ShowWindow(window, SW_RESTORE);
    }
    // Null handlers leave the registered ones in place; only the window is recorded.
    // TWAIN_HandleMessage ignores all messages until this has happened.
    TWAIN_SetHandlers(nullptr, nullptr, window);
    return TRUE;
}

// WM_INITDIALOG of the main window, the part that belongs to its life.
BOOL UI_StartWindow(HWND window)
{
    if (g_ui.mode == UI_MODE_TWAIN)
        SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) & ~WS_MINIMIZEBOX);

    HDC screen = GetDC(nullptr);
    // Colour depth is bits per pixel times planes. A 16-colour display with 1 bit on 4 planes
    // gives 4 and is refused; 256 colours give 8 and pass.
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    if (bits < 8) {
        char text[512], caption[50];
        OSU_ERROR_WORD e = UI_GetText(TEXT_FEW_COLOURS, text, sizeof text);
        if (e == 0)
            e = UI_GetText(TEXT_ABOUT_CAPTION, caption, sizeof caption);
        if (e)
            UI_OnError(e);
        else
            MessageBoxA(nullptr, text, caption, MB_OK);
        g_mod.initFailed = 1;
        DestroyWindow(window);
        return TRUE;
    }

    if (g_ui.mode == UI_MODE_TWAIN) {
        HWND parent = GetParent(window);
        DWORD pid = 0;
        const DWORD thread = parent ? GetWindowThreadProcessId(parent, &pid) : 0;
        if (thread) {
            // The null module is accepted only for a thread of this process. UI_DestroyWindow
            // removes the hook again.
            g_mod.hostHook = SetWindowsHookExA(WH_CALLWNDPROC, UI_HostHookProc, nullptr, thread);
            char line[64];
            std::snprintf(line, sizeof line, "thread %lu\n", static_cast<unsigned long>(thread));
            OutputDebugStringA(line);
            std::snprintf(line, sizeof line, "process %lu\n", static_cast<unsigned long>(pid));
            OutputDebugStringA(line);
        }
    }

    if (!UI_OnInitDialog(window)) {
        g_mod.initFailed = 1;
        return TRUE;
    }
    // The timer starts only after the dialog is fully set up, so no poll can reach a half-built
    // window.
    g_mod.pollTimer = SetTimer(window, UI_POLL_TIMER_ID, UI_POLL_PERIOD_MS, nullptr);
    return TRUE;
}

// ---- the nesting count and the timer ----

void UI_EnterProc()
{
    // The count rests at 1, and 0 means no button poll, so neither 0 nor 0xFF is counted up. One
    // entry makes it 2, a nested one 3. UI_OnTimer polls only at exactly 2, so not from within a
    // nested call.
    if (g_ui.pollState != 0 && g_ui.pollState != 0xFF)
        ++g_ui.pollState;
}

void UI_LeaveProc()
{
    // Stops at 1, so an extra leave cannot switch polling off. A count set to 0 in the middle of a
    // call, as the poll's error path does, stays 0 here.
    if (g_ui.pollState >= 2)
        --g_ui.pollState;
}

void UI_OnTimer(HWND window, UINT_PTR id)
{
    if (g_ui.busy != 0)
        return;
    if (g_ui.pollState == 2)
        UI_ButtonPoll(window, id);
    if (g_ui.connectPoll == 1)
        UI_ConnectPoll(window, id);
}

namespace {

// The poll's error path: the paper status or the wait failed.
void drop_persistent_scanner(OSU_ERROR_WORD error)
{
    // Polling is switched off before anything else, so a timer tick during the steps below cannot
    // ask the failed scanner again.
    g_ui.pollState = 0;
    HWND preview = GetDlgItem(g_ui.mainWindow, IDC_PREVIEW);
    UI_DrawFrame(preview, nullptr, 0);
    if (g_ui.image) {
        UI_ReleaseImage();
        InvalidateRect(preview, nullptr, TRUE);
    }
    UI_OnError(error);
    // When the failed scanner is also the open source, the source is closed first, while the
    // persistent device is still recorded.
    if (g_ui.persistentDevice != 0 && g_ui.persistentDevice == g_ui.device)
        UI_CloseSourceAndReset();
    UI_ClosePersistentDevice();
}

} // namespace

void UI_ButtonPoll(HWND window, UINT_PTR)
{
    if (!g_ui.persistentDevice)
        return; // no scanner to ask: a request would go to device 0
    const LRESULT preview = OSU_SendMessage(GetDlgItem(window, IDC_PREVIEW_ON_INSERT), RBM_GETCHECK, 0, 0);
    const LRESULT scan = OSU_SendMessage(GetDlgItem(window, IDC_SCAN_ON_INSERT), RBM_GETCHECK, 0, 0);
    // Equal answers mean that neither or both options are checked, and then there is no single
    // action to start. Past this point exactly one is set, so testing preview alone decides the
    // command.
    if (preview == scan)
        return;
    DWORD status = 0;
    if (OSU_ERROR_WORD e = UI_DriverCommand(g_ui.persistentDevice, SSD_CMD_GET_PAPER_STATUS, &status)) {
        drop_persistent_scanner(e);
        return;
    }
    if ((status & UI_PAPER_INSERTED) == 0)
        return;
    BYTE inPosition = 0;
    if (OSU_ERROR_WORD e = UI_PollDeviceStatus(3000, &inPosition)) {
        drop_persistent_scanner(e);
        return;
    }
    if (!inPosition) {
        UI_OnError(OSU_ErrorEncode(SSD_FID_DEVICE, UI_ERR_NO_PAPER, 0));
        return;
    }
    if (preview)
        PostMessageA(window, WM_COMMAND, CMD_POLL_PREVIEW,
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_PREVIEW_BTN)));
    else
        PostMessageA(window, WM_COMMAND, CMD_POLL_SCAN, reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_SCAN_BTN)));
}

void UI_ConnectPoll(HWND window, UINT_PTR)
{
    OSU_ERROR_WORD e = 0;
    if (g_ui.persistentDevice != 0)
        e = UI_DriverCommand(g_ui.persistentDevice, SSD_CMD_CONNECT, nullptr);
    if (e != 0) {
        const DWORD code = OSU_GetErrorCode(e);
        // A port that is busy or cannot be opened is no final answer, so the poll returns quietly
        // and can try again on the next tick. Success, any other error or having no persistent
        // device ends in CMD_JOB_END.
        if (code == SSD_ERR_PORT_BUSY || code == SSD_ERR_PORT_OPEN_FAILED)
            return;
        UI_OnError(e);
    }
    PostMessageA(window, WM_COMMAND, CMD_JOB_END, 0);
}

// ---- TWAIN handlers ----

BOOL TWAIN_SetHandlers(UI_TRIPLET_HANDLER triplets, UI_REQUEST_HANDLER requests, HWND window)
{
    // A null argument keeps the earlier handler, so handlers and window can be set in separate
    // calls. The window is replaced each time, even by null; removing handlers takes
    // TWAIN_ClearHandlers.
    if (triplets)
        g_mod.tripletHandler = reinterpret_cast<void*>(triplets);
    if (requests)
        g_mod.requestHandler = reinterpret_cast<void*>(requests);
    g_mod.twainWindow = window;
    return TRUE;
}

void TWAIN_ClearHandlers()
{
    g_mod.tripletHandler = nullptr;
    g_mod.requestHandler = nullptr;
    g_mod.notifyCallback = nullptr;
}

void TWAIN_ReleaseHandlers() { TWAIN_ClearHandlers(); }

BOOL TWAIN_NotifySource(DWORD message)
{
    if (!g_mod.notifyCallback)
        return FALSE;
    g_mod.notifyCallback(message);
    return TRUE;
}

// ---- shut-down ----

void UI_DestroyWindow(HWND window)
{
    // The timer and the hook go first, so neither calls into the window's code while the rest is
    // taken down.
    if (g_mod.pollTimer) {
        KillTimer(window, g_mod.pollTimer);
        g_mod.pollTimer = 0;
    }
    if (g_mod.hostHook) {
        UnhookWindowsHookEx(g_mod.hostHook);
        g_mod.hostHook = nullptr;
    }
    UI_ReleasePalette();
    TWAIN_ReleaseHandlers();
    g_mod.twainWindow = nullptr;
    // Inside a host the message loop is the host's own, and a quit message would end that loop.
    // Only without a TWAIN state is WM_QUIT posted.
    if (g_mod.twnState)
        UI_FreeTwainState();
    else
        PostQuitMessage(0);
}

void UI_Terminate()
{
    // Handles are cleared once released, so a repeated stop does not free the library or the texts
    // twice.
    if (g_mod.ctrlLibrary) {
        FreeLibrary(g_mod.ctrlLibrary);
        g_mod.ctrlLibrary = nullptr;
    }
    if (g_ui.textHandle != OSU_NO_TEXT) {
        OSU_FreeText(g_ui.textHandle);
        g_ui.textHandle = OSU_NO_TEXT;
    }
    UI_ClosePersistentDevice();
    OSU_CloseAllDevices();
    if (g_mod.twnState)
        UI_FreeTwainState();
}

// ---- exports ----

VLS_EXPORT BOOL VLSAPI UI_DllStart(BYTE mode, UI_NOTIFY_CALLBACK notify, WORD deviceRow)
{
    g_mod.notifyCallback = notify;
    g_mod.initFailed = 0;
    return UI_Initialize(g_mod.moduleInstance, mode, deviceRow);
}

VLS_EXPORT void VLSAPI UI_DllStop(void) { UI_Terminate(); }

VLS_EXPORT BOOL VLSAPI UI_DllCreatUI(HWND host)
{
    // Enabled again after a disable: the hidden window comes back.  A second
    // window would leave the first one behind over the one state record.
    if (g_ui.mode == UI_MODE_TWAIN && g_mod.twainWindow && g_mod.twainWindow == g_ui.mainWindow &&
        IsWindow(g_ui.mainWindow)) {
        TWAIN_XACTION show{};
        show.kind = TWAIN_XACTION_REQUEST;
        show.dg = UI_REQ_SHOW;
        return UI_HandleRequest(&show);
    }
    UI_CloseSource();
    g_host = host;
    return UI_CreateMainWindow(g_ui.instance ? g_ui.instance : g_mod.moduleInstance);
}

VLS_EXPORT void VLSAPI UI_HandleMessage(MSG* message)
{
    if (!message)
        return;
    if (UI_PreviewAltKey(message, message->wParam))
        return;
    if (message->message == WM_KEYDOWN && UI_PreviewKeyDown(message->wParam))
        return;
    // A space or return goes to the focused control itself, so that the
    // dialog manager cannot take it as a press of the default button, and
    // only once: a button must not run its command twice.
    if (is_space_or_return(*message)) {
        TranslateMessage(message);
        DispatchMessageA(message);
        return;
    }
    HWND main = g_ui.mainWindow;
    // While busy is 1 the accelerators are skipped, so shortcuts cannot start commands, but dialog
    // keys still work. A message taken by either call has already been dispatched and must not go
    // on to the lines below.
    if (g_ui.busy == 1) {
        if (main && IsDialogMessageA(main, message))
            return;
    } else {
        if (main && g_mod.accelerators && TranslateAcceleratorA(main, g_mod.accelerators, message))
            return;
        if (main && IsDialogMessageA(main, message))
            return;
    }
    TranslateMessage(message);
    DispatchMessageA(message);
}

VLS_EXPORT BOOL VLSAPI TWAIN_HandleMessage(MSG* message)
{
    if (!message || !g_mod.twainWindow)
        return FALSE;
    // Climbs from the target to its parents, so messages for controls inside the window are
    // claimed too. FALSE tells the host to dispatch the message itself; a thread message without a
    // window ends there.
    for (HWND w = message->hwnd; w; w = GetParent(w)) {
        if (w == g_mod.twainWindow) {
            UI_HandleMessage(message);
            return TRUE;
        }
    }
    return FALSE;
}
