/* Queries of the open scanner: identity, capabilities, paper, window and
 * gamma tables. */
#include "plw_state.h"

namespace {

// Queries and settings go out as a PL_CDB through pl_command, with parameter or answer arrays
// whose size matches the length in the CDB. A handle that is not current gets PL_ERR_BAD_HANDLE
// directly, because pl_finish would store the result in it; other outcomes pass through pl_finish.
// PlSetWindow also keeps the accepted window in the handle, where PlGetWindow and the transfer
// code read it.
constexpr PL_CDB kInquiry = pl_cdb(PL_OP_INQUIRY, 0x20, kInquiryLen);
constexpr PL_CDB kCaps = pl_cdb(PL_OP_INQUIRY, 0x21, kCapsLen);
constexpr PL_CDB kStatus = pl_cdb(PL_OP_STATUS, 0x20, kStatusLen);
constexpr PL_CDB kPaperSensor = pl_cdb(PL_OP_PAPER_SENSOR, 0x20, 2);
constexpr WORD kWireWindowLen = 46;
constexpr WORD kGammaLen = 258;
// Goes on the wire in place of a negative window length.
constexpr WORD kWholeSheetLength = 4200;
constexpr WORD kResolutionFlag = 0x1000;

/* Decimal digits from the start of a field; stops at the first other byte. */
WORD decimal(const BYTE* p, int n)
{
    // A field that does not start with a digit gives 0. Callers ask for at most two digits, so the
    // WORD cannot overflow.
    WORD v = 0;
    for (int i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        v = static_cast<WORD>(v * 10 + (p[i] - '0'));
    return v;
}

PL_CDB gamma_cdb(BYTE op, DWORD channel)
{
    // Only the low 16 bits of the channel are sent, high byte first, in command bytes 4 and 5.
    return pl_cdb(op, 0x20, kGammaLen, 0x00, 0x02, static_cast<BYTE>(channel >> 8), static_cast<BYTE>(channel));
}

void build_wire_window(const PL_WINDOW& w, BYTE* out)
{
    const WORD res[4] = {w.baseResX, w.baseResY, w.xRes, w.yRes};
    // 300 (0x012C) is sent as 0x112C.
    for (int i = 0; i < 4; ++i)
        PlPutBE(out + 2 * i, res[i] | kResolutionFlag, 2);
    PlPutBE(out + 8, static_cast<DWORD>(w.x), 4);
    PlPutBE(out + 12, static_cast<DWORD>(w.y), 4);
    PlPutBE(out + 16, static_cast<DWORD>(w.width), 4);
    PlPutBE(out + 20, w.length < 0 ? kWholeSheetLength : static_cast<DWORD>(w.length), 4);
    // Copies nine consecutive bytes of PL_WINDOW starting at composition, so the order and packing
    // of those members are part of the wire format. They fill 24 to 32; the next field starts at
    // 33.
    std::memcpy(out + 24, &w.composition, 9); /* window bytes 0x18 to 0x20 */
    PlPutBE(out + 33, w.value21, 2);
    PlPutBE(out + 35, w.value23, 2);
    out[37] = w.value25;
    out[38] = 1;
    out[39] = 1;
    // The caller's array is uninitialised, so these bytes must be cleared before the checksum is
    // taken.
    std::memset(out + 40, 0, 5);
    // Must come last: it covers bytes 0 to 44.
    out[45] = PlChecksum({out, 45});
}

} // namespace

VLS_EXPORT PL_RESULT VLSAPI PlGetVersion(PL_DEVICE* dev, PL_VERSION* out)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    if (!out)
        return pl_finish(dev, PL_ERR_RESOURCE);
    BYTE inq[kInquiryLen] = {};
    const PL_RESULT r = pl_command(dev, kInquiry, {}, inq);
    // Byte 33 between the two numbers is skipped: "1.05" at byte 32 gives 1 and 5. On failure
    // `out` is left untouched.
    if (r == PL_OK)
        *out = PL_VERSION{decimal(inq + 32, 1), decimal(inq + 34, 2), 1, 1};
    return pl_finish(dev, r);
}

VLS_EXPORT PL_RESULT VLSAPI PlGetCaps(PL_DEVICE* dev, PL_CAPS* out)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    if (!out)
        return pl_finish(dev, PL_ERR_RESOURCE);
    BYTE a[kCapsLen] = {};
    const PL_RESULT r = pl_command(dev, kCaps, {}, a);
    if (r != PL_OK)
        return pl_finish(dev, r);
    // Drops the top four bits of the 16-bit value: 0x1258 becomes 0x0258, which is 600.
    auto w12 = [&](int at) { return static_cast<WORD>(PlGetBE(a + at, 2) & 0x0FFF); };
    out->w00 = w12(5);
    out->w02 = w12(7);
    out->w04 = a[9] >> 4;
    out->w06 = a[9] & 0x0F;
    out->w08 = w12(10);
    out->w0a = w12(12);
    out->w0c = w12(14);
    out->w0e = w12(16);
    out->d12 = PlGetBE(a + 20, 4);
    out->d16 = PlGetBE(a + 24, 4);
    out->b1a = a[28];
    out->d1c = PlGetBE(a + 30, 4);
    out->d20 = PlGetBE(a + 34, 4);
    out->b27 = a[41];
    out->b28 = a[42];
    out->b29 = a[43];
    out->b2a = a[44];
    out->b2e = a[48];
    out->b2f = a[49] & 0x0F;
    out->b30 = a[50] >> 4;
    out->b31 = a[50] & 0x0F;
    out->b32 = a[51];
    out->b33 = a[52] >> 4;
    out->b34 = a[52] & 0x0F;
    // This field, b38, b3d and b3e get constants, not bytes of the answer.
    out->b35 = 0;
    out->b38 = 0;
    out->b3a = a[58];
    out->b3c = a[60];
    out->b3d = 4;
    out->b3e = 0x3F;
    out->b42 = a[66];
    out->b43 = a[67];
    return pl_finish(dev, PL_OK);
}

VLS_EXPORT PL_RESULT VLSAPI PlGetPaperStatus(PL_DEVICE* dev, BYTE* bitsOut)
{
    // The null test comes first here, so the handle must still be checked before pl_finish may
    // write to it.
    if (!bitsOut)
        return pl_is_current(dev) ? pl_finish(dev, PL_ERR_RESOURCE) : PL_ERR_BAD_HANDLE;
    *bitsOut = 0;
    const PL_RESULT t = pl_table_check(dev);
    if (t != PL_OK)
        return t == PL_ERR_BAD_HANDLE ? t : pl_finish(dev, t);
    BYTE st[kStatusLen] = {};
    PL_RESULT r = pl_command(dev, kStatus, {}, st);
    if (r != PL_OK)
        return pl_finish(dev, r);
    BYTE bits = 0;
    // This bit is inverted, unlike the next two: st[1] == 0x02 reports both PL_PAPER_IN_POSITION
    // and PL_PAPER_BIT_1.
    if (!(st[1] & 0x01))
        bits |= PL_PAPER_IN_POSITION;
    if (st[1] & 0x02)
        bits |= PL_PAPER_BIT_1;
    if (st[1] & 0x04)
        bits |= PL_PAPER_BIT_2;
    // The second byte is the checksum that pl_command verifies. If this command fails, the caller
    // sees 0, not the bits gathered so far.
    BYTE sensor[2] = {};
    if ((r = pl_command(dev, kPaperSensor, {}, sensor)) != PL_OK)
        return pl_finish(dev, r);
    if (sensor[0] == 1)
        bits |= PL_PAPER_AT_SENSOR;
    *bitsOut = bits;
    return pl_finish(dev, PL_OK);
}

VLS_EXPORT PL_RESULT VLSAPI PlGetPaperWidth(PL_DEVICE* dev, WORD kind, WORD* widthOut)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    PlClearSense(dev);
    if (kind != PL_WIDTH_FIXED && kind != PL_WIDTH_AUTOMATIC)
        return pl_finish(dev, PL_ERR_PARAMETER);
    if (!widthOut)
        return pl_finish(dev, PL_ERR_RESOURCE);
    BYTE p[10] = {0x08, 0x01, 0x01, 0x00, 0x00, static_cast<BYTE>(kind), 0, 0, 0, 0};
    p[9] = PlChecksum({p, 9});
    static constexpr PL_CDB kWidth = pl_cdb(PL_OP_PAPER_WIDTH, 0x20, sizeof p);
    PL_RESULT r = pl_command(dev, kWidth, p);
    if (r != PL_OK)
        return pl_finish(dev, r);
    // Recorded once the scanner accepts the mode, so it stays set even if the status read below
    // fails.
    dev->autoPaperWidth = kind == PL_WIDTH_AUTOMATIC ? 1 : 0;
    BYTE st[kStatusLen] = {};
    // The width is taken from the status answer, bytes 2 and 3, after the mode has been set.
    if ((r = pl_command(dev, kStatus, {}, st)) == PL_OK)
        *widthOut = static_cast<WORD>(PlGetBE(st + 2, 2));
    return pl_finish(dev, r);
}

VLS_EXPORT PL_RESULT VLSAPI PlSetWindow(PL_DEVICE* dev, const PL_WINDOW* window)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    PlClearSense(dev);
    if (!window)
        return pl_finish(dev, PL_ERR_RESOURCE);
    /* The y resolution later divides the transfer time-out. */
    if (window->length == 0 || window->width == 0 || window->xRes == 0 || window->yRes == 0)
        return pl_finish(dev, PL_ERR_PARAMETER);
    BYTE wire[kWireWindowLen];
    build_wire_window(*window, wire);
    static constexpr PL_CDB kSetWindow = pl_cdb(PL_OP_SET_WINDOW, 0x20, kWireWindowLen);
    const PL_RESULT r = pl_command(dev, kSetWindow, wire);
    // A refused window leaves the previous settings in place, so transfers keep using the last
    // ones the scanner accepted.
    if (r == PL_OK) {
        dev->composition = window->composition;
        dev->reorderKind = window->reorderKind;
        dev->colourOrder = window->colourOrder;
        dev->window = *window;
    }
    return pl_finish(dev, r);
}

// Returns the stored copy without a command; a negative length comes back negative, not as 4200.
VLS_EXPORT PL_RESULT VLSAPI PlGetWindow(PL_DEVICE* dev, PL_WINDOW* out)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    if (!out)
        return pl_finish(dev, PL_ERR_RESOURCE);
    *out = dev->window;
    return pl_finish(dev, PL_OK);
}

VLS_EXPORT PL_RESULT VLSAPI PlSetGamma(PL_DEVICE* dev, DWORD channel, const BYTE* table)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    PlClearSense(dev);
    if (!table)
        return pl_finish(dev, PL_ERR_RESOURCE);
    BYTE p[kGammaLen];
    // The caller's table must hold at least 256 bytes. The checksum also covers the zero byte
    // after them.
    std::memcpy(p, table, 256);
    p[256] = 0;
    p[257] = PlChecksum({p, 257});
    return pl_finish(dev, pl_command(dev, gamma_cdb(PL_OP_SET_GAMMA, channel), p));
}

VLS_EXPORT PL_RESULT VLSAPI PlGetGamma(PL_DEVICE* dev, DWORD channel, BYTE* table)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    PlClearSense(dev);
    if (!table)
        return pl_finish(dev, PL_ERR_RESOURCE);
    BYTE a[kGammaLen];
    // Read into a local array so that the caller's table changes only on success and never
    // receives the two trailing bytes.
    const PL_RESULT r = pl_command(dev, gamma_cdb(PL_OP_GET_GAMMA, channel), {}, a);
    if (r == PL_OK)
        std::memcpy(table, a, 256);
    return pl_finish(dev, r);
}

// Asks the port manager about the port and sends the scanner no command; only the low byte of the
// reply is kept.
VLS_EXPORT PL_RESULT VLSAPI PlGet1284Mode(PL_DEVICE* dev, BYTE* modeOut)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    if (!modeOut)
        return pl_finish(dev, PL_ERR_RESOURCE);
    *modeOut = static_cast<BYTE>(GetVrnIOMode(static_cast<int>(dev->portIndex)));
    return pl_finish(dev, PL_OK);
}
