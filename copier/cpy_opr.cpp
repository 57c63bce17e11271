/* The copier's operations: each a zero-filled block of its operation, sent
 * through opm_Entry with the state's session word. */
#include <cstring>

#include "cpy.h"
#include "imm.h"
#include "ssd_protocol.h"
#include "utl.h"

namespace {

// Turns the copier's state into requests and takes the answers back. block_of clears a block and
// fills in its code and device, send passes it on, and the caller then reads results out of the
// same block. The operations share s->device: CPY_OpenDevice sets it, later requests carry it, and
// 0 stands for no device, which several operations answer with 0 and no call. During
// CPY_AcquireToPrinter control comes back through band_callback, which hands the band to
// cpy_print_band. A nonzero OSU_ERROR_WORD means failure.
template <class T>
T block_of(DWORD code, OPM_HDEVICE device)
{
    // The head is written through an OPM_BLOCK pointer, so T must also begin with that layout; the
    // assertion checks the size alone.
    static_assert(sizeof(T) >= sizeof(OPM_BLOCK));
    T b;
    std::memset(&b, 0, sizeof b);
    auto* head = reinterpret_cast<OPM_BLOCK*>(&b);
    head->code = code;
    head->device = device;
    return b;
}

// The session word goes by address, so the called side can set it as well as read it.
OSU_ERROR_WORD send(CPY_STATE* s, void* block) { return opm_Entry(&s->session, block); }

} // namespace

OSU_ERROR_WORD CPY_OpenSession(CPY_STATE* s)
{
    auto b = block_of<OPM_OPEN_SESSION_BLOCK>(OPM_OPEN_SESSION, 0);
    b.mode = OPM_SESSION_PRIMARY;
    b.progress = CPY_ProgressCallback;
    // The window handle travels as a DWORD, which compiles only where a pointer fits in 32 bits.
    b.progressContext = reinterpret_cast<DWORD>(s->window);
    return send(s, &b);
}

OSU_ERROR_WORD CPY_OpenDevice(CPY_STATE* s)
{
    auto b = block_of<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE, 0);
    b.sourceKind = OPM_SOURCE_SCANNER;
    b.deviceId = s->deviceId;
    b.colorMatching = 1;
    const OSU_ERROR_WORD e = send(s, &b);
    // A failed open leaves 0 here, so the tests for a missing device elsewhere hold.
    s->device = e ? 0 : b.device;
    if (e)
        return e;
    s->sourceKind = OPM_SOURCE_SCANNER;
    // Needs s->device already stored, because the exchange sends it. Its result is dropped: the
    // device counts as open even when the values can't be read.
    CPY_ReadDeviceValues(s);
    return 0;
}

OSU_ERROR_WORD CPY_CloseDevice(CPY_STATE* s)
{
    auto b = block_of<OPM_DEVICE_REQUEST>(OPM_CLOSE_DEVICE, 0);
    b.sourceKind = s->sourceKind;
    b.deviceId = s->deviceId;
    b.device = s->device;
    const OSU_ERROR_WORD e = send(s, &b);
    // After a failed close the handle stays, and the state still counts the device as open.
    if (e == 0)
        s->device = 0;
    return e;
}

OSU_ERROR_WORD CPY_AfterOpenRequest(CPY_STATE* s)
{
    if (!s->device)
        return 0;
    auto b = block_of<OPM_BLOCK>(OPM_SET_RAW_MODE, s->device);
    return send(s, &b);
}

// Form 0 asks for the pixel types, form 1 for the resolution limits of s->imageMode, form 2 for
// the largest area at s->scanResolution. The state must therefore hold the mode before form 1 and
// the resolution as well before form 2.
OSU_ERROR_WORD CPY_GetDeviceInfo(CPY_STATE* s, int subForm)
{
    auto b = block_of<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, s->device);
    b.pixelType = subForm == 0 ? DWORD{IMM_PIXEL_ANY} : s->imageMode;
    if (subForm == 2)
        b.resolution = s->scanResolution;
    b.limitRgb = s->subMode;
    const OSU_ERROR_WORD e = send(s, &b);
    if (e) {
        // Failing the first query drops the device from the state; the other forms keep it.
        if (subForm == 0)
            s->device = 0;
        return e;
    }
    switch (subForm) {
    case 0: {
        // The count is capped at 10, so a reported 12 is kept as 10; the array itself is copied
        // whole.
        const WORD n = b.typeCount < 10 ? b.typeCount : WORD{10};
        std::memcpy(s->types, b.types, sizeof s->types);
        s->typeCount = n;
        break;
    }
    case 1:
        s->lowResolution = b.lowResolution;
        s->highResolution = b.highResolution;
        break;
    default:
        s->scanWidth = static_cast<LONG>(b.maxWidth);
        s->scanHeight = static_cast<LONG>(b.maxHeight);
        break;
    }
    return 0;
}

OSU_ERROR_WORD CPY_SetScanParams(CPY_STATE* s)
{
    auto b = block_of<OPM_SCAN_AREA>(OPM_SET_AREA, s->device);
    b.x = 0;
    b.y = 0;
    b.width = static_cast<DWORD>(s->scanWidth);
    b.height = static_cast<DWORD>(s->scanHeight);
    b.resolution = s->scanResolution;
    b.pixelType = s->imageMode;
    b.option[0] = 0;
    b.option[1] = s->subMode;
    b.option[2] = 0;
    return send(s, &b);
}

OSU_ERROR_WORD CPY_SetBrightness(CPY_STATE* s, DWORD mode)
{
    // Built by hand because the head lies inside b.edit and the device has its own field after it.
    OPM_EDIT_REQUEST b;
    std::memset(&b, 0, sizeof b);
    b.edit.head.code = OPM_EDIT_IMAGE;
    b.edit.head.tag = 1;
    b.edit.head.image = reinterpret_cast<IMM_IMAGE*>(s->image);
    b.edit.kind = IMM_EDIT_ADJUST;
    b.edit.u.adjust.type = IMM_ADJ_BRIGHTNESS;
    // the image manager reads a brightness alone at +10
    b.edit.u.adjust.value[0] = s->brightness;
    b.edit.u.adjust.value[3] = s->brightness;
    b.device = s->device;
    b.mode = mode;
    const OSU_ERROR_WORD e = send(s, &b);
    // The edit may hand back another image, so the state takes the returned pointer; on failure it
    // keeps the old one.
    if (e == 0)
        s->image = reinterpret_cast<DWORD>(b.edit.head.image);
    return e;
}

OSU_ERROR_WORD CPY_GetMenuStrings(CPY_STATE* s)
{
    auto b = block_of<OPM_DIALOG_BLOCK>(OPM_GET_DIALOG_NAMES, s->device);
    // Cleared first, so that a call that writes nothing leaves an empty list.
    std::memset(s->dialogNames, 0, sizeof s->dialogNames);
    b.text = s->dialogNames;
    b.bufferSize = sizeof s->dialogNames;
    const OSU_ERROR_WORD e = send(s, &b);
    /* the list stays double-NUL ended whatever the driver wrote */
    s->dialogNames[sizeof s->dialogNames - 2] = '\0';
    s->dialogNames[sizeof s->dialogNames - 1] = '\0';
    return e;
}

OSU_ERROR_WORD CPY_RunMenuItem(CPY_STATE* s, const char* name)
{
    auto b = block_of<OPM_DIALOG_BLOCK>(OPM_SHOW_DIALOG, s->device);
    b.head.tag = 1;
    b.parent = s->window;
    b.text = const_cast<char*>(name);
    return send(s, &b);
}

// Returns 0 both for a feeder answer of 0 and for a failed request, which has then been reported
// here.
BYTE CPY_NextSheetReady(CPY_STATE* s)
{
    auto b = block_of<OPM_FEEDER_BLOCK>(OPM_GET_FEEDER_STATUS, s->device);
    const OSU_ERROR_WORD e = send(s, &b);
    if (e) {
        UIT_OnError(s->session, s->device, s->text, e);
        return 0;
    }
    return b.value[2];
}

OSU_ERROR_WORD CPY_SetDeviceOption(CPY_STATE* s, DWORD value)
{
    if (!s->device)
        return 0;
    auto b = block_of<OPM_COLOR_MATCHING_BLOCK>(OPM_SET_COLOR_MATCHING, s->device);
    b.flag = value;
    return send(s, &b);
}

OSU_ERROR_WORD CPY_JobEndRequest(CPY_STATE* s)
{
    if (!s->device)
        return 0;
    auto b = block_of<OPM_BLOCK>(OPM_END_JOB, s->device);
    b.image = 0;
    return send(s, &b);
}

namespace {
BYTE VLSAPI band_callback(HGLOBAL band, DWORD, DWORD);
}

OSU_ERROR_WORD CPY_AcquireToPrinter(CPY_STATE* s, BYTE form)
{
    if (!s->device)
        return 0;
    auto b = block_of<OPM_ACQUIRE_REQUEST>(OPM_ACQUIRE, s->device);
    b.head.image = 0;
    b.runToEnd = 1;
    b.bandCallback = band_callback;
    b.bandForm = form;
    const OSU_ERROR_WORD e = send(s, &b);
    if (e == 0 && b.head.status != 0)
        return b.head.status; /* a cancel comes back in the status word */
    return e;
}

OSU_ERROR_WORD cpy_driver_command(CPY_STATE* s, DWORD subCode, DWORD* answer, HWND parent)
{
    auto b = block_of<OPM_COMMAND_BLOCK>(OPM_DRIVER_COMMAND, s->device);
    b.subCode = subCode;
    b.parent = parent;
    const OSU_ERROR_WORD e = send(s, &b);
    // Written on failure too; it is 0 then unless the called side filled it in.
    if (answer)
        *answer = b.answer;
    return e;
}

// Values go both ways through one array, which must have room for all of b.value. They are copied
// back even after an error, so callers test the result first.
OSU_ERROR_WORD cpy_exchange_values(CPY_STATE* s, DWORD* values)
{
    auto b = block_of<OPM_EXCHANGE_BLOCK>(OPM_EXCHANGE_VALUES, s->device);
    std::memcpy(b.value, values, sizeof b.value);
    const OSU_ERROR_WORD e = send(s, &b);
    std::memcpy(values, b.value, sizeof b.value);
    return e;
}

/* ---- the band callback: the band goes to the printer as it comes ---- */
BOOL cpy_print_band(CPY_STATE* s, HGLOBAL band);
extern HWND g_cpyMainWindow;

namespace {
BYTE VLSAPI band_callback(HGLOBAL band, DWORD, DWORD)
{
    // The callback gets no pointer to the state and finds it through the main window; with no
    // state it answers 0, as for a band that failed to print.
    CPY_STATE* s = cpy_state_of(g_cpyMainWindow);
    if (!s)
        return 0;
    return cpy_print_band(s, band) ? 1 : 0;
}
} // namespace
