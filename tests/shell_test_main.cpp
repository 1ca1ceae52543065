// Test entry of the shell tests: one QApplication for the whole run, so that
// widget tests can make windows (offscreen).
#include "ui/kit/watch_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    // Test programs run side by side: each keeps the files it shares or saves
    // in a temporary folder of its own, so that a file another program writes
    // under the same name is never read as this one's.
    QTemporaryDir temp;
    if (temp.isValid()) qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tavo::watchKeys(app);  // as the application does, from its start
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
