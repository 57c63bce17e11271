// The skew exports with libraries missing from the install folder: the
// suite's install folder value is pointed elsewhere, so this runs alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imm.h"
#include "osu.h"
#include "vls_test.h"

namespace {

DWORD code_of(DWORD w) { return w >> 16; }
DWORD fid_of(DWORD w) { return (w >> 4) & 0xFFF; }

// The install folder value pointed at another folder while it lives.
class Location {
public:
    explicit Location(const std::string& dir) : old_(vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE))
    {
        vlstest::set_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE, dir);
    }
    ~Location() { vlstest::set_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE, old_); }

private:
    std::string old_;
};

std::string current_dir()
{
    char d[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof d, d);
    return d;
}

TEST(ImmSkewMissing, EachMissingLibraryIsReported)
{
    vlstest::TempDir dir;
    Location here(dir.path());
    std::vector<BYTE> page(64 * 64, 255), out(page.size());
    double degrees = 0;
    const std::string before = current_dir();

    DWORD rc = IMM_SkewDetect(DWORD(out.data()), DWORD(page.data()), 64, 64, 64, 150, DWORD(&degrees));
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_NO_SKEW_LIBRARY));
    EXPECT_EQ(fid_of(rc), DWORD(IMM_FID_SKEW));
    rc = IMM_TextSkewDetect(out.data(), page.data(), 64, 64, 64, 150);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_NO_SKEW_LIBRARY));

    // the detection library alone: the angle is found, the turn is missing
    ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\skewdete.dll").c_str(), dir.file("skewdete.dll").c_str(), FALSE));
    rc = IMM_TextSkewDetect(out.data(), page.data(), 64, 64, 64, 150);
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_NO_SKEW_LIBRARY));
    EXPECT_EQ(fid_of(rc), DWORD(IMM_FID_SKEW));

    // a library without the entry counts as missing
    ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\imgrot.dll").c_str(), dir.file("rmslant.dll").c_str(), FALSE));
    rc = IMM_SkewDetect(DWORD(out.data()), DWORD(page.data()), 64, 64, 64, 150, DWORD(&degrees));
    EXPECT_EQ(code_of(rc), DWORD(IMM_ERR_NO_SKEW_LIBRARY));
    EXPECT_EQ(current_dir(), before);
}

} // namespace
