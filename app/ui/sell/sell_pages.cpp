#include "ui/sell/sell_pages.h"

#include "l10n/tr.h"
#include "ui/kit/icons.h"
#include "ui/sell/calculator_screen.h"
#include "ui/sell/sales_history_screen.h"
#include "ui/sell/sell_screen.h"

namespace tavo {

std::vector<Destination> sellPages() {
  using Place = DestinationPlace;
  return {
      {"sell", trKey("sell_items"), icons::kPointOfSale, std::nullopt, Place::tile, makeSellScreen},
      {"calculator", trKey("calculator"), icons::kCalculate, std::nullopt, Place::row, makeCalculatorScreen, {}, false},
      {"sales_history", trKey("sales_and_returns"), icons::kReceipt, std::nullopt, Place::row, makeSalesHistoryScreen},
  };
}

}  // namespace tavo
