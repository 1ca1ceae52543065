/*
 * Implements the engine's run cycle: start() loads the application library and queues one call to
 * its entry, which later hands a root widget to runApp(); the view holds that root, and a pending
 * frame is drawn on a later event-loop turn, emitting frameDrawn and then running the one-shot
 * next-frame callback. Two flags coalesce frames: _framePending means content needs a frame,
 * _frameScheduled means a drawFrame call is already queued. ViewController keeps its engine only
 * when start() succeeded.
 */
#include "engine/engine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLayout>
#include <QMetaObject>
#include <QVBoxLayout>

namespace tavo {

// Forwards to the engine that made the registrar, so every plugin of one engine shares one channel
// registry.
ChannelRegistry& PluginRegistrar::channels() { return _engine.channels(); }

QWidget* PluginRegistrar::view() { return _engine.view(); }

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
}

void EngineView::setRoot(QWidget* root) {
    // Setting the current root again does nothing, so it is not scheduled for deletion while still
    // shown.
    if (_root == root) return;
    if (_root) {
        layout()->removeWidget(_root);
        // Deleted on a later event-loop turn rather than at once, so code still running inside the
        // old root can return first.
        _root->deleteLater();
    }
    _root = root;
    if (root) {
        layout()->addWidget(root);
        // Focus given to the view is passed on to the root.
        setFocusProxy(root);
        // The field the root asked for while it was being built gets the keyboard.
        if (QWidget* wanted = root->focusWidget()) wanted->setFocus();
    }
}

Engine::Engine(const EngineProject& project, const QString& baseDir)
    : _project(project),
      _baseDir(baseDir),
      _assets(std::make_unique<DirAssetBundle>(EngineProject::resolve(baseDir, project.assetsPath()))),
      _view(new EngineView) {}

Engine::~Engine() {
    // _view is a QPointer: if the host already deleted the view it reads null, and deleting null
    // does nothing.
    delete _view.data();  // the view may have been re-parented into the host window
}

bool Engine::start(QString* error) {
    const QString path = EngineProject::resolve(_baseDir, _project.appLibraryPath());
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Checked before loading so the error names the missing path rather than the loader's message.
    if (!QFileInfo::exists(path)) return fail(QStringLiteral("no application library at %1").arg(path));
    _library.setFileName(path);
    if (!_library.load()) return fail(_library.errorString());
    auto entry = reinterpret_cast<AppEntry>(_library.resolve(kAppEntrySymbol));
    if (!entry) return fail(QStringLiteral("%1 exports no %2").arg(path, QLatin1String(kAppEntrySymbol)));
    // Queued so the entry runs after start() returns and the caller has finished setting up, e.g.
    // ViewController resizing the view.
    QMetaObject::invokeMethod(
        this,
        [this, entry] {
            std::vector<const char*> argv;
            for (const std::string& arg : _project.entryArguments()) argv.push_back(arg.c_str());
            // argv ends with a null like C's main, and argc leaves it out: two arguments give
            // three slots and argc 2. The strings point into _project's vector, which lives as
            // long as the engine.
            argv.push_back(nullptr);
            entry(this, static_cast<int>(argv.size() - 1), argv.data());
        },
        Qt::QueuedConnection);
    return true;
}

PluginRegistrar* Engine::registrarForPlugin(const QString& pluginName) {
    // operator[] inserts an empty slot for a new name; later requests for the same name get the
    // same registrar.
    auto& slot = _registrars[pluginName];
    if (!slot) slot = std::make_unique<PluginRegistrar>(*this, pluginName);
    return slot.get();
}

void Engine::runApp(QWidget* root) {
    _view->setRoot(root);
    // Marked pending here so the first frame is drawn without a separate forceRedraw.
    _framePending = true;
    scheduleFrame();
}

// Replaces any earlier callback that has not run yet.
void Engine::setNextFrameCallback(std::function<void()> callback) { _nextFrame = std::move(callback); }

void Engine::forceRedraw() {
    _framePending = true;
    // Without a root the frame stays pending; runApp later schedules it.
    if (_view->root()) {
        _view->root()->update();
        scheduleFrame();
    }
}

void Engine::reloadSystemFonts() {
    // Asks the layouts to recompute size hints, so text is measured with the current fonts.
    if (_view->root()) _view->root()->updateGeometry();
}

void Engine::scheduleFrame() {
    // At most one drawFrame is queued at a time: several forceRedraw calls before it runs give one
    // frame.
    if (_frameScheduled || !_framePending || !_view->root()) return;
    _frameScheduled = true;
    QMetaObject::invokeMethod(this, &Engine::drawFrame, Qt::QueuedConnection);
}

void Engine::drawFrame() {
    // Cleared first so a redraw requested from a frameDrawn handler or the callback can queue the
    // next frame.
    _frameScheduled = false;
    // The root may have been deleted since scheduling; the QPointer then reads null.
    if (!_framePending || !_view->root()) return;
    _framePending = false;
    // Lay the content out at the view's size: the frame is ready to be shown.
    _view->ensurePolished();
    if (_view->layout()) _view->layout()->activate();
    emit frameDrawn();
    // std::exchange empties _nextFrame before the call, so the callback runs once and may set a
    // new one for the following frame.
    if (auto callback = std::exchange(_nextFrame, nullptr)) callback();
}

ViewController::ViewController(int width, int height, const EngineProject& project, const QString& baseDir) {
    // An empty baseDir falls back to the executable's folder.
    auto engine =
        std::make_unique<Engine>(project, baseDir.isEmpty() ? QCoreApplication::applicationDirPath() : baseDir);
    // On failure _engine stays null, the local engine is destroyed and error() holds the reason.
    if (!engine->start(&_error)) return;
    engine->view()->resize(width, height);
    // Moved in only after a successful start, which is what engine() and view() report.
    _engine = std::move(engine);
}

ViewController::~ViewController() = default;

}  // namespace tavo
