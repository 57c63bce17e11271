// The one entry: takes the triplet and the interface's session record,
// dispatches on DAT and hands the codes back.
#include <windows.h>

#include <array>

#include "twn_private.h"

namespace twn {

namespace {

XferRecord g_record{};

using Handler = WORD (*)(WORD msg, void* data, XferRecord& r, TWN_STATE* s);

WORD cap_entry(WORD msg, void* data, XferRecord& r, TWN_STATE* s)
{
    return capability(static_cast<TW_CAPABILITY*>(data), s, msg, r);
}

struct Route {
    WORD dat;
    Handler handler;
    bool needsData; // a NULL data address is refused before the handler runs
};

constexpr std::array kRoutes{
    Route{DAT_CAPABILITY, cap_entry, true},
    Route{DAT_IDENTITY, identity, false},
    Route{DAT_STATUS, status, true},
    Route{DAT_XFERGROUP, xfer_group, true},
    Route{DAT_SETUPMEMXFER, setup_mem_xfer, true},
    Route{DAT_SETUPFILEXFER, setup_file_xfer, true},
    Route{DAT_PENDINGXFERS, pending_xfers, true},
    Route{DAT_IMAGEINFO, image_info, true},
    Route{DAT_IMAGELAYOUT, image_layout, true},
    Route{DAT_IMAGEMEMXFER, mem_xfer_triplet, true},
    Route{DAT_IMAGEFILEXFER, file_xfer_triplet, false},
};

WORD dispatch(const TWN_REQUEST& q, XferRecord& r, TWN_STATE* s)
{
    if (q.dg == TWN_DG_SETDEVICE) {
        s->deviceId = q.msg;
        return TWRC_SUCCESS;
    }
    for (const Route& route : kRoutes) {
        if (route.dat != q.dat)
            continue;
        if (route.needsData && q.data == nullptr)
            return fail(r, TWCC_BADVALUE);
        return route.handler(q.msg, q.data, r, s);
    }
    return fail(r, TWCC_BADPROTOCOL);
}

} // namespace

XferRecord& record() { return g_record; }

void report_error(const TWN_STATE* s, OSU_ERROR_WORD error)
{
    if (error != 0 && s->reportError != nullptr)
        s->reportError(error);
}

} // namespace twn

extern "C" WORD VLSAPI TWN_Sim_DSEntry(TWN_REQUEST* request, TWN_STATE* state)
{
    if (request == nullptr || state == nullptr)
        return static_cast<WORD>(OSU_ERR_BAD_POINTER);
    twn::XferRecord& r = twn::record();
    r.state = request->state;
    r.pending = state->pending;
    r.primary = state->session;
    const WORD rc = twn::dispatch(*request, r, state);
    // a success leaves no condition of an earlier failure behind; the status
    // triplet itself reads it and keeps it
    if (rc == TWRC_SUCCESS && request->dat != DAT_STATUS)
        r.condition = TWCC_SUCCESS;
    request->returnCode = rc;
    request->conditionCode = r.condition;
    if (rc == TWRC_SUCCESS)
        state->pending = r.pending;
    return rc;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
