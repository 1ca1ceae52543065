// The money and people pages in the destinations table: expenses, debts, the shift, staff and their activity.
#pragma once

#include "ui/kit/destinations.h"

#include <vector>

namespace tavo {

std::vector<Destination> moneyPages();

}  // namespace tavo
