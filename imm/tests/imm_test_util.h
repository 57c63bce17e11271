// What the image-manager tests share: a manager opened through the
// exports (bound by name, as the operation manager binds them), blocks sent
// through IMM_ProcessMMB, images scanned from the scripted test driver and
// then given known pixels through their locked image.
#ifndef IMM_TEST_UTIL_H
#define IMM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hil.h"
#include "imm.h"
#include "ltm.h"
#include "osu.h"
#include "ssd_protocol.h"
#include "test_driver.h"
#include "vls_pages.h"
#include "vls_test.h"

namespace immtest {

// Opens an image manager on the test driver, sends it message blocks and moves pixels between a
// Page and an image, so that a test can compare results pixel by pixel. The builders clear a block
// and fill in its code and image; Manager::send passes it on, and the answer comes back in the
// same block. Manager::scan makes an image, sets the driver's window, scans, and then overwrites
// the result through write_page; read_page later reads what an edit or a copy produced.
inline DWORD code_of(OSU_ERROR_WORD w) { return w >> 16; }
inline DWORD fid_of(OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; }
inline DWORD detail_of(OSU_ERROR_WORD w) { return w & 15; }
// The code takes the top 16 bits, the function id the next 12 and the detail the low 4: word(39,
// 3110, 2) is 0x0C260272. A detail above 15 would spill into the function id.
inline OSU_ERROR_WORD word(DWORD fid, DWORD code, DWORD detail = 0) { return code << 16 | ((fid << 4 | detail) & 0xFFFF); }

// T must be a plain record that starts with an IMM_MMB called head. memset clears the whole body,
// every byte of a union included, so fields a test leaves alone are sent as 0.
template <class T> T block_of(DWORD code, IMM_IMAGE* image = nullptr)
{
    T b;
    std::memset(&b, 0, sizeof b);
    b.head.code = code;
    b.head.image = image;
    return b;
}

inline IMM_MMB head_of(DWORD code, IMM_IMAGE* image = nullptr)
{
    IMM_MMB b{};
    b.code = code;
    b.image = image;
    return b;
}

/* a page of pixels: px[y][x] is 0/1, a grey value or 0xRRGGBB */
using vlstest::Page;
using vlstest::transposes;
using vlstest::turned;

inline Page make_page(DWORD w, DWORD h, DWORD type, unsigned seed = 1)
{
    Page p{w, h, type, std::vector<std::vector<unsigned>>(h, std::vector<unsigned>(w))};
    unsigned s = seed * 2654435761u + 12345;
    for (auto& row : p.px)
        for (auto& v : row) {
            s = s * 1103515245u + 12345;
            // Bit 0 of s flips on each step, as the multiplier and the increment are both odd;
            // without the shift a bilevel page would be a plain 0, 1, 0, 1 pattern.
            const unsigned r = s >> 8;
            v = type == IMM_PIXEL_BILEVEL ? r & 1 : type == IMM_PIXEL_RGB ? r & 0xFFFFFF : r & 0xFF;
        }
    return p;
}

constexpr auto& kCodes = vlstest::kOrientationCodes;

inline HIL_LOCK lock_of(IMM_IMAGE* image)
{
    HIL_LOCK lock = 0;
    IMM_GetImageInfo(image, IMM_INFO_LOCKED, &lock);
    return lock;
}

inline DWORD type_of(IMM_IMAGE* image)
{
    DWORD t = 0xFFFF;
    IMM_GetImageInfo(image, IMM_INFO_PIXEL_TYPE, &t);
    return t;
}

inline void size_of(IMM_IMAGE* image, DWORD* w, DWORD* h)
{
    WORD s[2] = {0, 0};
    HILIMG_Attribute(lock_of(image), HIL_ATTR_SIZE, 0, 0, s);
    *w = s[0];
    *h = s[1];
}

/* the image's pixels, read through its locked image */
inline Page read_page(IMM_IMAGE* image)
{
    Page p;
    p.type = type_of(image);
    size_of(image, &p.w, &p.h);
    const HIL_LOCK lock = lock_of(image);
    // Rows start at 0, so a line that comes back null below leaves zeros rather than ending the
    // read.
    p.px.assign(p.h, std::vector<unsigned>(p.w));
    for (DWORD y = 0; y < p.h; ++y) {
        const BYTE* l = HILIMG_GetLine(lock, static_cast<LONG>(y));
        for (DWORD x = 0; x < p.w && l; ++x) {
            // In a bilevel line the leftmost pixel is the top bit: x = 10 is bit 5 of byte 1. RGB
            // bytes lie red, green, blue, so 0x12, 0x34, 0x56 read as 0x123456.
            unsigned& v = p.px[y][x];
            if (p.type == IMM_PIXEL_BILEVEL)
                v = (l[x / 8] >> (7 - x % 8)) & 1;
            else if (p.type == IMM_PIXEL_RGB)
                v = unsigned(l[3 * x]) << 16 | unsigned(l[3 * x + 1]) << 8 | l[3 * x + 2];
            else
                v = l[x];
        }
    }
    return p;
}

/* known pixels into an image of the same size and type */
inline void write_page(IMM_IMAGE* image, const Page& p)
{
    const HIL_LOCK lock = lock_of(image);
    // A failed ASSERT leaves only this void function; scan goes on and still returns the image,
    // with the test marked as failed.
    ASSERT_NE(lock, 0u);
    for (DWORD y = 0; y < p.h; ++y) {
        BYTE* l = HILIMG_GetLine(lock, static_cast<LONG>(y));
        ASSERT_NE(l, nullptr);
        const DWORD n = IMM_BytesPerLine(p.w, p.type);
        // The bilevel branch only ORs bits in, so pixels left from the scan would show through
        // without this.
        std::memset(l, 0, n);
        for (DWORD x = 0; x < p.w; ++x) {
            const unsigned v = p.px[y][x];
            if (p.type == IMM_PIXEL_BILEVEL)
                l[x / 8] |= v ? 0x80 >> (x % 8) : 0;
            else if (p.type == IMM_PIXEL_RGB) {
                l[3 * x] = BYTE(v >> 16);
                l[3 * x + 1] = BYTE(v >> 8);
                l[3 * x + 2] = BYTE(v);
            } else
                l[x] = BYTE(v);
        }
    }
}

inline OSU_DEVICE_RECORD test_device_record()
{
    OSU_DEVICE_RECORD r{};
    std::snprintf(r.driverFile, sizeof r.driverFile, "%s", "VLS_TEST.DRV");
    std::snprintf(r.deviceName, sizeof r.deviceName, "%s", "IMM TEST");
    r.adapter = 1001;
    return r;
}

inline BYTE data_kind(DWORD type, BYTE* bits)
{
    switch (type) {
    case IMM_PIXEL_BILEVEL: *bits = 1; return SSD_KIND_BW;
    case IMM_PIXEL_RGB: *bits = 24; return SSD_KIND_COLOUR;
    default: *bits = 8; return SSD_KIND_GREY;
    }
}

/* A manager on an open test-driver device. */
class Manager {
public:
    explicit Manager(DWORD colourMatching = 0, OPM_PROGRESS_CALLBACK cb = nullptr, DWORD ctx = 0)
    {
        IMM_OPEN_PARAMS p{cb, ctx, colourMatching};
        EXPECT_EQ(IMM_OpenImageManager(&p, &m_), 0u);
    }
    // The manager goes first because new_image gave it the device's handle. After release m_ is
    // null, and only the device, if it was opened, is closed here.
    ~Manager()
    {
        if (m_)
            IMM_CloseImageManager(m_);
        if (dev_ != OSU_DEVICE_NO_HANDLE)
            OSU_DeviceClose(dev_, 0);
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    IMM_MANAGER* get() const { return m_; }
    IMM_MANAGER* release()
    {
        IMM_MANAGER* m = m_;
        m_ = nullptr;
        return m;
    }
    template <class T> OSU_ERROR_WORD send(T& block) { return IMM_ProcessMMB(m_, &block); }

    // Opened on first use and then kept, so the images and the window set in scan share one
    // handle.
    OSU_DEVICE_HANDLE device()
    {
        if (dev_ == OSU_DEVICE_NO_HANDLE) {
            const OSU_DEVICE_RECORD r = test_device_record();
            EXPECT_EQ(OSU_DeviceOpen(0, &dev_, 0, 0, 0, &r), 0u);
        }
        return dev_;
    }

    /* the scan slot's new image */
    IMM_IMAGE* new_image(bool withDevice = true)
    {
        auto b = block_of<IMM_DEVICE_BLOCK>(IMM_MSG_NEW_IMAGE);
        b.device = withDevice ? static_cast<DWORD>(device()) : 0x100;
        b.sourceKind = IMM_SOURCE_DEVICE;
        EXPECT_EQ(send(b), 0u);
        return b.head.image;
    }

    /* a scanned page of w x h in a pixel type, then given the pixels of
     * `page`; returns the scan image (the unedited one) */
    IMM_IMAGE* scan(const Page& page, OSU_ERROR_WORD* rcOut = nullptr)
    {
        IMM_IMAGE* image = new_image();
        SSD_WINDOW w{};
        w.head.code = SSD_SET_WINDOW;
        w.width = page.w;
        w.height = page.h;
        w.xResolution = w.yResolution = 300;
        w.kind = data_kind(page.type, &w.bitsPerPixel);
        // The window goes straight to the driver before the scan message, with the same size and
        // 300 dpi as the scan block, so that the image gets the size write_page needs.
        EXPECT_EQ(OSU_DeviceIoctl(device(), &w), 0u);
        auto s = block_of<IMM_SCAN_BLOCK>(IMM_MSG_SCAN, image);
        s.one = 1;
        s.pixelType = page.type;
        s.right = static_cast<LONG>(page.w);
        s.bottom = static_cast<LONG>(page.h);
        s.xResolution = s.yResolution = 300;
        // A caller that passes rcOut judges the result itself; otherwise an error fails the test.
        // Either way an error returns null.
        const OSU_ERROR_WORD rc = send(s);
        if (rcOut)
            *rcOut = rc;
        else
            EXPECT_EQ(rc, 0u);
        if (rc)
            return nullptr;
        write_page(image, page);
        return image;
    }

    OSU_ERROR_WORD edit(IMM_EDIT& e) { return send(e); }

    DWORD count_edits()
    {
        auto b = block_of<IMM_VALUE_BLOCK>(IMM_MSG_COUNT_EDITS);
        EXPECT_EQ(send(b), 0u);
        return b.value;
    }

    /* a separate copy of `src` at w x h in a pixel type */
    IMM_IMAGE* copy(IMM_IMAGE* src, DWORD w, DWORD h, DWORD type = IMM_PIXEL_ANY, OSU_ERROR_WORD* rcOut = nullptr)
    {
        auto c = block_of<IMM_COPY_BLOCK>(IMM_MSG_COPY_IMAGE, src);
        c.pixelType = type;
        // The rectangle starts away from 0, so its size is the difference of the edges: a width of
        // 829 runs from 5 to 834.
        c.left = 5;
        c.top = 7;
        c.right = 5 + static_cast<LONG>(w);
        c.bottom = 7 + static_cast<LONG>(h);
        c.resolution = 150;
        // Unlike scan, a failed copy adds no test failure of its own; a test that needs the result
        // passes rcOut.
        const OSU_ERROR_WORD rc = send(c);
        if (rcOut)
            *rcOut = rc;
        return c.head.image;
    }

private:
    IMM_MANAGER* m_ = nullptr;
    OSU_DEVICE_HANDLE dev_ = OSU_DEVICE_NO_HANDLE;
};

inline IMM_EDIT edit_of(DWORD kind, IMM_IMAGE* image)
{
    IMM_EDIT e;
    std::memset(&e, 0, sizeof e);
    e.head.code = IMM_MSG_APPLY_EDIT;
    e.head.image = image;
    e.kind = kind;
    return e;
}

inline IMM_EDIT turn_of(DWORD code, IMM_IMAGE* image)
{
    IMM_EDIT e = edit_of(IMM_EDIT_ORIENT, image);
    e.u.orient.subKind = IMM_ORIENT_SUBKIND;
    e.u.orient.code = code;
    return e;
}

// The halftone method and parameter stay 0; a caller that needs them sets them on the returned
// record.
inline IMM_EDIT adjust_of(DWORD type, IMM_IMAGE* image, SHORT v0 = 0, SHORT v1 = 0, SHORT v2 = 0, SHORT v3 = 0)
{
    IMM_EDIT e = edit_of(IMM_EDIT_ADJUST, image);
    e.u.adjust.type = type;
    e.u.adjust.value[0] = v0;
    e.u.adjust.value[1] = v1;
    e.u.adjust.value[2] = v2;
    e.u.adjust.value[3] = v3;
    return e;
}

} // namespace immtest

#endif
