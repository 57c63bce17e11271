/* The copier's main window: set-up, layout, labels, edits, painting, close
 * and freeing. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cctl.h"
#include "cpy.h"
#include "cpy_geometry.h"
#include "osu.h"
#include "osu_system.h"
#include "ssd_protocol.h"
#include "utl.h"

// Builds, paints and takes down the copier's dialog. CPY_MainDlgProc receives the messages;
// on_init allocates the state, hangs it on the window and runs the set-up in order: fonts,
// session, background and palette, controls, then labels. Later steps use what earlier ones left
// in the state, such as the palette for the button faces and the layout points for placing
// controls. An error on the way is reported, and destroy_now releases whatever exists so far.
// Closing saves the settings and goes through the same destroy_now.
extern HWND g_cpyMainWindow;

namespace {

/* ---- fonts ---- */
HFONT make_font(HDC dc, const char* face, BYTE charset, int points, int height = 0, int width = 0)
{
    LOGFONTA lf{};
    // A given height is used as it stands; otherwise points become pixels, so 9 points at 96 dots
    // per inch give -MulDiv(9, 96, 72) = -12. The minus sign asks for character height without the
    // internal leading.
    lf.lfHeight = height ? height : -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfWidth = width;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = charset;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
    return CreateFontIndirectA(&lf);
}

struct FontTexts {
    char face[OSU_FONT_TEXT_MAX];
    BYTE charset;
};

FontTexts font_texts(OSU_TEXT_HANDLE text)
{
    FontTexts f{};
    char cs[OSU_FONT_TEXT_MAX] = "";
    // A failed read and an empty text both lead to Arial, so the face is never empty.
    if (OSU_GetString(text, CPY_TXT_FONT_FACE, sizeof f.face, f.face) || !f.face[0])
        std::snprintf(f.face, sizeof f.face, "Arial");
    OSU_GetString(text, CPY_TXT_FONT_CHARSET, sizeof cs, cs);
    // A first letter Y selects the Japanese character set; a missing text leaves cs empty and
    // gives the default one.
    f.charset = cs[0] == 'Y' ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
    return f;
}

// Reads a point size from the text file. A missing text, one that atoi turns into 0, or a size
// outside 1 to 71 gives the fallback, so "12" is used but "72" is not.
int text_points(OSU_TEXT_HANDLE text, int number, int fallback)
{
    char buf[16] = "";
    if (OSU_GetString(text, static_cast<DWORD>(number), sizeof buf, buf) || !buf[0])
        return fallback;
    const int v = std::atoi(buf);
    return v > 0 && v < 72 ? v : fallback;
}

bool make_fonts(CPY_STATE* s)
{
    HDC dc = GetDC(s->window);
    SetMapMode(dc, MM_TEXT);
    const FontTexts f = font_texts(s->text);
    s->labelFont = make_font(dc, f.face, f.charset, text_points(s->text, CPY_TXT_LABEL_SIZE, 9));
    s->secondFont = make_font(dc, f.face, f.charset, text_points(s->text, CPY_TXT_SECOND_SIZE, 8));
    s->layoutFont = make_font(dc, f.face, f.charset, 0, 16, 6);
    s->copiesFont = make_font(dc, f.face, f.charset, text_points(s->text, CPY_TXT_COPIES_SIZE, 16));
    ReleaseDC(s->window, dc);
    // secondFont is left out of the test: the code that draws or measures with it falls back to
    // DEFAULT_GUI_FONT.
    return s->labelFont && s->layoutFont && s->copiesFont;
}

/* ---- the background bitmap and its palette ---- */
const BITMAPINFOHEADER* lock_bitmap_resource(HINSTANCE instance, int id, HGLOBAL* resource)
{
    // The handle is stored through resource even when a later check fails, so CPY_FreeWindow can
    // still release it. The returned header points into the resource and is not freed by itself.
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
    *resource = found ? LoadResource(instance, found) : nullptr;
    if (!*resource)
        return nullptr;
    const auto* h = static_cast<const BITMAPINFOHEADER*>(LockResource(*resource));
    if (!h || SizeofResource(instance, found) < sizeof(BITMAPINFOHEADER) || h->biSize < sizeof(BITMAPINFOHEADER))
        return nullptr;
    return h;
}

// Number of entries in the colour table, which also decides where the pixels start. With biClrUsed
// 0, a depth of 4 bits gives 16 and 8 bits give 256, while 24 bits give 0, meaning no table.
DWORD colours_of(const BITMAPINFOHEADER* h)
{
    if (h->biClrUsed)
        return h->biClrUsed > 256 ? 256 : h->biClrUsed;
    return h->biBitCount <= 8 ? (1u << h->biBitCount) : 0;
}

HPALETTE palette_of(const BITMAPINFOHEADER* h)
{
    const DWORD n = colours_of(h);
    // A bitmap without a colour table has no palette to offer; load_background treats the null as
    // an error, so the background needs a table.
    if (n == 0)
        return nullptr;
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(h) + h->biSize);
    // Laid out like LOGPALETTE, whose own declaration has room for a single entry; 256 is the cap
    // set by colours_of.
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } lp{};
    lp.version = 0x300;
    lp.count = static_cast<WORD>(n);
    // Copied by name because RGBQUAD stores blue first and PALETTEENTRY red first.
    for (DWORD i = 0; i < n; ++i)
        lp.entries[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    HPALETTE p = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
    if (!p)
        CPY_ShowError();
    return p;
}

HBITMAP device_bitmap(HWND window, const BITMAPINFOHEADER* h, HPALETTE palette)
{
    HDC dc = GetDC(window);
    // The palette must be selected and realized before CreateDIBitmap, which matches the pixels to
    // the colours of this context.
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    // The pixels follow the header and the colour table: with a 40-byte header and 256 colours
    // they begin at 40 + 256 * 4 = 1,064.
    const BYTE* bits = reinterpret_cast<const BYTE*>(h) + h->biSize + colours_of(h) * sizeof(RGBQUAD);
    HBITMAP b = CreateDIBitmap(dc, h, CBM_INIT, bits, reinterpret_cast<const BITMAPINFO*>(h), DIB_RGB_COLORS);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    return b;
}

/* 0, or the error word of a bitmap that could not be made */
OSU_ERROR_WORD load_background(CPY_STATE* s)
{
    const BITMAPINFOHEADER* back = lock_bitmap_resource(s->instance, IDB_CPY_BACKGROUND, &s->backgroundResource);
    const BITMAPINFOHEADER* labels = lock_bitmap_resource(s->instance, IDB_CPY_LABELS, &s->labelResource);
    if (!back || !labels) {
        CPY_ShowError();
        return cpy_error(CPY_FID_BITMAP, CPY_ERR_BITMAP, 0);
    }
    // The palette comes from the background alone, and the label bitmap and the control faces are
    // made with the same one.
    s->palette = palette_of(back);
    if (!s->palette)
        return cpy_error(CPY_FID_BITMAP, CPY_ERR_BITMAP, 1);
    s->background = device_bitmap(s->window, back, s->palette);
    s->labels = device_bitmap(s->window, labels, s->palette);
    if (!s->background || !s->labels)
        return cpy_error(CPY_FID_BITMAP, CPY_ERR_BITMAP, 2);
    return 0;
}

// Gives 0 by 0 for a null or unreadable bitmap, so callers check their handles before using the
// size.
SIZE bitmap_size(HBITMAP b)
{
    BITMAP bm{};
    if (!b || !GetObjectA(b, sizeof bm, &bm))
        return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

/* ---- static labels drawn over the background ---- */
enum class LabelKind { GroupCentred, White, Black };

// Belongs to one label window. make_label allocates it and hangs it on the window as a property,
// and label_proc deletes it at WM_DESTROY.
struct Label {
    WNDPROC old;
    LabelKind kind;
    char text[CPY_TEXT_SIZE];
    UINT format;
};

constexpr char kLabelProp[] = "VLS_CPY_LABEL";

// Takes over painting and text of a static control. The Label is found through the window
// property, and the background, palette and font come from the parent's state. Messages not
// finished here go on to the control's former procedure.
LRESULT CALLBACK label_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    auto* l = static_cast<Label*>(GetPropA(w, kLabelProp));
    if (!l)
        return DefWindowProcA(w, m, wp, lp);
    CPY_STATE* s = cpy_state_of(GetParent(w));
    switch (m) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        if (s && s->background) {
            RECT r;
            GetClientRect(w, &r);
            HPALETTE old = SelectPalette(dc, s->palette, FALSE);
            RealizePalette(dc);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ oldBitmap = SelectObject(mem, s->background);
            // The patch is taken from a fixed point of the background and not from under the
            // label, so the bitmap must have a matching area there, at least as large as the
            // label, for the text to blend in.
            const POINT from = l->kind == LabelKind::Black ? POINT{0, 206} : POINT{30, 30};
            BitBlt(dc, 0, 0, r.right, r.bottom, mem, from.x, from.y, SRCCOPY);
            SelectObject(mem, oldBitmap);
            DeleteDC(mem);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, l->kind == LabelKind::Black ? RGB(0, 0, 0) : RGB(255, 255, 255));
            HGDIOBJ oldFont = SelectObject(dc, s->secondFont ? s->secondFont : GetStockObject(DEFAULT_GUI_FONT));
            DrawTextA(dc, l->text, -1, &r, l->format | DT_WORDBREAK);
            SelectObject(dc, oldFont);
            SelectPalette(dc, old, FALSE);
        }
        EndPaint(w, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Answering 1 without erasing avoids flicker, as WM_PAINT covers the whole client area
        // with the background patch.
        return 1;
    case WM_SETTEXT: {
        const auto* t = reinterpret_cast<const char*>(lp);
        // Keeps its own copy for painting, cut to CPY_TEXT_SIZE. The break then lets the former
        // procedure store the text too, so that reading the window text still works.
        std::snprintf(l->text, sizeof l->text, "%s", t ? t : "");
        InvalidateRect(w, nullptr, FALSE);
        break;
    }
    case WM_QUERYNEWPALETTE:
        if (s && s->palette) {
            HDC dc = GetDC(w);
            HPALETTE old = SelectPalette(dc, s->palette, FALSE);
            RealizePalette(dc);
            SelectPalette(dc, old, FALSE);
            ReleaseDC(w, dc);
            InvalidateRect(w, nullptr, FALSE);
        }
        return 1;
    case WM_DESTROY: {
        // The former procedure is saved before l is deleted, since the last call below needs it.
        // With the procedure put back and the property gone, later messages of this window can't
        // reach the freed Label.
        const WNDPROC old = l->old;
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        RemovePropA(w, kLabelProp);
        delete l;
        return CallWindowProcA(old, w, m, wp, lp);
    }
    default:
        break;
    }
    return CallWindowProcA(l->old, w, m, wp, lp);
}

// Turns the static control with this id into a painted label; an id the dialog lacks is passed
// over. Call it once for a control, because a second call would record label_proc as its own
// former procedure and recurse.
void make_label(CPY_STATE* s, int id, LabelKind kind, const char* text)
{
    HWND w = GetDlgItem(s->window, id);
    if (!w)
        return;
    auto* l = new Label{};
    l->kind = kind;
    l->format = kind == LabelKind::GroupCentred ? DT_CENTER : DT_LEFT;
    std::snprintf(l->text, sizeof l->text, "%s", text);
    // The property goes in before the procedure is swapped, or label_proc would find no Label. The
    // text is set last, when l->old is filled in and WM_SETTEXT can be passed on.
    SetPropA(w, kLabelProp, l);
    l->old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(label_proc)));
    SetWindowTextA(w, text);
}

/* ---- edits that take only digits (and "-" for the brightness) ---- */
constexpr char kEditProp[] = "VLS_CPY_EDIT";

// Drops unwanted characters by returning before the edit control sees WM_CHAR. Backspace arrives
// as a character as well, so it has to be let through by name. The property holds the former
// procedure itself, so nothing needs freeing.
LRESULT CALLBACK edit_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    const auto old = reinterpret_cast<WNDPROC>(GetPropA(w, kEditProp));
    if (!old)
        return DefWindowProcA(w, m, wp, lp);
    if (m == WM_CHAR) {
        const bool brightness = GetDlgCtrlID(w) == IDC_CPY_BRIGHTNESS;
        const bool ok = (wp >= '0' && wp <= '9') || wp == VK_BACK || (brightness && wp == '-');
        if (!ok)
            return 0;
    }
    if (m == WM_DESTROY) {
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        RemovePropA(w, kEditProp);
        return CallWindowProcA(old, w, m, wp, lp);
    }
    return CallWindowProcA(old, w, m, wp, lp);
}

// Stores the present procedure before replacing it, because edit_proc needs it from its first
// message on. Like make_label, this must run once for a control, or edit_proc would call itself.
void filter_edit(HWND w)
{
    SetPropA(w, kEditProp, reinterpret_cast<HANDLE>(GetWindowLongPtrA(w, GWLP_WNDPROC)));
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_proc));
}

/* ---- control faces ---- */
/* each face is loaded once and shared by the controls that show it */
HBITMAP face(CPY_STATE* s, int id)
{
    // Runs parallel to s->controlBitmaps, and its entries count only below s->bitmapCount. When
    // CPY_FreeWindow sets that count to 0, the ids left here are ignored.
    static WORD loadedIds[CPY_BITMAP_MAX];
    for (WORD i = 0; i < s->bitmapCount; ++i)
        if (loadedIds[i] == id)
            return s->controlBitmaps[i];
    if (s->bitmapCount >= CPY_BITMAP_MAX)
        return nullptr;
    HBITMAP b = UIT_LoadBitmap(s->instance, static_cast<WORD>(id), s->palette);
    // A failed load is not remembered, so the next request for the same id tries again. The cached
    // bitmaps belong to the state, and controls must not delete them.
    if (b) {
        loadedIds[s->bitmapCount] = static_cast<WORD>(id);
        s->controlBitmaps[s->bitmapCount++] = b;
    }
    return b;
}

POINT place_of(const CPY_STATE* s, int id)
{
    const int i = cpy_layout_index(id);
    // An id without a layout entry lands at the top left corner. The points are there only after
    // build_layout has run.
    return i >= 0 ? s->layout[i] : POINT{0, 0};
}

void put(CPY_STATE* s, int id, int width, int height)
{
    const POINT p = place_of(s, id);
    SetWindowPos(GetDlgItem(s->window, id), nullptr, p.x, p.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives a push button its four faces, which must have consecutive ids from faces on: normal,
// pressed, mask, disabled. The button takes the size of its mask. A null label leaves the text
// unset, as for the buttons whose picture says enough.
bool setup_push(CPY_STATE* s, int id, int faces, const char* label, WORD style, COLORREF colour = 0)
{
    HWND b = GetDlgItem(s->window, id);
    HBITMAP normal = face(s, faces), pressed = face(s, faces + 1), mask = face(s, faces + 2),
            disabled = face(s, faces + 3);
    if (!b || !normal || !pressed || !mask || !disabled)
        return false;
    SendMessageA(b, BTM_SETBITMAPS, reinterpret_cast<WPARAM>(normal), reinterpret_cast<LPARAM>(pressed));
    SendMessageA(b, BTM_SETMASK, reinterpret_cast<WPARAM>(mask), reinterpret_cast<LPARAM>(disabled));
    if (label)
        SendMessageA(b, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(label));
    SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(s->labelFont), 0);
    SendMessageA(b, BTM_SETSTYLE, style, static_cast<LPARAM>(colour));
    const SIZE size = bitmap_size(mask);
    put(s, id, size.cx, size.cy);
    return true;
}

constexpr int kModeButtons[] = {IDC_CPY_MODE_TEXT, IDC_CPY_MODE_HIGHCOLOR, IDC_CPY_MODE_COLOR, IDC_CPY_MODE_GRAY,
                                IDC_CPY_MODE_BW};
constexpr int kModeLabels[] = {IDC_CPY_LABEL_TEXT, IDC_CPY_LABEL_HIGHCOLOR, IDC_CPY_LABEL_COLOR, IDC_CPY_LABEL_GRAY,
                               IDC_CPY_LABEL_BW};

// Gives all five mode buttons the same five faces and links them into a ring. One missing button
// or face fails the whole step.
bool setup_modes(CPY_STATE* s)
{
    HBITMAP checked = face(s, IDB_CPY_MODE), unchecked = face(s, IDB_CPY_MODE + 1), mask = face(s, IDB_CPY_MODE + 2),
            offUnchecked = face(s, IDB_CPY_MODE + 3), offChecked = face(s, IDB_CPY_MODE + 4);
    if (!checked || !unchecked || !mask || !offUnchecked || !offChecked)
        return false;
    const SIZE size = bitmap_size(mask);
    for (size_t i = 0; i < std::size(kModeButtons); ++i) {
        HWND b = GetDlgItem(s->window, kModeButtons[i]);
        if (!b)
            return false;
        SendMessageA(b, RBM_SETBITMAPS, reinterpret_cast<WPARAM>(checked), reinterpret_cast<LPARAM>(unchecked));
        SendMessageA(b, RBM_SETMASK, reinterpret_cast<WPARAM>(mask), reinterpret_cast<LPARAM>(checked));
        SendMessageA(b, RBM_SETDISABLEDBITMAPS, reinterpret_cast<WPARAM>(offUnchecked),
                     reinterpret_cast<LPARAM>(offChecked));
        SendMessageA(b, RBM_SETDISABLED, reinterpret_cast<WPARAM>(offUnchecked), 0); /* takes the mask's size */
        // The remainder closes the ring: after index 4 comes 5 % 5 = 0, so the last button points
        // back to the first.
        HWND next = GetDlgItem(s->window, kModeButtons[(i + 1) % std::size(kModeButtons)]);
        SendMessageA(b, RBM_SETNEXT, 0, reinterpret_cast<LPARAM>(next));
        put(s, kModeButtons[i], size.cx, size.cy);
    }
    return true;
}

bool setup_slider(CPY_STATE* s)
{
    HBITMAP back = face(s, IDB_CPY_SLIDER_BACK), backOff = face(s, IDB_CPY_SLIDER_BACK_OFF),
            thumb = face(s, IDB_CPY_THUMB), thumbOff = face(s, IDB_CPY_THUMB_OFF);
    if (!back || !backOff || !thumb || !thumbOff)
        return false;
    /* the slider keeps the size it was created with: make it at the track's size */
    const SIZE size = bitmap_size(back);
    const POINT p = place_of(s, IDC_CPY_SLIDER);
    // The dialog's own slider is removed first, so the new one is the only control with this id
    // and GetDlgItem finds it.
    if (HWND old = GetDlgItem(s->window, IDC_CPY_SLIDER))
        DestroyWindow(old);
    HWND slider = CreateWindowExA(0, CCTL_CLASS_SLIDER, "", WS_CHILD | WS_VISIBLE, p.x, p.y, size.cx, size.cy,
                                  s->window, reinterpret_cast<HMENU>(IDC_CPY_SLIDER), s->instance, nullptr);
    if (!slider)
        return false;
    SendMessageA(slider, SLM_SETBKGROUND, reinterpret_cast<WPARAM>(back), reinterpret_cast<LPARAM>(backOff));
    SendMessageA(slider, SLM_SETTHUMB, reinterpret_cast<WPARAM>(thumb), reinterpret_cast<LPARAM>(thumbOff));
    // The track runs from 0 to 100, and the thumb starts in the middle at 50.
    SendMessageA(slider, SLM_SETRANGE, 0, MAKELONG(0, 100));
    SendMessageA(slider, SLM_SETPOS, 50, 0);
    return true;
}

bool setup_spin(CPY_STATE* s)
{
    HWND spin = GetDlgItem(s->window, IDC_CPY_ZOOM);
    HBITMAP upPressed = face(s, IDB_CPY_SPIN), downPressed = face(s, IDB_CPY_SPIN + 1),
            reference = face(s, IDB_CPY_SPIN + 2), normal = face(s, IDB_CPY_SPIN + 3),
            disabled = face(s, IDB_CPY_SPIN + 4);
    if (!spin || !upPressed || !downPressed || !reference || !normal || !disabled)
        return false;
    // The width is fixed at 100, while the height follows the reference bitmap.
    put(s, IDC_CPY_ZOOM, 100, bitmap_size(reference).cy);
    SendMessageA(spin, WM_SETFONT, reinterpret_cast<WPARAM>(s->labelFont), 0);
    SendMessageA(spin, SPM_SETUPBITMAPS, reinterpret_cast<WPARAM>(upPressed), reinterpret_cast<LPARAM>(downPressed));
    SendMessageA(spin, SPM_SETDOWNBITMAPS, reinterpret_cast<WPARAM>(reference), reinterpret_cast<LPARAM>(normal));
    SendMessageA(spin, SPM_SETSTEPRANGE, 1, MAKELONG(1, 250));
    SendMessageA(spin, SPM_SETUNIT, 0, reinterpret_cast<LPARAM>("%"));
    SendMessageA(spin, SPM_SETORIENTATION, 1, reinterpret_cast<LPARAM>(disabled));
    // Shows s->zoom, which init_window must have set before this call.
    SendMessageA(spin, SPM_SETVALUE, s->zoom, 0);
    return true;
}

// Prepares the printer list and its arrow button. It has to run before cpy_setup_printers in
// init_window, so that the list control is ready by then.
bool setup_printer_list(CPY_STATE* s)
{
    HWND list = GetDlgItem(s->window, IDC_CPY_PRINTERS);
    HBITMAP normal = face(s, IDB_CPY_ARROW), pressed = face(s, IDB_CPY_ARROW + 1), mask = face(s, IDB_CPY_ARROW + 2),
            disabled = face(s, IDB_CPY_ARROW + 3);
    if (!list || !normal || !pressed || !mask || !disabled)
        return false;
    put(s, IDC_CPY_PRINTERS, 180, bitmap_size(normal).cy);
    SendMessageA(list, CXM_SETARROWBITMAPS, reinterpret_cast<WPARAM>(normal), reinterpret_cast<LPARAM>(pressed));
    SendMessageA(list, CXM_SETARROWMASK, reinterpret_cast<WPARAM>(mask), reinterpret_cast<LPARAM>(disabled));
    // The combo is asked for after CXM_CREATE, and a null answer counts as failure. The width and
    // font below go to that combo and not to the control around it.
    SendMessageA(list, CXM_CREATE, 0, 0);
    HWND combo = reinterpret_cast<HWND>(SendMessageA(list, CXM_GETCOMBO, 0, 0));
    if (!combo)
        return false;
    SendMessageA(combo, CB_SETDROPPEDWIDTH, 200, 0);
    SendMessageA(combo, WM_SETFONT, reinterpret_cast<WPARAM>(s->labelFont), 0);
    return true;
}

bool setup_gauge(CPY_STATE* s)
{
    HWND g = GetDlgItem(s->window, IDC_CPY_GAUGE);
    if (!g)
        return false;
    put(s, IDC_CPY_GAUGE, 160, 20);
    SendMessageA(g, GAM_SETDIRECTION, 0, 0);
    SendMessageA(g, GAM_SETRANGE, 100, 0);
    SendMessageA(g, GAM_SETBEVEL, 1, 0);
    SendMessageA(g, GAM_SETBKCOLOR, 0, RGB(0, 0, 0));
    SendMessageA(g, GAM_SETBARCOLOR, 0, RGB(50, 255, 50));
    // The gauge starts hidden, since no job is running while the window is built.
    ShowWindow(g, SW_HIDE);
    return true;
}

bool setup_buttons(CPY_STATE* s)
{
    // The chain stops at the first button that fails, and ok then keeps the digit loop from
    // starting. The three labelled buttons share one set of faces, loaded once by face.
    bool ok = setup_push(s, IDC_CPY_PRINTER_SETUP, IDB_CPY_PUSH, cpy_text(s, CPY_TXT_SETUP), 32) &&
              setup_push(s, IDC_CPY_SCANNER, IDB_CPY_PUSH, cpy_text(s, CPY_TXT_SETUP), 32) &&
              setup_push(s, IDC_CPY_RESET, IDB_CPY_PUSH, cpy_text(s, CPY_TXT_RESET), 32) &&
              setup_push(s, IDC_CPY_STOP, IDB_CPY_STOP, nullptr, 128) &&
              setup_push(s, IDC_CPY_COPY, IDB_CPY_COPY, nullptr, 128, RGB(0x80, 0x80, 0x80)) &&
              setup_push(s, IDC_CPY_HELP, IDB_CPY_HELP, nullptr, 128);
    static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int d = 0; ok && d < 10; ++d)
        ok = setup_push(s, IDC_CPY_KEY0 + d, IDB_CPY_KEY, kDigits[d], 0);
    return ok;
}

void setup_labels(CPY_STATE* s)
{
    make_label(s, IDC_CPY_GROUP, LabelKind::GroupCentred, cpy_text(s, CPY_TXT_GROUP));
    put(s, IDC_CPY_GROUP, 240, 18);
    const int modeTexts[] = {CPY_TXT_TEXT_MODE, CPY_TXT_HIGHCOLOR, CPY_TXT_COLOR, CPY_TXT_GRAY, CPY_TXT_BW};
    for (size_t i = 0; i < std::size(kModeLabels); ++i) {
        make_label(s, kModeLabels[i], LabelKind::White, cpy_text(s, modeTexts[i]));
        put(s, kModeLabels[i], 44, 30);
    }
    make_label(s, IDC_CPY_LABEL_PRINTER, LabelKind::Black, cpy_text(s, CPY_TXT_PRINTER));
    put(s, IDC_CPY_LABEL_PRINTER, 110, 16);
    make_label(s, IDC_CPY_LABEL_SCANNER, LabelKind::Black, cpy_text(s, CPY_TXT_SCANNER));
    put(s, IDC_CPY_LABEL_SCANNER, 110, 16);
    /* status texts: each as wide as its text */
    HDC dc = GetDC(s->window);
    // The same font label_proc paints with, fallback included; with another one the measured
    // widths would not fit the text.
    HGDIOBJ old = SelectObject(dc, s->secondFont ? s->secondFont : GetStockObject(DEFAULT_GUI_FONT));
    const struct {
        int id, text;
    } status[] = {{IDC_CPY_STATUS_SCANNING, CPY_TXT_SCANNING},
                  {IDC_CPY_STATUS_PRESS, CPY_TXT_PRESS_COPY},
                  {IDC_CPY_STATUS_PAPER, CPY_TXT_SET_PAPER}};
    const POINT at = place_of(s, IDC_CPY_STATUS_SCANNING);
    const POINT gauge = place_of(s, IDC_CPY_GAUGE);
    for (const auto& st : status) {
        const char* t = cpy_text(s, st.text);
        SIZE size{};
        GetTextExtentPoint32A(dc, t, static_cast<int>(std::strlen(t)), &size);
        make_label(s, st.id, LabelKind::Black, t);
        const int width = size.cx + 2;
        // The scanning text ends 4 pixels left of the gauge: with the gauge at x = 200 and a text
        // 60 wide, the width is 62 and x is 134. The other two share one place, taken from the
        // layout entry of the scanning text.
        const POINT p = st.id == IDC_CPY_STATUS_SCANNING ? POINT{gauge.x - width - 4, gauge.y} : at;
        SetWindowPos(GetDlgItem(s->window, st.id), nullptr, p.x, p.y, width, 18, SWP_NOZORDER | SWP_NOACTIVATE);
        // At the start the invitation to press the copy button is the one text shown.
        ShowWindow(GetDlgItem(s->window, st.id), st.id == IDC_CPY_STATUS_PRESS ? SW_SHOW : SW_HIDE);
    }
    SelectObject(dc, old);
    ReleaseDC(s->window, dc);
}

// Measures a 16 by 6 font and uses its average width and height to turn the layout table into
// pixel positions in s->layout. place_of reads these, so this runs before any control is placed.
OSU_ERROR_WORD build_layout(CPY_STATE* s)
{
    HDC dc = GetDC(s->window);
    const FontTexts f = font_texts(s->text);
    HFONT font = make_font(dc, f.face, f.charset, 0, 16, 6);
    if (!font) {
        ReleaseDC(s->window, dc);
        return cpy_error(CPY_FID_LAYOUT, CPY_ERR_LAYOUT_FONT);
    }
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    const BOOL got = GetTextMetricsA(dc, &tm);
    // A font may not be deleted while selected, so the old one goes back in first.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(s->window, dc);
    if (!got) {
        CPY_ShowError();
        return cpy_error(CPY_FID_LAYOUT, CPY_ERR_LAYOUT_FONT, 1);
    }
    const auto table = cpy_layout_table();
    for (size_t i = 0; i < table.size(); ++i)
        s->layout[i] = cpy_layout_point(table[i].u, table[i].v, tm.tmAveCharWidth, tm.tmHeight);
    return 0;
}

// Fills the state and the controls, and stops at the first error, which on_init reports. The order
// matters: texts before the title, defaults before the edits and the spin control that show them,
// layout before the first placing, printers and device before the modes derived from them.
OSU_ERROR_WORD init_window(CPY_STATE* s)
{
    for (int n = CPY_TXT_FIRST; n <= CPY_TXT_LAST; ++n) {
        /* kept in the order 2..9, 12, 10, 11, 13..17 */
        static constexpr int kSlot[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 8, 11, 12, 13, 14, 15};
        // Text 12 has index 10 and goes to slot 8, while 10 and 11 go to slots 9 and 10. cpy_text
        // holds the same table, so a change here must be made there as well. The index n - 2
        // relies on CPY_TXT_FIRST being 2.
        const OSU_ERROR_WORD e = OSU_GetString(s->text, static_cast<DWORD>(n), CPY_TEXT_SIZE, s->texts[kSlot[n - 2]]);
        if (e)
            return e;
    }
    if (const OSU_ERROR_WORD e = OSU_ValidateRegistry())
        return e;
    CPY_LoadOutputSettings();
    SetWindowTextA(s->window, cpy_text(s, CPY_TXT_TITLE));
    bool found = false;
    s->copies = 1;
    s->zoom = 100;
    // The result is dropped on purpose: a failed read leaves found false, and set-up goes on with
    // no saved flags.
    cpy_read_settings(s, &found);
    if (!found)
        s->caps = 0;
    if (const OSU_ERROR_WORD e = build_layout(s))
        return e;
    HWND copies = GetDlgItem(s->window, IDC_CPY_COPIES);
    const POINT pc = place_of(s, IDC_CPY_COPIES);
    SetWindowPos(copies, nullptr, pc.x, pc.y, 56, 30, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(copies, WM_SETFONT, reinterpret_cast<WPARAM>(s->copiesFont), 0);
    // Two characters, so at most 99 copies can be typed.
    SendMessageA(copies, EM_LIMITTEXT, 2, 0);
    filter_edit(copies);
    cpy_set_copies_edit(s, s->copies, true);
    SetFocus(copies);
    HWND brightness = GetDlgItem(s->window, IDC_CPY_BRIGHTNESS);
    const POINT pb = place_of(s, IDC_CPY_BRIGHTNESS);
    SetWindowPos(brightness, nullptr, pb.x, pb.y, 36, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    // Three characters have room for a minus sign and two digits, or for three digits.
    SendMessageA(brightness, EM_LIMITTEXT, 3, 0);
    SendMessageA(brightness, WM_SETFONT, reinterpret_cast<WPARAM>(s->labelFont), 0);
    filter_edit(brightness);

    if (!setup_printer_list(s))
        return cpy_error(CPY_FID_CONTROLS, CPY_ERR_CONTROLS, 1);
    // Noted now because the steps below change s->caps, and both the choice of flags and the rule
    // for the mode buttons depend on what was saved.
    const bool savedFlags = s->caps != 0;
    if (const OSU_ERROR_WORD e = cpy_setup_printers(s))
        return e;
    if (!setup_slider(s))
        return cpy_error(CPY_FID_CONTROLS, CPY_ERR_CONTROLS, 2);
    if (!setup_spin(s))
        return cpy_error(CPY_FID_CONTROLS, CPY_ERR_CONTROLS, 3);
    if (!setup_modes(s))
        return cpy_error(CPY_FID_CONTROLS, CPY_ERR_CONTROLS, 4);
    /* offered modes: from the saved flags, or from the printer's device mode */
    if (savedFlags) {
        // Saved printer flags are kept, but the scan bits are cleared, so they don't carry over
        // from the last session's scanner.
        s->caps &= ~(CPY_CAP_SCAN_BITS | CPY_CAP_FALLBACK);
    } else if (!CPY_SetColorFlags(s)) {
        s->caps |= CPY_FALLBACK_BITS;
    }
    const OSU_ERROR_WORD device = CPY_SelectDevice(s);
    // A device error ends set-up here; on_init then shows it and destroys the window.
    if (device) {
        s->caps |= CPY_FALLBACK_BITS;
        return device;
    }
    cpy_derive_modes(s);
    cpy_refresh_modes(s, savedFlags ? CpyModeRule::Saved : CpyModeRule::NewPrinter);
    if (!setup_buttons(s))
        return cpy_error(CPY_FID_CONTROLS, CPY_ERR_CONTROLS, 5);
    if (!setup_gauge(s))
        return cpy_error(CPY_FID_CONTROLS, CPY_ERR_CONTROLS, 6);
    return 0;
}

void size_to_background(CPY_STATE* s)
{
    const SIZE b = bitmap_size(s->background);
    RECT tmpl{};
    GetWindowRect(s->window, &tmpl);
    /* the frame the system really draws, so that the client is the bitmap */
    RECT frame{0, 0, b.cx, b.cy};
    // FALSE means no menu bar. If a 600 by 400 bitmap gives the frame -3, -22, 603, 403, the
    // window becomes 606 by 425.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(s->window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(s->window, GWL_EXSTYLE)));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - (tmpl.right - tmpl.left)) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - (tmpl.bottom - tmpl.top)) / 2;
    // On a screen smaller than the window the position would be negative; it is held at 0 so the
    // title bar stays in reach.
    SetWindowPos(s->window, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Takes the window down from any stage of set-up; s may be null. The pointer on the window is
// cleared before the state is freed, because DestroyWindow sends more messages to this window, and
// they must not find freed memory.
void destroy_now(HWND window, CPY_STATE* s)
{
    if (s) {
        CPY_FreeWindow(s);
        SetWindowLongPtrA(window, DWLP_USER, 0);
        LocalFree(s);
    }
    g_cpyMainWindow = nullptr;
    DestroyWindow(window);
}

BOOL on_init(HWND window)
{
    OSU_TEXT_HANDLE text = OSU_NO_TEXT;
    // Without the texts nothing can be shown in the user's language, so this comes first, and the
    // error is reported with OSU_NO_TEXT.
    if (const OSU_ERROR_WORD e = OSU_LoadText(&text, OSU_TEXT_KEY_MAIN)) {
        UIT_OnError(0, 0, OSU_NO_TEXT, e);
        destroy_now(window, nullptr);
        return FALSE;
    }
    HMENU system = GetSystemMenu(window, FALSE);
    // The background and the layout have one fixed size, so sizing and maximizing are greyed out.
    EnableMenuItem(system, SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(system, SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
    // LPTR zero-fills the block, so handles not yet made are null and CPY_FreeWindow can run after
    // any failed step.
    auto* s = static_cast<CPY_STATE*>(LocalAlloc(LPTR, sizeof(CPY_STATE)));
    if (!s) {
        CPY_ShowError();
        // No state owns the text yet, so it is freed by hand; once s->text is set, CPY_FreeWindow
        // does it.
        OSU_FreeText(text);
        destroy_now(window, nullptr);
        return FALSE;
    }
    s->window = window;
    s->instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    s->text = text;
    s->singleCopy = 0;
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    g_cpyMainWindow = window;
    if (!make_fonts(s)) {
        CPY_ShowError();
        destroy_now(window, s);
        return FALSE;
    }
    OSU_ERROR_WORD e = CPY_OpenSession(s);
    if (!e)
        e = load_background(s);
    if (!e) {
        // Sent when load_background has made the palette and before init_window hands out the
        // faces drawn with it.
        SendDlgItemMessageA(window, IDC_CPY_PRINTER_SETUP, CCTLM_SETPALETTE, reinterpret_cast<WPARAM>(s->palette), 0);
        e = init_window(s);
    }
    if (!e)
        setup_labels(s);
    if (e) {
        // Must come before destroy_now, which frees the session word, device and text that the
        // report uses.
        UIT_OnError(s->session, s->device, s->text, e);
        destroy_now(window, s);
        return FALSE;
    }
    size_to_background(s);
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(&v);
    // Passes 0 on NT from version 4 on and 1 elsewhere: NT 4.0 gives 0, while NT 3.51 and Windows
    // 98 give 1. Without a device the call does nothing.
    CPY_SetDeviceOption(s, v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 4 ? 0 : 1);
    if (s->device) {
        DWORD answer = 0;
        // An answer of 1 ends the copier without a message from here. A failed command or another
        // answer lets it go on.
        if (cpy_driver_command(s, SSD_CMD_CHECK_CALIBRATION, &answer, window) == 0 && answer == 1) {
            destroy_now(window, s);
            return FALSE;
        }
    }
    SetFocus(GetDlgItem(window, IDC_CPY_COPIES));
    return FALSE; /* the focus is set */
}

void on_paint(HWND window, CPY_STATE* s)
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a background, because they validate the window;
    // otherwise WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &ps);
    if (s && s->background) {
        HCURSOR cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        HPALETTE old = SelectPalette(dc, s->palette, FALSE);
        RealizePalette(dc);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ oldBitmap = SelectObject(mem, s->background);
        const SIZE b = bitmap_size(s->background);
        BitBlt(dc, 0, 0, b.cx, b.cy, mem, 0, 0, SRCCOPY);
        // The bitmap must leave the memory context before that context is deleted, since
        // s->background is used again at the next paint.
        SelectObject(mem, oldBitmap);
        DeleteDC(mem);
        SelectPalette(dc, old, FALSE);
        SetCursor(cursor);
    }
    EndPaint(window, &ps);
}

// Maps the palette to the screen again and repaints everything. Returns 0 when there is no palette
// or realizing failed, which the dialog procedure passes on as the answer to WM_QUERYNEWPALETTE.
LRESULT realize(HWND window, CPY_STATE* s)
{
    if (!s || !s->palette)
        return 0;
    HDC dc = GetDC(window);
    HPALETTE old = SelectPalette(dc, s->palette, FALSE);
    const UINT got = RealizePalette(dc);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    if (got == GDI_ERROR) {
        CPY_ShowError();
        return 0;
    }
    // The window is drawn first without its children, and then the children one by one, so that
    // they end up on top of the fresh background.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        RedrawWindow(c, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    return 1;
}

void on_close(HWND window, CPY_STATE* s)
{
    // A close request during a job is ignored; the window stays until the job is over and the user
    // asks again.
    if (s && s->jobRunning)
        return;
    if (s) {
        // The settings go first. If they can't be written, the error is shown and the other two
        // records are skipped, but the window closes all the same.
        if (const OSU_ERROR_WORD e = cpy_write_settings(s)) {
            UIT_OnError(s->session, s->device, s->text, e);
        } else {
            CPY_WritePrinterRecord(s);
            CPY_SaveOutputSettings();
        }
    }
    destroy_now(window, s);
}

} // namespace

const char* cpy_text(const CPY_STATE* s, int number)
{
    static constexpr int kSlot[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 8, 11, 12, 13, 14, 15};
    // A number outside the range gives an empty string and never null, so callers can use the
    // result directly.
    if (number < CPY_TXT_FIRST || number > CPY_TXT_LAST)
        return "";
    return s->texts[kSlot[number - CPY_TXT_FIRST]];
}

void cpy_show_status(CPY_STATE* s, int id, bool show)
{
    ShowWindow(GetDlgItem(s->window, id), show ? SW_SHOW : SW_HIDE);
}

void cpy_set_copies_edit(CPY_STATE* s, WORD copies, bool select)
{
    HWND edit = GetDlgItem(s->window, IDC_CPY_COPIES);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%u", copies);
    SetWindowTextA(edit, buf);
    if (select)
        SendMessageA(edit, EM_SETSEL, 0, -1);
    else
        SendMessageA(edit, EM_SETSEL, 2, 2);
    SendMessageA(edit, EM_SCROLLCARET, 0, 0);
}

/* the mode buttons for the offered modes: the colour ones hidden when only grey is offered */
void cpy_layout_modes(CPY_STATE* s)
{
    const bool greyOnly = (s->caps & CPY_CAP_GREY_MODES) != 0;
    HDC dc = GetDC(s->window);
    // Measures the same 16 by 6 size as build_layout, but with Arial and the default character
    // set.
    HFONT font = CreateFontA(16, 6, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICA tm{};
    const bool measured = font && GetTextMetricsA(dc, &tm);
    if (old)
        SelectObject(dc, old);
    if (font)
        DeleteObject(font);
    ReleaseDC(s->window, dc);
    if (!measured) {
        // Without measures the buttons keep their old places and visibility, and the error is
        // reported.
        cpy_report(s, cpy_error(CPY_FID_RELAYOUT, CPY_ERR_LAYOUT_FONT));
        return;
    }
    const auto table = cpy_layout_table();
    for (size_t i = 0; i < std::size(kModeButtons); ++i) {
        for (int id : {kModeButtons[i], kModeLabels[i]}) {
            HWND w = GetDlgItem(s->window, id);
            // The index is used unchecked, so the ten button and label ids must all be in the
            // layout table.
            const int at = cpy_layout_index(id);
            int u = table[at].u, v = table[at].v;
            const bool colour = id == IDC_CPY_MODE_HIGHCOLOR || id == IDC_CPY_MODE_COLOR ||
                                id == IDC_CPY_LABEL_HIGHCOLOR || id == IDC_CPY_LABEL_COLOR;
            // cpy_grey_layout may move u and v for the smaller set of modes. The table itself
            // stays unchanged, so the full layout comes back when the flag is cleared.
            if (greyOnly)
                cpy_grey_layout(id, &u, &v);
            const POINT p = cpy_layout_point(u, v, tm.tmAveCharWidth, tm.tmHeight);
            // The size given in setup_modes or setup_labels stays; SWP_NOSIZE ignores the two
            // zeros.
            SetWindowPos(w, nullptr, p.x, p.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
            ShowWindow(w, greyOnly && colour ? SW_HIDE : SW_SHOW);
        }
    }
    // Erases and repaints the window, so that no traces stay where buttons were moved or hidden.
    InvalidateRect(s->window, nullptr, TRUE);
}

// Releases what the state holds, but not the state itself, which destroy_now frees. It copes with
// a half-built state by testing what it releases, and resets the handles so they aren't released
// twice.
void CPY_FreeWindow(CPY_STATE* s)
{
    // The device is closed first, while the session word and the other fields the request needs
    // are intact.
    if (s->device)
        CPY_CloseDevice(s);
    if (s->scannerMenu) {
        DestroyMenu(s->scannerMenu);
        s->scannerMenu = nullptr;
    }
    // Loops over the addresses of the fields, so the nulls land in the state and not in copies.
    for (HFONT* f : {&s->labelFont, &s->secondFont, &s->layoutFont, &s->copiesFont}) {
        if (*f)
            DeleteObject(*f);
        *f = nullptr;
    }
    if (s->text != OSU_NO_TEXT) {
        OSU_FreeText(s->text);
        s->text = OSU_NO_TEXT;
    }
    for (HBITMAP* b : {&s->background, &s->labels}) {
        if (*b)
            DeleteObject(*b);
        *b = nullptr;
    }
    if (s->palette)
        DeleteObject(s->palette);
    s->palette = nullptr;
    for (WORD i = 0; i < s->bitmapCount; ++i)
        DeleteObject(s->controlBitmaps[i]);
    // Also empties the cache in face, whose id table is read only up to this count.
    s->bitmapCount = 0;
    if (s->backgroundResource)
        FreeResource(s->backgroundResource);
    if (s->labelResource)
        FreeResource(s->labelResource);
    s->backgroundResource = s->labelResource = nullptr;
}

INT_PTR CALLBACK CPY_MainDlgProc(HWND window, UINT message, WPARAM wp, LPARAM lp)
{
    // During WM_INITDIALOG no state exists yet; on_init creates it. Later messages may also find
    // none, once destroy_now has cleared it, so the handlers accept null.
    CPY_STATE* s = message == WM_INITDIALOG ? nullptr : cpy_state_of(window);
    switch (message) {
    case WM_INITDIALOG:
        return on_init(window);
    case WM_COMMAND:
        if (s)
            CPY_OnCommand(window, wp, lp, s);
        return TRUE;
    case WM_PAINT:
        on_paint(window, s);
        return TRUE;
    case WM_ERASEBKGND:
        // A dialog procedure's TRUE only says the message was handled; the answer itself goes into
        // DWLP_MSGRESULT. Here 1 means the background is taken care of, as on_paint covers it.
        SetWindowLongPtrA(window, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_QUERYNEWPALETTE:
        SetWindowLongPtrA(window, DWLP_MSGRESULT, realize(window, s) ? 1 : 0);
        return TRUE;
    case WM_PALETTECHANGED:
        // The window's own palette change is skipped, since realizing again in answer to it could
        // go round in circles.
        if (reinterpret_cast<HWND>(wp) != window)
            realize(window, s);
        return TRUE;
    case WM_CLOSE:
        on_close(window, s);
        return TRUE;
    case WM_DESTROY:
        // Ends the message loop when the window goes, also when set-up failed and destroy_now was
        // called from on_init.
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}
