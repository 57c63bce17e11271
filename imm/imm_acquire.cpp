/* The acquisition road (IMM_MSG_ACQUIRE): the page is held as a moving
 * band of at most 80 lines (64 new ones and 8 of the page above and below),
 * each band gets the stored adjustment and the edit history, and the bands
 * go to the band callback, to a file written while scanning, or to the
 * client's own line reads (IMM_MSG_READ_LINES). */
#include <algorithm>
#include <cstring>
#include <utility>

#include "imm_private.h"

namespace {

constexpr DWORD kBorder = IMM_OVERLAP_LINES / 2; /* page lines above and below a band */

/* rotation instances hold black and white, grey or RGB lines */
DWORD instance_type(DWORD pixelType)
{
    return pixelType == IMM_PIXEL_BILEVEL || pixelType == IMM_PIXEL_RGB ? pixelType : DWORD(IMM_PIXEL_GREY);
}

OSU_ERROR_WORD allocate_lines(DWORD fid, DWORD lineSize, DWORD lines, BYTE** out)
{
    *out = nullptr;
    const DWORD bytes = imm_block_size(lineSize, lines);
    if (!bytes)
        return imm_error(fid, IMM_ERR_TOO_LARGE);
    void* p = nullptr;
    if (const OSU_ERROR_WORD rc = OSU_AllocateMem(1, bytes, &p))
        return rc;
    *out = static_cast<BYTE*>(p);
    return 0;
}

void free_block(BYTE*& p)
{
    if (p)
        OSU_FreeMem(p);
    p = nullptr;
}

/* An effect that looks along x or y looks along the other axis when the
 * turns after it in the history add up to a quarter turn. */
DWORD turned_effect(DWORD code)
{
    constexpr std::pair<DWORD, DWORD> kPairs[] = {{2, 3}, {4, 5}, {8, 9}, {11, 12}};
    for (const auto& [a, b] : kPairs) {
        if (code == a)
            return b;
        if (code == b)
            return a;
    }
    return code;
}

/* The stored adjustment and the history on one band (function id 50).  The
 * band is turned already, so turn records only count for the effects. */
OSU_ERROR_WORD replay_band(IMM_MANAGER* m, IMM_IMAGE* image)
{
    if (image->pixelType == IMM_PIXEL_RGB || (image->pixelType == IMM_PIXEL_GREY && !m->text))
        imm_stored_adjust(m, image); /* a band without it is still a band */
    const DWORD whole = imm_history_orientation(m);
    DWORD met = RTM_ROT_0;
    for (const IMM_HISTORY_NODE* node = m->first; node; node = node->next) {
        const IMM_EDIT& e = node->record;
        if (e.kind == IMM_EDIT_ORIENT) {
            if (e.u.orient.subKind == IMM_ORIENT_SUBKIND)
                met = imm_orient_compose(met, e.u.orient.code);
            continue;
        }
        if (!imm_edit_applies(image->pixelType, &e))
            continue;
        OSU_ERROR_WORD rc = 0;
        switch (e.kind) {
        case IMM_EDIT_EFFECT: {
            const bool across = imm_orient_compose(whole, imm_orient_inverse(met)) & 1;
            rc = imm_effect(image, across ? turned_effect(e.u.effect) : e.u.effect);
            break;
        }
        case IMM_EDIT_ADJUST:
            rc = imm_adjust(m, image, &e.u.adjust);
            break;
        case IMM_EDIT_PIXEL_TYPE:
            rc = imm_change_pixel_type(image, e.u.convert.pixelType);
            break;
        case IMM_EDIT_PIXEL_TYPE_ADJUST:
            rc = imm_change_pixel_type(image, e.u.convert.pixelType);
            if (!rc)
                rc = imm_adjust(m, image, &e.u.convert.adjust);
            break;
        default:
            rc = imm_error(IMM_FID_BAND, IMM_ERR_UNKNOWN_EDIT);
            break;
        }
        if (rc)
            return rc;
    }
    return 0;
}

/* The band's lines at the stride they have now. */
const BYTE* band_line(void* context, DWORD y)
{
    const auto* image = static_cast<const IMM_IMAGE*>(context);
    const IMM_BAND& b = image->band;
    return b.buffer && y < b.fill ? b.buffer + std::size_t(y) * b.stride : nullptr;
}

/* The band as a DIB, handed to the band callback; false ends the page. */
bool hand_band(IMM_MANAGER* m, IMM_IMAGE* image)
{
    const IMM_BAND& b = image->band;
    IMM_DIB_SOURCE src{};
    src.width = b.width;
    src.height = b.fill;
    src.pixelType = image->pixelType;
    src.line = band_line;
    src.context = image;
    const BYTE form = m->bandForm & IMM_DIB_FORM_MASK;
    imm_image_drop_dib(image);
    image->dib = imm_dib_create(&src, form, b.count, IMM_DIB_FULL);
    image->dibForm = form;
    if (!image->dib)
        return false;
    bool go = imm_dib_put_lines(image->dib, &src, IMM_DIB_FULL, b.first, b.first + b.count, b.first);
    if (go)
        go = BYTE(m->band(image->dib, 0, 0)) != 0;
    imm_image_drop_dib(image); /* the client copies what it keeps */
    return go;
}

/* The next band (only when the cursor has left the current one): false
 * when none can be had, with an error word in *error or 0. */
bool refill(IMM_MANAGER* m, IMM_IMAGE* image, OSU_ERROR_WORD* error)
{
    *error = 0;
    IMM_BAND& b = image->band;
    if (b.delivered >= b.height)
        return false;
    const DWORD remaining = b.height - b.delivered;
    b.stride = b.readStride = b.lineSize;
    image->pixelType = b.acquirePixelType;

    const bool firstBand = !b.buffer;
    if (firstBand) {
        if ((*error = allocate_lines(IMM_FID_ACQUIRE, b.lineSize, IMM_BAND_LINES, &b.buffer)))
            return false;
        if ((*error = allocate_lines(IMM_FID_ACQUIRE, b.lineSize, IMM_OVERLAP_LINES, &b.overlap))) {
            free_block(b.buffer);
            return false;
        }
        b.capacity = b.lineSize;
    } else {
        std::memcpy(b.buffer, b.overlap, std::size_t(IMM_OVERLAP_LINES) * b.lineSize);
    }
    BYTE* dst = b.buffer + (firstBand ? 0 : std::size_t(IMM_OVERLAP_LINES) * b.lineSize);
    const DWORD n = std::min<DWORD>(IMM_READ_CHUNK, remaining);

    // a driver that stopped while the page was read ahead ends it here
    bool stop = b.driverStopped != 0;
    DWORD got = 0;
    if (stop) {
    } else if (image->turnedInst) {
        const auto* p = static_cast<const BYTE*>(RTM_GetBufferAddr(image->turnedInst, b.delivered, n));
        if (!p)
            return false;
        std::memcpy(dst, p, std::size_t(n) * b.lineSize);
        got = n;
        if (m->progress) {
            const DWORD percent = DWORD((std::uint64_t(b.delivered) + n) * 100 / b.height);
            stop = BYTE(m->progress(m->progressContext, SHORT(IMM_PROGRESS_IMAGE | percent), 0)) == 0;
        }
    } else {
        SSD_READ_BLOCK read;
        if ((*error = imm_driver_read(m, image, dst, b.lineSize, n, false, &read)))
            return false;
        got = read.linesDelivered;
        // a stop asked of the driver is a stop of the acquisition too
        stop = read.stopped != 0;
        if (m->progress)
            stop = BYTE(m->progress(m->progressContext, SHORT(IMM_PROGRESS_POLL), 0)) == 0 || stop;
    }
    if (stop) {
        imm_driver_stop(m, image);
        b.driverBusy = 0;
        *error = imm_error(IMM_FID_ACQUIRE, IMM_ERR_CANCELLED);
        return false;
    }
    if (got < n)
        return false;

    b.delivered += n;
    const bool more = b.delivered < b.height;
    if (!more && !image->turnedInst)
        b.driverBusy = 0;
    if (firstBand) {
        b.fill = WORD(n);
        b.first = 0;
        b.count = WORD(more ? n - kBorder : n);
    } else {
        b.fill = WORD(n + IMM_OVERLAP_LINES);
        b.first = WORD(kBorder);
        b.count = WORD(more ? n : n + kBorder);
    }
    if (more)
        std::memcpy(b.overlap, b.buffer + std::size_t(b.fill - IMM_OVERLAP_LINES) * b.lineSize,
                    std::size_t(IMM_OVERLAP_LINES) * b.lineSize);
    else
        free_block(b.overlap);
    b.cursor = b.first;

    if ((*error = replay_band(m, image)))
        return false;
    return !m->band || hand_band(m, image);
}

/* A page that must be turned is read whole into a file-backed rotation
 * instance first (function id 61): the driver's raw lines when the y
 * resolution is below the x resolution (the resampler then reads them from
 * there), else the output lines. */
OSU_ERROR_WORD read_ahead(IMM_MANAGER* m, IMM_IMAGE* image, DWORD code)
{
    IMM_BAND& b = image->band;
    IMM_RESAMPLER& r = image->resampler;
    const bool raw = m->yResolution < m->xResolution;
    const DWORD width = raw ? r.driverPixels : b.width;
    const DWORD lines = raw ? r.driverLines : b.height;
    const DWORD lineSize = raw ? r.srcLineSize : b.lineSize;
    RTM_ROT_INST** inst = raw ? &image->rawInst : &image->turnedInst;
    if (const DWORD rc = RTM_CreateRotInst(code, width, lines, instance_type(image->pixelType), FALSE, inst))
        return imm_bare_error(IMM_FID_PAGE_ROTATION, rc);

    BYTE* buffer = nullptr;
    OSU_ERROR_WORD rc = allocate_lines(IMM_FID_PAGE_ROTATION, lineSize, IMM_READ_CHUNK, &buffer);
    if (rc)
        return imm_code(rc) == IMM_ERR_TOO_LARGE ? rc : imm_error(IMM_FID_PAGE_ROTATION, IMM_ERR_NO_MEMORY);
    bool stopped = false;
    for (DWORD c = 0; c < lines && !rc && !stopped; c += IMM_READ_CHUNK) {
        const DWORD n = std::min<DWORD>(lines - c, IMM_READ_CHUNK);
        SSD_READ_BLOCK read;
        if ((rc = imm_driver_read(m, image, buffer, lineSize, n, raw, &read)))
            break;
        if (read.linesDelivered)
            rc = imm_bare_error(IMM_FID_PAGE_ROTATION, RTM_PutBuffer(*inst, read.linesDelivered, buffer, 0));
        stopped = read.stopped != 0;
        if (!rc && !stopped && read.linesDelivered < n)
            rc = imm_error(IMM_FID_PAGE_ROTATION, IMM_ERR_SHORT_READ);
    }
    OSU_FreeMem(buffer);
    if (rc)
        return rc;
    // the driver has given its page, or ended it by itself
    b.driverBusy = 0;
    if (stopped) {
        b.driverStopped = 1; /* the first band reports the cancel */
        return 0;
    }
    if ((rc = imm_bare_error(IMM_FID_PAGE_ROTATION, RTM_PutBuffer(*inst, 0, nullptr, 1))))
        return rc;
    if (code & 1) {
        std::swap(b.width, b.height);
        b.lineSize = IMM_BytesPerLine(b.width, b.acquirePixelType);
        if (const OSU_ERROR_WORD turned = imm_resampler_turn(image))
            return turned;
    }
    return 0;
}

/* Release an acquisition image; a driver left in the middle of the page is
 * stopped first, so that its next start is not refused. */
OSU_ERROR_WORD finish(IMM_MANAGER* m, IMM_IMAGE* image)
{
    if (image->band.driverBusy)
        imm_driver_stop(m, image);
    return imm_image_release(m, image);
}

OSU_ERROR_WORD take_page(IMM_MANAGER* m, IMM_IMAGE* image, const IMM_ACQUIRE_BLOCK* a)
{
    SSD_START_BLOCK start{};
    start.head.code = SSD_START;
    start.head.tag = SSD_TAG_IMM;
    start.head.image = DWORD(reinterpret_cast<UINT_PTR>(image));
    start.progress = m->progress;
    start.progressContext = m->progressContext;
    if (const OSU_ERROR_WORD rc = imm_device_message(m, image, &start.head))
        return rc;
    IMM_BAND& b = image->band;
    b.driverBusy = 1;
    if (start.bytesPerLine != b.lineSize)
        return imm_error(IMM_FID_ACQUIRE_START, IMM_ERR_ACQUIRE);

    char path[sizeof a->path + 1] = {};
    std::memcpy(path, a->path, sizeof a->path);
    const bool toFile = a->whole == 1 && path[0];
    const DWORD row = toFile ? imm_format_resolve(a->formatRow, path) : 0;
    DWORD code = imm_history_orientation(m);
    // a bottom-up file not written by our own writer gets its lines reversed
    if (row && imm_format_bottom_up(row) && !imm_format_own_writer(row))
        code = imm_orient_compose(code, RTM_ROT_MIRROR_180);
    image->orientation = code;
    if (code)
        if (const OSU_ERROR_WORD rc = read_ahead(m, image, code))
            return rc;

    OSU_ERROR_WORD rc = 0;
    if (!refill(m, image, &rc))
        return rc ? rc : imm_error(IMM_FID_ACQUIRE, IMM_ERR_ACQUIRE);
    if (a->whole != 1)
        return 0;
    if (toFile) {
        rc = row && imm_format_own_writer(row) ? imm_write_bmp(path, row, m, image, a->fileResolution)
                                               : IMM_SaveFile(path, a->formatRow, m, image, a->fileResolution);
        imm_driver_stop(m, image);
        b.driverBusy = 0;
        return rc;
    }
    for (DWORD y = 0; y < b.height; ++y)
        if (!imm_acquire_next_line(image, &rc))
            return rc ? rc : imm_error(IMM_FID_ACQUIRE, IMM_ERR_READ_LINE);
    return 0;
}

} // namespace

const BYTE* imm_acquire_next_line(IMM_IMAGE* image, OSU_ERROR_WORD* error)
{
    *error = 0;
    if (!image || !image->bandFlag || !image->owner)
        return nullptr;
    IMM_BAND& b = image->band;
    if (!b.buffer || b.cursor < b.first || b.cursor >= b.first + b.count)
        if (!refill(image->owner, image, error))
            return nullptr;
    const BYTE* line = b.buffer + std::size_t(b.cursor) * b.stride;
    ++b.cursor;
    ++b.handedOut;
    return line;
}

OSU_ERROR_WORD imm_msg_acquire(IMM_MANAGER* m, IMM_MMB* block)
{
    const auto* a = reinterpret_cast<const IMM_ACQUIRE_BLOCK*>(block);
    if (const OSU_ERROR_WORD rc = imm_check_color_matching(m))
        return rc;
    m->left = a->left;
    m->top = a->top;
    m->right = a->right;
    m->bottom = a->bottom;
    m->xResolution = a->xResolution;
    m->yResolution = a->yResolution;
    m->acquirePixelType = a->pixelType;
    m->text = a->text;
    m->band = a->bandCallback;
    m->bandForm = a->bandForm;

    if (m->acquisition)
        finish(m, m->acquisition);
    const LONGLONG w = LONGLONG(a->right) - a->left, h = LONGLONG(a->bottom) - a->top;
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0x7FFFFFFF)
        return imm_error(IMM_FID_ACQUIRE_START, IMM_ERR_BAD_ARGUMENT);
    const DWORD lineSize = IMM_BytesPerLine(DWORD(w), a->pixelType);
    if (!lineSize)
        return imm_error(IMM_FID_ACQUIRE_START, IMM_ERR_PIXEL_TYPE);

    IMM_IMAGE* image = nullptr;
    if (const OSU_ERROR_WORD rc = imm_image_new(m, &image))
        return rc;
    image->bandFlag = 1;
    image->pixelType = a->pixelType;
    image->resolution = a->xResolution;
    IMM_BAND& b = image->band;
    b.acquirePixelType = a->pixelType;
    b.width = DWORD(w);
    b.height = DWORD(h);
    b.lineSize = lineSize;
    m->acquisition = image;

    const OSU_ERROR_WORD rc = take_page(m, image, a);
    if (rc || a->whole == 1)
        finish(m, image);
    return rc;
}

OSU_ERROR_WORD imm_msg_read_lines(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* r = reinterpret_cast<IMM_READ_LINES_BLOCK*>(block);
    IMM_IMAGE* image = m->acquisition;
    if (!image)
        return imm_error(IMM_FID_READ_LINES, IMM_ERR_NO_ACQUISITION);
    IMM_BAND& b = image->band;
    if (r->dstStride < b.stride)
        return imm_error(IMM_FID_READ_LINES, IMM_ERR_STRIDE);
    const DWORD before = b.handedOut;
    const DWORD n = std::min(r->linesWanted, b.height - before);
    if (n && !r->dst)
        return imm_error(IMM_FID_READ_LINES, IMM_ERR_BAD_ARGUMENT);
    if (std::uint64_t(n) * r->dstStride > 0x7FFFFFFFull)
        return imm_error(IMM_FID_READ_LINES, IMM_ERR_TOO_LARGE);
    for (DWORD i = 0; i < n; ++i) {
        OSU_ERROR_WORD rc = 0;
        const BYTE* line = imm_acquire_next_line(image, &rc);
        if (!line)
            return rc ? rc : imm_error(IMM_FID_READ_LINES, IMM_ERR_READ_LINE);
        // an edit of a later band may have widened its lines
        if (b.stride > r->dstStride)
            return imm_error(IMM_FID_READ_LINES, IMM_ERR_STRIDE);
        std::memcpy(r->dst + std::size_t(i) * r->dstStride, line, b.stride);
    }
    r->linesCopied = n;
    r->linesToCome = b.height - before - n;
    r->bytesPerLine = b.stride;
    return 0;
}

OSU_ERROR_WORD imm_msg_free_acquired(IMM_MANAGER* m, IMM_MMB*)
{
    if (!m->acquisition)
        return imm_error(IMM_FID_FREE_ACQUIRED, IMM_ERR_NO_ACQUISITION);
    return finish(m, m->acquisition);
}
