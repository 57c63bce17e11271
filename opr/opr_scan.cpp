/* Scans into a new image of the item's image manager, their end, and
 * acquisitions that run to the end of the page or are kept for read-out. */
#include "opr_private.h"

namespace opr {

namespace {

void put_area(const DeviceItem& item, LONG* left, LONG* top, LONG* right, LONG* bottom)
{
    const OPM_SCAN_AREA& a = item.area;
    *left = static_cast<LONG>(a.x);
    *top = static_cast<LONG>(a.y);
    *right = static_cast<LONG>(a.x + a.width);
    *bottom = static_cast<LONG>(a.y + a.height);
}

/* before an acquisition, whose start does not depend on them */
void progress_end_and_release_text(const DeviceItem& item)
{
    auto end = imm_block<IMM_MMB>(IMM_MSG_PROGRESS_END);
    if (imm(item, &end) == 0) {
        auto release = imm_block<IMM_MMB>(IMM_MSG_RELEASE_TEXT);
        imm(item, &release);
    }
}

/* A new empty scan image; it also tells the image manager which device
 * slot its driver messages go to. */
OSU_ERROR_WORD new_image(DeviceItem& item, DWORD* image)
{
    auto fresh = imm_block<IMM_DEVICE_BLOCK>(IMM_MSG_NEW_IMAGE);
    fresh.device = static_cast<DWORD>(item.slot);
    fresh.sourceKind = static_cast<BYTE>(item.sourceKind);
    const OSU_ERROR_WORD w = imm(item, &fresh);
    if (w == 0) {
        item.deviceGiven = 1;
        *image = image_value(fresh.head);
    }
    return w;
}

void free_image(const DeviceItem& item, DWORD image)
{
    auto drop = imm_block<IMM_MMB>(IMM_MSG_FREE_IMAGE, image);
    imm(item, &drop);
}

constexpr DWORD kMaxSide = 32767;
constexpr int kMegaPixel = 1048576;
constexpr int kMaxMegaBytes = 500;

} // namespace

/* Areas the image manager cannot hold: a side above 32767 pixels, or more
 * than 500 megabytes of grey or colour. */
bool area_too_large(DWORD width, DWORD height, DWORD pixelType)
{
    if (width > kMaxSide || height > kMaxSide)
        return true;
    const int mega = MulDiv(static_cast<int>(width), static_cast<int>(height), kMegaPixel);
    if (pixelType == IMM_PIXEL_RGB && mega * 3 > kMaxMegaBytes)
        return true;
    return pixelType != IMM_PIXEL_BILEVEL && mega > kMaxMegaBytes;
}

OSU_ERROR_WORD op_scan_image(Call& c)
{
    auto& b = block_of<OPM_BLOCK>(c);
    DeviceItem& item = *c.item;
    if (item.stateBits & ITEM_SCANNED)
        return 0;
    if (item.stateBits & ITEM_KEPT)
        return raise(c.session, R_KEPT_BUSY, c.functionId);
    /* before anything is made or sent: without an area there is nothing
     * to scan */
    if (!item.areaSet)
        return raise(c.session, R_NO_AREA, c.functionId);

    DWORD image = 0;
    if (OSU_ERROR_WORD w = new_image(item, &image))
        return w;

    auto end = imm_block<IMM_MMB>(IMM_MSG_PROGRESS_END);
    OSU_ERROR_WORD w = imm(item, &end);
    if (w == 0) {
        auto release = imm_block<IMM_MMB>(IMM_MSG_RELEASE_TEXT);
        w = imm(item, &release);
    }
    if (w == 0)
        w = set_window(c, item, false);
    if (w == 0) {
        auto scan = imm_block<IMM_SCAN_BLOCK>(IMM_MSG_SCAN, image);
        scan.one = 1;
        scan.pixelType = item.area.pixelType;
        scan.text = item.textMode;
        put_area(item, &scan.left, &scan.top, &scan.right, &scan.bottom);
        scan.xResolution = item.area.resolution;
        scan.yResolution = scan_resolution(item);
        w = imm(item, &scan);
        if (w == 0) {
            b.image = image_value(scan.head);
            item.stateBits = ITEM_SCANNED;
            return 0;
        }
    }
    /* the empty image made for this scan goes again */
    free_image(item, image);
    return w;
}

OSU_ERROR_WORD op_end_scan(Call& c)
{
    const auto& b = block_of<OPM_BLOCK>(c);
    DeviceItem& item = *c.item;
    if (item.stateBits == 0)
        return raise(c.session, R_NO_SCAN, c.functionId);
    auto stop = imm_block<IMM_STOP_BLOCK>(IMM_MSG_STOP, b.image);
    stop.one = 1;
    if (OSU_ERROR_WORD w = imm(item, &stop))
        return w;
    item.stateBits &= static_cast<WORD>(~(ITEM_SCANNED | ITEM_KEPT));
    return 0;
}

OSU_ERROR_WORD op_acquire(Call& c)
{
    auto& b = block_of<OPM_ACQUIRE_REQUEST>(c);
    DeviceItem& item = *c.item;
    if (!item.areaSet)
        return raise(c.session, R_NO_AREA, c.functionId);
    const void* pathEnd = std::memchr(b.path, '\0', sizeof b.path);
    if (!pathEnd)
        return raise(c.session, R_PARAM, c.functionId, 1);
    if (!b.runToEnd && b.path[0] != '\0')
        return raise(c.session, R_KEPT_WITH_FILE, c.functionId);

    /* Only a new scan image tells the image manager the device slot; an
     * item that never scanned makes one and lets it go again, which leaves
     * the (empty) scan slot as it was. */
    if (!item.deviceGiven) {
        DWORD image = 0;
        if (OSU_ERROR_WORD w = new_image(item, &image))
            return w;
        free_image(item, image);
    }
    progress_end_and_release_text(item);
    if (OSU_ERROR_WORD w = set_window(c, item, b.noDirectOutput == 0))
        return w;

    const bool keep = b.runToEnd == 0;
    if (keep)
        item.stateBits |= ITEM_KEPT;
    auto drop_kept = [&] {
        if (keep)
            item.stateBits &= static_cast<WORD>(~ITEM_KEPT);
    };

    if (area_too_large(item.area.width, item.area.height, item.area.pixelType)) {
        drop_kept();
        return raise_code(c.session, OPM_ERR_IMAGE_TOO_LARGE, c.functionId);
    }

    auto a = imm_block<IMM_ACQUIRE_BLOCK>(IMM_MSG_ACQUIRE);
    a.whole = b.runToEnd ? 1 : 0;
    std::memcpy(a.path, b.path, static_cast<const char*>(pathEnd) - b.path + 1);
    a.formatRow = b.formatRow;
    a.fileResolution = b.fileValue;
    a.bandCallback = b.bandCallback;
    a.bandForm = b.bandForm;
    a.pixelType = item.area.pixelType;
    a.text = item.textMode;
    put_area(item, &a.left, &a.top, &a.right, &a.bottom);
    a.xResolution = item.area.resolution;
    a.yResolution = scan_resolution(item);
    const OSU_ERROR_WORD w = imm(item, &a);
    if (w == 0)
        b.head.status = a.head.status;
    if (w != 0 || OSU_GetErrorCode(a.head.status) == IMM_ERR_CANCELLED)
        drop_kept();
    return w;
}

} // namespace opr
