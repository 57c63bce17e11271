/* What the driver's dialogs share: fonts from the message files, the
 * custom buttons, the pattern background and separators, the palette and
 * context help.  Private to VLS_Z4TR.DRV. */
#ifndef Z4TR_LOOK_H
#define Z4TR_LOOK_H

#include <string>

#include "z4tr.h"
#include "z4tr_ui.h"

namespace z4tr {

/* Help contexts of the dialogs */
enum : DWORD { HELP_TONE = 112, HELP_THRESHOLD = 114, HELP_PAPER = 122 };

/* The common message file for a dialog's life. */
class CommonTexts {
public:
    CommonTexts() { OSU_LoadText(&h_, OSU_TEXT_KEY_DRV_COMMON); }
    ~CommonTexts()
    {
        if (h_ != OSU_NO_TEXT)
            OSU_FreeText(h_);
    }
    CommonTexts(const CommonTexts&) = delete;
    CommonTexts& operator=(const CommonTexts&) = delete;
    OSU_TEXT_HANDLE handle() const { return h_; }
    std::string get(DWORD number) const;

private:
    OSU_TEXT_HANDLE h_ = OSU_NO_TEXT;
};

std::string driver_string(DWORD number);

/* The custom control classes: registered by VLS_CTRL.DLL, which the front
 * ends load; loaded here from the install folder when they have not. */
bool controls_ready();

/* A dialog font: the points of a text, face and character set from the
 * common file; null when they cannot be read (the system font stays). */
HFONT dialog_font(const CommonTexts& common, int points, int escapement = 0, LONG weight = FW_NORMAL);
int points_of(const std::string& text, int fallback);

/* One dialog's look: palette, bitmaps, background brush and fonts. */
class Look {
public:
    Look() = default;
    ~Look();
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    /* palette from the OK button, buttons faced and captioned */
    void dress(HWND dialog, int okId, const CommonTexts& common, int okText = 2, int cancelText = 3);
    HBITMAP bitmap(WORD id);
    HPALETTE palette() const { return palette_; }
    void paint_background(HWND dialog, HDC dc);
    static void separator(HWND dialog, HDC dc, int controlId);
    /* palette messages and the coloured statics; true when answered */
    bool message(HWND dialog, UINT msg, WPARAM wp, LPARAM lp, INT_PTR* result);
    void set_font(HFONT f) { font_ = f; }
    HFONT font() const { return font_; }

private:
    void paint_pattern(HWND dialog, HDC dc);
    HPALETTE palette_ = nullptr;
    HBITMAP bitmaps_[32] = {};
    WORD ids_[32] = {};
    int count_ = 0;
    HBRUSH pattern_ = nullptr;
    const BITMAPINFO* pattern_dib_ = nullptr; /* the resource's own bytes */
    HFONT font_ = nullptr;
};

/* the help file of the install folder in context mode */
OSU_ERROR_WORD show_help(HWND owner, DWORD context);

} // namespace z4tr

#endif
