// The installed message files: every text key of the suite that has a file
// loads through its registry value, and the font texts the platform services
// read are well formed.  Read-only, so these run beside other tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "osu.h"

namespace {

struct Text {
    OSU_TEXT_HANDLE h = 99;
    OSU_ERROR_WORD rc;
    explicit Text(const char* key) : rc(OSU_LoadText(&h, key)) {}
    ~Text()
    {
        if (rc == 0)
            OSU_FreeText(h);
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    std::string get(DWORD number) const
    {
        char buf[300] = "";
        return OSU_GetString(h, number, sizeof buf, buf) == 0 ? buf : "(unreadable)";
    }
};

TEST(InstalledTexts, EveryKeyOfTheSuiteLoadsAndAnswersItsFontTexts)
{
    struct Case {
        const char* key;
        DWORD number;
        const char* text;
    } cases[] = {
        {OSU_TEXT_KEY_MAIN, 510, "Arial"},
        {OSU_TEXT_KEY_MAIN, 511, "N"},
        {OSU_TEXT_KEY_CONFIG, 32, "Arial"},
        {OSU_TEXT_KEY_CONFIG, 33, "9"},
        {OSU_TEXT_KEY_CONFIG, 34, "N"},
        {OSU_TEXT_KEY_DRV_COMMON, 113, "Arial"},
        {OSU_TEXT_KEY_DRV_COMMON, 114, "N"},
        {OSU_TEXT_KEY_Z4TR, 102, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.number);
        Text t(c.key);
        ASSERT_EQ(t.rc, 0u);
        EXPECT_EQ(t.get(c.number), c.text);
        // numbers left out are empty texts; no message file has a text 7
        // (0 and 1 are texts of several keys)
        EXPECT_EQ(t.get(7), "");
    }
}

TEST(InstalledTexts, DisplayFontLineAndConfigurationDialogFont)
{
    Text t(OSU_TEXT_KEY_MAIN);
    ASSERT_EQ(t.rc, 0u);
    LOGFONTA lf{};
    ASSERT_EQ(fsOSU_GetFont(t.h, 605, &lf), 0u);
    EXPECT_LT(lf.lfHeight, 0);
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_STREQ(lf.lfFaceName, "Arial");

    HFONT font = nullptr;
    ASSERT_EQ(fsOSU_CreateDlgFont(OSU_TEXT_KEY_CONFIG, 32, 33, 34, &font), 0u);
    ASSERT_NE(font, nullptr);
    LOGFONTA made{};
    GetObjectA(font, sizeof made, &made);
    EXPECT_STREQ(made.lfFaceName, "Arial");
    EXPECT_EQ(made.lfCharSet, ANSI_CHARSET);
    EXPECT_LT(made.lfHeight, 0);
    DeleteObject(font);
}

} // namespace
