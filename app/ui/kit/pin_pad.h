// The entry of a 4-digit staff PIN: four dots that fill as digits are typed
// (the digits themselves are never shown), a keypad of ten digits and a
// backspace key, and the same from the keyboard. 120 ms after the fourth digit
// the pad empties itself and hands the four digits to its owner; digits typed
// during that wait start the next entry.
#pragma once

#include "ui/kit/field_takes.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tavo {

class PinPad : public QWidget, public GivesKeysBack {
    Q_OBJECT
public:
    /// `onComplete` gets each completed entry. It runs even when the pad was
    /// destroyed during the 120 ms wait, so it must not rely on the pad.
    explicit PinPad(std::function<void(const QString&)> onComplete, QWidget* parent = nullptr);

    /// The text under the dots (in red); none hides it. It stays while digits
    /// are typed, until the owner changes it.
    void setErrorText(const std::optional<QString>& text);
    QString errorText() const;

    /// How many digits are typed (0 to 4).
    int typedCount() const { return static_cast<int>(_digits.size()); }

    /// Enters one digit ("0" .. "9"); ignored when four are typed.
    void tap(const QString& digit);
    /// Deletes the last typed digit, if any.
    void backspace();
    /// The digits typed: the entry's, then those typed while a complete one
    /// waits to be delivered (the window's key stream reads it before a key).
    QString typedKeys() const override { return _digits + _next; }
    /// Gives back the digits typed after `before` (keys the key stream found a
    /// scan's); a complete entry on its way stays.
    void giveBack(const QString& before) override;

    static constexpr int kDelayMs = 120;
    /// The width of the message under the dots (a little wider than the keypad).
    static constexpr int kErrorWidth = 320;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateDots();
    std::function<void(const QString&)> _onComplete;
    QString _digits;
    QString _next;  ///< digits typed while a complete entry waits to be delivered
    QWidget* _dots;
    QLabel* _error;
};

}  // namespace tavo
