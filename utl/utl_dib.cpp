// Packed DIBs: where the colour table and the bits lie, and device bitmaps
// made from bitmap resources.
#include "utl_private.h"

namespace {

// Bitmaps in memory are measured before anything reads their colours or pixels. A resource is
// located and passed on with its size, the layout function checks the header and works out where
// table and bits lie, and the bitmap is then created on a screen device context with the wanted
// palette realised. The colour reader relies on the same layout to find its entries. Small guard
// classes give back the screen context and the memory lock on every way out.
constexpr DWORD kCoreHeader = sizeof(BITMAPCOREHEADER);
constexpr DWORD kInfoHeader = sizeof(BITMAPINFOHEADER);
static_assert(kCoreHeader == 12 && kInfoHeader == 40);

// Other bit counts, 16 and 32 among them, also give 0; for an information header the table size
// then comes from biClrUsed alone.
DWORD colors_for_bits(DWORD bits)
{
    switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0; // 24-bit images have no colour table
    }
}

class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc()
    {
        if (dc_)
            ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// A null handle or a failed lock gives a null pointer and size 0. Copying is barred because a
// second destructor would unlock the block once too often.
class GlobalView {
public:
    explicit GlobalView(HGLOBAL h) : h_(h), p_(h ? GlobalLock(h) : nullptr) {}
    ~GlobalView()
    {
        if (p_)
            GlobalUnlock(h_);
    }
    GlobalView(const GlobalView&) = delete;
    GlobalView& operator=(const GlobalView&) = delete;
    void* get() const { return p_; }
    // GlobalSize may report more than was asked for at allocation, so this is an upper bound on
    // the DIB's length.
    std::size_t size() const { return p_ ? GlobalSize(h_) : 0; }

private:
    HGLOBAL h_;
    void* p_;
};

} // namespace

std::optional<UIT_DibLayout> UIT_DibLayoutOf(const void* dib, std::size_t size, bool withBits)
{
    // Twelve bytes are the smallest header, so the size field and a whole core header can be read
    // after this check.
    if (!dib || size < kCoreHeader)
        return std::nullopt;
    UIT_DibLayout l{};
    l.headerSize = *static_cast<const DWORD*>(dib);
    std::uint64_t width = 0, height = 0, bits = 0;
    DWORD compression = BI_RGB;
    if (l.headerSize == kCoreHeader) {
        const auto* h = static_cast<const BITMAPCOREHEADER*>(dib);
        l.core = true;
        l.colors = colors_for_bits(h->bcBitCount);
        l.tableBytes = l.colors * sizeof(RGBTRIPLE);
        width = h->bcWidth;
        height = h->bcHeight;
        bits = h->bcBitCount;
    } else if (l.headerSize >= kInfoHeader && l.headerSize <= 0x1000) {
        if (size < l.headerSize)
            return std::nullopt;
        const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
        // a colours-used field beyond what the bit count can address is
        // a corrupt header, not a larger table
        const DWORD byBits = colors_for_bits(h->biBitCount);
        if (h->biClrUsed > 256 || (byBits && h->biClrUsed > byBits))
            return std::nullopt;
        // Zero in the field means a full table: a 4-bit image then has 16 entries, or 64 bytes.
        l.colors = h->biClrUsed ? h->biClrUsed : byBits;
        l.tableBytes = l.colors * sizeof(RGBQUAD);
        // The value is widened before the sign is turned, because the lowest 32-bit number has no
        // positive counterpart in 32 bits. A negative height marks a top-down image and counts by
        // its magnitude.
        width = static_cast<std::uint64_t>(h->biWidth < 0 ? -std::int64_t{h->biWidth} : h->biWidth);
        height = static_cast<std::uint64_t>(h->biHeight < 0 ? -std::int64_t{h->biHeight} : h->biHeight);
        bits = h->biBitCount;
        compression = h->biCompression;
    } else {
        return std::nullopt;
    }
    // the three masks of a bit-field image lie before its bits
    const DWORD masks = (!l.core && l.headerSize == kInfoHeader && compression == BI_BITFIELDS) ? 12 : 0;
    // An 8-bit image with a 40-byte header and a full table has its bits at 40 + 1024 = 1064; a
    // bit-field image without a table has them at 40 + 12 = 52.
    const std::uint64_t offset = std::uint64_t{l.headerSize} + l.tableBytes + masks;
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, rounded up to 8 double
    // words, or 32 bytes a row.
    std::uint64_t bitsBytes = (width * bits + 31) / 32 * 4 * height;
    if (compression != BI_RGB && compression != BI_BITFIELDS)
        bitsBytes = 0; // compressed: the header's image size is all we know
    // The second limit holds even when the size is unknown or the bits are not asked for, so both
    // values fit a DWORD below.
    if (offset + (withBits ? bitsBytes : 0) > size || offset + bitsBytes > 0x7FFFFFFF)
        return std::nullopt;
    l.bitsOffset = static_cast<DWORD>(offset);
    l.bitsBytes = static_cast<DWORD>(bitsBytes);
    return l;
}

// The index is not checked here; the caller must keep it below layout.colors. Entry 2 after a
// 40-byte header starts at byte 48.
UIT_Rgb UIT_DibColor(const void* dib, const UIT_DibLayout& layout, DWORD i)
{
    // entries are blue, green, red (and a reserved byte after an
    // information header)
    const BYTE* e = static_cast<const BYTE*>(dib) + layout.headerSize + i * (layout.core ? 3 : 4);
    return {e[2], e[1], e[0]};
}

HBITMAP UIT_DibToBitmap(HGLOBAL handle, const void* dib, HPALETTE palette, std::size_t size)
{
    // A handle takes precedence over the pointer and its block's size replaces the argument. The
    // view lives to the end of the function because dib points into the locked block.
    std::optional<GlobalView> view;
    if (handle || !dib) {
        view.emplace(handle);
        dib = view->get();
        if (!dib)
            return nullptr;
        size = view->size();
    }
    const auto layout = UIT_DibLayoutOf(dib, size);
    if (!layout)
        return nullptr;
    ScreenDc screen;
    if (!screen.get())
        return nullptr;
    // The palette must be realised before CreateDIBitmap, which matches the image's colours
    // against the one in the context. With no palette given, the context keeps its own.
    HPALETTE previous = palette ? SelectPalette(screen.get(), palette, FALSE) : nullptr;
    RealizePalette(screen.get());
    const auto* header = static_cast<const BITMAPINFOHEADER*>(dib);
    HBITMAP bitmap = CreateDIBitmap(screen.get(), header, CBM_INIT,
                                    static_cast<const BYTE*>(dib) + layout->bitsOffset,
                                    reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS);
    // The caller's palette is taken out again before the screen context is released.
    if (previous)
        SelectPalette(screen.get(), previous, FALSE);
    return bitmap;
}

VLS_EXPORT HBITMAP VLSAPI UIT_LoadBitmap(HINSTANCE module, WORD resourceId, HPALETTE palette)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (!found)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    const void* dib = loaded ? LockResource(loaded) : nullptr;
    if (!dib)
        return nullptr;
    // A bitmap resource is stored without the file header, so its data already is a packed DIB.
    return UIT_DibToBitmap(nullptr, dib, palette, SizeofResource(module, found));
}
