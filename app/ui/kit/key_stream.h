// The window's one key stream. Every key press and release of the
// application passes one event filter, once, at the window it comes to,
// before any widget sees it (so shortcuts such as Alt+Left wait with the
// rest). The keys it sends on go straight to their widgets.
//
// Each key is judged by a KeyJudge from its time and the kind of place it
// would reach: a field a person types into, a field or page that takes codes
// (a sink's), an amount, a place where keys are never typing (a button, a
// tile, a receipt), or a question or choice. A person's keys go on as typed;
// a scanner's code goes whole to the sink of the page it was scanned on, never
// to a button or a question. On a page with no sink, a scan is refused whole
// (scanRefused: watch_keys.h says where to scan), and nothing else happens.
//
// A key typed into a line edit goes on at once; the stream keeps, for each
// key let go, the field and its text and selection before it. When keys
// after it at a scanner's pace end as a code, the keys let go before them
// were its first: the field gets back what it held, and the code is
// delivered or refused whole.
//
// While a KeyHold lives (a code is resolved, a sale is recorded), keys wait:
//  - scansOnly: nothing takes a key meanwhile, and afterwards only the scans
//    among the held keys go on (a sale being recorded, until the page that
//    follows it shows: the next customer's first item counts, an impatient
//    Return or Escape is ignored as a busy control would).
//  - questionsAnswer: a question, choice or sheet that has the keyboard takes
//    the keys typed into it, so the cashier can answer it, except a scan: a
//    burst of code keys that began before it showed, or typed into it
//    (anywhere but a text field of its own), is judged by the same KeyJudge,
//    a tab inside it and all, and held to its Return as the code it is,
//    however late a busy computer hands it on (a code is being resolved: a
//    scanner is at work).
// Once the last hold goes the stream judges the held keys again, in order, as
// if they came then, until one of them starts a new hold.
//
// A scan's ending is all its ending keys: a second Return (CR+LF), a Return
// after its Tab, at a scanner's pace, acts nowhere, also when it comes while
// the code is resolved. A scan refused where keys let go before the field's
// last pause may be its head leaves them marked (selected) in the field:
// the field's first Return then only keeps them, its first key that edits
// goes over them wherever the cursor was left (a click, Home, an arrow),
// and an amount does not read until the person kept or typed over them.
//
// A key's time is its event's timestamp; keys without one (0, made by a
// program) count as typed by a person.
#pragma once

#include "domain/key_judge.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class QLineEdit;
class QWidget;

namespace tavo {

/// Marks `widget` (a dialog's frame, a bottom sheet) as a question shown over a page.
void markQuestion(QWidget* widget);

/// Whether `field` (a line edit, or the spin box or drop-down holding one)
/// shows keys marked that a refused scan may have typed: its reading waits
/// until the person keeps them (Return) or types over them.
bool hasScanLeftover(QWidget* field);
/// The person kept or cleared what the field shows.
void clearScanLeftover(QWidget* field);

class KeyHold {
public:
    enum class Mode { scansOnly, questionsAnswer };

    /// Holds the keys from now on. `note` (translated) is what questions shown
    /// meanwhile say while keys or codes wait.
    explicit KeyHold(Mode mode = Mode::questionsAnswer, QString note = {});
    /// Lets go; the last hold to go replays the held keys.
    ~KeyHold();
    /// Lets go now, whoever still has the hold (a hold handed on in a value
    /// that is copied).
    void release();
    KeyHold(const KeyHold&) = delete;
    KeyHold& operator=(const KeyHold&) = delete;

    /// Codes the holder has waiting besides the held keys (for the note).
    void setWaitingCodes(int count);

    Mode mode() const { return _mode; }
    const QString& note() const { return _note; }
    int waitingCodes() const { return _waitingCodes; }

private:
    Mode _mode;
    QString _note;
    int _waitingCodes = 0;
    bool _held = false;
};

/// Where a page's codes go.
using CodeSink = std::function<void(const QString& code)>;

/// The application-wide filter. It watches from the moment it is made
/// (watchKeys makes it with the application).
class KeyStream : public QObject {
    Q_OBJECT
public:
    static KeyStream& instance();

    /// Codes scanned on `area` (a page, or a field that takes codes, also in a
    /// question) go to `sink` while `area` lives; so do a page's codes scanned
    /// on a question over it, and a field's scanned on its own question's
    /// buttons. A scan into the field is a code, never typing; its Return
    /// answers nothing.
    void addSink(QWidget* area, CodeSink sink);
    /// `field` takes codes: each scan into it stands there whole, in place of
    /// what it held (a barcode, a serial to look for), and its Return does
    /// nothing.
    void addCodeField(QLineEdit* field);

    /// Keys the judge holds only to learn whether they are a code go on now,
    /// as typed, into the fields they were typed in. A page calls it before it
    /// reads its fields for an action the person chose (Save, Finish), so that
    /// it reads all that was typed, never only the keys let through so far.
    /// Keys a KeyHold holds still wait.
    void letTypingGo();

    bool isHolding() const { return !_holds.empty(); }
    /// Whether keys or codes wait to be replayed.
    bool waiting() const;
    /// The note of the holds, while keys or codes wait; empty otherwise.
    QString waitingNote() const;

signals:
    /// Whether keys or codes wait, or the note, may have changed.
    void waitingChanged();
    /// A dialog or bottom sheet anywhere was hidden.
    void questionClosed();
    /// A scan came to `where`, where nothing takes codes; it was refused whole.
    void scanRefused(QWidget* where);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class KeyHold;
    KeyStream();
    void add(KeyHold* hold);
    void remove(KeyHold* hold);
    void changed();
    bool questionsAnswer() const;
    /// Whether keys are held or the holders have codes waiting.
    bool codesWait() const;
    void keep(const QKeyEvent& key, quint64 at = 0);
    /// Drops the held keys that came under a scansOnly hold and are no scan.
    void keepOnlyScans();
    /// The burst the judge holds waits with the held keys, every key at `at`
    /// (0: each at its own time).
    void keepBurst(quint64 at = 0);
    /// The time of the burst's last press; 0 when none.
    quint64 burstEnd() const;
    /// Where the burst's last key was typed; none when no burst.
    QWidget* burstTarget() const { return _burst.empty() ? nullptr : _burst.back().to.data(); }
    void replay();
    KeyJudge::Place placeOf(QWidget* widget);
    /// Judges a key typed at `at` (or its release) where no key is held;
    /// true when taken.
    bool take(QWidget* widget, const QKeyEvent& key, quint64 at);
    /// The sink of `widget` or of what holds it; none when none takes codes.
    CodeSink* sinkAt(QWidget* widget);
    /// The sink for a code scanned at `widget` (or on a question over a page
    /// that takes codes); none when the page takes none.
    CodeSink* sinkFor(QWidget* widget);
    void deliver(QWidget* widget, const QString& code);
    /// The burst held by the judge goes on as typed (during a hold, it waits
    /// with the held keys once its question went away).
    void releaseBurst();
    /// The judge lets its burst go: it goes on as typed.
    void letGo() {
        _judge.release();
        releaseBurst();
    }
    /// The burst held is a code scanned at `widget`: the keys let go before
    /// it (`takeBack` of them) leave their field, and the code goes to the
    /// sink there, or is refused; where it is refused, the `leftover` keys
    /// let go before those stay marked.
    void scanned(QWidget* widget, int takeBack, int leftover = 0);
    /// What a line edit holds before a key is let go into it.
    struct FieldState {
        QPointer<QWidget> field;  // none: not a line edit
        QString text;
        int anchor = 0;  // the selection, from anchor to position
        int position = 0;
        // Keys a refused scan left marked there: their place and the text then.
        bool marked = false;
        QString markText;
        int markStart = 0;
        int markLength = 0;
    };
    static FieldState stateOf(QWidget* widget);
    static void restore(const FieldState& state);
    /// Selects and marks what the keys let go since `before` left in its field.
    static void markLeftover(const FieldState& before);
    /// A key that edits answers the keys marked in `field`: where the field
    /// holds the text it was marked with, they are selected again, so the key
    /// goes over them wherever the cursor was left.
    static void answerLeftover(QWidget* field);
    /// The keys let go are no scan's.
    void forgetLetGo();
    /// The judge holds `key`, typed at `at` into `widget`, with its burst.
    void holdInBurst(QWidget* widget, const QKeyEvent& key, quint64 at);
    /// A release whose press the judge holds goes with it; true when taken.
    bool burstRelease(const QKeyEvent& key);

    std::list<KeyHold*> _holds;
    struct Held {
        std::unique_ptr<QKeyEvent> key;
        quint64 at = 0;          // its time (presses)
        bool scansOnly = false;  // held under a scansOnly hold
        QPointer<QWidget> to;    // where a burst's key was typed
    };
    std::deque<Held> _held;
    std::vector<int> _heldDown;  // keys whose press is held: their release is too
    KeyJudge _run;               // the burst the held keys end with, to its Return
    bool _wasWaiting = false;
    QString _lastNote;

    // The burst the judge holds, and its target: where nothing is held, or
    // typed into a question during a hold (a scan if its Return follows).
    KeyJudge _judge;
    std::vector<Held> _burst;
    std::vector<int> _burstDown;
    std::vector<int> _eatRelease;   // releases of a code's keys
    std::deque<FieldState> _letGo;  // each key the judge let go and may take back: its field before it
    QTimer _patience;
    QElapsedTimer _patienceStarted;
    bool _secondLook = false;  // the patience came late once: it waits once more

    struct Sink {
        QPointer<QWidget> area;
        CodeSink take;
    };
    std::vector<Sink> _sinks;
};

}  // namespace tavo
