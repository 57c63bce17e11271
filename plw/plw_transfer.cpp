/* Scanning: start, data blocks with one block read ahead, colour
 * reordering, padding after the page end, and cancel. */
#include "plw_state.h"

namespace {

constexpr PL_CDB kStart = pl_cdb(PL_OP_STATUS, 0x21, kStartLen);
constexpr PL_CDB kCancel = pl_cdb(PL_OP_CANCEL, 0x20, 0);
constexpr DWORD kIdleTimeoutMs = 10000;
/* A block and its 4-byte header must fit the command's 16-bit length. */
constexpr DWORD kMaxBlock = 0xFFFF - 4;

constexpr BYTE kFlagPageEnd = 0x02;
constexpr BYTE kFlagPaperFault = 0x04;
constexpr BYTE kFlagLastBlock = 0x10;
constexpr BYTE kFlagsKnown = kFlagPageEnd | kFlagPaperFault | kFlagLastBlock;

/* The plane sequence of each colour order. */
struct ColourOrder {
    BYTE order;
    BYTE planes[3];
};

constexpr ColourOrder kOrders[] = {
    {PL_ORDER_012, {0, 1, 2}}, {PL_ORDER_021, {0, 2, 1}}, {PL_ORDER_102, {1, 0, 2}},
    {PL_ORDER_120, {1, 2, 0}}, {PL_ORDER_201, {2, 0, 1}}, {PL_ORDER_210, {2, 1, 0}},
};

const BYTE* planes_of(BYTE order)
{
    for (const ColourOrder& o : kOrders)
        if (o.order == order)
            return o.planes;
    return nullptr;
}

/* One call's delivery into the caller's buffer. */
struct Sink {
    BYTE* dest;
    DWORD remaining;
    DWORD delivered = 0;
};

/* The block buffer holds, from its start, the confirmed bytes not yet
 * handed over (readyBytes) and then the block read last (held), which is
 * confirmed only by the header of the block after it: that header may say
 * that some of its lines lie past the sheet's end. */
void hand_over(PL_DEVICE* dev, Sink& s)
{
    const DWORD n = dev->readyBytes < s.remaining ? dev->readyBytes : s.remaining;
    if (n == 0)
        return;
    std::memcpy(s.dest + s.delivered, dev->blockBuffer, n);
    s.delivered += n;
    s.remaining -= n;
    dev->readyBytes -= n;
    std::memmove(dev->blockBuffer, dev->blockBuffer + n, dev->readyBytes + dev->held);
}

/* The held block becomes deliverable, less `drop` bytes at its end; only
 * whole lines of it are kept. */
void confirm(PL_DEVICE* dev, DWORD drop)
{
    if (drop > dev->held)
        drop = dev->held; /* never more than was received */
    DWORD kept = dev->held - drop;
    if (dev->bytesPerLine)
        kept -= kept % dev->bytesPerLine;
    dev->readyBytes += kept;
    dev->held = 0;
}

/* Reads a block's data behind the confirmed bytes. */
WORD read_block(PL_DEVICE* dev, DWORD n)
{
    dev->held = 0;
    if (n == 0)
        return PL_STATUS_ACCEPTED;
    DWORD done = 0;
    const short r = ReadPort(static_cast<int>(dev->portIndex), dev->blockBuffer + dev->readyBytes, n, &done);
    dev->held = done < n ? done : n;
    if (r != 1 || done < n) {
        dev->sense.commFailure = 1;
        dev->linkFailure = 1;
        return PL_STATUS_LINK_FAILURE;
    }
    return PL_STATUS_ACCEPTED;
}

void reorder(PL_DEVICE* dev, BYTE* data, DWORD lines)
{
    const DWORD bpl = dev->bytesPerLine, t = bpl / 3;
    const BYTE* seq = planes_of(dev->colourOrder);
    if (!seq || t == 0)
        return;
    const bool interleave = dev->reorderKind == PL_REORDER_INTERLEAVED;
    if (!interleave && (dev->reorderKind != PL_REORDER_PLANAR || dev->colourOrder == PL_ORDER_012))
        return;
    BYTE* tmp = dev->reorderBuffer;
    for (DWORD l = 0; l < lines; ++l) {
        BYTE* line = data + l * bpl;
        if (interleave) {
            for (DWORD k = 0; k < t; ++k)
                for (int c = 0; c < 3; ++c)
                    tmp[3 * k + c] = line[seq[c] * t + k];
        } else {
            for (int c = 0; c < 3; ++c)
                std::memcpy(tmp + c * t, line + seq[c] * t, t);
        }
        std::memcpy(line, tmp, 3 * t);
    }
}

bool page_over(const PL_DEVICE* dev)
{
    return dev->pageEnd && dev->readyBytes == 0;
}

/* Padding lines after the page's end, up to its line count. */
void pad(PL_DEVICE* dev, PL_TRANSFER* x)
{
    x->padBytes = 0;
    if (!page_over(dev) || x->padSwitch != 1)
        return;
    if (dev->pageLinesDelivered < dev->pageLines && x->linesDelivered < x->linesWanted) {
        DWORD n = x->linesWanted - x->linesDelivered;
        const DWORD left = dev->pageLines - dev->pageLinesDelivered;
        if (left < n)
            n = left;
        const DWORD bpl = dev->bytesPerLine;
        /* from the end of the last whole line, so a partial line never
         * pushes the padding past the caller's buffer */
        std::memset(x->buffer + x->linesDelivered * bpl, dev->window.padWhite == 1 ? 0xFF : 0x00, n * bpl);
        x->linesDelivered = static_cast<WORD>(x->linesDelivered + n);
        x->bytesDelivered = x->linesDelivered * bpl;
        x->padBytes = n * bpl;
        dev->pageLinesDelivered += n;
    }
    if (dev->pageLinesDelivered >= dev->pageLines)
        x->status |= PL_XFER_PAGE_END;
    else
        x->status &= static_cast<WORD>(~PL_XFER_PAGE_END);
}

} // namespace

VLS_EXPORT PL_RESULT VLSAPI PlStartDevice(PL_DEVICE* dev, PL_TRANSFER* x)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    if (!x)
        return pl_finish(dev, PL_ERR_RESOURCE);
    BYTE a[kStartLen] = {};
    const PL_RESULT r = pl_command(dev, kStart, {}, a);
    if (r != PL_OK)
        return pl_finish(dev, r);
    dev->bytesPerLine = static_cast<WORD>(PlGetBE(a, 2));
    dev->pageLines = static_cast<WORD>(PlGetBE(a + 2, 2));
    x->bytesPerLine = dev->bytesPerLine;
    x->pageLines = dev->pageLines;
    x->buffer = nullptr;
    x->linesWanted = x->linesDelivered = 0;
    x->bytesDelivered = 0;
    x->status = 0;
    x->padSwitch = 0;
    x->padBytes = 0;
    dev->held = 0;
    dev->readyBytes = 0;
    dev->pageLinesDelivered = 0;
    dev->pageEnd = 0;
    return pl_finish(dev, PL_OK);
}

VLS_EXPORT PL_RESULT VLSAPI PlTransferData(PL_DEVICE* dev, PL_TRANSFER* x)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    PlClearSense(dev);
    if (!x)
        return pl_finish(dev, PL_ERR_RESOURCE);
    x->linesDelivered = 0;
    x->bytesDelivered = 0;
    x->padBytes = 0;
    x->status = 0;
    const DWORD bpl = dev->bytesPerLine;
    if (bpl == 0 || dev->window.yRes == 0)
        return pl_finish(dev, PL_ERR_PARAMETER);
    if (!dev->blockBuffer || (x->linesWanted && !x->buffer))
        return pl_finish(dev, PL_ERR_RESOURCE);

    if (page_over(dev) && x->padSwitch == 1) {
        pad(dev, x);
        return pl_finish(dev, PL_OK);
    }

    const int port = static_cast<int>(dev->portIndex);
    const DWORD wanted = x->linesWanted;
    SetPortTimeouts(port, (wanted * 54 / (dev->window.yRes * 7u)) * 1000 + 6000, kIdleTimeoutMs);

    Sink s{x->buffer, bpl * wanted};
    DWORD block = (kMaxBlock / bpl) * bpl;
    if (block > s.remaining)
        block = s.remaining;
    WORD last = PL_STATUS_ACCEPTED;
    BYTE flags = 0;
    bool ended = false; /* a final header came in this call */
    while (s.remaining > 0 && last == PL_STATUS_ACCEPTED) {
        if (dev->readyBytes) {
            hand_over(dev, s);
            continue;
        }
        if (ended || dev->pageEnd)
            break;
        const PL_CDB cdb = pl_cdb(PL_OP_READ_BLOCK, 0x20, static_cast<WORD>(block + 4));
        if (!pl_accepted(last = PlSendCommand(dev, cdb.bytes, sizeof cdb.bytes)))
            break;
        BYTE header[4];
        if ((last = PlReadData(dev, header, sizeof header)) != PL_STATUS_ACCEPTED)
            break;
        flags = header[0];
        const DWORD n = PlGetBE(header + 2, 2);
        const BYTE known = flags & kFlagsKnown;
        ended = known != 0;
        if (known & (kFlagPageEnd | kFlagLastBlock))
            dev->pageEnd = 1;
        if (dev->held == 0) {
            /* first block of the page: a final header carries its data */
            if ((last = read_block(dev, n)) == PL_STATUS_ACCEPTED && known)
                confirm(dev, 0);
        } else if (known & (kFlagPageEnd | kFlagPaperFault)) {
            /* n counts the held bytes past the end; this block has no data */
            confirm(dev, n);
        } else {
            confirm(dev, 0);
            if ((last = read_block(dev, n)) == PL_STATUS_ACCEPTED && known)
                confirm(dev, 0);
        }
    }

    x->bytesDelivered = s.delivered;
    x->linesDelivered = static_cast<WORD>(s.delivered / bpl);
    dev->pageLinesDelivered += x->linesDelivered;
    if (flags & kFlagPaperFault)
        x->status |= PL_XFER_PAPER_FAULT;
    if (page_over(dev))
        x->status |= PL_XFER_PAGE_END;
    SetPortTimeouts(port, kIdleTimeoutMs, kIdleTimeoutMs);

    const bool colour = dev->composition == PL_COMP_COLOUR || dev->composition == PL_COMP_COLOUR_OPTION;
    if (colour && x->linesDelivered) {
        if (!dev->reorderBuffer)
            return pl_finish(dev, PL_ERR_RESOURCE);
        reorder(dev, x->buffer, x->linesDelivered);
    }
    pad(dev, x);
    return pl_finish(dev, last == PL_STATUS_ACCEPTED ? PL_OK : PlSenseToError(dev));
}

VLS_EXPORT PL_RESULT VLSAPI PlCancel(PL_DEVICE* dev)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    return pl_finish(dev, pl_command(dev, kCancel));
}
