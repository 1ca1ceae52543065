// A full page with a PageBar on top and its content below. The bar's back
// arrow, Escape and Alt+Left call goBack() (when the focused widget does not
// use the key itself and no sheet or popup is open over the page).
//
// A page that holds typed or counted work says so in workToLose(); goBack()
// then asks before the work is lost, with the answer that keeps it focused
// (Return and Escape keep the work; only the other answer, chosen on
// purpose, leaves). Pages never ask on their own.
//
//   class ShiftScreen : public BarPage {
//     ShiftScreen(ProviderContainer& c) : BarPage(c) { setContent(new PageBody(body)); ... }
//     void retranslate() override { bar()->setTitle(t()("my_shift")); ... }
//   };
#pragma once

#include <QPointer>

#include "ui/kit/page.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/question.h"

#include <optional>

namespace tavo {

class BarPage : public Page {
    Q_OBJECT
public:
    explicit BarPage(ProviderContainer& container, QWidget* parent = nullptr);

    PageBar* bar() const { return _bar; }
    /// Puts `content` below the bar, taking the rest of the height; the content
    /// before is deleted. On a shown page its first control then takes the
    /// focus unless a control of the page holds it.
    void setContent(QWidget* content);
    QWidget* content() const { return _content; }

    /// Leaves the page: when it holds work (workToLose()), asks first and
    /// leaves only on the losing answer; else pops it off its navigator with no
    /// result at once. Escape, Alt+Left and the back arrow come here.
    void goBack();
    /// Whether the leave question is open.
    bool asking() const { return _asking; }
    /// A back request made on a sheet open over the page (Alt+Left on it, or
    /// the back arrow clicked through its scrim): the sheet closed as on
    /// Escape; a page in the middle of a run of questions ends the run.
    void backUnderSheet() { (void)endRunOnBack(); }

    /// Gives the focus to the content's first control in Tab order (the bar's
    /// back arrow when it has none; the page itself when the page takes the
    /// keys, with a Tab focus policy of its own), unless a control of the page
    /// holds it already.
    /// Showing the page does it once; a page whose controls come after a load
    /// calls it again when they show.
    void focusFirstControl();

protected:
    /// What leaving now would lose: a page that holds typed or counted work (a
    /// field changed, a line added) that is not saved gives the question that
    /// names it; none when nothing would be lost (the default), also while the
    /// page's own save runs.
    virtual std::optional<LeaveQuestion> workToLose() { return std::nullopt; }
    /// A page in the middle of a run of questions ends the run on a back
    /// request instead of being left: true when it took the request (the
    /// default takes none).
    virtual bool endRunOnBack() { return false; }
    /// Pops the page off its navigator without asking.
    void leaveNow();

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    PageBar* _bar;
    QWidget* _content = nullptr;
    Watcher* _texts;
    bool _asking = false;
    QPointer<QWidget> _worked;  ///< the content's control that last had the keyboard
};

}  // namespace tavo
