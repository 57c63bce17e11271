/* Runtime functions exported by the platform services for the libraries of
 * the suite that link no runtime of their own, the library's own number
 * conversions, allocation tracking and the (empty) debug console. */
#ifndef OSU_RUNTIME_H
#define OSU_RUNTIME_H

#include <stddef.h>

#include "osu_text.h"
#include "vls_base.h"

#define OSU_TRACK_TEXT_MAX 256
#define OSU_TRACK_FILE "K_MEM.TXT"

#ifdef __cplusplus
extern "C" {
#endif

/* memory */
int VLSAPI OSU_rt_memcmp(const void* a, const void* b, size_t n);
void* VLSAPI OSU_rt_memcpy(void* dst, const void* src, size_t n);
void* VLSAPI OSU_rt_memset(void* dst, int c, size_t n);
void* VLSAPI OSU_rt_memchr(const void* p, int c, size_t n);
void* VLSAPI OSU_rt_memmove(void* dst, const void* src, size_t n);

/* strings */
char* VLSAPI OSU_rt_strcpy(char* dst, const char* src);
char* VLSAPI OSU_rt_strcat(char* dst, const char* src);
int VLSAPI OSU_rt_strcmp(const char* a, const char* b);
size_t VLSAPI OSU_rt_strlen(const char* s);
char* VLSAPI OSU_rt_strchr(const char* s, int c);
int VLSAPI OSU_rt_strcmpi(const char* a, const char* b);
int VLSAPI OSU_rt_stricmp(const char* a, const char* b);
char* VLSAPI OSU_rt_strncat(char* dst, const char* src, size_t n);
int VLSAPI OSU_rt_strncmp(const char* a, const char* b, size_t n);
char* VLSAPI OSU_rt_strncpy(char* dst, const char* src, size_t n);
char* VLSAPI OSU_rt_strrchr(const char* s, int c);
int VLSAPI OSU_rt_strnicmp(const char* a, const char* b, size_t n);
char* VLSAPI OSU_rt_strtok(char* s, const char* delimiters);

/* conversions */
long VLSAPI OSU_rt_atol(const char* s);
char* VLSAPI OSU_rt_itoa(int value, char* buf, int radix);
double VLSAPI OSU_rt_atof(const char* s);

/* files, on the runtime's integer file handles */
int VLSCDECL OSU_rt_open(const char* path, int flags, ...);
int VLSAPI OSU_rt_read(int fd, void* buf, unsigned int n);
int VLSAPI OSU_rt_remove(const char* path);
int VLSAPI OSU_rt_rename(const char* from, const char* to);
long VLSAPI OSU_rt_tell(int fd);
int VLSAPI OSU_rt_unlink(const char* path);
int VLSAPI OSU_rt_write(int fd, const void* buf, unsigned int n);
int VLSAPI OSU_rt_close(int fd);
int VLSAPI OSU_rt_creat(const char* path, int mode);
long VLSAPI OSU_rt_lseek(int fd, long offset, int origin);
char* VLSAPI OSU_rt_mktemp(char* pattern);
int VLSAPI OSU_rt_dup(int fd);
int VLSAPI OSU_rt_access(const char* path, int mode);

/* time: seconds since 1970 as the runtime's 32-bit time value */
long VLSAPI OSU_rt_time(long* out);

/* mathematics */
double VLSAPI OSU_rt_cos(double x);
double VLSAPI OSU_rt_sqrt(double x);
double VLSAPI OSU_rt_tan(double x);
double VLSAPI OSU_rt_atan2(double y, double x);
double VLSAPI OSU_rt_sin(double x);
double VLSAPI OSU_rt_pow(double x, double y);

/* process */
void VLSAPI OSU_rt_exit(int code);

/* Takes its value on the x87 stack (popped) and returns the 64-bit integer,
 * truncated toward zero, in EDX:EAX, as compilers call their helper. */
void VLSCDECL _ftol(void);

/* The magnitude with two decimals, in one buffer per process that the next
 * call overwrites. */
const char* VLSAPI OSU_rt_ftoa(double value);
/* The integer part of the magnitude after rounding to one decimal. */
long VLSAPI OSU_rt_ftol(double value);

/* allocation tracking */
HLOCAL VLSAPI k_LocalAlloc(UINT flags, DWORD bytes, const char* file, int line);
HLOCAL VLSAPI k_LocalFree(void* block);
HGLOBAL VLSAPI k_GlobalAlloc(UINT flags, DWORD bytes, const char* file, int line);
HGLOBAL VLSAPI k_GlobalFree(void* block);
OSU_ERROR_WORD VLSAPI k_OSU_AllocateMem(BYTE local, DWORD bytes, void** out, const char* file, int line);
OSU_ERROR_WORD VLSAPI k_OSU_FreeMem(void* block);
OSU_ERROR_WORD VLSAPI k_OSU_LoadText(OSU_TEXT_HANDLE* out, const char* key, const char* file, int line);
OSU_ERROR_WORD VLSAPI k_OSU_FreeText(OSU_TEXT_HANDLE handle);
void VLSAPI k_DumpTag(void);
BOOL VLSAPI k_DumpTagToFile(void);

/* debug console: every function does nothing */
DWORD VLSAPI fs_ConsoleInit(DWORD a, DWORD b);
void VLSAPI fs_ConsoleWidth(DWORD a, DWORD b);
void VLSAPI dputs(const char* text);
void VLSCDECL dprintf(const char* format, ...);
int VLSAPI dgetchar(void);

#ifdef __cplusplus
}
#endif

#endif
