/* SSD_GET_ERROR_TEXT: an error word to its text of the drivers' common
 * message file, chosen by the error code alone. */
#include "file_driver.h"

namespace filedrv {

namespace {

/* Codes with a text of their own (text number = code + 47); every other
 * code shares one text. */
constexpr DWORD kOwnText[] = {SSD_ERR_NO_CONTEXT, SSD_ERR_TOO_MANY_LINES, SSD_ERR_ALREADY_OPEN,
                              SSD_ERR_NO_MEMORY,  SSD_ERR_BAD_PARAMETER,  SSD_ERR_NOT_STARTED,
                              SSD_ERR_ALREADY_STARTED, SSD_ERR_NO_WINDOW, SSD_ERR_BAD_KIND};
constexpr DWORD kTextOffset = 47;
constexpr DWORD kOtherText = 115;

DWORD text_number(OSU_ERROR_WORD w)
{
    const DWORD code = w >> 16;
    for (DWORD own : kOwnText)
        if (own == code)
            return code + kTextOffset;
    return kOtherText;
}

/* The message file is held only for the one look-up. */
class Texts {
public:
    Texts() : rc_(OSU_LoadText(&handle_, OSU_TEXT_KEY_DRV_COMMON)) {}
    ~Texts()
    {
        if (rc_ == 0)
            OSU_FreeText(handle_);
    }
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;
    OSU_ERROR_WORD result() const { return rc_; }
    OSU_TEXT_HANDLE handle() const { return handle_; }

private:
    OSU_TEXT_HANDLE handle_ = OSU_NO_TEXT;
    OSU_ERROR_WORD rc_;
};

} // namespace

OSU_ERROR_WORD error_text(SSD_ERROR_TEXT_BLOCK* b)
{
    if (b->bufferSize == 0 || OSU_IsBadPtr(b->buffer, b->bufferSize, OSU_PROBE_WRITE))
        return err(FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    Texts texts;
    if (texts.result())
        return texts.result();
    /* a text cut to the buffer is still the answer; a missing one is empty */
    b->buffer[0] = '\0';
    OSU_GetString(texts.handle(), text_number(b->error), b->bufferSize, b->buffer);
    return 0;
}

} // namespace filedrv
