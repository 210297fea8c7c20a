// SPDX-License-Identifier: MIT
#include "support/decoded_rgba.hpp"

#include "support/rgba_buffer_sink.hpp"

namespace vantrel {

ImageResult<RgbaFrame> decode_png_rgba(Reader& source, PngInflate inflate,
                                       PngChecksums checksums, RowForm form) {
    // The form changes only the sink's construction; decoding and the RGBA result below are common
    // to both.
    auto sink = form == RowForm::Own ? test::RgbaBufferSink::taking_raw() : test::RgbaBufferSink();
    // On failure the sink is dropped with whatever rows it took, and the caller gets the decoder's
    // error alone.
    if (auto r = decode_png_into(source, sink, inflate, checksums); !r)
        return std::unexpected(r.error());
    return RgbaFrame{sink.width(), sink.height(), sink.rgba()};
}

ImageResult<RgbaFrame> decode_png_rgba(std::span<const std::uint8_t> bytes, PngInflate inflate,
                                       PngChecksums checksums, RowForm form) {
    // The reader is needed only during the call, since the returned frame owns its pixels.
    MemoryReader reader(bytes);
    return decode_png_rgba(reader, inflate, checksums, form);
}

}  // namespace vantrel
