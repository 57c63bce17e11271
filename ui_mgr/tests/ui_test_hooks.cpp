// The table of inner routines exported by the test copy of the library.
#include "ui_test_hooks.h"

#include "osu.h"

namespace {

// The instance comes from g_mod, so that record must be filled in before the call. TRUE means
// OSU_LoadText returned 0.
BOOL open_text()
{
    g_ui.instance = g_mod.moduleInstance;
    return OSU_LoadText(&g_ui.textHandle, OSU_TEXT_KEY_MAIN) == 0;
}

// The entries are positional and follow the member order of UI_TEST_HOOKS. Neighbours with the
// same signature, such as UI_OpenSource and UI_CloseSource, could change places without a compile
// error.
constexpr UI_TEST_HOOKS kHooks{
    &g_ui,
    &g_prefs,
    &g_mod,
    open_text,
    UI_ReadRecords,
    UI_LoadPreferences,
    UI_ChoosePreset,
    UI_ChooseImageType,
    UI_ApplyTypePreference,
    UI_OpenSession,
    UI_OpenSource,
    UI_CloseSource,
    UI_CloseSourceAndReset,
    UI_ClosePersistentDevice,
    UI_ReadCapabilities,
    UI_GammaTable,
    UI_SetGammaTable,
    UI_TakeGeometryBack,
    UI_BrightContrastAdjust,
    UI_ErrorTextNumber,
    UI_OnError,
    UI_WaitForDevice,
    UI_PollDeviceStatus,
    UI_AddToDeleteList,
    UI_DeleteListCount,
    UI_DeleteListedObjects,
    UI_CenteredOrigin,
    UI_CreateStartupPalette,
    UI_DisplayPalette,
    UI_ReleasePalette,
    UI_LoadBitmapRes,
    UI_Terminate,
    UI_OnTimer,
    UI_EnterProc,
    UI_LeaveProc,
    TWAIN_SetHandlers,
    TWAIN_ClearHandlers,
    TWAIN_NotifySource,
    UI_LoadMessage,
    UI_SetScanArea,
    UI_ScanImage,
    UI_ReleaseImage,
    UI_RotateImage,
    UI_UndoAll,
    UI_MessageBox,
    UI_OpenPersistentDevice,
};

} // namespace

// The table has static storage: the pointer holds while the library stays loaded, and the caller
// frees nothing.
extern "C" const UI_TEST_HOOKS* VLSAPI UIT_Hooks(void) { return &kHooks; }
