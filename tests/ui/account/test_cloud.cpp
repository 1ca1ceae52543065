/*
 * Runs a real cloud::Server inside the test process over a PostgreSQL database created for each
 * fixture and named from the process id and a counter. The constructor creates the database and
 * calls start(). stop() and start() can cycle the server while the remembered port keeps url()
 * unchanged. The server's log lines feed a table-request counter and an optional listener, and
 * codes and links are read back from the sink file the server writes. lockTable() keeps a
 * transaction open on a second connection until releaseTables(), which the destructor calls before
 * stopping the server and dropping the database.
 */
#include "ui/account/test_cloud.h"

#include "cloud/server.h"

#include <pqxx/pqxx>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <mutex>
#include <unistd.h>

namespace tavo::testing_support {

namespace {
// Given to the server as its key and returned by apiKey(), so clients built in the tests present
// the key the server expects.
const char* kKey = "test-publishable-key-0123456789";
}

// The port is 0 until the first start and holds the server's reported port afterwards. The mutex
// guards only the listener. locker and lock exist only while a table lock is held.
struct TestCloud::Impl {
    std::string dbName;
    bool dbMade = false;
    QTemporaryDir dir;
    std::unique_ptr<cloud::Server> server;
    int port = 0;
    std::mutex mutex;
    std::function<void(const QString&)> listener;
    std::unique_ptr<pqxx::connection> locker;
    std::unique_ptr<pqxx::work> lock;
};

TestCloud::TestCloud() : d(std::make_unique<Impl>()) {
    static std::atomic<int> counter{0};
    // For example, process 4242's second fixture gets tavo_acct_4242_1. Dropping first clears a
    // database left behind by an earlier run that had the same process id.
    d->dbName = "tavo_acct_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    try {
        pqxx::connection admin("dbname=postgres");
        pqxx::nontransaction n(admin);
        n.exec("DROP DATABASE IF EXISTS " + d->dbName);
        n.exec("CREATE DATABASE " + d->dbName);
        d->dbMade = true;
    } catch (const std::exception& e) {
        // dbMade stays false here, so start() and the destructor's drop both do nothing, and SetUp
        // reports this text.
        _error = QStringLiteral(
                     "PostgreSQL is not reachable (%1). The account tests need the database that "
                     "scripts/services.sh starts: run scripts/test.sh, or `source scripts/services.sh` "
                     "first.")
                     .arg(QString::fromUtf8(e.what()));
        return;
    }
    QDir(d->dir.path()).mkpath(QStringLiteral("storage/downloads"));
    start();
}

TestCloud::~TestCloud() {
    // Commits any open locking transaction first, so no held lock is left when the server stops
    // and the database is dropped.
    releaseTables();
    stop();
    if (!d->dbMade) return;
    try {
        pqxx::connection admin("dbname=postgres");
        pqxx::nontransaction n(admin);
        // FORCE ends connections still open on the database. Errors are swallowed so the
        // destructor never throws.
        n.exec("DROP DATABASE IF EXISTS " + d->dbName + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
}

void TestCloud::start() {
    // This is a no-op without a database or while already serving, so a repeated start() is
    // harmless.
    if (!d->dbMade || d->server) return;
    cloud::Options o;
    o.port = d->port;
    o.database = "dbname=" + d->dbName;
    o.apiKey = kKey;
    o.otpSink = d->dir.filePath(QStringLiteral("sink.txt")).toStdString();
    o.storageRoot = d->dir.filePath(QStringLiteral("storage")).toStdString();
    // Runs on the server's threads. The atomic counter needs no lock, but the listener is called
    // under the mutex so onRequest() can swap it at the same time.
    o.logTo = [this](const std::string& line) {
        const QString text = QString::fromStdString(line);
        if (text.contains(QLatin1String("/rest/v1/"))) ++_tableRequests;
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->listener) d->listener(text);
    };
    try {
        // The server's clock is wall time in milliseconds plus _shift, so advance(60000) makes the
        // server see a minute pass, for example to allow another code to the same contact.
        d->server = std::make_unique<cloud::Server>(o, [this] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() +
                   _shift.load();
        });
        d->server->start();
        d->port = d->server->port();
    } catch (const std::exception& e) {
        // A failed start leaves no server object, so stop() is a no-op, and _error carries the
        // reason.
        d->server.reset();
        _error = QString::fromUtf8(e.what());
    }
}

void TestCloud::stop() {
    if (!d->server) return;
    d->server->stop();
    d->server.reset();
}

void TestCloud::lockTable(const QString& table) {
    // Opens one connection and transaction lazily. Later calls lock more tables in the same
    // transaction, and releaseTables() frees them all together.
    if (!d->lock) {
        d->locker = std::make_unique<pqxx::connection>("dbname=" + d->dbName);
        d->lock = std::make_unique<pqxx::work>(*d->locker);
    }
    d->lock->exec("LOCK TABLE " + d->locker->quote_name(table.toStdString()) + " IN ACCESS EXCLUSIVE MODE");
}

void TestCloud::releaseTables() {
    if (!d->lock) return;
    // Committing ends the transaction, which releases every lock it took.
    d->lock->commit();
    d->lock.reset();
    d->locker.reset();
}

void TestCloud::onRequest(std::function<void(const QString&)> listener) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->listener = std::move(listener);
}

QString TestCloud::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }

QString TestCloud::apiKey() { return QString::fromLatin1(kKey); }

namespace {

// Reads the tab-separated sink lines of contact, code and link, and keeps the last line for the
// contact with at least three cells. A missing file or no match gives an empty list, and value()
// on that list gives an empty string.
QStringList lastSunk(const QString& file, const QString& contact) {
    QFile in(file);
    QStringList found;
    if (!in.open(QIODevice::ReadOnly)) return found;
    QTextStream s(&in);
    while (!s.atEnd()) {
        const QStringList cells = s.readLine().split(QLatin1Char('\t'));
        if (cells.size() >= 3 && cells[0] == contact) found = cells;
    }
    return found;
}

}  // namespace

QString TestCloud::code(const QString& contact) const {
    return lastSunk(d->dir.filePath(QStringLiteral("sink.txt")), contact).value(1);
}

QString TestCloud::link(const QString& contact) const {
    return lastSunk(d->dir.filePath(QStringLiteral("sink.txt")), contact).value(2);
}

}  // namespace tavo::testing_support
