// Test entry of the shop tests: one QCoreApplication for the whole run, so
// that work handed back to the application's thread (the context's update
// after first-run setup) can run while a test waits.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
