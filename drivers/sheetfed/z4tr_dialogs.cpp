/* The driver's dialog list and the dispatch of a dialog by its name. */
#include <cstring>
#include <iterator>

#include "z4tr.h"
#include "z4tr_ui.h"

namespace z4tr {

namespace {

// Answers two protocol requests: the list of dialog names, and the opening of a dialog picked by
// its name. Both walk kDialogs and make each name through name_of, so the text handed out is the
// same text that is compared later. The order of the table is the order of the list.
constexpr DWORD kNamesSize = 250;

enum class Dialog { separator, paper, tone, threshold, calibration, about };

struct Entry {
    DWORD text; /* 0: the separator */
    Dialog dialog;
};

constexpr Entry kDialogs[] = {
    {0, Dialog::separator}, {98, Dialog::paper},       {126, Dialog::tone},
    {99, Dialog::threshold}, {100, Dialog::calibration}, {101, Dialog::about},
};

void name_of(const Entry& e, char* buf, WORD size)
{
    if (!e.text)
        lstrcpynA(buf, "-", size);
    else
        driver_text(e.text, buf, size);
}

} // namespace

OSU_ERROR_WORD dialog_names(SSD_DIALOG_BLOCK* b)
{
    // The full 250 bytes are demanded however short the list is, since the final copy writes all
    // of them, zeros included.
    if (b->bufferSize < kNamesSize)
        return fail(nullptr, FID_DIALOGS, SSD_ERR_BUFFER_TOO_SMALL);
    if (!b->text || OSU_IsBadPtr(b->text, kNamesSize, OSU_PROBE_WRITE))
        return fail(nullptr, FID_DIALOGS, SSD_ERR_BAD_PARAMETER);
    char list[kNamesSize] = {};
    DWORD at = 0;
    for (const Entry& e : kDialogs) {
        /* room for this name's NUL and the list's closing one */
        if (at + 2 >= kNamesSize)
            break;
        char name[kNamesSize];
        // One byte is held back for the closing NUL. With at = 200 the size is 49, so at most 48
        // characters and their NUL end at 249, and list[249] stays 0.
        name_of(e, name, static_cast<WORD>(kNamesSize - at - 1));
        const DWORD n = static_cast<DWORD>(std::strlen(name));
        std::memcpy(list + at, name, n);
        at += n + 1;
    }
    std::memcpy(b->text, list, kNamesSize);
    return 0;
}

OSU_ERROR_WORD show_dialog(Context* c, SSD_DIALOG_BLOCK* b)
{
    if (!b->text || OSU_IsBadPtr(b->text, 1, OSU_PROBE_READ))
        return fail(c, FID_DIALOGS, SSD_ERR_UNKNOWN_DIALOG);
    for (const Entry& e : kDialogs) {
        char name[kNamesSize];
        // The name is built afresh in the same way as for the list, so the host must pass back the
        // exact text, case included.
        name_of(e, name, sizeof name);
        if (std::strcmp(name, b->text) != 0)
            continue;
        switch (e.dialog) {
        case Dialog::separator:
            return 0;
        case Dialog::paper:
            paper_dialog(*c, b->parent);
            return 0;
        case Dialog::tone:
            tone_dialog(*c, b->parent);
            return 0;
        case Dialog::threshold:
            threshold_dialog(*c, b->parent);
            return 0;
        case Dialog::calibration: {
            OSU_ERROR_WORD error = 0;
            const int r = calibration_run(*c, b->parent, 1, &error);
            // A result of -1 is answered with 0 and drops what calibration_run put in error; other
            // results pass error on.
            return r == -1 ? 0 : error;
        }
        case Dialog::about:
            about_dialog(*c, b->parent);
            return 0;
        }
    }
    return fail(c, FID_DIALOGS, SSD_ERR_UNKNOWN_DIALOG);
}

} // namespace z4tr
