// Printing and faxing: the setup dialogs and one job, acquired band by band
// into the printer.
#include "ui_private.h"

OSU_ERROR_WORD UI_PrinterSetup(HWND) { return 0; }
OSU_ERROR_WORD UI_FaxSetup(HWND) { return 0; }
OSU_ERROR_WORD UI_PrintImage(HWND, OPM_HDEVICE, DWORD, WORD) { return 0; }
OSU_ERROR_WORD UI_FaxImage(HWND, OPM_HDEVICE, DWORD, WORD) { return 0; }
OSU_ERROR_WORD UI_ReadDeviceSizeAt(WORD) { return 0; }
void UI_ClosePrintingBoxIfOpen() {}
