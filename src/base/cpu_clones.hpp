// SPDX-License-Identifier: MIT
// Hot loops built twice: for baseline x86-64 and for a newer processor level,
// the right build picked once when the program loads (GCC function clones).
// Defining VANTREL_NO_CPU_CLONES builds the portable loops alone: to test them
// on a processor that would otherwise run the second build, and for the fuzz
// harnesses, whose coverage runtime is not ready when load-time resolvers run.
// Defining VANTREL_FORCE_CPU (as "arch=x86-64-v3", say) builds the hot loops
// for that level alone, without a resolver: the fuzz harnesses reach the
// second build's code that way.
#pragma once

#if defined(VANTREL_FORCE_CPU)
#define VANTREL_CPU_CLONES(...) __attribute__((target(VANTREL_FORCE_CPU)))
#elif defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(VANTREL_NO_CPU_CLONES)
#define VANTREL_CPU_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define VANTREL_CPU_CLONES(...)
#endif
