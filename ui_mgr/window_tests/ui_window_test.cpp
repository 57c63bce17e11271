// The scanning window as a user meets it, under the rig's display: the
// stand-alone program shows a page of four coloured quarters from the file
// source; the test draws a frame with posted mouse messages, reads the size
// fields, locks, copies, inverts and undoes, closes and leaves with Esc.
// The configuration store is one of the test's own, so it runs alone in its
// prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cfg_records.h"
#include "osu.h"
#include "ui_ids.h"
#include "scan_session.h"
#include "ui_state.h"
#include "vls_bmp.h"
#include "vls_test.h"

#undef near // windows.h leaves the old pointer word defined

namespace {

namespace ui = vlstest::ui;

using ui::kScanClass;

// the colours of the page's quarters: top left, top right, bottom left,
// bottom right
constexpr unsigned kQuarters[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

// a 24-bit page of 200 x 260 pixels in four quarters
void write_quarters(const std::string& path) { vlstest::write_quarters_bmp(path, kQuarters); }

// the colour nearest to a pixel: the quarters differ in whole channels
bool close_to(unsigned pixel, unsigned colour)
{
    for (int shift : {0, 8, 16}) {
        const int a = (pixel >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
        if (std::abs(a - b) > 64)
            return false;
    }
    return true;
}

class ScanWindow : public ui::FileSession {
protected:
    void SetUp() override
    {
        FileSession::SetUp();
        if (HasFatalFailure())
            return;
        page_ = tmp_.file("quarters.bmp");
        write_quarters(page_);
    }

    // a new frame drawn with the left button from one point to another
    static void drag(HWND preview, int x0, int y0, int x1, int y1)
    {
        PostMessageA(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
        PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((x0 + x1) / 2, (y0 + y1) / 2));
        PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x1, y1));
        PostMessageA(preview, WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
    }

    static double field(HWND main, int id) { return std::atof(ui::item_text(main, id).c_str()); }

    // The drag's moves arrive one by one: a field is read once it has
    // stopped changing, not at the drag's midpoint.
    static double settled_field(HWND main, int id)
    {
        double v = field(main, id);
        for (int i = 0; i < 40; ++i) {
            Sleep(150);
            const double next = field(main, id);
            if (next == v)
                break;
            v = next;
        }
        return v;
    }

    std::string page_;
};

TEST_F(ScanWindow, PreviewShowsTheQuartersWhereTheyBelong)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "scan_window_quarters");
    const RECT p = ui::preview_in(main);
    bool placed = false;
    std::string seen;
    ui::wait_for(
        [&] {
            const ui::Picture pic = ui::capture(main);
            const RECT a = ui::image_area(pic, p);
            if (IsRectEmpty(&a))
                return false;
            const int xs[2] = {a.left + (a.right - a.left) / 4, a.left + 3 * (a.right - a.left) / 4};
            const int ys[2] = {a.top + (a.bottom - a.top) / 4, a.top + 3 * (a.bottom - a.top) / 4};
            placed = true;
            char buf[128];
            seen.clear();
            for (int q = 0; q < 4; ++q) {
                const unsigned px = pic.at(xs[q & 1], ys[q >> 1]);
                std::snprintf(buf, sizeof buf, "%06X ", px);
                seen += buf;
                placed = placed && close_to(px, kQuarters[q]);
            }
            return placed;
        },
        10000);
    EXPECT_TRUE(placed) << "quarters seen: " << seen;
    ui::leave(main, app);
}

TEST_F(ScanWindow, MouseDrawsAFrameAndTheSizeFieldsFollow)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "scan_window_frame");
    HWND preview = GetDlgItem(main, IDC_PREVIEW);
    ASSERT_NE(preview, nullptr);
    // the whole page first: the fields show the page's size
    ASSERT_TRUE(ui::wait_for([&] { return field(main, IDC_WIDTH_EDIT) > 0; }, 10000))
        << "width field: " << ui::item_text(main, IDC_WIDTH_EDIT);
    const double pageWidth = field(main, IDC_WIDTH_EDIT);

    drag(preview, 20, 20, 80, 60);
    ASSERT_TRUE(ui::wait_for([&] { return field(main, IDC_WIDTH_EDIT) > 0 && field(main, IDC_WIDTH_EDIT) < pageWidth; }, 5000))
        << "width field: " << ui::item_text(main, IDC_WIDTH_EDIT);
    const double w60 = settled_field(main, IDC_WIDTH_EDIT), h40 = settled_field(main, IDC_HEIGHT_EDIT);
    EXPECT_NEAR(w60 / h40, 60.0 / 40.0, 0.1) << ui::item_text(main, IDC_WIDTH_EDIT) << " x "
                                              << ui::item_text(main, IDC_HEIGHT_EDIT);

    // a frame twice as wide shows twice the width
    drag(preview, 10, 10, 130, 50);
    ASSERT_TRUE(ui::wait_for([&] { return field(main, IDC_WIDTH_EDIT) > 1.5 * w60; }, 5000))
        << "width field: " << ui::item_text(main, IDC_WIDTH_EDIT);
    EXPECT_NEAR(settled_field(main, IDC_WIDTH_EDIT) / w60, 2.0, 0.1);

    // a right click removes the frame: the whole page again
    PostMessageA(preview, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(50, 50));
    EXPECT_TRUE(ui::wait_for([&] { return field(main, IDC_WIDTH_EDIT) == pageWidth; }, 5000))
        << "width field: " << ui::item_text(main, IDC_WIDTH_EDIT);

    // a frame of 3 pixels is dropped at the release
    drag(preview, 40, 40, 43, 90);
    Sleep(300);
    EXPECT_EQ(field(main, IDC_WIDTH_EDIT), pageWidth);
    ui::leave(main, app);
}

TEST_F(ScanWindow, ControlsFollowTheImageAndCloseGivesItUp)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = ui::find_window(kScanClass, app.pid(), 30000);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "scan_window_controls");
    // no source, no image: no tools
    EXPECT_TRUE(ui::wait_for([&] { return !ui::item_enabled(main, IDC_ZOOM_TOOL); }, 5000));
    EXPECT_FALSE(ui::item_enabled(main, IDC_FRAME_TOOL));
    EXPECT_FALSE(ui::item_enabled(main, IDC_CANCEL_BTN));

    main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(ui::wait_for([&] { return ui::item_enabled(main, IDC_ZOOM_TOOL); }, 5000)) << "zoom with an image";
    EXPECT_TRUE(ui::item_enabled(main, IDC_FRAME_TOOL)) << "frame tool with a source";
    EXPECT_TRUE(ui::item_enabled(main, IDC_BRIGHT_BTN)) << "a colour image can be adjusted";

    // lock: the zoom tool goes
    HWND lock = GetDlgItem(main, IDC_LOCK_CHECK);
    SendMessageA(lock, 0x409 /* CKM_SETCHECK */, 1, 0);
    ui::post_command(main, IDC_LOCK_CHECK, 0, lock);
    EXPECT_TRUE(ui::wait_for([&] { return !ui::item_enabled(main, IDC_ZOOM_TOOL); }, 5000)) << "locked";
    SendMessageA(lock, 0x409, 0, 0);
    ui::post_command(main, IDC_LOCK_CHECK, 0, lock);
    EXPECT_TRUE(ui::wait_for([&] { return ui::item_enabled(main, IDC_ZOOM_TOOL); }, 5000)) << "unlocked";

    // close: no image, no source, the title without the file
    ui::post_command(main, CMD_CLOSE);
    EXPECT_TRUE(ui::wait_for([&] { return ui::text_of(main).find("quarters.bmp") == std::string::npos; }, 10000))
        << ui::text_of(main);
    EXPECT_TRUE(ui::wait_for([&] { return !ui::item_enabled(main, IDC_ZOOM_TOOL); }, 5000));
    EXPECT_FALSE(ui::item_enabled(main, IDC_FRAME_TOOL));
    ui::leave(main, app);
}

TEST_F(ScanWindow, InvertThenUndoGivesThePageBack)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "scan_window_undo");
    const RECT p = ui::preview_in(main);
    auto top_left = [&] {
        const ui::Picture pic = ui::capture(main);
        const RECT a = ui::image_area(pic, p);
        if (IsRectEmpty(&a))
            return 0xFFFFFFFFu;
        return pic.at(a.left + (a.right - a.left) / 4, a.top + (a.bottom - a.top) / 4);
    };
    ASSERT_TRUE(ui::wait_for([&] { return close_to(top_left(), kQuarters[0]); }, 10000));
    ui::post_command(main, CMD_INVERT);
    EXPECT_TRUE(ui::wait_for([&] { return close_to(top_left(), 0x00FFFF); }, 10000)) << std::hex << top_left();
    ui::post_command(main, CMD_UNDO_LAST);
    EXPECT_TRUE(ui::wait_for([&] { return close_to(top_left(), kQuarters[0]); }, 10000)) << std::hex << top_left();
    ui::leave(main, app);
}

TEST_F(ScanWindow, CopyPutsTheFrameOnTheClipboard)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "scan_window_copy");
    HWND preview = GetDlgItem(main, IDC_PREVIEW);
    ASSERT_TRUE(ui::wait_for([&] { return field(main, IDC_WIDTH_EDIT) > 0; }, 10000));
    const double pageWidth = field(main, IDC_WIDTH_EDIT);
    // a frame in the top-left quarter
    drag(preview, 5, 5, 45, 35);
    ASSERT_TRUE(ui::wait_for([&] { return field(main, IDC_WIDTH_EDIT) < pageWidth; }, 5000));
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    ui::post_command(main, CMD_COPY);
    LONG width = 0, height = 0;
    unsigned first = 0;
    WORD bits = 0;
    ASSERT_TRUE(ui::wait_for(
        [&] {
            if (!IsClipboardFormatAvailable(CF_DIB) || !OpenClipboard(nullptr))
                return false;
            bool got = false;
            if (HANDLE h = GetClipboardData(CF_DIB)) {
                if (const auto* bi = static_cast<const BITMAPINFOHEADER*>(GlobalLock(h))) {
                    width = bi->biWidth;
                    height = bi->biHeight;
                    bits = bi->biBitCount;
                    const BYTE* px = reinterpret_cast<const BYTE*>(bi) + bi->biSize;
                    if (bits == 24)
                        first = px[0] | (px[1] << 8) | (px[2] << 16);
                    else if (bits == 32)
                        first = px[0] | (px[1] << 8) | (px[2] << 16);
                    GlobalUnlock(h);
                    got = true;
                }
            }
            CloseClipboard();
            return got;
        },
        10000))
        << "a DIB on the clipboard";
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    if (bits >= 24) {
        EXPECT_TRUE(close_to(first, kQuarters[0])) << std::hex << first;
    }
    ui::leave(main, app);
}

TEST_F(ScanWindow, EscapeClosesTheIdleWindow)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::post_command(main, CMD_ESCAPE);
    const vlstest::ChildResult r = app.finish(30000);
    EXPECT_FALSE(r.timedOut) << "Esc when idle closes the window";
    EXPECT_EQ(r.exitCode, 0u);
}

} // namespace
