#include "ui/sell/pay_sheet.h"

#include <QPromise>

namespace tavo {

QFuture<std::optional<SavedSale>> openPaySheet(QWidget*, ProviderContainer&, const std::vector<CartLine>&,
                                               DiscountCheck) {
    QPromise<std::optional<SavedSale>> p;
    p.start();
    p.addResult(std::nullopt);
    p.finish();
    return p.future();
}

}  // namespace tavo
