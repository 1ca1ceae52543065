// The sell page's search on the shared large shop (bench_shop.h: 100k items).
// From the last key of a short query to the filtered list shown (the
// in-memory filter and the list view's layout and paint of the visible rows),
// next to the same search read from the store through
// ItemsRepo::items({.search = query}).
// After a sale is saved: the sold items' rows read again by id and updated in
// the list under the cashier's search, next to reloading the whole list.
#include "bench_shop.h"
#include "data/items_repo.h"
#include "ui/sell/sell_items_model.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace tavo {
namespace {

/// The shared large shop with the sell page's list over all its items.
struct Shop {
    bench_shop::Shop& store = bench_shop::shop();
    ItemsRepo* repo = store.repo.get();
    std::unique_ptr<SellItemsModel> model;
    std::unique_ptr<QListView> view;
};

Shop& shop() {
    static Shop* s = [] {
        auto* s = new Shop;
        QFuture<std::vector<ItemView>> all = s->repo->items({});
        all.waitForFinished();
        s->model = std::make_unique<SellItemsModel>();
        s->model->setItems(all.result());
        s->view = std::make_unique<QListView>();
        s->view->setModel(s->model.get());
        s->view->setItemDelegate(new SellItemDelegate(s->view.get()));
        s->view->setUniformItemSizes(true);
        s->view->resize(640, 600);
        s->view->show();
        QApplication::processEvents();
        return s;
    }();
    return *s;
}

const char* const kQueries[] = {"m", "ri", "pea"};

/// The last key of the query: the list goes from the query less its last
/// letter to the query, laid out and painted.
void BM_SellListLastKey(benchmark::State& state) {
    Shop& s = shop();
    const QString query = QString::fromLatin1(kQueries[state.range(0)]);
    const QString before = query.left(query.size() - 1);
    for (auto _ : state) {
        state.PauseTiming();
        s.model->setFilter(before);
        s.view->doItemsLayout();
        state.ResumeTiming();
        s.model->setFilter(query);
        s.view->doItemsLayout();
        s.view->viewport()->repaint();
        benchmark::DoNotOptimize(s.model->rowCount());
    }
    state.SetLabel(query.toStdString() + ": " + std::to_string(s.model->rowCount()) + " shown");
}
BENCHMARK(BM_SellListLastKey)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

/// The same search read from the store.
void BM_ItemsRepoSearch(benchmark::State& state) {
    Shop& s = shop();
    const QString query = QString::fromLatin1(kQueries[state.range(0)]);
    std::size_t rows = 0;
    for (auto _ : state) {
        QFuture<std::vector<ItemView>> f = s.repo->items({.search = query});
        f.waitForFinished();
        rows = f.result().size();
    }
    state.SetLabel(query.toStdString() + ": " + std::to_string(rows) + " rows");
}
BENCHMARK(BM_ItemsRepoSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A sale of three items is saved: from there to the list showing their new
/// stock (their rows read by id, changed in place, the visible rows painted),
/// under a search that shows them.
void BM_SellListAfterSale(benchmark::State& state) {
    Shop& s = shop();
    s.model->setFilter(QStringLiteral("pea"));
    s.view->doItemsLayout();
    QStringList sold;
    for (int row = 0; row < 3 && row < s.model->shownCount(); ++row) sold << s.model->shownItem(row).product.id;
    for (auto _ : state) {
        QFuture<std::vector<ItemView>> f = s.repo->itemsByIds(sold);
        f.waitForFinished();
        s.model->updateItems(sold, f.takeResult());
        s.view->viewport()->repaint();
    }
    state.SetLabel(std::to_string(sold.size()) + " sold of " + std::to_string(s.model->allItems().size()));
}
BENCHMARK(BM_SellListAfterSale)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The same moment when the whole list is read again and replaced.
void BM_SellListFullReload(benchmark::State& state) {
    Shop& s = shop();
    s.model->setFilter(QStringLiteral("pea"));
    for (auto _ : state) {
        QFuture<std::vector<ItemView>> f = s.repo->items({});
        f.waitForFinished();
        s.model->setItems(f.takeResult());
        s.view->doItemsLayout();
        s.view->viewport()->repaint();
    }
    state.SetLabel(std::to_string(s.model->allItems().size()) + " items");
}
BENCHMARK(BM_SellListFullReload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
