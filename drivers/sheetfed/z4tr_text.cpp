/* Error words turned into the drivers' common texts, the driver's own
 * texts, and the paper sizes of its message file. */
#include <cstdlib>
#include <cstring>

#include "z4tr.h"

namespace z4tr {

namespace {

// Turns numbers into texts from two sources. Error words are split into function id and code,
// mapped to a string number by a range table and read from common texts opened for that call
// alone; the driver's own strings and paper entries come from the handle in g. Paper indexes start
// at 1 for entry 111, and the index just past the listed papers means the custom size held in the
// settings. The paper count is kept in g after the first successful count.
constexpr DWORD kFirstPaper = 111, kLastPaper = 121, kCustomName = 122, kOtherText = 54;
constexpr int kDefaultPaper = 6;

// Both ends belong to the range, and text is the string number of the first code. Device code
// 0x1004 is the fourth of its range, so it gives 142 + 3 = 145.
struct Range {
    DWORD first, last, text;
};

constexpr Range kDeviceTexts[] = {
    {1, 11, 131}, {0x1001, 0x100E, 142}, {0x1010, 0x101E, 156}, {0x10FF, 0x10FF, 171}};
constexpr Range kDriverTexts[] = {{1, 4, 46}, {5, 5, 129}, {6, 9, 51}, {10, 65, 57}, {66, 66, 54}, {67, 67, 128}};

template <size_t N>
constexpr DWORD text_for(const Range (&table)[N], DWORD code)
{
    for (const Range& r : table)
        if (code >= r.first && code <= r.last)
            return r.text + (code - r.first);
    return kOtherText;
}

// 0x100F lies in the gap between two ranges and must fall back to the general text.
static_assert(text_for(kDeviceTexts, 0x100F) == kOtherText);
static_assert(text_for(kDeviceTexts, 0x1004) == 145);
static_assert(text_for(kDriverTexts, 46) == 93);

} // namespace

OSU_ERROR_WORD error_text(SSD_ERROR_TEXT_BLOCK* b)
{
    const DWORD code = OSU_GetErrorCode(b->error);
    const DWORD fid = OSU_GetFunctionID(b->error);
    // The same code has another text depending on its origin: 5 gives 135 for the device but 129
    // for the driver.
    const DWORD number = fid == SSD_FID_DEVICE ? text_for(kDeviceTexts, code) : text_for(kDriverTexts, code);
    if (!b->buffer || !b->bufferSize || OSU_IsBadPtr(b->buffer, b->bufferSize, OSU_PROBE_WRITE))
        return OSU_ErrorEncode(FID_ENTRY, SSD_ERR_BAD_PARAMETER, 0);
    OSU_TEXT_HANDLE h = OSU_NO_TEXT;
    if (OSU_ERROR_WORD w = OSU_LoadText(&h, OSU_TEXT_KEY_DRV_COMMON))
        return w;
    b->buffer[0] = '\0';
    const OSU_ERROR_WORD got = OSU_GetString(h, number, b->bufferSize, b->buffer);
    // A shortened text is still worth showing; any other failure leaves an empty string.
    if (got && OSU_GetErrorCode(got) != OSU_ERR_TEXT_TRUNCATED)
        b->buffer[0] = '\0';
    return OSU_FreeText(h);
}

void driver_text(DWORD number, char* buf, WORD size)
{
    // With no room at all, even the terminating NUL would be written outside the buffer.
    if (!size)
        return;
    if (g.text == OSU_NO_TEXT) {
        lstrcpynA(buf, "***", size);
        return;
    }
    buf[0] = '\0';
    const OSU_ERROR_WORD w = OSU_GetString(g.text, number, size, buf);
    if (w && OSU_GetErrorCode(w) != OSU_ERR_TEXT_TRUNCATED)
        buf[0] = '\0';
}

namespace {

/* name NUL width NUL height, in one entry */
bool listed_paper(DWORD entry, Paper* out)
{
    // The zero fill and the spare last byte guarantee a NUL for strlen. In an entry of "A4",
    // "2480" and "3508", the width starts at offset 3 and the height at offset 8.
    char raw[512] = {};
    if (g.text == OSU_NO_TEXT || OSU_GetString(g.text, entry, sizeof raw - 1, raw) || !raw[0])
        return false;
    const char* name = raw;
    const char* w = name + std::strlen(name) + 1;
    if (w >= raw + sizeof raw)
        return false;
    const char* h = w + std::strlen(w) + 1;
    if (h >= raw + sizeof raw)
        return false;
    lstrcpynA(out->name, name, sizeof out->name);
    out->width = std::atol(w);
    out->height = std::atol(h);
    return true;
}

LONG clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

int paper_count()
{
    // A negative count means not counted yet. It stays negative while no texts are loaded, so a
    // later call can still count.
    if (g.paperCount < 0 && g.text != OSU_NO_TEXT) {
        int n = 0;
        Paper p{};
        // Counting stops at the first unusable entry, so papers must be listed without gaps; at
        // most 11 fit.
        while (kFirstPaper + n <= kLastPaper && listed_paper(kFirstPaper + n, &p))
            ++n;
        g.paperCount = n;
    }
    return g.paperCount < 0 ? 0 : g.paperCount;
}

int paper_index(int index)
{
    const int count = paper_count();
    // The custom paper, count + 1, is still valid. Zero, negative and larger indexes become the
    // default.
    return (index <= 0 || index > count + 1) ? kDefaultPaper : index;
}

bool paper(const Context& c, int index, Paper* out)
{
    index = paper_index(index);
    const int count = paper_count();
    if (index == count + 1) {
        char name[64] = "";
        driver_text(kCustomName, name, 62);
        lstrcpynA(out->name, name, 62);
        // A failed read gives -1 here, which the clamp below raises to 8.
        const float w = get_setting(c, SET_WIDTH), h = get_setting(c, SET_HEIGHT);
        out->width = static_cast<LONG>(w);
        out->height = static_cast<LONG>(h);
    } else if (!listed_paper(kFirstPaper + index - 1, out)) {
        return false;
    }
    out->width = clamp(out->width, 8, kMaxPaperWidth);
    out->height = clamp(out->height, 8, kDeviceHeight);
    return true;
}

} // namespace z4tr
