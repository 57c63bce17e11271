/* Message text files: numbered byte strings in a file per text key, mapped
 * read-only under the key's name so that every process of the suite shares
 * one mapping.  Nothing read from a file is trusted: every offset and length
 * is checked against the bytes the view really has. */
#include <cstring>
#include <string_view>

#include "osu_state.h"

namespace {

constexpr std::string_view kKeys[] = {
    "Vellomar S Text", "VLS-48631 Text", "Vellomar S Config",   "VLS-Z4TR Text",
    "VLS-7184 Text",   "RQ-7196 Text",   "RQ-7153 Text",        "TV_410 Text",
    "TV_820 Text",     "VLRX72 Text",    "VLS-Drv_Common Text", "QFU_820 Text",
};

constexpr DWORD kPathMax = 255;
/* Another process may hold the file but not have made its mapping yet. */
constexpr int kRaceRetries = 20;
constexpr DWORD kRaceWaitMs = 10;

OSU_ERROR_WORD err(DWORD fid, DWORD code, DWORD detail = 0)
{
    return OSU_ErrorEncode(fid, code, detail);
}

bool known_key(const char* key)
{
    if (!key || OSU_IsBadPtr(key, 1, OSU_PROBE_READ))
        return false;
    const std::string_view k(key);
    for (std::string_view known : kKeys)
        if (k == known)
            return true;
    return false;
}

OSU_TEXT_SLOT* slot_of(OSU_TEXT_HANDLE handle)
{
    if (!g_osu || handle < 0 || handle >= OSU_TEXT_SLOTS || !g_osu->texts[handle].used)
        return nullptr;
    return &g_osu->texts[handle];
}

void clear(OSU_TEXT_SLOT& s) { s = OSU_TEXT_SLOT{INVALID_HANDLE_VALUE, nullptr, nullptr, 0, 0}; }

/* What may be read of a view: the file's size where it can be had, never
 * more than the pages the view really spans. */
DWORD readable_size(const void* view, HANDLE file, const char* path)
{
    MEMORY_BASIC_INFORMATION mbi{};
    if (!VirtualQuery(view, &mbi, sizeof mbi) || mbi.BaseAddress != view)
        return 0;
    unsigned long long size = mbi.RegionSize;
    ULARGE_INTEGER fileSize{};
    bool known = false;
    if (file != INVALID_HANDLE_VALUE) {
        fileSize.LowPart = GetFileSize(file, &fileSize.HighPart);
        known = fileSize.LowPart != INVALID_FILE_SIZE || GetLastError() == NO_ERROR;
    } else {
        WIN32_FILE_ATTRIBUTE_DATA a{};
        if (GetFileAttributesExA(path, GetFileExInfoStandard, &a)) {
            fileSize.LowPart = a.nFileSizeLow;
            fileSize.HighPart = a.nFileSizeHigh;
            known = true;
        }
    }
    if (known && fileSize.QuadPart < size)
        size = fileSize.QuadPart;
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(size);
}

DWORD get32(const BYTE* p)
{
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

/* The entry of a text number, checked against the view.  Any offset or
 * length outside the view, and a stored text without its terminator, make
 * the entry unreadable. */
struct Entry {
    bool ok;
    const BYTE* text;
    DWORD length;
};

Entry find_entry(const OSU_TEXT_SLOT& s, DWORD number)
{
    using u64 = unsigned long long;
    const u64 size = s.size;
    if (size < sizeof(OSU_TEXT_FILE_HEADER))
        return {};
    OSU_TEXT_FILE_HEADER h;
    std::memcpy(&h, s.view, sizeof h);
    if (number >= h.count)
        return {};
    const u64 slot = u64(h.indexOffset) + 4ull * number;
    if (slot + 4 > size)
        return {};
    const u64 entry = get32(s.view + slot);
    if (entry + 4 > size)
        return {};
    const DWORD length = get32(s.view + entry);
    if (entry + 4 + length > size)
        return {};
    const BYTE* text = s.view + entry + 4;
    if (length != 0 && text[length - 1] != 0)
        return {};
    return {true, text, length};
}

} // namespace

void osu_text_init()
{
    for (OSU_TEXT_SLOT& s : g_osu->texts)
        clear(s);
}

OSU_ERROR_WORD VLSAPI OSU_LoadText(OSU_TEXT_HANDLE* handleOut, const char* key)
{
    if (OSU_IsBadPtr(handleOut, sizeof *handleOut, OSU_PROBE_WRITE))
        return err(OSU_FID_LOAD_TEXT, OSU_ERR_BAD_POINTER);
    *handleOut = OSU_NO_TEXT;
    if (!g_osu)
        return err(OSU_FID_LOAD_TEXT, OSU_ERR_NO_TEXT_SLOT);
    int index = 0;
    while (index < OSU_TEXT_SLOTS && g_osu->texts[index].used)
        ++index;
    if (index == OSU_TEXT_SLOTS)
        return err(OSU_FID_LOAD_TEXT, OSU_ERR_NO_TEXT_SLOT);
    if (!known_key(key))
        return err(OSU_FID_LOAD_TEXT, OSU_ERR_TEXT_KEY);
    char path[kPathMax + 1] = "";
    if (OSU_GetProfileString(key, path, kPathMax) != ERROR_SUCCESS)
        return err(OSU_FID_LOAD_TEXT, OSU_ERR_TEXT_KEY, 1);

    /* The first process of the suite holds the file and makes the mapping;
     * later loads, here or elsewhere, find the file held and open the
     * mapping by name. */
    HANDLE file = INVALID_HANDLE_VALUE, mapping = nullptr;
    for (int attempt = 0; !mapping && attempt <= kRaceRetries; ++attempt) {
        if (attempt)
            Sleep(kRaceWaitMs);
        file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, key);
            break;
        }
        const bool held = GetLastError() == ERROR_SHARING_VIOLATION;
        mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, key);
        if (!held)
            break;
    }
    if (!mapping) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return err(OSU_FID_LOAD_TEXT, OSU_ERR_TEXT_MAP, 1);
    }
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return err(OSU_FID_LOAD_TEXT, OSU_ERR_TEXT_MAP, 0);
    }
    OSU_TEXT_SLOT& s = g_osu->texts[index];
    s.file = file;
    s.view = static_cast<const BYTE*>(view);
    s.mapping = mapping;
    s.size = readable_size(view, file, path);
    s.used = 1;
    *handleOut = index;
    return 0;
}

OSU_ERROR_WORD VLSAPI OSU_GetString(OSU_TEXT_HANDLE handle, DWORD number, WORD bufSize, char* buf)
{
    const OSU_TEXT_SLOT* s = slot_of(handle);
    if (!s)
        return err(OSU_FID_GET_STRING, OSU_ERR_BAD_HANDLE);
    const Entry e = find_entry(*s, number);
    if (!e.ok)
        return err(OSU_FID_GET_STRING, OSU_ERR_TEXT_INDEX);
    if (e.length <= bufSize)
        return OSU_MemCopy(e.text, buf, e.length);
    const OSU_ERROR_WORD rc = OSU_MemCopy(e.text, buf, bufSize);
    if (rc)
        return rc;
    buf[bufSize - 1] = '\0';
    return err(OSU_FID_GET_STRING, OSU_ERR_TEXT_TRUNCATED);
}

OSU_ERROR_WORD VLSAPI OSU_FreeText(OSU_TEXT_HANDLE handle)
{
    OSU_TEXT_SLOT* s = slot_of(handle);
    if (!s)
        return err(OSU_FID_FREE_TEXT, OSU_ERR_BAD_HANDLE);
    s->used = 0;
    UnmapViewOfFile(s->view);
    CloseHandle(s->mapping);
    if (s->file != INVALID_HANDLE_VALUE)
        CloseHandle(s->file);
    clear(*s);
    return 0;
}
