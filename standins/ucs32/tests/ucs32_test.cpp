// Profile folders, descriptors and searches, open profiles, and colour
// matching checked against Little CMS, through the exports bound by name.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ucs32.h"
#include "vls_test.h"

namespace {

// Reference folder of the whole suite: the descriptors, the copied profiles and the Little CMS
// comparison all take their files from here.
std::string shipped() { return vlstest::exe_dir() + "\\Color"; }

void start()
{
    const UCS_INIT init{UCS_INIT_VERSION};
    // A failed ASSERT leaves only this helper, not the test that called it. Calling start()
    // repeatedly is fine, since the library accepts being initialized again.
    ASSERT_EQ(UCSInitialize(&init), 0u);
}

// A descriptor ready to be passed in. The version is an input that the library checks, and the
// 0xCD filler makes any field it leaves unwritten easy to recognise.
UCS_PROFILE_DESCRIPTOR blank()
{
    UCS_PROFILE_DESCRIPTOR d;
    std::memset(&d, 0xCD, sizeof d);
    d.version = UCS_DESCRIPTOR_VERSION;
    d.source = 0;
    return d;
}

// An enumerator that goes away with the scope.
struct Enum {
    // Has to stay declared before status: members are initialized in order of declaration, and the
    // other way round this 0 would overwrite the handle that the call for status had just stored.
    UCS_ENUMERATOR e = 0;
    UCS_STATUS status;
    explicit Enum(const std::string& folder) : status(UCSGetProfileEnumerator(&e, folder.c_str())) {}
    ~Enum()
    {
        // A handle of 0 means that no enumerator was made, and disposing of 0 is an error.
        if (e)
            UCSDisposeProfileEnumerator(e);
    }
    std::vector<UCS_PROFILE_DESCRIPTOR> all() const
    {
        std::vector<UCS_PROFILE_DESCRIPTOR> out;
        DWORD count = 0;
        // With a null descriptor the call reports the number of entries instead of fetching one.
        EXPECT_EQ(UCSGetProfileDescriptor(e, &count, nullptr), 0u);
        // The loop has no increment of its own: the library moves i on to the next entry, from 0
        // to 1 and so on, and the check below holds it to exactly one step.
        for (DWORD i = 0; i < count;) {
            UCS_PROFILE_DESCRIPTOR d = blank();
            const DWORD before = i;
            EXPECT_EQ(UCSGetProfileDescriptor(e, &i, &d), 0u);
            EXPECT_EQ(i, before + 1);
            out.push_back(d);
        }
        return out;
    }
};

// Looks a shipped profile up by its model signature and returns the first match as a copy, which
// outlives the enumerator and its list.
UCS_PROFILE_DESCRIPTOR shipped_profile(DWORD model)
{
    Enum e(shipped());
    for (const auto& d : e.all())
        if (d.info.model == model)
            return d;
    // ADD_FAILURE records the failure without returning, so it can be used in a function with a
    // result. The caller then goes on with a blank descriptor.
    ADD_FAILURE() << "no shipped profile of model " << std::hex << model;
    return blank();
}

std::string tail_of(const char* path)
{
    // A path without a backslash is returned whole.
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

void copy_profile(const char* name, const std::string& to)
{
    // The bytes are copied unaltered, so a copy has the same header and profile value as the
    // shipped file under whatever name it gets.
    vlstest::write_file(to, vlstest::read_file(shipped() + "\\" + name));
}

constexpr DWORD kRQ07 = UCS_SIG('R', 'Q', '0', '7');
constexpr DWORD kWIDE = UCS_SIG('W', 'I', 'D', 'E');

TEST(Start, TransformsWaitForInitializeAndVersionsAreChecked)
{
    // only meaningful while nothing else in this process has started the library
    UCS_PROFILE_DESCRIPTOR g = blank();
    // The generic monitor's descriptor can be had before UCSInitialize; only the making of
    // transforms waits for it.
    ASSERT_EQ(UCSGetGenericMonitorProfileDescriptor(&g), 0u);
    UCS_XFORM x = 0;
    // Both outcomes are accepted because the library's state is shared by the whole process: run
    // alone, this test finds it not started, but after another test the call succeeds and leaves a
    // transform to dispose of.
    const UCS_STATUS before = UCSCreateColorMatchingXform(&g, &g, nullptr, &x, 0, 0, 2, 1);
    if (before != UCS_ERR_NOT_INITIALIZED) {
        EXPECT_EQ(before, 0u); // started by an earlier test
        UCSDisposeXform(x);
    } else {
        EXPECT_EQ(x, 0u);
    }

    EXPECT_EQ(UCSInitialize(nullptr), unsigned(UCS_ERR_BAD_ARGUMENT));
    // A version above the library's is refused, while the lower 0x1000000 further down is
    // accepted, even after a successful start.
    const UCS_INIT wrong{0x2000000};
    EXPECT_EQ(UCSInitialize(&wrong), unsigned(UCS_ERR_BAD_VERSION));
    start();
    const UCS_INIT older{0x1000000};
    EXPECT_EQ(UCSInitialize(&older), 0u);
}

TEST(Folder, SystemPathIsColorBesideTheLibrary)
{
    char module[MAX_PATH];
    // Asks for the path of the DLL really loaded and cuts it at the last backslash, so the
    // expected folder doesn't depend on the current directory.
    ASSERT_GT(GetModuleFileNameA(GetModuleHandleA("UCS32.DLL"), module, MAX_PATH), 0u);
    *std::strrchr(module, '\\') = '\0';
    char path[256];
    ASSERT_EQ(UCSGetSysProfilePath(path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), std::string(module) + "\\Color");

    // The old text is there to be overwritten: when the path doesn't fit, the caller gets an empty
    // string and not the first part of a path.
    char small[4] = "xyz";
    EXPECT_EQ(UCSGetSysProfilePath(small, sizeof small), unsigned(UCS_ERR_BUFFER_TOO_SMALL));
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(UCSGetSysProfilePath(nullptr, 256), unsigned(UCS_ERR_BAD_ARGUMENT));
}

TEST(Folder, ShippedProfilesInFileNameOrder)
{
    Enum e(shipped());
    ASSERT_EQ(e.status, 0u);
    const auto all = e.all();
    // Has to stop the test on a mismatch, because the loop below indexes want by the size of this
    // list.
    ASSERT_EQ(all.size(), 3u); // the generic monitor's own copy is there: no built-in entry
    struct Want {
        const char* file;
        DWORD cls, model;
    } want[] = {
        {"VLSGMON.ICC", UCS_CLASS_MONITOR, UCS_MODEL_GENERIC_MONITOR},
        {"VLSRQ07.ICC", UCS_CLASS_SCANNER, kRQ07},
        {"VLSWIDE.ICC", UCS_CLASS_MONITOR, kWIDE},
    };
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(want[i].file);
        const UCS_PROFILE_DESCRIPTOR& d = all[i];
        EXPECT_EQ(d.version, unsigned(UCS_DESCRIPTOR_VERSION));
        EXPECT_EQ(d.source, unsigned(UCS_SOURCE_FILE));
        EXPECT_EQ(tail_of(d.path), want[i].file);
        EXPECT_EQ(d.info.size, 80u);
        EXPECT_EQ(d.info.deviceClass, want[i].cls);
        EXPECT_EQ(d.info.model, want[i].model);
        EXPECT_EQ(d.info.manufacturer, unsigned(UCS_MAKER_MORV));
        EXPECT_EQ(d.info.cmm, unsigned(UCS_CMM_UCCM));
        EXPECT_EQ(d.info.colorSpace, unsigned(UCS_SPACE_RGB));
        EXPECT_EQ(d.info.fileSize, vlstest::read_file(d.path).size());
        // Neither 0 nor UCS_ANY may occur as a value: a search takes UCS_ANY as a wildcard, so a
        // profile with that value couldn't be asked for by it.
        EXPECT_NE(d.info.profileValue, 0u);
        EXPECT_NE(d.info.profileValue, unsigned(UCS_ANY));
        // the value the store keeps sits at offset 52 of the information block
        DWORD at52;
        // Reads the bytes at the fixed offset and not through the field, so a shift in the
        // structure's layout is noticed.
        std::memcpy(&at52, reinterpret_cast<const BYTE*>(&d.info) + 52, 4);
        EXPECT_EQ(at52, d.info.profileValue);
    }
    // Searches tell profiles of one class and maker apart by this value, so different profiles
    // need different ones.
    EXPECT_NE(all[0].info.profileValue, all[1].info.profileValue);
    EXPECT_NE(all[1].info.profileValue, all[2].info.profileValue);

    // Valid indexes are 0 to 2, so an index equal to the count is the first one past the end.
    DWORD index = 3;
    UCS_PROFILE_DESCRIPTOR d = blank();
    EXPECT_EQ(UCSGetProfileDescriptor(e.e, &index, &d), unsigned(UCS_ERR_NO_MORE));
    index = 0;
    // The version is checked on the way in, even though index 0 does have an entry.
    d.version = 0x2000000;
    EXPECT_EQ(UCSGetProfileDescriptor(e.e, &index, &d), unsigned(UCS_ERR_BAD_VERSION));
    EXPECT_EQ(UCSGetProfileDescriptor(e.e, nullptr, &d), unsigned(UCS_ERR_BAD_ARGUMENT));
}

// The installation carries the same profiles in its "Color" folder.
TEST(Folder, InstallationShipsTheProfiles)
{
    // The installed folder is found through a per-user setting, so this test needs an installation
    // on the machine and stops here if the setting is empty.
    const std::string install = vlstest::get_user_string("Software\\Morvane\\Vellomar S", "VLS-Location");
    ASSERT_FALSE(install.empty());
    Enum installed(install + "\\Color");
    ASSERT_EQ(installed.status, 0u);
    const auto got = installed.all();
    const auto want = Enum(shipped()).all();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // The folders differ, so only the file names are compared. The information blocks have to
        // agree in every byte.
        EXPECT_EQ(tail_of(got[i].path), tail_of(want[i].path));
        EXPECT_EQ(std::memcmp(&got[i].info, &want[i].info, sizeof got[i].info), 0);
    }
}

TEST(Folder, GenericMonitorIsAlwaysThere)
{
    const UCS_PROFILE_DESCRIPTOR file = shipped_profile(UCS_MODEL_GENERIC_MONITOR);
    vlstest::TempDir dir;
    // Each case fills a folder and states the full list expected, in order. The built-in generic
    // monitor comes last, and only when no file in the folder already provides that profile.
    struct Case {
        const char* name;
        std::vector<const char*> files; // shipped profiles copied in ("junk" writes garbage)
        std::vector<DWORD> models;      // what the enumerator lists
        std::vector<DWORD> sources;
    } cases[] = {
        {"empty", {}, {UCS_MODEL_GENERIC_MONITOR}, {UCS_SOURCE_BUILTIN}},
        {"scanner only", {"VLSRQ07.ICC", "junk"}, {kRQ07, UCS_MODEL_GENERIC_MONITOR}, {UCS_SOURCE_FILE, UCS_SOURCE_BUILTIN}},
        {"copy of the generic", {"VLSGMON.ICC"}, {UCS_MODEL_GENERIC_MONITOR}, {UCS_SOURCE_FILE}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, case0, case1 and so on, so files of one can't show
        // up in the list of the next.
        const std::string folder = dir.file("case" + std::to_string(n++));
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        for (const char* f : c.files) {
            if (std::strcmp(f, "junk") == 0) {
                // Neither file may appear in the list: this one has a profile's extension but no
                // profile inside, and the other is a plain text name.
                vlstest::write_file(folder + "\\junk.icc", std::vector<unsigned char>(300, 'x'));
                vlstest::write_file(folder + "\\notes.txt", std::vector<unsigned char>(10, 'y'));
            } else {
                // VLSRQ07.ICC becomes AVLSRQ07.ICC.icm, so the .icm extension is covered too and
                // the profile has to be recognised by its content, not by its shipped name.
                copy_profile(f, folder + "\\A" + f + ".icm");
            }
        }
        Enum e(folder);
        ASSERT_EQ(e.status, 0u);
        const auto all = e.all();
        ASSERT_EQ(all.size(), c.models.size());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].info.model, c.models[i]);
            EXPECT_EQ(all[i].source, c.sources[i]);
        }
        // built in or copied, the generic monitor has the same value
        EXPECT_EQ(all.back().info.profileValue, file.info.profileValue);
    }

    // A folder that doesn't exist is no error: the enumerator is made and lists just the built-in
    // generic monitor.
    Enum missing(dir.file("no such folder"));
    ASSERT_EQ(missing.status, 0u);
    EXPECT_EQ(missing.all().size(), 1u);

    // Starts non-zero to show that a failed call resets the handle to 0.
    UCS_ENUMERATOR e = 7;
    EXPECT_EQ(UCSGetProfileEnumerator(&e, nullptr), unsigned(UCS_ERR_BAD_ARGUMENT));
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(UCSDisposeProfileEnumerator(0), unsigned(UCS_ERR_BAD_HANDLE));
    // A non-zero number that belongs to no open enumerator is refused in the same way as 0.
    EXPECT_EQ(UCSDisposeProfileEnumerator(0x45000001), unsigned(UCS_ERR_BAD_HANDLE));
}

TEST(Folder, GenericMonitorDescriptorIsTheShippedProfile)
{
    const UCS_PROFILE_DESCRIPTOR file = shipped_profile(UCS_MODEL_GENERIC_MONITOR);
    UCS_PROFILE_DESCRIPTOR d = blank();
    ASSERT_EQ(UCSGetGenericMonitorProfileDescriptor(&d), 0u);
    EXPECT_EQ(d.version, unsigned(UCS_DESCRIPTOR_VERSION));
    // The built-in copy differs from the file in source and in its empty path, which is why only
    // the information blocks are compared below.
    EXPECT_EQ(d.source, unsigned(UCS_SOURCE_BUILTIN));
    EXPECT_EQ(d.path[0], '\0');
    EXPECT_EQ(std::memcmp(&d.info, &file.info, sizeof d.info), 0);

    d.version = 0;
    EXPECT_EQ(UCSGetGenericMonitorProfileDescriptor(&d), unsigned(UCS_ERR_BAD_VERSION));
    EXPECT_EQ(UCSGetGenericMonitorProfileDescriptor(nullptr), unsigned(UCS_ERR_BAD_ARGUMENT));
}

TEST(Search, FindsBySignatureAndValue)
{
    const UCS_PROFILE_DESCRIPTOR scanner = shipped_profile(kRQ07);
    const UCS_PROFILE_DESCRIPTOR wide = shipped_profile(kWIDE);
    const DWORD any = UCS_ANY;
    // Only a search for a monitor by its profile value falls back to the built-in generic monitor.
    // An unknown scanner value or an unknown monitor model is answered with
    // UCS_ERR_PROFILE_NOT_FOUND.
    struct Case {
        const char* name;
        // Filled in the order flags, module, class, maker, profile value, model and one last field
        // that stays UCS_ANY in each row. UCS_ANY matches everything, and the flags must be 0.
        UCS_PROFILE_SEARCH search;
        UCS_STATUS status;
        DWORD model;
        DWORD source;
    } cases[] = {
        // the line-transformation library's scanner search
        {"scanner by value", {0, UCS_CMM_UCCM, UCS_CLASS_SCANNER, UCS_MAKER_MORV, scanner.info.profileValue, any, any},
         0, kRQ07, UCS_SOURCE_FILE},
        {"scanner of another value", {0, UCS_CMM_UCCM, UCS_CLASS_SCANNER, UCS_MAKER_MORV, 0x1234, any, any},
         UCS_ERR_PROFILE_NOT_FOUND, 0, 0},
        {"scanner of another module", {0, UCS_SIG('l', 'c', 'm', 's'), UCS_CLASS_SCANNER, any, any, any, any},
         UCS_ERR_PROFILE_NOT_FOUND, 0, 0},
        // the configuration program's lookups by maker and model
        {"monitor by id", {0, any, UCS_CLASS_MONITOR, UCS_MAKER_MORV, any, kWIDE, any}, 0, kWIDE, UCS_SOURCE_FILE},
        {"scanner by id", {0, any, UCS_CLASS_SCANNER, UCS_MAKER_MORV, any, kRQ07, any}, 0, kRQ07, UCS_SOURCE_FILE},
        {"monitor of an unknown id", {0, any, UCS_CLASS_MONITOR, UCS_MAKER_MORV, any, UCS_SIG('X', 'X', 'X', 'X'), any},
         UCS_ERR_PROFILE_NOT_FOUND, 0, 0},
        // colour matching finding the configured monitor again
        {"monitor by value", {0, any, UCS_CLASS_MONITOR, any, wide.info.profileValue, any, any}, 0, kWIDE, UCS_SOURCE_FILE},
        {"monitor since removed", {0, any, UCS_CLASS_MONITOR, any, 0x12345678, any, any}, 0, UCS_MODEL_GENERIC_MONITOR,
         UCS_SOURCE_BUILTIN},
        {"monitor value 0", {0, any, UCS_CLASS_MONITOR, any, 0, any, any}, 0, UCS_MODEL_GENERIC_MONITOR, UCS_SOURCE_BUILTIN},
        {"flags", {1, any, any, any, any, any, any}, UCS_ERR_BAD_ARGUMENT, 0, 0},
    };
    Enum e(shipped());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each search starts again at the first entry; an index left over from the case before
        // could skip the match.
        DWORD index = 0;
        UCS_PROFILE_DESCRIPTOR d = blank();
        EXPECT_EQ(UCSGetProfileSpecificDescriptor(e.e, &index, &c.search, &d), c.status);
        if (c.status == 0) {
            EXPECT_EQ(d.info.model, c.model);
            EXPECT_EQ(d.source, c.source);
            // The index also moves on when the answer is the fallback and not an entry that
            // matched.
            EXPECT_GT(index, 0u);
        }
    }

    // the index steps past each match, so every monitor can be had in turn
    const UCS_PROFILE_SEARCH monitors{0, any, UCS_CLASS_MONITOR, UCS_MAKER_MORV, any, any, any};
    std::vector<DWORD> found;
    DWORD index = 0;
    UCS_PROFILE_DESCRIPTOR d = blank();
    // No profile value is given, so there is no fallback: after the second monitor the search
    // fails and ends the loop. A fallback here would repeat the generic monitor for ever.
    while (UCSGetProfileSpecificDescriptor(e.e, &index, &monitors, &d) == 0)
        found.push_back(d.info.model);
    EXPECT_EQ(found, (std::vector<DWORD>{UCS_MODEL_GENERIC_MONITOR, kWIDE}));

    EXPECT_EQ(UCSGetProfileSpecificDescriptor(0, &index, &monitors, &d), unsigned(UCS_ERR_BAD_HANDLE));
    EXPECT_EQ(UCSGetProfileSpecificDescriptor(e.e, &index, nullptr, &d), unsigned(UCS_ERR_BAD_ARGUMENT));
}

std::string tag_text(UCS_PROFILE p, DWORD tag)
{
    char text[256];
    const UCS_STATUS st = UCSGetTagText(p, tag, text, sizeof text);
    // A failure is returned as text such as "status 5", so the comparison in the test prints the
    // code beside the expected string.
    return st == 0 ? text : "status " + std::to_string(st);
}

TEST(Profile, TextsAndInformation)
{
    // The third entry starts as a blank descriptor and is filled after the table, because the
    // library delivers it through a pointer and not as a value.
    struct Case {
        UCS_PROFILE_DESCRIPTOR d;
        const char* desc;
        const char* dmdd;
    } cases[] = {
        {shipped_profile(kRQ07), "MORVANE RQ-07294B Scanner RGB", "MORVANE RQ-07294B"},
        {shipped_profile(kWIDE), "Vellomar Wide Gamut Monitor", "Vellomar Wide Gamut Monitor"},
        {blank(), "Vellomar Generic Monitor", "Vellomar Generic Monitor (sRGB)"},
    };
    ASSERT_EQ(UCSGetGenericMonitorProfileDescriptor(&cases[2].d), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        UCS_PROFILE p = 0;
        ASSERT_EQ(UCSOpenProfile(&c.d, &p), 0u);
        EXPECT_EQ(tag_text(p, UCS_TAG_DESC), c.desc);
        EXPECT_EQ(tag_text(p, UCS_TAG_DMDD), c.dmdd);
        EXPECT_EQ(tag_text(p, UCS_TAG_DMND), "Morvane");
        EXPECT_EQ(tag_text(p, UCS_TAG_CPRT), "No copyright, use freely");
        UCS_PROFILE_INFO info;
        ASSERT_EQ(UCSGetProfileInfo(p, &info), 0u);
        // What the opened profile reports has to equal what the enumerator or the built-in
        // descriptor said, byte for byte.
        EXPECT_EQ(std::memcmp(&info, &c.d.info, sizeof info), 0);

        // Eight bytes hold seven characters and the terminator. A tag text that is too long is cut
        // and the call still succeeds, whereas UCSGetSysProfilePath refuses a buffer that is too
        // small.
        char cut[8];
        EXPECT_EQ(UCSGetTagText(p, UCS_TAG_DESC, cut, sizeof cut), 0u);
        EXPECT_EQ(std::string(cut), std::string(c.desc, 7));
        // The white point is not one of the text tags, so asking for it as text is a bad argument.
        EXPECT_EQ(UCSGetTagText(p, UCS_SIG('w', 't', 'p', 't'), cut, sizeof cut), unsigned(UCS_ERR_BAD_ARGUMENT));
        EXPECT_EQ(UCSGetTagText(p, UCS_TAG_DESC, cut, 0), unsigned(UCS_ERR_BAD_ARGUMENT));
        EXPECT_EQ(UCSCloseProfile(p), 0u);
        // Once closed, the handle is dead for a second close as well as for the query after it.
        EXPECT_EQ(UCSCloseProfile(p), unsigned(UCS_ERR_BAD_HANDLE));
        EXPECT_EQ(UCSGetProfileInfo(p, &info), unsigned(UCS_ERR_BAD_HANDLE));
    }
}

TEST(Profile, OpenFailures)
{
    vlstest::TempDir dir;
    vlstest::write_file(dir.file("junk.icc"), std::vector<unsigned char>(500, 'x'));
    // The status tells the reasons apart: a file that can't be found, a file that is no profile,
    // and a descriptor that is wrong before any file matters.
    struct Case {
        const char* name;
        std::string path;
        DWORD source;
        UCS_STATUS status;
    } cases[] = {
        {"missing file", dir.file("gone.icc"), UCS_SOURCE_FILE, UCS_ERR_PROFILE_NOT_FOUND},
        {"not a profile", dir.file("junk.icc"), UCS_SOURCE_FILE, UCS_ERR_BAD_PROFILE},
        {"empty path", "", UCS_SOURCE_FILE, UCS_ERR_BAD_ARGUMENT},
        {"unknown source", dir.file("junk.icc"), 7, UCS_ERR_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UCS_PROFILE_DESCRIPTOR d = blank();
        d.source = c.source;
        std::strcpy(d.path, c.path.c_str());
        // Starts non-zero so that the check for 0 proves that a failed open clears the handle.
        UCS_PROFILE p = 5;
        EXPECT_EQ(UCSOpenProfile(&d, &p), c.status);
        EXPECT_EQ(p, 0u);
    }
    UCS_PROFILE_DESCRIPTOR d = shipped_profile(kRQ07);
    // With no terminator anywhere in the array, the path has to be refused and not read on into
    // the memory behind it.
    std::memset(d.path, 'a', sizeof d.path); // no end
    UCS_PROFILE p;
    EXPECT_EQ(UCSOpenProfile(&d, &p), unsigned(UCS_ERR_BAD_ARGUMENT));
    EXPECT_EQ(UCSOpenProfile(nullptr, &p), unsigned(UCS_ERR_BAD_ARGUMENT));
}

// ---- colour matching ----

// The pixmap as the line-transformation library fills it: interleaved RGB
// bytes, the fields it leaves unset holding garbage.
UCS_PIXMAP ltm_pixmap(BYTE* p, DWORD bytes)
{
    UCS_PIXMAP m;
    // The garbage stays in fields such as rowStride, so the library must not depend on them when
    // rows is 0.
    std::memset(&m, 0xCD, sizeof m);
    m.layout = 0;
    m.planeCount = 3;
    // The three planes start one byte apart and advance 3 bytes per pixel, which describes
    // interleaved red, green and blue without copying anything.
    m.plane[0] = p;
    m.plane[1] = p + 1;
    m.plane[2] = p + 2;
    // Counts whole pixels, so 300 bytes give 100 and a remainder of one or two bytes is left out.
    m.pixels = bytes / 3;
    m.bits[0] = m.bits[1] = m.bits[2] = m.bits[3] = 8;
    m.pixelStride = 3;
    m.colorSpace = 0;
    // With 0 rows the pixmap is one run of pixels, and no row stride is needed.
    m.rows = 0;
    m.flags = 0;
    m.bitOffset[0] = m.bitOffset[1] = m.bitOffset[2] = 0;
    return m;
}

struct Xform {
    UCS_XFORM x = 0;
    Xform(const UCS_PROFILE_DESCRIPTOR& from, const UCS_PROFILE_DESCRIPTOR& to, DWORD cache = UCS_CACHE_TABLE)
    {
        // Creating a transform is refused until the library has been initialized, so each fixture
        // makes sure of that first.
        start();
        EXPECT_EQ(UCSCreateColorMatchingXform(&from, &to, nullptr, &x, 0, 0, UCS_QUALITY_BEST, UCS_INTENT_RELATIVE), 0u);
        // A cache argument of 0 leaves the transform without any cache, a state that some tests
        // need.
        if (cache) {
            EXPECT_EQ(UCSEnableCache(x, cache), 0u);
        }
    }
    ~Xform() { UCSDisposeXform(x); }
    // Takes the pixels by value and converts that copy in place, with one pixmap as both
    // destination and source, so the caller's pixels stay available for comparison.
    std::vector<BYTE> match(std::vector<BYTE> px) const
    {
        const UCS_PIXMAP m = ltm_pixmap(px.data(), static_cast<DWORD>(px.size()));
        EXPECT_EQ(UCSMatchPixmap(x, &m, &m, 0, 0), 0u);
        return px;
    }
};

// Every grey level, the corners of the cube and random colours.
std::vector<BYTE> test_pixels()
{
    // Makes 256 greys, 8 corners and 5000 random colours: 5264 pixels, or 15792 bytes.
    std::vector<BYTE> px;
    for (int v = 0; v < 256; ++v)
        px.insert(px.end(), {BYTE(v), BYTE(v), BYTE(v)});
    // The bits of c switch red, green and blue: 5 is binary 101 and gives red with blue, 255, 0,
    // 255.
    for (int c = 0; c < 8; ++c)
        px.insert(px.end(), {BYTE(c & 1 ? 255 : 0), BYTE(c & 2 ? 255 : 0), BYTE(c & 4 ? 255 : 0)});
    // The fixed seed gives the same colours on every run, so a mismatch can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 3 * 5000; ++i)
        px.push_back(static_cast<BYTE>(rng()));
    return px;
}

// What Little CMS itself makes of the pixels between two profile files.
std::vector<BYTE> lcms_match(const char* from, const char* to, std::vector<BYTE> px)
{
    cmsHPROFILE a = cmsOpenProfileFromFile((shipped() + "\\" + from).c_str(), "r");
    cmsHPROFILE b = cmsOpenProfileFromFile((shipped() + "\\" + to).c_str(), "r");
    EXPECT_TRUE(a && b);
    // The comparison is byte for byte, so the intent has to be the relative one that Xform asks
    // for. Changing the intent or the flags here could shift single values and fail the tests.
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    cmsDoTransform(t, px.data(), px.data(), static_cast<cmsUInt32Number>(px.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return px;
}

// The pixels must come back exactly, with no rounding differences. The second case pairs a file
// with the built-in copy, so equal content has to count and not just an equal source.
TEST(Match, SameProfileBothWaysLeavesPixelsAsTheyAre)
{
    UCS_PROFILE_DESCRIPTOR builtin = blank();
    ASSERT_EQ(UCSGetGenericMonitorProfileDescriptor(&builtin), 0u);
    const auto px = test_pixels();
    struct Case {
        const char* name;
        UCS_PROFILE_DESCRIPTOR from, to;
    } cases[] = {
        {"generic to generic", builtin, builtin},
        {"file copy to built-in", shipped_profile(UCS_MODEL_GENERIC_MONITOR), builtin},
        {"wide to wide", shipped_profile(kWIDE), shipped_profile(kWIDE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xform x(c.from, c.to);
        EXPECT_EQ(x.match(px), px);
    }
}

TEST(Match, ScannerToMonitorAsLittleCmsComputesIt)
{
    const UCS_PROFILE_DESCRIPTOR scanner = shipped_profile(kRQ07);
    UCS_PROFILE_DESCRIPTOR generic = blank();
    ASSERT_EQ(UCSGetGenericMonitorProfileDescriptor(&generic), 0u);
    const auto px = test_pixels();
    // The first three cases differ only in their cache, and all are held to the same Little CMS
    // result: a cache may change the speed but not a single byte.
    struct Case {
        const char* name;
        UCS_PROFILE_DESCRIPTOR to;
        const char* toFile;
        DWORD cache;
    } cases[] = {
        {"generic, colour table", generic, "VLSGMON.ICC", UCS_CACHE_TABLE},
        {"generic, last colour", generic, "VLSGMON.ICC", UCS_CACHE_LAST_PIXEL},
        {"generic, no cache", generic, "VLSGMON.ICC", 0},
        {"wide", shipped_profile(kWIDE), "VLSWIDE.ICC", UCS_CACHE_TABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xform x(scanner, c.to, c.cache);
        const auto want = lcms_match("VLSRQ07.ICC", c.toFile, px);
        // Guards the comparison below: if both sides left the pixels alone, they would agree
        // without any conversion having been tested.
        EXPECT_NE(want, px);
        EXPECT_EQ(x.match(px), want);
        EXPECT_EQ(x.match(px), want); // again, now from the cache
    }
    // the scanner's gamma 1.8 against the monitor's sRGB curve: mid grey moves
    Xform x(scanner, generic);
    // At gamma 1.8, grey 128 stands for about 0.289 of full light, and the sRGB curve encodes that
    // as about 146.
    const auto grey = x.match({128, 128, 128});
    EXPECT_NE(grey, (std::vector<BYTE>{128, 128, 128}));
    EXPECT_EQ(x.match({255, 255, 255}), (std::vector<BYTE>{255, 255, 255})); // white stays white (relative)
}

TEST(Match, PixmapLayouts)
{
    Xform x(shipped_profile(kRQ07), shipped_profile(kWIDE));
    const auto px = test_pixels();
    const DWORD n = static_cast<DWORD>(px.size() / 3);
    // The interleaved result is the reference for every layout below, so this test is about
    // addressing the pixels, not about the colours themselves.
    const auto want = x.match(px);

    // 300 bytes are 100 pixels; the bytes behind them are not touched
    {
        // Holds 102 pixels while the pixmap announces 100, so the last 6 bytes must keep their old
        // values.
        std::vector<BYTE> line(px.begin(), px.begin() + 306);
        UCS_PIXMAP m = ltm_pixmap(line.data(), 300);
        ASSERT_EQ(UCSMatchPixmap(x.x, &m, &m, 0, 0), 0u);
        EXPECT_TRUE(std::equal(line.begin(), line.begin() + 300, want.begin()));
        EXPECT_TRUE(std::equal(line.begin() + 300, line.end(), px.begin() + 300));
    }
    // separate source and destination
    {
        std::vector<BYTE> out(px.size(), 0);
        std::vector<BYTE> in = px;
        UCS_PIXMAP s = ltm_pixmap(in.data(), static_cast<DWORD>(in.size()));
        UCS_PIXMAP d = ltm_pixmap(out.data(), static_cast<DWORD>(out.size()));
        // The destination comes before the source in the argument list. The source has to come out
        // unchanged.
        ASSERT_EQ(UCSMatchPixmap(x.x, &d, &s, 0, 0), 0u);
        EXPECT_EQ(out, want);
        EXPECT_EQ(in, px);
    }
    // three planes of one byte per pixel
    {
        std::vector<BYTE> planes(px.size());
        // Sorts the pixels into all reds, then all greens, then all blues: component c of pixel i
        // lies at c * n + i.
        for (DWORD i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                planes[c * n + i] = px[3 * i + c];
        // The pixel count is still right, since the three planes together have as many bytes as
        // the interleaved image. The plane addresses and the stride are corrected below.
        UCS_PIXMAP m = ltm_pixmap(planes.data(), static_cast<DWORD>(px.size()));
        m.plane[1] = planes.data() + n;
        m.plane[2] = planes.data() + 2 * n;
        m.pixelStride = 1;
        ASSERT_EQ(UCSMatchPixmap(x.x, &m, &m, 0, 0), 0u);
        for (DWORD i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(planes[c * n + i], want[3 * i + c]) << i;
    }
    // rows with padding between them (BGR order by plane addresses)
    {
        // A row has 300 bytes of pixels and 8 of padding, so rows start 308 bytes apart.
        const DWORD rowPixels = 100, rows = 3, stride = 3 * rowPixels + 8;
        std::vector<BYTE> image(stride * rows, 0xEE);
        for (DWORD r = 0; r < rows; ++r)
            for (DWORD i = 0; i < rowPixels; ++i)
                for (int c = 0; c < 3; ++c)
                    image[r * stride + 3 * i + (2 - c)] = px[3 * (r * rowPixels + i) + c];
        UCS_PIXMAP m = ltm_pixmap(image.data(), 3 * rowPixels);
        // Red lies in the third byte of each pixel and blue in the first. The plane pointers alone
        // express that order; there is no separate setting for it.
        m.plane[0] = image.data() + 2;
        m.plane[1] = image.data() + 1;
        m.plane[2] = image.data();
        // With rows set, the pixel count means pixels per row, here 100, and rowStride gives the
        // way to the next row.
        m.rows = rows;
        m.rowStride = stride;
        ASSERT_EQ(UCSMatchPixmap(x.x, &m, &m, 0, 0), 0u);
        for (DWORD r = 0; r < rows; ++r) {
            for (DWORD i = 0; i < rowPixels; ++i)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(image[r * stride + 3 * i + (2 - c)], want[3 * (r * rowPixels + i) + c]);
            // The first padding byte after each row still has the filler, so the conversion
            // stopped at the row's end and did not run on to the next.
            EXPECT_EQ(image[r * stride + 3 * rowPixels], 0xEE);
        }
    }
}

TEST(Match, RefusedRequests)
{
    const UCS_PROFILE_DESCRIPTOR scanner = shipped_profile(kRQ07);
    start();
    // Each refused row departs from a valid request in one respect. The last row shows that intent
    // 3 and quality 0 are still accepted, next to the refused intent 4 and quality 3.
    struct Create {
        const char* name;
        const UCS_PROFILE_DESCRIPTOR* from;
        const UCS_PROFILE_DESCRIPTOR* proof;
        DWORD reserved, quality, intent;
        UCS_STATUS status;
    } creates[] = {
        {"no source", nullptr, nullptr, 0, 2, 1, UCS_ERR_BAD_ARGUMENT},
        {"a proof", &scanner, &scanner, 0, 2, 1, UCS_ERR_BAD_ARGUMENT},
        {"reserved", &scanner, nullptr, 1, 2, 1, UCS_ERR_BAD_ARGUMENT},
        {"quality 3", &scanner, nullptr, 0, 3, 1, UCS_ERR_BAD_ARGUMENT},
        {"intent 4", &scanner, nullptr, 0, 2, 4, UCS_ERR_BAD_ARGUMENT},
        {"every intent and quality", &scanner, nullptr, 0, 0, 3, 0},
    };
    for (const Create& c : creates) {
        SCOPED_TRACE(c.name);
        // Starts non-zero, so the check for 0 shows that a refused request clears the handle.
        UCS_XFORM x = 9;
        EXPECT_EQ(UCSCreateColorMatchingXform(c.from, &scanner, c.proof, &x, c.reserved, 0, c.quality, c.intent), c.status);
        if (c.status == 0) {
            EXPECT_EQ(UCSDisposeXform(x), 0u);
        } else {
            EXPECT_EQ(x, 0u);
        }
    }
    EXPECT_EQ(UCSCreateColorMatchingXform(&scanner, &scanner, nullptr, nullptr, 0, 0, 2, 1), unsigned(UCS_ERR_BAD_ARGUMENT));

    // Made without a cache, because the cache checks further down begin with a transform that has
    // none.
    Xform x(scanner, scanner, 0);
    BYTE px[6] = {1, 2, 3, 4, 5, 6};
    struct Bad {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*spoil)(UCS_PIXMAP&);
    } bads[] = {
        {"four planes", [](UCS_PIXMAP& m) { m.planeCount = 4; }},
        {"16 bits", [](UCS_PIXMAP& m) { m.bits[1] = 16; }},
        {"no plane", [](UCS_PIXMAP& m) { m.plane[2] = nullptr; }},
        {"stride 0", [](UCS_PIXMAP& m) { m.pixelStride = 0; }},
        {"bit offset", [](UCS_PIXMAP& m) { m.bitOffset[0] = 1; }},
        {"layout", [](UCS_PIXMAP& m) { m.layout = 1; }},
        {"rows without stride", [](UCS_PIXMAP& m) { m.rows = 2; m.rowStride = 0; }},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        // The pixmap is built anew for each case, so exactly one thing is wrong with it when it is
        // refused.
        UCS_PIXMAP m = ltm_pixmap(px, 6);
        b.spoil(m);
        EXPECT_EQ(UCSMatchPixmap(x.x, &m, &m, 0, 0), unsigned(UCS_ERR_BAD_PIXMAP));
    }
    // Two pixels against one: source and destination have to agree on the pixel count, and the
    // call is refused instead of converting the smaller number.
    UCS_PIXMAP m = ltm_pixmap(px, 6), shorter = ltm_pixmap(px, 3);
    EXPECT_EQ(UCSMatchPixmap(x.x, &shorter, &m, 0, 0), unsigned(UCS_ERR_BAD_PIXMAP));
    EXPECT_EQ(UCSMatchPixmap(x.x, &m, &m, 1, 0), unsigned(UCS_ERR_BAD_ARGUMENT));
    EXPECT_EQ(UCSMatchPixmap(x.x, nullptr, &m, 0, 0), unsigned(UCS_ERR_BAD_ARGUMENT));
    EXPECT_EQ(UCSMatchPixmap(0x58FFFFFF, &m, &m, 0, 0), unsigned(UCS_ERR_BAD_HANDLE));
    // A pixmap of 0 pixels is valid, and the call succeeds with nothing to convert.
    UCS_PIXMAP none = ltm_pixmap(px, 0);
    EXPECT_EQ(UCSMatchPixmap(x.x, &none, &none, 0, 0), 0u);

    // caches: a release without one fails, the transform still goes away
    EXPECT_EQ(UCSEnableCache(x.x, 3), unsigned(UCS_ERR_BAD_ARGUMENT));
    // The refused cache kind 3 above has left no cache behind, so there is nothing to release yet.
    EXPECT_EQ(UCSDisableCache(x.x), unsigned(UCS_ERR_NO_CACHE));
    EXPECT_EQ(UCSEnableCache(x.x, UCS_CACHE_TABLE), 0u);
    EXPECT_EQ(UCSDisableCache(x.x), 0u);
    EXPECT_EQ(UCSDisableCache(x.x), unsigned(UCS_ERR_NO_CACHE));
    // The transform is disposed of here by hand, to show that each later call with its handle is
    // refused.
    EXPECT_EQ(UCSDisposeXform(x.x), 0u);
    EXPECT_EQ(UCSDisposeXform(x.x), unsigned(UCS_ERR_BAD_HANDLE));
    EXPECT_EQ(UCSEnableCache(x.x, UCS_CACHE_TABLE), unsigned(UCS_ERR_BAD_HANDLE));
    EXPECT_EQ(UCSMatchPixmap(x.x, &m, &m, 0, 0), unsigned(UCS_ERR_BAD_HANDLE));
    // Keeps the fixture's destructor from passing on the handle that was already disposed of.
    x.x = 0;
}

// The line-transformation library's road to the configured monitor on a
// machine whose monitor profile is gone: it still gets a transform, to the
// generic monitor.
TEST(Match, MissingMonitorProfileGivesTheGenericMonitor)
{
    // Read from the shipped folder, while the temporary folder below gets the scanner profile
    // only. The value is therefore a real one that the enumerator can't find.
    const UCS_PROFILE_DESCRIPTOR wide = shipped_profile(kWIDE); // configured, then removed
    vlstest::TempDir dir;
    copy_profile("VLSRQ07.ICC", dir.file("VLSRQ07.ICC"));
    Enum e(dir.path());
    ASSERT_EQ(e.status, 0u);

    const UCS_PROFILE_SEARCH scannerSearch{0, UCS_CMM_UCCM, UCS_CLASS_SCANNER, UCS_MAKER_MORV,
                                           shipped_profile(kRQ07).info.profileValue, UCS_ANY, UCS_ANY};
    const UCS_PROFILE_SEARCH monitorSearch{0, UCS_ANY, UCS_CLASS_MONITOR, UCS_ANY, wide.info.profileValue, UCS_ANY, UCS_ANY};
    UCS_PROFILE_DESCRIPTOR from = blank(), to = blank(), generic = blank();
    DWORD index = 0;
    ASSERT_EQ(UCSGetProfileSpecificDescriptor(e.e, &index, &scannerSearch, &from), 0u);
    // The first search has moved the index past the scanner, so it goes back to 0 for the monitor
    // search to cover the whole list.
    index = 0;
    ASSERT_EQ(UCSGetProfileSpecificDescriptor(e.e, &index, &monitorSearch, &to), 0u);
    ASSERT_EQ(UCSGetGenericMonitorProfileDescriptor(&generic), 0u);
    // The whole descriptors can be compared because both started from blank(): bytes that the
    // library doesn't write hold the same filler in each.
    EXPECT_EQ(std::memcmp(&to, &generic, sizeof to), 0);

    Xform x(from, to);
    const auto px = test_pixels();
    // The expected colours come from the generic monitor's file and not from the configured wide
    // one, so the fallback is proved by the pixels as well as by the descriptor.
    EXPECT_EQ(x.match(px), lcms_match("VLSRQ07.ICC", "VLSGMON.ICC", px));
}

} // namespace
