// The one way the program asks: every question, form and choice dialog is
// built by ask() from a Question. The builder owns the in-window frame
// (kit/dialog_frame), the title, the body, the content, the answers, the
// width and the waiting note, and settles the answer one way.
//
// A Question cannot be made without naming its safe answer: the one that
// loses nothing. The question opens on it, and the keys that mean back
// (Escape, Alt+Left, the Back key), a click outside the dialog (the page's
// back arrow included) and a stray Return give it. The arrows move the
// keyboard between the answers without wrapping (Left from the safe answer
// stays there), so only a deliberate choice gives an acting answer: Tab or an
// arrow onto it, then Return or Space, or a click. A question whose content holds typed
// work says so (workToLose): then Escape, a click outside or a stray Return
// ask first, with the keeping answer focused, and the dialog stays unless the
// losing answer is chosen on purpose.
//
//   Question<QString> q(QStringLiteral("textDialog"), tr("vat_rate"), {tr("cancel"), QStringLiteral("cancel")});
//   q.content = field;
//   q.acts = {{tr("save"), QStringLiteral("save")}};
//   q.take = [field](int) -> std::optional<QString> { return field->text(); };
//   std::optional<QString> typed = co_await ask(this, std::move(q));
#pragma once

#include <QDialog>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace tavo {

class Tr;

/// The question asked before typed or counted work is lost (a page left, a
/// form closed).
struct LeaveQuestion {
    QString title;  ///< "Leave the count?"
    QString body;   ///< names what is lost: "The quantities you typed are not saved."
    QString stay;   ///< the answer that keeps the work, focused; empty: "Stay"
    QString leave;  ///< the answer that loses it; empty: "Leave"
};

/// The question a form asks before what was typed in it is lost: "Keep
/// editing" first, then "Discard".
LeaveQuestion typedWorkQuestion(const Tr& tr);

/// The work the line edits inside `content` hold from now on: gives
/// typedWorkQuestion once any of them reads otherwise than it does now.
std::function<std::optional<LeaveQuestion>()> fieldsChangedFromNow(const QWidget* content, const Tr& tr);

/// Asks `question` over `owner` before its typed work is lost, the keeping
/// answer first (both answers named). `lose` runs only
/// when the losing answer is chosen on purpose; otherwise the keyboard goes
/// back to where it was inside `owner`. `asking`, a member of `owner`, is
/// true while the question shows.
void askBeforeLosing(QWidget* owner, const LeaveQuestion& question, bool& asking, std::function<void()> lose);

/// The arrows on a button inside `holder` (a question, a sheet's panel) move
/// the keyboard along the holder's Tab order, one step, never wrapping: Left
/// or Up from the first stop stays there, Right or Down from the last too. On
/// a question's answer they step between its answers only, the safe one first.
/// Installs on the buttons `holder` has now; call again when it gets new ones.
void arrowsWithoutWrapping(QWidget* holder);

/// One answer of a question: its text and its button's object name.
struct Answer {
    QString text;
    QString name;
};

/// The answer that loses nothing (a text button, first of the pair).
struct SafeAnswer : Answer {};

/// What every question is built from, whatever its answer's type.
struct QuestionSpec {
    QuestionSpec(QString objectName, QString title, SafeAnswer safe)
        : objectName(std::move(objectName)), title(std::move(title)), safe(std::move(safe)) {}

    QString objectName;  ///< the dialog's
    QString title;
    QString body;                ///< plain text under the title; none when empty
    QWidget* content = nullptr;  ///< fields or rows under the body; taken over
    SafeAnswer safe;
    /// The answers that act, after the safe one: the last is filled, the others
    /// outlined. None for a choice whose rows answer (QuestionDialog::act()).
    QList<Answer> acts;
    int width = 380;  ///< the least width, narrowed to fit the window
    /// Return in a line edit of the content acts with the last answer (a form's save).
    bool returnInFieldActs = false;
    /// The acting answers are enabled only while this gives true; it runs again
    /// whenever a line edit of the content changes.
    std::function<bool()> ready;
    /// What Escape, a click outside or a stray Return would lose now; none when
    /// nothing would be lost.
    std::function<std::optional<LeaveQuestion>()> workToLose;
};

/// A question with an answer of type T.
template <class T>
struct Question : QuestionSpec {
    using QuestionSpec::QuestionSpec;
    /// Reads the answer when acting answer `which` is chosen (the fields are
    /// still there); none keeps the question open (a field says why).
    std::function<std::optional<T>(int which)> take;
};

/// The dialog ask() shows. Tests and callers reach its buttons by the
/// answers' object names.
class QuestionDialog : public QDialog {
    Q_OBJECT
public:
    QuestionDialog(QWidget* context, QuestionSpec spec, std::function<bool(int)> take);

    /// The question that shows `inside`, or none.
    static QuestionDialog* of(const QWidget* inside);

    /// Answers with acting answer `which` when the question takes it (the
    /// content's rows of a choice call this).
    void act(int which);
    /// The last acting answer, as if chosen (a question of rows only: closes).
    void accept() override;
    /// Runs the question's `ready` again (after a change the question cannot see).
    void recheck();
    /// Escape, Alt+Left, the Back key, a click outside and a stray Return: the
    /// safe answer, after asking when typed work would be lost.
    void reject() override;
    /// Opens the question and puts the keyboard on its first answer.
    void start();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QuestionSpec _spec;
    std::function<bool(int)> _take;
    QPushButton* _safe = nullptr;
    QList<QPushButton*> _acts;
    bool _asking = false;
};

/// Shows `question` over the window of `context` and gives its answer once it
/// has closed: the taken value, none for the safe answer (or when the
/// dialog goes away with its window).
template <class T>
QFuture<std::optional<T>> ask(QWidget* context, Question<T> question) {
    auto promise = std::make_shared<QPromise<std::optional<T>>>();
    promise->start();
    auto value = std::make_shared<std::optional<T>>();
    auto take = std::move(question.take);
    auto* dialog = new QuestionDialog(context, std::move(question), [take, value](int which) {
        *value = take ? take(which) : std::nullopt;
        return value->has_value();
    });
    auto settle = [promise, value](bool answered) {
        if (promise->future().isFinished()) return;
        promise->addResult(answered ? *value : std::nullopt);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [settle](int result) { settle(result == QDialog::Accepted); });
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(false); });
    dialog->start();
    return promise->future();
}

}  // namespace tavo
