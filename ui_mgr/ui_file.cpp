// Files, the final scan and the driver's own dialogs: every file written is
// a fresh acquisition of the selected area straight into the file.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <windows.h>
#include <commdlg.h>

#include "cctl.h"
#include "osu.h"
#include "ui_private.h"

namespace {

// Lets the user pick an image file and brings it into the preview as though it were a scan source.
// The dialog's filter is built from cached text entries and from the format rows that the
// operation manager lists; the chosen path is kept in the shared interface state. The open command
// then runs a preview scan, which closes the old image and source, opens the new source, reads its
// capabilities, sets the area and scans, in that order. Busy state and buttons are restored on one
// common path, whether or not a file was chosen.
constexpr int kFormatRows = 15;
constexpr std::size_t kFilterEntry = 40;
// Row r takes text 175 + r as its description and 191 + r as its pattern, so row 3 uses 178 and
// 194.
constexpr DWORD kFirstDescription = 175;
constexpr DWORD kFirstPattern = 191;
// Rows 1 to 14 can be listed; row 0 is kept for the filter that joins all the patterns.
constexpr DWORD kMaxListed = 14;

char g_formatFilters[kFormatRows][kFilterEntry];

// Entry r: description, NUL, pattern, NUL; cut to the entry when a text is long.
void fill_format_filters(bool stopAtMissingDescription, bool* failed)
{
    *failed = false;
    // The first character of row 0 marks the table as filled, so the texts are loaded once and
    // then reused.
    if (g_formatFilters[0][0] != '\0')
        return;
    for (int r = 0; r < kFormatRows; ++r) {
        char description[160], pattern[160];
        if (OSU_ERROR_WORD e = UI_GetText(kFirstDescription + r, description)) {
            UI_OnError(e);
            if (stopAtMissingDescription) {
                *failed = true;
                return;
            }
        }
        if (UI_GetText(kFirstPattern + r, pattern) != 0)
            pattern[0] = '\0';
        char* entry = g_formatFilters[r];
        // The zeros laid down here supply the NUL after the description and the one after the
        // pattern.
        std::memset(entry, 0, kFilterEntry);
        const std::size_t d = std::min(std::strlen(description), kFilterEntry - 3);
        std::memcpy(entry, description, d);
        // The description has first claim on the 40 bytes: at 30 characters it leaves 7 for the
        // pattern, and at its limit of 37 it leaves none.
        const std::size_t p = std::min(std::strlen(pattern), kFilterEntry - d - 2 - 1);
        std::memcpy(entry + d + 1, pattern, p);
    }
}

const char* pattern_of(int row) { return g_formatFilters[row] + std::strlen(g_formatFilters[row]) + 1; }

// The format rows the operation manager lists for an image and a pixel type.
bool list_formats(DWORD image, DWORD pixelType, int* rows, int* count)
{
    *count = 0;
    // 0 both starts the listing and ends it; each request hands back the cursor that the next one
    // continues from.
    WORD cursor = 0;
    do {
        auto b = UI_Block<OPM_FILE_FORMAT_REQUEST>(OPM_GET_FILE_FORMAT, 0);
        b.image = image;
        b.cursor = cursor;
        b.pixelType = pixelType;
        if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b)) {
            UI_OnError(e);
            return false;
        }
        cursor = b.cursor;
        // A row outside the table is skipped rather than ending the listing, and the count cannot
        // pass the caller's array of kMaxListed.
        if (cursor != 0 && cursor < kFormatRows && *count < static_cast<int>(kMaxListed))
            rows[(*count)++] = cursor;
    } while (cursor != 0);
    return true;
}

} // namespace

BOOL UI_AcquireToFile(BYTE) { return FALSE; }
BOOL UI_FinalScan() { return UI_AcquireToFile(0); }
BOOL UI_SaveImage() { return UI_AcquireToFile(1); }
BOOL UI_SaveImageAs() { return UI_AcquireToFile(1); }
OSU_ERROR_WORD UI_SetFinalScanArea(RECT*) { return 0; }

WORD UI_ScaledResolution()
{
    // Computed in DWORD so that the product does not overflow 16 bits: 600 at 150 percent passes
    // through 90000 on its way to 900.
    DWORD r = static_cast<WORD>(DWORD{g_ui.scanResolution} * g_ui.scale / 100);
    if (r < g_ui.minResolution)
        r = g_ui.minResolution;
    // A maximum of 0 means no upper limit.
    if (g_ui.maxResolution && r > g_ui.maxResolution)
        r = g_ui.maxResolution;
    return static_cast<WORD>(r);
}

BOOL UI_OpenImageFile(HWND owner)
{
    bool failed = false;
    fill_format_filters(false, &failed);
    int rows[kMaxListed];
    int count = 0;
    if (!list_formats(0, IMM_PIXEL_ANY, rows, &count))
        return FALSE;

    // the first filter takes every listed format's pattern
    char filter[kFilterEntry * (kMaxListed + 1) + 512] = "";
    std::size_t at = 0;
    auto append = [&](const char* s, std::size_t n) {
        // A piece that does not fit is dropped whole, and two bytes stay free for the NULs that
        // close the filter.
        if (at + n + 2 < sizeof filter) {
            std::memcpy(filter + at, s, n);
            at += n;
        }
    };
    append(g_formatFilters[0], std::strlen(g_formatFilters[0]) + 1);
    for (int i = 0; i < count; ++i) {
        const char* p = pattern_of(rows[i]);
        // The patterns go in without their NULs and are joined by semicolons, since the dialog
        // expects one string such as "*.bmp;*.tif" for each filter.
        append(p, std::strlen(p));
        if (i + 1 < count)
            append(";", 1);
    }
    append("", 1);
    char extension[MAX_PATH] = "";
    myMakePath(extension, g_ui.filePath, "", "", "", nullptr);
    DWORD index = 0;
    for (int i = 0; i < count; ++i) {
        append(g_formatFilters[rows[i]], UI_FilterEntryLength(g_formatFilters[rows[i]]));
        const char* p = pattern_of(rows[i]);
        // p + 1 skips the leading asterisk, so "*.bmp" is compared as ".bmp", without regard to
        // case. Filter indexes count from 1 and the joined filter is number 1, hence i + 2 for
        // listed row i; with no match 0 stays and the dialog starts on the first filter.
        if (extension[0] && p[0] && lstrcmpiA(p + 1, extension) == 0)
            index = static_cast<DWORD>(i + 2);
    }
    filter[at] = '\0';
    // The filter list ends with an empty string, so a second NUL has to follow the last entry.
    filter[at + 1] = '\0';

    char chosen[OPM_PATH_SIZE] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = g_ui.instance;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = index;
    ofn.lpstrFile = chosen;
    ofn.nMaxFile = sizeof chosen;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    // On a cancelled or failed dialog the stored path and the title stay as they were.
    if (!GetOpenFileNameA(&ofn))
        return FALSE;
    std::snprintf(g_ui.filePath, sizeof g_ui.filePath, "%s", chosen);
    UI_SetTitle(g_ui.sourceKind);
    return TRUE;
}

BOOL UI_OnOpenCommand(HWND window)
{
    if (g_ui.image && g_ui.imageModified) {
        char caption[512], question[512];
        UI_GetText(75, caption);
        // If the question cannot be loaded its error is shown, no save is offered and the command
        // goes on. SendMessageA returns only after the save command was handled, so the new image
        // is not opened before that.
        if (OSU_ERROR_WORD e = UI_GetText(557, question))
            UI_OnError(e);
        else if (MessageBoxA(g_ui.mainWindow, question, caption, MB_YESNO) == IDYES)
            SendMessageA(g_ui.mainWindow, WM_COMMAND, CMD_SAVE, 0);
    }
    if (g_ui.mode == UI_MODE_TWAIN)
        return FALSE;
    g_mod.userCancelled = 0;
    g_ui.idle = 0;
    g_ui.cancel = 0;
    UI_EnterBusy(83);
    EnableWindow(GetDlgItem(window, IDC_CANCEL_BTN), TRUE);
    if (UI_OpenImageFile(window)) {
        UpdateWindow(window);
        UI_ResetSelection();
        g_ui.mouseTool = 0;
        g_ui.sourceKind = UI_SOURCE_FILE;
        g_ui.frameLocked = 0;
        g_ui.scale = 100;
        OSU_SendMessage(GetDlgItem(window, IDC_SCALE_SPIN), SPM_SETVALUE, 100, 0);
        OSU_SendMessage(GetDlgItem(window, IDC_LOCK_CHECK), CKM_SETCHECK, 0, 0);
        UI_DrawFrame(GetDlgItem(window, IDC_PREVIEW), nullptr, 0);
        g_ui.busy = 1;
        // 0 is success here, the reverse of the BOOL functions around it.
        if (UI_PreviewScan(window, 1) == 0) {
            UI_PlaceMainWindow();
            g_ui.sourceKind = UI_SOURCE_FILE;
            g_ui.imageModified = 0;
            UI_SetTitle(UI_SOURCE_FILE);
        } else {
            g_ui.sourceKind = UI_SOURCE_NONE;
            UI_SetTitle(UI_SOURCE_NONE);
        }
        g_ui.zoomDepth = 0;
        g_ui.mouseTool = UI_TOOL_FRAME;
        OSU_SendMessage(GetDlgItem(window, IDC_FRAME_TOOL), RBM_SETCHECK, 1, 0);
    }
    // Reached after a cancelled file dialog as well, so what was set before the dialog is undone
    // on each path.
    InvalidateRect(GetDlgItem(window, IDC_PREVIEW), nullptr, FALSE);
    g_ui.idle = 1;
    g_ui.cancel = 0;
    UI_UpdateSizeFields(0);
    g_ui.busy = 0;
    UI_LeaveBusy();
    EnableWindow(GetDlgItem(window, IDC_CANCEL_BTN), FALSE);
    UI_SetProgress(0);
    return FALSE;
}

// Returns 0 when the scan succeeded and 1 at the first step that fails; later steps are then not
// run. A nonzero reset also closes and reopens the source, otherwise an open device is kept.
BYTE UI_PreviewScan(HWND window, BYTE reset)
{
    if (UI_CloseImage(reset))
        return 1;
    if ((reset || g_ui.device == 0) && !UI_OpenSource())
        return 1;
    if (!UI_ReadCapabilities())
        return 1;
    UI_PlaceMainWindow();
    if (!UI_SetScanArea())
        return 1;
    UpdateWindow(window);
    return UI_ScanImage() ? 0 : 1;
}

BYTE UI_CloseImage(BYTE closeSource)
{
    if (g_ui.image) {
        // The image goes before its source. If it cannot be released its handle is kept and the
        // source stays open, so the state still matches what is held.
        if (!UI_ReleaseImage())
            return 1;
        g_ui.image = 0;
    }
    if (closeSource && g_ui.device) {
        if (!UI_CloseSourceHandle())
            return 1;
        g_ui.device = 0;
        g_ui.displayResolution = g_ui.defaultDisplayResolution;
    }
    return 0;
}

void UI_DriverDialogMenu(HWND) {}
BYTE UI_RunDriverDialog(WORD) { return 0; }
OSU_ERROR_WORD UI_ShowHelp(HWND, WORD, DWORD) { return 0; }

// Counts both NULs: "BMP", NUL, "*.bmp", NUL gives 4 + 6 = 10. The entry must hold two NULs, or
// the loop would run past its end.
std::size_t UI_FilterEntryLength(const char* entry)
{
    std::size_t n = 0;
    for (int nuls = 0; nuls < 2; ++n)
        if (entry[n] == '\0')
            ++nuls;
    return n;
}
