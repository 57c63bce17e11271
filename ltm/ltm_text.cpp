/* Text enhancement: 8-bit text pages to black and white through the
 * colour-fidelity library, with one handle per process. */
#include "ltm_private.h"
#include "tnlib32.h"

namespace {

TNLIB_HANDLE g_handle = 0;

} // namespace

DWORD ltm_text_enhance(void* block)
{
    auto* b = static_cast<LTM_TEXT_BLOCK*>(block);
    if (!b->params || b->paramsSize != LTM_TINTWISE_PARAMS_SIZE)
        return LTM_ERR_BAD_REQUEST;
    if (!g_handle) {
        // the parameters count only when the handle is made
        g_handle = TNLib_Create();
        if (!g_handle)
            return LTM_ERR_TEXT_INIT;
        if (TNLib_SetParams(g_handle, b->params) != 1) {
            TNLib_Destroy(g_handle);
            g_handle = 0;
            return LTM_ERR_BAD_REQUEST;
        }
    }
    if (b->lines == 0)
        return 0;
    TNLIB_PROCESS job{};
    job.source = b->src;
    job.destination = b->dst;
    job.width = b->paddedWidth;
    job.lines = b->lines;
    return TNLib_Process(g_handle, &job) == 1 ? 0 : LTM_ERR_BAD_REQUEST;
}

DWORD ltm_text_release(void*)
{
    if (g_handle)
        TNLib_Destroy(g_handle);
    g_handle = 0;
    return 0;
}

void ltm_text_shutdown() { ltm_text_release(nullptr); }
