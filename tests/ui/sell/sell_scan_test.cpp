// A scanner at the counter: codes that arrive while a question, a choice or a
// sheet is open over the sell page, and a store read that fails.
#include "ui/keys.h"
#include "ui/kit/key_stream.h"

#include "sell_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/pin_pad.h"
#include "ui/kit/widgets.h"
#include "ui/sell/pay_sheet.h"
#include "ui/sell/receipt_screen.h"
#include "ui/sell/sell_screen.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace tavo {
namespace {

using namespace testing_support;

using KeyClock = FakeKeyClock;

/// Sends `text` to `to` (the widget with the focus when none), each "\n" as
/// Return, with no turn of the event loop anywhere.
void keys(const QString& text, QWidget* to = nullptr) {
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (int i = 0; i < parts.size(); ++i) {
        QWidget* target = to ? to : QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        if (!parts[i].isEmpty()) tavo::keyClicks(target, parts[i]);
        if (i + 1 < parts.size()) tavo::keyClick(to ? to : QApplication::focusWidget(), Qt::Key_Return);
    }
}

TEST(KeyStream, ABurstIntoACodeFieldIsACodeAndTypingReachesTheField) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    field->setFocus();
    QStringList codes;
    KeyStream::instance().addSink(field, [&](const QString& code) { codes << code; });
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    {
        KeyClock scanner(5);
        keys(QStringLiteral("6001005\nSN-A1\n"), field);
    }
    ASSERT_EQ(codes.size(), 2);
    EXPECT_EQ(codes[0], QStringLiteral("6001005"));
    EXPECT_EQ(codes[1], QStringLiteral("SN-A1"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(returns.size(), 0);
    // A busy computer hands a scanner's keys on in clumps: quick at first,
    // then far apart, still one code.
    {
        KeyClock scanner(5);
        keys(QStringLiteral("60"), field);
        scanner.step = 300;
        keys(QStringLiteral("01009\n"), field);
    }
    ASSERT_EQ(codes.size(), 3);
    EXPECT_EQ(codes[2], QStringLiteral("6001009"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(returns.size(), 0);

    struct Case {
        quint64 stepMs;
        const char* typed;
    };
    // A person's keys, two quick keys (too short for a code), and keys
    // without a time all reach the field, in order, with their Return.
    for (const Case& c : {Case{200, "2500\n"}, Case{5, "25\n"}, Case{0, "2500\n"}}) {
        SCOPED_TRACE(c.typed);
        field->clear();
        returns.clear();
        {
            std::optional<KeyClock> clock;
            if (c.stepMs > 0) clock.emplace(c.stepMs);
            keys(QString::fromLatin1(c.typed), field);
        }
        EXPECT_EQ(field->text(), QString::fromLatin1(c.typed).trimmed());
        EXPECT_EQ(returns.size(), 1);
    }
    // The last key typed, with nothing after it, reaches the field soon.
    field->clear();
    {
        KeyClock person(200);
        keys(QStringLiteral("75"), field);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("75"); }, 10000));
    EXPECT_EQ(codes.size(), 3);
}

TEST(KeyStream, AFieldThatTakesNoCodeRefusesAScanWholeAndTakesAPersonsKeysAtAnySpeed) {
    QWidget window;
    auto* amount = new MoneyField(QString(), false, &window);
    auto* name = new TextField(QString(), &window);
    name->move(0, 80);
    window.show();
    QStringList codes;
    for (QLineEdit* field : {amount->lineEdit(), name->lineEdit()}) {
        SCOPED_TRACE(field == amount->lineEdit() ? "amount" : "name");
        field->setFocus();
        field->setText(QStringLiteral("12"));
        QSignalSpy returns(field, &QLineEdit::returnPressed);
        // A scanner's burst, whole or clumped, with a tab inside: the field
        // stays as it was and its Return does nothing.
        {
            KeyClock scanner(5);
            keys(QStringLiteral("96385074\n"), field);
            keys(QStringLiteral("963"), field);
            scanner.step = 180;
            keys(QStringLiteral("8"), field);
            scanner.step = 1;
            keys(QStringLiteral("5074\n"), field);
            keys(QStringLiteral("0001"), field);
            tavo::keyClick(field, Qt::Key_Tab);
            keys(QStringLiteral("2345\n"), field);
        }
        EXPECT_EQ(field->text(), QStringLiteral("12"));
        EXPECT_EQ(returns.size(), 0);
        EXPECT_EQ(window.focusWidget(), field);  // the tab inside the code moved nothing
        // A person's keys, 30 to 300 ms apart, or up to five quick ones.
        struct Case {
            quint64 stepMs;
            const char* typed;
        };
        for (const Case& c : {Case{30, "1234567\n"}, Case{40, "150\n"}, Case{300, "25\n"}, Case{5, "10000\n"}}) {
            SCOPED_TRACE(c.typed);
            field->clear();
            returns.clear();
            {
                KeyClock person(c.stepMs);
                keys(QString::fromLatin1(c.typed), field);
            }
            EXPECT_EQ(field->text(), QString::fromLatin1(c.typed).trimmed());
            EXPECT_EQ(returns.size(), 1);
        }
    }
    // On a page that takes codes, the scan is the page's, and the field stays as it was.
    KeyStream::instance().addSink(&window, [&](const QString& code) { codes << code; });
    amount->lineEdit()->setFocus();
    amount->lineEdit()->setText(QStringLiteral("150"));
    {
        KeyClock scanner(5);
        keys(QStringLiteral("6151000000012\n"), amount->lineEdit());
    }
    EXPECT_EQ(codes, QStringList{QStringLiteral("6151000000012")});
    EXPECT_EQ(amount->lineEdit()->text(), QStringLiteral("150"));
}

TEST(KeyStream, AScanTakesBackTheKeysItLetGoAndEndsAtReturnKeypadEnterOrTab) {
    // A busy computer hands a scanner's first key on 20 to 100 ms before the
    // rest; the scanner ends with Return, keypad Enter or Tab. Into a field
    // that takes no code the scan is refused whole: the field keeps its text
    // and selection from before its first key, and the keyboard stays. A
    // code field takes it whole. A person's keys 60 ms apart stay typed, and
    // their Tab moves on.
    QWidget window;
    auto* name = new TextField(QString(), &window);
    auto* amount = new MoneyField(QString(), false, &window);
    auto* code = new QLineEdit(&window);
    auto* next = new QLineEdit(&window);
    amount->move(0, 60);
    code->move(0, 120);
    next->move(0, 180);
    window.show();
    KeyStream::instance().addCodeField(code);
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    struct Field {
        const char* what;
        QLineEdit* edit;
        QString before;
        int selectFrom, selectTo;  // the selection before, from anchor to cursor
    };
    const Field fields[] = {{"name", name->lineEdit(), QStringLiteral("Mama Nkechi Stores"), 18, 0},
                            {"amount", amount->lineEdit(), QStringLiteral("2500"), 1, 3},
                            {"code", code, QString(), 0, 0}};
    enum Ending { returnKey, keypadEnter, tab };
    const QString scanned = QStringLiteral("6151000000012");
    int delivered = 0, refusals = 0, leftBehind = 0;
    for (const Field& f : fields) {
        for (const quint64 firstGap : {20, 30, 45, 70, 100}) {
            for (const Ending ending : {returnKey, keypadEnter, tab}) {
                SCOPED_TRACE(::testing::Message() << f.what << ", first gap " << firstGap << " ms, ending " << ending);
                f.edit->setFocus();
                f.edit->setText(f.before);
                f.edit->setSelection(f.selectFrom, f.selectTo - f.selectFrom);
                refused.clear();
                {
                    KeyClock scanner(5);
                    keys(scanned.left(1), f.edit);
                    scanner.step = firstGap;
                    keys(scanned.mid(1, 1), f.edit);
                    scanner.step = 5;
                    keys(scanned.mid(2), f.edit);
                    if (ending == tab) tavo::keyClick(f.edit, Qt::Key_Tab);
                    else
                        tavo::keyClick(f.edit, ending == returnKey ? Qt::Key_Return : Qt::Key_Enter,
                                       ending == returnKey ? Qt::NoModifier : Qt::KeypadModifier);
                }
                if (f.edit == code) {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return code->text() == scanned; }, 5000));
                    ++delivered;
                } else {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
                    refusals += int(refused.size());
                    EXPECT_EQ(f.edit->text(), f.before);
                    leftBehind += int(std::max<qsizetype>(0, f.edit->text().size() - f.before.size()));
                    EXPECT_EQ(f.edit->cursorPosition(), f.selectTo);
                    EXPECT_EQ(f.edit->selectionStart(), std::min(f.selectFrom, f.selectTo));
                    EXPECT_EQ(f.edit->selectedText().size(), std::abs(f.selectTo - f.selectFrom));
                }
                EXPECT_EQ(window.focusWidget(), f.edit);
                EXPECT_EQ(refused.size(), f.edit == code ? 0 : 1);
            }
        }
    }
    std::printf("first gaps 20-100 ms x Return, keypad Enter, Tab: %d delivered, %d refused, %d characters left\n",
                delivered, refusals, leftBehind);
    // A person's keys 60 ms apart, then Return or Tab: typed, at once.
    for (const Field& f : fields) {
        for (const Ending ending : {returnKey, tab}) {
            SCOPED_TRACE(::testing::Message() << f.what << ", a person, ending " << ending);
            f.edit->setFocus();
            f.edit->clear();
            refused.clear();
            KeyClock person(60);
            keys(QStringLiteral("2500"), f.edit);
            EXPECT_EQ(f.edit->text(), QStringLiteral("2500"));  // no key waits
            tavo::keyClick(f.edit, ending == tab ? Qt::Key_Tab : Qt::Key_Return);
            EXPECT_EQ(window.focusWidget() != f.edit, ending == tab);
            EXPECT_EQ(f.edit->text(), QStringLiteral("2500"));
            EXPECT_TRUE(refused.isEmpty());
        }
    }
}

TEST(KeyStream, APersonTypesIntoAFieldWhoseSuggestionsShowAndOnlyABurstIsRefused) {
    // A file dialog's name, a drop-down's search: while its list of
    // suggestions shows, the keys go on to the field and are judged there.
    QWidget window;
    auto* path = new QLineEdit(&window);
    auto* completer = new QCompleter(QStringList{QStringLiteral("/tmp/items.csv"), QStringLiteral("/tmp/items-old.csv"),
                                                 QStringLiteral("/tmp/stock.txt")},
                                     path);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    path->setCompleter(completer);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    path->setFocus();
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    {
        KeyClock person(60);
        keys(QStringLiteral("/t"), path);
        ASSERT_TRUE(completer->popup()->isVisible());
        keys(QStringLiteral("mp/items.csv"), path);
    }
    EXPECT_EQ(path->text(), QStringLiteral("/tmp/items.csv"));
    EXPECT_TRUE(refused.isEmpty());
    path->setText(QStringLiteral("/tmp/"));
    completer->complete();
    ASSERT_TRUE(completer->popup()->isVisible());
    {
        KeyClock scanner(5);
        keys(QStringLiteral("96385074\n"), path);
    }
    EXPECT_EQ(path->text(), QStringLiteral("/tmp/"));
    EXPECT_EQ(refused.size(), 1);
}

TEST(KeyStream, ACodeFieldTakesEachScanWholeInPlaceOfTheOneBefore) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    field->setFocus();
    KeyStream::instance().addCodeField(field);
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    KeyClock scanner(5);
    keys(QStringLiteral("AB-9876Y\n"), field);
    EXPECT_EQ(field->text(), QStringLiteral("AB-9876Y"));
    keys(QStringLiteral("6151000000012\n"), field);
    EXPECT_EQ(field->text(), QStringLiteral("6151000000012"));
    EXPECT_EQ(returns.size(), 0);
}

TEST(KeyStream, AScansSecondEndingKeyActsNowhereAndAPersonsReturnAfterAPauseActs) {
    // A scanner set to CR+LF sends Return twice; others Tab and Return, or
    // keypad Enter and Return. Into a field that takes no code, a code
    // field, or where the scan is a page's: the second key acts nowhere.
    QWidget window;
    auto* amount = new MoneyField(QString(), false, &window);
    auto* code = new QLineEdit(&window);
    auto* next = new QLineEdit(&window);
    code->move(0, 60);
    next->move(0, 120);
    window.show();
    KeyStream::instance().addCodeField(code);
    QSignalSpy amountReturns(amount->lineEdit(), &QLineEdit::returnPressed);
    QSignalSpy codeReturns(code, &QLineEdit::returnPressed);
    struct Ending {
        const char* name;
        Qt::Key first;
        Qt::KeyboardModifiers firstModifiers;
        Qt::Key second;
        Qt::KeyboardModifiers secondModifiers;
        QString secondText;
    };
    const Ending endings[] = {
        {"Return+Return", Qt::Key_Return, Qt::NoModifier, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
        {"Return+line feed", Qt::Key_Return, Qt::NoModifier, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n")},
        {"Enter+Return", Qt::Key_Enter, Qt::KeypadModifier, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
        {"Tab+Return", Qt::Key_Tab, Qt::NoModifier, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
        {"Return+Tab", Qt::Key_Return, Qt::NoModifier, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")},
    };
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{amount->lineEdit(), code}) {
        for (const Ending& e : endings) {
            for (const quint64 secondGap : {5, 70, 140}) {
                SCOPED_TRACE(::testing::Message()
                             << (field == code ? "code" : "amount") << ", " << e.name << ", " << secondGap << " ms");
                field->setFocus();
                field->setText(QStringLiteral("12"));
                amountReturns.clear();
                codeReturns.clear();
                KeyClock scanner(5);
                tavo::keyClicks(field, QStringLiteral("6151000000012"));
                test_keys::click(field, e.first, e.first == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r"),
                                 e.firstModifiers);
                scanner.step = secondGap;
                test_keys::click(field, e.second, e.second == Qt::Key_Tab ? QStringLiteral("\t") : e.secondText,
                                 e.secondModifiers);
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return field->text() == (field == code ? "6151000000012" : "12"); }, 5000));
                QTest::qWait(int(KeyJudge::kTabEndMs) * 3);
                EXPECT_EQ(amountReturns.size() + codeReturns.size(), 0);
                EXPECT_EQ(window.focusWidget(), field);
                // A person's Return after a pause acts.
                scanner.step = 400;
                tavo::keyClick(field, Qt::Key_Return);
                EXPECT_EQ(amountReturns.size() + codeReturns.size(), 1);
            }
        }
    }
}

TEST(KeyStream, AScanTakesBackEveryKeyItsLongHeadTypedIntoAField) {
    // A busy computer stretched the first three to eight gaps of a code
    // (60 to 138 ms): every key it let go into the field is taken back.
    QWidget window;
    auto* amount = new MoneyField(QString(), false, &window);
    auto* name = new TextField(QString(), &window);
    name->move(0, 80);
    window.show();
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    const QString scanned = QStringLiteral("6151000000012");
    for (QLineEdit* field : {amount->lineEdit(), name->lineEdit()}) {
        for (int stretched = 3; stretched <= 8; ++stretched) {
            for (const quint64 gap : {60, 138}) {
                SCOPED_TRACE(::testing::Message() << stretched << " gaps of " << gap << " ms");
                field->setFocus();
                field->setText(QStringLiteral("25"));
                field->setSelection(0, 2);
                refused.clear();
                KeyClock scanner(5);
                keys(scanned.left(1), field);
                scanner.step = gap;
                keys(scanned.mid(1, stretched), field);
                scanner.step = 5;
                keys(scanned.mid(stretched + 1) + QStringLiteral("\n"), field);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
                EXPECT_EQ(field->text(), QStringLiteral("25"));
                EXPECT_EQ(field->selectedText(), QStringLiteral("25"));
                EXPECT_FALSE(hasScanLeftover(field));
            }
        }
    }
}

TEST(KeyStream, MovingAwayAndBackKeepsTheMarkOfKeysARefusedScanLeft) {
    // Tab out and Shift+Tab back (which selects the text again), or an arrow
    // key, answers nothing: the key the scan left stays marked and the
    // amount still does not read, so a Return next only keeps it.
    QWidget window;
    auto* amount = new MoneyField(QString(), false, &window);
    auto* other = new TextField(QString(), &window);
    other->move(0, 80);
    window.show();
    QLineEdit* field = amount->lineEdit();
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    const std::vector<std::vector<Qt::Key>> moves = {
        {Qt::Key_Tab, Qt::Key_Backtab}, {Qt::Key_Left}, {Qt::Key_End, Qt::Key_Home}, {Qt::Key_Escape}};
    for (const auto& keysMoved : moves) {
        SCOPED_TRACE(::testing::Message() << "first key " << keysMoved.front());
        field->clear();
        field->setFocus();
        returns.clear();
        refused.clear();
        KeyClock clock(5);
        keys(QStringLiteral("6"), field);
        clock.step = 200;
        keys(QStringLiteral("1"), field);
        clock.step = 5;
        keys(QStringLiteral("51000000012\n"), field);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
        ASSERT_TRUE(hasScanLeftover(field));
        clock.step = 1000;
        for (const Qt::Key key : keysMoved) {
            QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : field;
            tavo::keyClick(at, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        EXPECT_TRUE(hasScanLeftover(field));
        EXPECT_TRUE(amount->reading().isInvalid());
        tavo::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(returns.size(), 0);
        EXPECT_FALSE(hasScanLeftover(field));
    }
}

TEST(KeyStream, TheFirstKeyThatEditsGoesOverTheMarkedKeysWhereverTheCursorWasLeft) {
    // A refused scan left its first key "6" marked in the amount. A click
    // away and back, End, an arrow, Home, or the focus going and coming back
    // moves the cursor or the selection; the person's 500 then still goes
    // over the "6", and the amount reads 500, never 6500 nor 5006.
    QWidget window;
    auto* amount = new MoneyField(QString(), false, &window);
    auto* note = new TextField(QString(), &window);
    note->move(0, 80);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* field = amount->lineEdit();
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    const QPoint end(field->width() - 4, field->height() / 2);
    const QPoint start(1, field->height() / 2);
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        tavo::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    struct Case {
        const char* moves;
        std::function<void()> move;
        const char* typed;  // "<" Backspace, "~" Delete
        const char* text;   // what the field then holds
    };
    const Case cases[] = {
        {"click away and back",
         [&] {
             QTest::mouseClick(note->lineEdit(), Qt::LeftButton);
             QTest::mouseClick(field, Qt::LeftButton, {}, end);
         },
         "500", "500"},
        {"click at its start", [&] { QTest::mouseClick(field, Qt::LeftButton, {}, start); }, "500", "500"},
        {"End", [&] { press(Qt::Key_End); }, "500", "500"},
        {"Left", [&] { press(Qt::Key_Left); }, "500", "500"},
        {"Home", [&] { press(Qt::Key_Home); }, "500", "500"},
        {"Tab out, Shift+Tab back",
         [&] {
             press(Qt::Key_Tab);
             press(Qt::Key_Backtab, Qt::ShiftModifier);
         },
         "500", "500"},
        {"focus out and in",
         [&] {
             note->lineEdit()->setFocus();
             field->setFocus();
         },
         "500", "500"},
        {"Home, then Delete", [&] { press(Qt::Key_Home); }, "~500", "500"},
        {"End, then Backspace", [&] { press(Qt::Key_End); }, "<500", "500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moves);
        field->clear();
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        returns.clear();
        refused.clear();
        KeyClock clock(5);
        keys(QStringLiteral("6"), field);
        clock.step = 300;
        keys(QStringLiteral("1"), field);
        clock.step = 5;
        keys(QStringLiteral("51000000012\n"), field);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
        ASSERT_EQ(field->text(), QStringLiteral("6"));
        ASSERT_TRUE(hasScanLeftover(field));
        clock.step = 1000;
        c.move();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        EXPECT_TRUE(hasScanLeftover(field));
        EXPECT_TRUE(amount->reading().isMarked());
        // The person's keys, 80 ms apart.
        clock.step = 80;
        for (const QChar k : QString::fromLatin1(c.typed)) {
            if (k == QLatin1Char('<')) {
                press(Qt::Key_Backspace);
            } else if (k == QLatin1Char('~')) {
                press(Qt::Key_Delete);
            } else {
                keys(QString(k), field);
            }
        }
        keys(QStringLiteral("\n"), field);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.text));
        EXPECT_FALSE(hasScanLeftover(field));
        EXPECT_EQ(amount->reading(), FieldValue::of(50000));
        EXPECT_EQ(returns.size(), 1);
    }
}

TEST(KeyStream, AMarkWhoseTextChangedByOtherMeansStaysUntilAnsweredAndComesBackWithATakeBack) {
    QWidget window;
    auto* amount = new MoneyField(QString(), false, &window);
    window.show();
    QLineEdit* field = amount->lineEdit();
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    field->setFocus();
    const auto scanLate = [&](KeyClock& clock) {
        refused.clear();
        clock.step = 5;
        keys(QStringLiteral("6"), field);
        clock.step = 300;
        keys(QStringLiteral("1"), field);
        clock.step = 5;
        keys(QStringLiteral("51000000012\n"), field);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
    };
    KeyClock clock(5);
    scanLate(clock);
    ASSERT_TRUE(hasScanLeftover(field));
    // Pasted with the mouse: where the marked key now is nobody can say. The
    // field still does not read, and says why.
    field->setCursorPosition(1);
    field->insert(QStringLiteral("500"));
    EXPECT_TRUE(hasScanLeftover(field));
    EXPECT_TRUE(amount->reading().isMarked());
    EXPECT_EQ(fieldProblem(Tr(), amount->reading(), QStringLiteral("Amount"), true), Tr()("scan_left_keys_wait"));
    // The person's Return keeps what the field shows; nothing more.
    clock.step = 1000;
    keys(QStringLiteral("\n"), field);
    EXPECT_EQ(returns.size(), 0);
    EXPECT_EQ(amount->reading(), FieldValue::of(650000));

    // A second scan whose head went over the marked key, the cursor moved
    // away from it: taken back, the key stands marked again.
    field->clear();
    scanLate(clock);
    ASSERT_TRUE(hasScanLeftover(field));
    clock.step = 1000;
    tavo::keyClick(field, Qt::Key_End);
    refused.clear();
    keys(QStringLiteral("9"), field);
    clock.step = 60;
    keys(QStringLiteral("638"), field);
    clock.step = 5;
    keys(QStringLiteral("5074\n"), field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
    EXPECT_EQ(field->text(), QStringLiteral("6"));
    EXPECT_TRUE(hasScanLeftover(field));
    EXPECT_TRUE(amount->reading().isMarked());
    clock.step = 1000;
    keys(QStringLiteral("2"), field);
    EXPECT_EQ(amount->reading(), FieldValue::of(200));

    // The mouse's middle button pastes the marked key itself (the marking
    // selected it): the person's next key goes over the whole field, and only
    // what the person typed is read.
    field->clear();
    scanLate(clock);
    ASSERT_TRUE(hasScanLeftover(field));
    field->end(false);
    field->insert(QStringLiteral("6"));
    ASSERT_EQ(field->text(), QStringLiteral("66"));
    clock.step = 1000;
    keys(QStringLiteral("5"), field);
    clock.step = 80;
    keys(QStringLiteral("00"), field);
    EXPECT_EQ(field->text(), QStringLiteral("500"));
    EXPECT_EQ(amount->reading(), FieldValue::of(50000));
}

TEST(KeyStream, AKeyPastTheTakeBackThatARefusedScanLeftIsMarkedAndReadsOnlyOnceKeptOrCleared) {
    // A scan's first key came 200 ms early, past the take-back: it stays in
    // the field, selected and marked; the amount does not read, and the
    // field's first Return only keeps it. Typed over, it goes.
    QWidget window;
    auto* amount = new MoneyField(QString(), false, &window);
    window.show();
    QLineEdit* field = amount->lineEdit();
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    const auto scanLate = [&](KeyClock& clock) {
        clock.step = 5;
        keys(QStringLiteral("6"), field);
        clock.step = 200;
        keys(QStringLiteral("1"), field);
        clock.step = 5;
        keys(QStringLiteral("51000000012\n"), field);
    };
    field->setFocus();
    {
        KeyClock clock(5);
        scanLate(clock);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
        EXPECT_EQ(field->text(), QStringLiteral("6"));
        EXPECT_EQ(field->selectedText(), QStringLiteral("6"));
        EXPECT_TRUE(hasScanLeftover(field));
        EXPECT_TRUE(amount->reading().isInvalid());
        // The person keeps it: the first Return does nothing more, the next acts.
        clock.step = 1000;
        tavo::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(returns.size(), 0);
        EXPECT_FALSE(hasScanLeftover(field));
        EXPECT_EQ(amount->reading(), FieldValue::of(600));
        tavo::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(returns.size(), 1);
    }
    // Typed over: the person's 2500 is the amount, nothing of the scan in it.
    field->clear();
    returns.clear();
    refused.clear();
    {
        KeyClock clock(5);
        scanLate(clock);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
        clock.step = 1000;
        keys(QStringLiteral("2"), field);
        clock.step = 200;
        keys(QStringLiteral("500\n"), field);
    }
    EXPECT_EQ(field->text(), QStringLiteral("2500"));
    EXPECT_EQ(amount->reading(), FieldValue::of(250000));
    EXPECT_EQ(returns.size(), 1);
}

TEST(KeyStream, ADropDownOneTypesIntoTakesAPersonsKeysAtOnceInAQuestion) {
    // A customer's name among suggestions, on a sheet over a page that takes
    // codes: a person's letters at 40 or 150 ms go in at once, their Return
    // is the field's; a scan there is refused whole.
    QWidget window;
    auto* sheet = new QWidget(&window);
    markQuestion(sheet);
    auto* customers = new QComboBox(sheet);
    customers->setEditable(true);
    customers->addItems({QStringLiteral("Ada Okafor"), QStringLiteral("Bayo Stores")});
    customers->setCurrentIndex(-1);
    customers->completer()->setCompletionMode(QCompleter::PopupCompletion);
    customers->completer()->setFilterMode(Qt::MatchContains);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QStringList codes;
    KeyStream::instance().addSink(&window, [&](const QString& code) { codes << code; });
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    // Keys go to the window, which hands them to the field, or while the
    // suggestions show to their list, which hands them on to the field.
    const auto to = [&]() -> QWidget* {
        return QApplication::activePopupWidget() ? static_cast<QWidget*>(customers->lineEdit()) : customers;
    };
    for (const quint64 step : {40, 150}) {
        SCOPED_TRACE(step);
        customers->setFocus();
        customers->setEditText(QString());
        {
            KeyClock person(step);
            const QString typed = QStringLiteral("Ada");
            for (const QChar c : typed) {
                tavo::keyClicks(to(), QString(c));
                EXPECT_TRUE(customers->currentText().endsWith(c));  // no key waits
            }
            tavo::keyClick(to(), Qt::Key_Return);
        }
        QTest::qWait(int(KeyJudge::kStallMs) + 100);
        EXPECT_TRUE(customers->currentText().startsWith(QStringLiteral("Ada")));
        EXPECT_TRUE(codes.isEmpty());
        EXPECT_TRUE(refused.isEmpty());
    }
    customers->completer()->popup()->hide();
    customers->setFocus();
    customers->setEditText(QStringLiteral("Ba"));
    {
        KeyClock scanner(5);
        scanner.now += 1000;
        for (const QChar c : QStringLiteral("96385074")) tavo::keyClicks(to(), QString(c));
        tavo::keyClick(to(), Qt::Key_Return);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codes.isEmpty() || !refused.isEmpty(); }, 5000));
    EXPECT_EQ(customers->currentText(), QStringLiteral("Ba"));
}

TEST(KeyStream, ThePinPadRefusesAScanWholeThoughItsFirstKeyCameEarly) {
    QWidget window;
    QStringList pins;
    auto* pad = new PinPad([&](const QString& pin) { pins << pin; }, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    pad->setFocus();
    QSignalSpy refused(&KeyStream::instance(), &KeyStream::scanRefused);
    for (const quint64 firstGap : {5, 60, 90, 138}) {
        SCOPED_TRACE(firstGap);
        refused.clear();
        {
            KeyClock scanner(5);
            keys(QStringLiteral("9"), pad);
            scanner.step = firstGap;
            keys(QStringLiteral("6"), pad);
            scanner.step = 5;
            keys(QStringLiteral("385074\n"), pad);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
        EXPECT_EQ(pad->typedCount(), 0);
    }
    {
        KeyClock person(200);
        keys(QStringLiteral("1234"), pad);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pins.isEmpty(); }, 5000));
    EXPECT_EQ(pins, QStringList{QStringLiteral("1234")});
}

TEST(KeyStream, KeysHandedOnAfterABusySpellStillMakeOneCode) {
    // The program is busy just after a code's first key (a page being built,
    // a loaded computer): the rest of the code was typed meanwhile, but the
    // held key's patience is handled before it.
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    field->setFocus();
    QStringList codes;
    KeyStream::instance().addSink(field, [&](const QString& code) { codes << code; });
    KeyClock scanner(5);
    keys(QStringLiteral("6"), field);
    QThread::msleep(KeyJudge::kTypingPatienceMs * 3);
    QTimer::singleShot(1, field, [field] { keys(QStringLiteral("151000000050\n"), field); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codes.isEmpty(); }, 10000));
    EXPECT_EQ(codes, QStringList{QStringLiteral("6151000000050")});
    EXPECT_EQ(field->text(), QString());
    // The patience comes on time, and the rest of the code is handed on right
    // behind it, in the same turn of the event loop.
    codes.clear();
    keys(QStringLiteral("6"), field);
    QTimer behind;
    behind.setTimerType(Qt::PreciseTimer);
    behind.setSingleShot(true);
    QObject::connect(&behind, &QTimer::timeout, field, [field] { keys(QStringLiteral("151000000050\n"), field); });
    behind.start(int(KeyJudge::kTypingPatienceMs) + 8);
    QThread::msleep(KeyJudge::kTypingPatienceMs + 12);  // both are due when the loop runs again
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codes.isEmpty(); }, 10000));
    EXPECT_EQ(codes, QStringList{QStringLiteral("6151000000050")});
    EXPECT_EQ(field->text(), QString());
}

TEST(KeyStream, AKeyThatWaitsLandsInTheFieldItWasTypedIntoThoughAnotherFieldIsClickedMeanwhile) {
    KeyStream::instance();
    QWidget window;
    auto* first = new TextField(QString(), &window);
    auto* second = new TextField(QString(), &window);
    second->move(0, 80);
    window.show();
    first->lineEdit()->setFocus();
    // Each quick key waits while it may still begin a scan; the cashier
    // clicks the next field and types on before the first key went on.
    {
        KeyClock quick(5);
        keys(QStringLiteral("1"), first->lineEdit());
        QTest::mouseClick(second->lineEdit(), Qt::LeftButton);
        ASSERT_EQ(window.focusWidget(), second->lineEdit());
        keys(QStringLiteral("2"), second->lineEdit());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->lineEdit()->text().isEmpty(); }, 10000));
    EXPECT_EQ(first->lineEdit()->text(), QStringLiteral("1"));
    EXPECT_EQ(second->lineEdit()->text(), QStringLiteral("2"));
}

TEST(KeyStream, AKeyTypedOverASelectionAndThenAClickReplacesTheSelection) {
    // The quantity "1" selected, a person's "5", and a click into the next
    // field before the key was known no code: the quantity is 5, not 15 (the
    // field drops its selection when the click takes the focus away).
    KeyStream::instance();
    QWidget window;
    auto* quantity = new TextField(QString(), &window);
    auto* cost = new TextField(QString(), &window);
    quantity->lineEdit()->setText(QStringLiteral("1"));
    cost->lineEdit()->setText(QStringLiteral("450"));
    cost->move(0, 80);
    window.show();
    quantity->lineEdit()->setFocus();
    quantity->lineEdit()->selectAll();
    {
        KeyClock person(5);
        keys(QStringLiteral("5"), quantity->lineEdit());
        QTest::mouseClick(cost->lineEdit(), Qt::LeftButton);
    }
    ASSERT_EQ(window.focusWidget(), cost->lineEdit());
    QTest::qWait(int(KeyJudge::kTypingPatienceMs) * 3);
    EXPECT_EQ(quantity->lineEdit()->text(), QStringLiteral("5"));
    EXPECT_EQ(cost->lineEdit()->text(), QStringLiteral("450"));
}

TEST(KeyStream, APersonsQuickDigitsLandBeforeTheClickOnSaveActs) {
    // "What arrived" opens holding what was sent, selected; the cashier types
    // the count that came and clicks Confirm at once. Two fingers roll two
    // digits within a scanner's gap (a loaded machine clumps them the same
    // way), so the burst waits like a scan's: the click must still find the
    // digits in the field, never the quantity that was there before. As
    // many keys as a code has, clumped as quick as a scanner's, are still a
    // person's once the click comes: a scanner never clicks.
    KeyStream::instance();
    const struct {
        const char* digits;
        quint64 gapMs;
    } cases[] = {{"12", 5}, {"12", 20}, {"150", 25}, {"12345", 10}, {"123456", 10}, {"450.50", 8}, {"1250000", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.digits << " at " << c.gapMs << " ms");
        QWidget window;
        auto* quantity = new QtyField(QString(), QString(), &window);
        auto* confirm = new QPushButton(QStringLiteral("Confirm"), &window);
        confirm->move(0, 80);
        QString saved;
        QObject::connect(confirm, &QPushButton::clicked, [&] { saved = quantity->lineEdit()->text(); });
        window.show();
        quantity->lineEdit()->setText(QStringLiteral("20"));
        quantity->lineEdit()->setFocus();
        quantity->lineEdit()->selectAll();
        {
            KeyClock person(c.gapMs);
            keys(QString::fromLatin1(c.digits), quantity->lineEdit());
            QTest::mouseClick(confirm, Qt::LeftButton);
        }
        EXPECT_EQ(saved, QString::fromLatin1(c.digits));
        QTest::qWait(int(KeyJudge::kStallMs) + 100);
        EXPECT_EQ(quantity->lineEdit()->text(), QString::fromLatin1(c.digits));
    }
}

TEST(KeyStream, APersonsTabAfterQuickDigitsTakesTheNextDigitsToTheNextField) {
    // Two digits rolled within a scanner's gap, Tab to the next field, a
    // digit there and Return: the burst waits like a scan's, Tab and all, and
    // is let go as typed at the Return. The digit after the Tab lands in the
    // field the Tab went to, not in the first with the digits before it.
    KeyStream::instance();
    QWidget window;
    auto* first = new QtyField(QString(), QString(), &window);
    auto* second = new QtyField(QString(), QString(), &window);
    second->move(0, 80);
    window.show();
    first->lineEdit()->setFocus();
    {
        KeyClock person(5);
        keys(QStringLiteral("12"), first->lineEdit());
        person.step = 120;
        tavo::keyClick(first->lineEdit(), Qt::Key_Tab);
        keys(QStringLiteral("5\n"), first->lineEdit());  // the Tab waits: the keyboard is still there
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->lineEdit()->text().isEmpty(); }, 10000));
    EXPECT_EQ(first->lineEdit()->text(), QStringLiteral("12"));
    EXPECT_EQ(second->lineEdit()->text(), QStringLiteral("5"));
}

TEST(KeyStream, WhereKeysAreNeverTypingABurstIsAScanFromItsFirstKey) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("New sale"), &window);
    button->setAutoDefault(true);
    window.show();
    button->setFocus();
    QStringList codes;
    KeyStream::instance().addSink(&window, [&](const QString& code) { codes << code; });
    QSignalSpy clicks(button, &QPushButton::clicked);
    // A busy computer hands the first key on, then nothing for longer than
    // a person's key is held anywhere, then the rest 120 ms later: one code.
    {
        KeyClock scanner(5);
        keys(QStringLiteral("6"), button);
        QTest::qWait(int(KeyJudge::kTypingPatienceMs) * 3);
        scanner.step = 120;
        keys(QStringLiteral("0"), button);
        scanner.step = 5;
        keys(QStringLiteral("01009\n"), button);
    }
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes[0], QStringLiteral("6001009"));
    EXPECT_EQ(clicks.size(), 0);
    // Return alone, or after keys long gone, is the button's.
    {
        KeyClock person(KeyJudge::kStallMs + 100);
        keys(QStringLiteral("5\n"), button);
    }
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_EQ(codes.size(), 1);
}

struct ScanPage : SellFixture {
    SellScreen* screen = nullptr;

    /// `rawSql` runs on the store before the page opens (rows the store would refuse today).
    explicit ScanPage(const QString& rawSql = {}) {
        addShopItems();
        addItem({.name = "Rice",
                 .barcode = QStringLiteral("555"),
                 .costPriceKobo = 1000,
                 .sellPriceKobo = 2000,
                 .openingMilli = 50000});
        addItem({.name = "Beans",
                 .barcode = QStringLiteral("666"),
                 .costPriceKobo = 1000,
                 .sellPriceKobo = 3000,
                 .openingMilli = 50000});
        addItem({.name = "Kaftan",
                 .measureType = MeasureType::variant,
                 .barcode = QStringLiteral("777"),
                 .costPriceKobo = 200000,
                 .sellPriceKobo = 300000,
                 .variants = {{"M", "Red", 5000}, {"L", "Blue", 5000}}});
        if (!rawSql.isEmpty()) exec(rawSql);
        open();
        screen = new SellScreen(*state);
        nav->push(screen);
        settle();
        search()->setFocus();
    }

    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isBusy(); }, 10000));
        QTest::qWait(5);
    }

    QLineEdit* search() const { return screen->findChild<QLineEdit*>(QStringLiteral("search")); }

    QStringList lines() const {
        QStringList out;
        for (const CartLine& l : screen->cart()) out << l.name;
        return out;
    }

    PaySheet* sheet() const {
        for (PaySheet* s : nav->findChildren<PaySheet*>())
            if (s->isVisible()) return s;
        return nullptr;
    }

    /// Pay, Approve and "Yes, received" by clicks: the receipt, loaded, with
    /// "New sale" focused; none (the failure said) when it does not come.
    ReceiptScreen* payToTheReceipt() {
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("pay")), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return sheet() != nullptr; }, 10000)) {
            ADD_FAILURE() << "no pay sheet";
            return nullptr;
        }
        QTest::mouseClick(sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return dialog(QStringLiteral("approveDialog")) != nullptr; }, 10000)) {
            ADD_FAILURE() << "no approve question";
            return nullptr;
        }
        QTest::mouseClick(
            dialog(QStringLiteral("approveDialog"))->findChild<QPushButton*>(QStringLiteral("yesReceived")),
            Qt::LeftButton);
        ReceiptScreen* receipt = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (receipt = qobject_cast<ReceiptScreen*>(nav->top())) && receipt->isLoaded(); }, 10000) ||
            !QTest::qWaitFor([&] { return receipt->findChild<QPushButton*>(QStringLiteral("newSale"))->hasFocus(); },
                             10000)) {
            ADD_FAILURE() << "no receipt with New sale focused";
            return nullptr;
        }
        return receipt;
    }
};

TEST(SellScan, CodesScannedWhileAChoiceIsOpenWaitAndLandInOrder) {
    struct Case {
        const char* name;
        const char* second;  // the code that opens a choice
        std::function<bool(ScanPage&)> answer;
        const char* secondLine;
    };
    const Case cases[] = {
        {"unit", "111", [](ScanPage& p) { return p.pickUnitRow(QStringLiteral("Carton")); }, "Peak Milk"},
        {"variant", "777", [](ScanPage& p) { return p.choose(QStringLiteral("L")); }, "Kaftan (L Blue)"},
        {"serial", "333", [](ScanPage& p) { return p.choose(QStringLiteral("SN-B2")); }, "Tecno Phone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanPage p;
        KeyClock scanner(5);
        keys(QStringLiteral("222\n") + QString::fromLatin1(c.second) + QStringLiteral("\n"));
        // The choice opens and takes the keyboard; codes 3 to 5 come as one burst.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QWidget* f = QApplication::focusWidget();
                return f && !p.screen->isAncestorOf(f);
            },
            10000));
        keys(QStringLiteral("444\n555\n666\n"));
        QTest::qWait(20);
        // Nothing was chosen by the scans, and nothing was added behind the choice.
        EXPECT_EQ(p.lines(), QStringList{QStringLiteral("Bread")});
        scanner.step = 1000;  // the person answers a moment later
        ASSERT_TRUE(c.answer(p));
        p.settle();
        EXPECT_EQ(p.lines(), (QStringList{"Bread", QString::fromLatin1(c.secondLine), "Sugar", "Rice", "Beans"}));
        if (std::string(c.name) == "unit") EXPECT_EQ(p.screen->cart()[1].unit.unit, QStringLiteral("Carton"));
        if (std::string(c.name) == "serial") EXPECT_EQ(p.screen->cart()[1].serialLabel, QStringLiteral("SN-B2"));
        EXPECT_EQ(p.nav->focusWidget(), p.search());
    }
}

TEST(SellScan, ABurstTypedWhileAChoiceOpensIsNeverItsAnswer) {
    ScanPage p;
    KeyClock scanner(5);
    // The phone's code opens the serial choice; the next code's first key
    // comes before the choice shows, the rest after it.
    keys(QStringLiteral("222\n333\n4"));
    QListWidget* list = p.choiceList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 10000));
    // The choice says that codes wait behind it.
    auto* note = visibleChild<QLabel>(p.nav.get(), QStringLiteral("waitingNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Codes scanned meanwhile are waiting. They go in after you answer this."));
    keys(QStringLiteral("44\n555\n"));
    QTest::qWait(int(KeyJudge::kTypingPatienceMs) * 2);
    // Nothing was chosen by those keys, and nothing was added behind the choice.
    EXPECT_EQ(p.choiceList(), list);
    EXPECT_EQ(p.lines(), QStringList{QStringLiteral("Bread")});
    scanner.step = 1000;  // the person answers a moment later
    ASSERT_TRUE(p.choose(QStringLiteral("SN-B2")));
    p.settle();
    EXPECT_EQ(p.lines(), (QStringList{"Bread", "Tecno Phone", "Sugar", "Rice"}));
    ASSERT_EQ(p.screen->cart().size(), 4u);
    EXPECT_EQ(p.screen->cart()[1].serialLabel, QStringLiteral("SN-B2"));
    EXPECT_EQ(p.nav->focusWidget(), p.search());
    EXPECT_EQ(visibleChild<QLabel>(p.nav.get(), QStringLiteral("waitingNote")), nullptr);
}

TEST(SellScan, LeavingTheSaleStartsOnStayAndScansNeverAnswerIt) {
    ScanPage p;
    KeyClock scanner(5);
    keys(QStringLiteral("222\n"));
    p.settle();
    tavo::keyClick(p.search(), Qt::Key_Escape);
    QDialog* question = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (question = p.dialog(QStringLiteral("confirmDialog"))) != nullptr; }, 10000));
    // The safe answer has the keyboard.
    auto* stay = question->findChild<QPushButton*>(QStringLiteral("confirmCancel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return question->focusWidget() == stay; }, 10000));
    keys(QStringLiteral("444\n555\n"), stay);
    QTest::qWait(20);
    EXPECT_EQ(p.dialog(QStringLiteral("confirmDialog")), question);
    EXPECT_EQ(p.lines(), QStringList{QStringLiteral("Bread")});
    // Return alone stays: the held codes then land in order.
    scanner.step = 200;
    tavo::keyClick(stay, Qt::Key_Return);
    p.settle();
    EXPECT_EQ(p.dialog(QStringLiteral("confirmDialog")), nullptr);
    EXPECT_EQ(p.nav->top(), p.screen);
    EXPECT_EQ(p.lines(), (QStringList{"Bread", "Sugar", "Rice"}));
}

TEST(SellScan, AScanOnThePaySheetIsRefusedAndAnAmountTakesItsDigitsAtAnySpeed) {
    ScanPage p;
    KeyClock scanner(5);
    keys(QStringLiteral("222\n222\n"));
    p.settle();
    QTest::mouseClick(p.screen->findChild<QPushButton*>(QStringLiteral("pay")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.sheet() != nullptr; }, 10000));
    QLineEdit* cash = visibleChild<TextField>(p.sheet(), QStringLiteral("method_cash"))->lineEdit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == cash; }, 10000));
    // Digits typed into an amount are the amount, however fast they come.
    for (const quint64 step : {quint64{40}, quint64{5}}) {
        SCOPED_TRACE(step);
        scanner.step = step;
        cash->selectAll();
        keys(QStringLiteral("10000\n"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return cash->text() == QStringLiteral("10000"); }, 10000))
            << cash->text().toStdString();
        EXPECT_EQ(toastText(p.nav.get()), QString());
        EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), nullptr);
    }
    // A scan into the cash field is refused whole: the amount stays, and
    // its Return approves nothing.
    scanner.step = 5;
    keys(QStringLiteral("6151000000012\n"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(p.nav.get()) ==
                   QStringLiteral("Finish or close the payment first, then scan this item again.");
        },
        10000));
    EXPECT_EQ(cash->text(), QStringLiteral("10000"));
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), nullptr);
    EXPECT_EQ(p.screen->cart().size(), 1u);
    // A scan anywhere else on the sheet is refused, and touches nothing.
    auto* approve = p.sheet()->findChild<QPushButton*>(QStringLiteral("approve"));
    approve->setFocus();
    keys(QStringLiteral("6001005\n"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(p.nav.get()) ==
                   QStringLiteral("Finish or close the payment first, then scan this item again.");
        },
        10000));
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), nullptr);
    EXPECT_EQ(cash->text(), QStringLiteral("10000"));
    // Closed: the cart is as it was, and the refused code was not kept for later.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    p.settle();
    EXPECT_EQ(p.sheet(), nullptr);
    ASSERT_EQ(p.screen->cart().size(), 1u);
    EXPECT_EQ(p.screen->cart()[0].qtyMilli, 2000);
    // The quantity dialog takes "999" and Return typed fast, and nothing reaches the search.
    QTest::mouseClick(p.screen->findChild<QPushButton*>(QStringLiteral("lineQty")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("askDialog")) != nullptr; }, 10000));
    scanner.step = 40;
    keys(QStringLiteral("999\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.screen->cart()[0].qtyMilli == 999000; }, 10000));
    p.settle();
    EXPECT_EQ(p.dialog(QStringLiteral("askDialog")), nullptr);
    EXPECT_EQ(p.search()->text(), QString());
    EXPECT_EQ(p.lines(), QStringList{QStringLiteral("Bread")});
}

TEST(SellScan, TheMoneyQuestionTakesNoScanAndTheNextSaleTakesEveryCodeAfterYes) {
    ScanPage p;
    KeyClock scanner(5);
    keys(QStringLiteral("222\n"));
    p.settle();
    QTest::mouseClick(p.screen->findChild<QPushButton*>(QStringLiteral("pay")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.sheet() != nullptr; }, 10000));
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
    QDialog* question = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (question = p.dialog(QStringLiteral("approveDialog"))) != nullptr; }, 10000));
    auto* yes = question->findChild<QPushButton*>(QStringLiteral("yesReceived"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return question->findChild<QPushButton*>(QStringLiteral("notReceived"))->hasFocus(); }, 10000));
    // A scan into the question answers nothing.
    keys(QStringLiteral("555\n"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(p.nav.get()) ==
                   QStringLiteral("Finish or close the payment first, then scan this item again.");
        },
        10000));
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), question);
    EXPECT_TRUE(await(SalesRepo(*p.ctx).recentSales()).empty());
    // Yes, and the next customer's codes at once, while the sale is recorded:
    // they start the next sale, on the receipt as after it.
    QTest::mouseClick(yes, Qt::LeftButton);
    keys(QStringLiteral("555\n666\n"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return p.lines() == QStringList({"Rice", "Beans"});
        },
        10000))
        << p.lines().join(", ").toStdString();
    EXPECT_EQ(p.nav->top(), p.screen);
    p.settle();
    // A scan on the receipt page adds to the new sale too.
    ReceiptScreen* receipt = p.payToTheReceipt();
    ASSERT_NE(receipt, nullptr);
    // The scan's first key is handed on, and the rest only well after it (a
    // busy computer): still the code, never "New sale" and a lost item.
    keys(QStringLiteral("2"));
    QTest::qWait(int(KeyJudge::kTypingPatienceMs) * 3);
    scanner.step = 120;
    keys(QStringLiteral("2"));
    scanner.step = 5;
    keys(QStringLiteral("2\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.nav->top() == p.screen && p.lines() == QStringList{"Bread"}; }, 10000));
    p.settle();
    EXPECT_EQ(p.nav->focusWidget(), p.search());
    // Two sales stored: the bread, then the rice and the beans.
    const std::vector<Sale> sales = await(SalesRepo(*p.ctx).recentSales());
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_EQ(sales[0].totalKobo, 5000);
    EXPECT_EQ(sales[1].totalKobo, 100000);
}

TEST(SellScan, APersonsLettersOnTheReceiptStartTheNextSalesSearch) {
    for (const quint64 step : {quint64{300}, quint64{120}}) {
        SCOPED_TRACE(step);
        ScanPage p;
        KeyClock scanner(5);
        keys(QStringLiteral("222\n"));
        p.settle();
        ReceiptScreen* receipt = p.payToTheReceipt();
        ASSERT_NE(receipt, nullptr);
        // Typed as a person types: the next sale opens with them in its search,
        // told that they are no item's code, and nothing is added.
        scanner.step = step;
        keys(QStringLiteral("ric\n"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.nav->top() == p.screen; }, 10000));
        p.settle();
        EXPECT_EQ(p.search()->text(), QStringLiteral("ric"));
        EXPECT_EQ(p.nav->focusWidget(), p.search());
        EXPECT_TRUE(p.screen->cart().empty());
    }
}

TEST(SellScan, AFailedScanSaysWhatFailedAndTheNextScanWorks) {
    // Only a code that did not read is called one: the store's failure says
    // nothing was saved and why, an item whose price is held says which unit
    // needs a fix (as the typed sale does). Nothing is added either way.
    const QString heldPrice = QStringLiteral(
        "A piece of Rice has a price that needs a fix, so it cannot be sold. Sell "
        "another unit, or open the item and fix it.");
    struct Case {
        const char* name;
        QString before;      // rows written before the page opens
        QStringList during;  // the fault, made once the page is loaded
        QStringList undo;
        QString code;
        QString said;
        bool typedToo;  // the typed sale of the same item says the same
    };
    const std::vector<Case> cases = {
        {"a table of the store gone",
         {},
         {QStringLiteral("ALTER TABLE serial_items RENAME TO serial_items_away")},
         {QStringLiteral("ALTER TABLE serial_items_away RENAME TO serial_items")},
         QStringLiteral("333"),
         QStringLiteral("Nothing was saved: Tavo's data file is damaged. Call support."),
         false},
        {"a read the store fails",
         {},
         {QStringLiteral("ALTER TABLE serial_items RENAME TO serial_items_away"),
          QStringLiteral("CREATE VIEW serial_items AS SELECT * FROM serial_items_away "
                         "WHERE abs(-9223372036854775807 - 1) > 0")},
         {QStringLiteral("DROP VIEW serial_items"),
          QStringLiteral("ALTER TABLE serial_items_away RENAME TO serial_items")},
         QStringLiteral("333"),
         QStringLiteral("That did not work, so nothing was saved. Please try again."),
         false},
        {"the item's price held",
         QStringLiteral("UPDATE products SET sell_price_kobo = 9223372036854775807 WHERE name = 'Rice'"),
         {},
         {},
         QStringLiteral("555"),
         heldPrice,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanPage p(c.before);
        for (const QString& sql : c.during) p.exec(sql);
        {
            KeyClock scanner(5);
            keys(c.code + QLatin1Char('\n'));
        }
        p.settle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return toastText(p.nav.get()) == c.said; }, 10000))
            << toastText(p.nav.get()).toStdString();
        EXPECT_TRUE(p.lines().isEmpty());
        if (c.typedToo) {
            // The scan's message goes first, so the one checked is the typed sale's own.
            if (QWidget* bar = p.nav->window()->findChild<QWidget*>(QStringLiteral("toast"))) bar->hide();
            QTest::mouseClick(p.screen->findChild<QPushButton*>(QStringLiteral("sayTheSale")), Qt::LeftButton);
            ASSERT_TRUE(p.answer(QStringLiteral("1 rice")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("confirmDialog")) != nullptr; }, 10000));
            QTest::mouseClick(
                p.dialog(QStringLiteral("confirmDialog"))->findChild<QPushButton*>(QStringLiteral("confirmOk")),
                Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return toastText(p.nav.get()) == c.said; }, 10000))
                << toastText(p.nav.get()).toStdString();
            EXPECT_TRUE(p.lines().isEmpty());
        }
        for (const QString& sql : c.undo) p.exec(sql);
        {
            KeyClock scanner(5);
            keys(QStringLiteral("222\n"));
        }
        p.settle();
        EXPECT_EQ(p.lines(), QStringList{QStringLiteral("Bread")});
        EXPECT_EQ(p.nav->focusWidget(), p.search());
    }
}

TEST(SellScan, PayWaitsForTheCodesStillBeingRead) {
    ScanPage p;
    KeyClock scanner(5);
    keys(QStringLiteral("222\n"));
    p.settle();
    keys(QStringLiteral("444\n555\n"));
    // Pay pressed before the codes are read: the sheet is for all three.
    QTest::mouseClick(p.screen->findChild<QPushButton*>(QStringLiteral("pay")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.sheet() != nullptr; }, 10000));
    EXPECT_EQ(p.lines(), (QStringList{"Bread", "Sugar", "Rice"}));
    EXPECT_EQ(p.sheet()->amountToPay(), 100000 + 2000 + 2000);
}

TEST(SellScan, KeysTypedWhileACodeIsReadMoveThroughTheCartAsItIsOnceTheCodeIsIn) {
    ScanPage p;
    KeyClock scanner(5);
    keys(QStringLiteral("222\n555\n"));
    p.settle();
    ASSERT_EQ(p.lines(), (QStringList{"Bread", "Rice"}));
    // Bread again, and at once the keys to the first line's quantity: past
    // the say-the-sale button and the list to its minus, then its quantity.
    // They wait for the code and act on the cart it leaves.
    keys(QStringLiteral("222\n"));
    // (A person's keys: a Tab 5 ms behind a scan's Return is the scanner's own.)
    scanner.step = 200;
    for (int i = 0; i < 4; ++i) tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("askDialog")) != nullptr; }, 10000));
    EXPECT_EQ(p.screen->cart()[0].qtyMilli, 2000);
    EXPECT_EQ(p.screen->cart()[1].qtyMilli, 1000);
}

TEST(SellScan, AScannersSecondReturnAnswersNoChoice) {
    // CR+LF: the serial, size and unit choices the code opens still show;
    // the cart holds nothing the second Return would have chosen.
    ScanPage p;
    const auto shownSheet = [&]() -> BottomSheet* {
        for (BottomSheet* sheet : p.nav->findChildren<BottomSheet*>())
            if (sheet->isVisible()) return sheet;
        return nullptr;
    };
    for (const char* code : {"333", "777", "111"}) {
        SCOPED_TRACE(code);
        {
            KeyClock scanner(5);
            keys(QString::fromLatin1(code) + QStringLiteral("\n\n"));
        }
        BottomSheet* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = shownSheet()) != nullptr; }, 10000));
        QPointer<BottomSheet> watched(sheet);
        QTest::qWait(300);
        EXPECT_TRUE(watched && watched->isVisible());
        EXPECT_TRUE(p.lines().isEmpty());
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownSheet() == nullptr; }, 10000));
        p.settle();
    }
    EXPECT_TRUE(p.lines().isEmpty());
}

}  // namespace
}  // namespace tavo
