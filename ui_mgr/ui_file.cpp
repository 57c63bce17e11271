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

constexpr int kFormatRows = 15;
constexpr std::size_t kFilterEntry = 40;
constexpr DWORD kFirstDescription = 175;
constexpr DWORD kFirstPattern = 191;
constexpr DWORD kMaxListed = 14;
constexpr int kRowJpg = 6;

char g_formatFilters[kFormatRows][kFilterEntry];

// Entry r: description, NUL, pattern, NUL; cut to the entry when a text is long.
void fill_format_filters(bool stopAtMissingDescription, bool* failed)
{
    *failed = false;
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
        std::memset(entry, 0, kFilterEntry);
        const std::size_t d = std::min(std::strlen(description), kFilterEntry - 3);
        std::memcpy(entry, description, d);
        const std::size_t p = std::min(std::strlen(pattern), kFilterEntry - d - 2 - 1);
        std::memcpy(entry + d + 1, pattern, p);
    }
}

const char* pattern_of(int row) { return g_formatFilters[row] + std::strlen(g_formatFilters[row]) + 1; }

// The format rows the operation manager lists for an image and a pixel type.
bool list_formats(DWORD image, DWORD pixelType, int* rows, int* count)
{
    *count = 0;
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
        if (cursor != 0 && cursor < kFormatRows && *count < static_cast<int>(kMaxListed))
            rows[(*count)++] = cursor;
    } while (cursor != 0);
    return true;
}

// The extension of a name: from its last "." when no "\" or "/" follows it.
const char* extension_of(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot || std::strpbrk(dot, "\\/"))
        return name + std::strlen(name);
    return dot;
}

void drop_extensions(char* name)
{
    for (char* e; *(e = const_cast<char*>(extension_of(name))) != '\0';)
        *e = '\0';
}

// Appends with the buffer's bound; false when it did not fit whole.
bool append_bounded(char* buffer, std::size_t size, const char* tail)
{
    const std::size_t at = std::strlen(buffer), n = std::strlen(tail);
    if (at + n + 1 > size)
        return false;
    std::memcpy(buffer + at, tail, n + 1);
    return true;
}

// The filter list of the save dialog: each listed row's entry, then a NUL.
struct FilterList {
    char text[kFilterEntry * (kMaxListed + 1) + 2] = "";
    std::size_t length = 0;
    void add(const char* entry, std::size_t n)
    {
        if (length + n + 2 <= sizeof text) {
            std::memcpy(text + length, entry, n);
            length += n;
        }
        text[length] = '\0';
        text[length + 1] = '\0';
    }
};

char g_saveFileName[OPM_PATH_SIZE];
char g_defaultExtension[16] = ".BMP";

constexpr char kTempExtension[] = ".~$~";
// asked when the message file cannot give the overwrite question
constexpr char kOverwriteFallback[] = "The file exists already. Replace it?";

constexpr DWORD kTextProposedName = 190;
constexpr DWORD kTextDialogFailed = 652;
constexpr DWORD kTextReplaceFailed = 660;

// Filter index from a proposed name (0 when none matches); the name is cut
// at a matching four-character extension.
DWORD filter_index_for(char* name, const int* rows, int count)
{
    DWORD index = 0;
    const std::size_t n = std::strlen(name);
    if (n < 4)
        return 0;
    const char* tail = name + n - 4;
    for (int i = 0; i < count; ++i) {
        const char* p = pattern_of(rows[i]);
        if (p[0] == '*' && p[1] == '.' && lstrcmpiA(p + 1, tail) == 0) {
            index = static_cast<DWORD>(i + 1);
            break;
        }
    }
    if (tail[0] == '.')
        name[n - 4] = '\0';
    return index;
}

// The kept file replaced by the temporary one in one step; the original
// stays when that fails.
bool replace_with_temporary(const char* temporary, const char* kept)
{
    // a reader of the old file may take a moment to close it: a short, bounded wait
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (MoveFileExA(temporary, kept, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        Sleep(50);
    }
    char format[512], text[OPM_PATH_SIZE * 2 + 512];
    if (UI_GetText(kTextReplaceFailed, format) != 0)
        std::snprintf(format, sizeof format, "%s", "%s could not be replaced; the scan is kept in %s.");
    std::snprintf(text, sizeof text, format, kept, temporary);
    char caption[100];
    UI_GetText(257, caption);
    MessageBoxA(g_ui.mainWindow, text, caption, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

} // namespace

BOOL UI_AcquireToFile(BYTE waitForSheet)
{
    bool failed = false;
    fill_format_filters(true, &failed);
    if (failed)
        return FALSE;
    int rows[kMaxListed];
    int count = 0;
    if (!list_formats(g_ui.image, g_prefs.imageType, rows, &count))
        return FALSE;
    FilterList filter;
    for (int i = 0; i < count; ++i)
        filter.add(g_formatFilters[rows[i]], UI_FilterEntryLength(g_formatFilters[rows[i]]));
    if (count == 0)
        return FALSE;

    if (g_ui.filePath[0]) {
        std::snprintf(g_saveFileName, sizeof g_saveFileName, "%s", g_ui.filePath);
    } else {
        char proposed[160];
        if (OSU_ERROR_WORD e = UI_GetText(kTextProposedName, proposed)) {
            UI_OnError(e);
            return FALSE;
        }
        std::snprintf(g_saveFileName, sizeof g_saveFileName, "%s%s", proposed, g_defaultExtension);
    }

    int row = rows[0];
    for (;;) {
        const DWORD index = filter_index_for(g_saveFileName, rows, count);
        drop_extensions(g_saveFileName);
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = g_ui.mainWindow;
        ofn.hInstance = g_ui.instance;
        ofn.lpstrFilter = filter.text;
        ofn.nFilterIndex = index;
        ofn.lpstrFile = g_saveFileName;
        ofn.nMaxFile = 128;
        ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
        if (!GetSaveFileNameA(&ofn)) {
            if (CommDlgExtendedError() != 0)
                UI_ShowTextBox(kTextDialogFailed);
            return FALSE;
        }
        g_saveFileName[sizeof g_saveFileName - 1] = '\0';
        const DWORD chosen = ofn.nFilterIndex == 0 ? 1 : ofn.nFilterIndex;
        row = rows[chosen <= static_cast<DWORD>(count) ? chosen - 1 : 0];
        drop_extensions(g_saveFileName);
        if (!append_bounded(g_saveFileName, sizeof g_saveFileName, pattern_of(row) + 1))
            return FALSE;
        if (GetFileAttributesA(g_saveFileName) == INVALID_FILE_ATTRIBUTES)
            break;
        char caption[100], question[100];
        const bool texts = UI_GetText(257, caption) == 0 && UI_GetText(527, question) == 0;
        if (!texts) {
            caption[0] = '\0';
            std::snprintf(question, sizeof question, "%s", kOverwriteFallback);
        }
        // only No asks for another name
        if (MessageBoxA(g_ui.mainWindow, question, caption, MB_YESNO | MB_ICONQUESTION) != IDNO)
            break;
    }
    struct CursorBack {
        HCURSOR kept = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        ~CursorBack() { SetCursor(kept); }
    } cursor;

    // writing over the open file goes through a temporary name
    char kept[OPM_PATH_SIZE] = "";
    if (g_ui.sourceKind == UI_SOURCE_FILE && lstrcmpiA(g_saveFileName, g_ui.filePath) == 0) {
        std::snprintf(kept, sizeof kept, "%s", g_saveFileName);
        *const_cast<char*>(extension_of(g_saveFileName)) = '\0';
        if (!append_bounded(g_saveFileName, sizeof g_saveFileName, kTempExtension))
            return FALSE;
    }
    if (g_ui.deviceKind == UI_KIND_SHEETFED && waitForSheet &&
        UI_WaitForDevice(g_ui.instance, g_ui.mainWindow, 241) == 2)
        return FALSE;

    if (!g_ui.frame.width && g_ui.zoomFrame.width > 0)
        g_ui.frame = g_ui.zoomFrame;
    if (UI_ReadDeviceSizeAt(UI_ScaledResolution()) != 0 || UI_SetFinalScanArea(nullptr) != 0)
        return FALSE;
    if (row == kRowJpg && g_ui.imageType == UI_TYPE_BW) {
        UI_OnError(OSU_ErrorEncode(1, 0x0C3C, 1));
        return FALSE;
    }
    if (!kept[0])
        std::snprintf(g_ui.filePath, sizeof g_ui.filePath, "%s", g_saveFileName);

    auto b = UI_Block<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, g_ui.device);
    b.head.image = g_ui.image;
    b.runToEnd = 1;
    std::snprintf(b.path, sizeof b.path, "%s", g_saveFileName);
    b.formatRow = static_cast<BYTE>(row);
    b.fileValue = g_ui.scanResolution;
    if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b)) {
        UI_OnError(e);
        return FALSE;
    }
    // a cancelled acquisition leaves no file: nothing was written
    const bool whole = b.head.status == 0 && GetFileAttributesA(g_saveFileName) != INVALID_FILE_ATTRIBUTES;
    std::snprintf(g_defaultExtension, sizeof g_defaultExtension, "%s", extension_of(g_saveFileName));
    if (g_ui.deviceKind == UI_KIND_SHEETFED) {
        if (g_ui.cancel && !g_mod.userCancelled)
            UI_ShowWarning(636);
        else
            UI_CheckDeviceWarning();
    }
    // the job ends first: the file source lets go of the open file then
    auto end = UI_Block<OPM_BLOCK>(OPM_END_SCAN_JOB, g_ui.device);
    UI_OpmRequest(&g_ui.session, &end);
    bool written = whole;
    if (kept[0]) {
        if (whole)
            written = replace_with_temporary(g_saveFileName, kept);
        std::snprintf(g_defaultExtension, sizeof g_defaultExtension, "%s", extension_of(kept));
        std::snprintf(g_saveFileName, sizeof g_saveFileName, "%s", kept);
    }
    return written ? TRUE : FALSE;
}

BOOL UI_FinalScan() { return UI_AcquireToFile(0); }
BOOL UI_SaveImage() { return UI_AcquireToFile(1); }
BOOL UI_SaveImageAs() { return UI_AcquireToFile(1); }

OSU_ERROR_WORD UI_SetFinalScanArea(RECT* out)
{
    const WORD r = UI_ScaledResolution();
    auto b = UI_Block<OPM_SCAN_AREA>(OPM_SET_AREA, g_ui.device);
    UI_AreaAtResolution(&b, r);
    auto info = UI_Block<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, g_ui.device);
    info.resolution = r;
    info.pixelType = g_ui.imageType;
    info.limitRgb = g_prefs.rgbVariant;
    if (UI_OpmRequest(&g_ui.session, &info) == 0)
        UI_ClipArea(&b.x, &b.width, info.maxWidth, &b.y, &b.height, info.maxHeight);
    b.resolution = r;
    b.pixelType = g_ui.imageType;
    const bool frameArea = g_ui.frame.width && g_ui.frame.height && g_ui.imageType != UI_TYPE_TEXT;
    b.option[0] = frameArea ? 0 : g_prefs.optionByte;
    b.option[1] = g_prefs.rgbVariant;
    b.option[2] = 0;
    if (OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b)) {
        UI_OnError(e);
        return e;
    }
    if (out)
        *out = RECT{static_cast<LONG>(b.x), static_cast<LONG>(b.y), static_cast<LONG>(b.x + b.width),
                    static_cast<LONG>(b.y + b.height)};
    return 0;
}

void UI_ClipArea(DWORD* x, DWORD* width, DWORD maxWidth, DWORD* y, DWORD* height, DWORD maxHeight)
{
    auto clip = [](DWORD* at, DWORD* extent, DWORD most) {
        if (DWORDLONG{*at} + *extent > most) {
            if (*extent > most) {
                *at = 0;
                *extent = most;
            } else {
                *at = most - *extent;
            }
        }
    };
    clip(x, width, maxWidth);
    clip(y, height, maxHeight);
}

WORD UI_ScaledResolution()
{
    DWORD r = static_cast<WORD>(DWORD{g_ui.scanResolution} * g_ui.scale / 100);
    if (r < g_ui.minResolution)
        r = g_ui.minResolution;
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
        if (at + n + 2 < sizeof filter) {
            std::memcpy(filter + at, s, n);
            at += n;
        }
    };
    append(g_formatFilters[0], std::strlen(g_formatFilters[0]) + 1);
    for (int i = 0; i < count; ++i) {
        const char* p = pattern_of(rows[i]);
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
        if (extension[0] && p[0] && lstrcmpiA(p + 1, extension) == 0)
            index = static_cast<DWORD>(i + 2);
    }
    filter[at] = '\0';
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

namespace {

// Walks the driver's dialog list ("-" separators count): calls `visit`
// with each name and its index.
template <class F>
void walk_dialog_names(F visit)
{
    if (!g_ui.dialogNames)
        return;
    int k = 0;
    for (const char* name = g_ui.dialogNames; *name; name += std::strlen(name) + 1, ++k)
        if (!visit(name, k))
            return;
}

} // namespace

void UI_DriverDialogMenu(HWND window)
{
    RECT button{};
    GetWindowRect(GetDlgItem(window, IDC_DRIVER_MENU), &button);
    HMENU menu = LoadMenuA(g_ui.instance, MAKEINTRESOURCEA(IDM_MAIN));
    if (!menu)
        return;
    HMENU first = GetSubMenu(menu, 0);
    HMENU device = first ? GetSubMenu(first, 2) : nullptr;
    if (device) {
        walk_dialog_names([&](const char* name, int k) {
            if (lstrcmpiA(name, "-") == 0)
                InsertMenuA(device, static_cast<UINT>(-1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            else
                InsertMenuA(device, static_cast<UINT>(-1), MF_BYPOSITION | MF_STRING,
                            CMD_DRIVER_DIALOG + static_cast<UINT>(k), name);
            return true;
        });
        TrackPopupMenu(first, 0, button.left, button.top, 0, window, nullptr);
    }
    DestroyMenu(menu);
}

BYTE UI_RunDriverDialog(WORD id)
{
    const int index = static_cast<int>(id) - CMD_DRIVER_DIALOG;
    BYTE result = 1;
    bool stop = false;
    walk_dialog_names([&](const char* name, int k) {
        if (k != index)
            return true;
        auto b = UI_Block<OPM_DIALOG_BLOCK>(OPM_SHOW_DIALOG, g_ui.device);
        b.parent = g_ui.mainWindow;
        b.text = const_cast<char*>(name);
        b.values[0] = CMD_DRIVER_PREVIEW;
        b.values[1] = IDC_CANCEL_BTN;
        b.values[2] = id;
        const OSU_ERROR_WORD e = UI_OpmRequest(&g_ui.session, &b);
        UpdateWindow(g_ui.mainWindow);
        if (e) {
            UI_OnError(e);
            return true;
        }
        const LONG pageW = g_ui.pageRect.right, pageH = g_ui.pageRect.bottom;
        const BYTE fixed = g_ui.fixedPaperSize;
        const DWORD paperW = g_ui.paperWidth, paperH = g_ui.paperHeight;
        const WORD bits = g_ui.deviceModeBits;
        g_ui.orientation = 0;
        if (!UI_ReadCapabilities()) {
            result = 0;
            stop = true;
            return false;
        }
        if (g_prefs.imageType != 0) {
            if ((g_ui.deviceModeBits & 0x4) && !(bits & 0x4))
                g_ui.imageType = g_prefs.imageType = UI_TYPE_RGB;
            else if ((g_ui.deviceModeBits & 0x8) && !(bits & 0x8))
                g_ui.imageType = g_prefs.imageType = UI_TYPE_GREY;
        }
        HWND main = g_ui.mainWindow;
        if (pageW == g_ui.pageRect.right && pageH == g_ui.pageRect.bottom && bits == g_ui.deviceModeBits) {
            const bool paperChanged = fixed != g_ui.fixedPaperSize || paperW != g_ui.paperWidth ||
                                      paperH != g_ui.paperHeight;
            if (paperChanged && g_ui.fixedPaperSize == 1 && !g_ui.frameLocked && g_ui.image && g_ui.frame.width &&
                g_ui.frame.height)
                UI_SelectWholePreview();
            UI_UpdateSizeFields(1);
            return true;
        }
        HWND preview = GetDlgItem(main, IDC_PREVIEW);
        UI_DrawFrame(preview, nullptr, 0);
        UI_ResetSelection();
        if (g_ui.image && !g_ui.frameLocked) {
            UI_DrawFrame(preview, nullptr, 0);
            UI_ClearFrame();
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
            UI_UpdateSizeFields(1);
        }
        if (g_ui.image) {
            UI_UndoAll(&g_ui.image);
            g_ui.brightness = g_ui.contrast = 0;
            UI_SetBrightContrast(0, 0);
            if (!UI_ReleaseImage()) {
                result = 1;
                stop = true;
                return false;
            }
            OSU_SendMessage(GetDlgItem(main, IDC_FRAME_TOOL), RBM_SETCHECK, 1, 0);
            g_ui.mouseTool = UI_TOOL_FRAME;
            g_ui.image = 0;
        }
        g_ui.frameLocked = 0;
        OSU_SendMessage(GetDlgItem(main, IDC_LOCK_CHECK), CKM_SETCHECK, 0, 0);
        EnableWindow(GetDlgItem(main, IDC_UNITS_COMBO), TRUE);
        if (!UI_ReadCapabilities() || UI_PlaceMainWindow() != 0) {
            result = 0;
            stop = true;
            return false;
        }
        UI_UpdateSizeFields(1);
        OSU_SendMessage(GetDlgItem(main, IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
        InvalidateRect(main, nullptr, TRUE);
        return true;
    });
    if (stop)
        return result;
    InvalidateRect(GetDlgItem(g_ui.mainWindow, IDC_PREVIEW), nullptr, FALSE);
    return 1;
}

OSU_ERROR_WORD UI_ShowHelp(HWND window, WORD command, DWORD data)
{
    if (!window)
        return 0;
    char path[246 + 16] = "";
    const LONG e = OSU_GetProfileString(OSU_LOCATION_VALUE, path, 246);
    path[245] = '\0';
    if (e != 0 || path[0] == '\0') {
        UI_OnError(static_cast<OSU_ERROR_WORD>(e));
        return 0;
    }
    const std::size_t n = std::strlen(path);
    if (path[n - 1] == '\\')
        path[n - 1] = '\0';
    append_bounded(path, sizeof path, "\\MorvVell.hlp");
    WinHelpA(window, path, command, data);
    return 0;
}

std::size_t UI_FilterEntryLength(const char* entry)
{
    std::size_t n = 0;
    for (int nuls = 0; nuls < 2; ++n)
        if (entry[n] == '\0')
            ++nuls;
    return n;
}
