#include "ui/kit/key_stream.h"

#include "ui/kit/field_takes.h"
#include "ui/kit/key_log.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tavo {

namespace {

/// The property that marks a question, choice or sheet drawn over a page.
constexpr const char* kQuestionMark = "tavoQuestion";

/// The property that marks a field holding keys a refused scan may have typed.
constexpr const char* kLeftoverMark = "tavoScanLeftover";

/// How late a timer may come on an idle program.
constexpr qint64 kLateMs = 20;

std::unique_ptr<QKeyEvent> copyOf(const QKeyEvent& key) {
    auto copy = std::make_unique<QKeyEvent>(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                                            key.count());
    copy->setTimestamp(key.timestamp());
    return copy;
}

bool takeOut(std::vector<int>& keys, int key) {
    const auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) return false;
    keys.erase(it);
    return true;
}

}  // namespace

/// The line edit of `widget`: itself, or a spin box's; none when it takes no text.
static QLineEdit* lineEditOf(QWidget* widget) {
    QLineEdit* line = qobject_cast<QLineEdit*>(widget);
    if (!line && qobject_cast<QAbstractSpinBox*>(widget)) line = widget->findChild<QLineEdit*>();
    if (auto* combo = qobject_cast<QComboBox*>(widget); !line && combo) line = combo->lineEdit();
    return line && !line->isReadOnly() ? line : nullptr;
}

static bool isCodeKey(const QKeyEvent& key) {
    if (key.text().size() != 1) return false;
    const QChar c = key.text().at(0);
    if (!c.isPrint() || c.isSpace()) return false;
    return (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
}

static bool isModifierKey(const QKeyEvent& key) {
    constexpr int kModifiers[] = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Meta,
                                  Qt::Key_Alt,   Qt::Key_AltGr,   Qt::Key_CapsLock};
    return std::find(std::begin(kModifiers), std::end(kModifiers), key.key()) != std::end(kModifiers);
}

/// A key that changes a line edit's text: a character, Backspace, Delete,
/// or paste, cut, undo and the like by keys. Moves (Tab, arrows, Home, End),
/// Escape, copy and select-all change nothing.
static bool editsText(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete) return true;
    constexpr QKeySequence::StandardKey kEdits[] = {QKeySequence::Paste,
                                                    QKeySequence::Cut,
                                                    QKeySequence::Undo,
                                                    QKeySequence::Redo,
                                                    QKeySequence::Backspace,
                                                    QKeySequence::Delete,
                                                    QKeySequence::DeleteEndOfWord,
                                                    QKeySequence::DeleteStartOfWord,
                                                    QKeySequence::DeleteEndOfLine,
                                                    QKeySequence::DeleteCompleteLine};
    if (std::any_of(std::begin(kEdits), std::end(kEdits), [&](QKeySequence::StandardKey k) { return key.matches(k); }))
        return true;
    return !key.text().isEmpty() && key.text().at(0).isPrint();
}

/// A line feed, as a scanner set to end its codes with CR+LF or LF sends it
/// (Ctrl+J, its text "\n").
static bool isLineFeed(const QKeyEvent& key) {
    return key.text() == QStringLiteral("\n") ||
           (key.key() == Qt::Key_J && (key.modifiers() & ~Qt::ShiftModifier) == Qt::ControlModifier);
}

static bool isReturnKey(const QKeyEvent& key) {
    return ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
            (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) ||
           isLineFeed(key);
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

/// The question, choice or sheet `widget` is part of (its window when that
/// is a popup or a modal window); none when it stands on a page.
static const QWidget* questionOf(const QWidget* widget) {
    if (!widget) return nullptr;
    const QWidget* window = widget->window();
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget())
        if (w->property(kQuestionMark).toBool()) return w;
    if ((QApplication::activePopupWidget() && window == QApplication::activePopupWidget()) ||
        (QApplication::activeModalWidget() && window == QApplication::activeModalWidget()))
        return window;
    return nullptr;
}

void markQuestion(QWidget* widget) { widget->setProperty(kQuestionMark, true); }

/// The widget `window` hands a key on to, as a widget window does: the one
/// that grabs the keyboard, the open popup's focus, or the window's focus.
/// A completer's list hands every key on to its field (its focus proxy),
/// where the typing goes on: the key is that field's, not a question's.
static QWidget* receiverOf(QWindow* window) {
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* popup = QApplication::activePopupWidget()) {
        if (QWidget* field = popup->focusProxy(); field && !popup->isAncestorOf(field)) return field;
        return popup->focusWidget() ? popup->focusWidget() : popup;
    }
    return qobject_cast<QWidget*>(window->focusObject());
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
        // Keys typed meanwhile may still wait to be handed on, queued behind
        // this timer (a page being built, a loaded computer): they get one more
        // look before the held keys go on as typed; as long again if it came late.
        if (!_secondLook) {
            _secondLook = true;
            const bool late = _patienceStarted.elapsed() > _patience.interval() + kLateMs;
            _patience.start(late ? _patience.interval() : int(kLateMs));
            return;
        }
        QWidget* target = burstTarget();
        const KeyJudge::Verdict verdict = _judge.timeUp();
        if (verdict.action != KeyJudge::Action::scan) {
            releaseBurst();
        } else if (isHolding()) {
            // A code that ended at its Tab waits with the held keys, judged again in its turn.
            keepBurst(burstEnd());
            changed();
        } else {
            scanned(target, verdict.takeBack, verdict.leftover);
        }
    });
    qApp->installEventFilter(this);
}

void KeyStream::add(KeyHold* hold) {
    // A burst being judged waits with the keys after it.
    if (_holds.empty()) keepBurst();
    _holds.push_back(hold);
    changed();
}

void KeyStream::remove(KeyHold* hold) {
    _holds.remove(hold);
    if (_holds.empty()) {
        // A burst still held in a question waits with the rest: it is answered.
        keepBurst(burstEnd());
        replay();
    }
    changed();
}

bool KeyStream::questionsAnswer() const {
    return std::none_of(_holds.begin(), _holds.end(),
                        [](const KeyHold* h) { return h->mode() == KeyHold::Mode::scansOnly; });
}

bool KeyStream::codesWait() const {
    if (std::any_of(_held.begin(), _held.end(), [](const Held& h) { return h.key->type() == QEvent::KeyPress; }))
        return true;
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
    if (key.type() == QEvent::KeyPress) _heldDown.push_back(key.key());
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
        if (verdict.scannedBefore)
            for (std::size_t k : run) keepIt[k] = true;
        if (verdict.releaseHeld || verdict.scannedBefore) run.clear();
        // A scan's second ending key is its own: it goes with it.
        if (verdict.action == KeyJudge::Action::pass || verdict.action == KeyJudge::Action::ending) continue;
        run.push_back(i);
        if (verdict.action == KeyJudge::Action::scan) {
            for (std::size_t k : run) keepIt[k] = true;
            run.clear();
        }
    }
    for (std::size_t k : run) keepIt[k] = true;
    // A release held under a scansOnly hold goes with the first press before
    // it of the same key not yet released.
    std::vector<std::size_t> down;
    for (std::size_t i = 0; i < _held.size(); ++i) {
        const int key = _held[i].key->key();
        if (_held[i].key->type() == QEvent::KeyPress) {
            down.push_back(i);
        } else if (_held[i].scansOnly) {
            const auto press =
                std::find_if(down.begin(), down.end(), [&](std::size_t d) { return _held[d].key->key() == key; });
            if (press == down.end()) continue;
            keepIt[i] = keepIt[*press];
            down.erase(press);
        }
    }
    std::deque<Held> kept;
    for (std::size_t i = 0; i < _held.size(); ++i) {
        if (keepIt[i]) {
            kept.push_back(std::move(_held[i]));
        } else if (_held[i].key->type() == QEvent::KeyPress) {
            takeOut(_heldDown, _held[i].key->key());
        }
    }
    _held = std::move(kept);
}

void KeyStream::keepBurst(quint64 at) {
    _patience.stop();
    _judge.release();
    for (const Held& h : _burst) keep(*h.key, at != 0 ? at : h.at);
    _burst.clear();
    _burstDown.clear();
}

quint64 KeyStream::burstEnd() const {
    quint64 end = 0;
    for (const Held& h : _burst) end = std::max(end, h.at);
    return end;
}

void KeyStream::replay() {
    keepOnlyScans();
    // A replayed Return may start a new hold (the page takes the next code):
    // the keys after it then wait for that one, still in order.
    while (!_held.empty() && _holds.empty()) {
        std::unique_ptr<QKeyEvent> key = std::move(_held.front().key);
        const quint64 at = _held.front().at;
        _held.pop_front();
        if (key->type() == QEvent::KeyPress) takeOut(_heldDown, key->key());
        QWidget* to = QApplication::focusWidget();
        if (!to) to = QApplication::activeWindow();
        // Judged as if it came now: a held code goes to its sink whole; a key
        // that goes on as typed goes where the keyboard is then (keys let go
        // before it may have moved it).
        if (to && !take(to, *key, at))
            QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : to, key.get());
    }
    // Keys left held (a replayed Return started a new hold) may end with a
    // burst that goes on: it stays open.
    if (_held.empty()) {
        _heldDown.clear();
        _run.release();
    }
}

bool KeyStream::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide && (qobject_cast<QDialog*>(watched) || watched->property(kQuestionMark).toBool())) {
        emit questionClosed();
        return false;
    }
    // A person's click while keys typed into a field wait only to be known no
    // code, or were typed where no code is taken however quick: they go on
    // first, into the field as it is (its selection), before the click moves
    // the focus or presses Save.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && event->spontaneous()) {
        if (_judge.endsAtAClick()) {
            letGo();
            return false;
        }
        // A person clicked: the keys let go before were no scanner's.
        if (!_judge.holding()) forgetLetGo();
        return false;
    }
    // A key is judged once, where it comes into the program: at its window,
    // before any widget (or a widget's filter) sees it. The keys the stream
    // sends on go straight to widgets, judged no more.
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    if (!watched->isWindowType()) return false;
    QWidget* widget = receiverOf(static_cast<QWindow*>(watched));
    if (!widget) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // A shortcut (Alt+Left) behind held keys waits with them: it comes on as
        // a key press, and is let go in its turn.
        const bool kept = !_holds.empty() && !(questionsAnswer() && questionOf(widget));
        // Behind keys still being judged, a key with Ctrl, Alt or Meta (never a
        // code's) ends them: they were a person's and go on as typed, and the
        // shortcut acts as it would have without them.
        if (!kept && _holds.empty() && !_burst.empty() && !isModifierKey(key) && !isLineFeed(key) &&
            (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            letGo();
            return false;
        }
        if (!kept && (_burst.empty() || !_holds.empty()) && !isLineFeed(key)) return false;
        event->accept();
        return true;
    }
    if (key_log::on() && type == QEvent::KeyPress) key_log::press(key, !_holds.empty(), int(placeOf(widget)));
    if (_holds.empty()) return take(widget, key, type == QEvent::KeyPress ? key.timestamp() : 0);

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
        if (_judge.holding() && widget == burstTarget()) {
            holdInBurst(widget, key, 0);
            return true;
        }
        if (_run.holding() || !questionsAnswer() || !questionOf(widget)) {
            keep(key);
            return true;
        }
        return false;
    }

    const quint64 at = key.timestamp();

    // A scan's second ending key (CR+LF, Return after Tab) comes while its
    // code is resolved: it is the scan's, and acts nowhere, whatever shows
    // by the time the held keys go on (a choice, a question, the next page).
    {
        const KeyJudge::Key k = judged(key, at);
        const bool ofRun = !_run.holding() && _run.endsLastScan(k);
        const bool ofJudge = !_judge.holding() && _judge.endsLastScan(k);
        if (ofRun || ofJudge) {
            if (key_log::on()) key_log::line("ending", QString());
            return true;
        }
    }

    // While a code is resolved, a scanner is at work, and a busy computer may
    // hand its keys on in clumps, seconds apart. A burst held before a question
    // showed, and code keys typed into a question that takes no typing (which
    // would only drop them), are held to their Return, however late, a tab
    // inside them and all; they reach the question only after a key that is no
    // code's. (The keyboard may move on inside the question.)
    if (_run.holding()) {
        const bool scannerAtWork = questionsAnswer() && questionOf(widget) && !takesTyping(widget);
        const KeyJudge::Verdict verdict = _run.press(judged(key, at), KeyJudge::Place::question, scannerAtWork);
        if (!verdict.releaseHeld && verdict.action != KeyJudge::Action::pass) {
            keep(key, at);
            changed();
            return true;
        }
        _run.release();
    }

    const bool intoQuestion = questionOf(widget) && !takesTyping(widget);
    if (_judge.holding() && !intoQuestion) {
        // The burst ends where the keys leave the question: what it held goes on.
        letGo();
    }
    if (_judge.holding() || (questionsAnswer() && intoQuestion)) {
        const KeyJudge::Verdict verdict = _judge.press(judged(key, at), KeyJudge::Place::question, true);
        if (verdict.scannedBefore) keepBurst(burstEnd());  // a code that ended at its Tab waits with the rest
        if (verdict.releaseHeld) releaseBurst();
        if (verdict.action == KeyJudge::Action::ending) return true;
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
    if (questionsAnswer() && questionOf(widget)) return false;  // the question's own key

    keep(key, at);
    _run.press(judged(key, at), KeyJudge::Place::question);
    changed();
    return true;
}

// --- Judging, where no key is held ---------------------------------------------------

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
    // A question shown over a page that takes codes: the page's. A field's own
    // sink (a phone's serial, a code field) takes a scan only from where it
    // stands: from its question's answers, never from another field of it nor
    // from a question over it.
    if (!questionOf(widget)) return nullptr;
    const QWidget* question = questionOf(widget);
    for (auto it = _sinks.rbegin(); it != _sinks.rend(); ++it) {
        const QWidget* area = it->area;
        if (!area || !area->isVisible() || area->window() != widget->window()) continue;
        if (takesTyping(area) && (takesTyping(widget) || questionOf(area) != question)) continue;
        return &it->take;
    }
    return nullptr;
}

KeyJudge::Place KeyStream::placeOf(QWidget* widget) {
    // A field says what it takes: codes (a sink of its own, or the code field
    // of a page that takes codes), an amount or quantity, or typing. Only a
    // field that takes codes lets a scan in; elsewhere a scan is refused, or
    // goes to the sink of the page it was scanned on, and never types there.
    if (takesTyping(widget)) {
        const bool ownSink =
            std::any_of(_sinks.begin(), _sinks.end(), [widget](const Sink& s) { return s.area == widget; });
        if (ownSink || (fieldTakes(widget) == FieldTakes::codes && sinkAt(widget))) return KeyJudge::Place::code;
        return fieldTakes(widget) == FieldTakes::amount ? KeyJudge::Place::amount : KeyJudge::Place::typing;
    }
    if (questionOf(widget)) return KeyJudge::Place::question;
    // A button takes no typing; a widget of another kind may take keys of its
    // own (a PIN pad, a calculator, a list whose typing goes on in its search).
    if (qobject_cast<QAbstractButton*>(widget)) return KeyJudge::Place::never;
    return KeyJudge::Place::typing;
}

void KeyStream::deliver(QWidget* widget, const QString& code) {
    CodeSink* sink = sinkFor(widget);
    if (key_log::on()) key_log::code(code, sink != nullptr);
    if (!sink) {
        emit scanRefused(widget);  // nothing here takes codes: it presses nothing and types nowhere
        return;
    }
    const CodeSink take = *sink;  // it may add sinks
    take(code);
}

void KeyStream::letTypingGo() {
    if (!_holds.empty() || !_judge.holding()) return;
    letGo();
}

void KeyStream::releaseBurst() {
    _patience.stop();
    if (QWidget* target = burstTarget(); isHolding() && !(target && target->isVisible())) {
        // Its question went away meanwhile: the keys wait with the others.
        keepBurst(burstEnd());
        changed();
        return;
    }
    std::vector<Held> burst = std::move(_burst);
    _burst.clear();
    _burstDown.clear();
    if (key_log::on()) key_log::typed(burst);
    bool tabbed = false;  // a Tab held with the keys moved the keyboard: the keys after it follow it
    for (Held& h : burst) {
        // A key typed into a field lands there; any other goes where the burst ended.
        QWidget* to = h.to && takesTyping(h.to) ? h.to.data() : burst.back().to.data();
        if (tabbed && to) to = to->window()->focusWidget();
        if (!to || !to->isVisible()) to = QApplication::focusWidget();
        if (to) QCoreApplication::sendEvent(to, h.key.get());
        tabbed = tabbed || (h.key->type() == QEvent::KeyPress && h.key->key() == Qt::Key_Tab);
    }
    changed();
}

void KeyStream::holdInBurst(QWidget* widget, const QKeyEvent& key, quint64 at) {
    // (The keyboard may move on in the middle of a burst: each key keeps its place.)
    _burst.push_back({copyOf(key), at, false, widget});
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
    _burst.push_back({copyOf(key), 0, false, burstTarget()});
    return true;
}

bool KeyStream::take(QWidget* widget, const QKeyEvent& key, quint64 at) {
    if (key.type() == QEvent::KeyRelease) {
        // A release follows its press: held with it, or gone with its code.
        if (takeOut(_eatRelease, key.key())) return true;
        return burstRelease(key);
    }
    // Keys let go into another field are no scan's first keys.
    if (!_letGo.empty() && !_judge.holding() && _letGo.back().field != widget) forgetLetGo();
    const FieldState before = stateOf(widget);
    QWidget* target = burstTarget();
    const KeyJudge::Verdict verdict = _judge.press(judged(key, at), placeOf(widget), false, before.field != nullptr);
    if (verdict.scannedBefore) {
        scanned(target, verdict.takeBack, verdict.leftover);
        if (verdict.action == KeyJudge::Action::ending) {
            // The scan's own second ending key: it acts nowhere.
            _eatRelease.push_back(key.key());
            return true;
        }
        if (isHolding()) {
            // The code started a hold (it is being resolved): this key waits for it.
            _judge.release();
            forgetLetGo();
            keep(key, at);
            _run.press(judged(key, at), KeyJudge::Place::question);
            changed();
            return true;
        }
    }
    if (verdict.releaseHeld) releaseBurst();
    if (verdict.letGo) {
        // Keys let go before it changed the field, or moved the keyboard: it
        // goes where the keyboard is now, into the field as they left it.
        QWidget* now = verdict.releaseHeld ? widget->window()->focusWidget() : nullptr;
        _letGo.push_back(verdict.releaseHeld ? stateOf(now ? now : widget) : before);
    }
    if (!_judge.holding() && verdict.action != KeyJudge::Action::scan)
        while (int(_letGo.size()) > _judge.letGoKeys()) _letGo.pop_front();
    if ((verdict.action == KeyJudge::Action::pass || verdict.action == KeyJudge::Action::hold) &&
        hasScanLeftover(widget)) {
        // The person answers the keys a refused scan left marked: a Return
        // keeps them (and does nothing more); the first key that edits goes on
        // over them, wherever a click or a move left the cursor. Anything else
        // (Tab, arrows, Home/End, Escape, a click, the focus going and coming
        // back) answers nothing: the mark stays, so the field still does not read.
        if (verdict.action == KeyJudge::Action::pass && isReturnKey(key)) {
            clearScanLeftover(widget);
            if (key_log::on()) key_log::line("left-kept", QString());
            _eatRelease.push_back(key.key());
            return true;
        }
        if (editsText(key)) answerLeftover(widget);
    }
    switch (verdict.action) {
    case KeyJudge::Action::pass:
        // Its window hands it on to where the keyboard is now: keys let go
        // before it may have moved it (typing on a receipt opens the next sale).
        return false;
    case KeyJudge::Action::hold: holdInBurst(widget, key, at); return true;
    case KeyJudge::Action::ending:
        // The scan's own second ending key (CR+LF): it acts nowhere.
        if (key_log::on()) key_log::line("ending", QString());
        _eatRelease.push_back(key.key());
        return true;
    case KeyJudge::Action::scan: break;
    }
    _eatRelease.push_back(key.key());
    scanned(widget, verdict.takeBack, verdict.leftover);
    return true;
}

void KeyStream::scanned(QWidget* widget, int takeBack, int leftover) {
    _patience.stop();
    _eatRelease.insert(_eatRelease.end(), _burstDown.begin(), _burstDown.end());
    _burst.clear();
    _burstDown.clear();
    QWidget* where = widget ? widget : QApplication::focusWidget();
    // The keys let go before the burst was known a scan's leave the field
    // as it was before the first of them: its text and its selection.
    const std::size_t back = std::min<std::size_t>(_letGo.size(), std::size_t(std::max(takeBack, 0)));
    if (back > 0) {
        restore(_letGo[_letGo.size() - back]);
        if (key_log::on()) key_log::line("taken-back", QString::number(takeBack));
    }
    // Keys let go before the field's last pause, near enough to the scan to
    // be its head, stay where no code is taken: shown marked, for the person
    // to keep or clear before the field is read.
    const std::size_t left = std::min<std::size_t>(_letGo.size() - back, std::size_t(std::max(leftover, 0)));
    if (left > 0 && where && !sinkFor(where)) {
        markLeftover(_letGo[_letGo.size() - back - left]);
        if (key_log::on()) key_log::line("left-marked", QString::number(left));
    }
    _letGo.clear();
    _judge.forgetLetGo();
    deliver(where, _judge.code());
}

namespace {

/// What a refused scan left marked in a line edit: the keys' place, and the
/// text the field held when they were marked.
struct LeftoverMark {
    bool on = false;
    QString text;
    int start = 0;
    int length = 0;
};

constexpr const char* kLeftoverText = "tavoScanLeftoverText";
constexpr const char* kLeftoverStart = "tavoScanLeftoverStart";
constexpr const char* kLeftoverLength = "tavoScanLeftoverLength";

LeftoverMark markOf(const QLineEdit* line) {
    LeftoverMark mark;
    mark.on = line->property(kLeftoverMark).toBool();
    if (!mark.on) return mark;
    mark.text = line->property(kLeftoverText).toString();
    mark.start = line->property(kLeftoverStart).toInt();
    mark.length = line->property(kLeftoverLength).toInt();
    return mark;
}

void setMark(QLineEdit* line, const LeftoverMark& mark) {
    line->setProperty(kLeftoverMark, mark.on ? QVariant(true) : QVariant());
    line->setProperty(kLeftoverText, mark.on ? QVariant(mark.text) : QVariant());
    line->setProperty(kLeftoverStart, mark.on ? QVariant(mark.start) : QVariant());
    line->setProperty(kLeftoverLength, mark.on ? QVariant(mark.length) : QVariant());
}

}  // namespace

bool hasScanLeftover(QWidget* field) {
    const QLineEdit* line = field ? lineEditOf(field) : nullptr;
    return line && line->property(kLeftoverMark).toBool();
}

void clearScanLeftover(QWidget* field) {
    if (QLineEdit* line = field ? lineEditOf(field) : nullptr; line && hasScanLeftover(line)) setMark(line, {});
}

void KeyStream::answerLeftover(QWidget* field) {
    QLineEdit* line = lineEditOf(field);
    if (!line) return;
    const LeftoverMark mark = markOf(line);
    if (!mark.on) return;
    setMark(line, {});
    // The text as it was marked: the key goes over the marked keys, as the
    // toast says. Changed since by other means (a paste with the mouse's
    // middle button pastes the marked keys themselves, which the marking
    // selected), the marked keys may stand anywhere in it: the key goes over
    // the whole field, so nothing the scan left is read with it.
    if (line->text() == mark.text && mark.start >= 0 && mark.length > 0 &&
        mark.start + mark.length <= line->text().size())
        line->setSelection(mark.start, mark.length);
    else line->selectAll();
}

void KeyStream::forgetLetGo() {
    _judge.forgetLetGo();
    _letGo.clear();
}

KeyStream::FieldState KeyStream::stateOf(QWidget* widget) {
    FieldState state;
    if (auto* own = dynamic_cast<GivesKeysBack*>(widget)) {
        // A widget of keys of its own (a PIN pad) gives them back as a field does.
        state.field = widget;
        state.text = own->typedKeys();
        return state;
    }
    QLineEdit* line = lineEditOf(widget);
    if (!line) return state;
    state.field = widget;
    state.text = line->text();
    const LeftoverMark mark = markOf(line);
    state.marked = mark.on;
    state.markText = mark.text;
    state.markStart = mark.start;
    state.markLength = mark.length;
    state.position = line->cursorPosition();
    state.anchor = !line->hasSelectedText()                   ? state.position
                   : state.position == line->selectionStart() ? line->selectionEnd()
                                                              : line->selectionStart();
    return state;
}

void KeyStream::markLeftover(const FieldState& before) {
    QLineEdit* line = before.field ? lineEditOf(before.field) : nullptr;
    if (!line) return;
    // What the keys changed: the text between what it kept of before at its
    // start and at its end.
    const QString was = before.text;
    const QString now = line->text();
    int head = 0;
    while (head < was.size() && head < now.size() && was[head] == now[head]) ++head;
    int tail = 0;
    while (tail < was.size() - head && tail < now.size() - head &&
           was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    if (now.size() - head - tail <= 0) return;
    line->setSelection(head, now.size() - head - tail);
    setMark(line, {true, now, head, int(now.size()) - head - tail});
}

void KeyStream::restore(const FieldState& state) {
    if (auto* own = dynamic_cast<GivesKeysBack*>(state.field.data())) {
        own->giveBack(state.text);
        return;
    }
    QLineEdit* line = state.field ? lineEditOf(state.field) : nullptr;
    if (!line) return;
    if (line->text() != state.text) {
        // As an edit, so that whatever follows the field's edits hears of it.
        line->selectAll();
        line->insert(state.text);
        if (line->text() != state.text) line->setText(state.text);
    }
    if (state.anchor != state.position) line->setSelection(state.anchor, state.position - state.anchor);
    else line->setCursorPosition(state.position);
    // A mark the keys taken back answered stands again.
    setMark(line, {state.marked, state.markText, state.markStart, state.markLength});
}

}  // namespace tavo
