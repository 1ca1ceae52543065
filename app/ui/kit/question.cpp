#include "ui/kit/question.h"
#include "ui/kit/focus_rules.h"

#include "l10n/tr.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/guarded.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavo {

LeaveQuestion typedWorkQuestion(const Tr& tr) {
    return LeaveQuestion{tr("discard_typed_title"), tr("discard_typed_body"), tr("keep_editing"), tr("discard")};
}

std::function<std::optional<LeaveQuestion>()> fieldsChangedFromNow(const QWidget* content, const Tr& tr) {
    QList<QPointer<QLineEdit>> edits;
    QStringList start;
    for (QLineEdit* edit : content->findChildren<QLineEdit*>()) {
        edits << edit;
        start << edit->text();
    }
    return [edits, start, leave = typedWorkQuestion(tr)]() -> std::optional<LeaveQuestion> {
        for (qsizetype i = 0; i < edits.size(); ++i)
            if (edits[i] && edits[i]->text() != start[i]) return leave;
        return std::nullopt;
    };
}

namespace {

/// Alt+Left or the Back key.
bool isBackKey(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Left && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) ||
           key->key() == Qt::Key_Back;
}

/// Moves the keyboard from a button of its holder one Tab stop on with the
/// arrows, and not past either end.
class ArrowSteps : public QObject {
public:
    explicit ArrowSteps(QWidget* holder) : QObject(holder), _holder(holder) {
        setObjectName(QStringLiteral("tavoArrowSteps"));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Back on a button is the back of the question or sheet it is in, never
        // a Left that moves the keyboard.
        if (isBackKey(key)) {
            for (QWidget* w = _holder; w; w = w->parentWidget()) {
                if (qobject_cast<QDialog*>(w) || qobject_cast<BottomSheet*>(w)) {
                    QKeyEvent back(QEvent::KeyPress, key->key(), key->modifiers());
                    QCoreApplication::sendEvent(w, &back);
                    break;
                }
            }
            return true;
        }
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: step = -1; break;
        case Qt::Key_Right:
        case Qt::Key_Down: step = 1; break;
        default: return false;
        }
        // On an answer of a question, the arrows move between its answers only.
        const bool answer = watched->property("questionAnswer").toBool();
        QList<QWidget*> chain;
        for (QWidget* w = _holder->nextInFocusChain(); w && w != _holder; w = w->nextInFocusChain())
            if (_holder->isAncestorOf(w) && takesTab(w) && !chain.contains(w) &&
                (!answer || w->property("questionAnswer").toBool()))
                chain.append(w);
        const qsizetype at = chain.indexOf(static_cast<QWidget*>(watched));
        if (at < 0) return false;
        const qsizetype to = at + step;
        if (to >= 0 && to < chain.size())
            chain.at(to)->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }

private:
    QWidget* _holder;
};

}  // namespace

void arrowsWithoutWrapping(QWidget* holder) {
    auto* steps = holder->findChild<ArrowSteps*>(QStringLiteral("tavoArrowSteps"), Qt::FindDirectChildrenOnly);
    if (!steps) steps = new ArrowSteps(holder);
    // A button that is one of a set (a chip of a choice) moves within its set.
    for (QAbstractButton* button : holder->findChildren<QAbstractButton*>())
        if (!button->isCheckable()) button->installEventFilter(steps);
}

QuestionDialog::QuestionDialog(QWidget* context, QuestionSpec spec, std::function<bool(int)> take)
    : QDialog(context ? context->window() : nullptr), _spec(std::move(spec)), _take(std::move(take)) {
    setObjectName(_spec.objectName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(_spec.title);
    setModal(true);
    setMinimumWidth(_spec.width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    QLabel* heading = makeLabel(22, 700, theme::kDarkText, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setText(_spec.title);
    layout->addWidget(heading);
    if (!_spec.body.isEmpty()) {
        QLabel* body = makeLabel(15, 400, theme::kMutedText, this);
        body->setObjectName(QStringLiteral("dialogBody"));
        body->setText(_spec.body);
        layout->addWidget(body);
    }
    if (_spec.content) {
        _spec.content->setParent(this);
        layout->addWidget(_spec.content);
    }
    _safe = makeButton(_spec.safe.text, theme::kText, this);
    _safe->setObjectName(_spec.safe.name);
    connect(_safe, &QPushButton::clicked, this, [this] { guarded(this, [this] { done(QDialog::Rejected); }); });
    // The answers at the end of a row, all at one height: the safe answer
    // never reads as the lesser button.
    _safe->setProperty("answer", true);
    auto* row = new QHBoxLayout;
    // Answers too long to stand side by side in a small window stand one above
    // the other, each whole.
    row->setProperty(kStacksWhenNarrow, true);
    row->addStretch(1);
    row->addWidget(_safe);
    for (int i = 0; i < _spec.acts.size(); ++i) {
        const bool last = i == _spec.acts.size() - 1;
        QPushButton* button = makeButton(_spec.acts[i].text, last ? theme::kFilled : theme::kOutlined, this);
        button->setObjectName(_spec.acts[i].name);
        row->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, i] { guarded(this, [this, i] { act(i); }); });
        _acts << button;
    }
    // Return presses the answer that has the keyboard (keyPressEvent), and
    // only that one; the answer the question opens on is drawn as its default.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // The answers take the row's height: the pair draws at one height.
    _safe->setSizePolicy(_safe->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    for (QPushButton* b : _acts) b->setSizePolicy(b->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    _safe->setDefault(true);
    // The safe answer first, then the acting ones: the arrows step between
    // them in this order (arrowsWithoutWrapping).
    _safe->setProperty("questionAnswer", true);
    for (QPushButton* b : _acts) b->setProperty("questionAnswer", true);
    layout->addLayout(row);
    if (_spec.ready && _spec.content) {
        for (QLineEdit* edit : _spec.content->findChildren<QLineEdit*>())
            connect(edit, &QLineEdit::textChanged, this, &QuestionDialog::recheck);
    }
    recheck();
    // The keys that mean back give the safe answer, wherever the keyboard is in
    // the question (a push button would take Alt+Left as a plain Left).
    for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back)}) {
        auto* back = new QShortcut(keys, this);
        back->setContext(Qt::WidgetWithChildrenShortcut);
        connect(back, &QShortcut::activated, this, [this] { guarded(this, [this] { reject(); }); });
    }
    presentInWindow(this, context);
}

QuestionDialog* QuestionDialog::of(const QWidget* inside) {
    for (const QWidget* w = inside; w; w = w->parentWidget())
        if (auto* question = qobject_cast<QuestionDialog*>(const_cast<QWidget*>(w))) return question;
    return nullptr;
}

void QuestionDialog::act(int which) {
    if (_asking || !isVisible()) return;
    if (which < _acts.size() && !_acts[which]->isEnabled()) return;
    bool taken = false;
    guarded(this, [&] { taken = _take(which); });
    if (taken) QDialog::accept();
}

void QuestionDialog::accept() {
    // Accepting from outside (a test, a page) is choosing the acting answer.
    if (_acts.isEmpty()) {
        QDialog::accept();
    } else {
        act(static_cast<int>(_acts.size()) - 1);
    }
}

void askBeforeLosing(QWidget* owner, const LeaveQuestion& question, bool& asking, std::function<void()> lose) {
    // The answer comes back to where the cashier was working.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : owner->window()->focusWidget();
    QPointer<QWidget> back(focused && owner->isAncestorOf(focused) ? focused : nullptr);
    asking = true;
    // The question is answered on this thread, as its dialog closes: the answer
    // is taken at once, so a key pressed right after it finds the owner ready.
    QPointer<QWidget> self(owner);
    bool* flag = &asking;
    confirm(owner, question.title, question.body, question.stay, question.leave)
        .then([self, back, flag, lose = std::move(lose)](bool losing) {
            if (!self) return;
            *flag = false;
            guarded(self, [&] {
                if (losing) {
                    lose();
                } else if (back && back->isVisible()) {
                    back->setFocus(Qt::OtherFocusReason);
                }
            });
        });
}

void QuestionDialog::recheck() {
    if (!_spec.ready) return;
    bool ready = false;
    guarded(this, [&] { ready = _spec.ready(); });
    for (QPushButton* b : _acts) b->setEnabled(ready);
}

void QuestionDialog::reject() {
    if (_asking) return;
    std::optional<LeaveQuestion> question;
    if (_spec.workToLose) guarded(this, [&] { question = _spec.workToLose(); });
    if (!question) {
        done(QDialog::Rejected);
        return;
    }
    askBeforeLosing(this, *question, _asking, [this] { done(QDialog::Rejected); });
}

void QuestionDialog::start() {
    arrowsWithoutWrapping(this);
    open();
    _safe->setFocus(Qt::OtherFocusReason);
}

void QuestionDialog::keyPressEvent(QKeyEvent* event) {
    // Back from a field that leaves the key unused: the safe answer.
    if (isBackKey(event)) {
        event->accept();
        reject();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    QWidget* focus = QApplication::focusWidget();
    auto* button = qobject_cast<QAbstractButton*>(focus);
    // Return on an answer presses it.
    if (button && (button == _safe || _acts.contains(button))) {
        if (button->isEnabled()) button->click();
        return;
    }
    // In a form, Return on any of its fields (a choice of its own included) saves.
    if (_spec.returnInFieldActs && !_acts.isEmpty() && focus && isAncestorOf(focus)) {
        act(static_cast<int>(_acts.size()) - 1);
        return;
    }
    // A row of a choice answers for itself.
    if (button && isAncestorOf(button)) {
        if (button->isEnabled()) button->click();
        return;
    }
    // A stray Return: the safe answer, as Escape gives it.
    reject();
}

}  // namespace tavo
