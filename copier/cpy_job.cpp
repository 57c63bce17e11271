/* One copy job: the printer device context, page geometry, scan settings,
 * the sheet loop, band printing, progress, stop and the printing box. */
#include <cstdio>
#include <cstring>

#include "cctl.h"
#include "cpy.h"
#include "cpy_geometry.h"
#include "osu_system.h"
#include "ssd_protocol.h"
#include "utl.h"

// Runs a copy from the button press to the last sheet. CPY_StartJob checks the printer and copies,
// then run_copy_job fixes the geometry, creates the printer device context and opens the document,
// and run_pages acquires one sheet per printed page. Bands reach paper through cpy_print_band,
// which keeps its position in the state between calls, while CPY_ProgressCallback moves the gauge
// and turns a cancel into g_abort. That flag is shared with the abort procedure and decides
// whether end_doc ends or aborts the document. Failures travel up as error words, with kShown
// marking those the user has already seen.
extern HWND g_cpyMainWindow;
BOOL cpy_print_band(CPY_STATE* s, HGLOBAL band);

namespace {

/* a failure already shown to the user: the caller shows nothing more */
constexpr OSU_ERROR_WORD kShown = 0x0FFF0000u;

// Set by abort_proc or the progress callback and cleared by start_doc, so it belongs to one
// document at a time.
bool g_abort;          /* printing is to be aborted */
bool g_docNotStarted;  /* StartDoc failed or never ran */
HWND g_printingBox;
// The box's texts and font sit in globals because the dialog procedure reads them during
// WM_INITDIALOG; they must be filled before the box is created.
char g_boxText[512];
char g_boxCaption[512];
HFONT g_boxFont;

/* waits, keeping the window's messages flowing; the window is locked meanwhile */
void wait_pumping(CPY_STATE* s, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps past zero, so the wait does
        // not stretch or end early.
        const DWORD gone = GetTickCount() - start;
        if (gone >= ms)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - gone, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit message is posted again so that the outer message loop still finds it;
                // swallowing it here would keep the program running.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            if (!IsDialogMessageA(s->window, &msg) && !(g_printingBox && IsDialogMessageA(g_printingBox, &msg))) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
}

INT_PTR CALLBACK printing_box_proc(HWND box, UINT message, WPARAM wp, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        if (g_boxFont) {
            SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(g_boxFont), 0);
            SendDlgItemMessageA(box, IDC_CPY_PRINTING_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(g_boxFont), 0);
        }
        SetDlgItemTextA(box, IDC_CPY_PRINTING_TEXT, g_boxText);
        SetWindowTextA(box, g_boxCaption);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL) {
            // Closing goes through the shared function because the owner was disabled when the box
            // opened and must be enabled again.
            cpy_close_printing_box();
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void open_printing_box(CPY_STATE* s)
{
    // A box left open from the previous sheet is reused, so the call can be repeated for every
    // page.
    if (g_printingBox)
        return;
    g_boxFont = s->labelFont;
    g_printingBox = CreateDialogParamA(s->instance, MAKEINTRESOURCEA(IDD_CPY_PRINTING), s->window, printing_box_proc, 0);
    if (!g_printingBox)
        return;
    myCenteringWindow(g_printingBox, s->window);
    ShowWindow(g_printingBox, SW_SHOW);
    UpdateWindow(g_printingBox);
    // Disabling the owner makes the modeless box behave like a modal one. It comes last, after
    // creation has succeeded, so a failed box does not leave the main window locked.
    EnableWindow(s->window, FALSE);
}

// GDI calls this while it prints; returning FALSE cancels the job. It drains the queue so that the
// windows stay alive, and leaves the loop as soon as g_abort is set.
BOOL CALLBACK abort_proc(HDC, int)
{
    MSG msg;
    while (!g_abort && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Cancel is noted from the raw message, before dispatch, whichever window it is meant for.
        // The message is still delivered afterwards.
        if (LOWORD(msg.wParam) == IDCANCEL && (msg.message == WM_COMMAND || msg.message == WM_SYSCOMMAND))
            g_abort = true;
        if (!g_cpyMainWindow || !IsDialogMessageA(g_cpyMainWindow, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return g_abort ? FALSE : TRUE;
}

OSU_ERROR_WORD start_doc(CPY_STATE* s, const char* name)
{
    g_abort = false;
    g_docNotStarted = false;
    // The abort procedure has to be in place before StartDoc, or GDI would have nothing to call
    // for this document.
    if (SetAbortProc(s->printerDC, abort_proc) <= 0) {
        g_docNotStarted = true;
        CPY_ShowError();
        return kShown;
    }
    DOCINFOA doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = name;
    if (StartDocA(s->printerDC, &doc) <= 0) {
        g_docNotStarted = true;
        return cpy_error(CPY_FID_STARTDOC, CPY_ERR_PRINTER_DC);
    }
    return 0;
}

void end_doc(CPY_STATE* s)
{
    // AbortDoc discards the document, while EndDoc hands it over for printing.
    if (g_abort)
        AbortDoc(s->printerDC);
    else if (!g_docNotStarted)
        EndDoc(s->printerDC);
}

void check_paper_status(CPY_STATE* s)
{
    DWORD status = 0;
    if (cpy_driver_command(s, SSD_CMD_GET_PAPER_STATUS, &status) == 0 && (status & SSD_PAPER_STATUS_04)) {
        char text[CPY_TEXT_SIZE] = "";
        OSU_GetString(s->text, CPY_TXT_PAPER_FAULT, sizeof text, text);
        MessageBoxA(nullptr, text, "", MB_OK);
    }
}

OSU_ERROR_WORD prepare_page(CPY_STATE* s)
{
    OSU_ERROR_WORD e = 0;
    // This device context serves only to measure the page and is deleted at once; run_copy_job
    // creates the one that prints.
    HDC dc = cpy_create_printer_dc(s, &e);
    if (!dc)
        return e;
    s->printableWidth = GetDeviceCaps(dc, HORZRES);
    s->printableHeight = GetDeviceCaps(dc, VERTRES);
    const LONG dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    DeleteDC(dc);
    s->scanResolution = cpy_scan_resolution(s->zoom, dpiY);
    if (CPY_GetDeviceInfo(s, 2))
        return cpy_error(CPY_FID_DEVICE, CPY_ERR_NO_SCANNER);
    // The scan area is cut to the printable area: a width of 5000 on 4800 printable pixels becomes
    // 4800.
    if (s->scanWidth >= s->printableWidth)
        s->scanWidth = s->printableWidth;
    if (s->scanHeight >= s->printableHeight)
        s->scanHeight = s->printableHeight;
    return 0;
}

OSU_ERROR_WORD run_pages(CPY_STATE* s, BYTE form)
{
    OSU_ERROR_WORD result = 0;
    for (;;) {
        // A bandCount of 0 tells cpy_print_band to work out the page origin again, so every sheet
        // starts at the top rather than below the last one.
        s->bandY = 0;
        s->bandCount = 0;
        cpy_pump(s);
        // Clears any earlier code, so that CPY_ShowError does not report an error left by the
        // pumped messages.
        SetLastError(0);
        if (StartPage(s->printerDC) <= 0) {
            /* the printer's own error is the one the user needs; shown once */
            CPY_ShowError();
            cpy_driver_command(s, SSD_CMD_DISCONNECT, nullptr);
            open_printing_box(s);
            Sleep(10000);
            EndPage(s->printerDC);
            return kShown;
        }
        result = CPY_AcquireToPrinter(s, form);
        if (result == 0 && !s->pageEnded)
            check_paper_status(s);
        if (result)
            return result;
        // An abort is not an error: the page is closed, 0 is returned, and end_doc sees the same
        // flag and aborts the document.
        if (g_abort) {
            EndPage(s->printerDC);
            return 0;
        }
        cpy_driver_command(s, SSD_CMD_DISCONNECT, nullptr);
        // Stop is out of reach from here until another sheet is ready, since this sheet's
        // acquisition is over.
        EnableWindow(GetDlgItem(s->window, IDC_CPY_STOP), FALSE);
        open_printing_box(s);
        wait_pumping(s, 1000);
        EndPage(s->printerDC);
        if (CPY_NextSheetReady(s) != 1)
            return 0;
        EnableWindow(GetDlgItem(s->window, IDC_CPY_STOP), TRUE);
        s->pageEnded = 0;
    }
}

OSU_ERROR_WORD run_copy_job(CPY_STATE* s)
{
    s->zoom = static_cast<WORD>(SendDlgItemMessageA(s->window, IDC_CPY_ZOOM, SPM_GETVALUE, 0, 0));
    // A reading of 0 becomes 1 and 300 becomes 250, so the resolution below is computed from a
    // zoom in range.
    if (s->zoom < 1 || s->zoom > 250)
        s->zoom = s->zoom < 1 ? 1 : 250;
    s->quarterTurn = 0;
    CPY_WriteDeviceValues(s);
    if (const OSU_ERROR_WORD e = prepare_page(s))
        return e;
    // Left and top alignment, which makes cpy_page_origin return 0, 0 for the first band.
    s->alignX = 1;
    s->alignY = 1;
    s->cancel = 0;
    DEVMODEA* dm = cpy_devmode(s);
    dm->dmCopies = static_cast<short>(s->copies);
    // A driver honours dmCopies only when DM_COPIES is set, so the two are written together, ahead
    // of the printing device context.
    dm->dmFields |= DM_COPIES;
    OSU_ERROR_WORD e = 0;
    s->printerDC = cpy_create_printer_dc(s, &e);
    if (!s->printerDC)
        return e;
    const BYTE form = dm->dmColor == DMCOLOR_COLOR ? IMM_DIB_24BIT : IMM_DIB_8BIT;
    s->dpiX = GetDeviceCaps(s->printerDC, LOGPIXELSX);
    s->dpiY = GetDeviceCaps(s->printerDC, LOGPIXELSY);
    // Zoom is achieved by the scan resolution, not by stretching: zoom 200 at 600 dpi asks for
    // 1200, and at scale 1 an inch read at that resolution covers two inches of paper.
    s->printScale = 1;
    s->scanResolution = cpy_scan_resolution(s->zoom, s->dpiY);
    OSU_GetString(s->text, CPY_TXT_BOX_TEXT, sizeof g_boxText, g_boxText);
    OSU_GetString(s->text, CPY_TXT_BOX_CAPTION, sizeof g_boxCaption, g_boxCaption);
    OSU_ERROR_WORD result = 0;
    if (!s->device) {
        // The chain stops at the first step that returns an error, and that error becomes the
        // result. The clean-up below runs on every path that reaches this point.
        result = cpy_error(CPY_FID_JOB, CPY_ERR_NO_SCANNER);
    } else if ((result = CPY_GetDeviceInfo(s, 1)) == 0 && (result = CPY_SetScanParams(s)) == 0 &&
               (result = CPY_SetBrightness(s, OPM_EDIT_UNDO_ALL)) == 0) {
        if (s->imageMode == CPY_MODE_COLOUR || s->imageMode == CPY_MODE_GREY)
            CPY_SetBrightness(s, OPM_EDIT_APPLY);
        result = start_doc(s, cpy_text(s, CPY_TXT_TITLE));
        if (result == 0) {
            result = run_pages(s, form);
            end_doc(s);
            wait_pumping(s, 10000);
        }
    }
    CPY_JobEndRequest(s);
    DeleteDC(s->printerDC);
    s->printerDC = nullptr;
    return result;
}

} // namespace

void cpy_close_printing_box(void)
{
    if (!g_printingBox)
        return;
    // The owner is enabled before the box is destroyed, because Windows cannot hand activation
    // back to a disabled window and would pick another one.
    if (HWND owner = GetWindow(g_printingBox, GW_OWNER))
        EnableWindow(owner, TRUE);
    DestroyWindow(g_printingBox);
    g_printingBox = nullptr;
}

OSU_ERROR_WORD CPY_StartJob(CPY_STATE* s)
{
    if (!s->printerName[0])
        return cpy_error(CPY_FID_PRINTER, CPY_ERR_PRINTER);
    CPY_EnableControls(s, 0);
    HWND combo = reinterpret_cast<HWND>(SendDlgItemMessageA(s->window, IDC_CPY_PRINTERS, CXM_GETCOMBO, 0, 0));
    if (!combo || SendMessageA(combo, CB_GETCURSEL, 0, 0) == CB_ERR || !cpy_printer_listed(s->printerName))
        return cpy_error(CPY_FID_PRINTER, CPY_ERR_PRINTER);
    const int most = cpy_max_copies(s);
    if (most < s->copies) {
        // The count is lowered to the limit, and to 1 when the limit is not positive; the edit is
        // updated to match what will be printed.
        s->copies = static_cast<WORD>(most > 0 ? most : 1);
        cpy_set_copies_edit(s, s->copies, true);
    }
    const OSU_ERROR_WORD e = run_copy_job(s);
    // A failure already shown is turned into 0, so the caller does not report it twice.
    return e == kShown ? 0 : e;
}

BOOL cpy_print_band(CPY_STATE* s, HGLOBAL band)
{
    const auto* h = static_cast<const BYTE*>(GlobalLock(band));
    if (!h) {
        CPY_ShowError();
        return FALSE;
    }
    LONG width = 0, height = 0;
    DWORD headerSize = 0, colours = 0, entry = 4;
    WORD bits = 0;
    const DWORD size = *reinterpret_cast<const DWORD*>(h);
    // The first field is the header's own size and tells the two DIB layouts apart. The older one
    // has palette entries of 3 bytes instead of 4.
    if (size == sizeof(BITMAPCOREHEADER)) {
        const auto* c = reinterpret_cast<const BITMAPCOREHEADER*>(h);
        width = c->bcWidth;
        height = c->bcHeight;
        bits = c->bcBitCount;
        headerSize = size;
        entry = 3;
        colours = bits <= 8 ? (1u << bits) : 0;
    } else {
        const auto* i = reinterpret_cast<const BITMAPINFOHEADER*>(h);
        width = i->biWidth;
        height = i->biHeight;
        bits = i->biBitCount;
        headerSize = i->biSize;
        colours = i->biClrUsed ? i->biClrUsed : (bits <= 8 ? (1u << bits) : 0);
    }
    // A negative height marks a top-down bitmap; only its magnitude counts as lines.
    const LONG lines = height < 0 ? -height : height;
    // The pixels follow header and palette: with a 40-byte header, 8 bits and no colour count
    // given, they begin at 40 + 256 * 4 = 1064.
    const BYTE* pixels = h + headerSize + colours * entry;
    const SIZE dst = cpy_band_size(width, lines, s->printScale, s->dpiX, s->dpiY);
    if (s->bandCount == 0) {
        const POINT o = cpy_page_origin(s->alignX, s->alignY, s->printableWidth, s->printableHeight, s->scanWidth,
                                        s->scanHeight, s->printScale, s->dpiX, s->dpiY);
        s->bandX = o.x;
        s->bandY = o.y;
    }
    cpy_pump(s);
    SetLastError(0);
    const int drawn = StretchDIBits(s->printerDC, s->bandX, s->bandY, dst.cx, dst.cy, 0, 0, width, lines, pixels,
                                    reinterpret_cast<const BITMAPINFO*>(h), DIB_RGB_COLORS, SRCCOPY);
    GlobalUnlock(band);
    if (drawn == static_cast<int>(GDI_ERROR) || (drawn == 0 && GetLastError() != 0)) {
        CPY_ShowError();
        return FALSE;
    }
    // The next band starts where this one ended: bands of 64 lines from the top lie at 0, 64 and
    // 128. If nothing was drawn, position and count stay as they were.
    if (drawn > 0) {
        s->bandY += dst.cy;
        s->bandCount += 1;
    }
    return TRUE;
}

BYTE VLSAPI CPY_ProgressCallback(DWORD context, SHORT code, SHORT flags)
{
    // The context carries the window handle, not the state pointer, so a window that is gone is
    // noticed instead of followed.
    CPY_STATE* s = cpy_state_of(reinterpret_cast<HWND>(context));
    if (!s)
        return 1;
    // Pumping comes before the cancel test so that a click on Stop waiting in the queue takes
    // effect in this same call.
    cpy_pump(s);
    if (code != -1) {
        // Code -1 leaves the gauge alone; other values are held to 0 to 100, so 130 shows as 100.
        const int v = code < 0 ? 0 : (code >= 100 ? 100 : code);
        SendDlgItemMessageA(s->window, IDC_CPY_GAUGE, GAM_SETPOS, static_cast<WPARAM>(v), 0);
    }
    if (flags == 1) {
        s->pageEnded = 1;
        // This sets cancel, so the same call goes on to raise g_abort and return 0.
        cpy_stop(s, true);
    }
    if (s->cancel) {
        g_abort = true;
        return 0;
    }
    return 1;
}

void cpy_stop(CPY_STATE* s, bool notice)
{
    // Besides ending the job at the next progress call, this makes cpy_pump stop taking messages.
    s->cancel = 1;
    if (notice && s->deviceKind == CPY_KIND_SHEETFED) {
        char text[CPY_TEXT_SIZE];
        std::snprintf(text, sizeof text, "%s", cpy_text(s, CPY_TXT_PAGE_ENDED));
        MessageBoxA(s->window, text, " ", MB_ICONINFORMATION);
    }
}

void CPY_EnableControls(CPY_STATE* s, int enable)
{
    const BOOL on = enable ? TRUE : FALSE;
    EnableMenuItem(GetSystemMenu(s->window, FALSE), SC_CLOSE, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    for (int id : {IDC_CPY_PRINTER_SETUP, IDC_CPY_SCANNER, IDC_CPY_COPY, IDC_CPY_PRINTERS, IDC_CPY_ZOOM, IDC_CPY_HELP,
                   IDC_CPY_RESET, IDC_CPY_MODE_TEXT, IDC_CPY_MODE_HIGHCOLOR, IDC_CPY_MODE_COLOR, IDC_CPY_MODE_GRAY,
                   IDC_CPY_MODE_BW})
        EnableWindow(GetDlgItem(s->window, id), on);
    for (int d = IDC_CPY_KEY0; d <= IDC_CPY_KEY9; ++d)
        EnableWindow(GetDlgItem(s->window, d), on);
    EnableWindow(GetDlgItem(s->window, IDC_CPY_COPIES), on && !s->singleCopy);
    // Stop is not touched on this path, so it keeps its state while the other controls are locked.
    // The gauge is visible only while they are.
    if (!enable) {
        EnableWindow(GetDlgItem(s->window, IDC_CPY_SLIDER), FALSE);
        EnableWindow(GetDlgItem(s->window, IDC_CPY_BRIGHTNESS), FALSE);
        ShowWindow(GetDlgItem(s->window, IDC_CPY_GAUGE), SW_SHOW);
        return;
    }
    cpy_refresh_modes(s, CpyModeRule::Saved);
    EnableWindow(GetDlgItem(s->window, IDC_CPY_STOP), TRUE);
    ShowWindow(GetDlgItem(s->window, IDC_CPY_GAUGE), SW_HIDE);
}
