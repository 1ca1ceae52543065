/*
 * Builds the engine's view inside the host window once the native window exists, registers the
 * native plugins with that engine, and shows the window at the engine's first frame. onCreate runs
 * only after the base has set the window up, and a false from it makes openWindow fail.
 */
#include "runner/host_window.h"

#include "plugins/file_selector_plugin.h"
#include "plugins/share_plugin.h"
#include "plugins/text_to_speech_plugin.h"
#include "plugins/url_opener_plugin.h"

#include <QEvent>

#include <iostream>

namespace tavo {

HostWindow::HostWindow(const EngineProject& project, QString baseDir)
    : _project(project), _baseDir(std::move(baseDir)) {}

// The view controller, and with it the engine, is released in the body, before the NativeWindow
// base is destroyed.
HostWindow::~HostWindow() { _viewController.reset(); }

bool HostWindow::onCreate() {
    if (!NativeWindow::onCreate()) return false;
    const QRect frame = clientRect();
    _viewController = std::make_unique<ViewController>(frame.width(), frame.height(), _project, _baseDir);
    // A controller with no engine or no view makes onCreate return false, which openWindow passes
    // back to its caller.
    if (!_viewController->engine() || !_viewController->view()) {
        if (!_viewController->error().isEmpty()) std::cerr << _viewController->error().toStdString() << '\n';
        std::cerr << "Failed to create view controller." << std::endl;
        return false;
    }
    Engine& engine = *_viewController->engine();
    // Plugins are registered before the view is embedded and before any frame is asked for.
    registerNativePlugins(engine);
    embedChild(_viewController->view());
    // The window stays hidden until the engine draws; forceRedraw asks for that frame at once.
    engine.setNextFrameCallback([this] { showNormal(); });
    engine.forceRedraw();
    return true;
}

void HostWindow::onDestroyed() { _viewController.reset(); }

void HostWindow::changeEvent(QEvent* event) {
    // A font change can come before onCreate or after release, so the engine's presence is checked
    // first.
    if (event->type() == QEvent::FontChange && _viewController && _viewController->engine()) {
        _viewController->engine()->reloadSystemFonts();
    }
    NativeWindow::changeEvent(event);
}

void registerNativePlugins(Engine& engine) {
    fileSelectorPluginRegister(engine.registrarForPlugin(QStringLiteral("FileSelectorPlugin")));
    textToSpeechPluginRegister(engine.registrarForPlugin(QStringLiteral("TextToSpeechPlugin")));
    urlOpenerPluginRegister(engine.registrarForPlugin(QStringLiteral("UrlOpenerPlugin")));
    sharePluginRegister(engine.registrarForPlugin(QStringLiteral("SharePlugin")));
}

}  // namespace tavo
