// SPDX-License-Identifier: MIT
// The error value of the image codecs and of the image-file reader and writer.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/os_error.hpp"
#include "codec/image_format.hpp"

namespace vantrel {

enum class ImageErrorKind {
    Io,                 // input/output: an OS error, or an io kind with a text
    Decoding,           // a decoder refused the data: format + text
    Encoding,           // an encoder refused the image: format + text
    Parameter,          // a parameter did not fit: dimension mismatch, or a text
    Limits,             // the image needs more memory than can be addressed
    UnsupportedFormat,  // no known / writable format: see UnsupportedHint
    UnsupportedColor,   // the format cannot take the colour type: format + colour type
};

// Categories of input/output errors that carry a text instead of an OS error.
enum class IoKind { InvalidData, UnexpectedEof, Other };

// What an unsupported-format error knows about the format.
// NotReadable: a known format that the image-file reader does not decode.
enum class UnsupportedHint { Unknown, Extension, Format, NotReadable };

struct ImageError {
    ImageErrorKind kind = ImageErrorKind::Io;
    std::optional<OsError> os;         // Io: the OS error, when there is one
    IoKind io_kind = IoKind::Other;    // Io without an OS error
    UnsupportedHint hint = UnsupportedHint::Unknown;
    std::string format;                // format name ("PNG", "GIF", ...) or the raw extension
    std::string text;                  // the component's own detail

    // The diagnostic rendering shown in fatal-error reports.
    std::string describe() const;

    static ImageError io(OsError error);
    static ImageError io(IoKind kind, std::string text);
    static ImageError decoding(ImageFormat format, std::string text);
    static ImageError encoding(ImageFormat format, std::string text);
    // The same with the format's name given as text.
    static ImageError decoding(std::string format, std::string text);
    static ImageError dimension_mismatch();
    static ImageError parameter(std::string text);
    static ImageError limits();
    static ImageError unsupported_unknown();
    static ImageError unsupported_extension(std::string raw_extension);
    static ImageError unsupported_format(std::string format);
    static ImageError unsupported_reading(std::string format);
    static ImageError unsupported_color(std::string format, std::string color_type);
};

template <class T>
using ImageResult = std::expected<T, ImageError>;

}  // namespace vantrel
