#include "ui/kit/key_stream.h"

#include "ui/kit/field_takes.h"
#include "ui/kit/page.h"
#include "ui/kit/widgets.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QDialog>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace tavo {

namespace key_stream {

/// The property that marks a question, choice or sheet drawn over a page.
constexpr const char* kQuestionMark = "tavoQuestion";

/// How late a timer may come on an idle program.
constexpr qint64 kLateMs = 20;

KeyClock& clockSlot() {
  static KeyClock clock;
  return clock;
}

std::unique_ptr<QKeyEvent> copyOf(const QKeyEvent& key) {
  auto copy = std::make_unique<QKeyEvent>(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                                          key.count());
  copy->setTimestamp(key.timestamp());
  return copy;
}

/// The latest of `times`; 0 when none.
quint64 lastOf(const std::vector<quint64>& times) {
  return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

bool takeOut(std::vector<int>& keys, int key) {
  const auto it = std::find(keys.begin(), keys.end(), key);
  if (it == keys.end()) return false;
  keys.erase(it);
  return true;
}

}  // namespace key_stream

using namespace key_stream;

void setKeyClock(KeyClock clock) { clockSlot() = std::move(clock); }

quint64 keyTime(const QKeyEvent& key) {
  const KeyClock& clock = clockSlot();
  return clock ? clock(key) : key.timestamp();
}

static bool isCodeKey(const QKeyEvent& key) {
  if (key.text().size() != 1) return false;
  const QChar c = key.text().at(0);
  if (!c.isPrint() || c.isSpace()) return false;
  return (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
}

static bool isModifierKey(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
      return true;
    default:
      return false;
  }
}

static bool isReturnKey(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

/// `key`, typed at `at`, as the judge sees it.
static KeyJudge::Key judged(const QKeyEvent& key, quint64 at) {
  KeyJudge::Kind kind = KeyJudge::Kind::other;
  if (isModifierKey(key)) {
    kind = KeyJudge::Kind::modifier;
  } else if (isCodeKey(key)) {
    kind = KeyJudge::Kind::character;
  } else if (isReturnKey(key)) {
    kind = KeyJudge::Kind::enter;
  } else if (key.key() == Qt::Key_Tab && key.modifiers() == Qt::NoModifier) {
    kind = KeyJudge::Kind::tab;
  }
  return {kind, key.text().size() == 1 ? key.text().at(0) : QChar(), at};
}

bool takesTyping(const QWidget* widget) {
  if (!widget) return false;
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

bool inQuestion(const QWidget* widget) {
  if (!widget) return false;
  const QWidget* window = widget->window();
  if (QApplication::activePopupWidget() && window == QApplication::activePopupWidget()) return true;
  if (QApplication::activeModalWidget() && window == QApplication::activeModalWidget()) return true;
  for (const QWidget* w = widget; w && w != window; w = w->parentWidget())
    if (w->property(kQuestionMark).toBool()) return true;
  return false;
}

void markQuestion(QWidget* widget) { widget->setProperty(kQuestionMark, true); }

// --- Where a key is first seen ----------------------------------------------------

bool KeyStream::goingUp(QObject* watched, const QEvent* event) {
  const auto& key = *static_cast<const QKeyEvent*>(event);
  auto* widget = static_cast<QWidget*>(watched);
  // The same event, not yet let go, at a parent of where it was seen.
  if (event == _seenEvent && key.type() == _seenType && key.key() == _seenKey && key.timestamp() == _seenTime &&
      _seenAt && widget->isAncestorOf(_seenAt))
    return true;
  _seenEvent = event;
  _seenType = key.type();
  _seenKey = key.key();
  _seenTime = key.timestamp();
  _seenAt = widget;
  return false;
}

// --- KeyHold -----------------------------------------------------------------------

KeyHold::KeyHold(Mode mode, QString note) : _mode(mode), _note(std::move(note)) {
  if (!qApp) return;
  _held = true;
  KeyStream::instance().add(this);
}

KeyHold::~KeyHold() { release(); }

void KeyHold::release() {
  if (!_held || !qApp) return;
  _held = false;
  KeyStream::instance().remove(this);
}

void KeyHold::setWaitingCodes(int count) {
  if (count == _waitingCodes) return;
  _waitingCodes = count;
  if (_held) KeyStream::instance().changed();
}

// --- KeyStream ----------------------------------------------------------------------

KeyStream& KeyStream::instance() {
  // The application owns it: it goes with the application, after every page.
  static QPointer<KeyStream> keys;
  if (!keys) keys = new KeyStream;
  return *keys;
}

KeyStream::KeyStream() : QObject(qApp) {
  setObjectName(QStringLiteral("keyStream"));
  _patience.setSingleShot(true);
  connect(&_patience, &QTimer::timeout, this, [this] {
    // Late, the program was busy (a page being built, a loaded computer):
    // the keys typed meanwhile may still wait to be handed on, behind this
    // timer. They get one more look before the held keys go on as typed.
    if (!_secondLook && _patienceStarted.elapsed() > _patience.interval() + kLateMs) {
      _secondLook = true;
      _patience.start();
      return;
    }
    _judge.release();
    releaseBurst();
  });
  qApp->installEventFilter(this);
}

KeyStream::~KeyStream() {
  if (qApp) qApp->removeEventFilter(this);
}

void KeyStream::add(KeyHold* hold) {
  const bool first = _holds.empty();
  _holds.push_back(hold);
  // A burst being judged waits with the keys after it.
  if (first) keepBurst();
  // First in line of the application's filters (a filter installed again
  // moves to the front): no other filter sees a key that is held.
  if (first) qApp->installEventFilter(this);
  changed();
}

void KeyStream::remove(KeyHold* hold) {
  _holds.remove(hold);
  if (_holds.empty()) {
    // A burst still held in a question waits with the rest: it is answered.
    keepBurst(lastOf(_burstAt));
    replay();
  }
  changed();
}

bool KeyStream::questionsAnswer() const {
  return std::none_of(_holds.begin(), _holds.end(),
                      [](const KeyHold* h) { return h->mode() == KeyHold::Mode::scansOnly; });
}

bool KeyStream::codesWait() const {
  if (_heldPresses > 0) return true;
  return std::any_of(_holds.begin(), _holds.end(), [](const KeyHold* h) { return h->waitingCodes() > 0; });
}

bool KeyStream::waiting() const { return (isHolding() && !_burst.empty()) || codesWait(); }

QString KeyStream::waitingNote() const {
  if (!isHolding() || !waiting()) return {};
  for (auto it = _holds.rbegin(); it != _holds.rend(); ++it)
    if (!(*it)->note().isEmpty()) return (*it)->note();
  return {};
}

void KeyStream::changed() {
  const bool now = waiting();
  const QString note = waitingNote();
  if (now == _wasWaiting && note == _lastNote) return;
  _wasWaiting = now;
  _lastNote = note;
  emit waitingChanged();
}

void KeyStream::keep(const QKeyEvent& key, quint64 at) {
  _held.push_back({copyOf(key), at, !questionsAnswer()});
  if (key.type() == QEvent::KeyPress) {
    ++_heldPresses;
    _heldDown.push_back(key.key());
  }
}

void KeyStream::keepOnlyScans() {
  // The judge goes over the presses again, in order, as a question would
  // see them: what came under a scansOnly hold is kept only where it finds a
  // scan (code keys to their Return, however late a busy computer handed
  // them on); the rest goes. A burst cut by the end of the hold goes on in
  // the keys a later hold kept, and a burst still under way is kept: its
  // Return may follow.
  std::vector<bool> keepIt(_held.size(), false);
  std::vector<std::size_t> run;  // the presses the judge holds
  KeyJudge judge;
  for (std::size_t i = 0; i < _held.size(); ++i) {
    const Held& h = _held[i];
    if (!h.scansOnly) keepIt[i] = true;
    if (h.key->type() != QEvent::KeyPress) continue;
    const KeyJudge::Verdict verdict = judge.press(judged(*h.key, h.at), KeyJudge::Place::question);
    if (verdict.releaseHeld) run.clear();
    if (verdict.action == KeyJudge::Action::pass) continue;
    run.push_back(i);
    if (verdict.action == KeyJudge::Action::scan) {
      for (std::size_t k : run) keepIt[k] = true;
      run.clear();
    }
  }
  for (std::size_t k : run) keepIt[k] = true;
  // A release goes with the press before it of the same key.
  std::vector<std::pair<int, bool>> down;  // key, kept
  for (std::size_t i = 0; i < _held.size(); ++i) {
    const QKeyEvent& key = *_held[i].key;
    if (key.type() == QEvent::KeyPress) {
      down.emplace_back(key.key(), keepIt[i]);
    } else if (_held[i].scansOnly) {
      for (auto it = down.begin(); it != down.end(); ++it) {
        if (it->first != key.key()) continue;
        keepIt[i] = it->second;
        down.erase(it);
        break;
      }
    }
  }
  std::deque<Held> kept;
  for (std::size_t i = 0; i < _held.size(); ++i) {
    if (keepIt[i]) {
      kept.push_back(std::move(_held[i]));
    } else if (_held[i].key->type() == QEvent::KeyPress) {
      --_heldPresses;
      takeOut(_heldDown, _held[i].key->key());
    }
  }
  _held = std::move(kept);
}

void KeyStream::keepBurst(quint64 at) {
  _patience.stop();
  _judge.release();
  for (std::size_t i = 0; i < _burst.size(); ++i) keep(*_burst[i], at != 0 ? at : _burstAt[i]);
  _burst.clear();
  _burstAt.clear();
  _burstDown.clear();
  _burstTarget.clear();
}

void KeyStream::replay() {
  keepOnlyScans();
  if (_held.empty()) {
    _heldDown.clear();
    _heldPresses = 0;
    _run.release();
    return;
  }
  // A replayed key is replayed until it is let go, parents and all: a hold
  // that its handling began and ended meanwhile (a code looked up at once)
  // replays the keys after it from within, and must not end this one's.
  const QScopedValueRollback<bool> replaying(_replaying, true);
  // A replayed Return may start a new hold (the page takes the next code):
  // the keys after it then wait for that one, still in order.
  while (!_held.empty() && _holds.empty()) {
    std::unique_ptr<QKeyEvent> key = std::move(_held.front().key);
    const quint64 at = _held.front().at;
    _held.pop_front();
    if (key->type() == QEvent::KeyPress) {
      --_heldPresses;
      takeOut(_heldDown, key->key());
    }
    QWidget* to = QApplication::focusWidget();
    if (!to) to = QApplication::activeWindow();
    // Judged as if it came now: a held code goes to its sink whole.
    if (to && !take(to, *key, at)) handOn(to, *key);
  }
  // Keys left held (a replayed Return started a new hold) may end with a
  // burst that goes on: it stays open.
  if (_held.empty()) {
    _heldDown.clear();
    _heldPresses = 0;
    _run.release();
  }
}

bool KeyStream::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Hide && (qobject_cast<QDialog*>(watched) || watched->property(kQuestionMark).toBool())) {
    emit questionClosed();
    return false;
  }
  if (type == QEvent::ShortcutOverride) {
    // A shortcut (Alt+Left) behind held keys waits with them: it comes on as
    // a key press, and is let go in its turn.
    if (_replaying || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const bool kept = !_holds.empty() && !(questionsAnswer() && inQuestion(widget));
    if (!kept && (_burst.empty() || !_holds.empty())) return false;
    event->accept();
    return true;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  if (!watched->isWidgetType()) return false;
  // Keys sent on by the stream itself are judged no more (and are not seen:
  // the key being judged goes on up as it was).
  if (_replaying) return false;
  // Judged where it was first seen (let through then, or the hold began after).
  if (goingUp(watched, event)) return false;
  auto* widget = static_cast<QWidget*>(watched);
  const auto& key = *static_cast<QKeyEvent*>(event);
  if (_holds.empty()) return take(widget, key, type == QEvent::KeyPress ? keyTime(key) : 0);

  if (type == QEvent::KeyRelease) {
    // A release follows its press: held with it, tried with it, or let through.
    if (burstRelease(key)) return true;
    if (takeOut(_heldDown, key.key())) {
      _held.push_back({copyOf(key), 0, !questionsAnswer()});
      return true;
    }
    return false;
  }

  // Shift for a capital goes wherever the burst it is in goes.
  if (isModifierKey(key)) {
    if (_judge.holding() && widget == _burstTarget) {
      holdInBurst(widget, key, 0);
      return true;
    }
    if (_run.holding() || !questionsAnswer() || !inQuestion(widget)) {
      keep(key);
      return true;
    }
    return false;
  }

  const quint64 at = keyTime(key);

  // A burst held before a question showed goes on being held, to its Return,
  // as the judge finds it: however late its keys come into a question that
  // takes no typing while a code is being resolved (a scanner's, handed on in
  // clumps by a busy computer), a tab inside it and all.
  if (_run.holding()) {
    const bool scannerAtWork = questionsAnswer() && inQuestion(widget) && !takesTyping(widget);
    const KeyJudge::Verdict verdict = _run.press(judged(key, at), KeyJudge::Place::question, scannerAtWork);
    if (!verdict.releaseHeld && verdict.action != KeyJudge::Action::pass) {
      keep(key, at);
      changed();
      return true;
    }
    _run.release();
  }

  // Keys typed into a question that takes no typing while a code is being
  // resolved: a scanner is at work, and a busy computer may hand its keys on
  // in clumps, seconds apart. The judge holds its code keys (and a tab
  // inside them) to their Return, however late: a question that takes no
  // typing would only drop them. They reach it only when a key that is no
  // code's comes first. (The keyboard may move on inside the question.)
  const bool intoQuestion = inQuestion(widget) && !takesTyping(widget);
  if (_judge.holding() && !intoQuestion) {
    // The burst ends where the keys leave the question: what it held goes on.
    _judge.release();
    releaseBurst();
  }
  if (_judge.holding() || (questionsAnswer() && intoQuestion)) {
    const KeyJudge::Verdict verdict = _judge.press(judged(key, at), KeyJudge::Place::question, true);
    if (verdict.releaseHeld) releaseBurst();
    if (verdict.action == KeyJudge::Action::hold) {
      holdInBurst(widget, key, at);
      changed();
      return true;
    }
    if (verdict.action == KeyJudge::Action::scan) {
      // The code waits with the held keys, Return and all, as one burst.
      keepBurst(at);
      keep(key, at);
      changed();
      return true;
    }
  }
  if (questionsAnswer() && inQuestion(widget)) return false;  // the question's own key

  keep(key, at);
  _run.press(judged(key, at), KeyJudge::Place::question);
  changed();
  return true;
}

// --- Judging, where no key is held ---------------------------------------------------

namespace {

/// A shortcut of `at` or of what holds it that `key` is the sequence of.
QShortcut* shortcutFor(QWidget* at, const QKeyEvent& key) {
  if (!(key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))) return nullptr;
  const QKeySequence sequence(key.keyCombination());
  for (QWidget* w = at; w; w = w->parentWidget())
    for (QShortcut* shortcut : w->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
      if (shortcut->isEnabled() && shortcut->key() == sequence) return shortcut;
  return nullptr;
}

}  // namespace

void KeyStream::handOn(QWidget* to, QKeyEvent& key) {
  const QScopedValueRollback<bool> replaying(_replaying, true);
  // A shortcut that waited comes on as the shortcut it is.
  if (key.type() == QEvent::KeyPress) {
    if (QShortcut* shortcut = shortcutFor(to, key)) {
      _shortcutDown.push_back(key.key());
      emit shortcut->activated();
      return;
    }
  } else if (takeOut(_shortcutDown, key.key())) {
    return;
  }
  QCoreApplication::sendEvent(to, &key);
}

void KeyStream::addSink(QWidget* area, CodeSink sink) {
  std::erase_if(_sinks, [](const Sink& s) { return !s.area; });
  _sinks.push_back({area, std::move(sink)});
}

void KeyStream::addCodeField(QLineEdit* field) {
  addSink(field, [field = QPointer<QLineEdit>(field)](const QString& code) {
    if (field) field->setText(code);
  });
}

CodeSink* KeyStream::sinkAt(QWidget* widget) {
  for (auto it = _sinks.rbegin(); it != _sinks.rend(); ++it)
    if (it->area && (it->area == widget || it->area->isAncestorOf(widget))) return &it->take;
  return nullptr;
}

CodeSink* KeyStream::sinkFor(QWidget* widget) {
  if (CodeSink* sink = sinkAt(widget)) return sink;
  // A question shown over a page that takes codes: the page's.
  if (!inQuestion(widget)) return nullptr;
  for (auto it = _sinks.rbegin(); it != _sinks.rend(); ++it)
    if (it->area && it->area->isVisible() && it->area->window() == widget->window()) return &it->take;
  return nullptr;
}

KeyJudge::Place KeyStream::placeOf(QWidget* widget) {
  // A field says what it takes: codes (a sink of its own, or the code field
  // of a page that takes codes), an amount or quantity, or typing. Only a
  // field that takes codes lets a scan in; elsewhere a scan is refused, or
  // goes to the sink of the page it was scanned on, and never types there.
  if (takesTyping(widget)) {
    const bool ownSink = std::any_of(_sinks.begin(), _sinks.end(), [widget](const Sink& s) { return s.area == widget; });
    if (ownSink || (fieldTakes(widget) == FieldTakes::codes && sinkAt(widget))) return KeyJudge::Place::code;
    return fieldTakes(widget) == FieldTakes::amount ? KeyJudge::Place::amount : KeyJudge::Place::typing;
  }
  if (inQuestion(widget)) return KeyJudge::Place::question;
  // A button takes no typing; a widget of another kind may take keys of its
  // own (a PIN pad, a calculator, a list whose typing goes on in its search).
  if (qobject_cast<QAbstractButton*>(widget)) return KeyJudge::Place::never;
  return KeyJudge::Place::typing;
}

void KeyStream::deliver(QWidget* widget, const QString& code) {
  if (CodeSink* sink = sinkFor(widget)) {
    const CodeSink take = *sink;  // it may add sinks
    take(code);
    return;
  }
  // Nothing here takes codes: the code presses nothing and types nowhere.
  Page* page = nullptr;
  for (QWidget* w = widget; w && !page; w = w->parentWidget()) page = qobject_cast<Page*>(w);
  if (!page) {
    for (Page* p : widget->window()->findChildren<Page*>())
      if (p->isVisible()) page = p;
  }
  if (page) toast(widget, page->container().read(trProvider)("scan_where"), true);
}

void KeyStream::releaseBurst() {
  _patience.stop();
  if (isHolding() && !(_burstTarget && _burstTarget->isVisible())) {
    // Its question went away meanwhile: the keys wait with the others.
    keepBurst(lastOf(_burstAt));
    changed();
    return;
  }
  std::vector<std::unique_ptr<QKeyEvent>> burst = std::move(_burst);
  _burst.clear();
  _burstAt.clear();
  _burstDown.clear();
  QPointer<QWidget> target = _burstTarget;
  _burstTarget.clear();
  for (const auto& key : burst) {
    QWidget* to = target && target->isVisible() ? target.data() : QApplication::focusWidget();
    if (to) handOn(to, *key);
  }
  changed();
}

void KeyStream::holdInBurst(QWidget* widget, const QKeyEvent& key, quint64 at) {
  // (The page may move the keyboard on in the middle of a burst.)
  _burstTarget = widget;
  _burst.push_back(copyOf(key));
  _burstAt.push_back(at);
  _burstDown.push_back(key.key());
  const std::uint64_t patience = _judge.patienceMs();
  if (patience > 0) {
    _patience.start(int(patience));
    _patienceStarted.start();
    _secondLook = false;
  } else {
    _patience.stop();
  }
}

bool KeyStream::burstRelease(const QKeyEvent& key) {
  if (!takeOut(_burstDown, key.key())) return false;
  _burst.push_back(copyOf(key));
  _burstAt.push_back(0);
  return true;
}

bool KeyStream::take(QWidget* widget, const QKeyEvent& key, quint64 at) {
  if (key.type() == QEvent::KeyRelease) {
    // A release follows its press: held with it, or gone with its code.
    if (takeOut(_eatRelease, key.key())) return true;
    return burstRelease(key);
  }
  const KeyJudge::Verdict verdict = _judge.press(judged(key, at), placeOf(widget), false);
  QWidget* const focus = QApplication::focusWidget();
  if (verdict.releaseHeld) releaseBurst();
  switch (verdict.action) {
    case KeyJudge::Action::pass:
      // Keys let go before it moved the keyboard (typing on a receipt opens
      // the next sale): this key follows them there.
      if (QWidget* now = QApplication::focusWidget(); verdict.releaseHeld && now && now != focus) {
        std::unique_ptr<QKeyEvent> copy = copyOf(key);
        handOn(now, *copy);
        return true;
      }
      return false;
    case KeyJudge::Action::hold:
      holdInBurst(widget, key, at);
      return true;
    case KeyJudge::Action::scan:
      break;
  }
  _patience.stop();
  _eatRelease.insert(_eatRelease.end(), _burstDown.begin(), _burstDown.end());
  _eatRelease.push_back(key.key());
  _burst.clear();
  _burstAt.clear();
  _burstDown.clear();
  _burstTarget.clear();
  deliver(widget, _judge.code());
  return true;
}

}  // namespace tavo
