// The report page in the destinations table, as today's gain tile and as the report row.
#pragma once

#include "ui/kit/destinations.h"

#include <vector>

namespace tavo {

std::vector<Destination> reportsPages();

}  // namespace tavo
