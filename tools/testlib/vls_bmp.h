// Grey BMP files for the tests that scan a known page from the file source
// and compare what comes back.
#ifndef VLS_BMP_H
#define VLS_BMP_H

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "vls_test.h"

namespace vlstest {

#pragma pack(push, 1)
struct BmpHead {
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
};
#pragma pack(pop)

// An 8-bit BMP with a grey palette, bottom row first; grey(x, y) gives the
// pixels, top row first.
template <class Grey>
void write_grey_bmp(const std::string& path, LONG width, LONG height, WORD dpi, Grey grey)
{
    const DWORD stride = (width + 3) & ~3;
    std::vector<BYTE> bytes(sizeof(BmpHead) + 1024 + stride * height, 0);
    auto* h = reinterpret_cast<BmpHead*>(bytes.data());
    h->file.bfType = 0x4D42;
    h->file.bfSize = static_cast<DWORD>(bytes.size());
    h->file.bfOffBits = sizeof(BmpHead) + 1024;
    h->info.biSize = sizeof(BITMAPINFOHEADER);
    h->info.biWidth = width;
    h->info.biHeight = height;
    h->info.biPlanes = 1;
    h->info.biBitCount = 8;
    h->info.biXPelsPerMeter = h->info.biYPelsPerMeter = (dpi * 10000 + 127) / 254;
    h->info.biClrUsed = 256;
    BYTE* palette = bytes.data() + sizeof(BmpHead);
    for (int i = 0; i < 256; ++i)
        palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = static_cast<BYTE>(i);
    BYTE* bits = bytes.data() + h->file.bfOffBits;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            bits[(height - 1 - y) * stride + x] = grey(x, y);
    write_file(path, bytes);
}

// A 24-bit page of 200 x 260 pixels at 72 dpi in four quarters of the
// colours given (0xRRGGBB: top left, top right, bottom left, bottom right).
inline void write_quarters_bmp(const std::string& path, const unsigned (&quarters)[4])
{
    const LONG w = 200, h = 260;
    const DWORD stride = (w * 3 + 3) & ~3;
    std::vector<BYTE> bytes(sizeof(BmpHead) + stride * h, 0);
    auto* head = reinterpret_cast<BmpHead*>(bytes.data());
    head->file.bfType = 0x4D42;
    head->file.bfSize = static_cast<DWORD>(bytes.size());
    head->file.bfOffBits = sizeof(BmpHead);
    head->info.biSize = sizeof(BITMAPINFOHEADER);
    head->info.biWidth = w;
    head->info.biHeight = h;
    head->info.biPlanes = 1;
    head->info.biBitCount = 24;
    head->info.biXPelsPerMeter = head->info.biYPelsPerMeter = 2835;
    for (LONG row = 0; row < h; ++row) {
        const LONG y = h - 1 - row; // rows are stored bottom-up
        for (LONG x = 0; x < w; ++x) {
            const unsigned c = quarters[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            BYTE* px = bytes.data() + sizeof(BmpHead) + row * stride + x * 3;
            px[0] = c & 0xFF;
            px[1] = (c >> 8) & 0xFF;
            px[2] = (c >> 16) & 0xFF;
        }
    }
    write_file(path, bytes);
}

// The grey levels of a BMP of 8 bits with a grey palette or 24 grey bits,
// top row first; anything not grey fails.
inline ::testing::AssertionResult read_grey_bmp(const std::string& path, std::vector<BYTE>* grey, LONG* w, LONG* h)
{
    const std::vector<BYTE> bytes = read_file(path);
    if (bytes.size() < sizeof(BmpHead))
        return ::testing::AssertionFailure() << path << ": " << bytes.size() << " bytes";
    BmpHead head;
    std::memcpy(&head, bytes.data(), sizeof head);
    if (head.file.bfType != 0x4D42)
        return ::testing::AssertionFailure() << "not a BMP";
    *w = head.info.biWidth;
    *h = head.info.biHeight < 0 ? -head.info.biHeight : head.info.biHeight;
    const int bpp = head.info.biBitCount;
    if (bpp != 8 && bpp != 24)
        return ::testing::AssertionFailure() << bpp << " bits a pixel";
    const DWORD stride = ((*w * bpp + 31) / 32) * 4;
    const BYTE* palette = bytes.data() + sizeof(BITMAPFILEHEADER) + head.info.biSize;
    if (head.file.bfOffBits + static_cast<unsigned long long>(stride) * *h > bytes.size())
        return ::testing::AssertionFailure() << "short pixel data";
    grey->assign(static_cast<size_t>(*w) * *h, 0);
    for (LONG y = 0; y < *h; ++y) {
        const LONG row = head.info.biHeight < 0 ? y : *h - 1 - y;
        const BYTE* line = bytes.data() + head.file.bfOffBits + row * stride;
        for (LONG x = 0; x < *w; ++x) {
            const BYTE* p = bpp == 8 ? palette + line[x] * 4 : line + x * 3;
            if (p[0] != p[1] || p[1] != p[2])
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is not grey";
            (*grey)[y * *w + x] = p[0];
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace vlstest

#endif
