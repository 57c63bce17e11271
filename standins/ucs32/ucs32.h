/* UCS32: colour profiles, their descriptors and colour-matching transforms.
 * Every call returns a UCS_STATUS, 0 on success.  Records are little-endian
 * and keep the layouts pinned below; signatures are four characters read as
 * a big-endian 32-bit value ('mntr' = 0x6D6E7472). */
#ifndef UCS32_H
#define UCS32_H

#include "vls_base.h"

#include <stddef.h>

typedef DWORD UCS_STATUS;
typedef DWORD UCS_ENUMERATOR; /* 0 = none */
typedef DWORD UCS_PROFILE;
typedef DWORD UCS_XFORM;

#define UCS_SIG(a, b, c, d) \
    (((DWORD)(BYTE)(a) << 24) | ((DWORD)(BYTE)(b) << 16) | ((DWORD)(BYTE)(c) << 8) | (DWORD)(BYTE)(d))

enum {
    UCS_ANY = 0xFFFFFFFFu,              /* a search field that matches everything */
    UCS_INIT_VERSION = 0x1050000,       /* version the suite starts the library with */
    UCS_DESCRIPTOR_VERSION = 0x1000000, /* first word of every descriptor */

    UCS_CLASS_MONITOR = UCS_SIG('m', 'n', 't', 'r'),
    UCS_CLASS_SCANNER = UCS_SIG('s', 'c', 'n', 'r'),
    UCS_CLASS_PRINTER = UCS_SIG('p', 'r', 't', 'r'),
    UCS_SPACE_RGB = UCS_SIG('R', 'G', 'B', ' '),
    UCS_CMM_UCCM = UCS_SIG('U', 'C', 'C', 'M'),
    UCS_MAKER_MORV = UCS_SIG('M', 'O', 'R', 'V'),
    UCS_MODEL_GENERIC_MONITOR = UCS_SIG('G', 'M', 'O', 'N'),

    UCS_TAG_DESC = UCS_SIG('d', 'e', 's', 'c'),
    UCS_TAG_CPRT = UCS_SIG('c', 'p', 'r', 't'),
    UCS_TAG_DMND = UCS_SIG('d', 'm', 'n', 'd'),
    UCS_TAG_DMDD = UCS_SIG('d', 'm', 'd', 'd')
};

/* Status codes. */
enum {
    UCS_OK = 0,
    UCS_ERR_NOT_INITIALIZED = 1250, /* a transform asked for before UCSInitialize */
    UCS_ERR_BAD_ARGUMENT = 1251,    /* a missing record, an unknown value or a reserved one not 0 */
    UCS_ERR_BAD_VERSION = 1252,     /* record version the library does not know */
    UCS_ERR_BAD_HANDLE = 1253,
    UCS_ERR_NO_MEMORY = 1254,
    UCS_ERR_BUFFER_TOO_SMALL = 1255,
    UCS_ERR_PROFILE_NOT_FOUND = 1257,
    UCS_ERR_BAD_PROFILE = 1258,     /* the profile cannot be read or is not an RGB profile */
    UCS_ERR_NO_TAG = 1259,
    UCS_ERR_NO_PROFILES = 1260,     /* the folder holds no profile */
    UCS_ERR_XFORM_FAILED = 1261,
    UCS_ERR_NO_CACHE = 1262,        /* UCSDisableCache on a transform without one */
    UCS_ERR_BAD_PIXMAP = 1263,
    UCS_ERR_NO_MORE = 1264          /* an index past the last profile */
};

/* Rendering intents of UCSCreateColorMatchingXform (ICC numbers). */
enum {
    UCS_INTENT_PERCEPTUAL = 0,
    UCS_INTENT_RELATIVE = 1,
    UCS_INTENT_SATURATION = 2,
    UCS_INTENT_ABSOLUTE = 3
};

/* Transform quality. */
enum {
    UCS_QUALITY_DRAFT = 0,
    UCS_QUALITY_NORMAL = 1,
    UCS_QUALITY_BEST = 2
};

/* Cache kinds of UCSEnableCache. */
enum {
    UCS_CACHE_LAST_PIXEL = 1, /* the last colour seen */
    UCS_CACHE_TABLE = 2       /* a table of recently seen colours */
};

/* Where a descriptor's profile comes from. */
enum {
    UCS_SOURCE_NONE = 0, /* what the caller puts before the call */
    UCS_SOURCE_FILE = 1,
    UCS_SOURCE_BUILTIN = 2 /* the generic monitor profile compiled into the library */
};

/* Only the first word is read. */
typedef struct UCS_INIT {
    DWORD version;
} UCS_INIT;

/* The 80-byte profile information. */
typedef struct UCS_PROFILE_INFO {
    DWORD size;            /* +0  80 */
    DWORD cmm;             /* +4  colour-management-module signature of the header */
    DWORD version;         /* +8  ICC version, encoded as in the header */
    DWORD deviceClass;     /* +12 */
    DWORD colorSpace;      /* +16 */
    DWORD pcs;             /* +20 */
    DWORD manufacturer;    /* +24 */
    DWORD model;           /* +28 */
    DWORD renderingIntent; /* +32 */
    DWORD flags;           /* +36 */
    DWORD creator;         /* +40 */
    DWORD attributes[2];   /* +44 */
    DWORD profileValue;    /* +52 the value that finds the profile again: the folded profile id */
    BYTE profileId[16];    /* +56 MD5 profile id */
    DWORD fileSize;        /* +72 */
    DWORD reserved;        /* +76 */
} UCS_PROFILE_INFO;

/* 352 bytes; the caller sets version and source (0) before the call. */
typedef struct UCS_PROFILE_DESCRIPTOR {
    DWORD version;         /* +0  UCS_DESCRIPTOR_VERSION */
    DWORD source;          /* +4  UCS_SOURCE_* */
    UCS_PROFILE_INFO info; /* +8 */
    char path[256];        /* +88 the profile file; empty for the built-in profile */
    BYTE reserved[8];      /* +344 */
} UCS_PROFILE_DESCRIPTOR;

/* What UCSGetProfileSpecificDescriptor looks for; UCS_ANY in a field
 * matches every profile. */
typedef struct UCS_PROFILE_SEARCH {
    DWORD flags;        /* +0  0 */
    DWORD cmm;          /* +4 */
    DWORD deviceClass;  /* +8 */
    DWORD manufacturer; /* +12 */
    DWORD profileValue; /* +16 */
    DWORD model;        /* +20 */
    DWORD colorSpace;   /* +24 */
} UCS_PROFILE_SEARCH;

/* Pixels in planes: component c of pixel i of row r is the byte at
 * plane[c] + r * rowStride + i * pixelStride.  Unused fields are not read. */
typedef struct UCS_PIXMAP {
    WORD layout;        /* +0  0 */
    WORD planeCount;    /* +2  3 (R, G, B) */
    BYTE* plane[4];     /* +4  the fourth is not read for RGB */
    DWORD pixels;       /* +20 pixels in one row */
    WORD bits[4];       /* +24 8 per component */
    WORD pixelStride;   /* +32 bytes from one pixel to the next within a plane */
    WORD colorSpace;    /* +34 0: the transform's own (RGB) */
    DWORD rows;         /* +36 0 or 1: one row; rowStride is read only for more */
    DWORD rowStride;    /* +40 */
    BYTE reserved1[12]; /* +44 */
    WORD flags;         /* +56 0 */
    WORD bitOffset[3];  /* +58 0: components start on a byte */
    DWORD reserved2;    /* +64 */
} UCS_PIXMAP;

#define UCS_PIN(type, field, offset) \
    VLS_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " moved")
VLS_STATIC_ASSERT(sizeof(UCS_INIT) == 4, "UCS_INIT size");
VLS_STATIC_ASSERT(sizeof(UCS_PROFILE_INFO) == 80, "UCS_PROFILE_INFO size");
UCS_PIN(UCS_PROFILE_INFO, deviceClass, 12);
UCS_PIN(UCS_PROFILE_INFO, manufacturer, 24);
UCS_PIN(UCS_PROFILE_INFO, model, 28);
UCS_PIN(UCS_PROFILE_INFO, profileValue, 52);
UCS_PIN(UCS_PROFILE_INFO, profileId, 56);
UCS_PIN(UCS_PROFILE_INFO, fileSize, 72);
VLS_STATIC_ASSERT(sizeof(UCS_PROFILE_DESCRIPTOR) == 352, "UCS_PROFILE_DESCRIPTOR size");
UCS_PIN(UCS_PROFILE_DESCRIPTOR, info, 8);
UCS_PIN(UCS_PROFILE_DESCRIPTOR, path, 88);
VLS_STATIC_ASSERT(sizeof(UCS_PROFILE_SEARCH) == 28, "UCS_PROFILE_SEARCH size");
UCS_PIN(UCS_PROFILE_SEARCH, cmm, 4);
UCS_PIN(UCS_PROFILE_SEARCH, deviceClass, 8);
UCS_PIN(UCS_PROFILE_SEARCH, manufacturer, 12);
UCS_PIN(UCS_PROFILE_SEARCH, profileValue, 16);
UCS_PIN(UCS_PROFILE_SEARCH, model, 20);
VLS_STATIC_ASSERT(sizeof(UCS_PIXMAP) == 68, "UCS_PIXMAP size");
UCS_PIN(UCS_PIXMAP, planeCount, 2);
UCS_PIN(UCS_PIXMAP, plane, 4);
UCS_PIN(UCS_PIXMAP, pixels, 20);
UCS_PIN(UCS_PIXMAP, bits, 24);
UCS_PIN(UCS_PIXMAP, pixelStride, 32);
UCS_PIN(UCS_PIXMAP, colorSpace, 34);
UCS_PIN(UCS_PIXMAP, rows, 36);
UCS_PIN(UCS_PIXMAP, rowStride, 40);
UCS_PIN(UCS_PIXMAP, flags, 56);
UCS_PIN(UCS_PIXMAP, bitOffset, 58);
#undef UCS_PIN

#ifdef __cplusplus
extern "C" {
#endif

UCS_STATUS VLSAPI UCSInitialize(const UCS_INIT* init);

/* The folder of the installation's profiles: "Color" beside UCS32.DLL. */
UCS_STATUS VLSAPI UCSGetSysProfilePath(char* buffer, DWORD size);

/* The profiles of a folder (*.icc, *.icm, by file name), with the built-in
 * generic monitor profile after them unless the folder holds a copy. */
UCS_STATUS VLSAPI UCSGetProfileEnumerator(UCS_ENUMERATOR* enumerator, const char* folder);
UCS_STATUS VLSAPI UCSDisposeProfileEnumerator(UCS_ENUMERATOR enumerator);
/* descriptor 0: *index := the number of profiles.  Otherwise profile *index,
 * and *index steps past it. */
UCS_STATUS VLSAPI UCSGetProfileDescriptor(UCS_ENUMERATOR enumerator, DWORD* index, UCS_PROFILE_DESCRIPTOR* descriptor);
/* The first profile from *index on that matches; *index steps past it. */
UCS_STATUS VLSAPI UCSGetProfileSpecificDescriptor(UCS_ENUMERATOR enumerator, DWORD* index,
                                                  const UCS_PROFILE_SEARCH* search, UCS_PROFILE_DESCRIPTOR* descriptor);
UCS_STATUS VLSAPI UCSGetGenericMonitorProfileDescriptor(UCS_PROFILE_DESCRIPTOR* descriptor);

UCS_STATUS VLSAPI UCSOpenProfile(const UCS_PROFILE_DESCRIPTOR* descriptor, UCS_PROFILE* profile);
/* A text tag as NUL-terminated ASCII, cut to the buffer. */
UCS_STATUS VLSAPI UCSGetTagText(UCS_PROFILE profile, DWORD tag, char* buffer, DWORD size);
UCS_STATUS VLSAPI UCSGetProfileInfo(UCS_PROFILE profile, UCS_PROFILE_INFO* info);
UCS_STATUS VLSAPI UCSCloseProfile(UCS_PROFILE profile);

/* proof and the two reserved words must be 0. */
UCS_STATUS VLSAPI UCSCreateColorMatchingXform(const UCS_PROFILE_DESCRIPTOR* source,
                                              const UCS_PROFILE_DESCRIPTOR* destination,
                                              const UCS_PROFILE_DESCRIPTOR* proof, UCS_XFORM* xform,
                                              DWORD reserved1, DWORD reserved2, DWORD quality, DWORD intent);
UCS_STATUS VLSAPI UCSEnableCache(UCS_XFORM xform, DWORD kind);
UCS_STATUS VLSAPI UCSDisableCache(UCS_XFORM xform);
UCS_STATUS VLSAPI UCSDisposeXform(UCS_XFORM xform);
/* Matches source into destination (they may be the same pixels); the two
 * reserved words must be 0. */
UCS_STATUS VLSAPI UCSMatchPixmap(UCS_XFORM xform, const UCS_PIXMAP* destination, const UCS_PIXMAP* source,
                                 DWORD reserved1, DWORD reserved2);

#ifdef __cplusplus
}
#endif

#endif
