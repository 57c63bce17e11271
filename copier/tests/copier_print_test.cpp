// Copy jobs to the rig's PDF printer: what reaches the PDF is checked on the
// host afterwards (check_pdfs.py reads copier_pdfs.txt); here the job's
// course in the window, the files that appear and the copier's records.
#include "copier_fixture.h"

using namespace cpytest;

namespace {

std::string page_of(const char* what, int width, int height)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %d %d", what, width, height);
    return buf;
}

} // namespace

// Grey at 100 %: one page, the scripted page's pixels at the printable area's corner.
TEST_F(Copier, GreyCopyAtFullSizeGivesThePage)
{
    ASSERT_NO_FATAL_FAILURE(start());
    vlstest::ui::click(item(IDC_CPY_MODE_GRAY));
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return checked(IDC_CPY_MODE_GRAY); }));
    const auto before = pdfs_in(pdf_dir());
    ASSERT_TRUE(copy_and_wait());
    EXPECT_TRUE(IsWindowVisible(item(IDC_CPY_STATUS_PRESS)));
    const auto got = new_pdfs(before, 1);
    ASSERT_EQ(got.size(), 1u);
    expect_pdf(got[0], "pages 1 " + page_of("pattern", 400, 300));
    EXPECT_EQ(stop().exitCode, 0u);
}

// 50 %: scanned at half the printer's resolution, printed half as wide.
TEST_F(Copier, HalfZoomGivesHalfTheWidth)
{
    ASSERT_NO_FATAL_FAILURE(start());
    vlstest::ui::click(item(IDC_CPY_MODE_GRAY));
    SendMessageA(item(IDC_CPY_ZOOM), SPM_SETVALUE, 50, 0);
    const auto before = pdfs_in(pdf_dir());
    ASSERT_TRUE(copy_and_wait());
    const auto got = new_pdfs(before, 1);
    ASSERT_EQ(got.size(), 1u);
    expect_pdf(got[0], "pages 1 " + page_of("size", 200, 150));
}

// Three sheets in the feeder: one document of three pages.
TEST_F(Copier, SheetsInTheFeederGiveOnePageEach)
{
    // feeder present, second status byte set and a sheet behind for the first two asks
    const std::vector<unsigned char> ready = {1, 1, 0, 1, 0};
    drv_.answer(SSD_GET_FEEDER_STATUS, 0, {vlstest::BlockPatch{0x0E, ready}}, 1)
        .answer(SSD_GET_FEEDER_STATUS, 0, {vlstest::BlockPatch{0x0E, ready}}, 2);
    ASSERT_NO_FATAL_FAILURE(start());
    vlstest::ui::click(item(IDC_CPY_MODE_GRAY));
    const auto before = pdfs_in(pdf_dir());
    ASSERT_TRUE(copy_and_wait(90000));
    const auto got = new_pdfs(before, 1);
    ASSERT_EQ(got.size(), 1u);
    expect_pdf(got[0], "pages 3 " + page_of("pattern", 400, 300));
    // three acquisitions, one job end
    int starts = 0, ends = 0;
    for (DWORD c : drv_.codes()) {
        starts += c == SSD_START;
        ends += c == SSD_END_JOB;
    }
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(ends, 1);
}

// Stop during the first page: the document is aborted, nothing printed, the
// copier usable again.
TEST_F(Copier, StopDuringThePageAbortsTheDocument)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto before = pdfs_in(pdf_dir());
    vlstest::ui::click(item(IDC_CPY_COPY));
    vlstest::ui::click(item(IDC_CPY_STOP));
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return IsWindowVisible(item(IDC_CPY_GAUGE)); }, 10000));
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return !IsWindowVisible(item(IDC_CPY_GAUGE)); }, 60000));
    EXPECT_TRUE(IsWindowEnabled(item(IDC_CPY_COPY)));
    EXPECT_TRUE(new_pdfs(before, 1, 8000).empty());
    // the cancel is reported once
    const auto boxes = vlstest::boxes_of(child_->pid(), 5000);
    EXPECT_EQ(boxes.size(), 1u);
    // and the next copy prints
    const auto again = pdfs_in(pdf_dir());
    ASSERT_TRUE(copy_and_wait());
    EXPECT_EQ(new_pdfs(again, 1).size(), 1u);
}

// Two copies go to the printer in the device mode, which the copier keeps.
TEST_F(Copier, CopiesGoIntoTheDeviceMode)
{
    ASSERT_NO_FATAL_FAILURE(start());
    HWND copies = item(IDC_CPY_COPIES);
    SendMessageA(copies, EM_SETSEL, 0, -1);
    vlstest::ui::click(item(IDC_CPY_KEY0 + 2));
    ASSERT_TRUE(vlstest::ui::wait_for([&] { return vlstest::ui::text_of(copies) == "2"; }, 5000));
    const auto before = pdfs_in(pdf_dir());
    ASSERT_TRUE(copy_and_wait());
    EXPECT_EQ(new_pdfs(before, 1).size(), 1u);
    EXPECT_EQ(stop().exitCode, 0u);
    CFG_PRINTER_RECORD printer{};
    ASSERT_TRUE(read_record(CFG_COPIER_PRINTER, &printer));
    const auto* dm = reinterpret_cast<const DEVMODEA*>(printer.devMode);
    EXPECT_EQ(dm->dmCopies, 2);
    EXPECT_TRUE(dm->dmFields & DM_COPIES);
    EXPECT_STREQ(printer.deviceName, kPrinter);
}

// A scanner fault during the page ends the job with one clear message; the
// copier stays usable.
TEST_F(Copier, ScannerFaultEndsTheJob)
{
    drv_.refuse(SSD_READ, (DWORD{SSD_ERR_LINE_BUFFER} << 16) | (SSD_FID_READ << 4), {}, 2);
    ASSERT_NO_FATAL_FAILURE(start());
    const auto before = pdfs_in(pdf_dir());
    ASSERT_TRUE(copy_and_wait());
    const auto boxes = vlstest::boxes_of(child_->pid(), 5000);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(IsWindowEnabled(item(IDC_CPY_COPY)));
    EXPECT_TRUE(IsWindow(window_));
    new_pdfs(before, 1, 5000); // a started page may still be printed; nothing is left open
}
