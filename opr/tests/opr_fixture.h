// The operation manager as its clients reach it: VLS_OPR.DLL loaded over a
// configuration store of the test's own and opm_Entry bound by ordinal.  The
// store names six scanners served by the scripted test driver and the file
// source; the drivers are copied to the install folder the device slots
// load from.  Each case changes registry values the whole prefix sees, so
// these programs run alone in their prefix.
#ifndef OPR_FIXTURE_H
#define OPR_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfg_records.h"
#include "opr.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "test_driver.h"
#include "vls_test.h"

namespace oprtest {

// Builds the environment each test runs in and wraps the entry point in small helpers. SetUp
// redirects the configuration store, copies the drivers, loads the library, and then writes the
// scanner table and the file source record through the VLS_OSU.DLL already in the process. The
// helpers fill a zeroed block, send it through call and return the error word, passing results out
// by pointer. TearDown runs the close-all function, releases the library and ends the redirection,
// in that order.
constexpr DWORD kFirstScanner = 0x101; // ids 0x101 .. 0x106
constexpr DWORD kScanners = 6;
constexpr DWORD kFileSourceId = 0x46494C45;

inline DWORD code_of(OSU_ERROR_WORD w) { return w >> 16; }
inline DWORD fid_of(OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; }
inline DWORD detail_of(OSU_ERROR_WORD w) { return w & 15; }
// The code fills the upper 16 bits, the function id the next 12 and the detail the lowest 4.
// Function 13 with detail 1 gives 13 * 16 | 1 = 0xD1 in the low half, from which fid_of reads 13
// and detail_of 1. The detail must stay below 16, or it would run into the function id.
inline DWORD encode(DWORD fid, DWORD code, DWORD detail = 0) { return code << 16 | ((fid * 16 | detail) & 0xFFFF); }

// A zeroed block with its operation code; the device handle goes where the
// common head keeps it.
template <class T>
T make(DWORD code, OPM_HDEVICE device = 0)
{
    // The copies below write at fixed byte offsets whatever T is, so a type smaller than the
    // common head must not compile.
    static_assert(sizeof(T) >= sizeof(OPM_BLOCK));
    T b{};
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 4, &code, 4);
    // Offset 14 is not a multiple of four, hence a byte copy and no DWORD store through a cast
    // pointer.
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 14, &device, 4);
    return b;
}

template <class T>
T read_as(const std::vector<unsigned char>& bytes)
{
    // Fewer bytes than T leave the rest zero, and surplus bytes are ignored.
    T v{};
    std::memcpy(&v, bytes.data(), bytes.size() < sizeof v ? bytes.size() : sizeof v);
    return v;
}

class Opm : public ::testing::Test {
protected:
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
    using CloseAllFn = OSU_ERROR_WORD(WINAPI*)();

    void SetUp() override
    {
        // Read before the redirection below. An empty result stops here, before a driver is copied
        // to a path without a folder.
        location_ = vlstest::get_user_string(OSU_SUITE_KEY, OSU_LOCATION_VALUE);
        ASSERT_FALSE(location_.empty());
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        // FALSE lets the copy replace a driver left by an earlier run.
        for (const char* f : {"VLS_TEST.DRV", "VLS_FILE.DRV", "HIFFL32.DLL"})
            ASSERT_TRUE(CopyFileA((vlstest::exe_dir() + "\\" + f).c_str(), (location_ + "\\" + f).c_str(), FALSE))
                << f;
        lib_ = std::make_unique<vlstest::OrdinalLib>(vlstest::exe_dir() + "\\VLS_OPR.DLL");
        ASSERT_TRUE(lib_->loaded()) << lib_->loadError();
        entry_ = lib_->bind<OPM_ENTRY_PROC>(2);
        ASSERT_NE(entry_, nullptr);
        // GetModuleHandleA finds a module without loading it, so this works only after VLS_OPR.DLL
        // has brought VLS_OSU.DLL in. It adds no reference either, so the two functions fetched
        // from it are good only while the module stays loaded.
        HMODULE osu = GetModuleHandleA("VLS_OSU.DLL");
        ASSERT_NE(osu, nullptr);
        auto write = reinterpret_cast<WriteFn>(reinterpret_cast<void*>(GetProcAddress(osu, MAKEINTRESOURCEA(14))));
        closeAll_ = reinterpret_cast<CloseAllFn>(reinterpret_cast<void*>(GetProcAddress(osu, MAKEINTRESOURCEA(83))));
        ASSERT_NE(write, nullptr);
        // Zeroed as a whole, so the rows after the six scanners stay empty when the full table is
        // written.
        CFG_DEVICE_TABLE_RECORD table{};
        for (DWORD i = 0; i < kScanners; ++i) {
            OSU_DEVICE_RECORD& r = table.rows[i];
            r.deviceId = kFirstScanner + i;
            std::snprintf(r.driverFile, sizeof r.driverFile, "VLS_TEST.DRV");
            std::snprintf(r.deviceName, sizeof r.deviceName, "TEST SCANNER %lu", i);
            r.adapter = 1001;
        }
        ASSERT_EQ(write(CFG_DEVICE_TABLE, &table, sizeof table, nullptr), 0u);
        OSU_DEVICE_RECORD file{};
        file.deviceId = kFileSourceId;
        std::snprintf(file.driverFile, sizeof file.driverFile, "VLS_FILE.DRV");
        std::snprintf(file.deviceName, sizeof file.deviceName, "File");
        ASSERT_EQ(write(CFG_FILE_SCANNER, &file, sizeof file, nullptr), 0u);
    }

    void TearDown() override
    {
        // Must run before the library is released, since that may unload the module this pointer
        // leads into. It is null when SetUp stopped before fetching it, and gtest calls TearDown
        // in that case too.
        if (closeAll_)
            closeAll_();
        lib_.reset();
        if (!location_.empty())
            store_.reset();
    }

    OSU_ERROR_WORD call(OPM_HSESSION* word, void* block) { return entry_(word, block); }

    OSU_ERROR_WORD open_session(OPM_HSESSION* word, WORD mode, OPM_PROGRESS_CALLBACK cb = nullptr, DWORD ctx = 0)
    {
        auto b = make<OPM_OPEN_SESSION_BLOCK>(OPM_OPEN_SESSION);
        b.mode = mode;
        b.progress = cb;
        b.progressContext = ctx;
        return call(word, &b);
    }
    OSU_ERROR_WORD close_session(OPM_HSESSION* word)
    {
        auto b = make<OPM_BLOCK>(OPM_CLOSE_SESSION);
        return call(word, &b);
    }
    OSU_ERROR_WORD open_scanner(OPM_HSESSION* word, DWORD id, OPM_HDEVICE* device)
    {
        auto b = make<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE);
        b.sourceKind = OPM_SOURCE_SCANNER;
        b.deviceId = id;
        // A marker that shows whether the call wrote the field. The caller's device variable
        // receives the field after a refused open as well.
        b.device = 0xDEAD;
        const OSU_ERROR_WORD w = call(word, &b);
        *device = b.device;
        return w;
    }
    OSU_ERROR_WORD open_file(OPM_HSESSION* word, const std::string& path, OPM_HDEVICE* device, BYTE row = 0)
    {
        auto b = make<OPM_DEVICE_REQUEST>(OPM_OPEN_DEVICE);
        b.sourceKind = OPM_SOURCE_FILE;
        std::snprintf(b.path, sizeof b.path, "%s", path.c_str());
        b.formatRow = row;
        const OSU_ERROR_WORD w = call(word, &b);
        *device = b.device;
        return w;
    }
    OSU_ERROR_WORD close_device(OPM_HSESSION* word, OPM_HDEVICE device)
    {
        auto b = make<OPM_DEVICE_REQUEST>(OPM_CLOSE_DEVICE);
        b.device = device;
        return call(word, &b);
    }
    OSU_ERROR_WORD device_info(OPM_HSESSION* word, OPM_HDEVICE device, DWORD pixelType, WORD resolution,
                               OPM_DEVICE_INFO* out = nullptr)
    {
        auto b = make<OPM_DEVICE_INFO>(OPM_GET_DEVICE_INFO, device);
        b.pixelType = pixelType;
        b.resolution = resolution;
        const OSU_ERROR_WORD w = call(word, &b);
        // The block is handed out even when the call fails, so a test can check what a refused
        // request left in it. set_area does the same.
        if (out)
            *out = b;
        return w;
    }
    OSU_ERROR_WORD set_area(OPM_HSESSION* word, OPM_HDEVICE device, DWORD x, DWORD y, DWORD w, DWORD h, WORD res,
                            DWORD pixelType, OPM_SCAN_AREA* out = nullptr)
    {
        auto b = make<OPM_SCAN_AREA>(OPM_SET_AREA, device);
        b.x = x;
        b.y = y;
        b.width = w;
        b.height = h;
        b.resolution = res;
        b.pixelType = pixelType;
        const OSU_ERROR_WORD e = call(word, &b);
        if (out)
            *out = b;
        return e;
    }

    // the driver messages of one code, as they came in
    std::vector<vlstest::DriverMessage> messages_of(DWORD code) const
    {
        std::vector<vlstest::DriverMessage> out;
        // Messages that came without a block have no code to compare and are passed over. The
        // matches are copied, so they outlast a clear_log.
        for (const vlstest::DriverMessage& m : drv_.messages())
            if (!m.nullBlock && m.code == code)
                out.push_back(m);
        return out;
    }

    // Declared first and so destroyed last, because store.dat lies in this folder and the
    // redirection to it must be gone before the folder is.
    vlstest::TempDir tmp_;
    vlstest::TestDriver drv_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::string location_;
    std::unique_ptr<vlstest::OrdinalLib> lib_;
    OPM_ENTRY_PROC entry_ = nullptr;
    CloseAllFn closeAll_ = nullptr;
};

} // namespace oprtest

#endif
