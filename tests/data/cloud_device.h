// A device for the cloud client tests: its own store, context with a clock
// the test moves, and AccountRepo pointed at a test server.
#pragma once

#include "data/account_repo.h"
#include "data/sync.h"
#include "data/sync_triggers.h"
#include "data/tavo_db.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>

namespace tavo::testing {

/// Runs the task to its end in a nested event loop; its exception is rethrown.
template <class T>
T wait(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(runner());
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}
inline void wait(QCoro::Task<>&& task) {
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(runner());
    if (error) std::rethrow_exception(error);
}

struct Device {
    Device(const QString& baseUrl, const QString& apiKey, const QString& deviceId) {
        db = TavoDb::open(dir.filePath("tavo.sqlite"));
        ctx = std::make_shared<Ctx>(db, deviceId, "user-" + deviceId, "loc-1", [this] { return clock.load(); });
        repo = std::make_unique<AccountRepo>(ctx, baseUrl, apiKey);
    }

    std::unique_ptr<SyncEngine> engine() { return wait(repo->engine()); }

    /// Inserts or updates a customer row the way the app writes it (queued by the triggers).
    void putCustomer(const QString& id, const QString& name, std::int64_t updatedAt, bool deleted = false) {
        db->run([id, name, updatedAt, deleted, dev = ctx->deviceId](Db& d) {
              if (d.execute(QStringLiteral("UPDATE customers SET updated_at = ?, deleted = ?, name = ? WHERE id = ?"),
                            {updatedAt, deleted, name, id}) == 0)
                  d.execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, device_id, user_id, "
                                           "deleted, name) VALUES (?, 1, ?, ?, 'u', ?, ?)"),
                            {id, updatedAt, dev, deleted, name});
          }).waitForFinished();
    }

    /// Every synchronised table's rows, ordered by id, as text.
    QStringList dump() {
        return db
            ->run([](Db& d) {
                QStringList out;
                for (const QString& t : syncedTables())
                    for (const ResultRow& r : d.query("SELECT * FROM " + t + " ORDER BY id")) {
                        QStringList cells;
                        for (int i = 0; i < r.size(); ++i) cells << r.at(i).toVariant().toString();
                        out << t + ": " + cells.join(QLatin1Char('|'));
                    }
                return out;
            })
            .result();
    }

    int outbox() {
        return db
            ->run([](Db& d) {
                return int(
                    d.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sync_outbox")).integer(QStringLiteral("n")));
            })
            .result();
    }

    QTemporaryDir dir;
    std::atomic<std::int64_t> clock{1'700'000'000'000};
    std::shared_ptr<TavoDb> db;
    std::shared_ptr<Ctx> ctx;
    std::unique_ptr<AccountRepo> repo;
};

}  // namespace tavo::testing
