/* ssd_Entry: the driver protocol's messages dispatched through one table.
 * The context lives in a fixed global block from SSD_OPEN to SSD_CLOSE. */
#include <cstring>
#include <iterator>

#include "file_driver.h"

using namespace filedrv;

namespace {

// The protocol carries the context as a 32-bit word, which holds the block's address. A word of 0
// gives a null pointer, the sign of no open context.
Context* context_of(const DWORD* word) { return reinterpret_cast<Context*>(static_cast<UINT_PTR>(*word)); }

// Shared answers for messages without work of their own: this one reports a bad parameter, the
// next reports success and leaves the block as it came.
OSU_ERROR_WORD refused(DWORD*, Context*, SSD_BLOCK*) { return err(FID_ENTRY, SSD_ERR_BAD_PARAMETER); }
OSU_ERROR_WORD nothing(DWORD*, Context*, SSD_BLOCK*) { return 0; }

OSU_ERROR_WORD on_open(DWORD* word, Context*, SSD_BLOCK* b)
{
    // A second open without a close is turned away before anything is allocated, so the running
    // context stays as it is.
    if (*word)
        return err(SSD_FID_OPEN, SSD_ERR_ALREADY_OPEN);
    // GPTR is fixed memory filled with zeros: the returned handle is the address itself, and
    // fileOpen, windowSet and scanning start out as 0.
    auto* c = static_cast<Context*>(GlobalAlloc(GPTR, sizeof(Context)));
    if (!c)
        return err(FID_ENTRY, SSD_ERR_NO_MEMORY);
    /* kept even when the open fails: the SSD_CLOSE that follows frees it */
    *word = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(c));
    return open_source(*c, as<SSD_OPEN_BLOCK>(b));
}

OSU_ERROR_WORD on_close(DWORD* word, Context* c, SSD_BLOCK*)
{
    // The file is closed first, while the context describing it still exists. Clearing the
    // caller's word last lets a later SSD_OPEN succeed and makes other messages that need a
    // context answer SSD_ERR_NO_CONTEXT.
    close_file(*c);
    c->image = HIFFL_IMAGE{};
    GlobalFree(c);
    *word = 0;
    return 0;
}

OSU_ERROR_WORD on_set_window(DWORD*, Context* c, SSD_BLOCK* b) { return set_window(*c, as<SSD_WINDOW>(b)); }

OSU_ERROR_WORD on_start(DWORD*, Context* c, SSD_BLOCK* b) { return start_scan(*c, as<SSD_START_BLOCK>(b)); }

OSU_ERROR_WORD on_stop(DWORD*, Context* c, SSD_BLOCK*)
{
    end_scan(*c);
    return 0;
}

OSU_ERROR_WORD on_read(DWORD*, Context* c, SSD_BLOCK* b)
{
    auto* r = as<SSD_READ_BLOCK>(b);
    const OSU_ERROR_WORD w = read_lines(*c, r);
    // The scan ends by itself on an error, after the last line, or when the block says stopped.
    // With a window height of 100 and reads of 40, 40 and 20 lines, the third read ends it. The
    // error word was taken before, so ending the scan does not hide it.
    if (c->scanning && (w || c->delivered >= c->window.height || r->stopped))
        end_scan(*c);
    return w;
}

OSU_ERROR_WORD on_get_window(DWORD*, Context* c, SSD_BLOCK* b)
{
    // Before the first window is set the context holds only zeros, so an error is given instead.
    // Afterwards the whole block is overwritten, head included.
    if (!c->windowSet)
        return err(SSD_FID_GET_WINDOW, SSD_ERR_NO_WINDOW);
    *as<SSD_WINDOW>(b) = c->window;
    return 0;
}

OSU_ERROR_WORD on_get_caps(DWORD*, Context* c, SSD_BLOCK* b)
{
    *as<SSD_CAPS>(b) = c->caps;
    return 0;
}

OSU_ERROR_WORD on_max_window(DWORD*, Context* c, SSD_BLOCK* b) { return max_window(*c, as<SSD_WINDOW>(b)); }
OSU_ERROR_WORD on_min_window(DWORD*, Context* c, SSD_BLOCK* b) { return min_window(*c, as<SSD_WINDOW>(b)); }

OSU_ERROR_WORD on_feeder_status(DWORD*, Context*, SSD_BLOCK* b)
{
    // Always reports no feeder, and needs no open context to do so.
    auto* f = as<SSD_FEEDER_BLOCK>(b);
    f->present = 0;
    std::memset(f->status, 0, sizeof f->status);
    return 0;
}

/* No dialogs: an empty list, a string list ended by an empty string. */
OSU_ERROR_WORD on_dialog_names(DWORD*, Context*, SSD_BLOCK* b)
{
    auto* d = as<SSD_DIALOG_BLOCK>(b);
    // Two zero bytes are written, so a bufferSize of 1 is refused and 2 is enough. The text gets
    // its own probe because ssd_Entry checks only the block.
    if (d->bufferSize <= 1 || OSU_IsBadPtr(d->text, 2, OSU_PROBE_WRITE))
        return err(SSD_FID_GET_DIALOG_NAMES, SSD_ERR_BAD_PARAMETER);
    d->text[0] = d->text[1] = '\0';
    return 0;
}

OSU_ERROR_WORD on_error_text(DWORD*, Context*, SSD_BLOCK* b) { return error_text(as<SSD_ERROR_TEXT_BLOCK>(b)); }

OSU_ERROR_WORD on_command(DWORD*, Context*, SSD_BLOCK* b)
{
    auto* cmd = as<SSD_COMMAND_BLOCK>(b);
    // Other sub-codes also return success, with the answer field left untouched.
    if (cmd->subCode == SSD_CMD_GET_DEVICE_KIND)
        cmd->answer = SSD_DEVICE_KIND_FILE;
    return 0;
}

/* Only the scanner command library's errors are the device's own. */
OSU_ERROR_WORD on_error_class(DWORD*, Context*, SSD_BLOCK* b)
{
    auto* e = as<SSD_ERROR_CLASS_BLOCK>(b);
    e->paperFault = 0;
    // The return value is a yes or no here, not an error word: 1 means the device's own error.
    return e->functionId == SSD_FID_DEVICE ? 1 : 0;
}

using Handler = OSU_ERROR_WORD (*)(DWORD* word, Context* c, SSD_BLOCK* b);

struct Message {
    DWORD code;
    DWORD fid;         /* of the "no context" answer; 0: needs no context */
    Handler run;
};

// Searched by code, so the order of rows is free. A handler that uses the context must have a
// nonzero fid, as that is what makes ssd_Entry reject a null one; on_open has 0 because it creates
// the context.
constexpr Message kMessages[] = {
    {SSD_OPEN, 0, on_open},
    {SSD_CLOSE, SSD_FID_CLOSE, on_close},
    {SSD_SET_WINDOW, SSD_FID_SET_WINDOW, on_set_window},
    {SSD_SET_FEEDER, 0, nothing},
    {SSD_START, SSD_FID_START, on_start},
    {SSD_STOP, SSD_FID_STOP, on_stop},
    {SSD_SHOW_DIALOG, 0, refused},
    {SSD_GET_WINDOW, SSD_FID_GET_WINDOW, on_get_window},
    {SSD_GET_FEEDER_STATUS, 0, on_feeder_status},
    {SSD_READ, SSD_FID_READ, on_read},
    {SSD_GET_CAPS, SSD_FID_GET_CAPS, on_get_caps},
    {SSD_GET_MAX_WINDOW, SSD_FID_GET_MAX_WINDOW, on_max_window},
    {SSD_GET_MIN_WINDOW, SSD_FID_GET_MIN_WINDOW, on_min_window},
    {SSD_GET_RESOLUTIONS, 0, refused},
    {SSD_GET_DIALOG_NAMES, SSD_FID_GET_DIALOG_NAMES, on_dialog_names},
    {SSD_GET_ERROR_TEXT, 0, on_error_text},
    {SSD_IS_CONNECTED, 0, refused},
    {SSD_SET_OPTION, 0, refused},
    {SSD_END_JOB, 0, nothing},
    {SSD_END_SCAN_JOB, 0, refused},
    {SSD_GET_RESOLUTION_LIMIT, 0, refused},
    {SSD_APPLY_TONE, FID_ENTRY, nothing}, /* the file's tones are final */
    {SSD_SET_ROTATED, 0, nothing},
    {SSD_SET_RAW, 0, refused},
    {SSD_EXCHANGE_VALUES, 0, refused},
    {SSD_COMMAND, FID_ENTRY, on_command},
    {SSD_SET_TONE_TABLE, 0, refused},
    {SSD_GET_PAGE_SIZE, 0, refused},
    {SSD_GET_TONE_TABLE, 0, refused},
    {SSD_GET_PAPER_SIZE, 0, refused},
    {SSD_SET_PAPER_SIZE, 0, refused},
    {SSD_ERROR_CLASS, 0, on_error_class},
};

// A constexpr function, so that the assertions below can search the table while compiling. An
// unknown code gives null.
constexpr const Message* find_message(DWORD code)
{
    for (const Message& m : kMessages)
        if (m.code == code)
            return &m;
    return nullptr;
}

// Compares the number of rows, so a message added to the protocol's table stops the build until a
// row is added here.
static_assert(std::size(kMessages) == std::size(SSD_MESSAGES), "every protocol message has an answer");
static_assert(find_message(SSD_READ)->fid == SSD_FID_READ);
static_assert(find_message(0x50003) == nullptr);

} // namespace

// Checks go from small to large: the context word and the basic block first, so that the code can
// be read, then the full size which that code calls for. Only then does a handler run, so handlers
// use their block without probing it again.
VLS_EXTERN_C OSU_ERROR_WORD VLSAPI ssd_Entry(DWORD* context, SSD_BLOCK* block)
{
    if (!context || !block || OSU_IsBadPtr(context, sizeof *context, OSU_PROBE_BOTH) ||
        OSU_IsBadPtr(block, sizeof *block, OSU_PROBE_READ))
        return err(FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    const Message* m = find_message(block->code);
    const SSD_MESSAGE_INFO* info = ssd_message_info(block->code);
    if (!m || !info)
        return err(FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    /* the whole block is read and written in place */
    if (OSU_IsBadPtr(block, info->blockSize, OSU_PROBE_BOTH))
        return err(FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    Context* c = context_of(context);
    // A null context is refused only for rows with a fid, and that fid goes into the error, so the
    // caller sees which message came without an open.
    if (m->fid && !c)
        return err(m->fid, SSD_ERR_NO_CONTEXT);
    return m->run(context, c, block);
}
