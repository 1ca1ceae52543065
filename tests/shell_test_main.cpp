// Test entry of the shell tests: one QApplication for the whole run, so that
// widget tests can make windows (offscreen).
#include <gtest/gtest.h>

#include "ui/shell/home_table.h"

#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                   : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  tavo::installHomeDestinations();  // pages open each other by name
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
