/* The message log: appended line by line, so several processes and several
 * loads of the driver can share one file. */
#include <cstdio>
#include <string>

#include "testdrv.h"

char g_testdrvName[64] = "VLS_TEST.DRV";

namespace {

void append(const std::string& line)
{
    char path[MAX_PATH];
    // The call returns 0 when the variable is unset or empty and at least the buffer's size when
    // the path does not fit, so in both cases the line is dropped and the driver goes on without a
    // log.
    const DWORD n = GetEnvironmentVariableA(TESTDRV_LOG_VAR, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return;
    // OPEN_ALWAYS creates the log on the first line, and the sharing flags let other processes
    // keep it open meanwhile. The handle lives for one line only.
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(f, 0, nullptr, FILE_END);
    DWORD written = 0;
    // The whole line goes out in one call, so lines of different processes are not mixed within
    // each other.
    WriteFile(f, line.data(), line.size(), &written, nullptr);
    CloseHandle(f);
}

std::string prefix()
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %lu ", g_testdrvName, GetCurrentProcessId());
    return buf;
}

} // namespace

void testdrv_log(const char* what) { append(prefix() + what + "\n"); }

void testdrv_log_message(const SSD_BLOCK* block, const DWORD* context, OSU_ERROR_WORD result,
                         const std::vector<BYTE>& in)
{
    char head[64];
    const char* ctx = !context ? "-" : *context ? "1" : "0";
    if (block)
        std::snprintf(head, sizeof head, "msg %08lx %s %08lx ", block->code, ctx, result);
    else
        std::snprintf(head, sizeof head, "msg - %s %08lx ", ctx, result);
    std::string line = prefix() + head;
    if (!block)
        line += "-";
    static const char digits[] = "0123456789abcdef";
    for (BYTE b : in) {
        // High nibble first: the byte 0x1a is written as "1a".
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    append(line + "\n");
}
