// VLS_SCAN.EXE: the stand-alone scanning program.  It checks that it may
// run, starts the scanning interface in stand-alone mode and feeds it every
// queued message until its window closes.  The exit code is always 0.
#include <windows.h>

#include "osu.h"
#include "ui_scan.h"

namespace {

constexpr char kForeignMutex[] = "GrebelInstance";
constexpr char kCopierClass[] = "VLPT_WCC_COPIER";
constexpr char kConfigClass[] = "VLPT_WCC_CONFIG";

enum : DWORD { TEXT_CAPTION = 207, TEXT_HOLDER = 614, TEXT_ALREADY_OPEN = 615, TEXT_FOREIGN = 639 };

// The message texts for the length of the checks.
class Texts {
public:
    Texts() { loaded_ = OSU_LoadText(&handle_, OSU_TEXT_KEY_MAIN) == 0; }
    ~Texts()
    {
        if (loaded_)
            OSU_FreeText(handle_);
    }
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;

    // false when the text cannot be read whole
    template <int N>
    bool get(DWORD number, char (&buffer)[N]) const
    {
        buffer[0] = '\0';
        if (!loaded_ || OSU_GetString(handle_, number, N, buffer) != 0) {
            buffer[0] = '\0';
            return false;
        }
        buffer[N - 1] = '\0';
        return true;
    }

private:
    OSU_TEXT_HANDLE handle_ = OSU_NO_TEXT;
    bool loaded_ = false;
};

// Step 1: a mutex of a program outside the suite only leads to a question.
bool foreign_program_allows()
{
    HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kForeignMutex);
    if (!m)
        return true;
    CloseHandle(m);
    Texts texts;
    char caption[50], question[160];
    if (!texts.get(TEXT_CAPTION, caption) || !texts.get(TEXT_FOREIGN, question))
        return true;
    return MessageBoxA(nullptr, question, caption, MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) != IDCANCEL;
}

// Step 2, refused: who holds the scanner, and our own window brought forward.
void tell_who_runs()
{
    Texts texts;
    char caption[50], text[160];
    if (!texts.get(TEXT_CAPTION, caption))
        return;
    if (FindWindowA(kCopierClass, nullptr) || FindWindowA(kConfigClass, nullptr)) {
        if (!texts.get(TEXT_HOLDER, text))
            return;
        MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONHAND | MB_TASKMODAL);
    }
    HWND running = myFindWindow(UI_MAIN_WINDOW_CLASS, caption);
    if (!running || !texts.get(TEXT_ALREADY_OPEN, text))
        return;
    MessageBoxA(running, text, caption, MB_OK | MB_ICONASTERISK | MB_TASKMODAL);
    if (IsIconic(running))
        ShowWindow(running, SW_RESTORE);
    SetForegroundWindow(running);
    BringWindowToTop(running);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (!foreign_program_allows())
        return 0;
    HANDLE registration = fsOSU_RegisVellomarFS(instance);
    if (!registration) {
        tell_who_runs();
        return 0;
    }
    if (UI_DllStart(UI_MODE_STANDALONE, nullptr, 0)) {
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            UI_HandleMessage(&m);
    }
    UI_DllStop();
    fsOSU_UnRegisVellomarFS(instance, registration);
    return 0;
}
