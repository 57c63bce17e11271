// The arithmetic and the tables of saving, printing, device choice and the
// presets, through the test copy's inner routines.
#include "ui_fixture.h"

#include <cstring>

namespace {

using uitest::Ui;

CFG_OUTPUT_DEVICE_ENTRY preset(const char* name, const char* value)
{
    CFG_OUTPUT_DEVICE_ENTRY e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::memcpy(e.value, value, std::min(std::strlen(value), sizeof e.value));
    return e;
}

TEST_F(Ui, FinalScanAreaIsPulledInsideTheDevice)
{
    const struct {
        DWORD x, w, max, wantX, wantW;
    } cases[] = {
        {10, 50, 100, 10, 50},          // inside
        {80, 50, 100, 50, 50},          // moved back to end at the edge
        {10, 150, 100, 0, 100},         // wider than the device: the whole width
        {0xFFFFFFF0u, 32, 100, 68, 32}, // a sum past 32 bits still counts as outside
    };
    for (const auto& c : cases) {
        DWORD x = c.x, w = c.w, y = c.x, h = c.w;
        h_->clipArea(&x, &w, c.max, &y, &h, c.max);
        EXPECT_EQ(x, c.wantX) << c.x << " " << c.w;
        EXPECT_EQ(w, c.wantW) << c.x << " " << c.w;
        EXPECT_EQ(y, c.wantX);
        EXPECT_EQ(h, c.wantW);
    }
}

TEST_F(Ui, ScaledResolutionAndTheAreaAtAResolution)
{
    UI_STATE& s = ui();
    s.scanResolution = 300;
    s.minResolution = 50;
    s.maxResolution = 600;
    for (auto [scale, want] : {std::pair<DWORD, WORD>{100, 300}, {200, 600}, {400, 600}, {10, 50}, {50, 150}}) {
        s.scale = scale;
        EXPECT_EQ(h_->scaledResolution(), want) << scale;
    }

    s.previewRect = UI_XYWH{0, 0, 200, 300};
    s.printMaxWidth = s.printMaxHeight = 0;
    DWORD x, y, w, h;
    // a frame: scaled from the preview to the device
    s.frame = UI_XYWH{20, 30, 100, 150};
    s.zoomRect = UI_XYWH{};
    s.frameLocked = 0;
    h_->areaFromSelection(s, 2000, 3000, &x, &y, &w, &h);
    EXPECT_EQ(x, 200u);
    EXPECT_EQ(y, 300u);
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 1500u);
    // no frame, a zoomed preview: the zoomed part, its y scaled with the height
    s.frame = UI_XYWH{};
    s.zoomRect = UI_XYWH{50, 60, 100, 150};
    h_->areaFromSelection(s, 2000, 3000, &x, &y, &w, &h);
    EXPECT_EQ(x, 500u);
    EXPECT_EQ(y, 600u);
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 1500u);
    // the whole preview, cut to the device's largest size at the resolution
    s.zoomRect = UI_XYWH{};
    s.printMaxWidth = 1500;
    s.printMaxHeight = 5000;
    h_->areaFromSelection(s, 2000, 3000, &x, &y, &w, &h);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(w, 1500u);
    EXPECT_EQ(h, 3000u);
    // a frame of no height still scans one line
    s.printMaxWidth = s.printMaxHeight = 0;
    s.frame = UI_XYWH{0, 0, 1, 0};
    h_->areaFromSelection(s, 100, 100, &x, &y, &w, &h);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
}

TEST_F(Ui, StoredPrinterChoiceTakesTheModesOwnSizeAndItsExtra)
{
    struct {
        DEVMODEA mode;
        BYTE extra[1000];
    } big{};
    std::snprintf(reinterpret_cast<char*>(big.mode.dmDeviceName), sizeof big.mode.dmDeviceName, "%s",
                  "A printer name of exactly thirty-two chars!");
    big.mode.dmSize = sizeof(DEVMODEA);
    big.mode.dmDriverExtra = 100;
    std::memset(big.extra, 0xAB, sizeof big.extra);
    struct {
        DEVNAMES names;
        char text[200];
    } dn{};
    dn.names.wDriverOffset = sizeof(DEVNAMES);
    std::strcpy(dn.text, "winspool");
    dn.names.wDeviceOffset = static_cast<WORD>(sizeof(DEVNAMES) + 9);
    std::strcpy(dn.text + 9, "dev");
    dn.names.wOutputOffset = static_cast<WORD>(sizeof(DEVNAMES) + 13);
    std::memset(dn.text + 13, 'P', 150); // a port name longer than its field
    CFG_PRINTER_RECORD r;
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_EQ(h_->storeDevMode(&r, &big.mode, &dn.names, TRUE), 0u);
    EXPECT_EQ(std::strlen(r.deviceName), sizeof r.deviceName - 1); // terminated
    EXPECT_STREQ(r.driverName, "winspool");
    EXPECT_EQ(std::strlen(r.portName), sizeof r.portName - 1);
    const DWORD whole = sizeof(DEVMODEA) + 100;
    EXPECT_EQ(r.devMode[whole - 1], 0xAB);
    EXPECT_EQ(r.devMode[whole], 0); // nothing beyond the mode's own bytes
    // the fax keeps the head only
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_EQ(h_->storeDevMode(&r, &big.mode, &dn.names, FALSE), 0u);
    EXPECT_EQ(r.devMode[sizeof(DEVMODEA)], 0);
    // a mode that claims more than the field holds is cut to the field
    big.mode.dmDriverExtra = 60000;
    ASSERT_EQ(h_->storeDevMode(&r, &big.mode, nullptr, TRUE), 0u);

    DEVMODEA colour{};
    colour.dmFields = DM_COLOR;
    colour.dmColor = DMCOLOR_COLOR;
    EXPECT_EQ(h_->dibFormFor(&colour, 1), IMM_DIB_24BIT);
    colour.dmColor = DMCOLOR_MONOCHROME;
    EXPECT_EQ(h_->dibFormFor(&colour, 24), IMM_DIB_8BIT);
    EXPECT_EQ(h_->dibFormFor(nullptr, 1), IMM_DIB_1BIT);
    EXPECT_EQ(h_->dibFormFor(nullptr, 8), IMM_DIB_8BIT);
    EXPECT_EQ(h_->dibFormFor(nullptr, 32), IMM_DIB_24BIT);
}

TEST_F(Ui, DeviceRowsAndTheAboutButton)
{
    OSU_DEVICE_RECORD row{};
    EXPECT_FALSE(h_->deviceRowInUse(row));
    std::memset(row.name, 'N', sizeof row.name); // a full field without its zero
    EXPECT_TRUE(h_->deviceRowInUse(row));
    char copy[40];
    std::memset(copy, 'x', sizeof copy);
    h_->copyName(copy, sizeof copy, row.name, sizeof row.name);
    EXPECT_EQ(std::strlen(copy), sizeof row.name);
    char small[8];
    h_->copyName(small, sizeof small, row.name, sizeof row.name);
    EXPECT_EQ(std::strlen(small), 7u);
    // the OK button of 98 x 22 pixels on the panel's plate
    EXPECT_EQ(h_->aboutButtonX(98), 75);
    EXPECT_EQ(h_->aboutButtonY(22), 235);
}

TEST_F(Ui, PresetTableFillsHolesAndRefusesValuesOutOfReach)
{
    CFG_OUTPUT_DEVICE_ENTRY rows[UI_MAX_PRESETS]{};
    DWORD count = 0;
    for (const char* name : {"Screen", "Printer", "Fax", "Mine"})
        ASSERT_GE(h_->addPreset(rows, &count, preset(name, "300")), 0);
    EXPECT_EQ(count, 4u);
    h_->deletePreset(rows, &count, 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(rows[1].name[0], 0);
    EXPECT_EQ(h_->presetPosition(rows, 2), 1); // the rows after the hole move up one place
    EXPECT_EQ(h_->addPreset(rows, &count, preset("New", "150")), 1); // the hole is filled
    EXPECT_EQ(h_->presetPosition(rows, 1), 1);
    EXPECT_EQ(h_->presetPosition(rows, 3), 3);
    while (count < UI_MAX_PRESETS)
        h_->addPreset(rows, &count, preset("More", "75"));
    EXPECT_EQ(h_->addPreset(rows, &count, preset("Full", "75")), -1);

    DWORD item = 0;
    ASSERT_TRUE(h_->presetItemValue(3, preset("A", "1200"), &item));
    EXPECT_EQ(item, (3u << 16) | 1200u);
    EXPECT_FALSE(h_->presetItemValue(3, preset("A", "70000"), &item)); // does not fit its 16 bits
    EXPECT_FALSE(h_->presetItemValue(3, preset("A", "abc"), &item));
    EXPECT_TRUE(h_->presetItemValue(3, preset("A", "655350"), &item) == FALSE); // six digits, no zero

    const std::string ocr = text(633);
    ASSERT_EQ(ocr.size(), 3u);
    EXPECT_TRUE(h_->isOcrPreset("OCR text", ocr.c_str()));
    EXPECT_TRUE(h_->isOcrPreset("OCR", ocr.c_str()));
    EXPECT_FALSE(h_->isOcrPreset("ocr", ocr.c_str()));
    EXPECT_FALSE(h_->isOcrPreset("OC", ocr.c_str()));

    const struct {
        const char* typed;
        bool ok;
    } resolutions[] = {{"24", false}, {"25", true}, {"1200", true}, {"1201", false}, {"", false}, {"x", false}};
    for (const auto& c : resolutions) {
        DWORD v = 0;
        EXPECT_EQ(h_->presetResolutionValid(c.typed, &v) != FALSE, c.ok) << c.typed;
    }
}

TEST_F(Ui, PresetAreaScalesWithoutOverflow)
{
    EXPECT_EQ(h_->scalePresetValue(100, 2480, 2480, 400, 400), 100u);
    EXPECT_EQ(h_->scalePresetValue(100, 2480, 2480, 400, 200), 50u);
    EXPECT_EQ(h_->scalePresetValue(100, 2480, 1240, 400, 400), 200u);
    // 32-bit products would wrap here: 3000 x 5000 x 2000
    EXPECT_EQ(h_->scalePresetValue(3000, 5000, 2500, 1000, 2000), 12000u);
    EXPECT_EQ(h_->scalePresetValue(2000000, 40000, 20000, 30000, 60000), 8000000u);
}

TEST_F(Ui, FilterEntryLengthCountsBothZeros)
{
    const char entry[] = "Windows bitmap\0*.bmp\0";
    EXPECT_EQ(h_->filterEntryLength(entry), sizeof "Windows bitmap" + sizeof "*.bmp");
}

} // namespace
