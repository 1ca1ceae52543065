#include "domain/key_judge.h"

#include <limits>

namespace tavo {

namespace {

/// Places where keys are never typing: a burst is held from its first key.
bool heldFromFirstKey(KeyJudge::Place place) {
  return place == KeyJudge::Place::never || place == KeyJudge::Place::question;
}

}  // namespace

void KeyJudge::start(const Key& key, Place place, bool scannerAtWork) {
  _place = place;
  _text = QString(key.text);
  _length = 1;
  _tabs = 0;
  _last = key.atMs;
  _scanner = false;
  _atWork = scannerAtWork && heldFromFirstKey(place);
}

void KeyJudge::release() {
  _text.clear();
  _length = 0;
  _tabs = 0;
  _scanner = false;
  _atWork = false;
}

std::uint64_t KeyJudge::patienceMs() const {
  if (!holding() || _atWork) return 0;
  if (_place == Place::never || _place == Place::question) return kStallMs;
  return _scanner ? kStallMs : kTypingPatienceMs;
}

KeyJudge::Verdict KeyJudge::press(const Key& key, Place place, bool scannerAtWork) {
  Verdict verdict;
  if (key.kind == Kind::modifier) {
    // Shift for a capital goes with the burst it comes in.
    verdict.action = holding() ? Action::hold : Action::pass;
    return verdict;
  }
  if (holding()) {
    const std::uint64_t gap =
        key.atMs != 0 && key.atMs >= _last ? key.atMs - _last : std::numeric_limits<std::uint64_t>::max();
    const bool fast = gap <= kScannerGapMs;
    const std::uint64_t limit =
        _atWork ? std::numeric_limits<std::uint64_t>::max()
                : (_scanner || heldFromFirstKey(_place) ? kStallMs : kScannerGapMs);
    const bool goesOn = gap <= limit && place != Place::amount;
    if (goesOn && key.kind == Kind::character && key.atMs != 0) {
      _scanner = _scanner || fast;
      _text += key.text;
      ++_length;
      _last = key.atMs;
      verdict.action = Action::hold;
      return verdict;
    }
    // A tab is a scanner's only inside a burst that is one (a person's tab
    // after a key goes on at once, even while a code resolves).
    const bool scanner = _scanner || fast;
    if (goesOn && key.kind == Kind::tab && scanner) {
      // A scanner that sends a tab inside a code: it moves nothing.
      _scanner = true;
      ++_tabs;
      _last = key.atMs;
      verdict.action = Action::hold;
      return verdict;
    }
    if (goesOn && key.kind == Kind::enter && _length >= kMinCodeLength && (scanner || _place == Place::question)) {
      _code = _text;
      release();
      verdict.action = Action::scan;
      return verdict;
    }
    // No code: what was held goes on as typed, and this key is judged afresh.
    release();
    verdict.releaseHeld = true;
  }
  if (key.kind == Kind::character && key.atMs != 0 && place != Place::amount) {
    start(key, place, scannerAtWork);
    verdict.action = Action::hold;
    return verdict;
  }
  verdict.action = Action::pass;
  return verdict;
}

}  // namespace tavo
