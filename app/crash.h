// The crash reporter: errors that nothing else handled become short reports
// (the error's type and where it happened in our code, never its message),
// kept in the device setting "crash_queue" as a JSON array of at most 20
// objects {"report", "version", "platform", "at"}, oldest first.
//
// flush() sends the queue to the backend's crash function; after a 200 the
// reports it sent leave the queue, and those recorded meanwhile stay.
#pragma once

#include <QFuture>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace tavo {

class TavoDb;

class CrashReporter {
public:
    explicit CrashReporter(std::shared_ptr<TavoDb> db, std::function<QString()> nowIsoUtc = {});
    /// An installed reporter stops recording when it goes.
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    /// From now on: errors handed to reportUncaughtError (actions, state,
    /// unawaited work) are recorded and count as handled; an exception that
    /// would end the program and Qt's fatal messages are recorded before the
    /// handler that was in place runs.
    void install();

    /// Appends the report of `error` to the queue; never fails (a failure to
    /// store it is swallowed).
    QFuture<void> record(std::exception_ptr error, const QString& stack = {});
    /// Appends a report of an error known by its type name only.
    QFuture<void> recordType(const QString& typeName, const QString& stack = {});

    /// The report text: the type name, a line break and the first ten source
    /// locations the stack names in parentheses ("file.cpp:12" or "file.cpp:12:5").
    static QString scrub(const QString& typeName, const QString& stack);

    /// The type name of an exception ("std::invalid_argument", "tavo::SaleProblem").
    static QString typeNameOf(std::exception_ptr error);

    /// Sends waiting reports (POST base URL + "/functions/v1/crash", at most
    /// 10 s); on exactly 200 removes the reports sent. Never fails.
    QFuture<void> flush();

private:
    std::shared_ptr<TavoDb> _db;
    std::function<QString()> _now;
};

}  // namespace tavo
