// Describing the coming image and negotiating its frame.
#include <windows.h>

#include <cstring>

#include "twn_private.h"

namespace twn {

namespace {

// Describes the coming image from the session's settings and lets the application read, reset or
// set its frame. The session keeps the frame in pixels; image_layout converts each edge from and
// to the current unit at the current resolution. A new frame goes through set_frame, which holds
// it against the device's window and may narrow it. The transfer record gets a copy of the frame
// when the image is described or a frame is set.
BYTE depth_or_8(BYTE d) { return d == 0xFF ? 8 : d; }

// An unknown unit clears *written and yields zero, so the caller can leave its own output alone.
TW_FIX32 edge_in_units(DWORD edge, WORD res, BYTE units, bool* written)
{
    *written = true;
    switch (units) {
    case TWUN_INCHES:
        return ratio_to_fix32(static_cast<WORD>(edge), res);
    case TWUN_CENTIMETERS:
        return ratio_to_fix32_cm(static_cast<WORD>(edge), res);
    case TWUN_PIXELS:
        return whole(static_cast<SHORT>(edge & 0xFFFF));
    default:
        *written = false;
        return {};
    }
}

} // namespace

// Rows are packed and rounded up to whole bytes: 2550 bilevel pixels take 319 bytes, and 2550 RGB
// pixels of depth 8 take 7650. A depth of 0xFF counts as 8.
DWORD bytes_per_row(DWORD width, BYTE pixelType, BYTE bitDepth)
{
    DWORD bits;
    if (pixelType == TWPT_BW) {
        bits = 1;
    } else {
        const DWORD d = bitDepth == 0xFF ? 8 : bitDepth;
        bits = d * (pixelType == TWPT_GRAY ? 1 : pixelType == TWPT_CMYK ? 4 : 3);
    }
    return (width * bits + 7) / 8;
}

WORD image_info(WORD msg, void* data, XferRecord& r, TWN_STATE* s)
{
    if (msg != MSG_GET)
        return fail(r, TWCC_BADPROTOCOL);
    auto* info = static_cast<TW_IMAGEINFO*>(data);
    std::memcpy(r.frame, s->frame, sizeof r.frame);
    // Pixel units report -1 here, not the 1.0 that resolution_in_units would give for them.
    const TW_FIX32 res = s->units == TWUN_PIXELS ? whole(-1) : resolution_in_units(s->reportedResolution, s->units);
    info->XResolution = info->YResolution = res;
    info->ImageWidth = static_cast<TW_INT32>(s->frame[2] - s->frame[0]);
    info->ImageLength = static_cast<TW_INT32>(s->frame[3] - s->frame[1]);
    info->Planar = s->planar;
    info->PixelType = s->pixelType;
    info->Compression = TWCP_NONE;
    // samples() fills only the first n entries, so the rest must be zero beforehand.
    std::memset(info->BitsPerSample, 0, sizeof info->BitsPerSample);
    const SHORT d = depth_or_8(s->bitDepth);
    auto samples = [&](SHORT n, SHORT bits, SHORT perPixel) {
        info->SamplesPerPixel = n;
        for (SHORT i = 0; i < n; ++i)
            info->BitsPerSample[i] = bits;
        info->BitsPerPixel = perPixel;
    };
    switch (s->pixelType) {
    case TWPT_BW:
        samples(1, 1, 1);
        break;
    case TWPT_GRAY:
        samples(1, d, d);
        break;
    case TWPT_RGB:
        samples(3, d, static_cast<SHORT>(3 * d));
        break;
    case TWPT_PALETTE:
        samples(3, d, d);
        break;
    case TWPT_CMYK:
        samples(4, d, static_cast<SHORT>(4 * d));
        break;
    default:
        samples(1, 1, 8);
        break;
    }
    // A page already held may be bilevel although gray is set. The operation manager is asked, and
    // only the description changes, not the session's pixel type; if the query fails, the gray
    // description stands.
    if (s->pixelType == TWPT_GRAY && s->image != 0) {
        OPM_IMAGE_INFO q{};
        q.head.code = OPM_GET_IMAGE_INFO;
        q.head.image = s->image;
        q.head.device = s->device;
        // The call gets the address of a copy, so nothing it writes there reaches the session
        // record.
        OPM_HSESSION word = s->session;
        if (opm_Entry(&word, &q) == 0 && q.pixelType == IMM_PIXEL_BILEVEL) {
            info->PixelType = TWPT_BW;
            std::memset(info->BitsPerSample, 0, sizeof info->BitsPerSample);
            samples(1, 1, 1);
        }
    }
    return TWRC_SUCCESS;
}

WORD image_layout(WORD msg, void* data, XferRecord& r, TWN_STATE* s)
{
    auto* layout = static_cast<TW_IMAGELAYOUT*>(data);
    const WORD res = s->resolution;
    switch (msg) {
    case MSG_GET:
    case MSG_GETDEFAULT:
    case MSG_RESET: {
        if (r.state != 400 && r.state != 500 && r.state != 600)
            return fail(r, TWCC_SEQERROR);
        DWORD f[4] = {};
        // 1 asks for the frame in force, 2 for the full page at the current resolution.
        get_frame(f, msg == MSG_GET ? 1 : 2, s);
        // The full page can be wider than a scan fills, so it is narrowed before it is reported or
        // stored. The frame in force needs no such step, as set_frame narrows what it stores.
        if (msg != MSG_GET)
            narrow_to_scan_width(f, s);
        if (msg == MSG_RESET)
            set_frame(f[0], f[1], f[2], f[3], s);
        bool written = false;
        TW_FIX32 e[4];
        for (int i = 0; i < 4; ++i)
            e[i] = edge_in_units(f[i], res, s->units, &written);
        // The outcome depends on the unit alone, so the flag of the last edge holds for all four.
        // With an unknown unit the caller's Frame stays as it was.
        if (written) {
            layout->Frame.Left = e[0];
            layout->Frame.Top = e[1];
            layout->Frame.Right = e[2];
            layout->Frame.Bottom = e[3];
        }
        layout->DocumentNumber = r.document;
        layout->PageNumber = r.page;
        layout->FrameNumber = r.frameNumber;
        return TWRC_SUCCESS;
    }
    case MSG_SET: {
        // The frame can be changed in state 4 only, while reading it is allowed up to state 6.
        if (r.state != 400)
            return fail(r, TWCC_SEQERROR);
        const TW_FIX32 e[4] = {layout->Frame.Left, layout->Frame.Top, layout->Frame.Right, layout->Frame.Bottom};
        DWORD px[4];
        for (int i = 0; i < 4; ++i) {
            switch (s->units) {
            case TWUN_INCHES:
                px[i] = fix32_to_pixels(e[i], res);
                break;
            case TWUN_CENTIMETERS:
                px[i] = fix32_cm_to_pixels(e[i], res);
                break;
            case TWUN_PIXELS:
                // A pixel edge must be whole. The refusal comes before anything is stored, so the
                // old frame stays in force.
                if (e[i].Frac != 0)
                    return fail(r, TWCC_BADVALUE);
                // A negative edge turns into a huge unsigned number, -1 into 0xFFFFFFFF, which
                // set_frame then refuses as outside the window.
                px[i] = static_cast<DWORD>(static_cast<int32_t>(e[i].Whole));
                break;
            default:
                return fail(r, TWCC_BADVALUE);
            }
        }
        // On 0 the session's frame is untouched; 1 and 2 mean it has been replaced.
        const BYTE taken = set_frame(px[0], px[1], px[2], px[3], s);
        if (!taken)
            return fail(r, TWCC_BADVALUE);
        std::memcpy(r.frame, s->frame, sizeof r.frame);
        // narrowed: the application reads the frame in force back
        return taken == 2 ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
    }
    default:
        return fail(r, TWCC_BADPROTOCOL);
    }
}

} // namespace twn
