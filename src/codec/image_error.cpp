// SPDX-License-Identifier: MIT
#include "codec/image_error.hpp"

#include "base/utf8.hpp"

namespace vantrel {

namespace {

const char* io_kind_name(IoKind kind) {
    switch (kind) {
        case IoKind::InvalidData: return "InvalidData";
        case IoKind::UnexpectedEof: return "UnexpectedEof";
        case IoKind::Other: return "Other";
    }
    // Reached when kind holds a value outside the three enumerators, which a cast can produce;
    // without it the function would run off its end without a value.
    return "Other";
}

// A format name that opens a clause starts with a capital: "farbfeld images"
// becomes "Farbfeld images"; names written in capitals stay as they are.
std::string at_clause_start(std::string name) {
    // The empty check must come first because name[0] is read next. The range test is on ASCII
    // bytes, so a digit, a capital or a lead byte of multi-byte UTF-8 passes through unchanged.
    // For 'f' the sum is 102 - 97 + 65 = 70, which is 'F'.
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

}  // namespace

// Switches on kind and reads just the fields that kind uses, so a field set for another kind is
// silently ignored. A new kind or hint needs its own case here, or it ends in the generic text at
// the bottom.
std::string ImageError::describe() const {
    switch (kind) {
        case ImageErrorKind::Io:
            // A stored OS error takes precedence: io_kind and text are not looked at when os is
            // set.
            if (os) return "I/O error: " + os->describe();
            // The std::string wrapper is needed because two C strings cannot be joined with +.
            return std::string("I/O error (") + io_kind_name(io_kind) + "): " + text;
        case ImageErrorKind::Decoding:
            return "Format error decoding " + format + ": " + text;
        case ImageErrorKind::Encoding:
            return "Format error encoding " + format + ": " + text;
        case ImageErrorKind::Parameter:
            // Empty text is the mark of a dimension mismatch, so parameter("") gives the same
            // message as dimension_mismatch().
            if (text.empty()) return "Parameter error: the image dimensions do not fit the format";
            return "Parameter error: " + text;
        case ImageErrorKind::Limits:
            return "Limits error: the image needs more memory than can be addressed";
        case ImageErrorKind::UnsupportedFormat:
            switch (hint) {
                case UnsupportedHint::Unknown:
                    return "Unsupported image format: the format could not be determined";
                case UnsupportedHint::Extension:
                    // For this hint, format holds the caller's raw extension rather than a format
                    // name, hence the pass through utf8::lossy before it joins the message.
                    return "Unsupported image format: the file extension \"" +
                           utf8::lossy(format) + "\" names no known image format";
                case UnsupportedHint::Format:
                    return "Unsupported image format: " + at_clause_start(format) +
                           " images cannot be written";
                case UnsupportedHint::NotReadable:
                    return "Unsupported image format: " + at_clause_start(format) +
                           " images cannot be read";
            }
            // A hint outside the four cases leaves the inner switch and ends at the generic
            // message.
            break;
        case ImageErrorKind::UnsupportedColor:
            return "Unsupported: the " + format + " format does not support the color type " + text;
    }
    return "unknown image error";
}

namespace {

// An error of `kind` carrying the fields that kind has; the rest keep their
// defaults.
ImageError error_of(ImageErrorKind kind, std::string format = {}, std::string text = {},
                    UnsupportedHint hint = UnsupportedHint::Unknown) {
    ImageError e;
    e.kind = kind;
    e.hint = hint;
    e.format = std::move(format);
    e.text = std::move(text);
    return e;
}

}  // namespace

ImageError ImageError::io(OsError error) {
    ImageError e = error_of(ImageErrorKind::Io);
    // Setting os is what steers describe() to the OS branch; io_kind stays Other and text stays
    // empty.
    e.os = error;
    return e;
}

ImageError ImageError::io(IoKind kind, std::string text) {
    ImageError e = error_of(ImageErrorKind::Io, {}, std::move(text));
    e.io_kind = kind;
    return e;
}

ImageError ImageError::decoding(std::string format, std::string text) {
    return error_of(ImageErrorKind::Decoding, std::move(format), std::move(text));
}

ImageError ImageError::decoding(ImageFormat format, std::string text) {
    // The explicit std::string selects the overload taking a name; passing the ImageFormat on
    // would call this function again.
    return decoding(std::string(format_name(format)), std::move(text));
}

ImageError ImageError::encoding(ImageFormat format, std::string text) {
    return error_of(ImageErrorKind::Encoding, std::string(format_name(format)), std::move(text));
}

ImageError ImageError::dimension_mismatch() { return error_of(ImageErrorKind::Parameter); }

ImageError ImageError::parameter(std::string text) { return error_of(ImageErrorKind::Parameter, {}, std::move(text)); }

ImageError ImageError::limits() { return error_of(ImageErrorKind::Limits); }

// Relies on the default hint of error_of, Unknown, whose message uses no format name.
ImageError ImageError::unsupported_unknown() { return error_of(ImageErrorKind::UnsupportedFormat); }

ImageError ImageError::unsupported_extension(std::string raw_extension) {
    return error_of(ImageErrorKind::UnsupportedFormat, std::move(raw_extension), {}, UnsupportedHint::Extension);
}

ImageError ImageError::unsupported_format(std::string format) {
    return error_of(ImageErrorKind::UnsupportedFormat, std::move(format), {}, UnsupportedHint::Format);
}

ImageError ImageError::unsupported_reading(std::string format) {
    return error_of(ImageErrorKind::UnsupportedFormat, std::move(format), {}, UnsupportedHint::NotReadable);
}

ImageError ImageError::unsupported_color(std::string format, std::string color_type) {
    // The colour type travels in text, where describe() expects it for this kind.
    return error_of(ImageErrorKind::UnsupportedColor, std::move(format), std::move(color_type));
}

}  // namespace vantrel
