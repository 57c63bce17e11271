// What every driver must answer, checked against a driver DLL loaded in the
// test process as the platform services load it.  A driver's test fills a
// profile and calls check_driver_conformance(); each check reports GoogleTest
// failures under its own name.
#ifndef DRIVER_CONFORMANCE_H
#define DRIVER_CONFORMANCE_H

#include <windows.h>

#include <string>
#include <vector>

#include "cfg_records.h"
#include "ssd_protocol.h"

namespace vlstest {

struct DriverProfile {
    std::string dllPath;
    OSU_DEVICE_RECORD record{}; // adapter, target and LUN of the open block
    DWORD deviceId = 0;
    DWORD openValue = 0; // with openByte, as OSU_DeviceOpen passes them
    BYTE openByte = 0;
    DWORD entryFid = 0;  // function id of the entry's refusals (null pointers, unknown codes)
    SSD_WINDOW window{}; // a window the open device takes; at least 2 lines
};

// The driver bound by its one export.
class DriverUnderTest {
public:
    explicit DriverUnderTest(const std::string& path);
    ~DriverUnderTest();
    DriverUnderTest(const DriverUnderTest&) = delete;
    DriverUnderTest& operator=(const DriverUnderTest&) = delete;
    bool bound() const { return entry_ != nullptr; }
    OSU_ERROR_WORD send(DWORD* context, void* block) const
    {
        return entry_(context, static_cast<SSD_BLOCK*>(block));
    }

private:
    HMODULE lib_ = nullptr;
    SSD_ENTRY_PROC entry_ = nullptr;
};

struct ConformanceCheck {
    const char* name;
    void (*run)(const DriverUnderTest& driver, const DriverProfile& profile);
};

const std::vector<ConformanceCheck>& driver_conformance_checks();

// Every check of the table, in order.
void check_driver_conformance(const DriverProfile& profile);

} // namespace vlstest

#endif
