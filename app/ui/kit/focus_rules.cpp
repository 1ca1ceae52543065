#include "ui/kit/focus_rules.h"

#include "ui/kit/guarded.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace tavo {

namespace focus_rules {

/// Room left between what is brought into sight and the edge of the view.
constexpr int kSightMargin = 12;
/// How close to an end of the content a move may stop before it goes there.
constexpr int kNearEnd = 32;

/// Moves `bar` so that [from, to] (in the scrolled content) shows in a view
/// `length` long, with the margin; a stretch longer than the view shows its start.
/// A move that would stop just short of either end goes to that end, so that
/// the first (or the last) control shows with the page's own edge around it.
void bringIn(QScrollBar* bar, int from, int to, int length) {
    from -= kSightMargin;
    to += kSightMargin;
    const int value = bar->value();
    int wanted = value;
    if (to - from + 1 > length) {
        if (from < value || from > value + length - 1) wanted = from;
    } else if (from < value) {
        wanted = from;
    } else if (to > value + length - 1) {
        wanted = to - length + 1;
    }
    if (wanted == value) return;
    const bool fits = to - from + 1 + kNearEnd <= length;
    if (fits && wanted < value && wanted - bar->minimum() < kNearEnd) wanted = bar->minimum();
    if (fits && wanted > value && bar->maximum() - wanted < kNearEnd) wanted = bar->maximum();
    bar->setValue(wanted);
}

/// A list shown on a page or a sheet: not the list of a drop-down or a
/// completer, which pops up and keeps its own rules.
bool onPage(const QAbstractItemView* view) { return view->window()->windowType() != Qt::Popup; }

/// The current row's rectangle in the view's coordinates; none without one.
QRect currentRect(const QAbstractItemView* view) {
    const QModelIndex current = view->currentIndex();
    if (!current.isValid()) return {};
    const QRect row = view->visualRect(current);
    return QRect(view->viewport()->mapTo(view, row.topLeft()), row.size()) & view->rect();
}

/// A list that has the focus shows its current row: the first when it has
/// none, chosen (in a list that chooses one row) so that it draws as current.
void showCurrentRow(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    if (!model || !selection) return;
    QModelIndex current = view->currentIndex();
    if (!current.isValid()) {
        if (model->rowCount(view->rootIndex()) == 0) return;
        current = model->index(0, 0, view->rootIndex());
        if (!(model->flags(current) & Qt::ItemIsEnabled)) return;
    }
    if (view->selectionMode() == QAbstractItemView::SingleSelection) {
        if (!selection->isSelected(current) || view->currentIndex() != current) view->setCurrentIndex(current);
    } else if (view->currentIndex() != current) {
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
}

/// Follows one list on a page: no Tab stop while it has no rows, and its
/// current row kept in sight of the page's scroll areas while it has the focus.
class ListStop : public QObject {
public:
    explicit ListStop(QAbstractItemView* view) : QObject(view), _view(view), _viewObject(view) {
        setObjectName(QStringLiteral("tavoListStop"));
        view->installEventFilter(this);
        follow();
    }

    /// Takes up the view's model and selection model when they changed.
    void follow() {
        if (_view->model() != _model) {
            for (const QMetaObject::Connection& c : _modelWatch) disconnect(c);
            _modelWatch.clear();
            _model = _view->model();
            if (_model) {
                const auto update = [this] {
                    if (viewAlive()) guarded(_view, [this] { updateStop(); });
                };
                _modelWatch << connect(_model, &QAbstractItemModel::rowsInserted, this, update)
                            << connect(_model, &QAbstractItemModel::rowsRemoved, this, update)
                            << connect(_model, &QAbstractItemModel::modelReset, this, update)
                            << connect(_model, &QAbstractItemModel::layoutChanged, this, update);
            }
        }
        if (_view->selectionModel() != _selection) {
            disconnect(_currentWatch);
            _selection = _view->selectionModel();
            if (_selection)
                _currentWatch = connect(_selection, &QItemSelectionModel::currentChanged, this, [this] {
                    if (!viewAlive()) return;
                    guarded(_view, [this] {
                        if (_view->hasFocus()) scrollIntoSight(_view, currentRect(_view));
                    });
                });
        }
        updateStop();
    }

    /// False while the view is torn down (its model's last signals come then).
    bool viewAlive() const { return qobject_cast<const QAbstractItemView*>(_viewObject) != nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!viewAlive()) return false;
        if (watched == _view && (event->type() == QEvent::Show || event->type() == QEvent::FocusIn)) follow();
        return false;
    }

    bool isEmpty() const { return !_model || _model->rowCount(_view->rootIndex()) == 0; }

    /// The list got the focus with no rows to show it on (a page gave it its
    /// first focus before the rows loaded): the next control takes it, and
    /// gives it back when rows come while it still holds it.
    void passOn() {
        for (QWidget* w = _view->nextInFocusChain(); w && w != _view; w = w->nextInFocusChain()) {
            if (w->window() != _view->window() || !w->isVisible() || !w->isEnabled() || w->focusProxy() ||
                !(w->focusPolicy() & Qt::TabFocus))
                continue;
            _handedTo = w;
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }

private:
    void updateStop() {
        if (!viewAlive()) return;
        const bool empty = isEmpty();
        if (!empty && _handedTo) {
            const QPointer<QWidget> holder = std::exchange(_handedTo, nullptr);
            if (holder && holder->hasFocus() && _view->isVisible()) {
                restoreStop();
                _view->setFocus(Qt::OtherFocusReason);
            }
        }
        if (empty && !_hidden && (_view->focusPolicy() & Qt::TabFocus)) {
            _policy = _view->focusPolicy();
            _hidden = true;
            _view->setFocusPolicy(Qt::FocusPolicy(_policy & ~Qt::TabFocus));
        } else if (!empty) {
            restoreStop();
        }
    }

    void restoreStop() {
        if (!_hidden) return;
        _hidden = false;
        _view->setFocusPolicy(_policy);
    }

    QAbstractItemView* _view;
    QObject* _viewObject;
    QPointer<QAbstractItemModel> _model;
    QPointer<QItemSelectionModel> _selection;
    QList<QMetaObject::Connection> _modelWatch;
    QMetaObject::Connection _currentWatch;
    Qt::FocusPolicy _policy = Qt::StrongFocus;
    bool _hidden = false;         // whether this took the Tab stop away
    QPointer<QWidget> _handedTo;  // the control that took the focus the empty list got
};

/// The application's rules: lists followed from their first polish, and the
/// widget that takes the focus brought into sight.
class Rules : public QObject {
public:
    explicit Rules(QApplication& app) : QObject(&app) {
        setObjectName(QStringLiteral("tavoFocusRules"));
        app.installEventFilter(this);
        connect(&app, &QApplication::focusChanged, this, [](QWidget*, QWidget* now) {
            if (!now) return;
            guarded(now, [now] { bringFocusIntoSight(now); });
            // Once more when the layouts waiting now have run: a control that
            // takes the focus as it shows has its place only then.
            QTimer::singleShot(0, now, [now] {
                if (now->hasFocus()) guarded(now, [now] { bringFocusIntoSight(now); });
            });
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (auto* view = qobject_cast<QAbstractItemView*>(watched);
                view && onPage(view) &&
                !view->findChild<QObject*>(QStringLiteral("tavoListStop"), Qt::FindDirectChildrenOnly))
                new ListStop(view);
        } else if (event->type() == QEvent::Resize) {
            // A scroll area whose content or view changes size (content that
            // loaded or grew, a smaller window) keeps the focus in sight, once it
            // has taken up the new size.
            auto* w = qobject_cast<QWidget*>(watched);
            QWidget* up = w ? w->parentWidget() : nullptr;
            auto* scroll = qobject_cast<QScrollArea*>(up && !qobject_cast<QScrollArea*>(up) ? up->parentWidget() : up);
            QWidget* focus = QApplication::focusWidget();
            if (scroll && scroll->widget() && (w == scroll->widget() || w == scroll->viewport()) && focus &&
                scroll->widget()->isAncestorOf(focus))
                QTimer::singleShot(0, focus, [focus] {
                    if (focus->hasFocus()) guarded(focus, [focus] { bringFocusIntoSight(focus); });
                });
        }
        return false;
    }

private:
    static void bringFocusIntoSight(QWidget* now) {
        if (auto* view = qobject_cast<QAbstractItemView*>(now); view && onPage(view)) {
            // (The follower is the view's only child of that name: see eventFilter.)
            if (QObject* follower =
                    view->findChild<QObject*>(QStringLiteral("tavoListStop"), Qt::FindDirectChildrenOnly)) {
                auto* stop = static_cast<ListStop*>(follower);
                if (stop->isEmpty()) {
                    stop->passOn();
                    return;
                }
            }
            showCurrentRow(view);
            scrollIntoSight(view, currentRect(view));
            return;
        }
        // A field seen with its label: the widget whose focus it takes for.
        QWidget* holder = now->parentWidget();
        scrollIntoSight(holder && holder->focusProxy() == now ? holder : now);
    }
};

}  // namespace focus_rules

void installFocusRules(QApplication& app) {
    if (app.findChild<QObject*>(QStringLiteral("tavoFocusRules"), Qt::FindDirectChildrenOnly)) return;
    new focus_rules::Rules(app);
}

void scrollIntoSight(QWidget* widget, QRect area) {
    if (!widget) return;
    QWidget* target = widget;
    QRect rect = area.isEmpty() ? widget->rect() : area;
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(p);
        QWidget* content = scroll ? scroll->widget() : nullptr;
        if (content && content->isAncestorOf(target)) {
            const QRect inContent(target->mapTo(content, rect.topLeft()), rect.size());
            QWidget* viewport = scroll->viewport();
            focus_rules::bringIn(scroll->verticalScrollBar(), inContent.top(), inContent.bottom(), viewport->height());
            focus_rules::bringIn(scroll->horizontalScrollBar(), inContent.left(), inContent.right(), viewport->width());
            // The scroll areas further out show the part now in sight.
            const QRect shown =
                QRect(content->mapTo(viewport, inContent.topLeft()), inContent.size()) & viewport->rect();
            target = viewport;
            rect = shown.isEmpty() ? viewport->rect() : shown;
        }
        if (p->isWindow()) break;
    }
}

bool takesTab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy();
}

}  // namespace tavo
