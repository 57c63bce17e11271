/* The line-transformation library VLS_LTM: tone tables, text enhancement,
 * colour matching (LTM_ProcessMMB) and the rotation buffers (RTM_*). */
#ifndef LTM_H
#define LTM_H

#include "imm_pixel.h"
#include "osu_error.h"


enum {
    LTM_MSG_BRIGHTNESS = 34,
    LTM_MSG_CONTRAST = 35,
    LTM_MSG_TONE_CURVE = 36,
    LTM_MSG_COLOR_BALANCE = 38,
    LTM_MSG_TEXT_ENHANCE = 39,
    LTM_MSG_MATCH_LINE = 40,
    LTM_MSG_CREATE_MATCH_XFORM = 41,
    LTM_MSG_DISPOSE_MATCH_XFORM = 42,
    LTM_MSG_RELEASE_TEXT_ENHANCE = 45
};

/* returned as OSU_ErrorEncode(LTM_FID_ENTRY, code, 0) */
#define LTM_FID_ENTRY 1
enum {
    LTM_ERR_TEXT_INIT = 4097,
    LTM_ERR_BAD_REQUEST = 4098,
    LTM_ERR_PIXEL_TYPE = 4100,
    LTM_ERR_NO_TABLE = 4101,
    LTM_ERR_MATCH_ARGUMENT = 9218,
    LTM_ERR_MATCH_FAILED = 9220,
    LTM_ERR_NO_PROFILE = 9221
};

/* colour-matching profile selectors */
enum { LTM_PROFILE_GENERIC_MONITOR = 0, LTM_PROFILE_SCANNER = 1, LTM_PROFILE_MONITOR = 2 };

#define LTM_TONE_TABLE_SIZE 768
#define LTM_TINTWISE_PARAMS_SIZE 52

#pragma pack(push, 1)

typedef struct LTM_MMB {
    DWORD status;
    DWORD code;
    WORD tag; /* the image manager writes 3 */
    DWORD image;
} LTM_MMB;

typedef struct LTM_LINE {
    BYTE* src;
    BYTE* dst; /* NULL ends the image: the table is freed */
    WORD srcLineSize;
    WORD dstLineSize;
    WORD srcPixels;
    WORD pixels; /* the only count used */
} LTM_LINE;

typedef struct LTM_ADJUST_PARAMS {
    BYTE reserved0[4];
    BYTE brightness; /* +4, 0-100, 50 neutral */
    BYTE reserved5[3];
    BYTE contrast; /* +8 */
    BYTE reserved9[3];
    BYTE highlight, midtone, shadow; /* +12 */
    BYTE reserved15[2];
    BYTE red, green, blue; /* +17 */
    BYTE* brightnessTable; /* +20, written by the library */
    BYTE* contrastTable;   /* +24 */
    BYTE* curveTable;      /* +28, tone curve and colour balance */
} LTM_ADJUST_PARAMS;

typedef struct LTM_TONE_BLOCK {
    LTM_MMB head;
    BYTE reserved[6];
    BYTE* table; /* +20, owned by the library; 0 before the first line */
    DWORD pixelType;
    LTM_LINE* line;
    LTM_ADJUST_PARAMS* params;
} LTM_TONE_BLOCK;

typedef struct LTM_TEXT_BLOCK {
    LTM_MMB head;
    BYTE reserved[4];
    DWORD deviceId;       /* +18 */
    const BYTE* params;   /* +22, the 52 colour-fidelity bytes */
    DWORD paramsSize;     /* +26, must be 52 */
    const BYTE* src;      /* +30, 8-bit rows of the padded width */
    BYTE* dst;            /* +34, 1-bit rows */
    WORD paddedWidth;     /* +38, a multiple of 32 */
    WORD lines;           /* +40, 0: only make the handle */
} LTM_TEXT_BLOCK;

typedef struct LTM_MATCH_XFORM LTM_MATCH_XFORM;

typedef struct LTM_MATCH_BLOCK {
    LTM_MMB head;
    DWORD deviceId;          /* +14 */
    WORD srcProfile;         /* +18, may be rewritten to 0 */
    WORD dstProfile;         /* +20 */
    LTM_MATCH_XFORM* xform;  /* +22 */
    BYTE* pixels;            /* +26, R, G, B per pixel */
    DWORD bytes;             /* +30, a multiple of 3 */
    BYTE reserved[4];
} LTM_MATCH_BLOCK;

#pragma pack(pop)

VLS_STATIC_ASSERT(sizeof(LTM_MMB) == 14, "block head");
VLS_STATIC_ASSERT(sizeof(LTM_LINE) == 16, "line record");
VLS_STATIC_ASSERT(sizeof(LTM_ADJUST_PARAMS) == 32, "adjust params");
VLS_OFFSET_CHECK(LTM_ADJUST_PARAMS, brightness, 4);
VLS_OFFSET_CHECK(LTM_ADJUST_PARAMS, contrast, 8);
VLS_OFFSET_CHECK(LTM_ADJUST_PARAMS, highlight, 12);
VLS_OFFSET_CHECK(LTM_ADJUST_PARAMS, red, 17);
VLS_OFFSET_CHECK(LTM_ADJUST_PARAMS, brightnessTable, 20);
VLS_OFFSET_CHECK(LTM_ADJUST_PARAMS, curveTable, 28);
VLS_OFFSET_CHECK(LTM_TONE_BLOCK, table, 20);
VLS_OFFSET_CHECK(LTM_TONE_BLOCK, pixelType, 24);
VLS_OFFSET_CHECK(LTM_TONE_BLOCK, line, 28);
VLS_OFFSET_CHECK(LTM_TONE_BLOCK, params, 32);
VLS_STATIC_ASSERT(sizeof(LTM_TEXT_BLOCK) == 42, "text block");
VLS_OFFSET_CHECK(LTM_TEXT_BLOCK, deviceId, 18);
VLS_OFFSET_CHECK(LTM_TEXT_BLOCK, params, 22);
VLS_OFFSET_CHECK(LTM_TEXT_BLOCK, src, 30);
VLS_OFFSET_CHECK(LTM_TEXT_BLOCK, paddedWidth, 38);
VLS_OFFSET_CHECK(LTM_TEXT_BLOCK, lines, 40);
VLS_STATIC_ASSERT(sizeof(LTM_MATCH_BLOCK) == 38, "match block");
VLS_OFFSET_CHECK(LTM_MATCH_BLOCK, srcProfile, 18);
VLS_OFFSET_CHECK(LTM_MATCH_BLOCK, dstProfile, 20);
VLS_OFFSET_CHECK(LTM_MATCH_BLOCK, xform, 22);
VLS_OFFSET_CHECK(LTM_MATCH_BLOCK, pixels, 26);
VLS_OFFSET_CHECK(LTM_MATCH_BLOCK, bytes, 30);

/* ---- rotation buffers ---- */

/* a quarter turn is clockwise; a mirror code mirrors first, then turns */
enum {
    RTM_ROT_0 = 0,
    RTM_ROT_90 = 1,
    RTM_ROT_180 = 2,
    RTM_ROT_270 = 3,
    RTM_ROT_MIRROR = 16,
    RTM_ROT_MIRROR_90 = 17,
    RTM_ROT_MIRROR_180 = 18,
    RTM_ROT_MIRROR_270 = 19
};

/* bare codes of the image manager's module, not error words */
enum {
    RTM_ERR_FILE_ACCESS = 3077,
    RTM_ERR_BAD_ARGUMENT = 3100,
    RTM_ERR_TOO_MANY_LINES = 3128,
    RTM_ERR_FILE_READ = 3129,
    RTM_ERR_FILE_WRITE = 3130
};

typedef struct RTM_ROT_INST RTM_ROT_INST;

#ifdef __cplusplus
extern "C" {
#endif

OSU_ERROR_WORD VLSAPI LTM_ProcessMMB(void* block);

DWORD VLSAPI RTM_CreateRotInst(DWORD code, DWORD width, DWORD lines, DWORD pixelType, BOOL inMemory,
                               RTM_ROT_INST** out);
DWORD VLSAPI RTM_DestroyRotInst(RTM_ROT_INST* inst);
DWORD VLSAPI RTM_GetBuffer(RTM_ROT_INST* inst, DWORD firstLine, DWORD count, void* dst);
void* VLSAPI RTM_GetBufferAddr(RTM_ROT_INST* inst, DWORD firstLine, DWORD count);
DWORD VLSAPI RTM_PutBuffer(RTM_ROT_INST* inst, DWORD count, const void* lines, BYTE flush);

#ifdef __cplusplus
}
#endif

#endif
