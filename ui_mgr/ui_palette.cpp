// The one display palette, built from bitmap 111 and answered in every
// window; bitmaps loaded in it; dialog units; the deferred-delete list and
// small helpers the dialogs share.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cctl.h"
#include "osu.h"
#include "ui_private.h"

namespace {

constexpr UINT kEntries = 256;
constexpr UINT kImageFirst = 117;  // band an image's colours borrow
// The band ends at 117 + 128 - 1 = 244, inside the reserved range 10 to 245, so loading an image's
// colours leaves the first and last ten entries alone.
constexpr UINT kImageCount = 128;
constexpr UINT kReservedFirst = 10;
constexpr UINT kReservedLast = 245;
constexpr std::size_t kDeleteMax = 64;

HGLOBAL g_paletteBlock;
LOGPALETTE* g_logPalette;
HPALETTE g_displayPalette;
bool g_paletteReset = true;
HGDIOBJ g_deleteList[kDeleteMax];
std::size_t g_deleteCount;

// Where the parts of a packed DIB lie, checked against the bytes there are.
struct DibParts {
    const BITMAPINFOHEADER* header = nullptr;
    const RGBQUAD* colors = nullptr;
    UINT colorCount = 0;
    const BYTE* bits = nullptr;
};

// The parts point into the caller's memory and are valid only as long as it is. A colour count of
// 0 at 8 bits or less means a full table, so 8 bits give 256 colours. Larger counts are cut to
// 256.
bool dib_parts(const void* dib, std::size_t size, DibParts* out)
{
    if (!dib || size < sizeof(BITMAPINFOHEADER))
        return false;
    const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
    if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > size)
        return false;
    UINT colors = h->biClrUsed;
    if (colors == 0 && h->biBitCount <= 8)
        colors = 1u << h->biBitCount;
    if (colors > kEntries)
        colors = kEntries;
    // A 40-byte header with 256 colours of 4 bytes puts the pixels at offset 40 + 1024 = 1064. A
    // block that ends before this point is refused, so the table can be read without a further
    // check.
    const std::size_t tableEnd = h->biSize + std::size_t{colors} * sizeof(RGBQUAD);
    if (tableEnd > size)
        return false;
    out->header = h;
    out->colors = reinterpret_cast<const RGBQUAD*>(static_cast<const BYTE*>(dib) + h->biSize);
    out->colorCount = colors;
    out->bits = static_cast<const BYTE*>(dib) + tableEnd;
    return true;
}

// A bitmap resource of this library, locked for the caller's use.
const void* bitmap_resource(WORD id, std::size_t* size)
{
    HINSTANCE module = g_ui.instance ? g_ui.instance : g_mod.moduleInstance;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* p = loaded ? LockResource(loaded) : nullptr;
    *size = p ? SizeofResource(module, found) : 0;
    return p;
}

int screen_bits(HDC dc) { return GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES); }

} // namespace

BOOL UI_CreateStartupPalette()
{
    g_displayPalette = nullptr;
    g_paletteBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kEntries * sizeof(PALETTEENTRY) + 8);
    g_logPalette = g_paletteBlock ? static_cast<LOGPALETTE*>(GlobalLock(g_paletteBlock)) : nullptr;
    if (!g_logPalette) {
        if (g_paletteBlock)
            GlobalFree(g_paletteBlock);
        g_paletteBlock = nullptr;
        return FALSE;
    }
    g_logPalette->palVersion = 0x300;
    g_logPalette->palNumEntries = kEntries;

    std::size_t size = 0;
    DibParts dib;
    const void* resource = bitmap_resource(IDB_PREVIEW_FRAME, &size);
    if (!dib_parts(resource, size, &dib)) {
        UI_ReleasePalette();
        return FALSE;
    }
    PALETTEENTRY* e = g_logPalette->palPalEntry;
    for (UINT i = 0; i < dib.colorCount; ++i) {
        e[i].peRed = dib.colors[i].rgbRed;
        e[i].peGreen = dib.colors[i].rgbGreen;
        e[i].peBlue = dib.colors[i].rgbBlue;
        // PC_RESERVED keeps other windows from matching their colours to these entries, which
        // matters because UI_SetPaletteColors changes entries while the program runs.
        e[i].peFlags = (i >= kReservedFirst && i <= kReservedLast) ? PC_RESERVED : 0;
    }
    HDC screen = GetDC(nullptr);
    if (screen && (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE)) {
        PALETTEENTRY system[kEntries];
        if (GetSystemPaletteEntries(screen, 0, kEntries, system) == kEntries) {
            // The end pointers are exclusive: entries 1 to 9 and 246 to 254 take the system's
            // colours, while 0 and 255 keep those of the bitmap. This has to happen before
            // CreatePalette, which copies the table.
            std::copy(system + 1, system + 10, e + 1);
            std::copy(system + 246, system + 255, e + 246);
        }
    }
    if (screen)
        ReleaseDC(nullptr, screen);
    g_displayPalette = CreatePalette(g_logPalette);
    if (!g_displayPalette)
        UI_ReleasePalette();
    return TRUE;
}

HPALETTE UI_DisplayPalette() { return g_displayPalette; }

// Frees only the memory of the LOGPALETTE and leaves g_displayPalette alone. The pointers are
// cleared, so calling it again does nothing.
void UI_ReleasePalette()
{
    if (g_paletteBlock) {
        GlobalUnlock(g_paletteBlock);
        GlobalFree(g_paletteBlock);
    }
    g_paletteBlock = nullptr;
    g_logPalette = nullptr;
}

void UI_ForgetPalette() { g_displayPalette = nullptr; }

// Entries that would pass index 255 are dropped. The change is made in the logical palette only
// and reaches the screen the next time a window realizes it.
void UI_SetPaletteColors(const RGBQUAD* colors, UINT first, UINT count)
{
    if (!g_displayPalette || !colors)
        return;
    for (UINT i = 0; i < count && first + i < kEntries; ++i) {
        PALETTEENTRY pe{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, PC_RESERVED};
        SetPaletteEntries(g_displayPalette, first + i, 1, &pe);
    }
}

HPALETTE UI_SetImagePalette(HDC dc, const BITMAPINFOHEADER* dib, BYTE imageType)
{
    const bool typeKnown = imageType <= UI_TYPE_RGB || imageType == UI_TYPE_TEXT;
    if (dib && typeKnown && screen_bits(dc) == 8 && dib->biSize >= sizeof(BITMAPINFOHEADER)) {
        UINT colors = dib->biClrUsed;
        if (colors == 0 && dib->biBitCount <= 8)
            colors = 1u << dib->biBitCount;
        // only the colours the DIB has: a short table is not read past its end
        const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(dib) + dib->biSize);
        // A 16-colour DIB changes entries 117 to 132; a 256-colour one lends only its first 128
        // colours, for 117 to 244. The colour table must follow the header directly in memory.
        UI_SetPaletteColors(table, kImageFirst, std::min(colors, kImageCount));
    }
    return g_displayPalette;
}

HBITMAP UI_DibToBitmap(const void* dib, std::size_t size, HPALETTE palette)
{
    DibParts parts;
    if (!dib_parts(dib, size, &parts))
        return nullptr;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return nullptr;
    HPALETTE old = nullptr;
    if (palette) {
        // The palette is selected and realized before CreateDIBitmap because the pixels are
        // converted to the colours the DC has at that moment. The caller owns the bitmap that is
        // returned.
        old = SelectPalette(screen, palette, FALSE);
        RealizePalette(screen);
    }
    HBITMAP bitmap = CreateDIBitmap(screen, parts.header, CBM_INIT, parts.bits,
                                    reinterpret_cast<const BITMAPINFO*>(parts.header), DIB_RGB_COLORS);
    if (old) // the screen's own palette back, whatever happened
        SelectPalette(screen, old, FALSE);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

HBITMAP UI_LoadBitmapRes(WORD id)
{
    std::size_t size = 0;
    const void* dib = bitmap_resource(id, &size);
    return dib ? UI_DibToBitmap(dib, size, g_displayPalette) : nullptr;
}

UINT UI_OnQueryNewPalette(HWND window, HPALETTE palette)
{
    if (!palette)
        return 0;
    HDC dc = GetDC(window);
    if (!dc)
        return 0;
    // Done once in the life of the program. Unrealizing the palette and switching the static
    // colours off and on makes the next RealizePalette map every entry afresh.
    if (g_paletteReset) {
        UnrealizeObject(palette);
        SetSystemPaletteUse(dc, SYSPAL_NOSTATIC);
        SetSystemPaletteUse(dc, SYSPAL_STATIC);
        g_paletteReset = false;
    }
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    const UINT n = RealizePalette(dc);
    SelectPalette(dc, old, TRUE);
    RealizePalette(dc);
    ReleaseDC(window, dc);
    // RealizePalette returns how many entries were mapped differently. At 0 the pixels on screen
    // are still right and no repaint is needed.
    if (n != 0)
        InvalidateRect(window, nullptr, FALSE);
    return n;
}

UINT UI_OnPaletteChanged(HWND window, HWND, HPALETTE palette)
{
    if (!palette)
        return 0;
    HDC dc = GetDC(window);
    if (!dc)
        return 0;
    // TRUE selects the palette in the background, so this window makes do with the colours
    // available and does not take entries from the active window.
    HPALETTE old = SelectPalette(dc, palette, TRUE);
    const UINT n = RealizePalette(dc);
    SelectPalette(dc, old, TRUE);
    RealizePalette(dc);
    if (n != 0)
        UpdateColors(dc);
    ReleaseDC(window, dc);
    return n;
}

// Measures a font of its own instead of asking the dialog. Multiplying before dividing by 4 and 8
// keeps the fraction: at an average width of 6, x 10 gives 60 / 4 = 15. If the font or its metrics
// cannot be had, *out is unchanged.
int UI_DlgUnitsToPixels(HWND window, POINT* out, LONG x, LONG y)
{
    HDC dc = GetDC(window);
    if (!dc)
        return 0;
    LOGFONTA lf{};
    lf.lfHeight = 16;
    lf.lfWidth = 6;
    lf.lfWeight = FW_NORMAL;
    if (HFONT font = CreateFontIndirectA(&lf)) {
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICA tm{};
        if (GetTextMetricsA(dc, &tm)) {
            out->x = x * tm.tmAveCharWidth / 4;
            out->y = y * tm.tmHeight / 8;
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
    return ReleaseDC(window, dc);
}

HGLOBAL UI_GetDisplayDib(HWND window, DWORD image)
{
    auto b = UI_Block<OPM_DIB_REQUEST>(OPM_GET_DIB, g_ui.device);
    b.head.image = image;
    HDC dc = GetDC(window);
    b.form = dc && screen_bits(dc) < 9 ? IMM_DIB_8BIT : IMM_DIB_24BIT;
    if (dc)
        ReleaseDC(window, dc);
    b.flag80 = 1;
    if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b)) {
        UI_OnError(e);
        return nullptr;
    }
    return b.dib;
}

BOOL UI_SetTextIfChanged(HWND window, int item, const char* text)
{
    // Only 64 characters are read back, so a longer text does not compare equal and is written
    // each time. For shorter texts the comparison spares the control a needless repaint.
    char current[65] = "";
    GetDlgItemTextA(window, item, current, sizeof current);
    if (std::strcmp(current, text) == 0)
        return TRUE;
    return SetDlgItemTextA(window, item, text);
}

// The list takes 64 objects; when it is full a message appears and the object is not added.
// Nothing checks for duplicates, so an object must be added only once.
void UI_AddToDeleteList(HGDIOBJ object)
{
    if (g_deleteCount >= kDeleteMax) {
        MessageBoxA(nullptr, "max delete obj", "error.", MB_OK);
        return;
    }
    g_deleteList[g_deleteCount++] = object;
}

// Call this when no control or DC uses the listed objects any more. The count goes back to 0, so
// the list can be filled again.
void UI_DeleteListedObjects()
{
    for (std::size_t i = 0; i < g_deleteCount; ++i)
        if (g_deleteList[i])
            DeleteObject(g_deleteList[i]);
    g_deleteCount = 0;
}

std::size_t UI_DeleteListCount() { return g_deleteCount; }

BOOL UI_PlaceExtraButton(HWND button, int x, int windowTop, WORD face, WORD pressed, WORD mask, WORD disabled)
{
    HBITMAP bitmaps[4] = {UI_LoadBitmapRes(face), UI_LoadBitmapRes(pressed), UI_LoadBitmapRes(mask),
                          UI_LoadBitmapRes(disabled)};
    BITMAP info{};
    if (bitmaps[0])
        GetObjectA(bitmaps[0], sizeof info, &info);
    RECT r{};
    GetWindowRect(button, &r);
    // GetWindowRect answers in screen coordinates, so windowTop is subtracted: a top of 300 with
    // windowTop 100 gives y = 180. The button takes the size of the face bitmap, which is 0 by 0
    // if that did not load.
    MoveWindow(button, x, r.top - windowTop - 20, info.bmWidth, info.bmHeight, TRUE);
    OSU_SendMessage(button, BTM_SETBITMAPS, reinterpret_cast<WPARAM>(bitmaps[0]), reinterpret_cast<LPARAM>(bitmaps[1]));
    OSU_SendMessage(button, BTM_SETMASK, reinterpret_cast<WPARAM>(bitmaps[2]), reinterpret_cast<LPARAM>(bitmaps[3]));
    OSU_SendMessage(button, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    OSU_SendMessage(button, BTM_SETSTYLE, 0, 0);
    // The button has been handed these bitmaps by message, so they are not deleted here but listed
    // for UI_DeleteListedObjects.
    for (HBITMAP b : bitmaps)
        if (b)
            UI_AddToDeleteList(b);
    return TRUE;
}

// Returns 0 without showing the box when the caption cannot be loaded; otherwise the result is
// that of MessageBoxA. A null detail becomes an empty string, and text beyond 1023 characters is
// cut.
int UI_FailureBox(HWND owner, const char* detail)
{
    char caption[160], lead[512];
    if (OSU_ERROR_WORD e = UI_GetText(292, caption)) {
        UI_OnError(e);
        return 0;
    }
    UI_GetText(293, lead);
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s", lead, detail ? detail : "");
    return MessageBoxA(owner, text, caption, MB_ICONEXCLAMATION);
}
