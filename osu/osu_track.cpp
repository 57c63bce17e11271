/* Allocation tracking for development builds, and the debug console, whose
 * functions do nothing.  Nothing in the suite calls them; they stay part of
 * the library's exports. */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "osu_runtime.h"
#include "osu_state.h"

namespace {

// Wraps the allocation and text-loading calls and keeps one record for each wrapped call in a
// linked list, with the caller's file and line. The matching free wrappers take the record out
// again, so what stays in the list was not released through them. Either dump function hands the
// remaining records on and empties the list, which makes a second dump start from nothing. Records
// come straight from LocalAlloc, not from the wrapper, so that tracking does not track itself.
struct TrackRecord {
    TrackRecord* next;
    DWORD value; /* a block address or a text handle */
    char text[OSU_TRACK_TEXT_MAX];
};

TrackRecord* g_tracked = nullptr; /* newest first; per process, unguarded */

void record(DWORD value, const char* file, int line, const char* operation)
{
    auto* r = static_cast<TrackRecord*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(TrackRecord)));
    if (!r) {
        dputs("malloc failed");
        return;
    }
    r->value = value;
    std::snprintf(r->text, sizeof r->text, "%s\t%d\t:%s\r\n", file ? file : "", line, operation);
    r->next = g_tracked;
    g_tracked = r;
}

// Walks the links rather than the records, so the head needs no special case. Only the newest
// record with this value goes; an unknown value changes nothing.
void forget(DWORD value)
{
    for (TrackRecord** link = &g_tracked; *link; link = &(*link)->next) {
        if ((*link)->value == value) {
            TrackRecord* r = *link;
            *link = r->next;
            LocalFree(r);
            return;
        }
    }
}

// Relies on 32-bit pointers: the cast does not compile where a pointer is wider than a DWORD.
DWORD as_value(const void* p) { return reinterpret_cast<DWORD>(p); }

// Returns the length, which k_DumpTagToFile uses as its byte count. With two-digit fields the line
// takes 38 characters, well inside the callers' 64.
int time_line(char* buf, size_t size)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return std::snprintf(buf, size, "***** %d/%d/%d %d:%d:%d **********\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                         t.wMinute, t.wSecond);
}

/* Hands every record to `sink`, newest first, and frees it. */
template <class Sink>
void drain(Sink sink)
{
    while (TrackRecord* r = g_tracked) {
        // Unlinked before the sink runs, so the list is in order even while the text is being
        // handed over. The record is freed only afterwards, because the text lives inside it.
        g_tracked = r->next;
        sink(r->text);
        LocalFree(r);
    }
}

} // namespace

HLOCAL VLSAPI k_LocalAlloc(UINT flags, DWORD bytes, const char* file, int line)
{
    HLOCAL h = LocalAlloc(flags, bytes);
    record(as_value(h), file, line, "LocalAlloc");
    return h;
}

HLOCAL VLSAPI k_LocalFree(void* block)
{
    // The record goes first: once the block is free, its address may be given to a new allocation.
    // It is gone whether or not the free succeeds.
    forget(as_value(block));
    return LocalFree(block);
}

HGLOBAL VLSAPI k_GlobalAlloc(UINT flags, DWORD bytes, const char* file, int line)
{
    HGLOBAL h = GlobalAlloc(flags, bytes);
    record(as_value(h), file, line, "GlobalAlloc");
    return h;
}

HGLOBAL VLSAPI k_GlobalFree(void* block)
{
    forget(as_value(block));
    return GlobalFree(block);
}

OSU_ERROR_WORD VLSAPI k_OSU_AllocateMem(BYTE local, DWORD bytes, void** out, const char* file, int line)
{
    const OSU_ERROR_WORD w = OSU_AllocateMem(local, bytes, out);
    record(as_value(*out), file, line, "OSU_AllocateMem");
    return w;
}

OSU_ERROR_WORD VLSAPI k_OSU_FreeMem(void* block)
{
    forget(as_value(block));
    return OSU_FreeMem(block);
}

OSU_ERROR_WORD VLSAPI k_OSU_LoadText(OSU_TEXT_HANDLE* out, const char* key, const char* file, int line)
{
    const OSU_ERROR_WORD w = OSU_LoadText(out, key);
    record(static_cast<DWORD>(*out), file, line, "OSU_LoadText");
    return w;
}

OSU_ERROR_WORD VLSAPI k_OSU_FreeText(OSU_TEXT_HANDLE handle)
{
    forget(static_cast<DWORD>(handle));
    return OSU_FreeText(handle);
}

void VLSAPI k_DumpTag(void)
{
    char line[64];
    time_line(line, sizeof line);
    dprintf("%s", line);
    // Since dputs has an empty body, the effect of this call is to free the records.
    drain([](const char* text) { dputs(text); });
}

BOOL VLSAPI k_DumpTagToFile(void)
{
    // An earlier dump is overwritten. If the file cannot be opened, the list is left as it was for
    // another attempt.
    HANDLE f = CreateFileA(OSU_TRACK_FILE, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return FALSE;
    auto put = [f](const char* text, DWORD n) {
        DWORD written = 0;
        WriteFile(f, text, n, &written, nullptr);
    };
    char line[64];
    const int n = time_line(line, sizeof line);
    put(line, static_cast<DWORD>(n));
    drain([&](const char* text) { put(text, static_cast<DWORD>(std::strlen(text))); });
    return CloseHandle(f);
}

DWORD VLSAPI fs_ConsoleInit(DWORD, DWORD) { return 0; }
void VLSAPI fs_ConsoleWidth(DWORD, DWORD) {}
void VLSAPI dputs(const char*) {}
void VLSCDECL dprintf(const char*, ...) {}
int VLSAPI dgetchar(void) { return 0; }
