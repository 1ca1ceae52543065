/*
 * Gives each sales test a store seeded through plain inserts. The constructor fixes the context's
 * device, user and location, ties its clock to the shared atomic time, and writes the default shop
 * row. Each add helper runs one insert through onDb on the test's store and returns the new row's
 * id where there is one. Every row is stamped kJan15 whatever the clock reads, except the shop
 * row, which takes the context's clock. Serial units also get a one-piece received movement, so
 * stockOf counts them, while count, stockOf and log read the store back for assertions.
 */
#include "data/sales_fixture.h"

namespace tavo::test {

// time is declared before ctx in the class, so it already holds its shared clock here. The lambda
// keeps its own copy of the pointer and loads it on every call, so a test that moves *time moves
// ctx.now() too. setShop({}) then writes a shop with no VAT, inclusive pricing and no negative
// stock.
SalesTest::SalesTest()
    : ctx(db, QStringLiteral("a1b2c3d4-0000-4000-8000-000000000001"), QStringLiteral("user-1"), QStringLiteral("loc-1"),
          [t = time] { return t->load(); }) {
    setShop({});
}

void SalesTest::setShop(const ShopSetup& s) {
    // s is copied and the context snapshotted into the lambda, so the values are those at call
    // time. Deleting every businesses row first keeps a single shop row when a test calls setShop
    // again after the constructor.
    onDb(*db, [s, c = ctx.snapshot()](Db& d) {
        d.execute(QStringLiteral("DELETE FROM businesses"));
        d.insert(d.businesses(), BusinessesCompanion::insert({.id = newId(),
                                                              .createdAt = c.now(),
                                                              .updatedAt = c.now(),
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .name = QStringLiteral("Ada Phones"),
                                                              .allowNegativeStock = s.allowNegativeStock,
                                                              .vatBasisPoints = s.vatBasisPoints,
                                                              .vatInclusive = s.vatInclusive}));
    });
}

// The lambda takes id and ctx by reference; that holds because onDb only returns after the lambda
// has run, as count relies on to return its result.
QString SalesTest::addProduct(const QString& name, std::int64_t costKobo, const QString& measureType) {
    const QString id = newId();
    onDb(*db, [&](Db& d) {
        d.insert(d.products(), ProductsCompanion::insert({.id = id,
                                                          .createdAt = kJan15,
                                                          .updatedAt = kJan15,
                                                          .deviceId = ctx.deviceId,
                                                          .userId = ctx.userId,
                                                          .name = name,
                                                          .measureType = measureType,
                                                          .costPriceKobo = costKobo}));
    });
    return id;
}

QString SalesTest::addVariant(const QString& productId, const QString& size) {
    const QString id = newId();
    onDb(*db, [&](Db& d) {
        d.insert(d.productVariants(), ProductVariantsCompanion::insert({.id = id,
                                                                        .createdAt = kJan15,
                                                                        .updatedAt = kJan15,
                                                                        .deviceId = ctx.deviceId,
                                                                        .userId = ctx.userId,
                                                                        .productId = productId,
                                                                        .size = size}));
    });
    return id;
}

// The movement is of type received with the signed milli as given, so a positive value adds stock.
// An empty location falls back to the context's, matching stockOf's default: addStock(rice,
// 50'000) followed by stockOf(rice) gives 50'000.
void SalesTest::addStock(const QString& productId, std::int64_t milli, const std::optional<QString>& variantId,
                         const QString& locationId) {
    onDb(*db, [&](Db& d) {
        d.insert(d.stockMovements(),
                 StockMovementsCompanion::insert({.id = newId(),
                                                  .createdAt = kJan15,
                                                  .updatedAt = kJan15,
                                                  .deviceId = ctx.deviceId,
                                                  .userId = ctx.userId,
                                                  .productId = productId,
                                                  .variantId = variantId,
                                                  .locationId = locationId.isEmpty() ? ctx.locationId : locationId,
                                                  .type = QStringLiteral("received"),
                                                  .qtyMilli = milli}));
    });
}

// The unit row sits at the context's location with the given status, and the +1000 movement (one
// piece in milli) is written whatever that status is.
QString SalesTest::addUnit(const QString& productId, const QString& serial, const QString& status) {
    const QString id = newId();
    onDb(*db, [&](Db& d) {
        d.insert(d.serialItems(), SerialItemsCompanion::insert({.id = id,
                                                                .createdAt = kJan15,
                                                                .updatedAt = kJan15,
                                                                .deviceId = ctx.deviceId,
                                                                .userId = ctx.userId,
                                                                .productId = productId,
                                                                .serial = serial,
                                                                .status = status,
                                                                .locationId = ctx.locationId}));
    });
    addStock(productId, 1000);
    return id;
}

QString SalesTest::addCustomer(const QString& name, std::int64_t creditLimitKobo) {
    const QString id = newId();
    onDb(*db, [&](Db& d) {
        d.insert(d.customers(), CustomersCompanion::insert({.id = id,
                                                            .createdAt = kJan15,
                                                            .updatedAt = kJan15,
                                                            .deviceId = ctx.deviceId,
                                                            .userId = ctx.userId,
                                                            .name = name,
                                                            .creditLimitKobo = creditLimitKobo}));
    });
    return id;
}

// The entry is a customer debt with the amount's sign as given; nothing here compares it with the
// customer's credit limit.
void SalesTest::addDebt(const QString& customerId, std::int64_t amountKobo) {
    onDb(*db, [&](Db& d) {
        d.insert(d.debtEntries(), DebtEntriesCompanion::insert({.id = newId(),
                                                                .createdAt = kJan15,
                                                                .updatedAt = kJan15,
                                                                .deviceId = ctx.deviceId,
                                                                .userId = ctx.userId,
                                                                .partyType = QStringLiteral("customer"),
                                                                .partyId = customerId,
                                                                .amountKobo = amountKobo}));
    });
}

// The users row reuses the context's user id as both its id and its author, with role owner and
// empty PIN hash and salt. It is read from a snapshot, so a later change to ctx.userId does not
// follow it.
void SalesTest::beOwner() {
    onDb(*db, [c = ctx.snapshot()](Db& d) {
        d.insert(d.users(), UsersCompanion::insert({.id = c.userId,
                                                    .createdAt = kJan15,
                                                    .updatedAt = kJan15,
                                                    .deviceId = c.deviceId,
                                                    .userId = c.userId,
                                                    .name = QStringLiteral("Ada"),
                                                    .role = QStringLiteral("owner"),
                                                    .pinHash = QString(),
                                                    .pinSalt = QString()}));
    });
}

// Unlike beOwner, the new user gets a fresh id and role sales, and its userId column records the
// context's user as author.
QString SalesTest::addUser(const QString& name) {
    const QString id = newId();
    onDb(*db, [&](Db& d) {
        d.insert(d.users(), UsersCompanion::insert({.id = id,
                                                    .createdAt = kJan15,
                                                    .updatedAt = kJan15,
                                                    .deviceId = ctx.deviceId,
                                                    .userId = ctx.userId,
                                                    .name = name,
                                                    .role = QStringLiteral("sales"),
                                                    .pinHash = QString(),
                                                    .pinSalt = QString()}));
    });
    return id;
}

// Copies the arguments field by field with no checks and moves the unit in; other CartLine fields
// keep their defaults, such as serialId, which the kill test sets afterwards.
CartLine SalesTest::line(const QString& productId, const QString& name, std::int64_t qtyMilli,
                         std::int64_t unitPriceKobo, std::int64_t discountKobo, std::int64_t costKobo, UnitDef unit) {
    CartLine l;
    l.productId = productId;
    l.name = name;
    l.unit = std::move(unit);
    l.qtyMilli = qtyMilli;
    l.unitPriceKobo = unitPriceKobo;
    l.discountKobo = discountKobo;
    l.costKobo = costKobo;
    return l;
}

// table and where are pasted into the SQL text and only params are bound, so where must carry
// placeholders for its values. For example, count("expenses", "deleted = ?") with params holding 1
// runs SELECT COUNT(*) AS n FROM expenses WHERE deleted = ?, while an empty where counts every
// row, deleted ones included.
std::int64_t SalesTest::count(const QString& table, const QString& where, const Params& params) {
    return onDb(*db, [&](Db& d) {
        return d
            .queryOne("SELECT COUNT(*) AS n FROM " + table + (where.isEmpty() ? QString() : " WHERE " + where), params)
            .integer(QStringLiteral("n"));
    });
}

// Stock is the sum of signed qty_milli over live movements at one location, and COALESCE turns an
// empty set into 0 rather than NULL. Variants are not filtered, so every variant of the product is
// summed together.
std::int64_t SalesTest::stockOf(const QString& productId, const QString& locationId) {
    return onDb(*db, [&](Db& d) {
        return d
            .queryOne(QStringLiteral("SELECT COALESCE(SUM(qty_milli),0) AS q FROM stock_movements WHERE deleted = 0 "
                                     "AND product_id = ? AND location_id = ?"),
                      {productId, locationId.isEmpty() ? ctx.locationId : locationId})
            .integer(QStringLiteral("q"));
    });
}

// Ordering by rowid rather than a time column keeps rows written at the same clock time in a fixed
// order, the order the tests index them by.
std::vector<ActivityRow> SalesTest::log(const QString& action) {
    return onDb(*db, [&](Db& d) {
        const auto& a = d.activityLog();
        return d.select(a).where(a.action == action).orderBy(OrderTerm{QStringLiteral("\"activity_log\".rowid")}).get();
    });
}

}  // namespace tavo::test
