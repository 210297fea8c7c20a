/*
 * Decodes a PNG held in memory to 8-bit RGBA with libpng, or returns nothing when libpng gives up.
 * libpng_rgba prepares a Session, whose read() drives libpng, and libpng pulls its input through
 * read_callback from the Session's Source. An error leaves its message in that same Source and
 * jumps back to the setjmp in libpng_rgba, so read() must run only after that setjmp.
 */
#include "support/png_reference.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace vantrel::test {
namespace {

struct Source {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    std::string error;
};

void read_callback(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    // pos never passes the size, so this subtraction cannot wrap, whereas pos + n could.
    if (src->data.size() - src->pos < n) png_error(png, "read past the end");
    std::memcpy(out, src->data.data() + src->pos, n);
    src->pos += n;
}

void error_callback(png_structp png, png_const_charp message) {
    auto* src = static_cast<Source*>(png_get_error_ptr(png));
    src->error = message;
    // libpng's error handler must not return, so the message is stored first and the jump comes
    // last.
    png_longjmp(png, 1);
}

void warning_callback(png_structp, png_const_charp) {}

// Everything that setjmp may come back to lives outside the function that
// calls it, so no local changes between setjmp and longjmp.
struct Session {
    Source source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> rows;
    std::vector<png_bytep> pointers;
    ReferenceImage image;
    unsigned depth = 8;

    ~Session() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

    // The longjmp skips destructors, so keep locals that need one out of here.
    void read() {
        png_set_read_fn(png, &source, read_callback);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        // The transforms must be set before this call; the depth and row size read below then
        // describe the converted rows, not the stored ones.
        png_read_update_info(png, info);
        image.width = png_get_image_width(png, info);
        image.height = png_get_image_height(png, info);
        depth = png_get_bit_depth(png, info);
        const std::size_t stride = png_get_rowbytes(png, info);
        rows.resize(stride * image.height);
        pointers.resize(image.height);
        for (std::uint32_t y = 0; y < image.height; ++y) pointers[y] = rows.data() + y * stride;
        png_read_image(png, pointers.data());
        png_read_end(png, nullptr);
    }
};

}  // namespace

std::optional<ReferenceImage> libpng_rgba(std::span<const std::uint8_t> png, std::string* error) {
    Session s;
    s.source.data = png;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.source, error_callback, warning_callback);
    if (s.png == nullptr) return std::nullopt;
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return std::nullopt;
    if (setjmp(png_jmpbuf(s.png))) {
        if (error) *error = s.source.error;
        return std::nullopt;
    }
    s.read();
    // Samples of 16 bits keep their high byte, which comes first.
    const std::size_t pixels = std::size_t{s.image.width} * s.image.height;
    s.image.rgba.resize(pixels * 4);
    // After expansion a row is exactly width * 4 samples, so the rows can be read as one flat
    // array. With 16-bit samples, output byte 3 comes from rows[6].
    for (std::size_t i = 0; i < pixels * 4; ++i)
        s.image.rgba[i] = s.depth == 16 ? s.rows[2 * i] : s.rows[i];
    return std::move(s.image);
}

}  // namespace vantrel::test
