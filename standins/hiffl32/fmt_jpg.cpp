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
    // Must stay the first member: the handlers get a pointer to pub from libjpeg and cast it back
    // to the whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
    // What the setjmp branch returns. It holds the default from setup_errors unless on_message
    // puts a more exact code here before jumping.
    LONG code;
};

// libjpeg requires that error_exit does not return, so this leaves through the jump buffer and
// keeps the code already set.
[[noreturn]] void on_error(j_common_ptr c)
{
    auto* e = reinterpret_cast<JpegError*>(c->err);
    std::longjmp(e->jump, 1);
}

// A file that ends early is padded by libjpeg, and entropy data that breaks
// off is filled with grey, each with no more than a warning; here both fail.
// Warnings about harmless header oddities pass.
void on_message(j_common_ptr c, int level)
{
    auto* e = reinterpret_cast<JpegError*>(c->err);
    // Levels of zero and above are trace messages; warnings come with -1.
    if (level >= 0)
        return;
    switch (c->err->msg_code) {
    case JWRN_JPEG_EOF:
        e->code = HIFFL_ERR_TRUNCATED;
        std::longjmp(e->jump, 1);
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_TOO_MUCH_DATA:
        e->code = HIFFL_ERR_CORRUPT;
        std::longjmp(e->jump, 1);
    default:
        break;
    }
}

void setup_errors(JpegError& e, LONG code)
{
    // Fills in the library's default handlers first; the two replacements must follow or they
    // would be overwritten.
    jpeg_std_error(&e.pub);
    e.pub.error_exit = on_error;
    e.pub.emit_message = on_message;
    e.code = code;
}

} // namespace

namespace {

constexpr size_t kChunk = 64u << 10;

// libjpeg's source: the file read ahead in chunks; its end is padded with an
// end marker and a warning, which on_message turns into a failure.
struct FileSource {
    // First member for the same reason as in JpegError: the callbacks cast c->src back to
    // FileSource.
    jpeg_source_mgr pub;
    InFile* file;
    // File offset of the next chunk to read, which is ahead of what libjpeg has consumed by the
    // bytes still in buf.
    uint64_t pos;
    JOCTET* buf;
};

void src_init(j_decompress_ptr) {}

boolean src_fill(j_decompress_ptr c)
{
    auto* s = reinterpret_cast<FileSource*>(c->src);
    size_t n = s->file->read_some(s->pos, s->buf, kChunk);
    s->pos += n;
    if (n == 0) {
        // With on_message installed this warning jumps out, so the marker bytes below serve just a
        // handler that returns.
        WARNMS(c, JWRN_JPEG_EOF);
        s->buf[0] = 0xFF;
        s->buf[1] = JPEG_EOI;
        n = 2;
    }
    s->pub.next_input_byte = s->buf;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void src_skip(j_decompress_ptr c, long n)
{
    auto* s = reinterpret_cast<FileSource*>(c->src);
    if (n <= 0)
        return;
    // A skip may be longer than the buffer. With 30000 bytes left and n = 100000, 70000 remain
    // after the first turn and 4464 after a full chunk of 65536, and those are skipped inside the
    // next chunk. A skip beyond the end of the file ends through the jump in src_fill.
    while (n > static_cast<long>(s->pub.bytes_in_buffer)) {
        n -= static_cast<long>(s->pub.bytes_in_buffer);
        src_fill(c);
    }
    s->pub.next_input_byte += n;
    s->pub.bytes_in_buffer -= static_cast<size_t>(n);
}

void src_term(j_decompress_ptr) {}

// Scanlines in file order; a line behind the last one starts the
// decompression again.  Every call into libjpeg runs below a setjmp in a
// member that holds no object with a destructor.
class JpgReader final : public Reader {
public:
    explicit JpgReader(std::unique_ptr<InFile> f) : file_(std::move(f)), buf_(kChunk) {}
    ~JpgReader() override
    {
        if (created_)
            jpeg_destroy_decompress(&c_);
    }

    LONG start()
    {
        if (created_) {
            jpeg_destroy_decompress(&c_);
            created_ = false;
        }
        next_ = 0;
        finished_ = false;
        setup_errors(err_, HIFFL_ERR_CORRUPT);
        // The error manager has to be in place before jpeg_create_decompress, which may already
        // report an error through it.
        c_.err = &err_.pub;
        if (setjmp(err_.jump))
            return err_.code;
        jpeg_create_decompress(&c_);
        // Set once creation has succeeded, so that a later jump still leaves the destructor or the
        // next start() something valid to destroy.
        created_ = true;
        src_ = FileSource{};
        src_.pub.init_source = src_init;
        src_.pub.fill_input_buffer = src_fill;
        src_.pub.skip_input_data = src_skip;
        src_.pub.resync_to_restart = jpeg_resync_to_restart;
        src_.pub.term_source = src_term;
        src_.file = file_.get();
        src_.buf = buf_.data();
        c_.src = &src_.pub;
        // Has to come before jpeg_read_header, since libjpeg otherwise discards comments as it
        // meets them.
        jpeg_save_markers(&c_, JPEG_COM, 0xFFFF);
        jpeg_read_header(&c_, TRUE);
        cmyk_ = c_.jpeg_color_space == JCS_CMYK || c_.jpeg_color_space == JCS_YCCK;
        const bool grey = c_.num_components == 1;
        // libjpeg turns YCCK into CMYK but not CMYK into RGB, so four-ink images are taken as CMYK
        // and from_inks does the last step.
        c_.out_color_space = grey ? JCS_GRAYSCALE : cmyk_ ? JCS_CMYK : JCS_RGB;
        if (LONG rc = info.set_size(c_.image_width, c_.image_height, grey ? HIFFL_PIXEL_GREY : HIFFL_PIXEL_RGB))
            return rc;
        jpeg_start_decompress(&c_);
        if (c_.output_width != static_cast<JDIMENSION>(info.width) ||
            c_.output_height != static_cast<JDIMENSION>(info.height))
            return HIFFL_ERR_CORRUPT;
        // Both one-line buffers come from the decompressor's image pool: they are freed with it,
        // need no destructor when a jump passes by, and must be fetched anew after each restart.
        inks_ = cmyk_ ? (*c_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c_), JPOOL_IMAGE, c_.output_width * 4, 1)
                      : nullptr;
        skip_ = (*c_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c_), JPOOL_IMAGE,
                                        c_.output_width * static_cast<JDIMENSION>(c_.output_components), 1);
        return HIFFL_OK;
    }

    // The header's resolution and comment, after start().
    void describe()
    {
        info.resAnswer = HIFFL_NOT_STORED;
        // Unit 0 means that the densities give just the pixel's aspect ratio, which is no
        // resolution.
        if (c_.saw_JFIF_marker && c_.density_unit != 0 && c_.X_density != 0) {
            // Unit 2 is dots per centimetre: 118 * 2.54 = 299.72, which the added 0.5 rounds to
            // 300. A missing vertical density takes the horizontal one.
            const double k = c_.density_unit == 2 ? 2.54 : 1.0;
            info.xdpi = static_cast<DWORD>(c_.X_density * k + 0.5);
            info.ydpi = static_cast<DWORD>((c_.Y_density ? c_.Y_density : c_.X_density) * k + 0.5);
            info.resAnswer = HIFFL_OK;
        }
        info.softAnswer = HIFFL_NOT_STORED;
        for (jpeg_saved_marker_ptr m = c_.marker_list; m; m = m->next)
            if (m->marker == JPEG_COM && m->data_length) {
                // The marker's data has a length and no guaranteed terminator, so strnlen stops at
                // the first zero byte or at the end of the data. The first comment that is not
                // empty wins.
                info.software.assign(reinterpret_cast<const char*>(m->data),
                                     strnlen(reinterpret_cast<const char*>(m->data), m->data_length));
                info.softAnswer = HIFFL_OK;
                break;
            }
    }

    LONG row(LONG y, BYTE* out) override
    {
        if (y < 0 || y >= info.height)
            return HIFFL_ERR_LINE;
        // A failure is final: later calls get the same code and do not touch the decompressor
        // again.
        if (failed_)
            return failed_;
        if (y < next_ || !created_)
            if (LONG rc = start())
                return failed_ = rc;
        if (LONG rc = decode_to(y, out))
            return failed_ = rc;
        return HIFFL_OK;
    }

private:
    LONG decode_to(LONG y, BYTE* out)
    {
        // A jump buffer is valid just while the function that filled it is running, so the one
        // from start() cannot be used here and must be set again.
        if (setjmp(err_.jump))
            return err_.code;
        while (next_ <= y) {
            JSAMPROW row = cmyk_ ? inks_[0] : next_ == y ? out : skip_[0];
            if (jpeg_read_scanlines(&c_, &row, 1) != 1)
                return HIFFL_ERR_CORRUPT;
            if (cmyk_ && next_ == y)
                from_inks(row, out);
            ++next_;
        }
        // the end marker must be there too
        if (next_ == info.height && !finished_) {
            // Done along with the last line, so a file that breaks off between its pixels and its
            // end marker fails on that line.
            finished_ = true;
            jpeg_finish_decompress(&c_);
        }
        return HIFFL_OK;
    }

    void from_inks(const BYTE* row, BYTE* d) const
    {
        // Files with an Adobe marker are read as storing inks inverted, 255 for no ink; others are
        // inverted here to match. Each colour is then scaled by black: 200 with k 128 gives (25600
        // + 127) / 255 = 100.
        const bool adobe = c_.saw_Adobe_marker;
        for (JDIMENSION x = 0; x < c_.output_width; ++x) {
            unsigned k = row[4 * x + 3];
            k = adobe ? k : 255 - k;
            for (int i = 0; i < 3; ++i) {
                const unsigned v = adobe ? row[4 * x + i] : 255 - row[4 * x + i];
                d[3 * x + i] = static_cast<BYTE>((v * k + 127) / 255);
            }
        }
    }

    std::unique_ptr<InFile> file_;
    std::vector<JOCTET> buf_;
    jpeg_decompress_struct c_{};
    JpegError err_{};
    FileSource src_{};
    bool created_ = false, cmyk_ = false, finished_ = false;
    JSAMPARRAY inks_ = nullptr, skip_ = nullptr;
    // Lines already taken from libjpeg, and so the number of the line it will give next.
    LONG next_ = 0;
    LONG failed_ = HIFFL_OK;
};

} // namespace

LONG open_jpg(std::unique_ptr<InFile> file, std::unique_ptr<Reader>& out)
{
    if (file->size() < 4)
        return HIFFL_ERR_TRUNCATED;
    auto r = std::make_unique<JpgReader>(std::move(file));
    if (LONG rc = r->start())
        return rc;
    // Needs the header that start() has read. It runs once here and not on a rewind.
    r->describe();
    out = std::move(r);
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
        // Just the pointer is kept, and line() reads the format, width and palette through it, so
        // the setup must outlive the writing.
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
        // Reads in_color_space, so that must be set before; it also resets the density fields, so
        // the resolution must be set after.
        jpeg_set_defaults(&c_);
        jpeg_set_quality(&c_, kQuality, TRUE);
        c_.write_JFIF_header = TRUE;
        // Without a resolution the library's default stays, which marks the densities as a ratio.
        // Values above 65535 are capped to fit the 16-bit fields.
        if (s.xdpi) {
            c_.density_unit = 1;
            c_.X_density = static_cast<UINT16>(s.xdpi > 0xFFFF ? 0xFFFF : s.xdpi);
            const DWORD y = s.ydpi ? s.ydpi : s.xdpi;
            c_.Y_density = static_cast<UINT16>(y > 0xFFFF ? 0xFFFF : y);
        }
        jpeg_start_compress(&c_, TRUE);
        // libjpeg accepts extra markers just between jpeg_start_compress and the first scanline.
        if (!s.software.empty())
            jpeg_write_marker(&c_, JPEG_COM, reinterpret_cast<const JOCTET*>(s.software.data()),
                              static_cast<unsigned>(s.software.size()));
        return HIFFL_OK;
    }

    // Black and white goes in as grey, palette indices as their colours.
    LONG line(const BYTE* src) override
    {
        const LONG w = s_->width;
        // The highest bit is the leftmost pixel, and a set bit is white: x = 10 is bit 5 of
        // src[1].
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
        // The line goes through row_ even when it needs no conversion, because JSAMPROW is not
        // const and src is.
        JSAMPROW row = row_.data();
        jpeg_write_scanlines(&c_, &row, 1);
        return HIFFL_OK;
    }

    LONG finish() override
    {
        if (setjmp(err_.jump))
            return err_.code;
        // Writes out what is still buffered and the end marker, so it must come before the file is
        // closed. libjpeg reports an error here if fewer lines were written than image_height,
        // which comes back as HIFFL_ERR_WRITE.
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
