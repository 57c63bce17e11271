/* Handlers behind LTM_ProcessMMB; each returns a bare code (0 = done), or
 * an error word it got from a call it made. */
#ifndef LTM_PRIVATE_H
#define LTM_PRIVATE_H

#include "ltm.h"

DWORD ltm_tone(void* block);
DWORD ltm_text_enhance(void* block);
DWORD ltm_text_release(void* block);
DWORD ltm_match_line(void* block);
DWORD ltm_create_xform(void* block);
DWORD ltm_dispose_xform(void* block);

/* at process detach */
void ltm_text_shutdown();

#endif
