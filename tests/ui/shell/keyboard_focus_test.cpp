// The keyboard goes where the user types: in the program's window as the
// runner builds it (a native window, the engine's view, the root view).
#include "ui/keys.h"
#include "data/setup_repo.h"
#include "engine/engine.h"
#include "runner/native_window.h"
#include "ui/app_fixture.h"
#include "ui/kit/pin_pad.h"
#include "ui/kit/theme.h"
#include "ui/shell/tavo_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

/// The window the runner opens, with `root` as the application's content.
struct ProgramWindow {
    NativeWindow window;
    EngineView* view = new EngineView;

    // Builds the window in the order resize, embed the view, give the view its root, then show and
    // activate. EXPECT rather than ASSERT lets a failed activation be recorded while construction
    // still finishes.
    explicit ProgramWindow(QWidget* root) {
        window.resize(1280, 720);
        window.embedChild(view);
        view->setRoot(root);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

/// Takes the activation away from `window` and gives it back.
void switchAwayAndBack(QWidget& window) {
    // The other window lives on this function's stack, so it is destroyed once activation has been
    // handed back.
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
    // This confirms the switch really took activation away; otherwise the round trip would not
    // exercise reactivation at all.
    EXPECT_FALSE(window.isActiveWindow());
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Focus sits in the second of two fields. After a round trip, typing must continue there: "rice"
// then " 50kg" gives "rice 50kg", and the first field stays empty.
TEST(ShellKeyboard, ReactivationKeepsTheFieldThatHadTheFocusAndWhatIsTypedAfterwards) {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    auto* first = new QLineEdit(root);
    auto* second = new QLineEdit(root);
    second->setObjectName(QStringLiteral("second"));
    layout->addWidget(first);
    layout->addWidget(second);
    ProgramWindow program(root);

    second->setFocus();
    // Keys go to whatever widget holds the focus, not straight to the field, so the test checks
    // where the keyboard is routed.
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("rice"));
    switchAwayAndBack(program.window);
    // ASSERT stops the test here, so the later typing never goes to a wrong or null focus widget.
    ASSERT_EQ(QApplication::focusWidget(), second);
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral(" 50kg"));
    EXPECT_EQ(second->text(), QStringLiteral("rice 50kg"));
    EXPECT_EQ(first->text(), QString());
}

// With a fresh fixture the app opens on the setup screen, and typing with no explicit setFocus
// must land in the business name.
TEST(ShellKeyboard, TheFirstStartTypesIntoTheBusinessName) {
    AppFixture f;
    auto* app = new TavoApp(f.makeContainer());
    ProgramWindow program(app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::setup; }, 10000));
    auto* name = app->findChild<QWidget*>(QStringLiteral("businessName"));
    ASSERT_NE(name, nullptr);
    // Waits up to ten seconds for any widget to take the focus before typing into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 10000));
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("Mama Nkechi Stores"));
    // The widget named businessName may be the line edit itself or a widget holding one; otherwise
    // its first QLineEdit descendant is used.
    auto* edit = qobject_cast<QLineEdit*>(name) ? qobject_cast<QLineEdit*>(name) : name->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("Mama Nkechi Stores"));

    switchAwayAndBack(program.window);
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral(" Ltd"));
    EXPECT_EQ(edit->text(), QStringLiteral("Mama Nkechi Stores Ltd"));
}

// Loads the languages from the fixture's assets before the app is built, so the list is expected
// to hold five entries.
TEST(ShellKeyboard, TypingIntoTheClosedLanguageListLeavesTheLanguage) {
    AppFixture f;
    Tr::findLanguages(f.assets);
    auto* app = new TavoApp(f.makeContainer());
    ProgramWindow program(app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::setup; }, 10000));
    auto* language = app->findChild<QComboBox*>(QStringLiteral("language"));
    ASSERT_NE(language, nullptr);
    ASSERT_EQ(language->count(), 5);
    language->setFocus();
    // Letters typed into the closed list must not select another entry: both the provider's code
    // and the list's current data stay "en".
    tavo::keyClicks(language, QStringLiteral("yhi"));
    // A short wait lets any queued change land before the language is read.
    QTest::qWait(50);
    EXPECT_EQ(app->container().read(trProvider).code(), QStringLiteral("en"));
    EXPECT_EQ(language->currentData().toString(), QStringLiteral("en"));
}

TEST(ShellKeyboard, APinTypedOnTheKeyboardAtTheLockScreenLogsIn) {
    AppFixture f;
    SetupRepo setup(*f.ctx);
    await(setup.completeSetup({.businessName = QStringLiteral("Mama Nkechi Stores"),
                               .phone = QString(),
                               .ownerName = QStringLiteral("Nkechi"),
                               .pin = QStringLiteral("2468"),
                               .businessTypes = {}}));
    // Clearing the user id after setup leaves nobody logged in, so the app opens on the lock
    // screen.
    f.ctx->userId.clear();
    auto* app = new TavoApp(f.makeContainer());
    ProgramWindow program(app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::lock; }, 10000));
    // The pad comes once the store has listed the one person: until then the keyboard is elsewhere.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QWidget* pad = app->findChild<PinPad*>(QStringLiteral("lockPinPad"));
            const QWidget* focus = QApplication::focusWidget();
            // Focus counts as being on the pad when it is the pad itself or any widget inside it.
            return pad && pad->isVisible() && focus && (focus == pad || pad->isAncestorOf(focus));
        },
        10000));
    // The pad must get the focus back after reactivation, with no click, for the typed PIN to
    // reach it.
    switchAwayAndBack(program.window);
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("2468"));
    // The same PIN that setup stored must lead to the home screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::home; }, 10000));
}

TEST(ShellKeyboard, EnterAndReturnClickTheFocusedButtonOnce) {
    theme::apply(*qApp);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("Next"), &window);
    layout->addWidget(field);
    layout->addWidget(button);
    int clicks = 0;
    // The counter is captured by reference and goes up once for each clicked signal.
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    button->setFocus();
    // Return, keypad Enter and Space on the focused button each click it exactly once, giving
    // counts of 1, 2 and 3.
    tavo::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    tavo::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2);
    tavo::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);
    // Enter in a field is the field's own: the button is not clicked.
    field->setFocus();
    // Return in the field leaves the count at 3.
    tavo::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(clicks, 3);
}

}  // namespace
}  // namespace tavo
