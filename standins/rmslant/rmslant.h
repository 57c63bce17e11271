/* rmslant.dll: straightens a page in one call.  Loaded by name; rm_slant
 * answers SKEW_OK (0) or a SKEW_ERR_* code of skewdete.h. */
#ifndef RMSLANT_H
#define RMSLANT_H

#include "vls_base.h"

#include "skewdete.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the skew of the page as OCRSkew_Detect does, stores it in *degrees
 * (when degrees is not 0) and, when destination is not 0, writes the page
 * turned back by it (same size and pixel form as the source, turned about
 * the page's centre, white where nothing comes from).  Destination may be
 * the source itself. */
LONG VLSAPI rm_slant(const BYTE* source, BYTE* destination, DWORD lineBytes, DWORD width, DWORD lines,
                     DWORD resolution, double* degrees);
typedef LONG(VLSAPI* RM_SLANT_PROC)(const BYTE*, BYTE*, DWORD, DWORD, DWORD, DWORD, double*);

#ifdef __cplusplus
}
#endif

#endif
