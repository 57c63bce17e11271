// A filter library for tests, built as HIFFL32.DLL in a folder of its own:
// it reads a made-up file that says outright which pixel format, depth,
// line order and attribute answers the library is to report, and where a
// seek or a read is to fail.  It gives the pixel formats and depths that
// the real filters rarely or never produce.
#ifndef FAKE_HIFFL_H
#define FAKE_HIFFL_H

#include <windows.h>

#define FAKE_HIFFL_MAGIC "FAKEHIFF"

#pragma pack(push, 1)
typedef struct FAKE_HIFFL_HEADER {
    char magic[8];
    LONG width;
    LONG height;
    LONG pixelFormat;
    LONG bitsPerSample;
    LONG lineOrder;
    LONG resolutionAnswer; /* answer of attribute 7; the value follows */
    WORD resolution;
    LONG paletteAnswer;    /* answer of attribute 2 */
    LONG failSeekAt;       /* a line index whose seek fails, or -1 */
    LONG failReadAt;       /* a line index whose read fails, or -1 */
    DWORD stride;          /* bytes of one stored line */
    BYTE palette[768];
    /* then height lines of stride bytes, top row first */
} FAKE_HIFFL_HEADER;
#pragma pack(pop)

#endif
