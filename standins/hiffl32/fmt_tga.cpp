// Truevision Targa: colour-mapped, true-colour and grey images, plain or
// run-length coded, from either corner.
#include "hiffl_private.h"

#include <cstring>

namespace hiffl {
namespace {

// One stored pixel to red, green, blue.
void to_rgb(const BYTE* p, unsigned depth, BYTE* rgb)
{
    // The two bytes form a little-endian word with red in bits 10 to 14, green in 5 to 9 and blue
    // in 0 to 4; bit 15 is ignored.
    if (depth == 15 || depth == 16) {
        const unsigned v = p[0] | (p[1] << 8);
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Repeating the top three bits below the five stretches 0..31 over the full 0..255: 31
        // gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
        rgb[0] = static_cast<BYTE>(r << 3 | r >> 2);
        rgb[1] = static_cast<BYTE>(g << 3 | g >> 2);
        rgb[2] = static_cast<BYTE>(b << 3 | b >> 2);
    } else {
        // Stored blue first; the fourth byte of a 32-bit pixel is dropped.
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    }
}

} // namespace

LONG decode_tga(std::span<const BYTE> file, Raster& out)
{
    ByteReader in(file);
    auto head = in.take(18);
    if (head.empty())
        return HIFFL_ERR_TRUNCATED;
    auto u16 = [&](size_t at) { return static_cast<unsigned>(head[at] | (head[at + 1] << 8)); };
    const unsigned idLen = head[0], mapType = head[1], type = head[2];
    const unsigned mapFirst = u16(3), mapLen = u16(5), mapDepth = head[7];
    const unsigned w = u16(12), h = u16(14), depth = head[16], desc = head[17];
    const unsigned kind = type & 7;
    const bool rle = type & 8;
    // The mask 11 admits only bits 0, 1 and 3, so the types left are 1 to 3 and their run-length
    // forms 9 to 11; type 8 falls to kind == 0.
    if (mapType > 1 || (type & ~11u) || kind == 0 || (kind == 1 && mapType != 1) || w == 0 || h == 0)
        return HIFFL_ERR_CORRUPT;
    in.skip(idLen);
    std::span<const BYTE> map;
    unsigned mapBytes = 0;
    // A map is consumed whatever the image kind, because it lies between the identification field
    // and the pixels.
    if (mapType == 1) {
        if (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32)
            return HIFFL_ERR_CORRUPT;
        mapBytes = (mapDepth + 7) / 8;
        map = in.take(static_cast<uint64_t>(mapLen) * mapBytes);
        if (!in.ok())
            return HIFFL_ERR_TRUNCATED;
    }
    LONG fmt;
    if (kind == 1) {
        if (depth != 8)
            return HIFFL_ERR_UNSUPPORTED;
        // This bound keeps the palette writes below inside 256 entries: first 16 with length 240
        // just fits.
        if (mapFirst + mapLen > 256)
            return HIFFL_ERR_UNSUPPORTED;
        fmt = HIFFL_PIXEL_PALETTE;
    } else if (kind == 2) {
        if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return HIFFL_ERR_CORRUPT;
        fmt = HIFFL_PIXEL_RGB;
    } else {
        if (depth != 8)
            return HIFFL_ERR_UNSUPPORTED;
        fmt = HIFFL_PIXEL_GREY;
    }
    const unsigned pb = (depth + 7) / 8;
    // Computed in 64 bits, as 65535 x 65535 x 4 does not fit in 32.
    const uint64_t total64 = static_cast<uint64_t>(w) * h * pb;
    if (total64 > kMaxBytes)
        return HIFFL_ERR_TOO_LARGE;
    // Only plain data has a length known in advance; coded data is checked packet by packet.
    if (!rle && total64 > in.left())
        return HIFFL_ERR_TRUNCATED;
    if (LONG rc = out.allocate(w, h, fmt))
        return rc;
    if (fmt == HIFFL_PIXEL_PALETTE)
        for (unsigned i = 0; i < mapLen; ++i)
            to_rgb(&map[i * mapBytes], mapDepth, &out.palette[3 * (mapFirst + i)]);

    // The pixel stream, uncompressed, in the file's row order.
    const size_t total = static_cast<size_t>(total64);
    std::vector<BYTE> px;
    if (!rle) {
        auto s = in.take(total);
        if (s.empty())
            return HIFFL_ERR_TRUNCATED;
        px.assign(s.begin(), s.end());
    } else {
        px.resize(total);
        size_t n = 0;
        while (n < total) {
            const BYTE packet = in.u8();
            if (!in.ok())
                return HIFFL_ERR_TRUNCATED;
            // Packet 0x83 repeats one stored pixel four times, while 0x03 is followed by four
            // separate pixels.
            const size_t count = (packet & 0x7Fu) + 1;
            // A packet may run on into the next row, but not past the last pixel of the image.
            if (count * pb > total - n)
                return HIFFL_ERR_CORRUPT;
            auto s = in.take(packet & 0x80 ? pb : count * pb);
            if (s.empty())
                return HIFFL_ERR_TRUNCATED;
            for (size_t i = 0; i < count; ++i)
                std::memcpy(&px[n + i * pb], packet & 0x80 ? s.data() : s.data() + i * pb, pb);
            n += count * pb;
        }
    }

    const bool top = desc & 0x20, mirrored = desc & 0x10;
    out.order = top ? HIFFL_ORDER_TOP_DOWN : HIFFL_ORDER_BOTTOM_UP;
    for (unsigned fy = 0; fy < h; ++fy) {
        // Rows are placed top first whatever the file's order: in a bottom-up image of height 3,
        // file row 0 goes to row 2.
        BYTE* d = out.row(top ? fy : h - 1 - fy);
        const BYTE* src = &px[static_cast<size_t>(fy) * w * pb];
        for (unsigned x = 0; x < w; ++x) {
            const BYTE* p = src + static_cast<size_t>(mirrored ? w - 1 - x : x) * pb;
            if (fmt == HIFFL_PIXEL_RGB)
                to_rgb(p, depth, d + 3 * x);
            else
                d[x] = p[0];
        }
    }
    out.resAnswer = HIFFL_NO_ATTRIBUTE;
    settle_palette(out);
    return HIFFL_OK;
}

} // namespace hiffl
