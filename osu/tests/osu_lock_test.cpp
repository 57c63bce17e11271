// The lock table and the shared blocks: edge cases in one process, the same
// objects seen from child processes, a holder that is killed, a guard held
// too long, and the Win32s variants.  The tables are named objects that the
// whole prefix sees, so these run alone in their prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "osu.h"
#include "vls_test.h"

namespace {

// Drives the lock table and the shared blocks through their exports and compares the returned
// words, and often the table's contents, with exact values. word() builds an expected error from
// code, fid and detail, and hex() turns one into the text the child program prints, so a child's
// output can be matched as a string. Where two processes must be alive at once, named Event
// objects make each side wait for the other. Joined keeps one reference to a lock for the length
// of a case, while ShareTable reads the share table directly, without the exports. A case that
// left an entry or a block behind would change the indexes and handles that later ones get.
constexpr DWORD word(DWORD fid, DWORD code, DWORD detail) { return code << 16 | fid << 4 | detail; }

// Pads to eight lowercase digits as the child's own %08lx does: word(20, 0, 1) is 20 * 16 + 1 =
// 0x141 and becomes 00000141.
std::string hex(DWORD w)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx", w);
    return buf;
}

// A named manual-reset event that starts unsignalled. Whichever process creates it first, the
// other gets the same object, and it stays set, so a wait that begins after the signal still
// succeeds.
struct Event {
    HANDLE h;
    explicit Event(const char* name) : h(CreateEventA(nullptr, TRUE, FALSE, name)) {}
    ~Event() { CloseHandle(h); }
    // The limit of 20 seconds turns a child that never signals into a failed assertion instead of
    // a test run that hangs.
    bool wait() const { return WaitForSingleObject(h, 20000) == WAIT_OBJECT_0; }
};

// TerminateProcess only starts the ending, so the wait makes sure the child is gone before the
// caller looks at the lock; that wait needs the SYNCHRONIZE right. A failed ASSERT leaves this
// function only, not the case that called it.
void kill(DWORD pid)
{
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(p, nullptr);
    TerminateProcess(p, 9);
    WaitForSingleObject(p, 10000);
    CloseHandle(p);
}

// The child under the name the prefix reports Win32s to.
class Win32sChild {
public:
    Win32sChild() : path_(vlstest::exe_dir() + "\\osu_child_w32s.exe")
    {
        CopyFileA((vlstest::exe_dir() + "\\osu_lock_child.exe").c_str(), path_.c_str(), FALSE);
    }
    ~Win32sChild() { DeleteFileA(path_.c_str()); }
    vlstest::ChildResult run(const std::string& args) { return vlstest::run_child("osu_child_w32s.exe", args); }

private:
    std::string path_;
};

// --- locks ---

// Joins a key and leaves it again at the end of the case.
struct Joined {
    // -1 means there is nothing to give back. A case that has already destroyed the entry for good
    // sets this value itself, so that the destructor does not destroy it again.
    int index = -1;
    // EXPECT is used because ASSERT returns from its function, which gtest does not allow in a
    // constructor.
    explicit Joined(DWORD key) { EXPECT_EQ(OSU_CreateMutex(key, &index), 0u); }
    ~Joined()
    {
        if (index >= 0)
            OSU_DestroyMutex(index);
    }
};

// The entry counts its joins: two creates make 2, the first destroy leaves 1 and the lock still
// works, the second leaves 0 and the index is refused.
TEST(Locks, SameKeyJoinsOneEntryUntilTheLastDestroy)
{
    int a = -1, b = -1;
    ASSERT_EQ(OSU_CreateMutex(0x5A17, &a), 0u);
    ASSERT_EQ(OSU_CreateMutex(0x5A17, &b), 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(OSU_DestroyMutex(a), 0u);
    DWORD token = 0;
    EXPECT_EQ(OSU_AcquireMutex(a, &token), 0u) << "the first destroy keeps the entry";
    EXPECT_EQ(OSU_ReleaseMutex(a, token), 0u);
    EXPECT_EQ(OSU_DestroyMutex(a), 0u);
    // Detail 1 marks an index inside the table whose entry is not in use; an index outside the
    // table gives detail 0.
    EXPECT_EQ(OSU_AcquireMutex(a, &token), word(20, OSU_ERR_BAD_HANDLE, 1)) << "the second destroy frees it";
    EXPECT_EQ(token, 0u);
    EXPECT_EQ(OSU_DestroyMutex(a), word(21, OSU_ERR_BAD_HANDLE, 1));
    // Release reports under 20, the same number as acquire, while destroy has 21 of its own.
    EXPECT_EQ(OSU_ReleaseMutex(a, 0), word(20, OSU_ERR_BAD_HANDLE, 1));
}

TEST(Locks, HeldLockAndWrongTokenAreRefusedWithoutChange)
{
    Joined j(0x5A18);
    DWORD token = 0;
    ASSERT_EQ(OSU_AcquireMutex(j.index, &token), 0u);
    // With tokens no larger than 32767, token + 1 below and the 40000 of a later case are certain
    // to be wrong values.
    EXPECT_LE(token, 32767u);
    // 77 is no result of any call, so the 0 found afterwards shows that a refused acquire clears
    // the output.
    DWORD second = 77;
    EXPECT_EQ(OSU_AcquireMutex(j.index, &second), word(20, OSU_ERR_LOCK_HELD, 1));
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(OSU_ReleaseMutex(j.index, token + 1), word(20, OSU_ERR_BAD_HANDLE, 1));
    EXPECT_EQ(OSU_AcquireMutex(j.index, &second), word(20, OSU_ERR_LOCK_HELD, 1)) << "still locked";
    EXPECT_EQ(OSU_ReleaseMutex(j.index, token), 0u) << "the holder's token is unchanged";
    EXPECT_EQ(OSU_AcquireMutex(j.index, &second), 0u);
    EXPECT_EQ(OSU_ReleaseMutex(j.index, second), 0u);
}

TEST(Locks, IndexOutsideTheTableIsRefused)
{
    // Valid indexes run from 0 to 31: 32 is the first one past the end, and -1 is what a refused
    // create hands back.
    for (int index : {32, -1, 33, 1000}) {
        SCOPED_TRACE(index);
        DWORD token = 5;
        EXPECT_EQ(OSU_AcquireMutex(index, &token), word(20, OSU_ERR_BAD_HANDLE, 0));
        EXPECT_EQ(token, 0u);
        EXPECT_EQ(OSU_ReleaseMutex(index, 0), word(20, OSU_ERR_BAD_HANDLE, 0));
        EXPECT_EQ(OSU_DestroyMutex(index), word(21, OSU_ERR_BAD_HANDLE, 0));
    }
}

// Needs an empty table at the start, since the loop claims all 32 entries; one entry left by
// another case would make its last create fail.
TEST(Locks, The33rdKeyIsRefusedWhileTheOthersWork)
{
    std::vector<int> indexes;
    for (DWORD k = 0; k < 32; ++k) {
        int index = -1;
        ASSERT_EQ(OSU_CreateMutex(0x7000 + k, &index), 0u) << k;
        indexes.push_back(index);
    }
    int index = 5;
    EXPECT_EQ(OSU_CreateMutex(0x7100, &index), word(18, OSU_ERR_LOCK_TABLE_FULL, 0));
    EXPECT_EQ(index, -1);
    // The search for a known key comes before the need for a free entry, so this works in a full
    // table and raises the count of indexes[3] to 2.
    ASSERT_EQ(OSU_CreateMutex(0x7003, &index), 0u) << "a known key still joins";
    EXPECT_EQ(index, indexes[3]);
    DWORD token = 0;
    EXPECT_EQ(OSU_AcquireMutex(index, &token), 0u);
    EXPECT_EQ(OSU_ReleaseMutex(index, token), 0u);
    // Takes that count back to 1, so that the single destroy for each index in the loop below
    // really empties the table.
    OSU_DestroyMutex(index);
    for (int i : indexes)
        EXPECT_EQ(OSU_DestroyMutex(i), 0u);
    ASSERT_EQ(OSU_CreateMutex(0x7100, &index), 0u) << "freed entries are taken again";
    OSU_DestroyMutex(index);
}

TEST(Locks, AnotherProcessSeesTheSameLock)
{
    // The parent joins first, so the entry outlives the child's destroy and the child must report
    // the same index.
    Joined j(0xD0C5);
    Event held("vls_lock_held"), go("vls_lock_go");
    vlstest::Child child("osu_lock_child.exe",
                         "create 0xD0C5 acquire L signal vls_lock_held wait vls_lock_go release L T destroy L");
    ASSERT_TRUE(held.wait());
    DWORD token = 0;
    EXPECT_EQ(OSU_AcquireMutex(j.index, &token), word(20, OSU_ERR_LOCK_HELD, 1));
    EXPECT_EQ(OSU_ReleaseMutex(j.index, 40000), word(20, OSU_ERR_BAD_HANDLE, 1)) << "no token is that large";
    SetEvent(go.h);
    const auto r = child.finish();
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    char expect[64];
    // The text stops just before the token, whose value the parent cannot know.
    std::snprintf(expect, sizeof expect, "create 00000000 %d\nacquire 00000000 ", j.index);
    EXPECT_EQ(r.out.substr(0, std::strlen(expect)), expect);
    EXPECT_NE(r.out.find("release 00000000\ndestroy 00000000\n"), std::string::npos) << r.out;
    EXPECT_EQ(OSU_AcquireMutex(j.index, &token), 0u) << "given back by the child";
    EXPECT_EQ(OSU_ReleaseMutex(j.index, token), 0u);
}

// Ending a process neither releases its lock nor drops its reference. The count stays at 2, and
// the destroy below and the one in Joined's destructor bring it to 0.
TEST(Locks, AKilledHolderLeavesTheLockHeld)
{
    Joined j(0xDEAD);
    Event held("vls_lock_held2");
    vlstest::Child child("osu_lock_child.exe", "create 0xDEAD acquire L signal vls_lock_held2 sleep 60000");
    ASSERT_TRUE(held.wait());
    kill(child.pid());
    DWORD token = 0;
    EXPECT_EQ(OSU_AcquireMutex(j.index, &token), word(20, OSU_ERR_LOCK_HELD, 1));
    // the child's reference stays too: two destroys free the entry
    EXPECT_EQ(OSU_DestroyMutex(j.index), 0u);
}

TEST(Locks, GuardHeldTooLongTimesOutWithoutChange)
{
    Joined j(0x6A3D);
    HANDLE guard = CreateMutexA(nullptr, FALSE, OSU_LOCK_TABLE_MUTEX_NAME);
    ASSERT_NE(guard, nullptr);
    // The guard is free at this point, so a wait of 0 takes it at once. This thread then owns it
    // while run_child runs, and both creates of the child have to give up.
    ASSERT_EQ(WaitForSingleObject(guard, 0), WAIT_OBJECT_0);
    const auto r = vlstest::run_child("osu_lock_child.exe", "create 0x6A3D create 0x6A3E");
    ReleaseMutex(guard);
    CloseHandle(guard);
    EXPECT_EQ(r.out, "create " + hex(word(18, OSU_ERR_LOCK_WAIT, 0)) + " -1\ncreate " +
                         hex(word(18, OSU_ERR_LOCK_WAIT, 0)) + " -1\n");
    // nothing joined: one destroy frees the entry
    EXPECT_EQ(OSU_DestroyMutex(j.index), 0u);
    // The entry is gone already, so the destructor must leave it alone.
    j.index = -1;
    int again = -1;
    ASSERT_EQ(OSU_CreateMutex(0x6A3E, &again), 0u);
    DWORD token = 0;
    EXPECT_EQ(OSU_AcquireMutex(again, &token), 0u);
    OSU_ReleaseMutex(again, token);
    OSU_DestroyMutex(again);
}

// The parent holds key 0x3232 all the while, yet the child gets index 0 and acquires the lock,
// which a table seen by both would refuse.
TEST(Locks, Win32sKeepsItsTableInTheProcess)
{
    Joined j(0x3232);
    DWORD token = 0;
    ASSERT_EQ(OSU_AcquireMutex(j.index, &token), 0u);
    Win32sChild child;
    const auto r = child.run("create 0x3232 acquire L acquire L release L T destroy L destroy L");
    OSU_ReleaseMutex(j.index, token);
    EXPECT_EQ(r.out.substr(0, 35), "create 00000000 0\nacquire 00000000 ") << r.out;
    // The refused acquire prints token 0, but the child stores a token only on success, so T still
    // stands for the first one and the release works.
    EXPECT_NE(r.out.find("acquire " + hex(word(20, OSU_ERR_LOCK_HELD, 1)) + " 0\nrelease 00000000\ndestroy 00000000\ndestroy " +
                         hex(word(21, OSU_ERR_BAD_HANDLE, 1))),
              std::string::npos)
        << r.out;
}

// No lock or block is made here, and still the answer is the bad pointer and not a bad handle: the
// output pointer is checked first.
TEST(Locks, MissingOutputsAreRefused)
{
    EXPECT_EQ(OSU_CreateMutex(0x1111, nullptr), word(18, OSU_ERR_BAD_POINTER, 0));
    EXPECT_EQ(OSU_AcquireMutex(0, nullptr), word(20, OSU_ERR_BAD_POINTER, 0));
    EXPECT_EQ(OSU_AllocateSharedMem(16, nullptr), word(23, OSU_ERR_BAD_POINTER, 0));
    EXPECT_EQ(OSU_LockSharedMemHandle(nullptr, 1), word(27, OSU_ERR_BAD_POINTER, 0));
    int h = 0;
    EXPECT_EQ(OSU_GetSharedMemHandle(&h, nullptr), word(26, OSU_ERR_BAD_POINTER, 0));
}

// --- shared blocks ---

// The share table as every process sees it.
class ShareTable {
public:
    ShareTable()
    {
        map_ = OpenFileMappingA(FILE_MAP_READ, FALSE, OSU_SHARE_TABLE_NAME);
        // A length of 0 maps the whole table. The view is live, so one ShareTable shows changes
        // made after it was built.
        if (map_)
            view_ = static_cast<const OSU_SHARE_ENTRY*>(MapViewOfFile(map_, FILE_MAP_READ, 0, 0, 0));
    }
    ~ShareTable()
    {
        if (view_)
            UnmapViewOfFile(view_);
        if (map_)
            CloseHandle(map_);
    }
    // Handles count from 1 and entries from 0. There is no range check, so pass 1 to 256 only;
    // without a view the 0xBAD values make the comparisons fail instead of reading through null.
    OSU_SHARE_ENTRY at(int handle) const { return view_ ? view_[handle - 1] : OSU_SHARE_ENTRY{0xBAD, 0xBAD}; }

private:
    HANDLE map_ = nullptr;
    const OSU_SHARE_ENTRY* view_ = nullptr;
};

// Compare two readings rather than one with a fixed number, as other views of this process may be
// counted too.
DWORD mapped_bytes()
{
    OSU_MEMORY_INFO info{};
    OSU_GetFreeMemory(&info);
    return info.mappedBytes;
}

// The name uses the entry number in hex: handle 1 gives VLSM00000000 and handle 256 gives
// VLSM000000FF.
std::string block_name(int handle)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "VLSM%08X", handle - 1);
    return buf;
}

// The count in the table goes 1 for the allocation, 2 and 3 for the locks, back to 2 and 1 with
// the unlocks, and 0 after the free. The view itself is made by the first lock and removed by the
// last unlock.
TEST(SharedBlocks, LockedTwiceInOneProcessSharesOneView)
{
    int h = 0;
    ASSERT_EQ(OSU_AllocateSharedMem(100, &h), 0u);
    ASSERT_GE(h, 1);
    ASSERT_LE(h, 256);
    ShareTable table;
    EXPECT_EQ(table.at(h).refs, 1u);
    EXPECT_EQ(table.at(h).size, 100u);
    EXPECT_EQ(OSU_FlushSharedMem(h), word(25, OSU_ERR_SHARED_FLUSH, 0)) << "no view yet";

    const DWORD before = mapped_bytes();
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(OSU_LockSharedMemHandle(&a, h), 0u);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mapped_bytes(), before + 100);
    ASSERT_EQ(OSU_LockSharedMemHandle(&b, h), 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(mapped_bytes(), before + 100) << "no second view";
    EXPECT_EQ(table.at(h).refs, 3u);
    int found = 0;
    EXPECT_EQ(OSU_GetSharedMemHandle(static_cast<BYTE*>(a), &found), 0u);
    EXPECT_EQ(found, h);
    // Only the start address of a view leads back to its handle; one byte further in is refused
    // and the output is set to 0.
    EXPECT_EQ(OSU_GetSharedMemHandle(static_cast<BYTE*>(a) + 1, &found), word(26, OSU_ERR_NOT_SHARED, 0));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(OSU_FlushSharedMem(h), 0u);

    EXPECT_EQ(OSU_UnlockSharedMemHandle(h), 0u);
    static_cast<BYTE*>(a)[99] = 7; // still mapped for the outer lock
    EXPECT_EQ(mapped_bytes(), before + 100);
    EXPECT_EQ(OSU_UnlockSharedMemHandle(h), 0u);
    EXPECT_EQ(mapped_bytes(), before);
    // An unlock too many must not use up the allocation's own reference, which is why the count is
    // still 1 on the next line.
    EXPECT_EQ(OSU_UnlockSharedMemHandle(h), word(24, OSU_ERR_SHARED_FREE, 1));
    EXPECT_EQ(table.at(h).refs, 1u);
    EXPECT_EQ(OSU_FreeSharedMem(h), 0u);
    EXPECT_EQ(table.at(h).refs, 0u);
    EXPECT_EQ(table.at(h).size, 0u);
    EXPECT_EQ(OSU_FreeSharedMem(h), word(24, OSU_ERR_BAD_HANDLE, 0));
}

TEST(SharedBlocks, HandlesOutsideTheTableAreRefused)
{
    // 256 is the last handle. INT_MIN is listed because handle - 1 would overflow an int, so the
    // range has to be checked before the subtraction.
    for (int h : {0, -1, 257, 100000, INT_MIN}) {
        SCOPED_TRACE(h);
        void* view = &h;
        EXPECT_EQ(OSU_LockSharedMemHandle(&view, h), word(27, OSU_ERR_BAD_HANDLE, 0));
        EXPECT_EQ(view, nullptr);
        EXPECT_EQ(OSU_UnlockSharedMemHandle(h), word(27, OSU_ERR_BAD_HANDLE, 0));
        EXPECT_EQ(OSU_FreeSharedMem(h), word(24, OSU_ERR_BAD_HANDLE, 0));
        EXPECT_EQ(OSU_FlushSharedMem(h), word(25, OSU_ERR_BAD_HANDLE, 0));
    }
    // in range but never allocated
    void* view = nullptr;
    EXPECT_EQ(OSU_LockSharedMemHandle(&view, 256), word(27, OSU_ERR_SHARED_MAP, 2));
    EXPECT_EQ(OSU_FreeSharedMem(256), word(24, OSU_ERR_BAD_HANDLE, 0));
    EXPECT_EQ(OSU_UnlockSharedMemHandle(256), word(24, OSU_ERR_SHARED_FREE, 1));
}

TEST(SharedBlocks, AnotherProcessMapsTheBlockByHandle)
{
    int h = 0;
    ASSERT_EQ(OSU_AllocateSharedMem(64, &h), 0u);
    void* v = nullptr;
    ASSERT_EQ(OSU_LockSharedMemHandle(&v, h), 0u);
    std::memset(v, 0xAB, 64);
    const std::string hs = std::to_string(h);
    const auto r = vlstest::run_child("osu_lock_child.exe", "mapping " + block_name(h) + " lock " + hs + " dump " + hs +
                                                                " 4 fill " + hs + " 0x5c 3 unlock " + hs + " free " +
                                                                hs + " free " + hs);
    EXPECT_EQ(r.out, "mapping 1\nlock 00000000 1\ndump abababab\nfill 1\nunlock 00000000\nfree 00000000\nfree " +
                         hex(word(24, OSU_ERR_BAD_HANDLE, 0)) + "\n");
    const BYTE* b = static_cast<const BYTE*>(v);
    EXPECT_EQ(b[0], 0x5C);
    EXPECT_EQ(b[2], 0x5C);
    EXPECT_EQ(b[3], 0xAB);
    ShareTable table;
    // The count is back at 2, the parent's allocation and lock, so the child's lock, unlock and
    // frees cancelled out.
    EXPECT_EQ(table.at(h).refs, 2u) << "the child's lock came and went";

    // a block given back by its only holder is gone for everyone
    EXPECT_EQ(OSU_FreeSharedMem(h), 0u);
    // The count drops from 2 to 0 although the parent never unlocked: one free gives back the
    // process's lock along with its allocation, and v must not be used any more.
    EXPECT_EQ(table.at(h).refs, 0u);
    const auto gone = vlstest::run_child("osu_lock_child.exe", "lock " + hs + " mapping " + block_name(h));
    EXPECT_EQ(gone.out, "lock " + hex(word(27, OSU_ERR_SHARED_MAP, 2)) + " 0\nmapping 0\n");
}

TEST(SharedBlocks, AChildsBlocksAreReleasedWhenItEnds)
{
    // The child neither unlocks nor frees. Its command line names handle 1 in advance, so the case
    // relies on the first slot being free.
    const auto r = vlstest::run_child("osu_lock_child.exe", "alloc 32 lock 1 fill 1 0x11 32");
    ASSERT_EQ(r.out.substr(0, 16), "alloc 00000000 1") << r.out;
    ShareTable table;
    EXPECT_EQ(table.at(1).refs, 0u);
    EXPECT_EQ(table.at(1).size, 0u);
    int h = 0;
    ASSERT_EQ(OSU_AllocateSharedMem(16, &h), 0u);
    EXPECT_EQ(h, 1) << "the slot is free again";
    void* v = nullptr;
    ASSERT_EQ(OSU_LockSharedMemHandle(&v, h), 0u);
    EXPECT_EQ(static_cast<BYTE*>(v)[0], 0) << "a new block, not the child's";
    OSU_UnlockSharedMemHandle(h);
    OSU_FreeSharedMem(h);
}

// A count of 0 is not enough to reuse a slot. While another process still has the old mapping
// open, its name is taken, and creating it again would return the old 64-byte object.
TEST(SharedBlocks, ASlotStillMappedElsewhereIsNotHandedOutAgain)
{
    int h = 0;
    ASSERT_EQ(OSU_AllocateSharedMem(64, &h), 0u);
    const std::string hs = std::to_string(h);
    Event ready("vls_share_ready"), go("vls_share_go");
    // the child keeps its mapping of the block after its lock is gone
    vlstest::Child child("osu_lock_child.exe",
                         "lock " + hs + " unlock " + hs + " signal vls_share_ready wait vls_share_go free " + hs);
    ASSERT_TRUE(ready.wait());
    ASSERT_EQ(OSU_FreeSharedMem(h), 0u);
    ShareTable table;
    EXPECT_EQ(table.at(h).refs, 0u);

    int again = 0;
    ASSERT_EQ(OSU_AllocateSharedMem(10000, &again), 0u);
    EXPECT_NE(again, h) << "the old 64-byte mapping of that slot still exists";
    void* v = nullptr;
    ASSERT_EQ(OSU_LockSharedMemHandle(&v, again), 0u);
    // Writing the last of the 10000 bytes shows that the view has the new size.
    static_cast<BYTE*>(v)[9999] = 1;
    EXPECT_EQ(OSU_UnlockSharedMemHandle(again), 0u);
    EXPECT_EQ(OSU_FreeSharedMem(again), 0u);
    SetEvent(go.h);
    const auto r = child.finish();
    EXPECT_EQ(r.out, "lock 00000000 1\nunlock 00000000\nsignal 0\nwait 0\nfree 00000000\n");
}

TEST(SharedBlocks, Win32sUsesBlocksOfItsOwn)
{
    Win32sChild child;
    const auto r = child.run("alloc 32 lock 1 fill 1 7 4 dump 1 4 unlock 1 free 1 alloc 8 mapping VLSM00000000");
    // The second alloc gets handle 1 again after the free, and mapping prints 0 because that block
    // has no named object for others to open.
    EXPECT_EQ(r.out, "alloc 00000000 1\nlock 00000000 1\nfill 1\ndump 07070707\nunlock 00000000\nfree "
                     "00000000\nalloc 00000000 1\nmapping 0\n");
}

} // namespace
