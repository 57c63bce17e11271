// A plain installation: the installed settings file and stand-in find the
// emulated scanner on LPT1, with sheets in its default tray.
#include "pmg_testkit.h"

namespace {

std::string install_dir()
{
    return vlstest::get_user_string("Software\\Morvane\\Vellomar S", "VLS-Location");
}

TEST(Installed, SettingsAndStandInFindTheScannerOnLpt1)
{
    std::string dir = install_dir();
    ASSERT_FALSE(dir.empty());
    char windir[MAX_PATH];
    GetWindowsDirectoryA(windir, MAX_PATH);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((std::string(windir) + "\\vlx.ini").c_str()));

    // The installed copies, bound by number as their callers bind them.
    vlstest::OrdinalLib emuLib(dir + "\\" VLXEMU_FILE);
    vlstest::OrdinalLib pmg(dir + "\\Vlxpmg.dll");
    ASSERT_TRUE(emuLib.loaded());
    ASSERT_TRUE(pmg.loaded());
    auto reset = emuLib.bind<void(VLSAPI*)()>(10);
    auto state = emuLib.bind<BOOL(VLSAPI*)(VLXEMU_STATE*)>(19);
    auto open = pmg.bind<int(VLSAPI*)(const char*, int)>(6);
    auto close = pmg.bind<int(VLSAPI*)(int)>(1);
    auto ioMode = pmg.bind<int(VLSAPI*)(int)>(3);
    auto dosPorts = pmg.bind<int(VLSAPI*)(WORD*, WORD*, WORD*, int)>(2);
    auto checkPaper = pmg.bind<int(VLSAPI*)(DWORD)>(5);
    auto change = pmg.bind<int(VLSAPI*)(DWORD)>(4);
    reset();

    WORD lpt1 = 0, lpt2 = 0, lpt3 = 0;
    EXPECT_EQ(VLX_OK, dosPorts(&lpt1, &lpt2, &lpt3, 0));
    EXPECT_EQ(0x378, lpt1);
    EXPECT_EQ(VLX_PLOV_DONE, change(lpt1));
    EXPECT_EQ(VLX_PLOV_PAPER, checkPaper(lpt1)); // the default tray has sheets
    VLXEMU_STATE s{};
    ASSERT_TRUE(state(&s));
    EXPECT_NE(nullptr, std::strstr(s.sheet, "\\tray\\sheet01.bmp")) << s.sheet;

    int port = open("LPT1:", 0);
    ASSERT_EQ(1, port);
    EXPECT_EQ(VLX_IOMODE_C_FLAGGED, ioMode(port));
    close(port);
    reset();
}

} // namespace
