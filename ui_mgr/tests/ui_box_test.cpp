// The interface's error box and its own text table, the wait for a sheet,
// the status poll, the delete list, window centring and the display palette.
#include "ui_fixture.h"

#include <thread>

#include "ui_driver.h"

namespace {

using uitest::Ui;

// ---- the table ----

struct CodeCase {
    // The upper 16 bits of an error word. The box cases below carry the same code with the lower
    // half filled in, so 0x0C38 here is 0x0C380010 there.
    DWORD code;
    DWORD text; // 0: the driver's text
};

class Table : public Ui, public ::testing::WithParamInterface<CodeCase> {};

// Checks the mapping alone: no session is opened and no box is raised, so a failure here points at
// the table and not at the display.
TEST_P(Table, TextOfTheCode) { EXPECT_EQ(h_->errorTextNumber(GetParam().code), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Codes, Table,
    ::testing::Values(
        // the interface's own rows
        CodeCase{0x0C38, 514}, CodeCase{0x0C3A, 520}, CodeCase{0x1429, 519}, CodeCase{0x801F, 529},
        CodeCase{0x8021, 530},
        // rows the interface leaves to the driver
        CodeCase{0x1801, 0}, CodeCase{0x1805, 0}, CodeCase{0x2C01, 0}, CodeCase{0x2C12, 0}, CodeCase{0x2C23, 0},
        // rows shared with the error box of the utilities
        CodeCase{0x0C01, 383}, CodeCase{0x0C3C, 553}, CodeCase{0x1401, 314}, CodeCase{0x1806, 0},
        CodeCase{0x2801, 457}, CodeCase{0x8022, 381}, CodeCase{0x8023, 382}, CodeCase{0x0C39, 0}));

// ---- the box ----

// The watcher writes a box's line breaks as blanks.
std::string logged(const std::string& message, const std::string& label, OSU_ERROR_WORD error)
{
    // The width of 8 counts the "0x" prefix, so 0x0C380010 comes out as "0xc380010", lower case
    // and without its leading zero. The comparison is on exact text, so this format has to match
    // the box's own.
    char word[16];
    std::snprintf(word, sizeof word, "%#08lx", static_cast<unsigned long>(error));
    return message + "  " + label + " " + word;
}

struct BoxCase {
    const char* what;
    // True opens a session, without a persistent scanner, before the error is raised. The same
    // code can give another text depending on this.
    bool session;
    OSU_ERROR_WORD error;
    DWORD text;
};

// GoogleTest finds this by argument-dependent lookup and names a failed case by its description
// instead of dumping its bytes.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.what; }

class Box : public Ui, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(Box, ShowsTheTextAndTheWord)
{
    const BoxCase& c = GetParam();
    if (c.session) {
        // The record is written with the size of the argument's type, hence the explicit LONG.
        // With -1 instead of a row number there is no driver to ask, which is why the 0x1801 case
        // falls back to text 258.
        write(CFG_PARALLEL_SCANNER, LONG{-1});
        ASSERT_TRUE(h_->openSession());
    }
    // Counted before the error is raised, since boxes_since skips that many entries to leave just
    // the new ones.
    const size_t before = boxes_now();
    EXPECT_EQ(h_->onError(c.error), IDOK);
    const auto boxes = boxes_since(before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, text(257));
    EXPECT_EQ(boxes[0].text, logged(text(c.text), text(44), c.error));
}

INSTANTIATE_TEST_SUITE_P(
    Words, Box,
    ::testing::Values(BoxCase{"0x0C38 from the interface's own row", true, 0x0C380010, 514},
                      BoxCase{"0x0C38 without a function id before the session", false, 0x0C380000, 514},
                      BoxCase{"0x0C38 with a function id before the session", false, 0x0C380010, 514},
                      BoxCase{"an unlisted code with a function id before the session: the driver's", false,
                              0x0C390010, 382},
                      BoxCase{"an unlisted code without a function id before the session", false, 0x0C390000, 258},
                      BoxCase{"a code the table leaves out, no driver", true, 0x18010000, 258},
                      BoxCase{"shared row", true, 0x14010010, 314}));

TEST_F(Ui, DriverOwnedErrorShowsTheDriversText)
{
    // The device table and the row number must be in the store before readRecords, and the session
    // opened after it, for row 0 to become the persistent device.
    write_scanners(1);
    write(CFG_PARALLEL_SCANNER, LONG{0});
    h_->readRecords();
    ASSERT_TRUE(h_->openSession());
    ASSERT_NE(ui().persistentDevice, 0u);
    // Shifts bind tighter than the bitwise or: the code lands in the upper 16 bits and the
    // function id from bit 4 up.
    const OSU_ERROR_WORD e = OSU_MAKE_CODE(OSU_MODULE_DEVICE, 0x22) << 16 | SSD_FID_DEVICE << 4;
    const size_t before = boxes_now();
    h_->onError(e);
    const auto boxes = boxes_since(before);
    ASSERT_EQ(boxes.size(), 1u);
    char driver[64];
    std::snprintf(driver, sizeof driver, "Test driver error %08lX", static_cast<unsigned long>(e));
    EXPECT_EQ(boxes[0].text, logged(driver, text(44), e));
}

TEST_F(Ui, FormattedBoxIsCutToItsBuffer)
{
    const std::string longText(2000, 'x');
    const size_t before = boxes_now();
    EXPECT_EQ(h_->messageBox("%s", longText.c_str()), 1);
    const auto boxes = boxes_since(before);
    ASSERT_EQ(boxes.size(), 1u);
    // 511 characters plus the terminating null make a 512-byte buffer; the other 1489 are dropped.
    EXPECT_EQ(boxes[0].text, std::string(511, 'x'));
    EXPECT_EQ(boxes[0].caption, text(75));
}

// ---- waiting for a sheet ----

class Wait : public Ui {
protected:
    // the persistent scanner as the source, answering every paper status
    // with `status`
    void open_with_status(DWORD status)
    {
        // Scripted before the session opens, so the status is already in place for the first
        // command sent.
        drv_.answer(SSD_COMMAND, 0, {vlstest::patch_of(0x16, status)});
        write_scanners(1);
        write(CFG_PARALLEL_SCANNER, LONG{0});
        h_->readRecords();
        ASSERT_TRUE(h_->openSession());
        ASSERT_NE(ui().persistentDevice, 0u);
        ui().device = ui().persistentDevice;
    }
};

TEST_F(Wait, SheetThatNeverReachesPositionGivesOneBoxAndTwo)
{
    open_with_status(UI_PAPER_INSERTED);
    const size_t before = boxes_now();
    const DWORD start = GetTickCount();
    // A timeout and a cancel both return 2; only the box tells them apart. The sheet is reported
    // as inserted but not in position, so the wait has to last its full three seconds.
    EXPECT_EQ(h_->waitForDevice(ui().instance, nullptr, 241), 2);
    EXPECT_GE(GetTickCount() - start, 3000u);
    const auto boxes = boxes_since(before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("0x10040800"), std::string::npos) << boxes[0].text;
    // #32770 is the window class of standard dialogs and of message boxes, so an empty list means
    // neither is left open.
    EXPECT_TRUE(vlstest::ui::windows_of("#32770", GetCurrentProcessId()).empty()) << "the dialog is gone";
}

TEST_F(Wait, SheetInPositionGivesOne)
{
    open_with_status(UI_PAPER_INSERTED | UI_PAPER_IN_POSITION);
    const size_t before = boxes_now();
    EXPECT_EQ(h_->waitForDevice(ui().instance, nullptr, 241), 1);
    // When no box is expected the whole waiting time is used up, so 300 ms replaces the default of
    // 2000.
    EXPECT_TRUE(boxes_since(before, 300).empty());
}

// a sheet already drawn in when the wait starts, never seen at the sensor
TEST_F(Wait, SheetAlreadyInPositionGivesOne)
{
    open_with_status(UI_PAPER_IN_POSITION);
    const size_t before = boxes_now();
    EXPECT_EQ(h_->waitForDevice(ui().instance, nullptr, 241), 1);
    EXPECT_TRUE(boxes_since(before, 300).empty());
}

TEST_F(Wait, CancelGivesTwoWithoutABox)
{
    open_with_status(0);
    const size_t before = boxes_now();
    HWND parent = CreateWindowA("STATIC", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                nullptr);
    // waitForDevice blocks this thread until the dialog closes, so Cancel has to come from another
    // one. It looks for the dialog for up to five seconds.
    std::thread press([] {
        HWND d = vlstest::ui::find_dialog(GetCurrentProcessId(), 5000);
        if (d)
            vlstest::ui::post_command(d, IDCANCEL);
    });
    EXPECT_EQ(h_->waitForDevice(ui().instance, parent, 241), 2);
    press.join();
    EXPECT_TRUE(IsWindowEnabled(parent)) << "the owner is enabled again";
    DestroyWindow(parent);
    EXPECT_TRUE(boxes_since(before, 300).empty());
}

TEST_F(Wait, StatusPollWithoutTimeAsksOnce)
{
    open_with_status(UI_PAPER_INSERTED);
    // Drops the messages from opening the session, so the count below covers the poll alone.
    drv_.clear_log();
    // Neither 0 nor 1, so the check for 0 proves that the poll wrote the byte.
    BYTE inPosition = 0xEE;
    EXPECT_EQ(h_->pollDeviceStatus(0, &inPosition), 0u);
    EXPECT_EQ(inPosition, 0);
    EXPECT_EQ(count_of(SSD_COMMAND), 1u);
}

TEST_F(Wait, StatusPollStopsAtThePosition)
{
    open_with_status(UI_PAPER_IN_POSITION);
    BYTE inPosition = 0;
    EXPECT_EQ(h_->pollDeviceStatus(3000, &inPosition), 0u);
    EXPECT_EQ(inPosition, 1);
}

// ---- the delete list ----

TEST_F(Ui, SixtyFifthListedObjectIsRefusedWithOneBox)
{
    // Starts from an empty list, so that the 64 brushes fill it exactly.
    h_->deleteListedObjects();
    for (int i = 0; i < 64; ++i)
        h_->addToDeleteList(CreateSolidBrush(RGB(i, 0, 0)));
    EXPECT_EQ(h_->deleteListCount(), 64u);
    const size_t before = boxes_now();
    HBRUSH extra = CreateSolidBrush(RGB(1, 2, 3));
    h_->addToDeleteList(extra);
    const auto boxes = boxes_since(before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "max delete obj");
    EXPECT_EQ(boxes[0].caption, "error.");
    EXPECT_EQ(h_->deleteListCount(), 64u);
    h_->deleteListedObjects();
    EXPECT_EQ(h_->deleteListCount(), 0u);
    // DeleteObject succeeds only on a live handle, so emptying the list did not delete this brush.
    EXPECT_TRUE(DeleteObject(extra)) << "the refused object was left to its owner";
}

// ---- centring ----

TEST_F(Ui, CentredOrigin)
{
    struct Case {
        RECT window, reference;
        POINT expect;
    };
    const RECT screen{0, 0, 1024, 768};
    // Plain centring gives (1024 - 100) / 2 = 462 and (768 - 50) / 2 = 359. The second case would
    // land at (-150, -75) and is moved to 0, 0; the third at (1050, 745) and is moved back to 1024
    // - 100 = 924 and 768 - 50 = 718. A window wider than the screen keeps its right edge on it:
    // 1024 - 1200 = -176.
    for (const Case& c : {Case{{0, 0, 100, 50}, screen, {462, 359}}, Case{{0, 0, 100, 50}, {-200, -100, 0, 0}, {0, 0}},
                          Case{{0, 0, 100, 50}, {1000, 740, 1200, 800}, {924, 718}},
                          Case{{0, 0, 1200, 50}, screen, {-176, 359}}}) {
        const POINT p = h_->centeredOrigin(c.window, c.reference, 1024, 768);
        EXPECT_EQ(p.x, c.expect.x);
        EXPECT_EQ(p.y, c.expect.y);
    }
}

// ---- the display palette ----

TEST_F(Ui, PaletteFromBitmap111)
{
    EXPECT_NE(h_->loadBitmapRes(IDB_PREVIEW_FRAME), nullptr) << "instance " << ui().instance;
    ASSERT_TRUE(h_->createStartupPalette());
    HPALETTE p = h_->displayPalette();
    ASSERT_NE(p, nullptr);
    PALETTEENTRY e[256] = {};
    ASSERT_EQ(GetPaletteEntries(p, 0, 256, e), 256u);
    // The or is 0 only if all three parts are 0; the and in the next check is 255 only if all
    // three are 255.
    EXPECT_EQ(e[0].peRed | e[0].peGreen | e[0].peBlue, 0) << "entry 0 is the bitmap's black";
    EXPECT_EQ(e[255].peRed & e[255].peGreen & e[255].peBlue, 255);
    for (int i = 0; i < 256; ++i) {
        // Windows keeps ten static colours at each end of a 256-colour palette. The 236 entries
        // between are marked PC_RESERVED, which lets them be animated.
        const BYTE flags = (i >= 10 && i <= 245) ? PC_RESERVED : 0;
        EXPECT_EQ(e[i].peFlags, flags) << "entry " << i;
    }
    EXPECT_NE(h_->loadBitmapRes(IDB_PREVIEW_FRAME), nullptr);
    EXPECT_EQ(h_->loadBitmapRes(9999), nullptr);
    h_->releasePalette();
    DeleteObject(p);
}

} // namespace
