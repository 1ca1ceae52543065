// The item list on a large shop: 100k items and 1M stock movements over two
// locations. The list with stock at a location and a search by name, through
// ItemsRepo and as the same reads written by hand against the SQLite C API on
// the same worker; both hand their rows back through the worker's future.
#include "bench_shop.h"
#include "data/items_repo.h"

#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tavo {
namespace {

using bench_shop::Shop;
using bench_shop::shop;

// Times two reads on the shared benchmark shop, the item list with stock at one location and a
// search by name or barcode, each done through ItemsRepo and again through hand-written SQLite C
// API statements run on the same database worker through Db::run. handWritten builds the items
// query from kItemColumns with a stock expression picked by Read. It steps the rows into RawItem
// records, then reads unit conversions and variants into RawUnit lists keyed by product id. Each
// benchmark waits on takeResult in every iteration and reports the last item count as a counter.
const QString kSearch = QStringLiteral("peak milk");  // about 120 items

// --- The same reads by hand ---------------------------------------------------

struct RawItem {
    QString id, name, categoryId, measureType, baseUnit, buyUnit, barcode, categoryName;
    std::int64_t cost = 0, sell = 0, low = 0, stock = 0, locationPrice = -1;
};
struct RawUnit {
    QString productId, unitName;
    std::int64_t factor = 0, sell = -1;
};

// Reads a column as UTF-16: sqlite3_column_bytes16 counts bytes, so halving it gives the char16_t
// length. A NULL column gives a null QString.
QString text(sqlite3_stmt* s, int col) {
    const auto* p = reinterpret_cast<const char16_t*>(sqlite3_column_text16(s, col));
    return p ? QString::fromUtf16(p, sqlite3_column_bytes16(s, col) / 2) : QString();
}

// Throws with the connection's error message, so a bad statement ends the run instead of being
// stepped as a null handle.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return s;
}

// handWritten fills %1 with the stock expression, which becomes column 11. ?1 is the location,
// shared by the price join and the stock filter, so the stock and the location price always refer
// to the same location.
const char* const kItemColumns =
    "SELECT p.id, p.name, p.category_id, p.measure_type, p.base_unit, p.buy_unit, p.barcode, p.cost_price_kobo, "
    "p.sell_price_kobo, p.low_stock_level, c.name, %1, lp.sell_price_kobo FROM products p "
    "LEFT JOIN categories c ON c.id = p.category_id AND c.deleted = 0 "
    "LEFT JOIN location_prices lp ON lp.product_id = p.id AND lp.location_id = ?1 AND lp.deleted = 0 ";

// list joins a stock subquery grouped by product; listOnePass is the same subquery with NOT
// INDEXED, which makes it scan stock_movements once; search sums stock with a correlated subquery
// for each matched product and filters by name or barcode.
enum class Read { list, listOnePass, search };

/// What the hand-written reads give: the items in order, their extra units
/// and variants by product.
struct RawList {
    std::vector<RawItem> items;
    QHash<QString, std::vector<RawUnit>> extras;
};

/// Products with stock, category and location price, then their units and
/// variants grouped by product: what the list shows.
RawList handWritten(Db& d, Read read) {
    const bool search = read == Read::search;
    sqlite3* db = d.handle();
    const QByteArray itemsSql =
        search ? QString::fromLatin1(kItemColumns)
                         .arg(
                             "(SELECT COALESCE(SUM(m.qty_milli), 0) FROM stock_movements m WHERE m.deleted = 0 "
                             "AND m.product_id = p.id AND m.location_id = ?1)")
                         .toUtf8() +
                     "WHERE p.deleted = 0 AND p.active = 1 AND (LOWER(p.name) LIKE ?2 ESCAPE '\\' OR p.barcode = ?3) "
                     "ORDER BY p.name"
               : QString::fromLatin1(kItemColumns).arg("COALESCE(s.q, 0)").toUtf8() +
                     "LEFT JOIN (SELECT product_id, SUM(qty_milli) AS q FROM stock_movements " +
                     QByteArray(read == Read::listOnePass ? "NOT INDEXED " : "") +
                     "WHERE deleted = 0 AND location_id = ?1 GROUP BY product_id) s ON s.product_id = p.id "
                     "WHERE p.deleted = 0 AND p.active = 1 ORDER BY p.name";
    // pattern wraps the search in % so LIKE matches it anywhere in the lowered name; code is
    // compared exactly with the barcode. SQLITE_STATIC holds because these arrays outlive every
    // statement they are bound to.
    const QByteArray location = "shop-A", pattern = "%" + kSearch.toUtf8() + "%", code = kSearch.toUtf8();

    std::vector<RawItem> items;
    sqlite3_stmt* s = prepare(db, itemsSql.constData());
    sqlite3_bind_text(s, 1, location.constData(), -1, SQLITE_STATIC);
    if (search) {
        sqlite3_bind_text(s, 2, pattern.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, code.constData(), -1, SQLITE_STATIC);
    }
    // Columns 0 to 6 and 10 are text; 7 to 9 are cost, sell and low level; 11 is stock and 12 the
    // location price.
    while (sqlite3_step(s) == SQLITE_ROW) {
        RawItem r{text(s, 0), text(s, 1), text(s, 2), text(s, 3), text(s, 4), text(s, 5), text(s, 6), text(s, 10)};
        r.cost = sqlite3_column_int64(s, 7);
        r.sell = sqlite3_column_int64(s, 8);
        r.low = sqlite3_column_int64(s, 9);
        r.stock = sqlite3_column_int64(s, 11);
        // With no location_prices row the column is NULL and locationPrice stays -1, which marks
        // "no location price".
        if (sqlite3_column_type(s, 12) != SQLITE_NULL) r.locationPrice = sqlite3_column_int64(s, 12);
        items.push_back(std::move(r));
    }
    sqlite3_finalize(s);

    // Repeats the product search so only the units of matched products are read. The parameters
    // are renumbered ?1 and ?2 because these statements take no location.
    const char* const filter = search ? " AND product_id IN (SELECT id FROM products WHERE deleted = 0 AND active = 1 "
                                        "AND (LOWER(name) LIKE ?1 ESCAPE '\\' OR barcode = ?2))"
                                      : "";
    QHash<QString, std::vector<RawUnit>> extras;
    // Variants are read as units with size as the unit name and a fixed factor of 1000, so both
    // tables fill RawUnit.
    for (const char* table : {"SELECT product_id, unit_name, factor_milli, sell_price_kobo FROM unit_conversions",
                              "SELECT product_id, size, 1000, sell_price_kobo FROM product_variants"}) {
        const QByteArray sql = QByteArray(table) + " WHERE deleted = 0" + filter;
        s = prepare(db, sql.constData());
        if (search) {
            sqlite3_bind_text(s, 1, pattern.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, code.constData(), -1, SQLITE_STATIC);
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            RawUnit u{text(s, 0), text(s, 1), sqlite3_column_int64(s, 2)};
            // A NULL price leaves sell at -1.
            if (sqlite3_column_type(s, 3) != SQLITE_NULL) u.sell = sqlite3_column_int64(s, 3);
            extras[u.productId].push_back(std::move(u));
        }
        sqlite3_finalize(s);
    }
    // extras has keys only for products with at least one unit or variant.
    return {std::move(items), std::move(extras)};
}

// --- Benchmarks ----------------------------------------------------------------

void BM_ListAtLocation_Repo(benchmark::State& state) {
    Shop& s = shop();
    std::size_t n = 0;
    // takeResult blocks until the worker hands back the rows, so each iteration includes the hop
    // to the worker and back.
    for (auto _ : state) n = s.repo->items().takeResult().size();
    state.counters["items"] = static_cast<double>(n);
}

void BM_ListAtLocation_Sql(benchmark::State& state) {
    Shop& s = shop();
    std::size_t n = 0;
    for (auto _ : state) n = s.db->run([](Db& d) { return handWritten(d, Read::list); }).takeResult().items.size();
    state.counters["items"] = static_cast<double>(n);
}

/// The same, with the stock summed in one pass over the movements as the
/// repository does.
void BM_ListAtLocation_SqlOnePass(benchmark::State& state) {
    Shop& s = shop();
    std::size_t n = 0;
    for (auto _ : state)
        n = s.db->run([](Db& d) { return handWritten(d, Read::listOnePass); }).takeResult().items.size();
    state.counters["items"] = static_cast<double>(n);
}

void BM_SearchByName_Repo(benchmark::State& state) {
    Shop& s = shop();
    std::size_t n = 0;
    for (auto _ : state) n = s.repo->items({.search = kSearch}).takeResult().size();
    state.counters["items"] = static_cast<double>(n);
}

void BM_SearchByName_Sql(benchmark::State& state) {
    Shop& s = shop();
    std::size_t n = 0;
    for (auto _ : state) n = s.db->run([](Db& d) { return handWritten(d, Read::search); }).takeResult().items.size();
    state.counters["items"] = static_cast<double>(n);
}

// UseRealTime is set because the queries run on the worker thread, and the calling thread's CPU
// time would miss them. The lists get at least 2 s of runs, the smaller search 1 s.
BENCHMARK(BM_ListAtLocation_Repo)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ListAtLocation_Sql)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ListAtLocation_SqlOnePass)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SearchByName_Repo)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SearchByName_Sql)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace
}  // namespace tavo

BENCHMARK_MAIN();
