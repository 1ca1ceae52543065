// The destinations table as the program has it: every area's pages, the home
// tiles and rows in the home screen's order, then the pages opened only from
// inside other pages.
#pragma once

namespace tavo {

/// Fills the kit's destinations table once (later calls keep it).
void installHomeDestinations();

}  // namespace tavo
