/* Inside the user-interface utilities. */
#ifndef UTL_PRIVATE_H
#define UTL_PRIVATE_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "utl.h"

/* ---- error text table ---- */

/* the text number for the code part of an error word, or none */
std::optional<DWORD> UIT_TableText(DWORD code);

/* ---- packed DIBs ---- */

/* Where the parts of a packed DIB lie.  Two header kinds occur: the 12-byte
 * core header (3-byte colour entries) and the information header (4-byte
 * entries). */
struct UIT_DibLayout {
    DWORD headerSize;
    bool core;
    DWORD colors;      /* colour-table entries */
    DWORD tableBytes;  /* colour-table size */
    DWORD bitsOffset;  /* from the start of the block */
    DWORD bitsBytes;   /* pixel bits of an uncompressed image */
};

/* The layout of the DIB at `dib`; when `size` is known the header, colour
 * table and, when asked for, the bits must lie within it.  No layout for a header of another kind
 * or one that does not fit. */
std::optional<UIT_DibLayout> UIT_DibLayoutOf(const void* dib, std::size_t size = SIZE_MAX, bool withBits = true);

/* device bitmap realised in `palette` (or the screen's palette) from a
 * packed DIB given by handle or pointer; 0 on failure */
HBITMAP UIT_DibToBitmap(HGLOBAL handle, const void* dib, HPALETTE palette, std::size_t size = SIZE_MAX);

/* colour-table entry i as red, green, blue */
struct UIT_Rgb {
    BYTE red, green, blue;
};
UIT_Rgb UIT_DibColor(const void* dib, const UIT_DibLayout& layout, DWORD i);

#endif
