// The native program: prepares the process, opens the host window in which the
// engine runs the application, and runs the event loop until it closes.
#include "engine/engine_project.h"
#include "runner/host_window.h"
#include "runner/platform.h"

#include <QApplication>
#include <QIcon>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    tavo::platform::setUpConsole();
    tavo::platform::initCom();

    // The program's own copy of its arguments, taken before Qt removes the
    // options it knows from argv.
    const std::vector<std::string> arguments = tavo::platform::commandLineArgumentsUtf8(argc, argv);

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the host window ends the loop itself
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/runner/app_icon.ico")));

    tavo::EngineProject project(QStringLiteral("data"));
    project.setEntryArguments(arguments);

    tavo::HostWindow window(project);
    if (!window.openWindow(QStringLiteral("Tavo"), QPoint(10, 10), QSize(1280, 720))) return 1;
    window.setQuitOnClose(true);

    QApplication::exec();

    tavo::platform::uninitCom();
    return 0;
}
