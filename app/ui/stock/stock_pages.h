// The stock pages as the destinations table makes them.
#pragma once

#include "ui/kit/destinations.h"
#include "ui/state/provider.h"

#include <QVariant>

#include <vector>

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

/// The stock rows of the destinations table.
std::vector<Destination> stockPages();

}  // namespace tavo
