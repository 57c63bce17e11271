// The error box with a device open on the scripted test driver: errors the
// driver owns show its text, other codes the table's, unlisted codes the
// driver's text or the fall-back.  The library is loaded over a store of the
// test's own, so these cases run alone in their prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfg_records.h"
#include "opr.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "test_driver.h"
#include "utl.h"
#include "vls_test.h"

namespace {

// These cases drive the error box through a real operation manager session whose only device is
// served by the scripted test driver. The fixture points the store at a temporary file, puts the
// driver in the install location, loads the utility library, binds the entries by ordinal and
// writes a device table with one scanner row. A case then opens the session and device, raises an
// error word, reads the box back from the watcher's log and compares its text. The driver's own
// log shows which requests reached it and in what order.
constexpr DWORD kScanner = 0x201;

// The code goes into the upper 16 bits and the function id into bits 4 to 15; the lowest four
// bits, the detail, stay 0. For example encode(9, 0x8001) gives 0x80010090. The mask keeps a
// function id above 0xFFF from running into the code.
OSU_ERROR_WORD encode(DWORD fid, DWORD code) { return code << 16 | ((fid << 4) & 0xFFFF); }

// All fields start at zero and the request code is then copied to byte offset 4, so T must be a
// plain block that has its code there.
template <class T>
T make(DWORD code)
{
    T b{};
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 4, &code, 4);
    return b;
}

class DriverErrorBox : public ::testing::Test {
protected:
    using OnErrorFn = int(WINAPI*)(OPM_HSESSION, OPM_HDEVICE, OSU_TEXT_HANDLE, OSU_ERROR_WORD);
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
    using LoadTextFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE*, const char*);
    using GetStringFn = OSU_ERROR_WORD(WINAPI*)(OSU_TEXT_HANDLE, DWORD, WORD, char*);
    using CloseAllFn = OSU_ERROR_WORD(WINAPI*)();

    // GetModuleHandleA finds only modules already in the process and takes no reference. It can
    // therefore be used only after lib_ is loaded, and the pointer must not be called once the
    // module is gone.
    template <class F>
    static F from(const char* module, int ordinal)
    {
        return reinterpret_cast<F>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(module), MAKEINTRESOURCEA(ordinal))));
    }

    // Each ASSERT leaves SetUp at the first failure, and TearDown still runs, so later members
    // keep their null or zero values and TearDown tests for them.
    void SetUp() override
    {
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        // FALSE lets the copy replace a driver file that is already there. The device row below
        // names the file without a path.
        ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\VLS_TEST.DRV").c_str(),
                              (location_ + "\\VLS_TEST.DRV").c_str(), FALSE));
        lib_ = std::make_unique<vlstest::OrdinalLib>(vlstest::exe_dir() + "\\VLS_UTL.DLL");
        ASSERT_TRUE(lib_->loaded()) << lib_->loadError();
        onError_ = lib_->bind<OnErrorFn>(1);
        entry_ = from<OPM_ENTRY_PROC>("VLS_OPR.DLL", 2);
        getString_ = from<GetStringFn>("VLS_OSU.DLL", 6);
        closeAll_ = from<CloseAllFn>("VLS_OSU.DLL", 83);
        auto write = from<WriteFn>("VLS_OSU.DLL", 14);
        auto loadText = from<LoadTextFn>("VLS_OSU.DLL", 7);
        ASSERT_TRUE(onError_ && entry_ && getString_ && write && loadText);
        ASSERT_EQ(loadText(&text_, OSU_TEXT_KEY_MAIN), 0u);
        CFG_DEVICE_TABLE_RECORD table{};
        OSU_DEVICE_RECORD& r = table.rows[0];
        r.deviceId = kScanner;
        std::snprintf(r.driverFile, sizeof r.driverFile, "VLS_TEST.DRV");
        std::snprintf(r.deviceName, sizeof r.deviceName, "TEST SCANNER");
        r.adapter = 1001;
        ASSERT_EQ(write(CFG_DEVICE_TABLE, &table, sizeof table, nullptr), 0u);
    }

    // Closing goes from the inside out: device, session, the library's remaining resources. The
    // calls go through pointers into loaded modules, so they must come before lib_ is released,
    // and the store redirect is dropped only after that.
    void TearDown() override
    {
        if (device_) {
            auto b = make<OPM_DEVICE_REQUEST>(OPM_CLOSE_DEVICE);
            b.device = device_;
            entry_(&session_, &b);
        }
        if (session_) {
            auto b = make<OPM_BLOCK>(OPM_CLOSE_SESSION);
            entry_(&session_, &b);
        }
        if (closeAll_)
            closeAll_();
        lib_.reset();
        if (!location_.empty())
            store_.reset();
    }

    // A failed ASSERT returns only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The manager writes the session into session_ and the device into
    // the block; device_ stays 0 if opening fails, and TearDown then skips closing it.
    void open_device()
    {
        auto s = make<OPM_OPEN_SESSION_BLOCK>(OPM_OPEN_SESSION);
        s.mode = OPM_SESSION_PRIMARY;
        ASSERT_EQ(entry_(&session_, &s), 0u);
        auto d = make<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE);
        d.sourceKind = OPM_SOURCE_SCANNER;
        d.deviceId = kScanner;
        ASSERT_EQ(entry_(&session_, &d), 0u);
        device_ = d.device;
        ASSERT_NE(device_, 0u);
    }

    // Any non-zero result gives an empty string, a truncated text included, whereas the box itself
    // shows a truncated text cut.
    std::string text(DWORD number) const
    {
        char buf[512] = "";
        return getString_(text_, number, sizeof buf, buf) == 0 ? buf : "";
    }

    // the text part of the box shown for `error`, as the watcher logged it
    std::string shown(OPM_HDEVICE device, OSU_ERROR_WORD error)
    {
        const DWORD pid = GetCurrentProcessId();
        // The count taken before the call tells the new box from those that earlier cases in this
        // process left in the log.
        const size_t before = vlstest::boxes_of(pid).size();
        EXPECT_EQ(onError_(session_, device, text_, error), IDOK);
        // The log entry may come later than the return of the call, so it is polled up to 100
        // times with 20 ms between tries, at least two seconds in all.
        for (int i = 0; i < 100; ++i) {
            const auto boxes = vlstest::boxes_of(pid, 100);
            if (boxes.size() > before) {
                EXPECT_EQ(boxes.back().caption, text(UIT_TEXT_CAPTION));
                char tail[32];
                // The two line breaks before the label are logged as two blanks. Error 0x80010090
                // with the label "Error code:" gives the tail "  Error code: 0x80010090".
                std::snprintf(tail, sizeof tail, "  %s %#08lx", text(UIT_TEXT_LABEL).c_str(),
                              static_cast<unsigned long>(error));
                const std::string& t = boxes.back().text;
                EXPECT_TRUE(t.size() >= std::strlen(tail) && t.ends_with(tail)) << t;
                // The EXPECT above does not stop the function, so min keeps the length from
                // wrapping below zero when the logged text is shorter than the tail; the result is
                // then empty.
                return t.substr(0, t.size() - std::min(t.size(), std::strlen(tail)));
            }
            Sleep(20);
        }
        ADD_FAILURE() << "no box logged";
        return {};
    }

    // Members are destroyed in reverse order, so the directory holding store.dat outlives the
    // redirect that uses it.
    vlstest::TempDir tmp_;
    vlstest::TestDriver drv_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::string location_;
    std::unique_ptr<vlstest::OrdinalLib> lib_;
    OnErrorFn onError_ = nullptr;
    OPM_ENTRY_PROC entry_ = nullptr;
    GetStringFn getString_ = nullptr;
    CloseAllFn closeAll_ = nullptr;
    OSU_TEXT_HANDLE text_ = OSU_NO_TEXT;
    OPM_HSESSION session_ = 0;
    OPM_HDEVICE device_ = 0;
};

// One row pairs an error word with the source its text must come from. Code 0x2C01, for instance,
// has text 613 in the table, but when the driver claims the error its own text must win.
struct DriverCase {
    const char* what;
    OSU_ERROR_WORD error;
    bool driverRefusesText;
    DWORD textNumber; // 0: the driver's own text
    // Request codes the driver must have logged, in this order; the whole list is compared, so an
    // extra request fails the case too.
    std::vector<DWORD> asked;
};

// the test driver owns the errors with the function id of its device layer
const DriverCase kCases[] = {
    {"the driver's own error", encode(SSD_FID_DEVICE, 0x8001), false, 0, {SSD_ERROR_CLASS, SSD_GET_ERROR_TEXT}},
    {"the driver's own error without a text", encode(SSD_FID_DEVICE, 0x8001), true, UIT_TEXT_DRIVER_SILENT,
     {SSD_ERROR_CLASS, SSD_GET_ERROR_TEXT}},
    {"the driver's own error over a table code", encode(SSD_FID_DEVICE, 0x2C01), false, 0,
     {SSD_ERROR_CLASS, SSD_GET_ERROR_TEXT}},
    {"a listed code the driver does not own", encode(9, 0x8001), false, 351, {SSD_ERROR_CLASS}},
    {"an unlisted code with the driver's text", encode(9, 0x801F), false, 0, {SSD_ERROR_CLASS, SSD_GET_ERROR_TEXT}},
    {"an unlisted code without a driver text", encode(9, 0x801F), true, UIT_TEXT_UNKNOWN,
     {SSD_ERROR_CLASS, SSD_GET_ERROR_TEXT}},
    {"image too large of the image manager", encode(16, IMM_ERR_TOO_LARGE), false, 0,
     {SSD_ERROR_CLASS, SSD_GET_ERROR_TEXT}},
    {"line transformation failed in the image manager", encode(16, IMM_ERR_LINE_TRANSFORM), true, UIT_TEXT_UNKNOWN,
     {SSD_ERROR_CLASS, SSD_GET_ERROR_TEXT}},
};

// GoogleTest finds this by argument type and prints the row's description instead of its raw
// bytes.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.what; }

class DriverCases : public DriverErrorBox, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverCases, TextComesFromTheRightPlace)
{
    const DriverCase& c = GetParam();
    if (c.driverRefusesText)
        drv_.refuse(SSD_GET_ERROR_TEXT, encode(1, 46));
    ASSERT_NO_FATAL_FAILURE(open_device());
    // Requests logged while the device was being opened must not count in the comparison at the
    // end.
    drv_.clear_log();
    char driverText[64];
    // The expected text carries the error word, so a match also shows that the word reached the
    // driver unchanged: 0x801F0090 gives "Test driver error 801F0090".
    std::snprintf(driverText, sizeof driverText, "Test driver error %08lX", static_cast<unsigned long>(c.error));
    const std::string expected = c.textNumber ? text(c.textNumber) : std::string(driverText);
    // Without this check a text missing from the message file would match a box with an empty
    // message.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(shown(device_, c.error), expected);
    EXPECT_EQ(drv_.codes(), c.asked);
}

INSTANTIATE_TEST_SUITE_P(Errors, DriverCases, ::testing::ValuesIn(kCases));

// The session is open, but the box gets device 0. Code 0x8001 is the second of the run that starts
// at 0x8000 with text 350, hence 351; 0x801F lies in the gap after that run and gets the unknown
// text. The empty log shows that neither box made the manager ask the driver.
TEST_F(DriverErrorBox, WithoutADeviceTheTableIsUsedAndTheDriverNotAsked)
{
    ASSERT_NO_FATAL_FAILURE(open_device());
    drv_.clear_log();
    EXPECT_EQ(shown(0, encode(SSD_FID_DEVICE, 0x8001)), text(351));
    EXPECT_EQ(shown(0, encode(SSD_FID_DEVICE, 0x801F)), text(UIT_TEXT_UNKNOWN));
    EXPECT_TRUE(drv_.codes().empty());
}

} // namespace
