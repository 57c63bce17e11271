/* What the edit dialogs (adjustment, filter, brightness and contrast,
 * rotate) share: their bitmaps, skinned buttons, and the small images they
 * make through the operation manager. */
#ifndef UI_EDIT_DIALOGS_H
#define UI_EDIT_DIALOGS_H

#include <vector>

#include "ui_edit_model.h"

/* The bitmaps a dialog loads; all deleted when it ends. */
class UI_DialogBitmaps {
public:
    UI_DialogBitmaps() = default;
    ~UI_DialogBitmaps() { clear(); }
    UI_DialogBitmaps(const UI_DialogBitmaps&) = delete;
    UI_DialogBitmaps& operator=(const UI_DialogBitmaps&) = delete;
    HBITMAP load(WORD id);
    void clear();

private:
    std::vector<HBITMAP> bitmaps_;
};

SIZE UI_BitmapSize(HBITMAP bitmap);
// Draws a bitmap of the interface's palette whole at (x, y); nothing without one.
void UI_DrawBitmap(HDC dc, HBITMAP bitmap, LONG x, LONG y);
/* a text of the message file, "" when it cannot be read (the failure shown) */
void UI_EditText(DWORD number, char* buffer, std::size_t size);
/* a skinned button moved to (x, y) dialog units with its face's size */
void UI_SetUpEditButton(HWND dialog, int id, LONG x, LONG y, UI_DialogBitmaps& bitmaps, WORD face, WORD pressed,
                        WORD mask, WORD disabled, DWORD text, HFONT font);
/* a control moved to (x, y) dialog units, keeping its size or taking cx x cy */
void UI_MoveToUnits(HWND dialog, int id, LONG x, LONG y, LONG cx = -1, LONG cy = -1);
/* the client area cx x cy pixels; the window keeps its top-left corner */
void UI_SizeClient(HWND dialog, LONG cx, LONG cy);

/* Images of the operation manager held by a dialog; each routine returns
 * the operation's error word. */
OSU_ERROR_WORD UI_EditCopy(DWORD source, LONG width, LONG height, DWORD pixelType, DWORD* out);
/* edits the image with an edit's kind and 34 bytes of parameters; the
 * edited image comes back in *image */
OSU_ERROR_WORD UI_EditApply(DWORD* image, DWORD kind, const void* params);
OSU_ERROR_WORD UI_EditFree(DWORD* image); /* *image 0 on success and when it was 0 */

/* a rectangle's inclusive size */
inline LONG UI_InclusiveWidth(const RECT& r) { return r.right - r.left + 1; }
inline LONG UI_InclusiveHeight(const RECT& r) { return r.bottom - r.top + 1; }

#endif
