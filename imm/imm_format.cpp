/* The file-format table: which file types can be written for which pixel
 * type, and the listing clients walk with IMM_GetFileFormat. */
#include "imm_private.h"

#include <array>
#include <cstring>

#include "hiffl.h"

namespace {

// flags: stores bi-level, grey, palette (and the fall-back), RGB; option at
// [10]; offered at [12]
constexpr IMM_FORMAT_ENTRY row(const char* ext, const char* module, bool bw, bool grey, bool pal, bool rgb,
                               BYTE option, bool offered)
{
    // The empty braces zero the flags that are not set below, so a pixel type without a column
    // counts as not stored.
    IMM_FORMAT_ENTRY e{ext, module, {}};
    e.flags[IMM_PIXEL_BILEVEL] = bw;
    e.flags[IMM_PIXEL_GREY] = grey;
    e.flags[IMM_PIXEL_PALETTE] = pal;
    e.flags[IMM_PIXEL_RGB] = rgb;
    e.flags[IMM_FORMAT_FLAG_OPTION] = option;
    e.flags[IMM_FORMAT_FLAG_OFFERED] = offered;
    return e;
}

// A row's index is its public number: clients hold it as their cursor and pass it to the functions
// below, so a row put in the middle shifts those after it. Row 0 means no format. Rows with four
// false flags are still found by extension but are not listed for writing.
constexpr std::array<IMM_FORMAT_ENTRY, IMM_FORMAT_ROWS> kFormats = {{
    row("", nullptr, false, false, false, false, 0, false),
    row("BMP", HIFFL_MODULE_BMP, true, true, true, true, 0, true),
    row("CUT", HIFFL_MODULE_CUT, false, false, false, false, 1, false),
    row("DIB", HIFFL_MODULE_BMP, false, false, false, false, 0, false),
    row("EPS", HIFFL_MODULE_EPS, false, false, false, false, 1, false),
    row("GIF", HIFFL_MODULE_GIF, false, false, false, false, 1, false),
    row("JPG", HIFFL_MODULE_JPG, false, true, false, true, 1, true),
    row("PCT", HIFFL_MODULE_PCT, false, false, false, false, 1, false),
    row("PCX", HIFFL_MODULE_PCX, true, true, true, true, 1, true),
    row("RAS", HIFFL_MODULE_RAS, false, false, false, false, 1, false),
    row("IM8", HIFFL_MODULE_RAS, false, false, false, false, 1, false),
    row("RLE", HIFFL_MODULE_BMP, false, false, false, false, 2, false),
    row("TGA", HIFFL_MODULE_TGA, false, false, false, false, 1, false),
    row("TIF", HIFFL_MODULE_TIF, true, true, true, true, 0, true),
    row("FLF", HIFFL_MODULE_FLT, false, false, false, false, 0, false),
}};

// Both lists name extensions, not row numbers, so they survive a reordering of the table. RLE is
// the one row on which they differ.
constexpr const char* kOwnWriter[] = {"BMP", "DIB"};
constexpr const char* kBottomUp[] = {"BMP", "RLE", "DIB"};

// Ignores case, so a path ending in .Jpg finds the JPG row.
bool same_text(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

template <size_t N>
bool row_listed(DWORD r, const char* const (&list)[N])
{
    const IMM_FORMAT_ENTRY* e = imm_format_entry(r);
    // Row 0 has an empty extension and belongs to no list. A row number past the table gives null
    // and is refused as well.
    if (!e || !*e->extension)
        return false;
    for (const char* ext : list)
        if (same_text(e->extension, ext))
            return true;
    return false;
}

// Does the row take the pixel type?  Without an image, IMM_PIXEL_ANY asks
// for every row offered for writing.
bool qualifies(const IMM_FORMAT_ENTRY& e, DWORD type, bool anyRow)
{
    if (anyRow)
        return e.flags[IMM_FORMAT_FLAG_OFFERED] == 1;
    // The bound comes first because flags also holds the option and offered marks, which a larger
    // type could otherwise hit.
    if (type <= IMM_PIXEL_RGB && e.flags[type] == 1)
        return true;
    // A palette row also takes grey and RGB images, even if it has no flag for them.
    return e.flags[IMM_PIXEL_PALETTE] == 1 && (type == IMM_PIXEL_GREY || type == IMM_PIXEL_RGB);
}

} // namespace

const IMM_FORMAT_ENTRY* imm_format_entry(DWORD r) { return r < kFormats.size() ? &kFormats[r] : nullptr; }

DWORD imm_format_row_of_path(const char* path)
{
    if (!path)
        return 0;
    // The last dot counts: scan.v2.tif gives tif and row 13. A dot in a folder name leaves text
    // with a path separator behind it, which matches no row.
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return 0;
    for (DWORD r = 1; r < kFormats.size(); ++r)
        if (same_text(dot + 1, kFormats[r].extension))
            return r;
    return 0;
}

// A row with a module stands as given. Row 0 has none, so the path decides, and the answer is
// again 0 if its extension is unknown.
DWORD imm_format_resolve(DWORD r, const char* path)
{
    if (r >= kFormats.size())
        return 0;
    return kFormats[r].module ? r : imm_format_row_of_path(path);
}

bool imm_format_own_writer(DWORD r) { return row_listed(r, kOwnWriter); }
bool imm_format_bottom_up(DWORD r) { return row_listed(r, kBottomUp); }

// The result is 0 in every case, so the end of the list shows only in the cursor. Start with 0 and
// pass the cursor back unchanged: a grey image gets rows 1, 6, 8 and 13, then 0. The buffer needs
// room for three letters and the terminator, and is not written at the end.
OSU_ERROR_WORD VLSAPI IMM_GetFileFormat(IMM_IMAGE* image, DWORD pixelType, WORD* cursor, char* extension)
{
    if (!cursor || !extension)
        return 0;
    DWORD type = pixelType;
    // With an image the pixelType argument is ignored, and an owner with text makes the image
    // count as bi-level.
    if (image)
        type = image->owner && image->owner->text ? DWORD(IMM_PIXEL_BILEVEL) : image->pixelType;
    else if (type == IMM_PIXEL_TEXT)
        type = IMM_PIXEL_BILEVEL;
    const bool anyRow = !image && type == IMM_PIXEL_ANY;
    for (DWORD r = DWORD(*cursor) + 1; r < kFormats.size(); ++r) {
        if (qualifies(kFormats[r], type, anyRow)) {
            *cursor = static_cast<WORD>(r);
            lstrcpyA(extension, kFormats[r].extension);
            return 0;
        }
    }
    *cursor = 0;
    return 0;
}
