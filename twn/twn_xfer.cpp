// Memory and file transfers, driven through the operation manager on a
// secondary session of the TWAIN manager's own.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "imm.h"
#include "twn_private.h"

namespace twn {

namespace {

// Runs page transfers by sending request blocks to the operation manager, each with a session
// handle and a code. A transfer opens a secondary session, attaches the device, sets the scan area
// and acquires. The file path does all this and closes again within one call. The memory path
// leaves session and device open in XferRecord and fetches one strip per call until no lines are
// to come. Between calls, xferPhase tells whether the next memory request starts a page or
// continues one, and the two handles in the record tell whether anything is open.
bool cancelled(DWORD status) { return (status >> 16) == IMM_ERR_CANCELLED; }

// Pads a row to a multiple of 4 bytes: 310 bytes give 313 after the addition, and clearing the two
// low bits leaves 312.
DWORD row_bytes4(DWORD width, const TWN_STATE* s) { return (bytes_per_row(width, s->pixelType, s->bitDepth) + 3) & ~3u; }

OSU_ERROR_WORD opm(OPM_HSESSION* word, void* block) { return opm_Entry(word, block); }

// Opens the secondary session and attaches the device; reports and
// answers TWCC_BUMMER on failure.
bool open_transfer(XferRecord& r, TWN_STATE* s, DWORD colorMatching)
{
    // Cleared first, so that close_transfer after a failed open does not close a device left from
    // an earlier transfer.
    r.device = 0;
    // The open request goes in with the primary session in this word, and the same word serves as
    // the secondary session afterwards.
    r.secondary = r.primary;
    OPM_OPEN_SESSION_BLOCK os{};
    os.code = OPM_OPEN_SESSION;
    os.mode = OPM_SESSION_SECONDARY;
    OSU_ERROR_WORD e = opm(&r.secondary, &os);
    if (e != 0) {
        report_error(s, e);
        // After a failed open the word may still hold the primary handle; zero keeps
        // close_transfer from closing that session.
        r.secondary = 0;
        r.condition = TWCC_BUMMER;
        return false;
    }
    OPM_DEVICE_REQUEST od{};
    od.code = OPM_OPEN_DEVICE;
    od.sourceKind = OPM_SOURCE_SCANNER;
    od.deviceId = s->deviceId;
    od.colorMatching = colorMatching;
    e = opm(&r.secondary, &od);
    if (e != 0) {
        report_error(s, e);
        // The secondary session is still open on this path, so a caller must run close_transfer
        // after a false answer too.
        r.condition = TWCC_BUMMER;
        return false;
    }
    r.device = od.device;
    return true;
}

// closes what is open; false when a close failed
bool close_transfer(XferRecord& r)
{
    bool ok = true;
    // The device goes before the session it was opened in, because its close request travels
    // through that session.
    if (r.device != 0 && r.secondary != 0) {
        OPM_DEVICE_REQUEST cd{};
        cd.code = OPM_CLOSE_DEVICE;
        cd.device = r.device;
        ok = opm(&r.secondary, &cd) == 0 && ok;
    }
    if (r.secondary != 0) {
        OPM_BLOCK cs{};
        cs.code = OPM_CLOSE_SESSION;
        // The call stands left of the &&, so the session is closed even when closing the device
        // failed.
        ok = opm(&r.secondary, &cs) == 0 && ok;
    }
    // Both handles are dropped even after a failed close, which makes a second call do nothing.
    r.device = 0;
    r.secondary = 0;
    return ok;
}

DWORD opm_pixel_type(const TWN_STATE* s)
{
    switch (s->pixelType) {
    case TWPT_BW:
        return s->textMode ? IMM_PIXEL_TEXT : IMM_PIXEL_BILEVEL;
    case TWPT_GRAY:
        return IMM_PIXEL_GREY;
    case TWPT_RGB:
        return IMM_PIXEL_RGB;
    default:
        return IMM_PIXEL_BILEVEL;
    }
}

// The frame holds left, top, right and bottom, while the request wants origin and size: {100, 200,
// 1100, 1700} becomes x 100, y 200, width 1000, height 1500. The differences are unsigned, so
// right and bottom must not be smaller than left and top.
OSU_ERROR_WORD set_area(OPM_HSESSION* word, const XferRecord& r, const TWN_STATE* s, const DWORD frame[4])
{
    OPM_SCAN_AREA a{};
    a.head.code = OPM_SET_AREA;
    a.head.device = r.device;
    a.x = frame[0];
    a.y = frame[1];
    a.width = frame[2] - frame[0];
    a.height = frame[3] - frame[1];
    a.resolution = s->resolution;
    a.pixelType = opm_pixel_type(s);
    a.option[0] = s->option1;
    a.option[1] = s->option2;
    a.option[2] = 0;
    if (s->shown && s->finalFrame[2] != 0 && s->finalFrame[3] != 0 && a.pixelType != IMM_PIXEL_TEXT)
        a.option[0] = 0;
    return opm(word, &a);
}

OSU_ERROR_WORD end_read(XferRecord& r)
{
    OPM_LINE_REQUEST end{};
    end.head.code = OPM_END_READ;
    end.head.device = r.device;
    return opm(&r.secondary, &end);
}

// Starts a page for the memory path: ends any leftover transfer, fixes the frame, opens, sets the
// area and acquires. Every result but TWRC_SUCCESS closes the handles again, so only a started
// page leaves them set.
WORD start_transfer(XferRecord& r, TWN_STATE* s)
{
    release_transfer(r, s);
    r.condition = TWCC_SUCCESS;
    // the frame in force now holds for the whole page, whatever was
    // described or set before
    std::memcpy(r.frame, s->frame, sizeof r.frame);
    // Columns and row length are kept in the record, so later strips of this page do not depend on
    // s->frame.
    r.xferColumns = r.frame[2] - r.frame[0];
    r.xferRowBytes = strip_row_bytes(s);
    WORD rc = TWRC_SUCCESS;
    if (!open_transfer(r, s, 1)) {
        rc = TWRC_FAILURE;
    } else {
        OSU_ERROR_WORD e = set_area(&r.primary, r, s, r.frame);
        OPM_ACQUIRE_REQUEST a{};
        if (e == 0) {
            a.head.code = OPM_ACQUIRE;
            a.head.device = r.device;
            // With 0 the rows are fetched afterwards by OPM_READ_LINES; file_transfer passes 1 and
            // reads no lines itself.
            a.runToEnd = 0;
            e = opm(&r.secondary, &a);
        }
        if (e != 0) {
            report_error(s, e);
            rc = fail(r, TWCC_BUMMER);
        } else if (cancelled(a.head.status)) {
            r.condition = TWCC_SUCCESS;
            rc = TWRC_CANCEL;
        }
    }
    if (rc != TWRC_SUCCESS) {
        r.rowsSoFar = 0;
        close_transfer(r);
    }
    return rc;
}

// Delivers one strip per call and starts the page on the first. Whatever ends the page, be it the
// last strip, a cancel or an error, also closes the session.
WORD memory_transfer(XferRecord& r, TWN_STATE* s)
{
    r.condition = TWCC_SUCCESS;
    if (s->xferPhase == TWN_PHASE_READY) {
        r.rowsSoFar = 0;
        const WORD rc = start_transfer(r, s);
        if (rc != TWRC_SUCCESS)
            return rc;
        // Set only after a successful start, so a failed one leaves the phase ready and the next
        // request tries afresh.
        s->xferPhase = TWN_PHASE_MEMORY;
    }
    // Reached with no handles when the page has ended but the phase still says memory.
    if (r.secondary == 0 || r.device == 0)
        return fail(r, TWCC_SEQERROR); // no transfer is running
    const DWORD b = r.xferRowBytes;
    OPM_LINE_REQUEST q{};
    q.head.code = OPM_READ_LINES;
    q.head.device = r.device;
    q.stride = b;
    // Only whole rows are asked for: a 65536-byte buffer with rows of 7440 bytes takes 8 rows,
    // 59520 bytes, and the rest stays unused. The test for zero guards the division.
    q.linesWanted = b ? r.memLength / b : 0;
    q.buffer = static_cast<BYTE*>(r.memData);
    const OSU_ERROR_WORD e = opm(&r.secondary, &q);
    WORD rc;
    if (e != 0) {
        report_error(s, e);
        rc = fail(r, TWCC_BUMMER);
    } else if (cancelled(q.head.status)) {
        r.condition = TWCC_SUCCESS;
        rc = TWRC_CANCEL;
    } else {
        // The last strip still carries rows; TWRC_XFERDONE only says that none follow.
        rc = q.linesToCome == 0 ? TWRC_XFERDONE : TWRC_SUCCESS;
        // never more rows than the buffer holds, whatever the answer says
        r.lastRows = q.linesDelivered < q.linesWanted ? q.linesDelivered : q.linesWanted;
        r.rowsSoFar += r.lastRows;
    }
    if (rc != TWRC_SUCCESS) {
        r.rowsSoFar = 0;
        // Must come before close_transfer, which clears the handles this request needs. If it
        // fails, even a finished page is answered as a failure.
        const OSU_ERROR_WORD ee = end_read(r);
        close_transfer(r);
        if (ee != 0) {
            report_error(s, ee);
            rc = fail(r, TWCC_BUMMER);
        }
    }
    return rc;
}

// rows of the image manager's format table
int format_row(WORD twff)
{
    switch (twff) {
    case TWFF_TIFF:
        return 13;
    case TWFF_PICT:
        return 7;
    case TWFF_BMP:
        return 1;
    case TWFF_JFIF:
        return 6;
    default:
        return -1;
    }
}

// A pixel type without a form gives -1, which file_transfer refuses with TWCC_BADVALUE.
int dib_form(BYTE pixelType)
{
    switch (pixelType) {
    case TWPT_BW:
        return IMM_DIB_1BIT;
    case TWPT_GRAY:
        return IMM_DIB_8BIT;
    case TWPT_RGB:
        return IMM_DIB_24BIT;
    default:
        return -1;
    }
}

// Carries out a whole file transfer in one call, with the operation manager writing the file named
// in the record. A failure to open or to set the area is answered ahead of an unsupported format
// or pixel type.
WORD file_transfer(XferRecord& r, TWN_STATE* s)
{
    release_transfer(r, s);
    r.condition = TWCC_SUCCESS;
    WORD rc;
    const int row = format_row(r.fileFormat), form = dib_form(s->pixelType);
    if (!open_transfer(r, s, 0)) {
        rc = TWRC_FAILURE;
    } else if (const OSU_ERROR_WORD e = set_area(&r.secondary, r, s, s->frame); e != 0) {
        report_error(s, e);
        rc = fail(r, TWCC_BUMMER);
    } else if (row < 0 || form < 0) {
        rc = fail(r, TWCC_BADVALUE);
    } else {
        OPM_ACQUIRE_REQUEST a{};
        a.head.code = OPM_ACQUIRE;
        a.head.device = r.device;
        a.runToEnd = 1;
        std::snprintf(a.path, sizeof a.path, "%s", r.fileName);
        a.formatRow = static_cast<BYTE>(row);
        a.fileValue = s->resolution;
        a.bandForm = static_cast<BYTE>(form);
        const OSU_ERROR_WORD ae = opm(&r.secondary, &a);
        if (ae != 0) {
            report_error(s, ae);
            rc = fail(r, TWCC_OPERATIONERROR);
        } else {
            r.condition = TWCC_SUCCESS;
            rc = cancelled(a.head.status) ? TWRC_CANCEL : TWRC_XFERDONE;
        }
    }
    // Runs on every path, also after a failed open; a failed close replaces even a completed or
    // cancelled result.
    if (!close_transfer(r))
        rc = fail(r, TWCC_BUMMER);
    return rc;
}

} // namespace

// Uses the frame now in force, whereas xferRowBytes keeps the value of the page being transferred.
DWORD strip_row_bytes(const TWN_STATE* s) { return row_bytes4(s->frame[2] - s->frame[0], s); }

// Abandons a transfer that is still open. With neither handle set it returns at once and leaves
// phase and row count alone.
void release_transfer(XferRecord& r, TWN_STATE* s)
{
    if (r.secondary == 0 && r.device == 0)
        return;
    if (r.device != 0 && r.secondary != 0)
        end_read(r); // the kept page goes; a page never acquired answers an error
    close_transfer(r);
    r.rowsSoFar = 0;
    if (s->xferPhase == TWN_PHASE_MEMORY)
        s->xferPhase = TWN_PHASE_READY;
}

// Checks state and buffer, runs one strip and fills the application's structure from the record. A
// strip delivered moves the state to 700; a failure or cancel reports zero rows and bytes.
WORD mem_xfer_triplet(WORD msg, void* data, XferRecord& r, TWN_STATE* s)
{
    if (msg != MSG_GET || (r.state != 600 && r.state != 700))
        return fail(r, TWCC_BADPROTOCOL);
    auto* x = static_cast<TW_IMAGEMEMXFER*>(data);
    r.memFlags = x->Memory.Flags;
    r.memLength = x->Memory.Length;
    r.memData = x->Memory.TheMem;
    if (s->xferPhase == TWN_PHASE_READY)
        r.rowsSoFar = 0;
    // Taken before the transfer advances the count: with strips of 8 rows the first reports 0 and
    // the second 8.
    x->YOffset = r.rowsSoFar;
    // no buffer to read into, or one that cannot hold a row (no strip would
    // ever come): refused before anything is opened or read; a running
    // transfer goes on with the next request
    const DWORD rowBytes = s->xferPhase == TWN_PHASE_READY ? strip_row_bytes(s) : r.xferRowBytes;
    if (r.memData == nullptr || rowBytes == 0 || r.memLength < rowBytes) {
        x->Rows = x->BytesWritten = 0;
        return fail(r, TWCC_BADVALUE);
    }
    const WORD rc = memory_transfer(r, s);
    if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
        x->Compression = TWCP_NONE;
        x->Columns = r.xferColumns;
        x->BytesPerRow = r.xferRowBytes;
        x->Rows = r.lastRows;
        x->XOffset = 0;
        x->BytesWritten = x->BytesPerRow * x->Rows;
        r.state = 700;
    } else {
        x->Rows = 0;
        x->BytesWritten = 0;
    }
    return rc;
}

// The data pointer is not used, since file name and format are already in the record.
WORD file_xfer_triplet(WORD msg, void*, XferRecord& r, TWN_STATE* s)
{
    if (r.state != 700)
        return fail(r, TWCC_SEQERROR);
    if (msg != MSG_GET)
        return fail(r, TWCC_BADPROTOCOL);
    return file_transfer(r, s);
}

} // namespace twn
