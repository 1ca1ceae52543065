// The engine that hosts the application: it loads the compiled application
// library named by the engine project, calls its one exported entry with the
// entry arguments, shows the root widget that the application hands back in
// its view, tells the host when a frame has been drawn, and carries the asset
// bundle and the plugin channels.
#pragma once

#include "engine/asset_bundle.h"
#include "engine/channels.h"
#include "engine/engine_export.h"
#include "engine/engine_project.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavo {

class Engine;

extern "C" {
/// The application library's entry: called once on the UI thread, on the first
/// turn of the event loop after the engine started, with the entry arguments
/// (UTF-8). It hands its root widget to Engine::runApp when it is ready.
typedef void (*AppEntry)(tavo::Engine* engine, int argc, const char* const* argv);
}

/// Marks the application library's entry as exported.
#if defined(_WIN32)
#define TAVO_APP_EXPORT __declspec(dllexport)
#else
#define TAVO_APP_EXPORT __attribute__((visibility("default")))
#endif

/// The name under which the application library exports its entry.
inline constexpr const char kAppEntrySymbol[] = "tavo_app_main";

/// What a plugin gets at registration: its name, the channels and the view
/// (the parent of any window the plugin opens).
class TAVO_ENGINE_EXPORT PluginRegistrar {
public:
    PluginRegistrar(Engine& engine, QString pluginName) : _engine(engine), _pluginName(std::move(pluginName)) {}
    const QString& pluginName() const { return _pluginName; }
    ChannelRegistry& channels();
    QWidget* view();

private:
    Engine& _engine;
    QString _pluginName;
};

/// The engine's view: a plain widget that the application's root fills.
class TAVO_ENGINE_EXPORT EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);
    void setRoot(QWidget* root);
    QWidget* root() const { return _root; }

private:
    QPointer<QWidget> _root;
};

class TAVO_ENGINE_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    /// An engine for `project`, whose relative paths are resolved against `baseDir`
    /// (the program's folder). Nothing is loaded until start().
    Engine(const EngineProject& project, const QString& baseDir);
    ~Engine() override;

    /// Loads the application library and resolves its entry; on success the entry
    /// is called on the next turn of the event loop. False, with the reason in
    /// `error`, when the library cannot be loaded or exports no entry.
    bool start(QString* error = nullptr);

    EngineView* view() const { return _view; }
    AssetBundle& assets() { return *_assets; }
    ChannelRegistry& channels() { return _channels; }
    const std::vector<std::string>& entryArguments() const { return _project.entryArguments(); }

    /// The registrar of one plugin, made at the first request for that name.
    PluginRegistrar* registrarForPlugin(const QString& pluginName);

    /// Makes `root` the application's content; the view takes ownership.
    void runApp(QWidget* root);

    /// `callback` runs once, after the next frame has been drawn.
    void setNextFrameCallback(std::function<void()> callback);
    /// Makes a frame pending; it is drawn as soon as the application has a root.
    void forceRedraw();
    /// Picks up fonts installed or removed while running.
    void reloadSystemFonts();

signals:
    void frameDrawn();

private:
    void scheduleFrame();
    void drawFrame();

    EngineProject _project;
    QString _baseDir;
    std::unique_ptr<AssetBundle> _assets;
    ChannelRegistry _channels;
    QPointer<EngineView> _view;
    QLibrary _library;
    std::map<QString, std::unique_ptr<PluginRegistrar>> _registrars;
    std::function<void()> _nextFrame;
    bool _framePending = false;
    bool _frameScheduled = false;
};

/// Owns an engine and its view. When the engine cannot start, engine() and
/// view() are none.
class TAVO_ENGINE_EXPORT ViewController {
public:
    /// `baseDir` defaults to the program's folder.
    ViewController(int width, int height, const EngineProject& project, const QString& baseDir = {});
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const { return _engine.get(); }
    QWidget* view() const { return _engine ? _engine->view() : nullptr; }
    const QString& error() const { return _error; }

private:
    std::unique_ptr<Engine> _engine;
    QString _error;
};

}  // namespace tavo
