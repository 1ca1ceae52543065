#include "ui/kit/bottom_sheet.h"
#include "ui/kit/focus_rules.h"

#include "ui/kit/bar_page.h"
#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/waiting_note.h"
#include "ui/kit/question.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QScrollArea>
#include <QShortcut>
#include <QHBoxLayout>
#include <QTimer>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tavo {

namespace {

constexpr int kMaxPanelWidth = 720;
constexpr int kPadding = 20;

// The field with the keyboard stays in sight, whole and with a little room
// around it, as the sheet opens, grows or shrinks. (The whole widget: a text
// field's own idea of where it is, its cursor, is only part of it.)
void showFocus(QScrollArea* scroll) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !scroll->widget()->isAncestorOf(focus)) return;
    if (QLayout* layout = scroll->widget()->layout()) layout->activate();
    const QPoint middle = focus->mapTo(scroll->widget(), focus->rect().center());
    scroll->ensureVisible(middle.x(), middle.y(), 0, focus->height() / 2 + 24);
}

}  // namespace

QFuture<BottomSheet::Answer> BottomSheet::open(QWidget* context, QWidget* content, bool dismissable) {
    if (!context || !content) {
        delete content;
        QPromise<Answer> none;
        none.start();
        none.addResult(Answer());
        none.finish();
        return none.future();
    }
    auto* sheet = new BottomSheet(context, content, dismissable);
    return sheet->_promise->future();
}

BottomSheet* BottomSheet::of(const QWidget* inside) {
    for (const QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<BottomSheet*>(const_cast<QWidget*>(w))) return sheet;
    }
    return nullptr;
}

BottomSheet::BottomSheet(QWidget* context, QWidget* content, bool dismissable)
    : QWidget(context->window()),
      _panel(new QFrame(this)),
      _scroll(new QScrollArea(_panel)),
      _content(content),
      _context(context),
      _returnFocus(QApplication::focusWidget()),
      _promise(std::make_shared<QPromise<Answer>>()),
      _dismissable(dismissable) {
    _promise->start();
    setObjectName(QStringLiteral("bottomSheetScrim"));
    setFocusPolicy(Qt::ClickFocus);
    _panel->setObjectName(QStringLiteral("bottomSheet"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panel->setStyleSheet(
        QStringLiteral("QFrame#bottomSheet { background: white; border-top-left-radius: 20px;"
                       " border-top-right-radius: 20px; }"));
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, kPadding, 0, kPadding);
    // While scanned codes wait behind the sheet, it says so above its content.
    markQuestion(this);
    _note = new WaitingNote(_panel);
    auto* noteRow = new QHBoxLayout;
    noteRow->setContentsMargins(kPadding, 0, kPadding, 0);
    noteRow->addWidget(_note);
    layout->addLayout(noteRow);
    connect(&KeyStream::instance(), &KeyStream::waitingChanged, this, [this] { guarded(this, [this] { place(); }); });
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(kPadding, 0, kPadding, 0);
    innerLayout->addWidget(content);
    innerLayout->addStretch(1);
    _scroll->setWidget(inner);
    layout->addWidget(_scroll);
    content->installEventFilter(this);
    parentWidget()->installEventFilter(this);
    // Alt+Left as a shortcut of the sheet: a focused list would take it as a
    // plain Left before the sheet saw the key.
    auto* backKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    backKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(backKey, &QShortcut::activated, this, [this] { guarded(this, [this] { back(); }); });
    // The widget of the panel the keyboard was in last: a click on the scrim
    // takes the keyboard to the scrim, and a question asked on the way out
    // gives it back there.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && _panel->isAncestorOf(now)) _lastFocus = now;
    });
    place();
    show();
    raise();
    arrowsWithoutWrapping(_panel);
    focusFirst();
    // Once the opened sheet is laid out, the field its content chose is in sight.
    QTimer::singleShot(0, this, [this] { showFocus(_scroll); });
}

BottomSheet::~BottomSheet() {
    // A sheet that goes away with its window answers none.
    if (!_answered) {
        _answered = true;
        _promise->addResult(Answer());
        _promise->finish();
    }
}

void BottomSheet::answer(Answer value) {
    if (_answered) return;
    _answered = true;
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    if (_returnFocus && _returnFocus->isVisible()) _returnFocus->setFocus(Qt::OtherFocusReason);
    _promise->addResult(std::move(value));
    _promise->finish();
    deleteLater();
}

void BottomSheet::place() {
    const QWidget* window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    const int width = std::min(window->width(), kMaxPanelWidth);
    // The scrolled widget holds the content within the side padding.
    const QWidget* inner = _scroll->widget();
    if (QLayout* layout = inner->layout()) layout->activate();
    const int innerHeight = inner->hasHeightForWidth() ? inner->heightForWidth(width) : inner->sizeHint().height();
    const int note = _note->isVisibleTo(_panel) ? _note->heightForWidth(width - 2 * kPadding) + 8 : 0;
    const int wanted = innerHeight + 2 * kPadding + 4 + note;
    const int most = window->height() * 9 / 10;
    const int height = std::min(wanted, most);
    // A scroll bar only when the content is taller than the panel can be.
    _scroll->setVerticalScrollBarPolicy(wanted > most ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _panel->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
    showFocus(_scroll);
}

QList<QWidget*> BottomSheet::tabChain() const {
    QList<QWidget*> chain;
    for (QWidget* w = _panel->nextInFocusChain(); w && w != _panel; w = w->nextInFocusChain()) {
        if (_panel->isAncestorOf(w) && takesTab(w) && !chain.contains(w)) chain.append(w);
    }
    return chain;
}

void BottomSheet::focusFirst() {
    // The content's own choice first (a field that set its focus while hidden).
    if (QWidget* chosen = _content->focusWidget(); chosen && chosen->isVisible()) {
        chosen->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QList<QWidget*> chain = tabChain();
    if (!chain.isEmpty()) {
        chain.first()->setFocus(Qt::TabFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    } else if (watched == _content && event->type() == QEvent::LayoutRequest) {
        place();  // the content grew or shrank
        arrowsWithoutWrapping(_panel);
    }
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(13, 13, 43, 110));
}

namespace {

/// The page with a bar that `context` belongs to, or none.
BarPage* barPageOf(QWidget* context) {
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<BarPage*>(w)) return page;
    }
    return nullptr;
}

}  // namespace

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // The click gave the keyboard to the scrim: it goes back to the panel's field.
    if (_lastFocus && _lastFocus->isVisible() && hasFocus()) _lastFocus->setFocus(Qt::OtherFocusReason);
    if (_panel->geometry().contains(event->position().toPoint())) return;
    // The page's back arrow shows through the scrim and still means back.
    BarPage* page = barPageOf(_context);
    const QAbstractButton* arrow = page ? page->bar()->backButton() : nullptr;
    const bool onArrow =
        arrow && arrow->isVisible() && arrow->rect().contains(arrow->mapFromGlobal(event->globalPosition().toPoint()));
    if (onArrow) {
        back();
    } else {
        dismiss();
    }
}

void BottomSheet::back() {
    // A back request closes the sheet as Escape does; a page in a run of
    // questions ends the run with it once the sheet has closed.
    if (!_dismissable) return;
    dismiss();
    if (!_answered) return;
    if (BarPage* page = barPageOf(_context)) page->backUnderSheet();
}

void BottomSheet::dismiss() {
    if (!_dismissable || _asking || _answered) return;
    std::optional<LeaveQuestion> question;
    if (_workToLose) guarded(this, [&] { question = _workToLose(); });
    if (!question) {
        answer();
        return;
    }
    // The typed work stays unless the losing answer is chosen on purpose.
    askBeforeLosing(this, *question, _asking, [this] { answer(); });
}

void BottomSheet::keyPressEvent(QKeyEvent* event) {
    // Escape and Alt+Left stop here: they never leave the page under the sheet.
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool altLeft = event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier;
    if (escape || altLeft) {
        event->accept();
        if (escape) dismiss();
        if (altLeft) back();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool BottomSheet::focusNextPrevChild(bool next) {
    // Tab cycles through the panel's widgets only.
    const QList<QWidget*> chain = tabChain();
    if (chain.isEmpty()) return true;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype size = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : size - 1) : (at + (next ? 1 : size - 1)) % size;
    QWidget* target = chain.at(to);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    showFocus(_scroll);
    return true;
}

QWidget* sheetContent(const QString& objectName, const QString& title, QVBoxLayout** layout, int spacing) {
    auto* content = new QWidget;
    content->setObjectName(objectName);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    QLabel* heading = makeLabel(20, 800, theme::kDarkText, content);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setText(title);
    column->addWidget(heading);
    *layout = column;
    return content;
}

}  // namespace tavo
