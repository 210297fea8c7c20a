#include "frames.hpp"

#include "base/fatal.hpp"

namespace vantrel {

StripImage compose_strip(std::vector<FramePixels>, std::uint32_t, std::uint32_t, std::uint32_t) {
    fatal_own("compose_strip not available yet");
}

}  // namespace vantrel
