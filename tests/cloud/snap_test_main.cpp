// Test entry of the snap tests. They read pages in this process, so they read
// them as tavo-cloud's readers do: with one OpenMP thread. The reader's threads
// spin at their barriers; on a machine busy with other work, a page that reads
// in a second alone took over ten minutes with a thread a core.
#include "cloud/snap_reader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#define TAVO_TEST_WITHOUT_PAGES  // no page here: no key stream
#define main uiTestMain
#include "ui/ui_test_main.cpp"  // NOLINT(bugprone-suspicious-include): the one QApplication entry, shared
#undef main

int main(int argc, char** argv) {
    tavo::cloud::restartWithOneReaderThread(argv);  // returns once OMP_THREAD_LIMIT is set
    return uiTestMain(argc, argv);
}
