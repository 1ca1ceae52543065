// A tavo-cloud for the account page tests: served on 127.0.0.1 from this
// process, over a database of its own in the PostgreSQL that
// scripts/services.sh starts (without it the tests fail and say so). Codes
// and sign-in links land in its sink file, where the tests read them.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavo::testing_support {

class TestCloud {
public:
    TestCloud();
    ~TestCloud();
    TestCloud(const TestCloud&) = delete;
    TestCloud& operator=(const TestCloud&) = delete;

    /// Empty when the server runs; else why it does not.
    QString error() const { return _error; }
    QString url() const;
    static QString apiKey();

    /// The last code and sign-in link sent to the contact (empty when none).
    QString code(const QString& contact) const;
    QString link(const QString& contact) const;

    /// Stops serving (requests then fail to connect); start() serves again on
    /// the same port and database.
    void stop();
    void start();

    /// Called with every request's log line ("POST /auth/v1/otp 200 ..."),
    /// on the server's threads.
    void onRequest(std::function<void(const QString&)> listener);
    /// Holds an exclusive lock on the server's table until releaseTables():
    /// requests that touch it wait.
    void lockTable(const QString& table);
    void releaseTables();

    /// Moves the server's clock on (a code may be sent to a contact once a minute).
    void advance(std::int64_t ms) { _shift += ms; }

    /// Requests to the table interface so far.
    int tableRequests() const { return _tableRequests.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString _error;
    std::atomic<int> _tableRequests{0};
    std::atomic<std::int64_t> _shift{0};
};

}  // namespace tavo::testing_support
