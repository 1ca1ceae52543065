// Every question the pages ask through the kit's confirm() whose yes deletes,
// discards or leaves work behind starts on the other answer: its call passes
// the kit's losing-answer flag. The pages' sources are read and each call of
// confirm() is checked by its confirm label.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace tavo::safe_answers_test {
namespace {

/// Confirm labels whose yes loses something: a page's typed or counted work,
/// a record, a choice made.
const QStringList kLosingLabels = {
    QStringLiteral("leave"),   QStringLiteral("delete"), QStringLiteral("discard"), QStringLiteral("remove"),
    QStringLiteral("clear"),   QStringLiteral("erase"),  QStringLiteral("replace"), QStringLiteral("void"),
    QStringLiteral("sign_out"), QStringLiteral("reset"),
};

struct Call {
  QString file;
  int line = 0;
  QStringList args;
};

/// The arguments of the call whose "(" is at `open`, split at top-level
/// commas; empty when the parentheses do not close.
QStringList argumentsAt(const QString& text, qsizetype open) {
  QStringList args;
  QString current;
  int depth = 0;
  bool quoted = false;
  for (qsizetype i = open; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (quoted) {
      current += c;
      if (c == u'\\' && i + 1 < text.size()) current += text.at(++i);
      else if (c == u'"') quoted = false;
      continue;
    }
    if (c == u'"') quoted = true;
    if (c == u'(' || c == u'{' || c == u'[') {
      if (depth++ == 0) continue;
    } else if (c == u')' || c == u'}' || c == u']') {
      if (--depth == 0) {
        args << current.simplified();
        return args;
      }
    } else if (c == u',' && depth == 1) {
      args << current.simplified();
      current.clear();
      continue;
    }
    current += c;
  }
  return {};
}

/// Every call of the kit's confirm() (five or six arguments) in app/.
std::vector<Call> confirmCalls() {
  std::vector<Call> calls;
  static const QRegularExpression call(QStringLiteral(R"((?<![\w:.>])confirm\()"));
  QDirIterator files(QStringLiteral(TAVO_SOURCE_DIR "/app"), {QStringLiteral("*.cpp")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (path.endsWith(QStringLiteral("/ui/kit/widgets.cpp"))) continue;  // its definition
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    for (auto it = call.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      const QStringList args = argumentsAt(text, m.capturedEnd() - 1);
      if (args.size() < 5) continue;  // a page's own confirm(), no question
      calls.push_back({path.mid(QStringLiteral(TAVO_SOURCE_DIR).size() + 1),
                       static_cast<int>(text.left(m.capturedStart()).count(u'\n')) + 1, args});
    }
  }
  return calls;
}

TEST(SafeAnswers, EveryQuestionWhoseYesLosesSomethingStartsOnTheOtherAnswer) {
  const std::vector<Call> calls = confirmCalls();
  int losing = 0;
  for (const Call& c : calls) {
    const QString where = QStringLiteral("%1:%2").arg(c.file).arg(c.line);
    // The label as a translation key (tr("delete")), or a name that holds one (leave).
    static const QRegularExpression key(QStringLiteral(R"re(^(?:\w+\()?"?(\w+)"?\)?$)re"));
    const QRegularExpressionMatch label = key.match(c.args.at(4));
    ASSERT_TRUE(label.hasMatch()) << where.toStdString() << ": confirm label " << c.args.at(4).toStdString();
    const bool loses = kLosingLabels.contains(label.captured(1));
    const QString flag = c.args.size() > 5 ? c.args.at(5) : QString();
    if (loses) {
      ++losing;
      EXPECT_EQ(flag.toStdString(), "true") << where.toStdString() << ": \"" << label.captured(1).toStdString()
                                              << "\" loses something; the question must start on "
                                              << c.args.at(3).toStdString();
    }
  }
  // The reading found the questions: the leave question of the kit's pages and
  // the item's delete at least.
  EXPECT_GE(calls.size(), 4u);
  EXPECT_GE(losing, 2);
}

}  // namespace
}  // namespace tavo::safe_answers_test
