// Importing a 10,000-row item list: the file read and checked, importRows
// alone on rows already checked, the file read then imported without a page,
// and the whole path through the import page (pick, check, import, done).
// The page should stay within 1.2x of reading plus importRows, and keep
// handling its events while the rows go in (longest_gap_ms).
#include "data/items_repo.h"
#include "engine/asset_bundle.h"
#include "engine/channels.h"
#include "ui/intake/import_screen.h"
#include "ui/kit/navigator.h"
#include "ui/kit/widgets.h"
#include "ui/state/state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace tavo {
namespace {

constexpr int kRows = 10'000;

/// The list file, made once: name, category, barcode, prices, quantity, unit, low level.
const QString& listFile() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString p = dir.filePath(QStringLiteral("items.csv"));
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write("Name,Category,Barcode,Cost price,Selling price,Quantity,Unit,Low stock level\r\n");
    const char* units[] = {"piece", "bag", "carton", "kg"};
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
  QTemporaryDir dir;
  std::shared_ptr<TavoDb> db = TavoDb::open(dir.filePath(QStringLiteral("tavo.sqlite")));
  std::shared_ptr<Ctx> ctx = std::make_shared<Ctx>(db, QStringLiteral("bench"), QStringLiteral("u"), QString());
  ItemsRepo repo{*ctx};
  Store() { db->getSetting(QStringLiteral("x")).waitForFinished(); }  // opened and migrated
};

void BM_ReadAndCheckFile(benchmark::State& state) {
  const QString path = listFile();
  for (auto _ : state) {
    ImportFile file = readImportFile(path);
    if (file.check.good.size() != kRows) state.SkipWithError("rows refused");
    benchmark::DoNotOptimize(file);
  }
}

void BM_ImportRowsAlone(benchmark::State& state) {
  const ImportFile file = readImportFile(listFile());
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    state.ResumeTiming();
    if (store->repo.importRows(file.check.good).result() != kRows) state.SkipWithError("not all imported");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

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

void BM_ImportThroughPage(benchmark::State& state) {
  DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
  ChannelRegistry channels;
  const QString path = listFile();
  channels.setHandler(QStringLiteral("tavo/file_selector"),
                      [path](const MethodCall&, MethodReply reply) { reply.success(QStringList{path}); });
  const Tr tr = Tr::load(assets, QStringLiteral("en"));
  // The longest the page's thread went without handling a 5 ms timer while
  // the rows went in: what a cashier would feel as a stall.
  qint64 longestGap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    auto container = std::make_unique<ProviderContainer>(appOverrides(store->ctx, tr, &assets, &channels));
    User owner;
    owner.id = QStringLiteral("u");
    owner.name = QStringLiteral("Owner");
    owner.role = QStringLiteral("owner");
    container->notifier(sessionProvider).login(owner);
    auto nav = std::make_unique<Navigator>();
    nav->setRoot(new QWidget);
    nav->resize(1280, 720);
    nav->show();
    auto* page = new ImportScreen(*container);
    nav->push(page);
    QTest::qWait(1);
    state.ResumeTiming();

    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("pickFile")), Qt::LeftButton);
    auto* import = page->findChild<QPushButton*>(QStringLiteral("importRows"));
    (void)QTest::qWaitFor([&] { return import->isVisible() && import->isEnabled(); }, 60000);
    QElapsedTimer gap;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, gap.restart()); });
    gap.start();
    beat.start();
    QTest::mouseClick(import, Qt::LeftButton);
    auto* done = page->findChild<InfoBanner*>(QStringLiteral("importedBanner"));
    if (!QTest::qWaitFor([&] { return done->isVisible(); }, 120000)) state.SkipWithError("the import did not end");
    beat.stop();

    state.PauseTiming();
    nav.reset();
    container.reset();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["longest_gap_ms"] = static_cast<double>(longestGap);
}

BENCHMARK(BM_ReadAndCheckFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportRowsAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadThenImportRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportThroughPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
