// The counter's pages in the destinations table: the sell page, the calculator and the sales history.
#pragma once

#include "ui/kit/destinations.h"

#include <vector>

namespace tavo {

std::vector<Destination> sellPages();

}  // namespace tavo
