// Printing and faxing: the setup dialogs and one job, acquired band by band
// into the printer, and the area of the selection at a resolution.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>
#include <commdlg.h>
#include <winspool.h>

#include "osu.h"
#include "ssd_protocol.h"
#include "ui_private.h"

namespace {

constexpr OSU_ERROR_WORD kShownFailure = 0x0FFF0000; // a failure already shown
constexpr OSU_ERROR_WORD kBandFailure = 0x80050000;
constexpr DWORD kDevModeHead = 156;
constexpr DWORD kPageWaitMs = 1000;

HWND g_printingBox;
char g_boxText[510];
char g_boxCaption[510];
bool g_docFailed;

// The print dialog's memory, freed on every way out of a routine.
struct DialogMemory {
    PRINTDLGA& pd;
    ~DialogMemory()
    {
        if (pd.hDevMode)
            GlobalFree(pd.hDevMode);
        if (pd.hDevNames)
            GlobalFree(pd.hDevNames);
    }
};

void copy_name(char* to, std::size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from ? from : "");
}

OSU_ERROR_WORD show_text(DWORD number)
{
    char text[512];
    UI_GetText(number, text);
    UI_MessageBox("%s", text);
    return kShownFailure;
}

OSU_ERROR_WORD store_choice(const PRINTDLGA& pd, CFG_PRINTER_RECORD* record, BOOL withExtra)
{
    const auto* mode = pd.hDevMode ? static_cast<const DEVMODEA*>(GlobalLock(pd.hDevMode)) : nullptr;
    const auto* names = pd.hDevNames ? static_cast<const DEVNAMES*>(GlobalLock(pd.hDevNames)) : nullptr;
    const OSU_ERROR_WORD e = UI_StoreDevMode(record, mode, names, withExtra);
    if (mode)
        GlobalUnlock(pd.hDevMode);
    if (names)
        GlobalUnlock(pd.hDevNames);
    return e;
}

INT_PTR CALLBACK printing_box_proc(HWND box, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        if (g_ui.dialogFont) {
            SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), FALSE);
            SendDlgItemMessageA(box, IDC_PRINTING_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), FALSE);
        }
        SetDlgItemTextA(box, IDC_PRINTING_TEXT, g_boxText);
        SetWindowTextA(box, g_boxCaption);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(box, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

OSU_ERROR_WORD UI_StoreDevMode(CFG_PRINTER_RECORD* record, const DEVMODEA* mode, const DEVNAMES* names, BOOL withExtra)
{
    if (mode) {
        char device[sizeof record->deviceName + 1] = "";
        std::memcpy(device, mode->dmDeviceName, std::min(sizeof record->deviceName, sizeof mode->dmDeviceName));
        copy_name(record->deviceName, sizeof record->deviceName, device);
        // the mode's own size: a driver may write a shorter or longer head
        DWORD size = mode->dmSize ? mode->dmSize : kDevModeHead;
        if (withExtra)
            size += mode->dmDriverExtra;
        size = std::min<DWORD>(size, sizeof record->devMode);
        std::memset(record->devMode, 0, sizeof record->devMode);
        std::memcpy(record->devMode, mode, size);
    }
    if (names) {
        const char* base = reinterpret_cast<const char*>(names);
        copy_name(record->driverName, sizeof record->driverName, base + names->wDriverOffset);
        copy_name(record->portName, sizeof record->portName, base + names->wOutputOffset);
        if (!mode)
            copy_name(record->deviceName, sizeof record->deviceName, base + names->wDeviceOffset);
    }
    return 0;
}

HGLOBAL UI_DevModeFromRecord(const CFG_PRINTER_RECORD* record)
{
    char name[sizeof record->deviceName + 1] = "";
    std::memcpy(name, record->deviceName, sizeof record->deviceName);
    if (!name[0])
        return nullptr;
    HANDLE printer = nullptr;
    if (!OpenPrinterA(name, &printer, nullptr))
        return nullptr; // the dialog then starts on the default printer
    HGLOBAL memory = nullptr;
    const LONG size = DocumentPropertiesA(nullptr, printer, name, nullptr, nullptr, 0);
    if (size > 0 && (memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size)))) {
        auto* mode = static_cast<DEVMODEA*>(GlobalLock(memory));
        if (DocumentPropertiesA(nullptr, printer, name, mode, nullptr, DM_OUT_BUFFER) == IDOK) {
            const auto* stored = reinterpret_cast<const DEVMODEA*>(record->devMode);
            // the stored mode only when it is one of this driver's own
            DWORD storedSize = stored->dmSize + stored->dmDriverExtra;
            if (stored->dmSize && storedSize <= sizeof record->devMode &&
                std::strncmp(reinterpret_cast<const char*>(stored->dmDeviceName), name, CCHDEVICENAME) == 0)
                std::memcpy(mode, record->devMode, std::min<DWORD>(storedSize, static_cast<DWORD>(size)));
        }
        GlobalUnlock(memory);
    }
    ClosePrinter(printer);
    return memory;
}

OSU_ERROR_WORD UI_PrintSetupDialog(CFG_PRINTER_RECORD* record)
{
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = g_ui.mainWindow;
    pd.hInstance = g_ui.instance;
    pd.Flags = PD_PRINTSETUP;
    pd.hDevMode = UI_DevModeFromRecord(record);
    DialogMemory memory{pd};
    if (!PrintDlgA(&pd)) {
        if (CommDlgExtendedError() != 0)
            return show_text(311);
        return 0;
    }
    return store_choice(pd, record, record == &g_ui.printer);
}

OSU_ERROR_WORD UI_PrinterSetup(HWND) { return UI_PrintSetupDialog(&g_ui.printer); }
OSU_ERROR_WORD UI_FaxSetup(HWND) { return UI_PrintSetupDialog(&g_ui.fax); }
OSU_ERROR_WORD UI_PrintImage(HWND, OPM_HDEVICE, DWORD, WORD) { return UI_PrintJob(&g_ui.printer); }
OSU_ERROR_WORD UI_FaxImage(HWND, OPM_HDEVICE, DWORD, WORD) { return UI_PrintJob(&g_ui.fax); }

BYTE UI_DibFormFor(const DEVMODEA* mode, int bitsPerPixel)
{
    int bits = bitsPerPixel;
    if (mode)
        bits = (mode->dmFields & DM_COLOR) && mode->dmColor == DMCOLOR_COLOR ? 24 : 8;
    if (bits <= 1)
        return IMM_DIB_1BIT;
    return bits <= 8 ? IMM_DIB_8BIT : IMM_DIB_24BIT;
}

OSU_ERROR_WORD UI_PrintJob(CFG_PRINTER_RECORD* record)
{
    // one failed start must not stop every later job from finishing
    g_docFailed = false;
    const DWORD printRes = DWORD{g_ui.previewResolution} * g_ui.scale / 100;
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = g_ui.mainWindow;
    pd.hInstance = g_ui.instance;
    pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nCopies = 1;
    pd.hDevMode = UI_DevModeFromRecord(record);
    DialogMemory memory{pd};
    g_ui.printDc = nullptr;
    struct DcBack {
        ~DcBack()
        {
            if (g_ui.printDc)
                DeleteDC(g_ui.printDc);
            g_ui.printDc = nullptr;
        }
    } dcBack;
    if (!PrintDlgA(&pd)) {
        UpdateWindow(g_ui.mainWindow);
        CommDlgExtendedError();
        return 0;
    }
    g_ui.printDc = pd.hDC;
    pd.hDC = nullptr;
    if (g_ui.deviceKind == UI_KIND_SHEETFED && UI_WaitForDevice(g_ui.instance, g_ui.mainWindow, 649) == 2)
        return 0;
    if (OSU_ERROR_WORD e = store_choice(pd, record, record == &g_ui.printer))
        return e;
    if (!g_ui.printDc)
        return kShownFailure;
    BYTE form;
    {
        const auto* mode = pd.hDevMode ? static_cast<const DEVMODEA*>(GlobalLock(pd.hDevMode)) : nullptr;
        form = UI_DibFormFor(mode, GetDeviceCaps(g_ui.printDc, BITSPIXEL) * GetDeviceCaps(g_ui.printDc, PLANES));
        if (mode)
            GlobalUnlock(pd.hDevMode);
    }
    if (!g_ui.frame.width && g_ui.zoomFrame.width > 0)
        g_ui.frame = g_ui.zoomFrame;
    const WORD res16 = static_cast<WORD>(printRes);
    if (OSU_ERROR_WORD e = UI_ReadDeviceSizeAt(res16))
        return e;
    if (OSU_ERROR_WORD e = UI_SetPrintArea(res16))
        return e;

    char docName[160];
    UI_GetText(252, docName);
    DOCINFOA doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = docName;
    if (StartDocA(g_ui.printDc, &doc) < 1) {
        show_text(309);
        g_docFailed = true;
        g_ui.idle = 1;
        return 1;
    }
    UI_GetText(645, g_boxText);
    if (OSU_ERROR_WORD e = UI_GetText(646, g_boxCaption)) {
        AbortDoc(g_ui.printDc);
        return e;
    }
    // at least one page; a page that cannot start ends the document
    bool first = true;
    while (first || UI_NextSheetReady() == 1) {
        first = false;
        if (StartPage(g_ui.printDc) <= 0)
            break;
        UI_AcquireToPrinter(form);
        EnableWindow(GetDlgItem(g_ui.mainWindow, IDC_CANCEL_BTN), FALSE);
        if (g_ui.persistentDevice) {
            DWORD answer = 0;
            UI_DriverCommand(g_ui.persistentDevice, SSD_CMD_DISCONNECT, &answer);
        }
        if (!g_printingBox)
            g_printingBox = UI_ShowPrintingBox(g_ui.instance, g_ui.mainWindow, g_boxText, g_boxCaption);
        Sleep(kPageWaitMs);
        EndPage(g_ui.printDc);
        if (g_ui.idle)
            break; // cancelled
    }
    if (!g_ui.idle && !g_docFailed)
        EndDoc(g_ui.printDc);
    Sleep(kPageWaitMs);
    return 0;
}

BYTE UI_AcquireToPrinter(BYTE form)
{
    g_ui.printedLines = 0;
    auto b = UI_Block<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, g_ui.device);
    // the image's edits go on the printed page as on a saved file
    b.head.image = g_ui.image;
    b.runToEnd = 1;
    b.bandCallback = UI_PrintBandProc;
    b.bandForm = form;
    b.noDirectOutput = 0;
    if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b)) {
        UI_OnError(e);
        return 0;
    }
    auto end = UI_Block<OPM_BLOCK>(OPM_END_SCAN_JOB, g_ui.device);
    const OSU_ERROR_WORD r = UI_OpmRequest(&g_ui.session, &end);
    DWORD answer = 0;
    UI_DriverCommand(g_ui.device, SSD_CMD_END_SESSION, &answer);
    return static_cast<BYTE>(r);
}

BYTE VLSAPI UI_PrintBandProc(HGLOBAL band, DWORD, DWORD)
{
    const OSU_ERROR_WORD e = UI_PrintBand(band);
    if (g_ui.idle == 0)
        return 1;
    return e == 0 ? 0 : 1;
}

OSU_ERROR_WORD UI_PrintBand(HGLOBAL band)
{
    const auto* h = band ? static_cast<const BITMAPINFOHEADER*>(GlobalLock(band)) : nullptr;
    if (!h)
        return kBandFailure;
    const LONG height = std::labs(h->biHeight);
    const LONG res = g_ui.previewResolution ? g_ui.previewResolution : 1;
    const LONG width = h->biWidth * GetDeviceCaps(g_ui.printDc, LOGPIXELSX) / res;
    const LONG tall = height * GetDeviceCaps(g_ui.printDc, LOGPIXELSY) / res;
    DWORD colours = h->biClrUsed;
    if (colours == 0 && h->biBitCount <= 8)
        colours = 1u << h->biBitCount;
    const BYTE* bits = reinterpret_cast<const BYTE*>(h) + h->biSize + colours * sizeof(RGBQUAD);
    const int drawn = StretchDIBits(g_ui.printDc, 0, static_cast<int>(g_ui.printedLines), width, tall, 0, 0, h->biWidth,
                                    h->biHeight, bits, reinterpret_cast<const BITMAPINFO*>(h), DIB_RGB_COLORS, SRCCOPY);
    g_ui.printedLines += static_cast<DWORD>(tall);
    GlobalUnlock(band);
    return drawn == static_cast<int>(GDI_ERROR) ? kBandFailure : 0;
}

OSU_ERROR_WORD UI_ReadDeviceSizeAt(WORD resolution)
{
    auto b = UI_Block<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, g_ui.device);
    b.resolution = resolution;
    b.pixelType = g_ui.imageType;
    b.limitRgb = g_prefs.rgbVariant;
    if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b)) {
        UI_OnError(e);
        return e;
    }
    g_ui.printMaxWidth = b.maxWidth;
    g_ui.printMaxHeight = b.maxHeight;
    return 0;
}

OSU_ERROR_WORD UI_SetPrintArea(WORD resolution)
{
    auto b = UI_Block<OPM_SCAN_AREA>(OPM_SET_AREA, g_ui.device);
    UI_AreaAtResolution(&b, resolution);
    b.resolution = resolution;
    b.pixelType = g_ui.imageType;
    const bool frameArea = g_ui.frame.width && g_ui.frame.height && g_ui.imageType != UI_TYPE_TEXT;
    b.option[0] = frameArea ? 0 : g_prefs.optionByte;
    b.option[1] = g_prefs.rgbVariant;
    b.option[2] = 1;
    if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b)) {
        UI_OnError(e);
        return e;
    }
    return 0;
}

void UI_LockedOutputSize(const UI_STATE& s, DWORD* width, DWORD* height)
{
    int w = static_cast<int>(s.savedWidth), h = static_cast<int>(s.savedHeight);
    if (s.displayResolution) {
        w = MulDiv(w, s.scanResolution, s.displayResolution);
        h = MulDiv(h, s.scanResolution, s.displayResolution);
    }
    if (s.previewResolution) {
        w = MulDiv(w, s.scanResolution, s.previewResolution);
        h = MulDiv(h, s.scanResolution, s.previewResolution);
    }
    *width = static_cast<DWORD>(MulDiv(w, static_cast<int>(s.savedScale), 100));
    *height = static_cast<DWORD>(MulDiv(h, static_cast<int>(s.savedScale), 100));
}

void UI_AreaFromSelection(const UI_STATE& s, DWORD devW, DWORD devH, DWORD* x, DWORD* y, DWORD* width, DWORD* height)
{
    const LONG prevW = s.previewRect.width > 0 ? s.previewRect.width : 1;
    const LONG prevH = s.previewRect.height > 0 ? s.previewRect.height : 1;
    const LONG dw = static_cast<LONG>(devW), dh = static_cast<LONG>(devH);
    // products of a preview coordinate and a device size stay far below 2^63
    auto scale = [](LONG v, LONG num, LONG den) { return static_cast<DWORD>(LONGLONG{v} * num / den); };
    if (s.frame.width) {
        *x = scale(s.frame.x + s.zoomRect.x, dw, prevW);
        *y = scale(s.frame.y + s.zoomRect.y, dh, prevH);
        if (s.frameLocked == 0) {
            *width = static_cast<DWORD>(MulDiv(s.frame.width, dw, prevW));
            *height = static_cast<DWORD>(MulDiv(s.frame.height, dh, prevH));
        } else {
            UI_LockedOutputSize(s, width, height);
        }
        if (*width == 0)
            *width = 1;
        if (*height == 0)
            *height = 1;
    } else if (s.zoomRect.width && s.zoomRect.height) {
        *x = scale(s.zoomRect.x, dw, prevW);
        *y = scale(s.zoomRect.y, dh, prevH);
        *width = static_cast<DWORD>(MulDiv(s.zoomRect.width, dw, prevW));
        *height = static_cast<DWORD>(MulDiv(s.zoomRect.height, dh, prevH));
    } else {
        *x = scale(s.previewRect.x, dw, prevW);
        *y = scale(s.previewRect.y, dh, prevH);
        *width = devW;
        *height = devH;
    }
    if (s.printMaxWidth && *width > s.printMaxWidth)
        *width = s.printMaxWidth;
    if (s.printMaxHeight && *height > s.printMaxHeight)
        *height = s.printMaxHeight;
}

void UI_AreaAtResolution(OPM_SCAN_AREA* block, DWORD resolution)
{
    DWORD devW = 0, devH = 0;
    UI_DeviceSizeAt(static_cast<WORD>(resolution), &devW, &devH);
    UI_AreaFromSelection(g_ui, devW, devH, &block->x, &block->y, &block->width, &block->height);
}

HWND UI_ShowPrintingBox(HINSTANCE instance, HWND owner, const char* text, const char* caption)
{
    if (text != g_boxText)
        copy_name(g_boxText, sizeof g_boxText, text);
    if (caption != g_boxCaption)
        copy_name(g_boxCaption, sizeof g_boxCaption, caption);
    HWND box = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PRINTING), owner, printing_box_proc, 0);
    if (!box)
        return nullptr;
    myCenteringWindow(box, owner);
    ShowWindow(box, SW_SHOW);
    UpdateWindow(box);
    EnableWindow(owner, FALSE);
    return box;
}

void UI_ClosePrintingBox(HWND owner, HWND box)
{
    EnableWindow(owner, TRUE);
    if (box)
        DestroyWindow(box);
}

void UI_ClosePrintingBoxIfOpen()
{
    if (!g_printingBox)
        return;
    UI_ClosePrintingBox(g_ui.mainWindow, g_printingBox);
    g_printingBox = nullptr;
}
