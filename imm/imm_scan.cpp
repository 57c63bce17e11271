/* The scan road (IMM_MSG_SCAN): the whole page into an image of the
 * imaging library, read in chunks of 64 lines, shown to the client as it
 * arrives; the entry then rebuilds the edited image from the history. */
#include <algorithm>
#include <cstring>

#include "imm_private.h"

namespace {

constexpr char kScanName[] = "Scan_XXX";

/* The turned page as a DIB source: line y of the rotation instance. */
struct TurnedPage {
    RTM_ROT_INST* inst;
};

const BYTE* turned_line(void* context, DWORD y)
{
    return static_cast<const BYTE*>(RTM_GetBufferAddr(static_cast<TurnedPage*>(context)->inst, y, 1));
}

/* rotation instances hold black and white, grey or RGB lines */
DWORD instance_type(DWORD pixelType)
{
    return pixelType == IMM_PIXEL_BILEVEL || pixelType == IMM_PIXEL_RGB ? pixelType : DWORD(IMM_PIXEL_GREY);
}

/* Lines a to b of the page just read, brought up to date in the image's
 * display DIB and shown. */
void show(IMM_MANAGER* m, IMM_IMAGE* image, DWORD w, DWORD lines, DWORD a, DWORD b)
{
    if (!m->display || a >= b)
        return;
    const DWORD code = image->orientation;
    IMM_DIB_SOURCE src = imm_dib_source_of(image);
    TurnedPage page{image->turnedInst};
    DWORD from = a, to = b, end = b;
    if (code && image->turnedInst) {
        src.bitOffset = 0;
        src.line = turned_line;
        src.context = &page;
        if (code & 1) {
            // a quarter turn moves every row of the page
            src.width = lines;
            src.height = w;
            from = 0;
            to = end = w;
        } else if ((code & 3) == 2) {
            from = lines - b;
            to = lines - a;
        }
    }
    const BYTE form = m->displayForm & IMM_DIB_FORM_MASK;
    if (image->dib && image->dibForm != form)
        imm_image_drop_dib(image);
    if (!image->dib) {
        image->dib = imm_dib_create(&src, form, src.height, IMM_DIB_HALF);
        image->dibForm = form;
    }
    if (!image->dib || !imm_dib_put_lines(image->dib, &src, IMM_DIB_HALF, from, to, 0))
        return; /* the page is read all the same; only the view lags */
    m->display(image->dib, end, 0);
}

/* The page's lines into the image (width w, `lines` lines, line size s). */
OSU_ERROR_WORD read_page(IMM_MANAGER* m, IMM_IMAGE* image, DWORD w, DWORD lines, DWORD s)
{
    image->orientation = imm_history_orientation(m);
    if (image->orientation) {
        const DWORD rc = RTM_CreateRotInst(image->orientation, w, lines, instance_type(image->pixelType), TRUE,
                                           &image->turnedInst);
        if (rc)
            return imm_bare_error(IMM_FID_SCAN, rc);
    }
    const DWORD imageLine = imm_hil_bytes_per_line(image->lock);
    OSU_ERROR_WORD rc = 0;
    bool stopped = false;
    for (DWORD c = 0; c < lines && !rc && !stopped; c += IMM_READ_CHUNK) {
        const DWORD n = std::min<DWORD>(lines - c, IMM_READ_CHUNK);
        SSD_READ_BLOCK read;
        rc = imm_driver_read(m, image, image->readBuffer, s, n, false, &read);
        if (rc)
            break;
        const DWORD got = read.linesDelivered;
        for (DWORD i = 0; i < got && !rc; ++i) {
            BYTE* line = HILIMG_GetLine(image->lock, LONG(c + i));
            if (!line) {
                rc = imm_error(IMM_FID_ACQUIRE, IMM_ERR_READ_LINE);
                break;
            }
            std::memcpy(line, image->readBuffer + std::size_t(i) * s, std::min(s, imageLine));
        }
        if (!rc && image->turnedInst && got)
            rc = imm_bare_error(IMM_FID_SCAN, RTM_PutBuffer(image->turnedInst, got, image->readBuffer, 0));
        if (rc)
            break;
        show(m, image, w, lines, c, c + got);
        stopped = read.stopped != 0;
        // only a stop may end the page early
        if (!stopped && got < n)
            rc = imm_error(IMM_FID_SCAN, IMM_ERR_SHORT_READ);
    }
    if (!rc && !stopped && image->turnedInst)
        rc = imm_bare_error(IMM_FID_SCAN, RTM_PutBuffer(image->turnedInst, 0, nullptr, 1));
    for (RTM_ROT_INST** inst : {&image->turnedInst, &image->rawInst})
        if (*inst) {
            RTM_DestroyRotInst(*inst);
            *inst = nullptr;
        }
    return rc;
}

void drop_page(IMM_IMAGE* image)
{
    imm_image_drop_dib(image);
    imm_hil_unlock(image->lock);
    if (image->hilId >= 0)
        imm_hil_free(image->hilId);
    image->lock = 0;
    image->hilId = -1;
}

} // namespace

OSU_ERROR_WORD imm_scan_page(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_SCAN_BLOCK*>(block);
    IMM_IMAGE* image = m->scan;
    if (!image)
        return imm_error(IMM_FID_SCAN_SETUP, IMM_ERR_NO_IMAGE);
    m->left = b->left;
    m->top = b->top;
    m->right = b->right;
    m->bottom = b->bottom;
    m->xResolution = b->xResolution;
    m->yResolution = b->yResolution;
    m->text = b->text;
    image->pixelType = b->pixelType;

    const LONGLONG w = LONGLONG(b->right) - b->left, h = LONGLONG(b->bottom) - b->top;
    if (w <= 0 || h <= 0)
        return imm_error(IMM_FID_SCAN_SETUP, IMM_ERR_BAD_ARGUMENT);
    if (w > HIL_MAX_SIDE || h > HIL_MAX_SIDE)
        return imm_error(IMM_FID_SCAN_IMAGE, IMM_ERR_CREATE_IMAGE);
    BYTE kind = 0, bits = 0;
    if (const OSU_ERROR_WORD rc = imm_driver_kind(image->pixelType, &kind, &bits))
        return rc;

    // a page scanned before into this image gives way to the new one
    drop_page(image);
    image->resolution = b->xResolution;
    image->hilId = imm_hil_create(LONG(w), LONG(h), LONG(image->pixelType));
    if (image->hilId < 0) {
        image->hilId = -1;
        return imm_error(IMM_FID_SCAN_IMAGE, IMM_ERR_CREATE_IMAGE);
    }
    HILIMG_AttributeById(image->hilId, HIL_ATTR_NAME, 0, 0, const_cast<char*>(kScanName));
    const LONG dpm = LONG((DWORD(b->xResolution) * 10000 + 127) / 254);
    HILIMG_AttributeById(image->hilId, HIL_ATTR_SET_RESOLUTION, 1, dpm, nullptr);
    HILIMG_AttributeById(image->hilId, HIL_ATTR_SET_RESOLUTION, 2, dpm, nullptr);
    image->lock = imm_hil_lock(image->hilId);
    if (!image->lock) {
        drop_page(image);
        return imm_error(IMM_FID_SCAN_IMAGE, IMM_ERR_LOCK_IMAGE);
    }

    SSD_START_BLOCK start{};
    start.head.code = SSD_START;
    start.head.tag = SSD_TAG_IMM;
    start.head.image = DWORD(reinterpret_cast<UINT_PTR>(image));
    start.progress = m->progress;
    start.progressContext = m->progressContext;
    OSU_ERROR_WORD rc = imm_device_message(m, image, &start.head);
    if (!rc) {
        const DWORD bytes = imm_block_size(start.bytesPerLine, IMM_READ_CHUNK);
        void* p = nullptr;
        if (!bytes)
            rc = imm_error(IMM_FID_SCAN, IMM_ERR_TOO_LARGE);
        else
            rc = OSU_AllocateMem(1, bytes, &p);
        image->readBuffer = static_cast<BYTE*>(p);
    }
    if (!rc)
        rc = read_page(m, image, DWORD(w), DWORD(h), start.bytesPerLine);
    if (image->readBuffer) {
        OSU_FreeMem(image->readBuffer);
        image->readBuffer = nullptr;
    }
    imm_resampler_free(&image->resampler);
    if (rc) {
        drop_page(image);
        return rc;
    }
    return imm_error(IMM_FID_SCAN, IMM_ERR_SCAN_COMPLETE);
}
