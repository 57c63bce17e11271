/* The subset of the public TWAIN 1.x protocol that the suite speaks: the
 * records with the standard's 2-byte packing, and the codes of the data
 * groups, data argument types, messages, capabilities, containers, return
 * and condition codes the source answers. */
#ifndef TWAIN_H
#define TWAIN_H

#include "vls_base.h"

/* Room for 32 characters and a terminator, plus one byte that keeps the length even, so the fields
   after it stay aligned under the 2-byte packing. */
typedef char TW_STR32[34];
typedef char TW_STR255[256];
typedef BYTE TW_UINT8;
typedef signed char TW_INT8;
typedef WORD TW_UINT16;
typedef short TW_INT16;
typedef DWORD TW_UINT32;
/* On Windows long has 32 bits in 64-bit builds too; on platforms where it has 64, this type would
   break the record sizes. */
typedef long TW_INT32;
/* Two bytes wide, unlike the Windows BOOL of four, so the two must not be exchanged through
   pointers. */
typedef WORD TW_BOOL;
typedef HANDLE TW_HANDLE;
typedef void* TW_MEMREF;

#pragma pack(push, 2)

typedef struct TW_FIX32 {
    /* The value is Whole + Frac / 65536. Frac is unsigned and always adds, so 1.5 is 1 and 32768,
       while -1.5 is -2 and 32768. */
    TW_INT16 Whole;
    TW_UINT16 Frac;
} TW_FIX32;

typedef struct TW_FRAME {
    TW_FIX32 Left, Top, Right, Bottom;
} TW_FRAME;

typedef struct TW_VERSION {
    TW_UINT16 MajorNum, MinorNum, Language, Country;
    TW_STR32 Info;
} TW_VERSION;

typedef struct TW_IDENTITY {
    /* The sizes add up to 4 + 42 + 4 + 4 + 3 * 34 = 156 bytes. SupportedGroups is a mask of DG_*
       bits, so control and image together give 3. */
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor, ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer, ProductFamily, ProductName;
} TW_IDENTITY;

typedef struct TW_CAPABILITY {
    TW_UINT16 Cap;
    /* Tells which container record, by its TWON_* value, lies behind hContainer. It has to be
       checked before the memory is interpreted, since the records differ after ItemType. */
    TW_UINT16 ConType;
    TW_HANDLE hContainer;
} TW_CAPABILITY;

typedef struct TW_ONEVALUE {
    TW_UINT16 ItemType;
    /* Always four bytes, whatever ItemType says. A 16-bit item uses the low word; a TW_FIX32 is
       copied bit for bit, not converted, so 1.5 is stored as 0x80000001. */
    TW_UINT32 Item;
} TW_ONEVALUE;

typedef struct TW_ENUMERATION {
    TW_UINT16 ItemType;
    /* Both indexes count from 0 and refer to positions in ItemList, not to item values. */
    TW_UINT32 NumItems, CurrentIndex, DefaultIndex;
    /* The array is only declared with one byte; the items follow it in the same allocation.
       Compute the size from the offset, 14 + NumItems * item size, so three 16-bit items need 20
       bytes. Using sizeof would count padding as well. */
    TW_UINT8 ItemList[1];
} TW_ENUMERATION;

typedef struct TW_ARRAY {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    /* The same open-ended array as in TW_ENUMERATION, but from offset 6, as no indexes precede it. */
    TW_UINT8 ItemList[1];
} TW_ARRAY;

typedef struct TW_RANGE {
    TW_UINT16 ItemType;
    /* All five hold their value in the form ItemType gives. For TWTY_FIX32 they are bit patterns
       and must be unpacked before any arithmetic or comparison. */
    TW_UINT32 MinValue, MaxValue, StepSize, DefaultValue, CurrentValue;
} TW_RANGE;

typedef struct TW_STATUS {
    TW_UINT16 ConditionCode;
    TW_UINT16 Reserved;
} TW_STATUS;

typedef struct TW_PENDINGXFERS {
    TW_UINT16 Count;
    TW_UINT32 Reserved;
} TW_PENDINGXFERS;

typedef struct TW_SETUPMEMXFER {
    TW_UINT32 MinBufSize, MaxBufSize, Preferred;
} TW_SETUPMEMXFER;

typedef struct TW_SETUPFILEXFER {
    TW_STR255 FileName;
    TW_UINT16 Format;
    TW_INT16 VRefNum;
} TW_SETUPFILEXFER;

typedef struct TW_USERINTERFACE {
    TW_BOOL ShowUI, ModalUI;
    TW_HANDLE hParent;
} TW_USERINTERFACE;

typedef struct TW_IMAGEINFO {
    TW_FIX32 XResolution, YResolution;
    TW_INT32 ImageWidth, ImageLength;
    TW_INT16 SamplesPerPixel;
    /* The array has a fixed eight places; SamplesPerPixel tells how many of them count. */
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
} TW_IMAGEINFO;

typedef struct TW_IMAGELAYOUT {
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber, PageNumber, FrameNumber;
} TW_IMAGELAYOUT;

typedef struct TW_MEMORY {
    TW_UINT32 Flags;
    TW_UINT32 Length;
    TW_MEMREF TheMem;
} TW_MEMORY;

typedef struct TW_IMAGEMEMXFER {
    TW_UINT16 Compression;
    /* Step from row to row by BytesPerRow instead of deriving it from Columns, since a row may end
       in padding. */
    TW_UINT32 BytesPerRow, Columns, Rows, XOffset, YOffset, BytesWritten;
    TW_MEMORY Memory;
} TW_IMAGEMEMXFER;

#pragma pack(pop)

/* The checks guard the packing, which an application built separately has to share. TW_ONEVALUE
   has 6 bytes with 2-byte packing but would have 8 with the usual alignment. Records with handles
   or pointers reach their sizes only in a 32-bit build. */
VLS_SIZE_CHECK(TW_FIX32, 4);
VLS_SIZE_CHECK(TW_FRAME, 16);
VLS_SIZE_CHECK(TW_VERSION, 42);
VLS_SIZE_CHECK(TW_IDENTITY, 156);
VLS_OFFSET_CHECK(TW_IDENTITY, ProtocolMajor, 46);
VLS_OFFSET_CHECK(TW_IDENTITY, Manufacturer, 54);
VLS_SIZE_CHECK(TW_CAPABILITY, 8);
VLS_OFFSET_CHECK(TW_CAPABILITY, hContainer, 4);
VLS_SIZE_CHECK(TW_ONEVALUE, 6);
VLS_OFFSET_CHECK(TW_ONEVALUE, Item, 2);
VLS_OFFSET_CHECK(TW_ENUMERATION, NumItems, 2);
VLS_OFFSET_CHECK(TW_ENUMERATION, CurrentIndex, 6);
VLS_OFFSET_CHECK(TW_ENUMERATION, DefaultIndex, 10);
VLS_OFFSET_CHECK(TW_ENUMERATION, ItemList, 14);
VLS_OFFSET_CHECK(TW_ARRAY, ItemList, 6);
VLS_SIZE_CHECK(TW_RANGE, 22);
VLS_OFFSET_CHECK(TW_RANGE, CurrentValue, 18);
VLS_SIZE_CHECK(TW_STATUS, 4);
VLS_SIZE_CHECK(TW_PENDINGXFERS, 6);
VLS_SIZE_CHECK(TW_SETUPMEMXFER, 12);
VLS_SIZE_CHECK(TW_SETUPFILEXFER, 260);
VLS_OFFSET_CHECK(TW_SETUPFILEXFER, Format, 256);
VLS_SIZE_CHECK(TW_USERINTERFACE, 8);
VLS_SIZE_CHECK(TW_IMAGEINFO, 42);
VLS_OFFSET_CHECK(TW_IMAGEINFO, SamplesPerPixel, 16);
VLS_OFFSET_CHECK(TW_IMAGEINFO, BitsPerPixel, 34);
VLS_OFFSET_CHECK(TW_IMAGEINFO, PixelType, 38);
VLS_SIZE_CHECK(TW_IMAGELAYOUT, 28);
VLS_SIZE_CHECK(TW_MEMORY, 12);
VLS_SIZE_CHECK(TW_IMAGEMEMXFER, 38);
VLS_OFFSET_CHECK(TW_IMAGEMEMXFER, BytesPerRow, 2);
VLS_OFFSET_CHECK(TW_IMAGEMEMXFER, Memory, 26);

/* data groups */
#define DG_CONTROL 0x0001ul
/* Groups are single bits, so they can be combined in TW_IDENTITY.SupportedGroups, though one
   request names one group. */
#define DG_IMAGE 0x0002ul

/* data argument types */
enum {
    /* Types below 0x0100 belong to DG_CONTROL, those from 0x0101 to DG_IMAGE. */
    DAT_NULL = 0x0000,
    DAT_CAPABILITY = 0x0001,
    DAT_EVENT = 0x0002,
    DAT_IDENTITY = 0x0003,
    DAT_PARENT = 0x0004,
    DAT_PENDINGXFERS = 0x0005,
    DAT_SETUPMEMXFER = 0x0006,
    DAT_SETUPFILEXFER = 0x0007,
    DAT_STATUS = 0x0008,
    DAT_USERINTERFACE = 0x0009,
    DAT_XFERGROUP = 0x000a,
    DAT_IMAGEINFO = 0x0101,
    DAT_IMAGELAYOUT = 0x0102,
    DAT_IMAGEMEMXFER = 0x0103,
    DAT_IMAGENATIVEXFER = 0x0104,
    DAT_IMAGEFILEXFER = 0x0105,
    DAT_CIECOLOR = 0x0106,
    DAT_GRAYRESPONSE = 0x0107,
    DAT_RGBRESPONSE = 0x0108,
    DAT_JPEGCOMPRESSION = 0x0109,
    DAT_PALETTE8 = 0x010a
};

/* messages */
enum {
    /* A message has its full meaning only together with the data group and argument type: MSG_GET
       with DAT_CAPABILITY and with DAT_IMAGEINFO are different requests with different records. */
    MSG_GET = 0x0001,
    MSG_GETCURRENT = 0x0002,
    MSG_GETDEFAULT = 0x0003,
    MSG_GETFIRST = 0x0004,
    MSG_GETNEXT = 0x0005,
    MSG_SET = 0x0006,
    MSG_RESET = 0x0007,
    MSG_QUERYSUPPORT = 0x0008,
    MSG_XFERREADY = 0x0101,
    MSG_CLOSEDSREQ = 0x0102,
    MSG_OPENDSM = 0x0301,
    MSG_CLOSEDSM = 0x0302,
    MSG_OPENDS = 0x0401,
    MSG_CLOSEDS = 0x0402,
    MSG_USERSELECT = 0x0403,
    MSG_DISABLEDS = 0x0501,
    MSG_ENABLEDS = 0x0502,
    MSG_PROCESSEVENT = 0x0601,
    MSG_ENDXFER = 0x0701
};

/* container types */
enum { TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6, TWON_DONTCARE16 = 0xFFFF };

/* item types */
enum {
    /* The type sets the step through an ItemList: 1 byte for the 8-bit types, 2 for the 16-bit
       types and TWTY_BOOL, 4 for the 32-bit types and TWTY_FIX32, 16 for a frame and 34 for
       TWTY_STR32. */
    TWTY_INT8 = 0x0000,
    TWTY_INT16 = 0x0001,
    TWTY_INT32 = 0x0002,
    TWTY_UINT8 = 0x0003,
    TWTY_UINT16 = 0x0004,
    TWTY_UINT32 = 0x0005,
    TWTY_BOOL = 0x0006,
    TWTY_FIX32 = 0x0007,
    TWTY_FRAME = 0x0008,
    TWTY_STR32 = 0x0009
};

/* capabilities */
enum {
    /* The list is not strictly in numeric order, so look through all of it before adding a number. */
    CAP_XFERCOUNT = 0x0001,
    ICAP_COMPRESSION = 0x0100,
    ICAP_PIXELTYPE = 0x0101,
    ICAP_UNITS = 0x0102,
    ICAP_XFERMECH = 0x0103,
    CAP_FEEDERENABLED = 0x1002,
    CAP_FEEDERLOADED = 0x1003,
    CAP_AUTOFEED = 0x1007,
    CAP_SUPPORTEDCAPS = 0x1005,
    CAP_EXTENDEDCAPS = 0x1006,
    CAP_UICONTROLLABLE = 0x100e,
    ICAP_AUTOBRIGHT = 0x1100,
    ICAP_BRIGHTNESS = 0x1101,
    ICAP_CONTRAST = 0x1103,
    ICAP_GAMMA = 0x1108,
    ICAP_ORIENTATION = 0x1110,
    ICAP_PHYSICALWIDTH = 0x1111,
    ICAP_PHYSICALHEIGHT = 0x1112,
    ICAP_XNATIVERESOLUTION = 0x1116,
    ICAP_YNATIVERESOLUTION = 0x1117,
    ICAP_XRESOLUTION = 0x1118,
    ICAP_YRESOLUTION = 0x1119,
    ICAP_BITORDER = 0x111c,
    ICAP_PIXELFLAVOR = 0x111f,
    ICAP_PLANARCHUNKY = 0x1120,
    ICAP_SUPPORTEDSIZES = 0x1122,
    ICAP_THRESHOLD = 0x1123,
    ICAP_BITDEPTH = 0x112b,
    ICAP_IMAGEFILEFORMAT = 0x110c,
};

/* return codes */
enum {
    /* Nonzero does not mean failure: TWRC_XFERDONE reports a completed transfer and TWRC_CANCEL a
       user's decision. Compare with the named code. */
    TWRC_SUCCESS = 0,
    TWRC_FAILURE = 1,
    TWRC_CHECKSTATUS = 2,
    TWRC_CANCEL = 3,
    TWRC_DSEVENT = 4,
    TWRC_NOTDSEVENT = 5,
    TWRC_XFERDONE = 6,
    TWRC_ENDOFLIST = 7
};

/* condition codes */
enum {
    /* The reason behind a failed call, fetched separately through DAT_STATUS. These numbers
       overlap the return codes, so 5 is TWCC_OPERATIONERROR here but TWRC_NOTDSEVENT above. */
    TWCC_SUCCESS = 0,
    TWCC_BUMMER = 1,
    TWCC_LOWMEMORY = 2,
    TWCC_NODS = 3,
    TWCC_MAXCONNECTIONS = 4,
    TWCC_OPERATIONERROR = 5,
    TWCC_BADCAP = 6,
    TWCC_BADPROTOCOL = 9,
    TWCC_BADVALUE = 10,
    TWCC_SEQERROR = 11,
    TWCC_BADDEST = 12
};

/* pixel types, units, transfer mechanisms, formats, sizes and the rest */
enum { TWPT_BW = 0, TWPT_GRAY = 1, TWPT_RGB = 2, TWPT_PALETTE = 3, TWPT_CMY = 4, TWPT_CMYK = 5 };
enum { TWUN_INCHES = 0, TWUN_CENTIMETERS = 1, TWUN_PICAS = 2, TWUN_POINTS = 3, TWUN_TWIPS = 4, TWUN_PIXELS = 5 };
enum { TWSX_NATIVE = 0, TWSX_FILE = 1, TWSX_MEMORY = 2 };
enum { TWFF_TIFF = 0, TWFF_PICT = 1, TWFF_BMP = 2, TWFF_XBM = 3, TWFF_JFIF = 4 };
enum {
    TWSS_NONE = 0,
    TWSS_A4LETTER = 1,
    TWSS_B5LETTER = 2,
    TWSS_USLETTER = 3,
    TWSS_USLEGAL = 4,
    TWSS_A5 = 5,
    TWSS_B4 = 6,
    TWSS_B6 = 7,
    TWSS_B = 8,
    TWSS_USLEDGER = 9
};
enum { TWCP_NONE = 0 };
enum { TWPC_CHUNKY = 0, TWPC_PLANAR = 1 };
/* Chocolate means that 0 is black, vanilla that 0 is white. Mixing them up inverts a black and
   white image. */
enum { TWPF_CHOCOLATE = 0, TWPF_VANILLA = 1 };
/* Decides which end of a byte holds the leftmost pixel when several share it: with TWBO_MSBFIRST,
   0x80 sets the first of eight. */
enum { TWBO_LSBFIRST = 0, TWBO_MSBFIRST = 1 };

#endif
