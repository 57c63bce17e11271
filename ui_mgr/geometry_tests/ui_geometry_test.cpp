// The arithmetic of the main window, the preview and the selection frame,
// over a state record of the test's own: no window, no display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui_geometry.h"

namespace {

// a state record with a preview of W x H and every resolution at 75 dpi
UI_STATE state(LONG W, LONG H)
{
    // Everything not set below is 0: no frame, no zoom, no lock. Tests add only the fields they
    // are about.
    UI_STATE s{};
    s.previewRect = UI_XYWH{0, 0, W, H};
    // 612 x 792 is 8.5 x 11 inches at the default display resolution of 72.
    s.pageRect = RECT{0, 0, 612, 792};
    // With equal resolutions a frame's pixels are also its output pixels, so expected values can
    // be worked out by hand.
    s.previewResolution = s.scanResolution = s.displayResolution = s.outputResolution = 75;
    s.defaultDisplayResolution = 72;
    s.scale = 100;
    s.mouseTool = UI_TOOL_FRAME;
    s.units = 1;
    return s;
}

RECT rect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

void expect_rect(const RECT& r, LONG l, LONG t, LONG rr, LONG b, const char* what)
{
    EXPECT_EQ(r.left, l) << what;
    EXPECT_EQ(r.top, t) << what;
    EXPECT_EQ(r.right, rr) << what;
    EXPECT_EQ(r.bottom, b) << what;
}

void expect_xywh(const UI_XYWH& a, LONG x, LONG y, LONG w, LONG h, const char* what)
{
    EXPECT_EQ(a.x, x) << what;
    EXPECT_EQ(a.y, y) << what;
    EXPECT_EQ(a.width, w) << what;
    EXPECT_EQ(a.height, h) << what;
}

// applies a drag of the frame as the window does: track, walk, set
bool drag(UI_STATE& s, UI_DRAG& d, DWORD hit, LONG x, LONG y)
{
    // The frame changes only when both steps succeed. A false return leaves the frame and its
    // handles as they were, and out must not be read then.
    RECT nw, old, out;
    DWORD flags;
    // The drag record carries state from one move to the next, so all moves of one drag have to
    // pass the same one.
    if (!UI_TrackStep(s, d, hit, x, y, &nw, &old, &flags))
        return false;
    if (!UI_WalkFrameDrag(s, d, nw, old, flags, &out))
        return false;
    s.frame = UI_RectToXywh(out);
    // The handles are derived from the frame; if they were left behind, the next hit test would
    // use the old position.
    UI_ComputeHandles(s, &s.frame);
    return true;
}

} // namespace

/* ---- placement ---- */

struct PlaceCase {
    const char* name;
    LONG screenW, screenH;
    // The source's page size in its own pixels, 0 x 0 when there is no source.
    DWORD dw, dh;
    LONG W, H;
    bool widthBound;
    LONG windowW, windowH, topRow;
};

// In these rows the longer side of the preview is the screen height less 130, and the other
// follows from the page: 638 * 2550 / 3300 = 493. Without a source the shape is 2 to 3, so 638
// gives 425. The window adds 245 and 108 to the preview but is never narrower than 565, which is
// why both 640x480 rows share that width.
const PlaceCase kPlaceCases[] = {
    {"1024x768 without a source", 1024, 768, 0, 0, 425, 638, false, 670, 746, 200},
    {"640x480 without a source", 640, 480, 0, 0, 233, 350, false, 565, 458, 152},
    {"1024x768 letter page", 1024, 768, 2550, 3300, 493, 638, false, 738, 746, 200},
    {"1024x768 landscape page", 1024, 768, 3300, 2550, 638, 493, true, 883, 601, 200},
    {"640x480 letter page", 640, 480, 2550, 3300, 270, 350, false, 565, 458, 152},
    {"1280x1024 square page", 1280, 1024, 1000, 1000, 894, 894, false, 1139, 1002, 200},
};

// The fixture holds nothing but its parameter. The parameterised tests register under
// Screens/Placement, so the plain tests named Placement further down do not clash with it.
class Placement : public ::testing::TestWithParam<PlaceCase> {};

// The window size is worked out from the fitted preview, so an error in the fit shows up in both
// checks. The top row depends on the screen alone.
TEST_P(Placement, PreviewWindowAndTopRow)
{
    const PlaceCase& c = GetParam();
    const UI_PLACEMENT p = UI_FitPreview(c.screenW, c.screenH, c.dw, c.dh);
    EXPECT_EQ(p.width, c.W);
    EXPECT_EQ(p.height, c.H);
    EXPECT_EQ(p.widthBound, c.widthBound);
    const SIZE win = UI_MainWindowSize(p.width, p.height);
    EXPECT_EQ(win.cx, c.windowW);
    EXPECT_EQ(win.cy, c.windowH);
    EXPECT_EQ(UI_TopRowStart(c.screenW, c.screenH), c.topRow);
}

// Test names may hold only letters, digits and underscores, so the index is used in place of the
// row's name with its spaces.
INSTANTIATE_TEST_SUITE_P(Screens, Placement, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& i) { return "case" + std::to_string(i.index); });

TEST(Placement, ResolutionFitsThePreviewAndNeverLoopsOnZeroSteps)
{
    // 300 dpi letter page into 493 x 638: 58 dpi gives 493 x 638 exactly
    EXPECT_EQ(UI_FitResolution(300, 2550, 3300, 493, 638), 58);
    // no step: no resolution, no division
    EXPECT_EQ(UI_FitResolution(300, 0, 3300, 493, 638), 0);
    // A zero in any of these places would make the scaled size zero or useless, so the result is
    // 0, which callers can tell from a real resolution.
    EXPECT_EQ(UI_FitResolution(300, 2550, 0, 493, 638), 0);
    EXPECT_EQ(UI_FitResolution(0, 2550, 3300, 493, 638), 0);
    EXPECT_EQ(UI_FitResolution(300, 2550, 3300, 0, 638), 0);
    // a device that needs more than any 16-bit resolution: the search ends
    const WORD r = UI_FitResolution(1, 1, 1, 100000, 100000);
    // One dot at 1 dpi would need 100000 dpi to fill this preview, but a WORD ends at 65535. A
    // counter allowed to wrap to 0 there would search for ever.
    EXPECT_EQ(r, 0xFFFF);
}

TEST(Placement, ControlSizesRowsAndGauge)
{
    // The control may be larger than the picture in it: a width-bound preview of 200 rows is
    // raised to a height of 350, and one bound by height is widened from 200 to 320.
    const SIZE a = UI_PreviewControlSize(300, 200, true);
    EXPECT_EQ(a.cx, 300);
    EXPECT_EQ(a.cy, 350);
    const SIZE b = UI_PreviewControlSize(200, 600, false);
    EXPECT_EQ(b.cx, 320);
    EXPECT_EQ(b.cy, 600);
    LONG lefts[5];
    UI_TopRowLayout(152, {40, 14, 58, 58}, lefts);
    // Each left edge is the previous one plus that control's width and a gap, and the gaps differ:
    // 152 + 40 + 7 = 199, then 6, 15 and 9.
    const LONG want[5] = {152, 199, 219, 292, 359};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lefts[i], want[i]) << i;
    // The spare height is split in half: 9 + (31 - 21) / 2 = 14.
    EXPECT_EQ(UI_BandCentre(9, 31, 21), 14);
    // Despite the RECT, right and bottom hold the width and height of the gauge, not its edges.
    // That is why bottom, 24, is less than top, 681.
    const RECT g = UI_GaugeRect(118, 24, 493, 638);
    EXPECT_EQ(g.right, 152); // (118 * 5 / 4 + 7) = 154 cut to 152
    EXPECT_EQ(g.left, 200 + (493 - 152) / 2);
    EXPECT_EQ(g.top, 681);
    EXPECT_EQ(g.bottom, 24);
}

TEST(Placement, PanelSizesAndBoundedTitle)
{
    // Sizes round up: 100 x 100 one-bit pixels are 1250 bytes and give 2. The flag makes a grey
    // page count as one bit per pixel, so 10 falls to 2.
    EXPECT_EQ(UI_OutputKb(UI_TYPE_BW, false, 100, 100), 2u);
    EXPECT_EQ(UI_OutputKb(UI_TYPE_RGB, false, 100, 100), 30u);
    EXPECT_EQ(UI_OutputKb(UI_TYPE_GREY, false, 100, 100), 10u);
    EXPECT_EQ(UI_OutputKb(UI_TYPE_GREY, true, 100, 100), 2u);
    char title[160];
    // A scanner title takes the device name and a file title the last part of the path. Without a
    // source neither is used, even when a device name is passed.
    UI_BuildTitle(title, sizeof title, "Scan", UI_SOURCE_SCANNER, "Desk", "");
    EXPECT_STREQ(title, "Scan - Desk");
    UI_BuildTitle(title, sizeof title, "Scan", UI_SOURCE_FILE, "", "C:\\pages\\one.bmp");
    EXPECT_STREQ(title, "Scan - one.bmp");
    UI_BuildTitle(title, sizeof title, "Scan", UI_SOURCE_NONE, "Desk", "");
    EXPECT_STREQ(title, "Scan");
    const std::string longName = "C:\\" + std::string(500, 'n') + ".bmp";
    // The fill leaves no zero byte behind, so the length check also proves that the cut title was
    // ended inside the buffer.
    std::memset(title, 'x', sizeof title);
    UI_BuildTitle(title, sizeof title, "Scan", UI_SOURCE_FILE, "", longName.c_str());
    EXPECT_EQ(std::strlen(title), sizeof title - 1);
}

/* ---- zoom ---- */

TEST(Zoom, NineClicksGiveEightSteps)
{
    // Each click keeps four fifths of the area: 400 becomes 320, then 256. Depth 8 is the limit,
    // so the ninth click returns false and changes neither depth nor area.
    UI_STATE s = state(400, 600);
    s.mouseTool = UI_TOOL_ZOOM_IN;
    UI_ZOOM z{};
    LONG widths[8];
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(UI_ZoomClick(s, z, 200, 300)) << i;
        EXPECT_EQ(s.zoomDepth, i + 1);
        widths[i] = z.areas[1].width;
    }
    // 2705 is the cursor for a tool that can go no further; it returns below for zooming out of
    // the whole page.
    EXPECT_EQ(UI_ZoomCursorId(s), 2705);
    EXPECT_FALSE(UI_ZoomClick(s, z, 200, 300));
    EXPECT_EQ(s.zoomDepth, 8);
    EXPECT_EQ(widths[0], 320);
    EXPECT_EQ(widths[1], 256);
    // Each step must really narrow the area, or rounding could use up a level of depth for
    // nothing.
    for (int i = 1; i < 8; ++i)
        EXPECT_LT(widths[i], widths[i - 1]);
}

TEST(Zoom, StepNearTheEdgeShiftsTheArea)
{
    // The new area is centred on the click and then pushed back inside, keeping its size. At (200,
    // 300) the corner is 200 - 160 = 40 and 300 - 240 = 60. At (399, 599) it would be (239, 359),
    // but 400 - 320 and 600 - 480 limit it to (80, 120).
    struct {
        LONG x, y, ax, ay;
    } cases[] = {{5, 5, 0, 0}, {399, 599, 80, 120}, {200, 300, 40, 60}, {390, 10, 80, 0}};
    for (const auto& c : cases) {
        UI_STATE s = state(400, 600);
        s.mouseTool = UI_TOOL_ZOOM_IN;
        UI_ZOOM z{};
        ASSERT_TRUE(UI_ZoomClick(s, z, c.x, c.y));
        expect_xywh(z.areas[1], c.ax, c.ay, 320, 480, "shifted, not cut");
        // the drawing source counts rows from the bottom
        EXPECT_EQ(z.source.y, 600 - c.ay - 480);
    }
}

TEST(Zoom, ZoomOutReturnsToTheWholePageThenStops)
{
    UI_STATE s = state(400, 600);
    s.mouseTool = UI_TOOL_ZOOM_IN;
    UI_ZOOM z{};
    ASSERT_TRUE(UI_ZoomClick(s, z, 200, 300));
    s.mouseTool = UI_TOOL_ZOOM_OUT;
    // Between the limits the zoom-out tool has its own cursor, because there is still a step to
    // take back.
    EXPECT_EQ(UI_ZoomCursorId(s), 196);
    ASSERT_TRUE(UI_ZoomClick(s, z, 200, 300));
    EXPECT_EQ(s.zoomDepth, 0);
    expect_xywh(z.areas[1], 0, 0, 400, 600, "whole page");
    EXPECT_EQ(UI_ZoomCursorId(s), 2705);
    // A click with nothing left to undo is refused; the depth can't fall below 0.
    EXPECT_FALSE(UI_ZoomClick(s, z, 200, 300));
    EXPECT_EQ(z.active, 0);
    // a release outside the image area, and an empty preview, do nothing
    s.mouseTool = UI_TOOL_ZOOM_IN;
    EXPECT_FALSE(UI_ZoomClick(s, z, 450, 300));
    UI_STATE empty = state(0, 0);
    empty.mouseTool = UI_TOOL_ZOOM_IN;
    EXPECT_FALSE(UI_ZoomClick(empty, z, 0, 0));
    EXPECT_EQ(empty.zoomDepth, 0);
}

/* ---- frame ---- */

TEST(Frame, HandlesAndHitCodes)
{
    // The frame's edges are at 10, 20, 110 and 70. Corner handles are 3 pixels square, from one
    // pixel outside the edge to two inside; the side handles stop one pixel short of the corners,
    // so no two overlap. Number 0 is the inside and 1 to 8 run clockwise from the top left.
    UI_STATE s = state(200, 300);
    s.frame = UI_XYWH{10, 20, 100, 50};
    UI_ComputeHandles(s, &s.frame);
    expect_rect(s.handleRects[0], 12, 22, 108, 68, "inside");
    expect_rect(s.handleRects[1], 9, 19, 12, 22, "top-left");
    expect_rect(s.handleRects[2], 13, 19, 107, 22, "top");
    expect_rect(s.handleRects[3], 108, 19, 111, 22, "top-right");
    expect_rect(s.handleRects[4], 108, 23, 111, 67, "right");
    expect_rect(s.handleRects[5], 108, 68, 111, 71, "bottom-right");
    expect_rect(s.handleRects[6], 13, 68, 107, 71, "bottom");
    expect_rect(s.handleRects[7], 9, 68, 12, 71, "bottom-left");
    expect_rect(s.handleRects[8], 9, 23, 12, 67, "left");
    struct {
        LONG x, y;
        int handle;
    } hits[] = {{50, 40, 0}, {10, 20, 1}, {50, 20, 2}, {109, 20, 3}, {109, 40, 4},
                {109, 69, 5}, {50, 69, 6}, {10, 69, 7}, {10, 40, 8}, {150, 150, -1}};
    for (const auto& h : hits) {
        const int i = UI_HandleAt(s, h.x, h.y);
        EXPECT_EQ(i, h.handle) << h.x << "," << h.y;
        // Hit codes by handle number. The drags in later tests pass these codes: 39 is the right
        // edge, 37 the left edge, 34 the bottom-right corner.
        static constexpr DWORD kHits[9] = {12, 36, 38, 33, 39, 34, 40, 35, 37};
        // A point outside gives -1, which must not be used as an index.
        if (i >= 0) {
            EXPECT_EQ(UI_HANDLE_HITS[i], kHits[i]);
        }
    }
    // a frame drawn up and to the left is turned the right way round; the
    // handles at the border stay at 0
    s.frame = UI_XYWH{50, 40, -50, -40};
    // The frame is passed by pointer because the call also writes it: the turned frame lands in
    // s.frame, which the next line checks.
    UI_ComputeHandles(s, &s.frame);
    expect_xywh(s.frame, 0, 0, 50, 40, "normalised");
    expect_rect(s.handleRects[1], 0, 0, 2, 2, "clamped corner");
}

TEST(Frame, RightEdgeStopsAtTheBorderLeftEdgeOnePixelShort)
{
    // A dragged edge never crosses the opposite one. The right edge may reach the border, 200, for
    // a width of 190; the left edge dragged to 150 stops at 59, because the right edge is at 60
    // and a width of 1 must remain.
    UI_STATE s = state(200, 300);
    s.frame = UI_XYWH{10, 10, 50, 50};
    UI_ComputeHandles(s, &s.frame);
    UI_DRAG d{};
    // Marks the first move of a drag. Each drag below starts from a cleared record, so nothing of
    // the previous drag is carried over.
    d.starting = 1;
    ASSERT_TRUE(drag(s, d, 39, 200, 30)); // the window clamps the pointer to W
    expect_xywh(s.frame, 10, 10, 190, 50, "right edge at the border");

    s.frame = UI_XYWH{10, 10, 50, 50};
    UI_ComputeHandles(s, &s.frame);
    d = UI_DRAG{};
    d.starting = 1;
    ASSERT_TRUE(drag(s, d, 37, 150, 30));
    expect_xywh(s.frame, 59, 10, 1, 50, "left edge one short of the right");

    // a move keeps the frame inside
    s.frame = UI_XYWH{10, 10, 50, 50};
    UI_ComputeHandles(s, &s.frame);
    d = UI_DRAG{};
    d.starting = 1;
    // The anchor is the pointer's distance from the frame's corner, 31 - 10 = 21. Nothing has
    // moved yet, so there is nothing to apply and the result is false.
    EXPECT_FALSE(drag(s, d, UI_HIT_INSIDE, 31, 31)); // the first move takes the anchor (21, 21)
    // Pointer less anchor would put the corner at (179, 279); the preview allows at most 200 - 50
    // = 150 and 300 - 50 = 250.
    ASSERT_TRUE(drag(s, d, UI_HIT_INSIDE, 200, 300)); // the window clamps the pointer
    expect_xywh(s.frame, 150, 250, 50, 50, "moved into the corner");
}

TEST(Frame, LockedCornerKeepsTheProportionsAndTheScaleFollows)
{
    // The paper frame sets the proportions to 2 to 1. The pointer asks for a height of 60 and a
    // width of 140; the width gives way and becomes 120.
    UI_STATE s = state(200, 300);
    s.frameLocked = 1;
    s.paperFrameWidth = 100;
    s.paperFrameHeight = 50;
    s.frame = UI_XYWH{10, 10, 100, 50};
    s.savedScale = 100;
    s.savedWidth = 100;
    s.savedHeight = 50;
    UI_ComputeHandles(s, &s.frame);
    UI_DRAG d{};
    d.starting = 1;
    ASSERT_TRUE(drag(s, d, 34, 150, 70));
    EXPECT_EQ(s.frame.width, 2 * s.frame.height);
    EXPECT_EQ(s.frame.width, 120);
    // The output keeps its size, so a wider frame means a smaller scale: 100 * 100 / 120 = 83,
    // with the fraction cut off.
    EXPECT_EQ(UI_LockedScale(s, s.frame.width), 83u);
    // a locked frame is never made smaller than 4 pixels
    EXPECT_FALSE(UI_FrameSizeValid(s, rect(0, 0, 3, 10)));
    EXPECT_TRUE(UI_FrameSizeValid(s, rect(0, 0, 120, 60)));
    // no proportions: none kept, nothing divided by 0
    s.paperFrameHeight = 0;
    EXPECT_FALSE(UI_KeepsAspect(s));
    RECT r = rect(0, 0, 40, 10);
    UI_KeepAspectDrag(s, d, &r, 6);
    expect_rect(r, 0, 0, 40, 10, "unchanged");
    RECT k = rect(0, 0, 40, 10);
    // The key variant reports success although it adjusted nothing, so missing proportions do not
    // block the arrow keys.
    EXPECT_TRUE(UI_KeepAspectKey(s, &k, k, 2));
}

// A key alone moves the frame by a pixel. Shift moves only the edge or corner the key points at,
// outwards; Shift with Ctrl moves it inwards. So Shift+Right takes the right edge from 50 to 51,
// and Shift+Ctrl+Home takes the top-left corner from 10 to 11.
TEST(Frame, KeySteps)
{
    struct Case {
        const char* name;
        UI_XYWH frame;
        WPARAM key;
        bool shift, ctrl;
        // Handled means the key is consumed, apply that the frame may be set. A refused step is
        // still handled, and out then holds the rectangle that was tried: width 3 in the row under
        // 4 pixels, left -1 at the border.
        bool handled, apply;
        RECT out;
    } cases[] = {
        {"Home moves up and left", {10, 10, 40, 40}, VK_HOME, false, false, true, true, {9, 9, 49, 49}},
        {"Shift+Ctrl+Home shrinks the corner", {10, 10, 40, 40}, VK_HOME, true, true, true, true, {11, 11, 50, 50}},
        {"Shift+Right grows", {10, 10, 40, 40}, VK_RIGHT, true, false, true, true, {10, 10, 51, 50}},
        {"Page Down moves down and right", {10, 10, 40, 40}, VK_NEXT, false, false, true, true, {11, 11, 51, 51}},
        {"under 4 pixels is refused", {10, 10, 4, 20}, VK_LEFT, true, true, true, false, {11, 10, 14, 30}},
        {"no move past the border", {0, 0, 10, 10}, VK_LEFT, false, false, true, false, {-1, 0, 9, 10}},
        {"no frame: consumed, not applied", {0, 0, 0, 0}, VK_DOWN, false, false, true, false, {0, 1, 0, 1}},
        {"another key", {10, 10, 40, 40}, 'A', false, false, false, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        UI_STATE s = state(200, 300);
        s.frame = c.frame;
        RECT out{};
        DWORD flags = 0;
        // Starts as true so that each refusal has to be written by the call, also for a key it
        // does not handle.
        bool apply = true;
        EXPECT_EQ(UI_FrameKeyStep(s, c.key, c.shift, c.ctrl, &out, &flags, &apply), c.handled) << c.name;
        EXPECT_EQ(apply, c.apply) << c.name;
        if (c.handled) {
            expect_rect(out, c.out.left, c.out.top, c.out.right, c.out.bottom, c.name);
        }
    }
}

TEST(Frame, WholePreviewGrowsToTheLargestValidFrame)
{
    // With no proportions to keep, the frame is simply the preview.
    UI_STATE s = state(200, 300);
    UI_DRAG d{};
    RECT out;
    ASSERT_TRUE(UI_WholePreviewFrame(s, d, &out));
    expect_rect(out, 0, 0, 200, 300, "unlocked: the whole preview");
    // kept proportions 1:1 in a 200 x 300 preview: as wide as it can be
    s.fixedPaperSize = 1;
    // A fixed paper size keeps the proportions just as a locked frame does. The preview is 200
    // wide, so the square is limited by width.
    s.paperFrameWidth = s.paperFrameHeight = 10;
    ASSERT_TRUE(UI_WholePreviewFrame(s, d, &out));
    EXPECT_EQ(out.right - out.left, out.bottom - out.top);
    // Leaves room for a search that stops up to two pixels short of the border.
    EXPECT_GE(out.right - out.left, 198);
    EXPECT_TRUE(UI_RectInside(s, out));
}

/* ---- size texts and scale ---- */

TEST(Size, ThirtyPixelsAt75Dpi)
{
    // Unit 1 is inches, 2 centimetres and 0 pixels: 30 / 75 = 0.40 inch, and 0.40 * 2.54 = 1.016,
    // shown as 1.02. The panel width stays in pixels for all three.
    struct {
        BYTE units;
        const char* text;
    } cases[] = {{2, "1.02"}, {1, "0.40"}, {0, "30"}};
    for (const auto& c : cases) {
        UI_STATE s = state(200, 300);
        s.units = c.units;
        s.frame = UI_XYWH{5, 5, 30, 30};
        UI_SIZE_TEXTS t{};
        UI_SizeTexts(s, &t);
        EXPECT_STREQ(t.width, c.text);
        EXPECT_STREQ(t.height, c.text);
        EXPECT_EQ(t.panelWidth, 30u);
    }
    // an empty frame shows the whole preview; a tiny one at least 0.01
    UI_STATE s = state(150, 300);
    UI_SIZE_TEXTS t{};
    UI_SizeTexts(s, &t);
    // No frame is set, so the preview's 150 pixels count: 150 / 75 = 2.00.
    EXPECT_STREQ(t.width, "2.00");
    s.frame = UI_XYWH{0, 0, 1, 1};
    s.scanResolution = 1;
    UI_SizeTexts(s, &t);
    EXPECT_STREQ(t.width, "0.01");
    // what the fields show, back in pixels; typed sizes to the frame
    s = state(612, 792);
    DWORD w, h;
    // Sizes in inches go back to pixels rounded: 0.40 * 75 = 30, and 1.5 * 75 = 112.5 becomes 113.
    UI_SizeFromTexts(s, "0.40", "1.5", &w, &h);
    EXPECT_EQ(w, 30u);
    EXPECT_EQ(h, 113u);
    s.units = 0;
    LONG fw, fh;
    // The preview is as large as the page rectangle here, so typed pixels map one to one. The 8.5
    // comes out as 8, not 9.
    ASSERT_TRUE(UI_FrameSizeFromUnits(s, 8.5, 100, &fw, &fh));
    EXPECT_EQ(fw, 8);
    EXPECT_EQ(fh, 100);
    s.pageRect = RECT{0, 0, 0, 0};
    // An empty page rectangle gives no ratio to convert with, so the call refuses.
    EXPECT_FALSE(UI_FrameSizeFromUnits(s, 8, 8, &fw, &fh));
}

// The walk goes from the present scale of 100 towards the typed value and keeps the last one the
// check accepts, with clamped telling that it stopped early. With a locked frame of 100 pixels,
// scale 50 makes the frame 200 wide, the whole preview, so the walk towards 0 ends there and not
// at 34.
TEST(Scale, WalkClampsAndStopsAtTheCheck)
{
    struct Case {
        const char* name;
        WORD previewResolution;
        bool locked;
        LONG typed, kept;
        bool clamped;
    } cases[] = {
        {"0 at 75 dpi", 75, false, 0, 34, true},
        {"5000 at 75 dpi", 75, false, 5000, 999, true},
        {"5000 at 300 dpi", 300, false, 5000, 400, true},
        {"typed 250", 75, false, 250, 250, false},
        {"0 with a locked frame", 75, true, 0, 50, true},
        {"5000 with a locked frame", 75, true, 5000, 999, true},
    };
    for (const Case& c : cases) {
        UI_STATE s = state(200, 200);
        s.previewResolution = c.previewResolution;
        if (c.locked) {
            s.frameLocked = 1;
            s.frame = UI_XYWH{0, 0, 100, 100};
            s.savedScale = 100;
            s.savedWidth = s.savedHeight = 100;
        }
        bool clamped = false;
        // The check answers -1 for a scale it refuses; the walk itself knows no limits and relies
        // on this callback.
        const LONG kept = UI_ScaleWalk(100, c.typed, [&](LONG v) { return UI_ScaleCheck(s, v) != -1; }, &clamped);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(clamped, c.clamped) << c.name;
    }
    // nothing accepted: the scale stays
    EXPECT_EQ(UI_ScaleWalk(100, 500, [](LONG) { return false; }, nullptr), 100);
}

/* ---- scan area ---- */

namespace {
// a letter page: 8.5 x 11 inches at every resolution
OSU_ERROR_WORD letter(WORD r, DWORD* w, DWORD* h)
{
    *w = r * 17 / 2;
    *h = r * 11;
    // 0 is success; the failing request further down returns a nonzero code.
    return 0;
}
// Stands for a source without a smallest scan size, so the computed areas are not raised to a
// minimum.
OSU_ERROR_WORD no_min(WORD, DWORD* w, DWORD* h)
{
    *w = *h = 0;
    return 0;
}
} // namespace

TEST(ScanArea, WholePageAndPart)
{
    // At 27 dpi the page is only 297 rows high, at 28 it is 308 and covers the 300 of the preview.
    // Taking the preview from 72 to 28 dpi gives 200 * 28 / 72 = 77 and 300 * 28 / 72 = 116. The
    // output width is the page's own, 28 * 17 / 2 = 238.
    UI_STATE s = state(200, 300);
    s.maxResolution = 600;
    s.displayResolution = 72;
    UI_XYWH a{};
    ASSERT_TRUE(UI_ScanArea(s, letter, no_min, &a));
    EXPECT_EQ(s.displayResolution, 28); // 24 from the page, raised until it covers 200 x 300
    expect_xywh(a, 0, 0, 77, 116, "whole page");
    EXPECT_EQ(s.outputWidth, 238u);

    s = state(200, 300);
    s.maxResolution = 600;
    s.displayResolution = 72;
    s.frame = UI_XYWH{50, 50, 100, 100};
    ASSERT_TRUE(UI_ScanArea(s, letter, no_min, &a));
    // The frame is half the preview's width and a third of its height. The smaller factor, 2, is
    // used so that the result still fits: 72 * 2 = 144 dpi, and the frame's corner and size double
    // with it.
    EXPECT_EQ(s.displayResolution, 144);
    expect_xywh(a, 100, 100, 200, 200, "a part");
}

TEST(ScanArea, BoundedSearchAndFailures)
{
    // a device that never covers the area: both branches stop at the highest
    // resolution of the source
    int calls = 0;
    // The answer is 10 x 10 at any resolution, so raising the resolution never helps. The counter
    // shows that the search gives up.
    auto tiny = [&](WORD, DWORD* w, DWORD* h) -> OSU_ERROR_WORD {
        ++calls;
        *w = *h = 10;
        return 0;
    };
    UI_STATE s = state(200, 300);
    s.maxResolution = 300;
    UI_XYWH a{};
    ASSERT_TRUE(UI_ScanArea(s, tiny, no_min, &a));
    EXPECT_EQ(s.displayResolution, 300);
    // One request for each resolution up to 300 is fine, with some to spare; more would mean that
    // the limit does not end the search.
    EXPECT_LT(calls, 400);
    // no page width: no division by it
    s = state(200, 300);
    s.maxResolution = 300;
    s.pageRect = RECT{0, 0, 0, 0};
    EXPECT_TRUE(UI_ScanArea(s, letter, no_min, &a));
    // a failing size request ends the search
    s = state(200, 300);
    // The request leaves both sizes unset, so they must not be read after an error.
    EXPECT_FALSE(UI_ScanArea(s, [](WORD, DWORD*, DWORD*) -> OSU_ERROR_WORD { return 0x80010001; }, no_min, &a));
    // a zoom rectangle with a negative corner is cut at 0
    s = state(200, 300);
    s.maxResolution = 600;
    s.zoomRect = UI_XYWH{-50, -20, 100, 100};
    ASSERT_TRUE(UI_ScanArea(s, letter, no_min, &a));
    // Only bounds are checked: the area has to start on the page and must not be empty after the
    // cut.
    EXPECT_GE(a.x, 0);
    EXPECT_GE(a.y, 0);
    EXPECT_GT(a.width, 0);
    EXPECT_GT(a.height, 0);
}

TEST(ScanArea, ZoomLimitAndPreviewAreaWithoutAZoomRectangle)
{
    // The resolution needed is the present one times preview size over frame size: 72 * 200 / 20 =
    // 720 is above 600, while 72 * 200 / 100 = 144 is not. A width of 0 is accepted without being
    // divided by.
    UI_STATE s = state(200, 300);
    s.displayResolution = 72;
    s.maxResolution = 600;
    EXPECT_TRUE(UI_CanZoomToSize(s, 0, 30));
    EXPECT_FALSE(UI_CanZoomToSize(s, 20, 30));  // would need 720 dpi
    EXPECT_TRUE(UI_CanZoomToSize(s, 100, 150)); // 144 dpi
    s.displayResolution = 600;
    // The same frame is refused now, since doubling starts from 600 and would need 1200.
    EXPECT_FALSE(UI_CanZoomToSize(s, 100, 150));

    // a frame too small for the highest resolution, no zoom rectangle yet
    s = state(200, 300);
    s.displayResolution = 72;
    s.maxResolution = 600;
    s.frame = UI_XYWH{90, 140, 20, 30};
    // The largest enlargement is 600 / 72, so the smallest area is 200 * 72 / 600 = 24 by 300 * 72
    // / 600 = 36. It is laid around the frame's centre, (100, 155), which puts the corner at (88,
    // 137).
    UI_PreviewFrameArea(s, false);
    expect_xywh(s.frame, 88, 137, 24, 36, "the smallest area the source reaches");
    EXPECT_GT(s.zoomFrame.width, 0);

    // widened to the zoom rectangle's proportions around its centre
    s = state(200, 300);
    s.displayResolution = 72;
    s.maxResolution = 1200;
    s.zoomRect = UI_XYWH{0, 0, 200, 300};
    s.frame = UI_XYWH{50, 100, 100, 50};
    // The frame of 100 x 50 needs a height of 150 for the proportions 200 to 300. Its centre row
    // is 125, so the new top is 50.
    UI_PreviewFrameArea(s, false);
    expect_xywh(s.frame, 50, 50, 100, 150, "widened");
    // The requested frame in coordinates of the enlarged view: it starts 50 rows into the widened
    // area and the factor is 2, so its top is 100 and its size 200 x 100.
    expect_xywh(s.zoomFrame, 0, 100, 200, 100, "the frame inside it");
}

/* ---- copy ---- */

TEST(Copy, CropIsClippedAndTurnedBottomUp)
{
    // The frame counts rows from the top, the crop from the bottom: 80 - 20 - 40 = 20 in the first
    // row. Clipping comes first, so the frame past the image keeps 10 x 10 pixels and starts at
    // row 0.
    struct Case {
        const char* name;
        LONG width, height;
        WORD bits;
        UI_XYWH frame;
        bool ok;
        // In order: left, top, width, height, source stride, target stride, first byte in a row.
        // Strides are rounded up to 4 bytes: 30 pixels of 24 bits take 90 bytes, stored as 92.
        UI_CROP crop;
    } cases[] = {
        {"a frame", 100, 80, 24, {10, 20, 30, 40}, true, {10, 20, 30, 40, 300, 92, 30}},
        {"no frame: the whole image", 100, 80, 24, {0, 0, 0, 0}, true, {0, 0, 100, 80, 300, 300, 0}},
        {"a frame past the image", 100, 80, 24, {90, 70, 50, 50}, true, {90, 0, 10, 10, 300, 32, 270}},
        {"a frame outside the image", 100, 80, 24, {200, 200, 10, 10}, false, {}},
        {"1 bit: left to a whole byte", 100, 80, 1, {13, 0, 20, 10}, true, {8, 70, 25, 10, 16, 4, 1}},
        {"8 bits", 50, 10, 8, {3, 1, 5, 2}, true, {3, 7, 5, 2, 52, 8, 3}},
    };
    // One-bit rows can only be copied from a byte boundary: left 13 moves back to 8 and the width
    // grows from 20 to 25, so the right edge stays at 33.
    for (const Case& c : cases) {
        UI_CROP out{};
        EXPECT_EQ(UI_CopyCrop(c.width, c.height, c.bits, c.frame, &out), c.ok) << c.name;
        // After a refusal the crop holds nothing to compare.
        if (!c.ok)
            continue;
        EXPECT_EQ(out.left, c.crop.left) << c.name;
        EXPECT_EQ(out.top, c.crop.top) << c.name;
        EXPECT_EQ(out.width, c.crop.width) << c.name;
        EXPECT_EQ(out.height, c.crop.height) << c.name;
        EXPECT_EQ(out.srcStride, c.crop.srcStride) << c.name;
        EXPECT_EQ(out.dstStride, c.crop.dstStride) << c.name;
        EXPECT_EQ(out.leftByte, c.crop.leftByte) << c.name;
    }
}

TEST(Copy, RowsOfThePackedDib)
{
    // an 8-bit DIB of 16 x 8 whose pixel is x + 16 * row (rows bottom-up)
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + 256 * 4 + 16 * 8);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    h->biSize = sizeof *h;
    h->biWidth = 16;
    h->biHeight = 8;
    h->biPlanes = 1;
    h->biBitCount = 8;
    // The pixels follow the header and 256 colour entries of 4 bytes. Rows of 16 one-byte pixels
    // need no padding, so the running index equals x + 16 * row, and it ends at 127, within a
    // byte.
    BYTE* bits = dib.data() + h->biSize + 256 * 4;
    for (int i = 0; i < 16 * 8; ++i)
        bits[i] = static_cast<BYTE>(i);
    UI_CROP c{};
    ASSERT_TRUE(UI_CopyCrop(16, 8, 8, UI_XYWH{2, 1, 4, 3}, &c)); // rows 1-3 from the top: 4-6 bottom-up
    std::size_t header = 0;
    const std::size_t size = UI_CopyDibSize(*h, c, &header);
    // biClrUsed is 0 in the source, which for 8 bits means the full table, so the header size
    // counts all 256 colours.
    EXPECT_EQ(header, sizeof(BITMAPINFOHEADER) + 1024);
    EXPECT_EQ(size, header + 4 * 3);
    std::vector<BYTE> out(size);
    UI_CopyDibRows(*h, bits, c, out.data());
    const auto* n = reinterpret_cast<const BITMAPINFOHEADER*>(out.data());
    EXPECT_EQ(n->biWidth, 4);
    EXPECT_EQ(n->biHeight, 3);
    // The copy states the number of colours outright, where the source left it at 0.
    EXPECT_EQ(n->biClrUsed, 256u);
    EXPECT_EQ(n->biSizeImage, 0u);
    const BYTE* rows = out.data() + header;
    // Rows stay bottom-up, so the first stored row is source row 4 and its first pixel is 4 * 16 +
    // 2 = 66. The target stride equals the width of 4, so y * 4 finds each row.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(rows[y * 4 + x], (4 + y) * 16 + 2 + x) << x << "," << y;
}
