// The devices dialog (104): detected scanners are added to and removed from
// the configured list.  It works on copies; the store and the data-source
// folders change only on Accept.
#include "cfg.h"
#include "cfg_resource.h"

#include <algorithm>

#include "osu.h"

namespace cfg {

namespace {

constexpr OSU_DLG_MSG_ENTRY kTexts[] = {
    {0, 57},    {IDC_DETECTED, 0}, {2000, 58}, {IDC_DETAIL_ALIAS, 0}, {2003, 59}, {2004, 69}, {2005, 61},
    {2016, 62}, {IDC_CONFIGURED, 0}, {IDC_ADD, 63}, {IDC_REMOVE, 64}, {IDC_ALIAS_BUTTON, 65}, {IDOK, 66},
    {IDCANCEL, 37}, {2006, 47}, {IDC_ALIAS_EDIT, 0}, {2001, 67}, {2002, 68}, {IDC_DETAIL_NAME, 0},
    {IDC_DETAIL_HOST, 0}, {IDC_DETAIL_HIDDEN1, 0}, {IDC_DETAIL_HIDDEN2, 0}, {2007, 59}, {2008, 69},
    {2009, 46}, {2010, 47}, {2011, 59}, {2012, 69}, {2013, 46}, {2014, 47}, {2015, 48},
    {OSU_DLG_MSG_END, 0},
};
constexpr int kHidden[] = {2005, 2006, IDC_DETAIL_HIDDEN1, IDC_DETAIL_HIDDEN2, 2009, 2010, 2013, 2014,
                           IDC_ALIAS_EDIT, IDC_ALIAS_BUTTON};

struct Devices {
    Tables t;
    CFG_DEVICE_TABLE_RECORD detected{};
    bool changed = false;
    std::string port;
};

bool same_device(const OSU_DEVICE_RECORD& a, const OSU_DEVICE_RECORD& b)
{
    return std::strncmp(a.deviceName, b.deviceName, sizeof a.deviceName) == 0 && a.targetId == b.targetId &&
           a.lun == b.lun && a.adapter == b.adapter;
}

// Removes row `at` of a 16-row array; the rows after it move up.
template <class T>
void remove_row(T (&rows)[CFG_MAX_DEVICES], int at)
{
    std::copy(rows + at + 1, rows + CFG_MAX_DEVICES, rows + at);
    rows[CFG_MAX_DEVICES - 1] = T{};
}

LRESULT list_count(HWND dlg, int id) { return SendDlgItemMessageA(dlg, id, LB_GETCOUNT, 0, 0); }
LRESULT list_sel(HWND dlg, int id) { return SendDlgItemMessageA(dlg, id, LB_GETCURSEL, 0, 0); }

void add_line(HWND dlg, int id, const std::string& line)
{
    SendDlgItemMessageA(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void delete_line(HWND dlg, int id, int at)
{
    SendDlgItemMessageA(dlg, id, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
    const LRESULT n = list_count(dlg, id);
    if (n > 0)
        SendDlgItemMessageA(dlg, id, LB_SETCURSEL, static_cast<WPARAM>(std::min<LRESULT>(at, n - 1)), 0);
}

void update_buttons(HWND dlg)
{
    const LRESULT configured = list_count(dlg, IDC_CONFIGURED);
    EnableWindow(GetDlgItem(dlg, IDC_ADD), list_count(dlg, IDC_DETECTED) > 0 && configured < CFG_MAX_DEVICES);
    EnableWindow(GetDlgItem(dlg, IDC_REMOVE), configured > 0);
}

void show_details(HWND dlg, const Devices& d)
{
    const LRESULT sel = list_sel(dlg, IDC_CONFIGURED);
    const bool any = sel >= 0 && sel < CFG_MAX_DEVICES;
    std::string name, host, alias;
    if (any) {
        const OSU_DEVICE_RECORD& r = d.t.configured.rows[sel];
        name.assign(r.deviceName, strnlen(r.deviceName, sizeof r.deviceName));
        host = host_text(r, d.port);
        alias.assign(r.alias, strnlen(r.alias, sizeof r.alias));
    }
    SetDlgItemTextA(dlg, IDC_DETAIL_NAME, name.c_str());
    SetDlgItemTextA(dlg, IDC_DETAIL_HOST, host.c_str());
    SetDlgItemTextA(dlg, IDC_DETAIL_ALIAS, alias.c_str());
    EnableWindow(GetDlgItem(dlg, 2002), any);
    EnableWindow(GetDlgItem(dlg, IDC_DETAIL_ALIAS), any);
}

template <class T>
void read_or_zero(DWORD id, T* rec)
{
    if (!record_exists(id, rec, sizeof *rec))
        *rec = T{};
}

bool init(HWND dlg, Devices& d)
{
    set_dialog_texts(dlg, kTexts);
    for (int id : kHidden)
        ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
    myCenteringWindow(dlg, GetParent(dlg));
    d.changed = false;
    d.port = port_name();
    const INT stops[2] = {110, 160};
    SendDlgItemMessageA(dlg, IDC_DETECTED, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    SendDlgItemMessageA(dlg, IDC_CONFIGURED, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));

    CFG_DEVICE_TABLE_RECORD found{};
    LONG parallelRow = -1;
    if (detect(&found, &parallelRow)) {
        box(dlg, T_DETECT_FAILED, MB_OK | MB_ICONERROR);
        return false;
    }
    read_or_zero(CFG_DRIVER_TABLE, &d.t.drivers);
    read_or_zero(CFG_SCANNER_PROFILES, &d.t.profiles);
    read_or_zero(CFG_TINTWISE_DATA, &d.t.tintwise);
    read_or_zero(CFG_DEVICE_TABLE, &d.t.configured);
    OSU_DEVICE_RECORD fileSource{};
    if (record_exists(CFG_FILE_SCANNER, &fileSource, sizeof fileSource))
        d.t.ids.reserve(fileSource.deviceId);
    for (const OSU_DEVICE_RECORD& r : d.t.configured.rows)
        d.t.ids.reserve(r.deviceId);

    const int configured = configured_count(d.t.configured);
    for (int i = 0; i < configured; ++i)
        add_line(dlg, IDC_CONFIGURED, device_line(d.t.configured.rows[i], d.port, true));
    int n = 0;
    for (int i = 0; i < configured_count(found); ++i) {
        const bool known = std::any_of(d.t.configured.rows, d.t.configured.rows + configured,
                                       [&](const OSU_DEVICE_RECORD& r) { return same_device(r, found.rows[i]); });
        if (!known) {
            d.detected.rows[n++] = found.rows[i];
            add_line(dlg, IDC_DETECTED, device_line(found.rows[i], d.port, false));
        }
    }
    SendDlgItemMessageA(dlg, IDC_DETECTED, LB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dlg, IDC_CONFIGURED, LB_SETCURSEL, 0, 0);
    update_buttons(dlg);
    show_details(dlg, d);
    return true;
}

void add(HWND dlg, Devices& d)
{
    const LRESULT sel = list_sel(dlg, IDC_DETECTED);
    const int row = static_cast<int>(list_count(dlg, IDC_CONFIGURED));
    if (sel < 0 || sel >= CFG_MAX_DEVICES || row >= CFG_MAX_DEVICES)
        return;
    if (!complete_device(dlg, d.t, d.detected.rows[sel], row))
        return;
    add_line(dlg, IDC_CONFIGURED, device_line(d.t.configured.rows[row], d.port, true));
    SendDlgItemMessageA(dlg, IDC_CONFIGURED, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    remove_row(d.detected.rows, static_cast<int>(sel));
    delete_line(dlg, IDC_DETECTED, static_cast<int>(sel));
    d.changed = true;
    update_buttons(dlg);
    show_details(dlg, d);
}

void remove(HWND dlg, Devices& d)
{
    const LRESULT sel = list_sel(dlg, IDC_CONFIGURED);
    if (sel < 0 || sel >= CFG_MAX_DEVICES)
        return;
    const OSU_DEVICE_RECORD& gone = d.t.configured.rows[sel];
    const int back = static_cast<int>(list_count(dlg, IDC_DETECTED));
    if (back < CFG_MAX_DEVICES) {
        // back to what detection gave: the device itself, not its configuration
        OSU_DEVICE_RECORD r{};
        std::memcpy(r.deviceName, gone.deviceName, sizeof r.deviceName);
        r.targetId = gone.targetId;
        r.lun = gone.lun;
        r.adapter = gone.adapter;
        d.detected.rows[back] = r;
        add_line(dlg, IDC_DETECTED, device_line(r, d.port, false));
        if (list_sel(dlg, IDC_DETECTED) < 0)
            SendDlgItemMessageA(dlg, IDC_DETECTED, LB_SETCURSEL, 0, 0);
    }
    // the profile and colour-fidelity entries follow their rows
    remove_row(d.t.configured.rows, static_cast<int>(sel));
    remove_row(d.t.profiles.entries, static_cast<int>(sel));
    remove_row(d.t.tintwise.entries, static_cast<int>(sel));
    delete_line(dlg, IDC_CONFIGURED, static_cast<int>(sel));
    d.changed = true;
    update_buttons(dlg);
    show_details(dlg, d);
}

// Row of the parallel-port scanner in the configured table, or -1.
LONG parallel_row(const CFG_DEVICE_TABLE_RECORD& t)
{
    for (int i = 0; i < configured_count(t); ++i)
        if (t.rows[i].adapter == kLpt1Adapter)
            return i;
    return -1;
}

// 1 or 0 ends the dialog; -1 keeps it open.
int accept(HWND dlg, Devices& d)
{
    Program& p = program();
    if (!file_exists(p.dir + kSourceFile)) {
        std::string installed;
        if (!install_from_disk(dlg, {}, &installed))
            return -1;
    }
    Batch batch;
    batch.put(CFG_TINTWISE_DATA, d.t.tintwise);
    batch.put(CFG_SCANNER_PROFILES, d.t.profiles);
    batch.put(CFG_DEVICE_TABLE, d.t.configured);
    batch.put(CFG_PARALLEL_SCANNER, parallel_row(d.t.configured));
    if (Fault f = batch.commit()) {
        show(dlg, f);
        return 0;
    }
    if (d.changed) {
        for (int row = 0; row < CFG_MAX_DEVICES; ++row) {
            const OSU_DEVICE_RECORD& r = d.t.configured.rows[row];
            if (!r.deviceName[0]) {
                remove_source(row);
            } else if (Fault f = register_source(row, r.deviceId)) {
                show(dlg, f);
                return 0;
            }
        }
    }
    return 1;
}

INT_PTR CALLBACK devices_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    Devices* d = reinterpret_cast<Devices*>(GetWindowLongPtrA(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        if (!init(dlg, *reinterpret_cast<Devices*>(lp)))
            EndDialog(dlg, 0);
        return TRUE;
    case WM_COMMAND:
        if (!d)
            break;
        switch (LOWORD(wp)) {
        case IDC_ADD:
            add(dlg, *d);
            return TRUE;
        case IDC_REMOVE:
            remove(dlg, *d);
            return TRUE;
        case IDC_CONFIGURED:
            if (HIWORD(wp) == LBN_SELCHANGE)
                show_details(dlg, *d);
            return TRUE;
        case IDOK:
            if (const int r = accept(dlg, *d); r >= 0)
                EndDialog(dlg, r);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 1);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

int devices_dialog(HWND owner)
{
    Devices d;
    return static_cast<int>(DialogBoxParamA(program().instance, MAKEINTRESOURCEA(IDD_DEVICES), owner, devices_proc,
                                            reinterpret_cast<LPARAM>(&d)));
}

} // namespace cfg
