// Telling a person's typing from a scanner's code, from the keys' times, how
// many they are and the kind of place they would reach. No widgets: the
// window's key stream asks it about every key and does what it says.
//
// A scanner is a keyboard that types a code of 6 to 30 characters and Return
// (or keypad Enter, sometimes with a Tab inside) 1 to 20 ms a key. A person
// types an amount of 1 to 7 digits 30 to 300 ms a key, then Return. A busy
// computer hands keys on in clumps: some together, some hundreds of
// milliseconds apart. So the gaps alone do not tell them apart, nor does the
// length: a burst is a scanner's by both.
//
// Where the keys would reach:
//  - code: a field or page that takes codes (the sell search, an IMEI). A
//    person typing a code there and a scanner give the same code, so the
//    judge is lenient: once one gap of the burst is within kCodeGapMs, its other
//    keys may come up to kStallMs apart, and kMinCodeLength keys and Return
//    are a code, delivered whole.
//  - typing, amount: a field that takes no code (a name, a search of its
//    own, an amount, a quantity), or a widget taking keys of its own (a PIN
//    pad, a list). A scan there is refused, so the judge is strict: at least
//    kMinScanLength keys and Return, with at least as many of their gaps a
//    scanner's as not.
//  - never: a place where keys are never typing (a button, a tile, a
//    receipt). A burst is held from its first key to its Return, while its
//    keys come at most kStallMs apart.
//  - question: a question or choice shown over a page. A burst there is
//    held from its first key, and three code keys and Return within
//    kStallMs of each other are a code, never the question's answer.
//
// Into a text field (code, typing, amount) a person's key goes on at once:
// it is let go, and the judge keeps it in mind for kTakeBackMs as the
// possible first key of a scan (a busy computer may hand a scanner's first
// key on 100 ms before its second). Keys that follow at a scanner's pace are
// held; when they end as a code, the keys let go before them are part of it
// and the verdict says how many to take back from the field. A widget taking
// keys of its own cannot give a key back: there a quick key waits at most
// kTypingPatienceMs to be known no code.
//
// A scan ends with Return, keypad Enter (or a line feed), or a Tab that no
// key follows within kTabEndMs (a Tab a key follows at once is inside the
// code). A scanner may send more than one ending key (Return and line feed,
// Tab and Return): every ending key that follows the scan within kEndingMs
// of the one before belongs to it (Action::ending) and acts nowhere.
//
// Keys let go into a field since its last pause (a gap over kTakeBackMs) that
// turn out to be a scan's first keys are all taken back, however many. Keys
// let go before that pause but within kStallMs of the keys after it may be a
// scan's head that a busy computer held longer still: they stay, and the
// verdict names them (leftover) so that a field that refuses the scan can
// show them marked for the person to keep or clear.
//
// A key without a time (0: made by a program) is typing.
#pragma once

#include <QString>

#include <cstdint>

namespace tavo {

class KeyJudge {
public:
    /// Two keys this close are a scanner's (1-20 ms); a person's are 30 ms or more apart.
    static constexpr std::uint64_t kScannerGapMs = 25;
    /// Where codes are taken, two keys this close are a scanner's: a busy
    /// computer stretches a scanner's gaps, and a person's code typed as
    /// quickly there is the same code.
    static constexpr std::uint64_t kCodeGapMs = 50;
    /// A scanner's burst goes on while its keys come at most this far apart.
    static constexpr std::uint64_t kStallMs = 500;
    /// How long a quick key typed into a field may wait to be known no code.
    static constexpr std::uint64_t kTypingPatienceMs = 60;
    /// Keys let go into a field may still be a scan's first keys this long before the next.
    static constexpr std::uint64_t kTakeBackMs = 150;
    /// Ending keys (Return, Enter, line feed, Tab) this close after a scan's end are its own.
    static constexpr std::uint64_t kEndingMs = 150;
    /// A Tab ends a scan unless a key follows it this soon.
    static constexpr std::uint64_t kTabEndMs = 50;
    /// A code is at least this many keys before its Return, where codes are taken.
    static constexpr int kMinCodeLength = 3;
    /// Where no code is taken, a scan is at least this many keys before its Return.
    static constexpr int kMinScanLength = 6;

    enum class Place { typing, code, amount, never, question };
    enum class Kind { character, tab, enter, modifier, other };

    struct Key {
        Kind kind = Kind::other;
        QChar text;  // for a character
        std::uint64_t atMs = 0;
    };

    enum class Action {
        pass,    // the key goes on as typed
        hold,    // the key waits with the burst
        scan,    // the burst and this Return are a code: code() has it
        ending,  // an ending key of the scan before (its second Return): it acts nowhere
    };
    struct Verdict {
        /// The keys held before this one go on as typed first.
        bool releaseHeld = false;
        /// The burst held before this one ended at its Tab as a code (code()
        /// has it); this key is judged afresh after it.
        bool scannedBefore = false;
        Action action = Action::pass;
        /// A pass: the key is let go into its field, and may be taken back.
        bool letGo = false;
        /// A scan: how many keys let go into the field are its first and are taken back.
        int takeBack = 0;
        /// A scan: how many keys let go before those, past the take-back
        /// window but within kStallMs of the rest, stay in the field: a person's
        /// or the scan's, no one can tell.
        int leftover = 0;
    };

    /// Judges the next key press. `scannerAtWork`: a code is being resolved,
    /// so code keys typed into a question or a never-typing place are a
    /// scanner's, however late they come. `intoTextField`: the key reaches a
    /// text field, from which a key let go can be taken back.
    Verdict press(const Key& key, Place place, bool scannerAtWork = false, bool intoTextField = false);
    /// The patience ran out: a burst that ended at its Tab is a code (scan),
    /// any other goes on as typed (releaseHeld).
    Verdict timeUp();

    /// How long held keys may wait for the next key before they go on as
    /// typed, counted from the last; 0 while nothing is held, or while they
    /// wait for their Return however long the computer takes (a code is
    /// resolved).
    std::uint64_t patienceMs() const;
    /// The held keys go on as typed (the patience ran out, the place went).
    void release();

    bool holding() const { return _length > 0 || _tabs > 0; }
    /// The keys let go that a scan after them would take back or name as left over.
    int letGoKeys() const { return int(_letGo.size()) + _before; }
    /// The keys let go are no scan's any more (the keyboard moved, a click).
    void forgetLetGo() {
        _letGo.clear();
        _before = 0;
    }
    /// Whether `key`, come where keys wait for a code being resolved, is an
    /// ending key of the last scan (its second Return): then it is its own,
    /// and acts nowhere. Any other key ends the scan's ending.
    bool endsLastScan(const Key& key);
    /// Whether a person's click ends the held keys as typed: they wait only to
    /// be known no code (too few or too slow for a scan), or they were typed
    /// where no code is taken (a scanner never clicks, and its code there
    /// would be refused whole: a click before its Return is a person's).
    bool endsAtAClick() const;
    /// The code of the last scan.
    const QString& code() const { return _code; }

private:
    void start(const Key& key, Place place, bool scannerAtWork);
    /// Whether the burst, with `fast` and `slow` gaps, looks like a scanner's.
    bool scannerLike(int fast, int slow) const;
    /// Whether the burst held, with `fast` and `slow` gaps, is a code once it ends.
    bool isCode(int fast, int slow) const;
    /// The burst ends as a code, its last key at `atMs`: its verdict.
    Verdict scanned(std::uint64_t atMs);

    Place _place = Place::typing;
    QString _text;  // the characters held
    QString _code;
    int _length = 0;          // characters held
    int _tabs = 0;            // tabs held inside the burst
    bool _endsInTab = false;  // the last key held is a Tab
    int _taken = 0;           // keys of the burst let go before it was held
    int _leftover = 0;        // keys let go before those, within kStallMs of them
    QString _letGo;   // keys let go into a field since its last pause (each within kTakeBackMs of the one before)
    int _before = 0;  // keys let go before that pause, each within kStallMs of the next
    std::uint64_t _letGoAt = 0;
    Place _letGoPlace = Place::typing;
    int _fast = 0;  // gaps of the burst as quick as a scanner's
    int _slow = 0;  // and the others
    std::uint64_t _last = 0;
    bool _atWork = false;
    bool _afterScan = false;     // the last key was a scan's ending
    std::uint64_t _endedAt = 0;  // and its time
};

}  // namespace tavo
