/* The TWAIN manager VLS_TWN: answers the source half of the TWAIN protocol
 * for the scanning interface, from the session record the interface owns
 * and through the operation manager.  Imported by ordinal. */
#ifndef TWN_H
#define TWN_H

#include "osu_error.h"
#include "twain.h"

/* custom data group: MSG carries the device id */
#define TWN_DG_SETDEVICE 0xF0ul

/* custom capability ids */
enum {
    TWN_CAP_FLAG01 = 0x9001,
    TWN_CAP_FLAG04 = 0x9004,
    /* The number in the name is not the offset of the id: 08 goes with 0x9005, not 0x9008, so look
       ids up here instead of computing them. */
    TWN_CAP_FLAG08 = 0x9005,
    TWN_CAP_MAXRESOLUTION = 0x9016,
    TWN_CAP_MINRESOLUTION = 0x9017,
    TWN_CAP_MINBRIGHTNESS = 0x9019,
    TWN_CAP_MAXBRIGHTNESS = 0x901A,
    TWN_CAP_MINCONTRAST = 0x901B,
    TWN_CAP_MAXCONTRAST = 0x901C,
    TWN_CAP_MINTHRESHOLD = 0x901D,
    TWN_CAP_MAXTHRESHOLD = 0x901E,
    TWN_CAP_DEVICEID = 0x901F
};

/* transfer phases of TWN_STATE.xferPhase */
enum { TWN_PHASE_READY = 100, TWN_PHASE_MEMORY = 200 };

/* A stdcall function clears its own arguments, so a cdecl function stored here would unbalance the
   stack. It returns nothing: the callback can report an error but gives no answer back. */
typedef void(VLSAPI* TWN_ERROR_REPORTER)(OSU_ERROR_WORD error);

#pragma pack(push, 1)

/* One triplet, built zero-filled by the caller. */
typedef struct TWN_REQUEST {
    BYTE identity[156]; /* not read */
    DWORD dg;           /* +156 */
    WORD dat;           /* +160 */
    /* With TWN_DG_SETDEVICE this holds the device id, so an id passed that way has 16 bits, while
       TWN_STATE.deviceId has 32. */
    WORD msg;           /* +162 */
    BYTE reserved164[4];
    void* data;         /* +168 */
    /* State 4 travels as 400 and state 7 as 700. */
    WORD state;         /* +172 TWAIN state times 100 */
    /* Zero means success in TWAIN for both output codes, so a zero-filled request already reads as
       successful; the codes mean something only after the call. */
    DWORD returnCode;   /* +174 out TWRC_* */
    DWORD conditionCode; /* +178 out TWCC_* */
} TWN_REQUEST;

/* The TWAIN session record the scanning interface owns; current values
 * come before defaults. */
typedef struct TWN_STATE {
    DWORD zero0;
    BYTE reserved4[4];
    WORD value8;              /* +8 copied at open */
    BYTE reserved10[4];
    DWORD image;              /* +14 the interface's current image */
    DWORD session;            /* +18 primary OPM_HSESSION */
    DWORD device;             /* +22 the interface's OPM_HDEVICE */
    DWORD zero26;
    DWORD deviceId;           /* +30 */
    /* Edges, not a size: left 100 and right 500 make a width of 400. finalFrame holds width and
       height in its last two places, so the arrays cannot simply be copied into each other. */
    DWORD frame[4];           /* +34 left, top, right, bottom */
    float pageWidth;          /* +50 inches */
    float pageHeight;         /* +54 */
    WORD resolution, defResolution;       /* +58, +60 */
    WORD reportedResolution, defReportedResolution; /* +62, +64 */
    DWORD minResolution;      /* +66 */
    DWORD maxResolution;      /* +70 */
    BYTE resolutionChanged;   /* +74 */
    WORD nativeX, nativeY;    /* +75, +77 */
    BYTE feederEnabled;       /* +79 */
    BYTE autoFeed;            /* +80 */
    BYTE feederLoaded;        /* +81 */
    WORD customFlags;         /* +82 */
    BYTE pixelType, defPixelType; /* +84, +85 */
    /* Black and white (0), grey (1) and RGB (2) offered together give 1 + 2 + 4 = 7. */
    DWORD pixelTypes;         /* +86 offered, 1 << TWPT */
    BYTE bitDepth;            /* +90 */
    BYTE textMode;            /* +91 */
    BYTE appSetPixelType;     /* +92 */
    BYTE autoBright, defAutoBright; /* +93, +94 */
    /* Signed words in the order current, default, minimum, maximum, at +95, +97, +99 and +101;
       contrast and threshold repeat the pattern from +103 and +111. */
    SHORT brightness, defBrightness, minBrightness, maxBrightness; /* +95 */
    SHORT contrast, defContrast, minContrast, maxContrast;         /* +103 */
    SHORT threshold, defThreshold, minThreshold, maxThreshold;     /* +111 */
    BYTE planar, defPlanar;   /* +119 */
    BYTE units, defUnits;     /* +121 */
    DWORD unitsOffered;       /* +123 */
    BYTE fileFormat;          /* +127 TWFF */
    BYTE xferMech;            /* +128 */
    DWORD xferMechs;          /* +129 */
    BYTE defXferMech;         /* +133 */
    /* As a signed word 0xFFFF is -1, the TWAIN count for any number of images. Test for it before
       counting down, or no limit turns into 65534. */
    WORD pending;             /* +134 0xFFFF = no limit */
    WORD gamma, defGamma;     /* +136, +138 hundredths */
    BYTE reserved140[4];
    WORD xferPhase;           /* +144 TWN_PHASE_* */
    BYTE shown;               /* +146 */
    BYTE reserved147;
    BYTE option1, option2;    /* +148, +149 */
    DWORD finalFrame[4];      /* +150 x, y, width, height */
    /* TWSS value 3 sets bit 2, mask 4. Value 0, no fixed size, has no bit and must be kept out of
       the shift, which would be by -1. */
    DWORD sizesOffered;       /* +166 1 << (TWSS - 1) */
    BYTE size, defSize;       /* +170, +171 */
    BYTE appSetSize;          /* +172 */
    TWN_ERROR_REPORTER reportError; /* +173 */
} TWN_STATE;

#pragma pack(pop)

/* The total of 182 holds only with 4-byte pointers: data at 168 has to end at 172, where state
   begins. A 64-bit build therefore stops at these checks. */
VLS_SIZE_CHECK(TWN_REQUEST, 182);
VLS_OFFSET_CHECK(TWN_REQUEST, dg, 156);
VLS_OFFSET_CHECK(TWN_REQUEST, dat, 160);
VLS_OFFSET_CHECK(TWN_REQUEST, msg, 162);
VLS_OFFSET_CHECK(TWN_REQUEST, data, 168);
VLS_OFFSET_CHECK(TWN_REQUEST, state, 172);
VLS_OFFSET_CHECK(TWN_REQUEST, returnCode, 174);
VLS_OFFSET_CHECK(TWN_REQUEST, conditionCode, 178);

/* reportError starts at 173 and takes 4 bytes, hence 177. A new field has to take its room from
   reserved bytes, or the fields behind it move. */
VLS_SIZE_CHECK(TWN_STATE, 177);
VLS_OFFSET_CHECK(TWN_STATE, value8, 8);
VLS_OFFSET_CHECK(TWN_STATE, image, 14);
VLS_OFFSET_CHECK(TWN_STATE, session, 18);
VLS_OFFSET_CHECK(TWN_STATE, device, 22);
VLS_OFFSET_CHECK(TWN_STATE, deviceId, 30);
VLS_OFFSET_CHECK(TWN_STATE, frame, 34);
VLS_OFFSET_CHECK(TWN_STATE, pageWidth, 50);
VLS_OFFSET_CHECK(TWN_STATE, pageHeight, 54);
VLS_OFFSET_CHECK(TWN_STATE, resolution, 58);
VLS_OFFSET_CHECK(TWN_STATE, reportedResolution, 62);
VLS_OFFSET_CHECK(TWN_STATE, minResolution, 66);
VLS_OFFSET_CHECK(TWN_STATE, maxResolution, 70);
VLS_OFFSET_CHECK(TWN_STATE, resolutionChanged, 74);
VLS_OFFSET_CHECK(TWN_STATE, nativeX, 75);
VLS_OFFSET_CHECK(TWN_STATE, nativeY, 77);
VLS_OFFSET_CHECK(TWN_STATE, feederEnabled, 79);
VLS_OFFSET_CHECK(TWN_STATE, customFlags, 82);
VLS_OFFSET_CHECK(TWN_STATE, pixelType, 84);
VLS_OFFSET_CHECK(TWN_STATE, pixelTypes, 86);
VLS_OFFSET_CHECK(TWN_STATE, bitDepth, 90);
VLS_OFFSET_CHECK(TWN_STATE, textMode, 91);
VLS_OFFSET_CHECK(TWN_STATE, appSetPixelType, 92);
VLS_OFFSET_CHECK(TWN_STATE, autoBright, 93);
VLS_OFFSET_CHECK(TWN_STATE, brightness, 95);
VLS_OFFSET_CHECK(TWN_STATE, maxBrightness, 101);
VLS_OFFSET_CHECK(TWN_STATE, contrast, 103);
VLS_OFFSET_CHECK(TWN_STATE, threshold, 111);
VLS_OFFSET_CHECK(TWN_STATE, maxThreshold, 117);
VLS_OFFSET_CHECK(TWN_STATE, planar, 119);
VLS_OFFSET_CHECK(TWN_STATE, units, 121);
VLS_OFFSET_CHECK(TWN_STATE, unitsOffered, 123);
VLS_OFFSET_CHECK(TWN_STATE, fileFormat, 127);
VLS_OFFSET_CHECK(TWN_STATE, xferMech, 128);
VLS_OFFSET_CHECK(TWN_STATE, xferMechs, 129);
VLS_OFFSET_CHECK(TWN_STATE, defXferMech, 133);
VLS_OFFSET_CHECK(TWN_STATE, pending, 134);
VLS_OFFSET_CHECK(TWN_STATE, gamma, 136);
VLS_OFFSET_CHECK(TWN_STATE, defGamma, 138);
VLS_OFFSET_CHECK(TWN_STATE, xferPhase, 144);
VLS_OFFSET_CHECK(TWN_STATE, shown, 146);
VLS_OFFSET_CHECK(TWN_STATE, option1, 148);
VLS_OFFSET_CHECK(TWN_STATE, finalFrame, 150);
VLS_OFFSET_CHECK(TWN_STATE, sizesOffered, 166);
VLS_OFFSET_CHECK(TWN_STATE, size, 170);
VLS_OFFSET_CHECK(TWN_STATE, appSetSize, 172);
VLS_OFFSET_CHECK(TWN_STATE, reportError, 173);

#ifdef __cplusplus
extern "C" {
#endif

/* ordinal 1; answers the 16-bit TWAIN return code (0x1407 for a NULL pointer) */
WORD VLSAPI TWN_Sim_DSEntry(TWN_REQUEST* request, TWN_STATE* state);

#ifdef __cplusplus
}
#endif

/* For a caller that fetches the entry at run time. Keep it equal to the declaration of
   TWN_Sim_DSEntry, since the cast from GetProcAddress hides a difference from the compiler. */
typedef WORD(VLSAPI* TWN_ENTRY_PROC)(TWN_REQUEST* request, TWN_STATE* state);

#endif
