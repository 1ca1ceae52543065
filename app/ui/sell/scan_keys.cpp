#include "ui/sell/scan_keys.h"

#include "ui/kit/bottom_sheet.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>

namespace tavo {

namespace {

std::unique_ptr<QKeyEvent> copyOf(const QKeyEvent& key) {
    auto copy = std::make_unique<QKeyEvent>(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                                            key.count());
    copy->setTimestamp(key.timestamp());
    return copy;
}

}  // namespace

ScanKeys::ScanKeys(std::function<bool(QWidget*)> accepts, QObject* parent)
    : QObject(parent), _accepts(std::move(accepts)) {
    HeldKeys::instance();  // the holds watch before this does
    _flush.setSingleShot(true);
    connect(&_flush, &QTimer::timeout, this, &ScanKeys::flush);
    qApp->installEventFilter(this);
}

ScanKeys::~ScanKeys() {
    if (qApp) qApp->removeEventFilter(this);
}

void ScanKeys::drop() {
    _scanner = false;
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
    // No scan: they go on as typed, judged by no other filter again.
    const HandingOnKeys handing;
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
    if (_replaying || HandingOnKeys::active() || (type != QEvent::KeyPress && type != QEvent::KeyRelease) ||
        !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    const auto& key = *static_cast<QKeyEvent*>(event);

    if (type == QEvent::KeyRelease) {
        if (_eatReturnRelease == widget && isReturnKey(key)) {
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

    // Shift for a capital is part of the burst it comes in.
    if (isModifierKey(key) && !_held.empty() && widget == _target) {
        _held.push_back(copyOf(key));
        return true;
    }
    if (!_held.empty() && widget != _target) {
        // The page moved the keyboard on in the middle of a burst (a page
        // that finished loading focuses its first button): the burst goes on.
        if (_accepts(widget)) {
            _target = widget;
        } else {
            flush();
        }
    }
    if (!_accepts(widget)) return false;
    const quint64 at = keyTime(key);
    // Once two keys of a burst came as only a scanner types them, the burst
    // is a scanner's: a busy computer may hand its other keys on late. Where
    // keys are never typing, it is a scanner's from its first key.
    const bool onlyScans = _onlyScans && _onlyScans(widget);
    const quint64 gap = _scanner || onlyScans ? kScanStallMs : kScanGapMs;
    const bool quick = at != 0 && !_held.empty() && at >= _last && at - _last <= gap;
    if (!_held.empty() && !quick) flush();

    if (at != 0 && isCodeKey(key)) {
        if (quick && at - _last <= kScanGapMs) _scanner = true;
        _target = widget;
        _held.push_back(copyOf(key));
        _text += key.text();
        _last = at;
        // Keys that would reach a person's field go on to it soon. Where
        // nothing takes them, they wait for the next key: a computer that is
        // slow to hand the rest of the code on (later than any timer) must
        // not cut the code in two.
        if (onlyScans) {
            _flush.stop();
        } else {
            _flush.start(_scanner ? int(kScanStallMs) : kScanFlushMs);
        }
        return true;
    }
    if (isReturnKey(key) && quick && _text.size() >= kScanMinLength) {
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
