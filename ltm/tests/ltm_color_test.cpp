// Colour matching through LTM_ProcessMMB.  The profile values come from a
// configuration store of the test's own, so this runs in the solo prefix, and
// the libraries are loaded per case over that store.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cfg_records.h"
#include "ltm.h"
#include "osu.h"
#include "ucs32.h"
#include "vls_test.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vlstest::OrdinalLib;

constexpr DWORD kRQ07 = UCS_SIG('R', 'Q', '0', '7');
constexpr DWORD kWIDE = UCS_SIG('W', 'I', 'D', 'E');

// The upper half of an error word holds the code; the tests compare that part alone where the rest
// does not matter.
DWORD code(OSU_ERROR_WORD w) { return w >> 16; }

std::vector<UCS_PROFILE_DESCRIPTOR> shipped_profiles()
{
    char folder[256] = "";
    EXPECT_EQ(UCSGetSysProfilePath(folder, sizeof folder), 0u);
    UCS_ENUMERATOR en = 0;
    EXPECT_EQ(UCSGetProfileEnumerator(&en, folder), 0u);
    std::vector<UCS_PROFILE_DESCRIPTOR> all;
    // The library moves the index on; the first nonzero result ends the list.
    for (DWORD index = 0;;) {
        UCS_PROFILE_DESCRIPTOR d{};
        d.version = UCS_DESCRIPTOR_VERSION;
        if (UCSGetProfileDescriptor(en, &index, &d) != 0)
            break;
        all.push_back(d);
    }
    UCSDisposeProfileEnumerator(en);
    return all;
}

// A missing model fails the test but does not stop it: the caller goes on with an empty
// descriptor.
UCS_PROFILE_DESCRIPTOR profile_of(DWORD model)
{
    for (const auto& d : shipped_profiles())
        if (d.info.model == model)
            return d;
    ADD_FAILURE() << "no profile of model " << model;
    return {};
}

UCS_PROFILE_DESCRIPTOR generic()
{
    UCS_PROFILE_DESCRIPTOR d{};
    d.version = UCS_DESCRIPTOR_VERSION;
    EXPECT_EQ(UCSGetGenericMonitorProfileDescriptor(&d), 0u);
    return d;
}

// What the colour-management library itself makes of the pixels.
Bytes matched_directly(const UCS_PROFILE_DESCRIPTOR& src, const UCS_PROFILE_DESCRIPTOR& dst, Bytes px)
{
    UCS_INIT init{UCS_INIT_VERSION};
    UCSInitialize(&init);
    UCS_XFORM x = 0;
    EXPECT_EQ(UCSCreateColorMatchingXform(&src, &dst, nullptr, &x, 0, 0, 2, 1), 0u);
    UCS_PIXMAP map{};
    map.planeCount = 3;
    // The planes start one byte apart and advance by a stride of 3, which describes interleaved
    // pixels without copying them. The same map is source and destination, so the by-value copy of
    // the pixels is converted in place.
    for (int c = 0; c < 3; ++c)
        map.plane[c] = px.data() + c;
    map.pixels = px.size() / 3;
    map.bits[0] = map.bits[1] = map.bits[2] = map.bits[3] = 8;
    map.pixelStride = 3;
    EXPECT_EQ(UCSMatchPixmap(x, &map, &map, 0, 0), 0u);
    UCSDisposeXform(x);
    return px;
}

Bytes sample_line(size_t pixels)
{
    Bytes px(3 * pixels);
    // The bytes start 11, 48, 85. As 37 is odd, 256 consecutive bytes are all different, so longer
    // lines cover every byte value.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
    return px;
}

// Gives each case its own configuration store and freshly loaded libraries. A case fills the store
// with configure, then sends blocks through process_ to create a transform, match lines with it
// and dispose of it. Only the pointer in xform links these calls, so it is copied from block to
// block.
class ColorMatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The redirection must stand before the libraries are loaded, so that they work on the
        // test's store; TearDown undoes this in reverse.
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        osu_ = std::make_unique<OrdinalLib>(vlstest::exe_dir() + "\\VLS_OSU.DLL");
        ltm_ = std::make_unique<OrdinalLib>(vlstest::exe_dir() + "\\VLS_LTM.DLL");
        write_ = osu_->bind<decltype(write_)>(14);
        process_ = ltm_->bind<decltype(process_)>(1);
        ASSERT_TRUE(write_ && process_);
    }
    void TearDown() override
    {
        ltm_.reset();
        osu_.reset();
        store_.reset();
    }
    void configure(DWORD deviceId, DWORD scannerValue, DWORD monitorValue)
    {
        CFG_SCANNER_PROFILES_RECORD profiles{};
        // Entry 3 rather than entry 0, so the lookup has to get past three zero entries.
        profiles.entries[3] = {deviceId, scannerValue};
        ASSERT_EQ(write_(CFG_SCANNER_PROFILES, &profiles, sizeof profiles, nullptr), 0u);
        CFG_MONITOR_PROFILE_RECORD monitor{};
        // The profile value sits at byte 52 of the record's profile data; the copy needs no
        // alignment there.
        std::memcpy(monitor.profileInfo + 52, &monitorValue, 4);
        ASSERT_EQ(write_(CFG_MONITOR_PROFILE, &monitor, sizeof monitor, nullptr), 0u);
    }
    // The defaults ask for source 1, the scanner's profile, and destination 2, the configured
    // monitor. Value 0 stands for the generic monitor on either side.
    LTM_MATCH_BLOCK block(DWORD msg, DWORD device = 0, WORD src = 1, WORD dst = 2)
    {
        LTM_MATCH_BLOCK b{};
        b.head.code = msg;
        b.head.tag = 3;
        b.deviceId = device;
        b.srcProfile = src;
        b.dstProfile = dst;
        return b;
    }

    // Members are destroyed in reverse order, so the folder outlives the store and the libraries
    // even if TearDown did not run.
    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::unique_ptr<OrdinalLib> osu_, ltm_;
    OSU_ERROR_WORD(WINAPI* write_)(DWORD, const void*, DWORD, DWORD*) = nullptr;
    OSU_ERROR_WORD(WINAPI* process_)(void*) = nullptr;
};

TEST_F(ColorMatching, ScannerToConfiguredMonitorAsTheLibraryComputesIt)
{
    const auto scanner = profile_of(kRQ07), monitor = profile_of(kWIDE);
    configure(7, scanner.info.profileValue, monitor.info.profileValue);
    LTM_MATCH_BLOCK b = block(LTM_MSG_CREATE_MATCH_XFORM, 7, 1, 2);
    ASSERT_EQ(process_(&b), 0u);
    EXPECT_EQ(b.srcProfile, 1);
    ASSERT_NE(b.xform, nullptr);

    Bytes px = sample_line(100); // 300 bytes: 100 pixels
    LTM_MATCH_BLOCK m = block(LTM_MSG_MATCH_LINE);
    m.xform = b.xform;
    m.pixels = px.data();
    m.bytes = px.size();
    ASSERT_EQ(process_(&m), 0u);
    const Bytes want = matched_directly(scanner, monitor, sample_line(100));
    EXPECT_EQ(px, want);
    // Guards against a pass in which neither path changed the pixels.
    EXPECT_NE(px, sample_line(100));

    LTM_MATCH_BLOCK d = block(LTM_MSG_DISPOSE_MATCH_XFORM);
    d.xform = b.xform;
    EXPECT_EQ(process_(&d), 0u);
    EXPECT_EQ(d.xform, nullptr);
}

TEST_F(ColorMatching, DeviceWithoutProfileFallsBackToTheGenericMonitor)
{
    const auto scanner = profile_of(kRQ07), monitor = profile_of(kWIDE);
    configure(7, scanner.info.profileValue, monitor.info.profileValue);
    // Only device 7 is configured, so device 8 finds no scanner profile.
    LTM_MATCH_BLOCK b = block(LTM_MSG_CREATE_MATCH_XFORM, 8, 1, 2);
    ASSERT_EQ(process_(&b), 0u);
    EXPECT_EQ(b.srcProfile, 0); // written back
    Bytes px = sample_line(40);
    LTM_MATCH_BLOCK m = block(LTM_MSG_MATCH_LINE);
    m.xform = b.xform;
    m.pixels = px.data();
    m.bytes = px.size();
    ASSERT_EQ(process_(&m), 0u);
    // The expected pixels start from the generic profile, which shows that the fallback is really
    // used and not just reported.
    EXPECT_EQ(px, matched_directly(generic(), monitor, sample_line(40)));
    LTM_MATCH_BLOCK d = block(LTM_MSG_DISPOSE_MATCH_XFORM);
    d.xform = b.xform;
    EXPECT_EQ(process_(&d), 0u);
}

TEST_F(ColorMatching, RefusedRequests)
{
    configure(7, profile_of(kRQ07).info.profileValue, profile_of(kWIDE).info.profileValue);
    LTM_MATCH_BLOCK bad = block(LTM_MSG_CREATE_MATCH_XFORM, 7, 1, 3);
    OSU_ERROR_WORD w = process_(&bad);
    EXPECT_EQ(code(w), unsigned(LTM_ERR_MATCH_ARGUMENT));
    // Bits 4 to 15 of the word must read 1; the lowest four bits are left out of the comparison.
    EXPECT_EQ((w & 0xFFFF) >> 4, 1u);
    EXPECT_EQ(bad.xform, nullptr);
    // Here the source is out of range and the destination valid, the reverse of the request above.
    bad = block(LTM_MSG_CREATE_MATCH_XFORM, 7, 5, 0);
    EXPECT_EQ(code(process_(&bad)), unsigned(LTM_ERR_MATCH_ARGUMENT));

    // a configured value that names no profile
    configure(7, 0x12345678, profile_of(kWIDE).info.profileValue);
    LTM_MATCH_BLOCK missing = block(LTM_MSG_CREATE_MATCH_XFORM, 7, 1, 2);
    EXPECT_EQ(code(process_(&missing)), unsigned(LTM_ERR_NO_PROFILE));
    EXPECT_EQ(missing.xform, nullptr);

    // Neither this block nor the next carries a transform, and both must be refused with an
    // argument error.
    LTM_MATCH_BLOCK line = block(LTM_MSG_MATCH_LINE);
    EXPECT_EQ(code(process_(&line)), unsigned(LTM_ERR_MATCH_ARGUMENT));
    LTM_MATCH_BLOCK d = block(LTM_MSG_DISPOSE_MATCH_XFORM);
    EXPECT_EQ(code(process_(&d)), unsigned(LTM_ERR_MATCH_ARGUMENT));
}

TEST_F(ColorMatching, DisposeWhoseCacheReleaseFailsStillFreesTheHolder)
{
    configure(7, profile_of(kRQ07).info.profileValue, profile_of(kWIDE).info.profileValue);
    LTM_MATCH_BLOCK b = block(LTM_MSG_CREATE_MATCH_XFORM, 7, 1, 2);
    ASSERT_EQ(process_(&b), 0u);
    // Copied before the dispose call, which frees the holder; the last check still needs the
    // handle.
    UCS_XFORM x = *reinterpret_cast<UCS_XFORM*>(b.xform); // the holder's first field
    ASSERT_EQ(UCSDisableCache(x), 0u);                    // so the library's release fails
    LTM_MATCH_BLOCK d = block(LTM_MSG_DISPOSE_MATCH_XFORM);
    d.xform = b.xform;
    EXPECT_EQ(code(process_(&d)), unsigned(LTM_ERR_MATCH_FAILED));
    // The pointer is cleared although the call reports an error, so the caller has nothing left to
    // dispose of.
    EXPECT_EQ(d.xform, nullptr);
    EXPECT_NE(UCSDisposeXform(x), 0u); // already disposed of, not leaked
}

TEST_F(ColorMatching, UnreadableMonitorRecordIsReturnedAsItIs)
{
    // No configure call came before, so the store has no monitor record. The expected code is the
    // configuration error itself, not one of the LTM codes.
    LTM_MATCH_BLOCK b = block(LTM_MSG_CREATE_MATCH_XFORM, 7, 0, 2);
    EXPECT_EQ(code(process_(&b)), unsigned(OSU_ERR_CFG_NOT_FOUND));
    EXPECT_EQ(b.xform, nullptr);
    // to the generic monitor needs no record
    LTM_MATCH_BLOCK g = block(LTM_MSG_CREATE_MATCH_XFORM, 7, 0, 0);
    ASSERT_EQ(process_(&g), 0u);
    LTM_MATCH_BLOCK d = block(LTM_MSG_DISPOSE_MATCH_XFORM);
    d.xform = g.xform;
    EXPECT_EQ(process_(&d), 0u);
}

} // namespace
