/* Inside the operation manager: sessions, device items and the helpers the
 * operation handlers share.  Nothing here is seen outside the library. */
#ifndef OPR_PRIVATE_H
#define OPR_PRIVATE_H

#include <cstring>

#include "opr.h"
#include "osu.h"
#include "ssd_protocol.h"

namespace opr {

struct State;

/* session kinds */
enum : WORD { KIND_FREE = 0, KIND_PRIMARY = 1, KIND_SECONDARY = 2 };

/* device item state bits */
enum : WORD { ITEM_SCANNED = 0x1, ITEM_KEPT = 0x2 };

/* close steps already done for an item whose close failed part way */
enum : BYTE { CLOSE_IMM_NOTIFIED = 0x1, CLOSE_SLOT_CLOSED = 0x2 };

struct Session {
    WORD kind;
    OPM_PROGRESS_CALLBACK progress;
    DWORD progressContext;
    WORD reason; /* last error, for diagnosis only */
    WORD functionId;
    WORD detail;
    State* state; /* the primary's record; the primary points to itself */
};

struct DeviceItem {
    BYTE inUse;
    WORD sourceKind;
    WORD stateBits;
    DWORD deviceId;
    IMM_MANAGER* manager; /* its value is the item's OPM_HDEVICE */
    OSU_DEVICE_HANDLE slot;
    char path[OPM_PATH_SIZE];
    Session* attached[OPM_MAX_ATTACHED];
    OPM_DEVICE_INFO info;
    OPM_SCAN_AREA area;
    BYTE areaSet;
    BYTE textMode;
    BYTE closeSteps; /* CLOSE_* */
    BYTE deviceGiven; /* the image manager knows the item's device slot */
};

/* The primary's session record is the first member, so its address is the
 * state's address. */
struct State {
    Session sessions[1 + OPM_MAX_SECONDARY];
    DeviceItem items[OPM_MAX_DEVICES];
};
static_assert(offsetof(State, sessions) == 0, "the primary's record is the state");

/* Reasons of the failures raised through the reason table. */
enum Reason : WORD {
    R_PRIMARY_ON_WORD = 1,
    R_NO_STATE_MEMORY = 2,
    R_PARAM = 3,
    R_OPERATION = 4,
    R_NO_SESSION = 5,
    R_SESSION_FREE = 6,
    R_STILL_ATTACHED = 7,
    R_ALREADY_ATTACHED = 8,
    R_NO_DEVICE = 9,
    R_NO_FREE_ITEM = 10,
    R_IMAGE_TYPE = 11,
    R_NO_AREA = 12,
    R_KEPT_BUSY = 13,
    R_NO_SCAN = 14,
    R_NOT_PRIMARY = 15,
    R_NO_SECONDARY = 16,
    R_DEVICE_ID_ZERO = 17,
    R_RESERVED18 = 18,
    R_RESERVED19 = 19,
    R_DIALOG_ON_FILE = 20,
    R_NOT_KEPT = 21,
    R_KEPT_WITH_FILE = 24
};

/* The error word of a reason; recorded in the session when there is one. */
OSU_ERROR_WORD raise(Session* session, Reason reason, DWORD functionId, DWORD detail = 0);
/* A code outside the reason table (OPM_ERR_IMAGE_TOO_LARGE). */
OSU_ERROR_WORD raise_code(Session* session, DWORD code, DWORD functionId, DWORD detail = 0);

/* What a handler gets: the session (0 where the operation needs none), the
 * item found by the common prologue, and the block. */
struct Call {
    OPM_HSESSION* word; /* the caller's session word */
    Session* session;
    DeviceItem* item;
    void* block;
    DWORD functionId;
    DWORD saved; /* what a preparing step took from the block */
};

template <class T>
T& block_of(const Call& c)
{
    return *static_cast<T*>(c.block);
}

/* item lookup among the five items of the session's state */
DeviceItem* find_item(Session* session, OPM_HDEVICE handle);

/* ---- driver and image-manager messages ---- */
OSU_ERROR_WORD driver(const DeviceItem& item, void* block);
template <class T>
T driver_block(DWORD code)
{
    T b{};
    reinterpret_cast<SSD_BLOCK*>(&b)->code = code;
    return b;
}

OSU_ERROR_WORD imm(const DeviceItem& item, void* block);
template <class T>
T imm_block(DWORD code, DWORD image = 0)
{
    T b{};
    reinterpret_cast<IMM_MMB*>(&b)->code = code;
    reinterpret_cast<IMM_MMB*>(&b)->tag = OSU_MODULE_OPM;
    reinterpret_cast<IMM_MMB*>(&b)->image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(image));
    return b;
}
inline DWORD image_value(const IMM_MMB& b) { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(b.image)); }

OSU_ERROR_WORD get_orientation(const DeviceItem& item, DWORD* code);
/* Turns a rectangle: forward applies the code, else its inverse, within a
 * frame of width x height. */
OSU_ERROR_WORD map_rect(const DeviceItem& item, DWORD code, bool forward, DWORD width, DWORD height, RECT* r);
inline bool turned(DWORD orientation) { return (orientation & 1) != 0; }

/* opm_Entry for the operation manager's own driver commands */
OSU_ERROR_WORD send_command(const Call& c, OPM_COMMAND_BLOCK* command);

/* ---- capabilities, area and window ---- */
struct KindBits {
    BYTE kind;
    BYTE bits;
};
bool kind_of(DWORD pixelType, KindBits* out);
OSU_ERROR_WORD refresh_caps(const Call& c, DeviceItem& item);
WORD scan_resolution(const DeviceItem& item);
OSU_ERROR_WORD set_window(const Call& c, DeviceItem& item, bool directOutput);
bool area_too_large(DWORD width, DWORD height, DWORD pixelType);

/* ---- the handlers ---- */
using Handler = OSU_ERROR_WORD (*)(Call&);

OSU_ERROR_WORD op_open_session(Call&);
OSU_ERROR_WORD op_close_session(Call&);
OSU_ERROR_WORD op_open_device(Call&);
OSU_ERROR_WORD op_close_device(Call&);

OSU_ERROR_WORD op_set_area(Call&);
OSU_ERROR_WORD op_get_device_info(Call&);
OSU_ERROR_WORD op_get_max_area(Call&);

OSU_ERROR_WORD op_scan_image(Call&);
OSU_ERROR_WORD op_end_scan(Call&);
OSU_ERROR_WORD op_acquire(Call&);
OSU_ERROR_WORD op_read_lines(Call&);
OSU_ERROR_WORD op_end_read(Call&);

OSU_ERROR_WORD op_get_image_info(Call&);
OSU_ERROR_WORD op_get_dib(Call&);
OSU_ERROR_WORD op_copy_image(Call&);
OSU_ERROR_WORD op_free_image(Call&);
OSU_ERROR_WORD op_save_image(Call&);
OSU_ERROR_WORD op_reprocess_image(Call&);
OSU_ERROR_WORD op_set_display_callback(Call&);
OSU_ERROR_WORD op_get_file_format(Call&);

OSU_ERROR_WORD op_edit_image(Call&);
OSU_ERROR_WORD op_can_undo(Call&);
OSU_ERROR_WORD op_can_undo_all(Call&);
OSU_ERROR_WORD op_compose_orientation(Call&);
OSU_ERROR_WORD op_is_started(Call&);
OSU_ERROR_WORD op_color_matching(Call&);
OSU_ERROR_WORD op_set_adjustment(Call&);
OSU_ERROR_WORD op_get_adjustment(Call&);

OSU_ERROR_WORD op_end_job(Call&);
OSU_ERROR_WORD op_head_only(Call&);
OSU_ERROR_WORD op_exchange_values(Call&);
OSU_ERROR_WORD op_driver_command(Call&);
OSU_ERROR_WORD op_tone_table(Call&);
OSU_ERROR_WORD op_paper_size(Call&);
OSU_ERROR_WORD op_dialog(Call&);
OSU_ERROR_WORD op_error_text(Call&);
OSU_ERROR_WORD op_is_device_error(Call&);
OSU_ERROR_WORD op_set_feeder(Call&);
OSU_ERROR_WORD op_get_feeder_status(Call&);
void pre_is_device_error(Call&);

} // namespace opr

#endif
