// Dialogs drawn inside the window they belong to. A dialog of its own window
// takes the keyboard only once the window system has mapped and focused it:
// keys typed meanwhile go to the main window, which the dialog blocks, and are
// lost; and without a window manager's frame it reads as text laid over the
// page. A dialog presented in its window instead sits on a dimmed scrim over
// the whole window, centred, in a white frame with a border and a shadow,
// sized so its title shows whole. Keys and clicks never reach the page under
// it: Tab stays inside, the scrim takes every key the dialog leaves, and
// Escape rejects it (as QDialog does). It stays a QDialog: open(), accept(),
// reject(), finished() and WA_DeleteOnClose work as before. When it closes,
// the keyboard goes back to the widget that had it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace tavo {

class WaitingNote;

/// A property of a QBoxLayout of buttons inside a presented dialog: when its
/// buttons do not fit side by side in the window, they stand one above the
/// other.
inline constexpr char kStacksWhenNarrow[] = "stacksWhenNarrow";

/// The scrim and frame of one dialog presented in its window.
class DialogFrame : public QWidget {
    Q_OBJECT
public:
    /// The dialog the frame shows (none once it is gone).
    QDialog* dialog() const { return _dialog; }
    ~DialogFrame() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend void presentInWindow(QDialog* dialog, QWidget* context);
    DialogFrame(QWidget* window, QDialog* dialog);
    void showFrame();
    void hideFrame();
    void place();
    void fitRows(int most);
    QList<QWidget*> tabChain() const;

    QPointer<QDialog> _dialog;
    QObject* _dialogObject;  // the dialog as an object, compared while it is torn down
    QWidget* _window;
    QPointer<QWidget> _returnFocus;
    WaitingNote* _note;
    int _minimumWidth = 0;  // the dialog's own
    int _narrowedTo = -1;   // what the frame made it, to fit the window
};

/// Presents `dialog` inside the window of `context` (call before showing it).
/// Without a context it stays a window of its own.
void presentInWindow(QDialog* dialog, QWidget* context);

/// The dialog in front: the one presented last that still shows, or a modal
/// dialog window; none when no dialog shows.
QDialog* frontDialog();

/// Whether a dialog or a bottom sheet shows over `window`, or a modal window
/// is open.
bool questionShows(const QWidget* window);

}  // namespace tavo
