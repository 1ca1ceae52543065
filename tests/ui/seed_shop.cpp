/*
 * Builds a whole test shop by calling the data repositories in order, on a clock the code moves
 * itself: the Ctx reads the local `now` through a lambda, and `now` is set before each batch of
 * writes so records carry planned times. Each repository call returns a QFuture, which `wait`
 * pumps the event loop for before the next call starts. Setup comes first, because the owner and
 * main shop it creates become `ctx.userId` and `ctx.locationId` for every later write. Then come
 * the items, thirty days of trade, returns, a transfer, a stock count, an open shift and, when
 * asked, a delivery for scanning.
 */
#include "ui/seed_shop.h"

#include "data/ctx.h"
#include "data/grow_repo.h"
#include "data/items_repo.h"
#include "data/report_repo.h"
#include "data/sales_repo.h"
#include "data/setup_repo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>

#include <stdexcept>

namespace tavo::seed {

namespace {

// Runs the event loop in 20 ms slices until the future finishes, so work whose completion arrives
// through queued events can still end. `waitForFinished` and `result` are the calls through which
// Qt rethrows an exception the future holds, so a failed write surfaces as a throw here.
template <class T>
T wait(QFuture<T> future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

/// `body` (14 digits) with its Luhn check digit: a well-formed IMEI.
QString imei(const QString& body) {
    // Luhn sum, walking the digits from the right; the rightmost body digit is doubled because the
    // check digit will sit to its right. Doubles above 9 lose 9 (7 becomes 14, then 5). Example:
    // body "12" gives 2·2=4, plus 1, so 5; the check digit is (10−5)%10 = 5, giving "125". The
    // outer %10 turns a sum that is already a multiple of 10 into check digit 0, not 10.
    int sum = 0;
    for (int i = 0; i < body.size(); ++i) {
        int d = body[body.size() - 1 - i].digitValue();
        if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return body + QString::number((10 - sum % 10) % 10);
}

/// The barcodes of the shop's coded items, by name.
const struct {
    // Names must match the item tables below exactly, or the item gets no barcode. The list
    // includes the variant item "T-Shirt" and one serial phone, which the scan delivery treats
    // differently.
    const char* name;
    const char* code;
} kCodes[] = {{"Peak Milk Tin", "6151000000012"},   {"Milo 400g", "6151000000029"},
              {"Indomie Chicken", "6151000000036"}, {"Bournvita 500g", "6151000000043"},
              {"Coca-Cola 50cl", "6151000000050"},  {"Dangote Sugar 500g", "6151000000067"},
              {"T-Shirt", "6151000000074"},         {"Tecno Spark 10 Pro 256GB Starry Black", "6151000000081"}};

// Linear search on the exact name; nullopt when the name is not listed.
std::optional<QString> codeOf(const QString& name) {
    for (const auto& c : kCodes)
        if (name == QString::fromUtf8(c.name)) return QString::fromLatin1(c.code);
    return std::nullopt;
}

// Prices arrive in whole naira and are stored in kobo (×100, so 450 becomes 45'000). Quantities
// are in thousandths of a unit: 200'000 is 200 units opening stock, and 10'000 is a low-stock
// level of 10. Callers overwrite the opening figure and measure type for non-counted items.
ItemInput countItem(const char* name, const char* category, std::int64_t cost, std::int64_t sell, bool coded) {
    ItemInput in;
    in.name = QString::fromUtf8(name);
    in.category = QString::fromUtf8(category);
    in.costPriceKobo = cost * 100;
    in.sellPriceKobo = sell * 100;
    in.openingMilli = 200'000;
    in.lowStockLevel = 10'000;
    if (coded) in.barcode = codeOf(in.name);
    return in;
}

}  // namespace

SeededShop seedShop(const std::shared_ptr<TavoDb>& db, const QString& deviceId, QDate end, bool forScans) {
    // 08:00 on the day 29 days before `end`, so the thirty trading days end on `end`. The lambda
    // captures `now` by reference, so every later assignment moves the clock the repositories see.
    std::int64_t now = QDateTime(end.addDays(-29), QTime(8, 0)).toMSecsSinceEpoch();
    Ctx ctx(db, deviceId, QString(), QString(), [&now] { return now; });
    SetupRepo setup(ctx);
    if (wait(setup.isSetUp())) throw std::runtime_error("the store already holds a shop");
    wait(setup.completeSetup({QStringLiteral("Mama Nkechi Stores"),
                              QStringLiteral("08031234567"),
                              QStringLiteral("Nkechi"),
                              QStringLiteral("1234"),
                              {BusinessType::provisions}}));
    const std::vector<User> owners = wait(setup.activeUsers());
    const std::vector<Location> locations = wait(setup.locations());
    // Only the first owner and first location are used from here on.
    if (owners.empty() || locations.empty()) throw std::runtime_error("setup made no owner or shop");
    ctx.userId = owners.front().id;
    ctx.locationId = locations.front().id;
    const QString managerId = wait(setup.addUser(QStringLiteral("Emeka"), QStringLiteral("2580"), Role::manager));
    const QString salesId = wait(setup.addUser(QStringLiteral("Tunde"), QStringLiteral("5678"), Role::sales));
    const QString annexId = wait(setup.addLocation(QStringLiteral("Annex"), QStringLiteral("branch")));

    // --- 60 items -----------------------------------------------------------
    ItemsRepo items(ctx);
    // Forty counted items. Drinks also sell by the crate of 12 (12'000 thousandths).
    const struct {
        const char* name;
        const char* category;
        int cost, sell;
    } counted[] = {
        {"Peak Milk Tin", "Provisions", 450, 550},
        {"Milo 400g", "Provisions", 2100, 2500},
        {"Indomie Chicken", "Provisions", 180, 230},
        {"Golden Penny Spaghetti", "Provisions", 900, 1100},
        {"Dangote Sugar 500g", "Provisions", 700, 850},
        {"Bournvita 500g", "Provisions", 2600, 3000},
        {"Titus Sardine", "Provisions", 600, 750},
        {"Gino Tomato Paste", "Provisions", 250, 320},
        {"Knorr Cubes (50)", "Provisions", 1200, 1450},
        {"Kings Oil 1L", "Provisions", 2300, 2700},
        {"Coca-Cola 50cl", "Drinks", 250, 350},
        {"Fanta 50cl", "Drinks", 250, 350},
        {"Eva Water 75cl", "Drinks", 150, 200},
        {"Malta Guinness", "Drinks", 400, 500},
        {"Chivita 1L", "Drinks", 1500, 1800},
        {"Hollandia Yoghurt", "Drinks", 1300, 1600},
        {"Lipton Tea (50)", "Drinks", 1100, 1350},
        {"Nescafe Classic", "Drinks", 1800, 2200},
        {"Dettol Soap", "Toiletries", 450, 600},
        {"Closeup Toothpaste", "Toiletries", 700, 900},
        {"Morning Fresh 400ml", "Toiletries", 800, 1000},
        {"Omo 900g", "Toiletries", 1900, 2300},
        {"Hypo Bleach", "Toiletries", 500, 650},
        {"Vaseline Jelly", "Toiletries", 900, 1150},
        {"Always Pads", "Toiletries", 850, 1050},
        {"Harpic 500ml", "Toiletries", 1300, 1600},
        {"Duracell AA (2)", "Household", 700, 900},
        {"Mosquito Coil", "Household", 300, 400},
        {"Candle (pack)", "Household", 600, 800},
        {"Matches (10)", "Household", 250, 350},
        {"Exercise Book", "Stationery", 200, 300},
        {"Bic Biro", "Stationery", 80, 120},
        {"Pencil HB", "Stationery", 50, 100},
        {"Ruler 30cm", "Stationery", 100, 150},
        {"Phone Charger", "Phones", 1500, 2500},
        {"USB Cable", "Phones", 800, 1500},
        {"Earpiece", "Phones", 600, 1200},
        {"Power Bank 10000", "Phones", 7000, 9500},
        {"Screen Guard", "Phones", 300, 800},
        {"Memory Card 32GB", "Phones", 2500, 3800},
    };
    for (const auto& row : counted) {
        ItemInput in = countItem(row.name, row.category, row.cost, row.sell, forScans);
        if (QString::fromUtf8(row.category) == QLatin1String("Drinks"))
            in.extraUnits = {UnitDef{QStringLiteral("crate"), 12'000, std::nullopt, std::nullopt}};
        wait(items.addItem(in));
    }
    const struct {
        const char* name;
        const char* unit;
        int cost, sell;
    } measured[] = {{"Rice (Mama Gold)", "kg", 1100, 1400},
                    {"Beans (Oloyin)", "kg", 1300, 1650},
                    {"Garri (Ijebu)", "kg", 700, 900},
                    {"Semovita", "kg", 1000, 1250},
                    {"Palm Oil", "litre", 1800, 2200},
                    {"Groundnut Oil", "litre", 2200, 2700},
                    {"Onions", "kg", 600, 900},
                    {"Yam Flour", "kg", 1500, 1900}};
    // Eight foodstuffs: 150 kg or litres opening, sold by the base unit, a bag of 50 or a half bag
    // of 25.
    for (const auto& row : measured) {
        ItemInput in = countItem(row.name, "Foodstuff", row.cost, row.sell, forScans);
        in.measureType = MeasureType::measure;
        in.baseUnit = QString::fromUtf8(row.unit);
        in.openingMilli = 150'000;
        in.extraUnits = {UnitDef{QStringLiteral("bag"), 50'000, std::nullopt, std::nullopt},
                         UnitDef{QStringLiteral("half bag"), 25'000, std::nullopt, std::nullopt}};
        wait(items.addItem(in));
    }
    const struct {
        const char* name;
        int cost, sell, perPack;
    } packed[] = {{"Eggs", 100, 130, 30},           {"Sachet Water", 20, 30, 20},  {"Biscuits (Cabin)", 90, 120, 24},
                  {"Noodles Carton", 170, 220, 40}, {"Toilet Roll", 250, 330, 12}, {"Sweets (Tom Tom)", 10, 20, 100}};
    // Opening stock is twenty packs in pieces: Eggs at 30 a pack start with 600 pieces (600'000).
    for (const auto& row : packed) {
        ItemInput in = countItem(row.name, "Provisions", row.cost, row.sell, forScans);
        in.measureType = MeasureType::pack;
        in.baseUnit = QStringLiteral("piece");
        in.openingMilli = std::int64_t(row.perPack) * 20'000;
        in.extraUnits = {UnitDef{QStringLiteral("pack"), std::int64_t(row.perPack) * 1000, std::nullopt, std::nullopt}};
        wait(items.addItem(in));
    }
    const struct {
        const char* name;
        int cost, sell;
    } varied[] = {{"Ankara Fabric", 3500, 5000}, {"Slippers", 1500, 2500}, {"T-Shirt", 2000, 3500}};
    // Three sizes times two colours give six variants per item, each opening with 8 units. The
    // item-level opening is zero.
    for (const auto& row : varied) {
        ItemInput in = countItem(row.name, "Fashion", row.cost, row.sell, forScans);
        in.measureType = MeasureType::variant;
        in.openingMilli = 0;
        for (const char* size : {"S", "M", "L"})
            for (const char* colour : {"Red", "Blue"})
                in.variants.push_back({QString::fromLatin1(size), QString::fromLatin1(colour), 8'000});
        wait(items.addItem(in));
    }
    const struct {
        const char* name;
        int cost, sell;
        const char* serialStem;
    } phones[] = {{"Tecno Spark 10 Pro 256GB Starry Black", 85000, 98000, "3569321000"},
                  {"Infinix Hot 30", 95000, 110000, "3587241000"},
                  {"Samsung A14", 120000, 139000, "3541191000"}};
    for (const auto& row : phones) {
        ItemInput in = countItem(row.name, "Phones", row.cost, row.sell, forScans);
        in.measureType = MeasureType::serial;
        in.openingMilli = 0;
        // A 10-digit stem plus 1000…1004 makes a 14-digit body; `imei` adds the fifteenth digit,
        // giving five serials per phone.
        for (int i = 0; i < 5; ++i) in.serials << imei(QString::fromLatin1(row.serialStem) + QString::number(1000 + i));
        wait(items.addItem(in));
    }
    const std::vector<ItemView> all = wait(items.items({}));
    // Only counted, measured and packed items are sold below, since sale lines set no variant or
    // serial.
    std::vector<ItemView> simple;  // sold by the month's sales
    for (const ItemView& item : all)
        if (item.type() == MeasureType::count || item.type() == MeasureType::measure ||
            item.type() == MeasureType::pack)
            simple.push_back(item);
    if (simple.empty()) throw std::runtime_error("no items");

    // --- a month of trade ----------------------------------------------------
    SalesRepo sales(ctx);
    DebtsRepo debts(ctx);
    const QString ada = wait(debts.addCustomer(QStringLiteral("Ada Okafor"), QStringLiteral("08051112222"), 0));
    const QString bayo =
        wait(debts.addCustomer(QStringLiteral("Bayo Stores"), QStringLiteral("08062223333"), 5'000'000));
    const QString supplier = wait(debts.addSupplier(QStringLiteral("Chika Wholesale"), QStringLiteral("08073334444")));
    const QString sellers[] = {owners.front().id, managerId, salesId};
    std::vector<QString> returnable;
    const std::int64_t dayStart = now;
    // Thirty days of six sales each, 180 sales in all. Sale n lands n·90 minutes after 08:00 plus
    // (day·7+n)%60 minutes: day 1, sale 2 gives 180+9 minutes, so 11:09.
    for (int day = 0; day < 30; ++day) {
        for (int n = 0; n < 6; ++n) {
            now = dayStart + day * 86'400'000LL + n * 5'400'000LL + (day * 7 + n) % 60 * 60'000LL;
            // The seller rotates through owner, manager and sales person.
            ctx.userId = sellers[(day + n) % 3];
            NewSale sale;
            std::int64_t total = 0;
            // One to three lines per sale, each for 1 to 3 base units. The index formula spreads
            // the lines across the simple items, wrapping with the modulo.
            for (int l = 0; l < 1 + (day + n) % 3; ++l) {
                const ItemView& item = simple[(day * 11 + n * 5 + l * 3) % simple.size()];
                CartLine line;
                line.productId = item.product.id;
                line.name = item.product.name;
                line.unit = item.baseUnit();
                line.qtyMilli = 1000 * (1 + (day + l) % 3);
                line.unitPriceKobo = item.product.sellPriceKobo;
                line.costKobo = item.product.costPriceKobo;
                total += line.totalKobo();
                sale.lines.push_back(line);
            }
            // About one sale in nine goes on credit, in full; for example day 4, sale 0 has
            // (4+0)%9 = 4 and goes to Bayo because the day is even. Otherwise sales 1 and 4 of the
            // day are paid by transfer and the rest in cash.
            if ((day + n) % 9 == 4) {
                sale.customerId = (day % 2) ? ada : bayo;
                sale.payments = {{PaymentMethod::credit, total}};
            } else {
                sale.payments = {{(n % 3 == 1) ? PaymentMethod::transfer : PaymentMethod::cash, total}};
            }
            const SavedSale saved = wait(sales.recordSale(sale));
            // The first line of roughly one sale in thirteen is kept for the returns after the
            // month.
            if ((day + n) % 13 == 0 && !saved.lines.empty()) returnable.push_back(saved.lines.front().id);
        }
        // The day's office work is booked as the owner at 10:00.
        now = dayStart + day * 86'400'000LL + 10 * 3'600'000LL;
        ctx.userId = owners.front().id;
        // An expense every third day: transport on multiples of 6, light otherwise, at 150'000 +
        // day·10'000 kobo (day 3 gives 180'000).
        if (day % 3 == 0)
            wait(sales.addExpense(day % 6 == 0 ? QStringLiteral("transport") : QStringLiteral("light"),
                                  150'000 + day * 10'000, QStringLiteral("Month's running costs"), std::nullopt));
        // Bayo pays 300'000 kobo on days 2, 9, 16 and 23.
        if (day % 7 == 2)
            wait(debts.recordPayment(QStringLiteral("customer"), bayo, 300'000, QStringLiteral("cash"), std::nullopt));
        if (day == 5) wait(debts.addDebt(QStringLiteral("customer"), ada, 1'250'000, QStringLiteral("Old balance")));
        if (day == 8)
            wait(debts.addDebt(QStringLiteral("supplier"), supplier, 8'500'000, QStringLiteral("Drinks delivery")));
        if (day == 12)  // a delivery of two lines from the supplier, on credit
            wait(items.receive(
                {ReceiveLine{simple[1].product.id, std::nullopt, simple[1].baseUnit(), 24'000, std::nullopt, {}},
                 ReceiveLine{simple[2].product.id, std::nullopt, simple[2].baseUnit(), 48'000, std::nullopt, {}}},
                supplier, true));
        if (day == 20)
            wait(debts.recordPayment(QStringLiteral("supplier"), supplier, 4'000'000, QStringLiteral("transfer"),
                                     std::nullopt));
    }
    // The clock moves one hour on from the last day's 10:00 mark. At most four of the kept lines
    // are returned, one unit each, refunded in cash.
    now += 3'600'000;
    for (std::size_t i = 0; i < returnable.size() && i < 4; ++i)
        wait(sales.returnLine(returnable[i], 1000, PaymentMethod::cash, QStringLiteral("Damaged")));
    TransferRepo transfers(ctx);
    // Sends 24 units of the first simple item and 12 of the eleventh to the annex.
    wait(transfers.send(annexId, {{simple[0].product.id, 24'000}, {simple[10].product.id, 12'000}}));
    now += 3'600'000;
    ReportRepo reports(ctx);
    QMap<QString, std::int64_t> counts;
    // Counts the first eight simple items. Items 0, 3 and 6 are recorded two units short of the
    // stock the store expects, clamped at zero, so the count shows shortfalls.
    for (std::size_t i = 0; i < 8 && i < simple.size(); ++i) {
        const std::int64_t expected = wait(items.stockOf(simple[i].product.id, ctx.locationId));
        counts.insert(simple[i].product.id, std::max<std::int64_t>(0, expected - (i % 3 == 0 ? 2000 : 0)));
    }
    wait(reports.saveCount(counts));
    // The owner's cash drawer is open with the morning's float.
    now += 3'600'000;
    ctx.userId = owners.front().id;
    StaffRepo staff(ctx);
    // The float is 2'000'000 kobo. The expense and the payment below pass the shift id, so they
    // fall in this drawer.
    const QString shift = wait(staff.startShift(2'000'000));
    wait(sales.addExpense(QStringLiteral("transport"), 80'000, QStringLiteral("Delivery bike"), shift));
    wait(debts.recordPayment(QStringLiteral("customer"), ada, 500'000, QStringLiteral("cash"), shift));
    if (forScans) {
        // A delivery for a day of scanning: the coded items, every T-shirt, phones.
        now += 3'600'000;
        std::vector<ReceiveLine> lines;
        int phones = 0;
        // Items are read back rather than reused from `all`, so the loop sees the barcodes and the
        // variant ids as stored.
        for (const ItemView& item : wait(items.items({}))) {
            if (!codeOf(item.product.name)) continue;
            ReceiveLine line{.productId = item.product.id, .unit = item.baseUnit()};
            // Each coded serial item gets 60 new IMEIs. `phones` counts across items, so no serial
            // would repeat if several serial items were coded.
            if (item.type() == MeasureType::serial) {
                for (int i = 0; i < 60; ++i)
                    line.serials << imei(QStringLiteral("35693290") + QString::number(100000 + phones++));
                line.qtyMilli = 60'000;
                lines.push_back(line);
            } else if (!item.variants.empty()) {
                for (const ProductVariant& v : item.variants) {
                    ReceiveLine each = line;
                    each.variantId = v.id;
                    each.qtyMilli = 30'000;
                    lines.push_back(each);
                }
            } else {
                // Fifty thousand units of each other coded item.
                line.qtyMilli = 50'000'000;
                lines.push_back(line);
            }
        }
        wait(items.receive(lines));
    }
    // `now` is the clock after the last write; callers can continue time from there.
    return {owners.front().id, locations.front().id, now};
}

}  // namespace tavo::seed
