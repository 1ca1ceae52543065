// Makes a shop in the store of the current user's Documents folder through the
// real repositories, so that scripts (the screenshots) start the program on a
// shop with a month of trade behind it (ui/seed_shop.h says what it holds):
//   tavo_seed_shop
// The clock is fixed: the month ends on the day of seeding (or on the date
// TAVO_SEED_END, YYYY-MM-DD) and moves through it hour by hour. TAVO_SEED_LANGUAGE
// (a language code) sets the language the program starts in.
//   tavo_seed_shop --stock-for-scans   the same shop with barcodes on a few
//                             items and enough stock for a day of scanning.
#include "data/ctx.h"
#include "ui/seed_shop.h"

#include <QCoreApplication>
#include <QFuture>

#include <cstdio>
#include <exception>
#include <type_traits>

namespace {

template <class T>
T wait(QFuture<T> future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavo;
    QCoreApplication app(argc, argv);
    try {
        auto db = TavoDb::open();
        std::optional<QString> deviceId = wait(db->getSetting(QStringLiteral("device_id")));
        if (!deviceId) {
            deviceId = newId();
            wait(db->setSetting(QStringLiteral("device_id"), *deviceId));
        }
        // TAVO_SEED_LANGUAGE (en, ha, ig, pcm, yo): the language the program starts in.
        if (const QString language = qEnvironmentVariable("TAVO_SEED_LANGUAGE"); !language.isEmpty())
            wait(db->setSetting(QStringLiteral("language"), language));
        QDate end = QDate::fromString(qEnvironmentVariable("TAVO_SEED_END"), Qt::ISODate);
        if (!end.isValid()) end = QDate::currentDate();
        seed::seedShop(db, *deviceId, end, QCoreApplication::arguments().contains(QStringLiteral("--stock-for-scans")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo_seed_shop: %s\n", e.what());
        return 1;
    }
    return 0;
}
