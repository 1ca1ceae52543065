// Test entry of the page tests: one QApplication for the whole run, so that
// widget tests can make windows (offscreen).
#include <gtest/gtest.h>

#include <QApplication>

#ifdef TAVO_TEST_HOME_TABLE  // programs that link the shell: pages open each other by name
#include "ui/shell/home_table.h"
#endif

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                   : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
#ifdef TAVO_TEST_HOME_TABLE
  tavo::installHomeDestinations();
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
