/* The edit history and the image slots: applying an edit, undo, undo-all,
 * revert and replay.  The scan itself is never edited; every edited image
 * can be made again from it by replaying the history. */
#include <cstring>

#include "imm_private.h"

namespace {

// Both fields are needed: an orient record with another subKind does not count towards the
// orientation.
bool is_turn(const IMM_EDIT& r) { return r.kind == IMM_EDIT_ORIENT && r.u.orient.subKind == IMM_ORIENT_SUBKIND; }

/* Frees an imaging-library image that left a separate copy's record. */
void free_replaced(IMM_IMAGE* image, HIL_ID oldId, HIL_LOCK oldLock)
{
    if (oldId < 0 || image->hilId == oldId)
        return;
    imm_hil_unlock(oldLock);
    imm_hil_free(oldId);
}

} // namespace

/* ---- the list ---- */

DWORD imm_history_count(const IMM_MANAGER* m)
{
    DWORD n = 0;
    for (const IMM_HISTORY_NODE* p = m->first; p; p = p->next)
        ++n;
    return n;
}

// Composes from the oldest turn to the newest, since each code is applied on top of the result so
// far. Other edits are skipped, and an empty history gives RTM_ROT_0.
DWORD imm_history_orientation(const IMM_MANAGER* m)
{
    DWORD code = RTM_ROT_0;
    for (const IMM_HISTORY_NODE* p = m->first; p; p = p->next)
        if (is_turn(p->record))
            code = imm_orient_compose(code, p->record.u.orient.code);
    return code;
}

// The record is copied, with the image pointer it holds at that moment. That image may be gone
// later, so imm_replay sets the pointer anew before it uses the record.
OSU_ERROR_WORD imm_history_append(IMM_MANAGER* m, const IMM_EDIT* record)
{
    void* p = nullptr;
    if (OSU_AllocateMem(1, sizeof(IMM_HISTORY_NODE), &p) || !p)
        return imm_error(IMM_FID_HISTORY, IMM_ERR_NO_MEMORY);
    auto* node = static_cast<IMM_HISTORY_NODE*>(p);
    std::memset(node, 0, sizeof(*node));
    node->record = *record;
    node->prev = m->last;
    if (m->last)
        m->last->next = node;
    else
        m->first = node;
    m->last = node;
    return 0;
}

void imm_history_drop_last(IMM_MANAGER* m)
{
    IMM_HISTORY_NODE* node = m->last;
    if (!node)
        return;
    m->last = node->prev;
    if (m->last)
        m->last->next = nullptr;
    else
        m->first = nullptr;
    OSU_FreeMem(node);
}

void imm_history_clear(IMM_MANAGER* m)
{
    while (m->last)
        imm_history_drop_last(m);
}

/* ---- applying ---- */

bool imm_edit_applies(DWORD t, const IMM_EDIT* r)
{
    switch (r->kind) {
    case IMM_EDIT_EFFECT:
        return t != IMM_PIXEL_BILEVEL;
    case IMM_EDIT_ADJUST: {
        const DWORD a = r->u.adjust.type;
        if (a == IMM_ADJ_COLOR_BALANCE)
            return t == IMM_PIXEL_RGB;
        if (a >= IMM_ADJ_TONE_CURVE && a <= IMM_ADJ_DESPECKLE)
            return t != IMM_PIXEL_BILEVEL;
        return true;
    }
    // The adjustment is judged by the type the image will have, not by t, because it belongs to
    // the conversion.
    case IMM_EDIT_PIXEL_TYPE_ADJUST: {
        const DWORD a = r->u.convert.adjust.type;
        const DWORD target = r->u.convert.pixelType;
        if (a == IMM_ADJ_COLOR_BALANCE)
            return target == IMM_PIXEL_RGB;
        if (a >= IMM_ADJ_TONE_CURVE && a <= IMM_ADJ_HALFTONE)
            return target != IMM_PIXEL_BILEVEL;
        return true;
    }
    default:
        return true;
    }
}

// Runs one edit and moves the slots. A separate copy is changed in place; otherwise the result is
// a new image that becomes current. On success edit->head.image is the image to go on with. Replay
// passes record as false.
OSU_ERROR_WORD imm_apply_edit(IMM_MANAGER* m, IMM_EDIT* edit, bool record)
{
    IMM_IMAGE* src = edit->head.image;
    // Without an image the edit is only remembered, and takes effect when a replay reaches it.
    if (!src)
        return record ? imm_history_append(m, edit) : 0;
    // An edit that does not fit counts as success and is not recorded: colour balance on a grey
    // image leaves both image and history unchanged.
    if (!imm_edit_applies(src->pixelType, edit))
        return 0;

    const bool convert = edit->kind == IMM_EDIT_PIXEL_TYPE || edit->kind == IMM_EDIT_PIXEL_TYPE_ADJUST;
    const bool inPlace = src->state == IMM_STATE_COPY;
    IMM_IMAGE* target = src;
    const HIL_ID oldId = src->hilId;
    const HIL_LOCK oldLock = src->lock;
    if (!inPlace) {
        // A conversion makes a new pixel image anyway, so the target borrows the source's id and
        // lock. Other edits work on the pixels themselves and need a duplicate.
        if (convert) {
            // shares the source's image until the change gives it its own
            if (const OSU_ERROR_WORD rc = imm_image_new(m, &target))
                return imm_error(IMM_FID_APPLY_EDIT, imm_code(rc));
            target->hilId = src->hilId;
            target->lock = src->lock;
            target->pixelType = src->pixelType;
            target->resolution = src->resolution;
        } else if (const OSU_ERROR_WORD rc = imm_image_duplicate(m, src, &target)) {
            return rc;
        }
    }

    const OSU_ERROR_WORD rc = imm_run_edit(m, target, edit);
    // a pixel-type change leaves the old image to its sharer; a copy shares
    // it with nobody (turns and halftones free their old image themselves)
    if (inPlace && convert)
        free_replaced(target, oldId, oldLock);
    if (rc) {
        // The target may still hold the borrowed id. It is made to forget it first, so that its
        // release does not end the image the source is using.
        if (!inPlace && target->hilId == oldId)
            imm_image_forget(target);
        imm_image_release(m, target);
        // The image just released was the caller's own, so the pointer is cleared and cannot be
        // used again.
        if (inPlace)
            edit->head.image = nullptr;
        return rc;
    }

    // The slots move only after the edit has run, since the image released here may have been its
    // source. After edits A, B and C, current is C, previous is B and the image of A is gone.
    if (!inPlace) {
        if (m->previous)
            imm_image_release(m, m->previous);
        if (m->current) {
            m->current->state = IMM_STATE_PREVIOUS;
            m->previous = m->current;
            m->current = nullptr;
            imm_image_drop_dib(m->previous);
        }
        target->state = IMM_STATE_CURRENT;
        m->current = target;
        imm_image_drop_dib(m->scan);
        edit->head.image = target;
    }
    // Replay must not record: it walks this same list, and each append would give it one more node
    // to visit. Edits to a separate copy stay out of the history as well.
    if (record && !inPlace)
        return imm_history_append(m, edit);
    return 0;
}

/* ---- messages ---- */

OSU_ERROR_WORD imm_msg_apply_edit(IMM_MANAGER* m, IMM_MMB* block)
{
    // The block is the edit itself, so the new image written to its head reaches the caller
    // without a copy.
    return imm_apply_edit(m, reinterpret_cast<IMM_EDIT*>(block), true);
}

// Goes back one image at most. After edits A, B and C, the first undo returns B and leaves no
// previous image, and the second returns the scan with an empty history.
OSU_ERROR_WORD imm_msg_undo(IMM_MANAGER* m, IMM_MMB* block)
{
    IMM_IMAGE* image = block->image;
    if (!image) {
        imm_history_drop_last(m);
        return 0;
    }
    switch (image->state) {
    case IMM_STATE_SCAN:
        return 0;
    case IMM_STATE_PREVIOUS:
        return imm_error(IMM_FID_UNDO, IMM_ERR_UNKNOWN_REQUEST);
    case IMM_STATE_CURRENT:
        imm_image_release(m, image);
        if (m->previous) {
            m->current = m->previous;
            m->previous = nullptr;
            m->current->state = IMM_STATE_CURRENT;
            block->image = m->current;
            imm_history_drop_last(m);
        } else {
            block->image = m->scan;
            // All records go, not just the last: the caller is back at the scan, and what remained
            // would no longer describe the image in hand.
            imm_history_clear(m);
        }
        return 0;
    case IMM_STATE_COPY:
        return imm_error(IMM_FID_UNDO, IMM_ERR_SEPARATE_COPY);
    default:
        return imm_error(IMM_FID_UNDO, IMM_ERR_NO_IMAGE);
    }
}

namespace {

// Shared by revert and undo-all, which differ only in whether the first record survives. That is
// the record set_orientation writes to.
OSU_ERROR_WORD back_to_scan(IMM_MANAGER* m, IMM_MMB* block, bool keepFirst)
{
    IMM_IMAGE* image = block->image;
    if (!image) {
        imm_history_clear(m);
        return 0;
    }
    switch (image->state) {
    case IMM_STATE_SCAN:
        return 0;
    case IMM_STATE_PREVIOUS:
    case IMM_STATE_CURRENT:
        if (m->previous)
            imm_image_release(m, m->previous);
        if (m->current)
            imm_image_release(m, m->current);
        block->image = m->scan;
        if (keepFirst) {
            // Drops from the end until one record is left, so four records become one. The test of
            // first covers an empty history, where there is nothing to keep.
            while (m->first && m->first != m->last)
                imm_history_drop_last(m);
        } else {
            imm_history_clear(m);
        }
        return 0;
    case IMM_STATE_COPY:
        return imm_error(IMM_FID_REVERT, IMM_ERR_SEPARATE_COPY);
    default:
        return imm_error(IMM_FID_REVERT, IMM_ERR_NO_IMAGE);
    }
}

} // namespace

OSU_ERROR_WORD imm_msg_revert(IMM_MANAGER* m, IMM_MMB* block) { return back_to_scan(m, block, false); }
OSU_ERROR_WORD imm_msg_undo_all(IMM_MANAGER* m, IMM_MMB* block) { return back_to_scan(m, block, true); }

OSU_ERROR_WORD imm_msg_can_undo(IMM_MANAGER* m, IMM_MMB* block)
{
    const IMM_IMAGE* image = block->image;
    if (!image || image->state == IMM_STATE_COPY)
        return 1;
    // The answer is a bare 1 or 0, which IMM_ProcessMMB lets through unconverted for this message
    // alone.
    return image == m->current && m->previous ? 1 : 0;
}

// Rebuilds the edited image from the scan: first the fixed steps, then the history from oldest to
// newest, each working on the result of the one before. An error ends it at once and leaves
// block->image as it was.
OSU_ERROR_WORD imm_replay(IMM_MANAGER* m, IMM_MMB* block)
{
    IMM_IMAGE* image = m->scan;
    if (!image)
        return imm_error(IMM_FID_APPLY_EDIT, IMM_ERR_NO_IMAGE);

    // the steps every scan gets before the user's edits
    constexpr DWORD kSteps[] = {IMM_EDIT_COLOR_MATCH, IMM_EDIT_DEVICE_TONE, IMM_EDIT_STORED_ADJUST};
    for (DWORD kind : kSteps) {
        IMM_EDIT step{};
        step.kind = kind;
        step.head.image = image;
        const OSU_ERROR_WORD rc = imm_apply_edit(m, &step, false);
        // a stored adjustment that fails is left out, as on a band
        if (rc && kind != IMM_EDIT_STORED_ADJUST)
            return rc;
        // After a failed stored adjustment image still names the last good result, and the history
        // goes on from there.
        if (!rc)
            image = step.head.image;
    }

    if (m->previous)
        imm_image_release(m, m->previous);
    if (m->current) {
        m->previous = m->current;
        m->current = nullptr;
    }

    for (IMM_HISTORY_NODE* node = m->first; node; node = node->next) {
        IMM_EDIT& r = node->record;
        // The stored pointer dates from an earlier run, so it is replaced before the record is
        // used. A record that does not fit the pixel type is passed over but stays in the list,
        // and image is then unchanged.
        r.head.image = image;
        if (imm_edit_applies(image->pixelType, &r))
            if (const OSU_ERROR_WORD rc = imm_apply_edit(m, &r, false))
                return rc;
        image = r.head.image;
    }
    block->image = image;
    return 0;
}

OSU_ERROR_WORD imm_msg_replay(IMM_MANAGER* m, IMM_MMB* block) { return imm_replay(m, block); }
