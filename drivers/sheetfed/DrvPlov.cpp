/* The device layer: the scanner through the command library Plw, on a
 * parallel port it shares with a printer. */
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "z4tr.h"

namespace z4tr {

namespace {

// Opens and closes the scanner, converts the context's window into the library's units and moves
// page data into the caller's lines. A scan needs this order: open_port supplies c.link.device,
// prepare_window waits for paper and sets the window, start_device fills c.xfer with the device's
// line size, and band_transfer runs until a status bit ends the page. The context carries the
// handle, the buffers and the transfer record from call to call. The global g keeps the time of
// the last close, the best port mode and the switches that choose the padding. Library results
// become error words in device_error.
constexpr DWORD kUnknownPageLines = 999999;

// An id without a name gives null. open_port then answers 0 with no device, and the calls that
// need one answer SSD_ERR_NOT_CONNECTED.
const char* port_name(WORD id)
{
    switch (id) {
    case 1001:
        return "LPT1:";
    case 1002:
        return "LPT2:";
    default:
        return nullptr;
    }
}

/* Window messages keep flowing while a bounded wait runs on the caller's thread. */
void pump()
{
    // Dispatching runs the thread's window procedures inside this call, so other code of the same
    // thread can run in the middle of open_port.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void wait_since_close()
{
    // 0 means no close has happened yet.
    if (!g.lastClose)
        return;
    // The unsigned difference stays right when the tick count wraps: a close at 0xFFFFFFF0 and a
    // tick of 0x10 are 32 ms apart.
    while (GetTickCount() - g.lastClose < kReopenDelayMs)
        Sleep(10);
}

// Frees the printer list on every way out of printer_check. It stays empty when the allocation
// failed.
struct OsuBlock {
    void* p = nullptr;
    ~OsuBlock()
    {
        if (p)
            OSU_FreeMem(p);
    }
};

/* A printer on the scanner's port that has a job waiting holds the port. */
OSU_ERROR_WORD printer_check(Context& c)
{
    char port[8] = "";
    // The port name comes from the registry, not from c.link.portId. A missing or empty value
    // counts as LPT1.
    if (myRegGetString(HKEY_CURRENT_USER, PL_PORT_KEY, PL_PORT_VALUE, port, 6) != 0 || !port[0])
        std::strcpy(port, "LPT1:");
    DWORD needed = 0, count = 0;
    // Called without a buffer just to learn the size, so its result is not looked at.
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    OsuBlock list;
    // The extra bytes keep the request above zero when there are no local printers, and leave a
    // little room if the list grows between the two calls.
    if (OSU_AllocateMem(0, needed + 32, &list.p) || !list.p)
        return fail(&c, FID_ALLOC, SSD_ERR_NO_MEMORY);
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, static_cast<BYTE*>(list.p), needed + 32, &needed, &count))
        return GetLastError();
    const auto* printers = static_cast<const PRINTER_INFO_2A*>(list.p);
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2A& p = printers[i];
        if (!p.pPortName || std::strcmp(p.pPortName, port) != 0 || (p.Status & PRINTER_STATUS_PAUSED) || !p.cJobs)
            continue;
        HANDLE h = nullptr;
        // A printer that cannot be opened is taken as not holding the port.
        if (!OpenPrinterA(p.pPrinterName, &h, nullptr))
            continue;
        bool busy = false;
        // Jobs are fetched one at a time by position. The first one ready to print settles the
        // answer; a job that cannot be fetched ends the search with the printer counted as idle.
        for (DWORD j = 0; j < p.cJobs && !busy; ++j) {
            BYTE buf[1024];
            DWORD got = 0, jobs = 0;
            if (!EnumJobsA(h, j, 1, 1, buf, sizeof buf, &got, &jobs) || !jobs)
                break;
            const auto* job = reinterpret_cast<const JOB_INFO_1A*>(buf);
            // A job holds the port only if it has no status text and is neither paused nor still
            // spooling.
            busy = (!job->pStatus || !job->pStatus[0]) && !(job->Status & (JOB_STATUS_PAUSED | JOB_STATUS_SPOOLING));
        }
        ClosePrinter(h);
        if (busy)
            return fail(&c, FID_PORT, SSD_ERR_PORT_BUSY);
    }
    return 0;
}

/* Copies delivered device lines into the caller's lines: the first B bytes
 * of each, colour pixels turned from blue-green-red into red-green-blue,
 * a line longer than the device's filled with the padding byte. */
void copy_lines(const Context& c, const BYTE* src, DWORD srcBpl, BYTE* dst, DWORD lines, BYTE pad)
{
    // Source lines lie srcBpl bytes apart and target lines B apart, so the two sizes may differ.
    // With B = 12 and srcBpl = 9, a colour line gets three swapped pixels and three padding bytes.
    const DWORD B = c.bytesPerLine;
    const DWORD n = std::min(B, srcBpl);
    for (DWORD i = 0; i < lines; ++i) {
        const BYTE* s = src + static_cast<size_t>(i) * srcBpl;
        BYTE* d = dst + static_cast<size_t>(i) * B;
        if (c.kind == SSD_KIND_COLOUR) {
            DWORD k = 0;
            for (; k + 3 <= n; k += 3) {
                d[k] = s[k + 2];
                d[k + 1] = s[k + 1];
                d[k + 2] = s[k];
            }
            // Bytes that do not make a whole pixel are copied unswapped: for n = 10 the loop stops
            // at k = 9 and one byte is left.
            std::memcpy(d + k, s + k, n - k);
        } else {
            std::memcpy(d, s, n);
        }
        if (B > n)
            std::memset(d + n, pad, B - n);
    }
}

BYTE padding_byte() { return (g.raw || g.whitePadding) ? 0xFF : 0x00; }

} // namespace

OSU_ERROR_WORD open_port(Context& c)
{
    // The delay and the printer check come before the test for an open device, so a repeated call
    // can still answer that the port is busy.
    wait_since_close();
    if (OSU_ERROR_WORD w = printer_check(c))
        return w;
    if (c.link.device)
        return 0;
    const char* name = port_name(c.link.portId);
    if (!name)
        return 0;
    BYTE calibrated = 0;
    PL_DEVICE* dev = nullptr;
    const PL_RESULT r = PlOpenDevice(0, name, &calibrated, &dev);
    if (r)
        return fail(&c, FID_PORT, r == PL_ERR_PORT_OPEN ? SSD_ERR_PORT_BUSY : SSD_ERR_PORT_OPEN_FAILED);
    // Stored before the sensor wait, so that a failure in the loop leaves a handle that can still
    // be closed; connect does this through disconnect.
    c.link.device = dev;
    /* a sheet at the sensor is drawn in; the wait for it is bounded */
    const DWORD start = GetTickCount();
    for (;;) {
        BYTE bits = 0;
        if (PL_RESULT e = PlGetPaperStatus(dev, &bits))
            return device_error(&c, e);
        // Running out of time is not an error here: the port counts as open with the sheet still
        // at the sensor.
        if (!(bits & PL_PAPER_AT_SENSOR) || GetTickCount() - start >= kSensorClearMs)
            return 0;
        pump();
        Sleep(5);
    }
}

// The context must hold no buffers on entry, because both pointers are overwritten. After any
// failure disconnect releases whatever had been obtained, and its own result is dropped so the
// first error survives.
OSU_ERROR_WORD connect(Context& c, const SSD_OPEN_BLOCK& open)
{
    c.link.portId = static_cast<WORD>(open.adapter);
    c.link.target = open.target;
    c.link.lun = open.lun;
    c.link.transferSize = kTransferSize;
    OSU_ERROR_WORD w = open_port(c);
    if (!w) {
        c.bandSize = std::min(c.link.transferSize, kTransferSize);
        void* p = nullptr;
        if (OSU_AllocateMem(0, c.bandSize, &p) || !p)
            w = fail(&c, FID_ALLOC, SSD_ERR_NO_MEMORY);
        c.band = static_cast<BYTE*>(p);
        p = nullptr;
        // Skipped after an earlier failure; p is null by then, so c.transfer becomes null and
        // disconnect has nothing to free for it. The buffer is kTransferExtra bytes larger than
        // the size recorded below.
        if (!w && (OSU_AllocateMem(0, c.bandSize + kTransferExtra, &p) || !p))
            w = fail(&c, FID_ALLOC, SSD_ERR_NO_MEMORY);
        c.transfer = static_cast<BYTE*>(p);
        c.transferBufferSize = c.bandSize;
    }
    if (w)
        disconnect(c);
    // Makes the next read_caps ask the port for its mode again.
    g.portMode = 0;
    return w;
}

// Works on a half-built context and can be called twice, as each pointer is tested and then
// cleared. The handle is dropped even when the library's close reports an error.
OSU_ERROR_WORD disconnect(Context& c)
{
    if (c.band)
        OSU_FreeMem(c.band);
    if (c.transfer)
        OSU_FreeMem(c.transfer);
    c.band = c.transfer = nullptr;
    c.bandSize = c.transferBufferSize = 0;
    OSU_ERROR_WORD w = 0;
    if (c.link.device) {
        w = device_error(&c, PlCloseDevice(c.link.device));
        // wait_since_close reads 0 as never closed, so a tick count of exactly 0 is stored as 1.
        g.lastClose = GetTickCount() ? GetTickCount() : 1;
    }
    c.link.device = nullptr;
    return w;
}

OSU_ERROR_WORD read_caps(Context& c, SSD_OPEN_BLOCK* open)
{
    if (!c.link.device)
        return fail(&c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
    PL_CAPS pc{};
    if (PL_RESULT r = PlGetCaps(c.link.device, &pc))
        device_error(&c, r); /* noted; the record is not used */
    // Cleared before the version is asked for, so a failure there leaves capabilities with which
    // kind_offered refuses every kind.
    std::memset(&c.caps, 0, sizeof c.caps);
    PL_VERSION v{};
    if (PL_RESULT r = PlGetVersion(c.link.device, &v))
        return device_error(&c, r);
    SSD_CAPS& k = c.caps;
    k.capsVersion = 1;
    k.capsRevision = 0;
    k.firmwareMajor = v.major;
    k.firmwareMinor = v.minor;
    if (open) {
        open->versionMajor = v.major;
        open->versionMinor = v.minor;
    }
    k.opticalXResolution = k.opticalYResolution = kOptical;
    // Resolutions above the optical one are offered only while SET_LIMIT_RES is 0;
    // SSD_CMD_LIMIT_RESOLUTION changes that setting.
    k.flags = 0x387 | (get_setting(c, SET_LIMIT_RES) == 0.0f ? SSD_CAPS_ABOVE_OPTICAL : 0);
    k.value1E = 61;
    // Bit i stands for the depth whose ssd_depth_index is i, so 0x04 offers index 2 and 0x40 below
    // offers index 6. fourthDepths stays 0, which rules out SSD_KIND_FOURTH.
    k.greyDepths = 0x04;
    k.colourDepths = 0x40;
    k.portId = c.link.portId;
    k.target = c.link.target;
    k.lun = c.link.lun;
    Paper p{};
    if (paper(c, c.paperIndex, &p))
        lstrcpynA(k.paperName, p.name, 64);
    k.portPaperBits = get_setting(c, SET_AUTO_WIDTH) == 1.0f ? SSD_PAPER_AUTO_WIDTH : SSD_PAPER_FIXED_WIDTH;
    /* the best mode the port reached since the connect; asked once per read */
    if (g.portMode < 3) {
        BYTE mode = 0;
        if (PL_RESULT r = PlGet1284Mode(c.link.device, &mode))
            return device_error(&c, r);
        // A later, lower answer does not replace a better one. Once 3 is reached the port is not
        // asked again until the next connect.
        g.portMode = std::max(g.portMode, mode);
    }
    static constexpr WORD kModeBits[] = {0, SSD_PORT_MODE1, SSD_PORT_MODE2, SSD_PORT_MODE3};
    // Guards the table index; a mode above 3 adds no bit.
    if (g.portMode <= 3)
        k.portPaperBits |= kModeBits[g.portMode];
    const float s5 = get_setting(c, SET_PAPER);
    // A negative setting leaves the paper already chosen in place.
    if (s5 >= 0)
        c.paperIndex = static_cast<WORD>(s5);
    return 0;
}

// Relies on the capabilities read_caps filled in. An unknown depth has a negative index, which
// must be caught before it is used as a shift.
bool kind_offered(const Context& c, BYTE kind, BYTE bits)
{
    const int i = ssd_depth_index(bits);
    switch (kind) {
    case SSD_KIND_BW:
        return (c.caps.flags & SSD_CAPS_BW) && bits == 1;
    case SSD_KIND_GREY:
        return i >= 0 && (c.caps.greyDepths >> i & 1);
    case SSD_KIND_COLOUR:
        return i >= 0 && (c.caps.colourDepths >> i & 1);
    case SSD_KIND_FOURTH:
        return i >= 0 && (c.caps.fourthDepths >> i & 1);
    default:
        return false;
    }
}

OSU_ERROR_WORD max_window(Context& c, SSD_WINDOW* w)
{
    // These three fields are the caller's question and have to be saved before the block is
    // cleared.
    const BYTE kind = w->kind, bits = w->bitsPerPixel, limit = w->paperLimit;
    if (!kind_offered(c, kind, bits))
        return fail(&c, FID_KIND, SSD_ERR_BAD_KIND);
    std::memset(w, 0, sizeof *w);
    w->kind = kind;
    w->bitsPerPixel = bits;
    w->paperLimit = limit;
    const float s5 = get_setting(c, SET_PAPER);
    const int before = c.paperIndex;
    // Changes the context as well as the window: the paper index now follows the setting, while
    // the size below still comes from the index held before.
    c.paperIndex = static_cast<WORD>(paper_index(s5 < 0 ? 0 : static_cast<int>(s5)));
    LONG pw = kDeviceWidth, ph = kDeviceHeight;
    // Without a paper limit in the request the chosen paper's size applies; otherwise, or if the
    // paper is unknown, the device's full size does.
    if (!limit) {
        Paper p{};
        if (paper(c, before, &p))
            pw = p.width, ph = p.height;
    }
    // Each field is an upper bound of its own. An origin at the maximum leaves no room for a
    // width, which fits checks on the sum.
    w->x = w->width = static_cast<DWORD>(pw);
    w->y = w->height = static_cast<DWORD>(ph);
    if (kind < SSD_KIND_BW || kind > SSD_KIND_COLOUR)
        return fail(&c, FID_MAX_KIND, SSD_ERR_BAD_PARAMETER);
    w->xResolution = w->yResolution = 600;
    return 0;
}

void min_window(SSD_WINDOW* w)
{
    const BYTE kind = w->kind, bits = w->bitsPerPixel;
    std::memset(w, 0, sizeof *w);
    w->kind = kind;
    w->bitsPerPixel = bits;
    // The same lower limits that fits enforces: width 8, height 1 and resolution 12.
    w->width = 8;
    w->height = 1;
    w->xResolution = w->yResolution = 12;
}

// Converts to kOptical units with origins rounded down and sizes rounded up, so the area is not
// cut short by a fraction. At twice kOptical an origin of 5 becomes 2 and a size of 5 becomes 3.
// Both resolutions must be nonzero, as they divide here before fits checks their range.
Fit fit_window(DWORD x, DWORD y, DWORD width, DWORD height, WORD xRes, WORD yRes, WORD bits, bool roundWidth)
{
    const auto scale = [](DWORD v, WORD res) { return static_cast<LONG>(static_cast<ULONGLONG>(v) * kOptical / res); };
    const auto scale_up = [](DWORD v, WORD res) {
        return static_cast<LONG>((static_cast<ULONGLONG>(v) * kOptical + res - 1) / res);
    };
    DWORD w = width;
    // Eight one-bit pixels fill a byte, so a width of 20 becomes 24.
    if (bits == 1 && roundWidth)
        w = (width + 7) / 8 * 8;
    return Fit{scale(x, xRes), scale(y, yRes), scale_up(w, xRes), scale_up(height, yRes)};
}

// Widens the area until its pixel count at xRes is a multiple of 8. At twice kOptical a width of
// 10 is 20 pixels; these become 24, which is a width of 12. The cap at kMaxPaperWidth can leave
// the count uneven.
LONG bw_scanner_width(LONG width300, WORD xRes)
{
    const LONG pixels = static_cast<LONG>(static_cast<LONGLONG>(width300) * xRes / kOptical);
    if (pixels % 8 == 0)
        return width300;
    const LONG wanted = (pixels + 7) / 8 * 8;
    const LONG raised = static_cast<LONG>((static_cast<LONGLONG>(wanted) * kOptical + xRes - 1) / xRes);
    return std::min(raised, kMaxPaperWidth);
}

namespace {

bool fits(const Fit& f, WORD xRes, WORD yRes, LONG maxW, LONG maxH)
{
    return f.x + f.width <= maxW && f.y + f.height <= maxH && f.x <= maxW && f.y <= maxH && xRes >= 12 &&
           xRes <= 600 && yRes >= 12 && yRes <= 600 && f.width >= 8 && f.height >= 1;
}

OSU_ERROR_WORD paper_wait(Context& c)
{
    // The status is read at least once before time can run out. Unlike the wait in open_port,
    // running out is an error here, and no messages are pumped.
    const DWORD start = GetTickCount();
    for (;;) {
        BYTE bits = 0;
        if (PL_RESULT r = PlGetPaperStatus(c.link.device, &bits))
            return device_error(&c, r);
        if (bits & PL_PAPER_IN_POSITION)
            return 0;
        if (GetTickCount() - start >= kPaperWaitMs)
            return device_error(&c, PL_ERR_NO_PAPER);
        Sleep(2);
    }
}

} // namespace

OSU_ERROR_WORD prepare_window(Context& c, const SSD_WINDOW& win)
{
    if (!c.link.device)
        return fail(&c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
    if (OSU_ERROR_WORD w = paper_wait(c))
        return w;
    /* paper width */
    LONG sheet = 0;
    if (!g.raw && get_setting(c, SET_AUTO_WIDTH) == 1.0f) {
        WORD pw = 0;
        const PL_RESULT r = PlGetPaperWidth(c.link.device, PL_WIDTH_AUTOMATIC, &pw);
        sheet = pw;
        // The paper's width in pixels at the scan resolution. For paper 8 * kOptical wide at 200
        // this is 1600: a request for 1700 keeps 1600 and the sheet limit, while one for 1500
        // keeps 1500 and clears the limit.
        c.effectiveWidth = static_cast<DWORD>(static_cast<ULONGLONG>(c.xRes) * pw / kOptical);
        if (c.width < c.effectiveWidth) {
            c.effectiveWidth = c.width;
            sheet = 0;
        }
        if (r)
            return device_error(&c, r);
    } else {
        WORD pw = 0;
        // Only the result counts in this branch; the measured width is not used and the requested
        // one stands.
        const PL_RESULT r = PlGetPaperWidth(c.link.device, PL_WIDTH_FIXED, &pw);
        c.effectiveWidth = c.width;
        if (r)
            return device_error(&c, r);
    }
    /* the scanner's window; a black-and-white width is first tried whole bytes wide */
    SSD_WINDOW paperMax{};
    paperMax.kind = win.kind;
    paperMax.bitsPerPixel = win.bitsPerPixel;
    const WORD keepIndex = c.paperIndex;
    if (OSU_ERROR_WORD w = max_window(c, &paperMax)) {
        // max_window may already have moved the paper index, so it is put back when no window
        // comes of it.
        c.paperIndex = keepIndex;
        return w;
    }
    c.secondPass = 0;
    // Rounding to whole bytes can push a window that reaches the paper's edge over it. The second
    // try uses the exact width, and secondPass records that it was needed. For depths other than 1
    // both tries are the same.
    Fit f = fit_window(c.x, c.y, c.width, c.height, c.xRes, c.yRes, c.bits, true);
    if (!fits(f, c.xRes, c.yRes, static_cast<LONG>(paperMax.width), static_cast<LONG>(paperMax.height))) {
        c.secondPass = 1;
        f = fit_window(c.x, c.y, c.width, c.height, c.xRes, c.yRes, c.bits, false);
        if (!fits(f, c.xRes, c.yRes, static_cast<LONG>(paperMax.width), static_cast<LONG>(paperMax.height)))
            return fail(&c, FID_FIT, SSD_ERR_BAD_PARAMETER);
    }
    PL_WINDOW pw{};
    pw.baseResX = pw.baseResY = kOptical;
    pw.xRes = c.xRes;
    pw.yRes = c.yRes;
    pw.x = f.x;
    pw.y = f.y;
    pw.width = (sheet && f.width > sheet) ? sheet : f.width;
    // Applied after the cut to the sheet, since the sheet's width need not come out as whole
    // bytes.
    if (c.kind == SSD_KIND_BW)
        pw.width = bw_scanner_width(pw.width, c.xRes);
    pw.length = f.height;
    pw.threshold = static_cast<BYTE>(get_setting(c, SET_THRESHOLD));
    switch (c.kind) {
    case SSD_KIND_BW:
        // Modes other than 0 and 9 scan in the grey composition although the output has one bit
        // per pixel.
        pw.composition = (c.bwMode != 0 && c.bwMode != 9) ? PL_COMP_GREY : PL_COMP_BINARY;
        pw.bits = 1;
        pw.reorderKind = PL_REORDER_PLANAR;
        break;
    case SSD_KIND_GREY:
        pw.composition = PL_COMP_GREY;
        pw.bits = 8;
        pw.reorderKind = PL_REORDER_PLANAR;
        break;
    case SSD_KIND_COLOUR:
        pw.composition = (win.deviceTone == 1 && c.colourOption == 1) ? PL_COMP_COLOUR_OPTION : PL_COMP_COLOUR;
        pw.bits = 8;
        pw.reorderKind = PL_REORDER_INTERLEAVED;
        break;
    default:
        return fail(&c, FID_BUILD_WINDOW, SSD_ERR_BAD_PARAMETER);
    }
    pw.padWhite = 1;
    pw.option1b = 1;
    pw.option1d = 1;
    pw.value21 = 0;
    pw.value23 = 0xC100;
    pw.value25 = 8;
    pw.colourOrder = PL_ORDER_210;
    const bool colour = pw.composition == PL_COMP_COLOUR || pw.composition == PL_COMP_COLOUR_OPTION;
    // Mode 2 makes the scanner use the context's tone table. It needs device tone 1, a type other
    // than text, and grey or colour without matching; a binary composition stays at 1.
    pw.gammaMode = (win.deviceTone == 1 && c.imageType != SSD_IMAGE_TYPE_TEXT &&
                    (pw.composition == PL_COMP_GREY || (colour && win.colourMatching == 0)))
                       ? 2
                       : 1;
    // The table is loaded into all three channels, for grey too, before the window that refers to
    // it is set.
    if (pw.gammaMode == 2)
        for (DWORD channel = 1; channel <= 3; ++channel)
            if (PL_RESULT r = PlSetGamma(c.link.device, channel, c.tone))
                return device_error(&c, r);
    if (PL_RESULT r = PlSetWindow(c.link.device, &pw))
        return device_error(&c, r);
    // Reached only when the scanner has accepted the window, so refused attempts are not counted.
    count_scan();
    return 0;
}

OSU_ERROR_WORD read_window_back(Context& c, SSD_WINDOW* out)
{
    if (!c.link.device)
        return fail(&c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
    PL_WINDOW pw{};
    if (PL_RESULT r = PlGetWindow(c.link.device, &pw))
        return device_error(&c, r);
    /* a composition the driver never sets means another window */
    switch (pw.composition) {
    case PL_COMP_BINARY:
    case PL_COMP_GREY:
    case PL_COMP_COLOUR:
    case PL_COMP_COLOUR_OPTION:
        break;
    default:
        return fail(&c, FID_READ_WINDOW, SSD_ERR_BAD_MODE);
    }
    /* origins in the coarser resolution, sizes in the caller's */
    const auto to = [](LONG v, WORD from, WORD res) {
        // A base resolution of 0 is read as kOptical, which also keeps the division valid.
        return static_cast<LONG>(static_cast<LONGLONG>(v) * res / (from ? from : kOptical));
    };
    // Comparing in the coarser resolution hides mere rounding. With a base of 300 and a scan at
    // 600, an x of 101 becomes 50, the same as a scanner origin of 50. A difference of up to 2
    // units is accepted.
    const WORD coarseX = std::min(c.xRes, pw.baseResX), coarseY = std::min(c.yRes, pw.baseResY);
    const LONG sx = to(pw.x, pw.baseResX, coarseX), cx = to(static_cast<LONG>(c.x), c.xRes, coarseX);
    const LONG sy = to(pw.y, pw.baseResY, coarseY), cy = to(static_cast<LONG>(c.y), c.yRes, coarseY);
    if (std::abs(sx - cx) > 2 || std::abs(sy - cy) > 2)
        return fail(&c, FID_WINDOW_BACK, SSD_ERR_WINDOW_UNREACHABLE, 0);
    // The scanner's window may be larger than wanted but not smaller. Where the paper is narrower
    // than the request, only the effective width has to be reached; an effective width of 0 means
    // none was set.
    if (to(pw.width, pw.baseResX, c.xRes) < static_cast<LONG>(c.effectiveWidth ? std::min(c.width, c.effectiveWidth) : c.width) ||
        to(pw.length, pw.baseResY, c.yRes) < static_cast<LONG>(c.height))
        return fail(&c, FID_WINDOW_BACK, SSD_ERR_WINDOW_UNREACHABLE, 1);
    // The caller gets its own numbers back, not the converted ones, so rounding does not alter its
    // window.
    std::memset(out, 0, sizeof *out);
    out->x = c.x;
    out->y = c.y;
    out->width = c.width;
    out->height = c.height;
    out->xResolution = c.xRes;
    out->yResolution = c.yRes;
    out->kind = static_cast<BYTE>(c.kind);
    out->bitsPerPixel = static_cast<BYTE>(c.bits);
    out->deviceTone = c.deviceTone;
    out->colourMatching = c.colourMatching;
    return 0;
}

OSU_ERROR_WORD start_device(Context& c)
{
    if (!c.link.device)
        return fail(&c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
    // Clears the status bits of the previous page; a page-end bit left set would make
    // band_transfer pad at once.
    std::memset(&c.xfer, 0, sizeof c.xfer);
    if (PL_RESULT r = PlStartDevice(c.link.device, &c.xfer))
        return device_error(&c, r);
    c.linesRead = 0;
    return 0;
}

TransferStatus transfer_status(const Context& c)
{
    // linesRead is the page's length only once the end has been seen. Until then the large
    // constant stands for a length not yet known.
    return TransferStatus{c.xfer.bytesPerLine, (c.xfer.status & PL_XFER_PAGE_END) ? c.linesRead : kUnknownPageLines};
}

void cancel_device(Context& c)
{
    if (c.link.device)
        PlCancel(c.link.device);
}

/* Fetches bytes / B lines.  A portion that ends the page or meets a paper
 * fault ends the whole fetch: the lines not delivered are padded, and the
 * answer (page ended, paper fault) is not overwritten by later portions. */
OSU_ERROR_WORD band_transfer(Context& c, BYTE* dst, DWORD bytes)
{
    if (bytes > 0xFFFFFF)
        return fail(&c, FID_BAND, SSD_ERR_TOO_MANY_LINES);
    const DWORD B = c.bytesPerLine;
    const DWORD D = c.xfer.bytesPerLine;
    // B and D both divide below. D is known only after start_device has filled the transfer
    // record.
    if (!B || !D || !c.link.device)
        return fail(&c, FID_BAND, SSD_ERR_NO_SIZE);
    // Keeps one call's data within 0xFFFB bytes. A device line of 2550 bytes allows 25 lines per
    // call; one longer than 65531 allows none and is refused.
    const DWORD perCall = 0xFFFB / D;
    if (!perCall)
        return fail(&c, FID_BAND_SIZE, SSD_ERR_LINE_TOO_LONG);
    const BYTE pad = padding_byte();
    // Bytes beyond the last whole line are left untouched.
    DWORD lines = bytes / B;
    BYTE* out = dst;
    WORD ended = 0;
    while (lines > 0) {
        const DWORD portion = std::min(lines, perCall);
        DWORD delivered = 0;
        // The page-end bit stays in c.xfer between calls, so a band asked for after the end is
        // padded without touching the scanner.
        if (!(c.xfer.status & PL_XFER_PAGE_END)) {
            c.xfer.buffer = c.transfer;
            c.xfer.linesWanted = static_cast<WORD>(portion);
            c.xfer.linesDelivered = 0;
            c.xfer.bytesDelivered = 0;
            c.xfer.padSwitch = 0;
            const PL_RESULT r = PlTransferData(c.link.device, &c.xfer);
            if (r) {
                // out and lines have moved on with each portion, so only what is still missing is
                // padded and earlier portions stay.
                std::memset(out, pad, static_cast<size_t>(lines) * B);
                return device_error(&c, r);
            }
            // The count is capped at the portion asked for, which keeps the copy inside the
            // caller's buffer. A portion with a paper fault is dropped whole.
            delivered = std::min<DWORD>(c.xfer.linesDelivered, portion);
            if (c.xfer.status & PL_XFER_PAPER_FAULT)
                delivered = 0;
        }
        c.linesRead += delivered;
        copy_lines(c, c.transfer, D, out, delivered, pad);
        out += static_cast<size_t>(delivered) * B;
        lines -= delivered;
        // A fault takes precedence when both bits are set.
        if (c.xfer.status & PL_XFER_PAPER_FAULT)
            ended = DEV_PAPER_FAULT;
        else if (c.xfer.status & PL_XFER_PAGE_END)
            ended = DEV_PAGE_ENDED;
        // If 40 lines are wanted and the page ends after 30, ten are padded and DEV_PAGE_ENDED is
        // answered. The same answer comes when the page ends exactly with the last wanted line, so
        // it does not mean that lines are missing.
        if (ended) {
            std::memset(out, pad, static_cast<size_t>(lines) * B);
            return fail(&c, SSD_FID_DEVICE, ended);
        }
        // Without this the loop would repeat forever, as lines would not go down.
        if (!delivered) /* the scanner gave nothing without saying why */
            return device_error(&c, PL_ERR_COMM);
    }
    return 0;
}

OSU_ERROR_WORD paper_status(Context& c, BYTE* bits)
{
    *bits = 0;
    if (!c.link.device)
        return fail(&c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
    const PL_RESULT r = PlGetPaperStatus(c.link.device, bits);
    // A port in use by someone else counts as no paper seen, not as an error.
    if (r == PL_ERR_PORT_SHARED) {
        *bits = 0;
        return 0;
    }
    return device_error(&c, r);
}

/* The scanner's paper path serves as the feeder: a next sheet is ready when
 * paper waits at the sensor or in scan position while no page runs.  With
 * the scanner closed (the port lent to a printer) the pass-through sensor
 * answers, which also sees sheets still in the tray. */
OSU_ERROR_WORD feeder_status(Context& c, SSD_FEEDER_BLOCK* f)
{
    BYTE bits = 0;
    PL_RESULT r = PL_OK;
    // While a page runs the scanner is not asked, and no next sheet is reported.
    if (c.link.device) {
        if (c.scanning)
            bits = 0;
        else
            r = PlGetPaperStatus(c.link.device, &bits);
    } else {
        r = PlGetPaperStatusImmediately(0, 0, &bits);
    }
    if (r == PL_ERR_PORT_SHARED || r == PL_ERR_PORT_OPEN)
        r = PL_OK, bits = 0; /* the port is busy elsewhere: no sheet known */
    if (r)
        return device_error(&c, r);
    f->present = 1;
    f->status[0] = 1;
    f->status[1] = 0;
    f->status[2] = (bits & (PL_PAPER_AT_SENSOR | PL_PAPER_IN_POSITION)) ? 1 : 0;
    f->status[3] = 0;
    return 0;
}

OSU_ERROR_WORD command(Context& c, SSD_COMMAND_BLOCK* b)
{
    switch (b->subCode) {
    case SSD_CMD_RESET_SETTINGS: {
        // The table is rebuilt only after the stored settings have been reset.
        if (OSU_ERROR_WORD w = reset_slot(c))
            return w;
        build_default_table(c);
        return 0;
    }
    case SSD_CMD_END_SESSION:
        end_session(c, false);
        return 0;
    case SSD_CMD_GET_PAPER_STATUS: {
        b->answer = 0;
        BYTE bits = 0;
        const OSU_ERROR_WORD w = paper_status(c, &bits);
        // Set on failure too, so the caller has to look at the error word before using the answer.
        b->answer = bits;
        return w;
    }
    case SSD_CMD_GET_DEVICE_KIND:
        b->answer = SSD_DEVICE_KIND_SHEETFED;
        return 0;
    case SSD_CMD_GET_PORT:
        b->answer = c.link.portId;
        return 0;
    case SSD_CMD_CONNECT:
        // Reopens the device only. The band buffers come from connect and are still there after
        // SSD_CMD_DISCONNECT.
        return open_port(c);
    // Gives up the port but, unlike disconnect, keeps the buffers, so SSD_CMD_CONNECT can resume
    // without allocating.
    case SSD_CMD_DISCONNECT: {
        OSU_ERROR_WORD w = 0;
        if (c.link.device) {
            // A running page has to be ended while the handle is still valid.
            if (c.scanning)
                end_session(c, true);
            w = device_error(&c, PlCloseDevice(c.link.device));
            g.lastClose = GetTickCount() ? GetTickCount() : 1;
        }
        c.link.device = nullptr;
        return w;
    }
    case SSD_CMD_GET_VERSION: {
        if (!c.link.device)
            return fail(&c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
        PL_VERSION v{};
        const PL_RESULT r = PlGetVersion(c.link.device, &v);
        b->version[0] = v.major;
        b->version[1] = v.minor;
        b->version[2] = v.one1;
        b->version[3] = v.one2;
        return device_error(&c, r);
    }
    case SSD_CMD_GET_1284_MODE: {
        if (!c.link.device)
            return fail(&c, FID_CONNECTED, SSD_ERR_NOT_CONNECTED);
        BYTE mode = 0;
        const PL_RESULT r = PlGet1284Mode(c.link.device, &mode);
        b->answer = mode;
        return device_error(&c, r);
    }
    case SSD_CMD_CHECK_CALIBRATION:
        return check_calibration(c, b);
    case SSD_CMD_SET_IMAGE_TYPE:
        c.imageType = b->imageType;
        // The first option is not honoured: it is stored as 0 and handed back as 0 in the block.
        c.pageOption = 0;
        c.colourOption = b->option[1];
        c.thirdOption = b->option[2];
        b->option[0] = 0;
        g.textMode = b->imageType == SSD_IMAGE_TYPE_TEXT;
        // Read by padding_byte, so it decides how the lines after a page's end are filled.
        g.whitePadding = b->option[2] == 1;
        return 0;
    case SSD_CMD_LIMIT_RESOLUTION: {
        PL_VERSION v{};
        const PL_RESULT r = c.link.device ? PlGetVersion(c.link.device, &v) : PL_ERR_BAD_HANDLE;
        if (r) {
            // With no version to judge by, the limit is lifted before the error is returned.
            set_setting(c, SET_LIMIT_RES, 0);
            return device_error(&c, r);
        }
        // True below version 2.1: 1.9 and 2.0 count as old, 2.1 does not. The limit is set only if
        // the caller asks for it and the scanner is old, and it shows in the flags at the next
        // read_caps.
        const bool old = v.major < 2 || (v.major == 2 && v.minor < 1);
        set_setting(c, SET_LIMIT_RES, (b->requestFlag == 1 && old) ? 1.0f : 0.0f);
        return 0;
    }
    case SSD_CMD_GET_TEXT_PROCESSING:
        b->answer = 0;
        return 0;
    default: /* 109 and anything outside 100-113 */
        // Unknown codes answer success and leave the block unchanged.
        return 0;
    }
}

} // namespace z4tr
