// The sell page's search on a large shop: 100k items. From the last key of a
// short query to the filtered list shown (the in-memory filter and the list
// view's layout and paint of the visible rows), next to the same search read
// from the store through ItemsRepo::items({.search = query}).
#include "data/items_repo.h"
#include "ui/sell/sell_items_model.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace tavo {
namespace {

constexpr int kItems = 100'000;
constexpr std::int64_t kStart = 1'700'000'000'000;

const char* const kWords[] = {"Golden", "Penny", "Peak",  "Milk",   "Rice",  "Beans",  "Indomie", "Chicken",
                              "Onion",  "Milo",  "Tin",   "Sugar",  "Salt",  "Garri",  "Palm",    "Oil",
                              "Soap",   "Omo",   "Tomato", "Paste", "Maggi", "Bread",  "Butter",  "Cement",
                              "Paint",  "Nails", "Phone", "Charger", "Cable", "Shirt", "Ankara",  "Lace"};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

struct Shop {
    QTemporaryDir dir;
    std::shared_ptr<TavoDb> db;
    std::unique_ptr<Ctx> ctx;
    std::unique_ptr<ItemsRepo> repo;
    std::unique_ptr<SellItemsModel> model;
    std::unique_ptr<QListView> view;
};

void fill(Db& d) {
    d.transaction([](Db& d) {
        std::uint32_t seed = 12345;
        const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int i = 0; i < kItems; ++i) {
            const QString name = QStringLiteral("%1 %2 %3 %4")
                                     .arg(kWords[(next() >> 8) % kWordCount], kWords[(next() >> 8) % kWordCount],
                                          kWords[(next() >> 8) % kWordCount])
                                     .arg(i % 997);
            const std::int64_t cost = 1000 + (next() >> 8) % 500000;
            const QString id = newId();
            d.execute("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type, "
                      "base_unit, barcode, cost_price_kobo, sell_price_kobo, low_stock_level) "
                      "VALUES (?, ?, ?, 'bench', 'u', ?, 'count', 'piece', ?, ?, ?, 0)",
                      {id, kStart, kStart, name, QStringLiteral("6%1").arg(1'000'000'000 + i), cost, cost + cost / 4});
            d.execute("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, "
                      "location_id, qty_milli, type, cost_kobo) VALUES (?, ?, ?, 'bench', 'u', ?, 'shop-A', ?, "
                      "'opening', ?)",
                      {newId(), kStart, kStart, id, std::int64_t((next() >> 8) % 100) * 1000, cost});
        }
    });
}

Shop& shop() {
    static Shop* s = [] {
        auto* s = new Shop;
        s->db = TavoDb::open(s->dir.filePath(QStringLiteral("tavo.sqlite")));
        s->ctx = std::make_unique<Ctx>(s->db, QStringLiteral("bench"), QStringLiteral("u"), QStringLiteral("shop-A"),
                                       [] { return kStart; });
        s->repo = std::make_unique<ItemsRepo>(*s->ctx);
        s->db->run([](Db& d) { fill(d); }).waitForFinished();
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
BENCHMARK(BM_ItemsRepoSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
