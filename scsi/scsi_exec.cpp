/* Executing one SCSI command: the request, its wait with a time-out, the
 * abort of a request that timed out, and the per-target time-out counters. */
#include "scsi_state.h"

namespace {

/* A target that once timed out stays refused for the process's life. */
DWORD g_timeouts[SCSI_MAX_ADAPTERS][SCSI_MAX_TARGETS];

BYTE status_of(const SRB_ExecSCSICmd& srb)
{
    return static_cast<const volatile BYTE&>(srb.SRB_Status);
}

void build(const SCSI_BLOCK* b, SRB_ExecSCSICmd& srb)
{
    OSU_rt_memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = static_cast<BYTE>(b->adapter);
    srb.SRB_Flags = b->direction == SCSI_DIR_IN ? SRB_DIR_IN : SRB_DIR_OUT;
    if (!b->polling)
        srb.SRB_Flags |= SRB_EVENT_NOTIFY;
    srb.SRB_Target = static_cast<BYTE>(b->target);
    srb.SRB_Lun = static_cast<BYTE>(b->lun);
    srb.SRB_BufLen = b->dataLength;
    srb.SRB_BufPointer = static_cast<BYTE*>(b->data);
    srb.SRB_SenseLen = ASPI_SENSE_LEN;
    srb.SRB_CDBLen = static_cast<BYTE>(b->cdbLength);
    OSU_rt_memcpy(srb.CDBByte, b->cdb, b->cdbLength);
    if (!b->polling)
        srb.SRB_PostProc = b->event;
}

/* Waits for the request; false when the time-out passed first. */
bool wait_for(const SCSI_BLOCK* b, const SRB_ExecSCSICmd& srb, DWORD sentAt)
{
    if (b->polling) {
        while (status_of(srb) == SS_PENDING) {
            if (GetTickCount() - sentAt > b->timeoutMs)
                return false;
            YieldProcessor();
        }
        return true;
    }
    /* the event is the block's: a request let go of earlier may still set
     * it, so a signal counts only once this request has left pending */
    for (;;) {
        const DWORD spent = GetTickCount() - sentAt;
        if (spent > b->timeoutMs)
            return false;
        const DWORD w = WaitForSingleObject(b->event, b->timeoutMs - spent);
        ResetEvent(b->event);
        /* a failed wait leaves the request running just as a time-out does */
        if (w != WAIT_OBJECT_0)
            return false;
        if (status_of(srb) != SS_PENDING)
            return true;
    }
}

/* Asks the layer to abort the request and gives both a bounded time to
 * settle; what is still pending then stays the layer's (see the request
 * blocks in scsi_state.h). */
void abort_request(const SCSI_BLOCK* b, SRB_ExecSCSICmd& srb)
{
    const DWORD settle = b->timeoutMs < SCSI_LAYER_WAIT_MS ? b->timeoutMs : SCSI_LAYER_WAIT_MS;
    if (auto* abort = scsi_request<SRB_Abort>()) {
        abort->SRB_Cmd = SC_ABORT_SRB;
        abort->SRB_HaId = srb.SRB_HaId;
        abort->SRB_ToAbort = &srb;
        scsi_send_wait(abort, settle);
        scsi_request_free(abort);
    }
    scsi_wait_done(&srb, settle);
}

ScsiResult map_exec_status(SCSI_BLOCK* b, const SRB_ExecSCSICmd& srb, BYTE status)
{
    switch (status) {
    case SS_COMP:
        return SCSI_OK;
    case SS_ERR:
        if (srb.SenseArea[0] == 0)
            return SCSI_R_TARGET_DISABLED;
        OSU_rt_memcpy(b->sense, srb.SenseArea, SCSI_SENSE_LEN);
        return SCSI_R_SENSE;
    case SS_NO_DEVICE:
        return SCSI_R_TARGET_DISABLED;
    default:
        return scsi_map_status(status);
    }
}

} // namespace

ScsiResult scsi_execute(SCSI_BLOCK* b)
{
    if (b->adapterCount == 0)
        return SCSI_R_NOT_OPEN;
    /* outside the counter table there is no adapter or target to reach */
    if (b->adapter >= SCSI_MAX_ADAPTERS || b->target >= SCSI_MAX_TARGETS)
        return SCSI_R_NO_DEVICE;
    DWORD& timeouts = g_timeouts[b->adapter][b->target];
    if (timeouts != 0)
        return SCSI_R_TARGET_DISABLED;
    /* the request holds at most 16 command bytes */
    if (b->cdbLength == 0 || b->cdbLength > SCSI_CDB_MAX)
        return SCSI_R_INVALID;
    /* the layer moves the data straight into or out of the caller's buffer */
    if (b->dataLength != 0
        && (!b->data || OSU_IsBadPtr(b->data, b->dataLength, b->direction == SCSI_DIR_IN ? OSU_PROBE_WRITE : OSU_PROBE_READ)))
        return SCSI_R_INVALID;
    /* without the event from the open nothing would tell us it is done */
    if (!b->polling && !b->event)
        return SCSI_R_NOT_OPEN;

    auto* srb = scsi_request<SRB_ExecSCSICmd>();
    if (!srb)
        return SCSI_R_OTHER_STATUS;
    build(b, *srb);
    if (!b->polling)
        ResetEvent(b->event);
    const DWORD sentAt = GetTickCount();
    const BYTE sent = scsi_send(srb);
    if (GetLastError() != 0)
        SetLastError(0);
    ScsiResult r;
    if (sent != SS_PENDING) {
        /* a request refused at once is never signalled: its answer is final */
        r = map_exec_status(b, *srb, sent);
    } else if (!wait_for(b, *srb, sentAt)) {
        abort_request(b, *srb);
        ++timeouts;
        r = SCSI_R_TIMED_OUT;
    } else {
        r = map_exec_status(b, *srb, status_of(*srb));
    }
    scsi_request_free(srb);
    return r;
}
