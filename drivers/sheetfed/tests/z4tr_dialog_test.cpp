// The driver's dialogs as a user meets them: SSD_SHOW_DIALOG and the
// calibration check run on the test's thread with a parent window of its
// own, while a script thread finds the dialog, types, chooses and presses
// buttons; what the dialogs stored is read back from the settings record
// and the driver.  A picture of the dialog is kept when a check fails.
#include "z4tr_fixture.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "cctl.h"

namespace {

using namespace z4trtest;

// Ids are unique within one dialog but not between them: 909 is the height box here and the value
// box of the threshold dialog. A script therefore looks for its dialog by a control that tells it
// apart from others that may be open.
constexpr int kWidthBox = 910, kHeightBox = 909, kPaperCombo = 918, kUnitCombo = 919;
constexpr int kSlider = 908, kValueBox = 909;
constexpr int kPresetCombo = 1021, kValueRadio = 1018, kExponent = 1022, kGammaBox = 1028, kToneOk = 2000;
// The three calibration boxes are told apart by the id of their text control.
constexpr int kPromptText = 1013, kRunningText = 1014, kStopText = 1015;

// Atomic because parent_proc counts on the test's thread while the script thread reads it.
std::atomic<int> g_tonesChanged{0};

LRESULT CALLBACK parent_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // The dialog's notice that a new tone curve was applied. Comparing the whole of wp also
    // demands a zero notification code, and lp of 0 rules out messages from a control.
    if (m == WM_COMMAND && wp == 1999 && lp == 0)
        ++g_tonesChanged;
    return DefWindowProcA(w, m, wp, lp);
}

std::string text_of(HWND h)
{
    char buf[512] = "";
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

// Carries the wanted id into EnumWindows through its LPARAM and the match back out.
struct Find {
    int id;
    HWND found;
};

BOOL CALLBACK visit(HWND h, LPARAM lp)
{
    auto* f = reinterpret_cast<Find*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char cls[32] = "";
    GetClassNameA(h, cls, sizeof cls);
    // #32770 is the window class of standard dialogs. The process check keeps out dialogs of other
    // programs, and the control id picks the right one among our own.
    if (pid == GetCurrentProcessId() && std::string(cls) == "#32770" && IsWindowVisible(h) && GetDlgItem(h, f->id)) {
        f->found = h;
        // FALSE stops the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

// a visible dialog of this process that holds the control
HWND find_dialog(int controlId, DWORD waitMs = 10000)
{
    Find f{controlId, nullptr};
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. On a timeout the result is null, which the scripts have to check.
    while (!f.found && GetTickCount() - start < waitMs) {
        EnumWindows(visit, reinterpret_cast<LPARAM>(&f));
        if (!f.found)
            Sleep(20);
    }
    return f.found;
}

// the window as it is on the screen, for a failed check
void keep_picture(HWND h, const std::string& name)
{
    RECT r;
    if (!GetWindowRect(h, &r))
        return;
    const int w = r.right - r.left, ht = r.bottom - r.top;
    // Copies from the screen and not from the window, so anything lying over the dialog shows in
    // the picture too.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A positive height means rows from the bottom up, the order of a BMP file, so the bits can be
    // copied into the file as they are.
    bi.bmiHeader.biHeight = ht;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bm);
    BitBlt(mem, 0, 0, w, ht, screen, r.left, r.top, SRCCOPY);
    // GDI may still hold the BitBlt in its batch; the bits must not be read directly before this.
    GdiFlush();
    // Rows are padded to a multiple of 4 bytes: 101 pixels are 303 bytes and take 304.
    const DWORD stride = (w * 3 + 3) & ~3u, size = stride * ht;
    BITMAPFILEHEADER fh{0x4D42, DWORD(sizeof fh + sizeof bi.bmiHeader + size), 0, 0, DWORD(sizeof fh + sizeof bi.bmiHeader)};
    std::vector<unsigned char> file(fh.bfSize);
    std::memcpy(file.data(), &fh, sizeof fh);
    std::memcpy(file.data() + sizeof fh, &bi.bmiHeader, sizeof bi.bmiHeader);
    std::memcpy(file.data() + fh.bfOffBits, bits, size);
    vlstest::write_file(vlstest::exe_dir() + "\\" + name + ".bmp", file);
    // The bitmap has to leave the device context before it can be deleted.
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// The base for tests with two threads: send runs the dialog on the test's thread, which owns the
// parent window, and the script works the controls from a second one. Since send comes back after
// the dialog has ended, a script must either close what it opened or bring about something that
// closes it.
class Dialogs : public Driver {
protected:
    void SetUp() override
    {
        Driver::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so it has to be asked for
        // here before going on.
        ASSERT_FALSE(HasFatalFailure());
        ctrl_ = LoadLibraryA((vlstest::exe_dir() + "\\VLS_CTRL.DLL").c_str()); // as the front ends do
        ASSERT_NE(ctrl_, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = parent_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "Z4trTestParent";
        // The class stays registered for the life of the process. From the second test on this
        // call fails, and CreateWindowA uses the class already there, so the result is not
        // checked.
        RegisterClassA(&wc);
        parent_ = CreateWindowA("Z4trTestParent", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        g_tonesChanged = 0;
    }
    void TearDown() override
    {
        // Null when SetUp stopped early.
        if (parent_)
            DestroyWindow(parent_);
        Driver::TearDown();
    }

    // runs the dialog on this thread while the script drives it
    OSU_ERROR_WORD show(const std::string& name, std::function<void()> script)
    {
        auto b = block<SSD_DIALOG_BLOCK>(SSD_SHOW_DIALOG);
        b.parent = parent_;
        // The block takes a writable pointer, so a copy is made that lives until send has
        // returned.
        std::string n = name;
        b.text = n.data();
        // The script starts before the dialog exists and so has to wait for it, which find_dialog
        // does.
        std::thread t(script);
        const OSU_ERROR_WORD w = send(&b);
        // Joined before returning because the scripts hold the caller's locals by reference, and a
        // thread destroyed unjoined would end the program.
        t.join();
        return w;
    }
    OSU_ERROR_WORD check_calibration(std::function<void()> script, SSD_COMMAND_BLOCK* out)
    {
        auto b = block<SSD_COMMAND_BLOCK>(SSD_COMMAND);
        b.subCode = SSD_CMD_CHECK_CALIBRATION;
        b.parent = parent_;
        // Neither of the answers the tests expect (0 and 1), so a block the driver left untouched
        // cannot pass.
        b.answer = 77;
        std::thread t(script);
        const OSU_ERROR_WORD w = send(&b);
        t.join();
        *out = b;
        return w;
    }
    std::string name_of_dialog(int position)
    {
        auto b = block<SSD_DIALOG_BLOCK>(SSD_GET_DIALOG_NAMES);
        char buf[250] = {};
        b.text = buf;
        b.bufferSize = sizeof buf;
        EXPECT_EQ(send(&b), 0u);
        const char* n = buf;
        // The names lie one after another, each with its own zero, and an empty one ends the list.
        // Position counts from 0: in "A", "BC" position 1 skips two bytes to reach "BC". A
        // position past the end gives an empty string.
        for (int i = 0; i < position && *n; ++i)
            n += std::strlen(n) + 1;
        return n;
    }
    // a picture of the dialog before it closes, kept when the case failed
    void close_with(HWND dlg, int id, const char* picture)
    {
        // Setting Z4TR_PICTURES keeps pictures of passing cases too; a call with no buffer returns
        // a non-zero length if the variable exists.
        if (::testing::Test::HasFailure() || GetEnvironmentVariableA("Z4TR_PICTURES", nullptr, 0)) {
            RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            Sleep(300);
            keep_picture(dlg, picture);
        }
        // Posted, not sent, so the script does not wait for whatever the button sets off. A check
        // on the closed dialog belongs after show has returned.
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    static void choose(HWND dlg, int combo, int index)
    {
        HWND c = GetDlgItem(dlg, combo);
        // CB_SETCURSEL does not notify the dialog by itself, so the CBN_SELCHANGE a user's choice
        // would cause is sent after it. Both calls return once handled, and the script can check
        // the effect at once.
        SendMessageA(c, CB_SETCURSEL, index, 0);
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    }
    static void type(HWND dlg, int box, const char* text)
    {
        HWND e = GetDlgItem(dlg, box);
        // The focus is not really moved; the dialog is just told that the box was entered, then
        // the whole text is replaced in one step.
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(box, EN_SETFOCUS), reinterpret_cast<LPARAM>(e));
        SendMessageA(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }
    static void leave(HWND dlg, int box)
    {
        // The counterpart to type: tells the dialog that the user left the box, the moment at
        // which the tone dialog tidies the typed value.
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(box, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, box)));
    }

    HMODULE ctrl_ = nullptr;
    // Handed to the driver as the dialogs' parent; it receives the tone notices, and its enabled
    // state shows whether a dialog holds it.
    HWND parent_ = nullptr;
};

TEST_F(Dialogs, PaperSizeEditsReachTheStore)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    // Sizes are stored in 300ths of an inch: 4 becomes 1200 and 11 becomes 3300. Too wide is held
    // to 2550 (8.5 inches), and a negative width goes up to 525 (1.75 inches). The order matters,
    // since the last case leaves the 600 that the Cancel check below expects.
    struct Case {
        const char* width;
        const char* height;
        LONG storedWidth, storedHeight; // after OK
    } cases[] = {
        {"4", "11", 1200, 3300},
        {"100", "5", 2550, 1500},
        {"-3", "14", 525, 4200},
        {"2", "2", 600, 1050}, // too small a page: the longer side becomes 1050
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        const std::string name = name_of_dialog(1);
        const OSU_ERROR_WORD w = show(name, [&] {
            HWND dlg = find_dialog(kPaperCombo);
            ASSERT_NE(dlg, nullptr);
            // The custom size is the last entry, so its index is the count less one.
            const int custom = int(SendDlgItemMessageA(dlg, kPaperCombo, CB_GETCOUNT, 0, 0)) - 1;
            EXPECT_EQ(custom, 11) << "papers 111 to 121, then the custom size";
            choose(dlg, kPaperCombo, custom);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kWidthBox)));
            // The unit is set before the typing so that the numbers are taken as inches, whatever
            // was stored earlier.
            choose(dlg, kUnitCombo, 0);
            type(dlg, kWidthBox, k.width);
            type(dlg, kHeightBox, k.height);
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, 914))) << "no feeder on this scanner";
            close_with(dlg, IDOK, "z4tr_paper_dialog");
        });
        EXPECT_EQ(w, 0u);
        const CFG_DRIVER_SETTINGS_RECORD r = settings();
        EXPECT_EQ(LONG(r.customWidth[0]), k.storedWidth);
        EXPECT_EQ(LONG(r.customHeight[0]), k.storedHeight);
        // Entry 11 of the list is stored as 12, one more than its index.
        EXPECT_EQ(r.paperIndex[0], 12);
        EXPECT_EQ(r.unit[0], 0);
    }
    // centimetres show a stored 2550 as 21.59; Cancel puts the paper back
    const OSU_ERROR_WORD w = show(name_of_dialog(1), [&] {
        HWND dlg = find_dialog(kPaperCombo);
        ASSERT_NE(dlg, nullptr);
        type(dlg, kWidthBox, "100");
        // The 100 was typed while the unit was still inches and is held to 2550. Changing the unit
        // then converts the held value: 2550 / 300 = 8.5 inches, times 2.54 is 21.59.
        choose(dlg, kUnitCombo, 1);
        EXPECT_EQ(text_of(GetDlgItem(dlg, kWidthBox)), "21.59");
        choose(dlg, kPaperCombo, 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kWidthBox)));
        close_with(dlg, IDCANCEL, "z4tr_paper_dialog");
    });
    EXPECT_EQ(w, 0u);
    const CFG_DRIVER_SETTINGS_RECORD r = settings();
    EXPECT_EQ(r.paperIndex[0], 12);
    EXPECT_EQ(r.unit[0], 0);
    // Still the width of the last case, not the 2550 typed before Cancel.
    EXPECT_EQ(LONG(r.customWidth[0]), 600);
}

TEST_F(Dialogs, ThresholdIsKeptWithinItsRange)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    // The first pair fixes the type for the others. 77 comes last because the Cancel check below
    // compares with it.
    for (auto [typed, stored] : {std::pair{"0", 1}, {"300", 255}, {"77", 77}}) {
        SCOPED_TRACE(typed);
        // Structured bindings are not caught by the plain reference capture in C++17, so they are
        // copied by name.
        const OSU_ERROR_WORD w = show(name_of_dialog(3), [&, typed = typed, stored = stored] {
            HWND dlg = find_dialog(kSlider);
            ASSERT_NE(dlg, nullptr);
            type(dlg, kValueBox, typed);
            // Typing alone must move the slider and correct the box, before OK: 0 becomes 1 and
            // 300 becomes 255.
            EXPECT_EQ(SendDlgItemMessageA(dlg, kSlider, SLM_GETPOS, 0, 0), stored);
            EXPECT_EQ(text_of(GetDlgItem(dlg, kValueBox)), std::to_string(stored));
            close_with(dlg, IDOK, "z4tr_threshold_dialog");
        });
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(settings().threshold[0], WORD(stored));
    }
    // Cancel saves nothing
    show(name_of_dialog(3), [&] {
        HWND dlg = find_dialog(kSlider);
        ASSERT_NE(dlg, nullptr);
        // 12 lies within the range, so nothing but Cancel can keep it out of the record.
        type(dlg, kValueBox, "12");
        close_with(dlg, IDCANCEL, "z4tr_threshold_dialog");
    });
    EXPECT_EQ(settings().threshold[0], 77);
}

TEST_F(Dialogs, ToneCurveAppliesAndCancelRestores)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    const OSU_ERROR_WORD w = show(name_of_dialog(2), [&] {
        HWND dlg = find_dialog(kPresetCombo);
        ASSERT_NE(dlg, nullptr);
        // The box shows the reciprocal of the gamma: 1 / 1.8 is 0.56 when rounded. The curve id is
        // the gamma times 100, here 180.
        EXPECT_EQ(text_of(GetDlgItem(dlg, kExponent)), "0.56") << "preset 2: g 180";
        EXPECT_EQ(text_of(GetDlgItem(dlg, kGammaBox)), "1.8");
        choose(dlg, kPresetCombo, 3); // g 100
        EXPECT_EQ(g_tonesChanged.load(), 1);
        EXPECT_EQ(text_of(GetDlgItem(dlg, kExponent)), "1.0");
        close_with(dlg, IDCANCEL, "z4tr_tone_dialog");
    });
    EXPECT_EQ(w, 0u);
    // One notice for the preset chosen and one for the return to the old curve.
    EXPECT_EQ(g_tonesChanged.load(), 2) << "Cancel applies the first curve again";
    auto t = block<SSD_TONE_TABLE>(SSD_GET_TONE_TABLE);
    ASSERT_EQ(send(&t), 0u);
    EXPECT_EQ(t.curveId, 180);
    // The cast cuts off the fraction: 128 / 255 to the power 0.56 is about 0.680, times 255 is
    // 173.35, so 173 is expected.
    EXPECT_EQ(t.table[128], BYTE(std::pow(128 / 255.0, 0.56) * 255));
    EXPECT_EQ(t.table[0], 0);
    EXPECT_EQ(t.table[255], 255);
    EXPECT_EQ(settings().curveMode[0], 0) << "Cancel stores nothing";

    // the user's own value: 1.57 is taken as 1.5
    g_tonesChanged = 0;
    show(name_of_dialog(2), [&] {
        HWND dlg = find_dialog(kPresetCombo);
        ASSERT_NE(dlg, nullptr);
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kValueRadio, BN_CLICKED), 0);
        type(dlg, kGammaBox, "1.57");
        // The typed text is cut to one decimal when the box is left, and the slider follows at 100
        // times the value: 1.5 gives 150.
        leave(dlg, kGammaBox);
        EXPECT_EQ(text_of(GetDlgItem(dlg, kGammaBox)), "1.5");
        EXPECT_EQ(SendDlgItemMessageA(dlg, 908, SLM_GETPOS, 0, 0), 150);
        // This dialog is confirmed with id 2000, not IDOK.
        close_with(dlg, kToneOk, "z4tr_tone_dialog");
    });
    EXPECT_GE(g_tonesChanged.load(), 1);
    // The block from the first request is sent again and its table overwritten.
    ASSERT_EQ(send(&t), 0u);
    EXPECT_EQ(t.curveId, 150);
    const CFG_DRIVER_SETTINGS_RECORD r = settings();
    EXPECT_EQ(r.userGamma[0], 150);
    EXPECT_EQ(r.curveMode[0], 1);
}

TEST_F(Dialogs, DeviceInformationOpensAndCloses)
{
    add_sheet("sheet.bmp", 400, 400, 300);
    ASSERT_EQ(open(), 0u);
    const OSU_ERROR_WORD w = show(name_of_dialog(5), [&] {
        // IDOK is common to many dialogs, so the title is checked as well to prove that the right
        // one came up.
        HWND dlg = find_dialog(IDOK);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(text_of(dlg), "Scanner Information");
        close_with(dlg, IDOK, "z4tr_about_dialog");
    });
    EXPECT_EQ(w, 0u);
}

// Starts with an uncalibrated scanner and no sheet. The options are set before open so that they
// already hold when the driver meets the scanner, and a script decides when the sheet arrives.
class Calibration : public Dialogs {
protected:
    void SetUp() override
    {
        Dialogs::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        emu.option(VLXEMU_OPT_CALIBRATED, 0);
        emu.option(VLXEMU_OPT_LOAD_DELAY, 200);
        emu.option(VLXEMU_OPT_KEEP_SHEETS, 0);
        ASSERT_EQ(open(), 0u) << "an empty tray: the sheet comes at the prompt";
    }
};

TEST_F(Calibration, CancelLeavesTheScannerUncalibrated)
{
    SSD_COMMAND_BLOCK b{};
    const OSU_ERROR_WORD w = check_calibration(
        [&] {
            HWND dlg = find_dialog(kPromptText);
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(text_of(dlg), "Scanner Calibration");
            // Read from the script while the prompt is up; the same check after the call proves
            // that the parent was released again.
            EXPECT_FALSE(IsWindowEnabled(parent_)) << "the parent waits";
            close_with(dlg, IDCANCEL, "z4tr_calibration_prompt");
        },
        &b);
    EXPECT_EQ(w, 0u);
    // 1 means the scanner was left uncalibrated, 0 that it is ready.
    EXPECT_EQ(b.answer, 1u);
    EXPECT_TRUE(IsWindowEnabled(parent_));
    EXPECT_EQ(GetFileAttributesA(plwtest::calib_path().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Calibration, SheetInsertedCalibratesAndWritesTheFile)
{
    SSD_COMMAND_BLOCK b{};
    const OSU_ERROR_WORD w = check_calibration(
        [&] {
            HWND dlg = find_dialog(kPromptText);
            ASSERT_NE(dlg, nullptr);
            // Added after the prompt was found, so the driver has to notice the sheet by itself.
            // The script presses no button: the prompt and the progress box must close on their
            // own for the call to return.
            add_sheet("white.bmp", 2550, 300, 300); // the user inserts the sheet
            HWND running = find_dialog(kRunningText);
            EXPECT_NE(running, nullptr) << "the progress box while the scanner calibrates";
        },
        &b);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(b.answer, 0u);
    EXPECT_NE(GetFileAttributesA(plwtest::calib_path().c_str()), INVALID_FILE_ATTRIBUTES) << "PLWCALIB.DAT";
    EXPECT_EQ(emu.state().calibrated, 1u);
    HKEY k;
    // Starts at 99 so that a value that could not be read fails the comparison with 0 below.
    DWORD counter = 99, size = 4;
    ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, ".Default\\Software\\Morvane\\TVZ4TR", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegQueryValueExA(k, "Scan Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size);
    RegCloseKey(k);
    EXPECT_EQ(counter, 0u);
    // with the file the check asks nothing
    SSD_COMMAND_BLOCK again{};
    // The script is empty: the file alone must settle the answer, because nobody would close a
    // dialog.
    EXPECT_EQ(check_calibration([] {}, &again), 0u);
    EXPECT_EQ(again.answer, 0u);
}

TEST_F(Calibration, SheetNotInPlaceShowsTheStopBoxThenThePrompt)
{
    // Replaces the 200 from SetUp before the sheet is added.
    emu.option(VLXEMU_OPT_LOAD_DELAY, 4500); // the sheet stays at the sensor past 3000 ms
    SSD_COMMAND_BLOCK b{};
    const OSU_ERROR_WORD w = check_calibration(
        [&] {
            HWND dlg = find_dialog(kPromptText);
            ASSERT_NE(dlg, nullptr);
            add_sheet("white.bmp", 2550, 300, 300);
            HWND stop = find_dialog(kStopText, 8000);
            ASSERT_NE(stop, nullptr);
            // Searching backwards from position 0 can match nowhere but at the start, so this
            // tests how the text begins and leaves the rest free.
            EXPECT_EQ(text_of(GetDlgItem(stop, kStopText)).rfind("The sheet did not reach", 0), 0u);
            close_with(stop, IDOK, "z4tr_calibration_stop");
            // the prompt again, once the sheet is out of the sensor
            HWND again = find_dialog(kPromptText, 8000);
            ASSERT_NE(again, nullptr);
            close_with(again, IDCANCEL, "z4tr_calibration_prompt");
        },
        &b);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(b.answer, 1u);
    EXPECT_EQ(GetFileAttributesA(plwtest::calib_path().c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
