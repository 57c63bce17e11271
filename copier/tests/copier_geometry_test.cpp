// The copier's arithmetic without a display: layout, page and band
// geometry, the two edits' rules and the offered image modes.
#include <gtest/gtest.h>

#include "cpy.h"
#include "cpy_geometry.h"

// Each row goes through the whole chain: cpy_layout_index turns a control id into a table index,
// the table gives the place in character units, and cpy_layout_point turns that into pixels. The
// expected x values also pin the rounding, because the fraction is dropped: u = 19 gives 114 / 4 =
// 28.5, which must come out as 28.
TEST(CopierLayout, PlacesFromCharacterUnits)
{
    // a 6-pixel average width and a 16-pixel height: x = 6u/4, y = 2v
    const struct {
        int id;
        POINT at;
    } cases[] = {
        {IDC_CPY_MODE_TEXT, {28, 38}},   {IDC_CPY_MODE_BW, {208, 38}},  {IDC_CPY_SLIDER, {49, 120}},
        {IDC_CPY_KEY0, {280, 136}},      {IDC_CPY_KEY0 + 9, {370, 100}}, {IDC_CPY_COPY, {400, 112}},
        {IDC_CPY_STATUS_SCANNING, {265, 218}},
    };
    for (const auto& c : cases) {
        const int i = cpy_layout_index(c.id);
        // An unknown id yields -1, so this has to stop the test before i is used as an index.
        ASSERT_GE(i, 0) << c.id;
        const CpyPlace p = cpy_layout_table()[i];
        const POINT got = cpy_layout_point(p.u, p.v, 6, 16);
        EXPECT_EQ(got.x, c.at.x) << c.id;
        EXPECT_EQ(got.y, c.at.y) << c.id;
    }
    // The exact size means that adding or removing a table entry must be matched here.
    EXPECT_EQ(cpy_layout_table().size(), 36u);
    EXPECT_EQ(cpy_layout_index(9999), -1);
}

TEST(CopierLayout, GreyModesMoveTextGrayAndBw)
{
    // The return value tells whether the control has a place of its own in the grey layout; u and
    // v are read only after a true result.
    int u = 0, v = 0;
    EXPECT_TRUE(cpy_grey_layout(IDC_CPY_MODE_TEXT, &u, &v));
    EXPECT_EQ(u, 23);
    EXPECT_EQ(v, 19);
    EXPECT_TRUE(cpy_grey_layout(IDC_CPY_LABEL_GRAY, &u, &v));
    EXPECT_EQ(u, 77);
    EXPECT_EQ(v, 39);
    EXPECT_TRUE(cpy_grey_layout(IDC_CPY_MODE_BW, &u, &v));
    EXPECT_EQ(u, 131);
    EXPECT_FALSE(cpy_grey_layout(IDC_CPY_MODE_COLOR, &u, &v));
}

TEST(CopierPage, ScanResolutionAndBands)
{
    EXPECT_EQ(cpy_scan_resolution(100, 600), 600);
    // The zoom percentage scales the printer resolution: 600 * 50 / 100 = 300, and 300 * 250 / 100
    // = 750.
    EXPECT_EQ(cpy_scan_resolution(50, 600), 300);
    EXPECT_EQ(cpy_scan_resolution(250, 300), 750);
    // 300 x 600 dpi printer: a scan pixel is half as wide in printer pixels
    const SIZE b = cpy_band_size(1000, 64, 1, 300, 600);
    EXPECT_EQ(b.cx, 500);
    EXPECT_EQ(b.cy, 64);
    EXPECT_EQ(cpy_band_size(1000, 64, 1, 600, 600).cx, 1000);
    EXPECT_EQ(cpy_band_size(10, 10, 1, 300, 0).cx, 0); // no divide by zero
}

TEST(CopierPage, FirstBandOrigin)
{
    // left-top, as every job sets it
    const POINT lt = cpy_page_origin(1, 1, 2400, 3400, 1000, 2000, 1, 300, 300);
    EXPECT_EQ(lt.x, 0);
    EXPECT_EQ(lt.y, 0);
    const POINT c = cpy_page_origin(0, 0, 2400, 3400, 1000, 2000, 1, 300, 300);
    EXPECT_EQ(c.x, 700);
    EXPECT_EQ(c.y, 700);
    const POINT rb = cpy_page_origin(2, 2, 2400, 3400, 1000, 2000, 1, 300, 300);
    EXPECT_EQ(rb.x, 1400);
    EXPECT_EQ(rb.y, 1400);
}

TEST(CopierEdits, Brightness)
{
    // Numbers are clamped to -50..50. A lone minus or an empty field is left as typed, since a
    // number may still follow, and the brightness stays at the previous value, here 7. Text with
    // no number, such as "x", is replaced by that previous value.
    const struct {
        const char* typed;
        bool rewrite;
        const char* shown;
        int brightness;
    } cases[] = {
        {"60", true, "50", 50},   {"-70", true, "-50", -50}, {"25", false, "", 25}, {"-0", true, "0", 0},
        {"5-", true, "5", 5},     {"x", true, "7", 7},       {"-", false, "", 7},   {"", false, "", 7},
        {"-50", false, "", -50},
    };
    for (const auto& c : cases) {
        const CpyBrightnessEdit r = cpy_brightness_edit(c.typed, 7);
        EXPECT_EQ(r.rewrite, c.rewrite) << c.typed;
        if (c.rewrite) {
            EXPECT_EQ(r.text, c.shown) << c.typed;
        }
        EXPECT_EQ(r.brightness, c.brightness) << c.typed;
    }
}

TEST(CopierEdits, Copies)
{
    EXPECT_EQ(cpy_copies_edit("12"), 12);
    EXPECT_EQ(cpy_copies_edit("0"), 0);
    // An empty field counts as 0 copies, the same as a typed zero.
    EXPECT_EQ(cpy_copies_edit(""), 0);
    EXPECT_EQ(cpy_copies_edit("1"), 1);
}

TEST(CopierModes, OfferedAndChosen)
{
    // Colour modes are offered here with colour at both ends; a mono printer gets the grey modes
    // even from a colour scanner.
    EXPECT_EQ(cpy_offered_modes(CPY_CAP_PRINTER_COLOUR | CPY_CAP_SCAN_COLOUR | CPY_CAP_SCAN_GREY),
              DWORD{CPY_CAP_COLOUR_MODES});
    EXPECT_EQ(cpy_offered_modes(CPY_CAP_PRINTER_MONO | CPY_CAP_SCAN_COLOUR | CPY_CAP_SCAN_GREY),
              DWORD{CPY_CAP_GREY_MODES});
    EXPECT_EQ(cpy_offered_modes(CPY_CAP_PRINTER_MONO | CPY_CAP_SCAN_BW), DWORD{CPY_CAP_NO_MODES});
    // A saved mode survives only if it is among those offered. Saved 5 under the colour modes
    // falls back to 3, and saved 3 with sub-mode 1 under the grey modes becomes 1 with the
    // sub-mode cleared. With no modes offered, button is 0.
    const struct {
        DWORD offered;
        bool newPrinter;
        DWORD saved;
        BYTE sub;
        int button;
        DWORD mode;
        BYTE subMode;
    } cases[] = {
        {CPY_CAP_COLOUR_MODES, true, 0, 0, IDC_CPY_MODE_COLOR, 3, 0},
        {CPY_CAP_COLOUR_MODES, false, 3, 1, IDC_CPY_MODE_HIGHCOLOR, 3, 1},
        {CPY_CAP_COLOUR_MODES, false, 8, 0, IDC_CPY_MODE_TEXT, 8, 0},
        {CPY_CAP_COLOUR_MODES, false, 5, 0, IDC_CPY_MODE_COLOR, 3, 0},
        {CPY_CAP_GREY_MODES, true, 3, 1, IDC_CPY_MODE_GRAY, 1, 0},
        {CPY_CAP_GREY_MODES, false, 0, 0, IDC_CPY_MODE_BW, 0, 0},
        {CPY_CAP_GREY_MODES, false, 3, 1, IDC_CPY_MODE_GRAY, 1, 0},
        {CPY_CAP_NO_MODES, false, 1, 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const CpyModeChoice m = cpy_mode_for(c.offered, c.newPrinter, c.saved, c.sub);
        EXPECT_EQ(m.button, c.button) << c.offered << " " << c.saved;
        EXPECT_EQ(m.mode, c.mode) << c.offered << " " << c.saved;
        EXPECT_EQ(m.subMode, c.subMode) << c.offered << " " << c.saved;
    }
}
