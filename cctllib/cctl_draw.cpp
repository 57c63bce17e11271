// Drawing routines shared by the control classes.
#include "cctl_priv.h"

#include <cstring>
#include <vector>

namespace cctl {

// A null handle, or one GetObject rejects, gives 0 by 0, so callers can measure a bitmap that was
// not set.
SIZE bitmap_size(HBITMAP bitmap)
{
    BITMAP bm{};
    if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm))
        return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

HFONT font_or_system(HFONT font)
{
    return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// The slot owns its text, allocated with LocalAlloc. A null text just frees it, which is how the
// controls clean up on WM_DESTROY. The old copy goes first, so text must not point into the slot's
// own string; if the allocation fails, the slot stays null.
void replace_text(char*& slot, const char* text)
{
    if (slot)
        LocalFree(slot);
    slot = nullptr;
    if (!text)
        return;
    const size_t n = std::strlen(text) + 1;
    if (auto* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, n))) {
        std::memcpy(copy, text, n);
        slot = copy;
    }
}

// Returns 0 on success or an error code; on failure no DC or bitmap is left behind. A successful
// surface has to be given to free_surface.
DWORD make_surface(MemSurface& s, HDC like, int width, int height)
{
    s.dc = CreateCompatibleDC(like);
    if (!s.dc)
        return CCTL_ERR_NODC;
    // Made from like, not from the new memory DC, which starts with a monochrome bitmap and would
    // yield a monochrome surface. Sizes below 1 are raised to 1.
    s.bitmap = CreateCompatibleBitmap(like, width > 0 ? width : 1, height > 0 ? height : 1);
    if (!s.bitmap) {
        DeleteDC(s.dc);
        s.dc = nullptr;
        return CCTL_ERR_NOBITMAP;
    }
    s.old = SelectObject(s.dc, s.bitmap);
    return 0;
}

void free_surface(MemSurface& s)
{
    if (s.dc) {
        // The bitmap has to leave the DC before it can be deleted. Clearing the record afterwards
        // makes a second call do nothing.
        SelectObject(s.dc, s.old);
        DeleteDC(s.dc);
    }
    if (s.bitmap)
        DeleteObject(s.bitmap);
    s = MemSurface{};
}

// Pixels equal to the destination's background colour stay transparent.
// The source bitmap is only read, so nothing of it needs restoring.
BOOL transparent_blt(HDC dc, int x, int y, HBITMAP bitmap)
{
    if (!bitmap)
        return FALSE;
    BITMAP bm{};
    if (!GetObjectA(bitmap, sizeof bm, &bm))
        return FALSE;
    POINT size{bm.bmWidth, bm.bmHeight};
    const int w = size.x, h = size.y;
    HDC src = CreateCompatibleDC(dc);
    HDC mask = CreateCompatibleDC(dc);
    HDC work = CreateCompatibleDC(dc);
    HDC face = CreateCompatibleDC(dc);
    // One bit per pixel, which is what makes the copy from the face turn into a comparison with
    // the background colour.
    HBITMAP maskBm = CreateBitmap(w, h, 1, 1, nullptr);
    HBITMAP workBm = CreateCompatibleBitmap(dc, w, h);
    HBITMAP faceBm = CreateCompatibleBitmap(dc, w, h);
    BOOL ok = FALSE;
    if (src && mask && work && face && maskBm && workBm && faceBm) {
        HGDIOBJ o1 = SelectObject(src, bitmap);
        HGDIOBJ o2 = SelectObject(mask, maskBm);
        HGDIOBJ o3 = SelectObject(work, workBm);
        HGDIOBJ o4 = SelectObject(face, faceBm);
        SetMapMode(src, GetMapMode(dc));
        // Mask: 1 where the face shows the background colour.
        SetBkColor(src, GetBkColor(dc));
        // Copying colour to monochrome writes 1 where the source pixel equals the source DC's
        // background colour and 0 elsewhere. The key is therefore the background colour the caller
        // left in dc, white in a fresh DC.
        BitBlt(mask, 0, 0, w, h, src, 0, 0, SRCCOPY);
        // Monochrome to colour maps 0 to the text colour and 1 to the background.
        SetBkColor(work, RGB(255, 255, 255));
        SetTextColor(work, RGB(0, 0, 0));
        SetBkColor(face, RGB(255, 255, 255));
        SetTextColor(face, RGB(0, 0, 0));
        BitBlt(work, 0, 0, w, h, dc, x, y, SRCCOPY);
        // Expanded to colour, the mask is white at transparent pixels and black at opaque ones.
        // Transparent: work keeps the destination, face becomes 0, and the OR gives the
        // destination. Opaque: work becomes 0, face keeps the source, and the OR gives the source.
        BitBlt(work, 0, 0, w, h, mask, 0, 0, SRCAND);
        BitBlt(face, 0, 0, w, h, src, 0, 0, SRCCOPY);
        BitBlt(face, 0, 0, w, h, mask, 0, 0, 0x00220326);   // face AND NOT mask
        BitBlt(work, 0, 0, w, h, face, 0, 0, SRCPAINT);
        // The picture is put together off screen and copied in one step, so no half-masked state
        // appears.
        ok = BitBlt(dc, x, y, w, h, work, 0, 0, SRCCOPY);
        // The bitmaps must be deselected before the cleanup below, because GDI will not delete a
        // bitmap that is still selected. The cleanup also runs when a creation failed, hence its
        // null tests.
        SelectObject(src, o1);
        SelectObject(mask, o2);
        SelectObject(work, o3);
        SelectObject(face, o4);
    }
    for (HBITMAP b : {maskBm, workBm, faceBm})
        if (b)
            DeleteObject(b);
    for (HDC d : {src, mask, work, face})
        if (d)
            DeleteDC(d);
    return ok;
}

BOOL draw_bevel(HDC dc, const RECT& r, int width, int style)
{
    if (width == 0)
        return FALSE;
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    HBRUSH grey = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    // Style 1 looks sunken, with grey on the top and left edges; any other style looks raised.
    HBRUSH topLeft = style == 1 ? grey : white;
    HBRUSH bottomRight = style == 1 ? white : grey;
    const int l = r.left, t = r.top, rr = r.right, b = r.bottom, d = width;
    // At width 1 the top strip ends one pixel short on the right and the left strip one short at
    // the bottom, leaving those corners to the other edges' colour.
    const int shortBy = width == 1 ? 1 : 0;
    // Each edge is a trapezoid with slanted ends, so the two colours meet on the diagonal. For a
    // 10 by 10 rectangle at width 2, the top runs (0,0), (10,0), (8,2), (2,2).
    const POINT top[4] = {{l, t}, {rr - shortBy, t}, {rr - d, t + d}, {l + d, t + d}};
    const POINT right[4] = {{rr, t}, {rr, b}, {rr - d, b - d}, {rr - d, t + d}};
    const POINT bottom[4] = {{l, b}, {rr, b}, {rr - d, b - d}, {l + d, b - d}};
    const POINT left[4] = {{l, t}, {l + d, t + d}, {l + d, b - d}, {l, b - shortBy}};
    // Without a pen the polygons have no outline, which would otherwise widen the edges in the
    // pen's colour.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, topLeft);
    Polygon(dc, top, 4);
    SelectObject(dc, bottomRight);
    Polygon(dc, right, 4);
    Polygon(dc, bottom, 4);
    SelectObject(dc, topLeft);
    Polygon(dc, left, 4);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    return TRUE;
}

void draw_label(HDC dc, RECT rect, const char* text, int length, COLORREF colour)
{
    // Rounds the left edge up to an even x: 3 becomes 4, 4 stays. rect is a copy, so the caller's
    // rectangle does not change.
    rect.left = (rect.left + 1) & ~1;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, colour);
    // A length of -1 means the text ends at its null. DT_NOPREFIX shows an ampersand as it is
    // instead of underlining the next letter.
    DrawTextA(dc, text, length, &rect, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

// The active shape is made of the pixels whose value equals that of the mask's centre pixel, so
// the centre has to lie inside the shape. A missing or unreadable mask counts as a hit everywhere,
// leaving the control usable.
bool hit_test_bitmap(HBITMAP mask, int x, int y)
{
    BITMAP bm{};
    if (!mask || !GetObjectA(mask, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return true;
    const int bpp = bm.bmBitsPixel * bm.bmPlanes;
    const int stride = bm.bmWidthBytes;   // device-dependent rows pad to words
    std::vector<BYTE> bits;
    try {
        bits.resize(static_cast<size_t>(stride) * bm.bmHeight);
    } catch (...) {
        return true;
    }
    if (!GetBitmapBits(mask, static_cast<LONG>(bits.size()), bits.data()))
        return true;
    auto pixel = [&](int px, int py) -> DWORD {
        // Points outside read as 0, the same as a black or index 0 pixel. Callers that may pass
        // such points need their own bounds check.
        if (px < 0 || py < 0 || px >= bm.bmWidth || py >= bm.bmHeight)
            return 0;
        const BYTE* row = bits.data() + static_cast<size_t>(py) * stride;
        switch (bpp) {
        // The leftmost pixel sits in the highest bit: px = 10 reads byte 1 shifted right by 5.
        // With 4 bits per pixel, even columns use the high nibble.
        case 1: return (row[px / 8] >> (7 - px % 8)) & 1;
        case 4: return (row[px / 2] >> (px % 2 ? 0 : 4)) & 0xF;
        case 8: return row[px];
        case 16: return row[px * 2] | row[px * 2 + 1] << 8;
        case 24: return row[px * 3] | row[px * 3 + 1] << 8 | row[px * 3 + 2] << 16;
        // The fourth byte is left out, so pixels that differ only there still match.
        case 32: return row[px * 4] | row[px * 4 + 1] << 8 | row[px * 4 + 2] << 16;
        default: return 0;
        }
    };
    return pixel(x, y) == pixel(bm.bmWidth / 2, bm.bmHeight / 2);
}

LRESULT palette_query(HWND w)
{
    if (g_palette) {
        HDC dc = GetDC(w);
        // FALSE asks for the palette as a foreground one. The old palette goes back as a
        // background one, so restoring it does not compete for system colours.
        HPALETTE old = SelectPalette(dc, g_palette, FALSE);
        if (RealizePalette(dc) != GDI_ERROR)
            InvalidateRect(w, nullptr, TRUE);
        SelectPalette(dc, old, TRUE);
        RealizePalette(dc);
        ReleaseDC(w, dc);
    }
    return 1;
}

LRESULT palette_changed(HWND w, WPARAM wp)
{
    // wParam names the window that caused the change. Realizing the palette again in that window
    // would raise the message anew and could loop.
    if (reinterpret_cast<HWND>(wp) == w)
        return 1;
    return palette_query(w);
}

void draw_face_label(HWND w, HDC dc, HBITMAP face, HFONT font, const char* text, COLORREF colour, int left,
                     bool shifted)
{
    transparent_blt(dc, 0, 0, face);
    if (!text || !*text)
        return;
    RECT client{};
    GetClientRect(w, &client);
    HGDIOBJ old = SelectObject(dc, font_or_system(font));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    RECT r{left, (client.bottom - tm.tmHeight) / 2, client.right, client.bottom};
    // A pressed button moves its label one pixel right and down; the face stays at (0, 0).
    if (shifted)
        OffsetRect(&r, 1, 1);
    draw_label(dc, r, text, -1, colour);
    SelectObject(dc, old);
}

} // namespace cctl
