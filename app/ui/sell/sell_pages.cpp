/*
 * Gives the counter's entries for the destinations table. The sell page is a tile, and the
 * calculator and the sales history are rows. A sale's detail page is placed inner and opened with
 * a sale id. Each entry pairs a key, a title key, an icon and a placement with the function that
 * builds its page.
 */
#include "ui/sell/sell_pages.h"

#include "l10n/tr.h"
#include "ui/kit/icons.h"
#include "ui/sell/calculator_screen.h"
#include "ui/sell/sale_detail_screen.h"
#include "ui/sell/sales_history_screen.h"
#include "ui/sell/sell_screen.h"

namespace tavo {

namespace {

/// A sale's page, by its id (a figure that needs a fix leads there).
QWidget* makeSaleDetail(ProviderContainer& container, const QVariant& arg) {
    // The navigation argument carries the sale id, as the sale_detail entry below notes.
    return new SaleDetailScreen(container, arg.toString());
}

}  // namespace

std::vector<Destination> sellPages() {
    using Place = DestinationPlace;
    return {
        {"sell", trKey("sell_items"), icons::kPointOfSale, std::nullopt, Place::tile, makeSellScreen},
        {"calculator",
         trKey("calculator"),
         icons::kCalculate,
         std::nullopt,
         Place::row,
         makeCalculatorScreen,
         {},
         false},
        {"sales_history", trKey("sales_and_returns"), icons::kReceipt, std::nullopt, Place::row,
         makeSalesHistoryScreen},
        {"sale_detail", trKey("sales_and_returns"), icons::kReceipt, std::nullopt, Place::inner,
         makeSaleDetail},  // arg: sale id
    };
}

}  // namespace tavo
