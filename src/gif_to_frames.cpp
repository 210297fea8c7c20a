#include "gif_to_frames.hpp"

#include "base/fatal.hpp"

namespace vantrel {

void export_gif_frames(const std::string&, const std::string&) { fatal_own("mode not available yet"); }

}  // namespace vantrel
