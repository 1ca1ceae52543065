// The bar on top of a full page: a back arrow, the page's title and the
// page's actions at the right end.
#pragma once

#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tavo {

class PageBar : public QWidget {
    Q_OBJECT
public:
    explicit PageBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    /// Adds an icon button (a character of the icon font) at the right end.
    QAbstractButton* addAction(char16_t icon, const QString& toolTip, const QString& objectName);
    /// Adds a text button at the right end.
    QPushButton* addTextAction(const QString& text, const QString& objectName);
    void setBackVisible(bool visible);
    /// The tooltip of the back arrow (already translated).
    void setBackToolTip(const QString& toolTip);
    QAbstractButton* backButton() const;

signals:
    void backRequested();

private:
    QHBoxLayout* _row;
    QPushButton* _back;
    QLabel* _title;
};

/// An icon button of the icon font in the page bar's look.
QPushButton* makeIconButton(char16_t icon, const QString& toolTip, QWidget* parent = nullptr);

}  // namespace tavo
