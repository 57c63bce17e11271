// Image files for the file-source tests: a known picture in each pixel
// format, written through the filter library or by hand, and the lines a
// window of it must give.
#ifndef FILE_FIXTURES_H
#define FILE_FIXTURES_H

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "ssd_protocol.h"

namespace filetest {

// What a picture is made of, as the driver delivers it.
enum class Pixels { bw, grey, palette_grey, palette_colour, rgb };

// A picture of a known pattern.
struct Picture {
    Pixels pixels = Pixels::grey;
    LONG width = 37;
    LONG height = 13;
    std::array<BYTE, 768> palette{}; // palette pictures only

    // the stored sample at (x, y): a bit, a grey level, a palette index, or
    // for rgb the red value (green and blue follow from it)
    BYTE sample(LONG x, LONG y) const;
    BYTE rgb(LONG x, LONG y, int channel) const;
    // one packed file line: bits, bytes or RGB triples
    std::vector<BYTE> line(LONG y) const;

    // the driver's data kind and bits for windows on it
    BYTE kind() const;
    BYTE bits() const;
    // the delivered lines of a window
    std::vector<BYTE> expected(DWORD x, DWORD y, DWORD w, DWORD h) const;
    DWORD bytes_per_line(DWORD w) const;
};

Picture picture(Pixels p, LONG width = 37, LONG height = 13);

// Written through HIFFL32 (module HIFFL_MODULE_BMP, _PCX, _TIF); dpi 0 stores none.
void write_library_file(const std::string& path, const char* module, const Picture& pic, DWORD dpi);
// GIF with its rows in four interlaced passes (palette pictures only).
void write_interlaced_gif(const std::string& path, const Picture& pic);
// Targa stored bottom row first (grey or rgb pictures).
void write_bottom_up_tga(const std::string& path, const Picture& pic);

// Compares delivered lines with the expected ones; black-and-white lines
// only up to the window's width.
::testing::AssertionResult same_lines(const Picture& pic, DWORD w, const std::vector<BYTE>& expected,
                                      const std::vector<BYTE>& got);

inline DWORD encode(DWORD fid, DWORD code, DWORD detail = 0) { return code << 16 | ((fid * 16 | detail) & 0xFFFF); }

inline SSD_WINDOW window_on(const Picture& pic, DWORD x, DWORD y, DWORD w, DWORD h, WORD dpi)
{
    SSD_WINDOW win{};
    win.head.code = SSD_SET_WINDOW;
    win.x = x;
    win.y = y;
    win.width = w;
    win.height = h;
    win.xResolution = win.yResolution = dpi;
    win.kind = pic.kind();
    win.bitsPerPixel = pic.bits();
    return win;
}

template <class T>
T block(DWORD code)
{
    T b{};
    reinterpret_cast<SSD_BLOCK*>(&b)->code = code;
    return b;
}

} // namespace filetest

#endif
