// The suite-wide single-instance registration: programs racing for it, the
// finder window others look for, a holder that is killed, removal, and the
// Win32s branch of the message wrapper.  The mutex and the window are seen
// by every process of the prefix, so these run alone in their prefix.
#include <gtest/gtest.h>

#include <string>

#include "osu.h"
#include "vls_test.h"

namespace {

struct Event {
    HANDLE h;
    explicit Event(const char* name) : h(CreateEventA(nullptr, TRUE, FALSE, name)) {}
    ~Event() { CloseHandle(h); }
};

bool registered_elsewhere()
{
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, OSU_INSTANCE_MUTEX_NAME);
    if (m)
        CloseHandle(m);
    return m != nullptr;
}

void kill(DWORD pid)
{
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(p, nullptr);
    TerminateProcess(p, 9);
    WaitForSingleObject(p, 10000);
    CloseHandle(p);
}

TEST(Instance, TwoRacersGetOneRegistrationAndAKilledHolderFreesIt)
{
    ASSERT_FALSE(registered_elsewhere());
    Event go("vls_instance_go");
    // both wait for the same start signal, then register at once
    vlstest::Child a("osu_lock_child.exe", "wait vls_instance_go regis find sleep 60000");
    vlstest::Child b("osu_lock_child.exe", "wait vls_instance_go regis find sleep 60000");
    Sleep(500);
    SetEvent(go.h);
    Sleep(3500); // the holder settles for 2 s after registering

    const auto third = vlstest::run_child("osu_lock_child.exe", "find regis");
    EXPECT_EQ(third.out, "find 1\nregis 0\n");
    EXPECT_NE(myFindWindow(OSU_FINDER_CLASS, "VLPT_FIND"), nullptr);

    // one of the two holds it: kill both and see who said what
    kill(a.pid());
    kill(b.pid());
    const std::string outA = a.finish().out, outB = b.finish().out;
    const int won = (outA.find("regis 1") != std::string::npos) + (outB.find("regis 1") != std::string::npos);
    const int lost = (outA.find("regis 0") != std::string::npos) + (outB.find("regis 0") != std::string::npos);
    EXPECT_EQ(won, 1) << outA << "--\n" << outB;
    EXPECT_EQ(lost, 1) << outA << "--\n" << outB;

    EXPECT_FALSE(registered_elsewhere()) << "the mutex went with its holder";
    EXPECT_EQ(myFindWindow(OSU_FINDER_CLASS, OSU_FINDER_CLASS), nullptr) << "and so did its window";
    const auto next = vlstest::run_child("osu_lock_child.exe", "regis find unregis find");
    EXPECT_EQ(next.out, "regis 1\nfind 1\nunregis 1\nfind 0\n");
    EXPECT_FALSE(registered_elsewhere());
}

TEST(Instance, RemovalWithoutAHandleLeavesTheRegistrationAlone)
{
    HINSTANCE self = GetModuleHandleA(nullptr);
    HANDLE reg = fsOSU_RegisVellomarFS(self);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(fsOSU_RegisVellomarFS(self), nullptr) << "the mutex exists already";
    EXPECT_EQ(fsOSU_UnRegisVellomarFS(self, nullptr), 1);
    EXPECT_NE(myFindWindow(OSU_FINDER_CLASS, OSU_FINDER_CLASS), nullptr);
    WNDCLASSA wc{};
    EXPECT_TRUE(GetClassInfoA(self, OSU_FINDER_CLASS, &wc));
    const auto other = vlstest::run_child("osu_lock_child.exe", "regis find");
    EXPECT_EQ(other.out, "regis 0\nfind 1\n");

    EXPECT_EQ(fsOSU_UnRegisVellomarFS(self, reg), 1);
    EXPECT_EQ(myFindWindow(OSU_FINDER_CLASS, OSU_FINDER_CLASS), nullptr);
    EXPECT_FALSE(GetClassInfoA(self, OSU_FINDER_CLASS, &wc)) << "the class is unregistered";
    EXPECT_FALSE(registered_elsewhere());
}

TEST(Instance, Win32sSendsComboTextsToTheInnerComboBox)
{
    const std::string dir = vlstest::exe_dir();
    ASSERT_TRUE(CopyFileA((dir + "\\osu_lock_child.exe").c_str(), (dir + "\\osu_child_w32s.exe").c_str(), FALSE));
    const auto w32s = vlstest::run_child("osu_child_w32s.exe", "combox");
    DeleteFileA((dir + "\\osu_child_w32s.exe").c_str());
    EXPECT_EQ(w32s.out, "combox outer sent\n");
    const auto nt = vlstest::run_child("osu_lock_child.exe", "combox");
    EXPECT_EQ(nt.out, "combox sent inner\n");
}

} // namespace
