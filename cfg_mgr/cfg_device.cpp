// Completing a device record when it is configured: driver, id, alias,
// scanner profile and colour-fidelity data.
#include "cfg.h"

#include "ucs32.h"

namespace cfg {

namespace {

// Turns a bare device record into a full row by joining it, through its device name, with the
// driver table and three sections of the table file. Data is gathered in local records first and
// copied into the working tables in one go at the end. Storing those tables is left to the caller.
const CFG_DRIVER_ENTRY* find_driver(const CFG_DRIVER_TABLE_RECORD& drivers, std::string_view name)
{
    // The length is bounded because a name filling all 32 bytes would have no terminator. Empty
    // rows are skipped, so an empty name finds no driver.
    for (const CFG_DRIVER_ENTRY& e : drivers.entries)
        if (e.deviceName[0] && equal_nocase(std::string_view(e.deviceName, strnlen(e.deviceName, 32)), name))
            return &e;
    return nullptr;
}

// The table file's entry of a section for the device, bounded.
Fault section_value(const char* section, const std::string& name, size_t maxChars, std::string* out, bool* found)
{
    *found = false;
    std::vector<Entry> entries;
    if (read_section(program().tablePath, section, &entries))
        return {}; // no section: nothing to add
    const Entry* e = find_entry(entries, name);
    if (!e)
        return {};
    // Only an oversized value is a failure; a missing entry leaves found false and the device goes
    // without that data.
    if (e->value.size() > maxChars)
        return fault(T_VALUE_TOO_LONG, std::string(section) + ": " + e->key);
    *out = e->value;
    *found = true;
    return {};
}

} // namespace

// Rows before this one must be complete already, since the alias is made unique against them. A
// false result leaves the three tables unchanged.
bool complete_device(HWND owner, Tables& t, const OSU_DEVICE_RECORD& device, int row)
{
    if (row < 0 || row >= CFG_MAX_DEVICES)
        return false;
    Program& p = program();
    const std::string name(device.deviceName, strnlen(device.deviceName, sizeof device.deviceName));

    const CFG_DRIVER_ENTRY* entry = find_driver(t.drivers, name);
    if (!entry) {
        box(owner, T_NO_DRIVER, MB_OK | MB_ICONERROR, name);
        return false;
    }
    std::string driver(entry->driverFile, strnlen(entry->driverFile, sizeof entry->driverFile));
    if (!file_exists(p.dir + driver)) {
        // Unattended runs ask nobody: the device cannot be added.
        if (p.automatic) {
            box(owner, T_FILE_MISSING, MB_OK | MB_ICONERROR, p.dir + driver);
            return false;
        }
        std::string chosen;
        if (!install_from_disk(owner, driver, &chosen))
            return false;
        // The record takes the file name returned by the dialog, which need not be the one in the
        // driver table.
        driver = chosen;
    }

    OSU_DEVICE_RECORD rec = device;
    std::memset(rec.alias, 0, sizeof rec.alias);
    if (Fault f = put_field(rec.driverFile, driver, driver)) {
        show(owner, f);
        return false;
    }

    CFG_PROFILE_ENTRY profile{};
    CFG_TINTWISE_ENTRY tint{};
    std::string value;
    bool found = false;
    Fault f = section_value(kSecProfileIds, name, 127, &value, &found);
    ProfileFound prof;
    // Must be settled before the next section_value call, which reuses value and found. A profile
    // that is not found is no failure.
    const bool withProfile = !f && found && find_profile_by_id(UCS_CLASS_SCANNER, value, &prof, owner);
    if (!f)
        f = section_value(kSecTintwise, name, 255, &value, &found);
    if (!f && found)
        f = parse_tintwise(value, &tint.values, name);
    const bool withTint = !f && found;
    std::string alias;
    if (!f)
        f = profile_value(p.tablePath, kSecAliases, name.c_str(), sizeof rec.alias - 1, &alias);
    if (f) {
        show(owner, f);
        return false;
    }

    // Drawn after the last check that can fail, so a refused device uses up no id. The same id
    // links the row to its profile and colour-fidelity entries.
    rec.deviceId = t.ids.next();
    if (withProfile)
        profile = CFG_PROFILE_ENTRY{rec.deviceId, prof.value};
    if (withTint)
        tint.deviceId = rec.deviceId;
    else
        tint = CFG_TINTWISE_ENTRY{};
    if (alias.empty())
        alias = name;
    // If row 0 already holds "MORVANE RQ-07294B", the same name in row 1 becomes "MORVANE
    // RQ-07294B-2".
    alias = unique_alias(t.configured, row, alias);
    put_field(rec.alias, alias, alias);
    put_field(rec.name, alias, alias);

    // The three tables share the row index, so an entry without data is written as zeros to clear
    // what the row held before.
    t.configured.rows[row] = rec;
    t.profiles.entries[row] = profile;
    t.tintwise.entries[row] = tint;
    return true;
}

} // namespace cfg
