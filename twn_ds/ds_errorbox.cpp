/* The box that tells why this source cannot be used. */
#include <cstdio>

#include "ds_private.h"

namespace ds {

namespace {

enum : DWORD { TXT_ERROR_CAPTION = 257, TXT_ERROR_LABEL = 44 };

struct TextRange {
    DWORD first, last, text;
};

/* error codes to their texts; a range runs on in order */
constexpr TextRange kTexts[] = {
    {0x1401, 0x1424, 314}, {0x1425, 0x1425, 515}, {0x1426, 0x1426, 518}, {0x1427, 0x1427, 516},
    {0x1428, 0x1428, 517}, {0x1801, 0x1801, 548}, {0x1802, 0x1805, 549},
};

DWORD text_of(DWORD code)
{
    for (const TextRange& r : kTexts)
        if (code >= r.first && code <= r.last)
            return r.text + (code - r.first);
    return 0;
}

} // namespace

void error_box(OSU_ERROR_WORD error)
{
    const Osu& o = src().osu;
    if (!o.LoadText)
        return; /* without the platform services there are no texts to show */
    OSU_TEXT_HANDLE h = OSU_NO_TEXT;
    OSU_ERROR_WORD shown = error;
    if (OSU_ERROR_WORD w = o.LoadText(&h, OSU_TEXT_KEY_MAIN)) {
        shown = w;
        h = OSU_NO_TEXT;
    }
    char caption[160] = "", label[512] = "", message[512] = "";
    if (h != OSU_NO_TEXT) {
        if (o.GetString(h, TXT_ERROR_CAPTION, sizeof caption, caption) != 0)
            caption[0] = '\0';
        if (o.GetString(h, TXT_ERROR_LABEL, sizeof label, label) != 0)
            label[0] = '\0';
        if (const DWORD t = text_of(o.GetErrorCode(shown)); t == 0 || o.GetString(h, t, sizeof message, message) != 0)
            message[0] = '\0';
    }
    char text[1100];
    std::snprintf(text, sizeof text, "%s\n\n%s %#08lx", message, label, static_cast<unsigned long>(shown));
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    if (h != OSU_NO_TEXT)
        o.FreeText(h);
}

} // namespace ds
