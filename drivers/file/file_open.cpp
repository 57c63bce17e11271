/* SSD_OPEN: the path from the open block, the file opened once through the
 * filter library to learn its size, kind and resolution, and the
 * capabilities built from them.  The file is closed again until a scan. */
#include <cstring>
#include <iterator>

#include "file_driver.h"

namespace filedrv {

namespace {

/* Rows of the open block's format byte.  Row 0 has no module: the format
 * is then recognised from the file's content. */
struct FormatRow {
    const char* extension;
    const char* module;
};

// The caller's format byte is the index, so the order of the rows is part of the interface: 8
// picks PCX and 13 TIF. Rows may share a module, as 1, 3 and 11 do.
constexpr FormatRow kFormats[] = {
    {"", nullptr},
    {"BMP", HIFFL_MODULE_BMP},
    {"CUT", HIFFL_MODULE_CUT},
    {"DIB", HIFFL_MODULE_BMP},
    {"EPS", HIFFL_MODULE_EPS},
    {"GIF", HIFFL_MODULE_GIF},
    {"JPG", HIFFL_MODULE_JPG},
    {"PCT", HIFFL_MODULE_PCT},
    {"PCX", HIFFL_MODULE_PCX},
    {"RAS", HIFFL_MODULE_RAS},
    {"IM8", HIFFL_MODULE_RAS},
    {"RLE", HIFFL_MODULE_BMP},
    {"TGA", HIFFL_MODULE_TGA},
    {"TIF", HIFFL_MODULE_TIF},
};
// A row added or lost would change which format bytes are accepted, so the count is pinned at
// compile time.
static_assert(std::size(kFormats) == 14);

// A stored resolution is clamped to these two bounds; the default stands in when the file has
// none.
constexpr WORD kMinResolution = 25;
constexpr WORD kMaxResolution = 8000;
constexpr WORD kDefaultResolution = 72;

/* Line buffers of 4 x width bytes and 3 x width byte lines stay far from
 * the 32-bit limits. */
constexpr LONG kMaxWidth = 1 << 24;

/* Grey depths that the line conversion knows. */
bool grey_depth_known(LONG bits) { return bits == 8 || bits == 12 || bits == 32; }

// A null pointer, an unreadable one and an empty string all count as missing.
enum class PathCheck { ok, missing, too_long };

/* Copies the caller's NUL-terminated path, probing each page before it is
 * read.  A path that does not fit the field is refused whole: cut short it
 * could name another file. */
PathCheck copy_path(const char* src, char (&out)[kPathField])
{
    // The field is cleared first and again on failure, so a refused path leaves neither the
    // previous name nor a part of the new one.
    std::memset(out, 0, sizeof out);
    if (!src)
        return PathCheck::missing;
    constexpr UINT_PTR kPage = 4096;
    for (DWORD i = 0; i < kPathField; ++i) {
        const char* p = src + i;
        // One probe covers the rest of a page. For a path that starts 16 bytes before a page
        // boundary the probes fall at i = 0 and i = 16, each before the byte is read.
        if ((i == 0 || (reinterpret_cast<UINT_PTR>(p) & (kPage - 1)) == 0) && OSU_IsBadPtr(p, 1, OSU_PROBE_READ)) {
            std::memset(out, 0, sizeof out);
            return PathCheck::missing;
        }
        out[i] = *p;
        if (*p == '\0')
            return i == 0 ? PathCheck::missing : PathCheck::ok;
    }
    // The loop ran through the whole field without meeting a NUL, so there is no room for the
    // terminator.
    std::memset(out, 0, sizeof out);
    return PathCheck::too_long;
}

/* The file is closed when open_source returns, whatever it answers. */
class OpenFile {
public:
    explicit OpenFile(Context& c) : c_(c) {}
    ~OpenFile() { close_file(c_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

private:
    Context& c_;
};

// The checks run from cheap to costly and each has its own error: the name, the access, the format
// row, the library's open, then the values the library reported. A failure after the library's
// open leaves the file open for the caller's guard to close.
OSU_ERROR_WORD open_file(Context& c, BYTE row)
{
    const DWORD attributes = GetFileAttributesA(c.path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return err(FID_FILE_OPEN, SSD_ERR_FILE_MISSING);
    // A trial open tells a file that exists but cannot be read from one the library rejects. The
    // handle is closed before the library opens the path itself.
    HANDLE h = CreateFileA(c.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return err(FID_FILE_OPEN, SSD_ERR_FILE_ACCESS);
    CloseHandle(h);

    // The row comes straight from the caller, so it is checked before it indexes the table.
    if (row >= std::size(kFormats))
        return err(FID_FILE_OPEN, SSD_ERR_FILE_FORMAT, FORMAT_NO_ROW);
    const char* module = kFormats[row].module;
    if (!module)
        module = HIFFL_DetectFormat(c.path, HIFFL_DETECT_CONTENT);
    if (!module)
        return err(FID_FILE_OPEN, SSD_ERR_FILE_FORMAT, FORMAT_NOT_RECOGNISED);

    // The library fills a local record, and the context's record is replaced only after a
    // successful open.
    HIFFL_IMAGE image{};
    image.module = module;
    if (HIFFL_Open(&image, c.path, HIFFL_OPEN_READ) != HIFFL_OK)
        return err(FID_FILE_OPEN, SSD_ERR_FILE_OPEN, OPEN_FAILED);
    c.image = image;
    // Set before the checks below, so that close_file also releases a file they refuse.
    c.fileOpen = 1;
    // At the largest width, 16,777,216 pixels, a line buffer of 4 bytes a pixel takes 67,108,864
    // bytes. Zero and negative sizes are refused because later code converts them to unsigned.
    if (image.width <= 0 || image.width > kMaxWidth || image.height <= 0)
        return err(FID_FILE_OPEN, SSD_ERR_FILE_OPEN, OPEN_FAILED);
    if (image.pixelFormat < PIXEL_BW || image.pixelFormat > PIXEL_LAST)
        return err(FID_FILE_OPEN, SSD_ERR_FILE_FORMAT, FORMAT_BAD_PIXELS);
    // For another depth the grey conversion would write nothing into the delivered line.
    if (image.pixelFormat == PIXEL_GREY && !grey_depth_known(image.bitsPerSample))
        return err(FID_FILE_OPEN, SSD_ERR_FILE_FORMAT, FORMAT_BAD_DEPTH);
    return 0;
}

// An absent resolution is an ordinary case and gives 72, while other failures are errors. A stored
// 10 becomes 25 and 9600 becomes 8000.
OSU_ERROR_WORD read_resolution(Context& c, WORD* out)
{
    WORD value = 0;
    const LONG rc = HIFFL_Attribute(&c.image, HIFFL_ATTR_RESOLUTION, 1, 0, &value);
    if (rc == HIFFL_NO_ATTRIBUTE || rc == HIFFL_NOT_STORED) {
        *out = kDefaultResolution;
        return 0;
    }
    if (rc != HIFFL_OK)
        return err(FID_ATTRIBUTES, SSD_ERR_FILE_RESOLUTION);
    *out = value < kMinResolution ? kMinResolution : value > kMaxResolution ? kMaxResolution : value;
    return 0;
}

OSU_ERROR_WORD output_kind(Context& c, DWORD* kind, WORD* passes)
{
    *passes = 1;
    switch (c.image.pixelFormat) {
    case PIXEL_BW:
        *kind = OUT_BW;
        return 0;
    case PIXEL_GREY:
        *kind = OUT_GREY;
        return 0;
    case PIXEL_PALETTE: {
        BYTE palette[kPaletteBytes];
        if (HIFFL_Attribute(&c.image, HIFFL_ATTR_PALETTE, 0, 0, palette) != HIFFL_OK)
            return err(FID_ATTRIBUTES, SSD_ERR_FILE_PALETTE);
        *kind = OUT_GREY;
        // One entry with unequal bytes is enough for colour, whether or not a pixel uses it; the
        // pixels are not read here.
        for (DWORD i = 0; i < kPaletteBytes; i += 3)
            if (palette[i] != palette[i + 1] || palette[i] != palette[i + 2])
                *kind = OUT_COLOUR;
        return 0;
    }
    case PIXEL_PLANES_A:
    // Plane files are read three times per band, one pass for each byte of the output triple, and
    // are delivered as colour.
    case PIXEL_PLANES_B:
        *passes = 3;
        [[fallthrough]];
    default:
        *kind = OUT_COLOUR;
        return 0;
    }
}

void build_caps(Context& c)
{
    SSD_CAPS& caps = c.caps;
    // The whole block is reset, so bits from an earlier open cannot remain beside the new kind.
    caps = SSD_CAPS{};
    caps.capsVersion = 1;
    caps.capsRevision = 1;
    caps.firmwareMajor = 1;
    caps.firmwareMinor = 1;
    caps.opticalXResolution = caps.opticalYResolution = c.resolution;
    caps.flags = SSD_CAPS_BIT7;
    switch (c.outputKind) {
    case OUT_BW:
        caps.flags |= SSD_CAPS_BW;
        break;
    case OUT_GREY:
        caps.flags |= SSD_CAPS_GREY;
        // The mask has one bit per depth index. The tests expect 4 here, so 8 bits has index 2;
        // the colour mask 0x40 puts 24 bits at index 6.
        caps.greyDepths = 1u << ssd_depth_index(8);
        break;
    default:
        caps.flags |= SSD_CAPS_COLOUR;
        caps.colourDepths = 1u << ssd_depth_index(24);
        break;
    }
}

} // namespace

void close_file(Context& c)
{
    // The flag makes a second call harmless, so callers need not know whether a file is open.
    if (c.fileOpen) {
        HIFFL_Close(&c.image);
        c.fileOpen = 0;
    }
}

OSU_ERROR_WORD open_source(Context& c, SSD_OPEN_BLOCK* block)
{
    // The context and its path field are probed before copy_path writes into them.
    if (OSU_IsBadPtr(&c, 4, OSU_PROBE_WRITE))
        return err(FID_ATTRIBUTES, SSD_ERR_BAD_BLOCK);
    if (OSU_IsBadPtr(c.path, sizeof c.path, OSU_PROBE_WRITE))
        return err(FID_ATTRIBUTES, SSD_ERR_FILE_MISSING, MISSING_NO_PATH);
    if (OSU_IsBadPtr(block, sizeof *block, OSU_PROBE_BOTH))
        return err(FID_ATTRIBUTES, SSD_ERR_BAD_BLOCK);
    // The block carries the path's address as an integer, widened here to pointer size.
    const char* path = reinterpret_cast<const char*>(static_cast<UINT_PTR>(block->callerValue));
    switch (copy_path(path, c.path)) {
    case PathCheck::missing:
        return err(FID_ATTRIBUTES, SSD_ERR_FILE_MISSING, MISSING_NO_PATH);
    case PathCheck::too_long:
        return err(FID_ATTRIBUTES, SSD_ERR_FILE_MISSING, MISSING_PATH_TOO_LONG);
    case PathCheck::ok:
        break;
    }

    // The guard must exist before open_file runs, because that function can fail with the file
    // already open.
    OpenFile file(c);
    if (OSU_ERROR_WORD w = open_file(c, block->callerByte))
        return w;
    block->versionMajor = 1;
    block->versionMinor = 1;

    WORD resolution = 0;
    if (OSU_ERROR_WORD w = read_resolution(c, &resolution))
        return w;
    DWORD kind = OUT_COLOUR;
    WORD passes = 1;
    if (OSU_ERROR_WORD w = output_kind(c, &kind, &passes))
        return w;
    // These are stored only after both queries succeeded. build_caps reads the resolution and the
    // kind from the context, so it comes after them.
    c.resolution = resolution;
    c.outputKind = kind;
    c.passes = passes;
    build_caps(c);
    return 0;
}

} // namespace filedrv
