// The capability store: the fields of the session record behind each
// capability id, the device's offer, the image frame against the device's
// largest window, and the feeder's paper status.
#include <windows.h>

#include <array>
#include <cstring>

#include "osu_device.h"
#include "ssd_protocol.h"
#include "twn_private.h"

namespace twn {

namespace {

// Reads and writes the session record by capability id and holds the image frame against what the
// device can scan. A table gives the place, width and sign of the field behind each id, so
// get_cap_value and set_cap_value need no case per capability. Frame checks ask the driver for its
// largest window, scale that to the current resolution and derive the widest frame a scan fills.
// Device queries go to slot 0, while the paper status goes through the operation manager with the
// session's own device.
struct Field {
    WORD id;
    // Counted in bytes from the start of TWN_STATE.
    WORD offset;
    BYTE width;   // 1, 2 or 4 bytes
    // Decides whether a 1- or 2-byte field is sign-extended when read.
    bool isSigned;
    // When false, set_cap_value refuses the id, though it can still be read.
    bool settable;
    WORD alsoAt;  // a second field the set writes, 0 = none
};

// Each width must equal the size of the field it names, as the copies go by it: too large a width
// would run into the neighbouring field. Setting ICAP_XRESOLUTION also updates reportedResolution,
// which image_info reports.
constexpr std::array kFields{
    Field{ICAP_PIXELTYPE, offsetof(TWN_STATE, pixelType), 1, false, true, 0},
    Field{ICAP_UNITS, offsetof(TWN_STATE, units), 1, false, true, 0},
    Field{ICAP_XFERMECH, offsetof(TWN_STATE, xferMech), 1, false, true, 0},
    Field{CAP_FEEDERENABLED, offsetof(TWN_STATE, feederEnabled), 1, false, true, 0},
    Field{ICAP_AUTOBRIGHT, offsetof(TWN_STATE, autoBright), 1, false, true, 0},
    Field{ICAP_BRIGHTNESS, offsetof(TWN_STATE, brightness), 2, true, true, 0},
    Field{ICAP_CONTRAST, offsetof(TWN_STATE, contrast), 2, true, true, 0},
    Field{ICAP_XNATIVERESOLUTION, offsetof(TWN_STATE, nativeX), 2, false, true, 0},
    Field{ICAP_YNATIVERESOLUTION, offsetof(TWN_STATE, nativeY), 2, false, true, 0},
    Field{ICAP_XRESOLUTION, offsetof(TWN_STATE, resolution), 2, false, true, offsetof(TWN_STATE, reportedResolution)},
    Field{ICAP_PLANARCHUNKY, offsetof(TWN_STATE, planar), 1, false, true, 0},
    Field{ICAP_THRESHOLD, offsetof(TWN_STATE, threshold), 2, true, true, 0},
    Field{ICAP_BITDEPTH, offsetof(TWN_STATE, bitDepth), 1, false, true, 0},
    Field{TWN_CAP_MAXRESOLUTION, offsetof(TWN_STATE, maxResolution), 4, false, true, 0},
    Field{TWN_CAP_MINRESOLUTION, offsetof(TWN_STATE, minResolution), 4, false, true, 0},
    Field{TWN_CAP_MINBRIGHTNESS, offsetof(TWN_STATE, minBrightness), 2, true, true, 0},
    Field{TWN_CAP_MAXBRIGHTNESS, offsetof(TWN_STATE, maxBrightness), 2, true, true, 0},
    Field{TWN_CAP_MINCONTRAST, offsetof(TWN_STATE, minContrast), 2, true, true, 0},
    Field{TWN_CAP_MAXCONTRAST, offsetof(TWN_STATE, maxContrast), 2, true, true, 0},
    Field{TWN_CAP_MINTHRESHOLD, offsetof(TWN_STATE, minThreshold), 2, true, false, 0},
    Field{TWN_CAP_MAXTHRESHOLD, offsetof(TWN_STATE, maxThreshold), 2, true, false, 0},
    Field{TWN_CAP_DEVICEID, offsetof(TWN_STATE, deviceId), 4, false, true, 0},
};

const Field* field_of(WORD id)
{
    for (const Field& f : kFields)
        if (f.id == id)
            return &f;
    return nullptr;
}

// Copies the low bytes of the value, as Windows is little-endian: 0x00010002 stored with width 2
// leaves 2.
void store(TWN_STATE* s, WORD offset, BYTE width, DWORD value)
{
    std::memcpy(reinterpret_cast<BYTE*>(s) + offset, &value, width);
}

// the first device opened in the process answers the queries
constexpr OSU_DEVICE_HANDLE kSlot0 = 0;

} // namespace

// An unknown id gives 0, which the caller cannot tell from a stored zero.
DWORD get_cap_value(WORD id, const TWN_STATE* s)
{
    const Field* f = field_of(id);
    if (f == nullptr)
        return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(s) + f->offset;
    switch (f->width) {
    case 1:
        return f->isSigned ? DWORD(int32_t(static_cast<signed char>(*p))) : *p;
    case 2: {
        WORD w;
        std::memcpy(&w, p, 2);
        // A signed field of -100 is stored as 0xFF9C and comes back as 0xFFFFFF9C, so a cast to a
        // signed 32-bit number gives -100 again.
        return f->isSigned ? DWORD(int32_t(static_cast<SHORT>(w))) : w;
    }
    default: {
        DWORD d;
        std::memcpy(&d, p, 4);
        return d;
    }
    }
}

// Returns 0 when stored and 0xFFFF for an id that is unknown or read-only. The value is not
// compared with the limits or the offered choices here.
WORD set_cap_value(WORD id, DWORD value, TWN_STATE* s)
{
    const Field* f = field_of(id);
    if (f == nullptr || !f->settable)
        return 0xFFFF;
    store(s, f->offset, f->width, value);
    if (f->alsoAt != 0)
        store(s, f->alsoAt, f->width, value);
    return 0;
}

// Callers pass null for what they do not need. On failure none of the outputs is written.
bool query_caps(DWORD* flags, WORD* opticalX, WORD* opticalY)
{
    SSD_CAPS caps{};
    caps.head.code = SSD_GET_CAPS;
    if (OSU_DeviceIoctl(kSlot0, &caps) != 0)
        return false;
    if (flags)
        *flags = caps.flags;
    if (opticalX)
        *opticalX = caps.opticalXResolution;
    if (opticalY)
        *opticalY = caps.opticalYResolution;
    return true;
}

void init_cap_defaults(WORD id, TWN_STATE* s)
{
    switch (id) {
    case ICAP_PIXELTYPE: {
        // Emptied first, so a device that cannot be queried offers no pixel type; the current type
        // is still set to its default below.
        s->pixelTypes = 0;
        DWORD flags = 0;
        if (query_caps(&flags, nullptr, nullptr)) {
            if (flags & SSD_CAPS_BW)
                s->pixelTypes |= 1u << TWPT_BW;
            if (flags & SSD_CAPS_GREY)
                s->pixelTypes |= 1u << TWPT_GRAY;
            if (flags & SSD_CAPS_COLOUR)
                s->pixelTypes |= 1u << TWPT_RGB;
        }
        s->pixelType = s->defPixelType;
        break;
    }
    case ICAP_UNITS:
        // Bit n stands for the TWAIN constant of value n: inches 0, centimetres 1 and pixels 5
        // give 0x23.
        s->unitsOffered = 1u << TWUN_INCHES | 1u << TWUN_CENTIMETERS | 1u << TWUN_PIXELS;
        s->units = s->defUnits;
        break;
    case ICAP_XFERMECH:
        s->xferMechs = 1u << TWSX_NATIVE | 1u << TWSX_FILE | 1u << TWSX_MEMORY;
        s->xferMech = s->defXferMech;
        break;
    case ICAP_SUPPORTEDSIZES:
        s->sizesOffered = 0x1F;
        break;
    default:
        break;
    }
}

// Any other value of which leaves out untouched, so the caller should fill it beforehand.
void get_frame(DWORD out[4], BYTE which, const TWN_STATE* s)
{
    if (which == 1) {
        std::memcpy(out, s->frame, sizeof s->frame);
    } else if (which == 2) {
        out[0] = out[1] = 0;
        // Page size times resolution, cut to whole pixels: a width of 8 at 300 dpi gives a right
        // edge of 2400.
        out[2] = static_cast<DWORD>(static_cast<int32_t>(s->resolution * s->pageWidth));
        out[3] = static_cast<DWORD>(static_cast<int32_t>(s->resolution * s->pageHeight));
    }
}

// Returns 0 on success and 1 on failure, when width and height are left unwritten.
WORD get_max_window(const TWN_STATE* s, BYTE paperLimit, WORD* width, WORD* height)
{
    SSD_WINDOW w{};
    w.head.code = SSD_GET_MAX_WINDOW;
    switch (s->pixelType) {
    case TWPT_BW:
        w.kind = SSD_KIND_BW;
        w.bitsPerPixel = 1;
        break;
    case TWPT_GRAY:
        w.kind = SSD_KIND_GREY;
        w.bitsPerPixel = s->bitDepth;
        break;
    case TWPT_RGB:
        w.kind = SSD_KIND_COLOUR;
        w.bitsPerPixel = static_cast<BYTE>(s->bitDepth * 3);
        break;
    default:
        // Other pixel types have no window kind here, so frame_limits fails for them and set_frame
        // refuses every frame.
        return 1;
    }
    w.paperLimit = paperLimit;
    if (OSU_DeviceIoctl(kSlot0, &w) != 0)
        return 1;
    *width = static_cast<WORD>(w.width);
    *height = static_cast<WORD>(w.height);
    return 0;
}

// A window 5100 wide at an optical 600 dpi is 2550 at 300 dpi, and a scan fills 2544 of it, the
// next lower multiple of 8. The product is formed in 64 bits, so it cannot overflow before the
// division.
bool frame_limits(const TWN_STATE* s, DWORD* width, DWORD* height, DWORD* scanWidth)
{
    WORD maxW = 0, maxH = 0, ox = 0, oy = 0;
    if (get_max_window(s, 1, &maxW, &maxH) != 0)
        return false;
    // the driver's window is in pixels at its optical resolution; frames
    // are at the current one, and the scan is whole bytes wide (as the
    // operation manager fits its area)
    if (!query_caps(nullptr, &ox, &oy) || ox == 0 || oy == 0)
        ox = oy = s->resolution ? s->resolution : 1;
    // With no current resolution the optical one is used, so the width stays unscaled. When the
    // optical values cannot be had, the divisors above equal the current resolution and the window
    // is likewise taken as it is.
    const WORD res = s->resolution ? s->resolution : ox;
    *width = static_cast<DWORD>(static_cast<unsigned long long>(maxW) * res / ox);
    *height = static_cast<DWORD>(static_cast<unsigned long long>(maxH) * res / oy);
    *scanWidth = *width >= 8 ? *width & ~7u : *width;
    return true;
}

bool narrow_to_scan_width(DWORD frame[4], const TWN_STATE* s)
{
    DWORD width = 0, height = 0, widest = 0;
    // The test for a right edge left of the left one must come before the subtraction, which is
    // unsigned and would wrap to a huge width.
    if (!frame_limits(s, &width, &height, &widest) || frame[2] < frame[0] || frame[2] - frame[0] <= widest)
        return false;
    frame[2] = frame[0] + widest;
    return true;
}

BYTE set_frame(DWORD left, DWORD top, DWORD right, DWORD bottom, TWN_STATE* s)
{
    DWORD maxW = 0, maxH = 0, widest = 0;
    if (!frame_limits(s, &maxW, &maxH, &widest))
        return 0;
    // The edges are held against the full window, not the scan width: with a window of 2550 and a
    // scan width of 2544, a frame from 0 to 2550 is accepted and then narrowed to 2544. An empty
    // or reversed frame is refused.
    if (!(left <= maxW && left < right && right <= maxW && top <= maxH && top < bottom && bottom <= maxH))
        return 0;
    DWORD f[4] = {left, top, right, bottom};
    const bool narrowed = right - left > widest;
    if (narrowed)
        f[2] = left + widest;
    // Stored only after the checks have passed, so a refused frame leaves the old one in force.
    std::memcpy(s->frame, f, sizeof f);
    return narrowed ? 2 : 1;
}

// Gives 1 only when the driver reports paper in position; a failed command gives 0 as well, just
// like an empty feeder.
BYTE get_paper_status(const TWN_STATE* s)
{
    OPM_COMMAND_BLOCK b{};
    b.head.code = OPM_DRIVER_COMMAND;
    b.head.device = s->device;
    b.subCode = SSD_CMD_GET_PAPER_STATUS;
    // The session record is const here, so the call gets the address of a copy.
    OPM_HSESSION word = s->session;
    if (opm_Entry(&word, &b) != 0)
        return 0;
    return (b.answer & SSD_PAPER_IN_POSITION) ? 1 : 0;
}

} // namespace twn
