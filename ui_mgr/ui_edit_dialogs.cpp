// What the edit dialogs share: bitmaps, skinned buttons, small images.
#include "ui_edit_dialogs.h"

#include <cstring>

#include "cctl.h"
#include "osu.h"

// Gives the edit dialogs their window helpers and their image requests to the operation manager.
// Handles loaded through a UI_DialogBitmaps stay in its list until clear() deletes them, so a
// dialog keeps that object while its buttons use them. UI_SetUpEditButton builds on the loading,
// measuring, placing and text helpers. A working image comes from UI_EditCopy, is replaced by each
// successful UI_EditApply and is released by UI_EditFree, all over the session and device in g_ui.
HBITMAP UI_DialogBitmaps::load(WORD id)
{
    HBITMAP b = UI_LoadBitmapRes(id);
    if (b)
        bitmaps_.push_back(b);
    return b;
}

void UI_DialogBitmaps::clear()
{
    for (HBITMAP b : bitmaps_)
        DeleteObject(b);
    bitmaps_.clear();
}

SIZE UI_BitmapSize(HBITMAP bitmap)
{
    BITMAP b{};
    if (!bitmap || !GetObjectA(bitmap, sizeof b, &b))
        return SIZE{0, 0};
    return SIZE{b.bmWidth, b.bmHeight};
}

void UI_DrawBitmap(HDC dc, HBITMAP bitmap, LONG x, LONG y)
{
    if (!bitmap)
        return;
    HDC mem = CreateCompatibleDC(dc);
    HPALETTE oldPalette = g_ui.palette ? SelectPalette(mem, g_ui.palette, FALSE) : nullptr;
    HGDIOBJ old = SelectObject(mem, bitmap);
    const SIZE s = UI_BitmapSize(bitmap);
    BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before the DC goes: GDI does not delete a bitmap that is
    // still selected, and clear() deletes it later.
    SelectObject(mem, old);
    if (oldPalette)
        SelectPalette(mem, oldPalette, TRUE);
    DeleteDC(mem);
}

void UI_EditText(DWORD number, char* buffer, std::size_t size)
{
    if (OSU_ERROR_WORD e = UI_GetText(number, buffer, size)) {
        UI_OnError(e);
        buffer[0] = '\0';
    }
}

void UI_MoveToUnits(HWND dialog, int id, LONG x, LONG y, LONG cx, LONG cy)
{
    HWND w = GetDlgItem(dialog, id);
    if (!w)
        return;
    POINT p{x, y};
    UI_DlgUnitsToPixels(dialog, &p, x, y);
    RECT r{};
    // The window rectangle is in screen coordinates, so only its differences serve here, as the
    // size kept when cx or cy is negative.
    GetWindowRect(w, &r);
    MoveWindow(w, p.x, p.y, cx < 0 ? r.right - r.left : cx, cy < 0 ? r.bottom - r.top : cy, FALSE);
}

void UI_SetUpEditButton(HWND dialog, int id, LONG x, LONG y, UI_DialogBitmaps& bitmaps, WORD face, WORD pressed,
                        WORD mask, WORD disabled, DWORD text, HFONT font)
{
    HWND w = GetDlgItem(dialog, id);
    if (!w)
        return;
    HBITMAP f = bitmaps.load(face);
    const SIZE s = UI_BitmapSize(f);
    // Only the position is in dialog units, the size is the face's pixels. A face that fails to
    // load measures 0 x 0, and the button takes that size.
    UI_MoveToUnits(dialog, id, x, y, s.cx, s.cy);
    auto wp = [](HBITMAP b) { return reinterpret_cast<WPARAM>(b); };
    auto lp = [](HBITMAP b) { return reinterpret_cast<LPARAM>(b); };
    OSU_SendMessage(w, BTM_SETBITMAPS, wp(f), lp(bitmaps.load(pressed)));
    OSU_SendMessage(w, BTM_SETMASK, wp(mask ? bitmaps.load(mask) : nullptr), lp(disabled ? bitmaps.load(disabled) : nullptr));
    char t[512] = "";
    if (text)
        UI_EditText(text, t, sizeof t);
    OSU_SendMessage(w, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(t));
    OSU_SendMessage(w, BTM_SETSTYLE, 0, 0);
    if (font)
        SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void UI_SizeClient(HWND dialog, LONG cx, LONG cy)
{
    // AdjustWindowRectEx grows this rectangle outwards, making left and top negative for a framed
    // window, so the outer size is the difference of the edges. The FALSE means no menu bar is
    // allowed for.
    RECT r{0, 0, cx, cy};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

OSU_ERROR_WORD UI_EditCopy(DWORD source, LONG width, LONG height, DWORD pixelType, DWORD* out)
{
    auto b = UI_Block<OPM_COPY_REQUEST>(OPM_COPY_IMAGE, g_ui.device);
    b.head.image = source;
    // A size scaled down to 0 is raised to 1; the upper end is not limited, so width and height
    // must fit in a WORD.
    b.width = static_cast<WORD>(width < 1 ? 1 : width);
    b.height = static_cast<WORD>(height < 1 ? 1 : height);
    b.pixelType = pixelType;
    const OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b);
    if (e == 0)
        *out = b.head.image;
    return e;
}

OSU_ERROR_WORD UI_EditApply(DWORD* image, DWORD kind, const void* params)
{
    auto b = UI_Block<OPM_EDIT_REQUEST>(OPM_EDIT_IMAGE, g_ui.device);
    b.edit.head.image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(*image));
    b.edit.kind = kind;
    // Copies the full size of the raw field whatever the kind, so params must point to that many
    // readable bytes.
    std::memcpy(b.edit.u.raw, params, sizeof b.edit.u.raw);
    b.device = g_ui.device;
    b.mode = OPM_EDIT_APPLY;
    const OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b);
    // On failure *image keeps the earlier handle, which the caller still has to free.
    if (e == 0)
        *image = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(b.edit.head.image));
    return e;
}

OSU_ERROR_WORD UI_EditFree(DWORD* image)
{
    if (*image == 0)
        return 0;
    auto b = UI_Block<OPM_COPY_REQUEST>(OPM_FREE_IMAGE, g_ui.device);
    b.head.image = *image;
    b.pixelType = 7;
    const OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b);
    if (e == 0)
        *image = 0;
    return e;
}
