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
    /// Sent but never carried: serial units sold (or back on the shelf) where
    /// they were sent from before they could leave, given back there.
    std::int64_t backMilli = 0;

    bool operator==(const TransferLineResult&) const = default;
};

/// The sum over the lines of sent minus received minus given back where that
/// is above 0; a line where more arrived than was sent adds nothing.
std::int64_t totalMissing(const std::vector<TransferLineResult>& lines);

/// What the line is short of: sent minus received minus given back (0 or less
/// when all that left arrived).
std::int64_t shortOf(const TransferLineResult& line);

}  // namespace tavo
