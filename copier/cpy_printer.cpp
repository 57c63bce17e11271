/* The copier's printer: its saved record, its device mode and names, the
 * Print Setup dialog and the printer device context. */
#include <windows.h>

#include <commdlg.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cpy.h"
#include "osu.h"
#include "utl.h"

namespace {

/* fixed-size names are copied with bounds and always terminated */
template <size_t N>
void set_field(char (&dst)[N], const char* src)
{
    // A null source gives an empty string, and a long one is cut to N - 1 characters plus the
    // terminator.
    std::snprintf(dst, N, "%s", src ? src : "");
}

// Closes the printer handle on whichever return path CPY_GetDefaultPrinter takes.
struct PrinterCloser {
    void operator()(HANDLE h) const { ClosePrinter(h); }
};
using PrinterHandle = std::unique_ptr<void, PrinterCloser>;

/* the device mode into the record, cut (and reported) past 1,000 bytes */
void keep_devmode(CPY_STATE* s, const DEVMODEA* dm, DWORD size, DWORD fid)
{
    if (size > CPY_DEVMODE_MAX) {
        cpy_report(s, cpy_error(fid, CPY_ERR_DEVMODE_SIZE));
        size = CPY_DEVMODE_MAX;
    }
    // Clearing the whole field first keeps the tail of a longer, earlier device mode from staying
    // behind a shorter one.
    std::memset(s->printer.devMode, 0, sizeof s->printer.devMode);
    std::memcpy(s->printer.devMode, dm, size);
}

struct SetupHookData {
    CPY_STATE* state;
    HFONT oldFont;
};

UINT_PTR CALLBACK setup_hook(HWND dialog, UINT message, WPARAM, LPARAM lp)
{
    /* the printer is the copier's: its name list becomes a plain text */
    constexpr int kPrinterNameList = 0x470; /* cmb4 */
    if (message == WM_INITDIALOG) {
        // For WM_INITDIALOG the setup hook's lp points to the PRINTDLGA given to PrintDlgA, and
        // its lCustData carries the state.
        const auto* psd = reinterpret_cast<const PRINTDLGA*>(lp);
        auto* s = reinterpret_cast<CPY_STATE*>(psd->lCustData);
        SetPropA(dialog, "VLS_CPY", s);
        if (HWND list = GetDlgItem(dialog, kPrinterNameList)) {
            RECT r;
            GetWindowRect(list, &r);
            // Turns both corners of the list from screen to dialog coordinates in one call, since
            // a child window is placed relative to its parent.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
            HWND text = CreateWindowExA(0, "Static", s->printerName, WS_CHILD | WS_VISIBLE, r.left, r.top,
                                        r.right - r.left, 20, dialog, reinterpret_cast<HMENU>(100), nullptr, nullptr);
            SendMessageA(text, WM_SETFONT, SendMessageA(list, WM_GETFONT, 0, 0), 0);
            ShowWindow(list, SW_HIDE);
        }
    } else if (message == WM_DESTROY) {
        if (HWND text = GetDlgItem(dialog, 100))
            DestroyWindow(text);
        RemovePropA(dialog, "VLS_CPY");
    }
    // 0 leaves the message to the dialog's own handling as well.
    return 0;
}

} // namespace

DEVMODEA* cpy_devmode(CPY_STATE* s) { return reinterpret_cast<DEVMODEA*>(s->printer.devMode); }

// Returns 1 only when a record was read and names the printer now chosen. On a mismatch the record
// is still copied into the state, and CPY_PrinterSetup then replaces it through
// CPY_GetDefaultPrinter.
int CPY_ReadPrinterRecord(CPY_STATE* s)
{
    CFG_PRINTER_RECORD r{};
    if (OSU_ReadCfgData(CFG_COPIER_PRINTER, &r, sizeof r, nullptr) != 0)
        return 0;
    // The names come from the store as raw bytes, so they are terminated before strcmp reads them.
    r.driverName[sizeof r.driverName - 1] = '\0';
    r.deviceName[sizeof r.deviceName - 1] = '\0';
    r.portName[sizeof r.portName - 1] = '\0';
    s->printer = r;
    return std::strcmp(r.deviceName, s->printerName) == 0 ? 1 : 0;
}

OSU_ERROR_WORD CPY_WritePrinterRecord(const CPY_STATE* s)
{
    return OSU_WriteCfgData(CFG_COPIER_PRINTER, &s->printer, sizeof s->printer, nullptr);
}

int CPY_SetColorFlags(CPY_STATE* s)
{
    DEVMODEA dm{};
    std::memcpy(&dm, s->printer.devMode, sizeof dm);
    // Both printer bits are cleared first, so exactly one of the two choices remains and the other
    // capability flags stay as they were.
    s->caps &= ~CPY_CAP_PRINTER_BITS;
    s->caps |= dm.dmColor == DMCOLOR_COLOR ? CPY_CAP_PRINTER_COLOUR : CPY_CAP_PRINTER_MONO;
    return 1;
}

int CPY_GetDefaultPrinter(CPY_STATE* s)
{
    HANDLE raw = nullptr;
    if (!OpenPrinterA(s->printerName, &raw, nullptr)) {
        CPY_ShowError();
        return 0;
    }
    PrinterHandle printer(raw);
    // Called with no output buffer and mode 0, it returns the byte count the driver needs for its
    // device mode.
    const LONG size = DocumentPropertiesA(s->window, raw, s->printerName, nullptr, nullptr, 0);
    if (size <= 0) {
        CPY_ShowError();
        return 0;
    }
    std::vector<BYTE> dm(static_cast<size_t>(size));
    if (DocumentPropertiesA(s->window, raw, s->printerName, reinterpret_cast<DEVMODEA*>(dm.data()), nullptr,
                            DM_OUT_BUFFER) != IDOK) {
        CPY_ShowError();
        return 0;
    }
    const auto* mode = reinterpret_cast<const DEVMODEA*>(dm.data());
    // The private driver data follows the public part, so both sizes count: 156 + 900 = 1,056
    // bytes would be cut to 1,000.
    keep_devmode(s, mode, static_cast<DWORD>(mode->dmSize) + mode->dmDriverExtra, CPY_FID_DEVMODE);
    DWORD need = 0;
    // This call is expected to fail; it is made for the size it puts in need.
    GetPrinterA(raw, 2, nullptr, 0, &need);
    if (need == 0) {
        CPY_ShowError();
        return 0;
    }
    std::vector<BYTE> info(need);
    if (!GetPrinterA(raw, 2, info.data(), need, &need)) {
        CPY_ShowError();
        return 0;
    }
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2A*>(info.data());
    // The strings of p2 point into info, so they must be copied before that vector goes away.
    set_field(s->printer.deviceName, p2->pPrinterName);
    set_field(s->printer.driverName, "WINSPOOL");
    set_field(s->printer.portName, p2->pPortName);
    return 1;
}

// Lets the user change the settings of the chosen printer and saves them. A result of 0 also
// covers a cancelled dialog and failures already shown by CPY_ShowError.
OSU_ERROR_WORD CPY_PrinterSetup(CPY_STATE* s)
{
    if (!s->printerName[0])
        return cpy_error(CPY_FID_PRINTER, CPY_ERR_PRINTER);
    if (!CPY_ReadPrinterRecord(s) && !CPY_GetDefaultPrinter(s))
        return 0;
    // PrintDlgA expects a movable global block, because it may reallocate it.
    HGLOBAL mode = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, CPY_DEVMODE_MAX);
    if (!mode) {
        CPY_ShowError();
        return 0;
    }
    if (void* p = GlobalLock(mode)) {
        std::memcpy(p, s->printer.devMode, CPY_DEVMODE_MAX);
        GlobalUnlock(mode);
    }
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = s->window;
    pd.hDevMode = mode;
    pd.Flags = PD_PRINTSETUP | PD_ENABLESETUPHOOK | PD_HIDEPRINTTOFILE;
    pd.nCopies = s->copies;
    pd.lCustData = reinterpret_cast<LPARAM>(s);
    pd.lpfnSetupHook = setup_hook;
    OSU_ERROR_WORD result = 0;
    if (!PrintDlgA(&pd)) {
        // PrintDlgA returns FALSE for a cancel too; an extended error of 0 tells that case apart,
        // and nothing is saved.
        if (CommDlgExtendedError() != 0)
            result = cpy_error(CPY_FID_SETUP, CPY_ERR_SETUP_DIALOG);
    } else {
        if (pd.hDevNames) {
            if (const auto* names = static_cast<const DEVNAMES*>(GlobalLock(pd.hDevNames))) {
                const char* base = reinterpret_cast<const char*>(names);
                // DEVNAMES holds offsets from its own start. The device name is not taken over, as
                // the dialog keeps the copier's printer.
                set_field(s->printer.driverName, base + names->wDriverOffset);
                set_field(s->printer.portName, base + names->wOutputOffset);
                GlobalUnlock(pd.hDevNames);
            }
        }
        if (pd.hDevMode) {
            if (const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(pd.hDevMode))) {
                const DWORD size = static_cast<DWORD>(dm->dmSize) + dm->dmDriverExtra;
                const SIZE_T have = GlobalSize(pd.hDevMode);
                // The sizes in the device mode are not trusted beyond the block: 700 bytes claimed
                // in a block of 640 are read as 640. A GlobalSize of 0 means the size is unknown.
                keep_devmode(s, dm, have && size > have ? static_cast<DWORD>(have) : size, CPY_FID_SETUP);
                GlobalUnlock(pd.hDevMode);
            }
        }
        CPY_WritePrinterRecord(s);
    }
    /* the dialog may have replaced the block it was given */
    if (pd.hDevMode)
        GlobalFree(pd.hDevMode);
    if (pd.hDevNames)
        GlobalFree(pd.hDevNames);
    return result;
}

// The caller owns the returned context and must delete it. Null comes with an error word in
// *error.
HDC cpy_create_printer_dc(CPY_STATE* s, OSU_ERROR_WORD* error)
{
    *error = 0;
    // An empty record falls back to the chosen printer's name, and a device mode with dmSize 0 is
    // passed as null, which gives the driver's defaults.
    HDC dc = CreateDCA("WINSPOOL", s->printer.deviceName[0] ? s->printer.deviceName : s->printerName, nullptr,
                       cpy_devmode(s)->dmSize ? cpy_devmode(s) : nullptr);
    if (!dc)
        *error = cpy_error(CPY_FID_JOB, CPY_ERR_PRINTER_DC);
    return dc;
}
