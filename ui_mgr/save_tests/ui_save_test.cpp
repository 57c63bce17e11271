// Saving from the scanning window as a user meets it: the stand-alone
// program shows a page of four coloured quarters from the file source, the
// test draws a frame inside the red quarter and saves it through the save
// dialog in each format, over the open file, and under a name with another
// format's extension; a cancelled Save As writes nothing and the save
// question still comes at exit.  Printing goes to the rig's PDF printer; a
// job that cannot start is told and followed by one that completes.  The
// files and PDFs are left for the host's check (check_saved.py reads
// ui_saved.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cctl.h"
#include "cfg_records.h"
#include "osu.h"
#include "scan_session.h"
#include "ui_ids.h"
#include "ssd_protocol.h"
#include "test_driver.h"
#include "vls_bmp.h"
#include "vls_test.h"

namespace {

namespace ui = vlstest::ui;

using ui::kScanClass;
constexpr unsigned kQuarters[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

void write_quarters(const std::string& path) { vlstest::write_quarters_bmp(path, kQuarters); }

using vlstest::pdf_dir;
using vlstest::pdfs_in;

// the first PDF not in `before` that is written whole; "" after waitMs
std::string new_pdf(const std::set<std::string>& before, DWORD waitMs)
{
    const std::vector<std::string> fresh = vlstest::new_pdfs(before, 1, waitMs);
    return fresh.empty() ? "" : fresh.front();
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Wine's spooler writes each job's spool file into the prefix's spool\printers
// folder when the document starts; while the folder is away no job can
// start, as on a broken or full disk.  Put back when the object goes, and
// a folder left away by an earlier run is put back first.
class SpoolFolderAway {
public:
    SpoolFolderAway()
    {
        char system[MAX_PATH] = "";
        GetSystemDirectoryA(system, sizeof system);
        folder_ = std::string(system) + "\\spool\\printers";
        away_ = folder_ + ".away";
        if (!exists(folder_) && exists(away_))
            MoveFileA(away_.c_str(), folder_.c_str());
        moved_ = MoveFileA(folder_.c_str(), away_.c_str()) != FALSE;
    }
    ~SpoolFolderAway() { back(); }
    SpoolFolderAway(const SpoolFolderAway&) = delete;
    SpoolFolderAway& operator=(const SpoolFolderAway&) = delete;

    bool moved() const { return moved_; }
    const std::string& folder() const { return folder_; }
    bool back()
    {
        if (moved_)
            moved_ = MoveFileA(away_.c_str(), folder_.c_str()) == FALSE;
        return !moved_ && exists(folder_);
    }

private:
    std::string folder_, away_;
    bool moved_ = false;
};

// width and height of a BMP file; 0 when it cannot be read
std::pair<long, long> bmp_size(const std::string& path)
{
    std::vector<unsigned char> b = vlstest::read_file(path);
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M')
        return {0, 0};
    auto get32 = [&](size_t at) {
        return static_cast<long>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<unsigned>(b[at + 3]) << 24));
    };
    return {get32(18), std::labs(get32(22))};
}

// the host's list starts afresh with each run of the program
const struct ListReset {
    ListReset() { DeleteFileA((vlstest::exe_dir() + "\\ui_saved.txt").c_str()); }
} g_listReset;

class SaveWindow : public ui::FileSession {
protected:
    void SetUp() override
    {
        FileSession::SetUp();
        if (HasFatalFailure())
            return;
        page_ = out("page_quarters.bmp");
        write_quarters(page_);
    }

    // files the host reads afterwards lie beside the test program
    static std::string out(const std::string& name) { return vlstest::exe_dir() + "\\ui_save_" + name; }

    static void expect_saved(const std::string& path, const std::string& what)
    {
        FILE* f = std::fopen((vlstest::exe_dir() + "\\ui_saved.txt").c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const std::string name = path.substr(path.find_last_of('\\') + 1);
        std::fprintf(f, "%s\t%s\n", name.c_str(), what.c_str());
        std::fclose(f);
    }

    // the page shown and the window ready for a preview
    static HWND open_page(vlstest::Child& app, const std::string& page)
    {
        HWND main = FileSession::open_page(app, page);
        if (main) {
            EXPECT_TRUE(ui::wait_for([&] { return ui::item_enabled(main, IDC_PREVIEW_BTN); }, 20000));
        }
        return main;
    }

    // a frame in the middle of the red quarter (the preview's top-left)
    static void frame_in_red(HWND main)
    {
        HWND preview = GetDlgItem(main, IDC_PREVIEW);
        RECT c{};
        GetClientRect(preview, &c);
        // the page fills the preview's height or width; its red quarter is
        // at least the top-left fifth of the client either way
        const int x0 = c.right / 40 + 2, y0 = c.bottom / 40 + 2, x1 = c.right / 6, y1 = c.bottom / 6;
        PostMessageA(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
        PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((x0 + x1) / 2, (y0 + y1) / 2));
        PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x1, y1));
        PostMessageA(preview, WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
    }

    // Save As through the dialog: the type whose description holds `type`,
    // the name typed; false when the dialog did not come
    static bool save_as(vlstest::Child& app, HWND main, int type, const std::string& name, WORD command = CMD_SAVE_AS)
    {
        ui::post_command(main, command);
        HWND dialog = ui::find_dialog(app.pid(), 15000, main);
        if (!dialog)
            return false;
        // the list holds the formats for colour: bitmap, JPEG, PC Paintbrush, TIFF
        ui::wait_for([&] { return SendDlgItemMessageA(dialog, 0x470, CB_GETCOUNT, 0, 0) > 0; }, 5000);
        if (type >= 0 && !ui::choose_file_filter_at(dialog, type)) {
            ADD_FAILURE() << "no type " << type << " of " << SendDlgItemMessageA(dialog, 0x470, CB_GETCOUNT, 0, 0)
                          << " in " << ui::text_of(dialog);
            return false;
        }
        return ui::answer_file_dialog(dialog, name);
    }



    // the window back from a print job: its controls and the Print
    // command's menu enabled, no printing box over it, the page shown
    static bool usable(HWND main)
    {
        HWND preview = GetDlgItem(main, IDC_PREVIEW);
        auto red_shown = [&] {
            RECT c{}, w{};
            GetClientRect(preview, &c);
            GetWindowRect(main, &w);
            // inside the frame, off its lines, in the red quarter
            POINT p{c.right / 10, c.bottom / 10};
            ClientToScreen(preview, &p);
            const ui::Picture pic = ui::capture(main);
            const int x = p.x - w.left, y = p.y - w.top;
            if (x < 0 || y < 0 || x >= pic.width || y >= pic.height)
                return false;
            const unsigned px = pic.at(x, y);
            return ((px >> 16) & 0xFF) > 200 && ((px >> 8) & 0xFF) < 60 && (px & 0xFF) < 60;
        };
        if (ui::wait_for(
                [&] {
                    return IsWindowEnabled(main) && ui::item_enabled(main, IDC_MENU_BTN) &&
                           ui::item_enabled(main, IDC_SCALE_SPIN) && ui::item_enabled(main, IDC_PREVIEW_BTN) &&
                           ui::item_visible(main, IDC_PREVIEW_BTN) && red_shown();
                },
                20000, 100))
            return true;
        std::printf("window enabled %d, menu %d, scale %d, preview %d, red shown %d\n", IsWindowEnabled(main) ? 1 : 0,
                    ui::item_enabled(main, IDC_MENU_BTN) ? 1 : 0, ui::item_enabled(main, IDC_SCALE_SPIN) ? 1 : 0,
                    ui::item_enabled(main, IDC_PREVIEW_BTN) ? 1 : 0, red_shown() ? 1 : 0);
        ui::idle(main);
        return false;
    }


    std::string page_;
};

TEST_F(SaveWindow, TheFrameSavedInEachFormatAndUnderTheChosenFormatsExtension)
{
    const struct {
        int type;
        const char* typed;
        const char* written;
    } cases[] = {
        {0, "frame.bmp", "frame.bmp"},
        {3, "frame.tif", "frame.tif"},
        {1, "frame.jpg", "frame.jpg"},
        {2, "frame.pcx", "frame.pcx"},
        {0, "typed.jpg", "typed.bmp"}, // the chosen format's extension wins
    };
    for (const auto& c : cases) {
        DeleteFileA(out(c.written).c_str());
        DeleteFileA(out(c.typed).c_str());
    }
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ui_save_formats");
    frame_in_red(main);
    const auto [inchesW, inchesH] = ui::frame_fields(main);
    ASSERT_GT(inchesW, 0);
    ASSERT_EQ(ui::item_text(main, IDC_UNITS_COMBO), "inches");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(save_as(app, main, c.type, out(c.typed)));
        EXPECT_TRUE(ui::wait_for([&] { return exists(out(c.written)); }, 20000));
        EXPECT_TRUE(ui::idle(main));
        if (std::string(c.typed) != c.written) {
            EXPECT_FALSE(exists(out(c.typed)));
        }
    }
    // every format holds the same frame: its size from the BMP
    const auto size = bmp_size(out("frame.bmp"));
    ASSERT_GT(size.first, 4);
    ASSERT_GT(size.second, 4);
    // the frame's size at the page's 72 dpi (the fields show two decimals)
    EXPECT_NEAR(size.first, inchesW * 72, 1.5) << inchesW;
    EXPECT_NEAR(size.second, inchesH * 72, 1.5) << inchesH;
    EXPECT_LT(size.first, 100); // inside the red quarter of 100 x 130
    EXPECT_LT(size.second, 130);
    for (const auto& c : cases)
        expect_saved(out(c.written), "size " + std::to_string(size.first) + " " + std::to_string(size.second) +
                                         " colour ff0000");
    ui::leave(main, app);
}

TEST_F(SaveWindow, SavingOverTheOpenFileReplacesItWithTheFrame)
{
    const std::string page = out("over.bmp");
    write_quarters(page);
    DeleteFileA(out("over.~$~").c_str());
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ui_save_over");
    frame_in_red(main);
    ASSERT_TRUE(ui::wait_for([&] { return std::atof(ui::item_text(main, IDC_WIDTH_EDIT).c_str()) > 0; }, 5000));
    // Save proposes the open file; the overwrite question is answered Yes
    ASSERT_TRUE(save_as(app, main, -1, page, CMD_SAVE));
    EXPECT_TRUE(ui::wait_for([&] { return bmp_size(page).first > 0 && bmp_size(page).first < 100; }, 20000))
        << bmp_size(page).first;
    EXPECT_TRUE(ui::idle(main));
    for (const vlstest::Box& b : vlstest::boxes_of(app.pid()))
        std::printf("box: %s: %s\n", b.caption.c_str(), b.text.c_str());
    EXPECT_FALSE(exists(out("over.~$~")));
    bool asked = false;
    for (const vlstest::Box& b : vlstest::boxes_of(app.pid()))
        asked = asked || b.text.find("replace") != std::string::npos;
    EXPECT_TRUE(asked) << "the overwrite question";
    expect_saved(page, "colour ff0000");
    ui::leave(main, app);
}

TEST_F(SaveWindow, CancelledSaveAsWritesNothingAndExitStillAsks)
{
    DeleteFileA(out("cancelled.bmp").c_str());
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ui_save_cancelled");
    ui::post_command(main, CMD_INVERT); // an edit: the image is modified
    ASSERT_TRUE(ui::idle(main));
    ui::post_command(main, CMD_SAVE_AS);
    HWND dialog = ui::find_dialog(app.pid(), 15000, main);
    ASSERT_NE(dialog, nullptr);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(ui::wait_for([&] { return !IsWindow(dialog); }, 10000));
    EXPECT_TRUE(ui::idle(main));
    EXPECT_FALSE(exists(out("cancelled.bmp")));
    // Exit asks (the watcher answers Yes); the save dialog it opens is cancelled
    // and the window stays
    ui::post_command(main, CMD_EXIT);
    bool asked = false;
    ui::wait_for(
        [&] {
            for (const vlstest::Box& b : vlstest::boxes_of(app.pid()))
                asked = asked || b.text.find("save") != std::string::npos;
            return asked;
        },
        10000, 100);
    EXPECT_TRUE(asked) << "the save question at exit";
    // the watcher's answer may start a save: its dialog is cancelled, and
    // the window then stays until the edit is undone
    if (HWND again = ui::find_dialog(app.pid(), 3000, main)) {
        PostMessageA(again, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(ui::wait_for([&] { return !IsWindow(again); }, 10000));
    }
    EXPECT_FALSE(exists(out("cancelled.bmp")));
    if (IsWindow(main)) {
        ui::post_command(main, CMD_UNDO_ALL);
        ui::idle(main);
        ui::post_command(main, CMD_EXIT);
    }
    const vlstest::ChildResult r = app.finish(30000);
    EXPECT_FALSE(r.timedOut);
}

TEST_F(SaveWindow, DeviceChoiceListsTheConfiguredRowsAndOpensTheChosenOne)
{
    ASSERT_TRUE(vlstest::install_copy("VLS_TEST.DRV", location_));
    vlstest::TestDriver drv;
    CFG_DEVICE_TABLE_RECORD table{};
    for (int i = 0; i < 3; ++i) {
        OSU_DEVICE_RECORD& r = table.rows[i];
        r.deviceId = 0x101 + i;
        std::snprintf(r.name, sizeof r.name, "Scanner %d", i);
        std::snprintf(r.driverFile, sizeof r.driverFile, "VLS_TEST.DRV");
        r.adapter = 1001;
    }
    ASSERT_EQ(write_(CFG_DEVICE_TABLE, &table, sizeof table, nullptr), 0u);

    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = ui::find_window(kScanClass, app.pid(), 30000);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ui_select_device");
    ASSERT_TRUE(ui::idle(main));
    ui::post_command(main, CMD_SELECT_DEVICE);
    HWND dialog = ui::find_dialog(app.pid(), 15000, main);
    ASSERT_NE(dialog, nullptr) << "Select Device";
    HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0); // the row in use
    SendMessageA(list, CB_SETCURSEL, 2, 0);
    PostMessageA(dialog, WM_COMMAND, IDC_DEVICE_OK, 0);
    EXPECT_TRUE(ui::wait_for([&] { return ui::text_of(main).find("Scanner 2") != std::string::npos; }, 20000))
        << ui::text_of(main);
    // the scanner was opened through its driver
    bool opened = false;
    for (const vlstest::DriverMessage& m : drv.messages())
        opened = opened || (m.pid == app.pid() && m.code == SSD_OPEN);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(ui::idle(main));
    ui::leave(main, app);
}

TEST_F(SaveWindow, SettingsAddsAPresetOnlyWithAResolutionInRange)
{
    CFG_OUTPUT_DEVICES_RECORD outputs{};
    const char* rows[][2] = {{"Screen", "75"}, {"Printer", "300"}, {"Fax", "200"}};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(outputs.entries[i].name, sizeof outputs.entries[i].name, "%s", rows[i][0]);
        std::memcpy(outputs.entries[i].value, rows[i][1], std::strlen(rows[i][1]));
    }
    outputs.entries[1] = CFG_OUTPUT_DEVICE_ENTRY{}; // a hole left by a deletion
    ASSERT_EQ(write_(CFG_OUTPUT_DEVICES, &outputs, sizeof outputs, nullptr), 0u);
    const DWORD configured = 1;
    ASSERT_EQ(write_(CFG_OUTPUT_DEVICE_COUNT, &configured, sizeof configured, nullptr), 0u);

    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = ui::find_window(kScanClass, app.pid(), 30000);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ui_settings");
    ASSERT_TRUE(ui::idle(main));
    ui::post_command(main, CMD_SETTINGS);
    HWND settings = ui::find_dialog(app.pid(), 15000, main);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(SendDlgItemMessageA(settings, 1033, CB_GETCOUNT, 0, 0), 2); // the filled rows
    EXPECT_EQ(SendDlgItemMessageA(settings, 1040, CB_GETCOUNT, 0, 0), 4); // the types without a source
    PostMessageA(settings, WM_COMMAND, 1034, 0); // Add...
    HWND name = ui::find_dialog(app.pid(), 15000, settings);
    ASSERT_NE(name, nullptr);
    SetDlgItemTextA(name, 1049, "  Mine  ");
    size_t refused = 0;
    for (const char* resolution : {"24", "1201"}) {
        SetDlgItemTextA(name, 1024, resolution);
        PostMessageA(name, WM_COMMAND, 1067, 0);
        EXPECT_TRUE(ui::wait_for([&] { return vlstest::boxes_of(app.pid()).size() > refused; }, 10000)) << resolution;
        refused = vlstest::boxes_of(app.pid()).size();
        EXPECT_TRUE(IsWindow(name)) << resolution << " was taken";
    }
    SetDlgItemTextA(name, 1024, "150");
    PostMessageA(name, WM_COMMAND, 1067, 0);
    EXPECT_TRUE(ui::wait_for([&] { return !IsWindow(name); }, 10000));
    // the new preset went into the hole: row 1, the list's second entry
    EXPECT_TRUE(ui::wait_for([&] { return SendDlgItemMessageA(settings, 1033, CB_GETCOUNT, 0, 0) == 3; }, 5000));
    EXPECT_EQ(SendDlgItemMessageA(settings, 1033, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(settings, 1033, CB_GETITEMDATA, 1, 0), (1 << 16) | 150);
    for (const vlstest::Box& b : vlstest::boxes_of(app.pid()))
        EXPECT_NE(b.text.find("25"), std::string::npos) << b.text;
    PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(ui::wait_for([&] { return !IsWindow(settings); }, 10000));
    ui::leave(main, app);
}

TEST_F(SaveWindow, PrintedFrameMeasuresTheFrameTimesTheScale)
{
    // a stored printer that is gone: the print dialog starts on the default one
    CFG_PRINTER_RECORD gone{};
    std::snprintf(gone.deviceName, sizeof gone.deviceName, "A printer that is gone");
    std::snprintf(gone.driverName, sizeof gone.driverName, "winspool");
    ASSERT_EQ(write_(CFG_PRINTER, &gone, sizeof gone, nullptr), 0u);
    ASSERT_FALSE(pdf_dir().empty()) << "the rig's PDF printer";

    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ui_print");
    frame_in_red(main);
    const auto [inchesW, inchesH] = ui::frame_fields(main);
    ASSERT_GT(inchesW, 0);
    std::string first;
    for (int scale : {100, 200}) {
        SCOPED_TRACE(scale);
        if (scale != 100) {
            // the window usable again after the job, the image shown, and
            // the scale typed into its field as a user does
            ASSERT_TRUE(usable(main)) << "the window after the print job";
            ASSERT_TRUE(ui::type_scale(main, scale));
        }
        const auto before = pdfs_in(pdf_dir());
        ui::post_command(main, CMD_PRINT);
        HWND dialog = ui::find_dialog(app.pid(), 15000, main);
        ASSERT_NE(dialog, nullptr) << "the print dialog";
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        const std::string pdf = new_pdf(before, 40000);
        ASSERT_FALSE(pdf.empty()) << "no PDF at scale " << scale;
        // the printer's 300 dpi: the frame's inches times the scale
        const double f = 300.0 * scale / 100;
        std::string what = "ink " + std::to_string(static_cast<int>(inchesW * f + 0.5)) + " " +
                           std::to_string(static_cast<int>(inchesH * f + 0.5));
        // a later scale measures the first print times its ratio
        if (!first.empty())
            what += " times " + std::to_string(scale / 100) + " " + first;
        else
            first = pdf;
        expect_saved("pdf:" + pdf, what);
        EXPECT_TRUE(ui::idle(main));
    }
    ui::leave(main, app);
}

TEST_F(SaveWindow, AFailedPrintJobIsFollowedByOneThatCompletes)
{
    ASSERT_FALSE(pdf_dir().empty()) << "the rig's PDF printer";
    vlstest::Child app("VLS_SCAN.EXE", "");
    HWND main = open_page(app, page_);
    ASSERT_NE(main, nullptr);
    ui::PictureOnFailure keep(main, "ui_print_failed");
    frame_in_red(main);
    const auto [inchesW, inchesH] = ui::frame_fields(main);
    ASSERT_GT(inchesW, 0);
    const auto before = pdfs_in(pdf_dir());
    // the watcher's log may hold boxes of an earlier process with this id
    const size_t boxesBefore = vlstest::boxes_of(app.pid()).size();
    auto print = [&] {
        ui::post_command(main, CMD_PRINT);
        HWND dialog = ui::find_dialog(app.pid(), 15000, main);
        if (dialog)
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return dialog != nullptr;
    };
    {
        SpoolFolderAway away;
        ASSERT_TRUE(away.moved()) << away.folder();
        ASSERT_TRUE(print()) << "the print dialog";
        // the user is told; nothing reaches the printer and the window is back
        auto told = [&] {
            const std::vector<vlstest::Box> boxes = vlstest::boxes_of(app.pid());
            return boxes.size() > boxesBefore &&
                   boxes[boxesBefore].text.find("printer cannot be started") != std::string::npos;
        };
        EXPECT_TRUE(ui::wait_for(told, 20000, 100)) << "the box of a job that cannot start";
        EXPECT_TRUE(usable(main)) << "the window after the failed job";
        EXPECT_EQ(vlstest::boxes_of(app.pid()).size(), boxesBefore + 1) << "told once";
        EXPECT_TRUE(new_pdf(before, 5000).empty()) << "a PDF from the failed job";
        ASSERT_TRUE(away.back()) << away.folder();
    }
    // the cause gone, the next job prints the whole frame
    ASSERT_TRUE(print()) << "the print dialog";
    const std::string pdf = new_pdf(before, 40000);
    ASSERT_FALSE(pdf.empty()) << "no PDF from the job after the failed one";
    expect_saved("pdf:" + pdf, "ink " + std::to_string(static_cast<int>(inchesW * 300 + 0.5)) + " " +
                                   std::to_string(static_cast<int>(inchesH * 300 + 0.5)));
    EXPECT_EQ(pdfs_in(pdf_dir()).size(), before.size() + 1) << "one PDF for the two jobs";
    EXPECT_TRUE(ui::idle(main));
    EXPECT_TRUE(usable(main)) << "the window after the second job";
    EXPECT_EQ(vlstest::boxes_of(app.pid()).size(), boxesBefore + 1) << "a box from the job that completed";
    ui::leave(main, app);
}

} // namespace
