/* The scan area: OPM_SET_AREA turns the client's rectangle into the
 * device's orientation and clamps it; the scan resolution is matched to the
 * driver's list; the window step sends it all before a scan. */
#include <algorithm>

#include "opr_private.h"

namespace opr {

namespace {

// The upper bound is applied last, so if lo is above hi the result is hi.
DWORD clamp(DWORD v, DWORD lo, DWORD hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

/* v at the scan resolution: the ratio of the two resolutions, taken as a
 * 64-bit product first so that a lower scan resolution does not give 0 */
DWORD scaled(DWORD v, WORD scan, WORD area)
{
    // The result is rounded down: 1001 from 600 to 300 gives 500. area must not be 0, which
    // set_window checks before it calls this.
    return static_cast<DWORD>(static_cast<unsigned long long>(v) * scan / area);
}

constexpr size_t kMaxListEntries = 256; /* a driver's list is short; never walk beyond this */

} // namespace

// item.area and areaSet are written as the last step, so a refused request leaves the former area
// in place.
OSU_ERROR_WORD op_set_area(Call& c)
{
    auto& b = block_of<OPM_SCAN_AREA>(c);
    DeviceItem& item = *c.item;

    // Goes out before the text type is replaced by grey below, so the device is told the type the
    // client asked for.
    OPM_COMMAND_BLOCK type{};
    type.subCode = SSD_CMD_SET_IMAGE_TYPE;
    type.imageType = b.pixelType;
    std::memcpy(type.option, b.option, sizeof type.option);
    if (send_command(c, &type) != 0)
        return raise(c.session, R_PARAM, c.functionId);

    // Text is scanned as grey; textMode alone keeps the difference. The client's block is changed
    // too, and item.area later takes its type from there.
    if (b.pixelType == IMM_PIXEL_TEXT) {
        item.textMode = 1;
        b.pixelType = IMM_PIXEL_GREY;
    } else {
        item.textMode = 0;
    }
    // refresh_caps reads both fields to ask for the right window limits and convert them, so they
    // have to be set before it runs.
    item.info.pixelType = b.pixelType;
    item.info.resolution = b.resolution;

    // At resolution 0 refresh_caps would skip the conversion, and the clamps below would use
    // limits of another resolution.
    if (b.resolution == 0)
        return raise(c.session, R_PARAM, c.functionId);
    if (OSU_ERROR_WORD w = refresh_caps(c, item))
        return w;

    DWORD orientation = 0;
    if (OSU_ERROR_WORD w = get_orientation(item, &orientation))
        return w;
    const OPM_DEVICE_INFO& info = item.info;
    // The client's rectangle lies in the turned frame, so for a turned orientation the device's
    // width and height change places. map_rect then brings it into the device's own orientation,
    // where the limits of info apply.
    const DWORD frameW = turned(orientation) ? info.maxHeight : info.maxWidth;
    const DWORD frameH = turned(orientation) ? info.maxWidth : info.maxHeight;
    RECT r{static_cast<LONG>(b.x), static_cast<LONG>(b.y), static_cast<LONG>(b.x + b.width),
           static_cast<LONG>(b.y + b.height)};
    if (OSU_ERROR_WORD w = map_rect(item, orientation, false, frameW, frameH, &r))
        return w;

    const DWORD x = clamp(static_cast<DWORD>(r.left), info.minX, info.maxX);
    const DWORD y = clamp(static_cast<DWORD>(r.top), info.minY, info.maxY);
    const DWORD width = clamp(static_cast<DWORD>(r.right - r.left), info.minWidth, info.maxWidth);
    const DWORD height = clamp(static_cast<DWORD>(r.bottom - r.top), info.minHeight, info.maxHeight);

    if (b.pixelType == IMM_PIXEL_ANY || b.resolution > OPM_MAX_RESOLUTION)
        return raise(c.session, R_PARAM, c.functionId, 2);

    // The whole block is kept for its resolution, type and options; the rectangle is then replaced
    // by the clamped one in device orientation.
    item.area = b;
    item.area.x = x;
    item.area.y = y;
    item.area.width = width;
    item.area.height = height;
    item.areaSet = 1;
    return 0;
}

// Picks the resolution to scan at for the one the client asked. A limit of 0 counts as no limit. A
// file source, or a device that goes above its optical resolution, takes the clamped value as it
// is; others are matched to the driver's list.
WORD scan_resolution(const DeviceItem& item)
{
    const WORD asked = item.area.resolution;
    WORD r = asked;
    if (item.info.lowResolution && r < item.info.lowResolution)
        r = item.info.lowResolution;
    if (item.info.highResolution && r > item.info.highResolution)
        r = item.info.highResolution;
    if (item.sourceKind == OPM_SOURCE_FILE || (item.info.caps & SSD_CAPS_ABOVE_OPTICAL))
        return r;

    auto list = driver_block<SSD_RESOLUTION_LIST>(SSD_GET_RESOLUTIONS);
    // A driver that gives no list is no error; the clamped value serves.
    if (driver(item, &list) != 0 || !list.list)
        return r;
    const WORD* e = list.list;
    // The list ends with 0 and is expected in rising order. With 150, 300, 600 an asked 300 is
    // taken as it is and 200 goes up to 300. Values outside the list, such as 100 or 700, match
    // nothing and fall through to the clamped value.
    for (size_t i = 0; i < kMaxListEntries && e[i] != 0; ++i) {
        if (e[i] == asked)
            return e[i];
        if (e[i + 1] != 0 && e[i] <= asked && asked < e[i + 1])
            return e[i + 1];
    }
    return r;
}

OSU_ERROR_WORD set_window(const Call& c, DeviceItem& item, bool directOutput)
{
    const OPM_SCAN_AREA& area = item.area;
    const WORD scan = scan_resolution(item);
    auto w = driver_block<SSD_WINDOW>(SSD_SET_WINDOW);
    w.x = area.x;
    w.y = area.y;
    w.width = area.width;
    w.height = area.height;
    w.xResolution = w.yResolution = scan;

    KindBits kb{};
    if (area.pixelType == IMM_PIXEL_ANY || !kind_of(area.pixelType, &kb))
        return raise(c.session, R_IMAGE_TYPE, OPM_FID_WINDOW);
    w.kind = kb.kind;
    w.bitsPerPixel = kb.bits;

    // The image manager decides on colour matching, and its check has to succeed before the window
    // reaches the driver.
    auto cm = imm_block<IMM_COLOR_MATCHING_BLOCK>(IMM_MSG_COLOR_MATCHING);
    if (OSU_ERROR_WORD e = imm(item, &cm))
        return e;
    w.colourMatching = cm.flag;
    auto check = imm_block<IMM_MMB>(IMM_MSG_CHECK_COLOR_MATCHING);
    if (OSU_ERROR_WORD e = imm(item, &check))
        return e;

    // The area is kept in pixels of the asked resolution. Asked 200 and scanned at 300, a width of
    // 1600 becomes 2400, the same stretch of paper.
    if (scan != area.resolution && area.resolution != 0) {
        w.x = scaled(w.x, scan, area.resolution);
        w.y = scaled(w.y, scan, area.resolution);
        w.width = scaled(w.width, scan, area.resolution);
        w.height = scaled(w.height, scan, area.resolution);
        // op_set_area applied the limits at the asked resolution, so after scaling the smallest
        // window is asked for again and the size raised to it.
        auto min = driver_block<SSD_WINDOW>(SSD_GET_MIN_WINDOW);
        min.kind = kb.kind;
        min.bitsPerPixel = kb.bits;
        if (OSU_ERROR_WORD e = driver(item, &min))
            return e;
        w.width = std::max(w.width, min.width);
        w.height = std::max(w.height, min.height);
    }
    w.deviceTone = directOutput ? 1 : 0;
    return driver(item, &w);
}

} // namespace opr
