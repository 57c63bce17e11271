// The main dialog (101): the output devices and the configured scanners.
#include "cfg.h"
#include "cfg_resource.h"

#include "osu.h"

namespace cfg {

namespace {

constexpr OSU_DLG_MSG_ENTRY kTexts[] = {
    {0, 0},     {2017, 38}, {IDC_MONITOR_BUTTON, 39}, {IDC_MONITOR_FIELD, 0}, {2019, 40}, {2018, 41},
    {IDC_PRINTER_BUTTON, 42}, {IDC_PRINTER_NAME, 0}, {IDC_PRINTER_PORT, 0}, {IDC_COPIER_BUTTON, 43},
    {IDC_COPIER_NAME, 0}, {IDC_COPIER_PORT, 0}, {IDC_FAX_BUTTON, 44}, {IDC_FAX_NAME, 0}, {IDC_FAX_PORT, 0},
    {2003, 40}, {2004, 69}, {2005, 46}, {2006, 47}, {2016, 48}, {IDC_DEVICES_BUTTON, 49},
    {IDC_CONFIGURED_LIST, 0}, {IDOK, 50}, {OSU_DLG_MSG_END, 0},
};

struct PrinterFields {
    DWORD record;
    int nameId, portId;
};
constexpr PrinterFields kPrinters[] = {
    {CFG_PRINTER, IDC_PRINTER_NAME, IDC_PRINTER_PORT},
    {CFG_COPIER_PRINTER, IDC_COPIER_NAME, IDC_COPIER_PORT},
    {CFG_FAX, IDC_FAX_NAME, IDC_FAX_PORT},
};

void show_output_devices(HWND dlg)
{
    CFG_MONITOR_PROFILE_RECORD monitor{};
    if (!record_exists(CFG_MONITOR_PROFILE, &monitor, sizeof monitor))
        monitor = CFG_MONITOR_PROFILE_RECORD{};
    monitor.description[sizeof monitor.description - 1] = '\0';
    SetDlgItemTextA(dlg, IDC_MONITOR_FIELD, monitor.description);
    for (const PrinterFields& f : kPrinters) {
        CFG_PRINTER_RECORD rec{};
        if (!record_exists(f.record, &rec, sizeof rec))
            rec = CFG_PRINTER_RECORD{};
        SetDlgItemTextA(dlg, f.nameId, std::string(rec.deviceName, strnlen(rec.deviceName, sizeof rec.deviceName)).c_str());
        SetDlgItemTextA(dlg, f.portId, std::string(rec.portName, strnlen(rec.portName, sizeof rec.portName)).c_str());
    }
}

void fill_configured(HWND dlg)
{
    HWND list = GetDlgItem(dlg, IDC_CONFIGURED_LIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    CFG_DEVICE_TABLE_RECORD table{};
    if (!record_exists(CFG_DEVICE_TABLE, &table, sizeof table))
        return;
    const std::string port = port_name();
    for (int i = 0; i < configured_count(table); ++i)
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(device_line(table.rows[i], port, true).c_str()));
}

bool nt4_or_later()
{
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    return GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 4;
}

void init(HWND dlg)
{
    if (nt4_or_later()) {
        EnableWindow(GetDlgItem(dlg, IDC_MONITOR_BUTTON), FALSE);
        EnableWindow(GetDlgItem(dlg, IDC_MONITOR_FIELD), FALSE);
    }
    ShowWindow(GetDlgItem(dlg, 2005), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, 2006), SW_HIDE);
    set_dialog_texts(dlg, kTexts);
    myCenteringWindow(dlg, nullptr);
    SetWindowTextA(dlg, text(T_CAPTION).c_str());
    const INT stops[2] = {110, 160};
    SendDlgItemMessageA(dlg, IDC_CONFIGURED_LIST, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    show_output_devices(dlg);
    fill_configured(dlg);
}

INT_PTR CALLBACK main_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_PRINTER_BUTTON:
            printer_setup(dlg, CFG_PRINTER);
            show_output_devices(dlg);
            return TRUE;
        case IDC_FAX_BUTTON:
            printer_setup(dlg, CFG_FAX);
            show_output_devices(dlg);
            return TRUE;
        case IDC_COPIER_BUTTON:
            printer_setup(dlg, CFG_COPIER_PRINTER);
            show_output_devices(dlg);
            return TRUE;
        case IDC_MONITOR_BUTTON:
            monitor_dialog(dlg);
            show_output_devices(dlg);
            return TRUE;
        case IDC_DEVICES_BUTTON:
            devices_dialog(dlg);
            fill_configured(dlg);
            return TRUE;
        case IDOK:
        case IDCANCEL:
            EndDialog(dlg, 1);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(dlg, 1);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void main_dialog()
{
    DialogBoxParamA(program().instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, main_proc, 0);
}

} // namespace cfg
