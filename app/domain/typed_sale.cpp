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
        {"a", 1},      {"an", 1},      {"one", 1},    {"two", 2},     {"three", 3},  {"four", 4},
        {"five", 5},   {"six", 6},     {"seven", 7},  {"eight", 8},   {"nine", 9},   {"ten", 10},
        {"eleven", 11}, {"twelve", 12}, {"fifteen", 15}, {"twenty", 20}, {"half", 0},
        {"ookan", 1},  {"okan", 1},    {"meji", 2},   {"meta", 3},    {"merin", 4},  {"marun", 5},
        {"mefa", 6},   {"meje", 7},    {"mejo", 8},   {"mesan", 9},   {"mewa", 10},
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

TypedSale readTypedSale(const QString& text, const TypedSaleItems& items, const QStringList& unitNames,
                        DecimalMark mark) {
    // 1. One piece per item, split where the typed text has a comma that is
    //    not between two digits, or the whole word and, plus or with.
    static const QRegularExpression splitter(QStringLiteral("(?<!\\d),|,(?!\\d)|\\band\\b|\\bplus\\b|\\bwith\\b"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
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

    for (const QString& piece : pieces) {
        std::int64_t qty = 1;
        QString rest;
        const QStringList typed = splitWhitespace(piece);
        if (looksLikeDigits(typed.front())) {
            // Whole units only: a fraction, a number the reader refuses or one
            // past the quantity's bound names the piece and adds nothing.
            const TypedNumber n = readTypedMilli(typed.front(), bounds::kQuantityMilli, mark);
            if (n.kind != TypedNumber::Kind::value || n.value % 1000 != 0) {
                out.unread << piece;
                continue;
            }
            if (n.value >= 1000) qty = n.value / 1000;
            rest = cleaned(n.value >= 1000 ? typed.mid(1).join(u' ') : piece);
            rest = splitWhitespace(rest).join(u' ');
        } else {
            QStringList words = splitWhitespace(cleaned(piece));
            if (words.isEmpty()) continue;
            // Digits glued to signs or letters ("2-rice", "3/4 rice"): a
            // number that is no whole quantity, never a part of it taken.
            static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
            if (digitsOnly.match(words.front()).hasMatch()) {
                out.unread << piece;
                continue;
            }
            if (const auto n = numberWord(words.front()); n && *n >= 1) {
                qty = *n;
                words.removeFirst();
            }
            rest = words.join(u' ');
        }

        std::optional<QString> unit;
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

        QStringList search;
        for (const QString& w : rest.split(u' ', Qt::SkipEmptyParts))
            if (w.size() >= 2 && !search.contains(w)) search << w;
        if (search.isEmpty()) continue;

        if (itemWords.empty()) {
            itemWords.reserve(items.size());
            for (const auto& item : items) itemWords.push_back(nameWords(item.second));
        }
        int bestCount = 0;
        std::size_t best = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            int count = 0;
            for (const QString& w : search) {
                if (itemWords[i].contains(w) || (w.endsWith(u's') && itemWords[i].contains(w.chopped(1)))) ++count;
            }
            if (count > bestCount) {
                bestCount = count;
                best = i;
            }
        }
        if (bestCount >= 1) out.items.push_back({qty, unit, items[best].first, items[best].second});
    }
    return out;
}

std::vector<ParsedItem> parseSpokenSale(const QString& text, const TypedSaleItems& items,
                                        const QStringList& unitNames) {
    return readTypedSale(text, items, unitNames).items;
}

}  // namespace tavo
