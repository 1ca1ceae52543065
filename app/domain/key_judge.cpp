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

/// Two keys this close are a scanner's at `place`: where codes are taken, a busy computer's 50 ms too.
std::uint64_t scannerGapAt(KeyJudge::Place place) {
    return strict(place) ? KeyJudge::kScannerGapMs : KeyJudge::kCodeGapMs;
}

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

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
    _taken = 0;
    _leftover = 0;
    _endsInTab = false;
    _atWork = false;
    _letGo.clear();
    _before = 0;
}

bool KeyJudge::scannerLike(int fast, int slow) const {
    if (fast == 0) return false;
    return !strict(_place) || fast >= slow;
}

bool KeyJudge::isCode(int fast, int slow) const {
    const int minLength = strict(_place) ? kMinScanLength : kMinCodeLength;
    // Keys let go before the burst count to its length, but the keys held at
    // a scanner's pace must be most of a scan: a busy computer may have let
    // go a long head (eight keys of a thirteen-digit code), never a person's
    // clump of two or three keys at the end of an amount.
    const int minHeld = strict(_place) ? kMinScanLength - 2 : kMinCodeLength - 1;
    if (_length < minLength || _length - _taken < minHeld) return false;
    return scannerLike(fast, slow) || _place == Place::question;
}

KeyJudge::Verdict KeyJudge::scanned(std::uint64_t atMs) {
    Verdict verdict;
    _code = _text;
    verdict.takeBack = _taken;
    verdict.leftover = _leftover;
    verdict.action = Action::scan;
    release();
    // Ending keys the scanner sends after this one are the scan's own.
    _afterScan = true;
    _endedAt = atMs;
    return verdict;
}

bool KeyJudge::endsLastScan(const Key& key) {
    if (key.kind == Kind::modifier) return false;
    const bool ending = _afterScan && (key.kind == Kind::enter || key.kind == Kind::tab) && key.atMs != 0 &&
                        key.atMs >= _endedAt && key.atMs - _endedAt <= kEndingMs;
    _afterScan = ending;
    if (ending) _endedAt = key.atMs;
    return ending;
}

std::uint64_t KeyJudge::patienceMs() const {
    if (!holding() || _atWork) return 0;
    if (_endsInTab) return kTabEndMs;
    if (heldFromFirstKey(_place) || scannerLike(_fast, _slow)) return kStallMs;
    return kTypingPatienceMs;
}

bool KeyJudge::endsAtAClick() const { return holding() && (patienceMs() == kTypingPatienceMs || strict(_place)); }

KeyJudge::Verdict KeyJudge::timeUp() {
    if (_endsInTab && isCode(_fast, _slow)) return scanned(_last);
    release();
    Verdict verdict;
    verdict.releaseHeld = true;
    return verdict;
}

KeyJudge::Verdict KeyJudge::press(const Key& key, Place place, bool scannerAtWork, bool intoTextField) {
    Verdict verdict;
    if (key.kind == Kind::modifier) {
        // Shift for a capital goes with the burst it comes in.
        verdict.action = holding() ? Action::hold : Action::pass;
        return verdict;
    }
    const bool character = key.kind == Kind::character && key.atMs != 0;
    if (!holding() && endsLastScan(key)) {
        // The scanner's second ending key (Return after Return, Return after Tab).
        verdict.action = Action::ending;
        return verdict;
    }
    if (holding()) {
        const std::uint64_t gap = key.atMs != 0 && key.atMs >= _last ? key.atMs - _last : kNever;
        if (_endsInTab && (gap > kTabEndMs || !(character || key.kind == Kind::enter))) {
            // No key followed the Tab at once: it ended the burst, as a Return would.
            if (isCode(_fast, _slow)) {
                verdict = scanned(_last);
                verdict.scannedBefore = true;
                verdict.action = endsLastScan(key) ? Action::ending : Action::pass;
                if (verdict.action == Action::ending) return verdict;
            } else {
                release();
                verdict.releaseHeld = true;
            }
        }
    }
    if (holding()) {
        const std::uint64_t gap = key.atMs != 0 && key.atMs >= _last ? key.atMs - _last : kNever;
        const bool fast = gap <= scannerGapAt(_place);
        const int fastNow = _fast + (fast ? 1 : 0);
        const int slowNow = _slow + (fast ? 0 : 1);
        // In an amount a burst goes on while it may still be a scan, so a scan
        // whose first gaps a busy computer stretched leaves no digit there.
        const std::uint64_t firstGaps = _place == Place::amount ? kTypingPatienceMs : scannerGapAt(_place);
        const std::uint64_t limit =
            _atWork || (scannerAtWork && heldFromFirstKey(place))
                ? kNever
                : (scannerLike(_fast, _slow) || heldFromFirstKey(_place) ? kStallMs : firstGaps);
        const bool goesOn = gap <= limit;
        // A tab is a scanner's only inside a burst that is one (a person's tab
        // after a key goes on at once, even while a code resolves); a scanner's
        // tab inside a code moves nothing.
        if (goesOn && (character || (key.kind == Kind::tab && scannerLike(fastNow, slowNow)))) {
            _fast = fastNow;
            _slow = slowNow;
            _last = key.atMs;
            if (character) _text += key.text;
            ++(character ? _length : _tabs);
            _endsInTab = key.kind == Kind::tab;
            verdict.action = Action::hold;
            return verdict;
        }
        if (goesOn && key.kind == Kind::enter && isCode(fastNow, slowNow)) return scanned(key.atMs);
        // No code: what was held goes on as typed, and this key is judged afresh.
        release();
        verdict.releaseHeld = true;
    }
    if (character && intoTextField && !heldFromFirstKey(place)) {
        const bool samePlace = !_letGo.isEmpty() && _letGoPlace == place && key.atMs >= _letGoAt;
        const bool chained = samePlace && key.atMs - _letGoAt <= kTakeBackMs;
        if (chained && key.atMs - _letGoAt <= scannerGapAt(place)) {
            // A scanner's pace after keys let go: they may be the first of its
            // code, every one since the field's last pause. The burst is held from
            // here, counting them; the keys before that pause are named if it
            // ends as a code.
            const QString letGo = _letGo;
            const int before = _before;
            start(key, place, scannerAtWork);
            _text = letGo + key.text;
            _taken = int(letGo.size());
            _leftover = before;
            _length += _taken;
            _fast = 1;
            verdict.action = Action::hold;
            return verdict;
        }
        if (!chained) {
            // A pause: the keys before it are no take-back's, but a scan's head
            // may still be among them while the pause is within a stall.
            _before = samePlace && key.atMs - _letGoAt <= kStallMs ? _before + int(_letGo.size()) : 0;
            _letGo.clear();
        }
        _letGo += key.text;
        _letGoAt = key.atMs;
        _letGoPlace = place;
        verdict.letGo = true;
        verdict.action = Action::pass;
        return verdict;
    }
    forgetLetGo();
    if (character) {
        start(key, place, scannerAtWork);
        verdict.action = Action::hold;
        return verdict;
    }
    verdict.action = Action::pass;
    return verdict;
}

}  // namespace tavo
