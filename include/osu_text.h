/* Message text files, dialog fonts and dialog texts of the platform services. */
#ifndef OSU_TEXT_H
#define OSU_TEXT_H

#include <stddef.h>

#include "vls_base.h"

/* A loaded message text file: a slot index 0..16, -1 after a failed load. */
typedef int OSU_TEXT_HANDLE;
#define OSU_TEXT_SLOTS 17
#define OSU_NO_TEXT (-1)

/* Text keys: each names both the registry value holding the file's path and
 * the file's shared read-only mapping. */
#define OSU_TEXT_KEY_MAIN "Vellomar S Text"
#define OSU_TEXT_KEY_CONFIG "Vellomar S Config"
#define OSU_TEXT_KEY_Z4TR "VLS-Z4TR Text"
#define OSU_TEXT_KEY_DRV_COMMON "VLS-Drv_Common Text"

/* Header of a message text file (little-endian).  The index holds one 32-bit
 * file offset per text number; an entry is a 32-bit length L (terminator
 * included) followed by the L stored bytes. */
typedef struct OSU_TEXT_FILE_HEADER {
    DWORD reserved; /* not read */
    DWORD count;
    DWORD indexOffset;
} OSU_TEXT_FILE_HEADER;
VLS_STATIC_ASSERT(sizeof(OSU_TEXT_FILE_HEADER) == 12, "text file header");
VLS_STATIC_ASSERT(offsetof(OSU_TEXT_FILE_HEADER, count) == 4, "entry count");
VLS_STATIC_ASSERT(offsetof(OSU_TEXT_FILE_HEADER, indexOffset) == 8, "index offset");

/* One row of a dialog's text table; a table ends with control id -1. */
typedef struct OSU_DLG_MSG_ENTRY {
    SHORT controlId;  /* 0: the dialog window itself */
    WORD textNumber;  /* 0: set the font only */
} OSU_DLG_MSG_ENTRY;
VLS_STATIC_ASSERT(sizeof(OSU_DLG_MSG_ENTRY) == 4, "dialog text entry");
VLS_STATIC_ASSERT(offsetof(OSU_DLG_MSG_ENTRY, controlId) == 0, "control id");
VLS_STATIC_ASSERT(offsetof(OSU_DLG_MSG_ENTRY, textNumber) == 2, "text number");
#define OSU_DLG_MSG_END (-1)

/* fsOSU_GetFont's bare answer for a font text with fewer than 13 commas. */
#define OSU_FONT_LINE_SHORT 0x1400u
#define OSU_FONT_LINE_MAX 80    /* bytes of a font text that are read */
#define OSU_DLG_TEXT_MAX 300    /* bytes of a dialog text */
#define OSU_FONT_TEXT_MAX 32    /* face name and character-set texts */

#ifdef __cplusplus
extern "C" {
#endif

OSU_ERROR_WORD VLSAPI OSU_LoadText(OSU_TEXT_HANDLE* handleOut, const char* key);
OSU_ERROR_WORD VLSAPI OSU_GetString(OSU_TEXT_HANDLE handle, DWORD number, WORD bufSize, char* buf);
OSU_ERROR_WORD VLSAPI OSU_FreeText(OSU_TEXT_HANDLE handle);

OSU_ERROR_WORD VLSAPI fsOSU_CreateDlgFont(const char* key, int faceText, int sizeText, int charsetText, HFONT* fontOut);
OSU_ERROR_WORD VLSAPI fsOSU_SetDlgMsg(const char* key, HWND dialog, const OSU_DLG_MSG_ENTRY* table, HFONT font);
OSU_ERROR_WORD VLSAPI fsOSU_GetFont(OSU_TEXT_HANDLE handle, int number, LOGFONTA* out);

#ifdef __cplusplus
}
#endif

#endif
