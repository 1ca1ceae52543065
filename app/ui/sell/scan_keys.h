// Telling a scanner from a person at the keyboard. A scanner is a keyboard
// that types a code and Return with only a few milliseconds between keys; a
// person never types three keys and Return that fast.
//
// ScanKeys watches the key presses that `accepts` says are its own (the sell
// page uses it for every widget of the page but its fields, and for the
// questions and sheets open over the page). Printable keys that follow each
// other within kScanGapMs are held back from the widget; when Return follows
// just as fast after at least kScanMinLength of them, they were a scan: the
// widget never sees them nor the Return, and `scanned` gives the code.
// Anything slower, or any other key, lets the held keys go on to the widget
// first, in order, so typing loses nothing (a held key waits at most
// kScanFlushMs). Once two keys of a burst came that fast, it is a scanner's:
// its later keys may come up to kScanStallMs apart (a busy computer hands
// them on in clumps) and still make one code.
//
// Where keys are never typing (a page without a field, a button), a burst
// is a scanner's from its first key: its keys may come up to kScanStallMs
// apart from the start, and they wait for their Return (or for a key that is
// no part of a code) however long the computer takes to hand them on, since
// nothing there would take them anyway.
//
// A key's time is its event's timestamp. Events without one (timestamp 0,
// made up by a program rather than a keyboard) count as typing, since how
// fast they came is unknown; tests give their keys times with setClock.
#pragma once

#include "ui/kit/key_hold.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QKeyEvent;
class QWidget;

namespace tavo {

class ScanKeys : public QObject {
    Q_OBJECT
public:
    /// Watches the application's key presses on widgets that `accepts` names.
    ScanKeys(std::function<bool(QWidget*)> accepts, QObject* parent);
    ~ScanKeys() override;

    /// Among the watched widgets, those whose keys are never typing: a burst
    /// there is a scanner's from its first key, and is held to its Return.
    void setOnlyScans(std::function<bool(QWidget*)> onlyScans) { _onlyScans = std::move(onlyScans); }

    /// The time of a key press in milliseconds; 0 when unknown. None restores
    /// the events' own timestamps. (The clock of every key reader: setKeyClock.)
    using Clock = KeyClock;
    static void setClock(Clock clock) { setKeyClock(std::move(clock)); }

signals:
    /// A code came as a scan (its keys and Return went nowhere else).
    void scanned(const QString& code);
    /// A dialog or bottom sheet anywhere was hidden.
    void questionClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void flush();
    void drop();

    std::function<bool(QWidget*)> _accepts;
    std::function<bool(QWidget*)> _onlyScans;
    QPointer<QWidget> _target;
    std::vector<std::unique_ptr<QKeyEvent>> _held;
    QString _text;
    quint64 _last = 0;
    bool _scanner = false;  // the burst held has come as fast as a scanner types
    bool _replaying = false;
    QPointer<QWidget> _eatReturnRelease;
    QTimer _flush;
};

}  // namespace tavo
