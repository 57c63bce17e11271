// The monitor dialog (105): picks the monitor's colour profile.
#include "cfg.h"
#include "cfg_resource.h"

#include "osu.h"
#include "ucs32.h"

namespace cfg {

namespace {

constexpr OSU_DLG_MSG_ENTRY kTexts[] = {
    {0, 51}, {2020, 52}, {IDC_MONITOR_LIST, 0}, {IDOK, 36}, {IDCANCEL, 37}, {OSU_DLG_MSG_END, 0},
};

void init(HWND dlg)
{
    set_dialog_texts(dlg, kTexts);
    myCenteringWindow(dlg, GetParent(dlg));
    HWND list = GetDlgItem(dlg, IDC_MONITOR_LIST);
    for (const std::string& d : profile_descriptions(UCS_CLASS_MONITOR, dlg))
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d.c_str()));
    CFG_MONITOR_PROFILE_RECORD stored{};
    if (record_exists(CFG_MONITOR_PROFILE, &stored, sizeof stored)) {
        stored.description[sizeof stored.description - 1] = '\0';
        const LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(stored.description));
        if (at != LB_ERR)
            SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

// 1 when done, 0 after a failed write; -1 keeps the dialog open.
int accept(HWND dlg)
{
    HWND list = GetDlgItem(dlg, IDC_MONITOR_LIST);
    const LRESULT sel = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR)
        return 1;
    const LRESULT len = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0);
    std::string desc(len > 0 ? static_cast<size_t>(len) : 0, '\0');
    std::vector<char> buf(desc.size() + 1);
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf.data()));
    desc = buf.data();
    ProfileFound found;
    if (!find_profile_by_description(UCS_CLASS_MONITOR, desc, &found, dlg))
        return 1;
    CFG_MONITOR_PROFILE_RECORD rec{};
    std::memcpy(rec.profileInfo, found.info, sizeof rec.profileInfo);
    lstrcpynA(rec.description, desc.c_str(), sizeof rec.description);
    if (Fault f = write_record(CFG_MONITOR_PROFILE, &rec, sizeof rec)) {
        show(dlg, f);
        return 0;
    }
    return 1;
}

INT_PTR CALLBACK monitor_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            EndDialog(dlg, accept(dlg));
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

int monitor_dialog(HWND owner)
{
    return static_cast<int>(
        DialogBoxParamA(program().instance, MAKEINTRESOURCEA(IDD_MONITOR), owner, monitor_proc, 0));
}

} // namespace cfg
