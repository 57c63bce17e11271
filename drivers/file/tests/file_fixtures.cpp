/*
 * Builds test pictures by arithmetic on the coordinates, writes them as image files and works out
 * the bytes that a window on them must give. A Picture holds just its size, format and palette;
 * file content and expected data both come from sample() and rgb(), so a changed formula moves
 * both sides together. line() packs rows for the filter library, while the GIF and Targa writers
 * lay out their bytes themselves. expected() resolves palette indexes into grey or colour, and
 * same_lines() compares that result with what was delivered. Palette pictures need the table that
 * picture() fills.
 */
#include <gtest/gtest.h>

#include "file_fixtures.h"

#include <algorithm>
#include <cstring>

#include "hiffl.h"
#include "vls_test.h"

namespace filetest {

namespace {

// Low byte first, as GIF and Targa headers want it: 300 becomes 0x2C, 0x01. Bits above the
// sixteenth are dropped.
void put16(std::vector<BYTE>& v, unsigned x)
{
    v.push_back(static_cast<BYTE>(x));
    v.push_back(static_cast<BYTE>(x >> 8));
}

LONG hiffl_format(Pixels p)
{
    switch (p) {
    case Pixels::bw: return HIFFL_PIXEL_BILEVEL;
    case Pixels::grey: return HIFFL_PIXEL_GREY;
    case Pixels::rgb: return HIFFL_PIXEL_RGB;
    // Both palette formats are written alike; they differ only in the table's entries.
    default: return HIFFL_PIXEL_PALETTE;
    }
}

bool paletted(Pixels p) { return p == Pixels::palette_grey || p == Pixels::palette_colour; }

// LZW codes of 9 bits, the table cleared before it would grow.
class GifCodes {
public:
    // Packs codes from the lowest bit up. At most 7 bits wait between calls, so acc_ never holds
    // more than 16 valid bits.
    void put(unsigned code)
    {
        acc_ |= code << bits_;
        bits_ += 9;
        while (bits_ >= 8) {
            out_.push_back(static_cast<BYTE>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // Adds the last partial byte, its unused high bits zero. Call it once, after the last put(),
    // since the leftover bits are not reset.
    std::vector<BYTE> finish()
    {
        if (bits_)
            out_.push_back(static_cast<BYTE>(acc_));
        return out_;
    }

private:
    std::vector<BYTE> out_;
    unsigned acc_ = 0, bits_ = 0;
};

} // namespace

Picture picture(Pixels p, LONG width, LONG height)
{
    Picture pic;
    pic.pixels = p;
    pic.width = width;
    pic.height = height;
    for (int i = 0; i < 256; ++i) {
        BYTE* e = &pic.palette[3 * i];
        // Colour entry 100 is 100, 155, 44, the last being 300 cut to a byte.
        if (p == Pixels::palette_colour) {
            e[0] = static_cast<BYTE>(i);
            e[1] = static_cast<BYTE>(255 - i);
            e[2] = static_cast<BYTE>(i * 3);
        } else {
            // grey, but not the identity the library turns into plain grey
            std::memset(e, 255 - i, 3);
        }
    }
    return pic;
}

// Coordinates are not checked against width and height, and sums wrap to a byte. In bw, x = 0, 1,
// 2, 3 on row 0 give 1, 0, 0, 1.
BYTE Picture::sample(LONG x, LONG y) const
{
    switch (pixels) {
    case Pixels::bw: return (x * 3 + y * 5) % 7 < 3 ? 1 : 0;
    case Pixels::grey: return static_cast<BYTE>(x * 7 + y * 29 + 3);
    case Pixels::rgb: return rgb(x, y, 0);
    default: return static_cast<BYTE>(x * 11 + y * 17);
    }
}

BYTE Picture::rgb(LONG x, LONG y, int channel) const
{
    switch (channel) {
    case 0: return static_cast<BYTE>(x * 5 + y * 9);
    case 1: return static_cast<BYTE>(x * 13 + y * 3 + 50);
    default: return static_cast<BYTE>(x * x + y * 7);
    }
}

std::vector<BYTE> Picture::line(LONG y) const
{
    std::vector<BYTE> l;
    if (pixels == Pixels::bw) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. A width of 37 takes 5
        // bytes, with the spare bits left zero.
        l.assign((width + 7) / 8, 0);
        for (LONG x = 0; x < width; ++x)
            if (sample(x, y))
                l[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    } else if (pixels == Pixels::rgb) {
        for (LONG x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                l.push_back(rgb(x, y, c));
    } else {
        for (LONG x = 0; x < width; ++x)
            l.push_back(sample(x, y));
    }
    return l;
}

BYTE Picture::kind() const
{
    switch (pixels) {
    case Pixels::bw: return SSD_KIND_BW;
    case Pixels::grey:
    // Palette grey counts as plain grey because expected() delivers the looked-up level, not the
    // index.
    case Pixels::palette_grey: return SSD_KIND_GREY;
    default: return SSD_KIND_COLOUR;
    }
}

BYTE Picture::bits() const
{
    switch (kind()) {
    case SSD_KIND_BW: return 1;
    case SSD_KIND_GREY: return 8;
    default: return 24;
    }
}

// Takes the window's width, which may be smaller than the picture's.
DWORD Picture::bytes_per_line(DWORD w) const { return ssd_bytes_per_line(bits(), w); }

std::vector<BYTE> Picture::expected(DWORD x0, DWORD y0, DWORD w, DWORD h) const
{
    const DWORD bpl = bytes_per_line(w);
    std::vector<BYTE> out(bpl * h, 0);
    for (DWORD j = 0; j < h; ++j) {
        BYTE* d = &out[j * bpl];
        const LONG y = static_cast<LONG>(y0 + j);
        for (DWORD i = 0; i < w; ++i) {
            const LONG x = static_cast<LONG>(x0 + i);
            switch (pixels) {
            case Pixels::bw:
                // Bits are packed anew from the window's left edge, so with x0 = 3 picture column
                // 3 lands in the top bit of byte 0.
                if (sample(x, y))
                    d[i / 8] |= static_cast<BYTE>(0x80 >> (i % 8));
                break;
            case Pixels::grey:
                d[i] = sample(x, y);
                break;
            case Pixels::palette_grey:
                // The three bytes of a grey entry are equal, so the first one is enough.
                d[i] = palette[3 * sample(x, y)];
                break;
            case Pixels::palette_colour:
                std::memcpy(d + 3 * i, &palette[3 * sample(x, y)], 3);
                break;
            case Pixels::rgb:
                for (int c = 0; c < 3; ++c)
                    d[3 * i + c] = rgb(x, y, c);
                break;
            }
        }
    }
    return out;
}

// A failed ASSERT leaves only this function; the calling test runs on unless it checks for a fatal
// failure.
void write_library_file(const std::string& path, const char* module, const Picture& pic, DWORD dpi)
{
    HIFFL_IMAGE img{};
    img.module = module;
    img.width = pic.width;
    img.height = pic.height;
    img.pixelFormat = hiffl_format(pic.pixels);
    img.bitsPerSample = pic.pixels == Pixels::bw ? 1 : 8;
    ASSERT_EQ(HIFFL_Open(&img, path.c_str(), HIFFL_OPEN_WRITE), HIFFL_OK) << path;
    if (paletted(pic.pixels)) {
        // pic is const, so the call gets a writable copy.
        std::array<BYTE, 768> palette = pic.palette;
        ASSERT_EQ(HIFFL_Attribute(&img, HIFFL_ATTR_PALETTE, 0, 0, palette.data()), HIFFL_OK);
    }
    if (dpi) {
        DWORD d = dpi;
        ASSERT_EQ(HIFFL_Attribute(&img, HIFFL_ATTR_RESOLUTION, 1, 0, &d), HIFFL_OK);
        ASSERT_EQ(HIFFL_Attribute(&img, HIFFL_ATTR_RESOLUTION, 2, 0, &d), HIFFL_OK);
    }
    for (LONG i = 0; i < pic.height; ++i) {
        // The line order is read after the open, and rows are supplied to match it: bottom-up with
        // height 13 starts at row 12.
        const LONG y = img.lineOrder == HIFFL_ORDER_BOTTOM_UP ? pic.height - 1 - i : i;
        const std::vector<BYTE> l = pic.line(y);
        ASSERT_EQ(HIFFL_WriteLine(&img, l.data(), 1), HIFFL_OK);
    }
    ASSERT_EQ(HIFFL_Close(&img), HIFFL_OK);
}

void write_interlaced_gif(const std::string& path, const Picture& pic)
{
    ASSERT_TRUE(paletted(pic.pixels));
    std::vector<BYTE> f = {'G', 'I', 'F', '8', '9', 'a'};
    put16(f, pic.width);
    put16(f, pic.height);
    f.push_back(0xF7); // global table of 256 entries
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), pic.palette.begin(), pic.palette.end());
    f.push_back(0x2C);
    put16(f, 0);
    put16(f, 0);
    put16(f, pic.width);
    put16(f, pic.height);
    f.push_back(0x40); // interlaced
    // Eight-bit samples make the first codes 9 bits wide, with 256 as clear and 257 as end.
    f.push_back(8);
    GifCodes codes;
    int run = 0;
    static constexpr LONG kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    // For 13 rows the passes write 0 8, then 4 12, then 2 6 10, then the odd rows.
    for (int pass = 0; pass < 4; ++pass)
        for (LONG y = kStart[pass]; y < pic.height; y += kStep[pass])
            for (LONG x = 0; x < pic.width; ++x) {
                // A reader adds a table entry for each code after the first, from 258 on. Clearing
                // every 200 pixels stops it at 456, below the 512 where codes would widen to 10
                // bits. Pixels therefore go out as plain literal codes.
                if (run % 200 == 0)
                    codes.put(256);
                codes.put(pic.sample(x, y));
                ++run;
            }
    codes.put(257);
    const std::vector<BYTE> data = codes.finish();
    // Data goes in blocks led by a length byte, so 255 is the limit; a zero length ends the chain.
    // The default 37 by 13 picture gives 546 bytes, in blocks of 255, 255 and 36.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        f.push_back(static_cast<BYTE>(n));
        f.insert(f.end(), data.begin() + at, data.begin() + at + n);
    }
    f.push_back(0);
    f.push_back(0x3B);
    vlstest::write_file(path, f);
}

void write_bottom_up_tga(const std::string& path, const Picture& pic)
{
    ASSERT_TRUE(pic.pixels == Pixels::grey || pic.pixels == Pixels::rgb);
    const bool grey = pic.pixels == Pixels::grey;
    // Image type 3 is uncompressed grey, 2 uncompressed true colour; there is no colour map.
    std::vector<BYTE> f = {0, 0, static_cast<BYTE>(grey ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(f, pic.width);
    put16(f, pic.height);
    f.push_back(grey ? 8 : 24);
    f.push_back(0); // bottom row first
    for (LONG y = pic.height - 1; y >= 0; --y)
        for (LONG x = 0; x < pic.width; ++x) {
            if (grey) {
                f.push_back(pic.sample(x, y));
            } else {
                // Targa stores blue, green, red.
                f.push_back(pic.rgb(x, y, 2));
                f.push_back(pic.rgb(x, y, 1));
                f.push_back(pic.rgb(x, y, 0));
            }
        }
    vlstest::write_file(path, f);
}

::testing::AssertionResult same_lines(const Picture& pic, DWORD w, const std::vector<BYTE>& expected,
                                      const std::vector<BYTE>& got)
{
    // Equal sizes are needed before the loop below can index both buffers.
    if (expected.size() != got.size())
        return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << got.size();
    const DWORD bpl = pic.bytes_per_line(w);
    // At w = 37 five bits of the last byte count, giving mask 0xF8; padding bits may differ.
    const BYTE lastMask = pic.pixels == Pixels::bw && w % 8 ? static_cast<BYTE>(0xFF << (8 - w % 8)) : 0xFF;
    for (size_t i = 0; i < got.size(); ++i) {
        const BYTE mask = i % bpl == bpl - 1 ? lastMask : 0xFF;
        if ((expected[i] & mask) != (got[i] & mask))
            return ::testing::AssertionFailure()
                   << "line " << i / bpl << " byte " << i % bpl << ": expected " << int(expected[i] & mask)
                   << ", got " << int(got[i] & mask);
    }
    return ::testing::AssertionSuccess();
}

} // namespace filetest
