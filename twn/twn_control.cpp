// The control triplets answered from the transfer record: identity,
// status, transfer group, transfer set-up and pending transfers.
#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "twn_private.h"

namespace twn {

namespace {

// Answers the control triplets from the transfer record and the session state that the entry
// passes to each handler. Opening a source rebuilds the record; after that the file set-up keeps
// its name and format there, and the pending triplet counts its pages down. A refusal goes through
// fail(), which leaves the condition for the status triplet to report. Many messages are accepted
// only in certain TWAIN states, which are held times 100, so state 4 is 400.
bool xfer_states(WORD state) { return state == 400 || state == 500 || state == 600; }

// A longer name is cut to what fileName holds, 255 characters, and the result is terminated either
// way.
void set_name(XferRecord& r, const char* name) { std::snprintf(r.fileName, sizeof r.fileName, "%s", name); }

// The name is kept when a file of that name can be opened for reading and
// writing or created; a file made only for the test goes again.
bool usable_file_name(const char* name)
{
    if (name[0] == '\0')
        return false;
    // OPEN_EXISTING comes first so that a file already there is neither emptied nor deleted by the
    // test. With no sharing asked for, a file in use elsewhere fails here and again at CREATE_NEW,
    // so its name is refused.
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return true;
    }
    // CREATE_NEW fails when the name exists, so the deletion below can only hit the file made
    // here.
    h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The handle shares nothing, deletion included, so it must be closed before DeleteFileA can
    // succeed.
    CloseHandle(h);
    DeleteFileA(name);
    return true;
}

} // namespace

// Only an open resets anything; other messages succeed without data. The release must precede the
// wipe below, since the record holds what the transfer still owns.
WORD identity(WORD msg, void*, XferRecord& r, TWN_STATE* s)
{
    // a transfer the application left behind ends with its source
    if (msg == MSG_OPENDS || msg == MSG_CLOSEDS)
        release_transfer(r, s);
    if (msg != MSG_OPENDS)
        return TWRC_SUCCESS;
    for (WORD id : {WORD(ICAP_UNITS), WORD(ICAP_PIXELTYPE), WORD(ICAP_XFERMECH), WORD(ICAP_SUPPORTEDSIZES)})
        init_cap_defaults(id, s);
    // The entry has just put the request's state in the record, and the wipe would lose it.
    const WORD state = r.state;
    r = XferRecord{};
    r.state = state;
    r.pending = s->pending;
    r.document = r.page = r.frameNumber = 1;
    set_name(r, kDefaultFileName);
    r.fileFormat = s->fileFormat;
    r.value8 = s->value8;
    r.primary = s->session;
    return TWRC_SUCCESS;
}

WORD status(WORD msg, void* data, XferRecord& r, TWN_STATE*)
{
    if (msg != MSG_GET)
        return fail(r, TWCC_BADPROTOCOL);
    static_cast<TW_STATUS*>(data)->ConditionCode = r.condition;
    return TWRC_SUCCESS;
}

// The state is checked before the message, so an unknown message outside states 4 to 6 reports a
// sequence error. Images are the one group, so a set has nothing to store.
WORD xfer_group(WORD msg, void* data, XferRecord& r, TWN_STATE*)
{
    if (!xfer_states(r.state))
        return fail(r, TWCC_SEQERROR);
    WORD* group = static_cast<WORD*>(data);
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET:
        *group = static_cast<WORD>(DG_IMAGE);
        return TWRC_SUCCESS;
    case MSG_SET:
        return *group == DG_IMAGE ? WORD(TWRC_SUCCESS) : fail(r, TWCC_BADPROTOCOL);
    default:
        return fail(r, TWCC_BADPROTOCOL);
    }
}

// A buffer of MinBufSize must hold a row of the frame in force, or the
// transfer could never finish.
WORD setup_mem_xfer(WORD, void* data, XferRecord&, TWN_STATE* s)
{
    auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
    // A row of 15300 bytes gives a minimum of 15300 and a maximum of 32768; a row of 40000 raises
    // all three sizes to 40000.
    const DWORD row = strip_row_bytes(s);
    setup->MinBufSize = row > 4096 ? row : 4096;
    setup->MaxBufSize = row > 32768 ? row : 32768;
    setup->Preferred = setup->MaxBufSize;
    return TWRC_SUCCESS;
}

WORD setup_file_xfer(WORD msg, void* data, XferRecord& r, TWN_STATE*)
{
    auto* setup = static_cast<TW_SETUPFILEXFER*>(data);
    switch (msg) {
    case MSG_GET:
        if (!xfer_states(r.state))
            return fail(r, TWCC_SEQERROR);
        std::snprintf(setup->FileName, sizeof setup->FileName, "%s", r.fileName);
        setup->Format = r.fileFormat;
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
        if (!xfer_states(r.state))
            return fail(r, TWCC_SEQERROR);
        std::snprintf(setup->FileName, sizeof setup->FileName, "%s", kDefaultFileName);
        setup->Format = TWFF_BMP;
        return TWRC_SUCCESS;
    case MSG_SET: {
        if (!xfer_states(r.state))
            return fail(r, TWCC_SEQERROR);
        // the application's string need not be terminated
        char name[sizeof setup->FileName];
        std::memcpy(name, setup->FileName, sizeof name);
        name[sizeof name - 1] = '\0';
        // Name and format are judged separately, and the record changes even when the call fails:
        // a usable name with a format other than BMP is kept, the format becomes BMP, and the
        // answer is TWCC_BADVALUE.
        bool refused = false;
        if (usable_file_name(name)) {
            set_name(r, name);
        } else {
            set_name(r, kDefaultFileName);
            refused = true;
        }
        if (setup->Format == TWFF_BMP) {
            r.fileFormat = TWFF_BMP;
        } else {
            r.fileFormat = TWFF_BMP;
            refused = true;
        }
        return refused ? fail(r, TWCC_BADVALUE) : WORD(TWRC_SUCCESS);
    }
    case MSG_RESET:
        // Unlike the other messages, a reset is taken in state 4 alone; it also writes the
        // defaults back to the caller.
        if (r.state != 400)
            return fail(r, TWCC_SEQERROR);
        set_name(r, kDefaultFileName);
        r.fileFormat = TWFF_BMP;
        std::snprintf(setup->FileName, sizeof setup->FileName, "%s", kDefaultFileName);
        setup->Format = TWFF_BMP;
        return TWRC_SUCCESS;
    default:
        return fail(r, TWCC_BADPROTOCOL);
    }
}

WORD pending_xfers(WORD msg, void* data, XferRecord& r, TWN_STATE* s)
{
    auto* p = static_cast<TW_PENDINGXFERS*>(data);
    switch (msg) {
    case MSG_GET:
        // State 7 is allowed too, so the count can be asked while a transfer is running.
        if (!in_states(r.state, 400, 700))
            return fail(r, TWCC_SEQERROR);
        p->Count = r.pending;
        return TWRC_SUCCESS;
    case MSG_ENDXFER:
        release_transfer(r, s); // a page not read to its end is given up
        // 0xFFFF stands for an unknown number of pages and stays; 0 stays too, as it would wrap
        // round to 0xFFFF. A count of 3 becomes 2, which the entry copies to the session on
        // success.
        if (r.pending != 0xFFFF && r.pending != 0)
            --r.pending;
        p->Count = 0;
        return TWRC_SUCCESS;
    case MSG_RESET:
        if (r.state != 600)
            return fail(r, TWCC_SEQERROR);
        release_transfer(r, s);
        r.pending = 0;
        p->Count = 0;
        return TWRC_SUCCESS;
    default:
        return fail(r, TWCC_BADPROTOCOL);
    }
}

} // namespace twn
