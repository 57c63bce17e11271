// Logs and answers every message box on the desktop of its Wine prefix, so
// that no box can hang a test and a test can tell which box appeared.
// Usage: msgbox_watcher LOGFILE
// Each box becomes one line: pid <TAB> caption <TAB> text, then the box's
// default button is pressed.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr int kMessageBoxTextId = 0xFFFF;

std::wstring g_log;
std::set<HWND> g_answered;

std::string text_of(HWND h)
{
    char buf[2048] = "";
    GetWindowTextA(h, buf, sizeof buf);
    std::string s = buf;
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return s;
}

void log_line(const std::string& line)
{
    HANDLE f = CreateFileW(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD put = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    CloseHandle(f);
}

BOOL CALLBACK visit(HWND h, LPARAM)
{
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !IsWindowVisible(h))
        return TRUE;
    HWND textCtl = GetDlgItem(h, kMessageBoxTextId);
    if (!textCtl || g_answered.count(h))
        return TRUE;
    g_answered.insert(h);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    log_line(std::to_string(pid) + "\t" + text_of(h) + "\t" + text_of(textCtl) + "\n");
    LRESULT def = SendMessageA(h, DM_GETDEFID, 0, 0);
    int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    PostMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, id)));
    return TRUE;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2)
        return 2;
    g_log = argv[1];
    for (;;) {
        EnumWindows(visit, 0);
        // forget boxes that are gone, so a new box at a reused handle is seen
        for (auto it = g_answered.begin(); it != g_answered.end();)
            it = IsWindow(*it) ? std::next(it) : g_answered.erase(it);
        Sleep(20);
    }
}
