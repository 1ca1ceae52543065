#include "domain/transfer.h"

#include "domain/wide_int.h"

#include <stdexcept>

namespace tavo {

std::int64_t totalMissing(const std::vector<TransferLineResult>& lines) {
    std::int64_t sum = 0;
    for (const TransferLineResult& l : lines) {
        std::int64_t missing;
        if (__builtin_sub_overflow(l.sentMilli, l.receivedMilli, &missing) ||
            (missing > 0 && __builtin_add_overflow(sum, missing, &sum)))
            throw TooLarge("quantity");
    }
    return sum;
}

}  // namespace tavo
