/* opm_Entry: one table of operations, the common prologue that finds the
 * session and the device item, and the reason table of the errors. */
#include <iterator>

#include "opr_private.h"

namespace opr {

namespace {

/* What an operation needs before its handler runs. */
enum class Needs : BYTE {
    word,    /* the session word's address itself */
    nothing, /* neither session nor device */
    session, /* a session value */
    device   /* a session value and an open item */
};

// One row per operation code. opm_Entry does the checks that needs asks for, so a handler may use
// only the parts of the Call its row promises.
struct Operation {
    DWORD code;
    WORD functionId;
    // Used only when the session value is 0: OPM_END_SCAN then reports function 8, while its other
    // errors from the entry carry 7.
    WORD noSessionFunctionId; /* 0: the same id */
    Needs needs;
    WORD deviceOffset; /* of the OPM_HDEVICE, for Needs::device */
    Handler run;
    void (*prepare)(Call&); /* runs before the prologue, may be 0 */
};

// Byte offsets of the device handle in the three block layouts. They must follow the structures,
// since the prologue reads the handle before it knows the block's type.
constexpr WORD kHead = 14, kEditHead = 0x34, kRequestHead = 0x21A;

// The search takes the first row with a matching code, so codes must be unique. Function ids need
// not be: several operations report under 10 or 22. Operations that share a handler, such as the
// two tone table ones, are told apart by the handler from the code in the block.
constexpr Operation kOperations[] = {
    {OPM_OPEN_SESSION, 1, 0, Needs::word, 0, op_open_session, nullptr},
    {OPM_CLOSE_SESSION, 2, 0, Needs::word, 0, op_close_session, nullptr},
    {OPM_COPY_IMAGE, 14, 0, Needs::device, kHead, op_copy_image, nullptr},
    {OPM_SCAN_IMAGE, 7, 0, Needs::device, kHead, op_scan_image, nullptr},
    {OPM_ACQUIRE, 21, 0, Needs::device, kHead, op_acquire, nullptr},
    {OPM_FREE_IMAGE, 15, 0, Needs::device, kHead, op_free_image, nullptr},
    {OPM_END_SCAN, 7, 8, Needs::device, kHead, op_end_scan, nullptr},
    {OPM_OPEN_DEVICE, 3, 0, Needs::session, 0, op_open_device, nullptr},
    {OPM_CLOSE_DEVICE, 4, 0, Needs::device, kRequestHead, op_close_device, nullptr},
    {OPM_GET_DIB, 11, 0, Needs::device, kHead, op_get_dib, nullptr},
    {OPM_GET_IMAGE_INFO, 12, 0, Needs::device, kHead, op_get_image_info, nullptr},
    {OPM_SET_AREA, 5, 0, Needs::device, kHead, op_set_area, nullptr},
    {OPM_GET_DEVICE_INFO, 10, 0, Needs::device, kHead, op_get_device_info, nullptr},
    {OPM_EDIT_IMAGE, 13, 0, Needs::device, kEditHead, op_edit_image, nullptr},
    {OPM_SET_FEEDER, 22, 0, Needs::device, kHead, op_set_feeder, nullptr},
    {OPM_GET_FEEDER_STATUS, 23, 0, Needs::device, kHead, op_get_feeder_status, nullptr},
    {OPM_SAVE_IMAGE, 16, 0, Needs::device, kHead, op_save_image, nullptr},
    {OPM_READ_LINES, 19, 0, Needs::device, kHead, op_read_lines, nullptr},
    {OPM_END_READ, 19, 0, Needs::device, kHead, op_end_read, nullptr},
    {OPM_GET_DIALOG_NAMES, 17, 0, Needs::device, kHead, op_dialog, nullptr},
    {OPM_SHOW_DIALOG, 18, 0, Needs::device, kHead, op_dialog, nullptr},
    {OPM_GET_FILE_FORMAT, 0, 0, Needs::nothing, 0, op_get_file_format, nullptr},
    {OPM_SET_DISPLAY_CALLBACK, 20, 0, Needs::device, kHead, op_set_display_callback, nullptr},
    {OPM_SET_COLOR_MATCHING, 24, 0, Needs::device, kHead, op_color_matching, nullptr},
    {OPM_GET_COLOR_MATCHING, 24, 0, Needs::device, kHead, op_color_matching, nullptr},
    {OPM_GET_ERROR_TEXT, 25, 0, Needs::device, kHead, op_error_text, nullptr},
    {OPM_IS_CONNECTED, 26, 0, Needs::device, kHead, op_head_only, nullptr},
    {OPM_CAN_UNDO, 27, 0, Needs::device, kHead, op_can_undo, nullptr},
    {OPM_COMPOSE_ORIENTATION, 28, 0, Needs::device, kHead, op_compose_orientation, nullptr},
    {OPM_IS_STARTED, 29, 0, Needs::device, kHead, op_is_started, nullptr},
    {OPM_GET_MAX_AREA, 10, 0, Needs::device, kHead, op_get_max_area, nullptr},
    {OPM_END_JOB, 10, 0, Needs::device, kHead, op_end_job, nullptr},
    {OPM_END_SCAN_JOB, 10, 0, Needs::device, kHead, op_head_only, nullptr},
    {OPM_REPROCESS_IMAGE, 7, 0, Needs::device, kHead, op_reprocess_image, nullptr},
    {OPM_CAN_UNDO_ALL, 27, 0, Needs::device, kHead, op_can_undo_all, nullptr},
    {OPM_SET_RAW_MODE, 10, 0, Needs::device, kHead, op_head_only, nullptr},
    {OPM_EXCHANGE_VALUES, 10, 0, Needs::device, kHead, op_exchange_values, nullptr},
    {OPM_DRIVER_COMMAND, 10, 0, Needs::device, kHead, op_driver_command, nullptr},
    {OPM_SET_ADJUSTMENT, 24, 0, Needs::device, kHead, op_set_adjustment, nullptr},
    {OPM_SET_TONE_TABLE, 22, 0, Needs::device, kHead, op_tone_table, nullptr},
    {OPM_GET_TONE_TABLE, 22, 0, Needs::device, kHead, op_tone_table, nullptr},
    {OPM_GET_PAPER_SIZE, 22, 0, Needs::device, kHead, op_paper_size, nullptr},
    {OPM_SET_PAPER_SIZE, 22, 0, Needs::device, kHead, op_paper_size, nullptr},
    {OPM_IS_DEVICE_ERROR, 25, 0, Needs::device, kHead, op_is_device_error, pre_is_device_error},
    {OPM_GET_ADJUSTMENT, 24, 0, Needs::device, kHead, op_get_adjustment, nullptr},
};

// A linear search, constexpr so that the assertions below can run it at compile time. An unknown
// code gives a null pointer, which opm_Entry turns into R_OPERATION.
constexpr const Operation* operation_of(DWORD code)
{
    for (const Operation& op : kOperations)
        if (op.code == code)
            return &op;
    return nullptr;
}

/* the codes the table must refuse, and a few it must know */
static_assert(!operation_of(0) && !operation_of(11) && !operation_of(14) && !operation_of(15));
static_assert(!operation_of(39) && !operation_of(45) && !operation_of(46) && !operation_of(52));
// Ties a code to its handler, so a row filled in wrongly here stops the build.
static_assert(operation_of(OPM_GET_ADJUSTMENT)->run == op_get_adjustment);
static_assert(operation_of(OPM_OPEN_SESSION)->needs == Needs::word);
// Adding or removing a row means changing this count too.
static_assert(std::size(kOperations) == 45);

/* reason -> code; 0 for reasons nothing raises */
constexpr WORD kReasonCodes[] = {
    0,                 /* 0 no error */
    OPM_ERR_STATE,     /* 1 */
    OPM_ERR_NO_MEMORY, /* 2 */
    OPM_ERR_PARAM,     /* 3 */
    OPM_ERR_OPERATION, /* 4 */
    OPM_ERR_SESSION,   /* 5 */
    OPM_ERR_SESSION,   /* 6 */
    OPM_ERR_STATE,     /* 7 */
    OPM_ERR_STATE,     /* 8 */
    OPM_ERR_STATE,     /* 9 */
    OPM_ERR_STATE,     /* 10 */
    OPM_ERR_IMAGE_TYPE, /* 11 */
    OPM_ERR_SEQUENCE,  /* 12 */
    OPM_ERR_BUSY,      /* 13 */
    OPM_ERR_SEQUENCE,  /* 14 */
    OPM_ERR_SESSION,   /* 15 */
    OPM_ERR_SESSION,   /* 16 */
    OPM_ERR_STATE,     /* 17 */
    OPM_ERR_RESERVED,  /* 18 */
    OPM_ERR_RESERVED,  /* 19 */
    OPM_ERR_PARAM,     /* 20 */
    OPM_ERR_STATE,     /* 21 */
    OPM_ERR_RESERVED,  /* 22 */
    OPM_ERR_RESERVED,  /* 23 */
    OPM_ERR_PARAM,     /* 24 */
};

// Copied bytewise because the offset need not be a multiple of four: 14 is not, and a direct DWORD
// read there would be misaligned.
DWORD read32(const void* block, WORD offset)
{
    DWORD v;
    std::memcpy(&v, static_cast<const BYTE*>(block) + offset, sizeof v);
    return v;
}

// A session value is the record's address held as a number. Widening through UINT_PTR gives a
// proper pointer size, and the value 0 becomes a null pointer.
Session* session_of(OPM_HSESSION value) { return reinterpret_cast<Session*>(static_cast<UINT_PTR>(value)); }

} // namespace

// For codes that have no entry in kReasonCodes. The session is optional: without one the error
// word is still built, but nothing is recorded. The session keeps function id and detail as WORDs,
// while the encoder gets the full values.
OSU_ERROR_WORD raise_code(Session* session, DWORD code, DWORD functionId, DWORD detail)
{
    if (session) {
        session->reason = 0; /* codes outside the reason table have none */
        session->functionId = static_cast<WORD>(functionId);
        session->detail = static_cast<WORD>(detail);
    }
    return OSU_ErrorEncode(functionId, code, detail);
}

// Looks up the code by reason, so kReasonCodes must stay in step with the Reason values:
// R_NO_DEVICE is 9 and gives OPM_ERR_STATE. Reasons past the last entry, 25 and up, give
// OPM_ERR_RESERVED instead of reading outside the table.
OSU_ERROR_WORD raise(Session* session, Reason reason, DWORD functionId, DWORD detail)
{
    const DWORD code = reason < std::size(kReasonCodes) ? DWORD{kReasonCodes[reason]} : DWORD{OPM_ERR_RESERVED};
    if (session) {
        session->reason = reason;
        session->functionId = static_cast<WORD>(functionId);
        session->detail = static_cast<WORD>(detail);
    }
    return OSU_ErrorEncode(functionId, code, detail);
}

// Matches the handle against the manager's address cut to 32 bits. Handle 0 is refused first,
// since it would match an item whose manager is null. The items belong to the state that the
// session points to, so sessions sharing a state find the same ones.
DeviceItem* find_item(Session* session, OPM_HDEVICE handle)
{
    if (!session || !session->state || handle == 0)
        return nullptr;
    // inUse is tested as well, so a manager value left in a released slot does not match.
    for (DeviceItem& item : session->state->items)
        if (item.inUse && static_cast<DWORD>(reinterpret_cast<UINT_PTR>(item.manager)) == handle)
            return &item;
    return nullptr;
}

} // namespace opr

using namespace opr;

// The order of checks matters: both pointers before the code is read, the code before the row is
// used, the session before its items are searched. Handlers with Needs::device can therefore use
// c.session and c.item without testing them.
OSU_ERROR_WORD VLSAPI opm_Entry(OPM_HSESSION* word, void* block)
{
    // There is no session yet to record these first errors in, so they go back only in the return
    // value.
    if (!word || !block)
        return raise(nullptr, R_PARAM, OPM_FID_ENTRY);
    const Operation* op = operation_of(static_cast<const OPM_BLOCK*>(block)->code);
    if (!op)
        return raise(nullptr, R_OPERATION, OPM_FID_ENTRY);
    // Session and item start null and remain so for operations that need only the word, or
    // nothing.
    Call call{word, nullptr, nullptr, block, op->functionId, 0};
    // Runs ahead of the session and device checks, so its changes to the block stand even when
    // those fail. It must not use the session or the item, which are still null.
    if (op->prepare)
        op->prepare(call);
    if (op->needs == Needs::session || op->needs == Needs::device) {
        Session* s = session_of(*word);
        // Only a value of 0 is caught here; the pointer is followed in the next check.
        if (!s)
            return raise(nullptr, R_NO_SESSION, op->noSessionFunctionId ? DWORD{op->noSessionFunctionId} : DWORD{op->functionId});
        /* a record closed since the word was copied has no state to look in */
        if (s->kind == KIND_FREE || !s->state)
            return raise(nullptr, R_SESSION_FREE, op->functionId);
        // Set only after the record proved to be in use, so a free record gets no error written
        // into it. From here on failures are recorded in the session.
        call.session = s;
        if (op->needs == Needs::device) {
            // The row's offset picks the handle: byte 14 for most blocks, 0x34 for an edit
            // request, 0x21A for closing a device.
            call.item = find_item(s, read32(block, op->deviceOffset));
            if (!call.item)
                return raise(s, R_NO_DEVICE, op->functionId);
        }
    }
    return op->run(call);
}

// Accepts each load and unload notice without doing any work; sessions are set up through
// opm_Entry.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
