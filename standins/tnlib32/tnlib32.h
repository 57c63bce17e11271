/* TNLib32: text enhancement of grey pages, 8-bit rows into 1-bit rows.
 * Exports by ordinal: 1 TNLib_Create, 2 TNLib_Destroy, 3 TNLib_SetParams,
 * 4 TNLib_Process.  The calls answer 1 on success and 0 on failure. */
#ifndef TNLIB32_H
#define TNLIB32_H

#include "vls_base.h"

#include <stddef.h>

typedef DWORD TNLIB_HANDLE; /* 0 = none */

/* The 13 colour-fidelity values, 52 bytes, as the configuration store keeps
 * them.  A value outside its range is brought into it; where noted, 0
 * stands for the default. */
typedef struct TNLIB_PARAMS {
    LONG windowRadius;   /* 1  half the side of the local window, pixels (1..64; 0: 12) */
    LONG offset;         /* 2  added to the local threshold (-64..64) */
    LONG minContrast;    /* 3  local deviation below which the page threshold is used (0..128; 0: 12) */
    LONG whiteLevel;     /* 4  values at or above are always white (1..255; 0: 230) */
    LONG blackLevel;     /* 5  values at or below are always black (0..254) */
    float k;             /* 6  weight of the local deviation (0..1; 0: 0.25) */
    float range;         /* 7  deviation of a fully contrasted area (1..255; 0: 128) */
    float gamma;         /* 8  applied to the grey values first (0.2..5; 0: 1) */
    float memory;        /* 9  weight of the rows above in the local statistics (0..0.99) */
    LONG pageThreshold;  /* 10 threshold of flat areas (1..254; 0: 128) */
    LONG invert;         /* 11 non-zero: light text on a dark page */
    LONG reserved[2];    /* 12, 13 not used */
} TNLIB_PARAMS;

/* One call's rows. */
typedef struct TNLIB_PROCESS {
    const BYTE* source;  /* 8-bit rows of `width` bytes */
    BYTE* destination;   /* 1-bit rows of (width + 7) / 8 bytes, most significant bit first, 1 = white */
    DWORD width;         /* pixels per row, 1..65535 */
    DWORD lines;
} TNLIB_PROCESS;

VLS_STATIC_ASSERT(sizeof(TNLIB_PARAMS) == 52, "TNLIB_PARAMS size");
VLS_STATIC_ASSERT(offsetof(TNLIB_PARAMS, k) == 20, "TNLIB_PARAMS.k moved");
VLS_STATIC_ASSERT(offsetof(TNLIB_PARAMS, pageThreshold) == 36, "TNLIB_PARAMS.pageThreshold moved");
VLS_STATIC_ASSERT(sizeof(TNLIB_PROCESS) == 16, "TNLIB_PROCESS size");
VLS_STATIC_ASSERT(offsetof(TNLIB_PROCESS, lines) == 12, "TNLIB_PROCESS.lines moved");

#ifdef __cplusplus
extern "C" {
#endif

TNLIB_HANDLE VLSAPI TNLib_Create(void);
BOOL VLSAPI TNLib_Destroy(TNLIB_HANDLE handle);
/* params: the 52 bytes of TNLIB_PARAMS.  Also starts a new page. */
BOOL VLSAPI TNLib_SetParams(TNLIB_HANDLE handle, const void* params);
/* Rows continue the page of the calls before, until TNLib_SetParams. */
BOOL VLSAPI TNLib_Process(TNLIB_HANDLE handle, const TNLIB_PROCESS* rows);

#ifdef __cplusplus
}
#endif

#endif
