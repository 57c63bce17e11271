// The main window's commands: how a command is taken apart, the operation
// frame around long operations, and the enabling of the window's controls.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cctl.h"
#include "osu.h"
#include "twain.h"
#include "ui_geometry.h"
#include "ui_private.h"

namespace {

// Set by UI_EnterBusy and cleared by UI_LeaveBusy. It is a flag and not a count: after two enters
// the first leave turns the controls on again.
BYTE g_controlsDisabled;
// The cursor job_command replaced, kept for on_job_end, which may run much later through
// CMD_JOB_END. Null when there is nothing to put back.
HCURSOR g_savedCursor;
// It outlives preview_command so that CMD_DRIVER_PREVIEW can hand the outcome to the sender of its
// message.
DWORD g_previewResult; // 0 previewed, 1 failed, 2 cancelled

// The Cancel button's normal text. UI_LeaveBusy puts it back, since an operation can show another
// one there, as the preview does with 262.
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
    // UI_LeaveBusy restores the text of the Cancel button but not its enabled state, so the button
    // is turned off here.
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    UI_SetProgress(0);
    InvalidateRect(item(IDC_PREVIEW), nullptr, FALSE);
}

// Opens the frame that end_operation or on_job_end closes. The cancel flags are cleared first, or
// a cancel left from an earlier operation would count against this one; busy then makes
// UI_OnCommand refuse everything but Cancel.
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
    // Callers take IDNO as leave to go on without saving, so it also stands for no image, an
    // unmodified image and a TWAIN session.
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

// Yes to the save question: the save inside the operation frame; false
// when it failed (the window stays)
bool save_in_frame()
{
    // Read before begin_operation, because UI_EnterBusy sets this very flag.
    const bool wasDisabled = g_controlsDisabled != 0;
    begin_operation(kTextCancel);
    const BOOL saved = UI_SaveImage();
    // A save during which Cancel was pressed leaves the image marked as modified.
    if (saved && !g_ui.cancel)
        g_ui.imageModified = 0;
    // A failed save closes the frame completely even after a print job, since the window stays
    // open and must be usable again.
    if (!wasDisabled || !saved)
        end_operation();
    else {
        // after a print job the busy look stays until the port is back
        g_ui.idle = 1;
        g_ui.cancel = 0;
        g_ui.busy = 0;
    }
    return saved != FALSE;
}

void write_records()
{
    // a copy that could not be read at start is zeros: writing it would
    // wipe the record in the store
    OSU_WriteCfgData(CFG_UI_PREFERENCES, &g_prefs, sizeof g_prefs, nullptr);
    // Each of these records has its own bit in recordsRead, so one that could not be read does not
    // keep the others from being written.
    if (g_mod.recordsRead & UI_RECORD_OUTPUTS)
        OSU_WriteCfgData(CFG_OUTPUT_DEVICES, g_ui.outputDevices, sizeof g_ui.outputDevices, nullptr);
    if (g_mod.recordsRead & UI_RECORD_DEVICES)
        OSU_WriteCfgData(CFG_DEVICE_TABLE, g_ui.devices, sizeof g_ui.devices, nullptr);
    if (g_mod.recordsRead & UI_RECORD_PRINTER)
        OSU_WriteCfgData(CFG_PRINTER, &g_ui.printer, sizeof g_ui.printer, nullptr);
    if (g_mod.recordsRead & UI_RECORD_FAX)
        OSU_WriteCfgData(CFG_FAX, &g_ui.fax, sizeof g_ui.fax, nullptr);
}

void restore_subclass(int id, WNDPROC proc)
{
    // A null procedure is skipped: storing it would leave the control without a window procedure.
    if (proc)
        SetWindowLongPtrA(item(id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

// TRUE once the window is destroyed or, in TWAIN mode, the close request is sent. FALSE when the
// user cancels or the save fails; the image, the source and the window then stay as they were.
BOOL on_exit(HWND window)
{
    g_prefs.units = g_ui.units;
    // Emptied first, so that an area from an earlier session is not stored again when no sheet-fed
    // scanner is in use. It must be filled here, while the device is still open.
    g_prefs.area = UI_PRESET_AREA{};
    if (g_prefs.valid && g_ui.device && g_ui.deviceKind == UI_KIND_SHEETFED)
        UI_FillPresetArea(&g_prefs.area);
    // In TWAIN mode the exit is only a request: no save question is asked, and the image, the
    // source and the window are left alone.
    if (g_ui.mode == UI_MODE_TWAIN) {
        TWAIN_NotifySource(MSG_CLOSEDSREQ);
        return TRUE;
    }
    // asked also while the controls are off after a print job: an exit
    // then must not drop unsaved edits without a word
    const int answer = save_question(true);
    if (answer == IDCANCEL)
        return FALSE;
    if (answer == IDYES && !save_in_frame())
        return FALSE;
    if (g_ui.image) {
        UI_ReleaseImage();
        g_ui.image = 0;
    }
    if (g_ui.device) {
        UI_CloseSourceAndReset();
        g_ui.device = 0;
    }
    write_records();
    // The window procedures go back while the controls still exist, because item() finds them
    // through the main window that DestroyWindow takes away.
    restore_subclass(IDC_PREVIEW, g_ui.prevPreviewProc);
    restore_subclass(IDC_WIDTH_EDIT, g_ui.prevWidthEditProc);
    restore_subclass(IDC_HEIGHT_EDIT, g_ui.prevHeightEditProc);
    UI_DeleteGdiObjects();
    DestroyWindow(window);
    return TRUE;
}

// Stops nothing by itself. It raises flags that the running operation looks at; preview_command,
// for instance, reads cancel after UI_PreviewScan and then closes its own frame.
void on_cancel()
{
    // The first cancel disables the button and clears busy, so a second one, or one that arrives
    // when nothing runs, has no effect.
    if (!IsWindowEnabled(item(IDC_CANCEL_BTN)) || !g_ui.busy)
        return;
    g_ui.idle = 1;
    g_ui.cancel = 1;
    // Remembers that it was a preview that was cancelled. editing_allowed refuses edits while this
    // is set, and preview_command clears it at its end.
    g_ui.previewCancelled = static_cast<BYTE>(g_ui.previewRunning);
    // Kept apart from cancel so that preview_command can tell a cancel by the user from a preview
    // that stopped for another reason.
    g_mod.userCancelled = 1;
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    UI_SetProgress(0);
    g_ui.busy = 0;
}

// The closing half of job_command. It runs at once when the job did not start, and through
// CMD_JOB_END after one that did.
void on_job_end()
{
    g_ui.connectPoll = 0;
    // the button poll resumes when the handler returns, and only with a
    // persistent scanner to ask
    g_ui.pollState = g_ui.persistentDevice ? 2 : 0;
    g_ui.busy = 0;
    UI_LeaveBusy();
    UI_ClosePrintingBoxIfOpen();
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    ShowWindow(item(IDC_PREVIEW_BTN), SW_SHOW);
    UI_SetProgress(0);
    if (g_savedCursor) {
        SetCursor(g_savedCursor);
        // Forgotten once restored, so that a second job end does not bring back an old cursor.
        g_savedCursor = nullptr;
    }
    InvalidateRect(item(IDC_PREVIEW), nullptr, FALSE);
}

// The pair of insertion radio buttons: a command checks its own button
// when it is enabled and the other one is checked.
void on_insertion_radio(WORD id)
{
    const WORD other = id == IDC_PREVIEW_ON_INSERT ? IDC_SCAN_ON_INSERT : IDC_PREVIEW_ON_INSERT;
    // When neither button is checked the command changes nothing, so one of the pair has to be
    // checked beforehand.
    if (IsWindowEnabled(item(id)) && OSU_SendMessage(item(other), RBM_GETCHECK, 0, 0))
        OSU_SendMessage(item(id), RBM_SETCHECK, 1, 0);
}

HWND preview() { return item(IDC_PREVIEW); }
void invalidate_preview() { InvalidateRect(preview(), nullptr, FALSE); }

// Asks a yes or no question about the current image. A failed request counts as no, so an undo
// whose state cannot be read is treated as not available.
bool flag_of(DWORD code)
{
    auto b = UI_Block<OPM_FLAG_BLOCK>(code, g_ui.device);
    b.head.image = g_ui.image;
    return UI_OpmRequest(&g_ui.session, &b) == 0 && b.answer;
}

bool image_info(OPM_IMAGE_INFO* out)
{
    *out = UI_Block<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, g_ui.device);
    out->head.image = g_ui.image;
    return UI_OpmRequest(&g_ui.session, out) == 0;
}

bool editing_allowed() { return g_ui.image && !g_ui.cancel && !g_ui.previewCancelled; }

// The caller has to pass the kept cursor to SetCursor on its way out, also when the work in
// between failed.
void wait_cursor(HCURSOR* kept) { *kept = SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }

void check_frame_tool()
{
    OSU_SendMessage(item(IDC_FRAME_TOOL), RBM_SETCHECK, 1, 0);
    g_ui.mouseTool = UI_TOOL_FRAME;
}

void unlock_frame()
{
    // The flag, the check box and the units list change together: UI_LeaveBusy enables the list
    // only while frameLocked is 0, so clearing the flag alone would leave the list off.
    g_ui.frameLocked = 0;
    OSU_SendMessage(item(IDC_LOCK_CHECK), CKM_SETCHECK, 0, 0);
    EnableWindow(item(IDC_UNITS_COMBO), TRUE);
}

// ---- preview and final scan ----

BOOL preview_command(HWND window)
{
    // Noted before the frame is touched. An empty frame borrows another area for the scan and has
    // to be cleared again afterwards, which could not be decided from the changed frame.
    const bool frameEmpty = !g_ui.frame.width || !g_ui.frame.height;
    EnableWindow(item(IDC_CANCEL_BTN), TRUE);
    // the sheet-fed scanner's feeder is its paper path, which before the
    // preview holds the very sheet the preview takes: it is asked once that
    // sheet is out, or every sheet-fed preview would report another sheet
    const bool sheetPath = g_ui.deviceKind == UI_KIND_SHEETFED;
    auto feeder = UI_Block<OPM_FEEDER_BLOCK>(OPM_GET_FEEDER_STATUS, g_ui.device);
    if (!sheetPath)
        UI_OpmRequest(&g_ui.session, &feeder);
    g_mod.userCancelled = 0;
    g_ui.idle = 0;
    g_ui.cancel = 0;
    g_ui.repaintPending = 1;
    // No file holds a picture fresh from the scanner, so it counts as unsaved from here on. With a
    // file as the source the flag keeps its value.
    if (g_ui.sourceKind != UI_SOURCE_FILE)
        g_ui.imageModified = 1;
    g_ui.busy = 1;
    // Shift, held now or pressed since the last query, asks for a preview from scratch: selection,
    // lock, display resolution and orientation return to their defaults. A sheet-fed scanner
    // ignores it.
    BYTE reset = (GetAsyncKeyState(VK_SHIFT) & 0x8001) ? 1 : 0;
    UI_DrawFrame(preview(), nullptr, 0);
    check_frame_tool();
    HCURSOR cursor;
    wait_cursor(&cursor);

    if (frameEmpty && g_ui.zoomFrame.width > 0)
        g_ui.frame = g_ui.zoomFrame;
    if (g_ui.deviceKind == UI_KIND_SHEETFED) {
        reset = 0;
        // A sheet-fed preview takes the whole preview area whatever the user has framed. The
        // user's frame waits in zoomFrame meanwhile and is copied back after the scan.
        g_ui.zoomFrame = g_ui.frame;
        g_ui.frame = UI_XYWH{0, 0, g_ui.previewRect.width, g_ui.previewRect.height};
    } else {
        DWORD w, h;
        UI_PreviewFrameArea(g_ui, UI_ReadSizeFields(&w, &h) != FALSE);
    }
    UI_EnterBusy(262);
    UI_ClearZoomAreas();
    if (g_ui.sourceKind == UI_SOURCE_NONE)
        g_ui.sourceKind = UI_SOURCE_SCANNER;
    if (reset) {
        UI_ResetSelection();
        unlock_frame();
        g_ui.displayResolution = g_ui.defaultDisplayResolution;
        g_ui.orientation = 0;
    }
    g_ui.previewRunning = 1;
    g_ui.previewCancelled = 0;
    const BYTE failed = UI_PreviewScan(window, reset);
    // Worked out before cancel is cleared below. A failure outranks a cancel, so a scan that
    // failed after Cancel was pressed gives 1 and not 2.
    g_previewResult = failed ? 1 : g_ui.cancel ? 2 : 0;
    // After a preview that did not fail, the next inserted sheet is meant for the scan.
    // final_scan_command and close_command move the choice back for sheet-fed scanners.
    if (!failed && OSU_SendMessage(item(IDC_PREVIEW_ON_INSERT), RBM_GETCHECK, 0, 0))
        OSU_SendMessage(item(IDC_SCAN_ON_INSERT), RBM_SETCHECK, 1, 0);
    g_ui.previewRunning = 0;
    if (frameEmpty)
        UI_ClearFrame();
    // A frame that is still there takes the area kept in zoomFrame. When it is locked, its size
    // and the current scale become the new base from which scale_command works out later sizes.
    if (g_ui.frame.width) {
        g_ui.frame = g_ui.zoomFrame;
        if (g_ui.frameLocked) {
            g_ui.savedScale = g_ui.scale;
            g_ui.savedWidth = static_cast<DWORD>(g_ui.frame.width);
            g_ui.savedHeight = static_cast<DWORD>(g_ui.frame.height);
        }
    }
    UI_SetHandleRects(&g_ui.frame);
    UI_DrawFrame(preview(), nullptr, 1);
    g_ui.idle = 1;
    g_ui.cancel = 0;
    g_ui.busy = 0;
    g_ui.zoomDepth = 0;
    UI_LeaveBusy();
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    UI_SetProgress(0);
    SetCursor(cursor);
    if (sheetPath)
        UI_OpmRequest(&g_ui.session, &feeder);
    if (feeder.value[0] && feeder.value[1] && feeder.value[2]) {
        char text[510], caption[48];
        UI_GetText(512, text);
        UI_GetText(513, caption);
        // The box has no owner window, so MB_TASKMODAL is what disables the thread's top-level
        // windows while it is open.
        MessageBoxA(nullptr, text, caption, MB_TASKMODAL | MB_OK);
    }
    if (g_ui.repaintPending)
        invalidate_preview();
    UI_UpdateSizeFields(1);
    g_ui.previewCancelled = 0;
    if (g_ui.deviceKind == UI_KIND_SHEETFED) {
        // A sheet-fed preview that was stopped without the user's Cancel gets warning 634 in place
        // of the general device check.
        if (g_previewResult == 2 && !g_mod.userCancelled)
            UI_ShowWarning(634);
        else
            UI_CheckDeviceWarning();
    }
    return FALSE;
}

// Standalone, the scan runs to its end here and the result is FALSE. Otherwise only the area is
// set up and the application is told that a transfer is ready; TRUE then makes UI_OnCommand return
// without updating the controls.
BOOL final_scan_command()
{
    g_mod.userCancelled = 0;
    g_ui.idle = 0;
    g_ui.cancel = 0;
    if (g_ui.mode == UI_MODE_STANDALONE) {
        g_ui.busy = 1;
        UI_EnterBusy(kTextCancel);
        EnableWindow(item(IDC_CANCEL_BTN), TRUE);
        // A scan that was cancelled leaves the image marked as unsaved and the insertion choice
        // where it was.
        if (UI_FinalScan() && !g_ui.cancel) {
            g_ui.imageModified = 0;
            if (g_ui.deviceKind == UI_KIND_SHEETFED && OSU_SendMessage(item(IDC_SCAN_ON_INSERT), RBM_GETCHECK, 0, 0))
                OSU_SendMessage(item(IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
        }
        end_operation();
        invalidate_preview();
        return FALSE;
    }
    // TWAIN: the scan becomes the application's transfer
    g_ui.sourceKind = UI_SOURCE_SCANNER;
    UI_SetTitle(g_ui.sourceKind);
    if (g_mod.twnState) {
        const RECT r = UI_XywhToRect(g_ui.frame);
        // These four values are edges, unlike startPageRect below, which holds a position and a
        // size.
        DWORD* out = g_mod.twnState->frame;
        out[0] = static_cast<DWORD>(r.left);
        out[1] = static_cast<DWORD>(r.top);
        out[2] = static_cast<DWORD>(r.right);
        out[3] = static_cast<DWORD>(r.bottom);
    }
    if (!g_ui.frame.width && g_ui.zoomFrame.width > 0)
        g_ui.frame = g_ui.zoomFrame;
    const UI_XYWH& f = g_ui.frame;
    // The right and bottom members carry the width and the height, here and in the later
    // assignment. An area from (10, 20) to (110, 220) is stored as 10, 20, 100, 200, so Windows
    // rectangle functions must not be applied to it.
    g_mod.startPageRect = RECT{f.x, f.y, f.width, f.height};
    const WORD resolution = UI_ScaledResolution();
    UI_ReadDeviceSizeAt(resolution);
    RECT area{};
    const bool ok = UI_SetFinalScanArea(&area) == 0;
    if (ok) {
        g_mod.startPageRect = RECT{area.left, area.top, area.right - area.left, area.bottom - area.top};
        // The phase is set before the message goes out, so that whatever reacts to MSG_XFERREADY
        // already finds the transfer ready.
        if (g_mod.twnState)
            g_mod.twnState->xferPhase = TWN_PHASE_READY;
        TWAIN_NotifySource(MSG_XFERREADY);
        UI_SetProgress(0);
        invalidate_preview();
    } else {
        g_ui.busy = 0;
        g_ui.idle = 1;
        g_ui.cancel = 0;
        // This path has not called UI_EnterBusy, so the call acts only when the controls were
        // already off.
        UI_LeaveBusy();
        if (!g_ui.image)
            EnableWindow(item(IDC_ADJUST_BTN), FALSE);
        EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    }
    return TRUE;
}

// ---- the tools and the size controls ----

void frame_tool()
{
    if (!g_ui.image)
        return;
    if (UI_ZoomActive()) {
        UI_ZoomOff();
        if (g_ui.mouseTool == UI_TOOL_ZOOM_IN || g_ui.mouseTool == UI_TOOL_ZOOM_OUT) {
            UI_UpdateSizeFields(1);
            invalidate_preview();
        }
    }
    g_ui.mouseTool = UI_TOOL_FRAME;
}

// true when the command ends at once
bool zoom_tool()
{
    // Choosing the zoom tool clears the frame, which a locked frame forbids, and without an image
    // there is nothing to zoom. The radio buttons are set back to the frame tool because the click
    // may have moved them.
    if (g_ui.frameLocked || !g_ui.image) {
        OSU_SendMessage(item(IDC_ZOOM_TOOL), RBM_SETCHECK, 0, 0);
        OSU_SendMessage(item(IDC_FRAME_TOOL), RBM_SETCHECK, 1, 0);
        return false;
    }
    // Choosing the tool again while the zoom is active leaves the zoom.
    if (g_ui.mouseTool == UI_TOOL_ZOOM_IN && UI_ZoomActive()) {
        UI_ZoomOff();
        UI_UpdateSizeFields(1);
        invalidate_preview();
        return true;
    }
    g_ui.mouseTool = UI_TOOL_ZOOM_IN;
    UI_DrawFrame(preview(), nullptr, 0);
    UI_ClearFrame();
    UI_UpdateSizeFields(0);
    return false;
}

void scale_command(WORD code, LPARAM lParam)
{
    HWND spin = item(IDC_SCALE_SPIN);
    const bool step = HIWORD(lParam) == SPN_STEP && !spin;
    if (code != SPN_EDITED && code != SPN_STEP && !step)
        return;
    // The cast keeps the low 16 bits, so the typed value lies between 0 and 65535 and is never
    // negative.
    const LONG typed = static_cast<WORD>(OSU_SendMessage(spin, SPM_GETVALUE, 0, 0));
    bool clamped = false;
    const LONG kept = UI_ScaleWalk(static_cast<LONG>(g_ui.scale), typed,
                                   [](LONG v) { return UI_CheckScale(v, 0, 0) != -1; }, &clamped);
    // The field is rewritten before the test for an unchanged scale, so that a refused number
    // disappears from it even when the scale itself stays the same.
    if (kept != typed || code == SPN_EDITED || clamped)
        OSU_SendMessage(spin, SPM_SHOWVALUE, static_cast<WPARAM>(kept), 0);
    if (kept == static_cast<LONG>(g_ui.scale))
        return;
    g_ui.scale = static_cast<DWORD>(kept);
    if (UI_HasDevice()) {
        if (g_ui.frameLocked) {
            UI_CheckScale(kept, 0, 0);
            if (g_ui.frame.width) {
                UI_DrawFrame(preview(), nullptr, 0);
                // A locked frame keeps its output size, so it shrinks as the scale grows: 300 wide
                // when locked at 100 becomes 200 at 150, and 300 x 100 equals 200 x 150. Starting
                // from the saved size and not the current one keeps rounding errors from adding up
                // over many steps.
                g_ui.frame.width = MulDiv(static_cast<int>(g_ui.savedWidth), static_cast<int>(g_ui.savedScale), kept);
                g_ui.frame.height = MulDiv(static_cast<int>(g_ui.savedHeight), static_cast<int>(g_ui.savedScale), kept);
                UI_DrawFrame(preview(), nullptr, 1);
                UI_SetHandleRects(&g_ui.frame);
                DWORD w, h;
                UI_ReadSizeFields(&w, &h);
                UI_DrawInfoPanel(w, h, 0);
            }
        } else {
            UI_ReadPageSize();
            UI_UpdateSizeFields(0);
        }
    } else {
        if (g_ui.sourceKind != UI_SOURCE_NONE)
            UI_ReadPageSize();
        UI_UpdateSizeFields(0);
    }
}

void lock_command()
{
    HWND check = item(IDC_LOCK_CHECK);
    // Only the frame tool can lock. With another tool the check mark is taken back and the lock
    // stays off.
    if (g_ui.mouseTool != UI_TOOL_FRAME) {
        g_ui.frameLocked = 0;
        OSU_SendMessage(check, CKM_SETCHECK, 0, 0);
    } else {
        const WORD locked = OSU_SendMessage(check, CKM_GETCHECK, 0, 0) ? 1 : 0;
        const bool empty = !g_ui.frame.width || !g_ui.frame.height;
        if (locked && empty) {
            // UI_SelectWholePreview is called with the lock off, here and in the paper size branch
            // below; the flag gets its final value afterwards.
            g_ui.frameLocked = 0;
            UI_ClearFrame();
            UI_SelectWholePreview();
        }
        g_ui.frameLocked = locked;
        const bool hasExtent = g_ui.frame.width || g_ui.frame.height;
        if (g_ui.fixedPaperSize) {
            // paperFrameWidth and paperFrameHeight remember the paper the frame was made for. The
            // whole area is selected again only when the paper has changed since, so a frame the
            // user drew on the same paper survives locking.
            if (hasExtent && (g_ui.paperFrameWidth != g_ui.paperWidth || g_ui.paperFrameHeight != g_ui.paperHeight)) {
                g_ui.paperFrameWidth = g_ui.paperWidth;
                g_ui.paperFrameHeight = g_ui.paperHeight;
                const WORD keep = g_ui.frameLocked;
                g_ui.frameLocked = 0;
                UI_SelectWholePreview();
                g_ui.frameLocked = keep;
            }
        } else {
            g_ui.paperFrameWidth = static_cast<DWORD>(g_ui.frame.width);
            g_ui.paperFrameHeight = static_cast<DWORD>(g_ui.frame.height);
        }
        g_ui.savedScale = g_ui.scale;
        const bool nowEmpty = !g_ui.frame.width || !g_ui.frame.height;
        // The base for scale_command. An empty frame is replaced by the whole preview area, or a
        // later scaling would start from a size of zero.
        g_ui.savedWidth = static_cast<DWORD>(nowEmpty ? g_ui.previewRect.width : g_ui.frame.width);
        g_ui.savedHeight = static_cast<DWORD>(nowEmpty ? g_ui.previewRect.height : g_ui.frame.height);
        UI_UpdateSizeFields(0);
    }
    SetFocus(g_ui.mainWindow);
    if (!g_ui.frameLocked)
        EnableWindow(item(IDC_UNITS_COMBO), TRUE);
}

void size_edit(WORD code)
{
    if (code == EN_SETFOCUS) {
        g_ui.sizeFieldFocused = 1;
        return;
    }
    if (code == EN_KILLFOCUS) {
        g_ui.sizeFieldFocused = 0;
        return;
    }
    // Edit controls also send EN_UPDATE when the program sets their text. Without the focus test,
    // UI_UpdateSizeFields would change the frame through this path while showing its size.
    if (code != EN_UPDATE || !g_ui.sizeFieldFocused)
        return;
    char width[8] = "", height[8] = "";
    GetDlgItemTextA(g_ui.mainWindow, IDC_WIDTH_EDIT, width, sizeof width);
    GetDlgItemTextA(g_ui.mainWindow, IDC_HEIGHT_EDIT, height, sizeof height);
    // A field is empty for a moment while a number is being replaced; the frame then keeps its
    // last size instead of dropping to zero.
    if (!width[0] || !height[0])
        return;
    // a fraction is dropped: eight and a half is 8
    const WORD w = static_cast<WORD>(std::atof(width)), h = static_cast<WORD>(std::atof(height));
    UI_DrawFrame(preview(), nullptr, 0);
    UI_FrameFromSize(w, h);
    UI_SetHandleRects(&g_ui.frame);
    UI_DrawFrame(preview(), nullptr, 1);
}

// ---- edits ----

void undo_last()
{
    if (!g_ui.image || !flag_of(OPM_CAN_UNDO))
        return;
    g_ui.imageModified = 1;
    UI_ZoomOff();
    UI_UndoLast(&g_ui.image);
    // Asked after the undo, which may have changed both the image handle and the way the image is
    // turned. If the request fails the old orientation is kept.
    OPM_IMAGE_INFO info;
    if (image_info(&info))
        g_ui.orientation = static_cast<WORD>(info.orientation);
    UI_ReadCapabilities();
    UI_PlaceMainWindow();
    UI_SetHandleRects(&g_ui.frame);
    invalidate_preview();
    // Has the last word over the flag set above: an image from a file with nothing left to undo
    // counts as unmodified again.
    UI_UpdateModifiedFlag();
    UI_UpdateSizeFields(1);
}

void undo_all()
{
    HCURSOR cursor;
    wait_cursor(&cursor);
    g_ui.imageModified = 1;
    UI_UndoAll(&g_ui.image);
    UI_ZoomOff();
    UI_RefreshImage();
    UI_ReadCapabilities();
    UI_PlaceMainWindow();
    UI_SetHandleRects(&g_ui.frame);
    g_ui.repaintPending = flag_of(OPM_CAN_UNDO_ALL);
    SetCursor(cursor);
    UI_UpdateModifiedFlag();
    UI_UpdateSizeFields(1);
}

void image_edit(WORD id)
{
    HCURSOR cursor;
    wait_cursor(&cursor);
    if (editing_allowed()) {
        g_ui.imageModified = 1;
        auto b = UI_Block<OPM_EDIT_REQUEST>(OPM_EDIT_IMAGE, g_ui.device);
        // The handle is kept as a DWORD but the block takes a pointer. It is only carried across
        // as a number and is not dereferenced here.
        b.edit.head.image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(g_ui.image));
        b.device = g_ui.device;
        b.mode = OPM_EDIT_APPLY;
        b.edit.kind = IMM_EDIT_ADJUST;
        // Indexed by the distance from CMD_SHARPEN, so the four command numbers must be
        // consecutive and in this order: sharpen, soften, despeckle, invert. CMD_INVERT has to
        // give index 3.
        static constexpr DWORD kTypes[4] = {IMM_ADJ_SHARPEN, IMM_ADJ_SOFTEN, IMM_ADJ_DESPECKLE, IMM_ADJ_INVERT};
        b.edit.u.adjust.type = kTypes[id - CMD_SHARPEN];
        b.edit.u.adjust.value[0] = 1;
        if (id == CMD_INVERT)
            b.edit.u.adjust.value[1] = b.edit.u.adjust.value[2] = b.edit.u.adjust.value[3] = 1;
        if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b)) {
            UI_OnError(e);
        } else {
            // The edit may return another handle, which replaces the old one. After an error the
            // old handle stays in use.
            g_ui.image = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(b.edit.head.image));
            invalidate_preview();
        }
    }
    SetCursor(cursor);
    invalidate_preview();
    g_ui.repaintPending = 1;
}

void dialog_edit(HWND window, WORD id)
{
    if (!editing_allowed())
        return;
    // Adjusting works on grey and RGB images only; the filters below have no such limit here.
    if (id == IDC_ADJUST_BTN && g_ui.imageType != UI_TYPE_GREY && g_ui.imageType != UI_TYPE_RGB)
        return;
    UI_EDIT_DIALOG_RECORD record{};
    record.image = g_ui.image;
    // Indexed by the distance from CMD_EDGES, so the five filter commands must be consecutive. The
    // third of them, at distance 2, gives kind 4.
    static constexpr DWORD kFilters[5] = {1, 3, 4, 5, 6};
    INT_PTR answer;
    if (id == IDC_ADJUST_BTN) {
        answer = DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_ADJUST), window, adj_AdjustDlgProc,
                                 reinterpret_cast<LPARAM>(&record));
    } else {
        record.filterKind = kFilters[id - CMD_EDGES];
        answer = DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_FILTER), window, UI_FilterDlgProc,
                                 reinterpret_cast<LPARAM>(&record));
    }
    UpdateWindow(window);
    // CMD_SELECT_DEVICE serves here as a dialog answer and selects no device. With any other
    // answer, 0 included, no edit is sent and the window is only repainted.
    if (g_ui.image && answer == CMD_SELECT_DEVICE) {
        HCURSOR cursor;
        wait_cursor(&cursor);
        auto b = UI_Block<OPM_EDIT_REQUEST>(OPM_EDIT_IMAGE, g_ui.device);
        b.edit.head.image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(g_ui.image));
        b.device = g_ui.device;
        b.mode = OPM_EDIT_APPLY;
        b.edit.kind = record.editKind;
        // The length is that of the target, so record.params must be at least as large as the raw
        // member.
        std::memcpy(b.edit.u.raw, record.params, sizeof b.edit.u.raw);
        const OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b);
        if (e) {
            UI_OnError(e);
        } else {
            g_ui.image = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(b.edit.head.image));
            g_ui.imageModified = 1;
        }
        if (id == IDC_ADJUST_BTN)
            g_ui.imageModified = 1;
        SetCursor(cursor);
    }
    invalidate_preview();
    if (id == IDC_ADJUST_BTN)
        UI_UpdateSizeFields(1);
}

// ---- clipboard ----

// the display DIB of the image, or the frame of it, as CF_DIB
BOOL copy_command()
{
    if (!g_ui.image)
        return FALSE;
    HGLOBAL dib = UI_GetDisplayDib(g_ui.mainWindow, g_ui.image);
    if (!dib)
        return FALSE;
    const auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (!h)
        return FALSE;
    const std::size_t dibSize = GlobalSize(dib);
    // A negative height marks a DIB stored from the top down; the crop needs the plain number of
    // rows.
    const LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    UI_CROP crop{};
    HGLOBAL out = nullptr;
    std::size_t header = 0, size = 0;
    if (UI_CopyCrop(h->biWidth, height, h->biBitCount, g_ui.frame, &crop)) {
        // This call also sets header, the offset of the pixel rows, so it must come before the
        // size check and the copy.
        size = UI_CopyDibSize(*h, crop, &header);
        // With rows starting at byte 40, a stride of 300 and 200 rows, the source must hold 40 +
        // 60000 = 60040 bytes. Bitmaps stored from the top down are refused as well, and out stays
        // null.
        const std::size_t needed = header + static_cast<std::size_t>(crop.srcStride) * height;
        // the source must hold every row the crop reads
        if (h->biHeight > 0 && needed <= dibSize)
            out = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    }
    if (out) {
        BYTE* dst = static_cast<BYTE*>(GlobalLock(out));
        UI_CopyDibRows(*h, reinterpret_cast<const BYTE*>(h) + header, crop, dst);
        GlobalUnlock(out);
    }
    GlobalUnlock(dib);
    if (!out)
        return FALSE;
    if (!OpenClipboard(g_ui.mainWindow)) {
        GlobalFree(out);
        return FALSE;
    }
    // Once SetClipboardData succeeds the memory belongs to the system and must not be freed here,
    // not even when closing the clipboard fails. Before that point every failure has to free it.
    if (!EmptyClipboard() || !SetClipboardData(CF_DIB, out)) {
        CloseClipboard();
        GlobalFree(out);
        return FALSE;
    }
    return CloseClipboard() ? TRUE : FALSE;
}

BOOL clear_command()
{
    if (!OpenClipboard(g_ui.mainWindow))
        return FALSE;
    const BOOL emptied = EmptyClipboard();
    // Closed even when emptying failed, since an open clipboard would shut out other programs.
    const BOOL closed = CloseClipboard();
    return emptied && closed;
}

// ---- print, close, device ----

void job_command(HWND window, WORD id)
{
    // Polling stops for the length of the job. on_job_end sets it going again when there is a
    // persistent scanner.
    g_ui.pollState = 0;
    if (!g_ui.image)
        return;
    begin_operation(kTextCancel);
    g_savedCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    const OSU_ERROR_WORD result = id == CMD_PRINT
                                      ? UI_PrintImage(window, g_ui.device, g_ui.image, g_ui.scanResolution)
                                      : UI_FaxImage(window, g_ui.device, g_ui.image, g_ui.scanResolution);
    // A job that has started goes on after this function returns. The window takes commands and
    // can be closed, but UI_LeaveBusy is not called, so the controls stay off until CMD_JOB_END
    // brings on_job_end.
    if (result == 0) {
        EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
        g_ui.idle = 1;
        g_ui.cancel = 0;
        g_ui.busy = 0;
        g_ui.connectPoll = 1;
        return;
    }
    // Result 1 ends the job without a message; other nonzero results are reported first.
    if (result != 1)
        UI_OnError(result);
    on_job_end();
}

// Drops the image and then opens the source of the current device again, so that the window is
// ready for the next scan. If the device row has no name or the source cannot be opened, it ends
// with no source and an empty preview geometry.
BOOL close_command(HWND window)
{
    if (g_ui.image) {
        const int answer = save_question(false);
        if (answer == IDCANCEL)
            return FALSE;
        if (answer == IDYES && !save_in_frame())
            return FALSE;
        UI_DrawFrame(preview(), nullptr, 0);
        UI_UndoAll(&g_ui.image);
        g_ui.brightness = g_ui.contrast = 0;
        UI_SetBrightContrast(0, 0);
        UI_ReleaseImage();
        g_ui.image = 0;
        g_ui.zoomDepth = 0;
        g_ui.frameLocked = 0;
        g_ui.scale = 100;
        OSU_SendMessage(item(IDC_SCALE_SPIN), SPM_SETVALUE, 100, 0);
        unlock_frame();
    }
    if (g_ui.deviceKind == UI_KIND_SHEETFED && OSU_SendMessage(item(IDC_SCAN_ON_INSERT), RBM_GETCHECK, 0, 0))
        OSU_SendMessage(item(IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
    if (g_ui.device) {
        UI_CloseSourceAndReset();
        g_ui.device = 0;
    }
    g_ui.displayResolution = g_ui.defaultDisplayResolution;
    g_ui.imageModified = 0;
    g_ui.filePath[0] = '\0';
    UI_ResetSelection();
    g_ui.orientation = 0;
    OSU_SendMessage(item(IDC_SCALE_SPIN), SPM_SHOWVALUE, 100, 0);
    // An index beyond the table falls back to row 0, and a row with an empty name is not opened.
    const OSU_DEVICE_RECORD& row = g_ui.devices[g_ui.deviceIndex < CFG_MAX_DEVICES ? g_ui.deviceIndex : 0];
    bool opened = false;
    if (row.name[0]) {
        g_ui.sourceKind = UI_SOURCE_SCANNER;
        UI_CloseImage(1);
        g_ui.imageType = UI_TYPE_NONE;
        if (UI_OpenSource() && UI_ReadCapabilities()) {
            std::memcpy(g_ui.deviceName, row.name, sizeof g_ui.deviceName);
            // The name is copied at full field length, so the end mark is written separately in
            // case the name fills the field.
            g_ui.deviceName[sizeof g_ui.deviceName - 1] = '\0';
            opened = true;
        }
    }
    if (!opened) {
        g_ui.sourceKind = UI_SOURCE_NONE;
        UI_ResetPreviewGeometry();
    }
    UI_PlaceMainWindow();
    UI_UpdateSizeFields(1);
    UI_SetTitle(g_ui.sourceKind);
    InvalidateRect(window, nullptr, TRUE);
    check_frame_tool();
    return FALSE;
}

void select_device(HWND window)
{
    const INT_PTR answer = DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_SELECT_DEVICE), window,
                                           UI_SelectDeviceDlgProc, 0);
    if ((answer == 1 || answer == IDC_DEVICE_OK) && g_ui.deviceName[0]) {
        g_ui.imageModified = 0;
        g_ui.filePath[0] = '\0';
        UI_ResetSelection();
        g_ui.orientation = 0;
        g_ui.previewWindowRect = RECT{};
        for (RECT& r : g_ui.handleRects)
            r = RECT{};
        g_ui.zoomDepth = 0;
        // The image type is carried across UI_ResetPreviewGeometry, so that choosing a device does
        // not lose it.
        const BYTE type = g_ui.imageType;
        UI_ResetPreviewGeometry();
        g_ui.imageType = type;
        if (g_ui.device) {
            g_ui.sourceKind = UI_SOURCE_SCANNER;
            UI_SetTitle(g_ui.sourceKind);
            UI_ReadCapabilities();
        }
        UI_PlaceMainWindow();
    }
    InvalidateRect(window, nullptr, TRUE);
}

// true when the command ends at once with 0
bool settings_command(HWND window)
{
    if (g_ui.sourceKind == UI_SOURCE_FILE)
        return false;
    const INT_PTR answer = DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_SETTINGS), window, UI_SettingsDlgProc, 0);
    UI_ReadCapabilities();
    if (UI_PlaceMainWindow() != 0)
        return true;
    UpdateWindow(window);
    if (answer == 1)
        UI_UpdateSizeFields(1);
    UI_RefreshImage();
    // The TWAIN state has its own copies of these two preferences and would otherwise keep the
    // values from before the dialog.
    if (g_mod.twnState) {
        g_mod.twnState->option1 = g_prefs.optionByte;
        g_mod.twnState->option2 = g_prefs.rgbVariant;
    }
    return false;
}

void rotate_command(HWND window)
{
    if (!editing_allowed())
        return;
    // No edit request is sent from here. After answer 1 this function only brings the
    // capabilities, the layout, the size fields and the handles up to date.
    const INT_PTR answer = DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_ROTATE), window, UI_RotateDlgProc, 0);
    UpdateWindow(window);
    if (answer != 1)
        return;
    UI_ZoomOff();
    g_ui.imageModified = 1;
    UI_ReadCapabilities();
    UI_PlaceMainWindow();
    UI_UpdateSizeFields(1);
    UI_SetHandleRects(&g_ui.frame);
    invalidate_preview();
}

void bright_contrast(HWND window)
{
    if (!g_ui.image || g_ui.imageType == UI_TYPE_BW || g_ui.cancel || g_ui.previewCancelled)
        return;
    if (DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_BRIGHT_CONTRAST), window, UI_BrightContrastDlgProc, 0) == 1)
        g_ui.imageModified = 1;
}

void help_command(HWND window, WORD id)
{
    switch (id) {
    case IDC_MENU_BTN: UI_ShowHelp(window, HELP_CONTEXT, 16); break;
    case CMD_HELP_ON_HELP: UI_ShowHelp(window, HELP_HELPONHELP, 0); break;
    case CMD_HELP_INDEX: UI_ShowHelp(window, HELP_FINDER, 0); break;
    default: UI_ShowHelp(window, HELP_CONTENTS, 0); break;
    }
    invalidate_preview();
}

} // namespace

// Takes a command through a fixed order: pending scale entry, busy test, driver dialogs, extra
// buttons, then the switch. Commands that leave the switch by break end with UI_UpdateControls and
// FALSE; those that return inside it skip that update.
BOOL UI_OnCommand(HWND window, WORD id, WORD code, LPARAM lParam)
{
    HWND spin = item(IDC_SCALE_SPIN);
    // A scale that was typed but not yet applied is applied before another command acts, so that a
    // scan started straight from the field uses the number shown there.
    if (id != IDC_SCALE_SPIN && spin && OSU_SendMessage(spin, SPM_GETMODIFIED, 0, 0))
        OSU_SendMessage(spin, SPM_APPLYEDIT, 0, 0);
    // while an operation runs, Cancel is the only live command: the
    // progress callback dispatches every posted command, and an Exit or a
    // Close there would pull the image and the window from under the scan
    if (g_ui.busy && id != IDC_CANCEL_BTN)
        return FALSE;
    // Numbers from CMD_DRIVER_DIALOG upwards never reach the switch, so a new command handled
    // there needs a lower number.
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
    case IDC_DRIVER_MENU:
        UI_DriverDialogMenu(window);
        break;
    case CMD_POLL_PREVIEW:
        // Other scanners are first switched back to the scanner source, and 2 means the user
        // refused to give up the current image. A sheet-fed scanner skips the switch.
        if (g_ui.deviceKind != UI_KIND_SHEETFED && UI_SwitchToScanner() == 2)
            return FALSE;
        preview_command(window);
        break;
    case IDC_PREVIEW_BTN:
        preview_command(window);
        break;
    case CMD_DRIVER_PREVIEW:
        // Preset to failed, so that a preview refused before it starts is not reported as done.
        g_previewResult = 1;
        g_ui.resettingSource = 1;
        // Sent and not posted: the preview has finished when the call returns, and only then is
        // g_previewResult valid.
        SendMessageA(window, WM_COMMAND, IDC_PREVIEW_BTN, 0);
        g_ui.resettingSource = 0;
        UI_UpdateControls();
        // A dialog procedure hands a result to SendMessage through DWLP_MSGRESULT, which counts
        // only when TRUE is returned as well.
        SetWindowLongPtrA(window, DWLP_MSGRESULT, static_cast<LONG_PTR>(g_previewResult));
        return TRUE;
    case CMD_POLL_SCAN:
        if (g_ui.deviceKind != UI_KIND_SHEETFED) {
            if (UI_SwitchToScanner() == 2)
                return FALSE;
            OSU_SendMessage(item(IDC_SCAN_ON_INSERT), RBM_SETCHECK, 1, 0);
        }
        if (final_scan_command())
            return TRUE;
        break;
    case IDC_SCAN_BTN:
        if (final_scan_command())
            return TRUE;
        break;
    case IDC_ADJUST_BTN:
    case CMD_EDGES:
    case CMD_LINES:
    case CMD_PIXELIZE:
    case CMD_POSTERIZE:
    case CMD_LOW_RELIEF:
        dialog_edit(window, id);
        break;
    case IDC_MENU_BTN:
    case CMD_HELP_ON_HELP:
    case CMD_HELP_CONTENTS:
    case CMD_HELP_F1:
    case CMD_HELP_INDEX:
        help_command(window, id);
        break;
    case IDC_BRIGHT_BTN:
        bright_contrast(window);
        break;
    case IDC_FRAME_TOOL:
        frame_tool();
        break;
    case IDC_ZOOM_TOOL:
        if (zoom_tool())
            return TRUE;
        break;
    case IDC_SCALE_SPIN:
        scale_command(code, lParam);
        break;
    case IDC_LOCK_CHECK:
        lock_command();
        break;
    case IDC_HEIGHT_EDIT:
    case IDC_WIDTH_EDIT:
        size_edit(code);
        break;
    case IDC_CANCEL_BTN:
        on_cancel();
        break;
    case IDC_UNITS_COMBO:
        if (code == CBN_SELCHANGE) {
            const LRESULT sel = SendMessageA(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives -1 when nothing is selected; the units then stay as they are.
            if (sel >= 0 && sel < 3)
                g_ui.units = static_cast<BYTE>(sel);
            UI_UpdateSizeFields(1);
        }
        break;
    case CMD_UNDO_LAST:
        undo_last();
        break;
    case CMD_UNDO_ALL:
        undo_all();
        break;
    case CMD_OPEN:
        UI_OnOpenCommand(window);
        break;
    case CMD_CLOSE:
        close_command(window);
        break;
    case CMD_SAVE:
    case CMD_SAVE_AS:
        if (g_ui.image) {
            begin_operation(kTextCancel);
            const BOOL saved = id == CMD_SAVE ? UI_SaveImage() : UI_SaveImageAs();
            if (saved && !g_ui.cancel)
                g_ui.imageModified = 0;
            end_operation();
        }
        break;
    case CMD_FAX_SETUP:
        UI_FaxSetup(window);
        invalidate_preview();
        break;
    case CMD_PRINTER_SETUP:
        UI_PrinterSetup(window);
        invalidate_preview();
        break;
    case CMD_FAX:
    case CMD_PRINT:
        job_command(window, id);
        break;
    case CMD_SELECT_DEVICE:
        select_device(window);
        break;
    case CMD_COPY:
        if (!copy_command())
            return FALSE;
        break;
    case CMD_CLEAR:
        if (!clear_command())
            return FALSE;
        break;
    case CMD_SHARPEN:
    case CMD_SOFTEN:
    case CMD_DESPECKLE:
    case CMD_INVERT:
        image_edit(id);
        break;
    case CMD_ABOUT:
        DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_ABOUT), window, UI_AboutDlgProc, 0);
        UpdateWindow(window);
        break;
    case CMD_SETTINGS:
        if (settings_command(window))
            return FALSE;
        break;
    case CMD_JOB_END:
        on_job_end();
        break;
    case CMD_TONES_CHANGED:
        UI_RefreshImage();
        break;
    case CMD_FILTER_KEY:
        // Either of the two bits is enough. The posted number lies in the driver dialog range, so
        // it comes back through the branch above the switch.
        if (g_ui.deviceModeBits & 0x30)
            PostMessageA(window, WM_COMMAND, CMD_DRIVER_DIALOG + 6, 0);
        break;
    case CMD_EXTRA_DIALOG:
        if (g_ui.deviceKind == UI_KIND_SHEETFED && g_ui.sourceKind == UI_SOURCE_SCANNER)
            PostMessageA(window, WM_COMMAND, CMD_DRIVER_DIALOG + 1, 0);
        break;
    case IDC_PREVIEW_ON_INSERT:
    case IDC_SCAN_ON_INSERT:
        on_insertion_radio(id);
        break;
    case CMD_ROTATE:
        rotate_command(window);
        break;
    default:
        break;
    }
    UI_UpdateControls();
    return FALSE;
}

OSU_ERROR_WORD UI_EnterBusy(DWORD textNumber)
{
    // Inside an operation that already runs the call does nothing, and the Cancel button keeps the
    // text of the first caller.
    if (g_controlsDisabled)
        return 0;
    // Must be set before UI_UpdateControls, which reads it and turns off the controls missing from
    // the list below.
    g_controlsDisabled = 1;
    for (int id : {IDC_DRIVER_MENU, IDC_ADJUST_BTN, IDC_PREVIEW_BTN, IDC_LOCK_CHECK, IDC_SCALE_SPIN, IDC_MENU_BTN,
                   IDC_BRIGHT_BTN, IDC_UNITS_COMBO})
        EnableWindow(item(id), FALSE);
    UI_UpdateControls();
    UI_EnableExtraButtons(0, FALSE);
    // The system menu is not a child control, so its Close item is greyed separately to keep the
    // window from being closed during the operation.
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
    // Cleared before UI_UpdateControls, which would otherwise turn everything off again.
    g_controlsDisabled = 0;
    // The adjust and brightness buttons are missing from this list on purpose: they depend on the
    // image, and UI_UpdateControls decides about them.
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
        // A failed request leaves both tone buttons off, as do pixel type 0 and the
        // black-and-white and text image types.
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
    // A device of kind UI_KIND_102 can scan only once there is an image; the others may scan
    // without a preview.
    enable(IDC_SCAN_BTN, !(g_ui.deviceKind == UI_KIND_102 && !g_ui.image));
}

void UI_EnableIfChanged(HWND window, BOOL enable)
{
    // Both sides are reduced to true or false first, because a BOOL may be any nonzero number. A
    // null window is skipped, so callers need not check that a control exists.
    if (window && (IsWindowEnabled(window) != FALSE) != (enable != FALSE))
        EnableWindow(window, enable);
}

BOOL UI_ControlsDisabled() { return g_controlsDisabled; }

// Gives 2, the value of IDCANCEL, when the user keeps the current image, and IDYES otherwise.
// IDYES does not promise an open source: it is also returned when one of the last steps fails.
int UI_SwitchToScanner()
{
    if (g_ui.image) {
        const int answer = save_question(true);
        if (answer == IDCANCEL)
            return 2;
        if (answer == IDYES)
            save_in_frame();
        if (!g_ui.frameLocked) {
            UI_DrawFrame(preview(), nullptr, 0);
            UI_ClearFrame();
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
            UI_UpdateSizeFields(1);
        }
        UI_UndoAll(&g_ui.image);
        g_ui.brightness = g_ui.contrast = 0;
        UI_SetBrightContrast(0, 0);
        UI_ReleaseImage();
        g_ui.image = 0;
        g_ui.imageModified = 0;
        g_ui.filePath[0] = '\0';
        check_frame_tool();
    }
    unlock_frame();
    UI_DrawFrame(preview(), nullptr, 0);
    UI_ResetSelection();
    UI_CloseSourceAndReset();
    g_ui.sourceKind = UI_SOURCE_SCANNER;
    g_ui.deviceIndex = 0;
    // The steps depend on each other in this order, and the first failure stops the rest, so the
    // size fields are refreshed only for a source that is open, reset and read.
    if (UI_OpenSource() && UI_ResetDeviceSettings() && UI_ReadCapabilities() && UI_PlaceMainWindow() == 0)
        UI_UpdateSizeFields(1);
    return IDYES;
}

void UI_UpdateModifiedFlag()
{
    if (!g_ui.image) {
        g_ui.imageModified = 0;
        return;
    }
    g_ui.imageModified = 1;
    // An image from a file with nothing left to undo equals the file again: open, sharpen, undo,
    // and the flag returns to 0. A scanned image has no such file and stays modified.
    if (g_ui.sourceKind == UI_SOURCE_FILE && !flag_of(OPM_CAN_UNDO) && !flag_of(OPM_CAN_UNDO_ALL))
        g_ui.imageModified = 0;
}

BOOL UI_CanZoomTo(LONG width, LONG height) { return UI_CanZoomToSize(g_ui, width, height); }

