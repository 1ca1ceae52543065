// The sync engine against tavo-cloud: push, pull, the push race and two
// devices converging.
#include "cloud/cloud_fixture.h"
#include "data/cloud_device.h"

#include <QDateTime>

#include <set>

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
    a->db->transaction([](Db& d) {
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
    const auto row = a->db->run([](Db& d) {
                          return d.queryOne(QStringLiteral(
                              "SELECT deleted, updated_at, credit_limit_kobo FROM customers WHERE id = 'c1'"));
                      }).result();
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
    EXPECT_EQ(a->db->run([](Db& d) {
                     return d.query(QStringLiteral("SELECT name FROM customers ORDER BY id")).size();
                 }).result(),
              2u);
    EXPECT_EQ(a->db->run([](Db& d) {
                     return d.queryOne(QStringLiteral("SELECT name FROM customers WHERE id = 'c1'")).text("name");
                 }).result(),
              QStringLiteral("Big"));
    // An older row leaves the local one alone.
    const QByteArray older = R"([{"id":"c1","created_at":1,"updated_at":5,"device_id":"x","user_id":"u","name":"Old","deleted":false}])";
    wait(engine->applyRemote("customers", QJsonDocument::fromJson(older).array()));
    EXPECT_EQ(a->db->run([](Db& d) {
                     return d.queryOne(QStringLiteral("SELECT name FROM customers WHERE id = 'c1'")).text("name");
                 }).result(),
              QStringLiteral("Big"));
}

TEST_F(Sync, ARowTheServerRefusesIsHeldAsideAndEverythingElseIsBackedUp) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    // A name with NUL characters from before the query layer removed them
    // (raw SQL), in a table pushed before the sales.
    a->db->transaction([](Db& d) {
           d.execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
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
    EXPECT_EQ(b->db->run([](Db& d) { return d.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sales")).integer("n"); })
                  .result(),
              600);
    // The row stays on its device, held; the next run does not count it as waiting.
    EXPECT_EQ(wait(a->engine()->syncNow()).held.size(), 1);
    EXPECT_EQ(wait(a->engine()->pending()), 0);
    // Renamed (the query layer stores it clean), it goes out and leaves the list.
    a->db->run([](Db& d) {
           d.execute(QStringLiteral("UPDATE products SET name = ?, updated_at = 2 WHERE id = 'p-bad'"),
                     {QStringLiteral("Rice") + QChar(u'\0') + QStringLiteral(" 25kg")});
       })
        .waitForFinished();
    EXPECT_TRUE(wait(a->engine()->syncNow()).held.isEmpty());
    wait(b->engine()->syncNow());
    EXPECT_EQ(b->db->run([](Db& d) {
                     return d.queryOne(QStringLiteral("SELECT name FROM products WHERE id = 'p-bad'")).text("name");
                 }).result(),
              QStringLiteral("Rice 25kg"));
}

TEST_F(Sync, APulledRowKeptOutIsNamedAndTakesItsPaymentWithIt) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    // A sale written before the store kept its bounds, with its payment, and
    // a sound sale with its own.
    a->db->transaction([](Db& d) {
           const QString sale = QStringLiteral(
               "INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, "
               "subtotal_kobo, total_kobo, cost_kobo) VALUES (?, 1, 1, 'a', 'u', ?, 'loc-1', ?, ?, 50)");
           d.execute(sale, {QStringLiteral("s-old"), QStringLiteral("S-7"), 9223372036854775000LL, 9223372036854775000LL});
           d.execute(sale, {QStringLiteral("s-ok"), QStringLiteral("S-8"), 2123000LL, 2123000LL});
           const QString payment = QStringLiteral(
               "INSERT INTO payments (id, created_at, updated_at, device_id, user_id, sale_id, method, amount_kobo) "
               "VALUES (?, 1, 1, 'a', 'u', ?, 'cash', ?)");
           d.execute(payment, {QStringLiteral("p-old"), QStringLiteral("s-old"), 100000LL});
           d.execute(payment, {QStringLiteral("p-ok"), QStringLiteral("s-ok"), 2123000LL});
       })
        .waitForFinished();
    wait(a->engine()->syncNow());
    const SyncResult pulled = wait(b->engine()->syncNow());
    const QList<HeldRow> want{{QStringLiteral("sales"), QStringLiteral("s-old"), QStringLiteral("S-7"), QStringLiteral("too_large")},
                              {QStringLiteral("payments"), QStringLiteral("p-old"), QStringLiteral("p-old"),
                               QStringLiteral("parent_kept_out")}};
    EXPECT_EQ(pulled.held, want);
    const auto ids = [&](const char* table) {
        return b->db->run([table](Db& d) {
                        QStringList out;
                        for (const ResultRow& r : d.query(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(QLatin1String(table))))
                            out << r.text("id");
                        return out;
                    }).result();
    };
    EXPECT_EQ(ids("sales"), QStringList{QStringLiteral("s-ok")});
    EXPECT_EQ(ids("payments"), QStringList{QStringLiteral("p-ok")});  // the kept-out sale's payment is not applied
    // The list stays until the rows come fit to take in, and never counts as waiting.
    EXPECT_EQ(wait(b->engine()->syncNow()).held, want);
    EXPECT_EQ(wait(b->engine()->pending()), 0);
    // Mended on the first device, both come in and leave the list.
    a->db->run([](Db& d) {
           d.execute(QStringLiteral("UPDATE sales SET subtotal_kobo = 100000, total_kobo = 100000, updated_at = 2 WHERE id = 's-old'"));
           d.execute(QStringLiteral("UPDATE payments SET updated_at = 2 WHERE id = 'p-old'"));
       })
        .waitForFinished();
    wait(a->engine()->syncNow());
    EXPECT_TRUE(wait(b->engine()->syncNow()).held.isEmpty());
    EXPECT_EQ(ids("payments"), (QStringList{QStringLiteral("p-ok"), QStringLiteral("p-old")}));
}

TEST_F(Sync, AClockYearsAheadDoesNotWinOverALaterEdit) {
    std::unique_ptr<Device> a, b;
    twoDevices(a, b);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    a->clock = now + 365LL * 24 * 3600 * 1000;  // a year ahead
    b->clock = now + 6 * 60 * 1000;              // a few minutes fast, later than A's edit as the server stores it
    a->putCustomer("c1", "From A", a->clock);
    wait(a->engine()->syncNow());
    // A takes the time the server stored, so a later edit wins on A as well.
    const auto localTime = [](Device& d) {
        return d.db->run([](Db& db) {
                       return db.queryOne(QStringLiteral("SELECT updated_at FROM customers WHERE id = 'c1'")).integer("updated_at");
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
        return d.db->run([](Db& db) {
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

}  // namespace
}  // namespace tavo::testing
