// A store of its own for each sales test: a temporary file, a fixed clock that
// a test can move, a fixed device id, a user, a location and a shop row, with
// helpers that put items, stock, serial units and customers in directly.
#pragma once

#include "data/sales_repo.h"
#include "data/store_test_util.h"

#include <atomic>
#include <memory>

namespace tavo::test {

/// 15 January 2026, 10:00 in Lagos.
inline constexpr std::int64_t kJan15 = 1768467600000;
inline constexpr std::int64_t kDayMs = 86'400'000;

struct ShopSetup {
    std::int64_t vatBasisPoints = 0;
    bool vatInclusive = true;
    bool allowNegativeStock = false;
};

class SalesTest : public StoreTest {
protected:
    SalesTest();

    std::shared_ptr<std::atomic<std::int64_t>> time = std::make_shared<std::atomic<std::int64_t>>(kJan15);
    Ctx ctx;
    SalesRepo sales{ctx};

    /// Replaces the shop row's options.
    void setShop(const ShopSetup& s);
    QString addProduct(const QString& name, std::int64_t costKobo = 0, const QString& measureType = "count");
    QString addVariant(const QString& productId, const QString& size);
    /// A stock movement at a location (the context's when empty).
    void addStock(const QString& productId, std::int64_t milli, const std::optional<QString>& variantId = std::nullopt,
                  const QString& locationId = QString());
    /// A serial unit with its +1000 movement; gives the unit's id.
    QString addUnit(const QString& productId, const QString& serial, const QString& status = "in_stock");
    QString addCustomer(const QString& name, std::int64_t creditLimitKobo = 0);
    void addDebt(const QString& customerId, std::int64_t amountKobo);
    QString addUser(const QString& name);
    /// Stores the context's user as the shop's owner, whose Fixes the
    /// repositories let through.
    void beOwner();

    /// A cart line in the base unit "piece" (factor 1000) unless another unit is given.
    static CartLine line(const QString& productId, const QString& name, std::int64_t qtyMilli,
                         std::int64_t unitPriceKobo, std::int64_t discountKobo = 0, std::int64_t costKobo = 0,
                         UnitDef unit = {QStringLiteral("piece"), 1000, {}, {}});

    /// Records and waits.
    SavedSale record(NewSale sale) { return wait(sales.recordSale(std::move(sale))); }

    std::int64_t count(const QString& table, const QString& where = QString(), const Params& params = {});
    std::int64_t stockOf(const QString& productId, const QString& locationId = QString());
    std::optional<QString> setting(const QString& key) { return wait(db->getSetting(key)); }
    std::vector<ActivityRow> log(const QString& action);
};

}  // namespace tavo::test
