// SPDX-License-Identifier: MIT
// Overflow-checked size arithmetic, for every size that comes from a file or
// an image. Each helper gives the result, or nothing when it does not fit.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantrel::checked {

template <std::unsigned_integral T>
constexpr std::optional<T> mul(T a, T b) {
    T r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

template <std::unsigned_integral T>
constexpr std::optional<T> add(T a, T b) {
    T r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// The product of several factors, all taken as std::size_t.
template <std::unsigned_integral... Ts>
constexpr std::optional<std::size_t> size_product(Ts... factors) {
    std::size_t r = 1;
    for (std::size_t f : {static_cast<std::size_t>(factors)...}) {
        if (__builtin_mul_overflow(r, f, &r)) return std::nullopt;
    }
    return r;
}

}  // namespace vantrel::checked
