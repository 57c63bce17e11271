// The table load of a first run and the automatic configuration.  Both build
// their records first and write them together, so that a table file that is
// refused leaves the store as it was.
#include "cfg.h"

#include "ucs32.h"

namespace cfg {

namespace {

// Turns sections of the table file, the default printer and the detected scanner into store
// records. The helpers check what they read and fill records or the caller's Batch; the two entry
// functions decide whether that batch is committed. The table load stores the driver table, file
// source, output devices and paper sizes. The automatic configuration stores the driver table and
// file source with the printers, monitor profile and completed devices, and only then brings the
// data-source folders into line with the device rows. Both show failures themselves and return
// just a bool.
constexpr size_t kDriverEntries = 16;
constexpr size_t kOutputEntries = 16;
constexpr size_t kPaperEntries = 20;

Fault output_devices(Batch& batch)
{
    std::vector<Entry> entries;
    // This limit is what bounds i in the loop below, so it must not exceed the length of
    // rec.entries.
    if (Fault f = read_section(program().tablePath, kSecOutputs, &entries, kOutputEntries))
        return f;
    CFG_OUTPUT_DEVICES_RECORD rec{};
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::string what = std::string(kSecOutputs) + ": " + e.key;
        if (Fault f = put_field(rec.entries[i].name, e.key, what))
            return f;
        if (Fault f = put_field(rec.entries[i].value, e.value, what))
            return f;
    }
    const DWORD count = static_cast<DWORD>(entries.size());
    batch.put(CFG_OUTPUT_DEVICE_COUNT, count);
    batch.put(CFG_OUTPUT_DEVICES, rec);
    return {};
}

// Leaves storing to the caller. A section without keys gives count 0 and no failure; keys after
// the twentieth are ignored.
Fault copier_paper(CFG_COPIER_OUTPUT_RECORD* rec)
{
    *rec = CFG_COPIER_OUTPUT_RECORD{};
    const std::string& path = program().tablePath;
    const std::vector<std::string> keys = profile_keys(path, kSecPaper);
    for (size_t i = 0; i < keys.size() && i < kPaperEntries; ++i) {
        const std::string what = std::string(kSecPaper) + ": " + keys[i];
        std::string value;
        // A value of "210,297" has 7 of the 15 characters allowed and becomes width 210000 and
        // height 297000 micrometres.
        if (Fault f = profile_value(path, kSecPaper, keys[i].c_str(), 15, &value))
            return f;
        if (value.empty())
            return fault(T_WRITE_FAILED);
        CFG_PAPER_ENTRY& e = rec->sizes[i];
        // The limit of 19 characters is stricter than the 40-byte field, which is why the result
        // of put_field below needs no check.
        if (keys[i].size() > 19)
            return fault(T_VALUE_TOO_LONG, what);
        put_field(e.name, keys[i], what);
        if (Fault f = parse_paper(value, &e.width, &e.height, what))
            return f;
        rec->count = static_cast<DWORD>(i + 1);
    }
    return {};
}

} // namespace

// Both records enter the batch only after both sections have passed, so a failure leaves the batch
// and *drivers untouched.
Fault driver_table_and_file_source(Batch& batch, CFG_DRIVER_TABLE_RECORD* drivers, IdMaker& ids)
{
    const std::string& path = program().tablePath;
    std::vector<Entry> entries;
    if (Fault f = read_section(path, kSecDrivers, &entries, kDriverEntries))
        return f;
    CFG_DRIVER_TABLE_RECORD table{};
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string what = std::string(kSecDrivers) + ": " + entries[i].key;
        if (Fault f = put_field(table.entries[i].deviceName, entries[i].key, what))
            return f;
        if (Fault f = put_field(table.entries[i].driverFile, entries[i].value, what))
            return f;
    }
    if (Fault f = read_section(path, kSecFileScanner, &entries, 1))
        return f;
    OSU_DEVICE_RECORD source{};
    // entries[0] exists here because read_section reports a section without entries as a failure.
    const std::string what = std::string(kSecFileScanner) + ": " + entries[0].key;
    if (Fault f = put_field(source.deviceName, entries[0].key, what))
        return f;
    if (Fault f = put_field(source.driverFile, entries[0].value, what))
        return f;
    // The id comes from the caller's IdMaker, so devices completed later with the same one cannot
    // receive the file source's id.
    source.deviceId = ids.next();
    batch.put(CFG_DRIVER_TABLE, table);
    batch.put(CFG_FILE_SCANNER, source);
    *drivers = table;
    return {};
}

bool table_load(HWND owner)
{
    Batch batch;
    IdMaker ids;
    CFG_DRIVER_TABLE_RECORD drivers{};
    bool ok = true;
    Fault f = driver_table_and_file_source(batch, &drivers, ids);
    if (f) {
        show(owner, f);
        // A value that is too long ends the load at once. After other failures the paper sizes are
        // still checked, so their failure is shown in the same run, but ok keeps the batch from
        // being committed.
        if (f.text == T_VALUE_TOO_LONG)
            return false;
        ok = false;
    } else if ((f = output_devices(batch))) {
        show(owner, f);
        if (f.text == T_VALUE_TOO_LONG)
            return false;
        ok = false;
    }
    CFG_COPIER_OUTPUT_RECORD paper{};
    f = copier_paper(&paper);
    // Paper sizes are optional: unless a value is too long, a failure here only leaves their
    // record out and the rest is still committed.
    if (f) {
        show(owner, f);
        if (f.text == T_VALUE_TOO_LONG)
            return false;
    } else {
        batch.put(CFG_COPIER_OUTPUT, paper);
    }
    if (!ok)
        return false;
    if ((f = batch.commit())) {
        show(owner, f);
        return false;
    }
    return true;
}

bool automatic_configuration(HWND owner)
{
    Program& p = program();
    Batch batch;
    // Starts from empty tables, so the commit replaces the earlier device rows instead of adding
    // to them.
    Tables t;
    if (Fault f = driver_table_and_file_source(batch, &t.drivers, t.ids)) {
        show(owner, f);
        return false;
    }

    CFG_PRINTER_RECORD printer{};
    bool hasPrinter = false;
    if (Fault f = default_printer(&printer, &hasPrinter)) {
        show(owner, f);
        box(owner, T_PRINTER_NOT_STORED, MB_OK | MB_ICONERROR);
        return false;
    }
    if (hasPrinter) {
        batch.put(CFG_COPIER_PRINTER, printer);
        batch.put(CFG_FAX, printer);
        batch.put(CFG_PRINTER, printer);
    } else {
        // Without a default printer the printers set up before stay; the
        // readers still find a record.
        for (DWORD id : {CFG_FAX, CFG_PRINTER}) {
            CFG_PRINTER_RECORD kept{};
            if (!record_exists(id, &kept, sizeof kept))
                batch.put(id, printer);
        }
    }

    std::vector<Entry> ids;
    // A profile section that cannot be read is shown but does not stop the run; the monitor
    // profile record is then not written.
    if (Fault f = read_section(p.tablePath, kSecProfileIds, &ids)) {
        show(owner, f);
    } else if (const Entry* e = find_entry(ids, kDefaultMonitorKey); e && !e->value.empty()) {
        if (e->value.size() > 127) {
            show(owner, fault(T_VALUE_TOO_LONG, std::string(kSecProfileIds) + ": " + e->key));
            return false;
        }
        ProfileFound monitor;
        if (find_profile_by_id(UCS_CLASS_MONITOR, e->value, &monitor, owner)) {
            CFG_MONITOR_PROFILE_RECORD rec{};
            std::memcpy(rec.profileInfo, monitor.info, sizeof rec.profileInfo);
            // lstrcpynA counts the terminator in its limit, so a long description is cut and still
            // ends with a NUL.
            lstrcpynA(rec.description, monitor.description.c_str(), sizeof rec.description);
            batch.put(CFG_MONITOR_PROFILE, rec);
        }
    }

    CFG_DEVICE_TABLE_RECORD detected{};
    LONG parallelRow = -1;
    // Neither message ends the run. Without a scanner the row number stays -1 and an empty device
    // table is committed.
    if (Fault f = detect(&detected, &parallelRow))
        box(owner, T_DETECT_FAILED, MB_OK | MB_ICONERROR);
    else if (configured_count(detected) == 0)
        box(owner, T_NO_SCANNER, MB_OK | MB_ICONERROR);
    batch.put(CFG_PARALLEL_SCANNER, parallelRow);

    // Each device keeps its detected row number, so parallelRow also holds for t.configured.
    // Returning here discards the batch, and complete_device has already dealt with the message.
    for (int row = 0; row < configured_count(detected); ++row)
        if (!complete_device(owner, t, detected.rows[row], row))
            return false;
    batch.put(CFG_TINTWISE_DATA, t.tintwise);
    batch.put(CFG_SCANNER_PROFILES, t.profiles);
    batch.put(CFG_DEVICE_TABLE, t.configured);
    if (Fault f = batch.commit()) {
        show(owner, f);
        return false;
    }

    // The records are already stored, so going without the data source still counts as success;
    // only the folder work is skipped.
    if (!file_exists(p.dir + kSourceFile)) {
        std::string installed;
        // Unattended, a missing data source is left for a later run.
        if (p.automatic || !install_from_disk(owner, {}, &installed))
            return true;
    }
    // Visits unused rows too, to remove folders left from an earlier configuration: with one
    // scanner, row 0 is registered and the rows after it are removed.
    for (int row = 0; row < CFG_MAX_DEVICES; ++row) {
        if (t.configured.rows[row].deviceName[0]) {
            if (Fault f = register_source(row, t.configured.rows[row].deviceId)) {
                show(owner, f);
                return false;
            }
        } else if (!remove_source(row)) {
            // One message is enough, so the loop ends. No registration is lost, because configured
            // rows fill the table from 0 without gaps and come before the empty ones.
            box(owner, T_REMOVE_FAILED, MB_OK | MB_ICONERROR);
            break;
        }
    }
    return true;
}

} // namespace cfg
