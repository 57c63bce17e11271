// The sheet-fed driver against the emulated scanner: a configuration store
// of the case's own with the scanner in the device table, the driver bound
// by its one export, and what the emulator renders for a window, computed
// the way the scanner does.
#ifndef Z4TR_FIXTURE_H
#define Z4TR_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfg_driver_settings.h"
#include "cfg_records.h"
#include "driver_conformance.h"
#include "osu.h"
#include "plw_emu.h"
#include "ssd_protocol.h"
#include "vls_test.h"

namespace z4trtest {

// The device table row and the open blocks both carry this id and kPort, so a change here reaches
// both sides.
constexpr DWORD kScannerId = 0x5A345452;
constexpr WORD kPort = 1001;

// An error word holds the code in its upper 16 bits, the function id in bits 4 to 15 and a detail
// in the lowest four bits.
inline DWORD code_of(OSU_ERROR_WORD w) { return w >> 16; }
inline DWORD fid_of(OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; }
// encode(74, 52) gives 52 << 16 | 74 * 16 = 0x003404A0. The mask keeps a function id above 4095
// from running into the code.
inline DWORD encode(DWORD fid, DWORD code, DWORD detail = 0) { return code << 16 | ((fid * 16 | detail) & 0xFFFF); }

template <class T>
T block(DWORD code)
{
    // The block starts zeroed and the message code goes in at byte offset 4. Writing by offset
    // serves block types that name their header differently, but T must be plain data with its
    // code at that place.
    T b{};
    std::memcpy(reinterpret_cast<BYTE*>(&b) + 4, &code, 4);
    return b;
}

inline CFG_DEVICE_TABLE_RECORD scanner_table(const char* driver = "VLS_Z4TR.DRV")
{
    // Row 0 is filled and the other rows stay zero.
    CFG_DEVICE_TABLE_RECORD t{};
    OSU_DEVICE_RECORD& r = t.rows[0];
    r.deviceId = kScannerId;
    std::snprintf(r.name, sizeof r.name, "Trelvik Z4TR");
    std::snprintf(r.driverFile, sizeof r.driverFile, "%s", driver);
    std::snprintf(r.deviceName, sizeof r.deviceName, "MORVANE RQ-07294B");
    r.adapter = kPort;
    return t;
}

// A sheet as the emulator sees it: the 24-bit pattern of plwtest::write_sheet.
struct Sheet {
    // Pixels at the sheet's own dpi, so 700 pixels at 200 dpi are 3.5 inches.
    LONG width, height;
    DWORD dpi;
    // Red and green together number the row: row 300 has red 44 and green 1. Blue repeats after
    // 256 columns.
    BYTE r(LONG, LONG y) const { return BYTE(y); }
    BYTE g(LONG, LONG y) const { return BYTE(y >> 8); }
    BYTE b(LONG x, LONG) const { return BYTE(x); }
};

// The scanner's window in its own terms, as the driver should have set it.
struct DeviceWindow {
    // The tests fill this struct by position, so the order of the members is part of its use.
    // These four stay in 300ths of an inch whatever xRes and yRes say.
    LONG x, y, width, length; // at 300 dpi
    WORD xRes, yRes;
    BYTE kind; // SSD_KIND_*
    BYTE threshold = 128;
    const BYTE* gamma = nullptr; // when downloaded
};

// Lines the caller gets: the scanner's lines cut to the caller's bytes per
// line, colour as red-green-blue pixels.
inline std::vector<BYTE> rendered(const Sheet& s, const DeviceWindow& w, DWORD width, DWORD lines)
{
    // The scanner's own pixels per line, which may exceed the caller's width: a window of 504 at
    // 600 dpi gives 1008 pixels for a caller who asked for 1001.
    const DWORD pixels = DWORD(ULONGLONG(w.width) * w.xRes / 300);
    const DWORD bpl = ssd_bytes_per_line(w.kind == SSD_KIND_BW ? 1 : w.kind == SSD_KIND_GREY ? 8 : 24, width);
    std::vector<BYTE> out(size_t(bpl) * lines, 0);
    // Three bytes per pixel fit the widest kind. The copy below reads bpl bytes from here, so bpl
    // must not exceed this size.
    std::vector<BYTE> line(size_t(pixels) * 3 + 8);
    const auto lut = [&](BYTE v) { return w.gamma ? w.gamma[v] : v; };
    for (DWORD Y = 0; Y < lines; ++Y) {
        // Black-and-white pixels are or-ed in, so bits of the line before would otherwise remain.
        // Bytes past the scanner's pixels stay 0 as well.
        std::fill(line.begin(), line.end(), 0);
        const ULONGLONG ny = ULONGLONG(w.y) * w.yRes + ULONGLONG(Y) * 300 + 150;
        const LONG sy = LONG(ny * s.dpi / (300ULL * w.yRes));
        for (DWORD X = 0; X < pixels; ++X) {
            const ULONGLONG nx = ULONGLONG(w.x) * w.xRes + ULONGLONG(X) * 300 + 150;
            const LONG sx = LONG(nx * s.dpi / (300ULL * w.xRes));
            BYTE R = 255, G = 255, B = 255;
            // Where the window reaches past the sheet, the pixel stays white.
            if (sx < s.width && sy < s.height)
                R = s.r(sx, sy), G = s.g(sx, sy), B = s.b(sx, sy);
            // The weights add up to 256, so white stays 255 after the shift. Grey and
            // black-and-white go through the gamma table after the mixing, whereas colour looks up
            // each channel by itself.
            const BYTE grey = lut(BYTE((R * 77 + G * 150 + B * 29) >> 8));
            if (w.kind == SSD_KIND_COLOUR) {
                line[X * 3] = lut(R), line[X * 3 + 1] = lut(G), line[X * 3 + 2] = lut(B);
            } else if (w.kind == SSD_KIND_GREY) {
                line[X] = grey;
            } else if (grey >= w.threshold) {
                // A set bit is white and the leftmost pixel is the highest bit: X = 10 sets 0x20
                // in byte 1.
                line[X >> 3] |= BYTE(0x80 >> (X & 7));
            }
        }
        std::memcpy(out.data() + size_t(Y) * bpl, line.data(), bpl);
    }
    return out;
}

inline std::string driver_path() { return vlstest::exe_dir() + "\\VLS_Z4TR.DRV"; }

// The platform services of the process, bound by number.
struct Osu {
    using ReadFn = OSU_ERROR_WORD(WINAPI*)(DWORD, void*, DWORD, DWORD*);
    using WriteFn = OSU_ERROR_WORD(WINAPI*)(DWORD, const void*, DWORD, DWORD*);
    // Must stay the first member: members are initialised in the order of declaration, and the two
    // functions below are bound from this library.
    vlstest::OrdinalLib lib{vlstest::exe_dir() + "\\VLS_OSU.DLL"};
    ReadFn read = lib.bind<ReadFn>(13);
    WriteFn write = lib.bind<WriteFn>(14);
};

// Keeps one driver context in word_, which every send() passes by address: a successful open makes
// it nonzero and close clears it. The cases build blocks with block() or window() and go through
// open(), scan() and command().
class Driver : public plwtest::Scanner {
protected:
    void SetUp() override
    {
        plwtest::Scanner::SetUp();
        // An ASSERT in the base class returns from the base's SetUp alone, so its failure has to
        // be looked up here before going on.
        ASSERT_FALSE(HasFatalFailure());
        // Cases that need the tray to run empty set this back to 0.
        emu.option(VLXEMU_OPT_KEEP_SHEETS, 1);
        // The redirect comes before the platform library and the driver are loaded, so the device
        // table written below lands in the case's own store.
        store_ = std::make_unique<vlstest::StoreRedirect>(tmp_.file("store.dat"));
        osu_ = std::make_unique<Osu>();
        ASSERT_TRUE(osu_->lib.loaded());
        const CFG_DEVICE_TABLE_RECORD t = scanner_table();
        ASSERT_EQ(osu_->write(CFG_DEVICE_TABLE, &t, sizeof t, nullptr), 0u);
        driver_ = std::make_unique<vlstest::DriverUnderTest>(driver_path());
        ASSERT_TRUE(driver_->bound()) << GetLastError();
        plwtest::fresh_scan_counter();
    }
    void TearDown() override
    {
        // googletest runs TearDown after a failed assertion too, so a context may still be open.
        // It is closed while the driver is loaded; if SetUp stopped early, word_ is 0 and driver_
        // is not touched.
        if (word_)
            close();
        driver_.reset();
        osu_.reset();
        store_.reset();
        plwtest::Scanner::TearDown();
    }

    OSU_ERROR_WORD send(void* b) { return driver_->send(&word_, b); }
    OSU_ERROR_WORD open(SSD_OPEN_BLOCK* out = nullptr)
    {
        auto b = block<SSD_OPEN_BLOCK>(SSD_OPEN);
        b.deviceId = kScannerId;
        b.adapter = kPort;
        const OSU_ERROR_WORD w = send(&b);
        // The answer is handed out on failure as well as on success.
        if (out)
            *out = b;
        return w;
    }
    OSU_ERROR_WORD close()
    {
        auto b = block<SSD_BLOCK>(SSD_CLOSE);
        return send(&b);
    }
    OSU_ERROR_WORD command(DWORD sub, SSD_COMMAND_BLOCK* out = nullptr)
    {
        auto b = block<SSD_COMMAND_BLOCK>(SSD_COMMAND);
        // With a block given, its fields go in as input and the answer comes back in the same
        // block. A case can thus preset answer or option and see whether the driver touched them.
        if (out)
            b = *out, b.head.code = SSD_COMMAND;
        b.subCode = sub;
        const OSU_ERROR_WORD w = send(&b);
        if (out)
            *out = b;
        return w;
    }
    static SSD_WINDOW window(DWORD x, DWORD y, DWORD w, DWORD h, WORD dpi, BYTE kind, BYTE deviceTone = 0)
    {
        auto b = block<SSD_WINDOW>(SSD_SET_WINDOW);
        b.x = x, b.y = y, b.width = w, b.height = h;
        b.xResolution = b.yResolution = dpi;
        b.kind = kind;
        // The depth follows from the kind; a case that needs another combination has to set it
        // afterwards.
        b.bitsPerPixel = kind == SSD_KIND_BW ? 1 : kind == SSD_KIND_GREY ? 8 : 24;
        b.deviceTone = deviceTone;
        return b;
    }
    // set window, start, then reads of at most `chunk` lines
    OSU_ERROR_WORD scan(SSD_WINDOW w, std::vector<BYTE>* lines, DWORD chunk = 64, OPM_PROGRESS_CALLBACK cb = nullptr,
                        DWORD ctx = 0, SSD_READ_BLOCK* last = nullptr)
    {
        w.head.code = SSD_SET_WINDOW;
        if (OSU_ERROR_WORD e = send(&w))
            return e;
        auto s = block<SSD_START_BLOCK>(SSD_START);
        s.progress = cb;
        s.progressContext = ctx;
        if (OSU_ERROR_WORD e = send(&s))
            return e;
        // Kept for the cases, which check it against the width or turn a byte offset into a line
        // number.
        bpl_ = s.bytesPerLine;
        // The fill value makes lines the driver never wrote visible to the cases.
        lines->assign(size_t(s.bytesPerLine) * s.lines, 0xA5);
        for (DWORD done = 0; done < s.lines;) {
            auto r = block<SSD_READ_BLOCK>(SSD_READ);
            r.buffer = lines->data() + size_t(done) * s.bytesPerLine;
            r.bytesPerLine = s.bytesPerLine;
            // For 111 lines with a chunk of 64 the reads ask for 64 and then 47.
            r.linesWanted = std::min(chunk, s.lines - done);
            const OSU_ERROR_WORD e = send(&r);
            // Copied before the error is looked at, so a case can inspect the block of a failed
            // read. On that path no stop is sent.
            if (last)
                *last = r;
            if (e)
                return e;
            done += r.linesDelivered;
            // A read that delivers nothing would repeat forever without this. A stopped scan still
            // gets its stop message below, and the result is then that of the stop.
            if (r.stopped || !r.linesDelivered)
                break;
        }
        auto stop = block<SSD_BLOCK>(SSD_STOP);
        return send(&stop);
    }
    CFG_DRIVER_SETTINGS_RECORD settings()
    {
        CFG_DRIVER_SETTINGS_RECORD r{};
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(osu_->read(CFG_DRIVER_SETTINGS, &r, sizeof r, nullptr), 0u);
        return r;
    }

    // Declared first and so destroyed last: the redirected store is a file in this directory.
    vlstest::TempDir tmp_;
    std::unique_ptr<vlstest::StoreRedirect> store_;
    std::unique_ptr<Osu> osu_;
    std::unique_ptr<vlstest::DriverUnderTest> driver_;
    DWORD word_ = 0;
    DWORD bpl_ = 0;
};

} // namespace z4trtest

#endif
