// Error word, memory table, copy and fill helpers, string helpers and
// profile values, through the exports imported by ordinal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "osu.h"
#include "vls_test.h"

namespace {

// Checks the error word's layout, the allocation table, the copy, fill and probe helpers, the
// string helpers and the registry readers by calling the exports. Failures are taken apart into
// code, detail and function id, so a test pins down which check refused the call and not just that
// it failed. The memory tests share the process's one table and free what they allocate, which the
// capacity test depends on. The profile tests read and write the real registry and need the
// suite's location value to be present.
DWORD code_of(OSU_ERROR_WORD w) { return OSU_GetErrorCode(w); }
// The detail is the lowest four bits, below the function id.
DWORD detail_of(OSU_ERROR_WORD w) { return w & 0xF; }

TEST(ErrorWord, EncodeAndDecode)
{
    // The code sits in the upper 16 bits, the function id above the four detail bits. For the
    // third case 0xD07 shifted by 4 is 0xD070, and detail 3 makes it 0xD073. The expected modules
    // equal the code shifted right by 10: 0x1410 gives 5 and 0x8001 gives 32.
    struct Case {
        DWORD fid, code, detail, word, module;
    } cases[] = {
        {9, 0x1410, 0, (0x1410u << 16) + 0x90, 5},
        {13, 0x1416, 0, (0x1416u << 16) | 0xD0, 5},
        {0xD07, 0x1426, 3, (0x1426u << 16) | 0xD073, 5},
        {128, 0x1001, 0, (0x1001u << 16) | 0x800, 4},
        {1, 0x0C64, 0, (0x0C64u << 16) | 0x10, 3},
        {2, 0x8001, 15, (0x8001u << 16) | 0x2F, 32},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const OSU_ERROR_WORD w = OSU_ErrorEncode(c.fid, c.code, c.detail);
        EXPECT_EQ(w, c.word);
        EXPECT_EQ(OSU_GetErrorCode(w), c.code);
        EXPECT_EQ(OSU_GetFunctionID(w), c.fid);
        EXPECT_EQ(OSU_GetModuleID(w), c.module);
    }
    // a function id past 4095 is not masked: it spills into the code
    EXPECT_EQ(OSU_ErrorEncode(0x1000, 0x1401, 0), (0x1401u << 16));
    // Nothing is set above bit 15, so the code reads as 0, and the digits land in the function id:
    // 0x1410 shifted right by 4 is 0x141.
    EXPECT_EQ(OSU_GetErrorCode(0x1410), 0u); // a bare code
    EXPECT_EQ(OSU_GetFunctionID(0x1410), 0x141u);
}

TEST(Memory, AllocateGivesZeroFilledBlocksOfBothKinds)
{
    for (BYTE local : {BYTE(1), BYTE(0)}) {
        // A start value that is neither null nor a real block shows that the call has set the
        // pointer.
        void* p = reinterpret_cast<void*>(1);
        ASSERT_EQ(OSU_AllocateMem(local, 1000, &p), 0u);
        ASSERT_NE(p, nullptr);
        std::vector<unsigned char> zero(1000, 0);
        EXPECT_EQ(std::memcmp(p, zero.data(), 1000), 0);
        // Writing the whole length checks that all 1000 bytes can be used, not only read.
        std::memset(p, 0xAB, 1000);
        EXPECT_EQ(OSU_FreeMem(p), 0u);
    }
}

TEST(Memory, FreeOfUnknownOrTwiceFreedBlock)
{
    int onStack = 0;
    OSU_ERROR_WORD w = OSU_FreeMem(&onStack);
    EXPECT_EQ(code_of(w), unsigned(OSU_ERR_BAD_HANDLE));
    EXPECT_EQ(detail_of(w), 1u);
    EXPECT_EQ(OSU_GetFunctionID(w), 2u);

    void* p = nullptr;
    ASSERT_EQ(OSU_AllocateMem(1, 16, &p), 0u);
    ASSERT_EQ(OSU_FreeMem(p), 0u);
    // No allocation comes in between, so the address cannot have been entered in the table again.
    w = OSU_FreeMem(p);
    EXPECT_EQ(code_of(w), unsigned(OSU_ERR_BAD_HANDLE));
    EXPECT_EQ(detail_of(w), 1u);

    // NULL matches the address of an unused entry
    w = OSU_FreeMem(nullptr);
    EXPECT_EQ(code_of(w), unsigned(OSU_ERR_BAD_HANDLE));
    // Detail 0 sets this case apart from an address the table does not hold, which gives 1.
    EXPECT_EQ(detail_of(w), 0u);
}

TEST(Memory, TableHoldsFifteenPagesOfEntries)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // Ten bytes is the size of a table entry. A 4096-byte page holds 409 of them, with 6 bytes
    // left over, and 15 pages make 6135.
    const DWORD capacity = 15 * (si.dwPageSize / 10);
    // Holds only with 4096-byte pages and stops the test early on any other size.
    ASSERT_EQ(capacity, 6135u);
    std::vector<void*> blocks;
    OSU_ERROR_WORD w = 0;
    // Goes one allocation past the capacity, so that the last one must fail; the first error ends
    // the loop.
    for (DWORD i = 0; i < capacity + 1 && w == 0; ++i) {
        void* p = nullptr;
        w = OSU_AllocateMem(i & 1, 4, &p);
        if (w == 0)
            blocks.push_back(p);
        else
            EXPECT_EQ(p, nullptr);
    }
    // Exact only if the table was empty at the start, so a block leaked by an earlier test in this
    // process would show up here.
    EXPECT_EQ(blocks.size(), capacity);
    EXPECT_EQ(code_of(w), unsigned(OSU_ERR_NO_MEMORY));
    EXPECT_EQ(detail_of(w), 2u);
    EXPECT_EQ(OSU_GetFunctionID(w), 1u);
    // an entry freed anywhere is reused at once
    ASSERT_EQ(OSU_FreeMem(blocks[3000]), 0u);
    void* again = nullptr;
    EXPECT_EQ(OSU_AllocateMem(1, 4, &again), 0u);
    // Put back into the list so that the loop below frees it too and leaves the table empty.
    blocks[3000] = again;
    for (void* p : blocks)
        EXPECT_EQ(OSU_FreeMem(p), 0u);
}

TEST(Memory, InitMemWritesPatternAndTail)
{
    // The pattern is laid down in memory order, low byte first, and a length that is no multiple
    // of 4 ends with the pattern's first bytes: 6 gives 44 33 22 11 44 33.
    struct Case {
        DWORD n;
        std::vector<unsigned char> expect;
    } cases[] = {
        {6, {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0xEE}},
        {1, {0x44, 0xEE}},
        {4, {0x44, 0x33, 0x22, 0x11, 0xEE}},
        {7, {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // The buffer is one byte longer than the fill; that byte must still be 0xEE afterwards.
        std::vector<unsigned char> buf(c.expect.size(), 0xEE);
        EXPECT_EQ(OSU_InitMem(buf.data(), 0x11223344, c.n), 0u);
        EXPECT_EQ(buf, c.expect);
    }
}

TEST(Memory, CopyAndFillRefuseBadArguments)
{
    char src[8] = "abcdefg", dst[8] = "";
    // Seven bytes leave out the terminator; dst still ends properly because its initializer zeroed
    // all eight.
    EXPECT_EQ(OSU_MemCopy(src, dst, 7), 0u);
    EXPECT_STREQ(dst, "abcdefg");

    // The calls run while the array is being initialized, before any result is checked.
    struct Case {
        OSU_ERROR_WORD got;
        DWORD code, fid;
    } cases[] = {
        {OSU_MemCopy(src, dst, 0), OSU_ERR_ZERO_LENGTH, 4},
        {OSU_MemCopy(nullptr, dst, 4), OSU_ERR_BAD_POINTER, 4},
        {OSU_MemCopy(src, nullptr, 4), OSU_ERR_BAD_POINTER, 4},
        {OSU_MemCopy(src, const_cast<char*>("read-only literal"), 4), OSU_ERR_BAD_POINTER, 4},
        {OSU_InitMem(dst, 0, 0), OSU_ERR_ZERO_LENGTH, 5},
        {OSU_InitMem(nullptr, 0, 4), OSU_ERR_BAD_POINTER, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code_of(c.got), c.code);
        EXPECT_EQ(OSU_GetFunctionID(c.got), c.fid);
    }
    EXPECT_STREQ(dst, "abcdefg"); // nothing written by a refused call
}

TEST(Memory, ProbeModes)
{
    char buf[16] = "";
    const char* ro = "literal";
    // The stack buffer passes for reading and writing, while the literal, kept in read-only
    // memory, passes only for reading.
    EXPECT_FALSE(OSU_IsBadPtr(buf, sizeof buf, OSU_PROBE_BOTH));
    EXPECT_FALSE(OSU_IsBadPtr(ro, 4, OSU_PROBE_READ));
    EXPECT_TRUE(OSU_IsBadPtr(ro, 4, OSU_PROBE_WRITE));
    EXPECT_TRUE(OSU_IsBadPtr(ro, 4, 7));
    EXPECT_TRUE(OSU_IsBadPtr(nullptr, 4, OSU_PROBE_READ));
}

TEST(Strings, CopyAndLength)
{
    char dst[16];
    // The filler shows that copying an empty string writes the terminator and nothing after it.
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(OSU_StrCopy("", dst), 0u);
    EXPECT_EQ(dst[0], '\0');
    EXPECT_EQ(dst[1], 'x');
    EXPECT_EQ(OSU_StrCopy("scan", dst), 4u);
    EXPECT_STREQ(dst, "scan");
    EXPECT_EQ(OSU_StrLen("scanner"), 7u);
    EXPECT_EQ(OSU_StrLen(""), 0u);
    DWORD out = 0;
    EXPECT_EQ(OSU_GetSystemHandle(0x1234, &out), 0u);
    EXPECT_EQ(out, 0x1234u);
}

TEST(Profile, ReadsTheSuiteKeyAndOtherKeys)
{
    char buf[MAX_PATH] = "";
    ASSERT_EQ(OSU_GetProfileString(OSU_LOCATION_VALUE, buf, sizeof buf), 0);
    EXPECT_STRNE(buf, "");

    // The process id in the key keeps test runs going on at the same time out of each other's
    // values.
    const std::string key = "Software\\Morvane\\VlsTest\\" + std::to_string(GetCurrentProcessId());
    vlstest::set_user_string(key, "PortName", "LPT1");
    char port[16] = "junk";
    EXPECT_EQ(myRegGetString(HKEY_CURRENT_USER, key.c_str(), "PortName", port, sizeof port), 0);
    EXPECT_STREQ(port, "LPT1");
    strcpy(port, "junk");
    // A missing value empties the buffer, whereas the missing key below leaves it as it was; the
    // two share one error code, so only the buffer tells them apart.
    EXPECT_EQ(myRegGetString(HKEY_CURRENT_USER, key.c_str(), "Missing", port, sizeof port), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(port, "");
    strcpy(port, "junk");
    EXPECT_EQ(myRegGetString(HKEY_CURRENT_USER, "Software\\Morvane\\NoSuchKey", "x", port, sizeof port), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(port, "junk");

    // a value that is no terminated string is refused
    HKEY h;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h), 0);
    // None of the four bytes is zero, so the stored data has no terminator.
    const DWORD number = 0x31545048;
    RegSetValueExA(h, "Binary", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(h);
    strcpy(port, "junk");
    EXPECT_NE(myRegGetString(HKEY_CURRENT_USER, key.c_str(), "Binary", port, sizeof port), 0);
    EXPECT_STREQ(port, "");
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

TEST(Profile, MissingSuiteValueShowsTheRegistryBox)
{
    // This text must survive the failed call, unlike the missing value in the test above.
    char buf[32] = "untouched";
    EXPECT_EQ(OSU_GetProfileString("No Such Value", buf, sizeof buf), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(buf, "untouched");
    // The call has already returned at this point, so showing the box must not hold up the caller.
    auto boxes = vlstest::boxes_of(GetCurrentProcessId(), 5000);
    // Asserted, not just expected, because the lines below index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Vellomar S");
    EXPECT_EQ(boxes[0].text, "Registry has been broken. Please reinstall Vellomar S.");
}

} // namespace
