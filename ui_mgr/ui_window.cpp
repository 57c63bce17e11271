// The main window: its dialog procedure, the set-up and placing of its
// controls, painting, the menu, the progress gauge and the progress callback
// of the operation manager.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cctl.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "ui_private.h"

namespace {

// Runs the scanning window from the set-up of its controls to the release of its drawing objects,
// with g_ui as the state shared by nearly all steps. UI_OnInitDialog stores the window handle
// first, because item() and subclass() find controls through it, then opens the source and has the
// window sized. UI_PlaceMainWindow leaves the preview's size and its limiting side behind for
// UI_OnSize, which moves the control. During long work UI_YieldCallback keeps messages flowing and
// tells its caller whether to go on.
constexpr int kPreviewLeft = 200;
constexpr int kPreviewTop = 40;
// True when the available width, not the height, limited the preview; UI_OnSize then pads the
// other side.
bool g_previewWidthBound;

HWND item(int id) { return GetDlgItem(g_ui.mainWindow, id); }

// Leaves *kept untouched when the control is missing. As g_ui starts zeroed, a null there later
// means that the subclassing failed.
void subclass(int id, WNDPROC proc, WNDPROC* kept)
{
    HWND w = item(id);
    if (w)
        *kept = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

} // namespace

// Cases set result and break instead of returning, so that UI_LeaveProc matches UI_EnterProc on
// every path.
INT_PTR CALLBACK UI_MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    UI_EnterProc();
    INT_PTR result = FALSE;
    switch (message) {
    case WM_INITDIALOG:
        result = UI_StartWindow(window);
        break;
    case WM_COMMAND:
        result = UI_OnCommand(window, LOWORD(wParam), HIWORD(wParam), lParam);
        break;
    case WM_TIMER:
        UI_OnTimer(window, wParam);
        break;
    case WM_SIZE:
        UI_OnSize(window, LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_NCLBUTTONDOWN:
        // A nonzero result marks the press as handled, so the close button does nothing while busy
        // is set.
        if (wParam == HTCLOSE)
            result = g_ui.busy;
        break;
    case WM_QUERYNEWPALETTE:
        UI_OnQueryNewPalette(window, g_ui.palette);
        result = TRUE;
        break;
    case WM_PALETTECHANGED:
        UI_OnPaletteChanged(window, reinterpret_cast<HWND>(wParam), g_ui.palette);
        result = TRUE;
        break;
    case WM_DESTROY:
        UI_DestroyWindow(window);
        break;
    default:
        break;
    }
    UI_LeaveProc();
    return result;
}

BOOL UI_OnInitDialog(HWND window)
{
    char text[50];
    // Both texts are fetched only as a test: if either fails, the start ends before any palette,
    // brush or bitmap exists.
    for (DWORD number : {207u, 295u}) {
        if (OSU_ERROR_WORD e = UI_GetText(number, text)) {
            UI_OnError(e);
            return FALSE;
        }
    }
    UI_CreateStartupPalette();
    g_ui.palette = UI_DisplayPalette();
    g_ui.mainWindow = window;
    if (g_ui.palette)
        OSU_SendMessage(item(IDC_DRIVER_MENU), CCTLM_SETPALETTE, reinterpret_cast<WPARAM>(g_ui.palette), 0);
    // The colour is entry 25 of the logical palette in use, not a fixed RGB value.
    g_ui.backgroundBrush = CreateSolidBrush(PALETTEINDEX(25));
    g_ui.emptyPreviewBitmap = UI_LoadBitmapRes(IDB_PREVIEW_TILE);
    g_ui.previewFrameBitmap = UI_LoadBitmapRes(IDB_PREVIEW_FRAME);
    subclass(IDC_PREVIEW, UI_PreviewWndProc, &g_ui.prevPreviewProc);
    subclass(IDC_WIDTH_EDIT, UI_WidthEditProc, &g_ui.prevWidthEditProc);
    subclass(IDC_HEIGHT_EDIT, UI_HeightEditProc, &g_ui.prevHeightEditProc);
    if (!g_ui.prevPreviewProc || !g_ui.prevWidthEditProc || !g_ui.prevHeightEditProc)
        return FALSE;
    SendMessageA(item(IDC_WIDTH_EDIT), EM_LIMITTEXT, 5, 0);
    SendMessageA(item(IDC_HEIGHT_EDIT), EM_LIMITTEXT, 5, 0);
    UI_SetUpControls(window);

    // An index beyond the table falls back to row 0. An empty name there means no device, and the
    // window starts without a source.
    const OSU_DEVICE_RECORD& row = g_ui.devices[g_ui.deviceIndex < CFG_MAX_DEVICES ? g_ui.deviceIndex : 0];
    if (row.name[0] != '\0') {
        g_ui.sourceKind = UI_SOURCE_SCANNER;
        if (UI_OpenSource()) {
            // Without valid preferences the device settings are reset first, so the capabilities
            // are read afterwards.
            if (!g_prefs.valid)
                UI_ResetDeviceSettings();
            if (UI_ReadCapabilities()) {
                std::memcpy(g_ui.deviceName, row.name, sizeof g_ui.deviceName);
                // A name that fills the field has no terminator of its own; it is cut to 31
                // characters.
                g_ui.deviceName[sizeof g_ui.deviceName - 1] = '\0';
                UI_SetTitle(g_ui.sourceKind);
            } else {
                g_ui.sourceKind = UI_SOURCE_NONE;
            }
        } else {
            g_ui.sourceKind = UI_SOURCE_NONE;
            // Only TWAIN mode gives up when the source does not open; otherwise the window comes
            // up with no source.
            if (g_ui.mode == UI_MODE_TWAIN)
                return FALSE;
        }
    }
    OSU_SendMessage(item(IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
    if (g_ui.device) {
        DWORD answer = 0;
        const OSU_ERROR_WORD e = UI_DriverCommand(g_ui.device, SSD_CMD_CHECK_CALIBRATION, &answer, 0, window);
        // An error and the answer 1 both stop the start, but only the error is reported here.
        if (e || answer == 1) {
            if (e)
                UI_OnError(e);
            if (g_ui.mode == UI_MODE_STANDALONE)
                PostMessageA(window, WM_COMMAND, CMD_EXIT, 0);
            else
                UI_CloseSourceAndReset();
            return FALSE;
        }
    }
    EnableWindow(item(IDC_CANCEL_BTN), FALSE);
    UI_UpdateControls();
    if (g_ui.mode == UI_MODE_TWAIN) {
        UI_ApplyTwainState();
    } else {
        UI_SetDeviceFlag(g_prefs.colorMatching == 1);
        UI_SetBrightContrast(g_ui.brightness, g_ui.contrast);
    }
    UI_PlaceMainWindow();
    UI_UpdateSizeFields(1);
    // The earlier call is reached only when the capabilities were read; this one also gives a
    // window without a source its title.
    UI_SetTitle(g_ui.sourceKind);
    return TRUE;
}

void UI_SetUpControls(HWND window)
{
    OSU_SendMessage(GetDlgItem(window, IDC_FRAME_TOOL), RBM_SETCHECK, 1, 0);
    for (int id : {IDC_GAUGE, IDC_EXTRA_2701, IDC_EXTRA_2702, IDC_UNUSED_2600, IDC_UNUSED_1061, IDC_UNUSED_1062,
                   IDC_UNUSED_1063, IDC_UNUSED_1064, IDC_UNUSED_1065})
        ShowWindow(GetDlgItem(window, id), SW_HIDE);
}

// Fits the preview to the device's proportions within the screen and sizes the window around it.
// Without a device, or when the request fails, it keeps a 2:3 shape: a screen height of 768 gives
// 638 by 425. An error from UI_DeviceSizeAt returns before previewRect changes.
OSU_ERROR_WORD UI_PlaceMainWindow()
{
    // The subtraction is signed, so a screen lower than 130 goes negative and the floor of 350
    // wins instead of a huge unsigned value.
    DWORD H = std::max<LONG>(LONG{g_ui.screenHeight} - 130, 350);
    DWORD W = H * 2 / 3;
    auto b = UI_Block<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, g_ui.device);
    b.pixelType = g_ui.imageType;
    b.limitRgb = g_prefs.rgbVariant;
    if (g_ui.device && UI_OpmRequest(&g_ui.session, &b) == 0) {
        const WORD optical = b.opticalResolution;
        DWORD dw = 0, dh = 0;
        if (OSU_ERROR_WORD e = UI_DeviceSizeAt(optical, &dw, &dh))
            return e;
        if (dw && dh) {
            DWORD A = std::max<LONG>(LONG{g_ui.screenWidth} - 280, 640);
            DWORD B = std::max<LONG>(LONG{g_ui.screenHeight} - 130, 350);
            if (dh < dw)
                std::swap(A, B);
            // Cross-multiplying compares the proportions without fractions. For a 1024 x 768
            // screen and a device of 2550 x 3300, A is 744 and B 638: 1626900 is not above
            // 2455200, so the height limits, H is 638 and W is 1626900 / 3300 = 493.
            if (B * dw > A * dh) {
                W = A;
                H = A * dh / dw;
                g_previewWidthBound = true;
            } else {
                H = B;
                W = B * dw / dh;
                g_previewWidthBound = false;
            }
        }
    }
    g_ui.previewRect.width = static_cast<LONG>(W);
    g_ui.previewRect.height = static_cast<LONG>(H);
    // Before the window exists only the preview's size is recorded.
    if (!g_ui.mainWindow)
        return 0;
    g_ui.displayScale = static_cast<float>(W + 280) / static_cast<float>(H + 130);
    // These are outer sizes: the 493 x 638 preview gives a window of 738 x 746. The floors of 320
    // and 350 match those in UI_OnSize.
    const int width = static_cast<int>(std::max<DWORD>(W, 320) + 245);
    const int height = static_cast<int>(std::max<DWORD>(H, 350) + 108);
    // A change of size sends WM_SIZE at once, and UI_OnSize reads previewRect and
    // g_previewWidthBound, so both must be set by now.
    SetWindowPos(g_ui.mainWindow, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    UI_CenterWindowOnce(g_ui.mainWindow, GetDesktopWindow());
    return 0;
}

// Ignores the new client size: the preview follows previewRect. Only the side that did not limit
// the fit is padded, so a 200 x 638 preview gets a control 320 wide.
void UI_OnSize(HWND window, int, int)
{
    HWND preview = GetDlgItem(window, IDC_PREVIEW);
    if (!preview)
        return;
    const LONG W = g_ui.previewRect.width, H = g_ui.previewRect.height;
    if (g_previewWidthBound)
        MoveWindow(preview, kPreviewLeft, kPreviewTop, W, std::max<LONG>(H, 350), TRUE);
    else
        MoveWindow(preview, kPreviewLeft, kPreviewTop, std::max<LONG>(W, 320), H, TRUE);
    InvalidateRect(window, nullptr, FALSE);
}

void UI_PaintMainWindow(HDC, const PAINTSTRUCT*) {}
int UI_DrawInfoPanel(DWORD, DWORD, BYTE) { return 0; }

// Returns 1 to go on and 0 to stop. The loop tests cancel on each pass, since a message dispatched
// here may set it.
BYTE VLSAPI UI_YieldCallback(DWORD, SHORT code, SHORT)
{
    MSG m;
    while (!g_ui.cancel && g_ui.mainWindow && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // The quit message has been taken off the queue, so it is posted again for the outer
            // message loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        // Accelerators come first, because IsDialogMessageA would otherwise use up keys such as
        // Esc itself.
        if (g_mod.busyAccelerators && TranslateAcceleratorA(g_ui.mainWindow, g_mod.busyAccelerators, &m))
            continue;
        if (IsDialogMessageA(g_ui.mainWindow, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (g_ui.cancel) {
        g_ui.progressStage = -1;
        return 0;
    }
    // The stage is the high byte: 0x0300 gives 3. The mask undoes the sign extension, so 0xFF00
    // gives 255 and not the -1 that marks a cancelled run.
    g_ui.progressStage = (code >> 8) & 0xFF;
    return 1;
}

void UI_SetProgress(SHORT) {}
void UI_SetUpGauge(HWND) {}

// Builds the title afresh from text 207, so names never pile up. If the text cannot be read, the
// old title stays.
void UI_SetTitle(BYTE sourceKind)
{
    if (!g_ui.mainWindow)
        return;
    char title[160];
    if (UI_GetText(207, title) != 0)
        return;
    const char* name = "";
    if (sourceKind == UI_SOURCE_SCANNER) {
        name = g_ui.deviceName;
    } else if (sourceKind == UI_SOURCE_FILE) {
        const char* slash = std::strrchr(g_ui.filePath, '\\');
        // For a path such as C:\SCANS\PAGE.BMP only PAGE.BMP is shown; a path without a backslash
        // is used whole.
        name = slash ? slash + 1 : g_ui.filePath;
    }
    if (name[0] != '\0') {
        // a long name is cut at the buffer's end
        const std::size_t used = std::strlen(title);
        std::snprintf(title + used, sizeof title - used, " - %s", name);
    }
    SetWindowTextA(g_ui.mainWindow, title);
}

OSU_ERROR_WORD UI_SetMenuTitles(OSU_TEXT_HANDLE, HMENU, int) { return 0; }
OSU_ERROR_WORD UI_SetMenuTexts(OSU_TEXT_HANDLE, HMENU) { return 0; }
OSU_ERROR_WORD UI_FontFromText(HDC, OSU_TEXT_HANDLE, LOGFONTA*, int) { return 0; }

BOOL UI_DeleteGdiObjects()
{
    // The list holds the addresses of the fields, so each handle is cleared after deletion and a
    // second call finds nothing left to delete here.
    for (HGDIOBJ* o : {reinterpret_cast<HGDIOBJ*>(&g_ui.emptyPreviewBitmap),
                       reinterpret_cast<HGDIOBJ*>(&g_ui.previewFrameBitmap),
                       reinterpret_cast<HGDIOBJ*>(&g_ui.backgroundBrush), reinterpret_cast<HGDIOBJ*>(&g_ui.dialogFont),
                       reinterpret_cast<HGDIOBJ*>(&g_ui.smallFont), reinterpret_cast<HGDIOBJ*>(&g_ui.palette),
                       reinterpret_cast<HGDIOBJ*>(&g_ui.infoFont)}) {
        if (*o)
            DeleteObject(*o);
        *o = nullptr;
    }
    UI_ForgetPalette();
    UI_DeleteListedObjects();
    return TRUE;
}

BOOL UI_PlaceExtraButtons(HWND, int) { return TRUE; }
BOOL UI_EnableExtraButtons(WORD, BOOL enable)
{
    if (g_ui.mainWindow) {
        EnableWindow(item(IDC_EXTRA_2706), enable);
        EnableWindow(item(IDC_EXTRA_2707), enable);
    }
    return enable;
}
// TRUE tells the caller that the id was one of the two buttons. The command is posted, so its
// dialog opens only after the click has been handled.
BOOL UI_OnExtraButton(HWND window, WORD id)
{
    if (id == IDC_EXTRA_2706) {
        PostMessageA(window, WM_COMMAND, CMD_EXTRA_DIALOG, 0);
        return TRUE;
    }
    if (id == IDC_EXTRA_2707) {
        PostMessageA(window, WM_COMMAND, CMD_SETTINGS, 0);
        return TRUE;
    }
    return FALSE;
}
