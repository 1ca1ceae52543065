/*
 * Turns a stored word (a stock movement type, a serial or transfer status, a unit event kind, a
 * measure type) into its translation key. Each public function owns one small table and hands it
 * to the shared lookup. lookup returns the key paired with the word, or the word itself unchanged
 * when no row of that table matches it.
 */
#include "ui/stock/stock_texts.h"

#include <utility>

namespace tavo {

namespace {

// N is deduced from the array, so each table is scanned whole without a stored size. Rows are
// compared in order, and the first matching stored word wins.
template <std::size_t N>
QString lookup(const std::pair<const char*, const char*> (&table)[N], const QString& word) {
    for (const auto& [stored, key] : table)
        if (word == QLatin1String(stored)) return QString::fromLatin1(key);
    // An unknown word comes back as the result. For example, movementKey("gift") returns "gift",
    // and the callers then pass that word to tr() as a key as it stands.
    return word;
}

}  // namespace

QString movementKey(const QString& type) {
    // The table is static, so it is built once, on the first call. The "sold" row here and the
    // "sold" rows in the tables below are separate rows with separate keys.
    static const std::pair<const char*, const char*> table[] = {{"opening", trKey("move_opening")},
                                                                {"received", trKey("move_received")},
                                                                {"sold", trKey("move_sold")},
                                                                {"returned", trKey("move_returned")},
                                                                {"adjusted", trKey("move_adjusted")},
                                                                {"counted", trKey("move_counted")},
                                                                {"transfer_in", trKey("move_transfer_in")},
                                                                {"transfer_out", trKey("move_transfer_out")}};
    return lookup(table, type);
}

QString serialStatusKey(const QString& status) {
    static const std::pair<const char*, const char*> table[] = {{"in_stock", trKey("status_in_stock")},
                                                                {"sold", trKey("status_sold")},
                                                                {"returned", trKey("status_returned")},
                                                                {"missing", trKey("status_missing")},
                                                                {"in_transit", trKey("status_in_transit")}};
    return lookup(table, status);
}

QString unitEventKey(const QString& kind) {
    static const std::pair<const char*, const char*> table[] = {{"received", trKey("unit_received")},
                                                                {"trade_in", trKey("unit_trade_in")},
                                                                {"sold", trKey("unit_sold")},
                                                                {"returned", trKey("unit_returned")},
                                                                {"missing", trKey("unit_missing")}};
    return lookup(table, kind);
}

QString transferStatusKey(const QString& status) {
    static const std::pair<const char*, const char*> table[] = {{"sent", trKey("transfer_sent")},
                                                                {"received", trKey("transfer_received")}};
    return lookup(table, status);
}

QString measureKey(const QString& type) {
    static const std::pair<const char*, const char*> table[] = {{"count", trKey("measure_count")},
                                                                {"variant", trKey("measure_variant")},
                                                                {"measure", trKey("measure_measure")},
                                                                {"pack", trKey("measure_pack")},
                                                                {"serial", trKey("measure_serial")}};
    return lookup(table, type);
}

}  // namespace tavo
