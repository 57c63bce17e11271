// Start-up, command line and the configuration sequence of VLS_CFG.
#include "cfg.h"
#include "cfg_resource.h"

#include <cstdio>

#include "osu.h"

namespace cfg {

Program& program()
{
    static Program p;
    return p;
}

std::string text(int number)
{
    char buf[OSU_DLG_TEXT_MAX + 1] = "";
    if (OSU_GetString(program().text, static_cast<DWORD>(number), sizeof buf, buf) != 0)
        buf[0] = '\0';
    return buf;
}

int box(HWND owner, int number, UINT style, const std::string& detail)
{
    std::string body = text(number);
    const size_t at = body.find("%s");
    if (at != std::string::npos)
        body.replace(at, 2, detail);
    if (!(style & MB_ICONMASK))
        style |= (style & MB_TYPEMASK) != MB_OK ? MB_ICONQUESTION : MB_ICONINFORMATION;
    return MessageBoxA(owner, body.c_str(), text(T_CAPTION).c_str(), style | MB_SYSTEMMODAL);
}

void show(HWND owner, const Fault& f, UINT icon)
{
    if (f)
        box(owner, f.text, MB_OK | icon, f.detail);
}

void set_dialog_texts(HWND dlg, const OSU_DLG_MSG_ENTRY* table)
{
    fsOSU_SetDlgMsg(kTextKey, dlg, table, program().font);
}

bool file_exists(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string windows_dir()
{
    char buf[MAX_PATH] = "";
    const UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf) : std::string();
}

std::string port_name()
{
    char buf[16] = "";
    if (myRegGetString(HKEY_CURRENT_USER, "Software\\Morvane\\Trelvik Z4TR", "PortName", buf, sizeof buf) != 0)
        buf[0] = '\0';
    buf[sizeof buf - 1] = '\0';
    return buf;
}

Fault read_record(DWORD id, void* buf, DWORD size)
{
    return OSU_ReadCfgData(id, buf, size, nullptr) == 0 ? Fault{} : fault(T_WRITE_FAILED);
}

bool record_exists(DWORD id, void* buf, DWORD size) { return OSU_ReadCfgData(id, buf, size, nullptr) == 0; }

Fault write_record(DWORD id, const void* data, DWORD size)
{
    return OSU_WriteCfgData(id, data, size, nullptr) == 0 ? Fault{} : fault(T_WRITE_FAILED);
}

void Batch::put_bytes(DWORD id, const void* data, DWORD size)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    for (auto& item : items_)
        if (item.first == id) {
            item.second.assign(p, p + size);
            return;
        }
    items_.emplace_back(id, std::vector<BYTE>(p, p + size));
}

Fault Batch::commit()
{
    for (const auto& [id, bytes] : items_)
        if (Fault f = write_record(id, bytes.data(), static_cast<DWORD>(bytes.size())))
            return f;
    items_.clear();
    return {};
}

namespace {

// The invisible dialog: the main dialog's template, ended from its
// initialisation after the work, so that the program's window class exists
// (and other programs see it) while the work runs.
struct Work {
    bool (*run)(HWND owner);
    bool result = false;
};

INT_PTR CALLBACK invisible_proc(HWND dlg, UINT msg, WPARAM, LPARAM lp)
{
    if (msg != WM_INITDIALOG)
        return FALSE;
    SetWindowTextA(dlg, text(T_CAPTION).c_str());
    Work* w = reinterpret_cast<Work*>(lp);
    w->result = w->run(dlg);
    EndDialog(dlg, w->result ? 1 : 0);
    return TRUE;
}

bool run_invisible(bool (*run)(HWND))
{
    Work w{run};
    if (DialogBoxParamA(program().instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, invisible_proc,
                        reinterpret_cast<LPARAM>(&w)) == -1)
        return false;
    return w.result;
}

bool table_load_step(HWND owner)
{
    const bool ok = table_load(owner);
    if (!ok)
        box(owner, T_LOAD_FAILED, MB_OK | MB_ICONERROR);
    return ok;
}

bool auto_step(HWND owner)
{
    const bool ok = automatic_configuration(owner);
    if (!ok)
        box(owner, T_LOAD_FAILED, MB_OK | MB_ICONERROR);
    else if (program().automatic)
        box(owner, T_AUTO_DONE, MB_OK | MB_ICONEXCLAMATION);
    return ok;
}

bool configuration_sequence()
{
    Program& p = program();
    fsOSU_CreateDlgFont(kTextKey, T_FONT_FACE, T_FONT_SIZE, T_FONT_CHARSET, &p.font);
    bool ok = true;
    BYTE configured = 0;
    const bool firstRun = !record_exists(CFG_CONFIGURED, &configured, sizeof configured) || configured != 1;
    if (firstRun) {
        ok = run_invisible(table_load_step);
        const BYTE outcome = ok ? 1 : 0;
        write_record(CFG_CONFIGURED, &outcome, sizeof outcome);
    }
    if (ok && (p.automatic || firstRun))
        ok = run_invisible(auto_step);
    if (ok && !p.automatic)
        main_dialog();
    if (p.font) {
        DeleteObject(p.font);
        p.font = nullptr;
    }
    return ok;
}

std::string argument(const char* cmdLine)
{
    std::string_view s(cmdLine ? cmdLine : "");
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

// Another front end holds the registration: say who, and bring our own
// running copy forward.
void refused()
{
    if (FindWindowA("VLPT_WCC_VELLOMAR", nullptr) || FindWindowA("VLPT_WCC_COPIER", nullptr))
        box(nullptr, T_SCANNER_IN_USE, MB_OK | MB_ICONERROR);
    const std::string caption = text(T_CAPTION);
    if (HWND other = myFindWindow(kWindowClass, caption.c_str())) {
        box(other, T_ALREADY_RUNNING, MB_OK | MB_ICONINFORMATION);
        BringWindowToTop(other);
        SetForegroundWindow(other);
    }
}

bool register_class(HINSTANCE instance)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefDlgProcA;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PROGRAM));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0;
}

} // namespace
} // namespace cfg

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int)
{
    using namespace cfg;
    Program& p = program();
    p.instance = instance;
    if (OSU_LoadText(&p.text, kTextKey) != 0)
        return 2;

    char exe[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    p.exePath = exe;
    char table[MAX_PATH] = "";
    myMakePath(table, exe, nullptr, nullptr, kTableFileName, "");
    p.tablePath = table;
    p.dir = p.exePath.substr(0, p.exePath.find_last_of('\\') + 1);

    int exitCode = 1;
    HANDLE registration = fsOSU_RegisVellomarFS(instance);
    if (!registration) {
        refused();
    } else if (register_class(instance)) {
        const std::string arg = argument(cmdLine);
        if (arg.empty() || equal_nocase(arg, "AUTO")) {
            p.automatic = !arg.empty();
            exitCode = configuration_sequence() ? 0 : 1;
        } else {
            box(nullptr, T_BAD_ARGUMENT, MB_OK | MB_ICONINFORMATION);
            exitCode = 3;
        }
        UnregisterClassA(kWindowClass, instance);
    }
    fsOSU_UnRegisVellomarFS(instance, registration);
    OSU_FreeText(p.text);
    return exitCode;
}
