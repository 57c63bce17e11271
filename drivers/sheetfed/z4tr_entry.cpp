/* ssd_Entry: the driver protocol's messages dispatched through one table;
 * the context's creation and release. */
#include <cstring>
#include <iterator>

#include "z4tr.h"

namespace z4tr {

// Takes the host's messages at one entry point and routes each through kMessages to a small
// handler, which casts the block to its message's type and does the work or passes it on.
// ssd_Entry checks the pointers, the block's size and the need for a context first, so the
// handlers do not. A context is made by on_open, found again through the host's word and ended by
// on_close; g holds what the contexts of the process share. A window has to be set before it can
// be read back.
Process g;

// Records the error in the context, cut to 16 bits a field, and returns the encoded word, so a
// caller can fail in one return statement. A null context is allowed and gives the encoding alone.
OSU_ERROR_WORD fail(Context* c, DWORD fid, DWORD code, DWORD detail)
{
    if (c) {
        c->lastCode = static_cast<WORD>(code);
        c->lastFid = static_cast<WORD>(fid);
        c->lastDetail = static_cast<WORD>(detail);
    }
    return OSU_ErrorEncode(fid, code, detail);
}

} // namespace z4tr

using namespace z4tr;

namespace {

// The host's word holds the address in 32 bits; 0 in it means no context.
Context* context_of(const DWORD* word) { return reinterpret_cast<Context*>(static_cast<UINT_PTR>(*word)); }

/* Each step marks what it released, so a second release frees nothing twice. */
OSU_ERROR_WORD release_context(Context& c)
{
    if (c.lockIndex >= 0) {
        const OSU_ERROR_WORD w = OSU_ReleaseMutex(c.lockIndex, c.lockToken);
        c.lockToken = static_cast<DWORD>(-1);
        if (!w) {
            OSU_DestroyMutex(c.lockIndex);
            c.lockIndex = -1;
        }
    }
    if (c.scanning)
        end_session(c, true);
    disconnect(c);
    OSU_ERROR_WORD w = 0;
    if (c.text != OSU_NO_TEXT) {
        w = OSU_FreeText(c.text);
        // g.text is the text file loaded last. Closing an older context must leave it alone, so it
        // is reset only when it is the handle just freed.
        if (g.text == c.text)
            g.text = OSU_NO_TEXT;
        c.text = OSU_NO_TEXT;
    }
    return w;
}

OSU_ERROR_WORD create_context(Context& c, SSD_OPEN_BLOCK* b)
{
    std::memset(&c, 0, sizeof c);
    // A cleared lockIndex of 0 would pass for a held lock in release_context, which tests for >=
    // 0, so the marks for nothing held are set at once. From here on a half-made context can go
    // through release_context.
    c.text = OSU_NO_TEXT;
    c.lockIndex = -1;
    c.deviceId = b->deviceId;
    int index = -1;
    if (OSU_ERROR_WORD w = OSU_CreateMutex(b->deviceId, &index))
        return w;
    DWORD token = 0;
    // A lock that was not obtained is destroyed here and its index is kept out of the context, so
    // release_context leaves it alone. One held elsewhere is reported as the device being in use;
    // other errors pass unchanged.
    if (OSU_ERROR_WORD w = OSU_AcquireMutex(index, &token)) {
        OSU_DestroyMutex(index);
        c.lockIndex = -1;
        c.lockToken = 0;
        return OSU_GetErrorCode(w) == OSU_ERR_LOCK_HELD ? fail(&c, FID_LOCK, SSD_ERR_DEVICE_IN_USE) : w;
    }
    c.lockIndex = index;
    c.lockToken = token;
    if (OSU_ERROR_WORD w = OSU_LoadText(&c.text, OSU_TEXT_KEY_Z4TR)) {
        c.text = OSU_NO_TEXT;
        return w;
    }
    g.text = c.text;
    return connect(c, *b);
}

OSU_ERROR_WORD on_open(DWORD* word, Context*, SSD_BLOCK* b)
{
    if (*word)
        return fail(nullptr, SSD_FID_OPEN, SSD_ERR_ALREADY_OPEN);
    void* mem = nullptr;
    if (OSU_AllocateMem(0, sizeof(Context), &mem) || !mem)
        return fail(nullptr, FID_ENTRY, SSD_ERR_NO_MEMORY);
    *word = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(mem));
    // The word is already filled, so an open that fails below still leaves a context behind. The
    // host has to close it before it can open again, and on_close then gives back whatever was
    // obtained.
    auto& c = *static_cast<Context*>(mem);
    auto* open = as<SSD_OPEN_BLOCK>(b);
    if (OSU_ERROR_WORD w = create_context(c, open))
        return w;
    if (OSU_ERROR_WORD w = read_caps(c, open)) {
        disconnect(c);
        return w;
    }
    // An error from the settings does not cut the open short: the default table is built either
    // way and the error is returned afterwards.
    const OSU_ERROR_WORD w = load_settings(c);
    build_default_table(c);
    return w;
}

OSU_ERROR_WORD on_close(DWORD* word, Context* c, SSD_BLOCK*)
{
    // The memory is freed and the word cleared whatever release_context answers, so the next open
    // can start afresh.
    const OSU_ERROR_WORD w = release_context(*c);
    OSU_FreeMem(c);
    *word = 0;
    return w;
}

OSU_ERROR_WORD on_set_window(DWORD*, Context* c, SSD_BLOCK* b)
{
    const auto* w = as<SSD_WINDOW>(b);
    // The refusals up to the scanning test come before the first store, so a window turned down by
    // them leaves the earlier values in place.
    if (!w->xResolution || !w->yResolution)
        return fail(c, SSD_FID_SET_WINDOW, SSD_ERR_BAD_PARAMETER);
    if (!kind_offered(*c, w->kind, w->bitsPerPixel))
        return fail(c, FID_KIND, SSD_ERR_BAD_KIND);
    if (c->scanning)
        return fail(c, SSD_FID_SET_WINDOW, SSD_ERR_ALREADY_STARTED);
    c->x = w->x;
    c->y = w->y;
    c->width = w->width;
    c->height = w->height;
    c->windowBytesPerLine = ssd_bytes_per_line(w->bitsPerPixel, w->width);
    c->xRes = w->xResolution;
    c->yRes = w->yResolution;
    c->kind = w->kind;
    c->bits = w->bitsPerPixel;
    c->deviceTone = w->deviceTone;
    c->colourMatching = w->colourMatching;
    if (OSU_ERROR_WORD e = prepare_window(*c, *w))
        return e;
    // Set last, once prepare_window has accepted the values; on_get_window refuses to answer
    // without it.
    c->windowSet = 1;
    return 0;
}

OSU_ERROR_WORD on_start(DWORD*, Context* c, SSD_BLOCK* b) { return start_scan(*c, as<SSD_START_BLOCK>(b)); }

OSU_ERROR_WORD on_stop(DWORD*, Context* c, SSD_BLOCK*)
{
    end_session(*c, true);
    return 0;
}

OSU_ERROR_WORD on_read(DWORD*, Context* c, SSD_BLOCK* b) { return read_scan(*c, as<SSD_READ_BLOCK>(b)); }

OSU_ERROR_WORD on_get_window(DWORD*, Context* c, SSD_BLOCK* b)
{
    if (!c->windowSet)
        return fail(c, SSD_FID_GET_WINDOW, SSD_ERR_NO_WINDOW);
    return read_window_back(*c, as<SSD_WINDOW>(b));
}

OSU_ERROR_WORD on_get_caps(DWORD*, Context* c, SSD_BLOCK* b)
{
    OSU_ERROR_WORD w = 0;
    // During a scan read_caps is skipped and the capabilities already held are returned. The copy
    // starts at the block's first byte, so c->caps must have the layout of this message's block.
    if (!c->scanning)
        w = read_caps(*c, nullptr);
    std::memcpy(b, &c->caps, sizeof c->caps);
    return w;
}

OSU_ERROR_WORD on_max_window(DWORD*, Context* c, SSD_BLOCK* b) { return max_window(*c, as<SSD_WINDOW>(b)); }

OSU_ERROR_WORD on_min_window(DWORD*, Context* c, SSD_BLOCK* b)
{
    auto* w = as<SSD_WINDOW>(b);
    if (!kind_offered(*c, w->kind, w->bitsPerPixel))
        return fail(c, FID_KIND, SSD_ERR_BAD_KIND);
    min_window(w);
    return 0;
}

OSU_ERROR_WORD on_feeder_status(DWORD*, Context* c, SSD_BLOCK* b) { return feeder_status(*c, as<SSD_FEEDER_BLOCK>(b)); }

OSU_ERROR_WORD on_resolutions(DWORD*, Context*, SSD_BLOCK* b)
{
    static constexpr WORD kList[] = {12, 75, 150, 300, 600, 0};
    std::memcpy(g.resolutions, kList, sizeof kList);
    auto* r = as<SSD_RESOLUTION_LIST>(b);
    // The host gets a pointer into g, which outlives the call. The count covers the five values
    // and leaves out the 0 that closes the array.
    r->count = 5;
    r->list = g.resolutions;
    return 0;
}

OSU_ERROR_WORD on_dialog_names(DWORD*, Context*, SSD_BLOCK* b) { return dialog_names(as<SSD_DIALOG_BLOCK>(b)); }
OSU_ERROR_WORD on_show_dialog(DWORD*, Context* c, SSD_BLOCK* b) { return show_dialog(c, as<SSD_DIALOG_BLOCK>(b)); }
OSU_ERROR_WORD on_error_text(DWORD*, Context*, SSD_BLOCK* b) { return error_text(as<SSD_ERROR_TEXT_BLOCK>(b)); }

OSU_ERROR_WORD on_is_connected(DWORD*, Context* c, SSD_BLOCK*)
{
    return c->link.device ? 0 : fail(c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
}

OSU_ERROR_WORD nothing(DWORD*, Context*, SSD_BLOCK*) { return 0; }

OSU_ERROR_WORD on_resolution_limit(DWORD*, Context* c, SSD_BLOCK* b)
{
    as<SSD_VALUE_BLOCK>(b)->value = get_setting(*c, SET_LIMIT_RES) == 1.0f ? 1 : 0;
    return 0;
}

OSU_ERROR_WORD on_apply_tone(DWORD*, Context* c, SSD_BLOCK* b)
{
    apply_tone(*c, as<SSD_TONE_BAND>(b));
    return 0;
}

OSU_ERROR_WORD on_set_raw(DWORD*, Context*, SSD_BLOCK*)
{
    // The flag belongs to the process, not to a context, so the message also works before an open.
    // The paper dialog disables its automatic width box while it is set.
    g.raw = true;
    return 0;
}

OSU_ERROR_WORD on_command(DWORD*, Context* c, SSD_BLOCK* b) { return command(*c, as<SSD_COMMAND_BLOCK>(b)); }

OSU_ERROR_WORD on_set_tone(DWORD*, Context* c, SSD_BLOCK* b)
{
    const auto* t = as<SSD_TONE_TABLE>(b);
    c->toneOn = t->on;
    c->curveId = t->curveId;
    std::memcpy(c->tone, t->table, sizeof c->tone);
    return 0;
}

OSU_ERROR_WORD on_get_tone(DWORD*, Context* c, SSD_BLOCK* b)
{
    auto* t = as<SSD_TONE_TABLE>(b);
    t->on = c->toneOn;
    t->curveId = c->curveId;
    std::memcpy(t->table, c->tone, sizeof t->table);
    return 0;
}

OSU_ERROR_WORD on_page_size(DWORD*, Context* c, SSD_BLOCK* b)
{
    auto* p = as<SSD_PAGE_SIZE_BLOCK>(b);
    p->width = c->effectiveWidth;
    p->lines = c->linesRead;
    return 0;
}

OSU_ERROR_WORD on_get_paper(DWORD*, Context* c, SSD_BLOCK* b)
{
    const float v = get_setting(*c, SET_PAPER);
    // A negative setting is answered as 0, because casting one such as -1.0 to WORD would be
    // undefined.
    as<SSD_PAPER_SIZE_BLOCK>(b)->index = v < 0 ? 0 : static_cast<WORD>(v);
    return 0;
}

OSU_ERROR_WORD on_set_paper(DWORD*, Context* c, SSD_BLOCK* b)
{
    // The context and the setting are written together, so on_get_paper, which reads the setting,
    // agrees with paperIndex.
    c->paperIndex = as<SSD_PAPER_SIZE_BLOCK>(b)->index;
    set_setting(*c, SET_PAPER, c->paperIndex);
    return 0;
}

/* Only the scanner command library's errors are the device's own. */
OSU_ERROR_WORD on_error_class(DWORD*, Context*, SSD_BLOCK* b)
{
    // The return value is the answer here, not an error: 1 for a device error, 0 for any other.
    // The three codes below also set paperFault; other device codes leave that field as it came.
    auto* e = as<SSD_ERROR_CLASS_BLOCK>(b);
    if (e->functionId != SSD_FID_DEVICE) {
        e->paperFault = 0;
        return 0;
    }
    const DWORD code = OSU_GetErrorCode(e->error);
    if (code == PL_ERR_PAPER_JAM || code == PL_ERR_NOT_READY || code == PL_ERR_NO_PAPER)
        e->paperFault = 1;
    return 1;
}

using Handler = OSU_ERROR_WORD (*)(DWORD* word, Context* c, SSD_BLOCK* b);

// The fid is also a guard: a handler whose row has a non-zero one may use c without a test, while
// a handler with 0 must not touch c, which can be null.
struct Message {
    DWORD code;
    DWORD fid; /* of the "no context" answer; 0: needs no context */
    Handler run;
};

constexpr Message kMessages[] = {
    {SSD_OPEN, 0, on_open},
    {SSD_CLOSE, SSD_FID_CLOSE, on_close},
    {SSD_SET_WINDOW, SSD_FID_SET_WINDOW, on_set_window},
    {SSD_SET_FEEDER, SSD_FID_SET_FEEDER, nothing},
    {SSD_START, SSD_FID_START, on_start},
    {SSD_STOP, SSD_FID_STOP, on_stop},
    {SSD_SHOW_DIALOG, FID_DIALOG_CONTEXT, on_show_dialog},
    {SSD_GET_WINDOW, SSD_FID_GET_WINDOW, on_get_window},
    {SSD_GET_FEEDER_STATUS, SSD_FID_GET_FEEDER_STATUS, on_feeder_status},
    {SSD_READ, SSD_FID_READ, on_read},
    {SSD_GET_CAPS, SSD_FID_GET_CAPS, on_get_caps},
    {SSD_GET_MAX_WINDOW, SSD_FID_GET_MAX_WINDOW, on_max_window},
    {SSD_GET_MIN_WINDOW, SSD_FID_GET_MIN_WINDOW, on_min_window},
    {SSD_GET_RESOLUTIONS, SSD_FID_GET_RESOLUTIONS, on_resolutions},
    {SSD_GET_DIALOG_NAMES, SSD_FID_GET_DIALOG_NAMES, on_dialog_names},
    {SSD_GET_ERROR_TEXT, 0, on_error_text},
    {SSD_IS_CONNECTED, SSD_FID_GET_WINDOW, on_is_connected},
    {SSD_SET_OPTION, SSD_FID_GET_WINDOW, nothing},
    {SSD_END_JOB, 0, nothing},
    {SSD_END_SCAN_JOB, 0, nothing},
    {SSD_GET_RESOLUTION_LIMIT, FID_ENTRY, on_resolution_limit},
    {SSD_APPLY_TONE, FID_ENTRY, on_apply_tone},
    {SSD_SET_ROTATED, 0, nothing},
    {SSD_SET_RAW, 0, on_set_raw},
    {SSD_EXCHANGE_VALUES, 0, nothing},
    {SSD_COMMAND, FID_ENTRY, on_command},
    {SSD_SET_TONE_TABLE, FID_ENTRY, on_set_tone},
    {SSD_GET_PAGE_SIZE, FID_ENTRY, on_page_size},
    {SSD_GET_TONE_TABLE, FID_ENTRY, on_get_tone},
    {SSD_GET_PAPER_SIZE, FID_ENTRY, on_get_paper},
    {SSD_SET_PAPER_SIZE, FID_ENTRY, on_set_paper},
    {SSD_ERROR_CLASS, 0, on_error_class},
};

// Being constexpr, the search also serves the assertions below at build time. An unknown code
// gives null, which ssd_Entry turns into a bad parameter error.
constexpr const Message* find_message(DWORD code)
{
    for (const Message& m : kMessages)
        if (m.code == code)
            return &m;
    return nullptr;
}

// The counts are compared, so a message added to the protocol without a row here stops the build.
static_assert(std::size(kMessages) == std::size(SSD_MESSAGES), "every protocol message has an answer");
static_assert(find_message(SSD_READ)->fid == SSD_FID_READ);
static_assert(find_message(0x50003) == nullptr);

} // namespace

VLS_EXTERN_C BOOL VLSAPI ssd_Win32DllEntry(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g.module = module;
    return TRUE;
}

VLS_EXTERN_C OSU_ERROR_WORD VLSAPI ssd_Entry(DWORD* context, SSD_BLOCK* block)
{
    // Only the block's head is probed at first, because its code must be read to learn the full
    // size; the second probe then covers all info->blockSize bytes.
    if (!context || !block || OSU_IsBadPtr(context, sizeof *context, OSU_PROBE_BOTH) ||
        OSU_IsBadPtr(block, sizeof *block, OSU_PROBE_READ))
        return fail(nullptr, FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    Context* c = context_of(context);
    const Message* m = find_message(block->code);
    const SSD_MESSAGE_INFO* info = ssd_message_info(block->code);
    if (!m || !info)
        return fail(c, FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    /* the whole block is read and written in place */
    if (OSU_IsBadPtr(block, info->blockSize, OSU_PROBE_BOTH))
        return fail(c, FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    if (m->fid && !c)
        return fail(nullptr, m->fid, SSD_ERR_NO_CONTEXT);
    // Handlers get the word itself as well as the context, since opening and closing have to
    // change it.
    return m->run(context, c, block);
}

/* The C runtime's start-up code runs first and then calls this. */
VLS_EXTERN_C BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    return ssd_Win32DllEntry(module, reason, reserved);
}
