/* Base types and the calling convention shared by every library of the suite. */
#ifndef VLS_BASE_H
#define VLS_BASE_H

#include <windows.h>

/* Protocol entries, exported helpers and callbacks use the Win32 convention;
 * only variadic runtime wrappers are cdecl. */
#define VLSAPI WINAPI
#define VLSCDECL __cdecl

#ifdef __cplusplus
#include <cstddef>
#define VLS_EXTERN_C extern "C"
#define VLS_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#include <stddef.h>
#define VLS_EXTERN_C
#define VLS_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Record layouts are pinned where they are declared. */
#define VLS_OFFSET_CHECK(t, f, o) VLS_STATIC_ASSERT(offsetof(t, f) == (o), #t "." #f " moved")
#define VLS_SIZE_CHECK(t, n) VLS_STATIC_ASSERT(sizeof(t) == (n), #t " size")

/* Every library exports through its .def file; the attribute only keeps
 * the symbol from being dropped or renamed. */
#define VLS_EXPORT VLS_EXTERN_C

typedef DWORD OSU_ERROR_WORD;

#endif
