// Rotation buffers through the exports bound by ordinal: the eight
// orientation codes on black-and-white, grey and RGB pages, in memory and
// through the temporary file, against the geometric meaning of each code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ltm.h"
#include "vls_pages.h"
#include "vls_test.h"

namespace {

using Bytes = std::vector<unsigned char>;

using vlstest::Page;
using vlstest::turned;

// Bytes in one line with no padding beyond the last byte: 10 black-and-white pixels take 2 bytes,
// 10 RGB pixels take 30.
DWORD line_size(DWORD w, DWORD type) { return type == IMM_PIXEL_BILEVEL ? (w + 7) / 8 : type == IMM_PIXEL_RGB ? 3 * w : w; }

// Turns a page of one value per pixel into the packed form the exports take and give. The buffer
// starts at zero, so black-and-white pixels can be ORed in and the padding bits stay 0. The
// leftmost pixel is the highest bit: x = 9 sets 0x40 in the second byte.
Bytes pack(const Page& p)
{
    const DWORD ls = line_size(p.w, p.type);
    Bytes b(ls * p.h, 0);
    for (DWORD y = 0; y < p.h; ++y)
        for (DWORD x = 0; x < p.w; ++x) {
            unsigned v = p.px[y][x];
            unsigned char* l = &b[y * ls];
            if (p.type == IMM_PIXEL_BILEVEL)
                l[x / 8] |= v ? 0x80 >> (x % 8) : 0;
            else if (p.type == IMM_PIXEL_GREY)
                l[x] = static_cast<unsigned char>(v);
            else {
                // A colour value holds its first channel in bits 16 to 23, and the assignments
                // keep the low byte of each shift.
                l[3 * x] = v >> 16;
                l[3 * x + 1] = v >> 8;
                l[3 * x + 2] = v;
            }
        }
    return b;
}

Page random_page(DWORD w, DWORD h, DWORD type, unsigned seed)
{
    // A fixed seed gives the same page on every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    Page p{w, h, type, std::vector<std::vector<unsigned>>(h, std::vector<unsigned>(w))};
    for (auto& row : p.px)
        for (auto& v : row)
            v = type == IMM_PIXEL_BILEVEL ? rng() & 1 : type == IMM_PIXEL_GREY ? rng() & 0xFF : rng() & 0xFFFFFF;
    return p;
}

constexpr auto& kCodes = vlstest::kOrientationCodes;

// Names the temporary files now in the temp directory. Tests compare lists taken before and after,
// so another program creating or deleting *.LX files there in the meantime would make them fail.
std::vector<std::string> temp_files()
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    // GetTempPathA returns a path that ends in a backslash, so the pattern is appended directly.
    HANDLE f = FindFirstFileA((std::string(dir) + "*.LX").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do
            names.push_back(fd.cFileName);
        while (FindNextFileA(f, &fd));
        FindClose(f);
    }
    return names;
}

// Feeds the page in chunks of lines, flushes and reads the output back.
Bytes rotate(const Page& p, DWORD code, bool inMemory, DWORD chunk = 7)
{
    RTM_ROT_INST* r = nullptr;
    EXPECT_EQ(RTM_CreateRotInst(code, p.w, p.h, p.type, inMemory, &r), 0u);
    // An EXPECT does not leave the function, so a failed creation has to return here before r is
    // used.
    if (!r)
        return {};
    const Bytes in = pack(p);
    const DWORD ls = line_size(p.w, p.type);
    for (DWORD y = 0; y < p.h; y += chunk) {
        // The last chunk may be shorter: 13 lines in chunks of 7 go in as 7 and 6.
        const DWORD n = std::min(chunk, p.h - y);
        EXPECT_EQ(RTM_PutBuffer(r, n, &in[y * ls], 0), 0u);
    }
    // A call with no lines and the flag set flushes what is pending; it has to come before the
    // first read.
    EXPECT_EQ(RTM_PutBuffer(r, 0, nullptr, 1), 0u);
    const Page want = turned(p, code);
    // The output has the size of the turned page, so for a quarter turn its line size comes from
    // the input height.
    const DWORD outLs = line_size(want.w, want.type);
    Bytes out(outLs * want.h);
    // half by copy, half by address
    const DWORD half = want.h / 2;
    // With one output line half is 0, so this also checks that a read of no lines succeeds.
    EXPECT_EQ(RTM_GetBuffer(r, 0, half, out.data()), 0u);
    // The address belongs to the instance, so the lines are copied out before it is destroyed.
    auto* addr = static_cast<unsigned char*>(RTM_GetBufferAddr(r, half, want.h - half));
    EXPECT_NE(addr, nullptr);
    if (addr)
        std::memcpy(&out[half * outLs], addr, (want.h - half) * outLs);
    EXPECT_EQ(RTM_DestroyRotInst(r), 0u);
    return out;
}

TEST(Rotation, SmallGreyPageOfTheSpec)
{
    // The lines are abc and def. A turn by 90 gives three lines of two, da, eb and fc; the
    // mirrored 270 is the plain transpose ad, be, cf; the mirrored 90 starts from the opposite
    // corner.
    Page p{3, 2, IMM_PIXEL_GREY, {{'a', 'b', 'c'}, {'d', 'e', 'f'}}};
    struct Case {
        DWORD code;
        const char* lines;
    } cases[] = {{RTM_ROT_90, "daebfc"}, {RTM_ROT_MIRROR_270, "adbecf"}, {RTM_ROT_MIRROR_90, "fcebda"}};
    for (const Case& c : cases)
        for (bool mem : {true, false}) {
            SCOPED_TRACE(c.code * 2 + mem);
            const Bytes out = rotate(p, c.code, mem, 1);
            EXPECT_EQ(std::string(out.begin(), out.end()), c.lines);
        }
}

TEST(Rotation, EveryCodeEveryTypeInMemoryAndThroughTheFile)
{
    const auto before = temp_files();
    // Widths 1, 10 and 17 leave padding bits in a black-and-white line and 64 does not. As
    // heights, 13, 9 and 3 do the same for the pages turned on their side.
    struct Size {
        DWORD w, h;
    } sizes[] = {{1, 1}, {10, 13}, {17, 9}, {64, 3}};
    for (DWORD type : {IMM_PIXEL_BILEVEL, IMM_PIXEL_GREY, IMM_PIXEL_RGB})
        for (const Size& s : sizes)
            for (DWORD code : kCodes) {
                SCOPED_TRACE(testing::Message() << "type " << type << " " << s.w << "x" << s.h << " code " << code);
                const Page p = random_page(s.w, s.h, type, code + 31 * s.w);
                const Bytes want = pack(turned(p, code));
                const Bytes mem = rotate(p, code, true);
                const Bytes file = rotate(p, code, false);
                EXPECT_EQ(mem, want);
                EXPECT_EQ(file, want);
            }
    EXPECT_EQ(temp_files(), before); // no temporary file left behind
}

TEST(Rotation, PagesLargerThanABandGoThroughTheFileInBands)
{
    // 5000 grey pixels a line: bands of 419 lines, output in chunks of 2330
    const Page p = random_page(5000, 900, IMM_PIXEL_GREY, 7);
    // The 900 input lines fill two bands and 62 lines of a third. Turned by 90 the page has 5000
    // lines of 900 pixels, read as 2330, 2330 and 340. So both directions cross band borders and
    // end in a short piece.
    for (DWORD code : {RTM_ROT_90, RTM_ROT_MIRROR_90, RTM_ROT_180}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(rotate(p, code, false, 64), pack(turned(p, code)));
    }
}

TEST(Rotation, MirrorKeepsPaddingBitsAtTheEnd)
{
    // Reversed, the pixels read 1, seven zeros, 1, 1. Mirroring whole bytes instead of pixels
    // would put the six padding bits in front.
    Page p{10, 1, IMM_PIXEL_BILEVEL, {{1, 1, 0, 0, 0, 0, 0, 0, 0, 1}}};
    const Bytes out = rotate(p, RTM_ROT_MIRROR, true, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[1], 0xC0); // pixels 8 and 9, then six zero padding bits
}

TEST(Rotation, RefusedRequests)
{
    // A non-null start value, so that the null check below proves that a refused creation clears
    // the pointer.
    RTM_ROT_INST* r = reinterpret_cast<RTM_ROT_INST*>(1);
    // 4 is not an orientation code; the next two calls fail on a zero width and on a pixel type
    // that cannot be rotated.
    EXPECT_EQ(RTM_CreateRotInst(4, 10, 10, IMM_PIXEL_GREY, TRUE, &r), 3100u);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(RTM_CreateRotInst(RTM_ROT_90, 0, 10, IMM_PIXEL_GREY, TRUE, &r), 3100u);
    EXPECT_EQ(RTM_CreateRotInst(RTM_ROT_90, 10, 10, IMM_PIXEL_PALETTE, TRUE, &r), 3100u);
    EXPECT_EQ(RTM_DestroyRotInst(nullptr), 0u);

    for (bool mem : {true, false}) {
        ASSERT_EQ(RTM_CreateRotInst(RTM_ROT_0, 4, 10, IMM_PIXEL_GREY, mem, &r), 0u);
        // Room for 11 lines, one more than the page has, so the requests that go too far still
        // pass buffers of the size they claim.
        Bytes lines(4 * 11, 1);
        EXPECT_EQ(RTM_PutBuffer(r, 0, nullptr, 1), 0u); // nothing pending
        // Eleven lines do not fit a page of ten and get their own error code. The instance stays
        // usable, as the read below succeeds.
        EXPECT_EQ(RTM_PutBuffer(r, 11, lines.data(), 0), 3128u);
        Bytes out(4 * 11);
        EXPECT_EQ(RTM_GetBuffer(r, 0, 10, out.data()), 0u);
        EXPECT_EQ(RTM_GetBuffer(r, 5, 6, out.data()), 3100u); // past the output
        EXPECT_EQ(RTM_GetBufferAddr(r, 10, 1), nullptr);
        EXPECT_EQ(RTM_DestroyRotInst(r), 0u);
    }
}

TEST(Rotation, TwoFileInstancesAtOnceKeepTheirOwnFiles)
{
    const auto before = temp_files();
    const Page a = random_page(30, 20, IMM_PIXEL_RGB, 1), b = random_page(30, 20, IMM_PIXEL_RGB, 2);
    RTM_ROT_INST *ra = nullptr, *rb = nullptr;
    ASSERT_EQ(RTM_CreateRotInst(RTM_ROT_270, 30, 20, IMM_PIXEL_RGB, FALSE, &ra), 0u);
    ASSERT_EQ(RTM_CreateRotInst(RTM_ROT_270, 30, 20, IMM_PIXEL_RGB, FALSE, &rb), 0u);
    // Both files exist from creation on, before any line has been put.
    EXPECT_EQ(temp_files().size(), before.size() + 2);
    const Bytes ia = pack(a), ib = pack(b);
    ASSERT_EQ(RTM_PutBuffer(ra, 20, ia.data(), 0), 0u);
    ASSERT_EQ(RTM_PutBuffer(rb, 20, ib.data(), 0), 0u);
    ASSERT_EQ(RTM_PutBuffer(ra, 0, nullptr, 1), 0u);
    ASSERT_EQ(RTM_PutBuffer(rb, 0, nullptr, 1), 0u);
    // A 30 x 20 page turned by 270 is 20 pixels wide and 30 high: 60 bytes a line, 30 lines.
    Bytes oa(60 * 30), ob(60 * 30);
    EXPECT_EQ(RTM_GetBuffer(ra, 0, 30, oa.data()), 0u);
    // The first instance goes before the second is read, so the second must not depend on its file
    // or state.
    EXPECT_EQ(RTM_DestroyRotInst(ra), 0u);
    EXPECT_EQ(RTM_GetBuffer(rb, 0, 30, ob.data()), 0u);
    EXPECT_EQ(RTM_DestroyRotInst(rb), 0u);
    EXPECT_EQ(oa, pack(turned(a, RTM_ROT_270)));
    EXPECT_EQ(ob, pack(turned(b, RTM_ROT_270)));
    EXPECT_EQ(temp_files(), before);
}

TEST(Rotation, FileInstanceOfFewLines)
{
    // In chunks of two, one line is a single short chunk, three lines are 2 and 1, and nine end in
    // a single line after four full chunks.
    for (DWORD h : {1u, 3u, 9u}) {
        const Page p = random_page(5, h, IMM_PIXEL_GREY, h);
        for (DWORD code : {RTM_ROT_0, RTM_ROT_180, RTM_ROT_MIRROR_180}) {
            SCOPED_TRACE(h * 100 + code);
            EXPECT_EQ(rotate(p, code, false, 2), pack(turned(p, code)));
        }
    }
}

} // namespace
