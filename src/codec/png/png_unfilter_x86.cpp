// SPDX-License-Identifier: MIT
#include "codec/png/png_unfilter_x86.hpp"

#if VANTREL_PNG_UNFILTER_X86
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vantrel::png {

namespace x86_64_v2 {
// Includes the same loop source twice, in one namespace per level, with macros setting the target
// attribute and the AVX2 switch; undefining them after each pass lets the next one define its own.
#define VANTREL_UNFILTER_TARGET __attribute__((target("sse4.2,ssse3,popcnt")))
#define VANTREL_UNFILTER_AVX2 0
#include "codec/png/png_unfilter_x86.inc"
#undef VANTREL_UNFILTER_TARGET
#undef VANTREL_UNFILTER_AVX2
}  // namespace x86_64_v2

namespace x86_64_v3 {
#define VANTREL_UNFILTER_TARGET __attribute__((target("arch=x86-64-v3")))
#define VANTREL_UNFILTER_AVX2 1
#include "codec/png/png_unfilter_x86.inc"
#undef VANTREL_UNFILTER_TARGET
#undef VANTREL_UNFILTER_AVX2
}  // namespace x86_64_v3

}  // namespace vantrel::png
#endif
