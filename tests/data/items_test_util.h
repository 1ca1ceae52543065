// The fixture of the items tests: a temporary store, a context with a fixed
// clock that a test can move, and small helpers to add items and read rows.
#pragma once

#include "data/items_repo.h"
#include "store_test_util.h"

#include <atomic>
#include <memory>

namespace tavo::test {

class ItemsTest : public StoreTest {
protected:
    static constexpr std::int64_t kStart = 1'700'000'000'000;  // 2023-11-14

    std::shared_ptr<std::atomic<std::int64_t>> clockMs = std::make_shared<std::atomic<std::int64_t>>(kStart);
    Ctx ctx{db, QStringLiteral("device-1"), QStringLiteral("user-1"), QStringLiteral("shop-A"),
            [c = clockMs] { return c->load(); }};
    ItemsRepo repo{ctx};

    /// The context's user is the shop's owner: the repository checks the
    /// role of a price change, a delete and a fix.
    ItemsTest() { setRole(QStringLiteral("owner")); }
    /// Stores the context's user with `role`, replacing its row.
    void setRole(const QString& role) {
        onDb(*db, [&](Db& d) {
            d.execute(QStringLiteral("DELETE FROM users WHERE id = ?"), {ctx.userId});
            d.insert(d.users(), UsersCompanion::insert({.id = ctx.userId,
                                                        .createdAt = kStart,
                                                        .updatedAt = kStart,
                                                        .deviceId = ctx.deviceId,
                                                        .userId = ctx.userId,
                                                        .name = QStringLiteral("Ada"),
                                                        .role = role,
                                                        .pinHash = QString(),
                                                        .pinSalt = QString()}));
        });
    }

    /// Moves the fixed clock on.
    void advance(std::int64_t ms) { *clockMs += ms; }

    /// A count item in "piece" with its prices and opening stock; returns its id.
    QString addCount(const QString& name, std::int64_t costKobo = 0, std::int64_t sellKobo = 0,
                     std::int64_t openingMilli = 0, std::optional<QString> barcode = std::nullopt) {
        ItemInput in;
        in.name = name;
        in.costPriceKobo = costKobo;
        in.sellPriceKobo = sellKobo;
        in.openingMilli = openingMilli;
        in.barcode = std::move(barcode);
        return wait(repo.addItem(in));
    }
    /// A serial item with its opening serials; returns its id.
    QString addSerialItem(const QString& name, const QStringList& serials, std::int64_t costKobo = 0) {
        ItemInput in;
        in.name = name;
        in.measureType = MeasureType::serial;
        in.costPriceKobo = costKobo;
        in.serials = serials;
        return wait(repo.addItem(in));
    }

    /// Rows of a custom query.
    Rows rows(const QString& sql, Params params = {}) {
        return onDb(*db, [sql, params](Db& d) { return d.query(sql, params); });
    }
    /// One integer of a custom query ("SELECT COUNT(*) AS n ...").
    std::int64_t number(const QString& sql, Params params = {}) {
        return onDb(*db, [sql, params](Db& d) { return d.queryOne(sql, params).at(0).toInteger().value_or(0); });
    }
    std::int64_t countOf(const char* table) {
        return number(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    }
    /// Runs a statement on the store (for rows that arrive by sync in real life).
    void exec(const QString& sql, Params params = {}) {
        onDb(*db, [sql, params](Db& d) { d.execute(sql, params); });
    }
    /// The activity rows, oldest first, as "action|entity|detail".
    QStringList logLines() {
        QStringList out;
        for (const ResultRow& r :
             rows(QStringLiteral("SELECT action, entity, detail FROM activity_log ORDER BY rowid")))
            out << r.text("action") + '|' + r.text("entity") + '|' + r.text("detail");
        return out;
    }
    /// Every row of every table this repository writes, as text: equal before
    /// and after a call exactly when the call wrote nothing.
    QStringList footprint() {
        QStringList out;
        for (const char* t : {"categories", "products", "product_variants", "unit_conversions", "serial_items",
                              "stock_movements", "price_history", "location_prices", "debt_entries", "activity_log"})
            for (const ResultRow& r : rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(t)))) {
                QStringList cells{QLatin1String(t)};
                for (int i = 0; i < r.size(); ++i) cells << r.at(i).toText().value_or(QStringLiteral("NULL"));
                out << cells.join(u'|');
            }
        return out;
    }
};

}  // namespace tavo::test
