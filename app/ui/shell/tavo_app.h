// The root view: it owns the state container and the page stack, and fills
// the stack's root slot by state alone: a progress indicator until the setup
// check answers, then first-run setup, the lock screen or the home screen.
#pragma once

#include "ui/state/provider.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace tavo {

class Navigator;

class TavoApp : public QWidget {
    Q_OBJECT
public:
    enum class Screen { progress, setup, lock, home };

    explicit TavoApp(std::unique_ptr<ProviderContainer> container, QWidget* parent = nullptr);
    ~TavoApp() override;

    ProviderContainer& container() const { return *_container; }
    Navigator* navigator() const { return _navigator; }
    Screen shown() const { return _shown; }

private:
    void showByState();

    std::unique_ptr<ProviderContainer> _container;
    Navigator* _navigator;
    Watcher* _watcher;
    Screen _shown = Screen::progress;
    std::optional<QString> _homeUser;
};

/// The page shown when start-up could not finish.
QWidget* makeStartFailedPage(const QString& text, const QString& where = {}, const QString& copyLabel = {},
                             const QString& copiedText = {}, const QString& details = {});

}  // namespace tavo
