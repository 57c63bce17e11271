// Skew of synthetic text pages turned by known angles, the one-call
// straightening of rmslant.dll, and the image manager's road: the angle of
// skewdete.dll, then imgrot.dll turning the page back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imgrot.h"
#include "rmslant.h"
#include "skewdete.h"
#include "vls_pages.h"
#include "vls_test.h"

namespace {

using Bytes = std::vector<BYTE>;

template <class F>
struct Proc {
    HMODULE h;
    F f;
    Proc(const char* dll, const char* name)
        : h(LoadLibraryA((vlstest::exe_dir() + "\\" + dll).c_str())),
          f(h ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h, name))) : nullptr)
    {
    }
    ~Proc()
    {
        if (h)
            FreeLibrary(h);
    }
};

constexpr LONG kWidth = 1240, kHeight = 1754, kDpi = 150; // A4 at 150 dpi

Bytes text_page(double degrees) { return vlstest::skewed_text_page(kWidth, kHeight, degrees, 11); }

Bytes to_one_bit(const Bytes& grey, LONG stride)
{
    Bytes bits(size_t(stride) * kHeight, 0);
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            if (grey[size_t(y) * kWidth + x] > 128)
                bits[size_t(y) * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return bits;
}

struct Libs {
    Proc<OCRSKEW_DETECT_PROC> detect{"skewdete.dll", "OCRSkew_Detect"};
    Proc<RM_SLANT_PROC> slant{"rmslant.dll", "rm_slant"};
    Proc<FREE_ROTATE1_PROC> rotate{"imgrot.dll", "free_rotate1"};
    double angle(const Bytes& page, DWORD lineBytes = kWidth)
    {
        double a = 99;
        EXPECT_EQ(detect.f(page.data(), lineBytes, kWidth, kHeight, kDpi, &a), SKEW_OK);
        return a;
    }
};

TEST(Skew, KnownAnglesOfGreyPages)
{
    Libs libs;
    ASSERT_TRUE(libs.detect.f);
    for (double degrees : {-7.0, -2.5, 0.0, 0.8, 4.0, 11.0}) {
        SCOPED_TRACE(degrees);
        EXPECT_NEAR(libs.angle(text_page(degrees)), degrees, 0.1);
    }
}

TEST(Skew, OneBitPagesAndEmptyPages)
{
    Libs libs;
    const LONG stride = (kWidth + 31) / 32 * 4;
    EXPECT_NEAR(libs.angle(to_one_bit(text_page(3.0), stride), stride), 3.0, 0.1);
    EXPECT_EQ(libs.angle(Bytes(size_t(kWidth) * kHeight, 255)), 0.0);
    EXPECT_EQ(libs.angle(Bytes(size_t(stride) * kHeight, 0xFF), stride), 0.0);

    double a;
    Bytes page(16, 255);
    EXPECT_EQ(libs.detect.f(nullptr, 4, 4, 4, 150, &a), SKEW_ERR_ARGUMENT);
    EXPECT_EQ(libs.detect.f(page.data(), 4, 0, 4, 150, &a), SKEW_ERR_ARGUMENT);
    EXPECT_EQ(libs.detect.f(page.data(), 1, 16, 1, 150, &a), SKEW_ERR_ARGUMENT); // 16 pixels need 2 bytes
    EXPECT_EQ(libs.detect.f(page.data(), 4, 4, 4, 150, nullptr), SKEW_ERR_ARGUMENT);
}

// The road of the text-skew export: the angle, then the page turned by its
// negation, with the records {page, line size, lines, 0, 0, width, lines}
// and the centre {width / 2, lines / 2} twice.
TEST(Skew, DetectThenTurnBackStraightensThePage)
{
    Libs libs;
    ASSERT_TRUE(libs.rotate.f);
    Bytes page = text_page(-3.5), out(page.size(), 0);
    const double a = libs.angle(page);
    const ROT_IMAGE s{page.data(), kWidth, kHeight, 0, 0, kWidth, kHeight};
    const ROT_IMAGE d{out.data(), kWidth, kHeight, 0, 0, kWidth, kHeight};
    const ROT_POINT centre{kWidth / 2, kHeight / 2};
    ASSERT_EQ(libs.rotate.f(&s, &d, &centre, &centre, -a), ROT_OK);
    EXPECT_NEAR(libs.angle(out), 0.0, 0.1);

    // and the two libraries agree on which way is which
    Bytes upright = text_page(0), turned(page.size());
    const ROT_IMAGE u{upright.data(), kWidth, kHeight, 0, 0, kWidth, kHeight};
    const ROT_IMAGE t{turned.data(), kWidth, kHeight, 0, 0, kWidth, kHeight};
    ASSERT_EQ(libs.rotate.f(&u, &t, &centre, &centre, 5.0), ROT_OK);
    EXPECT_NEAR(libs.angle(turned), 5.0, 0.1);
}

TEST(Slant, FindsAndRemovesTheSkewInOneCall)
{
    Libs libs;
    ASSERT_TRUE(libs.slant.f);
    Bytes page = text_page(2.2), out(page.size(), 0);
    double a = 0;
    ASSERT_EQ(libs.slant.f(page.data(), out.data(), kWidth, kWidth, kHeight, kDpi, &a), SKEW_OK);
    EXPECT_NEAR(a, 2.2, 0.1);
    EXPECT_NEAR(libs.angle(out), 0.0, 0.1);

    // in place, and without a destination (the angle only)
    Bytes same = page;
    ASSERT_EQ(libs.slant.f(same.data(), same.data(), kWidth, kWidth, kHeight, kDpi, nullptr), SKEW_OK);
    EXPECT_EQ(same, out);
    double only = 0;
    ASSERT_EQ(libs.slant.f(page.data(), nullptr, kWidth, kWidth, kHeight, kDpi, &only), SKEW_OK);
    EXPECT_EQ(only, a);
    EXPECT_EQ(libs.slant.f(nullptr, out.data(), kWidth, kWidth, kHeight, kDpi, &a), SKEW_ERR_ARGUMENT);
}

} // namespace
