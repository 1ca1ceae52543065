// Linked into the test programs that link the shell: the program fills the
// destinations table at start, and pages under test open each other by name.
#include "ui/shell/home_table.h"

namespace {

const bool installed = (tavo::installHomeDestinations(), true);

}  // namespace
