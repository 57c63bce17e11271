/* What each edit kind does to one image: turns, pixel-type changes, the
 * driver's tone table and colour matching; adjustments and filters are in
 * imm_adjust.cpp and imm_filter.cpp. */
#include <cstring>
#include <new>
#include <vector>

#include "imm_private.h"
#include "vls_parallel.h"

namespace {

// Ties a rotation code of an edit to the library call that performs it; imm_turn searches the
// table and refuses codes it does not list.
struct OrientOp {
    DWORD code;
    LONG operation; /* HILXFM_Orient; 0 = through a rotation buffer */
};
constexpr OrientOp kOrientOps[] = {
    {RTM_ROT_0, 0},
    {RTM_ROT_90, HIL_ORIENT_CW},
    {RTM_ROT_180, HIL_ORIENT_HALF},
    {RTM_ROT_270, HIL_ORIENT_CCW},
    {RTM_ROT_MIRROR, HIL_ORIENT_MIRROR},
    {RTM_ROT_MIRROR_90, 0},
    {RTM_ROT_MIRROR_180, HIL_ORIENT_FLIP},
    {RTM_ROT_MIRROR_270, HIL_ORIENT_TRANSPOSE},
};

// The block serves both ways: the caller fills the inputs, and after a create request reads the
// new transform from the same block.
OSU_ERROR_WORD match_block(IMM_MANAGER* m, DWORD code, LTM_MATCH_BLOCK* b)
{
    b->head.code = code;
    b->head.tag = 3;
    return LTM_ProcessMMB(b);
}

/* Every line of an image, in place; the first failing line's error is
 * kept while the rest are still sent. */
template <typename Fn> OSU_ERROR_WORD each_line(IMM_IMAGE* image, Fn&& fn)
{
    const DWORD lines = imm_image_lines(image);
    OSU_ERROR_WORD first = 0;
    for (DWORD y = 0; y < lines; ++y) {
        BYTE* line = imm_image_line(image, y);
        // A line that cannot be read counts as an error of its own and does not stop the walk.
        const OSU_ERROR_WORD rc = line ? fn(line) : imm_error(IMM_FID_APPLY_EDIT, IMM_ERR_READ_LINE);
        if (rc && !first)
            first = rc;
    }
    return first;
}

// Each bit, highest first, becomes step equal bytes of 0 or 255, so step 1 yields grey and step 3
// yields RGB: 0xA0 starts with white, black, white.
void bit_line_to_bytes(BYTE* dst, const BYTE* src, DWORD width, DWORD step)
{
    for (DWORD x = 0; x < width; ++x) {
        const BYTE v = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        std::memset(dst + static_cast<std::size_t>(x) * step, v, step);
    }
}

// Rewrites a band line by line through a buffer, since the new line length differs from the old
// one. The source types taken are grey, text, RGB and bilevel; the target has already been checked
// by imm_change_pixel_type.
OSU_ERROR_WORD change_band_type(IMM_IMAGE* image, DWORD target)
{
    const DWORD from = image->pixelType;
    if (from == target)
        return 0;
    if (target == IMM_PIXEL_BILEVEL)
        return imm_halftone(image, HIL_BIN_THRESHOLD, 1);
    const bool fromGrey = from == IMM_PIXEL_GREY || from == IMM_PIXEL_TEXT;
    if (!(fromGrey || from == IMM_PIXEL_RGB || from == IMM_PIXEL_BILEVEL))
        return imm_error(IMM_FID_PIXEL_TYPE, IMM_ERR_PIXEL_TYPE);
    // Text and grey lines share one layout, so only the label changes and no pixel is touched.
    if (fromGrey && target == IMM_PIXEL_GREY) {
        image->pixelType = target;
        return 0;
    }
    const DWORD w = image->band.width;
    const DWORD newSize = IMM_BytesPerLine(w, target);
    void* p = nullptr;
    // Room for three bytes per pixel, the widest target, whichever way the conversion goes. A size
    // of 0 is treated as lack of memory.
    const DWORD bytes = imm_block_size(3, w);
    if (!newSize || !bytes || OSU_AllocateMem(1, bytes, &p) || !p)
        return imm_error(IMM_FID_PIXEL_TYPE, IMM_ERR_NO_MEMORY);
    BYTE* buf = static_cast<BYTE*>(p);
    OSU_ERROR_WORD rc = 0;
    const DWORD lines = image->band.fill;
    for (DWORD y = 0; y < lines && !rc; ++y) {
        const BYTE* src = imm_image_line(image, y);
        // Equal types and bilevel targets are already dealt with, so RGB can only go to grey here,
        // and grey or text only to RGB.
        if (from == IMM_PIXEL_RGB)
            HILCNV_RgbToGreyLine(buf, src, static_cast<LONG>(w));
        else if (fromGrey)
            HILCNV_GreyToRgbLine(buf, src, static_cast<LONG>(w));
        else
            bit_line_to_bytes(buf, src, w, target == IMM_PIXEL_RGB ? 3 : 1);
        rc = imm_band_store_line(image, y, buf, newSize);
    }
    OSU_FreeMem(buf);
    if (rc)
        return rc;
    // The type and read stride change only after the last line: the loop still reads lines in the
    // old layout through imm_image_line.
    image->pixelType = target;
    image->band.readStride = image->band.stride;
    return 0;
}

} // namespace

// Builds the turned image first and swaps it in afterwards, so a failed turn leaves the old image
// and its lock in place. The edit's sub-kind is checked even for a band, which otherwise returns
// success untouched.
OSU_ERROR_WORD imm_turn(IMM_IMAGE* image, const IMM_EDIT* edit)
{
    if (edit->u.orient.subKind != IMM_ORIENT_SUBKIND)
        return imm_error(IMM_FID_TURN, IMM_ERR_BAD_EDIT);
    if (image->bandFlag)
        return 0; // a band is turned as it is read
    const OrientOp* op = nullptr;
    for (const OrientOp& o : kOrientOps)
        if (o.code == edit->u.orient.code)
            op = &o;
    if (!op)
        return imm_error(IMM_FID_TURN, IMM_ERR_BAD_EDIT);
    if (!image->lock)
        return imm_error(IMM_FID_TURN, IMM_ERR_NO_IMAGE);
    DWORD rotation = 0;
    // A zero operation in the table selects the way through imm_turn_by_instance, which may report
    // its own code in rotation; that code takes precedence over the negative id below.
    const HIL_ID id = op->operation ? imm_hil_orient(image->lock, op->operation)
                                    : imm_turn_by_instance(image->lock, image->pixelType, op->code, &rotation);
    if (id < 0) {
        if (rotation)
            return imm_bare_error(IMM_FID_TURN, rotation);
        // -1: no image was made at all, without a library code
        return id == -1 ? imm_error(IMM_FID_TURN, IMM_ERR_CREATE_IMAGE) : imm_hil_error(IMM_FID_TURN, id);
    }
    imm_hil_unlock(image->lock);
    imm_hil_free(image->hilId);
    image->hilId = id;
    image->lock = imm_hil_lock(id);
    // A kept DIB shows the image before the turn and must not be handed out again.
    imm_image_drop_dib(image);
    return image->lock ? 0 : imm_error(IMM_FID_TURN, IMM_ERR_LOCK_IMAGE);
}

// Makes a new image of the target type and puts it into this record; a band is converted in place
// instead. Unlike the band route, an image already of the target type is still converted, so the
// record ends up with an image of its own.
OSU_ERROR_WORD imm_change_pixel_type(IMM_IMAGE* image, DWORD target)
{
    const bool valid = target == IMM_PIXEL_BILEVEL || target == IMM_PIXEL_GREY || target == IMM_PIXEL_RGB;
    if (image->bandFlag)
        return valid ? change_band_type(image, target) : imm_error(IMM_FID_PIXEL_TYPE, IMM_ERR_PIXEL_TYPE);

    // the old image belongs to the image this one was made from
    const HIL_LOCK from = image->lock;
    // The lock is saved first because the conversion below still reads from it. The old image is
    // neither unlocked nor freed here, and this comes before the type check, so that even a
    // refused target no longer leaves the record tied to it.
    imm_image_forget(image);
    if (!valid)
        return imm_error(IMM_FID_PIXEL_TYPE, IMM_ERR_PIXEL_TYPE);
    const HIL_ID id = imm_hil_convert(from, static_cast<LONG>(target));
    if (id < 0)
        return id == -1 ? imm_error(IMM_FID_PIXEL_TYPE, IMM_ERR_CREATE_IMAGE) : imm_hil_error(IMM_FID_PIXEL_TYPE, id);
    const HIL_LOCK lock = imm_hil_lock(id);
    if (!lock) {
        // The new id is not in the record yet, so nobody else would free it.
        imm_hil_free(id);
        return imm_error(IMM_FID_PIXEL_TYPE, IMM_ERR_LOCK_IMAGE);
    }
    image->hilId = id;
    image->lock = lock;
    image->pixelType = target;
    imm_image_drop_dib(image);
    return 0;
}

// Sends the lines one at a time to the device, which applies its tone table in place. RGB is
// treated only while colour matching is off, the exact opposite of imm_color_match, so no RGB page
// gets both.
OSU_ERROR_WORD imm_device_tone(IMM_MANAGER* m, IMM_IMAGE* image)
{
    const DWORD t = image->pixelType;
    if (!((t == IMM_PIXEL_GREY && !m->text) || (t == IMM_PIXEL_RGB && !m->colorMatching)))
        return 0;
    DWORD w = 0, h = 0;
    imm_image_size(image, &w, &h);
    const DWORD size = imm_image_line_size(image);
    return each_line(image, [&](BYTE* line) -> OSU_ERROR_WORD {
        SSD_TONE_BAND b{};
        b.head.code = SSD_APPLY_TONE;
        b.pixelKind = t;
        b.pixelsPerLine = w;
        b.lines = 1;
        b.stride = size;
        b.data = line;
        return OSU_DeviceIoctl(m->device, &b);
    });
}

// Does nothing when no transform is held. The pointer is cleared whatever the library answers, so
// the same transform is not disposed of twice.
void imm_dispose_xform(IMM_MANAGER* m)
{
    if (!m->xform)
        return;
    LTM_MATCH_BLOCK b{};
    b.xform = m->xform;
    match_block(m, LTM_MSG_DISPOSE_MATCH_XFORM, &b);
    m->xform = nullptr;
}

namespace {

// Lines per thread at the least when a page is matched on several.
constexpr DWORD kMatchRowsPerThread = 64;

/* Colour matching of every line, in place, the page split over threads:
 * the lines are looked up first on the caller's thread, each line is matched
 * on its own, and the error of the first failing line is kept while the
 * rest are still matched, as a one-thread walk would. */
OSU_ERROR_WORD match_lines(IMM_MANAGER* m, IMM_IMAGE* image)
{
    const DWORD lines = imm_image_lines(image), size = imm_image_line_size(image);
    std::vector<BYTE*> at;
    std::vector<OSU_ERROR_WORD> firstOf;
    // Both lists are sized before any thread starts, so the bad_alloc is caught here and turned
    // into an error code.
    try {
        at.resize(lines);
        firstOf.assign(lines, 0);
    } catch (const std::bad_alloc&) {
        return imm_error(IMM_FID_APPLY_EDIT, IMM_ERR_NO_MEMORY);
    }
    for (DWORD y = 0; y < lines; ++y)
        at[y] = imm_image_line(image, y);
    LTM_MATCH_XFORM* const xform = m->xform;
    // Threads share only the transform, the line size and the two lists, and each writes just the
    // firstOf entries of its own rows, so no lock is needed. The request block is local to each
    // line, because a shared one would be overwritten by other threads.
    vls::parallel_rows(lines, kMatchRowsPerThread, [&](DWORD first, DWORD end) {
        for (DWORD y = first; y < end; ++y) {
            if (!at[y]) {
                firstOf[y] = imm_error(IMM_FID_APPLY_EDIT, IMM_ERR_READ_LINE);
                continue;
            }
            LTM_MATCH_BLOCK b{};
            b.head.code = LTM_MSG_MATCH_LINE;
            b.head.tag = 3;
            b.xform = xform;
            b.pixels = at[y];
            b.bytes = size;
            firstOf[y] = LTM_ProcessMMB(&b);
        }
    });
    for (OSU_ERROR_WORD rc : firstOf)
        if (rc)
            return rc;
    return 0;
}

} // namespace

// Runs a whole cycle: dispose of a leftover transform, create a new one for this device, match the
// lines, dispose again. Images other than RGB, and managers with matching off, return success
// untouched.
OSU_ERROR_WORD imm_color_match(IMM_MANAGER* m, IMM_IMAGE* image)
{
    if (image->pixelType != IMM_PIXEL_RGB || !m->colorMatching)
        return 0;
    // A transform may still be held from an earlier failed match; overwriting the pointer below
    // would lose it.
    imm_dispose_xform(m);
    DWORD deviceId = 0;
    if (const OSU_ERROR_WORD rc = OSU_GetDeviceID(m->device, &deviceId))
        return rc;
    LTM_MATCH_BLOCK c{};
    c.deviceId = deviceId;
    c.srcProfile = LTM_PROFILE_SCANNER;
    c.dstProfile = LTM_PROFILE_MONITOR;
    if (const OSU_ERROR_WORD rc = match_block(m, LTM_MSG_CREATE_MATCH_XFORM, &c))
        return rc;
    m->xform = c.xform;

    const OSU_ERROR_WORD rc = match_lines(m, image);
    // Dropped before rc is tested, since even a failed match may have changed other lines.
    imm_image_drop_dib(image);
    if (rc)
        return rc; // the transform stays held until the next dispose
    LTM_MATCH_BLOCK d{};
    d.xform = m->xform;
    // Cleared before the request is sent, so the manager holds no stale pointer even if disposing
    // fails; that failure is returned to the caller.
    m->xform = nullptr;
    return match_block(m, LTM_MSG_DISPOSE_MATCH_XFORM, &d);
}

// A trial run: it creates the same transform as imm_color_match and disposes of it at once, so an
// error in device id or profiles shows up without an image. The manager's own transform is not
// touched.
OSU_ERROR_WORD imm_check_color_matching(IMM_MANAGER* m)
{
    if (!m->colorMatching)
        return 0;
    DWORD deviceId = 0;
    if (const OSU_ERROR_WORD rc = OSU_GetDeviceID(m->device, &deviceId))
        return rc;
    LTM_MATCH_BLOCK c{};
    c.deviceId = deviceId;
    c.srcProfile = LTM_PROFILE_SCANNER;
    c.dstProfile = LTM_PROFILE_MONITOR;
    if (const OSU_ERROR_WORD rc = match_block(m, LTM_MSG_CREATE_MATCH_XFORM, &c))
        return rc;
    LTM_MATCH_BLOCK d{};
    d.xform = c.xform;
    match_block(m, LTM_MSG_DISPOSE_MATCH_XFORM, &d);
    return 0;
}

// Passes one edit to its handler and returns that handler's result; an unknown kind is an error,
// not a no-op.
OSU_ERROR_WORD imm_run_edit(IMM_MANAGER* m, IMM_IMAGE* image, const IMM_EDIT* edit)
{
    switch (edit->kind) {
    case IMM_EDIT_EFFECT:
        return imm_effect(image, edit->u.effect);
    case IMM_EDIT_ORIENT:
        return imm_turn(image, edit);
    case IMM_EDIT_ADJUST:
        return imm_adjust(m, image, &edit->u.adjust);
    case IMM_EDIT_PIXEL_TYPE:
        return imm_change_pixel_type(image, edit->u.convert.pixelType);
    case IMM_EDIT_PIXEL_TYPE_ADJUST:
        // The type change comes first because the adjustment has to work on the converted pixels;
        // if it fails, no adjustment is tried.
        if (const OSU_ERROR_WORD rc = imm_change_pixel_type(image, edit->u.convert.pixelType))
            return rc;
        return imm_adjust(m, image, &edit->u.convert.adjust);
    case IMM_EDIT_DEVICE_TONE:
        return imm_device_tone(m, image);
    case IMM_EDIT_COLOR_MATCH:
        return imm_color_match(m, image);
    case IMM_EDIT_STORED_ADJUST:
        return imm_stored_adjust(m, image);
    default:
        return imm_error(IMM_FID_APPLY_EDIT, IMM_ERR_UNKNOWN_EDIT);
    }
}

/* ---- messages ---- */

OSU_ERROR_WORD imm_msg_check_color_matching(IMM_MANAGER* m, IMM_MMB*) { return imm_check_color_matching(m); }

OSU_ERROR_WORD imm_msg_release_text(IMM_MANAGER*, IMM_MMB*)
{
    // The request carries nothing but its code, all other fields being zero, and the library's
    // answer becomes the result of the message.
    LTM_MMB b{};
    b.code = LTM_MSG_RELEASE_TEXT_ENHANCE;
    return LTM_ProcessMMB(&b);
}
