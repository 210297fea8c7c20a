// SPDX-License-Identifier: MIT
// Path rules on arbitrary bytes: no crash, and the rules agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace {

// The components of a path by the rules paths.hpp states, split here on
// their own: at "/", repeated and trailing separators counting as one, "."
// dropped except at the start of a relative path, a leading "/" the root.
std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        out.push_back(p.substr(0, 1));
    } else if (p.starts_with(".") && (p.size() == 1 || p[1] == '/')) {
        out.push_back(p.substr(0, 1));
        i = 1;
    }
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        const std::size_t start = i;
        while (i < p.size() && p[i] != '/') ++i;
        const std::string_view c = p.substr(start, i - start);
        if (!c.empty() && c != ".") out.push_back(c);
    }
    return out;
}

}  // namespace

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
    std::string lossy = vantrel::utf8::lossy(path);
    if (!vantrel::utf8::is_valid(lossy)) std::abort();
    if (vantrel::utf8::is_valid(path) && lossy != path) std::abort();
    return 0;
}
