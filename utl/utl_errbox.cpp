// The error box: an error word turned into the message the user reads.  The
// driver of the open device is asked first whether the error is its own;
// otherwise the code's text comes from the table.
#include <array>
#include <cstdio>
#include <cstring>

#include "osu.h"
#include "utl_private.h"

namespace {

using TextBuffer = std::array<char, UIT_ERROR_TEXT_MAX>;

template <class T>
T make_block(DWORD code, OPM_HDEVICE device)
{
    T b{};
    b.head.code = code;
    b.head.tag = UIT_SENDER_TAG;
    b.head.device = device;
    return b;
}

bool driver_owns(OPM_HSESSION* session, OPM_HDEVICE device, OSU_ERROR_WORD error)
{
    auto b = make_block<OPM_DEVICE_ERROR_BLOCK>(OPM_IS_DEVICE_ERROR, device);
    b.functionId = OSU_GetFunctionID(error);
    b.error = error;
    return opm_Entry(session, &b) == 0 && b.functionId != 0;
}

// The driver's own text for the error; false when it gives none.
bool driver_text(OPM_HSESSION* session, OPM_HDEVICE device, OSU_ERROR_WORD error, TextBuffer& text)
{
    auto b = make_block<OPM_ERROR_TEXT_BLOCK>(OPM_GET_ERROR_TEXT, device);
    b.error = error;
    b.buffer = text.data();
    b.bufferSize = static_cast<WORD>(text.size());
    const bool ok = opm_Entry(session, &b) == 0;
    text.back() = '\0'; // a driver may fill the buffer to its very end
    return ok;
}

// A text that cannot be read stays empty; a long one is shown cut.
void read_text(OSU_TEXT_HANDLE handle, DWORD number, char* buf, WORD size)
{
    buf[0] = '\0';
    const OSU_ERROR_WORD e = OSU_GetString(handle, number, size, buf);
    if (e != 0 && OSU_GetErrorCode(e) != OSU_ERR_TEXT_TRUNCATED)
        buf[0] = '\0';
    buf[size - 1] = '\0';
}

static_assert(UIT_BOX_STYLE == 0x2030);

} // namespace

VLS_EXPORT int VLSAPI UIT_OnError(OPM_HSESSION session, OPM_HDEVICE device, OSU_TEXT_HANDLE text,
                                  OSU_ERROR_WORD error)
{
    TextBuffer message{};
    DWORD number = 0; // 0: the driver's text is in `message`
    if (driver_owns(&session, device, error)) {
        if (!driver_text(&session, device, error, message))
            number = UIT_TEXT_DRIVER_SILENT;
    } else if (const auto listed = UIT_TableText(OSU_GetErrorCode(error))) {
        number = *listed;
    } else if (!driver_text(&session, device, error, message)) {
        number = UIT_TEXT_UNKNOWN;
    }
    if (number != 0)
        read_text(text, number, message.data(), static_cast<WORD>(message.size()));

    std::array<char, UIT_CAPTION_MAX> caption{};
    TextBuffer label{};
    read_text(text, UIT_TEXT_CAPTION, caption.data(), static_cast<WORD>(caption.size()));
    read_text(text, UIT_TEXT_LABEL, label.data(), static_cast<WORD>(label.size()));

    // both texts whole, two line breaks, a blank and "0x" with 8 digits at most
    std::array<char, UIT_ERROR_TEXT_MAX * 2 + 16> shown{};
    std::snprintf(shown.data(), shown.size(), "%s\n\n%s %#08lx", message.data(), label.data(),
                  static_cast<unsigned long>(error));
    return MessageBoxA(nullptr, shown.data(), caption.data(), UIT_BOX_STYLE);
}
