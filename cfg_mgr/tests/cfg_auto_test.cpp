// The configuration program's start-up and automatic configuration, run as
// "VLS_CFG AUTO" on the shipped table file and on variants of it.
#include "cfg_fixture.h"

#include "../cfg.h"

namespace {

using namespace cfgtest;

// Runs the program against an emulated scanner and then reads back the records and folders it
// left. The data-source folders are outside the store and outlive a run, so they are removed
// before and after each test; otherwise one test's folder would pass for the next one's result.
class CfgAuto : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu_.ready());
        ASSERT_FALSE(text(10).empty()) << "the message file of the configuration program is not installed";
        remove_sources();
    }
    void TearDown() override { remove_sources(); }

    // The shipped table file in a program folder with the scanner's driver
    // and the data source beside the program.
    static std::unique_ptr<Install> complete(const std::string& table = shipped_table())
    {
        // Tests that need the driver or the data source absent build their Install by hand
        // instead.
        auto in = std::make_unique<Install>(table);
        in->add_driver();
        in->add_source();
        return in;
    }

    // Declared in the fixture so that it lasts for the whole test, including several runs.
    // NoScannerOnLpt1 unplugs it between two runs.
    Emulator emu_;
};

TEST_F(CfgAuto, ShippedTableFileConfiguresScannerOutputsAndDataSource)
{
    Store store;
    auto in = complete();
    const Outcome o = run(*in, "AUTO");
    EXPECT_EQ(o.exitCode, 0u);
    // The boxes are compared as message numbers, in order. In these tests 10 ends each run that
    // configures and 9 each run that is refused; another number before it tells the reason.
    EXPECT_EQ(numbers(o.boxes), std::vector<int>{10});

    BYTE configured = 0;
    ASSERT_TRUE(store.read(CFG_CONFIGURED, &configured));
    EXPECT_EQ(configured, 1);

    CFG_DRIVER_TABLE_RECORD drivers;
    ASSERT_TRUE(store.read(CFG_DRIVER_TABLE, &drivers));
    EXPECT_EQ(CFG_STR(drivers.entries[0].deviceName), "MORVANE RQ-07294B");
    EXPECT_EQ(CFG_STR(drivers.entries[0].driverFile), "VLS_Z4TR.DRV");
    // An empty name after the last entry shows that nothing more was stored.
    EXPECT_EQ(drivers.entries[1].deviceName[0], 0);

    OSU_DEVICE_RECORD source;
    ASSERT_TRUE(store.read(CFG_FILE_SCANNER, &source));
    // Ids are made during the run and not known beforehand, so the test checks only that they are
    // set and, further down, that they differ.
    EXPECT_NE(source.deviceId, 0u);
    EXPECT_EQ(CFG_STR(source.deviceName), "Vellomar File Source");
    EXPECT_EQ(CFG_STR(source.driverFile), "VLS_FILE.DRV");
    EXPECT_EQ(source.name[0], 0);

    CFG_OUTPUT_DEVICES_RECORD outputs;
    DWORD outputCount = 0;
    ASSERT_TRUE(store.read(CFG_OUTPUT_DEVICES, &outputs));
    ASSERT_TRUE(store.read(CFG_OUTPUT_DEVICE_COUNT, &outputCount));
    EXPECT_EQ(outputCount, 4u);
    EXPECT_EQ(CFG_STR(outputs.entries[0].name), "Printer");
    EXPECT_EQ(CFG_STR(outputs.entries[0].value), "300");
    EXPECT_EQ(CFG_STR(outputs.entries[3].name), "Screen");
    EXPECT_EQ(outputs.entries[4].name[0], 0);

    cfg::CFG_COPIER_OUTPUT_RECORD paper;
    ASSERT_TRUE(store.read(CFG_COPIER_OUTPUT, &paper));
    EXPECT_EQ(paper.count, 5u);
    EXPECT_EQ(CFG_STR(paper.sizes[0].name), "A4");
    // Sizes are stored in micrometres: 210 mm is 210000, and the 215.9 mm of the third size is
    // 215900.
    EXPECT_EQ(paper.sizes[0].width, 210000u);
    EXPECT_EQ(paper.sizes[0].height, 297000u);
    EXPECT_EQ(CFG_STR(paper.sizes[2].name), "Letter");
    EXPECT_EQ(paper.sizes[2].width, 215900u);
    EXPECT_EQ(paper.sizes[2].height, 279400u);
    EXPECT_EQ(paper.chosen, 0);

    CFG_MONITOR_PROFILE_RECORD monitor;
    ASSERT_TRUE(store.read(CFG_MONITOR_PROFILE, &monitor));
    EXPECT_EQ(CFG_STR(monitor.description), "Vellomar Generic Monitor");
    DWORD monitorValue = 0;
    // Copied out of the raw bytes instead of read through a cast pointer. The value is kept so
    // that the scanner's profile key can be shown to be a different one.
    std::memcpy(&monitorValue, monitor.profileInfo + 52, 4);
    EXPECT_NE(monitorValue, 0u);

    CFG_DEVICE_TABLE_RECORD table;
    ASSERT_TRUE(store.read(CFG_DEVICE_TABLE, &table));
    const OSU_DEVICE_RECORD& scanner = table.rows[0];
    EXPECT_EQ(CFG_STR(scanner.deviceName), "MORVANE RQ-07294B");
    EXPECT_EQ(CFG_STR(scanner.driverFile), "VLS_Z4TR.DRV");
    EXPECT_EQ(CFG_STR(scanner.alias), "Trelvik Z4TR");
    EXPECT_EQ(CFG_STR(scanner.name), "Trelvik Z4TR");
    EXPECT_EQ(scanner.adapter, 1001u);
    EXPECT_EQ(scanner.targetId, 0);
    EXPECT_EQ(scanner.lun, 0);
    EXPECT_NE(scanner.deviceId, 0u);
    EXPECT_NE(scanner.deviceId, source.deviceId);
    EXPECT_EQ(table.rows[1].deviceName[0], 0);

    // Starts at -2, which is neither the 0 expected here nor the -1 stored without a scanner, so a
    // value left unset would be noticed.
    LONG parallel = -2;
    ASSERT_TRUE(store.read(CFG_PARALLEL_SCANNER, &parallel));
    EXPECT_EQ(parallel, 0);

    CFG_SCANNER_PROFILES_RECORD profiles;
    ASSERT_TRUE(store.read(CFG_SCANNER_PROFILES, &profiles));
    // The profile and colour records point to the scanner by its device id, so the id must be the
    // same as in the device table.
    EXPECT_EQ(profiles.entries[0].deviceId, scanner.deviceId);
    EXPECT_NE(profiles.entries[0].profileKey, 0u);
    EXPECT_NE(profiles.entries[0].profileKey, monitorValue);
    EXPECT_EQ(profiles.entries[1].deviceId, 0u);

    CFG_TINTWISE_RECORD tint;
    ASSERT_TRUE(store.read(CFG_TINTWISE_DATA, &tint));
    EXPECT_EQ(tint.entries[0].deviceId, scanner.deviceId);
    const CFG_TINTWISE_VALUES& v = tint.entries[0].values;
    // The table file gives "12;0;12;230;0;0.25;128;1.0;0;128;0;0;0". Values 1 and 4 are checked
    // here, then 6 to 8 as decimals and value 10 as the first of the last group.
    EXPECT_EQ(v.v1to5[0], 12);
    EXPECT_EQ(v.v1to5[3], 230);
    EXPECT_FLOAT_EQ(v.v6to9[0], 0.25f);
    EXPECT_FLOAT_EQ(v.v6to9[1], 128.0f);
    EXPECT_FLOAT_EQ(v.v6to9[2], 1.0f);
    EXPECT_EQ(v.v10to13[0], 128);
    EXPECT_EQ(tint.entries[1].deviceId, 0u);

    // no printer here: the printer and fax records are stored empty
    CFG_PRINTER_RECORD printer;
    // Only the presence of both records is checked here; the contents are looked at after the
    // second run.
    EXPECT_TRUE(store.read(CFG_PRINTER, &printer));
    EXPECT_TRUE(store.read(CFG_FAX, &printer));

    // the data source of row 0, with the scanner's id
    EXPECT_EQ(slurp(source_folder(0) + "\\MORVZ4TR.DS"), Install::source_bytes());
    // The id file must hold the id from the device table, since that is what ties the copied data
    // source to its row.
    EXPECT_EQ(device_id_file(0), scanner.deviceId);
    EXPECT_FALSE(exists(source_folder(1)));

    // every automatic run configures again, with new ids; a printer set up
    // before stays while the system has no default printer
    CFG_PRINTER_RECORD setUp{};
    // Planted between the two runs, so that its survival or replacement shows what the second run
    // did to the printer record.
    std::strcpy(setUp.deviceName, "Set-up printer");
    std::strcpy(setUp.portName, "LPT2:");
    ASSERT_TRUE(store.write(CFG_PRINTER, setUp));
    const Outcome again = run(*in, "AUTO");
    EXPECT_EQ(numbers(again.boxes), std::vector<int>{10});
    CFG_DEVICE_TABLE_RECORD table2;
    ASSERT_TRUE(store.read(CFG_DEVICE_TABLE, &table2));
    EXPECT_NE(table2.rows[0].deviceId, 0u);
    EXPECT_EQ(CFG_STR(table2.rows[0].alias), "Trelvik Z4TR");
    // The second run must rewrite the id file along with the table; an old file beside new ids
    // would fail here.
    EXPECT_EQ(device_id_file(0), table2.rows[0].deviceId);
    ASSERT_TRUE(store.read(CFG_PRINTER, &printer));
    // the rig may give the system a default printer ("name,driver,port")
    char device[256] = "";
    GetProfileStringA("windows", "device", "", device, sizeof device);
    // Takes the part before the first comma: "Laser,winspool,LPT1:" gives "Laser". Without a comma
    // the whole text is taken.
    const std::string defaultPrinter = std::string(device).substr(0, std::string(device).find(','));
    // The expected result depends on the machine: without a default printer the planted record
    // stays, with one it is replaced.
    if (defaultPrinter.empty()) {
        EXPECT_EQ(CFG_STR(printer.deviceName), "Set-up printer");
        EXPECT_EQ(CFG_STR(printer.portName), "LPT2:");
    } else {
        EXPECT_EQ(CFG_STR(printer.deviceName), defaultPrinter);
    }
}

TEST_F(CfgAuto, CommandLine)
{
    struct Case {
        const char* args;
        DWORD exitCode;
        std::vector<int> boxes;
        bool configures;
    };
    // The word is taken in any case and with blanks around it. A leading slash or a longer word is
    // refused with exit code 3 and configures nothing.
    const Case cases[] = {
        {"auto", 0, {10}, true},
        {"  Auto  ", 0, {10}, true},
        {"/AUTO", 3, {35}, false},
        {"AUTOMATIC", 3, {35}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A new store for each case, so a record found below comes from this case's run.
        Store store;
        auto in = complete();
        const Outcome o = run(*in, c.args);
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_EQ(numbers(o.boxes), c.boxes);
        CFG_DEVICE_TABLE_RECORD table;
        BYTE configured = 0;
        // The result of read is itself the check: it must be false for records that a refused
        // command line never wrote.
        EXPECT_EQ(store.read(CFG_DEVICE_TABLE, &table), c.configures);
        EXPECT_EQ(store.read(CFG_CONFIGURED, &configured), c.configures);
        EXPECT_EQ(exists(source_folder(0)), c.configures);
        // Without this the folder made by an accepted case would still be there when a refused one
        // is checked.
        remove_sources();
    }
}

// Table files the automatic configuration refuses, run on a configured
// store: each gives its texts and leaves the store and the data source as
// they were.
TEST_F(CfgAuto, RefusedTableFilesChangeNothing)
{
    // 40 characters are more than the device name, driver file and alias fields accept, so one
    // text serves all the over-long cases.
    const std::string longName(40, 'N');
    struct Case {
        const char* what;
        std::string from, to;
        std::vector<int> boxes;
    };
    // Each case spoils one thing in the shipped table. The lower-case header fails because
    // read_section_text matches case, and the list of 12 values because parse_tintwise wants
    // exactly 13.
    const Case cases[] = {
        {"lower-case header", "[Vellomar Driver Table]", "[vellomar driver table]", {24, 9}},
        {"colour fidelity of 12 values", "12;0;12;230;0;0.25;128;1.0;0;128;0;0;0", "12;0;12;230;0;0.25;128;1.0;0;128;0;0",
         {24, 9}},
        {"colour fidelity not a number", "12;0;12;230;0;0.25;128;1.0;0;128;0;0;0", "12;0;12;230;0;0.25;x;1.0;0;128;0;0;0",
         {24, 9}},
        {"over-long device name", "MORVANE RQ-07294B=VLS_Z4TR.DRV",
         "MORVANE RQ-07294B=VLS_Z4TR.DRV\n" + longName + "=VLS_Z4TR.DRV", {71, 9}},
        {"over-long driver file", "[Vellomar Driver Table]\n", "[Vellomar Driver Table]\nOther=" + longName + ".DRV\n",
         {71, 9}},
        {"over-long alias", "MORVANE RQ-07294B=Trelvik Z4TR", "MORVANE RQ-07294B=" + longName, {71, 9}},
        {"over-long file source", "Vellomar File Source=VLS_FILE.DRV", longName + "=VLS_FILE.DRV", {71, 9}},
        {"no file source", "Vellomar File Source=VLS_FILE.DRV", "", {24, 9}},
    };
    Store store;
    auto good = complete();
    // A good run comes first, so that there are records and an id file which a refused run could
    // damage.
    ASSERT_EQ(numbers(run(*good, "AUTO").boxes), std::vector<int>{10});
    const std::string before = store.bytes();
    const DWORD idBefore = device_id_file(0);
    ASSERT_NE(idBefore, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = complete(replaced(shipped_table(), c.from, c.to));
        const Outcome o = run(*in, "AUTO");
        EXPECT_EQ(o.exitCode, 1u);
        EXPECT_EQ(numbers(o.boxes), c.boxes);
        // The whole store is compared, so a record written before the refusal would show up, not
        // only those named in a case.
        EXPECT_EQ(changed_records(before, store.bytes()), "") << "the store changed";
        // A completed run gives new ids, so an unchanged one shows that the data source was not
        // registered again.
        EXPECT_EQ(device_id_file(0), idBefore);
    }
}

TEST_F(CfgAuto, MissingDriverIsNotInstalledUnattended)
{
    Store store;
    auto good = complete();
    ASSERT_EQ(numbers(run(*good, "AUTO").boxes), std::vector<int>{10});
    const std::string before = store.bytes();
    // Built without add_driver, on a store that is already configured, so a partial update would
    // be seen.
    Install in(shipped_table());
    in.add_source();
    const Outcome o = run(in, "AUTO");
    // The run reports 21 and then stops with 9, instead of waiting for somebody to supply the
    // driver.
    EXPECT_EQ(numbers(o.boxes), (std::vector<int>{21, 9}));
    EXPECT_EQ(changed_records(before, store.bytes()), "");
}

TEST_F(CfgAuto, MissingDataSourceLeavesTheFoldersForLater)
{
    Store store;
    // Built without add_source, so there is nothing for register_source to copy.
    Install in(shipped_table());
    in.add_driver();
    const Outcome o = run(in, "AUTO");
    // The absent data source is no failure: the run ends as a complete one does and the scanner's
    // row is stored.
    EXPECT_EQ(o.exitCode, 0u);
    EXPECT_EQ(numbers(o.boxes), std::vector<int>{10});
    CFG_DEVICE_TABLE_RECORD table;
    ASSERT_TRUE(store.read(CFG_DEVICE_TABLE, &table));
    EXPECT_EQ(CFG_STR(table.rows[0].deviceName), "MORVANE RQ-07294B");
    // Asks for more than an absent copy: register_source makes the folder before it copies, so a
    // failed attempt would leave an empty folder behind.
    EXPECT_FALSE(exists(source_folder(0)));
}

TEST_F(CfgAuto, NoScannerOnLpt1)
{
    Store store;
    auto in = complete();
    ASSERT_EQ(numbers(run(*in, "AUTO").boxes), std::vector<int>{10});
    // Makes sure that there is a folder to remove; otherwise the last check would pass without
    // showing anything.
    ASSERT_TRUE(exists(source_folder(0)));
    emu_.unplug();
    const Outcome o = run(*in, "AUTO");
    EXPECT_EQ(o.exitCode, 0u);
    // Box 15 comes first, yet the run goes on to 10 with exit code 0: an absent scanner does not
    // stop the configuration.
    EXPECT_EQ(numbers(o.boxes), (std::vector<int>{15, 10}));
    // Starts at 0, the value of a run with a scanner, so the -1 has to come from the store.
    LONG parallel = 0;
    ASSERT_TRUE(store.read(CFG_PARALLEL_SCANNER, &parallel));
    EXPECT_EQ(parallel, -1);
    CFG_DEVICE_TABLE_RECORD table;
    ASSERT_TRUE(store.read(CFG_DEVICE_TABLE, &table));
    EXPECT_EQ(table.rows[0].deviceName[0], 0);
    // the empty row's data source is removed
    EXPECT_FALSE(exists(source_folder(0)));
}

// The table load of a first run, on a fresh store.
TEST_F(CfgAuto, FirstRunTableLoad)
{
    // Builds Out1=101 up to Out18=118, two entries more than are kept.
    std::string outputs = "[Vellomar Output Devices]\n";
    for (int i = 1; i <= 18; ++i)
        outputs += "Out" + std::to_string(i) + "=" + std::to_string(100 + i) + "\n";
    {
        SCOPED_TRACE("18 output devices");
        Store store;
        std::string t = shipped_table();
        // Replaces the section with all its lines, so that no shipped entry is left among the
        // counted ones.
        t = replaced(t, "[Vellomar Output Devices]\nPrinter=300\nFax=200\nCopier=300\nScreen=96\n", outputs);
        auto in = complete(t);
        EXPECT_EQ(numbers(run(*in, "AUTO").boxes), std::vector<int>{10});
        CFG_OUTPUT_DEVICES_RECORD rec;
        DWORD count = 0;
        ASSERT_TRUE(store.read(CFG_OUTPUT_DEVICES, &rec));
        ASSERT_TRUE(store.read(CFG_OUTPUT_DEVICE_COUNT, &count));
        // The surplus is dropped without a box. The last one kept is Out16 with 100 + 16 = 116,
        // and the slot after it stays empty as an end mark.
        EXPECT_EQ(count, 16u);
        EXPECT_EQ(CFG_STR(rec.entries[15].name), "Out16");
        EXPECT_EQ(CFG_STR(rec.entries[15].value), "116");
        EXPECT_EQ(rec.entries[16].name[0], 0);
    }
    {
        SCOPED_TRACE("an output value of six characters");
        Store store;
        // The value is refused as too long, which stops the whole run and not just this entry.
        auto in = complete(replaced(shipped_table(), "Fax=200", "Fax=123456"));
        EXPECT_EQ(numbers(run(*in, "AUTO").boxes), (std::vector<int>{71, 9}));
        // Starts at 1 so that the 0 below must come from the store: a refused first run leaves the
        // record present but not set.
        BYTE configured = 1;
        EXPECT_TRUE(store.read(CFG_CONFIGURED, &configured));
        EXPECT_EQ(configured, 0);
        CFG_DRIVER_TABLE_RECORD drivers;
        cfg::CFG_COPIER_OUTPUT_RECORD paper;
        // The driver table is good in this file, yet it is not stored either: one bad section
        // keeps the others out.
        EXPECT_FALSE(store.read(CFG_DRIVER_TABLE, &drivers));
        EXPECT_FALSE(store.read(CFG_COPIER_OUTPUT, &paper));
    }
    {
        SCOPED_TRACE("lower-case header on a first run");
        // The run with 18 output devices left its data-source folder, which would fail the last
        // check of this block.
        remove_sources();
        Store store;
        auto in = complete(replaced(shipped_table(), "[Vellomar Driver Table]", "[vellomar driver table]"));
        const Outcome o = run(*in, "AUTO");
        EXPECT_EQ(o.exitCode, 1u);
        EXPECT_EQ(numbers(o.boxes), (std::vector<int>{24, 9}));
        BYTE configured = 1;
        EXPECT_TRUE(store.read(CFG_CONFIGURED, &configured));
        EXPECT_EQ(configured, 0);
        OSU_DEVICE_RECORD source;
        CFG_OUTPUT_DEVICES_RECORD rec;
        // Neither the file scanner nor the output devices may be stored when another section is
        // refused.
        EXPECT_FALSE(store.read(CFG_FILE_SCANNER, &source));
        EXPECT_FALSE(store.read(CFG_OUTPUT_DEVICES, &rec));
        EXPECT_FALSE(exists(source_folder(0)));
    }
    {
        SCOPED_TRACE("a paper size without its height");
        Store store;
        // Without a comma parse_paper refuses the entry. Unlike the faults above, this one is
        // reported with 72 and the run still completes.
        auto in = complete(replaced(shipped_table(), "A5=148,210", "A5=148"));
        EXPECT_EQ(numbers(run(*in, "AUTO").boxes), (std::vector<int>{72, 10}));
        cfg::CFG_COPIER_OUTPUT_RECORD paper;
        // One bad size drops the whole paper record, including the sizes that could be read.
        EXPECT_FALSE(store.read(CFG_COPIER_OUTPUT, &paper));
        // Starts at 0, so the 1 below has to be read from the store.
        BYTE configured = 0;
        EXPECT_TRUE(store.read(CFG_CONFIGURED, &configured));
        EXPECT_EQ(configured, 1);
    }
    {
        SCOPED_TRACE("no table file");
        Store store;
        Install in("");
        // The file has to be absent, not just empty: read_section reports a file it cannot open
        // with another fault than a section without entries.
        DeleteFileA(in.file("MorvVell.dat").c_str());
        EXPECT_EQ(numbers(run(in, "AUTO").boxes), (std::vector<int>{23, 9}));
    }
}

} // namespace
