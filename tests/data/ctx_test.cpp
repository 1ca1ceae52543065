// Ctx, the activity log, row ids and PIN hashing.
#include "store_test_util.h"

#include <QRegularExpression>
#include <QSet>

namespace tavo {
namespace {

using test::onDb;
using test::wait;

// The fixed Base64 string pins the exact output, so any change to the rounds, the order or the
// encoding fails here. The other checks show that swapping salt and PIN changes the hash, and that
// an empty PIN still yields 44 characters, the Base64 length of a 32-byte digest.
TEST(StoreCtx, HashPinIsTheIteratedSha256OfSaltAndPin) {
    EXPECT_EQ(hashPin("1234", "salt"), "AQgyiXZ+o9Gaxc9fquVDvF3b0Y5Rgmyj9A+k166IzZM=");
    EXPECT_EQ(hashPin("1234", "salt"), hashPin("1234", "salt"));
    EXPECT_NE(hashPin("1234", "salt"), hashPin("1234", "pepper"));
    EXPECT_NE(hashPin("1234", "salt"), hashPin("salt", "1234"));
    EXPECT_EQ(hashPin("", "salt").size(), 44);
}

TEST(StoreCtx, NewIdsAreDistinctVersion4Uuids) {
    // The pattern demands lowercase hex, the version digit 4 and a variant nibble of 8, 9, a or b.
    const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = newId();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // All 1000 ids landing in the set means no repeat within this run.
    EXPECT_EQ(seen.size(), 1000);
}

TEST(StoreCtx, IsValidPinTakesExactlyFourAsciiDigits) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A leading space, a trailing space and a newline all fail, so nothing is trimmed before the
    // check; lengths 3 and 5 fail, so exactly four characters are needed.
    const Case cases[] = {{"1234", true},   {"0000", true},   {"123", false},    {"12345", false}, {"12a4", false},
                          {" 1234", false}, {"1234 ", false}, {"1234\n", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(isValidPin(QString::fromUtf8(c.text)), c.valid) << c.text;
    EXPECT_FALSE(isValidPin(QString::fromUtf8("١٢٣٤")));  // Arabic-Indic digits are not ASCII
}

class StoreCtxLog : public test::StoreTest {};

TEST_F(StoreCtxLog, LogWritesOneRowStampedFromTheContext) {
    std::int64_t clock = 5000;
    // The lambda captures clock by reference, so setting it to 6000 later changes the stamps of
    // later log calls without building a new Ctx.
    Ctx ctx(db, "device-1", QString(), "loc-1", [&clock] { return clock; });
    // With no detail given and an empty userId, this row stores "" for both, stamped 5000 for
    // created and updated.
    wait(ctx.log("add_item", "product", "p1"));
    // userId is read at each log call, so only the second row gets "user-1".
    ctx.userId = "user-1";
    clock = 6000;
    wait(ctx.log("sale", "sale", "s1", "A1-260101-001 ₦1,000"));
    const auto rows = onDb(*db, [](Db& d) {
        const auto& a = d.activityLog();
        // Ordering by createdAt puts the 5000 row before the 6000 row, which the index checks
        // below rely on.
        return d.select(a).orderBy(a.createdAt.asc()).get();
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].userId, "");
    EXPECT_EQ(rows[0].detail, "");
    EXPECT_EQ(rows[0].createdAt, 5000);
    EXPECT_EQ(rows[0].updatedAt, 5000);
    EXPECT_EQ(rows[0].deviceId, "device-1");
    EXPECT_FALSE(rows[0].deleted);
    EXPECT_EQ(rows[1].userId, "user-1");
    EXPECT_EQ(rows[1].action, "sale");
    EXPECT_EQ(rows[1].entityId, "s1");
    EXPECT_EQ(rows[1].detail, "A1-260101-001 ₦1,000");
    EXPECT_EQ(rows[1].createdAt, 6000);
}

}  // namespace
}  // namespace tavo
