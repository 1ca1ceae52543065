/*
 * Builds the application's root view and the page shown when start-up fails. TavoApp owns the
 * state container, a Navigator and a Watcher, made in that order. The watcher's callback re-runs
 * showByState, which reads the setup flag and the session. It then replaces the navigator's root
 * with a progress, setup, lock or home page, but only when the chosen screen or the home user
 * differs from what is shown. The destructor tears these down in the opposite order: pages, then
 * the watcher, then the container.
 */
#include "ui/shell/tavo_app.h"

#include "ui/shell/home_table.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/lock_screen.h"
#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/destinations.h"
#include "ui/shell/setup_screen.h"
#include "ui/state/state.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

namespace {

// A bare page with a centred spinner, used as the root while the setup flag has no value.
QWidget* makeProgressPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("progressPage"));
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new BusySpinner(40, page), 0, Qt::AlignCenter);
    return page;
}

}  // namespace

QWidget* makeStartFailedPage(const QString& text, const QString& where, const QString& copyLabel,
                             const QString& copiedText, const QString& details) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("startFailedPage"));
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(theme::font(18, 600));
    label->setFixedWidth(520);  // a fixed width lets the lines wrap to their full height
    label->setObjectName(QStringLiteral("startFailedText"));
    label->setMinimumHeight(label->heightForWidth(520));  // an aligned item is laid out at its size hint
    layout->addStretch(1);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    if (!where.isEmpty()) {
        // A long path may break after each folder rather than run off the page.
        auto* path = new QLabel(QString(where).replace(QLatin1Char('/'), QStringLiteral("/\u200B")), page);
        path->setObjectName(QStringLiteral("startFailedPath"));
        path->setTextFormat(Qt::PlainText);
        path->setWordWrap(true);
        path->setAlignment(Qt::AlignCenter);
        path->setFixedWidth(520);
        path->setMinimumHeight(path->heightForWidth(520));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setStyleSheet(QStringLiteral("color: #64647A;"));
        layout->addSpacing(12);
        layout->addWidget(path, 0, Qt::AlignHCenter);
    }
    if (!details.isEmpty()) {
        QPushButton* copy = makeButton(copyLabel, theme::kOutlined, page);
        copy->setObjectName(QStringLiteral("copyDetails"));
        // The details and the confirmation text are captured by value, so the button still works
        // after the caller's strings are gone.
        QObject::connect(copy, &QPushButton::clicked, page, [page, details, copiedText] {
            guarded(page, [&] {
                QGuiApplication::clipboard()->setText(details);
                toast(page, copiedText);
            });
        });
        layout->addSpacing(20);
        layout->addWidget(copy, 0, Qt::AlignHCenter);
        // Focus starts on the copy button when there are details to copy.
        copy->setFocus();
    }
    layout->addStretch(1);
    return page;
}

TavoApp::TavoApp(std::unique_ptr<ProviderContainer> container, QWidget* parent)
    : QWidget(parent),
      _container(std::move(container)),
      _navigator(new Navigator(this)),
      _watcher(new Watcher(*_container, this, [this] { showByState(); })) {
    setObjectName(QStringLiteral("tavoApp"));
    installHomeDestinations();
    setContainerRoot(this, *_container);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
    // A root is set before showByState runs. When the state still yields progress, _shown already
    // equals progress and _homeUser is empty, so showByState returns early and this page stays.
    _navigator->setRoot(makeProgressPage());
    showByState();
}

TavoApp::~TavoApp() {
    // The pages watch the container: they go first.
    delete _navigator;
    delete _watcher;
    _container.reset();
}

void TavoApp::showByState() {
    // Each call watches both providers again; the watcher keeps one subscription per element, so
    // any later change to either one schedules this again.
    const std::optional<bool>& setUp = _watcher->watch(setupDoneProvider);
    const std::optional<User>& user = _watcher->watch(sessionProvider);
    Screen next = Screen::progress;
    // Until the setup flag has a value the screen stays progress; then false gives setup, true
    // with a user gives home, and true without one gives lock.
    if (setUp) next = !*setUp ? Screen::setup : user ? Screen::home : Screen::lock;
    const std::optional<QString> homeUser =
        next == Screen::home && user ? std::optional<QString>(user->id) : std::nullopt;
    // Home is rebuilt when the user id changes, e.g. from user a to user b while home is shown;
    // any other screen is rebuilt only when the screen kind changes.
    if (next == _shown && homeUser == _homeUser) return;
    _shown = next;
    _homeUser = homeUser;
    ProviderContainer& c = *_container;
    switch (next) {
    case Screen::progress: _navigator->setRoot(makeProgressPage()); break;
    case Screen::setup: _navigator->setRoot(new SetupScreen(c)); break;
    case Screen::lock: _navigator->setRoot(new LockScreen(c)); break;
    case Screen::home: _navigator->setRoot(new HomeScreen(c)); break;
    }
}

}  // namespace tavo
