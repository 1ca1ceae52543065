#include "domain/key_judge.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

using namespace tavo;

namespace {

using Place = KeyJudge::Place;

/// Keys typed `gapMs` after the one before; '\n' is Return, '\t' Tab, '^'
/// Shift, '~' Escape. A gap of 0 gives keys without a time.
struct Keys {
    std::uint64_t gapMs;
    const char* keys;
};

struct Outcome {
    std::string typed;  // what went on as typed, in order ('\n', '\t', '~' as above)
    std::vector<std::string> codes;
    std::string endings;        // the scans' own ending keys after their first, acting nowhere
    std::vector<int> leftover;  // per code, the keys let go before the take-back that stay
};

KeyJudge::Key keyOf(char c, std::uint64_t at) {
    KeyJudge::Key key;
    key.atMs = at;
    switch (c) {
    case '\n': key.kind = KeyJudge::Kind::enter; break;
    case '\t': key.kind = KeyJudge::Kind::tab; break;
    case '^': key.kind = KeyJudge::Kind::modifier; break;
    case '~': key.kind = KeyJudge::Kind::other; break;
    default: key.kind = KeyJudge::Kind::character; key.text = QChar::fromLatin1(c);
    }
    return key;
}

/// Feeds the runs to a judge as the window's stream does: held keys go on as
/// typed once the judge's patience runs out before the next key (a burst
/// that ended at its Tab is a code then), and a scan takes back from what
/// was typed the keys let go before it.
Outcome judge(Place place, const std::vector<Keys>& runs, bool scannerAtWork = false, bool textField = true) {
    KeyJudge judge;
    Outcome out;
    std::string held;
    const auto scan = [&](const KeyJudge::Verdict& v) {
        out.codes.push_back(judge.code().toStdString());
        out.leftover.push_back(v.leftover);
        held.clear();
        // The keys taken back are the last let go, typed just before the burst.
        const std::size_t n = std::size_t(v.takeBack);
        EXPECT_LE(n, out.typed.size());
        out.typed.erase(out.typed.size() - std::min(n, out.typed.size()));
    };
    const auto timeUp = [&] {
        const KeyJudge::Verdict v = judge.timeUp();
        if (v.action == KeyJudge::Action::scan) {
            scan(v);
        } else {
            out.typed += held;
            held.clear();
        }
    };
    std::uint64_t now = 1'000'000;
    std::uint64_t last = now;
    for (const Keys& run : runs) {
        for (const char* c = run.keys; *c; ++c) {
            now += run.gapMs == 0 ? 1 : run.gapMs;
            const std::uint64_t patience = judge.patienceMs();
            if (judge.holding() && patience != 0 && now - last > patience) timeUp();
            last = now;
            const KeyJudge::Verdict v =
                judge.press(keyOf(*c, run.gapMs == 0 ? 0 : now), place, scannerAtWork, textField);
            if (v.scannedBefore) scan(v);
            if (v.releaseHeld) {
                out.typed += held;
                held.clear();
            }
            switch (v.action) {
            case KeyJudge::Action::pass:
                if (*c != '^') out.typed += *c;
                break;
            case KeyJudge::Action::hold:
                if (*c != '^') held += *c;
                break;
            case KeyJudge::Action::scan: scan(v); break;
            case KeyJudge::Action::ending: out.endings += *c; break;
            }
        }
    }
    // The last keys go on once nothing follows them.
    if (judge.holding()) timeUp();
    out.typed += held;
    return out;
}

/// A row of a judge's table: keys typed at a place, what goes on as typed
/// and the codes.
struct Case {
    const char* name;
    Place place;
    std::vector<Keys> runs;
    std::string typed;
    std::vector<std::string> codes;
    bool scannerAtWork = false;
    bool textField = true;  // into a text field, which can give a key back
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = judge(c.place, c.runs, c.scannerAtWork, c.textField);
        EXPECT_EQ(out.typed, c.typed);
        EXPECT_EQ(out.codes, c.codes);
    }
}

TEST(KeyJudge, TellsAScannersCodeFromAPersonsTyping) {
    expectCases({
        // Into a field.
        {"scanner", Place::code, {{5, "6001005\nSN-^A1\n"}}, "", {"6001005", "SN-A1"}},
        {"person", Place::typing, {{200, "2500\n"}}, "2500\n", {}},
        {"two quick keys are no code", Place::typing, {{5, "25\n"}}, "25\n", {}},
        {"keys without a time", Place::code, {{0, "6001005\n"}}, "6001005\n", {}},
        {"a clump then keys 300 ms apart", Place::code, {{5, "60"}, {300, "01009\n"}}, "", {"6001009"}},
        {"a gap of 396 ms inside a code", Place::code, {{5, "600"}, {396, "1"}, {5, "005\n"}}, "", {"6001005"}},
        {"a tab inside a code", Place::code, {{5, "123\t456\n"}}, "", {"123456"}},
        // A busy computer stretches a scanner's first gap where codes are taken.
        {"a first gap of 40 ms into a code field",
         Place::code,
         {{5, "6"}, {40, "1"}, {5, "51000000029\n"}},
         "",
         {"6151000000029"}},
        {"a code at 45 ms a key into a code field", Place::code, {{45, "6151000000036\n"}}, "", {"6151000000036"}},
        {"a person's tab", Place::typing, {{200, "ab\tc"}}, "ab\tc", {}},
        {"a first gap of 63 ms into a field is typing", Place::typing, {{63, "sug\n"}}, "sug\n", {}},
        {"Escape inside a burst", Place::typing, {{5, "12~"}}, "12~", {}},
        {"Escape, then a scan 5 ms behind", Place::typing, {{5, "~6001005\n"}}, "~", {"6001005"}},
        {"a person after a long pause", Place::typing, {{5, "6001005\n"}, {3000, "7"}}, "7", {"6001005"}},
        // An amount takes its digits at any speed.
        {"amount, fast", Place::amount, {{5, "10000\n"}}, "10000\n", {}},
        {"amount, slow", Place::amount, {{300, "25\n"}}, "25\n", {}},
        // Where keys are never typing (a tile, a receipt).
        {"never: scanner", Place::never, {{5, "6001005\n"}}, "", {"6001005"}},
        {"never: Return alone", Place::never, {{300, "\n"}}, "\n", {}},
        {"never: letters at 300 ms", Place::never, {{300, "sug\n"}}, "sug\n", {}},
        {"never: letters at 120 ms", Place::never, {{120, "milo\n"}}, "milo\n", {}},
        {"never: first key handed on late", Place::never, {{5, "6"}, {180, "0"}, {5, "01009\n"}}, "", {"6001009"}},
        {"never: a PIN at 60 ms a key", Place::never, {{60, "1234"}}, "1234", {}},
        {"never: a key long after", Place::never, {{5, "777\n"}, {600, "5\n"}}, "5\n", {"777"}},
        // A question or choice is never answered by a scanner's Return.
        {"question: first gap 63 ms", Place::question, {{5, "4"}, {63, "4"}, {5, "4\n"}}, "", {"444"}},
        {"question: gaps of 63 and 396 ms", Place::question, {{5, "1"}, {63, "2"}, {396, "3"}, {5, "\n"}}, "", {"123"}},
        {"question: a tab inside the code", Place::question, {{5, "12\t34\n"}}, "", {"1234"}},
        {"question: a person's Return", Place::question, {{300, "\n"}}, "\n", {}},
        {"question: a key, then Escape", Place::question, {{300, "L~"}}, "L~", {}},
        {"question: code keys seconds apart while a code resolves",
         Place::question,
         {{5, "6"}, {2000, "1"}, {5, "50"}, {2000, "\n"}},
         "",
         {"6150"},
         true},
        {"question: a tab inside a code while a code resolves", Place::question, {{5, "12\t34\n"}}, "", {"1234"}, true},
        {"question: a person's tab while a code resolves", Place::question, {{300, "1\t23\n"}}, "1\t23\n", {}, true},
    });
}

/// `digits` typed `gapMs` apart, then Return.
std::vector<Keys> evenly(std::uint64_t gapMs, const std::string& digits) {
    static std::list<std::string> texts;  // the runs point into these
    texts.push_back(digits + "\n");
    return {{gapMs, texts.back().c_str()}};
}

TEST(KeyJudge, APersonsAmountIsTypedAndAScannersBurstIsACodeWhereNoCodeIsTaken) {
    // People type amounts of 1 to 7 digits 30 to 300 ms a key, then Return,
    // into a field that takes no code, on any page: typed as they are. (Where
    // codes are taken, digits typed that quickly are the same code.)
    const std::string amounts[] = {"5", "25", "150", "2500", "10000", "150000", "1234567"};
    for (const Place place : {Place::amount, Place::typing, Place::code}) {
        for (const std::uint64_t gap : {30, 35, 40, 50, 120, 300}) {
            if (place == Place::code && gap <= KeyJudge::kCodeGapMs) continue;
            for (const std::string& amount : amounts) {
                SCOPED_TRACE(::testing::Message() << int(place) << " " << gap << " ms: " << amount);
                const Outcome out = judge(place, evenly(gap, amount));
                EXPECT_EQ(out.typed, amount + "\n");
                EXPECT_TRUE(out.codes.empty());
            }
        }
    }
    // Up to 5 digits are typing at any speed where no code is taken.
    for (const Place place : {Place::amount, Place::typing}) {
        for (const std::uint64_t gap : {1, 5, 20}) {
            const Outcome out = judge(place, evenly(gap, "10000"));
            EXPECT_EQ(out.typed, "10000\n");
            EXPECT_TRUE(out.codes.empty());
        }
    }
    // Scanners send 6 to 30 characters 1 to 20 ms a key: a code, wherever it
    // lands, so a field that takes none refuses it whole.
    const std::string codes[] = {"961234", "96385074", "6151000000012", "AB-9876Y", "615100000001261510000000126151"};
    for (const Place place : {Place::amount, Place::typing, Place::code}) {
        for (const std::uint64_t gap : {1, 5, 12, 20}) {
            for (const std::string& code : codes) {
                SCOPED_TRACE(::testing::Message() << int(place) << " " << gap << " ms: " << code);
                const Outcome out = judge(place, evenly(gap, code));
                EXPECT_EQ(out.typed, "");
                EXPECT_EQ(out.codes, std::vector<std::string>{code});
            }
        }
    }
    expectCases({
        // A busy computer hands a scanner's keys on in clumps.
        {"a scan in clumps",
         Place::amount,
         {{5, "963"}, {180, "8"}, {1, "507"}, {160, "4"}, {1, "\n"}},
         "",
         {"96385074"}},
        // A busy computer stretches a scan's first gaps past a person's 30 ms:
        // its first digit does not land in the amount on its own.
        {"a scan whose first gap is stretched",
         Place::amount,
         {{5, "9"}, {37, "6"}, {5, "385074\n"}},
         "",
         {"96385074"}},
        {"a scan whose first gaps are stretched",
         Place::amount,
         {{5, "9"}, {55, "6"}, {45, "3"}, {6, "85074\n"}},
         "",
         {"96385074"}},
        {"a scan with a tab inside", Place::amount, {{5, "0001\t2345\n"}}, "", {"00012345"}},
        {"a scan with a tab inside, into a name", Place::typing, {{5, "6151\t000000012\n"}}, "", {"6151000000012"}},
        // A person's keys clumped by a busy computer are still typing.
        {"a person in clumps", Place::amount, {{1, "12"}, {40, "34"}, {1, "5"}, {40, "67\n"}}, "1234567\n", {}},
        {"a person in a pair of clumps",
         Place::amount,
         {{1, "12"}, {45, "3"}, {1, "4"}, {45, "5"}, {40, "6\n"}},
         "123456\n",
         {}},
        // A quantity typed into a field of a page that takes codes.
        {"a quantity at 35 ms", Place::amount, {{35, "150\n"}}, "150\n", {}},
        {"a quantity at 40 ms", Place::amount, {{40, "150\n"}}, "150\n", {}},
        // A person's tab moves on, a scanner's does not.
        {"a person's tab after an amount", Place::amount, {{40, "150\t2\n"}}, "150\t2\n", {}},
    });
}

TEST(KeyJudge, AScanIsOneCodeHoweverItsFirstGapIsStretchedAndWhateverEndsIt) {
    // A busy computer hands a scanner's first key on up to 100 ms before the
    // rest, which come at a scanner's pace; the scanner ends its code with
    // Return, keypad Enter (the same key to the judge) or Tab. The keys let go
    // before the burst was known are taken back: nothing is left typed.
    const std::string codes[] = {"6151000000012", "96385074"};
    const std::pair<const char*, char> endings[] = {{"Return", '\n'}, {"Tab", '\t'}};
    static std::list<std::string> texts;  // the runs point into these
    const auto text = [](std::string t) { return texts.emplace_back(std::move(t)).c_str(); };
    for (const Place place : {Place::typing, Place::amount, Place::code}) {
        for (const std::uint64_t firstGap : {20, 30, 45, 70, 100}) {
            for (const auto& [ending, key] : endings) {
                for (const std::string& code : codes) {
                    SCOPED_TRACE(::testing::Message()
                                 << int(place) << ", first gap " << firstGap << " ms, " << ending << ": " << code);
                    const Outcome out = judge(place, {{5, text(code.substr(0, 1))},
                                                      {firstGap, text(code.substr(1, 1))},
                                                      {5, text(code.substr(2) + key)}});
                    EXPECT_EQ(out.typed, "");
                    EXPECT_EQ(out.codes, std::vector<std::string>{code});
                }
            }
        }
    }
    // A person's keys 60 to 300 ms apart stay typed, their Return or Tab with them.
    for (const Place place : {Place::typing, Place::amount, Place::code}) {
        for (const std::uint64_t gap : {60, 100, 150, 200, 300}) {
            for (const auto& [ending, key] : endings) {
                for (const std::string& typed :
                     {std::string("2500"), std::string("Mama Nkechi"), std::string("150000")}) {
                    SCOPED_TRACE(::testing::Message()
                                 << int(place) << ", " << gap << " ms, " << ending << ": " << typed);
                    const Outcome out = judge(place, {{gap, text(typed + key)}});
                    EXPECT_EQ(out.typed, typed + key);
                    EXPECT_TRUE(out.codes.empty());
                }
            }
        }
    }
    expectCases({
        {"two codes each ended by Tab",
         Place::code,
         {{5, "6151000000012\t"}, {400, "6"}, {5, "151000000029\t"}},
         "",
         {"6151000000012", "6151000000029"}},
        {"a Tab a key follows at once is inside the code",
         Place::code,
         {{5, "6151\t000000012\t"}},
         "",
         {"6151000000012"}},
        {"a Tab-ended scan, then a person's keys",
         Place::typing,
         {{5, "96385074\t"}, {300, "25\t"}},
         "25\t",
         {"96385074"}},
        {"a person's keys, then a scan a while later",
         Place::amount,
         {{200, "25"}, {400, "9"}, {5, "6385074\n"}},
         "25",
         {"96385074"}},
        {"a person's key, then a Tab at once", Place::typing, {{60, "5"}, {5, "\t"}}, "5\t", {}},
        {"five quick keys and Tab are typing", Place::amount, {{5, "10000\t"}}, "10000\t", {}},
        {"a person's quick pair, then slow keys and Tab", Place::typing, {{5, "th"}, {150, "e\t"}}, "the\t", {}},
        {"first gaps of 55 and 45 ms",
         Place::typing,
         {{5, "9"}, {55, "6"}, {45, "3"}, {5, "85074\t"}},
         "",
         {"96385074"}},
        // Too long a first gap: the first key was a person's, the rest a scan.
        {"a first gap of 200 ms", Place::amount, {{5, "9"}, {200, "6"}, {5, "385074\n"}}, "9", {"6385074"}},
        // A widget that takes keys of its own (a PIN pad) cannot give a key
        // back: its quick keys wait as before.
        {"keys of its own: a scan", Place::typing, {{5, "96385074\t"}}, "", {"96385074"}, false, false},
        {"keys of its own: a person", Place::typing, {{60, "1234"}}, "1234", {}, false, false},
    });
}

TEST(KeyJudge, EveryEndingKeyAScanSendsIsItsOwn) {
    // Scanners end a code with CR+LF (Return, Return: a line feed is the
    // same key to the judge), keypad Enter and Return, or Tab and Return; the
    // second key comes at a scanner's pace, or stretched by a busy machine. It
    // acts nowhere. A person's Return after a pause acts.
    static std::list<std::string> texts;  // the runs point into these
    const auto text = [](std::string t) { return texts.emplace_back(std::move(t)).c_str(); };
    const std::pair<const char*, std::string> endings[] = {{"Return+Return", "\n\n"},
                                                           {"Enter+Return", "\n\n"},
                                                           {"Tab+Return", "\t\n"},
                                                           {"Return+Tab", "\n\t"},
                                                           {"Return+Return+Return", "\n\n\n"}};
    for (const Place place : {Place::typing, Place::amount, Place::code, Place::never, Place::question}) {
        for (const std::uint64_t secondGap : {1, 5, 20, 60, 120}) {
            for (const auto& [name, ending] : endings) {
                for (const std::string code : {"6151000000081", "96385074"}) {
                    SCOPED_TRACE(::testing::Message()
                                 << int(place) << ", " << name << ", second key " << secondGap << " ms: " << code);
                    const Outcome out = judge(
                        place,
                        {{5, text(code + ending.substr(0, 1))}, {secondGap, text(ending.substr(1))}, {400, "\n"}});
                    EXPECT_EQ(out.codes, std::vector<std::string>{code});
                    // (A Return right behind a Tab ends the scan itself.)
                    if (ending[0] == '\n' || secondGap > KeyJudge::kTabEndMs) {
                        EXPECT_EQ(out.endings, ending.substr(1));
                    }
                    // The person's Return after a pause acts.
                    EXPECT_EQ(out.typed, "\n");
                }
            }
        }
    }
    expectCases({
        // Two codes, each with CR+LF: both codes, no Return typed.
        {"two CR+LF codes",
         Place::code,
         {{5, "6151000000012\n\n"}, {300, "6"}, {5, "151000000029\n\n"}},
         "",
         {"6151000000012", "6151000000029"}},
        // The next code's first key right after the ending is the next code's.
        {"a code right after a CR+LF",
         Place::code,
         {{5, "6151000000012\n\n6151000000029\n\n"}},
         "",
         {"6151000000012", "6151000000029"}},
        // A person's Return typed a moment after a scan (a cashier's reflex, 200 ms) acts.
        {"a person's Return after a scan", Place::typing, {{5, "96385074\n"}, {200, "\n"}}, "\n", {"96385074"}},
        // A person's own Return pair is typing: nothing was scanned before it.
        {"a person's Return twice", Place::typing, {{300, "25\n"}, {5, "\n"}}, "25\n\n", {}},
    });
}

TEST(KeyJudge, AScanTakesBackEveryKeyItsHeadTypedSinceTheFieldsLastPause) {
    // A busy machine stretches a code's first gaps past a scanner's pace, three
    // to eight of them (60 to 138 ms): those keys went on into the field, and
    // all of them are taken back once the rest ends as a code.
    static std::list<std::string> texts;
    const auto text = [](std::string t) { return texts.emplace_back(std::move(t)).c_str(); };
    const std::string code = "6151000000012";
    for (const Place place : {Place::typing, Place::amount, Place::code}) {
        for (int stretched = 3; stretched <= 8; ++stretched) {
            for (const std::uint64_t gap : {60, 100, 138}) {
                for (const char* ending : {"\n", "\t", "\n\n"}) {
                    SCOPED_TRACE(::testing::Message()
                                 << int(place) << ", " << stretched << " gaps of " << gap << " ms");
                    std::vector<Keys> runs{{5, text(code.substr(0, 1))}};
                    for (int k = 1; k <= stretched; ++k) runs.push_back({gap, text(code.substr(std::size_t(k), 1))});
                    runs.push_back({5, text(code.substr(std::size_t(stretched) + 1) + ending)});
                    const Outcome out = judge(place, runs);
                    EXPECT_EQ(out.typed, "");
                    EXPECT_EQ(out.codes, std::vector<std::string>{code});
                    EXPECT_EQ(out.leftover, std::vector<int>{0});
                }
            }
        }
    }
    // What a person typed before the field's last pause stays, and is named
    // when the scan came within a stall of it: no one can tell it from a
    // scan's head held longer still.
    const struct {
        const char* name;
        Place place;
        std::vector<Keys> runs;
        std::string typed;
        std::string code;
        int leftover;
    } cases[] = {
        {"a first key 200 ms early", Place::amount, {{5, "9"}, {200, "6"}, {5, "385074\n"}}, "9", "6385074", 1},
        {"a first key 200 ms early, then two stretched",
         Place::typing,
         {{5, "6"}, {200, "1"}, {90, "5"}, {90, "1"}, {5, "000000012\n"}},
         "6",
         "151000000012",
         1},
        {"a person's 25, then a scan 400 ms later",
         Place::amount,
         {{200, "25"}, {400, "9"}, {5, "6385074\n"}},
         "25",
         "96385074",
         2},
        {"a person's 25, then a scan a second later",
         Place::amount,
         {{200, "25"}, {1000, "9"}, {5, "6385074\n"}},
         "25",
         "96385074",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = judge(c.place, c.runs);
        EXPECT_EQ(out.typed, c.typed);
        EXPECT_EQ(out.codes, std::vector<std::string>{c.code});
        EXPECT_EQ(out.leftover, std::vector<int>{c.leftover});
    }
    // A person's name typed at 100 ms a key, with two keys clumped at its end
    // by a busy machine, stays typing however many keys came before.
    expectCases({
        {"a name with a clumped end", Place::typing, {{100, "Mama Nkechi"}, {2, "ka\n"}}, "Mama Nkechika\n", {}},
        {"an amount with a clumped end", Place::amount, {{60, "12345"}, {2, "67\n"}}, "1234567\n", {}},
    });
}

TEST(KeyJudge, HeldKeysWaitAsLongAsThePlaceAllows) {
    KeyJudge judge;
    EXPECT_EQ(judge.patienceMs(), 0u);
    const auto press = [&](char c, std::uint64_t at, Place place, bool atWork = false) {
        return judge.press(keyOf(c, at), place, atWork);
    };
    // A key into a text field goes on at once; once keys come at a
    // scanner's pace, the burst waits for its end, and after a Tab only a
    // moment. A widget's own key waits briefly.
    for (const Place place : {Place::typing, Place::amount, Place::code}) {
        const KeyJudge::Verdict first = judge.press(keyOf('1', 100), place, false, true);
        EXPECT_EQ(first.action, KeyJudge::Action::pass);
        EXPECT_TRUE(first.letGo);
        EXPECT_EQ(judge.patienceMs(), 0u);
        EXPECT_EQ(judge.press(keyOf('2', 105), place, false, true).action, KeyJudge::Action::hold);
        EXPECT_EQ(judge.patienceMs(), KeyJudge::kStallMs);
        EXPECT_EQ(judge.press(keyOf('\t', 110), place, false, true).action, KeyJudge::Action::hold);
        EXPECT_EQ(judge.patienceMs(), KeyJudge::kTabEndMs);
        judge.release();
        EXPECT_EQ(press('1', 100, place).action, KeyJudge::Action::hold);
        EXPECT_EQ(judge.patienceMs(), KeyJudge::kTypingPatienceMs);
        judge.release();
    }
    // Where keys are never typing, and in a question, keys wait for their
    // Return up to the stall; while a code resolves, however long.
    for (const Place place : {Place::never, Place::question}) {
        press('1', 200, place);
        EXPECT_EQ(judge.patienceMs(), KeyJudge::kStallMs);
        judge.release();
        press('1', 300, place, true);
        EXPECT_EQ(judge.patienceMs(), 0u);
        EXPECT_TRUE(judge.holding());
        judge.release();
    }
}

}  // namespace
