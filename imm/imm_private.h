/* Records and helpers shared by the files of VLS_IMM. */
#ifndef IMM_PRIVATE_H
#define IMM_PRIVATE_H

#include <cstdint>

#include "hil.h"
#include "imm.h"
#include "ltm.h"
#include "osu.h"
#include "ssd_protocol.h"

#define IMM_IMAGE_TAG 0xCD1234FEu
#define IMM_KEEP_MAX 16
#define IMM_BAND_LINES 80u    /* lines of a band buffer */
#define IMM_OVERLAP_LINES 16u /* lines carried from one band to the next */
#define IMM_READ_CHUNK 64u    /* lines of one driver read */
#define IMM_HIL_COPY_FLAG 0x4000 /* same-size copy: the caller fills every line */

/* ---- records ---- */

/* The band of an acquisition image (image's bandFlag = 1). */
struct IMM_BAND {
    WORD cursor;        /* buffer index of the next line to hand out */
    WORD first, count;  /* the current band: first .. first + count - 1 */
    WORD fill;          /* lines held in the buffer */
    DWORD handedOut;    /* lines handed out so far */
    DWORD stride;       /* line stride of the buffer's lines now */
    DWORD readStride;   /* stride by which edits read lines */
    DWORD capacity;     /* line size the buffers were made for */
    DWORD lineSize;     /* IMM_BytesPerLine of width and the acquisition's type */
    DWORD width, height; /* exchanged after a quarter turn */
    BYTE* buffer;       /* IMM_BAND_LINES lines */
    BYTE* overlap;      /* IMM_OVERLAP_LINES lines */
    HIL_ID tempId;      /* whole band as an image for the filters, -1 = none */
    HIL_LOCK tempLock;
    DWORD acquirePixelType; /* put back into the image before each band */
    DWORD delivered;    /* lines delivered by the driver so far */
    /* further acquisition state belongs after this line */
    BYTE driverBusy;    /* started and not yet read to the end nor stopped */
    BYTE driverStopped; /* the driver set its stop byte while the page was read ahead */
};

/* The resampler of the driver reads (filled at SSD_START). */
struct IMM_RESAMPLER {
    DWORD outPixels;
    DWORD outLineSize;
    DWORD outLines;
    DWORD linesDone;
    DWORD srcPixels;
    DWORD srcLineSize;
    DWORD srcLines;
    DWORD linesRead;
    DWORD chunkLines;
    DWORD firstBuffered;
    BYTE* chunk;
    BYTE* lineA;
    BYTE* lineB;
    LONG lastA, lastB;  /* source line held, -1 = none */
    DWORD pixelType;
    /* further resampler state belongs after this line */
    DWORD driverPixels; /* pixels and lines the driver really delivers */
    DWORD driverLines;
    BYTE* scratch;      /* one source line with a zeroed spare pixel; inside chunk */
};

struct IMM_IMAGE {
    DWORD tag;          /* IMM_IMAGE_TAG while alive */
    DWORD pixelType;
    WORD resolution;    /* dots per inch */
    DWORD state;        /* IMM_STATE_* */
    BYTE* readBuffer;   /* during a scan */
    HIL_ID hilId;       /* -1 = none */
    HIL_LOCK lock;      /* 0 = none; every pixel access goes through it */
    HGLOBAL dib;        /* cached DIB, 0 = none */
    DWORD dibForm;
    DWORD linesDelivered;
    IMM_MANAGER* owner;
    BYTE bandFlag;      /* 1 = an acquisition held as a band */
    IMM_BAND band;
    IMM_RESAMPLER resampler;
    DWORD orientation;  /* applied while scanning; bit 0 = sides exchanged */
    RTM_ROT_INST* turnedInst; /* the turned output lines */
    RTM_ROT_INST* rawInst;    /* the driver's raw lines */
};

struct IMM_HISTORY_NODE {
    IMM_HISTORY_NODE* next;
    IMM_HISTORY_NODE* prev;
    IMM_EDIT record;
};

/* State an acquisition keeps in the manager besides the fields below. */
struct IMM_ACQUIRE_STATE {
    DWORD reserved;
};

struct IMM_MANAGER {
    OSU_DEVICE_HANDLE device;
    BYTE sourceKind;
    IMM_IMAGE* scan;
    IMM_IMAGE* previous;
    IMM_IMAGE* current;
    IMM_IMAGE* keep[IMM_KEEP_MAX];
    WORD keepCount;
    IMM_IMAGE* acquisition;
    LONG left, top, right, bottom;
    WORD xResolution, yResolution;
    DWORD acquirePixelType;
    IMM_HISTORY_NODE* first;
    IMM_HISTORY_NODE* last;
    OPM_PROGRESS_CALLBACK progress;
    DWORD progressContext;
    OPM_DISPLAY_CALLBACK display;
    BYTE displayForm;
    OPM_BAND_CALLBACK band;
    BYTE bandForm;
    DWORD colorMatching;
    LTM_MATCH_XFORM* xform;
    BYTE text;
    IMM_ADJUST adjust;
    IMM_ACQUIRE_STATE acquire;
};

/* ---- errors ---- */

inline OSU_ERROR_WORD imm_error(DWORD fid, DWORD code, DWORD detail = 0)
{
    return OSU_ErrorEncode(fid, code, detail);
}
inline DWORD imm_code(OSU_ERROR_WORD w) { return w ? OSU_GetErrorCode(w) : 0; }

/* A bare code of the rotation buffers (or any call that answers bare
 * codes) as an error word of ours: codes of our module keep their number,
 * others become IMM_ERR_LINE_TRANSFORM with the low bits as detail; error
 * words pass unchanged. */
OSU_ERROR_WORD imm_bare_error(DWORD fid, DWORD rc);

/* ---- sizes ---- */

/* Bytes of lines x bytesPerLine, or 0 when that cannot be held in 32 bits
 * (nor allocated in one block). */
DWORD imm_block_size(DWORD bytesPerLine, DWORD lines);

/* ---- the imaging library, through the accounting wrappers (imm_hil.cpp) ---- */

OSU_ERROR_WORD imm_hil_error(DWORD fid, LONG libraryCode); /* the library-error map */
HIL_ID imm_hil_create(LONG width, LONG height, LONG pixelType);
LONG imm_hil_free(HIL_ID id);
HIL_LOCK imm_hil_lock(HIL_ID id);
void imm_hil_unlock(HIL_LOCK lock);
HIL_ID imm_hil_orient(HIL_LOCK lock, LONG operation);
HIL_ID imm_hil_resize(HIL_LOCK lock, LONG width, LONG height);
HIL_ID imm_hil_convert(HIL_LOCK lock, LONG pixelType);
/* width and height of a locked image (0, 0 when it answers none) */
void imm_hil_size(HIL_LOCK lock, DWORD* width, DWORD* height);
DWORD imm_hil_bytes_per_line(HIL_LOCK lock);
/* live ids and locks in the accounting tables (tests of the close) */
DWORD imm_hil_live_ids();
DWORD imm_hil_live_locks();

/* ---- image store (imm_store.cpp) ---- */

OSU_ERROR_WORD imm_image_new(IMM_MANAGER* m, IMM_IMAGE** out); /* zeroed, id -1 */
/* clear it from the manager, release its contents, free the record;
 * the first error is kept */
OSU_ERROR_WORD imm_image_release(IMM_MANAGER* m, IMM_IMAGE* image);
/* the image's own contents only (DIB, imaging-library image, band, resampler,
 * rotation instances); the record stays, zeroed */
OSU_ERROR_WORD imm_image_release_contents(IMM_IMAGE* image);
/* the record gives up an imaging-library image it shares without freeing it */
void imm_image_forget(IMM_IMAGE* image);
void imm_image_drop_dib(IMM_IMAGE* image);
bool imm_image_held(const IMM_MANAGER* m, const IMM_IMAGE* image);
void imm_image_unhold(IMM_MANAGER* m, IMM_IMAGE* image);
OSU_ERROR_WORD imm_keep_add(IMM_MANAGER* m, IMM_IMAGE* image);
/* a full copy (same size, resolution and pixel type) into a new record */
OSU_ERROR_WORD imm_image_duplicate(IMM_MANAGER* m, const IMM_IMAGE* src, IMM_IMAGE** out);
/* width and height of an image (a band image's acquisition size) */
void imm_image_size(const IMM_IMAGE* image, DWORD* width, DWORD* height);
DWORD imm_image_line_size(const IMM_IMAGE* image);
/* line y for reading and writing in place (band: at the reading stride) */
BYTE* imm_image_line(const IMM_IMAGE* image, DWORD y);
DWORD imm_image_lines(const IMM_IMAGE* image); /* band: fill, else height */
/* store a converted band line at a new line size (function id 50) */
OSU_ERROR_WORD imm_band_store_line(IMM_IMAGE* image, DWORD y, const BYTE* line, DWORD newSize);

/* ---- history and orientation (imm_history.cpp, imm_orient.cpp) ---- */

DWORD imm_orient_compose(DWORD a, DWORD b);
DWORD imm_orient_inverse(DWORD a);
void imm_orient_map_point(DWORD code, LONG w, LONG h, LONG* x, LONG* y);
DWORD imm_history_orientation(const IMM_MANAGER* m);
DWORD imm_history_count(const IMM_MANAGER* m);
OSU_ERROR_WORD imm_history_append(IMM_MANAGER* m, const IMM_EDIT* record);
void imm_history_drop_last(IMM_MANAGER* m);
void imm_history_clear(IMM_MANAGER* m);
bool imm_edit_applies(DWORD pixelType, const IMM_EDIT* record);
/* apply an edit to the slots (recording when record is true) */
OSU_ERROR_WORD imm_apply_edit(IMM_MANAGER* m, IMM_EDIT* edit, bool record);
OSU_ERROR_WORD imm_replay(IMM_MANAGER* m, IMM_MMB* block);
/* turn through a rotation instance: the new image id, or -1 with the
 * rotation buffers' code (bare, or an error word) in *rotationCode */
HIL_ID imm_turn_by_instance(HIL_LOCK lock, DWORD pixelType, DWORD code, DWORD* rotationCode = nullptr);

/* ---- edit operations (imm_edit.cpp, imm_adjust.cpp, imm_filter.cpp) ---- */

/* run an edit kind on one image in place (imaging-library or band image) */
OSU_ERROR_WORD imm_run_edit(IMM_MANAGER* m, IMM_IMAGE* image, const IMM_EDIT* edit);
OSU_ERROR_WORD imm_effect(IMM_IMAGE* image, DWORD effect);
OSU_ERROR_WORD imm_turn(IMM_IMAGE* image, const IMM_EDIT* edit);
OSU_ERROR_WORD imm_adjust(IMM_MANAGER* m, IMM_IMAGE* image, const IMM_ADJUST* adjust);
OSU_ERROR_WORD imm_change_pixel_type(IMM_IMAGE* image, DWORD pixelType);
OSU_ERROR_WORD imm_device_tone(IMM_MANAGER* m, IMM_IMAGE* image);
OSU_ERROR_WORD imm_color_match(IMM_MANAGER* m, IMM_IMAGE* image);
OSU_ERROR_WORD imm_stored_adjust(IMM_MANAGER* m, IMM_IMAGE* image);
OSU_ERROR_WORD imm_filter(IMM_IMAGE* image, const IMM_ADJUST* adjust);
OSU_ERROR_WORD imm_halftone(IMM_IMAGE* image, DWORD method, DWORD parameter);
OSU_ERROR_WORD imm_check_color_matching(IMM_MANAGER* m);
/* the line-transformation library's match transform held by the manager */
void imm_dispose_xform(IMM_MANAGER* m);

/* ---- message handlers: (manager, block) -> result ---- */

using IMM_HANDLER = OSU_ERROR_WORD (*)(IMM_MANAGER* m, IMM_MMB* block);

/* imm_entry.cpp / imm_store.cpp */
OSU_ERROR_WORD imm_msg_new_image(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_close_device(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_stop(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_copy_image(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_free_image(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_scan(IMM_MANAGER* m, IMM_MMB* block);
/* imm_history.cpp */
OSU_ERROR_WORD imm_msg_apply_edit(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_revert(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_undo(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_can_undo(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_replay(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_undo_all(IMM_MANAGER* m, IMM_MMB* block);
/* imm_orient.cpp */
OSU_ERROR_WORD imm_msg_map_rect(IMM_MANAGER* m, IMM_MMB* block);
/* imm_edit.cpp */
OSU_ERROR_WORD imm_msg_check_color_matching(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_release_text(IMM_MANAGER* m, IMM_MMB* block);

/* imm_dib.cpp, imm_save.cpp, imm_skew.cpp (files and DIBs) */
OSU_ERROR_WORD imm_msg_save_file(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_get_dib(IMM_MANAGER* m, IMM_MMB* block);

/* ---- formats, DIBs and files (imm_format.cpp, imm_dib.cpp, imm_save.cpp) ---- */

#define IMM_PATH_MAX 256u /* a saved file's path, with its terminating 0 */
#define IMM_FORMAT_ROWS 15u
enum { IMM_FORMAT_FLAG_OPTION = 10, IMM_FORMAT_FLAG_OFFERED = 12, IMM_FORMAT_FLAGS = 13 };

/* flags[t] = 1: the row stores pixel type t (0-3); flags[2] is also the
 * 8-bit palette fall-back of grey and RGB; flags[10] the filter's option;
 * flags[12] = 1: offered for writing */
struct IMM_FORMAT_ENTRY {
    const char* extension; /* "" for row 0 */
    const char* module;    /* filter module, 0 = none */
    BYTE flags[IMM_FORMAT_FLAGS];
};
const IMM_FORMAT_ENTRY* imm_format_entry(DWORD row); /* 0 beyond the table */
/* rows 1-14 by the path's extension (after the last '.', any case), 0 = none */
DWORD imm_format_row_of_path(const char* path);
/* the row a file is written with: by index (0 beyond the table), or by
 * the path's extension when row is 0 */
DWORD imm_format_resolve(DWORD row, const char* path);
bool imm_format_own_writer(DWORD row); /* "BMP", "DIB": the library's BMP writer */
bool imm_format_bottom_up(DWORD row);  /* "BMP", "RLE", "DIB" */

/* Where a DIB's rows come from: line y (0 = top) of an image of this size
 * and pixel type; a 1-bit line starts at bit bitOffset of its first byte. */
struct IMM_DIB_SOURCE {
    DWORD width, height;
    DWORD pixelType;
    DWORD bitOffset;
    const BYTE* (*line)(void* context, DWORD y); /* 0 = the line cannot be had */
    void* context;
};
/* Colour tables of 8-bit DIBs: 128 grey levels or colours (the client's
 * and the display DIBs), or the full grey scale and the 3-3-2 palette
 * (band DIBs). */
enum IMM_DIB_SCALE { IMM_DIB_HALF = 0, IMM_DIB_FULL = 1 };
/* A movable DIB of `rows` rows: header and colour table filled, rows
 * zeroed.  0 for a palette image, a form outside 1-3, a size of 0 or one
 * that cannot be held, or no memory. */
HGLOBAL imm_dib_create(const IMM_DIB_SOURCE* src, BYTE form, DWORD rows, IMM_DIB_SCALE scale);
/* Source lines a..b-1 into DIB rows rows - 1 - (y - base), so base = 0 for
 * a DIB of the whole image and base = a for a DIB of the range; false when
 * a line cannot be had or the range does not fit the DIB. */
bool imm_dib_put_lines(HGLOBAL dib, const IMM_DIB_SOURCE* src, IMM_DIB_SCALE scale, DWORD a, DWORD b, DWORD base);
/* the lines of an image as imm_image_line gives them */
IMM_DIB_SOURCE imm_dib_source_of(const IMM_IMAGE* image);

/* Saving through the filter library (function id 43) and the library's own
 * BMP writer (function id 49); resolution 0 = the image's own.  A file
 * that fails to be written is removed unless it existed before. */
OSU_ERROR_WORD IMM_SaveFile(const char* path, DWORD row, IMM_MANAGER* m, IMM_IMAGE* image, DWORD resolution);
OSU_ERROR_WORD imm_write_bmp(const char* path, DWORD row, IMM_MANAGER* m, IMM_IMAGE* image, DWORD resolution);
/* imm_acquire.cpp: the next line of an acquisition image (lines come
 * strictly in order, refilling the band); 0 when none can be had, with the
 * refill's error word (or 0) in *error */
const BYTE* imm_acquire_next_line(IMM_IMAGE* image, OSU_ERROR_WORD* error);

/* imm_read.cpp, imm_scan.cpp, imm_acquire.cpp (driver reads, scan, acquisition) */
/* The device-message step: SSD_START sets up the resampler and answers the
 * output geometry, SSD_READ delivers output lines (text pages made black
 * and white, colour lines of an acquisition matched); other messages go to
 * the driver unchanged. */
OSU_ERROR_WORD imm_device_message(IMM_MANAGER* m, IMM_IMAGE* image, SSD_BLOCK* block);
/* data kind and bits per pixel of the driver for a pixel type (function id 57) */
OSU_ERROR_WORD imm_driver_kind(DWORD pixelType, BYTE* kind, BYTE* bits);
/* one SSD_READ of `lines` lines into buffer (sender tag 3), through the
 * device-message step, or straight to the driver when raw; the lines
 * delivered are never above those asked for */
OSU_ERROR_WORD imm_driver_read(IMM_MANAGER* m, IMM_IMAGE* image, BYTE* buffer, DWORD lineSize, DWORD lines,
                               bool raw, SSD_READ_BLOCK* read);
/* SSD_STOP (head only, sender tag 0) through the device-message step */
OSU_ERROR_WORD imm_driver_stop(IMM_MANAGER* m, IMM_IMAGE* image);
/* imm_resample.cpp: set-up at SSD_START, resampled SSD_READ, the record
 * turned by a quarter turn of an acquisition, the record's buffers freed */
OSU_ERROR_WORD imm_resampler_start(IMM_MANAGER* m, IMM_IMAGE* image, SSD_START_BLOCK* start);
OSU_ERROR_WORD imm_resampled_read(IMM_MANAGER* m, IMM_IMAGE* image, SSD_READ_BLOCK* read);
OSU_ERROR_WORD imm_resampler_turn(IMM_IMAGE* image);
void imm_resampler_free(IMM_RESAMPLER* r);
/* imm_text.cpp: an SSD_READ of a text page */
OSU_ERROR_WORD imm_text_read(IMM_MANAGER* m, IMM_IMAGE* image, SSD_READ_BLOCK* read);
/* fills the scan slot's image from the driver; ends with
 * IMM_ERR_SCAN_COMPLETE on success (the entry makes it 0 and replays) */
OSU_ERROR_WORD imm_scan_page(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_read_lines(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_acquire(IMM_MANAGER* m, IMM_MMB* block);
OSU_ERROR_WORD imm_msg_free_acquired(IMM_MANAGER* m, IMM_MMB* block);

#endif
