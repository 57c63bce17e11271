/* The one entry: dispatch on the block's message, and the mapping of
 * internal results to what callers see. */
#include <iterator>

#include "scsi_state.h"

namespace {

ScsiResult msg_load(SCSI_BLOCK*) { return scsi_layer_load(); }

ScsiResult msg_unload(SCSI_BLOCK*)
{
    scsi_layer_unload();
    return SCSI_OK;
}

using Handler = ScsiResult (*)(SCSI_BLOCK*);

struct Message {
    WORD code;
    Handler run;
};

constexpr Message kMessages[] = {
    {SCSI_MSG_LOAD, msg_load},
    {SCSI_MSG_UNLOAD, msg_unload},
    {SCSI_MSG_OPEN_ADAPTER, scsi_open_adapter},
    {SCSI_MSG_CLOSE_ADAPTER, scsi_close_adapter},
    {SCSI_MSG_COUNT_ADAPTERS, scsi_count_adapters},
    {SCSI_MSG_EXECUTE, scsi_execute},
    {SCSI_MSG_ADAPTER_INQUIRY, scsi_adapter_inquiry},
    {SCSI_MSG_RESET_DEVICE, scsi_reset_device},
};

/* Internal result -> code of the error word (0: success). */
constexpr WORD kCodes[] = {
    0,                    /* 0 success */
    SCSI_CODE_FAILED,     /* 1 no completion event */
    SCSI_CODE_FAILED,     /* 2 support information */
    SCSI_CODE_FAILED,     /* 3 no host adapter */
    SCSI_CODE_NO_DEVICE,  /* 4 adapter number */
    SCSI_CODE_NOT_OPEN,   /* 5 block not opened */
    SCSI_CODE_FAILED,     /* 6 reset refused */
    SCSI_CODE_TIMED_OUT,  /* 7 timed out */
    SCSI_CODE_FAILED,     /* 8 reset with host adapter status */
    0,                    /* 9 sense data: answered bare */
    SCSI_CODE_BUSY,       /* 10 layer busy */
    SCSI_CODE_FAILED,     /* 11 other status */
    SCSI_CODE_NO_DEVICE,  /* 12 no such adapter or device */
    SCSI_CODE_FAILED,     /* 13 buffer too big */
    SCSI_CODE_FAILED,     /* 14 invalid request */
    SCSI_CODE_FAILED,     /* 15 no ASPI layer */
    SCSI_CODE_FAILED,     /* 16 unknown message */
    SCSI_CODE_TIMED_OUT,  /* 17 target disabled, no device, error without sense */
};
static_assert(std::size(kCodes) == SCSI_R_TARGET_DISABLED + 1, "a code for every result");

int answer(ScsiResult r)
{
    if (r == SCSI_R_SENSE)
        return SCSI_RESULT_SENSE;
    const WORD code = kCodes[r];
    return code ? static_cast<int>(OSU_ErrorEncode(0, code, 0)) : 0;
}

} // namespace

VLS_EXPORT int VLSAPI scsi_Entry(SCSI_BLOCK* block)
{
    /* the message itself lives in the block */
    if (!block || OSU_IsBadPtr(block, sizeof *block, OSU_PROBE_BOTH))
        return answer(SCSI_R_NOT_OPEN);
    for (const Message& m : kMessages) {
        if (m.code == block->message)
            return answer(m.run(block));
    }
    return answer(SCSI_R_UNKNOWN_MESSAGE);
}
