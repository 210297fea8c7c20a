// SPDX-License-Identifier: MIT
// Path rules on arbitrary bytes: no crash, and the rules agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::paths;
    std::string path(reinterpret_cast<const char*>(data), size);
    auto name = last_name(path);
    auto ext = extension(path);
    auto par = parent(path);
    if (ext && !name) std::abort();
    if (ext && name && name->size() <= ext->size()) std::abort();
    if (par && par->size() > path.size()) std::abort();
    if (par && name) {
        // The parent joined with the last name names the same components.
        auto joined = join(*par, *name);
        if (components(joined) != components(path) && path.find("/.") == std::string::npos &&
            path.find("./") == std::string::npos)
            std::abort();
    }
    std::string lossy = utf8_lossy(path);
    if (!is_valid_utf8(lossy)) std::abort();
    if (is_valid_utf8(path) && lossy != path) std::abort();
    return 0;
}
