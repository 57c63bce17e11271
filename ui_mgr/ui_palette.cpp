// The one display palette, bitmaps loaded in it, the palette messages of
// every window, dialog units, the deferred-delete list and small helpers
// that the dialogs share.
#include "ui_private.h"

BOOL UI_CreateStartupPalette() { return FALSE; }
void UI_ReleasePalette() {}
void UI_SetPaletteColors(const RGBQUAD*, UINT, UINT) {}
HPALETTE UI_SetImagePalette(HDC, const BITMAPINFOHEADER*, BYTE) { return g_ui.palette; }
HBITMAP UI_LoadBitmapRes(WORD) { return nullptr; }
UINT UI_OnQueryNewPalette(HWND, HPALETTE) { return 0; }
UINT UI_OnPaletteChanged(HWND, HWND, HPALETTE) { return 0; }
int UI_DlgUnitsToPixels(HWND, POINT*, LONG, LONG) { return 0; }
HGLOBAL UI_GetDisplayDib(HWND, DWORD) { return nullptr; }
BOOL UI_SetTextIfChanged(HWND window, int item, const char* text) { return SetDlgItemTextA(window, item, text); }
void UI_AddToDeleteList(HGDIOBJ object) { DeleteObject(object); }
void UI_DeleteListedObjects() {}
BOOL UI_PlaceExtraButton(HWND, int, int, WORD, WORD, WORD, WORD) { return TRUE; }
int UI_FailureBox(HWND, const char*) { return IDOK; }
