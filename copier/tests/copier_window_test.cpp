// The copier's window: start-up state, a second start, the saved settings
// across a restart, a grey-only printer, the edits, and closing during a job.
#include "copier_fixture.h"

using namespace cpytest;

// Checks the state a fresh start leaves: which status line shows, the five modes, and the starting
// values of copies and zoom. Nothing is clicked, so every value seen here comes from the start
// itself.
TEST_F(Copier, StartsWithItsWindowAndControls)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(vlstest::ui::text_of(window_), kTitle);
    EXPECT_TRUE(IsWindowVisible(item(IDC_CPY_STATUS_PRESS)));
    EXPECT_FALSE(IsWindowVisible(item(IDC_CPY_STATUS_SCANNING)));
    EXPECT_FALSE(IsWindowVisible(item(IDC_CPY_STATUS_PAPER)));
    EXPECT_FALSE(IsWindowVisible(item(IDC_CPY_GAUGE)));
    // a colour printer and a colour scanner: the five modes, Color for a new printer
    for (int id : {IDC_CPY_MODE_TEXT, IDC_CPY_MODE_HIGHCOLOR, IDC_CPY_MODE_COLOR, IDC_CPY_MODE_GRAY, IDC_CPY_MODE_BW})
        EXPECT_TRUE(IsWindowVisible(item(id))) << id;
    EXPECT_TRUE(checked(IDC_CPY_MODE_COLOR));
    // The printer list is a wrapper control; CXM_GETCOMBO asks it for the combo inside, whose
    // window text is the selected printer. The assert keeps a null handle from reaching text_of.
    HWND combo = reinterpret_cast<HWND>(SendMessageA(item(IDC_CPY_PRINTERS), CXM_GETCOMBO, 0, 0));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(vlstest::ui::text_of(combo), kPrinter);
    EXPECT_EQ(vlstest::ui::text_of(item(IDC_CPY_COPIES)), "1");
    EXPECT_EQ(SendMessageA(item(IDC_CPY_ZOOM), SPM_GETVALUE, 0, 0), 100);
    // the client area is the background bitmap's
    RECT r{};
    // GetClientRect puts left and top at 0, so right and bottom are the width and height.
    GetClientRect(window_, &r);
    EXPECT_EQ(r.right, 580);
    EXPECT_EQ(r.bottom, 246);
    EXPECT_EQ(stop().exitCode, 0u);
}

// The second process must end by itself with exit code 0. Its boxes are looked up by its own
// process id, so a message from the first copier would not satisfy the test.
TEST_F(Copier, SecondStartShowsTheRunningCopier)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const vlstest::ChildResult second = vlstest::run_child("VLS_CPY.EXE", "", 30000);
    EXPECT_EQ(second.exitCode, 0u);
    const std::vector<vlstest::Box> boxes = vlstest::boxes_of(second.pid, 5000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kTitle);
    EXPECT_EQ(boxes[0].text, "The copier is already running.");
    EXPECT_TRUE(IsWindow(window_));
}

// Runs the copier twice on the same records: the first run is stopped so that its settings can be
// read, the second must come up with them.
TEST_F(Copier, SettingsSurviveARestart)
{
    ASSERT_NO_FATAL_FAILURE(start());
    vlstest::ui::click(item(IDC_CPY_MODE_GRAY));
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return checked(IDC_CPY_MODE_GRAY); }));
    EXPECT_EQ(stop().exitCode, 0u);
    CFG_COPIER_SETTINGS_RECORD saved{};
    ASSERT_TRUE(read_record(CFG_COPIER_SETTINGS, &saved));
    EXPECT_EQ(saved.imageMode, 1u);
    EXPECT_EQ(saved.subMode, 0);
    EXPECT_STREQ(saved.printerName, kPrinter);
    EXPECT_STREQ(saved.scannerName, kScannerName);
    // Masks pick out single fields of the flags, so other bits may change without failing the
    // test. Here the low two bits must read 1; the next line wants bit 9 set and bits 10 and 11
    // clear.
    EXPECT_EQ(saved.capabilityFlags & 0x3u, 1u); // colour printer
    EXPECT_EQ(saved.capabilityFlags & 0xE00u, 0x200u);
    ASSERT_NO_FATAL_FAILURE(start());
    // Checked without a wait: the saved mode has to be in place by the time start() returns.
    EXPECT_TRUE(checked(IDC_CPY_MODE_GRAY));
    EXPECT_FALSE(checked(IDC_CPY_MODE_COLOR));
}

TEST_F(Copier, UnterminatedSavedNamesAreCutNotOverrun)
{
    CFG_COPIER_SETTINGS_RECORD r{};
    // Every byte is filled, leaving no terminating zero; a plain string read would run past the
    // field into whatever follows it.
    std::memset(r.printerName, 'P', sizeof r.printerName);
    std::memset(r.scannerName, 'S', sizeof r.scannerName);
    r.imageMode = 1;
    write_record(CFG_COPIER_SETTINGS, r);
    ASSERT_NO_FATAL_FAILURE(start());
    // an unknown printer name: the system's default is taken
    HWND combo = reinterpret_cast<HWND>(SendMessageA(item(IDC_CPY_PRINTERS), CXM_GETCOMBO, 0, 0));
    EXPECT_EQ(vlstest::ui::text_of(combo), kPrinter);
    EXPECT_EQ(stop().exitCode, 0u);
    CFG_COPIER_SETTINGS_RECORD saved{};
    ASSERT_TRUE(read_record(CFG_COPIER_SETTINGS, &saved));
    // The close has replaced both damaged names with real ones, so the bad record does not outlive
    // one run.
    EXPECT_STREQ(saved.printerName, kPrinter);
    EXPECT_STREQ(saved.scannerName, kScannerName);
}

TEST_F(Copier, GreyPrinterOffersThreeModes)
{
    // the copier's printer record names the PDF printer with a monochrome device mode
    CFG_COPIER_SETTINGS_RECORD settings{};
    // Both records carry the same printer name: the settings select the printer, and the printer
    // record supplies the device mode for it.
    std::snprintf(settings.printerName, sizeof settings.printerName, "%s", kPrinter);
    write_record(CFG_COPIER_SETTINGS, settings);
    CFG_PRINTER_RECORD printer{};
    std::snprintf(printer.deviceName, sizeof printer.deviceName, "%s", kPrinter);
    std::snprintf(printer.driverName, sizeof printer.driverName, "WINSPOOL");
    auto* dm = reinterpret_cast<DEVMODEA*>(printer.devMode);
    dm->dmSize = sizeof(DEVMODEA);
    // dmFields tells which DEVMODE members are valid; without DM_COLOR the monochrome value below
    // would not count as set.
    dm->dmFields = DM_COLOR;
    dm->dmColor = DMCOLOR_MONOCHROME;
    write_record(CFG_COPIER_PRINTER, printer);
    ASSERT_NO_FATAL_FAILURE(start());
    for (int id : {IDC_CPY_MODE_TEXT, IDC_CPY_MODE_GRAY, IDC_CPY_MODE_BW})
        EXPECT_TRUE(IsWindowVisible(item(id))) << id;
    for (int id : {IDC_CPY_MODE_HIGHCOLOR, IDC_CPY_MODE_COLOR, IDC_CPY_LABEL_HIGHCOLOR, IDC_CPY_LABEL_COLOR})
        EXPECT_FALSE(IsWindowVisible(item(id))) << id;
    EXPECT_TRUE(checked(IDC_CPY_MODE_GRAY));
    // Text, Gray and BW at u = 23, 77, 131 of the 16 x 6 layout font
    RECT text{}, gray{};
    GetWindowRect(item(IDC_CPY_MODE_TEXT), &text);
    GetWindowRect(item(IDC_CPY_MODE_GRAY), &gray);
    // From u = 23 to 77 is 54 dialog units; a horizontal unit is a quarter of the 6 pixel
    // character width, so the buttons lie about 81 pixels apart. The bound of 70 leaves room for
    // rounding.
    EXPECT_GT(gray.left - text.left, 70);
}

// Typed brightness is held to -50..50 and the slider shows it shifted by 50: 60 becomes 50 at
// position 100, -70 becomes -50 at position 0, and 20 stays at position 70.
TEST_F(Copier, BrightnessAndCopiesEdits)
{
    ASSERT_NO_FATAL_FAILURE(start());
    HWND brightness = item(IDC_CPY_BRIGHTNESS);
    HWND slider = item(IDC_CPY_SLIDER);
    const struct {
        const char* typed;
        const char* shown;
        int slider;
    } cases[] = {{"60", "50", 100}, {"-70", "-50", 0}, {"20", "20", 70}};
    for (const auto& c : cases) {
        // Focus is imitated with messages, to the edit and then to its parent as EN_SETFOCUS, so
        // the test does not depend on which window really has the keyboard.
        SendMessageA(brightness, WM_SETFOCUS, 0, 0);
        PostMessageA(window_, WM_COMMAND, MAKEWPARAM(IDC_CPY_BRIGHTNESS, EN_SETFOCUS), reinterpret_cast<LPARAM>(brightness));
        // Selecting all makes the first typed character replace the old text; otherwise the second
        // case would add -70 to the 50 left by the first.
        SendMessageA(brightness, EM_SETSEL, 0, -1);
        for (const char* p = c.typed; *p; ++p)
            PostMessageA(brightness, WM_CHAR, static_cast<WPARAM>(*p), 1);
        EXPECT_TRUE(vlstest::ui::wait_for([&] { return vlstest::ui::text_of(brightness) == c.shown; }, 5000))
            << c.typed << " shows " << vlstest::ui::text_of(brightness);
        // The slider gets its own wait, since it may follow the edit's text a little later.
        EXPECT_TRUE(vlstest::ui::wait_for([&] { return SendMessageA(slider, SLM_GETPOS, 0, 0) == c.slider; }, 5000))
            << c.typed;
    }
    // digit keys after the copies edit was selected: 1 then 2 give 12
    HWND copies = item(IDC_CPY_COPIES);
    SendMessageA(copies, EM_SETSEL, 0, -1);
    // The keypad ids run on from IDC_CPY_KEY0, so adding the digit gives its button. The first
    // click replaces the selected text, the second appends.
    vlstest::ui::click(item(IDC_CPY_KEY0 + 1));
    vlstest::ui::click(item(IDC_CPY_KEY0 + 2));
    EXPECT_TRUE(vlstest::ui::wait_for([&] { return vlstest::ui::text_of(copies) == "12"; }, 5000)) << vlstest::ui::text_of(copies);
    // a letter is swallowed; reset gives 1 copy, 100 % and brightness 0
    PostMessageA(copies, WM_CHAR, 'x', 1);
    vlstest::ui::click(item(IDC_CPY_RESET));
    EXPECT_TRUE(vlstest::ui::wait_for([&] { return vlstest::ui::text_of(copies) == "1"; }, 5000));
    // Position 50 is the slider's middle, brightness 0.
    EXPECT_TRUE(vlstest::ui::wait_for([&] { return SendMessageA(slider, SLM_GETPOS, 0, 0) == 50; }, 5000));
    EXPECT_EQ(vlstest::ui::text_of(brightness), "0");
}

TEST_F(Copier, CloseDuringAJobIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(start());
    vlstest::ui::click(item(IDC_CPY_COPY));
    // Posted rather than sent, so the test goes on at once and can watch the gauge while the
    // copier deals with the close.
    PostMessageA(window_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return IsWindowVisible(item(IDC_CPY_GAUGE)); }, 10000));
    EXPECT_TRUE(vlstest::ui::wait_for([&] { return !IsWindowVisible(item(IDC_CPY_GAUGE)); }, 60000));
    // Looked at only after the gauge has gone: the close must be dropped, not put off until the
    // job ends.
    EXPECT_TRUE(IsWindow(window_));
    // after the job the settings are saved on close, with the copies the job set
    EXPECT_EQ(stop().exitCode, 0u);
    CFG_COPIER_SETTINGS_RECORD saved{};
    // Only the record's presence is checked, not its contents.
    EXPECT_TRUE(read_record(CFG_COPIER_SETTINGS, &saved));
}
