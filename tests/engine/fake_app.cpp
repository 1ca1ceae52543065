// A stand-in application library: shows its arguments in a label. Given the
// argument "close", it closes the window once its frame is shown.
#include "engine/engine.h"

#include <QLabel>
#include <QTimer>

#include <cstdio>

extern "C" TAVO_APP_EXPORT void tavo_app_main(tavo::Engine* engine, int argc, const char* const* argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromUtf8(argv[i]);
    std::printf("args:%s\n", args.join(QLatin1Char('|')).toUtf8().constData());
    std::fflush(stdout);
    auto* label = new QLabel(args.join(QLatin1Char('|')));
    label->setObjectName(QStringLiteral("fake_root"));
    engine->runApp(label);
    if (args.contains(QStringLiteral("close"))) {
        QObject::connect(engine, &tavo::Engine::frameDrawn, engine, [engine] {
            QTimer::singleShot(0, engine->view()->window(), [engine] { engine->view()->window()->close(); });
        });
    }
}
