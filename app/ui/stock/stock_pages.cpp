/*
 * Builds the stock area's pages and lists them as navigation destinations. Each make function
 * creates one screen from the provider container and ignores or reads the QVariant argument.
 * stockPages pairs each with a route name, a title key, an icon, the permission needed and where
 * it shows. Row entries appear in the area's own list; inner ones are opened from other pages.
 */
#include "ui/stock/stock_pages.h"

#include "l10n/tr.h"
#include "ui/kit/icons.h"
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
    // QVariant::toString gives an empty string when no argument was passed.
    return new ItemDetailScreen(c, arg.toString());
}
QWidget* makeItemFormScreen(ProviderContainer& c, const QVariant&) { return new ItemFormScreen(c); }
QWidget* makeReceiveScreen(ProviderContainer& c, const QVariant&) { return new ReceiveScreen(c); }
QWidget* makeCountScreen(ProviderContainer& c, const QVariant&) { return new CountScreen(c); }
QWidget* makeImeiSearchScreen(ProviderContainer& c, const QVariant& arg) {
    return new ImeiSearchScreen(c, nullptr, arg.toString());  // arg: a serial to show
}
QWidget* makeSerialCountScreen(ProviderContainer& c, const QVariant&) { return new SerialCountScreen(c); }
QWidget* makeTransfersScreen(ProviderContainer& c, const QVariant& arg) {
    return new TransfersScreen(c, nullptr, arg.toString());  // arg: a transfer to show
}
// The send screen starts with an empty braced second argument.
QWidget* makeSendScreen(ProviderContainer& c, const QVariant&) { return new SendScreen(c, {}); }

std::vector<Destination> stockPages() {
    using P = Permission;
    using Place = DestinationPlace;
    // Items and item_detail need no permission (std::nullopt); receive, item_form, imei_search and
    // phone_count need receiveStock.
    return {
        {"items", trKey("items"), icons::kInventory, std::nullopt, Place::row, makeItemsScreen},
        {"count", trKey("stock_count"), icons::kChecklist, P::countStock, Place::row, makeCountScreen},
        {"transfers", trKey("transfers"), icons::kLocalShipping, P::transferStock, Place::row,
         makeTransfersScreen},  // arg: transfer id
        // Pages that other areas open.
        {"item_form", trKey("add_item"), icons::kNewItem, P::receiveStock, Place::inner, makeItemFormScreen},
        {"receive", trKey("add_more_stock"), icons::kAddBox, P::receiveStock, Place::inner, makeReceiveScreen},
        {"item_detail", trKey("items"), icons::kInventory, std::nullopt, Place::inner,
         makeItemDetailScreen},  // arg: product id
        {"imei_search", trKey("imei_search"), icons::kQrCodeScanner, P::receiveStock, Place::inner,
         makeImeiSearchScreen},  // arg: serial
        {"phone_count", trKey("count_phones"), icons::kSmartphone, P::receiveStock, Place::inner,
         makeSerialCountScreen},
        {"send_transfer", trKey("send_stock"), icons::kLocalShipping, P::transferStock, Place::inner, makeSendScreen},
    };
}

}  // namespace tavo
