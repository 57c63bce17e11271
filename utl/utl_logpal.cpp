// The 236-entry display palette: 108 fixed colours from "palette.plt", then
// 128 colours of the image shown.
#include <array>
#include <memory>
#include <new>
#include <vector>

#include "osu.h"
#include "utl_private.h"

namespace {

constexpr DWORD kFileHeader = 14;            // BITMAPFILEHEADER
constexpr DWORD kMaxPaletteFile = 64u << 20; // a palette file is a small bitmap

// Per-process library data, as the callers expect; not for two threads.
char g_paletteName[50];
OFSTRUCT g_paletteFile;

struct Entries {
    WORD version;
    WORD count;
    PALETTEENTRY entry[UIT_PALETTE_ENTRIES];
};
static_assert(sizeof(Entries) == UIT_PALETTE_BLOCK_SIZE);
static_assert(offsetof(Entries, count) == 2 && offsetof(Entries, entry) == 4);

template <class Lock, class Unlock, class Size>
class BlockView {
public:
    BlockView(HANDLE h, Lock lock, Unlock unlock, Size size) : h_(h), unlock_(unlock)
    {
        if (h && size(h) >= sizeof(Entries))
            p_ = static_cast<Entries*>(lock(h));
    }
    ~BlockView()
    {
        if (p_)
            unlock_(h_);
    }
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;
    Entries* get() const { return p_; }

private:
    HANDLE h_;
    Unlock unlock_;
    Entries* p_ = nullptr;
};

auto local_view(HLOCAL h)
{
    return BlockView(
        h, [](HANDLE x) { return LocalLock(x); }, [](HANDLE x) { LocalUnlock(x); },
        [](HANDLE x) { return LocalSize(x); });
}

auto global_view(HGLOBAL h)
{
    return BlockView(
        h, [](HANDLE x) { return GlobalLock(x); }, [](HANDLE x) { GlobalUnlock(x); },
        [](HANDLE x) { return GlobalSize(x); });
}

struct FileCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};

// The whole file, zero-filled beyond what was read; empty on failure.
std::vector<BYTE> read_palette_file()
{
    const HFILE f = OpenFile(UIT_PALETTE_FILE, &g_paletteFile, OF_READ | OF_SHARE_DENY_WRITE);
    if (f == HFILE_ERROR)
        return {};
    std::unique_ptr<void, FileCloser> file(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(f)));
    const DWORD size = GetFileSize(file.get(), nullptr);
    if (size == INVALID_FILE_SIZE || size > kMaxPaletteFile)
        return {};
    std::vector<BYTE> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return {};
    }
    DWORD got = 0;
    if (size && !ReadFile(file.get(), bytes.data(), size, &got, nullptr))
        return {};
    return bytes;
}

// `count` entries from colour-table entry `from` of the DIB into the palette
// from entry `to`; entries the table lacks are left black.
void fill(PALETTEENTRY* out, const void* dib, const UIT_DibLayout& l, DWORD from, DWORD to, DWORD count)
{
    for (DWORD i = 0; i < count; ++i) {
        PALETTEENTRY& e = out[to + i];
        e = PALETTEENTRY{};
        if (from + i < l.colors) {
            const UIT_Rgb c = UIT_DibColor(dib, l, from + i);
            e.peRed = c.red;
            e.peGreen = c.green;
            e.peBlue = c.blue;
        }
    }
}

} // namespace

VLS_EXPORT HPALETTE VLSAPI UIT_CreateInitialLogicalPalette(HLOCAL block, OSU_TEXT_HANDLE text)
{
    g_paletteName[0] = '\0';
    if (OSU_GetString(text, UIT_TEXT_PALETTE_NAME, sizeof g_paletteName, g_paletteName) != 0)
        g_paletteName[0] = '\0';

    const std::vector<BYTE> file = read_palette_file();
    if (file.size() <= kFileHeader)
        return nullptr;
    const BYTE* dib = file.data() + kFileHeader;
    // the colour table must be there; the pixel bits are not needed
    const DWORD headerSize = *reinterpret_cast<const DWORD*>(dib);
    if (headerSize != sizeof(BITMAPINFOHEADER) || file.size() < kFileHeader + headerSize)
        return nullptr;
    auto layout = UIT_DibLayoutOf(dib, SIZE_MAX, false);
    if (!layout || layout->colors == 0)
        return nullptr;
    // a short file holds only part of its colour table
    const DWORD present = static_cast<DWORD>((file.size() - kFileHeader - headerSize) / sizeof(RGBQUAD));
    layout->colors = std::min(layout->colors, present);

    auto view = local_view(block);
    Entries* pal = view.get();
    if (!pal)
        return nullptr;
    pal->version = UIT_PALETTE_VERSION;
    pal->count = UIT_PALETTE_ENTRIES;
    fill(pal->entry, dib, *layout, UIT_PALETTE_FILE_FIRST, 0, UIT_PALETTE_FIXED);
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(pal));
}

VLS_EXPORT HPALETTE VLSAPI UIT_CreatePalette(HDC dc, const BITMAPINFOHEADER* dib, DWORD pixelType, HGLOBAL block)
{
    switch (pixelType) {
    case IMM_PIXEL_BILEVEL:
    case IMM_PIXEL_GREY:
    case IMM_PIXEL_PALETTE:
    case IMM_PIXEL_TEXT:
        break;
    case IMM_PIXEL_RGB:
        if (GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) != 8)
            return nullptr;
        break;
    default:
        return nullptr;
    }
    if (!dib || IsBadReadPtr(dib, sizeof *dib) || dib->biSize != sizeof(BITMAPINFOHEADER))
        return nullptr;
    const auto layout = UIT_DibLayoutOf(dib, SIZE_MAX, false);
    if (!layout || layout->colors == 0 || IsBadReadPtr(dib, layout->headerSize + layout->tableBytes))
        return nullptr;

    auto view = global_view(block);
    Entries* pal = view.get();
    // the count written by the initial palette must fit the block
    if (!pal || pal->version != UIT_PALETTE_VERSION || pal->count == 0 || pal->count > UIT_PALETTE_ENTRIES)
        return nullptr;
    fill(pal->entry, dib, *layout, 0, UIT_PALETTE_FIXED, UIT_PALETTE_IMAGE_ENTRIES);
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(pal));
}
