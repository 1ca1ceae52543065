// A tavo-cloud of the benchmark's own, on a database of its own in the
// PostgreSQL of scripts/services.sh (dropped again at the end), and the
// owner's sign-in through the server's code sink.
#pragma once

#include "cloud/server.h"
#include "data/account_repo.h"
#include "data/cloud_device.h"
#include "data/tavo_db.h"

#include <QString>
#include <QTemporaryDir>
#include <pqxx/pqxx>

#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace tavo::bench {

inline const char* const kBenchKey = "bench-publishable-key-0123456789";

/// `count` customers written on this device, queued for the next push.
inline void addCustomers(TavoDb& db, int count) {
    db.transaction([count](Db& d) {
          for (int i = 0; i < count; ++i)
              d.execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, device_id, user_id, "
                                       "name, phone, credit_limit_kobo) VALUES (?, 1, 2, 'dev-a', 'u', ?, "
                                       "'08031234567', 500000)"),
                        {QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Customer %1").arg(i)});
      }).waitForFinished();
}

class BenchCloud {
public:
    /// A fresh database named `prefix` and the process id, and a server on it.
    explicit BenchCloud(const std::string& prefix, int deviceLimit = cloud::Options{}.deviceLimit)
        : _dbName(prefix + std::to_string(::getpid())) {
        admin("DROP DATABASE IF EXISTS " + _dbName + " WITH (FORCE)");
        admin("CREATE DATABASE " + _dbName);
        cloud::Options o;
        o.database = "dbname=" + _dbName;
        o.apiKey = kBenchKey;
        o.otpSink = _dir.filePath(QStringLiteral("sink")).toStdString();
        o.log = false;
        o.deviceLimit = deviceLimit;
        _server = std::make_unique<cloud::Server>(o);
        _server->start();
    }
    ~BenchCloud() {
        _server->stop();
        admin("DROP DATABASE IF EXISTS " + _dbName + " WITH (FORCE)");
    }
    BenchCloud(const BenchCloud&) = delete;
    BenchCloud& operator=(const BenchCloud&) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server->port()); }
    /// A path in the benchmark's temporary folder.
    QString path(const QString& name) const { return _dir.filePath(name); }

    /// Signs `repo` in by the code the server wrote to its sink and claims the
    /// shop "shop-bench" for it.
    void signInOwner(AccountRepo& repo) const {
        testing::wait(repo.sendCode("bench@shop.ng"));
        std::string contact, code;
        std::ifstream(_dir.filePath(QStringLiteral("sink")).toStdString()) >> contact >> code;
        testing::wait(repo.verifyCode("bench@shop.ng", QString::fromStdString(code)));
        testing::wait(repo.claim("shop-bench"));
    }

private:
    static void admin(const std::string& sql) {
        pqxx::connection connection("dbname=postgres");
        pqxx::nontransaction n(connection);
        n.exec(sql);
    }

    std::string _dbName;
    QTemporaryDir _dir;
    std::unique_ptr<cloud::Server> _server;
};

}  // namespace tavo::bench
