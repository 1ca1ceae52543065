// Stock sent between locations: what arrived of each line and what went
// missing in transit. Pure: no database.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo {

/// The outcome of one transfer line at receiving, in thousandths of the base unit.
struct TransferLineResult {
    std::int64_t sentMilli = 0;
    std::int64_t receivedMilli = 0;

    bool operator==(const TransferLineResult&) const = default;
};

/// The sum over the lines of sent minus received where that is above 0; a line
/// where more arrived than was sent adds nothing.
std::int64_t totalMissing(const std::vector<TransferLineResult>& lines);

}  // namespace tavo
