#include "domain/serials.h"

#include <QRegularExpression>

#include <algorithm>

namespace tavo {

namespace {

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool allDigits(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < u'0' || c.unicode() > u'9') return false;
    return true;
}

bool isFifteenDigits(const QString& s) { return s.size() == 15 && allDigits(s); }

/// 14 or 16 digits: one digit off an IMEI.
bool isNearImei(const QString& s) { return (s.size() == 14 || s.size() == 16) && allDigits(s); }

QString withoutSpacesAndDashes(const QString& text) {
    QString compact;
    compact.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace() && c != u'-') compact += c;
    return compact;
}

/// Groups of digits that make IMEIs one after another ("35 209900 176157 2
/// 86 730504 123456 9": two phones), each IMEI's digits alone; none when the
/// groups do not end exactly on 15 digits each, or a group is not digits.
QStringList imeisOfGroups(const QStringList& groups) {
    QStringList out;
    QString run;
    for (const QString& group : groups) {
        const QString digits = withoutSpacesAndDashes(group);
        if (digits.isEmpty() || !allDigits(digits)) return {};
        run += digits;
        if (run.size() > 15) return {};
        if (run.size() == 15) {
            out << run;
            run.clear();
        }
    }
    return run.isEmpty() ? out : QStringList();
}

/// A group of a phone's number: digits, maybe with dashes.
bool isDigitGroup(const QString& word) {
    const QString digits = withoutSpacesAndDashes(word);
    return !digits.isEmpty() && allDigits(digits);
}

/// The longest run of digits once spaces and dashes are gone: 14 or more is
/// a phone's number (an IMEI, MEID or IMEISV), whatever stands beside it.
int longestDigitRun(const QString& text) {
    int longest = 0;
    int run = 0;
    for (QChar c : withoutSpacesAndDashes(text)) {
        run = c.unicode() >= u'0' && c.unicode() <= u'9' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

bool hasDigit(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

/// The serials of one piece of a line (no commas, tabs or line ends in it).
SerialReads serialsOfPiece(const QString& piece, const std::function<bool(const QString&)>& isKnown) {
    const QString text = piece.trimmed();
    if (text.isEmpty()) return {};
    // One phone's number in groups: an IMEI, or one digit off (an MEID, an IMEISV).
    const QString compact = withoutSpacesAndDashes(text);
    // A letter O or I among a phone's digits is a misread 0 or 1: named,
    // never stored as a serial of its own.
    if (compact.size() >= 14 && compact.size() <= 16 && !allDigits(compact)) {
        QString mended = compact;
        int letters = 0;
        for (QChar& c : mended) {
            const char16_t u = c.unicode();
            if (u == u'O' || u == u'o') c = u'0', ++letters;
            else if (u == u'I' || u == u'i' || u == u'l') c = u'1', ++letters;
        }
        if (letters > 0 && letters <= 3 && allDigits(mended))
            return {{text, true, QString::fromLatin1(serialDoubt::letterInDigits)}};
    }
    // Groups that make a whole IMEI and then a digit or two more: no IMEISV
    // (whose last group is its two digits), an IMEI with something beside it.
    if (compact.size() > 15 && compact.size() < 30 && allDigits(compact)) {
        static const QRegularExpression blanks(QStringLiteral("[\\s-]+"));
        int sum = 0;
        const QStringList groups = text.split(blanks, Qt::SkipEmptyParts);
        for (int g = 0; g + 1 < groups.size(); ++g) {
            sum += static_cast<int>(groups[g].size());
            if (sum == 15) return {{text, true, QString::fromLatin1(serialDoubt::imeiAndMore)}};
        }
    }
    if (isFifteenDigits(compact) || isNearImei(compact)) return {{compact}};
    if (isKnown) {
        if (isKnown(normaliseSerial(text))) return {{text}};
        const QString stored = compact.toUpper();
        if (compact != text && isKnown(stored)) return {{stored}};
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QStringList words = text.split(spaces, Qt::SkipEmptyParts);
    words.removeIf([](const QString& w) { return withoutSpacesAndDashes(w).isEmpty(); });  // a lone dash parts nothing
    const bool digitGroups = !words.isEmpty() && std::all_of(words.begin(), words.end(), isDigitGroup);
    if (digitGroups) {
        if (const QStringList imeis = imeisOfGroups(words); !imeis.isEmpty()) {
            SerialReads out;
            for (const QString& imei : imeis) out.push_back({imei});
            return out;
        }
        // Numbers each whole on their own: an IMEISV beside an IMEI, say.
        if (words.size() > 1 && std::all_of(words.begin(), words.end(), [](const QString& w) {
                const QString digits = withoutSpacesAndDashes(w);
                return isFifteenDigits(digits) || isNearImei(digits);
            })) {
            SerialReads out;
            for (const QString& w : words) out.push_back({withoutSpacesAndDashes(w)});
            return out;
        }
    }
    // A gap of two or more spaces parts two serials written in groups.
    static const QRegularExpression gaps(QStringLiteral("\\s{2,}"));
    const QStringList parts = text.split(gaps, Qt::SkipEmptyParts);
    if (parts.size() > 1) {
        SerialReads out;
        for (const QString& part : parts) {
            const SerialReads read = serialsOfPiece(part, isKnown);
            out.insert(out.end(), read.begin(), read.end());
        }
        return out;
    }
    // One entry as written. Digits that make no phone's number, a lone
    // fragment, or a word beside a phone's number are not cut into serials
    // nor taken as one: the user keeps or mends them.
    bool unsure = false;
    if (digitGroups) {
        unsure = words.size() > 1 || compact.size() <= 2 || compact.size() > 16;
    } else {
        unsure = longestDigitRun(text) >= 14;
    }
    return {{text, unsure}};
}

}  // namespace

SerialProblem::SerialProblem(SerialProblems problems, QHash<QString, QString> details,
                             QHash<QString, ExistingUnit> units)
    : _problems(std::move(problems)), _details(std::move(details)), _units(std::move(units)) {
    QString text = QStringLiteral("SerialProblem({");
    for (std::size_t i = 0; i < _problems.size(); ++i) {
        if (i > 0) text += QStringLiteral(", ");
        text += _problems[i].first + QStringLiteral(": ") + _problems[i].second;
    }
    text += QStringLiteral("})");
    _text = text.toUtf8();
}

QStringList SerialProblem::serials() const {
    QStringList out;
    for (const auto& p : _problems) out << p.first;
    return out;
}

QString asciiDigits(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() > 0x7f && c.isDigit() && c.digitValue() >= 0 && c.digitValue() <= 9)
            c = QChar(u'0' + c.digitValue());
    return out;
}

QString normaliseSerial(const QString& text) {
    const QString t = asciiDigits(text).trimmed().toUpper();
    QString c;
    c.reserve(t.size());
    for (QChar ch : t)
        if (!ch.isSpace() && ch != u'-') c += ch;
    return isFifteenDigits(c) ? c : t;
}

SerialReads serialsOfLine(const QString& line, const std::function<bool(const QString&)>& isKnown) {
    static const QRegularExpression pieces(QStringLiteral("[,\\t\\r\\n]+"));
    SerialReads out;
    for (const QString& piece : asciiDigits(line).split(pieces, Qt::SkipEmptyParts)) {
        const SerialReads read = serialsOfPiece(piece, isKnown);
        out.insert(out.end(), read.begin(), read.end());
    }
    // A word without a digit on a line that holds a phone's number is its
    // label ("IMEI", "S/N"), not a phone: named, never stored as one unasked.
    if (std::any_of(out.begin(), out.end(), [](const SerialRead& r) { return longestDigitRun(r.serial) >= 14; }))
        for (SerialRead& r : out)
            if (!hasDigit(r.serial)) r.unsure = true;
    return out;
}

SerialReads serialsOfLine(const QString& line, const QSet<QString>& known) {
    if (known.isEmpty()) return serialsOfLine(line);
    return serialsOfLine(line, [&known](const QString& stored) { return known.contains(stored); });
}

QString serialIdentity(const QString& text) {
    const QString stored = normaliseSerial(text);
    // A phone's number with a label beside it ("IMEI 35209900176157 2",
    // "S/N:352099001761572") is that phone: its identity is the number alone.
    const QString compact = withoutSpacesAndDashes(stored);
    int runs = 0, start = -1, length = 0;
    for (int i = 0; i < compact.size();) {
        if (!isAsciiDigit(compact[i])) {
            ++i;
            continue;
        }
        int j = i;
        while (j < compact.size() && isAsciiDigit(compact[j])) ++j;
        ++runs;
        start = i;
        length = j - i;
        i = j;
    }
    if (runs == 1 && length >= 14 && length <= 16) return compact.mid(start, length);
    return stored;
}

int nearImeiDigits(const QString& serial) {
    const QString compact = withoutSpacesAndDashes(serial);
    return isNearImei(compact) ? static_cast<int>(compact.size()) : 0;
}

bool passesImeiCheck(const QString& text) {
    if (!isFifteenDigits(text)) return false;
    int sum = 0;
    for (int i = 0; i < 15; ++i) {
        int d = text[14 - i].unicode() - u'0';  // i counts from the right, 0 = rightmost
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
    }
    return sum % 10 == 0;
}

SerialProblems serialProblems(const QStringList& serials, const QSet<QString>& existing) {
    SerialProblems out;
    QSet<QString> seen;
    auto put = [&out](const QString& serial, const char* word) {
        for (auto& entry : out) {
            if (entry.first == serial) {
                entry.second = QString::fromLatin1(word);
                return;
            }
        }
        out.emplace_back(serial, QString::fromLatin1(word));
    };
    for (const QString& raw : serials) {
        const QString s = normaliseSerial(raw);
        if (s.isEmpty()) continue;
        if (existing.contains(s)) {
            put(s, serialProblem::alreadyInStock);
        } else if (seen.contains(s)) {
            put(s, serialProblem::duplicate);
        } else {
            seen.insert(s);
            if (isFifteenDigits(s) && !passesImeiCheck(s)) put(s, serialProblem::badImei);
        }
    }
    return out;
}

}  // namespace tavo
