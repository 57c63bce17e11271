/* IMM_ProcessMMB and the manager's life: one block per call, dispatched
 * through a table on its message code. */
#include <cstring>

#include "imm_private.h"

namespace {

/* How the entry treats the image-handle check and the result. */
enum class Kind : BYTE {
    Plain,  /* ignores the check; a cancel becomes status + 0 */
    Image,  /* a failed check ends the message before it acts */
    Inline, /* acts in every case, answers the check's result */
    Direct  /* acts, answers its own result as it is */
};

// Handlers run with the manager and the block already tested for null, so those in this table use
// both without a test of their own.
struct Route {
    DWORD code;
    IMM_HANDLER run;
    Kind kind;
};

// The message code alone tells which record the block really is, and no size is checked. A caller
// must pass storage as large as the record that goes with its code, because the handler reads and
// writes all the fields it needs.
OSU_ERROR_WORD set_draw_callback(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_DRAW_CALLBACK_BLOCK*>(block);
    m->display = b->callback;
    m->displayForm = b->form;
    return 0;
}

OSU_ERROR_WORD get_orientation(IMM_MANAGER* m, IMM_MMB* block)
{
    reinterpret_cast<IMM_VALUE_BLOCK*>(block)->value = imm_history_orientation(m);
    return 0;
}

// Works on the block alone: value and second go in, and the composed code replaces value. The
// history is neither read nor changed.
OSU_ERROR_WORD compose_orientation(IMM_MANAGER*, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_VALUE_BLOCK*>(block);
    b->value = imm_orient_compose(b->value, b->second);
    return 0;
}

// Makes the first history record a turn, so that the next replay starts with it. An existing first
// record is overwritten in place and value answers 0. With an empty history a record is appended
// and value answers 1, or 0 if that fails. No image changes here.
OSU_ERROR_WORD set_orientation(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_VALUE_BLOCK*>(block);
    if (m->first) {
        IMM_EDIT& r = m->first->record;
        r.kind = IMM_EDIT_ORIENT;
        r.u.orient.subKind = IMM_ORIENT_SUBKIND;
        r.u.orient.code = b->value;
        // The code has to be stored before this, since value carries both the request and the
        // answer.
        b->value = 0;
        return 0;
    }
    IMM_EDIT r{};
    r.kind = IMM_EDIT_ORIENT;
    r.u.orient.subKind = IMM_ORIENT_SUBKIND;
    r.u.orient.code = b->value;
    const OSU_ERROR_WORD rc = imm_history_append(m, &r);
    b->value = rc ? 0 : 1;
    return rc;
}

OSU_ERROR_WORD count_edits(IMM_MANAGER* m, IMM_MMB* block)
{
    reinterpret_cast<IMM_VALUE_BLOCK*>(block)->value = imm_history_count(m);
    return 0;
}

// One message serves both directions: set decides whether flag goes into the manager or comes back
// from it.
OSU_ERROR_WORD color_matching(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_COLOR_MATCHING_BLOCK*>(block);
    if (b->set)
        m->colorMatching = b->flag;
    else
        b->flag = m->colorMatching;
    return 0;
}

OSU_ERROR_WORD progress_end(IMM_MANAGER* m, IMM_MMB*)
{
    if (m->progress)
        m->progress(m->progressContext, static_cast<SHORT>(IMM_PROGRESS_END), 0);
    return 0;
}

OSU_ERROR_WORD set_adjust(IMM_MANAGER* m, IMM_MMB* block)
{
    m->adjust = reinterpret_cast<IMM_ADJUST_BLOCK*>(block)->adjust;
    return 0;
}

OSU_ERROR_WORD get_adjust(IMM_MANAGER* m, IMM_MMB* block)
{
    reinterpret_cast<IMM_ADJUST_BLOCK*>(block)->adjust = m->adjust;
    return 0;
}

// A code should stand in one row only, because find_route stops at the first match. The Inline
// handlers do not look at block->image, which is why they can act even when the handle check has
// failed.
constexpr Route kRoutes[] = {
    {IMM_MSG_NEW_IMAGE, imm_msg_new_image, Kind::Plain},
    {IMM_MSG_CLOSE_DEVICE, imm_msg_close_device, Kind::Plain},
    {IMM_MSG_SCAN, imm_msg_scan, Kind::Image},
    {IMM_MSG_STOP, imm_msg_stop, Kind::Plain},
    {IMM_MSG_READ_LINES, imm_msg_read_lines, Kind::Plain},
    {IMM_MSG_APPLY_EDIT, imm_msg_apply_edit, Kind::Image},
    {IMM_MSG_REVERT, imm_msg_revert, Kind::Image},
    {IMM_MSG_UNDO, imm_msg_undo, Kind::Image},
    {IMM_MSG_CAN_UNDO, imm_msg_can_undo, Kind::Image},
    {IMM_MSG_COPY_IMAGE, imm_msg_copy_image, Kind::Image},
    {IMM_MSG_FREE_IMAGE, imm_msg_free_image, Kind::Image},
    {IMM_MSG_ACQUIRE, imm_msg_acquire, Kind::Plain},
    {IMM_MSG_SAVE_FILE, imm_msg_save_file, Kind::Image},
    {IMM_MSG_GET_DIB, imm_msg_get_dib, Kind::Image},
    {IMM_MSG_SET_DRAW_CALLBACK, set_draw_callback, Kind::Inline},
    {IMM_MSG_FREE_ACQUIRED, imm_msg_free_acquired, Kind::Plain},
    {IMM_MSG_GET_ORIENTATION, get_orientation, Kind::Inline},
    {IMM_MSG_MAP_RECT, imm_msg_map_rect, Kind::Plain},
    {IMM_MSG_COLOR_MATCHING, color_matching, Kind::Inline},
    {IMM_MSG_COMPOSE_ORIENTATION, compose_orientation, Kind::Inline},
    {IMM_MSG_SET_ORIENTATION, set_orientation, Kind::Inline},
    {IMM_MSG_REPLAY, imm_msg_replay, Kind::Plain},
    {IMM_MSG_COUNT_EDITS, count_edits, Kind::Inline},
    {IMM_MSG_UNDO_ALL, imm_msg_undo_all, Kind::Image},
    {IMM_MSG_PROGRESS_END, progress_end, Kind::Inline},
    {IMM_MSG_CHECK_COLOR_MATCHING, imm_msg_check_color_matching, Kind::Direct},
    {IMM_MSG_SET_ADJUST, set_adjust, Kind::Inline},
    {IMM_MSG_GET_ADJUST, get_adjust, Kind::Inline},
    {IMM_MSG_RELEASE_TEXT, imm_msg_release_text, Kind::Direct},
};

constexpr const Route* find_route(DWORD code)
{
    for (const Route& r : kRoutes)
        if (r.code == code)
            return &r;
    return nullptr;
}

// The search runs at build time here. A row added for code 3, 37 or the one after IMM_MSG_LAST
// stops the build until this line is changed too.
static_assert(find_route(3) == nullptr && find_route(37) == nullptr && find_route(IMM_MSG_LAST + 1) == nullptr,
              "unknown codes stay unknown");

} // namespace

OSU_ERROR_WORD imm_msg_close_device(IMM_MANAGER*, IMM_MMB*) { return 0; }
OSU_ERROR_WORD imm_msg_stop(IMM_MANAGER*, IMM_MMB*) { return 0; }

OSU_ERROR_WORD imm_msg_scan(IMM_MANAGER* m, IMM_MMB* block)
{
    OSU_ERROR_WORD rc = imm_scan_page(m, block);
    // This code arrives as an error word but counts as success. Any other non-zero result ends the
    // message before the replay.
    if (imm_code(rc) == IMM_ERR_SCAN_COMPLETE)
        rc = 0;
    if (rc)
        return rc;
    // The state must be set before the replay: imm_apply_edit changes an IMM_STATE_COPY image in
    // place, while an image in another state is left alone and gets an edited successor.
    if (block->image)
        block->image->state = IMM_STATE_SCAN;
    // On success the replay puts its last image into block->image, so the caller may get an edited
    // image back and not the scan.
    return imm_replay(m, block);
}

OSU_ERROR_WORD VLSAPI IMM_ProcessMMB(IMM_MANAGER* m, void* raw)
{
    if (!m || !raw)
        return imm_error(IMM_FID_ENTRY, IMM_ERR_BAD_ARGUMENT);
    auto* block = static_cast<IMM_MMB*>(raw);

    // A null image passes this check. Handlers of the Image kind must therefore still expect null,
    // as imm_msg_undo does when it changes only the history.
    OSU_ERROR_WORD check = 0;
    if (block->image && !imm_image_held(m, block->image))
        check = imm_error(IMM_FID_CHECK_IMAGE, IMM_ERR_UNKNOWN_IMAGE);

    const Route* route = find_route(block->code);
    // This return comes before the status is cleared, so the block keeps its old status. An
    // unknown code with an unknown image skips it and is answered as an unknown request below.
    if (route && route->kind == Kind::Image && check)
        return check;
    block->status = 0;
    if (!route)
        return imm_error(IMM_FID_UNKNOWN_MESSAGE, IMM_ERR_UNKNOWN_REQUEST);

    OSU_ERROR_WORD rc = route->run(m, block);
    // a bare code of a library below never leaves as a result: the error
    // box can only name error words (can-undo answers 1 or 0 by design)
    if (rc && rc <= 0xFFFF && route->code != IMM_MSG_CAN_UNDO)
        rc = imm_bare_error(IMM_FID_ENTRY, rc);
    switch (route->kind) {
    case Kind::Inline:
        // The handler has already acted, yet a failed check outranks its result: get_orientation
        // with an unknown image fills in value and the call still returns IMM_ERR_UNKNOWN_IMAGE.
        return check ? check : rc;
    case Kind::Direct:
        return rc;
    default:
        break;
    }
    // a cancel is not an error of the call: the caller tests the status
    if (rc && imm_code(rc) == IMM_ERR_CANCELLED) {
        // The whole error word goes into the status, so the caller can still see which function
        // was cancelled.
        block->status = rc;
        return 0;
    }
    return rc;
}

// The caller's pointer is written only at the end, so it keeps its old value when the call fails.
OSU_ERROR_WORD VLSAPI IMM_OpenImageManager(const IMM_OPEN_PARAMS* params, IMM_MANAGER** out)
{
    if (!params || !out)
        return imm_error(IMM_FID_OPEN_CLOSE, IMM_ERR_BAD_ARGUMENT);
    void* p = nullptr;
    if (OSU_AllocateMem(1, sizeof(IMM_MANAGER), &p) || !p)
        return imm_error(IMM_FID_OPEN_CLOSE, IMM_ERR_NO_MEMORY);
    // Zeroing empties the image slots, the keep count and both ends of the history, which later
    // code tests before use.
    std::memset(p, 0, sizeof(IMM_MANAGER));
    auto* m = static_cast<IMM_MANAGER*>(p);
    m->device = OSU_DEVICE_NO_HANDLE;
    m->progress = params->progress;
    m->progressContext = params->progressContext;
    m->colorMatching = params->colorMatching;
    m->xform = nullptr;
    *out = m;
    return 0;
}

// The manager's memory goes last, since every release before it still reads or changes the
// manager. The pointer is dead after this call.
OSU_ERROR_WORD VLSAPI IMM_CloseImageManager(IMM_MANAGER* m)
{
    if (!m)
        return imm_error(IMM_FID_OPEN_CLOSE, IMM_ERR_BAD_ARGUMENT);
    // The slots are copied first, so the loop does not depend on what a release does to the
    // manager's own pointers.
    IMM_IMAGE* held[] = {m->scan, m->previous, m->current, m->acquisition};
    for (IMM_IMAGE* image : held)
        if (image)
            imm_image_release(m, image);
    // The loop ends only because each release takes its image out of keep and lowers keepCount.
    while (m->keepCount)
        imm_image_release(m, m->keep[0]);
    imm_history_clear(m);
    imm_dispose_xform(m);
    return OSU_FreeMem(m);
}

// The code decides the type behind answer, from a single DWORD to a whole IMM_INFO_AREA_RECORD,
// and the caller must supply matching storage.
OSU_ERROR_WORD VLSAPI IMM_GetImageInfo(IMM_IMAGE* image, WORD code, void* answer)
{
    if (!image || !answer)
        return imm_error(IMM_FID_INFO, IMM_ERR_NO_IMAGE);
    // not checked against a manager, but a released record is told by its tag
    if (image->tag != IMM_IMAGE_TAG)
        return imm_error(IMM_FID_INFO, IMM_ERR_UNKNOWN_IMAGE);
    switch (code) {
    case IMM_INFO_PIXEL_TYPE:
        *static_cast<DWORD*>(answer) = image->pixelType;
        return 0;
    case IMM_INFO_AREA: {
        auto* a = static_cast<IMM_INFO_AREA_RECORD*>(answer);
        // The area is kept by the manager, so all images of one manager give the same rectangle.
        const IMM_MANAGER* m = image->owner;
        if (!m)
            return imm_error(IMM_FID_INFO, IMM_ERR_NO_IMAGE);
        a->left = m->left;
        a->top = m->top;
        a->right = m->right;
        a->bottom = m->bottom;
        // an area turned inside out has no line
        const LONGLONG width = static_cast<LONGLONG>(m->right) - m->left;
        // The width is taken in 64 bits: from -2000000000 to 2000000000 it is 4000000000, which a
        // signed 32-bit value cannot hold.
        a->bytesPerLine = width > 0 ? IMM_BytesPerLine(static_cast<DWORD>(width), image->pixelType) : 0;
        return 0;
    }
    // Succeeds without writing to answer, so the caller's storage keeps what it held.
    case IMM_INFO_RESERVED4:
        return 0;
    case IMM_INFO_DIB:
        *static_cast<HGLOBAL*>(answer) = image->dib;
        return 0;
    case IMM_INFO_IMAGE_ID:
        *static_cast<LONG*>(answer) = image->hilId;
        return 0;
    case IMM_INFO_LOCKED:
        *static_cast<HIL_LOCK*>(answer) = image->lock;
        return 0;
    default:
        return imm_error(IMM_FID_INFO, IMM_ERR_UNKNOWN_INFO);
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
