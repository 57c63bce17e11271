// The driver's settings in the configuration store and the scan counter of
// the calibration reminder: defaults at the first open, kept at the next,
// a reset, a device without a row, the tone table a stored gamma gives, and
// the reminder box.
#include "z4tr_fixture.h"

#include <cmath>

namespace {

using namespace z4trtest;

// Takes the driver through open, protocol blocks and close, and compares what it leaves in the
// configuration store and the registry with fixed expectations. Stored settings and the device
// table take effect at an open, so the tests that change them write the record first and open
// afterwards. The scan counter is read from the registry while the driver is open, so those tests
// set it between calls. The tone cases reuse the helpers through a derived fixture.
class Settings : public Driver {
protected:
    void SetUp() override
    {
        Driver::SetUp();
        // An ASSERT that fails in the base SetUp only returns from that function, so the failure
        // has to be checked here before going on.
        ASSERT_FALSE(HasFatalFailure());
        add_sheet("sheet.bmp", 400, 400, 300);
    }
    void write(const CFG_DRIVER_SETTINGS_RECORD& r) { ASSERT_EQ(osu_->write(CFG_DRIVER_SETTINGS, &r, sizeof r, nullptr), 0u); }
    static void counter(DWORD value, DWORD limit = 1000)
    {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExA(HKEY_USERS, ".Default\\Software\\Morvane\\TVZ4TR", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(k, "Scan Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
        RegSetValueExA(k, "Scan Limit", 0, REG_DWORD, reinterpret_cast<BYTE*>(&limit), 4);
        RegCloseKey(k);
    }
    static DWORD counter()
    {
        HKEY k;
        // Stays 0xDEAD when the key or the value cannot be read, so a missing counter cannot pass
        // for one of the expected counts.
        DWORD v = 0xDEAD, size = 4;
        if (RegOpenKeyExA(HKEY_USERS, ".Default\\Software\\Morvane\\TVZ4TR", 0, KEY_READ, &k) == ERROR_SUCCESS) {
            RegQueryValueExA(k, "Scan Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
            RegCloseKey(k);
        }
        return v;
    }
    OSU_ERROR_WORD set_window()
    {
        auto w = window(0, 0, 64, 8, 300, SSD_KIND_GREY);
        return send(&w);
    }
};

TEST_F(Settings, FirstOpenWritesTheDefaultsAndTheNextKeepsThem)
{
    ASSERT_EQ(open(), 0u);
    CFG_DRIVER_SETTINGS_RECORD r = settings();
    // 1033 is US English: it selects paper 7 and unit 0, another user language paper 6 and unit 1.
    const bool us = GetUserDefaultLangID() == 1033;
    EXPECT_EQ(r.defaultsWritten[0], 1);
    EXPECT_EQ(r.paperIndex[0], us ? 7 : 6);
    EXPECT_EQ(r.unit[0], us ? 0 : 1);
    EXPECT_EQ(r.threshold[0], 128);
    EXPECT_EQ(r.userGamma[0], 180);
    EXPECT_EQ(r.presetIndex[0], 2);
    EXPECT_EQ(r.setting10[0], 1);
    // The first index is the setting number less 13, the second the device row.
    EXPECT_EQ(r.setting13to22[0][0], 2) << "setting 13";
    EXPECT_EQ(r.setting13to22[1][0], 128) << "setting 14";
    EXPECT_EQ(r.customWidth[0], 2549.0f) << "the largest window less one";
    EXPECT_EQ(r.customHeight[0], 4199.0f);
    EXPECT_EQ(r.defaultsWritten[1], 0) << "other rows untouched";
    // Closed before the edit, so that the next open has to take the values from the store.
    ASSERT_EQ(close(), 0u);

    // the user's values survive the next open
    r.threshold[0] = 50;
    r.paperIndex[0] = 3;
    write(r);
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(settings().threshold[0], 50);
    auto paper = block<SSD_PAPER_SIZE_BLOCK>(SSD_GET_PAPER_SIZE);
    ASSERT_EQ(send(&paper), 0u);
    EXPECT_EQ(paper.index, 3);
    auto caps = block<SSD_CAPS>(SSD_GET_CAPS);
    ASSERT_EQ(send(&caps), 0u);
    EXPECT_STREQ(caps.paperName, "Executive");

    // a reset writes the defaults again
    ASSERT_EQ(command(SSD_CMD_RESET_SETTINGS), 0u);
    r = settings();
    EXPECT_EQ(r.threshold[0], 128);
    EXPECT_EQ(r.paperIndex[0], us ? 7 : 6);
    EXPECT_EQ(r.defaultsWritten[0], 1);
}

// Settings of a device that the table does not list go nowhere.
TEST_F(Settings, DeviceWithoutARowStoresNothing)
{
    CFG_DEVICE_TABLE_RECORD t = scanner_table();
    t.rows[0].adapter = 1002; // the scanner of the table is on LPT2; this one is on LPT1
    ASSERT_EQ(osu_->write(CFG_DEVICE_TABLE, &t, sizeof t, nullptr), 0u);
    ASSERT_EQ(open(), 0u);
    // Read after the open, so the comparison covers the paper command alone; comparing the whole
    // record also catches a write to another row.
    const CFG_DRIVER_SETTINGS_RECORD before = settings();
    auto paper = block<SSD_PAPER_SIZE_BLOCK>(SSD_SET_PAPER_SIZE);
    paper.index = 9;
    ASSERT_EQ(send(&paper), 0u);
    const CFG_DRIVER_SETTINGS_RECORD after = settings();
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
    // the window still follows the chosen paper of the context
    EXPECT_EQ(set_window(), 0u);
}

struct ToneCase {
    const char* name;
    WORD mode, userGamma, preset;
    WORD curveId;
    // 0 is free as the mark because a power of 0 would make every entry 255.
    double exponent; // 0: the identity
};

// Mode 0 takes the gamma from the preset, mode 1 from the user's value. The exponent is 100 /
// gamma to two decimals: 100 / 180 gives 0.56, 100 / 250 gives 0.40.
const ToneCase kTones[] = {
    {"preset 2 gives 180", 0, 0, 2, 180, 0.56},
    {"user 250", 1, 250, 2, 250, 0.40},
    {"user 100 is the identity", 1, 100, 2, 100, 0},
    {"user 0 is the identity", 1, 0, 2, 0, 0},
};

class Tones : public Settings, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(Tones, StoredGammaBuildsTheTable)
{
    const ToneCase& c = GetParam();
    // This first open and close only get the defaults written and their flag set; without the flag
    // the second open would write the defaults over the values under test.
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(close(), 0u);
    CFG_DRIVER_SETTINGS_RECORD r = settings();
    r.curveMode[0] = c.mode;
    r.userGamma[0] = c.userGamma;
    r.presetIndex[0] = c.preset;
    write(r);
    ASSERT_EQ(open(), 0u);
    auto t = block<SSD_TONE_TABLE>(SSD_GET_TONE_TABLE);
    ASSERT_EQ(send(&t), 0u);
    EXPECT_EQ(t.on, 1);
    EXPECT_EQ(t.curveId, c.curveId);
    for (int i = 0; i < 256; ++i) {
        // The product is cut off, not rounded: with exponent 0.56, entry 128 is 0.50196 ^ 0.56 *
        // 255 = 173.35, so 173.
        const int want = c.exponent == 0 ? i : int(std::pow(i * (1.0 / 255), c.exponent) * 255);
        ASSERT_EQ(t.table[i], want) << "entry " << i;
    }
}

// googletest allows only letters, digits and underscores in a generated name, so "preset 2 gives
// 180" becomes preset_2_gives_180.
INSTANTIATE_TEST_SUITE_P(Gamma, Tones, ::testing::ValuesIn(kTones), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST_F(Settings, EveryWindowCountsAScan)
{
    ASSERT_EQ(open(), 0u);
    counter(5);
    ASSERT_EQ(set_window(), 0u);
    EXPECT_EQ(counter(), 6u);
    counter(0xFFFFFFFF); // never counted
    ASSERT_EQ(set_window(), 0u);
    EXPECT_EQ(counter(), 0xFFFFFFFFu);
}

// With a calibration file the check only reminds, once the counter reaches the limit.
TEST_F(Settings, ReminderWhenTheCounterReachesTheLimit)
{
    // Without a calibration file the check would start a calibration run with its insert-sheet
    // prompt, and the test would wait on it.
    std::vector<unsigned char> calib(PL_CALIB_SIZE, 0xE0);
    vlstest::write_file(plwtest::calib_path(), calib);
    ASSERT_EQ(open(), 0u);
    for (auto [value, due] : {std::pair{999u, false}, {1000u, true}, {0xFFFFFFFFu, false}}) {
        SCOPED_TRACE(value);
        counter(value);
        const size_t before = vlstest::boxes_of(GetCurrentProcessId()).size();
        SSD_COMMAND_BLOCK b{};
        // A value the driver does not give, so that the 0 below proves it wrote the answer.
        b.answer = 77;
        EXPECT_EQ(command(SSD_CMD_CHECK_CALIBRATION, &b), 0u);
        EXPECT_EQ(b.answer, 0u);
        const auto boxes = vlstest::boxes_of(GetCurrentProcessId(), due ? 5000 : 0);
        EXPECT_EQ(boxes.size() - before, due ? 1u : 0u);
        if (due && !boxes.empty()) {
            EXPECT_EQ(boxes.back().caption, "Scanner Calibration");
            EXPECT_EQ(boxes.back().text.rfind("The scanner has scanned many pages", 0), 0u) << boxes.back().text;
        }
        EXPECT_EQ(counter(), value) << "the reminder does not reset the counter";
    }
}

} // namespace
