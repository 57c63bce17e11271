/* The dialogs' shared look: fonts, faced buttons, background, palette, help. */
#include <cstdlib>
#include <cstring>

#include "cctl.h"
#include "utl.h"
#include "z4tr_look.h"

namespace z4tr {

// Gives the dialogs their texts, fonts, faced buttons and painted background. Texts come back as
// strings, empty when they cannot be read, so callers need no error handling. A Look serves one
// dialog: the dialog sets the font, calls dress once its controls exist, offers its messages to
// message, and at WM_PAINT paints the background before the separators. The palette is fetched in
// dress ahead of the first bitmap, because loading a bitmap uses it.
std::string CommonTexts::get(DWORD number) const
{
    char buf[OSU_DLG_TEXT_MAX] = "";
    if (h_ == OSU_NO_TEXT)
        return {};
    const OSU_ERROR_WORD w = OSU_GetString(h_, number, sizeof buf, buf);
    // A truncated text still counts and is returned as far as it fits.
    if (w && OSU_GetErrorCode(w) != OSU_ERR_TEXT_TRUNCATED)
        return {};
    return buf;
}

std::string driver_string(DWORD number)
{
    char buf[OSU_DLG_TEXT_MAX] = "";
    driver_text(number, buf, sizeof buf);
    return buf;
}

bool controls_ready()
{
    WNDCLASSA wc;
    // The class may be registered for the whole process or for the program's own module, so both
    // are asked before the library is loaded.
    if (GetClassInfoA(nullptr, CCTL_CLASS_BUTTON, &wc) || GetClassInfoA(GetModuleHandleA(nullptr), CCTL_CLASS_BUTTON, &wc))
        return true;
    char dir[MAX_PATH] = "";
    if (OSU_GetProfileString(OSU_LOCATION_VALUE, dir, sizeof dir) != 0 || !dir[0])
        return false;
    std::string path = dir;
    if (path.back() == '\\')
        path.pop_back();
    /* kept for the process's life, as the front ends keep it */
    return LoadLibraryA((path + "\\VLS_CTRL.DLL").c_str()) != nullptr;
}

// atoi gives 0 for a text without a number, so an empty text, "abc" and "-3" all end in the
// fallback.
int points_of(const std::string& text, int fallback)
{
    const int v = std::atoi(text.c_str());
    return v > 0 ? v : fallback;
}

HFONT dialog_font(const CommonTexts& common, int points, int escapement, LONG weight)
{
    const std::string face = common.get(113), charset = common.get(114);
    if (face.empty() || charset.empty())
        return nullptr;
    LOGFONTA lf{};
    HDC dc = GetDC(nullptr);
    // A negative height asks for the character height rather than the cell height: 9 points at 96
    // dpi give -12.
    lf.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(nullptr, dc);
    lf.lfWeight = weight;
    lf.lfEscapement = lf.lfOrientation = escapement;
    lf.lfOutPrecision = 7;
    lf.lfCharSet = charset[0] == 'Y' ? 0x80 : 0;
    lstrcpynA(lf.lfFaceName, face.c_str(), 32);
    return CreateFontIndirectA(&lf);
}

// The palette came from the OK button and pattern_dib_ points into the module's resource, so
// neither is deleted here.
Look::~Look()
{
    for (int i = 0; i < count_; ++i)
        if (bitmaps_[i])
            DeleteObject(bitmaps_[i]);
    if (pattern_)
        DeleteObject(pattern_);
    if (font_)
        DeleteObject(font_);
}

// Loads each id once and keeps the handle for the destructor, so callers must not delete it. A
// failed load is remembered as null and also takes a slot; once 32 are used, a new id gets null.
HBITMAP Look::bitmap(WORD id)
{
    for (int i = 0; i < count_; ++i)
        if (ids_[i] == id)
            return bitmaps_[i];
    if (count_ >= 32)
        return nullptr;
    HBITMAP b = UIT_LoadBitmap(g.module, id, palette_);
    if (!b)
        b = static_cast<HBITMAP>(LoadImageA(g.module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ids_[count_] = id;
    bitmaps_[count_++] = b;
    return b;
}

namespace {

void face_button(Look& look, HWND dialog, int id, WORD up, WORD down, WORD mask, WORD disabled, const std::string& caption,
                 HFONT font)
{
    HWND b = GetDlgItem(dialog, id);
    // A dialog may lack one of the buttons; it is then passed over.
    if (!b)
        return;
    SendMessageA(b, BTM_SETBITMAPS, reinterpret_cast<WPARAM>(look.bitmap(up)), reinterpret_cast<LPARAM>(look.bitmap(down)));
    SendMessageA(b, BTM_SETMASK, reinterpret_cast<WPARAM>(look.bitmap(mask)), reinterpret_cast<LPARAM>(look.bitmap(disabled)));
    SendMessageA(b, BTM_SETSTYLE, 32, 0);
    SendMessageA(b, BTM_SETTEXTCOLOR, 0, RGB(255, 255, 255));
    SendMessageA(b, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(caption.c_str()));
    SetWindowTextA(b, caption.c_str());
    if (font)
        SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    BITMAP bm{};
    // The button takes the size of its mask bitmap, so the size in the dialog template only stays
    // when there is no mask.
    if (HBITMAP m = look.bitmap(mask); m && GetObjectA(m, sizeof bm, &bm))
        SetWindowPos(b, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void Look::dress(HWND dialog, int okId, const CommonTexts& common, int okText, int cancelText)
{
    if (HWND ok = GetDlgItem(dialog, okId))
        palette_ = reinterpret_cast<HPALETTE>(SendMessageA(ok, CCTLM_GETPALETTE, 0, 0));
    /* the pattern straight from the resource's packed bitmap */
    if (HRSRC r = FindResourceA(g.module, MAKEINTRESOURCEA(BMP_BACKGROUND), MAKEINTRESOURCEA(2)))
        if (HGLOBAL res = LoadResource(g.module, r))
            pattern_dib_ = static_cast<const BITMAPINFO*>(LockResource(res));
    face_button(*this, dialog, okId, BMP_OK_UP, BMP_OK_DOWN, BMP_OK_MASK, BMP_OK_DISABLED, common.get(okText), font_);
    face_button(*this, dialog, IDCANCEL, BMP_OK_UP, BMP_OK_DOWN, BMP_OK_MASK, BMP_OK_DISABLED, common.get(cancelText),
                font_);
    face_button(*this, dialog, IDC_HELP_BUTTON, BMP_HELP_UP, BMP_HELP_DOWN, BMP_HELP_MASK, BMP_HELP_DISABLED,
                "?", font_);
    if (font_)
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

void Look::paint_background(HWND dialog, HDC dc)
{
    /* the pattern's own colours; the palette is realised for the controls' faces */
    paint_pattern(dialog, dc);
}

void Look::paint_pattern(HWND dialog, HDC dc)
{
    RECT r;
    GetClientRect(dialog, &r);
    r.right -= 2;
    r.bottom -= 2;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (!pattern_dib_)
        return;
    /* the pattern laid tile by tile */
    const BITMAPINFOHEADER& h = pattern_dib_->bmiHeader;
    // A negative height marks a bitmap stored from the top down; the tile step needs its absolute
    // value.
    const int w = h.biWidth, ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Up to 8 bits a pixel, a colour table lies between header and pixels, and biClrUsed = 0 means
    // a full one. For 8 bits and a 40-byte header that is 256 entries of 4 bytes, so the pixels
    // start at byte 1064.
    const DWORD colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : 0;
    const BYTE* bits = reinterpret_cast<const BYTE*>(pattern_dib_) + h.biSize + colours * sizeof(RGBQUAD);
    if (w <= 0 || ht <= 0)
        return;
    // The last tiles run past the right and bottom edges and the clip cuts them off; restoring the
    // state lifts the clip again for later drawing.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    for (int y = r.top; y < r.bottom; y += ht)
        for (int x = r.left; x < r.right; x += w)
            SetDIBitsToDevice(dc, x, y, w, ht, 0, 0, 0, ht, bits, pattern_dib_, DIB_RGB_COLORS);
    RestoreDC(dc, saved);
}

void Look::separator(HWND dialog, HDC dc, int controlId)
{
    HWND c = GetDlgItem(dialog, controlId);
    if (!c)
        return;
    RECT r;
    GetWindowRect(c, &r);
    // The control only marks the place: its top edge, turned from screen into dialog coordinates,
    // gets a dark line with a light one beneath, which looks like a groove.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    HPEN dark = CreatePen(PS_SOLID, 1, RGB(0x0A, 0x0A, 0x0A)), light = CreatePen(PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
    HGDIOBJ old = SelectObject(dc, dark);
    MoveToEx(dc, r.left, r.top, nullptr);
    LineTo(dc, r.right, r.top);
    SelectObject(dc, light);
    MoveToEx(dc, r.left, r.top + 1, nullptr);
    LineTo(dc, r.right, r.top + 1);
    // A pen still selected into the device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(dark);
    DeleteObject(light);
}

bool Look::message(HWND dialog, UINT msg, WPARAM wp, LPARAM lp, INT_PTR* result)
{
    switch (msg) {
    case WM_QUERYNEWPALETTE:
        if (!palette_)
            return false;
        UIT_QuerryNewPalette(dialog, palette_);
        *result = TRUE;
        return true;
    case WM_PALETTECHANGED:
        if (!palette_)
            return false;
        *result = UIT_PaletteChanged(dialog, reinterpret_cast<HWND>(wp), palette_);
        return true;
    case WM_ERASEBKGND: /* the background is painted with the rest at WM_PAINT */
        // For this message the dialog procedure's return value only says it was handled; the
        // answer itself, 1 for erased, travels in DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1);
        *result = TRUE;
        return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        /* labels and check boxes show the background through; edit boxes keep theirs */
        char cls[16] = "";
        // Disabled and read-only edit boxes send WM_CTLCOLORSTATIC too, so the class name decides.
        // Without the test, the paper dialog's greyed side boxes would turn transparent.
        GetClassNameA(reinterpret_cast<HWND>(lp), cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") != 0 && lstrcmpiA(cls, "Button") != 0)
            return false;
        HDC dc = reinterpret_cast<HDC>(wp);
        SetBkMode(dc, TRANSPARENT);
        *result = reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
        return true;
    }
    default:
        return false;
    }
}

OSU_ERROR_WORD show_help(HWND owner, DWORD context)
{
    char dir[MAX_PATH] = "";
    if (OSU_GetProfileString(OSU_LOCATION_VALUE, dir, sizeof dir) != 0 || !dir[0])
        return fail(nullptr, FID_HELP, SSD_ERR_NO_HELP);
    std::string path = dir;
    // The separator is added below, so one already at the end is dropped to avoid doubling it.
    if (path.back() == '\\')
        path.pop_back();
    path += "\\MorvVell.hlp";
    // The result is not looked at, so the 0 returned means that help was asked for, not that it
    // opened.
    WinHelpA(owner, path.c_str(), HELP_CONTEXT, context);
    return 0;
}

} // namespace z4tr
