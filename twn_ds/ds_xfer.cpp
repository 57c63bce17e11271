/* The image description and the transfers: memory strips through a buffer
 * of the source's own, the file transfer, and the native DIB assembled
 * from memory strips. */
#include "ds_private.h"

namespace ds {

namespace {

constexpr DWORD TWMF_APPOWNS = 0x1, TWMF_POINTER = 0x8;

bool accepted(const TW_IMAGEINFO& i)
{
    switch (i.PixelType) {
    case TWPT_BW:
        return i.BitsPerPixel == 1;
    case TWPT_GRAY:
        return i.BitsPerPixel == 8 || i.BitsPerPixel == 4;
    case TWPT_RGB:
        return i.BitsPerPixel == 24;
    case TWPT_PALETTE:
        return i.BitsPerPixel == 8;
    default:
        return false;
    }
}

DWORD dpi_of(const TW_FIX32& f) { return f.Whole > 0 ? DWORD(f.Whole) : 0; }

/* the global block of a native transfer */
class Dib {
public:
    explicit Dib(DWORD bytes) : h_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)), p_(h_ ? GlobalLock(h_) : nullptr) {}
    ~Dib()
    {
        if (p_)
            GlobalUnlock(h_);
        if (h_)
            GlobalFree(h_);
    }
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
    BYTE* bytes() const { return static_cast<BYTE*>(p_); }
    HGLOBAL give()
    {
        GlobalUnlock(h_);
        p_ = nullptr;
        HGLOBAL h = h_;
        h_ = nullptr;
        return h;
    }

private:
    HGLOBAL h_;
    void* p_;
};

void fill_colours(RGBQUAD* table, const TW_IMAGEINFO& info, const BYTE* palette)
{
    switch (info.PixelType) {
    case TWPT_BW:
        table[1] = RGBQUAD{255, 255, 255, 0};
        break;
    case TWPT_GRAY:
        for (int i = 0, n = 1 << info.BitsPerPixel, step = 255 / (n - 1); i < n; ++i) {
            const BYTE v = static_cast<BYTE>(i * step);
            table[i] = RGBQUAD{v, v, v, 0};
        }
        break;
    case TWPT_PALETTE:
        /* TW_PALETTE8: 16-bit count and type, then 256 index-and-channels elements */
        for (int e = 0; e < 256; ++e) {
            const BYTE* el = palette + 4 + e * 4;
            table[el[0]] = RGBQUAD{el[3], el[2], el[1], 0};
        }
        break;
    default:
        break;
    }
}

} // namespace

DWORD dib_row_bytes(DWORD bitsPerPixel, DWORD width) { return (bitsPerPixel * width + 31) / 32 * 4; }

void release_strip_buffer()
{
    Source& s = src();
    track_free(s.stripBuffer);
    s.stripBuffer = nullptr;
    s.stripBufferSize = 0;
}

void copy_row(BYTE* dst, const BYTE* from, DWORD count, WORD pixelType)
{
    if (pixelType != TWPT_RGB) {
        std::memcpy(dst, from, count);
        return;
    }
    for (DWORD i = 0; i + 3 <= count; i += 3) {
        dst[i] = from[i + 2];
        dst[i + 1] = from[i + 1];
        dst[i + 2] = from[i];
    }
}

WORD image_info(WORD msg, TW_IMAGEINFO* info)
{
    Source& s = src();
    const WORD rc = forward(DG_IMAGE, DAT_IMAGEINFO, msg, info, sizeof(TW_IMAGEINFO));
    if (rc != TWRC_SUCCESS)
        return rc;
    if (!accepted(*info))
        return fail(TWCC_OPERATIONERROR);
    if (msg == MSG_GET) {
        const DWORD samples = info->SamplesPerPixel > 0 ? DWORD(info->SamplesPerPixel) : 1;
        s.bitsPerSample = DWORD(info->BitsPerPixel) / samples;
        s.xDpi = dpi_of(info->XResolution);
        s.yDpi = dpi_of(info->YResolution);
        s.info = *info;
        s.infoSinceReady = true;
    }
    return rc;
}

WORD memory_transfer(TW_IMAGEMEMXFER* x)
{
    Source& s = src();
    /* the TWAIN manager takes the frame of a transfer from the description */
    if (!s.infoSinceReady) {
        TW_IMAGEINFO own{};
        if (image_info(MSG_GET, &own) != TWRC_SUCCESS)
            return TWRC_FAILURE;
    }
    const DWORD rowBytes = dib_row_bytes(DWORD(s.info.BitsPerPixel), DWORD(s.info.ImageWidth));
    if (x->Memory.Length < rowBytes || !x->Memory.TheMem)
        return fail(TWCC_BADVALUE); /* not one row would fit */
    set_state(ST_XFER);

    if (s.stripBuffer && s.stripBufferSize != x->Memory.Length)
        release_strip_buffer();
    if (!s.stripBuffer) {
        s.stripBuffer = track_alloc(x->Memory.Length);
        if (!s.stripBuffer)
            return fail(TWCC_LOWMEMORY);
        s.stripBufferSize = x->Memory.Length;
    }
    auto* copy = static_cast<TW_IMAGEMEMXFER*>(track_alloc(sizeof(TW_IMAGEMEMXFER)));
    if (!copy)
        return fail(TWCC_LOWMEMORY);

    WORD rc = TWRC_FAILURE;
    if (!request(UI_REQ_START_XFER, s.parentWindow)) {
        rc = fail(TWCC_OPERATIONERROR);
    } else {
        *copy = *x;
        copy->Memory.TheMem = s.stripBuffer;
        copy->BytesWritten = 0;
        rc = send_triplet(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, copy);
        if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
            /* the strip must lie within the buffer it was written to */
            const DWORD length = x->Memory.Length;
            const bool sound = copy->BytesWritten <= length && copy->BytesPerRow >= rowBytes &&
                               (copy->Rows == 0 || copy->BytesPerRow <= length / copy->Rows);
            void* dest = nullptr;
            HGLOBAL handle = nullptr;
            if (!sound) {
                rc = fail(TWCC_OPERATIONERROR);
            } else if (x->Memory.Flags & TWMF_POINTER) {
                dest = x->Memory.TheMem;
            } else {
                handle = static_cast<HGLOBAL>(x->Memory.TheMem);
                dest = GlobalSize(handle) >= copy->BytesWritten ? GlobalLock(handle) : nullptr;
                if (!dest)
                    rc = fail(TWCC_LOWMEMORY);
            }
            if (dest) {
                std::memcpy(dest, s.stripBuffer, copy->BytesWritten);
                if (handle)
                    GlobalUnlock(handle);
            }
        }
        if (rc != TWRC_SUCCESS)
            release_strip_buffer();
        if (rc == TWRC_FAILURE)
            set_state(ST_READY);
        const TW_MEMORY own = x->Memory;
        *x = *copy;
        x->Memory = own;
        if (rc == TWRC_FAILURE) {
            x->Rows = 0;
            x->BytesWritten = 0;
        }
    }
    track_free(copy);
    return set_codes(rc, rc == TWRC_FAILURE ? src().xaction.conditionCode : WORD(TWCC_SUCCESS));
}

WORD file_transfer()
{
    Source& s = src();
    WORD answer = TWRC_FAILURE;
    /* once: a user who cancels the wait for paper has answered */
    if (!request(UI_REQ_START_XFER, s.parentWindow, &answer)) {
        if (answer == TWRC_SUCCESS || answer == TWRC_FAILURE)
            return fail(TWCC_OPERATIONERROR);
        return set_codes(answer, TWCC_SUCCESS);
    }
    set_state(ST_XFER);
    const WORD rc = forward(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr, 0);
    if (rc == TWRC_FAILURE)
        set_state(ST_READY);
    return rc;
}

WORD native_transfer(TW_HANDLE* out)
{
    Source& s = src();
    *out = nullptr;
    TW_IMAGEINFO info{};
    if (image_info(MSG_GET, &info) != TWRC_SUCCESS)
        return TWRC_FAILURE;
    BYTE palette[1028] = {};
    if (info.PixelType == TWPT_PALETTE &&
        forward(DG_IMAGE, DAT_PALETTE8, MSG_GET, palette, sizeof palette) != TWRC_SUCCESS)
        return TWRC_FAILURE;
    if (info.ImageWidth <= 0 || info.ImageWidth > 0xFFFF || info.ImageLength <= 0 || info.ImageLength > 0xFFFF)
        return fail(TWCC_OPERATIONERROR);

    const DWORD bpp = DWORD(info.BitsPerPixel);
    const DWORD width = DWORD(info.ImageWidth), height = DWORD(info.ImageLength);
    const DWORD colours = bpp == 24 ? 0 : 1u << bpp;
    const DWORD rowBytes = dib_row_bytes(bpp, width);
    const DWORD head = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
    if (rowBytes > (0x7FFFFFFFu - head) / height)
        return fail(TWCC_LOWMEMORY);
    Dib dib(head + rowBytes * height);
    if (!dib.bytes())
        return fail(TWCC_LOWMEMORY);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.bytes());
    h->biSize = sizeof *h;
    h->biWidth = LONG(width);
    h->biHeight = LONG(height);
    h->biPlanes = 1;
    h->biBitCount = static_cast<WORD>(bpp);
    h->biCompression = BI_RGB;
    h->biXPelsPerMeter = LONG(s.xDpi * 10000 / 254);
    h->biYPelsPerMeter = LONG(s.yDpi * 10000 / 254);
    fill_colours(reinterpret_cast<RGBQUAD*>(h + 1), info, palette);
    BYTE* rows = dib.bytes() + head;

    TW_SETUPMEMXFER setup{};
    if (forward(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup, sizeof setup) != TWRC_SUCCESS)
        return TWRC_FAILURE;
    const DWORD length = setup.Preferred > rowBytes ? setup.Preferred : rowBytes;
    HGLOBAL stripHandle = GlobalAlloc(GMEM_MOVEABLE, length);
    BYTE* strip = stripHandle ? static_cast<BYTE*>(GlobalLock(stripHandle)) : nullptr;
    struct StripGuard {
        HGLOBAL h;
        ~StripGuard()
        {
            if (h) {
                GlobalUnlock(h);
                GlobalFree(h);
            }
        }
    } guard{stripHandle};
    if (!strip)
        return fail(TWCC_LOWMEMORY);

    DWORD missing = height;
    for (;;) {
        TW_IMAGEMEMXFER m{};
        m.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        m.Memory.Length = length;
        m.Memory.TheMem = strip;
        const WORD rc = memory_transfer(&m);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
            return rc;
        /* a strip of no rows that does not end the page would never end */
        if (m.Rows > missing || (m.Rows == 0 && rc == TWRC_SUCCESS))
            return fail(TWCC_OPERATIONERROR);
        for (DWORD r = 0; r < m.Rows; ++r)
            copy_row(rows + (missing - 1 - r) * rowBytes, strip + r * m.BytesPerRow, rowBytes, info.PixelType);
        missing -= m.Rows;
        if (rc == TWRC_XFERDONE) {
            if (missing != 0)
                return fail(TWCC_OPERATIONERROR);
            *out = dib.give();
            return set_codes(TWRC_XFERDONE, TWCC_SUCCESS);
        }
    }
}

} // namespace ds
