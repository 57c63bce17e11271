/* The copier's arithmetic, kept apart from windows so that it can be
 * checked without a display: the layout table, the page and band geometry,
 * the rules of the two edits and of the offered image modes. */
#ifndef CPY_GEOMETRY_H
#define CPY_GEOMETRY_H

#include <windows.h>

#include <span>
#include <string>

struct CpyPlace {
    int id;
    int u, v; /* quarter character widths, eighth character heights */
};

/* the 36 places of the main window, in the order of the state's table */
std::span<const CpyPlace> cpy_layout_table();
/* the place of a control in the table, or -1 */
int cpy_layout_index(int id);
/* client pixels of (u, v) for a font of the given average width and height */
POINT cpy_layout_point(int u, int v, int averageWidth, int height);
/* units of a mode button or its label when only the grey modes are offered
 * (Text, Gray, BW move; the colour buttons are hidden): false for others */
bool cpy_grey_layout(int id, int* u, int* v);

/* scan resolution of a zoom on a printer: zoom x vertical dpi / 100 */
WORD cpy_scan_resolution(WORD zoom, LONG dpiY);

/* size in printer pixels of a band of `lines` lines `width` pixels wide */
SIZE cpy_band_size(LONG width, LONG lines, LONG scale, LONG dpiX, LONG dpiY);

/* where a page's first band starts: alignment 0 centred, 1 left/top, 2 right/bottom */
POINT cpy_page_origin(LONG alignX, LONG alignY, LONG printableWidth, LONG printableHeight, LONG scanWidth,
                      LONG scanHeight, LONG scale, LONG dpiX, LONG dpiY);

/* The brightness edit after an update: the text to write back (empty: leave
 * it) and the brightness to keep. */
struct CpyBrightnessEdit {
    bool rewrite;
    std::string text;
    int brightness;
    bool valid; /* a number was typed; otherwise the slider's value stands */
};
CpyBrightnessEdit cpy_brightness_edit(const char* text, int sliderBrightness);

/* the copies edit after an update: 0 means "write 1 back" */
WORD cpy_copies_edit(const char* text);

/* offered-mode bits (0x200, 0x400 or 0x800) of the printer and scanner bits */
DWORD cpy_offered_modes(DWORD caps);

/* the mode button a refresh checks (0: none) and the mode and sub-mode it sets */
struct CpyModeChoice {
    int button;
    DWORD mode;
    BYTE subMode;
};
CpyModeChoice cpy_mode_for(DWORD offered, bool newPrinter, DWORD savedMode, BYTE savedSubMode);

#endif
