// Dialogs drawn inside their window, the keys held while the program is not
// ready for them, and drop-downs that the mouse wheel never turns.
#include "ui/keys.h"
#include "ui/kit/dialog_frame.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/question.h"
#include "ui/kit/field_takes.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/theme.h"
#include "ui/screen_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>
#include <optional>

namespace tavo {
namespace {

/// A window whose field has the keyboard; it counts the keys that reach it.
struct KeyWindow : QWidget {
    QLineEdit* field = new QLineEdit(this);
    int keysSeen = 0;
    QStringList submitted;

    /// From now on each Return in the field hands its text to `submitted`.
    void collectSubmitted() {
        QObject::connect(field, &QLineEdit::returnPressed, this, [this] {
            submitted << field->text();
            field->clear();
        });
    }

    KeyWindow() {
        resize(800, 600);
        show();
        QApplication::setActiveWindow(this);
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
        field->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++keysSeen;
        QWidget::keyPressEvent(event);
    }
};

/// A question with a long title, a field and two answers.
QDialog* question(QWidget* window) {
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("question"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(380);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Did you receive the whole amount in cash, and give the change?"), dialog);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    title->setFont(theme::font(22, 700));
    layout->addWidget(title);
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(QStringLiteral("answerField"));
    layout->addWidget(edit);
    auto* no = new QPushButton(QStringLiteral("No"), dialog);
    no->setObjectName(QStringLiteral("no"));
    auto* yes = new QPushButton(QStringLiteral("Yes"), dialog);
    yes->setObjectName(QStringLiteral("yes"));
    layout->addWidget(no);
    layout->addWidget(yes);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

TEST(DialogFrame, ADialogDrawsWholeInItsWindowAndTakesTheKeysAtOnce) {
    for (const QSize size : {QSize(1280, 720), QSize(420, 600)}) {
        SCOPED_TRACE(size.width());
        KeyWindow w;
        w.resize(size);
        QPointer<QDialog> dialog = question(&w);
        presentInWindow(dialog, w.field);
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        dialog->open();
        // No window of its own: it is there, with the keyboard, the moment it opens.
        EXPECT_FALSE(dialog->isWindow());
        EXPECT_EQ(dialog->window(), &w);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(frontDialog(), dialog);
        EXPECT_TRUE(questionShows(&w));
        tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("answerField"))->text(), QStringLiteral("12"));
        EXPECT_EQ(w.field->text(), QString());
        // Centred within the window, its title whole.
        const QRect r = dialog->geometry();
        EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(r));
        EXPECT_LE(std::abs(r.center().x() - w.width() / 2), 1);
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("title"));
        EXPECT_GE(title->height(), title->heightForWidth(title->width()));
        EXPECT_GE(title->width(), title->minimumSizeHint().width());
        // Tab goes round the dialog only; keys it leaves never reach the page.
        for (int i = 0; i < 3; ++i) tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("answerField"));
        tavo::keyClick(dialog->findChild<QPushButton*>(QStringLiteral("no")), Qt::Key_Left, Qt::AltModifier);
        tavo::keyClick(dialog->findChild<QPushButton*>(QStringLiteral("no")), Qt::Key_F5);
        EXPECT_EQ(w.keysSeen, 0);
        // A click inside it is its own; a click beside it rejects it, as Escape
        // does, and the keyboard goes back.
        QTest::mouseClick(w.findChild<DialogFrame*>(), Qt::LeftButton, {}, dialog->geometry().topLeft() + QPoint(3, 3));
        EXPECT_TRUE(dialog->isVisible());
        QTest::mouseClick(w.findChild<DialogFrame*>(), Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Rejected));
        EXPECT_TRUE(w.field->hasFocus());
        EXPECT_FALSE(questionShows(&w));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog && !w.findChild<DialogFrame*>(); }, 10000));
        EXPECT_EQ(frontDialog(), nullptr);
    }
}

// Answers too long to stand side by side in a small window stand one above
// the other, each whole and inside the dialog; in a wide window they stand
// side by side again. Measured with the program's own font.
TEST(DialogFrame, LongAnswersStandOneAboveTheOtherWhereTheyDoNotFitSideBySide) {
    theme::apply(*qApp);
    struct Case {
        QSize window;
        bool stacked;
    };
    for (const Case c : {Case{QSize(800, 600), true}, Case{QSize(1900, 900), false}}) {
        SCOPED_TRACE(c.window.width());
        KeyWindow w;
        w.resize(c.window);
        Question<int> q(QStringLiteral("long"), QStringLiteral("356932100010002 was received again"),
                        {{QStringLiteral("Cancel"), QStringLiteral("safe")}});
        q.body = QStringLiteral("This phone was sold on this sale and has come into stock again since.");
        q.acts = {{QStringLiteral("Ẹ dá owó padà nìkan: fi fóònù tó wọlé sílẹ̀"), QStringLiteral("first")},
                  {QStringLiteral("Gbà á padà: yọ èyí tó wọlé kúrò ní ọjà"), QStringLiteral("second")}};
        q.take = [](int which) -> std::optional<int> { return which; };
        QFuture<std::optional<int>> answer = ask(w.field, std::move(q));
        auto* dialog = w.findChild<QuestionDialog*>(QStringLiteral("long"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 10000));
        const QRect inside = dialog->rect();
        QList<QPushButton*> answers;
        for (const char* name : {"safe", "first", "second"})
            answers << dialog->findChild<QPushButton*>(QLatin1String(name));
        for (QPushButton* b : answers) {
            ASSERT_NE(b, nullptr);
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_GE(b->width(), b->sizeHint().width());  // its words whole
            EXPECT_TRUE(inside.contains(QRect(b->mapTo(dialog, QPoint(0, 0)), b->size())));
        }
        EXPECT_EQ(answers[1]->y() > answers[0]->y(), c.stacked);
        EXPECT_EQ(answers[2]->y() > answers[1]->y(), c.stacked);
        // The frame keeps the dialog inside the window.
        EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(dialog->geometry()));
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 10000));
    }
}

using Clock = testing_support::FakeKeyClock;

TEST(KeyHold, KeyStreamReplayInOrderAndStopAtAReturnThatHoldsAgain) {
    KeyWindow w;
    std::unique_ptr<KeyHold> hold;
    QStringList submitted;
    QObject::connect(w.field, &QLineEdit::returnPressed, &w, [&] {
        submitted << w.field->text();
        w.field->clear();
        hold = std::make_unique<KeyHold>();  // the next code waits for this one
    });
    Clock scanner(5);
    hold = std::make_unique<KeyHold>();
    tavo::keyClicks(w.field, QStringLiteral("111"));
    tavo::keyClick(w.field, Qt::Key_Return);
    tavo::keyClicks(w.field, QStringLiteral("22"));
    EXPECT_EQ(w.field->text(), QString());
    EXPECT_TRUE(KeyStream::instance().waiting());
    hold.reset();
    EXPECT_EQ(submitted, QStringList{QStringLiteral("111")});
    EXPECT_EQ(w.field->text(), QString());  // "22" waits for the new hold
    hold.reset();
    // Two quick keys in a field that takes no code reach it once they are
    // known to be no scan.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.field->text() == QStringLiteral("22"); }, 10000));
    EXPECT_FALSE(KeyStream::instance().waiting());
}

TEST(KeyHold, AQuestionShownDuringAHoldTakesItsOwnKeysButNoScan) {
    KeyWindow w;
    auto hold = std::make_optional<KeyHold>(KeyHold::Mode::questionsAnswer, QStringLiteral("Codes wait."));
    Clock clock(5);
    // A burst begins before the question shows and goes on after it.
    tavo::keyClicks(w.field, QStringLiteral("98"));
    QPointer<QDialog> dialog = question(&w);
    presentInWindow(dialog, &w);
    dialog->open();
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("answerField"));
    auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("yes"));
    ASSERT_TRUE(edit->hasFocus());
    // Its keys come late (a busy computer), still a burst to its Return.
    clock.step = 200;
    tavo::keyClicks(edit, QStringLiteral("76"));
    tavo::keyClick(edit, Qt::Key_Return);
    clock.step = 5;
    EXPECT_EQ(edit->text(), QString());
    // The question says that keys wait behind it.
    auto* note = w.findChild<QLabel*>(QStringLiteral("waitingNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("Codes wait."));
    // A scan typed into it (not into its field) is held as the code it is;
    // a person's keys, and typing into its field at any speed, are its own.
    yes->setFocus();
    tavo::keyClicks(yes, QStringLiteral("5544"));
    tavo::keyClick(yes, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    clock.step = 5;
    edit->setFocus();
    tavo::keyClicks(edit, QStringLiteral("300"));
    clock.step = 300;
    tavo::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), QStringLiteral("300"));
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("no"));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
    ASSERT_TRUE(w.field->hasFocus());
    // Once the hold goes, the held codes reach the field, in order.
    w.collectSubmitted();
    hold.reset();
    EXPECT_EQ(w.submitted, (QStringList{"9876", "5544"}));
}

/// Opens `question` over `w` as `dialog`, its "yes" answer with the keyboard.
QPushButton* openChoice(QWidget* w, QPointer<QDialog>& dialog) {
    dialog = question(w);
    presentInWindow(dialog, w);
    dialog->open();
    auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("yes"));
    yes->setFocus();
    return yes;
}

/// Counts the key presses that reach a widget.
struct KeysReaching : QObject {
    int presses = 0;
    explicit KeysReaching(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++presses;
        return false;
    }
};

TEST(KeyHold, WhileCodesWaitAScannersLateKeysIntoAChoiceAreHeldToTheirReturn) {
    KeyWindow w;
    auto hold = std::make_optional<KeyHold>();
    hold->setWaitingCodes(1);
    QPointer<QDialog> dialog;
    QPushButton* yes = openChoice(&w, dialog);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    KeysReaching reaching(yes);
    // A busy computer hands the scanner's keys on far apart: still one code,
    // and its Return answers nothing.
    Clock clock(150);
    tavo::keyClicks(yes, QStringLiteral("5544"));
    tavo::keyClick(yes, Qt::Key_Return);
    EXPECT_EQ(reaching.presses, 0);
    EXPECT_EQ(finished.size(), 0);
    // Code keys and then nothing: they wait for their Return, however long (a
    // choice takes no code key). A key that is no code's lets them through
    // to the choice at once, then goes itself.
    tavo::keyClicks(yes, QStringLiteral("7"));
    QTest::qWait(int(KeyJudge::kStallMs) * 2);
    EXPECT_EQ(reaching.presses, 0);
    tavo::keyClicks(yes, QStringLiteral("3"));
    tavo::keyClick(yes, Qt::Key_Escape);
    EXPECT_EQ(reaching.presses, 3);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Rejected));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
    ASSERT_TRUE(w.field->hasFocus());
    w.collectSubmitted();
    hold.reset();
    EXPECT_EQ(w.submitted, QStringList{QStringLiteral("5544")});
}

TEST(KeyHold, AScannersBurstIntoAChoiceIsHeldToItsReturnThoughNoCodeWaitsYet) {
    KeyWindow w;
    auto hold = std::make_optional<KeyHold>();
    QPointer<QDialog> dialog;
    QPushButton* yes = openChoice(&w, dialog);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    // Two keys as fast as a scanner types, the rest handed on late.
    Clock clock(5);
    tavo::keyClicks(yes, QStringLiteral("98"));
    clock.step = 150;
    tavo::keyClicks(yes, QStringLiteral("76"));
    tavo::keyClick(yes, Qt::Key_Return);
    EXPECT_EQ(finished.size(), 0);
    tavo::keyClick(yes, Qt::Key_Escape);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
    ASSERT_TRUE(w.field->hasFocus());
    w.collectSubmitted();
    hold.reset();
    EXPECT_EQ(w.submitted, QStringList{QStringLiteral("9876")});
}

TEST(KeyHold, TheNextCodeIntoTheChoiceAResolvingCodeOpenedWaitsForItsReturnHoweverLate) {
    // A code is being resolved (nothing else waits) and has opened its choice;
    // the next code's keys come into the choice, handed on seconds apart by a
    // busy computer.
    for (const bool heldBefore : {false, true}) {
        SCOPED_TRACE(heldBefore);
        KeyWindow w;
        auto hold = std::make_optional<KeyHold>();
        Clock clock(5);
        // The code's first key may come before the choice shows.
        if (heldBefore) tavo::keyClicks(w.field, QStringLiteral("6"));
        QPointer<QDialog> dialog;
        QPushButton* yes = openChoice(&w, dialog);
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        KeysReaching reaching(yes);
        if (!heldBefore) tavo::keyClicks(yes, QStringLiteral("6"));
        clock.step = 2000;
        QTest::qWait(int(KeyJudge::kStallMs) * 2);  // the event loop runs meanwhile
        tavo::keyClicks(yes, QStringLiteral("1"));
        clock.step = 5;
        tavo::keyClicks(yes, QStringLiteral("50"));
        clock.step = 2000;
        tavo::keyClick(yes, Qt::Key_Return);
        // The choice took none of it: its keys, nor the scanner's Return.
        EXPECT_EQ(reaching.presses, 0);
        EXPECT_EQ(finished.size(), 0);
        clock.step = 5;
        tavo::keyClick(yes, Qt::Key_Escape);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
        ASSERT_TRUE(w.field->hasFocus());
        w.collectSubmitted();
        hold.reset();
        EXPECT_EQ(w.submitted, QStringList{QStringLiteral("6150")});
        EXPECT_EQ(w.field->text(), QString());
    }
}

TEST(KeyHold, AScanWithATabInsideIntoAChoiceDuringAHoldIsOneCodeAndMovesNothing) {
    KeyWindow w;
    QStringList codes;
    KeyStream::instance().addSink(&w, [&](const QString& code) { codes << code; });
    setFieldTakes(w.field, FieldTakes::codes);
    auto hold = std::make_optional<KeyHold>();
    QPointer<QDialog> dialog;
    QPushButton* yes = openChoice(&w, dialog);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    KeysReaching reaching(yes);
    Clock clock(5);
    tavo::keyClicks(yes, QStringLiteral("55"));
    tavo::keyClick(yes, Qt::Key_Tab);
    tavo::keyClicks(yes, QStringLiteral("44"));
    tavo::keyClick(yes, Qt::Key_Return);
    // The tab moved nothing, and the scanner's Return answered nothing.
    EXPECT_EQ(reaching.presses, 0);
    EXPECT_TRUE(yes->hasFocus());
    EXPECT_EQ(finished.size(), 0);
    clock.step = 300;
    tavo::keyClick(yes, Qt::Key_Escape);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
    hold.reset();
    EXPECT_EQ(codes, QStringList{QStringLiteral("5544")});
    EXPECT_EQ(w.field->text(), QString());
}

TEST(KeyHold, ARecordingHoldKeepsOnlyTheScans) {
    KeyWindow w;
    w.collectSubmitted();
    auto hold = std::make_optional<KeyHold>(KeyHold::Mode::scansOnly);
    Clock clock(300);
    tavo::keyClick(w.field, Qt::Key_Return);  // an impatient second Return
    tavo::keyClick(w.field, Qt::Key_Escape);
    tavo::keyClicks(w.field, QStringLiteral("12"));
    clock.now += 1000;
    clock.step = 5;
    tavo::keyClicks(w.field, QStringLiteral("6001"));  // a scan, Shift and all
    tavo::keyClick(w.field, Qt::Key_Shift);
    tavo::keyClicks(w.field, QStringLiteral("A"));
    tavo::keyClick(w.field, Qt::Key_Return);
    // A scanner's keys handed on late by a busy computer: still a scan.
    clock.step = 300;
    tavo::keyClicks(w.field, QStringLiteral("7001"));
    tavo::keyClick(w.field, Qt::Key_Return);
    hold.reset();
    EXPECT_EQ(w.submitted, (QStringList{"6001A", "7001"}));
    EXPECT_EQ(w.field->text(), QString());
}

TEST(KeyHold, ACodeCutByTheEndOfARecordingHoldStaysWhole) {
    KeyWindow w;
    std::unique_ptr<KeyHold> next;
    QObject::connect(w.field, &QLineEdit::returnPressed, &w, [&] {
        w.submitted << w.field->text();
        w.field->clear();
        next = std::make_unique<KeyHold>();  // the next code waits for this one
    });
    auto recording = std::make_optional<KeyHold>(KeyHold::Mode::scansOnly);
    Clock scanner(5);
    // The first code and the next code's first key come while the sale is
    // recorded; the rest of that code after its page shows.
    tavo::keyClicks(w.field, QStringLiteral("111"));
    tavo::keyClick(w.field, Qt::Key_Return);
    tavo::keyClicks(w.field, QStringLiteral("2"));
    recording.reset();
    EXPECT_EQ(w.submitted, QStringList{QStringLiteral("111")});
    tavo::keyClicks(w.field, QStringLiteral("22"));
    tavo::keyClick(w.field, Qt::Key_Return);
    next.reset();
    next.reset();
    EXPECT_EQ(w.submitted, (QStringList{"111", "222"}));
    EXPECT_EQ(w.field->text(), QString());
}

TEST(KeyHold, AReturnTheFieldLeavesGoesOnUpUnheldThoughItsOwnHandlingBeganAHold) {
    KeyWindow w;
    // A code's Return starts a hold for the code; this field looks codes up
    // at once (the hold ends while the Return is handled) but for "333".
    std::unique_ptr<KeyHold> next;
    QObject::connect(w.field, &QLineEdit::returnPressed, &w, [&] {
        const QString code = w.field->text();
        w.submitted << code;
        w.field->clear();
        next = std::make_unique<KeyHold>();
        if (code != QStringLiteral("333")) next.reset();
    });
    Clock scanner(5);
    // Typed with no hold: the Return the field leaves goes on up to the window
    // after the hold began. It is not held, so it never comes back as a Return.
    tavo::keyClicks(w.field, QStringLiteral("333"));
    tavo::keyClick(w.field, Qt::Key_Return);
    EXPECT_EQ(w.keysSeen, 1);
    EXPECT_FALSE(KeyStream::instance().waiting());
    tavo::keyClicks(w.field, QStringLiteral("44"));
    next.reset();
    EXPECT_EQ(w.submitted, QStringList{QStringLiteral("333")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.field->text() == QStringLiteral("44"); }, 10000));
    w.field->clear();
    // Replayed: each code ends its hold from within the Return before it,
    // whose way up must still count as replayed once that is done.
    w.keysSeen = 0;
    next = std::make_unique<KeyHold>();
    tavo::keyClicks(w.field, QStringLiteral("111"));
    tavo::keyClick(w.field, Qt::Key_Return);
    tavo::keyClicks(w.field, QStringLiteral("222"));
    tavo::keyClick(w.field, Qt::Key_Return);
    tavo::keyClicks(w.field, QStringLiteral("333"));
    tavo::keyClick(w.field, Qt::Key_Return);
    tavo::keyClicks(w.field, QStringLiteral("55"));
    next.reset();
    EXPECT_EQ(w.submitted, (QStringList{"333", "111", "222", "333"}));
    EXPECT_EQ(w.keysSeen, 3);  // each Return, once
    next.reset();
    EXPECT_EQ(w.submitted, (QStringList{"333", "111", "222", "333"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.field->text() == QStringLiteral("55"); }, 10000));
    EXPECT_FALSE(KeyStream::instance().waiting());
}

TEST(KeyStream, AScanOnAQuestionGoesToThePageNeverToAFieldItWasNotScannedInto) {
    // A page that takes codes, with a field of its own that takes a code
    // scanned into it (a phone's serial), and a question over the page with a
    // code field and an amount of its own (a trade-in's serial and value).
    struct Case {
        const char* what;
        const char* scannedAt;    // the question's widget the scan is typed into
        bool questionTakesCodes;  // its field is a code field
        bool pageTakes;           // else the question's code field takes it
    } const cases[] = {
        {"a scan at the answer of a question with no code field", "yes", false, true},
        {"a scan at the answer of a question with a code field", "yes", true, false},
        {"a scan into the amount of a question with a code field", "valueField", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyWindow w;
        QStringList page, serial;
        // The page stands in the window beside the question, as pages do.
        auto* pageArea = new QWidget(&w);
        pageArea->setGeometry(0, 0, 800, 600);
        pageArea->show();
        KeyStream::instance().addSink(pageArea, [&](const QString& code) { page << code; });
        auto* serialField = new QLineEdit(pageArea);
        serialField->show();
        KeyStream::instance().addSink(serialField, [&](const QString& code) { serial << code; });
        QPointer<QDialog> dialog = question(&w);
        auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("answerField"));
        code->setText(QStringLiteral("357790000000013"));
        if (c.questionTakesCodes) KeyStream::instance().addCodeField(code);
        auto* value = new QLineEdit(dialog);
        value->setObjectName(QStringLiteral("valueField"));
        setFieldTakes(value, FieldTakes::amount);
        dialog->layout()->addWidget(value);
        presentInWindow(dialog, &w);
        dialog->open();
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        auto* at = dialog->findChild<QWidget*>(QString::fromLatin1(c.scannedAt));
        at->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return at->hasFocus(); }, 10000));
        Clock scanner(5);
        tavo::keyClicks(at, QStringLiteral("96385074"));
        tavo::keyClick(at, Qt::Key_Return);
        // The serial field behind the question never takes it; the question's
        // code field only from its own answers, never from its other field.
        EXPECT_EQ(serial, QStringList());
        EXPECT_EQ(page, c.pageTakes ? QStringList{QStringLiteral("96385074")} : QStringList());
        EXPECT_EQ(code->text(), c.pageTakes ? QStringLiteral("357790000000013") : QStringLiteral("96385074"));
        EXPECT_EQ(value->text(), QString());
        EXPECT_EQ(finished.size(), 0);
        dialog->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
    }
}

TEST(KeyStream, AShortcutRightAfterAPersonsDigitsActsAndTheDigitsStay) {
    // A name that ends in digits, typed 47 ms a key (a quick person), and
    // Alt+Left at once: the digits may still be a scan's start when the
    // shortcut comes, but a key with Alt is never a code's.
    KeyWindow w;
    int back = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), &w);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &w, [&] { ++back; });
    Clock person(47);
    tavo::keyClicks(w.field, QStringLiteral("Itel A70"));
    tavo::keyClick(w.field, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(w.field->text(), QStringLiteral("Itel A70"));
    EXPECT_FALSE(KeyStream::instance().waiting());
}

TEST(DropDowns, AClosedDropDownLeavesTheWheelToThePage) {
    const QString sheet = qApp->styleSheet();
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    theme::apply(*qApp);
    KeyWindow w;
    auto* list = new QComboBox(&w);
    list->addItems({QStringLiteral("Ada Okafor"), QStringLiteral("Bayo Stores"), QStringLiteral("Chika")});
    list->setCurrentIndex(0);
    list->show();
    for (const int delta : {-120, 120, -120}) {
        QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
        EXPECT_FALSE(wheel.isAccepted());  // it goes on to what holds the list
        EXPECT_EQ(list->currentIndex(), 0);
    }
    // Nor does the wheel take the keyboard to it (a window system's wheel
    // gives the focus to a widget that takes it by the wheel).
    list->ensurePolished();
    EXPECT_FALSE((list->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus);
    EXPECT_TRUE(list->focusPolicy() & Qt::TabFocus);
    delete qApp->findChild<QObject*>(QStringLiteral("enterClicksButtons"), Qt::FindDirectChildrenOnly);
    qApp->setStyleSheet(sheet);
    QApplication::setPalette(palette);
    QApplication::setFont(font);
}

}  // namespace
}  // namespace tavo
