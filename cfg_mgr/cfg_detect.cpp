// Detection of the sheet-fed scanner on LPT1 through the scanner command
// library.
#include "cfg.h"

#include "plw.h"

namespace cfg {

namespace {
constexpr char kVendor[] = "MORVANE ";
constexpr char kProduct[] = "RQ-07294B       ";
} // namespace

Fault detect(CFG_DEVICE_TABLE_RECORD* detected, LONG* parallelRow)
{
    *detected = CFG_DEVICE_TABLE_RECORD{};
    *parallelRow = -1;
    PL_DEVICE* scanner = nullptr;
    BYTE calibrated = 0;
    if (PlOpenDevice(0, "LPT1:", &calibrated, &scanner) != PL_OK || !scanner)
        return {};
    PlCloseDevice(scanner);

    // The scanner answered, so its identity is the sheet-fed scanner's.
    const std::string name = device_name(kVendor, kProduct);
    std::string driver;
    if (profile_value(program().tablePath, kSecDrivers, name.c_str(), 1000, &driver) || driver.empty())
        return {};
    OSU_DEVICE_RECORD& row = detected->rows[0];
    put_field(row.deviceName, name, name);
    row.adapter = kLpt1Adapter;
    row.targetId = 0;
    row.lun = 0;
    *parallelRow = 0;
    return {};
}

} // namespace cfg
