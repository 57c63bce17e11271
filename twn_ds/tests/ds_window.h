// The interface's window in a TWAIN application's process, driven as a user
// does: press its buttons, draw a frame in its preview, read its size
// fields.  Shared by the tests of the source enabled with its window.
#ifndef DS_WINDOW_H
#define DS_WINDOW_H

#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "scan_session.h"
#include "ui_driver.h"
#include "ui_ids.h"

namespace dstest {

constexpr char kInterfaceClass[] = "VLPT_WCC_VELLOMAR";

// a click at the middle of one of the window's controls
inline void press(HWND main, int id)
{
    HWND control = GetDlgItem(main, id);
    RECT r{};
    GetClientRect(control, &r);
    vlstest::ui::click(control, r.right / 2, r.bottom / 2);
}

// the window is idle: no operation runs (Cancel is off) and it can preview
inline bool idle(HWND main)
{
    return IsWindow(main) && !vlstest::ui::item_enabled(main, IDC_CANCEL_BTN) &&
           vlstest::ui::item_enabled(main, IDC_PREVIEW_BTN);
}

// a new frame drawn with the left button, in preview client pixels
inline void drag(HWND main, POINT from, POINT to)
{
    HWND preview = GetDlgItem(main, IDC_PREVIEW);
    PostMessageA(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((from.x + to.x) / 2, (from.y + to.y) / 2));
    PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    PostMessageA(preview, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
}

// the width and height fields in inches once the drag has stopped changing them
using vlstest::ui::frame_fields;

// The part of the preview the page covers, in preview client pixels: the
// preview is black beyond the page's right and bottom edges.
inline RECT page_in_preview(HWND main)
{
    const RECT p = vlstest::ui::preview_in(main);
    RECT a = vlstest::ui::image_area(vlstest::ui::capture(main), p);
    if (!IsRectEmpty(&a))
        OffsetRect(&a, -p.left, -p.top);
    return a;
}

} // namespace dstest

#endif
