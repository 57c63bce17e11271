// The device handle and the system-wide table: one open scanner in the
// system, failed opens that leave the table free, the registry's port
// name, close, reset, the calibration file and its upload.
#include "plw_emu.h"

#include <fstream>

namespace {

using namespace plwtest;
using vlstest::run_child;

// Exercises opening, closing, resetting and calibrating the device against the emulated scanner.
// Cases start from the Scanner fixture's fresh emulator, set options or arm faults where needed,
// then call the library and check its results, often together with the emulator's command log.
// Since one open scanner is allowed in the whole system, many cases follow a failed open with
// another one, here or in plw_child.exe, to show that the table was left free. open_ok clears the
// log after opening, so cases that must see the open's own commands call open instead.
class Device : public Scanner {};

TEST_F(Device, SecondProcessIsRefusedWhileOneIsOpen)
{
    open_ok();
    const auto busy = run_child("plw_child.exe", "open");
    EXPECT_EQ(busy.exitCode, PL_ERR_BUSY) << busy.out;
    EXPECT_TRUE(emu.commands().empty()) << "a refused open never touches the port";
    close_ok();
    const auto later = run_child("plw_child.exe", "open");
    EXPECT_EQ(later.exitCode, 0u) << later.out;
}

TEST_F(Device, OpenHeldByAnotherProcessIsRefusedHere)
{
    const std::string flag = tray.file("held.flag");
    vlstest::Child child("plw_child.exe", "hold \"" + flag + "\"");
    // The child creates the flag file only once its open has succeeded; this waits for it up to
    // 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && GetFileAttributesA(flag.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
    ASSERT_NE(GetFileAttributesA(flag.c_str()), INVALID_FILE_ATTRIBUTES) << "child did not open";
    EXPECT_EQ(open(), PL_ERR_BUSY);
    EXPECT_EQ(dev, nullptr);
    // Removing the flag is the signal for the child to close the scanner and exit.
    DeleteFileA(flag.c_str());
    const auto r = child.finish();
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(open(), PL_OK);
}

struct FailedOpen {
    const char* what;
    BYTE opcode, sub;
    PL_RESULT result;
};

class FailedOpens : public Device, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(FailedOpens, LeaveTheTableFreeAndNoCurrentHandle)
{
    const FailedOpen c = GetParam();
    // Sense 02 04 03 becomes key 2, code 0x0403, which the transport maps to PL_ERR_NOT_READY. The
    // fault has a count of 1, so the later opens run without clear_faults.
    ASSERT_TRUE(emu.refuse(c.opcode, c.sub, 0x02, 0x04, 0x03));
    EXPECT_EQ(open(), c.result) << c.what;
    EXPECT_EQ(dev, nullptr);
    // The child is another process, so its success shows that the entry is gone from the
    // system-wide table and not just from this process.
    const auto other = run_child("plw_child.exe", "open");
    EXPECT_EQ(other.exitCode, 0u) << other.out;
    EXPECT_EQ(open(), PL_OK);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedOpens,
                         ::testing::Values(FailedOpen{"inquiry", 0xFE, 0x20, PL_ERR_NOT_READY},
                                           FailedOpen{"status", 0xF3, 0x20, PL_ERR_NOT_READY}));

TEST_F(Device, GuardAbandonedByADeadProcessIsTakenOver)
{
    // a named object lives as long as a handle to it: keep one meanwhile
    HANDLE keep = CreateMutexA(nullptr, FALSE, PL_TABLE_MUTEX_NAME);
    ASSERT_NE(keep, nullptr);
    // The child exits while owning the mutex, so Windows hands it to the next waiter as
    // WAIT_ABANDONED; the open must take that as ownership.
    const auto r = run_child("plw_child.exe", "abandon");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(open(), PL_OK);
    close_ok();
    EXPECT_EQ(open(), PL_OK) << "the guard was released again";
    CloseHandle(keep);
}

TEST_F(Device, LostLinkDuringOpenFailsAndTheNextOpenWorks)
{
    ASSERT_TRUE(emu.fault(VLXEMU_FAULT_LOST, 0xF3, 0x20));
    EXPECT_EQ(open(), PL_ERR_COMM);
    EXPECT_EQ(dev, nullptr);
    emu.clear_faults();
    EXPECT_EQ(open(), PL_OK);
}

TEST_F(Device, PortNameComesFromTheRegistry)
{
    emu.option(VLXEMU_OPT_SCANNER_PORT, 2);
    // open() still passes "LPT1:", so the LPT2: results below show that the registry value wins
    // over the argument.
    vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, "LPT2:");
    ASSERT_EQ(open(), PL_OK);
    EXPECT_STREQ(dev->portName, "LPT2:");
    EXPECT_EQ(dev->portIndex, 2u);
    EXPECT_EQ(dev->ioBase, emu.option(VLXEMU_OPT_BASE2));
}

struct BadPort {
    const char* value;
    PL_RESULT result;
};

class BadPorts : public Device, public ::testing::WithParamInterface<BadPort> {};

TEST_P(BadPorts, AreRefusedAndLeaveTheTableFree)
{
    vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, GetParam().value);
    EXPECT_EQ(open(), GetParam().result);
    EXPECT_EQ(dev, nullptr);
    // The good name is put back so that a failure of the second open points to something the
    // refused one left behind.
    vlstest::set_user_string(PL_PORT_KEY, PL_PORT_VALUE, "LPT1:");
    EXPECT_EQ(open(), PL_OK);
}

INSTANTIATE_TEST_SUITE_P(Names, BadPorts,
                         ::testing::Values(BadPort{"LPT4:", PL_ERR_PORT_NAME}, BadPort{"COM1:", PL_ERR_PORT_NAME},
                                           BadPort{"LPT1", PL_ERR_PORT_NAME},
                                           // cut to "LPT1:xyz": no such port file
                                           BadPort{"LPT1:xyzxyzxyzxyzxyzxyzxyzxyzxyz", PL_ERR_PORT_OPEN}));

TEST_F(Device, PortWithoutAddressIsRefused)
{
    emu.option(VLXEMU_OPT_BASE1, 0);
    EXPECT_EQ(open(), PL_ERR_PORT_NAME);
}

TEST_F(Device, CloseSendsTheCloseStringAndReleasesThePort)
{
    open_ok();
    close_ok();
    const auto log = emu.commands();
    ASSERT_FALSE(log.empty());
    const BYTE close[10] = {0x1B, '*', 'S', 'C', 'A', 'N', 'E', 'N', 'D', 0x0D};
    EXPECT_EQ(0, std::memcmp(log.back().cdb, close, 10));
    PL_VERSION v{};
    EXPECT_EQ(PlGetVersion(dev, &v), PL_ERR_BAD_HANDLE);
}

TEST_F(Device, RefusedCloseKeepsTheScannerOpen)
{
    open_ok();
    // 0x1B and 0x2A are the first two bytes of the close string, ESC and '*', given here as opcode
    // and sub.
    ASSERT_TRUE(emu.refuse(0x1B, 0x2A, 0x02, 0x04, 0x03));
    EXPECT_EQ(PlCloseDevice(dev), PL_ERR_NOT_READY);
    PL_VERSION v{};
    EXPECT_EQ(PlGetVersion(dev, &v), PL_OK) << "still open";
    close_ok();
}

TEST_F(Device, ResetAnswers0x1010AndGivesTheScannerUp)
{
    open_ok();
    // A successful reset is reported as PL_ERR_RESET, not PL_OK, and the handle is unusable
    // afterwards.
    EXPECT_EQ(PlReset(dev), PL_ERR_RESET);
    EXPECT_EQ(emu.commands(0xED, 0x20).size(), 1u);
    PL_VERSION v{};
    EXPECT_EQ(PlGetVersion(dev, &v), PL_ERR_BAD_HANDLE);
    // Cleared by hand since the handle is already given up; TearDown closes whatever dev still
    // holds.
    dev = nullptr;
    EXPECT_EQ(open(), PL_OK);
}

TEST_F(Device, InquiryGivesNameAndVersion)
{
    open_ok();
    char name[17] = {};
    ASSERT_EQ(PlGetDeviceName(dev, name), PL_OK);
    WORD status = 0;
    BYTE inq[38] = {};
    ASSERT_EQ(Pl_CMD_RTN(dev, cdb(0xFE, 0x20, 38), &status, inq), PL_OK);
    EXPECT_EQ(0, std::memcmp(name, inq + 16, 16));
    PL_VERSION v{};
    ASSERT_EQ(PlGetVersion(dev, &v), PL_OK);
    // Version digits are ASCII: '1' in byte 32 and '2', '3' in bytes 34 and 35 would read as major
    // 1, minor 23.
    EXPECT_EQ(v.major, inq[32] - '0');
    EXPECT_EQ(v.minor, (inq[34] - '0') * 10 + (inq[35] - '0'));
    EXPECT_EQ(v.one1, 1);
    EXPECT_EQ(v.one2, 1);
    PL_CAPS caps{};
    EXPECT_EQ(PlGetCaps(dev, &caps), PL_OK);
    EXPECT_EQ(caps.b3d, 4);
    EXPECT_EQ(caps.b3e, 0x3F);
    BYTE mode = 0xEE;
    EXPECT_EQ(PlGet1284Mode(dev, &mode), PL_OK);
    EXPECT_GE(mode, 1);
    EXPECT_LE(mode, 3);
}

TEST_F(Device, PaperStatusImmediatelyNeedsTheScannerClosed)
{
    BYTE bits = 0xEE;
    EXPECT_EQ(PlGetPaperStatusImmediately(0, 0, &bits), PL_OK);
    EXPECT_EQ(bits, 0) << "empty tray";
    open_ok();
    // 0xEE is a marker: finding 0 afterwards proves that the failing call wrote its output.
    bits = 0xEE;
    EXPECT_EQ(PlGetPaperStatusImmediately(0, 0, &bits), PL_ERR_PORT_OPEN);
    EXPECT_EQ(bits, 0);
}

// Calibration: the run writes PLWCALIB.DAT, and the next open of a scanner
// that lost its calibration uploads it.
class Calibration : public Scanner {};

TEST_F(Calibration, RunWritesTheFileAndTheNextOpenUploadsIt)
{
    emu.option(VLXEMU_OPT_CALIBRATED, 0);
    emu.option(VLXEMU_OPT_CALIB_TIME, 1200);
    add_sheet("white.bmp", 600, 100, 300);
    ASSERT_EQ(open(), PL_OK);
    EXPECT_EQ(calibrated, 0) << "no file, nothing uploaded";
    FILETIME t{};
    EXPECT_EQ(PlGetCalibrationDate(dev, &t), PL_ERR_CALIB_FILE);
    ASSERT_EQ(PlCalibration(dev), PL_OK);
    EXPECT_GE(emu.commands(0xF3, 0x20).size(), 2u) << "busy while calibrating";
    const Bytes saved = vlstest::read_file(calib_path());
    ASSERT_EQ(saved.size(), PL_CALIB_SIZE);
    EXPECT_EQ(PlGetCalibrationDate(dev, &t), PL_OK);
    EXPECT_NE(t.dwLowDateTime | t.dwHighDateTime, 0u);
    close_ok();

    emu.reset(); // power cycle: the calibration is gone
    ASSERT_TRUE(emu.tray(tray.path()));
    emu.option(VLXEMU_OPT_CALIBRATED, 0);
    emu.option(VLXEMU_OPT_LOAD_DELAY, 0);
    // This calls open rather than open_ok, which would clear the log that must show the upload.
    ASSERT_EQ(open(), PL_OK);
    EXPECT_EQ(calibrated, 1);
    const auto up = emu.commands(0xEB, 0x20);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].extra[0], PL_CALIB_SIZE) << "10,260 bytes in the same write";
    const auto upload = emu.sent(0xEB, 0x20);
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_TRUE(upload[0].params == saved) << "the file's bytes, as they were saved";
    EXPECT_EQ(emu.state().calibrated, 1u);
}

TEST_F(Calibration, CalibratedScannerNeedsNoUpload)
{
    vlstest::write_file(calib_path(), Bytes(PL_CALIB_SIZE, 0x5A));
    ASSERT_EQ(open(), PL_OK);
    EXPECT_EQ(calibrated, 1);
    EXPECT_TRUE(emu.commands(0xEB).empty());
}

TEST_F(Calibration, ShortFileIsNotUploaded)
{
    emu.option(VLXEMU_OPT_CALIBRATED, 0);
    // A file of the wrong size does not fail the open; the scanner is merely reported as
    // uncalibrated.
    vlstest::write_file(calib_path(), Bytes(100, 0x5A));
    ASSERT_EQ(open(), PL_OK);
    EXPECT_EQ(calibrated, 0);
    EXPECT_TRUE(emu.commands(0xEB).empty());
}

TEST_F(Calibration, RefusedUploadFailsTheOpenAndFreesTheTable)
{
    emu.option(VLXEMU_OPT_CALIBRATED, 0);
    vlstest::write_file(calib_path(), Bytes(PL_CALIB_SIZE, 0x5A));
    ASSERT_TRUE(emu.refuse(0xEB, 0x20, 0x05, 0x26, 0x00));
    EXPECT_EQ(open(), PL_ERR_PARAMETER);
    EXPECT_EQ(dev, nullptr);
    emu.clear_faults();
    EXPECT_EQ(open(), PL_OK);
    EXPECT_EQ(calibrated, 1);
}

TEST_F(Calibration, FailedRunKeepsTheOldFile)
{
    const Bytes old(PL_CALIB_SIZE, 0x33);
    vlstest::write_file(calib_path(), old);
    emu.option(VLXEMU_OPT_CALIB_TIME, 0);
    // Keeps the sheet in the tray, because PlCalibration runs twice here.
    emu.option(VLXEMU_OPT_KEEP_SHEETS, 1);
    add_sheet("white.bmp", 600, 100, 300);
    open_ok();
    // the data read fails: nothing is written
    ASSERT_TRUE(emu.refuse(0xFB, 0x20, 0x04, 0x60, 0x00));
    EXPECT_EQ(PlCalibration(dev), 0x1006);
    EXPECT_EQ(vlstest::read_file(calib_path()), old);
    // the file cannot be replaced (held open without sharing): the old one
    // stays whole
    HANDLE held = CreateFileA(calib_path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The refusal had a count of 1, so this run gets past the data read and fails at replacing the
    // file.
    EXPECT_EQ(PlCalibration(dev), PL_ERR_CALIB_FILE);
    // Closed before the check: with share mode 0 the file could not be opened for reading.
    CloseHandle(held);
    EXPECT_EQ(vlstest::read_file(calib_path()), old);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((vlstest::exe_dir() + "\\plw*.tmp").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "no temporary file left: " << fd.cFileName;
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
}

TEST_F(Calibration, JamDuringCalibrationIsReportedAsNotCalibrated)
{
    emu.option(VLXEMU_OPT_CALIB_TIME, 0);
    add_sheet("white.bmp", 600, 100, 300);
    open_ok();
    // Armed after open_ok because the open sends F3 20 as well and would use up the fault. The
    // sense 03 3B 05 alone would map to PL_ERR_PAPER_JAM; PlCalibration must turn it into
    // PL_ERR_NOT_CALIBRATED.
    ASSERT_TRUE(emu.refuse(0xF3, 0x20, 0x03, 0x3B, 0x05));
    EXPECT_EQ(PlCalibration(dev), PL_ERR_NOT_CALIBRATED);
}

} // namespace
