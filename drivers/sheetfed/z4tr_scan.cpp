/* The scan session: start, banded reads through the held band buffer,
 * progress and cancel, and the tone table applied to a caller's band. */
#include <algorithm>
#include <cstring>

#include "z4tr.h"

namespace z4tr {

namespace {

/* false: the callback asked to stop */
bool report(const Context& c, bool paperFault)
{
    // Without a callback nobody can ask to stop, so the scan goes on.
    if (!c.progress)
        return true;
    const DWORD done = c.height - c.remaining;
    // The product is widened to 64 bits because lines times 100 could overflow a DWORD. With 3300
    // lines and 2200 remaining, 1100 are done and the result is 33.
    DWORD percent = c.height ? static_cast<DWORD>(static_cast<ULONGLONG>(done) * 100 / c.height) : 100;
    // A percentage that rounds down to 0, such as 20 of 3300 lines, is reported as 1.
    if (!percent)
        percent = 1;
    return c.progress(c.progressContext, static_cast<SHORT>(percent), static_cast<SHORT>(paperFault ? 1 : 0)) != 0;
}

/* Hands over up to want held lines, after those already delivered. */
DWORD hand_over(Context& c, BYTE* buffer, DWORD delivered, DWORD want)
{
    const DWORD n = std::min(want, c.held);
    std::memcpy(buffer + static_cast<size_t>(delivered) * c.bytesPerLine,
                c.band + static_cast<size_t>(c.heldIndex) * c.bytesPerLine, static_cast<size_t>(n) * c.bytesPerLine);
    // Lines not taken stay in the band for the next read, starting at heldIndex. The remaining
    // count covers lines not yet given to the caller, so it still includes the held ones.
    c.held -= n;
    c.heldIndex += n;
    c.remaining -= n;
    return n;
}

} // namespace

OSU_ERROR_WORD start_scan(Context& c, SSD_START_BLOCK* s)
{
    if (!c.windowSet)
        return fail(&c, SSD_FID_START, SSD_ERR_NO_WINDOW);
    if (c.scanning)
        return fail(&c, SSD_FID_START, SSD_ERR_ALREADY_STARTED);
    c.progress = s->progress;
    c.progressContext = s->progressContext;
    if (OSU_ERROR_WORD w = start_device(c))
        return w;
    // This must be set before the checks below, because end_session does nothing while it is zero
    // and the started device would not be cancelled on failure.
    c.scanning = 1;
    const TransferStatus st = transfer_status(c);
    OSU_ERROR_WORD w = 0;
    if (!st.deviceBytesPerLine || !st.pageLines || !c.xfer.pageLines)
        w = fail(&c, SSD_FID_START, SSD_ERR_NO_SIZE);
    // The caller's line length comes from the window's depth and width, not from the length the
    // device reports.
    c.bytesPerLine = c.callerBytesPerLine = ssd_bytes_per_line(c.bits, c.width);
    // Both page lengths must cover the window, or the read loop would ask for lines beyond the
    // page. An earlier error is kept.
    if (!w && (st.pageLines < c.height || c.xfer.pageLines < c.height))
        w = fail(&c, SSD_FID_START, SSD_ERR_WINDOW_TOO_LONG);
    if (w) {
        end_session(c, true);
        return w;
    }
    c.remaining = c.height;
    c.held = 0;
    c.heldIndex = 0;
    s->bytesPerLine = c.bytesPerLine;
    s->lines = c.height;
    s->totalBytes = c.height * c.bytesPerLine;
    s->pixelsPerLine = c.width;
    return 0;
}

OSU_ERROR_WORD read_scan(Context& c, SSD_READ_BLOCK* r)
{
    if (!c.scanning)
        return fail(&c, SSD_FID_READ, SSD_ERR_NOT_STARTED);
    OSU_ERROR_WORD w = 0;
    // The line length and count are checked before the probe, because the probe size is computed
    // from them. A request for zero lines skips the probe.
    if (r->bytesPerLine != c.bytesPerLine)
        w = fail(&c, SSD_FID_READ, SSD_ERR_BAD_PARAMETER);
    else if (r->linesWanted > c.remaining)
        w = fail(&c, SSD_FID_READ, SSD_ERR_TOO_MANY_LINES);
    else if (r->linesWanted && OSU_IsBadPtr(r->buffer, r->linesWanted * c.bytesPerLine, OSU_PROBE_WRITE))
        w = fail(&c, SSD_FID_READ, SSD_ERR_BAD_PARAMETER);
    // A rejected request also ends the session, so the next read is answered with
    // SSD_ERR_NOT_STARTED.
    if (w) {
        end_session(c, false);
        return w;
    }
    DWORD delivered = 0, want = r->linesWanted;
    bool goOn = true, pageEnd = false;
    r->linesDelivered = 0;
    r->stopped = 0;
    // Lines left over from the previous band go out first, and the device is asked again only once
    // they are used up.
    if (c.held && want) {
        const DWORD n = hand_over(c, r->buffer, delivered, want);
        delivered += n;
        want -= n;
        goOn = report(c, false);
    }
    while (goOn && want > 0) {
        // Two thirds of the whole lines that fit are used. A 65536-byte buffer with 2550-byte
        // lines holds 25 lines, so the limit is 16. A buffer holding just one line gives 0 and
        // ends the read with an error.
        const DWORD limit = (c.bandSize / c.bytesPerLine) * 2 / 3;
        if (!limit) {
            w = fail(&c, FID_BAND_SIZE, SSD_ERR_LINE_TOO_LONG);
            break;
        }
        // No lines are held at this point, so the remaining count is exactly what has not been
        // transferred yet.
        const DWORD band = std::min({c.remaining, limit, kMaxBand});
        const OSU_ERROR_WORD t = band_transfer(c, c.band, band * c.bytesPerLine);
        WORD devCode = 0;
        if (t) {
            devCode = static_cast<WORD>(OSU_GetErrorCode(t));
            // These two device codes still let the band be handed over: a page end lets the loop
            // continue, a paper fault stops it after this band. Any other error drops the band.
            if (OSU_GetFunctionID(t) != SSD_FID_DEVICE || (devCode != DEV_PAGE_ENDED && devCode != DEV_PAPER_FAULT)) {
                w = t;
                break;
            }
            if (devCode == DEV_PAPER_FAULT)
                pageEnd = true;
        }
        c.held = band;
        c.heldIndex = 0;
        const DWORD n = hand_over(c, r->buffer, delivered, want);
        delivered += n;
        want -= n;
        if (pageEnd) {
            // The callback's answer is ignored because the read ends here anyway.
            report(c, true);
            break;
        }
        goOn = report(c, false);
    }
    /* what was handed over is counted, whatever ended the read */
    r->linesDelivered = delivered;
    r->linesRemaining = c.remaining;
    if (w) {
        end_session(c, false);
        return w;
    }
    if (pageEnd) {
        /* a paper fault is the scanner's error, not a cancel by the user:
         * the lines not yet delivered are padded and the jam is answered */
        const DWORD pad = r->linesWanted - delivered;
        // The padding is not counted in linesDelivered, which was set above. It fills the rest of
        // the requested lines so that the caller's buffer holds no stale bytes.
        std::memset(r->buffer + static_cast<size_t>(delivered) * c.bytesPerLine, (g.raw || g.whitePadding) ? 0xFF : 0,
                    static_cast<size_t>(pad) * c.bytesPerLine);
        r->stopped = 1;
        end_session(c, true);
        return fail(&c, SSD_FID_DEVICE, PL_ERR_PAPER_JAM);
    }
    // A cancel is answered with 0, so the caller can tell it from a normal read only by the
    // stopped flag.
    if (!goOn) {
        r->stopped = 1;
        end_session(c, true);
        return 0;
    }
    // Handing over the last line closes the session without a separate call.
    if (!c.remaining)
        end_session(c, false);
    return 0;
}

void end_session(Context& c, bool cancel)
{
    // This guard makes repeated calls harmless, since several paths may end the same session.
    if (!c.scanning)
        return;
    if (cancel) {
        cancel_device(c);
    } else {
        // Even without a cancel, the device is cancelled when its page is longer than the window,
        // because lines would be left unread.
        const TransferStatus st = transfer_status(c);
        if (st.pageLines > c.height)
            cancel_device(c);
    }
    c.scanning = 0;
    c.held = 0;
    c.heldIndex = 0;
}

void apply_tone(const Context& c, SSD_TONE_BAND* b)
{
    if (g.raw || !c.toneOn || !b->data)
        return;
    DWORD bytes = 0;
    if (b->pixelKind == 1)
        bytes = b->pixelsPerLine;
    else if (b->pixelKind == 3)
        bytes = 3 * b->pixelsPerLine;
    else
        return;
    // The last line needs only its pixel bytes, not a full stride: 10 lines of 900 bytes with a
    // stride of 904 are probed as 9 * 904 + 900 = 9036 bytes.
    if (b->lines && OSU_IsBadPtr(b->data, (b->lines - 1) * b->stride + bytes, OSU_PROBE_BOTH))
        return;
    for (DWORD y = 0; y < b->lines; ++y) {
        BYTE* line = b->data + static_cast<size_t>(y) * b->stride;
        for (DWORD i = 0; i < bytes; ++i)
            line[i] = c.tone[line[i]];
    }
}

} // namespace z4tr
