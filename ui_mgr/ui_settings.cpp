// Settings (207), the preset-name dialog (115) and the preset areas.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cctl.h"
#include "osu.h"
#include "ui_private.h"

namespace {

constexpr int IDC_SETTINGS_ADD = 1034, IDC_SETTINGS_DELETE = 1035, IDC_SETTINGS_HELP = 1032;
constexpr int IDC_SETTINGS_KEEP = 1036, IDC_SETTINGS_MATCHING = 1039, IDC_SETTINGS_TYPES = 1040;
constexpr int IDC_SETTINGS_PRESETS = 1033, IDC_SETTINGS_1041 = 1041, IDC_SETTINGS_1042 = 1042;
constexpr int IDC_NAME_OK = 1067, IDC_NAME_CANCEL = 1068, IDC_NAME_HELP = 1069;
constexpr int IDC_NAME_EDIT = 1049, IDC_NAME_RESOLUTIONS = 1024;
constexpr DWORD kTextOcr = 633, kTextFastRgb = 642;
constexpr WORD kResolutions[] = {72, 75, 100, 200, 300, 360, 400, 600, 720, 800, 1200};

// what Cancel puts back, and whether the user changed the preset
struct SettingsCopy {
    CFG_OUTPUT_DEVICE_ENTRY outputs[UI_MAX_PRESETS];
    DWORD presetCount;
    WORD scanResolution;
    CFG_UI_PREFERENCES_RECORD prefs;
    bool touched;
    DWORD configuredRows;
    BYTE typeAtOpen;
    BYTE variantAtOpen;
};
SettingsCopy g_copy;

// the button faces of the two dialogs, from set-up to the end of the dialog
struct Faces {
    HBITMAP b[8] = {};
    void load()
    {
        free();
        const WORD ids[8] = {121, 122, 119, 193, 256, 258, 257, 194};
        for (int i = 0; i < 8; ++i)
            b[i] = UI_LoadBitmapRes(ids[i]);
    }
    void free()
    {
        for (HBITMAP& x : b) {
            if (x)
                DeleteObject(x);
            x = nullptr;
        }
    }
};
Faces g_settingsFaces, g_nameFaces;

void dress(HWND dialog, const Faces& f, int id, DWORD text)
{
    HWND w = GetDlgItem(dialog, id);
    if (!w)
        return;
    const int at = text ? 0 : 4; // the help button has its own faces and no text
    BITMAP bm{};
    if (f.b[at] && GetObjectA(f.b[at], sizeof bm, &bm))
        SetWindowPos(w, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    OSU_SendMessage(w, BTM_SETBITMAPS, reinterpret_cast<WPARAM>(f.b[at]), reinterpret_cast<LPARAM>(f.b[at + 1]));
    OSU_SendMessage(w, BTM_SETMASK, reinterpret_cast<WPARAM>(f.b[at + 2]), reinterpret_cast<LPARAM>(f.b[at + 3]));
    char label[34] = "";
    if (text)
        UI_GetText(text, label);
    OSU_SendMessage(w, BTM_SETTEXT, 0, reinterpret_cast<LPARAM>(label));
    if (g_ui.dialogFont)
        SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), FALSE);
    OSU_SendMessage(w, BTM_SETSTYLE, 0, 0);
}

void set_text(HWND dialog, int id, DWORD number)
{
    char text[512];
    if (OSU_ERROR_WORD e = UI_GetText(number, text)) {
        UI_OnError(e);
        return;
    }
    SetDlgItemTextA(dialog, id, text);
    if (g_ui.dialogFont)
        SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_ui.dialogFont), FALSE);
}

HWND item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// the list of a skinned combo box, or the control itself
LRESULT list_message(HWND dialog, int id, UINT message, WPARAM w = 0, LPARAM l = 0)
{
    return SendMessageA(item(dialog, id), message, w, l);
}

void message_box(DWORD textNumber, DWORD captionNumber, UINT style, HWND owner)
{
    char text[512], caption[512];
    UI_GetText(captionNumber, caption);
    if (OSU_ERROR_WORD e = UI_GetText(textNumber, text)) {
        UI_OnError(e);
        return;
    }
    MessageBoxA(owner, text, caption, style);
}

void enable_add_delete(HWND dialog)
{
    const LRESULT sel = list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETCURSEL);
    const LRESULT count = list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETCOUNT);
    EnableWindow(item(dialog, IDC_SETTINGS_DELETE), sel >= 0 && static_cast<DWORD>(sel) >= g_copy.configuredRows);
    EnableWindow(item(dialog, IDC_SETTINGS_ADD), count < UI_MAX_PRESETS);
}

BYTE selected_type(HWND dialog)
{
    const LRESULT sel = list_message(dialog, IDC_SETTINGS_TYPES, CB_GETCURSEL);
    if (sel < 0)
        return g_prefs.imageType;
    return static_cast<BYTE>(list_message(dialog, IDC_SETTINGS_TYPES, CB_GETITEMDATA, static_cast<WPARAM>(sel)));
}

bool entry_is_fast_rgb(HWND dialog, LRESULT entry)
{
    char text[256] = "", fast[256] = "";
    if (entry < 0 || UI_GetText(kTextFastRgb, fast) != 0)
        return false;
    if (list_message(dialog, IDC_SETTINGS_TYPES, CB_GETLBTEXTLEN, static_cast<WPARAM>(entry)) >= static_cast<LRESULT>(sizeof text))
        return false;
    list_message(dialog, IDC_SETTINGS_TYPES, CB_GETLBTEXT, static_cast<WPARAM>(entry), reinterpret_cast<LPARAM>(text));
    return std::strcmp(text, fast) == 0;
}

void type_changed(HWND dialog)
{
    const BYTE type = selected_type(dialog);
    g_prefs.imageType = type;
    EnableWindow(item(dialog, IDC_SETTINGS_MATCHING), type == UI_TYPE_RGB && g_ui.colorMatchingAvailable == 1);
    EnableWindow(item(dialog, IDC_SETTINGS_1041), type == UI_TYPE_TEXT);
}

void select_type(HWND dialog, BYTE type, bool fastVariant)
{
    const LRESULT count = list_message(dialog, IDC_SETTINGS_TYPES, CB_GETCOUNT);
    LRESULT found = 0;
    for (LRESULT i = count - 1; i >= 0; --i) {
        if (static_cast<BYTE>(list_message(dialog, IDC_SETTINGS_TYPES, CB_GETITEMDATA, static_cast<WPARAM>(i))) != type ||
            entry_is_fast_rgb(dialog, i) != fastVariant)
            continue;
        found = i;
        break;
    }
    list_message(dialog, IDC_SETTINGS_TYPES, CB_SETCURSEL, static_cast<WPARAM>(found));
}

void fill_types(HWND dialog)
{
    auto add = [&](DWORD text, BYTE type) {
        char name[256] = "";
        UI_GetText(text, name);
        const LRESULT at = list_message(dialog, IDC_SETTINGS_TYPES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        if (at >= 0)
            list_message(dialog, IDC_SETTINGS_TYPES, CB_SETITEMDATA, static_cast<WPARAM>(at), type);
    };
    if (!g_prefs.valid && g_ui.imageType == UI_TYPE_NONE)
        g_ui.imageType = UI_TYPE_RGB;
    if (!g_ui.device) {
        add(168, 0);
        add(169, 1);
        add(172, 8);
        add(171, 3);
    } else {
        const bool fast = g_ui.deviceKind == UI_KIND_SHEETFED && !(g_ui.deviceFlags & (1u << 12));
        for (WORD i = 0; i < g_ui.typeCount && i < UI_MAX_TYPES; ++i) {
            switch (g_ui.imageTypes[i]) {
            case 0: add(168, 0); break;
            case 1: add(169, 1); break;
            case 2: add(170, 2); break;
            case 3:
                add(171, 3);
                if (fast)
                    add(kTextFastRgb, 3);
                break;
            case 8: add(172, 8); break;
            default: break;
            }
        }
    }
    select_type(dialog, g_prefs.imageType,
                g_ui.deviceKind == UI_KIND_SHEETFED && g_prefs.imageType == UI_TYPE_RGB && g_prefs.rgbVariant == 1);
}

void fill_presets(HWND dialog)
{
    for (DWORD row = 0; row < UI_MAX_PRESETS; ++row) {
        const CFG_OUTPUT_DEVICE_ENTRY& e = g_ui.outputDevices[row];
        DWORD value = 0;
        if (!UI_PresetInUse(e) || !UI_PresetItemValue(row, e, &value))
            continue;
        char name[sizeof e.name + 1];
        UI_CopyName(name, sizeof name, e.name, sizeof e.name);
        const LRESULT at = list_message(dialog, IDC_SETTINGS_PRESETS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        if (at >= 0)
            list_message(dialog, IDC_SETTINGS_PRESETS, CB_SETITEMDATA, static_cast<WPARAM>(at), value);
    }
    list_message(dialog, IDC_SETTINGS_PRESETS, CB_SETCURSEL, g_prefs.preset == 0xFF ? 0 : g_prefs.preset);
}

void preset_changed(HWND dialog)
{
    const LRESULT sel = list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETCURSEL);
    char ocr[16];
    if (g_ui.deviceKind == UI_KIND_SHEETFED && sel >= 0 && sel < UI_MAX_PRESETS && UI_GetText(kTextOcr, ocr) == 0) {
        char name[64] = "";
        if (list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel)) < static_cast<LRESULT>(sizeof name))
            list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(name));
        if (UI_IsOcrPreset(name, ocr)) {
            select_type(dialog, UI_TYPE_TEXT, false);
            type_changed(dialog);
        }
    }
    g_copy.touched = true;
}

void add_preset(HWND dialog)
{
    if (g_ui.presetCount >= UI_MAX_PRESETS) {
        message_box(173, 174, MB_OK | MB_ICONEXCLAMATION, dialog);
        return;
    }
    if (DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_PRESET_NAME), dialog, UI_PresetNameDlgProc, 0) != 1)
        return;
    g_copy.touched = false;
    const int row = UI_AddPreset(g_ui.outputDevices, &g_ui.presetCount, g_ui.presetEntry);
    if (row < 0)
        return;
    DWORD value = 0;
    UI_PresetItemValue(static_cast<DWORD>(row), g_ui.outputDevices[row], &value);
    char name[33];
    UI_CopyName(name, sizeof name, g_ui.outputDevices[row].name, sizeof g_ui.outputDevices[row].name);
    // the list shows the filled rows in row order: the new entry's position
    const LRESULT at = list_message(dialog, IDC_SETTINGS_PRESETS, CB_INSERTSTRING,
                                    static_cast<WPARAM>(UI_PresetPosition(g_ui.outputDevices, row)),
                                    reinterpret_cast<LPARAM>(name));
    list_message(dialog, IDC_SETTINGS_PRESETS, CB_SHOWDROPDOWN, FALSE);
    if (at >= 0) {
        list_message(dialog, IDC_SETTINGS_PRESETS, CB_SETITEMDATA, static_cast<WPARAM>(at), value);
        list_message(dialog, IDC_SETTINGS_PRESETS, CB_SETCURSEL, static_cast<WPARAM>(at));
    }
}

void delete_preset(HWND dialog)
{
    const LRESULT count = list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETCOUNT);
    const LRESULT sel = list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETCURSEL);
    if (count <= 0 || sel < 0)
        return;
    const DWORD value = static_cast<DWORD>(list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETITEMDATA, static_cast<WPARAM>(sel)));
    UI_DeletePreset(g_ui.outputDevices, &g_ui.presetCount, HIWORD(value));
    list_message(dialog, IDC_SETTINGS_PRESETS, CB_DELETESTRING, static_cast<WPARAM>(sel));
    LRESULT next = sel;
    if (sel == count - 1) {
        next = sel - 1;
        if (static_cast<DWORD>(sel) == g_copy.configuredRows) {
            next = 0;
            for (LRESULT i = 0; i < count - 1; ++i)
                if (LOWORD(list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETITEMDATA, static_cast<WPARAM>(i))) == 75) {
                    next = i;
                    break;
                }
        }
    }
    if (next >= 0)
        list_message(dialog, IDC_SETTINGS_PRESETS, CB_SETCURSEL, static_cast<WPARAM>(next));
}

void settings_init(HWND dialog)
{
    g_copy.touched = false;
    g_copy.configuredRows = 0;
    if (OSU_ReadCfgData(CFG_OUTPUT_DEVICE_COUNT, &g_copy.configuredRows, sizeof g_copy.configuredRows, nullptr) != 0)
        g_copy.configuredRows = 0;
    std::memcpy(g_copy.outputs, g_ui.outputDevices, sizeof g_copy.outputs);
    g_copy.presetCount = g_ui.presetCount;
    g_copy.scanResolution = g_ui.scanResolution;
    g_copy.prefs = g_prefs;
    g_copy.typeAtOpen = g_prefs.imageType;
    g_copy.variantAtOpen = g_prefs.rgbVariant;
    CheckDlgButton(dialog, IDC_SETTINGS_KEEP, g_prefs.valid == 1 ? BST_CHECKED : BST_UNCHECKED);
    ShowWindow(item(dialog, IDC_SETTINGS_1041), SW_HIDE);
    ShowWindow(item(dialog, IDC_SETTINGS_1042), SW_HIDE);
    char caption[512];
    if (UI_GetText(161, caption) == 0)
        SetWindowTextA(dialog, caption);
    set_text(dialog, 304, 162);
    set_text(dialog, 305, 163);
    set_text(dialog, IDC_SETTINGS_KEEP, 164);
    set_text(dialog, IDC_SETTINGS_MATCHING, 165);
    g_settingsFaces.load();
    dress(dialog, g_settingsFaces, IDOK, 82);
    dress(dialog, g_settingsFaces, IDCANCEL, 83);
    dress(dialog, g_settingsFaces, IDC_SETTINGS_ADD, 166);
    dress(dialog, g_settingsFaces, IDC_SETTINGS_DELETE, 167);
    dress(dialog, g_settingsFaces, IDC_SETTINGS_HELP, 0);
    fill_types(dialog);
    fill_presets(dialog);
    enable_add_delete(dialog);
    EnableWindow(item(dialog, IDC_SETTINGS_MATCHING),
                 selected_type(dialog) == UI_TYPE_RGB && g_ui.colorMatchingAvailable == 1);
    CheckDlgButton(dialog, IDC_SETTINGS_MATCHING, g_prefs.colorMatching ? BST_CHECKED : BST_UNCHECKED);
}

void settings_cancel(HWND dialog)
{
    std::memcpy(g_ui.outputDevices, g_copy.outputs, sizeof g_copy.outputs);
    g_ui.presetCount = g_copy.presetCount;
    g_ui.scanResolution = g_copy.scanResolution;
    g_prefs = g_copy.prefs;
    EndDialog(dialog, 0);
    UpdateWindow(g_ui.mainWindow);
}

void settings_ok(HWND dialog)
{
    const LRESULT typeEntry = list_message(dialog, IDC_SETTINGS_TYPES, CB_GETCURSEL);
    if (g_ui.deviceKind == UI_KIND_SHEETFED)
        g_prefs.rgbVariant = entry_is_fast_rgb(dialog, typeEntry) ? 1 : 0;
    const BYTE type = selected_type(dialog);
    if (g_ui.device && type != g_copy.typeAtOpen && g_ui.image)
        UI_UndoAll(&g_ui.image);
    if (g_ui.image && g_ui.imageType != type && UI_ConfirmTypeChange(dialog) == IDNO) {
        select_type(dialog, g_copy.typeAtOpen, g_copy.variantAtOpen == 1 && g_ui.deviceKind == UI_KIND_SHEETFED);
        type_changed(dialog);
        SetFocus(item(dialog, IDC_SETTINGS_TYPES));
        return;
    }
    g_ui.imageType = type;
    g_prefs.imageType = type;
    const LRESULT sel = list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETCURSEL);
    if (sel >= 0) {
        const DWORD value = static_cast<DWORD>(list_message(dialog, IDC_SETTINGS_PRESETS, CB_GETITEMDATA, static_cast<WPARAM>(sel)));
        g_prefs.preset = static_cast<BYTE>(sel);
        g_ui.outputResolution = g_ui.scanResolution = LOWORD(value);
        if (g_ui.previewResolution != LOWORD(value)) {
            HWND main = g_ui.mainWindow;
            g_ui.previewResolution = LOWORD(value);
            g_ui.frameLocked = 0;
            OSU_SendMessage(GetDlgItem(main, IDC_LOCK_CHECK), CKM_SETCHECK, 0, 0);
            EnableWindow(GetDlgItem(main, IDC_UNITS_COMBO), TRUE);
            g_ui.scale = 100;
            OSU_SendMessage(GetDlgItem(main, IDC_SCALE_SPIN), SPM_SETVALUE, 100, 0);
            if (g_ui.device)
                UI_ReadPageSize();
            UI_UpdateSizeFields(0);
        }
        if (!g_ui.frameLocked && g_ui.device && g_copy.touched) {
            const WORD row = HIWORD(value);
            if (row < UI_MAX_PRESETS) {
                UI_PRESET_AREA area;
                std::memcpy(&area, g_ui.outputDevices[row].reserved, sizeof area);
                UI_ApplyPresetArea(&area, 1);
            }
        }
    }
    const BYTE matching = IsDlgButtonChecked(dialog, IDC_SETTINGS_MATCHING) == BST_CHECKED ? 1 : 0;
    g_prefs.colorMatching = matching;
    if (g_ui.device)
        UI_SetDeviceFlag(matching);
    g_prefs.optionByte = 0;
    g_prefs.resolution = g_ui.outputResolution;
    if (IsDlgButtonChecked(dialog, IDC_SETTINGS_KEEP) == BST_CHECKED) {
        g_prefs.valid = 1;
        OSU_WriteCfgData(CFG_UI_PREFERENCES, &g_prefs, sizeof g_prefs, nullptr);
    } else {
        g_prefs.valid = 0;
        CFG_UI_PREFERENCES_RECORD blank{};
        blank.imageType = UI_TYPE_NONE;
        OSU_WriteCfgData(CFG_UI_PREFERENCES, &blank, sizeof blank, nullptr);
    }
    g_prefs.deviceRow = g_ui.deviceIndex;
    EndDialog(dialog, 1);
    UpdateWindow(g_ui.mainWindow);
}

void paint_pattern(HWND dialog)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    UI_FillPattern(dialog, dc);
    EndPaint(dialog, &ps);
}

} // namespace

BOOL UI_PresetInUse(const CFG_OUTPUT_DEVICE_ENTRY& e) { return e.name[0] != '\0'; }

BOOL UI_PresetItemValue(DWORD row, const CFG_OUTPUT_DEVICE_ENTRY& e, DWORD* item)
{
    char text[sizeof e.value + 1];
    UI_CopyName(text, sizeof text, e.value, sizeof e.value);
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // a value that does not fit its 16-bit half is refused, not cut
    if (row > 0xFFFF || end == text || v > 0xFFFF)
        return FALSE;
    *item = (row << 16) | static_cast<DWORD>(v);
    return TRUE;
}

int UI_AddPreset(CFG_OUTPUT_DEVICE_ENTRY* rows, DWORD* count, const CFG_OUTPUT_DEVICE_ENTRY& entry)
{
    if (*count >= UI_MAX_PRESETS)
        return -1;
    for (int row = 0; row < UI_MAX_PRESETS; ++row) {
        if (UI_PresetInUse(rows[row]))
            continue;
        rows[row] = entry;
        rows[row].name[sizeof rows[row].name - 1] = '\0';
        ++*count;
        return row;
    }
    return -1;
}

void UI_DeletePreset(CFG_OUTPUT_DEVICE_ENTRY* rows, DWORD* count, DWORD row)
{
    if (row >= UI_MAX_PRESETS || !UI_PresetInUse(rows[row]))
        return;
    rows[row] = CFG_OUTPUT_DEVICE_ENTRY{};
    if (*count)
        --*count;
}

int UI_PresetPosition(const CFG_OUTPUT_DEVICE_ENTRY* rows, int row)
{
    int position = 0;
    for (int r = 0; r < row; ++r)
        position += UI_PresetInUse(rows[r]) ? 1 : 0;
    return position;
}

BOOL UI_IsOcrPreset(const char* name, const char* ocrText)
{
    // the name cut to the length of the message file's word, against "OCR"
    return std::string(name).substr(0, std::strlen(ocrText)) == "OCR";
}

BOOL UI_PresetResolutionValid(const char* text, DWORD* value)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || v < 25 || v > 1200)
        return FALSE;
    *value = static_cast<DWORD>(v);
    return TRUE;
}

DWORD UI_ScalePresetValue(DWORD v, DWORD storedDevice, DWORD currentDevice, DWORD storedPreview, DWORD currentPreview)
{
    // the products of two 32-bit sizes need the 64-bit intermediate
    DWORDLONG num = v, den = 1;
    if (storedDevice != currentDevice) {
        num *= storedDevice;
        den *= currentDevice ? currentDevice : 1;
    }
    if (storedPreview != currentPreview) {
        num *= currentPreview;
        den *= storedPreview ? storedPreview : 1;
    }
    const DWORDLONG r = num / den;
    return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(r);
}

void UI_FillPresetArea(UI_PRESET_AREA* out)
{
    *out = UI_PRESET_AREA{};
    UI_XYWH preset{};
    UI_PresetRectFromSelection(&preset, &g_ui.frame);
    if (preset.width <= 0 || preset.height <= 0)
        return;
    out->x = static_cast<DWORD>(preset.x);
    out->y = static_cast<DWORD>(preset.y);
    out->width = static_cast<DWORD>(preset.width);
    out->height = static_cast<DWORD>(preset.height);
    out->previewWidth = static_cast<DWORD>(g_ui.previewRect.width);
    out->previewHeight = static_cast<DWORD>(g_ui.previewRect.height);
    UI_DeviceSizeAt(300, &out->deviceWidth, &out->deviceHeight);
}

void UI_ApplyPresetArea(UI_PRESET_AREA* area, BYTE redraw)
{
    if (!area->width || !area->height || !area->deviceWidth || !area->deviceHeight || !area->previewWidth ||
        !area->previewHeight)
        return;
    DWORD devW = 0, devH = 0;
    UI_DeviceSizeAt(300, &devW, &devH);
    const DWORD prevW = static_cast<DWORD>(g_ui.previewRect.width), prevH = static_cast<DWORD>(g_ui.previewRect.height);
    const DWORD x = UI_ScalePresetValue(area->x, area->deviceWidth, devW, area->previewWidth, prevW);
    const DWORD right = UI_ScalePresetValue(area->x + area->width, area->deviceWidth, devW, area->previewWidth, prevW);
    const DWORD y = UI_ScalePresetValue(area->y, area->deviceHeight, devH, area->previewHeight, prevH);
    const DWORD bottom = UI_ScalePresetValue(area->y + area->height, area->deviceHeight, devH, area->previewHeight, prevH);
    const UI_XYWH preset{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(right - x),
                         static_cast<LONG>(bottom - y)};
    UI_XYWH selection{};
    UI_SelectionFromPresetRect(&selection, &preset);
    UI_SetFrameFromRect(&selection, redraw);
}

int UI_ConfirmTypeChange(HWND dialog)
{
    if (!g_ui.image)
        return IDYES;
    char caption[512], text[512];
    UI_GetText(254, caption);
    if (OSU_ERROR_WORD e = UI_GetText(618, text)) {
        UI_OnError(e);
        return IDNO;
    }
    const int answer = MessageBoxA(dialog, text, caption, MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES)
        return answer;
    HWND main = g_ui.mainWindow;
    UI_DrawFrame(GetDlgItem(main, IDC_PREVIEW), nullptr, 0);
    UI_UndoAll(&g_ui.image);
    g_ui.brightness = g_ui.contrast = 0;
    UI_SetBrightContrast(0, 0);
    UI_ReleaseImage();
    g_ui.cancel = 0;
    g_ui.image = 0;
    g_ui.zoomDepth = 0;
    g_ui.frameLocked = 0;
    g_ui.scale = 100;
    UI_ResetSelection();
    OSU_SendMessage(GetDlgItem(main, IDC_PREVIEW_ON_INSERT), RBM_SETCHECK, 1, 0);
    OSU_SendMessage(GetDlgItem(main, IDC_SCALE_SPIN), SPM_SETVALUE, 100, 0);
    OSU_SendMessage(GetDlgItem(main, IDC_LOCK_CHECK), CKM_SETCHECK, 0, 0);
    EnableWindow(GetDlgItem(main, IDC_UNITS_COMBO), TRUE);
    OSU_SendMessage(GetDlgItem(main, IDC_FRAME_TOOL), RBM_SETCHECK, 1, 0);
    g_ui.mouseTool = UI_TOOL_FRAME;
    g_ui.displayResolution = g_ui.defaultDisplayResolution;
    g_ui.orientation = 0;
    g_ui.imageModified = 0;
    g_ui.filePath[0] = '\0';
    InvalidateRect(GetDlgItem(main, IDC_PREVIEW), nullptr, FALSE);
    return answer;
}

INT_PTR CALLBACK UI_SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        settings_init(dialog);
        return TRUE;
    case WM_DESTROY:
        g_settingsFaces.free();
        return FALSE;
    case WM_PAINT:
        paint_pattern(dialog);
        return TRUE;
    case WM_QUERYNEWPALETTE:
        UI_OnQueryNewPalette(dialog, g_ui.palette);
        return TRUE;
    case WM_PALETTECHANGED:
        UI_OnPaletteChanged(dialog, reinterpret_cast<HWND>(wParam), g_ui.palette);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SETTINGS_TYPES:
            if (HIWORD(wParam) == CBN_SELCHANGE)
                type_changed(dialog);
            break;
        case IDC_SETTINGS_PRESETS:
            if (HIWORD(wParam) == CBN_SELCHANGE)
                preset_changed(dialog);
            break;
        case IDC_SETTINGS_ADD:
            add_preset(dialog);
            InvalidateRect(dialog, nullptr, TRUE);
            break;
        case IDC_SETTINGS_DELETE:
            delete_preset(dialog);
            break;
        case IDC_SETTINGS_HELP:
            UI_ShowHelp(dialog, HELP_CONTEXT, 11);
            break;
        case IDOK:
            settings_ok(dialog);
            return TRUE;
        case IDCANCEL:
            settings_cancel(dialog);
            return TRUE;
        default:
            break;
        }
        enable_add_delete(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK UI_PresetNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        char caption[512];
        if (UI_GetText(79, caption) == 0)
            SetWindowTextA(dialog, caption);
        set_text(dialog, 302, 80);
        set_text(dialog, 303, 81);
        g_nameFaces.load();
        dress(dialog, g_nameFaces, IDC_NAME_OK, 82);
        dress(dialog, g_nameFaces, IDC_NAME_CANCEL, 83);
        dress(dialog, g_nameFaces, IDC_NAME_HELP, 0);
        SendDlgItemMessageA(dialog, IDC_NAME_EDIT, EM_LIMITTEXT, 99, 0);
        if (HWND list = item(dialog, IDC_NAME_RESOLUTIONS)) {
            for (WORD r : kResolutions) {
                char text[8];
                std::snprintf(text, sizeof text, "%u", r);
                SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            }
            char current[8];
            std::snprintf(current, sizeof current, "%u", g_ui.previewResolution);
            SetWindowTextA(list, current);
        }
        return TRUE;
    }
    case WM_PAINT:
        paint_pattern(dialog);
        return TRUE;
    case WM_DESTROY:
        g_nameFaces.free();
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_NAME_OK: {
            char typed[100] = "", name[100] = "";
            GetDlgItemTextA(dialog, IDC_NAME_EDIT, typed, sizeof typed);
            myDeleteWhilteSpace(name, typed, OSU_TRIM_BOTH);
            SetDlgItemTextA(dialog, IDC_NAME_EDIT, name);
            if (!name[0]) {
                message_box(521, 257, MB_OK | MB_ICONEXCLAMATION, dialog);
                SetFocus(item(dialog, IDC_NAME_EDIT));
                return TRUE;
            }
            for (const CFG_OUTPUT_DEVICE_ENTRY& e : g_ui.outputDevices) {
                if (UI_PresetInUse(e) && std::strncmp(e.name, name, 31) == 0) {
                    message_box(648, 257, MB_OK | MB_ICONEXCLAMATION, dialog);
                    SendDlgItemMessageA(dialog, IDC_NAME_EDIT, EM_SETSEL, 0, -1);
                    SetFocus(item(dialog, IDC_NAME_EDIT));
                    return TRUE;
                }
            }
            char resolution[16] = "";
            GetDlgItemTextA(dialog, IDC_NAME_RESOLUTIONS, resolution, sizeof resolution);
            DWORD value = 0;
            if (!UI_PresetResolutionValid(resolution, &value)) {
                char format[100], text[160], caption[100];
                UI_GetText(257, caption);
                if (UI_GetText(522, format) == 0) {
                    wsprintfA(text, format, 25u, 1200u);
                    MessageBoxA(dialog, text, caption, MB_OK | MB_ICONEXCLAMATION);
                }
                SetFocus(item(dialog, IDC_NAME_RESOLUTIONS));
                return TRUE;
            }
            g_ui.presetEntry = CFG_OUTPUT_DEVICE_ENTRY{};
            UI_CopyName(g_ui.presetEntry.name, sizeof g_ui.presetEntry.name, name, sizeof name);
            std::snprintf(g_ui.presetEntry.value, sizeof g_ui.presetEntry.value, "%u", static_cast<unsigned>(value));
            UI_PRESET_AREA area;
            UI_FillPresetArea(&area);
            std::memcpy(g_ui.presetEntry.reserved, &area, sizeof area);
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
        case IDC_NAME_CANCEL:
            g_ui.presetEntry.name[0] = '\0';
            g_ui.presetEntry.value[0] = '\0';
            EndDialog(dialog, 0);
            return TRUE;
        case IDC_NAME_HELP:
            UI_ShowHelp(dialog, HELP_CONTEXT, 11);
            return TRUE;
        default:
            return TRUE;
        }
    default:
        return FALSE;
    }
}
