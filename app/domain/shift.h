// The cash summary of one cash-drawer shift. Pure: no database.
#pragma once

#include "domain/bounds.h"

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
    /// - refunds - expenses, made in 128 bits. Held (kHeldFigure) when any of
    /// them is held or past the total's bound, or the result is: a difference
    /// of held sums is never a figure.
    std::int64_t expectedKobo() const {
        FigureSum sum;
        sum.add(openingKobo);
        sum.add(cashSalesKobo);
        sum.add(cashDebtPaymentsKobo);
        sum.subtract(cashRefundsKobo);
        sum.subtract(cashExpensesKobo);
        return sum.figure();
    }
    /// Whether the expected cash is a figure the drawer can be checked against.
    bool expectedHolds() const { return withinBound(Bound::total, expectedKobo()); }

    bool operator==(const ShiftCash&) const = default;
};

}  // namespace tavo
