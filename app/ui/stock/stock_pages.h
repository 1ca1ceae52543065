// The stock pages as the home destinations table makes them.
#pragma once

#include "ui/state/provider.h"

#include <QVariant>

class QWidget;

namespace tavo {

QWidget* makeItemsScreen(ProviderContainer& container, const QVariant& arg);
/// arg: the product id.
QWidget* makeItemDetailScreen(ProviderContainer& container, const QVariant& arg);
QWidget* makeItemFormScreen(ProviderContainer& container, const QVariant& arg);
QWidget* makeReceiveScreen(ProviderContainer& container, const QVariant& arg);
QWidget* makeCountScreen(ProviderContainer& container, const QVariant& arg);
QWidget* makeImeiSearchScreen(ProviderContainer& container, const QVariant& arg);
QWidget* makeSerialCountScreen(ProviderContainer& container, const QVariant& arg);
QWidget* makeTransfersScreen(ProviderContainer& container, const QVariant& arg);
/// Loads the locations itself.
QWidget* makeSendScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo
