// The rules the program's sources keep, as one table read by two kinds of
// test: the search over the source tree (no file breaks a rule outside the
// files each allows) and its self-check (each rule finds the lines planted for
// it in tests/source_rules_plants.txt, and passes the lines written there as
// fine). Money, quantities and percents become text only through the
// formatter (domain/money.*), typed, pasted or imported text becomes a number
// only through the reader (domain/bounds.*), and questions are built only by
// the kit (ui/kit/). A reading's number taken without asking what it read is
// no rule here: the reading types keep it private (number() or checked()), so
// the compiler refuses it.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavo::test {

inline const QString kSourceDir = QStringLiteral(TAVO_SOURCE_DIR);

/// The folders that hold the program's own code.
inline const char* const kProgramFolders[] = {"app", "engine", "runner", "plugins"};

/// Every C++ file of the program, by its path under the source folder.
inline QStringList programFiles() {
    QStringList files;
    for (const char* folder : kProgramFolders) {
        QDirIterator it(kSourceDir + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << QDir(kSourceDir).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

/// `text` without its comments, so that a comment may name the old ways.
inline QString withoutComments(QString text) {
    static const QRegularExpression block(QStringLiteral(R"(/\*.*?\*/)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression line(QStringLiteral(R"(//[^\n]*)"));
    text.remove(block);
    text.remove(line);
    return text;
}

/// The text of a file under the source folder without its comments; empty
/// when it cannot be read.
inline QString codeOf(const QString& relative) {
    QFile file(kSourceDir + u'/' + relative);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return withoutComments(QString::fromUtf8(file.readAll()));
}

struct SourceRule {
    const char* what;  ///< the rule's name, as the plants file names it
    QRegularExpression pattern;
    /// The files that may, each for its reason; an entry ending in "/" is a folder.
    QStringList allowed;

    bool allows(const QString& file) const {
        for (const QString& a : allowed)
            if (a.endsWith(u'/') ? file.startsWith(a) : file == a) return true;
        return false;
    }
};

inline const QStringList kFormatterFiles{QStringLiteral("app/domain/money.cpp"), QStringLiteral("app/domain/money.h")};
inline const QStringList kReaderFiles{QStringLiteral("app/domain/bounds.cpp"), QStringLiteral("app/domain/bounds.h")};

inline constexpr const char* kOldFormatter = "an old formatter";
inline constexpr const char* kDialogByHand = "a dialog built outside the kit";

/// A reading: what the reader or a field hands back, or its number.
#define TAVO_READING R"((\.number\(\)|valueOr\([^()]*\)|reading\(\)|positiveAmount\([^()]*\)))"

/// The one table of source rules.
inline const std::vector<SourceRule>& sourceRules() {
    static const std::vector<SourceRule> rules{
        // The old money, quantity and percent formatters: a held figure printed as a number.
        {kOldFormatter, QRegularExpression(QStringLiteral(R"(\b(formatNaira|formatQtyMilli|vatRateText)\s*\()")),
         kFormatterFiles},
        // Kobo turned into naira (or back) through floating point: a fraction of
        // a naira printed or read by hand instead of through the formatter.
        {"kobo through floating point",
         QRegularExpression(QStringLiteral(
             R"([/*]\s*100\.\d*|[/*]\s*1e2\b|\*\s*0?\.01\b|\bto(Double|Float)\s*\([^()]*\)\s*[*/]\s*100\b)"
             // a cast to floating point, then naira by 100: double(k) / 100
             R"(|\b(double|float|static_cast<\s*(double|float)\s*>)\s*\([^()]*\)\s*[*/]\s*100\b)")),
         kFormatterFiles},
        // Naira and kobo put together by hand: k / 100 + "." + k % 100.
        {"naira and kobo split by hand",
         QRegularExpression(QStringLiteral(R"(\b\w+\s*/\s*100\b[^;]*%\s*100\b|\b\w+\s*%\s*100\b[^;]*\w\s*/\s*100\b)")),
         kFormatterFiles},
        // The old readers of typed numbers.
        {"an old reader",
         QRegularExpression(
             QStringLiteral(R"(\b(parseNaira|parseQtyMilli|parsePercentBasisPoints|parseVatRate|wholeNumber)\s*\()")),
         kReaderFiles},
        // A read number that does not read must never become 0: neither chained
        // to the reading nor later, on the name it was kept under.
        {"a reading taken as 0",
         QRegularExpression(QStringLiteral(TAVO_READING R"(\s*\.value_or\(|\b(?<kept>\w+)\s*(=|\{)[^;{}]*)" TAVO_READING
                                                        R"(\s*\}?\s*;[^{}]*?\b\k<kept>\s*\.value_or\()")),
         {}},
        // Text turned into a number by hand: Qt's and C's own text readers, with
        // or without their flag (without it, a typo reads as 0).
        {"digits read by hand",
         QRegularExpression(QStringLiteral(
             R"(\.(toLongLong|toLong|toInt|toUInt|toULongLong|toShort|toUShort|toDouble|toFloat)\s*\(\s*&)"
             R"(|\b(text|toString|trimmed|simplified|toLower|toUpper|readAll|toUtf8|toLatin1|captured|mid|left|right|section|sliced|first|last|chopped|at)\s*\([^()]*\)\s*\.(toLongLong|toLong|toInt|toUInt|toULongLong|toShort|toUShort|toDouble|toFloat)\s*\()"
             R"(|\b(std::sto(i|l|ll|ul|ull|d|f)|strto(l|ll|ul|ull|d|f)|atoi|atol|atoll|atof|sscanf|std::from_chars)\s*\()"
             // A text kept under a name and read without its flag. The program's
             // QVariants (a page's argument `tab`, a JSON value `v`, a reply's
             // `status`) hold numbers already and are read as they are.
             R"(|\b(?!(?:tab|v|status)\b)[A-Za-z_]\w*\s*\.\s*(toLongLong|toLong|toInt|toUInt|toULongLong|toShort|toUShort|toDouble|toFloat)\s*\(\s*\))"
             // A text wrapped in a QVariant to be read all the same.
             R"(|\bQVariant\s*\([^()]*\)\s*\.\s*to(LongLong|Long|Int|UInt|ULongLong|Double|Float)\s*\()"
             // A stream that reads numbers out of a text.
             R"(|\bQTextStream\b[^;{}]*>>|\bQTextStream\s+(?<stream>\w+)[^{}]*?\b\k<stream>\s*>>)"
             R"(|QLocale[^;\n]*\.to(Int|UInt|LongLong|Double|Float))")),
         kReaderFiles +
             QStringList{
                 // The store's own column reader: SQLite hands back numbers stored as text.
                 QStringLiteral("app/data/sql.cpp"),
                 // A server's Retry-After header.
                 QStringLiteral("app/data/account_repo.cpp"),
                 // A release's version number "1.2.3".
                 QStringLiteral("app/data/update_check.cpp"),
                 // The device's receipt counter, a setting the program wrote itself.
                 QStringLiteral("app/data/sales_record.cpp"),
                 // A PDF glyph name's hex code ("uni20A6").
                 QStringLiteral("app/domain/intake/pdf_font.cpp"),
                 // A PDF's own numbers ("12.5 Td"), read as the format writes them.
                 QStringLiteral("app/domain/intake/pdf_values.cpp"),
             }},
        // Every question is built by the kit (ui/kit/: the question dialog, its
        // safe answer and its keys); nothing else makes a dialog of its own,
        // asks through Qt's ready-made boxes, or runs one on the stack.
        {kDialogByHand,
         // A window made a dialog by its flag, or a loop of its own that waits
         // for an answer, is one as well; files are chosen through the file
         // selector plugin, never by a page.
         QRegularExpression(QStringLiteral(
             R"(\b(QDialog|QMessageBox|QInputDialog|QProgressDialog|QErrorMessage|QFileDialog|QEventLoop)\b|\bQt::(Dialog|Sheet)\b)")),
         {QStringLiteral("app/ui/kit/"),
          // The platform stand-ins of the plugins: the file chooser (and its
          // refusal of the program's own files) and the share window, which
          // stand in for what the system shows on a phone.
          QStringLiteral("plugins/file_dialog.h"), QStringLiteral("plugins/share_plugin.cpp"),
          QStringLiteral("plugins/file_selector_plugin.cpp")}},
    };
    return rules;
}

#undef TAVO_READING

/// The rule named `what`; a missing name is a fault of the test.
inline const SourceRule& sourceRule(const char* what) {
    for (const SourceRule& r : sourceRules())
        if (QLatin1String(r.what) == QLatin1String(what)) return r;
    throw std::logic_error(std::string("no source rule named ") + what);
}

/// The places in `code` that break `rule`, each as "name: match".
inline QStringList matchesIn(const SourceRule& rule, const QString& name, const QString& code) {
    QStringList out;
    for (auto m = rule.pattern.globalMatch(code); m.hasNext();)
        out << name + QStringLiteral(": ") + m.next().captured(0);
    return out;
}

/// The places in the program that break `rule`, as "file: match".
inline QStringList breaches(const SourceRule& rule) {
    QStringList out;
    for (const QString& f : programFiles())
        if (!rule.allows(f)) out << matchesIn(rule, f, codeOf(f));
    return out;
}

}  // namespace tavo::test
