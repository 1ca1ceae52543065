// Importing a 10,000-row item list: the file read and checked, importRows
// alone on rows already checked, the same rows inserted by hand-written SQL in
// one transaction (the floor importRows is held to: within 1.5x of it), the file
// read then imported without a page, and the whole path through the import page
// (pick, check, import, done). The page should stay within 1.2x of reading plus
// importRows, and keep handling its events while the rows go in (longest_gap_ms).
// BM_ReadLargestFile reads a 32 MiB list, the largest the page takes, and
// reports its peak memory over the file's size (peak_x_file: at most 8).
// BM_ReadWorstShape reads files of the shapes that cost a reader the most per
// byte, each up to the size cap, and reports the time, the peak memory
// (peak_mib, peak_x_file) and whether the file was refused.
#include "data/items_repo.h"
#include "engine/asset_bundle.h"
#include "engine/channels.h"
#include "ui/intake/import_screen.h"
#include "ui/kit/navigator.h"
#include "ui/kit/widgets.h"
#include "ui/state/state.h"

#include "data/ctx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace tavo {
namespace {

// The row count every check compares against: listFile writes exactly this many data rows under
// one header, and each import is expected to report all of them.
constexpr int kRows = 10'000;

/// The list file, made once: name, category, barcode, prices, quantity, unit, low level.
const QString& listFile() {
    // Static so the folder, and the file in it, last until the program ends; the lambda below runs
    // once, so every benchmark reads the same file.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("items.csv"));
        QFile f(p);
        // A file that cannot be written stops the run at once instead of timing reads of an empty
        // file.
        if (!f.open(QIODevice::WriteOnly)) std::abort();
        f.write("Name,Category,Barcode,Cost price,Selling price,Quantity,Unit,Low stock level\r\n");
        const char* units[] = {"piece", "bag", "carton", "kg"};
        // Row 5, for example, reads "Item number 5 500g,Category 5,6150000000005,105,155,5,bag,5":
        // forty category names repeat, every barcode differs, and the units cycle through four
        // names.
        for (int i = 0; i < kRows; ++i)
            f.write(QStringLiteral("Item number %1 500g,Category %2,%3,%4,%5,%6,%7,%8\r\n")
                        .arg(i)
                        .arg(i % 40)
                        .arg(6150000000000LL + i)
                        .arg(100 + i % 900)
                        .arg(150 + i % 900)
                        .arg(i % 60)
                        .arg(QLatin1String(units[i % 4]))
                        .arg(i % 10)
                        .toUtf8());
        return p;
    }();
    return path;
}

/// A new, empty store with a context.
struct Store {
    // Members are built in order, each from the one before: the folder, then the database in it,
    // then the context on the database, then the repository on the context. They are destroyed in
    // reverse, so the repository and database close before the folder is removed.
    QTemporaryDir dir;
    std::shared_ptr<TavoDb> db = TavoDb::open(dir.filePath(QStringLiteral("tavo.sqlite")));
    // The context has an empty location, and the hand-written SQL below also writes movements with
    // an empty location.
    std::shared_ptr<Ctx> ctx = std::make_shared<Ctx>(db, QStringLiteral("bench"), QStringLiteral("u"), QString());
    ItemsRepo repo{*ctx};
    // Waiting on one settings read makes the store open and migrate here, outside any timed part.
    Store() { db->getSetting(QStringLiteral("x")).waitForFinished(); }  // opened and migrated
};

// Times reading and checking the whole file each iteration, and fails the run if any row is
// refused.
void BM_ReadAndCheckFile(benchmark::State& state) {
    const QString path = listFile();
    for (auto _ : state) {
        ImportFile file = readImportFile(path);
        if (file.check.good.size() != kRows) state.SkipWithError("rows refused");
        benchmark::DoNotOptimize(file);
    }
}

// The file is read once, untimed; each iteration then imports into a store of its own, so no
// import meets the rows of an earlier one.
void BM_ImportRowsAlone(benchmark::State& state) {
    const ImportFile file = readImportFile(listFile());
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        state.ResumeTiming();
        if (store->repo.importRows(file.check.good).result() != kRows) state.SkipWithError("not all imported");
        state.PauseTiming();
        // Closing and deleting the store is paused too, so only importRows is timed.
        store.reset();
        state.ResumeTiming();
    }
}

/// The same rows as importRows writes (category, item, price, opening stock and
/// activity rows), by plain SQL on cached statements in one transaction of the
/// same kind as importRows' (temporary storage in memory), with the store's
/// sync triggers on.
void BM_InsertRowsBySql(benchmark::State& state) {
    const ImportFile file = readImportFile(listFile());
    const QList<ImportRow> rows = file.check.good;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        state.ResumeTiming();
        // Everything goes in one bulk transaction, and its result is the count of rows handled.
        const int added =
            store->db
                ->bulkTransaction([&rows](Db& d) {
                    const QString device = QStringLiteral("bench"), user = QStringLiteral("u");
                    QHash<QString, QString> categories;
                    int n = 0;
                    for (const ImportRow& r : rows) {
                        // The rows written for one list row share one timestamp.
                        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
                        SqlValue category;
                        if (r.category) {
                            // Categories are keyed by their lowercase name, so names that differ
                            // only in case share one row. QHash's operator[] adds an empty id on
                            // first lookup, and that empty id is the sign that the category row
                            // still has to be inserted; with the list file's forty names, forty
                            // category rows go in.
                            QString& id = categories[r.category->toLower()];
                            if (id.isEmpty()) {
                                id = newId();
                                d.execute(
                                    QStringLiteral("INSERT INTO categories (id, created_at, updated_at, device_id, "
                                                   "user_id, name) VALUES (?, ?, ?, ?, ?, ?)"),
                                    {id, now, now, device, user, *r.category});
                            }
                            category = id;
                        }
                        const QString product = newId();
                        d.execute(
                            QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, "
                                           "name, category_id, measure_type, base_unit, barcode, cost_price_kobo, "
                                           "sell_price_kobo, low_stock_level) "
                                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                            {product, now, now, device, user, r.name, category,
                             r.unit == QLatin1String("piece") ? QStringLiteral("count") : QStringLiteral("measure"),
                             r.unit, r.barcode ? SqlValue(*r.barcode) : SqlValue(), r.costKobo, r.sellKobo,
                             r.lowStockMilli});
                        d.execute(QStringLiteral("INSERT INTO price_history (id, created_at, updated_at, device_id, "
                                                 "user_id, product_id, cost_price_kobo, sell_price_kobo) "
                                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                                  {newId(), now, now, device, user, product, r.costKobo, r.sellKobo});
                        // Rows whose quantity is zero get no opening movement.
                        if (r.qtyMilli != 0)
                            d.execute(
                                QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, "
                                               "user_id, product_id, location_id, type, qty_milli, cost_kobo) "
                                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                {newId(), now, now, device, user, product, QString(), QStringLiteral("opening"),
                                 r.qtyMilli, r.costKobo});
                        d.execute(QStringLiteral("INSERT INTO activity_log (id, created_at, updated_at, device_id, "
                                                 "user_id, action, entity, entity_id, detail) "
                                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                  {newId(), now, now, device, user, QStringLiteral("add_item"),
                                   QStringLiteral("product"), product, r.name});
                        ++n;
                    }
                    return n;
                })
                .result();
        // A count short of kRows marks the run as failed instead of reporting a time for partial
        // work.
        if (added != kRows) state.SkipWithError("not all inserted");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

/// Peak resident memory of this process so far, in bytes (VmHWM).
qint64 peakRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

/// Resets the peak to the current resident size (Linux: "5" to clear_refs).
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Writes the largest list once, then times a single read and measures how far memory peaks above
// the level before the read.
void BM_ReadLargestFile(benchmark::State& state) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("largest.csv"));
    // 32 MiB of item rows: 200,000 rows of about 168 bytes, the most the page takes.
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) std::abort();
        // The whole list is built in memory and written in one call.
        QByteArray all = "Name,Category,Barcode,Cost price,Selling price,Quantity,Unit,Low stock level\r\n";
        for (int i = 0; i < 200'000; ++i)
            all +=
                QStringLiteral(
                    "Golden Penny Spaghetti long pasta family pack number %1 of the Lagos main market wholesale list,"
                    "Provisions and groceries %2,%3,%4,%5,%6,carton,%7\r\n")
                    .arg(i, 6, 10, QLatin1Char('0'))
                    .arg(i % 40, 2, 10, QLatin1Char('0'))
                    .arg(6150000000000LL + i)
                    .arg(100000 + i % 900)
                    .arg(150000 + i % 900)
                    .arg(1000 + i % 60)
                    .arg(i % 10)
                    .toUtf8();
        // Cutting to the cap and then back to just after the last newline leaves a file of at most
        // kMaxImportFileBytes that ends on a whole row.
        all.truncate(kMaxImportFileBytes);
        all.truncate(all.lastIndexOf('\n') + 1);
        f.write(all);
    }
    // The size after cutting is the divisor for peak_x_file.
    const qint64 size = QFileInfo(path).size();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Resetting first makes the peak equal the current resident size, so the difference taken
        // after the read counts only the read's own growth.
        resetPeakRss();
        const qint64 before = peakRss();
        state.ResumeTiming();
        ImportFile file = readImportFile(path);
        // A file counts as refused when it carries an error key or yields no good rows.
        if (!file.errorKey.isEmpty() || file.check.good.isEmpty()) state.SkipWithError("the file was refused");
        const qint64 peak = peakRss();
        // The largest ratio over the iterations; with Iterations(1) it is that single read's.
        worst = std::max(worst, double(peak - before) / double(size));
        benchmark::DoNotOptimize(file);
    }
    state.counters["file_mib"] = double(size) / (1024 * 1024);
    state.counters["peak_x_file"] = worst;
}

/// Files up to the size cap in the shapes that cost the most per byte.
QByteArray worstShape(int shape, QString& name) {
    const qsizetype cap = kMaxImportFileBytes;
    QByteArray out;
    out.reserve(cap);
    // Appends whole lines only while they still fit, so the result never passes the cap and ends
    // on a newline; for "a\n" that is cap / 2 lines when the cap is even.
    const auto fill = [&](const QByteArray& line) {
        while (out.size() + line.size() <= cap) out += line;
    };
    switch (shape) {
    case 0:
        name = QStringLiteral("short lines (a LF), refused");
        fill("a\n");
        break;
    case 1:
        name = QStringLiteral("one line of commas, refused");
        // Exactly cap bytes with no newline at all.
        out = QByteArray(cap, ',');
        break;
    case 2:
        name = QStringLiteral("one cell of 32 MiB");
        // The five-byte header plus cap - 5 bytes makes exactly cap.
        out = "Name\n" + QByteArray(cap - 5, 'x');
        break;
    case 3:
        name = QStringLiteral("200 empty cells a row");
        // kMaxImportColumns - 1 commas give each row exactly kMaxImportColumns empty cells.
        fill(QByteArray(kMaxImportColumns - 1, ',') + '\n');
        break;
    case 4: {
        name = QStringLiteral("200 one-letter cells a row");
        QByteArray line = "a";
        // Like the case above, but each of the kMaxImportColumns cells holds one letter.
        for (int i = 1; i < kMaxImportColumns; ++i) line += ",a";
        fill(line + '\n');
        break;
    }
    case 5: {
        name = QStringLiteral("200,000 rows of long names");
        out = "Name,Price\n";
        // Stops at kMaxImportRows or when the next line would pass the cap, whichever comes first.
        for (int i = 0; i < kMaxImportRows; ++i) {
            const QByteArray line = QByteArray::number(i) + QByteArray(150, 'x') + ",1\n";
            if (out.size() + line.size() > cap) break;
            out += line;
        }
        break;
    }
    default: {
        name = QStringLiteral("200,000 rows of one-letter cells");
        out = "Name,Category,Barcode,Cost price,Selling price,Quantity,Unit,Low stock level\n";
        for (int i = 0; i < kMaxImportRows; ++i) out += QByteArray::number(i) + ",c,b,1,1,1,u,1\n";
        break;
    }
    }
    return out;
}

// DenseRange(0, 6) runs the seven shapes; 6 falls to the default case.
void BM_ReadWorstShape(benchmark::State& state) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shape.csv"));
    QString name;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) std::abort();
        f.write(worstShape(int(state.range(0)), name));
    }
    const qint64 size = QFileInfo(path).size();
    double peakMib = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakRss();
        const qint64 before = peakRss();
        state.ResumeTiming();
        ImportFile file = readImportFile(path);
        // Only the last iteration decides whether the file counts as refused.
        refused = !file.errorKey.isEmpty();
        peakMib = std::max(peakMib, double(peakRss() - before) / (1024 * 1024));
        benchmark::DoNotOptimize(file);
    }
    state.SetLabel(name.toStdString());
    state.counters["file_mib"] = double(size) / (1024 * 1024);
    state.counters["peak_mib"] = peakMib;
    // Turns the peak back into bytes and divides by the file's size.
    state.counters["peak_x_file"] = peakMib * 1024 * 1024 / double(size);
    state.counters["refused"] = refused;
}

// Times the read and the import together; making and closing the store stay untimed.
void BM_ReadThenImportRows(benchmark::State& state) {
    const QString path = listFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        state.ResumeTiming();
        const ImportFile file = readImportFile(path);
        if (store->repo.importRows(file.check.good).result() != kRows) state.SkipWithError("not all imported");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

// Drives the import page as a user would: pick, wait for the check, import, then wait for the done
// banner.
void BM_ImportThroughPage(benchmark::State& state) {
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    ChannelRegistry channels;
    const QString path = listFile();
    // The file-selector channel answers at once with the list's path, so the pick reaches the file
    // without a dialog.
    channels.setHandler(QStringLiteral("tavo/file_selector"),
                        [path](const MethodCall&, MethodReply reply) { reply.success(QStringList{path}); });
    const Tr tr = Tr::load(assets, QStringLiteral("en"));
    // The longest the page's thread went without handling a 5 ms timer while
    // the rows went in: what a cashier would feel as a stall.
    qint64 longestGap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        // A fresh container for each iteration, bound to that iteration's store.
        auto container = std::make_unique<ProviderContainer>(appOverrides(store->ctx, tr, &assets, &channels));
        User owner;
        owner.id = QStringLiteral("u");
        owner.name = QStringLiteral("Owner");
        owner.role = QStringLiteral("owner");
        // The session is signed in as an owner before the page is made.
        container->notifier(sessionProvider).login(owner);
        auto nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        nav->resize(1280, 720);
        nav->show();
        auto* page = new ImportScreen(*container);
        nav->push(page);
        // Lets the pushed page show before the clock resumes.
        QTest::qWait(1);
        state.ResumeTiming();

        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("pickFile")), Qt::LeftButton);
        auto* import = page->findChild<QPushButton*>(QStringLiteral("importRows"));
        (void)QTest::qWaitFor([&] { return import->isVisible() && import->isEnabled(); }, 60000);
        QElapsedTimer gap;
        QTimer beat;
        beat.setInterval(5);
        // Each 5 ms beat records the time since the previous beat. longestGap is never reset, so
        // it holds the longest gap across all iterations.
        QObject::connect(&beat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, gap.restart()); });
        // The gap clock starts just before the import click, so only the time while rows go in is
        // measured.
        gap.start();
        beat.start();
        QTest::mouseClick(import, Qt::LeftButton);
        auto* done = page->findChild<InfoBanner*>(QStringLiteral("importedBanner"));
        // Waits up to 120 s for the done banner.
        if (!QTest::qWaitFor([&] { return done->isVisible(); }, 120000)) state.SkipWithError("the import did not end");
        beat.stop();

        state.PauseTiming();
        // The navigator and its page go before the container the page was made with, and the store
        // goes last.
        nav.reset();
        container.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = static_cast<double>(longestGap);
}

// MinTime(2.0) repeats each benchmark for at least two seconds. Those with UseRealTime are timed
// by wall clock, which counts waiting on other threads and on the event loop.
BENCHMARK(BM_ReadAndCheckFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportRowsAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_InsertRowsBySql)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// A single iteration, since each one builds and reads the largest file the page takes.
BENCHMARK(BM_ReadLargestFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadWorstShape)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadThenImportRows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ImportThroughPage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
    // The offscreen platform lets the page's widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
