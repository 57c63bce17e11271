// Start-up settings and the requests of the source's life: preferences and
// presets from an empty and a filled store, the choice of the image type,
// the persistent scanner shared with the source, gamma tables, the
// rectangles taken back after a turn, and the brightness and contrast record.
#include "ui_fixture.h"

#include <cmath>

namespace {

using uitest::Ui;

// Gives 1 for US English (0x409) and 2 for other user languages. The expected value is worked out
// at run time, so the test does not depend on the machine's language.
WORD default_units() { return GetUserDefaultLangID() == 0x409 ? 1 : 2; }

// ---- preferences and presets ----

struct PresetRow {
    int row;
    const char* name;
    const char* value;
};

struct SettingsCase {
    const char* what;
    // When false, no preferences are written and the next three values go unused.
    bool withRecord;
    DWORD valid;
    BYTE imageType, preset;
    std::vector<PresetRow> presets;
    BYTE colorMatchingAvailable;
    // expected
    BYTE uiType, prefType, prefPreset;
    WORD resolution;
    DWORD prefValid, colorMatching, presetCount;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.what; }

// Without a usable preset the first row worth 75 is chosen: rows 0, 2 and 3 worth 96, 75 and 75
// give preset 2. If none is worth 75, row 0 serves. A valid record's preset skips holes: 2 over
// rows 0, 1, 3 and 4 reads row 3, worth 300. With no rows, or a value of 0, the resolution is 75.
const SettingsCase kSettings[] = {
    {"empty store", false, 0, 0, 0, {}, 1, 3, 3, 0, 75, 1, 1, 0},
    {"empty store, colour matching unavailable", false, 0, 0, 0, {}, 0, 3, 3, 0, 75, 1, 0, 0},
    {"no record: first row worth 75", false, 0, 0, 0, {{0, "Screen", "96"}, {2, "Web", "75"}, {3, "Fax", "75"}}, 1,
     3, 3, 2, 75, 1, 1, 3},
    {"no record: row 0 when none is worth 75", false, 0, 0, 0, {{0, "Printer", "300"}, {1, "Screen", "96"}}, 1, 3, 3,
     0, 300, 1, 1, 2},
    {"record kept invalid", true, 0, 1, 1, {{0, "Printer", "300"}}, 1, 255, 3, 0, 300, 0, 1, 1},
    {"valid record: preset 2 of rows 0, 1, 3, 4", true, 1, 1, 2,
     {{0, "A", "100"}, {1, "B", "150"}, {3, "C", "300"}, {4, "D", "600"}}, 1, 1, 1, 2, 300, 1, 1, 4},
    {"valid record: preset past the filled rows", true, 1, 0, 7, {{0, "A", "100"}, {5, "B", "75"}}, 1, 0, 0, 5, 75, 1,
     1, 2},
    {"valid record: preset value 0 gives 75", true, 1, 8, 0, {{0, "A", "0"}}, 1, 8, 8, 0, 75, 1, 1, 1},
    {"valid record without a type", true, 1, 255, 255, {}, 1, 3, 3, 0, 75, 1, 1, 0},
};

class Settings : public Ui, public ::testing::WithParamInterface<SettingsCase> {};

// readRecords comes first because the calls after it work on what it read, and choosePreset needs
// the loaded preferences to know which preset is wanted.
TEST_P(Settings, DefaultsAndPreset)
{
    const SettingsCase& c = GetParam();
    CFG_OUTPUT_DEVICES_RECORD presets{};
    for (const PresetRow& p : c.presets) {
        std::snprintf(presets.entries[p.row].name, sizeof presets.entries[p.row].name, "%s", p.name);
        // Copies no ending zero; the record was zeroed, so a short value is still terminated.
        std::memcpy(presets.entries[p.row].value, p.value, std::strlen(p.value));
    }
    write(CFG_OUTPUT_DEVICES, presets);
    if (c.withRecord) {
        CFG_UI_PREFERENCES_RECORD r{};
        r.valid = c.valid;
        r.imageType = c.imageType;
        r.preset = c.preset;
        r.colorMatching = 1;
        r.units = 1;
        // No case expects 1234: the preset's value has to replace the stored resolution.
        r.resolution = 1234;
        write(CFG_UI_PREFERENCES, r);
    }
    ui().colorMatchingAvailable = c.colorMatchingAvailable;
    h_->readRecords();
    h_->loadPreferences();
    h_->choosePreset();

    EXPECT_EQ(ui().presetCount, c.presetCount);
    EXPECT_EQ(ui().imageType, c.uiType);
    EXPECT_EQ(prefs().imageType, c.prefType);
    EXPECT_EQ(prefs().preset, c.prefPreset);
    EXPECT_EQ(prefs().resolution, c.resolution);
    EXPECT_EQ(ui().outputResolution, c.resolution);
    EXPECT_EQ(prefs().valid, c.prefValid);
    EXPECT_EQ(prefs().colorMatching, c.colorMatching);
    // A record marked invalid counts like a missing one, so the units of 1 written above must give
    // way to the default.
    if (!c.withRecord || c.valid == 0) {
        EXPECT_EQ(prefs().units, default_units());
        EXPECT_EQ(prefs().optionByte, 0);
        EXPECT_EQ(prefs().rgbVariant, 0);
        EXPECT_EQ(prefs().area.width, 0u);
    } else {
        EXPECT_EQ(prefs().units, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Store, Settings, ::testing::ValuesIn(kSettings));

// ---- the image type ----

struct TypeCase {
    const char* what;
    BYTE current;
    bool file;
    std::vector<DWORD> offered;
    BYTE preferred;
    DWORD caps;
    BYTE expectChosen; // the answer's own choice
    BYTE expectType;   // after the preference (scanner only)
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.what; }

// For a scanner an offered current type stays; otherwise the largest type but 8 is taken, so 2
// against {0, 1, 8} gives 1. The preference then decides: an offered type is accepted, while 2
// against {0, 1, 3} falls to the last entry, 3. The 0x1000 flag turns a preferred 3 into 1.
const TypeCase kTypes[] = {
    {"file source takes the first type", 3, true, {1, 3}, 3, 0, 1, 1},
    {"scanner keeps an offered current type", 1, false, {0, 1, 3}, 1, 0, 1, 1},
    {"scanner takes the largest but text", 2, false, {0, 1, 8}, 1, 0, 1, 1},
    {"nothing larger than black and white", 3, false, {8}, 8, 0, 0, 8},
    {"preferred palette not offered: the last offered", 255, false, {0, 1, 3}, 2, 0, 3, 3},
    {"RGB scanned as grey by the source", 3, false, {0, 1, 3}, 3, 0x1000, 3, 1},
    {"RGB kept without the grey flag", 3, false, {0, 1, 3}, 3, 0, 3, 3},
};

class Types : public Ui, public ::testing::WithParamInterface<TypeCase> {};

// applyTypePreference works on the list and count held in the state, so both are copied there
// first. It must write the final type back to the preferences too, or the state and the stored
// choice would part.
TEST_P(Types, ChosenFromTheAnswerThenThePreference)
{
    const TypeCase& c = GetParam();
    DWORD list[UI_MAX_TYPES] = {};
    for (size_t i = 0; i < c.offered.size(); ++i)
        list[i] = c.offered[i];
    const WORD count = static_cast<WORD>(c.offered.size());
    EXPECT_EQ(h_->chooseImageType(c.current, c.file, list, count), c.expectChosen);
    if (c.file)
        return;
    std::memcpy(ui().imageTypes, list, sizeof list);
    ui().typeCount = count;
    prefs().imageType = c.preferred;
    prefs().resolution = 200;
    h_->applyTypePreference(c.caps);
    EXPECT_EQ(ui().imageType, c.expectType);
    EXPECT_EQ(prefs().imageType, c.expectType);
    EXPECT_EQ(ui().outputResolution, 200);
}

INSTANTIATE_TEST_SUITE_P(Sources, Types, ::testing::ValuesIn(kTypes));

// Only the last entry differs from 0. The preferred 3 is not offered, so the last entry read is
// taken, and that gives 1 only if the count of 50 is cut to the list's size.
TEST_F(Ui, TypeCountBeyondTheListIsCutToTen)
{
    for (DWORD i = 0; i < UI_MAX_TYPES; ++i)
        ui().imageTypes[i] = i == UI_MAX_TYPES - 1 ? 1 : 0;
    ui().typeCount = 50;
    prefs().imageType = 3;
    h_->applyTypePreference(0);
    EXPECT_EQ(ui().imageType, 1) << "the tenth entry is the last one read";
}

// ---- the persistent scanner ----

class Persistent : public Ui {
protected:
    // parallelRow names the scanner row whose device is opened along with the session; -1 means
    // none. openSession comes last because it relies on the records read before it.
    void start(LONG parallelRow)
    {
        write_scanners(3);
        write(CFG_PARALLEL_SCANNER, parallelRow);
        h_->readRecords();
        h_->loadPreferences();
        h_->choosePreset();
        ASSERT_TRUE(h_->openSession());
    }
};

// The driver's log shows who owns a handle. Row 1 borrows the persistent one, so closeSource only
// zeroes device; row 0 gets its own, which closeSource really closes. The opens go 1, 1, 2 and the
// closes 0, 1, 2, the last one by closePersistentDevice, which also turns the poll off.
TEST_F(Persistent, OpenedWithTheSessionAndSharedByItsRow)
{
    start(1);
    EXPECT_NE(ui().persistentDevice, 0u);
    EXPECT_EQ(count_of(SSD_OPEN), 1u);

    ui().sourceKind = UI_SOURCE_SCANNER;
    ui().deviceIndex = 1;
    ASSERT_TRUE(h_->openSource());
    EXPECT_EQ(ui().device, ui().persistentDevice);
    EXPECT_EQ(count_of(SSD_OPEN), 1u) << "no second open";
    EXPECT_EQ(ui().pollState, 1);
    ASSERT_TRUE(h_->closeSource());
    EXPECT_EQ(ui().device, 0u);
    EXPECT_EQ(count_of(SSD_CLOSE), 0u) << "the shared handle stays open";
    EXPECT_NE(ui().persistentDevice, 0u);

    // another row opens and closes a device of its own
    ui().deviceIndex = 0;
    ASSERT_TRUE(h_->openSource());
    EXPECT_NE(ui().device, ui().persistentDevice);
    EXPECT_EQ(count_of(SSD_OPEN), 2u);
    ASSERT_TRUE(h_->closeSource());
    EXPECT_EQ(count_of(SSD_CLOSE), 1u);

    ASSERT_TRUE(h_->closePersistentDevice());
    EXPECT_EQ(ui().persistentDevice, 0u);
    EXPECT_EQ(ui().pollState, 0);
    EXPECT_EQ(count_of(SSD_CLOSE), 2u);
}

TEST_F(Persistent, NoneWhenTheRecordSaysMinusOne)
{
    start(-1);
    EXPECT_EQ(ui().persistentDevice, 0u);
    EXPECT_EQ(count_of(SSD_OPEN), 0u);
    ui().sourceKind = UI_SOURCE_SCANNER;
    ui().deviceIndex = 0;
    ASSERT_TRUE(h_->openSource());
    EXPECT_EQ(ui().pollState, 0) << "no paper poll without the persistent scanner";
    EXPECT_EQ(count_of(SSD_OPEN), 1u);
    // Closes the device and also sets the source kind back to none.
    ASSERT_TRUE(h_->closeSourceAndReset());
    EXPECT_EQ(count_of(SSD_CLOSE), 1u);
    EXPECT_EQ(ui().sourceKind, UI_SOURCE_NONE);
}

TEST_F(Persistent, CapabilitiesOfTheSource)
{
    start(-1);
    drv_.image(800, 1000, 100);
    ui().sourceKind = UI_SOURCE_SCANNER;
    ui().previewResolution = 75;
    ASSERT_TRUE(h_->openSource());
    ASSERT_TRUE(h_->readCapabilities());
    EXPECT_GT(ui().pageRect.right, 0);
    EXPECT_GT(ui().pageRect.bottom, 0);
    EXPECT_LE(ui().typeCount, UI_MAX_TYPES);
    EXPECT_GT(ui().maxResolution, 0u);
}

// Follows one image through a turn and back. The preview, the frame and the kept sizes must swap
// width and height along with the image, or a selection would cover the wrong part: the 40 x 30
// frame becomes 30 x 40 and then 40 x 30 again.
TEST_F(Persistent, TurnAndUndoKeepTheGeometryInStep)
{
    start(-1);
    drv_.image(200, 100, 300);
    ui().sourceKind = UI_SOURCE_SCANNER;
    ASSERT_TRUE(h_->openSource());
    ASSERT_TRUE(h_->readCapabilities());
    ui().imageType = UI_TYPE_GREY;
    ui().displayResolution = 300;
    ui().previewRect = UI_XYWH{0, 0, 200, 100};
    ASSERT_TRUE(h_->setScanArea());
    ASSERT_TRUE(h_->scanImage());
    ASSERT_NE(ui().image, 0u);
    ui().outputWidth = 200;
    ui().outputHeight = 100;
    ui().frame = UI_XYWH{10, 20, 40, 30};
    ui().paperFrameWidth = 300;
    ui().paperFrameHeight = 400;
    ui().savedWidth = 30;
    ui().savedHeight = 40;

    ui().orientation = 0;
    DWORD image = ui().image;
    EXPECT_EQ(h_->rotateImage(&image, 1), 0u);
    EXPECT_EQ(image, ui().image) << "no orientation: nothing is sent";

    ui().orientation = 1;
    ui().rotation = 1; // a quarter turn clockwise
    ASSERT_EQ(h_->rotateImage(&image, 1), 0u);
    EXPECT_NE(image, 0u);
    // The turned image comes back through the pointer, so the caller has to put the handle into
    // the state; the same goes for undoAll.
    ui().image = image;
    EXPECT_EQ(ui().paperFrameWidth, 400u) << "the kept sizes change places";
    EXPECT_EQ(ui().paperFrameHeight, 300u);
    EXPECT_EQ(ui().savedWidth, 40u);
    EXPECT_EQ(ui().savedHeight, 30u);
    EXPECT_EQ(ui().previewRect.width, 100);
    EXPECT_EQ(ui().previewRect.height, 200);
    EXPECT_EQ(ui().frame.width, 30);
    EXPECT_EQ(ui().frame.height, 40);

    ASSERT_EQ(h_->undoAll(&image), 0u);
    ui().image = image;
    EXPECT_EQ(ui().paperFrameWidth, 300u) << "the undo turns them back";
    EXPECT_EQ(ui().previewRect.width, 200);
    EXPECT_EQ(ui().frame.width, 40);
    EXPECT_TRUE(h_->releaseImage());
    EXPECT_EQ(ui().image, 0u);
}

// ---- gamma tables ----

struct GammaCase {
    WORD gamma;
    BYTE on;
    std::vector<std::pair<int, int>> entries;
};

class Gamma : public Ui, public ::testing::WithParamInterface<GammaCase> {};

TEST_P(Gamma, Entries)
{
    const GammaCase& c = GetParam();
    BYTE table[256];
    // Neither 0 nor 1, so a flag left unwritten fails the check.
    BYTE on = 0xEE;
    h_->gammaTable(c.gamma, table, &on);
    EXPECT_EQ(on, c.on);
    for (auto [i, v] : c.entries)
        EXPECT_EQ(table[i], v) << "entry " << i;
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(table[i], table[i - 1]) << "rises at " << i;
}

// The entries follow 255 * (i / 255) ^ (100 / gamma), cut to a whole number: for gamma 200, entry
// 64 is 127.7 and becomes 127; for 50, entry 128 is 64.2 and becomes 64. Gamma 100 changes nothing
// and leaves the flag 0. Gamma 0, which the formula cannot divide by, gives 0 everywhere but at
// 255.
INSTANTIATE_TEST_SUITE_P(Curves, Gamma,
                         ::testing::Values(GammaCase{100, 0, {{0, 0}, {64, 64}, {200, 200}, {255, 255}}},
                                           GammaCase{200, 1, {{0, 0}, {64, 127}, {255, 255}}},
                                           GammaCase{50, 1, {{0, 0}, {128, 64}, {255, 255}}},
                                           GammaCase{0, 1, {{0, 0}, {254, 0}, {255, 255}}}));

// ---- rectangles back after an edit ----

TEST_F(Ui, QuarterTurnSwapsTheKeptSizesAndTheFields)
{
    struct Case {
        RECT probe;
        bool swapped;
    };
    for (const Case& c : {Case{{0, 0, 20, 10}, true}, Case{{0, 0, 10, 20}, false}}) {
        ui().paperFrameWidth = 300;
        ui().paperFrameHeight = 400;
        ui().savedWidth = 30;
        ui().savedHeight = 40;
        RECT first[UI_GEOMETRY_RECTS] = {};
        // Edges become origin and size: the frame 10, 20, 110, 220 turns into x 10, y 20, width
        // 100, height 200.
        first[0] = RECT{0, 0, 500, 300};   // the preview
        first[1] = RECT{10, 20, 110, 220}; // the frame
        first[1 + 1 + 1 + 9] = c.probe;
        const RECT zoom{5, 6, 15, 26};
        h_->takeGeometryBack(first, zoom, 640, 480);
        EXPECT_EQ(ui().paperFrameWidth, c.swapped ? 400u : 300u);
        EXPECT_EQ(ui().paperFrameHeight, c.swapped ? 300u : 400u);
        EXPECT_EQ(ui().savedWidth, c.swapped ? 40u : 30u);
        EXPECT_EQ(ui().savedHeight, c.swapped ? 30u : 40u);
        EXPECT_EQ(ui().previewRect.width, 500);
        EXPECT_EQ(ui().frame.x, 10);
        EXPECT_EQ(ui().frame.height, 200);
        EXPECT_EQ(ui().zoomRect.width, 10);
        EXPECT_EQ(ui().zoomRect.height, 20);
        EXPECT_EQ(ui().outputWidth, 640u);
    }
}

// Each axis is judged alone. Left and right are both 50, so x falls to 0, while 60 to 90 gives a
// height of 30 and y stays 60.
TEST_F(Ui, EmptyAreasStartAtZero)
{
    RECT first[UI_GEOMETRY_RECTS] = {};
    first[1] = RECT{50, 60, 50, 90}; // no width
    h_->takeGeometryBack(first, RECT{}, 0, 0);
    EXPECT_EQ(ui().frame.x, 0);
    EXPECT_EQ(ui().frame.y, 60);
    EXPECT_EQ(ui().frame.height, 30);
}

// ---- brightness and contrast ----

TEST_F(Ui, BrightnessAndContrastRecord)
{
    struct Case {
        SHORT b, c;
        DWORD type;
        SHORT v0, v1;
    };
    // A single non-zero value gets its own type and sits in value[0], contrast included, so 0 and
    // 7 give 7 and 0. Two values, or two zeros, use the combined type with brightness first.
    for (const Case& c : {Case{10, 20, IMM_ADJ_BRIGHTNESS_CONTRAST, 10, 20}, Case{0, 0, IMM_ADJ_BRIGHTNESS_CONTRAST, 0, 0},
                          Case{-5, 0, IMM_ADJ_BRIGHTNESS, -5, 0}, Case{0, 7, IMM_ADJ_CONTRAST, 7, 0}}) {
        const IMM_ADJUST a = h_->brightContrastAdjust(c.b, c.c);
        EXPECT_EQ(a.type, c.type) << c.b << "," << c.c;
        EXPECT_EQ(a.value[0], c.v0);
        EXPECT_EQ(a.value[1], c.v1);
    }
}

} // namespace
