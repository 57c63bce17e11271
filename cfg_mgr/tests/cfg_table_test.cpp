// The table file's readers and value forms, and the names the configuration
// program makes, without a display or a store.
#include <gtest/gtest.h>

#include <cstring>

#include "../cfg.h"
#include "vls_test.h"

namespace {

using cfg::Entry;
using cfg::Fault;

// Runs one text through the section reader under several names. A header counts even with other
// text around its brackets, and CRLF and LF line ends can mix.
TEST(CfgLineReader, Sections)
{
    // The comment line holds a "=" but stands before any header, so it must yield no entry. The
    // last line has no line end and must still be read.
    const std::string file = "; comment with a = sign\r\n"
                             "junk [Vellomar Driver Table] here\r\n"
                             "MORVANE RQ-07294B=VLS_Z4TR.DRV\r\n"
                             " Spaced Name = b = c\r\n"
                             "\r\n"
                             "After=the end\r\n"
                             "[vellomar aliases]\n"
                             "A=B\n"
                             "[Empty]\n"
                             "[Last]\n"
                             "k=v";
    std::vector<Entry> e;
    // A Fault tests as true when something went wrong, so EXPECT_FALSE here means the read
    // succeeded. The 16 is the most entries to take.
    EXPECT_FALSE(cfg::read_section_text(file, "Vellomar Driver Table", &e, 16));
    // Two entries and not three: the blank line ends the section, so "After=the end" is left out.
    // ASSERT stops the test here, as e[0] and e[1] are read next.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].key, "MORVANE RQ-07294B");
    EXPECT_EQ(e[0].value, "VLS_Z4TR.DRV");
    EXPECT_EQ(e[1].key, " Spaced Name "); // split at the first "=", nothing trimmed
    EXPECT_EQ(e[1].value, " b = c");

    struct Case {
        const char* section;
        // Expected fault text, 0 for none. A missing section and a header without entries give the
        // same T_SECTION_EMPTY.
        int text;
        size_t entries;
    };
    const Case cases[] = {
        {"Vellomar Aliases", cfg::T_SECTION_EMPTY, 0}, // the header is case-sensitive
        {"vellomar aliases", 0, 1},
        {"Empty", cfg::T_SECTION_EMPTY, 0},
        {"Missing", cfg::T_SECTION_EMPTY, 0},
        {"Last", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(cfg::read_section_text(file, c.section, &e, 16).text, c.text);
        // The vector is reused by each row, so a count of 0 after a row that left one entry shows
        // that a failed read empties it too.
        EXPECT_EQ(e.size(), c.entries);
    }

    std::string many = "[S]\n";
    for (int i = 0; i < 18; ++i)
        many += "k" + std::to_string(i) + "=v\n";
    // Eighteen entries, k0 to k17, meet a limit of 16: k16 and k17 are dropped and no fault is
    // raised.
    EXPECT_FALSE(cfg::read_section_text(many, "S", &e, 16));
    EXPECT_EQ(e.size(), 16u);
    EXPECT_EQ(e.back().key, "k15");
    // Keys are found whatever their case, unlike section headers. The result points into the
    // vector itself, so it lasts only until the vector changes.
    EXPECT_EQ(cfg::find_entry(e, "K3"), &e[3]);
    EXPECT_EQ(cfg::find_entry(e, "k16"), nullptr);
}

TEST(CfgLineReader, MissingFile)
{
    vlstest::TempDir dir;
    std::vector<Entry> e;
    // The file was not created in the fresh folder. An unopened file has its own text, apart from
    // that of an empty section.
    EXPECT_EQ(cfg::read_section(dir.file("none.dat"), "S", &e).text, cfg::T_TABLE_NOT_OPENED);
}

// This reader differs from the line reader above: it matches section names in any case and drops
// the blanks around "=".
TEST(CfgProfileReader, KeysInFileOrderAndBoundedValues)
{
    vlstest::TempDir dir;
    const std::string path = dir.file("t.dat");
    vlstest::write_file(path, {});
    {
        const std::string body = "[Vellomar Copier Paper]\nA4 = 210,297\nLetter=215.9,279.4\nB5=182,257\n[X]\nlong=" +
                                 std::string(40, 'x') + "\n";
        // The share mode is 0, so nobody else can open the file until this handle is closed. That
        // has to happen before the readers run.
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD put = 0;
        WriteFile(f, body.data(), static_cast<DWORD>(body.size()), &put, nullptr);
        CloseHandle(f);
    }
    EXPECT_EQ(cfg::profile_keys(path, "vellomar copier paper"), (std::vector<std::string>{"A4", "Letter", "B5"}));
    std::string v;
    EXPECT_FALSE(cfg::profile_value(path, "Vellomar Copier Paper", "a4", 15, &v));
    EXPECT_EQ(v, "210,297");
    // The value has 40 characters. A limit of 31 refuses it instead of cutting it, and a limit of
    // exactly 40 takes it, so the limit counts characters without the closing zero.
    EXPECT_EQ(cfg::profile_value(path, "X", "long", 31, &v).text, cfg::T_VALUE_TOO_LONG);
    EXPECT_FALSE(cfg::profile_value(path, "X", "long", 40, &v));
    // A missing key is no fault. The value still held 40 characters from the call before, so the
    // empty result shows it is overwritten.
    EXPECT_FALSE(cfg::profile_value(path, "X", "missing", 31, &v));
    EXPECT_EQ(v, "");
}

TEST(CfgValues, Fields)
{
    char field[32];
    // Filled with a non-zero byte, so that the closing zero checked below must come from
    // put_field.
    std::memset(field, 'x', sizeof field);
    // 31 characters are the most a 32-byte field takes, the last byte being kept for the zero.
    EXPECT_FALSE(cfg::put_field(field, std::string(31, 'a'), "k"));
    EXPECT_EQ(field[30], 'a');
    EXPECT_EQ(field[31], 0);
    EXPECT_FALSE(cfg::put_field(field, "ab", "k"));
    EXPECT_EQ(std::string(field), "ab");
    EXPECT_EQ(field[31], 0); // padded with zeros
    const Fault f = cfg::put_field(field, std::string(32, 'a'), "Section: key");
    EXPECT_EQ(f.text, cfg::T_VALUE_TOO_LONG);
    EXPECT_EQ(f.detail, "Section: key");
    EXPECT_EQ(std::string(field), "ab"); // a refused value leaves the field alone
}

// The form is thirteen values split by ";": five whole numbers, four that may have a fraction,
// then four whole numbers.
TEST(CfgValues, Tintwise)
{
    CFG_TINTWISE_VALUES v{};
    ASSERT_FALSE(cfg::parse_tintwise("1;2;3;4;5;0.5;1.5;2.5;3.5;10;11;12;13", &v, "d"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v.v1to5[i], i + 1);
    EXPECT_FLOAT_EQ(v.v6to9[0], 0.5f);
    EXPECT_FLOAT_EQ(v.v6to9[3], 3.5f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v.v10to13[i], 10 + i);
    // Blanks around a value and a minus sign are accepted, and the middle four may be written
    // without a fraction.
    ASSERT_FALSE(cfg::parse_tintwise(" -1; 2;3;4;5;1;2;3;4;5;6;7;8 ", &v, "d"));
    EXPECT_EQ(v.v1to5[0], -1);

    const char* refused[] = {
        "1;2;3;4;5;0.5;1.5;2.5;3.5;10;11;12",      // 12 values
        "1;2;3;4;5;0.5;1.5;2.5;3.5;10;11;12;13;14", // 14 values
        "1;2;3;4;5;0.5;1.5;2.5;3.5;10;11;12;",     // an empty 13th
        "1.5;2;3;4;5;0.5;1.5;2.5;3.5;10;11;12;13", // a fraction where a whole number belongs
        "1;2;3;4;5;0.5;x;2.5;3.5;10;11;12;13",
        "",
    };
    for (const char* r : refused) {
        SCOPED_TRACE(r);
        CFG_TINTWISE_VALUES w{};
        // A marker to show that a refused text changes nothing. In the row with "x" the first six
        // values are good, so they must not be stored before the rest is checked.
        w.v1to5[0] = 77;
        EXPECT_EQ(cfg::parse_tintwise(r, &w, "d").text, cfg::T_SECTION_EMPTY);
        EXPECT_EQ(w.v1to5[0], 77);
    }
}

// Sizes come back multiplied by 1000, so three decimals are the most that fit: 100.125 gives
// 100125 and 1.2345 is refused. 99999999 is refused as well; times 1000 it would pass the DWORD
// range.
TEST(CfgValues, Paper)
{
    struct Case {
        const char* value;
        bool ok;
        DWORD w, h;
    };
    const Case cases[] = {
        {"210,297", true, 210000, 297000},
        {"215.9,279.4", true, 215900, 279400},
        {" 100.125 , 50 ", true, 100125, 50000},
        {"210", false, 0, 0},
        {"210;297", false, 0, 0},
        {"210,", false, 0, 0},
        {"0,297", false, 0, 0},
        {"-210,297", false, 0, 0},
        {"1.2345,5", false, 0, 0},
        {"99999999,1", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DWORD w = 0, h = 0;
        const Fault f = cfg::parse_paper(c.value, &w, &h, "A4");
        EXPECT_EQ(!f, c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        } else {
            EXPECT_EQ(f.text, cfg::T_PAPER_BAD);
        }
    }
}

TEST(CfgNames, DeviceNameAndFolders)
{
    // Both parts arrive padded with blanks, which are cut before the two are joined by a single
    // blank.
    EXPECT_EQ(cfg::device_name("MORVANE ", "RQ-07294B       "), "MORVANE RQ-07294B");
    // A backslash is added only where the folder lacks one, and number 0 adds no digits to the
    // name.
    EXPECT_EQ(cfg::source_folder("C:\\windows", 0), "C:\\windows\\Twain_32\\Morvane Trelvik Z4TR\\");
    EXPECT_EQ(cfg::source_folder("C:\\windows\\", 2), "C:\\windows\\Twain_32\\Morvane Trelvik Z4TR2\\");
    EXPECT_EQ(cfg::source_folder("C:\\", 15), "C:\\Twain_32\\Morvane Trelvik Z4TR15\\");
}

TEST(CfgNames, HostAndLines)
{
    OSU_DEVICE_RECORD d{};
    std::strcpy(d.deviceName, "MORVANE RQ-07294B");
    std::strcpy(d.alias, "Trelvik Z4TR");
    d.adapter = 1001;
    EXPECT_EQ(cfg::host_text(d, "LPT1:"), "1");
    EXPECT_EQ(cfg::host_text(d, "LPT2:"), "2");
    // Without a digit after "LPT" the text falls back to "1".
    EXPECT_EQ(cfg::host_text(d, "LPT"), "1");
    EXPECT_EQ(cfg::host_text(d, "LPT-:"), "1");
    EXPECT_EQ(cfg::device_line(d, "LPT1:", true), "MORVANE RQ-07294B\t1\tTrelvik Z4TR");
    EXPECT_EQ(cfg::device_line(d, "LPT1:", false), "MORVANE RQ-07294B\t1");
    // With this adapter the text is made from adapter and target id, and the port name no longer
    // matters.
    d.adapter = 2;
    d.targetId = 5;
    EXPECT_EQ(cfg::host_text(d, "LPT1:"), "AD:2 ID:5");
}

TEST(CfgNames, AliasesAreUniqueAndFit)
{
    CFG_DEVICE_TABLE_RECORD t{};
    // strcpy does not check the room, so an alias passed here may have at most 31 characters.
    auto put = [&](int row, const std::string& alias) { std::strcpy(t.rows[row].alias, alias.c_str()); };
    EXPECT_EQ(cfg::unique_alias(t, 0, "Scanner"), "Scanner");
    put(0, "Scanner");
    EXPECT_EQ(cfg::unique_alias(t, 1, "Scanner"), "Scanner-2");
    put(1, "Scanner-2");
    EXPECT_EQ(cfg::unique_alias(t, 2, "Scanner"), "Scanner-3");
    // only rows before the row itself count
    EXPECT_EQ(cfg::unique_alias(t, 0, "Scanner"), "Scanner");

    const std::string full(31, 'A');
    put(2, full);
    const std::string second = cfg::unique_alias(t, 3, full);
    // The suffix must fit too, so the base gives way: 29 letters and "-2" make 31 characters.
    EXPECT_EQ(second, std::string(29, 'A') + "-2");
    EXPECT_LT(second.size(), sizeof t.rows[0].alias);
    // a base longer than the field is cut to it
    EXPECT_EQ(cfg::unique_alias(t, 2, std::string(40, 'B')), std::string(31, 'B'));

    // Row 2 has the plain name, so row i gets the suffix i - 1. From row 11 on, "-10" needs three
    // characters and the base shrinks to 28 letters, which leaves "-14" in row 15.
    for (int i = 3; i < 16; ++i)
        put(i, cfg::unique_alias(t, i, full));
    EXPECT_EQ(std::string(t.rows[15].alias), std::string(28, 'A') + "-14");
}

TEST(CfgNames, DeviceIdsAreNeverZeroAndNeverRepeat)
{
    cfg::IdMaker ids;
    // Reserving 0 must not upset the maker: the ids that follow still have to be non-zero and
    // distinct.
    ids.reserve(0);
    std::vector<DWORD> seen;
    for (int i = 0; i < 200; ++i) {
        const DWORD id = ids.next();
        EXPECT_NE(id, 0u);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), id), seen.end());
        seen.push_back(id);
    }
    EXPECT_EQ(cfg::configured_count(CFG_DEVICE_TABLE_RECORD{}), 0);
}

} // namespace
