// The payment sheet: what the customer pays for the cart (discounts, VAT, fee,
// trade-ins), split over cash, transfer, POS and credit, the change, and the
// confirmation that records the sale.
#pragma once

#include "data/sales_repo.h"
#include "ui/kit/page.h"

#include <QFuture>

#include <functional>
#include <optional>
#include <vector>

namespace tavo {

/// Whether the user may give a discount of the second amount on the first;
/// tells the user when not.
using DiscountCheck = std::function<bool(std::int64_t baseKobo, std::int64_t discountKobo)>;

/// Opens the payment sheet over `context`'s window for `cart` and gives the
/// recorded sale, or none when the sheet was dismissed.
QFuture<std::optional<SavedSale>> openPaySheet(QWidget* context, ProviderContainer& container,
                                               const std::vector<CartLine>& cart, DiscountCheck discountOk);

}  // namespace tavo
