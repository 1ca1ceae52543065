// The account pages in the destinations table: backup and devices, and first-run restore and join.
#pragma once

#include "ui/kit/destinations.h"

#include <vector>

namespace tavo {

std::vector<Destination> accountPages();

}  // namespace tavo
