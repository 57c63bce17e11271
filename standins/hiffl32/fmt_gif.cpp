// GIF 87a and 89a: the first image of the file, through its LZW code stream;
// interlaced images keep their four-pass line order.
#include "hiffl_private.h"

#include <cstring>

namespace hiffl {
namespace {

// The data sub-blocks of an image, joined; false when the file ends first.
bool gather_blocks(ByteReader& in, std::vector<BYTE>& data)
{
    // Each sub-block is a length byte followed by that many data bytes, and a zero length closes
    // the chain. Bytes read before a failure stay in data, which lets decode_gif still try a
    // stream whose closing zero is absent.
    for (;;) {
        const BYTE n = in.u8();
        if (!in.ok())
            return false;
        if (n == 0)
            return true;
        auto part = in.take(n);
        if (part.empty())
            return false;
        data.insert(data.end(), part.begin(), part.end());
    }
}

// Decodes codes into out; answers the count of pixels made, or -1 for a
// code that the stream cannot hold.
int64_t lzw_decode(const std::vector<BYTE>& data, unsigned minSize, std::span<BYTE> out)
{
    constexpr unsigned kCodes = 4096;
    std::vector<uint16_t> prefix(kCodes);
    // A string is stored backwards as a chain: suffix holds its last byte, prefix the code of the
    // rest, and first its opening byte, so that the opening byte is known without walking the
    // chain. The stack turns the bytes round again.
    std::vector<BYTE> suffix(kCodes), first(kCodes), stack(kCodes + 1);
    const unsigned clear = 1u << minSize, eoi = clear + 1;
    for (unsigned i = 0; i < clear; ++i)
        suffix[i] = first[i] = static_cast<BYTE>(i);
    // The codes clear and clear + 1 are reserved, so new strings start at clear + 2. With minSize
    // 2 that means clear 4, end 5, first new string 6, and codes 3 bits wide.
    unsigned size = minSize + 1, next = clear + 2;
    int prev = -1;
    size_t made = 0;
    uint64_t bitPos = 0;
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    // Stops when the image is full or when fewer bits remain than one code needs; surplus data is
    // ignored and a shortfall shows in the returned count.
    while (made < out.size() && bitPos + size <= bits) {
        unsigned code = 0;
        // Codes are packed from the lowest bit of each byte upwards and may straddle two or three
        // bytes.
        for (unsigned b = 0; b < size; ++b, ++bitPos)
            code |= ((data[static_cast<size_t>(bitPos / 8)] >> (bitPos % 8)) & 1u) << b;
        if (code == clear) {
            size = minSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == eoi)
            break;
        // The first code after a clear has no predecessor to extend, so it must be a plain pixel
        // value and adds no table entry.
        if (prev < 0) {
            if (code >= clear)
                return -1;
            out[made++] = static_cast<BYTE>(code);
            prev = static_cast<int>(code);
            continue;
        }
        if (code > next || (code == next && next >= kCodes))
            return -1;
        // Unwind the string of the code (or of prev plus its first byte).
        unsigned sp = 0, c = code;
        // The code names the entry about to be made, which is prev's string plus its own first
        // byte. That byte goes on the stack first because it comes out last.
        if (code == next) {
            stack[sp++] = first[prev];
            c = static_cast<unsigned>(prev);
        }
        while (c >= clear) {
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        stack[sp++] = static_cast<BYTE>(c);
        if (next < kCodes) {
            prefix[next] = static_cast<uint16_t>(prev);
            suffix[next] = static_cast<BYTE>(c);
            first[next] = first[prev];
            ++next;
            // The width grows as soon as the next free code no longer fits. With minSize 2, adding
            // entry 7 makes next 8, so the following code has 4 bits. At 12 bits the width stays,
            // and a full table is used unchanged until a clear.
            if (next == (1u << size) && size < 12)
                ++size;
        }
        while (sp && made < out.size())
            out[made++] = stack[--sp];
        prev = static_cast<int>(code);
    }
    return static_cast<int64_t>(made);
}

} // namespace

LONG decode_gif(std::span<const BYTE> file, Raster& out)
{
    ByteReader in(file);
    auto sig = in.take(6);
    if (sig.empty())
        return HIFFL_ERR_TRUNCATED;
    if (std::memcmp(sig.data(), "GIF87a", 6) != 0 && std::memcmp(sig.data(), "GIF89a", 6) != 0)
        return HIFFL_ERR_CORRUPT;
    in.skip(4);
    const BYTE screen = in.u8();
    in.skip(2);
    Palette global{};
    bool hasGlobal = false;
    if (screen & 0x80) {
        // The low three bits give the table's size: 0 means 2 colours in 6 bytes, 7 means 256
        // colours in 768 bytes.
        auto t = in.take(3ull << ((screen & 7) + 1));
        if (t.empty())
            return HIFFL_ERR_TRUNCATED;
        std::memcpy(global.data(), t.data(), t.size());
        hasGlobal = true;
    }
    std::vector<BYTE> scratch;
    for (;;) {
        const BYTE tag = in.u8();
        if (!in.ok())
            return HIFFL_ERR_TRUNCATED;
        if (tag == 0x3B)
            return HIFFL_ERR_CORRUPT; // no image at all
        // Extensions are stepped over whole: the label byte is dropped and the sub-blocks are
        // gathered just to get past them.
        if (tag == 0x21) {
            in.u8();
            scratch.clear();
            if (!gather_blocks(in, scratch))
                return HIFFL_ERR_TRUNCATED;
            continue;
        }
        if (tag != 0x2C)
            return HIFFL_ERR_CORRUPT;
        break;
    }
    in.skip(4);
    const unsigned w = in.u16le(), h = in.u16le();
    const BYTE packed = in.u8();
    if (!in.ok())
        return HIFFL_ERR_TRUNCATED;
    if (w == 0 || h == 0)
        return HIFFL_ERR_CORRUPT;
    if (LONG rc = out.allocate(w, h, HIFFL_PIXEL_PALETTE))
        return rc;
    if (packed & 0x80) {
        auto t = in.take(3ull << ((packed & 7) + 1));
        if (t.empty())
            return HIFFL_ERR_TRUNCATED;
        std::memcpy(out.palette.data(), t.data(), t.size());
    } else if (hasGlobal) {
        out.palette = global;
    } else {
        for (int i = 0; i < 256; ++i)
            std::memset(&out.palette[3 * i], i, 3);
    }
    const unsigned minSize = in.u8();
    if (!in.ok())
        return HIFFL_ERR_TRUNCATED;
    if (minSize < 1 || minSize > 11)
        return HIFFL_ERR_CORRUPT;
    std::vector<BYTE> data;
    // A missing end of data is not an error yet; it decides which error is reported if pixels turn
    // out to be lacking.
    const bool whole = gather_blocks(in, data);

    // Decoded in the file's order; interlaced passes are put in place.
    std::vector<BYTE> stream(static_cast<size_t>(w) * h);
    const int64_t made = lzw_decode(data, minSize, stream);
    if (made < 0)
        return HIFFL_ERR_CORRUPT;
    if (static_cast<uint64_t>(made) < stream.size())
        return whole ? HIFFL_ERR_CORRUPT : HIFFL_ERR_TRUNCATED;
    const bool interlaced = packed & 0x40;
    out.order = interlaced ? HIFFL_ORDER_INTERLACED : HIFFL_ORDER_TOP_DOWN;
    // The four passes cover each row once. With h = 10 they take rows 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9, while line counts on through the decoded stream.
    static constexpr unsigned kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    size_t line = 0;
    for (unsigned pass = 0; pass < (interlaced ? 4u : 1u); ++pass)
        for (unsigned y = interlaced ? kStart[pass] : 0; y < h; y += interlaced ? kStep[pass] : 1)
            std::memcpy(out.row(y), &stream[line++ * w], w);
    out.resAnswer = HIFFL_NO_ATTRIBUTE;
    settle_palette(out);
    return HIFFL_OK;
}

} // namespace hiffl
