// What the control classes share: the state-record life cycle, the
// table-driven dispatch, the library palette and the drawing helpers.
#ifndef CCTL_PRIV_H
#define CCTL_PRIV_H

#include "cctl.h"
#include "osu_system.h"

#include <span>

namespace cctl {

extern HINSTANCE g_instance;
extern HPALETTE g_palette;   // the host's; shared by every control of the process

BOOL transparent_blt(HDC dc, int x, int y, HBITMAP bitmap);
BOOL draw_bevel(HDC dc, const RECT& rect, int width, int style);
void draw_label(HDC dc, RECT rect, const char* text, int length, COLORREF colour);
bool hit_test_bitmap(HBITMAP mask, int x, int y);
int error_box(const char* step, const char* file, int line, const char* caption);
#define CCTL_REPORT(step) ::cctl::error_box(step, __FILE__, __LINE__, "CCTLLIB.DLL")

// Copies a text into the local heap; the old copy is freed.  0 stays 0.
void replace_text(char*& slot, const char* text);
SIZE bitmap_size(HBITMAP bitmap);
HFONT font_or_system(HFONT font);

// Selects the library palette into a context for the scope's length.
class PaletteScope {
public:
    explicit PaletteScope(HDC dc) : dc_(dc)
    {
        if (g_palette) {
            old_ = SelectPalette(dc_, g_palette, FALSE);
            RealizePalette(dc_);
        }
    }
    ~PaletteScope()
    {
        if (old_)
            SelectPalette(dc_, old_, TRUE);
    }
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;
private:
    HDC dc_;
    HPALETTE old_ = nullptr;
};

// WM_PAINT frame: the palette goes back before the painting ends.
class PaintDC {
    struct Begin {
        HWND w;
        PAINTSTRUCT ps{};
        HDC dc;
        explicit Begin(HWND win) : w(win), dc(BeginPaint(win, &ps)) {}
        ~Begin() { EndPaint(w, &ps); }
    };
public:
    explicit PaintDC(HWND w) : begin_(w), pal_(begin_.dc) {}
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    HDC get() const { return begin_.dc; }
private:
    Begin begin_;
    PaletteScope pal_;
};

// Drawing outside WM_PAINT: the window's context with the palette.
class WindowDC {
    struct Get {
        HWND w;
        HDC dc;
        explicit Get(HWND win) : w(win), dc(GetDC(win)) {}
        ~Get() { ReleaseDC(w, dc); }
    };
public:
    explicit WindowDC(HWND w) : get_(w), pal_(get_.dc) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const { return get_.dc; }
private:
    Get get_;
    PaletteScope pal_;
};

// A memory context with a bitmap of its own, freed together.
struct MemSurface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};
DWORD make_surface(MemSurface& s, HDC like, int width, int height);   // 0 or a last-error code
void free_surface(MemSurface& s);

inline LRESULT notify(HWND w, WPARAM wp, LPARAM lp)
{
    return OSU_SendMessage(GetParent(w), WM_COMMAND, wp, lp);
}

template <class S> struct Entry {
    UINT msg;
    LRESULT (*fn)(HWND, S&, WPARAM, LPARAM);
};

struct ClassErrors {
    DWORD notAllocated;
    DWORD missing;
};

template <class S> S* state_of(HWND w)
{
    return reinterpret_cast<S*>(GetWindowLongPtrA(w, 0));
}

// The record lives from WM_NCCREATE to WM_NCDESTROY.  The class's own
// handler of WM_DESTROY frees what the record owns; it runs again at
// WM_NCDESTROY (a second run finds nothing left), since a creation that fails
// after WM_NCCREATE never gets WM_DESTROY.
template <class S>
LRESULT run(std::span<const Entry<S>> table, const ClassErrors& errors, HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_NCCREATE) {
        void* record = LocalAlloc(LPTR, sizeof(S));
        if (!record) {
            SetLastError(errors.notAllocated);
            CCTL_REPORT("WM_NCCREATE");
            return FALSE;
        }
        SetWindowLongPtrA(w, 0, reinterpret_cast<LONG_PTR>(record));
        return DefWindowProcA(w, m, wp, lp);
    }
    S* s = state_of<S>(w);
    if (!s) {
        if (m == WM_CREATE) {
            SetLastError(errors.missing);
            CCTL_REPORT("WM_CREATE");
            return -1;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    LRESULT result = 0;
    bool handled = false;
    for (const auto& e : table)
        if (e.msg == m) {
            result = e.fn(w, *s, wp, lp);
            handled = true;
            break;
        }
    if (m == WM_NCDESTROY) {
        for (const auto& e : table)
            if (e.msg == WM_DESTROY)
                e.fn(w, *s, 0, 0);
        SetWindowLongPtrA(w, 0, 0);
        LocalFree(s);
    }
    return handled ? result : DefWindowProcA(w, m, wp, lp);
}

// Handlers several classes share.
template <class S> LRESULT on_setfont(HWND w, S& s, WPARAM wp, LPARAM lp)
{
    s.font = reinterpret_cast<HFONT>(wp);
    if (lp)
        InvalidateRect(w, nullptr, TRUE);
    return 0;
}
template <class S> LRESULT on_getfont(HWND, S& s, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(s.font);
}
template <class S> LRESULT on_setpalette(HWND, S&, WPARAM wp, LPARAM)
{
    g_palette = reinterpret_cast<HPALETTE>(wp);
    return 1;
}
template <class S> LRESULT on_getpalette(HWND, S&, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(g_palette);
}
inline void set_disabled(WORD& flags, bool enabled)
{
    flags = enabled ? (flags & ~CCTL_FLAG_DISABLED) : (flags | CCTL_FLAG_DISABLED);
}
LRESULT palette_query(HWND w);
LRESULT palette_changed(HWND w, WPARAM wp);

// Face and centred label, as the bitmap buttons draw them.
void draw_face_label(HWND w, HDC dc, HBITMAP face, HFONT font, const char* text, COLORREF colour, int left, bool shifted);

} // namespace cctl

#endif
