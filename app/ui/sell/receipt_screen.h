// The receipt of one recorded sale: the text on a white box, with the change
// to give after a sale, and the ways to send it (WhatsApp, picture, text).
#pragma once

#include "ui/kit/page.h"

#include <cstdint>

namespace tavo {

/// Pushes the receipt of `saleId` over `from`'s page; `changeKobo` above 0 shows the change banner.
void openReceipt(QWidget* from, ProviderContainer& container, const QString& saleId, std::int64_t changeKobo);

}  // namespace tavo
