// Money, quantities and percents become text only through the formatter
// (domain/money.*: figureText, fieldText, formatPercent), and typed, pasted or
// imported text becomes a number only through the reader (domain/bounds.*:
// readTypedKobo, readTypedMilli and their siblings). These tests read the
// sources: a file outside the two that calls an old formatter or reader, or
// turns text into a number itself, fails them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kSource = QStringLiteral(TAVO_SOURCE_DIR);

/// Every C++ file of the program, by its path under the source folder.
QStringList programFiles() {
  QStringList files;
  for (const char* folder : {"app", "engine", "runner", "plugins"}) {
    QDirIterator it(kSource + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(kSource).relativeFilePath(it.next());
  }
  files.sort();
  return files;
}

/// The text of a file without its comments, so that a comment may name the old ways.
QString codeOf(const QString& relative) {
  QFile file(kSource + u'/' + relative);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
  QString text = QString::fromUtf8(file.readAll());
  static const QRegularExpression block(QStringLiteral(R"(/\*.*?\*/)"),
                                        QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression line(QStringLiteral(R"(//[^\n]*)"));
  text.remove(block);
  text.remove(line);
  return text;
}

struct Rule {
  const char* what;
  QRegularExpression pattern;
  QStringList allowed;  ///< the files that may, each for its reason
};

/// The places that break `rule`, as "file: match".
QStringList breaches(const Rule& rule) {
  QStringList out;
  for (const QString& f : programFiles()) {
    if (rule.allowed.contains(f)) continue;
    const QString code = codeOf(f);
    for (auto m = rule.pattern.globalMatch(code); m.hasNext();) out << f + QStringLiteral(": ") + m.next().captured(0);
  }
  return out;
}

const QStringList kFormatter{QStringLiteral("app/domain/money.cpp"), QStringLiteral("app/domain/money.h")};
const QStringList kReader{QStringLiteral("app/domain/bounds.cpp"), QStringLiteral("app/domain/bounds.h")};

TEST(OneFormatter, NoFileOutsideTheFormatterCallsTheOldFunctions) {
  // The old money, quantity and percent formatters: a held figure printed as a number.
  const Rule rule{"an old formatter",
                  QRegularExpression(QStringLiteral(R"(\b(formatNaira|formatQtyMilli|vatRateText)\s*\()")), kFormatter};
  const QStringList found = breaches(rule);
  EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
  // The formatter itself still has them inside, out of reach.
  for (const char* inside : {"formatNaira", "formatQtyMilli"}) {
    EXPECT_TRUE(codeOf(QStringLiteral("app/domain/money.cpp")).contains(QLatin1String(inside) + u'(')) << inside;
    EXPECT_FALSE(codeOf(QStringLiteral("app/domain/money.h")).contains(QLatin1String(inside))) << inside;
  }
  EXPECT_FALSE(codeOf(QStringLiteral("app/domain/money.h")).contains(QStringLiteral("vatRateText")));
  // The tests, benchmarks and tools call the formatter too: the old names are gone from them.
  for (const char* folder : {"tests", "bench", "tools"}) {
    QDirIterator it(kSource + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = QDir(kSource).relativeFilePath(it.next());
      if (f == QLatin1String("tests/domain/one_formatter_source_test.cpp")) continue;
      EXPECT_FALSE(rule.pattern.match(codeOf(f)).hasMatch()) << f.toStdString();
    }
  }
}

TEST(OneFormatter, TheStaffPageReadsNoFigureOutOfItsLogText) {
  // The activity list says what the rows of each entry's thing hold; its
  // detail text is never picked apart by a pattern for figures.
  for (const char* file : {"app/ui/money/staff_screen.cpp", "app/ui/money/staff_screen.h"}) {
    const QString code = codeOf(QLatin1String(file));
    EXPECT_FALSE(code.contains(QStringLiteral("captured("))) << file;
    EXPECT_FALSE(code.contains(QStringLiteral(".match("))) << file;
    EXPECT_FALSE(QRegularExpression(QStringLiteral(R"(\breadTyped\w*\s*\()")).match(code).hasMatch()) << file;
    EXPECT_FALSE(QRegularExpression(QStringLiteral(R"(\.detail\s*\.\s*(indexOf|mid|left|split|section|contains|startsWith))")).match(code).hasMatch()) << file;
  }
}

TEST(OneFormatter, ThePriceConflictReadsPriceRowsNotLogText) {
  // Two devices' price changes are told apart by the price rows, which keep
  // the prices set and those replaced; the log's text is never read for them.
  for (const char* file : {"app/data/sync_conflicts.cpp", "app/data/sync_conflicts.h"}) {
    const QString code = codeOf(QLatin1String(file));
    EXPECT_FALSE(code.contains(QStringLiteral("activity_log"))) << file;
    EXPECT_FALSE(code.contains(QStringLiteral("captured("))) << file;
    EXPECT_FALSE(code.contains(QStringLiteral("QRegularExpression"))) << file;
  }
  EXPECT_TRUE(codeOf(QStringLiteral("app/data/sync_conflicts.cpp")).contains(QStringLiteral("FROM price_history")));
}

TEST(OneReader, NoFileOutsideTheReaderReadsNumbersItself) {
  const Rule rules[] = {
      // The old readers of typed numbers.
      {"an old reader",
       QRegularExpression(QStringLiteral(R"(\b(parseNaira|parseQtyMilli|parsePercentBasisPoints|parseVatRate|wholeNumber)\s*\()")),
       kReader},
      // A read number that does not read must never become 0.
      {"a reading taken as 0",
       QRegularExpression(QStringLiteral(R"((\.number\(\)|valueOr\([^()]*\)|reading\(\)|positiveAmount\([^()]*\))\s*\.value_or\()")),
       {}},
      // Digits picked out of a text by a regular expression and turned into a number by hand.
      {"captured digits read by hand",
       QRegularExpression(QStringLiteral(R"(captured\([^()]*\)\s*\.to(Int|UInt|Long|LongLong|ULongLong|Double|Float)\s*\()")),
       kReader},
      // Text turned into a number by hand (Qt's and C's own text readers).
      {"digits read by hand",
       QRegularExpression(QStringLiteral(
           R"(\.(toLongLong|toLong|toInt|toUInt|toULongLong|toShort|toDouble|toFloat)\s*\(\s*&|\b(std::sto(i|l|ll|d|f)|strto(l|ll|d|f)|atoi|atol|atof|sscanf)\s*\(|QLocale[^;\n]*\.to(Int|LongLong|Double))")),
       kReader + QStringList{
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
                 }},
  };
  for (const Rule& rule : rules) {
    SCOPED_TRACE(rule.what);
    ASSERT_TRUE(rule.pattern.isValid()) << rule.pattern.errorString().toStdString();
    const QStringList found = breaches(rule);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
  }
}

TEST(OneReader, TheRulesCatchWhatTheyAreFor) {
  // The patterns above find the calls they name (so an empty finding means something).
  const QRegularExpression old(QStringLiteral(R"(\b(formatNaira|vatRateText)\s*\()"));
  EXPECT_TRUE(old.match(QStringLiteral("x = formatNaira(kobo, false);")).hasMatch());
  EXPECT_FALSE(old.match(QStringLiteral("x = figureText(kobo, fix);")).hasMatch());
  const QRegularExpression zero(
      QStringLiteral(R"((\.number\(\)|valueOr\([^()]*\)|reading\(\)|positiveAmount\([^()]*\))\s*\.value_or\()"));
  EXPECT_TRUE(zero.match(QStringLiteral("readTypedMilli(row.quantity).number().value_or(0)")).hasMatch());
  EXPECT_TRUE(zero.match(QStringLiteral("p.valueOr(0).value_or(0)")).hasMatch());
  EXPECT_FALSE(zero.match(QStringLiteral("item.locationPriceKobo.value_or(item.product.sellPriceKobo)")).hasMatch());
  EXPECT_GT(programFiles().size(), 100);
}

}  // namespace
