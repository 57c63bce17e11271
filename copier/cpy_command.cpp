/* The copier's commands, its scanner menu, device and printer choice, the
 * offered image modes and the paper-ready poll. */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cctl.h"
#include "cpy.h"
#include "cpy_geometry.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "utl.h"

// Turns the window's commands into changes of the shared state record and into jobs. Printer and
// scanner choice each set their bits in caps, from which the offered modes are derived and the
// buttons refreshed. With a sheet-fed scanner a copy runs in stages: on_copy only sets this
// variable to wait for paper, CPY_IdlePoll sees the sheet and posts a command, on_sheet_in runs
// the job and waits for the port, and the poll posts a second command that frees the controls.
// Other scanners run the job straight from on_copy.
int g_cpyPaperWait = CPY_WAIT_IDLE;

namespace {

// With a null key name GetProfileStringA returns all the key names of the section, each ended by a
// zero, with an empty one at the end of the list.
std::vector<std::string> system_printers()
{
    std::vector<std::string> names;
    std::vector<char> buf(4096);
    for (;;) {
        const DWORD n = GetProfileStringA("devices", nullptr, "", buf.data(), static_cast<DWORD>(buf.size()));
        // A list that does not fit is cut and reported as the buffer size minus 2, so only a
        // smaller count proves it complete. The buffer doubles from 4096 up to 65536, where
        // whatever fitted is used.
        if (n < buf.size() - 2 || buf.size() >= 65536)
            break;
        buf.resize(buf.size() * 2);
    }
    for (const char* p = buf.data(); *p; p += std::strlen(p) + 1)
        names.emplace_back(p);
    return names;
}

HWND combo_of(CPY_STATE* s)
{
    // The combo box lives inside the printer control, so it has to be asked for; the result can be
    // null.
    return reinterpret_cast<HWND>(SendDlgItemMessageA(s->window, IDC_CPY_PRINTERS, CXM_GETCOMBO, 0, 0));
}

void copy_name(char* dst, const char* src)
{
    // Cuts the name to 255 characters and the closing zero, and turns a null source into an empty
    // name.
    std::snprintf(dst, CPY_NAME_SIZE, "%s", src ? src : "");
}

void enable(CPY_STATE* s, int id, bool on) { EnableWindow(GetDlgItem(s->window, id), on ? TRUE : FALSE); }

void set_mode(CPY_STATE* s, DWORD mode, BYTE subMode)
{
    s->imageMode = mode;
    s->subMode = mode == CPY_MODE_COLOUR ? subMode : BYTE{0};
    // Brightness applies to colour and grey only; in text and black-and-white mode both brightness
    // controls are disabled.
    const bool adjustable = mode == CPY_MODE_COLOUR || mode == CPY_MODE_GREY;
    enable(s, IDC_CPY_SLIDER, adjustable);
    enable(s, IDC_CPY_BRIGHTNESS, adjustable);
}

void single_copy_rule(CPY_STATE* s)
{
    // A count of 0, from a driver that cannot tell, lands in the single-copy branch along with 1.
    const int most = cpy_max_copies(s);
    if (most > 1) {
        enable(s, IDC_CPY_COPIES, true);
        s->singleCopy = 0;
    } else {
        s->copies = 1;
        cpy_set_copies_edit(s, 1, true);
        enable(s, IDC_CPY_COPIES, false);
        s->singleCopy = 1;
    }
}

/* the chosen printer is still one the system lists */
OSU_ERROR_WORD check_printer(CPY_STATE* s)
{
    HWND combo = combo_of(s);
    const LRESULT sel = combo ? SendMessageA(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    // Covers both a missing combo box and one with nothing selected.
    if (sel == CB_ERR)
        return cpy_error(CPY_FID_PRINTER, CPY_ERR_PRINTER);
    char name[CPY_NAME_SIZE] = "";
    const LRESULT len = SendMessageA(combo, CB_GETLBTEXTLEN, sel, 0);
    // CB_GETLBTEXT takes no buffer size, so the length is checked first. It excludes the closing
    // zero, which makes 255 the longest name accepted.
    if (len == CB_ERR || len >= static_cast<LRESULT>(sizeof name))
        return cpy_error(CPY_FID_PRINTER, CPY_ERR_PRINTER);
    SendMessageA(combo, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(name));
    // The combo box was filled earlier, and the printer may have been removed since. The state
    // keeps its former printer unless this passes.
    if (!cpy_printer_listed(name))
        return cpy_error(CPY_FID_PRINTER, CPY_ERR_PRINTER);
    copy_name(s->printerName, name);
    return 0;
}

void on_printer_changed(CPY_STATE* s)
{
    if (const OSU_ERROR_WORD e = check_printer(s)) {
        cpy_report(s, e);
        return;
    }
    // Only the printer's bits go; those found for the scanner stay valid for the new printer.
    s->caps &= ~CPY_CAP_PRINTER_BITS;
    // The saved record comes first and the printer's defaults are the second choice. If both
    // return 0, the modes are left as they are.
    if (!CPY_ReadPrinterRecord(s) && !CPY_GetDefaultPrinter(s))
        return;
    if (!CPY_SetColorFlags(s))
        return;
    // The order matters: the refresh chooses from the offered bits that the derive step has just
    // set.
    cpy_derive_modes(s);
    cpy_refresh_modes(s, CpyModeRule::NewPrinter);
    single_copy_rule(s);
}

void on_brightness_edit(CPY_STATE* s, WORD code)
{
    if (code == EN_SETFOCUS) {
        s->brightnessFocus = 1;
        return;
    }
    if (code == EN_KILLFOCUS) {
        s->brightnessFocus = 0;
        return;
    }
    // Writing to the field from code also raises EN_UPDATE, so only updates made while the user is
    // in it count.
    if (code != EN_UPDATE || !s->brightnessFocus)
        return;
    HWND edit = GetDlgItem(s->window, IDC_CPY_BRIGHTNESS);
    char text[8] = "";
    GetWindowTextA(edit, text, sizeof text);
    // The slider's present value, on the brightness scale, goes in with the typed text.
    const int slider = static_cast<int>(SendDlgItemMessageA(s->window, IDC_CPY_SLIDER, SLM_GETPOS, 0, 0)) - 50;
    const CpyBrightnessEdit r = cpy_brightness_edit(text, slider);
    if (r.rewrite) {
        s->brightnessFocus = 0; /* our own rewrite is no user's update */
        SetWindowTextA(edit, r.text.c_str());
        // Replacing the text moves the caret to the start; this puts it back at the end so that
        // typing can go on.
        SendMessageA(edit, EM_SETSEL, r.text.size(), r.text.size());
        s->brightnessFocus = 1;
    }
    if (r.valid) {
        s->brightness = static_cast<SHORT>(r.brightness);
        SendDlgItemMessageA(s->window, IDC_CPY_SLIDER, SLM_SETPOS, static_cast<WPARAM>(r.brightness + 50), 1);
    }
}

void on_copies_edit(CPY_STATE* s, WORD code)
{
    if (code != EN_UPDATE)
        return;
    char text[8] = "";
    GetDlgItemTextA(s->window, IDC_CPY_COPIES, text, sizeof text);
    if (!text[0])
        return; /* being retyped */
    // Returns 0 for a text that is no usable count, in which case the field is put back to 1
    // below.
    const WORD n = cpy_copies_edit(text);
    if (n) {
        s->copies = n;
        return;
    }
    s->copies = 1;
    cpy_set_copies_edit(s, 1, false);
    // Places the caret behind the "1" just written.
    SendDlgItemMessageA(s->window, IDC_CPY_COPIES, EM_SETSEL, 1, 1);
}

void on_digit(CPY_STATE* s, LPARAM label)
{
    // label is handed to EM_REPLACESEL as a pointer to text, so a keypad key must send its digit
    // as a zero-terminated string in lParam.
    if (s->singleCopy || !label)
        return;
    HWND edit = GetDlgItem(s->window, IDC_CPY_COPIES);
    SendMessageA(edit, EM_REPLACESEL, TRUE, label);
    SendMessageA(edit, EM_SETSEL, 2, 2);
}

void on_scanner_menu(CPY_STATE* s)
{
    if (!s->device) {
        cpy_report(s, cpy_error(CPY_FID_MENU, CPY_ERR_NO_SCANNER));
        return;
    }
    if (const OSU_ERROR_WORD e = CPY_GetMenuStrings(s)) {
        cpy_report(s, e);
        return;
    }
    HMENU menu = CreatePopupMenu();
    if (!menu) {
        cpy_report(s, cpy_error(CPY_FID_MENU, CPY_ERR_MENU));
        return;
    }
    int position = 0;
    // The id is 1300 plus the position. Separators use up a position too, so in a list "A", "-",
    // "B" the item B gets 1302. The limit keeps the ids inside the range that CPY_OnCommand sends
    // to on_menu_item.
    for (const char* p = s->dialogNames; *p && position <= CPY_MENU_LAST - CPY_MENU_FIRST;
         p += std::strlen(p) + 1, ++position) {
        if (std::strcmp(p, "-") == 0) {
            // A separator at the very top is not drawn, but its position still counts, so the ids
            // after it do not shift.
            if (position > 0)
                AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT id = CPY_MENU_FIRST + position;
        UINT flags = MF_STRING;
        // The third position works only in grey mode and the fourth only in black and white; these
        // ids depend on the order of the names in the list.
        if ((id == 1302 && s->imageMode != CPY_MODE_GREY) || (id == 1303 && s->imageMode != CPY_MODE_BW))
            flags |= MF_GRAYED;
        AppendMenuA(menu, flags, id, p);
    }
    RECT r{};
    GetWindowRect(GetDlgItem(s->window, IDC_CPY_SCANNER), &r);
    // TrackPopupMenu reports the choice through a WM_COMMAND message, so the menu is stored first
    // and not destroyed here.
    s->scannerMenu = menu;
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, r.left + 1, r.bottom + 1, 0, s->window, nullptr);
}

void on_menu_item(CPY_STATE* s, UINT id)
{
    char name[CPY_NAME_SIZE] = "";
    if (s->scannerMenu) {
        // The text has to be read before the menu is destroyed, since the item is run by its name
        // and not by its id.
        GetMenuStringA(s->scannerMenu, id, name, sizeof name, MF_BYCOMMAND);
        DestroyMenu(s->scannerMenu);
        s->scannerMenu = nullptr;
    }
    if (name[0])
        cpy_report(s, CPY_RunMenuItem(s, name));
}

void on_copy(CPY_STATE* s)
{
    // Starts at 0, so if no answer is written the scanner is not taken for a sheet-fed one.
    DWORD kind = 0;
    cpy_driver_command(s, SSD_CMD_GET_DEVICE_KIND, &kind);
    s->deviceKind = static_cast<WORD>(kind);
    // The job does not start here for a sheet-fed scanner. Once connected, the window shows the
    // paper text and returns to its message loop until the poll sees a sheet.
    if (kind == CPY_KIND_SHEETFED) {
        for (;;) {
            if (cpy_driver_command(s, SSD_CMD_CONNECT, nullptr) == 0) {
                cpy_show_status(s, IDC_CPY_STATUS_SCANNING, false);
                cpy_show_status(s, IDC_CPY_STATUS_PRESS, false);
                cpy_show_status(s, IDC_CPY_STATUS_PAPER, true);
                g_cpyPaperWait = CPY_WAIT_SHEET;
                return;
            }
            char text[CPY_TEXT_SIZE];
            std::snprintf(text, sizeof text, "%s", cpy_text(s, CPY_TXT_CONNECT_RETRY));
            // OK tries the connection again; anything else leaves without a job and without a wait
            // state.
            if (MessageBoxA(s->window, text, "printer status", MB_OKCANCEL) != IDOK)
                return;
        }
    }
    s->jobRunning = 1;
    cpy_show_status(s, IDC_CPY_STATUS_PRESS, false);
    cpy_show_status(s, IDC_CPY_STATUS_SCANNING, true);
    const OSU_ERROR_WORD e = CPY_StartJob(s);
    cpy_show_status(s, IDC_CPY_STATUS_SCANNING, false);
    cpy_show_status(s, IDC_CPY_STATUS_PRESS, true);
    if (e)
        cpy_report(s, e);
    // Cleared after success and failure alike, as the controls are freed either way.
    s->jobRunning = 0;
    CPY_EnableControls(s, 1);
    SendDlgItemMessageA(s->window, IDC_CPY_GAUGE, GAM_SETPOS, 0, 0);
}

void on_port_back(CPY_STATE* s)
{
    // Also called straight from on_sheet_in when a job fails, so it must not rely on the port
    // having been waited for.
    cpy_close_printing_box();
    g_cpyPaperWait = CPY_WAIT_IDLE;
    CPY_EnableControls(s, 1);
    SendDlgItemMessageA(s->window, IDC_CPY_GAUGE, GAM_SETPOS, 0, 0);
    cpy_show_status(s, IDC_CPY_STATUS_SCANNING, false);
    cpy_show_status(s, IDC_CPY_STATUS_PRESS, true);
}

void on_sheet_in(CPY_STATE* s)
{
    // Ends the paper wait before the job starts, so that the poll cannot post another sheet
    // command meanwhile.
    g_cpyPaperWait = CPY_WAIT_IDLE;
    s->pageEnded = 0;
    s->jobRunning = 1;
    cpy_show_status(s, IDC_CPY_STATUS_PAPER, false);
    cpy_show_status(s, IDC_CPY_STATUS_SCANNING, true);
    const OSU_ERROR_WORD e = CPY_StartJob(s);
    if (e == 0) {
        s->jobRunning = 0;
        // The controls are freed only when the port is back, but the window can already be closed
        // during that wait.
        EnableMenuItem(GetSystemMenu(s->window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
        // The poll now tries to connect until the port is free, then posts CPY_CMD_PORT_BACK.
        g_cpyPaperWait = CPY_WAIT_PORT;
        return;
    }
    cpy_report(s, e);
    s->jobRunning = 0;
    on_port_back(s);
}

void on_help(CPY_STATE* s)
{
    char dir[MAX_PATH] = "";
    OSU_GetProfileString(OSU_LOCATION_VALUE, dir, sizeof dir);
    size_t n = std::strlen(dir);
    // Strips closing backslashes, as the format below adds its own.
    while (n && dir[n - 1] == '\\')
        dir[--n] = '\0';
    char path[MAX_PATH + 16];
    std::snprintf(path, sizeof path, "%s\\MorvVell.hlp", dir);
    WinHelpA(s->window, path, HELP_CONTEXT, 76);
}

void on_reset(CPY_STATE* s)
{
    s->copies = 1;
    cpy_set_copies_edit(s, 1, true);
    SendDlgItemMessageA(s->window, IDC_CPY_ZOOM, SPM_SETVALUE, 100, 0);
    // Position 50 is brightness 0.
    SendDlgItemMessageA(s->window, IDC_CPY_SLIDER, SLM_SETPOS, 50, 0);
}

} // namespace

bool cpy_printer_listed(const char* name)
{
    if (!name || !name[0])
        return false;
    // Reads the system's list afresh on each call, so a printer removed meanwhile is noticed. The
    // comparison is exact, case included.
    for (const std::string& p : system_printers())
        if (p == name)
            return true;
    return false;
}

int cpy_max_copies(CPY_STATE* s)
{
    // DeviceCapabilitiesA gives -1 on failure, which is turned into 0 here.
    const int n = DeviceCapabilitiesA(s->printerName, s->printer.portName, DC_COPIES, nullptr, nullptr);
    return n < 0 ? 0 : n;
}

void cpy_derive_modes(CPY_STATE* s)
{
    // The old offered bits are cleared first; otherwise a mode lost with the former printer would
    // stay on offer.
    s->caps = (s->caps & ~CPY_CAP_OFFERED) | cpy_offered_modes(s->caps);
}

void cpy_refresh_modes(CPY_STATE* s, CpyModeRule rule)
{
    const CpyModeChoice c = cpy_mode_for(s->caps, rule == CpyModeRule::NewPrinter, s->imageMode, s->subMode);
    if (c.button)
        SendDlgItemMessageA(s->window, c.button, RBM_SETCHECK, 1, 0);
    // Called directly, so the mode is set even when the choice names no button to check.
    set_mode(s, c.mode, c.subMode);
    cpy_layout_modes(s);
}

OSU_ERROR_WORD cpy_setup_printers(CPY_STATE* s)
{
    HWND combo = combo_of(s);
    const std::vector<std::string> printers = system_printers();
    for (const std::string& p : printers)
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.c_str()));
    // Having no printer is not an error: the copier starts with colour as its mode and leaves the
    // rest of the printer setup out.
    if (printers.empty()) {
        s->caps = CPY_CAP_PRINTER_COLOUR;
        s->imageMode = CPY_MODE_COLOUR;
        s->subMode = 0;
        return 0;
    }
    // The record is read first because that fills in the name which is then looked up. A saved
    // printer that is no longer listed counts as not saved.
    const bool saved = CPY_ReadPrinterRecord(s) && cpy_printer_listed(s->printerName);
    if (!saved) {
        s->caps = 0;
        s->imageMode = 0;
        // Order of choice: the device named in the printer record, then the system's default
        // printer, then the first one listed.
        if (cpy_printer_listed(s->printer.deviceName)) {
            copy_name(s->printerName, s->printer.deviceName);
        } else {
            char device[CPY_NAME_SIZE] = "";
            GetProfileStringA("windows", "device", "", device, sizeof device);
            // The entry has the form name,driver,port, so the name ends at the first comma.
            if (char* comma = std::strchr(device, ','))
                *comma = '\0';
            if (cpy_printer_listed(device))
                copy_name(s->printerName, device);
            else
                copy_name(s->printerName, printers.front().c_str());
        }
        CPY_GetDefaultPrinter(s);
    }
    // A start index of -1 searches the whole list from its top.
    LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(s->printerName));
    if (at == CB_ERR) {
        at = 0;
        copy_name(s->printerName, printers.front().c_str());
    }
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    if (cpy_max_copies(s) <= 1) {
        enable(s, IDC_CPY_COPIES, false);
        s->singleCopy = 1;
    }
    return 0;
}

OSU_ERROR_WORD CPY_SelectDevice(CPY_STATE* s)
{
    CFG_DEVICE_TABLE_RECORD table{};
    OSU_ERROR_WORD e = OSU_ReadCfgData(CFG_DEVICE_TABLE, &table, sizeof table, nullptr);
    const OSU_DEVICE_RECORD* row = nullptr;
    if (e == 0) {
        for (const OSU_DEVICE_RECORD& r : table.rows) {
            // Bounded by the field size, because a name may fill the field without a closing zero.
            // The copy below has one byte more for the same reason.
            if (r.name[0] && std::strncmp(r.name, s->scannerName, sizeof r.name) == 0) {
                row = &r;
                break;
            }
        }
        // If no row has the saved name, the first row with any name is taken.
        for (const OSU_DEVICE_RECORD& r : table.rows) {
            if (!row && r.name[0])
                row = &r;
        }
    }
    if (!row) {
        // With all scan bits set the printer alone limits the modes, so the window can still offer
        // some while the error is reported.
        s->caps |= CPY_CAP_SCAN_BITS;
        return e ? e : cpy_error(CPY_FID_DEVICE, CPY_ERR_NO_SCANNER);
    }
    char name[sizeof row->name + 1];
    std::memcpy(name, row->name, sizeof row->name);
    name[sizeof row->name] = '\0';
    copy_name(s->scannerName, name);
    s->deviceId = row->deviceId;
    // The device handle is replaced by the open below, so an open one has to be closed first.
    if (s->device)
        CPY_CloseDevice(s);
    // Each step runs only if the one before it succeeded; the type list read below is used only
    // after all three have.
    e = CPY_OpenDevice(s);
    if (!e)
        e = CPY_AfterOpenRequest(s);
    if (!e)
        e = CPY_GetDeviceInfo(s, 0);
    if (e) {
        s->caps |= CPY_CAP_SCAN_BITS;
        return e;
    }
    for (WORD i = 0; i < s->typeCount; ++i) {
        switch (s->types[i]) {
        case CPY_MODE_TEXT: s->caps |= CPY_CAP_SCAN_TEXT; break;
        case CPY_MODE_BW: s->caps |= CPY_CAP_SCAN_BW; break;
        case CPY_MODE_GREY: s->caps |= CPY_CAP_SCAN_GREY; break;
        case CPY_MODE_COLOUR: s->caps |= CPY_CAP_SCAN_COLOUR; break;
        default: break;
        }
    }
    return 0;
}

void CPY_IdlePoll(HWND window)
{
    CPY_STATE* s = cpy_state_of(window);
    // The state is gone once the window has been torn down, and a late poll then does nothing.
    if (!s)
        return;
    if (g_cpyPaperWait == CPY_WAIT_SHEET) {
        DWORD status = 0;
        if (cpy_driver_command(s, SSD_CMD_GET_PAPER_STATUS, &status) == 0 && (status & 0x01)) {
            // Posted and not called, so the job runs from the message loop. Resetting the wait
            // state keeps the next poll from posting it twice.
            PostMessageA(window, WM_COMMAND, CPY_CMD_SHEET_IN, 0);
            g_cpyPaperWait = CPY_WAIT_IDLE;
        }
    } else if (g_cpyPaperWait == CPY_WAIT_PORT) {
        const OSU_ERROR_WORD e = cpy_driver_command(s, SSD_CMD_CONNECT, nullptr);
        if (e == 0) {
            PostMessageA(window, WM_COMMAND, CPY_CMD_PORT_BACK, 0);
            g_cpyPaperWait = CPY_WAIT_IDLE;
            return;
        }
        const DWORD code = OSU_GetErrorCode(e);
        // A busy port is expected after a job, so the state stays as it is and the next poll tries
        // again.
        if (code == SSD_ERR_PORT_BUSY || code == SSD_ERR_PORT_OPEN_FAILED)
            return;
        // Any other error ends the copier. The wait is reset before the error is shown, so that a
        // poll arriving meanwhile does not come here again.
        g_cpyPaperWait = CPY_WAIT_IDLE;
        cpy_report(s, e);
        cpy_close_printing_box();
        CPY_FreeWindow(s);
        // The window's pointer is cleared before DestroyWindow, so that messages sent during
        // destruction find no state; the record is freed last. After this neither s nor the window
        // may be used.
        SetWindowLongPtrA(window, DWLP_USER, 0);
        DestroyWindow(window);
        LocalFree(s);
    }
}

void CPY_OnCommand(HWND window, WPARAM wp, LPARAM lp, CPY_STATE* s)
{
    const UINT id = LOWORD(wp);
    const WORD code = HIWORD(wp);
    // The id ranges are tested before the switch, since keypad and menu ids are handled as groups.
    if (id >= IDC_CPY_KEY0 && id <= IDC_CPY_KEY9) {
        on_digit(s, lp);
        return;
    }
    if (id >= CPY_MENU_FIRST && id <= CPY_MENU_LAST) {
        on_menu_item(s, id);
        return;
    }
    switch (id) {
    case IDC_CPY_MODE_TEXT: set_mode(s, CPY_MODE_TEXT, 0); break;
    case IDC_CPY_MODE_HIGHCOLOR: set_mode(s, CPY_MODE_COLOUR, 1); break;
    case IDC_CPY_MODE_COLOR: set_mode(s, CPY_MODE_COLOUR, 0); break;
    case IDC_CPY_MODE_GRAY: set_mode(s, CPY_MODE_GREY, 0); break;
    case IDC_CPY_MODE_BW: set_mode(s, CPY_MODE_BW, 0); break;
    case IDC_CPY_SLIDER:
        if (code == SLN_POSCHANGED) {
            s->brightness = static_cast<SHORT>(static_cast<int>(lp) - 50);
            char text[8];
            std::snprintf(text, sizeof text, "%d", s->brightness);
            // Setting the text raises EN_UPDATE, which on_brightness_edit would take for typing
            // and send back to the slider. The flag is off during the write and then gets its
            // former value.
            const BYTE focus = s->brightnessFocus;
            s->brightnessFocus = 0;
            SetDlgItemTextA(window, IDC_CPY_BRIGHTNESS, text);
            s->brightnessFocus = focus;
        }
        break;
    case IDC_CPY_BRIGHTNESS: on_brightness_edit(s, code); break;
    case IDC_CPY_PRINTERS:
        if (code == CBN_SELCHANGE)
            on_printer_changed(s);
        break;
    case IDC_CPY_PRINTER_SETUP:
        // The selected printer is checked again before its setup opens, as it may have been
        // removed since it was chosen.
        if (const OSU_ERROR_WORD e = check_printer(s)) {
            cpy_report(s, e);
        } else {
            cpy_report(s, CPY_PrinterSetup(s));
            InvalidateRect(window, nullptr, TRUE);
        }
        break;
    case IDC_CPY_SCANNER: on_scanner_menu(s); break;
    case IDC_CPY_COPY: on_copy(s); break;
    case IDC_CPY_STOP: cpy_stop(s, false); break;
    case IDC_CPY_COPIES: on_copies_edit(s, code); break;
    case IDC_CPY_HELP: on_help(s); break;
    case IDC_CPY_RESET: on_reset(s); break;
    case CPY_CMD_SHEET_IN: on_sheet_in(s); break;
    case CPY_CMD_PORT_BACK: on_port_back(s); break;
    // Enter in a dialog arrives as IDOK. It does not close the window here; the zoom value is read
    // and set again.
    case IDOK: {
        HWND spin = GetDlgItem(window, IDC_CPY_ZOOM);
        const LRESULT v = SendMessageA(spin, SPM_GETVALUE, 0, 0);
        SendMessageA(spin, SPM_SETVALUE, static_cast<WPARAM>(v), 0);
        break;
    }
    default: break;
    }
}
