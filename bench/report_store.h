// The store of the report benchmarks: one year of trading, 400,000 sales
// with 1,000,000 sale lines at two locations, their payments, 4,000 returns
// and 3,650 expenses. Built once into the temporary folder and reused.
#pragma once

#include "data/tavo_db.h"

#include <QDate>
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace tavo::bench {

// Builds the SQLite store for the report benchmarks and keeps it in the temporary folder for later
// runs. fill writes a year of sales, lines, payments, returns with their refunds, and expenses
// from a fixed seed, so every build gives the same rows; fillStock adds the locations, products,
// opening deliveries and sold movements copied from the sale lines. store() and stockedStore()
// each open their file once per process and build only when a ready flag is absent. Both fills
// raise sync_flag.applying around their writes and checkpoint the write-ahead log afterwards.
inline constexpr int kSales = 400'000;  // lines per sale cycle 1..4: 1,000,000 lines
inline constexpr int kProducts = 2'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

// Local midnight, so the epoch values depend on the machine's time zone; every window the
// benchmarks compute goes through the same function.
inline std::int64_t localMidnight(int y, int m, int d) { return QDate(y, m, d).startOfDay().toMSecsSinceEpoch(); }

inline const std::int64_t kYearStart = localMidnight(2025, 1, 1);
inline const std::int64_t kYearEnd = localMidnight(2026, 1, 1);

// A different file from stockedStore's, so the two stores never share rows.
inline QString storePath() { return QDir::temp().filePath(QStringLiteral("tavo_report_bench_v1.sqlite")); }

inline void fill(Db& db) {
    // Must be set back to 0 at the end, or the benchmarks' own writes would queue nothing for sync
    // either.
    db.execute(QStringLiteral("UPDATE sync_flag SET applying = 1"));  // rows as if pulled: no outbox
    db.transaction([](Db& db) {
        const QString sale = QStringLiteral(
            "INSERT INTO sales (id, created_at, updated_at, device_id, user_id, deleted, number, location_id,"
            " subtotal_kobo, discount_kobo, total_kobo, cost_kobo, vat_kobo, fee_kobo) VALUES (?,?,?,'d',?,0,'n',?,?,?,?,?,?,?)");
        const QString line = QStringLiteral(
            "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, deleted, sale_id, product_id,"
            " product_name, unit_name, unit_factor_milli, qty_milli, base_qty_milli, unit_price_kobo, discount_kobo,"
            " line_total_kobo, cost_kobo, vat_kobo) VALUES (?,?,?,'d',?,0,?,?,?,'piece',1000,?,?,?,?,?,?,?)");
        const QString pay = QStringLiteral(
            "INSERT INTO payments (id, created_at, updated_at, device_id, user_id, deleted, sale_id, method,"
            " amount_kobo, kind) VALUES (?,?,?,'d',?,0,?,?,?,?)");
        const QString ret = QStringLiteral(
            "INSERT INTO sale_returns (id, created_at, updated_at, device_id, user_id, deleted, sale_id, sale_line_id,"
            " product_id, base_qty_milli, refund_kobo, cost_kobo, vat_kobo, method) VALUES (?,?,?,'d',?,0,?,?,?,?,?,?,?,'cash')");
        const QString exp = QStringLiteral(
            "INSERT INTO expenses (id, created_at, updated_at, device_id, user_id, deleted, category, amount_kobo,"
            " location_id) VALUES (?,?,?,'d',?,0,'transport',?,?)");
        const char* methods[] = {"cash", "transfer", "pos", "cash", "credit"};
        const std::int64_t span = kYearEnd - kYearStart;
        // A fixed nonzero seed: xorshift never leaves zero, and the same seed rebuilds identical
        // data.
        std::uint64_t seed = 88172645463325252ull;
        const auto next = [&seed] {  // xorshift64
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        for (int i = 0; i < kSales; ++i) {
            // Sales are spaced evenly over the year; sale 200,000 falls at mid-year. span * i
            // stays near 1.3e16, well inside int64.
            const std::int64_t at = kYearStart + span * i / kSales;
            const QString saleId = QStringLiteral("s%1").arg(i);
            const QString user = QStringLiteral("u%1").arg(i % 5);
            // Every tenth sale is at "store": 40,000 of the 400,000.
            const QString location = i % 10 == 0 ? QStringLiteral("store") : QStringLiteral("shop");
            const int lines = 1 + i % 4;
            std::int64_t total = 0, cost = 0, vat = 0;
            QString firstLine, firstProduct;
            std::int64_t firstQty = 0, firstTotal = 0, firstCost = 0;
            for (int k = 0; k < lines; ++k) {
                const int p = static_cast<int>(next() % kProducts);
                // Quantities are in thousandths: 1000 to 3000 means one to three pieces.
                const std::int64_t qty = 1000 * (1 + static_cast<std::int64_t>(next() % 3));
                const std::int64_t price = 5000 + 100 * (p % 500);
                // Product 1234 has price 5000 + 100 * 234 = 28,400; two pieces give 56,800.
                const std::int64_t gross = price * qty / 1000;
                // Only the first line of every seventh sale carries a 100 discount.
                const std::int64_t disc = k == 0 && i % 7 == 0 ? 100 : 0;
                const std::int64_t lineTotal = gross - disc;
                // Cost is 70% of the line total and VAT 7.5% on every third sale; 56,800 gives
                // cost 39,760 and VAT 4,260.
                const std::int64_t lineCost = lineTotal * 7 / 10;
                const std::int64_t lineVat = i % 3 == 0 ? lineTotal * 75 / 1000 : 0;
                const QString lineId = saleId + u'-' + QString::number(k);
                const QString productId = QStringLiteral("p%1").arg(p);
                db.execute(line, {lineId, at, at, user, saleId, productId, QStringLiteral("Item %1").arg(p), qty, qty,
                                  price, disc, lineTotal, lineCost, lineVat});
                if (k == 0) {
                    firstLine = lineId;
                    firstProduct = productId;
                    firstQty = qty;
                    firstTotal = lineTotal;
                    firstCost = lineCost;
                }
                total += lineTotal;
                cost += lineCost;
                vat += lineVat;
            }
            // The sale-level discount is 0 because line discounts already reduced the subtotal;
            // every fiftieth sale adds a 20,000 fee.
            db.execute(sale,
                       {saleId, at, at, user, location, total, 0, total + vat, cost, vat, i % 50 == 0 ? 20000 : 0});
            // One payment covers the total with VAT; "cash" appears twice among the five methods,
            // so two sales in five are cash.
            db.execute(pay, {QStringLiteral("y%1").arg(i), at, at, user, saleId, methods[i % 5], total + vat,
                             QStringLiteral("sale")});
            // Every hundredth sale, 4,000 in all, returns its first line without VAT, and a
            // negative "refund" payment matches the refunded amount.
            if (i % 100 == 0) {  // the first line comes back an hour later
                const std::int64_t back = at + 3'600'000;
                db.execute(ret, {QStringLiteral("r%1").arg(i), back, back, user, saleId, firstLine, firstProduct,
                                 firstQty, firstTotal, firstCost, 0});
                db.execute(pay, {QStringLiteral("z%1").arg(i), back, back, user, saleId, QStringLiteral("cash"),
                                 -firstTotal, QStringLiteral("refund")});
            }
        }
        // Ten expenses a day, on the hour from midnight, amounts 1,000 to 1,090, alternating
        // between the two locations: 3,650 rows.
        for (int d = 0; d < 365; ++d)
            for (int k = 0; k < 10; ++k) {
                const std::int64_t at = kYearStart + d * kDayMs + k * 3'600'000;
                db.execute(exp, {QStringLiteral("e%1-%2").arg(d).arg(k), at, at, QStringLiteral("u%1").arg(k % 5),
                                 1000 + 10 * k, k % 2 == 0 ? QStringLiteral("shop") : QStringLiteral("store")});
            }
        // Written as the transaction's last step, so the flag is checked only after every row
        // above has been executed.
        db.setSetting(QStringLiteral("bench_ready"), QStringLiteral("1"));
    });
    db.execute(QStringLiteral("UPDATE sync_flag SET applying = 0"));
    // Truncating the log leaves every row in the main file before any timing begins.
    db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

/// The store, built at the first use; the same for every benchmark of the run.
inline std::shared_ptr<TavoDb> store() {
    // Initialised once per process; later calls return the same connection.
    static std::shared_ptr<TavoDb> db = [] {
        auto db = TavoDb::open(storePath());
        // result() waits for the read, so the decision to build is made before anything else uses
        // the store.
        const bool ready = db->getSetting(QStringLiteral("bench_ready")).result().has_value();
        if (!ready) {
            std::fprintf(stderr, "building %s ...\n", qPrintable(storePath()));
            // The fill runs on the store's own worker; waitForFinished blocks until it ends.
            db->run([](Db& d) { fill(d); }).waitForFinished();
        }
        return db;
    }();
    return db;
}

/// What the report page reads next to the figures: the two locations, the
/// 2,000 products with a low-stock level on every tenth, a delivery of each at
/// both locations at the start of the year, and a "sold" movement for every
/// sale line of the last 40 days of the year (about 110,000).
inline void fillStock(Db& db) {
    db.execute(QStringLiteral("UPDATE sync_flag SET applying = 1"));
    db.transaction([](Db& db) {
        db.execute(
            QStringLiteral("INSERT INTO locations (id, created_at, updated_at, device_id, user_id, deleted, name,"
                           " kind) VALUES ('shop',1,1,'d','u',0,'Main shop','shop'),"
                           " ('store',2,2,'d','u',0,'Annex','shop')"));
        const QString product = QStringLiteral(
            "INSERT INTO products (id, created_at, updated_at, device_id, user_id, deleted, name, measure_type,"
            " base_unit, cost_price_kobo, sell_price_kobo, low_stock_level, active)"
            " VALUES (?,1,1,'d','u',0,?,'count','piece',?,?,?,1)");
        const QString received = QStringLiteral(
            "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, deleted, product_id,"
            " location_id, type, qty_milli, cost_kobo) VALUES (?,?,?,'d','u',0,?,?,'received',?,?)");
        for (int p = 0; p < kProducts; ++p) {
            const std::int64_t price = 5000 + 100 * (p % 500);
            const QString id = QStringLiteral("p%1").arg(p);
            db.execute(product, {id, QStringLiteral("Item %1").arg(p), price * 7 / 10, price,
                                 p % 10 == 0 ? std::int64_t{400'000} : std::int64_t{0}});
            for (const char* location : {"shop", "store"})
                db.execute(received, {QStringLiteral("m-%1-%2").arg(location).arg(p), kYearStart, kYearStart, id,
                                      QString::fromLatin1(location), std::int64_t{500'000}, price * 7 / 10});
        }
        // One sold movement per sale line of the last 40 days, with a negative quantity and the
        // sale as reference; the id comes from the line id, so none repeat.
        db.execute(
            QStringLiteral(
                "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, deleted, product_id,"
                " location_id, type, qty_milli, cost_kobo, reference_id)"
                " SELECT 'sold-' || l.id, s.created_at, s.created_at, 'd', s.user_id, 0, l.product_id,"
                " s.location_id, 'sold', -l.base_qty_milli, l.cost_kobo, s.id"
                " FROM sale_lines l JOIN sales s ON s.id = l.sale_id WHERE s.created_at >= ?"),
            {kYearEnd - 40 * kDayMs});
        db.setSetting(QStringLiteral("bench_stock_ready"), QStringLiteral("1"));
    });
    db.execute(QStringLiteral("UPDATE sync_flag SET applying = 0"));
    db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

/// A store of its own with the year of trading and the stock the report
/// page reads; built once.
inline std::shared_ptr<TavoDb> stockedStore() {
    static std::shared_ptr<TavoDb> db = [] {
        // Its own file, so it does not depend on store() having been built.
        const QString path = QDir::temp().filePath(QStringLiteral("tavo_report_page_bench_v1.sqlite"));
        auto db = TavoDb::open(path);
        if (!db->getSetting(QStringLiteral("bench_stock_ready")).result().has_value()) {
            std::fprintf(stderr, "building %s ...\n", qPrintable(path));
            db->run([](Db& d) {
                  // fill and fillStock commit separately; a file whose sales were written but
                  // whose stock was not keeps its sales and gets only the stock.
                  if (!d.getSetting(QStringLiteral("bench_ready")).has_value()) fill(d);
                  fillStock(d);
              }).waitForFinished();
        }
        return db;
    }();
    return db;
}

}  // namespace tavo::bench
