// Every request of the interface to the operation manager, the session, the
// life of the source and of the persistent scanner, and the capabilities.
// A request that fails is shown with UI_OnError unless said otherwise.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "osu.h"
#include "ssd_protocol.h"
#include "ui_private.h"

namespace {

constexpr DWORD kDialogNamesSize = 256;
constexpr DWORD kCapsGreyForRgb = 0x1000; // the source scans RGB as grey

// The session handle goes over by address, not by value. UI_OpenSession stores no handle of its
// own, so it relies on the call to fill g_ui.session through this pointer. Showing an error is
// left to the caller.
OSU_ERROR_WORD request(void* block) { return UI_OpmRequest(&g_ui.session, block); }

HWND item(int id) { return g_ui.mainWindow ? GetDlgItem(g_ui.mainWindow, id) : nullptr; }

// Buttons 1006 and 1008 for sources without sheet insertion, the two radio
// buttons for the others.
void show_insertion_radios(bool radios)
{
    if (!g_ui.mainWindow)
        return;
    ShowWindow(item(IDC_PREVIEW_BTN), radios ? SW_HIDE : SW_SHOW);
    ShowWindow(item(IDC_SCAN_BTN), radios ? SW_HIDE : SW_SHOW);
    ShowWindow(item(IDC_PREVIEW_ON_INSERT), radios ? SW_SHOW : SW_HIDE);
    ShowWindow(item(IDC_SCAN_ON_INSERT), radios ? SW_SHOW : SW_HIDE);
}

DWORD color_matching_flag() { return g_prefs.colorMatching == 1 ? 1 : 0; }

bool row_valid(LONG row) { return row >= 0 && row < CFG_MAX_DEVICES; }

// The device id of a row; a row whose id is 0 is opened as device 1.
DWORD source_device_id(WORD row)
{
    // The row is unsigned, so this one comparison covers the whole range before g_ui.devices is
    // indexed. With CFG_MAX_DEVICES or more the answer is 1, the same as for a row without an id.
    if (row >= CFG_MAX_DEVICES)
        return 1;
    const DWORD id = g_ui.devices[row].deviceId;
    return id ? id : 1;
}

// The block is built afresh on each call, so one OPM_DEVICE_INFO can serve several queries in a
// row, as in UI_ReadCapabilities. Nothing from the previous answer is carried into the next
// request.
OSU_ERROR_WORD device_info(BYTE pixelType, WORD resolution, OPM_DEVICE_INFO* out)
{
    *out = UI_Block<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, g_ui.device);
    out->pixelType = pixelType;
    out->resolution = resolution;
    out->limitRgb = g_prefs.rgbVariant;
    return request(out);
}

OSU_ERROR_WORD image_info(DWORD image, OPM_IMAGE_INFO* out)
{
    *out = UI_Block<OPM_IMAGE_INFO>(OPM_GET_IMAGE_INFO, g_ui.device);
    out->head.image = image;
    return request(out);
}

// Pass report as false when an error has already been shown, as UI_ScanImage does, so the user
// does not get a second message. The image handle is cleared only once the request succeeds;
// without a device or after a failure g_ui.image keeps its value.
BOOL release_image(bool report)
{
    if (g_ui.device == 0) {
        if (report)
            UI_OnError(0);
        return FALSE;
    }
    auto b = UI_Block<OPM_BLOCK>(OPM_END_SCAN, g_ui.device);
    b.image = g_ui.image;
    if (OSU_ERROR_WORD e = request(&b)) {
        if (report)
            UI_OnError(e);
        return FALSE;
    }
    g_ui.image = 0;
    UI_UpdateControls();
    return TRUE;
}

// Right and bottom lie one past the area: x 10 with width 20 gives right 30. as_xywh undoes
// exactly this, so geometry can go out as RECTs and come back without growing or shrinking by a
// pixel.
RECT as_rect(const UI_XYWH& v) { return RECT{v.x, v.y, v.x + v.width, v.y + v.height}; }

UI_XYWH as_xywh(const RECT& r) { return UI_XYWH{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// An area whose width or height is 0 starts at 0 on that axis.
UI_XYWH anchored(UI_XYWH v)
{
    if (v.width == 0)
        v.x = 0;
    if (v.height == 0)
        v.y = 0;
    return v;
}

} // namespace

OSU_ERROR_WORD UI_OpmRequest(OPM_HSESSION* session, void* block) { return opm_Entry(session, block); }

// Errors are returned and not shown. A given answer is set to 0 on failure, so a caller may ignore
// the return value and still read a defined number, as UI_OpenSource does for the device kind.
OSU_ERROR_WORD UI_DriverCommand(OPM_HDEVICE device, DWORD subCode, DWORD* answer, WORD tag, HWND parent)
{
    auto b = UI_Block<OPM_COMMAND_BLOCK>(OPM_DRIVER_COMMAND, device, tag);
    b.subCode = subCode;
    b.parent = parent;
    const OSU_ERROR_WORD e = request(&b);
    if (answer)
        *answer = e == 0 ? b.answer : 0;
    return e;
}

// ---- session and persistent scanner ----

BOOL UI_OpenSession()
{
    if (g_ui.session != 0)
        return TRUE;
    auto b = UI_Block<OPM_OPEN_SESSION_BLOCK>(OPM_OPEN_SESSION, 0);
    b.mode = OPM_SESSION_PRIMARY;
    b.progress = UI_YieldCallback;
    // Window handles have only 32 significant bits, also in a 64-bit process, so the cast to DWORD
    // loses nothing. The main window has to exist before the session is opened, or the callback
    // gets 0 as its context.
    b.progressContext = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_ui.mainWindow));
    if (OSU_ERROR_WORD e = request(&b)) {
        UI_OnError(e);
        return FALSE;
    }
    // The result is dropped on purpose of the flow: a session without the persistent scanner still
    // counts as open, and UI_OpenSource tries the scanner again when its row is chosen.
    UI_OpenPersistentDevice();
    return TRUE;
}

// A return of 0 does not prove that a scanner is open. It also comes back when no valid row is
// configured, so a caller that needs the handle must test g_ui.persistentDevice as well. Errors
// are returned without being shown.
OSU_ERROR_WORD UI_OpenPersistentDevice()
{
    if (g_ui.persistentDevice != 0)
        return 0;
    // The row starts from the value already held and is taken over only when the read succeeds, so
    // a missing configuration entry leaves the last known row in force.
    LONG row = g_ui.parallelScannerRow;
    if (OSU_ReadCfgData(CFG_PARALLEL_SCANNER, &row, sizeof row, nullptr) == 0)
        g_ui.parallelScannerRow = row;
    if (g_ui.parallelScannerRow == -1 || !row_valid(g_ui.parallelScannerRow))
        return 0;
    auto b = UI_Block<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE, 0, 0);
    b.sourceKind = OPM_SOURCE_SCANNER;
    b.deviceId = g_ui.devices[g_ui.parallelScannerRow].deviceId;
    b.colorMatching = color_matching_flag();
    if (OSU_ERROR_WORD e = opm_Entry(&g_ui.session, &b)) {
        g_ui.persistentDevice = 0;
        return e;
    }
    g_ui.persistentDevice = b.device;
    return 0;
}

// Having nothing open counts as success. If the request fails, the handle and pollState stay as
// they were, so the close can be tried again.
BOOL UI_ClosePersistentDevice()
{
    if (g_ui.persistentDevice == 0)
        return TRUE;
    auto b = UI_Block<OPM_DEVICE_REQUEST>(OPM_CLOSE_DEVICE, 0, 0);
    b.sourceKind = OPM_SOURCE_SCANNER;
    b.deviceId = 1;
    b.device = g_ui.persistentDevice;
    if (OSU_ERROR_WORD e = opm_Entry(&g_ui.session, &b)) {
        UI_OnError(e);
        return FALSE;
    }
    if (g_ui.device == g_ui.persistentDevice)
        g_ui.device = 0; // the source shared the handle that is gone now
    g_ui.persistentDevice = 0;
    g_ui.pollState = 0;
    return TRUE;
}

// ---- the source ----

BOOL UI_OpenSource()
{
    g_ui.pollState = g_ui.persistentDevice != 0 ? 1 : 0;
    show_insertion_radios(true);

    auto b = UI_Block<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE, 0);
    b.sourceKind = g_ui.sourceKind;
    if (g_ui.sourceKind == UI_SOURCE_FILE) {
        std::memcpy(b.path, g_ui.filePath, sizeof b.path - 1);
        b.path[sizeof b.path - 1] = '\0';
    }
    b.colorMatching = color_matching_flag();
    b.deviceId = source_device_id(g_ui.deviceIndex);

    OSU_ERROR_WORD e = 0;
    OPM_HDEVICE handle = 0;
    // When the chosen scanner is the persistent one, its handle is shared and no second open is
    // sent. With parallelScannerRow 2 and deviceIndex 2, g_ui.device becomes equal to
    // g_ui.persistentDevice, and the close functions test for that equality.
    if (g_ui.sourceKind == UI_SOURCE_SCANNER && g_ui.parallelScannerRow == g_ui.deviceIndex &&
        row_valid(g_ui.parallelScannerRow)) {
        if (g_ui.persistentDevice == 0) {
            e = UI_OpenPersistentDevice();
            // UI_OpenPersistentDevice rereads the configured row and may return 0 without opening
            // anything. That case is turned into an error here, otherwise the source would carry
            // on with handle 0.
            if (e == 0 && g_ui.persistentDevice == 0)
                e = OSU_ErrorEncode(0, OSU_ERR_BAD_DEVICE_HANDLE, 0);
            if (e == 0)
                g_ui.pollState = 1;
        }
        handle = g_ui.persistentDevice;
    } else {
        e = request(&b);
        handle = b.device;
    }
    if (e) {
        UI_OnError(e);
        g_ui.device = 0;
        g_ui.sourceKind = UI_SOURCE_NONE;
        UI_SetTitle(UI_SOURCE_NONE);
        return FALSE;
    }
    g_ui.device = handle;

    char* names = static_cast<char*>(std::calloc(kDialogNamesSize, 1));
    if (!names) {
        UI_OnError(OSU_ErrorEncode(OSU_FID_ALLOCATE_MEM, OSU_ERR_NO_MEMORY, 0));
        return FALSE;
    }
    auto d = UI_Block<OPM_DIALOG_BLOCK>(OPM_GET_DIALOG_NAMES, g_ui.device);
    d.text = names;
    d.bufferSize = kDialogNamesSize;
    if (OSU_ERROR_WORD de = request(&d)) {
        std::free(names);
        UI_OnError(de);
        return FALSE;
    }
    // the list is walked up to its double NUL: make sure it has one
    names[kDialogNamesSize - 2] = names[kDialogNamesSize - 1] = '\0';
    // The old list is freed only after the new one has been filled, so a failed request leaves the
    // previous names usable. From here g_ui owns the buffer, and UI_CloseSourceHandle frees it.
    std::free(g_ui.dialogNames);
    g_ui.dialogNames = names;

    auto cb = UI_Block<OPM_DISPLAY_REQUEST>(OPM_SET_DISPLAY_CALLBACK, g_ui.device);
    cb.callback = UI_DrawScanData;
    HDC dc = GetDC(GetActiveWindow());
    // Bits per pixel times planes gives the real depth: 8 times 1 selects the 8-bit form, 16 times
    // 1 the 24-bit form. Without a DC the depth counts as 24.
    const int bits = dc ? GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) : 24;
    if (dc)
        ReleaseDC(GetActiveWindow(), dc);
    cb.form = bits > 8 ? IMM_DIB_24BIT : IMM_DIB_8BIT;
    if (OSU_ERROR_WORD ce = request(&cb)) {
        UI_OnError(ce);
        return FALSE;
    }

    DWORD kind = 0;
    // If the command fails, kind is 0 and matches neither special kind, so the source opens with
    // the radio buttons and the pollState chosen above. Kinds 101 and 102 switch polling off and
    // show the two push buttons instead.
    UI_DriverCommand(g_ui.device, SSD_CMD_GET_DEVICE_KIND, &kind);
    g_ui.deviceKind = static_cast<WORD>(kind);
    if (g_ui.deviceKind == UI_KIND_101 || g_ui.deviceKind == UI_KIND_102) {
        g_ui.pollState = 0;
        show_insertion_radios(false);
    }
    return TRUE;
}

// A handle shared with the persistent scanner is only dropped from g_ui.device and not closed, so
// the scanner stays open for the next UI_OpenSource. While resettingSource is set the device is
// left alone and only the selection is reset. After a failed close the handle and the dialog names
// are kept.
BOOL UI_CloseSourceHandle()
{
    if (g_ui.resettingSource) {
        UI_ResetSelection();
        return TRUE;
    }
    if (g_ui.device != 0 && g_ui.device != g_ui.persistentDevice) {
        auto b = UI_Block<OPM_DEVICE_REQUEST>(OPM_CLOSE_DEVICE, 0);
        b.sourceKind = g_ui.sourceKind;
        b.deviceId = 1;
        if (g_ui.sourceKind == UI_SOURCE_FILE) {
            std::memcpy(b.path, g_ui.filePath, sizeof b.path - 1);
            b.path[sizeof b.path - 1] = '\0';
        }
        b.device = g_ui.device;
        if (OSU_ERROR_WORD e = request(&b)) {
            UI_OnError(e);
            return FALSE;
        }
    }
    g_ui.device = 0;
    std::free(g_ui.dialogNames);
    g_ui.dialogNames = nullptr;
    g_ui.previewResolution = g_ui.scanResolution = g_ui.outputResolution;
    return TRUE;
}

BOOL UI_CloseSource()
{
    if (g_ui.resettingSource) {
        UI_ResetSelection();
        return TRUE;
    }
    const BOOL closed = UI_CloseSourceHandle();
    // The capability fields are cleared only after a successful close. If the close failed, the
    // source is still open and these fields still describe it.
    if (closed) {
        g_ui.deviceFlags = 0;
        g_ui.deviceModeBits = 0;
        g_ui.portPaperFlags = 0;
        g_ui.fixedPaperSize = 0;
        g_ui.paperWidth = g_ui.paperHeight = 0;
        g_ui.deviceKind = 0;
        UI_ResetSelection();
    }
    return closed;
}

BOOL UI_CloseSourceAndReset()
{
    if (g_ui.resettingSource) {
        UI_ResetSelection();
        return TRUE;
    }
    const BOOL closed = UI_CloseSource();
    if (closed) {
        g_ui.device = 0;
        g_ui.sourceKind = UI_SOURCE_NONE;
        UI_SetTitle(UI_SOURCE_NONE);
    }
    // Polling stops and the radio buttons return even when the close failed; only the source kind
    // and the title depend on success.
    g_ui.pollState = 0;
    show_insertion_radios(true);
    return closed;
}

// ---- capabilities ----

BYTE UI_ChooseImageType(BYTE current, BYTE fileSource, const DWORD* types, WORD count)
{
    if (fileSource) {
        for (WORD i = 0; i < count && i < UI_MAX_TYPES; ++i)
            return static_cast<BYTE>(types[i]);
        return current;
    }
    BYTE largest = 0;
    for (int i = 0; i < UI_MAX_TYPES; ++i) {
        if (types[i] == current)
            return current;
        if (types[i] != UI_TYPE_TEXT && types[i] > largest && types[i] <= 0xFF)
            largest = static_cast<BYTE>(types[i]);
    }
    return largest;
}

// Replaces the type picked by UI_ChooseImageType with the saved preference. It reads
// g_ui.typeCount and g_ui.imageTypes, so both must be filled first. A preference the device does
// not offer is replaced by the last listed type and written back to g_prefs, so the saved choice
// itself changes.
void UI_ApplyTypePreference(DWORD caps)
{
    g_ui.outputResolution = g_prefs.resolution;
    g_ui.imageType = g_prefs.imageType;
    const int count = std::min<int>(g_ui.typeCount, UI_MAX_TYPES);
    bool offered = false;
    for (int i = count - 1; i >= 0; --i)
        if (g_ui.imageTypes[i] == g_ui.imageType)
            offered = true;
    if (!offered && count > 0) {
        const BYTE last = static_cast<BYTE>(g_ui.imageTypes[count - 1]);
        g_prefs.imageType = g_ui.imageType = last;
    }
    if (g_prefs.imageType == UI_TYPE_RGB && (caps & kCapsGreyForRgb))
        g_prefs.imageType = g_ui.imageType = UI_TYPE_GREY;
}

// Asks the device three times, each query depending on the one before: with any pixel type for the
// list of types, with the chosen type for its resolutions, and at the preview resolution for the
// page size. Swapping them would store limits that belong to another type or resolution.
BOOL UI_ReadCapabilities()
{
    g_ui.deviceFlags = 0;
    g_ui.deviceModeBits = 0;
    g_ui.portPaperFlags = 0;
    g_ui.fixedPaperSize = 0;
    g_ui.paperWidth = g_ui.paperHeight = 0;

    OPM_DEVICE_INFO info;
    if (OSU_ERROR_WORD e = device_info(IMM_PIXEL_ANY, 0, &info)) {
        UI_OnError(e);
        // The image must be released before the source is closed, because release_image refuses to
        // work once g_ui.device is 0. Only a failure of this first query closes the source; the
        // two later ones just return FALSE.
        release_image(true);
        UI_CloseSourceAndReset();
        return FALSE;
    }
    const bool file = g_ui.sourceKind == UI_SOURCE_FILE;
    // a driver may answer more types than the list holds
    const WORD count = std::min<WORD>(info.typeCount, UI_MAX_TYPES);
    g_ui.typeCount = 0;
    std::memset(g_ui.imageTypes, 0, sizeof g_ui.imageTypes);
    g_ui.imageType = UI_ChooseImageType(g_ui.imageType, file, info.types, count);
    g_ui.typeCount = count;
    std::memcpy(g_ui.imageTypes, info.types, sizeof g_ui.imageTypes);
    if (!file)
        UI_ApplyTypePreference(info.caps);

    if (OSU_ERROR_WORD e = device_info(g_ui.imageType, 0, &info)) {
        UI_OnError(e);
        return FALSE;
    }
    if (file)
        g_ui.scanResolution = g_ui.previewResolution = info.opticalResolution;
    if (info.lowResolution > g_ui.previewResolution)
        g_ui.scanResolution = info.lowResolution;
    if (info.highResolution < g_ui.previewResolution)
        g_ui.scanResolution = info.highResolution;

    if (OSU_ERROR_WORD e = device_info(g_ui.imageType, g_ui.previewResolution, &info)) {
        UI_OnError(e);
        return FALSE;
    }
    g_ui.pageRect.right = static_cast<LONG>(info.maxWidth);
    g_ui.pageRect.bottom = static_cast<LONG>(info.maxHeight);
    g_ui.minResolution = info.lowResolution;
    g_ui.maxResolution = info.highResolution;
    g_ui.deviceFlags = info.caps;
    g_ui.deviceModeBits = info.orientationBits;
    g_ui.portPaperFlags = info.portPaperBits;
    g_ui.fixedPaperSize = info.flag800;
    g_ui.paperWidth = info.extent1;
    g_ui.paperHeight = info.extent2;
    // A locked frame keeps its present size. paperWidth and paperHeight above are updated either
    // way, so they can differ from the frame afterwards.
    if (g_ui.fixedPaperSize && g_ui.frameLocked == 0) {
        g_ui.paperFrameWidth = info.extent1;
        g_ui.paperFrameHeight = info.extent2;
    }
    std::memcpy(g_ui.paperSizeName, info.paperName, sizeof g_ui.paperSizeName);
    g_ui.paperSizeName[sizeof g_ui.paperSizeName - 1] = '\0';
    return TRUE;
}

// Refreshes only the page size and the resolution limits for the current type and preview
// resolution. The flags and paper fields from UI_ReadCapabilities stay untouched, as do the left
// and top of pageRect.
BOOL UI_ReadPageSize()
{
    OPM_DEVICE_INFO info;
    if (OSU_ERROR_WORD e = device_info(g_ui.imageType, g_ui.previewResolution, &info)) {
        UI_OnError(e);
        return FALSE;
    }
    g_ui.pageRect.right = static_cast<LONG>(info.maxWidth);
    g_ui.pageRect.bottom = static_cast<LONG>(info.maxHeight);
    g_ui.minResolution = info.lowResolution;
    g_ui.maxResolution = info.highResolution;
    return TRUE;
}

// Both outputs become 0 on failure and the error is not shown. UI_SetScanArea ignores the return
// value, and with limits of 0 an area of positive size is moved to the origin.
OSU_ERROR_WORD UI_DeviceSizeAt(WORD resolution, DWORD* width, DWORD* height)
{
    OPM_DEVICE_INFO info;
    const OSU_ERROR_WORD e = device_info(g_ui.imageType, resolution, &info);
    *width = e ? 0 : info.maxWidth;
    *height = e ? 0 : info.maxHeight;
    return e;
}

OSU_ERROR_WORD UI_DeviceMinSizeAt(WORD resolution, DWORD* width, DWORD* height)
{
    OPM_DEVICE_INFO info;
    const OSU_ERROR_WORD e = device_info(g_ui.imageType, resolution, &info);
    *width = e ? 0 : info.minWidth;
    *height = e ? 0 : info.minHeight;
    return e;
}

// ---- scanning ----

BOOL UI_SetScanArea()
{
    UI_XYWH area{};
    if (!UI_ComputeScanArea(&area))
        return FALSE;
    auto b = UI_Block<OPM_SCAN_AREA>(OPM_SET_AREA, g_ui.device);
    LONG x = area.x, y = area.y;
    // The size sent to the device comes from previewRect, read after UI_ComputeScanArea has run,
    // while the position comes from the computed area. zoomRect later keeps the computed width and
    // height and takes over only the corrected position.
    const LONG w = g_ui.previewRect.width, h = g_ui.previewRect.height;
    DWORD maxW = 0, maxH = 0;
    UI_DeviceSizeAt(g_ui.displayResolution, &maxW, &maxH);
    // an area that runs past the device is pulled back inside it
    if (static_cast<LONGLONG>(y) + h > static_cast<LONGLONG>(maxH))
        y = std::max<LONG>(0, static_cast<LONG>(maxH) - h - 1);
    // The sum is formed in 64 bits so it cannot wrap. With maxW 1000, x 900 and w 200 the end is
    // 1100, so x becomes 1000 - 200 - 1 = 799 and the area ends at 999. An area wider than the
    // device starts at 0.
    if (static_cast<LONGLONG>(x) + w > static_cast<LONGLONG>(maxW))
        x = std::max<LONG>(0, static_cast<LONG>(maxW) - w - 1);
    b.x = static_cast<DWORD>(x);
    b.y = static_cast<DWORD>(y);
    b.width = static_cast<DWORD>(w);
    b.height = static_cast<DWORD>(h);
    b.resolution = g_ui.displayResolution;
    b.pixelType = g_ui.imageType;
    b.option[0] = 0;
    b.option[1] = g_prefs.rgbVariant;
    b.option[2] = 0;
    if (OSU_ERROR_WORD e = request(&b)) {
        UI_OnError(e);
        return FALSE;
    }
    area.x = x;
    area.y = y;
    g_ui.zoomRect = area;
    return TRUE;
}

// A failed scan releases the image without a second message. If UI_IsDeviceError accepts the
// error, the source stays open; for other errors it is closed, including the persistent scanner
// when the source shares its handle.
BOOL UI_ScanImage()
{
    if (g_ui.device == 0) {
        UI_OnError(0);
        return FALSE;
    }
    auto b = UI_Block<OPM_BLOCK>(OPM_SCAN_IMAGE, g_ui.device);
    b.image = g_ui.image;
    if (OSU_ERROR_WORD e = request(&b)) {
        UI_OnError(e);
        release_image(false);
        if (!UI_IsDeviceError(e)) {
            if (g_ui.persistentDevice != 0 && g_ui.device == g_ui.persistentDevice) {
                g_ui.pollState = 0;
                // For a shared handle this call only lets go of g_ui.device; the request that
                // closes the scanner comes from UI_ClosePersistentDevice on the next line.
                UI_CloseSourceAndReset();
                UI_ClosePersistentDevice();
            } else {
                UI_CloseSourceAndReset();
            }
        }
        return FALSE;
    }
    // The handle is stored before the image is queried, so it can still be released if the query
    // fails. The answer in info is not used further; the query only confirms that the image can be
    // read.
    g_ui.image = b.image;
    OPM_IMAGE_INFO info;
    if (OSU_ERROR_WORD e = image_info(g_ui.image, &info)) {
        UI_OnError(e);
        return FALSE;
    }
    return TRUE;
}

BOOL UI_ReleaseImage() { return release_image(true); }

// Reprocessing may answer with another handle, so g_ui.image is taken from the block again. On
// failure the image is released first and the source closed second, since the release needs the
// device. The preview is repainted without erasing its background in both cases.
BOOL UI_RefreshImage()
{
    if (g_ui.device == 0 || g_ui.image == 0)
        return FALSE;
    auto b = UI_Block<OPM_BLOCK>(OPM_REPROCESS_IMAGE, g_ui.device);
    b.image = g_ui.image;
    HWND preview = item(IDC_PREVIEW);
    if (OSU_ERROR_WORD e = request(&b)) {
        UI_OnError(e);
        UI_ReleaseImage();
        UI_CloseSourceAndReset();
        if (preview)
            InvalidateRect(preview, nullptr, FALSE);
        return FALSE;
    }
    g_ui.image = b.image;
    OPM_IMAGE_INFO info;
    if (OSU_ERROR_WORD e = image_info(g_ui.image, &info)) {
        UI_OnError(e);
        return FALSE;
    }
    if (preview)
        InvalidateRect(preview, nullptr, FALSE);
    return TRUE;
}

// ---- edits that keep the geometry in step ----

namespace {

// The nine handle rectangles fill slots 3 to 11, which puts the probe at 12 and the count at 13.
// New entries must keep those nine slots together, because loops here and in UI_TakeGeometryBack
// index from GEO_HANDLES.
enum { GEO_PREVIEW, GEO_FRAME, GEO_WINDOW, GEO_HANDLES, GEO_PROBE = GEO_HANDLES + 9, GEO_COUNT };

// Sends the window geometry along with the edit so that both are transformed together, then takes
// the changed rectangles back. The request works on local copies, so a failure leaves *image and
// g_ui as they were. With lists false only the image is edited.
OSU_ERROR_WORD geometry_edit(DWORD* image, DWORD mode, bool turn, bool lists)
{
    RECT first[GEO_COUNT];
    first[GEO_PREVIEW] = as_rect(g_ui.previewRect);
    first[GEO_FRAME] = as_rect(g_ui.frame);
    first[GEO_WINDOW] = g_ui.previewWindowRect;
    for (int i = 0; i < 9; ++i)
        first[GEO_HANDLES + i] = g_ui.handleRects[i];
    // An undo does not tell the caller whether it took back a turn. This 10 by 20 rectangle
    // travels with the others, and its shape on return gives the answer.
    first[GEO_PROBE] = as_rect(UI_XYWH{0, 0, 10, 20});
    RECT second = as_rect(g_ui.zoomRect);

    OPM_EDIT_REQUEST b{};
    b.edit.head.code = OPM_EDIT_IMAGE;
    b.edit.head.tag = 1;
    b.edit.head.image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(*image));
    b.device = g_ui.device;
    b.mode = mode;
    if (turn) {
        b.edit.kind = IMM_EDIT_ORIENT;
        b.edit.u.orient.subKind = IMM_ORIENT_SUBKIND;
        b.edit.u.orient.code = g_ui.rotation;
    }
    if (lists) {
        b.list1 = first;
        b.count1 = GEO_COUNT;
        b.width1 = static_cast<DWORD>(g_ui.previewRect.width);
        b.height1 = static_cast<DWORD>(g_ui.previewRect.height);
        b.list2 = &second;
        b.count2 = 1;
        b.width2 = g_ui.outputWidth;
        b.height2 = g_ui.outputHeight;
    }
    if (OSU_ERROR_WORD e = request(&b)) {
        UI_OnError(e);
        return e;
    }
    *image = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(b.edit.head.image));
    if (lists)
        UI_TakeGeometryBack(first, second, b.width2, b.height2);
    return 0;
}

void swap_edit_texts()
{
    if (!g_ui.mainWindow)
        return;
    // Each buffer holds six characters and the terminator; longer text is cut. Both fields are
    // read before either is written, otherwise one value would overwrite the other.
    char width[7] = "", height[7] = "";
    GetDlgItemTextA(g_ui.mainWindow, IDC_WIDTH_EDIT, width, sizeof width);
    GetDlgItemTextA(g_ui.mainWindow, IDC_HEIGHT_EDIT, height, sizeof height);
    SetDlgItemTextA(g_ui.mainWindow, IDC_WIDTH_EDIT, height);
    SetDlgItemTextA(g_ui.mainWindow, IDC_HEIGHT_EDIT, width);
}

} // namespace

void UI_TakeGeometryBack(const RECT (&first)[UI_GEOMETRY_RECTS], const RECT& second, DWORD width2, DWORD height2)
{
    g_ui.previewRect = anchored(as_xywh(first[GEO_PREVIEW]));
    g_ui.frame = anchored(as_xywh(first[GEO_FRAME]));
    g_ui.previewWindowRect = first[GEO_WINDOW];
    for (int i = 0; i < 9; ++i)
        g_ui.handleRects[i] = first[GEO_HANDLES + i];
    g_ui.zoomRect = as_xywh(second);
    g_ui.outputWidth = width2;
    g_ui.outputHeight = height2;
    const UI_XYWH probe = as_xywh(first[GEO_PROBE]);
    // The probe went out 10 wide and 20 high, so 20 by 10 means a quarter turn either way. After a
    // half turn or an edit without turning it is still 10 by 20 and nothing is swapped. The values
    // swapped here are not in the rectangle lists.
    if (probe.width == 20 && probe.height == 10) { // turned by a quarter
        std::swap(g_ui.paperFrameWidth, g_ui.paperFrameHeight);
        std::swap(g_ui.savedWidth, g_ui.savedHeight);
        swap_edit_texts();
    }
}

// Ties the private slot list to the array size in the public signature: a slot added to the enum
// does not compile until UI_GEOMETRY_RECTS is raised too.
static_assert(GEO_COUNT == UI_GEOMETRY_RECTS);

OSU_ERROR_WORD UI_UndoLast(DWORD* image) { return geometry_edit(image, OPM_EDIT_UNDO, false, true); }

OSU_ERROR_WORD UI_UndoAll(DWORD* image) { return geometry_edit(image, OPM_EDIT_UNDO_ALL, false, true); }

// With orientation 0 nothing is sent and *image stays valid as it is. Pass withGeometry as 0 to
// turn an image without moving the frame, handles and edit fields of the window.
OSU_ERROR_WORD UI_RotateImage(DWORD* image, BYTE withGeometry)
{
    if (g_ui.orientation == 0)
        return 0;
    return geometry_edit(image, OPM_EDIT_APPLY, true, withGeometry != 0);
}

// Takes four pixels off each side, but only on an axis whose extent is more than 8. Left 0 and
// right 100 become 4 and 96, and as both ends count, the width is 93; 0 to 8 stays and gives 9. On
// failure *out is not written.
OSU_ERROR_WORD UI_CopyImageScaledFrom(const RECT* rect, DWORD source, DWORD* out)
{
    RECT r = *rect;
    if (r.right - r.left > 8) {
        r.left += 4;
        r.right -= 4;
    }
    if (r.bottom - r.top > 8) {
        r.top += 4;
        r.bottom -= 4;
    }
    auto b = UI_Block<OPM_COPY_REQUEST>(OPM_COPY_IMAGE, g_ui.device);
    b.head.image = source;
    b.width = static_cast<WORD>(r.right - r.left + 1);
    b.height = static_cast<WORD>(r.bottom - r.top + 1);
    b.pixelType = IMM_PIXEL_ANY;
    const OSU_ERROR_WORD e = request(&b);
    if (e)
        UI_OnError(e);
    else
        *out = b.head.image;
    return e;
}

OSU_ERROR_WORD UI_CopyImageScaled(const RECT* rect, DWORD* out) { return UI_CopyImageScaledFrom(rect, g_ui.image, out); }

// ---- small requests ----

BYTE UI_NextSheetReady()
{
    auto b = UI_Block<OPM_FEEDER_BLOCK>(OPM_GET_FEEDER_STATUS, g_ui.device, 0);
    if (OSU_ERROR_WORD e = request(&b)) {
        UI_OnError(e);
        return 0;
    }
    return b.value[2];
}

// Without a device this returns 0 as if it had worked and sends nothing; the brightness, gamma and
// paper size calls below do the same.
OSU_ERROR_WORD UI_SetDeviceFlag(BYTE on)
{
    if (g_ui.device == 0)
        return 0;
    auto b = UI_Block<OPM_COLOR_MATCHING_BLOCK>(OPM_SET_COLOR_MATCHING, g_ui.device);
    b.flag = on ? 1 : 0;
    const OSU_ERROR_WORD e = request(&b);
    if (e)
        UI_OnError(e);
    return e;
}

IMM_ADJUST UI_BrightContrastAdjust(SHORT brightness, SHORT contrast)
{
    IMM_ADJUST a{};
    // True when both values are set or both are 0. (10, -5) and (0, 0) therefore use the combined
    // type, the latter sending an explicit 0 for each. (10, 0) sends brightness alone, and (0, 5)
    // sends contrast alone with the 5 in value[0].
    if ((brightness != 0) == (contrast != 0)) {
        a.type = IMM_ADJ_BRIGHTNESS_CONTRAST;
        a.value[0] = brightness;
        a.value[1] = contrast;
    } else if (brightness != 0) {
        a.type = IMM_ADJ_BRIGHTNESS;
        a.value[0] = brightness;
    } else {
        a.type = IMM_ADJ_CONTRAST;
        a.value[0] = contrast;
    }
    return a;
}

OSU_ERROR_WORD UI_SetBrightContrast(SHORT brightness, SHORT contrast)
{
    if (g_ui.device == 0)
        return 0;
    auto b = UI_Block<OPM_ADJUST_BLOCK>(OPM_SET_ADJUSTMENT, g_ui.device);
    b.adjust = UI_BrightContrastAdjust(brightness, contrast);
    const OSU_ERROR_WORD e = request(&b);
    if (e)
        UI_OnError(e);
    return e;
}

// Both outputs are left untouched without a device and after an error, so the caller should set
// them beforehand.
OSU_ERROR_WORD UI_GetBrightContrast(SHORT* brightness, SHORT* contrast)
{
    if (g_ui.device == 0)
        return 0;
    auto b = UI_Block<OPM_ADJUST_BLOCK>(OPM_GET_ADJUSTMENT, g_ui.device);
    const OSU_ERROR_WORD e = request(&b);
    if (e) {
        UI_OnError(e);
        return e;
    }
    *brightness = b.adjust.value[0];
    *contrast = b.adjust.value[1];
    return 0;
}

// Answers 0 without a device or on failure, and does not show the error. The gamma is read from
// curveId, the field that UI_SetGammaTable fills beside the table.
OSU_ERROR_WORD UI_GetGamma(WORD* gamma)
{
    *gamma = 0;
    if (g_ui.device == 0)
        return 0;
    auto b = UI_Block<OPM_TONE_TABLE_BLOCK>(OPM_GET_TONE_TABLE, g_ui.device);
    const OSU_ERROR_WORD e = request(&b);
    if (e == 0)
        *gamma = b.curveId;
    return e;
}

void UI_GammaTable(WORD gamma, BYTE (&table)[256], BYTE* on)
{
    *on = gamma != 100 ? 1 : 0;
    for (int i = 0; i < 256; ++i) {
        // 100 means no correction: the table is the identity, written directly to keep rounding
        // out of it, and *on is 0. Other values use the exponent 100 / gamma: gamma 200 turns
        // entry 64 into 255 * sqrt(64 / 255) = 127.7, stored as 127.
        if (gamma == 100) {
            table[i] = static_cast<BYTE>(i);
            continue;
        }
        // a gamma of 0 gives an exponent of infinity: 0 below white
        const double v = 255.0 * std::pow(i / 255.0, 100.0 / gamma);
        table[i] = static_cast<BYTE>(std::trunc(std::min(255.0, std::max(0.0, v))));
    }
}

OSU_ERROR_WORD UI_SetGammaTable(WORD gamma)
{
    if (g_ui.device == 0)
        return 0;
    auto b = UI_Block<OPM_TONE_TABLE_BLOCK>(OPM_SET_TONE_TABLE, g_ui.device);
    b.curveId = gamma;
    UI_GammaTable(gamma, b.table, &b.on);
    return request(&b);
}

OSU_ERROR_WORD UI_GetPaperSize(WORD* size)
{
    *size = 0;
    if (g_ui.device == 0)
        return 0;
    auto b = UI_Block<OPM_PAPER_SIZE_BLOCK>(OPM_GET_PAPER_SIZE, g_ui.device);
    const OSU_ERROR_WORD e = request(&b);
    if (e == 0)
        *size = b.index;
    return e;
}

OSU_ERROR_WORD UI_SetPaperSize(WORD size)
{
    if (g_ui.device == 0)
        return 0;
    auto b = UI_Block<OPM_PAPER_SIZE_BLOCK>(OPM_SET_PAPER_SIZE, g_ui.device);
    b.index = size;
    return request(&b);
}

// Adds a turn to the present one instead of replacing it. The operation manager combines
// g_ui.rotation with code and returns the result in first; on failure the old rotation stays.
// Calling this twice with the same code therefore turns twice.
BOOL UI_SetRotation(DWORD code)
{
    auto b = UI_Block<OPM_ORIENTATION_BLOCK>(OPM_COMPOSE_ORIENTATION, g_ui.device);
    b.first = g_ui.rotation;
    b.second = code;
    if (OSU_ERROR_WORD e = request(&b)) {
        UI_OnError(e);
        return FALSE;
    }
    g_ui.rotation = b.first;
    return TRUE;
}
