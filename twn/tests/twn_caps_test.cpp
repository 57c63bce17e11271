// Capability negotiation over the file source in device slot 0: what each
// capability answers, what a set takes, what a reset restores, and how
// containers of the wrong kind or size are refused.
#include "twn_fixture.h"

#include <cmath>

namespace {

using namespace twntest;

// Stands in for answers that depend on the device, such as the feeder state. Rows of kGets that
// carry it are checked for being 0 or 1 instead of for equality.
constexpr DWORD kAny = 0xA5A5A5A5; // any value is right

// Checked at compile time, so a header that numbers the paper sizes otherwise stops the build
// before a size row can pass for the wrong reason.
static_assert(TWSS_B == 8 && TWSS_USLEDGER == 9, "the public standard's paper size codes");

// the Item bits of a TW_FIX32: Whole in the low half
DWORD fix_of(float f)
{
    // Scales to 16.16 fixed point, rounds by adding a half and swaps the halves. For 1.5 the
    // product is 98304 or 0x00018000, and the swap gives 0x80000001: Whole 1 in the low half, Frac
    // 0x8000 in the high half. The added half rounds to nearest for positive input, which is what
    // the callers here pass; the cast truncates toward zero.
    const auto v = static_cast<DWORD>(static_cast<int32_t>(f * 65536.0f + 0.5f));
    return (v >> 16) | (v << 16);
}

// Builds containers by byte offset, because the TWAIN structures are packed to 2 bytes: a
// one-value has its type at 0 and its Item at 2, and an enumeration has its count at 2, current
// index at 6, default index at 10 and items from 14. Writing raw offsets also lets a test state a
// count, index or type that does not match the block.
class Caps : public Twn {
protected:
    // Also carries MSG_RESET, and MSG_SET where a refusal is wanted. The answer stays in the
    // caller's block, to be read by offset after the call.
    WORD get(WORD cap, WORD msg, const Global& g, WORD* conType = nullptr)
    {
        // The container type goes out as "don't care", so a real type found in it afterwards was
        // put there by the source.
        TW_CAPABILITY c{cap, TWON_DONTCARE16, g.handle()};
        const WORD rc = triplet(DAT_CAPABILITY, msg, &c);
        if (conType)
            *conType = c.ConType;
        return rc;
    }
    // Writes all 32 bits of the item whatever the type says. Narrower types therefore sit in the
    // low bytes, as TWAIN expects on a little-endian machine: -1 as TWTY_INT8 is passed as 0xFF.
    WORD set_one(WORD cap, WORD type, DWORD item)
    {
        Global g(sizeof(TW_ONEVALUE));
        g.put<WORD>(0, type);
        g.put<DWORD>(2, item);
        TW_CAPABILITY c{cap, TWON_ONEVALUE, g.handle()};
        return triplet(DAT_CAPABILITY, MSG_SET, &c);
    }
    // an enumeration of 2- or 4-byte items
    WORD set_enum(WORD cap, WORD type, std::vector<DWORD> items, DWORD current, DWORD numItems = ~0u, size_t bytes = 0)
    {
        // Only these three types are laid out as 4-byte items here; any other type gets 2 bytes.
        // Two TWTY_FIX32 items need 14 + 2 * 4 = 22 bytes and start at offsets 14 and 18.
        const size_t size = type == TWTY_FIX32 || type == TWTY_INT32 || type == TWTY_UINT32 ? 4 : 2;
        // With bytes left at 0 the block is asked for at exactly the size of the items given. A
        // caller passing its own size must leave room for them, since the copy loop below does not
        // look at it.
        Global g(bytes ? bytes : 14 + items.size() * size);
        g.put<WORD>(0, type);
        // The count in the header may differ from the items really present, which is how the tests
        // declare huge lists over a small block. ~0u is taken as "use the real count", so that
        // value itself cannot be declared.
        g.put<DWORD>(2, numItems == ~0u ? static_cast<DWORD>(items.size()) : numItems);
        // The index is written as given, even past the list, because several tests need it out of
        // bounds.
        g.put<DWORD>(6, current);
        g.put<DWORD>(10, 0);
        // Copies the low bytes of each DWORD, so a 2-byte item keeps its low word.
        for (size_t i = 0; i < items.size(); ++i)
            std::memcpy(g.bytes() + 14 + i * size, &items[i], size);
        TW_CAPABILITY c{cap, TWON_ENUMERATION, g.handle()};
        return triplet(DAT_CAPABILITY, MSG_SET, &c);
    }
    WORD set_range(WORD cap, DWORD min, DWORD max, DWORD current)
    {
        // A range holds type, minimum, maximum, step, default and current value at offsets 0, 2,
        // 6, 10, 14 and 18. The default at 14 is not written here, so no expectation should rest
        // on it. The arguments are raw item bits, not plain numbers.
        Global g(sizeof(TW_RANGE));
        g.put<WORD>(0, TWTY_FIX32);
        g.put<DWORD>(2, min);
        g.put<DWORD>(6, max);
        g.put<DWORD>(10, fix(1));
        g.put<DWORD>(18, current);
        TW_CAPABILITY c{cap, TWON_RANGE, g.handle()};
        return triplet(DAT_CAPABILITY, MSG_SET, &c);
    }
    // Reads the items as 2-byte values, so it suits lists of TWTY_UINT16 and not fixed-point ones.
    // The two optional outputs are zero-based indexes into the returned list, not item values.
    std::vector<WORD> enum_items(WORD cap, DWORD* current = nullptr, DWORD* def = nullptr)
    {
        Global g(1024);
        WORD con = 0;
        // EXPECT and not ASSERT, because GoogleTest's fatal checks need a function that returns
        // void. After a failure the code below still runs on whatever the block holds.
        EXPECT_EQ(get(cap, MSG_GET, g, &con), TWRC_SUCCESS);
        EXPECT_EQ(con, TWON_ENUMERATION);
        std::vector<WORD> out(g.at<DWORD>(2));
        // The bound of 500 keeps a wrong count from reading outside the block: the last item read
        // ends at 14 + 500 * 2 = 1014 of the 1024 bytes.
        for (size_t i = 0; i < out.size() && i < 500; ++i)
            out[i] = g.at<WORD>(14 + i * 2);
        if (current)
            *current = g.at<DWORD>(6);
        if (def)
            *def = g.at<DWORD>(10);
        return out;
    }
};

struct GetCase {
    WORD cap, msg;
    WORD conType, itemType;
    DWORD value; // Item, NumItems of a list, CurrentValue of a range
};

// The answers of a newly opened session over a grey picture. For lists the last column is just the
// number of entries, so a change to their content with the same count passes here. An endless
// transfer count appears as 0xFFFFFFFF, which is -1 widened to the whole Item, although TWN_STATE
// keeps it as the 16-bit 0xFFFF.
const GetCase kGets[] = {
    {CAP_XFERCOUNT, MSG_GET, TWON_ONEVALUE, TWTY_INT16, 0xFFFFFFFF},
    {CAP_XFERCOUNT, MSG_GETDEFAULT, TWON_ONEVALUE, TWTY_INT16, 0xFFFFFFFF},
    {ICAP_COMPRESSION, MSG_GET, TWON_ONEVALUE, TWTY_UINT16, TWCP_NONE},
    {ICAP_PLANARCHUNKY, MSG_GETCURRENT, TWON_ONEVALUE, TWTY_UINT16, TWPC_CHUNKY},
    {ICAP_PIXELFLAVOR, MSG_GETDEFAULT, TWON_ONEVALUE, TWTY_UINT16, TWPF_CHOCOLATE},
    {ICAP_BITORDER, MSG_GET, TWON_ONEVALUE, TWTY_UINT16, TWBO_MSBFIRST}, // as the bilevel data come
    {CAP_UICONTROLLABLE, MSG_GET, TWON_ONEVALUE, TWTY_BOOL, TRUE},
    {ICAP_IMAGEFILEFORMAT, MSG_GET, TWON_ONEVALUE, TWTY_UINT16, TWFF_BMP},
    {ICAP_AUTOBRIGHT, MSG_GET, TWON_ONEVALUE, TWTY_BOOL, FALSE},
    {ICAP_GAMMA, MSG_GET, TWON_ONEVALUE, TWTY_FIX32, fix(1)},
    {ICAP_BITDEPTH, MSG_GET, TWON_ENUMERATION, TWTY_UINT16, 1}, // grey only: 8
    {ICAP_BITDEPTH, MSG_GETCURRENT, TWON_ONEVALUE, TWTY_UINT16, 8},
    {ICAP_XNATIVERESOLUTION, MSG_GET, TWON_ONEVALUE, TWTY_FIX32, fix(kDpi)},
    {ICAP_YNATIVERESOLUTION, MSG_GETDEFAULT, TWON_ONEVALUE, TWTY_FIX32, fix(kDpi)},
    {CAP_FEEDERENABLED, MSG_GET, TWON_ONEVALUE, TWTY_BOOL, kAny},
    {CAP_AUTOFEED, MSG_GETCURRENT, TWON_ONEVALUE, TWTY_BOOL, kAny},
    {CAP_SUPPORTEDCAPS, MSG_GET, TWON_ARRAY, TWTY_UINT16, 28},
    {CAP_EXTENDEDCAPS, MSG_GET, TWON_ARRAY, TWTY_UINT16, 3},
    {ICAP_PIXELTYPE, MSG_GET, TWON_ENUMERATION, TWTY_UINT16, 1},
    {ICAP_PIXELTYPE, MSG_GETCURRENT, TWON_ONEVALUE, TWTY_UINT16, TWPT_GRAY},
    {ICAP_UNITS, MSG_GET, TWON_ENUMERATION, TWTY_UINT16, 3},
    {ICAP_XFERMECH, MSG_GET, TWON_ENUMERATION, TWTY_UINT16, 3},
    {ICAP_SUPPORTEDSIZES, MSG_GET, TWON_ENUMERATION, TWTY_UINT16, 6},
    {ICAP_SUPPORTEDSIZES, MSG_GETDEFAULT, TWON_ONEVALUE, TWTY_UINT16, TWSS_A4LETTER},
    {ICAP_BRIGHTNESS, MSG_GET, TWON_RANGE, TWTY_FIX32, fix(0)},
    {ICAP_CONTRAST, MSG_GETCURRENT, TWON_ONEVALUE, TWTY_FIX32, fix(0)},
    {ICAP_THRESHOLD, MSG_GET, TWON_RANGE, TWTY_FIX32, fix(128)},
    {ICAP_XRESOLUTION, MSG_GET, TWON_RANGE, TWTY_FIX32, fix(kDpi)},
    {ICAP_YRESOLUTION, MSG_GETCURRENT, TWON_ONEVALUE, TWTY_FIX32, fix(kDpi)},
    {ICAP_PHYSICALWIDTH, MSG_GET, TWON_ONEVALUE, TWTY_FIX32, fix_of(float(kWidth) / float(kDpi))},
    {ICAP_PHYSICALHEIGHT, MSG_GETCURRENT, TWON_ONEVALUE, TWTY_FIX32, fix_of(float(kHeight) / float(kDpi))},
};

TEST_F(Caps, EachCapabilityAnswersItsContainer)
{
    for (const GetCase& c : kGets) {
        SCOPED_TRACE(::testing::Message() << std::hex << "cap 0x" << c.cap << " msg " << c.msg);
        Global g(1024);
        WORD con = 0;
        // Fatal, since the bytes of the block mean nothing when the call was refused.
        ASSERT_EQ(get(c.cap, c.msg, g, &con), TWRC_SUCCESS) << cc_;
        EXPECT_EQ(con, c.conType);
        EXPECT_EQ(g.at<WORD>(0), c.itemType);
        // Offset 18 is the current value of a range. For the other containers offset 2 serves both
        // uses: it is the Item of a one-value and the count of an enumeration or array.
        const DWORD v = g.at<DWORD>(c.conType == TWON_RANGE ? 18 : 2);
        if (c.value != kAny) {
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_LE(v, 1u);
        }
    }
}

TEST_F(Caps, SupportedCapabilitiesAreAllAnswered)
{
    Global list(1024);
    ASSERT_EQ(get(CAP_SUPPORTEDCAPS, MSG_GET, list), TWRC_SUCCESS);
    for (DWORD i = 0; i < list.at<DWORD>(2); ++i) {
        // An array has no index fields, so its items start at offset 6 right after the type and
        // count, against 14 in an enumeration.
        const WORD cap = list.at<WORD>(6 + i * 2);
        if (cap == CAP_FEEDERLOADED)
            continue; // needs the feeder enabled first
        Global g(1024);
        EXPECT_EQ(get(cap, MSG_GETCURRENT, g), TWRC_SUCCESS) << std::hex << cap;
    }
    Global g(1024);
    // An id outside the list is refused as an unknown capability, with a condition of its own. A
    // known capability that refuses a value answers TWCC_BADVALUE instead.
    EXPECT_EQ(get(ICAP_ORIENTATION, MSG_GET, g), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADCAP);
}

// One set on a fresh session, with the state field to look at afterwards. A width of 1 reads a
// BYTE, 2 an unsigned WORD and -2 a signed SHORT; 0 means there is no field to compare, and offset
// and expected are then ignored.
struct SetCase {
    const char* what;
    WORD cap, type;
    // Raw Item bits as set_one writes them, so fixed-point rows pass Whole in the low half.
    DWORD item;
    WORD rc, cc;
    size_t offset; // the field of TWN_STATE the set writes
    int width;
    // On a refused row this is the value the fresh session already had, so the row also shows that
    // the refusal left the field alone.
    int32_t expected;
};

const SetCase kSets[] = {
    {"xfercount 0", CAP_XFERCOUNT, TWTY_INT16, 0, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, pending), 2, 0xFFFF},
    {"xfercount -1", CAP_XFERCOUNT, TWTY_INT16, 0xFFFF, TWRC_SUCCESS, 0, offsetof(TWN_STATE, pending), 2, 0xFFFF},
    {"xfercount 5", CAP_XFERCOUNT, TWTY_INT16, 5, TWRC_SUCCESS, 0, offsetof(TWN_STATE, pending), 2, 5},
    {"brightness 51", ICAP_BRIGHTNESS, TWTY_FIX32, fix(51), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, brightness), -2, 0},
    {"brightness -20", ICAP_BRIGHTNESS, TWTY_FIX32, fix(-20), TWRC_SUCCESS, 0, offsetof(TWN_STATE, brightness), -2, -20},
    {"contrast 50", ICAP_CONTRAST, TWTY_FIX32, fix(50), TWRC_SUCCESS, 0, offsetof(TWN_STATE, contrast), -2, 50},
    {"threshold 0", ICAP_THRESHOLD, TWTY_FIX32, fix(0), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, threshold), -2, 128},
    {"threshold 200", ICAP_THRESHOLD, TWTY_FIX32, fix(200), TWRC_SUCCESS, 0, offsetof(TWN_STATE, threshold), -2, 200},
    {"gamma 5.0", ICAP_GAMMA, TWTY_FIX32, fix(5), TWRC_SUCCESS, 0, offsetof(TWN_STATE, gamma), 2, 300},
    {"gamma 0.05", ICAP_GAMMA, TWTY_FIX32, fix(0, 0x0CCD), TWRC_SUCCESS, 0, offsetof(TWN_STATE, gamma), 2, 10},
    {"gamma 2.5", ICAP_GAMMA, TWTY_FIX32, fix(2, 0x8000), TWRC_SUCCESS, 0, offsetof(TWN_STATE, gamma), 2, 250},
    {"gamma -2", ICAP_GAMMA, TWTY_FIX32, fix(-2), TWRC_SUCCESS, 0, offsetof(TWN_STATE, gamma), 2, 100},
    // beyond what the field holds: refused, not wrapped
    {"gamma -0.5", ICAP_GAMMA, TWTY_FIX32, fix(-1, 0x8000), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, gamma), 2, 100},
    {"gamma 655.37", ICAP_GAMMA, TWTY_FIX32, fix(655, 0x5EB8), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, gamma), 2, 100},
    {"gamma as int16", ICAP_GAMMA, TWTY_INT16, 2, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, gamma), 2, 100},
    {"compression none", ICAP_COMPRESSION, TWTY_UINT16, 0, TWRC_SUCCESS, 0, 0, 0, 0},
    {"compression other", ICAP_COMPRESSION, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_BADVALUE, 0, 0, 0},
    {"pixelflavor vanilla", ICAP_PIXELFLAVOR, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_BADVALUE, 0, 0, 0},
    {"fileformat tiff", ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWFF_TIFF, TWRC_FAILURE, TWCC_BADVALUE, 0, 0, 0},
    {"fileformat bmp", ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWFF_BMP, TWRC_SUCCESS, 0, 0, 0, 0},
    {"uicontrollable", CAP_UICONTROLLABLE, TWTY_BOOL, 0, TWRC_FAILURE, TWCC_BADVALUE, 0, 0, 0},
    {"bitdepth of the pixel type", ICAP_BITDEPTH, TWTY_UINT16, 8, TWRC_SUCCESS, 0, offsetof(TWN_STATE, bitDepth), 1, 8},
    {"bitdepth 24 on grey", ICAP_BITDEPTH, TWTY_UINT16, 24, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, bitDepth), 1, 8},
    {"bitorder msb first", ICAP_BITORDER, TWTY_UINT16, TWBO_MSBFIRST, TWRC_SUCCESS, 0, 0, 0, 0},
    {"bitorder lsb first", ICAP_BITORDER, TWTY_UINT16, TWBO_LSBFIRST, TWRC_FAILURE, TWCC_BADVALUE, 0, 0, 0},
    // containers read by their item type; a type the capability does not take is refused
    {"xfercount as str32", CAP_XFERCOUNT, TWTY_STR32, 5, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, pending), 2, 0xFFFF},
    {"xfercount of no type", CAP_XFERCOUNT, 0x77, 5, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, pending), 2, 0xFFFF},
    {"xfercount int32 -1", CAP_XFERCOUNT, TWTY_INT32, 0xFFFFFFFF, TWRC_SUCCESS, 0, offsetof(TWN_STATE, pending), 2, 0xFFFF},
    {"xfercount int8 -1", CAP_XFERCOUNT, TWTY_INT8, 0xFF, TWRC_SUCCESS, 0, offsetof(TWN_STATE, pending), 2, 0xFFFF},
    {"xfercount 40000", CAP_XFERCOUNT, TWTY_INT32, 40000, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, pending), 2, 0xFFFF},
    {"brightness as int16", ICAP_BRIGHTNESS, TWTY_INT16, 20, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, brightness), -2, 0},
    {"brightness of no type", ICAP_BRIGHTNESS, 0x77, fix(20), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, brightness), -2, 0},
    {"resolution as uint32", ICAP_XRESOLUTION, TWTY_UINT32, 600, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, resolution), 2, kDpi},
    {"native resolution", ICAP_XNATIVERESOLUTION, TWTY_FIX32, fix(600), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, nativeX), 2, kDpi},
    {"pixeltype rgb not offered", ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, appSetPixelType), 1, 0},
    {"pixeltype grey", ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY, TWRC_SUCCESS, 0, offsetof(TWN_STATE, appSetPixelType), 1, 1},
    {"pixeltype as fix32", ICAP_PIXELTYPE, TWTY_FIX32, fix(TWPT_GRAY), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, appSetPixelType), 1, 0},
    {"units pixels", ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS, TWRC_SUCCESS, 0, offsetof(TWN_STATE, units), 1, TWUN_PIXELS},
    {"units points", ICAP_UNITS, TWTY_UINT16, TWUN_POINTS, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, units), 1, TWUN_INCHES},
    {"xfermech memory", ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY, TWRC_SUCCESS, 0, offsetof(TWN_STATE, xferMech), 1, TWSX_MEMORY},
    {"size none", ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_NONE, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, size), 1, TWSS_A4LETTER},
    {"size legal", ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_USLEGAL, TWRC_SUCCESS, 0, offsetof(TWN_STATE, size), 1, TWSS_USLEGAL},
    {"size b6 not offered", ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_B6, TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, size), 1, TWSS_A4LETTER},
    {"resolution 20", ICAP_XRESOLUTION, TWTY_FIX32, fix(20), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, resolution), 2, kDpi},
    {"resolution 2000", ICAP_YRESOLUTION, TWTY_FIX32, fix(2000), TWRC_FAILURE, TWCC_BADVALUE, offsetof(TWN_STATE, resolution), 2, kDpi},
    {"autobright false", ICAP_AUTOBRIGHT, TWTY_BOOL, FALSE, TWRC_SUCCESS, 0, offsetof(TWN_STATE, autoBright), 1, 0},
    {"autobright 7", ICAP_AUTOBRIGHT, TWTY_BOOL, 7, TWRC_SUCCESS, 0, offsetof(TWN_STATE, autoBright), 1, 0},
    {"extendedcaps one-value", CAP_EXTENDEDCAPS, TWTY_UINT16, TWN_CAP_FLAG01, TWRC_FAILURE, TWCC_BADVALUE, 0, 0, 0},
    {"feederloaded not enabled", CAP_FEEDERLOADED, TWTY_BOOL, 1, TWRC_FAILURE, TWCC_SEQERROR, 0, 0, 0},
    {"physical width", ICAP_PHYSICALWIDTH, TWTY_FIX32, fix(1), TWRC_FAILURE, TWCC_BADVALUE, 0, 0, 0},
    {"orientation", ICAP_ORIENTATION, TWTY_UINT16, 0, TWRC_FAILURE, TWCC_BADCAP, 0, 0, 0},
};

int32_t field(const TWN_STATE& s, size_t offset, int width)
{
    // Goes through a byte pointer and memcpy, so the offset may point at any field, whatever its
    // alignment.
    const BYTE* p = reinterpret_cast<const BYTE*>(&s) + offset;
    switch (width) {
    case 1:
        return *p;
    case 2: {
        WORD w;
        std::memcpy(&w, p, 2);
        return w;
    }
    // Any width other than 1 and 2 is read as signed. Without this a brightness of -20, stored as
    // 0xFFEC, would come back as 65516. Width 0 would land here too, so callers have to skip it
    // first.
    default: {
        SHORT v;
        std::memcpy(&v, p, 2);
        return v;
    }
    }
}

TEST_F(Caps, OneValueSets)
{
    for (const SetCase& c : kSets) {
        SCOPED_TRACE(c.what);
        // The state is refilled and the source opened again for each row, so a set that succeeded
        // cannot lend its value to the next row and the rows may stand in any order.
        fill_state();
        ASSERT_EQ(triplet(DAT_IDENTITY, MSG_OPENDS, nullptr, 300), TWRC_SUCCESS);
        EXPECT_EQ(set_one(c.cap, c.type, c.item), c.rc);
        if (c.rc == TWRC_FAILURE) {
            EXPECT_EQ(cc_, c.cc);
        }
        // Rows of width 0 test the return and condition codes alone.
        if (c.width != 0) {
            EXPECT_EQ(field(s_, c.offset, c.width), c.expected);
        }
    }
}

TEST_F(Caps, PixelTypesFollowTheDeviceAndTheApplication)
{
    // a grey picture offers grey only
    EXPECT_EQ(s_.pixelTypes, 1u << TWPT_GRAY);
    // The offer is a bit mask indexed by pixel type, and the list a caller sees is built from it:
    // bit 1 for grey gives the single item TWPT_GRAY.
    EXPECT_EQ(enum_items(ICAP_PIXELTYPE), std::vector<WORD>{TWPT_GRAY});

    // as if the device offered all three, an enumeration narrows the offer
    s_.pixelTypes = 1u << TWPT_BW | 1u << TWPT_GRAY | 1u << TWPT_RGB;
    // 9 is no valid index into a list of three, so a value that was not read back cannot pass for
    // an answer.
    DWORD current = 9, def = 9;
    EXPECT_EQ(enum_items(ICAP_PIXELTYPE, &current, &def), (std::vector<WORD>{TWPT_BW, TWPT_GRAY, TWPT_RGB}));
    // The position of grey in the list, which here happens to equal its code.
    EXPECT_EQ(current, 1u);
    // The set does two things: it makes item 0 the current type and cuts the offer down to the
    // items listed. The second is what the next read shows.
    ASSERT_EQ(set_enum(ICAP_PIXELTYPE, TWTY_UINT16, {TWPT_GRAY}, 0), TWRC_SUCCESS);
    EXPECT_EQ(enum_items(ICAP_PIXELTYPE), std::vector<WORD>{TWPT_GRAY});
    EXPECT_EQ(s_.appSetPixelType, 1);

    // a reset asks the device again
    Global g(64);
    // Cleared first, so that the grey bit below can only come from the reset working out the offer
    // anew.
    s_.pixelTypes = 0;
    ASSERT_EQ(get(ICAP_PIXELTYPE, MSG_RESET, g), TWRC_SUCCESS);
    EXPECT_EQ(s_.pixelTypes, 1u << TWPT_GRAY);
    EXPECT_EQ(g.at<DWORD>(2), DWORD(TWPT_GRAY));

    // the bit depths follow the offer
    s_.pixelTypes = 1u << TWPT_BW | 1u << TWPT_GRAY | 1u << TWPT_RGB;
    // Black and white, grey and RGB give depths 1, 8 and 24. Both indexes are 1, meaning the
    // second entry, 8 bits; they are not depths.
    EXPECT_EQ(enum_items(ICAP_BITDEPTH, &current, &def), (std::vector<WORD>{1, 8, 24}));
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(def, 1u);
}

TEST_F(Caps, EnumerationSetsAndTheirIndexes)
{
    // an index past the list
    EXPECT_EQ(set_enum(ICAP_PIXELTYPE, TWTY_UINT16, {TWPT_GRAY}, 1), TWRC_FAILURE);
    // Indexes count from 0, so 1 is the first position past a one-item list. The pixel type
    // reports this with TWCC_OPERATIONERROR, while units below report TWCC_BADVALUE; a caller that
    // tells conditions apart will see the difference.
    EXPECT_EQ(cc_, TWCC_OPERATIONERROR);
    EXPECT_EQ(set_enum(ICAP_UNITS, TWTY_UINT16, {TWUN_INCHES}, 3), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    // a pixel type index above 255 falls back to the default index (0)
    EXPECT_EQ(set_enum(ICAP_PIXELTYPE, TWTY_UINT16, {TWPT_GRAY}, 1000), TWRC_SUCCESS);
    // TWSS_NONE in an enumeration selects US legal
    ASSERT_EQ(set_enum(ICAP_SUPPORTEDSIZES, TWTY_UINT16, {TWSS_A4LETTER, TWSS_NONE}, 1), TWRC_SUCCESS);
    // Index 1 picks TWSS_NONE, which becomes US legal. The same value in a one-value is refused,
    // as the "size none" row of kSets shows.
    EXPECT_EQ(s_.size, TWSS_USLEGAL);
    EXPECT_EQ(s_.appSetSize, 1);
    // Unlike pixel types and units, the paper sizes are not narrowed by an enumeration: the mask
    // is still the one an open leaves.
    EXPECT_EQ(s_.sizesOffered, 0x1Fu);
    // units narrow their offer
    ASSERT_EQ(set_enum(ICAP_UNITS, TWTY_UINT16, {TWUN_CENTIMETERS, TWUN_PIXELS}, 0), TWRC_SUCCESS);
    EXPECT_EQ(s_.units, TWUN_CENTIMETERS);
    EXPECT_EQ(enum_items(ICAP_UNITS), (std::vector<WORD>{TWUN_CENTIMETERS, TWUN_PIXELS}));
    // fixed enumerations
    EXPECT_EQ(set_enum(ICAP_COMPRESSION, TWTY_UINT16, {1, 0}, 1), TWRC_SUCCESS);
    // For these fixed capabilities the item at the current index decides, not the rest of the
    // list. Compression {1, 0} at index 1 picks 0 and passes although 1 alone would be refused;
    // here index 1 picks 1, which is not chunky, and fails.
    EXPECT_EQ(set_enum(ICAP_PLANARCHUNKY, TWTY_UINT16, {0, 1}, 1), TWRC_FAILURE);
    EXPECT_EQ(set_enum(ICAP_IMAGEFILEFORMAT, TWTY_UINT16, {TWFF_TIFF, TWFF_BMP}, 1), TWRC_SUCCESS);
    // a brightness enumeration of fixed-point items
    ASSERT_EQ(set_enum(ICAP_BRIGHTNESS, TWTY_FIX32, {fix(5), fix(-30)}, 1), TWRC_SUCCESS);
    EXPECT_EQ(s_.brightness, -30);
    // A bad index leaves the -30 of the set before it in place.
    EXPECT_EQ(set_enum(ICAP_BRIGHTNESS, TWTY_FIX32, {fix(5)}, 1), TWRC_FAILURE);
    EXPECT_EQ(s_.brightness, -30);
    // items of another type are not read as fixed-point ones
    EXPECT_EQ(set_enum(ICAP_BRIGHTNESS, TWTY_INT16, {10, 20, 30, 40}, 1), TWRC_FAILURE);
    // The type check is what stops this one. Read as 4-byte items, index 1 would start at offset
    // 18, where the words 30 and 40 look like Whole 30 with a small fraction, a brightness inside
    // the limits.
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    EXPECT_EQ(s_.brightness, -30);
    // Likewise, the low word of this fixed-point item is the code for pixels, so reading it as a
    // 2-byte item would have changed the units.
    EXPECT_EQ(set_enum(ICAP_UNITS, TWTY_FIX32, {fix(TWUN_PIXELS)}, 0), TWRC_FAILURE);
    EXPECT_EQ(s_.units, TWUN_CENTIMETERS);
}

TEST_F(Caps, RangesOfBrightnessContrastAndThreshold)
{
    // The lower bound lies outside the device limit of -50, so the range is refused although its
    // current value of 0 would be fine.
    EXPECT_EQ(set_range(ICAP_BRIGHTNESS, fix(-60), fix(50), fix(0)), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    ASSERT_EQ(set_range(ICAP_CONTRAST, fix(-40), fix(40), fix(10)), TWRC_SUCCESS);
    EXPECT_EQ(s_.minContrast, -40);
    EXPECT_EQ(s_.maxContrast, 40);
    EXPECT_EQ(s_.contrast, 10);
    Global g(64);
    ASSERT_EQ(get(ICAP_CONTRAST, MSG_GET, g), TWRC_SUCCESS);
    // The answer carries the narrowed bounds and not the device limits, and the step stays 1.
    EXPECT_EQ(g.at<DWORD>(2), fix(-40));
    EXPECT_EQ(g.at<DWORD>(6), fix(40));
    EXPECT_EQ(g.at<DWORD>(10), fix(1));
    // A reset brings back the bounds as well as the value. If only the value returned to 0, later
    // sets would still be held to -40..40.
    ASSERT_EQ(get(ICAP_CONTRAST, MSG_RESET, g), TWRC_SUCCESS);
    EXPECT_EQ(s_.minContrast, -50);
    EXPECT_EQ(s_.maxContrast, 50);
    EXPECT_EQ(s_.contrast, 0);

    // a range is taken only in order and inside the limits; later sets keep to it
    struct RangeCase {
        const char* what;
        WORD cap;
        // Plain whole numbers; the loop turns them into fixed-point bits.
        int min, max, current;
        WORD rc;
    } ranges[] = {
        {"contrast inverted", ICAP_CONTRAST, 1633, -1, 0, TWRC_FAILURE},
        {"contrast min above max", ICAP_CONTRAST, 20, -20, 0, TWRC_FAILURE},
        {"brightness current below it", ICAP_BRIGHTNESS, -40, 20, -50, TWRC_FAILURE},
        {"brightness current above it", ICAP_BRIGHTNESS, -40, 20, 30, TWRC_FAILURE},
        {"brightness in order", ICAP_BRIGHTNESS, -40, 20, -10, TWRC_SUCCESS},
    };
    // The order of the rows matters: the accepted one comes last, and its -40..20 is what the
    // checks after the loop rely on.
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(c.what);
        const TWN_STATE before = s_;
        EXPECT_EQ(set_range(c.cap, fix(c.min), fix(c.max), fix(c.current)), c.rc);
        if (c.rc == TWRC_FAILURE) {
            EXPECT_EQ(cc_, TWCC_BADVALUE);
            // The whole record is compared, so a refused range may not leave even one bound
            // behind. Bounds and current value have to be checked before the first of them is
            // stored.
            EXPECT_EQ(std::memcmp(&before, &s_, sizeof s_), 0);
        }
    }
    EXPECT_EQ(s_.minBrightness, -40);
    EXPECT_EQ(s_.maxBrightness, 20);
    EXPECT_EQ(s_.brightness, -10);
    // 30 is inside the device limits of -50..50 but above the 20 set by the range, and -45 in the
    // next line is below its -40. One-values and enumerations thus both answer to the narrowed
    // range.
    EXPECT_EQ(set_one(ICAP_BRIGHTNESS, TWTY_FIX32, fix(30)), TWRC_FAILURE);
    EXPECT_EQ(set_enum(ICAP_BRIGHTNESS, TWTY_FIX32, {fix(-45)}, 0), TWRC_FAILURE);
    EXPECT_EQ(s_.brightness, -10);
    // The bounds themselves are allowed values.
    ASSERT_EQ(set_one(ICAP_BRIGHTNESS, TWTY_FIX32, fix(20)), TWRC_SUCCESS);
    EXPECT_EQ(s_.brightness, 20);
    // a range of another type
    Global i32(sizeof(TW_RANGE));
    // Built by hand because set_range writes fixed-point ranges. The low words of these integers
    // read as Whole -10, 10 and 0, which would look like a valid contrast range, so the item type
    // has to be what refuses it.
    i32.put<WORD>(0, TWTY_INT32);
    i32.put<DWORD>(2, DWORD(-10));
    i32.put<DWORD>(6, 10);
    i32.put<DWORD>(18, 0);
    TW_CAPABILITY rc32{ICAP_CONTRAST, TWON_RANGE, i32.handle()};
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &rc32), TWRC_FAILURE);

    ASSERT_EQ(set_range(ICAP_THRESHOLD, fix(1), fix(255), fix(90)), TWRC_SUCCESS);
    EXPECT_EQ(s_.threshold, 90);
    EXPECT_EQ(s_.minThreshold, 1);
    // The threshold starts at 1, so a range reaching down to 0 is refused; the reset after it
    // restores 128.
    EXPECT_EQ(set_range(ICAP_THRESHOLD, fix(0), fix(255), fix(90)), TWRC_FAILURE);
    ASSERT_EQ(get(ICAP_THRESHOLD, MSG_RESET, g), TWRC_SUCCESS);
    EXPECT_EQ(s_.threshold, 128);
}

TEST_F(Caps, ResolutionScalesTheFrame)
{
    // The frame holds left, top, right and bottom in pixels of the current resolution.
    s_.frame[0] = 10;
    s_.frame[1] = 20;
    s_.frame[2] = 50;
    s_.frame[3] = 30;
    // Setting the resolution already in force does not count as a change: the flag stays 0 and the
    // frame is not scaled.
    ASSERT_EQ(set_one(ICAP_XRESOLUTION, TWTY_FIX32, fix(kDpi)), TWRC_SUCCESS);
    EXPECT_EQ(s_.resolutionChanged, 0);
    EXPECT_EQ(s_.frame[2], 50u);

    // Doubling the resolution doubles all four edges, so the frame still covers the same area of
    // the picture: 10, 20, 50, 30 become 20, 40, 100, 60.
    ASSERT_EQ(set_one(ICAP_XRESOLUTION, TWTY_FIX32, fix(2 * kDpi)), TWRC_SUCCESS);
    EXPECT_EQ(s_.resolution, 2 * kDpi);
    EXPECT_EQ(s_.reportedResolution, 2 * kDpi);
    EXPECT_EQ(s_.resolutionChanged, 1);
    EXPECT_EQ(s_.frame[0], 20u);
    EXPECT_EQ(s_.frame[1], 40u);
    EXPECT_EQ(s_.frame[2], 100u);
    EXPECT_EQ(s_.frame[3], 60u);

    // the default frame follows the current resolution
    TW_IMAGELAYOUT l{};
    // In pixels the layout's Whole parts are directly comparable with the picture size, with no
    // division by the resolution.
    s_.units = TWUN_PIXELS;
    ASSERT_EQ(triplet(DAT_IMAGELAYOUT, MSG_GETDEFAULT, &l), TWRC_SUCCESS);
    EXPECT_EQ(l.Frame.Right.Whole, 2 * kWidth);
    EXPECT_EQ(l.Frame.Bottom.Whole, 2 * kHeight);
    // and so does the largest frame a set takes
    EXPECT_EQ(triplet(DAT_IMAGELAYOUT, MSG_SET, &l, 400, DG_IMAGE), TWRC_SUCCESS);
    EXPECT_EQ(s_.frame[2], DWORD(2 * kWidth));
    // One row past the doubled height is the smallest frame that must fail, which pins the limit
    // as inclusive.
    l.Frame.Bottom.Whole = 2 * kHeight + 1;
    EXPECT_EQ(triplet(DAT_IMAGELAYOUT, MSG_SET, &l, 400, DG_IMAGE), TWRC_FAILURE);
    // in pixels a set changes nothing
    ASSERT_EQ(set_one(ICAP_XRESOLUTION, TWTY_FIX32, fix(100)), TWRC_SUCCESS);
    // The set reports success all the same, so a caller working in pixels cannot tell from the
    // return code that nothing was stored.
    EXPECT_EQ(s_.resolution, 2 * kDpi);

    Global g(64);
    s_.units = TWUN_INCHES;
    // Both axes share the one resolution field, so a reset sent through the Y capability undoes
    // what was set through X.
    ASSERT_EQ(get(ICAP_YRESOLUTION, MSG_RESET, g), TWRC_SUCCESS);
    EXPECT_EQ(s_.resolution, kDpi);
    EXPECT_EQ(s_.resolutionChanged, 0);
    EXPECT_EQ(s_.frame[2], DWORD(kWidth));
    EXPECT_EQ(s_.frame[3], DWORD(kHeight));

    // centimetres: dots per centimetre in and out
    s_.units = TWUN_CENTIMETERS;
    ASSERT_EQ(set_one(ICAP_XRESOLUTION, TWTY_FIX32, fix(100)), TWRC_SUCCESS);
    // 100 dots per centimetre times 2.54 is 254 dots per inch. The state keeps inches whatever the
    // unit, and the read below divides by 2.54 again.
    EXPECT_EQ(s_.resolution, 254);
    ASSERT_EQ(get(ICAP_XRESOLUTION, MSG_GETCURRENT, g), TWRC_SUCCESS);
    EXPECT_EQ(g.at<DWORD>(2), fix_of(254.0f / 2.54f));
}

TEST_F(Caps, FeederAndExtendedCapabilities)
{
    Global g(64);
    ASSERT_EQ(get(CAP_FEEDERENABLED, MSG_GET, g), TWRC_SUCCESS);
    // What the feeder reports depends on the machine, so the test takes the first answer as its
    // reference.
    const BYTE paper = s_.feederEnabled;
    EXPECT_EQ(g.at<DWORD>(2), DWORD(paper));
    EXPECT_EQ(set_one(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    // Enabling the feeder is answered with success but does not change the reported status.
    EXPECT_EQ(s_.feederEnabled, paper);
    // Only with the feeder off is the sequence error expected, so the check is left out on a
    // machine that reports paper.
    if (paper == 0) {
        EXPECT_EQ(get(CAP_FEEDERLOADED, MSG_GET, g), TWRC_FAILURE);
        EXPECT_EQ(cc_, TWCC_SEQERROR);
    }
    EXPECT_EQ(get(CAP_AUTOFEED, MSG_GETFIRST, g), TWRC_SUCCESS);
    // MSG_GETFIRST is taken by automatic feeding but not by its neighbour, so the two cannot share
    // one list of accepted messages.
    EXPECT_EQ(get(CAP_FEEDERENABLED, MSG_GETFIRST, g), TWRC_FAILURE);

    // the extended ids take only the custom flags
    Global a(6 + 4);
    a.put<WORD>(0, TWTY_UINT16);
    a.put<DWORD>(2, 2);
    a.put<WORD>(6, TWN_CAP_FLAG01);
    a.put<WORD>(8, TWN_CAP_FLAG08);
    TW_CAPABILITY c{CAP_EXTENDEDCAPS, TWON_ARRAY, a.handle()};
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &c), TWRC_SUCCESS);
    // One ordinary capability id among the flags is enough to have the whole array refused.
    a.put<WORD>(8, CAP_XFERCOUNT);
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &c), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    // a count far past the block reads only what the block holds
    a.put<WORD>(8, TWN_CAP_FLAG04);
    a.put<DWORD>(2, 0x40000000);
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &c), TWRC_SUCCESS);
    ASSERT_EQ(get(CAP_EXTENDEDCAPS, MSG_RESET, g), TWRC_SUCCESS);
    // Three bits are set, matching the three entries kGets expects from this capability.
    EXPECT_EQ(s_.customFlags, 0x0D);
}

TEST_F(Caps, RefusedContainers)
{
    // no container to answer into
    TW_CAPABILITY none{ICAP_PIXELTYPE, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_GET, &none), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_LOWMEMORY);
    // The block is still null, but the condition depends on the path taken. A one-value for the
    // pixel type answers TWCC_BADVALUE, whereas enumerations, ranges and the one-value for the
    // resolution below answer TWCC_LOWMEMORY.
    none.ConType = TWON_ONEVALUE;
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &none), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    none.ConType = TWON_ENUMERATION;
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &none), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_LOWMEMORY);
    none.Cap = ICAP_COMPRESSION;
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &none), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_LOWMEMORY);
    none.Cap = ICAP_BRIGHTNESS;
    none.ConType = TWON_RANGE;
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &none), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_LOWMEMORY);
    none.Cap = ICAP_XRESOLUTION;
    none.ConType = TWON_ONEVALUE;
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &none), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_LOWMEMORY);

    // a reset without a container to answer into changes nothing
    struct ResetCase {
        WORD cap;
        size_t offset;
        int width;
        // Planted in the state before the reset. It has to differ from what a successful reset
        // would store, or the check after the call would prove nothing.
        int32_t value;
    } resets[] = {
        {CAP_XFERCOUNT, offsetof(TWN_STATE, pending), 2, 5},
        {ICAP_GAMMA, offsetof(TWN_STATE, gamma), 2, 200},
        {ICAP_AUTOBRIGHT, offsetof(TWN_STATE, autoBright), 1, 1},
        {ICAP_BRIGHTNESS, offsetof(TWN_STATE, brightness), -2, 7},
        {ICAP_XRESOLUTION, offsetof(TWN_STATE, resolution), 2, 600},
        {CAP_FEEDERENABLED, offsetof(TWN_STATE, feederEnabled), 1, 2}, // no paper status answers 2
    };
    // Too short even for the 2-byte type and 4-byte item of a one-value.
    Global tiny(3);
    for (const ResetCase& c : resets) {
        for (HGLOBAL container : {HGLOBAL(nullptr), tiny.handle()}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.cap << (container ? " too small" : " none"));
            fill_state();
            ASSERT_EQ(triplet(DAT_IDENTITY, MSG_OPENDS, nullptr, 300), TWRC_SUCCESS);
            // Gives the reset known defaults that differ from the planted 1 and 600, whatever
            // fill_state and the open left in them.
            s_.defAutoBright = 0;
            s_.defResolution = kDpi;
            const WORD v = static_cast<WORD>(c.value);
            // Copies one byte for BYTE fields and two for the 16-bit ones, signed or not, so no
            // neighbouring field is touched.
            std::memcpy(reinterpret_cast<BYTE*>(&s_) + c.offset, &v, c.width == 1 ? 1 : 2);
            TW_CAPABILITY reset{c.cap, TWON_DONTCARE16, container};
            EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_RESET, &reset), TWRC_FAILURE);
            EXPECT_EQ(cc_, TWCC_LOWMEMORY);
            // The container has to be checked before the default is stored; the other order would
            // change the state and then report failure.
            EXPECT_EQ(field(s_, c.offset, c.width), c.value);
        }
    }

    // a block too small for the answer is not written past its end
    Global small(8);
    // The 28 ids need 6 + 28 * 2 = 62 bytes, while this block holds the header and a single id.
    EXPECT_EQ(get(CAP_SUPPORTEDCAPS, MSG_GET, small), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_LOWMEMORY);

    // an index inside a huge count but past the block
    EXPECT_EQ(set_enum(ICAP_XFERMECH, TWTY_UINT16, {TWSX_MEMORY}, 100000, 0x7FFFFFFF), TWRC_FAILURE);
    // Comparing the index with the count alone would let this pass, since 100000 is below
    // 0x7FFFFFFF. The item would lie at 14 + 200000 in a block of 16 bytes.
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    // a huge count with a good index: the narrowing reads only the block
    EXPECT_EQ(set_enum(ICAP_UNITS, TWTY_UINT16, {TWUN_PIXELS}, 0, 0x7FFFFFFF), TWRC_SUCCESS);
    EXPECT_EQ(s_.units, TWUN_PIXELS);
    // a range where a one-value belongs, and the other way round
    EXPECT_EQ(set_range(ICAP_PIXELTYPE, 0, 1, 1), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    EXPECT_EQ(set_range(CAP_XFERCOUNT, 0, 1, 1), TWRC_FAILURE);
}

// Blocks the system cannot size (GlobalSize answers 0 for memory GlobalAlloc
// did not make): a count or an answer running into the next page, which is
// not accessible, is refused instead of faulting.
TEST_F(Caps, ContainersOfUnknownSizeStopAtWhatCanBeRead)
{
    // Two pages of 4096 bytes. MEM_COMMIT with a null address reserves and commits in one call.
    BYTE* pages = static_cast<BYTE*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old));
    // The precondition of the whole test: a size of 0 is what forces the source to probe the
    // memory instead of trusting GlobalSize.
    ASSERT_EQ(GlobalSize(pages), 0u);

    // an enumeration at the end of the page whose count says 1000 items
    BYTE* e = pages + 4096 - 16;
    // The 14-byte header and one 2-byte item fill the last 16 bytes exactly, so a second item
    // would already be on the page without access.
    const WORD type = TWTY_UINT16, item = TWUN_PIXELS;
    const DWORD count = 1000, zero = 0;
    std::memcpy(e, &type, 2);
    std::memcpy(e + 2, &count, 4);
    std::memcpy(e + 6, &zero, 4);
    std::memcpy(e + 10, &zero, 4);
    std::memcpy(e + 14, &item, 2);
    TW_CAPABILITY c{ICAP_UNITS, TWON_ENUMERATION, e};
    // Compare the huge units count in RefusedContainers, which is accepted: there the block size
    // is known and the reading can be cut to it. Here the size is unknown, so the count has to be
    // believed or refused.
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &c), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
    EXPECT_EQ(s_.units, TWUN_INCHES);
    // Bits 0, 1 and 5 stand for inches, centimetres and pixels. The refused list has not narrowed
    // them.
    EXPECT_EQ(s_.unitsOffered, 0x23u);

    // a one-value at the end of the page is read: it lies inside what can
    // be read (a pointer, not a handle, to the system: bit 1 clear)
    BYTE* one = pages + 4096 - 8;
    // Eight bytes from the end and not the six that are used: an offset of 4096 - 6 is 0xFFA, with
    // bit 1 set, and would be taken for a handle, while 0xFF8 has it clear.
    std::memcpy(one, &type, 2);
    const DWORD pixels = TWUN_PIXELS;
    std::memcpy(one + 2, &pixels, 4);
    TW_CAPABILITY o{ICAP_UNITS, TWON_ONEVALUE, one};
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_SET, &o), TWRC_SUCCESS);
    EXPECT_EQ(s_.units, TWUN_PIXELS);

    // an answer that would run into the next page
    TW_CAPABILITY g{CAP_SUPPORTEDCAPS, TWON_DONTCARE16, pages + 4096 - 32};
    // 32 bytes are left on the page and the answer needs 62.
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_GET, &g), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_LOWMEMORY);
    // and one with room, as the data source's own block
    TW_CAPABILITY room{CAP_SUPPORTEDCAPS, TWON_DONTCARE16, pages};
    EXPECT_EQ(triplet(DAT_CAPABILITY, MSG_GET, &room), TWRC_SUCCESS);
    WORD n = 0;
    // Reads the low half of the 4-byte count, which is enough for 28.
    std::memcpy(&n, pages + 2, 2);
    EXPECT_EQ(n, 28);
    // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned; it frees both pages.
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST_F(Caps, PhysicalSizeInEachUnit)
{
    Global g(64);
    s_.units = TWUN_PIXELS;
    ASSERT_EQ(get(ICAP_PHYSICALWIDTH, MSG_GET, g), TWRC_SUCCESS);
    // In pixels the width is the plain pixel count, with no resolution involved.
    EXPECT_EQ(g.at<DWORD>(2), fix(kWidth));
    s_.units = TWUN_CENTIMETERS;
    ASSERT_EQ(get(ICAP_PHYSICALHEIGHT, MSG_GETDEFAULT, g), TWRC_SUCCESS);
    // Pixels over dots per inch gives inches, and times 2.54 centimetres. The expectation uses
    // float arithmetic and fix_of so that its rounding can match to the last bit.
    EXPECT_EQ(g.at<DWORD>(2), fix_of(float(kHeight) / float(kDpi) * 2.54f));
    // A known capability that can only be read refuses a set with TWCC_BADVALUE, not TWCC_BADCAP.
    EXPECT_EQ(get(ICAP_PHYSICALHEIGHT, MSG_SET, g), TWRC_FAILURE);
    EXPECT_EQ(cc_, TWCC_BADVALUE);
}

} // namespace
