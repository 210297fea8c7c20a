// SPDX-License-Identifier: MIT
#include "strip_writing.hpp"

#include "base/console.hpp"
#include "base/io.hpp"
#include "base/utf8.hpp"
#include "codec/format_of_path.hpp"
#include "encoder_choice.hpp"

namespace vantrel {

ImageResult<void> write_image_file(const std::string& path, const EncoderInput& image) {
    // The extension is settled before the file is touched, so a refused one
    // leaves whatever is at the path as it was.
    const ImageResult<FormatChoice> choice = format_of_path(path);
    if (!choice) return std::unexpected(choice.error());
    if (!is_writable(choice->format)) {
        return std::unexpected(ImageError::unsupported_format(std::string(format_name(choice->format))));
    }

    // A PNG file is written only once its whole stream has been made, so an
    // existing file is cut only then: a run that fails before (an empty
    // strip, memory running out while compressing) leaves it as it was.
    // The other formats are written as they are encoded.
    const Existing existing = choice->format == ImageFormat::Png ? Existing::KeptUntilWritten : Existing::Truncated;
    auto file = FileWriter::create(path, existing);
    if (!file) return std::unexpected(ImageError::io(file.error()));
    OutputStream out(*file);
    if (auto encoded = encode_image(*choice, out, image); !encoded) {
        // What the encoder wrote before it failed still goes out; the file
        // stays as it is and the encoder's error is the one reported.
        (void)out.flush();
        (void)file->close();
        return encoded;
    }
    if (auto r = out.flush(); !r) return std::unexpected(ImageError::io(r.error()));
    if (auto r = file->close(); !r) return std::unexpected(ImageError::io(r.error()));
    return {};
}

void save_strip(const std::string& output_path, const StripImage& strip, Where where) {
    const EncoderInput image{strip, strip.width, strip.height};
    if (auto written = write_image_file(output_path, image); !written) {
        fatal_failed_result(written.error().describe(), where);
    }
    if (!utf8::is_valid(output_path)) fatal_absent_value(where);
    print_line(StdStream::Stdout, "Animation frames exported to file at " + output_path, where);
}

}  // namespace vantrel
