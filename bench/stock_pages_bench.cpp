// The stock pages on a large shop: the items benchmark's store (100k items,
// 1M stock movements over two locations). In one run: ItemsRepo::items alone,
// the items page from construction to its first page painted, and the count
// page from construction to its first rows painted. Each page should stay
// within twice its repository call.
#include "bench_shop.h"
#include "data/items_repo.h"
#include "engine/asset_bundle.h"
#include "engine/channels.h"
#include "ui/kit/navigator.h"
#include "ui/state/state.h"
#include "ui/stock/count_screen.h"
#include "ui/stock/items_model.h"
#include "ui/stock/items_screen.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tavo {
namespace {

using bench_shop::Shop;
using bench_shop::shop;

/// A state container on the shop, with the owner logged in, and a window.
struct Ui {
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    ChannelRegistry channels;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Navigator> nav;
    Ui() {
        Shop& s = shop();
        std::shared_ptr<Ctx> ctx(s.ctx.get(), [](Ctx*) {});
        container = std::make_unique<ProviderContainer>(
            appOverrides(ctx, Tr::load(assets, QStringLiteral("en")), &assets, &channels));
        User owner;
        owner.id = QStringLiteral("u");
        owner.name = QStringLiteral("Owner");
        owner.role = QStringLiteral("owner");
        container->notifier(sessionProvider).login(owner);
        nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        nav->resize(1280, 720);
        nav->show();
    }
};

void BM_ItemsRepoItems(benchmark::State& state) {
    Shop& s = shop();
    for (auto _ : state) {
        QFuture<std::vector<ItemView>> f = s.repo->items();
        f.waitForFinished();
        benchmark::DoNotOptimize(f.resultCount());
    }
}

void BM_ItemsScreenFirstPage(benchmark::State& state) {
    Ui ui;
    for (auto _ : state) {
        auto* screen = new ItemsScreen(*ui.container);
        ui.nav->push(screen);
        QTest::qWaitFor([&] { return screen->model()->rowCount() > 0; }, 60000);
        benchmark::DoNotOptimize(screen->grab());  // the first page painted
        state.PauseTiming();
        ui.nav->pop();
        QTest::qWait(1);
        state.ResumeTiming();
    }
}

void BM_CountScreenFirstRows(benchmark::State& state) {
    Ui ui;
    for (auto _ : state) {
        auto* screen = new CountScreen(*ui.container);
        ui.nav->push(screen);
        QTest::qWaitFor([&] { return screen->loaded(); }, 60000);
        benchmark::DoNotOptimize(screen->grab());
        state.PauseTiming();
        ui.nav->pop();
        QTest::qWait(1);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ItemsRepoItems)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ItemsScreenFirstPage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CountScreenFirstRows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
