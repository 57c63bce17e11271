/* Adjustments of an IMM_ADJUST record: tone tables of the line-
 * transformation library, halftoning through the imaging library's
 * binarizer, and the filters (imm_filter.cpp). */
#include <cstring>

#include "imm_private.h"

namespace {

/* user levels -50..50 become the library's 0..100 */
BYTE to_library_level(SHORT level)
{
    // Levels at or past either end are clamped before the cast, so the sum stays inside a BYTE:
    // -50 gives 0, 0 gives 50, 20 gives 70 and 50 gives 100.
    if (level <= IMM_LEVEL_MIN)
        return 0;
    if (level >= IMM_LEVEL_MAX)
        return 100;
    return static_cast<BYTE>(level + 50);
}

/* One tone pass of the line-transformation library over every line, in
 * place; the library's table is freed by a last call without a line. */
OSU_ERROR_WORD tone_pass(IMM_IMAGE* image, DWORD code, const LTM_ADJUST_PARAMS& params)
{
    DWORD w = 0, h = 0;
    imm_image_size(image, &w, &h);
    const DWORD lines = imm_image_lines(image);
    const DWORD size = imm_image_line_size(image);
    // the library counts pixels; its 16-bit line sizes are only noted
    if (w > 0xFFFF)
        return imm_error(IMM_FID_ADJUST, IMM_ERR_TOO_LARGE);

    LTM_ADJUST_PARAMS p = params;
    LTM_LINE line{};
    line.srcLineSize = line.dstLineSize = static_cast<WORD>(size > 0xFFFF ? 0xFFFF : size);
    // The pixel counts are 16 bits wide, which is why a wider image is refused above instead of
    // being cut to a wrong width here.
    line.srcPixels = line.pixels = static_cast<WORD>(w);
    LTM_TONE_BLOCK b{};
    b.head.code = code;
    b.head.tag = 3;
    b.head.image = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(image));
    b.table = nullptr;
    // text pages are grey bytes to the tone tables
    b.pixelType = image->pixelType == IMM_PIXEL_TEXT ? DWORD(IMM_PIXEL_GREY) : image->pixelType;
    b.line = &line;
    b.params = &p;

    OSU_ERROR_WORD rc = 0;
    for (DWORD y = 0; y < lines && !rc; ++y) {
        BYTE* px = imm_image_line(image, y);
        if (!px) {
            rc = imm_error(IMM_FID_ADJUST, IMM_ERR_READ_LINE);
            break;
        }
        line.src = line.dst = px;
        // Cleared for each line, so a status left in the block by the previous call is not carried
        // into the next one.
        b.head.status = 0;
        rc = LTM_ProcessMMB(&b);
    }
    // Reached after a failed line as well, because the loop breaks instead of returning; an early
    // return there would leave the library's table allocated. The result of this closing call is
    // dropped so that rc still reports the line error.
    line.src = line.dst = nullptr;
    LTM_ProcessMMB(&b);
    return rc;
}

// The leftmost pixel goes to the highest bit: x = 10 sets 0x20 in byte 1. The row is cleared first
// because the loop only sets bits, which also leaves the padding bits of the last byte at zero.
void pack_bits(BYTE* dst, const BYTE* src, DWORD width)
{
    std::memset(dst, 0, (width + 7) / 8);
    for (DWORD x = 0; x < width; ++x)
        if (src[x])
            dst[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
}

} // namespace

// Takes one of two routes. In a band each binarized line is packed to bits and stored back at
// once; otherwise the lines keep their pixel format until all are done, and the whole image is
// then converted. The pixel type changes last, because the line loop still reads it.
OSU_ERROR_WORD imm_halftone(IMM_IMAGE* image, DWORD method, DWORD parameter)
{
    if (image->pixelType == IMM_PIXEL_BILEVEL)
        return imm_error(IMM_FID_ADJUST, IMM_ERR_ALREADY_BILEVEL);
    DWORD w = 0, h = 0;
    imm_image_size(image, &w, &h);
    const DWORD lines = imm_image_lines(image);
    const DWORD size = imm_image_line_size(image);
    const DWORD bits = (w + 7) / 8;

    HIL_BINARIZER bin = HILCNV_CreateBinarizer(static_cast<LONG>(method), static_cast<LONG>(parameter),
                                               static_cast<LONG>(image->pixelType), static_cast<LONG>(w));
    if (!bin)
        return imm_error(IMM_FID_ADJUST, IMM_ERR_LIB_OTHER);
    void* p = nullptr;
    // One block holds both buffers: the binarizer's output in the first size bytes and the packed
    // row behind it, 13 bytes for a width of 100. A line size of zero ends in the same error.
    if (!size || OSU_AllocateMem(1, size + bits, &p) || !p) {
        HILCNV_FreeBinarizer(bin);
        return imm_error(IMM_FID_ADJUST, IMM_ERR_NO_MEMORY);
    }
    BYTE* buf = static_cast<BYTE*>(p);
    BYTE* packed = buf + size;

    OSU_ERROR_WORD rc = 0;
    for (DWORD y = 0; y < lines && !rc; ++y) {
        BYTE* line = imm_image_line(image, y);
        if (!line) {
            rc = imm_error(IMM_FID_ADJUST, IMM_ERR_READ_LINE);
            break;
        }
        HILCNV_BinarizeLine(bin, buf, line, static_cast<LONG>(w));
        if (image->bandFlag) {
            // the first byte of a pixel tells black from white
            const DWORD step = image->pixelType == IMM_PIXEL_RGB ? 3 : 1;
            // Compacting in place works because x * step is never behind x: for RGB, bytes 0, 3
            // and 6 move to 0, 1 and 2.
            for (DWORD x = 0; x < w; ++x)
                buf[x] = buf[x * step];
            pack_bits(packed, buf, w);
            rc = imm_band_store_line(image, y, packed, bits);
        } else {
            std::memcpy(line, buf, size);
        }
    }
    // Both are released before rc is examined, so a failed line leaks neither.
    HILCNV_FreeBinarizer(bin);
    OSU_FreeMem(buf);
    if (rc)
        return rc;

    if (image->bandFlag) {
        image->band.readStride = image->band.stride;
    } else {
        const HIL_ID id = imm_hil_convert(image->lock, IMM_PIXEL_BILEVEL);
        if (id < 0)
            return imm_hil_error(IMM_FID_ADJUST, id);
        // The old image is given up only once the conversion has succeeded; a failed conversion
        // returns with the old handle and lock still in place.
        imm_hil_unlock(image->lock);
        imm_hil_free(image->hilId);
        image->hilId = id;
        image->lock = imm_hil_lock(id);
        if (!image->lock)
            return imm_error(IMM_FID_ADJUST, IMM_ERR_LOCK_IMAGE);
    }
    image->pixelType = IMM_PIXEL_BILEVEL;
    return 0;
}

OSU_ERROR_WORD imm_adjust(IMM_MANAGER*, IMM_IMAGE* image, const IMM_ADJUST* a)
{
    if (a->type > IMM_ADJ_LAST)
        return imm_error(IMM_FID_ADJUST, IMM_ERR_BAD_EDIT);

    LTM_ADJUST_PARAMS p{};
    OSU_ERROR_WORD rc = 0;
    switch (a->type) {
    case IMM_ADJ_NONE:
        break;
    case IMM_ADJ_COLOR_BALANCE:
        p.red = to_library_level(a->value[0]);
        p.green = to_library_level(a->value[1]);
        p.blue = to_library_level(a->value[2]);
        rc = tone_pass(image, LTM_MSG_COLOR_BALANCE, p);
        break;
    case IMM_ADJ_TONE_CURVE:
        p.highlight = to_library_level(a->value[0]);
        p.midtone = to_library_level(a->value[1]);
        p.shadow = to_library_level(a->value[2]);
        rc = tone_pass(image, LTM_MSG_TONE_CURVE, p);
        break;
    case IMM_ADJ_CONTRAST:
        // Level 0 means no change, so the pass over all lines is skipped. The single contrast and
        // brightness kinds read value[3], while the combined kind reads value[0] and value[1].
        if (a->value[3] != 0) {
            p.contrast = to_library_level(a->value[3]);
            rc = tone_pass(image, LTM_MSG_CONTRAST, p);
        }
        break;
    case IMM_ADJ_BRIGHTNESS:
        if (a->value[3] != 0) {
            p.brightness = to_library_level(a->value[3]);
            rc = tone_pass(image, LTM_MSG_BRIGHTNESS, p);
        }
        break;
    case IMM_ADJ_BRIGHTNESS_CONTRAST:
        if (a->value[0] != 0) {
            p.brightness = to_library_level(a->value[0]);
            rc = tone_pass(image, LTM_MSG_BRIGHTNESS, p);
        }
        if (!rc && a->value[1] != 0) {
            // A fresh parameter block keeps the brightness of the first pass out of the contrast
            // pass, which runs only if the first one succeeded.
            LTM_ADJUST_PARAMS c{};
            c.contrast = to_library_level(a->value[1]);
            rc = tone_pass(image, LTM_MSG_CONTRAST, c);
        }
        break;
    case IMM_ADJ_HALFTONE:
        rc = imm_halftone(image, a->method, a->parameter);
        break;
    default:
        rc = imm_filter(image, a);
        break;
    }
    // Done after an error too, since lines before the failing one have already been changed in
    // place and a kept DIB would show the old pixels.
    imm_image_drop_dib(image);
    return rc;
}

OSU_ERROR_WORD imm_stored_adjust(IMM_MANAGER* m, IMM_IMAGE* image)
{
    // Bilevel and text images pass through unchanged with success, as do grey ones while the
    // manager is in text mode.
    if (image->pixelType == IMM_PIXEL_RGB || (image->pixelType == IMM_PIXEL_GREY && !m->text))
        return imm_adjust(m, image, &m->adjust);
    return 0;
}
