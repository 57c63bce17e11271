/* Internals of the SCSI access library; visible only inside it. */
#ifndef SCSI_STATE_H
#define SCSI_STATE_H

#include "aspi.h"
#include "osu.h"
#include "scsi.h"

/* Internal results; scsi_Entry turns them into what callers see. */
enum ScsiResult : int {
    SCSI_OK = 0,
    SCSI_R_NO_EVENT = 1,
    SCSI_R_SUPPORT = 2,
    SCSI_R_NO_ADAPTER = 3,
    SCSI_R_ADAPTER_NUMBER = 4,
    SCSI_R_NOT_OPEN = 5,
    SCSI_R_RESET_REFUSED = 6,
    SCSI_R_TIMED_OUT = 7,
    SCSI_R_RESET_HA_STATUS = 8,
    SCSI_R_SENSE = 9,
    SCSI_R_BUSY = 10,
    SCSI_R_OTHER_STATUS = 11,
    SCSI_R_NO_DEVICE = 12,
    SCSI_R_BUFFER_TOO_BIG = 13,
    SCSI_R_INVALID = 14,
    SCSI_R_NO_LAYER = 15,
    SCSI_R_UNKNOWN_MESSAGE = 16,
    SCSI_R_TARGET_DISABLED = 17,
};

/* scsi_layer.cpp: the ASPI layer, per process */
ScsiResult scsi_layer_load();
void scsi_layer_unload();
bool scsi_layer_loaded();
DWORD scsi_support_info();          /* 0 when the entry cannot be called */
BYTE scsi_send(void* srb);          /* SS_NO_DEVICE when it cannot be called */
BYTE scsi_wait_done(const void* srb); /* spins while pending; the final status */
BYTE scsi_send_wait(void* srb);       /* send, then wait unless refused at once */
ScsiResult scsi_map_status(BYTE status); /* the statuses every request shares */

/* scsi_adapter.cpp */
ScsiResult scsi_count_adapters(SCSI_BLOCK* b);
ScsiResult scsi_open_adapter(SCSI_BLOCK* b);
ScsiResult scsi_close_adapter(SCSI_BLOCK* b);
ScsiResult scsi_adapter_inquiry(SCSI_BLOCK* b);

/* scsi_exec.cpp */
ScsiResult scsi_execute(SCSI_BLOCK* b);

/* scsi_reset.cpp */
ScsiResult scsi_reset_device(SCSI_BLOCK* b);

#endif
