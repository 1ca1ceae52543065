#include "domain/key_judge.h"

#include <limits>

namespace tavo {

namespace {

/// Places where keys are never typing: a burst is held from its first key.
bool heldFromFirstKey(KeyJudge::Place place) {
  return place == KeyJudge::Place::never || place == KeyJudge::Place::question;
}

/// Places that take no code: a scan there must look like one by its length and its gaps.
bool strict(KeyJudge::Place place) { return place == KeyJudge::Place::typing || place == KeyJudge::Place::amount; }

}  // namespace

void KeyJudge::start(const Key& key, Place place, bool scannerAtWork) {
  release();
  _place = place;
  _text = QString(key.text);
  _length = 1;
  _last = key.atMs;
  _atWork = scannerAtWork && heldFromFirstKey(place);
}

void KeyJudge::release() {
  _text.clear();
  _length = 0;
  _tabs = 0;
  _fast = 0;
  _slow = 0;
  _atWork = false;
}

bool KeyJudge::scannerLike(int fast, int slow) const {
  if (fast == 0) return false;
  return !strict(_place) || fast >= slow;
}

std::uint64_t KeyJudge::patienceMs() const {
  if (!holding() || _atWork) return 0;
  if (heldFromFirstKey(_place) || scannerLike(_fast, _slow)) return kStallMs;
  return kTypingPatienceMs;
}

bool KeyJudge::endsAtAClick() const {
  return holding() && (patienceMs() == kTypingPatienceMs || strict(_place));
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
    // The first gap that goes on is a scanner's gap of this place: where
    // codes are taken, a busy computer's 50 ms too.
    const std::uint64_t scannerGap = strict(_place) ? kScannerGapMs : kCodeGapMs;
    const bool fast = gap <= scannerGap;
    const int fastNow = _fast + (fast ? 1 : 0);
    const int slowNow = _slow + (fast ? 0 : 1);
    // In an amount a burst goes on while it may still be a scan, so a scan
    // whose first gaps a busy computer stretched leaves no digit there.
    const std::uint64_t firstGaps = _place == Place::amount ? kTypingPatienceMs : scannerGap;
    const std::uint64_t limit =
        _atWork || (scannerAtWork && heldFromFirstKey(place)) ? std::numeric_limits<std::uint64_t>::max()
                : (scannerLike(_fast, _slow) || heldFromFirstKey(_place) ? kStallMs : firstGaps);
    const bool goesOn = gap <= limit;
    // A tab is a scanner's only inside a burst that is one (a person's tab
    // after a key goes on at once, even while a code resolves); a scanner's
    // tab inside a code moves nothing.
    const bool character = key.kind == Kind::character && key.atMs != 0;
    if (goesOn && (character || (key.kind == Kind::tab && scannerLike(fastNow, slowNow)))) {
      _fast = fastNow;
      _slow = slowNow;
      _last = key.atMs;
      if (character) _text += key.text;
      ++(character ? _length : _tabs);
      verdict.action = Action::hold;
      return verdict;
    }
    const int minLength = strict(_place) ? kMinScanLength : kMinCodeLength;
    if (goesOn && key.kind == Kind::enter && _length >= minLength &&
        (scannerLike(fastNow, slowNow) || _place == Place::question)) {
      _code = _text;
      release();
      verdict.action = Action::scan;
      return verdict;
    }
    // No code: what was held goes on as typed, and this key is judged afresh.
    release();
    verdict.releaseHeld = true;
  }
  if (key.kind == Kind::character && key.atMs != 0) {
    start(key, place, scannerAtWork);
    verdict.action = Action::hold;
    return verdict;
  }
  verdict.action = Action::pass;
  return verdict;
}

}  // namespace tavo
