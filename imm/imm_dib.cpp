/* Packed DIBs of images: the whole image for the client (IMM_MSG_GET_DIB,
 * kept in the image unless the caller takes it over), and the row writer
 * that band and display DIBs are made with. */
#include "imm_private.h"

#include <cstring>
#include <memory>
#include <new>

#include "imm_palette.h"

namespace {

constexpr DWORD kHeaderBytes = sizeof(BITMAPINFOHEADER);
static_assert(kHeaderBytes == 40, "the information header is 40 bytes");
// The largest size that still fits a signed 32-bit number.
constexpr uint64_t kMaxDibBytes = 0x7FFFFFFFu;

// bits per pixel of a DIB of the form for the pixel type; 0 = none
DWORD dib_bits(BYTE form, DWORD type)
{
    // The form is only an upper wish, since the pixel type can lower the depth: a grey image asked
    // for at 24 bits gets 8, and a bilevel one gets 1 for each valid form.
    if (form < IMM_DIB_1BIT || form > IMM_DIB_24BIT)
        return 0;
    switch (type) {
    case IMM_PIXEL_BILEVEL: return 1;
    case IMM_PIXEL_GREY:
    case IMM_PIXEL_TEXT: return form == IMM_DIB_1BIT ? 1 : 8;
    case IMM_PIXEL_RGB: return form == IMM_DIB_1BIT ? 1 : form == IMM_DIB_24BIT ? 24 : 8;
    default: return 0; /* palette images keep no palette to show */
    }
}

// Can a DIB of this depth be made from lines of the pixel type?
bool depth_fits(DWORD bits, DWORD type)
{
    // Tries each form in turn, so the accepted depths follow dib_bits without a second table: RGB
    // fits 1, 8 and 24 bits, grey only 1 and 8.
    for (BYTE form = IMM_DIB_1BIT; form <= IMM_DIB_24BIT; ++form)
        if (dib_bits(form, type) == bits)
            return true;
    return false;
}

// A 24-bit DIB has no colour table, so its pixels follow the header directly.
DWORD table_entries(DWORD bits) { return bits == 1 ? 2 : bits == 8 ? 256 : 0; }

// DIB rows are padded to a multiple of four bytes: 10 pixels at 24 bits are 240 bits, which become
// 32 bytes. The 64-bit product keeps large widths from wrapping.
uint64_t row_bytes(DWORD width, DWORD bits) { return (uint64_t(width) * bits + 31) / 32 * 4; }

// RGBQUAD stores blue first, hence the swapped order of the arguments.
void put_entry(RGBQUAD* t, int i, BYTE r, BYTE g, BYTE b) { t[i] = RGBQUAD{b, g, r, 0}; }

// The table must agree with what RowMaker writes for the same bits, type and scale. Entries not
// set here keep the zeros of the fresh allocation, as 128 to 255 do for halved grey.
void fill_table(RGBQUAD* t, DWORD bits, DWORD type, IMM_DIB_SCALE scale)
{
    if (bits == 1) {
        put_entry(t, 0, 0, 0, 0);
        put_entry(t, 1, 255, 255, 255);
        return;
    }
    if (bits != 8)
        return;
    if (type == IMM_PIXEL_RGB) {
        const IMM_PALETTE& p = scale == IMM_DIB_FULL ? kImmPalette332 : kImmPalette128;
        for (int i = 0; i < 256; ++i)
            put_entry(t, i, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        return;
    }
    if (scale == IMM_DIB_FULL) {
        for (int i = 0; i < 256; ++i)
            put_entry(t, i, BYTE(i), BYTE(i), BYTE(i));
        return;
    }
    // 128 levels: grey values are halved, so 254 and 255 both show white
    for (int i = 0; i < 127; ++i)
        put_entry(t, i, BYTE(2 * i), BYTE(2 * i), BYTE(2 * i));
    // Set apart from the loop because doubling would give 254, and white has to come out as full
    // 255.
    put_entry(t, 127, 255, 255, 255);
}

// Holds a global block locked for one scope. A failed lock leaves get() null and is not unlocked;
// copying is barred because two owners would unlock the same block twice.
struct GlobalLock_ {
    explicit GlobalLock_(HGLOBAL h) : h_(h), p_(static_cast<BYTE*>(GlobalLock(h))) {}
    ~GlobalLock_()
    {
        if (p_)
            GlobalUnlock(h_);
    }
    GlobalLock_(const GlobalLock_&) = delete;
    GlobalLock_& operator=(const GlobalLock_&) = delete;
    BYTE* get() const { return p_; }

private:
    HGLOBAL h_;
    BYTE* p_;
};

struct BinarizerFree {
    void operator()(void* h) const { HILCNV_FreeBinarizer(h); }
};
struct PaletteMapFree {
    void operator()(BYTE* h) const { HILCNV_FreePaletteMap(h); }
};

// Turns one source line into one DIB row of the chosen depth.
class RowMaker {
public:
    // Only a reference to the source is kept, so the source must outlive the maker.
    RowMaker(const IMM_DIB_SOURCE& src, DWORD bits, IMM_DIB_SCALE scale) : src_(src), bits_(bits), scale_(scale) {}

    // Must return true before make is called: it creates the binarizer or palette map that make
    // uses unchecked. Conversions that need neither succeed at once.
    bool ready()
    {
        const DWORD w = src_.width;
        const DWORD type = src_.pixelType;
        if (bits_ == 1 && type != IMM_PIXEL_BILEVEL) {
            bin_.reset(HILCNV_CreateBinarizer(HIL_BIN_THRESHOLD, 1, LONG(type), LONG(w)));
            // Three bytes per pixel cover the widest case, binarized RGB; grey uses only the first
            // third.
            temp_.reset(new (std::nothrow) BYTE[size_t(w) * 3]);
            return bin_ && temp_;
        }
        if (bits_ == 8 && type == IMM_PIXEL_RGB) {
            const bool full = scale_ == IMM_DIB_FULL;
            map_.reset(HILCNV_CreatePaletteMap(1, LONG(w), (full ? kImmPalette332 : kImmPalette128).data(),
                                               full ? 256 : kImmPalette128Colours, 0));
            return map_ != nullptr;
        }
        return true;
    }

    // Writes only the pixel bytes of a row. The padding up to the four-byte boundary stays as the
    // allocation left it, zero.
    void make(BYTE* row, const BYTE* line) const
    {
        const DWORD w = src_.width;
        switch (bits_) {
        case 1:
            if (src_.pixelType == IMM_PIXEL_BILEVEL) {
                // A line that starts inside a byte has to be shifted so that its first pixel lands
                // in the top bit of the row; one that starts on a byte boundary can be copied
                // whole.
                if (src_.bitOffset % 8)
                    HILCNV_CopyBits(row, line, LONG(w), LONG(src_.bitOffset % 8));
                else
                    std::memcpy(row, line, (w + 7) / 8);
                return;
            }
            pack_bits(row, line);
            return;
        case 8:
            if (src_.pixelType == IMM_PIXEL_RGB) {
                HILCNV_PaletteMapLine(map_.get(), line);
                // The map handle is also the output buffer: after the call its first w bytes are
                // the palette indexes of the line.
                std::memcpy(row, map_.get(), w);
            } else if (scale_ == IMM_DIB_FULL) {
                std::memcpy(row, line, w);
            } else {
                for (DWORD x = 0; x < w; ++x)
                    row[x] = BYTE(line[x] >> 1);
            }
            return;
        default:
            // Image lines hold red, green, blue, while 24-bit DIB rows want blue, green, red.
            for (DWORD x = 0; x < w; ++x) {
                row[3 * x] = line[3 * x + 2];
                row[3 * x + 1] = line[3 * x + 1];
                row[3 * x + 2] = line[3 * x];
            }
        }
    }

private:
    // black and white through the binarizer, a set bit for each pixel whose
    // first byte came out non-zero
    void pack_bits(BYTE* row, const BYTE* line) const
    {
        const DWORD w = src_.width;
        const DWORD step = src_.pixelType == IMM_PIXEL_RGB ? 3 : 1;
        HILCNV_BinarizeLine(bin_.get(), temp_.get(), line, LONG(w));
        std::memset(row, 0, (w + 7) / 8);
        for (DWORD x = 0; x < w; ++x)
            if (temp_[x * step])
                row[x >> 3] |= BYTE(0x80 >> (x & 7));
    }

    const IMM_DIB_SOURCE& src_;
    DWORD bits_;
    IMM_DIB_SCALE scale_;
    std::unique_ptr<void, BinarizerFree> bin_;
    std::unique_ptr<BYTE[]> temp_;
    std::unique_ptr<BYTE, PaletteMapFree> map_;
};

const BYTE* image_line(void* context, DWORD y)
{
    const IMM_IMAGE* image = static_cast<const IMM_IMAGE*>(context);
    // A line outside the image yields null, which imm_dib_put_lines turns into a failure.
    return y < imm_image_lines(image) ? imm_image_line(image, y) : nullptr;
}

} // namespace

// Makes an empty DIB with header and colour table; imm_dib_put_lines fills in the pixels. The row
// count is given apart from the source height, so a DIB can cover just part of an image. The
// caller owns the returned handle; null stands for bad arguments, excessive size and failed
// allocation alike.
HGLOBAL imm_dib_create(const IMM_DIB_SOURCE* src, BYTE form, DWORD rows, IMM_DIB_SCALE scale)
{
    if (!src)
        return nullptr;
    const DWORD bits = dib_bits(form & IMM_DIB_FORM_MASK, src->pixelType);
    // The limits on width and rows keep the header's signed fields positive, and a positive height
    // is what makes the DIB bottom-up. They also keep the size below within 64 bits.
    if (!bits || !src->width || !src->height || !rows || src->width > 0x7FFFFFFFu || rows > 0x7FFFFFFFu)
        return nullptr;
    const DWORD entries = table_entries(bits);
    // For a grey image of 100 by 100 this is 40 + 1024 + 10000 = 11064 bytes.
    const uint64_t bytes = kHeaderBytes + 4ull * entries + row_bytes(src->width, bits) * rows;
    if (bytes > kMaxDibBytes)
        return nullptr;
    // Zeroed memory matters: the header fields not set below must be 0, among them the
    // compression, where 0 means uncompressed.
    HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(bytes));
    if (!dib)
        return nullptr;
    {
        // The inner scope unlocks the block before the handle is returned.
        GlobalLock_ lock(dib);
        if (!lock.get()) {
            GlobalFree(dib);
            return nullptr;
        }
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(lock.get());
        h->biSize = kHeaderBytes;
        h->biWidth = LONG(src->width);
        h->biHeight = LONG(rows);
        h->biPlanes = 1;
        h->biBitCount = WORD(bits);
        fill_table(reinterpret_cast<RGBQUAD*>(lock.get() + kHeaderBytes), bits, src->pixelType, scale);
    }
    return dib;
}

// Writes source lines a up to but not including b, with line base on the top row. The scale must
// be the one given to imm_dib_create, because it is not stored in the DIB and a mismatch would
// pair indexes with the wrong table. On false, some rows may already be written.
bool imm_dib_put_lines(HGLOBAL dib, const IMM_DIB_SOURCE* src, IMM_DIB_SCALE scale, DWORD a, DWORD b, DWORD base)
{
    if (!dib || !src || !src->line || a > b || a < base)
        return false;
    GlobalLock_ lock(dib);
    if (!lock.get())
        return false;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(lock.get());
    const DWORD bits = h->biBitCount;
    const DWORD rows = DWORD(h->biHeight);
    // The header is checked against the source because the row addresses below rest on it; a wrong
    // width or too many lines would write outside the block.
    if (DWORD(h->biWidth) != src->width || b - base > rows || !depth_fits(bits, src->pixelType))
        return false;
    const uint64_t stride = row_bytes(src->width, bits);
    BYTE* pixels = lock.get() + kHeaderBytes + 4 * table_entries(bits);
    RowMaker maker(*src, bits, scale);
    if (!maker.ready())
        return false;
    for (DWORD y = a; y < b; ++y) {
        const BYTE* line = src->line(src->context, y);
        if (!line)
            return false;
        maker.make(pixels + (rows - 1 - (y - base)) * stride, line);
    }
    return true;
}

// The result points at the image instead of copying lines, so it is valid only while the image
// exists and is unchanged.
IMM_DIB_SOURCE imm_dib_source_of(const IMM_IMAGE* image)
{
    IMM_DIB_SOURCE src{};
    imm_image_size(image, &src.width, &src.height);
    src.pixelType = image->pixelType;
    if (!image->bandFlag && image->lock) {
        LONG rect[4] = {};
        // Only the position within a byte is kept: a left edge of 13 gives 5. Without a lock, or
        // if the query fails, the offset stays 0.
        if (HILIMG_Attribute(image->lock, HIL_ATTR_RECT, 0, 0, rect) == HIL_OK && rect[0] > 0)
            src.bitOffset = DWORD(rect[0]) % 8;
    }
    src.line = image_line;
    src.context = const_cast<IMM_IMAGE*>(image);
    return src;
}

// Without the no-cache flag the DIB stays with the image, which keeps the handle it hands out;
// with it, the image records nothing and the caller takes the DIB over.
OSU_ERROR_WORD imm_msg_get_dib(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_DIB_BLOCK*>(block);
    IMM_IMAGE* image = b->head.image;
    if (!image)
        return imm_error(IMM_FID_DIB, IMM_ERR_BAD_ARGUMENT);
    const bool keep = !(b->form & IMM_DIB_NOCACHE);
    const BYTE form = b->form & IMM_DIB_FORM_MASK;
    if (keep) {
        // A kept DIB is reused only for the same form; one of another form is dropped first, as
        // the image has room for a single DIB.
        if (image->dib && image->dibForm == form) {
            b->dib = image->dib;
            return 0;
        }
        imm_image_drop_dib(image);
    }
    b->dib = nullptr;
    const IMM_DIB_SOURCE src = imm_dib_source_of(image);
    HGLOBAL dib = imm_dib_create(&src, form, src.height, IMM_DIB_HALF);
    if (!dib)
        return imm_error(IMM_FID_DIB, IMM_ERR_NO_MEMORY);
    if (!imm_dib_put_lines(dib, &src, IMM_DIB_HALF, 0, src.height, 0)) {
        GlobalFree(dib);
        return imm_error(IMM_FID_DIB, IMM_ERR_NO_MEMORY);
    }
    if (keep) {
        image->dib = dib;
        image->dibForm = form;
    }
    b->dib = dib;
    return 0;
}
