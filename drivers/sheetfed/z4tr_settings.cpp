/* Per-device settings in the configuration store, their defaults, and the
 * scan counter behind the calibration reminder. */
#include <cstring>
#include <iterator>
#include <memory>

#include "z4tr.h"

namespace z4tr {

namespace {

// Settings live in one stored record made of columns, each an array with one element per device.
// The setting number picks the column and the device's place in the device table picks the row; a
// change reads the whole record, alters one element and writes it all back. load_settings fills a
// row with defaults once, marked by defaultsWritten, and reset_slot clears that mark and loads
// again. The scan counter is kept apart, in the registry: count_scan raises it, calibration_due
// compares it with a limit and reset_counter sets it to zero.
enum class Type : BYTE { f32, u16, i8, u8 };

// The offset is where the column's array starts, and an element sits at offset + width * row.
// SET_THRESHOLD in row 3 is therefore at byte 224 + 2 * 3 = 230.
struct Column {
    int setting;
    WORD offset;
    Type type;
    float byDefault;
};

/* every numbered setting with its column; -1: the US English default differs */
constexpr Column kColumns[] = {
    {SET_WIDTH, 0, Type::f32, 0},        {SET_HEIGHT, 64, Type::f32, 0},      {SET_UNIT, 128, Type::u16, -1},
    {SET_PAPER, 160, Type::u16, -1},     {SET_BW_MODE, 192, Type::u16, 0},    {SET_THRESHOLD, 224, Type::u16, 128},
    {SET_1, 256, Type::u16, 0},          {SET_FEEDER, 288, Type::u16, 0},     {SET_LIMIT_RES, 320, Type::i8, 0},
    {SET_10, 336, Type::i8, 1},          {SET_12, 368, Type::i8, 0},          {SET_13, 384, Type::u8, 2},
    {SET_14, 400, Type::u8, 128},        {SET_15, 416, Type::u8, 0},          {SET_16, 432, Type::u8, 1},
    {SET_17, 448, Type::u8, 1},          {SET_18, 464, Type::u8, 1},          {SET_19, 480, Type::u8, 0},
    {SET_20, 496, Type::u8, 0},          {SET_21, 512, Type::u8, 1},          {SET_22, 528, Type::u8, 1},
    {SET_24, 560, Type::u8, 0},          {SET_25, 576, Type::u8, 0},          {SET_26, 592, Type::u8, 0},
    {SET_27, 608, Type::u8, 0},          {SET_35, 624, Type::u8, 0},          {SET_CURVE_MODE, 640, Type::u16, 0},
    {SET_USER_GAMMA, 4816, Type::u16, 180}, {SET_PRESET, 4848, Type::u16, 2}, {SET_AUTO_WIDTH, 4880, Type::i8, 0},
};

// An unlisted number gives nullptr, which callers must check. Being constexpr, the search also
// serves the compile-time checks below.
constexpr const Column* column_of(int n)
{
    for (const Column& c : kColumns)
        if (c.setting == n)
            return &c;
    return nullptr;
}

// The offsets in the table are typed by hand, so these checks stop the build if one of these three
// fields moves in the record.
static_assert(column_of(SET_THRESHOLD)->offset == offsetof(CFG_DRIVER_SETTINGS_RECORD, threshold));
static_assert(column_of(SET_AUTO_WIDTH)->offset == offsetof(CFG_DRIVER_SETTINGS_RECORD, autoWidth));
static_assert(column_of(SET_USER_GAMMA)->offset == offsetof(CFG_DRIVER_SETTINGS_RECORD, userGamma));

constexpr size_t width_of(Type t) { return t == Type::f32 ? 4 : t == Type::u16 ? 2 : 1; }

float element(const CFG_DRIVER_SETTINGS_RECORD& r, const Column& col, int row)
{
    // The element is reached by byte address and copied with memcpy, which avoids alignment and
    // aliasing trouble. Every WORD fits a float exactly.
    const BYTE* p = reinterpret_cast<const BYTE*>(&r) + col.offset + width_of(col.type) * row;
    switch (col.type) {
    case Type::f32: {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    case Type::u16: {
        WORD v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case Type::i8:
        // The sign matters here: a stored 0xFF reads as -1, while a u8 column gives 255.
        return static_cast<signed char>(*p);
    case Type::u8:
        return *p;
    }
    return 0;
}

void put(CFG_DRIVER_SETTINGS_RECORD& r, const Column& col, int row, float value)
{
    BYTE* p = reinterpret_cast<BYTE*>(&r) + col.offset + width_of(col.type) * row;
    switch (col.type) {
    case Type::f32:
        std::memcpy(p, &value, 4);
        break;
    case Type::u16: {
        // The fraction is cut off, so 128.9 is stored as 128. Going through int keeps negative
        // values defined, since converting a negative float straight to an unsigned type is not.
        const WORD v = static_cast<WORD>(static_cast<int>(value));
        std::memcpy(p, &v, 2);
        break;
    }
    case Type::i8:
    case Type::u8:
        *p = static_cast<BYTE>(static_cast<int>(value));
        break;
    }
}

// Owns one heap copy of the settings record and frees it on every way out of a function. When the
// allocation fails r stays null, so each user tests it first.
struct Record {
    CFG_DRIVER_SETTINGS_RECORD* r = nullptr;
    Record()
    {
        void* p = nullptr;
        if (!OSU_AllocateMem(0, sizeof *r, &p))
            r = static_cast<CFG_DRIVER_SETTINGS_RECORD*>(p);
    }
    ~Record()
    {
        if (r)
            OSU_FreeMem(r);
    }
    // A copy would free the same memory twice.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
};

// Only US English matches; British English, 2057, gets the other defaults.
bool us_english() { return GetUserDefaultLangID() == 1033; }

const char kCounterKey[] = ".Default\\Software\\Morvane\\TVZ4TR";

// Opens the key or creates it if absent. It lies under the default user's branch, so the counter
// does not depend on who is logged on. The caller must close the handle; nullptr means failure.
HKEY counter_key()
{
    HKEY k = nullptr;
    DWORD how = 0;
    if (RegCreateKeyExA(HKEY_USERS, kCounterKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                        &how) != ERROR_SUCCESS)
        return nullptr;
    return k;
}

LONG read_value(HKEY k, const char* name, LONG* out)
{
    DWORD v = 0, size = sizeof v, type = 0;
    const LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    *out = static_cast<LONG>(v);
    // A value that can be read but is not a DWORD counts as an error too, so callers replace it.
    return r != ERROR_SUCCESS ? r : (type != REG_DWORD ? ERROR_INVALID_DATA : 0);
}

LONG write_value(HKEY k, const char* name, LONG v)
{
    // The bits are kept as they are, so -1 is stored as 0xFFFFFFFF and read_value turns it back
    // into -1.
    const DWORD d = static_cast<DWORD>(v);
    return RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
}

/* the counter, created as 0 when it cannot be read */
LONG read_counter(HKEY k, LONG* counter, bool* usable)
{
    *usable = true;
    // The read error is returned even if a fresh 0 was then stored, so callers look at usable to
    // learn whether the counter works.
    LONG r = read_value(k, "Scan Counter", counter);
    if (r) {
        *counter = 0;
        const LONG wr = write_value(k, "Scan Counter", 0);
        if (wr)
            *usable = false;
    }
    return r;
}

} // namespace

OSU_ERROR_WORD read_settings_record(CFG_DRIVER_SETTINGS_RECORD* r)
{
    // If the record cannot be read, a zeroed one is stored in its place. Its cleared
    // defaultsWritten marks make load_settings fill in each device's defaults later.
    if (OSU_ReadCfgData(CFG_DRIVER_SETTINGS, r, sizeof *r, nullptr) == 0)
        return 0;
    std::memset(r, 0, sizeof *r);
    return OSU_WriteCfgData(CFG_DRIVER_SETTINGS, r, sizeof *r, nullptr);
}

int device_row(const Context& c)
{
    static CFG_DEVICE_TABLE_RECORD table;
    if (OSU_ReadCfgData(CFG_DEVICE_TABLE, &table, sizeof table, nullptr))
        return -1;
    // Target and port must both match, since the same target number can occur on another port. The
    // index found is the row used in every column.
    for (int i = 0; i < CFG_MAX_DEVICES; ++i)
        if (table.rows[i].targetId == c.link.target && table.rows[i].adapter == c.link.portId)
            return i;
    return -1;
}

float get_setting(const Context& c, int n)
{
    const Column* col = column_of(n);
    Record rec;
    // An unknown setting, a failed allocation or read, and a device without a row all give -1, so
    // callers must check the range before using the value.
    if (!col || !rec.r || read_settings_record(rec.r))
        return -1.0f;
    const int row = device_row(c);
    return row < 0 ? -1.0f : element(*rec.r, *col, row);
}

/* A device without a row in the table has no column element: nothing is stored. */
int set_setting(const Context& c, int n, float value)
{
    const Column* col = column_of(n);
    Record rec;
    // Only a failed allocation gives 0; an unknown setting, a missing row and a failed write all
    // give 1.
    if (!rec.r)
        return 0;
    if (!col)
        return 1;
    // An unreadable record is zeroed first, so no undefined bytes are written back with the new
    // value.
    if (OSU_ReadCfgData(CFG_DRIVER_SETTINGS, rec.r, sizeof *rec.r, nullptr))
        std::memset(rec.r, 0, sizeof *rec.r);
    const int row = device_row(c);
    if (row < 0)
        return 1;
    put(*rec.r, *col, row, value);
    OSU_WriteCfgData(CFG_DRIVER_SETTINGS, rec.r, sizeof *rec.r, nullptr);
    return 1;
}

OSU_ERROR_WORD load_settings(Context& c)
{
    Record rec;
    if (!rec.r)
        return fail(&c, FID_ALLOC, SSD_ERR_NO_MEMORY);
    OSU_ERROR_WORD w = read_settings_record(rec.r);
    if (w)
        return w;
    const int row = device_row(c);
    // Without a row the context keeps the paper and mode it already had, and this is not an error.
    if (row < 0)
        return 0;
    CFG_DRIVER_SETTINGS_RECORD& r = *rec.r;
    // Defaults are written only the first time a device is seen or after reset_slot, so saved
    // choices survive later loads.
    if (!r.defaultsWritten[row]) {
        r.defaultsWritten[row] = 1;
        SSD_WINDOW largest{};
        largest.paperLimit = 1;
        largest.kind = SSD_KIND_BW; /* any offered kind; only the device area is asked */
        largest.bitsPerPixel = 1;
        max_window(c, &largest);
        const bool us = us_english();
        for (const Column& col : kColumns) {
            // Width and height come from the device's largest window less one, and unit and paper
            // from the language; the other columns take the table's value.
            float v = col.byDefault;
            if (col.setting == SET_WIDTH)
                v = static_cast<float>(largest.width) - 1;
            else if (col.setting == SET_HEIGHT)
                v = static_cast<float>(largest.height) - 1;
            else if (col.setting == SET_UNIT)
                v = us ? 0 : 1;
            else if (col.setting == SET_PAPER)
                v = us ? 7 : 6;
            put(r, col, row, v);
        }
        r.byte544[row] = 0;
        r.byte672[row] = 0;
        w = OSU_WriteCfgData(CFG_DRIVER_SETTINGS, &r, sizeof r, nullptr);
    }
    // These are copied even if storing the defaults failed, so the context is filled while w still
    // carries the error.
    c.paperIndex = r.paperIndex[row];
    c.bwMode = r.bwMode[row];
    return w;
}

OSU_ERROR_WORD reset_slot(Context& c)
{
    {
        // The inner block frees this copy before load_settings allocates its own.
        Record rec;
        if (!rec.r)
            return fail(&c, FID_ALLOC, SSD_ERR_NO_MEMORY);
        if (OSU_ERROR_WORD w = read_settings_record(rec.r))
            return w;
        const int row = device_row(c);
        if (row >= 0) {
            rec.r->defaultsWritten[row] = 0;
            if (OSU_ERROR_WORD w = OSU_WriteCfgData(CFG_DRIVER_SETTINGS, rec.r, sizeof *rec.r, nullptr))
                return w;
        }
    }
    return load_settings(c);
}

void count_scan()
{
    HKEY k = counter_key();
    if (!k)
        return;
    LONG counter = 0;
    bool usable = true;
    read_counter(k, &counter, &usable);
    // A counter of -1 is left alone, which keeps it below any positive limit and so switches the
    // reminder off.
    if (usable && counter != -1)
        write_value(k, "Scan Counter", counter + 1);
    RegCloseKey(k);
}

OSU_ERROR_WORD calibration_due(bool* due)
{
    *due = false;
    HKEY k = counter_key();
    if (!k)
        return OSU_ErrorEncode(FID_ENTRY, SSD_ERR_BAD_PARAMETER, 0);
    LONG counter = 0, limit = 0;
    bool usable = true;
    const LONG r = read_counter(k, &counter, &usable);
    // A missing counter that could be created as 0 is no error; only a failed write ends the
    // check.
    if (r && !usable) {
        RegCloseKey(k);
        return static_cast<OSU_ERROR_WORD>(r);
    }
    // An unreadable limit is stored as 1000, so a counter of 999 is not yet due and 1000 is.
    if (read_value(k, "Scan Limit", &limit)) {
        limit = 1000;
        write_value(k, "Scan Limit", limit);
    }
    RegCloseKey(k);
    *due = counter >= limit;
    return 0;
}

OSU_ERROR_WORD reset_counter()
{
    HKEY k = counter_key();
    if (!k)
        return OSU_ErrorEncode(FID_ENTRY, SSD_ERR_BAD_PARAMETER, 0);
    const LONG r = write_value(k, "Scan Counter", 0);
    RegCloseKey(k);
    return static_cast<OSU_ERROR_WORD>(r);
}

} // namespace z4tr
