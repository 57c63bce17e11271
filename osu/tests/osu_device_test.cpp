// Device slots: finding the device record, loading the driver from the
// install folder, the open and close messages, handles, the slot limit and
// pass-through.  The scripted test driver logs what reaches it.  Each case
// loads the library over a store of its own and changes registry values, so
// these run alone in their prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "cfg_records.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "test_driver.h"
#include "vls_test.h"

namespace {

using vlstest::OrdinalLib;
using vlstest::TestDriver;
using vlstest::patch_of;

using OpenFn = OSU_ERROR_WORD(WINAPI*)(DWORD, OSU_DEVICE_HANDLE*, BYTE, DWORD, DWORD, const OSU_DEVICE_RECORD*);
using CloseFn = OSU_ERROR_WORD(WINAPI*)(OSU_DEVICE_HANDLE, BYTE);
using IoctlFn = OSU_ERROR_WORD(WINAPI*)(OSU_DEVICE_HANDLE, void*);
using IdFn = OSU_ERROR_WORD(WINAPI*)(OSU_DEVICE_HANDLE, DWORD*);
using CloseAllFn = OSU_ERROR_WORD(WINAPI*)();
using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);

constexpr char kDriver[] = "VLS_TEST.DRV";

// An error word holds the code in its high 16 bits, then 12 bits of function id, then 4 bits of
// detail. 0x00030121 splits into code 3, function id 0x12 and detail 1.
DWORD code(OSU_ERROR_WORD w) { return w >> 16; }
DWORD fid(OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; }
DWORD detail(OSU_ERROR_WORD w) { return w & 15; }
// The inverse of the three readers above: encode(0x12, 3, 1) gives 3 << 16 | 0x121, which is
// 0x00030121. The detail must stay below 16, or it would run into the bits of the function id.
DWORD encode(DWORD f, DWORD c, DWORD d = 0) { return c << 16 | ((f * 16 | d) & 0xFFFF); }

// Builds a record in which every field not set here is zero. The names go through snprintf, so a
// long one is cut and still terminated; a test that needs an unterminated name has to write the
// field itself.
OSU_DEVICE_RECORD device(DWORD id, const char* driver, DWORD adapter = 1001, WORD target = 0, WORD lun = 0)
{
    OSU_DEVICE_RECORD r{};
    r.deviceId = id;
    std::snprintf(r.driverFile, sizeof r.driverFile, "%s", driver);
    std::snprintf(r.deviceName, sizeof r.deviceName, "TEST DEVICE %lu", id);
    r.targetId = target;
    r.lun = lun;
    r.adapter = adapter;
    return r;
}

// Reads a value from a logged message by copying, because offsets such as 0x0e and 0x12 are not
// aligned for a DWORD. A read past the end gives zero, so a test that expects zeros must check the
// size of the block first.
template <class T>
T field(const std::vector<unsigned char>& b, size_t off)
{
    T v{};
    if (off + sizeof v <= b.size())
        std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

// GetModuleHandleA takes no reference, so asking does not keep the driver in memory. It sees this
// process only, which is enough here because the library under test is loaded into the test
// program.
bool driver_loaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

// The library bound by ordinal.
struct Osu {
    // Must stay the first member: members are initialised in the order of declaration, and the
    // function pointers below are bound through it.
    OrdinalLib lib;
    OpenFn open;
    CloseFn close;
    IoctlFn ioctl;
    IdFn id;
    CloseAllFn closeAll;
    WriteFn write;
    Osu()
        : lib(vlstest::exe_dir() + "\\VLS_OSU.DLL"), open(lib.bind<OpenFn>(9)), close(lib.bind<CloseFn>(10)),
          ioctl(lib.bind<IoctlFn>(11)), id(lib.bind<IdFn>(34)), closeAll(lib.bind<CloseAllFn>(83)),
          write(lib.bind<WriteFn>(14))
    {
    }
};

// Gives each case a store, a loaded library and a driver log of its own. Slots may be left open at
// the end of a case, because TearDown closes them all.
class Devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The location goes into the member only once it is known not to be empty. TearDown takes
        // an empty location_ as the sign that nothing was set up and nothing has to be put back.
        const std::string location = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location.empty());
        location_ = location;
        // The redirection is in place before the library is loaded below, and TearDown lifts it
        // only after the library object is gone, so the library works on the temporary store
        // throughout.
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        // the drivers as built, in the install folder the slots load from
        for (const char* f : {"VLS_TEST.DRV", "VLS_TST2.DRV", "VLS_TDEP.DLL"})
            ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\" + f).c_str(), (location_ + "\\" + f).c_str(), FALSE))
                << f;
        osu_ = std::make_unique<Osu>();
        ASSERT_TRUE(osu_->lib.loaded()) << osu_->lib.loadError();
    }
    void TearDown() override
    {
        // The slots are closed while the library's functions can still be called. SetUp may have
        // stopped before the library was created or loaded, hence both checks.
        if (osu_ && osu_->lib.loaded())
            osu_->closeAll();
        osu_.reset();
        if (location_.empty())
            return; /* SetUp found no installation; nothing was changed */
        // Cases overwrite this value with an empty, an overlong or a changed path, so it is put
        // back after every case, whether the case passed or failed.
        vlstest::set_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE, location_);
        store_.reset();
    }

    // Rows not given stay zero, and the rows passed must fit the table. The assertion leaves only
    // this helper when it fails; the calling test runs on with the failure recorded.
    void write_table(std::initializer_list<OSU_DEVICE_RECORD> rows)
    {
        CFG_DEVICE_TABLE_RECORD t{};
        size_t i = 0;
        for (const OSU_DEVICE_RECORD& r : rows)
            t.rows[i++] = r;
        ASSERT_EQ(osu_->write(CFG_DEVICE_TABLE, &t, sizeof t, nullptr), 0u);
    }
    void write_file_scanner(const OSU_DEVICE_RECORD& r)
    {
        ASSERT_EQ(osu_->write(CFG_FILE_SCANNER, &r, sizeof r, nullptr), 0u);
    }
    // Id 0 makes the library use the record passed in. Tests of the stored records call open
    // directly, with an id other than zero and no record.
    OSU_ERROR_WORD open_record(const OSU_DEVICE_RECORD& r, OSU_DEVICE_HANDLE* h, BYTE openByte = 0, DWORD value = 0)
    {
        return osu_->open(0, h, openByte, value, 0, &r);
    }

    // Declared before the store so that it is destroyed after it, since the store's file lies in
    // this folder.
    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::string location_;
    std::unique_ptr<Osu> osu_;
    TestDriver script_;
};

TEST_F(Devices, FailedOpenIsClosedBeforeTheDriverIsFreed)
{
    // The failure is the driver's own, with the driver's function id, so the test also shows that
    // the library hands it back without recoding it.
    const DWORD failure = encode(SSD_FID_OPEN, SSD_ERR_DEVICE_IN_USE);
    script_.answer(SSD_OPEN, failure);
    // 0x55 is no value the library hands out here, so the tests can tell a handle that was set to
    // OSU_DEVICE_NO_HANDLE from one that was never written.
    OSU_DEVICE_HANDLE h = 0x55;
    EXPECT_EQ(open_record(device(0, kDriver), &h), failure);
    EXPECT_EQ(h, OSU_DEVICE_NO_HANDLE);
    EXPECT_FALSE(driver_loaded(kDriver));

    const auto lines = script_.lines();
    // The four lines are load, open, close and free, in that order. A free before the close would
    // leave the close message without driver code to run.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].kind, "load");
    EXPECT_EQ(lines[3].kind, "free");
    const auto msgs = script_.messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].code, DWORD(SSD_OPEN));
    EXPECT_EQ(msgs[1].code, DWORD(SSD_CLOSE));
    EXPECT_EQ(msgs[1].context, '1') << "the close reaches the context the open built";
    // The close message is 14 bytes long and zero but for the code at offset 4, so nothing of the
    // refused open is carried over into it.
    EXPECT_EQ(msgs[1].in, std::vector<unsigned char>({0, 0, 0, 0, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0}));

    // the slot is free at once
    script_.reset();
    EXPECT_EQ(open_record(device(0, kDriver), &h), 0u);
    // A handle is 0x100 plus the slot index, so 0x100 means that slot 0 was used again. A slot
    // lost by the failed open would show here as 0x101.
    EXPECT_EQ(h, 0x100);
    // Starts at 5 so that the zero expected below must have been written by the call.
    DWORD id = 5;
    EXPECT_EQ(osu_->id(h, &id), 0u);
    EXPECT_EQ(id, 0u);
}

TEST_F(Devices, OpenBlockCarriesTheRecordAndTheCallerValue)
{
    write_table({device(0x4711, kDriver, 1002, 3, 4)});
    struct Case {
        DWORD value;
        BYTE byte;
        DWORD valueSeen;
        BYTE byteSeen;
    } cases[] = {
        {0x00402000, 7, 0x00402000, 7},
        {0, 7, 0, 0}, // no caller value: neither field is passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        script_.clear_log();
        OSU_DEVICE_HANDLE h;
        // The fifth argument is all ones so that it would show up if it reached one of the fields
        // checked below.
        ASSERT_EQ(osu_->open(0x4711, &h, c.byte, c.value, 0xFFFFFFFF, nullptr), 0u);
        const auto msgs = script_.messages();
        ASSERT_EQ(msgs.size(), 1u);
        const auto& in = msgs[0].in;
        // Checked before the fields, because field() returns zero past the end and a block cut
        // short would pass the zero checks.
        ASSERT_EQ(in.size(), sizeof(SSD_OPEN_BLOCK));
        EXPECT_EQ(field<DWORD>(in, 0), 0u);
        EXPECT_EQ(field<DWORD>(in, 4), DWORD(SSD_OPEN));
        EXPECT_EQ(field<WORD>(in, 8), 0);
        EXPECT_EQ(field<DWORD>(in, 10), 0u);
        EXPECT_EQ(field<DWORD>(in, 0x0e), 0x4711u);
        EXPECT_EQ(field<DWORD>(in, 0x12), 1002u);
        EXPECT_EQ(field<WORD>(in, 0x16), 3);
        EXPECT_EQ(field<WORD>(in, 0x18), 4);
        EXPECT_EQ(field<DWORD>(in, 0x1a), 0u);
        EXPECT_EQ(field<DWORD>(in, 0x1e), c.valueSeen);
        EXPECT_EQ(field<BYTE>(in, 0x22), c.byteSeen);
        DWORD id = 0;
        EXPECT_EQ(osu_->id(h, &id), 0u);
        EXPECT_EQ(id, 0x4711u);
        EXPECT_EQ(osu_->close(h, 0), 0u);
    }
}

TEST_F(Devices, DeviceRecordComesFromTheTableOrTheFileSource)
{
    write_table({device(0x11, kDriver, 1001), device(0x22, kDriver, 1002)});
    // The two records with id 0x22 differ in their adapter, 1002 against 7, and the adapter seen
    // in the open block tells which one was used.
    write_file_scanner(device(0x22, kDriver, 7)); // same id as row 1
    struct Case {
        DWORD id;
        DWORD error;
        DWORD adapter; // seen in the open block
    } withFileSource[] = {
        {0x11, 0, 1001},
        {0x22, 0, 1002}, // the table row wins
        {0x33, encode(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_DEVICE_RECORD, 1), 0},
    };
    for (const Case& c : withFileSource) {
        SCOPED_TRACE(c.id);
        script_.clear_log();
        OSU_DEVICE_HANDLE h;
        EXPECT_EQ(osu_->open(c.id, &h, 0, 0, 0, nullptr), c.error);
        if (c.error == 0) {
            ASSERT_EQ(script_.messages().size(), 1u);
            EXPECT_EQ(field<DWORD>(script_.messages()[0].in, 0x12), c.adapter);
            EXPECT_EQ(osu_->close(h, 0), 0u);
        } else {
            EXPECT_EQ(h, OSU_DEVICE_NO_HANDLE);
            // An unknown id is refused before a driver is loaded, so not even a load line is
            // logged.
            EXPECT_TRUE(script_.lines().empty());
        }
    }

    // an id in no row but equal to the file source's opens the file source
    write_file_scanner(device(0x33, kDriver, 9));
    script_.clear_log();
    OSU_DEVICE_HANDLE h;
    ASSERT_EQ(osu_->open(0x33, &h, 0, 0, 0, nullptr), 0u);
    // The adapter 9 stands only in the file-source record just written, so it proves both the
    // source and that the new record replaced the one with adapter 7.
    EXPECT_EQ(field<DWORD>(script_.messages().at(0).in, 0x12), 9u);
    DWORD id = 0;
    EXPECT_EQ(osu_->id(h, &id), 0u);
    EXPECT_EQ(id, 0x33u);
}

TEST_F(Devices, MissingRecordsAndBadArguments)
{
    OSU_DEVICE_HANDLE h = 0x55;
    // no device table: the read's own error
    EXPECT_EQ(osu_->open(0x11, &h, 0, 0, 0, nullptr), encode(OSU_FID_CFG_READ, OSU_ERR_CFG_NOT_FOUND));
    EXPECT_EQ(h, OSU_DEVICE_NO_HANDLE);
    // a table without the id and no file-source record
    write_table({device(0x11, kDriver)});
    EXPECT_EQ(osu_->open(0x44, &h, 0, 0, 0, nullptr), encode(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_DEVICE_RECORD, 0));
    // the caller's record must be readable
    EXPECT_EQ(osu_->open(0, &h, 0, 0, 0, nullptr), encode(OSU_FID_DEVICE_OPEN, OSU_ERR_BAD_DEVICE_RECORD));
    // nowhere to put the handle
    const OSU_DEVICE_RECORD r = device(0, kDriver);
    EXPECT_EQ(osu_->open(0, nullptr, 0, 0, 0, &r), encode(OSU_FID_DEVICE_OPEN, OSU_ERR_BAD_POINTER));
    EXPECT_EQ(osu_->id(0x100, nullptr), encode(OSU_FID_GET_DEVICE_ID, OSU_ERR_BAD_POINTER));
    // None of the refused calls got as far as loading a driver.
    EXPECT_TRUE(script_.lines().empty());
}

TEST_F(Devices, InstallDirectoryValue)
{
    const OSU_DEVICE_RECORD r = device(0, kDriver);
    OSU_DEVICE_HANDLE h = 0x55;
    // The library stays loaded while the value changes, so the test relies on each open reading
    // the location afresh.
    vlstest::set_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE, "");
    EXPECT_EQ(open_record(r, &h), encode(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_LOCATION));
    EXPECT_EQ(h, 0x55) << "the handle is not touched";
    // a folder so long that folder and driver name do not fit MAX_PATH
    vlstest::set_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE, "C:\\" + std::string(245, 'x'));
    const OSU_ERROR_WORD w = open_record(r, &h);
    EXPECT_EQ(code(w), unsigned(OSU_ERR_DRIVER_LOAD));
    // The detail separates the causes of a load error: 2 for a path that is too long, 1 for a name
    // that is not plain, 0 for a file that does not load.
    EXPECT_EQ(detail(w), 2u);
    EXPECT_EQ(h, OSU_DEVICE_NO_HANDLE);
    // a trailing backslash is not doubled into trouble
    vlstest::set_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE, location_ + "\\");
    EXPECT_EQ(open_record(r, &h), 0u);
    EXPECT_EQ(osu_->close(h, 0), 0u);
}

TEST_F(Devices, DriverNameMustBeAPlainFileName)
{
    // each of these would find a copy of the driver if it were followed
    const std::string sub = location_ + "\\sub";
    CreateDirectoryA(sub.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((location_ + "\\" + kDriver).c_str(), (sub + "\\" + kDriver).c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((location_ + "\\" + kDriver).c_str(), "C:\\VLS_TEST.DRV", FALSE));
    // Must be at least as long as the driverFile field, because the copy below takes the field's
    // full size from it.
    const std::string unterminated(32, 'A');
    const char* names[] = {
        "sub\\VLS_TEST.DRV", "sub/VLS_TEST.DRV", "..\\Vellomar S\\VLS_TEST.DRV", "C:VLS_TEST.DRV",
        "C:\\VLS_TEST.DRV",  "\\VLS_TEST.DRV",   "..",  ".\\VLS_TEST.DRV", "", "VLS..DRV",
    };
    OSU_DEVICE_HANDLE h;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        h = 0x55;
        const OSU_ERROR_WORD w = open_record(device(0, name), &h);
        EXPECT_EQ(code(w), unsigned(OSU_ERR_DRIVER_LOAD));
        EXPECT_EQ(fid(w), unsigned(OSU_FID_DEVICE_OPEN));
        // Detail 1 shows that the name itself was refused. Detail 0 would mean that a load had
        // been tried and had failed.
        EXPECT_EQ(detail(w), 1u);
        EXPECT_EQ(h, OSU_DEVICE_NO_HANDLE);
    }
    OSU_DEVICE_RECORD r = device(0, "");
    // Fills the field to its last byte with no terminator. device() cannot build such a record,
    // since snprintf always ends the string.
    std::memcpy(r.driverFile, unterminated.data(), sizeof r.driverFile);
    EXPECT_EQ(code(open_record(r, &h)), unsigned(OSU_ERR_DRIVER_LOAD));
    EXPECT_TRUE(script_.lines().empty()) << "no driver was loaded";

    // The same driver opens under its plain name, so the refusals above came from the names and
    // not from a broken setup.
    EXPECT_EQ(open_record(device(0, kDriver), &h), 0u);
    EXPECT_EQ(osu_->close(h, 0), 0u);
    // The copy goes first, because RemoveDirectoryA removes only an empty folder. TearDown knows
    // nothing of these extra files.
    DeleteFileA((sub + "\\" + kDriver).c_str());
    RemoveDirectoryA(sub.c_str());
    DeleteFileA("C:\\VLS_TEST.DRV");
}

TEST_F(Devices, MissingDriverAndLibraryWithoutEntry)
{
    // The first file does not exist. The second one exists and loads but has no driver entry, so
    // it gets another error and must be freed again.
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"NOSUCH.DRV", encode(OSU_FID_DEVICE_OPEN, OSU_ERR_DRIVER_LOAD, 0)},
        {"VLS_TDEP.DLL", encode(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_DRIVER_ENTRY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSU_DEVICE_HANDLE h = 0x55;
        EXPECT_EQ(open_record(device(0, c.name), &h), c.error);
        EXPECT_EQ(h, OSU_DEVICE_NO_HANDLE);
        EXPECT_FALSE(driver_loaded(c.name)) << "freed again";
    }
    // the slot taken for the refused opens is free
    OSU_DEVICE_HANDLE h;
    EXPECT_EQ(open_record(device(0, kDriver), &h), 0u);
    // Slot 0 is handed out, so neither refused open kept a slot.
    EXPECT_EQ(h, 0x100);
}

TEST_F(Devices, HandlesNameSlotsByTheirLowByte)
{
    write_table({device(1, kDriver), device(2, kDriver), device(3, kDriver), device(4, kDriver), device(5, kDriver),
                 device(6, kDriver)});
    OSU_DEVICE_HANDLE h[6];
    for (DWORD i = 0; i < 6; ++i) {
        ASSERT_EQ(osu_->open(i + 1, &h[i], 0, 0, 0, nullptr), 0u);
        // Slots are filled from the lowest free index, so ids 1 to 6 get the handles 0x100 to
        // 0x105.
        EXPECT_EQ(h[i], int(0x100 + i));
    }
    // 5 and 0x105 have the same low byte, so both name slot 5, which holds the sixth device, the
    // one with id 6.
    for (OSU_DEVICE_HANDLE handle : {5, 0x105}) {
        SCOPED_TRACE(handle);
        DWORD id = 0;
        EXPECT_EQ(osu_->id(handle, &id), 0u);
        EXPECT_EQ(id, 6u);
        SSD_EXCHANGE_BLOCK x{};
        x.head.code = SSD_EXCHANGE_VALUES;
        EXPECT_EQ(osu_->ioctl(handle, &x), 0u);
    }
    struct Bad {
        OSU_DEVICE_HANDLE handle;
    } bad[] = {{0x110}, {16}, {-1}, {0x106}, {6}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.handle);
        SSD_BLOCK blk{};
        blk.code = SSD_EXCHANGE_VALUES;
        EXPECT_EQ(osu_->ioctl(b.handle, &blk), encode(OSU_FID_DEVICE_IOCTL, OSU_ERR_BAD_DEVICE_HANDLE));
        DWORD id = 0;
        EXPECT_EQ(osu_->id(b.handle, &id), encode(OSU_FID_GET_DEVICE_ID, OSU_ERR_BAD_DEVICE_HANDLE));
        // The output is set even on failure, so a caller that ignores the error does not go on
        // with an old id.
        EXPECT_EQ(id, OSU_DEVICE_NO_ID);
        EXPECT_EQ(osu_->close(b.handle, 0), encode(OSU_FID_DEVICE_CLOSE, OSU_ERR_BAD_DEVICE_HANDLE));
    }
    // closed by its plain index, gone under both names
    script_.clear_log();
    EXPECT_EQ(osu_->close(5, 0), 0u);
    // One close message was sent, through the plain index. The second close finds the slot empty
    // and is refused.
    EXPECT_EQ(script_.codes(), std::vector<DWORD>{SSD_CLOSE});
    EXPECT_EQ(osu_->close(0x105, 0), encode(OSU_FID_DEVICE_CLOSE, OSU_ERR_BAD_DEVICE_HANDLE));
    DWORD id = 0;
    EXPECT_NE(osu_->id(5, &id), 0u);
}

TEST_F(Devices, SixteenSlotsThenCloseAll)
{
    OSU_DEVICE_HANDLE h;
    // The same driver may fill every slot; the limit is on slots and not on different drivers.
    for (int i = 0; i < OSU_DEVICE_SLOTS; ++i) {
        ASSERT_EQ(open_record(device(0, kDriver), &h), 0u);
        EXPECT_EQ(h, 0x100 | i);
    }
    h = 0x55;
    EXPECT_EQ(open_record(device(0, kDriver), &h), encode(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_DEVICE_SLOT));
    // A full table overwrites the caller's handle too, so an old value cannot be taken for a new
    // slot.
    EXPECT_EQ(h, OSU_DEVICE_NO_HANDLE);

    script_.clear_log();
    EXPECT_EQ(osu_->closeAll(), 0u);
    const auto msgs = script_.messages();
    // Every slot gets a close message of its own, although all of them use the same driver file.
    ASSERT_EQ(msgs.size(), size_t(OSU_DEVICE_SLOTS));
    for (const auto& m : msgs) {
        EXPECT_EQ(m.code, DWORD(SSD_CLOSE));
        EXPECT_EQ(m.context, '1');
    }
    EXPECT_EQ(script_.lines().back().kind, "free");
    // Windows counts the references to a module, so it is gone only when every load of it has been
    // matched by a free.
    EXPECT_FALSE(driver_loaded(kDriver));
    for (int i = 0; i < OSU_DEVICE_SLOTS; ++i) {
        DWORD id = 0;
        EXPECT_EQ(code(osu_->id(i, &id)), unsigned(OSU_ERR_BAD_DEVICE_HANDLE));
    }
    // With nothing open the call still succeeds, and TearDown relies on that after cases that
    // closed their own slots.
    EXPECT_EQ(osu_->closeAll(), 0u);
    EXPECT_EQ(open_record(device(0, kDriver), &h), 0u);
    EXPECT_EQ(h, 0x100);
}

TEST_F(Devices, MessagesReachTheDriverUnchanged)
{
    const DWORD answer = 0x0BADF00D;
    // The scripted driver writes a DWORD at offset 0x16, which is 22: the 14-byte head and two
    // 4-byte values come before it, so the write lands in value[2].
    script_.answer(SSD_EXCHANGE_VALUES, answer, {patch_of<DWORD>(0x16, 0x01020304)});
    OSU_DEVICE_HANDLE h;
    ASSERT_EQ(open_record(device(0, kDriver), &h), 0u);
    SSD_EXCHANGE_BLOCK x{};
    // The status is filled with a value the library has no reason to set, so clearing or
    // overwriting it on the way to the driver would be noticed.
    x.head.status = 0xDEADBEEF;
    x.head.code = SSD_EXCHANGE_VALUES;
    x.head.tag = 0x7777;
    x.head.image = 0x12345678;
    x.value[0] = 0x11111111;
    x.value[1] = 0x22222222;
    x.value[2] = 0x33333333;
    std::vector<unsigned char> sent(sizeof x);
    // Copied before the call, because the driver changes the block in place.
    std::memcpy(sent.data(), &x, sizeof x);
    EXPECT_EQ(osu_->ioctl(h, &x), answer);
    const auto msgs = script_.messages();
    // The first message is the open, the second the exchange.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].in, sent);
    EXPECT_EQ(msgs[1].context, '1');
    // only the driver wrote into the block
    SSD_EXCHANGE_BLOCK expect{};
    std::memcpy(&expect, sent.data(), sizeof expect);
    expect.value[2] = 0x01020304;
    EXPECT_EQ(std::memcmp(&x, &expect, sizeof x), 0);

    // a scan through the slot
    SSD_WINDOW win{};
    win.head.code = SSD_SET_WINDOW;
    win.width = 5;
    win.height = 2;
    win.y = 3;
    win.xResolution = win.yResolution = TESTDRV_DEFAULT_RESOLUTION;
    win.kind = SSD_KIND_GREY;
    win.bitsPerPixel = 8;
    ASSERT_EQ(osu_->ioctl(h, &win), 0u);
    SSD_START_BLOCK start{};
    start.head.code = SSD_START;
    ASSERT_EQ(osu_->ioctl(h, &start), 0u);
    // Five pixels of one byte each on two lines make 10 bytes.
    BYTE lines[10];
    SSD_READ_BLOCK read{};
    read.head.code = SSD_READ;
    read.buffer = lines;
    read.bytesPerLine = start.bytesPerLine;
    read.linesWanted = 2;
    ASSERT_EQ(osu_->ioctl(h, &read), 0u);
    // Byte 5 is the first pixel of the second line. The window starts at y = 3, so that line is
    // row 4 and the pixel is column 0.
    EXPECT_EQ(lines[5], TestDriver::pattern(4, 0));
}

TEST_F(Devices, CloseSendsCloseOnceOrTwiceAndIgnoresTheAnswer)
{
    // The driver reports an error for every close, yet the library must return 0 and let the slot
    // and the driver go.
    script_.answer(SSD_CLOSE, encode(SSD_FID_CLOSE, SSD_ERR_NO_MEMORY));
    for (BYTE twice : {0, 1}) {
        SCOPED_TRACE(int(twice));
        OSU_DEVICE_HANDLE h;
        ASSERT_EQ(open_record(device(0, kDriver), &h), 0u);
        // Drops the open from the log, so that the count below covers close messages only.
        script_.clear_log();
        EXPECT_EQ(osu_->close(h, twice), 0u);
        EXPECT_EQ(script_.codes().size(), twice ? 2u : 1u);
        EXPECT_FALSE(driver_loaded(kDriver));
        DWORD id = 0;
        EXPECT_NE(osu_->id(h, &id), 0u);
    }
}

// The progress callback runs inside the driver's read; a close from there
// must not pull the driver's context and code away under it.
CloseFn g_closeFromCallback = nullptr;
OSU_DEVICE_HANDLE g_callbackHandle = OSU_DEVICE_NO_HANDLE;
// Starts as all ones, so a callback that never ran is not mistaken for a close that returned 0.
OSU_ERROR_WORD g_callbackClose = 0xFFFFFFFF;

BYTE VLSAPI close_in_progress(DWORD, SHORT, SHORT)
{
    // Asks for two close messages. The call returns while the driver is still inside its read, so
    // the library can only note the close and carry it out later.
    g_callbackClose = g_closeFromCallback(g_callbackHandle, 1);
    return 1;
}

TEST_F(Devices, CloseFromACallbackWaitsForTheMessage)
{
    OSU_DEVICE_HANDLE h;
    ASSERT_EQ(open_record(device(0, kDriver), &h), 0u);
    SSD_WINDOW win{};
    win.head.code = SSD_SET_WINDOW;
    win.width = 4;
    win.height = 2;
    win.xResolution = win.yResolution = TESTDRV_DEFAULT_RESOLUTION;
    win.kind = SSD_KIND_GREY;
    win.bitsPerPixel = 8;
    ASSERT_EQ(osu_->ioctl(h, &win), 0u);
    SSD_START_BLOCK start{};
    start.head.code = SSD_START;
    start.progress = close_in_progress;
    ASSERT_EQ(osu_->ioctl(h, &start), 0u);
    g_closeFromCallback = osu_->close;
    g_callbackHandle = h;
    script_.clear_log();
    BYTE lines[4];
    SSD_READ_BLOCK read{};
    read.head.code = SSD_READ;
    read.buffer = lines;
    read.bytesPerLine = 4;
    read.linesWanted = 1;
    EXPECT_EQ(osu_->ioctl(h, &read), 0u);
    EXPECT_EQ(g_callbackClose, 0u);
    // One of the window's two lines was read, so one remains. The driver could still complete the
    // block after the callback had asked for the close.
    EXPECT_EQ(read.linesRemaining, 1u);
    // the read ended first, then both closes came, then the library went
    EXPECT_EQ(script_.codes(), (std::vector<DWORD>{SSD_READ, SSD_CLOSE, SSD_CLOSE}));
    EXPECT_EQ(script_.lines().back().kind, "free");
    EXPECT_FALSE(driver_loaded(kDriver));
    DWORD id = 0;
    EXPECT_NE(osu_->id(h, &id), 0u);
    EXPECT_EQ(open_record(device(0, kDriver), &h), 0u);
    EXPECT_EQ(h, 0x100);
}

// A host program in another folder (a TWAIN application, say) loads a
// driver whose own import lives only beside the driver in the install folder.
TEST_F(Devices, DriverImportsBesideItLoadFromAnyHost)
{
    // This folder gets the host program and the platform library but not VLS_TDEP.DLL, which stays
    // beside the driver in the install folder.
    vlstest::TempDir host;
    for (const char* f : {"osu_device_host.exe", "VLS_OSU.DLL"})
        ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\" + f).c_str(), host.file(f).c_str(), FALSE)) << f;
    const std::string out = host.file("out.txt");
    // Both paths are quoted because a temporary folder may have spaces in its name.
    std::string cmd = "\"";
    cmd += host.file("osu_device_host.exe");
    cmd += "\" \"";
    cmd += out;
    cmd += "\" probe VLS_TDEP.DLL open VLS_TST2.DRV close";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The command line is passed through data(), since CreateProcessA wants a buffer it may write
    // to. The host's own folder is also its working folder, so the test program's folder does not
    // come into the search that way.
    ASSERT_TRUE(CreateProcessA(host.file("osu_device_host.exe").c_str(), cmd.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, host.path().c_str(), &si, &pi));
    // The output is read only after the host has ended, when its file is complete and closed.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    const DWORD pid = pi.dwProcessId;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(exitCode, 0u);
    const auto text = vlstest::read_file(out);
    // the import is not on the host's own search path, yet the driver loads
    EXPECT_EQ(std::string(text.begin(), text.end()), "probe 0\nopen 00000000 100\nclose 00000000\n");
    bool dep = false;
    // The process id picks out the lines written by this host, and one matching line is enough.
    for (const auto& l : script_.lines())
        dep |= l.module == "VLS_TST2.DRV" && l.pid == pid && l.kind == "dep" && l.rest == "4242";
    EXPECT_TRUE(dep) << "the driver called its own import";
}

} // namespace
