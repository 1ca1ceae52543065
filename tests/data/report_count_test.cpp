/*
 * Checks that saving a stock count records one line per counted key and posts a "counted" movement
 * for each difference, and that the whole save is atomic. It also checks the report of what went
 * missing and which staff worked in the count's period. Each count's period runs from the previous
 * count at the same location, or seven days back when there is none, up to its own time. The
 * report and the per-staff search read counts, lines, sales and shifts together, so later sales or
 * shifts can still change what is listed.
 */
#include "report_test_util.h"

#include <map>
#include <stdexcept>
#include <tuple>

using namespace tavo;
using namespace tavo::test;

namespace {

class CountRepoTest : public ReportStoreTest {
protected:
    // Reads the stored lines of one count straight from the database rather than through the
    // repository, so the test sees exactly what was written.
    std::vector<StockCountLine> linesOf(const QString& countId) {
        return onDb(*db, [countId](Db& d) {
            return d.select(d.stockCountLines()).where(d.stockCountLines().countId == countId).get();
        });
    }
    std::vector<StockMovement> countedMoves() {
        return onDb(*db, [](Db& d) {
            const auto& m = d.stockMovements();
            // Ordering by quantity makes the order fixed: under-counts, being negative, come
            // before over-counts, which is what the index checks below depend on.
            return d.select(m).where(m.type == "counted").orderBy(m.qtyMilli.asc()).get();
        });
    }
    StockCount countRow(const QString& id) {
        return onDb(*db, [id](Db& d) { return d.select(d.stockCounts()).where(d.stockCounts().id == id).getSingle(); });
    }
    std::int64_t rowsIn(const QString& table) {
        // The count is aliased as n so that integer("n") can read it; callers pass only fixed
        // table names.
        return onDb(*db, [table](Db& d) { return d.queryOne("SELECT COUNT(*) AS n FROM " + table).integer("n"); });
    }
    // A key is either a bare product id or "productId|variantId"; the value is the counted
    // quantity in thousandths of a unit.
    QString saveCount(const QMap<QString, std::int64_t>& counts) { return wait(repo.saveCount(counts)); }
};

TEST_F(CountRepoTest, EqualOverAndUnderCounts) {
    const QString rice = fx.product({"Rice", 100000});
    const QString soap = fx.product({"Soap", 30000});
    const QString milk = fx.product({"Milk", 50000});
    fx.movement({rice, 5000});
    fx.movement({soap, 4000});
    fx.movement({soap, -1000, "sold"});
    fx.movement({soap, 9000, "received", 0, "store"});                     // another location
    fx.movement({soap, 9000, "received", 0, "shop", std::nullopt, true});  // deleted
    fx.movement({milk, 2000});

    // Expected soap is 4000 - 1000 = 3000, since the movement at the store and the deleted one are
    // not counted at this location.
    const QString id = saveCount({{rice, 5000}, {soap, 1500}, {milk, 2500}});

    // Product -> (expected, counted, cost, variant).
    std::map<QString, std::tuple<std::int64_t, std::int64_t, std::int64_t, std::optional<QString>>> lines;
    for (const StockCountLine& l : linesOf(id))
        lines[l.productId] = {l.expectedMilli, l.countedMilli, l.costKobo, l.variantId};
    using L = decltype(lines)::mapped_type;
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[rice], (L{5000, 5000, 100000, std::nullopt}));
    EXPECT_EQ(lines[soap], (L{3000, 1500, 30000, std::nullopt}));
    EXPECT_EQ(lines[milk], (L{2000, 2500, 50000, std::nullopt}));
    // Each counted movement carries counted minus expected: soap 1500 - 3000 = -1500 and milk 2500
    // - 2000 = +500, while rice's 5000 - 5000 posts nothing.
    const std::vector<StockMovement> moves = countedMoves();
    ASSERT_EQ(moves.size(), 2u);  // none for the equal count
    EXPECT_EQ(moves[0].productId, soap);
    EXPECT_EQ(moves[0].qtyMilli, -1500);
    EXPECT_EQ(moves[0].costKobo, 30000);
    EXPECT_EQ(moves[0].referenceId, id);
    EXPECT_EQ(moves[0].locationId, "shop");
    EXPECT_EQ(moves[0].reason, std::nullopt);
    EXPECT_EQ(moves[1].productId, milk);
    EXPECT_EQ(moves[1].qtyMilli, 500);

    const StockCount count = countRow(id);
    EXPECT_EQ(count.status, "closed");
    // The count is created and closed in one step, so both times equal the clock at the moment of
    // saving.
    EXPECT_EQ(count.closedAt, clockMs);
    EXPECT_EQ(count.createdAt, clockMs);
    EXPECT_EQ(count.userId, "ada");
    EXPECT_EQ(count.locationId, "shop");

    const ActivityRow log = onDb(*db, [](Db& d) { return d.select(d.activityLog()).getSingle(); });
    EXPECT_EQ(log.action, "stock_count");
    EXPECT_EQ(log.entity, "stock_count");
    EXPECT_EQ(log.entityId, id);
    // The detail counts every line saved, the equal rice line included.
    EXPECT_EQ(log.detail, "3 items");

    // The overcount is never missing; the undercount is.
    const std::optional<MissingReport> missing = wait(repo.missingReport());
    ASSERT_TRUE(missing);
    ASSERT_EQ(missing->missing.size(), 1u);
    EXPECT_EQ(missing->missing[0], (CountResult{"Soap", 3000, 1500, 30000}));
    // The value is the missing quantity times the cost per whole unit: 1500 thousandths at 30000
    // is 1.5 × 30000 = 45000.
    EXPECT_EQ(missing->valueKobo(), 45000);
}

TEST_F(CountRepoTest, VariantKeys) {
    const QString shirt = fx.product({"Shirt", 200000});
    fx.movement({shirt, 3000, "received", 0, "shop", QString("red")});
    fx.movement({shirt, 2000, "received", 0, "shop", QString("blue")});
    fx.movement({shirt, 1000});

    const QString id = saveCount({{shirt + "|red", 1000}});
    const std::vector<StockCountLine> lines = linesOf(id);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].variantId, "red");
    // Only the red movements make up the expected figure for the red key: 3000, so counting 1000
    // posts -2000.
    EXPECT_EQ(lines[0].expectedMilli, 3000);
    const std::vector<StockMovement> moves = countedMoves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].variantId, "red");
    EXPECT_EQ(moves[0].qtyMilli, -2000);

    // "id|" and a bare id both name no variant and expect every movement of the item.
    for (const QString& key : {shirt + "|", shirt}) {
        SCOPED_TRACE(key.toStdString());
        const std::vector<StockCountLine> whole = linesOf(saveCount({{key, 4000}}));
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0].variantId, std::nullopt);
        // The second pass gives the same 4000, because the first whole count matched and added no
        // movement.
        EXPECT_EQ(whole[0].expectedMilli, 4000);  // 3 + 2 + 1 - 2 counted away
    }
}

TEST_F(CountRepoTest, BadEntryRollsBackTheWholeCount) {
    const QString rice = fx.product({"Rice", 100000});
    fx.movement({rice, 5000});
    // The first entry is valid, yet the unknown product makes the whole call throw.
    EXPECT_THROW(saveCount({{rice, 1000}, {"no-such-item", 1000}}), std::invalid_argument);
    EXPECT_THROW(saveCount({{rice, -1}}), std::invalid_argument);
    // No table gains a row, so the valid rice line from the failed call was undone as well.
    for (const char* table : {"stock_counts", "stock_count_lines", "activity_log"})
        EXPECT_EQ(rowsIn(table), 0) << table;
    EXPECT_TRUE(countedMoves().empty());
    EXPECT_EQ(wait(repo.missingReport()), std::nullopt);
}

TEST_F(CountRepoTest, PeriodsChainPerLocation) {
    const QString rice = fx.product({"Rice", 100000});
    const std::int64_t t1 = clockMs;
    const QString first = saveCount({{rice, 0}});
    // A location's first count has no earlier count to chain to, so its period starts seven days
    // before it.
    EXPECT_EQ(countRow(first).periodFrom, t1 - 7 * kDay);

    clockMs = t1 + 1000;
    ctx.locationId = "store";
    const QString elsewhere = saveCount({{rice, 0}});
    // The shop's earlier count does not count here; the store's first count also falls back to
    // seven days.
    EXPECT_EQ(countRow(elsewhere).periodFrom, clockMs - 7 * kDay);

    clockMs = t1 + 2 * kDay;
    ctx.locationId = "shop";
    const QString second = saveCount({{rice, 0}});
    // The second shop count starts exactly when the first shop count was taken.
    EXPECT_EQ(countRow(second).periodFrom, t1);

    // With no id given, the report is for the latest count at the current location.
    const std::optional<MissingReport> latest = wait(repo.missingReport());
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->count.id, second);
    EXPECT_EQ(latest->periodFrom, t1);
}

TEST_F(CountRepoTest, MissingReportNamesItemsAndStaff) {
    fx.user("ada", "Ada");
    fx.user("ben", "Ben");
    fx.user("chi", "Chi");
    fx.user("dan", "Dan");
    const QString rice = fx.product({"Rice", 100000});
    // The soft-deleted product still appears in the report under its own name.
    const QString gone = fx.product({"Old stock", 50000, 0, true, true});  // soft-deleted
    fx.movement({rice, 5000});
    fx.movement({gone, 1000});

    const std::int64_t from = clockMs - 7 * kDay;
    fx.sale({.at = from, .lines = {{rice, "Rice", 1000, 0, 0}}, .userId = "ada"});      // first moment: in
    fx.sale({.at = clockMs, .lines = {{rice, "Rice", 1000, 0, 0}}, .userId = "ben"});   // the count's moment: in
    fx.sale({.at = from - 1, .lines = {{rice, "Rice", 1000, 0, 0}}, .userId = "chi"});  // before: out
    // A sale at another location inside the period adds nobody.
    fx.sale({.at = from + 5, .lines = {{rice, "Rice", 1000, 0, 0}}, .locationId = "store", .userId = "dan"});
    fx.sale({.at = from + 6, .lines = {{rice, "Rice", 1000, 0, 0}}, .userId = "ada"});  // Ada once only

    const QString id = saveCount({{rice, 2500}, {gone, 0}});
    // A line whose product row does not exist at all.
    onDb(*db, [id](Db& d) {
        // The line is inserted directly so that the report meets a product id with no row at all.
        d.insert(d.stockCountLines(), StockCountLinesCompanion::insert({.id = newId(),
                                                                        .createdAt = 0,
                                                                        .updatedAt = 0,
                                                                        .deviceId = "x",
                                                                        .userId = "x",
                                                                        .countId = id,
                                                                        .productId = "vanished",
                                                                        .expectedMilli = 3000,
                                                                        .countedMilli = 2000,
                                                                        .costKobo = 10000}));
    });

    const std::optional<MissingReport> r = wait(repo.missingReport(id));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count.id, id);
    EXPECT_EQ(r->periodFrom, from);
    ASSERT_EQ(r->missing.size(), 3u);
    EXPECT_EQ(r->missing[0], (CountResult{"Rice", 5000, 2500, 100000}));  // 2.5 units at ₦1,000: ₦2,500
    EXPECT_EQ(r->missing[0].missingKobo(), 250000);
    EXPECT_EQ(r->missing[1], (CountResult{"Old stock", 1000, 0, 50000}));
    // A line whose product cannot be found is reported under the name "?".
    EXPECT_EQ(r->missing[2], (CountResult{"?", 3000, 2000, 10000}));
    EXPECT_EQ(r->valueKobo(), 250000 + 50000 + 10000);
    QStringList staff = r->staff;
    // Sorted first because the test does not fix the order of the staff names.
    staff.sort();
    EXPECT_EQ(staff, (QStringList{"Ada", "Ben"}));

    EXPECT_EQ(wait(repo.missingReport(QString("no-such-count"))), std::nullopt);
    ctx.locationId = "store";
    // The store has no count, so there is nothing to report there.
    EXPECT_EQ(wait(repo.missingReport()), std::nullopt);
}

TEST_F(CountRepoTest, OlderCountWithoutPeriodColumns) {
    fx.user("ada", "Ada");
    const std::int64_t at = clockMs - kDay;
    // A count made by the fixture lacks the period columns, so the report falls back to seven days
    // before the count's time.
    const QString id = fx.count({.at = at});
    fx.sale({.at = at - 7 * kDay, .lines = {{"x", "X", 1000, 0, 0}}, .userId = "ada"});
    const std::optional<MissingReport> r = wait(repo.missingReport(id));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->periodFrom, at - 7 * kDay);
    // The sale exactly seven days back falls at the period's first moment and so names Ada.
    EXPECT_EQ(r->staff, QStringList{"Ada"});
    EXPECT_TRUE(r->missing.empty());
}

class CountStaffTest : public CountRepoTest {
protected:
    QString rice;
    void SetUp() override {
        fx.user("ada", "Ada");
        rice = fx.product({"Rice", 100000});
        fx.movement({rice, 10000});
    }
    // A count at `at` of the current location that finds `counted` of rice.
    QString countAt(std::int64_t at, std::int64_t counted) {
        // Setting the clock first makes the count close at `at`, which then becomes the start of
        // the next count's period at this location.
        clockMs = at;
        return saveCount({{rice, counted}});
    }
    std::vector<QString> idsFor(const QString& user, std::int64_t from, std::int64_t to) {
        std::vector<QString> out;
        // Each result is a missing report, and only the count ids are kept for comparison.
        for (const MissingReport& r : wait(repo.missingForStaff(user, from, to))) out.push_back(r.count.id);
        return out;
    }
};

TEST_F(CountStaffTest, CountsWithinTheUsersWorkingTime) {
    const std::int64_t t0 = local(2025, 3, 1, 20);
    // Expected rice is 10000, so counting 9000 leaves 1000 missing.
    const QString c1 = countAt(t0, 9000);  // period t0-7d .. t0: Ada sold in it
    fx.sale({.at = t0 - kDay, .lines = {{rice, "Rice", 1000, 0, 0}}, .userId = "ada"});
    const QString c2 = countAt(t0 + 2 * kDay, 8000);  // period t0 .. t0+2d: Ada's shift overlaps it
    fx.shift({.userId = "ada", .at = t0 + kDay, .closedAt = t0 + kDay + 3600000});
    const QString c3 = countAt(t0 + 4 * kDay, 8000);  // nothing missing: left out
    const QString c4 = countAt(t0 + 6 * kDay, 7000);  // period t0+4d .. t0+6d: nobody on duty
    const QString c5 = countAt(t0 + 8 * kDay, 6000);  // Ada's shift opened before its end and still open
    // This shift is added after c5 was saved, yet it still links Ada to c5, because the shifts are
    // read when the search runs.
    fx.shift({.userId = "ada", .at = t0 + 8 * kDay - 1});

    // Results come newest first; c3 has nothing missing and nobody worked in c4's period.
    EXPECT_EQ(idsFor("ada", t0, t0 + 9 * kDay), (std::vector<QString>{c5, c2, c1}));
    // closed_at from <= .. < to
    EXPECT_EQ(idsFor("ada", t0 + 1, t0 + 8 * kDay), (std::vector<QString>{c2}));
    // Ben neither sold nor kept a shift, so no count is his.
    EXPECT_TRUE(idsFor("ben", t0, t0 + 9 * kDay).empty());
    (void)c3;
    (void)c4;
}

TEST_F(CountStaffTest, ShiftBoundariesAndOtherLocations) {
    const std::int64_t t0 = local(2025, 3, 1, 20);
    // A shift that closed exactly when the period began does not overlap it;
    // one that opened exactly at its end neither.
    fx.shift({.userId = "ada", .at = t0 - 9 * kDay, .closedAt = t0 - 7 * kDay});
    // This shift opens at t0, the count's moment, which is the end of its period, and so it does
    // not count.
    fx.shift({.userId = "ada", .at = t0});
    // Ada sold and kept a shift only at another location during the period.
    fx.sale({.at = t0 - kDay, .lines = {{rice, "Rice", 1000, 0, 0}}, .locationId = "store", .userId = "ada"});
    // Work at the store does not link Ada to a count taken at the shop.
    fx.shift({.userId = "ada", .at = t0 - 2 * kDay, .closedAt = t0 - kDay, .locationId = "store"});
    const QString c = countAt(t0, 5000);
    // No shift, and no sale at the shop, touches the period from t0 - 7 days to t0.
    EXPECT_TRUE(idsFor("ada", t0, t0 + 1).empty());

    // One millisecond inside the period's start is enough to overlap it.
    fx.shift({.userId = "ada", .at = t0 - 7 * kDay, .closedAt = t0 - 7 * kDay + 1});
    EXPECT_EQ(idsFor("ada", t0, t0 + 1), std::vector<QString>{c});
}

}  // namespace
