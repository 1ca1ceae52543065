// Every question is built one way, by the kit's question builder, which
// cannot be given no safe answer; the pages' sources are read to see that no
// dialog is built by hand and that each question names as safe an answer that
// loses nothing. The builder itself is walked: it opens on the safe answer,
// Escape, a click outside and a stray Return give it, and typed work is kept.
#include "source_rules.h"
#include "ui/keys.h"
#include "ui/kit/question.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace tavo::safe_answers_test {
namespace {

/// Confirm labels whose yes loses something: a page's typed or counted work,
/// a record, a choice made.
const QStringList kLosingLabels = {
    QStringLiteral("leave"),    QStringLiteral("delete"), QStringLiteral("discard"), QStringLiteral("remove"),
    QStringLiteral("clear"),    QStringLiteral("erase"),  QStringLiteral("replace"), QStringLiteral("void"),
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

/// Every call of the kit's confirm() (five arguments) in app/.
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

/// The key a label argument names: tr("delete"), or a name that holds one
/// (stay, question->stay).
QString labelKey(const QString& arg) {
    static const QRegularExpression key(QStringLiteral(R"re(^(?:\w+\()?(?:\w+(?:->|\.))?"?(\w+)"?\)?$)re"));
    const QRegularExpressionMatch label = key.match(arg);
    return label.hasMatch() ? label.captured(1) : QString();
}

TEST(SafeAnswers, NoDialogIsBuiltOutsideTheKitAndEverySafeAnswerLosesNothing) {
    // No page builds a dialog of its own or asks through Qt's ready-made
    // boxes: every question goes through the builder. The whole program is
    // read (app, engine, runner, plugins), by the rule of the one table.
    const QStringList byHand = test::breaches(test::sourceRule(test::kDialogByHand));
    EXPECT_TRUE(byHand.isEmpty()) << byHand.join(u'\n').toStdString();
    static const QRegularExpression safeTr(
        QStringLiteral(R"re(Question<[^>]+>\s+\w+\([^;]*?\{\{\s*(?:\w+\(\))?(?:tr|t\(\))\("(\w+)")re"));
    int questions = 0;
    for (const QString& path : test::programFiles()) {
        QFile file(test::kSourceDir + u'/' + path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = safeTr.globalMatch(text); it.hasNext();) {
            const QString safe = it.next().captured(1);
            ++questions;
            EXPECT_FALSE(kLosingLabels.contains(safe))
                << path.toStdString() << ": the safe answer " << safe.toStdString() << " loses something";
        }
    }
    for (const Call& c : confirmCalls()) {
        const QString where = QStringLiteral("%1:%2").arg(c.file).arg(c.line);
        ASSERT_EQ(c.args.size(), 5) << where.toStdString();
        const QString safe = labelKey(c.args.at(3));
        ASSERT_FALSE(safe.isEmpty()) << where.toStdString() << ": cancel label " << c.args.at(3).toStdString();
        EXPECT_FALSE(kLosingLabels.contains(safe))
            << where.toStdString() << ": the safe answer " << safe.toStdString() << " loses something";
        ++questions;
    }
    // The reading found the questions: the pages' leave question, the item's
    // delete and fix, the phone count's finish, the pay sheet's, the forms.
    EXPECT_GE(questions, 10);
}

/// A question with a field, as a form asks it; `work` says whether what is
/// typed in the field is work to keep.
struct Asked {
    QWidget window;
    QLineEdit* field = nullptr;
    QFuture<std::optional<QString>> answer;

    explicit Asked(bool work) {
        theme::apply(*qApp);
        window.resize(800, 600);
        window.show();
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("typed"));
        Question<QString> q(QStringLiteral("askedDialog"), QStringLiteral("Name?"),
                            {{QStringLiteral("Cancel"), QStringLiteral("safe")}});
        q.content = field;
        q.acts = {{QStringLiteral("Save"), QStringLiteral("act")}};
        if (work) {
            q.workToLose = [f = field]() -> std::optional<LeaveQuestion> {
                if (f->text().isEmpty()) return std::nullopt;
                return LeaveQuestion{QStringLiteral("Close?"), QStringLiteral("Lost."), QStringLiteral("Keep"),
                                     QStringLiteral("Discard")};
            };
        }
        q.take = [f = field](int) -> std::optional<QString> { return f->text(); };
        answer = ask(&window, std::move(q));
    }
    QuestionDialog* dialog() const { return window.findChild<QuestionDialog*>(QStringLiteral("askedDialog")); }
    QDialog* leaveQuestion() const { return window.findChild<QDialog*>(QStringLiteral("confirmDialog")); }
    bool answered() const { return answer.isFinished(); }
};

/// The ways a question is put away without choosing an answer.
struct Away {
    const char* name;
    std::function<void(QDialog*)> press;
};

const Away kAways[] = {
    {"Escape",
     [](QDialog* d) { tavo::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Escape); }},
    {"a click outside", [](QDialog* d) { QTest::mouseClick(d->parentWidget(), Qt::LeftButton, {}, QPoint(4, 4)); }},
    {"a stray Return", [](QDialog* d) { tavo::keyClick(d, Qt::Key_Return); }},
    {"Alt+Left",
     [](QDialog* d) {
         tavo::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Left, Qt::AltModifier);
     }},
    {"the Back key",
     [](QDialog* d) { tavo::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Back); }},
};

TEST(SafeAnswers, TheBuilderOpensOnTheSafeAnswerAndEveryWayAwayGivesIt) {
    for (const Away& away : kAways) {
        SCOPED_TRACE(away.name);
        Asked asked(false);
        QuestionDialog* d = asked.dialog();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return d->focusWidget() && d->focusWidget()->objectName() == QStringLiteral("safe"); }, 10000));
        // The pair draws at one height: the safe answer is no lesser button.
        QWidget* safe = d->findChild<QWidget*>(QStringLiteral("safe"));
        QWidget* act = d->findChild<QWidget*>(QStringLiteral("act"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return safe->height() == act->height(); }, 10000))
            << safe->height() << " " << act->height();
        away.press(d);
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.answered(); }, 10000));
        EXPECT_EQ(asked.answer.result(), std::nullopt);
    }
}

TEST(SafeAnswers, TheArrowsStepBetweenTheAnswersAndNeverWrapOntoTheActingOne) {
    Asked asked(false);
    QuestionDialog* d = asked.dialog();
    ASSERT_NE(d, nullptr);
    QWidget* safe = d->findChild<QWidget*>(QStringLiteral("safe"));
    QWidget* act = d->findChild<QWidget*>(QStringLiteral("act"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == safe; }, 10000));
    // From the safe answer, Left and Up go nowhere: no wrap onto the last answer.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up}) {
        tavo::keyClick(safe, key);
        EXPECT_EQ(QApplication::focusWidget(), safe);
    }
    tavo::keyClick(safe, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), act);
    tavo::keyClick(act, Qt::Key_Down);  // the last answer: no wrap back either
    EXPECT_EQ(QApplication::focusWidget(), act);
    tavo::keyClick(act, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), safe);
    EXPECT_FALSE(asked.answered());
    // An arrow onto the acting answer, then Return: a choice on purpose.
    asked.field->setText(QStringLiteral("Ada"));
    tavo::keyClick(safe, Qt::Key_Right);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.answered(); }, 10000));
    EXPECT_EQ(asked.answer.result(), std::optional<QString>(QStringLiteral("Ada")));
}

TEST(SafeAnswers, TypedWorkSurvivesEveryWayAwayUntilDiscardedOnPurpose) {
    for (const Away& away : kAways) {
        SCOPED_TRACE(away.name);
        Asked asked(true);
        QPointer<QuestionDialog> d = asked.dialog();
        ASSERT_NE(d, nullptr);
        asked.field->setFocus();
        tavo::keyClicks(asked.field, QStringLiteral("Ada"));
        if (&away == &kAways[2]) d->setFocus();  // Return in the field is the field's; on the dialog, stray
        away.press(d);
        QDialog* leave = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (leave = asked.leaveQuestion()) != nullptr && leave->isVisible(); }, 10000));
        // The leave question opens on keeping, and Return keeps.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return leave->focusWidget() && leave->focusWidget()->objectName() == QStringLiteral("confirmCancel");
            },
            10000));
        tavo::keyClick(leave->focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.leaveQuestion() == nullptr; }, 10000));
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(asked.answered());
        EXPECT_EQ(asked.field->text(), QStringLiteral("Ada"));
        // Discarding, chosen on purpose, closes it with no answer.
        away.press(d);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (leave = asked.leaveQuestion()) != nullptr && leave->isVisible(); }, 10000));
        QTest::mouseClick(leave->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.answered(); }, 10000));
        EXPECT_EQ(asked.answer.result(), std::nullopt);
    }
    // The acting answer still takes what was typed.
    Asked asked(true);
    tavo::keyClicks(asked.field, QStringLiteral("Bola"));
    QTest::mouseClick(asked.dialog()->findChild<QPushButton*>(QStringLiteral("act")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.answered(); }, 10000));
    EXPECT_EQ(asked.answer.result(), std::optional<QString>(QStringLiteral("Bola")));
}

}  // namespace
}  // namespace tavo::safe_answers_test
