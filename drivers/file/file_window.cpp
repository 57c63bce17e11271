/* Windows on the picture: the kind and depth check, SSD_SET_WINDOW and the
 * largest and smallest windows. */
#include "file_driver.h"

namespace filedrv {

namespace {

/* Bits of one delivered pixel for each output kind. */
BYTE delivered_bits(DWORD outputKind)
{
    switch (outputKind) {
    case OUT_BW: return 1;
    case OUT_GREY: return 8;
    default: return 24;
    }
}

DWORD bytes_per_line(DWORD outputKind, DWORD width)
{
    switch (outputKind) {
    case OUT_BW: return (width + 7) / 8;
    case OUT_GREY: return width;
    default: return 3 * width;
    }
}

void answer_geometry(const Context& c, SSD_WINDOW* w, DWORD x, DWORD y, DWORD width, DWORD height)
{
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->xResolution = w->yResolution = c.resolution;
}

} // namespace

/* The capabilities' offer, and only the depth the file's lines convert to:
 * a 1-bit window on a grey file would get 8-bit lines. */
bool kind_offered(const Context& c, BYTE kind, BYTE bits)
{
    const SSD_CAPS& caps = c.caps;
    const int depth = ssd_depth_index(bits);
    bool offered;
    switch (kind) {
    case SSD_KIND_BW:
        offered = (caps.flags & (SSD_CAPS_BW | SSD_CAPS_GREY)) && bits == 1;
        break;
    case SSD_KIND_GREY:
        offered = (caps.flags & SSD_CAPS_GREY) && depth >= 0 && (caps.greyDepths >> depth & 1);
        break;
    case SSD_KIND_COLOUR:
        offered = (caps.flags & SSD_CAPS_COLOUR) && depth >= 0 && (caps.colourDepths >> depth & 1);
        break;
    case SSD_KIND_FOURTH:
        offered = (caps.flags & SSD_CAPS_FOURTH) && depth >= 0 && (caps.fourthDepths >> depth & 1);
        break;
    default:
        offered = false;
        break;
    }
    return offered && bits == delivered_bits(c.outputKind);
}

OSU_ERROR_WORD set_window(Context& c, const SSD_WINDOW* w)
{
    if (w->xResolution == 0 || w->yResolution == 0)
        return err(SSD_FID_SET_WINDOW, SSD_ERR_BAD_PARAMETER, WINDOW_NO_RESOLUTION);
    if (!kind_offered(c, w->kind, w->bitsPerPixel))
        return err(FID_KIND, SSD_ERR_BAD_KIND);
    /* an empty window would scan nothing and call it a page */
    if (w->width == 0 || w->height == 0)
        return err(SSD_FID_SET_WINDOW, SSD_ERR_BAD_PARAMETER, WINDOW_EMPTY);
    const auto right = static_cast<unsigned long long>(w->x) + w->width;
    const auto bottom = static_cast<unsigned long long>(w->y) + w->height;
    if (w->xResolution != c.resolution || w->yResolution != c.resolution ||
        right > static_cast<unsigned long long>(c.image.width) ||
        bottom > static_cast<unsigned long long>(c.image.height))
        return err(SSD_FID_SET_WINDOW, SSD_ERR_BAD_PARAMETER, WINDOW_OUTSIDE);
    /* the lines of a running scan belong to the window it started with */
    end_scan(c);
    c.window = *w;
    c.windowSet = 1;
    c.bytesPerLine = bytes_per_line(c.outputKind, w->width);
    return 0;
}

OSU_ERROR_WORD max_window(const Context& c, SSD_WINDOW* w)
{
    if (!kind_offered(c, w->kind, w->bitsPerPixel))
        return err(FID_KIND, SSD_ERR_BAD_KIND);
    const DWORD width = static_cast<DWORD>(c.image.width), height = static_cast<DWORD>(c.image.height);
    answer_geometry(c, w, width - 1, height - 1, width, height);
    return 0;
}

OSU_ERROR_WORD min_window(const Context& c, SSD_WINDOW* w)
{
    if (!kind_offered(c, w->kind, w->bitsPerPixel))
        return err(FID_KIND, SSD_ERR_BAD_KIND);
    answer_geometry(c, w, 0, 0, 1, 1);
    return 0;
}

} // namespace filedrv
