#include "ui/stock/stock_pages.h"

#include "ui/stock/count_screen.h"
#include "ui/stock/imei_screen.h"
#include "ui/stock/item_detail_screen.h"
#include "ui/stock/item_form_screen.h"
#include "ui/stock/items_screen.h"
#include "ui/stock/receive_screen.h"
#include "ui/stock/transfers_screen.h"

namespace tavo {

QWidget* makeItemsScreen(ProviderContainer& c, const QVariant&) { return new ItemsScreen(c); }
QWidget* makeItemDetailScreen(ProviderContainer& c, const QVariant& arg) {
  return new ItemDetailScreen(c, arg.toString());
}
QWidget* makeItemFormScreen(ProviderContainer& c, const QVariant&) { return new ItemFormScreen(c); }
QWidget* makeReceiveScreen(ProviderContainer& c, const QVariant&) { return new ReceiveScreen(c); }
QWidget* makeCountScreen(ProviderContainer& c, const QVariant&) { return new CountScreen(c); }
QWidget* makeImeiSearchScreen(ProviderContainer& c, const QVariant&) { return new ImeiSearchScreen(c); }
QWidget* makeSerialCountScreen(ProviderContainer& c, const QVariant&) { return new SerialCountScreen(c); }
QWidget* makeTransfersScreen(ProviderContainer& c, const QVariant&) { return new TransfersScreen(c); }
QWidget* makeSendScreen(ProviderContainer& c, const QVariant&) { return new SendScreen(c, {}); }

}  // namespace tavo
