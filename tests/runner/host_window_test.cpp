/*
 * Tests the native window and the host window that runs an engine project against the fake
 * application library under TAVO_FAKE_APP_BASE. The checks cover showing on the first frame,
 * fitting to the screen's available area, closing and a missing library. The Program tests copy
 * the real executable into a temporary folder. They run it with the offscreen platform and check
 * its exit code and output.
 */
#include "runner/host_window.h"

#include "plugins/file_selector_plugin.h"
#include "plugins/share_plugin.h"
#include "plugins/text_to_speech_plugin.h"
#include "plugins/url_opener_plugin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace tavo {
namespace {

class ShowCounter : public QObject {
public:
    int shows = 0;
    // Counts each Show event the window receives. Returning false lets every event go on to the
    // window as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

EngineProject projectWithArgs(std::vector<std::string> args) {
    EngineProject project;
    project.setEntryArguments(std::move(args));
    return project;
}

TEST(RunnerHostWindow, StaysHiddenUntilTheFirstFrameThenShowsOnce) {
    HostWindow window(projectWithArgs({"a", "b c"}), QStringLiteral(TAVO_FAKE_APP_BASE));
    ShowCounter counter;
    window.installEventFilter(&counter);
    // openWindow succeeds but does not show the window. It becomes visible only once the engine
    // draws its first frame.
    ASSERT_TRUE(window.openWindow(QStringLiteral("Tavo"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavo"));
    // Opening the window registers a handler on each of the four plugin channels.
    for (const char* channel : {kFileSelectorChannel, kTextToSpeechChannel, kUrlOpenerChannel, kShareChannel}) {
        EXPECT_TRUE(window.viewController()->engine()->channels().hasHandler(QString::fromLatin1(channel))) << channel;
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 10000));
    // 1280 x 720, or as much of it as the screen's available area holds with the frame.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QMargins frame = window.windowHandle()->frameMargins();
    EXPECT_EQ(window.geometry().size(), QSize(std::min(1280, available.width() - frame.left() - frame.right()),
                                              std::min(720, available.height() - frame.top() - frame.bottom())));
    // The fake application's root label joins its entry arguments with "|", so "b c" arrives as
    // one argument.
    auto* root = window.findChild<QLabel*>(QStringLiteral("fake_root"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(), QStringLiteral("a|b c"));

    // A further redraw after the window is showing must not trigger a second Show event.
    window.viewController()->engine()->forceRedraw();
    QTest::qWait(20);
    EXPECT_EQ(counter.shows, 1);
}

TEST(RunnerNativeWindow, TheWholeFrameIsPlacedOnTheScreenAndAFittingOriginIsKept) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(available.width() / 2, available.height() / 2);
    const QPoint fits = available.topLeft() + QPoint(10, 10);
    // This origin puts the window's bottom-right quarter past the available area's corner, so the
    // frame must be moved back inside.
    const QPoint pastTheCorner = available.bottomRight() - QPoint(size.width() / 2, size.height() / 2);
    // This origin starts the frame above and to the left of the available area.
    const QPoint beforeTheCorner = available.topLeft() - QPoint(40, 30);
    for (const QPoint origin : {fits, pastTheCorner, beforeTheCorner}) {
        NativeWindow window;
        ASSERT_TRUE(window.openWindow(QStringLiteral("Tavo"), origin, size));
        const QRect asked = window.frameGeometry();
        // The frame is already placed inside the available area before the window is shown.
        EXPECT_TRUE(available.contains(asked)) << origin.x() << "," << origin.y();
        // Only an origin that already fits is kept exactly. The other two are moved.
        if (origin == fits) EXPECT_EQ(asked.topLeft(), fits);
        window.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return available.contains(window.frameGeometry()); }, 10000))
            << origin.x() << "," << origin.y();
        // Moving the window does not change the client size that was asked for.
        EXPECT_EQ(window.size(), size);
    }
}

TEST(RunnerNativeWindow, AWindowLargerThanTheScreenIsFittedToItsAvailableArea) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    NativeWindow window;
    ASSERT_TRUE(window.openWindow(QStringLiteral("Tavo"), available.topLeft() + QPoint(10, 10),
                                  available.size() + QSize(480, 120)));
    EXPECT_TRUE(available.contains(window.frameGeometry()));
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return available.contains(window.frameGeometry()); }, 10000));
    // The client takes the whole area, less the frame.
    EXPECT_EQ(window.frameGeometry().size(), available.size());
}

TEST(RunnerHostWindow, ClosingEndsTheEventLoopAndReleasesTheEngine) {
    HostWindow window(projectWithArgs({}), QStringLiteral(TAVO_FAKE_APP_BASE));
    ASSERT_TRUE(window.openWindow(QStringLiteral("Tavo"), QPoint(10, 10), QSize(1280, 720)));
    // With quit-on-close set, closing the window ends QApplication::exec.
    window.setQuitOnClose(true);
    // A zero-delay timer only fires once exec is running, so the close happens inside the event
    // loop.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    // After closing, the window no longer holds a view controller.
    EXPECT_EQ(window.viewController(), nullptr);
    EXPECT_FALSE(window.isVisible());
}

TEST(RunnerHostWindow, FailsWithoutTheApplicationLibrary) {
    QTemporaryDir empty;
    // An empty folder holds no application library, so openWindow must fail and report it on
    // stderr.
    HostWindow window(EngineProject(), empty.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window.openWindow(QStringLiteral("Tavo"), QPoint(10, 10), QSize(1280, 720)));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to create view controller.\n"), std::string::npos);
    EXPECT_FALSE(window.isVisible());
}

// The real program, copied into a folder of its own.
struct Program {
    QTemporaryDir dir;
    QString exe;
    // Copies the built executable to "tavo" in a fresh temporary folder. With withApp, it also
    // copies the fake data/app.so next to it, so that each run sees only that layout.
    explicit Program(bool withApp) {
        exe = dir.filePath(QStringLiteral("tavo"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(TAVO_EXE), exe));
        if (withApp) {
            QDir(dir.path()).mkpath(QStringLiteral("data"));
            EXPECT_TRUE(QFile::copy(QStringLiteral(TAVO_FAKE_APP_BASE "/data/app.so"), dir.filePath("data/app.so")));
        }
    }
    struct Result {
        int exitCode = -1;
        // crashed is true unless the run reports a normal exit.
        bool crashed = true;
        QByteArray out;
        QByteArray err;
    };
    Result run(const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(exe, args);
        // Waits up to 20 seconds. A run that takes longer fails the test.
        EXPECT_TRUE(process.waitForFinished(20000));
        return Result{process.exitCode(), process.exitStatus() != QProcess::NormalExit, process.readAllStandardOutput(),
                      process.readAllStandardError()};
    }
};

TEST(RunnerProgram, ExitsWithOneWithoutTheApplicationLibrary) {
    Program program(false);
    const auto result = program.run({});
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Failed to create view controller.\n")) << result.err.toStdString();
}

TEST(RunnerProgram, HandsItsArgumentsToTheApplicationAndExitsWithZeroWhenClosed) {
    Program program(true);
    // A space inside an argument, a non-ASCII letter and a character outside the BMP must all
    // reach the application intact.
    const auto result = program.run({QStringLiteral("b c"), QStringLiteral("ü\U0001F600"), QStringLiteral("close")});
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("args:b c|ü\U0001F600|close").toUtf8())) << result.out.toStdString();
}

TEST(RunnerProgram, HandsOnTheOptionsQtKnowsToo) {
    Program program(true);
    // Options Qt itself recognises, such as -reverse and -style fusion, are still passed on to the
    // application in order.
    const auto result = program.run({QStringLiteral("-reverse"), QStringLiteral("a"), QStringLiteral("-style"),
                                     QStringLiteral("fusion"), QStringLiteral("b"), QStringLiteral("close")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("args:-reverse|a|-style|fusion|b|close")) << result.out.toStdString();
}

}  // namespace
}  // namespace tavo
