// The main window's commands: how a command is taken apart, the operation
// frame around long operations, and the enabling of the window's controls.
#include <initializer_list>

#include "cctl.h"
#include "osu.h"
#include "twain.h"
#include "ui_private.h"

namespace {

BYTE g_controlsDisabled;
HCURSOR g_savedCursor;

constexpr DWORD kTextCancel = 83;

HWND item(int id) { return GetDlgItem(g_ui.mainWindow, id); }

void enable(int id, bool on) { UI_EnableIfChanged(item(id), on ? TRUE : FALSE); }

// The half of the operation frame that ends an operation.
void end_operation()
{
    g_ui.idle = 1;
    g_ui.cancel = 0;
    g_ui.busy = 0;
    UI_LeaveBusy();
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    UI_SetProgress(0);
    InvalidateRect(item(IDC_PREVIEW), nullptr, FALSE);
}

void begin_operation(DWORD text)
{
    g_mod.userCancelled = 0;
    g_ui.idle = 0;
    g_ui.cancel = 0;
    g_ui.busy = 1;
    UI_EnterBusy(text);
    EnableWindow(item(IDC_CANCEL_BTN), TRUE);
}

// Asked when an unsaved image would be lost; IDNO when nothing is asked.
int save_question(bool withIcon)
{
    if (!g_ui.imageModified || !g_ui.image || g_mod.twnState)
        return IDNO;
    char caption[512], question[512];
    UI_GetText(208, caption);
    if (OSU_ERROR_WORD e = UI_GetText(209, question)) {
        UI_OnError(e);
        return IDNO;
    }
    return MessageBoxA(g_ui.mainWindow, question, caption, MB_YESNOCANCEL | (withIcon ? MB_ICONQUESTION : 0));
}

void write_records()
{
    OSU_WriteCfgData(CFG_UI_PREFERENCES, &g_prefs, sizeof g_prefs, nullptr);
    OSU_WriteCfgData(CFG_OUTPUT_DEVICES, g_ui.outputDevices, sizeof g_ui.outputDevices, nullptr);
    OSU_WriteCfgData(CFG_DEVICE_TABLE, g_ui.devices, sizeof g_ui.devices, nullptr);
    OSU_WriteCfgData(CFG_PRINTER, &g_ui.printer, sizeof g_ui.printer, nullptr);
    OSU_WriteCfgData(CFG_FAX, &g_ui.fax, sizeof g_ui.fax, nullptr);
}

void restore_subclass(int id, WNDPROC proc)
{
    if (proc)
        SetWindowLongPtrA(item(id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

BOOL on_exit(HWND window)
{
    g_prefs.units = g_ui.units;
    g_prefs.area = UI_PRESET_AREA{};
    if (g_prefs.valid && g_ui.device && g_ui.deviceKind == UI_KIND_SHEETFED)
        UI_FillPresetArea(&g_prefs.area);
    if (g_ui.mode == UI_MODE_TWAIN) {
        TWAIN_NotifySource(MSG_CLOSEDSREQ);
        return TRUE;
    }
    if (!g_controlsDisabled) {
        const int answer = save_question(true);
        if (answer == IDCANCEL)
            return FALSE;
        if (answer == IDYES) {
            begin_operation(kTextCancel);
            const BOOL saved = UI_SaveImage();
            if (!saved) {
                end_operation();
                return FALSE;
            }
            if (!g_ui.cancel)
                g_ui.imageModified = 0;
            end_operation();
        }
    }
    if (g_ui.image) {
        UI_ReleaseImage();
        g_ui.image = 0;
    }
    if (g_ui.device) {
        UI_CloseSourceAndReset();
        g_ui.device = 0;
    }
    write_records();
    restore_subclass(IDC_PREVIEW, g_ui.prevPreviewProc);
    restore_subclass(IDC_WIDTH_EDIT, g_ui.prevWidthEditProc);
    restore_subclass(IDC_HEIGHT_EDIT, g_ui.prevHeightEditProc);
    UI_DeleteGdiObjects();
    DestroyWindow(window);
    return TRUE;
}

void on_cancel()
{
    if (!IsWindowEnabled(item(IDC_CANCEL_BTN)) || !g_ui.busy)
        return;
    g_ui.idle = 1;
    g_ui.cancel = 1;
    g_ui.previewCancelled = static_cast<BYTE>(g_ui.previewRunning);
    g_mod.userCancelled = 1;
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    UI_SetProgress(0);
    g_ui.busy = 0;
}

void on_job_end()
{
    g_ui.connectPoll = 0;
    g_ui.pollState = 2;
    g_ui.busy = 0;
    UI_LeaveBusy();
    UI_ClosePrintingBoxIfOpen();
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    ShowWindow(item(IDC_PREVIEW_BTN), SW_SHOW);
    UI_SetProgress(0);
    if (g_savedCursor) {
        SetCursor(g_savedCursor);
        g_savedCursor = nullptr;
    }
    InvalidateRect(item(IDC_PREVIEW), nullptr, FALSE);
}

// The pair of insertion radio buttons: a command checks its own button
// when it is enabled and the other one is checked.
void on_insertion_radio(WORD id)
{
    const WORD other = id == IDC_PREVIEW_ON_INSERT ? IDC_SCAN_ON_INSERT : IDC_PREVIEW_ON_INSERT;
    if (IsWindowEnabled(item(id)) && OSU_SendMessage(item(other), RBM_GETCHECK, 0, 0))
        OSU_SendMessage(item(id), RBM_SETCHECK, 1, 0);
}

} // namespace

BOOL UI_OnCommand(HWND window, WORD id, WORD code, LPARAM lParam)
{
    HWND spin = item(IDC_SCALE_SPIN);
    if (id != IDC_SCALE_SPIN && spin && OSU_SendMessage(spin, SPM_GETMODIFIED, 0, 0))
        OSU_SendMessage(spin, SPM_APPLYEDIT, 0, 0);
    if (id >= CMD_DRIVER_DIALOG)
        return UI_RunDriverDialog(id);
    if (UI_OnExtraButton(window, id))
        return TRUE;
    switch (id) {
    case CMD_ESCAPE:
        if (g_ui.busy)
            return FALSE;
        return on_exit(window);
    case CMD_EXIT:
        return on_exit(window);
    case IDC_CANCEL_BTN:
        on_cancel();
        break;
    case CMD_OPEN:
        UI_OnOpenCommand(window);
        break;
    case CMD_JOB_END:
        on_job_end();
        break;
    case CMD_TONES_CHANGED:
        UI_RefreshImage();
        break;
    case IDC_PREVIEW_ON_INSERT:
    case IDC_SCAN_ON_INSERT:
        on_insertion_radio(id);
        break;
    default:
        break;
    }
    (void)code;
    (void)lParam;
    UI_UpdateControls();
    return FALSE;
}

OSU_ERROR_WORD UI_EnterBusy(DWORD textNumber)
{
    if (g_controlsDisabled)
        return 0;
    g_controlsDisabled = 1;
    for (int id : {IDC_DRIVER_MENU, IDC_ADJUST_BTN, IDC_PREVIEW_BTN, IDC_LOCK_CHECK, IDC_SCALE_SPIN, IDC_MENU_BTN,
                   IDC_BRIGHT_BTN, IDC_UNITS_COMBO})
        EnableWindow(item(id), FALSE);
    UI_UpdateControls();
    UI_EnableExtraButtons(0, FALSE);
    EnableMenuItem(GetSystemMenu(g_ui.mainWindow, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    char text[512];
    const OSU_ERROR_WORD e = UI_GetText(textNumber, text);
    OSU_SendMessage(item(IDC_CANCEL_BTN), BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    UpdateWindow(item(IDC_CANCEL_BTN));
    return e;
}

void UI_LeaveBusy()
{
    if (!g_controlsDisabled)
        return;
    g_controlsDisabled = 0;
    for (int id : {IDC_DRIVER_MENU, IDC_PREVIEW_BTN, IDC_LOCK_CHECK, IDC_SCALE_SPIN, IDC_MENU_BTN})
        EnableWindow(item(id), TRUE);
    if (g_ui.frameLocked == 0)
        EnableWindow(item(IDC_UNITS_COMBO), TRUE);
    UI_UpdateControls();
    UI_EnableExtraButtons(0, TRUE);
    EnableMenuItem(GetSystemMenu(g_ui.mainWindow, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    SetFocus(g_ui.mainWindow);
    char text[512];
    UI_GetText(kTextCancel, text);
    OSU_SendMessage(item(IDC_CANCEL_BTN), BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    UpdateWindow(item(IDC_CANCEL_BTN));
}

void UI_UpdateControls()
{
    if (!g_ui.mainWindow)
        return;
    bool adjustable = false;
    if (g_ui.image) {
        auto b = UI_Block<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, g_ui.device);
        b.head.image = g_ui.image;
        adjustable = UI_OpmRequest(&g_ui.session, &b) == 0 && b.pixelType != 0 && g_ui.imageType != UI_TYPE_BW &&
                     g_ui.imageType != UI_TYPE_TEXT;
    }
    const bool off = g_controlsDisabled != 0;
    if (!g_ui.image || off) {
        enable(IDC_ADJUST_BTN, false);
        enable(IDC_BRIGHT_BTN, false);
        enable(IDC_ZOOM_TOOL, false);
    } else {
        enable(IDC_ADJUST_BTN, adjustable);
        enable(IDC_BRIGHT_BTN, adjustable);
        enable(IDC_ZOOM_TOOL, g_ui.frameLocked != 1);
    }
    if (off) {
        enable(IDC_EXTRA_2702, false);
        enable(IDC_FRAME_TOOL, false);
        for (int id : {IDC_EXTRA_2706, IDC_EXTRA_2707, IDC_PREVIEW_ON_INSERT, IDC_SCAN_ON_INSERT, IDC_SCAN_BTN,
                       IDC_LOCK_CHECK})
            enable(id, false);
        return;
    }
    const bool scanner = g_ui.sourceKind == UI_SOURCE_SCANNER;
    enable(IDC_EXTRA_2702, scanner);
    enable(IDC_FRAME_TOOL, g_ui.sourceKind != UI_SOURCE_NONE);
    enable(IDC_EXTRA_2706, scanner && g_ui.deviceKind == UI_KIND_SHEETFED);
    enable(IDC_EXTRA_2707, scanner && g_ui.deviceKind != 0);
    enable(IDC_PREVIEW_ON_INSERT, true);
    enable(IDC_SCAN_ON_INSERT, true);
    enable(IDC_LOCK_CHECK, g_ui.mouseTool == UI_TOOL_FRAME);
    enable(IDC_SCAN_BTN, !(g_ui.deviceKind == UI_KIND_102 && !g_ui.image));
}

void UI_EnableIfChanged(HWND window, BOOL enable)
{
    if (window && (IsWindowEnabled(window) != FALSE) != (enable != FALSE))
        EnableWindow(window, enable);
}

int UI_SwitchToScanner() { return 0; }
void UI_UpdateModifiedFlag() {}
BOOL UI_CanZoomTo(LONG, LONG) { return TRUE; }
