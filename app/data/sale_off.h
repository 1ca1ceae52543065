// A sale whose lines or payments were retired after it was written (by a Fix
// on another device, or by hand) may no longer add up: its stored total then
// stands for rows the store does not count. Such a sale is held, as a sale
// with a number past its bound is: every read that shows, prints, sums or
// exports it asks this one condition.
#pragma once

#include "data/sql.h"
#include "data/db.h"

namespace tavo {

/// The condition that the live sale `s` (a statement where sales go by `s`)
/// has a retired line or "sale" payment and its live lines (their amounts
/// with their VAT, plus the sale's fee) or its live "sale" payments do not
/// add up to its stored total. Rows past their bounds are left out of the
/// sums: the sale is held for them already, and no sum overflows. A sale's
/// own payments are written at its time (refunds and debt payments are
/// other kinds): the time index finds them, as payments have none by sale.
/// Each part is asked only when the one before it holds, so a sale with no
/// retired row costs one look-up in each index.
inline QString saleOffSql(Db& db, const QString& s) {
    return QStringLiteral(
               "((EXISTS (SELECT 1 FROM sale_lines ol WHERE ol.sale_id = %1.id AND ol.deleted = 1)"
               " OR EXISTS (SELECT 1 FROM payments op WHERE op.created_at = %1.created_at AND op.sale_id = %1.id"
               " AND op.deleted = 1 AND op.kind = 'sale'))"
               " AND (%1.total_kobo IS NOT %1.fee_kobo + (SELECT COALESCE(SUM(ol.line_total_kobo + ol.vat_kobo),0)"
               " FROM sale_lines ol WHERE ol.sale_id = %1.id AND ol.deleted = 0 AND NOT %2)"
               " OR %1.total_kobo IS NOT (SELECT COALESCE(SUM(op.amount_kobo),0) FROM payments op"
               " WHERE op.created_at = %1.created_at AND op.sale_id = %1.id AND op.deleted = 0 AND op.kind = 'sale'"
               " AND NOT %3)))")
        .arg(s, pastBoundSql(db.saleLines(), QStringLiteral("ol")), pastBoundSql(db.payments(), QStringLiteral("op")));
}

}  // namespace tavo
