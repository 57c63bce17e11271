/* The device-message step: every driver message of a scan or an
 * acquisition passes here, so that the client gets lines of exactly its
 * area at its resolution, colour-matched and turned into text on the way. */
#include "imm_private.h"

namespace {

// Routes scan and acquisition messages between the callers, the resampler and the driver. A start
// sets up the resampler and, for RGB band images with matching on, a colour transform kept in the
// manager; later reads are resampled and then matched with it, so the start must come first. Reads
// of text pages take their own path, and other messages reach the driver directly. The read and
// stop helpers build their blocks and use the same routing, except for raw reads.
struct DriverKind {
    DWORD pixelType;
    BYTE kind;
    BYTE bits;
};

// Text is read as 8-bit grey, so it shares the grey kind. A pixel type without a row here is
// refused by imm_driver_kind.
constexpr DriverKind kKinds[] = {
    {IMM_PIXEL_BILEVEL, SSD_KIND_BW, 1},
    {IMM_PIXEL_GREY, SSD_KIND_GREY, 8},
    {IMM_PIXEL_TEXT, SSD_KIND_GREY, 8},
    {IMM_PIXEL_PALETTE, SSD_KIND_FIFTH, 8},
    {IMM_PIXEL_RGB, SSD_KIND_COLOUR, 24},
};

bool matches_colour(const IMM_MANAGER* m, const IMM_IMAGE* image)
{
    return image && image->bandFlag && image->pixelType == IMM_PIXEL_RGB && m->colorMatching;
}

/* A new transform for the acquisition's device; colour matching is
 * switched off for the manager when none can be made. */
OSU_ERROR_WORD start_matching(IMM_MANAGER* m)
{
    // The old transform goes first, so a failed device query below leaves none behind.
    imm_dispose_xform(m);
    DWORD id = 0;
    if (const OSU_ERROR_WORD rc = OSU_GetDeviceID(m->device, &id))
        return rc;
    LTM_MATCH_BLOCK b{};
    b.head.code = LTM_MSG_CREATE_MATCH_XFORM;
    b.head.tag = SSD_TAG_IMM;
    b.deviceId = id;
    b.srcProfile = LTM_PROFILE_SCANNER;
    b.dstProfile = LTM_PROFILE_GENERIC_MONITOR;
    // Failing to make a transform does not fail the scan: the start still answers 0, and the
    // cleared flag makes later reads skip matching.
    if (LTM_ProcessMMB(&b) || !b.xform) {
        m->xform = nullptr;
        m->colorMatching = 0;
        return 0;
    }
    m->xform = b.xform;
    return 0;
}

OSU_ERROR_WORD match_lines(IMM_MANAGER* m, IMM_IMAGE* image, const SSD_READ_BLOCK* read)
{
    // An empty read must leave here, since a size of 0 below is reported as too large.
    if (!m->xform || !read->linesDelivered)
        return 0;
    // The lines are matched as one block, taken to lie band.lineSize bytes apart.
    const DWORD bytes = imm_block_size(image->band.lineSize, read->linesDelivered);
    if (!bytes)
        return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_TOO_LARGE);
    LTM_MATCH_BLOCK b{};
    b.head.code = LTM_MSG_MATCH_LINE;
    b.head.tag = SSD_TAG_IMM;
    b.xform = m->xform;
    b.pixels = read->buffer;
    b.bytes = bytes;
    return LTM_ProcessMMB(&b);
}

} // namespace

// On an unknown pixel type kind and bits are left unset.
OSU_ERROR_WORD imm_driver_kind(DWORD pixelType, BYTE* kind, BYTE* bits)
{
    for (const DriverKind& k : kKinds)
        if (k.pixelType == pixelType) {
            *kind = k.kind;
            *bits = k.bits;
            return 0;
        }
    return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_PIXEL_TYPE);
}

OSU_ERROR_WORD imm_device_message(IMM_MANAGER* m, IMM_IMAGE* image, SSD_BLOCK* block)
{
    if (!m || !block)
        return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_BAD_ARGUMENT);
    // Only reads branch off here; the start of a text page still sets up the resampler below.
    if (m->text && block->code == SSD_READ)
        return imm_text_read(m, image, reinterpret_cast<SSD_READ_BLOCK*>(block));

    switch (block->code) {
    case SSD_START: {
        if (const OSU_ERROR_WORD rc = imm_resampler_start(m, image, reinterpret_cast<SSD_START_BLOCK*>(block)))
            return rc;
        return matches_colour(m, image) ? start_matching(m) : 0;
    }
    case SSD_READ: {
        auto* read = reinterpret_cast<SSD_READ_BLOCK*>(block);
        // Resampling comes first because matching works on the lines it delivered, in the same
        // buffer.
        if (const OSU_ERROR_WORD rc = imm_resampled_read(m, image, read))
            return rc;
        return matches_colour(m, image) ? match_lines(m, image, read) : 0;
    }
    default:
        return OSU_DeviceIoctl(m->device, block);
    }
}

OSU_ERROR_WORD imm_driver_read(IMM_MANAGER* m, IMM_IMAGE* image, BYTE* buffer, DWORD lineSize, DWORD lines,
                               bool raw, SSD_READ_BLOCK* read)
{
    *read = SSD_READ_BLOCK{};
    read->head.code = SSD_READ;
    read->head.tag = SSD_TAG_IMM;
    read->head.image = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(image));
    read->buffer = buffer;
    read->bytesPerLine = lineSize;
    read->linesWanted = lines;
    // A raw read skips text conversion, resampling and matching. The count is limited below even
    // when rc is an error: 70 reported for 64 wanted becomes 64.
    const OSU_ERROR_WORD rc = raw ? OSU_DeviceIoctl(m->device, read) : imm_device_message(m, image, &read->head);
    // a driver never hands over more lines than were asked for
    if (read->linesDelivered > lines)
        read->linesDelivered = lines;
    return rc;
}

// SSD_STOP falls to the default case, so it reaches the driver for text pages too.
OSU_ERROR_WORD imm_driver_stop(IMM_MANAGER* m, IMM_IMAGE* image)
{
    SSD_BLOCK stop{};
    stop.code = SSD_STOP;
    stop.image = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(image));
    return imm_device_message(m, image, &stop);
}
