/* LTM_ProcessMMB: one block per call, dispatched on its message code. */
#include "ltm_private.h"
#include "osu.h"

namespace {

struct Handler {
    DWORD code;
    DWORD (*run)(void* block);
};

constexpr Handler kHandlers[] = {
    {LTM_MSG_BRIGHTNESS, ltm_tone},
    {LTM_MSG_CONTRAST, ltm_tone},
    {LTM_MSG_TONE_CURVE, ltm_tone},
    {LTM_MSG_COLOR_BALANCE, ltm_tone},
    {LTM_MSG_TEXT_ENHANCE, ltm_text_enhance},
    {LTM_MSG_MATCH_LINE, ltm_match_line},
    {LTM_MSG_CREATE_MATCH_XFORM, ltm_create_xform},
    {LTM_MSG_DISPOSE_MATCH_XFORM, ltm_dispose_xform},
    {LTM_MSG_RELEASE_TEXT_ENHANCE, ltm_text_release},
};

} // namespace

OSU_ERROR_WORD VLSAPI LTM_ProcessMMB(void* block)
{
    DWORD rc = LTM_ERR_BAD_REQUEST;
    if (block) {
        const DWORD code = static_cast<LTM_MMB*>(block)->code;
        for (const Handler& h : kHandlers)
            if (h.code == code) {
                rc = h.run(block);
                break;
            }
    }
    // handlers answer bare codes, or error words of the calls they made
    return rc > 0xFFFF ? rc : rc ? OSU_ErrorEncode(LTM_FID_ENTRY, rc, 0) : 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(module);
    else if (reason == DLL_PROCESS_DETACH && !reserved)
        ltm_text_shutdown(); // at process exit the colour-fidelity library may be gone already
    return TRUE;
}
