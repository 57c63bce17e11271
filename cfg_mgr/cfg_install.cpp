// The install-from-disk dialog (103): copies a missing driver or the data
// source into the program's folder.  Only a driver (*.drv) or MORVZ4TR.DS is
// ever copied there.
#include "cfg.h"
#include "cfg_resource.h"

#include <commdlg.h>

#include "osu.h"

namespace cfg {

namespace {

constexpr OSU_DLG_MSG_ENTRY kTexts[] = {
    {0, 53}, {IDC_INSTALL_HINT, 54}, {2021, 55}, {IDOK, 36}, {IDCANCEL, 37}, {IDC_INSTALL_BROWSE, 56},
    {OSU_DLG_MSG_END, 0},
};

struct Install {
    std::string fileName; // empty: the data source
    std::string installed;
    bool driver() const { return !fileName.empty(); }
    std::string wanted() const { return driver() ? fileName : std::string(kSourceFile); }
};

std::string item_text(HWND dlg, int id)
{
    char buf[MAX_PATH] = "";
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

bool ends_nocase(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && equal_nocase(s.substr(s.size() - tail.size()), tail);
}

void browse(HWND dlg, const Install& in)
{
    // filter: "name\0pattern\0\0"
    std::string filter = text(in.driver() ? T_FILTER_DRIVER : T_FILTER_SOURCE);
    filter += '\0';
    filter += in.driver() ? "*.drv" : kSourceFile;
    filter += '\0';
    filter += '\0';
    const std::string title = text(in.driver() ? T_TITLE_DRIVER : T_TITLE_SOURCE);
    char file[MAX_PATH] = "";
    lstrcpynA(file, item_text(dlg, IDC_INSTALL_PATH).c_str(), sizeof file);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = in.driver() ? "drv" : "ds";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&ofn))
        SetDlgItemTextA(dlg, IDC_INSTALL_PATH, file);
}

std::string full_path(const std::string& path)
{
    char buf[MAX_PATH] = "";
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buf, buf, nullptr);
    return n && n < sizeof buf ? std::string(buf) : path;
}

// OK: the file must exist, be a driver or the data source, and be copied
// into the program's folder unless it is there already.
bool accept(HWND dlg, Install& in)
{
    const std::string source = item_text(dlg, IDC_INSTALL_PATH);
    if (!file_exists(source)) {
        box(dlg, T_FILE_MISSING, MB_OK | MB_ICONERROR, source);
        return false;
    }
    char title[MAX_PATH] = "";
    if (GetFileTitleA(source.c_str(), title, sizeof title) != 0 || !title[0]) {
        box(dlg, T_NO_FILE_TITLE, MB_OK | MB_ICONERROR, source);
        return false;
    }
    // the title may come without its extension when the system hides them
    std::string name = source.substr(source.find_last_of("\\/:") + 1);
    const bool kindOk = in.driver() ? ends_nocase(name, ".drv") && name.size() < sizeof(OSU_DEVICE_RECORD::driverFile)
                                    : equal_nocase(name, kSourceFile);
    if (!kindOk) {
        box(dlg, T_WRONG_FILE_KIND, MB_OK | MB_ICONERROR, name);
        return false;
    }
    const std::string target = program().dir + name;
    if (!equal_nocase(full_path(source), full_path(target)) && !CopyFileA(source.c_str(), target.c_str(), FALSE)) {
        box(dlg, T_COPY_FAILED, MB_OK | MB_ICONERROR, source);
        return false;
    }
    in.installed = name;
    return true;
}

INT_PTR CALLBACK install_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    Install* in = reinterpret_cast<Install*>(GetWindowLongPtrA(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        in = reinterpret_cast<Install*>(lp);
        set_dialog_texts(dlg, kTexts);
        if (!in->driver())
            SetDlgItemTextA(dlg, IDC_INSTALL_HINT, text(T_INSTALL_SOURCE_HINT).c_str());
        SetDlgItemTextA(dlg, IDC_INSTALL_PATH, ("A:\\" + in->wanted()).c_str());
        myCenteringWindow(dlg, GetParent(dlg));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_INSTALL_BROWSE:
            browse(dlg, *in);
            return TRUE;
        case IDOK:
            if (accept(dlg, *in))
                EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

bool install_from_disk(HWND owner, const std::string& fileName, std::string* installed)
{
    Install in{fileName, {}};
    if (DialogBoxParamA(program().instance, MAKEINTRESOURCEA(IDD_INSTALL), owner, install_proc,
                        reinterpret_cast<LPARAM>(&in)) != 1)
        return false;
    *installed = in.installed;
    return true;
}

} // namespace cfg
