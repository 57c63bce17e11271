/* Client callbacks handed down through the operation manager to the image
 * manager and the drivers. */
#ifndef OPM_CALLBACKS_H
#define OPM_CALLBACKS_H

#include "vls_base.h"

/* Progress and polling during long operations: code is the percentage done
 * (drivers pass 1 for 0 where their Part says so), flags 1 after a paper
 * fault ended the page.  A zero answer asks the caller to stop. */
typedef BYTE(VLSAPI* OPM_PROGRESS_CALLBACK)(DWORD context, SHORT code, SHORT flags);

#endif
