/* Host adapters: count, open, close and inquiry. */
#include "scsi_state.h"

namespace {

// Asks the layer how many host adapters it has and splits the packed answer: the lowest byte is
// the count, the next one the status, so 0x0102 means complete with two adapters. An open settles
// the block's event first, then checks status, count and adapter number, and stores the count
// before it runs the inquiry, which refuses a block whose count is 0. A close zeroes the count
// again.
constexpr BYTE support_status(DWORD info) { return static_cast<BYTE>(info >> 8); }
constexpr BYTE support_count(DWORD info) { return static_cast<BYTE>(info); }

/* Adapters that need the caller's special handling, by identifier. */
struct SpecialName {
    const char* name;
    size_t length;
};
constexpr SpecialName kSpecialAdapters[] = {
    {"ADAPTEC AHA-1520", 16},
    {"sparrow", 7},
};

bool is_special(const BYTE (&identifier)[16])
{
    for (const SpecialName& s : kSpecialAdapters) {
        // The identifier may fill all 16 bytes without a terminator; the 17th stays zero and ends
        // the string.
        char name[17] = {};
        OSU_rt_memcpy(name, identifier, sizeof identifier);
        // Only the entry's own length is compared, so "Sparrow-3 SCSI" matches the 7-letter entry.
        if (OSU_rt_strnicmp(name, s.name, s.length) == 0)
            return true;
    }
    return false;
}

} // namespace

ScsiResult scsi_count_adapters(SCSI_BLOCK* b)
{
    // A layer the caller had already loaded must still be there afterwards; only one loaded here
    // is freed.
    const bool loadedHere = !scsi_layer_loaded();
    if (loadedHere && scsi_layer_load() != SCSI_OK)
        return SCSI_R_SUPPORT;
    const DWORD info = scsi_support_info();
    ScsiResult r = SCSI_R_SUPPORT;
    if (support_status(info) == SS_COMP) {
        b->adapterCount = support_count(info);
        r = SCSI_OK;
    }
    if (loadedHere)
        scsi_layer_unload();
    return r;
}

ScsiResult scsi_open_adapter(SCSI_BLOCK* b)
{
    /* a second open of the same block keeps the event it has */
    if (scsi_event_is_ours(b->event))
        ResetEvent(b->event);
    else
        b->event = scsi_event_create();
    if (!b->event)
        return SCSI_R_NO_EVENT;
    const DWORD info = scsi_support_info();
    if (support_status(info) != SS_COMP)
        return SCSI_R_SUPPORT;
    const BYTE count = support_count(info);
    if (count == 0)
        return SCSI_R_NO_ADAPTER;
    if (b->adapter >= count)
        return SCSI_R_ADAPTER_NUMBER;
    b->adapterCount = count;
    return scsi_adapter_inquiry(b);
}

ScsiResult scsi_close_adapter(SCSI_BLOCK* b)
{
    b->adapterCount = 0;
    if (scsi_event_is_ours(b->event))
        scsi_event_close(b->event);
    b->event = nullptr;
    return SCSI_OK;
}

ScsiResult scsi_adapter_inquiry(SCSI_BLOCK* b)
{
    if (b->adapterCount == 0)
        return SCSI_R_NOT_OPEN;
    // Cleared before the send, so a failed inquiry leaves no mark from an earlier one.
    b->special = 0;
    auto* srb = scsi_request<SRB_HAInquiry>();
    if (!srb)
        return SCSI_R_OTHER_STATUS;
    srb->SRB_Cmd = SC_HA_INQUIRY;
    srb->SRB_HaId = static_cast<BYTE>(b->adapter);
    const BYTE status = scsi_send_wait(srb, SCSI_LAYER_WAIT_MS);
    if (status == SS_COMP) {
        DWORD maxTransfer;
        OSU_rt_memcpy(&maxTransfer, &srb->HA_Unique[4], sizeof maxTransfer);
        b->maxTransfer = maxTransfer;
        b->targetCount = srb->HA_Unique[3];
        b->special = is_special(srb->HA_Identifier) ? 1 : 0;
    }
    scsi_request_free(srb);
    /* still pending counts as any other status */
    return status == SS_COMP ? SCSI_OK : scsi_map_status(status);
}
