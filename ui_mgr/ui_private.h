/* Routines of the scanning interface, grouped by the file that holds them.
 * Routines that fail show the error at once with UI_OnError and return 0 (or
 * an error word); the caller only restores its own state. */
#ifndef UI_PRIVATE_H
#define UI_PRIVATE_H

#include <cstddef>

#include <windows.h>
#include <commdlg.h>

#include "ui_ids.h"
#include "ui_state.h"

/* a text of "Vellomar S Text" cut to its buffer and always terminated; the
 * result is OSU_GetString's (a cut text still reads as its error) */
OSU_ERROR_WORD UI_GetText(DWORD number, char* buffer, std::size_t size);
template <std::size_t N>
OSU_ERROR_WORD UI_GetText(DWORD number, char (&buffer)[N]) { return UI_GetText(number, buffer, N); }

/* paper status bits of SSD_CMD_GET_PAPER_STATUS as the interface reads them */
enum : DWORD { UI_PAPER_INSERTED = 0x01, UI_PAPER_IN_POSITION = 0x02, UI_PAPER_WARNING = 0x04 };
/* the scanner command library's no-paper code, as the sheet-fed driver passes it on */
constexpr DWORD UI_ERR_NO_PAPER = 0x1004;

/* ---- ui_main.cpp: life cycle, routing and the timer polls ---- */
typedef WORD(VLSAPI* UI_TRIPLET_HANDLER)(DWORD dg, WORD dat, WORD msg, void* data, WORD* condition, WORD state);
typedef BYTE(VLSAPI* UI_REQUEST_HANDLER)(TWAIN_XACTION* xaction);
BOOL UI_Initialize(HINSTANCE instance, BYTE mode, WORD deviceRow);
void UI_ReadRecords();
void UI_LoadPreferences();
void UI_ChoosePreset();
BOOL UI_CreateMainWindow(HINSTANCE instance);
void UI_Terminate();
BOOL UI_StartWindow(HWND window);   /* the life-cycle half of WM_INITDIALOG */
void UI_DestroyWindow(HWND window); /* the life-cycle half of WM_DESTROY */
void UI_OnTimer(HWND window, UINT_PTR id);
void UI_EnterProc();                /* nesting count of UI_MainDlgProc */
void UI_LeaveProc();
BOOL TWAIN_SetHandlers(UI_TRIPLET_HANDLER triplets, UI_REQUEST_HANDLER requests, HWND window);
void TWAIN_ClearHandlers();
void TWAIN_ReleaseHandlers();
BOOL TWAIN_NotifySource(DWORD message);
void UI_LoadMessage(DWORD number, char* buffer, std::size_t size);
void UI_ButtonPoll(HWND window, UINT_PTR id);
void UI_ConnectPoll(HWND window, UINT_PTR id);

/* ---- ui_opm.cpp: operation requests and the source's life ---- */
OSU_ERROR_WORD UI_OpmRequest(OPM_HSESSION* session, void* block);
/* a zeroed block with its code, sender tag 1 and the current device */
template <class T>
T UI_Block(DWORD code, OPM_HDEVICE device, WORD tag = 1)
{
    T b{};
    OPM_BLOCK& head = reinterpret_cast<OPM_BLOCK&>(b);
    head.code = code;
    head.tag = tag;
    head.device = device;
    return b;
}
BOOL UI_OpenSession();
OSU_ERROR_WORD UI_OpenPersistentDevice();
BOOL UI_ClosePersistentDevice();
BOOL UI_OpenSource();
BOOL UI_CloseSourceHandle();
BOOL UI_CloseSource();
BOOL UI_CloseSourceAndReset();
BOOL UI_ReadCapabilities();
BOOL UI_ReadPageSize();
OSU_ERROR_WORD UI_DeviceSizeAt(WORD resolution, DWORD* width, DWORD* height);
OSU_ERROR_WORD UI_DeviceMinSizeAt(WORD resolution, DWORD* width, DWORD* height);
BOOL UI_SetScanArea();
BOOL UI_ScanImage();
BOOL UI_ReleaseImage();
BOOL UI_RefreshImage();
OSU_ERROR_WORD UI_UndoLast(DWORD* image);
OSU_ERROR_WORD UI_UndoAll(DWORD* image);
OSU_ERROR_WORD UI_RotateImage(DWORD* image, BYTE withGeometry);
OSU_ERROR_WORD UI_CopyImageScaled(const RECT* rect, DWORD* out);
OSU_ERROR_WORD UI_CopyImageScaledFrom(const RECT* rect, DWORD source, DWORD* out);
BYTE UI_NextSheetReady();
OSU_ERROR_WORD UI_SetDeviceFlag(BYTE on);
OSU_ERROR_WORD UI_SetBrightContrast(SHORT brightness, SHORT contrast);
OSU_ERROR_WORD UI_GetBrightContrast(SHORT* brightness, SHORT* contrast);
OSU_ERROR_WORD UI_GetGamma(WORD* gamma);
OSU_ERROR_WORD UI_SetGammaTable(WORD gamma);
void UI_GammaTable(WORD gamma, BYTE (&table)[256], BYTE* on);
OSU_ERROR_WORD UI_GetPaperSize(WORD* size);
OSU_ERROR_WORD UI_SetPaperSize(WORD size);
BOOL UI_SetRotation(DWORD code);
OSU_ERROR_WORD UI_DriverCommand(OPM_HDEVICE device, DWORD subCode, DWORD* answer, WORD tag = 1, HWND parent = nullptr);
/* step by step parts of reading the capabilities, kept apart for the tests */
BYTE UI_ChooseImageType(BYTE current, BYTE fileSource, const DWORD* types, WORD count);
void UI_ApplyTypePreference(DWORD caps);
IMM_ADJUST UI_BrightContrastAdjust(SHORT brightness, SHORT contrast);
/* the rectangles of a geometry-keeping edit, taken back after the answer:
 * preview, frame, window rectangle, nine handles and the probe */
constexpr int UI_GEOMETRY_RECTS = 13;
void UI_TakeGeometryBack(const RECT (&first)[UI_GEOMETRY_RECTS], const RECT& second, DWORD width2, DWORD height2);

/* ---- ui_command.cpp: the command dispatcher ---- */
/* what the adjustment and filter dialogs are given and leave: the image,
 * the filter kind (1 edges, 3 lines, 4 pixelize, 5 posterize, 6 low relief),
 * and the edit that the dispatcher then applies */
struct UI_EDIT_DIALOG_RECORD {
    DWORD image;
    DWORD filterKind;
    DWORD editKind;   /* IMM_EDIT_* */
    BYTE params[34];  /* the edit's parameters */
};
BOOL UI_OnCommand(HWND window, WORD id, WORD code, LPARAM lParam);
void UI_UpdateControls();
OSU_ERROR_WORD UI_EnterBusy(DWORD textNumber);
void UI_LeaveBusy();
void UI_EnableIfChanged(HWND window, BOOL enable);
int UI_SwitchToScanner();
void UI_UpdateModifiedFlag();
BOOL UI_CanZoomTo(LONG width, LONG height);
BOOL UI_ControlsDisabled(); /* between UI_EnterBusy and UI_LeaveBusy */

/* ---- ui_file.cpp: file, acquire and driver-dialog commands ---- */
BOOL UI_AcquireToFile(BYTE waitForSheet);
BOOL UI_FinalScan();
BOOL UI_SaveImage();
BOOL UI_SaveImageAs();
OSU_ERROR_WORD UI_SetFinalScanArea(RECT* out);
WORD UI_ScaledResolution();
BOOL UI_OpenImageFile(HWND owner);
BOOL UI_OnOpenCommand(HWND window);
BYTE UI_PreviewScan(HWND window, BYTE reset);
BYTE UI_CloseImage(BYTE closeSource);
void UI_DriverDialogMenu(HWND window);
BYTE UI_RunDriverDialog(WORD id);
OSU_ERROR_WORD UI_ShowHelp(HWND window, WORD command, DWORD data);
std::size_t UI_FilterEntryLength(const char* entry);
/* an area pulled inside the device's largest width and height */
void UI_ClipArea(DWORD* x, DWORD* width, DWORD maxWidth, DWORD* y, DWORD* height, DWORD maxHeight);

/* ---- ui_device.cpp: device choice and About box ---- */
INT_PTR CALLBACK UI_SelectDeviceDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_AboutDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* whether a row of the device table names a device: its name is not empty */
BOOL UI_DeviceRowInUse(const OSU_DEVICE_RECORD& row);
/* a name from a fixed field, cut to the buffer and always terminated */
void UI_CopyName(char* to, std::size_t size, const char* from, std::size_t fromSize);
WORD UI_RecordLabel(HWND dialog, int id, const char* text, POINT at, SIZE size);
void UI_SelectDeviceInit(HWND dialog);
void UI_FreeSelectDeviceBitmaps(HWND dialog);
void UI_PaintSelectDevice(HDC dc, const RECT* rect);
int UI_AboutButtonX(int width); /* the OK button centred on the panel's plate */
int UI_AboutButtonY(int height);

/* ---- ui_palette.cpp: display palette, bitmaps, shared dialog routines ---- */
BOOL UI_CreateStartupPalette();
void UI_ReleasePalette();   /* the palette block; the palette goes with the GDI objects */
HPALETTE UI_DisplayPalette();
void UI_ForgetPalette();    /* after the palette was deleted with the window's objects */
HBITMAP UI_DibToBitmap(const void* dib, std::size_t size, HPALETTE palette);
std::size_t UI_DeleteListCount();
void UI_SetPaletteColors(const RGBQUAD* colors, UINT first, UINT count);
HPALETTE UI_SetImagePalette(HDC dc, const BITMAPINFOHEADER* dib, BYTE imageType);
HBITMAP UI_LoadBitmapRes(WORD id);
UINT UI_OnQueryNewPalette(HWND window, HPALETTE palette);
UINT UI_OnPaletteChanged(HWND window, HWND changer, HPALETTE palette);
int UI_DlgUnitsToPixels(HWND window, POINT* out, LONG x, LONG y);
HGLOBAL UI_GetDisplayDib(HWND window, DWORD image);
BOOL UI_SetTextIfChanged(HWND window, int item, const char* text);
void UI_AddToDeleteList(HGDIOBJ object);
void UI_DeleteListedObjects();
BOOL UI_PlaceExtraButton(HWND button, int x, int windowTop, WORD face, WORD pressed, WORD mask, WORD disabled);
int UI_FailureBox(HWND owner, const char* detail);

/* ---- ui_window.cpp: the main window ---- */
INT_PTR CALLBACK UI_MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL UI_OnInitDialog(HWND window);
void UI_SetUpControls(HWND window);
OSU_ERROR_WORD UI_PlaceMainWindow();
void UI_OnSize(HWND window, int width, int height);
void UI_PaintMainWindow(HDC dc, const PAINTSTRUCT* paint);
int UI_DrawInfoPanel(DWORD width, DWORD height, BYTE flag);
BYTE VLSAPI UI_YieldCallback(DWORD context, SHORT code, SHORT flags);
void UI_SetProgress(SHORT code);
void UI_SetUpGauge(HWND window);
void UI_SetTitle(BYTE sourceKind);
OSU_ERROR_WORD UI_SetMenuTitles(OSU_TEXT_HANDLE text, HMENU menu, int position);
OSU_ERROR_WORD UI_SetMenuTexts(OSU_TEXT_HANDLE text, HMENU menu);
OSU_ERROR_WORD UI_FontFromText(HDC dc, OSU_TEXT_HANDLE text, LOGFONTA* font, int pointSize);
BOOL UI_DeleteGdiObjects();
BOOL UI_PlaceExtraButtons(HWND window, int x);
BOOL UI_EnableExtraButtons(WORD ignored, BOOL enable);
BOOL UI_OnExtraButton(HWND window, WORD id);

/* ---- ui_preview.cpp: preview and zoom ---- */
LRESULT CALLBACK UI_PreviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BYTE VLSAPI UI_DrawScanData(HGLOBAL dib, DWORD line, DWORD reserved);
int UI_ResetPreviewGeometry();
void UI_ClearFrame();
BOOL UI_FitRect(RECT* rect);
void UI_FlipRectInPreview(const RECT* reference, RECT* rect);
BOOL UI_RectToSize(RECT* rect);
BOOL UI_SizeToRect(RECT* rect);
BOOL UI_PreviewAltKey(const MSG* message, WPARAM wParam);
HGLOBAL UI_DrawImage(HDC dc, const RECT* destination, DWORD image);
int UI_PaintPreview(HWND preview);
BOOL UI_ComputeZoomArea(POINT point, double factor);
BOOL UI_IsDoubleClick(int x, int y);
void UI_OnPreviewDoubleClick(HWND window, int x, int y);
BOOL UI_ZoomActive();
void UI_ZoomOff(); /* the zoomed drawing off and zoomDepth 0 */
void UI_ClearZoomAreas();

/* ---- ui_frame.cpp: selection frame and size fields ---- */
BOOL UI_HasDevice();
void UI_DrawFrame(HWND preview, HDC dc, BYTE show);
void UI_SetHandleRects(UI_XYWH* frame);
BOOL UI_PreviewKeyDown(WPARAM key);
void UI_ResetSelection();
void UI_SelectWholePreview();
LONG UI_CheckScale(LONG scale, WORD ignored1, WORD ignored2);
void UI_UpdateSizeFields(WORD redraw);
BOOL UI_ReadSizeFields(DWORD* width, DWORD* height);
void UI_FrameFromSize(double width, double height);
BOOL UI_ComputeScanArea(UI_XYWH* out);
BOOL UI_ResetDeviceSettings();
BOOL UI_SetFrameCursor(int x, int y);
void UI_PreviewDrag(HWND preview, int x, int y, WPARAM keys);
void UI_TrackFrame(DWORD hitCode, int x, int y, BOOL start);
BOOL UI_RectInsidePreview(LONG left, LONG top, LONG right, LONG bottom);
BOOL UI_IsFrameSizeValid(const RECT* rect);
BOOL UI_PresetRectFromSelection(UI_XYWH* out, const UI_XYWH* area);
int UI_SelectionFromPresetRect(UI_XYWH* out, const UI_XYWH* area);
BOOL UI_SetFrameFromRect(const UI_XYWH* area, BOOL eraseFirst);
void UI_ApplyFrameDrag(RECT nw, RECT old, DWORD flags);
LRESULT CALLBACK UI_WidthEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK UI_HeightEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* ---- ui_twain.cpp: the TWAIN front end ---- */
BOOL UI_StartTwainSession();
LRESULT CALLBACK UI_HostHookProc(int code, WPARAM wParam, LPARAM lParam);
void UI_ApplyTwainState();
BYTE VLSAPI UI_HandleRequest(TWAIN_XACTION* x);
WORD TWAIN_EndTransfer(WORD returnCode);
void UI_FreeTwainState();

/* ---- ui_error.cpp: errors, message and wait dialogs ---- */
int VLSAPI UI_OnError(OSU_ERROR_WORD error);
DWORD UI_ErrorTextNumber(DWORD code); /* 0 when the table holds no row */
BOOL UI_IsDriverOwnedError(OSU_ERROR_WORD error);
BOOL UI_IsDeviceError(OSU_ERROR_WORD error);
int UI_ShowTextBox(DWORD textNumber);
int UI_MessageBox(const char* format, ...);
int UI_WaitForDevice(HINSTANCE instance, HWND parent, WORD captionText);
OSU_ERROR_WORD UI_PollDeviceStatus(DWORD timeoutMs, BYTE* inPosition);
int UI_MessageDialog(HINSTANCE instance, HWND parent, const char* text, HICON icon);
void UI_ShowWarning(DWORD textNumber);
void UI_CheckDeviceWarning();
void UI_DrawSeparator(HDC dc, int x, int y, int width);
void UI_FillPattern(HWND window, HDC dc);
BOOL UI_CenterWindowOnce(HWND window, HWND reference);
POINT UI_CenteredOrigin(const RECT& window, const RECT& reference, int screenWidth, int screenHeight);

/* ---- ui_adjust.cpp, ui_filter.cpp, ui_rotate.cpp: the edit dialogs ---- */
INT_PTR CALLBACK adj_AdjustDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_FilterDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_BrightContrastDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_RotateDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* ---- ui_print.cpp: print and fax ---- */
OSU_ERROR_WORD UI_PrinterSetup(HWND window);
OSU_ERROR_WORD UI_FaxSetup(HWND window);
OSU_ERROR_WORD UI_PrintImage(HWND window, OPM_HDEVICE device, DWORD image, WORD resolution);
OSU_ERROR_WORD UI_FaxImage(HWND window, OPM_HDEVICE device, DWORD image, WORD resolution);
OSU_ERROR_WORD UI_ReadDeviceSizeAt(WORD resolution);
void UI_ClosePrintingBoxIfOpen();
OSU_ERROR_WORD UI_PrintSetupDialog(CFG_PRINTER_RECORD* record);
OSU_ERROR_WORD UI_PrintJob(CFG_PRINTER_RECORD* record);
BYTE VLSAPI UI_PrintBandProc(HGLOBAL band, DWORD reserved1, DWORD reserved2);
OSU_ERROR_WORD UI_PrintBand(HGLOBAL band);
BYTE UI_AcquireToPrinter(BYTE form);
OSU_ERROR_WORD UI_SetPrintArea(WORD resolution);
void UI_AreaAtResolution(OPM_SCAN_AREA* block, DWORD resolution);
/* the area arithmetic with the device's size given, for the tests */
void UI_AreaFromSelection(const UI_STATE& s, DWORD devW, DWORD devH, DWORD* x, DWORD* y, DWORD* width, DWORD* height);
void UI_LockedOutputSize(const UI_STATE& s, DWORD* width, DWORD* height);
HGLOBAL UI_DevModeFromRecord(const CFG_PRINTER_RECORD* record);
/* the chosen printer into a record: the device mode's own size plus its
 * driver's extra bytes (without them for the fax), cut to the field */
OSU_ERROR_WORD UI_StoreDevMode(CFG_PRINTER_RECORD* record, const DEVMODEA* mode, const DEVNAMES* names, BOOL withExtra);
BYTE UI_DibFormFor(const DEVMODEA* mode, int bitsPerPixel);
HWND UI_ShowPrintingBox(HINSTANCE instance, HWND owner, const char* text, const char* caption);
void UI_ClosePrintingBox(HWND owner, HWND box);

/* ---- ui_settings.cpp: settings and presets ---- */
INT_PTR CALLBACK UI_SettingsDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_PresetNameDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void UI_FillPresetArea(UI_PRESET_AREA* out);
void UI_ApplyPresetArea(UI_PRESET_AREA* area, BYTE redraw);
int UI_ConfirmTypeChange(HWND dialog);
/* the preset table: a row is in use when it has a name */
BOOL UI_PresetInUse(const CFG_OUTPUT_DEVICE_ENTRY& entry);
/* the list's item value: the row in the high half, the value text's number
 * in the low half; FALSE when either does not fit its half */
BOOL UI_PresetItemValue(DWORD row, const CFG_OUTPUT_DEVICE_ENTRY& entry, DWORD* item);
int UI_AddPreset(CFG_OUTPUT_DEVICE_ENTRY* rows, DWORD* count, const CFG_OUTPUT_DEVICE_ENTRY& entry); /* row or -1 */
void UI_DeletePreset(CFG_OUTPUT_DEVICE_ENTRY* rows, DWORD* count, DWORD row);
int UI_PresetPosition(const CFG_OUTPUT_DEVICE_ENTRY* rows, int row);
BOOL UI_IsOcrPreset(const char* name, const char* ocrText);
BOOL UI_PresetResolutionValid(const char* text, DWORD* value); /* 25 to 1200 */
DWORD UI_ScalePresetValue(DWORD v, DWORD storedDevice, DWORD currentDevice, DWORD storedPreview, DWORD currentPreview);

#endif
