/*
 * Serves the shop's catalogue: it reads items with their stock, units, variants and location
 * prices, finds items by barcode or serial, and writes stock movements, deliveries, new items,
 * imports, serial counts, price changes, mends and deletions. Each public method reads the current
 * location or takes a CtxSnapshot on the calling thread, then hands the work to the database
 * worker, with `run` for reads and `transaction` (or `bulkTransaction` for imports) for writes.
 * The static helpers taking `Db&` and a snapshot do the real writing, so that several of them,
 * such as `_addItem` then `_receive` in addAndReceive, share one transaction. Stock is the sum of
 * live movements at a location, except that an item sold by serial shows the count of its units
 * for sale. Every serial write first passes requireNoLiveUnit, so no second live unit of one
 * serial identity is stored.
 */
#include "data/items_repo.h"
#include "data/unit_history.h"

#include "domain/bounds.h"
#include "domain/fold.h"
#include "domain/money.h"
#include "domain/serials.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace tavo {

namespace {

// The message of the std::invalid_argument thrown by `_receive` and `_addItem` when a unit's
// factor is below 1, kept in one place so both calls fail with the same text.
const QString kUnitFactor = QStringLiteral("unit factor must be above zero");

/// Lists at most this long read their stock, units and variants by product id.
constexpr std::size_t kFewItems = 2000;

/// Stock of every product at a location (one parameter). NOT INDEXED: one pass
/// over the table is far cheaper than walking the (product, location) index
/// with a table lookup per movement.
constexpr const char* kStockByProductSql =
    "SELECT product_id, SUM(qty_milli) AS q FROM stock_movements NOT INDEXED WHERE deleted = 0 AND location_id = ?";

/// id -> name of every row of a table with a name, deleted or not.
QHash<QString, QString> namesOf(Db& db, const char* table) {
    // Deleted rows are kept on purpose, so a history can still show the name of a supplier,
    // customer or user that was deleted later. The table name is formatted into the SQL, and every
    // call in this file passes a fixed table name.
    QHash<QString, QString> out;
    for (const ResultRow& r : db.query(QStringLiteral("SELECT id, name FROM %1").arg(QLatin1String(table))))
        out.insert(r.text("id"), r.text("name"));
    return out;
}

/// Refuses (TooLarge) an item whose units' prices would be past their bound:
/// a unit without a price of its own takes the base price times its size,
/// so a price that fits makes no unit price that does not.
void requireUnitPrices(std::int64_t costKobo, std::int64_t sellKobo, const std::vector<UnitDef>& units) {
    // Only units without a price of their own are checked, because a unit's own price was checked
    // when it was set. Example: a sell price of 150000 and a crate with factor 12000 gives 150000
    // × 12000 / 1000 = 1800000, which must be within the price bound. The product goes through a
    // 128-bit value so it cannot overflow before the division.
    for (const UnitDef& u : units) {
        if (!u.sellPriceKobo)
            requireWithin(Bound::price, wide::divRound(wide::i128(sellKobo) * u.factorMilli, 1000), "unit price");
        if (!u.costPriceKobo)
            requireWithin(Bound::price, wide::divRound(wide::i128(costKobo) * u.factorMilli, 1000), "unit cost");
    }
}

// Turns a missing, empty or whitespace-only text into none and trims the rest: " 123 " becomes
// "123" and "  " becomes none. `_addItem` uses it for the barcode, so a blank barcode is stored as
// null rather than as an empty string.
std::optional<QString> blankAsNone(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reads

namespace {

/// The ids as one JSON array parameter, for "IN (SELECT value FROM json_each(?))".
QString idsJson(const QStringList& ids) {
    // The whole list goes in as one bound parameter, however many ids it holds, for example
    // `["a","b"]` in compact form. The SQL side unpacks it with json_each.
    QJsonArray array;
    for (const QString& id : ids) array.append(id);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

/// The units for sale ("in_stock" or "returned", at `location`, or at none
/// named) of each of the products, 1000 a unit; a product without any is left out. An item sold
/// by serial has in stock what can be sold of it, as a sale checks it, whatever
/// its movements add up to (two devices that sold one phone offline leave the
/// sum one short of the units on the shelf).
QHash<QString, std::int64_t> unitsForSale(Db& db, const QStringList& productIds, const QString& location) {
    // An empty list answers an empty hash without touching the database. A unit whose location is
    // null counts as for sale at every location. Example: three "in_stock" units and one
    // "returned" unit of one product give 4 × 1000 = 4000.
    QHash<QString, std::int64_t> out;
    if (productIds.isEmpty()) return out;
    for (const ResultRow& r :
         db.query(QStringLiteral("SELECT product_id, COUNT(*) AS n FROM serial_items WHERE deleted = 0 AND status IN "
                                 "('in_stock', 'returned') AND (location_id = ? OR location_id IS NULL) "
                                 "AND product_id IN (SELECT value FROM json_each(?)) GROUP BY product_id"),
                  {location, idsJson(productIds)}))
        out.insert(r.text("product_id"), r.integer("n") * 1000);
    return out;
}

// The product's stored measure word, parsed, decides whether its stock is counted from units
// instead of movements.
bool soldBySerial(const Product& p) { return parseMeasureType(p.measureType) == MeasureType::serial; }

}  // namespace

// The whole catalogue, or the part the filter allows; no id list narrows it.
QFuture<std::vector<ItemView>> ItemsRepo::items(ItemsFilter filter) const {
    return _items(std::move(filter), std::nullopt);
}

QFuture<std::vector<ItemView>> ItemsRepo::itemsByIds(const QStringList& productIds) const {
    // An empty id list answers at once, with no trip to the database worker.
    if (productIds.isEmpty()) return QtFuture::makeReadyFuture(std::vector<ItemView>{});
    return _items({}, productIds);
}

// The location is copied on the calling thread before the work is queued, so the list uses the
// location that was current when it was asked for, even if it changes before the worker runs.
QFuture<std::vector<ItemView>> ItemsRepo::_items(ItemsFilter filter, std::optional<QStringList> ids) const {
    const QString location = _ctx->locationId;
    return _ctx->db->run([filter = std::move(filter), ids = std::move(ids), location](Db& db) {
        const auto& p = db.products();
        Expr cond = p.active == true;  // live rows only: the door adds deleted = 0
        // Set when an id list, a category or a search narrows the list; only a narrowed list may
        // read its stock, units and variants by id.
        bool narrowed = false;
        if (ids) {
            cond = cond && Expr(p.id.sql() + QStringLiteral(" IN (SELECT value FROM json_each(?))"), {idsJson(*ids)});
            narrowed = true;
        }
        if (filter.categoryId) {
            cond = cond && p.categoryId == *filter.categoryId;
            narrowed = true;
        }
        const QString search = filter.search.trimmed();
        if (!search.isEmpty()) {
            // The search is trimmed once. It matches a case-folded name containing the folded
            // search, or a barcode equal to it exactly (folding is not applied to barcodes).
            cond = cond && (p.name.folded().contains(foldCase(search)) || p.barcode == search);
            narrowed = true;
        }
        // Each product row goes straight into its view: a list of 100k items
        // then neither fills a vector of products nor moves each one again.
        std::vector<ItemView> out;
        // Sorted by name, then by id, so items of one name keep the same order from one read to
        // the next.
        db.selectRows(p, false, cond, {p.name.asc(), p.id.asc()}, false, std::nullopt, 0, -1,
                      [&out](const SqlValue* const* values) {
                          out.emplace_back().product = std::decay_t<decltype(p)>::fromValues(values);
                      });
        // No products means nothing else is worth reading.
        if (out.empty()) return out;

        // Stock, units and variants come in one query each. A short list (a
        // search) reads them for its own products by id; a long one reads
        // them for the whole catalogue, the stock by one pass over the
        // movements, which beats a lookup per movement through the index.
        const bool byId = narrowed && out.size() <= kFewItems;
        std::optional<Expr> ofProducts;
        if (byId) {
            QStringList found;
            found.reserve(static_cast<qsizetype>(out.size()));
            for (const ItemView& v : out) found << v.product.id;
            // One JSON array of the ids found. Its single parameter is reused by the stock query
            // and by every per-product table read below.
            ofProducts = Expr(QStringLiteral("product_id IN (SELECT value FROM json_each(?))"), {idsJson(found)});
        }
        QHash<QString, std::int64_t> stock;
        {
            // The location is bound first, because its `?` comes before the ids' `?` in the by-id
            // SQL. Swapping the two would read the wrong rows.
            Params params{location};
            QString sql = byId ? QStringLiteral(
                                     "SELECT product_id, SUM(qty_milli) AS q FROM stock_movements WHERE "
                                     "deleted = 0 AND location_id = ? AND ") +
                                     ofProducts->sql()
                               : QString::fromLatin1(kStockByProductSql);
            if (byId) params.push_back(ofProducts->params().front());
            // GROUP BY is appended here for both forms, so neither stored SQL text carries it. A
            // product with no live movement at the location gets no row, and so reads 0 below.
            const Rows rows = db.query(sql + QStringLiteral(" GROUP BY product_id"), params);
            stock.reserve(static_cast<qsizetype>(rows.size()));
            for (const ResultRow& r : rows) stock.insert(r.text("product_id"), r.integer("q"));
        }

        QHash<QString, QString> categoryNames;
        {
            const auto& c = db.categories();
            // Only live categories are named here. A product whose category was deleted shows no
            // category name in the list, whereas `item` below also names deleted categories.
            for (const Category& cat : db.select(c).where(c.deleted == false).get())
                categoryNames.insert(cat.id, cat.name);
        }

        // The live rows of a per-product table by product, in stored order.
        auto byProduct = [&db, &ofProducts, byId](const auto& table) {
            QHash<QString, std::vector<typename std::decay_t<decltype(table)>::Row>> grouped;
            auto q = db.select(table).where(table.deleted == false);
            if (byId) q.where(*ofProducts);
            for (auto& row : q.orderBy(OrderTerm{QStringLiteral("rowid")}).get())
                grouped[row.productId].push_back(std::move(row));
            return grouped;
        };
        QHash<QString, std::vector<UnitConversion>> units = byProduct(db.unitConversions());
        QHash<QString, std::vector<ProductVariant>> variants = byProduct(db.productVariants());
        // The location's own prices, with the newest live row winning when sync has brought two.
        const QHash<QString, std::int64_t> prices = _locationPrices(db, location);

        for (ItemView& v : out) {
            const Product& prod = v.product;
            // A product with no movements here has 0 in stock.
            v.stockMilli = stock.value(prod.id, 0);
            if (prod.categoryId) {
                const auto it = categoryNames.constFind(*prod.categoryId);
                if (it != categoryNames.cend()) v.categoryName = *it;
            }
            // Product ids are unique, so each product's rows are moved out once.
            if (const auto it = units.find(prod.id); it != units.end()) v.units = std::move(*it);
            if (const auto it = variants.find(prod.id); it != variants.end()) v.variants = std::move(*it);
            if (const auto it = prices.constFind(prod.id); it != prices.cend()) v.locationPriceKobo = *it;
        }
        // Products sold by serial are collected so their units can be counted in one query rather
        // than one per product.
        QStringList bySerial;
        for (const ItemView& v : out)
            if (soldBySerial(v.product)) bySerial << v.product.id;
        if (!bySerial.isEmpty()) {
            // The movement sum is overwritten with the count of units for sale. A serial item with
            // no units for sale here reads 0, whatever its movements add up to.
            const QHash<QString, std::int64_t> units = unitsForSale(db, bySerial, location);
            for (ItemView& v : out)
                if (soldBySerial(v.product)) v.stockMilli = units.value(v.product.id, 0);
        }
        // This runs after the serial override, so phones are judged by the units on the shelf.
        if (filter.onlyLow)
            std::erase_if(out, [](const ItemView& v) {
                // An item stays only when it has a low level of at least 1 and its stock is at or
                // below it. Example: a level of 5000 and a stock of 5000 stays, while a level of 0
                // is never listed.
                return !(v.product.lowStockLevel >= 1 && v.stockMilli <= v.product.lowStockLevel);
            });
        return out;
    });
}

QFuture<std::vector<Category>> ItemsRepo::categories() const {
    // Live categories by name, then by id, so two categories of one name (brought by sync) keep a
    // fixed order.
    return _ctx->db->run([](Db& db) {
        const auto& c = db.categories();
        return db.select(c).where(c.deleted == false).orderBy(c.name.asc(), c.id.asc()).get();
    });
}

// One item by id with the same figures as `items`, but read with single-row queries, and for a
// deleted item or category too.
QFuture<std::optional<ItemView>> ItemsRepo::item(const QString& productId) const {
    const QString location = _ctx->locationId;
    return _ctx->db->run([productId, location](Db& db) -> std::optional<ItemView> {
        const auto& p = db.products();
        // A deleted item's page still opens by id (its history outlives it).
        std::optional<Product> prod = db.select(p).withDeleted().where(p.id == productId).getSingleOrNull();
        if (!prod) return std::nullopt;
        ItemView v;
        if (prod->categoryId) {
            const auto& c = db.categories();
            // A deleted category's name is still shown here, unlike in `items`.
            if (auto cat = db.select(c).withDeleted().where(c.id == *prod->categoryId).getSingleOrNull())
                v.categoryName = cat->name;
        }
        // The same choice as the list: the count of units for sale for a serial item, and the
        // movement sum otherwise.
        v.stockMilli = soldBySerial(*prod) ? unitsForSale(db, {productId}, location).value(productId, 0)
                                           : stockOf(db, productId, location);
        const auto& u = db.unitConversions();
        // Units and variants come in rowid order, the same order `items` gives, so the list and
        // the page agree.
        v.units = db.select(u)
                      .where(u.productId == productId && u.deleted == false)
                      .orderBy(OrderTerm{QStringLiteral("rowid")})
                      .get();
        const auto& pv = db.productVariants();
        v.variants = db.select(pv)
                         .where(pv.productId == productId && pv.deleted == false)
                         .orderBy(OrderTerm{QStringLiteral("rowid")})
                         .get();
        // The newest live price where sync has brought two.
        const auto& lp = db.locationPrices();
        if (auto price = db.select(lp)
                             .where(lp.productId == productId && lp.locationId == location && lp.deleted == false)
                             .orderBy(lp.createdAt.desc(), lp.id.desc())
                             .first())
            v.locationPriceKobo = price->sellPriceKobo;
        // The product is moved in last, because `soldBySerial(*prod)` above still needed it.
        v.product = std::move(*prod);
        return v;
    });
}

// The code is tried in this order: a product barcode, then a variant barcode, then the code read
// as serials. A blank code skips the barcodes and goes straight to the serial read.
QFuture<std::optional<CodeMatch>> ItemsRepo::findByCode(const QString& code) const {
    return _ctx->db->run([code](Db& db) -> std::optional<CodeMatch> {
        const QString trimmed = code.trimmed();
        if (!trimmed.isEmpty()) {
            const auto& p = db.products();
            // Among live products sharing a barcode, an active one wins over an inactive one, then
            // the newest.
            if (auto prod = db.select(p)
                                .where(p.deleted == false && p.barcode == trimmed)
                                .orderBy(p.active.desc(), p.createdAt.desc())
                                .first())
                return CodeMatch{prod->id, std::nullopt, std::nullopt};
            const auto& v = db.productVariants();
            // A variant match answers its product and the variant's id, with no unit.
            if (auto variant =
                    db.select(v).where(v.deleted == false && v.barcode == trimmed).orderBy(v.createdAt.desc()).first())
                return CodeMatch{variant->productId, std::nullopt, variant->id};
        }
        // The code read as serials the way every serial field reads a line;
        // the store's own serials keep one with a space whole.
        const auto& s = db.serialItems();
        const SerialReads read = serialsOfLine(code, [&](const QString& stored) {
            return db.select(s).where(s.deleted == false && s.serial == stored).first().has_value();
        });
        // Zero serials or several serials in one code match nothing, so a line holding two serials
        // never picks one of them.
        if (read.size() != 1) return std::nullopt;
        const QString serial = normaliseSerial(read.front().serial);
        // A phone sold and later traded back in has two live rows: the one for
        // sale wins, then the newest.
        if (auto unit =
                db.select(s)
                    .where(s.deleted == false && s.serial == serial)
                    .orderBy(OrderTerm{s.status.sql() + " IN ('in_stock', 'returned') DESC"}, s.createdAt.desc())
                    .first())
            return CodeMatch{unit->productId, unit->id, std::nullopt};
        return std::nullopt;
    });
}

// Serves a check that a barcode is not taken: every live, non-empty barcode of products and
// variants except those of the given product. `?1` is bound once and used in both halves. UNION
// drops a barcode held by both a product and a variant.
QFuture<QSet<QString>> ItemsRepo::barcodesHeld(const QString& exceptProductId) const {
    return _ctx->db->run([exceptProductId](Db& db) {
        QSet<QString> out;
        for (
            const ResultRow& r : db.query(
                QStringLiteral(
                    "SELECT barcode FROM products WHERE deleted = 0 AND barcode IS NOT NULL AND barcode <> '' AND id <> ?1 "
                    "UNION SELECT barcode FROM product_variants WHERE deleted = 0 AND barcode IS NOT NULL AND barcode <> '' "
                    "AND product_id <> ?1"),
                {exceptProductId}))
            out.insert(r.text("barcode"));
        return out;
    });
}

// Live names trimmed and case-folded, so a new name can be checked for a clash however it is
// capitalised or padded.
QFuture<QSet<QString>> ItemsRepo::namesHeld() const {
    return _ctx->db->run([](Db& db) {
        QSet<QString> out;
        for (const ResultRow& r : db.query(QStringLiteral("SELECT name FROM products WHERE deleted = 0")))
            out.insert(foldCase(r.text("name").trimmed()));
        return out;
    });
}

// COALESCE makes a product with no matching movement read 0 instead of null. With a variant id,
// only that variant's movements count.
std::int64_t ItemsRepo::stockOf(Db& db, const QString& productId, const QString& locationId,
                                const std::optional<QString>& variantId) {
    QString sql = QStringLiteral(
        "SELECT COALESCE(SUM(qty_milli),0) AS q FROM stock_movements WHERE deleted = 0 AND product_id = ? AND "
        "location_id = ?");
    Params params{productId, locationId};
    if (variantId) {
        sql += QStringLiteral(" AND variant_id = ?");
        params.emplace_back(*variantId);
    }
    // Read in place: a sale sums the stock of each item it sells, and the one
    // value needs no row of named columns built around it.
    std::optional<std::int64_t> q;
    bool seen = false;
    // Only the first row is read; the callback returns false after it. An aggregate without GROUP
    // BY gives exactly one row.
    db.eachRow(sql, params, [&](const RowView& row) {
        seen = true;
        q = row.integer(0);
        return false;
    });
    // Raised when no row came back or the value read is not an integer.
    if (!seen || !q) throw RowReadError("column q is not an integer");
    return *q;
}

// The same sum on the worker, for any location the caller names, with no variant narrowing.
QFuture<std::int64_t> ItemsRepo::stockOf(const QString& productId, const QString& locationId) const {
    return _ctx->db->run([productId, locationId](Db& db) { return stockOf(db, productId, locationId); });
}

// Stock at any location in one pass over the movements. A product without a live movement there is
// absent, not 0.
QFuture<QHash<QString, std::int64_t>> ItemsRepo::stockByProduct(const QString& locationId) const {
    return _ctx->db->run([locationId](Db& db) {
        QHash<QString, std::int64_t> out;
        for (const ResultRow& r :
             db.query(QString::fromLatin1(kStockByProductSql) + QStringLiteral(" GROUP BY product_id"), {locationId}))
            out.insert(r.text("product_id"), r.integer("q"));
        return out;
    });
}

// Only movements that name a variant are summed, so a product's movements without a variant do not
// show here.
QFuture<QHash<QString, std::int64_t>> ItemsRepo::stockByVariant(const QString& productId,
                                                                const QString& locationId) const {
    return _ctx->db->run([productId, locationId](Db& db) {
        QHash<QString, std::int64_t> out;
        for (const ResultRow& r :
             db.query(QStringLiteral("SELECT variant_id, SUM(qty_milli) AS q FROM stock_movements WHERE deleted = 0 "
                                     "AND product_id = ? AND variant_id IS NOT NULL AND location_id = ? "
                                     "GROUP BY variant_id"),
                      {productId, locationId}))
            out.insert(r.text("variant_id"), r.integer("q"));
        return out;
    });
}

QHash<QString, std::int64_t> ItemsRepo::_locationPrices(Db& db, const QString& locationId) {
    // Oldest first, so that where sync has brought two live rows of one
    // product the newest is read last and wins.
    const auto& lp = db.locationPrices();
    // `insert` replaces an earlier value for the same product, which is what makes the last row
    // read win.
    QHash<QString, std::int64_t> out;
    for (const LocationPrice& row : db.select(lp)
                                        .where(lp.locationId == locationId && lp.deleted == false)
                                        .orderBy(lp.createdAt.asc(), lp.id.asc())
                                        .get())
        out.insert(row.productId, row.sellPriceKobo);
    return out;
}

// The prices of the location current at the call.
QFuture<QHash<QString, std::int64_t>> ItemsRepo::locationPrices() const {
    const QString location = _ctx->locationId;
    return _ctx->db->run([location](Db& db) { return _locationPrices(db, location); });
}

// ---------------------------------------------------------------------------
// Movements, receiving, adjusting

QString ItemsRepo::addMovement(Db& db, const CtxSnapshot& c, const Movement& m) {
    // A typed or sold quantity is at most a quantity's bound; a count's
    // correction spans at most two stock levels.
    requireWithin(m.type == MovementType::counted ? Bound::movement : Bound::quantity, m.qtyMilli, "stock movement");
    // A movement names its own location only when it is not the current one, for example a
    // transfer's give-back to its sending location.
    const QString location = m.locationId.value_or(c.locationId);
    // A caller that has already checked the stock sets `stockChecked` and saves this read.
    if (!m.stockChecked) {
        // Refused when it takes the stock further past its bound; a movement
        // back towards it (mending a figure written before) is let through.
        const wide::i128 after = wide::i128(stockOf(db, m.productId, location)) + m.qtyMilli;
        if ((m.qtyMilli > 0 && after > bounds::kQuantityMilli) || (m.qtyMilli < 0 && after < -bounds::kQuantityMilli))
            throw TooLarge("stock is too large");
    }
    // A movement may be dated to another moment; serialCount dates a transfer's give-back to the
    // moment it was received.
    const std::int64_t now = m.atMs ? *m.atMs : c.now();
    const QString id = newId();
    db.insert(db.stockMovements(), StockMovementsCompanion::insert({.id = id,
                                                                    .createdAt = now,
                                                                    .updatedAt = now,
                                                                    .deviceId = c.deviceId,
                                                                    .userId = c.userId,
                                                                    .productId = m.productId,
                                                                    .variantId = m.variantId,
                                                                    .locationId = location,
                                                                    .type = dbWord(m.type),
                                                                    .qtyMilli = m.qtyMilli,
                                                                    .costKobo = m.costKobo,
                                                                    .referenceId = m.ref,
                                                                    .reason = m.reason}));
    return id;
}

// Serials that normalise to empty are dropped before anything is written. writeSerialUnits refuses
// the whole lot if any serial already has a live unit. Each unit written then gets its own +1000
// movement at the given cost.
void ItemsRepo::_addSerials(Db& db, const CtxSnapshot& c, const QString& productId, const QStringList& serials,
                            std::int64_t costKobo, MovementType type, const std::optional<QString>& ref,
                            const std::optional<QString>& supplierId) {
    std::vector<NewUnit> units;
    for (const QString& serial : serials)
        if (!normaliseSerial(serial).isEmpty())
            units.push_back({.productId = productId, .serial = serial, .costKobo = costKobo, .supplierId = supplierId});
    // The ids come back in the order of `units`. Without a reference the movement names its own
    // unit id, which is how serialHistory finds a unit's arrival.
    for (const QString& id : writeSerialUnits(db, c, units))
        addMovement(
            db, c,
            {.costKobo = costKobo, .productId = productId, .qtyMilli = 1000, .type = type, .ref = ref ? *ref : id});
}

// Live here means not deleted and not sold. A serial whose identity is empty has no units.
std::vector<SerialItem> ItemsRepo::liveUnitsOf(Db& db, const QString& serial) {
    const QString identity = serialIdentity(serial);
    std::vector<SerialItem> out;
    if (identity.isEmpty()) return out;
    // Candidates by the stored form (indexed), and for a phone's number every
    // unit whose serial holds its digits once spaces and dashes are gone (one
    // kept as written, a label and groups beside the number).
    const auto& s = db.serialItems();
    // Only an identity of 14 to 16 digits is matched through the compacted form; any other serial
    // is matched as stored or as normalised.
    const bool phone = identity.size() >= 14 && identity.size() <= 16 &&
                       std::all_of(identity.begin(), identity.end(), [](QChar ch) { return ch.isDigit(); });
    // The stored serial with spaces and dashes removed, so "35 1234-567" compacts to "351234567"
    // and its digits can be searched for.
    const TypedExpr<QString> compact(QStringLiteral("REPLACE(REPLACE(%1, ' ', ''), '-', '')").arg(s.serial.sql()),
                                     s.serial.params());
    // Oldest first, so `front()` of the result is the unit that has held the serial longest.
    auto found = db.select(s)
                     .where(s.deleted == false && s.status.isNotIn({QString(serialStatus::sold)}) &&
                            (phone ? (s.serial == identity || compact.contains(identity))
                                   : (s.serial == identity || s.serial == normaliseSerial(serial))))
                     .orderBy(s.createdAt.asc(), OrderTerm{QStringLiteral("rowid")})
                     .get();
    // The SQL finds candidates; only those whose own identity equals the asked one are kept. A
    // serial that merely contains the digits inside a longer number is dropped.
    for (SerialItem& unit : found)
        if (serialIdentity(unit.serial) == identity) out.push_back(std::move(unit));
    return out;
}

// The default word is "already in stock". A unit in transit instead names where it is going, and a
// missing unit is named missing. The product name is read whether the product is deleted or not.
LiveUnitRefusal ItemsRepo::refusalOf(Db& db, const SerialItem& unit) {
    LiveUnitRefusal out{.word = QString::fromLatin1(serialProblem::alreadyInStock),
                        .unit = {.unitId = unit.id,
                                 .serial = unit.serial,
                                 .productId = unit.productId,
                                 .status = unit.status,
                                 .saleId = unit.saleId.value_or(QString())}};
    if (const std::optional<ResultRow> product =
            db.queryFirst(QStringLiteral("SELECT name FROM products WHERE id = ?"), {unit.productId}))
        out.unit.productName = product->text(QStringLiteral("name"));
    if (unit.status == QLatin1String(serialStatus::inTransit)) {
        out.word = QString::fromLatin1(serialProblem::inTransit);
        // Where the last transfer that sent it is going.
        const std::optional<ResultRow> to = db.queryFirst(
            QStringLiteral("SELECT l.name AS name, t.id AS transfer FROM stock_movements m JOIN transfers t "
                           "ON t.id = m.reference_id AND t.deleted = 0 "
                           "LEFT JOIN locations l ON l.id = t.to_location_id WHERE m.deleted = 0 AND m.type = ? "
                           "AND m.product_id = ? AND m.reason = ? ORDER BY m.created_at DESC, m.rowid DESC LIMIT 1"),
            {dbWord(MovementType::transferOut), unit.productId, unit.serial});
        const QString where = to ? to->optText(QStringLiteral("name")).value_or(QString()) : QString();
        // "?" stands for a destination with no name or no transfer found.
        out.detail = where.isEmpty() ? QStringLiteral("?") : where;
        if (to) out.unit.transferId = to->text(QStringLiteral("transfer"));
    } else if (unit.status == QLatin1String(serialStatus::missing)) {
        out.word = QString::fromLatin1(serialProblem::missing);
    }
    return out;
}

// The serials are reduced to identities in their given order. Each identity that a live unit holds
// gets a refusal for that unit, and the list's other problems are left to serialProblems. Nothing
// is thrown when no serial has a problem.
void ItemsRepo::requireNoLiveUnit(Db& db, const QStringList& serials) {
    // Each serial by its identity: a live unit of it, twice in the list, a
    // wrong check digit; in the order the serials come.
    QStringList identities;
    for (const QString& serial : serials) identities << serialIdentity(serial);
    // A few serials are looked up one by one (by index); a delivery of many
    // reads every live unit once.
    constexpr int kOneByOne = 8;
    QHash<QString, SerialItem> everyLive;
    // For more than eight serials every live unit is read once and grouped. `front()` is each
    // identity's oldest unit, the same one liveUnitsOf would have given.
    if (identities.size() > kOneByOne) {
        QHash<QString, std::vector<SerialItem>> byIdentity = liveUnitsByIdentity(db);
        for (auto it = byIdentity.begin(); it != byIdentity.end(); ++it)
            everyLive.insert(it.key(), std::move(it->front()));
    }
    QSet<QString> held;
    QHash<QString, LiveUnitRefusal> refusals;
    for (const QString& identity : identities) {
        // An empty identity or one already refused is not looked up again, so a serial given twice
        // costs one lookup.
        if (identity.isEmpty() || held.contains(identity)) continue;
        std::optional<SerialItem> found;
        if (identities.size() > kOneByOne) {
            if (const auto it = everyLive.constFind(identity); it != everyLive.cend()) found = *it;
        } else if (std::vector<SerialItem> live = liveUnitsOf(db, identity); !live.empty()) {
            found = std::move(live.front());
        }
        if (!found) continue;
        held.insert(identity);
        refusals.insert(identity, refusalOf(db, *found));
    }
    SerialProblems problems = serialProblems(identities, held);
    if (problems.empty()) return;
    // A serial a live unit holds is refused for that unit, which the page
    // can lead to.
    QHash<QString, QString> details;
    QHash<QString, ExistingUnit> units;
    // Only a serial marked "already in stock" that has a found unit is renamed to that unit's own
    // word ("in transit", "missing") and given its unit. Any other problem word stays as
    // serialProblems gave it.
    for (auto& [identity, word] : problems) {
        const auto it = refusals.constFind(identity);
        if (it == refusals.cend() || word != QLatin1String(serialProblem::alreadyInStock)) continue;
        word = it->word;
        if (!it->detail.isEmpty()) details.insert(identity, it->detail);
        units.insert(identity, it->unit);
    }
    // One exception carries every problem of the list, so a page can show them all at once.
    throw SerialProblem(std::move(problems), std::move(details), std::move(units));
}

// Every live unit's refusal keyed by identity, as the page would meet it. Units are read oldest
// first and the first unit per identity is kept, matching requireNoLiveUnit.
QFuture<QHash<QString, LiveUnitRefusal>> ItemsRepo::liveUnitRefusals() const {
    return _ctx->db->run([](Db& db) {
        QHash<QString, LiveUnitRefusal> out;
        const auto& s = db.serialItems();
        for (const SerialItem& unit : db.select(s)
                                          .where(s.deleted == false && s.status.isNotIn({QString(serialStatus::sold)}))
                                          .orderBy(s.createdAt.asc(), OrderTerm{QStringLiteral("rowid")})
                                          .get()) {
            const QString identity = serialIdentity(unit.serial);
            if (!out.contains(identity)) out.insert(identity, refusalOf(db, unit));
        }
        return out;
    });
}

// With a set of product ids only those products are read, and an empty set answers empty without a
// query. With none, every live unit is read. Units whose identity is empty are left out, and each
// identity's units stay oldest first.
QHash<QString, std::vector<SerialItem>> ItemsRepo::liveUnitsByIdentity(Db& db,
                                                                       const std::optional<QSet<QString>>& productIds) {
    const auto& s = db.serialItems();
    auto live = s.deleted == false && s.status.isNotIn({QString(serialStatus::sold)});
    QHash<QString, std::vector<SerialItem>> out;
    std::vector<SerialItem> units;
    if (productIds) {
        if (productIds->isEmpty()) return out;
        units = db.select(s)
                    .where(live && s.productId.isIn(QStringList(productIds->begin(), productIds->end())))
                    .orderBy(s.createdAt.asc(), OrderTerm{QStringLiteral("rowid")})
                    .get();
    } else {
        units = db.select(s).where(live).orderBy(s.createdAt.asc(), OrderTerm{QStringLiteral("rowid")}).get();
    }
    for (SerialItem& unit : units) {
        const QString identity = serialIdentity(unit.serial);
        if (!identity.isEmpty()) out[identity].push_back(std::move(unit));
    }
    return out;
}

// The check comes before any insert, so one refused serial writes none of the units. The serial is
// stored normalised. The location defaults to the current one, and an id or a moment given by the
// caller is kept.
QStringList ItemsRepo::writeSerialUnits(Db& db, const CtxSnapshot& c, const std::vector<NewUnit>& units) {
    QStringList serials;
    for (const NewUnit& unit : units) serials << unit.serial;
    requireNoLiveUnit(db, serials);
    QStringList ids;
    for (const NewUnit& unit : units) {
        const std::int64_t now = unit.atMs ? *unit.atMs : c.now();
        const QString id = unit.id ? *unit.id : newId();
        ids << id;
        db.insert(db.serialItems(), SerialItemsCompanion::insert(
                                        {.id = id,
                                         .createdAt = now,
                                         .updatedAt = now,
                                         .deviceId = c.deviceId,
                                         .userId = c.userId,
                                         .productId = unit.productId,
                                         .serial = normaliseSerial(unit.serial),
                                         .costKobo = unit.costKobo,
                                         .locationId = std::optional<QString>(unit.locationId.value_or(c.locationId)),
                                         .supplierId = unit.supplierId}));
    }
    return ids;
}

// A single unit through the same check; answers its id.
QString ItemsRepo::writeSerialUnit(Db& db, const CtxSnapshot& c, const NewUnit& unit) {
    return writeSerialUnits(db, c, {unit}).front();
}

// `IS NOT 'sold'` also keeps a row whose status is null, which `<>` would drop.
QSet<QString> ItemsRepo::existingSerials(Db& db) {
    QSet<QString> out;
    for (const ResultRow& r :
         db.query(QStringLiteral("SELECT serial FROM serial_items WHERE deleted = 0 AND status IS NOT 'sold'"))) {
        // Both the stored form and the unit's identity, so that a page's check
        // of either finds it.
        out.insert(r.text("serial"));
        out.insert(serialIdentity(r.text("serial")));
    }
    return out;
}

QFuture<QSet<QString>> ItemsRepo::existingSerials() const {
    return _ctx->db->run([](Db& db) { return existingSerials(db); });
}

// A manual correction: the movement is booked at the product's current cost and logged with its
// signed quantity, base unit and reason. Reading the product with `getSingle` is what stops an
// unknown id before anything is written.
QFuture<void> ItemsRepo::adjust(const QString& productId, std::int64_t qtyMilli, const QString& reason) const {
    return _ctx->db->transaction([c = _ctx->snapshot(), productId, qtyMilli, reason](Db& db) {
        const auto& p = db.products();
        const Product prod = db.select(p).where(p.id == productId).getSingle();
        addMovement(db, c,
                    {.costKobo = prod.costPriceKobo,
                     .productId = productId,
                     .qtyMilli = qtyMilli,
                     .type = MovementType::adjusted,
                     .reason = reason});
        c.log(db, QStringLiteral("adjust"), QStringLiteral("product"), productId,
              figureText(qtyMilli, {}, Bound::movement) + u' ' + prod.baseUnit + QStringLiteral(": ") + reason);
    });
}

// The plain sum of movements even for an item sold by serial, unlike the item's shown stock, so
// the two can be compared.
QFuture<std::int64_t> ItemsRepo::movedStock(const QString& productId) const {
    return _ctx->db->run([productId, location = _ctx->locationId](Db& db) { return stockOf(db, productId, location); });
}

QFuture<void> ItemsRepo::matchStockToSerials(const QString& productId, const QString& reason) const {
    return _ctx->db->transaction([c = _ctx->snapshot(), productId, reason](Db& db) {
        const auto& p = db.products();
        const Product prod = db.select(p).where(p.id == productId).getSingle();
        if (!soldBySerial(prod)) throw std::invalid_argument("not an item sold by serial");
        // Example: five units for sale (5000) against movements summing to 4000 gives a gap of
        // +1000, booked as one adjustment. A gap of 0 writes nothing and logs nothing.
        const std::int64_t gap =
            unitsForSale(db, {productId}, c.locationId).value(productId, 0) - stockOf(db, productId, c.locationId);
        if (gap == 0) return;
        addMovement(db, c,
                    {.costKobo = prod.costPriceKobo,
                     .productId = productId,
                     .qtyMilli = gap,
                     .type = MovementType::adjusted,
                     .reason = reason});
        c.log(db, QStringLiteral("adjust"), QStringLiteral("product"), productId,
              figureText(gap, {}, Bound::movement) + u' ' + prod.baseUnit + QStringLiteral(": ") + reason);
    });
}

// The receipt id is made on the calling thread and captured, so the answer is known before the
// worker runs.
QFuture<QString> ItemsRepo::receive(const std::vector<ReceiveLine>& lines, const std::optional<QString>& supplierId,
                                    bool onCredit) const {
    const QString receiptId = newId();
    // A blank supplier id is no supplier: the units store null, no debt is owed.
    std::optional<QString> supplier = supplierId;
    if (supplier && supplier->trimmed().isEmpty()) supplier.reset();
    return _ctx->db->transaction([c = _ctx->snapshot(), lines, supplierId = supplier, onCredit, receiptId](Db& db) {
        _receive(db, c, lines, supplierId, onCredit, receiptId);
        return receiptId;
    });
}

QFuture<ItemsRepo::Intake> ItemsRepo::addAndReceive(const std::vector<ItemInput>& newItems,
                                                    const std::vector<ReceiveLine>& lines) const {
    const QString receiptId = newId();
    // New items are written before the lines are received, all in one transaction, so a failing
    // line also undoes the items. A delivery without lines answers no receipt id.
    return _ctx->db->transaction([c = _ctx->snapshot(), newItems, lines, receiptId](Db& db) {
        Intake out;
        for (const ItemInput& input : newItems) out.itemIds << _addItem(db, c, input);
        if (!lines.empty()) {
            _receive(db, c, lines, std::nullopt, false, receiptId);
            out.receiptId = receiptId;
        }
        return out;
    });
}

// The lines are received in order: each line moves its stock or writes its units, and the debt and
// the log row are written only after all of them.
void ItemsRepo::_receive(Db& db, const CtxSnapshot& c, const std::vector<ReceiveLine>& lines,
                         const std::optional<QString>& supplierId, bool onCredit, const QString& receiptId) {
    {
        const auto& p = db.products();
        wide::i128 value = 0;  // many lines at their bound still fit; the debt is checked below
        for (const ReceiveLine& line : lines) {
            // An unknown product stops the whole delivery at this line.
            const Product prod = db.select(p).where(p.id == line.productId).getSingle();
            const std::int64_t factor = line.unit.factorMilli;
            if (factor < 1) throw std::invalid_argument(kUnitFactor.toStdString());
            // The line's quantity in its own unit becomes base thousandths, which is the figure
            // the movement stores.
            const std::int64_t baseQty = toBaseMilli(line.qtyMilli, factor);
            std::int64_t unitCost = prod.costPriceKobo;
            if (!line.unitCostKobo) {
                value += priceTimesQtyMilli(unitCost, baseQty);
            } else {
                // The price of the line's unit scaled to the base unit. Example: a crate cost of
                // 120000 with factor 12000 gives 120000 × 1000 / 12000 = 10000 per base unit.
                unitCost = mulDivRound(*line.unitCostKobo, 1000, factor);
                // The delivery value uses the line's own price times its quantity, not the rounded
                // base cost, so rounding of the base cost does not change what is owed.
                value += mulDivRound(line.qtyMilli, *line.unitCostKobo, 1000);
                // A new cost becomes the product's cost, with a price-history row holding the old
                // and new cost; the sell price is recorded unchanged on both sides.
                if (unitCost != prod.costPriceKobo) {
                    db.update(p)
                        .where(p.id == prod.id)
                        .write(ProductsCompanion{.updatedAt = c.now(), .costPriceKobo = unitCost});
                    _priceHistory(db, c, prod.id, unitCost, prod.sellPriceKobo, prod.costPriceKobo, prod.sellPriceKobo);
                }
            }
            // Stock that is not by serial arrives as one movement of the base quantity, naming the
            // variant when the line has one.
            if (parseMeasureType(prod.measureType) != MeasureType::serial) {
                addMovement(db, c,
                            {.costKobo = unitCost,
                             .productId = prod.id,
                             .qtyMilli = baseQty,
                             .type = MovementType::received,
                             .ref = receiptId,
                             .variantId = line.variantId});
                continue;
            }
            // Checked against the live units now, so a serial stored by an
            // earlier line of this delivery counts as already in stock.
            _addSerials(db, c, prod.id, line.serials, unitCost, MovementType::received, receiptId, supplierId);
        }
        // The supplier is owed only for a delivery on credit with a supplier and a value above 0.
        // A value past the amount bound fails the whole delivery, so no stock arrives without its
        // debt.
        if (onCredit && supplierId && value > 0) {
            const std::int64_t now = c.now();
            db.insert(db.debtEntries(),
                      DebtEntriesCompanion::insert({.id = newId(),
                                                    .createdAt = now,
                                                    .updatedAt = now,
                                                    .deviceId = c.deviceId,
                                                    .userId = c.userId,
                                                    .partyType = QStringLiteral("supplier"),
                                                    .partyId = *supplierId,
                                                    .amountKobo = requireWithin(Bound::amount, value, "delivery value"),
                                                    .note = QStringLiteral("Stock received on credit")}));
        }
        // The log row counts lines, not units or quantities.
        c.log(db, QStringLiteral("receive"), QStringLiteral("receipt"), receiptId,
              QString::number(lines.size()) + QStringLiteral(" lines"));
    }
}

// The 50 newest live movements of the product at every location.
QFuture<std::vector<StockMovement>> ItemsRepo::movements(const QString& productId) const {
    return _ctx->db->run([productId](Db& db) {
        const auto& m = db.stockMovements();
        // Movements of one moment come newest written first.
        return db.select(m)
            .where(m.productId == productId && m.deleted == false)
            .orderBy(m.createdAt.desc(), OrderTerm{QStringLiteral("rowid DESC")})
            .limit(50)
            .get();
    });
}

// ---------------------------------------------------------------------------
// Adding items

QString ItemsRepo::_categoryId(Db& db, const CtxSnapshot& c, const std::optional<QString>& name) {
    // An empty result means no category; `_addItem` turns it into null. A name matching an
    // existing live category after case folding reuses that category, so "Drinks" and "drinks"
    // share one.
    const QString trimmed = name ? name->trimmed() : QString();
    if (trimmed.isEmpty()) return QString();
    // Where sync has brought two categories of one name, the oldest is taken.
    const auto& cat = db.categories();
    if (auto found = db.select(cat)
                         .where(cat.deleted == false && cat.name.folded() == foldCase(trimmed))
                         .orderBy(cat.createdAt.asc())
                         .first())
        return found->id;
    const std::int64_t now = c.now();
    const QString id = newId();
    db.insert(cat, CategoriesCompanion::insert({.id = id,
                                                .createdAt = now,
                                                .updatedAt = now,
                                                .deviceId = c.deviceId,
                                                .userId = c.userId,
                                                .name = trimmed}));
    return id;
}

// The old prices are left empty for a new item's first row. The row names no variant.
void ItemsRepo::_priceHistory(Db& db, const CtxSnapshot& c, const QString& productId, std::int64_t costPriceKobo,
                              std::int64_t sellPriceKobo, std::optional<std::int64_t> oldCostKobo,
                              std::optional<std::int64_t> oldSellKobo) {
    const std::int64_t now = c.now();
    db.insert(db.priceHistory(), PriceHistoryCompanion::insert({.id = newId(),
                                                                .createdAt = now,
                                                                .updatedAt = now,
                                                                .deviceId = c.deviceId,
                                                                .userId = c.userId,
                                                                .productId = productId,
                                                                .variantId = std::optional<QString>(),
                                                                .costPriceKobo = costPriceKobo,
                                                                .sellPriceKobo = sellPriceKobo,
                                                                .oldCostPriceKobo = oldCostKobo,
                                                                .oldSellPriceKobo = oldSellKobo}));
}

// Every check comes before the first insert: the name, the unit factors, the unit prices, and the
// serials. A refused item therefore writes no rows at all.
QString ItemsRepo::_addItem(Db& db, const CtxSnapshot& c, const ItemInput& input) {
    const QString name = storedName(input.name.trimmed());
    if (name.isEmpty()) throw std::invalid_argument("name");
    for (const UnitDef& u : input.extraUnits)
        if (u.factorMilli < 1) throw std::invalid_argument(kUnitFactor.toStdString());
    requireUnitPrices(input.costPriceKobo, input.sellPriceKobo, input.extraUnits);
    if (input.measureType == MeasureType::serial) {
        // Checked before the product is written, so a serial held by a live unit stops the item
        // itself, not only its units.
        requireNoLiveUnit(db, input.serials);
    }
    const QString productId = newId();
    const std::int64_t now = c.now();
    const QString categoryId = _categoryId(db, c, input.category);
    db.insert(db.products(),
              ProductsCompanion::insert(
                  {.id = productId,
                   .createdAt = now,
                   .updatedAt = now,
                   .deviceId = c.deviceId,
                   .userId = c.userId,
                   .name = name,
                   .categoryId = categoryId.isEmpty() ? std::nullopt : std::optional<QString>(categoryId),
                   .measureType = nameOf(input.measureType),
                   .baseUnit = input.baseUnit,
                   .buyUnit = input.buyUnit,
                   .barcode = blankAsNone(input.barcode),
                   .costPriceKobo = input.costPriceKobo,
                   .sellPriceKobo = input.sellPriceKobo,
                   .lowStockLevel = input.lowStockLevel}));
    _priceHistory(db, c, productId, input.costPriceKobo, input.sellPriceKobo);
    // Extra units keep the prices given for them, or none, in which case they are priced from the
    // base price.
    for (const UnitDef& u : input.extraUnits)
        db.insert(db.unitConversions(), UnitConversionsCompanion::insert({.id = newId(),
                                                                          .createdAt = now,
                                                                          .updatedAt = now,
                                                                          .deviceId = c.deviceId,
                                                                          .userId = c.userId,
                                                                          .productId = productId,
                                                                          .unitName = u.unit,
                                                                          .factorMilli = u.factorMilli,
                                                                          .sellPriceKobo = u.sellPriceKobo,
                                                                          .costPriceKobo = u.costPriceKobo}));
    switch (input.measureType) {
    case MeasureType::serial:
        // A serial item's opening stock is its units, each at the item's cost and with its own
        // +1000 opening movement; `openingMilli` is not used here.
        _addSerials(db, c, productId, input.serials, input.costPriceKobo, MovementType::opening, std::nullopt);
        break;
    case MeasureType::variant:
        for (const VariantInput& vi : input.variants) {
            const QString variantId = newId();
            db.insert(db.productVariants(),
                      ProductVariantsCompanion::insert({.id = variantId,
                                                        .createdAt = now,
                                                        .updatedAt = now,
                                                        .deviceId = c.deviceId,
                                                        .userId = c.userId,
                                                        .productId = productId,
                                                        .size = vi.size,
                                                        .colour = vi.colour,
                                                        .barcode = std::optional<QString>(),
                                                        .costPriceKobo = std::optional<std::int64_t>(),
                                                        .sellPriceKobo = std::optional<std::int64_t>()}));
            // Only a non-zero opening is written, so a negative one is booked too.
            if (vi.openingMilli != 0)
                addMovement(db, c,
                            {.costKobo = input.costPriceKobo,
                             .productId = productId,
                             .qtyMilli = vi.openingMilli,
                             .type = MovementType::opening,
                             .variantId = variantId});
        }
        break;
    case MeasureType::count:
    case MeasureType::measure:
    case MeasureType::pack:
        // Count, measure and pack items take their opening stock as one movement with no variant.
        if (input.openingMilli != 0)
            addMovement(db, c,
                        {.costKobo = input.costPriceKobo,
                         .productId = productId,
                         .qtyMilli = input.openingMilli,
                         .type = MovementType::opening});
        break;
    }
    // The log keeps the name as it was typed, before trimming.
    c.log(db, QStringLiteral("add_item"), QStringLiteral("product"), productId, input.name);
    return productId;
}

QFuture<QString> ItemsRepo::addItem(const ItemInput& input) const {
    return _ctx->db->transaction([c = _ctx->snapshot(), input](Db& db) { return _addItem(db, c, input); });
}

// A counted item sold by the piece; every field not set here keeps ItemInput's defaults.
QFuture<QString> ItemsRepo::quickAdd(const QString& name, std::int64_t sellPriceKobo, std::int64_t openingMilli) const {
    ItemInput input;
    input.name = name;
    input.measureType = MeasureType::count;
    input.baseUnit = QStringLiteral("piece");
    input.sellPriceKobo = sellPriceKobo;
    input.openingMilli = openingMilli;
    return addItem(input);
}

QFuture<int> ItemsRepo::importRows(const QList<ImportRow>& rows, std::shared_ptr<std::atomic<int>> progress) const {
    // All rows go in one bulk transaction, so one bad row leaves none of the import written.
    return _ctx->db->bulkTransaction([c = _ctx->snapshot(), rows, progress](Db& db) {
        int added = 0;
        for (const ImportRow& row : rows) {
            ItemInput input;
            input.name = row.name;
            input.category = row.category;
            // A unit of "piece" makes a counted item; every other unit makes a measured one.
            input.measureType = row.unit == QLatin1String("piece") ? MeasureType::count : MeasureType::measure;
            input.baseUnit = row.unit;
            input.barcode = row.barcode;
            input.costPriceKobo = row.costKobo;
            input.sellPriceKobo = row.sellKobo;
            input.lowStockLevel = row.lowStockMilli;
            input.openingMilli = row.qtyMilli;
            try {
                _addItem(db, c, input);
            } catch (const std::exception& e) {
                // The error carries how many rows went in before it. Example: a failing third row
                // reports 2, along with why it failed and the original message.
                throw ImportRowError(added, storeFailCause(std::current_exception()), e.what());
            }
            ++added;
            // Relaxed order is enough, because the counter is only read to show progress.
            if (progress) progress->store(added, std::memory_order_relaxed);
        }
        return added;
    });
}

// Rethrowing the stored exception lets each catch classify it. A null pointer, or any other
// exception, gives the generic store cause. An ImportRowError passes through the cause it already
// holds.
StoreFailCause storeFailCause(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ImportRowError& e) {
        return e.cause;
    } catch (const TooLarge&) {
        return StoreFailCause::tooLarge;
    } catch (const DbError& e) {
        // SQLite's extended result codes keep the primary code in the low byte, so masking with
        // 0xFF classes every variant of a code together.
        switch (e.code() & 0xFF) {
        case 13: return StoreFailCause::diskFull;  // SQLITE_FULL
        case 8: return StoreFailCause::readOnly;   // SQLITE_READONLY
        default: return StoreFailCause::store;
        }
    } catch (...) {
    }
    return StoreFailCause::store;
}

// ---------------------------------------------------------------------------
// Serial units

std::vector<SerialItem> ItemsRepo::serialsInStock(Db& db, const QString& productId) {
    // Units for sale of one product at every location, oldest first; unlike unitsForSale, no
    // location narrows it.
    const auto& s = db.serialItems();
    return db.select(s)
        .where(s.productId == productId && s.deleted == false &&
               s.status.isIn({QString(serialStatus::inStock), QString(serialStatus::returned)}))
        .orderBy(s.createdAt.asc(), OrderTerm{QStringLiteral("rowid")})
        .get();
}

QFuture<std::vector<SerialItem>> ItemsRepo::serialsInStock(const QString& productId) const {
    return _ctx->db->run([productId](Db& db) { return serialsInStock(db, productId); });
}

// A phone count at the current location. Each unit found and marked missing is set back in stock
// with +1000, and each unit for sale that was not scanned is marked missing with −1000. Every
// change shares one count id. The answer is the units newly found missing.
QFuture<std::vector<SerialItem>> ItemsRepo::serialCount(const QSet<QString>& scanned) const {
    return _ctx->db->transaction([c = _ctx->snapshot(), scanned](Db& db) {
        QSet<QString> found;
        // Scanned texts are compared by identity, so spacing or dashes in a scan do not matter.
        for (const QString& text : scanned) found.insert(serialIdentity(text));
        const std::int64_t now = c.now();
        const QString countId = newId();
        const auto& s = db.serialItems();
        // Missing units are read too, so that scanning one brings it back.
        const std::vector<SerialItem> units =
            db.select(s)
                .where(s.deleted == false && s.locationId == c.locationId &&
                       s.status.isIn({QString(serialStatus::inStock), QString(serialStatus::returned),
                                      QString(serialStatus::missing)}))
                .orderBy(s.createdAt.asc(), OrderTerm{QStringLiteral("rowid")})
                .get();
        std::vector<SerialItem> newlyMissing;
        // One scan is one phone: of two units of one phone (received on two
        // devices before they met), the scan finds the older, and the other
        // is missing.
        QSet<QString> matched;
        for (const SerialItem& unit : units) {
            const QString identity = serialIdentity(unit.serial);
            const bool wasScanned = found.contains(identity) && !matched.contains(identity);
            if (wasScanned) matched.insert(identity);
            const bool wasMissing = unit.status == QLatin1String(serialStatus::missing);
            // Only a change of state writes anything. A scanned "returned" unit stays "returned",
            // and a unit already missing and not scanned stays missing, with no movement either
            // way.
            if (wasScanned != wasMissing) continue;
            if (!wasScanned) newlyMissing.push_back(unit);
            db.update(s)
                .where(s.id == unit.id)
                .write(SerialItemsCompanion{
                    .updatedAt = now, .status = QString(wasScanned ? serialStatus::inStock : serialStatus::missing)});
            addMovement(db, c,
                        {.costKobo = unit.costKobo,
                         .productId = unit.productId,
                         .qtyMilli = wasScanned ? 1000 : -1000,
                         .type = MovementType::counted,
                         .reason = unit.serial,
                         .ref = countId});
        }
        // A phone an arrival brought here while a sale elsewhere stands for
        // it, and not found: the transfer never carried it (its customer has
        // it), so its stock goes back where it was sent from and leaves here.
        for (const ArrivedButSold& a : arrivedButSold(db, c.locationId)) {
            if (found.contains(a.serial)) continue;
            // The +1000 goes back to the sending location, dated to when the arrival was received,
            // and a −1000 count leaves here: the sender's stock rises by one unit and this
            // location's falls by one.
            addMovement(db, c,
                        {.costKobo = a.costKobo,
                         .productId = a.productId,
                         .qtyMilli = 1000,
                         .type = MovementType::transferIn,
                         .reason = a.serial,
                         .ref = a.transferId,
                         .locationId = a.fromLocationId,
                         .atMs = a.receivedAt});
            addMovement(db, c,
                        {.costKobo = a.costKobo,
                         .productId = a.productId,
                         .qtyMilli = -1000,
                         .type = MovementType::counted,
                         .reason = a.serial,
                         .ref = countId});
        }
        c.log(db, QStringLiteral("stock_count"), QStringLiteral("serial_count"), countId,
              QString::number(newlyMissing.size()) + QStringLiteral(" missing"));
        // Only units that were for sale before the count are listed; units that stayed missing are
        // not.
        return newlyMissing;
    });
}

QFuture<std::vector<UnitHistory>> ItemsRepo::serialHistory(const QString& query) const {
    return _ctx->db->run([query](Db& db) {
        std::vector<UnitHistory> out;
        // A search under 4 characters after normalising answers nothing. Longer ones match the end
        // of a serial, so the last digits find a unit; at most the 10 newest units are answered.
        const QString q = normaliseSerial(query);
        if (q.size() < 4) return out;
        const auto& s = db.serialItems();
        const std::vector<SerialItem> units = db.select(s)
                                                  .where(s.deleted == false && s.serial.endsWith(q))
                                                  .orderBy(s.createdAt.desc(), OrderTerm{QStringLiteral("rowid DESC")})
                                                  .limit(10)
                                                  .get();
        if (units.empty()) return out;
        // The names are read once for every unit, including deleted rows.
        const QHash<QString, QString> users = namesOf(db, "users");
        const QHash<QString, QString> suppliers = namesOf(db, "suppliers");
        const QHash<QString, QString> customers = namesOf(db, "customers");
        auto userName = [&](const QString& id) -> std::optional<QString> {
            const auto it = users.constFind(id);
            return it == users.cend() ? std::nullopt : std::optional<QString>(*it);
        };
        const QString dot = QStringLiteral(" · ");

        for (const SerialItem& unit : units) {
            UnitHistory h;
            h.serialItem = unit;
            const auto& p = db.products();
            const auto prod = db.select(p).withDeleted().where(p.id == unit.productId).getSingleOrNull();
            h.productName = prod ? prod->name : QStringLiteral("?");

            // The unit's first positive movement is either one that names the unit itself, or a
            // trade-in of the same product made at the unit's own moment. A delivery's movement
            // names its receipt instead, so it finds nothing here and shows as "received".
            const auto arrival = db.queryFirst(
                QStringLiteral("SELECT reason FROM stock_movements WHERE qty_milli > 0 AND (reference_id = ? OR "
                               "(product_id = ? AND reason = 'trade-in' AND created_at = ?)) ORDER BY rowid LIMIT 1"),
                {unit.id, unit.productId, unit.createdAt});
            const bool tradeIn = arrival && arrival->optText("reason") == QStringLiteral("trade-in");
            // The cost is shown through figureText with the price bound, so a cost past its bound
            // is shown with the words for it.
            QString detail = figureText(unit.costKobo, needsFixWords(), Bound::price);
            if (unit.supplierId) detail += dot + suppliers.value(*unit.supplierId);
            h.events.push_back({unit.createdAt, tradeIn ? QStringLiteral("trade_in") : QStringLiteral("received"),
                                detail, userName(unit.userId)});

            const auto& sl = db.saleLines();
            for (const SaleLine& line : db.select(sl)
                                            .where(sl.serialItemId == unit.id)
                                            .orderBy(sl.createdAt.asc(), OrderTerm{QStringLiteral("rowid")})
                                            .get()) {
                const auto& sa = db.sales();
                // A line whose sale row has not arrived (sync) shows no sale event.
                if (const auto sale = db.select(sa).where(sa.id == line.saleId).getSingleOrNull()) {
                    QString d = figureText(line.lineTotalKobo, needsFixWords(), Bound::amount) + dot + sale->number;
                    if (sale->customerId) d += dot + customers.value(*sale->customerId);
                    h.events.push_back({sale->createdAt, QStringLiteral("sold"), d, userName(sale->userId)});
                }
                const auto& sr = db.saleReturns();
                for (const SaleReturn& ret : db.select(sr)
                                                 .where(sr.saleLineId == line.id)
                                                 .orderBy(sr.createdAt.asc(), OrderTerm{QStringLiteral("rowid")})
                                                 .get()) {
                    QString d = figureText(ret.refundKobo, needsFixWords(), Bound::amount);
                    if (ret.reason && !ret.reason->isEmpty()) d += dot + *ret.reason;
                    h.events.push_back({ret.createdAt, QStringLiteral("returned"), d, userName(ret.userId)});
                }
            }
            // A missing unit shows one event, dated to the unit's last update.
            if (unit.status == QLatin1String(serialStatus::missing))
                h.events.push_back({unit.updatedAt, QStringLiteral("missing"), QString(), userName(unit.userId)});
            // Events of one moment keep the order of a unit's life.
            std::stable_sort(h.events.begin(), h.events.end(),
                             [](const UnitEvent& a, const UnitEvent& b) { return a.at < b.at; });
            out.push_back(std::move(h));
        }
        return out;
    });
}

// ---------------------------------------------------------------------------
// Prices and deleting

QFuture<void> ItemsRepo::changePrices(const QString& productId, std::int64_t costPriceKobo,
                                      std::int64_t sellPriceKobo) const {
    // The permission is checked before any read. The new prices are checked against every live
    // unit without a price of its own before anything is written.
    return _ctx->db->transaction([c = _ctx->snapshot(), productId, costPriceKobo, sellPriceKobo](Db& db) {
        c.require(db, Permission::changePrices);
        const auto& p = db.products();
        const Product prod = db.select(p).where(p.id == productId).getSingle();
        const auto& u = db.unitConversions();
        std::vector<UnitDef> units;
        for (const UnitConversion& unit : db.select(u).where(u.productId == productId && u.deleted == false).get())
            units.push_back({unit.unitName, unit.factorMilli, unit.sellPriceKobo, unit.costPriceKobo});
        requireUnitPrices(costPriceKobo, sellPriceKobo, units);
        db.update(p)
            .where(p.id == productId)
            .write(ProductsCompanion{
                .updatedAt = c.now(), .costPriceKobo = costPriceKobo, .sellPriceKobo = sellPriceKobo});
        // The price row keeps both prices before and after, so that two
        // changes made on two devices unaware of each other can be told apart
        // once synced.
        _priceHistory(db, c, productId, costPriceKobo, sellPriceKobo, prod.costPriceKobo, prod.sellPriceKobo);
        // The cost part is added only when the cost changed.
        QString detail = prod.name + QStringLiteral(": ") + figureText(prod.sellPriceKobo, {}) +
                         QStringLiteral(" -> ") + figureText(sellPriceKobo, {});
        if (costPriceKobo != prod.costPriceKobo)
            detail += QStringLiteral(" (cost ") + figureText(prod.costPriceKobo, {}) + QStringLiteral(" -> ") +
                      figureText(costPriceKobo, {}) + u')';
        c.log(db, QStringLiteral("price_change"), QStringLiteral("product"), productId, detail);
    });
}

QFuture<std::vector<PriceRow>> ItemsRepo::priceHistory(const QString& productId) const {
    return _ctx->db->run([productId](Db& db) {
        const auto& h = db.priceHistory();
        return db.select(h)
            .withDeleted()
            .where(h.productId == productId)
            .orderBy(h.createdAt.desc(), OrderTerm{QStringLiteral("rowid DESC")})
            .get();
    });
}

QFuture<void> ItemsRepo::setLocationPrice(const QString& productId,
                                          const std::optional<std::int64_t>& sellPriceKobo) const {
    // The moment is taken on the calling thread, so the price row and its log row share one
    // moment.
    const CtxSnapshot c = _ctx->snapshot();
    const std::int64_t now = c.now();
    return _ctx->db->transaction([c, now, productId, sellPriceKobo](Db& db) {
        c.require(db, Permission::changePrices);
        // The log row carries the price row's moment, by which the activity list finds it.
        CtxSnapshot at = c;
        at.clock = [now] { return now; };
        if (sellPriceKobo) {
            // Every unit priced from it (a crate of 12) must fit too, or the
            // sell page would offer a price it then refuses.
            requireWithin(Bound::price, *sellPriceKobo, "price");
            const auto& u = db.unitConversions();
            std::vector<UnitDef> units;
            for (const UnitConversion& unit : db.select(u).where(u.productId == productId && u.deleted == false).get())
                units.push_back({unit.unitName, unit.factorMilli, unit.sellPriceKobo, unit.costPriceKobo});
            requireUnitPrices(0, *sellPriceKobo, units);
        }
        const auto& lp = db.locationPrices();
        // Every live price of the product here is retired first, which also removes a second row
        // brought by sync. Clearing a price is this step alone.
        db.update(lp)
            .where(lp.productId == productId && lp.locationId == c.locationId && lp.deleted == false)
            .write(LocationPricesCompanion{.updatedAt = now, .deleted = true});
        if (sellPriceKobo)
            db.insert(lp, LocationPricesCompanion::insert({.id = newId(),
                                                           .createdAt = now,
                                                           .updatedAt = now,
                                                           .deviceId = c.deviceId,
                                                           .userId = c.userId,
                                                           .productId = productId,
                                                           .locationId = c.locationId,
                                                           .sellPriceKobo = *sellPriceKobo}));
        // A cleared price logs the fixed `kLocationPriceCleared` text instead of a figure.
        at.log(
            db, QStringLiteral("price_change"), QStringLiteral("product"), productId,
            sellPriceKobo ? QStringLiteral("location price ") + figureText(*sellPriceKobo, {}) : kLocationPriceCleared);
    });
}

int ItemsRepo::retireMovementsPastBounds(Db& db, const CtxSnapshot& c, const QString& productId) {
    // Retired with its figures past their bounds at 0: it still travels to
    // the other devices, where such a number would keep it out for good.
    const auto& m = db.stockMovements();
    // ?1 is the product and ?2 the moment. The answer is the number of rows the update changed.
    return db.execute(QStringLiteral("UPDATE stock_movements SET deleted = 1, updated_at = ?2, ") +
                          pastBoundToZeroSql(m) + QStringLiteral(" WHERE product_id = ?1 AND deleted = 0 AND ") +
                          columnPastBoundSql(m.qtyMilli.meta(), QStringLiteral("stock_movements")),
                      {productId, c.now()});
}

QFuture<int> ItemsRepo::mendItem(const QString& productId) const {
    return _ctx->db->transaction([c = _ctx->snapshot(), productId](Db& db) {
        // Both permissions are needed because the mend touches stock and prices alike.
        c.require(db, Permission::adjustStock);
        c.require(db, Permission::changePrices);
        const std::int64_t now = c.now();
        int changed = retireMovementsPastBounds(db, c, productId);
        // True for a column above the bound's maximum or below its negative.
        const auto pastBound = [](const auto& column, Bound b) {
            return column > boundMax(b) || column < -boundMax(b);
        };

        // Sizes and prices past their bounds are retired with those numbers
        // at 0, as the movements are.
        const auto& u = db.unitConversions();
        // A conversion with a factor below 1 is retired as well, since no quantity can be
        // converted through it.
        changed += db.execute(QStringLiteral("UPDATE unit_conversions SET deleted = 1, updated_at = ?2, ") +
                                  pastBoundToZeroSql(u) +
                                  QStringLiteral(" WHERE product_id = ?1 AND deleted = 0 AND (factor_milli < 1 OR ") +
                                  pastBoundSql(u, QStringLiteral("unit_conversions")) + u')',
                              {productId, now});

        const auto& lp = db.locationPrices();
        changed +=
            db.execute(QStringLiteral("UPDATE location_prices SET deleted = 1, updated_at = ?2, ") +
                           pastBoundToZeroSql(lp) + QStringLiteral(" WHERE product_id = ?1 AND deleted = 0 AND ") +
                           pastBoundSql(lp, QStringLiteral("location_prices")),
                       {productId, now});

        const auto& v = db.productVariants();
        ProductVariantsCompanion noSell;
        noSell.updatedAt = now;
        noSell.sellPriceKobo = std::optional<std::int64_t>();
        // A variant price past its bound is cleared to none, not set to 0; each of the two updates
        // adds its own row count.
        changed +=
            db.update(v).where(v.productId == productId && pastBound(v.sellPriceKobo, Bound::price)).write(noSell);
        ProductVariantsCompanion noCost;
        noCost.updatedAt = now;
        noCost.costPriceKobo = std::optional<std::int64_t>();
        changed +=
            db.update(v).where(v.productId == productId && pastBound(v.costPriceKobo, Bound::price)).write(noCost);

        const auto& p = db.products();
        // The Fix reads the item by name, deleted or not: its page still opens.
        const Product prod = db.select(p).withDeleted().where(p.id == productId).getSingle();
        ProductsCompanion mended;
        mended.updatedAt = now;
        const bool costPast = !withinBound(Bound::price, prod.costPriceKobo);
        const bool sellPast = !withinBound(Bound::price, prod.sellPriceKobo);
        if (costPast) mended.costPriceKobo = std::int64_t{0};
        if (sellPast) mended.sellPriceKobo = std::int64_t{0};
        if (!withinBound(Bound::quantity, prod.lowStockLevel)) mended.lowStockLevel = std::int64_t{0};
        // The product row is written, and counted once, only when at least one of its figures was
        // past its bound.
        if (costPast || sellPast || !withinBound(Bound::quantity, prod.lowStockLevel)) {
            db.update(p).where(p.id == productId).write(mended);
            ++changed;
        }
        // A price-history row records the prices set to 0; no old prices are given.
        if (costPast || sellPast)
            _priceHistory(db, c, productId, costPast ? 0 : prod.costPriceKobo, sellPast ? 0 : prod.sellPriceKobo);
        // The activity list shows the detail as it stands: the item's name, no English words.
        c.log(db, QStringLiteral("mend"), QStringLiteral("product"), productId, prod.name);
        // The count of rows changed across movements, units, location prices, variants and the
        // product.
        return changed;
    });
}

QFuture<void> ItemsRepo::deleteItem(const QString& productId) const {
    // The flag and its activity row are written together or not at all.
    return _ctx->db->transaction([c = _ctx->snapshot(), productId](Db& db) {
        // Deleting only sets the flag, so the item's history and its page (read with deleted rows)
        // stay.
        c.require(db, Permission::deleteRecords);
        const auto& p = db.products();
        db.update(p).where(p.id == productId).write(ProductsCompanion{.updatedAt = c.now(), .deleted = true});
        c.log(db, QStringLiteral("delete"), QStringLiteral("product"), productId);
    });
}

}  // namespace tavo
