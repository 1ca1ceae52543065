// The window that hosts the engine: creates the engine's view when the window
// exists, registers the native plugins, embeds the view, shows the window at
// the engine's first frame and releases the engine when the window goes.
#pragma once

#include "engine/engine.h"
#include "runner/native_window.h"

#include <memory>

namespace tavo {

class HostWindow : public NativeWindow {
    Q_OBJECT
public:
    /// `baseDir` is where the project's relative paths start; the program's folder by default.
    explicit HostWindow(const EngineProject& project, QString baseDir = {});
    ~HostWindow() override;

    ViewController* viewController() const { return _viewController.get(); }

protected:
    bool onCreate() override;
    void onDestroyed() override;
    void changeEvent(QEvent* event) override;

private:
    EngineProject _project;
    QString _baseDir;
    std::unique_ptr<ViewController> _viewController;
};

/// Registers the plugins with the engine, in order: file selector, text to
/// speech, URL opener, share.
void registerNativePlugins(Engine& engine);

}  // namespace tavo
