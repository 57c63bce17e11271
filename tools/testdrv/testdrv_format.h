/* What the scripted test driver and the tests that drive it agree on: the
 * environment variables that name its script and its log, the script's
 * directives, the log's lines and the page it "scans".
 *
 * Script (VLS_TESTDRV_SCRIPT, text, read at every SSD_OPEN and at the first
 * message of a loaded driver; '#' starts a comment; numbers in C notation):
 *   image WIDTH HEIGHT RESOLUTION      the page; default 64 x 32 pixels, 300 dpi
 *   caps OFFSET HEX                    bytes laid over the capability record
 *   answer CODE ERROR [nth N] [sub S] [set OFFSET HEX]...
 *                                      after the built-in answer: write the
 *                                      bytes into the block, return ERROR
 *   refuse CODE ERROR [nth N] [sub S] [set OFFSET HEX]...
 *                                      the same instead of the built-in answer
 * nth N applies the rule only to the Nth message of that code since the
 * library was loaded (1 = the first); without it, to every one.  sub S
 * applies it only to driver commands (SSD_COMMAND) of sub-code S.
 *
 * Log (VLS_TESTDRV_LOG, appended, one line each):
 *   MODULE PID load                    library attached
 *   MODULE PID free                    library freed (FreeLibrary)
 *   MODULE PID exit                    process ending with the library loaded
 *   MODULE PID dep VALUE               the driver called its own import
 *   MODULE PID msg CODE CTX RET HEX    one message: code (8 hex digits, "-"
 *                                      for a null block), whether the context
 *                                      word was set on entry (0, 1, "-" for a
 *                                      null pointer), the answer, and the
 *                                      block's bytes as they came in
 */
#ifndef TESTDRV_FORMAT_H
#define TESTDRV_FORMAT_H

#define TESTDRV_SCRIPT_VAR "VLS_TESTDRV_SCRIPT"
#define TESTDRV_LOG_VAR "VLS_TESTDRV_LOG"

/* function id of the entry's own refusals (null pointers, unknown codes) */
#define TESTDRV_FID_ENTRY 106
/* function id of the kind and depth check */
#define TESTDRV_FID_KIND 113

#define TESTDRV_DEFAULT_WIDTH 64
#define TESTDRV_DEFAULT_HEIGHT 32
#define TESTDRV_DEFAULT_RESOLUTION 300

/* Byte i of the window's line for page row `row` (window y + line). */
inline unsigned char testdrv_pattern(unsigned long row, unsigned long i)
{
    return static_cast<unsigned char>(row * 7 + i * 13 + 1);
}

#endif
