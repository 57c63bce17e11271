// Inside the TWAIN manager: the transfer record and the functions the
// triplet handlers share.
#ifndef TWN_PRIVATE_H
#define TWN_PRIVATE_H

#include <cstddef>
#include <cstdint>

#include "opr.h"
#include "twn.h"

namespace twn {

constexpr char kDefaultFileName[] = "TWAIN.TMP";

// One per process; the interface's session record travels beside it.
struct XferRecord {
    WORD state;       // TWAIN state times 100 of the current request
    WORD condition;   // TWCC_* of the last failure
    WORD pending;
    WORD document, page, frameNumber;
    char fileName[256];
    WORD fileFormat;
    // memory-transfer progress
    DWORD memFlags, memLength;
    void* memData;
    DWORD lastRows;
    DWORD rowsSoFar;
    DWORD value8;
    OPM_HSESSION primary;
    OPM_HDEVICE device;
    OPM_HSESSION secondary;
    DWORD frame[4];   // left, top, right, bottom
    // fixed when a memory transfer starts, for every strip of its page
    DWORD xferColumns, xferRowBytes;
};

XferRecord& record();

// a failure: the condition goes to the record
inline WORD fail(XferRecord& r, WORD condition)
{
    r.condition = condition;
    return TWRC_FAILURE;
}

inline bool in_states(WORD state, WORD low, WORD high) { return state >= low && state <= high; }

void report_error(const TWN_STATE* s, OSU_ERROR_WORD error);

// ---- capability store ----
DWORD get_cap_value(WORD id, const TWN_STATE* s);
WORD set_cap_value(WORD id, DWORD value, TWN_STATE* s);
void init_cap_defaults(WORD id, TWN_STATE* s);
void get_frame(DWORD out[4], BYTE which, const TWN_STATE* s);
// 0: outside the widest window; 1: taken; 2: taken narrowed to the scan width
BYTE set_frame(DWORD left, DWORD top, DWORD right, DWORD bottom, TWN_STATE* s);
// The widest window at the current resolution, and the widest frame a
// scan fills: that width rounded down to 8 pixels.
bool frame_limits(const TWN_STATE* s, DWORD* width, DWORD* height, DWORD* scanWidth);
// A frame wider than a scan fills keeps its left edge and is narrowed to
// it (it would otherwise come with blank columns); true when narrowed.
bool narrow_to_scan_width(DWORD frame[4], const TWN_STATE* s);
WORD get_max_window(const TWN_STATE* s, BYTE paperLimit, WORD* width, WORD* height);
BYTE get_paper_status(const TWN_STATE* s);
bool query_caps(DWORD* flags, WORD* opticalX, WORD* opticalY);

// ---- conversions ----
TW_FIX32 float_to_fix32(float f);
float fix32_to_float(TW_FIX32 v);
TW_FIX32 ratio_to_fix32(WORD a, WORD b);
TW_FIX32 ratio_to_fix32_cm(WORD a, WORD b);
DWORD fix32_to_pixels(TW_FIX32 v, WORD dpi);
WORD fix32_cm_to_pixels(TW_FIX32 v, WORD dpi);
inline DWORD fix32_bits(TW_FIX32 v) { return static_cast<WORD>(v.Whole) | static_cast<DWORD>(v.Frac) << 16; }
inline TW_FIX32 bits_fix32(DWORD d) { return TW_FIX32{static_cast<TW_INT16>(d & 0xFFFF), static_cast<TW_UINT16>(d >> 16)}; }
inline TW_FIX32 whole(int v) { return TW_FIX32{static_cast<TW_INT16>(v), 0}; }
// a resolution in the current unit: dpi, dots per centimetre, or 1.0
TW_FIX32 resolution_in_units(WORD dpi, BYTE units);

// ---- containers ----
// A locked container with its size; the size bounds every read and write.
// A block whose size the system cannot tell (not made by GlobalAlloc) is
// taken only up to the data source's 1024 bytes, and each range of it is
// proved readable (or writable) before it is touched.
class Container {
public:
    explicit Container(HANDLE h);
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    bool ok() const { return p_ != nullptr; }
    BYTE* data() const { return p_; }
    size_t size() const { return size_; }
    bool fits(size_t offset, size_t bytes, bool write = false) const;

private:
    HANDLE h_;
    BYTE* p_ = nullptr;
    size_t size_ = 0;
    bool sized_ = false; // the size is the system's own
};

size_t item_size(WORD itemType); // 0 for a type that is no whole number
bool read_item_type(const TW_CAPABILITY* cap, WORD* type);
bool read_one_value(const TW_CAPABILITY* cap, DWORD* out);
bool read_enum_item(const TW_CAPABILITY* cap, DWORD* out, DWORD index);

// ---- handlers ----
WORD capability(TW_CAPABILITY* cap, TWN_STATE* s, WORD msg, XferRecord& r);
WORD image_info(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
WORD image_layout(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
WORD mem_xfer_triplet(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
WORD file_xfer_triplet(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
DWORD bytes_per_row(DWORD width, BYTE pixelType, BYTE bitDepth);
// a row of a memory transfer of the frame in force, rounded up to 4 bytes
DWORD strip_row_bytes(const TWN_STATE* s);
// ends a memory transfer that is still held (aborted, reset, a new open):
// its page, device and secondary session go
void release_transfer(XferRecord& r, TWN_STATE* s);

WORD identity(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
WORD status(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
WORD xfer_group(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
WORD setup_mem_xfer(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
WORD setup_file_xfer(WORD msg, void* data, XferRecord& r, TWN_STATE* s);
WORD pending_xfers(WORD msg, void* data, XferRecord& r, TWN_STATE* s);

} // namespace twn

#endif
