// The scripted test driver (VLS_TEST.DRV) seen from a test: its script, its
// log, and the block patches a script writes back.  The rig installs the
// driver with the suite, so a device record naming "VLS_TEST.DRV" opens it
// through OSU_DeviceOpen.  A whole scan, scripted:
//
//     vlstest::TestDriver drv;                       // before the device opens
//     drv.image(200, 100, 150)                       // the page it "scans"
//        .answer(SSD_READ, readError, {}, 3);        // the third read fails
//     ... open the device, scan through the code under test ...
//     EXPECT_EQ(drv.codes(), (std::vector<DWORD>{SSD_OPEN, SSD_GET_CAPS, ...}));
//
// Lines read are TestDriver::pattern(window y + line, byte); the progress
// callback is called after every read with the percentage delivered.
#ifndef TEST_DRIVER_H
#define TEST_DRIVER_H

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "../testdrv/testdrv_format.h"
#include "vls_test.h"

namespace vlstest {

// Bytes the driver writes into a block at an offset.
struct BlockPatch {
    DWORD offset;
    std::vector<unsigned char> bytes;
};

template <class T>
BlockPatch patch_of(DWORD offset, const T& value)
{
    BlockPatch p{offset, std::vector<unsigned char>(sizeof value)};
    std::memcpy(p.bytes.data(), &value, sizeof value);
    return p;
}

struct DriverLogLine {
    std::string module; // file name of the driver, as loaded
    DWORD pid = 0;
    std::string kind;   // load, free, exit, dep, msg
    std::string rest;   // the words after the kind
};

struct DriverMessage {
    std::string module;
    DWORD pid = 0;
    bool nullBlock = false;
    DWORD code = 0;
    char context = '0'; // '0', '1' or '-' (null pointer)
    DWORD result = 0;
    std::vector<unsigned char> in; // the block as it came in
};

// One script and one log for the test driver, named in this process's
// environment while the object lives; child processes inherit the names.
// Every change rewrites the script; the driver reads it at each SSD_OPEN.
class TestDriver {
public:
    TestDriver();
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    TestDriver& image(DWORD width, DWORD height, WORD resolution);
    TestDriver& caps(BlockPatch patch);
    // after the built-in answer: write the patches, return `error`
    TestDriver& answer(DWORD code, DWORD error, std::vector<BlockPatch> patches = {}, DWORD nth = 0);
    // instead of the built-in answer
    TestDriver& refuse(DWORD code, DWORD error, std::vector<BlockPatch> patches = {}, DWORD nth = 0);
    // a driver command (SSD_COMMAND) of the sub-code answered with `value`
    TestDriver& command_answer(DWORD subCode, DWORD value);
    TestDriver& reset(); // the driver's defaults again

    std::vector<DriverLogLine> lines() const;
    std::vector<DriverMessage> messages() const;
    std::vector<DWORD> codes() const; // of the messages, in order
    void clear_log();

    const std::string& script_path() const { return script_; }
    const std::string& log_path() const { return log_; }

    // the page the driver delivers: byte i of the window line for page row r
    static unsigned char pattern(DWORD row, DWORD i) { return testdrv_pattern(row, i); }

private:
    void write() const;
    TempDir dir_;
    std::string script_, log_;
    std::vector<std::string> directives_;
};

} // namespace vlstest

#endif
