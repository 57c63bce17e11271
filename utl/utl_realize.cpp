// Realising a palette for the palette messages of a window.
#include "osu.h"
#include "utl_private.h"

namespace {

// Both palette message handlers borrow the window's device context, realise the given palette in
// it, put the old palette back and invalidate the window when its colours need redrawing. This
// guard returns the context to the same window on every exit, after the old palette has been
// restored.
class WindowDc {
public:
    explicit WindowDc(HWND w) : w_(w), dc_(GetDC(w)) {}
    ~WindowDc()
    {
        if (dc_)
            ReleaseDC(w_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND w_;
    HDC dc_;
};

} // namespace

// WM_PALETTECHANGED: also the window that changed the palette repaints when
// its background realisation changed entries.
VLS_EXPORT LRESULT VLSAPI UIT_PaletteChanged(HWND window, HWND, HPALETTE palette)
{
    if (!palette)
        return 0;
    WindowDc dc(window);
    if (!dc.get())
        return 0;
    HPALETTE previous = SelectPalette(dc.get(), palette, TRUE);
    const UINT changed = RealizePalette(dc.get());
    // GDI_ERROR is non-zero as well, so it needs its own test to keep a failure from causing a
    // repaint.
    if (changed != 0 && changed != GDI_ERROR)
        InvalidateRect(window, nullptr, TRUE);
    if (previous)
        SelectPalette(dc.get(), previous, TRUE);
    RealizePalette(dc.get());
    return 0;
}

// WM_QUERYNEWPALETTE
VLS_EXPORT OSU_ERROR_WORD VLSAPI UIT_QuerryNewPalette(HWND window, HPALETTE palette)
{
    if (!palette)
        return 0;
    WindowDc dc(window);
    if (!dc.get())
        return OSU_ErrorEncode(UIT_FID_QUERY_PALETTE, UIT_ERR_REALIZE, 0);
    HPALETTE previous = SelectPalette(dc.get(), palette, FALSE);
    const UINT realized = RealizePalette(dc.get());
    if (previous)
        SelectPalette(dc.get(), previous, TRUE);
    RealizePalette(dc.get());
    // The result is judged only after the old palette is back, so a failure leaves the context
    // restored too.
    if (realized == GDI_ERROR)
        return OSU_ErrorEncode(UIT_FID_QUERY_PALETTE, UIT_ERR_REALIZE, 0);
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}
