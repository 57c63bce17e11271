/* The image services around scans: image information, DIBs, scaled copies,
 * freeing, saving, replaying the edit history, the display callback and
 * the list of file formats. */
#include <algorithm>

#include "opr_private.h"

namespace opr {

// Two errors can compete here: a missing area is reported ahead of a failed orientation query,
// although the query runs first. The orientation field is filled in before either is returned.
OSU_ERROR_WORD op_get_image_info(Call& c)
{
    auto& b = block_of<OPM_IMAGE_INFO>(c);
    const DeviceItem& item = *c.item;
    /* the orientation message also checks that the image is this item's,
     * before its record is read */
    auto o = imm_block<IMM_VALUE_BLOCK>(IMM_MSG_GET_ORIENTATION, b.head.image);
    const OSU_ERROR_WORD checked = imm(item, &o);
    b.orientation = o.value;
    if (!item.areaSet)
        return raise(c.session, R_NO_AREA, OPM_FID_IMAGE_INFO_AREA);
    if (checked)
        return checked;

    DWORD width, height, pixelType;
    // An image reports its own size, as the differences of its edges: left 100 and right 900 give
    // a width of 800. Without an image the figures come from the item's area.
    if (b.head.image) {
        auto* image = reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(b.head.image));
        if (OSU_ERROR_WORD w = IMM_GetImageInfo(image, IMM_INFO_PIXEL_TYPE, &pixelType))
            return w;
        IMM_INFO_AREA_RECORD area{};
        if (OSU_ERROR_WORD w = IMM_GetImageInfo(image, IMM_INFO_AREA, &area))
            return w;
        width = static_cast<DWORD>(area.right - area.left);
        height = static_cast<DWORD>(area.bottom - area.top);
    } else {
        width = item.area.width;
        height = item.area.height;
        pixelType = item.area.pixelType;
    }
    // The swap has to come before the line length is computed, because bytesPerLine describes the
    // turned image.
    if (turned(b.orientation))
        std::swap(width, height);
    b.width = width;
    b.height = height;
    // Taken from the item's area even when an image is given.
    b.resolution = item.area.resolution;
    b.pixelType = pixelType;
    b.bytesPerLine = IMM_BytesPerLine(width, pixelType);
    return 0;
}

// The two switches are merged into the form bits: form 2 with flag80 set is sent as 0x82. The
// client's own form field is not changed.
OSU_ERROR_WORD op_get_dib(Call& c)
{
    auto& b = block_of<OPM_DIB_REQUEST>(c);
    auto d = imm_block<IMM_DIB_BLOCK>(IMM_MSG_GET_DIB, b.head.image);
    d.form = b.form;
    if (b.noCache)
        d.form |= IMM_DIB_NOCACHE;
    if (b.flag80)
        d.form |= 0x80;
    if (OSU_ERROR_WORD w = imm(*c.item, &d))
        return w;
    b.dib = d.dib;
    return 0;
}

// The new image's value replaces the source's in the block, so a client that still needs the
// source must keep its value elsewhere. On failure the block keeps the source.
OSU_ERROR_WORD op_copy_image(Call& c)
{
    auto& b = block_of<OPM_COPY_REQUEST>(c);
    auto copy = imm_block<IMM_COPY_BLOCK>(IMM_MSG_COPY_IMAGE, b.head.image);
    copy.pixelType = b.pixelType;
    copy.right = b.width;
    copy.bottom = b.height;
    if (OSU_ERROR_WORD w = imm(*c.item, &copy))
        return w;
    b.head.image = image_value(copy.head);
    return 0;
}

// The block keeps the image value after the call, so the client has to forget it itself.
OSU_ERROR_WORD op_free_image(Call& c)
{
    const auto& b = block_of<OPM_BLOCK>(c);
    auto f = imm_block<IMM_MMB>(IMM_MSG_FREE_IMAGE, b.image);
    return imm(*c.item, &f);
}

OSU_ERROR_WORD op_save_image(Call& c)
{
    auto& b = block_of<OPM_SAVE_REQUEST>(c);
    // The search is limited to the field, so a path without a terminator is refused with detail 1
    // instead of being read past its end.
    const void* end = std::memchr(b.path, '\0', sizeof b.path);
    if (!end)
        return raise(c.session, R_PARAM, c.functionId, 1);
    auto s = imm_block<IMM_SAVE_BLOCK>(IMM_MSG_SAVE_FILE, b.head.image);
    s.formatRow = b.formatRow;
    // Copies the terminator too: "a.bmp" takes 6 bytes.
    std::memcpy(s.path, b.path, static_cast<const char*>(end) - b.path + 1);
    if (OSU_ERROR_WORD w = imm(*c.item, &s))
        return w;
    b.head.status = s.head.status;
    return 0;
}

// The replay may answer with another image, so the client must go on with the value in the block.
// It is replaced only on success.
OSU_ERROR_WORD op_reprocess_image(Call& c)
{
    auto& b = block_of<OPM_BLOCK>(c);
    auto r = imm_block<IMM_MMB>(IMM_MSG_REPLAY, b.image);
    if (OSU_ERROR_WORD w = imm(*c.item, &r))
        return w;
    b.image = image_value(r);
    return 0;
}

OSU_ERROR_WORD op_set_display_callback(Call& c)
{
    const auto& b = block_of<OPM_DISPLAY_REQUEST>(c);
    auto d = imm_block<IMM_DRAW_CALLBACK_BLOCK>(IMM_MSG_SET_DRAW_CALLBACK);
    d.callback = b.callback;
    d.form = b.form;
    return imm(*c.item, &d);
}

// Runs without session or item, so it calls the image manager's function directly. The cursor is
// passed by address and lives in the client's block; nothing is kept here between calls.
OSU_ERROR_WORD op_get_file_format(Call& c)
{
    auto& b = block_of<OPM_FILE_FORMAT_REQUEST>(c);
    return IMM_GetFileFormat(reinterpret_cast<IMM_IMAGE*>(static_cast<UINT_PTR>(b.image)), b.pixelType, &b.cursor,
                             b.extension);
}

} // namespace opr
