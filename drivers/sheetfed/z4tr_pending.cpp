/* Dialogs not built yet. */
#include "z4tr.h"

namespace z4tr {

// Every function answers at once without touching its context or window: the calibration run gives
// -1 with a zeroed error, the others give 0.
int calibration_run(Context&, HWND, int, OSU_ERROR_WORD* error)
{
    *error = 0;
    return -1;
}
OSU_ERROR_WORD check_calibration(Context&, SSD_COMMAND_BLOCK* b)
{
    b->answer = 0;
    return 0;
}
int tone_dialog(Context&, HWND) { return 0; }
int paper_dialog(Context&, HWND) { return 0; }
int threshold_dialog(Context&, HWND) { return 0; }
int about_dialog(Context&, HWND) { return 0; }

} // namespace z4tr
