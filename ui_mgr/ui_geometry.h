/* The arithmetic of the main window, the preview and the selection frame:
 * placement, the zoom model, the frame's handles and drags, the size checks
 * and texts, the scan-area search, the scale walk and the copy crop.  Every
 * routine works on the state record it is given and touches no window, so
 * the tests run it without a display; the window files call it with g_ui. */
#ifndef UI_GEOMETRY_H
#define UI_GEOMETRY_H

#include <cstddef>
#include <functional>

#include "ui_state.h"

/* ---- main window placement ---- */
struct UI_PLACEMENT {
    LONG width, height; /* preview size W x H */
    bool widthBound;    /* bound by the width limit */
};
/* the preview before the source is known: (screen height - 130) high, at
 * least 350, and two thirds as wide */
UI_PLACEMENT UI_DefaultPreview(LONG screenWidth, LONG screenHeight);
/* the preview fitted to a device of dw x dh; the default when either is 0 */
UI_PLACEMENT UI_FitPreview(LONG screenWidth, LONG screenHeight, DWORD dw, DWORD dh);
/* the smallest resolution at which the device covers more than W x H, from
 * ten below the estimate; 0 when the sizes give no step */
WORD UI_FitResolution(DWORD optical, DWORD dw, DWORD dh, LONG W, LONG H);
SIZE UI_MainWindowSize(LONG W, LONG H);
/* the preview control's size: bound by the width, its height is at least
 * 350; else its width at least 320 */
SIZE UI_PreviewControlSize(LONG W, LONG H, bool widthBound);
LONG UI_TopRowStart(LONG screenWidth, LONG screenHeight);
/* left edges of the top row's items 1013, 1014, 1016, 1015, 1027 from the
 * widths of the first four */
void UI_TopRowLayout(LONG start, const LONG (&widths)[4], LONG (&lefts)[5]);
LONG UI_BandCentre(LONG bandStart, LONG band, LONG item);
/* the progress gauge: x, y, width, height from the face of button 1005 */
RECT UI_GaugeRect(LONG faceWidth, LONG faceHeight, LONG previewWidth, LONG previewHeight);
/* the information panel's size text of an output of w x h: "%dK" or empty */
DWORD UI_OutputKb(BYTE imageType, bool greyAsBw, DWORD width, DWORD height);
/* the window title: base, and " - " with the name of the source; always
 * terminated and cut to the buffer */
void UI_BuildTitle(char* out, std::size_t size, const char* base, BYTE sourceKind, const char* deviceName,
                   const char* filePath);

/* ---- rectangles ---- */
RECT UI_XywhToRect(const UI_XYWH& a);
UI_XYWH UI_RectToXywh(const RECT& r);
bool UI_PointInPreview(const UI_STATE& s, LONG x, LONG y);
bool UI_RectInside(const UI_STATE& s, RECT r); /* corners ordered, edges included */
bool UI_FitRectTo(LONG W, LONG H, RECT* r);

/* ---- zoom model ---- */
struct UI_ZOOM {
    UI_XYWH areas[2]; /* 0 the area shown before the last step, 1 the one shown now */
    UI_XYWH source;   /* areas[1] with rows counted from the bottom */
    BYTE active;
};
constexpr LONG UI_MAX_ZOOM_DEPTH = 8;
BOOL UI_ComputeZoomArea(UI_STATE& s, UI_ZOOM& z, LONG px, LONG py, double factor);
/* a release of a zoom tool at (x, y): true when the shown area changed */
bool UI_ZoomClick(UI_STATE& s, UI_ZOOM& z, LONG x, LONG y);
/* the zoom cursor's resource id for the tool at the current depth */
WORD UI_ZoomCursorId(const UI_STATE& s);

/* ---- frame and handles ---- */
enum : DWORD { UI_HIT_NONE = 0, UI_HIT_INSIDE = 12 };
enum : DWORD {
    UI_EDGE_PROPORTIONAL = 1,
    UI_EDGE_HORIZONTAL = 2,
    UI_EDGE_VERTICAL = 4,
    UI_EDGE_MOVE = 8,
    UI_EDGE_LEFT = 16,
    UI_EDGE_TOP = 32,
    UI_EDGE_RIGHT = 64,
    UI_EDGE_BOTTOM = 128
};
extern const DWORD UI_HANDLE_HITS[9];
void UI_ComputeHandles(UI_STATE& s, UI_XYWH* frame);
/* the handle under the point, -1 for none */
int UI_HandleAt(const UI_STATE& s, LONG x, LONG y);

struct UI_DRAG {
    RECT startRect; /* the frame as a rectangle when a drag began */
    POINT anchor;   /* the pointer's offset from the frame during a move */
    BYTE starting;
};

/* the kept proportions apply: a fixed paper size or a locked frame, both
 * extents known */
bool UI_KeepsAspect(const UI_STATE& s);
void UI_KeepAspectDrag(const UI_STATE& s, const UI_DRAG& d, RECT* r, DWORD flags);
bool UI_FrameSizeValid(const UI_STATE& s, const RECT& r);
/* the mouse step from old toward new, walked pixel by pixel: the rectangle
 * to apply, false when it stays old */
bool UI_WalkFrameDrag(const UI_STATE& s, const UI_DRAG& d, RECT nw, RECT old, DWORD flags, RECT* out);
/* one move of a drag: new and old rectangles and flags for the walk;
 * false when nothing moves */
bool UI_TrackStep(UI_STATE& s, UI_DRAG& d, DWORD hit, LONG x, LONG y, RECT* nw, RECT* old, DWORD* flags);
bool UI_KeepAspectKey(const UI_STATE& s, RECT* r, const RECT& old, DWORD flags);
/* a key of the frame: true when it is one of the eight; *apply says that
 * the step passes the checks and *out is the frame to apply */
bool UI_FrameKeyStep(const UI_STATE& s, WPARAM key, bool shift, bool ctrl, RECT* out, DWORD* flags, bool* apply);
/* the scale that a locked frame of this width gives, within 1..999 */
DWORD UI_LockedScale(const UI_STATE& s, LONG frameWidth);
/* the largest valid frame of the whole preview, grown from a centred seed */
bool UI_WholePreviewFrame(UI_STATE& s, UI_DRAG& d, RECT* out);

/* ---- size and scale ---- */
LONG UI_ScaleCheck(const UI_STATE& s, LONG scale);
/* the walk of the scale spin from cur toward the typed value, one percent
 * at a time, as far as the check allows; the value is clamped to 1..999 */
LONG UI_ScaleWalk(LONG cur, LONG typed, const std::function<bool(LONG)>& accepted, bool* clamped);
struct UI_SIZE_TEXTS {
    char width[24], height[24];
    DWORD panelWidth, panelHeight;
    bool fromFields; /* locked: the panel shows the fields' own size */
};
/* the texts of the size fields in the chosen units and the size for the
 * information panel, for a frame that is not locked */
void UI_SizeTexts(const UI_STATE& s, UI_SIZE_TEXTS* out);
/* the size of a locked frame that the fields show, in pixels */
void UI_SizeFromTexts(const UI_STATE& s, const char* width, const char* height, DWORD* w, DWORD* h);
/* frame width and height from a size typed in the current units */
bool UI_FrameSizeFromUnits(const UI_STATE& s, double width, double height, LONG* w, LONG* h);

/* ---- scan area ---- */
typedef std::function<OSU_ERROR_WORD(WORD resolution, DWORD* width, DWORD* height)> UI_SIZE_QUERY;
/* the area and resolution of a scan; sets outputWidth/Height and
 * displayResolution; false when a size request fails */
bool UI_ScanArea(UI_STATE& s, const UI_SIZE_QUERY& size, const UI_SIZE_QUERY& minSize, UI_XYWH* out);
bool UI_CanZoomToSize(const UI_STATE& s, LONG w, LONG h);
/* steps c and d of the preview command: the frame widened to the area to
 * scan and the frame kept in zoomFrame; readFields is whether the locked
 * fields could be read */
void UI_PreviewFrameArea(UI_STATE& s, bool readFields);

/* ---- copy ---- */
struct UI_CROP {
    LONG left, top, width, height; /* in the DIB's rows, bottom-up */
    DWORD srcStride, dstStride, leftByte;
};
/* the part of a DIB of width x height that the frame covers, clipped to it;
 * false when nothing is left */
bool UI_CopyCrop(LONG width, LONG height, WORD bits, const UI_XYWH& frame, UI_CROP* out);
/* a packed DIB of the crop: header (with its colours), then rows */
std::size_t UI_CopyDibSize(const BITMAPINFOHEADER& h, const UI_CROP& c, std::size_t* headerSize);
void UI_CopyDibRows(const BITMAPINFOHEADER& h, const BYTE* bits, const UI_CROP& c, BYTE* out);

#endif
