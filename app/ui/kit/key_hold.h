// Keys held while the program is not ready for them.
//
// A barcode scanner types a code and Return a few milliseconds a key, and the
// next code right after. While one code is looked up, and while the choice it
// needs (a size, a serial, a unit) is being opened, the next code's keys must
// neither land in a field that is about to be cleared nor answer a choice that
// was not on the screen when they were typed. So, while a KeyHold lives, every
// key press and release that reaches the application (an application-wide
// event filter, whatever window or widget it is for) is kept in order; once the
// last KeyHold is gone they are sent again, in order, to whatever has the
// keyboard then (the page puts it where the cashier types next first).
//
// Two kinds of hold:
//  - scansOnly: nothing takes a key meanwhile, and afterwards only the scans
//    among the held keys are replayed (at least kScanMinLength code keys and
//    Return, each at most kScanStallMs after the last; a sale being recorded, until the page
//    that follows it shows: the next customer's first item counts, an
//    impatient Return or Escape is ignored as a busy control would).
//  - questionsAnswer: a question, choice or sheet that has the keyboard takes
//    the keys typed into it, so the cashier can answer it, except a scan: a
//    burst of code keys that began before it showed is held on to its Return,
//    and a burst of at least kScanMinLength code keys and Return typed into it
//    (anywhere but a text field of its own) is held as the code it is, to be
//    replayed with the others. Such a hold lasts while a code is being
//    resolved, so a scanner is at work: code keys typed into a question that
//    does not take typing are a scanner's, however late a busy computer hands
//    them on. They are held on to their Return, and reach the question only
//    when a key that is no code's comes first (the question ignores them).
//
// A filter that hands keys on as typed, once it has judged them no scan,
// does so under a HandingOnKeys: no other filter judges them a second time.
// A key is judged where it is first seen: one that a widget leaves (a field
// leaves Return) goes on up to its parents, and a hold that the widget began
// meanwhile (a code's Return starts one) lets it go on (KeyPassing).
//
// A key's time is its event's timestamp; keys without one (0, made by a
// program) count as typed by a person. Tests give keys times with setKeyClock.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

namespace tavo {

/// A scanner's keys follow each other at most this far apart.
inline constexpr quint64 kScanGapMs = 50;
/// A scan is at least this many code keys before its Return.
inline constexpr int kScanMinLength = 3;
/// How long a quick key may be held back before it is known not to be a scan.
inline constexpr int kScanFlushMs = 60;
/// A burst held before a question showed goes on to its Return even when its
/// keys come this late after each other (into a question that takes no
/// typing, while a code is resolved, however late): a busy computer hands a
/// scanner's keys on in clumps, and a late Return must not answer the question.
inline constexpr quint64 kScanStallMs = 500;

/// The time of a key press in milliseconds; 0 when unknown.
using KeyClock = std::function<quint64(const QKeyEvent&)>;
/// Replaces the events' own timestamps (tests); none restores them.
void setKeyClock(KeyClock clock);
quint64 keyTime(const QKeyEvent& key);
/// A key a code is made of: one printable character, Shift at most.
bool isCodeKey(const QKeyEvent& key);
/// Shift, Control, Alt and the like pressed alone.
bool isModifierKey(const QKeyEvent& key);
/// Return or Enter without modifiers.
bool isReturnKey(const QKeyEvent& key);
/// Whether `widget` takes typed text itself: a line edit, a text box, a spin
/// box (an amount, a quantity, a name). Its keys are typing at any speed.
bool takesTyping(const QWidget* widget);
/// Whether `widget` is part of a question, choice or sheet shown over a page
/// (a dialog or bottom sheet in its window, a popup, a modal window).
bool inQuestion(const QWidget* widget);

/// While one lives, the keys sent are handed on as they were typed, by the
/// filter that judged them no scan: the other filters let them through.
class HandingOnKeys {
 public:
  HandingOnKeys();
  ~HandingOnKeys();
  HandingOnKeys(const HandingOnKeys&) = delete;
  HandingOnKeys& operator=(const HandingOnKeys&) = delete;
  static bool active();
};

/// A key goes first to the widget with the keyboard and then, while no widget
/// takes it, on up to that widget's parents; an application-wide filter sees
/// it at each. A filter judges a key where it first sees it: goingUp tells it
/// that the key it sees is that same key, on its way up.
class KeyPassing {
 public:
  /// Whether `event` at `watched` (a widget) is the key seen last, at a
  /// widget inside `watched`; otherwise it becomes the key seen last.
  bool goingUp(QObject* watched, const QEvent* event);

 private:
  const QEvent* _event = nullptr;
  int _type = 0;
  int _key = 0;
  quint64 _time = 0;
  QPointer<QWidget> _at;
};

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

/// The application-wide filter behind every KeyHold. It watches from the
/// moment it is made (the theme makes it with the application), so that a
/// hold begun while a key is handled knows that key when it goes on up.
class HeldKeys : public QObject {
  Q_OBJECT
 public:
  static HeldKeys& instance();
  ~HeldKeys() override;

  bool isHolding() const { return !_holds.empty(); }
  /// Whether keys or codes wait to be replayed.
  bool waiting() const;
  /// The note of the holds, while keys or codes wait; empty otherwise.
  QString waitingNote() const;

 signals:
  /// Whether keys or codes wait, or the note, may have changed.
  void waitingChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class KeyHold;
  HeldKeys();
  void add(KeyHold* hold);
  void remove(KeyHold* hold);
  void changed();
  bool questionsAnswer() const;
  /// Whether keys are held or the holders have codes waiting.
  bool codesWait() const;
  void keep(const QKeyEvent& key, quint64 at = 0);
  /// Drops the held keys that came under a scansOnly hold and are no scan.
  void keepOnlyScans();
  void flushTrial();
  void keepTrial();
  void replay();

  std::list<KeyHold*> _holds;
  KeyPassing _passing;
  struct Held {
    std::unique_ptr<QKeyEvent> key;
    quint64 at = 0;          // its time (presses)
    bool scansOnly = false;  // held under a scansOnly hold
  };
  std::deque<Held> _held;
  int _heldPresses = 0;
  std::vector<int> _heldDown;  // keys whose press is held: their release is too
  bool _runOpen = false;       // the held keys end with code keys not yet closed by Return
  quint64 _runLast = 0;
  // A quick burst typed into a question during a hold: a scan if Return follows.
  std::vector<std::unique_ptr<QKeyEvent>> _trial;
  std::vector<int> _trialDown;
  QPointer<QWidget> _trialTarget;
  int _trialLength = 0;
  quint64 _trialLast = 0;
  bool _replaying = false;
  bool _wasWaiting = false;
  QString _lastNote;
};

/// The line a question shows while keys or codes wait behind it (the holds'
/// note); hidden otherwise. It follows the waiting keys by itself.
class WaitingNote : public QLabel {
  Q_OBJECT
 public:
  explicit WaitingNote(QWidget* parent = nullptr);

 private:
  void follow();
};

}  // namespace tavo
