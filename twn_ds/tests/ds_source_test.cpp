// The source without the scanning interface: listed with its identity by
// the source manager, and an open that fails for this source alone when its
// DEVICE.ID or its interface library is missing.
#include "ds_fixture.h"

namespace {

using namespace dstest;

TEST_F(Source, ListedWithItsIdentity)
{
    const vlstest::ChildResult r = app("list");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    const std::string s = line("source");
    EXPECT_NE(s.find("manufacturer=\"Morvane\" family=\"Scanner Family\" product=\"Trelvik Z4TR\""), std::string::npos)
        << r.out;
    EXPECT_NE(s.find("version=3.0 lang=13 country=1 info=\"X\" protocol=1.5 groups=3"), std::string::npos) << s;
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Source, BadDeviceIdFailsOnlyTheOpen)
{
    struct Case {
        const char* what;
        bool present;
        std::vector<unsigned char> bytes;
        const char* errorWord;
    };
    const Case cases[] = {
        {"missing", false, {}, "0x18030010"},
        {"three bytes", true, {0x01, 0x00, 0x34}, "0x18030011"},
        {"deleted row", true, id_bytes(0x5A34FFFF), "0x18040010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.present)
            set_device_id(c.bytes);
        else
            remove_device_id();
        const vlstest::ChildResult r = app("list open");
        ASSERT_EQ(r.exitCode, 0u) << r.out;
        // still listed: loading it shows nothing and blocks nobody
        EXPECT_NE(line("source").find("manufacturer=\"Morvane\""), std::string::npos) << r.out;
        EXPECT_EQ(line("open").rfind("open rc=1", 0), 0u) << r.out;
        const std::vector<vlstest::Box> shown = boxes(3000);
        ASSERT_EQ(shown.size(), 1u) << r.out;
        EXPECT_NE(shown[0].text.find(c.errorWord), std::string::npos) << shown[0].text;
    }
}

} // namespace

TEST_F(Source, OpenFailsWithoutTheInterfaceLibrary)
{
    InterfaceSwap aside(location_, "");
    const vlstest::ChildResult r = app("open list");
    ASSERT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(line("open").rfind("open rc=1", 0), 0u) << r.out;
    EXPECT_NE(line("source").find("product=\"Trelvik Z4TR\""), std::string::npos) << r.out;
    EXPECT_TRUE(boxes().empty());
}

// Another front end of the suite holds the registration: the open fails,
// says which one runs, and keeps no registration of its own.
TEST_F(Source, OpenFailsWhileTheCopierRuns)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VLPT_WCC_COPIER";
    RegisterClassA(&wc);
    HWND copier = CreateWindowA("VLPT_WCC_COPIER", "Copier", 0, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(copier, nullptr);
    HANDLE held = CreateMutexA(nullptr, TRUE, OSU_INSTANCE_MUTEX_NAME);
    ASSERT_NE(held, nullptr);
    const vlstest::ChildResult r = app("open");
    EXPECT_EQ(line("open").rfind("open rc=1", 0), 0u) << r.out;
    const std::vector<vlstest::Box> shown = boxes(3000);
    ASSERT_EQ(shown.size(), 1u) << r.out;
    EXPECT_NE(shown[0].text.find("copier"), std::string::npos) << shown[0].text;
    ReleaseMutex(held);
    CloseHandle(held);
    DestroyWindow(copier);

    // the failed open kept nothing: the mutex can be taken again at once
    HANDLE again = CreateMutexA(nullptr, TRUE, OSU_INSTANCE_MUTEX_NAME);
    EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(again);
}
