/* The user-interface utilities VLS_UTL: the error box that turns an error
 * word into a message the user reads, and the DIB and palette helpers of the
 * dialogs and image windows.  Imported by ordinal. */
#ifndef UTL_H
#define UTL_H

#include "opr.h"
#include "osu_text.h"

/* Fixed texts of "Vellomar S Text" used by the error box. */
enum {
    UIT_TEXT_LABEL = 44,          /* written before the error word */
    UIT_TEXT_PALETTE_NAME = 74,   /* read by the initial palette, not shown */
    UIT_TEXT_CAPTION = 257,
    UIT_TEXT_UNKNOWN = 258,       /* not in the table, no driver text */
    UIT_TEXT_DRIVER_SILENT = 382  /* the driver's own error, no driver text */
};

#define UIT_ERROR_TEXT_MAX 512u
#define UIT_CAPTION_MAX 160u
#define UIT_BOX_STYLE (MB_OK | MB_ICONWARNING | MB_TASKMODAL) /* 0x2030 */
#define UIT_SENDER_TAG 1

/* The display palette: 108 entries of "palette.plt" (its colour-table
 * entries 10 to 117), then 128 of the image. */
#define UIT_PALETTE_FILE "palette.plt"
#define UIT_PALETTE_ENTRIES 236u
#define UIT_PALETTE_FIXED 108u
#define UIT_PALETTE_FILE_FIRST 10u
#define UIT_PALETTE_IMAGE_ENTRIES 128u
#define UIT_PALETTE_VERSION 0x300u
/* a logical-palette block with room for the whole display palette */
#define UIT_PALETTE_BLOCK_SIZE (4u + 4u * UIT_PALETTE_ENTRIES)

/* UIT_QuerryNewPalette's refusal when the palette cannot be realised */
#define UIT_FID_QUERY_PALETTE 55u
#define UIT_ERR_REALIZE 900u

#ifdef __cplusplus
extern "C" {
#endif

int VLSAPI UIT_OnError(OPM_HSESSION session, OPM_HDEVICE device, OSU_TEXT_HANDLE text, OSU_ERROR_WORD error);
HBITMAP VLSAPI UIT_LoadBitmap(HINSTANCE module, WORD resourceId, HPALETTE palette);
LRESULT VLSAPI UIT_PaletteChanged(HWND window, HWND changer, HPALETTE palette);
OSU_ERROR_WORD VLSAPI UIT_QuerryNewPalette(HWND window, HPALETTE palette);
HPALETTE VLSAPI UIT_CreateInitialLogicalPalette(HLOCAL block, OSU_TEXT_HANDLE text);
HPALETTE VLSAPI UIT_CreatePalette(HDC dc, const BITMAPINFOHEADER* dib, DWORD pixelType, HGLOBAL block);

#ifdef __cplusplus
}
#endif

#endif
