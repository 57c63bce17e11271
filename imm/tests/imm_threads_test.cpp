// Heavy page operations split over threads (colour matching; turns and
// resized copies in the imaging library) give what one thread gives, byte for byte,
// on a page of odd size; VLS_THREADS picks the number of threads.  Over a
// store of its own with a monitor profile, so alone in its prefix.
#include <cstring>
#include <memory>

#include "cfg_records.h"
#include "imm_test_util.h"
#include "ucs32.h"

namespace {

using namespace immtest;

DWORD profile_value(DWORD model)
{
    char folder[256] = "";
    UCS_ENUMERATOR en = 0;
    if (UCSGetSysProfilePath(folder, sizeof folder) || UCSGetProfileEnumerator(&en, folder))
        return 0;
    DWORD value = 0;
    for (DWORD index = 0; !value;) {
        UCS_PROFILE_DESCRIPTOR d{};
        d.version = UCS_DESCRIPTOR_VERSION;
        if (UCSGetProfileDescriptor(en, &index, &d) != 0)
            break;
        if (d.info.model == model)
            value = d.info.profileValue;
    }
    UCSDisposeProfileEnumerator(en);
    return value;
}

struct Results {
    Page matched, turned, turnedGrey, resized, resizedGrey;
};

IMM_IMAGE* edited(Manager& m, IMM_IMAGE* image, DWORD kind, DWORD code = 0)
{
    auto e = block_of<IMM_EDIT>(IMM_MSG_APPLY_EDIT, image);
    e.kind = kind;
    if (kind == IMM_EDIT_ORIENT) {
        e.u.orient.subKind = IMM_ORIENT_SUBKIND;
        e.u.orient.code = code;
    }
    EXPECT_EQ(m.edit(e), 0u);
    return e.head.image;
}

// the profiles of colour matching: none for the test device (so from the
// generic monitor) to the wide-gamut monitor
void configure_monitor()
{
    CFG_SCANNER_PROFILES_RECORD scanners{};
    ASSERT_EQ(OSU_WriteCfgData(CFG_SCANNER_PROFILES, &scanners, sizeof scanners, nullptr), 0u);
    CFG_MONITOR_PROFILE_RECORD monitor{};
    const DWORD wide = profile_value(UCS_SIG('W', 'I', 'D', 'E'));
    ASSERT_NE(wide, 0u);
    std::memcpy(monitor.profileInfo + 52, &wide, 4);
    ASSERT_EQ(OSU_WriteCfgData(CFG_MONITOR_PROFILE, &monitor, sizeof monitor, nullptr), 0u);
}

Results run_with(const char* threads, const Page& rgb, const Page& grey)
{
    SetEnvironmentVariableA("VLS_THREADS", threads);
    Results r;
    {
        Manager m(1);
        configure_monitor();
        IMM_IMAGE* image = m.scan(rgb);
        if (!image)
            return r;
        image = edited(m, image, IMM_EDIT_COLOR_MATCH);
        r.matched = read_page(image);
        if (IMM_IMAGE* c = m.copy(image, 829, 671))
            r.resized = read_page(c);
        r.turned = read_page(edited(m, image, IMM_EDIT_ORIENT, RTM_ROT_90));
    }
    {
        Manager m(0);
        if (IMM_IMAGE* image = m.scan(grey)) {
            if (IMM_IMAGE* c = m.copy(image, 1021, 585))
                r.resizedGrey = read_page(c);
            r.turnedGrey = read_page(edited(m, image, IMM_EDIT_ORIENT, RTM_ROT_270));
        }
    }
    SetEnvironmentVariableA("VLS_THREADS", nullptr);
    return r;
}

TEST(ImmThreads, ThreadedEditsEqualTheOneThreadPathByteForByte)
{
    const std::string location = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
    ASSERT_FALSE(location.empty());
    vlstest::TempDir tmp;
    vlstest::StoreRedirect store(tmp.file("store.dat"));
    ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\VLS_TEST.DRV").c_str(), (location + "\\VLS_TEST.DRV").c_str(),
                          FALSE));

    vlstest::TestDriver drv;
    drv.image(1600, 1100, 300);
    // odd sides, and more lines than one thread takes
    const Page rgb = make_page(1237, 1001, IMM_PIXEL_RGB, 7);
    const Page grey = make_page(1531, 877, IMM_PIXEL_GREY, 8);
    const Results one = run_with("1", rgb, grey);
    const Results many = run_with("6", rgb, grey);
    ASSERT_EQ(one.matched.h, rgb.h);
    EXPECT_FALSE(one.matched.px == rgb.px) << "the colours were matched";
    EXPECT_EQ(one.turned.w, rgb.h);
    EXPECT_EQ(one.turnedGrey.w, grey.h);
    EXPECT_TRUE(one.matched.px == many.matched.px) << "colour matching";
    EXPECT_TRUE(one.turned.px == many.turned.px) << "quarter turn of RGB";
    EXPECT_TRUE(one.turnedGrey.px == many.turnedGrey.px) << "quarter turn of grey";
    ASSERT_EQ(one.resized.w, 829u);
    ASSERT_EQ(one.resizedGrey.h, 585u);
    EXPECT_TRUE(one.resized == many.resized) << "resized copy of RGB";
    EXPECT_TRUE(one.resizedGrey == many.resizedGrey) << "resized copy of grey";
    EXPECT_TRUE(one.turned == vlstest::turned(one.matched, RTM_ROT_90)) << "and it is the turn";
}

} // namespace
