// The round-cornered add button that floats over the bottom right corner of a
// screen's content (an icon and a label), with a keyboard shortcut that works
// anywhere on the screen. It keeps its place when the content is resized.
#pragma once

#include <QKeySequence>
#include <QPushButton>

namespace tavo {

class FloatingButton : public QPushButton {
    Q_OBJECT
public:
    /// Floats over `over`; `shortcut` (when given) clicks it from anywhere in
    /// `over`'s window part, and is shown in the tooltip.
    FloatingButton(char16_t icon, const QString& label, QWidget* over, const QKeySequence& shortcut = {});
    void setLabel(const QString& label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

public:
    QSize sizeHint() const override;

private:
    void place();
    char16_t _icon;
    QKeySequence _shortcut;
};

}  // namespace tavo
