/* DS_Entry: the source manager's one way in.  The source answers status,
 * events, the user interface and the transfer group itself, checks the
 * TWAIN state (the TWAIN manager does not) and forwards the rest. */
#include <array>

#include "ds_private.h"

namespace ds {

namespace {

// Receives every triplet for the source and routes it to a handler. DS_Entry prepares the source,
// answers a status query, clears the codes, takes events, and then searches a table by data group
// and data type. Handlers check the TWAIN state where a triplet depends on it, then answer
// themselves or forward to the interface. Results gather in the one shared xaction record, whose
// condition code stays there until a status query reads it.
struct Call {
    const TW_IDENTITY* origin;
    WORD msg;
    void* data;
};

using Handler = WORD (*)(const Call&);

// A route is chosen by group and type alone; judging the message is left to the handler or the
// interface.
struct Route {
    DWORD dg;
    WORD dat;
    Handler handler;
};

bool transferring() { return state() == ST_READY || state() == ST_XFER; }

WORD on_capability(const Call& c) { return capability(c.msg, static_cast<TW_CAPABILITY*>(c.data)); }
WORD on_identity(const Call& c) { return identity(c.origin, c.msg, static_cast<TW_IDENTITY*>(c.data)); }
WORD on_pending(const Call& c) { return pending_xfers(c.msg, static_cast<TW_PENDINGXFERS*>(c.data)); }
// The size given to forward is the number of bytes copied from, and on success back to, the
// application's block, which must be at least that large.
WORD on_setup_mem(const Call& c) { return forward(DG_CONTROL, DAT_SETUPMEMXFER, c.msg, c.data, sizeof(TW_SETUPMEMXFER)); }
WORD on_setup_file(const Call& c)
{
    return forward(DG_CONTROL, DAT_SETUPFILEXFER, c.msg, c.data, sizeof(TW_SETUPFILEXFER));
}
WORD on_user_interface(const Call& c) { return user_interface(c.msg, static_cast<TW_USERINTERFACE*>(c.data)); }

WORD on_xfer_group(const Call& c)
{
    if (!c.data)
        return fail(TWCC_BADVALUE);
    const DWORD group = DG_IMAGE;
    // Copied bytewise, so the application's pointer need not be aligned for a DWORD.
    std::memcpy(c.data, &group, sizeof group);
    return TWRC_SUCCESS;
}

WORD on_image_info(const Call& c)
{
    if (!transferring())
        return fail(TWCC_SEQERROR);
    return image_info(c.msg, static_cast<TW_IMAGEINFO*>(c.data));
}

WORD on_image_layout(const Call& c)
{
    // Changing the layout is allowed only while the source is open and not yet enabled; other
    // messages pass in any state.
    if ((c.msg == MSG_SET || c.msg == MSG_RESET) && state() != ST_OPEN)
        return fail(TWCC_SEQERROR);
    return forward(DG_IMAGE, DAT_IMAGELAYOUT, c.msg, c.data, sizeof(TW_IMAGELAYOUT));
}

/* a transfer must be due and of the negotiated mechanism */
bool may_transfer(WORD mech)
{
    if (!transferring()) {
        fail(TWCC_SEQERROR);
        return false;
    }
    DWORD current = TWSX_NATIVE;
    // When the interface cannot name the current mechanism, native counts as negotiated, so memory
    // and file requests are then refused.
    if (!current_value(ICAP_XFERMECH, &current))
        current = TWSX_NATIVE;
    if (current != mech) {
        fail(TWCC_SEQERROR);
        return false;
    }
    // The capability query above ran through the same xaction record; its codes must not show up
    // as those of the transfer.
    set_codes(TWRC_SUCCESS, TWCC_SUCCESS);
    return true;
}

WORD on_memory(const Call& c)
{
    if (!c.data)
        return fail(TWCC_BADVALUE);
    if (!may_transfer(TWSX_MEMORY))
        return TWRC_FAILURE;
    const WORD rc = memory_transfer(static_cast<TW_IMAGEMEMXFER*>(c.data));
    // Called for failures and cancels as well as successes, with the result as its argument.
    after_transfer(rc);
    return rc;
}

WORD on_native(const Call& c)
{
    if (!c.data)
        return fail(TWCC_BADVALUE);
    if (!may_transfer(TWSX_NATIVE))
        return TWRC_FAILURE;
    const WORD rc = native_transfer(static_cast<TW_HANDLE*>(c.data));
    after_transfer(rc);
    return rc;
}

// This triplet carries no data, so unlike the other two transfers there is no pointer to check.
WORD on_file(const Call&)
{
    if (!may_transfer(TWSX_FILE))
        return TWRC_FAILURE;
    const WORD rc = file_transfer();
    after_transfer(rc);
    return rc;
}

WORD on_cie(const Call& c) { return forward(DG_IMAGE, DAT_CIECOLOR, c.msg, c.data, 358); }
WORD on_palette(const Call& c) { return forward(DG_IMAGE, DAT_PALETTE8, c.msg, c.data, 1028); }

/* 2 to the bits per sample entries of 4 bytes, at most 256 of them */
DWORD response_bytes()
{
    // One bit gives 2 entries or 8 bytes, 4 bits give 64 bytes, and 8 bits or more give 1024.
    const DWORD bits = src().bitsPerSample < 8 ? src().bitsPerSample : 8;
    return (1u << bits) * 4;
}
WORD on_grey_response(const Call& c) { return forward(DG_IMAGE, DAT_GRAYRESPONSE, c.msg, c.data, response_bytes()); }
WORD on_rgb_response(const Call& c) { return forward(DG_IMAGE, DAT_RGBRESPONSE, c.msg, c.data, response_bytes()); }

// Searched from the top, first match wins. Status queries and events have no row because DS_Entry
// answers them before the search.
constexpr std::array kRoutes{
    Route{DG_CONTROL, DAT_CAPABILITY, on_capability},
    Route{DG_CONTROL, DAT_IDENTITY, on_identity},
    Route{DG_CONTROL, DAT_PENDINGXFERS, on_pending},
    Route{DG_CONTROL, DAT_SETUPMEMXFER, on_setup_mem},
    Route{DG_CONTROL, DAT_SETUPFILEXFER, on_setup_file},
    Route{DG_CONTROL, DAT_USERINTERFACE, on_user_interface},
    Route{DG_CONTROL, DAT_XFERGROUP, on_xfer_group},
    Route{DG_IMAGE, DAT_IMAGEINFO, on_image_info},
    Route{DG_IMAGE, DAT_IMAGELAYOUT, on_image_layout},
    Route{DG_IMAGE, DAT_IMAGEMEMXFER, on_memory},
    Route{DG_IMAGE, DAT_IMAGENATIVEXFER, on_native},
    Route{DG_IMAGE, DAT_IMAGEFILEXFER, on_file},
    Route{DG_IMAGE, DAT_CIECOLOR, on_cie},
    Route{DG_IMAGE, DAT_GRAYRESPONSE, on_grey_response},
    Route{DG_IMAGE, DAT_RGBRESPONSE, on_rgb_response},
    Route{DG_IMAGE, DAT_PALETTE8, on_palette},
};

WORD status(void* data)
{
    TWAIN_XACTION& x = src().xaction;
    if (!data)
        return TWRC_FAILURE; /* nowhere to put it; the condition stays */
    TW_STATUS st{};
    st.ConditionCode = x.conditionCode;
    // Only the condition code is written; the rest of the application's structure is left as it
    // was.
    std::memcpy(data, &st.ConditionCode, sizeof st.ConditionCode);
    // Reading the condition clears it, so a second query in a row answers TWCC_SUCCESS.
    x.conditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

WORD process_event(void* data)
{
    Source& s = src();
    // An event that cannot be examined is answered as not ours, which tells the application to
    // dispatch the message itself.
    if (s.openState == OPEN_CLOSED || !s.ui.handleMessage || !data)
        return set_codes(TWRC_NOTDSEVENT, TWCC_SUCCESS);
    TW_MEMREF event = nullptr;
    std::memcpy(&event, data, sizeof event); /* TW_EVENT.pEvent */
    if (!event)
        return set_codes(TWRC_NOTDSEVENT, TWCC_SUCCESS);
    const bool ours = s.ui.handleMessage(static_cast<MSG*>(event)) != 0;
    return set_codes(ours ? TWRC_DSEVENT : TWRC_NOTDSEVENT, TWCC_SUCCESS);
}

} // namespace

} // namespace ds

extern "C" TW_UINT16 VLSAPI DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    using namespace ds;
    prepare();
    // Must precede the reset of the codes below, or the condition being asked for would be wiped.
    if (dat == DAT_STATUS)
        return status(data);
    set_codes(TWRC_SUCCESS, TWCC_SUCCESS);
    // Events are recognised by message alone, whatever group and type came with them.
    if (msg == MSG_PROCESSEVENT)
        return process_event(data);
    for (const Route& r : kRoutes) {
        if (r.dg == dg && r.dat == dat) {
            const WORD rc = r.handler(Call{origin, msg, data});
            // Stores the handler's return code beside the condition it left, so that a following
            // status query finds both.
            return set_codes(rc, src().xaction.conditionCode);
        }
    }
    return fail(TWCC_BADPROTOCOL);
}
