/* The calibration run: the insert-sheet prompt, the scanner's calibration
 * on a worker thread while a progress box shows, the stop boxes, and the
 * calibration check with its reminder. */
#include "z4tr_look.h"

namespace z4tr {

namespace {

// Guides the user through a calibration: a prompt polls the sensor until a sheet is there, the
// sheet gets time to reach scan position, and a worker thread runs the scanner's calibration while
// a box shows. A sheet that does not arrive leads back to the prompt. The modeless boxes report a
// cancel through the shared g_run, so only one run may be active at a time. check_calibration
// starts a run when the scanner gives no calibration date; otherwise it at most shows a reminder.
constexpr DWORD kPositionWaitMs = 3000;
constexpr DWORD kRemovalWaitMs = 60000; /* a sheet left in after a misfeed ends the run */
constexpr DWORD kThreadStepMs = 50;

constexpr OSU_DLG_MSG_ENTRY kPrompt0[] = {{0, 104}, {IDC_PROMPT_TEXT, 105}, {IDCANCEL, 6}, {OSU_DLG_MSG_END, 0}};
constexpr OSU_DLG_MSG_ENTRY kPrompt1[] = {{0, 104}, {IDC_PROMPT_TEXT, 106}, {IDCANCEL, 6}, {OSU_DLG_MSG_END, 0}};
constexpr OSU_DLG_MSG_ENTRY kRunning[] = {{0, 104}, {IDC_RUNNING_TEXT, 108}, {OSU_DLG_MSG_END, 0}};
constexpr OSU_DLG_MSG_ENTRY kNotInPlace[] = {{0, 104}, {IDC_STOP_TEXT, 109}, {IDOK, 5}, {OSU_DLG_MSG_END, 0}};
constexpr OSU_DLG_MSG_ENTRY kFailed[] = {{0, 104}, {IDC_STOP_TEXT, 141}, {IDOK, 5}, {OSU_DLG_MSG_END, 0}};

/* the run's process-wide state */
struct Run {
    int state; /* 0 waiting, 1 sheet inserted, 2 cancelled */
    HFONT font;
};
Run g_run;

// May sit on the caller's stack: it is read only in WM_INITDIALOG, which is handled before the
// dialog call returns.
struct BoxSetup {
    const OSU_DLG_MSG_ENTRY* texts;
    LPCSTR icon; /* null: none */
};

void set_up(HWND dlg, const BoxSetup& s)
{
    fsOSU_SetDlgMsg(OSU_TEXT_KEY_Z4TR, dlg, s.texts, g_run.font);
    if (s.icon)
        SendDlgItemMessageA(dlg, IDC_BOX_ICON, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, s.icon)), 0);
    myCenteringWindow(dlg, GetParent(dlg));
}

// Serves modeless boxes, so it must not call EndDialog; it only notes the cancel, and
// calibration_run destroys the window. During the calibration itself nothing reads the note, so
// the scanner is not interrupted.
INT_PTR CALLBACK box_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        set_up(dlg, *reinterpret_cast<const BoxSetup*>(lp));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL)
            g_run.state = 2;
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK stop_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        set_up(dlg, *reinterpret_cast<const BoxSetup*>(lp));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)
            EndDialog(dlg, LOWORD(wp));
        return TRUE;
    default:
        return FALSE;
    }
}

void pump(HWND dlg)
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        // A message the dialog has consumed must not be dispatched a second time.
        if (dlg && IsDialogMessageA(dlg, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void stop_box(HWND parent, const OSU_DLG_MSG_ENTRY* texts)
{
    const BoxSetup s{texts, IDI_HAND};
    DialogBoxParamA(g.module, MAKEINTRESOURCEA(DLG_CALIB_STOP), parent, stop_proc, reinterpret_cast<LPARAM>(&s));
}

void to_front(HWND parent)
{
    if (parent) {
        EnableWindow(parent, TRUE);
        SetForegroundWindow(parent);
    }
}

DWORD WINAPI calibrate(LPVOID dev) { return PlCalibration(static_cast<PL_DEVICE*>(dev)); }

} // namespace

// Returns 0 when the scanner calibrated and the counter was reset, the error word (also in *error)
// on a device failure, and -1 for the rest, such as missing texts, a plain cancel or a failure
// already shown in a stop box.
int calibration_run(Context& c, HWND parent, int kind, OSU_ERROR_WORD* error)
{
    *error = 0;
    CommonTexts common;
    if (common.handle() == OSU_NO_TEXT)
        return -1;
    g_run.font = dialog_font(common, points_of(driver_string(102), 10));
    PL_DEVICE* dev = c.link.device;
    PL_RESULT code = 0;
    bool calibrated = false, needRemoval = false;
    for (;;) {
        /* the prompt waits for a sheet at the sensor; after a misfeed the
         * sheet must first be taken out, within a bound */
        if (parent)
            EnableWindow(parent, FALSE);
        // Set back for each round: after a misfeed it still holds 1 and the wait would end at
        // once.
        g_run.state = 0;
        const BoxSetup prompt{kind ? kPrompt1 : kPrompt0, IDI_EXCLAMATION};
        HWND dlg = CreateDialogParamA(g.module, MAKEINTRESOURCEA(kind ? DLG_CALIB_PROMPT_KIND1 : DLG_CALIB_PROMPT_KIND0),
                                      parent, box_proc, reinterpret_cast<LPARAM>(&prompt));
        if (dlg) {
            ShowWindow(dlg, SW_SHOW);
            SetForegroundWindow(dlg);
        }
        PL_RESULT last = 0;
        // True in the first round, so a sheet already at the sensor is accepted. After a misfeed
        // the sensor must be seen free once, or the same sheet would start the next try.
        bool cleared = !needRemoval;
        const DWORD since = GetTickCount();
        while (g_run.state == 0) {
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (!dlg || !IsDialogMessageA(dlg, &m)) {
                    TranslateMessage(&m);
                    DispatchMessageA(&m);
                }
                continue;
            }
            BYTE bits = 0;
            // Without a device the prompt stays until the cancel, and this error is then what the
            // run reports; state 1 therefore implies a non-null handle.
            last = dev ? PlGetPaperStatus(dev, &bits) : PL_ERR_BAD_HANDLE;
            if (!last) {
                if (!(bits & PL_PAPER_AT_SENSOR))
                    cleared = true;
                else if (cleared)
                    g_run.state = 1;
            }
            // Without a window nobody could cancel, so the run ends. The unsigned difference stays
            // right when the tick count wraps: from 0xFFFFFF00 to 0x100 it is 512 ms.
            if (!dlg || (!cleared && GetTickCount() - since >= kRemovalWaitMs))
                g_run.state = 2;
            else if (g_run.state == 0)
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        if (dlg) {
            ShowWindow(dlg, SW_HIDE);
            DestroyWindow(dlg);
        }
        to_front(parent);
        if (g_run.state == 2) {
            code = last;
            break;
        }
        /* the sheet is drawn into scan position */
        PL_RESULT r = 0;
        bool inPosition = false;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kPositionWaitMs) {
            BYTE bits = 0;
            if ((r = PlGetPaperStatus(dev, &bits)) != 0)
                break;
            if ((inPosition = (bits & PL_PAPER_IN_POSITION) != 0))
                break;
            pump(nullptr);
            Sleep(5);
        }
        // Only a timeout counts as a misfeed; a status error goes on to the calibration call.
        if (!r && !inPosition) {
            stop_box(parent, kNotInPlace);
            needRemoval = true;
            continue;
        }
        /* the scanner calibrates on a worker thread; the messages flow */
        if (parent)
            EnableWindow(parent, FALSE);
        const BoxSetup running{kRunning, nullptr};
        HWND box = CreateDialogParamA(g.module, MAKEINTRESOURCEA(DLG_CALIB_RUNNING), parent, box_proc,
                                      reinterpret_cast<LPARAM>(&running));
        if (box)
            ShowWindow(box, SW_SHOW);
        PL_RESULT answer = PL_ERR_RESOURCE;
        if (HANDLE th = CreateThread(nullptr, 0, calibrate, dev, 0, nullptr)) {
            // Waiting in 50 ms slices lets this thread's windows repaint while the scanner works.
            while (WaitForSingleObject(th, kThreadStepMs) == WAIT_TIMEOUT)
                pump(box);
            DWORD exit = 0;
            GetExitCodeThread(th, &exit);
            CloseHandle(th);
            answer = static_cast<PL_RESULT>(exit & 0xFFFF);
        }
        BYTE s = 0;
        const PL_RESULT a = PlGetPaperStatus(dev, &s);
        // The calibration's own error takes precedence; the status call's error is reported only
        // if the calibration answered 0.
        if (answer)
            code = answer;
        else if (s & PL_PAPER_BIT_1)
            code = a;
        else {
            calibrated = reset_counter() == 0;
            code = a;
        }
        if (box) {
            ShowWindow(box, SW_HIDE);
            DestroyWindow(box);
        }
        if (parent)
            EnableWindow(parent, TRUE);
        // The stop box has told the user, so code is cleared: no error is reported on top, and the
        // next test cannot show the box twice.
        if (s & PL_PAPER_BIT_1) {
            stop_box(parent, kFailed);
            code = 0;
        }
        if (code == PL_ERR_NOT_CALIBRATED) {
            stop_box(parent, kFailed);
            code = 0;
        }
        to_front(parent);
        break;
    }
    if (g_run.font)
        DeleteObject(g_run.font);
    g_run.font = nullptr;
    if (code) {
        *error = device_error(&c, code);
        return static_cast<int>(*error);
    }
    return calibrated ? 0 : -1;
}

OSU_ERROR_WORD check_calibration(Context& c, SSD_COMMAND_BLOCK* b)
{
    b->answer = 0;
    if (!c.link.device)
        return fail(&c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
    FILETIME when{};
    // Only the success of the call counts; the date itself is not used.
    if (PlGetCalibrationDate(c.link.device, &when) != PL_OK) {
        OSU_ERROR_WORD error = 0;
        if (calibration_run(c, b->parent, 0, &error) == 0)
            return 0;
        // Set for a cancel too, where error may be 0, so the caller has to look at answer as well.
        b->answer = 1;
        return error;
    }
    bool due = false;
    // A counter that cannot be read means no reminder and no error.
    if (calibration_due(&due) == 0 && due) {
        const std::string title = driver_string(104), text = driver_string(110);
        MessageBoxA(b->parent, text.c_str(), title.c_str(), MB_ICONEXCLAMATION | MB_OK);
    }
    return 0;
}

} // namespace z4tr
