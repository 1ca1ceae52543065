// Helpers for the store's tests: a temporary folder per test and waiting on
// the futures of the database worker.
#pragma once

#include "data/ctx.h"

#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <utility>

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tavo {
inline void PrintTo(const SqlValue& v, std::ostream* os) {
    if (v.isNull()) *os << "NULL";
    else if (auto s = v.textIf()) *os << '"' << s->toStdString() << '"';
    else *os << v.toText()->toStdString();
}
}  // namespace tavo

namespace tavo::test {

/// Waits for a future and gives its result; an exception of the work is rethrown.
template <class T>
T wait(QFuture<T> future) {
    return future.result();
}
inline void wait(QFuture<void> future) { future.waitForFinished(); }

/// Runs body(Db&) on the store's worker and waits for it.
template <class F>
auto onDb(TavoDb& db, F body) {
    return wait(db.run(std::move(body)));
}

/// A fresh temporary folder; file() names a file in it.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(dir_.isValid()); }
    QString file(const QString& name = QStringLiteral("tavo.sqlite")) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

/// A test with its own store file, opened lazily like the app's.
class StoreTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::shared_ptr<TavoDb> db = TavoDb::open(folder.file());
};

}  // namespace tavo::test
