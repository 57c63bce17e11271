// The shared configuration store: file format, reads and writes, validation,
// corrupt stores, two processes, the guard mutex, a missing install value and
// the Win32s branch.  The library is loaded per case over a store file of the
// case's own; registry values are changed, so these run alone in their prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "cfg_records.h"
#include "osu.h"
#include "vls_test.h"

namespace {

using vlstest::OrdinalLib;
using Bytes = std::vector<unsigned char>;

// A store image is this many bytes: a checksum DWORD at offset 0, then records from offset 4. A
// record is an id DWORD, a length DWORD and its data, packed without padding; an id of 0 ends the
// chain.
constexpr DWORD kStore = OSU_CFG_STORE_SIZE;

using ReadFn = OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*);
using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
using ValidateFn = OSU_ERROR_WORD(WINAPI*)();

// The error code is the high word and the function id sits in bits 4 to 15; the low four bits are
// dropped. For example 0x14170060 splits into code 0x1417 and function 6.
DWORD code(OSU_ERROR_WORD w) { return w >> 16; }
DWORD fid(OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; }

// Copies through memcpy because record fields need not be aligned: after a one-byte record the
// next id starts at offset 13. The caller must keep off + 4 within the buffer.
DWORD get32(const Bytes& b, size_t off)
{
    DWORD v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

void put32(Bytes& b, size_t off, DWORD v) { std::memcpy(b.data() + off, &v, 4); }

// Sums the DWORDs after the checksum field itself, wrapping modulo 2^32. The buffer must hold at
// least kStore bytes. An all-zero store sums to 0, so it matches its own zero checksum field.
DWORD checksum(const Bytes& b)
{
    DWORD s = 0;
    for (size_t off = 4; off < kStore; off += 4)
        s += get32(b, off);
    return s;
}

// The library bound by ordinal, loaded over the fixture's store file.
struct Osu {
    // Must stay the first member: members initialise in declaration order, and the three binds
    // below call into lib.
    OrdinalLib lib;
    ReadFn read;
    WriteFn write;
    ValidateFn validate;
    // Ordinals are not the function ids found in error words: ordinal 13 (read) reports id 6, 14
    // (write) reports 13 and 38 (validate) reports 35.
    Osu()
        : lib(vlstest::exe_dir() + "\\VLS_OSU.DLL"), read(lib.bind<ReadFn>(13)), write(lib.bind<WriteFn>(14)),
          validate(lib.bind<ValidateFn>(38))
    {
    }
};

class Store : public ::testing::Test {
protected:
    // The redirect has to be in place before load() or a child process runs, as both are meant to
    // work on this case's file.
    void SetUp() override
    {
        path_ = tmp_.file("store.dat");
        store_ = std::make_unique<vlstest::StoreRedirect>(path_);
    }
    // Ends the redirect while tmp_ still exists, since fixture members are destroyed only after
    // TearDown.
    void TearDown() override { store_.reset(); }

    // Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with
    // a result. Holding the library by pointer lets a test end its life with a block and then look
    // at the file.
    std::unique_ptr<Osu> load()
    {
        auto osu = std::make_unique<Osu>();
        EXPECT_TRUE(osu->lib.loaded()) << osu->lib.loadError();
        return osu;
    }
    Bytes file() const { return vlstest::read_file(path_); }
    // Pads or cuts the image to full size and gives it a matching checksum, so a test with a
    // damaged chain exercises the record walk and not merely the checksum comparison.
    void set_file(Bytes b)
    {
        b.resize(kStore);
        put32(b, 0, checksum(b));
        vlstest::write_file(path_, b);
    }

    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::string path_;
};

TEST_F(Store, NewStoreIsZeroAndNotConfigured)
{
    {
        auto osu = load();
        const OSU_ERROR_WORD w = osu->validate();
        EXPECT_EQ(code(w), unsigned(OSU_ERR_NOT_CONFIGURED));
        EXPECT_EQ(fid(w), 35u);
        Bytes none(4);
        EXPECT_EQ(code(osu->read(CFG_PRINTER, none.data(), 4, nullptr)), unsigned(OSU_ERR_CFG_NOT_FOUND));
    }
    // Neither the failed read nor the validation may leave a trace in the new file.
    EXPECT_EQ(file(), Bytes(kStore, 0));
}

TEST_F(Store, ConfiguredFlagAndChecksum)
{
    {
        auto osu = load();
        const BYTE one = 1;
        ASSERT_EQ(osu->write(CFG_CONFIGURED, &one, 1, nullptr), 0u);
        EXPECT_EQ(osu->validate(), 0u);
    }
    Bytes b = file();
    ASSERT_EQ(b.size(), kStore);
    EXPECT_EQ(get32(b, 0), checksum(b));
    // The flag record has its id at 4, length at 8 and single data byte at 12, which puts the end
    // marker at 13.
    EXPECT_EQ(get32(b, 4), unsigned(CFG_CONFIGURED));
    EXPECT_EQ(get32(b, 8), 1u);
    EXPECT_EQ(b[12], 1);
    EXPECT_EQ(get32(b, 13), 0u); // end marker
    EXPECT_EQ(get32(b, 17), 0u);

    // any changed byte behind the checksum is seen
    b[5000] ^= 0x40;
    // Byte 5000 lies far behind the end marker, so the chain still reads correctly. Flipping the
    // bit adds 0x40 to the sum while the stored checksum stays as it was, and that alone must fail
    // validation.
    vlstest::write_file(path_, b);
    auto osu = load();
    EXPECT_EQ(code(osu->validate()), unsigned(OSU_ERR_CFG_CHECKSUM));
}

TEST_F(Store, ConfiguredFlagLongerThanAByte)
{
    auto osu = load();
    const WORD flag = 1;
    ASSERT_EQ(osu->write(CFG_CONFIGURED, &flag, 2, nullptr), 0u);
    // With a two-byte flag the first byte decides which error comes back: 1 lets the short-buffer
    // code through, while 0 below reports "not configured" instead.
    EXPECT_EQ(code(osu->validate()), unsigned(OSU_ERR_CFG_SHORT_BUFFER));
    const WORD zero = 0;
    ASSERT_EQ(osu->write(CFG_CONFIGURED, &zero, 2, nullptr), 0u);
    EXPECT_EQ(code(osu->validate()), unsigned(OSU_ERR_NOT_CONFIGURED));
}

TEST_F(Store, ShortBufferGetsTheFirstBytes)
{
    auto osu = load();
    Bytes table(CFG_DEVICE_TABLE_SIZE);
    // The pattern repeats only every 256 bytes, so data copied from a slightly wrong offset would
    // not compare equal.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(osu->write(CFG_DEVICE_TABLE, table.data(), table.size(), nullptr), 0u);
    // Four guard bytes follow the 144 offered to the read; the first of them must still be 0xEE
    // afterwards.
    Bytes buf(144 + 4, 0xEE);
    const OSU_ERROR_WORD w = osu->read(CFG_DEVICE_TABLE, buf.data(), 144, nullptr);
    EXPECT_EQ(code(w), unsigned(OSU_ERR_CFG_SHORT_BUFFER));
    EXPECT_EQ(fid(w), 6u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 144, table.begin()));
    EXPECT_EQ(buf[144], 0xEE);
    Bytes whole(CFG_DEVICE_TABLE_SIZE);
    EXPECT_EQ(osu->read(CFG_DEVICE_TABLE, whole.data(), whole.size(), nullptr), 0u);
    EXPECT_EQ(whole, table);
}

TEST_F(Store, RewritesKeepOneRecordAndTheChain)
{
    {
        auto osu = load();
        Bytes a(100, 0xA1), b(50, 0xB2);
        ASSERT_EQ(osu->write(CFG_PRINTER, a.data(), a.size(), nullptr), 0u);
        ASSERT_EQ(osu->write(CFG_FAX, b.data(), b.size(), nullptr), 0u);
        Bytes a2(100, 0xA3);
        ASSERT_EQ(osu->write(CFG_PRINTER, a2.data(), a2.size(), nullptr), 0u);
        // shorter data: the record keeps its length, the rest is cleared
        Bytes a3(40, 0xA4);
        ASSERT_EQ(osu->write(CFG_PRINTER, a3.data(), a3.size(), nullptr), 0u);
        // longer data is refused and changes nothing
        Bytes big(101, 0xFF);
        const OSU_ERROR_WORD w = osu->write(CFG_PRINTER, big.data(), big.size(), nullptr);
        EXPECT_EQ(code(w), unsigned(OSU_ERR_CFG_TOO_LARGE));
        EXPECT_EQ(fid(w), 13u);

        // A full 100-byte read succeeds after the 40-byte write: 40 bytes of 0xA4, then 60 zeros
        // with nothing left of 0xA3.
        Bytes got(100);
        ASSERT_EQ(osu->read(CFG_PRINTER, got.data(), got.size(), nullptr), 0u);
        Bytes expect(100, 0);
        std::fill(expect.begin(), expect.begin() + 40, 0xA4);
        EXPECT_EQ(got, expect);
        Bytes gotB(50);
        ASSERT_EQ(osu->read(CFG_FAX, gotB.data(), gotB.size(), nullptr), 0u);
        EXPECT_EQ(gotB, b);
    }
    const Bytes f = file();
    EXPECT_EQ(get32(f, 0), checksum(f));
    // The first record's data fills 12 to 111, so the second starts at 112, its data fills 120 to
    // 169 and the end marker is at 170. A rewrite that appended or shrank a record would move
    // these offsets.
    EXPECT_EQ(get32(f, 4), unsigned(CFG_PRINTER));
    EXPECT_EQ(get32(f, 8), 100u);
    EXPECT_EQ(get32(f, 112), unsigned(CFG_FAX));
    EXPECT_EQ(get32(f, 116), 50u);
    EXPECT_EQ(get32(f, 170), 0u);
}

TEST_F(Store, AppendBoundaryAndRefusedWrites)
{
    auto osu = load();
    // A first record ends at 4 + 8 + its length, here 4 + 8 + 24,564 = 24,576. That is refused,
    // and one byte less is accepted.
    Bytes big(24564, 0x5C);
    OSU_ERROR_WORD w = osu->write(CFG_PRINTER, big.data(), big.size(), nullptr); // would end at 24,576
    EXPECT_EQ(code(w), unsigned(OSU_ERR_CFG_FULL));
    EXPECT_EQ(fid(w), 13u);
    big.pop_back(); // ends at 24,575
    ASSERT_EQ(osu->write(CFG_PRINTER, big.data(), big.size(), nullptr), 0u);
    Bytes got(big.size());
    ASSERT_EQ(osu->read(CFG_PRINTER, got.data(), got.size(), nullptr), 0u);
    EXPECT_EQ(got, big);
    const BYTE one = 1;
    // Even one byte of data needs nine bytes of store, which no longer exist.
    EXPECT_EQ(code(osu->write(CFG_CONFIGURED, &one, 1, nullptr)), unsigned(OSU_ERR_CFG_FULL));

    struct Case {
        DWORD id;
        const void* data;
        DWORD size;
        DWORD code;
    } refused[] = {
        {0, &one, 1, OSU_ERR_CFG_NOT_FOUND}, // id 0 would read as the end marker
        {CFG_PRINTER, &one, 0, OSU_ERR_ZERO_LENGTH},
        {CFG_PRINTER, nullptr, 16, OSU_ERR_BAD_POINTER},
    };
    // Taken after the large record is in place, so the comparison at the end covers the refused
    // writes as well as the failed reads.
    const Bytes before = file();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(code(osu->write(c.id, c.data, c.size, nullptr)), c.code);
    }
    EXPECT_EQ(code(osu->read(CFG_FAX, got.data(), 4, nullptr)), unsigned(OSU_ERR_CFG_NOT_FOUND));
    EXPECT_EQ(code(osu->read(0, got.data(), 4, nullptr)), unsigned(OSU_ERR_CFG_NOT_FOUND));
    EXPECT_EQ(osu->validate() >> 16, unsigned(OSU_ERR_NOT_CONFIGURED));
    EXPECT_EQ(file(), before);
}

TEST_F(Store, CorruptLengthsEndTheWalkAtOnce)
{
    // A length that runs past the store, first in the chain or behind a good
    // configured flag (the checksum is right either way).  Every call runs in
    // a child with its own time limit, so a walk that does not end fails
    // this case instead of costing the test's whole time-out.
    struct Case {
        bool configuredFirst;
        // The huge values make a 32-bit offset wrap. From a record at 4, length 0xFFFFFFF8 gives 4
        // + 8 - 8 = 4, the same record again and so an endless walk; 0xFFFFFFFC leads to 8, inside
        // the record. The kStore - 12 + 1 and kStore - 21 + 1 cases overrun the store by exactly
        // one byte, as data starts at 12 or, behind the flag, at 21.
        DWORD len;
    } cases[] = {
        {false, 0xFFFFFFF0}, {false, 0xFFFFFFF8}, {false, 0xFFFFFFFC}, {false, kStore}, {false, kStore - 12 + 1},
        {true, 0xFFFFFFF0},  {true, kStore - 21 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.configuredFirst << " " << c.len);
        Bytes b(kStore, 0);
        size_t off = 4;
        if (c.configuredFirst) {
            put32(b, off, CFG_CONFIGURED);
            put32(b, off + 4, 1);
            b[off + 8] = 1;
            off += 9;
        }
        put32(b, off, CFG_PRINTER);
        put32(b, off + 4, c.len);
        set_file(b);
        const Bytes before = file();
        // The id asked for is not that of the damaged record, so both read and write have to get
        // past the bad length before they could succeed.
        auto r = vlstest::run_child("osu_child.exe", "read 0x50003 4 write 0x50003 0x11 4 validate", 3000);
        ASSERT_FALSE(r.timedOut) << r.out;
        EXPECT_EQ(r.exitCode, 0u) << r.out;
        EXPECT_EQ(r.out.find("read 00000000"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("write 00000000"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("validate "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("validate 00000000"), std::string::npos) << r.out;
        if (c.configuredFirst) { // the front ends must not start on a store they cannot save to
            char expect[32];
            // Four hex digits match the high half of the printed error word, leaving the function
            // id open.
            std::snprintf(expect, sizeof expect, "validate %04lx", static_cast<unsigned long>(OSU_ERR_CFG_CHECKSUM));
            EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
        }
        EXPECT_EQ(file(), before);
    }
}

TEST_F(Store, EmptyRecordInTheChainIsReplacedWithoutHarm)
{
    // The empty record occupies 4 to 11 and the next one starts at 12. Writing eight bytes in
    // place would overwrite that neighbour's id and length, so the new data has to go elsewhere
    // and still be what a read finds.
    Bytes b(kStore, 0);
    put32(b, 4, CFG_PRINTER); // length 0
    put32(b, 8, 0);
    put32(b, 12, CFG_FAX);
    put32(b, 16, 4);
    put32(b, 20, 0xCAFEF00D);
    set_file(b);
    auto osu = load();
    Bytes data(8, 0x77);
    ASSERT_EQ(osu->write(CFG_PRINTER, data.data(), data.size(), nullptr), 0u);
    Bytes got(8);
    EXPECT_EQ(osu->read(CFG_PRINTER, got.data(), 8, nullptr), 0u);
    EXPECT_EQ(got, data);
    DWORD fax = 0;
    EXPECT_EQ(osu->read(CFG_FAX, &fax, 4, nullptr), 0u);
    EXPECT_EQ(fax, 0xCAFEF00Du);
}

// --- several processes ---

struct Event {
    HANDLE h;
    // CreateEventA opens the event if the name already exists, so parent and child may come in
    // either order. Manual reset keeps it set, so a signal sent before the other side waits is not
    // lost.
    explicit Event(const char* name) : h(CreateEventA(nullptr, TRUE, FALSE, name)) {}
    ~Event() { CloseHandle(h); }
};

TEST_F(Store, TwoProcessesShareTheStoreAndItPersists)
{
    Event ready("vls_store_ready"), done("vls_store_done");
    vlstest::Child writer("osu_child.exe", "write 0x50002 0x5a 16 signal vls_store_ready wait vls_store_done");
    // Once this is signalled the writer has stored its data but is still running, so the reader
    // below overlaps with it.
    ASSERT_EQ(WaitForSingleObject(ready.h, 20000), WAIT_OBJECT_0);
    auto reader = vlstest::run_child("osu_child.exe", "read 0x50002 16 write 0x50003 0x6b 4");
    EXPECT_EQ(reader.out, "read 00000000 5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a\nwrite 00000000\n");
    SetEvent(done.h);
    auto w = writer.finish();
    EXPECT_EQ(w.exitCode, 0u);
    EXPECT_EQ(w.out, "write 00000000\nsignal 0\nwait 0\n");
    // both gone: the file holds what both wrote
    auto later = vlstest::run_child("osu_child.exe", "read 0x50003 4 read 0x50002 2");
    // Reading 2 of the 16 stored bytes gives the short-buffer error from function 6, yet still
    // delivers the two bytes.
    EXPECT_EQ(later.out, "read 00000000 6b6b6b6b\nread 14170060 5a5a\n");
}

TEST_F(Store, AbandonedGuardDoesNotBlock)
{
    HANDLE m = nullptr;
    // A mutex belongs to a thread, so a thread that ends without releasing it leaves it abandoned.
    // The handle stays open in this process, which keeps the abandoned mutex alive for the child
    // to meet.
    std::thread([&m] {
        m = CreateMutexA(nullptr, FALSE, OSU_CFG_MUTEX_NAME);
        WaitForSingleObject(m, 0); // the thread ends holding it
    }).join();
    const DWORD start = GetTickCount();
    auto r = vlstest::run_child("osu_child.exe", "write 0x50002 0x11 2 read 0x50002 2");
    EXPECT_EQ(r.out, "write 00000000\nread 00000000 1111\n");
    // The child must take over the guard at once; sitting out a long wait would also print the
    // right lines but fail here.
    EXPECT_LT(GetTickCount() - start, 4000u);
    CloseHandle(m);
}

TEST_F(Store, GuardTimeOutLeavesTheStoreAlone)
{
    set_file(Bytes(kStore, 0));
    const Bytes before = file();
    HANDLE m = CreateMutexA(nullptr, FALSE, OSU_CFG_MUTEX_NAME);
    ASSERT_NE(m, nullptr);
    const DWORD taken = WaitForSingleObject(m, 0);
    // WAIT_ABANDONED also grants ownership, so either result means this thread holds the guard
    // while the child tries to write.
    ASSERT_TRUE(taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED);
    auto r = vlstest::run_child("osu_child.exe", "write 0x50002 0x11 2");
    ReleaseMutex(m);
    CloseHandle(m);
    // Compares "write " and the four digits of the error code only; the function id is left open.
    EXPECT_EQ(r.out.substr(0, 10), "write 1425");
    EXPECT_EQ(file(), before);
}

TEST_F(Store, NoInstallValueMeansNoProgramStarts)
{
    const std::string location = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
    ASSERT_FALSE(location.empty());
    vlstest::delete_user_value(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
    auto r = vlstest::run_child("osu_child.exe", "validate");
    // Restored before the first check, so a failing expectation cannot leave the registry without
    // the value for later tests.
    vlstest::set_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE, location);
    EXPECT_NE(r.exitCode, 0u);
    // The child must stop before its first command, so not even a validation error may be printed.
    EXPECT_EQ(r.out.find("validate"), std::string::npos);
    auto boxes = vlstest::boxes_of(r.pid, 5000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Vellomar S");
    EXPECT_EQ(boxes[0].text, "Registry has been broken. Please reinstall Vellomar S.");
}

TEST_F(Store, Win32sKeepsTheStoreInMemoryAndWritesItBack)
{
    const std::string dir = vlstest::exe_dir();
    // The same program under another file name; the mapping command shows the difference, 0 for
    // this copy and 1 for the ordinary child below.
    ASSERT_TRUE(CopyFileA((dir + "\\osu_child.exe").c_str(), (dir + "\\osu_child_w32s.exe").c_str(), FALSE));
    auto r = vlstest::run_child("osu_child_w32s.exe", "mapping write 0x50002 0x33 8 read 0x50002 8");
    DeleteFileA((dir + "\\osu_child_w32s.exe").c_str());
    // no named mapping: the Win32s branch ran
    EXPECT_EQ(r.out, "mapping 0\nwrite 00000000\nread 00000000 3333333333333333\n");
    // The copy has exited by now, so its in-memory store must have reached the file with a correct
    // checksum.
    const Bytes f = file();
    ASSERT_EQ(f.size(), kStore);
    EXPECT_EQ(get32(f, 4), unsigned(CFG_PRINTER));
    EXPECT_EQ(get32(f, 0), checksum(f));
    // An ordinary process must be able to read what the Win32s branch wrote, so both share one
    // file format.
    auto nt = vlstest::run_child("osu_child.exe", "mapping read 0x50002 8");
    EXPECT_EQ(nt.out, "mapping 1\nread 00000000 3333333333333333\n");
}

} // namespace
