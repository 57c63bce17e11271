/* Client callbacks handed down through the operation manager to the image
 * manager and the drivers. */
#ifndef OPM_CALLBACKS_H
#define OPM_CALLBACKS_H

#include "vls_base.h"

/* Progress and polling during long operations: code is the percentage done
 * (drivers pass 1 for 0 where their Part says so), flags 1 after a paper
 * fault ended the page.  A zero answer asks the caller to stop. */
typedef BYTE(VLSAPI* OPM_PROGRESS_CALLBACK)(DWORD context, SHORT code, SHORT flags);

/* One packed DIB per scanned band, and band display while scanning.  The
 * DIB is owned by the image manager; a band callback's zero answer (low
 * byte) stops the acquisition, a display answer is ignored. */
typedef BYTE(VLSAPI* OPM_BAND_CALLBACK)(HGLOBAL dib, DWORD reserved1, DWORD reserved2);
typedef BYTE(VLSAPI* OPM_DISPLAY_CALLBACK)(HGLOBAL dib, DWORD endRow, DWORD reserved);

#endif
