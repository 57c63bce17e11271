// The edit dialogs as a user meets them, under the rig's display: the
// stand-alone program shows a page of four soft-coloured quarters from the
// file source; each test opens a dialog on it, makes a scripted choice and
// reads the image back from the window.  The configuration store is one
// of the test's own, so it runs alone in its prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cctl.h"
#include "cfg_records.h"
#include "osu.h"
#include "ui_ids.h"
#include "scan_session.h"
#include "vls_bmp.h"
#include "vls_test.h"

namespace {

namespace ui = vlstest::ui;

using ui::kScanClass;

// top left, top right, bottom left, bottom right: away from 0 and 255 so
// that tone changes show
constexpr unsigned kQuarters[4] = {0xC85050, 0x50C850, 0x5050C8, 0xA0A0A0};

void write_quarters(const std::string& path) { vlstest::write_quarters_bmp(path, kQuarters); }

int red(unsigned p) { return (p >> 16) & 0xFF; }
int green(unsigned p) { return (p >> 8) & 0xFF; }
int blue(unsigned p) { return p & 0xFF; }

bool close_to(unsigned pixel, unsigned colour, int tolerance = 12)
{
    return std::abs(red(pixel) - red(colour)) <= tolerance && std::abs(green(pixel) - green(colour)) <= tolerance &&
           std::abs(blue(pixel) - blue(colour)) <= tolerance;
}

class EditDialogs : public ui::FileSession {
protected:
    void SetUp() override
    {
        FileSession::SetUp();
        if (HasFatalFailure())
            return;
        page_ = tmp_.file("quarters.bmp");
        write_quarters(page_);
    }

    // the centre of the image's top-left quarter as the window shows it
    static unsigned top_left(HWND main)
    {
        const ui::Picture pic = ui::capture(main);
        const RECT a = ui::image_area(pic, ui::preview_in(main));
        if (IsRectEmpty(&a))
            return 0xFFFFFFFF;
        return pic.at(a.left + (a.right - a.left) / 4, a.top + (a.bottom - a.top) / 4);
    }

    // a dialog of the program opened by a command, moved off the preview
    static HWND open_dialog(vlstest::Child& app, HWND main, WORD command)
    {
        ui::post_command(main, command);
        HWND d = ui::find_dialog(app.pid(), 15000, main);
        if (d) {
            RECT r{};
            GetWindowRect(d, &r);
            SetWindowPos(d, nullptr, GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left), GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top),
                         0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return d;
    }

    static void press(HWND dialog, WORD id)
    {
        ui::post_command(dialog, id, BN_CLICKED, GetDlgItem(dialog, id));
    }

    static bool closed(HWND dialog)
    {
        return ui::wait_for([&] { return !IsWindow(dialog); }, 15000);
    }

    // the window's picture after a dialog has closed: a repaint may still be
    // on its way, so the check is taken once the window shows the image again
    static bool settled(const std::function<bool()>& check) { return ui::wait_for(check, 5000); }

    std::string page_;
};

TEST_F(EditDialogs, AdjustmentBalanceVariationRaisesBlue)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "edit_adjust");
    ASSERT_TRUE(ui::wait_for([&] { return close_to(top_left(main), kQuarters[0]); }, 10000)) << std::hex << top_left(main);

    // OK without a click leaves the image alone
    HWND d = open_dialog(app, main, IDC_ADJUST_BTN);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(ui::item_visible(d, 1017));
    EXPECT_TRUE(ui::item_visible(d, 1115));
    EXPECT_FALSE(ui::item_visible(d, 1116));
    EXPECT_FALSE(ui::item_visible(d, 1018));
    EXPECT_EQ(ui::item_state(d, 1017, RBM_GETCHECK), 1);
    press(d, 1114);
    ASSERT_TRUE(closed(d));
    Sleep(300);
    EXPECT_TRUE(settled([&] { return close_to(top_left(main), kQuarters[0], 2); })) << std::hex << top_left(main);

    // colour balance, variation 0 (more blue) at the middle step, then OK
    d = open_dialog(app, main, IDC_ADJUST_BTN);
    ASSERT_NE(d, nullptr);
    press(d, 1115);
    press(d, 2001);
    press(d, 1114);
    ASSERT_TRUE(closed(d));
    // a picture taken while the closed dialog's place is still being
    // painted shows neither: wait for the image itself
    unsigned after = 0;
    EXPECT_TRUE(ui::wait_for(
        [&] {
            after = top_left(main);
            return blue(after) >= blue(kQuarters[0]) + 8 && std::abs(red(after) - red(kQuarters[0])) <= 4 &&
                   std::abs(green(after) - green(kQuarters[0])) <= 4;
        },
        10000))
        << std::hex << after;

    // Cancel after clicks changes nothing more
    d = open_dialog(app, main, IDC_ADJUST_BTN);
    ASSERT_NE(d, nullptr);
    press(d, 2002);
    press(d, 2002);
    press(d, 1113);
    ASSERT_TRUE(closed(d));
    Sleep(300);
    EXPECT_TRUE(settled([&] { return close_to(top_left(main), after, 2); })) << std::hex << top_left(main);
    ui::leave(main, app);
}

TEST_F(EditDialogs, FilterTraceWhitensFlatAreasAndNoneLeavesTheImage)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "edit_filter");
    ASSERT_TRUE(ui::wait_for([&] { return close_to(top_left(main), kQuarters[0]); }, 10000));
    auto choose = [](HWND d, int entry) {
        HWND list = GetDlgItem(d, 1410);
        HWND combo = reinterpret_cast<HWND>(SendMessageA(list, CXM_GETCOMBO, 0, 0));
        SendMessageA(combo ? combo : list, CB_SETCURSEL, entry, 0);
        ui::post_command(d, 1410, CBN_SELCHANGE, list);
    };

    // a variant, then entry 0 again: OK has nothing to apply
    HWND d = open_dialog(app, main, CMD_EDGES);
    ASSERT_NE(d, nullptr);
    choose(d, 2);
    choose(d, 0);
    press(d, 1093);
    ASSERT_TRUE(closed(d));
    Sleep(300);
    EXPECT_TRUE(settled([&] { return close_to(top_left(main), kQuarters[0], 2); })) << std::hex << top_left(main);

    // the trace of edges: a flat quarter has no edge and turns white
    d = open_dialog(app, main, CMD_EDGES);
    ASSERT_NE(d, nullptr);
    choose(d, 2);
    press(d, 1093);
    ASSERT_TRUE(closed(d));
    EXPECT_TRUE(ui::wait_for([&] { return close_to(top_left(main), 0xFFFFFF, 8); }, 10000)) << std::hex << top_left(main);
    ui::leave(main, app);
}

TEST_F(EditDialogs, BrightnessApplyThenCancelGivesThePageBack)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "edit_bright");
    ASSERT_TRUE(ui::wait_for([&] { return close_to(top_left(main), kQuarters[0]); }, 10000));

    HWND d = open_dialog(app, main, IDC_BRIGHT_BTN);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ui::item_text(d, 1125), "0");
    EXPECT_EQ(ui::item_text(d, 1126), "0");
    // too much shows the limit at once
    SetDlgItemTextA(d, 1125, "70");
    EXPECT_TRUE(ui::wait_for([&] { return ui::item_text(d, 1125) == "50"; }, 5000)) << ui::item_text(d, 1125);
    EXPECT_EQ(SendMessageA(GetDlgItem(d, 1023), SLM_GETPOS, 0, 0), 100);
    // brightness alone, then with contrast
    SetDlgItemTextA(d, 1125, "30");
    press(d, 3); // Apply
    EXPECT_TRUE(ui::wait_for([&] { return green(top_left(main)) >= green(kQuarters[0]) + 40; }, 20000)) << std::hex << top_left(main);
    SetDlgItemTextA(d, 1126, "10");
    press(d, 3);
    EXPECT_TRUE(ui::wait_for([&] { return green(top_left(main)) >= green(kQuarters[0]) + 40; }, 20000)) << std::hex << top_left(main);
    press(d, IDCANCEL);
    ASSERT_TRUE(closed(d));
    EXPECT_TRUE(ui::wait_for([&] { return close_to(top_left(main), kQuarters[0], 4); }, 20000)) << std::hex << top_left(main);
    ui::leave(main, app);
}

TEST_F(EditDialogs, RotateTurnsOnceAtOkAndFourTurnsLeaveThePage)
{
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "edit_rotate");
    ASSERT_TRUE(ui::wait_for([&] { return close_to(top_left(main), kQuarters[0]); }, 10000));

    // four quarter turns come back to the page
    HWND d = open_dialog(app, main, CMD_ROTATE);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 4; ++i)
        press(d, 1067);
    press(d, IDOK);
    ASSERT_TRUE(closed(d));
    Sleep(300);
    EXPECT_TRUE(settled([&] { return close_to(top_left(main), kQuarters[0]); })) << std::hex << top_left(main);

    // OK with nothing pressed leaves the image alone
    d = open_dialog(app, main, CMD_ROTATE);
    ASSERT_NE(d, nullptr);
    press(d, IDOK);
    ASSERT_TRUE(closed(d));

    // one quarter turn clockwise: the bottom-left quarter comes to the top left
    d = open_dialog(app, main, CMD_ROTATE);
    ASSERT_NE(d, nullptr);
    press(d, 1067);
    press(d, IDOK);
    ASSERT_TRUE(closed(d));
    EXPECT_TRUE(ui::wait_for([&] { return close_to(top_left(main), kQuarters[2]); }, 10000)) << std::hex << top_left(main);
    ui::leave(main, app);
}

} // namespace
