// A sheet that slides over the bottom of the window: a dimmed scrim over the
// whole window and a white panel, at most 90 % of the window high, whose
// content scrolls. It answers once, with a value or with none:
//
//   QFuture<BottomSheet::Answer> choice = BottomSheet::open(this, rows);
//   // inside `rows`: BottomSheet::of(this)->answer(QStringLiteral("new"));
//
// Escape or a click on the scrim answers none, unless the sheet is not
// dismissable (a sheet that waits on work in progress); Alt+Left, or a click
// on the page's back arrow through the scrim, does too and tells the page
// (BarPage::backUnderSheet), which ends a run of questions; answer() always
// closes it. Tab stays inside the panel; the arrows on its buttons move the
// keyboard without wrapping (arrowsWithoutWrapping). A question asked on the
// way out ("Keep editing") gives the keyboard back to the field it left,
// however it was reached. When it closes, the focus goes back
// to the widget that had it before it opened.
#pragma once

#include "ui/kit/question.h"

#include <QFuture>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QScrollArea;
class QVBoxLayout;
template <typename T>
class QPromise;

namespace tavo {

class WaitingNote;

class BottomSheet : public QWidget {
    Q_OBJECT
public:
    using Answer = std::optional<QVariant>;

    /// Shows `content` in a sheet over the window of `context`; the future gives
    /// the answer once the sheet has closed.
    static QFuture<Answer> open(QWidget* context, QWidget* content, bool dismissable = true);
    /// The sheet that shows `inside`, or none.
    static BottomSheet* of(const QWidget* inside);

    ~BottomSheet() override;

    /// Closes the sheet with `value` (none: nothing chosen). Later answers are ignored.
    void answer(Answer value = std::nullopt);
    /// Whether Escape and a click on the scrim close the sheet.
    void setDismissable(bool dismissable) { _dismissable = dismissable; }
    /// What Escape or a click on the scrim would lose now (typed values); with
    /// a question they ask first, keeping answer focused, and the sheet stays
    /// unless the losing answer is chosen on purpose.
    void setWorkToLose(std::function<std::optional<LeaveQuestion>()> work) { _workToLose = std::move(work); }
    /// Escape and a click on the scrim: closes with no answer when dismissable,
    /// after asking when typed work would be lost.
    void dismiss();
    bool isDismissable() const { return _dismissable; }
    /// The white panel (object name "bottomSheet").
    QFrame* panel() const { return _panel; }
    /// The widget the sheet was opened from (none once it is gone).
    QWidget* context() const { return _context; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    BottomSheet(QWidget* context, QWidget* content, bool dismissable);
    void place();
    void focusFirst();
    /// Alt+Left, or the page's back arrow through the scrim.
    void back();
    QList<QWidget*> tabChain() const;

    QFrame* _panel;
    QScrollArea* _scroll;
    QWidget* _content;
    WaitingNote* _note = nullptr;
    QPointer<QWidget> _context;
    QPointer<QWidget> _returnFocus;
    QPointer<QWidget> _lastFocus;  ///< the panel's widget that had the keyboard last
    std::shared_ptr<QPromise<Answer>> _promise;
    bool _dismissable;
    bool _answered = false;
    bool _asking = false;
    std::function<std::optional<LeaveQuestion>()> _workToLose;
};

/// Content for a sheet: a widget named `objectName` whose vertical layout (no
/// margins, `spacing` between rows) starts with `title` as its heading (object
/// name "sheetTitle"). The rows go into `*layout`.
QWidget* sheetContent(const QString& objectName, const QString& title, QVBoxLayout** layout, int spacing = 12);

}  // namespace tavo
