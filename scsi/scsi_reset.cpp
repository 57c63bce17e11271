/* Bus device reset of one target. */
#include "scsi_state.h"

ScsiResult scsi_reset_device(SCSI_BLOCK* b)
{
    if (b->adapterCount == 0)
        return SCSI_R_NOT_OPEN;
    SRB_BusDeviceReset srb;
    OSU_rt_memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = SC_RESET_DEV;
    srb.SRB_HaId = static_cast<BYTE>(b->adapter);
    srb.SRB_Target = static_cast<BYTE>(b->target);
    const BYTE sent = scsi_send(&srb);
    if (sent != SS_PENDING && sent != SS_COMP)
        return SCSI_R_RESET_REFUSED;
    const BYTE status = sent == SS_PENDING ? scsi_wait_done(&srb) : sent;
    if (status == SS_COMP)
        return srb.SRB_HaStat != 0 ? SCSI_R_RESET_HA_STATUS : SCSI_OK;
    return scsi_map_status(status);
}
