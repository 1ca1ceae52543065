#include "ui/sell/scan_keys.h"

#include "ui/kit/bottom_sheet.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>

namespace tavo {

namespace {

ScanKeys::Clock& clockSlot() {
    static ScanKeys::Clock clock;
    return clock;
}

quint64 timeOf(const QKeyEvent& key) {
    const ScanKeys::Clock& clock = clockSlot();
    return clock ? clock(key) : key.timestamp();
}

/// A key a code is made of: one printable character, Shift at most.
bool codeKey(const QKeyEvent& key) {
    if (key.text().size() != 1) return false;
    const QChar c = key.text().at(0);
    if (!c.isPrint() || c.isSpace()) return false;
    return (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
}

bool returnKey(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

std::unique_ptr<QKeyEvent> copyOf(const QKeyEvent& key) {
    auto copy = std::make_unique<QKeyEvent>(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                                            key.count());
    copy->setTimestamp(key.timestamp());
    return copy;
}

}  // namespace

ScanKeys::ScanKeys(std::function<bool(QWidget*)> accepts, QObject* parent)
    : QObject(parent), _accepts(std::move(accepts)) {
    _flush.setSingleShot(true);
    _flush.setInterval(kScanFlushMs);
    connect(&_flush, &QTimer::timeout, this, &ScanKeys::flush);
    qApp->installEventFilter(this);
}

ScanKeys::~ScanKeys() {
    if (qApp) qApp->removeEventFilter(this);
}

void ScanKeys::setClock(Clock clock) { clockSlot() = std::move(clock); }

void ScanKeys::drop() {
    _held.clear();
    _text.clear();
    _target.clear();
    _flush.stop();
}

void ScanKeys::flush() {
    _flush.stop();
    if (_held.empty()) return;
    std::vector<std::unique_ptr<QKeyEvent>> held = std::move(_held);
    const QPointer<QWidget> target = _target;
    drop();
    if (!target) return;
    _replaying = true;
    for (const std::unique_ptr<QKeyEvent>& key : held) {
        if (!target) break;
        QCoreApplication::sendEvent(target, key.get());
    }
    _replaying = false;
}

bool ScanKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide && (qobject_cast<QDialog*>(watched) || qobject_cast<BottomSheet*>(watched))) {
        emit questionClosed();
        return QObject::eventFilter(watched, event);
    }
    if (_replaying || (type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    const auto& key = *static_cast<QKeyEvent*>(event);

    if (type == QEvent::KeyRelease) {
        if (_eatReturnRelease == widget && returnKey(key)) {
            _eatReturnRelease.clear();
            return true;
        }
        // A key let go while others wait goes after them.
        if (!_held.empty() && widget == _target) {
            _held.push_back(copyOf(key));
            return true;
        }
        return false;
    }

    if (!_held.empty() && widget != _target) flush();
    if (!_accepts(widget)) return false;
    const quint64 at = timeOf(key);
    const bool quick = at != 0 && !_held.empty() && at >= _last && at - _last <= kScanGapMs;
    if (!_held.empty() && !quick) flush();

    if (at != 0 && codeKey(key)) {
        _target = widget;
        _held.push_back(copyOf(key));
        _text += key.text();
        _last = at;
        _flush.start();
        return true;
    }
    if (returnKey(key) && quick && _text.size() >= kScanMinLength) {
        const QString code = _text;
        drop();
        _eatReturnRelease = widget;
        emit scanned(code);
        return true;
    }
    flush();
    return false;
}

}  // namespace tavo
