// TavoDb: the app's one database object. open() returns at once; a background
// worker owns the one SQLite connection and opens, creates or upgrades the
// file at the first statement. Work reaches the worker as a closure over Db
// (data/db.h) and comes back as a QFuture.
#pragma once

#include "data/db.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tavo {

class TavoDb : public TavoDbBase {
public:
    /// The schema version of a current file (PRAGMA user_version).
    static constexpr int schemaVersion = 7;

    /// The store in "tavo.sqlite" in the user's Documents folder.
    static std::shared_ptr<TavoDb> open();
    /// The path of the store that open() uses, making the Documents folder
    /// when it is missing; throws DbError when there is none.
    static QString documentsFilePath();
    /// The store in the given file (tests open a temporary one).
    static std::shared_ptr<TavoDb> open(const QString& filePath);

    /// The store's file: the one given to open(filePath), else tavo.sqlite in
    /// the Documents folder; empty when there is no Documents folder.
    QString filePath() const;

    /// Runs what is still queued, then stops the worker and closes the file.
    ~TavoDb();
    TavoDb(const TavoDb&) = delete;
    TavoDb& operator=(const TavoDb&) = delete;

    /// Runs body(Db&) on the worker as one transaction; its result, or the
    /// exception it threw (after everything it wrote was rolled back), comes
    /// back through the future. Called from a body already on the worker, it
    /// runs at once and joins the running transaction.
    template <class F>
    auto transaction(F body) -> QFuture<std::decay_t<std::invoke_result_t<F&, Db&>>> {
        return run([body = std::move(body)](Db& db) mutable { return db.transaction(body); });
    }

    /// transaction() through Db::bulkTransaction: for a body that writes many
    /// rows (an import), with SQLite's temporary storage in memory.
    template <class F>
    auto bulkTransaction(F body) -> QFuture<std::decay_t<std::invoke_result_t<F&, Db&>>> {
        return run([body = std::move(body)](Db& db) mutable { return db.bulkTransaction(body); });
    }

    /// Runs body(Db&) on the worker without opening a transaction of its own:
    /// each statement stands alone unless the caller is inside one.
    template <class F>
    auto run(F body) -> QFuture<std::decay_t<std::invoke_result_t<F&, Db&>>> {
        using R = std::decay_t<std::invoke_result_t<F&, Db&>>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        submit([promise, body = std::move(body)](Db* db, const std::exception_ptr& openError) mutable {
            try {
                if (openError) std::rethrow_exception(openError);
                if constexpr (std::is_void_v<R>) {
                    body(*db);
                } else {
                    promise->addResult(body(*db));
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    /// The value of the setting, or none when the key has no row.
    QFuture<std::optional<QString>> getSetting(const QString& key);
    /// Stores the setting, replacing the value of an existing key.
    QFuture<void> setSetting(const QString& key, const QString& value);
    /// Deletes the setting; a missing key is no error.
    QFuture<void> removeSetting(const QString& key);

    /// True on the worker thread, inside a body.
    bool onWorker() const;

private:
    using Job = std::function<void(Db*, const std::exception_ptr&)>;
    struct Worker;

    explicit TavoDb(std::function<QString()> locate);
    void submit(Job job);

    std::shared_ptr<Worker> worker_;
};

/// Creates the schema of a new file or upgrades an older one to
/// TavoDb::schemaVersion, then sets the connection up. Runs as the first step
/// of every opening; exposed for tests. A file with tables that are not a Tavo
/// store's is refused before anything is written, with DbError code
/// SQLITE_NOTADB (26).
void prepareSchema(Db& db);

}  // namespace tavo
