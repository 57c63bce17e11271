/* skewdete.dll: skew of text pages.  Loaded by name; OCRSkew_Detect
 * answers SKEW_OK (0) or a SKEW_ERR_* code. */
#ifndef SKEWDETE_H
#define SKEWDETE_H

#include "vls_base.h"

enum {
    SKEW_OK = 0,
    SKEW_ERR_ARGUMENT = 1, /* a missing buffer, a size of 0, rows shorter than the width */
    SKEW_ERR_NO_MEMORY = 2
};

/* The largest skew looked for, in degrees either way. */
#define SKEW_MAX_DEGREES 15.0

#ifdef __cplusplus
extern "C" {
#endif

/* The angle, in degrees counter-clockwise as seen on the screen, by which
 * the page's text lines are turned; 0 for a page without text.  Pixels are
 * 8-bit grey (0 black) when lineBytes >= width, else 1-bit, most
 * significant bit first, a set bit white.  resolution in dots per inch
 * (0: 300). */
LONG VLSAPI OCRSkew_Detect(const BYTE* bits, DWORD lineBytes, DWORD width, DWORD lines, DWORD resolution,
                           double* degrees);
typedef LONG(VLSAPI* OCRSKEW_DETECT_PROC)(const BYTE*, DWORD, DWORD, DWORD, DWORD, double*);

#ifdef __cplusplus
}
#endif

#endif
