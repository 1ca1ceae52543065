// The large shop the store and page benchmarks share: 100k items over 200
// categories (one in ten sold by the pack with a carton of 24, one in 25 in
// two variants, one in 100 with a price at shop-A) and 1M stock movements over
// two locations, seven in ten at shop-A. The context's location is shop-A.
//
// TAVO_ITEMS_BENCH_DB names a file to keep the generated shop in and to reuse
// on the next run.
#pragma once

#include "data/items_repo.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace tavo::bench_shop {

inline constexpr int kItems = 100'000;
inline constexpr int kMovements = 1'000'000;
inline constexpr std::int64_t kStart = 1'700'000'000'000;

inline const char* const kWords[] = {
    "Golden", "Penny",     "Peak",   "Milk",     "Rice",  "Beans",   "Indomie", "Chicken", "Onion",     "Milo",
    "Tin",    "Sugar",     "Salt",   "Semovita", "Garri", "Ijebu",   "Palm",    "Oil",     "Groundnut", "Soap",
    "Omo",    "Detergent", "Tomato", "Paste",    "Maggi", "Cube",    "Bread",   "Butter",  "Spaghetti", "Noodles",
    "Cement", "Dangote",   "Paint",  "Nails",    "Phone", "Charger", "Cable",   "Shirt",   "Ankara",    "Lace"};
inline constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

struct Shop {
    QTemporaryDir dir;
    std::shared_ptr<TavoDb> db;
    std::unique_ptr<Ctx> ctx;
    std::unique_ptr<ItemsRepo> repo;
};

inline void fill(Db& d) {
    d.transaction([](Db& d) {
        QStringList categories;
        for (int i = 0; i < 200; ++i) {
            categories << newId();
            d.execute(
                "INSERT INTO categories (id, created_at, updated_at, device_id, user_id, name) "
                "VALUES (?, ?, ?, 'bench', 'u', ?)",
                {categories.last(), kStart, kStart, QStringLiteral("Category %1").arg(i)});
        }
        std::uint32_t seed = 12345;
        const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int i = 0; i < kItems; ++i) {
            const QString id = newId();
            const QString name = QStringLiteral("%1 %2 %3 %4")
                                     .arg(kWords[(next() >> 8) % kWordCount], kWords[(next() >> 8) % kWordCount],
                                          kWords[(next() >> 8) % kWordCount])
                                     .arg(i % 997);
            const std::int64_t cost = 1000 + (next() >> 8) % 500000;
            d.execute(
                "INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, category_id, "
                "measure_type, base_unit, barcode, cost_price_kobo, sell_price_kobo, low_stock_level) "
                "VALUES (?, ?, ?, 'bench', 'u', ?, ?, ?, 'piece', ?, ?, ?, ?)",
                {id, kStart, kStart, name, categories[i % categories.size()],
                 QString(i % 25 == 0   ? "variant"
                         : i % 10 == 0 ? "pack"
                                       : "count"),
                 QStringLiteral("6%1").arg(1'000'000'000 + i), cost, cost + cost / 4, i % 3 ? 5000 : 0});
            if (i % 10 == 0)
                d.execute(
                    "INSERT INTO unit_conversions (id, created_at, updated_at, device_id, user_id, product_id, "
                    "unit_name, factor_milli, sell_price_kobo) VALUES (?, ?, ?, 'bench', 'u', ?, 'carton', "
                    "24000, ?)",
                    {newId(), kStart, kStart, id, cost * 30});
            if (i % 25 == 0)
                for (const char* size : {"M", "L"})
                    d.execute(
                        "INSERT INTO product_variants (id, created_at, updated_at, device_id, user_id, "
                        "product_id, size, colour) VALUES (?, ?, ?, 'bench', 'u', ?, ?, 'Red')",
                        {newId(), kStart, kStart, id, QString(size)});
            if (i % 100 == 0)
                d.execute(
                    "INSERT INTO location_prices (id, created_at, updated_at, device_id, user_id, product_id, "
                    "location_id, sell_price_kobo) VALUES (?, ?, ?, 'bench', 'u', ?, 'shop-A', ?)",
                    {newId(), kStart, kStart, id, cost * 2});
        }
        // Movements in time order over the products, seven in ten at shop-A.
        d.execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, "
                           "location_id, type, qty_milli, cost_kobo) "
                           "SELECT lower(hex(randomblob(16))), ?1 + i * 1000, ?1 + i * 1000, 'bench', 'u', "
                           "(SELECT id FROM products WHERE rowid = 1 + (i * 7919) % %2), "
                           "CASE WHEN i % 10 < 7 THEN 'shop-A' ELSE 'shop-B' END, "
                           "CASE i % 3 WHEN 0 THEN 'received' ELSE 'sold' END, "
                           "CASE i % 3 WHEN 0 THEN 24000 ELSE -1000 END, 500 FROM n")
                .arg(kMovements - 1)
                .arg(kItems),
            {kStart});
    });
}

/// The one large shop of the run, made (or reused) on first use.
inline Shop& shop() {
    static Shop* s = [] {
        auto* s = new Shop;
        // TAVO_ITEMS_BENCH_DB names a file to keep the generated shop in and
        // to reuse on the next run.
        QString path = qEnvironmentVariable("TAVO_ITEMS_BENCH_DB");
        const bool reuse = !path.isEmpty() && QFileInfo::exists(path);
        if (path.isEmpty()) path = s->dir.filePath(QStringLiteral("tavo.sqlite"));
        s->db = TavoDb::open(path);
        s->ctx = std::make_unique<Ctx>(s->db, QStringLiteral("bench"), QStringLiteral("u"), QStringLiteral("shop-A"),
                                       [] { return kStart; });
        s->repo = std::make_unique<ItemsRepo>(*s->ctx);
        if (!reuse) s->db->run([](Db& d) { fill(d); }).waitForFinished();
        // Start from a checkpointed file, as a shop's file is between sessions.
        s->db->run([](Db& d) { d.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); }).waitForFinished();
        return s;
    }();
    return *s;
}

}  // namespace tavo::bench_shop
