/* Triplets and requests on their way to the interface: every triplet goes
 * as a copy of the source's own and comes back only on success. */
#include "ds_private.h"

namespace ds {

namespace {

/* the triplet in `block` (the source's own memory, or none) */
WORD send(DWORD dg, WORD dat, WORD msg, void* block)
{
    Source& s = src();
    // Without the interface's entry point there is nobody to answer, which counts as a sequence
    // error.
    if (!s.ui.handleXaction)
        return fail(TWCC_SEQERROR);
    TWAIN_XACTION& x = s.xaction;
    x.kind = TWAIN_XACTION_TRIPLET;
    x.parent = 0;
    x.dg = dg;
    x.dat = dat;
    x.msg = msg;
    // The record carries the address as a 32-bit number, so the block must lie where 32 bits can
    // reach it.
    x.data = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(block));
    // A zero answer means the interface did not take the triplet at all; a triplet that was taken
    // but failed shows in returnCode instead.
    if (!s.ui.handleXaction(&x))
        return fail(TWCC_OPERATIONERROR);
    /* the manager's record keeps the condition of an earlier failure */
    if (x.returnCode != TWRC_FAILURE)
        x.conditionCode = TWCC_SUCCESS;
    return x.returnCode;
}

} // namespace

// Makes no copy: the block is handed over as it is and must already be the source's own memory, or
// null.
WORD send_triplet(DWORD dg, WORD dat, WORD msg, void* block) { return send(dg, dat, msg, block); }

// Sends a copy of the application's block and copies it back only on TWRC_SUCCESS, so after any
// other code the application's data is unchanged. A size of 0 marks a triplet without data.
WORD forward(DWORD dg, WORD dat, WORD msg, void* data, DWORD size)
{
    if (size == 0)
        return send(dg, dat, msg, nullptr);
    if (!data)
        return fail(TWCC_BADVALUE);
    if (!src().ui.handleXaction)
        return fail(TWCC_SEQERROR);
    void* block = track_alloc(size);
    if (!block)
        return fail(TWCC_LOWMEMORY);
    std::memcpy(block, data, size);
    const WORD rc = send(dg, dat, msg, block);
    if (rc == TWRC_SUCCESS)
        std::memcpy(data, block, size);
    track_free(block);
    return rc;
}

// Asks the interface for one current value. The output is written only on success, so a caller may
// preset a default, as may_transfer does.
bool current_value(WORD capId, DWORD* value)
{
    auto* copy = static_cast<TW_CAPABILITY*>(track_alloc(sizeof(TW_CAPABILITY)));
    auto* one = static_cast<TW_ONEVALUE*>(track_alloc(kContainerBytes));
    bool ok = false;
    if (copy && one) {
        copy->Cap = capId;
        copy->ConType = TWON_ONEVALUE;
        // Between source and interface this field holds a plain pointer to the container, not a
        // global memory handle.
        copy->hContainer = one;
        ok = send(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, copy) == TWRC_SUCCESS &&
             copy->ConType == TWON_ONEVALUE;
        if (ok)
            *value = one->Item;
    }
    track_free(copy);
    track_free(one);
    return ok;
}

// Sends a request that is not a triplet through the same record, then puts the previous return and
// condition codes back. The result says whether the interface accepted it.
bool request(DWORD code, HWND window, WORD* answer)
{
    Source& s = src();
    // On this path the answer is not written, so a caller that reads it must set it beforehand.
    if (!s.ui.handleXaction)
        return true; /* nothing to tell */
    TWAIN_XACTION& x = s.xaction;
    /* the triplet's own codes stay for DAT_STATUS */
    const WORD rc = x.returnCode, cc = x.conditionCode;
    x.kind = TWAIN_XACTION_REQUEST;
    x.parent = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window));
    x.dg = code;
    x.dat = x.msg = 0;
    x.data = 0;
    const bool accepted = s.ui.handleXaction(&x) != 0;
    // Has to be taken before the saved codes overwrite the record.
    if (answer)
        *answer = x.returnCode;
    x.returnCode = rc;
    x.conditionCode = cc;
    return accepted;
}

// Translates between the application's global memory handles and the plain containers the
// interface works on. Reads and resets hand out a new handle; a set uses the application's own.
WORD capability(WORD msg, TW_CAPABILITY* cap)
{
    if (!cap)
        return fail(TWCC_BADVALUE);
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET: {
        if (msg == MSG_RESET && state() != ST_OPEN)
            return fail(TWCC_SEQERROR);
        if (!src().ui.handleXaction)
            return fail(TWCC_SEQERROR);
        // Allocated before the triplet is sent, so a reset is not carried out and then left
        // without memory to return its result.
        HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kContainerBytes);
        void* globalBytes = global ? GlobalLock(global) : nullptr;
        auto* copy = static_cast<TW_CAPABILITY*>(track_alloc(sizeof(TW_CAPABILITY)));
        void* container = track_alloc(kContainerBytes);
        // Presets the failure for a missing allocation; send replaces both codes once everything
        // is there.
        WORD rc = fail(TWCC_LOWMEMORY);
        if (globalBytes && copy && container) {
            *copy = *cap;
            copy->hContainer = container;
            rc = send(DG_CONTROL, DAT_CAPABILITY, msg, copy);
        }
        if (rc == TWRC_SUCCESS) {
            cap->Cap = copy->Cap;
            cap->ConType = copy->ConType;
            std::memcpy(globalBytes, container, kContainerBytes);
            GlobalUnlock(global);
            // Ownership passes only here; on every other path the block is freed and the
            // application's structure stays untouched.
            cap->hContainer = global; /* the application's from now on */
        } else if (global) {
            if (globalBytes)
                GlobalUnlock(global);
            GlobalFree(global);
        }
        track_free(copy);
        track_free(container);
        return rc;
    }
    case MSG_SET: {
        if (state() != ST_OPEN)
            return fail(TWCC_SEQERROR);
        if (!src().ui.handleXaction)
            return fail(TWCC_SEQERROR);
        HGLOBAL app = cap->hContainer;
        // The container's length is taken from the handle itself; a null handle or a size of zero
        // ends in TWCC_BADVALUE.
        const SIZE_T size = app ? GlobalSize(app) : 0;
        void* appBytes = size ? GlobalLock(app) : nullptr;
        if (!appBytes)
            return fail(TWCC_BADVALUE);
        auto* copy = static_cast<TW_CAPABILITY*>(track_alloc(sizeof(TW_CAPABILITY)));
        void* container = track_alloc(static_cast<DWORD>(size));
        WORD rc = fail(TWCC_LOWMEMORY);
        if (copy && container) {
            *copy = *cap;
            copy->hContainer = container;
            std::memcpy(container, appBytes, size);
            rc = send(DG_CONTROL, DAT_CAPABILITY, msg, copy);
            // A refused set leaves the application's container as it was.
            if (rc == TWRC_SUCCESS)
                std::memcpy(appBytes, container, size);
        }
        // Unlocked but not freed, because the handle still belongs to the application.
        GlobalUnlock(app);
        track_free(copy);
        track_free(container);
        return rc;
    }
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

} // namespace ds
