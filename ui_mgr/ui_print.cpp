// Printing and faxing: the setup dialogs and one job, acquired band by band
// into the printer.
#include "ui_private.h"

// Closes the printing box and gives its owner window back to the user. Either handle may be null
// and is then skipped.
OSU_ERROR_WORD UI_PrinterSetup(HWND) { return 0; }
OSU_ERROR_WORD UI_FaxSetup(HWND) { return 0; }
OSU_ERROR_WORD UI_PrintImage(HWND, OPM_HDEVICE, DWORD, WORD) { return 0; }
OSU_ERROR_WORD UI_FaxImage(HWND, OPM_HDEVICE, DWORD, WORD) { return 0; }
OSU_ERROR_WORD UI_ReadDeviceSizeAt(WORD) { return 0; }
void UI_ClosePrintingBoxIfOpen() {}
OSU_ERROR_WORD UI_PrintSetupDialog(CFG_PRINTER_RECORD*) { return 0; }
OSU_ERROR_WORD UI_PrintJob(CFG_PRINTER_RECORD*) { return 0; }
BYTE VLSAPI UI_PrintBandProc(HGLOBAL, DWORD, DWORD) { return 0; }
OSU_ERROR_WORD UI_SetPrintArea(WORD) { return 0; }
void UI_AreaAtResolution(OPM_SCAN_AREA*, DWORD) {}
HWND UI_ShowPrintingBox(HINSTANCE, HWND) { return nullptr; }
void UI_ClosePrintingBox(HWND owner, HWND box)
{
    // The owner is enabled before the box goes: a disabled window cannot be activated, so Windows
    // might otherwise bring another application's window to the front.
    if (owner)
        EnableWindow(owner, TRUE);
    if (box)
        DestroyWindow(box);
}
