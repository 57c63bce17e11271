/* Runtime exports: plain forwards to the C runtime for the libraries that
 * carry none, the compilers' float-to-integer helper, and two number
 * conversions of the library's own. */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <io.h>

#include "osu_runtime.h"
#include "osu_state.h"

/* _ftol: the value comes on the x87 stack and is popped; the result is the
 * 64-bit integer truncated toward zero in EDX:EAX.  Only EAX and EDX are
 * changed, and the caller's control word is put back. */
asm(".text\n"
    ".globl __ftol\n"
    ".def __ftol; .scl 2; .type 32; .endef\n"
    "__ftol:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    subl $12, %esp\n"
    "    fnstcw -2(%ebp)\n"
    "    movzwl -2(%ebp), %eax\n"
    "    orl $0x0C00, %eax\n" /* rounding: toward zero */
    "    movw %ax, -4(%ebp)\n"
    "    fldcw -4(%ebp)\n"
    "    fistpll -12(%ebp)\n"
    "    fldcw -2(%ebp)\n"
    "    movl -12(%ebp), %eax\n"
    "    movl -8(%ebp), %edx\n"
    "    leave\n"
    "    ret\n");

namespace {

/* Wide enough for every finite double with two decimals (309 digits), so
 * the text is never cut. */
constexpr size_t kNumberText = 320;
char g_ftoaText[kNumberText];
char g_ftolWork[kNumberText];

/* The magnitude, rounded to `decimals` places, into buf. */
void magnitude_text(double value, int decimals, char (&buf)[kNumberText])
{
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
}

} // namespace

int VLSAPI OSU_rt_memcmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }
void* VLSAPI OSU_rt_memcpy(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }
void* VLSAPI OSU_rt_memset(void* dst, int c, size_t n) { return std::memset(dst, c, n); }
void* VLSAPI OSU_rt_memchr(const void* p, int c, size_t n) { return const_cast<void*>(std::memchr(p, c, n)); }
void* VLSAPI OSU_rt_memmove(void* dst, const void* src, size_t n) { return std::memmove(dst, src, n); }

char* VLSAPI OSU_rt_strcpy(char* dst, const char* src) { return std::strcpy(dst, src); }
char* VLSAPI OSU_rt_strcat(char* dst, const char* src) { return std::strcat(dst, src); }
int VLSAPI OSU_rt_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
size_t VLSAPI OSU_rt_strlen(const char* s) { return std::strlen(s); }
char* VLSAPI OSU_rt_strchr(const char* s, int c) { return const_cast<char*>(std::strchr(s, c)); }
int VLSAPI OSU_rt_strcmpi(const char* a, const char* b) { return _strcmpi(a, b); }
int VLSAPI OSU_rt_stricmp(const char* a, const char* b) { return _stricmp(a, b); }
char* VLSAPI OSU_rt_strncat(char* dst, const char* src, size_t n) { return std::strncat(dst, src, n); }
int VLSAPI OSU_rt_strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
char* VLSAPI OSU_rt_strncpy(char* dst, const char* src, size_t n) { return std::strncpy(dst, src, n); }
char* VLSAPI OSU_rt_strrchr(const char* s, int c) { return const_cast<char*>(std::strrchr(s, c)); }
int VLSAPI OSU_rt_strnicmp(const char* a, const char* b, size_t n) { return _strnicmp(a, b, n); }
char* VLSAPI OSU_rt_strtok(char* s, const char* delimiters) { return std::strtok(s, delimiters); }

long VLSAPI OSU_rt_atol(const char* s) { return std::atol(s); }
char* VLSAPI OSU_rt_itoa(int value, char* buf, int radix) { return _itoa(value, buf, radix); }
double VLSAPI OSU_rt_atof(const char* s) { return std::atof(s); }

int VLSCDECL OSU_rt_open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = va_arg(args, int); /* read only when creating, as the runtime does */
    va_end(args);
    return _open(path, flags, mode);
}
int VLSAPI OSU_rt_read(int fd, void* buf, unsigned int n) { return _read(fd, buf, n); }
int VLSAPI OSU_rt_remove(const char* path) { return std::remove(path); }
int VLSAPI OSU_rt_rename(const char* from, const char* to) { return std::rename(from, to); }
long VLSAPI OSU_rt_tell(int fd) { return _tell(fd); }
int VLSAPI OSU_rt_unlink(const char* path) { return _unlink(path); }
int VLSAPI OSU_rt_write(int fd, const void* buf, unsigned int n) { return _write(fd, buf, n); }
int VLSAPI OSU_rt_close(int fd) { return _close(fd); }
int VLSAPI OSU_rt_creat(const char* path, int mode) { return _creat(path, mode); }
long VLSAPI OSU_rt_lseek(int fd, long offset, int origin) { return _lseek(fd, offset, origin); }
char* VLSAPI OSU_rt_mktemp(char* pattern) { return _mktemp(pattern); }
int VLSAPI OSU_rt_dup(int fd) { return _dup(fd); }
int VLSAPI OSU_rt_access(const char* path, int mode) { return _access(path, mode); }

long VLSAPI OSU_rt_time(long* out)
{
    const __time32_t t = _time32(nullptr);
    if (out)
        *out = t;
    return t;
}

double VLSAPI OSU_rt_cos(double x) { return std::cos(x); }
double VLSAPI OSU_rt_sqrt(double x) { return std::sqrt(x); }
double VLSAPI OSU_rt_tan(double x) { return std::tan(x); }
double VLSAPI OSU_rt_atan2(double y, double x) { return std::atan2(y, x); }
double VLSAPI OSU_rt_sin(double x) { return std::sin(x); }
double VLSAPI OSU_rt_pow(double x, double y) { return std::pow(x, y); }

void VLSAPI OSU_rt_exit(int code) { std::exit(code); }

const char* VLSAPI OSU_rt_ftoa(double value)
{
    magnitude_text(value, 2, g_ftoaText);
    return g_ftoaText;
}

long VLSAPI OSU_rt_ftol(double value)
{
    magnitude_text(value, 1, g_ftolWork);
    if (char* point = std::strchr(g_ftolWork, '.'))
        *point = '\0';
    return OSU_rt_atol(g_ftolWork);
}
