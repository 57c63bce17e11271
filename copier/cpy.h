/* The copier VLS_CPY: its state record, control ids, texts and the routines
 * its files share. */
#ifndef CPY_H
#define CPY_H

#include <windows.h>

#include "cfg_copier.h"
#include "opr.h"
#include "osu_text.h"
#include "cpy_resource.h"

/* ---- error codes (module 11) and function ids ---- */
enum {
    /* The module number sits above the low ten bits: 11 * 1024 = 0x2C00, so this is error 1 of
       module 11. */
    CPY_ERR_PRINTER = 0x2C01,
    CPY_ERR_NO_SCANNER = 0x2C02,
    CPY_ERR_MENU = 0x2C03,
    CPY_ERR_SETUP_DIALOG = 0x2C11,
    CPY_ERR_PRINTER_DC = 0x2C12,
    CPY_ERR_NO_DRIVER_NAME = 0x2C13,
    CPY_ERR_DEVMODE_SIZE = 0x2C15,
    CPY_ERR_NO_DEFAULT = 0x2C16,
    CPY_ERR_DEFAULT_ENTRY = 0x2C17,
    CPY_ERR_DEVICES_ENTRY = 0x2C18,
    CPY_ERR_BITMAP = 0x2C21,
    CPY_ERR_LAYOUT_FONT = 0x2C22,
    CPY_ERR_CONTROLS = 0x2C23
};
enum {
    CPY_FID_DEVICE = 257,
    CPY_FID_PRINTER = 258,
    CPY_FID_MENU = 259,
    CPY_FID_CONTROLS = 525,
    CPY_FID_BITMAP = 535,
    CPY_FID_LAYOUT = 537,
    CPY_FID_RELAYOUT = 539,
    CPY_FID_JOB = 1284,
    CPY_FID_SETUP = 1285,
    CPY_FID_STARTDOC = 1287,
    CPY_FID_DEVMODE = 1293
};

/* capability flags */
enum {
    CPY_CAP_PRINTER_COLOUR = 0x1,
    CPY_CAP_PRINTER_MONO = 0x2,
    /* Mask of the two printer bits. They are cleared together when another printer is chosen,
       while the scanner's bits stay. */
    CPY_CAP_PRINTER_BITS = 0x3,
    CPY_CAP_SCAN_COLOUR = 0x10,
    CPY_CAP_SCAN_GREY = 0x20,
    CPY_CAP_SCAN_BW = 0x40,
    CPY_CAP_SCAN_TEXT = 0x80,
    /* Mask of the four scan bits. CPY_SelectDevice sets them all when no scanner can be used, so
       that the scanner side rules out no mode. */
    CPY_CAP_SCAN_BITS = 0xF0,
    CPY_CAP_FALLBACK = 0x100,
    CPY_CAP_COLOUR_MODES = 0x200,
    CPY_CAP_GREY_MODES = 0x400,
    CPY_CAP_NO_MODES = 0x800,
    /* Mask of the three result bits, 0x200 + 0x400 + 0x800. cpy_derive_modes replaces them as a
       group, so a new result bit has to be added here as well. */
    CPY_CAP_OFFERED = 0xE00
};
/* 0x100 + 0x20 + 0x10 + 0x1: the fallback flag with grey and colour scanning and a colour printer. */
#define CPY_FALLBACK_BITS 0x131u

/* image modes (pixel types) */
enum { CPY_MODE_BW = 0, CPY_MODE_GREY = 1, CPY_MODE_COLOUR = 3, CPY_MODE_TEXT = 8 };

/* device kinds of SSD_CMD_GET_DEVICE_KIND */
#define CPY_KIND_SHEETFED 103

/* paper-wait states of the idle poll */
enum { CPY_WAIT_IDLE = 0, CPY_WAIT_SHEET = 1, CPY_WAIT_PORT = 2 };

/* texts of "Vellomar S Text" */
enum {
    CPY_TXT_FAILSAFE = 0,
    CPY_TXT_TITLE = 2,
    CPY_TXT_FIRST = 2,
    /* FIRST to LAST must span CPY_TEXT_COUNT texts: 17 - 2 + 1 = 16. */
    CPY_TXT_LAST = 17,
    CPY_TXT_GROUP = 3,
    CPY_TXT_TEXT_MODE = 4,
    CPY_TXT_HIGHCOLOR = 5,
    CPY_TXT_COLOR = 6,
    CPY_TXT_GRAY = 7,
    CPY_TXT_BW = 8,
    CPY_TXT_SETUP = 9,
    CPY_TXT_PRINTER = 10,
    CPY_TXT_SCANNER = 11,
    CPY_TXT_RESET = 12,
    CPY_TXT_SCANNING = 13,
    CPY_TXT_PRESS_COPY = 14,
    CPY_TXT_SET_PAPER = 15,
    CPY_TXT_PAGE_ENDED = 16,
    CPY_TXT_CONNECT_RETRY = 17,
    CPY_TXT_FONT_FACE = 510,
    CPY_TXT_FONT_CHARSET = 511,
    CPY_TXT_LABEL_SIZE = 531,
    CPY_TXT_SECOND_SIZE = 532,
    CPY_TXT_COPIES_SIZE = 533,
    CPY_TXT_UNIT_CHOICE = 604,
    CPY_TXT_OTHER_HOLDS = 616,
    CPY_TXT_RUNNING = 617,
    CPY_TXT_GREBEL = 640,
    CPY_TXT_BOX_TEXT = 645,
    CPY_TXT_BOX_CAPTION = 646,
    CPY_TXT_PAPER_FAULT = 651
};
#define CPY_TEXT_SIZE 300
#define CPY_TEXT_COUNT 16
#define CPY_NAME_SIZE 256
#define CPY_DEVMODE_MAX 1000u
#define CPY_BITMAP_MAX 73

/* commands posted by the idle poll */
#define CPY_CMD_SHEET_IN 454
/* Arrives as a WM_COMMAND id in the same switch as the controls, so the number must differ from
   every control id. */
#define CPY_CMD_PORT_BACK 455
#define CPY_MENU_FIRST 1300
/* Twelve ids, 1300 to 1311. The scanner menu numbers its items by position and stops after the
   twelfth. */
#define CPY_MENU_LAST 1311

/* ---- the main window's state, at DWLP_USER of the window ---- */
struct CPY_STATE {
    HWND window;
    HINSTANCE instance;
    /* Kept after the menu is shown so that on_menu_item can read the chosen item's text; it then
       destroys the menu and sets this to null. */
    HMENU scannerMenu;
    HFONT labelFont, secondFont, layoutFont, copiesFont;
    /* brightnessFocus is set while the user is in the brightness field and dropped around the
       program's own writes to it. singleCopy makes the keypad's digits do nothing. */
    BYTE cancel, brightnessFocus, singleCopy;
    /* Slider position minus 50, so position 50 is brightness 0. */
    SHORT brightness;
    WORD copies;
    LONG printableWidth, printableHeight;
    WORD zoom;
    char scannerName[CPY_NAME_SIZE];
    char texts[CPY_TEXT_COUNT][CPY_TEXT_SIZE];
    OSU_TEXT_HANDLE text;
    BYTE sourceKind;
    DWORD deviceId;
    /* Null means no scanner is open; the scanner menu checks this first. */
    OPM_HDEVICE device;
    OPM_HSESSION session;
    DWORD image;
    /* Only the first typeCount entries count, and typeCount must not pass 10. */
    DWORD types[10];
    DWORD imageMode;
    WORD typeCount;
    /* Tells the two colour buttons apart, as both use CPY_MODE_COLOUR: 1 for high colour, 0 for
       plain colour. set_mode forces it to 0 in the other modes. */
    BYTE subMode;
    WORD lowResolution, highResolution;
    LONG scanWidth, scanHeight;
    WORD scanResolution;
    /* Menu names one after another, each ended by a zero, with an empty name closing the list. A
       "-" stands for a separator. */
    char dialogNames[CPY_NAME_SIZE];
    HDC printerDC;
    char printerName[CPY_NAME_SIZE];
    LONG bandY;
    WORD bandCount;
    /* Holds three groups: what the printer can do, what the scanner can do, and the offered modes
       worked out from these. After a change to the first two, the third must be derived again. */
    DWORD caps;
    CFG_PRINTER_RECORD printer;
    HGLOBAL backgroundResource;
    HBITMAP background;
    HPALETTE palette;
    HGLOBAL labelResource;
    HBITMAP labels;
    POINT layout[36];
    HBITMAP controlBitmaps[CPY_BITMAP_MAX];
    WORD bitmapCount;
    LONG alignX, alignY;
    LONG printScale;
    BYTE quarterTurn;
    LONG bandX;
    DWORD deviceValue2;
    LONG dpiX, dpiY;
    WORD jobRunning;
    WORD deviceKind;
    /* Cleared by on_sheet_in before each job it starts. */
    BYTE pageEnded;
};

/* text i (2..17) of the state's copy */
const char* cpy_text(const CPY_STATE* s, int number);

/* ---- cpy_main.cpp ---- */
int CPY_TextBox(OSU_TEXT_HANDLE text, int number);
void CPY_ShowError(void);
OSU_ERROR_WORD CPY_GetText(int number, WORD size, char* buffer);
int CPY_MessageBox(HWND owner, int number, UINT style);
HWND CPY_FindCopier(void);
CPY_STATE* cpy_state_of(HWND window);
OSU_ERROR_WORD cpy_error(DWORD fid, DWORD code, DWORD detail = 0);
/* Some callers pass a result on without testing it, so an error word of 0 has to be accepted too. */
void cpy_report(CPY_STATE* s, OSU_ERROR_WORD error);
/* pumps the thread's messages until the queue is empty or the cancel flag is set */
void cpy_pump(CPY_STATE* s);

/* ---- cpy_window.cpp ---- */
INT_PTR CALLBACK CPY_MainDlgProc(HWND window, UINT message, WPARAM wp, LPARAM lp);
/* Does not free the state record itself; CPY_IdlePoll does that afterwards with LocalFree. */
void CPY_FreeWindow(CPY_STATE* s);
void cpy_show_status(CPY_STATE* s, int id, bool show);
void cpy_layout_modes(CPY_STATE* s);
void cpy_set_copies_edit(CPY_STATE* s, WORD copies, bool select);

/* ---- cpy_command.cpp ---- */
void CPY_OnCommand(HWND window, WPARAM wp, LPARAM lp, CPY_STATE* s);
void CPY_IdlePoll(HWND window);
OSU_ERROR_WORD CPY_SelectDevice(CPY_STATE* s);
OSU_ERROR_WORD cpy_setup_printers(CPY_STATE* s);
/* Has to run before cpy_refresh_modes, which picks the mode from the bits set here. */
void cpy_derive_modes(CPY_STATE* s);
enum class CpyModeRule { Saved, NewPrinter };
void cpy_refresh_modes(CPY_STATE* s, CpyModeRule rule);
bool cpy_printer_listed(const char* name);
/* Returns 0 when the driver cannot tell; callers treat that like a single copy. */
int cpy_max_copies(CPY_STATE* s);
/* Shared by the commands and the idle poll: a command sets what to wait for, and the poll resets
   it once that has come. */
extern int g_cpyPaperWait;

/* ---- cpy_settings.cpp ---- */
void CPY_LoadOutputSettings(void);
void CPY_SaveOutputSettings(void);
OSU_ERROR_WORD CPY_ReadDeviceValues(CPY_STATE* s);
OSU_ERROR_WORD CPY_WriteDeviceValues(CPY_STATE* s);
OSU_ERROR_WORD cpy_read_settings(CPY_STATE* s, bool* found);
OSU_ERROR_WORD cpy_write_settings(const CPY_STATE* s);
extern CFG_COPIER_OUTPUT_RECORD g_cpyOutput;

/* ---- cpy_opr.cpp: the operation wrappers ---- */
OSU_ERROR_WORD CPY_OpenSession(CPY_STATE* s);
OSU_ERROR_WORD CPY_OpenDevice(CPY_STATE* s);
OSU_ERROR_WORD CPY_CloseDevice(CPY_STATE* s);
OSU_ERROR_WORD CPY_AfterOpenRequest(CPY_STATE* s);
OSU_ERROR_WORD CPY_GetDeviceInfo(CPY_STATE* s, int subForm);
OSU_ERROR_WORD CPY_SetScanParams(CPY_STATE* s);
OSU_ERROR_WORD CPY_SetBrightness(CPY_STATE* s, DWORD mode);
OSU_ERROR_WORD CPY_GetMenuStrings(CPY_STATE* s);
OSU_ERROR_WORD CPY_RunMenuItem(CPY_STATE* s, const char* name);
BYTE CPY_NextSheetReady(CPY_STATE* s);
OSU_ERROR_WORD CPY_SetDeviceOption(CPY_STATE* s, DWORD value);
OSU_ERROR_WORD CPY_JobEndRequest(CPY_STATE* s);
OSU_ERROR_WORD CPY_AcquireToPrinter(CPY_STATE* s, BYTE form);
/* answer may be null for commands whose answer is not wanted, as with SSD_CMD_CONNECT. */
OSU_ERROR_WORD cpy_driver_command(CPY_STATE* s, DWORD subCode, DWORD* answer, HWND parent = nullptr);
OSU_ERROR_WORD cpy_exchange_values(CPY_STATE* s, DWORD* values);

/* ---- cpy_job.cpp ---- */
OSU_ERROR_WORD CPY_StartJob(CPY_STATE* s);
void CPY_EnableControls(CPY_STATE* s, int enable);
void cpy_stop(CPY_STATE* s, bool notice);
BYTE VLSAPI CPY_ProgressCallback(DWORD context, SHORT code, SHORT flags);
void cpy_close_printing_box(void);

/* ---- cpy_printer.cpp ---- */
int CPY_ReadPrinterRecord(CPY_STATE* s);
OSU_ERROR_WORD CPY_WritePrinterRecord(const CPY_STATE* s);
int CPY_SetColorFlags(CPY_STATE* s);
/* Non-zero means success, the reverse of the routines that return an error word. */
int CPY_GetDefaultPrinter(CPY_STATE* s);
OSU_ERROR_WORD CPY_PrinterSetup(CPY_STATE* s);
DEVMODEA* cpy_devmode(CPY_STATE* s);
HDC cpy_create_printer_dc(CPY_STATE* s, OSU_ERROR_WORD* error);

#endif
