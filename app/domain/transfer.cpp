/*
 * Works out each transfer line's shortfall and the total lost in transit, throwing
 * TooLarge("quantity") where a subtraction or the running sum overflows 64 bits.
 */
#include "domain/transfer.h"

#include "domain/wide_int.h"

#include <stdexcept>

namespace tavo {

std::int64_t shortOf(const TransferLineResult& l) {
    std::int64_t missing;
    if (__builtin_sub_overflow(l.sentMilli, l.receivedMilli, &missing) ||
        __builtin_sub_overflow(missing, l.backMilli, &missing))
        throw TooLarge("quantity");
    return missing;
}

std::int64_t totalMissing(const std::vector<TransferLineResult>& lines) {
    std::int64_t sum = 0;
    for (const TransferLineResult& l : lines) {
        const std::int64_t missing = shortOf(l);
        // A line where more arrived than was sent is skipped, so it never offsets another line's
        // loss.
        if (missing > 0 && __builtin_add_overflow(sum, missing, &sum)) throw TooLarge("quantity");
    }
    return sum;
}

}  // namespace tavo
