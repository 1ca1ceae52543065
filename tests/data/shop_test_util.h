// Helpers for the shop tests: a temporary store with a fixed clock and a
// context on it, waiting on futures while the application's events run, and
// rows of other areas (products, sales, payments, expenses) written directly.
#pragma once

#include "data/ctx.h"
#include "store_test_util.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>

#include <atomic>
#include <memory>

namespace tavo::test {

/// Waits for a future while the application's events run (continuations
/// attached to the application's thread finish it), then gives its result;
/// an exception of the work is rethrown.
template <class T>
T await(QFuture<T> future) {
    // Only a future that is still running needs the loop; a finished one goes straight to wait
    // below.
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        // The quit connection is made before the watcher gets the future, so a finish signalled as
        // soon as setFuture is called still ends the loop.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // Checked again because the work can finish between the first check and setFuture, and
        // entering the loop then could leave it waiting for a signal that never comes. While the
        // loop runs, the application's events run, so continuations posted to this thread can
        // finish the future.
        if (!future.isFinished()) loop.exec();
    }
    // By here the future has finished, so wait only hands back its result or rethrows the work's
    // exception.
    return wait(future);
}

/// Local midnight of 1 March 2026 (TZ is Africa/Lagos in the tests).
inline const std::int64_t kStart = QDateTime(QDate(2026, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
// One day in milliseconds, 24 × 60 × 60 × 1000, used with advance() to move the clock by whole
// days.
inline constexpr std::int64_t kDayMs = 86'400'000;

/// A store of its own with a context on a fixed clock that tests move by hand.
class ShopTest : public StoreTest {
protected:
    // Shared and atomic so that the clock function captured below and the test's setTime/advance
    // see one value; it starts at kStart. It is declared before ctx so it exists when ctx is
    // built.
    std::shared_ptr<std::atomic<std::int64_t>> time = std::make_shared<std::atomic<std::int64_t>>(kStart);
    // The lambda holds its own copy of the shared pointer, so the clock stays valid as long as the
    // context keeps the function. The context starts at loc-1 as device-1 and user-1, which are
    // the values the tests compare against.
    Ctx ctx{db, QStringLiteral("device-1"), QStringLiteral("user-1"), QStringLiteral("loc-1"),
            [t = time] { return t->load(); }};

    // setTime sets the clock to an absolute value and advance moves it by an amount; either one
    // changes every later timestamp written through ctx or through the insert helpers.
    void setTime(std::int64_t ms) { time->store(ms); }
    void advance(std::int64_t ms) { time->fetch_add(ms); }

    /// One integer from custom SQL (a COUNT or SUM labelled n).
    std::int64_t number(const QString& sql, const Params& params = {}) {
        // sql and params are captured by value for the lambda given to onDb. The query must label
        // its single value n, for example SELECT COUNT(*) AS n.
        return onDb(*db, [sql, params](Db& d) { return d.queryOne(sql, params).integer(QStringLiteral("n")); });
    }
    // The table name is pasted into the SQL unquoted, so only fixed table names belong here.
    std::int64_t rowsIn(const QString& table) { return number("SELECT COUNT(*) AS n FROM " + table); }

    /// The live stock of a product at a location.
    std::int64_t stockAt(const QString& productId, const QString& locationId) {
        // Sums the signed movements in thousandths and skips deleted rows. COALESCE turns "no
        // movements yet" into 0 instead of null. For example, a send of 5000 out with nothing
        // received gives -5000.
        return number(
            "SELECT COALESCE(SUM(qty_milli),0) AS n FROM stock_movements"
            " WHERE product_id = ? AND location_id = ? AND deleted = 0",
            {productId, locationId});
    }

    /// The activity-log rows, oldest first.
    std::vector<ActivityRow> activityRows() {
        return onDb(*db, [](Db& d) {
            const auto& a = d.activityLog();
            // With a fixed clock many rows share one createdAt, so rowid, which follows the order
            // of writing, breaks the tie.
            return d.select(a).orderBy(a.createdAt.asc(), OrderTerm{QStringLiteral("rowid ASC")}).get();
        });
    }

    QString insertProduct(const QString& name, std::int64_t costKobo) {
        const QString id = newId();
        // The time is read before the write, so the row carries the clock as it stood at the call,
        // whatever the test does afterwards.
        const std::int64_t now = time->load();
        // The context's snapshot is captured by value, so the row takes the device and user the
        // context has now, even if the test changes ctx later.
        onDb(*db, [=, c = ctx.snapshot()](Db& d) {
            // The product is written straight into the table as a counted item with no stock.
            // costKobo becomes the cost price that later lines and movements copy.
            d.insert(d.products(), ProductsCompanion::insert({.id = id,
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .name = name,
                                                              .measureType = QStringLiteral("count"),
                                                              .costPriceKobo = costKobo}));
        });
        return id;
    }

    QString insertSale(const std::optional<QString>& shiftId, const std::optional<QString>& customerId = {}) {
        const QString id = newId();
        const std::int64_t now = time->load();
        onDb(*db, [=, c = ctx.snapshot()](Db& d) {
            // Totals and cost start at zero and no lines are written. The receipt number is R-
            // followed by the first four characters of the id, and the location is the context's.
            d.insert(d.sales(), SalesCompanion::insert({.id = id,
                                                        .createdAt = now,
                                                        .updatedAt = now,
                                                        .deviceId = c.deviceId,
                                                        .userId = c.userId,
                                                        .number = QStringLiteral("R-") + id.left(4),
                                                        .locationId = c.locationId,
                                                        .customerId = customerId,
                                                        .subtotalKobo = 0,
                                                        .totalKobo = 0,
                                                        .costKobo = 0,
                                                        .shiftId = shiftId}));
        });
        return id;
    }

    void insertSaleLine(const QString& saleId, const QString& productName) {
        const std::int64_t now = time->load();
        onDb(*db, [=, c = ctx.snapshot()](Db& d) {
            // The line points at a fresh product id that has no products row, so only the name is
            // kept. It holds one piece (1000 thousandths at factor 1000) priced at 100 kobo with a
            // cost of 50.
            d.insert(d.saleLines(), SaleLinesCompanion::insert({.id = newId(),
                                                                .createdAt = now,
                                                                .updatedAt = now,
                                                                .deviceId = c.deviceId,
                                                                .userId = c.userId,
                                                                .saleId = saleId,
                                                                .productId = newId(),
                                                                .productName = productName,
                                                                .unitName = QStringLiteral("piece"),
                                                                .unitFactorMilli = 1000,
                                                                .qtyMilli = 1000,
                                                                .baseQtyMilli = 1000,
                                                                .unitPriceKobo = 100,
                                                                .lineTotalKobo = 100,
                                                                .costKobo = 50}));
        });
    }

    // saleId and shiftId may be absent, for money that belongs to no sale or to no shift. method
    // and kind are stored exactly as given.
    void insertPayment(const std::optional<QString>& saleId, const QString& method, std::int64_t amountKobo,
                       const QString& kind, const std::optional<QString>& shiftId) {
        const std::int64_t now = time->load();
        onDb(*db, [=, c = ctx.snapshot()](Db& d) {
            d.insert(d.payments(), PaymentsCompanion::insert({.id = newId(),
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .saleId = saleId,
                                                              .method = method,
                                                              .amountKobo = amountKobo,
                                                              .kind = kind,
                                                              .shiftId = shiftId}));
        });
    }

    void insertExpense(const std::optional<QString>& shiftId, std::int64_t amountKobo, const QString& method) {
        const std::int64_t now = time->load();
        onDb(*db, [=, c = ctx.snapshot()](Db& d) {
            // Every expense gets the transport category; only the shift, amount and method vary.
            d.insert(d.expenses(), ExpensesCompanion::insert({.id = newId(),
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .category = QStringLiteral("transport"),
                                                              .amountKobo = amountKobo,
                                                              .method = method,
                                                              .shiftId = shiftId}));
        });
    }
};

/// Runs the future and gives the message of the exception of type E it fails
/// with; fails the test when it succeeds or fails otherwise.
template <class E, class T>
std::string failureOf(QFuture<T> future) {
    // E is caught before std::exception, so an E that derives from it still counts as the expected
    // failure.
    try {
        await(future);
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        // ADD_FAILURE does not stop the test, so the test goes on and compares an empty message,
        // which fails any equality with a real message as well.
        ADD_FAILURE() << "unexpected error: " << e.what();
        return {};
    }
    // Reached only when the future succeeded.
    ADD_FAILURE() << "no error";
    return {};
}

}  // namespace tavo::test
