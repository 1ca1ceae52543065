// Rows and small pieces that list pages share: a tappable list row, a row
// with a switch, a card that opens and closes, the busy spinner, the busy line
// shown over old content while a long load runs, and the sentence of an empty
// list. Like the other components they show what they are given (already
// translated) and read no state.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QTimer>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace tavo {

/// A row of a list: the leading icon in the brand colour, the title in
/// semi-bold, an optional subtitle below it, and a trailing chevron or a
/// trailing widget. The whole row is one button; Enter and Space click it.
class ListRow : public QAbstractButton {
    Q_OBJECT
public:
    /// `icon` 0 leaves the icon out.
    explicit ListRow(char16_t icon, const QString& title = {}, const QString& subtitle = {}, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    /// An empty subtitle hides the second line.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    void setIcon(char16_t icon);
    /// Replaces the chevron by `widget` (none: no chevron and no widget).
    void setTrailing(QWidget* widget);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QHBoxLayout* _row;
    QLabel* _icon;
    QLabel* _title;
    QLabel* _subtitle;
    QWidget* _trailing;
};

/// A row with a title, an optional subtitle and a switch at the end. The whole
/// row toggles the switch; Space and Enter too.
class SwitchRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchRow(const QString& title = {}, const QString& subtitle = {}, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QSize sizeHint() const override;
    // isChecked(), setChecked() and toggled(bool) come from QAbstractButton.

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* _title;
    QLabel* _subtitle;
};

/// A card whose header row (title and an expand arrow) shows or hides its body.
class ExpandableCard : public QFrame {
    Q_OBJECT
public:
    explicit ExpandableCard(const QString& title = {}, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    /// The body shown while open; the body before is deleted.
    void setBody(QWidget* body);
    QWidget* body() const { return _body; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return _expanded; }
    /// The header button (Enter or Space opens and closes the card).
    QAbstractButton* header() const;

signals:
    void expandedChanged(bool expanded);

private:
    ListRow* _header;
    QLabel* _arrow;
    QWidget* _body = nullptr;
    QVBoxLayout* _layout;
    bool _expanded = false;
};

/// A turning arc in the primary colour: work in progress of unknown length.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size = 40, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer _timer;
    int _angle = 0;
};

/// A thin line on which a segment runs while a load is in progress. It keeps
/// its height when idle (it draws nothing then), so the content under it never
/// jumps; the old content stays visible below it.
class BusyBar : public QWidget {
    Q_OBJECT
public:
    explicit BusyBar(QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    QSize sizeHint() const override { return {100, 3}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer _timer;
    int _phase = 0;
    bool _busy = false;
};

/// One sentence, centred and muted, in place of an empty list.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* _text;
};

}  // namespace tavo
