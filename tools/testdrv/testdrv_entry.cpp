/* A driver for tests: it answers the driver protocol for a made-up page
 * (testdrv_pattern), lets a script change any answer, and logs every
 * message it gets. */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "testdrv.h"

namespace {

// The state of one open driver, reached through the caller's context word. It starts zeroed, so
// there is no window and no scan until on_set_window and on_start have run.
struct Context {
    SSD_CAPS caps;
    SSD_WINDOW window;
    bool windowSet;
    bool scanning;
    DWORD bytesPerLine;
    DWORD delivered;
    OPM_PROGRESS_CALLBACK progress;
    DWORD progressContext;
    WORD paperSize;
    SSD_TONE_TABLE tone;
};

// Shared by all contexts and read again at each open. An open context keeps the capabilities built
// at its own open, while window limits follow the current script.
TestScript g_script;
bool g_scriptRead = false;
// Opening doesn't reset these, so a rule's nth message is counted across sessions.
std::map<DWORD, DWORD> g_counts; /* messages per code since the load */

// Packs the code into the high word, and the function id times 16 plus a detail into the low word.
// Id 0x12, code 5 and detail 1 give 0x00050121. A detail must stay below 16 or it runs into the
// id.
OSU_ERROR_WORD err(DWORD fid, DWORD code, DWORD detail = 0)
{
    return (code << 16) | ((fid * 16 | detail) & 0xFFFF);
}

// The word holds the context's address itself, so it must be nonzero here; dispatch sees to that
// for handlers marked needsContext.
Context* context_of(const DWORD* word) { return reinterpret_cast<Context*>(static_cast<UINT_PTR>(*word)); }

// A code without message information counts as a bare head, which limits both what is logged and
// what a rule may patch.
DWORD block_size(DWORD code)
{
    const SSD_MESSAGE_INFO* info = ssd_message_info(code);
    return info ? info->blockSize : sizeof(SSD_BLOCK);
}

template <class T>
T* as(SSD_BLOCK* b)
{
    return reinterpret_cast<T*>(b);
}

/* ---- the page and the capabilities ---- */

void build_caps(Context& c)
{
    SSD_CAPS& caps = c.caps;
    caps = SSD_CAPS{};
    caps.capsVersion = 1;
    caps.capsRevision = 1;
    caps.firmwareMajor = 1;
    caps.firmwareMinor = 1;
    caps.opticalXResolution = caps.opticalYResolution = g_script.resolution;
    caps.flags = SSD_CAPS_BIT7 | SSD_CAPS_BW | SSD_CAPS_GREY | SSD_CAPS_COLOUR;
    // Each depth is one bit at its index, so an index of 3 sets the value 8. kind_offered tests
    // the same bits.
    caps.greyDepths = 1u << ssd_depth_index(8);
    caps.colourDepths = 1u << ssd_depth_index(24);
    // The script's bytes go on last and are cut at the end of the record. They can replace any
    // built-in value, and with it the kinds that on_set_window accepts.
    for (const TestRule::Patch& p : g_script.caps) {
        BYTE* raw = reinterpret_cast<BYTE*>(&caps);
        for (size_t i = 0; i < p.bytes.size() && p.offset + i < sizeof caps; ++i)
            raw[p.offset + i] = p.bytes[i];
    }
}

/* kind and depth as the capabilities offer them */
bool kind_offered(const SSD_CAPS& caps, BYTE kind, BYTE bits)
{
    // A negative index means an unknown depth, and it is tested before each shift because a
    // negative shift is undefined.
    const int depth = ssd_depth_index(bits);
    switch (kind) {
    case SSD_KIND_BW:
        // Grey support alone is enough to offer black and white, at 1 bit per pixel.
        return (caps.flags & (SSD_CAPS_BW | SSD_CAPS_GREY)) && bits == 1;
    case SSD_KIND_GREY:
        return (caps.flags & SSD_CAPS_GREY) && depth >= 0 && (caps.greyDepths >> depth & 1);
    case SSD_KIND_COLOUR:
        return (caps.flags & SSD_CAPS_COLOUR) && depth >= 0 && (caps.colourDepths >> depth & 1);
    case SSD_KIND_FOURTH:
        return (caps.flags & SSD_CAPS_FOURTH) && depth >= 0 && (caps.fourthDepths >> depth & 1);
    default:
        return false;
    }
}

// Clears just the flag. The window and the line count stay, so on_page_size can still report the
// scan after it has ended.
void end_scan(Context& c) { c.scanning = false; }

/* ---- message handlers ---- */

OSU_ERROR_WORD on_open(DWORD* word, SSD_BLOCK* b)
{
    // A nonzero word is an open context; replacing it would lose the only reference to that
    // memory.
    if (*word)
        return err(SSD_FID_OPEN, SSD_ERR_ALREADY_OPEN);
    auto* c = static_cast<Context*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Context)));
    if (!c)
        return err(TESTDRV_FID_ENTRY, SSD_ERR_NO_MEMORY);
    *word = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(c));
    build_caps(*c);
    auto* open = as<SSD_OPEN_BLOCK>(b);
    open->versionMajor = 1;
    open->versionMinor = 1;
#ifdef TESTDRV_WITH_DEP
    char line[32];
    // Calling the import shows that it was found when the driver loaded; the log then reads "dep
    // 4242".
    std::snprintf(line, sizeof line, "dep %lu", tdep_Value());
    testdrv_log(line);
#endif
    return 0;
}

OSU_ERROR_WORD on_close(DWORD* word, SSD_BLOCK*)
{
    // Clearing the word afterwards makes later messages get the no-context answer and lets the
    // caller open again.
    HeapFree(GetProcessHeap(), 0, context_of(word));
    *word = 0;
    return 0;
}

OSU_ERROR_WORD on_get_caps(DWORD* word, SSD_BLOCK* b)
{
    std::memcpy(b, &context_of(word)->caps, sizeof(SSD_CAPS));
    return 0;
}

OSU_ERROR_WORD on_set_window(DWORD* word, SSD_BLOCK* b)
{
    Context& c = *context_of(word);
    const auto* w = as<SSD_WINDOW>(b);
    if (w->xResolution == 0 || w->yResolution == 0)
        return err(SSD_FID_SET_WINDOW, SSD_ERR_BAD_PARAMETER);
    if (!kind_offered(c.caps, w->kind, w->bitsPerPixel))
        return err(TESTDRV_FID_KIND, SSD_ERR_BAD_KIND);
    // The offsets are tested first so that the unsigned subtractions cannot wrap. On a page 1000
    // wide, x = 900 leaves room for a width of 100, and 101 is refused.
    if (w->width == 0 || w->height == 0 || w->x >= g_script.width || w->y >= g_script.height ||
        w->width > g_script.width - w->x || w->height > g_script.height - w->y)
        return err(SSD_FID_SET_WINDOW, SSD_ERR_BAD_PARAMETER, 1);
    // Stored only after all tests pass, so a refused window leaves the earlier one in force.
    c.window = *w;
    c.windowSet = true;
    c.bytesPerLine = ssd_bytes_per_line(w->bitsPerPixel, w->width);
    return 0;
}

OSU_ERROR_WORD on_get_window(DWORD* word, SSD_BLOCK* b)
{
    const Context& c = *context_of(word);
    if (!c.windowSet)
        return err(SSD_FID_GET_WINDOW, SSD_ERR_NO_WINDOW);
    std::memcpy(b, &c.window, sizeof c.window);
    return 0;
}

// The caller supplies kind and depth, and the rest is filled in. The largest offset is one less
// than the page, since on_set_window refuses an offset equal to the page size.
OSU_ERROR_WORD window_limit(DWORD* word, SSD_BLOCK* b, bool maximum)
{
    auto* w = as<SSD_WINDOW>(b);
    if (!kind_offered(context_of(word)->caps, w->kind, w->bitsPerPixel))
        return err(TESTDRV_FID_KIND, SSD_ERR_BAD_KIND);
    w->x = maximum ? g_script.width - 1 : 0;
    w->y = maximum ? g_script.height - 1 : 0;
    w->width = maximum ? g_script.width : 1;
    w->height = maximum ? g_script.height : 1;
    w->xResolution = w->yResolution = g_script.resolution;
    return 0;
}

OSU_ERROR_WORD on_get_max_window(DWORD* word, SSD_BLOCK* b) { return window_limit(word, b, true); }
OSU_ERROR_WORD on_get_min_window(DWORD* word, SSD_BLOCK* b) { return window_limit(word, b, false); }

OSU_ERROR_WORD on_start(DWORD* word, SSD_BLOCK* b)
{
    Context& c = *context_of(word);
    end_scan(c); /* a start during a scan begins it again */
    if (!c.windowSet)
        return err(SSD_FID_START, SSD_ERR_NO_WINDOW);
    auto* s = as<SSD_START_BLOCK>(b);
    // Kept for the whole scan, because on_read is what calls it.
    c.progress = s->progress;
    c.progressContext = s->progressContext;
    c.delivered = 0;
    s->bytesPerLine = c.bytesPerLine;
    s->lines = c.window.height;
    s->totalBytes = c.bytesPerLine * c.window.height;
    s->pixelsPerLine = c.window.width;
    c.scanning = true;
    return 0;
}

OSU_ERROR_WORD on_read(DWORD* word, SSD_BLOCK* b)
{
    Context& c = *context_of(word);
    auto* r = as<SSD_READ_BLOCK>(b);
    // The read that delivers the last line ends the scan, so one more read lands here instead of
    // returning zero lines.
    if (!c.scanning)
        return err(SSD_FID_READ, SSD_ERR_NOT_STARTED);
    const DWORD remaining = c.window.height - c.delivered;
    const DWORD n = r->linesWanted;
    /* a refused read ends the scan */
    if (r->bytesPerLine != c.bytesPerLine) {
        end_scan(c);
        return err(SSD_FID_READ, SSD_ERR_BAD_PARAMETER);
    }
    if (n > remaining) {
        end_scan(c);
        return err(SSD_FID_READ, SSD_ERR_TOO_MANY_LINES);
    }
    // A read of zero lines needs no buffer. It delivers nothing but still fills in the counts and
    // reports progress.
    if (n && IsBadWritePtr(r->buffer, static_cast<UINT_PTR>(n) * c.bytesPerLine)) {
        end_scan(c);
        return err(SSD_FID_READ, SSD_ERR_BAD_PARAMETER, 2);
    }
    r->linesDelivered = 0;
    r->stopped = 0;
    r->totalLines = c.window.height;
    for (DWORD j = 0; j < n; ++j) {
        BYTE* line = r->buffer + static_cast<UINT_PTR>(j) * c.bytesPerLine;
        // The pattern follows the row on the page, not in the window: with y = 100 and 20 lines
        // already delivered, this read starts at row 120. The column is the byte's index in the
        // delivered line.
        const DWORD row = c.window.y + c.delivered + j;
        for (DWORD i = 0; i < c.bytesPerLine; ++i)
            line[i] = testdrv_pattern(row, i);
    }
    c.delivered += n;
    r->linesDelivered = n;
    r->linesRemaining = c.window.height - c.delivered;
    if (r->linesRemaining == 0)
        end_scan(c);
    if (c.progress) {
        // The 64-bit factor keeps the product from overflowing. 825 of 1650 lines give 50, and the
        // height is nonzero because on_set_window refuses 0.
        const SHORT percent = static_cast<SHORT>(c.delivered * 100ull / c.window.height);
        // A callback answer of 0 stops the scan. The lines of this read stay delivered, and the
        // next read is refused.
        if (c.progress(c.progressContext, percent, 0) == 0) {
            r->stopped = 1;
            end_scan(c);
        }
    }
    return 0;
}

OSU_ERROR_WORD on_stop(DWORD* word, SSD_BLOCK*)
{
    end_scan(*context_of(word));
    return 0;
}

// Accepts a message without reading or changing its block.
OSU_ERROR_WORD answer_zero(DWORD*, SSD_BLOCK*) { return 0; }

OSU_ERROR_WORD on_error_class(DWORD*, SSD_BLOCK* b)
{
    auto* e = as<SSD_ERROR_CLASS_BLOCK>(b);
    e->paperFault = 0;
    // The return value here is the class, not an error word: 1 for an error from SSD_FID_DEVICE, 0
    // for others.
    return e->functionId == SSD_FID_DEVICE ? 1 : 0;
}

OSU_ERROR_WORD on_error_text(DWORD*, SSD_BLOCK* b)
{
    auto* e = as<SSD_ERROR_TEXT_BLOCK>(b);
    if (!e->buffer || e->bufferSize == 0 || IsBadWritePtr(e->buffer, e->bufferSize))
        return err(TESTDRV_FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    std::snprintf(e->buffer, e->bufferSize, "Test driver error %08lX", e->error);
    return 0;
}

OSU_ERROR_WORD on_dialog_names(DWORD*, SSD_BLOCK* b)
{
    auto* d = as<SSD_DIALOG_BLOCK>(b);
    // The answer is two zero bytes, an empty list, so the buffer must hold at least two.
    if (d->bufferSize <= 1 || !d->text || IsBadWritePtr(d->text, 2))
        return err(SSD_FID_GET_DIALOG_NAMES, SSD_ERR_BAD_PARAMETER);
    d->text[0] = d->text[1] = '\0';
    return 0;
}

OSU_ERROR_WORD on_show_dialog(DWORD*, SSD_BLOCK*) { return err(SSD_FID_SHOW_DIALOG, SSD_ERR_UNKNOWN_DIALOG); }

OSU_ERROR_WORD on_resolutions(DWORD*, SSD_BLOCK* b)
{
    // Static because the caller gets a pointer to it that outlives this call. The count leaves out
    // the closing 0, and the script's resolution doesn't change the list.
    static const WORD list[] = {75, 150, 300, 0};
    auto* r = as<SSD_RESOLUTION_LIST>(b);
    r->count = 3;
    r->list = list;
    return 0;
}

OSU_ERROR_WORD on_paper_size(DWORD* word, SSD_BLOCK* b)
{
    auto* p = as<SSD_PAPER_SIZE_BLOCK>(b);
    // One handler serves both directions, and the code in the block decides which. on_tone_table
    // works the same way.
    if (b->code == SSD_SET_PAPER_SIZE)
        context_of(word)->paperSize = p->index;
    else
        p->index = context_of(word)->paperSize;
    return 0;
}

OSU_ERROR_WORD on_tone_table(DWORD* word, SSD_BLOCK* b)
{
    Context& c = *context_of(word);
    auto* t = as<SSD_TONE_TABLE>(b);
    // Copies only what follows the head, so the caller's code and other head fields survive.
    // Before any table is set, the answer is all zeros.
    const size_t data = sizeof(SSD_TONE_TABLE) - sizeof(SSD_BLOCK);
    if (b->code == SSD_SET_TONE_TABLE)
        std::memcpy(reinterpret_cast<BYTE*>(&c.tone) + sizeof(SSD_BLOCK), reinterpret_cast<BYTE*>(t) + sizeof(SSD_BLOCK), data);
    else
        std::memcpy(reinterpret_cast<BYTE*>(t) + sizeof(SSD_BLOCK), reinterpret_cast<BYTE*>(&c.tone) + sizeof(SSD_BLOCK), data);
    return 0;
}

OSU_ERROR_WORD on_page_size(DWORD* word, SSD_BLOCK* b)
{
    const Context& c = *context_of(word);
    auto* p = as<SSD_PAGE_SIZE_BLOCK>(b);
    p->width = c.windowSet ? c.window.width : 0;
    // Lines delivered by the current or last scan; on_start sets the count back to 0.
    p->lines = c.delivered;
    return 0;
}

struct Handler {
    DWORD code;
    DWORD fid;         /* of the no-context answer */
    bool needsContext;
    OSU_ERROR_WORD (*run)(DWORD* word, SSD_BLOCK* block);
};

// A handler listed with false must not use the context, since it also runs while the word is 0.
// Codes not listed here get a bad-parameter answer from dispatch.
constexpr Handler kHandlers[] = {
    {SSD_OPEN, SSD_FID_OPEN, false, on_open},
    {SSD_CLOSE, SSD_FID_CLOSE, true, on_close},
    {SSD_SET_WINDOW, SSD_FID_SET_WINDOW, true, on_set_window},
    {SSD_SET_FEEDER, SSD_FID_SET_FEEDER, true, answer_zero},
    {SSD_START, SSD_FID_START, true, on_start},
    {SSD_STOP, SSD_FID_STOP, true, on_stop},
    {SSD_SHOW_DIALOG, SSD_FID_SHOW_DIALOG, true, on_show_dialog},
    {SSD_GET_WINDOW, SSD_FID_GET_WINDOW, true, on_get_window},
    {SSD_GET_FEEDER_STATUS, SSD_FID_GET_FEEDER_STATUS, true, answer_zero},
    {SSD_READ, SSD_FID_READ, true, on_read},
    {SSD_GET_CAPS, SSD_FID_GET_CAPS, true, on_get_caps},
    {SSD_GET_MAX_WINDOW, SSD_FID_GET_MAX_WINDOW, true, on_get_max_window},
    {SSD_GET_MIN_WINDOW, SSD_FID_GET_MIN_WINDOW, true, on_get_min_window},
    {SSD_GET_RESOLUTIONS, SSD_FID_GET_RESOLUTIONS, true, on_resolutions},
    {SSD_GET_DIALOG_NAMES, SSD_FID_GET_DIALOG_NAMES, true, on_dialog_names},
    {SSD_GET_ERROR_TEXT, 0, false, on_error_text},
    {SSD_IS_CONNECTED, SSD_FID_GET_WINDOW, true, answer_zero},
    {SSD_SET_OPTION, SSD_FID_GET_WINDOW, true, answer_zero},
    {SSD_END_JOB, 0, false, answer_zero},
    {SSD_END_SCAN_JOB, 0, false, answer_zero},
    {SSD_GET_RESOLUTION_LIMIT, SSD_FID_GET_WINDOW, true, answer_zero},
    {SSD_APPLY_TONE, SSD_FID_GET_WINDOW, true, answer_zero},
    {SSD_SET_ROTATED, 0, false, answer_zero},
    {SSD_SET_RAW, 0, false, answer_zero},
    {SSD_EXCHANGE_VALUES, 0, false, answer_zero},
    {SSD_COMMAND, SSD_FID_GET_WINDOW, true, answer_zero},
    {SSD_SET_TONE_TABLE, SSD_FID_GET_WINDOW, true, on_tone_table},
    {SSD_GET_PAGE_SIZE, SSD_FID_GET_WINDOW, true, on_page_size},
    {SSD_GET_TONE_TABLE, SSD_FID_GET_WINDOW, true, on_tone_table},
    {SSD_GET_PAPER_SIZE, SSD_FID_GET_WINDOW, true, on_paper_size},
    {SSD_SET_PAPER_SIZE, SSD_FID_GET_WINDOW, true, on_paper_size},
    {SSD_ERROR_CLASS, 0, false, on_error_class},
};

const Handler* handler_of(DWORD code)
{
    for (const Handler& h : kHandlers)
        if (h.code == code)
            return &h;
    return nullptr;
}

bool sub_matches(const TestRule& r, const SSD_BLOCK* b)
{
    if (!r.bySub)
        return true;
    // The code is tested before the cast, because other messages have no sub-code to read.
    return b->code == SSD_COMMAND && reinterpret_cast<const SSD_COMMAND_BLOCK*>(b)->subCode == r.sub;
}

// The first match in script order wins, so a narrow rule must stand before a general one. Counts
// start at 1, so nth = 1 means the first message.
const TestRule* rule_for(const SSD_BLOCK* b, DWORD count)
{
    for (const TestRule& r : g_script.rules)
        if (r.code == b->code && (r.nth == 0 || r.nth == count) && sub_matches(r, b))
            return &r;
    return nullptr;
}

void apply(const TestRule& rule, SSD_BLOCK* b)
{
    BYTE* raw = reinterpret_cast<BYTE*>(b);
    // Taken before the first patch, which may overwrite the code. Bytes past this size are
    // dropped: four bytes placed two before the end write only two.
    const DWORD size = block_size(b->code);
    for (const TestRule::Patch& p : rule.patches)
        for (size_t i = 0; i < p.bytes.size() && p.offset + i < size; ++i)
            raw[p.offset + i] = p.bytes[i];
}

OSU_ERROR_WORD dispatch(DWORD* word, SSD_BLOCK* b)
{
    if (!word || !b)
        return err(TESTDRV_FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    // Reading again at each open lets a test change the script without reloading the driver. Any
    // other message reads it only if none has been read yet.
    if (b->code == SSD_OPEN || !g_scriptRead) {
        g_script = testdrv_read_script();
        g_scriptRead = true;
    }
    const DWORD count = ++g_counts[b->code];
    const TestRule* rule = rule_for(b, count);
    // The handler doesn't run, so the driver's state stays as it was; a refused open, for
    // instance, creates no context.
    if (rule && rule->instead) {
        apply(*rule, b);
        return rule->error;
    }
    const Handler* h = handler_of(b->code);
    OSU_ERROR_WORD result;
    if (!h)
        result = err(TESTDRV_FID_ENTRY, SSD_ERR_BAD_PARAMETER);
    else if (h->needsContext && !*word)
        result = err(h->fid, SSD_ERR_NO_CONTEXT);
    else
        result = h->run(word, b);
    // The handler has already run and its effects stay. The rule patches its answer and replaces
    // its result, so a rule with error 0 turns a failure into success.
    if (rule) {
        apply(*rule, b);
        result = rule->error;
    }
    return result;
}

} // namespace

extern "C" OSU_ERROR_WORD VLSAPI ssd_Entry(DWORD* context, SSD_BLOCK* block)
{
    if (block && IsBadReadPtr(block, sizeof *block))
        block = nullptr; /* refused below like a null block */
    // Copied before dispatch because handlers write their answers into the same block. It stays
    // empty when the full record cannot be read.
    std::vector<BYTE> in;
    if (block) {
        const DWORD size = block_size(block->code);
        if (!IsBadReadPtr(block, size))
            in.assign(reinterpret_cast<BYTE*>(block), reinterpret_cast<BYTE*>(block) + size);
    }
    /* whole-record answers rewrite the head: log what came in */
    const SSD_BLOCK head = block ? *block : SSD_BLOCK{};
    // Open and close change the word, so the log gets the value it had on entry.
    const DWORD entryWord = context ? *context : 0;
    const OSU_ERROR_WORD result = dispatch(context, block);
    testdrv_log_message(block ? &head : nullptr, context ? &entryWord : nullptr, result, in);
    return result;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // Only process load and unload are handled below, so thread notices are switched off.
        DisableThreadLibraryCalls(module);
        char path[MAX_PATH] = "";
        GetModuleFileNameA(module, path, sizeof path);
        const char* base = std::strrchr(path, '\\');
        std::snprintf(g_testdrvName, sizeof g_testdrvName, "%s", base ? base + 1 : path);
        testdrv_log("load");
    } else if (reason == DLL_PROCESS_DETACH) {
        // On detach Windows passes a non-null reserved when the process is ending and null when
        // the library is freed, which lets the log tell the two apart.
        testdrv_log(reserved ? "exit" : "free");
    }
    return TRUE;
}
