// The filter library through its exports imported by ordinal: round trips
// of every writable format and pixel format, files made by ImageMagick,
// line orders as the callers use them, and corrupt or truncated files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hiffl.h"
#include "vls_test.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Drives the library from outside, as a caller would: helpers write and read whole images, and the
// tests compare them with generated patterns, with reference pictures or with expected error
// codes. Image keeps lines top first whatever order the file has, and to_rgb brings the pixel
// formats to one form for comparison. The round trips also leave their files and a manifest behind
// for a later check on the host. The size 61 x 37 is awkward on purpose of the checks: neither
// side is a multiple of 8, so padding bits and uneven interlace passes occur.
constexpr LONG kW = 61, kH = 37;

std::string fixtures() { return vlstest::exe_dir() + "\\hiffl_fixtures"; }
std::string fixture(const std::string& name) { return fixtures() + "\\" + name; }

// Worked out apart from the library's own line size, so a mistake there shows up as a difference.
// For width 61 it gives 8 bytes bilevel, 183 RGB and 61 for the rest.
size_t stride_of(LONG w, LONG fmt)
{
    return fmt == HIFFL_PIXEL_BILEVEL ? (w + 7) / 8 : fmt == HIFFL_PIXEL_RGB ? 3 * w : w;
}

// A whole image: packed lines top first, and its palette.
struct Image {
    // order and bits keep what the library reported at open; lines is top first even when order
    // says otherwise.
    LONG width = 0, height = 0, format = 0, order = 0, bits = 0;
    Bytes lines;
    // 256 entries of red, green and blue; it stays zero unless the image is of palette format and
    // the library fills it.
    Bytes palette = Bytes(768, 0);
    size_t stride() const { return stride_of(width, format); }
    // y must lie within the height, as nothing is checked here.
    const unsigned char* row(LONG y) const { return lines.data() + y * stride(); }
};

// The image row of each line of a line order, listed the plain way.
std::vector<LONG> rows_in_order(LONG order, LONG h)
{
    std::vector<LONG> rows;
    if (order == HIFFL_ORDER_INTERLACED) {
        // First row and step of the four passes. With 37 rows they yield 5, 5, 9 and 18 rows, 37
        // in total. The library computes the same mapping by a formula, so the two check each
        // other.
        const LONG start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (LONG y = start[p]; y < h; y += step[p])
                rows.push_back(y);
    } else {
        for (LONG i = 0; i < h; ++i)
            rows.push_back(order == HIFFL_ORDER_BOTTOM_UP ? h - 1 - i : i);
    }
    return rows;
}

// Reads a whole file through the library in its own line order.
LONG read_image(const std::string& path, const char* module, Image& out)
{
    HIFFL_IMAGE rec{};
    rec.module = module;
    LONG rc = HIFFL_Open(&rec, path.c_str(), HIFFL_OPEN_READ);
    if (rc)
        return rc;
    out.width = rec.width;
    out.height = rec.height;
    out.format = rec.pixelFormat;
    out.order = rec.lineOrder;
    out.bits = rec.bitsPerSample;
    // Zero-filled to full size before the first read, so an image whose reading breaks off still
    // has its full length, with zeros in the rows not reached.
    out.lines.assign(out.stride() * out.height, 0);
    if (out.format == HIFFL_PIXEL_PALETTE) {
        EXPECT_EQ(HIFFL_Attribute(&rec, HIFFL_ATTR_PALETTE, 0, 0, out.palette.data()), HIFFL_OK);
    }
    // Four bytes per pixel is more than the widest format needs, which is three for RGB.
    Bytes buf(4 * rec.width);
    // Walks the file in its own order and puts the line at the row it stands for, so the caller
    // gets a top-first image from bottom-up and interlaced files too.
    for (LONG y : rows_in_order(rec.lineOrder, rec.height)) {
        rc = HIFFL_ReadLine(&rec, buf.data(), 1);
        if (rc)
            break;
        std::memcpy(out.lines.data() + y * out.stride(), buf.data(), out.stride());
    }
    // Closing happens after a failed line as well, and a reading stream must close with success
    // even then. The line's own code is what the function returns.
    EXPECT_EQ(HIFFL_Close(&rec), HIFFL_OK);
    return rc;
}

// Every pixel as red, green, blue.
Bytes to_rgb(const Image& im)
{
    // Makes images of different pixel formats comparable, such as a palette file against an RGB
    // reference.
    Bytes rgb(3 * im.width * im.height);
    for (LONG y = 0; y < im.height; ++y)
        for (LONG x = 0; x < im.width; ++x) {
            unsigned char* d = &rgb[3 * (y * im.width + x)];
            const unsigned char* s = im.row(y);
            switch (im.format) {
            // The leftmost pixel is the top bit of its byte: pixel 10 is bit 5 of byte 1. A set
            // bit becomes white, so references that store it the other way must be inverted before
            // they come here.
            case HIFFL_PIXEL_BILEVEL: std::memset(d, (s[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0, 3); break;
            case HIFFL_PIXEL_GREY: std::memset(d, s[x], 3); break;
            // The line byte is an index, so the colour starts at three times its value.
            case HIFFL_PIXEL_PALETTE: std::memcpy(d, &im.palette[3 * s[x]], 3); break;
            default: std::memcpy(d, s + 3 * x, 3);
            }
        }
    return rgb;
}

// A PNM (P4, P5, P6) reference as RGB.
Image read_pnm(const std::string& path)
{
    Bytes f = vlstest::read_file(path);
    size_t p = 0;
    // Returns the next word of the header, passing over white space and comments that run from #
    // to the end of the line. It stops on the white space after the word and does not consume it,
    // which matters after the last one.
    auto token = [&]() {
        while (p < f.size() && (std::isspace(f[p]) || f[p] == '#')) {
            if (f[p] == '#')
                while (p < f.size() && f[p] != '\n')
                    ++p;
            else
                ++p;
        }
        std::string t;
        while (p < f.size() && !std::isspace(f[p]))
            t += static_cast<char>(f[p++]);
        return t;
    };
    Image im;
    const std::string magic = token();
    im.width = std::atol(token().c_str());
    im.height = std::atol(token().c_str());
    // P4 has no maximum value in its header; for P5 and P6 it is read and dropped, so the samples
    // are taken as running to 255.
    if (magic != "P4")
        token();
    // Exactly one white space byte parts the header from the pixels. Calling token() here would be
    // wrong, since the first pixel bytes may look like white space.
    ++p;
    im.format = magic == "P4" ? HIFFL_PIXEL_BILEVEL : magic == "P5" ? HIFFL_PIXEL_GREY : HIFFL_PIXEL_RGB;
    im.lines.assign(f.begin() + p, f.end());
    // Inverting gives the meaning the library and to_rgb use, where a set bit is white. The
    // padding bits flip as well, which does no harm because to_rgb stops at the width.
    if (magic == "P4") // PBM: a set bit is black
        for (auto& b : im.lines)
            b = static_cast<unsigned char>(~b);
    EXPECT_EQ(im.lines.size(), im.stride() * im.height) << path;
    // Forces the expected length even when the check above has failed, so that row() stays within
    // the data for the rest of the test.
    im.lines.resize(im.stride() * im.height);
    return im;
}

// Largest and average difference over the colour bytes, on the scale 0 to 255.
struct Diff {
    int max = 0;
    double mean = 0;
};

Diff compare(const Bytes& a, const Bytes& b)
{
    Diff d;
    // Images of different size, or empty ones, count as wholly different, so they fail each
    // tolerance used in the tables instead of passing with a difference of 0.
    if (a.size() != b.size() || a.empty())
        return {255, 255};
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.max = std::max(d.max, e);
        sum += e;
    }
    // Averaged over the bytes, not the pixels: a pixel that is off by 30 in red alone adds 30 to
    // the sum but counts as three values.
    d.mean = double(sum) / a.size();
    return d;
}

// The pattern written in the round trips, by pixel format.
Image pattern(LONG fmt)
{
    Image im;
    im.width = kW;
    im.height = kH;
    im.format = fmt;
    im.lines.assign(im.stride() * kH, 0);
    // Colours that no grey ramp would have: entry 1 is 7, 254, 43. The green value differs from
    // entry to entry, so a shifted or swapped palette does not go unnoticed, and a reader has no
    // reason to settle it to grey.
    for (int i = 0; i < 256; ++i) {
        im.palette[3 * i] = static_cast<unsigned char>(i * 7);
        im.palette[3 * i + 1] = static_cast<unsigned char>(255 - i);
        im.palette[3 * i + 2] = static_cast<unsigned char>(i * 3 + 40);
    }
    for (LONG y = 0; y < kH; ++y) {
        unsigned char* d = im.lines.data() + y * im.stride();
        for (LONG x = 0; x < kW; ++x)
            switch (fmt) {
            case HIFFL_PIXEL_BILEVEL:
                // Sets about two pixels in five in a slanted pattern; in row 0 these are x = 0, 3,
                // 5, 8 and so on. The padding bits after pixel 60 stay clear, and the exact
                // comparison of whole lines includes them.
                if ((x * 7 + y * 3) % 5 < 2)
                    d[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                break;
            // Reaches at most 60 * 3 + 36 * 2 = 252, so the ramp does not wrap. A jump from 255 to
            // 0 would be a sharp edge, and lossy compression blurs those.
            case HIFFL_PIXEL_GREY: d[x] = static_cast<unsigned char>(x * 3 + y * 2); break;
            // Blocks 4 pixels wide and 3 high with indexes below 40, so the lines hold both runs
            // and changes for the run-length writers.
            case HIFFL_PIXEL_PALETTE: d[x] = static_cast<unsigned char>((x / 4 + y / 3 * 5) % 40); break;
            default:
                // Three ramps along different directions, up to 240, 216 and 192. Without wrapping
                // they stay smooth, which keeps the JPEG tolerances small.
                d[3 * x] = static_cast<unsigned char>(x * 4);
                d[3 * x + 1] = static_cast<unsigned char>(y * 6);
                d[3 * x + 2] = static_cast<unsigned char>((x + y) * 2);
            }
    }
    return im;
}

// Writes an image with the attributes the image manager sets, lines in the
// order the library asks for.
LONG write_image(const std::string& path, const char* module, const Image& im, DWORD xdpi, DWORD ydpi,
                 LONG* orderOut = nullptr)
{
    HIFFL_IMAGE rec{};
    rec.module = module;
    rec.width = im.width;
    rec.height = im.height;
    rec.pixelFormat = im.format;
    rec.bitsPerSample = im.format == HIFFL_PIXEL_BILEVEL ? 1 : 8;
    LONG rc = HIFFL_Open(&rec, path.c_str(), HIFFL_OPEN_WRITE);
    if (rc)
        return rc;
    if (orderOut)
        *orderOut = rec.lineOrder;
    // The BMP filter is the one in the table that answers this attribute with success; other
    // modules would return HIFFL_NO_ATTRIBUTE and fail the check.
    if (std::strcmp(module, HIFFL_MODULE_BMP) == 0) {
        EXPECT_EQ(HIFFL_Attribute(&rec, HIFFL_ATTR_BMP_HEADER, 16, 0, nullptr), HIFFL_OK);
    }
    if (im.format == HIFFL_PIXEL_PALETTE) {
        // The attribute call takes a plain void pointer for both directions. When writing, the
        // library copies from it, so casting the const away does not let the palette change.
        EXPECT_EQ(HIFFL_Attribute(&rec, HIFFL_ATTR_PALETTE, 0, 0, const_cast<unsigned char*>(im.palette.data())),
                  HIFFL_OK);
    }
    // The library reads a full DWORD through this pointer when writing, so the variable must be of
    // that width. Index 1 is the horizontal and index 2 the vertical resolution.
    EXPECT_EQ(HIFFL_Attribute(&rec, HIFFL_ATTR_RESOLUTION, 1, 0, &xdpi), HIFFL_OK);
    EXPECT_EQ(HIFFL_Attribute(&rec, HIFFL_ATTR_RESOLUTION, 2, 0, &ydpi), HIFFL_OK);
    char name[] = "Vellomar";
    const LONG soft = HIFFL_Attribute(&rec, HIFFL_ATTR_SOFTWARE, 0, 0, name);
    // Both answers are right: a filter that stores the name accepts it, the others say that they
    // have no such attribute.
    EXPECT_TRUE(soft == HIFFL_OK || soft == HIFFL_NO_ATTRIBUTE) << soft;
    if (im.format == HIFFL_PIXEL_BILEVEL) {
        EXPECT_EQ(HIFFL_Attribute(&rec, HIFFL_ATTR_OPTION, 0, 0, nullptr), HIFFL_OK);
    }
    // the first two lines in one call, the rest one by one
    const std::vector<LONG> rows = rows_in_order(rec.lineOrder, im.height);
    // The two lines are neighbours in the line order, not always in the image: bottom-up the call
    // takes row 36 and then row 35. They are copied together because one call expects its lines
    // packed one after another. The image must have at least two rows.
    Bytes two(2 * im.stride());
    std::memcpy(two.data(), im.row(rows[0]), im.stride());
    std::memcpy(two.data() + im.stride(), im.row(rows[1]), im.stride());
    rc = HIFFL_WriteLine(&rec, two.data(), 2);
    for (size_t i = 2; i < rows.size() && rc == HIFFL_OK; ++i)
        rc = HIFFL_WriteLine(&rec, im.row(rows[i]), 1);
    // Closes after a failed write too, so that no handle is left open. The write failure is the
    // one returned, since the close would just repeat it or report missing lines.
    const LONG closed = HIFFL_Close(&rec);
    return rc ? rc : closed;
}

std::string written_dir()
{
    // The folder is made on the first call and the path is kept. The result of the creation is not
    // looked at, so a folder left by an earlier run serves as well.
    static const std::string dir = [] {
        const std::string d = vlstest::exe_dir() + "\\hiffl_written";
        CreateDirectoryA(d.c_str(), nullptr);
        return d;
    }();
    return dir;
}

// One file to write and what must come back. readAs differs from format where the file type cannot
// hold the original: a bilevel image stored as JPEG returns as grey, a palette image as RGB.
struct RoundTrip {
    const char* module;
    const char* ext;
    LONG format;
    LONG order;     // announced for writing
    LONG readAs;    // pixel format read back
    double meanTol; // 0: exact
    // This and pixelCheck are not used by the tests here; they are passed on to the manifest.
    const char* magickType;
    // How the host compares the pixels: "im:F" ImageMagick within F percent
    // (sharp colour edges lose most through JPEG's chroma subsampling);
    // "netpbm" through netpbm's pcxtoppm, for one-plane PCX, whose set bits
    // ImageMagick 6 takes as black whatever the palette says.
    const char* pixelCheck;
};

// The order column must agree with the filter table, bottom-up for BMP and top-down for the
// others. Tolerances above 0 occur for JPEG alone, highest for bilevel, whose hard edges it keeps
// worst.
const RoundTrip kRoundTrips[] = {
    {HIFFL_MODULE_BMP, "bmp", HIFFL_PIXEL_BILEVEL, HIFFL_ORDER_BOTTOM_UP, HIFFL_PIXEL_BILEVEL, 0, "Bilevel", "im:0"},
    {HIFFL_MODULE_BMP, "bmp", HIFFL_PIXEL_GREY, HIFFL_ORDER_BOTTOM_UP, HIFFL_PIXEL_GREY, 0, "Grayscale", "im:0"},
    {HIFFL_MODULE_BMP, "bmp", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_BOTTOM_UP, HIFFL_PIXEL_PALETTE, 0, "Palette", "im:0"},
    {HIFFL_MODULE_BMP, "bmp", HIFFL_PIXEL_RGB, HIFFL_ORDER_BOTTOM_UP, HIFFL_PIXEL_RGB, 0, "TrueColor", "im:0"},
    {HIFFL_MODULE_PCX, "pcx", HIFFL_PIXEL_BILEVEL, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_BILEVEL, 0, "Bilevel", "netpbm"},
    {HIFFL_MODULE_PCX, "pcx", HIFFL_PIXEL_GREY, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_GREY, 0, "Grayscale", "im:0"},
    {HIFFL_MODULE_PCX, "pcx", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_PALETTE, 0, "Palette", "im:0"},
    {HIFFL_MODULE_PCX, "pcx", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_RGB, 0, "TrueColor", "im:0"},
    {HIFFL_MODULE_TIF, "tif", HIFFL_PIXEL_BILEVEL, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_BILEVEL, 0, "Bilevel", "im:0"},
    {HIFFL_MODULE_TIF, "tif", HIFFL_PIXEL_GREY, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_GREY, 0, "Grayscale", "im:0"},
    {HIFFL_MODULE_TIF, "tif", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_PALETTE, 0, "Palette", "im:0"},
    {HIFFL_MODULE_TIF, "tif", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_RGB, 0, "TrueColor", "im:0"},
    {HIFFL_MODULE_JPG, "jpg", HIFFL_PIXEL_BILEVEL, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_GREY, 12.0, "Grayscale", "im:16"},
    {HIFFL_MODULE_JPG, "jpg", HIFFL_PIXEL_GREY, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_GREY, 2.0, "Grayscale", "im:16"},
    {HIFFL_MODULE_JPG, "jpg", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_RGB, 8.0, "TrueColor", "im:50"},
    {HIFFL_MODULE_JPG, "jpg", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, HIFFL_PIXEL_RGB, 3.0, "TrueColor", "im:16"},
};

// Indexed by the pixel format value, so the names must stay in the order of the HIFFL_PIXEL
// constants.
const char* kFormatNames[] = {"bilevel", "grey", "palette", "rgb"};

TEST(RoundTrip, EveryWritableFormatReadsBackWhatWasWritten)
{
    // What ImageMagick is to find in each file (checked on the host).
    std::ofstream manifest(written_dir() + "\\expect.txt", std::ios::trunc | std::ios::binary);
    for (const RoundTrip& t : kRoundTrips) {
        // The name comes from format and extension, such as grey.bmp, so the entries do not
        // overwrite one another in the shared folder.
        const std::string name = std::string(kFormatNames[t.format]) + "." + t.ext;
        SCOPED_TRACE(name);
        const std::string path = written_dir() + "\\" + name;
        const Image src = pattern(t.format);
        // Starts at a value that is no line order, so an order that was not reported would fail
        // the comparison.
        LONG order = -1;
        // The two resolutions differ so that swapped axes would be noticed.
        ASSERT_EQ(write_image(path, t.module, src, 300, 200, &order), HIFFL_OK);
        EXPECT_EQ(order, t.order);
        // The file just written must be recognised by its content, which ties the writer's header
        // to the detection rules.
        const char* detected = HIFFL_DetectFormat(path.c_str(), HIFFL_DETECT_CONTENT);
        ASSERT_NE(detected, nullptr);
        EXPECT_STREQ(detected, t.module);

        HIFFL_IMAGE rec{};
        rec.module = t.module;
        ASSERT_EQ(HIFFL_Open(&rec, path.c_str(), HIFFL_OPEN_READ), HIFFL_OK);
        EXPECT_EQ(rec.width, kW);
        EXPECT_EQ(rec.height, kH);
        EXPECT_EQ(rec.pixelFormat, t.readAs);
        EXPECT_EQ(rec.bitsPerSample, t.readAs == HIFFL_PIXEL_BILEVEL ? 1 : 8);
        EXPECT_EQ(rec.lineOrder, t.order);
        // The second word is a sentinel. An answer written as 32 bits would overwrite it, so it
        // shows that the library stores 16 bits and no more.
        WORD dpi[2] = {0, 0xBEEF};
        EXPECT_EQ(HIFFL_Attribute(&rec, HIFFL_ATTR_RESOLUTION, 1, 0, dpi), HIFFL_OK);
        EXPECT_EQ(dpi[0], 300);
        EXPECT_EQ(dpi[1], 0xBEEF) << "the answer is 16 bits wide";
        EXPECT_EQ(HIFFL_Attribute(&rec, HIFFL_ATTR_RESOLUTION, 2, 0, dpi), HIFFL_OK);
        EXPECT_EQ(dpi[0], 200);
        char soft[32] = {};
        // value carries the buffer size when reading; with 0 the call would be refused as a bad
        // argument.
        const LONG softRc = HIFFL_Attribute(&rec, HIFFL_ATTR_SOFTWARE, 0, sizeof soft, soft);
        if (softRc == HIFFL_OK)
            EXPECT_STREQ(soft, "Vellomar");
        else
            EXPECT_TRUE(softRc == HIFFL_NO_ATTRIBUTE || softRc == HIFFL_NOT_STORED);
        EXPECT_EQ(HIFFL_Close(&rec), HIFFL_OK);

        Image back;
        ASSERT_EQ(read_image(path, t.module, back), HIFFL_OK);
        if (t.meanTol == 0) {
            // Compares the packed lines byte for byte, padding bits included, for the formats that
            // lose nothing.
            EXPECT_EQ(back.lines, src.lines);
            if (t.format == HIFFL_PIXEL_PALETTE) {
                EXPECT_EQ(back.palette, src.palette);
            }
        } else {
            const Diff d = compare(to_rgb(back), to_rgb(src));
            EXPECT_LE(d.mean, t.meanTol);
            // The largest error is bounded for grey and RGB alone, which come back in the format
            // they were written in. For bilevel and palette sources a few pixels next to an edge
            // may be far off although the mean is small.
            if (t.format == t.readAs) { // smooth patterns; sharp edges ring
                EXPECT_LE(d.max, 40);
            }
        }
        // the picture as written, for ImageMagick to compare with
        const std::string ref = name + ".ppm";
        // The reference holds the source picture, not the one read back, so the host compares the
        // file with what was meant and not with this library's own reading of it.
        const std::string head = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
        Bytes pnm(head.begin(), head.end());
        const Bytes rgb = to_rgb(src);
        pnm.insert(pnm.end(), rgb.begin(), rgb.end());
        vlstest::write_file(written_dir() + "\\" + ref, pnm);
        // One line per file: name, width, height, type, bits, both resolutions, reference and
        // check. The grey bitmap gives "grey.bmp 61 37 Grayscale 8 300 200 grey.bmp.ppm im:0".
        manifest << name << ' ' << kW << ' ' << kH << ' ' << t.magickType << ' '
                 << (t.readAs == HIFFL_PIXEL_BILEVEL ? 1 : 8) << " 300 200 " << ref << ' ' << t.pixelCheck << "\n";
    }
}

TEST(RoundTrip, WritersRefusePixelFormatsTheyCannotStore)
{
    vlstest::TempDir tmp;
    // The codes follow the order of the checks in open. An unknown or null module ends with
    // HIFFL_ERR_FORMAT; a module without a writer is unsupported before its size or format is
    // looked at; format 4 lies outside the known range and is a bad argument; a depth that does
    // not fit the format, such as bilevel with 8 bits, is unsupported.
    struct Case {
        const char* module;
        LONG format, bits;
        LONG rc;
    } cases[] = {
        {HIFFL_MODULE_JPG, HIFFL_PIXEL_BILEVEL, 8, HIFFL_ERR_UNSUPPORTED},
        {HIFFL_MODULE_JPG, HIFFL_PIXEL_RGB, 16, HIFFL_ERR_UNSUPPORTED},
        {HIFFL_MODULE_BMP, HIFFL_PIXEL_GREY, 16, HIFFL_ERR_UNSUPPORTED},
        {HIFFL_MODULE_BMP, 4, 8, HIFFL_ERR_BAD_ARGUMENT},
        {HIFFL_MODULE_GIF, HIFFL_PIXEL_PALETTE, 8, HIFFL_ERR_UNSUPPORTED},
        {HIFFL_MODULE_TGA, HIFFL_PIXEL_RGB, 8, HIFFL_ERR_UNSUPPORTED},
        {HIFFL_MODULE_EPS, HIFFL_PIXEL_RGB, 8, HIFFL_ERR_UNSUPPORTED},
        {"IFFXYZ32.DLL", HIFFL_PIXEL_RGB, 8, HIFFL_ERR_FORMAT},
        {nullptr, HIFFL_PIXEL_RGB, 8, HIFFL_ERR_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module ? c.module : "null");
        HIFFL_IMAGE rec{};
        rec.module = c.module;
        rec.width = 10;
        rec.height = 10;
        rec.pixelFormat = c.format;
        rec.bitsPerSample = c.bits;
        EXPECT_EQ(HIFFL_Open(&rec, tmp.file("x.img").c_str(), HIFFL_OPEN_WRITE), c.rc);
        // A refused open must leave the record without a handle, so that a later close cannot
        // reach some other stream.
        EXPECT_EQ(rec.handle, 0u);
    }
}

TEST(Calls, MisuseGetsClearCodes)
{
    vlstest::TempDir tmp;
    const std::string path = tmp.file("a.bmp");
    const Image src = pattern(HIFFL_PIXEL_GREY);

    HIFFL_IMAGE w{};
    w.module = HIFFL_MODULE_BMP;
    EXPECT_EQ(HIFFL_Open(nullptr, path.c_str(), 1), HIFFL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HIFFL_Open(&w, nullptr, 1), HIFFL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HIFFL_Open(&w, "", 1), HIFFL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HIFFL_Open(&w, path.c_str(), 2), HIFFL_ERR_BAD_ARGUMENT);
    // The record is still zeroed apart from the module, so the width and height of 0 are what is
    // refused.
    EXPECT_EQ(HIFFL_Open(&w, path.c_str(), 1), HIFFL_ERR_BAD_ARGUMENT) << "no size";
    w.width = kW;
    w.height = kH;
    w.pixelFormat = HIFFL_PIXEL_GREY;
    w.bitsPerSample = 8;
    // The failed open leaves the handle at 0, which is why the same record can be opened on the
    // next line.
    EXPECT_EQ(HIFFL_Open(&w, tmp.file("no\\such\\folder.bmp").c_str(), 1), HIFFL_ERR_OPEN);
    ASSERT_EQ(HIFFL_Open(&w, path.c_str(), 1), HIFFL_OK);
    // The copy carries the same handle word. It is refused while the file is open, and after the
    // close below it is a stale handle.
    HIFFL_IMAGE again = w;
    EXPECT_EQ(HIFFL_Open(&again, path.c_str(), 1), HIFFL_ERR_STATE) << "record already open";
    Bytes buf(4 * kW);
    // A stream open for writing answers the reading calls with a bad handle, before their other
    // arguments are checked.
    EXPECT_EQ(HIFFL_ReadLine(&w, buf.data(), 1), HIFFL_ERR_BAD_HANDLE);
    EXPECT_EQ(HIFFL_SeekLine(&w, 0), HIFFL_ERR_BAD_HANDLE);
    EXPECT_EQ(HIFFL_WriteLine(&w, nullptr, 1), HIFFL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HIFFL_WriteLine(&w, src.row(0), 0), HIFFL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HIFFL_Attribute(&w, 99, 0, 0, nullptr), HIFFL_NO_ATTRIBUTE);
    EXPECT_EQ(HIFFL_Attribute(&w, HIFFL_ATTR_RESOLUTION, 3, 0, buf.data()), HIFFL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(HIFFL_Attribute(&w, HIFFL_ATTR_PALETTE, 0, 0, nullptr), HIFFL_ERR_BAD_ARGUMENT);
    // The bitmap is bottom-up, so the last row goes first. This line starts the writer and thereby
    // freezes the attributes, which the next check relies on.
    ASSERT_EQ(HIFFL_WriteLine(&w, src.row(kH - 1), 1), HIFFL_OK);
    DWORD dpi = 100;
    EXPECT_EQ(HIFFL_Attribute(&w, HIFFL_ATTR_RESOLUTION, 1, 0, &dpi), HIFFL_ERR_STATE) << "after the first line";
    // One line is already written, so 37 more would make 38. The call is refused as a whole and is
    // not kept as a writer failure, so the close that follows reports an incomplete file and not
    // this error.
    EXPECT_EQ(HIFFL_WriteLine(&w, src.lines.data(), kH), HIFFL_ERR_LINE) << "more lines than the height";
    EXPECT_EQ(HIFFL_Close(&w), HIFFL_ERR_INCOMPLETE);
    EXPECT_EQ(w.handle, 0u);
    // The first close set the handle to 0, so this one is refused without a lookup. The copy in
    // again still has the old number, and there the lookup finds nothing.
    EXPECT_EQ(HIFFL_Close(&w), HIFFL_ERR_BAD_HANDLE);
    EXPECT_EQ(HIFFL_Close(&again), HIFFL_ERR_BAD_HANDLE) << "a copy of a closed record";
    EXPECT_EQ(HIFFL_Close(nullptr), HIFFL_ERR_BAD_HANDLE);

    // Writes the file anew, complete this time, for the reading half of the test.
    ASSERT_EQ(write_image(path, HIFFL_MODULE_BMP, src, 72, 72), HIFFL_OK);
    HIFFL_IMAGE r{};
    r.module = HIFFL_MODULE_BMP;
    EXPECT_EQ(HIFFL_Open(&r, tmp.file("missing.bmp").c_str(), 0), HIFFL_ERR_OPEN);
    ASSERT_EQ(HIFFL_Open(&r, path.c_str(), 0), HIFFL_OK);
    EXPECT_EQ(HIFFL_WriteLine(&r, src.row(0), 1), HIFFL_ERR_BAD_HANDLE);
    EXPECT_EQ(HIFFL_SeekLine(&r, kH), HIFFL_ERR_LINE);
    EXPECT_EQ(HIFFL_SeekLine(&r, -1), HIFFL_ERR_LINE);
    EXPECT_EQ(HIFFL_ReadLine(&r, nullptr, 1), HIFFL_ERR_BAD_ARGUMENT);
    // a read of several lines packs them one after another
    ASSERT_EQ(HIFFL_SeekLine(&r, kH - 3), HIFFL_OK);
    Bytes three(3 * kW);
    ASSERT_EQ(HIFFL_ReadLine(&r, three.data(), 3), HIFFL_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&three[i * kW], src.row(2 - i), kW), 0) << i;
    // The read before it moved the position to 37, one past the last index.
    EXPECT_EQ(HIFFL_ReadLine(&r, buf.data(), 1), HIFFL_ERR_LINE) << "past the last line";
    r.lineOrder = 7;
    // Seeking does not look at the record's order and succeeds; the unknown order is noticed when
    // a line is read.
    ASSERT_EQ(HIFFL_SeekLine(&r, 0), HIFFL_OK);
    EXPECT_EQ(HIFFL_ReadLine(&r, buf.data(), 1), HIFFL_ERR_BAD_ARGUMENT) << "unknown line order";
    r.lineOrder = HIFFL_ORDER_BOTTOM_UP;
    BYTE pal[768];
    EXPECT_EQ(HIFFL_Attribute(&r, HIFFL_ATTR_PALETTE, 0, 0, pal), HIFFL_OK) << "grey answers its ramp";
    // The ramp has entry i equal to i in its three colours, so the red of entry 200 must be 200.
    EXPECT_EQ(pal[3 * 200], 200);
    EXPECT_EQ(HIFFL_Attribute(&r, HIFFL_ATTR_OPTION, 0, 0, nullptr), HIFFL_OK);
    EXPECT_EQ(HIFFL_Attribute(&r, HIFFL_ATTR_OPTION, 1, 0, nullptr), HIFFL_OK);
    EXPECT_EQ(HIFFL_Close(&r), HIFFL_OK);
    EXPECT_EQ(HIFFL_ReadLine(&r, buf.data(), 1), HIFFL_ERR_BAD_HANDLE);
}

TEST(Detect, ByContentAndByExtension)
{
    struct Case {
        const char* file;
        const char* module;
    } byContent[] = {
        {"bmp24.bmp", HIFFL_MODULE_BMP}, {"pcx8.pcx", HIFFL_MODULE_PCX}, {"tifrgb.tif", HIFFL_MODULE_TIF},
        {"jpgrgb.jpg", HIFFL_MODULE_JPG}, {"gif.gif", HIFFL_MODULE_GIF}, {"tga24.tga", HIFFL_MODULE_TGA},
        {"tgapal.tga", HIFFL_MODULE_TGA}, {"rgb.ppm", nullptr},
    };
    for (const Case& c : byContent) {
        SCOPED_TRACE(c.file);
        // A null expectation stands for a file the library must not claim, here a PPM picture. It
        // is handled apart because the string comparison needs two real strings.
        const char* m = HIFFL_DetectFormat(fixture(c.file).c_str(), HIFFL_DETECT_CONTENT);
        if (c.module) {
            ASSERT_NE(m, nullptr);
            EXPECT_STREQ(m, c.module);
        } else {
            EXPECT_EQ(m, nullptr);
        }
    }
    // content wins over a wrong extension
    vlstest::TempDir tmp;
    // The name says bitmap, the bytes say GIF; detection by content must not look at the name.
    vlstest::write_file(tmp.file("really-a-gif.bmp"), vlstest::read_file(fixture("gif.gif")));
    const char* m = HIFFL_DetectFormat(tmp.file("really-a-gif.bmp").c_str(), HIFFL_DETECT_CONTENT);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m, HIFFL_MODULE_GIF);
    // An empty file can be opened and read, yet has no bytes to judge, so the answer is null as
    // for a missing one.
    vlstest::write_file(tmp.file("empty.bmp"), {});
    EXPECT_EQ(HIFFL_DetectFormat(tmp.file("empty.bmp").c_str(), HIFFL_DETECT_CONTENT), nullptr);
    EXPECT_EQ(HIFFL_DetectFormat(tmp.file("missing.bmp").c_str(), HIFFL_DETECT_CONTENT), nullptr);
    EXPECT_EQ(HIFFL_DetectFormat(nullptr, HIFFL_DETECT_CONTENT), nullptr);

    // These files do not exist: detection by extension works on the name alone. The cases cover
    // mixed case, the second word of a list, a known module that has no decoder, and a dot that
    // belongs to the folder.
    const Case byName[] = {
        {"C:\\x\\a.bmp", HIFFL_MODULE_BMP}, {"a.Rle", HIFFL_MODULE_BMP}, {"a.tiff", HIFFL_MODULE_TIF},
        {"a.JPG", HIFFL_MODULE_JPG},        {"a.im8", HIFFL_MODULE_RAS}, {"a.tga", HIFFL_MODULE_TGA},
        {"a.xyz", nullptr},                 {"a.b\\noext", nullptr},     {"noext", nullptr},
    };
    for (const Case& c : byName) {
        SCOPED_TRACE(c.file);
        const char* n = HIFFL_DetectFormat(c.file, HIFFL_DETECT_EXTENSION);
        if (c.module) {
            ASSERT_NE(n, nullptr);
            EXPECT_STREQ(n, c.module);
        } else {
            EXPECT_EQ(n, nullptr);
        }
    }
}

// A file made by another program, the picture it must show, and how the library should describe
// it. The format is the one the library reports, which need not be that of the reference: a grey
// picture may arrive as palette or RGB.
struct Fixture {
    const char* file;
    const char* module;
    const char* reference;
    LONG format;
    LONG order;
    double meanTol; // 0: exact
    int dpi;        // 0: none stored, -1: not checked
};

// The table also feeds the damage test at the end, so a new row is cut and corrupted there as
// well. The pictures must measure 61 x 37, because the tests compare with kW and kH.
const Fixture kFixtures[] = {
    {"bmp24.bmp", HIFFL_MODULE_BMP, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_BOTTOM_UP, 0, 150},
    {"bmp4.bmp", HIFFL_MODULE_BMP, "few.ppm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_BOTTOM_UP, 0, 150},
    {"bmp8.bmp", HIFFL_MODULE_BMP, "grey.pgm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_BOTTOM_UP, 0, 150},
    {"bmprle8.bmp", HIFFL_MODULE_BMP, "grey.pgm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_BOTTOM_UP, 0, -1},
    {"bmprlefew.bmp", HIFFL_MODULE_BMP, "few.ppm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_BOTTOM_UP, 0, -1},
    {"bmp1.bmp", HIFFL_MODULE_BMP, "bw.pbm", HIFFL_PIXEL_BILEVEL, HIFFL_ORDER_BOTTOM_UP, 0, 150},
    {"bmpgrey.bmp", HIFFL_MODULE_BMP, "grey.pgm", HIFFL_PIXEL_RGB, HIFFL_ORDER_BOTTOM_UP, 0, -1},
    {"bmp32.bmp", HIFFL_MODULE_BMP, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_BOTTOM_UP, 0, -1},
    {"bmp16.bmp", HIFFL_MODULE_BMP, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_BOTTOM_UP, 4, -1},
    {"pcx24.pcx", HIFFL_MODULE_PCX, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 0, 150},
    {"pcx8.pcx", HIFFL_MODULE_PCX, "few.ppm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_TOP_DOWN, 0, 150},
    {"tifrgb.tif", HIFFL_MODULE_TIF, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 0, 150},
    {"tiflzw.tif", HIFFL_MODULE_TIF, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 0, 150},
    {"tifzip.tif", HIFFL_MODULE_TIF, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 0, -1},
    {"tiftiled.tif", HIFFL_MODULE_TIF, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 0, -1},
    {"tifplanar.tif", HIFFL_MODULE_TIF, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 0, -1},
    {"tifgrey.tif", HIFFL_MODULE_TIF, "grey.pgm", HIFFL_PIXEL_GREY, HIFFL_ORDER_TOP_DOWN, 0, 150},
    {"tifgrey16.tif", HIFFL_MODULE_TIF, "grey.pgm", HIFFL_PIXEL_GREY, HIFFL_ORDER_TOP_DOWN, 0, -1},
    {"tifpal.tif", HIFFL_MODULE_TIF, "few.ppm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_TOP_DOWN, 0, -1},
    {"tifg4.tif", HIFFL_MODULE_TIF, "bw.pbm", HIFFL_PIXEL_BILEVEL, HIFFL_ORDER_TOP_DOWN, 0, 150},
    {"tifwhite.tif", HIFFL_MODULE_TIF, "bw.pbm", HIFFL_PIXEL_BILEVEL, HIFFL_ORDER_TOP_DOWN, 0, -1},
    {"jpgrgb.jpg", HIFFL_MODULE_JPG, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 6, 150},
    {"jpggrey.jpg", HIFFL_MODULE_JPG, "grey.pgm", HIFFL_PIXEL_GREY, HIFFL_ORDER_TOP_DOWN, 2, 150},
    {"jpgprog.jpg", HIFFL_MODULE_JPG, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 6, -1},
    {"jpgcmyk.jpg", HIFFL_MODULE_JPG, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 8, -1},
    {"gif.gif", HIFFL_MODULE_GIF, "few.ppm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_TOP_DOWN, 0, 0},
    {"gifinter.gif", HIFFL_MODULE_GIF, "few.ppm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_INTERLACED, 0, 0},
    {"gifgrey.gif", HIFFL_MODULE_GIF, "grey.pgm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_TOP_DOWN, 0, 0},
    {"tga24.tga", HIFFL_MODULE_TGA, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_BOTTOM_UP, 0, 0},
    {"tgarle.tga", HIFFL_MODULE_TGA, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_BOTTOM_UP, 0, 0},
    {"tgapal.tga", HIFFL_MODULE_TGA, "few.ppm", HIFFL_PIXEL_PALETTE, HIFFL_ORDER_BOTTOM_UP, 0, 0},
    {"tgagrey.tga", HIFFL_MODULE_TGA, "grey.pgm", HIFFL_PIXEL_GREY, HIFFL_ORDER_BOTTOM_UP, 0, 0},
    {"tgatop.tga", HIFFL_MODULE_TGA, "rgb.ppm", HIFFL_PIXEL_RGB, HIFFL_ORDER_TOP_DOWN, 0, 0},
};

TEST(Fixtures, FilesOfOtherProgramsReadAsTheirReference)
{
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const Image ref = read_pnm(fixture(f.reference));
        Image im;
        ASSERT_EQ(read_image(fixture(f.file), f.module, im), HIFFL_OK);
        EXPECT_EQ(im.width, kW);
        EXPECT_EQ(im.height, kH);
        EXPECT_EQ(im.format, f.format);
        EXPECT_EQ(im.order, f.order);
        EXPECT_EQ(im.bits, f.format == HIFFL_PIXEL_BILEVEL ? 1 : 8);
        // Both sides go through RGB, so a palette file can be held against a grey or colour
        // reference.
        const Diff d = compare(to_rgb(im), to_rgb(ref));
        // For lossless files a single wrong byte fails the test. For the others the mean alone is
        // bounded and the largest error is just printed.
        if (f.meanTol == 0)
            EXPECT_EQ(d.max, 0) << "mean " << d.mean;
        else
            EXPECT_LE(d.mean, f.meanTol) << "max " << d.max;
        // Ends the work on this file before it is opened a second time, as the rest is about the
        // resolution.
        if (f.dpi < 0)
            continue;
        HIFFL_IMAGE rec{};
        rec.module = f.module;
        ASSERT_EQ(HIFFL_Open(&rec, fixture(f.file).c_str(), HIFFL_OPEN_READ), HIFFL_OK);
        WORD dpi = 0;
        const LONG rc = HIFFL_Attribute(&rec, HIFFL_ATTR_RESOLUTION, 1, 0, &dpi);
        // Either answer will do: the format has no such attribute at all, or this file does not
        // store it.
        if (f.dpi == 0) {
            EXPECT_TRUE(rc == HIFFL_NO_ATTRIBUTE || rc == HIFFL_NOT_STORED) << rc;
        } else {
            EXPECT_EQ(rc, HIFFL_OK);
            EXPECT_EQ(dpi, f.dpi);
        }
        HIFFL_Close(&rec);
    }
}

// How the file-source driver positions: a bottom-up TGA read top-down by
// setting the record's order, and an interlaced GIF by its pass offsets.
TEST(LineOrder, CallersPositionByTheRecordsOrder)
{
    Image tga;
    ASSERT_EQ(read_image(fixture("tga24.tga"), HIFFL_MODULE_TGA, tga), HIFFL_OK);
    HIFFL_IMAGE rec{};
    rec.module = HIFFL_MODULE_TGA;
    ASSERT_EQ(HIFFL_Open(&rec, fixture("tga24.tga").c_str(), 0), HIFFL_OK);
    ASSERT_EQ(rec.lineOrder, HIFFL_ORDER_BOTTOM_UP);
    // The reader delivers image rows and the library maps the index by the record, so after this
    // change index 5 means row 5 even though the file is stored bottom-up.
    rec.lineOrder = HIFFL_ORDER_TOP_DOWN;
    Bytes buf(4 * kW);
    // First, last and then a step back, so the result must not depend on reading forwards.
    for (LONG r : {0L, 5L, 36L, 17L}) {
        ASSERT_EQ(HIFFL_SeekLine(&rec, r), HIFFL_OK);
        ASSERT_EQ(HIFFL_ReadLine(&rec, buf.data(), 1), HIFFL_OK);
        EXPECT_EQ(std::memcmp(buf.data(), tga.row(r), 3 * kW), 0) << r;
    }
    rec.lineOrder = HIFFL_ORDER_BOTTOM_UP;
    // The index of the band's lowest row: 37 - 14 = 23, and 36 - 23 = row 13. The three reads
    // after it go on to rows 12, 11 and 10 without another seek.
    ASSERT_EQ(HIFFL_SeekLine(&rec, kH - (10 + 4)), HIFFL_OK); // a band of 4 from row 10
    for (LONG r = 13; r >= 10; --r) {
        ASSERT_EQ(HIFFL_ReadLine(&rec, buf.data(), 1), HIFFL_OK);
        EXPECT_EQ(std::memcmp(buf.data(), tga.row(r), 3 * kW), 0) << r;
    }
    HIFFL_Close(&rec);

    Image gif;
    ASSERT_EQ(read_image(fixture("gif.gif"), HIFFL_MODULE_GIF, gif), HIFFL_OK);
    Image inter;
    ASSERT_EQ(read_image(fixture("gifinter.gif"), HIFFL_MODULE_GIF, inter), HIFFL_OK);
    // Compared as colours, so the two files may number their palettes differently.
    EXPECT_EQ(to_rgb(inter), to_rgb(gif));
    rec = {};
    rec.module = HIFFL_MODULE_GIF;
    ASSERT_EQ(HIFFL_Open(&rec, fixture("gifinter.gif").c_str(), 0), HIFFL_OK);
    ASSERT_EQ(rec.lineOrder, HIFFL_ORDER_INTERLACED);
    // Where the second, third and fourth pass begin in the line order: 5, 10 and 19 for 37 rows.
    const LONG h = rec.height, e = (h + 7) / 8, d = e + (h + 3) / 8, c = d + (h + 1) / 4;
    for (LONG r = 0; r < h; ++r) {
        // The way back from row to line index. Row 12 is in the second pass, at 5 + 1 = 6; row 6
        // in the third, at 10 + 1 = 11; row 7 in the last, at 19 + 3 = 22. The library must map
        // these indexes to the same rows again.
        const LONG line = r % 8 == 0 ? r / 8 : r % 8 == 4 ? e + r / 8 : r % 4 == 2 ? d + r / 4 : c + r / 2;
        ASSERT_EQ(HIFFL_SeekLine(&rec, line), HIFFL_OK);
        ASSERT_EQ(HIFFL_ReadLine(&rec, buf.data(), 1), HIFFL_OK);
        EXPECT_EQ(std::memcmp(buf.data(), inter.row(r), kW), 0) << r;
    }
    HIFFL_Close(&rec);
}

// Files decoded line by line as they are asked: rows in any order, forwards
// and back (which decodes again from the start), give what a straight read
// gives.
TEST(LineOrder, StreamedFormatsReadAnyRowInAnyOrder)
{
    struct Case {
        const char* file;
        const char* module;
    } cases[] = {
        {"bmp24.bmp", HIFFL_MODULE_BMP}, {"bmp1.bmp", HIFFL_MODULE_BMP},     {"pcx24.pcx", HIFFL_MODULE_PCX},
        {"pcx8.pcx", HIFFL_MODULE_PCX},  {"tiflzw.tif", HIFFL_MODULE_TIF},   {"tifgrey.tif", HIFFL_MODULE_TIF},
        {"tifg4.tif", HIFFL_MODULE_TIF}, {"jpgrgb.jpg", HIFFL_MODULE_JPG},   {"jpgprog.jpg", HIFFL_MODULE_JPG},
        {"jpgcmyk.jpg", HIFFL_MODULE_JPG}, {"tifplanar.tif", HIFFL_MODULE_TIF},
    };
    // Mixes jumps to the end, single steps back such as 20 to 19, short skips forward such as 19
    // to 21, rows asked for twice and a return to the top after the end.
    const LONG rows[] = {0, 36, 1, 20, 19, 21, 2, 36, 35, 0, 18};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Image whole;
        // The straight read serves as the reference, so this test shows agreement between two ways
        // of reading, not correct colours.
        ASSERT_EQ(read_image(fixture(c.file), c.module, whole), HIFFL_OK);
        HIFFL_IMAGE rec{};
        rec.module = c.module;
        ASSERT_EQ(HIFFL_Open(&rec, fixture(c.file).c_str(), HIFFL_OPEN_READ), HIFFL_OK);
        ASSERT_EQ(rec.height, kH);
        // Makes the index equal to the row for bottom-up and top-down files alike.
        rec.lineOrder = HIFFL_ORDER_TOP_DOWN;
        Bytes buf(4 * kW);
        for (LONG r : rows) {
            ASSERT_EQ(HIFFL_SeekLine(&rec, r), HIFFL_OK);
            ASSERT_EQ(HIFFL_ReadLine(&rec, buf.data(), 1), HIFFL_OK) << r;
            EXPECT_EQ(std::memcmp(buf.data(), whole.row(r), whole.stride()), 0) << r;
        }
        EXPECT_EQ(HIFFL_Close(&rec), HIFFL_OK);
    }
}

// Small files made by hand: variants no fixture tool writes.
void append(Bytes& f, const Bytes& more)
{
    // The old length must be taken before the resize, as it is where the new bytes go. Empty input
    // is skipped because its data pointer may be null.
    const size_t at = f.size();
    f.resize(at + more.size());
    if (!more.empty())
        std::memcpy(f.data() + at, more.data(), more.size());
}

// Low byte first, as BMP, PCX, GIF and TGA store their numbers. The two bytes must already exist
// in b.
void put16(Bytes& b, size_t at, unsigned v) { b[at] = BYTE(v); b[at + 1] = BYTE(v >> 8); }
void put32(Bytes& b, size_t at, DWORD v) { put16(b, at, v & 0xFFFF); put16(b, at + 2, v >> 16); }

Bytes bmp_file(LONG w, LONG h, unsigned bits, DWORD compression, DWORD colours, const Bytes& data)
{
    // 14 bytes of file header, 40 of information header and 4 per colour. The fields not set below
    // stay 0, the file size at offset 2 among them.
    Bytes f(54 + 4 * colours, 0);
    f[0] = 'B', f[1] = 'M';
    // Taken before the data is appended, so it is the offset of the pixels: 54 without a palette,
    // 118 with 16 colours.
    put32(f, 10, static_cast<DWORD>(f.size()));
    put32(f, 14, 40);
    put32(f, 18, static_cast<DWORD>(w));
    // A negative height is stored as it is and marks a top-down bitmap.
    put32(f, 22, static_cast<DWORD>(h));
    put16(f, 26, 1);
    put16(f, 28, bits);
    put32(f, 30, compression);
    put32(f, 46, colours);
    // Grey steps of 16, so entry 5 is 0x50. The fourth byte of the entry stays 0.
    for (DWORD i = 0; i < colours; ++i)
        f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<BYTE>(i * 16);
    append(f, data);
    return f;
}

Bytes pcx_file(unsigned w, unsigned h, unsigned bpp, unsigned planes, unsigned bpl, const Bytes& data)
{
    Bytes f(128, 0);
    f[0] = 0x0A, f[1] = 5, f[2] = 1, f[3] = static_cast<BYTE>(bpp);
    // The header holds the last column and row, not the size, with the first ones left at 0. w and
    // h must be at least 1, or the value would wrap.
    put16(f, 8, w - 1);
    put16(f, 10, h - 1);
    f[65] = static_cast<BYTE>(planes);
    put16(f, 66, bpl);
    append(f, data);
    return f;
}

Bytes gif_file(unsigned w, unsigned h, unsigned minSize, const Bytes& codes, bool trailer = true)
{
    // Signature, screen size to be filled in, a flag byte for a global table of two colours, then
    // black and white. That makes 19 bytes, so the image block begins at offset 19, and the bad
    // files put other bytes there.
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    put16(f, 6, w);
    put16(f, 8, h);
    // The image lies at 0, 0 with the screen's size and no flags, so it is neither interlaced nor
    // has its own table. The last byte is the LZW code size, which belongs to the data that
    // follow.
    const Bytes desc = {0x2C, 0, 0, 0, 0, BYTE(w), BYTE(w >> 8), BYTE(h), BYTE(h >> 8), 0, BYTE(minSize)};
    append(f, desc);
    if (!codes.empty()) {
        // The codes go into one data block, whose length is a single byte, so at most 255 bytes
        // can be passed. Without codes just the empty end block is written.
        f.push_back(static_cast<BYTE>(codes.size()));
        append(f, codes);
    }
    f.push_back(0);
    if (trailer)
        f.push_back(0x3B);
    return f;
}

Bytes tga_file(unsigned type, unsigned w, unsigned h, unsigned depth, const Bytes& data, unsigned mapLen = 0,
               unsigned mapFirst = 0)
{
    Bytes f(18, 0);
    // A map length of 0 also clears the map flag and its entry size, which is how the case of a
    // mapped image without a map is built.
    f[1] = mapLen ? 1 : 0;
    f[2] = static_cast<BYTE>(type);
    put16(f, 3, mapFirst);
    put16(f, 5, mapLen);
    f[7] = mapLen ? 24 : 0;
    put16(f, 12, w);
    put16(f, 14, h);
    f[16] = static_cast<BYTE>(depth);
    // The map lies between header and pixels, 3 bytes per entry, filled with one value since the
    // tests do not look at its colours.
    append(f, Bytes(3 * mapLen, 0x40));
    append(f, data);
    return f;
}

// Works on a copy, so the fixture passed in can be used again, and keeps the length. Bytes that
// would fall past the end are dropped.
Bytes with(Bytes b, size_t at, std::initializer_list<BYTE> bytes)
{
    for (BYTE v : bytes)
        if (at < b.size())
            b[at++] = v;
    return b;
}

// A length beyond the file gives the whole file and not a read past its end.
Bytes cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

// Goes through a real file because the library opens by path. The temporary folder lives until the
// function returns, by which time read_image has closed the file again. The module argument picks
// the decoder, so the extension does not matter.
LONG open_bytes(const Bytes& file, const char* module, Image* out = nullptr)
{
    vlstest::TempDir tmp;
    const std::string path = tmp.file("case.img");
    vlstest::write_file(path, file);
    Image im;
    const LONG rc = read_image(path, module, im);
    // Copied on failure as well, so a caller must look at the returned code before using the
    // image.
    if (out)
        *out = im;
    return rc;
}

TEST(HandMade, CompressedAndTopDownBitmaps)
{
    // RLE4: a run of 3 (nibbles 1, 2), an absolute run of 3 (3, 4, 5), end of
    // line; a delta to x 2 of the next line and a run of 2 (6); end.
    const Bytes rle4 = {3, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 2, 0, 2, 0x66, 0, 1};
    Image im;
    ASSERT_EQ(open_bytes(bmp_file(6, 2, 4, 2, 16, rle4), HIFFL_MODULE_BMP, &im), HIFFL_OK);
    ASSERT_EQ(im.format, HIFFL_PIXEL_PALETTE);
    // The data begin with the bottom row, so the first line decoded is row 1. The pixels that the
    // delta jumps over and those left at the end of the line must read as 0.
    const Bytes bottom = {1, 2, 1, 3, 4, 5}, top = {0, 0, 6, 6, 0, 0};
    EXPECT_EQ(Bytes(im.row(1), im.row(1) + 6), bottom);
    EXPECT_EQ(Bytes(im.row(0), im.row(0) + 6), top);
    EXPECT_EQ(im.palette[3 * 5], 0x50);

    // A top-down 24-bit bitmap keeps its order; rows are padded to 4 bytes.
    const Bytes px = {1, 2, 3, 0, 4, 5, 6, 0};
    ASSERT_EQ(open_bytes(bmp_file(1, -2, 24, 0, 0, px), HIFFL_MODULE_BMP, &im), HIFFL_OK);
    EXPECT_EQ(im.order, HIFFL_ORDER_TOP_DOWN);
    // Bitmaps store blue first, the library delivers red first, so 1, 2, 3 comes back as 3, 2, 1.
    // The fourth byte of the line is padding and must not appear.
    EXPECT_EQ(Bytes(im.row(0), im.row(0) + 3), (Bytes{3, 2, 1}));
    EXPECT_EQ(Bytes(im.row(1), im.row(1) + 3), (Bytes{6, 5, 4}));

    // GIF: codes 4 (clear), 1, 1, 6 (=1 1), 5 (end) at 3 bits, 2 x 2 pixels.
    // bits LSB first: 100 001 001 110 101
    const Bytes codes = {0x4C, 0x5C};
    ASSERT_EQ(open_bytes(gif_file(2, 2, 2, codes), HIFFL_MODULE_GIF, &im), HIFFL_OK);
    EXPECT_EQ(im.format, HIFFL_PIXEL_PALETTE);
    EXPECT_EQ(im.lines, (Bytes{1, 1, 1, 1}));
    // The red of entry 1, which the file's table gives as white.
    EXPECT_EQ(im.palette[3], 255);
}

// One broken file held in memory, with the name that shows up in a failure message.
struct Bad {
    const char* name;
    const char* module;
    Bytes file;
    LONG rc; // 0: any failure
};

std::vector<Bad> bad_files()
{
    // The fixtures are loaded once; the cases below make their own changed copies.
    const Bytes bmp24 = vlstest::read_file(fixture("bmp24.bmp"));
    const Bytes bmp4 = vlstest::read_file(fixture("bmp4.bmp"));
    const Bytes rle8 = vlstest::read_file(fixture("bmprle8.bmp"));
    const Bytes pcx24 = vlstest::read_file(fixture("pcx24.pcx"));
    const Bytes pcx8 = vlstest::read_file(fixture("pcx8.pcx"));
    const Bytes gif = vlstest::read_file(fixture("gif.gif"));
    const Bytes tga = vlstest::read_file(fixture("tga24.tga"));
    const Bytes tgarle = vlstest::read_file(fixture("tgarle.tga"));
    const Bytes tif = vlstest::read_file(fixture("tiflzw.tif"));
    const Bytes jpg = vlstest::read_file(fixture("jpgrgb.jpg"));
    const Bytes line4 = {0, 0, 0, 0};
    const char* B = HIFFL_MODULE_BMP;
    const char* P = HIFFL_MODULE_PCX;
    const char* G = HIFFL_MODULE_GIF;
    const char* T = HIFFL_MODULE_TGA;
    // Cases change one thing at a time so that one particular check must catch it. Some numbers:
    // the height bytes DB FF FF FF are -37, a top-down mark that run-length bitmaps may not have;
    // 60 EA is 60000; the PCX run C7 is 7 bytes where the line has 2 * 3 = 6; the TGA packet 85 is
    // 6 pixels where the image has 2; a map of 200 entries from 100 would reach 300.
    return {
        {"empty bmp", B, {}, HIFFL_ERR_TRUNCATED},
        {"bmp header cut", B, cut(bmp24, 30), HIFFL_ERR_TRUNCATED},
        {"bmp pixels cut", B, cut(bmp24, bmp24.size() / 2), HIFFL_ERR_TRUNCATED},
        {"bmp last byte cut", B, cut(bmp24, bmp24.size() - 1), HIFFL_ERR_TRUNCATED},
        {"bmp magic", B, with(bmp24, 0, {'X'}), HIFFL_ERR_CORRUPT},
        {"bmp header size", B, with(bmp24, 14, {30}), HIFFL_ERR_CORRUPT},
        {"bmp colours past 2^bits", B, with(bmp4, 46, {17}), HIFFL_ERR_CORRUPT},
        {"bmp colours 300", B, with(bmp4, 46, {0x2C, 1}), HIFFL_ERR_CORRUPT},
        {"bmp colour table past the end", B, cut(bmp4, 60), HIFFL_ERR_TRUNCATED},
        {"bmp pixel offset past the end", B, with(bmp24, 10, {0, 0, 0, 0x7F}), HIFFL_ERR_TRUNCATED},
        {"bmp pixel offset inside the header", B, with(bmp24, 10, {5, 0, 0, 0}), HIFFL_ERR_CORRUPT},
        {"bmp width 0", B, with(bmp24, 18, {0, 0, 0, 0}), HIFFL_ERR_CORRUPT},
        {"bmp width negative", B, with(bmp24, 18, {0, 0, 0, 0x80}), HIFFL_ERR_CORRUPT},
        {"bmp height 0", B, with(bmp24, 22, {0, 0, 0, 0}), HIFFL_ERR_CORRUPT},
        {"bmp height 2^31", B, with(bmp24, 22, {0, 0, 0, 0x80}), HIFFL_ERR_TOO_LARGE},
        {"bmp 60000 x 60000", B, with(with(bmp24, 18, {0x60, 0xEA, 0, 0}), 22, {0x60, 0xEA, 0, 0}), HIFFL_ERR_TOO_LARGE},
        {"bmp width 2^30", B, with(bmp24, 18, {0, 0, 0, 0x40}), HIFFL_ERR_TOO_LARGE},
        {"bmp 2 planes", B, with(bmp24, 26, {2}), HIFFL_ERR_CORRUPT},
        {"bmp 7 bits", B, with(bmp24, 28, {7}), HIFFL_ERR_UNSUPPORTED},
        {"bmp rle8 on 24 bits", B, with(bmp24, 30, {1}), HIFFL_ERR_CORRUPT},
        {"bmp jpeg inside", B, with(bmp24, 30, {4}), HIFFL_ERR_UNSUPPORTED},
        {"bmp rle top-down", B, with(rle8, 22, {0xDB, 0xFF, 0xFF, 0xFF}), HIFFL_ERR_CORRUPT},
        {"bmp rle cut", B, cut(rle8, rle8.size() * 4 / 5), HIFFL_ERR_TRUNCATED},
        {"rle run past the line", B, bmp_file(4, 1, 8, 1, 2, {5, 1, 0, 1}), HIFFL_ERR_CORRUPT},
        {"rle absolute past the line", B, bmp_file(4, 1, 8, 1, 2, {0, 5, 1, 1, 1, 1, 1, 0, 0, 1}), HIFFL_ERR_CORRUPT},
        {"rle absolute past the file", B, bmp_file(8, 1, 8, 1, 2, {0, 8, 1, 1}), HIFFL_ERR_TRUNCATED},
        {"rle delta past the image", B, bmp_file(4, 2, 8, 1, 2, {0, 2, 1, 5, 0, 1}), HIFFL_ERR_CORRUPT},
        {"rle lines past the height", B, bmp_file(4, 1, 8, 1, 2, {0, 0, 0, 0, 2, 1, 0, 1}), HIFFL_ERR_CORRUPT},
        {"rle without an end", B, bmp_file(4, 2, 8, 1, 2, {4, 1}), HIFFL_ERR_TRUNCATED},
        {"rle4 run past the padded line", B, bmp_file(3, 1, 4, 2, 16, {9, 0x11, 0, 1}), HIFFL_ERR_CORRUPT},
        {"pcx header cut", P, cut(pcx24, 100), HIFFL_ERR_TRUNCATED},
        {"pcx magic", P, with(pcx24, 0, {0x0B}), HIFFL_ERR_CORRUPT},
        {"pcx encoding", P, with(pcx24, 2, {7}), HIFFL_ERR_CORRUPT},
        {"pcx xmax below xmin", P, with(pcx24, 4, {0xFF, 0x7F}), HIFFL_ERR_CORRUPT},
        {"pcx line bytes too few", P, with(pcx24, 66, {3, 0}), HIFFL_ERR_CORRUPT},
        {"pcx 3 bits", P, with(pcx24, 3, {3}), HIFFL_ERR_UNSUPPORTED},
        {"pcx 0 planes", P, with(pcx24, 65, {0}), HIFFL_ERR_CORRUPT},
        {"pcx data cut", P, cut(pcx24, pcx24.size() / 2), HIFFL_ERR_TRUNCATED},
        {"pcx palette cut", P, cut(pcx8, pcx8.size() - 100), HIFFL_ERR_TRUNCATED},
        {"pcx palette marker", P, with(pcx8, pcx8.size() - 769, {0x0D}), HIFFL_ERR_CORRUPT},
        {"pcx run past the image", P, pcx_file(2, 1, 8, 3, 2, {0xC7, 0}), HIFFL_ERR_CORRUPT},
        {"pcx 60000 x 60000", P, with(pcx24, 8, {0x5F, 0xEA, 0x5F, 0xEA}), 0},
        {"gif signature", G, with(gif, 3, {'8', '8'}), HIFFL_ERR_CORRUPT},
        {"gif cut in the table", G, cut(gif, 15), HIFFL_ERR_TRUNCATED},
        {"gif cut in the data", G, cut(gif, gif.size() / 2), HIFFL_ERR_TRUNCATED},
        {"gif without an image", G, with(gif_file(2, 2, 2, {}), 19, {0x3B}), HIFFL_ERR_CORRUPT},
        {"gif unknown block", G, with(gif_file(2, 2, 2, {}), 19, {0x99}), HIFFL_ERR_CORRUPT},
        {"gif size 0", G, gif_file(0, 2, 2, {0x4C, 0x5C}), HIFFL_ERR_CORRUPT},
        {"gif code size 12", G, gif_file(2, 2, 12, {0x4C, 0x5C}), HIFFL_ERR_CORRUPT},
        {"gif first code not a colour", G, gif_file(2, 2, 2, {0x34, 0x00}), HIFFL_ERR_CORRUPT}, // 4, 6
        {"gif code past the table", G, gif_file(2, 2, 2, {0xCC, 0x01}), HIFFL_ERR_CORRUPT},     // 4, 1, 7
        {"gif ends early", G, gif_file(2, 2, 2, {0x4C, 0x0A}), HIFFL_ERR_CORRUPT},              // 4, 1, 1, 5
        {"gif no data", G, gif_file(2, 2, 2, {}), HIFFL_ERR_CORRUPT},
        {"tga header cut", T, cut(tga, 10), HIFFL_ERR_TRUNCATED},
        {"tga pixels cut", T, cut(tga, tga.size() / 2), HIFFL_ERR_TRUNCATED},
        {"tga rle cut", T, cut(tgarle, tgarle.size() / 2), HIFFL_ERR_TRUNCATED},
        {"tga type 0", T, tga_file(0, 1, 1, 24, {1, 2, 3}), HIFFL_ERR_CORRUPT},
        {"tga type 4", T, tga_file(4, 1, 1, 24, {1, 2, 3}), HIFFL_ERR_CORRUPT},
        {"tga depth 7", T, tga_file(2, 1, 1, 7, {1, 2, 3}), HIFFL_ERR_CORRUPT},
        {"tga mapped without a map", T, tga_file(1, 1, 1, 8, {0}), HIFFL_ERR_CORRUPT},
        {"tga map past 256", T, tga_file(1, 1, 1, 8, {0}, 200, 100), HIFFL_ERR_UNSUPPORTED},
        {"tga map cut", T, cut(tga_file(1, 1, 1, 8, {0}, 200), 100), HIFFL_ERR_TRUNCATED},
        {"tga rle packet past the image", T, tga_file(10, 2, 1, 24, {0x85, 1, 2, 3}), HIFFL_ERR_CORRUPT},
        {"tga width 0", T, tga_file(2, 0, 1, 24, {}), HIFFL_ERR_CORRUPT},
        {"tga 65535 x 65535", T, tga_file(2, 65535, 65535, 32, line4), HIFFL_ERR_TOO_LARGE},
        {"tif cut to the header", HIFFL_MODULE_TIF, cut(tif, 8), 0},
        {"tif short", HIFFL_MODULE_TIF, cut(tif, 5), HIFFL_ERR_TRUNCATED},
        {"tif strips past the end", HIFFL_MODULE_TIF, cut(tif, tif.size() / 2), 0},
        {"tif directory garbage", HIFFL_MODULE_TIF, with(tif, 4, {0xF0, 0xFF, 0xFF, 0x0F}), 0},
        {"tif as bmp", B, tif, HIFFL_ERR_CORRUPT},
        {"tif with jpeg inside", HIFFL_MODULE_TIF, vlstest::read_file(fixture("tifjpeg.tif")), HIFFL_ERR_UNSUPPORTED},
        {"jpg cut", HIFFL_MODULE_JPG, cut(jpg, jpg.size() / 2), HIFFL_ERR_TRUNCATED},
        {"jpg without its end", HIFFL_MODULE_JPG, cut(jpg, jpg.size() - 2), HIFFL_ERR_TRUNCATED},
        {"jpg garbage after the start", HIFFL_MODULE_JPG, {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5, 6}, 0},
        {"jpg tiny", HIFFL_MODULE_JPG, {0xFF, 0xD8}, HIFFL_ERR_TRUNCATED},
        {"jpg taller than its data", HIFFL_MODULE_JPG, vlstest::read_file(fixture("jpgtall.jpg")), HIFFL_ERR_CORRUPT},
        {"jpg data cut before its end", HIFFL_MODULE_JPG, vlstest::read_file(fixture("jpghalf.jpg")), HIFFL_ERR_CORRUPT},
        {"tif palette cut in its colour map", HIFFL_MODULE_TIF, vlstest::read_file(fixture("tifpalcut.tif")),
         HIFFL_ERR_CORRUPT},
    };
}

TEST(BadFiles, AreRefusedWithClearCodes)
{
    for (const Bad& b : bad_files()) {
        SCOPED_TRACE(b.name);
        const LONG rc = open_bytes(b.file, b.module);
        // Where the exact code depends on which check comes first, the table has 0 and a negative
        // code of whatever kind will do.
        if (b.rc)
            EXPECT_EQ(rc, b.rc);
        else
            EXPECT_LT(rc, 0);
    }
}

// A JPEG whose frame is taller than its data gives the lines it holds and
// fails at the first one it lacks, in any line order; no filler lines.
TEST(BadFiles, DamagedJpegFailsAtTheFirstLineItCannotDecode)
{
    HIFFL_IMAGE rec{};
    rec.module = HIFFL_MODULE_JPG;
    ASSERT_EQ(HIFFL_Open(&rec, fixture("jpgtall.jpg").c_str(), HIFFL_OPEN_READ), HIFFL_OK);
    EXPECT_EQ(rec.height, 2000);
    Bytes line(4 * rec.width);
    LONG good = 0, rc = HIFFL_OK;
    // Counts the lines delivered before the first failure. The height in the condition keeps the
    // loop finite if no failure comes.
    while (good < rec.height && (rc = HIFFL_ReadLine(&rec, line.data(), 1)) == HIFFL_OK)
        ++good;
    EXPECT_EQ(rc, HIFFL_ERR_CORRUPT);
    EXPECT_GE(good, 16);
    EXPECT_LE(good, 24) << "the file holds 23 lines";
    // A failed read does not move the position, so this call asks for the same line and must get
    // the same answer.
    EXPECT_EQ(HIFFL_ReadLine(&rec, line.data(), 1), HIFFL_ERR_CORRUPT) << "and stays failed";
    EXPECT_EQ(HIFFL_Close(&rec), HIFFL_OK);

    rec = HIFFL_IMAGE{};
    rec.module = HIFFL_MODULE_JPG;
    ASSERT_EQ(HIFFL_Open(&rec, fixture("jpgtall.jpg").c_str(), HIFFL_OPEN_READ), HIFFL_OK);
    // The first index now means row 1999, far past the data, so the very first read must fail.
    rec.lineOrder = HIFFL_ORDER_BOTTOM_UP;
    EXPECT_EQ(HIFFL_ReadLine(&rec, line.data(), 1), HIFFL_ERR_CORRUPT) << "the last line";
    EXPECT_EQ(HIFFL_Close(&rec), HIFFL_OK);
}

// Every fixture cut short or with bytes changed: never a crash; a file that
// still opens gives a whole image of its stated size.
TEST(BadFiles, CutAndDamagedFixturesNeverCrash)
{
    vlstest::TempDir tmp;
    const std::string path = tmp.file("damaged.img");
    // A fixed start value makes the damage the same in each run, so a failure can be repeated. The
    // sequence runs on from file to file, which means that a new fixture changes the damage done
    // to those after it.
    uint32_t seed = 12345;
    // A linear congruential generator modulo 2^32. The low 8 bits are dropped because they repeat
    // after a short period in such a generator.
    auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const Bytes good = vlstest::read_file(fixture(f.file));
        // From an empty file up to nine tenths. Below that the loss must be noticed; at 0.9 either
        // result is accepted, and a file that still reads must have its full size.
        for (double part : {0.0, 0.05, 0.3, 0.6, 0.9}) {
            vlstest::write_file(path, cut(good, static_cast<size_t>(good.size() * part)));
            Image im;
            const LONG rc = read_image(path, f.module, im);
            if (part < 0.9) {
                EXPECT_LT(rc, 0) << part;
            }
            if (rc == HIFFL_OK) {
                EXPECT_EQ(im.lines.size(), im.stride() * im.height);
            }
        }
        for (int round = 0; round < 40; ++round) {
            Bytes bad = good;
            // One to four changed bytes, by round; a new value may happen to equal the old one.
            for (int k = 0; k < 1 + round % 4; ++k) {
                // header bytes are hit more often: that is where the sizes are
                const size_t at = round % 2 ? rnd() % std::min<size_t>(bad.size(), 64) : rnd() % bad.size();
                bad[at] = static_cast<BYTE>(rnd());
            }
            vlstest::write_file(path, bad);
            Image im;
            // A refusal is as good as a success here. What the test looks for is a crash, or an
            // image that is called good but lacks lines.
            if (read_image(path, f.module, im) == HIFFL_OK) {
                EXPECT_EQ(im.lines.size(), im.stride() * im.height);
            }
        }
    }
}

} // namespace
