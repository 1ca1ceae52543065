// The intake pages in the destinations table: the item-list import and the snap pages.
#pragma once

#include "ui/kit/destinations.h"

#include <vector>

namespace tavo {

std::vector<Destination> intakePages();

}  // namespace tavo
