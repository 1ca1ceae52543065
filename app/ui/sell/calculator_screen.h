// The counter calculator: a full page of keys and a display, worked by taps
// or by the keyboard; it changes no data.
#pragma once

#include "ui/kit/bar_page.h"

class QLabel;
class QPushButton;

namespace tavo {

class CalculatorScreen : public BarPage {
    Q_OBJECT
public:
    explicit CalculatorScreen(ProviderContainer& container, QWidget* parent = nullptr);

    /// Applies one key ("7", "+", "−", "×", "÷", "%", ".", "00", "=", "C", "⌫").
    void press(const QString& key);
    QString expression() const { return _expression; }
    std::optional<QString> result() const { return _result; }
    /// The live result: none for an empty or unreadable expression.
    std::optional<QString> live() const;
    /// Every number of the text with thousands commas.
    static QString pretty(const QString& text);

protected:
    void retranslate() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show();

    QString _expression;
    std::optional<QString> _result;
    QLabel* _line;
    QLabel* _main;
    QLabel* _problem;  ///< why "=" gave no result: a number that does not read
};

/// Pushes the calculator over `from`'s page (through the home destinations table).
void openCalculator(QWidget* from, ProviderContainer& container);
/// The calculator page, for the home destinations table.
QWidget* makeCalculatorScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo
