// The TWAIN front end: requests and triplets of the data source, the TWAIN
// session record shared with the TWAIN manager, the negotiated values put
// into the interface before a scan, and the end of a transfer.
#include <array>
#include <cstring>

#include "cctl.h"
#include "cfg_driver_settings.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "twain.h"
#include "ui_private.h"

namespace {

constexpr WORD kWaitCaption = 241;
constexpr WORD kTextStopped = 635;

struct PaperMap {
    WORD index; /* the driver's paper-size index */
    BYTE size;  /* TWSS */
};
constexpr std::array kPaperSizes{
    PaperMap{3, TWSS_A5},       PaperMap{5, TWSS_B5LETTER}, PaperMap{6, TWSS_A4LETTER},
    PaperMap{7, TWSS_USLETTER}, PaperMap{8, TWSS_USLEGAL},
};

BYTE size_of_index(WORD index)
{
    for (const PaperMap& p : kPaperSizes)
        if (p.index == index)
            return p.size;
    return TWSS_NONE;
}

WORD index_of_size(BYTE size)
{
    for (const PaperMap& p : kPaperSizes)
        if (p.size == size)
            return p.index;
    return 0;
}

/* The pixel type the interface's image type stands for.  A palette image
 * cannot be handed over (the TWAIN manager neither answers DAT_PALETTE8
 * nor scans palette images), so it is offered as colour. */
void set_pixel_type(TWN_STATE& s, bool currentOnly)
{
    BYTE type = TWPT_BW;
    switch (g_ui.imageType) {
    case UI_TYPE_GREY:
        type = TWPT_GRAY;
        break;
    case UI_TYPE_PALETTE:
    case UI_TYPE_RGB:
        type = TWPT_RGB;
        break;
    default:
        break;
    }
    s.pixelType = type;
    if (!currentOnly)
        s.defPixelType = type;
    s.bitDepth = type == TWPT_BW ? 1 : 8;
    s.textMode = g_ui.imageType == UI_TYPE_TEXT ? 1 : 0;
}

/* the threshold of the device's row of the driver settings, or 128 */
SHORT stored_threshold()
{
    CFG_DRIVER_SETTINGS_RECORD settings;
    if (g_ui.deviceIndex >= CFG_MAX_DEVICES ||
        OSU_ReadCfgData(CFG_DRIVER_SETTINGS, &settings, sizeof settings, nullptr) != 0)
        return 128;
    const WORD t = settings.threshold[g_ui.deviceIndex];
    return t >= 1 && t <= 255 ? static_cast<SHORT>(t) : 128;
}

void store_threshold(SHORT threshold)
{
    CFG_DRIVER_SETTINGS_RECORD settings;
    if (g_ui.deviceIndex >= CFG_MAX_DEVICES ||
        OSU_ReadCfgData(CFG_DRIVER_SETTINGS, &settings, sizeof settings, nullptr) != 0)
        return;
    settings.threshold[g_ui.deviceIndex] = static_cast<WORD>(threshold);
    OSU_WriteCfgData(CFG_DRIVER_SETTINGS, &settings, sizeof settings, nullptr);
}

void VLSAPI report_error(OSU_ERROR_WORD error) { UI_OnError(error); }

/* what every call refreshes */
void refresh_always(TWN_STATE& s)
{
    s.zero0 = 0;
    s.value8 = 10;
    s.image = g_ui.image;
    s.session = g_ui.session;
    s.device = g_ui.device;
    s.zero26 = 0;
    s.deviceId = g_ui.deviceIndex < CFG_MAX_DEVICES ? g_ui.devices[g_ui.deviceIndex].deviceId : 0;
    s.reportError = report_error;
}

void fill_state(TWN_STATE& s)
{
    refresh_always(s);
    const RECT& page = g_mod.startPageRect;
    s.frame[0] = s.frame[1] = 0;
    s.frame[2] = static_cast<DWORD>(page.right);
    s.frame[3] = static_cast<DWORD>(page.bottom);
    const float dpi = g_ui.scanResolution ? float(g_ui.scanResolution) : 1.0f;
    s.pageWidth = float(page.right) / dpi;
    s.pageHeight = float(page.bottom) / dpi;
    s.resolution = s.defResolution = g_ui.scanResolution;
    s.reportedResolution = s.defReportedResolution = g_ui.previewResolution;
    s.minResolution = 25;
    s.maxResolution = 1200;

    SSD_CAPS caps{};
    caps.head.code = SSD_GET_CAPS;
    if (OSU_DeviceIoctl(0, &caps) == 0) {
        s.nativeX = caps.opticalXResolution;
        s.nativeY = caps.opticalYResolution;
    } else {
        s.nativeX = s.nativeY = 400;
    }
    DWORD paper = 0;
    if (g_ui.device && UI_DriverCommand(g_ui.device, SSD_CMD_GET_PAPER_STATUS, &paper) != 0)
        paper = 0;
    s.feederEnabled = s.autoFeed = s.feederLoaded = (paper & UI_PAPER_IN_POSITION) ? 1 : 0;

    set_pixel_type(s, false);
    s.autoBright = s.defAutoBright = g_prefs.colorMatching ? 1 : 0;
    s.brightness = s.defBrightness = g_ui.brightness;
    s.minBrightness = s.minContrast = -50;
    s.maxBrightness = s.maxContrast = 50;
    s.contrast = s.defContrast = g_ui.contrast;
    s.threshold = s.defThreshold = stored_threshold();
    s.minThreshold = 1;
    s.maxThreshold = 255;
    s.planar = s.defPlanar = TWPC_CHUNKY;
    s.units = s.defUnits = TWUN_INCHES;
    s.fileFormat = TWFF_BMP;
    s.xferMech = s.defXferMech = TWSX_NATIVE;
    s.pending = 0xFFFF;
    WORD gamma = 0;
    UI_GetGamma(&gamma);
    s.gamma = s.defGamma = gamma;
    s.option1 = g_prefs.optionByte;
    s.option2 = g_prefs.rgbVariant;
    WORD paperIndex = 0;
    UI_GetPaperSize(&paperIndex);
    s.size = s.defSize = size_of_index(paperIndex);
}

TWN_STATE* state() { return g_mod.twnState; }

} // namespace

WORD VLSAPI UI_ForwardTriplet(DWORD dg, WORD dat, WORD msg, void* data, WORD* condition, WORD twainState)
{
    TWN_STATE* s = state();
    if (!s) {
        *condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    TWN_REQUEST q{};
    q.dg = dg;
    q.dat = dat;
    q.msg = msg;
    q.data = data;
    q.state = twainState;
    refresh_always(*s);
    if ((twainState == 500 || twainState == 600) && s->shown) {
        s->resolution = UI_ScaledResolution();
        s->reportedResolution = g_ui.previewResolution;
        /* the final scan's frame, kept as x, y, width, height */
        const RECT& f = g_mod.startPageRect;
        s->frame[0] = static_cast<WORD>(f.left);
        s->frame[1] = static_cast<WORD>(f.top);
        s->frame[2] = static_cast<WORD>(f.left + f.right);
        s->frame[3] = static_cast<WORD>(f.top + f.bottom);
        s->textMode = 0;
        set_pixel_type(*s, true);
    }
    const WORD rc = TWN_Sim_DSEntry(&q, s);
    /* the manager's record keeps the condition of an earlier failure */
    *condition = rc == TWRC_FAILURE ? static_cast<WORD>(q.conditionCode) : WORD(TWCC_SUCCESS);
    return rc;
}

namespace {

/* A sheet already drawn to the scan position needs no wait: the wait
 * begins only when a sheet is inserted, and would never end. */
bool sheet_in_place()
{
    DWORD paper = 0;
    return UI_DriverCommand(g_ui.device, SSD_CMD_GET_PAPER_STATUS, &paper) == 0 && (paper & UI_PAPER_IN_POSITION);
}

void show_main(int how, BYTE shown)
{
    if (state())
        state()->shown = shown;
    if (g_ui.mainWindow) {
        ShowWindow(g_ui.mainWindow, how);
        UpdateWindow(g_ui.mainWindow);
    }
}

} // namespace

BYTE VLSAPI UI_HandleRequest(TWAIN_XACTION* x)
{
    TWN_STATE* s = state();
    switch (x->dg) {
    case UI_REQ_CLOSE:
        g_ui.mode = UI_MODE_STANDALONE;
        if (s)
            s->shown = 0;
        if (g_ui.mainWindow)
            SendMessageA(g_ui.mainWindow, WM_COMMAND, IDCANCEL, 0);
        return 1;
    case UI_REQ_HIDE:
        show_main(SW_SHOWMINIMIZED, 0);
        return 1;
    case UI_REQ_SHOW:
        show_main(SW_RESTORE, 1);
        return 1;
    case UI_REQ_END_BUSY:
        UI_LeaveBusy();
        g_ui.busy = 0;
        return 1;
    case UI_REQ_XFER_READY:
        if (s)
            s->xferPhase = TWN_PHASE_READY;
        return 1;
    case UI_REQ_START_XFER:
        if (g_ui.busy == 1)
            return 1;
        if (!s || !s->shown) {
            UI_ApplyTwainState();
            if (g_ui.deviceKind == UI_KIND_SHEETFED && !sheet_in_place() &&
                UI_WaitForDevice(g_ui.instance, reinterpret_cast<HWND>(static_cast<UINT_PTR>(x->parent)),
                                 kWaitCaption) != 1) {
                x->returnCode = TWRC_CANCEL;
                x->conditionCode = TWCC_SUCCESS;
                return 0;
            }
        } else {
            UI_EnterBusy(0);
            EnableWindow(GetDlgItem(g_ui.mainWindow, IDC_CANCEL_BTN), TRUE);
        }
        g_ui.busy = 1;
        return 1;
    default:
        return 1;
    }
}

namespace {

/* what the front end passes on, and what it does around it */
enum class Route { PassOn, PassOnNeedsData, PendingXfers, MemoryXfer, FileXfer };

struct TripletRoute {
    DWORD dg;
    WORD dat;
    Route route;
};

constexpr std::array kTriplets{
    TripletRoute{DG_CONTROL, DAT_CAPABILITY, Route::PassOnNeedsData},
    TripletRoute{DG_CONTROL, DAT_IDENTITY, Route::PassOn},
    TripletRoute{DG_CONTROL, DAT_SETUPMEMXFER, Route::PassOn},
    TripletRoute{DG_CONTROL, DAT_SETUPFILEXFER, Route::PassOn},
    TripletRoute{DG_CONTROL, DAT_PENDINGXFERS, Route::PendingXfers},
    TripletRoute{DG_IMAGE, DAT_IMAGEINFO, Route::PassOn},
    TripletRoute{DG_IMAGE, DAT_IMAGELAYOUT, Route::PassOn},
    TripletRoute{DG_IMAGE, DAT_CIECOLOR, Route::PassOn},
    TripletRoute{DG_IMAGE, DAT_GRAYRESPONSE, Route::PassOn},
    TripletRoute{DG_IMAGE, DAT_RGBRESPONSE, Route::PassOn},
    TripletRoute{DG_IMAGE, DAT_PALETTE8, Route::PassOn},
    TripletRoute{DG_IMAGE, DAT_IMAGEMEMXFER, Route::MemoryXfer},
    TripletRoute{DG_IMAGE, DAT_IMAGEFILEXFER, Route::FileXfer},
};

BYTE pass_on(TWAIN_XACTION* x, WORD msg)
{
    auto handler = reinterpret_cast<UI_TRIPLET_HANDLER>(g_mod.tripletHandler);
    if (!handler) {
        x->returnCode = TWRC_FAILURE;
        x->conditionCode = TWCC_SEQERROR;
        return 1;
    }
    WORD condition = 0;
    x->returnCode = handler(x->dg, x->dat, msg, reinterpret_cast<void*>(static_cast<UINT_PTR>(x->data)), &condition,
                            static_cast<WORD>(x->state));
    x->conditionCode = condition;
    return 1;
}

} // namespace

BYTE TWAIN_DispatchTriplet(TWAIN_XACTION* x)
{
    for (const TripletRoute& t : kTriplets) {
        if (t.dg != x->dg || t.dat != x->dat)
            continue;
        switch (t.route) {
        case Route::PassOnNeedsData:
            return x->data ? pass_on(x, x->msg) : 0;
        case Route::PassOn:
            return pass_on(x, x->msg);
        case Route::PendingXfers:
            pass_on(x, x->msg);
            if (x->msg == MSG_ENDXFER)
                TWAIN_EndTransfer(TWRC_CANCEL);
            return 1;
        case Route::MemoryXfer:
            if (!x->data)
                return 0;
            pass_on(x, MSG_GET);
            if (x->returnCode != TWRC_SUCCESS)
                TWAIN_EndTransfer(x->returnCode);
            return 1;
        case Route::FileXfer:
            pass_on(x, x->msg);
            if (x->returnCode != TWRC_SUCCESS)
                TWAIN_EndTransfer(x->returnCode);
            return 1;
        }
    }
    x->returnCode = TWRC_FAILURE;
    x->conditionCode = TWCC_BADPROTOCOL;
    return 0;
}

BOOL UI_StartTwainSession()
{
    if (g_ui.deviceIndex < CFG_MAX_DEVICES && g_ui.devices[g_ui.deviceIndex].name[0]) {
        g_ui.sourceKind = UI_SOURCE_SCANNER;
        if (!UI_OpenSource()) {
            g_ui.sourceKind = UI_SOURCE_NONE;
            return FALSE;
        }
        if (!g_prefs.valid)
            UI_ResetDeviceSettings();
        if (!UI_ReadCapabilities()) {
            g_ui.sourceKind = UI_SOURCE_NONE;
            return FALSE;
        }
        const OSU_DEVICE_RECORD& row = g_ui.devices[g_ui.deviceIndex];
        std::memcpy(g_ui.deviceName, row.name, sizeof g_ui.deviceName);
        g_ui.deviceName[sizeof g_ui.deviceName - 1] = '\0';
        UI_SetTitle(g_ui.sourceKind);
    }
    if (g_ui.mainWindow)
        OSU_SendMessage(GetDlgItem(g_ui.mainWindow, IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
    g_mod.startPageRect = g_ui.pageRect;

    UI_FreeTwainState();
    auto* s = static_cast<TWN_STATE*>(LocalAlloc(LPTR, sizeof(TWN_STATE)));
    if (!s)
        return FALSE;
    g_mod.twnState = s;
    UI_SetBrightContrast(g_ui.brightness, g_ui.contrast);
    fill_state(*s);
    return TWAIN_SetHandlers(UI_ForwardTriplet, UI_HandleRequest, nullptr);
}

void UI_ApplyTwainState()
{
    TWN_STATE* s = state();
    if (!s)
        return;
    if (s->appSetPixelType && s->pixelType != s->defPixelType) {
        BYTE type = g_ui.imageType;
        switch (s->pixelType) {
        case TWPT_BW:
            type = UI_TYPE_BW;
            break;
        case TWPT_GRAY:
            type = UI_TYPE_GREY;
            break;
        case TWPT_RGB:
            type = UI_TYPE_RGB;
            break;
        default:
            break;
        }
        g_ui.imageType = g_prefs.imageType = type;
        /* keep of the source's types those the application left offered */
        DWORD kept[UI_MAX_TYPES] = {};
        WORD count = 0;
        bool holdsCurrent = false;
        for (WORD i = 0; i < g_ui.typeCount && i < UI_MAX_TYPES; ++i) {
            const DWORD t = g_ui.imageTypes[i];
            DWORD needs = 0;
            if (t == UI_TYPE_BW || t == UI_TYPE_TEXT)
                needs = 1u << TWPT_BW;
            else if (t == UI_TYPE_GREY)
                needs = 1u << TWPT_GRAY;
            else if (t == UI_TYPE_RGB)
                needs = 1u << TWPT_RGB;
            if (needs && !(s->pixelTypes & needs))
                continue;
            kept[count++] = t;
            holdsCurrent = holdsCurrent || t == g_ui.imageType;
        }
        if (holdsCurrent) {
            std::memcpy(g_ui.imageTypes, kept, sizeof kept);
            g_ui.typeCount = count;
        }
    }
    if (s->threshold != s->defThreshold)
        store_threshold(s->threshold);
    g_prefs.colorMatching = s->autoBright ? 1 : 0;
    UI_SetDeviceFlag(s->autoBright ? 1 : 0);
    UI_SetBrightContrast(s->brightness, s->contrast);
    g_ui.brightness = s->brightness;
    g_ui.contrast = s->contrast;
    UI_SetGammaTable(s->gamma);
    if (s->appSetSize && s->size != s->defSize) {
        if (const WORD index = index_of_size(s->size)) {
            const RECT before = g_ui.pageRect;
            UI_SetPaperSize(index);
            UI_ReadCapabilities();
            if (before.right != g_ui.pageRect.right || before.bottom != g_ui.pageRect.bottom)
                UI_ReadCapabilities();
        }
    }
}

WORD TWAIN_EndTransfer(WORD returnCode)
{
    UI_LeaveBusy();
    g_ui.busy = 0;
    HWND main = g_ui.mainWindow;
    if (main) {
        EnableWindow(GetDlgItem(main, IDC_CANCEL_BTN), FALSE);
        ShowWindow(GetDlgItem(main, IDC_GAUGE), SW_HIDE);
        InvalidateRect(GetDlgItem(main, IDC_PREVIEW), nullptr, TRUE);
    }
    WORD result = 0;
    if (returnCode != TWRC_CANCEL && g_ui.device) {
        auto b = UI_Block<OPM_BLOCK>(OPM_END_SCAN_JOB, g_ui.device);
        result = UI_OpmRequest(&g_ui.session, &b) == 0 ? 0 : 1;
    }
    if (g_ui.device)
        UI_DriverCommand(g_ui.device, SSD_CMD_END_SESSION, nullptr);
    if (main && OSU_SendMessage(GetDlgItem(main, IDC_SCAN_ON_INSERT), RBM_GETCHECK, 0, 0)) {
        if (g_ui.deviceKind == UI_KIND_SHEETFED && g_ui.cancel && !g_mod.userCancelled)
            UI_ShowTextBox(kTextStopped);
        if (!g_ui.cancel)
            OSU_SendMessage(GetDlgItem(main, IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
    }
    g_ui.idle = 1;
    g_ui.cancel = 0;
    return result;
}

void UI_FreeTwainState()
{
    if (g_mod.twnState) {
        LocalFree(g_mod.twnState);
        g_mod.twnState = nullptr;
    }
}

LRESULT CALLBACK UI_HostHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    auto* c = reinterpret_cast<CWPSTRUCT*>(lParam);
    if (code >= 0 && c && c->message == WM_ACTIVATEAPP && c->wParam && g_mod.hookWindow &&
        c->hwnd == GetParent(g_mod.hookWindow)) {
        /* the host must not take the activation back from our window */
        c->wParam = FALSE;
        return 0;
    }
    return CallNextHookEx(g_mod.hostHook, code, wParam, lParam);
}

VLS_EXPORT BYTE VLSAPI TWAIN_HandleXaction(TWAIN_XACTION* xaction)
{
    if (!xaction)
        return 0;
    xaction->returnCode = 0;
    xaction->conditionCode = 0;
    switch (xaction->kind) {
    case TWAIN_XACTION_REQUEST:
        if (auto handler = reinterpret_cast<UI_REQUEST_HANDLER>(g_mod.requestHandler))
            return handler(xaction);
        xaction->returnCode = TWRC_FAILURE;
        xaction->conditionCode = TWCC_SEQERROR;
        return 0;
    case TWAIN_XACTION_TRIPLET:
        return TWAIN_DispatchTriplet(xaction);
    default:
        xaction->returnCode = TWRC_FAILURE;
        xaction->conditionCode = TWCC_OPERATIONERROR;
        return 0;
    }
}
