// JPEG through libjpeg: grey, RGB and CMYK read; grey and RGB written with
// a JFIF header (black and white as grey, palette images as RGB).  libjpeg reports errors by longjmp, so every call into it
// runs in a function that holds no object with a destructor of its own.
#include "hiffl_private.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace hiffl {
namespace {

constexpr int kQuality = 90;

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    LONG code;
};

[[noreturn]] void on_error(j_common_ptr c)
{
    auto* e = reinterpret_cast<JpegError*>(c->err);
    std::longjmp(e->jump, 1);
}

// A file that ends early is padded by libjpeg with a warning; here it fails.
void on_message(j_common_ptr c, int level)
{
    auto* e = reinterpret_cast<JpegError*>(c->err);
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) {
        e->code = HIFFL_ERR_TRUNCATED;
        std::longjmp(e->jump, 1);
    }
}

void setup_errors(JpegError& e, LONG code)
{
    jpeg_std_error(&e.pub);
    e.pub.error_exit = on_error;
    e.pub.emit_message = on_message;
    e.code = code;
}

// Dots per inch from a JFIF density.
LONG jfif_resolution(const jpeg_decompress_struct& c, Raster& out)
{
    if (!c.saw_JFIF_marker || c.density_unit == 0 || c.X_density == 0)
        return HIFFL_NOT_STORED;
    const double k = c.density_unit == 2 ? 2.54 : 1.0;
    out.xdpi = static_cast<DWORD>(c.X_density * k + 0.5);
    out.ydpi = static_cast<DWORD>((c.Y_density ? c.Y_density : c.X_density) * k + 0.5);
    return HIFFL_OK;
}

} // namespace

LONG decode_jpg(std::span<const BYTE> file, Raster& out)
{
    if (file.size() < 4)
        return HIFFL_ERR_TRUNCATED;
    jpeg_decompress_struct c;
    JpegError err;
    c.err = nullptr;
    setup_errors(err, HIFFL_ERR_CORRUPT);
    c.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return err.code;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&c, JPEG_COM, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    const bool grey = c.num_components == 1;
    c.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    LONG rc = out.allocate(c.image_width, c.image_height, grey ? HIFFL_PIXEL_GREY : HIFFL_PIXEL_RGB);
    if (rc) {
        jpeg_destroy_decompress(&c);
        return rc;
    }
    out.resAnswer = jfif_resolution(c, out);
    out.softAnswer = HIFFL_NOT_STORED;
    for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next)
        if (m->marker == JPEG_COM && m->data_length) {
            out.software.assign(reinterpret_cast<const char*>(m->data), strnlen(reinterpret_cast<const char*>(m->data), m->data_length));
            out.softAnswer = HIFFL_OK;
            break;
        }
    jpeg_start_decompress(&c);
    if (c.output_width != static_cast<JDIMENSION>(out.width) || c.output_height != static_cast<JDIMENSION>(out.height)) {
        jpeg_destroy_decompress(&c);
        return HIFFL_ERR_CORRUPT;
    }
    JSAMPARRAY inks = cmyk ? (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, c.output_width * 4, 1) : nullptr;
    const bool adobe = c.saw_Adobe_marker;
    while (c.output_scanline < c.output_height) {
        BYTE* d = out.row(c.output_scanline);
        JSAMPROW row = cmyk ? inks[0] : d;
        if (jpeg_read_scanlines(&c, &row, 1) != 1)
            break;
        if (cmyk)
            for (JDIMENSION x = 0; x < c.output_width; ++x) {
                unsigned k = row[4 * x + 3];
                k = adobe ? k : 255 - k;
                for (int i = 0; i < 3; ++i) {
                    const unsigned v = adobe ? row[4 * x + i] : 255 - row[4 * x + i];
                    d[3 * x + i] = static_cast<BYTE>((v * k + 127) / 255);
                }
            }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return HIFFL_OK;
}

namespace {

class JpgWriter final : public Writer {
public:
    ~JpgWriter() override
    {
        if (created_)
            jpeg_destroy_compress(&c_);
    }

    LONG create(const char* path) override { return file_.open(path); }

    LONG begin(const WriteSetup& s) override
    {
        s_ = &s;
        const bool grey = s.format == HIFFL_PIXEL_GREY || s.format == HIFFL_PIXEL_BILEVEL;
        row_.resize(grey ? s.width : 3 * static_cast<size_t>(s.width));
        setup_errors(err_, HIFFL_ERR_WRITE);
        c_.err = &err_.pub;
        if (setjmp(err_.jump))
            return err_.code;
        jpeg_create_compress(&c_);
        created_ = true;
        jpeg_stdio_dest(&c_, file_.get());
        c_.image_width = static_cast<JDIMENSION>(s.width);
        c_.image_height = static_cast<JDIMENSION>(s.height);
        c_.input_components = grey ? 1 : 3;
        c_.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&c_);
        jpeg_set_quality(&c_, kQuality, TRUE);
        c_.write_JFIF_header = TRUE;
        if (s.xdpi) {
            c_.density_unit = 1;
            c_.X_density = static_cast<UINT16>(s.xdpi > 0xFFFF ? 0xFFFF : s.xdpi);
            const DWORD y = s.ydpi ? s.ydpi : s.xdpi;
            c_.Y_density = static_cast<UINT16>(y > 0xFFFF ? 0xFFFF : y);
        }
        jpeg_start_compress(&c_, TRUE);
        if (!s.software.empty())
            jpeg_write_marker(&c_, JPEG_COM, reinterpret_cast<const JOCTET*>(s.software.data()),
                              static_cast<unsigned>(s.software.size()));
        return HIFFL_OK;
    }

    // Black and white goes in as grey, palette indices as their colours.
    LONG line(const BYTE* src) override
    {
        const LONG w = s_->width;
        if (s_->format == HIFFL_PIXEL_BILEVEL)
            for (LONG x = 0; x < w; ++x)
                row_[x] = (src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        else if (s_->format == HIFFL_PIXEL_PALETTE)
            for (LONG x = 0; x < w; ++x)
                std::memcpy(&row_[3 * x], &s_->palette[3 * src[x]], 3);
        else
            std::memcpy(row_.data(), src, row_.size());
        if (setjmp(err_.jump))
            return err_.code;
        JSAMPROW row = row_.data();
        jpeg_write_scanlines(&c_, &row, 1);
        return HIFFL_OK;
    }

    LONG finish() override
    {
        if (setjmp(err_.jump))
            return err_.code;
        jpeg_finish_compress(&c_);
        return file_.close();
    }

private:
    OutFile file_;
    const WriteSetup* s_ = nullptr;
    jpeg_compress_struct c_{};
    JpegError err_{};
    bool created_ = false;
    std::vector<BYTE> row_;
};

} // namespace

std::unique_ptr<Writer> make_jpg_writer() { return std::make_unique<JpgWriter>(); }

} // namespace hiffl
