// SPDX-License-Identifier: MIT
// Coverage feedback for libFuzzer from g++'s -fsanitize-coverage=trace-pc.
//
// g++ instruments every basic block with a call to __sanitizer_cov_trace_pc,
// which current libFuzzer runtimes no longer serve. This shim turns each call
// into an edge counter (a hash of the previous and the current block) in an
// inline 8-bit counter region that it registers with libFuzzer, the same kind
// of feedback clang's -fsanitize=fuzzer gives. The harness binaries link it
// first, ahead of the runtime's own definition.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);

namespace {

constexpr std::size_t COUNTERS = 1 << 18;
alignas(64) std::uint8_t edge_counters[COUNTERS];
// libFuzzer expects one (pc, flags) pair per counter; the pcs are the counter
// indices, which is enough for feature counting.
std::uintptr_t edge_pcs[COUNTERS * 2];
std::uint32_t previous_block = 0;

struct Register {
    Register() {
        for (std::size_t i = 0; i < COUNTERS; ++i) edge_pcs[2 * i] = i + 1;
        __sanitizer_cov_8bit_counters_init(edge_counters, edge_counters + COUNTERS);
        __sanitizer_cov_pcs_init(edge_pcs, edge_pcs + 2 * COUNTERS);
    }
} registration;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    auto block = static_cast<std::uint32_t>(((pc >> 4) ^ (pc >> 18)) * 0x9E3779B1u);
    std::uint32_t edge = (block ^ previous_block) & (COUNTERS - 1);
    ++edge_counters[edge];
    previous_block = block >> 1;
}

// g++ also reports floating-point comparisons, which libFuzzer does not use.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
