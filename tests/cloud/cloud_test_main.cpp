// Test entry of the cloud client tests: one QCoreApplication, whose event loop
// runs the network replies while a test waits for a task.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
