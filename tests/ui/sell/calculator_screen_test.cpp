/*
 * Drives the sell calculator screen with typed keys and page buttons, then checks what its labels
 * and its expression read. CalcFixture opens a fresh sell state, pushes a CalculatorScreen onto
 * the navigator and finds the calcLine, calcMain and calcProblem labels by object name. Every case
 * builds its own fixture, so one case's result or error never carries into the next.
 */
#include "ui/keys.h"
#include "ui/sell/calculator_screen.h"

#include "sell_fixture.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavo {
namespace {

using namespace testing_support;

// Owns one calculator screen per fixture; the navigator it is pushed on comes from SellFixture.
struct CalcFixture : SellFixture {
    CalculatorScreen* calc = nullptr;
    CalcFixture() {
        open();
        calc = new CalculatorScreen(*state);
        nav->push(calc);
        // The short wait runs the event loop once the screen is pushed, so the first key reaches a
        // shown screen.
        QTest::qWait(10);
    }
    /// Types on the keyboard: each character is one key.
    void keys(const QString& text) {
        for (QChar c : text) {
            // A case string is a key script: "\n" presses Return (equals) and "<" presses
            // Backspace. Any other character, including '*', 'x', '/' and '%', is sent as typed
            // text, so "1200+300\n<" means type, equals, erase one.
            if (c == QLatin1Char('\n')) tavo::keyClick(calc, Qt::Key_Return);
            else if (c == QLatin1Char('<')) tavo::keyClick(calc, Qt::Key_Backspace);
            else tavo::keyClicks(calc, QString(c));
        }
    }
    QString line() const {
        auto* l = calc->findChild<QLabel*>(QStringLiteral("calcLine"));
        // A hidden line reads as empty, so an expected "" in the cases below means hidden or empty
        // alike.
        return l->isVisible() ? l->text() : QString();
    }
    QString main() const { return calc->findChild<QLabel*>(QStringLiteral("calcMain"))->text(); }
    QString problem() const {
        auto* l = calc->findChild<QLabel*>(QStringLiteral("calcProblem"));
        return l->isVisible() ? l->text() : QString();
    }
};

TEST(Calculator, KeysAndDisplay) {
    struct Case {
        const char* typed;
        QString line;
        QString main;
        QString expression;
        bool says = false;  // "=" on a number that does not read says why
    };
    // The expression keeps digits ungrouped while the line groups them. For example, "1200+300"
    // shows "1,200+300" with the preview "= 1,500"; Return makes 1500 the new expression and hides
    // the line. After that result, "+5" continues from it to "1500+5", "7" starts anew, and "<"
    // erases the last digit to give "150".
    const Case cases[] = {
        {"1200+300", "1,200+300", "= 1,500", "1200+300"},
        {"1200+300\n", "", "1,500", "1500"},
        {"1200+300\n+5", "1,500+5", "= 1,505", "1500+5"},
        {"1200+300\n7", "7", "", "7"},
        {"12+*", "12\u00d7", "= 12", "12\u00d7"},
        {"*", "0", "", ""},
        {"-5", "\u22125", "= -5", "\u22125"},
        {"12.50", "12.50", "", "12.50"},
        {"1234567", "1,234,567", "", "1234567"},
        {"5/0", "5\u00f70", "", "5\u00f70"},
        {"5/0\n", "5\u00f70", "", "5\u00f70"},
        {"1200+300\n<", "150", "", "150"},
        // The comma key groups thousands, as in the amount fields.
        {"2x1,000", "2\u00d71,000", "= 2,000", "2\u00d71,000"},
        {"1,000\n", "", "1,000", "1000"},
        {"2x3,5", "2\u00d73,5", "", "2\u00d73,5"},
        {"1,5\n", "1,5", "", "1,5", true},
        {"1,5\n<", "1,", "", "1,"},
        {"2+1,00\n", "2+1,00", "", "2+1,00", true},
        // What does not read stays as typed: no figure, and "=" says why.
        {"1e9+1", "1e9+1", "", "1e9+1"},
        {"1e9+1\n", "1e9+1", "", "1e9+1", true},
        {"1e9+1\n<<<<\n", "", "1", "1"},
    };
    for (const Case& c : cases) {
        CalcFixture f;
        f.keys(QString::fromUtf8(c.typed));
        EXPECT_EQ(f.line(), c.line) << c.typed;
        EXPECT_EQ(f.main(), c.main) << c.typed;
        EXPECT_EQ(f.calc->expression(), c.expression) << c.typed;
        // The expected problem text comes from the same translation provider as the screen's, so
        // the check holds whatever words "need_amount" has.
        const Tr& tr = f.state->read(trProvider);
        EXPECT_EQ(f.problem(), c.says ? tr("need_amount") : QString()) << c.typed;
    }
}

TEST(Calculator, PercentAfterResultAndEscapeClears) {
    CalcFixture f;
    // After "200+50" and Return, the result 250 becomes the expression, and "%" appends to it
    // rather than starting anew.
    f.keys(QStringLiteral("200+50\n%"));
    EXPECT_EQ(f.calc->expression(), QStringLiteral("250%"));
    tavo::keyClick(f.calc, Qt::Key_Escape);
    EXPECT_EQ(f.calc->expression(), QString());
    EXPECT_EQ(f.line(), QStringLiteral("0"));
    // Letters other than x are left to the page.
    f.keys(QStringLiteral("a"));
    EXPECT_EQ(f.calc->expression(), QString());
    // The keys on the page do the same.
    QTest::mouseClick(f.calc->findChild<QPushButton*>(QStringLiteral("key_21")), Qt::LeftButton);  // 5
    QTest::mouseClick(f.calc->findChild<QPushButton*>(QStringLiteral("key_13")), Qt::LeftButton);  // ×
    QTest::mouseClick(f.calc->findChild<QPushButton*>(QStringLiteral("key_30")), Qt::LeftButton);  // 1
    QTest::mouseClick(f.calc->findChild<QPushButton*>(QStringLiteral("key_43")), Qt::LeftButton);  // =
    EXPECT_EQ(f.main(), QStringLiteral("5"));
}

}  // namespace
}  // namespace tavo
