// Capability negotiation: one handler per capability, found by its id.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "ssd_protocol.h"
#include "twn_caps.h"

namespace twn {

namespace {

// Answers one capability request at a time: capability() clears the condition, looks the id up in
// kCaps and hands the request to the handler routed there. A handler branches on the message. Gets
// write an answer into the caller's container, sets read that container and check the value before
// storing it in TWN_STATE, and resets test the container, restore the default and answer with it.
// Handlers also meet through the state: the units decide how resolutions and physical sizes are
// expressed, the pixel type decides the bit depth, and a new resolution rescales the frame.
// Refusals go through fail() with a condition code.
bool is_get(WORD msg) { return msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT; }

using CapHandler = WORD (*)(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r);

// A reset (or a get that stores what it answers) checks that its one-value
// answer can be written before it changes anything.
bool can_answer(const TW_CAPABILITY* cap)
{
    // This is the same test write_one makes, so a handler that passes it can change the state
    // without the size check refusing its answer afterwards.
    const Container c(cap->hContainer);
    return c.fits(0, sizeof(TW_ONEVALUE), true);
}

// ---- fixed and simple ----

WORD xfer_count(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        // The cast to SHORT comes first so that the sign is extended: a stored 0xFFFF answers
        // 0xFFFFFFFF, which is -1 and agrees with the default below. Widened directly, it would
        // answer 65535.
        return write_one(cap, r, TWTY_INT16, DWORD(int32_t(static_cast<SHORT>(s->pending))));
    case MSG_GETDEFAULT:
        return write_one(cap, r, TWTY_INT16, 0xFFFFFFFFu);
    case MSG_SET: {
        DWORD item = 0;
        if (cap->ConType != TWON_ONEVALUE || !read_one_value(cap, &item))
            return fail(r, TWCC_BADVALUE);
        const auto v = static_cast<int32_t>(item);
        // Accepted are -1 and 1 to 32767. Zero is refused, and so is 65535, because the comparison
        // is made on the full 32 bits before the value is narrowed.
        if (v != -1 && (v < 1 || v > 32767))
            return fail(r, TWCC_BADVALUE);
        // The state and the transfer record are kept equal here and in the reset; -1 is stored as
        // 0xFFFF in both.
        s->pending = r.pending = static_cast<WORD>(v);
        return TWRC_SUCCESS;
    }
    case MSG_RESET:
        if (!can_answer(cap))
            return fail(r, TWCC_LOWMEMORY);
        s->pending = r.pending = 0xFFFF;
        return write_one(cap, r, TWTY_INT16, 0xFFFFFFFFu);
    default:
        // An unlisted message succeeds without touching the container, so the caller must not
        // expect an answer in it.
        return TWRC_SUCCESS;
    }
}

// one-value 0; a set takes 0, and with enumerations an enumeration whose
// current item is 0
template <WORD kType, DWORD kValue, bool kEnumToo>
WORD fixed_zero(TW_CAPABILITY* cap, TWN_STATE*, WORD msg, XferRecord& r)
{
    // Nothing is stored for these capabilities, so a reset is simply another get and needs no
    // check beforehand.
    if (is_get(msg) || msg == MSG_RESET)
        return write_one(cap, r, kType, kValue);
    if (msg != MSG_SET)
        return TWRC_SUCCESS;
    // A null handle is sorted out before the reads, which would otherwise turn it into
    // TWCC_BADVALUE.
    if (kEnumToo && cap->ConType == TWON_ENUMERATION && cap->hContainer == nullptr)
        return fail(r, TWCC_LOWMEMORY);
    DWORD v = 0xFFFFFFFF;
    // The comparison is with kValue rather than a literal 0, since the bit order route passes
    // TWBO_MSBFIRST, which is 1 in TWAIN.
    if (cap->ConType == TWON_ONEVALUE && read_one_value(cap, &v) && v == kValue)
        return TWRC_SUCCESS;
    EnumHead h{};
    // Only the item at the current index counts; the rest of the list may hold other values. With
    // kEnumToo false, an enumeration falls through to TWCC_BADVALUE.
    if (kEnumToo && cap->ConType == TWON_ENUMERATION && read_enum_head(cap, &h) && read_enum_item(cap, &v, h.currentIndex) &&
        v == kValue)
        return TWRC_SUCCESS;
    return fail(r, TWCC_BADVALUE);
}

// The answer is constant and a set is refused whatever it holds, so no state is involved. A reset
// or another message succeeds with the container left as it was.
WORD ui_controllable(TW_CAPABILITY* cap, TWN_STATE*, WORD msg, XferRecord& r)
{
    if (is_get(msg))
        return write_one(cap, r, TWTY_BOOL, TRUE);
    if (msg == MSG_SET)
        return fail(r, TWCC_BADVALUE);
    return TWRC_SUCCESS;
}

// BMP is the one format taken. Unlike fixed_zero, a reset here writes no answer, and an unknown
// message is refused instead of accepted.
WORD image_file_format(TW_CAPABILITY* cap, TWN_STATE*, WORD msg, XferRecord& r)
{
    if (is_get(msg))
        return write_one(cap, r, TWTY_UINT16, TWFF_BMP);
    if (msg == MSG_RESET)
        return TWRC_SUCCESS;
    if (msg != MSG_SET)
        return fail(r, TWCC_BADVALUE);
    if (cap->ConType == TWON_ENUMERATION && cap->hContainer == nullptr)
        return fail(r, TWCC_LOWMEMORY);
    DWORD v = 0xFFFFFFFF;
    EnumHead h{};
    const bool ok = (cap->ConType == TWON_ONEVALUE && read_one_value(cap, &v) && v == TWFF_BMP) ||
                    (cap->ConType == TWON_ENUMERATION && read_enum_head(cap, &h) &&
                     read_enum_item(cap, &v, h.currentIndex) && v == TWFF_BMP);
    if (!ok)
        return fail(r, TWCC_BADVALUE);
    // An accepted set is noted in the transfer record, not in TWN_STATE, so the gets above stay
    // independent of it.
    r.fileFormat = TWFF_BMP;
    return TWRC_SUCCESS;
}

// GetVersionExA needs the structure size filled in beforehand and fails without it; a failed call
// counts as "not NT 4". Newer Windows may report a lower version than the real one to some
// programs, but that version is still above 4.
bool nt4_or_later()
{
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    return GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 4;
}

WORD auto_bright(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        return write_one(cap, r, TWTY_BOOL, s->autoBright);
    case MSG_GETDEFAULT:
        return write_one(cap, r, TWTY_BOOL, s->defAutoBright);
    case MSG_SET: {
        DWORD v = 0;
        if (cap->ConType != TWON_ONEVALUE || !read_one_value(cap, &v))
            return fail(r, TWCC_BADVALUE);
        // Setting TRUE succeeds on either platform, but from NT 4 on FALSE is what gets stored, so
        // an application learns the real state only by asking again. A value other than 0 or 1
        // changes nothing and still succeeds.
        if (v == TRUE)
            s->autoBright = nt4_or_later() ? FALSE : TRUE;
        else if (v == FALSE)
            s->autoBright = FALSE;
        return TWRC_SUCCESS;
    }
    case MSG_RESET:
        if (!can_answer(cap))
            return fail(r, TWCC_LOWMEMORY);
        s->autoBright = s->defAutoBright;
        return write_one(cap, r, TWTY_BOOL, s->defAutoBright);
    default:
        return TWRC_SUCCESS;
    }
}

// The state keeps gamma as whole hundredths, while the container carries 16.16 fixed point: a
// stored 150 is answered as 1.5.
DWORD gamma_bits(WORD hundredths) { return fix32_bits(float_to_fix32(static_cast<float>(hundredths) / 100.0f)); }

WORD gamma(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        return write_one(cap, r, TWTY_FIX32, gamma_bits(s->gamma));
    case MSG_GETDEFAULT:
        return write_one(cap, r, TWTY_FIX32, gamma_bits(s->defGamma));
    case MSG_SET: {
        DWORD item = 0;
        if (cap->ConType != TWON_ONEVALUE || !read_one_fix32(cap, &item))
            return fail(r, TWCC_BADVALUE);
        const TW_FIX32 v = bits_fix32(item);
        if (v.Whole < -1)
            return TWRC_SUCCESS;
        // a value whose hundredths do not fit the field is refused, not wrapped
        const auto hundredths = static_cast<int32_t>(fix32_to_float(v) * 100.0f);
        if (hundredths < 0 || hundredths > 0xFFFF)
            return fail(r, TWCC_BADVALUE);
        // What fits the field is still pulled into 0.10 to 3.00 without an error: 5.0 becomes 500
        // and is stored as 300, and 0.05 becomes 5 and is stored as 10.
        s->gamma = std::clamp<WORD>(static_cast<WORD>(hundredths), 10, 300);
        return TWRC_SUCCESS;
    }
    case MSG_RESET:
        if (!can_answer(cap))
            return fail(r, TWCC_LOWMEMORY);
        s->gamma = s->defGamma;
        return write_one(cap, r, TWTY_FIX32, gamma_bits(s->defGamma));
    default:
        return fail(r, TWCC_BADVALUE);
    }
}

// The depth is not stored anywhere; it is derived from the pixel type, so changing the type
// changes the depth as well. A type other than gray or RGB counts as 1 bit.
WORD depth_of(BYTE pixelType) { return pixelType == TWPT_GRAY ? 8 : pixelType == TWPT_RGB ? 24 : 1; }

WORD bit_depth(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    switch (msg) {
    case MSG_GET: {
        // The list follows the pixel types on offer. With black-and-white and RGB offered but not
        // gray, the items are 1 and 24, and a current type of RGB gives index 1, not 2.
        std::array<WORD, 3> items{};
        size_t n = 0;
        if (s->pixelTypes & (1u << TWPT_BW))
            items[n++] = 1;
        if (s->pixelTypes & (1u << TWPT_GRAY))
            items[n++] = 8;
        if (s->pixelTypes & (1u << TWPT_RGB))
            items[n++] = 24;
        // The container wants positions, not depths. A depth that is not in the list falls back to
        // position 0.
        auto index_of = [&](WORD d) -> DWORD {
            for (size_t i = 0; i < n; ++i)
                if (items[i] == d)
                    return static_cast<DWORD>(i);
            return 0;
        };
        return write_enum(cap, r, std::span<const WORD>(items.data(), n), index_of(depth_of(s->pixelType)),
                          index_of(depth_of(s->defPixelType)));
    }
    case MSG_GETCURRENT:
        return write_one(cap, r, TWTY_UINT16, depth_of(s->pixelType));
    case MSG_GETDEFAULT:
        return write_one(cap, r, TWTY_UINT16, depth_of(s->defPixelType));
    case MSG_SET: {
        // applications set the depth after the pixel type: the depth that
        // type already has is taken, no other
        DWORD v = 0;
        EnumHead h{};
        const bool read = (cap->ConType == TWON_ONEVALUE && read_one_value(cap, &v)) ||
                          (cap->ConType == TWON_ENUMERATION && read_enum_head(cap, &h) &&
                           read_enum_item(cap, &v, h.currentIndex));
        // This stores nothing: with the pixel type at RGB, a set of 24 succeeds and a set of 8 is
        // refused. To get another depth, the pixel type has to be set first.
        return read && v == depth_of(s->pixelType) ? WORD(TWRC_SUCCESS) : fail(r, TWCC_BADVALUE);
    }
    default:
        return fail(r, TWCC_BADVALUE);
    }
}

// Read-only, and the three gets give the same answer. It is converted to the current units, so it
// changes after a set of ICAP_UNITS even though the native value does not.
template <bool kY>
WORD native_resolution(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    if (!is_get(msg))
        return fail(r, TWCC_BADVALUE);
    return write_one(cap, r, TWTY_FIX32, fix32_bits(resolution_in_units(kY ? s->nativeY : s->nativeX, s->units)));
}

// ---- feeder ----

WORD answer_paper(TW_CAPABILITY* cap, TWN_STATE* s, XferRecord& r)
{
    if (!can_answer(cap))
        return fail(r, TWCC_LOWMEMORY);
    // Even a get has a side effect here: the enabled flag is overwritten with the paper status
    // just read. That is why the container is tested first; a refused request must leave the flag
    // alone.
    const BYTE paper = get_paper_status(s);
    s->feederEnabled = paper;
    return write_one(cap, r, TWTY_BOOL, paper);
}

// CAP_FEEDERENABLED and CAP_AUTOFEED share this code and the one feederEnabled flag, so setting
// either changes both. The template argument decides only what happens to messages other than get,
// reset and set.
template <bool kOthersSucceed>
WORD feeder(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    if (is_get(msg) || msg == MSG_RESET)
        return answer_paper(cap, s, r);
    if (msg == MSG_SET) {
        DWORD v = 0;
        if (cap->ConType != TWON_ONEVALUE || !read_one_value(cap, &v))
            return fail(r, TWCC_BADVALUE);
        // Turning the feeder on takes effect only with paper present; without it the flag becomes
        // FALSE and the set still succeeds. The paper status is asked for only when the value is
        // 1, and other values switch the feeder off.
        s->feederEnabled = (v == 1 && get_paper_status(s)) ? TRUE : FALSE;
        return TWRC_SUCCESS;
    }
    return kOthersSucceed ? WORD(TWRC_SUCCESS) : fail(r, TWCC_BADVALUE);
}

WORD feeder_loaded(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    // The feeder has to be enabled before this may be asked. As answer_paper stores what it finds,
    // a get that finds no paper answers FALSE once and clears the flag, and the next get ends here
    // with TWCC_SEQERROR until the feeder is enabled again.
    if (s->feederEnabled == 0)
        return fail(r, TWCC_SEQERROR);
    if (is_get(msg))
        return answer_paper(cap, s, r);
    return fail(r, TWCC_BADVALUE);
}

// ---- lists ----

constexpr std::array<WORD, 28> kSupportedCaps{
    CAP_EXTENDEDCAPS, CAP_SUPPORTEDCAPS, ICAP_GAMMA, ICAP_PLANARCHUNKY, ICAP_COMPRESSION, ICAP_PHYSICALHEIGHT,
    ICAP_PHYSICALWIDTH, ICAP_UNITS, CAP_AUTOFEED, CAP_FEEDERENABLED, CAP_FEEDERLOADED, ICAP_AUTOBRIGHT,
    ICAP_BRIGHTNESS, ICAP_CONTRAST, ICAP_BITDEPTH, ICAP_BITORDER, ICAP_PIXELFLAVOR, ICAP_PIXELTYPE,
    ICAP_THRESHOLD, ICAP_XNATIVERESOLUTION, ICAP_YNATIVERESOLUTION, ICAP_XRESOLUTION, ICAP_YRESOLUTION,
    CAP_XFERCOUNT, ICAP_XFERMECH, CAP_UICONTROLLABLE, ICAP_IMAGEFILEFORMAT, ICAP_SUPPORTEDSIZES};
constexpr std::array<WORD, 3> kExtendedCaps{CAP_FEEDERENABLED, CAP_FEEDERLOADED, CAP_AUTOFEED};

// The list is a constant and does not depend on the state, so the three gets answer alike.
WORD supported_caps(TW_CAPABILITY* cap, TWN_STATE*, WORD msg, XferRecord& r)
{
    if (!is_get(msg))
        return fail(r, TWCC_BADVALUE);
    return write_array(cap, r, kSupportedCaps);
}

WORD extended_caps(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    if (is_get(msg))
        return write_array(cap, r, kExtendedCaps);
    if (msg == MSG_SET) {
        std::vector<DWORD> ids;
        if (cap->ConType != TWON_ARRAY || !read_array_items(cap, &ids))
            return fail(r, TWCC_BADVALUE);
        // One id outside the three flags refuses the whole list. An accepted list is checked but
        // not stored.
        for (DWORD id : ids)
            if (id != TWN_CAP_FLAG01 && id != TWN_CAP_FLAG04 && id != TWN_CAP_FLAG08)
                return fail(r, TWCC_BADVALUE);
        return TWRC_SUCCESS;
    }
    if (msg == MSG_RESET) {
        // The three bits are added and other bits in customFlags are kept. No answer is written,
        // so the container is not tested first.
        s->customFlags |= 0x04 | 0x08 | 0x01;
        return TWRC_SUCCESS;
    }
    return fail(r, TWCC_BADVALUE);
}

// ---- offered sets ----

struct OfferedSet {
    WORD cap;
    // Offsets let offered_set serve four different groups of fields. The mask is accessed as four
    // bytes, current and def as one byte each, so the fields named in the table must have those
    // widths.
    size_t mask, current, def; // offsets in TWN_STATE
    WORD first, last;          // the values the mask can hold
    bool sizes;                // bit 1 << (value - 1), TWSS_NONE listed first
    // Picks the condition for an index past the end of the list: TWCC_OPERATIONERROR when set,
    // otherwise TWCC_BADVALUE.
    bool badIndexIsOperationError;
    // When set, an enumeration from the application also narrows the mask to the values it lists.
    bool restrictMask;
};

// The position in this table matters: kCaps reaches the entries as offered<0> to offered<3>, so an
// entry inserted or moved here needs the same change there.
constexpr std::array kOfferedSets{
    OfferedSet{ICAP_PIXELTYPE, offsetof(TWN_STATE, pixelTypes), offsetof(TWN_STATE, pixelType),
               offsetof(TWN_STATE, defPixelType), 0, 8, false, true, true},
    OfferedSet{ICAP_UNITS, offsetof(TWN_STATE, unitsOffered), offsetof(TWN_STATE, units), offsetof(TWN_STATE, defUnits),
               0, 5, false, false, true},
    OfferedSet{ICAP_XFERMECH, offsetof(TWN_STATE, xferMechs), offsetof(TWN_STATE, xferMech),
               offsetof(TWN_STATE, defXferMech), 0, 2, false, true, true},
    OfferedSet{ICAP_SUPPORTEDSIZES, offsetof(TWN_STATE, sizesOffered), offsetof(TWN_STATE, size),
               offsetof(TWN_STATE, defSize), 1, 8, true, true, false},
};

// Joins one table entry with one state so that the fields can be reached by offset. It holds a
// reference and a pointer and caches nothing, so each call sees the state as it is at that moment.
struct SetView {
    const OfferedSet& d;
    TWN_STATE* s;
    BYTE* base() const { return reinterpret_cast<BYTE*>(s); }
    DWORD mask() const
    {
        DWORD m;
        std::memcpy(&m, base() + d.mask, 4);
        return m;
    }
    void setMask(DWORD m) const { std::memcpy(base() + d.mask, &m, 4); }
    BYTE current() const { return base()[d.current]; }
    BYTE def() const { return base()[d.def]; }
    void setCurrent(BYTE v) const { base()[d.current] = v; }
    // Values outside the 32 bits give 0 because shifting by 32 or more is undefined. Plain sets
    // map 2 to 0x04; sizes start at 1, so 1 maps to 0x01, 8 to 0x80, and TWSS_NONE (0) has no bit
    // at all.
    DWORD bit(DWORD v) const
    {
        if (d.sizes)
            return v >= 1 && v <= 32 ? 1u << (v - 1) : 0;
        return v < 32 ? 1u << v : 0;
    }
    // The range is checked on the full DWORD, so an item of 256 is refused here rather than
    // becoming 0 when it is later cut to a byte.
    bool offered(DWORD v) const { return v >= d.first && v <= d.last && (mask() & bit(v)) != 0; }
};

WORD offered_set(const OfferedSet& d, TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    const SetView v{d, s};
    switch (msg) {
    case MSG_GET: {
        // Room for the longest list: pixel types 0 to 8 give nine items, as do TWSS_NONE plus
        // sizes 1 to 8. A wider range in the table needs a larger array.
        std::array<WORD, 10> items{};
        size_t n = 0;
        if (d.sizes)
            items[n++] = TWSS_NONE;
        for (WORD x = d.first; x <= d.last; ++x)
            if (v.offered(x))
                items[n++] = x;
        // A value missing from the list gets index 0, which for sizes is TWSS_NONE.
        auto index_of = [&](WORD x) -> DWORD {
            for (size_t i = 0; i < n; ++i)
                if (items[i] == x)
                    return static_cast<DWORD>(i);
            return 0;
        };
        return write_enum(cap, r, std::span<const WORD>(items.data(), n), index_of(v.current()), index_of(v.def()));
    }
    case MSG_GETCURRENT:
        return write_one(cap, r, TWTY_UINT16, v.current());
    case MSG_GETDEFAULT:
        return write_one(cap, r, TWTY_UINT16, v.def());
    case MSG_RESET:
        if (!can_answer(cap))
            return fail(r, TWCC_LOWMEMORY);
        // The view reads the state again below, so the answer is the default as it stands after
        // this call.
        init_cap_defaults(d.cap, s);
        return write_one(cap, r, TWTY_UINT16, v.def());
    case MSG_SET:
        break;
    default:
        return fail(r, TWCC_BADVALUE);
    }

    DWORD item = 0;
    if (cap->ConType == TWON_ONEVALUE) {
        if (!read_one_value(cap, &item) || !v.offered(item))
            return fail(r, TWCC_BADVALUE);
        v.setCurrent(static_cast<BYTE>(item));
    } else if (cap->ConType == TWON_ENUMERATION) {
        EnumHead h{};
        if (cap->hContainer == nullptr)
            return fail(r, TWCC_LOWMEMORY);
        if (!read_enum_head(cap, &h))
            return fail(r, TWCC_BADVALUE);
        // Only the pixel type tolerates a wild current index: 0xFFFFFFFF with a default index of 2
        // uses item 2, and with a default index of 300 it uses item 0. The result must still lie
        // within the list.
        DWORD index = h.currentIndex;
        if (d.cap == ICAP_PIXELTYPE && index > 255)
            index = h.defaultIndex > 255 ? 0 : h.defaultIndex;
        if (index >= h.numItems)
            return fail(r, d.badIndexIsOperationError ? TWCC_OPERATIONERROR : TWCC_BADVALUE);
        if (!read_enum_item(cap, &item, index))
            return fail(r, TWCC_BADVALUE);
        // TWSS_NONE has no bit, so offered() would refuse it, yet MSG_GET lists it first and an
        // application may hand that list back. It is taken as TWSS_USLEGAL, but only from an
        // enumeration; as a one-value it is refused.
        if (d.sizes && item == TWSS_NONE)
            item = TWSS_USLEGAL;
        else if (!v.offered(item))
            return fail(r, TWCC_BADVALUE);
        // the whole list is read before anything changes
        std::vector<DWORD> listed;
        if (d.restrictMask && !read_enum_items(cap, &listed))
            return fail(r, TWCC_BADVALUE);
        v.setCurrent(static_cast<BYTE>(item));
        if (d.restrictMask) {
            // Bits are only ever removed: an offered mask of 0b111 with 0 and 2 listed becomes
            // 0b101, while a listed value that was not offered is ignored. Later gets and sets see
            // the narrowed mask.
            DWORD m = v.mask();
            for (WORD x = d.first; x <= d.last; ++x)
                if ((m & v.bit(x)) && std::find(listed.begin(), listed.end(), x) == listed.end())
                    m &= ~v.bit(x);
            v.setMask(m);
        }
    } else {
        return fail(r, TWCC_BADVALUE);
    }
    // Every refused set has returned by now, so these marks are made only when the application's
    // choice was really stored.
    if (d.cap == ICAP_PIXELTYPE)
        s->appSetPixelType = 1;
    if (d.sizes)
        s->appSetSize = 1;
    return TWRC_SUCCESS;
}

// The route table holds plain function pointers without room for a table entry, so each index gets
// its own function of the handler type.
template <size_t kIndex>
WORD offered(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    return offered_set(kOfferedSets[kIndex], cap, s, msg, r);
}

// ---- fixed-point ranges ----

struct RangeCap {
    // Offsets of signed 16-bit fields, read and written through get16 and set16; a field of
    // another width would be cut or would spill into its neighbour.
    size_t current, def, lowest, highest;
    SHORT low, high; // the accepted values
    // When false, lowest and highest are reported by MSG_GET but not changed by a set or a reset.
    bool storesRange;
};

// These three have static storage because fixed_range takes them as reference template arguments,
// which a local object could not be.
constexpr RangeCap kBrightness{offsetof(TWN_STATE, brightness), offsetof(TWN_STATE, defBrightness),
                               offsetof(TWN_STATE, minBrightness), offsetof(TWN_STATE, maxBrightness), -50, 50, true};
constexpr RangeCap kContrast{offsetof(TWN_STATE, contrast), offsetof(TWN_STATE, defContrast),
                             offsetof(TWN_STATE, minContrast), offsetof(TWN_STATE, maxContrast), -50, 50, true};
constexpr RangeCap kThreshold{offsetof(TWN_STATE, threshold), offsetof(TWN_STATE, defThreshold),
                              offsetof(TWN_STATE, minThreshold), offsetof(TWN_STATE, maxThreshold), 1, 255, false};

SHORT get16(const TWN_STATE* s, size_t at)
{
    SHORT v;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(s) + at, 2);
    return v;
}
void set16(TWN_STATE* s, size_t at, SHORT v) { std::memcpy(reinterpret_cast<BYTE*>(s) + at, &v, 2); }
// In a TW_FIX32 the whole part is the low 16 bits, and the fraction is dropped: 10.75 gives 10. As
// the fraction counts upwards from the whole part, -0.5 is held as -1 plus a half and gives -1.
SHORT whole_of(DWORD bits) { return static_cast<SHORT>(bits & 0xFFFF); }

// A one-value or enumeration set keeps to the stored range where the
// capability has one, and always to the accepted values.
template <const RangeCap& kR>
WORD fixed_range(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    // After a range set of -20 to 20, for example, a brightness of 30 is refused although 50 is
    // the fixed limit; a reset or a wider range set opens it again.
    auto in = [s](SHORT v) {
        if (v < kR.low || v > kR.high)
            return false;
        return !kR.storesRange || (v >= get16(s, kR.lowest) && v <= get16(s, kR.highest));
    };
    switch (msg) {
    case MSG_GET:
        return write_range(cap, r,
                           RangeValues{whole(get16(s, kR.lowest)), whole(get16(s, kR.highest)), whole(1),
                                       whole(get16(s, kR.def)), whole(get16(s, kR.current))});
    case MSG_GETCURRENT:
        return write_one(cap, r, TWTY_FIX32, fix32_bits(whole(get16(s, kR.current))));
    case MSG_GETDEFAULT:
        return write_one(cap, r, TWTY_FIX32, fix32_bits(whole(get16(s, kR.def))));
    case MSG_RESET:
        if (!can_answer(cap))
            return fail(r, TWCC_LOWMEMORY);
        if (kR.storesRange) {
            // These repeat the low and high limits of kBrightness and kContrast, the two
            // capabilities that store a range, and have to change along with them.
            set16(s, kR.lowest, -50);
            set16(s, kR.highest, 50);
        }
        set16(s, kR.current, get16(s, kR.def));
        return write_one(cap, r, TWTY_FIX32, fix32_bits(whole(get16(s, kR.def))));
    case MSG_SET:
        break;
    default:
        return fail(r, TWCC_BADVALUE);
    }
    DWORD item = 0;
    switch (cap->ConType) {
    case TWON_ONEVALUE:
        if (!read_one_fix32(cap, &item) || !in(whole_of(item)))
            return fail(r, TWCC_BADVALUE);
        set16(s, kR.current, whole_of(item));
        return TWRC_SUCCESS;
    case TWON_ENUMERATION: {
        EnumHead h{};
        if (cap->hContainer == nullptr)
            return fail(r, TWCC_LOWMEMORY);
        if (!read_enum_head(cap, &h) || !read_enum_fix32(cap, h.currentIndex, &item) || !in(whole_of(item)))
            return fail(r, TWCC_BADVALUE);
        set16(s, kR.current, whole_of(item));
        return TWRC_SUCCESS;
    }
    case TWON_RANGE: {
        DWORD lo = 0, hi = 0, cur = 0;
        if (cap->hContainer == nullptr)
            return fail(r, TWCC_LOWMEMORY);
        if (!read_range_fix32(cap, &lo, &hi, &cur))
            return fail(r, TWCC_BADVALUE);
        // inside the accepted values, and in order: lowest <= current <= highest
        const SHORT l = whole_of(lo), h = whole_of(hi), c = whole_of(cur);
        // The new range is held against the fixed limits, not the stored range, so it can widen
        // one narrowed earlier: -40 to 40 is taken after -20 to 20. For the threshold both ends
        // are checked but only the current value is kept.
        if (l < kR.low || h > kR.high || c < l || c > h)
            return fail(r, TWCC_BADVALUE);
        if (kR.storesRange) {
            set16(s, kR.lowest, whole_of(lo));
            set16(s, kR.highest, whole_of(hi));
        }
        set16(s, kR.current, whole_of(cur));
        return TWRC_SUCCESS;
    }
    default:
        return fail(r, TWCC_BADVALUE);
    }
}

// ---- resolution ----

TW_FIX32 per_cm(DWORD dpi) { return float_to_fix32(static_cast<float>(dpi) / 2.54f); }

// Both axes are routed here and the state holds a single resolution, so setting the horizontal one
// sets the vertical one too.
WORD resolution(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    switch (msg) {
    case MSG_GET:
        if (s->units == TWUN_INCHES)
            return write_range(cap, r,
                               RangeValues{whole(static_cast<int>(s->minResolution)),
                                           whole(static_cast<int>(s->maxResolution)), whole(1),
                                           whole(s->defResolution), whole(s->resolution)});
        if (s->units == TWUN_CENTIMETERS)
            return write_range(cap, r,
                               RangeValues{per_cm(s->minResolution), per_cm(s->maxResolution), whole(1),
                                           per_cm(s->defResolution), per_cm(s->resolution)});
        // In other units there is no range to give: only the step and the current value, both 1,
        // are written, and the remaining fields stay as the application left them.
        return write_range(cap, r, RangeValues{{}, {}, whole(1), {}, whole(1)}, true);
    case MSG_GETCURRENT:
        return write_one(cap, r, TWTY_FIX32, fix32_bits(resolution_in_units(s->resolution, s->units)));
    case MSG_GETDEFAULT:
        return write_one(cap, r, TWTY_FIX32, fix32_bits(resolution_in_units(s->defResolution, s->units)));
    case MSG_RESET:
        if (!can_answer(cap))
            return fail(r, TWCC_LOWMEMORY);
        // The default is put back before get_frame receives the state, so the frame is fetched
        // with the reset resolution already in place.
        s->resolution = s->reportedResolution = s->defResolution;
        s->resolutionChanged = 0;
        get_frame(s->frame, 2, s);
        return write_one(cap, r, TWTY_FIX32, fix32_bits(resolution_in_units(s->defResolution, s->units)));
    case MSG_SET:
        break;
    default:
        return fail(r, TWCC_BADVALUE);
    }
    if (cap->hContainer == nullptr)
        return fail(r, TWCC_LOWMEMORY);
    DWORD bits = 0, lo = 0, hi = 0;
    if (cap->ConType == TWON_ONEVALUE) {
        if (!read_one_fix32(cap, &bits))
            return fail(r, TWCC_BADVALUE);
    } else if (cap->ConType == TWON_RANGE) {
        if (!read_range_fix32(cap, &lo, &hi, &bits))
            return fail(r, TWCC_BADVALUE);
    } else {
        return fail(r, TWCC_BADVALUE);
    }
    // Pixels have no density, so the set is accepted without effect. It comes after the reads, so
    // a bad container is still refused in these units.
    if (s->units == TWUN_PIXELS)
        return TWRC_SUCCESS;
    // The fraction is dropped before the units are converted; 100 per centimetre then becomes 100
    // * 254 / 100 = 254 per inch.
    int32_t res = static_cast<int32_t>(fix32_to_float(bits_fix32(bits)));
    if (s->units == TWUN_CENTIMETERS)
        res = res * 254 / 100; // exact: 2.54 in floats loses a dot now and then
    else if (s->units != TWUN_INCHES)
        return fail(r, TWCC_BADVALUE);
    // The comparison is signed so that a negative request is refused instead of passing as a huge
    // number. The last two tests keep the value within the WORD it is stored in, whatever limits
    // the state holds.
    if (res < static_cast<int32_t>(s->minResolution) || res > static_cast<int32_t>(s->maxResolution) || res <= 0 ||
        res > 0xFFFF)
        return fail(r, TWCC_BADVALUE);
    const WORD o = s->resolution, n = static_cast<WORD>(res);
    // An unchanged resolution leaves the frame and the resolutionChanged mark alone.
    if (n == o)
        return TWRC_SUCCESS;
    // exact, so that doubling the resolution doubles the frame; a 16.16
    // quotient loses a pixel on edges such as 20 / 300
    auto scale = [&](DWORD v) { return static_cast<DWORD>(uint64_t(v) * n / (o ? o : n)); };
    const DWORD left = scale(s->frame[0]), top = scale(s->frame[1]);
    // The extent is scaled, not the far edge, so its rounding does not depend on where the frame
    // lies: edges 1 and 4 at half the resolution give 0 and 0 + 1 = 1, where scaling 4 alone gives
    // 2. All four results are computed before the frame is overwritten, since they need the old
    // edges.
    const DWORD width = scale(s->frame[2] - s->frame[0]), height = scale(s->frame[3] - s->frame[1]);
    s->resolution = s->reportedResolution = n;
    s->resolutionChanged = 1;
    s->frame[0] = left;
    s->frame[1] = top;
    s->frame[2] = left + width;
    s->frame[3] = top + height;
    return TWRC_SUCCESS;
}

// ---- physical size ----

template <bool kHeight>
WORD physical(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    if (!is_get(msg))
        return fail(r, TWCC_BADVALUE);
    WORD ox = 0, oy = 0;
    query_caps(nullptr, &ox, &oy);
    const WORD d = kHeight ? oy : ox;
    WORD w = 0, h = 0;
    // MSG_GET passes 1 and the other two gets pass 0. If the window cannot be had, the size is
    // answered as 0 rather than refused.
    if (get_max_window(s, msg == MSG_GET ? 1 : 0, &w, &h) != 0)
        w = h = 0;
    const WORD n = kHeight ? h : w;
    // The density is the divisor below, so a zero has to be caught first.
    if (d == 0)
        return fail(r, TWCC_OPERATIONERROR);
    TW_FIX32 v{};
    // With 2550 pixels at 300 per inch the answer is 8.5 inches. In units other than inches and
    // centimetres it is the pixel count at the current resolution: 8.5 * 200 = 1700.
    if (s->units == TWUN_INCHES)
        v = ratio_to_fix32(n, d);
    else if (s->units == TWUN_CENTIMETERS)
        v = ratio_to_fix32_cm(n, d);
    else
        v = whole(static_cast<int32_t>(static_cast<float>(n) / d * s->resolution));
    return write_one(cap, r, TWTY_FIX32, fix32_bits(v));
}

struct CapRoute {
    WORD cap;
    CapHandler handler;
};

// The search takes the first match, so a second route for the same id would never run; otherwise
// the order is free.
constexpr std::array kCaps{
    CapRoute{CAP_XFERCOUNT, xfer_count},
    CapRoute{ICAP_COMPRESSION, fixed_zero<TWTY_UINT16, TWCP_NONE, true>},
    CapRoute{ICAP_PLANARCHUNKY, fixed_zero<TWTY_UINT16, TWPC_CHUNKY, true>},
    CapRoute{ICAP_PIXELFLAVOR, fixed_zero<TWTY_UINT16, TWPF_CHOCOLATE, false>},
    // the bilevel data come most significant bit first
    CapRoute{ICAP_BITORDER, fixed_zero<TWTY_UINT16, TWBO_MSBFIRST, false>},
    CapRoute{CAP_UICONTROLLABLE, ui_controllable},
    CapRoute{ICAP_IMAGEFILEFORMAT, image_file_format},
    CapRoute{ICAP_AUTOBRIGHT, auto_bright},
    CapRoute{ICAP_GAMMA, gamma},
    CapRoute{ICAP_BITDEPTH, bit_depth},
    CapRoute{ICAP_XNATIVERESOLUTION, native_resolution<false>},
    CapRoute{ICAP_YNATIVERESOLUTION, native_resolution<true>},
    CapRoute{CAP_FEEDERENABLED, feeder<false>},
    CapRoute{CAP_AUTOFEED, feeder<true>},
    CapRoute{CAP_FEEDERLOADED, feeder_loaded},
    CapRoute{CAP_SUPPORTEDCAPS, supported_caps},
    CapRoute{CAP_EXTENDEDCAPS, extended_caps},
    CapRoute{ICAP_PIXELTYPE, offered<0>},
    CapRoute{ICAP_UNITS, offered<1>},
    CapRoute{ICAP_XFERMECH, offered<2>},
    CapRoute{ICAP_SUPPORTEDSIZES, offered<3>},
    CapRoute{ICAP_BRIGHTNESS, fixed_range<kBrightness>},
    CapRoute{ICAP_CONTRAST, fixed_range<kContrast>},
    CapRoute{ICAP_THRESHOLD, fixed_range<kThreshold>},
    CapRoute{ICAP_XRESOLUTION, resolution},
    CapRoute{ICAP_YRESOLUTION, resolution},
    CapRoute{ICAP_PHYSICALWIDTH, physical<false>},
    CapRoute{ICAP_PHYSICALHEIGHT, physical<true>},
};
// Stops the build when a capability is added to one list only. Just the counts are compared, so
// the ids themselves must be kept the same by hand.
static_assert(kCaps.size() == kSupportedCaps.size());

} // namespace

// The one entry point of the negotiation. The condition is set to success up front because
// handlers give a condition only when they fail; otherwise one from an earlier request could
// remain. The id is read without a test, so cap must not be null.
WORD capability(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r)
{
    r.condition = TWCC_SUCCESS;
    for (const CapRoute& route : kCaps)
        if (route.cap == cap->Cap)
            return route.handler(cap, s, msg, r);
    return fail(r, TWCC_BADCAP);
}

} // namespace twn
