// Overflow-checked integer helpers shared by the money rules. Intermediate
// products are held in 128 bits; results are narrowed back to 64 bits with a
// check instead of wrapping around.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace tavo {

/// A number beyond what its figure may hold: a result that does not fit in 64
/// bits, or a value past its bound (domain/bounds.h). Thrown before anything
/// is written; the message names the figure, never the value.
class TooLarge : public std::overflow_error {
public:
    using std::overflow_error::overflow_error;
};

}  // namespace tavo

namespace tavo::wide {

using i128 = __int128;
using u128 = unsigned __int128;

/// The 64-bit value of v; throws TooLarge when it does not fit.
inline std::int64_t narrow(i128 v) {
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
        throw TooLarge("number too large");
    return static_cast<std::int64_t>(v);
}

/// v held within +-INT64_MAX: a sum read for showing that does not fit stays
/// past every bound (domain/bounds.h), so it shows as needing a fix instead
/// of failing the list it is in. Symmetric, so negating it never overflows.
inline std::int64_t saturate(i128 v) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    if (v > max) return max;
    if (v < -max) return -max;
    return static_cast<std::int64_t>(v);
}

/// a + b held within +-INT64_MAX (saturate): for sums read for showing.
inline std::int64_t addHeld(std::int64_t a, std::int64_t b) { return saturate(i128(a) + b); }

/// a + b, throwing TooLarge instead of wrapping.
inline std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) throw TooLarge("number too large");
    return r;
}

/// a - b, throwing TooLarge instead of wrapping.
inline std::int64_t sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) throw TooLarge("number too large");
    return r;
}

/// a / b rounded half away from zero, from quotient and remainder (no 2a term
/// that could overflow). Throws std::invalid_argument("divide by zero").
inline i128 divRound(i128 a, i128 b) {
    if (b == 0) throw std::invalid_argument("divide by zero");
    const u128 ua = a < 0 ? u128(0) - u128(a) : u128(a);
    const u128 ub = b < 0 ? u128(0) - u128(b) : u128(b);
    u128 q = ua / ub;
    const u128 r = ua % ub;
    if (r >= ub - r) ++q;  // 2r >= |b|: the half goes away from zero
    if (ua == 0) return 0;
    return ((a < 0) != (b < 0)) ? -i128(q) : i128(q);
}

}  // namespace tavo::wide
