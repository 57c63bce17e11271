// The configuration program's dialogs as a user meets them: the program runs
// without arguments, the test finds its windows, presses their buttons and
// reads their lists, and checks the store and the data-source folders.
#include "cfg_fixture.h"

#include <algorithm>

#include "../cfg_resource.h"

namespace {

using namespace cfgtest;

// Carries both the question and the answer through EnumWindows: the caller fills in pid and title,
// and visit() sets found, which stays null when nothing matches.
struct Find {
    DWORD pid;
    std::string title;
    HWND found = nullptr;
};

// Returning FALSE ends the enumeration, so the first match wins. Titles are compared whole and
// case-sensitively; one over 255 characters arrives cut and cannot match.
BOOL CALLBACK visit(HWND h, LPARAM lp)
{
    Find* f = reinterpret_cast<Find*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char title[256] = "";
    GetWindowTextA(h, title, sizeof title);
    // The visibility test keeps a dialog that exists but has not been shown yet from being
    // returned too early.
    if (pid == f->pid && IsWindowVisible(h) && f->title == title) {
        f->found = h;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of the process with that title.
HWND wait_window(DWORD pid, const std::string& title, DWORD ms = 20000)
{
    const DWORD start = GetTickCount();
    // The search runs before the clock is read, so there is at least one look even with ms 0. The
    // unsigned difference also survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    do {
        Find f{pid, title};
        EnumWindows(visit, reinterpret_cast<LPARAM>(&f));
        if (f.found)
            return f.found;
        Sleep(20);
    } while (GetTickCount() - start < ms);
    // Null after the time is up is the caller's to check; no failure is recorded here.
    return nullptr;
}

// A window counts as gone when it is destroyed or merely hidden. The result is false only when it
// is still visible after ms.
bool wait_gone(HWND w, DWORD ms = 20000)
{
    const DWORD start = GetTickCount();
    while (IsWindow(w) && IsWindowVisible(w)) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(20);
    }
    return true;
}

// Returns the list box's rows in their own order, one entry for each row, so an index into the
// result is also a list box index.
std::vector<std::string> lines(HWND dlg, int id)
{
    HWND list = GetDlgItem(dlg, id);
    std::vector<std::string> all;
    const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        // asked in wide characters: the narrow form is not carried over
        // between processes whole
        wchar_t wide[256] = L"";
        // LB_GETTEXTLEN leaves out the terminator, so 255 characters just fill the buffer. A
        // longer row is not fetched and comes back as an empty string, which keeps the later
        // indexes in step.
        if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) < 256)
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
        char buf[512] = "";
        // Length -1 converts the terminator too. In a double-byte code page 255 characters need at
        // most 510 bytes and the terminator, which fits in 512.
        WideCharToMultiByte(CP_ACP, 0, wide, -1, buf, sizeof buf, nullptr, nullptr);
        all.push_back(buf);
    }
    return all;
}

bool enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }

std::string item_text(HWND dlg, int id)
{
    char buf[256] = "";
    // This works by WM_GETTEXT, which the system carries between processes. Text beyond 255
    // characters is cut.
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

// Presses a button as a click would: the dialog gets its command.
void press(HWND dlg, int id)
{
    // Posted, not sent, so the call returns at once even when the handler runs a modal dialog or
    // ends the program. The command goes straight to the dialog, so it arrives even if the button
    // is disabled.
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// Presses a button and waits (bounded) until the dialog has handled it; for
// buttons that do not open a dialog of their own.
void click(HWND dlg, int id)
{
    DWORD_PTR r = 0;
    // Sent, so the handler has normally finished on return, including any message box it raised
    // and the watcher answered. After 15 seconds the call returns all the same, and the checks
    // that follow have to notice.
    SendMessageTimeoutA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)),
                        SMTO_NORMAL, 15000, &r);
}

// Waits (bounded) for a window to show what a step ends with: a dialog
// refreshes its owner only after its own loop has ended.
template <class F>
bool eventually(F ready, DWORD ms = 10000)
{
    const DWORD start = GetTickCount();
    // The condition is tried before any waiting, so one that already holds costs nothing. It may
    // run many times and should only read state.
    while (!ready()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(20);
    }
    return true;
}

// Lets the program's thread handle what was sent before reading it.
void settle(HWND dlg) { SendMessageTimeoutA(dlg, WM_NULL, 0, 0, SMTO_NORMAL, 5000, nullptr); }

// A picture of a window, kept beside the test when a check failed.
void keep_picture(HWND w, const std::string& name)
{
    RECT r{};
    // A null handle or a window already destroyed is passed over quietly, because pictures are
    // taken when something has already gone wrong.
    if (!w || !GetWindowRect(w, &r))
        return;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return;
    // The window DC takes in the frame and title bar and so matches the size from GetWindowRect; a
    // client DC would not.
    HDC src = GetWindowDC(w);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A positive height makes the rows run bottom-up, the order a BMP file uses, so the bits can
    // be written out unchanged.
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, width, height, src, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(mem, old);
    // Rows of 24-bit pixels are padded to a multiple of four bytes: a width of 10 gives 30 bytes
    // of colour and a stride of 32.
    const DWORD stride = ((width * 3 + 3) / 4) * 4;
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    // The pixels follow the two headers directly, 14 + 40 = 54 bytes into the file; there is no
    // colour table at 24 bits.
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + stride * height;
    std::string file(reinterpret_cast<const char*>(&fh), sizeof fh);
    file.append(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
    file.append(static_cast<const char*>(bits), stride * height);
    spit(exe_dir() + "\\cfg_dialog_test-" + name + ".bmp", file);
    // The memory behind bits belongs to the DIB, so this has to come after the pixels were copied
    // into file.
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(w, src);
}

// Googletest builds a new object for each case, so every case gets its own Emulator and starts and
// ends with the data-source folders removed. Store, Install and Program are left to the cases,
// which set them up differently.
class CfgDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu_.ready());
        // text() returns an empty string when the texts could not be loaded. Waiting for an empty
        // title would then match any untitled window of the program, so the case stops here.
        ASSERT_FALSE(text(57).empty());
        // These folders lie under the Windows folder, not in a temporary one, so an earlier run
        // that was broken off may have left them behind.
        remove_sources();
    }
    void TearDown() override { remove_sources(); }

    // Keeps pictures of the windows named when the case has failed so far.
    void check_point(std::initializer_list<std::pair<HWND, const char*>> windows)
    {
        // The case name goes into the file name, for example
        // cfg_dialog_test-NoScannerLeavesNothingToAdd-devices.bmp, so cases do not overwrite each
        // other's pictures.
        if (HasFailure())
            for (const auto& [w, name] : windows)
                keep_picture(w, std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name);
    }

    // Uses press(), because the command opens a dialog and click() would wait on it. The result
    // can be null, so callers assert on it before using it.
    HWND open_devices(const Program& p, HWND main)
    {
        press(main, IDC_DEVICES_BUTTON);
        HWND d = wait_window(p.pid(), text(57));
        EXPECT_NE(d, nullptr) << "the devices dialog did not open";
        if (d)
            settle(d);
        return d;
    }

    // Resets the emulator when built and again when destroyed, so that a case calling unplug()
    // does not leave the next one without a scanner.
    Emulator emu_;
};

// Types into an edit field of another process's dialog.
void type_into(HWND dlg, int id, const std::string& text)
{
    // One wide character per byte plus the terminator is always enough, since no byte of the ANSI
    // text yields more than one.
    std::wstring wide(text.size() + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    SendMessageW(GetDlgItem(dlg, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// Waits until the process has shown `count` boxes (the watcher answers
// them) and returns their text numbers.
std::vector<int> wait_boxes(const BoxLog& log, DWORD pid, size_t count, DWORD ms = 20000)
{
    // count is the total since the BoxLog was made, not the number of new boxes: the install case
    // asks for 1, then 2, then 3. On a timeout the shorter list is returned and the caller's
    // comparison fails.
    const DWORD start = GetTickCount();
    std::vector<std::string> b = log.texts_of(pid);
    while (b.size() < count && GetTickCount() - start < ms) {
        Sleep(20);
        b = log.texts_of(pid);
    }
    return numbers(b);
}

// A configured row has three tab-separated columns, the name, host and alias that the devices
// dialog also shows as details. A detected row has only the first two.
const std::string kScannerLine = "MORVANE RQ-07294B\t1\tTrelvik Z4TR";
const std::string kDetectedLine = "MORVANE RQ-07294B\t1";

// One program run goes through the whole cycle, and each step starts from the state the one before
// left, so the blocks cannot be reordered.
TEST_F(CfgDialogs, FirstInteractiveRunThenRemoveCancelAcceptAndAddAgain)
{
    Store store;
    Install in(shipped_table());
    in.add_driver();
    in.add_source();
    // Must be made before the program starts: it notes the log's present size and later reads only
    // what was added after it.
    BoxLog log;
    // Declared last and so destroyed first: when an assertion ends the case early, the program is
    // terminated before its folder and store objects go.
    Program p(in, "");
    ASSERT_TRUE(p.started());

    // the first run loads the tables, configures and opens the main dialog
    HWND main = wait_window(p.pid(), text(1));
    ASSERT_NE(main, nullptr);
    settle(main);
    char cls[64] = "";
    GetClassNameA(main, cls, sizeof cls);
    EXPECT_STREQ(cls, "VLPT_WCC_CONFIG");
    EXPECT_EQ(lines(main, IDC_CONFIGURED_LIST), std::vector<std::string>{kScannerLine});
    EXPECT_EQ(item_text(main, IDC_DEVICES_BUTTON), text(49));
    EXPECT_EQ(item_text(main, IDC_MONITOR_FIELD), "Vellomar Generic Monitor");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main, 2005)));
    EXPECT_TRUE(log.texts_of(p.pid()).empty()) << "an interactive run shows no success box";
    ASSERT_TRUE(exists(source_folder(0)));
    // Kept to show later that Cancel leaves the id file alone and that adding the scanner again
    // gives a different id.
    const DWORD firstId = device_id_file(0);
    check_point({{main, "main"}});

    // Remove, then Cancel: nothing changes
    const auto before = store.snapshot();
    // snapshot() leaves out records it cannot read, so two failed snapshots would compare equal.
    // At least 11 of the 14 records it asks for must be there.
    ASSERT_GT(before.size(), 10u) << "the store cannot be read";
    HWND dev = open_devices(p, main);
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(lines(dev, IDC_DETECTED).empty()) << "the configured scanner is not offered again";
    EXPECT_EQ(lines(dev, IDC_CONFIGURED), std::vector<std::string>{kScannerLine});
    EXPECT_FALSE(enabled(dev, IDC_ADD));
    EXPECT_TRUE(enabled(dev, IDC_REMOVE));
    EXPECT_EQ(item_text(dev, IDC_DETAIL_NAME), "MORVANE RQ-07294B");
    EXPECT_EQ(item_text(dev, IDC_DETAIL_HOST), "1");
    EXPECT_EQ(item_text(dev, IDC_DETAIL_ALIAS), "Trelvik Z4TR");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dev, IDC_ALIAS_EDIT)));
    click(dev, IDC_REMOVE);
    settle(dev);
    // Removing moves the scanner back to the detected list, now without its alias. So far this is
    // only the dialog's own state; the store is compared after Cancel.
    EXPECT_EQ(lines(dev, IDC_DETECTED), std::vector<std::string>{kDetectedLine});
    EXPECT_TRUE(lines(dev, IDC_CONFIGURED).empty());
    EXPECT_TRUE(enabled(dev, IDC_ADD));
    EXPECT_FALSE(enabled(dev, IDC_REMOVE));
    EXPECT_EQ(item_text(dev, IDC_DETAIL_NAME), "");
    check_point({{dev, "remove"}});
    click(dev, IDCANCEL);
    ASSERT_TRUE(wait_gone(dev));
    settle(main);
    // An empty string means no difference; otherwise the ids of changed or missing records are
    // listed, with a plus sign before added ones.
    EXPECT_EQ(changed_records(before, store.snapshot()), "") << "Cancel changed the store";
    EXPECT_EQ(device_id_file(0), firstId);
    EXPECT_EQ(lines(main, IDC_CONFIGURED_LIST), std::vector<std::string>{kScannerLine});

    // Remove, then Accept: the device and its data source go
    dev = open_devices(p, main);
    ASSERT_NE(dev, nullptr);
    click(dev, IDC_REMOVE);
    settle(dev);
    click(dev, IDOK);
    ASSERT_TRUE(wait_gone(dev));
    EXPECT_TRUE(eventually([&] { return lines(main, IDC_CONFIGURED_LIST).empty(); }));
    EXPECT_FALSE(exists(source_folder(0)));
    CFG_DEVICE_TABLE_RECORD table;
    // The record itself must still exist after the removal, with its first row blank. read()
    // clears the structure first, so nothing from an earlier read can remain.
    ASSERT_TRUE(store.read(CFG_DEVICE_TABLE, &table));
    EXPECT_EQ(table.rows[0].deviceName[0], 0);
    CFG_SCANNER_PROFILES_RECORD profiles;
    ASSERT_TRUE(store.read(CFG_SCANNER_PROFILES, &profiles));
    EXPECT_EQ(profiles.entries[0].deviceId, 0u);
    LONG parallel = 0;
    ASSERT_TRUE(store.read(CFG_PARALLEL_SCANNER, &parallel));
    // Reads -1 while no scanner is configured and 0 again once it has been added back, which is
    // checked below.
    EXPECT_EQ(parallel, -1);

    // Add it again and Accept: a new id and a new data source
    dev = open_devices(p, main);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(lines(dev, IDC_DETECTED), std::vector<std::string>{kDetectedLine});
    EXPECT_TRUE(enabled(dev, IDC_ADD));
    EXPECT_FALSE(enabled(dev, IDC_REMOVE));
    click(dev, IDC_ADD);
    settle(dev);
    EXPECT_TRUE(lines(dev, IDC_DETECTED).empty());
    EXPECT_EQ(lines(dev, IDC_CONFIGURED), std::vector<std::string>{kScannerLine});
    EXPECT_FALSE(enabled(dev, IDC_ADD));
    EXPECT_TRUE(enabled(dev, IDC_REMOVE));
    check_point({{dev, "add"}});
    click(dev, IDOK);
    ASSERT_TRUE(wait_gone(dev));
    EXPECT_TRUE(eventually([&] { return lines(main, IDC_CONFIGURED_LIST) == std::vector<std::string>{kScannerLine}; }));
    ASSERT_TRUE(store.read(CFG_DEVICE_TABLE, &table));
    // device_id_file() returns 0 for a missing file or one that is not four bytes long, so without
    // this check two zeros could pass as a match.
    EXPECT_NE(table.rows[0].deviceId, 0u);
    EXPECT_NE(table.rows[0].deviceId, firstId);
    EXPECT_EQ(device_id_file(0), table.rows[0].deviceId);
    ASSERT_TRUE(store.read(CFG_SCANNER_PROFILES, &profiles));
    // The same new id has to stand in the device table, in DEVICE.ID and in the scanner profiles.
    EXPECT_EQ(profiles.entries[0].deviceId, table.rows[0].deviceId);
    ASSERT_TRUE(store.read(CFG_PARALLEL_SCANNER, &parallel));
    EXPECT_EQ(parallel, 0);

    press(main, IDOK);
    // A program that does not end in time yields 0xFFFFFFFF, so a hang fails this check as well.
    EXPECT_EQ(p.wait(), 0u);
    EXPECT_TRUE(log.texts_of(p.pid()).empty());
}

TEST_F(CfgDialogs, NoScannerLeavesNothingToAdd)
{
    Store store;
    Install in(shipped_table());
    in.add_driver();
    in.add_source();
    ASSERT_EQ(numbers(run(in, "AUTO").boxes), std::vector<int>{10});
    // Unplugged only after the AUTO run has configured the scanner, which gives a device that is
    // in the table but no longer detected.
    emu_.unplug();
    Program p(in, "");
    ASSERT_TRUE(p.started());
    HWND main = wait_window(p.pid(), text(1));
    ASSERT_NE(main, nullptr);
    settle(main);
    HWND dev = open_devices(p, main);
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(lines(dev, IDC_DETECTED).empty());
    EXPECT_FALSE(enabled(dev, IDC_ADD));
    EXPECT_EQ(lines(dev, IDC_CONFIGURED), std::vector<std::string>{kScannerLine});
    check_point({{dev, "devices"}});
    const auto before = store.snapshot();
    ASSERT_GT(before.size(), 10u) << "the store cannot be read";
    click(dev, IDCANCEL);
    ASSERT_TRUE(wait_gone(dev));
    settle(main);
    EXPECT_EQ(changed_records(before, store.snapshot()), "");
    press(main, IDOK);
    EXPECT_EQ(p.wait(), 0u);
}

TEST_F(CfgDialogs, SecondCopyIsTurnedAway)
{
    Store store;
    Install in(shipped_table());
    in.add_driver();
    in.add_source();
    ASSERT_EQ(numbers(run(in, "AUTO").boxes), std::vector<int>{10});
    Program first(in, "");
    ASSERT_TRUE(first.started());
    HWND main = wait_window(first.pid(), text(1));
    ASSERT_NE(main, nullptr);
    // Runs to its end while the first copy stays open. Boxes are picked out by process id, so only
    // the second copy's are counted.
    const Outcome second = run(in, "");
    EXPECT_EQ(numbers(second.boxes), std::vector<int>{12});
    EXPECT_NE(second.exitCode, 0u);
    EXPECT_TRUE(IsWindow(main));
    press(main, IDOK);
    EXPECT_EQ(first.wait(), 0u);
}

// A driver or data source missing from the program's folder is asked for;
// only a driver (*.drv) or MORVZ4TR.DS is copied there.
TEST_F(CfgDialogs, InstallFromDiskCopiesOnlyDriversAndTheDataSource)
{
    Store store;
    // Neither add_driver() nor add_source() is called, so both files are missing and the program
    // asks for them one after the other.
    Install in(shipped_table());
    vlstest::TempDir disk;
    spit(disk.file("VLS_Z4TR.DRV"), "driver from the disk\n");
    spit(disk.file("MORVZ4TR.DS"), "data source from the disk\n");
    spit(disk.file("readme.txt"), "not a driver\n");
    BoxLog log;
    Program p(in, "");
    ASSERT_TRUE(p.started());

    HWND dlg = wait_window(p.pid(), text(53));
    ASSERT_NE(dlg, nullptr) << "no install dialog for the missing driver";
    settle(dlg);
    EXPECT_EQ(item_text(dlg, IDC_INSTALL_PATH), "A:\\VLS_Z4TR.DRV");
    EXPECT_EQ(item_text(dlg, IDC_INSTALL_HINT), text(54));
    type_into(dlg, IDC_INSTALL_PATH, disk.file("missing.drv"));
    click(dlg, IDOK);
    EXPECT_EQ(wait_boxes(log, p.pid(), 1), std::vector<int>{21});
    type_into(dlg, IDC_INSTALL_PATH, disk.file("readme.txt"));
    click(dlg, IDOK);
    // A path that does not exist gives text 21, while an existing file of the wrong kind gives 73.
    EXPECT_EQ(wait_boxes(log, p.pid(), 2), (std::vector<int>{21, 73}));
    settle(dlg);
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_FALSE(exists(in.file("readme.txt")));
    check_point({{dlg, "driver"}});
    type_into(dlg, IDC_INSTALL_PATH, disk.file("VLS_Z4TR.DRV"));
    click(dlg, IDOK);
    // The next install dialog has the same title, so wait_window() could return this one again if
    // it were still on screen.
    ASSERT_TRUE(wait_gone(dlg));
    EXPECT_EQ(slurp(in.file("VLS_Z4TR.DRV")), "driver from the disk\n");

    // then the data source, which is not there either
    dlg = wait_window(p.pid(), text(53));
    ASSERT_NE(dlg, nullptr) << "no install dialog for the data source";
    settle(dlg);
    EXPECT_EQ(item_text(dlg, IDC_INSTALL_PATH), "A:\\MORVZ4TR.DS");
    EXPECT_EQ(item_text(dlg, IDC_INSTALL_HINT), text(2));
    // The driver that was accepted a moment ago is refused here, because this dialog is asking for
    // the data source.
    type_into(dlg, IDC_INSTALL_PATH, disk.file("VLS_Z4TR.DRV"));
    click(dlg, IDOK);
    EXPECT_EQ(wait_boxes(log, p.pid(), 3), (std::vector<int>{21, 73, 73}));
    type_into(dlg, IDC_INSTALL_PATH, disk.file("MORVZ4TR.DS"));
    click(dlg, IDOK);
    ASSERT_TRUE(wait_gone(dlg));

    HWND main = wait_window(p.pid(), text(1));
    ASSERT_NE(main, nullptr);
    settle(main);
    EXPECT_EQ(lines(main, IDC_CONFIGURED_LIST), std::vector<std::string>{kScannerLine});
    EXPECT_EQ(slurp(source_folder(0) + "\\MORVZ4TR.DS"), "data source from the disk\n");
    CFG_DEVICE_TABLE_RECORD table;
    ASSERT_TRUE(store.read(CFG_DEVICE_TABLE, &table));
    EXPECT_EQ(device_id_file(0), table.rows[0].deviceId);
    press(main, IDOK);
    EXPECT_EQ(p.wait(), 0u);
    EXPECT_EQ(log.texts_of(p.pid()).size(), 3u);
}

TEST_F(CfgDialogs, CancelledDriverInstallEndsTheFirstRun)
{
    Store store;
    Install in(shipped_table());
    in.add_source();
    BoxLog log;
    Program p(in, "");
    ASSERT_TRUE(p.started());
    HWND dlg = wait_window(p.pid(), text(53));
    ASSERT_NE(dlg, nullptr);
    click(dlg, IDCANCEL);
    EXPECT_EQ(p.wait(), 1u);
    EXPECT_EQ(numbers(log.texts_of(p.pid())), std::vector<int>{9});
    BYTE configured = 0;
    ASSERT_TRUE(store.read(CFG_CONFIGURED, &configured));
    EXPECT_EQ(configured, 1) << "the tables were loaded";
    CFG_DEVICE_TABLE_RECORD table;
    // The tables are loaded before the driver is asked for, so the configured flag is already 1
    // while no device table has been written.
    EXPECT_FALSE(store.read(CFG_DEVICE_TABLE, &table));
    EXPECT_FALSE(exists(source_folder(0)));
}

// Accept asks for a missing data source first; cancelling it keeps the
// devices dialog open and the store as it was.
TEST_F(CfgDialogs, AcceptWithoutDataSourceKeepsTheDialogOpen)
{
    Store store;
    Install in(shipped_table());
    in.add_driver();
    // The AUTO run succeeds without a data source, which leaves a configured device whose source
    // file is still missing when Accept needs it.
    ASSERT_EQ(numbers(run(in, "AUTO").boxes), std::vector<int>{10});
    const auto before = store.snapshot();
    ASSERT_GT(before.size(), 10u) << "the store cannot be read";
    Program p(in, "");
    ASSERT_TRUE(p.started());
    HWND main = wait_window(p.pid(), text(1));
    ASSERT_NE(main, nullptr);
    settle(main);
    HWND dev = open_devices(p, main);
    ASSERT_NE(dev, nullptr);
    click(dev, IDC_REMOVE);
    settle(dev);
    // Accept opens the install dialog inside its handler, so the command is posted; click() would
    // wait for a dialog that nobody has closed yet.
    press(dev, IDOK);
    HWND install = wait_window(p.pid(), text(53));
    ASSERT_NE(install, nullptr);
    click(install, IDCANCEL);
    ASSERT_TRUE(wait_gone(install));
    settle(dev);
    EXPECT_TRUE(IsWindowVisible(dev));
    EXPECT_EQ(changed_records(before, store.snapshot()), "");
    check_point({{dev, "devices"}});
    click(dev, IDCANCEL);
    ASSERT_TRUE(wait_gone(dev));
    press(main, IDOK);
    EXPECT_EQ(p.wait(), 0u);
}

TEST_F(CfgDialogs, MonitorProfileChosenByDescription)
{
    Store store;
    Install in(shipped_table());
    in.add_driver();
    in.add_source();
    ASSERT_EQ(numbers(run(in, "AUTO").boxes), std::vector<int>{10});
    CFG_MONITOR_PROFILE_RECORD generic;
    ASSERT_TRUE(store.read(CFG_MONITOR_PROFILE, &generic));
    Program p(in, "");
    ASSERT_TRUE(p.started());
    HWND main = wait_window(p.pid(), text(1));
    ASSERT_NE(main, nullptr);
    settle(main);
    // the monitor is the system's matter from Windows NT 4 on
    EXPECT_FALSE(enabled(main, IDC_MONITOR_BUTTON));
    // The button is disabled, but the posted command still reaches the dialog procedure and opens
    // the monitor list.
    press(main, IDC_MONITOR_BUTTON);
    HWND mon = wait_window(p.pid(), text(51));
    ASSERT_NE(mon, nullptr);
    settle(mon);
    const std::vector<std::string> all = lines(mon, IDC_MONITOR_LIST);
    EXPECT_NE(std::find(all.begin(), all.end(), "Vellomar Generic Monitor"), all.end());
    const auto wide = std::find(all.begin(), all.end(), "Vellomar Wide Gamut Monitor");
    ASSERT_NE(wide, all.end());
    const LRESULT sel = SendDlgItemMessageA(mon, IDC_MONITOR_LIST, LB_GETCURSEL, 0, 0);
    ASSERT_GE(sel, 0);
    EXPECT_EQ(all[static_cast<size_t>(sel)], "Vellomar Generic Monitor");
    // LB_SETCURSEL sends the dialog no selection notice, so the case relies on the choice being
    // read when OK is pressed.
    SendDlgItemMessageA(mon, IDC_MONITOR_LIST, LB_SETCURSEL, static_cast<WPARAM>(wide - all.begin()), 0);
    check_point({{mon, "monitor"}});
    click(mon, IDOK);
    ASSERT_TRUE(wait_gone(mon));
    EXPECT_TRUE(eventually([&] { return item_text(main, IDC_MONITOR_FIELD) == "Vellomar Wide Gamut Monitor"; }))
        << item_text(main, IDC_MONITOR_FIELD);
    CFG_MONITOR_PROFILE_RECORD chosen;
    ASSERT_TRUE(store.read(CFG_MONITOR_PROFILE, &chosen));
    EXPECT_EQ(CFG_STR(chosen.description), "Vellomar Wide Gamut Monitor");
    // The description could change while the profile data stayed the same, so four bytes of the
    // data are compared with the generic record too.
    EXPECT_NE(std::memcmp(chosen.profileInfo + 52, generic.profileInfo + 52, 4), 0);
    press(main, IDOK);
    EXPECT_EQ(p.wait(), 0u);
}

// The scanning program or the copier holds the registration: the
// configuration program says so and does nothing.
TEST_F(CfgDialogs, ScannerHeldByTheCopier)
{
    Store store;
    Install in(shipped_table());
    in.add_driver();
    in.add_source();
    HANDLE held = CreateMutexA(nullptr, TRUE, "VellomarInstance");
    ASSERT_NE(held, nullptr);
    // CreateMutexA also succeeds when the mutex already exists, and only the last error tells. In
    // that case another process would be involved and the result would mean nothing.
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VLPT_WCC_COPIER";
    RegisterClassA(&wc);
    HWND copier = CreateWindowA("VLPT_WCC_COPIER", "Copier", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
    EXPECT_NE(copier, nullptr);
    const Outcome o = run(in, "AUTO");
    DestroyWindow(copier);
    // A class can be unregistered only after its windows are destroyed, hence the order.
    UnregisterClassA("VLPT_WCC_COPIER", wc.hInstance);
    CloseHandle(held);
    EXPECT_NE(o.exitCode, 0u);
    EXPECT_EQ(numbers(o.boxes), std::vector<int>{31});
    BYTE configured = 0;
    // No configured flag in the store shows that the program stopped before loading its tables;
    // compare the cancelled install, where the flag is set.
    EXPECT_FALSE(store.read(CFG_CONFIGURED, &configured));
    EXPECT_FALSE(exists(source_folder(0)));
}

// Without a printer the print setup fails; nothing is stored.
TEST_F(CfgDialogs, PrinterSetupWithoutPrinterStoresNothing)
{
    // only a system without printers shows this path; the rig's PDF printer
    // makes the default one
    char device[256] = "";
    // The return value is the number of characters copied, so 0 means that no default printer is
    // set.
    if (GetProfileStringA("windows", "device", "", device, sizeof device) > 0)
        GTEST_SKIP() << "the system has a default printer: " << device;
    Store store;
    Install in(shipped_table());
    in.add_driver();
    in.add_source();
    ASSERT_EQ(numbers(run(in, "AUTO").boxes), std::vector<int>{10});
    BoxLog log;
    Program p(in, "");
    ASSERT_TRUE(p.started());
    HWND main = wait_window(p.pid(), text(1));
    ASSERT_NE(main, nullptr);
    settle(main);
    const auto before = store.snapshot();
    ASSERT_GT(before.size(), 10u);
    for (int button : {IDC_PRINTER_BUTTON, IDC_COPIER_BUTTON, IDC_FAX_BUTTON}) {
        SCOPED_TRACE(button);
        // Boxes of every caption are counted here, because the system's print dialog does not use
        // the program's. The check after the loop counts only the program's own and expects none.
        const size_t shown = log.texts_of(p.pid(), true).size();
        click(main, button);
        EXPECT_EQ(log.texts_of(p.pid(), true).size(), shown + 1) << "the system's print dialog said nothing";
        EXPECT_EQ(item_text(main, IDC_PRINTER_NAME), "");
    }
    EXPECT_EQ(changed_records(before, store.snapshot()), "");
    EXPECT_TRUE(log.texts_of(p.pid()).empty());
    press(main, IDOK);
    EXPECT_EQ(p.wait(), 0u);
}

} // namespace
