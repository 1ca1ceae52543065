// The sync engine against tavo-cloud: push, pull, the push race and two
// devices converging.
#include "cloud/cloud_fixture.h"
#include "data/cloud_device.h"
#include "data/grow_repo.h"
#include "data/items_repo.h"
#include "data/sales_repo.h"
#include "domain/money.h"
#include "domain/transfer.h"

#include <QDateTime>

#include <map>

#include <set>

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tavo::testing {
namespace {

using cloud::testing::CloudFixture;
using cloud::testing::json;

class Sync : public CloudFixture {
protected:
    std::unique_ptr<Device> device(const QString& id) {
        return std::make_unique<Device>(QStringLiteral("http://127.0.0.1:%1").arg(server_->port()),
                                        QString::fromLatin1(cloud::testing::kApiKey), id);
    }
    /// Signs the device in by e-mail through the code sink.
    void signIn(Device& d, const std::string& email) {
        wait(d.repo->sendCode(QString::fromStdString(email)));
        wait(d.repo->verifyCode(QString::fromStdString(email), QString::fromStdString(sunk(email).first)));
    }
    /// A owns shop-1; B joins it with a code.
    void twoDevices(std::unique_ptr<Device>& a, std::unique_ptr<Device>& b) {
        a = device("dev-a");
        b = device("dev-b");
        signIn(*a, "ada@shop.ng");
        wait(a->repo->claim(QStringLiteral("shop-1")));
        const QString code = wait(a->repo->joinCode(QStringLiteral("shop-1")));
        EXPECT_EQ(wait(b->repo->join(code.toLower().remove('-'))), QStringLiteral("shop-1"));
    }
    /// A's user is stored as the shop's owner, and that row reaches B, where
    /// the owner then signs in: a price change is the owner's on either device.
    void ownerOnBoth(Device& a, Device& b) {
        const QString owner = a.ctx->userId;
        const QString device = a.ctx->deviceId;
        a.db->run([owner, device](Db& db) {
                db.insert(db.users(), UsersCompanion::insert({.id = owner,
                                                              .createdAt = 1,
                                                              .updatedAt = 1,
                                                              .deviceId = device,
                                                              .userId = owner,
                                                              .name = QStringLiteral("Ada"),
                                                              .role = QStringLiteral("owner"),
                                                              .pinHash = QString(),
                                                              .pinSalt = QString()}));
            })
            .waitForFinished();
        wait(a.engine()->syncNow());
        wait(b.engine()->syncNow());
        b.ctx->userId = owner;
    }
    /// Every synchronised table's rows of the shop on the server, in the form
    /// of Device::dump (columns of the local table, ordered by id).
    QStringList serverDump(Device& d, const QString& shop = QStringLiteral("shop-1")) {
        const std::string token = wait(d.repo->token()).toStdString();
        QStringList out;
        for (const QString& t : syncedTables()) {
            const QStringList columns = d.db->run([t](Db& db) {
                                                QStringList c;
                                                for (const ResultRow& r : db.query("PRAGMA table_info(" + t + ")"))
                                                    c << r.text("name");
                                                return c;
                                            })
                                            .result();
            std::map<std::string, QString> rows;
            for (std::int64_t cursor = 0;;) {
                const json page =
                    get("/rest/v1/" + t.toStdString() + "?business_id=eq." + shop.toStdString() + "&server_seq=gt." +
                            std::to_string(cursor) + "&order=server_seq.asc&limit=500",
                        token)
                        .j();
                if (!page.is_array() || page.empty()) break;
                for (const json& r : page) {
                    QStringList cells;
                    for (const QString& c : columns) {
                        const json& v = r[c.toStdString()];
                        if (v.is_null()) cells << QString();
                        else if (v.is_boolean()) cells << QString::number(v.get<bool>() ? 1 : 0);
                        else if (v.is_number()) cells << QString::number(v.get<std::int64_t>());
                        else cells << QString::fromStdString(v.get<std::string>());
                    }
                    rows[r["id"].get<std::string>()] = t + ": " + cells.join(QLatin1Char('|'));
                    cursor = std::max<std::int64_t>(cursor, r["server_seq"]);
                }
            }
            for (const auto& [id, line] : rows) out << line;
        }
        return out;
    }
    /// twoDevices, with the shop's two places and two phones (twoPlacesTwoPhones) on both.
    void twoDevicesWithPhones(std::unique_ptr<Device>& a, std::unique_ptr<Device>& b);
    /// Syncs A, B and A again, then expects both devices and the server to
    /// hold the same rows, both devices the phone item's stock (by its units,
    /// then by its movements) at the shop and at the Annex, and nothing named.
    void expectPhonesSettled(Device& a, Device& b, std::pair<std::int64_t, std::int64_t> shop,
                             std::pair<std::int64_t, std::int64_t> annex);
    /// Runs SQL on the server's database as its owner would (a crafted or older peer).
    void onServer(const std::string& sql) {
        pqxx::connection c = admin();
        pqxx::work w(c);
        w.exec(sql);
        w.commit();
    }
};

TEST_F(Sync, SecondDeviceGetsExactlyTheFirstDevicesRows) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    for (int i = 0; i < 3; ++i) a->putCustomer(QStringLiteral("c%1").arg(i), QStringLiteral("Customer %1").arg(i), 10);
    ASSERT_EQ(wait(a->engine()->pending()), 3);
    const SyncResult first = wait(a->engine()->syncNow());
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(first.pulled, 3);  // its own rows come back numbered; applying them changes nothing
    const SyncResult second = wait(b->engine()->syncNow());
    EXPECT_EQ(second.pulled, 3);
    EXPECT_EQ(b->outbox(), 0);  // pulled rows are not queued
    EXPECT_EQ(a->dump(), b->dump());
    // Nothing new: nothing pulled.
    EXPECT_EQ(wait(b->engine()->syncNow()).pulled, 0);
    EXPECT_TRUE(b->db->getSetting(QStringLiteral("last_synced_at")).result().has_value());

    // Neither the server log nor the crash queue ever holds a token or a code.
    const QString access = *a->db->getSetting(QStringLiteral("auth_access")).result();
    const QString refresh = *a->db->getSetting(QStringLiteral("auth_refresh")).result();
    for (const std::string& line : logLines()) {
        EXPECT_EQ(line.find(access.toStdString()), std::string::npos);
        EXPECT_EQ(line.find(refresh.toStdString()), std::string::npos);
        EXPECT_EQ(line.find(sunk("ada@shop.ng").first), std::string::npos);
    }
    EXPECT_FALSE(a->db->getSetting(QStringLiteral("crash_queue")).result().has_value());
}

TEST_F(Sync, ThousandRowsGoInTwoBatchesAndComeBackInTwoPages) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    a->db
        ->transaction([](Db& d) {
            for (int i = 0; i < 1000; ++i)
                d.execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, device_id, user_id, name) "
                                         "VALUES (?, 1, 1, 'a', 'u', 'n')"),
                          {QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0'))});
        })
        .waitForFinished();
    EXPECT_EQ(wait(a->engine()->push()), 1000);
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(wait(b->engine()->pull()), 1000);
    EXPECT_EQ(a->dump(), b->dump());
}

TEST_F(Sync, ARowEditedWhileItsBatchIsOnTheWayStaysQueued) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    a->putCustomer("c1", "First", 10);
    a->putCustomer("c2", "Other", 10);
    auto engine = a->engine();
    engine->afterSend = [&](const QString& table) {
        if (table == QLatin1String("customers")) a->putCustomer("c1", "Edited", 20);
    };
    wait(engine->push());
    EXPECT_EQ(a->outbox(), 1);  // c1 changed after it was sent
    engine->afterSend = {};
    wait(engine->push());
    EXPECT_EQ(a->outbox(), 0);
    wait(b->engine()->pull());
    EXPECT_EQ(a->dump(), b->dump());
}

TEST_F(Sync, TwoDevicesConvergeWhateverTheOrder) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    for (int i = 0; i < 4; ++i) a->putCustomer(QStringLiteral("c%1").arg(i), "start", 100);
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());

    // Concurrent edits: B's clock runs behind, so some of its edits are stale.
    a->putCustomer("c0", "a-edit", 200);
    b->putCustomer("c0", "b-stale", 150);
    b->putCustomer("c1", "b-edit", 300);
    a->putCustomer("c1", "a-stale", 120);
    a->putCustomer("c2", "gone", 210, true);  // soft delete
    b->putCustomer("c2", "b-re-edit", 220);   // re-edited later elsewhere
    b->putCustomer("c3", "same-time", 400);
    a->putCustomer("c3", "same-time", 400);
    a->putCustomer("c9", "new-a", 50);
    b->putCustomer("c8", "new-b", 60);

    wait(b->engine()->push());
    wait(a->engine()->syncNow());
    wait(b->engine()->pull());
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());

    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(b->outbox(), 0);
    const QStringList rows = a->dump();
    auto has = [&](const QString& part) {
        return std::any_of(rows.begin(), rows.end(), [&](const QString& r) { return r.contains(part); });
    };
    EXPECT_TRUE(has("a-edit"));
    EXPECT_TRUE(has("b-edit"));
    EXPECT_TRUE(has("b-re-edit"));
    EXPECT_FALSE(has("b-stale"));
    EXPECT_FALSE(has("a-stale"));
    EXPECT_TRUE(has("new-a"));
    EXPECT_TRUE(has("new-b"));

    // And the server holds the same rows.
    const std::string token = wait(a->repo->token()).toStdString();
    const json server = get("/rest/v1/customers?business_id=eq.shop-1&server_seq=gt.0&limit=500", token).j();
    EXPECT_EQ(server.size(), 6u);
    for (const json& r : server) {
        const QString line = QString::fromStdString(r["name"].get<std::string>());
        EXPECT_TRUE(has(line)) << line.toStdString();
    }
}

TEST_F(Sync, PulledValuesAreStoredAsTheStoreKeepsThem) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    auto engine = a->engine();
    const QByteArray page = R"([{"id":"c1","created_at":1,"updated_at":9007199254740993,"device_id":"x","user_id":"u",
        "deleted":true,"name":"Big","phone":"","credit_limit_kobo":1000000000000,"business_id":"shop-1",
        "server_seq":7,"unknown_column":"ignored"}])";
    EXPECT_EQ(wait(engine->applyRemote("customers", QJsonDocument::fromJson(page).array())), 0);
    const auto row = a->db
                         ->run([](Db& d) {
                             return d.queryOne(QStringLiteral(
                                 "SELECT deleted, updated_at, credit_limit_kobo FROM customers WHERE id = 'c1'"));
                         })
                         .result();
    EXPECT_EQ(row.integer("deleted"), 1);
    EXPECT_EQ(row.integer("updated_at"), 9007199254740993LL);
    EXPECT_EQ(row.integer("credit_limit_kobo"), 1000000000000LL);  // an amount's bound itself
    EXPECT_EQ(a->outbox(), 0);
    // A figure past its bound (from an older version, a damaged device) is
    // not taken in: the row here stays as it was, the rest of the page goes in.
    const QByteArray past = R"([{"id":"c1","created_at":1,"updated_at":9007199254740995,"device_id":"x","user_id":"u",
        "name":"Broken","credit_limit_kobo":9223372036854775807},
        {"id":"c2","created_at":1,"updated_at":2,"device_id":"x","user_id":"u","name":"Fine","credit_limit_kobo":5}])";
    EXPECT_EQ(wait(engine->applyRemote("customers", QJsonDocument::fromJson(past).array())), 1);
    EXPECT_EQ(a->db->run([](Db& d) { return d.query(QStringLiteral("SELECT name FROM customers ORDER BY id")).size(); })
                  .result(),
              2u);
    EXPECT_EQ(a->db
                  ->run([](Db& d) {
                      return d.queryOne(QStringLiteral("SELECT name FROM customers WHERE id = 'c1'")).text("name");
                  })
                  .result(),
              QStringLiteral("Big"));
    // An older row leaves the local one alone.
    const QByteArray older =
        R"([{"id":"c1","created_at":1,"updated_at":5,"device_id":"x","user_id":"u","name":"Old","deleted":false}])";
    wait(engine->applyRemote("customers", QJsonDocument::fromJson(older).array()));
    EXPECT_EQ(a->db
                  ->run([](Db& d) {
                      return d.queryOne(QStringLiteral("SELECT name FROM customers WHERE id = 'c1'")).text("name");
                  })
                  .result(),
              QStringLiteral("Big"));
}

TEST_F(Sync, ARowTheServerRefusesIsHeldAsideAndEverythingElseIsBackedUp) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    // A name with NUL characters from before the query layer removed them
    // (raw SQL), in a table pushed before the sales.
    a->db
        ->transaction([](Db& d) {
            d.execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                               "measure_type) VALUES ('p-bad', 1, 1, 'a', 'u', 'Rice' || char(0) || ' 50kg', "
                               "'count'), ('p-good', 1, 1, 'a', 'u', 'Beans', 'count')"));
            for (int i = 0; i < 600; ++i)
                d.execute(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, "
                                         "location_id, subtotal_kobo, total_kobo, cost_kobo) "
                                         "VALUES (?, 1, 1, 'a', 'u', ?, 'loc-1', 100, 100, 50)"),
                          {QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), QString::number(i)});
        })
        .waitForFinished();
    const SyncResult first = wait(a->engine()->syncNow());
    ASSERT_EQ(first.held.size(), 1);
    EXPECT_EQ(first.held[0].table, QStringLiteral("products"));
    EXPECT_EQ(first.held[0].id, QStringLiteral("p-bad"));
    EXPECT_EQ(first.held[0].label, QStringLiteral("Rice 50kg"));
    EXPECT_EQ(first.held[0].reason, QStringLiteral("bad_text"));
    EXPECT_EQ(a->outbox(), 0);  // not sent again and again
    // Every sale reached the server, and the other device.
    const std::string token = wait(a->repo->token()).toStdString();
    std::set<std::string> sales;
    for (std::int64_t cursor = 0;;) {
        const json page = get("/rest/v1/sales?business_id=eq.shop-1&server_seq=gt." + std::to_string(cursor) +
                                  "&order=server_seq.asc&limit=500",
                              token)
                              .j();
        if (page.empty()) break;
        for (const json& r : page) {
            sales.insert(r["id"].get<std::string>());
            cursor = std::max<std::int64_t>(cursor, r["server_seq"]);
        }
    }
    EXPECT_EQ(sales.size(), 600u);
    wait(b->engine()->syncNow());
    EXPECT_EQ(
        b->db->run([](Db& d) { return d.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sales")).integer("n"); })
            .result(),
        600);
    // The row stays on its device, held; the next run does not count it as waiting.
    EXPECT_EQ(wait(a->engine()->syncNow()).held.size(), 1);
    EXPECT_EQ(wait(a->engine()->pending()), 0);
    // Renamed (the query layer stores it clean), it goes out and leaves the list.
    a->db
        ->run([](Db& d) {
            d.execute(QStringLiteral("UPDATE products SET name = ?, updated_at = 2 WHERE id = 'p-bad'"),
                      {QStringLiteral("Rice") + QChar(u'\0') + QStringLiteral(" 25kg")});
        })
        .waitForFinished();
    EXPECT_TRUE(wait(a->engine()->syncNow()).held.isEmpty());
    wait(b->engine()->syncNow());
    EXPECT_EQ(b->db
                  ->run([](Db& d) {
                      return d.queryOne(QStringLiteral("SELECT name FROM products WHERE id = 'p-bad'")).text("name");
                  })
                  .result(),
              QStringLiteral("Rice 25kg"));
}

TEST_F(Sync, APulledRowKeptOutIsNamedAndTakesItsPaymentWithIt) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    // A sale written before the store kept its bounds, with its line, its
    // stock movement and its payment, and a sound sale with its own; an item
    // with a price past its bound, with its opening stock.
    a->db
        ->transaction([](Db& d) {
            const QString product = QStringLiteral(
                "INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type, "
                "sell_price_kobo) VALUES (?, 1, 1, 'a', 'u', ?, 'count', ?)");
            d.execute(product, {QStringLiteral("p-ok"), QStringLiteral("Peer Item"), 100000LL});
            d.execute(product, {QStringLiteral("p-big"), QStringLiteral("Big Item"), 9223372036854775000LL});
            const QString sale = QStringLiteral(
                "INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, "
                "subtotal_kobo, total_kobo, cost_kobo) VALUES (?, 1, 1, 'a', 'u', ?, 'loc-1', ?, ?, 50)");
            d.execute(sale,
                      {QStringLiteral("s-old"), QStringLiteral("S-7"), 9223372036854775000LL, 9223372036854775000LL});
            d.execute(sale, {QStringLiteral("s-ok"), QStringLiteral("S-8"), 2123000LL, 2123000LL});
            const QString line = QStringLiteral(
                "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, sale_id, product_id, "
                "product_name, unit_name, unit_factor_milli, qty_milli, base_qty_milli, unit_price_kobo, "
                "line_total_kobo, cost_kobo) VALUES (?, 1, 1, 'a', 'u', ?, 'p-ok', 'Peer Item', 'piece', 1000, "
                "2000, 2000, 50000, 100000, 0)");
            d.execute(line, {QStringLiteral("l-old"), QStringLiteral("s-old")});
            const QString movement = QStringLiteral(
                "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, "
                "location_id, type, qty_milli, reference_id) VALUES (?, 1, 1, 'a', 'u', ?, 'loc-1', ?, ?, ?)");
            d.execute(movement, {QStringLiteral("m-open"), QStringLiteral("p-ok"), QStringLiteral("opening"), 7000LL,
                                 SqlValue()});
            d.execute(movement, {QStringLiteral("m-big"), QStringLiteral("p-big"), QStringLiteral("opening"), 1000LL,
                                 SqlValue()});
            d.execute(movement, {QStringLiteral("m-old"), QStringLiteral("p-ok"), QStringLiteral("sold"), -2000LL,
                                 QStringLiteral("s-old")});
            const QString payment = QStringLiteral(
                "INSERT INTO payments (id, created_at, updated_at, device_id, user_id, sale_id, method, amount_kobo) "
                "VALUES (?, 1, 1, 'a', 'u', ?, 'cash', ?)");
            d.execute(payment, {QStringLiteral("p-old"), QStringLiteral("s-old"), 100000LL});
            d.execute(payment, {QStringLiteral("p-ok"), QStringLiteral("s-ok"), 2123000LL});
        })
        .waitForFinished();
    wait(a->engine()->syncNow());
    const SyncResult pulled = wait(b->engine()->syncNow());
    EXPECT_TRUE(pulled.held.isEmpty());  // nothing of B's own waits
    const auto named = [](const QList<HeldRow>& rows) {
        QStringList out;
        for (const HeldRow& h : rows) out << h.table + ' ' + h.id + ' ' + h.reason;
        out.sort();
        return out;
    };
    const QStringList want{"payments p-old parent_kept_out",        "products p-big too_large",
                           "sale_lines l-old parent_kept_out",      "sales s-old too_large",
                           "stock_movements m-big parent_kept_out", "stock_movements m-old parent_kept_out"};
    EXPECT_EQ(named(pulled.keptOut), want);
    const auto ids = [&](const char* table) {
        return b->db
            ->run([table](Db& d) {
                QStringList out;
                for (const ResultRow& r :
                     d.query(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(QLatin1String(table))))
                    out << r.text("id");
                return out;
            })
            .result();
    };
    EXPECT_EQ(ids("sales"), QStringList{QStringLiteral("s-ok")});
    EXPECT_EQ(ids("payments"), QStringList{QStringLiteral("p-ok")});  // the kept-out sale's payment is not applied
    EXPECT_EQ(ids("stock_movements"), QStringList{QStringLiteral("m-open")});  // nor its movement, pulled before it
    EXPECT_TRUE(ids("sale_lines").isEmpty());
    // The list stays until the rows come fit to take in, and never counts as waiting.
    EXPECT_EQ(named(wait(b->engine()->syncNow()).keptOut), want);
    EXPECT_EQ(wait(b->engine()->pending()), 0);
    // Mended on the server: only the sale and the item are written again; what
    // belongs to them comes in with them, and every table agrees everywhere.
    onServer(
        "UPDATE sales SET subtotal_kobo = 100000, total_kobo = 100000, updated_at = 2, "
        "server_seq = (SELECT next_seq FROM shops WHERE id = 'shop-1') + 1 WHERE id = 's-old';"
        "UPDATE products SET sell_price_kobo = 250000, updated_at = 2, "
        "server_seq = (SELECT next_seq FROM shops WHERE id = 'shop-1') + 2 WHERE id = 'p-big';"
        "UPDATE shops SET next_seq = next_seq + 2 WHERE id = 'shop-1';");
    EXPECT_TRUE(wait(b->engine()->syncNow()).keptOut.isEmpty());
    wait(a->engine()->syncNow());
    EXPECT_EQ(ids("payments"), (QStringList{QStringLiteral("p-ok"), QStringLiteral("p-old")}));
    EXPECT_EQ(ids("stock_movements"),
              (QStringList{QStringLiteral("m-big"), QStringLiteral("m-old"), QStringLiteral("m-open")}));
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(b->outbox(), 0);
}

TEST_F(Sync, TheServerHoldsBackOnlyTheRowsItMustEachWithItsReason) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    // Another shop, with a customer and an item of its own.
    std::unique_ptr<Device> other = device("dev-c");
    signIn(*other, "bola@shop.ng");
    wait(other->repo->claim(QStringLiteral("shop-2")));
    other->putCustomer("c-x", "Bola's customer", 10);
    other->db
        ->run([](Db& d) {
            d.execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                               "measure_type) VALUES ('p-2', 1, 1, 'c', 'u', 'Bola item', 'count')"));
        })
        .waitForFinished();
    wait(other->engine()->syncNow());

    // The owner's row, made at setup on the owner's device.
    a->db
        ->run([](Db& d) {
            d.execute(
                QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, user_id, name, role, "
                               "pin_hash, pin_salt) VALUES ('u-owner', 1, 1, 'dev-a', 'u-owner', 'Ada', 'owner', "
                               "'hash-a', 'salt-a')"));
            d.execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                               "measure_type) VALUES ('p-1', 1, 1, 'a', 'u', 'Rice', 'count')"));
        })
        .waitForFinished();
    // An id another shop holds, beside a fresh one: only that row stays out.
    a->putCustomer("c-x", "Same id", 20);
    a->putCustomer("c-y", "Fresh", 20);
    // A variant of the other shop's item, and one of an item that is nowhere.
    a->db
        ->run([](Db& d) {
            const QString variant = QStringLiteral(
                "INSERT INTO product_variants (id, created_at, updated_at, device_id, user_id, product_id, size) "
                "VALUES (?, 1, 1, 'a', 'u', ?, 'L')");
            d.execute(variant, {QStringLiteral("v-theirs"), QStringLiteral("p-2")});
            d.execute(variant, {QStringLiteral("v-none"), QStringLiteral("p-gone")});
            d.execute(variant, {QStringLiteral("v-ok"), QStringLiteral("p-1")});
        })
        .waitForFinished();
    const SyncResult first = wait(a->engine()->syncNow());  // no SyncOffline: the rest went
    QStringList held;
    for (const HeldRow& h : first.held) held << h.table + ' ' + h.id + ' ' + h.reason;
    held.sort();
    EXPECT_EQ(held, (QStringList{"customers c-x id_taken", "product_variants v-none parent_missing",
                                 "product_variants v-theirs parent_missing"}));
    const QStringList server = serverDump(*a);
    const auto onServer = [&](const QString& part) {
        return std::any_of(server.begin(), server.end(), [&](const QString& r) { return r.contains(part); });
    };
    EXPECT_TRUE(onServer("Fresh"));
    EXPECT_TRUE(onServer("v-ok"));
    EXPECT_FALSE(onServer("Same id"));
    EXPECT_FALSE(onServer("v-theirs"));
    // The other shop's customer is as it was.
    const std::string theirToken = wait(other->repo->token()).toStdString();
    const json theirs = get("/rest/v1/customers?business_id=eq.shop-2&server_seq=gt.0&limit=500", theirToken).j();
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0]["name"], "Bola's customer");
    // Rows whose item the server lacks wait to go again; the others leave the outbox.
    EXPECT_EQ(a->outbox(), 2);

    // A device that joined with a code cannot make itself the owner, nor
    // change the owner's row (here demoted, switched off and given another
    // PIN); its other staff rows go.
    wait(b->engine()->syncNow());
    b->db
        ->run([](Db& d) {
            d.execute(
                QStringLiteral("UPDATE users SET pin_hash = 'hash-b', role = 'cashier', active = 0, updated_at = 5 "
                               "WHERE id = 'u-owner'"));
            const QString user = QStringLiteral(
                "INSERT INTO users (id, created_at, updated_at, device_id, user_id, name, role, pin_hash, pin_salt) "
                "VALUES (?, 5, 5, 'dev-b', 'u-owner', ?, ?, 'hash-b', 'salt-b')");
            d.execute(user, {QStringLiteral("u-fake"), QStringLiteral("Me"), QStringLiteral("owner")});
            d.execute(user, {QStringLiteral("u-clerk"), QStringLiteral("Clerk"), QStringLiteral("cashier")});
        })
        .waitForFinished();
    const SyncResult staff = wait(b->engine()->syncNow());
    held.clear();
    for (const HeldRow& h : staff.held) held << h.table + ' ' + h.id + ' ' + h.reason;
    held.sort();
    EXPECT_EQ(held, (QStringList{"users u-fake owner_row", "users u-owner owner_row"}));
    wait(a->engine()->syncNow());
    const auto user = [](Device& d, const char* id) {
        return d.db
            ->run([id](Db& db) {
                const auto r = db.queryFirst(QStringLiteral("SELECT pin_hash, role, active FROM users WHERE id = ?"),
                                             {QString::fromLatin1(id)});
                return r ? r->text("role") + ' ' + r->text("pin_hash") + (r->boolean("active") ? "" : " off")
                         : QStringLiteral("none");
            })
            .result();
    };
    EXPECT_EQ(user(*a, "u-owner"), QStringLiteral("owner hash-a"));
    EXPECT_EQ(user(*a, "u-fake"), QStringLiteral("none"));
    EXPECT_EQ(user(*a, "u-clerk"), QStringLiteral("cashier hash-b"));
}

TEST_F(Sync, AnOfflineDoubleSaleIsNamedOnBothDevicesAndThePhoneOnTheShelfStillSells) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    // Selling below zero is off; one pair of earbuds, two phones by IMEI.
    a->db
        ->transaction([](Db& d) {
            d.execute(
                QStringLiteral("INSERT INTO businesses (id, created_at, updated_at, device_id, user_id, name) "
                               "VALUES ('shop-1', 1, 1, 'dev-a', 'u', 'Ada Phones')"));
            const QString product = QStringLiteral(
                "INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type, "
                "sell_price_kobo) VALUES (?, 1, 1, 'dev-a', 'u', ?, ?, ?)");
            d.execute(product,
                      {QStringLiteral("p-pods"), QStringLiteral("FreePods"), QStringLiteral("count"), 1250000LL});
            d.execute(product, {QStringLiteral("p-tecno"), QStringLiteral("Tecno Spark 20"), QStringLiteral("serial"),
                                11500000LL});
            const QString unit = QStringLiteral(
                "INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, product_id, serial, "
                "location_id) VALUES (?, 1, 1, 'dev-a', 'u', 'p-tecno', ?, 'loc-1')");
            d.execute(unit, {QStringLiteral("u-031"), QStringLiteral("356938035643031")});
            d.execute(unit, {QStringLiteral("u-023"), QStringLiteral("356938035643023")});
            const QString movement = QStringLiteral(
                "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, "
                "location_id, type, qty_milli, reference_id) VALUES (?, 1, 1, 'dev-a', 'u', ?, 'loc-1', 'opening', "
                "1000, ?)");
            d.execute(movement, {QStringLiteral("m-pods"), QStringLiteral("p-pods"), SqlValue()});
            d.execute(movement, {QStringLiteral("m-031"), QStringLiteral("p-tecno"), QStringLiteral("u-031")});
            d.execute(movement, {QStringLiteral("m-023"), QStringLiteral("p-tecno"), QStringLiteral("u-023")});
        })
        .waitForFinished();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    EXPECT_TRUE(wait(a->engine()->syncNow()).pulled >= 0);
    // Read once with nothing wrong: later readings look only at the items the
    // pulls bring in and those still in conflict.
    EXPECT_TRUE(wait(a->engine()->conflicts()).isEmpty());
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());

    // Both sell the last earbuds and the same phone before either syncs.
    const auto sell = [](Device& d, std::optional<QString> unit, const QString& serial) {
        CartLine pods;
        pods.productId = QStringLiteral("p-pods");
        pods.name = QStringLiteral("FreePods");
        pods.unit = UnitDef{QStringLiteral("piece"), 1000, {}, {}};
        pods.qtyMilli = 1000;
        pods.unitPriceKobo = 1250000;
        CartLine phone = pods;
        phone.productId = QStringLiteral("p-tecno");
        phone.name = QStringLiteral("Tecno Spark 20");
        phone.serialId = unit;
        phone.serialLabel = serial;
        phone.unitPriceKobo = 11500000;
        std::vector<CartLine> lines{phone};
        if (serial.endsWith(QLatin1String("031"))) lines.insert(lines.begin(), pods);
        std::int64_t total = 0;
        for (const CartLine& l : lines) total += l.totalKobo();
        SalesRepo sales(*d.ctx);
        return sales.recordSale({.lines = lines, .payments = {{PaymentMethod::cash, total}}}).result();
    };
    const SavedSale onA = sell(*a, QStringLiteral("u-031"), QStringLiteral("356938035643031"));
    const SavedSale onB = sell(*b, QStringLiteral("u-031"), QStringLiteral("356938035643031"));
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    const SyncResult last = wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());

    // Both devices name what the other contradicts.
    const auto kinds = [](const QList<SyncConflict>& found) {
        QStringList out;
        for (const SyncConflict& c : found) out << c.kind + ' ' + c.productName;
        out.sort();
        return out;
    };
    // The phone sold twice leaves the item's stock a unit below its phones;
    // returned on the sale that did not take place, both mend, so the item is
    // named once, by the phone.
    const QStringList want{"below_zero FreePods", "serial_sold_twice Tecno Spark 20"};
    EXPECT_EQ(kinds(wait(a->engine()->conflicts())), want);
    EXPECT_EQ(kinds(wait(b->engine()->conflicts())), want);
    for (const SyncConflict& c : wait(b->engine()->conflicts()))
        if (c.kind == QLatin1String("serial_sold_twice")) {
            EXPECT_EQ(c.serial, QStringLiteral("356938035643031"));
            QStringList sold{onA.sale.number, onB.sale.number};
            sold.sort();
            QStringList named = c.sales;
            named.sort();
            EXPECT_EQ(named, sold);
        }
    (void)last;

    // The phone still on the shelf is in stock on both devices, as the item
    // page and the lists read it, and sells, though the item's sum reads 0.
    for (Device* d : {a.get(), b.get()}) {
        EXPECT_EQ(ItemsRepo(*d->ctx).item(QStringLiteral("p-tecno")).result()->stockMilli, 1000);
        EXPECT_EQ(ItemsRepo(*d->ctx).serialsInStock(QStringLiteral("p-tecno")).result().size(), 1u);
    }
    EXPECT_NO_THROW(sell(*b, QStringLiteral("u-023"), QStringLiteral("356938035643023")));
    EXPECT_EQ(ItemsRepo(*b->ctx).item(QStringLiteral("p-tecno")).result()->stockMilli, 0);
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());

    // Looked at, a conflict leaves the list until it changes.
    QList<SyncConflict> before = wait(a->engine()->conflicts());
    QStringList keys;
    for (const SyncConflict& c : before)
        if (c.kind == QLatin1String("below_zero") && c.productName == QLatin1String("FreePods")) keys << c.key();
    ASSERT_EQ(keys.size(), 1);
    a->db->run([keys](Db& d) { markConflictsSeen(d, keys); }).waitForFinished();
    EXPECT_EQ(wait(a->engine()->conflicts()).size(), before.size() - 1);

    // Mended on the device itself (no pull touches it), a conflict leaves the
    // list at the next reading.
    b->db
        ->run([](Db& d) {
            d.execute(QStringLiteral(
                "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, "
                "location_id, type, qty_milli) VALUES ('m-pods-found', 2, 2, 'dev-b', 'u', 'p-pods', 'loc-1', "
                "'adjustment', 1000)"));
        })
        .waitForFinished();
    QStringList left = kinds(wait(b->engine()->conflicts()));
    // FreePods back at 0 leaves; the phones (three sold of two) stay, named
    // as a phone sold twice (a phone's stock is its units on the shelf, never
    // below zero).
    EXPECT_EQ(left, QStringList{"serial_sold_twice Tecno Spark 20"});

    // Returned on the sale the unit points to (the one that did not take
    // place), the phone stays sold, on the other sale: it is not back on the
    // shelf, and the stock and the phones agree again.
    const auto unitSale = [&] {
        return b->db
            ->run([](Db& d) {
                return d.queryOne(QStringLiteral("SELECT sale_id, status FROM serial_items WHERE id = 'u-031'"));
            })
            .result();
    };
    const QString pointed = unitSale().text(QStringLiteral("sale_id"));
    const SavedSale& undone = pointed == onA.sale.id ? onA : onB;
    const SavedSale& kept = pointed == onA.sale.id ? onB : onA;
    QString phoneLine;
    for (const SaleLine& l : undone.lines)
        if (l.serialItemId) phoneLine = l.id;
    SalesRepo(*b->ctx).returnLine(phoneLine, 1000, PaymentMethod::cash, std::nullopt).waitForFinished();
    EXPECT_EQ(unitSale().text(QStringLiteral("sale_id")), kept.sale.id);
    EXPECT_EQ(unitSale().text(QStringLiteral("status")), QStringLiteral("sold"));
    EXPECT_EQ(ItemsRepo(*b->ctx).item(QStringLiteral("p-tecno")).result()->stockMilli, 0);
    EXPECT_TRUE(kinds(wait(b->engine()->conflicts())).isEmpty());
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_TRUE(kinds(wait(a->engine()->conflicts())).isEmpty());
}

TEST_F(Sync, APhoneReturnedOnTwoDevicesOfflineIsOneUnitOnTheShelfAndIsNamed) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    a->db
        ->transaction([](Db& d) {
            d.execute(
                QStringLiteral("INSERT INTO businesses (id, created_at, updated_at, device_id, user_id, name) "
                               "VALUES ('shop-1', 1, 1, 'dev-a', 'u', 'Ada Phones')"));
            d.execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                               "measure_type, sell_price_kobo) VALUES ('p-tecno', 1, 1, 'dev-a', 'u', "
                               "'Tecno Spark 20', 'serial', 11500000)"));
            d.execute(
                QStringLiteral("INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, "
                               "product_id, serial, location_id) VALUES ('u-023', 1, 1, 'dev-a', 'u', 'p-tecno', "
                               "'356938035643023', 'loc-1')"));
            d.execute(
                QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, "
                               "product_id, location_id, type, qty_milli, reference_id) VALUES ('m-023', 1, 1, "
                               "'dev-a', 'u', 'p-tecno', 'loc-1', 'opening', 1000, 'u-023')"));
        })
        .waitForFinished();
    CartLine phone;
    phone.productId = QStringLiteral("p-tecno");
    phone.name = QStringLiteral("Tecno Spark 20");
    phone.unit = UnitDef{QStringLiteral("piece"), 1000, {}, {}};
    phone.qtyMilli = 1000;
    phone.unitPriceKobo = 11500000;
    phone.serialId = QStringLiteral("u-023");
    phone.serialLabel = QStringLiteral("356938035643023");
    const SavedSale sold =
        SalesRepo(*a->ctx).recordSale({.lines = {phone}, .payments = {{PaymentMethod::cash, 11500000}}}).result();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    EXPECT_TRUE(wait(a->engine()->conflicts()).isEmpty());
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());

    // The customer brings it back to each counter before either syncs.
    const QString line = sold.lines.front().id;
    EXPECT_EQ(SalesRepo(*a->ctx).returnLine(line, 1000, PaymentMethod::cash, std::nullopt).result(), 11500000);
    EXPECT_EQ(SalesRepo(*b->ctx).returnLine(line, 1000, PaymentMethod::cash, std::nullopt).result(), 11500000);
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    for (Device* d : {a.get(), b.get()}) {
        // One phone on the shelf, as the pages and the sale read it.
        EXPECT_EQ(ItemsRepo(*d->ctx).item(QStringLiteral("p-tecno")).result()->stockMilli, 1000);
        QStringList kinds;
        for (const SyncConflict& c : wait(d->engine()->conflicts())) {
            kinds << c.kind;
            // The refund given twice, with the sale and both returns.
            if (c.kind == QLatin1String("returned_twice")) {
                EXPECT_EQ(c.sales, QStringList{sold.sale.number});
                EXPECT_EQ(c.saleIds, QStringList{sold.sale.id});
                EXPECT_EQ(c.soldMilli, 1000);
                EXPECT_EQ(c.returnedMilli, 2000);
                ASSERT_EQ(c.returns.size(), 2);
                EXPECT_EQ(c.returns[0].givenKobo + c.returns[1].givenKobo, 23000000);
            }
            if (c.kind == QLatin1String("serials_disagree")) {
                EXPECT_EQ(c.stockMilli, 2000);
                EXPECT_EQ(c.serialsMilli, 1000);
            }
        }
        kinds.sort();
        EXPECT_EQ(kinds, (QStringList{"returned_twice", "serials_disagree"}));
    }

    // The item page's mend on one device sets the stock to the phone on the
    // shelf; both devices then agree and only the refund given twice is named.
    ItemsRepo(*b->ctx).matchStockToSerials(QStringLiteral("p-tecno"), QStringLiteral("matched")).waitForFinished();
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    for (Device* d : {a.get(), b.get()}) {
        EXPECT_EQ(ItemsRepo(*d->ctx).movedStock(QStringLiteral("p-tecno")).result(), 1000);
        EXPECT_EQ(ItemsRepo(*d->ctx).item(QStringLiteral("p-tecno")).result()->stockMilli, 1000);
        QStringList kinds;
        for (const SyncConflict& c : wait(d->engine()->conflicts())) kinds << c.kind;
        EXPECT_EQ(kinds, QStringList{"returned_twice"});
    }
    // Asked again with nothing apart, it writes nothing.
    const QStringList before = b->dump();
    ItemsRepo(*b->ctx).matchStockToSerials(QStringLiteral("p-tecno"), QStringLiteral("matched")).waitForFinished();
    EXPECT_EQ(b->dump(), before);
}

TEST_F(Sync, ALineReturnedOnTwoDevicesPastItsQuantityIsNamedWithTheSaleAndTheReturns) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    a->db
        ->transaction([](Db& d) {
            d.execute(
                QStringLiteral("INSERT INTO businesses (id, created_at, updated_at, device_id, user_id, name) "
                               "VALUES ('shop-1', 1, 1, 'dev-a', 'u', 'Ada Foods')"));
            const QString user = QStringLiteral(
                "INSERT INTO users (id, created_at, updated_at, device_id, user_id, name, role, pin_hash, pin_salt) "
                "VALUES (?, 1, 1, 'dev-a', 'u', ?, 'owner', 'h', 's')");
            d.execute(user, {QStringLiteral("user-dev-a"), QStringLiteral("Ada")});
            d.execute(user, {QStringLiteral("user-dev-b"), QStringLiteral("Musa")});
            for (const char* item : {"rice", "beans"}) {
                const QString id = QStringLiteral("p-") + QLatin1String(item);
                d.execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                                         "measure_type, sell_price_kobo) VALUES (?, 1, 1, 'dev-a', 'u', ?, 'count', "
                                         "5000000)"),
                          {id, QString::fromLatin1(item).toUpper()});
                d.execute(QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, "
                                         "product_id, location_id, type, qty_milli) VALUES (?, 1, 1, 'dev-a', 'u', ?, "
                                         "'loc-1', 'opening', 5000)"),
                          {QStringLiteral("m-") + QLatin1String(item), id});
            }
        })
        .waitForFinished();
    const auto line = [](const char* item) {
        CartLine l;
        l.productId = QStringLiteral("p-") + QLatin1String(item);
        l.name = QString::fromLatin1(item).toUpper();
        l.unit = UnitDef{QStringLiteral("bag"), 1000, {}, {}};
        l.qtyMilli = 2000;
        l.unitPriceKobo = 5000000;
        return l;
    };
    const SavedSale sold =
        SalesRepo(*a->ctx)
            .recordSale({.lines = {line("rice"), line("beans")}, .payments = {{PaymentMethod::cash, 20000000}}})
            .result();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    EXPECT_TRUE(wait(a->engine()->conflicts()).isEmpty());
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());

    // Before either syncs: each counter takes back what it is shown. Rice: 2
    // bags on A and 1 on B, 3 of the 2 sold. Beans: 1 on each, 2 of 2, which
    // is no conflict.
    struct Case {
        const char* item;
        std::int64_t onA, onB;
        bool named;
    };
    const Case cases[] = {{"rice", 2000, 1000, true}, {"beans", 1000, 1000, false}};
    for (const Case& c : cases) {
        const QString id = sold.lines[c.item == std::string_view("rice") ? 0 : 1].id;
        SalesRepo(*a->ctx).returnLine(id, c.onA, PaymentMethod::cash, std::nullopt).waitForFinished();
        SalesRepo(*b->ctx).returnLine(id, c.onB, PaymentMethod::cash, std::nullopt).waitForFinished();
    }
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());

    for (Device* d : {a.get(), b.get()}) {
        // Every refund stands: the drawer gave back ₦150,000 for rice and
        // ₦100,000 for beans, and the rice stock is a bag too high (5 - 2 + 3).
        const std::int64_t refunds =
            d->db
                ->run([](Db& db) {
                    return db
                        .queryOne(QStringLiteral("SELECT SUM(amount_kobo) AS s FROM payments WHERE kind = 'refund'"))
                        .integer(QStringLiteral("s"));
                })
                .result();
        EXPECT_EQ(refunds, -25000000);
        EXPECT_EQ(ItemsRepo(*d->ctx).item(QStringLiteral("p-rice")).result()->stockMilli, 6000);

        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        for (const Case& c : cases) {
            const QString item = QString::fromLatin1(c.item).toUpper();
            const auto it =
                std::find_if(found.begin(), found.end(), [&](const SyncConflict& x) { return x.productName == item; });
            EXPECT_EQ(it != found.end(), c.named) << c.item;
            if (it == found.end()) continue;
            EXPECT_EQ(it->kind, QStringLiteral("returned_twice"));
            EXPECT_EQ(it->sales, QStringList{sold.sale.number});
            EXPECT_EQ(it->saleIds, QStringList{sold.sale.id});
            EXPECT_EQ(it->soldMilli, 2000);
            EXPECT_EQ(it->returnedMilli, c.onA + c.onB);
            // Each return with who took it and what it gave back.
            QStringList returns;
            for (const ReturnTaken& r : it->returns) returns << r.by + ' ' + figureText(r.givenKobo, {}, Bound::amount);
            returns.sort();
            EXPECT_EQ(returns, (QStringList{QStringLiteral("Ada ₦100,000"), QStringLiteral("Musa ₦50,000")}));
        }
        EXPECT_EQ(found.size(), 1);
    }

    // The stock set right on the item's page on one device leaves the refund
    // named until looked at; looked at, it stays away on that device.
    ItemsRepo(*a->ctx).adjust(QStringLiteral("p-rice"), -1000, QStringLiteral("returned twice")).waitForFinished();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    EXPECT_EQ(ItemsRepo(*b->ctx).item(QStringLiteral("p-rice")).result()->stockMilli, 5000);
    QList<SyncConflict> onB = wait(b->engine()->conflicts());
    ASSERT_EQ(onB.size(), 1);
    b->db->run([key = onB.front().key()](Db& d) { markConflictsSeen(d, {key}); }).waitForFinished();
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());
    EXPECT_EQ(wait(a->engine()->conflicts()).size(), 1);
}

TEST_F(Sync, APhoneSentToTheOtherShopIsOnOneShelfAtATimeOnBothDevices) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    b->ctx->locationId = QStringLiteral("loc-2");  // the laptop works at the branch
    a->db
        ->transaction([](Db& d) {
            d.execute(
                QStringLiteral("INSERT INTO businesses (id, created_at, updated_at, device_id, user_id, name) "
                               "VALUES ('shop-1', 1, 1, 'dev-a', 'u', 'Ada Phones')"));
            d.execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                               "measure_type, sell_price_kobo) VALUES ('p-tecno', 1, 1, 'dev-a', 'u', "
                               "'Tecno Spark 20', 'serial', 11500000)"));
            for (const char* n : {"023", "031"}) {
                const QString unit = QString::fromLatin1(n);
                d.execute(QStringLiteral("INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, "
                                         "product_id, serial, location_id) VALUES (?, 1, 1, 'dev-a', 'u', 'p-tecno', "
                                         "?, 'loc-1')"),
                          {"u-" + unit, "356938035643" + unit});
                d.execute(QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, "
                                         "product_id, location_id, type, qty_milli, reference_id) VALUES (?, 1, 1, "
                                         "'dev-a', 'u', 'p-tecno', 'loc-1', 'opening', 1000, ?)"),
                          {"m-" + unit, "u-" + unit});
            }
        })
        .waitForFinished();
    const auto stockOn = [](Device& d) {
        return ItemsRepo(*d.ctx).item(QStringLiteral("p-tecno")).result()->stockMilli;
    };
    const auto sell = [](Device& d, const char* unit) {
        CartLine phone;
        phone.productId = QStringLiteral("p-tecno");
        phone.name = QStringLiteral("Tecno Spark 20");
        phone.unit = UnitDef{QStringLiteral("piece"), 1000, {}, {}};
        phone.qtyMilli = 1000;
        phone.unitPriceKobo = 11500000;
        phone.serialId = QString::fromLatin1(unit);
        try {
            SalesRepo(*d.ctx).recordSale({.lines = {phone}, .payments = {{PaymentMethod::cash, 11500000}}}).result();
        } catch (const SerialProblem&) {
            return false;
        }
        return true;
    };
    const auto kinds = [](Device& d) {
        QStringList out;
        for (const SyncConflict& c : wait(d.engine()->conflicts())) out << c.kind;
        return out.join(u',').toStdString();
    };
    const QString sent = TransferRepo(*a->ctx)
                             .send(QStringLiteral("loc-2"), {{QStringLiteral("p-tecno"), 1000}},
                                   {{QStringLiteral("p-tecno"), {QStringLiteral("u-031")}}})
                             .result();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(stockOn(*a), 1000);  // one left at the shop
    EXPECT_EQ(stockOn(*b), 0);     // none at the branch while it travels
    EXPECT_FALSE(sell(*b, "u-031"));
    EXPECT_EQ(TransferRepo(*b->ctx).unitsOnTheWay(sent).result().size(), 1u);

    TransferRepo(*b->ctx).receive(sent, {}).waitForFinished();
    EXPECT_EQ(stockOn(*b), 1000);
    EXPECT_TRUE(sell(*b, "u-031"));
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    EXPECT_FALSE(sell(*a, "u-031"));  // sold at the branch
    EXPECT_EQ(stockOn(*a), 1000);
    EXPECT_EQ(stockOn(*b), 0);
    // One device moved the phone and another sold it: nothing disagrees.
    EXPECT_EQ(kinds(*a), "");
    EXPECT_EQ(kinds(*b), "");
}

TEST(SyncSettle, EveryRowThatMayNameARowKeptOutIsFoundByIndex) {
    // The tables a pull can keep a row of: a figure past its bound, or a
    // column that names a row that can be kept out (any row, for a
    // reference that may name any table).
    QSet<QString> canBeKept;
    for (bool grew = true; grew;) {
        grew = false;
        for (const TableMeta* m : meta::allTables) {
            const QString table = QString::fromLatin1(m->name);
            if (!m->synced || canBeKept.contains(table)) continue;
            for (int i = 0; i < m->columnCount; ++i) {
                const QString column = QString::fromLatin1(m->columns[i].name);
                const QString named = column.endsWith(QLatin1String("_id")) && column != QLatin1String("device_id")
                                          ? tableNamedBy(column)
                                          : QStringLiteral("-");
                if (m->columns[i].bound != Bound::none || named.isEmpty() || canBeKept.contains(named)) {
                    canBeKept.insert(table);
                    grew = true;
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(canBeKept.contains(QStringLiteral("sales")));
    EXPECT_TRUE(canBeKept.contains(QStringLiteral("customers")));
    EXPECT_FALSE(canBeKept.contains(QStringLiteral("users")));

    Device d(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"), QStringLiteral("dev-a"));
    QStringList scans;
    int searches = 0;
    for (const QString& parent : canBeKept) {
        for (const auto& [table, column] : columnsNaming(parent)) {
            ++searches;
            const QString plan =
                d.db->run([t = table, c = column](Db& db) {
                        QStringList steps;
                        for (const ResultRow& r :
                             db.query("EXPLAIN QUERY PLAN SELECT * FROM " + t + " WHERE " + c +
                                          " = ? AND id NOT IN (SELECT row_id FROM sync_outbox WHERE tbl = ?)",
                                      {QStringLiteral("x"), t}))
                            steps << r.text("detail");
                        return steps.join(u';');
                    })
                    .result();
            if (!plan.contains("SEARCH " + table + " USING INDEX")) scans << table + '.' + column + ": " + plan;
        }
    }
    EXPECT_GT(searches, 20);
    scans.removeDuplicates();
    EXPECT_TRUE(scans.isEmpty()) << scans.join('\n').toStdString();
}

TEST_F(Sync, PriceChangesThatDoNotSayWhatTheyReplacedAreNamedWithWhatIsKnown) {
    // Price rows written before they kept the prices they replaced, or by an
    // older version: the device that made the newer change and then receives
    // the older one knows it was made without the other in view.
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    ownerOnBoth(*a, *b);
    const auto add = [&](const char* name) {
        ItemInput in;
        in.name = QString::fromUtf8(name);
        in.costPriceKobo = 80000;
        in.sellPriceKobo = 100000;
        return ItemsRepo(*a->ctx).addItem(in).result();
    };
    const QString rice = add("Rice"), maize = add("Maize");
    const auto asOlder = [](Device& d) {
        d.db->run([](Db& db) {
                db.execute(
                    QStringLiteral("UPDATE price_history SET old_sell_price_kobo = NULL, old_cost_price_kobo = NULL"));
            })
            .waitForFinished();
    };
    const auto syncAll = [&] {
        wait(b->engine()->syncNow());
        wait(a->engine()->syncNow());
        wait(b->engine()->syncNow());
    };
    syncAll();
    EXPECT_TRUE(wait(a->engine()->conflicts()).isEmpty());
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());

    // Maize: changed on A, synced, then on B with A's price in view: no conflict.
    a->clock += 1000;
    ItemsRepo(*a->ctx).changePrices(maize, 80000, 110000).waitForFinished();
    asOlder(*a);
    syncAll();
    b->clock = a->clock + 1000;
    ItemsRepo(*b->ctx).changePrices(maize, 80000, 120000).waitForFinished();
    asOlder(*b);
    // Rice: the sell price on A, then on B, before either syncs. B's is newer and wins.
    a->clock = b->clock + 1000;
    ItemsRepo(*a->ctx).changePrices(rice, 80000, 120000).waitForFinished();
    asOlder(*a);
    b->clock = a->clock + 1000;
    ItemsRepo(*b->ctx).changePrices(rice, 80000, 110000).waitForFinished();
    asOlder(*b);
    syncAll();
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(ItemsRepo(*a->ctx).item(rice).result()->product.sellPriceKobo, 110000);

    const auto named = [](const QList<SyncConflict>& found) {
        QStringList out;
        for (const SyncConflict& c : found)
            out << c.kind + ' ' + c.productName + ' ' + figureText(c.keptKobo, {}, Bound::price) + ' ' +
                       figureText(c.otherKobo, {}, Bound::price);
        return out;
    };
    // B, which received A's older change after making its own, names both
    // prices; the cost, the same on both, is no conflict.
    EXPECT_EQ(named(wait(b->engine()->conflicts())), QStringList{QStringLiteral("price_twice Rice ₦1,100 ₦1,200")});
    // A received a newer change that does not say what it replaced: it cannot
    // tell whether B saw its price, and names nothing rather than guess.
    EXPECT_TRUE(wait(a->engine()->conflicts()).isEmpty());
    // Later pulls and changes keep the same conflict, with the same figures.
    b->clock += 1000;
    ItemsRepo(*b->ctx).changePrices(rice, 80000, 115000).waitForFinished();
    asOlder(*b);
    syncAll();
    EXPECT_EQ(named(wait(b->engine()->conflicts())), QStringList{QStringLiteral("price_twice Rice ₦1,100 ₦1,200")});
}

TEST_F(Sync, APriceChangedOnTwoDevicesKeepsTheNewerAndNamesTheOther) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    ownerOnBoth(*a, *b);
    const auto add = [&](const char* name, std::int64_t cost, std::int64_t sell) {
        ItemInput in;
        in.name = QString::fromUtf8(name);
        in.costPriceKobo = cost;
        in.sellPriceKobo = sell;
        return ItemsRepo(*a->ctx).addItem(in).result();
    };
    const QString rice = add("Rice", 80000, 100000), beans = add("Beans", 40000, 60000),
                  maize = add("Maize", 30000, 50000);
    const auto syncAll = [&] {
        wait(a->engine()->syncNow());
        wait(b->engine()->syncNow());
        wait(a->engine()->syncNow());
    };
    syncAll();
    EXPECT_TRUE(wait(a->engine()->conflicts()).isEmpty());
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());

    // Maize: changed on A, synced, then changed on B with A's price in view.
    a->clock += 1000;
    ItemsRepo(*a->ctx).changePrices(maize, 30000, 55000).waitForFinished();
    syncAll();
    b->clock = a->clock + 1000;
    ItemsRepo(*b->ctx).changePrices(maize, 30000, 60000).waitForFinished();
    // Before either syncs again: Rice's sell price on A, then its cost on B;
    // Beans' cost on A, then its sell price on B. B's rows are newer and win.
    a->clock = b->clock + 1000;
    ItemsRepo(*a->ctx).changePrices(rice, 80000, 120000).waitForFinished();
    ItemsRepo(*a->ctx).changePrices(beans, 50000, 60000).waitForFinished();
    b->clock = a->clock + 1000;
    ItemsRepo(*b->ctx).changePrices(rice, 90000, 100000).waitForFinished();
    ItemsRepo(*b->ctx).changePrices(beans, 40000, 70000).waitForFinished();
    syncAll();
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    const Product riceNow = ItemsRepo(*a->ctx).item(rice).result()->product;
    const Product beansNow = ItemsRepo(*a->ctx).item(beans).result()->product;
    EXPECT_EQ(riceNow.sellPriceKobo, 100000);
    EXPECT_EQ(riceNow.costPriceKobo, 90000);
    EXPECT_EQ(beansNow.costPriceKobo, 40000);
    EXPECT_EQ(beansNow.sellPriceKobo, 70000);

    // The log says what each change did, the cost only where it changed.
    const auto logged = [](Device& d) {
        return d.db
            ->run([](Db& db) {
                QStringList out;
                for (const ResultRow& r : db.query(QStringLiteral(
                         "SELECT detail FROM activity_log WHERE action = 'price_change' ORDER BY created_at, id")))
                    out << r.text("detail");
                out.sort();  // changes of one moment come in no set order
                return out;
            })
            .result();
    };
    const QStringList log{QStringLiteral("Beans: ₦600 -> ₦600 (cost ₦400 -> ₦500)"),
                          QStringLiteral("Beans: ₦600 -> ₦700"),
                          QStringLiteral("Maize: ₦500 -> ₦550"),
                          QStringLiteral("Maize: ₦550 -> ₦600"),
                          QStringLiteral("Rice: ₦1,000 -> ₦1,000 (cost ₦800 -> ₦900)"),
                          QStringLiteral("Rice: ₦1,000 -> ₦1,200")};
    EXPECT_EQ(logged(*a), log);
    // What the check reads is the price rows: the log's text, blanked on B, changes nothing.
    b->db->run([](Db& db) { db.execute(QStringLiteral("UPDATE activity_log SET detail = ''")); }).waitForFinished();

    // Both devices name the price each lost, with the one kept; Maize is no conflict.
    const auto named = [](const QList<SyncConflict>& found) {
        QStringList out;
        for (const SyncConflict& c : found)
            out << c.kind + ' ' + c.productName + ' ' + figureText(c.keptKobo, {}, Bound::price) + ' ' +
                       figureText(c.otherKobo, {}, Bound::price);
        out.sort();
        return out;
    };
    const QStringList want{QStringLiteral("cost_twice Beans ₦400 ₦500"),
                           QStringLiteral("price_twice Rice ₦1,000 ₦1,200")};
    EXPECT_EQ(named(wait(a->engine()->conflicts())), want);
    EXPECT_EQ(named(wait(b->engine()->conflicts())), want);

    // Looked at on A, the cost conflict leaves A's list only.
    QStringList keys;
    for (const SyncConflict& c : wait(a->engine()->conflicts()))
        if (c.kind == QLatin1String("cost_twice")) keys << c.key();
    ASSERT_EQ(keys.size(), 1);
    a->db->run([keys](Db& d) { markConflictsSeen(d, keys); }).waitForFinished();
    EXPECT_EQ(named(wait(a->engine()->conflicts())), QStringList{want[1]});
    EXPECT_EQ(named(wait(b->engine()->conflicts())), want);
}

TEST_F(Sync, AClockYearsAheadDoesNotWinOverALaterEdit) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    a->clock = now + 365LL * 24 * 3600 * 1000;  // a year ahead
    b->clock = now + 6 * 60 * 1000;             // a few minutes fast, later than A's edit as the server stores it
    a->putCustomer("c1", "From A", a->clock);
    wait(a->engine()->syncNow());
    // A takes the time the server stored, so a later edit wins on A as well.
    const auto localTime = [](Device& d) {
        return d.db
            ->run([](Db& db) {
                return db.queryOne(QStringLiteral("SELECT updated_at FROM customers WHERE id = 'c1'"))
                    .integer("updated_at");
            })
            .result();
    };
    EXPECT_LE(localTime(*a), QDateTime::currentMSecsSinceEpoch() + 5 * 60 * 1000);
    EXPECT_EQ(a->outbox(), 0);
    wait(b->engine()->syncNow());
    b->putCustomer("c1", "From B", b->clock);
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    const auto name = [](Device& d) {
        return d.db
            ->run([](Db& db) {
                return db.queryOne(QStringLiteral("SELECT name FROM customers WHERE id = 'c1'")).text("name");
            })
            .result();
    };
    EXPECT_EQ(name(*a), QStringLiteral("From B"));
    EXPECT_EQ(name(*b), QStringLiteral("From B"));
    EXPECT_EQ(a->dump(), b->dump());
}

TEST_F(Sync, OfflineWhenTheServerIsGone) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    a->putCustomer("c1", "x", 1);
    auto engine = a->engine();
    server_->stop();
    EXPECT_THROW(wait(engine->syncNow()), SyncOffline);
    EXPECT_EQ(a->outbox(), 1);
}

// ---------------------------------------------------------------------------
// Where a transfer and a sale meet, rows that change while kept out, and rows
// that move stock pulled before what moved them.

/// The shop of two locations with a phone item and two phones at the shop,
/// written on `d`.
void twoPlacesTwoPhones(Device& d) {
    d.db->transaction([](Db& db) {
            db.execute(
                QStringLiteral("INSERT INTO businesses (id, created_at, updated_at, device_id, user_id, name) "
                               "VALUES ('shop-1', 1, 1, 'dev-a', 'u', 'Ada Phones')"));
            const QString place = QStringLiteral(
                "INSERT INTO locations (id, created_at, updated_at, device_id, user_id, name) VALUES (?, 1, 1, 'dev-a', 'u', ?)");
            db.execute(place, {QStringLiteral("loc-1"), QStringLiteral("Main shop")});
            db.execute(place, {QStringLiteral("loc-2"), QStringLiteral("Annex")});
            db.execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                               "measure_type, sell_price_kobo) VALUES ('p-tecno', 1, 1, 'dev-a', 'u', "
                               "'Tecno Spark 20', 'serial', 11500000)"));
            for (const char* n : {"023", "031"}) {
                const QString unit = QString::fromLatin1(n);
                db.execute(QStringLiteral("INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, "
                                          "product_id, serial, location_id) VALUES (?, 1, 1, 'dev-a', 'u', 'p-tecno', "
                                          "?, 'loc-1')"),
                           {"u-" + unit, "356938035643" + unit});
                db.execute(
                    QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, "
                                   "product_id, location_id, type, qty_milli, reference_id) VALUES (?, 1, 1, "
                                   "'dev-a', 'u', 'p-tecno', 'loc-1', 'opening', 1000, ?)"),
                    {"m-" + unit, "u-" + unit});
            }
        })
        .waitForFinished();
}

SavedSale sellPhone(Device& d, const char* unit) {
    CartLine phone;
    phone.productId = QStringLiteral("p-tecno");
    phone.name = QStringLiteral("Tecno Spark 20");
    phone.unit = UnitDef{QStringLiteral("piece"), 1000, {}, {}};
    phone.qtyMilli = 1000;
    phone.unitPriceKobo = 11500000;
    phone.serialId = QString::fromLatin1(unit);
    return SalesRepo(*d.ctx).recordSale({.lines = {phone}, .payments = {{PaymentMethod::cash, 11500000}}}).result();
}

/// Sends the unit from the shop to the Annex; the transfer's id.
QString sendPhone(Device& d, const char* unit) {
    return TransferRepo(*d.ctx)
        .send(QStringLiteral("loc-2"), {{QStringLiteral("p-tecno"), 1000}},
              {{QStringLiteral("p-tecno"), {QString::fromLatin1(unit)}}})
        .result();
}

/// A pull on `d` that stops once `last` is applied, as a program killed there.
void pullCutAfter(Device& d, const char* last) {
    auto engine = d.engine();
    engine->afterApply = [last](const QString& table) {
        if (table == QLatin1String(last)) throw std::runtime_error("the program was killed here");
    };
    EXPECT_THROW(wait(engine->pull()), std::runtime_error);
}

/// A location's stock of an item as the pages read it (for an item sold by
/// serial, its units for sale there), then as its movements there add up.
std::pair<std::int64_t, std::int64_t> stockAt(Device& d, const QString& product, const QString& location) {
    const QString was = d.ctx->locationId;
    d.ctx->locationId = location;
    const std::int64_t shown = ItemsRepo(*d.ctx).item(product).result()->stockMilli;
    d.ctx->locationId = was;
    const std::int64_t moved =
        d.db->run([product, location](Db& db) {
                return db
                    .queryOne(QStringLiteral("SELECT COALESCE(SUM(qty_milli), 0) AS q FROM stock_movements WHERE "
                                             "product_id = ? AND location_id = ? AND deleted = 0"),
                              {product, location})
                    .integer("q");
            })
            .result();
    return {shown, moved};
}

using Stock = std::pair<std::int64_t, std::int64_t>;

void Sync::twoDevicesWithPhones(std::unique_ptr<Device>& a, std::unique_ptr<Device>& b) {
    twoDevices(a, b);
    twoPlacesTwoPhones(*a);
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
}

void Sync::expectPhonesSettled(Device& a, Device& b, Stock shop, Stock annex) {
    wait(a.engine()->syncNow());
    wait(b.engine()->syncNow());
    wait(a.engine()->syncNow());
    EXPECT_EQ(a.dump(), b.dump());
    EXPECT_EQ(serverDump(a), a.dump());
    for (Device* d : {&a, &b}) {
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), shop);
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-2")), annex);
        EXPECT_TRUE(wait(d->engine()->conflicts()).isEmpty());
    }
}

TEST_F(Sync, APhoneSentOnOneDeviceAndSoldOnTheOtherIsNamedOnBothAndCannotArrive) {
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);
    EXPECT_TRUE(wait(a->engine()->conflicts()).isEmpty());
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());

    // Offline: the counter PC sends a phone to the Annex; a minute later the
    // laptop, also at the shop, sells that same phone.
    const QString sent = sendPhone(*a, "u-031");
    b->clock = a->clock + 60'000;
    const SavedSale sold = sellPhone(*b, "u-031");
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());

    // Both devices name it once, as sent and sold, with the sale, the
    // transfer and both ends; the shop's stock is not named apart.
    for (Device* d : {a.get(), b.get()}) {
        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        ASSERT_EQ(found.size(), 1) << d->ctx->deviceId.toStdString();
        const SyncConflict& c = found.front();
        EXPECT_EQ(c.kind, QStringLiteral("sent_and_sold"));
        EXPECT_EQ(c.productName, QStringLiteral("Tecno Spark 20"));
        EXPECT_EQ(c.serial, QStringLiteral("356938035643031"));
        EXPECT_EQ(c.sales, QStringList{sold.sale.number});
        EXPECT_EQ(c.saleIds, QStringList{sold.sale.id});
        EXPECT_EQ(c.transferId, sent);
        EXPECT_EQ(c.locationName, QStringLiteral("Main shop"));
        EXPECT_EQ(c.toLocationName, QStringLiteral("Annex"));
    }

    // At the Annex, days later, the sold phone cannot arrive, neither ticked
    // nor as a quantity.
    a->clock += 3LL * 24 * 3600 * 1000;
    a->ctx->locationId = QStringLiteral("loc-2");
    TransferRepo annex(*a->ctx);
    const std::vector<SentUnit> units = annex.sentUnits(sent).result();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].place, SentUnit::Place::sold);
    EXPECT_EQ(units[0].saleNumber, sold.sale.number);
    const QStringList before = a->dump();
    EXPECT_THROW(annex.receive(sent, {{QStringLiteral("p-tecno"), 1000}}).result(), std::invalid_argument);
    EXPECT_THROW(annex.receive(sent, {}, {QStringLiteral("u-031")}).result(), std::invalid_argument);
    EXPECT_EQ(a->dump(), before);
    const std::vector<TransferLineResult> arrived = annex.receive(sent, {}).result();
    EXPECT_EQ(arrived, (std::vector<TransferLineResult>{{1000, 0, 1000}}));
    EXPECT_EQ(totalMissing(arrived), 0);  // it never left: nothing went missing on the road

    // One phone at the shop, the one not sold; none at the Annex; the phone
    // stays with its customer; nothing left to name.
    expectPhonesSettled(*a, *b, Stock(1000, 1000), Stock(0, 0));
    const ResultRow unit =
        b->db
            ->run([](Db& db) {
                return db.queryOne(QStringLiteral("SELECT status, sale_id FROM serial_items WHERE id = 'u-031'"));
            })
            .result();
    EXPECT_EQ(unit.text("status"), QStringLiteral("sold"));
    EXPECT_EQ(unit.text("sale_id"), sold.sale.id);
}

TEST_F(Sync, AKeptOutRowItsPeerDeletesLeavesTheListOnBothDevices) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    // A sale written past its bound by an older copy on the counter PC, with a
    // ₦250 payment.
    a->db
        ->transaction([](Db& d) {
            d.execute(QStringLiteral(
                "INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, "
                "subtotal_kobo, total_kobo, cost_kobo) VALUES ('s-big', 1, 1, 'dev-a', 'u', 'AB0-261216-006', 'loc-1', "
                "9223372036854775000, 9223372036854775000, 0)"));
            d.execute(
                QStringLiteral("INSERT INTO payments (id, created_at, updated_at, device_id, user_id, sale_id, "
                               "method, amount_kobo) VALUES ('p-250', 1, 1, 'dev-a', 'u', 's-big', 'cash', 25000)"));
        })
        .waitForFinished();
    // Its own rows come back from the backend as they went: nothing to keep out there.
    EXPECT_TRUE(wait(a->engine()->syncNow()).keptOut.isEmpty());
    const auto kept = [](const SyncResult& r) {
        QStringList out;
        for (const HeldRow& h : r.keptOut) out << h.table + ' ' + h.id;
        out.sort();
        return out;
    };
    EXPECT_EQ(kept(wait(b->engine()->syncNow())), (QStringList{"payments p-250", "sales s-big"}));

    // Retired on the device that made it: deleted, with a newer time. The
    // sale leaves both lists, whatever it holds, and its payment comes in with it.
    a->db
        ->run(
            [](Db& d) { d.execute(QStringLiteral("UPDATE sales SET deleted = 1, updated_at = 2 WHERE id = 's-big'")); })
        .waitForFinished();
    EXPECT_TRUE(wait(a->engine()->syncNow()).keptOut.isEmpty());
    EXPECT_TRUE(wait(b->engine()->syncNow()).keptOut.isEmpty());
    EXPECT_TRUE(wait(a->engine()->syncNow()).keptOut.isEmpty());
    EXPECT_TRUE(wait(b->engine()->keptOut()).isEmpty());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(b->outbox(), 0);
}

TEST_F(Sync, APullCutAfterTheMovementsMovesNoStockUntilTheirSaleIsIn) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    twoPlacesTwoPhones(*a);
    a->db
        ->transaction([](Db& db) {
            db.execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                               "measure_type, sell_price_kobo) VALUES ('p-rice', 1, 1, 'dev-a', 'u', 'Rice', "
                               "'count', 5000000)"));
            db.execute(
                QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, "
                               "product_id, location_id, type, qty_milli) VALUES ('m-rice', 1, 1, 'dev-a', 'u', "
                               "'p-rice', 'loc-1', 'opening', 10000)"));
        })
        .waitForFinished();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());

    // Two bags and a phone sold on the counter PC.
    CartLine rice;
    rice.productId = QStringLiteral("p-rice");
    rice.name = QStringLiteral("Rice");
    rice.unit = UnitDef{QStringLiteral("bag"), 1000, {}, {}};
    rice.qtyMilli = 2000;
    rice.unitPriceKobo = 5000000;
    CartLine phone = rice;
    phone.productId = QStringLiteral("p-tecno");
    phone.name = QStringLiteral("Tecno Spark 20");
    phone.qtyMilli = 1000;
    phone.unitPriceKobo = 11500000;
    phone.serialId = QStringLiteral("u-031");
    const SavedSale sale =
        SalesRepo(*a->ctx).recordSale({.lines = {rice, phone}, .payments = {{PaymentMethod::cash, 21500000}}}).result();
    wait(a->engine()->syncNow());

    const auto sales = [](Device& d) {
        return d.db
            ->run(
                [](Db& db) { return int(db.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sales")).integer("n")); })
            .result();
    };
    // The laptop's pull is cut once the units and the movements are in, before the sale.
    pullCutAfter(*b, "stock_movements");
    EXPECT_EQ(sales(*b), 0);
    EXPECT_EQ(stockAt(*b, QStringLiteral("p-rice"), QStringLiteral("loc-1")), Stock(10000, 10000));
    EXPECT_EQ(stockAt(*b, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(2000, 2000));
    // Cut again once the sale is in: stock and sales agree at once.
    pullCutAfter(*b, "sales");
    EXPECT_EQ(sales(*b), 1);
    EXPECT_EQ(stockAt(*b, QStringLiteral("p-rice"), QStringLiteral("loc-1")), Stock(8000, 8000));
    EXPECT_EQ(stockAt(*b, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(1000, 1000));
    EXPECT_TRUE(wait(b->engine()->keptOut()).isEmpty());

    wait(b->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    EXPECT_EQ(b->outbox(), 0);
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());
    (void)sale;
}

TEST_F(Sync, APullCutBeforeItsTransferIsInLeavesASentPhoneOnTheShelf) {
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);

    // The counter PC sends a phone to the Annex; the laptop's pull is cut once
    // the units and the movements are in, before the transfer.
    a->clock = a->clock + 60'000;
    sendPhone(*a, "u-023");
    wait(a->engine()->syncNow());
    pullCutAfter(*b, "stock_movements");
    // Both phones stay on the shelf by their units and by their movements,
    // and nothing is named as a disagreement.
    EXPECT_EQ(stockAt(*b, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(2000, 2000));
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());
    // Cut again once the transfer is in: the phone has left, by both, at once.
    pullCutAfter(*b, "transfers");
    EXPECT_EQ(stockAt(*b, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(1000, 1000));
    EXPECT_TRUE(wait(b->engine()->conflicts()).isEmpty());

    expectPhonesSettled(*a, *b, Stock(1000, 1000), Stock(0, 0));
    EXPECT_TRUE(wait(b->engine()->keptOut()).isEmpty());
    EXPECT_EQ(b->outbox(), 0);
}

TEST_F(Sync, APhoneSentAndArrivedOnOneDeviceWhileSoldOnTheOtherIsNamedAndMendedByTheWayItNames) {
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);

    // Offline: the counter PC sends a phone to the Annex and it arrives there
    // at once; the laptop, at the shop, sells that same phone meanwhile.
    const QString sent = sendPhone(*a, "u-031");
    b->clock = a->clock + 60'000;
    const SavedSale sold = sellPhone(*b, "u-031");
    a->clock = a->clock + 120'000;
    a->ctx->locationId = QStringLiteral("loc-2");
    EXPECT_EQ(TransferRepo(*a->ctx).receive(sent, {}).result(), (std::vector<TransferLineResult>{{1000, 1000, 0}}));
    a->ctx->locationId = QStringLiteral("loc-1");
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    for (Device* d : {a.get(), b.get()}) {
        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front().kind, QStringLiteral("sent_and_sold"));
        EXPECT_EQ(found.front().locationName, QStringLiteral("Main shop"));
    }
    // It went to the Annex: the sale did not take place, and its return is
    // the way the conflict names. Both places then hold what is on their shelves.
    SalesRepo(*b->ctx).returnLine(sold.lines.front().id, 1000, PaymentMethod::cash, std::nullopt).result();
    expectPhonesSettled(*a, *b, Stock(1000, 1000), Stock(1000, 1000));
}

// ---------------------------------------------------------------------------
// A phone's place follows what happened, whatever order the devices wrote it
// in; an arrival counts once.

/// One order in which a sale on the laptop (B) and a send on the counter PC
/// (A) of the same phone meet: the clocks of each, the arrival confirmed on
/// A before the sync or not, and which device syncs first.
struct MeetOrder {
    const char* name;
    std::int64_t saleAt;                   ///< B's clock at the sale, from the start
    std::int64_t sendAt;                   ///< A's clock at the send
    std::optional<std::int64_t> arriveAt;  ///< A's clock at the arrival at the Annex, before the sync
    bool laptopSyncsFirst = false;
    bool laptopConfirms = false;  ///< the arrival after the sync confirmed on B, which sold it
};

void PrintTo(const MeetOrder& o, std::ostream* os) { *os << o.name; }

class SyncOrder : public Sync, public ::testing::WithParamInterface<MeetOrder> {};

/// The unit's row as a device holds it: "status|sale|location".
std::string unitRow(Device& d, const QString& unit) {
    return d.db
        ->run([unit](Db& db) {
            const ResultRow r =
                db.queryOne(QStringLiteral("SELECT status, COALESCE(sale_id, '') AS sale, "
                                           "COALESCE(location_id, '') AS place FROM serial_items WHERE id = ?"),
                            {unit});
            return (r.text("status") + '|' + r.text("sale") + '|' + r.text("place")).toStdString();
        })
        .result();
}

/// Whether the device sells the unit at the location (a sale refused for it
/// writes nothing).
bool sells(Device& d, const char* unit, const QString& location) {
    const QString was = d.ctx->locationId;
    d.ctx->locationId = location;
    bool sold = true;
    try {
        sellPhone(d, unit);
    } catch (const SerialProblem&) {
        sold = false;
    }
    d.ctx->locationId = was;
    return sold;
}

TEST_P(SyncOrder, APhoneSoldOnOneDeviceAndSentOnTheOtherEndsTheSameWhicheverCameFirst) {
    const MeetOrder& o = GetParam();
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);
    const std::int64_t start = a->clock;

    // Offline: the laptop sells the phone at the shop; the counter PC sends
    // it to the Annex (and, in some orders, confirms its arrival there).
    b->clock = start + o.saleAt;
    const SavedSale sold = sellPhone(*b, "u-031");
    a->clock = start + o.sendAt;
    const QString sent = sendPhone(*a, "u-031");
    if (o.arriveAt) {
        a->clock = start + *o.arriveAt;
        a->ctx->locationId = QStringLiteral("loc-2");
        TransferRepo(*a->ctx).receive(sent, {}).waitForFinished();
        a->ctx->locationId = QStringLiteral("loc-1");
    }
    a->clock = b->clock = start + 600'000;
    Device& first = o.laptopSyncsFirst ? *b : *a;
    Device& second = o.laptopSyncsFirst ? *a : *b;
    wait(first.engine()->syncNow());
    wait(second.engine()->syncNow());
    wait(first.engine()->syncNow());
    wait(second.engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());

    // On both: the phone is with its customer, whatever its row said last;
    // it sells nowhere; it is named once as sent and sold, with the sale and
    // the transfer, and with advice that can still be followed.
    const std::string soldRow = "sold|" + sold.sale.id.toStdString() + (o.arriveAt ? "|loc-2" : "|loc-1");
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        EXPECT_EQ(unitRow(*d, QStringLiteral("u-031")), soldRow);
        EXPECT_FALSE(sells(*d, "u-031", QStringLiteral("loc-1")));
        EXPECT_FALSE(sells(*d, "u-031", QStringLiteral("loc-2")));
        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front().kind, QStringLiteral("sent_and_sold"));
        EXPECT_EQ(found.front().arrived, o.arriveAt.has_value());
        EXPECT_EQ(found.front().sales, QStringList{sold.sale.number});
        EXPECT_EQ(found.front().transferId, sent);
        // The shop has the other phone on its shelf; the Annex none.
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(1000, 0));
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-2")), Stock(0, o.arriveAt ? 1000 : 0));
    }

    // The way the conflict names. On the way: the arrival, which cannot take
    // the phone and says why. Arrived already: a count of the Annex's phones
    // that does not find it.
    Device& at = o.laptopConfirms ? *b : *a;
    at.clock += 60'000;
    at.ctx->locationId = QStringLiteral("loc-2");
    if (!o.arriveAt) {
        const std::vector<SentUnit> units = TransferRepo(*at.ctx).sentUnits(sent).result();
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0].place, SentUnit::Place::sold);
        EXPECT_EQ(units[0].saleNumber, sold.sale.number);
        EXPECT_EQ(TransferRepo(*at.ctx).receive(sent, {}).result(), (std::vector<TransferLineResult>{{1000, 0, 1000}}));
    } else {
        EXPECT_TRUE(ItemsRepo(*at.ctx).serialCount({}).result().empty());
    }
    at.ctx->locationId = QStringLiteral("loc-1");
    expectPhonesSettled(*a, *b, Stock(1000, 1000), Stock(0, 0));
    EXPECT_EQ(unitRow(*b, QStringLiteral("u-031")), soldRow);
}

// Times in ms from the start; the send's clock later or earlier than the
// sale's, whatever happened first.
INSTANTIATE_TEST_SUITE_P(
    Orders, SyncOrder,
    ::testing::Values(MeetOrder{"SellThenSendSendClockLater", 0, 60'000, std::nullopt, false},
                      MeetOrder{"SellThenSendSendClockEarlier", 60'000, 0, std::nullopt, true},
                      MeetOrder{"SendThenSellSaleClockLater", 60'000, 0, std::nullopt, false},
                      MeetOrder{"SendThenSellSaleClockEarlier", 0, 60'000, std::nullopt, true},
                      MeetOrder{"ArrivedBeforeTheSyncArrivalNewest", 0, 60'000, 120'000, false},
                      MeetOrder{"ArrivedBeforeTheSyncSaleNewest", 180'000, 60'000, 120'000, true},
                      MeetOrder{"ArrivedBeforeTheSyncLaptopFirst", 30'000, 60'000, 90'000, true},
                      MeetOrder{"SendThenSellArrivalOnTheLaptop", 60'000, 0, std::nullopt, false, true},
                      MeetOrder{"SellThenSendArrivalOnTheLaptop", 0, 60'000, std::nullopt, true, true}),
    [](const ::testing::TestParamInfo<MeetOrder>& i) { return std::string(i.param.name); });

/// A count item at the shop, written on `d`: 20 cartons of Bournvita.
void bournvita(Device& d) {
    d.db->transaction([](Db& db) {
            db.execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                               "measure_type, sell_price_kobo, base_unit) VALUES ('p-bv', 1, 1, 'dev-a', 'u', "
                               "'Bournvita', 'count', 450000, 'carton')"));
            db.execute(
                QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, "
                               "product_id, location_id, type, qty_milli) VALUES ('m-bv', 1, 1, 'dev-a', 'u', "
                               "'p-bv', 'loc-1', 'opening', 20000)"));
        })
        .waitForFinished();
}

std::int64_t receivedOf(Device& d, const QString& transfer) {
    return d.db
        ->run([transfer](Db& db) {
            return db
                .queryOne(QStringLiteral("SELECT SUM(received_milli) AS q FROM transfer_lines WHERE transfer_id = ?"),
                          {transfer})
                .integer("q");
        })
        .result();
}

TEST_F(Sync, OneTransferConfirmedOnBothDevicesOfflineCountsOnceAndIsNamed) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    twoPlacesTwoPhones(*a);
    bournvita(*a);
    const QString sent = TransferRepo(*a->ctx).send(QStringLiteral("loc-2"), {{QStringLiteral("p-bv"), 5000}}).result();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());

    // Both at the Annex, both offline: the counter PC confirms 5, the laptop
    // a minute later 4.
    for (Device* d : {a.get(), b.get()}) d->ctx->locationId = QStringLiteral("loc-2");
    a->clock += 60'000;
    TransferRepo(*a->ctx).receive(sent, {}).waitForFinished();
    b->clock = a->clock + 60'000;
    TransferRepo(*b->ctx).receive(sent, {{QStringLiteral("p-bv"), 4000}}).waitForFinished();
    for (Device* d : {a.get(), b.get(), a.get()}) wait(d->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());

    // It counts once, as its record holds it (the later confirmation), on
    // both; it is named as arrived twice, with the transfer.
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-bv"), QStringLiteral("loc-2")), Stock(4000, 4000));
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-bv"), QStringLiteral("loc-1")), Stock(15000, 15000));
        EXPECT_EQ(receivedOf(*d, sent), 4000);
        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front().kind, QStringLiteral("arrived_twice"));
        EXPECT_EQ(found.front().transferId, sent);
        EXPECT_EQ(found.front().locationName, QStringLiteral("Main shop"));
        EXPECT_EQ(found.front().toLocationName, QStringLiteral("Annex"));
        EXPECT_TRUE(wait(d->engine()->keptOut()).isEmpty());
    }
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(b->outbox(), 0);
}

/// Which confirmation of one transfer is newer by its clock (the laptop's
/// confirms 4 of 5, the counter PC's all 5) and which device syncs first.
struct TwoArrivals {
    const char* name;
    bool laptopNewer;
    bool laptopSyncsFirst;
};

void PrintTo(const TwoArrivals& o, std::ostream* os) { *os << o.name; }

class SyncTwoArrivals : public Sync, public ::testing::WithParamInterface<TwoArrivals> {};

TEST_P(SyncTwoArrivals, OneTransferConfirmedOnBothDevicesCountsOnceWhateverTheClocksAndTheOrderOfSyncs) {
    const TwoArrivals& c = GetParam();
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    twoPlacesTwoPhones(*a);
    bournvita(*a);
    const QString sent = TransferRepo(*a->ctx).send(QStringLiteral("loc-2"), {{QStringLiteral("p-bv"), 5000}}).result();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());
    for (Device* d : {a.get(), b.get()}) d->ctx->locationId = QStringLiteral("loc-2");
    const std::int64_t start = a->clock;
    a->clock = start + (c.laptopNewer ? 60'000 : 120'000);
    b->clock = start + (c.laptopNewer ? 120'000 : 60'000);
    TransferRepo(*a->ctx).receive(sent, {}).waitForFinished();
    TransferRepo(*b->ctx).receive(sent, {{QStringLiteral("p-bv"), 4000}}).waitForFinished();
    a->clock = b->clock = start + 600'000;
    Device& first = c.laptopSyncsFirst ? *b : *a;
    Device& second = c.laptopSyncsFirst ? *a : *b;
    for (Device* d : {&first, &second, &first}) wait(d->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    const std::int64_t kept = c.laptopNewer ? 4000 : 5000;
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-bv"), QStringLiteral("loc-2")), Stock(kept, kept));
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-bv"), QStringLiteral("loc-1")), Stock(15000, 15000));
        EXPECT_EQ(receivedOf(*d, sent), kept);
        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front().kind, QStringLiteral("arrived_twice"));
        EXPECT_EQ(found.front().transferId, sent);
    }
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(b->outbox(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, SyncTwoArrivals,
                         ::testing::Values(TwoArrivals{"LaptopNewerLaptopFirst", true, true},
                                           TwoArrivals{"CounterNewerCounterFirst", false, false},
                                           TwoArrivals{"CounterNewerLaptopFirst", false, true}),
                         [](const ::testing::TestParamInfo<TwoArrivals>& i) { return std::string(i.param.name); });

/// One order in which a phone count on the laptop (B) meets a transfer on
/// the counter PC (A): whether the laptop's clock is ahead of the counter
/// PC's, and which device syncs first.
struct CountOrder {
    const char* name;
    bool laptopClockAhead;
    bool laptopSyncsFirst;
};

void PrintTo(const CountOrder& o, std::ostream* os) { *os << o.name; }

class SyncCountMeetsArrival : public Sync, public ::testing::WithParamInterface<CountOrder> {};

TEST_P(SyncCountMeetsArrival, APhoneArrivedOnOneDeviceAndFoundByACountAfterAMissingArrivalOnTheOtherIsOnTheShelfOnce) {
    const CountOrder& o = GetParam();
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);
    const QString sent = sendPhone(*a, "u-031");
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());

    // Offline at the Annex: the laptop confirms the arrival without the phone
    // (missing), then its phone count there finds it; the counter PC confirms
    // it with the phone. Whichever record is newer by its clock stands.
    for (Device* d : {a.get(), b.get()}) d->ctx->locationId = QStringLiteral("loc-2");
    const std::int64_t start = a->clock;
    const std::int64_t laptop = start + (o.laptopClockAhead ? 120'000 : 60'000);
    b->clock = laptop;
    TransferRepo(*b->ctx).receive(sent, {}, {QStringLiteral("u-031")}).waitForFinished();
    b->clock = laptop + 30'000;
    ItemsRepo(*b->ctx).serialCount({QStringLiteral("356938035643031")}).waitForFinished();
    a->clock = start + (o.laptopClockAhead ? 60'000 : 120'000);
    TransferRepo(*a->ctx).receive(sent, {}).waitForFinished();
    for (Device* d : {a.get(), b.get()}) d->ctx->locationId = QStringLiteral("loc-1");
    a->clock = b->clock = start + 600'000;
    Device& first = o.laptopSyncsFirst ? *b : *a;
    Device& second = o.laptopSyncsFirst ? *a : *b;
    for (Device* d : {&first, &second, &first, &second}) wait(d->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    // The phone is on the Annex's shelf once, by its row and by the stock;
    // what is named is the arrival confirmed twice, nothing else.
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        EXPECT_EQ(unitRow(*d, QStringLiteral("u-031")), "in_stock||loc-2");
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-2")), Stock(1000, 1000));
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(1000, 1000));
        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front().kind, QStringLiteral("arrived_twice"));
        EXPECT_EQ(found.front().transferId, sent);
    }
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(b->outbox(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, SyncCountMeetsArrival,
                         ::testing::Values(CountOrder{"CounterNewerLaptopFirst", false, true},
                                           CountOrder{"CounterNewerCounterFirst", false, false},
                                           CountOrder{"LaptopNewerLaptopFirst", true, true},
                                           CountOrder{"LaptopNewerCounterFirst", true, false}),
                         [](const ::testing::TestParamInfo<CountOrder>& i) { return std::string(i.param.name); });

class SyncCountMeetsSend : public Sync, public ::testing::WithParamInterface<CountOrder> {};

TEST_P(SyncCountMeetsSend, APhoneSentOnOneDeviceWhileTheOtherCountsTheShopWithoutItArrivesAndIsCountedOnce) {
    const CountOrder& o = GetParam();
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);
    // Offline: the counter PC sends the phone to the Annex; the laptop counts
    // the shop's phones, and only the other is there. The laptop's clock
    // puts its count after the send or before it.
    const std::int64_t start = a->clock;
    const QString sent = sendPhone(*a, "u-031");
    b->clock = start + (o.laptopClockAhead ? 60'000 : -60'000);
    EXPECT_TRUE(ItemsRepo(*b->ctx).serialCount({QStringLiteral("356938035643023")}).result().size() == 1);
    a->clock = b->clock = start + 600'000;
    Device& first = o.laptopSyncsFirst ? *b : *a;
    Device& second = o.laptopSyncsFirst ? *a : *b;
    for (Device* d : {&first, &second, &first}) wait(d->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    // Not found on the shelf it had left: it is on the way, on both.
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        EXPECT_EQ(unitRow(*d, QStringLiteral("u-031")), "in_transit||loc-1");
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(1000, 1000));
        EXPECT_TRUE(wait(d->engine()->conflicts()).isEmpty());
    }
    // At the Annex the phone comes in, on the device that counted or the other.
    Device& at = o.laptopSyncsFirst ? *b : *a;
    at.clock += 60'000;
    at.ctx->locationId = QStringLiteral("loc-2");
    EXPECT_EQ(TransferRepo(*at.ctx).receive(sent, {}).result(), (std::vector<TransferLineResult>{{1000, 1000, 0}}));
    at.ctx->locationId = QStringLiteral("loc-1");
    wait(at.engine()->syncNow());
    Device& other = &at == a.get() ? *b : *a;
    wait(other.engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        EXPECT_EQ(unitRow(*d, QStringLiteral("u-031")), "in_stock||loc-2");
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(1000, 1000));
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-2")), Stock(1000, 1000));
        EXPECT_TRUE(wait(d->engine()->conflicts()).isEmpty());
    }
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(b->outbox(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, SyncCountMeetsSend,
                         ::testing::Values(CountOrder{"CountAfterTheSendCounterFirst", true, false},
                                           CountOrder{"CountAfterTheSendLaptopFirst", true, true},
                                           CountOrder{"CountBeforeTheSendCounterFirst", false, false},
                                           CountOrder{"CountBeforeTheSendLaptopFirst", false, true}),
                         [](const ::testing::TestParamInfo<CountOrder>& i) { return std::string(i.param.name); });

TEST_F(Sync, APhoneCountedMissingOnBothDevicesLeavesTheStockOnceAndIsFoundOnce) {
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);
    // Offline, both count the shop's phones and neither finds 031.
    const std::int64_t start = a->clock;
    b->clock = start + 60'000;
    for (Device* d : {a.get(), b.get()})
        EXPECT_EQ(ItemsRepo(*d->ctx).serialCount({QStringLiteral("356938035643023")}).result().size(), 1u);
    a->clock = b->clock = start + 600'000;
    for (Device* d : {b.get(), a.get(), b.get()}) wait(d->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        EXPECT_EQ(unitRow(*d, QStringLiteral("u-031")), "missing||loc-1");
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), Stock(1000, 1000));
    }
    // A later count finds it: both phones are on the shelf again, once.
    a->clock += 60'000;
    EXPECT_TRUE(ItemsRepo(*a->ctx)
                    .serialCount({QStringLiteral("356938035643023"), QStringLiteral("356938035643031")})
                    .result()
                    .empty());
    expectPhonesSettled(*a, *b, Stock(2000, 2000), Stock(0, 0));
}

TEST_F(Sync, APullCutBetweenAnArrivalsStockAndItsRecordMovesNothingAndRefusesASecondArrival) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    twoPlacesTwoPhones(*a);
    bournvita(*a);
    const QString sent = TransferRepo(*a->ctx).send(QStringLiteral("loc-2"), {{QStringLiteral("p-bv"), 5000}}).result();
    wait(a->engine()->syncNow());
    wait(b->engine()->syncNow());

    // The counter PC confirms the arrival at the Annex; the laptop's pull is
    // cut once the stock changes are in, before the transfers.
    a->ctx->locationId = b->ctx->locationId = QStringLiteral("loc-2");
    a->clock += 60'000;
    TransferRepo(*a->ctx).receive(sent, {}).waitForFinished();
    wait(a->engine()->syncNow());
    pullCutAfter(*b, "stock_movements");
    EXPECT_EQ(stockAt(*b, QStringLiteral("p-bv"), QStringLiteral("loc-2")), Stock(0, 0));
    // The transfer still reads as on the way there, and a second arrival is
    // refused, writing nothing.
    const std::vector<Transfer> listed = TransferRepo(*b->ctx).transfers().result();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].status, QStringLiteral("sent"));
    const QStringList before = b->dump();
    b->clock += 120'000;
    try {
        TransferRepo(*b->ctx).receive(sent, {}).waitForFinished();
        ADD_FAILURE() << "a second arrival went through";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "arrived elsewhere");
    }
    EXPECT_EQ(b->dump(), before);

    // The next pull brings the record, and the stock with it, once.
    wait(b->engine()->syncNow());
    wait(a->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());
    for (Device* d : {a.get(), b.get()}) {
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-bv"), QStringLiteral("loc-2")), Stock(5000, 5000));
        EXPECT_TRUE(wait(d->engine()->conflicts()).isEmpty());
        EXPECT_TRUE(wait(d->engine()->keptOut()).isEmpty());
    }
}

TEST_F(Sync, APhoneSentOnBothDevicesIsNamedSentTwiceAndArrivesOnce) {
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);
    // Offline: each device sends the same phone to the Annex.
    const QString first = sendPhone(*a, "u-031");
    b->clock = a->clock + 60'000;
    const QString second = sendPhone(*b, "u-031");
    for (Device* d : {a.get(), b.get(), a.get()}) wait(d->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front().kind, QStringLiteral("sent_twice"));
        EXPECT_EQ(found.front().serial, QStringLiteral("356938035643031"));
        EXPECT_EQ(found.front().transferId, first);
        EXPECT_EQ(found.front().otherTransferId, second);
    }

    // At the Annex, the older transfer first: the phone is on the way with
    // the other, so it comes with that one, and the older gives its stock
    // back to the shop without calling it missing.
    a->clock = b->clock + 60'000;
    a->ctx->locationId = QStringLiteral("loc-2");
    TransferRepo annex(*a->ctx);
    const std::vector<SentUnit> units = annex.sentUnits(first).result();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].place, SentUnit::Place::elsewhere);
    EXPECT_EQ(units[0].otherTransferId, second);
    EXPECT_EQ(annex.receive(first, {}).result(), (std::vector<TransferLineResult>{{1000, 0, 1000}}));
    EXPECT_EQ(annex.receive(second, {}).result(), (std::vector<TransferLineResult>{{1000, 1000, 0}}));
    const QString logged = a->db
                               ->run([first](Db& db) {
                                   return db
                                       .queryOne(QStringLiteral("SELECT detail FROM activity_log WHERE entity_id = ? "
                                                                "AND action = 'transfer_in'"),
                                                 {first})
                                       .text("detail");
                               })
                               .result();
    EXPECT_EQ(logged, QStringLiteral("missing 0"));
    a->ctx->locationId = QStringLiteral("loc-1");
    expectPhonesSettled(*a, *b, Stock(1000, 1000), Stock(1000, 1000));
}

/// Which device syncs first, and whether both received the phone at the shop
/// or the laptop at the Annex.
struct TwoReceipts {
    const char* name;
    bool laptopSyncsFirst;
    bool samePlace;
};

void PrintTo(const TwoReceipts& o, std::ostream* os) { *os << o.name; }

class SyncReceivedTwice : public Sync, public ::testing::WithParamInterface<TwoReceipts> {};

TEST_P(SyncReceivedTwice, APhoneReceivedOnTwoDevicesOfflineIsKeptOnBothAndNamedUntilItsPhonesAreCounted) {
    const TwoReceipts& o = GetParam();
    std::unique_ptr<Device> a, b;
    twoDevicesWithPhones(a, b);
    // Offline: the counter PC receives a new phone at the shop; the laptop
    // receives the same phone, written in its groups, a minute later.
    const auto receivePhone = [](Device& d, const char* serial) {
        ItemsRepo(*d.ctx)
            .receive({{QStringLiteral("p-tecno"),
                       std::nullopt,
                       {QStringLiteral("piece"), 1000},
                       1000,
                       std::nullopt,
                       {QString::fromLatin1(serial)}}})
            .waitForFinished();
    };
    receivePhone(*a, "356938035643049");
    b->clock = a->clock + 60'000;
    if (!o.samePlace) b->ctx->locationId = QStringLiteral("loc-2");
    receivePhone(*b, "35-693803-564304-9");
    b->ctx->locationId = QStringLiteral("loc-1");
    Device& first = o.laptopSyncsFirst ? *b : *a;
    Device& second = o.laptopSyncsFirst ? *a : *b;
    for (Device* d : {&first, &second, &first}) wait(d->engine()->syncNow());
    EXPECT_EQ(a->dump(), b->dump());
    EXPECT_EQ(serverDump(*a), a->dump());

    // Each device's receipt is kept (both are stored already), and both
    // devices name the one phone stored twice, with both units and places.
    const Stock shop = o.samePlace ? Stock(4000, 4000) : Stock(3000, 3000);
    const Stock annex = o.samePlace ? Stock(0, 0) : Stock(1000, 1000);
    for (Device* d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->ctx->deviceId.toStdString());
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-1")), shop);
        EXPECT_EQ(stockAt(*d, QStringLiteral("p-tecno"), QStringLiteral("loc-2")), annex);
        const QList<SyncConflict> found = wait(d->engine()->conflicts());
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front().kind, QStringLiteral("received_twice"));
        EXPECT_EQ(found.front().productName, QStringLiteral("Tecno Spark 20"));
        EXPECT_EQ(found.front().serial, QStringLiteral("356938035643049"));
        ASSERT_EQ(found.front().unitIds.size(), 2);
        EXPECT_EQ(found.front().unitPlaces,
                  (QStringList{QStringLiteral("Main shop"),
                               o.samePlace ? QStringLiteral("Main shop") : QStringLiteral("Annex")}));
        // A third receipt of it is refused on either device, as one live unit.
        EXPECT_THROW(receivePhone(*d, "356938035643049"), SerialProblem);
    }

    // The way it names: the phones are counted where they are said to be.
    // The phone is at the shop; one scan there keeps one unit of it.
    Device& counter = o.laptopSyncsFirst ? *b : *a;
    counter.clock += 600'000;
    if (o.samePlace) {
        EXPECT_EQ(ItemsRepo(*counter.ctx)
                      .serialCount({QStringLiteral("356938035643023"), QStringLiteral("356938035643031"),
                                    QStringLiteral("356938035643049")})
                      .result()
                      .size(),
                  1u);
    } else {
        counter.ctx->locationId = QStringLiteral("loc-2");
        EXPECT_EQ(ItemsRepo(*counter.ctx).serialCount({}).result().size(), 1u);
        counter.ctx->locationId = QStringLiteral("loc-1");
    }
    expectPhonesSettled(*a, *b, Stock(3000, 3000), Stock(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Orders, SyncReceivedTwice,
                         ::testing::Values(TwoReceipts{"CounterFirstTwoPlaces", false, false},
                                           TwoReceipts{"LaptopFirstTwoPlaces", true, false},
                                           TwoReceipts{"CounterFirstOnePlace", false, true},
                                           TwoReceipts{"LaptopFirstOnePlace", true, true}),
                         [](const ::testing::TestParamInfo<TwoReceipts>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tavo::testing
