#include "ui/kit/dialog_frame.h"
#include "ui/kit/focus_rules.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/waiting_note.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavo {

namespace dialog_frame {

constexpr int kFrameMargin = 24;  // between the frame and the window's edges
constexpr int kRadius = 16;
constexpr int kShadow = 14;

/// The frames that show, the last presented last.
QList<QPointer<DialogFrame>>& shown() {
    static QList<QPointer<DialogFrame>> frames;
    return frames;
}

}  // namespace dialog_frame

using namespace dialog_frame;

DialogFrame::DialogFrame(QWidget* window, QDialog* dialog)
    : QWidget(window), _dialog(dialog), _dialogObject(dialog), _window(window), _note(new WaitingNote(this)) {
    markQuestion(this);
    setObjectName(QStringLiteral("dialogFrame"));
    setFocusPolicy(Qt::NoFocus);
    hide();
    // The dialog becomes a widget of the frame: no window of its own.
    dialog->setParent(this, Qt::Widget);
    dialog->setProperty("inWindow", true);
    // Its white face and border are drawn by the frame, with rounded corners.
    dialog->setAttribute(Qt::WA_StyledBackground, false);
    dialog->setAutoFillBackground(false);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: transparent; }"));
    dialog->installEventFilter(this);
    window->installEventFilter(this);
    connect(&KeyStream::instance(), &KeyStream::waitingChanged, this, [this] { guarded(this, [this] { place(); }); });
    // A dialog deleted on close takes its frame along.
    connect(dialog, &QObject::destroyed, this, [this] {
        hideFrame();
        deleteLater();
    });
}

// The dialog and the window stop reaching the frame before it is torn down:
// the dialog, its child, is deleted after this body has run.
DialogFrame::~DialogFrame() {
    _window->removeEventFilter(this);
    if (_dialog) {
        _dialog->removeEventFilter(this);
        disconnect(_dialog, nullptr, this, nullptr);
    }
}

void presentInWindow(QDialog* dialog, QWidget* context) {
    if (!dialog || !context) return;
    new DialogFrame(context->window(), dialog);
}

QDialog* frontDialog() {
    QList<QPointer<DialogFrame>>& frames = shown();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (*it && (*it)->isVisible() && (*it)->dialog() && (*it)->dialog()->isVisible()) return (*it)->dialog();
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

bool questionShows(const QWidget* window) {
    if (QApplication::activeModalWidget()) return true;
    if (!window) return false;
    for (const QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        if (qobject_cast<const BottomSheet*>(child) || qobject_cast<const DialogFrame*>(child)) return true;
    }
    return false;
}

void DialogFrame::showFrame() {
    if (isVisible()) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && !isAncestorOf(focus)) _returnFocus = focus;
    shown().removeAll(this);
    shown().append(this);
    place();
    show();
    raise();
    // The keyboard goes into the dialog at once; the caller may move it to the
    // answer it starts on right after.
    if (!_dialog) return;
    QWidget* chosen = _dialog->focusWidget();
    if (!chosen || !chosen->isVisible() || !_dialog->isAncestorOf(chosen)) {
        const QList<QWidget*> chain = tabChain();
        chosen = chain.isEmpty() ? static_cast<QWidget*>(_dialog) : chain.first();
    }
    chosen->setFocus(Qt::OtherFocusReason);
}

void DialogFrame::hideFrame() {
    shown().removeAll(this);
    if (!isVisible()) return;
    const bool hadFocus = !QApplication::focusWidget() || isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus && _returnFocus && _returnFocus->isVisible()) _returnFocus->setFocus(Qt::OtherFocusReason);
}

void DialogFrame::place() {
    QWidget* window = parentWidget();
    if (!window || !_dialog) return;
    setGeometry(window->rect());
    if (QLayout* layout = _dialog->layout()) layout->activate();
    const int most = std::max(0, width() - 2 * kFrameMargin);
    // A dialog made for a wider window fits a narrow one.
    if (_dialog->minimumWidth() != _narrowedTo) _minimumWidth = _dialog->minimumWidth();
    _narrowedTo = std::min(_minimumWidth, most);
    _dialog->setMinimumWidth(_narrowedTo);
    fitRows(most);
    const QSize hint = _dialog->sizeHint().expandedTo(_dialog->minimumSizeHint());
    const int w = std::min(std::max(hint.width(), _minimumWidth), most);
    int h = _dialog->hasHeightForWidth() ? _dialog->heightForWidth(w) : hint.height();
    h = std::max(h, _dialog->minimumSizeHint().height());
    _note->setFixedWidth(w);
    const int noteHeight = _note->isVisibleTo(this) ? _note->heightForWidth(w) + 10 : 0;
    h = std::min(h, std::max(0, height() - 2 * kFrameMargin - noteHeight));
    const int top = std::max(kFrameMargin + noteHeight, (height() - h + noteHeight) / 2);
    _dialog->setGeometry((width() - w) / 2, top, w, h);
    if (noteHeight > 0) _note->setGeometry((width() - w) / 2, top - noteHeight, w, noteHeight - 10);
    update();
}

void DialogFrame::fitRows(int most) {
    // A row of buttons whose words do not fit side by side in the window
    // stands them one above the other, each whole; side by side again once
    // the window is wide enough.
    QLayout* outer = _dialog->layout();
    const QMargins margins = outer ? outer->contentsMargins() : QMargins();
    bool changed = false;
    for (QBoxLayout* row : _dialog->findChildren<QBoxLayout*>()) {
        if (!row->property(kStacksWhenNarrow).toBool()) continue;
        const QBoxLayout::Direction was = row->direction();
        row->setDirection(QBoxLayout::LeftToRight);
        const int needed = row->sizeHint().width() + margins.left() + margins.right();
        if (needed > most) row->setDirection(QBoxLayout::TopToBottom);
        changed = changed || row->direction() != was;
    }
    if (changed && outer) {
        outer->invalidate();
        outer->activate();
    }
}

QList<QWidget*> DialogFrame::tabChain() const {
    QList<QWidget*> chain;
    if (!_dialog) return chain;
    for (QWidget* w = _dialog->nextInFocusChain(); w && w != _dialog; w = w->nextInFocusChain())
        if (_dialog->isAncestorOf(w) && takesTab(w) && !chain.contains(w)) chain.append(w);
    return chain;
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event) {
    // A dialog being torn down is a dialog no more: nothing to show of it.
    if (watched == _dialogObject && !qobject_cast<QDialog*>(watched)) return false;
    if (watched == _dialog) {
        switch (event->type()) {
        case QEvent::ShowToParent: showFrame(); break;
        case QEvent::HideToParent: hideFrame(); break;
        case QEvent::LayoutRequest:
            if (isVisible())
                QMetaObject::invokeMethod(
                    this, [this] { place(); }, Qt::QueuedConnection);
            break;
        default: break;
        }
    } else if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void DialogFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(13, 13, 43, 110));
    if (!_dialog) return;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(_dialog->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
    // A soft shadow under the frame.
    for (int i = kShadow; i > 0; i -= 2) {
        QPainterPath shade;
        shade.addRoundedRect(face.adjusted(-i, -i + 4, i, i + 4), kRadius + i, kRadius + i);
        p.fillPath(shade, QColor(13, 13, 43, 6));
    }
    QPainterPath frame;
    frame.addRoundedRect(face, kRadius, kRadius);
    p.fillPath(frame, Qt::white);
    p.setPen(QPen(QColor(0xb9, 0xb9, 0xcb), 1));
    p.drawPath(frame);
}

void DialogFrame::mousePressEvent(QMouseEvent* event) {
    // Nothing under the scrim takes a click; a click on the scrim is the
    // dialog's Escape: its safe answer, or its question before work is lost.
    event->accept();
    if (_dialog && _dialog->isVisible() && !_dialog->geometry().contains(event->position().toPoint()))
        guarded(_dialog, [this] { _dialog->reject(); });
}

void DialogFrame::keyPressEvent(QKeyEvent* event) {
    // Whatever the dialog leaves stops here: the page under it sees no key.
    event->accept();
}

void DialogFrame::wheelEvent(QWheelEvent* event) { event->accept(); }

bool DialogFrame::focusNextPrevChild(bool next) {
    // Tab cycles through the dialog's widgets only.
    const QList<QWidget*> chain = tabChain();
    if (chain.isEmpty()) return true;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype size = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : size - 1) : (at + (next ? 1 : size - 1)) % size;
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

}  // namespace tavo
