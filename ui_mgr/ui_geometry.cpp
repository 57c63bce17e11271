// The arithmetic of the main window, the preview and the selection frame,
// kept apart from the windows so that it can be checked without a display.
#include "ui_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns screen, device and preview sizes, mouse positions and keys into rectangles, resolutions
// and texts, working on the UI_STATE passed in rather than on a global. For a drag, UI_TrackStep
// proposes a rectangle from the hit code and UI_WalkFrameDrag moves towards it pixel by pixel,
// keeping the last one that passes the bounds, aspect and size tests. Keys take UI_FrameKeyStep
// instead. Zooming keeps its region in UI_ZOOM and its depth in UI_STATE. UI_ScanArea picks a
// resolution and stores it in displayResolution, on which the later size and zoom arithmetic is
// based.
LONG W_of(const UI_STATE& s) { return s.previewRect.width; }
LONG H_of(const UI_STATE& s) { return s.previewRect.height; }

// unsigned product and quotient as the window's arithmetic takes them; a
// zero divisor gives 0
DWORD udiv(unsigned long long a, unsigned long long b) { return b ? static_cast<DWORD>(a / b) : 0; }

LONG labs32(LONG v) { return v < 0 ? -v : v; }

// UI_TrackStep swaps the edges for left and top drags, so a rectangle can arrive with left greater
// than right; the bounds test needs them in ascending order.
void order(RECT* r)
{
    if (r->left > r->right)
        std::swap(r->left, r->right);
    if (r->top > r->bottom)
        std::swap(r->top, r->bottom);
}

bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Returns v itself once the target is reached, which is what lets the walk in UI_WalkFrameDrag
// come to an end.
LONG step_toward(LONG v, LONG target) { return v < target ? v + 1 : v > target ? v - 1 : v; }

} // namespace

/* ---- placement ---- */

UI_PLACEMENT UI_DefaultPreview(LONG, LONG screenHeight)
{
    // A screen 1080 high gives a height of 950 and a width of 633; the floor of 350 gives 233.
    const LONG H = std::max<LONG>(screenHeight - 130, 350);
    return UI_PLACEMENT{H * 2 / 3, H, false};
}

UI_PLACEMENT UI_FitPreview(LONG screenWidth, LONG screenHeight, DWORD dw, DWORD dh)
{
    if (!dw || !dh)
        return UI_DefaultPreview(screenWidth, screenHeight);
    const DWORD fromWidth = static_cast<DWORD>(std::max<LONG>(screenWidth - 280, 640));
    const DWORD fromHeight = static_cast<DWORD>(std::max<LONG>(screenHeight - 130, 350));
    const DWORD A = dh >= dw ? fromWidth : fromHeight;
    const DWORD B = dh >= dw ? fromHeight : fromWidth;
    UI_PLACEMENT p{};
    // Cross products in 64 bits compare the proportions without a division. With limits 1000 by
    // 894 and a device of 850 by 1100, 894 * 850 is below 1000 * 1100, so the height stays 894 and
    // the width becomes 690.
    if (static_cast<unsigned long long>(B) * dw > static_cast<unsigned long long>(A) * dh) {
        p.width = static_cast<LONG>(A);
        p.height = static_cast<LONG>(udiv(static_cast<unsigned long long>(A) * dh, dw));
        p.widthBound = true;
    } else {
        p.height = static_cast<LONG>(B);
        p.width = static_cast<LONG>(udiv(static_cast<unsigned long long>(B) * dw, dh));
        p.widthBound = false;
    }
    return p;
}

WORD UI_FitResolution(DWORD optical, DWORD dw, DWORD dh, LONG W, LONG H)
{
    if (!optical || !dw || !dh || W <= 0 || H <= 0)
        return 0;
    // Starts 10 below the estimate taken from the width, so that the upward search cannot begin
    // beyond its answer through rounding.
    LONG r = static_cast<LONG>(optical / (static_cast<double>(dw) / W)) - 10;
    r = std::clamp<LONG>(r, 0, 0xFFFF);
    // the largest r whose device size still fits: the next one overshoots
    // both ways; every step adds at least one pixel once r passes optical
    for (; r < 0xFFFF; ++r) {
        // The search ends when both sides overshoot, not the first one. With optical 300, a device
        // of 2550 by 3300 and a preview of 600 by 800, 73 gives 620 by 803 and stops it, so 72 is
        // returned, whose 612 by 792 is over in width alone.
        const unsigned long long next = static_cast<unsigned long long>(r) + 1;
        const unsigned long long w = next * dw / optical, h = next * dh / optical;
        if (w > static_cast<unsigned long long>(W) && h > static_cast<unsigned long long>(H))
            break;
    }
    // The clamp above can leave r at 0, and 0 is the answer for unusable input, so a valid call
    // returns at least 1.
    return static_cast<WORD>(std::max<LONG>(r, 1));
}

// The floors apply before the fixed margins are added, so the window is at least 565 by 458.
SIZE UI_MainWindowSize(LONG W, LONG H) { return SIZE{std::max<LONG>(W, 320) + 245, std::max<LONG>(H, 350) + 108}; }

SIZE UI_PreviewControlSize(LONG W, LONG H, bool widthBound)
{
    // Only the side that did not limit the fit is raised to its floor; the limiting side keeps its
    // exact size.
    return widthBound ? SIZE{W, std::max<LONG>(H, 350)} : SIZE{std::max<LONG>(W, 320), H};
}

LONG UI_TopRowStart(LONG screenWidth, LONG screenHeight)
{
    return screenWidth <= 640 && screenHeight <= 480 ? 152 : 200;
}

// The fifth entry is where an item after the last gap would start. From 200 with four widths of 40
// the positions are 200, 247, 293, 348 and 397.
void UI_TopRowLayout(LONG start, const LONG (&widths)[4], LONG (&lefts)[5])
{
    static constexpr LONG kGaps[4] = {7, 6, 15, 9}; // after 1013, 1014, 1016, 1015
    LONG x = start;
    for (int i = 0; i < 4; ++i) {
        lefts[i] = x;
        x += widths[i] + kGaps[i];
    }
    lefts[4] = x;
}

// An item larger than its band gets a negative offset and so starts before the band.
LONG UI_BandCentre(LONG bandStart, LONG band, LONG item) { return bandStart + (band - item) / 2; }

RECT UI_GaugeRect(LONG faceWidth, LONG faceHeight, LONG previewWidth, LONG previewHeight)
{
    // Takes five quarters of the face width and rounds up to a multiple of 8: 100 gives 125, then
    // 128.
    const LONG w = ((faceWidth * 5 / 4) + 7) & ~7L;
    const LONG x = 200 + static_cast<LONG>((previewWidth - w) / 2.0);
    // The RECT carries x, y, width and height here, not four edges, so it must not go to code that
    // expects right and bottom.
    return RECT{x, previewHeight + 43, w, faceHeight};
}

DWORD UI_OutputKb(BYTE imageType, bool greyAsBw, DWORD width, DWORD height)
{
    unsigned bits = 0;
    if (imageType == UI_TYPE_BW || imageType == UI_TYPE_TEXT || (imageType == UI_TYPE_GREY && greyAsBw))
        bits = 1;
    else if (imageType == UI_TYPE_GREY || imageType == UI_TYPE_PALETTE)
        bits = 8;
    else if (imageType == UI_TYPE_RGB)
        bits = 24;
    // The product is formed in 64 bits because two DWORD factors can exceed 32 bits.
    const unsigned long long px = static_cast<unsigned long long>(width) * height;
    // Pixels are counted without row padding, and a type that matched no branch counts as one byte
    // per pixel. 2480 by 3508 at 1 bit is 1087480 bytes, which the rounding up below makes 1062.
    const unsigned long long bytes = bits == 1 ? px / 8 : std::max(bits / 8, 1u) * px;
    return static_cast<DWORD>((bytes + 1023) / 1024);
}

void UI_BuildTitle(char* out, std::size_t size, const char* base, BYTE sourceKind, const char* deviceName,
                   const char* filePath)
{
    if (!size)
        return;
    const char* name = "";
    if (sourceKind == UI_SOURCE_SCANNER && deviceName)
        name = deviceName;
    else if (sourceKind == UI_SOURCE_FILE && filePath) {
        // Only the part after the last backslash is shown. A path that ends in a backslash leaves
        // an empty name, and then the base text stands alone.
        const char* slash = std::strrchr(filePath, '\\');
        name = slash ? slash + 1 : filePath;
    }
    if (*name)
        std::snprintf(out, size, "%s - %s", base ? base : "", name);
    else
        std::snprintf(out, size, "%s", base ? base : "");
}

/* ---- rectangles ---- */

RECT UI_XywhToRect(const UI_XYWH& a) { return RECT{a.x, a.y, a.x + a.width, a.y + a.height}; }
// The differences stay signed, so swapped edges give a negative width or height, which
// UI_ComputeHandles can turn round again.
UI_XYWH UI_RectToXywh(const RECT& r) { return UI_XYWH{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

bool UI_PointInPreview(const UI_STATE& s, LONG x, LONG y)
{
    return x >= 0 && y >= 0 && x < W_of(s) && y < H_of(s);
}

bool UI_RectInside(const UI_STATE& s, RECT r)
{
    order(&r);
    // Right and bottom are exclusive edges and may equal the preview size, whereas a point at that
    // coordinate is already outside for UI_PointInPreview.
    return r.left >= 0 && r.top >= 0 && r.right <= W_of(s) && r.bottom <= H_of(s);
}

bool UI_FitRectTo(LONG W, LONG H, RECT* r)
{
    if (W <= 0 || H <= 0)
        return true;
    // The top left corner stays put. The full width is tried first and the height takes over if
    // that is too tall: proportions of 200 by 100 in a box of 100 by 30 give 100 by 50, then 60 by
    // 30.
    const double a = static_cast<double>(W) / H;
    LONG w = r->right - r->left;
    LONG h = static_cast<LONG>(w / a);
    if (h > r->bottom - r->top) {
        h = r->bottom - r->top;
        w = static_cast<LONG>(h * a);
    }
    r->right = r->left + w;
    r->bottom = r->top + h;
    return true;
}

/* ---- zoom ---- */

BOOL UI_ComputeZoomArea(UI_STATE& s, UI_ZOOM& z, LONG px, LONG py, double factor)
{
    const LONG W = W_of(s), H = H_of(s);
    const LONG w = static_cast<LONG>(z.areas[0].width * factor);
    const LONG h = static_cast<LONG>(z.areas[0].height * factor);
    // A region that has shrunk to nothing leaves areas[1] as it was.
    if (w == 0 || h == 0)
        return FALSE;
    if (w > W || h > H) {
        // A region larger than the preview becomes the whole preview at depth 0. FALSE is returned
        // although areas[1] has been written, and UI_ZoomClick goes on to use it without looking
        // at the result.
        z.areas[1] = UI_XYWH{0, 0, W, H};
        s.zoomDepth = 0;
        return FALSE;
    }
    // The region is centred on the point and then pushed back inside. Since w and h are no larger
    // than the preview here, moving it off the right or bottom border cannot make x or y negative.
    LONG x = std::max<LONG>(px - w / 2, 0), y = std::max<LONG>(py - h / 2, 0);
    if (x + w > W)
        x = W - w;
    if (y + h > H)
        y = H - h;
    z.areas[1] = UI_XYWH{x, y, w, h};
    return TRUE;
}

bool UI_ZoomClick(UI_STATE& s, UI_ZOOM& z, LONG x, LONG y)
{
    const LONG W = W_of(s), H = H_of(s);
    if (W <= 0 || H <= 0 || !UI_PointInPreview(s, x, y))
        return false;
    double factor;
    if (s.mouseTool == UI_TOOL_ZOOM_IN) {
        if (s.zoomDepth >= UI_MAX_ZOOM_DEPTH)
            return false;
        ++s.zoomDepth;
        factor = 0.8;
    } else if (s.mouseTool == UI_TOOL_ZOOM_OUT) {
        if (s.zoomDepth <= 0) {
            z.active = 0;
            return false;
        }
        --s.zoomDepth;
        factor = 1.25;
        // With active cleared, the block below starts over from the whole preview; 1.25 times that
        // is larger than a preview of ordinary size, so UI_ComputeZoomArea settles on the whole of
        // it.
        if (s.zoomDepth == 0)
            z.active = 0;
    } else {
        return false;
    }
    LONG px = x, py = y;
    if (!z.active) {
        z.areas[0] = UI_XYWH{0, 0, W, H};
        z.active = 1;
    } else {
        // The last result becomes the base of this step, and the point, given in window pixels,
        // has to be mapped into it. With W 400 and a region at x 40 that is 320 wide, a click at
        // 100 becomes 80 + 40 = 120.
        z.areas[0] = z.areas[1];
        px = MulDiv(x, z.areas[0].width, W) + z.areas[0].x;
        py = MulDiv(y, z.areas[0].height, H) + z.areas[0].y;
    }
    UI_ComputeZoomArea(s, z, px, py, factor);
    const UI_XYWH& a = z.areas[1];
    // The source rectangle counts y from the bottom edge, as bottom-up bitmap rows do: with H 500,
    // a region at y 20 and 400 high starts at 80.
    z.source = UI_XYWH{a.x, H - a.y - a.height, a.width, a.height};
    return true;
}

WORD UI_ZoomCursorId(const UI_STATE& s)
{
    // Uses the same depth limits as UI_ZoomClick, so 2705 shows when the depth would make it
    // refuse the click. The two have to change together.
    if (s.mouseTool == UI_TOOL_ZOOM_IN)
        return s.zoomDepth < UI_MAX_ZOOM_DEPTH ? 197 : 2705;
    if (s.mouseTool == UI_TOOL_ZOOM_OUT)
        return s.zoomDepth > 0 ? 196 : 2705;
    return 0;
}

/* ---- frame and handles ---- */

const DWORD UI_HANDLE_HITS[9] = {12, 36, 38, 33, 39, 34, 40, 35, 37};

// Normalises the caller's frame in place before deriving the handles: x 50 with width -20 becomes
// x 30 with width 20. The index order matches UI_HANDLE_HITS: 0 is the inside, 1 the top left
// corner, then clockwise to the left side at 8.
void UI_ComputeHandles(UI_STATE& s, UI_XYWH* f)
{
    if (f->width < 0) {
        f->x += f->width;
        f->width = -f->width;
    }
    if (f->height < 0) {
        f->y += f->height;
        f->height = -f->height;
    }
    const LONG x = f->x, y = f->y, w = f->width, h = f->height;
    auto lo = [](LONG v) { return v < 1 ? 0 : v; };
    RECT* r = s.handleRects;
    r[0] = RECT{x, y, x + w, y + h};
    // The inside is inset to make room for the handles, but only where more than 4 pixels exist,
    // so a tiny frame keeps an area to grab.
    if (w > 4) {
        r[0].left += 2;
        r[0].right -= 2;
    }
    if (h > 4) {
        r[0].top += 2;
        r[0].bottom -= 2;
    }
    r[1] = RECT{lo(x - 1), lo(y - 1), x + 2, y + 2};
    r[2] = RECT{x + 3, lo(y - 1), x + w - 3, y + 2};
    r[8] = RECT{lo(x - 1), y + 3, x + 2, y + h - 3};
    auto moved = [](RECT a, LONG dx, LONG dy) {
        OffsetRect(&a, dx, dy);
        return a;
    };
    // The remaining handles are shifted copies of the first ones, so clipping carries over: at x 0
    // the corner is 2 pixels wide instead of 3, and so are its copies.
    r[3] = moved(r[1], w - 1, 0);
    r[4] = moved(r[8], w - 1, 0);
    r[5] = moved(r[1], w - 1, h - 1);
    r[6] = moved(r[2], 0, h - 1);
    r[7] = moved(r[1], 0, h - 1);
}

int UI_HandleAt(const UI_STATE& s, LONG x, LONG y)
{
    // The inside is tested first and wins where a tiny frame overlaps its handles. The result
    // indexes handleRects and is not itself a hit code.
    for (int i = 0; i < 9; ++i) {
        const RECT& r = s.handleRects[i];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return i;
    }
    return -1;
}

bool UI_KeepsAspect(const UI_STATE& s)
{
    // proportions of 0 would divide by nothing: then there is none to keep
    return (s.fixedPaperSize || s.frameLocked) && s.paperFrameWidth && s.paperFrameHeight;
}

void UI_KeepAspectDrag(const UI_STATE& s, const UI_DRAG& d, RECT* r, DWORD flags)
{
    if (!UI_KeepsAspect(s))
        return;
    const unsigned long long kw = s.paperFrameWidth, kh = s.paperFrameHeight;
    const LONG dx = r->right - r->left, dy = r->bottom - r->top;
    const LONG w = labs32(dx), h = labs32(dy);
    // The side that is longer on the paper leads and the other is changed evenly about its centre.
    // For paper 400 by 300, a rectangle of 200 by 100 needs height 150, so each edge moves out by
    // 25. An odd difference loses a pixel to the halving.
    if (flags & UI_EDGE_PROPORTIONAL) {
        if (kw > kh) {
            const LONG nh = static_cast<LONG>(udiv(kh * w, kw));
            const LONG half = (nh - h) / 2;
            if (r->top <= r->bottom) {
                r->top -= half;
                r->bottom += half;
            } else {
                // Swapped edges move the opposite way, so the rectangle keeps its reversed order.
                r->top += half;
                r->bottom -= half;
            }
        } else {
            const LONG nw = static_cast<LONG>(udiv(kw * h, kh));
            const LONG half = (nw - w) / 2;
            if (r->left <= r->right) {
                r->left -= half;
                r->right += half;
            } else {
                r->left += half;
                r->right -= half;
            }
        }
        return;
    }
    if ((flags & 0xF) == UI_EDGE_HORIZONTAL) {
        const LONG nh = static_cast<LONG>(udiv(kh * w, kw));
        // The centre comes from the rectangle at the start of the drag, not from the current one,
        // so rounding cannot make the frame creep over many mouse moves.
        const LONG cy = (d.startRect.top + d.startRect.bottom) / 2;
        r->top = cy - nh / 2;
        r->bottom = r->top + nh;
        return;
    }
    if ((flags & 0xF) == UI_EDGE_VERTICAL) {
        const LONG nw = static_cast<LONG>(udiv(kw * h, kh));
        const LONG cx = (d.startRect.left + d.startRect.right) / 2;
        r->left = cx - nw / 2;
        r->right = r->left + nw;
        return;
    }
    LONG nw = w, nh = h;
    // For a corner, the side that is too short is extended. With paper 400 by 300, 200 by 100
    // grows to 200 by 150 and 100 by 100 to 133 by 100.
    if (kw * static_cast<unsigned long long>(h) < kh * static_cast<unsigned long long>(w))
        nh = static_cast<LONG>(udiv(kh * w, kw));
    else
        nw = static_cast<LONG>(udiv(kw * h, kh));
    // Left and top are the fixed corner. UI_TrackStep has swapped the edges so that these lie
    // opposite the dragged ones, and the sign keeps the direction.
    r->right = r->left + (dx < 0 ? -nw : nw);
    r->bottom = r->top + (dy < 0 ? -nh : nh);
}

bool UI_FrameSizeValid(const UI_STATE& s, const RECT& r)
{
    if (!s.frameLocked)
        return true;
    // Swapped edges are allowed here. The minimum of 4 also keeps the division by rw below from
    // meeting a zero.
    const unsigned long long rw = labs32(r.right - r.left), rh = labs32(r.bottom - r.top);
    if (rw < 4 || rh < 4)
        return false;
    const unsigned long long R = s.previewResolution, S = s.scale;
    const unsigned long long fw = labs32(s.frame.width);
    if (!fw)
        return true; // no width to compare with yet: the extents alone decide
    // The preview resolution is scaled by new over current frame width. With R 150, S 100 and a
    // width going from 300 to 600, v is 300.
    const unsigned long long v = rw * R / fw;
    if (!v)
        return false;
    // This is the output resolution times 100, so the limits mean 25 to 1200, the range
    // UI_ScaleCheck also uses. In the same example it is 7500, or 75.
    const unsigned long long dpi100 = S * R * R / v;
    const unsigned long long scale = static_cast<unsigned long long>(s.savedScale) * s.savedWidth / rw;
    return scale >= 1 && scale <= 999 && dpi100 >= 2500 && dpi100 <= 120000;
}

bool UI_WalkFrameDrag(const UI_STATE& s, const UI_DRAG& d, RECT nw, RECT old, DWORD flags, RECT* out)
{
    if (same(nw, old))
        return false;
    // A move keeps its size and was already held inside the preview by UI_TrackStep, so it skips
    // the walk.
    if (flags != UI_EDGE_MOVE) {
        RECT best = old, cur = old;
        // Both the raw rectangle and its aspect-corrected form must lie in the preview, because
        // the correction can push a side out again.
        auto passes = [&](const RECT& r) {
            if (!UI_RectInside(s, r))
                return false;
            RECT adjusted = r;
            UI_KeepAspectDrag(s, d, &adjusted, flags);
            return UI_RectInside(s, adjusted) && UI_FrameSizeValid(s, adjusted);
        };
        // Each edge advances by at most one pixel per turn and stops at its target, so the loop
        // runs as often as the longest edge distance. A refused step does not end it: a later one
        // that passes still counts.
        while (!same(cur, nw)) {
            cur.left = step_toward(cur.left, nw.left);
            cur.top = step_toward(cur.top, nw.top);
            cur.right = step_toward(cur.right, nw.right);
            cur.bottom = step_toward(cur.bottom, nw.bottom);
            if (passes(cur))
                best = cur;
        }
        RECT adjusted = best;
        UI_KeepAspectDrag(s, d, &adjusted, flags);
        // Any step accepted in the walk passes this test again. The uncorrected rectangle is used
        // only when best is still the old one and its corrected form does not pass.
        nw = UI_RectInside(s, adjusted) && UI_FrameSizeValid(s, adjusted) ? adjusted : best;
    }
    if (same(nw, old))
        return false;
    *out = nw;
    return true;
}

bool UI_TrackStep(UI_STATE& s, UI_DRAG& d, DWORD hit, LONG x, LONG y, RECT* nwOut, RECT* oldOut, DWORD* flagsOut)
{
    const LONG W = W_of(s), H = H_of(s);
    if (!hit || W <= 0 || H <= 0)
        return false;
    RECT old = UI_XywhToRect(s.frame), nw = old;
    DWORD flags = 0;
    if (hit == UI_HIT_INSIDE) {
        // The grab offset inside the frame is taken once at the start, so the frame does not jump
        // to the pointer.
        if (d.starting)
            d.anchor = POINT{x - s.frame.x, y - s.frame.y};
        const LONG w = s.frame.width, h = s.frame.height;
        LONG left = std::max<LONG>(x - d.anchor.x, 0), top = std::max<LONG>(y - d.anchor.y, 0);
        if (left + w > W)
            left = W - w;
        if (top + h > H)
            top = H - h;
        nw = RECT{left, top, left + w, top + h};
        // The offset is taken anew while the pointer is inside the preview. A frame held at the
        // border therefore follows as soon as the pointer turns back; with the pointer outside,
        // the old offset stays.
        if (UI_PointInPreview(s, x, y))
            d.anchor = POINT{x - left, y - top};
        flags = UI_EDGE_MOVE;
    } else if (hit >= 33 && hit <= 40) {
        if (d.starting)
            d.startRect = old;
        // Corner codes appear in two of these four tests: 36 moves left and top, 33 top and right,
        // 35 left and bottom, 34 right and bottom.
        if (hit == 37 || hit == 36 || hit == 35) {
            // The left edge stops one pixel short of the right one, while the right edge below may
            // meet the left and give width 0.
            nw.left = x < nw.right ? x : nw.right - 1;
            flags |= UI_EDGE_HORIZONTAL | UI_EDGE_LEFT;
        }
        if (hit == 38 || hit == 36 || hit == 33) {
            nw.top = y < nw.bottom ? y : nw.bottom - 1;
            flags |= UI_EDGE_VERTICAL | UI_EDGE_TOP;
        }
        if (hit == 39 || hit == 33 || hit == 34) {
            nw.right = std::max(x, nw.left);
            flags |= UI_EDGE_HORIZONTAL | UI_EDGE_RIGHT;
        }
        if (hit == 40 || hit == 35 || hit == 34) {
            nw.bottom = std::max(y, nw.top);
            flags |= UI_EDGE_VERTICAL | UI_EDGE_BOTTOM;
        }
        if (s.frameLocked) {
            const LONG dx = (flags & UI_EDGE_LEFT) ? old.left - nw.left : (flags & UI_EDGE_RIGHT) ? nw.right - old.right : 0;
            const LONG dy = (flags & UI_EDGE_TOP) ? old.top - nw.top : (flags & UI_EDGE_BOTTOM) ? nw.bottom - old.bottom : 0;
            LONG delta = 0;
            // Positive values mean outwards. At a corner the smaller movement counts: 10 across
            // and 4 down give 4.
            if (dx && dy)
                delta = labs32(dx) < labs32(dy) ? dx : dy;
            else
                delta = dx ? dx : dy;
            nw = old;
            // All four sides move by delta, so a delta of 4 makes the frame 8 wider and 8 higher.
            InflateRect(&nw, delta, delta);
            flags |= UI_EDGE_PROPORTIONAL;
        }
        // Swapping puts the fixed edge into left, where UI_KeepAspectDrag expects it. The old
        // rectangle is swapped too, so that UI_WalkFrameDrag steps between matching edges. Callers
        // receive the edges in this order.
        if (flags & UI_EDGE_LEFT) {
            std::swap(nw.left, nw.right);
            std::swap(old.left, old.right);
        }
        if (flags & UI_EDGE_TOP) {
            std::swap(nw.top, nw.bottom);
            std::swap(old.top, old.bottom);
        }
    } else {
        return false;
    }
    // Cleared only after a usable hit, so a call that returned early leaves the start of the drag
    // pending.
    d.starting = 0;
    *nwOut = nw;
    *oldOut = old;
    *flagsOut = flags;
    return true;
}

bool UI_KeepAspectKey(const UI_STATE& s, RECT* r, const RECT& old, DWORD flags)
{
    if (!s.paperFrameWidth || !s.paperFrameHeight)
        return true; // no proportions known: nothing to keep
    const unsigned long long kw = s.paperFrameWidth, kh = s.paperFrameHeight;
    const LONG W = W_of(s), H = H_of(s);
    // Work goes on in a copy, and the caller's rectangle stays unchanged when the result is
    // refused at the end.
    RECT n = *r;
    const LONG w = n.right - n.left, h = n.bottom - n.top;
    const unsigned long long uw = labs32(w), uh = labs32(h);
    if (flags & UI_EDGE_PROPORTIONAL) {
        if (kw <= kh) {
            const LONG nwid = static_cast<LONG>(udiv(kw * uh, kh));
            n.left += w / 2 - nwid / 2;
            n.right = n.left + nwid;
        } else {
            const LONG nh = static_cast<LONG>(udiv(kh * uw, kw));
            n.top += h / 2 - nh / 2;
            n.bottom = n.top + nh;
        }
        *r = n;
        return true;
    }
    if ((flags & 6) == UI_EDGE_HORIZONTAL) {
        const LONG hh = static_cast<LONG>(udiv(kh * uw, kw));
        const LONG top = n.top + (h / 2 - hh / 2), bottom = top + hh;
        if (top < 0 || bottom > H) {
            // When the matching height leaves the preview, the side that overshoots more is put on
            // the border and the other is mirrored, which keeps the centre: with H 500, 300 to 480
            // becomes 280 to 500.
            if (bottom - H >= -top) {
                n.top = n.top + n.bottom - H;
                n.bottom = H;
            } else {
                n.bottom = n.top + n.bottom;
                n.top = 0;
            }
            // The width goes back to its old value, since the height could not follow it.
            n.left = old.left;
            n.right = old.right;
        } else {
            n.top = top;
            n.bottom = bottom;
        }
    } else if ((flags & 6) == UI_EDGE_VERTICAL) {
        const LONG ww = static_cast<LONG>(udiv(kw * uh, kh));
        const LONG left = n.left + (w / 2 - ww / 2), right = left + ww;
        if (left < 0 || right > W) {
            if (right - W >= -left) {
                n.left = n.left + n.right - W;
                n.right = W;
            } else {
                n.right = n.left + n.right;
                n.left = 0;
            }
            n.top = old.top;
            n.bottom = old.bottom;
        } else {
            n.left = left;
            n.right = right;
        }
    } else {
        LONG width = w, height = h;
        if (kw <= kh)
            width = static_cast<LONG>(udiv(kw * uh, kh));
        else
            height = static_cast<LONG>(udiv(kh * uw, kw));
        // The side opposite the one moved by the key stays where it is, so the correction never
        // shifts the anchored corner.
        if (flags & UI_EDGE_RIGHT)
            n.right = n.left + width;
        else
            n.left = n.right - width;
        if (flags & UI_EDGE_BOTTOM)
            n.bottom = n.top + height;
        else
            n.top = n.bottom - height;
    }
    if (n.left < 0 || n.top < 0 || n.right > W || n.bottom > H)
        return false;
    *r = n;
    return true;
}

// Returning true means the key belongs to the frame, and apply says whether the new rectangle may
// be used. When it is false, out still holds the rejected trial.
bool UI_FrameKeyStep(const UI_STATE& s, WPARAM key, bool shift, bool ctrl, RECT* out, DWORD* flagsOut, bool* apply)
{
    *apply = false;
    const RECT old = UI_XywhToRect(s.frame);
    RECT nw = old;
    DWORD flags = 0;
    // Home, End, Page Up and Page Down act as the diagonals: left and up, left and down, right and
    // up, right and down.
    const bool left = key == VK_LEFT || key == VK_HOME || key == VK_END;
    const bool top = key == VK_UP || key == VK_HOME || key == VK_PRIOR;
    const bool right = key == VK_RIGHT || key == VK_PRIOR || key == VK_NEXT;
    const bool bottom = key == VK_DOWN || key == VK_END || key == VK_NEXT;
    if (!left && !top && !right && !bottom)
        return false;
    // Shift with Ctrl shrinks the side, Shift alone grows it, no Shift moves
    // the whole frame
    if (left) {
        if (shift && ctrl)
            ++nw.left;
        else if (shift)
            --nw.left;
        else
            --nw.left, --nw.right;
        flags |= UI_EDGE_HORIZONTAL | UI_EDGE_LEFT;
    }
    if (top) {
        if (shift && ctrl)
            ++nw.top;
        else if (shift)
            --nw.top;
        else
            --nw.top, --nw.bottom;
        flags |= UI_EDGE_VERTICAL | UI_EDGE_TOP;
    }
    if (right) {
        if (shift && ctrl)
            --nw.right;
        else if (shift)
            ++nw.right;
        else
            ++nw.left, ++nw.right;
        flags |= UI_EDGE_HORIZONTAL | UI_EDGE_RIGHT;
    }
    if (bottom) {
        if (shift && ctrl)
            --nw.bottom;
        else if (shift)
            ++nw.bottom;
        else
            ++nw.top, ++nw.bottom;
        flags |= UI_EDGE_VERTICAL | UI_EDGE_BOTTOM;
    }
    if (!shift) {
        flags = UI_EDGE_MOVE;
    } else if (s.frameLocked) {
        // A diagonal key changes two edges by the same signed amount, so the first value found
        // serves for both. Inflating by it changes width and height by 2 per key press.
        const LONG deltas[4] = {old.left - nw.left, nw.right - old.right, old.top - nw.top, nw.bottom - old.bottom};
        LONG delta = 0;
        for (LONG v : deltas)
            if (v) {
                delta = v;
                break;
            }
        nw = old;
        InflateRect(&nw, delta, delta);
        flags = UI_EDGE_PROPORTIONAL;
    }
    if (UI_RectInside(s, nw) && nw.right - nw.left >= 4 && nw.bottom - nw.top >= 4) {
        bool ok = true;
        // A move cannot alter the proportions, so only size changes are corrected, and the size
        // test comes after that correction.
        if (flags != UI_EDGE_MOVE && (s.fixedPaperSize || flags == UI_EDGE_PROPORTIONAL))
            ok = UI_KeepAspectKey(s, &nw, old, flags);
        if (ok && UI_FrameSizeValid(s, nw) && !same(nw, old))
            *apply = true;
    }
    *out = nw;
    *flagsOut = flags;
    return true;
}

DWORD UI_LockedScale(const UI_STATE& s, LONG frameWidth)
{
    const DWORD fw = static_cast<DWORD>(labs32(frameWidth));
    if (!fw)
        return s.scale;
    // Scale times frame width stays constant: saved as 100 at width 300, a frame of 400 gives 75.
    const DWORD v = udiv(static_cast<unsigned long long>(s.savedScale) * s.savedWidth, fw);
    return std::clamp<DWORD>(v, 1, 999);
}

bool UI_WholePreviewFrame(UI_STATE& s, UI_DRAG& d, RECT* out)
{
    const RECT area{0, 0, W_of(s), H_of(s)};
    d.startRect = area;
    RECT seed = area;
    // Shrinks a seed evenly about the centre until one side is 5 or less, and the walk then grows
    // it back as far as the tests allow. A preview that small from the start leaves seed equal to
    // the area, and the walk returns false.
    while (seed.right - seed.left > 5 && seed.bottom - seed.top > 5)
        InflateRect(&seed, -1, -1);
    return UI_WalkFrameDrag(s, d, area, seed, UI_EDGE_PROPORTIONAL, out);
}

/* ---- size and scale ---- */

LONG UI_ScaleCheck(const UI_STATE& s, LONG scale)
{
    // At preview resolution 300 a scale of 400 gives 1200 and passes, while 401 gives 1203 and is
    // refused. A scale of 0 fails here too, so it cannot reach the divisions below.
    const long long out = static_cast<long long>(s.previewResolution) * scale / 100;
    if (out < 25 || out > 1200)
        return -1;
    if (!s.frameLocked)
        return scale;
    // For a locked frame a higher scale means a smaller frame, the inverse of UI_LockedScale; the
    // frame must still fit from its present corner and be at least 4 by 4.
    const LONG w = MulDiv(static_cast<int>(s.savedWidth), static_cast<int>(s.savedScale), scale);
    const LONG h = MulDiv(static_cast<int>(s.savedHeight), static_cast<int>(s.savedScale), scale);
    if (s.frame.x + w > W_of(s) || s.frame.y + h > H_of(s) || w < 4 || h < 4)
        return -1;
    return scale;
}

LONG UI_ScaleWalk(LONG cur, LONG typed, const std::function<bool(LONG)>& accepted, bool* clamped)
{
    const LONG v = std::clamp<LONG>(typed, 1, 999);
    if (clamped)
        *clamped = v != typed;
    LONG kept = cur;
    bool any = false;
    // Walks one unit at a time from cur. Refusals before the first accepted value are skipped, and
    // the first one after it ends the walk: from 100 towards 105 with 104 refused, the result is
    // 103. If nothing is accepted, cur comes back untested.
    for (LONG t = cur; t != v;) {
        t += v > t ? 1 : -1;
        if (accepted(t)) {
            kept = t;
            any = true;
        } else if (any) {
            break;
        }
    }
    return kept;
}

void UI_SizeTexts(const UI_STATE& s, UI_SIZE_TEXTS* out)
{
    const LONG W = W_of(s), H = H_of(s);
    // Without a selection the whole preview is measured.
    const bool empty = !s.frame.width || !s.frame.height;
    const LONG fw = empty ? W : labs32(s.frame.width), fh = empty ? H : labs32(s.frame.height);
    LONG w = fw, h = fh;
    if (s.displayResolution) {
        w = MulDiv(w, s.scanResolution, s.displayResolution);
        h = MulDiv(h, s.scanResolution, s.displayResolution);
    }
    if (s.units == 0 && s.previewResolution > 0 && s.displayResolution) {
        // Starts again from the frame size rather than from the values above, which saves one
        // rounding. A width of 200 with preview resolution 300, scale 50 and display resolution 75
        // gives 200 * 150 / 75 = 400.
        const int res = static_cast<int>(s.previewResolution * s.scale / 100);
        w = MulDiv(fw, res, s.displayResolution);
        h = MulDiv(fh, res, s.displayResolution);
    } else {
        w = MulDiv(w, static_cast<int>(s.scale), 100);
        h = MulDiv(h, static_cast<int>(s.scale), 100);
    }
    auto text = [&](char (&buf)[24], LONG v) {
        if (s.units == 0 || s.previewResolution == 0) {
            std::snprintf(buf, sizeof buf, "%i", static_cast<int>(v));
            return;
        }
        // Dividing by the resolution gives inches, and unit 2 turns them into centimetres. The
        // floor of 0.01 keeps a tiny selection from showing as zero.
        double value = static_cast<double>(v) / s.previewResolution;
        if (s.units == 2)
            value *= 2.54;
        std::snprintf(buf, sizeof buf, "%.2f", std::max(value, 0.01));
    };
    text(out->width, w);
    text(out->height, h);
    // Comes after the texts are written, since it rescales w and h for the panel only.
    if (s.units != 0 && s.previewResolution > 0) {
        w = MulDiv(w, s.scanResolution, s.previewResolution);
        h = MulDiv(h, s.scanResolution, s.previewResolution);
    }
    out->panelWidth = static_cast<DWORD>(std::max<LONG>(w, 0));
    out->panelHeight = static_cast<DWORD>(std::max<LONG>(h, 0));
    out->fromFields = false;
}

void UI_SizeFromTexts(const UI_STATE& s, const char* width, const char* height, DWORD* w, DWORD* h)
{
    auto pixels = [&](const char* t) {
        // Text that is not a number reads as 0 and a negative one ends as 0 too. Adding 0.5 rounds
        // to the nearest pixel: unit 2 with 2.54 at resolution 300 gives 300.
        double v = std::atof(t);
        if (s.units == 1)
            v *= s.previewResolution;
        else if (s.units == 2)
            v *= s.previewResolution / 2.54;
        v += 0.5;
        return v > 0 ? static_cast<DWORD>(v) : 0;
    };
    *w = pixels(width);
    *h = pixels(height);
}

bool UI_FrameSizeFromUnits(const UI_STATE& s, double width, double height, LONG* w, LONG* h)
{
    const LONG pageW = s.pageRect.right - s.pageRect.left, pageH = s.pageRect.bottom - s.pageRect.top;
    // Negative lengths have to be refused here, because the conversions below go to an unsigned
    // type.
    if (pageW <= 0 || pageH <= 0 || width < 0 || height < 0)
        return false;
    // Converts a length to page pixels, which are then scaled to the preview. Five inches at
    // resolution 200 are 1000 pixels; on a page 2000 wide and a preview 400 wide that makes 200.
    auto px = [&](double v) -> unsigned long long {
        const double res = s.previewResolution;
        if (s.units == 1)
            return static_cast<unsigned long long>(res * v);
        if (s.units == 2)
            return static_cast<unsigned long long>(res * v / 2.54);
        return static_cast<unsigned long long>(v);
    };
    *w = static_cast<LONG>(udiv(static_cast<unsigned long long>(W_of(s)) * px(width), static_cast<DWORD>(pageW)));
    *h = static_cast<LONG>(udiv(static_cast<unsigned long long>(H_of(s)) * px(height), static_cast<DWORD>(pageH)));
    return true;
}

/* ---- scan area ---- */

bool UI_ScanArea(UI_STATE& s, const UI_SIZE_QUERY& size, const UI_SIZE_QUERY& minSize, UI_XYWH* out)
{
    const LONG W = W_of(s), H = H_of(s);
    if (W <= 0 || H <= 0)
        return false;
    UI_XYWH a = s.frame.width && s.frame.height ? s.frame : UI_XYWH{s.zoomRect.x, s.zoomRect.y, W, H};
    // The callbacks take the resolution as a WORD, hence the cap at 0xFFFF, which also stands in
    // for an unknown maximum of 0.
    const LONG maxRes = s.maxResolution ? static_cast<LONG>(std::min<DWORD>(s.maxResolution, 0xFFFF)) : 0xFFFF;
    const LONG disp = s.displayResolution ? s.displayResolution : 72;
    UI_XYWH scaled{};
    LONG r = 0;
    // a negative corner is cut off and the search runs once more; the whole
    // image area always gives an area, so two rounds settle it
    for (int round = 0;; ++round) {
        if (round > 2)
            return false;
        const bool whole = a.x == 0 && a.y == 0 && a.width >= W && a.height >= H;
        const double part = a.width > 0 ? static_cast<double>(a.width) / W : 1.0;
        if (whole && !s.zoomRect.width && !s.zoomRect.height) {
            const LONG pageW = s.pageRect.right - s.pageRect.left;
            // The preview resolution is reduced by the ratio of page to area width: 300 with a
            // page of 2550 and an area of 425 gives 50.
            r = pageW > 0 && a.width > 0 ? static_cast<LONG>(s.previewResolution / (static_cast<double>(pageW) / a.width))
                                         : s.previewResolution;
        } else {
            // A part of the preview needs proportionally more resolution: a quarter of the width
            // at 50 asks for 200.
            r = static_cast<LONG>(disp / part);
        }
        r = std::clamp<LONG>(r, 1, maxRes);
        // both branches stop at the highest resolution of the source
        for (;;) {
            DWORD dw = 0, dh = 0;
            // Any nonzero result of the callback ends the search before the state has been
            // touched.
            if (size(static_cast<WORD>(r), &dw, &dh) != 0)
                return false;
            if (static_cast<LONG>(dw) >= a.width && static_cast<LONG>(dh) >= a.height)
                break;
            // At the highest resolution the size is accepted even if it is smaller than the area.
            if (r >= maxRes)
                break;
            ++r;
        }
        // Converts from the resolution now on display to the new one, so displayResolution must
        // not be replaced before this. An x of 100 at 50 becomes 400 at 200.
        auto sc = [&](LONG v) { return static_cast<LONG>(static_cast<long long>(v) * r / disp); };
        scaled = UI_XYWH{sc(a.x), sc(a.y), sc(a.width), sc(a.height)};
        if (scaled.width > 0 && scaled.height > 0 && scaled.x >= 0 && scaled.y >= 0)
            break;
        if (a.x < 0) {
            // Adding the negative corner cuts off the part outside: x -10 with width 100 becomes x
            // 0 with width 90.
            a.width += a.x;
            a.x = 0;
        }
        if (a.y < 0) {
            a.height += a.y;
            a.y = 0;
        }
        if (a.width <= 0 || a.height <= 0 || scaled.width <= 0 || scaled.height <= 0)
            a = UI_XYWH{0, 0, W, H};
    }
    DWORD dw = 0, dh = 0, mw = 0, mh = 0;
    size(static_cast<WORD>(r), &dw, &dh);
    minSize(static_cast<WORD>(r), &mw, &mh);
    s.outputWidth = dw;
    s.outputHeight = dh;
    // The next call starts from this resolution, so calling twice with the same frame need not
    // give the same area.
    s.displayResolution = static_cast<WORD>(r);
    if (dh && scaled.y + scaled.height >= static_cast<LONG>(dh))
        scaled.height = static_cast<LONG>(dh) - scaled.y;
    if (dw && scaled.x + scaled.width > static_cast<LONG>(dw))
        scaled.width = static_cast<LONG>(dw) - scaled.x;
    // The minimum is applied after clipping to the device size and so takes precedence over it.
    scaled.width = std::max<LONG>(scaled.width, static_cast<LONG>(mw));
    scaled.height = std::max<LONG>(scaled.height, static_cast<LONG>(mh));
    *out = scaled;
    return true;
}

bool UI_CanZoomToSize(const UI_STATE& s, LONG w, LONG h)
{
    if (w == 0 || h == 0)
        return true;
    if (s.displayResolution >= s.maxResolution)
        return false;
    const LONG W = W_of(s), H = H_of(s);
    if (W <= 0 || H <= 0)
        return true;
    // The larger share of the preview decides. With display resolution 100, a frame of 100 in 400
    // needs 400; a maximum of 600 allows that, while exactly 400 does not.
    const double f = std::max(static_cast<double>(w) / W, static_cast<double>(h) / H);
    const double r = s.displayResolution / f;
    return s.maxResolution > r;
}

// Replaces s.frame by the area to show and leaves the user's selection, in the pixels of that
// enlarged view, in s.zoomFrame.
void UI_PreviewFrameArea(UI_STATE& s, bool readFields)
{
    const LONG W = W_of(s), H = H_of(s);
    UI_XYWH& f = s.frame;
    // an empty zoom rectangle is the whole preview
    const UI_XYWH zr = s.zoomRect.width > 0 && s.zoomRect.height > 0 ? s.zoomRect : UI_XYWH{0, 0, W, H};
    const LONG disp = s.displayResolution ? s.displayResolution : 72;
    if (zr.width <= 0 || zr.height <= 0)
        return;
    if (!UI_CanZoomToSize(s, f.width, f.height) && s.maxResolution) {
        const LONG maxRes = static_cast<LONG>(std::min<DWORD>(s.maxResolution, 0xFFFF));
        // The selection is too small to fill the view even at the highest resolution, so the area
        // is sized from that maximum and centred on it: 400 wide at 100 with a maximum of 400
        // gives 100.
        const LONG w2 = MulDiv(zr.width, disp, maxRes), h2 = MulDiv(zr.height, disp, maxRes);
        const LONG x2 = std::clamp<LONG>(f.x + f.width / 2 - w2 / 2, 0, std::max<LONG>(zr.width - w2, 0));
        const LONG y2 = std::clamp<LONG>(f.y + f.height / 2 - h2 / 2, 0, std::max<LONG>(zr.height - h2, 0));
        const double ratio = W > 0 ? static_cast<double>(w2) / W : 0;
        LONG R = maxRes;
        if (ratio > 0)
            R = std::min<LONG>(maxRes, static_cast<WORD>(static_cast<LONG>(disp / ratio)));
        UI_XYWH& k = s.zoomFrame;
        k.x = MulDiv(f.x - x2, R, disp);
        k.y = MulDiv(f.y - y2, R, disp);
        if (readFields) {
            k.width = static_cast<LONG>(static_cast<double>(f.width) * R / disp);
            k.height = static_cast<LONG>(static_cast<double>(f.height) * R / disp);
        } else {
            k.width = MulDiv(f.width, R, disp);
            k.height = MulDiv(f.height, R, disp);
        }
        k.width = std::min(k.width, zr.width - k.x);
        k.height = std::min(k.height, zr.height - k.y);
        // The frame is overwritten last, because zoomFrame above is computed from the old
        // selection.
        f = UI_XYWH{x2 + zr.x, y2 + zr.y, w2, h2};
        return;
    }
    if (f.width <= 0 || f.height <= 0)
        return;
    RECT kept;
    // A selection wider in proportion than the view keeps its width and gains height. In a view of
    // 400 by 500, a frame at 100,100 of 200 by 100 becomes 250 high and starts at y 25.
    if (static_cast<long long>(f.width) * zr.height >= static_cast<long long>(zr.width) * f.height) {
        const LONG h2 = MulDiv(f.width, zr.height, zr.width);
        const LONG y2 = std::max<LONG>(std::min<LONG>(f.y - (h2 - f.height) / 2, zr.height - h2), 0);
        // Must be taken before f.y changes. In that example it is -75 * 400 / 200 = -150, so the
        // selection lies from 150 to 350 in the enlarged view.
        const LONG off = MulDiv(y2 - f.y, zr.width, f.width);
        kept = RECT{0, -off, zr.width, MulDiv(f.height, zr.width, f.width) - off};
        f.y = y2;
        f.height = h2;
    } else {
        const LONG w2 = MulDiv(f.height, zr.width, zr.height);
        const LONG x2 = std::max<LONG>(std::min<LONG>(f.x - (w2 - f.width) / 2, zr.width - w2), 0);
        const LONG off = MulDiv(x2 - f.x, zr.height, f.height);
        kept = RECT{-off, 0, MulDiv(f.width, zr.height, f.height) - off, zr.height};
        f.x = x2;
        f.width = w2;
    }
    f.x += zr.x;
    f.y += zr.y;
    // Rounding and the shift at the borders can put an edge slightly outside the view.
    kept.left = std::clamp<LONG>(kept.left, 0, zr.width);
    kept.right = std::clamp<LONG>(kept.right, 0, zr.width);
    kept.top = std::clamp<LONG>(kept.top, 0, zr.height);
    kept.bottom = std::clamp<LONG>(kept.bottom, 0, zr.height);
    s.zoomFrame = UI_RectToXywh(kept);
}

/* ---- copy ---- */

bool UI_CopyCrop(LONG width, LONG height, WORD bits, const UI_XYWH& frame, UI_CROP* out)
{
    if (width <= 0 || height <= 0 || !bits)
        return false;
    // Without a frame the whole image is copied.
    RECT r = frame.width > 0 && frame.height > 0 ? UI_XywhToRect(frame) : RECT{0, 0, width, height};
    // the frame is in preview pixels; the DIB may be smaller
    r.left = std::clamp<LONG>(r.left, 0, width);
    r.right = std::clamp<LONG>(r.right, 0, width);
    r.top = std::clamp<LONG>(r.top, 0, height);
    r.bottom = std::clamp<LONG>(r.bottom, 0, height);
    if (r.right <= r.left || r.bottom <= r.top)
        return false;
    // Rows are counted from the bottom of the image, as a bottom-up DIB stores them: with height
    // 100, a frame from 10 to 40 starts at stored row 60 and ends before 90.
    const LONG top = height - r.bottom, bottom = height - r.top;
    if (bits < 8) {
        const LONG perByte = 8 / bits;
        // Moves left back to a byte boundary so that rows can be copied bytewise without shifting
        // bits; at 1 bit 13 becomes 8. The right edge stays, so the copy gets wider by the
        // difference.
        r.left -= r.left % perByte;
    }
    out->left = r.left;
    out->top = top;
    out->width = r.right - r.left;
    out->height = bottom - top;
    // DIB rows are padded to 4 bytes: 10 pixels of 24 bits take 30 bytes and a stride of 32.
    out->srcStride = ((static_cast<DWORD>(width) * bits + 7) / 8 + 3) & ~3u;
    out->dstStride = ((static_cast<DWORD>(out->width) * bits + 7) / 8 + 3) & ~3u;
    out->leftByte = static_cast<DWORD>(r.left) * bits / 8;
    return true;
}

namespace {
DWORD colours_of(const BITMAPINFOHEADER& h)
{
    if (h.biBitCount > 8)
        return 0;
    // A biClrUsed of 0 stands for the full table, 16 entries at 4 bits, and a larger count than
    // the depth allows is cut to that.
    return h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << h.biBitCount) : 1u << h.biBitCount;
}
} // namespace

std::size_t UI_CopyDibSize(const BITMAPINFOHEADER& h, const UI_CROP& c, std::size_t* headerSize)
{
    *headerSize = h.biSize + 4 * colours_of(h);
    // This is the number of bytes UI_CopyDibRows needs room for in its output; both take the table
    // size from colours_of and have to agree.
    return *headerSize + static_cast<std::size_t>(c.dstStride) * c.height;
}

void UI_CopyDibRows(const BITMAPINFOHEADER& h, const BYTE* bits, const UI_CROP& c, BYTE* out)
{
    const DWORD colours = colours_of(h);
    // Copies header and colour table in one go, so h must refer to the header inside a packed DIB
    // with its table directly behind it, not to a separate copy of the header.
    std::memcpy(out, &h, h.biSize + 4 * colours);
    BITMAPINFOHEADER* n = reinterpret_cast<BITMAPINFOHEADER*>(out);
    n->biWidth = c.width;
    n->biHeight = c.height;
    // A size of 0 is permitted for uncompressed bitmaps, and the old value would describe the
    // uncropped image.
    n->biSizeImage = 0;
    n->biClrUsed = n->biClrImportant = colours;
    BYTE* dst = out + h.biSize + 4 * colours;
    const DWORD rowBytes = (static_cast<DWORD>(c.width) * h.biBitCount + 7) / 8;
    // Limits each read to what is left of the source row; a left offset at or beyond the stride
    // gives 0 instead of wrapping round. Bytes after this in a destination row keep what the
    // buffer held.
    const DWORD copy = std::min(rowBytes, c.srcStride - std::min(c.leftByte, c.srcStride));
    for (LONG y = 0; y < c.height; ++y)
        std::memcpy(dst + static_cast<std::size_t>(y) * c.dstStride,
                    bits + static_cast<std::size_t>(c.top + y) * c.srcStride + c.leftByte, copy);
}
