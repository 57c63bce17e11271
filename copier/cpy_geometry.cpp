/* The copier's arithmetic: layout, page and band geometry, edit rules. */
#include "cpy_geometry.h"

#include <cstdlib>
#include <cstring>

#include "cpy.h"

namespace {

// Pure arithmetic and text rules: results depend only on the arguments and two constant tables,
// and no window is touched. One group turns control ids into layout units and units into pixels.
// Another turns zoom, resolution and scan size into a scan resolution, band sizes and a page
// origin, with cpy_page_origin taking its width from cpy_band_size so that placing and printing a
// page follow one rule. The last group judges the two edits and picks the image mode; callers
// apply the returned values themselves.
constexpr CpyPlace kPlaces[] = {
    {IDC_CPY_MODE_TEXT, 19, 19},      {IDC_CPY_MODE_HIGHCOLOR, 49, 19}, {IDC_CPY_MODE_COLOR, 79, 19},
    {IDC_CPY_MODE_GRAY, 109, 19},     {IDC_CPY_MODE_BW, 139, 19},       {IDC_CPY_LABEL_TEXT, 19, 39},
    {IDC_CPY_LABEL_HIGHCOLOR, 49, 39}, {IDC_CPY_LABEL_COLOR, 79, 39},   {IDC_CPY_LABEL_GRAY, 109, 39},
    {IDC_CPY_LABEL_BW, 139, 39},      {IDC_CPY_SLIDER, 33, 60},         {IDC_CPY_PRINTER_SETUP, 6, 85},
    {IDC_CPY_SCANNER, 6, 106},        {IDC_CPY_PRINTERS, 63, 85},       {IDC_CPY_KEY0, 187, 68},
    {IDC_CPY_KEY0 + 1, 187, 14},      {IDC_CPY_KEY0 + 2, 217, 14},      {IDC_CPY_KEY0 + 3, 247, 14},
    {IDC_CPY_KEY0 + 4, 187, 32},      {IDC_CPY_KEY0 + 5, 217, 32},      {IDC_CPY_KEY0 + 6, 247, 32},
    {IDC_CPY_KEY0 + 7, 187, 50},      {IDC_CPY_KEY0 + 8, 217, 50},      {IDC_CPY_KEY0 + 9, 247, 50},
    {IDC_CPY_BRIGHTNESS, 133, 58},    {IDC_CPY_COPIES, 215, 70},        {IDC_CPY_RESET, 187, 88},
    {IDC_CPY_ZOOM, 289, 14},          {IDC_CPY_STOP, 322, 46},          {IDC_CPY_COPY, 267, 56},
    {IDC_CPY_HELP, 331, 86},          {IDC_CPY_GAUGE, 247, 107},        {IDC_CPY_GROUP, 29, 9},
    {IDC_CPY_LABEL_PRINTER, 40, 77},  {IDC_CPY_LABEL_SCANNER, 40, 98},  {IDC_CPY_STATUS_SCANNING, 177, 109},
};
static_assert(std::size(kPlaces) == 36, "the state keeps 36 places");

struct GreyPlace {
    int button, label, u;
};
// Three buttons spread across the row that otherwise holds five, 54 units apart. Only u is stored,
// since the rows keep their usual v.
constexpr GreyPlace kGreyPlaces[] = {
    {IDC_CPY_MODE_TEXT, IDC_CPY_LABEL_TEXT, 23},
    {IDC_CPY_MODE_GRAY, IDC_CPY_LABEL_GRAY, 77},
    {IDC_CPY_MODE_BW, IDC_CPY_LABEL_BW, 131},
};

} // namespace

std::span<const CpyPlace> cpy_layout_table() { return kPlaces; }

int cpy_layout_index(int id)
{
    for (size_t i = 0; i < std::size(kPlaces); ++i)
        if (kPlaces[i].id == id)
            return static_cast<int>(i);
    return -1;
}

POINT cpy_layout_point(int u, int v, int averageWidth, int height)
{
    // Multiplying first keeps the fraction until the end: u = 19 at an average width of 6 gives
    // 114 / 4 = 28, while 6 / 4 taken first would give 19.
    return POINT{averageWidth * u / 4, height * v / 8};
}

bool cpy_grey_layout(int id, int* u, int* v)
{
    for (const GreyPlace& g : kGreyPlaces) {
        // For an id outside the table both outputs stay untouched.
        if (g.button == id || g.label == id) {
            *u = g.u;
            *v = g.button == id ? 19 : 39;
            return true;
        }
    }
    return false;
}

WORD cpy_scan_resolution(WORD zoom, LONG dpiY)
{
    // Zoom 150 at 600 dpi gives 90000 / 100 = 900; a fraction is dropped.
    return static_cast<WORD>(static_cast<LONG>(zoom) * dpiY / 100);
}

SIZE cpy_band_size(LONG width, LONG lines, LONG scale, LONG dpiX, LONG dpiY)
{
    if (dpiY <= 0)
        return SIZE{0, 0};
    // The scan resolution derives from the vertical dpi, so only the width needs correcting: 1000
    // pixels at 600 x 300 dpi become 2000. The 64-bit product keeps a wide band from overflowing
    // before the division.
    const LONGLONG w = static_cast<LONGLONG>(width) * scale * dpiX / dpiY;
    return SIZE{static_cast<LONG>(w), scale * lines};
}

POINT cpy_page_origin(LONG alignX, LONG alignY, LONG printableWidth, LONG printableHeight, LONG scanWidth,
                      LONG scanHeight, LONG scale, LONG dpiX, LONG dpiY)
{
    // The shorter side counts as the width whichever way round the scan is given: 3000 x 2000 is
    // placed as 2000 x 3000.
    const LONG smaller = scanWidth < scanHeight ? scanWidth : scanHeight;
    const LONG larger = scanWidth < scanHeight ? scanHeight : scanWidth;
    const LONG imageWidth = cpy_band_size(smaller, 0, scale, dpiX, dpiY).cx;
    const LONG imageHeight = larger * scale;
    POINT p{0, 0};
    switch (alignX) {
    // 4800 printable pixels and an image of 4000 start at 400. An image wider than the page gives
    // a negative origin, here and in case 2.
    case 0: p.x = (printableWidth - imageWidth) / 2; break;
    case 2: p.x = printableWidth - imageWidth; break;
    default: p.x = 0; break;
    }
    switch (alignY) {
    case 0: p.y = (printableHeight - imageHeight) / 2; break;
    case 2: p.y = printableHeight - imageHeight; break;
    default: p.y = 0; break;
    }
    return p;
}

CpyBrightnessEdit cpy_brightness_edit(const char* text, int sliderBrightness)
{
    CpyBrightnessEdit r{false, {}, sliderBrightness, false};
    const size_t n = std::strlen(text);
    if (n == 0 || (n == 1 && text[0] == '-'))
        return r; /* still typing: nothing to judge yet */
    /* a minus sign after the first place: rewrite the text from its value */
    if ((n > 1 && text[1] == '-') || (n > 2 && text[2] == '-')) {
        // atoi keeps what precedes the stray sign: "5-" becomes "5" and "--5" becomes "0".
        const int value = std::atoi(text);
        r.rewrite = true;
        r.brightness = value < -50 ? -50 : (value > 50 ? 50 : value);
        r.text = std::to_string(r.brightness);
        r.valid = true;
        return r;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text that is not wholly a number, such as "12a", is replaced by the slider's value, and
    // valid stays false.
    if (end == text || *end != '\0') {
        r.rewrite = true;
        r.text = std::to_string(sliderBrightness);
        return r;
    }
    r.valid = true;
    r.brightness = value < -50 ? -50 : (value > 50 ? 50 : static_cast<int>(value));
    // "75" is written back as "50" and "-0" as "0", but "007" stays as typed because its value is
    // in range.
    if (r.brightness != value || (text[0] == '-' && value == 0)) {
        r.rewrite = true;
        r.text = std::to_string(r.brightness);
    }
    return r;
}

WORD cpy_copies_edit(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Trailing characters are tolerated, so "12a" counts as 12; no digits, zero and negative
    // numbers give 0.
    if (end == text || value <= 0)
        return 0;
    return static_cast<WORD>(value > 99 ? 99 : value);
}

DWORD cpy_offered_modes(DWORD caps)
{
    // Colour needs both devices. With only one of the two bits set, the grey bit decides between
    // the grey modes and none.
    if ((caps & CPY_CAP_PRINTER_COLOUR) && (caps & CPY_CAP_SCAN_COLOUR))
        return CPY_CAP_COLOUR_MODES;
    if (caps & CPY_CAP_SCAN_GREY)
        return CPY_CAP_GREY_MODES;
    return CPY_CAP_NO_MODES;
}

CpyModeChoice cpy_mode_for(DWORD offered, bool newPrinter, DWORD savedMode, BYTE savedSubMode)
{
    if (offered & CPY_CAP_COLOUR_MODES) {
        if (newPrinter)
            return {IDC_CPY_MODE_COLOR, CPY_MODE_COLOUR, 0};
        switch (savedMode) {
        case CPY_MODE_BW: return {IDC_CPY_MODE_BW, CPY_MODE_BW, 0};
        case CPY_MODE_GREY: return {IDC_CPY_MODE_GRAY, CPY_MODE_GREY, 0};
        case CPY_MODE_COLOUR:
            return savedSubMode == 1 ? CpyModeChoice{IDC_CPY_MODE_HIGHCOLOR, CPY_MODE_COLOUR, 1}
                                     : CpyModeChoice{IDC_CPY_MODE_COLOR, CPY_MODE_COLOUR, 0};
        case CPY_MODE_TEXT: return {IDC_CPY_MODE_TEXT, CPY_MODE_TEXT, 0};
        default: return {IDC_CPY_MODE_COLOR, CPY_MODE_COLOUR, 0};
        }
    }
    if (offered & CPY_CAP_GREY_MODES) {
        if (newPrinter)
            return {IDC_CPY_MODE_GRAY, CPY_MODE_GREY, 0};
        switch (savedMode) {
        case CPY_MODE_BW: return {IDC_CPY_MODE_BW, CPY_MODE_BW, 0};
        case CPY_MODE_TEXT: return {IDC_CPY_MODE_TEXT, CPY_MODE_TEXT, 0};
        // A saved colour mode lands here too, so Gray stands in for it while only the grey modes
        // are offered.
        default: return {IDC_CPY_MODE_GRAY, CPY_MODE_GREY, 0};
        }
    }
    // With no button to check, the saved mode passes through unchanged; the sub-mode is kept for
    // colour alone.
    return {0, savedMode, savedMode == CPY_MODE_COLOUR ? savedSubMode : BYTE{0}};
}
