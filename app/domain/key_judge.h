// Telling a person's typing from a scanner's code, from the keys' times and
// the kind of place they would reach. No widgets: the window's key stream
// asks it about every key and does what it says.
//
// A scanner is a keyboard that types a code and Return a few milliseconds a
// key. A busy computer hands its keys on in clumps: some of them close
// together, some hundreds of milliseconds apart. A person never types two
// keys within kScannerGapMs, but may type a letter every 120 ms. So a burst
// is a scanner's once one of its gaps is a scanner's, and then its other
// keys may come up to kStallMs apart and still make one code.
//
// Where the keys would reach:
//  - typing: a field a person types into (a search, a name). Its keys are
//    held for at most kTypingPatienceMs while they may still be a code.
//  - code: a field or page that takes codes (the sell search, an IMEI).
//    Judged as typing; a scan there is the code, delivered whole.
//  - amount: an amount or quantity. Its keys are typing at any speed.
//  - never: a place where keys are never typing (a button, a tile, a
//    receipt). A burst is held from its first key to its Return, while its
//    keys come at most kStallMs apart.
//  - question: a question or choice shown over a page. A burst there is
//    held from its first key, and three code keys and Return within
//    kStallMs of each other are a code, never the question's answer.
//
// A key without a time (0: made by a program) is typing.
#pragma once

#include <QString>

#include <cstdint>

namespace tavo {

class KeyJudge {
 public:
  /// Two keys this close are a scanner's.
  static constexpr std::uint64_t kScannerGapMs = 50;
  /// A scanner's burst goes on while its keys come at most this far apart.
  static constexpr std::uint64_t kStallMs = 500;
  /// How long a quick key typed into a field may wait to be known no code.
  static constexpr std::uint64_t kTypingPatienceMs = 60;
  /// A code is at least this many keys before its Return.
  static constexpr int kMinCodeLength = 3;

  enum class Place { typing, code, amount, never, question };
  enum class Kind { character, tab, enter, modifier, other };

  struct Key {
    Kind kind = Kind::other;
    QChar text;  // for a character
    std::uint64_t atMs = 0;
  };

  enum class Action {
    pass,  // the key goes on as typed
    hold,  // the key waits with the burst
    scan,  // the burst and this Return are a code: code() has it
  };
  struct Verdict {
    /// The keys held before this one go on as typed first.
    bool releaseHeld = false;
    Action action = Action::pass;
  };

  /// Judges the next key press. `scannerAtWork`: a code is being resolved,
  /// so code keys typed into a question or a never-typing place are a
  /// scanner's, however late they come.
  Verdict press(const Key& key, Place place, bool scannerAtWork = false);

  /// How long held keys may wait for the next key before they go on as
  /// typed, counted from the last; 0 while nothing is held, or while they
  /// wait for their Return however long the computer takes (a code is
  /// resolved).
  std::uint64_t patienceMs() const;
  /// The held keys go on as typed (the patience ran out, the place went).
  void release();

  bool holding() const { return _length > 0 || _tabs > 0; }
  /// The code of the last scan.
  const QString& code() const { return _code; }

 private:
  void start(const Key& key, Place place, bool scannerAtWork);

  Place _place = Place::typing;
  QString _text;  // the characters held
  QString _code;
  int _length = 0;  // characters held
  int _tabs = 0;    // tabs held inside the burst
  std::uint64_t _last = 0;
  bool _scanner = false;  // one gap of the burst was a scanner's
  bool _atWork = false;
};

}  // namespace tavo
