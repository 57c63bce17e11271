// The TWAIN manager as the scanning interface reaches it: TWN_Sim_DSEntry
// imported by ordinal, a session record filled the way the interface fills
// it, and the file source opened first in the process (device slot 0) on a
// grey picture of 64 x 40 pixels at 300 dpi.
#ifndef TWN_FIXTURE_H
#define TWN_FIXTURE_H

#include "opr_fixture.h"
#include "twn.h"
#include "vls_bmp.h"

namespace twntest {

using namespace oprtest;

constexpr LONG kWidth = 64, kHeight = 40;
constexpr WORD kDpi = 300;

inline BYTE grey_at(LONG x, LONG y) { return static_cast<BYTE>((x * 7 + y * 13) ^ (x * y)); }

inline void write_grey_bmp(const std::string& path) { vlstest::write_grey_bmp(path, kWidth, kHeight, kDpi, grey_at); }

// errors the transfers report, as the interface's error box would get them
inline std::vector<OSU_ERROR_WORD> g_reported;
inline void VLSAPI record_error(OSU_ERROR_WORD e) { g_reported.push_back(e); }

// A global block, as containers are handed over.
class Global {
public:
    explicit Global(size_t bytes) : h_(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes)) {}
    ~Global() { GlobalFree(h_); }
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;
    HGLOBAL handle() const { return h_; }
    BYTE* bytes() const { return static_cast<BYTE*>(static_cast<void*>(h_)); }
    template <class T>
    T at(size_t offset) const
    {
        T v;
        std::memcpy(&v, bytes() + offset, sizeof v);
        return v;
    }
    template <class T>
    void put(size_t offset, T v) const
    {
        std::memcpy(bytes() + offset, &v, sizeof v);
    }

private:
    HGLOBAL h_;
};

inline DWORD fix(int whole, WORD frac = 0) { return static_cast<WORD>(whole) | static_cast<DWORD>(frac) << 16; }

class Twn : public Opm {
protected:
    void SetUp() override
    {
        Opm::SetUp();
        if (HasFatalFailure())
            return;
        g_reported.clear();
        picture_ = tmp_.file("page.bmp");
        write_grey_bmp(picture_);
        ASSERT_EQ(open_session(&word_, OPM_SESSION_PRIMARY), 0u);
        ASSERT_EQ(open_file(&word_, picture_, &dev_), 0u);
        ASSERT_EQ(device_info(&word_, dev_, IMM_PIXEL_GREY, kDpi), 0u);
        fill_state();
        ASSERT_EQ(triplet(DAT_IDENTITY, MSG_OPENDS, nullptr, 300), TWRC_SUCCESS);
    }
    void TearDown() override
    {
        if (dev_) {
            EXPECT_EQ(close_device(&word_, dev_), 0u);
        }
        if (word_) {
            EXPECT_EQ(close_session(&word_), 0u);
        }
        Opm::TearDown();
    }

    // the values the interface puts in at the start of a TWAIN session
    void fill_state()
    {
        s_ = TWN_STATE{};
        s_.value8 = 10;
        s_.session = word_;
        s_.device = dev_;
        s_.deviceId = kFileSourceId;
        s_.frame[2] = kWidth;
        s_.frame[3] = kHeight;
        s_.pageWidth = float(kWidth) / kDpi;
        s_.pageHeight = float(kHeight) / kDpi;
        s_.resolution = s_.defResolution = kDpi;
        s_.reportedResolution = s_.defReportedResolution = kDpi;
        s_.minResolution = 25;
        s_.maxResolution = 1200;
        s_.nativeX = s_.nativeY = kDpi;
        s_.pixelType = s_.defPixelType = TWPT_GRAY;
        s_.bitDepth = 8;
        s_.minBrightness = s_.minContrast = -50;
        s_.maxBrightness = s_.maxContrast = 50;
        s_.threshold = s_.defThreshold = 128;
        s_.minThreshold = 1;
        s_.maxThreshold = 255;
        s_.units = s_.defUnits = TWUN_INCHES;
        s_.fileFormat = TWFF_BMP;
        s_.xferMech = s_.defXferMech = TWSX_NATIVE;
        s_.pending = 0xFFFF;
        s_.gamma = s_.defGamma = 100;
        s_.size = s_.defSize = TWSS_A4LETTER;
        s_.reportError = record_error;
    }

    WORD triplet(WORD dat, WORD msg, void* data, WORD state = 400, DWORD dg = DG_CONTROL)
    {
        TWN_REQUEST q{};
        q.dg = dg;
        q.dat = dat;
        q.msg = msg;
        q.data = data;
        q.state = state;
        q.returnCode = q.conditionCode = 0xEEEE;
        const WORD rc = TWN_Sim_DSEntry(&q, &s_);
        EXPECT_EQ(q.returnCode, rc);
        cc_ = static_cast<WORD>(q.conditionCode);
        return rc;
    }

    std::string picture_;
    OPM_HSESSION word_ = 0;
    OPM_HDEVICE dev_ = 0;
    TWN_STATE s_{};
    WORD cc_ = 0;
};

} // namespace twntest

#endif
