/* The ASPI layer: loaded at run time, its two entries bound by name. */
#include "scsi_state.h"

namespace {

struct AspiLayer {
    HMODULE module = nullptr;
    ASPI_SUPPORT_INFO_FN supportInfo = nullptr;
    ASPI_SEND_COMMAND_FN send = nullptr;
};

AspiLayer g_layer;

} // namespace

ScsiResult scsi_layer_load()
{
    if (g_layer.module)
        return SCSI_OK;
    HMODULE m = LoadLibraryA(ASPI_DLL_NAME);
    if (!m)
        return SCSI_R_NO_LAYER;
    auto info = reinterpret_cast<ASPI_SUPPORT_INFO_FN>(reinterpret_cast<void*>(GetProcAddress(m, ASPI_SUPPORT_INFO_NAME)));
    auto send = reinterpret_cast<ASPI_SEND_COMMAND_FN>(reinterpret_cast<void*>(GetProcAddress(m, ASPI_SEND_COMMAND_NAME)));
    if (!info || !send) {
        FreeLibrary(m);
        return SCSI_R_NO_LAYER;
    }
    g_layer = {m, info, send};
    return SCSI_OK;
}

void scsi_layer_unload()
{
    if (g_layer.module)
        FreeLibrary(g_layer.module);
    g_layer = {};
}

bool scsi_layer_loaded() { return g_layer.module != nullptr; }

DWORD scsi_support_info() { return g_layer.supportInfo ? g_layer.supportInfo() : 0; }

BYTE scsi_send(void* srb)
{
    return g_layer.send ? static_cast<BYTE>(g_layer.send(srb)) : BYTE{SS_NO_DEVICE};
}

BYTE scsi_wait_done(const void* srb)
{
    /* the layer completes the request from its own thread */
    const volatile BYTE* status = &static_cast<const volatile SRB_Header*>(srb)->SRB_Status;
    while (*status == SS_PENDING)
        YieldProcessor();
    return *status;
}

BYTE scsi_send_wait(void* srb)
{
    /* a request the layer did not take (or no layer) never turns pending */
    const BYTE sent = scsi_send(srb);
    return sent == SS_PENDING ? scsi_wait_done(srb) : sent;
}

ScsiResult scsi_map_status(BYTE status)
{
    switch (status) {
    case SS_COMP:
        return SCSI_OK;
    case SS_NO_DEVICE:
        return SCSI_R_NO_DEVICE;
    case SS_INVALID_SRB:
        return SCSI_R_INVALID;
    case SS_ASPI_IS_BUSY:
        return SCSI_R_BUSY;
    case SS_BUFFER_TO_BIG:
        return SCSI_R_BUFFER_TOO_BIG;
    default:
        return SCSI_R_OTHER_STATUS;
    }
}
