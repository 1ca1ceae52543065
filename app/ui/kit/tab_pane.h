// Tabs over pages of one screen: a row of tab labels under the page bar and
// the chosen tab's page below. Ctrl+Tab / Ctrl+Shift+Tab and Ctrl+PgDown /
// Ctrl+PgUp switch tabs from anywhere on the screen; arrow keys move between
// the labels when they have focus.
#pragma once

#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace tavo {

class TabPane : public QWidget {
    Q_OBJECT
public:
    explicit TabPane(QWidget* parent = nullptr);

    /// Adds a tab; its label button is named "tab_" + objectName of `page`.
    int addTab(QWidget* page, const QString& label);
    void setTabText(int index, const QString& label);
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* currentPage() const;
    int count() const;
    QTabBar* tabBar() const { return _bar; }

signals:
    void currentChanged(int index);

private:
    void step(int by);
    QTabBar* _bar;
    QStackedWidget* _stack;
};

}  // namespace tavo
