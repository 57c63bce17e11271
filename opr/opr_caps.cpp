/* What a device item knows of its device: the capability refresh from the
 * driver's capability record and window limits, OPM_GET_DEVICE_INFO and
 * OPM_GET_MAX_AREA. */
#include <algorithm>
#include <iterator>

#include "opr_private.h"

namespace opr {

namespace {

constexpr BYTE kGreyDepth = 0x04;   /* 8 bits in a depth mask */
constexpr BYTE kColourDepth = 0x40; /* 24 bits */

// Lists the pixel types the device offers. Each needs its flag, and all but black-and-white and
// text also need the 8 or 24 bit depth in their mask.
void fill_types(OPM_DEVICE_INFO& info, const SSD_CAPS& caps)
{
    auto add = [&](DWORD type) {
        // Types beyond the end of the array are dropped rather than written past it.
        if (info.typeCount < std::size(info.types))
            info.types[info.typeCount++] = type;
    };
    if (caps.flags & SSD_CAPS_BW)
        add(IMM_PIXEL_BILEVEL);
    if ((caps.flags & SSD_CAPS_GREY) && (caps.greyDepths & kGreyDepth))
        add(IMM_PIXEL_GREY);
    if ((caps.flags & SSD_CAPS_GREY) && !(caps.flags & SSD_CAPS_BIT10))
        add(IMM_PIXEL_TEXT);
    if ((caps.flags & SSD_CAPS_COLOUR) && (caps.colourDepths & kColourDepth))
        add(IMM_PIXEL_RGB);
    if ((caps.flags & SSD_CAPS_FIFTH) && (caps.fifthDepths & kGreyDepth))
        add(IMM_PIXEL_PALETTE);
}

// Both convert v from resolution o to r, through a 64-bit product so that large values do not
// overflow; o must not be 0. For 10 pixels from 600 to 200 the exact value is 3.33: rounded up 4,
// rounded down 3.
DWORD round_up(DWORD v, DWORD r, DWORD o) { return static_cast<DWORD>((static_cast<unsigned long long>(v) * r + o - 1) / o); }
DWORD round_down(DWORD v, DWORD r, DWORD o) { return static_cast<DWORD>(static_cast<unsigned long long>(v) * r / o); }

/* The windows in pixels at the current resolution r, from pixels at the
 * optical resolutions. */
void convert_windows(OPM_DEVICE_INFO& info, const SSD_WINDOW& min, const SSD_WINDOW& max, DWORD r, DWORD ox,
                     DWORD oy)
{
    // Lower limits round up and upper limits round down, so a window within the converted limits
    // is also within the device's own.
    info.minX = round_up(min.x, r, ox);
    info.minY = round_up(min.y, r, oy);
    info.minWidth = round_up(min.width, r, ox);
    info.minHeight = round_up(min.height, r, oy);
    info.maxX = round_down(max.x, r, ox);
    info.maxY = round_down(max.y, r, oy);
    // The width is cut to a multiple of 8, so a black-and-white line fills whole bytes: 2551
    // becomes 2544.
    info.maxWidth = round_down(max.width, r, ox) & ~7u;
    info.maxHeight = round_down(max.height, r, oy);
    // A smallest size of 0 would let an empty area through the clamp in op_set_area, so it becomes
    // 1 where the device has any room at all.
    if (info.minWidth < 1 && info.maxWidth >= 1)
        info.minWidth = 1;
    if (info.minHeight < 1 && info.maxHeight >= 1)
        info.minHeight = 1;
}

void keep_page_facts(OPM_DEVICE_INFO& info, const SSD_CAPS& caps)
{
    info.orientationBits = caps.orientation;
    info.flag800 = (caps.flags & SSD_CAPS_BIT11) ? 1 : 0;
    info.extent1 = caps.extent1;
    info.extent2 = caps.extent2;
    const void* end = std::memchr(caps.paperName, '\0', sizeof caps.paperName);
    // A name that fills its field without a terminator loses its last byte, and the cleared target
    // supplies the terminator.
    const size_t n = end ? static_cast<const char*>(end) - caps.paperName : sizeof caps.paperName - 1;
    std::memset(info.paperName, 0, sizeof info.paperName);
    std::memcpy(info.paperName, caps.paperName, n);
    info.portPaperBits = caps.portPaperBits;
}

// The window serves as question and answer: kind and depth go in, the driver fills in the limits.
// Anything w held before is overwritten.
OSU_ERROR_WORD window_limit(const DeviceItem& item, DWORD code, KindBits kb, SSD_WINDOW* w)
{
    *w = driver_block<SSD_WINDOW>(code);
    w->kind = kb.kind;
    w->bitsPerPixel = kb.bits;
    return driver(item, w);
}

/* the starting orientation a device with its own page orientation gives */
DWORD device_orientation(const OPM_DEVICE_INFO& info)
{
    if (!(info.caps & SSD_CAPS_BIT10))
        return 0;
    // The first bit wins when both are set.
    if (info.orientationBits & 0x1)
        return 3;
    if (info.orientationBits & 0x2)
        return 1;
    return 0;
}

} // namespace

// Text is asked of the driver as 8-bit grey, since it differs only in later processing. For an
// unknown type the result is false and out is left alone.
bool kind_of(DWORD pixelType, KindBits* out)
{
    switch (pixelType) {
    case IMM_PIXEL_BILEVEL: *out = {SSD_KIND_BW, 1}; return true;
    case IMM_PIXEL_GREY:
    case IMM_PIXEL_TEXT: *out = {SSD_KIND_GREY, 8}; return true;
    case IMM_PIXEL_PALETTE: *out = {SSD_KIND_FIFTH, 8}; return true;
    case IMM_PIXEL_RGB: *out = {SSD_KIND_COLOUR, 24}; return true;
    default: return false;
    }
}

OSU_ERROR_WORD refresh_caps(const Call& c, DeviceItem& item)
{
    OPM_DEVICE_INFO& info = item.info;
    auto caps = driver_block<SSD_CAPS>(SSD_GET_CAPS);
    if (OSU_ERROR_WORD w = driver(item, &caps))
        return w;
    info.caps = caps.flags;
    info.opticalResolution = caps.opticalXResolution;
    // The list is filled once and then kept until the item is cleared; filling it again would
    // append duplicates.
    if (info.typeCount == 0)
        fill_types(info, caps);

    // From here an error in the limits is carried rather than returned, so that the page facts at
    // the end are stored even then.
    OSU_ERROR_WORD result = 0;
    // Without a chosen type there is no kind to ask limits for, as right after opening;
    // capabilities and page facts are still read.
    if (info.pixelType != IMM_PIXEL_ANY) {
        KindBits kb{};
        if (!kind_of(info.pixelType, &kb))
            return raise(c.session, R_IMAGE_TYPE, OPM_FID_CAPS);
        SSD_WINDOW max{}, min{};
        result = window_limit(item, SSD_GET_MAX_WINDOW, kb, &max);
        if (result == 0)
            result = window_limit(item, SSD_GET_MIN_WINDOW, kb, &min);
        if (result == 0) {
            // Such a device gives its own range in the two windows, which is taken once and then
            // kept. For others the optical resolution is the upper limit, and both values are
            // renewed on each call.
            if (info.caps & SSD_CAPS_ABOVE_OPTICAL) {
                if (info.highResolution == 0 || info.highResolution == 0xFFFF) {
                    info.lowResolution = min.xResolution;
                    info.highResolution = max.xResolution;
                }
            } else {
                info.highResolution = caps.opticalXResolution;
                info.lowResolution = min.xResolution;
            }
            const DWORD r = info.resolution;
            // No resolution chosen yet, so there is nothing to convert to and the limits stay as
            // they are.
            if (r != 0) {
                /* the windows come at the optical resolutions: a driver
                 * without one cannot be converted */
                if (caps.opticalXResolution == 0 || caps.opticalYResolution == 0)
                    result = raise(c.session, R_PARAM, OPM_FID_CAPS, 1);
                else
                    convert_windows(info, min, max, r, caps.opticalXResolution, caps.opticalYResolution);
            }
        }
    }
    keep_page_facts(info, caps);
    return result;
}

OSU_ERROR_WORD op_get_device_info(Call& c)
{
    auto& b = block_of<OPM_DEVICE_INFO>(c);
    DeviceItem& item = *c.item;
    // refresh_caps works from these two fields, so the client's choice goes in before it is
    // called.
    item.info.pixelType = b.pixelType;
    item.info.resolution = b.resolution;
    if (b.pixelType != IMM_PIXEL_ANY) {
        OPM_COMMAND_BLOCK limit{};
        limit.subCode = SSD_CMD_LIMIT_RESOLUTION;
        // Sent with 0 as well, so an RGB limit set by an earlier request is lifted when the type
        // or the wish changes.
        limit.requestFlag = (b.pixelType == IMM_PIXEL_RGB && b.limitRgb == 1) ? 1 : 0;
        send_command(c, &limit); /* its answer does not stop the operation */
    }
    if (OSU_ERROR_WORD w = refresh_caps(c, item))
        return w;

    // The client is told 1 to the maximum as the resolution range, while item.info keeps the
    // device's real limits; scan_resolution brings a request into those later.
    b = item.info;
    b.lowResolution = 1;
    b.highResolution = OPM_MAX_RESOLUTION;

    auto set = imm_block<IMM_VALUE_BLOCK>(IMM_MSG_SET_ORIENTATION);
    // The starting orientation has to be set before it is read back, because the exchanges below
    // follow what the image manager then reports.
    set.value = device_orientation(item.info);
    imm(item, &set);
    DWORD orientation = 0;
    if (OSU_ERROR_WORD w = get_orientation(item, &orientation))
        return w;

    const bool own = (item.info.caps & SSD_CAPS_BIT10) != 0;
    // A device with its own page orientation reverses the test: its page sides change places when
    // the orientation is not a turned one.
    const bool exchanged = own ? !turned(orientation) : turned(orientation);
    auto rotated = driver_block<SSD_VALUE_BLOCK>(SSD_SET_ROTATED);
    rotated.value = exchanged ? 1 : 0;
    // The result is held back so that the block is complete even if the driver refuses the value.
    const OSU_ERROR_WORD result = driver(item, &rotated);
    if (exchanged)
        std::swap(b.extent1, b.extent2);
    // Just the client's copy is exchanged. item.info stays in device orientation, which
    // op_set_area relies on when it clamps.
    if (turned(orientation)) {
        std::swap(b.minX, b.minY);
        std::swap(b.maxX, b.maxY);
        std::swap(b.minWidth, b.minHeight);
        std::swap(b.maxWidth, b.maxHeight);
    }
    return result;
}

// Gives the largest window unconverted, in pixels at the optical resolution, which is returned
// beside it so that the client can scale. The question is asked for 8-bit grey whatever type is
// chosen, and item.info is not touched.
OSU_ERROR_WORD op_get_max_area(Call& c)
{
    auto& b = block_of<OPM_MAX_AREA>(c);
    const DeviceItem& item = *c.item;
    auto caps = driver_block<SSD_CAPS>(SSD_GET_CAPS);
    if (OSU_ERROR_WORD w = driver(item, &caps))
        return w;
    SSD_WINDOW max{};
    if (OSU_ERROR_WORD w = window_limit(item, SSD_GET_MAX_WINDOW, {SSD_KIND_GREY, 8}, &max))
        return w;
    DWORD orientation = 0;
    if (OSU_ERROR_WORD w = get_orientation(item, &orientation))
        return w;
    b.width = turned(orientation) ? max.height : max.width;
    b.height = turned(orientation) ? max.width : max.height;
    b.opticalResolution = caps.opticalXResolution;
    return 0;
}

} // namespace opr
