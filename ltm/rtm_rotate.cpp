/* Rotation buffers: the lines of a page in scanned order in, the lines of
 * the page turned, mirrored or transposed out; in memory, or through a
 * temporary file band by band for pages of any size. */
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ltm.h"
#include "osu.h"

// Takes a page line by line in scan order and keeps it turned, mirrored or transposed for reading
// back. RTM_CreateRotInst fixes the geometry and buffers, RTM_PutBuffer places the lines, and
// RTM_GetBuffer or RTM_GetBufferAddr returns output lines. In memory, `out` is the whole result;
// with a file it is a window on some output lines. Transposing through a file also gathers input
// lines in `band`, so a flush call must follow the last line before reading. RTM_DestroyRotInst
// frees the buffers and deletes the file.
struct RTM_ROT_INST {
    DWORD width, lines, pixelType, code;
    // A unit is a byte of eight pixels for bilevel pages and a pixel otherwise.
    DWORD inUnits, bytesPerUnit, bitMode, inLineSize;
    BYTE transpose, reverseLines, reversePixels;
    DWORD outUnits, outLines, outLineSize;
    BYTE fileBacked;
    BYTE* band;
    // bandDone counts input lines already transposed into the file, bandPending those waiting in
    // the band; the next waiting line is therefore input line bandDone.
    DWORD bandLines, bandBytes, bandDone, bandPending;
    DWORD linesPut;
    HANDLE file;
    char fileName[MAX_PATH];
    BYTE* out;
    DWORD outBytes, outBufLines;
    BYTE* readBack;
    DWORD readBackBytes;
};

namespace {

// The size aimed at for the band and for the output window when transposing through a file; one
// line may still be larger.
constexpr DWORD kChunkBytes = 2097152;

struct Flags {
    DWORD code;
    BYTE transpose, reverseLines, reversePixels;
};
constexpr Flags kCodes[] = {
    {RTM_ROT_0, 0, 0, 0},          {RTM_ROT_90, 1, 0, 1},         {RTM_ROT_180, 0, 1, 1},
    {RTM_ROT_270, 1, 1, 0},        {RTM_ROT_MIRROR, 0, 0, 1},     {RTM_ROT_MIRROR_90, 1, 1, 1},
    {RTM_ROT_MIRROR_180, 0, 1, 0}, {RTM_ROT_MIRROR_270, 1, 0, 0},
};

BYTE g_reverse[256];
bool g_reverseReady = false;

// Bit b moves to bit 7 - b, so 0x06 becomes 0x60. place_straight needs this to mirror bilevel
// lines a byte at a time.
void build_reverse_table()
{
    for (int i = 0; i < 256; ++i) {
        BYTE r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= static_cast<BYTE>(0x80 >> b);
        g_reverse[i] = r;
    }
    g_reverseReady = true;
}

/* OSU blocks are zero-filled; the error word comes back as it is */
DWORD alloc(DWORD bytes, BYTE** out)
{
    void* p = nullptr;
    const DWORD rc = OSU_AllocateMem(1, bytes, &p);
    *out = static_cast<BYTE*>(p);
    return rc;
}

// Clears the caller's pointer as well, so a second release does nothing.
void release(BYTE*& p)
{
    if (p)
        OSU_FreeMem(p);
    p = nullptr;
}

// Pixel 0 is the highest bit of byte 0; pixel 10 is mask 0x20 of byte 1.
bool get_bit(const BYTE* line, DWORD x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }
void set_bit(BYTE* line, DWORD x) { line[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7)); }

bool file_at(HANDLE f, unsigned long long offset)
{
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(f, li, nullptr, FILE_BEGIN) != FALSE;
}

// A short read counts as a failure, so callers never work on a partly filled buffer.
bool file_read(HANDLE f, unsigned long long offset, void* buf, DWORD n)
{
    DWORD got = 0;
    return file_at(f, offset) && ReadFile(f, buf, n, &got, nullptr) && got == n;
}

bool file_write(HANDLE f, unsigned long long offset, const void* buf, DWORD n)
{
    DWORD put = 0;
    return file_at(f, offset) && WriteFile(f, buf, n, &put, nullptr) && put == n;
}

/* The time in seconds names the file; the next value is tried while a name
 * is taken, so two instances never share a file. */
DWORD create_temp_file(RTM_ROT_INST* r)
{
    char folder[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, folder);
    // Zero means the call failed, and a value of MAX_PATH or more that the folder did not fit. The
    // root of the system drive is used instead, cut from the system directory after its colon.
    if (n == 0 || n >= MAX_PATH) {
        char sys[MAX_PATH];
        if (!GetSystemDirectoryA(sys, MAX_PATH))
            return RTM_ERR_FILE_ACCESS;
        char* colon = std::strchr(sys, ':');
        if (!colon)
            return RTM_ERR_FILE_ACCESS;
        colon[1] = '\0';
        std::snprintf(folder, sizeof folder, "%s\\", sys);
    }
    DWORD stamp = static_cast<DWORD>(std::time(nullptr));
    for (int attempt = 0; attempt < 4096; ++attempt, ++stamp) {
        std::snprintf(r->fileName, sizeof r->fileName, "%s%lx.LX", folder, static_cast<unsigned long>(stamp));
        // CREATE_NEW fails when the name exists, which makes the check and the creation one step.
        // The share mode of 0 keeps other opens out while the handle is held.
        r->file = CreateFileA(r->fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (r->file != INVALID_HANDLE_VALUE)
            return 0;
        // Only a taken name is worth another try; other errors would most likely repeat for the
        // next name.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    // destroy deletes whatever file is named here, so a name that was not created must not stay.
    r->fileName[0] = '\0';
    return RTM_ERR_FILE_ACCESS;
}

unsigned long long out_offset(const RTM_ROT_INST* r, DWORD line)
{
    // Widened before the multiplication, so the product is formed in 64 bits.
    return static_cast<unsigned long long>(line) * r->outLineSize;
}

/* Copies input pixel x of `src` to output pixel p of `dst`. */
void copy_pixel(const RTM_ROT_INST* r, const BYTE* src, DWORD x, BYTE* dst, DWORD p)
{
    if (r->bitMode) {
        // Bits are only ever set, so the destination must start out zero. The zero-filled block
        // from alloc provides that.
        if (get_bit(src, x))
            set_bit(dst, p);
        return;
    }
    const DWORD b = r->bytesPerUnit;
    std::memcpy(dst + p * b, src + x * b, b);
}

/* Pixels of one output line of a non-transposing code from input line y. */
void place_straight(const RTM_ROT_INST* r, const BYTE* src, BYTE* row)
{
    if (!r->reversePixels) {
        std::memcpy(row, src, r->inLineSize);
        return;
    }
    if (r->bitMode) {
        // bytes in reverse order with their bits reversed, then shifted so
        // the padding bits stay at the end of the line
        const DWORD u = r->inUnits, shift = u * 8 - r->width;
        // For width 10, u is 2 and shift is 6. The reversed last byte begins with six padding
        // bits; shifting them out brings pixels 9 and 8 to the front, and the next byte fills the
        // rest. Whole bytes are assigned, so old contents of a reused window do not matter.
        for (DWORD i = 0; i < u; ++i) {
            const BYTE hi = g_reverse[src[u - 1 - i]];
            const BYTE lo = i + 1 < u ? g_reverse[src[u - 2 - i]] : 0;
            row[i] = shift ? static_cast<BYTE>((hi << shift) | (lo >> (8 - shift))) : hi;
        }
        return;
    }
    const DWORD b = r->bytesPerUnit;
    for (DWORD x = 0; x < r->inUnits; ++x)
        std::memcpy(row + (r->inUnits - 1 - x) * b, src + x * b, b);
}

// The window slides over the output in steps of outBufLines and is written when its last missing
// line arrives. In memory it spans all output lines, so row equals o.
DWORD put_straight(RTM_ROT_INST* r, const BYTE* src, DWORD y)
{
    const DWORD o = r->reverseLines ? r->lines - 1 - y : y;
    const DWORD row = o % r->outBufLines;
    place_straight(r, src, r->out + row * r->outLineSize);
    if (!r->fileBacked)
        return 0;
    DWORD first = 0, count = 0;
    if (!r->reverseLines && (row == r->outBufLines - 1 || y == r->lines - 1)) {
        first = o - row;
        count = row + 1;
    } else if (r->reverseLines && row == 0) {
        first = o;
        count = r->lines - o < r->outBufLines ? r->lines - o : r->outBufLines;
    }
    if (count && !file_write(r->file, out_offset(r, first), r->out, count * r->outLineSize))
        return RTM_ERR_FILE_WRITE;
    return 0;
}

/* Input line y, pixel x lands in output line o at pixel c. */
DWORD column_of(const RTM_ROT_INST* r, DWORD y) { return r->reversePixels ? r->lines - 1 - y : y; }
DWORD out_line_of(const RTM_ROT_INST* r, DWORD x) { return r->reverseLines ? r->width - 1 - x : x; }

void put_transposed_memory(RTM_ROT_INST* r, const BYTE* src, DWORD y)
{
    const DWORD c = column_of(r, y);
    if (r->bitMode) {
        for (DWORD x = 0; x < r->width; ++x)
            copy_pixel(r, src, x, r->out + out_line_of(r, x) * r->outLineSize, c);
        return;
    }
    const DWORD b = r->bytesPerUnit;
    // One input line becomes one output column, walked down, or up from the last line when lines
    // are reversed.
    const long stride = r->reverseLines ? -long(r->outLineSize) : long(r->outLineSize);
    BYTE* dst = r->out + out_line_of(r, 0) * r->outLineSize + c * b;
    if (b == 1) {
        for (DWORD x = 0; x < r->width; ++x, dst += stride)
            *dst = src[x];
    } else {
        for (DWORD x = 0; x < r->width; ++x, dst += stride, src += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
}

/* One waiting message of the calling thread per band line keeps its windows
 * alive; asking the queue costs more than the copy, so it is asked at most
 * every few milliseconds. */
void pump_one_message()
{
    static DWORD last = 0;
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps to zero.
    if (now - last < 5)
        return;
    last = now;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        // This runs the thread's window procedures in the middle of a band, while the instance is
        // only partly updated.
        DispatchMessageA(&msg);
    }
}

// Merges the waiting lines into the file: each window of output lines is read, gets p new columns
// and is written back, so columns of earlier bands survive. Every band passes over the whole file.
// An RGB page of 2000 by 3000 has input lines of 6000 bytes, hence bands of up to 349 lines and
// nine passes. Bilevel pages never come here, as whole bytes are moved.
DWORD transpose_band(RTM_ROT_INST* r)
{
    const DWORD y0 = r->bandDone;
    const DWORD p = r->bandPending;
    for (DWORD t = 0; t < r->outLines; t += r->outBufLines) {
        const DWORD k = r->outLines - t < r->outBufLines ? r->outLines - t : r->outBufLines;
        if (!file_read(r->file, out_offset(r, t), r->out, k * r->outLineSize))
            return RTM_ERR_FILE_READ;
        for (DWORD i = 0; i < p; ++i) {
            pump_one_message();
            const BYTE* src = r->band + i * r->inLineSize;
            const DWORD b = r->bytesPerUnit, stride = r->outLineSize;
            BYTE* dst = r->out + column_of(r, y0 + i) * b;
            // units of output lines t..t+k-1, read backwards with reverse lines
            const BYTE* from = src + (r->reverseLines ? r->width - 1 - t : t) * b;
            // With reversed lines, the window at t starts at input pixel width - 1 - t and steps
            // back one pixel per output line.
            const long step = r->reverseLines ? -long(b) : long(b);
            if (b == 1) {
                for (DWORD n = 0; n < k; ++n, from += step, dst += stride)
                    *dst = *from;
            } else {
                for (DWORD n = 0; n < k; ++n, from += step, dst += stride) {
                    dst[0] = from[0];
                    dst[1] = from[1];
                    dst[2] = from[2];
                }
            }
        }
        if (!file_write(r->file, out_offset(r, t), r->out, k * r->outLineSize))
            return RTM_ERR_FILE_WRITE;
    }
    // Advanced only after all windows are written, since y0 fixes the columns for the whole pass.
    r->bandDone += p;
    r->bandPending = 0;
    return 0;
}

/* Halves the wanted lines while the buffer cannot be had. */
DWORD alloc_lines(DWORD wanted, DWORD lineSize, BYTE** out, DWORD* got)
{
    DWORD rc = 0;
    // A wish of 349 lines is followed by 174, 87 and so on down to 1; the error of the last try is
    // returned.
    for (DWORD n = wanted; n >= 1; n /= 2) {
        rc = alloc(n * lineSize, out);
        if (rc == 0) {
            *got = n;
            return 0;
        }
        if (n < 2)
            break;
    }
    return rc;
}

// The lower limit matters for lines longer than the chunk, where the division gives 0.
DWORD clamp_lines(unsigned long long n, DWORD most) { return n < 1 ? 1 : n > most ? most : static_cast<DWORD>(n); }

// Also takes a half-built instance, whose missing buffers are null. The handle is closed before
// the delete, because the file was opened without delete sharing.
void destroy(RTM_ROT_INST* r)
{
    if (r->file != INVALID_HANDLE_VALUE)
        CloseHandle(r->file);
    if (r->fileName[0])
        DeleteFileA(r->fileName);
    release(r->band);
    release(r->out);
    release(r->readBack);
    OSU_FreeMem(r);
}

} // namespace

// On success the caller owns the instance and ends it with RTM_DestroyRotInst. Up to the creation
// of the temporary file, a failure frees everything and leaves *out null.
DWORD VLSAPI RTM_CreateRotInst(DWORD code, DWORD width, DWORD lines, DWORD pixelType, BOOL inMemory,
                               RTM_ROT_INST** out)
{
    if (!g_reverseReady)
        build_reverse_table();
    if (!out)
        return RTM_ERR_BAD_ARGUMENT;
    *out = nullptr;
    const Flags* flags = nullptr;
    for (const Flags& f : kCodes)
        if (f.code == code)
            flags = &f;
    // other pixel types would hold lines of no bytes: refused
    if (!flags || width == 0 || lines == 0 ||
        (pixelType != IMM_PIXEL_BILEVEL && pixelType != IMM_PIXEL_GREY && pixelType != IMM_PIXEL_RGB))
        return RTM_ERR_BAD_ARGUMENT;

    const DWORD bitMode = pixelType == IMM_PIXEL_BILEVEL;
    const DWORD bytesPerUnit = pixelType == IMM_PIXEL_RGB ? 3 : 1;
    const DWORD inUnits = bitMode ? (width + 7) >> 3 : width;
    const unsigned long long inLine = static_cast<unsigned long long>(inUnits) * bytesPerUnit;
    const unsigned long long total = inLine * lines;
    // Below 2 GB the page's byte counts fit a signed 32-bit long, as the strides in
    // put_transposed_memory require.
    if (total > 0x7FFFFFFFull)
        return RTM_ERR_BAD_ARGUMENT;

    BYTE* mem = nullptr;
    DWORD rc = alloc(sizeof(RTM_ROT_INST), &mem);
    if (rc)
        return rc;
    auto* r = reinterpret_cast<RTM_ROT_INST*>(mem);
    // Zero-filled memory is not an invalid handle value; without this an early destroy would try
    // to close handle 0.
    r->file = INVALID_HANDLE_VALUE;
    r->width = width;
    r->lines = lines;
    r->pixelType = pixelType;
    r->code = code;
    r->inUnits = inUnits;
    r->bytesPerUnit = bytesPerUnit;
    r->bitMode = bitMode;
    r->inLineSize = static_cast<DWORD>(inLine);
    r->transpose = flags->transpose;
    r->reverseLines = flags->reverseLines;
    r->reversePixels = flags->reversePixels;
    if (r->transpose) {
        r->outUnits = bitMode ? (lines + 7) >> 3 : lines;
        r->outLines = bitMode ? (width + 7) & ~7u : width;
    } else {
        r->outUnits = inUnits;
        r->outLines = lines;
    }
    r->outLineSize = r->outUnits * bytesPerUnit;
    const unsigned long long outTotal = static_cast<unsigned long long>(r->outLineSize) * r->outLines;
    // Bilevel transposing stays in memory even when a file is asked for, because transpose_band
    // cannot place single bits.
    r->fileBacked = !inMemory && !(r->transpose && bitMode);

    if (!r->fileBacked) {
        r->outBufLines = r->outLines;
        // Checked again because padding can make the transposed page larger than the input.
        rc = outTotal > 0x7FFFFFFFull ? DWORD(RTM_ERR_BAD_ARGUMENT) : alloc(static_cast<DWORD>(outTotal), &r->out);
    } else if (r->transpose) {
        // At least 8 lines per band, unless the page is shorter or memory is scarce: lines of
        // 600000 bytes would give 3, and each band costs a pass over the file.
        rc = alloc_lines(clamp_lines(kChunkBytes / r->inLineSize < 8 ? 8 : kChunkBytes / r->inLineSize, lines),
                         r->inLineSize, &r->band, &r->bandLines);
        if (rc == 0)
            rc = alloc_lines(clamp_lines(kChunkBytes / r->outLineSize, r->outLines), r->outLineSize, &r->out,
                             &r->outBufLines);
        r->bandBytes = r->bandLines * r->inLineSize;
    } else {
        // at least one line, also for pages of fewer than 10 lines
        r->outBufLines = clamp_lines(lines / 10, lines);
        rc = alloc(r->outBufLines * r->outLineSize, &r->out);
    }
    if (rc) {
        destroy(r);
        return rc;
    }
    r->outBytes = r->outBufLines * r->outLineSize;
    if (!r->fileBacked) {
        *out = r;
        return 0;
    }

    rc = create_temp_file(r);
    if (rc) {
        destroy(r);
        return rc;
    }
    *out = r;
    BYTE zero = 0;
    // Writing the last byte gives the file its full length, so transpose_band can read windows
    // nothing was written to yet. From here on the instance is already in *out, and after an error
    // the caller still has to destroy it.
    if (!file_at(r->file, total - 1))
        return RTM_ERR_FILE_ACCESS;
    if (!file_write(r->file, total - 1, &zero, 1))
        return RTM_ERR_FILE_WRITE;
    return 0;
}

DWORD VLSAPI RTM_PutBuffer(RTM_ROT_INST* r, DWORD count, const void* lines, BYTE flush)
{
    if (!r)
        return RTM_ERR_BAD_ARGUMENT;
    if (r->fileBacked && r->file == INVALID_HANDLE_VALUE) {
        r->file = CreateFileA(r->fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (r->file == INVALID_HANDLE_VALUE)
            return RTM_ERR_FILE_ACCESS;
    }
    // A flush ignores the lines passed with it and only transposes an incomplete band. With 3000
    // lines in bands of 349, eight bands cover 2792 and the last 208 wait for this call.
    if (flush)
        return r->bandPending ? transpose_band(r) : 0;
    const BYTE* src = static_cast<const BYTE*>(lines);
    for (DWORD i = 0; i < count; ++i, src += r->inLineSize) {
        // Lines placed earlier in the same call stay placed.
        if (r->linesPut >= r->lines)
            return RTM_ERR_TOO_MANY_LINES;
        const DWORD y = r->linesPut;
        DWORD rc = 0;
        if (!r->transpose) {
            rc = put_straight(r, src, y);
        } else if (!r->fileBacked) {
            put_transposed_memory(r, src, y);
        } else {
            std::memcpy(r->band + r->bandPending * r->inLineSize, src, r->inLineSize);
            if (++r->bandPending == r->bandLines)
                rc = transpose_band(r);
        }
        if (rc)
            return rc;
        ++r->linesPut;
    }
    return 0;
}

DWORD VLSAPI RTM_GetBuffer(RTM_ROT_INST* r, DWORD firstLine, DWORD count, void* dst)
{
    // Comparing with the lines left avoids the wrap that firstLine + count could have.
    if (!r || !dst || firstLine > r->outLines || count > r->outLines - firstLine)
        return RTM_ERR_BAD_ARGUMENT;
    const DWORD bytes = count * r->outLineSize;
    if (!r->fileBacked) {
        std::memcpy(dst, r->out + firstLine * r->outLineSize, bytes);
        return 0;
    }
    return file_read(r->file, out_offset(r, firstLine), dst, bytes) ? 0 : RTM_ERR_FILE_READ;
}

// In memory the pointer leads into the page itself. With a file it leads to a copy owned by the
// instance, which the next call may overwrite or free.
void* VLSAPI RTM_GetBufferAddr(RTM_ROT_INST* r, DWORD firstLine, DWORD count)
{
    if (!r || firstLine > r->outLines || count > r->outLines - firstLine)
        return nullptr;
    if (!r->fileBacked)
        return r->out + firstLine * r->outLineSize;
    const DWORD bytes = count * r->outLineSize;
    if (r->readBackBytes < bytes) {
        release(r->readBack);
        // Cleared first, so a failed allocation does not leave a size without a buffer.
        r->readBackBytes = 0;
        if (alloc(bytes ? bytes : 1, &r->readBack))
            return nullptr;
        r->readBackBytes = bytes;
    }
    return RTM_GetBuffer(r, firstLine, count, r->readBack) == 0 ? r->readBack : nullptr;
}

DWORD VLSAPI RTM_DestroyRotInst(RTM_ROT_INST* r)
{
    if (r)
        destroy(r);
    return 0;
}
