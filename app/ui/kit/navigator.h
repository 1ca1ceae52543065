// The page stack of the window: a root slot (setup, lock or home, switched by
// state without any transition) with full pages pushed over it. A pushed page
// closes itself with Navigator::of(this)->pop(result); whoever pushed it gets
// the result (none when it closed without one).
#pragma once

#include <QFuture>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedLayout;

template <typename T>
class QPromise;

namespace tavo {

class Navigator : public QWidget {
    Q_OBJECT
public:
    using Result = std::optional<QVariant>;

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    /// Puts `page` in the root slot; the page there before is deleted.
    void setRoot(QWidget* page);
    QWidget* root() const { return _root; }

    /// Shows `page` over the pages before it; the future gives the result it is popped with.
    QFuture<Result> push(QWidget* page);
    /// Closes the top pushed page with `result`; nothing when no page is pushed.
    void pop(Result result = std::nullopt);

    /// The page on top (the root when nothing is pushed).
    QWidget* top() const;
    int depth() const { return static_cast<int>(_pages.size()); }

    /// The navigator that shows `widget`, or none.
    static Navigator* of(const QWidget* widget);

signals:
    void changed();

private:
    struct Entry;
    QStackedLayout* _stack;
    QWidget* _root = nullptr;
    QList<std::shared_ptr<Entry>> _pages;
};

}  // namespace tavo
