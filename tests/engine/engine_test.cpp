/*
 * Tests for the engine. They start the fake application library and check both refusals: a missing
 * `app.so` and a library without the entry symbol. They check that the next-frame callback fires
 * once, after a root is drawn. They check that channel calls answer asynchronously with values,
 * errors or cancellation, and that a folder asset bundle lists sorted keys and refuses paths
 * outside it. Results reach the tests only through the Qt event loop, so each one waits with
 * `qWaitFor` instead of reading at once.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace tavo {
namespace {

// Pumps the event loop for up to 10 s so queued replies can finish. On a timeout it records a
// failure but still calls `result()`, which then blocks.
template <class T>
T waitResult(QFuture<T> future) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    return future.result();
}

TEST(EngineStart, LoadsTheApplicationAndCallsItsEntryWithTheArguments) {
    EngineProject project;
    // One argument has a space and one is non-ASCII UTF-8, so the label proves each argument
    // arrives whole and decoded, joined with '|'.
    project.setEntryArguments({"a", "b c", "\xC3\xBC"});
    Engine engine(project, QStringLiteral(TAVO_FAKE_APP_BASE));
    QString error;
    ASSERT_TRUE(engine.start(&error)) << error.toStdString();
    EXPECT_EQ(engine.view()->root(), nullptr);  // the entry runs on the next turn of the loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.view()->root() != nullptr; }, 10000));
    EXPECT_EQ(qobject_cast<QLabel*>(engine.view()->root())->text(), QStringLiteral("a|b c|ü"));
}

TEST(EngineStart, RefusesAMissingLibrary) {
    QTemporaryDir dir;
    // The empty temporary folder has no `data/app.so`, so `start` fails and the error names that
    // file.
    Engine engine(EngineProject(), dir.path());
    QString error;
    EXPECT_FALSE(engine.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("app.so")));

    // A `ViewController` over the same folder does not throw; it leaves both its engine and its
    // view null.
    ViewController controller(800, 600, EngineProject(), dir.path());
    EXPECT_EQ(controller.engine(), nullptr);
    EXPECT_EQ(controller.view(), nullptr);
}

TEST(EngineStart, RefusesALibraryWithoutTheEntry) {
    QTemporaryDir dir;
    // Creates `data` so the copy lands at `data/app.so`, the path the engine loads from.
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    // Any shared library without the entry will do: the engine library itself.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVO_ENGINE_LIB), dir.filePath("data/app.so")));
    Engine engine(EngineProject(), dir.path());
    QString error;
    EXPECT_FALSE(engine.start(&error));
    // This time the library loads, so the error must name the missing entry symbol instead of the
    // file.
    EXPECT_TRUE(error.contains(QLatin1String(kAppEntrySymbol))) << error.toStdString();
}

TEST(EngineFrames, NextFrameCallbackRunsOnceAfterTheRootIsDrawn) {
    QTemporaryDir dir;
    Engine engine(EngineProject(), dir.path());
    int frames = 0;
    engine.setNextFrameCallback([&] { ++frames; });
    // With no root set, a redraw draws nothing, so the callback must not fire.
    engine.forceRedraw();
    QTest::qWait(10);
    EXPECT_EQ(frames, 0);  // nothing to draw yet

    engine.runApp(new QLabel(QStringLiteral("root")));
    EXPECT_EQ(frames, 0);  // drawn on a later turn of the loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames == 1; }, 10000));
    // The callback is one-shot: after it fired once, a further redraw leaves the count at 1.
    engine.forceRedraw();
    QTest::qWait(10);
    EXPECT_EQ(frames, 1);
}

TEST(EngineChannels, RepliesAsynchronouslyWithValuesAndErrors) {
    ChannelRegistry channels;
    bool handled = false;
    channels.setHandler(QStringLiteral("calc"), [&](const MethodCall& call, MethodReply reply) {
        handled = true;
        if (call.method == QLatin1String("add")) {
            reply.success(call.args.value(QStringLiteral("a")).toInt() + call.args.value(QStringLiteral("b")).toInt());
        } else if (call.method == QLatin1String("fail")) {
            reply.error(QStringLiteral("bad"), QStringLiteral("went wrong"));
            reply.success(1);  // later answers are ignored
        } else if (call.method == QLatin1String("forget")) {
            // never answers
        } else {
            reply.notImplemented();
        }
    });

    auto sum = channels.invoke(QStringLiteral("calc"), QStringLiteral("add"), {{"a", 2}, {"b", 3}});
    // `invoke` never calls the handler synchronously; the handler runs on a later turn of the
    // loop.
    EXPECT_FALSE(handled);
    EXPECT_EQ(waitResult(sum).toInt(), 5);

    // `future.result()` rethrows the `ChannelError` stored by `reply.error`, so reaching
    // `ADD_FAILURE` means no error was set.
    auto expectError = [&](QFuture<QVariant> future, const QString& code) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        try {
            future.result();
            ADD_FAILURE() << "no error";
        } catch (const ChannelError& e) {
            EXPECT_EQ(e.code(), code);
        }
    };
    expectError(channels.invoke(QStringLiteral("calc"), QStringLiteral("fail")), QStringLiteral("bad"));
    expectError(channels.invoke(QStringLiteral("calc"), QStringLiteral("other")), QStringLiteral("not_implemented"));
    // A channel with no handler answers `not_implemented`, the same as an unknown method.
    expectError(channels.invoke(QStringLiteral("nobody"), QStringLiteral("x")), QStringLiteral("not_implemented"));

    auto forgotten = channels.invoke(QStringLiteral("calc"), QStringLiteral("forget"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return forgotten.isFinished(); }, 10000));
    // A handler that drops its reply without answering leaves the future finished and canceled,
    // not pending forever.
    EXPECT_TRUE(forgotten.isCanceled());
}

TEST(EngineAssets, ListsSortedKeysAndRefusesPathsOutsideTheBundle) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("bundle/assets/l10n"));
    auto write = [&](const QString& path, const QByteArray& bytes) {
        QFile f(dir.filePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("bundle/assets/l10n/yo.json"), "{}");
    write(QStringLiteral("bundle/assets/l10n/en.json"), "{\"a\":\"b\"}");
    // `secret.txt` lies outside the bundle folder, as the target of the escape attempts below.
    write(QStringLiteral("secret.txt"), "no");

    DirAssetBundle bundle(dir.filePath(QStringLiteral("bundle")));
    // Keys are relative to the bundle root and sorted, so `en` comes before `yo` though `yo` was
    // written first.
    EXPECT_EQ(bundle.list(), QStringList({"assets/l10n/en.json", "assets/l10n/yo.json"}));
    EXPECT_EQ(bundle.load(QStringLiteral("assets/l10n/en.json")), QByteArray("{\"a\":\"b\"}"));
    EXPECT_EQ(bundle.load(QStringLiteral("assets/l10n/fr.json")), std::nullopt);
    EXPECT_EQ(bundle.load(QStringLiteral("../secret.txt")), std::nullopt);
    // A `..` inside the path that climbs past the root is refused too, as is the absolute path
    // below.
    EXPECT_EQ(bundle.load(QStringLiteral("assets/../../secret.txt")), std::nullopt);
    EXPECT_EQ(bundle.load(dir.filePath(QStringLiteral("secret.txt"))), std::nullopt);
}

}  // namespace
}  // namespace tavo
