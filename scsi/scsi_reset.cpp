/* Bus device reset of one target. */
#include "scsi_state.h"

ScsiResult scsi_reset_device(SCSI_BLOCK* b)
{
    if (b->adapterCount == 0)
        return SCSI_R_NOT_OPEN;
    auto* srb = scsi_request<SRB_BusDeviceReset>();
    if (!srb)
        return SCSI_R_OTHER_STATUS;
    srb->SRB_Cmd = SC_RESET_DEV;
    srb->SRB_HaId = static_cast<BYTE>(b->adapter);
    srb->SRB_Target = static_cast<BYTE>(b->target);
    const BYTE sent = scsi_send(srb);
    ScsiResult r;
    if (sent != SS_PENDING && sent != SS_COMP) {
        r = SCSI_R_RESET_REFUSED;
    } else {
        /* a reset the layer never finishes counts as any other status */
        const BYTE status = sent == SS_PENDING ? scsi_wait_done(srb, SCSI_LAYER_WAIT_MS) : sent;
        if (status == SS_COMP)
            r = srb->SRB_HaStat != 0 ? SCSI_R_RESET_HA_STATUS : SCSI_OK;
        else
            r = scsi_map_status(status);
    }
    scsi_request_free(srb);
    return r;
}
