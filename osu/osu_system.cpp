/* Path and text helpers, and the queries of the platform, a file, the disk
 * and memory. */
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "osu_state.h"
#include "osu_system.h"

namespace {

// Builds paths, trims text, and answers queries about the platform, a file, the disk and memory.
// The path and trim helpers read their input completely before they write to the caller's buffer.
// Disk and memory amounts are worked out in 64 bits and pass through saturate() on their way to a
// DWORD, so a large amount reads as this maximum. The file and disk queries return an error word,
// 0 for success. Only OSU_GetFreeMemory touches shared state, the byte counters in g_osu.
constexpr DWORD kWordMax = 0xFFFFFFFFu;

DWORD saturate(unsigned long long v) { return v > kWordMax ? kWordMax : static_cast<DWORD>(v); }

bool separator(char c) { return c == '\\' || c == '/'; }

// The views point into the string given to split_path, which must outlive them.
struct PathParts {
    std::string_view drive, dir, fname, ext;
};

// Takes the parts off from the left: drive, then directory with its last separator, then name and
// extension. The dot is looked for only after the directory is gone, so "C:\v1.2\readme" gives
// "C:", "\v1.2\", "readme" and no extension.
PathParts split_path(std::string_view p)
{
    PathParts parts;
    if (p.size() >= 2 && p[1] == ':') {
        parts.drive = p.substr(0, 2);
        p.remove_prefix(2);
    }
    const size_t slash = p.find_last_of("\\/");
    if (slash != std::string_view::npos) {
        parts.dir = p.substr(0, slash + 1);
        p.remove_prefix(slash + 1);
    }
    const size_t dot = p.find_last_of('.');
    parts.fname = p.substr(0, dot);
    if (dot != std::string_view::npos)
        parts.ext = p.substr(dot);
    return parts;
}

// Detail 1 means that the file exists but could not be opened; detail 0 stands for a null argument
// or a name that could not be created.
OSU_ERROR_WORD file_error(DWORD detail) { return OSU_ErrorEncode(OSU_FID_FILE_INFO, OSU_ERR_FILE_INFO, detail); }

bool version(OSVERSIONINFOA* v)
{
    *v = OSVERSIONINFOA{};
    // GetVersionExA refuses a structure whose size is not set.
    v->dwOSVersionInfoSize = sizeof *v;
    return GetVersionExA(v) != FALSE;
}

bool trimmed(WORD type) { return (type & (C1_SPACE | C1_CNTRL | C1_BLANK)) != 0; }

} // namespace

// A null component is taken from path, while an empty string leaves that part out. With path
// "C:\scan\a.txt" and ext "bak" the result is "C:\scan\a.bak": the missing dot is added, as are a
// missing colon after a one-letter drive and a missing separator after the directory.
void VLSAPI myMakePath(char* out, const char* path, const char* drive, const char* dir, const char* fname,
                       const char* ext)
{
    if (!out)
        return;
    const PathParts parts = split_path(path ? path : "");
    std::string result;
    const std::string_view d = drive ? drive : parts.drive;
    if (!d.empty()) {
        result += d;
        if (d.size() == 1)
            result += ':';
    }
    const std::string_view di = dir ? dir : parts.dir;
    result += di;
    if (!di.empty() && !separator(di.back()))
        result += '\\';
    result += fname ? fname : parts.fname;
    const std::string_view e = ext ? ext : parts.ext;
    if (!e.empty() && e.front() != '.')
        result += '.';
    result += e;
    /* the caller's buffer holds MAX_PATH bytes: a path that does not fit
     * becomes empty rather than a shorter path naming another file */
    if (result.size() >= MAX_PATH)
        result.clear();
    // The result is complete before out is written, so out may be the same buffer as path.
    std::memcpy(out, result.c_str(), result.size() + 1);
}

// Trims in UTF-16, so that a double-byte OEM character is classified whole. dst needs room for the
// length of src plus one byte. With both flags "  ab " gives begin 2 and end 4, so "ab" is
// written.
BOOL VLSAPI myDeleteWhilteSpace(char* dst, const char* src, int flags)
{
    if (!dst || !src)
        return FALSE;
    const int n = static_cast<int>(std::strlen(src));
    if (n < 1) {
        dst[0] = '\0';
        return TRUE;
    }
    const int wn = MultiByteToWideChar(CP_OEMCP, 0, src, n, nullptr, 0);
    // One block holds both arrays: wn + 1 characters, then as many type words.
    auto* wide = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (wn + 1) * (sizeof(WCHAR) + sizeof(WORD))));
    if (!wide)
        return FALSE;
    WORD* types = reinterpret_cast<WORD*>(wide + wn + 1);
    MultiByteToWideChar(CP_OEMCP, 0, src, n, wide, wn);
    // Without character types nothing counts as blank and the text is kept whole.
    if (!GetStringTypeExW(LOCALE_USER_DEFAULT, CT_CTYPE1, wide, wn, types))
        std::fill(types, types + wn, WORD{0});
    int begin = 0, end = wn;
    if (flags & OSU_TRIM_TRAILING)
        while (end > begin && trimmed(types[end - 1]))
            --end;
    if (flags & OSU_TRIM_LEADING)
        while (begin < end && trimmed(types[begin]))
            ++begin;
    std::memset(dst, 0, n);
    int written = 0;
    if (end > begin)
        written = WideCharToMultiByte(CP_OEMCP, 0, wide + begin, end - begin, dst, n, nullptr, nullptr);
    // The conversion gets an explicit length and so writes no terminator of its own.
    dst[std::clamp(written, 0, n)] = '\0';
    LocalFree(wide);
    return TRUE;
}

DWORD VLSAPI myGetWin32Platform(void)
{
    OSVERSIONINFOA v;
    version(&v);
    return v.dwPlatformId;
}

BOOL VLSAPI OSU_IsWin32s(void)
{
    OSVERSIONINFOA v;
    // The query must have succeeded, because a failed one leaves the platform id 0, which is
    // VER_PLATFORM_WIN32s.
    return version(&v) && v.dwPlatformId == VER_PLATFORM_WIN32s;
}

// SM_CLEANBOOT is 0 for a normal start and nonzero in the safe modes.
BOOL VLSAPI OSU_IsValidOSMode(void) { return GetSystemMetrics(SM_CLEANBOOT) == 0; }

OSU_ERROR_WORD VLSAPI OSU_AssertFailed(void) { return 0; }

OSU_ERROR_WORD VLSAPI OSU_GetFileInformation(const char* path, OSU_FILE_INFO* info)
{
    if (!path || !info)
        return file_error(0);
    const DWORD attr = GetFileAttributesA(path);
    if (attr != INVALID_FILE_ATTRIBUTES) {
        // These fields hold the attribute's own bit, not 1; the four masks all fit in a BYTE.
        info->readOnly = static_cast<BYTE>(attr & FILE_ATTRIBUTE_READONLY);
        info->system = static_cast<BYTE>(attr & FILE_ATTRIBUTE_SYSTEM);
        info->normal = static_cast<BYTE>(attr & FILE_ATTRIBUTE_NORMAL);
        info->directory = static_cast<BYTE>(attr & FILE_ATTRIBUTE_DIRECTORY);
        info->exists = 1;
        HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return file_error(1);
        info->size = GetFileSize(f, nullptr);
        CloseHandle(f);
        return 0;
    }
    *info = OSU_FILE_INFO{};
    /* the caller learns whether the file could be created */
    HANDLE f = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW fails if the name exists after all, so the deletion below can only hit the file
    // made here.
    if (f == INVALID_HANDLE_VALUE)
        return file_error(0);
    info->size = GetFileSize(f, nullptr);
    // The file was opened without sharing, so it must be closed before it can be deleted.
    CloseHandle(f);
    DeleteFileA(path);
    return 0;
}

OSU_ERROR_WORD VLSAPI OSU_GetFreeDiskSpace(const char* rootPath, DWORD* freeBytes, DWORD* totalBytes)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(rootPath, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return OSU_ErrorEncode(OSU_FID_DISK_SPACE, OSU_ERR_DISK_SPACE, 0);
    /* disks beyond 4 GB: the 32-bit answer saturates instead of wrapping */
    const unsigned long long cluster = static_cast<unsigned long long>(sectorsPerCluster) * bytesPerSector;
    // For example, 64 sectors of 512 bytes and 200000 free clusters make 6553600000 bytes,
    // reported as 0xFFFFFFFF.
    if (freeBytes)
        *freeBytes = saturate(cluster * freeClusters);
    if (totalBytes)
        *totalBytes = saturate(cluster * totalClusters);
    return 0;
}

DWORD VLSAPI OSU_GetFreeMemory(OSU_MEMORY_INFO* info)
{
    using StatusEx = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof ex;
    // Looked up at run time because early Windows versions lack this export, and a static import
    // would keep the module from loading there.
    const auto statusEx =
        reinterpret_cast<StatusEx>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GlobalMemoryStatusEx")));
    if (!statusEx || !statusEx(&ex)) {
        MEMORYSTATUS s{};
        s.dwLength = sizeof s;
        GlobalMemoryStatus(&s);
        // The older call's values go into the same structure, so the code below serves both cases.
        ex.dwMemoryLoad = s.dwMemoryLoad;
        ex.ullTotalPhys = s.dwTotalPhys;
        ex.ullAvailPhys = s.dwAvailPhys;
        ex.ullTotalPageFile = s.dwTotalPageFile;
        ex.ullAvailPageFile = s.dwAvailPageFile;
        ex.ullTotalVirtual = s.dwTotalVirtual;
        ex.ullAvailVirtual = s.dwAvailVirtual;
    }
    // The counters need g_osu, so info may be passed only between attach and detach.
    if (info) {
        const OSU_BYTE_COUNTERS& c = g_osu->bytes;
        *info = OSU_MEMORY_INFO{c.global, c.local, c.mapped, c.total, ex.dwMemoryLoad,
                                saturate(ex.ullTotalPhys), saturate(ex.ullAvailPhys), saturate(ex.ullTotalPageFile),
                                saturate(ex.ullAvailPageFile), saturate(ex.ullTotalVirtual), saturate(ex.ullAvailVirtual)};
    }
    // The sum is formed in 64 bits before it is cut to the DWORD range.
    return saturate(ex.ullAvailPhys + ex.ullAvailPageFile);
}
