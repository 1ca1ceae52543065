#include "domain/typed_sale.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tavo {

namespace {

bool isAsciiLetterOrDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

const QHash<QString, std::int64_t>& numberWords() {
    static const QHash<QString, std::int64_t> words = {
        {"a", 1},        {"an", 1},      {"one", 1},   {"two", 2},   {"three", 3}, {"four", 4},    {"five", 5},
        {"six", 6},      {"seven", 7},   {"eight", 8}, {"nine", 9},  {"ten", 10},  {"eleven", 11}, {"twelve", 12},
        {"fifteen", 15}, {"twenty", 20}, {"half", 0},  {"ookan", 1}, {"okan", 1},  {"meji", 2},    {"meta", 3},
        {"merin", 4},    {"marun", 5},   {"mefa", 6},  {"meje", 7},  {"mejo", 8},  {"mesan", 9},   {"mewa", 10},
    };
    return words;
}

// The number a first word spells, or none.
std::optional<std::int64_t> numberWord(const QString& word) {
    const auto it = numberWords().constFind(word);
    if (it == numberWords().constEnd()) return std::nullopt;
    return *it;
}

// Whether a first word is meant as a number in digits: it starts with a digit
// of any script, a sign or a point, and holds nothing but digits, signs,
// marks and an exponent's "e" ("1.5", "1,000", "1e9", "٣", "１２"). "2kg" is
// a word of a name, not a number.
bool looksLikeDigits(const QString& word) {
    if (word.isEmpty()) return false;
    const QChar first = word.front();
    if (!first.isDigit() && first != u'.' && first != u'+' && first != u'-') return false;
    bool digit = false;
    for (const QChar c : word) {
        if (c.isDigit()) {
            digit = true;
        } else if (c != u'.' && c != u',' && c != u'+' && c != u'-' && c != u'e' && c != u'E' && c != u'\'') {
            return false;
        }
    }
    return digit;
}

QStringList splitWhitespace(const QString& s) {
    QStringList words;
    QString cur;
    for (QChar c : s) {
        if (c.isSpace()) {
            if (!cur.isEmpty()) words << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty()) words << cur;
    return words;
}

// Lower-cased name split at every run of characters other than a-z and 0-9.
QSet<QString> nameWords(const QString& name) {
    QSet<QString> words;
    QString cur;
    for (QChar c : name.toLower()) {
        if (isAsciiLetterOrDigit(c)) {
            cur += c;
        } else if (!cur.isEmpty()) {
            words.insert(cur);
            cur.clear();
        }
    }
    if (!cur.isEmpty()) words.insert(cur);
    return words;
}

}  // namespace

namespace {

// Lower-cased, with every character but a-z, 0-9, white space and commas made
// a space.
QString cleaned(const QString& text) {
    QString clean = text.toLower();
    for (QChar& c : clean)
        if (!isAsciiLetterOrDigit(c) && !c.isSpace() && c != u',') c = u' ';
    return clean;
}

}  // namespace

namespace {

bool isTimesMark(QChar c) { return c == u'x' || c == u'X' || c == QChar(0x00D7); }

// A number as typed beside an item, with its multiplication mark when it has
// one glued to it ("3", "1.5", "x3", "3x", "×3"); a mark alone ("x") is a
// number piece only inside a run of numbers.
bool isNumberPiece(const QString& word) {
    if (looksLikeDigits(word)) return true;
    if (word.size() < 2) return false;
    if (isTimesMark(word.front())) return looksLikeDigits(word.mid(1));
    if (isTimesMark(word.back())) return looksLikeDigits(word.chopped(1));
    return false;
}

bool isMarkAlone(const QString& word) { return word.size() == 1 && isTimesMark(word.front()); }

// The number of a run of number pieces, its marks taken off, for the one reader.
QString runText(const QStringList& run) {
    QStringList parts;
    for (QString w : run) {
        if (isMarkAlone(w)) continue;
        if (isTimesMark(w.front()) && w.size() > 1 && !w.front().isDigit()) w.remove(0, 1);
        else if (isTimesMark(w.back()) && w.size() > 1) w.chop(1);
        parts << w;
    }
    return parts.join(u' ');
}

// How many words at the front (or the back) of `words` are a run of numbers
// with at most their marks: 0 when the run holds no number.
qsizetype numberRun(const QStringList& words, bool front) {
    qsizetype n = 0, numbers = 0;
    const qsizetype size = words.size();
    while (n < size) {
        const QString& w = words[front ? n : size - 1 - n];
        if (isMarkAlone(w)) {
            ++n;
        } else if (isNumberPiece(w)) {
            ++n;
            ++numbers;
        } else {
            break;
        }
    }
    // Marks at the far end of the run belong to the words beyond it.
    while (n > 0 && isMarkAlone(words[front ? n - 1 : size - n])) --n;
    return numbers > 0 ? n : 0;
}

bool wordIsDigits(const QString& w) {
    if (w.isEmpty()) return false;
    for (QChar c : w)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

TypedSale readTypedSale(const QString& text, const TypedSaleItems& items, const QStringList& unitNames,
                        DecimalMark mark) {
    // 1. One piece per item, split where the typed text has a comma that is
    //    not between two digits, or the whole word and, plus or with.
    static const QRegularExpression splitter(
        QStringLiteral("(?<!\\d),|,(?!\\d)|\\band\\b|\\bplus\\b|\\bwith\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    TypedSale out;
    QStringList pieces;
    for (const QString& p : text.split(splitter)) {
        const QString t = p.trimmed();
        if (!t.isEmpty()) pieces << t;
    }
    if (pieces.isEmpty()) return out;

    // 2. Units lower-cased, longest first so "half bag" is tried before "bag".
    QStringList units;
    for (const QString& u : unitNames) {
        const QString l = u.toLower();
        if (!l.trimmed().isEmpty() && !units.contains(l)) units << l;  // a blank name is no unit
    }
    std::stable_sort(units.begin(), units.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });

    static const QRegularExpression leadingOf(QStringLiteral("^(of|for)\\s+"));
    std::vector<QSet<QString>> itemWords;  // built once, on the first piece that needs it
    const auto wordsOfItems = [&]() -> const std::vector<QSet<QString>>& {
        if (itemWords.empty()) {
            itemWords.reserve(items.size());
            for (const auto& item : items) itemWords.push_back(nameWords(item.second));
        }
        return itemWords;
    };
    // The item sharing the most search words with `search` (the first on a
    // tie), none when no item shares one.
    const auto bestItem = [&](const QStringList& search) -> std::optional<std::size_t> {
        const std::vector<QSet<QString>>& names = wordsOfItems();
        int bestCount = 0;
        std::size_t best = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // A number alone names no item ("yam 2" is not Titus 2).
            int count = 0;
            bool word = false;
            for (const QString& w : search) {
                if (names[i].contains(w) || (w.endsWith(u's') && names[i].contains(w.chopped(1)))) {
                    ++count;
                    word = word || !wordIsDigits(w);
                }
            }
            if (word && count > bestCount) {
                bestCount = count;
                best = i;
            }
        }
        if (bestCount < 1) return std::nullopt;
        return best;
    };
    // The rest of a piece after its unit and a leading "of" or "for".
    const auto withoutUnit = [&](QString rest, std::optional<QString>& unit) {
        for (const QString& u : units) {
            bool matched = false;
            for (const QString& form : {u, u + u's', u + QStringLiteral("es")}) {
                if (rest == form || rest.startsWith(form + u' ')) {
                    unit = u;
                    rest = rest.mid(form.size()).trimmed();
                    matched = true;
                    break;
                }
            }
            if (matched) break;
        }
        rest.remove(leadingOf);
        return rest.split(u' ', Qt::SkipEmptyParts);
    };
    // Words of two characters or more, and every number: a number the
    // quantity did not take is matched as a word of a name ("3 titus 2").
    const auto searchWords = [](const QStringList& words) {
        QStringList search;
        for (const QString& w : words)
            if ((w.size() >= 2 || wordIsDigits(w)) && !search.contains(w)) search << w;
        return search;
    };

    for (const QString& piece : pieces) {
        QStringList typed = splitWhitespace(piece);
        // Every number of a piece is read or the piece is named: a run of
        // numbers before the item ("2", "1 000", "2x") or, with none there,
        // after it ("milo 2", "peak x3") is its quantity, read by the one
        // reader as whole units; any other number must be a word of the
        // item's name ("Titus 2").
        std::optional<std::int64_t> qty;
        QStringList quantityRun;
        qsizetype lead = numberRun(typed, true);
        qsizetype trail = lead > 0 || typed.size() < 2 ? 0 : std::min(numberRun(typed, false), typed.size() - 1);
        bool unread = false;
        const auto readRun = [&](const QStringList& run) -> std::optional<std::int64_t> {
            const std::optional<std::int64_t> n = readTypedMilli(runText(run), bounds::kQuantityMilli, mark).number();
            if (!n || *n % 1000 != 0) {
                unread = true;
                return std::nullopt;
            }
            return *n / 1000;
        };
        if (lead > 0) {
            quantityRun = typed.mid(0, lead);
            qty = readRun(quantityRun);
            if (unread) {
                out.unread << piece;
                continue;
            }
            // A leading 0 is no quantity: it stays with the words, where only a
            // name can take it.
            if (*qty == 0) qty.reset();
            else typed = typed.mid(lead);
        }

        QStringList words = splitWhitespace(cleaned(typed.join(u' ')));
        if (words.isEmpty()) continue;
        if (!qty && lead == 0) {
            if (const auto n = numberWord(words.front()); n && *n >= 1) {
                qty = *n;
                words.removeFirst();
                trail = 0;  // the quantity is said before the item
            }
        }

        std::optional<QString> unit;
        QStringList rest = withoutUnit(words.join(u' '), unit);
        std::optional<std::size_t> best;
        if (trail > 0) {
            // A number after the item is the item's own when its name has it
            // ("titus 2" for Titus 2), else the quantity ("milo 2").
            const QStringList run = typed.mid(typed.size() - trail);
            const QStringList runWords = splitWhitespace(cleaned(run.join(u' ')));
            QStringList search = searchWords(rest);
            for (const QString& w : runWords)
                if (!search.contains(w)) search << w;
            best = bestItem(search);
            bool named = best.has_value() && !runWords.isEmpty();
            for (const QString& w : runWords) named = named && wordsOfItems()[*best].contains(w);
            if (!named) {
                qty = readRun(run);
                if (unread || *qty == 0) {
                    out.unread << piece;
                    continue;
                }
                unit.reset();
                rest = withoutUnit(splitWhitespace(cleaned(typed.mid(0, typed.size() - trail).join(u' '))).join(u' '),
                                   unit);
                best = bestItem(searchWords(rest));
            }
        } else {
            best = bestItem(searchWords(rest));
        }
        if (!best) {
            // No item; a number left unread still says so.
            for (const QString& w : rest)
                if (wordIsDigits(w)) unread = true;
            if (unread) out.unread << piece;
            continue;
        }
        // A number the quantity did not take and the name does not hold
        // ("2 milo 3", "rice 2 bags", "3/4 rice") is no guess of ours.
        for (const QString& w : rest)
            if (wordIsDigits(w) && !wordsOfItems()[*best].contains(w)) unread = true;
        if (unread) {
            out.unread << piece;
            continue;
        }
        out.items.push_back({qty.value_or(1), unit, items[*best].first, items[*best].second});
    }
    return out;
}

std::vector<ParsedItem> parseSpokenSale(const QString& text, const TypedSaleItems& items,
                                        const QStringList& unitNames) {
    return readTypedSale(text, items, unitNames).items;
}

}  // namespace tavo
