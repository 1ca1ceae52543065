// The cash summary of one cash-drawer shift. Pure: no database.
#pragma once

#include "domain/wide_int.h"

#include <cstdint>

namespace tavo {

/// What went through the drawer in one shift, all kobo. Refunds and expenses
/// are positive amounts that come off the expected cash.
struct ShiftCash {
    std::int64_t openingKobo = 0;           ///< cash counted in at opening
    std::int64_t cashSalesKobo = 0;         ///< cash taken for sales in the shift
    std::int64_t cashRefundsKobo = 0;       ///< cash paid back for returns of the shift's sales
    std::int64_t cashExpensesKobo = 0;      ///< cash expenses of the shift
    std::int64_t cashDebtPaymentsKobo = 0;  ///< cash customers paid against their debts in the shift

    /// The cash that should be in the drawer: opening + sales + debt payments
    /// - refunds - expenses.
    /// Held within 64 bits (wide::saturate) when stored figures past their
    /// bounds would take it further.
    std::int64_t expectedKobo() const {
        return wide::saturate(wide::i128(openingKobo) + cashSalesKobo + cashDebtPaymentsKobo - cashRefundsKobo -
                              cashExpensesKobo);
    }

    bool operator==(const ShiftCash&) const = default;
};

}  // namespace tavo
