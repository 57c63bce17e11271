// The source against a stand-in for the interface (fake_ui.cpp, a page of
// 100 x 50 pixels), put in VLS_SCAN.DLL's place for each case.
#ifndef DS_FAKE_FIXTURE_H
#define DS_FAKE_FIXTURE_H

#include <cstdlib>
#include <fstream>

#include "ds_fixture.h"

namespace dstest {

constexpr DWORD kWidth = 100, kHeight = 50;

inline BYTE page_byte(DWORD y, DWORD i) { return static_cast<BYTE>(i * 7 + y * 13 + (i * y >> 3)); }

class Triplets : public Source {
protected:
    void SetUp() override
    {
        Source::SetUp();
        if (HasFatalFailure())
            return;
        swap_ = std::make_unique<InterfaceSwap>(location_, vlstest::exe_dir() + "\\DSFAKEUI.DLL");
        log_ = tmp_.file("fake.log");
        SetEnvironmentVariableA("DSFAKE_LOG", log_.c_str());
        use("");
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("DSFAKE_LOG", nullptr);
        SetEnvironmentVariableA("DSFAKE_MODE", nullptr);
        swap_.reset();
        Source::TearDown();
    }
    void use(const char* mode)
    {
        SetEnvironmentVariableA("DSFAKE_MODE", mode);
        DeleteFileA(log_.c_str());
    }
    // the stand-in's log lines that start with `start`
    std::vector<std::string> logged(const std::string& start) const
    {
        std::vector<std::string> found;
        std::ifstream in(log_);
        std::string l;
        while (std::getline(in, l))
            if (l.compare(0, start.size(), start) == 0)
                found.push_back(l);
        return found;
    }
    std::string log_text() const
    {
        const std::vector<unsigned char> b = vlstest::read_file(log_);
        return std::string(b.begin(), b.end());
    }
    std::vector<unsigned char> dib_of(const std::string& bmp) const
    {
        std::vector<unsigned char> f = vlstest::read_file(bmp);
        if (f.size() < sizeof(BITMAPFILEHEADER))
            return {};
        return std::vector<unsigned char>(f.begin() + sizeof(BITMAPFILEHEADER), f.end());
    }

    std::unique_ptr<InterfaceSwap> swap_;
    std::string log_;
};

// rows of the page as a DIB stores them: bottom-up, padded, RGB as BGR
inline std::vector<unsigned char> expected_rows(DWORD bpp, bool rgb)
{
    const DWORD row = (kWidth * bpp + 31) / 32 * 4;
    std::vector<unsigned char> out(row * kHeight);
    for (DWORD y = 0; y < kHeight; ++y) {
        unsigned char* dst = out.data() + (kHeight - 1 - y) * row;
        for (DWORD i = 0; i < row; ++i)
            dst[i] = page_byte(y, i);
        if (rgb)
            for (DWORD p = 0; p + 3 <= row; p += 3)
                std::swap(dst[p], dst[p + 2]);
    }
    return out;
}

} // namespace dstest

#endif
