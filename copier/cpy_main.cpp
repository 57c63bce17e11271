/* The copier's start and end, its message loop with the idle poll, and its
 * message boxes. */
#include <cstdio>
#include <cstring>

#include "cpy.h"
#include "osu.h"
#include "osu_error.h"
#include "osu_system.h"
#include "utl.h"

namespace {

// Brings the program up in a fixed order, each step guarding the next: operating mode, a possibly
// running other program, the registration, the control library, the window class and the main
// dialog. The loop then serves messages first and calls the idle poll when the queue is empty,
// until WM_QUIT ends it and the library and registration are released. The remaining functions are
// helpers for the whole copier: finding the state behind a window, pumping messages during long
// work, and showing texts or system errors.
constexpr char kClass[] = "VLPT_WCC_COPIER";
constexpr DWORD kPollMs = 100;

bool register_class(HINSTANCE instance)
{
    WNDCLASSA wc{};
    // Registering the same class twice would fail, so an existing one counts as success.
    if (GetClassInfoA(instance, kClass, &wc))
        return true;
    wc.lpfnWndProc = DefDlgProcA;
    // DefDlgProc keeps its dialog data in these extra bytes, and cpy_state_of reads the state
    // pointer from the same area; a smaller value would break both.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_CPY));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    return RegisterClassA(&wc) != 0;
}

/* a running copier, another front end, or nobody holds the registration */
void tell_who_holds_it()
{
    if (FindWindowA("VLPT_WCC_VELLOMAR", nullptr) || FindWindowA("VLPT_WCC_CONFIG", nullptr))
        CPY_MessageBox(nullptr, CPY_TXT_OTHER_HOLDS, MB_ICONSTOP | MB_TASKMODAL);
    if (HWND copier = CPY_FindCopier()) {
        CPY_MessageBox(copier, CPY_TXT_RUNNING, MB_ICONINFORMATION | MB_TASKMODAL);
        // A minimised window has to be restored first, or bringing it forward would leave it as an
        // icon.
        if (IsIconic(copier))
            ShowWindow(copier, SW_RESTORE);
        SetForegroundWindow(copier);
        BringWindowToTop(copier);
    }
}

} // namespace

HWND g_cpyMainWindow;

CPY_STATE* cpy_state_of(HWND window)
{
    if (!window || !IsWindow(window))
        return nullptr;
    // The result is also null while the dialog has not stored a pointer yet, so callers must test
    // it.
    return reinterpret_cast<CPY_STATE*>(GetWindowLongPtrA(window, DWLP_USER));
}

OSU_ERROR_WORD cpy_error(DWORD fid, DWORD code, DWORD detail) { return OSU_ErrorEncode(fid, code, detail); }

void cpy_report(CPY_STATE* s, OSU_ERROR_WORD error)
{
    // Error 0 shows nothing, and a null state is allowed: the error then goes out without session,
    // device or text table.
    if (error)
        UIT_OnError(s ? s->session : 0, s ? s->device : 0, s ? s->text : OSU_NO_TEXT, error);
}

void cpy_pump(CPY_STATE* s)
{
    MSG msg;
    // Once cancel is set the remaining messages stay queued for a later loop. A null state pumps
    // until the queue is empty.
    while (!(s && s->cancel) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!g_cpyMainWindow || !IsDialogMessageA(g_cpyMainWindow, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

int CPY_TextBox(OSU_TEXT_HANDLE text, int number)
{
    // Both buffers start empty, so a text that cannot be read shows as blank instead of stray
    // memory.
    char caption[CPY_TEXT_SIZE] = "";
    char body[CPY_TEXT_SIZE] = "";
    OSU_GetString(text, CPY_TXT_TITLE, sizeof caption, caption);
    OSU_GetString(text, static_cast<DWORD>(number), sizeof body, body);
    MessageBoxA(nullptr, body, caption, MB_ICONSTOP | MB_SETFOREGROUND);
    return 1;
}

void CPY_ShowError(void)
{
    // Must be read before anything else, since later calls may overwrite the thread's last error.
    const DWORD code = GetLastError();
    char platform[512] = "";
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, platform,
                        sizeof platform, nullptr))
        return;
    char body[600];
    // The text of at most 511 characters, ten digits and three line breaks fit in the 600 bytes.
    std::snprintf(body, sizeof body, "\n%lu\n%s\n", static_cast<unsigned long>(code), platform);
    MessageBoxA(nullptr, body, "", MB_ICONSTOP | MB_SETFOREGROUND);
}

OSU_ERROR_WORD CPY_GetText(int number, WORD size, char* buffer)
{
    if (size)
        buffer[0] = '\0';
    OSU_TEXT_HANDLE text = OSU_NO_TEXT;
    // The text table is loaded and freed on each call, so this works before a window or state
    // exists.
    OSU_ERROR_WORD e = OSU_LoadText(&text, OSU_TEXT_KEY_MAIN);
    if (e)
        return e;
    e = OSU_GetString(text, static_cast<DWORD>(number), size, buffer);
    OSU_FreeText(text);
    return e;
}

int CPY_MessageBox(HWND owner, int number, UINT style)
{
    char caption[CPY_TEXT_SIZE];
    char body[CPY_TEXT_SIZE];
    // The 0 returned here is not a button id. For the question in WinMain it differs from
    // IDCANCEL, so a missing text lets the start go on.
    if (CPY_GetText(CPY_TXT_TITLE, sizeof caption, caption) || CPY_GetText(number, sizeof body, body))
        return 0;
    return MessageBoxA(owner, body, caption, style);
}

HWND CPY_FindCopier(void)
{
    char title[CPY_TEXT_SIZE];
    if (CPY_GetText(CPY_TXT_TITLE, sizeof title, title))
        return nullptr;
    // Class and title must both match, so a copier whose title differs from the loaded text is not
    // found.
    return FindWindowA(kClass, title);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (!OSU_IsValidOSMode()) {
        OSU_TEXT_HANDLE text = OSU_NO_TEXT;
        if (OSU_LoadText(&text, OSU_TEXT_KEY_MAIN) == 0) {
            CPY_TextBox(text, CPY_TXT_FAILSAFE);
            OSU_FreeText(text);
        }
        return 0;
    }
    // Only the mutex's existence matters, so the handle is closed at once; keeping it would hold
    // the mutex alive after its owner had gone.
    if (HANDLE grebel = OpenMutexA(SYNCHRONIZE, FALSE, "GrebelInstance")) {
        CloseHandle(grebel);
        if (CPY_MessageBox(nullptr, CPY_TXT_GREBEL, MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDCANCEL)
            return 0;
    }
    HANDLE registration = fsOSU_RegisVellomarFS(instance);
    if (!registration) {
        tell_who_holds_it();
        return 0;
    }
    // Loaded before the dialog is created and freed only after the loop has ended, so the library
    // outlasts the main window's use of it.
    HMODULE controls = LoadLibraryA("VLS_CTRL.DLL");
    if (!controls) {
        CPY_ShowError();
        fsOSU_UnRegisVellomarFS(instance, registration);
        return -1;
    }
    int code = 0;
    if (register_class(instance)) {
        HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_CPY_MAIN), nullptr, CPY_MainDlgProc, 0);
        if (window && IsWindow(window)) {
            g_cpyMainWindow = window;
            ShowWindow(window, SW_SHOWNORMAL);
            UpdateWindow(window);
        }
        /* the loop runs until WM_QUIT, which the window posts when it goes */
        if (g_cpyMainWindow) {
            DWORD lastPoll = GetTickCount();
            for (;;) {
                MSG msg;
                if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    const DWORD now = GetTickCount();
                    if (now - lastPoll > kPollMs) {
                        CPY_IdlePoll(g_cpyMainWindow);
                        // The time is read again after the poll, so a slow poll is still followed
                        // by a full interval.
                        lastPoll = GetTickCount();
                    } else {
                        /* bounded: the next poll is due within 100 ms */
                        MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs - (now - lastPoll) + 1, QS_ALLINPUT);
                    }
                    continue;
                }
                if (msg.message == WM_QUIT) {
                    code = static_cast<int>(msg.wParam);
                    break;
                }
                // The window may be destroyed while messages are still queued ahead of WM_QUIT;
                // those are dispatched in the plain way.
                if (!IsWindow(g_cpyMainWindow) || !IsDialogMessageA(g_cpyMainWindow, &msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
        }
    } else {
        CPY_ShowError();
        code = -1;
    }
    // Cleared before the library goes, so that no pump treats the old handle as a live dialog.
    g_cpyMainWindow = nullptr;
    FreeLibrary(controls);
    fsOSU_UnRegisVellomarFS(instance, registration);
    return code;
}
