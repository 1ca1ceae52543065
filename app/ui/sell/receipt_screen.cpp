#include "ui/sell/receipt_screen.h"

namespace tavo {

void openReceipt(QWidget*, ProviderContainer&, const QString&, std::int64_t) {}

}  // namespace tavo
