/* Dialog fonts and texts from message texts: a font from face, size and
 * character-set texts, a dialog's controls filled from a table, and a
 * logical font described by one comma-separated text. */
#include <cstring>

#include "osu_state.h"

namespace {

constexpr BYTE kShiftJisCharset = 128;
constexpr int kFontLineNumbers = 13;

/* A text key loaded for the length of one call. */
class ScopedText {
public:
    explicit ScopedText(const char* key) : rc_(OSU_LoadText(&handle_, key)) {}
    ~ScopedText()
    {
        if (rc_ == 0)
            OSU_FreeText(handle_);
    }
    ScopedText(const ScopedText&) = delete;
    ScopedText& operator=(const ScopedText&) = delete;
    OSU_ERROR_WORD result() const { return rc_; }
    OSU_TEXT_HANDLE handle() const { return handle_; }

private:
    OSU_TEXT_HANDLE handle_ = OSU_NO_TEXT;
    OSU_ERROR_WORD rc_;
};

/* Decimal value as the runtime's atol reads it: spaces, a sign, digits. */
long decimal(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    unsigned long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v * 10 + static_cast<unsigned long>(*p - '0');
    return static_cast<long>(negative ? 0 - v : v);
}

int screen_pixels_per_inch_y()
{
    HDC dc = GetDC(nullptr);
    if (!dc)
        return 96;
    const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi;
}

/* A text read into a zeroed buffer; a failed read leaves it empty. */
template <size_t N>
struct TextBuf {
    char text[N] = {};
    OSU_ERROR_WORD rc = 0;
    TextBuf(OSU_TEXT_HANDLE h, int number) : rc(OSU_GetString(h, static_cast<DWORD>(number), N, text))
    {
        if (rc && OSU_GetErrorCode(rc) != OSU_ERR_TEXT_TRUNCATED)
            text[0] = '\0';
        text[N - 1] = '\0';
    }
};

} // namespace

OSU_ERROR_WORD VLSAPI fsOSU_CreateDlgFont(const char* key, int faceText, int sizeText, int charsetText, HFONT* fontOut)
{
    if (OSU_IsBadPtr(fontOut, sizeof *fontOut, OSU_PROBE_WRITE))
        return OSU_ErrorEncode(OSU_FID_MEM_COPY, OSU_ERR_BAD_POINTER, 1);
    *fontOut = nullptr;
    ScopedText file(key);
    if (file.result())
        return file.result();

    LOGFONTA lf{};
    lf.lfWeight = FW_NORMAL;
    lf.lfOutPrecision = OUT_STRING_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = 0;

    const TextBuf<OSU_FONT_TEXT_MAX> charset(file.handle(), charsetText);
    lf.lfCharSet = charset.text[0] == 'Y' ? kShiftJisCharset : ANSI_CHARSET;
    const TextBuf<OSU_FONT_TEXT_MAX> size(file.handle(), sizeText);
    lf.lfHeight = -MulDiv(static_cast<int>(decimal(size.text)), screen_pixels_per_inch_y(), 72);
    const TextBuf<OSU_FONT_TEXT_MAX> face(file.handle(), faceText);
    static_assert(sizeof lf.lfFaceName == OSU_FONT_TEXT_MAX);
    std::memcpy(lf.lfFaceName, face.text, sizeof lf.lfFaceName);

    /* the font is made even when a text was missing */
    *fontOut = CreateFontIndirectA(&lf);
    return face.rc;
}

OSU_ERROR_WORD VLSAPI fsOSU_SetDlgMsg(const char* key, HWND dialog, const OSU_DLG_MSG_ENTRY* table, HFONT font)
{
    ScopedText file(key);
    if (file.result())
        return file.result();
    OSU_ERROR_WORD last = 0;
    for (const OSU_DLG_MSG_ENTRY* e = table;; ++e) {
        if (OSU_IsBadPtr(e, sizeof *e, OSU_PROBE_READ))
            return OSU_ErrorEncode(OSU_FID_MEM_COPY, OSU_ERR_BAD_POINTER, 0);
        if (e->controlId == OSU_DLG_MSG_END)
            break;
        HWND target = e->controlId == 0 ? dialog : GetDlgItem(dialog, e->controlId);
        if (font && target)
            SendMessageA(target, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (e->textNumber == 0)
            continue;
        char text[OSU_DLG_TEXT_MAX] = {};
        last = OSU_GetString(file.handle(), e->textNumber, sizeof text, text);
        /* a truncated text is still shown; a missing one changes nothing */
        if (target && (last == 0 || OSU_GetErrorCode(last) == OSU_ERR_TEXT_TRUNCATED))
            SetWindowTextA(target, text);
    }
    return last;
}

OSU_ERROR_WORD VLSAPI fsOSU_GetFont(OSU_TEXT_HANDLE handle, int number, LOGFONTA* out)
{
    if (OSU_IsBadPtr(out, sizeof *out, OSU_PROBE_WRITE))
        return OSU_ErrorEncode(OSU_FID_MEM_COPY, OSU_ERR_BAD_POINTER, 1);
    std::memset(out, 0, sizeof *out);
    char line[OSU_FONT_LINE_MAX] = {};
    const OSU_ERROR_WORD rc = OSU_GetString(handle, static_cast<DWORD>(number), sizeof line, line);
    if (rc)
        return rc;

    /* 13 numbers, then the face name: the rest of the text, commas and all */
    const char* fields[kFontLineNumbers + 1] = {line};
    int commas = 0;
    for (char* p = line; *p && commas < kFontLineNumbers; ++p)
        if (*p == ',')
            fields[++commas] = p + 1;
    if (commas < kFontLineNumbers)
        return OSU_FONT_LINE_SHORT;

    long v[kFontLineNumbers];
    for (int i = 0; i < kFontLineNumbers; ++i)
        v[i] = decimal(fields[i]);
    out->lfHeight = v[0];
    out->lfWidth = v[1];
    out->lfEscapement = v[2];
    out->lfOrientation = v[3];
    out->lfWeight = v[4];
    BYTE* bytes[] = {&out->lfItalic,        &out->lfUnderline,     &out->lfStrikeOut, &out->lfCharSet,
                     &out->lfOutPrecision, &out->lfClipPrecision, &out->lfQuality,   &out->lfPitchAndFamily};
    for (int i = 0; i < 8; ++i)
        *bytes[i] = static_cast<BYTE>(v[5 + i]);
    const char* face = fields[kFontLineNumbers];
    size_t n = 0;
    while (n < sizeof out->lfFaceName - 1 && face[n])
        ++n;
    std::memcpy(out->lfFaceName, face, n);
    out->lfFaceName[n] = '\0';
    return 0;
}
