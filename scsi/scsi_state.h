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
/* How long a request other than a command may stay pending. */
constexpr DWORD SCSI_LAYER_WAIT_MS = 3000;
/* Spins while pending, at most limitMs; the status then (still pending
 * when the layer never answered). */
BYTE scsi_wait_done(const void* srb, DWORD limitMs);
BYTE scsi_send_wait(void* srb, DWORD limitMs); /* send, then wait unless refused at once */

/* Request blocks are the layer's until they leave pending, which may be
 * after our wait gave up: they live on the heap, and one still pending when
 * it is let go of is kept until the layer finishes it or is unloaded. */
void* scsi_request_alloc(size_t size); /* zeroed; nullptr when out of memory */
void scsi_request_free(void* srb);
template <class T> T* scsi_request() { return static_cast<T*>(scsi_request_alloc(sizeof(T))); }

/* Completion events made by SCSI_MSG_OPEN_ADAPTER, so that a second open of
 * a block reuses its event and only ours are ever reset or closed. */
bool scsi_event_is_ours(HANDLE event);
HANDLE scsi_event_create();
void scsi_event_close(HANDLE event);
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
