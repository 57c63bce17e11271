// The error box without a driver: the caption, the text the table gives
// and the error word, as the watcher reads them off the box.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "osu.h"
#include "utl.h"
#include "vls_test.h"

namespace {

// The expected box is built from the message file and compared with what the watcher logged after
// a direct call of the error box. The fixture loads the texts for each test, and the table cases
// pass session 0 and device 0, so the message can come only from the code table or the fall-back.
// Further tests pin the exact form of the error word and the box shown when no text can be read.
// Boxes are told apart by their count in the log, so a box must be logged before the next one is
// shown.
std::string text_of(OSU_TEXT_HANDLE h, DWORD number)
{
    char buf[512] = "";
    if (OSU_GetString(h, number, sizeof buf, buf) != 0)
        return "";
    return buf;
}

// The watcher writes the line breaks of a box as blanks.
std::string as_logged(const std::string& message, const std::string& label, OSU_ERROR_WORD error)
{
    // The longest result is "0x" with eight digits and the terminator, 11 bytes.
    char word[16];
    std::snprintf(word, sizeof word, "%#08lx", static_cast<unsigned long>(error));
    return message + "  " + label + " " + word;
}

// Shows the box and returns what the watcher logged for it.
vlstest::Box show(OPM_HSESSION session, OPM_HDEVICE device, OSU_TEXT_HANDLE text, OSU_ERROR_WORD error)
{
    const DWORD pid = GetCurrentProcessId();
    // Boxes of earlier cases stay in the log, so only a count above this one means that the new
    // box has arrived.
    const size_t before = vlstest::boxes_of(pid).size();
    EXPECT_EQ(UIT_OnError(session, device, text, error), IDOK);
    // MessageBoxA returns once the box is closed, but the log may lag behind; 100 tries with 20 ms
    // between them bound the wait.
    for (int i = 0; i < 100; ++i) {
        const auto boxes = vlstest::boxes_of(pid, 100);
        if (boxes.size() > before)
            return boxes.back();
        Sleep(20);
    }
    ADD_FAILURE() << "no box logged";
    return {};
}

class ErrorBox : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OSU_LoadText(&text_, OSU_TEXT_KEY_MAIN), 0u); }
    void TearDown() override { OSU_FreeText(text_); }
    OSU_TEXT_HANDLE text_ = OSU_NO_TEXT;
};

// Only the upper 16 bits of the error select the text. For 0x0C370000 the code 0x0C37 lies 38
// after the start of its run at 0x0C11, whose text is 397, so 435 is expected.
struct TableCase {
    const char* what;
    OSU_ERROR_WORD error;
    DWORD textNumber;
};

// The rows favour the first and last codes of runs and the gaps beside them, where a wrong bound
// in the table would show. Some carry non-zero low bits, as 0x2C180123 does, to show that these do
// not affect the choice of text.
const TableCase kTableCases[] = {
    {"copier printer, no function id", 0x2C010000, 613},
    {"copier, single-code rows", 0x2C030000, 47},
    {"copier run end", 0x2C180123, 547},
    {"image manager run start", 0x0C010050, 383},
    {"image manager run end", 0x0C370000, 435},
    {"image manager single row", 0x0C100000, 467},
    {"skew library", 0x0C3D0000, 647},
    {"operation cancelled", 0x0C640000, 436},
    {"line transformation run end", 0x10090000, 452},
    {"platform: message text missing (322)", 0x14090060, 322},
    {"platform: no device record (327)", 0x140E0090, 327},
    {"platform run end", 0x14240230, 349},
    {"lock rows out of order", 0x14260D07, 518},
    {"lock held", 0x14280141, 517},
    {"data source", 0x18010010, 548},
    {"reserved module 8", 0x20070000, 443},
    {"colour matching", 0x24050000, 621},
    {"operation manager: no session", 0x28030050, 459},
    {"operation manager: image too large", 0x28100000, 555},
    {"operation manager: no feeder", 0x28500000, 466},
    {"driver run start", 0x80000000, 350},
    {"driver run end", 0x801E0000, 380},
    {"port busy", 0x80220000, 381},
    {"scanner cannot be opened", 0x80230000, 382},
    // not listed: no session, so the driver gives no text either
    {"gap after the image manager's first run", 0x0C0F0000, 258},
    {"image too large of the image manager", 0x0C3E0000, 258},
    {"line transformation failed in the image manager", 0x0C3F0000, 258},
    {"no install location", 0x14290090, 258},
    {"driver gap", 0x801F0000, 258},
    {"copier gap", 0x2C050000, 258},
    {"module 0", 0x0384037, 258},
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.what; }

class TableText : public ErrorBox, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableText, CaptionTextAndWord)
{
    const TableCase& c = GetParam();
    const std::string message = text_of(text_, c.textNumber);
    // An unreadable text comes back empty and could match an equally empty box, so the case stops
    // here.
    ASSERT_FALSE(message.empty()) << "text " << c.textNumber << " is in the message file";
    const vlstest::Box box = show(0, 0, text_, c.error);
    EXPECT_EQ(box.caption, text_of(text_, UIT_TEXT_CAPTION));
    EXPECT_EQ(box.text, as_logged(message, text_of(text_, UIT_TEXT_LABEL), c.error));
}

INSTANTIATE_TEST_SUITE_P(Codes, TableText, ::testing::ValuesIn(kTableCases));

TEST_F(ErrorBox, WordIsWrittenWithPrefixInItsEightCharacters)
{
    // The field width of 8 is a minimum that includes "0x". This word needs all eight digits and
    // so takes ten characters, while 0x2A below is padded to six digits. The label is spelled out
    // here instead of being read from the message file.
    const vlstest::Box a = show(0, 0, text_, 0x2C010000);
    EXPECT_EQ(a.text, text_of(text_, 613) + "  Error code: 0x2c010000");
    // code 0, function id 2, detail 10: the prefix counts in the field
    const vlstest::Box b = show(0, 0, text_, 0x2A);
    EXPECT_EQ(b.text, text_of(text_, 258) + "  Error code: 0x00002a");
}

// This runs without the fixture, so no message file is loaded for it.
TEST(ErrorBoxNoTexts, AMissingMessageFileStillShowsTheWord)
{
    for (OSU_TEXT_HANDLE bad : {OSU_NO_TEXT, 16}) {
        const vlstest::Box box = show(0, 0, bad, 0x2C010000);
        EXPECT_EQ(box.caption, "");
        // Message and label are both empty: the two line breaks logged as blanks and the blank
        // before the word make the three blanks.
        EXPECT_EQ(box.text, "   0x2c010000") << bad;
    }
}

} // namespace
