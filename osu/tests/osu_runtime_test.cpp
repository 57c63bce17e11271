// The runtime exports against the C runtime, the compilers' float helper as
// other compilers call it, the library's own number conversions, the
// rectangle, path, text and window helpers, the platform, file, disk and
// memory queries, allocation tracking and the debug console.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>

#include "osu.h"
#include "vls_test.h"

// The reference calls copy short on purpose, as the forwards must.
#pragma GCC diagnostic ignored "-Wstringop-truncation"

namespace {

// Calls the library's exports beside the C runtime or Windows function they should agree with, or
// against tables of fixed results where the library has rules of its own. The compilers' float
// helper is bound by ordinal and called through assembly, because its argument lies on the x87
// stack and its result in two registers. The Windows fixture creates real windows and destroys
// them after each case. The Tracking fixture moves into a temporary directory, where the dump file
// is written, and its cases depend on call order, since a successful dump empties the list.
constexpr DWORD word(DWORD fid, DWORD code, DWORD detail) { return code << 16 | fid << 4 | detail; }
// The C standard fixes only the sign of a comparison's result, so results are reduced to -1, 0 or
// 1 first: 7 gives 1 - 0 = 1 and -32 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

// --- runtime forwards ---

TEST(RuntimeForwards, ComparisonsMatchTheRuntime)
{
    // The pairs are chosen for disagreement: Zeta sorts before alpha by character code but after
    // it without regard to case, 0x80 is above 0x7f only as unsigned characters, and abX and ABy
    // are equal in their first two letters once case is ignored.
    const struct {
        const char* a;
        const char* b;
    } pairs[] = {{"abc", "abd"}, {"abc", "abc"}, {"ABC", "abc"}, {"abc", "ab"},
                 {"", "a"},      {"\x80", "\x7f"}, {"Zeta", "alpha"}, {"abX", "ABy"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " / " + p.b);
        // One more than the shorter length takes in its terminator without reading past it: for
        // abc and ab, n is 3 and the last step compares c with 0.
        const size_t n = std::min(std::strlen(p.a), std::strlen(p.b)) + 1;
        EXPECT_EQ(sign(OSU_rt_strcmp(p.a, p.b)), sign(std::strcmp(p.a, p.b)));
        EXPECT_EQ(sign(OSU_rt_stricmp(p.a, p.b)), sign(_stricmp(p.a, p.b)));
        EXPECT_EQ(sign(OSU_rt_strcmpi(p.a, p.b)), sign(_stricmp(p.a, p.b)));
        EXPECT_EQ(sign(OSU_rt_strncmp(p.a, p.b, 2)), sign(std::strncmp(p.a, p.b, 2)));
        EXPECT_EQ(sign(OSU_rt_strnicmp(p.a, p.b, 2)), sign(_strnicmp(p.a, p.b, 2)));
        EXPECT_EQ(sign(OSU_rt_memcmp(p.a, p.b, n)), sign(std::memcmp(p.a, p.b, n)));
        EXPECT_EQ(OSU_rt_strlen(p.a), std::strlen(p.a));
    }
}

TEST(RuntimeForwards, SearchesCopiesAndTokens)
{
    const char* s = "hello world";
    // The terminator counts as part of the string for strchr and strrchr, which find it at s + 11,
    // but memchr is given 11 bytes and stops just before it.
    for (int c : {'o', 'h', 'z', '\0'}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(OSU_rt_strchr(s, c), std::strchr(s, c));
        EXPECT_EQ(OSU_rt_strrchr(s, c), std::strrchr(s, c));
        EXPECT_EQ(OSU_rt_memchr(s, c, 11), std::memchr(s, c, 11));
    }
    char a[16], b[16];
    // Both buffers start out full of X, so comparing all 16 bytes also shows a write beyond the
    // end of the text.
    std::memset(a, 'X', sizeof a);
    std::memset(b, 'X', sizeof b);
    EXPECT_EQ(OSU_rt_strcpy(a, "abc"), a);
    std::strcpy(b, "abc");
    EXPECT_EQ(OSU_rt_strcat(a, "de"), a);
    std::strcat(b, "de");
    EXPECT_EQ(OSU_rt_strncat(a, "fghij", 2), a);
    std::strncat(b, "fghij", 2);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    EXPECT_EQ(OSU_rt_strncpy(a, "xy", 5), a); // pads with zeros
    std::strncpy(b, "xy", 5);
    // Three characters fill the count exactly, so no zero follows and a[11] must still be X.
    EXPECT_EQ(OSU_rt_strncpy(a + 8, "longer", 3), a + 8); // no terminator
    std::strncpy(b + 8, "longer", 3);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));

    EXPECT_EQ(OSU_rt_memset(a, 0x5A, 6), a);
    EXPECT_EQ(OSU_rt_memcpy(a + 6, "123", 3), a + 6);
    // The nine bytes ZZZZZZ123 move up by one, giving ZZZZZZZ12. A plain copy from the front would
    // overwrite its source as it went and leave nothing but Z.
    EXPECT_EQ(OSU_rt_memmove(a + 1, a, 8), a + 1); // overlapping
    EXPECT_EQ(std::string(a, 9), "ZZZZZZZ12");

    // strtok writes zeros into its text, so this has to be an array and not a literal. The run ;;
    // counts as one separator, which is why no empty part is expected between b and c.
    char text[] = "a,b;;c";
    const char* parts[] = {"a", "b", "c"};
    const char* t = OSU_rt_strtok(text, ",;");
    for (const char* p : parts) {
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, p);
        t = OSU_rt_strtok(nullptr, ",;");
    }
    EXPECT_EQ(t, nullptr);
}

TEST(RuntimeForwards, Conversions)
{
    for (const char* s : {"123", "-45x", "  7", "abc", "2147483647", "+0"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(OSU_rt_atol(s), std::atol(s));
        EXPECT_EQ(OSU_rt_atof(s), std::atof(s));
    }
    for (const char* s : {"3.25", "-1e3", ".5", "1e308"})
        EXPECT_EQ(OSU_rt_atof(s), std::atof(s)) << s;
    // INT_MIN is the awkward case, as its magnitude does not fit an int and simply negating the
    // value would not work.
    const struct {
        int value, radix;
        const char* text;
    } itoa_cases[] = {{255, 16, "ff"}, {-5, 10, "-5"}, {5, 2, "101"}, {0, 10, "0"}, {INT_MIN, 10, "-2147483648"}};
    for (const auto& c : itoa_cases) {
        char buf[40];
        EXPECT_EQ(OSU_rt_itoa(c.value, buf, c.radix), buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(RuntimeForwards, MathematicsMatchTheRuntime)
{
    for (double x : {0.0, 0.5, 1.0, 2.5, -3.0, 100.0}) {
        SCOPED_TRACE(x);
        EXPECT_DOUBLE_EQ(OSU_rt_cos(x), std::cos(x));
        EXPECT_DOUBLE_EQ(OSU_rt_sin(x), std::sin(x));
        EXPECT_DOUBLE_EQ(OSU_rt_tan(x), std::tan(x));
        if (x >= 0) {
            EXPECT_DOUBLE_EQ(OSU_rt_sqrt(x), std::sqrt(x));
        }
    }
    // A NaN is not equal even to itself, so the negative argument is left out of the loop above
    // and tested with isnan.
    EXPECT_TRUE(std::isnan(OSU_rt_sqrt(-1.0)));
    // The pairs include edges: pow(0, -2) is infinity on both sides, and atan2(0, -2) is pi, not
    // 0.
    const struct {
        double a, b;
    } pairs[] = {{1, 1}, {-1, -1}, {0, -2}, {2, 10}, {2.5, 0.5}, {10, -2}};
    for (const auto& p : pairs) {
        EXPECT_DOUBLE_EQ(OSU_rt_atan2(p.a, p.b), std::atan2(p.a, p.b));
        EXPECT_DOUBLE_EQ(OSU_rt_pow(p.a, p.b), std::pow(p.a, p.b));
    }
}

TEST(RuntimeForwards, FilesOnTheRuntimesHandles)
{
    vlstest::TempDir dir;
    const std::string path = dir.file("a.bin"), moved = dir.file("b.bin");
    int fd = OSU_rt_creat(path.c_str(), _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(OSU_rt_write(fd, "hello", 5), 5);
    EXPECT_EQ(OSU_rt_close(fd), 0);
    fd = OSU_rt_open(path.c_str(), _O_RDWR | _O_BINARY);
    ASSERT_GE(fd, 0);
    // From position 1 a read of three bytes gives ell and leaves the position at 4, which tell and
    // the duplicate handle then report.
    EXPECT_EQ(OSU_rt_lseek(fd, 1, SEEK_SET), 1);
    char buf[8] = {};
    EXPECT_EQ(OSU_rt_read(fd, buf, 3), 3);
    EXPECT_STREQ(buf, "ell");
    EXPECT_EQ(OSU_rt_tell(fd), 4);
    const int copy = OSU_rt_dup(fd);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(OSU_rt_tell(copy), 4) << "the copy shares the position";
    EXPECT_EQ(OSU_rt_close(copy), 0);
    EXPECT_EQ(OSU_rt_close(fd), 0);
    EXPECT_EQ(OSU_rt_close(fd), -1);

    EXPECT_EQ(OSU_rt_access(path.c_str(), 0), 0);
    EXPECT_EQ(OSU_rt_rename(path.c_str(), moved.c_str()), 0);
    EXPECT_EQ(OSU_rt_access(path.c_str(), 0), -1);
    EXPECT_EQ(OSU_rt_remove(moved.c_str()), 0);
    // The third argument is needed because _O_CREAT makes a new file, and its permissions come
    // from there.
    fd = OSU_rt_open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    OSU_rt_close(fd);
    EXPECT_EQ(OSU_rt_unlink(path.c_str()), 0);
    EXPECT_EQ(OSU_rt_unlink(path.c_str()), -1);
    EXPECT_EQ(OSU_rt_open(path.c_str(), _O_RDONLY), -1);

    // The name is filled in over the X characters, so the pattern has to be writable.
    char pattern[] = "vlsXXXXXX";
    EXPECT_EQ(OSU_rt_mktemp(pattern), pattern);
    EXPECT_EQ(std::string(pattern).find("XXXXXX"), std::string::npos);
}

TEST(RuntimeForwards, TimeIsTheRuntimesSeconds)
{
    long out = 0;
    const long t = OSU_rt_time(&out);
    EXPECT_EQ(t, out);
    // Two seconds of slack allow for the clock moving on between the two calls.
    EXPECT_LE(std::llabs(static_cast<long long>(std::time(nullptr)) - t), 2);
    EXPECT_EQ(OSU_rt_time(nullptr) >= t, true);
}

// --- _ftol, called with the value on the x87 stack ---

struct FtolCall {
    long long result;
    // The status word is read before the value is loaded and again after the call, so an equal
    // stack top means that the helper took the value off.
    unsigned short swBefore, swAfter, cwAfter;
    // Receives what is left of the marker that was put into ecx before the call.
    unsigned ecx;
};

// Sets the given control word, pushes v on the x87 stack and calls fn, which must take v off and
// answer in edx:eax. The function pointer sits in ebx to keep eax, edx and ecx free for the result
// and the marker. The old control word is loaded again at the end, so the rest of the program
// keeps its rounding mode.
FtolCall call_ftol(void* fn, double v, unsigned short cw)
{
    FtolCall c{};
    unsigned lo = 0, hi = 0, marker = 0x5EC0DE5u;
    unsigned short saved = 0;
    asm volatile("fnstcw %[saved]\n\t"
                 "fldcw %[cw]\n\t"
                 "fnstsw %[sw0]\n\t"
                 "fldl %[v]\n\t"
                 "call *%[fn]\n\t"
                 "fnstsw %[sw1]\n\t"
                 "fnstcw %[cw1]\n\t"
                 "fldcw %[saved]\n\t"
                 : "=a"(lo), "=d"(hi), "+c"(marker), [saved] "=m"(saved), [sw0] "=m"(c.swBefore),
                   [sw1] "=m"(c.swAfter), [cw1] "=m"(c.cwAfter)
                 : [v] "m"(v), [fn] "b"(fn), [cw] "m"(cw)
                 : "memory", "cc");
    // hi is widened before the shift, as shifting a 32-bit value by 32 is undefined. For -1.9 both
    // halves are 0xFFFFFFFF, which together read as -1.
    c.result = static_cast<long long>(static_cast<unsigned long long>(hi) << 32 | lo);
    c.ecx = marker;
    return c;
}

TEST(Ftol, TruncatesTowardZeroIntoEdxEax)
{
    vlstest::OrdinalLib osu(vlstest::exe_dir() + "\\VLS_OSU.DLL");
    void* ftol = osu.bind<void*>(71);
    ASSERT_NE(ftol, nullptr);
    // 2.5 and -2.5 tell cutting off from rounding, 4294967296.5 needs edx = 1 with eax = 0, and
    // 9.2e18 lies just below the limit of 2 to the power 63.
    const struct {
        double value;
        long long expect;
    } cases[] = {
        {0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {2.5, 2},
        {-2.5, -2},
        {-0.5, 0},
        {0.9999999, 0},
        {2147483647.0, 2147483647LL},
        {2147483648.5, 2147483648LL},
        {-2147483649.75, -2147483649LL},
        {4294967296.5, 4294967296LL},
        {123456789012.9, 123456789012LL},
        {-1e18, -1000000000000000000LL},
        {9.2e18, 9200000000000000000LL},
        {1e19, LLONG_MIN}, // outside 64 bits: the processor's integer indefinite
    };
    // the caller's rounding mode does not matter: default, up, down
    for (unsigned short cw : {0x027F, 0x0A7F, 0x067F}) {
        // Bits 10 and 11 of the control word choose the rounding: 0x027F has neither set, 0x0A7F
        // has bit 11 and 0x067F has bit 10.
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.value << " cw " << std::hex << cw);
            const FtolCall r = call_ftol(ftol, c.value, cw);
            EXPECT_EQ(r.result, c.expect);
            // Bits 11 to 13 of the status word hold the top of the register stack. The load lowers
            // it by one and the pop restores it; a value left behind on each call would soon fill
            // the eight registers.
            EXPECT_EQ((r.swAfter >> 11) & 7, (r.swBefore >> 11) & 7) << "the value is popped";
            EXPECT_EQ(r.cwAfter, cw) << "the control word is put back";
            EXPECT_EQ(r.ecx, 0x5EC0DE5u);
        }
    }
}

// --- the library's own conversions ---

TEST(NumberText, FtoaGivesTheMagnitudeWithTwoDecimals)
{
    // The sign is dropped, so -3.14159 gives 3.14. The second decimal is rounded, with the carry
    // going all the way up: 0.006 becomes 0.01 and 9.999 becomes 10.00.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {8.5, "8.50"},     {215.9, "215.90"}, {0.25, "0.25"},   {0.05, "0.05"},     {-3.14159, "3.14"},
        {0.5, "0.50"},     {0.0001, "0.00"},  {0.004, "0.00"},  {0.006, "0.01"},    {0.0, "0.00"},
        {-0.0, "0.00"},    {9.999, "10.00"},  {-0.0001, "0.00"}, {1e20, "100000000000000000000.00"},
        {1234.5678, "1234.57"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(OSU_rt_ftoa(c.value), c.text) << c.value;
    // the largest value still fits, uncut
    const std::string big = OSU_rt_ftoa(-DBL_MAX);
    // The largest double has 309 digits before the point; with the point and two decimals that
    // makes 312.
    EXPECT_EQ(big.size(), 312u);
    EXPECT_EQ(big.substr(0, 17), "17976931348623157");
    EXPECT_EQ(big.substr(309), ".00");
}

// The second call overwrites the text of the first, so a caller who needs both must copy the first
// one, as the std::string in the case above does.
TEST(NumberText, FtoaReusesOneBuffer)
{
    const char* first = OSU_rt_ftoa(1.0);
    const char* second = OSU_rt_ftoa(2.0);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "2.00");
}

// The value is rounded to one decimal, then cut, and the sign is lost: 2.96 becomes 3.0 and gives
// 3, 2.94 becomes 2.9 and gives 2, and -7.25 gives 7.
TEST(NumberText, FtolRoundsToOneDecimalFirst)
{
    const struct {
        double value;
        long expect;
    } cases[] = {{2.94, 2}, {2.96, 3}, {0.04, 0}, {-7.25, 7}, {9.96, 10}, {9.94, 9}, {0.0, 0}, {123456.04, 123456}};
    for (const auto& c : cases)
        EXPECT_EQ(OSU_rt_ftol(c.value), c.expect) << c.value;
}

// --- rectangles, memory, paths, white space ---

TEST(Helpers, RectanglesAndAbsoluteValues)
{
    // The second rectangle has both pairs of edges swapped and the third only top and bottom, so
    // each direction has to be put in order by itself. Width and height are magnitudes: 10 - 110
    // still counts as 100.
    const struct {
        RECT r;
        int w, h;
        RECT regular;
    } cases[] = {
        {{10, 20, 110, 70}, 100, 50, {10, 20, 110, 70}},
        {{110, 70, 10, 20}, 100, 50, {10, 20, 110, 70}},
        {{5, 80, 15, 40}, 10, 40, {5, 40, 15, 80}},
        {{-30, -5, -10, -25}, 20, 20, {-30, -25, -10, -5}},
        {{0, 0, 0, 0}, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(myRectWidth(&c.r), c.w);
        EXPECT_EQ(myRectHeight(&c.r), c.h);
        // myRegularRect changes its argument in place, so it works on a copy and the table stays
        // constant.
        RECT r = c.r;
        myRegularRect(&r);
        EXPECT_TRUE(EqualRect(&r, &c.regular));
    }
    // INT_MIN is left out because its absolute value does not fit an int.
    for (int v : {0, 5, -5, INT_MAX, -INT_MAX})
        EXPECT_EQ(myAbs(v), std::abs(v));
}

TEST(Helpers, CompareMemoryIsUnsigned)
{
    // Here the result is exactly -1, 0 or 1, not just a sign. A length of 0 compares nothing and
    // gives 0 even for abc and xyz.
    const struct {
        const char* a;
        const char* b;
        DWORD n;
        int expect;
    } cases[] = {{"abc", "abc", 3, 0}, {"abc", "abd", 3, -1}, {"abd", "abc", 3, 1}, {"\x80", "\x7f", 1, 1},
                 {"abc", "xyz", 0, 0}, {"ab\x01", "ab\xff", 3, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(myCompareMemory(reinterpret_cast<const BYTE*>(c.a), reinterpret_cast<const BYTE*>(c.b), c.n),
                  c.expect)
            << c.a;
}

TEST(Helpers, MakePathReplacesTheGivenParts)
{
    // A null part keeps what the path has, an empty one removes it. Missing punctuation is added,
    // so D becomes D: and TXT becomes .TXT, while the slash of dir/ stays as given. In
    // C:\A.B\NOEXT the dot belongs to the directory, so the new extension is appended and not put
    // in its place.
    const struct {
        const char *path, *drive, *dir, *fname, *ext, *expect;
    } cases[] = {
        {"C:\\APP\\VLS_CFG.EXE", nullptr, nullptr, "MorvVell.dat", "", "C:\\APP\\MorvVell.dat"},
        {"C:\\APP\\VLS_CFG.EXE", nullptr, nullptr, nullptr, nullptr, "C:\\APP\\VLS_CFG.EXE"},
        {"C:\\APP\\VLS_CFG.EXE", "D", nullptr, nullptr, "TXT", "D:\\APP\\VLS_CFG.TXT"},
        {"C:\\APP\\VLS_CFG.EXE", "", "\\OTHER", nullptr, ".LOG", "\\OTHER\\VLS_CFG.LOG"},
        {"VLS_CFG", nullptr, "dir/", nullptr, nullptr, "dir/VLS_CFG"},
        {"C:\\A.B\\NOEXT", nullptr, nullptr, nullptr, ".X", "C:\\A.B\\NOEXT.X"},
        {"", "E:", "\\", "f", "e", "E:\\f.e"},
    };
    for (const auto& c : cases) {
        char out[MAX_PATH];
        std::memset(out, 'X', sizeof out);
        myMakePath(out, c.path, c.drive, c.dir, c.fname, c.ext);
        EXPECT_STREQ(out, c.expect) << c.path;
    }
}

TEST(Helpers, MakePathNeverWritesPastMaxPath)
{
    // The 16 extra bytes lie behind what the function may use, and an X still there shows that it
    // stopped in time.
    char out[MAX_PATH + 16];
    std::memset(out, 'X', sizeof out);
    const std::string dir(200, 'd'), name(58, 'n'); // 200 + 1 + 58 = 259 fits
    // 200 + 1 + 58 = 259 characters and the terminator fill the 260 bytes of MAX_PATH exactly.
    myMakePath(out, "C:\\x.y", "", (dir + "\\").c_str(), name.c_str(), "");
    EXPECT_EQ(std::strlen(out), 259u);
    const std::string longer(59, 'n'); // 260 would not
    std::memset(out, 'X', sizeof out);
    // The directory comes without its separator this time, but the one that gets added counts too:
    // 200 + 1 + 59 = 260 leaves no room for the terminator. The result is then an empty string and
    // not a shortened path, and only out[0] is written.
    myMakePath(out, "C:\\x.y", "", dir.c_str(), longer.c_str(), "");
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[1], 'X');
    const std::string huge(5000, 'p');
    myMakePath(out, huge.c_str(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[MAX_PATH], 'X');
}

TEST(Helpers, DeleteWhiteSpaceAlwaysEndsItsText)
{
    // Flag 1 trims the front, 2 the end and 3 both; 0 just copies. Spaces inside the text stay,
    // and the control characters 0x01 and 0x7f are trimmed like blanks.
    const struct {
        const char* src;
        int flags;
        const char* expect;
    } cases[] = {
        {"  ab\t ", 3, "ab"}, {"  ab\t ", 1, "ab\t "}, {"  ab\t ", 2, "  ab"}, {"  ab\t ", 0, "  ab\t "},
        {"abc", 3, "abc"},    {"", 3, ""},              {" \t\r\n ", 3, ""},     {"a b", 3, "a b"},
        {"\x01x\x7f", 3, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        char dst[32];
        std::memset(dst, 'X', sizeof dst);
        EXPECT_TRUE(myDeleteWhilteSpace(dst, c.src, c.flags));
        EXPECT_STREQ(dst, c.expect);
    }
    // Source and destination are the same buffer, so the text has to move towards the front
    // without damaging what is still to be read.
    char same[] = "  in place  ";
    EXPECT_TRUE(myDeleteWhilteSpace(same, same, OSU_TRIM_BOTH));
    EXPECT_STREQ(same, "in place");
}

// --- windows ---

class Windows : public ::testing::Test {
protected:
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }
    void SetUp() override
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "VlsHelperProbe";
        // The class stays registered after the first case, so later calls fail and the result is
        // not checked; the earlier registration goes on serving.
        RegisterClassA(&wc);
    }
    // WS_POPUP gives a window without a frame at exactly the given place and size. Each window is
    // recorded for TearDown, so cases need not destroy them, even when they end early.
    HWND make(const char* title, int x, int y, int w, int h, bool visible = true)
    {
        HWND wnd = CreateWindowExA(0, "VlsHelperProbe", title, WS_POPUP | (visible ? WS_VISIBLE : 0), x, y, w, h,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(wnd, nullptr);
        made_.push_back(wnd);
        return wnd;
    }
    void TearDown() override
    {
        // Destroying a window takes its child windows along, which is why the radio buttons are
        // not recorded.
        for (HWND w : made_)
            DestroyWindow(w);
    }
    static RECT rect(HWND w)
    {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    }
    std::vector<HWND> made_;
};

TEST_F(Windows, CenteringOverParentAndDesktop)
{
    // The middle is used across but a third of the height down: left is 100 + 400 / 2 - 200 / 2 =
    // 200, and top is 100 + 300 / 3 - 90 / 2 = 155.
    HWND parent = make("parent", 100, 100, 400, 300);
    HWND win = make("win", 0, 0, 200, 90);
    EXPECT_TRUE(myCenteringWindow(win, parent));
    EXPECT_EQ(rect(win).left, 200);
    EXPECT_EQ(rect(win).top, 155);
    EXPECT_EQ(rect(win).right - rect(win).left, 200) << "size unchanged";

    RECT desk{};
    GetWindowRect(GetDesktopWindow(), &desk);
    const int dl = desk.left + (desk.right - desk.left) / 2 - 100, dt = desk.top + (desk.bottom - desk.top) / 3 - 45;
    ASSERT_TRUE(myCenteringWindow(win, nullptr));
    EXPECT_EQ(rect(win).left, dl);
    EXPECT_EQ(rect(win).top, dt);
    ShowWindow(parent, SW_HIDE);
    // Moves the window away first; otherwise it would already stand where the next call should put
    // it.
    SetWindowPos(win, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(myCenteringWindow(win, parent)) << "a hidden parent counts as the desktop";
    EXPECT_EQ(rect(win).left, dl);

    // Made 50 wider than the right edge of the desktop, so it cannot fit, and the call must return
    // false.
    HWND huge = make("huge", 0, 0, desk.right + 50, 100);
    EXPECT_FALSE(myCenteringWindow(huge, nullptr));
    EXPECT_EQ(rect(huge).left, 0) << "not moved";
}

TEST_F(Windows, FindWindowByClassAndTitlePrefix)
{
    // The window is hidden, and the search has to find it all the same.
    HWND w = make("Scanner One", 0, 0, 10, 10, false);
    EXPECT_EQ(myFindWindow("vlshelperprobe", "Scanner"), w) << "class without regard to case";
    EXPECT_EQ(myFindWindow("VlsHelperProbe", "Scanner One"), w);
    // An empty title is a prefix of every title, so the class alone decides.
    EXPECT_EQ(myFindWindow("VlsHelperProbe", ""), w);
    EXPECT_EQ(myFindWindow("VlsHelperProbe", "scanner"), nullptr) << "title with regard to case";
    EXPECT_EQ(myFindWindow("VlsHelperProbe", "Scanner One Two"), nullptr);
    EXPECT_EQ(myFindWindow("NoSuchClassHere", "Scanner"), nullptr);
}

TEST_F(Windows, FirstCheckedRadioButton)
{
    HWND dlg = make("radios", 0, 0, 100, 100);
    for (int id = 101; id <= 104; ++id)
        CreateWindowA("BUTTON", "r", WS_CHILD | BS_RADIOBUTTON, 0, 0, 10, 10, dlg, reinterpret_cast<HMENU>(id),
                      GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(myGetCheckRadioButton(dlg, 101, 104), -1);
    // CheckDlgButton sets one button without clearing the others, so two can be checked at once
    // and the lowest number, 103, has to win.
    CheckDlgButton(dlg, 103, BST_CHECKED);
    CheckDlgButton(dlg, 104, BST_CHECKED);
    EXPECT_EQ(myGetCheckRadioButton(dlg, 101, 104), 103);
    EXPECT_EQ(myGetCheckRadioButton(dlg, 101, 102), -1);
    // A range given backwards holds no buttons, so the answer is -1 although 104 is checked.
    EXPECT_EQ(myGetCheckRadioButton(dlg, 104, 101), -1);
}

TEST_F(Windows, SendMessageGoesToTheWindowOutsideWin32s)
{
    HWND w = make("before", 0, 0, 10, 10, false);
    // With this property set, the message could go to the inner window. The text read back from w
    // shows that it was not redirected.
    SetPropA(w, "child_combox", make("inner", 0, 0, 10, 10, false));
    EXPECT_TRUE(OSU_SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("after")));
    char text[16] = {};
    GetWindowTextA(w, text, sizeof text);
    EXPECT_STREQ(text, "after");
    // A property must be removed before its window is destroyed in TearDown.
    RemovePropA(w, "child_combox");
}

// --- platform, file, disk and memory ---

TEST(Queries, Platform)
{
    EXPECT_EQ(myGetWin32Platform(), DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_FALSE(OSU_IsWin32s());
    EXPECT_TRUE(OSU_IsValidOSMode());
    EXPECT_EQ(OSU_AssertFailed(), 0u);
}

TEST(Queries, FileInformation)
{
    vlstest::TempDir dir;
    const std::string file = dir.file("five.txt");
    vlstest::write_file(file, {'a', 'b', 'c', 'd', 'e'});
    OSU_FILE_INFO info;
    // The filler makes a field that the call forgets to set show up as 0xEE bytes instead of a
    // chance 0.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(OSU_GetFileInformation(file.c_str(), &info), 0u);
    EXPECT_EQ(info.exists, 1);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.readOnly, 0);
    EXPECT_EQ(info.directory, 0);
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(OSU_GetFileInformation(file.c_str(), &info), 0u);
    // The attribute fields hold the attribute's own bit, 0x01 for read-only and 0x10 for a
    // directory, whereas exists is a plain 1.
    EXPECT_EQ(info.readOnly, 0x01);
    // A read-only file cannot be deleted, so the attribute is taken off again before the directory
    // is cleared away.
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);

    std::memset(&info, 0xEE, sizeof info);
    OSU_GetFileInformation(dir.path().c_str(), &info);
    EXPECT_EQ(info.directory, 0x10);
    EXPECT_EQ(info.exists, 1);

    const std::string missing = dir.file("missing.dat");
    std::memset(&info, 0xEE, sizeof info);
    // A missing file is a normal answer, with result 0 and exists 0. Only a path through
    // directories that do not exist gives the error word further down.
    ASSERT_EQ(OSU_GetFileInformation(missing.c_str(), &info), 0u);
    EXPECT_EQ(info.exists, 0);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.normal, 0);
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES) << "no file left behind";

    EXPECT_EQ(OSU_GetFileInformation(dir.file("no\\such\\dir.dat").c_str(), &info),
              word(OSU_FID_FILE_INFO, OSU_ERR_FILE_INFO, 0));
}

constexpr unsigned long long k4G = 0x100000000ull;
// Anything from 4 GB up becomes 0xFFFFFFFF, where a plain cast would keep the low 32 bits and turn
// exactly 4 GB into 0.
DWORD saturated(unsigned long long v) { return v >= k4G ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

TEST(Queries, FreeDiskSpaceSaturatesIn32Bits)
{
    for (const char* root : {"C:\\", "Z:\\"}) {
        SCOPED_TRACE(root);
        DWORD spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
        ASSERT_TRUE(GetDiskFreeSpaceA(root, &spc, &bps, &freeClusters, &totalClusters));
        // The 1ull makes the products 64 bits wide: 4096-byte clusters times 2000000 of them is
        // already more than 32 bits can hold.
        const unsigned long long cluster = 1ull * spc * bps;
        DWORD freeBytes = 0, totalBytes = 0;
        ASSERT_EQ(OSU_GetFreeDiskSpace(root, &freeBytes, &totalBytes), 0u);
        EXPECT_EQ(totalBytes, saturated(cluster * totalClusters));
        const unsigned long long freeNow = cluster * freeClusters;
        // Free space can change between the two readings, so saturation is demanded only when
        // there are at least 256 MB above 4 GB. Below that, the same 256 MB serve as the
        // tolerance.
        if (freeNow >= k4G + (256u << 20))
            EXPECT_EQ(freeBytes, 0xFFFFFFFFu) << "more than 4 GB free";
        else
            EXPECT_NEAR(double(freeBytes), double(freeNow), double(256u << 20));
        if (cluster * totalClusters < k4G)
            std::printf("note: %s holds less than 4 GB; saturation not reached\n", root);
    }
    DWORD f = 1, t = 1;
    EXPECT_EQ(OSU_GetFreeDiskSpace("Q:\\no\\such\\", &f, &t), word(OSU_FID_DISK_SPACE, OSU_ERR_DISK_SPACE, 0));
}

TEST(Queries, FreeMemorySaturatesIn32BitsAndCountsOurBytes)
{
    void* first = nullptr; // the block table's first page is counted once
    ASSERT_EQ(OSU_AllocateMem(1, 16, &first), 0u);
    OSU_MEMORY_INFO before{};
    OSU_GetFreeMemory(&before);
    EXPECT_EQ(before.totalBytes, before.globalBytes + before.localBytes + before.mappedBytes);
    void* block = nullptr;
    // Kind 0 is counted under globalBytes, so localBytes must not move. The growth may be more
    // than the 5000 asked for, hence the test for at least that much.
    ASSERT_EQ(OSU_AllocateMem(0, 5000, &block), 0u);
    OSU_MEMORY_INFO info{};
    const DWORD result = OSU_GetFreeMemory(&info);
    EXPECT_GE(info.globalBytes, before.globalBytes + 5000);
    EXPECT_EQ(info.localBytes, before.localBytes);
    EXPECT_EQ(info.totalBytes - before.totalBytes, info.globalBytes - before.globalBytes);
    OSU_FreeMem(block);
    OSU_FreeMem(first);

    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof ex;
    ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
    // The totals do not change while the test runs and are compared exactly; the available amounts
    // do, so only their sum gets a slack of 512 MB.
    EXPECT_EQ(info.totalPhys, saturated(ex.ullTotalPhys));
    EXPECT_EQ(info.totalPageFile, saturated(ex.ullTotalPageFile));
    EXPECT_EQ(info.totalVirtual, saturated(ex.ullTotalVirtual));
    EXPECT_LE(info.memoryLoad, 100u);
    const unsigned long long sum = ex.ullAvailPhys + ex.ullAvailPageFile;
    const double slack = double(512u << 20);
    if (sum >= k4G + (512ull << 20)) {
        EXPECT_EQ(result, 0xFFFFFFFFu) << "beyond 32 bits the sum saturates";
    } else {
        std::printf("note: less than 4 GB available; saturation not reached\n");
        EXPECT_NEAR(double(result), double(sum), slack);
    }
    // A null pointer is allowed and the sum still comes back. Two calls can differ a little, so
    // only being at the very top of the range is compared.
    EXPECT_EQ(OSU_GetFreeMemory(nullptr) >= 0xFFFFFFF0u, result >= 0xFFFFFFF0u);
}

// --- allocation tracking and the debug console ---

class Tracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dump goes to the current directory, so the old one is kept here. TearDown has to
        // return to it before dir_ is destroyed, because Windows does not remove a directory that
        // is in use as the current one.
        GetCurrentDirectoryA(MAX_PATH, old_);
        SetCurrentDirectoryA(dir_.path().c_str());
        k_DumpTag(); // start from an empty list
    }
    void TearDown() override { SetCurrentDirectoryA(old_); }
    // Writes the list out, checks the stars at both ends of the time line and returns only the
    // records after it. The list is empty afterwards, so a second call in a row gives an empty
    // string.
    std::string dump()
    {
        EXPECT_TRUE(k_DumpTagToFile());
        const auto bytes = vlstest::read_file(dir_.file(OSU_TRACK_FILE));
        std::string text(bytes.begin(), bytes.end());
        const size_t eol = text.find("\r\n");
        EXPECT_EQ(text.substr(0, 6), "***** ");
        EXPECT_EQ(text.substr(eol - 10, 12), "**********\r\n");
        return text.substr(eol + 2);
    }
    vlstest::TempDir dir_;
    char old_[MAX_PATH];
};

TEST_F(Tracking, RecordsNewestFirstAndForgetsFreedBlocks)
{
    EXPECT_EQ(dump(), "") << "an empty list writes the time line only";
    HLOCAL l = k_LocalAlloc(LMEM_FIXED, 10, "a.cpp", 12);
    HGLOBAL g = k_GlobalAlloc(GMEM_FIXED, 20, "b.cpp", 34);
    void* p = nullptr;
    EXPECT_EQ(k_OSU_AllocateMem(1, 30, &p, "c.cpp", 56), 0u);
    OSU_TEXT_HANDLE text = 3;
    // A load that fails must leave no record, and so d.cpp is absent from the dump below.
    EXPECT_NE(k_OSU_LoadText(&text, "No Such Text Key", "d.cpp", 78), 0u);
    EXPECT_EQ(k_OSU_FreeText(text), OSU_FreeText(text)) << "both refuse the failed handle alike";
    HLOCAL stranger = LocalAlloc(LMEM_FIXED, 8);
    EXPECT_EQ(k_LocalFree(stranger), nullptr) << "an unrecorded block is freed all the same";
    EXPECT_EQ(k_GlobalFree(g), nullptr);
    // Of the three blocks recorded, the one from b.cpp was freed and is gone; the other two come
    // newest first.
    EXPECT_EQ(dump(), "c.cpp\t56\t:OSU_AllocateMem\r\na.cpp\t12\t:LocalAlloc\r\n");
    EXPECT_EQ(dump(), "") << "the dump empties the list";
    // The dump removed only the records, not the memory, so the blocks are freed with the plain
    // calls.
    LocalFree(l);
    OSU_FreeMem(p);

    void* q = nullptr;
    k_OSU_AllocateMem(1, 8, &q, "e.cpp", 1);
    EXPECT_EQ(k_OSU_FreeMem(q), 0u);
    // Without a file name the first field is empty and the line begins with the tab. The block
    // from e.cpp was freed before the dump and does not appear.
    HLOCAL m = k_LocalAlloc(LMEM_FIXED, 4, nullptr, 2);
    EXPECT_EQ(dump(), "\t2\t:LocalAlloc\r\n");
    LocalFree(m);
}

TEST_F(Tracking, UncreatableFileKeepsTheList)
{
    // A directory with the file's name keeps the file from being created. The dump has to fail
    // without losing the record, which the next dump, after the directory is removed, must still
    // show.
    ASSERT_TRUE(CreateDirectoryA(dir_.file(OSU_TRACK_FILE).c_str(), nullptr));
    HLOCAL l = k_LocalAlloc(LMEM_FIXED, 10, "x.cpp", 9);
    EXPECT_FALSE(k_DumpTagToFile());
    RemoveDirectoryA(dir_.file(OSU_TRACK_FILE).c_str());
    EXPECT_EQ(dump(), "x.cpp\t9\t:LocalAlloc\r\n");
    LocalFree(l);
}

TEST(Console, DoesNothing)
{
    EXPECT_EQ(fs_ConsoleInit(1, 2), 0u);
    fs_ConsoleWidth(80, 25);
    dputs("text");
    dprintf("%d %s", 1, "two");
    // It answers 0 at once instead of waiting for a key, or the test run would stop here.
    EXPECT_EQ(dgetchar(), 0);
}

} // namespace
