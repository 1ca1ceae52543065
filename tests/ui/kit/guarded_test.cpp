#include "ui/kit/guarded.h"

#include "data/tavo_db.h"
#include "ui/app_fixture.h"
#include "ui/kit/page.h"
#include "ui/screen_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;
using testing_support::toastText;

/// A store at `path` with a few settings, closed again.
void makeStore(const QString& path) {
    auto db = TavoDb::open(path);
    await(db->setSetting(QStringLiteral("language"), QStringLiteral("en")));
}

/// How a store is made to fail a write, and the toast that says so.
struct FailingStore {
    const char* name;
    const char* english;
    /// Makes the store in `dir` fail; answers the handle to write through.
    std::shared_ptr<TavoDb> (*make)(const QString& dir);
};

const FailingStore kFailingStores[] = {
    {"a full disk", "Nothing was saved: the computer's disk is full. Free some space, then try again.",
     [](const QString& dir) {
         auto db = TavoDb::open(dir + QStringLiteral("/tavo.sqlite"));
         // The file may grow no further: SQLite answers as it does on a full disk.
         await(db->run([](Db& d) {
             const std::int64_t pages =
                 d.queryOne(QStringLiteral("PRAGMA page_count")).integer(QStringLiteral("page_count"));
             (void)d.query("PRAGMA max_page_count = " + QString::number(pages));
         }));
         return db;
     }},
    {"a read-only file",
     "Nothing was saved: Tavo's data file cannot be written to (it is read-only). Make the file writable, then open "
     "Tavo again.",
     [](const QString& dir) {
         const QString path = dir + QStringLiteral("/tavo.sqlite");
         makeStore(path);
         // Immutable: even the superuser, who runs these tests, cannot write it.
         EXPECT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}), 0);
         return TavoDb::open(path);
     }},
    {"a file made unwritable while open",
     "Nothing was saved: Tavo's data file cannot be written to (it is read-only). Make the file writable, then open "
     "Tavo again.",
     [](const QString& dir) {
         const QString path = dir + QStringLiteral("/tavo.sqlite");
         auto db = TavoDb::open(path);
         await(db->setSetting(QStringLiteral("language"), QStringLiteral("en")));
         // The store and its -wal frozen under the running program: SQLite then
         // says only "disk I/O error".
         EXPECT_EQ(
             QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path, path + QStringLiteral("-wal")}),
             0);
         return db;
     }},
    {"a file frozen with its -wal and -shm",
     "Nothing was saved: Tavo's data file cannot be written to (it is read-only). Make the file writable, then open "
     "Tavo again.",
     [](const QString& dir) {
         const QString path = dir + QStringLiteral("/tavo.sqlite");
         auto db = TavoDb::open(path);
         await(db->setSetting(QStringLiteral("language"), QStringLiteral("en")));
         // Every frame copied into the file: the next write first starts the
         // -wal over, in the -shm, which SQLite writes through a memory map.
         await(db->run([](Db& d) { (void)d.query(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")); }));
         const QStringList files{path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
         EXPECT_EQ(QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("+i")} + files), 0);
         // Its pages on disk and clean again: a write into the map now faults,
         // and the kernel refuses it for a frozen file with SIGBUS.
         EXPECT_EQ(QProcess::execute(QStringLiteral("sync"), {path + QStringLiteral("-shm")}), 0);
         return db;
     }},
    {"a damaged file", "Nothing was saved: Tavo's data file is damaged. Call support.",
     [](const QString& dir) {
         const QString path = dir + QStringLiteral("/tavo.sqlite");
         std::int64_t root = 0;
         std::int64_t pageSize = 0;
         {
             auto db = TavoDb::open(path);
             await(db->setSetting(QStringLiteral("language"), QStringLiteral("en")));
             await(db->run([&](Db& d) {
                 root = d.queryOne(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'local_settings'"))
                            .integer(QStringLiteral("rootpage"));
                 pageSize = d.queryOne(QStringLiteral("PRAGMA page_size")).integer(QStringLiteral("page_size"));
             }));
         }
         QFile file(path);
         EXPECT_TRUE(file.open(QIODevice::ReadWrite));
         file.seek((root - 1) * pageSize);
         file.write(QByteArray(static_cast<int>(pageSize), '\xA5'));
         file.close();
         return TavoDb::open(path);
     }},
};

struct ShownPage {
    AppFixture f;
    std::unique_ptr<ProviderContainer> container = f.makeContainer();
    Page page{*container};
    ShownPage() {
        page.resize(800, 600);
        page.show();
        QApplication::setActiveWindow(&page);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
    }
};

TEST(Guarded, AFailureNoScreenExpectedSaysNothingWasSavedAndWhy) {
    for (const FailingStore& failing : kFailingStores) {
        SCOPED_TRACE(failing.name);
        QTemporaryDir dir;
        std::shared_ptr<TavoDb> db = failing.make(dir.path());
        ShownPage shown;
        guardedAsync(&shown.page, [db]() -> QCoro::Task<> {
            co_await db->setSetting(QStringLiteral("note"), QString(64 * 1024, QLatin1Char('x')));
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !toastText(&shown.page).isEmpty(); }, 10000));
        EXPECT_EQ(toastText(&shown.page), QString::fromUtf8(failing.english));
        db.reset();
        for (const char* name : {"tavo.sqlite", "tavo.sqlite-wal", "tavo.sqlite-shm"}) {
            const QString file = dir.filePath(QString::fromLatin1(name));
            if (QFileInfo::exists(file)) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
        }
    }
    // Any other failure: nothing saved, and trying again may help.
    ShownPage shown;
    guarded(&shown.page, [] { throw std::runtime_error("lost"); });
    EXPECT_EQ(toastText(&shown.page), QStringLiteral("That did not work, so nothing was saved. Please try again."));
    // An error the screen expects keeps its own text.
    guarded(
        &shown.page, [] { throw std::runtime_error("known"); },
        [](std::exception_ptr) { return std::optional<QString>(QStringLiteral("Known")); });
    EXPECT_EQ(toastText(&shown.page), QStringLiteral("Known"));
}

}  // namespace
}  // namespace tavo
